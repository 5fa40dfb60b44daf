// Resources, dialogs and their keys, controls, menus, message boxes and operator scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/menu.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/resource.h"
#include "platform/win16/script.h"
#include "platform/win16/script_demo.h"
#include "platform/win16/text.h"
#include "platform/win16/tests/win_fixture.h"
#include "platform/sim/testing.h"

namespace win {
namespace {

// Test records live in plain globals: the tasks run on the machine's thread, not the test's.
std::vector<std::string>* t_log = nullptr;
// Does nothing while t_log is null, so the window and dialog procedures below can call it even
// when a test collects no log. A test points t_log at a local vector and must set it back to null
// before that vector goes away.
void Log(const std::string& s) {
  if (t_log) t_log->push_back(s);
}

using testing::RunAsTask;
using testing::RunWindows;
using testing::WinEnv;

// ORs WS_VISIBLE into whatever style is given, so an item built here cannot be hidden. Coordinates
// are narrowed to 16 bits, the width of the fields in DialogItemSpec.
DialogItemSpec Item(const char* cls, const char* text, WORD id, DWORD style, int x, int y, int cx, int cy) {
  return DialogItemSpec{cls, text, id, style | WS_VISIBLE, static_cast<int16_t>(x), static_cast<int16_t>(y),
                        static_cast<int16_t>(cx), static_cast<int16_t>(cy)};
}

// A dialog with a labelled edit, two check boxes, a disabled and a hidden button, OK and Cancel.
DialogSpec FormDialog() {
  // The order of the items matters twice. It is the order Tab walks through, and the template test
  // picks items by index: 0 is the label, 1 the edit and 5 the OK button. Inserting an item in the
  // middle shifts both.
  DialogSpec d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  d.x = 10;
  d.y = 10;
  d.cx = 200;
  d.cy = 100;
  d.caption = "Form";
  d.items = {
      Item("Static", "&Name:", 10, SS_LEFT, 4, 4, 30, 8),
      Item("Edit", "", 11, WS_TABSTOP | WS_BORDER, 40, 4, 80, 12),
      Item("Button", "&Fast", 12, BS_AUTOCHECKBOX | WS_TABSTOP, 4, 20, 60, 10),
      Item("Button", "Disabled", 13, BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 4, 34, 60, 14),
      Item("Button", "&Slow", 14, BS_AUTOCHECKBOX | WS_TABSTOP, 70, 20, 60, 10),
      Item("Button", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 40, 80, 40, 14),
      Item("Button", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 90, 80, 40, 14),
  };
  // Built without Item(), which would make it visible. It has WS_TABSTOP, so its missing
  // WS_VISIBLE is the one reason for Tab to pass over it.
  d.items.push_back(DialogItemSpec{"Button", "Hidden", 15, BS_PUSHBUTTON | WS_TABSTOP, 140, 80, 40, 14});
  return d;
}

// x and y are left at their defaults, and the on-screen test counts on that being (0, 0). There is
// no Cancel button on purpose: the Escape test needs a dialog without one.
DialogSpec SmallDialog(const char* caption) {
  DialogSpec d;
  d.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
  d.cx = 100;
  d.cy = 40;
  d.caption = caption;
  d.items = {Item("Button", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 30, 20, 40, 14)};
  return d;
}

// Has to run inside RunWindows before anything is looked up by name. Numbered resources are stored
// under "#" and the decimal number, so MAKEINTRESOURCE(7) finds "#7", MAKEINTRESOURCE(2) the menu
// and MAKEINTRESOURCE(9001) the accelerators.
void RegisterTestResources() {
  ResourceSet r;
  r.dialogs["FORM"] = FormDialog();
  r.dialogs["OUTER"] = SmallDialog("Outer");
  r.dialogs["#7"] = SmallDialog("Inner");
  r.strings[4000] = "Kestrova KV";
  r.strings[4005] = "Cannot load string.";
  MenuSpec m;
  // Each entry is text, id, flags and children. The two pop-ups have id 0, so the tests reach them
  // by position, while their items are found by command id from the menu bar.
  m.items = {{"&File", 0, 0, {{"&Open\tCtrl+O", 100, 0, {}}, {"", 0, MF_SEPARATOR, {}}, {"E&xit", 101, 0, {}}}},
             {"&Help", 0, 0, {{"&About", 200, MF_GRAYED, {}}, {"&Index", 201, MF_CHECKED, {}}}}};
  r.menus["#2"] = m;
  r.accelerators["#9001"] = {ACCEL{FVIRTKEY | FALT, VK_F4, 1031}, ACCEL{FVIRTKEY | FALT, 'X', 1031}};
  r.icons["LoaderIcon"] = PictureSpec{{"0F", "F0"}};
  RegisterResources("", r);
}

// --- Resources ----------------------------------------------------------------------------------------

TEST(Resources, TemplateRoundTripsThroughTheWin16Layout) {
  DialogSpec d = FormDialog();
  d.face = "Helv";
  d.point_size = 8;
  d.items[0].text = "#32516";   // an icon by number
  const std::vector<BYTE> bytes = EncodeDialogTemplate(d);
  // The style is stored low byte first. The top byte is cast to DWORD before the shift because
  // WS_POPUP is bit 31, which a signed int could not hold. DS_SETFONT is expected although d.style
  // lacks it: setting a face makes the encoder add it.
  EXPECT_EQ(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<DWORD>(bytes[3]) << 24),
            d.style | DS_SETFONT);
  // The byte straight after the four style bytes is the item count, here 8.
  EXPECT_EQ(bytes[4], d.items.size());
  DialogSpec back;
  ASSERT_TRUE(DecodeDialogTemplate(bytes.data(), bytes.size(), &back));
  EXPECT_EQ(back.caption, "Form");
  EXPECT_EQ(back.face, "Helv");
  ASSERT_EQ(back.items.size(), d.items.size());
  EXPECT_EQ(back.items[0].text, "#32516");
  EXPECT_EQ(back.items[1].cls, "Edit");
  EXPECT_EQ(back.items[5].id, IDOK);
  EXPECT_EQ(back.items[5].style, d.items[5].style);
  // Cut short anywhere: refused, never read past the end.
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(DecodeDialogTemplate(bytes.data(), n, &back)) << n;
}

TEST(Resources, StringsNamesAndInjectedFailures) {
  RunWindows([](WinEnv&) {
    RegisterTestResources();
    char buf[8];
    // With 8 bytes there is room for 7 characters and the terminator, so "Kestrova KV" comes back
    // as "Kestrov" and the return value is the copied length, not the full one.
    EXPECT_EQ(LoadString(0, 4000, buf, sizeof buf), 7);   // at most size - 1 characters
    EXPECT_STREQ(buf, "Kestrov");
    // An unknown id returns 0 and also empties the buffer, so the text of the previous call does
    // not linger in it.
    EXPECT_EQ(LoadString(0, 4001, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    // Strings are kept in blocks of 16 and the block number is id / 16 + 1. 4000 / 16 is 250, so
    // ids 4000 to 4015 live in block 251.
    EXPECT_NE(FindResource(0, MAKEINTRESOURCE(4000 / 16 + 1), RT_STRING), 0);   // block 251
    EXPECT_NE(FindResource(0, "form", RT_DIALOG), 0);                           // any case
    EXPECT_NE(LoadIcon(0, "LOADERICON"), 0);
    EXPECT_NE(LoadIcon(0, IDI_APPLICATION), 0);
    EXPECT_NE(LoadCursor(0, IDC_WAIT), 0);
    // The icon loaded a moment ago, so this also shows that an injected failure applies to a
    // resource that was already loaded. The failing load below spells the name in another case.
    FailResourceLoad(RT_ICON, "LoaderIcon");
    // String 4005 is registered, but 4005 / 16 + 1 is 251 as well, so failing the block makes that
    // string unavailable.
    FailResourceLoad(RT_STRING, MAKEINTRESOURCE(251));
    EXPECT_EQ(LoadIcon(0, "loadericon"), 0);
    EXPECT_EQ(LoadString(0, 4005, buf, sizeof buf), 0);
    EXPECT_EQ(LoadIcon(0, "Missing"), 0);
    EXPECT_EQ(LoadAccelerators(0, MAKEINTRESOURCE(9002)), 0);
    EXPECT_NE(LoadAccelerators(0, MAKEINTRESOURCE(9001)), 0);
  });
}

int t_style_seen = 0;
// Records the style at WM_INITDIALOG, so t_style_seen describes the dialog created last. The mask
// drops every other bit, which lets the test compare against exact values without listing styles
// such as WS_CLIPSIBLINGS.
BOOL StyleProbeProc(HWND h, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) {
    t_style_seen = static_cast<int>(GetWindowLong(h, GWL_STYLE) & (WS_CHILD | WS_POPUP | WS_CAPTION));
    return TRUE;
  }
  return FALSE;
}

TEST(Resources, PatchedTemplateMakesAChildDialogAndIsRestored) {
  RunWindows([](WinEnv&) {
    RegisterTestResources();
    testing::RegisterTestClass("MAIN", DefWindowProc);
    RunAsTask([] {
      const HWND main = CreateWindow("MAIN", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
      const HRSRC r = FindResource(0, "FORM", RT_DIALOG);
      // The pointer leads to the loaded resource itself. Writing through it changes what later
      // dialogs made from FORM will look like, and the rest of the test depends on that.
      auto* t = static_cast<BYTE*>(LockResource(LoadResource(0, r)));
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(LoadResource(0, r), LoadResource(0, r));   // one shared copy
      // Assembles the little-endian style from the first four bytes of the template. The untouched
      // value is kept in saved so that it can be written back.
      DWORD style = t[0] | (t[1] << 8) | (t[2] << 16) | (static_cast<DWORD>(t[3]) << 24);
      const DWORD saved = style;
      // Clears all four styles that FormDialog sets and adds the child ones. Of the bits
      // StyleProbeProc looks at, WS_CHILD alone is left.
      style = (style | WS_CHILD | WS_CLIPSIBLINGS) & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
      for (int i = 0; i < 4; ++i) t[i] = static_cast<BYTE>(style >> (8 * i));
      const HWND child = CreateDialogIndirect(0, t, main, StyleProbeProc);
      ASSERT_NE(child, 0);
      EXPECT_EQ(t_style_seen, static_cast<int>(WS_CHILD));
      EXPECT_EQ(GetParent(child), main);
      // Must come before the CreateDialog below, which reads the same shared bytes. Without it
      // that dialog would be created as a child too.
      for (int i = 0; i < 4; ++i) t[i] = static_cast<BYTE>(saved >> (8 * i));
      // The next dialog from the resource is a pop-up again.
      const HWND popup = CreateDialog(0, "FORM", main, StyleProbeProc);
      EXPECT_EQ(t_style_seen, static_cast<int>(WS_POPUP | WS_CAPTION));
      char cls[16];
      GetClassName(popup, cls, sizeof cls);
      EXPECT_STREQ(cls, "#32770");
      // A template that cannot be found gives -1, which no button id can be mistaken for.
      EXPECT_EQ(DialogBox(0, "NOSUCH", main, StyleProbeProc), -1);
      DestroyWindow(main);
    });
  });
}

// --- Modal loops ----------------------------------------------------------------------------------

int t_ticks = 0;
// The value of the outer dialog's counter when the inner dialog last handled a timer message, kept
// so the test can check it after both are gone.
int t_ticks_in_inner = 0;
// Uses its own 100 ms timer to poll the counter that OuterProc raises. It ends with 77 once that
// counter reaches 5, about 1250 ms of 250 ms ticks. If the outer timer stood still during the
// inner loop, 77 would never be returned.
BOOL InnerProc(HWND h, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SetTimer(h, 2, 100, nullptr);
    return TRUE;
  }
  if (msg == WM_TIMER) {
    // The outer dialog's timer keeps firing while this one runs.
    t_ticks_in_inner = t_ticks;
    if (t_ticks >= 5) EndDialog(h, 77);
    return TRUE;
  }
  if (msg == WM_COMMAND && wp == IDOK) EndDialog(h, IDOK);
  return FALSE;
}

// Starts a timer, then opens the inner dialog from inside its own WM_COMMAND handler. While that
// DialogBox call is still on the stack, this procedure is entered again for each WM_TIMER that the
// inner loop dispatches.
BOOL OuterProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      Log("init param " + std::to_string(lp));
      SetTimer(h, 1, 250, nullptr);
      // Posted rather than sent, so it is handled by the modal loop after initialisation, when the
      // dialog is already on the screen. The log line "666 visible yes" depends on this; a sent
      // message would arrive in the middle of WM_INITDIALOG.
      PostMessage(h, WM_COMMAND, 666, 0);
      return TRUE;
    case WM_TIMER:
      if (wp == 1) ++t_ticks;
      return TRUE;
    case WM_COMMAND:
      if (wp == 666) {
        Log(std::string("666 visible ") + (IsWindowVisible(h) ? "yes" : "no"));
        const int r = DialogBox(0, MAKEINTRESOURCE(7), h, InnerProc);
        Log("inner " + std::to_string(r));
        // EndDialog only marks the dialog as finished and returns, so "after EndDialog" is logged
        // before the caller sees the result. With 77 from the inner dialog, DialogBoxParam returns
        // 78.
        EndDialog(h, r + 1);   // ends when control is back in its own loop
        Log("after EndDialog");
      }
      return TRUE;
    default: return FALSE;
  }
}

// The log proves the nesting order: the inner dialog finishes completely before the outer one is
// ended, and the owner, disabled for the duration, is enabled again by the time DialogBoxParam has
// returned.
TEST(Dialogs, ModalInsideModalKeepsTimersRunningAndEnablesTheOwnerAgain) {
  std::vector<std::string> log;
  t_log = &log;
  t_ticks = 0;
  RunWindows([](WinEnv&) {
    RegisterTestResources();
    testing::RegisterTestClass("MAIN", DefWindowProc);
    RunAsTask([] {
      const HWND main = CreateWindow("MAIN", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
      const int r = DialogBoxParam(0, "OUTER", main, OuterProc, 1234);
      Log("outer " + std::to_string(r));
      Log(std::string("owner enabled ") + (IsWindowEnabled(main) ? "yes" : "no"));
      DestroyWindow(main);
    });
  });
  t_log = nullptr;
  EXPECT_EQ(log, (std::vector<std::string>{"init param 1234", "666 visible yes", "inner 77", "after EndDialog",
                                           "outer 78", "owner enabled yes"}));
  EXPECT_GE(t_ticks_in_inner, 5);
}

// --- Keys and focus --------------------------------------------------------------------------------

BOOL FormProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      // The limit counts for typed characters. It is set before any script key can arrive, so
      // "abcdefg" ends up as "abcde".
      SendDlgItemMessage(h, 11, EM_LIMITTEXT, 5, 0);
      return TRUE;
    case WM_COMMAND:
      // In a Win16 WM_COMMAND, wParam is the control id and lParam holds the control's handle in
      // its low word and the notification code in its high word. The id is not compared here
      // because in this dialog these two codes come from the edit.
      if (HIWORD(static_cast<DWORD>(lp)) == EN_SETFOCUS) Log("setfocus edit");
      if (HIWORD(static_cast<DWORD>(lp)) == EN_KILLFOCUS) Log("killfocus edit");
      // Escape arrives here as IDCANCEL just like a press of the Cancel button. The edit and both
      // check boxes are read before EndDialog, while the controls still exist.
      if (wp == IDOK || wp == IDCANCEL) {
        char buf[32];
        GetDlgItemText(h, 11, buf, sizeof buf);
        Log(std::string(wp == IDOK ? "OK " : "Cancel ") + buf + " fast " + std::to_string(IsDlgButtonChecked(h, 12)) +
            " slow " + std::to_string(IsDlgButtonChecked(h, 14)));
        EndDialog(h, wp);
      }
      // BN_CLICKED is 0, so the code says little without the id beside it.
      if (wp == 12 && HIWORD(static_cast<DWORD>(lp)) == BN_CLICKED) Log("clicked 12");
      return TRUE;
    default: return FALSE;
  }
}

// Runs FORM once under the given script. The script is installed before the task starts, so its
// steps are ready when the dialog opens. The caller sets t_log first, since the task reports
// through Log, and the script's failure is copied out while the machine still exists.
void RunForm(const Script& script, std::string* failure) {
  RunWindows([&](WinEnv&) {
    RegisterTestResources();
    testing::RegisterTestClass("MAIN", DefWindowProc);
    RunScript(script);
    RunAsTask([] {
      const HWND main = CreateWindow("MAIN", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
      Log("result " + std::to_string(DialogBox(0, "FORM", main, FormProc)));
      DestroyWindow(main);
    });
    *failure = ScriptFailure();
  });
}

TEST(Dialogs, TabSkipsDisabledAndHiddenControlsAndWraps) {
  std::vector<std::string> log;
  t_log = &log;
  std::string failure;
  Script s;
  s.Type("abcdefg")           // the limit keeps five
      .Key(VK_TAB)            // to Fast
      .Key(VK_SPACE)          // checks it
      .Key(VK_TAB)            // Disabled skipped: Slow
      .Key(VK_TAB)            // OK
      .Key(VK_TAB)            // Cancel (Hidden skipped)
      .Key(VK_TAB)            // wraps to the edit
      .Key(VK_TAB, false, true)   // Shift+Tab back to Cancel
      .Key(VK_RETURN);        // presses the focused button
  RunForm(s, &failure);
  t_log = nullptr;
  EXPECT_EQ(failure, "");
  // The edit is the first tab stop, so it has the focus on opening. The first Tab takes the focus
  // away, wrapping round gives the second "setfocus edit", and Shift+Tab the second "killfocus
  // edit". Enter then presses Cancel, whose id is 2, although OK is the default button.
  EXPECT_EQ(log, (std::vector<std::string>{"setfocus edit", "killfocus edit", "clicked 12", "setfocus edit",
                                           "killfocus edit", "Cancel abcde fast 1 slow 0", "result 2"}));
}

TEST(Dialogs, MnemonicsEnterAndEscape) {
  std::vector<std::string> log;
  t_log = &log;
  std::string failure;
  Script s;
  s.Key(VK_TAB)           // to Fast: a check box takes no characters
      .Type("s")          // the mnemonic alone clicks Slow
      .Key('N', true)     // Alt+N: the label passes the focus to the edit
      .Type("xy")
      .Key(VK_RETURN);    // the default button: OK
  RunForm(s, &failure);
  t_log = nullptr;
  EXPECT_EQ(failure, "");
  // Enter in the edit presses OK with no WM_KILLFOCUS before it.
  auto ok = std::find(log.begin(), log.end(), "OK xy fast 0 slow 1");
  // Both checks come before the look at *(ok - 1): a missing entry or one at the front would make
  // that read invalid. The log is not compared as a whole, so what follows the OK line is open
  // except for the result at the end.
  ASSERT_NE(ok, log.end());
  ASSERT_NE(ok, log.begin());
  EXPECT_EQ(*(ok - 1), "setfocus edit");
  EXPECT_EQ(log.back(), "result 1");
}

TEST(Dialogs, EscapeGivesCancelEvenWithoutACancelButton) {
  std::vector<std::string> log;
  t_log = &log;
  std::string failure;
  RunWindows([&](WinEnv&) {
    RegisterTestResources();
    RunScript(Script().Key(VK_ESCAPE));
    RunAsTask([] {
      // Ends with whichever command id arrives, so "result 2" shows that Escape itself produced
      // IDCANCEL. The procedure answers TRUE to WM_INITDIALOG and FALSE to everything else.
      Log("result " + std::to_string(DialogBox(0, "OUTER", 0, [](HWND h, UINT m, WPARAM wp, LPARAM) -> BOOL {
            if (m == WM_COMMAND) EndDialog(h, wp);
            return m == WM_INITDIALOG;
          })));
    });
    failure = ScriptFailure();
  });
  t_log = nullptr;
  EXPECT_EQ(failure, "");
  EXPECT_EQ(log, (std::vector<std::string>{"result 2"}));
}

// A dialog placed relative to an owner near the screen's corner (an icon, say) is moved back onto
// the screen; one placed in the open keeps its template position; a child is never moved.
TEST(Dialogs, APopupDialogIsKeptOnTheScreen) {
  std::vector<RECT> rects;
  RunWindows([&](WinEnv&) {
    RegisterTestResources();
    RunAsTask([&] {
      const int sx = GetSystemMetrics(SM_CXSCREEN), sy = GetSystemMetrics(SM_CYSCREEN);
      // On a 640 by 480 screen the first owner sits at (620, 470), where a dialog of this size
      // would run over the right and bottom edges. The second leaves plenty of room.
      for (POINT at : {MakePoint(sx - 20, sy - 10), MakePoint(40, 30)}) {
        // A pop-up with neither border nor caption, so its client origin is its window position.
        // That is why 40 and 30 can be used directly in the expected values.
        const HWND owner = CreateWindow("Static", "owner", WS_POPUP | WS_VISIBLE, at.x, at.y, 10, 10, 0, 0, 0, nullptr);
        const HWND dlg = CreateDialog(0, "OUTER", owner, [](HWND, UINT m, WPARAM, LPARAM) -> BOOL { return m == WM_INITDIALOG; });
        RECT r;
        GetWindowRect(dlg, &r);
        rects.push_back(r);
        DestroyWindow(dlg);
        DestroyWindow(owner);
      }
    });
  });
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].right, 640);
  EXPECT_EQ(rects[0].bottom, 480);
  // The dialog is pushed back against the right edge, not thrown to the left side of the screen.
  EXPECT_GT(rects[0].left, 0);
  // The template's (0, 0) is the client origin at the owner's client origin; the frame is around it.
  RECT frame;
  // Adjusting an empty rectangle yields just the frame: left and top come out as negative offsets
  // from the client origin. Adding them to 40 and 30 gives the window's outer corner.
  SetRect(&frame, 0, 0, 0, 0);
  AdjustWindowRect(&frame, WS_POPUP | WS_CAPTION | DS_MODALFRAME, FALSE);
  EXPECT_EQ(rects[1].left, 40 + frame.left);
  EXPECT_EQ(rects[1].top, 30 + frame.top);
}

std::vector<std::string>* t_focus_log = nullptr;
// Names the window by its text, so one class serves for both windows of the test. Every message
// still goes on to DefWindowProc.
LRESULT FocusLogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (t_focus_log && (msg == WM_SETFOCUS || msg == WM_KILLFOCUS)) {
    char buf[16];
    GetWindowText(h, buf, sizeof buf);
    t_focus_log->push_back(std::string(msg == WM_SETFOCUS ? "set " : "kill ") + buf);
  }
  return DefWindowProc(h, msg, wp, lp);
}

TEST(Focus, KillFocusComesBeforeSetFocusAndCaptureIsKept) {
  std::vector<std::string> log;
  t_focus_log = &log;
  RunWindows([](WinEnv&) {
    testing::RegisterTestClass("F", FocusLogProc);
    RunAsTask([] {
      const HWND a = CreateWindow("F", "a", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 100, 0, 0, 0, nullptr);
      const HWND b = CreateWindow("F", "b", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, a, 0, 0, nullptr);
      SetFocus(b);
      SetFocus(a);
      EXPECT_EQ(GetFocus(), a);
      // SetCapture returns the window that had the capture before, and nobody had it.
      EXPECT_EQ(SetCapture(b), 0);
      EXPECT_EQ(GetCapture(), b);
      ReleaseCapture();
      EXPECT_EQ(GetCapture(), 0);
      DestroyWindow(a);
    });
  });
  t_focus_log = nullptr;
  // The first "set a" comes from creating the visible top-level window. SetFocus(b) adds "kill a"
  // and "set b", SetFocus(a) adds "kill b" and "set a", and destroying the window adds nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"set a", "kill a", "set b", "kill b", "set a"}));
}

// --- Controls -------------------------------------------------------------------------------------

TEST(Controls, ListBoxWithThousandsOfItemsAndRedrawOff) {
  RunWindows([](WinEnv&) {
    testing::RegisterTestClass("MAIN", DefWindowProc);
    RunAsTask([] {
      const HWND main = CreateWindow("MAIN", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
      const HWND unsorted = CreateWindow("ListBox", "", WS_CHILD | WS_VISIBLE | LBS_NOTIFY, 0, 0, 200, 160, main, 5, 0, nullptr);
      const HWND sorted = CreateWindow("ListBox", "", WS_CHILD | WS_VISIBLE | LBS_SORT, 0, 0, 200, 160, main, 6, 0, nullptr);
      SendMessage(unsorted, WM_SETREDRAW, FALSE, 0);
      char buf[32];
      for (int i = 0; i < 3000; ++i) {
        wsprintf(buf, "line %d", 2999 - i);
        ASSERT_EQ(SendMessage(unsorted, LB_ADDSTRING, 0, static_cast<LPARAM>(FarPtrFrom(buf))), std::min(i, 100));
        if (i >= 100) SendMessage(unsorted, LB_DELETESTRING, 0, 0);   // a log of at most 100 lines
      }
      SendMessage(unsorted, WM_SETREDRAW, TRUE, 0);
      EXPECT_EQ(SendMessage(unsorted, LB_GETCOUNT, 0, 0), 100);
      EXPECT_EQ(SendMessage(unsorted, LB_SETCURSEL, 99, 0), 99);
      EXPECT_GT(SendMessage(unsorted, LB_GETTOPINDEX, 0, 0), 0);   // scrolled into view
      SendMessage(unsorted, LB_GETTEXT, 0, static_cast<LPARAM>(FarPtrFrom(buf)));
      EXPECT_STREQ(buf, "line 99");
      EXPECT_EQ(SendMessage(unsorted, LB_SELECTSTRING, static_cast<WPARAM>(-1), static_cast<LPARAM>(FarPtrFrom("LINE 5"))), 40);   // "line 59": the first beginning with it
      EXPECT_EQ(SendMessage(unsorted, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), static_cast<LPARAM>(FarPtrFrom("line 5"))), 94);
      for (const char* s : {"pear", "Apple", "fig"}) SendMessage(sorted, LB_ADDSTRING, 0, static_cast<LPARAM>(FarPtrFrom(s)));
      SendMessage(sorted, LB_GETTEXT, 0, static_cast<LPARAM>(FarPtrFrom(buf)));
      EXPECT_STREQ(buf, "Apple");
      EXPECT_EQ(SendMessage(sorted, LB_GETSELCOUNT, 0, 0), LB_ERR);   // single selection
      // With 2, one more addition succeeds and the second fails. "kiwi" goes in at index 2,
      // between "fig" and "pear"; "lime" is refused with LB_ERRSPACE, so the count is 3 + 1 = 4.
      InjectListAddFailure(sorted, 2);
      EXPECT_EQ(SendMessage(sorted, LB_ADDSTRING, 0, static_cast<LPARAM>(FarPtrFrom("kiwi"))), 2);
      EXPECT_EQ(SendMessage(sorted, LB_ADDSTRING, 0, static_cast<LPARAM>(FarPtrFrom("lime"))), LB_ERRSPACE);
      EXPECT_EQ(SendMessage(sorted, LB_GETCOUNT, 0, 0), 4);
      DestroyWindow(main);
    });
  });
}

TEST(Controls, MultipleSelectionEditPackingAndComboText) {
  RunWindows([](WinEnv&) {
    testing::RegisterTestClass("MAIN", DefWindowProc);
    RunAsTask([] {
      const HWND main = CreateWindow("MAIN", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
      const HWND multi = CreateWindow("ListBox", "", WS_CHILD | LBS_MULTIPLESEL, 0, 0, 100, 100, main, 1, 0, nullptr);
      for (const char* s : {"a", "b", "c", "d"}) SendMessage(multi, LB_ADDSTRING, 0, static_cast<LPARAM>(FarPtrFrom(s)));
      // For LB_SETSEL, wParam is the new state and lParam the index, the reverse of what one might
      // expect.
      SendMessage(multi, LB_SETSEL, TRUE, 1);
      SendMessage(multi, LB_SETSEL, TRUE, 3);
      // LB_GETSELITEMS fills an array of Win16 integers, which are 16 bits wide. A plain int array
      // would receive two indexes in each element.
      int16_t items[4] = {};
      EXPECT_EQ(SendMessage(multi, LB_GETSELCOUNT, 0, 0), 2);
      EXPECT_EQ(SendMessage(multi, LB_GETSELITEMS, 4, static_cast<LPARAM>(FarPtrFrom(items))), 2);
      EXPECT_EQ(items[0], 1);
      EXPECT_EQ(items[1], 3);
      // The current-selection message belongs to single-selection lists, so a multiple-selection
      // one answers with LB_ERR.
      EXPECT_EQ(SendMessage(multi, LB_SETCURSEL, 0, 0), LB_ERR);

      const HWND edit = CreateWindow("Edit", "", WS_CHILD | ES_PASSWORD, 0, 0, 100, 20, main, 2, 0, nullptr);
      SendMessage(edit, EM_LIMITTEXT, 3, 0);
      SetWindowText(edit, "longer");   // not cut by the limit
      char buf[16];
      GetWindowText(edit, buf, sizeof buf);
      EXPECT_STREQ(buf, "longer");
      // The description masks a password edit with one star per character, six here, although
      // GetWindowText has just returned the real text.
      EXPECT_EQ(DescribeControl(edit)[0], "id 2 edit \"******\" sel 0-0");
      // The Win16 form packs start and end into lParam, and EM_GETSEL returns them packed the same
      // way. 1 to 4 selects "ong".
      SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(1, 4));
      EXPECT_EQ(SendMessage(edit, EM_GETSEL, 0, 0), MAKELONG(1, 4));
      EXPECT_FALSE(SendMessage(edit, EM_GETMODIFY, 0, 0));
      // Typing replaces three characters with one, giving 6 - 3 + 1 = 4, which is over the limit
      // of 3. A refused character must leave both the text and the modified flag alone.
      SendMessage(edit, WM_CHAR, 'Z', 0);   // "lZer" would pass the limit: refused
      GetWindowText(edit, buf, sizeof buf);
      EXPECT_STREQ(buf, "longer");
      EXPECT_FALSE(SendMessage(edit, EM_GETMODIFY, 0, 0));
      // An end of -1 means the end of the text, so everything is selected. The typed 'Z' then
      // leaves one character, which is within the limit.
      SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(0, static_cast<WORD>(-1)));
      SendMessage(edit, WM_CHAR, 'Z', 0);
      GetWindowText(edit, buf, sizeof buf);
      EXPECT_STREQ(buf, "Z");
      EXPECT_TRUE(SendMessage(edit, EM_GETMODIFY, 0, 0));
      // Undo brings back all six characters even though the typing limit is 3.
      SendMessage(edit, EM_UNDO, 0, 0);
      GetWindowText(edit, buf, sizeof buf);
      EXPECT_STREQ(buf, "longer");

      const HWND combo = CreateWindow("ComboBox", "", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 100, 100, main, 3, 0, nullptr);
      for (const char* s : {"FS1", "FS2"}) SendMessage(combo, CB_ADDSTRING, 0, static_cast<LPARAM>(FarPtrFrom(s)));
      EXPECT_EQ(SendMessage(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), static_cast<LPARAM>(FarPtrFrom("fs2"))), 1);
      GetWindowText(combo, buf, sizeof buf);   // a drop-down list's text is its selected item
      EXPECT_STREQ(buf, "FS2");
      const HWND drop = CreateWindow("ComboBox", "", WS_CHILD | CBS_DROPDOWN, 0, 0, 100, 100, main, 4, 0, nullptr);
      // A CBS_DROPDOWN combo has an edit field to type in, which is a child window of its own.
      // Code that walks from the focus window to its parent meets the combo first, not the main
      // window.
      const HWND inner = GetWindow(drop, GW_CHILD);
      EXPECT_NE(inner, 0);
      EXPECT_EQ(GetParent(inner), drop);
      DestroyWindow(main);
    });
  });
}

// --- Menus ------------------------------------------------------------------------------------------

std::vector<std::string>* t_menu_log = nullptr;
// Logs the menu messages in a form that is the same on each run, then hands them to DefWindowProc.
// The exception is WM_SYSCOMMAND, which is swallowed while logging so that a chosen system command
// has no effect on the window.
LRESULT MenuLogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto hex = [](DWORD v) {
    char b[16];
    wsprintf(b, "%lX", v);
    return std::string(b);
  };
  if (t_menu_log) {
    switch (msg) {
      case WM_INITMENU: t_menu_log->push_back("initmenu"); break;
      case WM_INITMENUPOPUP: t_menu_log->push_back("initpopup " + hex(static_cast<DWORD>(lp))); break;
      case WM_MENUSELECT:
        // For a pop-up, wParam is a menu handle, whose value says nothing useful, so the word
        // "popup" is logged instead. For an ordinary item it is the command id.
        t_menu_log->push_back("select " + (IsMenu(wp) && wp ? std::string("popup") : std::to_string(wp)) + " flags " +
                              hex(LOWORD(static_cast<DWORD>(lp))));
        break;
      case WM_COMMAND: t_menu_log->push_back("command " + std::to_string(wp) + " " + hex(static_cast<DWORD>(lp))); break;
      case WM_SYSCOMMAND: t_menu_log->push_back("syscommand " + hex(wp)); return 0;
      default: break;
    }
  }
  // wParam is the menu being opened, so this applies to the system menu and not to the menu bar.
  // Graying Maximize at this moment is what makes the later pick of it send no command.
  if (msg == WM_INITMENU && GetSystemMenu(h, FALSE) == static_cast<HMENU>(wp)) {
    EnableMenuItem(static_cast<HMENU>(wp), SC_MAXIMIZE, MF_BYCOMMAND | MF_GRAYED);
  }
  return DefWindowProc(h, msg, wp, lp);
}

TEST(Menus, StateTableChoicesAndAccelerators) {
  std::vector<std::string> log;
  t_menu_log = &log;
  RunWindows([](WinEnv&) {
    RegisterTestResources();
    WNDCLASS wc;
    wc.lpfnWndProc = MenuLogProc;
    wc.lpszClassName = "MENUTEST";
    wc.lpszMenuName = MAKEINTRESOURCE(2);
    RegisterClass(&wc);
    RunAsTask([] {
      const HWND w = CreateWindow("MENUTEST", "M", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 0, nullptr);
      const HMENU m = GetMenu(w);
      ASSERT_NE(m, 0);   // the class menu
      const HMENU file = GetSubMenu(m, 0);
      EXPECT_EQ(GetMenuItemCount(file), 3);
      // For a pop-up the high byte holds the number of its items: File has 3 with the separator,
      // hence 3 << 8.
      EXPECT_EQ(GetMenuState(m, 0, MF_BYPOSITION), static_cast<UINT>((3 << 8) | MF_POPUP));
      EXPECT_EQ(GetMenuState(m, 200, MF_BYCOMMAND), MF_GRAYED);
      EXPECT_EQ(GetMenuState(m, 201, MF_BYCOMMAND), MF_CHECKED);
      EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION), MF_SEPARATOR);
      EXPECT_EQ(GetMenuState(m, 999, MF_BYCOMMAND), 0xFFFFu);
      // CheckMenuItem and EnableMenuItem return the state before the call. The pair on item 100
      // shows it: enabled is reported while graying, grayed while enabling, and the item ends up
      // enabled again.
      EXPECT_EQ(CheckMenuItem(m, 201, MF_BYCOMMAND | MF_UNCHECKED), static_cast<int>(MF_CHECKED));
      EXPECT_EQ(EnableMenuItem(m, 100, MF_BYCOMMAND | MF_GRAYED), static_cast<int>(MF_ENABLED));
      EXPECT_EQ(EnableMenuItem(m, 100, MF_BYCOMMAND | MF_ENABLED), static_cast<int>(MF_GRAYED));
      EXPECT_EQ(EnableMenuItem(m, 12345, MF_BYCOMMAND), -1);
      char text[32];
      GetMenuString(m, 100, text, sizeof text, MF_BYCOMMAND);
      EXPECT_STREQ(text, "&Open\tCtrl+O");

      // The path ignores the ampersand in "E&xit". PickMenuItem returns true when the item is
      // found, even if it is gray, and false just for a path that leads nowhere.
      EXPECT_TRUE(PickMenuItem(w, "File/Exit"));
      EXPECT_TRUE(PickMenuItem(w, "Help/About"));   // gray: highlighted, nothing sent
      EXPECT_FALSE(PickMenuItem(w, "File/Nothing"));
      const HMENU sys = GetSystemMenu(w, FALSE);
      AppendMenu(sys, MF_SEPARATOR, 999, nullptr);
      AppendMenu(sys, MF_STRING, 1, "About ...");
      EXPECT_TRUE(PickMenuItem(w, "System/About ..."));
      EXPECT_TRUE(PickMenuItem(w, "System/Maximize"));   // grayed at WM_INITMENU
      EXPECT_EQ(GetMenuState(sys, SC_RESTORE, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);   // not maximized
      // The picks above leave their commands in the queue. They reach MenuLogProc when this loop
      // dispatches them, which is why "command 101 0" and "syscommand 1" come after all the menu
      // lines.
      MSG msg;
      while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      const HACCEL acc = LoadAccelerators(0, MAKEINTRESOURCE(9001));
      MSG key;
      key.hwnd = w;
      key.message = WM_SYSKEYDOWN;
      key.wParam = 'X';
      // Bit 29 says that Alt is down, which the table's FALT entries require; the low word is a
      // repeat count of 1.
      key.lParam = 0x20000001;
      EXPECT_TRUE(TranslateAccelerator(w, acc, &key));
      key.wParam = 'Y';
      EXPECT_FALSE(TranslateAccelerator(w, acc, &key));
      DestroyWindow(w);
    });
  });
  t_menu_log = nullptr;
  // In the flags, 8000 marks a mouse selection, 10 a pop-up, 1 a gray item and 2000 the system
  // menu; FFFF with id 0 means the menu has closed. "initpopup 10000" has 1 in its high word for
  // the system menu. 61488 is SC_MAXIMIZE, with no syscommand to follow. In the last entry the
  // high word 1 marks a command from an accelerator.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "initmenu", "select popup flags 8010", "initpopup 0", "select 101 flags 8000", "select 0 flags FFFF",
                     "initmenu", "select popup flags 8010", "initpopup 1", "select 200 flags 8001", "select 0 flags FFFF",
                     "initmenu", "select popup flags 8010", "initpopup 0", "select 0 flags FFFF",
                     "initmenu", "initpopup 10000", "select 1 flags A000", "select 0 flags FFFF",
                     "initmenu", "initpopup 10000", "select 61488 flags A001", "select 0 flags FFFF",
                     "command 101 0", "syscommand 1", "command 1031 10000"}));
}

// --- Message boxes and scripts -------------------------------------------------------------------

TEST(MessageBoxes, AnsweredByScriptAndRecorded) {
  std::string failure;
  std::vector<MessageBoxRecord> boxes;
  RunWindows([&](WinEnv&) {
    testing::RegisterTestClass("MAIN", DefWindowProc);
    // The second box is answered by its mnemonic key. Its default button is No, so IDYES proves
    // that the key was used and not the default.
    RunScript(Script().Wait(100).Answer("No").Key('Y'));
    RunAsTask([] {
      const HWND main = CreateWindow("MAIN", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
      int ticks = 0;
      SetTimer(main, 1, 10, [](HWND, UINT, UINT, DWORD) {});
      (void)ticks;
      EXPECT_EQ(MessageBox(main, "This client has a job in progress. Do you still want to exit?", "Kestrova KV",
                           MB_YESNO | MB_ICONQUESTION),
                IDNO);
      EXPECT_TRUE(IsWindowEnabled(main));
      EXPECT_EQ(MessageBox(main, "Second", "Kestrova KV", MB_YESNO | MB_DEFBUTTON2 | MB_TASKMODAL), IDYES);
      DestroyWindow(main);
    });
    // The failure text and the records are copied out before the machine ends, and are checked
    // afterwards.
    failure = ScriptFailure();
    boxes = MessageBoxLog();
  });
  EXPECT_EQ(failure, "");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Kestrova KV");
  EXPECT_EQ(boxes[0].answer, IDNO);
  EXPECT_TRUE(boxes[0].expected);
  EXPECT_EQ(boxes[1].answer, IDYES);
}

TEST(MessageBoxes, AnUnexpectedBoxFailsTheScriptWithTheDump) {
  std::string failure;
  // No button has this id, so the check below also notices a message box that never returned an
  // answer.
  int answer = -5;
  RunWindows([&](WinEnv&) {
    // The script is waiting to pick a menu item when the box appears, not to answer one, and that
    // makes the box unexpected. Closing it with its default button lets the task go on.
    RunScript(Script().Menu("File/Open"));
    RunAsTask([&] { answer = MessageBox(0, "OK to close these connections?", "Open Connections Found", MB_OKCANCEL | MB_ICONHAND); });
    failure = ScriptFailure();
  });
  EXPECT_EQ(answer, IDOK);   // closed with its default button
  EXPECT_NE(failure.find("unexpected message box \"Open Connections Found\""), std::string::npos) << failure;
  EXPECT_NE(failure.find("#32770"), std::string::npos) << failure;   // the dump follows
}

TEST(Scripts, AStepThatFindsNothingFails) {
  std::string failure;
  RunWindows([&](WinEnv&) {
    RegisterTestResources();
    RunScript(Script().Click(4242));
    RunAsTask([] {
      // A failed script no longer drives the dialog, so the dialog polls for the failure every 50
      // ms and ends itself. Without the timer the modal loop would have nothing to end it.
      DialogBox(0, "OUTER", 0, [](HWND h, UINT m, WPARAM, LPARAM) -> BOOL {
        if (m == WM_INITDIALOG) SetTimer(h, 1, 50, nullptr);
        if (m == WM_TIMER && !ScriptFailure().empty()) EndDialog(h, 0);
        return m == WM_INITDIALOG;
      });
    });
    failure = ScriptFailure();
  });
  // rfind with position 0 tests for a prefix. Steps are counted from 1.
  EXPECT_EQ(failure.rfind("step 1 (click on control 4242): no such control", 0), 0u) << failure;
}

// A second task idle in its message loop: its idle moments may take steps too.
void StartIdleTask(bool* quit_posted, HTASK* task) {
  // Captures the two pointers by value because this function returns while the task is still
  // running. What they point to belongs to the caller, who has to post WM_QUIT and wait for the
  // flag before those variables go out of scope.
  StartTask("other", [=] {
    *task = GetCurrentTask();
    MSG m;
    while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
    *quit_posted = true;
  });
}

int t_form_opened = 0;
std::string* t_form_name = nullptr;
// Counts its openings, so that a menu step taken twice shows up, and copies the edit's text out
// before ending with the id of the button.
BOOL ScriptFormProc(HWND h, UINT m, WPARAM wp, LPARAM) {
  if (m == WM_INITDIALOG) {
    ++t_form_opened;
    return TRUE;
  }
  if (m == WM_COMMAND && (wp == IDOK || wp == IDCANCEL)) {
    char text[64] = {};
    GetDlgItemText(h, 11, text, sizeof text);
    if (t_form_name) *t_form_name = text;
    EndDialog(h, static_cast<int>(wp));
    return TRUE;
  }
  return FALSE;
}

// Shared by the last two script tests. Command 100 and a new list selection each open something
// modal from inside the handler, so the message that caused it stays unfinished until the dialog
// or box is closed. Command 101 destroys the window, and WM_DESTROY then ends the owner's message
// loop.
LRESULT MenuOwnerProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  // Compares the task that owns the window with the one running now. A menu step carried out by
  // the idle task would leave the second wording in the log.
  if (m == WM_INITMENU) Log(GetWindowTask(h) == GetCurrentTask() ? "menu" : "menu from another task");
  if (m == WM_COMMAND && wp == 100) {
    Log("dialog " + std::to_string(DialogBox(0, "FORM", h, ScriptFormProc)));
    return 0;
  }
  if (m == WM_COMMAND && wp == 101) {
    DestroyWindow(h);
    return 0;
  }
  if (m == WM_COMMAND && wp == 5 && HIWORD(static_cast<DWORD>(lp)) == LBN_SELCHANGE) {
    Log("box " + std::to_string(MessageBox(h, "Use this item?", "Pick", MB_OKCANCEL)));
    return 0;
  }
  if (m == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProc(h, m, wp, lp);
}

// A menu step whose command opens a modal dialog: the steps after it are taken inside the
// dialog's loop, and the step is taken once, by the window's own task, even when another
// task is idle first.
TEST(Scripts, AMenuStepThatOpensAModalDialogGoesOnDrivingIt) {
  std::vector<std::string> log;
  std::string name;
  // Starts out non-empty, so a run that stops before the result is copied cannot pass for one
  // without failures.
  std::string failure = "not run";
  t_log = &log;
  t_form_name = &name;
  t_form_opened = 0;
  RunWindows([&](WinEnv&) {
    RegisterTestResources();
    bool other_done = false;
    HTASK other = 0;
    StartIdleTask(&other_done, &other);
    // The other task must be in its loop before the script starts, or it would have no chance to
    // be idle first. Its handle is also needed later to make it quit.
    WaitFromOutside([&] { return other != 0; }, sim::Sec(5));
    WNDCLASS wc;
    wc.lpfnWndProc = MenuOwnerProc;
    wc.lpszClassName = "MENUOWNER";
    wc.lpszMenuName = MAKEINTRESOURCE(2);
    RegisterClass(&wc);
    bool ended = false;
    HWND main = 0;
    StartTask("owner", [&] {
      main = CreateWindow("MENUOWNER", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
      // A program that polls its queue, as the pump does.
      MSG m;
      for (;;) {
        if (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) continue;
        // PeekMessage hands over WM_QUIT like any other message, unlike GetMessage, whose return
        // value would end the loop. It has to be tested for here.
        if (m.message == WM_QUIT) break;
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
      ended = true;
    });
    WaitFromOutside([&] { return main != 0; }, sim::Sec(5));
    // File/Open sends command 100, which opens FORM. The text goes to the edit, which has the
    // focus, and the click on IDOK makes the dialog return 1. File/Exit works again only once the
    // menu's window is back in its own loop.
    RunScript(Script().Menu("File/Open").Type("abc").Click(IDOK).Menu("File/Exit"));
    EXPECT_TRUE(WaitFromOutside([&] { return ended; }, sim::Sec(5)));
    EXPECT_TRUE(ScriptFinished());
    failure = ScriptFailure();
    // The owner quits through File/Exit, the idle task through this message. Both are waited for
    // because they write to variables in this block.
    PostAppMessage(other, WM_QUIT, 0, 0);
    WaitFromOutside([&] { return other_done; }, sim::Sec(5));
  });
  t_log = nullptr;
  t_form_name = nullptr;
  EXPECT_EQ(failure, "");
  EXPECT_EQ(t_form_opened, 1) << "the menu step was taken once";
  EXPECT_EQ(name, "abc");
  // One "menu" for each of the two menu steps, both in the owner's task. A repeated File/Open
  // would add lines here.
  EXPECT_EQ(log, (std::vector<std::string>{"menu", "dialog 1", "menu"}));
}

// A list choice whose notification opens a box from another task's step: the box is expected
// by the next step; a script started while that step still waits for its answer replaces the
// run, and the waiting step lets go of the old run only when it returns.
TEST(Scripts, AStepStillRunningWhenItsScriptIsReplaced) {
  std::vector<std::string> log;
  std::string first_failure = "not run", second_failure = "not run";
  t_log = &log;
  RunWindows([&](WinEnv&) {
    bool other_done = false;
    HTASK other = 0;
    StartIdleTask(&other_done, &other);
    WaitFromOutside([&] { return other != 0; }, sim::Sec(5));
    testing::RegisterTestClass("MENUOWNER", MenuOwnerProc);
    bool ended = false;
    HWND main = 0;
    StartTask("owner", [&] {
      main = CreateWindow("MENUOWNER", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
      const HWND list = CreateWindow("ListBox", "", WS_CHILD | WS_VISIBLE | LBS_NOTIFY, 0, 0, 200, 160, main, 5, 0, nullptr);
      SendMessage(list, LB_ADDSTRING, 0, static_cast<LPARAM>(FarPtrFrom("first")));
      SendMessage(list, LB_ADDSTRING, 0, static_cast<LPARAM>(FarPtrFrom("second")));
      MSG m;
      while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
      ended = true;
    });
    WaitFromOutside([&] { return main != 0; }, sim::Sec(5));
    // "sec" picks the item "second" by its beginning. The resulting LBN_SELCHANGE opens the box,
    // so the select step cannot return until the box is answered.
    RunScript(Script().Select(5, "sec").Wait(100).Answer("Cancel"));
    ASSERT_TRUE(WaitFromOutside([] { return FindWindow("#32770", "Pick") != 0; }, sim::Sec(5)));
    // Read now, because the next RunScript replaces the run that this failure belongs to.
    first_failure = ScriptFailure();
    // Answers with the other button than the first script would have. "box 1" in the log therefore
    // means that the new script closed it; the old one's Cancel would have given "box 2".
    RunScript(Script().Answer("OK"));
    EXPECT_TRUE(WaitFromOutside([] { return ScriptFinished() && FindWindow("#32770", "Pick") == 0; }, sim::Sec(5)));
    second_failure = ScriptFailure();
    PostMessage(main, WM_COMMAND, 101, 0);
    PostAppMessage(other, WM_QUIT, 0, 0);
    WaitFromOutside([&] { return ended && other_done; }, sim::Sec(5));
  });
  t_log = nullptr;
  EXPECT_EQ(first_failure, "") << "the box was expected";
  EXPECT_EQ(second_failure, "");
  EXPECT_EQ(log, (std::vector<std::string>{"box 1"}));
}

}  // namespace
}  // namespace win

namespace win {
namespace {

TEST(MessageBoxes, IsDrawnOnTheScreenWithItsIconTextAndButtons) {
  std::string dump;
  gfx::Rgb at_caption{}, desktop{};
  RunWindows([&](WinEnv&) {
    bool up = false;
    HWND box = 0;
    // The wait keeps the box open long enough for the dump and the screen to be taken before it is
    // answered.
    RunScript(Script().Wait(50).Answer("OK"));
    StartTask("boxes", [&] {
      up = true;
      MessageBox(0, "Second line\nof the text", "Kestrova KV", MB_OK | MB_ICONEXCLAMATION);
      up = false;
    });
    // The flag is raised just before the call to MessageBox, so it does not prove that the window
    // exists yet. The second condition does.
    WaitFromOutside([&] { return up && !TopLevelWindows().empty(); }, sim::Sec(5));
    box = TopLevelWindows().front();
    // Has to come before the screen is read, so that any pending painting of the box is already in
    // the image.
    PaintAllNow();
    dump = StructuralDump();
    RECT r;
    GetWindowRect(box, &r);
    // Samples the middle of the box 8 pixels below its top edge, which falls in the caption bar.
    // The comparison point (2, 2) is in the corner of the desktop.
    at_caption = ScreenImage().At(r.left + (r.right - r.left) / 2, r.top + 8);
    desktop = ScreenImage().At(2, 2);
    EXPECT_TRUE(WaitFromOutside([&] { return ScriptFinished() && !up; }, sim::Sec(5)));
    EXPECT_EQ(ScriptFailure(), "");
  });
  // The text and icon controls have the ids -1 and -2, which read as 65535 and 65534 in 16 bits.
  // "#32515" is the number of IDI_EXCLAMATION.
  EXPECT_NE(dump.find("id 65535 static \"Second line\nof the text\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("id 65534 static icon \"#32515\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("id 1 button default push \"OK\""), std::string::npos) << dump;
  EXPECT_FALSE(at_caption == desktop);   // the caption bar is drawn over the desktop
}

}  // namespace
}  // namespace win

namespace win {
namespace {

TEST(Screenshot, TheKvsimScenarioWritesAPicture) {
  const sim::testing::TempFolder temp;
  const std::string path = temp.File("screenshot.png");
  // 0 means success. The size check after it catches a file that was created but holds no real
  // picture.
  EXPECT_EQ(KvsimWinScreenshot(path.c_str()), 0);
  EXPECT_GT(std::filesystem::file_size(path), 1000u);
}

}  // namespace
}  // namespace win
