// The dispatcher's table of procedures: the transfer procedures 400 to 405, the pump
// procedures 800 to 818 and the stream procedures 4096 to 4098.
#include "pump/pcp_procs.h"
#include "pump/pmp_procs.h"
#include "pump/rpcs_server.h"

// Ties procedure numbers to the functions that serve them and hands the whole map to the RPC
// server as one constant array. Number and handler stand side by side in a row, so a wrong pairing
// compiles and shows only at run time.
KV_PROGRAM_BEGIN

namespace {

// There are 28 rows: 6 for transfers, 19 for the pump and 3 for streams. Adding a row is enough,
// as the count is worked out from the array.
constexpr RPCS_tProcedure kTable[] = {
    {PCP_kProcAllocHandle, PCPS_AllocHandle},
    {PCP_kProcSubmitECBs, PCPS_SubmitECBs},
    {PCP_kProcWaitForConnection, PCPS_WaitForConnection},
    {PCP_kProcFreeHandle, PCPS_FreeHandle},
    {PCP_kProcAbortSPXConn, PCPS_AbortSPXConn},
    {PCP_kProcStartTestThread, PCPS_StartTestThread},
    {PMP_kProcOpen, PMPS_Open},
    {PMP_kProcClose, PMPS_Close},
    {PMP_kProcOpenItemGetFirst, PMPS_OpenItemGetFirst},
    {PMP_kProcCloseItemGetNext, PMPS_CloseItemGetNext},
    {PMP_kProcGetStatus, PMPS_GetStatus},
    {PMP_kProcGetPotentialData, PMPS_GetPotentialData},
    {PMP_kProcGetInfo, PMPS_GetInfo},
    {PMP_kProcSetParams, PMPS_SetParams},
    {PMP_kProcStartOperation, PMPS_StartOperation},
    {PMP_kProcSuspend, PMPS_Suspend},
    {PMP_kProcResume, PMPS_Resume},
    {PMP_kProcAbort, PMPS_Abort},
    {PMP_kProcAddRule, PMPS_AddRule},
    {PMP_kProcGetName, PMPS_GetName},
    {PMP_kProcItemGetFirst, PMPS_ItemGetFirst},
    {PMP_kProcItemGetNext, PMPS_ItemGetNext},
    {PMP_kProcItemGetFinished, PMPS_ItemGetFinished},
    {PMP_kProcItemSetBackupDate, PMPS_ItemSetBackupDate},
    {PMP_kProcGetErrorRec, PMPS_GetErrorRec},
    {STM_kProcCreateStream, STMS_CreateStream},
    {STM_kProcDestroyStream, STMS_DestroyStream},
    {STM_kProcIsEmpty, STMS_IsEmpty},
};

}  // namespace

// The array has static storage, so the pointer stays valid and must not be freed. The count is in
// rows, not bytes.
const RPCS_tProcedure* RPCS_Procedures(int16_t* count) {
  *count = static_cast<int16_t>(sizeof kTable / sizeof kTable[0]);
  return kTable;
}

KV_PROGRAM_END
