// The standard controls as they paint: WM_CTLCOLOR's packing and the brush and colours the
// parent gives, owner-drawn buttons' WM_DRAWITEM, control fonts; beeps and help calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/dialog_template.h"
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

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// Records live in plain globals: the window procedures run on the machine's thread.
struct CtlColorSeen {
  WORD control, type;
};
std::vector<CtlColorSeen>* t_ctl = nullptr;
HBRUSH t_red = 0;

// A parent that paints every child on a red brush with blue text.
LRESULT RedParentProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CTLCOLOR) {
    if (t_ctl) t_ctl->push_back({LOWORD(static_cast<DWORD>(lp)), HIWORD(static_cast<DWORD>(lp))});
    SetTextColor(static_cast<HDC>(wp), kBlue);
    SetBkColor(static_cast<HDC>(wp), kRed);
    return t_red;
  }
  return DefWindowProc(h, msg, wp, lp);
}

// How many pixels of a window's client area are of a colour.
int CountColour(HWND h, COLORREF c) {
  RECT r;
  GetClientRect(h, &r);
  const HDC dc = GetDC(h);
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) n += GetPixel(dc, x, y) == c;
  }
  ReleaseDC(h, dc);
  return n;
}

// Each control asks its parent with its own type in the high word and itself in the low word,
// and paints its background with the brush it is given and its text in the DC's colour.
TEST(ControlColours, EachControlAsksWithItsTypeAndPaintsWithTheAnswer) {
  struct Case {
    const char* cls;
    DWORD style;
    const char* text;
    WORD type;
    bool shows_text;               // blue text expected on the red background
  };
  const Case cases[] = {
      {"Edit", WS_BORDER, "Text", CTLCOLOR_EDIT, true},
      {"ListBox", 0, "", CTLCOLOR_LISTBOX, true},
      {"Button", BS_CHECKBOX, "Check", CTLCOLOR_BTN, true},
      {"Button", BS_GROUPBOX, "Group", CTLCOLOR_BTN, true},
      {"Static", SS_LEFT, "Label", CTLCOLOR_STATIC, true},
      {"ScrollBar", SBS_HORZ, "", CTLCOLOR_SCROLLBAR, false},
  };
  RunWindows([&](WinEnv&) {
    testing::RegisterTestClass("REDPARENT", RedParentProc);
    RunAsTask([&] {
      std::vector<CtlColorSeen> seen;
      t_ctl = &seen;
      t_red = CreateSolidBrush(kRed);
      const HWND main = CreateWindow("REDPARENT", "Colours", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 300, 0, 0,
                                     0, nullptr);
      WORD id = 100;
      for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        const HWND ctl = CreateWindow(c.cls, c.text, WS_CHILD | WS_VISIBLE | c.style, 10, 10, 200, 20, main, id++, 0,
                                      nullptr);
        ASSERT_NE(ctl, 0);
        if (std::string(c.cls) == "ListBox") {
          SendMessage(ctl, LB_ADDSTRING, 0, static_cast<LPARAM>(FarPtrFrom("Row one")));
        }
        seen.clear();
        InvalidateRect(ctl, nullptr, TRUE);
        UpdateWindow(ctl);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().control, ctl);
        EXPECT_EQ(seen.back().type, c.type);
        EXPECT_GT(CountColour(ctl, kRed), 0) << "the parent's brush";
        if (c.shows_text) {
          EXPECT_GT(CountColour(ctl, kBlue), 0) << "the DC's text colour";
        }
        DestroyWindow(ctl);
      }
      DestroyWindow(main);
      t_ctl = nullptr;
      EXPECT_TRUE(DeleteObject(t_red));
    });
  });
}

// A parent that colours list boxes only: red rows with blue text.
LRESULT ListRedProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CTLCOLOR) {
    if (t_ctl) t_ctl->push_back({LOWORD(static_cast<DWORD>(lp)), HIWORD(static_cast<DWORD>(lp))});
    if (HIWORD(static_cast<DWORD>(lp)) != CTLCOLOR_LISTBOX) return 0;
    SetTextColor(static_cast<HDC>(wp), kBlue);
    SetBkColor(static_cast<HDC>(wp), kRed);
    return t_red;
  }
  return DefWindowProc(h, msg, wp, lp);
}

// The list of a combo box, dropped or always shown, asks as a list box does and paints its rows
// with the answer; the field keeps the edit colours, which the child edit of a combo with one
// asks the combo's parent for.
TEST(ControlColours, AComboBoxsListPaintsItsRowsWithTheListColours) {
  struct Case {
    const char* name;
    DWORD kind;
    bool has_edit;
  };
  const Case cases[] = {
      {"drop-down list", CBS_DROPDOWNLIST, false},
      {"drop-down", CBS_DROPDOWN, true},
      {"simple", CBS_SIMPLE, true},
  };
  RunWindows([&](WinEnv&) {
    testing::RegisterTestClass("LISTRED", ListRedProc);
    RunAsTask([&] {
      t_red = CreateSolidBrush(kRed);
      const HWND main = CreateWindow("LISTRED", "Combo colours", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0,
                                     0, 0, nullptr);
      for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CtlColorSeen> seen;
        t_ctl = &seen;
        const HWND combo = CreateWindow("ComboBox", "", WS_CHILD | WS_VISIBLE | c.kind, 10, 10, 200, 120, main, 300,
                                        0, nullptr);
        for (const char* item : {"Alpha", "Beta", "Gamma"}) {
          SendMessage(combo, CB_ADDSTRING, 0, static_cast<LPARAM>(FarPtrFrom(item)));
        }
        SendMessage(combo, CB_SETCURSEL, 1, 0);
        if (c.kind != CBS_SIMPLE) {
          InvalidateRect(combo, nullptr, TRUE);
          UpdateWindow(combo);
          const bool asked_list = std::any_of(seen.begin(), seen.end(),
                                              [](const CtlColorSeen& s) { return s.type == CTLCOLOR_LISTBOX; });
          EXPECT_FALSE(asked_list) << "a list not dropped is not painted";
          SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
        }
        seen.clear();
        InvalidateRect(combo, nullptr, TRUE);
        UpdateWindow(combo);
        bool asked_list = std::any_of(seen.begin(), seen.end(), [&](const CtlColorSeen& s) {
          return s.type == CTLCOLOR_LISTBOX && s.control == combo;
        });
        // A drop-down's rows are in its pop-up list, which lies just below the field.
        RECT wr;
        GetWindowRect(combo, &wr);
        const HWND rows = c.kind == CBS_SIMPLE ? combo : WindowFromPoint(MakePoint(wr.left + 4, wr.bottom + 4));
        if (c.kind != CBS_SIMPLE) {
          ASSERT_NE(rows, combo);
          InvalidateRect(rows, nullptr, TRUE);
          UpdateWindow(rows);
          asked_list = std::any_of(seen.begin(), seen.end(), [&](const CtlColorSeen& s) {
            return s.type == CTLCOLOR_LISTBOX && s.control == combo;
          });
        }
        EXPECT_TRUE(asked_list);
        EXPECT_GT(CountColour(rows, kRed), 0) << "the rows' background";
        EXPECT_GT(CountColour(rows, kBlue), 0) << "the rows' text";
        EXPECT_GT(CountColour(rows, GetSysColor(COLOR_HIGHLIGHT)), 0) << "the selected row";
        if (c.has_edit) {
          const HWND edit = GetWindow(combo, GW_CHILD);
          seen.clear();
          InvalidateRect(edit, nullptr, TRUE);
          UpdateWindow(edit);
          ASSERT_FALSE(seen.empty());
          EXPECT_EQ(seen.back().control, edit);
          EXPECT_EQ(seen.back().type, CTLCOLOR_EDIT);
        }
        t_ctl = nullptr;
        DestroyWindow(combo);
      }
      DestroyWindow(main);
      EXPECT_TRUE(DeleteObject(t_red));
    });
  });
}

// A dialog's own background comes from WM_CTLCOLOR with type 4 and the dialog in the low word;
// what the dialog procedure returns for WM_CTLCOLOR is the brush, not a BOOL.
BOOL RedDialogProc(HWND, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CTLCOLOR) {
    if (t_ctl) t_ctl->push_back({LOWORD(static_cast<DWORD>(lp)), HIWORD(static_cast<DWORD>(lp))});
    SetBkColor(static_cast<HDC>(wp), kRed);
    return static_cast<BOOL>(t_red);
  }
  return msg == WM_INITDIALOG;
}

TEST(ControlColours, DialogBackgroundTakesTheDialogProceduresBrush) {
  RunWindows([](WinEnv&) {
    RunAsTask([] {
      std::vector<CtlColorSeen> seen;
      t_ctl = &seen;
      t_red = CreateSolidBrush(kRed);
      DialogSpec spec;
      spec.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_VISIBLE;
      spec.cx = 100;
      spec.cy = 50;
      spec.caption = "Red";
      const std::vector<BYTE> tmpl = EncodeDialogTemplate(spec);
      const HWND dlg = CreateDialogIndirect(0, tmpl.data(), 0, RedDialogProc);
      ASSERT_NE(dlg, 0);
      UpdateWindow(dlg);
      bool asked = false;
      for (const CtlColorSeen& s : seen) asked |= s.control == dlg && s.type == CTLCOLOR_DLG;
      EXPECT_TRUE(asked);
      RECT r;
      GetClientRect(dlg, &r);
      EXPECT_EQ(CountColour(dlg, kRed), (r.right - r.left) * (r.bottom - r.top));
      DestroyWindow(dlg);
      t_ctl = nullptr;
      EXPECT_TRUE(DeleteObject(t_red));
    });
  });
}

// Owner-drawn buttons: the Win16 DRAWITEMSTRUCT on painting (draw entire), pressing and
// releasing (selection, with the selected state while down), and disabled.
std::vector<std::string>* t_draw = nullptr;
LRESULT DrawItemProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DRAWITEM && t_draw) {
    const auto* d = static_cast<const DRAWITEMSTRUCT*>(PtrFromFar(static_cast<DWORD>(lp)));
    RECT r;
    GetClientRect(d->hwndItem, &r);
    const bool rect_ok = d->rcItem[0] == r.left && d->rcItem[1] == r.top && d->rcItem[2] == r.right &&
                         d->rcItem[3] == r.bottom;
    t_draw->push_back("type " + std::to_string(d->CtlType) + " id " + std::to_string(d->CtlID) + " wp " +
                      std::to_string(wp) + " action " + std::to_string(d->itemAction) + " state " +
                      std::to_string(d->itemState) + (d->hDC && rect_ok ? "" : " bad dc or rect"));
    return TRUE;
  }
  return DefWindowProc(h, msg, wp, lp);
}

TEST(Controls, OwnerDrawButtonGetsWin16DrawItem) {
  RunWindows([](WinEnv&) {
    testing::RegisterTestClass("DRAWPARENT", DrawItemProc);
    RunAsTask([] {
      std::vector<std::string> log;
      t_draw = &log;
      const HWND main = CreateWindow("DRAWPARENT", "Draw", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 0,
                                     nullptr);
      const HWND b = CreateWindow("Button", "WMP3DBUTTON", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 10, 10, 60, 30,
                                  main, 120, 0, nullptr);
      UpdateWindow(main);
      UpdateWindow(b);
      log.clear();
      InvalidateRect(b, nullptr, TRUE);
      UpdateWindow(b);
      SendMessage(b, BM_SETSTATE, TRUE, 0);
      SendMessage(b, BM_SETSTATE, FALSE, 0);
      EnableWindow(b, FALSE);
      InvalidateRect(b, nullptr, TRUE);
      UpdateWindow(b);
      EXPECT_EQ(log, (std::vector<std::string>{
                         "type 4 id 120 wp 120 action 1 state 0",
                         "type 4 id 120 wp 120 action 2 state 1",
                         "type 4 id 120 wp 120 action 2 state 0",
                         "type 4 id 120 wp 120 action 1 state 4",
                     }));
      t_draw = nullptr;
      DestroyWindow(main);
    });
  });
}

// A push button draws its text in the font WM_SETFONT gave it, as the other controls do.
TEST(Controls, PushButtonDrawsInItsFont) {
  RunWindows([](WinEnv&) {
    testing::RegisterTestClass("FONTPARENT", DefWindowProc);
    RunAsTask([] {
      const HWND main = CreateWindow("FONTPARENT", "Fonts", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 0,
                                     nullptr);
      const HWND plain = CreateWindow("Button", "Mmmm", WS_CHILD | WS_VISIBLE, 10, 10, 100, 30, main, 1, 0, nullptr);
      const HWND fixed = CreateWindow("Button", "Mmmm", WS_CHILD | WS_VISIBLE, 10, 50, 100, 30, main, 2, 0, nullptr);
      const HFONT font = static_cast<HFONT>(GetStockObject(OEM_FIXED_FONT));
      SendMessage(fixed, WM_SETFONT, font, TRUE);
      EXPECT_EQ(static_cast<HFONT>(SendMessage(fixed, WM_GETFONT, 0, 0)), font);
      EXPECT_EQ(SendMessage(plain, WM_GETFONT, 0, 0), 0);   // the system font
      UpdateWindow(main);
      UpdateWindow(plain);
      UpdateWindow(fixed);
      const COLORREF ink = GetSysColor(COLOR_BTNTEXT);
      EXPECT_NE(CountColour(plain, ink), CountColour(fixed, ink));
      DestroyWindow(main);
    });
  });
}

// Beeps and help calls are recorded; WinHelp can be made to fail.
TEST(Help, BeepsAndWinHelpCallsAreRecorded) {
  RunWindows([](WinEnv&) {
    RunAsTask([] {
      MessageBeep(0);
      MessageBeep(MB_ICONEXCLAMATION);
      ASSERT_GE(BeepLog().size(), 2u);
      EXPECT_EQ(BeepLog()[BeepLog().size() - 2], 0u);
      EXPECT_EQ(BeepLog().back(), MB_ICONEXCLAMATION);
      EXPECT_TRUE(WinHelp(0, "WPUMP.HLP", HELP_CONTEXT, 0xC001));
      EXPECT_TRUE(WinHelp(0, "WINHELP.HLP", HELP_HELPONHELP, 0));
      SetWinHelpFails(true);
      EXPECT_FALSE(WinHelp(0, "vududud.hlp", HELP_INDEX, 0));
      SetWinHelpFails(false);
      const auto& log = WinHelpLog();
      ASSERT_EQ(log.size(), 3u);
      EXPECT_EQ(log[0].file, "WPUMP.HLP");
      EXPECT_EQ(log[0].command, HELP_CONTEXT);
      EXPECT_EQ(log[0].data, 0xC001u);
      EXPECT_EQ(log[1].command, HELP_HELPONHELP);
      EXPECT_EQ(log[2].file, "vududud.hlp");
    });
  });
}

}  // namespace
// --- Drop-down combo boxes -----------------------------------------------------------------------

// Runs a script of input steps and the messages they bring until both are done.
void Drive(Script script) {
  RunScript(std::move(script));
  MSG m;
  while (!ScriptFinished() || PeekMessage(&m, 0, 0, 0, PM_NOREMOVE)) {
    if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m); else WaitMessage();
  }
}

RECT ScreenRectOf(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return r;
}
RECT DroppedRect(HWND combo) {
  RECT r{};
  SendMessage(combo, CB_GETDROPPEDCONTROLRECT, 0, static_cast<LPARAM>(FarPtrFrom(&r)));
  return r;
}
int SystemFontHeight() {
  const HDC dc = GetDC(0);
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  ReleaseDC(0, dc);
  return tm.tmHeight;
}
COLORREF ScreenPixel(int x, int y) {
  const HDC dc = GetDC(0);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(0, dc);
  return c;
}

std::vector<WORD>* t_combo_notes = nullptr;
LRESULT ComboHostProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND && t_combo_notes && LOWORD(wp) == 300) t_combo_notes->push_back(HIWORD(static_cast<DWORD>(lp)));
  if (msg == WM_CTLCOLOR && HIWORD(static_cast<DWORD>(lp)) == CTLCOLOR_STATIC) {   // the neighbour below, in red
    SetBkColor(static_cast<HDC>(wp), kRed);
    return t_red;
  }
  return DefWindowProc(h, msg, wp, lp);
}

// A host window with a combo of `kind` at (10,10), 200 wide and asked 120 tall, holding five
// items, and a red static 30 pixels below its top, inside the asked height.
struct ComboScene {
  HWND main = 0, combo = 0, below = 0;
};
ComboScene MakeComboScene(DWORD kind) {
  ComboScene s;
  s.main = CreateWindow("COMBOHOST", "Combos", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
  s.below = CreateWindow("Static", "", WS_CHILD | WS_VISIBLE, 10, 40, 200, 40, s.main, 301, 0, nullptr);
  s.combo = CreateWindow("ComboBox", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | kind, 10, 10, 200, 120, s.main, 300, 0,
                         nullptr);
  for (const char* item : {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}) {
    SendMessage(s.combo, CB_ADDSTRING, 0, static_cast<LPARAM>(FarPtrFrom(item)));
  }
  SendMessage(s.combo, CB_SETCURSEL, 0, 0);
  UpdateWindow(s.main);
  return s;
}
void RegisterComboHost() {
  testing::RegisterTestClass("COMBOHOST", ComboHostProc);
  t_red = CreateSolidBrush(kRed);
}

// A drop-down's window is the field's height, whatever height it was made or moved with; that
// height is its dropped rectangle's. A simple combo keeps the height it was given.
TEST(DropDownCombo, TheWindowHasTheClosedHeightAndTheDroppedRectTheAskedOne) {
  struct Case {
    const char* name;
    DWORD kind;
    bool drops;
  };
  const Case cases[] = {
      {"drop-down list", CBS_DROPDOWNLIST, true},
      {"drop-down", CBS_DROPDOWN, true},
      {"simple", CBS_SIMPLE, false},
  };
  RunWindows([&](WinEnv&) {
    RegisterComboHost();
    RunAsTask([&] {
      for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ComboScene s = MakeComboScene(c.kind);
        RECT wr = ScreenRectOf(s.combo), cr;
        GetClientRect(s.combo, &cr);
        const int height = wr.bottom - wr.top;
        if (c.drops) {
          EXPECT_GT(height, 10);
          EXPECT_LT(height, 40) << "the field's height, not the asked 120";
          EXPECT_EQ(cr.bottom, height);
        } else {
          EXPECT_EQ(height, 120);
        }
        RECT dr = DroppedRect(s.combo);
        EXPECT_EQ(dr.top, wr.top);
        EXPECT_EQ(dr.left, wr.left);
        EXPECT_EQ(dr.right, wr.right);
        EXPECT_EQ(dr.bottom - dr.top, 120);

        // Moved with another height: the window stays closed, the dropped height follows.
        MoveWindow(s.combo, 20, 10, 180, 200, TRUE);
        wr = ScreenRectOf(s.combo);
        EXPECT_EQ(wr.bottom - wr.top, c.drops ? height : 200);
        EXPECT_EQ(wr.right - wr.left, 180);
        dr = DroppedRect(s.combo);
        EXPECT_EQ(dr.bottom - dr.top, 200);
        if (c.kind == CBS_DROPDOWN) {
          RECT er;
          GetWindowRect(GetWindow(s.combo, GW_CHILD), &er);
          EXPECT_LE(er.bottom, wr.bottom) << "the edit stays in the field";
          EXPECT_LT(er.right, wr.right) << "the arrow keeps its room";
        }
        DestroyWindow(s.main);
      }
      DeleteObject(t_red);
    });
  });
}

// A press below a closed drop-down, inside the height it was asked, reaches the window there;
// once dropped, the list lies over that window and presses go to the combo.
TEST(DropDownCombo, APressBelowTheClosedComboReachesTheWindowThere) {
  RunWindows([&](WinEnv&) {
    RegisterComboHost();
    RunAsTask([&] {
      const ComboScene s = MakeComboScene(CBS_DROPDOWNLIST);
      const HWND button = CreateWindow("Button", "Below", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 90, 200, 24,
                                       s.main, 302, 0, nullptr);
      UpdateWindow(s.main);
      std::vector<WORD> notes;
      t_combo_notes = &notes;
      const RECT br = ScreenRectOf(button);
      const POINT at = MakePoint(br.left + 20, br.top + 10);
      EXPECT_EQ(WindowFromPoint(at), button);
      Drive(Script().ClickAt(at.x, at.y));
      EXPECT_EQ(GetFocus(), button) << "the press went to the button";
      EXPECT_FALSE(SendMessage(s.combo, CB_GETDROPPEDSTATE, 0, 0));

      SendMessage(s.combo, CB_SHOWDROPDOWN, TRUE, 0);
      const HWND list = WindowFromPoint(at);
      EXPECT_NE(list, button);
      EXPECT_NE(list, 0);
      EXPECT_EQ(GetParent(list), 0) << "a pop-up, not clipped by the combo's parent";
      EXPECT_EQ(GetCapture(), s.combo);
      EXPECT_EQ(std::count(notes.begin(), notes.end(), CBN_DROPDOWN), 1);
      SendMessage(s.combo, CB_SHOWDROPDOWN, FALSE, 0);
      EXPECT_FALSE(IsWindow(list));
      EXPECT_EQ(GetCapture(), 0);
      EXPECT_EQ(WindowFromPoint(at), button);
      t_combo_notes = nullptr;
      DestroyWindow(s.main);
      DeleteObject(t_red);
    });
  });
}

// Choosing from the dropped list: a press on the arrow drops it, a press on a row chooses that
// row and closes; F4 or Alt+Down drops it, arrows move, Enter closes (in the edit of a
// drop-down too); a press outside closes it and keeps the choice.
TEST(DropDownCombo, ChoosingAnItemByMouseAndByKeys) {
  struct Case {
    const char* name;
    DWORD kind;
  };
  const Case cases[] = {{"drop-down list", CBS_DROPDOWNLIST}, {"drop-down", CBS_DROPDOWN}};
  RunWindows([&](WinEnv&) {
    RegisterComboHost();
    RunAsTask([&] {
      for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ComboScene s = MakeComboScene(c.kind);
        std::vector<WORD> notes;
        t_combo_notes = &notes;
        char text[32];
        const RECT wr = ScreenRectOf(s.combo);
        Drive(Script().ClickAt(wr.right - 5, (wr.top + wr.bottom) / 2));
        ASSERT_TRUE(SendMessage(s.combo, CB_GETDROPPEDSTATE, 0, 0)) << "the arrow drops the list";
        RECT lr;
        HWND list = WindowFromPoint(MakePoint(wr.left + 5, wr.bottom + 5));
        GetWindowRect(list, &lr);
        EXPECT_EQ(lr.top, wr.bottom);
        const int row = SystemFontHeight();
        Drive(Script().ClickAt(lr.left + 10, lr.top + 1 + 2 * row + row / 2));   // the third row
        EXPECT_FALSE(SendMessage(s.combo, CB_GETDROPPEDSTATE, 0, 0));
        EXPECT_FALSE(IsWindow(list));
        EXPECT_EQ(SendMessage(s.combo, CB_GETCURSEL, 0, 0), 2);
        GetWindowText(s.combo, text, sizeof text);
        EXPECT_STREQ(text, "Gamma");
        EXPECT_EQ(std::count(notes.begin(), notes.end(), CBN_SELCHANGE), 1);

        Drive(Script().Key(VK_F4).Key(VK_DOWN).Key(VK_DOWN));
        EXPECT_TRUE(SendMessage(s.combo, CB_GETDROPPEDSTATE, 0, 0));
        EXPECT_EQ(SendMessage(s.combo, CB_GETCURSEL, 0, 0), 4);
        Drive(Script().Key(VK_RETURN));
        EXPECT_FALSE(SendMessage(s.combo, CB_GETDROPPEDSTATE, 0, 0)) << "Enter closes the list";
        EXPECT_TRUE(IsWindow(s.main)) << "and goes no further";
        GetWindowText(s.combo, text, sizeof text);
        EXPECT_STREQ(text, "Epsilon");

        Drive(Script().Key(VK_DOWN, true).Key(VK_UP));
        EXPECT_TRUE(SendMessage(s.combo, CB_GETDROPPEDSTATE, 0, 0)) << "Alt+Down drops it";
        Drive(Script().ClickAt(wr.left + 5, 250));   // the host's client area, far below
        EXPECT_FALSE(SendMessage(s.combo, CB_GETDROPPEDSTATE, 0, 0));
        EXPECT_EQ(SendMessage(s.combo, CB_GETCURSEL, 0, 0), 3);
        EXPECT_EQ(GetCapture(), 0);
        t_combo_notes = nullptr;
        DestroyWindow(s.main);
      }
      DeleteObject(t_red);
    });
  });
}

// The dropped list is drawn over the neighbour below the combo; closed, the neighbour shows again.
TEST(DropDownCombo, TheDroppedListCoversTheNeighbourAndGoesWhenClosed) {
  RunWindows([&](WinEnv&) {
    RegisterComboHost();
    RunAsTask([&] {
      const ComboScene s = MakeComboScene(CBS_DROPDOWNLIST);
      const RECT nr = ScreenRectOf(s.below);
      const int x = nr.left + 50, y = nr.top + 20;
      EXPECT_EQ(ScreenPixel(x, y), kRed) << "the closed combo hides nothing below it";
      SendMessage(s.combo, CB_SHOWDROPDOWN, TRUE, 0);
      UpdateWindow(s.main);
      EXPECT_NE(ScreenPixel(x, y), kRed) << "the list lies over it";
      const RECT wr = ScreenRectOf(s.combo);
      EXPECT_EQ(ScreenPixel(x, wr.bottom + 3), GetSysColor(COLOR_HIGHLIGHT)) << "the selected first row";
      SendMessage(s.combo, CB_SHOWDROPDOWN, FALSE, 0);
      UpdateWindow(s.main);
      MSG m;
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
      EXPECT_EQ(ScreenPixel(x, y), kRed) << "the neighbour is drawn again";
      DestroyWindow(s.main);
      DeleteObject(t_red);
    });
  });
}

std::vector<WPARAM>* t_dialog_commands = nullptr;
BOOL ComboDialogProc(HWND, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_COMMAND && t_dialog_commands && (wp == IDOK || wp == IDCANCEL)) t_dialog_commands->push_back(wp);
  return msg == WM_INITDIALOG;
}

// In a dialog: the list of a combo near the dialog's bottom reaches below the dialog; while it
// is dropped Enter and Esc close the list and do not end the dialog, and Tab closes it and
// moves on. Both drop-down kinds (the keys reach a drop-down through its edit).
TEST(DropDownCombo, InADialogTheListPassesTheDialogsEdgeAndTakesEnterAndEsc) {
  struct Case {
    const char* name;
    DWORD kind;
  };
  const Case cases[] = {{"drop-down list", CBS_DROPDOWNLIST}, {"drop-down", CBS_DROPDOWN}};
  RunWindows([&](WinEnv&) {
    RunAsTask([&] {
      for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogSpec d;
        d.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_VISIBLE;
        d.x = 10;
        d.y = 10;
        d.cx = 160;
        d.cy = 60;
        d.caption = "Choose";
        auto item = [](const char* cls, WORD id, DWORD style, int x, int y, int cx, int cy) {
          return DialogItemSpec{cls, "", id, style | WS_VISIBLE, static_cast<int16_t>(x), static_cast<int16_t>(y),
                                static_cast<int16_t>(cx), static_cast<int16_t>(cy)};
        };
        d.items = {
            item("ComboBox", 300, c.kind | WS_TABSTOP | WS_VSCROLL, 4, 30, 100, 90),
            item("Button", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 110, 30, 40, 14),
            item("Button", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 110, 44, 40, 14),
        };
        const std::vector<BYTE> t = EncodeDialogTemplate(d);
        std::vector<WPARAM> commands;
        t_dialog_commands = &commands;
        const HWND dlg = CreateDialogIndirect(0, t.data(), 0, ComboDialogProc);
        ASSERT_NE(dlg, 0);
        const HWND combo = GetDlgItem(dlg, 300);
        for (const char* s : {"One", "Two", "Three"}) SendMessage(combo, CB_ADDSTRING, 0, static_cast<LPARAM>(FarPtrFrom(s)));
        SendMessage(combo, CB_SETCURSEL, 0, 0);
        SetFocus(combo);
        auto drive = [&](Script script) {
          RunScript(std::move(script));
          MSG m;
          while (!ScriptFinished() || PeekMessage(&m, 0, 0, 0, PM_NOREMOVE)) {
            if (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
              WaitMessage();
            } else if (!IsDialogMessage(dlg, &m)) {
              TranslateMessage(&m);
              DispatchMessage(&m);
            }
          }
        };
        auto dropped = [&] { return SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; };

        drive(Script().Key(VK_F4));
        ASSERT_TRUE(dropped());
        RECT dr, lr;
        GetWindowRect(dlg, &dr);
        const RECT wr = ScreenRectOf(combo);
        const HWND list = WindowFromPoint(MakePoint(wr.left + 4, dr.bottom + 4));
        ASSERT_NE(list, 0);
        GetWindowRect(list, &lr);
        EXPECT_EQ(lr.top, wr.bottom);
        EXPECT_GT(lr.bottom, dr.bottom) << "the list is not cut at the dialog's edge";
        EXPECT_NE(list, combo);
        EXPECT_NE(GetParent(list), dlg);
        EXPECT_EQ(GetActiveWindow(), dlg) << "the list does not take the activation";

        drive(Script().Key(VK_DOWN).Key(VK_RETURN));
        EXPECT_FALSE(dropped());
        EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
        drive(Script().Key(VK_F4).Key(VK_ESCAPE));
        EXPECT_FALSE(dropped());
        EXPECT_TRUE(commands.empty()) << "Enter and Esc went to the list, not to OK and Cancel";
        drive(Script().Key(VK_RETURN));
        EXPECT_EQ(commands, std::vector<WPARAM>{IDOK}) << "closed, Enter is the dialog's again";

        drive(Script().Key(VK_F4).Key(VK_TAB));
        EXPECT_FALSE(dropped());
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDOK));
        t_dialog_commands = nullptr;
        DestroyWindow(dlg);
      }
    });
  });
}

}  // namespace win
