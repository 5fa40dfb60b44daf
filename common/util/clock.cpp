// The clock seam: machine readings unless a test installed its own source.
#include "common/util/clock.h"

#include "platform/dos/kernel/kernel.h"
#include "platform/sim/machine.h"

KV_PROGRAM_BEGIN

namespace {

thread_local const CLK_tSource* t_source = nullptr;

// The zone of a thread without DOS: UTC, no daylight saving.
const dos::TimeZone& UtcZone() {
  thread_local const dos::TimeZone utc{};
  return utc;
}

}  // namespace

void CLK_SetSource(const CLK_tSource* src) { t_source = src; }

uint32_t CLK_Ticks() {
  if (t_source && t_source->ticks) return t_source->ticks(t_source->ctx);
  const sim::Machine* m = sim::ThisMachine();
  return m ? static_cast<uint32_t>(m->Ticks()) : 0;
}

int32_t CLK_CalendarSeconds() {
  if (t_source && t_source->calendar_s) return t_source->calendar_s(t_source->ctx);
  const sim::Machine* m = sim::ThisMachine();
  return m ? static_cast<int32_t>(m->CalendarSeconds()) : 0;
}

const dos::TimeZone& CLK_Zone() {
  if (t_source && t_source->zone) {
    const dos::TimeZone* z = t_source->zone(t_source->ctx);
    if (z) return *z;
  }
  if (sim::ThisMachine() && dos::KernelInstalled()) return dos::LocalZone();
  return UtcZone();
}

KV_PROGRAM_END
