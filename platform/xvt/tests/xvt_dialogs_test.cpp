// Dialogs: keys in modeless and modal dialogs, Enter and Esc, the native hook's view of a
// dialog, controls by id, lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win16/controls/controls.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/menu.h"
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

// These numbers match the "#" keys in DialogResources, which is how the dialogs are found by id.
constexpr int kModeless = 524, kModal = 546, kModalNoCancel = 547, kNested = 548;

DialogSpec Dialog(const char* caption, std::vector<DialogItemSpec> items) {
  DialogSpec d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  d.x = 20;
  d.y = 20;
  d.cx = 200;
  d.cy = 120;
  d.caption = caption;
  d.items = std::move(items);
  return d;
}

// One resource set serves the tests in this file. Control ids have meaning only within their
// dialog: id 1 is the edit in "#524" but the OK button in the others, and the handlers rely on
// that.
ResourceSet DialogResources() {
  ResourceSet r;
  MenuSpec m;
  m.items = {{"&View", 1200, 0, {{"Na&me", 1201, MF_CHECKED, {}}, {"&Size", 1202, 0, {}}}}};
  r.menus["#1000"] = m;
  // The accelerator needs Alt, so the Shift+F4 sent by the modeless test does not match it and
  // still arrives in the dialog as a character.
  r.accelerators["#9001"] = {ACCEL{FVIRTKEY | FALT, VK_F4, 1031}};
  r.dialogs["#524"] = Dialog("Attach", {Item("Edit", "", 1, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 60, 8, 90, 12),
                                        Item("Static", "&Server:", 2, SS_LEFT, 8, 10, 48, 8),
                                        Item("ListBox", "", 3, WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 8, 26,
                                             140, 50),
                                        Item("Button", "OK", 4, BS_DEFPUSHBUTTON | WS_TABSTOP, 150, 96, 40, 14)});
  r.dialogs["#546"] = Dialog("Modal", {Item("Button", "OK", 1, BS_DEFPUSHBUTTON | WS_TABSTOP, 50, 96, 40, 14),
                                       Item("Button", "Cancel", 2, BS_PUSHBUTTON | WS_TABSTOP, 100, 96, 40, 14),
                                       Item("Edit", "", 3, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 8, 8, 90, 12)});
  r.dialogs["#547"] = Dialog("No Cancel", {Item("Button", "OK", 1, BS_DEFPUSHBUTTON | WS_TABSTOP, 50, 96, 40, 14),
                                           Item("Button", "&Fast", 2, BS_AUTOCHECKBOX | WS_TABSTOP, 8, 8, 60, 10)});
  r.dialogs["#548"] = Dialog("Inner", {Item("Button", "OK", 1, BS_DEFPUSHBUTTON | WS_TABSTOP, 50, 96, 40, 14)});
  return r;
}

// The expected lists in the tests compare these strings literally, so a change in wording here
// breaks them. Modifiers and the focus direction are added only where they apply, as in "char 315
// shift" or "control 1 sub 1 lost".
std::string Ev(const Event* ev) {
  switch (ev->type) {
    case E_CHAR:
      return "char " + std::to_string(ev->key) + (ev->shift ? " shift" : "") + (ev->control ? " ctrl" : "");
    case E_CONTROL:
      return "control " + std::to_string(ev->ctl.id) + " sub " + std::to_string(ev->ctl.sub) +
             (ev->ctl.sub == CS_FOCUS ? (ev->ctl.gained ? " gained" : " lost") : "");
    case E_COMMAND: return "command " + std::to_string(ev->tag) + (ev->shift ? " shift" : "");
    case E_TIMER: return "timer";
    case E_CREATE: return "create";
    case E_DESTROY: return "destroy";
    case E_CLOSE: return "close";
    case E_FOCUS: return std::string("focus ") + (ev->focus_gained ? "gained" : "lost");
    default: return "event " + std::to_string(ev->type);
  }
}

// --- Modeless dialogs: every key the focused control does not keep is a character event ----------

WINDOW g_dlg = 0;
// Has two uses: the outside script waits for it before sending keys, and ModelessHandler logs
// nothing while it is false, which keeps start-up events out of the compared log.
bool g_ready = false;
long g_timer = 0;

// Once the task window is up: the dialog to the front, the focus in its edit.
void FrontOnce(WINDOW dlg) {
  // The timer id doubles as a pending flag. Once it is cleared, a further timer event does nothing
  // and cannot pull the focus back in the middle of a script.
  if (!g_timer) return;
  TimerKill(g_timer);
  g_timer = 0;
  BringToFront(dlg);
  SetFocusWin(GetControl(dlg, 1));
  // Set last, after the focus is in place, so that the first scripted key goes to the edit and the
  // focus change itself is not logged.
  g_ready = true;
}

// Change notices are dropped because typing in the edit would add entries that are not under test.
// What remains is characters and the other control events.
long ModelessHandler(WINDOW w, Event* ev) {
  if (!g_ready || (ev->type == E_CONTROL && ev->ctl.sub == CS_CHANGE)) return 0;
  if (ev->type == E_CHAR || ev->type == E_CONTROL) Log(Ev(ev));
  // Only the key is compared, not its modifiers, so the script's Shift+F4 closes the dialog too.
  // The entry is logged before the close.
  if (ev->type == E_CHAR && ev->key == K_F4) CloseWindow(w);
  return 0;
}

long ModelessTask(WINDOW w, Event* ev) {
  if (ev->type == E_CREATE) {
    g_dlg = CreateResWin(W_MODELESS, kModeless, 0, kAllEvents, ModelessHandler, 0);
    EXPECT_EQ(GetType(g_dlg), W_MODELESS);
    EXPECT_EQ(GetParent(g_dlg), static_cast<WINDOW>(GetAttr(ATTR_SCREEN_WINDOW)));
    ShowWin(g_dlg, true);
    // The rows give the later click and the Down key something to select; in an empty list neither
    // could change the selection.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(ListAdd(GetControl(g_dlg, 3), -1, "server " + std::to_string(i)));
    EXPECT_EQ(ListCount(GetControl(g_dlg, 3)), 5);
    g_timer = TimerCreate(w, 100);
  }
  if (ev->type == E_TIMER) FrontOnce(g_dlg);
  // Stops the logging while the windows are being torn down.
  if (ev->type == E_DESTROY) g_ready = false;
  return 0;
}

TEST(Dialogs, ModelessDialogGetsTabEscArrowsAndFunctionKeysAsCharacters) {
  RunWindows([](WinEnv&) {
    std::vector<std::string> log;
    testing::g_log = &log;
    g_ready = false;
    AppRun run;
    run.resources = DialogResources();
    run.task_handler = ModelessTask;
    run.outside = [&] {
      WaitFromOutside([] { return g_ready; }, sim::Sec(10));
      Script s;
      s.Type("ab").Key(VK_LEFT).Key(VK_HOME).Key(VK_TAB).Key(VK_TAB, false, true).Key(VK_ESCAPE).Key(VK_RETURN);
      // Tab, Esc and the arrows arrive as characters without moving the focus, so the edit still
      // has it here. The caret went from behind "ab" to the start with Left and Home, and Delete
      // then removes "a", leaving "b".
      s.Key(VK_UP).Key(VK_DOWN).Key(VK_F6).Key(VK_F6, true).Key(VK_DELETE).Key('Z', false, false, true);
      EXPECT_EQ(Drive(s), "");
      // The edit kept "ab", Left, Home and Delete; Ctrl+Z comes as 26 with control.
      EXPECT_EQ(GetTitle(GetControl(g_dlg, 1)), "b");
      // A focused list keeps Up and Down (selection changes) and gives Tab away.
      log.push_back("-- list");
      Script l;
      // The click takes the focus from the edit and selects a row, and Down selects the next,
      // which accounts for the two "control 3 sub 3" entries. Tab then comes as 9, and Shift+F4
      // makes the handler close the dialog.
      l.Click(3).Key(VK_DOWN).Key(VK_TAB).Key(VK_F4, false, true);
      EXPECT_EQ(Drive(l), "");
      EXPECT_FALSE(IsAlive(g_dlg));
      CloseWindow(static_cast<WINDOW>(GetAttr(ATTR_TASK_WINDOW)));
    };
    ASSERT_TRUE(RunApp(run));
    testing::g_log = nullptr;
    // The entries follow the script's order. The letters, Left, Home and Delete are missing
    // because the edit used them itself. F6 appears twice with the same text, since Ev writes out
    // only Shift and Ctrl.
    const std::vector<std::string> want = {
        "char 9", "char 315 shift", "char 27", "char 13", "char 301", "char 302", "char 336", "char 336",
        "char 26 ctrl", "-- list", "control 1 sub 1 lost", "control 3 sub 3", "control 3 sub 3", "char 9", "char 334 shift"};
    EXPECT_EQ(log, want);
  });
}

// --- Modal dialogs: Enter and Esc handled by the toolkit, Tab and F6 delivered ----------------------

int g_stage = 0;
WINDOW g_modal_result = 0;

long ModalHandler(WINDOW w, Event* ev) {
  if (ev->type == E_CREATE) {
    // One handler serves both modal dialogs. GetControl gives 0 for an id that is not there, so
    // "#546" starts in its edit 3, while "#547", which has no control 3, starts in its check box
    // 2.
    SetFocusWin(GetControl(w, GetControl(w, 3) ? 3 : 2));
    g_stage = 1;
  }
  if (ev->type == E_CONTROL && (ev->ctl.sub == CS_FOCUS || ev->ctl.sub == CS_CHANGE)) return 0;
  if (ev->type == E_CHAR || ev->type == E_CONTROL || ev->type == E_CLOSE) Log(Ev(ev));
  // Only control 1 closes the dialog. In "#546" Esc is therefore just logged as a press of control
  // 2, and the dialog stays open for the Enter that follows.
  if (ev->type == E_CONTROL && ev->ctl.id == 1) CloseWindow(w);
  return 0;
}

long ModalTask(WINDOW w, Event* ev) {
  if (ev->type == E_COMMAND && ev->tag == 1202) {
    Log("modal " + std::to_string(kModal));
    // The call returns only when the dialog has closed, so everything ModalHandler logs falls
    // between the "modal" and "returned" entries. The returned id is then checked to be no longer
    // alive.
    g_modal_result = CreateModal(kModal, kAllEvents, ModalHandler, 5);
    Log("returned, alive " + std::to_string(IsAlive(g_modal_result)));
    Log("modal " + std::to_string(kModalNoCancel));
    CreateModal(kModalNoCancel, kAllEvents, ModalHandler, 0);
    Log("returned");
    // Reached only after both dialogs have returned, so the outside script may now close the task
    // window.
    g_stage = 2;
  }
  (void)w;
  return 0;
}

TEST(Dialogs, ModalDialogHandlesEnterAndEscButDeliversTabAndF6) {
  RunWindows([](WinEnv&) {
    std::vector<std::string> log;
    testing::g_log = &log;
    g_stage = 0;
    AppRun run;
    run.resources = DialogResources();
    run.task_handler = ModalTask;
    run.outside = [&] {
      // The pick sends command 1202, which makes ModalTask open the first dialog. The path leaves
      // out the "&" of the menu texts.
      EXPECT_EQ(Drive(Script().Menu("View/Size")), "");
      WaitFromOutside([] { return g_stage == 1; }, sim::Sec(10));
      EXPECT_EQ(Drive(Script().Type("x").Key(VK_TAB).Key(VK_F6).Key(VK_ESCAPE).Key(VK_RETURN)), "");
      WaitFromOutside([] { return g_stage == 1; }, sim::Sec(10));
      // Control 2 is a check box: Esc does nothing, and neither gives close.
      EXPECT_EQ(Drive(Script().Key(VK_ESCAPE).Key(VK_RETURN)), "");
      WaitFromOutside([] { return g_stage == 2; }, sim::Sec(10));
      CloseWindow(static_cast<WINDOW>(GetAttr(ATTR_TASK_WINDOW)));
    };
    ASSERT_TRUE(RunApp(run));
    testing::g_log = nullptr;
    // The typed "x" leaves no entry because ModalHandler drops change notices. In the first dialog
    // Esc becomes "control 2 sub 0" and Enter "control 1 sub 0"; in the second only Enter leaves
    // one.
    const std::vector<std::string> want = {"modal 546",       "char 9",          "char 336",
                                           "control 2 sub 0", "control 1 sub 0", "returned, alive 0",
                                           "modal 547",       "control 1 sub 0", "returned"};
    EXPECT_EQ(log, want);
  });
}

// --- The native hook's view of a dialog ------------------------------------------------------------

struct HookSeen {
  std::vector<std::string> messages;
  // The handles stay 0 until HookTask fills them in. A non-zero dialog handle also switches the
  // recording on.
  HWND dialog = 0, edit = 0, list = 0, task = 0;
  HBRUSH brush = 0;
};
// The hook is a plain function without a data argument, so it reaches the test's record through
// this pointer. It must be set before the hook is installed, because Hook uses it unchecked.
HookSeen* g_seen = nullptr;

// Returning 1 means the message is handled, with the answer in *result where one is needed; 0 lets
// it go on to its window. Most messages here are only recorded and passed on.
long Hook(HWND hwnd, UINT msg, WPARAM wp, uint16_t lo, uint16_t hi, long* result) {
  HookSeen& s = *g_seen;
  if (!s.dialog) return 0;
  if (hwnd == s.dialog && (msg == WM_PAINT || msg == WM_ERASEBKGND)) s.messages.push_back(msg == WM_PAINT ? "paint" : "erase");
  // Child controls ask for colours with the same message, so the high word is checked to answer
  // only for the dialog's own background.
  if (hwnd == s.dialog && msg == WM_CTLCOLOR && hi == CTLCOLOR_DLG) {
    s.messages.push_back("ctlcolor");
    *result = s.brush;
    return 1;
  }
  if (hwnd == s.edit && msg == WM_CHAR) {
    s.messages.push_back(std::string("char ") + static_cast<char>(wp));
    // The character is recorded before it is swallowed. That is why "char q" is expected among the
    // messages although the edit ends up with just "p".
    if (wp == 'q') return 1;   // handled: no character reaches the edit, no event
  }
  if (hwnd == s.edit && msg == WM_KEYDOWN && wp == VK_F1) {
    s.messages.push_back("F1");
    return 1;
  }
  if (hwnd == s.list && msg == WM_SETFOCUS) s.messages.push_back("list focus");
  if (hwnd == s.task && msg == WM_MENUSELECT)
    s.messages.push_back("menuselect " + std::to_string(wp) + " " + std::to_string(lo) + " " + std::to_string(hi));
  (void)lo;
  return 0;
}

long HookDialogHandler(WINDOW, Event* ev) {
  if (ev->type == E_CHAR) Log(Ev(ev));
  return 0;
}

long HookTask(WINDOW w, Event* ev) {
  if (ev->type == E_CREATE) {
    SetAttr(ATTR_NATIVE_HOOK, reinterpret_cast<AttrValue>(&Hook));
    g_seen->task = NativeHandle(w);
    g_seen->brush = CreateSolidBrush(RGB(255, 255, 0));
    g_dlg = CreateResWin(W_MODELESS, kModeless, 0, kAllEvents, HookDialogHandler, 0);
    g_seen->edit = NativeHandle(GetControl(g_dlg, 1));
    g_seen->list = NativeHandle(GetControl(g_dlg, 3));
    // Assigned last, because Hook starts recording once this is set, and by then the edit and list
    // handles it compares with are known.
    g_seen->dialog = NativeHandle(g_dlg);
    EXPECT_EQ(FromNative(g_seen->list), GetControl(g_dlg, 3));
    EXPECT_EQ(GetType(FromNative(g_seen->list)), WC_LBOX);
    EXPECT_EQ(GetType(FromNative(g_seen->dialog)), W_MODELESS);
    ShowWin(g_dlg, true);
    g_timer = TimerCreate(w, 100);
  }
  if (ev->type == E_TIMER) FrontOnce(g_dlg);
  if (ev->type == E_COMMAND) Log(Ev(ev));
  // The hook hands this brush out for painting, so it has to live as long as the dialog can be
  // painted. It is deleted only when the task window goes.
  if (ev->type == E_DESTROY) DeleteObject(g_seen->brush);
  return 0;
}

TEST(Hook, SeesDialogPaintingControlMessagesAndMenuSelection) {
  RunWindows([](WinEnv&) {
    std::vector<std::string> log;
    testing::g_log = &log;
    HookSeen seen;
    g_seen = &seen;
    g_ready = false;
    AppRun run;
    run.resources = DialogResources();
    run.task_handler = HookTask;
    run.outside = [&] {
      WaitFromOutside([] { return g_ready; }, sim::Sec(10));
      EXPECT_EQ(Drive(Script().Type("pq").Key(VK_F1).Wait(100)), "");
      EXPECT_EQ(GetTitle(GetControl(g_dlg, 1)), "p");
      PaintAllNow();
      // The hook's brush painted the dialog's background.
      POINT pt = MakePoint(2, 60);
      ClientToScreen(seen.dialog, &pt);
      const HDC screen = GetDC(0);
      // The mask keeps the three colour bytes for the comparison with the yellow of the hook's
      // brush.
      EXPECT_EQ(GetPixel(screen, pt.x, pt.y) & 0xFFFFFF, RGB(255, 255, 0));
      ReleaseDC(0, screen);
      // A list moved 1,024 pixels up still takes the focus, and the hook sees it.
      const WINDOW list = GetControl(g_dlg, 3);
      Rect r = GetOuterRect(list);
      // Top and bottom move by the same amount, so the list keeps its height and only its position
      // changes.
      r.top -= 1024;
      r.bottom -= 1024;
      MoveWin(list, r);
      EXPECT_EQ(GetOuterRect(list).top, r.top);
      SetFocusWin(list);
      EXPECT_EQ(GetFocusWin(), list);
      EXPECT_EQ(Drive(Script().ClickAt(500, 400).Menu("View/Size")), "");
      CloseWindow(static_cast<WINDOW>(GetAttr(ATTR_TASK_WINDOW)));
    };
    ASSERT_TRUE(RunApp(run));
    testing::g_log = nullptr;
    g_seen = nullptr;
    // Looks for a message anywhere in the record, since the number and order of paint messages are
    // not fixed.
    auto has = [&](const std::string& m) {
      return std::find(seen.messages.begin(), seen.messages.end(), m) != seen.messages.end();
    };
    // The last entry is the notice that the menu has closed: Windows then sends WM_MENUSELECT with
    // flags 0xFFFF, which is 65535, and no menu.
    for (const char* m : {"paint", "erase", "ctlcolor", "char p", "char q", "F1", "list focus",
                          "menuselect 0 65535 0"}) {
      EXPECT_TRUE(has(m)) << m;
    }
    // Only the start is compared, up to the item id 1202. The flags and the menu handle that
    // follow can differ between runs.
    EXPECT_TRUE(std::any_of(seen.messages.begin(), seen.messages.end(),
                            [](const std::string& m) { return m.rfind("menuselect 1202 ", 0) == 0; }));
    // Neither the handled "q" nor the handled F1 became an event; the pick became command 1202.
    EXPECT_EQ(log, std::vector<std::string>{"command 1202"});
  });
}

}  // namespace
}  // namespace xvt

namespace xvt {
namespace {

// --- Controls by id ----------------------------------------------------------------------------------

long ControlsTask(WINDOW w, Event* ev) {
  // Most checks run while the task window is being created, before any input. Only those that need
  // typed keys or a selection wait for the timer and the outside script.
  if (ev->type == E_CREATE) {
    g_dlg = CreateResWin(W_MODELESS, kModeless, 0, kAllEvents, ModelessHandler, 0);
    ShowWin(g_dlg, true);
    const WINDOW edit = GetControl(g_dlg, 1), list = GetControl(g_dlg, 3), ok = GetControl(g_dlg, 4);
    EXPECT_EQ(ControlId(list), 3);
    EXPECT_EQ(GetType(ok), WC_PUSHBUTTON);
    EXPECT_EQ(GetType(GetControl(g_dlg, 2)), WC_TEXT);
    EXPECT_EQ(GetParent(list), g_dlg);
    SetTextLimit(edit, 32);
    // Fonts: the OEM fixed font is reported as OEM; a control without a font of its own as 0.
    EXPECT_EQ(ControlCharset(list), 0);
    SetWinFont(list, FontOemFixed());
    EXPECT_EQ(ControlCharset(list), CHARSET_OEM);
    // A missing control: nothing happens, its text reads empty.
    const WINDOW missing = GetControl(g_dlg, 99);
    // A control that is not found is 0. The calls after this pass that 0 on and show that setting,
    // reading and checking it are tolerated.
    EXPECT_EQ(missing, 0u);
    SetTitle(missing, "x");
    EXPECT_EQ(GetTitle(missing), "");
    CheckControl(missing, true);
    // Relabelled at run time; disabled and hidden natively.
    SetTitle(ok, "Su&bmit");
    EXPECT_EQ(GetTitle(ok), "Su&bmit");
    EnableWin(ok, false);
    // Asks Windows itself through the native handle, so the check covers the real control and not
    // just what the toolkit remembers.
    EXPECT_FALSE(IsWindowEnabled(NativeHandle(ok)));
    ShowWin(GetControl(g_dlg, 2), false);
    EXPECT_FALSE(IsWindowVisible(NativeHandle(GetControl(g_dlg, 2))));
    SetDefaultId(g_dlg, 4);
    EXPECT_EQ(GetDefaultId(g_dlg), 4);
    g_timer = TimerCreate(w, 100);
  }
  if (ev->type == E_TIMER) FrontOnce(g_dlg);
  return 0;
}

TEST(Controls, ByIdWithLimitsSelectionFontsAndHarmlessMissingOnes) {
  RunWindows([](WinEnv&) {
    // The flag is global and HookTask leaves it true, so without this reset the wait below could
    // end before the new dialog has the focus.
    g_ready = false;
    AppRun run;
    run.resources = DialogResources();
    run.task_handler = ControlsTask;
    run.outside = [] {
      WaitFromOutside([] { return g_ready; }, sim::Sec(10));
      // A 33rd character cannot be typed.
      EXPECT_EQ(Drive(Script().Type(std::string(33, 'k'))), "");
      const WINDOW edit = GetControl(g_dlg, 1);
      // 33 characters were typed against the limit of 32 set in ControlsTask, so exactly the last
      // one is refused.
      EXPECT_EQ(GetTitle(edit).size(), 32u);
      int start = -1, end = -1;
      // The results start at -1, so a GetSelection that wrote nothing would fail the checks for 2
      // and 5.
      SetSelection(edit, 2, 5);
      GetSelection(edit, &start, &end);
      EXPECT_EQ(start, 2);
      EXPECT_EQ(end, 5);
      CloseWindow(static_cast<WINDOW>(GetAttr(ATTR_TASK_WINDOW)));
    };
    ASSERT_TRUE(RunApp(run));
  });
}

}  // namespace
}  // namespace xvt
