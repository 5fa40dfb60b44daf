// Capture, the keyboard state and the cursor (see focus.h).
#include "platform/win16/focus.h"

#include "platform/win16/dialog_internal.h"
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

}  // namespace win
