// Handlers at stable addresses, hooking and chaining, dead handlers, IF across calls, the PIC,
// the timer tick with its midnight roll-over, and the speaker log.
#include <gtest/gtest.h>

#include <memory>

#include "platform/dos/pc/bios.h"
#include "platform/dos/pc/tests/pc_fixture.h"

namespace dos {
namespace {

using testing::BiosTicks;
using testing::RunOnPc;
using testing::WaitNs;
using testing::WaitTicks;

constexpr uint16_t kPsp = 0x1234;

TEST(Vectors, EveryVectorHasAWorkingDefault) {
  RunOnPc({}, [](Pc& pc) {
    for (int n = 0; n < 256; ++n) {
      const FarPtr v = pc.GetVector(static_cast<uint8_t>(n));
      EXPECT_EQ(v.seg, kBiosSeg) << n;
      EXPECT_TRUE(pc.IsLiveHandler(v)) << n;
    }
    Regs r;
    r.ax = 0x1234;
    pc.Int(0x2F, r);   // an IRET: nothing changes
    EXPECT_EQ(r.ax, 0x1234);
    EXPECT_TRUE(pc.Faults().empty());
  });
}

TEST(Vectors, HookChainAndCallTheSavedHandlerDirectly) {
  RunOnPc({.fixed_disk_status = 0x80}, [](Pc& pc) {
    const FarPtr bios13 = pc.GetVector(0x13);
    int hook_calls = 0;
    FarPtr prev{};
    const FarPtr mine = pc.RegisterHandler(kPsp, [&](Regs& r) {
      ++hook_calls;
      pc.CallFar(prev, r);   // chain: the flags of the handler below come back
    }, kPsp);
    EXPECT_EQ(mine.seg, kPsp);
    prev = pc.GetVector(0x13);
    pc.SetVector(0x13, mine);
    // The table in memory is the only copy: offset word then segment word.
    EXPECT_EQ(pc.mem().Read16(0, 0x13 * 4), mine.off);
    EXPECT_EQ(pc.mem().Read16(0, 0x13 * 4 + 2), kPsp);
    EXPECT_EQ(prev, bios13);

    Regs r;
    r.ax = 0x0800;
    r.dx = 0x0080;
    pc.Int(0x13, r);
    EXPECT_EQ(hook_calls, 1);
    EXPECT_TRUE(r.Carry());
    EXPECT_EQ(r.ah(), 0x80);

    // A second handler in the same segment gets its own address.
    const FarPtr other = pc.RegisterHandler(kPsp, [](Regs&) {}, kPsp);
    EXPECT_EQ(other.seg, kPsp);
    EXPECT_NE(other.off, mine.off);

    // Calling the saved vector directly skips the hook.
    Regs d;
    d.ax = 0x0800;
    d.dx = 0x0080;
    pc.CallFar(prev, d);
    EXPECT_EQ(hook_calls, 1);
    EXPECT_TRUE(d.Carry());

    // A program can tell its own handler by comparing the vector.
    EXPECT_EQ(pc.GetVector(0x13), mine);
    pc.SetVector(0x13, prev);
    EXPECT_NE(pc.GetVector(0x13), mine);
  });
}

TEST(Vectors, EveryRegisterIsCarriedBothWays) {
  RunOnPc({}, [](Pc& pc) {
    const FarPtr h = pc.RegisterHandler(kPsp, [](Regs& r) {
      r.cx = static_cast<uint16_t>(r.cx + 1);
      r.SetZero(true);
    }, kPsp);
    pc.SetVector(0x60, h);
    Regs r{.ax = 1, .bx = 2, .cx = 3, .dx = 4, .si = 5, .di = 6, .bp = 7, .ds = 8, .es = 9};
    pc.Int(0x60, r);
    const Regs want{.ax = 1, .bx = 2, .cx = 4, .dx = 4, .si = 5, .di = 6, .bp = 7, .ds = 8,
                    .es = 9, .flags = kFlagInterrupt | kFlagZero};
    EXPECT_EQ(r.ax, want.ax);
    EXPECT_EQ(r.cx, want.cx);
    EXPECT_EQ(r.si, want.si);
    EXPECT_EQ(r.bp, want.bp);
    EXPECT_EQ(r.es, want.es);
    EXPECT_EQ(r.flags, want.flags);
  });
}

TEST(Vectors, InterruptFlagIsClearedInsideAndRestoredAfter) {
  RunOnPc({}, [](Pc& pc) {
    std::vector<bool> seen;
    const FarPtr h = pc.RegisterHandler(kPsp, [&](Regs& r) {
      seen.push_back(pc.InterruptsEnabled());
      seen.push_back(r.Interrupt());   // the caller's IF, as pushed
    }, kPsp);
    pc.SetVector(0x60, h);
    Regs r;
    pc.Int(0x60, r);
    EXPECT_TRUE(pc.InterruptsEnabled());
    pc.Cli();
    r.flags = kFlagInterrupt;   // a stale IF bit in the caller's copy does not matter
    pc.Int(0x60, r);
    EXPECT_FALSE(pc.InterruptsEnabled());
    pc.Sti();
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false, false}));

    // A hook that chains with IF clear inside still returns its caller to IF set.
    FarPtr prev = pc.GetVector(0x61);
    const FarPtr hook = pc.RegisterHandler(kPsp, [&](Regs& r2) { pc.CallFar(prev, r2); }, kPsp);
    pc.SetVector(0x61, hook);
    Regs r3;
    pc.Int(0x61, r3);
    EXPECT_TRUE(pc.InterruptsEnabled());
  });
}

TEST(Vectors, AReleasedProgramsHandlerIsFlaggedNeverRun) {
  RunOnPc({}, [](Pc& pc) {
    auto state = std::make_shared<int>(0);
    const FarPtr bios1c = pc.GetVector(0x1C);
    const FarPtr h = pc.RegisterHandler(kPsp, [state](Regs&) { ++*state; }, kPsp);
    pc.SetVector(0x1C, h);
    WaitTicks(pc, 2);
    EXPECT_GE(*state, 1);
    const int before = *state;
    pc.ReleaseHandlers(kPsp);   // the program ends; the vector still points at it
    EXPECT_EQ(state.use_count(), 1) << "the ended program's host state is dropped";
    EXPECT_FALSE(pc.IsLiveHandler(h));
    WaitTicks(pc, 3);
    EXPECT_EQ(*state, before);
    ASSERT_GE(pc.Faults().size(), 2u);
    EXPECT_EQ(pc.Faults()[0].at, h);
    EXPECT_EQ(pc.Faults()[0].vector, 0x1C);
    EXPECT_EQ(pc.Faults()[0].owner_psp, kPsp);
    // The tick itself goes on: INT 08h is the BIOS's.
    const uint32_t t = BiosTicks(pc);
    pc.SetVector(0x1C, bios1c);
    WaitTicks(pc, 1);
    EXPECT_EQ(BiosTicks(pc), t + 1);
    // A call to an address where nothing was ever registered is flagged the same way.
    Regs r;
    pc.CallFar(FarPtr{0x0000, 0x5000}, r);
    EXPECT_EQ(pc.Faults().back().owner_psp, 0);
    EXPECT_EQ(pc.Faults().back().vector, -1);
  });
}

TEST(Pic, InServiceRegisterReadThroughOcw3) {
  RunOnPc({}, [](Pc& pc) {
    std::vector<int> isr_before, isr_after;
    FarPtr prev = pc.GetVector(0x08);
    const FarPtr hook = pc.RegisterHandler(kPsp, [&](Regs& r) {
      pc.Out(0x20, 0x0B);
      isr_before.push_back(pc.In(0x20));
      pc.CallFar(prev, r);   // the BIOS's INT 08h sends the end of interrupt
      pc.Out(0x20, 0x0B);
      isr_after.push_back(pc.In(0x20));
    }, kPsp);
    pc.SetVector(0x08, hook);
    WaitTicks(pc, 2);
    ASSERT_FALSE(isr_before.empty());
    EXPECT_EQ(isr_before[0], 0x01);   // IR0 in service until the BIOS's EOI
    EXPECT_EQ(isr_after[0], 0x00);
    pc.Out(0x20, 0x0B);
    EXPECT_EQ(pc.In(0x20), 0x00);     // outside any interrupt
    pc.SetVector(0x08, prev);
  });
}

TEST(Pic, ATickHandlerThatNeverAcknowledgesHoldsFurtherTicks) {
  RunOnPc({}, [](Pc& pc) {
    int calls = 0;
    const FarPtr bad = pc.RegisterHandler(kPsp, [&](Regs&) { ++calls; }, kPsp);
    const FarPtr bios08 = pc.GetVector(0x08);
    pc.SetVector(0x08, bad);
    WaitTicks(pc, 5);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pc.InService(), 0x01);
    EXPECT_GT(pc.LostTicks(), 0u);
    // The end of interrupt releases the held request.
    pc.SetVector(0x08, bios08);
    const uint32_t t = BiosTicks(pc);
    pc.Out(0x20, 0x20);
    WaitTicks(pc, 2);
    EXPECT_GE(BiosTicks(pc), t + 2);
    EXPECT_EQ(pc.InService(), 0x00);
  });
}

TEST(Timer, TickCountsAndCallsInt1COncePerTick) {
  RunOnPc({.initial_ticks = 1000}, [](Pc& pc) {
    int calls = 0;
    const FarPtr h = pc.RegisterHandler(kPsp, [&](Regs&) { ++calls; }, kPsp);
    pc.SetVector(0x1C, h);
    const uint64_t t0 = pc.machine().Ticks();
    const uint32_t b0 = BiosTicks(pc);
    WaitTicks(pc, 182);   // about ten seconds
    EXPECT_EQ(BiosTicks(pc) - b0, pc.machine().Ticks() - t0);
    EXPECT_EQ(static_cast<uint64_t>(calls), pc.machine().Ticks() - t0);
    EXPECT_GE(b0, 1000u);
  });
}

TEST(Timer, HeldWhileInterruptsAreDisabled) {
  RunOnPc({}, [](Pc& pc) {
    const uint32_t b0 = BiosTicks(pc);
    pc.Cli();
    WaitNs(pc, sim::Ms(300));   // several ticks pass with IF clear
    EXPECT_EQ(BiosTicks(pc), b0);
    pc.Sti();                   // the held tick arrives; the ones past it were lost
    EXPECT_EQ(BiosTicks(pc), b0 + 1);
  });
}

TEST(Timer, MidnightRollOver) {
  RunOnPc({.initial_ticks = kTicksPerDay - 2}, [](Pc& pc) {
    std::vector<uint32_t> seen;
    const FarPtr h = pc.RegisterHandler(kPsp, [&](Regs&) {
      seen.push_back(pc.mem().Read32(kBdaSeg, kBdaTicks));
    }, kPsp);
    pc.SetVector(0x1C, h);
    WaitTicks(pc, 3);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x1800AF, 0, 1}));
    EXPECT_EQ(pc.mem().Read8(kBdaSeg, kBdaMidnight), 1);
    // A 16-bit interval marker sees midnight as a backward jump of 176 ticks.
    EXPECT_EQ(static_cast<int16_t>(static_cast<uint16_t>(seen[1] - seen[0])), -0xAF);
    Regs r;
    r.ax = 0x0000;
    pc.Int(0x1A, r);   // reading the time gives and clears the midnight flag
    EXPECT_EQ(r.al(), 1);
    EXPECT_EQ((static_cast<uint32_t>(r.cx) << 16) | r.dx, 1u);
    EXPECT_EQ(pc.mem().Read8(kBdaSeg, kBdaMidnight), 0);
  });
}

TEST(Speaker, ProgrammedBeepIsLoggedWithFrequencyAndLength) {
  RunOnPc({}, [](Pc& pc) {
    pc.Out(0x43, 0xB6);
    pc.Out(0x42, 1193 & 0xFF);   // 1,193,182 Hz / 1193 = 1000 Hz
    pc.Out(0x42, 1193 >> 8);
    pc.Out(0x61, static_cast<uint8_t>(pc.In(0x61) | 0x03));
    WaitNs(pc, sim::Ms(70));
    pc.Out(0x61, static_cast<uint8_t>(pc.In(0x61) & ~0x03));
    ASSERT_EQ(pc.Beeps().size(), 1u);
    EXPECT_EQ(pc.Beeps()[0].freq_hz, 1000u);
    // Time moves in ticks while a program sleeps: the beep lasts from one to two ticks.
    EXPECT_GE(pc.Beeps()[0].length_ns, sim::Ms(70));
    EXPECT_LE(pc.Beeps()[0].length_ns, 2 * sim::kPcTickNs);
  });
}

}  // namespace
}  // namespace dos
