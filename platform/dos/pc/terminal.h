// The text screen on the host terminal: drawn with ANSI colours, and terminal input turned
// into keystrokes for the keyboard controller (host runtime only).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/pc/pc.h"
#include "platform/gfx/text_screen.h"
#include "platform/sim/world.h"

namespace dos {

// --- Drawing ---------------------------------------------------------------------------------
// A whole frame: cursor home, every row with colours (code page 437 as UTF-8), then the
// cursor placed and shown or hidden.
std::string AnsiFrame(const gfx::TextScreen& screen);
// Writes AnsiFrame of the PC's screen to fd (best effort).
void TerminalDraw(int fd, const Pc& pc);

// --- Keys ------------------------------------------------------------------------------------
// Decodes terminal bytes: printable characters and control keys as a US keyboard gives them,
// CR or LF as Enter (LF right after CR dropped), DEL as Backspace, ESC [ / ESC O sequences as
// extended keys (character 0 with the scan code: arrows, Home, End, PgUp, PgDn, Ins, Del,
// F1..F10). A lone ESC at the end of a chunk is the Escape key.
class TerminalKeys {
 public:
  void Feed(std::string_view bytes, std::vector<KeyEvent>* out);

 private:
  std::string pending_;   // an escape sequence not yet complete
  bool last_cr_ = false;
};

// From the host terminal's reader thread (any thread): hands the keys to the keyboard
// controller of the PC on `machine` as one hardware event (World::Inject).
void TerminalInject(sim::World& world, sim::Machine& machine, std::vector<KeyEvent> keys);

// Raw mode (no echo, no line editing, signals off) on a terminal; false when fd is none.
bool TerminalSetRaw(int fd, bool raw);

}  // namespace dos
