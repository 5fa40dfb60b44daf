// The operation windows' connection to the attached Tape Server, the current database, and
// the release of a held job (see bkp_window.h). A unit of its own: the media procedures'
// records bring a U64 of their own.
#include "admin/ops/bkp_window.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_state.h"
#include "common/station/pcp_station.h"
#include "tsiface/adm_media.h"

KV_PROGRAM_BEGIN

NL_tConnId* BKP_Conn() {
  SHL_tAttachedServer* a = SHL_State()->attached;
  return a != nullptr ? PCP_GetServerConn(&a->address) : nullptr;
}

uint32_t BKP_Database() {
  const PRF_tBlock* p = PRF_Working();
  return p != nullptr ? p->database_id : 0;
}

int16_t BKP_MakeJobRunnable(uint32_t job_id) {
  const SHL_tAttachedServer* a = SHL_State()->attached;
  return ADM_MakeJobRunnable(BKP_Conn(), a != nullptr ? a->access : 0, job_id);
}

KV_PROGRAM_END
