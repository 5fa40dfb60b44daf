// The system's contract over the simulator: what each call does on a machine and on a thread
// that is no machine's.
#include "platform/sys/sys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/kernel/kernel.h"
#include "platform/dos/pc/pc.h"
#include "platform/sim/machine.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"

namespace {

// A world of one machine whose program is `body`, run until it has finished.
template <typename Body>
void RunOnMachine(Body body, sim::Nanos limit = sim::Sec(60)) {
  const uint64_t seed = sim::testing::TestSeed(13);
  sim::testing::SeedTrace trace(seed);
  sim::World w({.seed = seed});
  sim::Machine* m = w.AddMachine({.name = "ws1"});
  bool done = false;
  m->Spawn("prog", [&] {
    body(*m);
    done = true;
  });
  w.RunUntil([&] { return done; }, limit);
  ASSERT_TRUE(done);
}

TEST(SysNoMachine, EveryCallIsHarmlessAndReadsNothing) {
  sys::_disable();
  EXPECT_FALSE(sys::InterruptsEnabled());
  sys::_enable();
  sys::InterruptWindow();
  sys::Idle();
  sys::time_t stored = 7;
  EXPECT_EQ(sys::time(&stored), 0);
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(sys::TickCount(), 0u);
  EXPECT_EQ(sys::LocalZone().utc_offset_min, 0);
  EXPECT_EQ(sys::LocalZone().dst, sys::DstRule::kNone);
  EXPECT_EQ(sys::CurrentStack(), nullptr);
  EXPECT_EQ(sys::StackSwitchCount(), 0u);
  sys::DropStack(nullptr);
}

// --- Interrupts ---------------------------------------------------------------------------------

TEST(SysInterrupts, EventsWaitWhileDisabledAndArriveAtEnableOrAWindow) {
  RunOnMachine([](sim::Machine& m) {
    int taken = 0;
    EXPECT_TRUE(sys::InterruptsEnabled());

    sys::_disable();
    EXPECT_FALSE(sys::InterruptsEnabled());
    m.Raise([&] { ++taken; });
    sys::InterruptWindow();          // no window while the flag is clear
    EXPECT_EQ(taken, 0);
    sys::_enable();                  // taken here
    EXPECT_EQ(taken, 1);

    m.Raise([&] {
      ++taken;
      EXPECT_FALSE(sys::InterruptsEnabled());   // a handler runs with the flag clear
    });
    EXPECT_EQ(taken, 1);
    sys::InterruptWindow();
    EXPECT_EQ(taken, 2);
    EXPECT_TRUE(sys::InterruptsEnabled());
  });
}

TEST(SysInterrupts, ASpinOnMemoryFilledAtInterruptTimeEnds) {
  // A completion 30 ms ahead: the spin's windows let the clock run to it.
  RunOnMachine([](sim::Machine& m) {
    volatile bool in_use = true;
    m.Raise([&] { in_use = false; }, sim::Ms(30));
    const sim::Nanos t0 = m.Now();
    while (in_use) sys::InterruptWindow();
    EXPECT_GE(m.Now() - t0, sim::Ms(30));
  });
}

// --- Time ---------------------------------------------------------------------------------------

TEST(SysTime, ClocksAreTheMachinesAndMoveOnlyAtTicks) {
  RunOnMachine([](sim::Machine& m) {
    m.Raise([] {}, sim::Ms(500));
    while (sys::TickCount() < 3) sys::Idle();
    EXPECT_EQ(sys::TickCount(), static_cast<uint32_t>(m.Ticks()));
    EXPECT_EQ(sys::time(), static_cast<sys::time_t>(m.CalendarSeconds()));
    const uint32_t ticks = sys::TickCount();
    const sim::Nanos next_tick = m.NextTickAt();
    // Polling between two ticks reads the same count; Idle sleeps to the next tick.
    EXPECT_EQ(sys::TickCount(), ticks);
    sys::Idle();
    EXPECT_GE(m.Now(), next_tick);
    EXPECT_EQ(sys::TickCount(), ticks + 1);
  });
}

TEST(SysTime, TheLocalZoneIsTheOneTheMachinesDosHolds) {
  RunOnMachine([](sim::Machine& m) {
    EXPECT_EQ(sys::LocalZone().utc_offset_min, 0);   // no DOS yet: UTC
    dos::Pc* pc = dos::PowerOn(m);
    dos::DosConfig cfg;
    ASSERT_TRUE(dos::ParseTz("PST8PDT", &cfg.tz));
    dos::KernelInstall(*pc, cfg);
    EXPECT_EQ(sys::LocalZone().utc_offset_min, -480);
    EXPECT_EQ(sys::LocalZone().dst, sys::DstRule::kUnitedStates);
    // 770,000,000 s is 1994-05-27 00:53:20 UTC: the afternoon before in California, in summer.
    const sys::tm t = sys::localtime(770'000'000, sys::LocalZone());
    EXPECT_EQ(t.tm_mday, 26);
    EXPECT_EQ(t.tm_hour, 17);
    EXPECT_EQ(t.tm_isdst, 1);
    dos::KernelRemove();
    dos::PowerOff();
  });
}

sys::TimeZone Zone(const char* tz) {
  sys::TimeZone z;
  EXPECT_TRUE(dos::ParseTz(tz, &z)) << tz;
  return z;
}

TEST(SysTime, LocaltimeAndMktimeAsTheRunTimeHasThem) {
  struct Case {
    const char* what;
    const char* tz;
    sys::tm in;          // fields given to mktime
    sys::time_t want;    // its result
    int mday, mon, hour, wday, yday, isdst;   // the normalised fields
  };
  // in: sec, min, hour, mday, mon, year, wday, yday, isdst
  const Case cases[] = {
      {"the epoch in UTC", "GMT0", {0, 0, 0, 1, 0, 70, 0, 0, 0}, 0, 1, 0, 0, 4, 0, 0},
      {"32 January is 1 February", "GMT0", {0, 0, 12, 32, 0, 94, 0, 0, 0}, 760'104'000, 1, 1, 12, 2, 31, 0},
      {"summer time by the rule", "EST5EDT", {0, 0, 12, 1, 6, 94, 0, 0, -1}, 773'078'400, 1, 6, 12, 5, 181, 1},
      {"winter time by the rule", "EST5EDT", {0, 0, 12, 1, 0, 94, 0, 0, -1}, 757'443'600, 1, 0, 12, 6, 0, 0},
      {"the repeated autumn hour, first", "EST5EDT", {0, 30, 1, 30, 9, 94, 0, 0, 1}, 783'495'000, 30, 9, 1, 0, 302, 1},
      {"the repeated autumn hour, second", "EST5EDT", {0, 30, 1, 30, 9, 94, 0, 0, 0}, 783'498'600, 30, 9, 1, 0, 302, 0},
      {"before 1970", "GMT0", {0, 0, 0, 31, 11, 69, 0, 0, 0}, -1, 0, 0, 0, 0, 0, 0},
      {"past 32-bit time", "GMT0", {0, 0, 0, 1, 0, 139, 0, 0, 0}, -1, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const sys::TimeZone zone = Zone(c.tz);
    sys::tm t = c.in;
    const sys::time_t got = sys::mktime(&t, zone);
    EXPECT_EQ(got, c.want);
    if (c.want == -1) continue;
    EXPECT_EQ(t.tm_mday, c.mday);
    EXPECT_EQ(t.tm_mon, c.mon);
    EXPECT_EQ(t.tm_hour, c.hour);
    EXPECT_EQ(t.tm_wday, c.wday);
    EXPECT_EQ(t.tm_yday, c.yday);
    EXPECT_EQ(t.tm_isdst, c.isdst);
    // localtime gives back the normalised fields.
    const sys::tm back = sys::localtime(got, zone);
    EXPECT_EQ(back.tm_year, t.tm_year);
    EXPECT_EQ(back.tm_mon, t.tm_mon);
    EXPECT_EQ(back.tm_mday, t.tm_mday);
    EXPECT_EQ(back.tm_hour, t.tm_hour);
    EXPECT_EQ(back.tm_min, t.tm_min);
    EXPECT_EQ(back.tm_isdst, t.tm_isdst);
  }
}

// --- Stack contexts ---------------------------------------------------------------------------------

// Two contexts and the task's own stack, switching by name; the trace says who ran when.
struct Ring {
  sys::Stack* task = nullptr;
  sys::Stack* a = nullptr;
  sys::Stack* b = nullptr;
  std::vector<std::string> trace;
};

TEST(SysStacks, SwitchesRunContextsInTheOrderNamedAndReturnToTheCaller) {
  RunOnMachine([](sim::Machine&) {
    Ring r;
    r.task = sys::CurrentStack();
    ASSERT_NE(r.task, nullptr);
    EXPECT_EQ(sys::CurrentStack(), r.task);   // one record per stack
    r.a = sys::StackCreate([](void* p) {
      Ring& r = *static_cast<Ring*>(p);
      r.trace.push_back("a1");
      sys::SwitchStack(r.b);
      r.trace.push_back("a2");
      sys::SwitchStack(r.task);
      r.trace.push_back("a3");
      sys::LeaveStack(r.task);
    }, &r, 1024);
    r.b = sys::StackCreate([](void* p) {
      Ring& r = *static_cast<Ring*>(p);
      r.trace.push_back("b1");
      EXPECT_EQ(sys::CurrentStack(), r.b);
      sys::SwitchStack(r.a);
      r.trace.push_back("b2");   // never: nobody names b again
    }, &r, 1024);
    ASSERT_NE(r.a, nullptr);
    ASSERT_NE(r.b, nullptr);
    EXPECT_TRUE(r.trace.empty());             // made, not entered
    const uint64_t before = sys::StackSwitchCount();
    sys::SwitchStack(r.a);
    r.trace.push_back("task1");
    EXPECT_GT(sys::StackSwitchCount(), before);
    sys::SwitchStack(r.a);
    r.trace.push_back("task2");
    EXPECT_EQ(r.trace, (std::vector<std::string>{"a1", "b1", "a2", "task1", "a3", "task2"}));
    sys::DropStack(r.b);
  });
}

TEST(SysStacks, ASwitchedAwayContextWokenFromOutsideWaitsForItsName) {
  RunOnMachine([](sim::Machine& m) {
    struct S {
      sys::Stack* task;
      sys::Stack* other;
      sim::Fiber* task_fiber;
      bool task_back = false;
    } s{sys::CurrentStack(), nullptr, m.Current()};
    s.other = sys::StackCreate([](void* p) {
      S& s = *static_cast<S*>(p);
      sim::Machine& m = *sim::ThisMachine();
      m.Wake(s.task_fiber);           // as Windows wakes a task for a message
      for (int i = 0; i < 5; ++i) sys::Idle();   // the task's stack gets turns meanwhile
      EXPECT_FALSE(s.task_back);
      sys::LeaveStack(s.task);
    }, &s, 0);
    sys::SwitchStack(s.other);
    s.task_back = true;
  });
}

TEST(SysStacks, LeavingAndDroppingEndContextsAndFreeTheirFibers) {
  RunOnMachine([](sim::Machine& m) {
    struct S {
      sys::Stack* task;
      int entered = 0;
    } s{sys::CurrentStack()};
    const size_t fibers = m.FiberCount();
    const auto entry = [](void* p) {
      S& s = *static_cast<S*>(p);
      ++s.entered;
      sys::LeaveStack(s.task);   // resumes the task at its next turn
    };

    sys::Stack* left = sys::StackCreate(entry, &s, 512);
    sys::Stack* dropped = sys::StackCreate(entry, &s, 512);
    EXPECT_EQ(m.FiberCount(), fibers + 2);
    sys::SwitchStack(left);
    EXPECT_EQ(s.entered, 1);
    EXPECT_EQ(m.FiberCount(), fibers + 1);
    sys::DropStack(dropped);     // never entered
    EXPECT_EQ(s.entered, 1);
    EXPECT_EQ(m.FiberCount(), fibers);
  });
}

// The task's own stack stays when left, and a context whose entry returns ends.
TEST(SysStacks, ATaskLeavingItsOwnStackIsParkedForGood) {
  const uint64_t seed = sim::testing::TestSeed(13);
  sim::testing::SeedTrace trace(seed);
  sim::World w({.seed = seed});
  sim::Machine* m = w.AddMachine({.name = "ws1"});
  bool after = false, other_ran = false;
  m->Spawn("task", [&] {
    sys::Stack* next = sys::StackCreate([](void* p) { *static_cast<bool*>(p) = true; }, &other_ran, 0);
    sys::LeaveStack(next);
    after = true;   // never
  });
  w.RunUntilQuiet(sim::Sec(10));
  EXPECT_TRUE(other_ran);
  EXPECT_FALSE(after);
  EXPECT_EQ(m->FiberCount(), 1u);   // the task's fiber stays, blocked; the other one ended
}

}  // namespace
