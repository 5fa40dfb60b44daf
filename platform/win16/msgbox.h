// MessageBox and MessageBeep as Windows 3.1 runs them (a real modal loop over a dialog of its
// own: text, icon and buttons), every box recorded; WinHelp recorded.
//
// A box disables its owner (application-modal), every top-level window of the task
// (MB_TASKMODAL without an owner) or every top-level window (MB_SYSTEMMODAL) and enables them
// again before it returns. Keys: Enter presses the default button, Esc gives IDCANCEL when the
// box has a Cancel button (IDOK for a lone OK), a button's letter presses it. Answers come
// from the operator script (script.h); a box that no step expects fails the script and is
// closed with its default button.
#pragma once

#include <string>
#include <vector>

#include "platform/win16/types.h"

namespace win {

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_RETRYCANCEL = 0x0005;
constexpr UINT MB_TYPEMASK = 0x000F;
constexpr UINT MB_ICONHAND = 0x0010;
constexpr UINT MB_ICONSTOP = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONASTERISK = 0x0040;
constexpr UINT MB_ICONINFORMATION = 0x0040;
constexpr UINT MB_ICONMASK = 0x00F0;
constexpr UINT MB_DEFBUTTON1 = 0x0000;
constexpr UINT MB_DEFBUTTON2 = 0x0100;
constexpr UINT MB_DEFBUTTON3 = 0x0200;
constexpr UINT MB_DEFMASK = 0x0F00;
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_MODEMASK = 0x3000;

// MessageBox: IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES or IDNO; 0 when the box cannot
// be made.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style);

// How a box looks, for libraries that put up message boxes of their own look (the custom
// control library's): the class of its buttons and their size in dialog units, and the
// dialog's face (0: the window colour, else that colour under the box and its texts). The
// box behaves, is answered and is recorded as MessageBox's.
struct MessageBoxLook {
  const char* button_class = "Button";
  int16_t button_cx = 40, button_cy = 14;
  DWORD face = 0;                  // a COLORREF
  bool has_face = false;
};
int MessageBoxWithLook(HWND owner, LPCSTR text, LPCSTR caption, UINT style,
                       const MessageBoxLook& look);
void MessageBeep(UINT type);

struct MessageBoxRecord {
  HTASK task = 0;
  HWND owner = 0;
  std::string text, caption;
  UINT style = 0;
  int answer = 0;
  bool expected = true;             // false: no script step answered it
};
const std::vector<MessageBoxRecord>& MessageBoxLog();
const std::vector<UINT>& BeepLog();
// The buttons' texts of a box of `style`, in order ("OK", "Cancel", "&Yes", ...), and their ids.
std::vector<std::pair<std::string, int>> MessageBoxButtons(UINT style);

// WinHelp commands.
constexpr UINT HELP_CONTEXT = 0x0001;
constexpr UINT HELP_QUIT = 0x0002;
constexpr UINT HELP_INDEX = 0x0003;
constexpr UINT HELP_CONTENTS = 0x0003;
constexpr UINT HELP_HELPONHELP = 0x0004;
constexpr UINT HELP_KEY = 0x0101;
BOOL WinHelp(HWND hwnd, LPCSTR file, UINT command, DWORD data);
struct WinHelpRecord {
  HWND hwnd = 0;
  std::string file;
  UINT command = 0;
  DWORD data = 0;
};
const std::vector<WinHelpRecord>& WinHelpLog();
void SetWinHelpFails(bool fails);   // WinHelp returns FALSE from now on

}  // namespace win
