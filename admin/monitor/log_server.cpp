// The server's log procedures (see log_server.h).
#include "admin/monitor/log_server.h"

#include "admin/shell/shl_state.h"
#include "common/rpc/rpc_call.h"
#include "common/station/pcp_station.h"
#include "tsiface/adm_media.h"

// Passes log requests on to the matching PLF_ calls over the connection that SHL_ServerConn
// returns. Each function fetches that connection anew, and with none it returns kNoLog and makes
// no call, so only LOG_SrvRead then writes an output.
KV_PROGRAM_BEGIN
namespace {

constexpr int16_t kNoLog = 1332;

}  // namespace

int16_t LOG_SrvOpen(uint32_t log_id, uint32_t* handle) {
  NL_tConnId* c = SHL_ServerConn();
  return c != nullptr ? PLF_OpenLogFileHndl(c, log_id, handle) : kNoLog;
}
int16_t LOG_SrvClose(uint32_t handle) {
  NL_tConnId* c = SHL_ServerConn();
  return c != nullptr ? PLF_CloseLogFileHndl(c, handle) : kNoLog;
}
int16_t LOG_SrvStats(uint32_t handle, uint32_t* lines, uint32_t* second) {
  NL_tConnId* c = SHL_ServerConn();
  return c != nullptr ? PLF_GetLogFileStats(c, handle, lines, second) : kNoLog;
}
int16_t LOG_SrvRead(uint32_t handle, uint32_t first, uint8_t** block, int16_t* width, int16_t* count) {
  NL_tConnId* c = SHL_ServerConn();
  *block = nullptr;
  if (c == nullptr) return kNoLog;
  // The call's result and the run time's status are separate outcomes: a nonzero r alone leaves
  // *block for the caller to free, so the pointer is judged by the status.
  const int16_t r = PLF_ReadLogFileLines(c, handle, first, block, width, count);
  // After a failed call the run time has freed what the reply's decoder allocated.
  if (RPC_GetLastStatus() != 0) *block = nullptr;
  return r;
}
int16_t LOG_SrvDestroy(uint32_t log_id) {
  NL_tConnId* c = SHL_ServerConn();
  return c != nullptr ? PLF_DestroyLogFile(c, log_id) : kNoLog;
}

KV_PROGRAM_END
