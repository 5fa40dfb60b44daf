// The Restore and Compare window (522), its submission and estimate (see rst_window.h).
#include "admin/ops/rst_window.h"

#include <cstring>

KV_PROGRAM_BEGIN

namespace {

thread_local int16_t t_estimate_result = 0;

}  // namespace

uintptr_t RST_OpenRestoreWindow(uintptr_t context) {
  (void)context;
  return 0;
}

xvt::WINDOW RST_RestoreWindow() { return 0; }

bool RST_CheckSessionLimit() { return false; }

int16_t RST_SubmitRestoreJob(xvt::WINDOW window, OperationWindowState* state, bool show_statistics,
                             uint32_t* job_id) {
  (void)window;
  (void)state;
  (void)show_statistics;
  if (job_id) *job_id = 0;
  return RST_kNoSessions;
}

int16_t RST_SubmitEstimateJob(const JBM_tJobInfo* job, const JobMediaRecord* media, uint16_t rule_set,
                              OperationWindowState* state) {
  (void)job;
  (void)media;
  (void)rule_set;
  (void)state;
  return RST_kNoSessions;
}

uintptr_t RST_OpenRestoreEstimate(uintptr_t state) {
  (void)state;
  return 0;
}

uintptr_t RST_OpenRunRestore(uintptr_t state) {
  (void)state;
  return 0;
}

xvt::WINDOW RST_EstimateDialog() { return 0; }

int16_t* RST_EstimateResult() { return &t_estimate_result; }

int16_t RST_GetSetIds(uint16_t type, uint32_t** ids, uint32_t* count) {
  (void)type;
  *ids = nullptr;
  *count = 0;
  return 0;
}

std::vector<uint8_t> RST_ExcludeSet(const uint32_t* sessions, size_t count, size_t index) {
  (void)sessions;
  (void)count;
  (void)index;
  return {};
}

void RST_AddRestoreResources(win::ResourceSet* set) { (void)set; }

void RST_WindowReset() { t_estimate_result = 0; }

KV_PROGRAM_END
