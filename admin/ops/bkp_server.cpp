// The operation windows' connection to the attached Tape Server, the current database, and
// the release of a held job (see bkp_window.h). A unit of its own: the media procedures'
// records bring a U64 of their own.
#include "admin/ops/bkp_window.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_state.h"
#include "common/station/pcp_station.h"
#include "tsiface/adm_media.h"

KV_PROGRAM_BEGIN

NL_tConnId* BKP_Conn() { return SHL_ServerConn(); }

int16_t BKP_MakeJobRunnable(uint32_t job_id) {
  return ADM_MakeJobRunnable(SHL_ServerConn(), SHL_ServerAccess(), job_id);
}

KV_PROGRAM_END
