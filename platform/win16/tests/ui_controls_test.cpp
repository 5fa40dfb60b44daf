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
#include "platform/win16/gdi.h"
#include "platform/win16/memory.h"
#include "platform/win16/msgbox.h"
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
        const bool asked_list = std::any_of(seen.begin(), seen.end(), [&](const CtlColorSeen& s) {
          return s.type == CTLCOLOR_LISTBOX && s.control == combo;
        });
        EXPECT_TRUE(asked_list);
        EXPECT_GT(CountColour(combo, kRed), 0) << "the rows' background";
        EXPECT_GT(CountColour(combo, kBlue), 0) << "the rows' text";
        EXPECT_GT(CountColour(combo, GetSysColor(COLOR_HIGHLIGHT)), 0) << "the selected row";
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
}  // namespace win
