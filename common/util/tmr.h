// Deadlines and elapsed times on the run time's clock: ticks of 1/18.2 second, 1092 a minute,
// in 32-bit arithmetic (see clock.h for where the ticks come from).
//
// A bounded wait: TMR_SetDeadline(&t, 900), then loop { sleep; test; stop when TMR_Expired(&t) }.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Types ---------------------------------------------------------------------------------

using TMR_tTimer = uint32_t;   // a deadline or a start mark, in ticks

constexpr uint32_t kTMR_TicksPerMinute = 1092;

// --- Deadlines -----------------------------------------------------------------------------

void TMR_SetDeadline(TMR_tTimer* timer, uint32_t seconds);   // now + seconds * 1092 / 60
int16_t TMR_Expired(const TMR_tTimer* timer);               // 1 when now is past it
uint32_t TMR_SecondsLeft(const TMR_tTimer* timer);          // 0 once expired

// --- Elapsed time --------------------------------------------------------------------------

void TMR_Start(TMR_tTimer* timer);
uint32_t TMR_Elapsed(const TMR_tTimer* timer);              // whole seconds since the start

KV_PROGRAM_END
