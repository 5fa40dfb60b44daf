// The multiple-document interface as Windows 3.1 programs use it: a frame window whose client
// area holds a window of the system class "MDIClient", which makes, activates, maximizes,
// restores and destroys the document windows (MDI children) inside it.
//
// The client
//   Created with CreateWindow("MDIClient", ..., WS_CHILD | ..., frame, ...) and a
//   CLIENTCREATESTRUCT as the creation parameter: the frame's "Window" pop-up (0: none) and the
//   id of the first child. Children get the ids first, first + 1, ... in the order they were
//   made (renumbered when one goes); the Window pop-up lists them after a separator ("&1 Title",
//   the active one checked; at most 9) and DefFrameProc activates the child whose id a
//   WM_COMMAND names.
//   WM_MDICREATE (lParam: far address of an MDICREATESTRUCT) makes a child with the caption,
//   system menu, thick frame, minimize and maximize boxes (and of the given style only
//   WS_MINIMIZE, WS_MAXIMIZE, WS_HSCROLL, WS_VSCROLL, unless MDIS_ALLCHILDSTYLES), visible,
//   cascaded when x is CW_USEDEFAULT, made active, and maximized when the child active before
//   was; the answer is its handle (0 when it could not be made).
//   WM_MDIDESTROY (wParam child) activates the next child first (maximized when the one going
//   was), then destroys it. WM_MDIACTIVATE (wParam child) activates: the old child hears
//   WM_NCACTIVATE(FALSE) and WM_MDIACTIVATE(FALSE, MAKELONG(new, old)), the new one is put on
//   top of its siblings, hears WM_NCACTIVATE(TRUE) and WM_MDIACTIVATE(TRUE, MAKELONG(new, old))
//   and takes the focus when the frame is active; a maximized old child hands its maximized
//   state to the new one. WM_MDIGETACTIVE answers MAKELONG(active child, whether maximized).
//   WM_MDIMAXIMIZE and WM_MDIRESTORE (wParam child), WM_MDINEXT (wParam child, 0 the active
//   one; lParam 0 the next behind it, which goes to the bottom, else the bottom one).
//   The client passes the focus on to the active child; a maximized child follows the client's
//   size. Cascading, tiling and arranging icons are not built.
//
// The default procedures
//   DefFrameProc: WM_SIZE fills the frame's client area with the MDI client, WM_SETFOCUS goes
//   to the client, WM_COMMAND of a child's id activates it (restored when an icon),
//   WM_NCACTIVATE is passed to the active child as well; the rest as DefWindowProc (all of it
//   when `client` is 0).
//   DefMDIChildProc: WM_CLOSE and SC_CLOSE destroy the child through the client; SC_MAXIMIZE,
//   SC_RESTORE, SC_NEXTWINDOW and SC_PREVWINDOW go through the client; a press on the child,
//   WM_MOUSEACTIVATE, WM_CHILDACTIVATE and WM_SETFOCUS activate it; WM_SETTEXT renews the
//   Window pop-up; a child destroyed without WM_MDIDESTROY is forgotten (the next activated).
//   TranslateMDISysAccel: Ctrl+F4 closes the active child, Ctrl+F6 and Ctrl+Shift+F6 activate
//   the next and the previous one (as SC_CLOSE, SC_NEXTWINDOW, SC_PREVWINDOW to the child).
#pragma once

#include "platform/win16/types.h"

namespace win {

constexpr UINT WM_CHILDACTIVATE = 0x0022;
constexpr UINT WM_MDICREATE = 0x0220;
constexpr UINT WM_MDIDESTROY = 0x0221;
constexpr UINT WM_MDIACTIVATE = 0x0222;
constexpr UINT WM_MDIRESTORE = 0x0223;
constexpr UINT WM_MDINEXT = 0x0224;
constexpr UINT WM_MDIMAXIMIZE = 0x0225;
constexpr UINT WM_MDIGETACTIVE = 0x0229;

constexpr DWORD MDIS_ALLCHILDSTYLES = 0x0001;

constexpr const char* kMdiClientClass = "MDIClient";

// The MDI client's creation parameter (CREATESTRUCT::lpCreateParams).
struct CLIENTCREATESTRUCT {
  HMENU hWindowMenu = 0;
  UINT idFirstChild = 0;
};

// WM_MDICREATE's lParam; the child's CREATESTRUCT::lpCreateParams points to it.
struct MDICREATESTRUCT {
  LPCSTR szClass = nullptr;
  LPCSTR szTitle = nullptr;
  HINSTANCE hOwner = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  DWORD style = 0;
  LPARAM lParam = 0;
};

LRESULT DefFrameProc(HWND frame, HWND client, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefMDIChildProc(HWND child, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL TranslateMDISysAccel(HWND client, const MSG* msg);

// Whether `hwnd` is a window of the "MDIClient" class, and the MDI client an MDI child lives in
// (0 for any other window).
bool IsMdiClient(HWND hwnd);
HWND MdiClientOf(HWND child);

}  // namespace win
