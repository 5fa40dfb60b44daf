// Capture, the keyboard state and the cursor: SetCapture and ReleaseCapture, GetKeyState and
// GetAsyncKeyState (kept from the key messages the input side delivers), SetCursor.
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

HCURSOR SetCursor(HCURSOR cursor);          // the previous cursor
HCURSOR GetCursor();

}  // namespace win
