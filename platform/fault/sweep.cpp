/*
 * Reruns a scenario with the failing call moved one further each time, and turns each problem it
 * returns into a test failure without stopping.
 */
#include "platform/fault/sweep.h"

#include <gtest/gtest.h>

namespace fault {

SweepResult Sweep(const Plan& base, const Scenario& scenario, uint32_t limit) {
  SweepResult result;
  for (uint32_t n = 1; n <= limit; ++n) {
    Plan plan = base;
    plan.nth = n;
    plan.every = false;
    Report report;
    const std::string problem = scenario(plan, &report);
    // With three watched calls and no chance set, runs 1 to 3 fault and run 4 ends here.
    if (report.fired == 0) {
      result.finished = true;
      if (!problem.empty()) ADD_FAILURE() << "the run without a fault (" << n - 1 << " calls) failed: " << problem;
      return result;
    }
    ++result.faulted_runs;
    if (!problem.empty()) {
      ++result.bad_runs;
      ADD_FAILURE() << "call " << n << " failing (" << SiteName(report.first_site) << " \""
                    << report.first_name << "\", seed " << plan.seed << "): " << problem;
    }
  }
  ADD_FAILURE() << "the scenario still made calls after " << limit << " runs";
  return result;
}

}  // namespace fault
