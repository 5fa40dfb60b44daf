// Capture, the keyboard state and the cursor: SetCapture and ReleaseCapture, GetKeyState and
// GetAsyncKeyState (kept from the key messages the input side delivers), SetCursor, ShowCursor,
// the cursor's position.
//
// The cursor: the input side sends WM_SETCURSOR(window under the cursor, MAKELONG(hit-test code,
// mouse message)) to that window before each mouse message it delivers, unless a window has the
// capture. DefWindowProc of a child asks its parent first (TRUE from it ends there); otherwise,
// over a client area, it sets the class cursor of the window under the cursor (TRUE), over the
// sizing borders the sizing arrows and elsewhere the arrow; HTERROR with a button pressed beeps.
// A cursor set by SetCursor stays until the next SetCursor or WM_SETCURSOR.
//
// Key state: the input side (operator scripts) calls NoteKey for every key message it queues,
// one at a time and only once the target is idle, so GetKeyState while that message is
// processed shows the state as of that message.
#pragma once

#include "platform/win16/types.h"

namespace win {

HWND SetCapture(HWND hwnd);                 // the previous capture window
void ReleaseCapture();
HWND GetCapture();

int GetKeyState(int vk);                    // bit 15 down, bit 0 toggled
int GetAsyncKeyState(int vk);               // bit 15 down
void NoteKey(int vk, bool down);            // the input side

constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;

HCURSOR SetCursor(HCURSOR cursor);          // the previous cursor
HCURSOR GetCursor();
int ShowCursor(BOOL show);                  // the new display count; shown while it is 0 or more
void GetCursorPos(POINT* out);              // screen coordinates
void SetCursorPos(int x, int y);

}  // namespace win
