// The machine's clocks as the utilities read them: the run-time tick clock, calendar seconds
// and the local time zone, behind one seam so that tests can fix all three.
//
// By default the readings come from the run time of the machine the program runs on
// (platform/sys/sys.h): its timer tick count (18.2 a second, 1092 a minute), its calendar time,
// and the time zone and daylight-saving rule that the machine's DOS holds. A thread that is no
// machine, or a machine without DOS, reads 0 ticks, calendar 0 and UTC without daylight
// saving. Nothing here reads a host clock.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"
#include "platform/sys/sys.h"

KV_PROGRAM_BEGIN

// --- Types ---------------------------------------------------------------------------------

// A source of readings. Every member may be null: that reading then comes from the machine.
struct CLK_tSource {
  void* ctx = nullptr;                               // passed to every function
  uint32_t (*ticks)(void* ctx) = nullptr;            // run-time clock, ticks of 1/18.2 s
  int32_t (*calendar_s)(void* ctx) = nullptr;        // calendar time, seconds since 1970 UTC
  const sys::TimeZone* (*zone)(void* ctx) = nullptr; // local time zone and daylight rule
};

// --- Seam ----------------------------------------------------------------------------------

// Installs a source for the calling machine (thread); null goes back to the machine's own
// clocks. The source must outlive its use.
void CLK_SetSource(const CLK_tSource* src);

// --- Readings ------------------------------------------------------------------------------

uint32_t CLK_Ticks();
int32_t CLK_CalendarSeconds();
const sys::TimeZone& CLK_Zone();

KV_PROGRAM_END
