// The fault sweep for tests: runs a scenario again and again, failing its 1st, 2nd, 3rd, ...
// watched call in turn, until a run in which the injector did not fire (the scenario made
// fewer calls than that: it ran clean). Every run must end in a clean error, as the scenario
// itself judges it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/fault/fault.h"

namespace fault {

struct SweepResult {
  uint32_t faulted_runs = 0;   // runs in which a call failed
  uint32_t bad_runs = 0;       // of those, runs the scenario judged unclean (each a test failure)
  bool finished = false;       // a run ended without a fault within the limit
};

// `scenario` runs the whole scenario once with `plan` armed on the machine it chooses (on
// that machine's thread), copies fault::Stats() from there into *report, and returns "" when
// the run ended cleanly, else what went wrong. Each unclean run is a test failure naming the
// call that failed and the seed of the plan.
using Scenario = std::function<std::string(const Plan& plan, Report* report)>;
SweepResult Sweep(const Plan& base, const Scenario& scenario, uint32_t limit = 2000);

}  // namespace fault
