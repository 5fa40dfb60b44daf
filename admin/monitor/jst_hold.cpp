// The held-job calls of the Status window, in a unit of their own: the interface's media
// records (which declare them) have a U64 of their own that the operations' headers also name.
#include "admin/monitor/jst_status.h"

#include "admin/shell/shl_state.h"
#include "common/station/pcp_station.h"
#include "tsiface/adm_media.h"

KV_PROGRAM_BEGIN

namespace {
}  // namespace

int16_t JST_HoldJob(uint32_t job_id) { return ADM_MakeJobNonRunnable(SHL_ServerConn(), SHL_ServerAccess(), job_id); }
int16_t JST_ReleaseJob(uint32_t job_id) { return ADM_MakeJobRunnable(SHL_ServerConn(), SHL_ServerAccess(), job_id); }
int16_t JST_JobRecordCount(uint32_t job_id, uint32_t* count) { return ADM_GetJobCount(SHL_ServerConn(), job_id, count); }

KV_PROGRAM_END
