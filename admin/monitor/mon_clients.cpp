// The client summary pane (540) of the job statistics window.
#include "admin/monitor/mon_clients.h"

KV_PROGRAM_BEGIN

int16_t MON_BuildClientModel(MON_tClientModel* m, const uint8_t* set, uint32_t size, int16_t drives) {
  (void)m;
  (void)set;
  (void)size;
  (void)drives;
  return 2817;
}

void MON_FreeClientModel(MON_tClientModel* m) { *m = MON_tClientModel{}; }

void MON_SeedEstimates(MON_tClientModel* m, const MON_tJobStatistics* s, int16_t average_mb, bool waiting_only) {
  (void)m;
  (void)s;
  (void)average_mb;
  (void)waiting_only;
}

int16_t MON_UpdateClientRow(MON_tClientModel* m, int row, const MON_tJobStatistics* s) {
  (void)m;
  (void)row;
  (void)s;
  return 2857;
}

void MON_AssignWaitingClients(MON_tClientModel* m) { (void)m; }

uint32_t MON_EstimateJobEnd(const MON_tClientModel* m) {
  (void)m;
  return 0;
}

void MON_MarkStopped(MON_tClientModel* m) { (void)m; }

xvt::WINDOW MON_OpenClientPane(MON_tJobMonitorBlock* block) {
  (void)block;
  return 0;
}

uintptr_t MON_Create540(uintptr_t block) { return MON_OpenClientPane(reinterpret_cast<MON_tJobMonitorBlock*>(block)); }

int MON_LayoutClientPane(MON_tJobMonitorBlock* block) {
  (void)block;
  return 0;
}

KV_PROGRAM_END
