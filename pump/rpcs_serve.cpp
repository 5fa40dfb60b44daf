// The server stub driver and element coders (see rpcs_serve.h).
#include "pump/rpcs_serve.h"

#include "common/rpc/rpc_ber.h"
#include "common/rpc/rpc_call.h"
#include "common/rpc/rpc_codes.h"
#include "pump/pmp_engine.h"
#include "tsiface/tsi_codec.h"

KV_PROGRAM_BEGIN

int16_t RPCS_ServeCall(const RPCS_tServe* s, RPCS_tCallRecord* rec, NL_tConnId connection,
                       RPC_tBuffer* request, void* args, int16_t* result) {
  const int16_t version = RPC_CheckLibraryVersion(2, 7, 2, 7);
  if (version != 0) {
    rec->outcome |= RPCS_kAbort;
    return version;
  }
  RPC_tBuffer b = *request;
  int16_t code = 0;
  int32_t detail = 0;
  bool detail_saved = false;
  auto fail = [&](int16_t c) {
    if (code == 0) {
      code = c;
      detail_saved = NL_GETERROR(&detail) == NL_kOk;
    }
  };
  bool ran = false;
  int16_t status = 0;
  RPC_tCallHeader header{};
  if (s->decode(&b, &header, args) != RPC_kOk) {
    RPC_ReleaseCall(&b, RPC_kReleaseFailed);
    status = RPCS_kDecodeFailed;
  } else {
    RPCS_HandBack(&b, rec);
    *result = s->run(args);
    ran = true;
    RPC_tCallContext* context = b.context;
    RPC_InitBuffer(&b, rec->reply.data, rec->reply.size, rec->reply.limit, rec->reply.mode);
    b.context = context;
    const RPC_tReplyHeader reply{header.transaction_id, 0};
    if (s->encode(&b, &reply, args) != RPC_kOk) {
      RPC_ReleaseCall(&b, RPC_kReleaseServerKeep);
      status = RPCS_kEncodeFailed;
    }
  }
  bool send = true;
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
      if (!s->browse_open && !(s->flags & RPCS_kLeaveOpen)) rec->outcome |= RPCS_kClose;
    }
  }
  if (s->browse_open && (!ran || *result != 0)) rec->outcome |= RPCS_kClose;
  RPC_ReleaseCall(&b, RPC_kReleaseFailed);
  RPCS_HandBack(&b, rec);
  *request = b;
  if (detail_saved) NL_SETERROR(detail);
  return code;
}

// --- Request elements ---------------------------------------------------------------------------------

int16_t RPCS_GetS16(RPC_tBuffer* b, uint8_t** c, int16_t* value) {
  return TSI_GetInt16(b, c, value);
}

int16_t RPCS_GetU32(RPC_tBuffer* b, uint8_t** c, uint32_t* value) {
  return TSI_GetUInt32(b, c, value);
}

int16_t RPCS_GetFixed(RPC_tBuffer* b, uint8_t** c, uint8_t tag, void* out, uint32_t size) {
  return TSI_GetString(b, c, tag, out, size, nullptr);
}

int16_t RPCS_GetOctets(RPC_tBuffer* b, uint8_t** c, uint8_t** out, uint32_t* count) {
  *out = nullptr;
  *count = 0;
  if (TSI_AtNull(b, *c)) {
    *c += 2;
    return RPC_kOk;
  }
  // The element's bytes are fewer than what is left of the message.
  const uint32_t room = RPC_BytesLeft(b, *c);
  auto* block = static_cast<uint8_t*>(RPC_Alloc(room > 0 ? room : 1, RPC_kTagUserData));
  if (block == nullptr) return RPC_kNoMemory;
  uint32_t n = 0;
  const int16_t r = TSI_GetString(b, c, 0x04, block, room, &n);
  if (r != RPC_kOk) {
    RPC_Free(block, RPC_kTagUserData);
    return r;
  }
  if (RPC_RegisterAllocation(b, 0, block) != 0) {
    RPC_Free(block, RPC_kTagUserData);
    return RPC_kNoMemory;
  }
  *out = block;
  *count = n;
  return RPC_kOk;
}

int16_t RPCS_GetParams(RPC_tBuffer* b, uint8_t** c, pmp_tParams** out) {
  *out = nullptr;
  if (TSI_AtNull(b, *c)) {
    *c += 2;
    return RPC_kOk;
  }
  auto* p = static_cast<pmp_tParams*>(TSI_AllocResult(sizeof(pmp_tParams)));
  if (p == nullptr) return RPC_kNoMemory;
  uint8_t* k = *c;
  const uint8_t* end = nullptr;
  int16_t r = TSI_OpenRecord(b, &k, &end);
  if (r == RPC_kOk) r = TSI_GetUInt32(b, &k, &p->stream);
  if (r == RPC_kOk) r = TSI_GetUInt32(b, &k, &p->options);
  if (r == RPC_kOk) r = TSI_GetUInt32(b, &k, &p->busy_wait);
  if (r == RPC_kOk) r = TSI_GetUInt32(b, &k, &p->reserved);
  if (r == RPC_kOk) r = TSI_CloseRecord(b, &k, end);
  if (r != RPC_kOk) {
    TSI_DropResult(p);
    return r;
  }
  r = TSI_KeepResult(b, p);
  if (r != RPC_kOk) return r;
  *out = p;
  *c = k;
  return RPC_kOk;
}

int16_t RPCS_AtEnd(const RPC_tBuffer* b, const uint8_t* c) {
  return RPC_BytesLeft(b, c) == 0 ? RPC_kOk : RPC_kTrailing;
}

// --- Reply elements -----------------------------------------------------------------------------------

int16_t RPCS_BeginReply(RPC_tBuffer* b, const RPC_tReplyHeader* header, uint8_t** c) {
  *c = nullptr;
  if (RPC_Reserve(b, c, 0, 1024) != 0) return RPC_kNoMemory;
  return RPC_EncodeReplyHeader(b, header, c);
}

int16_t RPCS_EndReply(RPC_tBuffer* b, const uint8_t* c) {
  b->size = static_cast<uint16_t>(c - b->data);
  return RPC_kOk;
}

KV_PROGRAM_END
