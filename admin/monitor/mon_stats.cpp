// The job statistics window (504), its gauge pane (543) and the "Job submitted" dialog (547).
#include "admin/monitor/mon_stats.h"

#include <cstring>

KV_PROGRAM_BEGIN

void MON_DecodeStatistics(const uint8_t* bytes, size_t size, MON_tJobStatistics* out) {
  (void)bytes;
  (void)size;
  *out = MON_tJobStatistics{};
}

int MON_ClientState(const MON_tJobStatistics* s, int client) {
  (void)s;
  (void)client;
  return 0;
}

void MON_FormatScaledNumber(U64 value, char* text, char* unit, uint32_t base, uint32_t threshold) {
  (void)value;
  (void)base;
  (void)threshold;
  if (text) text[0] = 0;
  if (unit) *unit = ' ';
}

int16_t MON_Percent(uint64_t done, uint64_t remaining) {
  (void)done;
  (void)remaining;
  return 0;
}

int16_t MON_RateScale(int32_t mb_per_minute) {
  (void)mb_per_minute;
  return 0;
}

void MON_CounterPlan(int16_t state, uint32_t status_code, uint32_t sub_phase, const MON_tJobStatistics* s,
                     const MON_tJobStatistics* completion, bool with_pane, MON_tCounterPlan* plan) {
  (void)state;
  (void)status_code;
  (void)sub_phase;
  (void)s;
  (void)completion;
  (void)with_pane;
  (void)plan;
}

void MON_PhaseTexts(uint32_t status_code, uint32_t sub_phase, const char** activity, const char** heading) {
  (void)status_code;
  (void)sub_phase;
  *activity = nullptr;
  *heading = nullptr;
}

const char* MON_StateText(int16_t state, int16_t completion_code) {
  (void)state;
  (void)completion_code;
  return nullptr;
}

xvt::WINDOW MON_OpenJobStatistics(uint32_t job_id) {
  (void)job_id;
  return 0;
}

xvt::WINDOW MON_OpenJobSubmitted(int16_t job_type) {
  (void)job_type;
  return 0;
}

xvt::WINDOW MON_JobStatisticsWindow() { return 0; }

uintptr_t MON_Create504(uintptr_t job_id) { return MON_OpenJobStatistics(static_cast<uint32_t>(job_id)); }
uintptr_t MON_Create547(uintptr_t job_type) { return MON_OpenJobSubmitted(static_cast<int16_t>(job_type)); }
uintptr_t MON_Create543(uintptr_t block) {
  (void)block;
  return 0;
}

void MON_AddResources(win::ResourceSet* set) { (void)set; }

KV_PROGRAM_END
