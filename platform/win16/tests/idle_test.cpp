// Idle Windows sessions cost nothing between their events: a task waiting in GetMessage for
// a late timer wakes only for the ticks and the timer. Counted, not timed.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace win
