// The server stub driver (see rpcs_serve.h).
#include "pump/rpcs_serve.h"

#include "common/rpc/rpc_ber.h"
#include "common/rpc/rpc_call.h"
#include "common/rpc/rpc_codes.h"

// Turns one received request into one reply: decodes it into the value block, hands the request's
// data back, runs the procedure, then re-initialises the same buffer object to encode and send the
// result. A decode or encode failure is answered with a bare reply header holding the code. The
// connection's fate is only noted in the call record's outcome flags, for the connection thread to
// act on.
KV_PROGRAM_BEGIN

int16_t RPCS_ServeCall(const RPCS_tServe* s, RPCS_tCallRecord* rec, NL_tConnId connection,
                       RPC_tBuffer* request, PMPD_tValues* v) {
  const int16_t version = RPC_CheckLibraryVersion(2, 7, 2, 7);
  if (version != 0) {
    rec->outcome |= RPCS_kAbort;
    return version;
  }
  RPC_tBuffer b = *request;
  int16_t code = 0;
  int32_t detail = 0;
  bool detail_saved = false;
  // The first failure wins: its code is returned, and the network error detail is read at once and
  // set again at the end, since later calls may change it.
  auto fail = [&](int16_t c) {
    if (code == 0) {
      code = c;
      detail_saved = NL_GETERROR(&detail) == NL_kOk;
    }
  };
  bool ran = false;
  int16_t status = 0;
  RPC_tCallHeader header{};
  if (PMPD_DecodeRequest(*s->proc, &b, &header, v) != RPC_kOk) {
    RPC_ReleaseCall(&b, RPC_kReleaseFailed);
    status = RPCS_kDecodeFailed;
  } else {
    RPCS_HandBack(&b, rec);
    v->result = s->run(v);
    ran = true;
    RPC_tCallContext* context = b.context;
    RPC_InitBuffer(&b, rec->reply.data, rec->reply.size, rec->reply.limit, rec->reply.mode);
    b.context = context;
    const RPC_tReplyHeader reply{header.transaction_id, 0};
    if (PMPD_EncodeReply(*s->proc, &b, &reply, v) != RPC_kOk) {
      RPC_ReleaseCall(&b, RPC_kReleaseServerKeep);
      status = RPCS_kEncodeFailed;
    }
  }
  bool send = true;
  // Encoding can fail after the procedure has run, so code 102 does not mean that nothing was
  // done.
  if (status != 0) {
    fail(status);
    rec->state |= RPCS_kErrorReply;
    RPCS_HandBack(&b, rec);
    RPC_tCallContext* context = b.context;
    RPC_InitBuffer(&b, rec->reply.data, rec->reply.size, rec->reply.limit, rec->reply.mode);
    b.context = context;
    const RPC_tReplyHeader reply{header.transaction_id, status};
    if (RPC_PutReplyHeader(&b, &reply) != RPC_kOk) {
      fail(RPCS_kEncodeFailed);
      rec->state |= RPCS_kErrorReplyFailed;
      rec->outcome |= RPCS_kAbort;
      send = false;
    }
  }
  if (send) {
    bool sent = true;
    if (b.mode & RPC_kModeRepair) {
      if (RPC_Send(connection, &b) != RPC_kOk) {
        fail(RPCS_kSendCode);
        rec->state |= RPCS_kSendFailed;
        rec->outcome |= RPCS_kAbort;
        sent = false;
      }
    }
    if (sent) {
      rec->state |= RPCS_kReplySent;
      // RPCS_kBrowseCall is 12 and contains bit 8, so its connection stays open; 2 and 4 lack that
      // bit and ask for a close.
      if (!s->browse_open && !(s->flags & RPCS_kLeaveOpen)) rec->outcome |= RPCS_kClose;
    }
  }
  if (s->browse_open && (!ran || v->result != 0)) rec->outcome |= RPCS_kClose;
  RPC_ReleaseCall(&b, RPC_kReleaseFailed);
  RPCS_HandBack(&b, rec);
  *request = b;
  if (detail_saved) NL_SETERROR(detail);
  return code;
}

int16_t RPCS_Serve(const RPCS_tServe* s, NL_tConnId connection, RPC_tBuffer* request,
                   RPCS_tCallRecord* rec) {
  PMPD_tValues v{};
  return RPCS_ServeCall(s, rec, connection, request, &v);
}

KV_PROGRAM_END
