// The server stubs of the pump procedures (see pmp_procs.h).
#include "pump/pmp_procs.h"

#include <cstring>

#include "common/rpc/rpc_codes.h"
#include "common/threads/os_thread.h"
#include "pump/lfs.h"
#include "pump/pmp_engine.h"
#include "pump/rpcs_serve.h"
#include "tsiface/tsi_codec.h"

KV_PROGRAM_BEGIN

namespace {

constexpr uint8_t kOctet = 0x04;
constexpr uint8_t kIA5 = 0x16;

// One argument block for every procedure: the stubs use the fields their procedure has.
struct Args {
  // In.
  uint32_t handle;
  char requester[PMP_kNameSize];
  uint8_t password[PMP_kPasswordSize];
  int16_t type;
  int16_t rule_length;
  uint8_t* rule;
  uint32_t rule_bytes;
  int16_t item_length_in;
  uint32_t date[2];
  uint8_t* file;
  uint32_t file_bytes;
  pmp_tParams* params;
  // Out.
  int16_t result;
  uint32_t out_handle;
  char status[2];
  pmp_tPotential potential;
  pmp_tInfo info;
  char pump_name[PMP_kNameSize];
  int16_t item_length;
  uint8_t item[PMP_kItemWireMax];
  uint32_t found;
  pmp_tErrorRec error;
};

// The calling station, when the call came in on a connection of the server.
bool Caller(PMP_tCaller* caller) { return RPCS_FindPeer(caller->station); }

// The operation of a handle as the calling station may see it.
bool Allowed(uint32_t handle) {
  PMP_tCaller caller{};
  const bool remote = Caller(&caller);
  return pmp_FindOperationFrom(handle, remote ? &caller : nullptr) != nullptr;
}

bool PasswordOk(const uint8_t* password) {
  const pmp_tConfig* cfg = PMP_Hooks()->config;
  static constexpr uint8_t kNone[PMP_kPasswordSize] = {};
  return std::memcmp(password, cfg ? cfg->password : kNone, PMP_kPasswordSize) == 0;
}

// --- Decoders -----------------------------------------------------------------------------------------

int16_t Begin(RPC_tBuffer* b, RPC_tCallHeader* h, uint8_t** c) {
  *c = b->data;
  return RPC_DecodeCallHeader(b, c, h);
}

#define TRY(expr)                         \
  do {                                    \
    const int16_t r_ = (expr);            \
    if (r_ != RPC_kOk) return r_;         \
  } while (0)

int16_t DecNothing(RPC_tBuffer* b, RPC_tCallHeader* h, void*) {
  uint8_t* c;
  TRY(Begin(b, h, &c));
  return RPCS_AtEnd(b, c);
}

int16_t DecHandle(RPC_tBuffer* b, RPC_tCallHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(Begin(b, h, &c));
  TRY(RPCS_GetU32(b, &c, &a->handle));
  return RPCS_AtEnd(b, c);
}

int16_t DecOpen(RPC_tBuffer* b, RPC_tCallHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(Begin(b, h, &c));
  TRY(RPCS_GetFixed(b, &c, kIA5, a->requester, sizeof a->requester));
  TRY(RPCS_GetFixed(b, &c, kOctet, a->password, sizeof a->password));
  TRY(RPCS_GetS16(b, &c, &a->type));
  return RPCS_AtEnd(b, c);
}

int16_t DecOpenItem(RPC_tBuffer* b, RPC_tCallHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(Begin(b, h, &c));
  TRY(RPCS_GetFixed(b, &c, kOctet, a->password, sizeof a->password));
  TRY(RPCS_GetS16(b, &c, &a->type));
  return RPCS_AtEnd(b, c);
}

int16_t DecSetParams(RPC_tBuffer* b, RPC_tCallHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(Begin(b, h, &c));
  TRY(RPCS_GetU32(b, &c, &a->handle));
  TRY(RPCS_GetParams(b, &c, &a->params));
  return RPCS_AtEnd(b, c);
}

int16_t DecAddRule(RPC_tBuffer* b, RPC_tCallHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(Begin(b, h, &c));
  TRY(RPCS_GetU32(b, &c, &a->handle));
  TRY(RPCS_GetS16(b, &c, &a->rule_length));
  TRY(RPCS_GetOctets(b, &c, &a->rule, &a->rule_bytes));
  return RPCS_AtEnd(b, c);
}

int16_t DecItemFirst(RPC_tBuffer* b, RPC_tCallHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(Begin(b, h, &c));
  TRY(RPCS_GetU32(b, &c, &a->handle));
  TRY(RPCS_GetS16(b, &c, &a->rule_length));
  TRY(RPCS_GetOctets(b, &c, &a->rule, &a->rule_bytes));
  TRY(RPCS_GetS16(b, &c, &a->item_length_in));
  return RPCS_AtEnd(b, c);
}

int16_t DecItemNext(RPC_tBuffer* b, RPC_tCallHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(Begin(b, h, &c));
  TRY(RPCS_GetU32(b, &c, &a->handle));
  TRY(RPCS_GetS16(b, &c, &a->item_length_in));
  return RPCS_AtEnd(b, c);
}

int16_t DecBackupDate(RPC_tBuffer* b, RPC_tCallHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(Begin(b, h, &c));
  TRY(RPCS_GetU32(b, &c, &a->handle));
  TRY(RPCS_GetU32(b, &c, &a->date[0]));
  TRY(RPCS_GetU32(b, &c, &a->date[1]));
  TRY(RPCS_GetOctets(b, &c, &a->file, &a->file_bytes));
  return RPCS_AtEnd(b, c);
}

// --- Encoders -----------------------------------------------------------------------------------------

int16_t EncResult(RPC_tBuffer* b, const RPC_tReplyHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(RPCS_BeginReply(b, h, &c));
  TRY(TSI_PutInt(b, &c, a->result));
  return RPCS_EndReply(b, c);
}

int16_t EncHandle(RPC_tBuffer* b, const RPC_tReplyHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(RPCS_BeginReply(b, h, &c));
  TRY(TSI_PutInt(b, &c, a->result));
  TRY(TSI_PutUInt(b, &c, a->out_handle));
  return RPCS_EndReply(b, c);
}

int16_t EncStatus(RPC_tBuffer* b, const RPC_tReplyHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(RPCS_BeginReply(b, h, &c));
  TRY(TSI_PutInt(b, &c, a->result));
  uint16_t mark = 0;
  TRY(TSI_OpenSeqDefinite(b, &c, 16, false, &mark));
  TRY(TSI_PutChar(b, &c, a->status[0]));
  TRY(TSI_PutChar(b, &c, a->status[1]));
  TRY(TSI_CloseSeqDefinite(b, &c, false, mark));
  return RPCS_EndReply(b, c);
}

int16_t EncPotential(RPC_tBuffer* b, const RPC_tReplyHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  const pmp_tPotential& p = a->potential;
  uint8_t* c;
  TRY(RPCS_BeginReply(b, h, &c));
  TRY(TSI_PutInt(b, &c, a->result));
  uint16_t outer = 0, inner = 0;
  TRY(TSI_OpenSeqDefinite(b, &c, 64, false, &outer));
  TRY(TSI_PutInt(b, &c, p.file_headers));
  TRY(TSI_PutInt(b, &c, p.dir_headers));
  TRY(TSI_PutInt(b, &c, p.volume_headers));
  TRY(TSI_PutInt(b, &c, p.stream_bytes));
  TRY(TSI_OpenSeqDefinite(b, &c, 24, false, &inner));
  TRY(TSI_PutUInt(b, &c, p.data_low));
  TRY(TSI_PutInt(b, &c, static_cast<int32_t>(p.data_high)));
  TRY(TSI_CloseSeqDefinite(b, &c, false, inner));
  TRY(TSI_CloseSeqDefinite(b, &c, false, outer));
  return RPCS_EndReply(b, c);
}

int16_t EncInfo(RPC_tBuffer* b, const RPC_tReplyHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  const pmp_tInfo& i = a->info;
  uint8_t* c;
  TRY(RPCS_BeginReply(b, h, &c));
  TRY(TSI_PutInt(b, &c, a->result));
  TRY(TSI_OpenSeq(b, &c));
  TRY(TSI_PutCharArray(b, &c, i.name, PMP_kNameSize));
  TRY(TSI_PutCharArray(b, &c, reinterpret_cast<const char*>(i.password), PMP_kPasswordSize));
  TRY(TSI_PutInt(b, &c, i.type));
  TRY(TSI_PutInt(b, &c, i.flags));
  TRY(TSI_PutInt(b, &c, i.reserved));
  TRY(TSI_PutInt(b, &c, i.free_rule_bytes));
  TRY(TSI_PutInt(b, &c, i.version));
  TRY(TSI_PutCharArray(b, &c, i.reserved_chars, sizeof i.reserved_chars));
  TRY(TSI_CloseSeq(b, &c));
  return RPCS_EndReply(b, c);
}

int16_t EncName(RPC_tBuffer* b, const RPC_tReplyHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(RPCS_BeginReply(b, h, &c));
  TRY(TSI_PutInt(b, &c, a->result));
  TRY(TSI_PutString(b, &c, kOctet, a->pump_name, PMP_kNameSize, TSI_kChunk));
  return RPCS_EndReply(b, c);
}

int16_t EncItem(RPC_tBuffer* b, const RPC_tReplyHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  uint8_t* c;
  TRY(RPCS_BeginReply(b, h, &c));
  TRY(TSI_PutInt(b, &c, a->result));
  TRY(TSI_PutInt(b, &c, a->item_length));
  uint32_t m = static_cast<uint16_t>(a->item_length);
  if (m > PMP_kItemWireMax) m = PMP_kItemWireMax;
  TRY(TSI_PutString(b, &c, kOctet, a->item, m, TSI_kChunk));
  return RPCS_EndReply(b, c);
}

int16_t EncErrorRec(RPC_tBuffer* b, const RPC_tReplyHeader* h, void* v) {
  auto* a = static_cast<Args*>(v);
  const pmp_tErrorRec& e = a->error;
  uint8_t* c;
  TRY(RPCS_BeginReply(b, h, &c));
  TRY(TSI_PutInt(b, &c, a->result));
  TRY(TSI_PutUInt(b, &c, a->found));
  TRY(TSI_OpenSeq(b, &c));
  TRY(TSI_PutInt(b, &c, e.code));
  TRY(TSI_PutUInt(b, &c, static_cast<uint32_t>(e.detail)));
  TRY(TSI_PutUInt(b, &c, static_cast<uint32_t>(e.kind)));
  TRY(TSI_PutCharArray(b, &c, e.path, PMP_kErrorTextSize));
  TRY(TSI_PutCharArray(b, &c, e.text, PMP_kErrorTextSize));
  TRY(TSI_CloseSeq(b, &c));
  return RPCS_EndReply(b, c);
}

#undef TRY

// --- Implementations ----------------------------------------------------------------------------------

int16_t OpenWith(Args* a, const char* requester) {
  a->out_handle = 0;
  if (!PasswordOk(a->password)) {
    PMP_Trace("Invalid password sent to pump.\n");
    return PMP_kAccessDenied;
  }
  PMP_Trace("Password is valid.\n");
  PMP_tCaller caller{};
  const bool remote = Caller(&caller);
  const int16_t r = pmp_OpenOperation(requester, &a->out_handle, a->type, remote ? &caller : nullptr);
  if (r == 0) {
    if (pmp_tOperation* op = pmp_FindOperation(a->out_handle)) op->state |= PMP_kStateRemote;
  } else {
    a->out_handle = 0;
  }
  return r;
}

int16_t RunOpen(void* v) {
  auto* a = static_cast<Args*>(v);
  PMP_Log("rPMP_Open \n");
  return OpenWith(a, a->requester);
}

int16_t RunOpenItem(void* v) {
  auto* a = static_cast<Args*>(v);
  PMP_Trace("rPMP_OpenItemGetFirst \n");
  return OpenWith(a, nullptr);
}

int16_t RunClose(void* v) {
  auto* a = static_cast<Args*>(v);
  PMP_Log("rPMP_Close \n");
  return Allowed(a->handle) ? pmp_CloseOperation(a->handle) : PMP_kNoOperation;
}

int16_t RunCloseItem(void* v) {
  auto* a = static_cast<Args*>(v);
  PMP_Trace("rPMP_CloseItemGetNext \n");
  return Allowed(a->handle) ? pmp_CloseOperation(a->handle) : PMP_kNoOperation;
}

int16_t RunStatus(void* v) {
  auto* a = static_cast<Args*>(v);
  PMP_Trace("rPMP_GetStatus \n");
  if (!Allowed(a->handle)) return PMP_kNoOperation;
  uint8_t ended = 0;
  const int16_t r = pmp_GetStatus(a->handle, &ended);
  a->status[0] = static_cast<char>(ended);
  return r;
}

int16_t RunPotential(void* v) {
  auto* a = static_cast<Args*>(v);
  PMP_Trace("rPMP_GetPotentialData \n");
  if (!Allowed(a->handle)) return PMP_kNoOperation;
  return pmp_GetPotentialData(a->handle, &a->potential);
}

int16_t RunInfo(void* v) {
  auto* a = static_cast<Args*>(v);
  PMP_Trace("rPMP_GetInfo \n");
  if (!Allowed(a->handle)) return PMP_kNoOperation;
  return pmp_GetInfo(a->handle, &a->info);
}

int16_t RunSetParams(void* v) {
  auto* a = static_cast<Args*>(v);
  PMP_Trace("rPMP_SetParams \n");
  if (!Allowed(a->handle)) return PMP_kNoOperation;
  return pmp_SetParams(a->handle, a->params);
}

int16_t RunStart(void* v) {
  auto* a = static_cast<Args*>(v);
  PMP_Log("rPMP_StartOperation \n");
  return Allowed(a->handle) ? pmp_StartOperation(a->handle) : PMP_kNoOperation;
}

int16_t RunSuspend(void* v) {
  auto* a = static_cast<Args*>(v);
  PMP_Log("rPMP_Suspend \n");
  return Allowed(a->handle) ? pmp_Suspend(a->handle) : PMP_kNoOperation;
}

int16_t RunResume(void* v) {
  auto* a = static_cast<Args*>(v);
  PMP_Log("rPMP_Resume \n");
  return Allowed(a->handle) ? pmp_Resume(a->handle) : PMP_kNoOperation;
}

int16_t RunAbort(void* v) {
  auto* a = static_cast<Args*>(v);
  PMP_Log("rPMP_Abort \n");
  return Allowed(a->handle) ? pmp_Abort(a->handle) : PMP_kNoOperation;
}

int16_t RunAddRule(void* v) {
  auto* a = static_cast<Args*>(v);
  PMP_Trace("rPMP_AddRule %d \n", a->rule_length);
  if (!Allowed(a->handle)) return PMP_kNoOperation;
  return pmp_AddRule(a->handle, a->rule, a->rule_bytes);
}

int16_t RunName(void* v) {
  auto* a = static_cast<Args*>(v);
  PMP_Trace("rPMP_GetName \n");
  pmp_GetName(a->pump_name);
  return 0;
}

int16_t RunItemFirst(void* v) {
  auto* a = static_cast<Args*>(v);
  PMP_Trace("rPMP_ItemGetFirst \n");
  a->item_length = 0;
  if (!Allowed(a->handle)) return PMP_kNoOperation;
  return pmp_ItemGetFirst(a->handle, a->rule, a->rule_bytes, &a->item_length, a->item);
}

int16_t RunItemNext(void* v) {
  auto* a = static_cast<Args*>(v);
  PMP_Trace("rPMP_ItemGetNext \n");
  a->item_length = 0;
  if (!Allowed(a->handle)) return PMP_kNoOperation;
  return pmp_ItemGetNext(a->handle, &a->item_length, a->item);
}

int16_t RunItemFinished(void* v) {
  auto* a = static_cast<Args*>(v);
  PMP_Trace("rPMP_ItemGetFinished \n");
  return Allowed(a->handle) ? pmp_ItemGetFinished(a->handle) : PMP_kNoOperation;
}

int16_t RunBackupDate(void* v) {
  auto* a = static_cast<Args*>(v);
  PMP_Trace("rPMP_ItemSetBackupDate \n");
  if (!Allowed(a->handle)) return PMP_kNoOperation;
  if (a->file == nullptr || a->file_bytes == 0 ||
      std::memchr(a->file, 0, a->file_bytes) == nullptr) {
    return PMP_kBadArgument;
  }
  const int16_t r = LFS_ClearArchive(a->handle, reinterpret_cast<const char*>(a->file));
  OS_Yield();
  return r;
}

int16_t RunErrorRec(void* v) {
  auto* a = static_cast<Args*>(v);
  if (!Allowed(a->handle)) return PMP_kNoOperation;
  return pmp_GetErrorRec(a->handle, &a->found, &a->error);
}

int16_t Serve(const RPCS_tServe& s, NL_tConnId conn, RPC_tBuffer* request, RPCS_tCallRecord* rec) {
  Args a{};
  return RPCS_ServeCall(&s, rec, conn, request, &a, &a.result);
}

}  // namespace

int16_t PMPS_DecodeRequest(int16_t procedure, RPC_tBuffer* request) {
  static constexpr struct {
    int16_t number;
    RPCS_tDecoder decode;
  } kDecoders[] = {
      {PMP_kProcOpen, DecOpen},           {PMP_kProcClose, DecHandle},
      {PMP_kProcOpenItemGetFirst, DecOpenItem}, {PMP_kProcCloseItemGetNext, DecHandle},
      {PMP_kProcGetStatus, DecHandle},    {PMP_kProcGetPotentialData, DecHandle},
      {PMP_kProcGetInfo, DecHandle},      {PMP_kProcSetParams, DecSetParams},
      {PMP_kProcStartOperation, DecHandle}, {PMP_kProcSuspend, DecHandle},
      {PMP_kProcResume, DecHandle},       {PMP_kProcAbort, DecHandle},
      {PMP_kProcAddRule, DecAddRule},     {PMP_kProcGetName, DecNothing},
      {PMP_kProcItemGetFirst, DecItemFirst}, {PMP_kProcItemGetNext, DecItemNext},
      {PMP_kProcItemGetFinished, DecHandle}, {PMP_kProcItemSetBackupDate, DecBackupDate},
      {PMP_kProcGetErrorRec, DecHandle},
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

#define PMPS_STUB(Name, Flags, Open, Proc, Dec, Enc, Run)                                  \
  int16_t PMPS_##Name(NL_tConnId conn, RPC_tBuffer* request, RPC_tCallHeader,              \
                      RPCS_tCallRecord* rec) {                                             \
    static constexpr RPCS_tServe kServe{Flags, Open, Proc, "rPMP_" #Name, Dec, Enc, Run};  \
    return Serve(kServe, conn, request, rec);                                              \
  }

PMPS_STUB(Open, RPCS_kOneCall, false, PMP_kProcOpen, DecOpen, EncHandle, RunOpen)
PMPS_STUB(Close, RPCS_kOneCall, false, PMP_kProcClose, DecHandle, EncResult, RunClose)
PMPS_STUB(OpenItemGetFirst, RPCS_kOneCall, true, PMP_kProcOpenItemGetFirst, DecOpenItem, EncHandle,
          RunOpenItem)
PMPS_STUB(CloseItemGetNext, RPCS_kBrowseEnd, false, PMP_kProcCloseItemGetNext, DecHandle, EncResult,
          RunCloseItem)
PMPS_STUB(GetStatus, RPCS_kOneCall, false, PMP_kProcGetStatus, DecHandle, EncStatus, RunStatus)
PMPS_STUB(GetPotentialData, RPCS_kOneCall, false, PMP_kProcGetPotentialData, DecHandle, EncPotential,
          RunPotential)
PMPS_STUB(GetInfo, RPCS_kOneCall, false, PMP_kProcGetInfo, DecHandle, EncInfo, RunInfo)
PMPS_STUB(SetParams, RPCS_kOneCall, false, PMP_kProcSetParams, DecSetParams, EncResult, RunSetParams)
PMPS_STUB(StartOperation, RPCS_kOneCall, false, PMP_kProcStartOperation, DecHandle, EncResult, RunStart)
PMPS_STUB(Suspend, RPCS_kOneCall, false, PMP_kProcSuspend, DecHandle, EncResult, RunSuspend)
PMPS_STUB(Resume, RPCS_kOneCall, false, PMP_kProcResume, DecHandle, EncResult, RunResume)
PMPS_STUB(Abort, RPCS_kOneCall, false, PMP_kProcAbort, DecHandle, EncResult, RunAbort)
PMPS_STUB(AddRule, RPCS_kOneCall, false, PMP_kProcAddRule, DecAddRule, EncResult, RunAddRule)
PMPS_STUB(GetName, RPCS_kOneCall, false, PMP_kProcGetName, DecNothing, EncName, RunName)
PMPS_STUB(ItemGetFirst, RPCS_kBrowseCall, false, PMP_kProcItemGetFirst, DecItemFirst, EncItem,
          RunItemFirst)
PMPS_STUB(ItemGetNext, RPCS_kBrowseCall, false, PMP_kProcItemGetNext, DecItemNext, EncItem, RunItemNext)
PMPS_STUB(ItemGetFinished, RPCS_kBrowseEnd, false, PMP_kProcItemGetFinished, DecHandle, EncResult,
          RunItemFinished)
PMPS_STUB(ItemSetBackupDate, RPCS_kBrowseCall, false, PMP_kProcItemSetBackupDate, DecBackupDate,
          EncResult, RunBackupDate)
PMPS_STUB(GetErrorRec, RPCS_kOneCall, false, PMP_kProcGetErrorRec, DecHandle, EncErrorRec, RunErrorRec)

#undef PMPS_STUB

KV_PROGRAM_END
