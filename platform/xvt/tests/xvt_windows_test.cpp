// Windows and their lifetime, attributes, window scroll bars, timers under nested loops, events
// dispatched from a bare loop on another stack, lists of thousands, menus, allocator, faults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/fault/fault.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/gdi.h"
#include "platform/win16/memory.h"
#include "platform/win16/menu.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"
#include "platform/xvt/tests/xvt_fixture.h"

namespace xvt {
namespace {

using namespace win;
using testing::AppRun;
using testing::Drive;
using testing::Item;
using testing::Log;
using testing::RunApp;
using win::testing::RunWindows;
using win::testing::WinEnv;

// Looks the window up at the time of the call, which suits the outside scripts: they are given no
// window argument.
WINDOW Task() { return static_cast<WINDOW>(GetAttr(ATTR_TASK_WINDOW)); }

// Builds the resources RunProgram installs for each test. The keys are "#" and a number, and the
// tests open the dialogs by the bare number, so CreateModal(563, ...) finds "#563".
ResourceSet Resources() {
  ResourceSet r;
  MenuSpec m;
  m.items = {{"&Operations", 1020, 0, {{"&Attach...", 1021, 0, {}}, {"", 0, MF_SEPARATOR, {}}, {"E&xit\tAlt+F4", 1031, 0, {}}}},
             {"&View", 1200, 0, {{"Na&me", 1201, MF_CHECKED, {}}, {"&Size", 1202, 0, {}}}},
             {"&Help", 1240, 0, {{"&Index", 1241, 0, {}}}}};
  r.menus["#1000"] = m;
  r.accelerators["#9001"] = {ACCEL{FVIRTKEY | FALT, VK_F4, 1031}};
  DialogSpec d;
  d.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
  d.cx = 120;
  d.cy = 60;
  d.caption = "Wait";
  d.items = {Item("Button", "OK", 1, BS_DEFPUSHBUTTON | WS_TABSTOP, 40, 40, 40, 14)};
  // The map keeps its own copy, so d can be given a new caption and stored again as the otherwise
  // identical inner dialog.
  r.dialogs["#563"] = d;
  d.caption = "Inner";
  r.dialogs["#564"] = d;
  DialogSpec lists = d;
  lists.cx = 200;
  lists.cy = 120;
  lists.caption = "Lists";
  // Replaces the OK button copied from d. The ids must run 1, 2, 3 without a gap, since the list
  // test looks the controls up by them and expects id 4 to be absent.
  lists.items = {Item("ListBox", "", 1, WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 4, 4, 90, 100),
                 Item("ListBox", "", 2, WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_MULTIPLESEL, 100, 4,
                      90, 100),
                 Item("ComboBox", "", 3, WS_TABSTOP | CBS_DROPDOWN | WS_VSCROLL, 4, 104, 90, 60)};
  r.dialogs["#560"] = lists;
  return r;
}

// Runs `on_create` in the task window's create event, then ends the program.
struct Program {
  // Static because the toolkit takes a plain function as handler, which cannot carry captures; the
  // test's lambdas are reached through these two members instead.
  static inline std::function<void(WINDOW)> on_create;
  static inline std::function<void(WINDOW, Event*)> on_event;
  static long Handler(WINDOW w, Event* ev) {
    // The create event goes to one callback and the other events to the second. With no on_create
    // set, the create event falls through to on_event as well.
    if (ev->type == E_CREATE && on_create) on_create(w);
    else if (on_event) on_event(w, ev);
    return 0;
  }
};

// Runs one whole program: installs the callbacks, starts the toolkit with the shared resources,
// and returns RunApp's result once the program has ended. A callback has to close the task window,
// or the run has nothing to end it.
bool RunProgram(std::function<void(WINDOW)> on_create, std::function<void(WINDOW, Event*)> on_event = nullptr,
                std::function<void()> outside = nullptr) {
  Program::on_create = std::move(on_create);
  Program::on_event = std::move(on_event);
  AppRun run;
  run.resources = Resources();
  run.task_handler = Program::Handler;
  run.outside = std::move(outside);
  const bool ok = RunApp(run);
  // Dropped after the run so that no callback of one test is still in place when the next one
  // starts.
  Program::on_create = nullptr;
  Program::on_event = nullptr;
  return ok;
}

// --- Attributes and kinds --------------------------------------------------------------------------

TEST(Windows, AttributesFollowTheMetricsAndKindsAreToldApart) {
  RunWindows([](WinEnv&) {
    // Both attributes are set before the start, because the task window must already be maximized
    // when its create event arrives.
    SetAttr(ATTR_STARTUP_1, 1);
    SetAttr(ATTR_STARTUP_STYLE, 0x1083);   // the saved window was maximized
    ASSERT_TRUE(RunProgram([](WINDOW task) {
      EXPECT_TRUE(IsZoomed(NativeHandle(task)));
      EXPECT_EQ(GetAttr(ATTR_STARTUP_1), 1);
      EXPECT_EQ(GetAttr(ATTR_TITLE_HEIGHT), GetSystemMetrics(SM_CYCAPTION));
      EXPECT_EQ(GetAttr(ATTR_DOCFRAME_WIDTH), GetSystemMetrics(SM_CXFRAME));
      EXPECT_EQ(GetAttr(ATTR_MENU_HEIGHT), GetSystemMetrics(SM_CYMENU));
      EXPECT_EQ(GetAttr(ATTR_ICON_HEIGHT), GetSystemMetrics(SM_CYICON));
      EXPECT_EQ(GetAttr(ATTR_NATIVE_WINDOW, task), NativeHandle(task));
      const WINDOW screen = static_cast<WINDOW>(GetAttr(ATTR_SCREEN_WINDOW));
      EXPECT_EQ(NativeHandle(screen), GetDesktopWindow());
      const WINDOW doc = CreateWin(W_DOC, Rect{0, 0, 100, 200}, "Doc", 1000, task, WSF_SIZE, kAllEvents, nullptr, 0);
      const WINDOW plain = CreateWin(W_PLAIN, Rect{0, 0, 20, 200}, "", 0, task, 0, kAllEvents, nullptr, 0);
      // A child of the document, not of the task window: it is used below to show that closing a
      // parent ends its children too.
      const WINDOW bare = CreateWin(W_NOBORDER, Rect{0, 0, 20, 20}, "", 0, doc, 0, kAllEvents, nullptr, 0);
      EXPECT_EQ(GetType(doc), W_DOC);
      EXPECT_EQ(GetType(plain), W_PLAIN);
      EXPECT_EQ(GetType(bare), W_NOBORDER);
      EXPECT_EQ(GetParent(bare), doc);
      EXPECT_EQ(GetParent(doc), task);
      // Native re-parenting is followed; negative coordinates work.
      SetParent(NativeHandle(doc), NativeHandle(plain));
      EXPECT_EQ(GetParent(doc), plain);
      // The rectangle's order is top, left, bottom, right, so this asks for a window 100 high and
      // 200 wide, far above and to the left of the parent.
      MoveWin(doc, Rect{-4000, -4000, -3900, -3800});
      EXPECT_EQ(GetOuterRect(doc).top, -4000);
      EXPECT_EQ(GetOuterRect(doc).left, -4000);
      // A scroll-bar control made at run time gives control events with its action and position.
      static int scroll_events = 0;
      // The initializer of a static runs once per process, so the count is set again here for a
      // repeated run.
      scroll_events = 0;
      // The lambda captures nothing, so the unary plus below can turn it into the plain function
      // pointer CreateWin takes. That is also why the counter is static.
      static auto count = [](WINDOW, Event* ev) -> long {
        if (ev->type == E_CONTROL && ev->ctl.sub == CS_SCROLL && ev->ctl.id == 11 && ev->ctl.action == SC_PAGE_DOWN &&
            ev->ctl.pos == 40)
          ++scroll_events;
        return 0;
      };
      const WINDOW tree = CreateWin(W_DOC, Rect{0, 0, 100, 200}, "Tree", 1000, task, 0, kAllEvents, +count, 0);
      const WINDOW bar = CreateControl(tree, WC_VSCROLL, 11, Rect{0, 180, 100, 196}, "", 0);
      EXPECT_EQ(GetControl(tree, 11), bar);
      _SET_SCROLL_RANGE(bar, 0, 0, 100);
      _SET_SCROLL_POS(bar, 0, 40);
      // The high word names the control that sent the message and the low word is a position, here
      // 0. The handler still expects 40, so for a page action the position is read from the bar
      // itself and not from the message.
      SendMessage(NativeHandle(tree), WM_VSCROLL, SB_PAGEDOWN, MAKELONG(0, NativeHandle(bar)));
      EXPECT_EQ(scroll_events, 1);
      CloseWindow(tree);
      SetTitle(doc, "Backup \\T1");
      EXPECT_EQ(GetTitle(doc), "Backup \\T1");
      // The length limits the characters returned: 3 of "Backup \T1" gives "Bac".
      EXPECT_EQ(GetTitle(doc, 3), "Bac");
      CloseWindow(doc);
      // Calls on a destroyed window are harmless.
      EXPECT_EQ(GetType(doc), 0);
      EXPECT_EQ(GetTitle(doc), "");
      // Nobody closed this window directly; it went with its parent, the document.
      EXPECT_FALSE(IsAlive(bare));
      MoveWin(doc, Rect{});
      CloseWindow(doc);
      CloseWindow(task);
    }));
  });
}

// --- Lifetime --------------------------------------------------------------------------------------

WINDOW g_a = 0, g_b = 0;

// Covers two ways a window can die during event handling: B's command handler closes A, and then
// A2 closes itself while its own handler is still on the stack. The log proves the nesting, since
// the destroy line lands between the lines written before and after each close.
TEST(Windows, AWindowClosedFromAnotherWindowsCommandHandlerAndItselfInsideItsHandler) {
  RunWindows([](WinEnv&) {
    std::vector<std::string> log;
    testing::g_log = &log;
    static auto a_handler = [](WINDOW w, Event* ev) -> long {
      if (ev->type == E_DESTROY) Log("a destroy");
      if (ev->type == E_USER) {
        // Closing itself deep inside its own handler: destroy arrives, the call returns, the
        // record stays readable as dead until the handler is done.
        CloseWindow(w);
        Log("a alive " + std::to_string(IsAlive(w)));
        SetTitle(w, "x");
        Log("a title '" + GetTitle(w) + "'");
      }
      return 0;
    };
    static auto b_handler = [](WINDOW, Event* ev) -> long {
      if (ev->type == E_COMMAND) {
        Log("b command " + std::to_string(ev->tag));
        // Reads the window through the global because the handler has no captures; g_a must be set
        // before the command is sent.
        CloseWindow(g_a);
        Log("b after close");
      }
      if (ev->type == E_DESTROY) Log("b destroy");
      return 0;
    };
    ASSERT_TRUE(RunProgram([](WINDOW task) {
      g_a = CreateWin(W_DOC, Rect{0, 0, 100, 100}, "A", 1000, task, 0, kAllEvents, +a_handler, 0);
      g_b = CreateWin(W_DOC, Rect{0, 0, 100, 100}, "B", 1000, task, 0, kAllEvents, +b_handler, 0);
      // SendEvent runs the handler before it returns, so A is already destroyed when the next
      // window is made.
      Event cmd;
      cmd.type = E_COMMAND;
      cmd.tag = 1186;
      SendEvent(g_b, &cmd);
      const WINDOW a2 = CreateWin(W_DOC, Rect{0, 0, 100, 100}, "A2", 1000, task, 0, kAllEvents, +a_handler, 0);
      g_a = a2;
      Event user;
      user.type = E_USER;
      SendEvent(a2, &user);
      // A handler closing the task window in its create: destroy still comes, the start returns.
      CloseWindow(task);
    }));
    testing::g_log = nullptr;
    // The first "a destroy" is A, closed by B. The second is A2, and it comes before "a alive 0"
    // because destroy is delivered inside CloseWindow. B goes last, when the task window closes.
    const std::vector<std::string> want = {"b command 1186", "a destroy", "b after close", "a destroy",
                                           "a alive 0",      "a title ''", "b destroy"};
    EXPECT_EQ(log, want);
  });
}

// --- Window scroll bars: actions 1 to 6 -------------------------------------------------------------

TEST(Windows, WindowScrollBarsGiveActionsOneToSixAndPositionsUpToMaxLessProportion) {
  RunWindows([](WinEnv&) {
    std::vector<std::string> log;
    testing::g_log = &log;
    static auto handler = [](WINDOW, Event* ev) -> long {
      if (ev->type == E_VSCROLL || ev->type == E_HSCROLL)
        Log(std::string(ev->type == E_VSCROLL ? "v" : "h") + " " + std::to_string(ev->action) + " " +
            std::to_string(ev->pos));
      return 0;
    };
    ASSERT_TRUE(RunProgram([](WINDOW task) {
      const WINDOW doc = CreateWin(W_DOC, Rect{0, 0, 200, 300}, "Log", 1000, task, WSF_SIZE | WSF_HSCROLL | WSF_VSCROLL,
                                   kAllEvents, +handler, 0);
      _SET_SCROLL_RANGE(doc, WC_VSCROLL, 0, 1100);
      _SET_SCROLL_PROPORTION(doc, WC_VSCROLL, 100);
      // The highest position is 1100 - 100 = 1000, so the 2000 asked for here is cut to 1000.
      _SET_SCROLL_POS(doc, WC_VSCROLL, 2000);   // clamped to max less the proportion
      EXPECT_EQ(GetScrollPos(doc, WC_VSCROLL), 1000);
      // A value unlike any action number or message position, so the log shows when an event
      // carries the bar's own position.
      _SET_SCROLL_POS(doc, WC_VSCROLL, 7);
      const HWND h = NativeHandle(doc);
      const WPARAM codes[] = {SB_LINEUP, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN, SB_THUMBPOSITION, SB_THUMBTRACK,
                              SB_ENDSCROLL};
      // Only the thumb codes carry a position, 500 in the low word; the line and page codes report
      // the current 7. That stays 7 throughout because the handler never moves the bar.
      for (WPARAM c : codes) SendMessage(h, WM_VSCROLL, c, MAKELONG(c >= SB_THUMBPOSITION ? 500 : 0, 0));
      SendMessage(h, WM_HSCROLL, SB_LINEDOWN, 0);
      CloseWindow(task);
    }));
    testing::g_log = nullptr;
    // Seven vertical codes give six entries: SB_ENDSCROLL produces no event. The last entry is the
    // horizontal bar, still at its initial 0.
    const std::vector<std::string> want = {"v 1 7", "v 2 7", "v 3 7", "v 4 7", "v 5 500", "v 6 500", "h 2 0"};
    EXPECT_EQ(log, want);
  });
}

// --- Timers under nested modal loops, and under a bare loop on another stack -------------------------

int g_ticks = 0;
// The value of g_ticks at the inner dialog's latest tick, kept so that it can be logged after both
// dialogs are gone.
int g_ticks_in_inner = 0;

// Counts nothing itself. It closes once g_ticks reaches 6, and only the outer dialog's timer
// raises that number, so the inner loop ends only if it also serves the window beneath it.
long InnerModal(WINDOW w, Event* ev) {
  if (ev->type == E_CREATE) TimerCreate(w, 250);
  if (ev->type == E_TIMER) {
    g_ticks_in_inner = g_ticks;
    if (g_ticks >= 6) CloseWindow(w);
  }
  return 0;
}

// The handler is entered again while its own CreateModal call is still waiting. Ticks 3 to 6
// arrive that way and only count, since the test for exactly 2 lets a single inner dialog open.
long OuterModal(WINDOW w, Event* ev) {
  if (ev->type == E_CREATE) TimerCreate(w, 250);
  if (ev->type == E_TIMER) {
    ++g_ticks;
    if (g_ticks == 2) {
      CreateModal(564, kAllEvents, InnerModal, 0);   // opened from a timer event of the outer one
      Log("inner returned at " + std::to_string(g_ticks));
      // Reached only after the inner dialog has ended, so the two modal loops unwind from the
      // inside out.
      CloseWindow(w);
    }
  }
  return 0;
}

void BareLoop() {
  // A cooperative thread's timed wait: it pumps the task's messages without any dialog step.
  MSG m;
  // The target is relative to the ticks already counted: the dialogs leave 6, so the loop runs
  // until 9.
  const int until = g_ticks + 3;
  while (g_ticks < until) {
    // The queue is emptied before the wait below, and the tick count is raised by the handlers
    // that DispatchMessage calls, not by this loop.
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    // Sleeps until another message arrives, instead of spinning between ticks.
    WaitMessage();
  }
  Log("bare loop saw " + std::to_string(until) + " ticks");
}

// Stacks three loops in turn on one shared counter: an outer dialog, an inner dialog opened from
// its timer event, and a bare message loop inside the task window's handler. Each must go on
// delivering the timers of windows whose handlers are still waiting further up the stack.
TEST(Timers, KeepRunningUnderNestedModalLoopsAndABareLoop) {
  RunWindows([](WinEnv&) {
    std::vector<std::string> log;
    testing::g_log = &log;
    g_ticks = 0;
    ASSERT_TRUE(RunProgram(
        [](WINDOW task) { TimerCreate(task, 100); },
        [](WINDOW task, Event* ev) {
          if (ev->type != E_TIMER) return;
          // Splits the first tick, which runs the whole scenario, from the later ones, which only
          // count for the bare loop.
          static bool once = false;
          if (once) {
            ++g_ticks;
            return;
          }
          // Set before any nested loop starts: the ticks the bare loop dispatches come back into
          // this same handler, and must take the counting branch rather than start the scenario
          // again.
          once = true;
          // Stopped first so that the task window's ticks do not add to g_ticks while the dialogs
          // are counting theirs.
          TimerKill(ev->timer_id);
          CreateModal(563, kAllEvents, OuterModal, 0);
          Log("outer returned, inner saw " + std::to_string(g_ticks_in_inner));
          // Now the task's own timer under a bare loop inside this handler.
          TimerCreate(task, 100);
          BareLoop();
          Log("back in the handler");
          CloseWindow(task);
        }));
    testing::g_log = nullptr;
    const std::vector<std::string> want = {"inner returned at 6", "outer returned, inner saw 6",
                                           "bare loop saw 9 ticks", "back in the handler"};
    EXPECT_EQ(log, want);
  });
}

// --- Lists ----------------------------------------------------------------------------------------------

TEST(Lists, ThousandsOfItemsInsertedAtPositionsSelectedAndReadBack) {
  RunWindows([](WinEnv&) {
    ASSERT_TRUE(RunProgram([](WINDOW task) {
      const WINDOW dlg = CreateResWin(W_MODELESS, 560, 0, kAllEvents, nullptr, 0);
      ASSERT_NE(dlg, 0u);
      const WINDOW one = GetControl(dlg, 1), multi = GetControl(dlg, 2), combo = GetControl(dlg, 3);
      EXPECT_EQ(GetType(one), WC_LBOX);
      EXPECT_EQ(GetType(combo), WC_LISTEDIT);
      EXPECT_EQ(GetControl(dlg, 4), 0u);   // ids are dense: the first missing one ends them
      ListSuspend(one);
      // Position -1 appends, so the rows keep their numeric order and "row 4999" ends up last.
      for (int i = 0; i < 5000; ++i) ASSERT_TRUE(ListAdd(one, -1, "row " + std::to_string(i)));
      // Inserting at 0 moves every row down by one, and the insertion at 2500 moves the later ones
      // again. The count becomes 5002 and the last row lies at 5001.
      ListAdd(one, 0, "first");                 // no sorting: positions are the caller's
      ListAdd(one, 2500, "middle");
      ListResume(one);
      EXPECT_EQ(ListCount(one), 5002);
      EXPECT_EQ(ListGet(one, 0), "first");
      EXPECT_EQ(ListGet(one, 2500), "middle");
      EXPECT_EQ(ListGet(one, 5001), "row 4999");
      EXPECT_EQ(ListGet(one, 5001, 4), "row");  // into a sized buffer
      // A position past the end reads as an empty string and is no error.
      EXPECT_EQ(ListGet(one, 6000), "");
      EXPECT_EQ(ListFirstSelected(one), -1);
      ListSelect(one, 4000, true);
      EXPECT_EQ(ListFirstSelected(one), 4000);
      // Here -1 stands for no particular row: with false it clears the selection, leaving nothing
      // for ListFirstSelected to find.
      ListSelect(one, -1, false);
      EXPECT_EQ(ListFirstSelected(one), -1);
      ListDelete(one, 0);
      EXPECT_EQ(ListGet(one, 0), "row 0");
      ListClear(one);
      EXPECT_EQ(ListCount(one), 0);
      for (int i = 0; i < 3000; ++i) ListAdd(multi, -1, std::to_string(i));
      // In the multiple-selection list each call adds to the selection. Taking 1500 out again must
      // leave 5 and 2999 alone, and they are read back in ascending order.
      for (int i : {5, 1500, 2999}) ListSelect(multi, i, true);
      ListSelect(multi, 1500, false);
      EXPECT_EQ(ListSelected(multi), (std::vector<int>{5, 2999}));
      EXPECT_TRUE(ListIsSelected(multi, 2999));
      EXPECT_EQ(ListFirstSelected(multi), 5);
      ListAdd(combo, -1, "Daily");
      // Inserted ahead of "Daily", so position 0 reads "Weekly".
      ListAdd(combo, 0, "Weekly");
      // The edit text need not match a list entry: "Monthly" is in neither row and leaves both as
      // they were.
      ListSetEditText(combo, "Monthly");
      EXPECT_EQ(GetTitle(combo), "Monthly");
      EXPECT_EQ(ListGet(combo, 0), "Weekly");
      // The combo's inner edit answers as the combo.
      const HWND inner = GetWindow(NativeHandle(combo), GW_CHILD);
      // The check applies only where the combo has a child window of its own.
      if (inner) {
        EXPECT_EQ(FromNative(inner), combo);
      }
      CloseWindow(dlg);
      CloseWindow(task);
    }));
  });
}

// --- Menus -----------------------------------------------------------------------------------------------

TEST(Menus, TreesFromTheBarShowAFilteredCopyAndKeepItemState) {
  RunWindows([](WinEnv&) {
    std::vector<std::string> log;
    testing::g_log = &log;
    ASSERT_TRUE(RunProgram(
        [](WINDOW task) {
          MENU_ITEM* tree = MenuFetch(task);
          ASSERT_NE(tree, nullptr);
          EXPECT_EQ(tree[0].tag, 1020);
          EXPECT_STREQ(tree[0].text, "&Operations");
          // A separator comes back with tag -1, although the resource gave it 0, because a tag of
          // 0 ends an array of items.
          EXPECT_EQ(tree[0].child[1].tag, -1);   // the separator
          // A tab is written as a backslash and a t in the toolkit's text, so the fetched string
          // holds those two characters.
          EXPECT_STREQ(tree[0].child[2].text, "E&xit\\tAlt+F4");
          EXPECT_TRUE(tree[1].child[0].checked);
          // The resource has three pop-ups, so the fourth element is the end mark.
          EXPECT_EQ(tree[3].tag, 0);
          // Show Operations and Help only; editing the tree afterwards changes nothing shown.
          MENU_ITEM shown[3];
          shown[0] = tree[0];
          shown[1] = tree[2];
          shown[2].tag = 0;
          // The tree is still intact at this point; it is freed only after the call has taken what
          // it needs.
          WIN_MENU_SHOW(task, shown);
          tree[0].child[0].enabled = false;
          MenuFree(tree);
          // Items are addressed by tag alone, wherever they sit in the tree. One is disabled and
          // the other checked, so each state can be told apart below.
          MenuEnable(task, 1241, false);
          MenuCheck(task, 1021, true);
          WIN_UPDATE_MENU_BAR(task);
          MENU_ITEM* now = MenuFetch(task);
          // View was left out, so Help has moved from index 2 to index 1.
          EXPECT_EQ(now[1].tag, 1240);
          EXPECT_TRUE(now[0].child[0].enabled);
          EXPECT_TRUE(now[0].child[0].checked);
          EXPECT_FALSE(now[1].child[0].enabled);
          EXPECT_EQ(now[2].tag, 0);
          MenuFree(now);
          // A pop-up of eight or more items (its menu state carries the count in its high
          // byte, where the separator flag lies) comes back as the pop-up it is.
          MENU_ITEM* keep = MenuFetch(task);
          // One-letter strings, "a" to "l", each ended by the zero fill. The items only point at
          // them, so the buffers must last as long as the items are used.
          char names[12][4] = {};
          MENU_ITEM items[13];
          for (int i = 0; i < 12; ++i) {
            names[i][0] = static_cast<char>('a' + i);
            items[i].tag = 2000 + i;
            items[i].text = names[i];
          }
          char popup_text[] = "&Many";
          MENU_ITEM bar[2];
          bar[0].tag = 1990;
          bar[0].text = popup_text;
          bar[0].child = items;
          // The number is the pop-up's length, set by moving the end mark. For 8, items[8] becomes
          // the end and the last item is items[7] with tag 2007; afterwards items[8] gets its tag
          // 2008 back for the longer runs.
          for (int n : {8, 11, 12}) {
            items[n].tag = 0;
            WIN_MENU_SHOW(task, bar);
            MENU_ITEM* back = MenuFetch(task);
            EXPECT_EQ(back[0].tag, 1990) << n;
            ASSERT_NE(back[0].child, nullptr) << n;
            EXPECT_EQ(back[0].child[n - 1].tag, 2000 + n - 1) << n;
            MenuFree(back);
            // Slot 12 has no item behind it and stays the end mark.
            if (n < 12) items[n].tag = 2000 + n;
          }
          WIN_MENU_SHOW(task, keep);
          MenuFree(keep);
          // The way back to native text: only the backslash-t becomes a tab, while the backslash
          // before T1 stays as it is.
          EXPECT_EQ(NativeMenuText("Window \\T1\\tF5"), "Window \\T1\tF5");
        },
        [](WINDOW task, Event* ev) {
          if (ev->type == E_COMMAND) {
            Log("command " + std::to_string(ev->tag) + (ev->shift ? " shift" : ""));
            // Exit arrives as an ordinary command, so the handler itself must close the window and
            // end the run.
            if (ev->tag == 1031) CloseWindow(task);
          }
        },
        [] {
          // Picks the enabled item, then the disabled one, then presses Alt+F4, which also ends
          // the program.
          EXPECT_EQ(Drive(Script().Menu("Operations/Attach...").Menu("Help/Index").Key(VK_F4, true)), "");
        }));
    testing::g_log = nullptr;
    // The disabled item sends nothing; Alt+F4 is the accelerator's 1031.
    EXPECT_EQ(log, (std::vector<std::string>{"command 1021", "command 1031"}));
  });
}

// --- Allocator and faults ----------------------------------------------------------------------------

int g_oom_calls = 0;
// Only counts. It frees nothing, so a retry after it succeeds or fails purely by the fault plan in
// force.
void OomHook(long) { ++g_oom_calls; }

// Arms planned failures around allocation, window creation, timers and the clipboard, and checks
// that each call reports failure by its return value and works again once the plan is disarmed.
TEST(Faults, CreationTimersClipboardAndTheAllocatorFailOnDemand) {
  RunWindows([](WinEnv&) {
    ASSERT_TRUE(RunProgram([](WINDOW task) {
      auto* p = static_cast<uint8_t*>(GuiAlloc(100));
      ASSERT_NE(p, nullptr);
      // ORs samples from the start, middle and end, so a nonzero byte in any of the three fails
      // the check.
      EXPECT_EQ(p[0] | p[50] | p[99], 0);   // zero-filled
      std::memset(p, 7, 100);
      // The old 100 bytes keep their 7s and the added part is zeroed: byte 99 reads 7 and byte 150
      // reads 0.
      p = static_cast<uint8_t*>(GuiRealloc(p, 200));
      EXPECT_EQ(p[99], 7);
      EXPECT_EQ(p[150], 0);
      EXPECT_EQ(GuiAlloc(-1), nullptr);
      // The allocator calls its out-of-memory hook once and retries once.
      SetOutOfMemoryHook(OomHook);
      g_oom_calls = 0;
      // Without every, only the first allocation fails. The hook runs once, the retry is the
      // second allocation and succeeds, so the caller gets memory.
      fault::Arm(fault::Plan{.sites = fault::Bit(fault::Site::kGlobalAlloc), .nth = 1});
      void* q = GuiAlloc(10);
      EXPECT_NE(q, nullptr);
      EXPECT_EQ(g_oom_calls, 1);
      GuiFree(q);
      // Now the retry fails too. The count goes from 1 to 2 and no further, which shows that the
      // allocator gives up after one hook call.
      fault::Arm(fault::Plan{.sites = fault::Bit(fault::Site::kGlobalAlloc), .nth = 1, .every = true});
      EXPECT_EQ(GuiAlloc(10), nullptr);
      EXPECT_EQ(g_oom_calls, 2);
      fault::Disarm();
      SetOutOfMemoryHook(nullptr);
      GuiFree(p);

      // Every GUI call fails from here on, so each of the five below must return its own empty
      // value: 0, or false for the clipboard.
      fault::Arm(fault::Plan{.sites = fault::kGui, .nth = 1, .every = true});
      EXPECT_EQ(CreateWin(W_PLAIN, Rect{0, 0, 10, 10}, "bar", 0, task, 0, kAllEvents, nullptr, 0), 0u);
      EXPECT_EQ(CreateResWin(W_MODELESS, 560, 0, kAllEvents, nullptr, 0), 0u);
      EXPECT_EQ(CreateModal(563, kAllEvents, nullptr, 0), 0u);
      EXPECT_EQ(TimerCreate(task, 250), 0);
      EXPECT_FALSE(ClipPutText(task, "x"));
      fault::Disarm();
      // One fault for each of the five calls: a failing call stops at its first fault. The faults
      // of the two allocator plans are not in the number, so arming a plan starts the count
      // afresh.
      EXPECT_EQ(fault::Stats().fired, 5u);
      EXPECT_TRUE(ClipPutText(task, "first line\r\nsecond"));
      std::string text;
      EXPECT_TRUE(ClipHasText(task));
      EXPECT_TRUE(ClipGetText(task, &text));
      // The text comes back byte for byte, with its line break still as carriage return and line
      // feed.
      EXPECT_EQ(text, "first line\r\nsecond");
      CloseWindow(task);
    }));
  });
}

}  // namespace
}  // namespace xvt

namespace xvt {
namespace {

// --- Document windows inside the task window ------------------------------------------------------

long LimitMaxHook(HWND, UINT msg, WPARAM, uint16_t lo, uint16_t hi, long*) {
  // Other messages return 0 and are left alone; 1 is returned only after the structure has been
  // changed.
  if (msg != WM_GETMINMAXINFO) return 0;
  // The program's tracking sizes: the maximized document window is 300 pixels wide.
  auto* mm = static_cast<MINMAXINFO*>(PtrFromFar(MAKELONG(lo, hi)));
  // Only the width is replaced. The maximized height keeps the value it arrived with.
  mm->ptMaxSize.x = 300;
  return 1;
}

// Checks where document windows go when maximized, restored and minimized, and that a native hook
// can change the maximized size. The expected numbers come from the system metrics and the
// parent's client area, so they hold for other frame and icon sizes too.
TEST(DocumentWindows, MaximizeInsideTheParentAndMinimizeToItsBottom) {
  RunWindows([](WinEnv&) {
    ASSERT_TRUE(RunProgram([](WINDOW task) {
      const WINDOW doc = CreateWin(W_DOC, Rect{20, 20, 200, 300}, "Tree", 1000, task,
                                   WSF_SIZE | WSF_CLOSE | WSF_ICONIZABLE, kAllEvents, nullptr, 0);
      const WINDOW other = CreateWin(W_DOC, Rect{30, 30, 200, 300}, "Log", 1000, task,
                                     WSF_SIZE | WSF_CLOSE | WSF_ICONIZABLE, kAllEvents, nullptr, 0);
      // Measured before either document changes state, as the reference for the positions that
      // follow.
      const Rect client = GetClientRect(task);
      const int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME);
      ShowWindow(NativeHandle(doc), SW_SHOWMAXIMIZED);
      EXPECT_TRUE(IsZoomed(NativeHandle(doc)));
      Rect r = GetOuterRect(doc);
      // A maximized document fills the client area with its inside and pushes its frame beyond the
      // edges. With a frame of 4 and a client width of 600, it would run from -4 to 604.
      EXPECT_EQ(r.left, -fx);
      EXPECT_EQ(r.top, -fy);
      EXPECT_EQ(r.right, client.right + fx);
      EXPECT_EQ(r.bottom, client.bottom + fy);
      ShowWindow(NativeHandle(doc), SW_RESTORE);
      // Restoring returns to the position from before, the 20 given at creation.
      EXPECT_EQ(GetOuterRect(doc).top, 20);
      // Minimized: icon-sized, in the slots at the bottom of the task window's client area.
      ShowWindow(NativeHandle(doc), SW_MINIMIZE);
      ShowWindow(NativeHandle(other), SW_MINIMIZE);
      r = GetOuterRect(doc);
      const Rect r2 = GetOuterRect(other);
      EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXICON));
      // The icon must lie within the bottom row, which is one vertical icon spacing high.
      EXPECT_GE(r.top, client.bottom - GetSystemMetrics(SM_CYICONSPACING));
      EXPECT_LE(r.bottom, client.bottom);
      // The second icon takes the next slot in the same row, exactly one horizontal spacing to the
      // right.
      EXPECT_EQ(r2.top, r.top);
      EXPECT_EQ(r2.left - r.left, GetSystemMetrics(SM_CXICONSPACING));
      // An iconized window has no client area left, so its width reads 0.
      EXPECT_EQ(GetClientRect(doc).right, 0);
      ShowWindow(NativeHandle(doc), SW_RESTORE);
      // The native hook's tracking sizes are the toolkit's too.
      SetAttr(ATTR_NATIVE_HOOK, reinterpret_cast<AttrValue>(&LimitMaxHook));
      ShowWindow(NativeHandle(doc), SW_SHOWMAXIMIZED);
      EXPECT_EQ(GetOuterRect(doc).right - GetOuterRect(doc).left, 300);
      // Taken out again before the program ends, so later messages no longer pass through it.
      SetAttr(ATTR_NATIVE_HOOK, 0);
      CloseWindow(task);
    }));
  });
}

}  // namespace
}  // namespace xvt

namespace xvt {
namespace {

// --- Mouse events and the wait cursor --------------------------------------------------------------

WINDOW g_mouse_doc = 0;

// Logs presses, releases and double clicks with their client position, vertical first. Moves are
// left out, as the log is compared entry by entry with a fixed list.
long MouseDoc(WINDOW, Event* ev) {
  if (ev->type >= E_MOUSE_DOWN && ev->type <= E_MOUSE_DBL && ev->type != E_MOUSE_MOVE) {
    // Indexed by the distance from E_MOUSE_DOWN. "move" is never logged but keeps its place, so
    // that a double click, at distance 3, finds "dbl".
    static const char* kNames[] = {"down", "up", "move", "dbl"};
    Log(std::string(kNames[ev->type - E_MOUSE_DOWN]) + " " + std::to_string(ev->where.v) + "," +
        std::to_string(ev->where.h) + " button " + std::to_string(ev->button));
    // Set on each release, so the cursor is a wait cursor when the last click of the script has
    // been handled.
    if (ev->type == E_MOUSE_UP) SetCursorKind(CURSOR_WAIT);
  }
  return 0;
}

TEST(Input, MouseEventsCarryClientPositionsAndTheWaitCursorEndsWhenTheLoopIdles) {
  RunWindows([](WinEnv&) {
    std::vector<std::string> log;
    testing::g_log = &log;
    ASSERT_TRUE(RunProgram(
        [](WINDOW task) {
          g_mouse_doc = CreateWin(W_DOC, Rect{20, 20, 200, 300}, "Tree", 1000, task, WSF_SIZE, kAllEvents, MouseDoc, 0);
        },
        [](WINDOW task, Event* ev) {
          // The close message posted by the script arrives as this event, and the window ends only
          // because the handler closes it.
          if (ev->type == E_CLOSE) CloseWindow(task);
        },
        [] {
          // Client coordinates x 15 and y 10, turned into screen coordinates for the script. The
          // log names the vertical first, so the first click reads "10,15"; the second, 5 to the
          // right and 1 down, reads "11,20".
          POINT p = MakePoint(15, 10);
          ClientToScreen(NativeHandle(g_mouse_doc), &p);
          // The wait at the end gives the toolkit's loop time to run dry before the cursor is
          // read.
          EXPECT_EQ(Drive(Script().ClickAt(p.x, p.y).ClickAt(p.x + 5, p.y + 1, true).Wait(100)), "");
          // The handler set the wait cursor; the loop found its queue empty and restored the arrow.
          EXPECT_EQ(GetCursorKind(), CURSOR_ARROW);
          PostMessage(NativeHandle(Task()), WM_CLOSE, 0, 0);
        }));
    testing::g_log = nullptr;
    // A double click counts as a second press: down, up, double, up.
    const std::vector<std::string> want = {"down 10,15 button 0", "up 10,15 button 0", "down 11,20 button 0",
                                           "up 11,20 button 0", "dbl 11,20 button 0", "up 11,20 button 0"};
    EXPECT_EQ(log, want);
  });
}

}  // namespace
}  // namespace xvt

namespace xvt {
namespace {

// --- Scrolling a rectangle: the uncovered part comes as the next update's rectangle -----------------

std::vector<Rect>* g_updates = nullptr;

// Collects update rectangles while a test has lent it a vector. Creation data 9 marks the window
// that has to close itself during its own create event.
long UpdateLogger(WINDOW w, Event* ev) {
  if (ev->type == E_UPDATE && g_updates) g_updates->push_back(ev->update);
  if (ev->type == E_CREATE && ev->create_data == 9) CloseWindow(w);   // closes itself at once
  return 0;
}

TEST(Windows, ScrollingARectangleUpdatesOnlyTheUncoveredPartAndSelfClosingInCreate) {
  RunWindows([](WinEnv&) {
    std::vector<Rect> updates;
    g_updates = &updates;
    ASSERT_TRUE(RunProgram([](WINDOW task) {
      const WINDOW doc = CreateWin(W_DOC, Rect{0, 0, 200, 300}, "Log", 1000, task, WSF_SIZE, kAllEvents,
                                   UpdateLogger, 0);
      // Uses up the update due from creation. With the list then cleared, what is recorded next
      // can only come from the scroll.
      UpdateNow(doc);
      g_updates->clear();
      const Rect client = GetClientRect(doc);
      // No rectangle means the whole client area. Moving the content by -20 shifts it up and
      // uncovers the lowest 20 rows: with a client height of 200, the update would cover rows 180
      // to 200 at full width.
      _WIN_SCROLL_RECT(doc, nullptr, 0, -20);
      UpdateNow(doc);
      ASSERT_EQ(g_updates->size(), 1u);
      const Rect u = (*g_updates)[0];
      EXPECT_EQ(u.top, client.bottom - 20);
      EXPECT_EQ(u.bottom, client.bottom);
      EXPECT_EQ(u.left, 0);
      EXPECT_EQ(u.right, client.right);
      // Invalidating without erasing gives an update of that rectangle.
      g_updates->clear();
      // In the order top, left, bottom, right, so the right edge expected below is 40 and not 30.
      const Rect part{10, 10, 30, 40};
      Invalidate(doc, &part);
      UpdateNow(doc);
      ASSERT_EQ(g_updates->size(), 1u);
      EXPECT_EQ((*g_updates)[0].top, 10);
      EXPECT_EQ((*g_updates)[0].right, 40);
      // A window that closes itself in its create: its number is returned, dead.
      const WINDOW gone = CreateWin(W_DOC, Rect{0, 0, 50, 50}, "Gone", 1000, task, 0, kAllEvents, UpdateLogger, 9);
      // A nonzero number tells this case from a failed creation, which returns 0; callers need
      // IsAlive to learn that the window has already gone.
      EXPECT_NE(gone, 0u);
      EXPECT_FALSE(IsAlive(gone));
      CloseWindow(task);
    }));
    // The vector is about to leave scope, and UpdateLogger skips recording while the pointer is
    // null.
    g_updates = nullptr;
  });
}

}  // namespace
}  // namespace xvt

namespace xvt {
namespace {

// --- Under a message box: the task window's timer still arrives; dialogs get mouse moves by mask ---

int g_box_ticks = 0;
// Stays at -1 until the message box has returned, so the script's check for at least 3 also fails
// if the box was never answered.
int g_ticks_during_box = 0;
int g_moves = 0;

// The script runs in two parts: first it lets ticks pass under an open message box and answers it,
// then it moves the mouse over a dialog with the move events masked out and again with them let
// in.
TEST(Input, TimersArriveUnderAMessageBoxAndDialogsGetMouseMovesByTheirMask) {
  RunWindows([](WinEnv&) {
    g_box_ticks = 0;
    g_ticks_during_box = -1;
    g_moves = 0;
    // Static because the script and the task window's create callback, neither of which has
    // captures, both need it.
    static WINDOW dlg = 0;
    static auto dlg_handler = [](WINDOW, Event* ev) -> long {
      if (ev->type == E_MOUSE_MOVE) ++g_moves;
      return 0;
    };
    ASSERT_TRUE(RunProgram(
        [](WINDOW task) {
          TimerCreate(task, 250);
          // The mask is all events with the one bit for mouse moves taken out; the bit's position
          // is the event's own number.
          dlg = CreateResWin(W_MODELESS, 560, 0, kAllEvents & ~(1u << E_MOUSE_MOVE), +dlg_handler, 0);
          ShowWin(dlg, true);
        },
        [](WINDOW task, Event* ev) {
          if (ev->type != E_TIMER) return;
          ++g_box_ticks;
          // MessageBox does not return until it is answered, and meanwhile further ticks enter
          // this same handler. Testing for exactly the first tick keeps them from opening more
          // boxes.
          if (g_box_ticks == 1) {
            const int before = g_box_ticks;
            MessageBox(NativeHandle(task), "Really?", "Kestrova KV", MB_OK);
            // The increments made by the nested calls are visible here, so the difference is the
            // number of ticks that came while the box was open.
            g_ticks_during_box = g_box_ticks - before;
          }
        },
        [] {
          EXPECT_EQ(Drive(Script().Wait(1100).Answer("OK")), "");
          // With a tick every 250 ms, the first opens the box at about 250, and those at about
          // 500, 750 and 1000 fall inside the wait of 1100.
          EXPECT_GE(g_ticks_during_box, 3);
          // Without bit 8 the dialog gets no mouse moves; with it, it does. (The box's end
          // activated the task window, which this layer then shows above its owned dialog.)
          BringWindowToTop(NativeHandle(dlg));
          RECT r;
          // Screen coordinates, as the script's moves need. The targets are taken from the lower
          // right corner so that they stay on the dialog.
          GetWindowRect(NativeHandle(dlg), &r);
          EXPECT_EQ(Drive(Script().MoveTo(r.right - 20, r.bottom - 10).MoveTo(r.right - 30, r.bottom - 12)), "");
          EXPECT_EQ(g_moves, 0);
          SetEventMask(dlg, 0xFFFF, 0xFFFF);
          // New targets, different from the earlier ones, so the pointer really travels. At least
          // one move is required and no exact number.
          EXPECT_EQ(Drive(Script().MoveTo(r.right - 25, r.bottom - 11).MoveTo(r.right - 35, r.bottom - 9)), "");
          EXPECT_GE(g_moves, 1);
          // The dialog goes first, then the task window, whose closing ends the program.
          CloseWindow(dlg);
          CloseWindow(Task());
        }));
  });
}

}  // namespace
}  // namespace xvt
