// The screenshot scenario of "kvsim win" (see script_demo.h).
#include "platform/win16/script_demo.h"

#include <cstdio>
#include <string>

#include "platform/boot/boot.h"
#include "platform/sim/world.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/menu.h"
#include "platform/win16/resource.h"
#include "platform/win16/script.h"
#include "platform/win16/user.h"

namespace win {

namespace {

// Builds a small program in memory, runs it on a simulated workstation and saves the screen it
// draws. KvsimWinScreenshot gives the workstation an on_started callback, which starts DemoMain as
// a task and then, from outside that task, plays the operator, takes the picture and closes the
// main window. The two sides meet in t_ready and t_main, so the script waits until the dialog
// exists. DemoResources supplies the menu, dialog and icon that DemoMain asks for by name.
constexpr WORD kList = 65, kEdit = 101, kCombo = 102;

// Our own drawing of the loader's icon: a framed blue disk with a yellow flash.
PictureSpec LoaderIcon() {
  PictureSpec p;
  for (int y = 0; y < 32; ++y) {
    std::string row;
    for (int x = 0; x < 32; ++x) {
      // Offsets are doubled so that the centre can lie between pixels 15 and 16: x = 15 gives -1,
      // x = 16 gives 1. The radii are doubled too, so 29 means 14.5 pixels. A corner has d = 1922,
      // above 841, and stays '.'.
      const int dx = 2 * x - 31, dy = 2 * y - 31, d = dx * dx + dy * dy;
      char c = '.';
      if (d <= 29 * 29) c = d >= 26 * 26 ? '0' : '9';
      const int diag = x + y;
      // The flash overwrites the disk colour but stops short of the ring, which starts at 26.
      // Pixel (15, 15) has d = 2 and diag = 30, so it becomes 'E'.
      if (d < 24 * 24 && diag >= 28 && diag <= 33 && x >= 10 && x <= 22) c = 'E';
      row.push_back(c);
    }
    p.rows.push_back(row);
  }
  return p;
}

DialogItemSpec Item(const char* cls, const char* text, WORD id, DWORD style, int x, int y, int cx, int cy) {
  return DialogItemSpec{cls, text, id, style | WS_VISIBLE, static_cast<int16_t>(x), static_cast<int16_t>(y),
                        static_cast<int16_t>(cx), static_cast<int16_t>(cy)};
}

ResourceSet DemoResources() {
  ResourceSet r;
  MenuSpec m;
  m.items = {{"&File", 0, 0, {{"&Change Pump Parameters", 4000, 0, {}}, {"", 0, MF_SEPARATOR, {}}, {"E&xit", 4001, 0, {}}}},
             {"&Help", 0, 0, {{"&Help on Pump", 4002, 0, {}}, {"&About", 4003, 0, {}}}}};
  // MAKEINTRESOURCE(2) in DemoMain's window class refers to this name, so the two must change
  // together.
  r.menus["#2"] = m;
  DialogSpec d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
  d.x = 40;
  d.y = 30;
  d.cx = 220;
  d.cy = 140;
  d.caption = "Pump Parameters";
  // The order counts: it is the Tab order, and Edit is the first tab stop, so it gets the focus
  // the script types into. SPX opens a group that IPX joins by lacking WS_GROUP, which makes the
  // two exclude each other.
  d.items = {
      Item("Static", "&Pump name:", 100, SS_LEFT, 8, 10, 44, 8),
      Item("Edit", "", kEdit, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 56, 8, 90, 12),
      Item("Button", "Options", 110, BS_GROUPBOX, 8, 26, 100, 48),
      Item("Button", "&Compress data", 111, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 14, 36, 88, 10),
      Item("Button", "&SPX", 112, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 14, 48, 40, 10),
      Item("Button", "&IPX", 113, BS_AUTORADIOBUTTON, 58, 48, 40, 10),
      Item("Static", "Servers:", 114, SS_LEFT, 116, 26, 60, 8),
      Item("ListBox", "", kList, WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 116, 36, 96, 40),
      Item("ComboBox", "", kCombo, WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 8, 82, 100, 50),
      Item("Button", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 52, 118, 40, 14),
      Item("Button", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 100, 118, 40, 14),
      Item("Button", "&Help", 998, BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 148, 118, 40, 14),
  };
  r.dialogs["PARAMS"] = d;
  r.icons["LoaderIcon"] = LoaderIcon();
  return r;
}

thread_local bool t_ready = false;
thread_local HWND t_main = 0;

BOOL ParamsProc(HWND h, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      SendDlgItemMessage(h, kEdit, EM_LIMITTEXT, 47, 0);
      for (const char* s : {"FS1", "FS2", "BACKUP1", "ARCHIVE"}) {
        SendDlgItemMessage(h, kList, LB_ADDSTRING, 0, static_cast<LPARAM>(FarPtrFrom(s)));
      }
      // Without LBS_SORT the strings keep the order they were added in, so index 1 is FS2 until
      // the script picks BACKUP1.
      SendDlgItemMessage(h, kList, LB_SETCURSEL, 1, 0);
      for (const char* s : {"Every night", "Every week"}) {
        SendDlgItemMessage(h, kCombo, CB_ADDSTRING, 0, static_cast<LPARAM>(FarPtrFrom(s)));
      }
      SendDlgItemMessage(h, kCombo, CB_SETCURSEL, 0, 0);
      CheckDlgButton(h, 111, 1);
      CheckRadioButton(h, 112, 113, 112);
      return TRUE;
    }
    case WM_COMMAND:
      // The dialog is modeless, so it is destroyed directly; EndDialog is for modal ones.
      if (wp == IDOK || wp == IDCANCEL) DestroyWindow(h);
      return TRUE;
    default: return FALSE;
  }
}

LRESULT MainProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

int DemoMain() {
  RegisterResources("", DemoResources());
  WNDCLASS wc;
  wc.lpfnWndProc = MainProc;
  wc.hIcon = LoadIcon(0, "LoaderIcon");
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.hbrBackground = COLOR_WINDOW + 1;
  wc.lpszMenuName = MAKEINTRESOURCE(2);
  wc.lpszClassName = "KVUIDEMO";
  RegisterClass(&wc);
  const HWND icon = CreateWindow("KVUIDEMO", "Vezuze NetWare SPX RPC", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, 0, 0,
                                 nullptr);
  ShowWindow(icon, SW_SHOWMINNOACTIVE);
  t_main = CreateWindow("KVUIDEMO", "Kestrova KV Client Pump - WS1", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 24, 16, 592,
                        400, 0, 0, 0, nullptr);
  SetCursor(LoadCursor(0, IDC_ARROW));
  const HWND dlg = CreateDialog(0, "PARAMS", t_main, ParamsProc);
  t_ready = dlg != 0;
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) {
    // OK or Cancel may have destroyed the dialog, hence the IsWindow test. A message that
    // IsDialogMessage has handled must not be dispatched again.
    if (IsWindow(dlg) && IsDialogMessage(dlg, &m)) continue;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  // Destroyed after the loop because it shares MainProc: its WM_DESTROY posts a quit message,
  // which would end the loop early.
  DestroyWindow(icon);
  return 0;
}

}  // namespace

int KvsimWinScreenshot(const char* path) {
  // A Windows workstation booted from DOS; the person at it is WIN's operator.
  bool done = false, written = false;
  boot::WindowsWorkstationSettings s;
  s.win.on_started = [&] {
    ConfigureScreen(ScreenConfig{});
    bool ended = false;
    StartTask("KVUIDEMO", [&] {
      DemoMain();
      ended = true;
    });
    WaitFromOutside([] { return t_ready; }, sim::Sec(10));
    // A person types the pump's name and picks a server.
    RunScript(Script().Type("PUMP-WS1").Select(kList, "BACKUP1").Wait(200));
    WaitFromOutside([] { return ScriptFinished(); }, sim::Sec(10));
    const std::string failure = ScriptFailure();
    if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
    PaintAllNow();
    // After a failed script no picture is saved, but the dump below is still printed.
    written = failure.empty() && WriteScreenshot(path);
    std::printf("%s\n", StructuralDump().c_str());
    if (IsWindow(t_main)) PostMessage(t_main, WM_CLOSE, 0, 0);
    // The task sets a local of this callback by reference, so it gets time to finish before the
    // callback returns.
    WaitFromOutside([&] { return ended; }, sim::Sec(10));
    EndSession();
    done = true;
  };
  sim::World world(sim::WorldConfig{.seed = 1});
  boot::Workstation ws(world, nullptr, s);
  if (!ws.ok()) return 1;
  world.RunUntil([&] { return ws.finished(); }, sim::Sec(120));
  if (written) std::printf("screenshot written to %s\n", path);
  return done && written ? 0 : 1;
}

}  // namespace win
