// The mouse as scripts move it: WM_SETCURSOR and the class cursors, SetCursor and ShowCursor,
// drags with the capture, double clicks by class style.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/resource.h"
#include "platform/win16/script.h"
#include "platform/win16/text.h"
#include "platform/win16/tests/win_fixture.h"

namespace win {
namespace {

using testing::RunAsTask;
using testing::RunWindows;
using testing::WinEnv;

// Test records live in plain globals: the tasks run on the machine's thread, not the test's.
std::vector<std::string>* t_log = nullptr;
void Log(const std::string& s) {
  if (t_log) t_log->push_back(s);
}

std::string Who(HWND h) {
  const int id = GetDlgCtrlID(h);
  return (GetWindowLong(h, GWL_STYLE) & WS_CHILD) ? std::to_string(id) : "main";
}

// The main window sees WM_SETCURSOR for itself and, through their default processing, for
// its children; over control 12 it shows the wait cursor itself, as a help-line owner would.
LRESULT MainProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SETCURSOR) {
    Log("setcursor " + Who(static_cast<HWND>(wp)) + " " + std::to_string(static_cast<int16_t>(LOWORD(lp))) + " " +
        std::to_string(HIWORD(lp)));
    if (GetDlgCtrlID(static_cast<HWND>(wp)) == 12 && (GetWindowLong(static_cast<HWND>(wp), GWL_STYLE) & WS_CHILD)) {
      SetCursor(LoadCursor(0, IDC_WAIT));
      return TRUE;
    }
  }
  return DefWindowProc(h, msg, wp, lp);
}

std::string CursorLine() {
  const std::string d = StructuralDump();
  const size_t at = d.find("cursor: ");
  return at == std::string::npos ? "" : d.substr(at + 8, d.find('\n', at) - at - 8);
}

TEST(Cursor, SetCursorFollowsTheWindowUnderTheMouseAndItsParent) {
  std::vector<std::string> log, cursors;
  t_log = &log;
  RunWindows([&](WinEnv&) {
    WNDCLASS wc;
    wc.lpfnWndProc = MainProc;
    wc.lpszClassName = "CURSORMAIN";
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    RegisterClass(&wc);
    RunAsTask([&] {
      const HWND w = CreateWindow("CURSORMAIN", "Cursor", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200, 0, 0, 0,
                                  nullptr);
      CreateWindow("Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 100, 20, w, static_cast<HMENU>(11), 0, nullptr);
      CreateWindow("Button", "Go", WS_CHILD | WS_VISIBLE, 10, 40, 60, 20, w, static_cast<HMENU>(12), 0, nullptr);
      CreateWindow("Static", "Label", WS_CHILD | WS_VISIBLE, 10, 70, 60, 20, w, static_cast<HMENU>(13), 0, nullptr);
      POINT origin = MakePoint(0, 0);
      ClientToScreen(w, &origin);
      RECT wr;
      GetWindowRect(w, &wr);
      struct Stop {
        int x, y;
      };
      const Stop stops[] = {
          {origin.x + 20, origin.y + 20},    // the edit: its I-beam
          {origin.x + 20, origin.y + 50},    // the button: the main window answers with the wait cursor
          {origin.x + 20, origin.y + 80},    // the static lets the mouse through to the main window
          {origin.x + 200, origin.y + 150},  // the main window's client area
          {wr.left + 1, origin.y + 100},     // the left sizing border
          {wr.left + 100, wr.top + 8},       // the caption
      };
      for (const Stop& s : stops) {
        RunScript(Script().MoveTo(s.x, s.y));
        MSG m;
        while (!ScriptFinished() || PeekMessage(&m, 0, 0, 0, PM_NOREMOVE)) {
          if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m); else WaitMessage();
        }
        cursors.push_back(CursorLine());
      }
      POINT at;
      GetCursorPos(&at);
      EXPECT_EQ(at.x, wr.left + 100);
      const HCURSOR wait = LoadCursor(0, IDC_WAIT);
      EXPECT_EQ(SetCursor(wait), LoadCursor(0, IDC_ARROW));   // the previous cursor
      EXPECT_EQ(ShowCursor(FALSE), -1);
      cursors.push_back(CursorLine());   // SetCursor stays until the mouse moves
      EXPECT_EQ(ShowCursor(TRUE), 0);
      DestroyWindow(w);
    });
  });
  t_log = nullptr;
  EXPECT_EQ(cursors, (std::vector<std::string>{"ibeam", "wait", "arrow", "arrow", "size-we", "arrow", "wait (hidden)"}));
  // HTCLIENT 1, HTLEFT 10, HTCAPTION 2; WM_MOUSEMOVE 512.
  EXPECT_EQ(log, (std::vector<std::string>{"setcursor 11 1 512", "setcursor 12 1 512", "setcursor main 1 512",
                                           "setcursor main 1 512", "setcursor main 10 512", "setcursor main 2 512"}));
}

// A splitter-like child: takes the capture on the press and logs what it gets.
LRESULT DragProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  const POINT pt = MAKEPOINT(lp);
  const std::string at = std::to_string(pt.x) + "," + std::to_string(pt.y) + " " + std::to_string(wp);
  switch (msg) {
    case WM_LBUTTONDOWN:
      SetCapture(h);
      Log("down " + at);
      return 0;
    case WM_MOUSEMOVE:
      Log("move " + at + ((GetKeyState(VK_LBUTTON) & 0x8000) ? " held" : ""));
      return 0;
    case WM_LBUTTONUP:
      Log("up " + at);
      ReleaseCapture();
      return 0;
    case WM_SETCURSOR: Log("setcursor"); break;
    default: break;
  }
  return DefWindowProc(h, msg, wp, lp);
}

TEST(Drag, PressMovesAndReleaseGoToTheCapturingWindowAlsoOutsideIt) {
  std::vector<std::string> log;
  t_log = &log;
  RunWindows([&](WinEnv&) {
    testing::RegisterTestClass("DRAGTOP", DefWindowProc);
    testing::RegisterTestClass("DRAGBAR", DragProc);
    RunAsTask([&] {
      const HWND w = CreateWindow("DRAGTOP", "Drag", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 400, 300, 0, 0, 0, nullptr);
      const HWND bar = CreateWindow("DRAGBAR", "", WS_CHILD | WS_VISIBLE, 100, 20, 8, 200, w, static_cast<HMENU>(5), 0,
                                    nullptr);
      POINT p = MakePoint(4, 10);
      ClientToScreen(bar, &p);
      // Left by 40 and up by 20 in two moves: outside the bar and above its top.
      RunScript(Script().Drag(p.x, p.y, p.x - 40, p.y - 20, 2));
      MSG m;
      while (!ScriptFinished() || PeekMessage(&m, 0, 0, 0, PM_NOREMOVE)) {
        if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m); else WaitMessage();
      }
      EXPECT_EQ(GetCapture(), 0);
      EXPECT_EQ(GetKeyState(VK_LBUTTON) & 0x8000, 0);
      DestroyWindow(w);
    });
  });
  t_log = nullptr;
  // The cursor comes to the press point first (WM_SETCURSOR, a move), then no WM_SETCURSOR while
  // the bar holds the capture.
  EXPECT_EQ(log, (std::vector<std::string>{"setcursor", "move 4,10 0", "setcursor", "down 4,10 1", "move -16,0 1 held",
                                           "move -36,-10 1 held", "up -36,-10 0"}));
}

LRESULT ClickLogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_LBUTTONDOWN: Log("down"); return 0;
    case WM_LBUTTONUP: Log("up"); return 0;
    case WM_LBUTTONDBLCLK: Log("dblclk"); return 0;
    default: return DefWindowProc(h, msg, wp, lp);
  }
}

TEST(DoubleClicks, ReachOnlyClassesWithCsDblclks) {
  for (const UINT style : {UINT{0}, CS_DBLCLKS}) {
    SCOPED_TRACE(style);
    std::vector<std::string> log;
    t_log = &log;
    RunWindows([&](WinEnv&) {
      WNDCLASS wc;
      wc.style = style;
      wc.lpfnWndProc = ClickLogProc;
      wc.lpszClassName = "CLICKS";
      RegisterClass(&wc);
      RunAsTask([&] {
        const HWND w = CreateWindow("CLICKS", "Clicks", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 0, nullptr);
        POINT p = MakePoint(50, 50);
        ClientToScreen(w, &p);
        RunScript(Script().ClickAt(p.x, p.y, true));
        MSG m;
        while (!ScriptFinished() || PeekMessage(&m, 0, 0, 0, PM_NOREMOVE)) {
          if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m); else WaitMessage();
        }
        DestroyWindow(w);
      });
    });
    t_log = nullptr;
    EXPECT_EQ(log, style ? (std::vector<std::string>{"down", "up", "dblclk", "up"})
                         : (std::vector<std::string>{"down", "up", "down", "up"}));
  }
}

// WM_GETMINMAXINFO: asked before WM_NCCREATE (so a hook can see it before the window is known)
// and before maximizing; the answer bounds the size at creation and places the maximized window.
LRESULT MinMaxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_GETMINMAXINFO: {
      MINMAXINFO* m = FarTo<MINMAXINFO>(static_cast<DWORD>(lp));
      Log("minmax " + std::to_string(m->ptMaxSize.x) + "x" + std::to_string(m->ptMaxSize.y) + " at " +
          std::to_string(m->ptMaxPosition.x));
      m->ptMaxSize = MakePoint(300, 200);
      m->ptMaxPosition = MakePoint(10, 10);
      m->ptMinTrackSize = MakePoint(150, 100);
      return 0;
    }
    case WM_NCCREATE: Log("nccreate"); break;
    case WM_CREATE: Log("create"); break;
    default: break;
  }
  return DefWindowProc(h, msg, wp, lp);
}

TEST(MinMaxInfo, AskedAtCreationAndBeforeMaximizing) {
  std::vector<std::string> log;
  RECT created{}, maximized{};
  t_log = &log;
  RunWindows([&](WinEnv&) {
    testing::RegisterTestClass("MINMAX", MinMaxProc);
    RunAsTask([&] {
      const HWND w = CreateWindow("MINMAX", "MinMax", WS_OVERLAPPEDWINDOW, 40, 40, 50, 50, 0, 0, 0, nullptr);
      GetWindowRect(w, &created);
      ShowWindow(w, SW_SHOWMAXIMIZED);
      GetWindowRect(w, &maximized);
      DestroyWindow(w);
    });
  });
  t_log = nullptr;
  const int f = 2 * 4;   // the sizing frame on both sides (SM_CXFRAME of the standard metrics)
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0], "minmax " + std::to_string(640 + f) + "x" + std::to_string(480 + f) + " at " + std::to_string(-f / 2));
  EXPECT_EQ(log[1], "nccreate");
  EXPECT_EQ(log[2], "create");
  EXPECT_EQ(log.back().rfind("minmax", 0), 0u);
  EXPECT_EQ(created.right - created.left, 150);   // raised to the minimum tracking size
  EXPECT_EQ(created.bottom - created.top, 100);
  EXPECT_EQ(maximized.left, 10);
  EXPECT_EQ(maximized.right, 310);
  EXPECT_EQ(maximized.bottom, 210);
}

}  // namespace
}  // namespace win
