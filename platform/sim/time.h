// Units of simulated time. Every time value names its unit; the simulator counts nanoseconds.
#pragma once

#include <cstdint>

namespace sim {

using Nanos = int64_t;

constexpr Nanos kNsPerUs = 1'000;
constexpr Nanos kNsPerMs = 1'000'000;
constexpr Nanos kNsPerSec = 1'000'000'000;
constexpr Nanos kForever = INT64_MAX;

// The PC timer tick: 65536 periods of the 1,193,182 Hz PIT clock, about 54.9 ms (18.2 Hz).
constexpr Nanos kPcTickNs = 54'925'439;

constexpr Nanos Ms(int64_t ms) { return ms * kNsPerMs; }
constexpr Nanos Sec(int64_t s) { return s * kNsPerSec; }

}  // namespace sim
