// The code page 437 text-mode font (8x16 glyphs) and the code page's characters in UTF-8.
// The glyphs come from the Debian console-data package's default8x16 font, converted at
// build time; without that package the build draws hollow boxes instead (FontIsStandIn()).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace gfx {

constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;

// The 16 rows of a glyph, top first; bit 7 is the leftmost pixel.
std::span<const uint8_t, kGlyphHeight> Cp437Glyph(uint8_t ch);
bool FontIsStandIn();

// The character a code page 437 byte shows, in UTF-8 (00h shows as a blank).
std::string_view Cp437ToUtf8(uint8_t ch);

}  // namespace gfx
