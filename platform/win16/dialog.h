// Windows 3.1's dialog manager: dialogs from templates (modal and modeless), the dialog
// procedure and DefDlgProc, the modal loop, IsDialogMessage's keyboard interface, the dialog
// item calls and dialog base units; the loops call the core's message-filter hooks.
//
// Dialogs
//   A dialog is a window of class "#32770" (or the template's class) whose window extra holds
//   DWL_MSGRESULT, DWL_DLGPROC and DWL_USER. Its controls are created in template order, get
//   WM_SETFONT when the template names a font, then the dialog gets WM_INITDIALOG (lParam the
//   ...Param value); TRUE focuses the first WS_TABSTOP control. A template with WS_VISIBLE is
//   shown after WM_INITDIALOG; DialogBox shows its dialog in any case unless EndDialog ran
//   during creation.
//
// The modal loop
//   DialogBox disables the owner, runs GetMessage (other tasks and this task's timers and posted
//   messages keep running, loops nest), offers each message to the task's WH_MSGFILTER hook
//   with MSGF_DIALOGBOX and then to IsDialogMessage, and ends once EndDialog was called and
//   control is back in its own loop; the owner is enabled again before the dialog is destroyed.
//
// Keys (IsDialogMessage)
//   Tab / Shift+Tab: next / previous visible, enabled WS_TABSTOP control in template order,
//   wrapping; arrows: next / previous control of the WS_GROUP group; Enter: WM_COMMAND of the
//   default push button (DM_GETDEFID, IDOK when none); Esc: WM_COMMAND IDCANCEL; a mnemonic
//   (with Alt, or alone when the focused control wants no characters) focuses or clicks the
//   control it labels, a static passing it to the next control. Controls asked with
//   WM_GETDLGCODE may keep keys for themselves.
#pragma once

#include "platform/win16/dialog_template.h"
#include "platform/win16/types.h"
#include "platform/win16/user.h"

namespace win {

using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);

// --- Messages and constants -------------------------------------------------------------------------
constexpr UINT WM_NEXTDLGCTL = 0x0028;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr WORD DC_HASDEFID = 0x534B;

// WM_GETDLGCODE answers.
constexpr LRESULT DLGC_WANTARROWS = 0x0001;
constexpr LRESULT DLGC_WANTTAB = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;
constexpr LRESULT DLGC_HASSETSEL = 0x0008;
constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;
constexpr LRESULT DLGC_STATIC = 0x0100;
constexpr LRESULT DLGC_BUTTON = 0x2000;

// Window extra of a dialog (GetWindowLong offsets) and its size.
constexpr int DWL_MSGRESULT = 0;
constexpr int DWL_DLGPROC = 4;
constexpr int DWL_USER = 8;
constexpr int DLGWINDOWEXTRA = 30;

// Result ids.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Virtual keys the dialog manager and the controls read.
constexpr WORD VK_BACK = 0x08;
constexpr WORD VK_TAB = 0x09;
constexpr WORD VK_RETURN = 0x0D;
constexpr WORD VK_SHIFT = 0x10;
constexpr WORD VK_CONTROL = 0x11;
constexpr WORD VK_MENU = 0x12;
constexpr WORD VK_ESCAPE = 0x1B;
constexpr WORD VK_SPACE = 0x20;
constexpr WORD VK_PRIOR = 0x21;
constexpr WORD VK_NEXT = 0x22;
constexpr WORD VK_END = 0x23;
constexpr WORD VK_HOME = 0x24;
constexpr WORD VK_LEFT = 0x25;
constexpr WORD VK_UP = 0x26;
constexpr WORD VK_RIGHT = 0x27;
constexpr WORD VK_DOWN = 0x28;
constexpr WORD VK_INSERT = 0x2D;
constexpr WORD VK_DELETE = 0x2E;
constexpr WORD VK_HELP = 0x2F;
constexpr WORD VK_F1 = 0x70;
constexpr WORD VK_F4 = 0x73;
constexpr WORD VK_F6 = 0x75;
constexpr WORD VK_F10 = 0x79;


// --- Creating and ending dialogs -----------------------------------------------------------------
// Returns the dialog, 0 when the template is missing or cannot be read or the window not made.
HWND CreateDialog(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc);
HWND CreateDialogParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param);
HWND CreateDialogIndirect(HINSTANCE instance, const void* dialog_template, HWND owner, DLGPROC proc);
HWND CreateDialogIndirectParam(HINSTANCE instance, const void* dialog_template, HWND owner,
                               DLGPROC proc, LPARAM param);
// The EndDialog value, -1 when the dialog cannot be created.
int DialogBox(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc);
int DialogBoxParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param);
int DialogBoxIndirect(HINSTANCE instance, HGLOBAL dialog_template, HWND owner, DLGPROC proc);
int DialogBoxIndirectParam(HINSTANCE instance, HGLOBAL dialog_template, HWND owner, DLGPROC proc,
                           LPARAM param);
BOOL EndDialog(HWND dialog, int result);
LRESULT DefDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL IsDialogMessage(HWND dialog, MSG* msg);

// --- Items ------------------------------------------------------------------------------------------
HWND GetDlgItem(HWND dialog, int id);
UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size);
void SetDlgItemText(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed);
void SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
// Dialog base units of the system font: horizontal in the low word, vertical in the high word.
LONG GetDialogBaseUnits();
struct RECT16 {
  int16_t left = 0, top = 0, right = 0, bottom = 0;
};
void MapDialogRect(HWND dialog, RECT16* rect);

}  // namespace win
