// Tasks, queues, sent and posted messages, timers, windows and the ending of the session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win16/tests/win_fixture.h"

namespace win {
namespace {

// Test records live in plain globals: the tasks run on the machine's thread, not the test's.

using testing::RegisterTestClass;
using testing::RunAsTask;
using testing::RunWindows;
using testing::SpinFor;
using testing::WinEnv;

std::vector<std::string>* t_log = nullptr;
// Does nothing while no test has set t_log, so window procedures may call it at any time.
void Log(std::string s) { if (t_log) t_log->push_back(std::move(s)); }

// Window titles serve as names in the log; the buffer holds 63 characters and the closing NUL.
std::string Name(HWND h) {
  char buf[64];
  GetWindowText(h, buf, sizeof buf);
  return buf;
}

// Logs every message above WM_USER as "<title>:<msg-WM_USER>:<wParam>" and answers wParam*2.
LRESULT LoggingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg >= WM_USER) {
    // Logged before the message is acted on, so a nested send appears after the line of the
    // message that caused it.
    Log(Name(h) + ":" + std::to_string(msg - WM_USER) + ":" + std::to_string(wp));
    if (msg == WM_USER + 9) {   // a nested send back to the window named in lParam
      // The window in lParam belongs to a task that is itself waiting in SendMessage, so this
      // comes back only if a waiting sender still answers messages sent to it.
      const LRESULT r = SendMessage(static_cast<HWND>(lp), WM_USER + 10, static_cast<WPARAM>(wp + 1), 0);
      Log(Name(h) + ":nested=" + std::to_string(r));
    }
    // wParam becomes the exit code that MessageLoopTask returns.
    if (msg == WM_USER + 5) PostQuitMessage(wp);
    // The doubled value lets a sender check that the reply belongs to its own message: 3 must come
    // back as 6.
    return wp * 2;
  }
  return DefWindowProc(h, msg, wp, lp);
}

// A task that creates a window titled `title` and runs a message loop until WM_QUIT.
int MessageLoopTask(const char* title, HWND* out) {
  *out = CreateWindow("LOG", title, WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  // GetMessage has just stored WM_QUIT in m, so wParam is the value given to PostQuitMessage.
  return m.wParam;
}

// "A" only runs its loop and "B" drives it, so the order of the log shows when posted and sent
// messages are handled.
TEST(Messages, TwoTasksExchangePostedAndSentMessages) {
  std::vector<std::string> log;
  t_log = &log;
  RunWindows([&](WinEnv&) {
    RegisterTestClass("LOG", LoggingProc);
    HWND a = 0, b = 0;
    bool a_done = false, b_done = false;
    StartTask("A", [&] {
      MessageLoopTask("A", &a);
      a_done = true;
    });
    StartTask("B", [&] {
      b = CreateWindow("LOG", "B", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
      while (!a) Yield();
      // It stays in A's queue until A fetches it, which lets the send on the next line overtake
      // it.
      EXPECT_TRUE(PostMessage(a, WM_USER + 1, 7, 0x12345678));
      EXPECT_EQ(SendMessage(a, WM_USER + 2, 3, 0), 6);   // sent runs before the posted one
      // While B waits, A sends message 10 with 21 back to it and gets 42; then A answers the outer
      // call with 20 * 2 = 40.
      EXPECT_EQ(SendMessage(a, WM_USER + 9, 20, b), 40);  // A sends back to B meanwhile
      // Posted rather than sent, so that it passes through A's loop, where PostQuitMessage then
      // ends the loop.
      PostMessage(a, WM_USER + 5, 0, 0);
      b_done = true;
    });
    EXPECT_TRUE(WaitFromOutside([&] { return a_done && b_done; }, sim::Sec(60)));
  });
  t_log = nullptr;
  EXPECT_EQ(log, (std::vector<std::string>{"A:2:3", "A:1:7", "A:9:20", "B:10:21", "A:nested=42",
                                           "A:5:0"}));
}

// Giving up the machine and answering sent messages are separate steps. "A" first only
// relinquishes, and the waiting send must stay unanswered until it peeks.
TEST(Messages, RelinquishLetsOthersRunButLeavesSendsWaiting) {
  std::vector<std::string> log;
  t_log = &log;
  RunWindows([&](WinEnv&) {
    RegisterTestClass("LOG", LoggingProc);
    HWND a = 0;
    bool a_done = false, b_done = false;
    StartTask("A", [&] {
      a = CreateWindow("LOG", "A", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
      // B's first log line ends the loop. B sends right after logging it, so when A runs again the
      // send is already waiting.
      while (!b_done && log.empty()) {
        RelinquishToOtherTasks();
        // Ends the loop if B never gets to run, so that the test fails on its log instead of
        // hanging.
        if (GetTickCount() > 2000) break;
      }
      // Logged before the first PeekMessage, so "A:2:1" in front of it would mean that
      // relinquishing had delivered the send.
      Log("A:relinquished");
      MSG m;
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
      a_done = true;
    });
    StartTask("B", [&] {
      while (!a) Yield();
      Log("B:send");
      SendMessage(a, WM_USER + 2, 1, 0);
      Log("B:replied");
      b_done = true;
    });
    EXPECT_TRUE(WaitFromOutside([&] { return a_done && b_done; }, sim::Sec(60)));
  });
  t_log = nullptr;
  EXPECT_EQ(log, (std::vector<std::string>{"B:send", "A:relinquished", "A:2:1", "B:replied"}));
}

std::vector<std::pair<UINT, DWORD>>* t_timer_calls = nullptr;
void TimerProc(HWND h, UINT msg, UINT id, DWORD ticks) {
  // The timer was set without a window, so its callback must see a null handle.
  EXPECT_EQ(h, 0);
  EXPECT_EQ(msg, WM_TIMER);
  if (t_timer_calls) t_timer_calls->push_back({id, ticks});
}

// DispatchMessage is the only way to the callback here: the loop fetches WM_TIMER, checks what it
// carries and passes it on until three calls are recorded.
TEST(Timers, NullWindowTimerFiresThroughDispatchMessage) {
  std::vector<std::pair<UINT, DWORD>> calls;
  t_timer_calls = &calls;
  RunWindows([&](WinEnv&) {
    RunAsTask([&] {
      const DWORD start = GetTickCount();
      const UINT id = SetTimer(0, 1, 200, TimerProc);
      ASSERT_NE(id, 0);
      MSG m;
      // The size is checked first, so the loop does not wait for a fourth timer message.
      while (calls.size() < 3 && GetMessage(&m, 0, 0, 0)) {
        EXPECT_EQ(m.message, WM_TIMER);
        EXPECT_EQ(m.wParam, id);
        // With no window to look up, the callback travels in lParam as a 32-bit code address, and
        // DispatchMessage calls it from there.
        EXPECT_EQ(m.lParam, static_cast<LPARAM>(CodeAddressOf(reinterpret_cast<FARPROC>(TimerProc))));
        DispatchMessage(&m);
      }
      EXPECT_TRUE(KillTimer(0, id));
      ASSERT_EQ(calls.size(), 3u);
      EXPECT_GE(calls[0].second - start, 200u);
      EXPECT_GE(calls[2].second - calls[1].second, 200u);
      // Time moves in steps of about 55 ms, so a 200 ms period can be noticed up to one step late;
      // 60 covers that.
      EXPECT_LT(calls[2].second - calls[1].second, 200u + 60u);   // one tick of slack
      // No WM_TIMER after KillTimer.
      SpinFor(600);
      // PM_NOYIELD keeps other tasks out, so the check concerns only what is waiting for this task
      // now.
      EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD));
    });
  });
  t_timer_calls = nullptr;
}

TEST(Timers, WmTimerOnlyWhenTheQueueIsOtherwiseEmptyAndMissedPeriodsMerge) {
  RunWindows([&](WinEnv&) {
    RegisterTestClass("LOG", LoggingProc);
    RunAsTask([&] {
      HWND w = CreateWindow("LOG", "W", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
      // A timer with a window keeps the id it is given, unlike a windowless one.
      ASSERT_EQ(SetTimer(w, 7, 100, nullptr), 7);
      // Posted before any time passes; WM_TIMER must still come behind them although it falls due
      // long before they are fetched.
      for (WPARAM i = 0; i < 3; ++i) PostMessage(w, WM_USER + 1, i, 0);
      SpinFor(1000);   // ten periods pass
      std::vector<UINT> got;
      MSG m;
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) {
        got.push_back(m.message);
        if (m.message == WM_TIMER) {
          EXPECT_EQ(m.wParam, 7);
          EXPECT_EQ(m.lParam, 0);
        }
      }
      // A thousand milliseconds at 100 each make ten periods, yet one WM_TIMER stands for all of
      // them.
      EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_USER + 1, WM_USER + 1, WM_TIMER}));
      // A message posted while the timer is due still comes first.
      SpinFor(150);
      // The timer has been due for at least part of the 150 ms, so the later post overtakes it.
      PostMessage(w, WM_USER + 2, 0, 0);
      ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
      EXPECT_EQ(m.message, WM_USER + 2);
      ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
      EXPECT_EQ(m.message, WM_TIMER);
    });
  });
}

// The limit of three is filled first, then one timer is given back, and that single place is
// reused to walk through the ids.
TEST(Timers, IdsSkipZeroAndFFF1AndTheLimitHolds) {
  Settings st;
  st.timer_limit = 3;
  RunWindows([&](WinEnv&) {
    RunAsTask([&] {
      UINT a = SetTimer(0, 1, 100, TimerProc);
      UINT b = SetTimer(0, 1, 100, TimerProc);
      EXPECT_NE(a, b);   // the id given is ignored
      EXPECT_NE(SetTimer(0, 0, 100, TimerProc), 0);
      // Three timers are live at this point, so the fourth gets 0.
      EXPECT_EQ(SetTimer(0, 0, 100, TimerProc), 0);   // the limit
      KillTimer(0, b);
      // Walk the id space around the wrap: no id is ever 0 or 0xFFF1.
      for (int i = 0; i < 0x10010; ++i) {
        // The count 0x10010 is 65552, 16 more than there are 16-bit numbers, so ids handed out in
        // sequence must wrap within the loop.
        const UINT id = SetTimer(0, 0, 100, TimerProc);
        ASSERT_NE(id, 0);
        ASSERT_NE(id, 0xFFF1);
        // Two timers from above stay alive, so without this the second round would hit the limit.
        KillTimer(0, id);
      }
    });
  }, st);
}

// Three messages for two windows wait in one queue. Each peek narrows by window or number and must
// find its message regardless of what stands before it.
TEST(Messages, PeekMessageFiltersAndRemoval) {
  RunWindows([&](WinEnv&) {
    RegisterTestClass("LOG", LoggingProc);
    RunAsTask([&] {
      HWND w1 = CreateWindow("LOG", "1", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
      HWND w2 = CreateWindow("LOG", "2", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
      PostMessage(w1, WM_USER + 1, 1, 0);
      PostMessage(w2, WM_USER + 2, 2, 0);
      PostMessage(w1, 1010, 3, 0);   // a private number below WM_USER passes unchanged
      MSG m;
      // The desktop window owns none of the three messages, so this filter matches nothing.
      EXPECT_FALSE(PeekMessage(&m, GetDesktopWindow(), 0, 0, PM_NOREMOVE));
      // Looked at but left in the queue; the same message must turn up again in the peek after
      // PostQuitMessage.
      ASSERT_TRUE(PeekMessage(&m, w2, 0, 0, PM_NOREMOVE));
      EXPECT_EQ(m.message, WM_USER + 2);
      // The range covers numbers 1010 to 1011, so it skips the two earlier messages and takes the
      // last one posted.
      ASSERT_TRUE(PeekMessage(&m, 0, 1010, 1011, PM_REMOVE));
      EXPECT_EQ(m.wParam, 3);
      ASSERT_TRUE(PeekMessage(&m, w1, 0, 0, PM_REMOVE));
      EXPECT_EQ(m.message, WM_USER + 1);
      EXPECT_FALSE(PeekMessage(&m, w1, 0, 0, PM_REMOVE));
      PostQuitMessage(4);
      ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));   // posted before the quit
      EXPECT_EQ(m.hwnd, w2);
      // With the queue empty the quit is delivered: GetMessage returns false and still fills in
      // the message with exit code 4.
      EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
      EXPECT_EQ(m.message, WM_QUIT);
      EXPECT_EQ(m.wParam, 4);
    });
  });
}

TEST(Messages, PostMessageFailsForABadWindowAndAFullQueue) {
  RunWindows([&](WinEnv&) {
    RegisterTestClass("LOG", LoggingProc);
    RunAsTask([&] {
      HWND w = CreateWindow("LOG", "W", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
      // The queue holds eight messages by default, so the ninth post below must fail.
      for (int i = 0; i < 8; ++i) EXPECT_TRUE(PostMessage(w, WM_USER, 0, 0));
      EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
      EXPECT_FALSE(PostMessage(0x7777, WM_USER, 0, 0));
      DestroyWindow(w);
      // The window is gone by now, so this fails for its handle and not for the full queue; the
      // record below tells the two cases apart.
      EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
      EXPECT_TRUE(SetMessageQueue(20));
      // Addressed to the task, so it needs no window and works after w is destroyed.
      EXPECT_TRUE(PostAppMessage(GetCurrentTask(), WM_USER, 0, 0));
      // The two handles that name no window are recorded; a full queue is no misuse.
      EXPECT_EQ(InvalidHandleCalls(), (std::vector<std::string>{testing::InvalidHandleLine("PostMessage", "HWND", 0x7777),
                                                                testing::InvalidHandleLine("PostMessage", "HWND", w)}));
      ClearInvalidHandleCalls();
    });
  });
}

TEST(Messages, PostMessageFromAnInterruptHandlerWakesAWaitingTask) {
  RunWindows([&](WinEnv& env) {
    RegisterTestClass("LOG", LoggingProc);
    RunAsTask([&] {
      HWND w = CreateWindow("LOG", "W", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
      const DWORD start = GetTickCount();
      // The handler is due after 500 ms and takes w by value. Until then the task sleeps in
      // GetMessage with nothing in its queue.
      env.machine->Raise([w] { EXPECT_TRUE(PostMessage(w, 1011, 5, 0)); }, sim::Ms(500));
      MSG m;
      ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
      EXPECT_EQ(m.message, 1011);
      // The tick count moves in steps of about 55 ms, so 500 ms may read as little as 445; 440
      // leaves a margin.
      EXPECT_GE(GetTickCount() - start, 440u);
    });
  });
}

std::vector<std::string>* t_events = nullptr;
LRESULT t_query_open = 0;
LRESULT t_create_result = 0;
// Records the life of a window. The answers to WM_CREATE and WM_QUERYOPEN come from globals, so a
// test can change them between calls.
LRESULT EventProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto log = [&](const char* s) { if (t_events) t_events->push_back(s); };
  switch (msg) {
    // A result of -1 makes CreateWindow fail; 0 lets it go on.
    case WM_CREATE: log("create"); return t_create_result;
    case WM_DESTROY: log("destroy"); return 0;
    case WM_NCDESTROY: log("ncdestroy"); return 0;
    case WM_QUERYOPEN: log("queryopen"); return t_query_open;
    // Falls through to DefWindowProc, whose handling of WM_CLOSE destroys the window.
    case WM_CLOSE: log("close"); break;
    default: break;
  }
  return DefWindowProc(h, msg, wp, lp);
}

// The test sends only the commands; restoring, closing and destroying are left to DefWindowProc,
// and the event list shows which messages it produced.
TEST(Windows, DefWindowProcCloseRestoreAndCreateFailure) {
  std::vector<std::string> ev;
  t_events = &ev;
  RunWindows([&](WinEnv&) {
    RegisterTestClass("EV", EventProc);
    RunAsTask([&] {
      HWND w = CreateWindow("EV", "W", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, 0, 0, 0,
                            nullptr);
      ASSERT_NE(w, 0);
      ShowWindow(w, SW_SHOWMINIMIZED);
      EXPECT_TRUE(IsIconic(w));
      // A minimized window still counts as visible.
      EXPECT_TRUE(IsWindowVisible(w));
      t_query_open = 0;
      SendMessage(w, WM_SYSCOMMAND, SC_RESTORE, 0);
      EXPECT_TRUE(IsIconic(w));   // WM_QUERYOPEN said no
      t_query_open = 1;
      // A double click on the caption of an iconic window asks for a restore too, and WM_QUERYOPEN
      // now agrees.
      SendMessage(w, WM_NCLBUTTONDBLCLK, 0, 0);
      EXPECT_FALSE(IsIconic(w));
      SendMessage(w, WM_SYSCOMMAND, SC_CLOSE | 3, 0);   // the low four bits do not count
      EXPECT_FALSE(IsWindow(w));
      t_create_result = -1;
      // A refused creation still sends destroy and ncdestroy, so the procedure can free what it
      // took in WM_CREATE.
      EXPECT_EQ(CreateWindow("EV", "X", 0, 0, 0, 1, 1, 0, 0, 0, nullptr), 0);
      t_create_result = 0;
      // An unknown class has no procedure to call, so this failure adds nothing to the events.
      EXPECT_EQ(CreateWindow("NOCLASS", "X", 0, 0, 0, 1, 1, 0, 0, 0, nullptr), 0);
    });
  });
  t_events = nullptr;
  EXPECT_EQ(ev, (std::vector<std::string>{"create", "queryopen", "queryopen", "close", "destroy",
                                          "ncdestroy", "create", "destroy", "ncdestroy"}));
}

BOOL CollectProc(HWND h, LPARAM lp) {
  // lParam carries the far address of the caller's vector; entries are appended, so the caller
  // must clear it before a second run.
  FarTo<std::vector<HWND>>(static_cast<DWORD>(lp))->push_back(h);
  // Returning FALSE would end the enumeration early.
  return TRUE;
}

TEST(Windows, TreeFindEnumPropsWordsAndRegisteredMessages) {
  RunWindows([&](WinEnv&) {
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "BLDWPUMP";
    // Four extra bytes hold the LONG that SetWindowLong stores at offset 0 further down.
    wc.cbWndExtra = 4;
    wc.hbrBackground = 6;
    ASSERT_NE(RegisterClass(&wc), 0);
    EXPECT_EQ(RegisterClass(&wc), 0);   // the module holds the name already
    UINT msg_a = 0;
    HWND top = 0, hidden = 0;
    RunAsTask([&] {
      top = CreateWindow("BLDWPUMP", "Kestrova KV Client Pump", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 9, 9, 0, 0, 0,
                         nullptr);
      hidden = CreateWindow("bldwpump", "Hidden", WS_OVERLAPPED, 0, 0, 9, 9, 0, 0, 0, nullptr);
      HWND c1 = CreateWindow("BLDWPUMP", "c1", WS_CHILD, 0, 0, 1, 1, top, 101, 0, nullptr);
      HWND c2 = CreateWindow("BLDWPUMP", "c2", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, top, 102, 0, nullptr);
      EXPECT_EQ(GetParent(c1), top);
      // Children keep the order of their creation, c1 before c2, while among top-level windows the
      // newest is in front.
      EXPECT_EQ(GetWindow(top, GW_CHILD), c1);
      EXPECT_EQ(GetWindow(c1, GW_HWNDNEXT), c2);
      EXPECT_EQ(GetWindow(c2, GW_HWNDNEXT), 0);
      // For a child window the menu argument of CreateWindow is its control id.
      EXPECT_EQ(GetDlgCtrlID(c2), 102);
      EXPECT_TRUE(GetWindowLong(c2, GWL_STYLE) & WS_CHILD);
      // Both top-level windows have this class; "hidden" was created last and is therefore in
      // front.
      EXPECT_EQ(FindWindow("BLDWPUMP", nullptr), hidden);   // hidden windows are found; front first
      EXPECT_EQ(FindWindow("bldwpump", "Kestrova KV Client Pump"), top);
      // The title has to match as a whole; the beginning of it is not enough.
      EXPECT_EQ(FindWindow("BLDWPUMP", "Kestrova KV Client"), 0);
      SetWindowText(top, "Kestrova KV Client Pump - PUMP1");
      EXPECT_EQ(FindWindow(nullptr, "Kestrova KV Client Pump - PUMP1"), top);
      std::vector<HWND> all;
      // A host pointer need not fit in an LPARAM, so the vector is passed by a far address, which
      // CollectProc turns back.
      EnumWindows(CollectProc, static_cast<LPARAM>(FarPtrFrom(&all)));
      // Only top-level windows are listed; c1 and c2 are missing although they have the same
      // class.
      EXPECT_EQ(all, (std::vector<HWND>{hidden, top}));
      BringWindowToTop(top);
      EXPECT_EQ(GetActiveWindow(), top);
      all.clear();
      EnumWindows(CollectProc, static_cast<LPARAM>(FarPtrFrom(&all)));
      EXPECT_EQ(all, (std::vector<HWND>{top, hidden}));
      EXPECT_EQ(GetWindowTask(top), GetCurrentTask());
      EXPECT_TRUE(SetProp(top, "BLDPROPHBRUSH", 0x1234));
      // Property names ignore case, as do class names.
      EXPECT_EQ(GetProp(top, "bldprophbrush"), 0x1234);
      EXPECT_EQ(RemoveProp(top, "BLDPROPHBRUSH"), 0x1234);
      EXPECT_EQ(GetProp(top, "BLDPROPHBRUSH"), 0);
      EXPECT_EQ(SetClassWord(top, GCW_HBRBACKGROUND, 9), 6);
      // The value belongs to the class, so a change made through one window is seen through the
      // other.
      EXPECT_EQ(GetClassWord(hidden, GCW_HBRBACKGROUND), 9);
      SetWindowLong(top, 0, 0x11223344);
      EXPECT_EQ(GetWindowLong(top, 0), 0x11223344);
      char cls[32];
      EXPECT_EQ(GetClassName(top, cls, sizeof cls), 8);
      EXPECT_STREQ(cls, "BLDWPUMP");
      msg_a = RegisterWindowMessage("BLDToolbarMessage");
    });
    EXPECT_FALSE(IsWindow(top));   // the task's windows went with it
    RunAsTask([&] {
      // The name keeps its number after the task that registered it has ended, and its case does
      // not matter.
      EXPECT_EQ(RegisterWindowMessage("bldtoolbarmessage"), msg_a);
      // Registered messages get numbers from 0xC000 up, clear of the private WM_USER range.
      EXPECT_GE(RegisterWindowMessage("BLDHelpMessage"), 0xC000);
      EXPECT_NE(RegisterWindowMessage("BLDHelpMessage"), msg_a);
    });
    EXPECT_GE(msg_a, 0xC000);
  });
}

LRESULT t_answers[3];
std::vector<std::string>* t_end_log = nullptr;
LRESULT EndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // Window word 0 holds the number of the task that made the window, and it picks the answer from
  // t_answers.
  const int i = GetWindowWord(h, 0);
  if (msg == WM_QUERYENDSESSION) {
    t_end_log->push_back("q" + std::to_string(i));
    return t_answers[i];
  }
  if (msg == WM_ENDSESSION) {
    t_end_log->push_back("e" + std::to_string(i) + "=" + std::to_string(wp));
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

// Three tasks own one window each. A fourth calls QueryEndSession twice, first with the middle
// window refusing and then with all agreeing.
TEST(Windows, EndingAsksEveryTopLevelWindowInOrderAndStopsAtTheFirstNo) {
  std::vector<std::string> log;
  t_end_log = &log;
  RunWindows([&](WinEnv&) {
    WNDCLASS wc;
    wc.lpfnWndProc = EndProc;
    wc.lpszClassName = "END";
    wc.cbWndExtra = 2;
    RegisterClass(&wc);
    bool stop = false;
    int started = 0;
    for (int i = 0; i < 3; ++i) {
      // The number is captured by value because the loop variable has moved on by the time the
      // task runs.
      StartTask("t" + std::to_string(i), [&, i] {
        HWND w = CreateWindow("END", "w", WS_OVERLAPPED, 0, 0, 1, 1, 0, 0, 0, nullptr);
        SetWindowWord(w, 0, static_cast<WORD>(i));
        // Counted only after the window word is set, so the wait below also ensures that each
        // window knows its number.
        ++started;
        MSG m;
        while (!stop && GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
      });
    }
    ASSERT_TRUE(WaitFromOutside([&] { return started == 3; }));
    // Window order is front first: the last created is asked first.
    t_answers[0] = t_answers[2] = 1;
    t_answers[1] = 0;
    // Starts as TRUE, so the FALSE expected below must come from the call.
    BOOL r = TRUE;
    RunAsTask([&] { r = QueryEndSession(); });
    EXPECT_FALSE(r);
    // Window 2 agrees and window 1 refuses, so window 0 is never asked. Only the two that were
    // asked hear the outcome, with wParam 0.
    EXPECT_EQ(log, (std::vector<std::string>{"q2", "q1", "e2=0", "e1=0"}));
    log.clear();
    t_answers[1] = 1;
    RunAsTask([&] { r = QueryEndSession(); });
    EXPECT_TRUE(r);
    EXPECT_EQ(log, (std::vector<std::string>{"q2", "q1", "q0", "e2=1", "e1=1", "e0=1"}));
    // Two questions in the first round and three in the second.
    EXPECT_EQ(EndSessionQueries().size(), 5u);
    stop = true;
  });
  t_end_log = nullptr;
}

// A window lets its properties go while it is destroyed: they are still there in WM_DESTROY
// and WM_NCDESTROY.
HANDLE t_prop_at_destroy = 0, t_prop_at_ncdestroy = 0;
LRESULT PropOwnerProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // RemoveProp returns the stored value, so a property already gone would read as 0.
  if (msg == WM_DESTROY) t_prop_at_destroy = RemoveProp(h, "FIRST");
  // This one is only read and never removed by the program, so it must survive WM_DESTROY without
  // help.
  if (msg == WM_NCDESTROY) t_prop_at_ncdestroy = GetProp(h, "SECOND");
  return DefWindowProc(h, msg, wp, lp);
}

TEST(Windows, PropertiesAreThereWhileTheWindowIsDestroyed) {
  // Cleared first, so the values checked at the end must come from this run's window.
  t_prop_at_destroy = t_prop_at_ncdestroy = 0;
  RunWindows([](WinEnv&) {
    RegisterTestClass("PROPOWNER", PropOwnerProc);
    RunAsTask([] {
      const HWND w = CreateWindow("PROPOWNER", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
      SetProp(w, "FIRST", 0x11);
      SetProp(w, "SECOND", 0x22);
      // Both messages are sent before DestroyWindow returns, so the two globals are filled by
      // then.
      DestroyWindow(w);
    });
  });
  EXPECT_EQ(t_prop_at_destroy, 0x11);
  EXPECT_EQ(t_prop_at_ncdestroy, 0x22);
}

}  // namespace
}  // namespace win
