// The toolkit's start, loop and quit, windows and their events, attributes, lifetime.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/menu.h"
#include "platform/win16/user.h"
#include "platform/xvt/tests/xvt_fixture.h"

namespace xvt {
namespace {

using testing::AppRun;
using testing::Log;
using testing::RunApp;
using win::testing::RunWindows;
using win::testing::WinEnv;

// Builds the menu resource that BaseResources files under #1000. Each top entry carries its pop-up
// as a nested list, and an item with an empty list is a plain command.
win::MenuSpec AdminMenu() {
  using win::MenuItemSpec;
  win::MenuSpec m;
  m.items = {{"&Operations", 1020, 0, {{"&Attach...", 1021, 0, {}}, {"", 0, win::MF_SEPARATOR, {}}, {"E&xit\tAlt+F4", 1031, 0, {}}}},
             {"&View", 1200, 0, {{"Na&me", 1201, win::MF_CHECKED, {}}, {"&Size", 1202, 0, {}}}},
             {"&Window", 1220, 0, {{"&Cascade\tShift+F5", 1221, 0, {}}}},
             {"&Help", 1240, 0, {{"&Index", 1241, 0, {}}}}};
  return m;
}

win::ResourceSet BaseResources() {
  win::ResourceSet r;
  r.menus["#1000"] = AdminMenu();
  r.accelerators["#9001"] = {win::ACCEL{win::FVIRTKEY | win::FALT, win::VK_F4, 1031},
                             win::ACCEL{win::FVIRTKEY | win::FALT, 'X', 1031}};
  return r;
}

// --- A scripted mini-application: its event sequence ---------------------------------------------

WINDOW g_doc = 0;
// Written by TaskHandler and polled by the outside script, so the test resets it before the run.
int g_quit_queries = 0;

long DocHandler(WINDOW w, Event* ev) {
  if (ev->type == E_CREATE) Log("doc create data " + std::to_string(ev->create_data));
  else if (ev->type == E_CLOSE) {
    Log("doc close");
    CloseWindow(w);
    Log("doc closed, alive " + std::to_string(IsAlive(w)));
  } else if (ev->type == E_DESTROY) Log("doc destroy");
  return 0;
}

long TaskHandler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE: {
      Log("task create");
      EXPECT_EQ(GetAttr(ATTR_TASK_WINDOW), static_cast<AttrValue>(w));
      EXPECT_EQ(GetType(static_cast<WINDOW>(GetAttr(ATTR_SCREEN_WINDOW))), W_SCREEN);
      SetEventMask(w, 7, 0x26FF);   // no mouse moves, scroll, font or control events
      // The document's create event is handled inside this call, which is why the log has "doc
      // create data 77" ahead of "doc made 1".
      g_doc = CreateWin(W_DOC, Rect{10, 10, 200, 300}, "Log", 1000, w, WSF_SIZE | WSF_CLOSE | WSF_ICONIZABLE,
                        kAllEvents, DocHandler, 77);
      Log("doc made " + std::to_string(g_doc != 0));
      TimerCreate(w, 250);
      break;
    }
    case E_TIMER: {
      static int ticks = 0;
      ++ticks;
      // The first tick closes the document from another window's handler. The second asks to quit
      // twice, so the document is gone before the first query.
      if (ticks == 1) {
        Event close;
        close.type = E_CLOSE;
        SendEvent(g_doc, &close);
      } else if (ticks == 2) {
        Log("query refused " + std::to_string(!QueryQuit()));
        Log("query agreed " + std::to_string(QueryQuit()));
      }
      break;
    }
    case E_QUIT:
      Log(std::string("quit ") + (ev->query ? "query" : "now"));
      // Only queries raise the count, because the && stops before the increment on a real quit.
      // Query 1 leaves it at 1 and gives no consent, so QueryQuit returns false; query 2 makes it
      // 2 and agrees.
      if (ev->query && ++g_quit_queries == 2) QuitAgree(QUIT_OK);
      if (!ev->query) CloseWindow(w);
      break;
    case E_CLOSE: Log("task close"); break;
    case E_DESTROY: Log("task destroy"); break;
    default: break;
  }
  return 0;
}

TEST(Start, MiniApplicationGetsTheExpectedEventSequence) {
  RunWindows([](WinEnv&) {
    std::vector<std::string> log;
    testing::g_log = &log;
    g_quit_queries = 0;
    AppRun run;
    run.resources = BaseResources();
    run.task_handler = TaskHandler;
    run.outside = [] {
      // Runs beside the program and waits up to 30 simulated seconds for the second query before
      // it posts the session's end.
      win::WaitFromOutside([] { return g_quit_queries == 2; }, sim::Sec(30));
      // Windows ending: the query already answered, the end itself quits without the flag.
      win::PostMessage(NativeHandle(static_cast<WINDOW>(GetAttr(ATTR_TASK_WINDOW))), win::WM_ENDSESSION, 1, 0);
    };
    ASSERT_TRUE(RunApp(run));
    // The vector is local to this lambda, so the global pointer must not outlive it.
    testing::g_log = nullptr;
    // No "task close" is expected: CloseWindow from the quit event leads straight to destroy,
    // without a close event first.
    const std::vector<std::string> want = {
        "task create", "doc create data 77", "doc made 1", "doc close", "doc destroy", "doc closed, alive 0",
        "quit query",  "query refused 1",    "quit query", "query agreed 1", "quit now", "task destroy"};
    EXPECT_EQ(log, want);
  });
}

}  // namespace
}  // namespace xvt
