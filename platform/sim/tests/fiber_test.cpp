// Fibers of one machine: creation, switching, blocking, transfer and ending.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/world.h"

namespace sim {
namespace {

TEST(Fiber, ManyFibersInterleaveInFifoOrder) {
  World w;
  Machine* m = w.AddMachine({.name = "pc"});
  constexpr int kFibers = 200;
  constexpr int kRounds = 50;
  std::vector<int> trace;
  for (int i = 0; i < kFibers; ++i) {
    m->Spawn("f" + std::to_string(i), [m, i, &trace] {
      for (int r = 0; r < kRounds; ++r) {
        trace.push_back(i);
        m->Yield();
      }
    });
  }
  EXPECT_EQ(w.RunUntilQuiet(), RunResult::kQuiet);
  ASSERT_EQ(trace.size(), size_t{kFibers * kRounds});
  // Round-robin: every round visits the fibers in creation order.
  for (size_t k = 0; k < trace.size(); ++k) ASSERT_EQ(trace[k], int(k % kFibers)) << k;
  EXPECT_EQ(m->FiberCount(), 0u);
  EXPECT_GE(m->SwitchCount(), uint64_t{kFibers * kRounds});
}

TEST(Fiber, DeepStackUseOnEveryFiber) {
  World w;
  Machine* m = w.AddMachine({.name = "pc"});
  int done = 0;
  for (int i = 0; i < 8; ++i) {
    m->Spawn("deep", [m, &done] {
      volatile char buf[48 * 1024];
      for (size_t k = 0; k < sizeof buf; k += 512) buf[k] = char(k);
      m->Yield();
      int sum = 0;
      for (size_t k = 0; k < sizeof buf; k += 512) sum += buf[k] == char(k);
      EXPECT_EQ(sum, int(sizeof buf / 512));
      ++done;
    }, 64 * 1024 + 16 * 1024);
  }
  w.RunUntilQuiet();
  EXPECT_EQ(done, 8);
}

TEST(Fiber, BlockWakeAndTransfer) {
  World w;
  Machine* m = w.AddMachine({.name = "pc"});
  std::string log;
  Fiber* waiter = nullptr;
  Fiber* partner = nullptr;
  waiter = m->Spawn("waiter", [&] {
    log += "w1 ";
    m->Block();
    log += "w2 ";
    m->Transfer(partner);   // straight to the partner, bypassing the ready queue
    log += "w3 ";
  });
  partner = m->Spawn("partner", [&] {
    log += "p1 ";
    m->Wake(waiter);
    m->Block();
    log += "p2 ";
    m->Wake(waiter);
  });
  w.RunUntilQuiet();
  EXPECT_EQ(log, "w1 p1 w2 p2 w3 ");
}

TEST(Fiber, KillEndsWithoutResumingAndRequestedStackIsKept) {
  World w;
  Machine* m = w.AddMachine({.name = "pc"});
  bool resumed = false;
  Fiber* victim = m->Spawn("victim", [&] {
    m->Block();
    resumed = true;
  }, 1024);
  m->Spawn("killer", [&] {
    m->Kill(victim);
    m->Wake(victim);   // no effect on an ended fiber
  });
  w.RunUntilQuiet();
  EXPECT_FALSE(resumed);
  EXPECT_EQ(victim->state(), Fiber::State::kEnded);
  EXPECT_EQ(victim->requested_stack(), 1024u);
}

// Frames of a killed fiber stay poisoned for AddressSanitizer; stacks mapped again at the
// same addresses must not inherit that (a false report in the sanitized build).
__attribute__((noinline)) void UseFrameAndBlock(Machine* m) {
  volatile char local[96 * 1024];   // too big for the sanitizer's fake stack: on the real one
  for (size_t k = 0; k < sizeof local; k += 64) local[k] = 1;
  m->Block();
  local[0] = 2;
}

__attribute__((noinline)) void UseFrameAndExit(Machine* m) {
  volatile char local[96 * 1024];
  for (size_t k = 0; k < sizeof local; k += 64) local[k] = 1;
  m->Exit();
}

TEST(Fiber, StacksOfKilledFibersAreCleanWhenReused) {
  World w;
  Machine* m = w.AddMachine({.name = "pc"});
  for (int round = 0; round < 20; ++round) {
    Fiber* victim = m->Spawn("victim", [m] { UseFrameAndBlock(m); });
    m->Spawn("killer", [m, victim] { m->Kill(victim); });
    m->Spawn("exiter", [m] { UseFrameAndExit(m); });
    w.RunUntilQuiet();
    EXPECT_EQ(victim->state(), Fiber::State::kEnded);
    // A fresh fiber writes all over the reused stacks.
    m->Spawn("reuser", [] {
      volatile char fresh[160 * 1024];
      for (size_t k = 0; k < sizeof fresh; k += 64) fresh[k] = 3;
    });
    w.RunUntilQuiet();
  }
}

TEST(Fiber, SpawnFromAFiberAndFromOutsideBetweenRuns) {
  World w;
  Machine* m = w.AddMachine({.name = "pc"});
  int n = 0;
  m->Spawn("parent", [&] {
    m->Spawn("child", [&] { ++n; });
    ++n;
  });
  w.RunUntilQuiet();
  EXPECT_EQ(n, 2);
  // The machine now waits with nothing to do; work given from outside wakes it.
  m->Spawn("late", [&] { ++n; });
  w.RunUntilQuiet();
  EXPECT_EQ(n, 3);
}

}  // namespace
}  // namespace sim
