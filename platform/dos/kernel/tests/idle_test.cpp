// Idle DOS machines cost nothing between their events: a program that waits for a key, or
// spins on the idle interrupt until the BIOS tick count has moved on half a minute, sleeps
// from tick to tick instead of running its loop thousands of times a tick. Counted, not timed.
#include <gtest/gtest.h>

#include <functional>

#include "platform/dos/kernel/kernel.h"
#include "platform/dos/pc/bda.h"
#include "platform/dos/pc/pc.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"

namespace dos {
namespace {

constexpr uint32_t kTicks = 546;   // about 30 s

struct Counts {
  uint64_t loops = 0;   // passes of the program's own loop
  uint64_t steps = 0;   // scheduling steps of the world
  bool done = false;
};

// `body` runs as the primary process of a PC with DOS.
Counts OnDos(const std::function<void(Pc&, Counts&)>& body) {
  sim::testing::SeedTrace trace(sim::testing::TestSeed(1));
  sim::World w(sim::WorldConfig{.seed = trace.seed()});
  sim::Machine* m = w.AddMachine({.name = "pc"});
  Counts c;
  m->Spawn("main", [&] {
    Pc* pc = PowerOn(*m, {});
    KernelInstall(*pc, {});
    CreatePrimaryProcess("C:\\COMMAND.COM", {});
    body(*pc, c);
    KernelRemove();
    PowerOff();
    c.done = true;
  });
  w.RunUntil([&] { return c.done; }, sim::Sec(600));
  c.steps = w.StepCount();
  return c;
}

uint32_t BiosTicks(Pc& pc) { return pc.mem().Read32(kBdaSeg, kBdaTicks); }

TEST(DosIdle, AProgramSpinningOnTheIdleInterruptSleepsFromTickToTick) {
  const Counts c = OnDos([](Pc& pc, Counts& c) {
    const uint32_t until = BiosTicks(pc) + kTicks;
    pc.Sti();
    while (BiosTicks(pc) < until) {
      Regs r;
      r.ax = 0;
      pc.Int(0x28, r);
      ++c.loops;
    }
  });
  ASSERT_TRUE(c.done);
  EXPECT_LE(c.loops, kTicks + 2);   // once a tick, not a delivery budget's worth
  EXPECT_GE(c.loops, kTicks / 2);
  EXPECT_LE(c.steps, 2 * kTicks + 20);
}

TEST(DosIdle, AProgramWaitingForAKeyWakesOnlyForTicksAndTheKey) {
  uint16_t key = 0;
  const Counts c = OnDos([&](Pc& pc, Counts&) {
    pc.InjectKey(0x1E61, sim::Sec(30));   // 'a'
    Regs r;
    r.ax = 0x0100;   // DOS: read a key with echo (issues INT 28h while it waits)
    Int21(r);
    key = r.al();
  });
  ASSERT_TRUE(c.done);
  EXPECT_EQ(key, 'a');
  EXPECT_LE(c.steps, 2 * kTicks + 20);
}

}  // namespace
}  // namespace dos
