// The clipboard of Windows 3.1: one for the session, opened by one window (or task) at a time.
//
// Opening: OpenClipboard fails while another window has the clipboard open. Only the task that
// opened it may empty it, set or read data and close it.
// Ownership: EmptyClipboard frees the data, sends WM_DESTROYCLIPBOARD to the owner when there
// is one, and makes the window that opened the clipboard its owner.
// Data: SetClipboardData takes a global block (the clipboard then holds it: it outlives the
// task that allocated it and the program must no longer free it) and replaces the data of that
// format; a null handle promises the data later (delayed rendering): GetClipboardData then asks
// the owner with WM_RENDERFORMAT, and the owner's destruction with WM_RENDERALLFORMATS first.
// CF_TEXT and CF_OEMTEXT stand for each other: asked for the one the clipboard lacks,
// GetClipboardData converts the other (code pages 1252 and 437) and keeps the result.
// The block GetClipboardData returns still belongs to the clipboard.
#pragma once

#include "platform/win16/types.h"

namespace win {

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_BITMAP = 2;
constexpr UINT CF_METAFILEPICT = 3;
constexpr UINT CF_SYLK = 4;
constexpr UINT CF_DIF = 5;
constexpr UINT CF_TIFF = 6;
constexpr UINT CF_OEMTEXT = 7;
constexpr UINT CF_DIB = 8;
constexpr UINT CF_PALETTE = 9;

constexpr UINT WM_RENDERFORMAT = 0x0305;
constexpr UINT WM_RENDERALLFORMATS = 0x0306;
constexpr UINT WM_DESTROYCLIPBOARD = 0x0307;

BOOL OpenClipboard(HWND hwnd);               // FALSE while another window has it open
BOOL CloseClipboard();                       // FALSE when the caller has not opened it
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT format, HANDLE data);   // the handle; 0 when not open
HANDLE GetClipboardData(UINT format);                // 0 when not open or none
BOOL IsClipboardFormatAvailable(UINT format);
HWND GetClipboardOwner();
HWND GetOpenClipboardWindow();

}  // namespace win
