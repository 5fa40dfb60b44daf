// The hardware's input to Windows: KEYBOARD's side of the keyboard (set 1 scan codes from the
// PC's INT 09h, turned into virtual keys and characters) and the mouse driver's events
// (absolute positions and button states). Each event becomes a key or mouse step taken at the
// next idle moment, as an operator's would (see script.h), so programs see the same messages
// from a person at a window as from a script.
//
// Threading: on the machine's own thread, from hardware events (interrupt handlers).
#pragma once

#include <cstdint>

#include "platform/win16/types.h"

namespace win {

// A key's make (down) or break code; `extended`: the E0h prefix of the grey keys.
void KeyboardEvent(uint8_t scan, bool extended, bool down);
// The mouse at screen point (x, y) with its buttons (bit 0 left, bit 1 right) as they are
// now: a move when the point changed, then a press or release for each button that changed.
// A press of the same button within the double-click time and the SM_CXDOUBLECLK by
// SM_CYDOUBLECLK box around the last press is a double click.
void MouseEvent(int x, int y, unsigned buttons);

UINT GetDoubleClickTime();          // milliseconds; 500 by default
void SetDoubleClickTime(UINT ms);   // 0: the default

// The virtual key of a set 1 scan code (0 for none) with Num Lock as given, and the character
// a US keyboard types with it under the shift states (0 for none).
WORD VirtualKeyOfScan(uint8_t scan, bool extended, bool num_lock);
char CharOfKey(WORD vk, uint8_t scan, bool shift, bool caps_lock, bool ctrl);

// Called at every idle moment of the session on the machine's thread (a display copies the
// screen from there); nullptr: none.
void SetIdleObserver(void (*observer)());
// Wakes the session's tasks so that an idle moment comes soon (from a hardware event).
void WakeSession();

}  // namespace win
