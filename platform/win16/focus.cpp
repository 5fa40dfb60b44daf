// Capture, the keyboard state and the cursor (see focus.h).
#include "platform/win16/focus.h"

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog_internal.h"
#include "platform/win16/gdi.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/internal.h"
#include "platform/win16/user.h"

namespace win {

using internal::Ui;

HWND SetCapture(HWND hwnd) {
  const HWND old = GetCapture();
  Ui().capture = IsWindow(hwnd) ? hwnd : 0;
  return old;
}

void ReleaseCapture() { Ui().capture = 0; }

HWND GetCapture() {
  const HWND h = Ui().capture;
  return IsWindow(h) ? h : 0;
}

int GetKeyState(int vk) {
  const BYTE s = Ui().keys[static_cast<size_t>(vk & 0xFF)];
  return static_cast<int16_t>(((s & 0x80) ? 0x8000 : 0) | (s & 0x01));
}

int GetAsyncKeyState(int vk) {
  return (Ui().keys[static_cast<size_t>(vk & 0xFF)] & 0x80) ? static_cast<int16_t>(0x8000) : 0;
}

void NoteKey(int vk, bool down) {
  // Alt pressed alone arms the menu bar for its release; any other key pressed disarms it.
  if (down) Ui().alt_alone = (vk & 0xFF) == VK_MENU ? (Ui().alt_alone || !(Ui().keys[VK_MENU] & 0x80)) : false;
  BYTE& s = Ui().keys[static_cast<size_t>(vk & 0xFF)];
  if (down && !(s & 0x80)) s ^= 0x01;   // toggled on each press
  s = static_cast<BYTE>(down ? (s | 0x80) : (s & ~0x80));
}

HCURSOR SetCursor(HCURSOR cursor) {
  const HCURSOR old = Ui().cursor;
  Ui().cursor = cursor;
  return old;
}

HCURSOR GetCursor() { return Ui().cursor; }

int ShowCursor(BOOL show) { return show ? ++Ui().cursor_count : --Ui().cursor_count; }

void GetCursorPos(POINT* out) {
  if (out) *out = Ui().cursor_pos;
}

void SetCursorPos(int x, int y) {
  Ui().cursor_pos.x = static_cast<int16_t>(x);
  Ui().cursor_pos.y = static_cast<int16_t>(y);
}

namespace internal {

bool CursorDefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  if (msg != WM_SETCURSOR) return false;
  *result = FALSE;
  // A child's parent decides first: TRUE from it ends here.
  if ((GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD) && GetParent(hwnd) &&
      SendMessage(GetParent(hwnd), WM_SETCURSOR, wp, lp)) {
    *result = TRUE;
    return true;
  }
  const int hit = static_cast<int16_t>(LOWORD(static_cast<DWORD>(lp)));
  const UINT mouse = HIWORD(static_cast<DWORD>(lp));
  switch (hit) {
    case HTERROR:
      if (mouse == WM_LBUTTONDOWN || mouse == WM_RBUTTONDOWN || mouse == WM_MBUTTONDOWN) MessageBeep(0);
      return true;
    case HTCLIENT: {
      // The class cursor of the window under the cursor (wParam), not of this one: a parent
      // reached through its child sets the child's.
      const HCURSOR c = IsWindow(static_cast<HWND>(wp)) ? GetClassWord(static_cast<HWND>(wp), GCW_HCURSOR) : 0;
      if (c) {
        SetCursor(c);
        *result = TRUE;
      }
      return true;
    }
    case HTLEFT:
    case HTRIGHT:
      SetCursor(LoadCursor(0, IDC_SIZEWE));
      *result = TRUE;
      return true;
    case HTNOWHERE:
    case HTTRANSPARENT: return true;
    default:
      SetCursor(LoadCursor(0, IDC_ARROW));
      *result = TRUE;
      return true;
  }
}

}  // namespace internal

}  // namespace win
