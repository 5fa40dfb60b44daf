// The utilities on a simulated DOS machine: the calendar in the zone that the machine's DOS
// sets, and deadlines on the machine's tick clock.
#include <gtest/gtest.h>

#include "common/util/clock.h"
#include "common/util/datetime.h"
#include "common/util/tmr.h"
#include "platform/dos/kernel/kernel.h"
#include "platform/dos/pc/pc.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"

KV_PROGRAM_BEGIN
namespace {

TEST(MachineClock, CalendarInTheDosZoneAndDeadlinesOnTicks) {
  const uint64_t seed = sim::testing::TestSeed(8);
  sim::testing::SeedTrace trace(seed);
  sim::World w({.seed = seed});
  sim::Machine* m = w.AddMachine({.name = "ws1"});

  struct Seen {
    int64_t calendar_s = 0;
    ZNT_tDateTime now;
    int32_t to_time = 0;
    sim::Nanos waited_ns = 0;
    uint32_t elapsed_s = 0;
    int16_t expired_before = -1;
  } seen;

  m->Spawn("prog", [m, &seen] {
    dos::Pc* pc = dos::PowerOn(*m);
    dos::DosConfig cfg;
    ASSERT_TRUE(dos::ParseTz("PST8PDT", &cfg.tz));
    dos::KernelInstall(*pc, cfg);

    seen.calendar_s = m->CalendarSeconds();
    DT_Now(&seen.now);
    seen.to_time = DT_ToTime(&seen.now);

    // A bounded wait of 5 seconds, polling every 100 ms.
    TMR_tTimer deadline, start;
    TMR_SetDeadline(&deadline, 5);
    TMR_Start(&start);
    const sim::Nanos t0 = m->Now();
    seen.expired_before = TMR_Expired(&deadline);
    sim::Fiber* self = m->Current();
    while (!TMR_Expired(&deadline)) {
      m->Raise([m, self] { m->Wake(self); }, sim::Ms(100));
      m->Block();
    }
    seen.waited_ns = m->Now() - t0;
    seen.elapsed_s = TMR_Elapsed(&start);
    dos::KernelRemove();
    dos::PowerOff();
  });
  w.RunFor(sim::Sec(30));

  // The world starts at its epoch; the machine's DOS runs Pacific time.
  const dos::LocalTime want = dos::ToLocal(
      [] { dos::TimeZone tz; dos::ParseTz("PST8PDT", &tz); return tz; }(), seen.calendar_s);
  EXPECT_EQ(seen.now.years + 1900, want.year);
  EXPECT_EQ(seen.now.month + 1, want.month);
  EXPECT_EQ(seen.now.day, want.day);
  EXPECT_EQ(seen.now.hours, want.hour);
  EXPECT_EQ(seen.now.dst, 1);   // May 1994
  EXPECT_EQ(seen.to_time, seen.calendar_s);

  EXPECT_EQ(seen.expired_before, 0);
  // 5 s are 91 ticks; the deadline passes at the 92nd tick, seen at the next 100 ms poll.
  EXPECT_GE(seen.waited_ns, 92 * sim::kPcTickNs - sim::Ms(60));
  EXPECT_LE(seen.waited_ns, 92 * sim::kPcTickNs + sim::Ms(160));
  EXPECT_EQ(seen.elapsed_s, 5u);
}

TEST(MachineClock, NoMachineReadsZeroAndUtc) {
  EXPECT_EQ(CLK_Ticks(), 0u);
  EXPECT_EQ(CLK_CalendarSeconds(), 0);
  EXPECT_EQ(CLK_Zone().dst, dos::DstRule::kNone);
  EXPECT_EQ(CLK_Zone().utc_offset_min, 0);
}

}  // namespace
KV_PROGRAM_END
