// The server stubs of the pump procedures (see pmp_procs.h).
#include "pump/pmp_procs.h"

#include <cstring>

#include "common/rpc/rpc_codes.h"
#include "common/threads/os_thread.h"
#include "pump/lfs.h"
#include "pump/pmp_desc.h"
#include "pump/pmp_engine.h"
#include "pump/rpcs_serve.h"

// Carries out the decoded pump calls. Each stub hands RPCS_Serve its descriptor and a Run
// function, which takes its arguments from a PMPD_tValues record, leaves its results in the same
// record and returns the status word. The two opens check the password; the handlers that take a
// handle check instead that the calling station may see it, and answer PMP_kNoOperation if not.
// GetName needs neither. The rules for operations themselves live in the engine, which these
// functions call by handle.
KV_PROGRAM_BEGIN

namespace {

// The calling station, when the call came in on a connection of the server.
bool Caller(PMP_tCaller* caller) { return RPCS_FindPeer(caller->station); }

// The operation of a handle as the calling station may see it.
bool Allowed(uint32_t handle) {
  // Without a peer there is no station to compare, and null tells the engine that the pump itself
  // asks. Passing the zeroed record instead would be taken for a station of its own.
  PMP_tCaller caller{};
  const bool remote = Caller(&caller);
  return pmp_FindOperationFrom(handle, remote ? &caller : nullptr) != nullptr;
}

bool PasswordOk(const uint8_t* password) {
  const pmp_tConfig* cfg = PMP_Hooks()->config;
  static constexpr uint8_t kNone[PMP_kPasswordSize] = {};
  // Compares the whole field and not a string, so the bytes after a terminating zero count too:
  // both sides must be padded alike.
  return std::memcmp(password, cfg ? cfg->password : kNone, PMP_kPasswordSize) == 0;
}

// --- Implementations ----------------------------------------------------------------------------------

enum Line : bool { kTrace, kLog };

// A procedure on a handle alone: its line in the log (or only in the trace), then the
// engine's action, when the calling station may see the handle's operation.
int16_t OnHandle(const PMPD_tValues* a, Line line, const char* text, int16_t (*action)(uint32_t)) {
  // The line is written before the handle is checked, so a refused call leaves its line as well.
  if (line == kLog) {
    PMP_Log("%s", text);
  } else {
    PMP_Trace("%s", text);
  }
  // The action receives the handle alone and cannot tell who is calling, so the station has to be
  // checked here, before it runs.
  return Allowed(a->handle) ? action(a->handle) : PMP_kNoOperation;
}

int16_t OpenWith(PMPD_tValues* a, const char* requester) {
  // Cleared before the password check, so that a refused open replies with handle 0.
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
    // The engine is not told that the open came through a procedure, so the bit is added here,
    // also when no station was found. The handle was made a moment ago, so the plain lookup will
    // do.
    if (pmp_tOperation* op = pmp_FindOperation(a->out_handle)) op->state |= PMP_kStateRemote;
  } else {
    // The engine may have written the handle before it failed; the caller must not see a value
    // that names nothing.
    a->out_handle = 0;
  }
  return r;
}

int16_t RunOpen(PMPD_tValues* a) {
  PMP_Log("rPMP_Open \n");
  return OpenWith(a, a->requester);
}

int16_t RunOpenItem(PMPD_tValues* a) {
  PMP_Trace("rPMP_OpenItemGetFirst \n");
  // Procedure 802 carries no requester name in its request, hence the null.
  return OpenWith(a, nullptr);
}

int16_t RunClose(PMPD_tValues* a) { return OnHandle(a, kLog, "rPMP_Close \n", pmp_CloseOperation); }

int16_t RunCloseItem(PMPD_tValues* a) {
  return OnHandle(a, kTrace, "rPMP_CloseItemGetNext \n", pmp_CloseOperation);
}

int16_t RunStatus(PMPD_tValues* a) {
  PMP_Trace("rPMP_GetStatus \n");
  if (!Allowed(a->handle)) return PMP_kNoOperation;
  uint8_t ended = 0;
  const int16_t r = pmp_GetStatus(a->handle, &ended);
  // Only the first of the two status characters is set here.
  a->status[0] = static_cast<char>(ended);
  return r;
}

int16_t RunPotential(PMPD_tValues* a) {
  PMP_Trace("rPMP_GetPotentialData \n");
  if (!Allowed(a->handle)) return PMP_kNoOperation;
  return pmp_GetPotentialData(a->handle, &a->potential);
}

int16_t RunInfo(PMPD_tValues* a) {
  PMP_Trace("rPMP_GetInfo \n");
  if (!Allowed(a->handle)) return PMP_kNoOperation;
  return pmp_GetInfo(a->handle, &a->info);
}

int16_t RunSetParams(PMPD_tValues* a) {
  PMP_Trace("rPMP_SetParams \n");
  if (!Allowed(a->handle)) return PMP_kNoOperation;
  return pmp_SetParams(a->handle, a->params);
}

int16_t RunStart(PMPD_tValues* a) {
  return OnHandle(a, kLog, "rPMP_StartOperation \n", pmp_StartOperation);
}

int16_t RunSuspend(PMPD_tValues* a) { return OnHandle(a, kLog, "rPMP_Suspend \n", pmp_Suspend); }

int16_t RunResume(PMPD_tValues* a) { return OnHandle(a, kLog, "rPMP_Resume \n", pmp_Resume); }

int16_t RunAbort(PMPD_tValues* a) { return OnHandle(a, kLog, "rPMP_Abort \n", pmp_Abort); }

int16_t RunAddRule(PMPD_tValues* a) {
  PMP_Trace("rPMP_AddRule %d \n", a->rule_length);
  if (!Allowed(a->handle)) return PMP_kNoOperation;
  // Passes the bytes that arrived, not the length the caller stated. A record whose own lengths
  // need 200 bytes but that came in 120 is then refused by the engine before it is copied.
  return pmp_AddRule(a->handle, a->rule, a->rule_bytes);
}

int16_t RunName(PMPD_tValues* a) {
  PMP_Trace("rPMP_GetName \n");
  pmp_GetName(a->pump_name);
  return 0;
}

int16_t RunItemFirst(PMPD_tValues* a) {
  PMP_Trace("rPMP_ItemGetFirst \n");
  // A call that fails below then replies with an item of length 0.
  a->item_length = 0;
  if (!Allowed(a->handle)) return PMP_kNoOperation;
  return pmp_ItemGetFirst(a->handle, a->rule, a->rule_bytes, &a->item_length, a->item);
}

int16_t RunItemNext(PMPD_tValues* a) {
  PMP_Trace("rPMP_ItemGetNext \n");
  a->item_length = 0;
  if (!Allowed(a->handle)) return PMP_kNoOperation;
  return pmp_ItemGetNext(a->handle, &a->item_length, a->item);
}

int16_t RunItemFinished(PMPD_tValues* a) {
  return OnHandle(a, kTrace, "rPMP_ItemGetFinished \n", pmp_ItemGetFinished);
}

int16_t RunBackupDate(PMPD_tValues* a) {
  PMP_Trace("rPMP_ItemSetBackupDate \n");
  if (!Allowed(a->handle)) return PMP_kNoOperation;
  // LFS_ClearArchive takes a C string, so a zero must lie within the bytes received. Five letters
  // with no zero among them are refused, since reading them as a string would run past the buffer.
  if (a->file == nullptr || a->file_bytes == 0 ||
      std::memchr(a->file, 0, a->file_bytes) == nullptr) {
    return PMP_kBadArgument;
  }
  const int16_t r = LFS_ClearArchive(a->handle, reinterpret_cast<const char*>(a->file));
  // The threads are cooperative, so a station that marks many files in a row would otherwise hold
  // back the others.
  OS_Yield();
  return r;
}

int16_t RunErrorRec(PMPD_tValues* a) {
  if (!Allowed(a->handle)) return PMP_kNoOperation;
  return pmp_GetErrorRec(a->handle, &a->found, &a->error);
}

}  // namespace

int16_t PMPS_DecodeRequest(int16_t procedure, RPC_tBuffer* request) {
  // Numbers outside 800 to 818 are turned away before the descriptors are consulted.
  if (procedure < PMP_kProcOpen || procedure > PMP_kProcGetErrorRec) return RPCS_kNoSuchProcedure;
  return PMPD_DecodeOnly(procedure, request);
}

// The stub, its descriptor and its procedure number all derive from one Name, and the assertion
// stops the build if descriptor and number disagree. The kServe record is static, so its address
// stays good however long the server keeps it.
#define PMPS_STUB(Name, Flags, Open, Run)                                                  \
  int16_t PMPS_##Name(NL_tConnId conn, RPC_tBuffer* request, RPC_tCallHeader,              \
                      RPCS_tCallRecord* rec) {                                             \
    static_assert(PMPD_k##Name.number == PMP_kProc##Name);                                 \
    static constexpr RPCS_tServe kServe{Flags, Open, &PMPD_k##Name, Run};                  \
    return RPCS_Serve(&kServe, conn, request, rec);                                        \
  }

// Procedure 802 alone has Open set. 814, 815 and 817 are served as browse calls, 803 and 816 as
// the end of a browse, and the rest as single calls. A new procedure needs its stub here as well
// as its constant and descriptor.
PMPS_STUB(Open, RPCS_kOneCall, false, RunOpen)
PMPS_STUB(Close, RPCS_kOneCall, false, RunClose)
PMPS_STUB(OpenItemGetFirst, RPCS_kOneCall, true, RunOpenItem)
PMPS_STUB(CloseItemGetNext, RPCS_kBrowseEnd, false, RunCloseItem)
PMPS_STUB(GetStatus, RPCS_kOneCall, false, RunStatus)
PMPS_STUB(GetPotentialData, RPCS_kOneCall, false, RunPotential)
PMPS_STUB(GetInfo, RPCS_kOneCall, false, RunInfo)
PMPS_STUB(SetParams, RPCS_kOneCall, false, RunSetParams)
PMPS_STUB(StartOperation, RPCS_kOneCall, false, RunStart)
PMPS_STUB(Suspend, RPCS_kOneCall, false, RunSuspend)
PMPS_STUB(Resume, RPCS_kOneCall, false, RunResume)
PMPS_STUB(Abort, RPCS_kOneCall, false, RunAbort)
PMPS_STUB(AddRule, RPCS_kOneCall, false, RunAddRule)
PMPS_STUB(GetName, RPCS_kOneCall, false, RunName)
PMPS_STUB(ItemGetFirst, RPCS_kBrowseCall, false, RunItemFirst)
PMPS_STUB(ItemGetNext, RPCS_kBrowseCall, false, RunItemNext)
PMPS_STUB(ItemGetFinished, RPCS_kBrowseEnd, false, RunItemFinished)
PMPS_STUB(ItemSetBackupDate, RPCS_kBrowseCall, false, RunBackupDate)
PMPS_STUB(GetErrorRec, RPCS_kOneCall, false, RunErrorRec)

#undef PMPS_STUB

KV_PROGRAM_END
