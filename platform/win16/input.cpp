// The hardware's input to Windows (see input.h): KEYBOARD's conversions and the mouse driver.
#include "platform/win16/input.h"

#include <cstdlib>

#include "platform/win16/dialog.h"
#include "platform/win16/dialog_internal.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/script.h"

namespace win {

namespace {

// Turns raw keyboard scan codes and absolute mouse states into ScriptStep records and hands them
// to internal::QueueInput. KeyboardEvent updates the shift and lock state first, then maps the
// scan code to a virtual key and, for a press, to a character. MouseEvent compares each report
// with the one before and queues just the differences, a move ahead of the button changes. Both
// keep their memory in the thread_local t_driver, so the result of an event depends on the events
// before it on the same thread.
constexpr UINT kDefaultDoubleClickMs = 500;

struct DriverState {
  bool left_shift = false, right_shift = false, ctrl = false, alt = false;
  bool caps_lock = false, num_lock = false;
  // No clamped position is negative, so the first report after a reset counts as a move, even one
  // at (0, 0).
  int x = -1, y = -1;
  unsigned buttons = 0;
  // The last press, for double clicks: its button (bit), time and point.
  unsigned last_press = 0;
  DWORD last_press_ms = 0;
  int last_x = 0, last_y = 0;
  bool last_was_double = false;
  UINT double_click_ms = kDefaultDoubleClickMs;
};
thread_local DriverState t_driver;

// The letters and punctuation of the main block by scan code (0x10..0x35), unshifted and
// shifted; 0 where a row has another key.
constexpr char kMain[] = "qwertyuiop[]\0\0asdfghjkl;'`\0\\zxcvbnm,./";
// Must stay aligned index for index with kMain: scan 0x1E is index 14, 'a' here in lower case and
// 'A' in this table. The zeros hold the places of Enter, Ctrl and left Shift.
constexpr char kMainShifted[] = "QWERTYUIOP{}\0\0ASDFGHJKL:\"~\0|ZXCVBNM<>?";
constexpr char kDigits[] = "1234567890-=";
constexpr char kDigitsShifted[] = "!@#$%^&*()_+";


}  // namespace

WORD VirtualKeyOfScan(uint8_t scan, bool extended, bool num_lock) {
  if (scan >= 0x02 && scan <= 0x0A) return static_cast<WORD>('1' + (scan - 0x02));
  if (scan == 0x0B) return '0';
  if (scan >= 0x3B && scan <= 0x44) return static_cast<WORD>(VK_F1 + (scan - 0x3B));
  // The shifted table doubles as the letter map, since a letter's virtual key is its upper-case
  // ASCII code. Scan 0x10 gives 'Q'; punctuation falls through to the switch.
  if (scan >= 0x10 && scan <= 0x32 && kMainShifted[scan - 0x10] >= 'A' && kMainShifted[scan - 0x10] <= 'Z')
    return static_cast<WORD>(kMainShifted[scan - 0x10]);
  // The keypad: digits with Num Lock (and not the grey copies), else the cursor keys.
  static constexpr WORD kPadNav[] = {VK_HOME, VK_UP, VK_PRIOR, 0x6D, VK_LEFT, 0x0C, VK_RIGHT, 0x6B,
                                     VK_END,  VK_DOWN, VK_NEXT, VK_INSERT, VK_DELETE};
  static constexpr WORD kPadNum[] = {0x67, 0x68, 0x69, 0x6D, 0x64, 0x65, 0x66, 0x6B, 0x61, 0x62, 0x63, 0x60, 0x6E};
  if (scan >= 0x47 && scan <= 0x53) {
    const int i = scan - 0x47;
    // Scan 0x47 is index 0: 0x67 with Num Lock on, VK_HOME with it off. An extended key takes the
    // navigation table whatever Num Lock says, so the separate Home key stays Home.
    return (num_lock && !extended) ? kPadNum[i] : kPadNav[i];
  }
  switch (scan) {
    case 0x01: return VK_ESCAPE;
    case 0x0C: return 0xBD;
    case 0x0D: return 0xBB;
    case 0x0E: return VK_BACK;
    case 0x0F: return VK_TAB;
    case 0x1C: return VK_RETURN;
    case 0x1D: return VK_CONTROL;
    case 0x2A:
    case 0x36: return VK_SHIFT;
    case 0x1A: return 0xDB;   // [
    case 0x1B: return 0xDD;   // ]
    case 0x27: return 0xBA;   // ;
    case 0x28: return 0xDE;   // '
    case 0x29: return 0xC0;   // `
    case 0x2B: return 0xDC;   // backslash
    case 0x33: return 0xBC;   // ,
    case 0x34: return 0xBE;   // .
    case 0x35: return extended ? 0x6F : 0xBF;   // the keypad's divide, the slash
    case 0x37: return 0x6A;   // the keypad's multiply
    case 0x38: return VK_MENU;
    case 0x39: return VK_SPACE;
    case 0x3A: return 0x14;   // Caps Lock
    case 0x45: return 0x90;   // Num Lock
    case 0x46: return 0x91;   // Scroll Lock
    case 0x57: return 0x7A;   // F11
    case 0x58: return 0x7B;   // F12
    default: return 0;
  }
}

char CharOfKey(WORD vk, uint8_t scan, bool shift, bool caps_lock, bool ctrl) {
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl with a letter gives control codes 1 to 26: Ctrl+C is 'C' - 'A' + 1 = 3.
    if (ctrl) return static_cast<char>(vk - 'A' + 1);
    // Shift and Caps Lock cancel out: either one alone gives upper case, both together lower case.
    return static_cast<char>((shift != caps_lock) ? vk : vk - 'A' + 'a');
  }
  if (ctrl) return 0;
  if (vk >= 0x60 && vk <= 0x69) return static_cast<char>('0' + (vk - 0x60));
  switch (vk) {
    case VK_BACK: return 0x08;
    case VK_TAB: return 0x09;
    case VK_RETURN: return '\r';
    case VK_ESCAPE: return 0x1B;
    case VK_SPACE: return ' ';
    case 0x6A: return '*';
    case 0x6B: return '+';
    case 0x6D: return '-';
    case 0x6E: return '.';
    case 0x6F: return '/';
    default: break;
  }
  // What is left has no character fixed by its virtual key, so the scan code picks it. Scan 0x03
  // is index 1: '2', or '@' with Shift. Caps Lock plays no part here.
  if (scan >= 0x02 && scan <= 0x0D) return (shift ? kDigitsShifted : kDigits)[scan - 0x02];
  if (scan >= 0x10 && scan <= 0x35) return (shift ? kMainShifted : kMain)[scan - 0x10];
  return 0;
}

void KeyboardEvent(uint8_t scan, bool extended, bool down) {
  DriverState& d = t_driver;
  switch (scan) {
    case 0x2A: d.left_shift = down; break;
    case 0x36: d.right_shift = down; break;
    case 0x1D: d.ctrl = down; break;
    case 0x38: d.alt = down; break;
    // Lock keys toggle on the press; their release changes nothing. The shift keys above follow
    // the key both ways.
    case 0x3A: if (down) d.caps_lock = !d.caps_lock; break;
    case 0x45: if (down) d.num_lock = !d.num_lock; break;
    default: break;
  }
  // Runs after the state update, so the new Num Lock state already applies to this event.
  const WORD vk = VirtualKeyOfScan(scan, extended, d.num_lock);
  if (vk == 0) return;
  ScriptStep key;
  key.kind = ScriptStep::kKey;
  key.vk = vk;
  key.down = down;
  internal::QueueInput(key);
  // A release, or a press with Alt held, queues the key step alone. Otherwise the character
  // follows its key step, and that order must hold in the queue.
  if (!down || d.alt) return;
  const char c = CharOfKey(vk, scan, d.left_shift || d.right_shift, d.caps_lock, d.ctrl);
  if (c == 0) return;
  ScriptStep ch;
  ch.kind = ScriptStep::kChar;
  ch.vk = static_cast<BYTE>(c);
  internal::QueueInput(ch);
}

void MouseEvent(int x, int y, unsigned buttons) {
  DriverState& d = t_driver;
  const ScreenConfig screen = CurrentScreen();
  // Clamps to the last visible pixel: on a screen 640 wide, x = 700 becomes 639. Every later
  // comparison and step uses the clamped point.
  x = x < 0 ? 0 : x >= screen.width ? screen.width - 1 : x;
  y = y < 0 ? 0 : y >= screen.height ? screen.height - 1 : y;
  if (x != d.x || y != d.y) {
    d.x = x;
    d.y = y;
    ScriptStep move;
    move.kind = ScriptStep::kMove;
    move.x = static_cast<int16_t>(x);
    move.y = static_cast<int16_t>(y);
    internal::QueueInput(move);
  }
  for (const unsigned bit : {1u, 2u}) {
    // A button held since the last report is skipped, so repeated reports with the same buttons
    // queue no second press.
    if ((buttons & bit) == (d.buttons & bit)) continue;
    const bool press = (buttons & bit) != 0;
    ScriptStep click;
    click.kind = ScriptStep::kClickAt;
    click.x = static_cast<int16_t>(x);
    click.y = static_cast<int16_t>(y);
    click.right = bit == 2;
    click.up_part = !press;
    if (press) {
      // The unsigned difference stays right when the tick count wraps. Half the metric is allowed
      // on each side of the last press, so a width of 4 accepts 2 pixels either way. A press of
      // the other button in between replaces last_press and breaks the pair.
      const DWORD now = GetTickCount();
      // A third press after a double click starts again with a single one.
      click.double_click = !d.last_was_double && d.last_press == bit && now - d.last_press_ms <= d.double_click_ms &&
                           std::abs(x - d.last_x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                           std::abs(y - d.last_y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
      d.last_was_double = click.double_click;
      d.last_press = bit;
      d.last_press_ms = now;
      d.last_x = x;
      d.last_y = y;
    }
    internal::QueueInput(click);
  }
  // Stored after the loop, because both buttons are compared with the previous state.
  d.buttons = buttons;
}

namespace internal {
// Drops everything remembered, including held keys, the lock states and a changed double-click
// time, which returns to its default.
void ResetInputDrivers() { t_driver = DriverState{}; }
}  // namespace internal

UINT GetDoubleClickTime() { return t_driver.double_click_ms; }
void SetDoubleClickTime(UINT ms) { t_driver.double_click_ms = ms == 0 ? kDefaultDoubleClickMs : ms; }

void SetIdleObserver(void (*observer)()) { internal::SetIdleObserver(observer); }

void WakeSession() {
  // A hardware event may come when no session runs; then there is nothing to wake.
  if (SessionRunning()) internal::WakeTasks();
}

}  // namespace win
