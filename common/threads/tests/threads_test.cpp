// The thread layer in a Windows task on a simulated machine: creation order, the ring and its
// ids, critical sections, suspend and end pending, sleeps, semaphores and their timed waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/threads/os_thread.h"
#include "platform/sys/sys.h"
#include "platform/win16/memory.h"
#include "platform/win16/user.h"
#include "platform/win16/tests/win_fixture.h"

namespace KV_PROGRAM_NS {
namespace {

using win::testing::RunAsTask;
using win::testing::RunWindows;
using win::testing::WinEnv;

// Runs `body` as a Windows task with the layer started; ends it (when still started) after.
void InThreads(const std::function<void()>& body, win::Settings settings = {}) {
  // The body runs as a task on the simulated machine that RunWindows builds from the settings; the
  // layer needs that Windows session because its blocks are Windows global memory.
  RunWindows([&](WinEnv&) {
    RunAsTask([&] {
      // Drops whatever an earlier test left in the layer's module state, so ids start from 1
      // again: the main thread is 1 and the first created thread is 2, which the tests rely on.
      OS_ResetLayer();
      ASSERT_EQ(OS_InitThreads(), 0);
      body();
      // A body that has already ended the threads leaves OS_GetThreadId at -2, so the kill is
      // skipped. Otherwise it ends threads that still loop; they end inside their yield and never
      // touch the body's locals, which are gone by now.
      if (OS_GetThreadId() > 0) OS_KillAllThreads();
      // Forgets the semaphores without freeing their memory; a test that does not free its own
      // leaves them allocated.
      OS_ResetLayer();
    });
  }, settings);
}

// A log the threads append to, so that tests see the order in which code ran.
struct Log {
  std::vector<std::string> lines;
  // The semaphore's id, kept as int and cast back to int16_t by the threads. It travels in the log
  // because an entry receives only one pointer.
  int sem = 0;
  int yields = 0;
  // 99 is none of the layer's results (0 to -5), so a loop can tell a wait still in progress from
  // one that has ended.
  int16_t result = 99;
  uint32_t start_ms = 0;
  uint32_t woke_ms = 0;
};

TEST(OsThreads, NewThreadRunsBeforeCreateReturnsAndLeavesTheRingWhenItsEntryReturns) {
  InThreads([] {
    EXPECT_EQ(OS_GetThreadId(), 1);   // the main thread
    Log log;
    // The unary plus turns the lambda into a plain function pointer, as OS_tEntry requires. This
    // works only without captures, so the log goes in through the far argument.
    const int16_t id = OS_CreateThread(+[](void* a) {
      auto* l = static_cast<Log*>(a);
      l->lines.push_back("thread " + std::to_string(OS_GetThreadId()));
      OS_Yield();
      l->lines.push_back("thread again");
    }, 1024, &log);
    // Logged after the thread's first line, because creation switches to the new thread and comes
    // back only at that thread's first yield.
    log.lines.push_back("created " + std::to_string(id));
    EXPECT_EQ(id, 2);
    // 2 bytes for each of the 1024 words plus 10 of slack, so 2058; this is the size asked for,
    // not the larger real stack of the context.
    EXPECT_EQ(OS_ThreadStackBytes(id), 2u * 1024 + OS_kStackSlackBytes);
    EXPECT_EQ(OS_ThreadCount(), 2);
    OS_Yield();   // the thread runs to its end
    EXPECT_EQ(OS_ThreadCount(), 1);
    EXPECT_EQ(OS_FindThread(id), nullptr);
    EXPECT_EQ(OS_SuspendThread(id), OS_kNoSuch);
    EXPECT_EQ(OS_ResumeThread(id), OS_kNoSuch);
    EXPECT_EQ(OS_KillThread(id), OS_kNoSuch);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"thread 2", "created 2", "thread again"}));
    // Ids are not reused.
    EXPECT_EQ(OS_CreateThread(+[](void*) {}, 512, nullptr), 3);
  });
}

TEST(OsThreads, NotStartedLayer) {
  // Sets up the task by hand, since InThreads would start the layer.
  RunWindows([](WinEnv&) {
    RunAsTask([] {
      OS_ResetLayer();
      uint16_t v = 0;
      EXPECT_EQ(OS_GetWinVersion(&v), OS_kNotStarted);
      EXPECT_EQ(OS_CreateThread(+[](void*) {}, 512, nullptr), 0);
      EXPECT_EQ(OS_GetThreadId(), OS_kNotStarted);
      EXPECT_EQ(OS_KillAllThreads(), OS_kNotStarted);
      // Without a ring, the yield and the critical section calls must simply return.
      OS_Yield();
      OS_BeginCritical();
      OS_EndCritical();
      const int16_t s = OS_AllocSem();
      EXPECT_EQ(OS_WaitSem(s, 100), 0);   // free: no wait needed
      EXPECT_EQ(OS_SetSem(s), 0);
      // The semaphore is now taken, so the wait would have to yield, which needs a started layer.
      // It gives up at once with -3, even with time-out 0, which otherwise means no limit.
      EXPECT_EQ(OS_WaitSem(s, 100), OS_kTimedOut);
      EXPECT_EQ(OS_WaitSem(s, 0), OS_kTimedOut);
      // Started, stopped and started again: the thread ids go on; semaphores survive.
      ASSERT_EQ(OS_InitThreads(), 0);
      EXPECT_EQ(OS_GetWinVersion(&v), 0);
      EXPECT_EQ(v, 0x0300);   // no enhanced-mode answer on this machine
      EXPECT_EQ(OS_GetThreadId(), 1);
      EXPECT_EQ(OS_KillAllThreads(), 0);
      ASSERT_EQ(OS_InitThreads(), 0);
      // The thread id counter outlives OS_KillAllThreads, so the new main thread is 2, not 1. Code
      // must not take id 1 to mean the main thread after a restart.
      EXPECT_EQ(OS_GetThreadId(), 2);
      // The count of 1 set before the first start is still there; this takes it back to 0.
      EXPECT_EQ(OS_ClearSem(s), 0);
      EXPECT_EQ(OS_FreeSem(s), 0);
      EXPECT_EQ(OS_KillAllThreads(), 0);
      OS_ResetLayer();
    });
  });
}

TEST(OsThreads, YieldInsideACriticalSectionDoesNotSwitch) {
  InThreads([] {
    Log log;
    OS_CreateThread(+[](void* a) {
      auto* l = static_cast<Log*>(a);
      for (;;) {
        ++l->yields;
        OS_Yield();
      }
    }, 512, &log);
    // Creation already ran the thread up to its first yield, so the count starts at 1.
    EXPECT_EQ(log.yields, 1);
    OS_BeginCritical();
    OS_BeginCritical();
    OS_Yield();
    // The nesting goes from 2 to 1, so the next yield still must not switch.
    OS_EndCritical();
    OS_Yield();
    EXPECT_EQ(log.yields, 1);   // still one level deep
    OS_EndCritical();
    OS_EndCritical();           // below 0 is left alone
    // Switches again only because the extra end left the nesting at 0; the field is an unsigned
    // byte, and a wrap to 255 would block every switch.
    OS_Yield();
    EXPECT_EQ(log.yields, 2);
  });
}

TEST(OsThreads, SuspendedThreadIsSkippedUntilResumedButEndsWhenEndPending) {
  InThreads([] {
    Log log;
    const int16_t id = OS_CreateThread(+[](void* a) {
      auto* l = static_cast<Log*>(a);
      for (;;) {
        ++l->yields;
        OS_Yield();
      }
    }, 512, &log);
    EXPECT_EQ(OS_SuspendThread(id), 0);
    const int before = log.yields;
    // The only other thread is suspended, so each of these yields comes back to the main thread.
    for (int i = 0; i < 5; ++i) OS_Yield();
    EXPECT_EQ(log.yields, before);
    EXPECT_EQ(OS_ResumeThread(id), 0);
    EXPECT_EQ(OS_ResumeThread(id), 0);   // not below 0
    OS_Yield();
    EXPECT_EQ(log.yields, before + 1);
    // Suspended twice: one resume is not enough.
    OS_SuspendThread(id);
    OS_SuspendThread(id);
    // The count goes 0, 1, 2, then 1, so the thread is still skipped. Had the earlier extra resume
    // taken it to -1, it would be 0 here and the thread would run.
    OS_ResumeThread(id);
    OS_Yield();
    EXPECT_EQ(log.yields, before + 1);
    // Ending all threads reaches it even so.
    EXPECT_EQ(OS_KillAllThreads(), 0);
    // The thread was switched in only to end inside its yield; its loop body did not run again.
    EXPECT_EQ(log.yields, before + 1);
    EXPECT_EQ(OS_GetThreadId(), OS_kNotStarted);
  });
}

TEST(OsThreads, KillAllThreadsEndsEveryOtherThreadAndOnlyFromTheMainThread) {
  InThreads([] {
    Log log;
    for (int i = 0; i < 3; ++i) {
      OS_CreateThread(+[](void* a) {
        auto* l = static_cast<Log*>(a);
        for (;;) {
          // Runs before the thread's first yield, so the refusal is in the log by the time
          // creation returns.
          l->result = OS_KillAllThreads();   // not the main thread
          OS_Sleep(10);
        }
      }, 512, &log);
    }
    EXPECT_EQ(log.result, OS_kBusy);
    // The main thread and the three created ones: the refused calls ended nobody.
    EXPECT_EQ(OS_ThreadCount(), 4);
    EXPECT_EQ(OS_KillAllThreads(), 0);
    EXPECT_EQ(OS_ThreadCount(), 0);
    EXPECT_EQ(OS_GetThreadId(), OS_kNotStarted);
  });
}

TEST(OsThreads, KillAnotherThreadAndExitTheCurrentOne) {
  InThreads([] {
    Log log;
    const int16_t looping = OS_CreateThread(+[](void* a) {
      for (;;) {
        ++static_cast<Log*>(a)->yields;
        OS_Yield();
      }
    }, 512, &log);
    const int16_t exiting = OS_CreateThread(+[](void* a) {
      auto* l = static_cast<Log*>(a);
      l->lines.push_back("before exit");
      // Does not return: the stack is left for good, so the line after it must never reach the
      // log.
      OS_ExitThread(0);
      l->lines.push_back("after exit");
    }, 512, &log);
    // The thread ended during its first run, so it had left the ring before OS_CreateThread
    // returned its id.
    EXPECT_EQ(OS_FindThread(exiting), nullptr);
    EXPECT_EQ(log.lines, std::vector<std::string>{"before exit"});
    // The looping thread is dropped without unwinding, which is harmless here as it holds no
    // owning locals across its yield.
    EXPECT_EQ(OS_KillThread(looping), 0);
    const int n = log.yields;
    OS_Yield();
    EXPECT_EQ(log.yields, n);
    EXPECT_EQ(OS_ThreadCount(), 1);
  });
}

TEST(OsThreads, SleepZeroReturnsAtOnceAndSleepWaitsAtLeastItsTime) {
  InThreads([] {
    Log log;
    OS_CreateThread(+[](void* a) {
      for (;;) {
        ++static_cast<Log*>(a)->yields;
        OS_Yield();
      }
    }, 512, &log);
    const int before = log.yields;
    EXPECT_EQ(OS_Sleep(0), 0u);
    // A sleep of 0 does not even yield, or the other thread would have counted once more.
    EXPECT_EQ(log.yields, before);
    for (uint16_t ms : {1, 55, 200, 1000}) {
      const win::DWORD t0 = win::GetTickCount();
      const uint32_t slept = OS_Sleep(ms);
      EXPECT_GE(slept, ms);
      // The unsigned difference stays right even if the tick counter wraps between the two
      // readings.
      EXPECT_GE(win::GetTickCount() - t0, ms);
    }
    EXPECT_GT(log.yields, before);   // the other thread ran meanwhile
  });
}

// Another Windows task gets the processor while the main thread yields (the host's loop
// keeping its threads alive); with the main thread alone a yield returns at once.
TEST(OsThreads, YieldOfTheMainThreadLetsAnotherTaskRun) {
  InThreads([] {
    bool ran = false;
    // The task is only made ready here; it gets the processor when the main thread's yield lets
    // Windows switch.
    win::StartTask("OTHER", [&] { ran = true; });
    const uint64_t switches = sys::StackSwitchCount();
    for (int i = 0; i < 1000; ++i) OS_Yield();
    EXPECT_FALSE(ran);
    // With one thread in the ring, 1000 yields neither switched stacks nor let the other task in.
    EXPECT_EQ(sys::StackSwitchCount(), switches);
    OS_CreateThread(+[](void*) {
      for (;;) OS_Yield();
    }, 512, nullptr);
    int n = 0;
    // The limit keeps a failure from hanging the test; the check below demands far fewer yields.
    while (!ran && n < 100000) {
      OS_Yield();
      ++n;
    }
    EXPECT_TRUE(ran);
    EXPECT_LT(n, 10);
  });
}

TEST(OsSems, IdsCountsAndFreeing) {
  const win::testing::NotStrict keep("the test leaves its semaphores allocated");
  InThreads([] {
    const int16_t a = OS_AllocSem(), b = OS_AllocSem();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    // Starts at 9 so that reading 0 proves the call wrote the value.
    uint8_t v = 9;
    EXPECT_EQ(OS_GetSem(a, &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(OS_ClearSem(a), 0);   // free: stays 0
    EXPECT_EQ(OS_GetSem(a, &v), 0);
    EXPECT_EQ(v, 0);
    // The count reaches 256, but OS_GetSem hands out one byte, so a value of 0 does not prove that
    // the semaphore is free.
    for (int i = 0; i < 256; ++i) OS_SetSem(a);
    EXPECT_EQ(OS_GetSem(a, &v), 0);
    EXPECT_EQ(v, 0);   // the low 8 bits of 256
    EXPECT_EQ(OS_FreeSem(a), 0);
    // A freed id, the 0 that a failed allocation returns, and an id that was never given out.
    for (int16_t bad : {a, int16_t{0}, int16_t{77}}) {
      EXPECT_EQ(OS_FreeSem(bad), OS_kNoSuch);
      EXPECT_EQ(OS_SetSem(bad), OS_kNoSuch);
      EXPECT_EQ(OS_ClearSem(bad), OS_kNoSuch);
      EXPECT_EQ(OS_GetSem(bad, &v), OS_kNoSuch);
      EXPECT_EQ(OS_WaitSem(bad, -1), OS_kNoSuch);   // before the time-out test
      EXPECT_EQ(OS_RequestSem(bad, 0), OS_kNoSuch);
    }
    EXPECT_EQ(OS_AllocSem(), 3);   // not reused
    EXPECT_EQ(OS_WaitSem(b, -1), OS_kNotStarted);   // negative even when free
    // A free semaphore satisfies the wait at once, even with no limit.
    EXPECT_EQ(OS_WaitSem(b, 0), 0);
    EXPECT_EQ(win::StdoutLog(), "");   // no diagnostics on a clean free
  });
}

TEST(OsSems, WaitWithoutLimitReturnsOnceReleasedAndRequestThenHoldsIt) {
  InThreads([] {
    Log log;
    log.sem = OS_AllocSem();
    OS_SetSem(log.sem);
    OS_CreateThread(+[](void* a) {
      Log& log = *static_cast<Log*>(a);
      log.lines.push_back("waiting");
      log.result = OS_WaitSem(static_cast<int16_t>(log.sem), 0);
      log.lines.push_back("released");
      // The wait only sees the release and does not take the semaphore; the request does. The
      // thread gives nobody else a turn between the two.
      EXPECT_EQ(OS_RequestSem(static_cast<int16_t>(log.sem), 0), 0);
    }, 512, &log);
    // Creation returned at the yield inside OS_WaitSem, so the thread is already counted as a
    // waiter.
    EXPECT_EQ(OS_FindSem(log.sem)->waiters, 1);
    EXPECT_EQ(OS_FreeSem(log.sem), OS_kBusy);   // while a thread waits
    OS_Sleep(100);
    EXPECT_EQ(log.lines, std::vector<std::string>{"waiting"});
    OS_ClearSem(log.sem);
    // The clear brings the count to 0; by the end of this yield the waiter has seen that, taken
    // the semaphore and run to its end.
    OS_Yield();
    EXPECT_EQ(log.result, 0);
    EXPECT_EQ(OS_FindSem(log.sem)->waiters, 0);
    uint8_t v = 0;
    OS_GetSem(log.sem, &v);
    EXPECT_EQ(v, 1);   // taken by the request
    // Still taken, yet it can be freed: only threads waiting on it make it busy.
    EXPECT_EQ(OS_FreeSem(log.sem), 0);
  });
}

TEST(OsSems, TimedWaitTimesOutNoSoonerThanItsTimeAndLeavesTheSemaphoreAlone) {
  const win::testing::NotStrict keep("the test leaves its semaphores allocated");
  InThreads([] {
    const int16_t s = OS_AllocSem();
    OS_SetSem(s);
    for (int16_t ms : {1, 100, 500}) {
      const win::DWORD t0 = win::GetTickCount();
      EXPECT_EQ(OS_WaitSem(s, ms), OS_kTimedOut) << ms;
      EXPECT_GE(win::GetTickCount() - t0, static_cast<win::DWORD>(ms));
      uint8_t v = 0;
      OS_GetSem(s, &v);
      EXPECT_EQ(v, 1);
      EXPECT_EQ(OS_FindSem(s)->waiters, 0);
      // A request that times out must not add its take, so the count stays at 1.
      EXPECT_EQ(OS_RequestSem(s, ms), OS_kTimedOut);
      OS_GetSem(s, &v);
      EXPECT_EQ(v, 1);
    }
  });
}

TEST(OsSems, TimedWaitOfAnotherThreadEndsThroughTheTimerProcedure) {
  const win::testing::NotStrict keep("the test leaves its semaphores allocated");
  InThreads([] {
    Log log;
    log.sem = OS_AllocSem();
    OS_SetSem(log.sem);
    OS_CreateThread(+[](void* a) {
      Log& log = *static_cast<Log*>(a);
      log.start_ms = win::GetTickCount();
      log.result = OS_WaitSem(static_cast<int16_t>(log.sem), 300);
      log.woke_ms = win::GetTickCount();
    }, 512, &log);
    // The main thread pumps the task's messages, as a host's message loop does; the
    // wait's WM_TIMER reaches V_TIMER through DispatchMessage.
    while (log.result == 99) {
      win::MSG m;
      if (win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE)) win::DispatchMessage(&m);
      // Gives the waiting thread its turn to notice that its timer has fired; dispatching the
      // message alone does not resume it.
      OS_Yield();
    }
    EXPECT_EQ(log.result, OS_kTimedOut);
    EXPECT_GE(log.woke_ms - log.start_ms, 300u);
    EXPECT_EQ(OS_FindSem(log.sem)->waiters, 0);
  });
}

// The window messages a timed wait on a thread of its own takes and dispatches.
std::vector<std::string>* g_dispatched = nullptr;
// Notes the test's own message together with the thread that was running when it was dispatched.
// While g_dispatched is null it records nothing, and every message goes on to the default
// procedure.
win::LRESULT RecordingProc(win::HWND h, win::UINT msg, win::WPARAM wp, win::LPARAM lp) {
  if (msg == win::WM_USER + 1 && g_dispatched) {
    g_dispatched->push_back("user " + std::to_string(wp) + " on thread " + std::to_string(OS_GetThreadId()));
  }
  return win::DefWindowProc(h, msg, wp, lp);
}

TEST(OsSems, TimedWaitOnAThreadOfItsOwnPumpsTheTasksMessagesAndSeesItsTimer) {
  const win::testing::NotStrict keep("the test leaves its semaphores allocated");
  InThreads([] {
    win::WNDCLASS wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "OSPUMP";
    ASSERT_NE(win::RegisterClass(&wc), 0);
    const win::HWND w = win::CreateWindow("OSPUMP", "", win::WS_OVERLAPPED, 0, 0, 9, 9, 0, 0, 0, nullptr);
    std::vector<std::string> dispatched;
    // Points at a local of this test, so it must be set back to null before the body returns.
    g_dispatched = &dispatched;
    Log log;
    log.sem = OS_AllocSem();
    OS_SetSem(log.sem);
    // Posted before the thread exists, so the message is already in the task's queue when the wait
    // begins to pump.
    win::PostMessage(w, win::WM_USER + 1, 5, 0);
    OS_CreateThread(+[](void* a) {
      Log& log = *static_cast<Log*>(a);
      log.start_ms = win::GetTickCount();
      log.result = OS_WaitSem(static_cast<int16_t>(log.sem), 300);
      log.woke_ms = win::GetTickCount();
    }, 512, &log);
    // The main thread only yields: no loop of its own takes the task's messages.
    const win::DWORD t0 = win::GetTickCount();
    while (log.result == 99 && win::GetTickCount() - t0 < 10000) OS_Yield();
    // Fails as well if the 10-second limit ended the loop, since the result would still be 99.
    EXPECT_EQ(log.result, OS_kTimedOut);
    EXPECT_GE(log.woke_ms - log.start_ms, 300u);
    // The 5 is the posted wParam; thread 2 is the waiting one, which shows that the wait itself
    // dispatched the message.
    EXPECT_EQ(dispatched, std::vector<std::string>{"user 5 on thread 2"});
    EXPECT_EQ(OS_FindSem(log.sem)->waiters, 0);
    g_dispatched = nullptr;
    win::DestroyWindow(w);
  });
}

TEST(OsSems, TimedWaitSucceedsWhenReleasedInTime) {
  const win::testing::NotStrict keep("the test leaves its semaphores allocated");
  InThreads([] {
    Log log;
    log.sem = OS_AllocSem();
    OS_SetSem(log.sem);
    OS_CreateThread(+[](void* a) {
      // The sleep yields, so creation returns and the main thread is waiting well before the
      // release.
      OS_Sleep(100);
      OS_ClearSem(static_cast<int16_t>(static_cast<Log*>(a)->sem));
    }, 512, &log);
    // The main thread's own wait must keep yielding, or the thread that releases the semaphore
    // would never run.
    EXPECT_EQ(OS_WaitSem(log.sem, 5000), 0);
    EXPECT_EQ(OS_FindSem(log.sem)->waiters, 0);
  });
}

TEST(OsSems, ThreadsEndedWhileWaitingGiveTheirWaitBack) {
  const win::testing::NotStrict keep("the test leaves its semaphores allocated");
  win::Settings st;
  st.timer_limit = 1;   // the timed wait holds the only timer
  InThreads([] {
    Log log;
    log.sem = OS_AllocSem();
    OS_SetSem(log.sem);
    const int16_t untimed = OS_CreateThread(+[](void* a) {
      OS_WaitSem(static_cast<int16_t>(static_cast<Log*>(a)->sem), 0);
    }, 512, &log);
    OS_CreateThread(+[](void* a) {
      OS_WaitSem(static_cast<int16_t>(static_cast<Log*>(a)->sem), 30000);
    }, 512, &log);
    EXPECT_EQ(OS_FindSem(log.sem)->waiters, 2);
    EXPECT_EQ(OS_KillThread(untimed), 0);   // ended by another thread
    // The ended thread's stack is not unwound, so its OS_WaitSem never reaches its own end;
    // whoever ends the thread must take its wait off the count.
    EXPECT_EQ(OS_FindSem(log.sem)->waiters, 1);
    EXPECT_EQ(OS_KillAllThreads(), 0);      // ends itself at its next yield
    EXPECT_EQ(OS_FindSem(log.sem)->waiters, 0);
    EXPECT_EQ(OS_FreeSem(log.sem), 0);
    // The timed wait's timer went with it: a new timed wait gets the one timer.
    ASSERT_EQ(OS_InitThreads(), 0);
    const int16_t s = OS_AllocSem();
    OS_SetSem(s);
    // With one timer on the machine, a timer left behind by the ended thread would give -5 here
    // instead of -3.
    EXPECT_EQ(OS_WaitSem(s, 1), OS_kTimedOut);
  }, st);
}

TEST(OsSems, NoTimerLeftGivesMinusFive) {
  const win::testing::NotStrict keep("the test leaves its semaphores allocated");
  win::Settings st;
  st.timer_limit = 0;
  InThreads([] {
    const int16_t s = OS_AllocSem();
    // The semaphore must be taken first: a free one would return 0 without needing a timer.
    OS_SetSem(s);
    EXPECT_EQ(OS_WaitSem(s, 100), OS_kNoTimer);
    // The failed wait must take itself off the count, or the semaphore would stay busy for good.
    EXPECT_EQ(OS_FindSem(s)->waiters, 0);
  }, st);
}

TEST(OsThreads, MemoryShortage) {
  RunWindows([](WinEnv&) {
    RunAsTask([] {
      OS_ResetLayer();
      win::InjectGlobalAllocFailure(1);
      EXPECT_EQ(OS_InitThreads(), -1);
      // A failed start leaves the layer not started, so a second try works; it also shows that the
      // injected failure hits one allocation only.
      ASSERT_EQ(OS_InitThreads(), 0);
      win::InjectGlobalAllocFailure(1);
      EXPECT_EQ(OS_CreateThread(+[](void*) {}, 512, nullptr), 0);
      win::InjectGlobalAllocFailure(1);
      EXPECT_EQ(OS_AllocSem(), 0);
      win::InjectGlobalAllocFailure(0);
      // The failed creation left no half-made thread in the ring.
      EXPECT_EQ(OS_ThreadCount(), 1);
      EXPECT_EQ(OS_KillAllThreads(), 0);
      OS_ResetLayer();
    });
  });
}

}  // namespace
}  // namespace KV_PROGRAM_NS
