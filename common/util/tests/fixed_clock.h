// A fixed clock for the utilities' tests: ticks, calendar seconds and zone set by the test.
#pragma once

#include <cstdint>

#include "common/util/clock.h"

KV_PROGRAM_BEGIN

class FixedClock {
 public:
  FixedClock() {
    src_.ctx = this;
    src_.ticks = [](void* c) { return static_cast<FixedClock*>(c)->ticks; };
    src_.calendar_s = [](void* c) { return static_cast<FixedClock*>(c)->calendar_s; };
    src_.zone = [](void* c) -> const dos::TimeZone* { return &static_cast<FixedClock*>(c)->zone; };
    CLK_SetSource(&src_);
  }
  ~FixedClock() { CLK_SetSource(nullptr); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

  uint32_t ticks = 0;
  int32_t calendar_s = 0;
  dos::TimeZone zone;

 private:
  CLK_tSource src_;
};

KV_PROGRAM_END
