// Windows as a person handles them: moving and sizing by the caption, the frame and the system
// menu's Move and Size; icons that are asked before they open; activation by a press.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/memory.h"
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

}  // namespace
}  // namespace win
