// ANSI drawing and terminal key decoding.
#include "platform/dos/pc/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "platform/dos/pc/screen.h"
#include "platform/gfx/font.h"

namespace dos {
namespace {

// Palette index (blue = 1, red = 4) to ANSI colour number (red = 1, blue = 4).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bit 3 of the foreground picks the bright range 90..97, and bit 7 of the attribute is masked off.
// For 1Eh, fg is 14 and bg is 1, giving 90 + kAnsi[6] = 93 and 40 + kAnsi[1] = 44.
std::string Sgr(uint8_t attr) {
  char buf[32];
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  std::snprintf(buf, sizeof buf, "\x1b[0;%d;%dm", (fg & 8 ? 90 : 30) + kAnsi[fg & 7],
                40 + kAnsi[bg]);
  return buf;
}

uint16_t Extended(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }

// The final byte(s) of an ESC [ or ESC O sequence to an extended key; 0 when unknown.
uint16_t SequenceKey(std::string_view body) {
  struct Map {
    std::string_view seq;
    uint8_t scan;
  };
  constexpr Map kMap[] = {
      {"A", 0x48}, {"B", 0x50}, {"C", 0x4D}, {"D", 0x4B}, {"H", 0x47}, {"F", 0x4F},
      {"1~", 0x47}, {"2~", 0x52}, {"3~", 0x53}, {"4~", 0x4F}, {"5~", 0x49}, {"6~", 0x51},
      {"P", 0x3B}, {"Q", 0x3C}, {"R", 0x3D}, {"S", 0x3E}, {"11~", 0x3B}, {"12~", 0x3C},
      {"13~", 0x3D}, {"14~", 0x3E}, {"15~", 0x3F}, {"17~", 0x40}, {"18~", 0x41},
      {"19~", 0x42}, {"20~", 0x43}, {"21~", 0x44},
  };
  // The whole body must match, so a sequence with extra parameters such as "1;5A" gives 0.
  for (const Map& m : kMap)
    if (m.seq == body) return Extended(m.scan);
  return 0;
}

}  // namespace

std::string AnsiFrame(const gfx::TextScreen& s) {
  std::string out = "\x1b[?25l\x1b[H";
  // No cell attribute equals -1, so the first cell emits its colours; later cells do so only on a
  // change.
  int attr = -1;
  for (int r = 0; r < s.rows; ++r) {
    // The break goes between rows only; one after the last row could scroll a terminal that is
    // exactly as tall as the screen.
    if (r > 0) out += "\r\n";
    for (int c = 0; c < s.cols; ++c) {
      const gfx::TextCell& cell = s.At(r, c);
      if (cell.attr != attr) {
        attr = cell.attr;
        out += Sgr(cell.attr);
      }
      out += gfx::Cp437ToUtf8(cell.ch);
    }
  }
  char buf[48];
  // Terminal positions count from 1. The cursor was hidden at the start of the frame and stays so
  // unless it is shown here.
  std::snprintf(buf, sizeof buf, "\x1b[0m\x1b[%d;%dH%s", s.cursor_row + 1, s.cursor_col + 1,
                s.cursor_visible ? "\x1b[?25h" : "");
  out += buf;
  return out;
}

void TerminalDraw(int fd, const Pc& pc) {
  const std::string frame = AnsiFrame(CaptureScreen(pc));
  size_t done = 0;
  // write() may take only part of the frame; an error abandons the rest.
  while (done < frame.size()) {
    const ssize_t n = write(fd, frame.data() + done, frame.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void TerminalKeys::Feed(std::string_view bytes, std::vector<KeyEvent>* out) {
  for (char c : bytes) {
    const uint8_t u = static_cast<uint8_t>(c);
    if (!pending_.empty()) {
      pending_.push_back(c);
      if (pending_.size() == 2) {
        if (c != '[' && c != 'O') {   // ESC then another key: Escape, then that key
          pending_.clear();
          out->push_back(KeyEvent{KeyWordFor(0x1B), false});
          // pending_ is already empty, so the nested call decodes the byte afresh: ESC then 'a'
          // gives Escape and 'a'.
          Feed(std::string_view(&c, 1), out);
        }
        continue;
      }
      // The 'O' of ESC O was consumed as the second byte above, so it can't end a sequence here.
      // ESC [ 5 ~ leaves "5~", which becomes 4900h.
      if ((u >= 'A' && u <= 'Z') || u == '~') {
        const uint16_t w = SequenceKey(std::string_view(pending_).substr(2));
        if (w != 0) out->push_back(KeyEvent{w, false});
        pending_.clear();
      } else if (pending_.size() > 8) {
        pending_.clear();   // not a sequence we know: dropped
      }
      continue;
    }
    // Saved before the update, and kept across calls, so a CR LF pair split between two chunks
    // still gives one Enter.
    const bool was_cr = last_cr_;
    last_cr_ = u == '\r';
    if (u == 0x1B) {
      pending_.push_back(c);
      continue;
    }
    uint16_t w = 0;
    if (u == '\r' || u == '\n') {
      if (u == '\n' && was_cr) continue;
      w = KeyWordFor('\r');
    } else if (u == 0x7F) {
      w = KeyWordFor(0x08);
    } else {
      w = KeyWordFor(c);
    }
    if (w != 0) out->push_back(KeyEvent{w, false});
  }
  // A longer unfinished sequence stays in pending_ for the next call.
  if (pending_ == "\x1b") {   // a lone ESC at the end of the chunk
    pending_.clear();
    out->push_back(KeyEvent{KeyWordFor(0x1B), false});
  }
}

void TerminalInject(sim::World& world, sim::Machine& machine, std::vector<KeyEvent> keys) {
  world.Inject(&machine, [keys = std::move(keys)] {
    Pc* pc = ThisPc();   // the isr runs on the machine's own thread
    if (pc == nullptr) return;
    // The first key raises IRQ 1; the others wait in the queue and follow one by one after each
    // INT 09h.
    for (const KeyEvent& k : keys) pc->KeyboardInput(k);
  });
}

bool TerminalSetRaw(int fd, bool raw) {
  if (!isatty(fd)) return false;
  termios t;
  // Starting from the current settings keeps every flag not named below.
  if (tcgetattr(fd, &t) != 0) return false;
  if (raw) {
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    // Without ICRNL, Enter arrives as CR.
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    // A read blocks until one byte is there, with no timeout.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
  } else {
    t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    t.c_iflag |= IXON | ICRNL;
  }
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace dos
