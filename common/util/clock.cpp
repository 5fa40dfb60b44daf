// The clock seam: the run time's readings unless a test installed its own source.
#include "common/util/clock.h"

KV_PROGRAM_BEGIN

namespace {

thread_local const CLK_tSource* t_source = nullptr;

}  // namespace

void CLK_SetSource(const CLK_tSource* src) { t_source = src; }

uint32_t CLK_Ticks() {
  if (t_source && t_source->ticks) return t_source->ticks(t_source->ctx);
  return sys::TickCount();
}

int32_t CLK_CalendarSeconds() {
  if (t_source && t_source->calendar_s) return t_source->calendar_s(t_source->ctx);
  return sys::time();
}

const sys::TimeZone& CLK_Zone() {
  if (t_source && t_source->zone) {
    const sys::TimeZone* z = t_source->zone(t_source->ctx);
    if (z) return *z;
  }
  return sys::LocalZone();
}

KV_PROGRAM_END
