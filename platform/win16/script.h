// Operator scripts: tests and the demo act as a person would (keys, characters, clicks on
// controls or at screen points, mouse moves and drags, menu choices, list choices, answers to
// message boxes, waits).
//
// The mouse: a click or move at a point first moves the cursor there when it is elsewhere
// (WM_SETCURSOR, then WM_MOUSEMOVE), and each button message comes after WM_SETCURSOR with it
// (see focus.h); a double click is a down for a class without CS_DBLCLKS. A press on a window
// whose top-level window is not active sends WM_MOUSEACTIVATE first and activates it unless
// the answer says not to (MA_NOACTIVATE...), and the ...ANDEAT answers drop the press. A
// disabled child passes the mouse to its parent; inside a disabled window (the owner of a
// modal dialog or box) nothing takes it: that window gets WM_SETCURSOR with HTERROR (whose
// default beeps on a press) and no mouse message. While the menu loop
// runs, a menu step chooses inside the open menu.
//
// Steps are taken one at a time, each when the machine is idle: some task finds its queue
// empty (in GetMessage, PeekMessage or WaitMessage, whichever loop runs, so code inside nested
// modal loops gets its steps) and no other task has messages waiting. A key event is one step,
// so GetKeyState while its message is processed shows the state as of that message.
//
// Failures: a step that finds nothing to act on, and any message box that no step expects (the
// next step, waits aside, is not an Answer or a key), stop the script with a failure that holds
// the structural dump. The box is then closed with its default button. Without a running
// script every box is closed with its default button and recorded as unexpected.
#pragma once

#include <string>
#include <vector>

#include "platform/win16/types.h"

namespace win {

struct ScriptStep {
  enum Kind { kKey, kChar, kClickId, kClickText, kClickAt, kMove, kMenu, kSelect, kAnswer, kWait };
  Kind kind = kWait;
  WORD vk = 0;                      // kKey: the virtual key; kChar: the character
  bool down = true;                 // kKey
  int id = 0;                       // kClickId, kSelect: the control id
  int16_t x = 0, y = 0;             // kClickAt, kMove: screen point
  bool double_click = false;
  bool up_part = false;             // the button-up half of a click
  bool right = false;               // kClickAt: the right button
  std::string text;                 // kClickText, kMenu, kSelect, kAnswer
  DWORD ms = 0;                     // kWait
};

struct Script {
  std::vector<ScriptStep> steps;
  // A key pressed and released with the modifiers held around it.
  Script& Key(WORD vk, bool alt = false, bool shift = false, bool ctrl = false);
  Script& KeyDown(WORD vk);
  Script& KeyUp(WORD vk);
  // Characters as WM_CHAR messages to the focus window.
  Script& Type(const std::string& text);
  // A click (down and up) on the visible control with this id, or whose text (without "&") is
  // this, inside the active window; at a screen point.
  Script& Click(int id);
  Script& ClickText(const std::string& text);
  Script& ClickAt(int x, int y, bool double_click = false);
  // The cursor moved to a screen point: WM_SETCURSOR and WM_MOUSEMOVE to the window there (or
  // WM_MOUSEMOVE to the capture window), MK_LBUTTON while the button is held.
  Script& MoveTo(int x, int y);
  // A drag as a person makes it: the left button pressed at the first point, `moves` moves
  // along the line to the second, released there. Each press, move and release is a step; the
  // window that takes the capture on the press gets the moves and the release in its client
  // coordinates, also outside it.
  Script& Drag(int from_x, int from_y, int to_x, int to_y, int moves = 4);
  // A menu choice in the active window ("File/Exit", "System/Close"; see PickMenuItem).
  Script& Menu(const std::string& path);
  // Chooses the first item beginning with `item` in the list box or combo box `id`.
  Script& Select(int id, const std::string& item);
  // Presses the button of the message box up now whose text (without "&") is `button`.
  Script& Answer(const std::string& button);
  Script& Wait(DWORD ms);
};

// Starts a script (replacing one that runs); steps begin at the next idle moment.
void RunScript(const Script& script);
bool ScriptFinished();              // every step taken, or failed
// "" while fine; else what failed, followed by the structural dump at that moment.
std::string ScriptFailure();
int ScriptStepsTaken();

}  // namespace win
