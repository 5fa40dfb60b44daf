// Machines in a world: interrupt delivery, idle points, virtual time and the scheduler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/testing.h"
#include "platform/sim/world.h"

namespace sim {
namespace {

TEST(Interrupts, HeldWhileDisabledAndDeliveredOnEnable) {
  World w;
  Machine* m = w.AddMachine({.name = "pc"});
  std::vector<std::string> log;
  m->Spawn("main", [&] {
    m->Disable();
    m->Raise([&] { log.push_back("isr"); });
    m->DeliveryPoint();               // disabled: nothing runs
    m->IdlePoll();                    // idle with IF clear: still nothing
    log.push_back("still-disabled");
    m->Enable();                      // delivery point
    log.push_back("enabled");
  });
  w.RunUntilQuiet();
  EXPECT_EQ(log, (std::vector<std::string>{"still-disabled", "isr", "enabled"}));
}

TEST(Interrupts, NeverNestedAndRunWithInterruptsOff) {
  World w;
  Machine* m = w.AddMachine({.name = "pc"});
  int depth = 0, max_depth = 0, delivered = 0;
  bool saw_enabled_inside = false;
  auto isr = [&] {
    ++depth;
    max_depth = std::max(max_depth, depth);
    saw_enabled_inside |= m->InterruptsEnabled();
    m->DeliveryPoint();               // a platform call inside the handler: no nesting
    m->Enable();                      // even enabling does not nest
    ++delivered;
    --depth;
  };
  m->Spawn("main", [&] {
    for (int i = 0; i < 10; ++i) m->Raise(isr);
    m->DeliveryPoint();
  });
  w.RunUntilQuiet();
  EXPECT_EQ(delivered, 10);
  EXPECT_EQ(max_depth, 1);
  EXPECT_FALSE(saw_enabled_inside);
}

TEST(Interrupts, HandlerWakesABlockedFiber) {
  World w;
  Machine* m = w.AddMachine({.name = "pc"});
  Nanos woke_at = -1;
  Fiber* f = m->Spawn("sleeper", [&] {
    m->Block();
    woke_at = m->Now();
  });
  m->Raise([&] { m->Wake(f); }, Ms(500));
  w.RunUntilQuiet();
  EXPECT_EQ(woke_at, Ms(500));
}

TEST(Time, JumpsOverIdlePeriods) {
  World w;
  Machine* m = w.AddMachine({.name = "pc"});
  Nanos at = -1;
  m->Raise([&] { at = m->Now(); }, Sec(3600));
  w.RunUntilQuiet();
  EXPECT_EQ(at, Sec(3600));
  // An hour of virtual time costs a handful of steps, not one per tick.
  EXPECT_LT(w.StepCount(), 10u);
}

TEST(Time, PollingAdvancesTickByTick) {
  World w;
  Machine* m = w.AddMachine({.name = "pc"});
  std::vector<uint64_t> ticks;
  std::vector<uint32_t> ms;
  m->Spawn("poller", [&] {
    for (int i = 0; i < 5; ++i) {
      ticks.push_back(m->Ticks());
      ms.push_back(m->Milliseconds());
      m->IdlePoll();
    }
  });
  w.RunUntilQuiet();
  EXPECT_EQ(ticks, (std::vector<uint64_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(ms, (std::vector<uint32_t>{0, 54, 109, 164, 219}));
  EXPECT_EQ(w.Now(), 5 * kPcTickNs);   // the fifth poll waits for tick 5
}

TEST(Time, ClocksChangeOnlyAtTicks) {
  World w;
  Machine* m = w.AddMachine({.name = "pc"});
  std::vector<std::pair<uint32_t, int64_t>> seen;
  for (Nanos t : {Ms(1), Ms(54), Ms(55), Ms(109), Ms(110)})
    m->Raise([&] { seen.emplace_back(m->Milliseconds(), m->CalendarNs()); }, t);
  w.RunUntilQuiet();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], seen[1]);                       // 1 ms and 54 ms: before the first tick
  EXPECT_EQ(seen[2].first, 54u);                     // 55 ms: one tick
  EXPECT_EQ(seen[2], seen[3]);
  EXPECT_EQ(seen[4].first, 109u);
  EXPECT_EQ(seen[2].second - seen[0].second, kPcTickNs);
}

TEST(Time, SpinningOnPlatformCallsStillMovesTime) {
  World w;
  Machine* m = w.AddMachine({.name = "pc", .delivery_budget = 100});
  uint64_t loops = 0;
  m->Spawn("spinner", [&] {
    while (m->Ticks() < 3) {
      m->DeliveryPoint();
      ++loops;
    }
  });
  EXPECT_EQ(w.RunUntilQuiet(Sec(10)), RunResult::kQuiet);
  EXPECT_EQ(m->Ticks(), 3u);
  EXPECT_EQ(loops, 300u);
}

// Two fibers spinning on each other (each poll one delivery point, declared pure or not) until
// time moves. Skipping the repeats of a pure cycle must leave time moving at the very delivery
// point where the budget runs out when every poll runs: the fiber that made it sees the new
// tick first. Without the pure declaration, or within the first pure polls (a short counted
// wait), every poll runs.
TEST(Time, RepeatedPurePollsAreSkippedAndTimeMovesAtTheSameDeliveryPoint) {
  struct Case {
    int budget;
    bool pure;
    const char* first;     // the fiber that sees the next tick first
  };
  const Case cases[] = {{4096, true, "b"}, {4095, true, "a"}, {101, true, "a"}, {100, true, "b"},
                        {4096, false, "b"}, {4095, false, "a"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.budget) + (c.pure ? " pure" : " impure"));
    World w;
    Machine* m = w.AddMachine({.name = "pc", .delivery_budget = c.budget});
    std::string first;
    uint64_t polls = 0;
    auto spin = [&](const char* name) {
      return [&, name] {
        while (m->Ticks() < 1) {
          m->DeliveryPoint();
          if (c.pure) m->PurePoll();
          ++polls;
          if (m->Ticks() >= 1) break;
          m->IdlePoll();
        }
        if (first.empty()) first = name;
      };
    };
    m->Spawn("a", spin("a"));
    m->Spawn("b", spin("b"));
    EXPECT_EQ(w.RunUntilQuiet(Sec(10)), RunResult::kQuiet);
    EXPECT_EQ(first, c.first);
    if (c.pure && static_cast<uint64_t>(c.budget) > 2 * Machine::kPurePollsBeforeSkipping) {
      EXPECT_LT(polls, Machine::kPurePollsBeforeSkipping + 20) << "the repeats were skipped";
    } else {
      EXPECT_EQ(polls, static_cast<uint64_t>(c.budget)) << "every poll ran";
    }
  }
}

TEST(Time, TickHandlerRunsEachTickAndLosesHeldTicks) {
  World w;
  Machine* m = w.AddMachine({.name = "pc"});
  std::vector<uint64_t> at_tick;
  m->SetTickHandler([&] { at_tick.push_back(m->Ticks()); });
  m->Spawn("main", [&] {
    m->Raise([&] {}, 5 * kPcTickNs + 1);
    m->Block();   // never woken: the machine only takes interrupts
  });
  w.RunFor(3 * kPcTickNs);
  EXPECT_EQ(at_tick, (std::vector<uint64_t>{1, 2, 3}));
  // Interrupts off across three ticks: one tick stays pending, the others are lost.
  Fiber* f = m->Spawn("cli", [&] {
    m->Disable();
    while (m->Ticks() < 6) m->IdlePoll();
    m->Enable();
  });
  (void)f;
  w.RunFor(4 * kPcTickNs);
  EXPECT_EQ(at_tick, (std::vector<uint64_t>{1, 2, 3, 6, 7}));
  m->SetTickHandler(nullptr);
}

TEST(Time, TimersAcrossMachinesRunInTimeOrder) {
  World w;
  std::vector<std::string> log;
  Machine* a = w.AddMachine({.name = "a"});
  Machine* b = w.AddMachine({.name = "b"});
  for (int i = 0; i < 5; ++i) {
    a->Raise([&, i] { log.push_back("a" + std::to_string(i)); }, Ms(10 * i + 5));
    b->Raise([&, i] { log.push_back("b" + std::to_string(i)); }, Ms(10 * i));
  }
  w.RunUntilQuiet();
  EXPECT_EQ(log, (std::vector<std::string>{"b0", "a0", "b1", "a1", "b2", "a2", "b3", "a3", "b4",
                                           "a4"}));
}

TEST(Time, RunForStopsAtTheLimitAndResumes) {
  World w;
  Machine* m = w.AddMachine({.name = "pc"});
  int fired = 0;
  m->Raise([&] { ++fired; }, Ms(100));
  EXPECT_EQ(w.RunFor(Ms(50)), RunResult::kTimeLimit);
  EXPECT_EQ(w.Now(), Ms(50));
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(w.RunFor(Ms(50)), RunResult::kTimeLimit);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(w.RunUntil([&] { return fired == 1; }), RunResult::kDone);
}

TEST(Time, StopFromMachineCode) {
  World w;
  Machine* m = w.AddMachine({.name = "pc"});
  m->Spawn("main", [&] {
    while (true) {
      if (m->Ticks() == 10) w.Stop();
      m->IdlePoll();
    }
  });
  EXPECT_EQ(w.RunFor(Sec(60)), RunResult::kStopped);
  EXPECT_EQ(m->Ticks(), 10u);
}

TEST(World, EventsAndCancel) {
  World w;
  std::string log;
  EventId x = w.After(Ms(2), [&] { log += "x"; });
  w.After(Ms(1), [&] { log += "y"; });
  EXPECT_TRUE(w.Cancel(x));
  EXPECT_FALSE(w.Cancel(x));
  w.RunUntilQuiet();
  EXPECT_EQ(log, "y");
  EXPECT_EQ(ThisMachine(), nullptr);
}

TEST(World, WorldEventsRunWithNoCurrentMachine) {
  World w;
  Machine* m = w.AddMachine({.name = "pc"});
  Machine* seen = m;
  m->Spawn("main", [&] {
    w.After(0, [&] { seen = ThisMachine(); });
    m->IdlePoll();
  });
  w.RunUntilQuiet();
  EXPECT_EQ(seen, nullptr);
}

// A busy little world: machines that ping each other through world events with random
// delays; the trace is a function of the seed alone.
std::string RandomTrace(uint64_t seed) {
  World w({.seed = seed});
  Rng rng = w.MakeRng("trace");
  std::string trace;
  std::vector<Machine*> ms;
  for (int i = 0; i < 4; ++i) ms.push_back(w.AddMachine({.name = "m" + std::to_string(i)}));
  int budget = 400;
  std::function<void(int)> hop = [&](int i) {
    trace += char('a' + i);
    trace += std::to_string(ms[i]->Ticks() % 10);
    if (--budget <= 0) return;
    int next = int(rng.Below(ms.size()));
    Nanos delay = Nanos(rng.Below(Ms(80)));
    w.After(delay, [&, next] { ms[next]->Raise([&, next] { hop(next); }); });
  };
  for (int i = 0; i < 4; ++i)
    ms[i]->Spawn("poll", [&, i] {
      for (int k = 0; k < 20; ++k) ms[i]->IdlePoll();
      ms[i]->Raise([&, i] { hop(i); });
    });
  w.RunUntilQuiet();
  return trace;
}

TEST(World, SameSeedSameRunOtherSeedOtherRun) {
  const uint64_t seed = testing::TestSeed(42);
  testing::SeedTrace trace_seed(seed);
  const std::string a = RandomTrace(seed);
  EXPECT_EQ(a, RandomTrace(seed));
  EXPECT_NE(a, RandomTrace(seed + 1));
  EXPECT_GT(a.size(), 400u);
}

TEST(World, EndingTheWorldEndsBlockedAndPollingFibers) {
  auto w = std::make_unique<World>();
  Machine* m = w->AddMachine({.name = "pc"});
  m->Spawn("blocked", [m] { m->Block(); });
  m->Spawn("poller", [m] {
    for (;;) m->IdlePoll();
  });
  w->RunFor(Sec(1));
  w.reset();   // must not hang or resume the fibers
  SUCCEED();
}

TEST(HostRuntime, SleepsUntilTimersAndTakesInjectedWork) {
  World w({.runtime = Runtime::kHost});
  Machine* m = w.AddMachine({.name = "pc"});
  Nanos fired_at = -1;
  m->Raise([&] { fired_at = m->Now(); }, Ms(30));
  std::thread injector([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    w.Inject(m, [&] { w.Stop(); });
  });
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(w.RunFor(Sec(5)), RunResult::kStopped);
  auto took = std::chrono::steady_clock::now() - t0;
  injector.join();
  EXPECT_GE(fired_at, Ms(30));
  EXPECT_GE(took, std::chrono::milliseconds(55));
  EXPECT_LT(took, std::chrono::seconds(4));
}

}  // namespace
}  // namespace sim
