// The server stubs of the transfer and stream procedures (see pcp_procs.h).
#include "pump/pcp_procs.h"

#include "common/rpc/rpc_codes.h"
#include "pump/pcp_xfer.h"
#include "pump/pmp_desc.h"
#include "pump/rpcs_serve.h"
#include "pump/stm_stream.h"

// Connects the decoded arguments of a procedure to the function that carries it out. PCPS_STUB
// generates the server entries; an entry gives RPCS_Serve a constant record holding the descriptor
// and a Run adapter, which unpacks PMPD_tValues into a plain call. Output arguments are passed as
// pointers into that same PMPD_tValues, so results land there. PCPS_DecodeRequest is a separate
// path that goes to the decoder without naming an adapter.
KV_PROGRAM_BEGIN

namespace {

int16_t RunAlloc(PMPD_tValues* a) {
  return _PCP_AllocHandle(a->blocks, a->data_size, &a->socket, &a->out_handle);
}
int16_t RunSubmit(PMPD_tValues* a) {
  return _PCP_SubmitECBsById(a->handle, a->kind, a->count);
}
int16_t RunWait(PMPD_tValues* a) { return _PCP_WaitForConnection(a->handle); }
int16_t RunFree(PMPD_tValues* a) { return _PCP_FreeHandle(a->handle); }
int16_t RunAbort(PMPD_tValues* a) { return _PCP_AbortSPXConn(a->handle); }
int16_t RunTest(PMPD_tValues* a) {
  return PCP_rStartRemoteTestThread(&a->transfer, a->repeat, a->count);
}
// The new stream's id goes into a->stream, while RunDestroy and RunEmpty take an existing id from
// a->handle; the client stubs use the fields the same way.
int16_t RunCreate(PMPD_tValues* a) {
  return _STM_rCreateStream(a->direction, &a->transfer, &a->stream, &a->end, &a->size);
}
int16_t RunDestroy(PMPD_tValues* a) { return _STM_rDestroyStream(a->handle); }
int16_t RunEmpty(PMPD_tValues* a) {
  return _STM_rIsEmpty(a->handle, &a->empty);
}

}  // namespace

// The static_assert ties the descriptor's number to the constant in pcp_procs.h, so changing one
// alone stops the build.
#define PCPS_STUB(Prefix, Name, Proc, Run)                                                  \
  int16_t Prefix##_##Name(NL_tConnId conn, RPC_tBuffer* request, RPC_tCallHeader,           \
                          RPCS_tCallRecord* rec) {                                          \
    static_assert(PMPD_k##Name.number == Proc);                                             \
    static constexpr RPCS_tServe kServe{RPCS_kOneCall, false, &PMPD_k##Name, Run};          \
    return RPCS_Serve(&kServe, conn, request, rec);                                        \
  }

PCPS_STUB(PCPS, AllocHandle, PCP_kProcAllocHandle, RunAlloc)
PCPS_STUB(PCPS, SubmitECBs, PCP_kProcSubmitECBs, RunSubmit)
PCPS_STUB(PCPS, WaitForConnection, PCP_kProcWaitForConnection, RunWait)
PCPS_STUB(PCPS, FreeHandle, PCP_kProcFreeHandle, RunFree)
PCPS_STUB(PCPS, AbortSPXConn, PCP_kProcAbortSPXConn, RunAbort)
PCPS_STUB(PCPS, StartTestThread, PCP_kProcStartTestThread, RunTest)
PCPS_STUB(STMS, CreateStream, STM_kProcCreateStream, RunCreate)
PCPS_STUB(STMS, DestroyStream, STM_kProcDestroyStream, RunDestroy)
PCPS_STUB(STMS, IsEmpty, STM_kProcIsEmpty, RunEmpty)

#undef PCPS_STUB

int16_t PCPS_DecodeRequest(int16_t procedure, RPC_tBuffer* request) {
  // Both tests rely on contiguous numbers: 400 to 405 and 4096 to 4098 pass, while 406 or 4095 is
  // refused before the request is decoded. A procedure numbered outside these ranges needs its own
  // test here.
  const bool transfer = procedure >= PCP_kProcAllocHandle && procedure <= PCP_kProcStartTestThread;
  const bool stream = procedure >= STM_kProcCreateStream && procedure <= STM_kProcIsEmpty;
  if (!transfer && !stream) return RPCS_kNoSuchProcedure;
  return PMPD_DecodeOnly(procedure, request);
}

KV_PROGRAM_END
