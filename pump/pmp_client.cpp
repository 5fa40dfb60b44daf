// The client stubs of the pump procedures (see pmp_client.h).
#include "pump/pmp_client.h"

#include <cstring>

#include "common/rpc/rpc_codes.h"
#include "pump/pmp_procs.h"
#include "tsiface/tsi_codec.h"
#include "tsiface/tsi_stub.h"

KV_PROGRAM_BEGIN

namespace {

constexpr uint8_t kOctet = 0x04;
constexpr uint8_t kIA5 = 0x16;

thread_local PMPC_tResolve t_resolve = nullptr;

enum class Req : uint8_t { kNothing, kHandle, kOpen, kOpenItem, kSetParams, kAddRule, kItemFirst,
                           kItemNext, kBackupDate };
enum class Rep : uint8_t { kResult, kHandle, kStatus, kPotential, kInfo, kName, kItem, kErrorRec };

// The argument block of every client stub: in-values, then pointers to the out-variables.
struct Args {
  Req req;
  Rep rep;
  uint32_t handle;
  const char* requester;
  const uint8_t* password;
  int16_t type;
  const pmp_tParams* params;
  int16_t rule_length;
  const uint8_t* rule;
  int16_t item_length_in;
  uint32_t date[2];
  const char* file;
  int16_t* result;
  uint32_t* out_handle;
  char* status;
  pmp_tPotential* potential;
  pmp_tInfo* info;
  char* name;
  int16_t* item_length;
  uint8_t* item;
  uint32_t* found;
  pmp_tErrorRec* error;
};

#define TRY(expr)                         \
  do {                                    \
    const int16_t r_ = (expr);            \
    if (r_ != RPC_kOk) return r_;         \
  } while (0)

int16_t Encode(RPC_tBuffer* b, RPC_tCallHeader header, void* v) {
  const auto* a = static_cast<const Args*>(v);
  uint8_t* c = nullptr;
  TRY(TSI_BeginRequest(b, &header, &c));
  switch (a->req) {
    case Req::kNothing: break;
    case Req::kOpen: {
      char name[PMP_kNameSize] = {};
      if (a->requester) std::memcpy(name, a->requester, sizeof name);
      TRY(TSI_PutString(b, &c, kIA5, name, sizeof name, TSI_kChunk));
      TRY(TSI_PutString(b, &c, kOctet, a->password, PMP_kPasswordSize, TSI_kChunk));
      TRY(TSI_PutInt(b, &c, a->type));
      break;
    }
    case Req::kOpenItem:
      TRY(TSI_PutString(b, &c, kOctet, a->password, PMP_kPasswordSize, TSI_kChunk));
      TRY(TSI_PutInt(b, &c, a->type));
      break;
    default:
      TRY(TSI_PutUInt(b, &c, a->handle));
      break;
  }
  switch (a->req) {
    case Req::kSetParams:
      if (a->params == nullptr) {
        TRY(TSI_PutNull(b, &c));
      } else {
        uint16_t mark = 0;
        TRY(TSI_OpenSeqDefinite(b, &c, 32, false, &mark));
        TRY(TSI_PutUInt(b, &c, a->params->stream));
        TRY(TSI_PutUInt(b, &c, a->params->options));
        TRY(TSI_PutUInt(b, &c, a->params->busy_wait));
        TRY(TSI_PutUInt(b, &c, a->params->reserved));
        TRY(TSI_CloseSeqDefinite(b, &c, false, mark));
      }
      break;
    case Req::kAddRule:
    case Req::kItemFirst:
      TRY(TSI_PutInt(b, &c, a->rule_length));
      if (a->rule == nullptr) {
        TRY(TSI_PutNull(b, &c));
      } else {
        TRY(TSI_PutString(b, &c, kOctet, a->rule, static_cast<uint16_t>(a->rule_length), TSI_kChunk));
      }
      if (a->req == Req::kItemFirst) TRY(TSI_PutInt(b, &c, a->item_length_in));
      break;
    case Req::kItemNext:
      TRY(TSI_PutInt(b, &c, a->item_length_in));
      break;
    case Req::kBackupDate:
      TRY(TSI_PutUInt(b, &c, a->date[0]));
      TRY(TSI_PutUInt(b, &c, a->date[1]));
      TRY(TSI_PutText(b, &c, a->file, TSI_kChunk));
      break;
    default: break;
  }
  return TSI_EndRequest(b, c);
}

int16_t Decode(RPC_tBuffer* b, RPC_tReplyHeader* header, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c = nullptr;
  TRY(TSI_BeginReply(b, header, &c, a->result, TSI_kResultSigned));
  const uint8_t* end = nullptr;
  switch (a->rep) {
    case Rep::kResult: break;
    case Rep::kHandle: TRY(TSI_GetUInt32(b, &c, a->out_handle)); break;
    case Rep::kStatus:
      TRY(TSI_OpenRecord(b, &c, &end));
      TRY(TSI_GetChar(b, &c, &a->status[0]));
      TRY(TSI_GetChar(b, &c, &a->status[1]));
      TRY(TSI_CloseRecord(b, &c, end));
      break;
    case Rep::kPotential: {
      pmp_tPotential& p = *a->potential;
      const uint8_t* inner = nullptr;
      int32_t high = 0;
      TRY(TSI_OpenRecord(b, &c, &end));
      TRY(TSI_GetInt32(b, &c, &p.file_headers));
      TRY(TSI_GetInt32(b, &c, &p.dir_headers));
      TRY(TSI_GetInt32(b, &c, &p.volume_headers));
      TRY(TSI_GetInt32(b, &c, &p.stream_bytes));
      TRY(TSI_OpenRecord(b, &c, &inner));
      TRY(TSI_GetUInt32(b, &c, &p.data_low));
      TRY(TSI_GetInt32(b, &c, &high));
      p.data_high = static_cast<uint32_t>(high);
      TRY(TSI_CloseRecord(b, &c, inner));
      TRY(TSI_CloseRecord(b, &c, end));
      break;
    }
    case Rep::kInfo: {
      pmp_tInfo& i = *a->info;
      TRY(TSI_OpenRecord(b, &c, &end));
      TRY(TSI_GetCharArray(b, &c, i.name, PMP_kNameSize));
      TRY(TSI_GetCharArray(b, &c, reinterpret_cast<char*>(i.password), PMP_kPasswordSize));
      TRY(TSI_GetInt16(b, &c, &i.type));
      TRY(TSI_GetInt16(b, &c, &i.flags));
      TRY(TSI_GetInt32(b, &c, &i.reserved));
      TRY(TSI_GetInt32(b, &c, &i.free_rule_bytes));
      TRY(TSI_GetInt16(b, &c, &i.version));
      TRY(TSI_GetCharArray(b, &c, i.reserved_chars, sizeof i.reserved_chars));
      TRY(TSI_CloseRecord(b, &c, end));
      break;
    }
    case Rep::kName: TRY(TSI_GetString(b, &c, kOctet, a->name, PMP_kNameSize, nullptr)); break;
    case Rep::kItem:
      TRY(TSI_GetInt16(b, &c, a->item_length));
      TRY(TSI_GetString(b, &c, kOctet, a->item, PMP_kItemWireMax, nullptr));
      break;
    case Rep::kErrorRec: {
      pmp_tErrorRec& e = *a->error;
      uint32_t detail = 0, kind = 0;
      TRY(TSI_GetUInt32(b, &c, a->found));
      TRY(TSI_OpenRecord(b, &c, &end));
      TRY(TSI_GetInt16(b, &c, &e.code));
      TRY(TSI_GetUInt32(b, &c, &detail));
      TRY(TSI_GetUInt32(b, &c, &kind));
      e.detail = static_cast<int32_t>(detail);
      e.kind = static_cast<int32_t>(kind);
      TRY(TSI_GetCharArray(b, &c, e.path, PMP_kErrorTextSize));
      TRY(TSI_GetCharArray(b, &c, e.text, PMP_kErrorTextSize));
      TRY(TSI_CloseRecord(b, &c, end));
      break;
    }
  }
  return TSI_EndReply(b, c);
}

#undef TRY

int16_t Call(uint16_t flags, const void* bind, int16_t procedure, const char* name, Args* a,
             NL_tConnId* conn_out) {
  int16_t result = 0;
  a->result = &result;
  return TSI_Call(flags, bind, procedure, name, Encode, Decode, a, conn_out, &result);
}

int16_t OneCall(RPC_tAddrDesc pump, int16_t procedure, const char* name, Args* a) {
  return Call(RPC_kBindAddressOnce, &pump, procedure, name, a, nullptr);
}

int16_t Resolve(const RPC_tAddrDesc& pump) {
  return t_resolve ? t_resolve(pump.address) : 0;
}

Args Handle(uint32_t handle) {
  Args a{};
  a.req = Req::kHandle;
  a.rep = Rep::kResult;
  a.handle = handle;
  return a;
}

}  // namespace

void PMPC_SetResolve(PMPC_tResolve resolve) { t_resolve = resolve; }

int16_t rPMP_Open(RPC_tAddrDesc pump, const char requester[48], uint32_t* handle,
                  const uint8_t password[32], int16_t type) {
  if (const int16_t r = Resolve(pump)) return r;
  Args a{};
  a.req = Req::kOpen;
  a.rep = Rep::kHandle;
  a.requester = requester;
  a.password = password;
  a.type = type;
  a.out_handle = handle;
  return OneCall(pump, PMP_kProcOpen, "rPMP_Open", &a);
}

int16_t rPMP_Close(RPC_tAddrDesc pump, uint32_t handle) {
  Args a = Handle(handle);
  return OneCall(pump, PMP_kProcClose, "rPMP_Close", &a);
}

int16_t rPMP_OpenItemGetFirst(RPC_tAddrDesc pump, NL_tConnId* connection, uint32_t* handle,
                              const uint8_t password[32], int16_t type) {
  *connection = -1;
  if (const int16_t r = Resolve(pump)) return r;
  Args a{};
  a.req = Req::kOpenItem;
  a.rep = Rep::kHandle;
  a.password = password;
  a.type = type;
  a.out_handle = handle;
  const int16_t r =
      Call(RPC_kBindAddressKeep, &pump, PMP_kProcOpenItemGetFirst, "rPMP_OpenItemGetFirst", &a,
           connection);
  if (r != 0 && *connection != -1) {
    NL_CLOSE(*connection);
    *connection = -1;
  }
  return r;
}

int16_t rPMP_CloseItemGetNext(NL_tConnId* connection, uint32_t handle) {
  Args a = Handle(handle);
  return Call(RPC_kBindHandleClose, RPC_BindByHandle(*connection), PMP_kProcCloseItemGetNext,
              "rPMP_CloseItemGetNext", &a, nullptr);
}

int16_t rPMP_GetStatus(RPC_tAddrDesc pump, uint32_t handle, char status[2]) {
  Args a = Handle(handle);
  a.rep = Rep::kStatus;
  a.status = status;
  return OneCall(pump, PMP_kProcGetStatus, "rPMP_GetStatus", &a);
}

int16_t rPMP_GetPotentialData(RPC_tAddrDesc pump, uint32_t handle, pmp_tPotential* totals) {
  Args a = Handle(handle);
  a.rep = Rep::kPotential;
  a.potential = totals;
  return OneCall(pump, PMP_kProcGetPotentialData, "rPMP_GetPotentialData", &a);
}

int16_t rPMP_GetInfo(RPC_tAddrDesc pump, uint32_t handle, pmp_tInfo* info) {
  Args a = Handle(handle);
  a.rep = Rep::kInfo;
  a.info = info;
  return OneCall(pump, PMP_kProcGetInfo, "rPMP_GetInfo", &a);
}

int16_t rPMP_SetParams(RPC_tAddrDesc pump, uint32_t handle, const pmp_tParams* params) {
  Args a = Handle(handle);
  a.req = Req::kSetParams;
  a.params = params;
  return OneCall(pump, PMP_kProcSetParams, "rPMP_SetParams", &a);
}

int16_t rPMP_StartOperation(RPC_tAddrDesc pump, uint32_t handle) {
  Args a = Handle(handle);
  return OneCall(pump, PMP_kProcStartOperation, "rPMP_StartOperation", &a);
}

int16_t rPMP_Suspend(RPC_tAddrDesc pump, uint32_t handle) {
  Args a = Handle(handle);
  return OneCall(pump, PMP_kProcSuspend, "rPMP_Suspend", &a);
}

int16_t rPMP_Resume(RPC_tAddrDesc pump, uint32_t handle) {
  Args a = Handle(handle);
  return OneCall(pump, PMP_kProcResume, "rPMP_Resume", &a);
}

int16_t rPMP_Abort(RPC_tAddrDesc pump, uint32_t handle) {
  Args a = Handle(handle);
  return OneCall(pump, PMP_kProcAbort, "rPMP_Abort", &a);
}

int16_t rPMP_AddRule(RPC_tAddrDesc pump, uint32_t handle, int16_t length, const uint8_t* rule) {
  Args a = Handle(handle);
  a.req = Req::kAddRule;
  a.rule_length = length;
  a.rule = rule;
  return OneCall(pump, PMP_kProcAddRule, "rPMP_AddRule", &a);
}

int16_t rPMP_GetName(RPC_tAddrDesc pump, char name[48]) {
  Args a{};
  a.req = Req::kNothing;
  a.rep = Rep::kName;
  a.name = name;
  return OneCall(pump, PMP_kProcGetName, "rPMP_GetName", &a);
}

int16_t rPMP_ItemGetFirst(NL_tConnId* connection, uint32_t handle, int16_t rule_length,
                          const uint8_t* rule, int16_t* item_length, uint8_t item[512]) {
  Args a = Handle(handle);
  a.req = Req::kItemFirst;
  a.rep = Rep::kItem;
  a.rule_length = rule_length;
  a.rule = rule;
  a.item_length_in = *item_length;
  a.item_length = item_length;
  a.item = item;
  return Call(RPC_kBindHandleKeep, RPC_BindByHandle(*connection), PMP_kProcItemGetFirst,
              "rPMP_ItemGetFirst", &a, connection);
}

int16_t rPMP_ItemGetNext(NL_tConnId* connection, uint32_t handle, int16_t* item_length,
                         uint8_t item[512]) {
  Args a = Handle(handle);
  a.req = Req::kItemNext;
  a.rep = Rep::kItem;
  a.item_length_in = *item_length;
  a.item_length = item_length;
  a.item = item;
  return Call(RPC_kBindHandleKeep, RPC_BindByHandle(*connection), PMP_kProcItemGetNext,
              "rPMP_ItemGetNext", &a, connection);
}

int16_t rPMP_ItemGetFinished(NL_tConnId* connection, uint32_t handle) {
  Args a = Handle(handle);
  return Call(RPC_kBindHandleClose, RPC_BindByHandle(*connection), PMP_kProcItemGetFinished,
              "rPMP_ItemGetFinished", &a, nullptr);
}

int16_t rPMP_ItemSetBackupDate(NL_tConnId* connection, uint32_t handle, uint32_t date1,
                               uint32_t date2, const char* name) {
  Args a = Handle(handle);
  a.req = Req::kBackupDate;
  a.date[0] = date1;
  a.date[1] = date2;
  a.file = name;
  return Call(RPC_kBindHandleKeep, RPC_BindByHandle(*connection), PMP_kProcItemSetBackupDate,
              "rPMP_ItemSetBackupDate", &a, connection);
}

int16_t rPMP_GetErrorRec(RPC_tAddrDesc pump, uint32_t handle, uint32_t* found,
                         pmp_tErrorRec* record) {
  Args a = Handle(handle);
  a.rep = Rep::kErrorRec;
  a.found = found;
  a.error = record;
  return OneCall(pump, PMP_kProcGetErrorRec, "rPMP_GetErrorRec", &a);
}

KV_PROGRAM_END
