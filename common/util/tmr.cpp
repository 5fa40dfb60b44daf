// Deadlines in clock ticks (see tmr.h).
#include "common/util/tmr.h"

#include "common/util/clock.h"

// Keeps a timer as a single tick value, a deadline or a start mark, and converts differences from
// the current tick to whole seconds.
KV_PROGRAM_BEGIN

void TMR_SetDeadline(TMR_tTimer* timer, uint32_t seconds) {
  *timer = CLK_Ticks() + seconds * kTMR_TicksPerMinute / 60;
}

int16_t TMR_Expired(const TMR_tTimer* timer) { return CLK_Ticks() > *timer ? 1 : 0; }

uint32_t TMR_SecondsLeft(const TMR_tTimer* timer) {
  const uint32_t now = CLK_Ticks();
  if (now > *timer) return 0;
  return (*timer - now) * 60 / kTMR_TicksPerMinute;
}

void TMR_Start(TMR_tTimer* timer) { *timer = CLK_Ticks(); }

// Unsigned subtraction keeps the difference right across one wrap of the counter.
uint32_t TMR_Elapsed(const TMR_tTimer* timer) {
  return (CLK_Ticks() - *timer) * 60 / kTMR_TicksPerMinute;
}

KV_PROGRAM_END
