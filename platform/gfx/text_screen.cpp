// Text dump and picture of a text screen.
#include "platform/gfx/text_screen.h"

#include <cstdio>

#include "platform/gfx/font.h"

namespace gfx {

// Index bit 0 adds AAh of blue, bit 1 of green, bit 2 of red, and bit 3 adds 55h to all three.
// Entry 6 breaks the pattern: its green is 55h, which makes it brown.
const Rgb kTextPalette[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

std::string DumpText(const TextScreen& s) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "screen %dx%d mode %02X cursor %d,%d %s\n", s.cols, s.rows,
                s.mode, s.cursor_row, s.cursor_col, s.cursor_visible ? "shown" : "hidden");
  std::string out = buf;
  for (int r = 0; r < s.rows; ++r) {
    std::snprintf(buf, sizeof buf, "%02d |", r);
    out += buf;
    for (int c = 0; c < s.cols; ++c) out += Cp437ToUtf8(s.At(r, c).ch);
    out += "|";
    // The header has no step because the inner loop moves c past a whole run; its first test
    // always succeeds, so each pass advances. Attributes 1F 1F 07 07 print as " 1F*2 07*2", and a
    // run stops at the row's end.
    for (int c = 0; c < s.cols;) {
      const uint8_t a = s.At(r, c).attr;
      int n = 0;
      while (c < s.cols && s.At(r, c).attr == a) {
        ++c;
        ++n;
      }
      std::snprintf(buf, sizeof buf, " %02X*%d", a, n);
      out += buf;
    }
    out += "\n";
  }
  return out;
}

namespace {

struct Look {
  Rgb fg, bg;
  bool underline = false;
};

Look LookOf(const TextScreen& s, uint8_t attr) {
  if (!s.mono)
    return Look{kTextPalette[attr & 0x0F], kTextPalette[(attr >> 4) & 0x07], false};
  const Rgb black = kTextPalette[0];
  const Rgb grey = kTextPalette[7];
  const Rgb white = kTextPalette[15];
  // Bit 3 is masked off here, so 78h is reverse video just like 70h, and 08h is invisible. With a
  // nonzero foreground the background is ignored: 1Eh has foreground 6 and bit 3 set, giving white
  // on black.
  const uint8_t fg = attr & 0x07, bg = (attr >> 4) & 0x07;
  if (fg == 0 && bg == 7) return Look{black, grey, false};   // reverse video
  if (fg == 0) return Look{black, black, false};              // invisible
  return Look{(attr & 0x08) ? white : grey, black, fg == 1};
}

}  // namespace

Image RenderScreen(const TextScreen& s) {
  Image img(s.cols * kGlyphWidth, s.rows * kGlyphHeight);
  for (int r = 0; r < s.rows; ++r) {
    for (int c = 0; c < s.cols; ++c) {
      const TextCell& cell = s.At(r, c);
      const Look look = LookOf(s, cell.attr);
      const auto glyph = Cp437Glyph(cell.ch);
      const bool cursor_here = s.cursor_visible && r == s.cursor_row && c == s.cursor_col;
      for (int y = 0; y < kGlyphHeight; ++y) {
        uint8_t bits = glyph[y];
        if (look.underline && y == kGlyphHeight - 2) bits = 0xFF;
        if (cursor_here && y >= s.cursor_first_line && y <= s.cursor_last_line) bits = 0xFF;
        for (int x = 0; x < kGlyphWidth; ++x) {
          // Columns C0h..DFh repeat their eighth pixel column in the ninth on real adapters;
          // with 8-pixel cells there is no ninth column to fill.
          const bool on = (bits & (0x80 >> x)) != 0;
          img.Set(c * kGlyphWidth + x, r * kGlyphHeight + y, on ? look.fg : look.bg);
        }
      }
    }
  }
  return img;
}

}  // namespace gfx
