// The client stubs of the pump procedures (see pmp_client.h).
#include "pump/pmp_client.h"

#include <cstring>

#include "pump/pmp_desc.h"
#include "tsiface/tsi_stub.h"

// Each stub packs its arguments into one PMPD_tValues record, names a procedure descriptor and
// hands both to PMPC_Call, whose two callbacks let the descriptor's tables write the request from
// that record and read the reply back into it. One-call stubs bind by the pump's address, while
// browse stubs bind by a connection that the open call left behind and an end call closes. A
// browse therefore runs open, then item calls on the same connection id, then an end. The single
// piece of shared state is the resolve hook, held per thread and asked before the two opening
// calls.
KV_PROGRAM_BEGIN

namespace {

// The hook belongs to the thread that set it. A thread that never called PMPC_SetResolve has null
// here and asks no question.
thread_local PMPC_tResolve t_resolve = nullptr;

// With no hook the answer is 0, which the opening stubs take as leave to go on.
int16_t Resolve(const RPC_tAddrDesc& pump) {
  return t_resolve ? t_resolve(pump.address) : 0;
}

// The record is value-initialized, so whatever a stub does not set goes into the call as zero or
// null.
PMPD_tValues Handle(uint32_t handle) {
  PMPD_tValues v{};
  v.handle = handle;
  return v;
}

// The same id serves as the binding and as the place for the connection after the call, and the
// keep flag leaves the connection open for the next browse call.
int16_t BrowseCall(NL_tConnId* connection, const PMPD_tProc& proc, PMPD_tValues* v) {
  return PMPC_Call(proc, RPC_kBindHandleKeep, RPC_BindByHandle(*connection), v, connection);
}

// A browse end: the handle alone, and the connection closed after the reply.
int16_t BrowseEnd(NL_tConnId* connection, const PMPD_tProc& proc, uint32_t handle) {
  // The null in the last argument means that *connection is not written: after the call it still
  // holds the id of the closed connection, and the caller must not use it again.
  PMPD_tValues v = Handle(handle);
  return PMPC_Call(proc, RPC_kBindHandleClose, RPC_BindByHandle(*connection), &v, nullptr);
}

// TSI_Call passes a single untyped pointer to its callbacks, so this bundle carries what they
// need. It points into the frame of PMPC_Call and is valid only until that call returns.
struct CallArgs {
  const PMPD_tProc* proc;
  PMPD_tValues* values;
  int16_t* result;
};

// The header arrives by value, and the coder wants a pointer, so it gets the address of this local
// copy.
int16_t Encode(RPC_tBuffer* b, RPC_tCallHeader header, void* args) {
  const auto* a = static_cast<const CallArgs*>(args);
  return PMPD_EncodeRequest(*a->proc, b, &header, a->values);
}

// The reply's elements land in the same record that supplied the request. The procedure's result
// goes separately to a->result.
int16_t Decode(RPC_tBuffer* b, RPC_tReplyHeader* header, void* args) {
  const auto* a = static_cast<const CallArgs*>(args);
  return PMPD_DecodeReply(*a->proc, b, header, a->values, a->result);
}

}  // namespace

// The local result is reached by two routes: the decoder writes it through the bundle, and
// TSI_Call gets its address as last argument. Both must name the same variable, so that the call
// routine sees the result that was decoded.
int16_t PMPC_Call(const PMPD_tProc& proc, uint16_t flags, const void* bind, PMPD_tValues* v,
                  NL_tConnId* conn_out) {
  int16_t result = 0;
  CallArgs a{&proc, v, &result};
  return TSI_Call(flags, bind, proc.number, proc.name, Encode, Decode, &a, conn_out, &result);
}

// The address is taken by value, so the binding points at this function's own copy, which lives
// for the whole call. Null for the connection means that none is handed back.
int16_t PMPC_OneCall(RPC_tAddrDesc pump, const PMPD_tProc& proc, PMPD_tValues* v) {
  return PMPC_Call(proc, RPC_kBindAddressOnce, &pump, v, nullptr);
}

int16_t PMPC_HandleCall(RPC_tAddrDesc pump, const PMPD_tProc& proc, uint32_t handle) {
  PMPD_tValues v = Handle(handle);
  return PMPC_OneCall(pump, proc, &v);
}

void PMPC_SetResolve(PMPC_tResolve resolve) { t_resolve = resolve; }

int16_t rPMP_Open(RPC_tAddrDesc pump, const char requester[48], uint32_t* handle,
                  const uint8_t password[32], int16_t type) {
  // A refusal by the hook returns here, before *handle is read or written.
  if (const int16_t r = Resolve(pump)) return r;
  PMPD_tValues v{};
  // All 48 bytes are copied whatever the text's length, so the caller must supply a full field and
  // not just a short string. A null requester leaves the field zero.
  if (requester) std::memcpy(v.requester, requester, sizeof v.requester);
  std::memcpy(v.password, password, sizeof v.password);
  v.type = type;
  // The caller's present value is loaded first, because the field is written back whatever the
  // outcome. If no reply reaches it, the caller gets its own value back.
  std::memcpy(&v.out_handle, handle, sizeof v.out_handle);
  const int16_t r = PMPC_OneCall(pump, PMPD_kOpen, &v);
  *handle = v.out_handle;
  return r;
}

int16_t rPMP_Close(RPC_tAddrDesc pump, uint32_t handle) {
  return PMPC_HandleCall(pump, PMPD_kClose, handle);
}

int16_t rPMP_OpenItemGetFirst(RPC_tAddrDesc pump, NL_tConnId* connection, uint32_t* handle,
                              const uint8_t password[32], int16_t type) {
  *connection = -1;
  // A refusal leaves the connection at -1, so the caller has nothing to close.
  if (const int16_t r = Resolve(pump)) return r;
  PMPD_tValues v{};
  std::memcpy(v.password, password, sizeof v.password);
  v.type = type;
  std::memcpy(&v.out_handle, handle, sizeof v.out_handle);
  const int16_t r = PMPC_Call(PMPD_kOpenItemGetFirst, RPC_kBindAddressKeep, &pump, &v, connection);
  *handle = v.out_handle;
  // Any result other than 0 ends the browse at once, even when the call itself worked. For
  // example, a pump that answers 2345 (busy) over a live connection has that connection closed
  // here and the caller sees -1. Only a return of 0 leaves the caller with a connection that it
  // must end with a browse end.
  if (r != 0 && *connection != -1) {
    NL_CLOSE(*connection);
    *connection = -1;
  }
  return r;
}

int16_t rPMP_CloseItemGetNext(NL_tConnId* connection, uint32_t handle) {
  return BrowseEnd(connection, PMPD_kCloseItemGetNext, handle);
}

int16_t rPMP_GetStatus(RPC_tAddrDesc pump, uint32_t handle, char status[2]) {
  PMPD_tValues v = Handle(handle);
  // Two plain characters without a terminator go in and come out. Preloading them keeps the
  // caller's values when the call fails before the reply is decoded.
  std::memcpy(v.status, status, sizeof v.status);
  const int16_t r = PMPC_OneCall(pump, PMPD_kGetStatus, &v);
  std::memcpy(status, v.status, sizeof v.status);
  return r;
}

int16_t rPMP_GetPotentialData(RPC_tAddrDesc pump, uint32_t handle, pmp_tPotential* totals) {
  PMPD_tValues v = Handle(handle);
  // The totals are read as well as written, so the caller must pass a complete record even before
  // the first answer. A failed call then gives back what was there.
  std::memcpy(&v.potential, totals, sizeof v.potential);
  const int16_t r = PMPC_OneCall(pump, PMPD_kGetPotentialData, &v);
  *totals = v.potential;
  return r;
}

int16_t rPMP_GetInfo(RPC_tAddrDesc pump, uint32_t handle, pmp_tInfo* info) {
  PMPD_tValues v = Handle(handle);
  std::memcpy(&v.info, info, sizeof v.info);
  const int16_t r = PMPC_OneCall(pump, PMPD_kGetInfo, &v);
  *info = v.info;
  return r;
}

int16_t rPMP_SetParams(RPC_tAddrDesc pump, uint32_t handle, const pmp_tParams* params) {
  PMPD_tValues v = Handle(handle);
  // The record is borrowed, not copied: the encoder follows this pointer while the call runs.
  v.params = params;
  return PMPC_OneCall(pump, PMPD_kSetParams, &v);
}

int16_t rPMP_StartOperation(RPC_tAddrDesc pump, uint32_t handle) {
  return PMPC_HandleCall(pump, PMPD_kStartOperation, handle);
}

int16_t rPMP_Suspend(RPC_tAddrDesc pump, uint32_t handle) {
  return PMPC_HandleCall(pump, PMPD_kSuspend, handle);
}

int16_t rPMP_Resume(RPC_tAddrDesc pump, uint32_t handle) {
  return PMPC_HandleCall(pump, PMPD_kResume, handle);
}

int16_t rPMP_Abort(RPC_tAddrDesc pump, uint32_t handle) {
  return PMPC_HandleCall(pump, PMPD_kAbort, handle);
}

int16_t rPMP_AddRule(RPC_tAddrDesc pump, uint32_t handle, int16_t length, const uint8_t* rule) {
  PMPD_tValues v = Handle(handle);
  // Length and bytes travel as separate fields, so the caller must make the length match the bytes
  // behind the pointer.
  v.rule_length = length;
  v.rule = rule;
  return PMPC_OneCall(pump, PMPD_kAddRule, &v);
}

int16_t rPMP_GetName(RPC_tAddrDesc pump, char name[48]) {
  PMPD_tValues v{};
  // The count of received bytes starts at 0, so a call that fails before the name is decoded
  // copies nothing. No terminator is added here.
  const int16_t r = PMPC_OneCall(pump, PMPD_kGetName, &v);
  // Only the bytes that came: the rest of the caller's field stays as it was.
  std::memcpy(name, v.pump_name, v.pump_name_got);
  return r;
}

namespace {

// A browse call that answers with an item: only the item's bytes that came are copied.
int16_t ItemCall(NL_tConnId* connection, const PMPD_tProc& proc, PMPD_tValues* v, int16_t* item_length,
                 uint8_t* item) {
  // The length goes in twice: one field keeps the caller's value, the other is read back after the
  // call and so returns the same number if no reply fills it.
  v->item_length_in = *item_length;
  v->item_length = *item_length;
  const int16_t r = BrowseCall(connection, proc, v);
  *item_length = v->item_length;
  // The copy is measured by the bytes decoded, not by *item_length, which is a value of its own.
  // With 40 bytes received, 40 are copied and the other 472 of a 512-byte buffer stay as they
  // were.
  std::memcpy(item, v->item, v->item_got);
  return r;
}

}  // namespace

int16_t rPMP_ItemGetFirst(NL_tConnId* connection, uint32_t handle, int16_t rule_length,
                          const uint8_t* rule, int16_t* item_length, uint8_t item[512]) {
  // The rule goes along with the first request only; rPMP_ItemGetNext sends just the handle and
  // the length.
  PMPD_tValues v = Handle(handle);
  v.rule_length = rule_length;
  v.rule = rule;
  return ItemCall(connection, PMPD_kItemGetFirst, &v, item_length, item);
}

int16_t rPMP_ItemGetNext(NL_tConnId* connection, uint32_t handle, int16_t* item_length,
                         uint8_t item[512]) {
  PMPD_tValues v = Handle(handle);
  return ItemCall(connection, PMPD_kItemGetNext, &v, item_length, item);
}

int16_t rPMP_ItemGetFinished(NL_tConnId* connection, uint32_t handle) {
  return BrowseEnd(connection, PMPD_kItemGetFinished, handle);
}

int16_t rPMP_ItemSetBackupDate(NL_tConnId* connection, uint32_t handle, uint32_t date1,
                               uint32_t date2, const char* name) {
  PMPD_tValues v = Handle(handle);
  v.date[0] = date1;
  v.date[1] = date2;
  // The cast changes the pointer's type only; the text is read in place during the call.
  v.file = reinterpret_cast<const uint8_t*>(name);
  return BrowseCall(connection, PMPD_kItemSetBackupDate, &v);
}

int16_t rPMP_GetErrorRec(RPC_tAddrDesc pump, uint32_t handle, uint32_t* found,
                         pmp_tErrorRec* record) {
  // Both outputs are loaded from the caller first and written back after the call, so they must be
  // readable on entry.
  PMPD_tValues v = Handle(handle);
  std::memcpy(&v.found, found, sizeof v.found);
  std::memcpy(&v.error, record, sizeof v.error);
  const int16_t r = PMPC_OneCall(pump, PMPD_kGetErrorRec, &v);
  *found = v.found;
  *record = v.error;
  return r;
}

KV_PROGRAM_END
