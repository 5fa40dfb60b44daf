// The Win16 types, handles, message numbers and constants that programs of this system use,
// with Windows 3.1's sizes: 16-bit UINT, WPARAM and handles, 32-bit LPARAM, LONG and DWORD.
//
// Far pointers and procedure addresses
//   A Win16 lParam, a GlobalLock result or a WM_TIMER's procedure is a 32-bit selector:offset.
//   Programs here are native code, so memory.h maps host pointers to far addresses
//   (FarPtrFrom/PtrFromFar) and host procedures to code addresses (CodeAddressOf/ProcAt).
#pragma once

#include <cstdint>

namespace win {

// --- Scalars ---------------------------------------------------------------------------------
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint16_t;            // 16 bits in Win16
using BOOL = int;                 // compared with 0 only; results are TRUE (1) or FALSE (0)
using LONG = int32_t;
using WPARAM = uint16_t;
using LPARAM = int32_t;
using LRESULT = int32_t;
using LPSTR = char*;
using LPCSTR = const char*;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// --- Handles (16 bits; 0 is none) ------------------------------------------------------------
using HANDLE = uint16_t;
using HWND = uint16_t;
using HTASK = uint16_t;
using HINSTANCE = uint16_t;
using HMODULE = uint16_t;
using HGLOBAL = uint16_t;
using HLOCAL = uint16_t;
using HICON = uint16_t;
using HCURSOR = uint16_t;
using HBRUSH = uint16_t;
using HMENU = uint16_t;
using ATOM = uint16_t;

// --- Procedures ----------------------------------------------------------------------------------
using FARPROC = void (*)();                                   // any procedure, cast on call
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT, DWORD);         // (hwnd, WM_TIMER, id, ticks)
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
using WINMAINPROC = int (*)(HINSTANCE, HINSTANCE, LPSTR, int);   // a program's entry
using LIBMAINPROC = int (*)(HINSTANCE, WORD ds, WORD heap_size, LPSTR cmd_line);
using WEPPROC = int (*)(int);

// --- Word packing ------------------------------------------------------------------------------
constexpr WORD LOWORD(DWORD v) { return static_cast<WORD>(v & 0xFFFF); }
// No mask is needed here: v is unsigned, so the shift brings in zeros and leaves 16 bits.
// HIWORD(0x12345678) is 0x1234.
constexpr WORD HIWORD(DWORD v) { return static_cast<WORD>(v >> 16); }
constexpr BYTE LOBYTE(WORD v) { return static_cast<BYTE>(v & 0xFF); }
constexpr BYTE HIBYTE(WORD v) { return static_cast<BYTE>(v >> 8); }
// Both halves are widened to DWORD before the shift, so a high word with its top bit set does not
// run into the sign of an int. MAKELPARAM(1, 0x8000) has the bits 0x80000001, a negative LPARAM;
// LOWORD and HIWORD still give back 1 and 0x8000, because they take the value as a DWORD.
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
  return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
// LPARAM and LONG are the same 32-bit signed type, so the packing can be shared without a change
// of value.
constexpr LONG MAKELONG(WORD lo, WORD hi) { return MAKELPARAM(lo, hi); }

// --- A queued message ------------------------------------------------------------------------
struct POINT {
  // Signed, so that a point left of or above the origin can be told from one far to the right or
  // below.
  int16_t x = 0, y = 0;
};
// The zero defaults matter: code that makes up a message, as FindMessage does for WM_QUIT and
// WM_TIMER, sets the fields it needs and leaves the others at 0.
struct MSG {
  // 0 for a message that belongs to a task and not to a window, as PostAppMessage posts it.
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  // Signed, so a far address carried here is cast to DWORD before it is turned back into a pointer
  // or a procedure.
  LPARAM lParam = 0;
  DWORD time = 0;                 // GetTickCount when it was queued
  POINT pt;
};

// --- Message numbers -----------------------------------------------------------------------------
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUERYENDSESSION = 0x0011;
// PostQuitMessage does not queue this number; it sets a flag on the task, from which FindMessage
// makes the message.
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_QUERYOPEN = 0x0013;
constexpr UINT WM_ENDSESSION = 0x0016;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
// wParam holds the timer's id, lParam the code address of its procedure or 0 when the window
// procedure is to have it.
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr UINT WM_USER = 0x0400;

// WM_ACTIVATE states (wParam).
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
// Non-zero like WA_ACTIVE, so a window that tests wParam against 0 treats both as activation.
constexpr WPARAM WA_CLICKACTIVE = 2;

// WM_SYSCOMMAND commands (Windows looks at them with the low four bits cleared).
constexpr WPARAM SC_SIZE = 0xF000;
// With the low four bits cleared, a wParam of 0xF012 is still SC_MOVE: 0xF012 & 0xFFF0 = 0xF010.
constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;

// --- Window styles -------------------------------------------------------------------------------
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
// This bit and those for minimized, maximized and disabled are kept as separate fields of a
// window: CreateWindowEx strips them from the stored style and GetWindowLong puts them back.
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
// Two bits, WS_BORDER and WS_DLGFRAME together (0x00800000 | 0x00400000). A test for a caption has
// to compare with the whole value, since a plain border also gives a non-zero AND.
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
// The same bit as WS_GROUP, as the next is the same as WS_TABSTOP: the meaning depends on whether
// the window is a control in a dialog or a framed window.
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
// Comes to 0x00CF0000; WS_OVERLAPPED adds nothing, being 0.
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// -32768 as a 16-bit value. A coordinate held in an int has to be cast to int16_t before the
// comparison: 0x8000 as an int is 32768 and would not be equal.
constexpr int16_t CW_USEDEFAULT = static_cast<int16_t>(0x8000);

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_SAVEBITS = 0x0800;
// Lets FindClass find the class from modules other than the one that registered it.
constexpr UINT CS_GLOBALCLASS = 0x4000;

// ShowWindow states.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

// GetWindow relations.
constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;

// Window and class word / long offsets.
constexpr int GWL_WNDPROC = -4;
constexpr int GWW_HINSTANCE = -6;
constexpr int GWW_HWNDPARENT = -8;
constexpr int GWW_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GCW_HBRBACKGROUND = -10;
// The same number as GWW_ID. The two sets do not clash, because one goes to the class functions
// and the other to the window functions.
constexpr int GCW_HCURSOR = -12;
constexpr int GCW_HICON = -14;
constexpr int GCW_HMODULE = -16;
constexpr int GCW_CBWNDEXTRA = -18;
constexpr int GCW_CBCLSEXTRA = -20;
constexpr int GCW_STYLE = -26;

// PeekMessage options.
constexpr UINT PM_NOREMOVE = 0x0000;
// PM_NOREMOVE is 0 and cannot be tested as a bit; looking without taking is the absence of this
// flag.
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

// --- KERNEL flags ------------------------------------------------------------------------------
constexpr DWORD WF_PMODE = 0x0001;
constexpr DWORD WF_CPU286 = 0x0002;
constexpr DWORD WF_CPU386 = 0x0004;
constexpr DWORD WF_CPU486 = 0x0008;
constexpr DWORD WF_STANDARD = 0x0010;
constexpr DWORD WF_WIN286 = 0x0010;
constexpr DWORD WF_ENHANCED = 0x0020;
constexpr DWORD WF_WIN386 = 0x0020;
constexpr DWORD WF_80x87 = 0x0400;

// SetErrorMode flags.
constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOGPFAULTERRORBOX = 0x0002;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

// GlobalAlloc flags.
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_NOCOMPACT = 0x0010;
constexpr UINT GMEM_NODISCARD = 0x0020;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_MODIFY = 0x0080;
constexpr UINT GMEM_DISCARDABLE = 0x0100;
constexpr UINT GMEM_NOT_BANKED = 0x1000;
constexpr UINT GMEM_SHARE = 0x2000;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GMEM_NOTIFY = 0x4000;
// 0x0042, movable and cleared; GPTR is 0x0040, because GMEM_FIXED is 0 and so is the absence of
// GMEM_MOVEABLE.
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
constexpr UINT GMEM_LOCKCOUNT = 0x00FF;   // GlobalFlags: the lock count
// Shares its value with GMEM_NOTIFY: that one goes into an allocation, this one comes out of
// GlobalFlags.
constexpr UINT GMEM_DISCARDED = 0x4000;   // GlobalFlags

// LocalAlloc flags.
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_MOVEABLE = 0x0002;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LHND = LMEM_MOVEABLE | LMEM_ZEROINIT;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

// GetFreeSystemResources.
constexpr UINT GFSR_SYSTEMRESOURCES = 0;
constexpr UINT GFSR_GDIRESOURCES = 1;
constexpr UINT GFSR_USERRESOURCES = 2;

// GetDriveType results.
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;

}  // namespace win
