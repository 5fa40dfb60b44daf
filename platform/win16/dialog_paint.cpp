// The dialog manager's drawing side over GDI: fonts and base units, window rectangles,
// DefDlgProc's background, and the hooks by which the screen draws menus and window scroll
// bars and the structural dump shows controls, menus, the cursor and the capture.
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/dialog_internal.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/internal.h"
#include "platform/win16/user.h"

namespace win::internal {

void RegisterMenuHooks();           // menu.cpp
bool ScrollBarHookState(HWND h, int bar, ScrollBarState* out);   // controls/scrollbar.cpp
void DumpControl(HWND hwnd, std::vector<std::string>* lines);    // controls/paint.cpp

namespace {

void Metrics(HFONT font, int* x, int* y) {
  const HDC dc = GetDC(0);
  const HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(0, dc);
  *x = tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 8;
  *y = tm.tmHeight > 0 ? tm.tmHeight : 16;
}

std::string Named(HCURSOR c) {
  if (!c) return "none";
  const std::string n = IconName(c);
  if (n == "#32512") return "arrow";
  if (n == "#32514") return "wait";
  if (n == "#32513") return "ibeam";
  if (n == "#32515") return "cross";
  if (n == "#32644") return "size-we";
  return n.empty() ? "other" : n;
}

std::string CursorName() {
  const std::string n = Named(GetCursor());
  return Ui().cursor_count < 0 ? n + " (hidden)" : n;
}

}  // namespace

void SystemBaseUnits(int* x, int* y) { Metrics(0, x, y); }

void DialogFont(const DialogSpec& spec, WORD* font, int* base_x, int* base_y) {
  *font = 0;
  if (!spec.face.empty() && spec.point_size) {
    const HDC dc = GetDC(0);
    const int height = -(spec.point_size * GetDeviceCaps(dc, LOGPIXELSY) + 36) / 72;
    ReleaseDC(0, dc);
    *font = CreateFont(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, spec.face.c_str());
  }
  Metrics(*font, base_x, base_y);
}

void DialogWindowRect(DWORD style, bool has_menu, HWND owner, bool child, bool absolute, int* x, int* y, int* cx,
                      int* cy) {
  RECT r;
  SetRect(&r, *x, *y, *x + *cx, *y + *cy);
  AdjustWindowRect(&r, style, has_menu ? TRUE : FALSE);
  if (!child && !absolute && owner && IsWindow(owner)) {
    POINT o = MakePoint(0, 0);
    ClientToScreen(owner, &o);
    OffsetRect(&r, o.x, o.y);
  }
  if (!child) {
    // A dialog is kept on the screen, as Windows moves it: up and left first, then down and
    // right so that its caption stays reachable (an icon's dialog would hang off the bottom).
    const int screen_cx = GetSystemMetrics(SM_CXSCREEN), screen_cy = GetSystemMetrics(SM_CYSCREEN);
    if (r.right > screen_cx) OffsetRect(&r, screen_cx - r.right, 0);
    if (r.bottom > screen_cy) OffsetRect(&r, 0, screen_cy - r.bottom);
    if (r.left < 0) OffsetRect(&r, -r.left, 0);
    if (r.top < 0) OffsetRect(&r, 0, -r.top);
  }
  *x = r.left;
  *y = r.top;
  *cx = r.right - r.left;
  *cy = r.bottom - r.top;
}

bool DialogDefaultPaint(HWND dlg, UINT msg, WPARAM wp, LPARAM, LRESULT* result) {
  if (msg != WM_ERASEBKGND) return false;
  const HDC dc = static_cast<HDC>(wp);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  HBRUSH brush = static_cast<HBRUSH>(SendMessage(dlg, WM_CTLCOLOR, wp, MAKELPARAM(dlg, CTLCOLOR_DLG)));
  if (!brush) {
    // The dialog class's background (a system colour + 1 or a brush; KVPumpW-style programs
    // change it for every dialog).
    brush = GetClassWord(dlg, GCW_HBRBACKGROUND);
    if (brush && brush <= kSysColorCount) brush = SysColorBrush(brush - 1);
    if (!brush) brush = SysColorBrush(COLOR_WINDOW);
  }
  RECT r;
  GetClientRect(dlg, &r);
  FillRect(dc, &r, brush);
  *result = 1;
  return true;
}

void RegisterUiPaintHooks() {
  RegisterMenuHooks();
  SetScrollBarHook(ScrollBarHookState);
  SetControlDumpHook(DumpControl);
  SetCursorDumpHook(CursorName);
  SetCaptureDumpHook(GetCapture);
}

}  // namespace win::internal
