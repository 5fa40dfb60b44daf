// NLSTART: WinMain, the main window's procedure and the About dialog.
//
// The library is reached only through its exports, bound by ordinal from the module that the
// program imports (NLTRANS.DLL, loaded by Windows before WinMain runs).
//
//   not running ──WinMain──► library started, icon or hidden ──WM_CLOSE, stop 0──► ended
//                                   ▲            │
//                                   └─stop ≠ 0───┘   (the user kept open connections)
//
// A second instance finds the library started by the first (its start answers 0 at once): it
// joins as a client, and its close or the end of Windows ends it without stopping the library.
#include <cstring>

#include "netlib/nlstart/internal.h"
#include "netlib/nlstart/nlstart.h"
#include "netlib/nltrans/nltrans.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/menu.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/resource.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"

KV_PROGRAM_BEGIN
namespace {

constexpr win::LPCSTR kClassName = "NLSTART";
constexpr win::LPCSTR kTitle = "Vezuze NetWare SPX RPC";
constexpr win::LPCSTR kConfigCaption = "NLSTART:  Error in VORURA.CFG";
constexpr win::LPCSTR kLibinitCaption = "NLSTART: Libinit Failed";
constexpr win::LPCSTR kInitCaption = "NLSTART: Init Failed";
constexpr win::UINT kErrorBox = win::MB_OK | win::MB_ICONEXCLAMATION | win::MB_SYSTEMMODAL;
constexpr win::UINT kTextBytes = 100;   // NL_ESTR's buffer

// NLTRANS's exports the loader uses, by ordinal.
constexpr win::WORD kOrdInit = 1, kOrdEstr = 18, kOrdGetError = 34, kOrdLibinit = 103, kOrdDeinit = 104;
struct Imports {
  decltype(&NL_INIT) init = nullptr;
  decltype(&NL_ESTR) estr = nullptr;
  decltype(&NL_GETERROR) get_error = nullptr;
  decltype(&_NL_WIN3_LIBINIT_) libinit = nullptr;
  decltype(&_NL_WIN3_DEINIT_) deinit = nullptr;
};

// The loader's state (one loader per machine: per-thread is per machine).
thread_local win::HINSTANCE t_instance = 0;
thread_local Imports t_nl;

template <class F>
bool Bind(win::HMODULE lib, win::WORD ordinal, F* out) {
  *out = reinterpret_cast<F>(win::GetProcAddress(lib, ordinal));
  return *out != nullptr;
}

bool BindLibrary() {
  const win::HMODULE lib = win::GetModuleHandle("NLTRANS");
  if (!lib) return false;
  Imports n;
  if (!Bind(lib, kOrdInit, &n.init) || !Bind(lib, kOrdEstr, &n.estr) || !Bind(lib, kOrdGetError, &n.get_error) ||
      !Bind(lib, kOrdLibinit, &n.libinit) || !Bind(lib, kOrdDeinit, &n.deinit)) {
    return false;
  }
  t_nl = n;
  return true;
}

// "/h" as the first word of the command line, exactly (case counts).
bool HideRequested(const char* command_line) {
  if (!command_line) return false;
  while (*command_line == ' ' || *command_line == '\t') ++command_line;
  return std::strncmp(command_line, "/h", 2) == 0 &&
         (command_line[2] == '\0' || command_line[2] == ' ' || command_line[2] == '\t');
}

// The text of a result code: the library's own, or a plain one when it has none.
void CodeText(NL_tResult code, char* text) {
  if (t_nl.estr(code, text, kTextBytes) != NL_kOk) win::wsprintf(text, "Network Library error %d", code);
}

void ReportLibinitFailure(NL_tResult code) {
  int32_t detail = 0;
  t_nl.get_error(&detail);
  char text[160];
  const win::LPCSTR caption = code == NL_kBadParamName || code == NL_kBadParamValue ? kConfigCaption : kLibinitCaption;
  if (code == NL_kBadParamName) {
    win::wsprintf(text, "(%d) There is a syntax error in the configuration file at line %ld.", code, detail);
  } else if (code == NL_kBadParamValue) {
    win::wsprintf(text, "(%d) An illegal value was found in the configuration file at line %ld.", code, detail);
  } else {
    CodeText(code, text);
  }
  win::MessageBox(0, text, caption, kErrorBox);
}

void ReportInitFailure(NL_tResult code) {
  char text[kTextBytes];
  CodeText(code, text);
  win::MessageBox(0, text, kInitCaption, kErrorBox);
}

bool RegisterLoaderClass(win::HINSTANCE instance) {
  win::WNDCLASS wc;
  wc.style = win::CS_HREDRAW | win::CS_VREDRAW;
  wc.lpfnWndProc = &LOADWNDPROC;
  wc.hInstance = instance;
  wc.hIcon = win::LoadIcon(instance, "LoaderIcon");
  wc.hCursor = win::LoadCursor(0, win::IDC_ARROW);
  wc.hbrBackground = win::GetStockObject(win::WHITE_BRUSH);
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = kClassName;
  return win::RegisterClass(&wc) != 0;
}

// Grays what would open, size or shrink the icon further; the rest stays as Windows set it.
void GraySystemMenu(win::HMENU menu) {
  for (win::UINT id : {win::SC_SIZE, win::SC_MINIMIZE, win::SC_MAXIMIZE, win::SC_RESTORE}) {
    win::EnableMenuItem(menu, id, win::MF_BYCOMMAND | win::MF_GRAYED);
  }
}

// Stops the library for a close or the end of Windows; true when the loader may go. A loader
// that found the library started by another one (its stop answers "not owner") leaves it to
// that one and goes quietly: it neither stops the library nor holds up the end of Windows.
bool LibraryStopped() {
  const NL_tResult r = t_nl.deinit();
  return r == NL_kOk || r == NL_kNotOwner;
}

}  // namespace

int NLSTART_WinMain(win::HINSTANCE instance, win::HINSTANCE previous, win::LPSTR command_line, int) {
  if (!BindLibrary()) return 0;
  if (!previous) {
    win::RegisterResources("NLSTART", NLSTART_Resources());
    if (!RegisterLoaderClass(instance)) return 0;
  }
  t_instance = instance;
  const win::HWND hwnd = win::CreateWindow(kClassName, kTitle, win::WS_OVERLAPPEDWINDOW, win::CW_USEDEFAULT, 0,
                                           win::CW_USEDEFAULT, 0, 0, 0, instance, nullptr);
  if (!hwnd) return 0;
  win::ShowWindow(hwnd, HideRequested(command_line) ? win::SW_HIDE : win::SW_SHOWMINIMIZED);
  win::UpdateWindow(hwnd);

  const NL_tResult started = t_nl.libinit();
  if (started != NL_kOk) {
    ReportLibinitFailure(started);
    win::DestroyWindow(hwnd);
    return 0;
  }
  NL_tInitInfo info;
  const NL_tResult joined = t_nl.init(&info);
  if (joined != NL_kOk) {
    ReportInitFailure(joined);
    // The library did start: stop it again, so that nothing stays allocated for a loader that
    // is gone and a later loader starts it afresh (no endpoint can be open yet).
    t_nl.deinit();
    win::DestroyWindow(hwnd);
    return 0;
  }

  win::MSG msg;
  while (win::GetMessage(&msg, 0, 0, 0)) {
    win::TranslateMessage(&msg);
    win::DispatchMessage(&msg);
  }
  return static_cast<int>(msg.wParam);
}

win::LRESULT LOADWNDPROC(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  switch (msg) {
    case win::WM_CREATE: {
      const auto* cs = win::FarTo<const win::CREATESTRUCT>(static_cast<win::DWORD>(lparam));
      if (cs) t_instance = cs->hInstance;
      const win::HMENU sys = win::GetSystemMenu(hwnd, win::FALSE);
      win::AppendMenu(sys, win::MF_SEPARATOR, NLSTART_kSeparatorId, nullptr);
      win::AppendMenu(sys, win::MF_STRING, NLSTART_kAboutId, "About ...");
      return 0;
    }
    case win::WM_INITMENU:
      if (static_cast<win::HMENU>(wparam) == win::GetSystemMenu(hwnd, win::FALSE)) {
        GraySystemMenu(static_cast<win::HMENU>(wparam));
      }
      return 0;
    case win::WM_INITMENUPOPUP:
      if (win::HIWORD(static_cast<win::DWORD>(lparam)) != 0) GraySystemMenu(static_cast<win::HMENU>(wparam));
      return 0;
    case win::WM_QUERYOPEN:
      return 0;   // stays an icon
    case win::WM_SYSCOMMAND:
      if (wparam == NLSTART_kAboutId) {
        win::DialogBox(t_instance, win::MAKEINTRESOURCE(NLSTART_kAboutDialog), hwnd, &ABOUT);
        return 0;
      }
      return win::DefWindowProc(hwnd, msg, wparam, lparam);
    case win::WM_CLOSE:
      // The library asks the user when names or connections are still open; a refusal keeps
      // the loader (and the library) running.
      if (LibraryStopped()) win::DestroyWindow(hwnd);
      return 0;
    case win::WM_QUERYENDSESSION:
      return LibraryStopped() ? win::TRUE : win::FALSE;
    case win::WM_DESTROY:
      win::PostQuitMessage(0);
      return 0;
    default:
      return win::DefWindowProc(hwnd, msg, wparam, lparam);
  }
}

win::BOOL ABOUT(win::HWND dialog, win::UINT msg, win::WPARAM, win::LPARAM) {
  switch (msg) {
    case win::WM_INITDIALOG: return win::TRUE;
    case win::WM_COMMAND:
      win::EndDialog(dialog, 1);
      return win::TRUE;
    default: return win::FALSE;
  }
}

KV_PROGRAM_END
