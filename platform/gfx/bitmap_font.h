// Proportional and fixed-pitch bitmap fonts in the Windows ANSI code page (1252): Helvetica,
// Times and Courier, regular and bold, at the pixel sizes of Debian's xfonts-75dpi and
// xfonts-100dpi packages, converted at build time (tools/pcf2cpp.cpp). The metrics are the
// files' own, so text laid out with them measures the same on every machine.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace gfx {

// One glyph: its advance, and its ink box relative to the origin on the baseline.
struct BitmapGlyph {
  int8_t advance;                  // pixels the pen moves right
  int8_t left;                     // ink's left edge from the origin
  int8_t top;                      // ink rows above the baseline
  uint8_t w, h;                    // ink box; 0 for a blank glyph
  uint32_t bits;                   // first byte in the font's bits: h rows of (w + 7) / 8
                                   // bytes, bit 7 leftmost
};

struct BitmapFont {
  const char* family;              // "Helvetica", "Times", "Courier"
  bool bold;
  int pixel_size;                  // the em: character height without internal leading
  int ascent, descent;             // the cell above and below the baseline
  int avg_width;                   // the width of "x", as Windows fonts give their average
  int max_width;                   // the widest advance of 20h to FFh
  const BitmapGlyph* glyphs;       // 256, by code page 1252 byte; characters the file lacks
                                   // show its default glyph
  const uint8_t* bits;
};

// Every converted font, in no particular order.
std::span<const BitmapFont> BitmapFonts();

// Whether ink is set at (x, y) of a glyph's ink box.
inline bool GlyphBit(const BitmapFont& f, const BitmapGlyph& g, int x, int y) {
  if (x < 0 || y < 0 || x >= g.w || y >= g.h) return false;
  const uint8_t b = f.bits[g.bits + static_cast<uint32_t>(y * ((g.w + 7) / 8) + x / 8)];
  return ((b >> (7 - x % 8)) & 1) != 0;
}

}  // namespace gfx
