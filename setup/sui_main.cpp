// KVSetup's program entry, main window, start-up checks (command 777), menu commands, help
// line, About box, the old-DLL question and the DDE client to Program Manager.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/menu.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/resource.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"
#include "platform/winlibs/bwcc.h"
#include "platform/winlibs/ddeml.h"
#include "setup/kvsetup.h"

// Runs the installer from program entry to exit. SUI_WinMain resets the shared state, registers
// the messages and the window class, creates the main window and posts the start-up checks as a
// command, so they run from the message loop with the window already on screen. Menu commands and
// the buttons of the main screen meet in SUI_DispatchCommand, which opens a setup screen, help or
// the About box, or ends the program. BLDMAINWNDPROC treats DDE, commands and the end of the
// session and leaves the rest to SUI_FrameWndProc, which builds and arranges the child dialogs.
// Library handles, version texts and the result of the checks are shared through INS_S().
KV_PROGRAM_BEGIN

win::ResourceSet SUI_Resources();

namespace {

constexpr const char* kClassName = "BLDKVINSTAL";
constexpr const char* kTitle = "Kestrova KV Installation";
constexpr const char* kVersion = "1.20 (0494)-26";
constexpr win::UINT kCheckStyle = win::MB_OK | win::MB_TASKMODAL;

struct HelpRow {
  int id;
  int text;
};
// Menu entries and controls under the cursor are looked up in this one table, so two ids may share
// a text: 10000 and 10009 both give string 1073.
constexpr HelpRow kHelpRows[] = {
    {10000, 1073}, {10009, 1073}, {4000, 1074},  {10117, 1074}, {10118, 1075}, {10001, 1076},
    {10010, 1076}, {10002, 1077}, {10011, 1077}, {10003, 1078}, {10012, 1078}, {10004, 1079},
    {10013, 1079}, {10005, 1080}, {10014, 1080}, {10006, 1081}, {10015, 1081}, {10008, 1082},
    {10020, 1083}, {10021, 1084}, {10022, 1085}, {10024, 1086},
};

// DdeInitialize demands a callback, but a client that only makes synchronous transactions gets its
// answers as return values. Every notification is therefore answered with 0.
win::HDDEDATA SUI_DdeCallback(win::UINT, win::UINT, win::HCONV, win::HSZ, win::HSZ, win::HDDEDATA,
                              win::DWORD, win::DWORD) {
  return 0;
}

win::LRESULT BLDMAINWNDPROC(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);

bool RegisterMainClass(win::HINSTANCE instance) {
  win::WNDCLASS wc{};
  wc.style = win::CS_DBLCLKS;
  wc.lpfnWndProc = &BLDMAINWNDPROC;
  wc.hInstance = instance;
  wc.hIcon = win::LoadIcon(instance, "KVSETUP");
  wc.hCursor = win::LoadCursor(0, win::IDC_ARROW);
  wc.hbrBackground = static_cast<win::HBRUSH>(win::GetStockObject(win::LTGRAY_BRUSH));
  // The number sign names a resource by its number, here menu 2.
  wc.lpszMenuName = "#2";
  wc.lpszClassName = kClassName;
  return win::RegisterClass(&wc) != 0;
}

// One library's version through its ReturnVersion export: the About text and the check value
// (0 when the library exports no ReturnVersion: the check then asks the old-DLL question).
int LibraryVersion(win::HINSTANCE lib, char* about) {
  using VersionFn = void(uint8_t*, uint8_t*, uint8_t*, uint8_t*);
  auto* fn = reinterpret_cast<VersionFn*>(win::GetProcAddress(lib, "ReturnVersion"));
  if (fn == nullptr) {
    std::strcpy(about, "?");
    return 0;
  }
  uint8_t major = 0, minor = 0, revision = 0, beta = 0;
  fn(&major, &minor, &revision, &beta);
  // For 1, 3 and 0 the About box shows 1.30, while SUI_VersionValue makes 130 of the same parts
  // for the comparison.
  win::wsprintf(about, "%d.%d%d", major, minor, revision);
  return SUI_VersionValue(major, minor, revision);
}

// Steps 2 and 3 of the checks: load a client library and test its version.
bool CheckClientLibrary(const char* name, const char* file, int threshold, win::HINSTANCE* module,
                        char* about) {
  INS_tState& s = INS_S();
  *module = win::LoadLibrary(file);
  // A failed load gives an error number up to 32 in place of a module handle, and the message
  // shows that number.
  if (*module <= 32) {
    SUI_Box(s.main, SUI_Format(20022, name, static_cast<int>(*module)), kCheckStyle);
    return false;
  }
  if (LibraryVersion(*module, about) >= threshold) return true;
  // The file name has to be stored before the question is asked, because the dialog reads it from
  // there. Yes accepts the old library and the checks go on; any other answer fails this one.
  std::snprintf(s.old_dll, sizeof s.old_dll, "%s", file);
  return SUI_AskOldDll(s.main) == win::IDYES;
}

// Takes WM_MENUSELECT apart: in Win16 the flags are in the low word of lparam, and 0xFFFF there
// with a zero high word means that the menu was closed.
void ShowHelpForMenu(win::WPARAM id, win::LPARAM lparam) {
  const win::UINT flags = win::LOWORD(static_cast<win::DWORD>(lparam));
  if (flags == 0xFFFF && win::HIWORD(static_cast<win::DWORD>(lparam)) == 0) {
    SUI_ShowHelpLine(-1);   // the menu closed
  } else if ((flags & (win::MF_POPUP | win::MF_SEPARATOR)) != 0) {
    // For a submenu wparam is not a command id, so it must not be looked up. Id 0 has no row in
    // kHelpRows and leaves the line empty.
    SUI_ShowHelpLine(0);
  } else {
    SUI_ShowHelpLine(static_cast<int>(id));
  }
}

void ShowHelpForCursor(win::HWND main, win::HWND under) {
  INS_tState& s = INS_S();
  // WM_SETCURSOR arrives with nearly every mouse movement; the help line is touched only when the
  // cursor has reached another window.
  if (under == s.last_under_cursor) return;
  s.last_under_cursor = under;
  if (under == main) {
    SUI_ShowHelpLine(-1);
    return;
  }
  char cls[16] = {};
  win::GetClassName(under, cls, sizeof cls);
  // "#32770" is the window class of dialogs. Over the bare surface of a dialog the line is
  // cleared, over a control it shows the text for the control's id.
  if (std::strcmp(cls, "#32770") != 0) {
    SUI_ShowHelpLine(win::GetDlgCtrlID(under));
  } else {
    SUI_ShowHelpLine(-1);
  }
}

win::LRESULT SUI_FrameWndProc(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  INS_tState& s = INS_S();
  switch (msg) {
    case win::WM_CREATE:
      // CreateWindow has not returned yet at this point, so the handle is stored here for the code
      // that the next two calls run.
      s.main = hwnd;
      // The bar comes before the main screen, since creating the screen measures the bars that
      // exist and sizes the frame to hold them all.
      SUI_CreateBottomToolbar(hwnd);
      SUI_CreateMainScreen(hwnd);
      return 0;
    case win::WM_SIZE:
      SUI_LayoutToolbars(hwnd, static_cast<int>(wparam), lparam);
      return 0;
    case win::WM_SETFOCUS:
      SUI_FocusMainScreen(hwnd);
      return 0;
    case win::WM_MOVE:
      SUI_FocusToolbars(hwnd);
      return 0;
    case win::WM_MENUSELECT:
      ShowHelpForMenu(wparam, lparam);
      return 0;
    case win::WM_SETCURSOR:
      ShowHelpForCursor(hwnd, static_cast<win::HWND>(wparam));
      return win::DefWindowProc(hwnd, msg, wparam, lparam);
    default: return win::DefWindowProc(hwnd, msg, wparam, lparam);
  }
}

win::LRESULT BLDMAINWNDPROC(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  INS_tState& s = INS_S();
  switch (msg) {
    case win::WM_CREATE:
      // If DDE cannot be started the window is still created, but SUI_FrameWndProc is skipped, so
      // it has neither the bottom bar nor the main screen.
      if (win::DdeInitialize(&s.dde, &SUI_DdeCallback, win::APPCMD_CLIENTONLY, 0) != win::DMLERR_NO_ERROR) {
        s.dde = 0;
        win::MessageBox(hwnd, "DdeInitialize failure", "DDE Error", win::MB_OK);
        s.main = hwnd;
        return 0;
      }
      return SUI_FrameWndProc(hwnd, msg, wparam, lparam);
    case win::WM_DESTROY:
      if (s.dde != 0) win::DdeUninitialize(s.dde);
      // Back to 0, the value that means no DDE instance, so it cannot be released twice.
      s.dde = 0;
      win::PostQuitMessage(0);
      return SUI_FrameWndProc(hwnd, msg, wparam, lparam);
    case win::WM_QUERYENDSESSION:
      // Only Yes lets Windows end the session; No and Cancel both refuse it.
      return SUI_Box(hwnd, SUI_StringText(20041), win::MB_YESNOCANCEL | win::MB_ICONQUESTION) == win::IDYES;
    case win::WM_COMMAND: {
      const win::HCURSOR old = win::SetCursor(win::LoadCursor(0, win::IDC_WAIT));
      if (wparam == SUI_kCmdStartupChecks) {
        SUI_RunStartupChecks();
        win::SetCursor(old);
        return 0;
      }
      // The former cursor returns before any other command is dispatched, so the hourglass covers
      // the start-up checks only.
      win::SetCursor(old);
      // A command that is not recognised returns 0 and goes on to the default handling.
      if (SUI_DispatchCommand(static_cast<int>(wparam))) return 0;
      return SUI_FrameWndProc(hwnd, msg, wparam, lparam);
    }
    default: return SUI_FrameWndProc(hwnd, msg, wparam, lparam);
  }
}

win::BOOL BLD_ABOUTDLGPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  INS_tState& s = INS_S();
  switch (msg) {
    case win::WM_INITDIALOG: {
      SUI_CenterOnMainWindow(dialog);
      char text[80];
      win::SetDlgItemText(dialog, SUI_kAboutTitle, SUI_StringText(20090));
      win::SetDlgItemText(dialog, SUI_kAboutVersion, kVersion);
      win::SetDlgItemText(dialog, SUI_kAboutLegal, "Kestrova KV is a backup system for NetWare networks.");
      win::SetDlgItemText(dialog, SUI_kAboutSpx, s.spx_version);
      win::SetDlgItemText(dialog, SUI_kAboutNetapi, s.netapi_version);
      win::SetDlgItemText(dialog, SUI_kAboutIpxspx, s.ipxspx_version);
      win::wsprintf(text, "%s Mode", (win::GetWinFlags() & win::WF_ENHANCED) ? "386 Enhanced" : "Standard");
      win::SetDlgItemText(dialog, SUI_kAboutMode, text);
      win::wsprintf(text, "%u%% Free", win::GetFreeSystemResources(0));
      win::SetDlgItemText(dialog, SUI_kAboutResources, text);
      std::string digits = std::to_string(win::GetFreeSpace(0));
      // Commas are set from the right, so the positions still to come do not shift: 1234567
      // becomes 1234,567 and then 1,234,567. A number of up to three digits gets none.
      for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
      win::SetDlgItemText(dialog, SUI_kAboutMemory, (digits + " bytes Free").c_str());
      return win::TRUE;
    }
    case win::WM_COMMAND:
      if (wparam == win::IDOK || wparam == win::IDCANCEL) {
        win::EndDialog(dialog, 1);
        return win::TRUE;
      }
      return win::FALSE;
    case win::WM_CTLCOLOR: return static_cast<win::BOOL>(SUI_DialogCtlColor(wparam, lparam));
    case win::WM_PAINT: SUI_Paint3DFrame(dialog); return win::FALSE;
    case win::WM_DRAWITEM: return SUI_DialogLook(dialog, msg, wparam, lparam);
    default: return win::FALSE;
  }
}

win::BOOL BLD_OLDDLLMESSAGEDLGPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  switch (msg) {
    case win::WM_INITDIALOG: {
      SUI_CenterOnMainWindow(dialog);
      win::OFSTRUCT of{};
      // OF_EXIST only tests for the file, but on success OpenFile also fills in the full path, so
      // the user sees which copy was found. Otherwise the bare file name is shown.
      if (win::OpenFile(INS_S().old_dll, &of, win::OF_EXIST) != win::HFILE_ERROR) {
        win::SetDlgItemText(dialog, SUI_kOldDllPath, of.szPathName);
      } else {
        win::SetDlgItemText(dialog, SUI_kOldDllPath, INS_S().old_dll);
      }
      return win::TRUE;
    }
    case win::WM_COMMAND:
      if (wparam == win::IDYES || wparam == win::IDNO || wparam == win::IDCANCEL) {
        // The id of the button becomes the result of SUI_AskOldDll.
        win::EndDialog(dialog, static_cast<int>(wparam));
        return win::TRUE;
      }
      return win::FALSE;
    case win::WM_CTLCOLOR: return static_cast<win::BOOL>(SUI_DialogCtlColor(wparam, lparam));
    case win::WM_PAINT: SUI_Paint3DFrame(dialog); return win::FALSE;
    case win::WM_DRAWITEM: return SUI_DialogLook(dialog, msg, wparam, lparam);
    default: return win::FALSE;
  }
}

}  // namespace

// Writes the three parts one after another and reads them as one number: 1, 3 and 2 give 132,
// which CheckClientLibrary compares with thresholds such as 130.
int SUI_VersionValue(int major, int minor, int revision) {
  char text[16];
  std::snprintf(text, sizeof text, "%d%d%d", major, minor, revision);
  return std::atoi(text);
}

// In a Program Manager command a comma separates arguments and a parenthesis closes the list. An
// argument containing either is put in quotes, so Tools, KV stays one argument; others pass
// unchanged.
std::string SUI_DdeArg(const std::string& text) {
  if (text.find_first_of("),") == std::string::npos) return text;
  return "\"" + text + "\"";
}

int SUI_WinMain(win::HINSTANCE instance, win::HINSTANCE previous, win::LPSTR command_line, int) {
  INS_tState& s = INS_S();
  s = INS_tState{};
  NWS_S() = NWS_tState{};
  s.instance = instance;
  win::RegisterResources("KVSETUP", SUI_Resources());
  // Has to precede CreateWindow: the bars are created during WM_CREATE, and SUI_ToolbarKind
  // reports no kind at all while this number is 0.
  s.toolbar_message = win::RegisterWindowMessage("BLDToolbarMessage");
  s.help_message = win::RegisterWindowMessage("BLDHelpMessage");
  if (!SetupStartup(instance, previous, command_line)) return 0;
  // Win16 instances of a program share its window classes, so only the first one registers the
  // class.
  if (previous == 0 && !RegisterMainClass(instance)) {
    SetupCleanup();
    return 0;
  }
  const win::HWND hwnd = win::CreateWindow(
      kClassName, kTitle,
      win::WS_MAXIMIZE | win::WS_CAPTION | win::WS_SYSMENU | win::WS_MINIMIZEBOX | win::WS_MAXIMIZEBOX,
      win::CW_USEDEFAULT, 0, win::CW_USEDEFAULT, 0, 0, 0, instance, nullptr);
  if (hwnd == 0) {
    SetupCleanup();
    return 0;
  }
  win::ShowWindow(hwnd, win::SW_SHOW);
  // The size it is first shown at (maximized), which the bars follow.
  win::RECT client;
  win::GetClientRect(hwnd, &client);
  // The 2 and the 0 are the maximized and restored size types, the only ones SUI_LayoutToolbars
  // acts on.
  win::SendMessage(hwnd, win::WM_SIZE, win::IsZoomed(hwnd) ? 2 : 0,
                   win::MAKELPARAM(static_cast<win::WORD>(client.right), static_cast<win::WORD>(client.bottom)));
  win::UpdateWindow(hwnd);
  win::PostMessage(hwnd, win::WM_COMMAND, SUI_kCmdStartupChecks, 0);
  win::MSG msg{};
  while (win::GetMessage(&msg, 0, 0, 0)) {
    // The tool bars and the main screen take their keys first.
    if (SUI_IsModelessMessage(&msg)) continue;
    win::TranslateMessage(&msg);
    win::DispatchMessage(&msg);
  }
  // The loop ends with WM_QUIT, which can come while the window still exists. It is destroyed
  // before SetupCleanup runs.
  if (win::IsWindow(hwnd)) win::DestroyWindow(hwnd);
  SetupCleanup();
  return static_cast<int>(msg.wParam);
}

// The order matters: both client libraries have to be loaded before NWS_Bind, and the calls that
// ask about SPX, rights and servers come after it. A check that fails for good sets startup_checks
// to 0, closes the program through SUI_ExitSetup and returns 0.
int SUI_RunStartupChecks() {
  INS_tState& s = INS_S();
  // 1. The custom-control library.
  using VersionFn = win::WORD();
  auto* bwcc_version = s.bwcc > 32 ? reinterpret_cast<VersionFn*>(win::GetProcAddress(s.bwcc, win::kOrdBWCCGetVersion)) : nullptr;
  const win::WORD v = bwcc_version ? bwcc_version() : 0;
  // The high byte has to be at least 1: 0x0102 passes. When the library or its version function is
  // not there, v is 0 and the old-DLL question is asked.
  if ((v >> 8) < 1) {
    std::snprintf(s.old_dll, sizeof s.old_dll, "%s", "BWCC.DLL");
    if (SUI_AskOldDll(s.main) != win::IDYES) return s.startup_checks = 0, SUI_ExitSetup(), 0;
  }
  // 2 and 3. The NetWare client libraries.
  if (!CheckClientLibrary("NWNETAPI", "NWNETAPI.DLL", 130, &s.nwnetapi, s.netapi_version)) return s.startup_checks = 0, SUI_ExitSetup(), 0;
  if (!CheckClientLibrary("NWIPXSPX", "NWIPXSPX.DLL", 132, &s.nwipxspx, s.ipxspx_version)) return s.startup_checks = 0, SUI_ExitSetup(), 0;
  if (!NWS_Bind(s.nwnetapi, s.nwipxspx)) {
    SUI_Box(s.main, SUI_StringText(20024), kCheckStyle);
    return s.startup_checks = 0, SUI_ExitSetup(), 0;
  }
  // 4. SPX: a warning only.
  int major = -1, minor = -1;
  // The starting values of -1 make a version that was not filled in count as too old.
  NWS_GetIpxSpxVersion(&major, &minor);
  // Major and minor are compared as separate numbers, so 3.9 brings the warning and 3.10 does not.
  if (major < 3 || (major == 3 && minor < 10)) SUI_Box(s.main, SUI_Format(20023, major, minor), kCheckStyle);
  win::wsprintf(s.spx_version, "%d.%d", major, minor);
  // 5. The LAN board.
  s.vipx_copy_allowed = (TestLanBoard() == 1 && major == 3 && minor == 10) ? 0 : 1;
  // 6. Logged in: a connection number of 0 is no login (not a success).
  char user[48] = {}, server[48] = {};
  int16_t supervisor = 0;
  const int r = TestSupervisorRights(user, &supervisor, server);
  // A connection number of 0, or a connection without a login, is no login.
  if (r != 0 || server[0] == '\0' || user[0] == '\0') {
    SUI_Box(s.main, SUI_StringText(20024), kCheckStyle);
    return s.startup_checks = 0, SUI_ExitSetup(), 0;
  }
  s.default_server = server;
  // 7. The servers.
  int count = 0;
  NWS_BuildServerList(&count, false, nullptr);
  s.servers.clear();
  NWS_BuildServerList(&count, true, &s.servers);
  // 8. To the top.
  win::BringWindowToTop(s.main);
  const win::HWND popup = win::GetLastActivePopup(s.main);
  // GetLastActivePopup returns the window itself when it has no popup, hence the comparison.
  if (popup != s.main && popup != 0) win::BringWindowToTop(popup);
  s.startup_checks = 1;
  return 1;
}

// Returns 1 when the command was dealt with and 0 when it is unknown. The ids of setup screens
// leave the switch and share the call to SUI_RunSetupScreen, while the others finish in their own
// case.
int SUI_DispatchCommand(int id) {
  INS_tState& s = INS_S();
  const char* screen = nullptr;
  switch (id) {
    case SUI_kCmdFastAdmin: screen = "FASTSETUPINTRO"; break;
    case SUI_kCmdCustom: screen = "CUSTOMAREA"; break;
    case SUI_kCmdFastClient: screen = "FASTCLIENTINSTALL"; break;
    case SUI_kCmdTapeServer: screen = "SERVERDIRSELECT"; break;
    case SUI_kCmdNetWarePump: screen = "NETWAREPUMPDIRSELECT"; break;
    case SUI_kCmdNodePrep: screen = "NODEPREPDIRSELECT"; break;
    case SUI_kCmdAdministrator: screen = "WORKSTATIONAPPDESTINATION"; break;
    case SUI_kCmdWindowsPump: screen = "WINPUMPDESTINATION"; break;
    case SUI_kCmdDosPump: screen = "DOSPUMPDESTINATION"; break;
    case SUI_kCmdExit: SUI_ExitSetup(); return 1;
    case SUI_kCmdHelpContents: SUI_ShowHelp(s.main, 0); return 1;
    case SUI_kCmdHelpOnHelp: SUI_ShowHelpOnHelp(s.main); return 1;
    case SUI_kCmdAbout: SUI_ShowAboutBox(s.main); return 1;
    case SUI_kCmdReadme: SUI_ViewReadme(s.main); return 1;
    default: return 0;
  }
  (void)screen;   // every screen has its template
  SUI_RunSetupScreen(s.main, id);
  return 1;
}

int SUI_ExitSetup() {
  INS_tState& s = INS_S();
  if (s.main != 0 && win::IsWindow(s.main)) win::DestroyWindow(s.main);
  // Destroying the window already posts a quit message through WM_DESTROY; this one ends the loop
  // when there is no window left to destroy.
  win::PostQuitMessage(0);
  return 1;
}

void SUI_ShowAboutBox(win::HWND owner) {
  if (win::DialogBox(INS_S().instance, "ABOUT", owner, BLD_ABOUTDLGPROC) == -1) SUI_CannotCreateDialog("ABOUT");
}

void SUI_ShowHelp(win::HWND window, win::DWORD context) {
  const win::HCURSOR old = win::SetCursor(win::LoadCursor(0, win::IDC_WAIT));
  // Context 0 opens the index; any other number is the topic to show.
  win::WinHelp(window, INS_S().help_path, context == 0 ? win::HELP_INDEX : win::HELP_CONTEXT, context);
  win::SetCursor(old);
}

void SUI_ShowHelpOnHelp(win::HWND window) { win::WinHelp(window, "WINHELP.HLP", win::HELP_HELPONHELP, 0); }

int SUI_ViewReadme(win::HWND window) {
  const std::string line = std::string("write.exe ") + INS_S().readme_path;
  // WinExec reports an error as a value below 32.
  if (win::WinExec(line.c_str(), win::SW_SHOWNORMAL) < 32) {
    win::MessageBox(window, SUI_StringText(20073), "KV Setup", win::MB_OK);
    return 0;
  }
  return 1;
}

// Returns the id of the pressed button, or -1 when the dialog could not be created. The callers go
// on only with IDYES, so -1 counts as a refusal.
int SUI_AskOldDll(win::HWND owner) {
  return win::DialogBox(INS_S().instance, "OLD_DLLMESSAGE", owner, BLD_OLDDLLMESSAGEDLGPROC);
}

// help_top is the index of the topmost entry and -1 stands for an empty stack. At index 9 the
// stack is full and a further window is ignored.
void SUI_PushHelpWindow(win::HWND control) {
  INS_tState& s = INS_S();
  if (!win::IsWindow(control) || s.help_top >= 9) return;
  s.help_stack[++s.help_top] = control;
}

// Closes the gaps in place: out never overtakes i, so no entry is overwritten before it is read.
// Removing B from A, B, C leaves A, C with help_top at 1.
void SUI_RemoveHelpWindow(win::HWND window) {
  INS_tState& s = INS_S();
  int out = -1;
  for (int i = 0; i <= s.help_top; ++i) {
    if (s.help_stack[i] != window) s.help_stack[++out] = s.help_stack[i];
  }
  s.help_top = out;
}

// Drops the entries whose windows no longer exist before answering, so the result is a live window
// or 0.
win::HWND SUI_TopHelpWindow() {
  INS_tState& s = INS_S();
  int out = -1;
  for (int i = 0; i <= s.help_top; ++i) {
    if (win::IsWindow(s.help_stack[i])) s.help_stack[++out] = s.help_stack[i];
  }
  s.help_top = out;
  return out >= 0 ? s.help_stack[out] : 0;
}

std::string SUI_HelpLineText(int id) {
  for (const HelpRow& r : kHelpRows) {
    if (r.id == id) return SUI_StringText(r.text);
  }
  return std::string();
}

// A negative id clears the line, and so does an id without a row in kHelpRows. Nothing happens
// while no help window is on the stack.
void SUI_ShowHelpLine(int id) {
  const win::HWND top = SUI_TopHelpWindow();
  if (top == 0) return;
  win::SetWindowText(top, id < 0 ? "" : SUI_HelpLineText(id).c_str());
}

// Opens a conversation with Program Manager for a single command and returns 1 if it was accepted.
// If nobody answers the connection the result is 0.
int SendProgmanCommand(win::DWORD dde, const char* command) {
  const win::HSZ name = win::DdeCreateStringHandle(dde, "PROGMAN", win::CP_WINANSI);
  int ok = 0;
  if (const win::HCONV conv = win::DdeConnect(dde, name, name, nullptr)) {
    win::DWORD result = 0;
    // The length includes the terminator, as CF_TEXT requires. The 1000 is a time limit in
    // milliseconds, which makes the call wait for the answer.
    ok = win::DdeClientTransaction(reinterpret_cast<const win::BYTE*>(command),
                                   static_cast<win::DWORD>(std::strlen(command) + 1), conv, 0, win::CF_TEXT,
                                   win::XTYP_EXECUTE, 1000, &result) != 0;
    win::DdeDisconnect(conv);
  }
  win::DdeFreeStringHandle(dde, name);
  return ok;
}

KV_PROGRAM_END
