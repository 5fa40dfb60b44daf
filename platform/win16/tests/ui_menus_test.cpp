// Menus by keyboard and mouse: the bar, pop-ups, cascades and system menus in the menu loop, the
// messages it sends, the message filter it calls, TrackPopupMenu, icons' system menus.
#include <gtest/gtest.h>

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
#include "platform/win16/text.h"
#include "platform/win16/tests/win_fixture.h"

namespace win {
namespace {

using testing::RunAsTask;
using testing::RunWindows;
using testing::WinEnv;

// Test records live in plain globals: the tasks run on the machine's thread, not the test's.
std::vector<std::string>* t_log = nullptr;
// Does nothing while t_log is null, so a window procedure may log at any moment, also before a
// test has set its record or after it has cleared it.
void Log(const std::string& s) {
  if (t_log) t_log->push_back(s);
}

// A DWORD has at most eight hex digits, so 16 bytes are ample. There is no prefix and letters are
// upper case: 0xF120 logs as "F120".
std::string Hex(DWORD v) {
  char b[16];
  wsprintf(b, "%lX", v);
  return b;
}

// The items of a menu handle as the log shows them: "bar", "file", "sys", ... or the id.
std::vector<std::pair<HMENU, std::string>>* t_names = nullptr;
// Anything that is not a named handle comes out in decimal, so command ids from WM_MENUSELECT read
// as numbers: SC_CLOSE, 0xF060, becomes "61536".
std::string NameOf(WPARAM h) {
  if (t_names) {
    // The test of `h` keeps zero from matching a table entry whose lookup gave no menu; the zero
    // handle of the closing WM_MENUSELECT must log as "0".
    for (const auto& [m, n] : *t_names) {
      if (m == h && h) return n;
    }
  }
  return std::to_string(h);
}

// Logs the menu messages and lets most go on to DefWindowProc, which runs the menu loop. Handles
// go through NameOf, so a window's menus must be in t_names for the expected logs to match.
LRESULT MenuProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITMENU:
      Log("init " + NameOf(wp));
      // Grays Maximize before the system menu is shown, which is why the keyboard cases expect
      // "select 61488 2001 sys": 0x2000 for the system menu plus 1 for gray.
      if (GetSystemMenu(h, FALSE) == static_cast<HMENU>(wp)) {
        EnableMenuItem(static_cast<HMENU>(wp), SC_MAXIMIZE, MF_BYCOMMAND | MF_GRAYED);
      }
      break;
    // The low word is the pop-up's position in its parent and the high word is 1 for the system
    // menu, hence "popup help 1" but "popup sys 10000".
    case WM_INITMENUPOPUP: Log("popup " + NameOf(wp) + " " + Hex(static_cast<DWORD>(lp))); break;
    case WM_MENUSELECT:
      // The low word of lParam holds the item's flags and the high word its menu. Flags add up: 10
      // is a pop-up, 1 gray, 8 checked, 2000 the system menu, 8000 chosen by mouse. "select 0 FFFF
      // 0" means the menu has closed.
      Log("select " + NameOf(wp) + " " + Hex(LOWORD(static_cast<DWORD>(lp))) + " " +
          NameOf(HIWORD(static_cast<DWORD>(lp))));
      break;
    case WM_MENUCHAR: Log("menuchar " + std::string(1, static_cast<char>(wp))); break;
    // The high word of lParam is 1 for an accelerator and 0 for a menu choice, so "command 1031
    // 10000" and "command 100 0" tell the two sources apart.
    case WM_COMMAND: Log("command " + std::to_string(wp) + " " + Hex(static_cast<DWORD>(lp))); return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are used by the system, so they are masked off
      // before comparing. These two commands start the menu loop and must reach DefWindowProc;
      // they are left out of the log.
      if ((wp & 0xFFF0) != SC_KEYMENU && (wp & 0xFFF0) != SC_MOUSEMENU) {
        Log("syscommand " + Hex(wp));
        // Other system commands stop here, so Close or the added About item is logged without
        // effect. Restore goes on, because its default processing is what sends WM_QUERYOPEN.
        if (wp != SC_RESTORE) return 0;
      }
      break;
    case WM_QUERYOPEN: Log("queryopen"); return 0;   // the icon stays an icon
    // Ends the GetMessage loop of the bar click test, which destroys its window to finish.
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: break;
  }
  return DefWindowProc(h, msg, wp, lp);
}

void RegisterMenuResources() {
  ResourceSet r;
  MenuSpec m;
  // Each item is text, id, flags and children. The tree has one of each kind the keyboard cases
  // step over or into: a separator, a cascade, a gray item and a checked one.
  m.items = {{"&File", 0, 0,
              {{"&Open\tCtrl+O", 100, 0, {}},
               {"", 0, MF_SEPARATOR, {}},
               {"&Recent", 0, 0, {{"&One", 110, 0, {}}, {"&Two", 111, 0, {}}}},
               {"E&xit", 101, 0, {}}}},
             {"&Help", 0, 0, {{"&About", 200, MF_GRAYED, {}}, {"&Index", 201, MF_CHECKED, {}}}}};
  // The "#2" and "#9001" keys are the names that MAKEINTRESOURCE(2) and MAKEINTRESOURCE(9001)
  // refer to.
  r.menus["#2"] = m;
  // Alt+X has its own id, 1031, so the log shows whether the accelerator or the item "E&xit" (101)
  // answered. With FVIRTKEY the key is a virtual key code, thus the capital letter.
  r.accelerators["#9001"] = {ACCEL{FVIRTKEY | FALT, 'X', 1031}};
  RegisterResources("", r);
  WNDCLASS wc;
  wc.lpfnWndProc = MenuProc;
  wc.lpszClassName = "MENUKEYS";
  wc.lpszMenuName = MAKEINTRESOURCE(2);
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  RegisterClass(&wc);
}

// Names the menus of `w` for the log: its bar, pop-ups and system menu.
void NameMenus(HWND w) {
  const HMENU bar = GetMenu(w), file = GetSubMenu(bar, 0);
  // Needs t_names set, unlike NameOf, which accepts null. Positions count separators, so "Recent"
  // is at 2 in File: Open 0, separator 1, Recent 2.
  t_names->assign({{bar, "bar"},
                   {file, "file"},
                   {GetSubMenu(file, 2), "recent"},
                   {GetSubMenu(bar, 1), "help"},
                   {GetSystemMenu(w, FALSE), "sys"}});
}

// Records only key presses that arrive inside a menu loop, in decimal: 40 is Down, 13 Enter, 27
// Esc. The key that opens a menu comes before the loop and leaves no "filter" line. Returning 0
// lets the menu handle the message as usual.
LRESULT RecordFilter(int code, WPARAM, LPARAM lp) {
  const MSG* m = FarTo<const MSG>(static_cast<DWORD>(lp));
  if (code == MSGF_MENU && m->message == WM_KEYDOWN) Log("filter " + std::to_string(m->wParam));
  return 0;
}

// Runs the window's message loop (with accelerator table 9001) until the script is done and
// the queue is empty; `setup` runs once the window is up.
void RunMenuWindow(const Script& script, const std::function<void(HWND)>& setup = {}, DWORD style = 0) {
  RunAsTask([&] {
    RegisterMenuResources();
    const HWND w = CreateWindow("MENUKEYS", "Keys", (style ? style : WS_OVERLAPPEDWINDOW) | WS_VISIBLE, 10, 10, 400,
                                300, 0, 0, 0, nullptr);
    NameMenus(w);
    const HACCEL acc = LoadAccelerators(0, MAKEINTRESOURCE(9001));
    const HHOOK hook = SetWindowsHookEx(WH_MSGFILTER, RecordFilter, 0, GetCurrentTask());
    // Runs after the menus are named and before the main script starts, so it can change the menus
    // or play a script of its own first.
    if (setup) setup(w);
    RunScript(script);
    MSG m;
    while (true) {
      if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        // Accelerators get the message first. A key they take is not dispatched, so Alt+X gives
        // its command and the window never sees the key as a menu mnemonic.
        if (!TranslateAccelerator(w, acc, &m)) {
          TranslateMessage(&m);
          DispatchMessage(&m);
        }
        continue;
      }
      // Checked only when the queue is empty, so messages left by the last script step are still
      // handled before the loop ends.
      if (ScriptFinished()) break;
      WaitMessage();
    }
    EXPECT_EQ(ScriptFailure(), "");
    UnhookWindowsHookEx(hook);
    if (IsWindow(w)) DestroyWindow(w);
  });
}

// One keyboard run: the keys to play and the complete log expected, in order. An extra or missing
// message fails the case just as a wrong one does.
struct KeyCase {
  const char* name;
  Script script;
  std::vector<std::string> log;
};

TEST(MenuKeys, TheBarPopUpsAndSystemMenuByKeyboard) {
  // In the first case Alt highlights File, and Down (40) opens it at Open, 100. The next Down
  // passes the separator to Recent, logged by name because a pop-up item carries its handle, and
  // the third reaches Exit, 101. Enter (13) closes the menu before "command 101 0" arrives. In the
  // third case the second Left leaves File, the first bar entry, for the system menu.
  const std::vector<KeyCase> cases = {
      {"Alt alone enters the bar; Down opens File at its first item; separators are skipped",
       Script().Key(VK_MENU).Key(VK_DOWN).Key(VK_DOWN).Key(VK_DOWN).Key(VK_RETURN),
       {"init bar", "select file 10 bar", "filter 40", "popup file 0", "select 100 0 file", "filter 40",
        "select recent 10 file", "filter 40", "select 101 0 file", "filter 13", "select 0 FFFF 0", "command 101 0"}},
      {"Alt+letter opens that pop-up; a gray item is highlighted but refused; Esc backs out",
       Script().Key('H', true).Key(VK_RETURN).Key(VK_ESCAPE).Key(VK_ESCAPE),
       {"init bar", "select help 10 bar", "popup help 1", "select 200 1 help", "filter 13", "filter 27",
        "select help 10 bar", "filter 27", "select 0 FFFF 0"}},
      {"Right goes into a cascade, Left out of it, then along the bar with the pop-up open",
       Script().Key('F', true).Key(VK_UP).Key(VK_UP).Key(VK_RIGHT).Key(VK_LEFT).Key(VK_LEFT).Key(VK_ESCAPE)
           .Key(VK_ESCAPE),
       {"init bar", "select file 10 bar", "popup file 0", "select 100 0 file", "filter 38", "select 101 0 file",
        "filter 38", "select recent 10 file", "filter 39", "popup recent 2", "select 110 0 recent", "filter 37",
        "filter 37", "select sys 2010 sys", "popup sys 10000", "select 61728 2001 sys", "filter 27",
        "select sys 2010 sys", "filter 27", "select 0 FFFF 0"}},
      {"A mnemonic inside a pop-up chooses; in a cascade too",
       Script().Key('F', true).Key('R').Key('T'),
       {"init bar", "select file 10 bar", "popup file 0", "select 100 0 file", "filter 82", "select recent 10 file",
        "popup recent 2", "select 110 0 recent", "filter 84", "select 111 0 recent", "select 0 FFFF 0",
        "command 111 0"}},
      {"Alt+Space opens the system menu: gray items refused, separators skipped, WM_SYSCOMMAND",
       Script().Key(VK_SPACE, true).Key('X').Key(VK_DOWN).Key(VK_DOWN).Key(VK_DOWN).Key(VK_RETURN),
       {"init sys", "select sys 2010 sys", "popup sys 10000", "select 61728 2001 sys", "filter 88",
        "select 61488 2001 sys", "filter 40", "select 61536 2000 sys", "filter 40", "select 61744 2000 sys",
        "filter 40", "select 1 2000 sys", "filter 13", "select 0 FFFF 0", "syscommand 1"}},
      {"Alt+letter of no item: WM_MENUCHAR, a beep, nothing stays open",
       Script().Key('Q', true).Key('F', true).Key(VK_ESCAPE).Key(VK_ESCAPE),
       {"init bar", "menuchar q", "select 0 FFFF 0", "init bar", "select file 10 bar", "popup file 0",
        "select 100 0 file", "filter 27", "select file 10 bar", "filter 27", "select 0 FFFF 0"}},
      {"An accelerator with Alt is a command and its Alt does not enter the bar; F10 does",
       Script().Key('X', true).Key(VK_F10).Key(VK_RETURN).Key(VK_RETURN),
       {"command 1031 10000", "init bar", "select file 10 bar", "filter 13", "popup file 0", "select 100 0 file",
        "filter 13", "select 0 FFFF 0", "command 100 0"}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    std::vector<std::pair<HMENU, std::string>> names;
    std::vector<UINT> beeps;
    // The globals point at this iteration's locals, so they are set before the tasks run and
    // cleared after RunWindows returns, before the locals go away.
    t_log = &log;
    t_names = &names;
    RunWindows([&](WinEnv&) {
      RunMenuWindow(c.script, [](HWND w) {
        const HMENU sys = GetSystemMenu(w, FALSE);   // as NLSTART adds its About item
        // Id 999 never appears in a log, since the highlight skips separators; the About item
        // below it shows as "select 1 2000 sys" and "syscommand 1".
        AppendMenu(sys, MF_SEPARATOR, 999, nullptr);
        AppendMenu(sys, MF_STRING, 1, "About ...");
      });
      beeps = BeepLog();
    });
    t_log = nullptr;
    t_names = nullptr;
    EXPECT_EQ(log, c.log);
    // The expected count comes from the case's name: one beep if it contains the word "beep",
    // otherwise none. Renaming a case can therefore change what is checked.
    EXPECT_EQ(beeps.size(), std::string(c.name).find("beep") != std::string::npos ? 1u : 0u);
  }
}

TEST(MenuKeys, AltSpaceInAModalDialogClosesItThroughItsSystemMenu) {
  int result = 0;
  RunWindows([&](WinEnv&) {
    ResourceSet r;
    DialogSpec d;
    d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    d.cx = 120;
    d.cy = 50;
    d.caption = "About";
    d.items = {DialogItemSpec{"Button", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 40, 30, 40, 14}};
    r.dialogs["ABOUT"] = d;
    RegisterResources("", r);
    // The script is started first because DialogBox does not return until the dialog ends.
    RunScript(Script().Key(VK_SPACE, true).Key('C'));
    RunAsTask([&] {
      result = DialogBox(0, "ABOUT", 0, [](HWND h, UINT m, WPARAM wp, LPARAM) -> BOOL {
        if (m == WM_COMMAND && (wp == IDOK || wp == IDCANCEL)) EndDialog(h, static_cast<int>(wp));
        return FALSE;
      });
    });
    EXPECT_EQ(ScriptFailure(), "");
  });
  // The template has no Cancel button, so IDCANCEL shows that Close in the system menu went
  // through the dialog's default closing, not through OK.
  EXPECT_EQ(result, IDCANCEL);
}

// --- TrackPopupMenu and the mouse ---------------------------------------------------------------------

RECT t_popup_rect{};
// An action for TrackProc to run once from inside the menu loop, where the test's own code is
// blocked; null or empty means none.
std::function<void()>* t_on_idle = nullptr;

// WM_ENTERIDLE carries the pop-up's window in the low word of lParam, which is how the tests learn
// its place on the screen before they aim clicks at it. Other messages go to MenuProc.
LRESULT TrackProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_ENTERIDLE && wp == MSGF_MENU) {
    GetWindowRect(static_cast<HWND>(LOWORD(static_cast<DWORD>(lp))), &t_popup_rect);
    if (t_on_idle && *t_on_idle) {
      // The action is copied and the slot emptied before the call, so later idle messages do not
      // start it again and the running function is not destroyed under itself.
      auto f = *t_on_idle;
      *t_on_idle = nullptr;
      f();
    }
    return 0;
  }
  return MenuProc(h, msg, wp, lp);
}

TEST(TrackPopupMenu, ChosenByKeysByScriptAndByClickOrDismissed) {
  struct Case {
    const char* name;
    std::function<void()> drive;   // run at the first idle moment inside the menu loop
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"keys: Down over the gray item, Enter",
       [] { RunScript(Script().Key(VK_DOWN).Key(VK_DOWN).Key(VK_DOWN).Key(VK_RETURN)); },
       {"init track", "popup track 0", "select 1 0 track", "select 2 1 track", "select 3 0 track",
        "select 0 FFFF 0", "command 3 0"}},
      {"a script's menu step chooses in the open pop-up",
       [] { RunScript(Script().Menu("Third")); },
       {"init track", "popup track 0", "select 3 8000 track", "select 0 FFFF 0", "command 3 0"}},
      {"a click on an item",
       [] {
         // Takes off a one-pixel border at top and bottom and splits the rest into three equal
         // rows. A height of 62 gives rows of 20, and the click lands at top + 11, mid first row.
         const int row = (t_popup_rect.bottom - t_popup_rect.top - 2) / 3;
         RunScript(Script().ClickAt(t_popup_rect.left + 10, t_popup_rect.top + 1 + row / 2));
       },
       {"init track", "popup track 0", "select 1 8000 track", "select 0 FFFF 0", "command 1 0"}},
      {"a click on the gray item is refused, a click outside dismisses",
       [] {
         const int row = (t_popup_rect.bottom - t_popup_rect.top - 2) / 3;
         // One row further down is the middle of the gray item: top + 31 with rows of 20. The menu
         // stays open after that, so a second click beyond the lower right corner is needed to
         // close it.
         RunScript(Script().ClickAt(t_popup_rect.left + 10, t_popup_rect.top + 1 + row + row / 2)
                       .ClickAt(t_popup_rect.right + 40, t_popup_rect.bottom + 40));
       },
       {"init track", "popup track 0", "select 2 8001 track", "select 0 FFFF 0"}},
      {"Esc dismisses", [] { RunScript(Script().Key(VK_ESCAPE)); },
       {"init track", "popup track 0", "select 0 FFFF 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    std::vector<std::pair<HMENU, std::string>> names;
    // A copy, because TrackProc empties the function it runs and the cases are const.
    std::function<void()> on_idle = c.drive;
    bool tracked = false, popup_shown = false;
    t_log = &log;
    t_names = &names;
    t_on_idle = &on_idle;
    RunWindows([&](WinEnv&) {
      testing::RegisterTestClass("TRACK", TrackProc);
      RunAsTask([&] {
        const HWND w = CreateWindow("TRACK", "Track", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
        const HMENU m = CreatePopupMenu();
        AppendMenu(m, MF_STRING, 1, "&First");
        AppendMenu(m, MF_STRING | MF_GRAYED, 2, "&Second");
        AppendMenu(m, MF_STRING, 3, "&Third");
        names = {{m, "track"}};
        // A null menu must fail at once and send nothing; the log expected below holds only one
        // "init track".
        EXPECT_FALSE(TrackPopupMenu(0, 0, 100, 100, 0, w, nullptr));
        // Returns once the menu has closed. The result is nonzero also when the user dismissed it,
        // so each case expects true and only the log tells whether something was chosen.
        tracked = TrackPopupMenu(m, TPM_LEFTALIGN, 100, 100, 0, w, nullptr) != 0;
        popup_shown = t_popup_rect.left == 100 && t_popup_rect.top == 100;
        EXPECT_EQ(FindWindow("#32768", nullptr), 0);   // the pop-up's window is gone
        // The choice arrives as a posted WM_COMMAND, so the queue is emptied while the window
        // still exists; otherwise the "command" line would be missing.
        MSG msg;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        DestroyMenu(m);
        DestroyWindow(w);
      });
      EXPECT_EQ(ScriptFailure(), "");
    });
    t_log = nullptr;
    t_names = nullptr;
    t_on_idle = nullptr;
    EXPECT_TRUE(tracked);
    EXPECT_TRUE(popup_shown);
    EXPECT_EQ(log, c.log);
  }
}

TEST(MenuMouse, ABarClickOpensAPopUpDrawnOnTheScreenAndAnItemClickChooses) {
  std::vector<std::string> log;
  std::vector<std::pair<HMENU, std::string>> names;
  std::string dump;
  t_log = &log;
  t_names = &names;
  // Starts empty, which TrackProc accepts, and is filled once the window exists and its menu bar
  // can be measured.
  std::function<void()> on_idle;
  t_on_idle = &on_idle;
  RunWindows([&](WinEnv&) {
    RunAsTask([&] {
      RegisterMenuResources();
      WNDCLASS wc;
      wc.lpfnWndProc = TrackProc;
      wc.lpszClassName = "MOUSEMENU";
      wc.lpszMenuName = MAKEINTRESOURCE(2);
      RegisterClass(&wc);
      const HWND w = CreateWindow("MOUSEMENU", "Mouse", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 400, 300, 0, 0, 0,
                                  nullptr);
      NameMenus(w);
      RECT wr;
      GetWindowRect(w, &wr);
      // Index 1 is "Help". The rectangle is relative to the window's corner, so wr is added below
      // to get screen coordinates.
      const RECT help = MenuBarItemRects(w)[1];
      on_idle = [&] {
        // The pop-up under "Help" is on the screen, its first (gray) row not highlighted.
        dump = StructuralDump();
        // The Help pop-up has two rows, and one and a half rows down is the middle of the second,
        // "Index" (201).
        const int row = (t_popup_rect.bottom - t_popup_rect.top - 2) / 2;
        RunScript(Script().ClickAt(t_popup_rect.left + 10, t_popup_rect.top + 1 + row + row / 2));
      };
      RunScript(Script().ClickAt(wr.left + (help.left + help.right) / 2, wr.top + (help.top + help.bottom) / 2));
      MSG m;
      while (GetMessage(&m, 0, 0, 0)) {
        DispatchMessage(&m);
        // The command is the last thing expected, so it ends the test: destroying the window posts
        // WM_QUIT through MenuProc, and GetMessage then returns 0.
        if (!log.empty() && log.back().rfind("command", 0) == 0) DestroyWindow(w);
      }
    });
  });
  t_log = nullptr;
  t_names = nullptr;
  t_on_idle = nullptr;
  EXPECT_EQ(log, (std::vector<std::string>{"init bar", "select help 8010 bar", "popup help 1", "select 201 8008 help",
                                           "select 0 FFFF 0", "command 201 0"}));
  EXPECT_NE(dump.find("#32768"), std::string::npos) << dump;
}

TEST(MenuMouse, AClickOnAnIconOpensItsSystemMenuAndADoubleClickAsksToOpen) {
  std::vector<std::string> log;
  std::vector<std::pair<HMENU, std::string>> names;
  bool still_icon = false;
  t_log = &log;
  t_names = &names;
  RunWindows([&](WinEnv&) {
    // The script passed here is empty because the click needs the icon's position, known only
    // after the window is minimized in the setup.
    RunMenuWindow(Script(), [&](HWND w) {
      ShowWindow(w, SW_SHOWMINIMIZED);
      RECT r;
      GetWindowRect(w, &r);
      // Drops whatever minimizing logged, so the expected log starts with the click.
      log.clear();
      RunScript(Script().ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2, true));
      MSG m;
      // The setup runs before RunMenuWindow's own loop, so it must pump messages itself until the
      // script is done and the queue is empty; only then is the icon state worth reading.
      while (!ScriptFinished() || PeekMessage(&m, 0, 0, 0, PM_NOREMOVE)) {
        if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
          DispatchMessage(&m);
        } else {
          WaitMessage();
        }
      }
      still_icon = IsIconic(w) != 0;
    });
  });
  t_log = nullptr;
  t_names = nullptr;
  EXPECT_TRUE(still_icon);
  // A010 is mouse (8000), system menu (2000) and pop-up (10) together. The first click opens the
  // menu; the double click closes it and sends Restore, F120, whose default processing asks
  // WM_QUERYOPEN. MenuProc answers 0, so the window stays an icon.
  EXPECT_EQ(log, (std::vector<std::string>{"init sys", "select sys A010 sys", "popup sys 10000", "select 0 FFFF 0",
                                           "syscommand F120", "queryopen"}));
}

}  // namespace
}  // namespace win
