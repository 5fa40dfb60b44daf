// The ends of tasks and of Windows, the task order around WinExec, message-filter hooks, the
// error mode per task and the debugging kernel's values.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win16/startup.h"
#include "platform/win16/tests/win_fixture.h"

namespace win {
namespace {

using testing::RegisterTestClass;
using testing::RunAsTask;
using testing::RunWindows;
using testing::WinEnv;

// Test records live in plain globals: the tasks run on the machine's thread, not the test's.
std::vector<std::string>* t_log = nullptr;
// A test points t_log at its own vector before RunWindows and sets it back to null afterwards. In
// tests that keep no log the null check turns these calls into nothing.
void Log(std::string s) { if (t_log) t_log->push_back(std::move(s)); }

LRESULT PlainProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProc(h, msg, wp, lp); }
// Gives the windowless timer below a callback to name; the test that uses it dispatches no
// messages.
void NoTimer(HWND, UINT, UINT, DWORD) {}

// --- A task's end ---------------------------------------------------------------------------------

int DllMain(HINSTANCE, WORD, WORD, LPSTR) { return 1; }

// Installed only so that it can be counted and then found gone; no message is put through it.
LRESULT FilterA(int code, WPARAM, LPARAM) { Log("A" + std::to_string(code)); return 0; }

// The first task takes windows, timers, a hook, a library and memory, and ends without giving back
// a single one. The checks after it run outside that task, and a second task then shows that the
// timers can be had again.
TEST(TaskEnd, ReleasesWindowsTimersHooksLibrariesAndOrdinaryMemory) {
  Settings st;
  // The first task uses two of the three timers, so even one that leaked would keep the second
  // task from getting its three.
  st.timer_limit = 3;
  RunWindows([&](WinEnv& env) {
    RegisterTestClass("PLAIN", PlainProc);
    ModuleImage dll;
    // The image, the stub file and the LoadLibrary call must agree on this name.
    dll.entry = "NLTRANS";
    dll.is_dll = true;
    dll.lib_main = DllMain;
    RegisterModuleImage(dll);
    env.dos.AddFile("C:\\WINDOWS\\SYSTEM\\NLTRANS.DLL", MakeStubFile("NLTRANS"));
    HTASK first = 0;
    HWND top = 0, child = 0;
    HGLOBAL own = 0, shared = 0;
    HINSTANCE lib = 0;
    RunAsTask([&] {
      first = GetCurrentTask();
      top = CreateWindow("PLAIN", "top", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
      child = CreateWindow("PLAIN", "child", WS_CHILD, 0, 0, 5, 5, top, 0, 0, nullptr);
      ASSERT_NE(SetTimer(top, 1, 100, nullptr), 0);
      // This timer hangs on no window, so destroying the task's windows cannot be what releases
      // it; the end of the task itself must.
      ASSERT_NE(SetTimer(0, 1, 100, NoTimer), 0);
      ASSERT_NE(SetWindowsHookEx(WH_MSGFILTER, FilterA, 0, GetCurrentTask()), 0u);
      lib = LoadLibrary("NLTRANS.DLL");
      // LoadLibrary reports errors as values up to 32, so a test for nonzero would let a failure
      // pass.
      ASSERT_GT(lib, 32);
      // The two blocks differ in GMEM_SHARE, which decides below which of them outlives the task.
      own = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 380);
      shared = GlobalAlloc(GMEM_FIXED | GMEM_SHARE, 64);
      ASSERT_NE(own, 0);
      ASSERT_NE(shared, 0);
    });
    EXPECT_FALSE(IsTask(first));
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(HookCount(WH_MSGFILTER), 0);
    // The ended task held the only load of the library, so the module must be gone with it.
    EXPECT_EQ(GetModuleHandle("NLTRANS"), 0);
    EXPECT_EQ(GlobalLock(own), nullptr);    // the task's block went with it
    EXPECT_EQ(GlobalFree(own), own);        // a stale handle fails without harm
    EXPECT_NE(GlobalLock(shared), nullptr); // a shareable block outlives the task
    // Only the two calls on the dead handle are recorded, in call order; locking the shared block
    // is valid and adds no line.
    EXPECT_EQ(InvalidHandleCalls(), (std::vector<std::string>{testing::InvalidHandleLine("GlobalLock", "HGLOBAL", own),
                                                              testing::InvalidHandleLine("GlobalFree", "HGLOBAL", own)}));
    ClearInvalidHandleCalls();
    GlobalUnlock(shared);
    EXPECT_EQ(GlobalFree(shared), 0);       // until it is freed
    RunAsTask([&] {
      // Every timer of the limit is free again, and no handle of the dead task comes back.
      EXPECT_NE(GetCurrentTask(), first);
      HWND again = CreateWindow("PLAIN", "again", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
      EXPECT_NE(again, top);
      EXPECT_NE(again, child);
      for (int i = 0; i < 3; ++i) EXPECT_NE(SetTimer(again, static_cast<UINT>(i + 1), 100, nullptr), 0);
      // Three timers fit and the fourth is refused, so the limit itself still stands and was not
      // merely reset to something larger.
      EXPECT_EQ(SetTimer(again, 9, 100, nullptr), 0);
    });
  }, st);
}

// Each of 50 rounds yields one task handle and two window handles, and the 150 values must all
// differ.
TEST(TaskEnd, HandlesOfEndedTasksAndDestroyedWindowsAreNotReusedSoon) {
  RunWindows([&](WinEnv&) {
    RegisterTestClass("PLAIN", PlainProc);
    std::vector<HTASK> tasks;
    std::vector<HWND> windows;
    for (int i = 0; i < 50; ++i) {
      RunAsTask([&] {
        tasks.push_back(GetCurrentTask());
        HWND h = CreateWindow("PLAIN", "w", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
        windows.push_back(h);
        // Destroying the first window before creating the second gives a handle table that reuses
        // the last freed entry the chance to show itself. The second window is left for the task's
        // end to destroy.
        DestroyWindow(h);
        windows.push_back(CreateWindow("PLAIN", "w", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr));
      });
    }
    // Both kinds of handle go into one list, so a window that gets the number of an earlier task
    // fails the test as well.
    std::vector<WORD> all(tasks.begin(), tasks.end());
    all.insert(all.end(), windows.begin(), windows.end());
    // adjacent_find compares neighbours only, so equal handles must first be sorted next to each
    // other.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a handle was given out twice";
  });
}

// --- WinExec's order --------------------------------------------------------------------------------

int ChildMain(HINSTANCE, HINSTANCE, LPSTR cmd, int) {
  Log(std::string("child ") + cmd + " runs");
  // WinExec must come back on the end of the child too, since here no yield will ever wake the
  // caller.
  if (std::string(cmd) == "quick") return 0;   // ends before its first yield
  MSG m;
  PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);       // its first yield
  Log(std::string("child ") + cmd + " after its yield");
  return 0;
}

// The line it logs marks the moment the third task gets the machine, which must not be between the
// child's start and the return of WinExec.
LRESULT OtherProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER) Log("other task runs");
  return DefWindowProc(h, msg, wp, lp);
}

TEST(WinExec, TheCallerGoesOnRightAfterTheNewTasksFirstYieldOrEnd) {
  // "slow" yields once and goes on, "quick" ends without yielding, so both ways back to the caller
  // are covered.
  for (const char* arg : {"slow", "quick"}) {
    SCOPED_TRACE(arg);
    std::vector<std::string> log;
    t_log = &log;
    RunWindows([&](WinEnv& env) {
      RegisterTestClass("OTHER", OtherProc);
      ModuleImage child;
      child.entry = "CHILD";
      child.win_main = ChildMain;
      RegisterModuleImage(child);
      env.dos.AddFile("C:\\WINDOWS\\CHILD.EXE", MakeStubFile("CHILD"));
      HWND other = 0;
      bool other_done = false;
      // This task has a message waiting when WinExec is called. If the scheduler simply went
      // round, it could run before the caller does.
      StartTask("other", [&] {
        other = CreateWindow("OTHER", "o", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
        MSG m;
        while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
        other_done = true;
      });
      RunAsTask([&] {
        while (!other) Yield();
        PostMessage(other, WM_USER, 0, 0);   // the other task has work from here on
        // As with LoadLibrary, results up to 32 are error codes.
        EXPECT_GT(WinExec((std::string("CHILD ") + arg).c_str(), SW_SHOWNORMAL), 32u);
        Log("WinExec returned");
        // Posted after WM_USER, so the other task handles that message first; then GetMessage
        // returns false and its loop ends.
        PostMessage(other, WM_QUIT, 0, 0);
        // The caller stays until the other task is done, because that task writes to variables of
        // the enclosing function.
        MSG m;
        while (!other_done) PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);
      });
    });
    t_log = nullptr;
    // "quick" leaves three lines and "slow" a fourth after its yield. Only the first two have a
    // fixed place, and the size is asserted before they are indexed.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], std::string("child ") + arg + " runs");
    EXPECT_EQ(log[1], "WinExec returned");
  }
}

// --- Message-filter hooks ---------------------------------------------------------------------------

HHOOK g_first = 0, g_second = 0;

LRESULT FirstFilter(int code, WPARAM, LPARAM lp) {
  // A hook must hand a negative code on without acting on it, so this returns before anything is
  // logged.
  if (code < 0) return CallNextHookEx(g_first, code, 0, lp);
  // lParam carries a 32-bit far address, not a host pointer, and has to be turned back before the
  // message can be read.
  const MSG* m = FarTo<MSG>(static_cast<DWORD>(lp));
  Log("first " + std::to_string(code) + " " + std::to_string(m ? m->wParam : -1));
  return m && m->wParam == 0x70 ? 1 : 0;   // F1 is consumed
}

LRESULT SecondFilter(int code, WPARAM, LPARAM lp) {
  Log("second " + std::to_string(code));
  // The answer of the older hook is returned unchanged, so FirstFilter decides whether the message
  // is consumed.
  return CallNextHookEx(g_second, code, 0, lp);   // passes every call on
}

// Both hooks belong to one task. The log shows who was called, in which order and with which code,
// while the return values show whether the message was consumed.
TEST(Hooks, MessageFilterChainPerTaskNewestFirstAndUnhooking) {
  std::vector<std::string> log;
  t_log = &log;
  RunWindows([&](WinEnv&) {
    HTASK hooked = 0;
    bool other_ran = false;
    RunAsTask([&] {
      hooked = GetCurrentTask();
      g_first = SetWindowsHookEx(WH_MSGFILTER, FirstFilter, 0, hooked);
      // Set last, so it is called first and reaches FirstFilter through CallNextHookEx.
      g_second = SetWindowsHookEx(WH_MSGFILTER, SecondFilter, 0, hooked);
      ASSERT_NE(g_first, 0u);
      ASSERT_NE(g_second, 0u);
      EXPECT_EQ(SetWindowsHookEx(WH_MSGFILTER, FirstFilter, 0, 0x7FFE), 0u);   // no such task
      // The key codes show up in decimal in the log: 0x70 is 112 and 0x41 is 65.
      MSG f1{0, WM_KEYDOWN, 0x70, 0, 0, {}};
      MSG other{0, WM_KEYDOWN, 0x41, 0, 0, {}};
      EXPECT_TRUE(CallMsgFilter(&f1, MSGF_DIALOGBOX));
      EXPECT_FALSE(CallMsgFilter(&other, MSGF_DIALOGBOX));
      // SecondFilter logs the -1 and passes it on; FirstFilter passes it on silently, and past the
      // end of the chain the answer is 0.
      EXPECT_EQ(CallHookChain(WH_MSGFILTER, -1, 0, 0), 0);   // a negative code is passed on
      // Another task's dialog loop does not reach these hooks.
      StartTask("other", [&] {
        // The same F1 that was consumed above gets through here, because the hooks are tied to the
        // other task. Neither filter logs a line for it.
        MSG m{0, WM_KEYDOWN, 0x70, 0, 0, {}};
        EXPECT_FALSE(CallMsgFilter(&m, MSGF_DIALOGBOX));
        other_ran = true;
      });
      while (!other_ran) Yield();
      EXPECT_TRUE(UnhookWindowsHookEx(g_second));
      EXPECT_FALSE(UnhookWindowsHookEx(g_second));
      EXPECT_EQ(CallNextHookEx(g_second, 0, 0, 0), 0);   // a hook no longer set passes nothing
      // With the newer hook gone, FirstFilter is called directly, and MSGF_MESSAGEBOX appears as
      // code 1 in the last log line.
      EXPECT_TRUE(CallMsgFilter(&f1, MSGF_MESSAGEBOX));
      EXPECT_TRUE(UnhookWindowsHookEx(g_first));
      EXPECT_FALSE(CallMsgFilter(&f1, MSGF_DIALOGBOX));
      EXPECT_EQ(HookCount(WH_MSGFILTER), 0);
    });
  });
  t_log = nullptr;
  // F1 and the other key each pass through both filters with code 0, then comes the negative code,
  // and the last entry follows the unhooking. Calls after that, and the other task's call, leave
  // nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"second 0", "first 0 112", "second 0", "first 0 65",
                                           "second -1", "first 1 112"}));
}

// --- Error mode and the critical-error box -----------------------------------------------------------

TEST(ErrorMode, BelongsToTheTaskThatSetsIt) {
  // Two tasks overlap: "pump" sets its mode and stays alive while the second reads its own. The
  // flags pump_set and done force that order.
  RunWindows([&](WinEnv&) {
    std::vector<int> boxes;
    SetCriticalErrorBox([&](int drive, bool writing) {
      // Drive and direction are packed into one number: drive 1 while writing gives 1 * 10 + 1 =
      // 11.
      boxes.push_back(drive * 10 + (writing ? 1 : 0));
      return true;   // retry
    });
    bool pump_set = false, done = false;
    StartTask("pump", [&] {
      // Bit 0 of the mode asks that critical errors fail at once without a box; the 0 returned is
      // this task's own earlier mode.
      EXPECT_EQ(SetErrorMode(0x8001), 0);
      pump_set = true;
      while (!done) Yield();
      // 3 is the DOS answer for "fail". The call comes after the other task has had its box, so
      // the mode must still belong to this task.
      EXPECT_EQ(AnswerCriticalError(0, false), 3);   // fails, no box
    });
    RunAsTask([&] {
      while (!pump_set) Yield();
      // "pump" is still running with 0x8001 here, so a mode shared by the tasks would show up.
      EXPECT_EQ(ErrorMode(), 0);
      EXPECT_EQ(AnswerCriticalError(1, true), 1);   // the box asked, the operator retried
      done = true;
      Yield();
    });
    // "pump" answers its error only after done is set, so the boxes are compared once no task is
    // left that could add one.
    WaitFromOutside([&] { return TaskCount() == 0; }, sim::Sec(10));
    EXPECT_EQ(boxes, std::vector<int>{11});
  });
}

// --- The debugging kernel ---------------------------------------------------------------------------

TEST(DebugKernel, AnswersItsValuesAndRecordsWhatIsWrittenBack) {
  Settings st;
  st.debug_kernel = true;
  st.debug_options = 0x0003FFFF;
  st.debug_filter = 0x0001FFFF;
  RunWindows([&](WinEnv&) {
    WINDEBUGINFO info;
    // A marker value: the call asks for options and filter only and must not touch this field.
    info.dwAllocBreak = 77;
    ASSERT_TRUE(GetWinDebugInfo(&info, WDI_OPTIONS | WDI_FILTER));
    EXPECT_EQ(info.flags, WDI_OPTIONS | WDI_FILTER);
    EXPECT_EQ(info.dwOptions, 0x0003FFFFu);
    EXPECT_EQ(info.dwFilter, 0x0001FFFFu);
    EXPECT_EQ(info.dwAllocBreak, 77u);   // not asked for: left as it was
    // What a program that keeps only some options writes back.
    info.dwOptions &= 0x0025;
    // With the starting values this keeps 0x0001FFFF & 0x0C09 = 0x0C09, and the line above
    // 0x0003FFFF & 0x0025 = 0x0025.
    info.dwFilter &= 0x0C09;
    ASSERT_TRUE(SetWinDebugInfo(&info));
    EXPECT_TRUE(LastDebugInfoWritten().written);
    EXPECT_EQ(LastDebugInfoWritten().info.dwOptions, 0x0025u);
    EXPECT_EQ(LastDebugInfoWritten().info.dwFilter, 0x0C09u);
    // A write of the filter alone keeps the options.
    WINDEBUGINFO filter_only;
    // flags selects the fields that are written, so dwOptions needs no value here.
    filter_only.flags = WDI_FILTER;
    filter_only.dwFilter = 0x0001;
    ASSERT_TRUE(SetWinDebugInfo(&filter_only));
    WINDEBUGINFO now;
    ASSERT_TRUE(GetWinDebugInfo(&now, WDI_OPTIONS | WDI_FILTER));
    EXPECT_EQ(now.dwOptions, 0x0025u);
    EXPECT_EQ(now.dwFilter, 0x0001u);
  }, st);
}

// --- ExitWindows from a program ---------------------------------------------------------------------

HWND g_mine = 0;
LRESULT EndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // Until g_mine is set each window counts as "other"; the caller sets it before its first
  // ExitWindows, when the logging starts to matter.
  const std::string title = h == g_mine ? "mine" : "other";
  if (msg == WM_QUERYENDSESSION) {
    Log(std::string(title) + " asked");
    // Window words start at 0, so a window refuses until a test sets its word to 1.
    return GetWindowWord(h, 0) == 0 ? 0 : 1;   // window word 0: 1 agrees
  }
  if (msg == WM_ENDSESSION) Log(std::string(title) + " ends " + std::to_string(wp));
  // The expected log has no such line: an agreed ending sends WM_ENDSESSION and destroys no
  // window.
  if (msg == WM_DESTROY) Log(std::string(title) + " destroyed");
  return DefWindowProc(h, msg, wp, lp);
}

// The caller asks to end Windows twice, first with one window refusing, then with both agreeing.
// After that the test watches from outside that no task gets another turn.
TEST(ExitWindows, AProgramsCallRunsTheProtocolAndOnAgreementNothingRunsAgain) {
  std::vector<std::string> log;
  t_log = &log;
  RunWindows([&](WinEnv&) {
    WNDCLASS wc;
    wc.lpfnWndProc = EndProc;
    // Two extra bytes make room for the one window word, at offset 0, that holds the answer.
    wc.cbWndExtra = 2;
    wc.lpszClassName = "END";
    RegisterClass(&wc);
    HWND other = 0;
    int spins = 0;
    StartTask("other", [&] {
      other = CreateWindow("END", "other", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
      MSG m;
      // The loop has no way out, so spins keeps growing for as long as this task is given the
      // machine.
      for (;;) {
        ++spins;
        if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
      }
    });
    StartTask("caller", [&] {
      while (!other) Yield();
      HWND mine = CreateWindow("END", "mine", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
      g_mine = mine;
      SetWindowWord(mine, 0, 1);
      // Windows are asked from front to back, so this fixes "mine" as the first one in the log.
      BringWindowToTop(mine);
      // "mine" agrees and "other" refuses; both are then told with wParam 0 that the session goes
      // on, and the call returns.
      EXPECT_FALSE(ExitWindows(0, 0));   // "other" refuses
      Log("refused");
      SetWindowWord(other, 0, 1);
      ExitWindows(0x42, 0);
      // This line must never reach the log, because an agreed ExitWindows does not return to its
      // caller.
      Log("after an agreed ExitWindows");
    });
    // The caller cannot report success itself, so the wait runs outside the tasks.
    ASSERT_TRUE(WaitFromOutside([] { return ExitWindowsAgreed(); }, sim::Sec(60)));
    // Taken after the agreement; if the count moves in the second that follows, a task was still
    // scheduled.
    const int spins_then = spins;
    sim::Machine& m = SessionMachine();
    const sim::Nanos until = m.Now() + sim::Sec(1);
    while (m.Now() < until) m.IdlePoll();   // a second of machine time, ticks and all
    EXPECT_EQ(spins, spins_then) << "a task ran after Windows ended";
    EXPECT_EQ(ExitWindowsReturnCode(), 0x42u);
    // The log compared below also proves that this call asked no window.
    EXPECT_FALSE(ExitWindows(0, 0));   // outside any task: no protocol
  });
  t_log = nullptr;
  EXPECT_EQ(log, (std::vector<std::string>{"mine asked", "other asked", "mine ends 0", "other ends 0",
                                           "refused", "mine asked", "other asked", "mine ends 1",
                                           "other ends 1"}));
}

}  // namespace
}  // namespace win
