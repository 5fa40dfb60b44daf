// Toolkit events dispatched by a program's own bare message loop on a cooperative thread's
// stack, while the main thread waits inside an event handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/threads/os_thread.h"
#include "platform/win16/user.h"
#include "platform/xvt/tests/xvt_fixture.h"

namespace xvt {
namespace {

namespace os = KV_PROGRAM_NS;

using testing::AppRun;
using testing::Log;
using testing::RunApp;
using win::testing::RunWindows;
using win::testing::WinEnv;

struct PumpRun {
  int16_t sem = 0;
  int16_t pump_id = 0;
  bool stop = false;
  int ticks = 0;
  int chars = 0;
  int16_t wait_result = 99;
};
PumpRun* g_run = nullptr;

// The bare loop a thread of the program runs: take, translate, dispatch, yield.
void PumpThread(void*) {
  while (!g_run->stop) {
    win::MSG m;
    if (win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE)) {
      win::TranslateMessage(&m);
      win::DispatchMessage(&m);
    }
    os::OS_Yield();
  }
}

long PumpTaskHandler(WINDOW w, Event* ev) {
  PumpRun& r = *g_run;
  switch (ev->type) {
    case E_CREATE: {
      TimerCreate(w, 250);
      EXPECT_EQ(os::OS_InitThreads(), 0);
      r.sem = os::OS_AllocSem();
      os::OS_SetSem(r.sem);
      r.pump_id = os::OS_CreateThread(&PumpThread, 1024, nullptr);
      EXPECT_GT(r.pump_id, 1);
      // The main thread stays inside this handler: the toolkit's loop has not started, so
      // every event below comes through the other thread's loop.
      r.wait_result = os::OS_WaitSem(r.sem, 0);
      Log("main released on thread " + std::to_string(os::OS_GetThreadId()));
      r.stop = true;
      os::OS_Yield();   // the loop ends, and its thread with it
      Log("threads left " + std::to_string(os::OS_ThreadCount()));
      EXPECT_EQ(os::OS_KillAllThreads(), 0);
      EXPECT_EQ(os::OS_FreeSem(r.sem), 0);
      CloseWindow(w);
      break;
    }
    case E_TIMER:
      if (++r.ticks > 3) break;   // ticks queued before the loop stopped
      Log("tick " + std::to_string(r.ticks) + " on thread " + std::to_string(os::OS_GetThreadId()));
      break;
    case E_CHAR:
      ++r.chars;
      Log("char " + std::to_string(ev->key) + " on thread " + std::to_string(os::OS_GetThreadId()));
      if (ev->key == 'b') {
        Event user;
        user.type = E_USER;
        user.user_id = 7;
        SendEvent(w, &user);
      }
      break;
    case E_USER:
      Log("user " + std::to_string(ev->user_id));
      break;
    default: break;
  }
  // Released once both kinds have come, whichever came last.
  if (r.ticks >= 3 && r.chars == 2 && !r.stop) os::OS_ClearSem(r.sem);
  return 0;
}

TEST(Threads, EventsReachHandlersThroughABareLoopOnAnotherThreadsStack) {
  RunWindows([](WinEnv&) {
    std::vector<std::string> log;
    PumpRun r;
    testing::g_log = &log;
    g_run = &r;
    AppRun run;
    run.task_handler = PumpTaskHandler;
    run.outside = [] { EXPECT_EQ(testing::Drive(win::Script().Type("ab")), ""); };
    ASSERT_TRUE(RunApp(run));
    testing::g_log = nullptr;
    g_run = nullptr;
    EXPECT_EQ(r.wait_result, 0);
    // Ticks and keys interleave as the clock has it; each kind keeps its order.
    std::vector<std::string> ticks, keys, main;
    for (const std::string& l : log) {
      (l.starts_with("tick") ? ticks : l.starts_with("main") || l.starts_with("threads") ? main : keys).push_back(l);
    }
    EXPECT_EQ(ticks, (std::vector<std::string>{"tick 1 on thread 2", "tick 2 on thread 2", "tick 3 on thread 2"}));
    EXPECT_EQ(keys, (std::vector<std::string>{"char 97 on thread 2", "char 98 on thread 2", "user 7"}));
    EXPECT_EQ(main, (std::vector<std::string>{"main released on thread 1", "threads left 1"}));
  });
}

}  // namespace
}  // namespace xvt
