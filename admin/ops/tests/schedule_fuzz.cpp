// Fuzz target: schedule entries as a stored job or template gives them back, opened in the
// schedule editor and built into entries again. Input: one byte of mode and resolution, one of
// the day of the server's clock, then 192-byte entries (at most 16).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "admin/ops/bkp_state.h"
#include "admin/ops/sch_rules.h"

namespace {
namespace ka = KV_PROGRAM_NS;

int32_t t_now = 0;
int16_t Clock(int32_t* seconds) {
  *seconds = t_now;
  return 0;
}
void Quiet(const char*, int) {}
void QuietReport(int16_t, uint16_t) {}
void* Alloc(long size) { return std::calloc(1, static_cast<size_t>(size)); }
void Free(void* block) { std::free(block); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
  if (size < 2) return 0;
  ka::SCH_SetHooks(ka::SCH_tHooks{&Clock, &Quiet, &QuietReport});
  ka::BKP_SetAllocator(ka::BKP_tAllocator{&Alloc, &Free});
  // Some day between 1994 and 2020 at some hour.
  t_now = 770'000'000 + static_cast<int32_t>(in[1]) * 3'700'000 + static_cast<int32_t>(in[0]) * 3'600;
  const size_t count = (size - 2) / ka::BKP_kEntrySize > 16 ? 16 : (size - 2) / ka::BKP_kEntrySize;
  ka::BKP_tOperation* ctx = ka::BKP_Operation();
  ctx->schedule.kept = ka::BKP_NewEntryArray(static_cast<uint16_t>(count));
  for (size_t i = 0; i < count; ++i) {
    ka::JBM_tSchedule e{};
    std::memcpy(&e, in + 2 + i * ka::BKP_kEntrySize, ka::BKP_kEntrySize);
    ka::BKP_PutEntry(ctx->schedule.kept, static_cast<uint16_t>(i), e);
  }
  ka::SCH_tEditor* ed = ka::SCH_Editor();
  ed->resolution = (in[0] >> 2) % 3;
  ka::SCH_LoadSchedule(0, in[0] % 3, false);
  // The grid and the rules agree with each other.
  if (ed->cells.size() != static_cast<size_t>(ka::SCH_CellCount())) __builtin_trap();
  if (ka::SCH_ActiveRules() > static_cast<int>(count)) __builtin_trap();
  int built = -1;
  if (ka::SCH_BuildScheduleEntries(&built) && ka::BKP_EntryCount(ctx->schedule.submitted) != built) __builtin_trap();
  ka::SCH_ResetEditor();
  ka::BKP_FreeSchedule();
  return 0;
}
