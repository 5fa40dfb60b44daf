// Program builds: toy_a and toy_b are built from one system library source, each inside its
// own namespace, so each has its own copy of the library's thread_local counter; and
// thread_local makes each copy per machine. Two machines of one world bump both programs'
// counters in interleaved rounds, and the four counters must count only their own bumps.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/sim/testing.h"
#include "platform/sim/world.h"

// The library's entry as each program build names it (see toy_counter.cpp).
namespace toy_a { int ToyBump(); }
namespace toy_b { int ToyBump(); }

namespace sim {
namespace {

TEST(ProgramBuild, EachProgramHasItsOwnCounterOnEachMachine) {
  const uint64_t seed = testing::TestSeed(1);
  testing::SeedTrace trace(seed);
  World w({.seed = seed});

  constexpr int kRounds = 5;
  // Bumps per round, distinct for every (machine, program), so that any sharing of a
  // counter shows in the values.
  constexpr int kBumps[2][2] = {{1, 2}, {3, 4}};
  constexpr Nanos kPeriod[2] = {Ms(10), Ms(15)};
  // seen[machine][program]: every value ToyBump returned, in order.
  std::array<std::array<std::vector<int>, 2>, 2> seen;

  for (int mi = 0; mi < 2; ++mi) {
    Machine* m = w.AddMachine({.name = mi == 0 ? "pc1" : "pc2"});
    m->Spawn("main", [m, mi, &seen, &kBumps, &kPeriod] {
      for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kBumps[mi][0]; ++i) seen[mi][0].push_back(toy_a::ToyBump());
        for (int i = 0; i < kBumps[mi][1]; ++i) seen[mi][1].push_back(toy_b::ToyBump());
        // Sleep, so that the other machine runs its round in between.
        Fiber* self = m->Current();
        m->Raise([m, self] { m->Wake(self); }, kPeriod[mi]);
        m->Block();
      }
    });
  }
  EXPECT_EQ(w.RunUntilQuiet(), RunResult::kQuiet);

  for (int mi = 0; mi < 2; ++mi) {
    for (int p = 0; p < 2; ++p) {
      std::vector<int> expected;
      for (int v = 1; v <= kRounds * kBumps[mi][p]; ++v) expected.push_back(v);
      EXPECT_EQ(seen[mi][p], expected) << "machine " << mi + 1 << ", program "
                                       << (p == 0 ? "toy_a" : "toy_b");
    }
  }
  // The test's own thread is no machine of the world: its copies are untouched.
  EXPECT_EQ(toy_a::ToyBump(), 1);
  EXPECT_EQ(toy_b::ToyBump(), 1);
}

}  // namespace
}  // namespace sim
