// The injector itself: which watched call fails under a countdown, `every`, a predicate and a
// seeded chance; what the edge is told to do; what the report says.
#include "platform/fault/fault.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fault {
namespace {

// Makes `calls` calls (alternating sites and names) and returns the indices that failed.
std::vector<int> Failing(const Plan& plan, int calls) {
  // The tests count on Arm starting the plan's count and its random draws afresh: the same plan
  // run twice must fail the same calls.
  Arm(plan);
  std::vector<int> failed;
  for (int i = 0; i < calls; ++i) {
    // Even indices open and odd ones write, so the 4th write is call 7. Indices divisible by 3 get
    // .CFG names: 0, 3, 6 and 9 of 12 calls.
    const Site site = i % 2 ? Site::kDosWrite : Site::kDosOpen;
    const std::string name = "C:\\F" + std::to_string(i) + (i % 3 ? ".DAT" : ".CFG");
    Effect fx;
    if (Hit(site, name, 100, 5, &fx)) failed.push_back(i);
  }
  Disarm();
  return failed;
}

TEST(FaultInjector, CountdownEveryPredicateAndChanceChooseTheFailingCalls) {
  // The length test comes first because size() - 4 would wrap on a shorter name and make substr
  // throw.
  auto cfg_only = [](const Call& c) { return c.name.size() > 4 && c.name.substr(c.name.size() - 4) == ".CFG"; };
  struct Case {
    const char* name;
    Plan plan;
    std::vector<int> failing;
  };
  // The count advances only on calls that pass both the site mask and the predicate. The 2nd .CFG
  // file is therefore call 3, not call 1. Without `every`, just the nth such call fails.
  const Case cases[] = {
      {"nothing armed", Plan{}, {}},
      {"the 3rd call of both sites", Plan{.sites = Bit(Site::kDosOpen) | Bit(Site::kDosWrite), .nth = 3}, {2}},
      {"the 2nd open only", Plan{.sites = Bit(Site::kDosOpen), .nth = 2}, {2}},
      {"from the 4th write on", Plan{.sites = Bit(Site::kDosWrite), .nth = 4, .every = true}, {7, 9, 11}},
      {"every call of a site the plan does not watch", Plan{.sites = Bit(Site::kDosRead), .nth = 1, .every = true}, {}},
      {"every .CFG file", Plan{.sites = kFileCalls, .match = cfg_only, .nth = 1, .every = true}, {0, 3, 6, 9}},
      {"the 2nd .CFG file", Plan{.sites = kFileCalls, .match = cfg_only, .nth = 2}, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Failing(c.plan, 12), c.failing);
  }
}

TEST(FaultInjector, ChanceIsDrawnFromThePlansSeed) {
  const Plan a{.sites = kFileCalls, .chance = 0.3, .seed = 7};
  const std::vector<int> first = Failing(a, 200);
  EXPECT_EQ(Failing(a, 200), first) << "the same seed fails the same calls";
  // At 0.3 a run of 200 calls should fail about 60. The bounds sit 30 to either side, more than
  // four standard deviations, so another generator would rarely break them.
  EXPECT_GT(first.size(), 30u);
  EXPECT_LT(first.size(), 90u);
  Plan b = a;
  b.seed = 8;
  EXPECT_NE(Failing(b, 200), first);
}

TEST(FaultInjector, TheEdgeIsToldTheErrorOrTheShortCountAndTheReportNamesTheFirstFailure) {
  struct Case {
    const char* name;
    Plan plan;
    Site site;
    uint32_t size;
    Effect want;
  };
  // Hit is passed 5 as the usual error, which stands unless the plan sets its own. A cut gives the
  // smaller of short_bytes and the size asked: 100 against 10 gives 10.
  const Case cases[] = {
      {"the site's usual error", Plan{.sites = kFileCalls, .nth = 1}, Site::kDosOpen, 0, Effect{.error = 5}},
      {"the plan's error", Plan{.sites = kFileCalls, .nth = 1, .error = 32}, Site::kDosOpen, 0, Effect{.error = 32}},
      {"a write cut to nothing: a full disk", Plan{.sites = kFileCalls, .nth = 1, .short_bytes = 0}, Site::kDosWrite, 512,
       Effect{.cut = true, .bytes = 0}},
      {"a read cut short", Plan{.sites = kFileCalls, .nth = 1, .short_bytes = 100}, Site::kDosRead, 512, Effect{.cut = true, .bytes = 100}},
      {"never more than was asked", Plan{.sites = kFileCalls, .nth = 1, .short_bytes = 100}, Site::kDosRead, 10, Effect{.cut = true, .bytes = 10}},
      {"an open is never cut: it fails", Plan{.sites = kFileCalls, .nth = 1, .short_bytes = 0}, Site::kDosOpen, 0, Effect{.error = 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arm(c.plan);
    Effect fx;
    ASSERT_TRUE(Hit(c.site, "C:\\A.TXT", c.size, 5, &fx));
    EXPECT_EQ(fx.error, c.want.error);
    EXPECT_EQ(fx.cut, c.want.cut);
    EXPECT_EQ(fx.bytes, c.want.bytes);
    const Report r = Stats();
    // Still 1 in later cases, so Arm must also clear the report of the case before.
    EXPECT_EQ(r.watched, 1u);
    EXPECT_EQ(r.fired, 1u);
    EXPECT_EQ(r.first_site, c.site);
    EXPECT_EQ(r.first_name, "C:\\A.TXT");
    Disarm();
    EXPECT_FALSE(Hit(c.site, "C:\\A.TXT", c.size, 5, &fx)) << "disarmed";
    EXPECT_EQ(Stats().fired, 1u) << "the report stays readable";
  }
}

}  // namespace
}  // namespace fault
