// The server stubs of the transfer and stream procedures (see pcp_procs.h).
#include "pump/pcp_procs.h"

#include <cstring>

#include "common/rpc/rpc_codes.h"
#include "pump/pcp_xfer.h"
#include "pump/rpcs_serve.h"
#include "pump/stm_stream.h"
#include "tsiface/tsi_codec.h"

KV_PROGRAM_BEGIN

namespace {

struct Args {
  int16_t blocks;
  int16_t data_size;
  uint16_t socket;
  uint32_t handle;
  int16_t kind;
  int16_t count;
  PCP_tTransfer transfer;
  int16_t repeat;
  int16_t direction;
  uint32_t size;
  // Out.
  int16_t result;
  uint32_t out_handle;
  uint32_t stream;
  uint32_t end;
  char empty;
};

#define TRY(expr)                         \
  do {                                    \
    const int16_t r_ = (expr);            \
    if (r_ != RPC_kOk) return r_;         \
  } while (0)

int16_t Begin(RPC_tBuffer* b, RPC_tCallHeader* h, uint8_t** c) {
  *c = b->data;
  return RPC_DecodeCallHeader(b, c, h);
}

// SEQ{u32, u32, chars 12, chars 12}: definite or indefinite, closed exactly.
int16_t GetTransfer(RPC_tBuffer* b, uint8_t** c, PCP_tTransfer* t) {
  const uint8_t* end = nullptr;
  TRY(TSI_OpenRecord(b, c, &end));
  TRY(TSI_GetUInt32(b, c, &t->control));
  TRY(TSI_GetUInt32(b, c, &t->data));
  TRY(TSI_GetCharArray(b, c, reinterpret_cast<char*>(t->peer), sizeof t->peer));
  TRY(TSI_GetCharArray(b, c, reinterpret_cast<char*>(t->second), sizeof t->second));
  return TSI_CloseRecord(b, c, end);
}

int16_t DecAlloc(RPC_tBuffer* b, RPC_tCallHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(Begin(b, h, &c));
  TRY(RPCS_GetS16(b, &c, &a->blocks));
  TRY(RPCS_GetS16(b, &c, &a->data_size));
  TRY(TSI_GetUInt16(b, &c, &a->socket));
  return RPCS_AtEnd(b, c);
}

int16_t DecHandle(RPC_tBuffer* b, RPC_tCallHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(Begin(b, h, &c));
  TRY(RPCS_GetU32(b, &c, &a->handle));
  return RPCS_AtEnd(b, c);
}

int16_t DecSubmit(RPC_tBuffer* b, RPC_tCallHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(Begin(b, h, &c));
  TRY(RPCS_GetU32(b, &c, &a->handle));
  TRY(RPCS_GetS16(b, &c, &a->kind));
  TRY(RPCS_GetS16(b, &c, &a->count));
  return RPCS_AtEnd(b, c);
}

int16_t DecTest(RPC_tBuffer* b, RPC_tCallHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(Begin(b, h, &c));
  TRY(GetTransfer(b, &c, &a->transfer));
  TRY(RPCS_GetS16(b, &c, &a->repeat));
  TRY(RPCS_GetS16(b, &c, &a->count));
  return RPCS_AtEnd(b, c);
}

int16_t DecCreate(RPC_tBuffer* b, RPC_tCallHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(Begin(b, h, &c));
  TRY(RPCS_GetS16(b, &c, &a->direction));
  TRY(GetTransfer(b, &c, &a->transfer));
  TRY(RPCS_GetU32(b, &c, &a->size));
  return RPCS_AtEnd(b, c);
}

int16_t EncResult(RPC_tBuffer* b, const RPC_tReplyHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(RPCS_BeginReply(b, h, &c));
  TRY(TSI_PutInt(b, &c, a->result));
  return RPCS_EndReply(b, c);
}

int16_t EncAlloc(RPC_tBuffer* b, const RPC_tReplyHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(RPCS_BeginReply(b, h, &c));
  TRY(TSI_PutInt(b, &c, a->result));
  TRY(TSI_PutUInt(b, &c, a->socket));
  TRY(TSI_PutUInt(b, &c, a->out_handle));
  return RPCS_EndReply(b, c);
}

int16_t EncCreate(RPC_tBuffer* b, const RPC_tReplyHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(RPCS_BeginReply(b, h, &c));
  TRY(TSI_PutInt(b, &c, a->result));
  TRY(TSI_PutUInt(b, &c, a->stream));
  TRY(TSI_PutUInt(b, &c, a->end));
  TRY(TSI_PutUInt(b, &c, a->size));
  return RPCS_EndReply(b, c);
}

int16_t EncEmpty(RPC_tBuffer* b, const RPC_tReplyHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(RPCS_BeginReply(b, h, &c));
  TRY(TSI_PutInt(b, &c, a->result));
  TRY(TSI_PutChar(b, &c, a->empty));
  return RPCS_EndReply(b, c);
}

#undef TRY

int16_t RunAlloc(void* v) {
  auto* a = static_cast<Args*>(v);
  return _PCP_AllocHandle(a->blocks, a->data_size, &a->socket, &a->out_handle);
}
int16_t RunSubmit(void* v) {
  auto* a = static_cast<Args*>(v);
  return _PCP_SubmitECBsById(a->handle, a->kind, a->count);
}
int16_t RunWait(void* v) { return _PCP_WaitForConnection(static_cast<Args*>(v)->handle); }
int16_t RunFree(void* v) { return _PCP_FreeHandle(static_cast<Args*>(v)->handle); }
int16_t RunAbort(void* v) { return _PCP_AbortSPXConn(static_cast<Args*>(v)->handle); }
int16_t RunTest(void* v) {
  auto* a = static_cast<Args*>(v);
  return PCP_rStartRemoteTestThread(&a->transfer, a->repeat, a->count);
}
int16_t RunCreate(void* v) {
  auto* a = static_cast<Args*>(v);
  return _STM_rCreateStream(a->direction, &a->transfer, &a->stream, &a->end, &a->size);
}
int16_t RunDestroy(void* v) { return _STM_rDestroyStream(static_cast<Args*>(v)->handle); }
int16_t RunEmpty(void* v) {
  auto* a = static_cast<Args*>(v);
  return _STM_rIsEmpty(a->handle, &a->empty);
}

int16_t Serve(const RPCS_tServe& s, NL_tConnId conn, RPC_tBuffer* request, RPCS_tCallRecord* rec) {
  Args a{};
  return RPCS_ServeCall(&s, rec, conn, request, &a, &a.result);
}

}  // namespace

#define PCPS_STUB(Prefix, Name, Proc, Dec, Enc, Run)                                        \
  int16_t Prefix##_##Name(NL_tConnId conn, RPC_tBuffer* request, RPC_tCallHeader,           \
                          RPCS_tCallRecord* rec) {                                          \
    static constexpr RPCS_tServe kServe{RPCS_kOneCall, false, Proc, #Name, Dec, Enc, Run};  \
    return Serve(kServe, conn, request, rec);                                               \
  }

PCPS_STUB(PCPS, AllocHandle, PCP_kProcAllocHandle, DecAlloc, EncAlloc, RunAlloc)
PCPS_STUB(PCPS, SubmitECBs, PCP_kProcSubmitECBs, DecSubmit, EncResult, RunSubmit)
PCPS_STUB(PCPS, WaitForConnection, PCP_kProcWaitForConnection, DecHandle, EncResult, RunWait)
PCPS_STUB(PCPS, FreeHandle, PCP_kProcFreeHandle, DecHandle, EncResult, RunFree)
PCPS_STUB(PCPS, AbortSPXConn, PCP_kProcAbortSPXConn, DecHandle, EncResult, RunAbort)
PCPS_STUB(PCPS, StartTestThread, PCP_kProcStartTestThread, DecTest, EncResult, RunTest)
PCPS_STUB(STMS, CreateStream, STM_kProcCreateStream, DecCreate, EncCreate, RunCreate)
PCPS_STUB(STMS, DestroyStream, STM_kProcDestroyStream, DecHandle, EncResult, RunDestroy)
PCPS_STUB(STMS, IsEmpty, STM_kProcIsEmpty, DecHandle, EncEmpty, RunEmpty)

#undef PCPS_STUB

int16_t PCPS_DecodeRequest(int16_t procedure, RPC_tBuffer* request) {
  static constexpr struct {
    int16_t number;
    RPCS_tDecoder decode;
  } kDecoders[] = {
      {PCP_kProcAllocHandle, DecAlloc},       {PCP_kProcSubmitECBs, DecSubmit},
      {PCP_kProcWaitForConnection, DecHandle}, {PCP_kProcFreeHandle, DecHandle},
      {PCP_kProcAbortSPXConn, DecHandle},     {PCP_kProcStartTestThread, DecTest},
      {STM_kProcCreateStream, DecCreate},     {STM_kProcDestroyStream, DecHandle},
      {STM_kProcIsEmpty, DecHandle},
  };
  for (const auto& d : kDecoders) {
    if (d.number != procedure) continue;
    Args a{};
    RPC_tCallHeader header{};
    const int16_t r = d.decode(request, &header, &a);
    RPC_ReleaseCall(request, RPC_kReleaseFailed);
    return r;
  }
  return RPCS_kNoSuchProcedure;
}

KV_PROGRAM_END
