// Runs a test body on a freshly powered-on PC inside a simulated world, on a seed.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/dos/pc/pc.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"

namespace dos::testing {

// The body runs in the machine's first fiber, right after PowerOn.
// With runtime kHost the world follows the wall clock (for the host terminal's injection),
// and the limit is wall time.
inline void RunOnPc(const PcConfig& config, const std::function<void(Pc&)>& body,
                    uint64_t default_seed = 1,
                    sim::Runtime runtime = sim::Runtime::kSimulated) {
  const uint64_t seed = sim::testing::TestSeed(default_seed);
  sim::testing::SeedTrace trace(seed);
  sim::World world(sim::WorldConfig{.seed = seed, .runtime = runtime});
  sim::Machine* m = world.AddMachine(sim::MachineConfig{.name = "pc"});
  bool done = false;
  m->Spawn("test", [&] {
    Pc* pc = PowerOn(*m, config);
    body(*pc);
    PowerOff();
    done = true;
  });
  world.RunUntil([&] { return done; },
                 runtime == sim::Runtime::kHost ? sim::Sec(20) : sim::Sec(7200));
  EXPECT_TRUE(done) << "the test body did not finish";
}

// Lets virtual time pass (interrupts enabled) until `n` more ticks have come.
inline void WaitTicks(Pc& pc, uint64_t n) {
  const uint64_t until = pc.machine().Ticks() + n;
  while (pc.machine().Ticks() < until) pc.machine().IdlePoll();
}

// Lets virtual time pass until the world time has moved by delay_ns.
inline void WaitNs(Pc& pc, sim::Nanos delay_ns) {
  const sim::Nanos until = pc.machine().Now() + delay_ns;
  while (pc.machine().Now() < until) pc.machine().IdlePoll();
}

inline uint32_t BiosTicks(const Pc& pc) { return pc.mem().Read32(kBdaSeg, kBdaTicks); }

}  // namespace dos::testing
