// Windows as a person handles them: moving and sizing by the caption, the frame and the system
// menu's Move and Size; icons that are asked before they open; activation by a press.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/memory.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/script.h"
#include "platform/win16/tests/win_fixture.h"

namespace win {
namespace {

using testing::RunAsTask;
using testing::RunWindows;
using testing::WinEnv;

// Records live in plain globals: the window procedures run on the machine's thread.
std::vector<std::string>* t_log = nullptr;
void Log(const std::string& s) {
  if (t_log) t_log->push_back(s);
}
bool t_hold_place = false;   // WM_WINDOWPOSCHANGING keeps the window where it is

std::string Hex(WPARAM v) {
  char b[8];
  std::snprintf(b, sizeof b, "%x", v);
  return b;
}

LRESULT TrackProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SYSCOMMAND: Log("syscommand " + Hex(wp)); break;
    case WM_GETMINMAXINFO: {
      MINMAXINFO* m = FarTo<MINMAXINFO>(static_cast<DWORD>(lp));
      Log("minmax");
      m->ptMinTrackSize = MakePoint(200, 150);
      m->ptMaxTrackSize = MakePoint(400, 300);
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      WINDOWPOS* p = FarTo<WINDOWPOS>(static_cast<DWORD>(lp));
      Log("changing " + std::to_string(p->x) + "," + std::to_string(p->y) + " " + std::to_string(p->cx) + "x" +
          std::to_string(p->cy));
      if (t_hold_place) p->flags |= SWP_NOMOVE;
      return 0;
    }
    case WM_WINDOWPOSCHANGED: Log("changed"); break;
    case WM_MOVE: Log("move"); return 0;
    case WM_SIZE: Log("size"); return 0;
    default: break;
  }
  return DefWindowProc(h, msg, wp, lp);
}

void RunScriptHere(const Script& s) {
  RunScript(s);
  MSG m;
  while (!ScriptFinished() || PeekMessage(&m, 0, 0, 0, PM_NOREMOVE)) {
    if (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      WaitMessage();
      continue;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

std::string RectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// The window starts at (100, 100) with 300 x 200 pixels; its tracking sizes are 200 x 150 to
// 400 x 300. Its frame is 4 pixels wide, the corner zones 23 pixels long.
TEST(MoveSize, DraggingTheCaptionMovesAndDraggingTheFrameSizes) {
  struct Case {
    const char* name;
    int x, y, dx, dy;
    bool hold;
    const char* rect;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"caption", 250, 112, 40, 30, false, "140,130,440,330",
       {"syscommand f012", "changing 140,130 300x200", "changed", "move"}},
      {"right edge", 399, 200, 50, 0, false, "100,100,450,300",
       {"syscommand f002", "minmax", "changing 100,100 350x200", "changed", "size"}},
      {"left edge", 101, 200, -30, 7, false, "70,100,400,300",
       {"syscommand f001", "minmax", "changing 70,100 330x200", "changed", "move", "size"}},
      // Kept within the largest and smallest tracking sizes.
      {"bottom right corner", 399, 299, 200, 200, false, "100,100,500,400",
       {"syscommand f008", "minmax", "changing 100,100 400x300", "changed", "size"}},
      {"top edge", 250, 101, 0, 100, false, "100,150,400,300",
       {"syscommand f003", "minmax", "changing 100,150 300x150", "changed", "move", "size"}},
      // The window may refuse in WM_WINDOWPOSCHANGING.
      {"caption, held", 250, 112, 40, 30, true, "100,100,400,300", {"syscommand f012", "changing 140,130 300x200",
                                                                    "changed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    RECT after{};
    std::string failure;
    RunWindows([&](WinEnv&) {
      testing::RegisterTestClass("TRACK", TrackProc);
      RunAsTask([&] {
        const HWND w = CreateWindow("TRACK", "Track", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200, 0, 0, 0,
                                    nullptr);
        t_log = &log;
        t_hold_place = c.hold;
        RunScriptHere(Script().Drag(c.x, c.y, c.x + c.dx, c.y + c.dy, 3));
        t_log = nullptr;
        t_hold_place = false;
        failure = ScriptFailure();
        GetWindowRect(w, &after);
        EXPECT_EQ(GetCapture(), 0);
        DestroyWindow(w);
      });
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(RectText(after), c.rect);
    EXPECT_EQ(log, c.log);
  }
}

TEST(MoveSize, TheSystemMenusMoveAndSizeTakeArrowsEnterAndEsc) {
  struct Case {
    const char* name;
    const char* item;
    std::vector<WORD> keys;
    const char* rect;
  };
  const std::vector<Case> cases = {
      {"move", "System/Move", {VK_RIGHT, VK_RIGHT, VK_DOWN, VK_RETURN}, "116,108,416,308"},
      {"move left, up", "System/Move", {VK_LEFT, VK_UP, VK_UP, VK_RETURN}, "92,84,392,284"},
      {"move cancelled", "System/Move", {VK_RIGHT, VK_DOWN, VK_ESCAPE}, "100,100,400,300"},
      // The first arrow along an axis picks the edge, the next ones move it.
      {"size right and bottom", "System/Size", {VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_DOWN, VK_DOWN, VK_RETURN},
       "100,100,416,308"},
      {"size left", "System/Size", {VK_LEFT, VK_LEFT, VK_RETURN}, "92,100,400,300"},
      {"size cancelled", "System/Size", {VK_UP, VK_UP, VK_ESCAPE}, "100,100,400,300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RECT after{};
    std::string failure;
    RunWindows([&](WinEnv&) {
      testing::RegisterTestClass("TRACK", TrackProc);
      RunAsTask([&] {
        const HWND w = CreateWindow("TRACK", "Track", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200, 0, 0, 0,
                                    nullptr);
        UpdateWindow(w);
        const std::vector<uint8_t> before = ScreenImage().rgb;
        Script s;
        s.Menu(c.item);
        for (WORD k : c.keys) s.Key(k);
        RunScriptHere(s);
        failure = ScriptFailure();
        GetWindowRect(w, &after);
        // Left where it was, the window leaves no trace of the outline on the screen.
        if (c.keys.back() == VK_ESCAPE) {
          EXPECT_TRUE(ScreenImage().rgb == before);
        }
        EXPECT_EQ(GetCapture(), 0);
        DestroyWindow(w);
      });
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(RectText(after), c.rect);
  }
}

// The caption's boxes act when the press is released over them.
TEST(MoveSize, TheMinimizeAndMaximizeBoxesActOnTheReleaseOverThem) {
  struct Case {
    const char* name;
    int box;            // HTMINBUTTON or HTMAXBUTTON
    bool maximized;     // before the press
    bool release_away;  // dragged off the box before the release
    const char* command;
    bool iconic, zoomed;
  };
  const Case cases[] = {
      {"minimize", HTMINBUTTON, false, false, "f020", true, false},
      {"maximize", HTMAXBUTTON, false, false, "f030", false, true},
      {"restore", HTMAXBUTTON, true, false, "f120", false, false},
      {"changed mind", HTMAXBUTTON, false, true, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    bool iconic = false, zoomed = false;
    RunWindows([&](WinEnv&) {
      testing::RegisterTestClass("TRACK", TrackProc);
      RunAsTask([&] {
        const HWND w = CreateWindow("TRACK", "Track", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200, 0, 0, 0,
                                    nullptr);
        if (c.maximized) ShowWindow(w, SW_SHOWMAXIMIZED);
        RECT wr;
        GetWindowRect(w, &wr);
        POINT at{};
        for (int x = wr.right - 1; x > wr.left; --x) {
          const int y = wr.top + GetSystemMetrics(SM_CYFRAME) + 8;
          if (NonClientHitTest(w, MakePoint(x, y)) == c.box) {
            at = MakePoint(x - 4, y);
            break;
          }
        }
        ASSERT_NE(at.x, 0);
        t_log = &log;
        const int away = c.release_away ? -80 : 0;
        RunScriptHere(Script().Drag(at.x, at.y, at.x + away, at.y + 40 * (away != 0), 2));
        t_log = nullptr;
        iconic = IsIconic(w) != 0;
        zoomed = IsZoomed(w) != 0;
        EXPECT_EQ(GetCapture(), 0);
        DestroyWindow(w);
      });
    });
    std::vector<std::string> commands;
    for (const std::string& l : log) {
      if (l.rfind("syscommand ", 0) == 0) commands.push_back(l.substr(11));
    }
    EXPECT_EQ(commands, *c.command ? std::vector<std::string>{c.command} : std::vector<std::string>{});
    EXPECT_EQ(iconic, c.iconic);
    EXPECT_EQ(zoomed, c.zoomed);
  }
}

LRESULT t_query_open = 0;
LRESULT IconProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_QUERYOPEN) {
    Log("queryopen");
    return t_query_open;
  }
  return DefWindowProc(h, msg, wp, lp);
}

TEST(Icons, OpeningAnIconAsksWmQueryOpenWhicheverWayItOpens) {
  struct Case {
    WPARAM command;
    LRESULT answer;
    bool iconic, zoomed;
  };
  const Case cases[] = {
      {SC_RESTORE, 0, true, false},
      {SC_RESTORE, 1, false, false},
      {SC_MAXIMIZE, 0, true, false},
      {SC_MAXIMIZE, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.command) + " answered " + std::to_string(c.answer));
    std::vector<std::string> log;
    t_log = &log;
    RunWindows([&](WinEnv&) {
      testing::RegisterTestClass("ICONQ", IconProc);
      RunAsTask([&] {
        const HWND w = CreateWindow("ICONQ", "Icon", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, 0, 0, 0, nullptr);
        ShowWindow(w, SW_SHOWMINIMIZED);
        t_query_open = c.answer;
        SendMessage(w, WM_SYSCOMMAND, c.command, 0);
        EXPECT_EQ(IsIconic(w) != 0, c.iconic);
        EXPECT_EQ(IsZoomed(w) != 0, c.zoomed);
        SendMessage(w, WM_SYSCOMMAND, SC_MAXIMIZE, 0);   // asks again only while still an icon
        DestroyWindow(w);
      });
    });
    t_log = nullptr;
    EXPECT_EQ(log, std::vector<std::string>(c.iconic ? 2 : 1, "queryopen"));
  }
}

// A long title wraps onto lines under the icon; once the icon opens again, is hidden or goes,
// none of them is left on the desktop.
TEST(Icons, AnIconLeavesNoTitleLineBehind) {
  enum How { kRestore, kHide, kDestroy };
  for (How how : {kRestore, kHide, kDestroy}) {
    SCOPED_TRACE(how);
    bool clean = false, drawn = false;
    RunWindows([&](WinEnv&) {
      testing::RegisterTestClass("ICONQ", IconProc);
      RunAsTask([&] {
        const HWND w = CreateWindow("ICONQ", "A Rather Long Program Title", WS_OVERLAPPEDWINDOW, 300, 50, 200, 100, 0,
                                    0, 0, nullptr);
        t_query_open = 1;
        ShowWindow(w, SW_SHOWMINIMIZED);
        UpdateWindow(w);
        RECT icon;
        GetWindowRect(w, &icon);
        auto title_ink = [&] {
          // Any pixel under the icon, where its title's lines go, that is not the desktop's.
          const gfx::Image& img = ScreenImage();
          const gfx::Rgb desk = img.At(600, 20);
          for (int y = icon.bottom + 1; y < img.height; ++y) {
            for (int x = 0; x < 90; ++x) {
              if (!(img.At(x, y) == desk)) return true;
            }
          }
          return false;
        };
        drawn = title_ink();
        if (how == kRestore) SendMessage(w, WM_SYSCOMMAND, SC_RESTORE, 0);
        if (how == kHide) ShowWindow(w, SW_HIDE);
        if (how == kDestroy) DestroyWindow(w);
        if (IsWindow(w)) UpdateWindow(w);
        clean = !title_ink();
        if (IsWindow(w)) DestroyWindow(w);
      });
    });
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(clean);
  }
}

std::string Title(HWND h) {
  char t[32];
  GetWindowText(h, t, sizeof t);
  return t;
}

// Logs activation and focus messages by window title.
LRESULT ActivationProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_GETTEXT || msg == WM_GETTEXTLENGTH) return DefWindowProc(h, msg, wp, lp);
  const std::string who = Title(h);
  switch (msg) {
    case WM_NCACTIVATE: Log(who + " ncactivate " + std::to_string(wp)); break;
    case WM_ACTIVATE: Log(who + " activate " + std::to_string(wp)); break;
    case WM_ACTIVATEAPP: Log(who + " activateapp " + std::to_string(wp)); break;
    case WM_SETFOCUS: Log(who + " setfocus"); break;
    case WM_KILLFOCUS: Log(who + " killfocus"); break;
    default: break;
  }
  return DefWindowProc(h, msg, wp, lp);
}

TEST(Activation, TheLosingWindowHearsFirstAndEveryTopLevelWindowOfBothTasksHearsOfTheSwitch) {
  // Window order, front first, for WM_ACTIVATEAPP.
  std::vector<std::string> log;
  RunWindows([&](WinEnv&) {
    testing::RegisterTestClass("ACT", ActivationProc);
    HWND a1 = 0, a3 = 0;
    bool b_done = false, a_done = false;
    StartTask("A", [&] {
      a1 = CreateWindow("ACT", "a1", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, 0, 0, 0, nullptr);
      CreateWindow("ACT", "a2", WS_OVERLAPPEDWINDOW, 0, 200, 200, 100, 0, 0, 0, nullptr);   // hidden
      a3 = CreateWindow("ACT", "a3", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 0, 200, 100, 0, 0, 0, nullptr);
      MSG m;
      while (!b_done) {
        if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m); else WaitMessage();
      }
      a_done = true;
    });
    StartTask("B", [&] {
      while (!a3) Yield();
      t_log = &log;
      const HWND b1 = CreateWindow("ACT", "b1", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 300, 200, 100, 0, 0, 0, nullptr);
      Log("--");
      SetActiveWindow(a1);   // back to task A, another of its windows than the one that lost it
      Log("--");
      BringWindowToTop(a3);  // inside one task: no WM_ACTIVATEAPP
      t_log = nullptr;
      EXPECT_EQ(GetActiveWindow(), a3);
      DestroyWindow(b1);
      b_done = true;
      PostMessage(a1, WM_NULL, 0, 0);
    });
    EXPECT_TRUE(WaitFromOutside([&] { return a_done && b_done; }, sim::Sec(60)));
  });
  EXPECT_EQ(log, (std::vector<std::string>{
                     "a3 ncactivate 0", "a3 activate 0", "a3 activateapp 0", "a2 activateapp 0", "a1 activateapp 0",
                     "b1 activateapp 1", "b1 ncactivate 1", "b1 activate 1", "a3 killfocus", "b1 setfocus", "--",
                     "b1 ncactivate 0", "b1 activate 0", "b1 activateapp 0", "a1 activateapp 1", "a3 activateapp 1",
                     "a2 activateapp 1", "a1 ncactivate 1", "a1 activate 1", "b1 killfocus", "a1 setfocus", "--",
                     "a1 ncactivate 0", "a1 activate 0", "a3 ncactivate 1", "a3 activate 1", "a1 killfocus",
                     "a3 setfocus"}));
}

LRESULT t_mouse_answer = 0;   // 0: the default
LRESULT ClickActivateProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_GETTEXT || msg == WM_GETTEXTLENGTH) return DefWindowProc(h, msg, wp, lp);
  const std::string who = Title(h);
  switch (msg) {
    case WM_MOUSEACTIVATE:
      Log(who + " mouseactivate " + std::to_string(static_cast<int16_t>(LOWORD(static_cast<DWORD>(lp)))) + " " +
          Hex(HIWORD(static_cast<DWORD>(lp))));
      if (t_mouse_answer) return t_mouse_answer;
      break;
    case WM_ACTIVATE:
      if (wp) Log(who + " activate " + std::to_string(wp));
      break;
    case WM_LBUTTONDOWN: Log(who + " down"); return 0;
    case WM_NCLBUTTONDOWN: Log(who + " ncdown " + std::to_string(wp)); return 0;
    default: break;
  }
  return DefWindowProc(h, msg, wp, lp);
}

// A press on a window of an inactive top-level window asks WM_MOUSEACTIVATE, which decides
// whether the window is activated (WA_CLICKACTIVE) and whether the press still reaches it.
TEST(Activation, APressActivatesAsWmMouseActivateSays) {
  struct Case {
    const char* name;
    LRESULT answer;
    bool on_caption;
    std::vector<std::string> log;
    bool activated;
  };
  const std::vector<Case> cases = {
      {"default", 0, false, {"back mouseactivate 1 201", "back activate 2", "back down"}, true},
      {"caption", 0, true, {"back mouseactivate 2 a1", "back activate 2", "back ncdown 2"}, true},
      {"no activate", MA_NOACTIVATE, false, {"back mouseactivate 1 201", "back down"}, false},
      {"activate and eat", MA_ACTIVATEANDEAT, false, {"back mouseactivate 1 201", "back activate 2"}, true},
      {"neither", MA_NOACTIVATEANDEAT, false, {"back mouseactivate 1 201"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    bool activated = false;
    RunWindows([&](WinEnv&) {
      testing::RegisterTestClass("CLICKACT", ClickActivateProc);
      RunAsTask([&] {
        const HWND back = CreateWindow("CLICKACT", "back", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 50, 200, 150, 0, 0, 0,
                                       nullptr);
        CreateWindow("CLICKACT", "front", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 50, 200, 150, 0, 0, 0, nullptr);
        t_log = &log;
        t_mouse_answer = c.answer;
        RunScriptHere(Script().ClickAt(400, c.on_caption ? 62 : 150));
        t_mouse_answer = 0;
        t_log = nullptr;
        activated = GetActiveWindow() == back;
      });
    });
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(activated, c.activated);
  }
}

// What a timer sees while the box is up.
HWND t_owner = 0;
bool* t_enabled = nullptr;
HWND* t_popup = nullptr;
HWND* t_box = nullptr;

// While a message box is up its owner is disabled: a press on it only beeps; the box is the
// owner's last active pop-up; afterwards the owner is enabled and active again.
TEST(Activation, TheOwnerOfAMessageBoxTakesNoInputMeanwhile) {
  std::vector<std::string> log;
  bool enabled_meanwhile = true;
  HWND popup_meanwhile = 0, box_seen = 0;
  RunWindows([&](WinEnv&) {
    testing::RegisterTestClass("CLICKACT", ClickActivateProc);
    RunAsTask([&] {
      const HWND owner = CreateWindow("CLICKACT", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 0,
                                      nullptr);
      t_owner = owner;
      t_enabled = &enabled_meanwhile;
      t_popup = &popup_meanwhile;
      t_box = &box_seen;
      SetTimer(0, 0, 50, [](HWND, UINT, UINT id, DWORD) {
        KillTimer(0, id);
        *t_enabled = IsWindowEnabled(t_owner) != 0;
        *t_popup = GetLastActivePopup(t_owner);
        *t_box = GetActiveWindow();
      });
      const size_t beeps = BeepLog().size();
      t_log = &log;
      // (A key first: the box is expected when it opens.)
      RunScript(Script().Key(VK_SHIFT).Wait(100).ClickAt(20, 150).Answer("OK"));
      EXPECT_EQ(MessageBox(owner, "Busy.", "Owner", MB_OK), IDOK);
      t_log = nullptr;
      EXPECT_EQ(ScriptFailure(), "");
      EXPECT_EQ(BeepLog().size(), beeps + 1);
      EXPECT_TRUE(IsWindowEnabled(owner));
      EXPECT_EQ(GetActiveWindow(), owner);
      EXPECT_EQ(GetLastActivePopup(owner), owner);   // the box is gone
    });
  });
  EXPECT_FALSE(enabled_meanwhile);
  EXPECT_NE(popup_meanwhile, 0);
  EXPECT_EQ(popup_meanwhile, box_seen);
  EXPECT_EQ(std::count(log.begin(), log.end(), "owner down"), 0);
}

// GetLastActivePopup follows chains of owners and gives the window itself once it was active
// itself last, or when its pop-up is gone.
TEST(Activation, LastActivePopupThroughChainsOfOwners) {
  RunWindows([&](WinEnv&) {
    testing::RegisterTestClass("POPS", DefWindowProc);
    RunAsTask([&] {
      const HWND main =
          CreateWindow("POPS", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, 0, 0, 0, nullptr);
      const HWND dlg = CreateWindow("POPS", "dlg", WS_POPUP | WS_CAPTION | WS_VISIBLE, 20, 20, 100, 60, main, 0, 0,
                                    nullptr);
      EXPECT_EQ(GetLastActivePopup(main), dlg);
      const HWND box = CreateWindow("POPS", "box", WS_POPUP | WS_CAPTION | WS_VISIBLE, 40, 40, 100, 60, dlg, 0, 0,
                                    nullptr);
      EXPECT_EQ(GetLastActivePopup(main), box);   // owned by the dialog, which main owns
      EXPECT_EQ(GetLastActivePopup(dlg), dlg);    // dlg is not the root of the chain
      SetActiveWindow(main);
      EXPECT_EQ(GetLastActivePopup(main), main);  // main itself was active last
      SetActiveWindow(box);
      DestroyWindow(box);
      EXPECT_EQ(GetLastActivePopup(main), main);
      DestroyWindow(dlg);
      DestroyWindow(main);
    });
  });
}

LRESULT CaptureLogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CANCELMODE) Log("cancelmode");
  if (msg == WM_KILLFOCUS) Log("killfocus");
  if (msg == WM_ENABLE) Log("enable " + std::to_string(wp));
  return DefWindowProc(h, msg, wp, lp);
}

// Disabling a window ends its modes first (WM_CANCELMODE: the capture goes) and takes the focus
// away when it is in the window; enabling gives neither back.
TEST(Activation, ADisabledWindowLosesTheCaptureAndTheFocus) {
  std::vector<std::string> log;
  RunWindows([&](WinEnv&) {
    testing::RegisterTestClass("CAPLOG", CaptureLogProc);
    RunAsTask([&] {
      const HWND main = CreateWindow("CAPLOG", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 0,
                                     nullptr);
      const HWND edit =
          CreateWindow("Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 100, 20, main, 5, 0, nullptr);
      SetFocus(edit);
      SetCapture(main);
      t_log = &log;
      EnableWindow(main, FALSE);
      EXPECT_EQ(GetCapture(), 0);
      EXPECT_EQ(GetFocus(), 0);
      EnableWindow(main, TRUE);
      EXPECT_EQ(GetFocus(), 0);
      SetFocus(main);
      EnableWindow(edit, FALSE);   // the focus is elsewhere: it stays
      EXPECT_EQ(GetFocus(), main);
      t_log = nullptr;
      DestroyWindow(main);
    });
  });
  EXPECT_EQ(log, (std::vector<std::string>{"cancelmode", "enable 0", "enable 1"}));
}

// SetParent hands a top-level window to another window: it keeps its coordinates, now in the
// new parent's client area, is drawn there clipped to it, and leaves the desktop where it was.
TEST(Reparenting, AWindowHandedToAnotherIsPlacedAndClippedInItsClientArea) {
  RunWindows([&](WinEnv&) {
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.hbrBackground = COLOR_WINDOW + 1;
    wc.lpszClassName = "PLACE";
    RegisterClass(&wc);
    RunAsTask([&] {
      const HWND main = CreateWindow("PLACE", "Workspace", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80, 300, 200, 0, 0, 0,
                                     nullptr);
      const HWND placed = CreateWindow("PLACE", "Placed", WS_POPUP | WS_CAPTION | WS_VISIBLE, 20, 30, 120, 60, main, 0,
                                       0, nullptr);
      UpdateWindow(main);
      UpdateWindow(placed);
      const gfx::Rgb desk = ScreenImage().At(620, 20);
      EXPECT_FALSE(ScreenImage().At(60, 60) == desk);   // drawn at (20, 30) on the screen
      EXPECT_EQ(SetParent(main, placed), 0);             // not into a window it owns
      EXPECT_EQ(SetParent(placed, main), GetDesktopWindow());
      EXPECT_EQ(GetParent(placed), main);
      EXPECT_EQ(SetParent(main, placed), 0);             // nor into its own child
      EXPECT_EQ(GetParent(main), 0);
      POINT origin = MakePoint(0, 0);
      ClientToScreen(main, &origin);
      RECT r;
      GetWindowRect(placed, &r);
      EXPECT_EQ(r.left, origin.x + 20);
      EXPECT_EQ(r.top, origin.y + 30);
      EXPECT_EQ(r.right - r.left, 120);
      UpdateWindow(main);
      EXPECT_TRUE(ScreenImage().At(60, 60) == desk) << "the old place shows the desktop again";
      // Moved half out of the client area's right side: only the inside part is drawn.
      RECT client;
      GetClientRect(main, &client);
      MoveWindow(placed, client.right - 60, 20, 120, 60, TRUE);
      UpdateWindow(main);
      UpdateWindow(placed);
      const gfx::Image& img = ScreenImage();
      RECT wr;
      GetWindowRect(main, &wr);
      const int row = origin.y + 20 + 19;   // the line under its caption
      EXPECT_FALSE(img.At(origin.x + client.right - 30, row) == img.At(origin.x + 10, row)) << "drawn inside";
      EXPECT_TRUE(img.At(wr.right + 20, row) == desk) << "clipped at the parent";
      POINT inside = MakePoint(origin.x + client.right - 30, row);
      EXPECT_EQ(WindowFromPoint(inside), placed);
      // Back to the desktop: top-level again with the same numbers, now screen coordinates.
      EXPECT_EQ(SetParent(placed, 0), main);
      GetWindowRect(placed, &r);
      EXPECT_EQ(r.left, client.right - 60);
      EXPECT_EQ(r.top, 20);
      EXPECT_EQ(GetWindowLong(placed, GWL_STYLE) & WS_CHILD, 0);
      DestroyWindow(placed);
      DestroyWindow(main);
    });
  });
}

}  // namespace
}  // namespace win

namespace win {
namespace {

std::string* t_typed = nullptr;
LRESULT TypedProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CHAR && t_typed) *t_typed += static_cast<char>(wp);
  return DefWindowProc(h, msg, wp, lp);
}

// Keys become characters as the US layout makes them: Shift for capitals, the digits' and the
// punctuation keys' shifted signs, Caps Lock turning letters only (Shift turns them back).
TEST(Keyboard, TranslateMessageGivesTheCharactersOfTheLayout) {
  std::string typed;
  t_typed = &typed;
  RunWindows([&](WinEnv&) {
    testing::RegisterTestClass("TYPED", TypedProc);
    RunAsTask([&] {
      const HWND w = CreateWindow("TYPED", "Typed", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 200, 100, 0, 0, 0, nullptr);
      SetFocus(w);
      RunScriptHere(Script()
                        .Key('A').Key('A', false, true).Key('1').Key('1', false, true).Key(0xBD).Key(0xBD, false, true)
                        .Key(0xDE, false, true).Key(0x62)
                        .Key(0x14).Key('B').Key('B', false, true).Key('2', false, true).Key(0x14).Key('C'));
      DestroyWindow(w);
    });
  });
  t_typed = nullptr;
  EXPECT_EQ(typed, "aA1!-_\"2Bb@c");
}

}  // namespace
// What a window procedure sees of its own window around ShowWindow and DestroyWindow: WM_SIZE
// gives the client area, not the whole window; WM_DESTROY still finds the window's controls.
LRESULT t_size_lparam = 0;
HWND t_found_at_destroy = 0;
LRESULT SizeDestroyProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SIZE) t_size_lparam = lp;
  if (msg == WM_DESTROY) t_found_at_destroy = GetDlgItem(h, 7);
  return DefWindowProc(h, msg, wp, lp);
}

TEST(Lifecycle, SizeGivesTheClientAreaAndDestroyStillFindsTheControls) {
  RunWindows([&](WinEnv&) {
    testing::RegisterTestClass("SIZEDESTROY", SizeDestroyProc);
    RunAsTask([&] {
      const HWND w =
          CreateWindow("SIZEDESTROY", "Sizes", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, 0, 0, 0, nullptr);
      const HWND edit = CreateWindow("EDIT", "", WS_CHILD | WS_VISIBLE, 5, 5, 50, 20, w,
                                     static_cast<HMENU>(7), 0, nullptr);
      for (int how : {SW_SHOWMAXIMIZED, SW_RESTORE}) {
        SCOPED_TRACE(how);
        t_size_lparam = 0;
        ShowWindow(w, how);
        RECT client;
        GetClientRect(w, &client);
        RECT whole;
        GetWindowRect(w, &whole);
        EXPECT_EQ(LOWORD(t_size_lparam), client.right);
        EXPECT_EQ(HIWORD(t_size_lparam), client.bottom);
        EXPECT_LT(client.right, whole.right - whole.left);
      }
      t_found_at_destroy = 0;
      DestroyWindow(w);
      EXPECT_EQ(t_found_at_destroy, edit);
      EXPECT_FALSE(IsWindow(edit));
    });
  });
}

}  // namespace win
