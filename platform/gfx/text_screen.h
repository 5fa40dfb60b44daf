// A text-mode screen taken out of video memory (cells of character and attribute, the cursor),
// and what is made of it: a text dump for golden tests and a picture in the 16-colour palette.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/image.h"

namespace gfx {

// --- Types -------------------------------------------------------------------------------

struct TextCell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;   // bits 0-3 foreground, 4-6 background, 7 blink
};

struct TextScreen {
  int cols = 80;
  int rows = 25;
  std::vector<TextCell> cells;   // rows * cols, row by row
  int cursor_row = 0;
  int cursor_col = 0;
  bool cursor_visible = true;
  int cursor_first_line = 14;    // scan lines of the 16-line cell the cursor covers
  int cursor_last_line = 15;
  bool mono = false;             // a monochrome adapter: attributes as MDA shows them
  uint8_t mode = 3;

  const TextCell& At(int row, int col) const { return cells[row * cols + col]; }
};

// The 16 colours of the text palette, index = attribute nibble.
extern const Rgb kTextPalette[16];

// --- Text dump -------------------------------------------------------------------------------
// One header line "screen COLSxROWS mode MM cursor ROW,COL shown|hidden", then per row:
// "RR |text| attributes", where text is the row's characters in UTF-8 (code page 437) and
// attributes are runs "AA*N" of the hex attribute and its count.
std::string DumpText(const TextScreen& screen);

// --- Picture ---------------------------------------------------------------------------------
// Each cell as an 8x16 glyph: foreground from bits 0-3, background from bits 4-6, bit 7
// (blink) drawn in its visible phase; on a monochrome adapter light grey or bright white on
// black, 70h as reverse video, underline for foreground 1. The cursor, when visible, is drawn
// over its scan lines in the cell's foreground colour.
Image RenderScreen(const TextScreen& screen);

}  // namespace gfx
