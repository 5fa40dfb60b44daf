// Drawing through the toolkit as it lands on the screen (clip rectangles, pictures and icons),
// the right and middle buttons, the font event, and a task window's command handed on to
// another window by the toolkit's event dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win16/controls/controls.h"
#include "platform/win16/gdi.h"
#include "platform/win16/menu.h"
#include "platform/win16/user.h"
#include "platform/xvt/tests/xvt_fixture.h"

namespace xvt {
namespace {

using namespace win;
using testing::AppRun;
using testing::Drive;
using testing::Log;
using testing::RunApp;
using win::testing::RunWindows;
using win::testing::WinEnv;

WINDOW Task() { return static_cast<WINDOW>(GetAttr(ATTR_TASK_WINDOW)); }

ResourceSet Resources() {
  ResourceSet r;
  MenuSpec m;
  m.items = {{"&Operations", 1020, 0, {{"&Attach...", 1021, 0, {}}, {"E&xit", 1031, 0, {}}}},
             {"&Window", 1220, 0, {{"&Cascade\tShift+F5", 1026, 0, {}}}}};
  r.menus["#1000"] = m;
  // A 4 by 3 picture: light red, blue, then green; and a 2 by 2 icon with a transparent corner.
  r.bitmaps["WBBOARD"] = PictureSpec{{"CC11", "CC11", "2222"}};
  r.icons["#7"] = PictureSpec{{"E.", "EE"}};
  r.icons["GLOBE"] = PictureSpec{{".E", "EE"}};
  return r;
}

struct Program {
  static inline std::function<void(WINDOW)> on_create;
  static inline std::function<void(WINDOW, Event*)> on_event;
  static long Handler(WINDOW w, Event* ev) {
    if (ev->type == E_CREATE && on_create) on_create(w);
    else if (on_event) on_event(w, ev);
    return 0;
  }
};

bool RunProgram(std::function<void(WINDOW)> on_create, std::function<void(WINDOW, Event*)> on_event = nullptr,
                std::function<void()> outside = nullptr) {
  Program::on_create = std::move(on_create);
  Program::on_event = std::move(on_event);
  AppRun run;
  run.resources = Resources();
  run.task_handler = Program::Handler;
  run.outside = std::move(outside);
  const bool ok = RunApp(run);
  Program::on_create = nullptr;
  Program::on_event = nullptr;
  return ok;
}

// The screen's pixel at a window's client point, as 0xRRGGBB.
uint32_t PixelAt(WINDOW w, int h, int v) {
  POINT p = MakePoint(h, v);
  ClientToScreen(NativeHandle(w), &p);
  const gfx::Rgb c = ScreenImage().At(p.x, p.y);
  return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
}

constexpr uint32_t kRed = 0xFF0000, kWhite = 0xFFFFFF, kBlue = 0x000080, kGreen = 0x008000, kYellow = 0xFFFF00;

TEST(Drawing, OneClipRectangleAtATimeBoundsEveryFigureUntilRemoved) {
  RunWindows([](WinEnv&) {
    ASSERT_TRUE(RunProgram([](WINDOW task) {
      const WINDOW doc = CreateWin(W_DOC, Rect{20, 20, 200, 300}, "Log", 1000, task, WSF_SIZE, kAllEvents, nullptr, 0);
      UpdateNow(doc);
      FillClient(doc, kWhite);
      const Rect clip{10, 10, 30, 40};   // rows 10 to 29, columns 10 to 39
      SetClip(doc, &clip);
      FillClient(doc, kRed);
      DrawLine(doc, Pnt{50, 0}, Pnt{50, 100}, kRed);   // wholly outside: not drawn
      DrawTextAt(doc, Pnt{80, 5}, "clipped", -1, 0);
      // Inside the clip, its edges, and just outside each of them.
      const struct {
        int h, v;
        uint32_t want;
      } cases[] = {{20, 20, kRed}, {10, 10, kRed}, {39, 29, kRed}, {9, 20, kWhite}, {40, 20, kWhite},
                   {20, 9, kWhite}, {20, 30, kWhite}, {60, 50, kWhite}};
      for (const auto& c : cases) EXPECT_EQ(PixelAt(doc, c.h, c.v), c.want) << c.h << "," << c.v;
      int dark = 0;
      POINT origin = MakePoint(0, 0);
      ClientToScreen(NativeHandle(doc), &origin);
      const gfx::Image screen = ScreenImage();
      for (int h = 5; h < 60; ++h)
        for (int v = 68; v < 84; ++v) {
          const gfx::Rgb c = screen.At(origin.x + h, origin.y + v);
          dark += c.r == 0 && c.g == 0 && c.b == 0;
        }
      EXPECT_EQ(dark, 0) << "text drawn outside the clip";
      // Removed: the next figure reaches everywhere again.
      SetClip(doc, nullptr);
      DrawLine(doc, Pnt{50, 0}, Pnt{50, 100}, kRed);
      EXPECT_EQ(PixelAt(doc, 60, 50), kRed);
      // A new clip replaces the old one rather than narrowing it.
      const Rect a{0, 0, 5, 5}, b{100, 100, 110, 110};
      SetClip(doc, &a);
      SetClip(doc, &b);
      FillClient(doc, kRed);
      EXPECT_EQ(PixelAt(doc, 105, 105), kRed);
      SetClip(doc, nullptr);
      CloseWindow(task);
    }));
  });
}

TEST(Drawing, PicturesAndIconsByNameAndNumberAndNothingForMissingOnes) {
  RunWindows([](WinEnv&) {
    ASSERT_TRUE(RunProgram([](WINDOW task) {
      const WINDOW doc = CreateWin(W_DOC, Rect{20, 20, 200, 300}, "Log", 1000, task, WSF_SIZE, kAllEvents, nullptr, 0);
      UpdateNow(doc);
      FillClient(doc, kWhite);
      DrawPictureAt(doc, Pnt{10, 20}, "wbboard");   // names match without regard to case
      EXPECT_EQ(PixelAt(doc, 20, 10), kRed);
      EXPECT_EQ(PixelAt(doc, 23, 11), kBlue);
      EXPECT_EQ(PixelAt(doc, 23, 12), kGreen);
      EXPECT_EQ(PixelAt(doc, 24, 10), kWhite);   // the picture is 4 wide
      EXPECT_EQ(PixelAt(doc, 20, 13), kWhite);   // and 3 high
      // The icon's transparent pixel keeps what was there.
      DrawFilledRect(doc, Rect{40, 40, 41, 41}, kRed);
      DrawIconAt(doc, Pnt{40, 40}, 7);
      EXPECT_EQ(PixelAt(doc, 40, 40), kYellow);
      EXPECT_EQ(PixelAt(doc, 41, 40), kRed);
      EXPECT_EQ(PixelAt(doc, 41, 41), kYellow);
      // An icon by its name (the way to the one numbered 0).
      DrawIconNamed(doc, Pnt{50, 50}, "globe");
      EXPECT_EQ(PixelAt(doc, 50, 50), kWhite);
      EXPECT_EQ(PixelAt(doc, 51, 50), kYellow);
      // Missing ones draw nothing, and icon 0 is no resource at all.
      DrawIconNamed(doc, Pnt{60, 60}, "nosuch");
      DrawPictureAt(doc, Pnt{60, 60}, "nosuch");
      DrawIconAt(doc, Pnt{60, 60}, 99);
      DrawIconAt(doc, Pnt{60, 60}, 0);
      EXPECT_EQ(PixelAt(doc, 60, 60), kWhite);
      // Clipped like any figure.
      const Rect clip{70, 70, 72, 72};
      SetClip(doc, &clip);
      DrawPictureAt(doc, Pnt{70, 70}, "WBBOARD");
      SetClip(doc, nullptr);
      EXPECT_EQ(PixelAt(doc, 71, 71), kRed);
      EXPECT_EQ(PixelAt(doc, 72, 70), kWhite);
      CloseWindow(task);
    }));
  });
}

// --- Minimized document windows show their titles under their icons --------------------------------

// Dark pixels of the screen in the band below a window's outer rectangle (its parent's client
// coordinates), as wide as an icon's spacing.
int DarkBelow(WINDOW task, const Rect& r) {
  POINT origin = MakePoint(0, 0);
  ClientToScreen(NativeHandle(task), &origin);
  const gfx::Image screen = ScreenImage();
  int dark = 0;
  const int mid = origin.x + (r.left + r.right) / 2, half = GetSystemMetrics(SM_CXICONSPACING) / 2;
  for (int y = origin.y + r.bottom + 1; y < origin.y + r.bottom + 30 && y < screen.height; ++y)
    for (int x = std::max(0, mid - half); x < std::min(screen.width, mid + half); ++x) {
      const gfx::Rgb c = screen.At(x, y);
      dark += c.r < 64 && c.g < 64 && c.b < 64;
    }
  return dark;
}

void PaintAll(WINDOW task) {
  for (int i = 0; i < 3; ++i) UpdateNow(task);
}

TEST(DocumentWindows, MinimizedOnesShowTheirTitlesUnderTheirIconsUntilRestored) {
  RunWindows([](WinEnv&) {
    ASSERT_TRUE(RunProgram([](WINDOW task) {
      const WINDOW doc = CreateWin(W_DOC, Rect{20, 20, 200, 300}, "Tree", 1000, task,
                                   WSF_SIZE | WSF_CLOSE | WSF_ICONIZABLE, kAllEvents, nullptr, 0);
      PaintAll(task);
      ShowWindow(NativeHandle(doc), SW_MINIMIZE);
      PaintAll(task);
      const Rect icon = GetOuterRect(doc);
      const int tree = DarkBelow(task, icon);
      EXPECT_GT(tree, 10) << "no title under the icon";
      // A longer title while minimized: drawn again, with more ink.
      SetTitle(doc, "Tree of FS1/SYS: and all its volumes");
      PaintAll(task);
      const int longer = DarkBelow(task, icon);
      EXPECT_GT(longer, tree + 10);
      // Restored: the title goes with the icon.
      ShowWindow(NativeHandle(doc), SW_RESTORE);
      PaintAll(task);
      EXPECT_EQ(DarkBelow(task, icon), 0);
      // Closed while minimized: nothing left either.
      ShowWindow(NativeHandle(doc), SW_MINIMIZE);
      PaintAll(task);
      EXPECT_GT(DarkBelow(task, icon), 10);
      CloseWindow(doc);
      PaintAll(task);
      EXPECT_EQ(DarkBelow(task, icon), 0);
      CloseWindow(task);
    }));
  });
}

// --- The right and middle buttons ------------------------------------------------------------------

WINDOW g_doc = 0;

long ButtonLogger(WINDOW, Event* ev) {
  if (ev->type >= E_MOUSE_DOWN && ev->type <= E_MOUSE_DBL && ev->type != E_MOUSE_MOVE) {
    static const char* kNames[] = {"down", "up", "move", "dbl"};
    Log(std::string(kNames[ev->type - E_MOUSE_DOWN]) + " " + std::to_string(ev->where.v) + "," +
        std::to_string(ev->where.h) + " button " + std::to_string(ev->button) + (ev->shift ? " shift" : "") +
        (ev->control ? " control" : ""));
  }
  return 0;
}

TEST(Input, RightAndMiddleButtonsWithShiftAndControl) {
  RunWindows([](WinEnv&) {
    std::vector<std::string> log;
    testing::g_log = &log;
    ASSERT_TRUE(RunProgram(
        [](WINDOW task) {
          g_doc = CreateWin(W_DOC, Rect{20, 20, 200, 300}, "Tree", 1000, task, WSF_SIZE, kAllEvents, ButtonLogger, 0);
        },
        [](WINDOW task, Event* ev) {
          if (ev->type == E_CLOSE) CloseWindow(task);
        },
        [] {
          // A person's right click, through the mouse.
          POINT p = MakePoint(15, 10);
          ClientToScreen(NativeHandle(g_doc), &p);
          Script right;
          ScriptStep click;
          click.kind = ScriptStep::kClickAt;
          click.x = static_cast<int16_t>(p.x);
          click.y = static_cast<int16_t>(p.y);
          click.right = true;
          right.steps.push_back(click);
          click.up_part = true;
          right.steps.push_back(click);
          EXPECT_EQ(Drive(right), "");
          // The middle button and the right one's double click with the keys held, as the
          // native messages bring them.
          const HWND h = NativeHandle(g_doc);
          PostMessage(h, WM_MBUTTONDOWN, MK_MBUTTON | MK_CONTROL, MAKELONG(30, 40));
          PostMessage(h, WM_MBUTTONUP, MK_CONTROL, MAKELONG(30, 40));
          PostMessage(h, WM_MBUTTONDBLCLK, MK_MBUTTON | MK_SHIFT | MK_CONTROL, MAKELONG(31, 41));
          PostMessage(h, WM_RBUTTONDBLCLK, MK_RBUTTON | MK_SHIFT, MAKELONG(5, 6));
          EXPECT_EQ(Drive(Script().Wait(100)), "");
          PostMessage(NativeHandle(Task()), WM_CLOSE, 0, 0);
        }));
    testing::g_log = nullptr;
    const std::vector<std::string> want = {"down 10,15 button 1", "up 10,15 button 1",
                                           "down 40,30 button 2 control", "up 40,30 button 2 control",
                                           "dbl 41,31 button 2 shift control", "dbl 6,5 button 1 shift"};
    EXPECT_EQ(log, want);
  });
}

// --- The font event ----------------------------------------------------------------------------------

long FontLogger(WINDOW w, Event* ev) {
  if (ev->type == E_FONT) Log("font " + GetTitle(w));
  return 0;
}

TEST(Events, AChangeOfTheSystemsFontsIsAFontEventToEachWindowWhoseMaskTakesIt) {
  RunWindows([](WinEnv&) {
    std::vector<std::string> log;
    testing::g_log = &log;
    ASSERT_TRUE(RunProgram(
        [](WINDOW task) {
          SetEventMask(task, 7, 0x26FF);   // no font events for the task window
          CreateWin(W_DOC, Rect{20, 20, 200, 300}, "Tree", 1000, task, WSF_SIZE, kAllEvents, FontLogger, 0);
          CreateWin(W_DOC, Rect{30, 30, 200, 300}, "Quiet", 1000, task, WSF_SIZE, kAllEvents & ~(1u << E_FONT),
                    FontLogger, 0);
          CreateWin(W_PLAIN, Rect{0, 0, 20, 20}, "", 0, task, 0, kAllEvents, FontLogger, 0);
          Log("task mask " + std::to_string(GetEventMask(task) >> 14 & 1));
          // A font installer tells the top-level windows.
          SendMessage(NativeHandle(task), WM_FONTCHANGE, 0, 0);
          CloseWindow(task);
        },
        [](WINDOW w, Event* ev) {
          if (ev->type == E_FONT) Log("font task " + std::to_string(w));
        }));
    testing::g_log = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"task mask 0", "font Tree", "font "}));
  });
}

// --- A task window's command handed on to the head window ----------------------------------------

WINDOW g_head = 0;

long HeadWindow(WINDOW w, Event* ev) {
  if (ev->type == E_COMMAND) {
    Log("head " + std::to_string(ev->tag) + (ev->shift ? " shift" : "") + (ev->control ? " control" : ""));
    // The head window ends itself while its command is being dispatched.
    if (ev->tag == 1031) CloseWindow(w);
    Log(std::string("head alive ") + (IsAlive(w) ? "yes" : "no") + ", title '" + GetTitle(w) + "'");
  }
  if (ev->type == E_DESTROY) Log("head destroyed");
  return 0;
}

TEST(Events, ATaskWindowsMenuCommandIsHandedToTheHeadWindowAndMayCloseIt) {
  RunWindows([](WinEnv&) {
    std::vector<std::string> log;
    testing::g_log = &log;
    ASSERT_TRUE(RunProgram(
        [](WINDOW task) {
          g_head = CreateWin(W_DOC, Rect{20, 20, 200, 300}, "Tree", 1000, task, WSF_SIZE, kAllEvents, HeadWindow, 0);
        },
        [](WINDOW task, Event* ev) {
          if (ev->type == E_COMMAND) {
            Log("task " + std::to_string(ev->tag));
            // The program's routing: the same event, unchanged, to its head window while there
            // is one; the window's number stays harmless once it is gone.
            if (IsAlive(g_head)) {
              SendEvent(g_head, ev);
            } else {
              Log("to the dispatcher " + std::to_string(SendEvent(g_head, ev)));
              if (ev->tag == 1021) CloseWindow(task);
            }
          }
        },
        [] {
          EXPECT_EQ(Drive(Script().KeyDown(VK_SHIFT).Menu("Window/Cascade").KeyUp(VK_SHIFT)), "");
          EXPECT_EQ(Drive(Script().Menu("Operations/Exit")), "");
          EXPECT_EQ(Drive(Script().Menu("Operations/Attach...")), "");
        }));
    testing::g_log = nullptr;
    const std::vector<std::string> want = {"task 1026",       "head 1026 shift",   "head alive yes, title 'Tree'",
                                           "task 1031",       "head 1031",         "head destroyed",
                                           "head alive no, title ''", "task 1021", "to the dispatcher 0"};
    EXPECT_EQ(log, want);
  });
}

}  // namespace
}  // namespace xvt
