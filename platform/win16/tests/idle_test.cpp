// Idle Windows sessions cost nothing between their events: a task waiting in GetMessage for
// a late timer, or tasks polling with PeekMessage and yielding, wake only for the ticks and
// the timer; a poller that has painted everything still paints what becomes dirty again.
// Counted, not timed.
#include <gtest/gtest.h>

#include <vector>

#include "platform/sim/world.h"
#include "platform/win16/tests/win_fixture.h"

namespace win {
namespace {

constexpr DWORD kWaitMs = 30'000;
constexpr uint64_t kTicks = 547;   // 30 s of 18.2 Hz ticks, rounded up

TEST(WinIdle, ATaskWaitingForALateTimerWakesOnlyForTicksAndTheTimer) {
  uint64_t steps = 0;
  bool got_timer = false;
  testing::RunWindows([&](testing::WinEnv& env) {
    testing::RegisterTestClass("IdleTest", [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
      return DefWindowProc(h, msg, wp, lp);
    });
    const uint64_t before = env.machine->world().StepCount();
    testing::RunAsTask([&] {
      HWND h = CreateWindow("IdleTest", "idle", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0, 0, nullptr);
      SetTimer(h, 1, kWaitMs, nullptr);
      MSG m;
      while (GetMessage(&m, 0, 0, 0)) {
        if (m.message == WM_TIMER) {
          got_timer = true;
          break;
        }
        DispatchMessage(&m);
      }
      KillTimer(h, 1);
      DestroyWindow(h);
    });
    steps = env.machine->world().StepCount() - before;
  });
  EXPECT_TRUE(got_timer);
  EXPECT_LE(steps, 2 * kTicks + 20);
}

// Two programs that spin on PeekMessage (one yielding between polls, as the pump's message
// loop does between its threads' turns) while the test waits from outside: each tick costs a
// few dozen polls, not a delivery budget's worth.
TEST(WinIdle, TasksPollingWithPeekMessageSleepUntilTheNextTick) {
  uint64_t steps = 0, polls = 0;
  bool got_timer = false, other_done = false;
  testing::RunWindows([&](testing::WinEnv& env) {
    testing::RegisterTestClass("IdlePoll", [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
      return DefWindowProc(h, msg, wp, lp);
    });
    const uint64_t before = env.machine->world().StepCount();
    StartTask("spinner", [&] {
      MSG m;
      while (!got_timer) {
        if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
      }
      other_done = true;
    });
    testing::RunAsTask([&] {
      HWND h = CreateWindow("IdlePoll", "idle", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0, 0, nullptr);
      SetTimer(h, 1, kWaitMs, nullptr);
      MSG m;
      while (!got_timer) {
        ++polls;
        if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
          if (m.message == WM_TIMER) got_timer = true;
          DispatchMessage(&m);
        }
        Yield();
      }
      KillTimer(h, 1);
      DestroyWindow(h);
    });
    WaitFromOutside([&] { return other_done; }, sim::Sec(5));
    steps = env.machine->world().StepCount() - before;
  });
  EXPECT_TRUE(got_timer);
  // Before a tick's polls are skipped a short counted wait's worth run (see sim::Machine);
  // running all of them would be about 1,400 polls a tick.
  EXPECT_LE(polls, 64 * kTicks);
  EXPECT_LE(steps, 4 * kTicks + 20);
}

// A polling session that has painted everything looks at its windows no more, but whatever
// makes a window dirty again (the task itself on a timer, another task, a frame change) still
// reaches the poller as a paint in the next poll.
thread_local int t_paints = 0;
thread_local int t_frames = 0;

TEST(WinIdle, APollerPaintsAgainWhateverMakesItsWindowDirtyAfterAQuietStretch) {
  std::vector<DWORD> painted_at;
  int frames_after_rename = -1;
  testing::RunWindows([&](testing::WinEnv&) {
    t_paints = t_frames = 0;
    testing::RegisterTestClass("IdlePaint", [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
      if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        ++t_paints;
        return 0;
      }
      if (msg == WM_NCPAINT) ++t_frames;
      return DefWindowProc(h, msg, wp, lp);
    });
    HWND h = 0;
    bool done = false;
    testing::RunAsTask([&] {
      h = CreateWindow("IdlePaint", "idle", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, 0, 0, 0, nullptr);
      StartTask("other", [&] {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < 4000) Yield();
        InvalidateRect(h, nullptr, TRUE);      // another task, after a quiet stretch
        while (GetTickCount() - start < 6000) Yield();
        const int frames = t_frames;
        SetWindowText(h, "renamed");            // the frame only
        while (GetTickCount() - start < 7000) Yield();
        frames_after_rename = t_frames - frames;
        done = true;
      });
      SetTimer(h, 1, 2000, nullptr);
      MSG m;
      int seen = 0;
      while (!done) {
        if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
          if (m.message == WM_TIMER) {
            KillTimer(h, 1);
            InvalidateRect(h, nullptr, FALSE);   // the poller itself
          }
          DispatchMessage(&m);
        }
        if (t_paints != seen) {
          seen = t_paints;
          painted_at.push_back(GetTickCount());
        }
        Yield();
      }
      DestroyWindow(h);
    });
  });
  ASSERT_EQ(painted_at.size(), 3u);
  EXPECT_LT(painted_at[0], 1000u);
  EXPECT_GE(painted_at[1] - painted_at[0], 1900u);
  EXPECT_LT(painted_at[1] - painted_at[0], 2200u);
  EXPECT_GE(painted_at[2] - painted_at[0], 3900u);
  EXPECT_LT(painted_at[2] - painted_at[0], 4200u);
  EXPECT_GE(frames_after_rename, 1);
}

}  // namespace
}  // namespace win
