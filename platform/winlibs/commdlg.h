// COMMDLG's open-file dialog: GetOpenFileName with the program's own dialog template and a
// hook, and CommDlgExtendedError.
//
// The dialog keeps its own directory while the operator walks it: the directory line (1088),
// the directory list (1121: "[..]" and "[NAME]" for each subdirectory; a double click or OK
// with an entry selected goes there), the drives (1137: "[-a-]", ...), the files (1120) that
// match the first filter pattern, the file types (1136) and the file name (1152). OK with a
// name ends the dialog with the full path in lpstrFile (with OFN_FILEMUSTEXIST only when the
// file exists); Cancel ends it with FALSE. The hook sees every message first (a non-zero
// answer stops the dialog's own handling) and WM_INITDIALOG with the OPENFILENAME's far
// address as lParam; it may end the dialog itself by posting WM_COMMAND 3 (IDABORT): the
// dialog then ends with the low word of that lParam as GetOpenFileName's result, lpstrFile
// unchanged. With OFN_NOCHANGEDIR the current directory stays; without, it becomes the
// dialog's directory when it ends with a file.
#pragma once

#include "platform/win16/dialog_template.h"
#include "platform/win16/types.h"

namespace win {

using LPOFNHOOKPROC = UINT (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAME {
  DWORD lStructSize = sizeof(OPENFILENAME);
  HWND hwndOwner = 0;
  HINSTANCE hInstance = 0;            // the template's module (OFN_ENABLETEMPLATE)
  LPCSTR lpstrFilter = nullptr;       // pairs of NUL-terminated texts, a NUL at the end
  LPSTR lpstrCustomFilter = nullptr;
  DWORD nMaxCustFilter = 0;
  DWORD nFilterIndex = 0;
  LPSTR lpstrFile = nullptr;          // in: the initial name; out: the full path
  DWORD nMaxFile = 0;
  LPSTR lpstrFileTitle = nullptr;
  DWORD nMaxFileTitle = 0;
  LPCSTR lpstrInitialDir = nullptr;
  LPCSTR lpstrTitle = nullptr;
  DWORD Flags = 0;
  UINT nFileOffset = 0;
  UINT nFileExtension = 0;
  LPCSTR lpstrDefExt = nullptr;
  LPARAM lCustData = 0;
  LPOFNHOOKPROC lpfnHook = nullptr;
  LPCSTR lpTemplateName = nullptr;
};

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_SHOWHELP = 0x00000010;
constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

// Control ids of the open-file dialog.
constexpr int stc1 = 1088;
constexpr int lst1 = 1120;
constexpr int lst2 = 1121;
constexpr int cmb1 = 1136;
constexpr int cmb2 = 1137;
constexpr int edt1 = 1152;

// CommDlgExtendedError codes.
constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF;
constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD CDERR_FINDRESFAILURE = 0x0006;
constexpr DWORD CDERR_NOHOOK = 0x000B;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

BOOL GetOpenFileName(OPENFILENAME* ofn);
DWORD CommDlgExtendedError();   // the last call's code, 0 when it succeeded or was cancelled

// The dialog used without OFN_ENABLETEMPLATE (also a model for programs' own templates).
DialogSpec OpenFileTemplate();

}  // namespace win
