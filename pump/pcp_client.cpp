// The client stubs of the transfer and stream procedures (see pcp_client.h).
#include "pump/pcp_client.h"

#include "common/rpc/rpc_codes.h"
#include "pump/pcp_procs.h"
#include "tsiface/tsi_codec.h"
#include "tsiface/tsi_stub.h"

KV_PROGRAM_BEGIN

namespace {

enum class Req : uint8_t { kAlloc, kHandle, kSubmit, kTest, kCreate };
enum class Rep : uint8_t { kResult, kAlloc, kCreate, kEmpty };

struct Args {
  Req req;
  Rep rep;
  int16_t blocks, data_size, kind, count, repeat, direction;
  uint16_t socket;
  uint32_t handle, size;
  const PCP_tTransfer* transfer;
  int16_t* result;
  uint16_t* out_socket;
  uint32_t* out_handle;
  uint32_t* out_stream;
  uint32_t* out_end;
  uint32_t* out_size;
  char* empty;
};

#define TRY(expr)                         \
  do {                                    \
    const int16_t r_ = (expr);            \
    if (r_ != RPC_kOk) return r_;         \
  } while (0)

int16_t PutTransfer(RPC_tBuffer* b, uint8_t** c, const PCP_tTransfer* t) {
  uint16_t mark = 0;
  TRY(TSI_OpenSeqDefinite(b, c, 96, false, &mark));
  TRY(TSI_PutUInt(b, c, t->control));
  TRY(TSI_PutUInt(b, c, t->data));
  TRY(TSI_PutCharArray(b, c, reinterpret_cast<const char*>(t->peer), sizeof t->peer));
  TRY(TSI_PutCharArray(b, c, reinterpret_cast<const char*>(t->second), sizeof t->second));
  return TSI_CloseSeqDefinite(b, c, false, mark);
}

int16_t Encode(RPC_tBuffer* b, RPC_tCallHeader header, void* v) {
  const auto* a = static_cast<const Args*>(v);
  uint8_t* c = nullptr;
  TRY(TSI_BeginRequest(b, &header, &c));
  switch (a->req) {
    case Req::kAlloc:
      TRY(TSI_PutInt(b, &c, a->blocks));
      TRY(TSI_PutInt(b, &c, a->data_size));
      TRY(TSI_PutUInt(b, &c, a->socket));
      break;
    case Req::kHandle: TRY(TSI_PutUInt(b, &c, a->handle)); break;
    case Req::kSubmit:
      TRY(TSI_PutUInt(b, &c, a->handle));
      TRY(TSI_PutInt(b, &c, a->kind));
      TRY(TSI_PutInt(b, &c, a->count));
      break;
    case Req::kTest:
      TRY(PutTransfer(b, &c, a->transfer));
      TRY(TSI_PutInt(b, &c, a->repeat));
      TRY(TSI_PutInt(b, &c, a->count));
      break;
    case Req::kCreate:
      TRY(TSI_PutInt(b, &c, a->direction));
      TRY(PutTransfer(b, &c, a->transfer));
      TRY(TSI_PutUInt(b, &c, a->size));
      break;
  }
  return TSI_EndRequest(b, c);
}

int16_t Decode(RPC_tBuffer* b, RPC_tReplyHeader* header, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c = nullptr;
  TRY(TSI_BeginReply(b, header, &c, a->result, TSI_kResultSigned));
  switch (a->rep) {
    case Rep::kResult: break;
    case Rep::kAlloc:
      TRY(TSI_GetUInt16(b, &c, a->out_socket));
      TRY(TSI_GetUInt32(b, &c, a->out_handle));
      break;
    case Rep::kCreate:
      TRY(TSI_GetUInt32(b, &c, a->out_stream));
      TRY(TSI_GetUInt32(b, &c, a->out_end));
      TRY(TSI_GetUInt32(b, &c, a->out_size));
      break;
    case Rep::kEmpty: TRY(TSI_GetChar(b, &c, a->empty)); break;
  }
  return TSI_EndReply(b, c);
}

#undef TRY

int16_t OneCall(RPC_tAddrDesc pump, int16_t procedure, const char* name, Args* a) {
  int16_t result = 0;
  a->result = &result;
  return TSI_Call(RPC_kBindAddressOnce, &pump, procedure, name, Encode, Decode, a, nullptr, &result);
}

Args Handle(uint32_t handle) {
  Args a{};
  a.req = Req::kHandle;
  a.rep = Rep::kResult;
  a.handle = handle;
  return a;
}

}  // namespace

int16_t rPCP_AllocHandle(RPC_tAddrDesc pump, int16_t blocks, int16_t data_size, uint16_t* socket,
                         uint32_t* handle) {
  Args a{};
  a.req = Req::kAlloc;
  a.rep = Rep::kAlloc;
  a.blocks = blocks;
  a.data_size = data_size;
  a.socket = *socket;
  a.out_socket = socket;
  a.out_handle = handle;
  return OneCall(pump, PCP_kProcAllocHandle, "_PCP_AllocHandle", &a);
}

int16_t rPCP_SubmitECBs(RPC_tAddrDesc pump, uint32_t handle, int16_t kind, int16_t count) {
  Args a = Handle(handle);
  a.req = Req::kSubmit;
  a.kind = kind;
  a.count = count;
  return OneCall(pump, PCP_kProcSubmitECBs, "_PCP_SubmitECBs", &a);
}

int16_t rPCP_WaitForConnection(RPC_tAddrDesc pump, uint32_t handle) {
  Args a = Handle(handle);
  return OneCall(pump, PCP_kProcWaitForConnection, "_PCP_WaitForConnection", &a);
}

int16_t rPCP_FreeHandle(RPC_tAddrDesc pump, uint32_t handle) {
  Args a = Handle(handle);
  return OneCall(pump, PCP_kProcFreeHandle, "_PCP_FreeHandle", &a);
}

int16_t rPCP_AbortSPXConn(RPC_tAddrDesc pump, uint32_t handle) {
  Args a = Handle(handle);
  return OneCall(pump, PCP_kProcAbortSPXConn, "_PCP_AbortSPXConn", &a);
}

int16_t rPCP_StartRemoteTestThread(RPC_tAddrDesc pump, const PCP_tTransfer* t, int16_t repeat,
                                   int16_t count) {
  Args a{};
  a.req = Req::kTest;
  a.rep = Rep::kResult;
  a.transfer = t;
  a.repeat = repeat;
  a.count = count;
  return OneCall(pump, PCP_kProcStartTestThread, "PCP_rStartRemoteTestThread", &a);
}

int16_t rSTM_CreateStream(RPC_tAddrDesc pump, int16_t direction, const PCP_tTransfer* t,
                          uint32_t* stream, uint32_t* end, uint32_t* size) {
  Args a{};
  a.req = Req::kCreate;
  a.rep = Rep::kCreate;
  a.direction = direction;
  a.transfer = t;
  a.size = *size;
  a.out_stream = stream;
  a.out_end = end;
  a.out_size = size;
  return OneCall(pump, STM_kProcCreateStream, "_STM_rCreateStream", &a);
}

int16_t rSTM_DestroyStream(RPC_tAddrDesc pump, uint32_t stream) {
  Args a = Handle(stream);
  return OneCall(pump, STM_kProcDestroyStream, "_STM_rDestroyStream", &a);
}

int16_t rSTM_IsEmpty(RPC_tAddrDesc pump, uint32_t stream, char* empty) {
  Args a = Handle(stream);
  a.rep = Rep::kEmpty;
  a.empty = empty;
  return OneCall(pump, STM_kProcIsEmpty, "_STM_rIsEmpty", &a);
}

KV_PROGRAM_END
