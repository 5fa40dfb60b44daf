// PNG files round-trip and are checked; text screens dump and render as documented.
#include <gtest/gtest.h>

#include "platform/gfx/font.h"
#include "platform/gfx/png.h"
#include "platform/gfx/text_screen.h"

namespace gfx {
namespace {

Image Gradient(int w, int h) {
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.Set(x, y, Rgb{static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 13),
                        static_cast<uint8_t>(x ^ y)});
  return img;
}

TEST(Png, RoundTripsPixelsAndHeader) {
  const Image img = Gradient(37, 11);   // odd sizes: no row padding assumptions
  const std::vector<uint8_t> file = EncodePng(img);
  PngHeader h;
  ASSERT_EQ(ReadPngHeader(file, &h), PngStatus::kOk);
  EXPECT_EQ(h.width, 37u);
  EXPECT_EQ(h.height, 11u);
  EXPECT_EQ(h.bit_depth, 8);
  EXPECT_EQ(h.color_type, 2);
  Image back;
  ASSERT_EQ(DecodePng(file, &back), PngStatus::kOk);
  EXPECT_EQ(back.width, 37);
  EXPECT_EQ(back.rgb, img.rgb);
}

TEST(Png, DamagedFilesAreRefused) {
  const std::vector<uint8_t> good = EncodePng(Gradient(8, 8));
  Image out;
  std::vector<uint8_t> bad = good;
  bad[0] = 0;
  EXPECT_EQ(DecodePng(bad, &out), PngStatus::kBadSignature);
  bad = good;
  bad[20] ^= 1;   // inside IHDR's data: its CRC no longer matches
  EXPECT_EQ(DecodePng(bad, &out), PngStatus::kBadCrc);
  bad = good;
  bad.resize(bad.size() - 6);   // cut inside IEND
  EXPECT_EQ(DecodePng(bad, &out), PngStatus::kBadChunk);
  EXPECT_EQ(DecodePng(std::span<const uint8_t>(good.data(), 4), &out),
            PngStatus::kBadSignature);
}

TextScreen Small() {
  TextScreen s;
  s.cols = 4;
  s.rows = 2;
  s.cells.assign(8, TextCell{});
  s.cells[0] = {'A', 0x1F};
  s.cells[1] = {0xC9, 0x1F};
  s.cells[5] = {0x00, 0x70};
  s.cursor_row = 1;
  s.cursor_col = 3;
  return s;
}

TEST(TextScreen, DumpShowsCharactersAndAttributeRuns) {
  EXPECT_EQ(DumpText(Small()),
            "screen 4x2 mode 03 cursor 1,3 shown\n"
            "00 |A╔  | 1F*2 07*2\n"
            "01 |    | 07*1 70*1 07*2\n");
}

TEST(TextScreen, PictureUsesPaletteGlyphsAndCursor) {
  TextScreen s = Small();
  const Image img = RenderScreen(s);
  ASSERT_EQ(img.width, 32);
  ASSERT_EQ(img.height, 32);
  // Cell 0: 'A' white on blue. Every pixel is one of the two colours, and both occur.
  int fg = 0, bg = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      const Rgb p = img.At(x, y);
      if (p == kTextPalette[15]) ++fg;
      else if (p == kTextPalette[1]) ++bg;
      else ADD_FAILURE() << "pixel " << x << "," << y;
    }
  EXPECT_GT(fg, 0);
  EXPECT_GT(bg, fg);
  // The cursor (row 1, column 3) fills scan lines 14 and 15 in the cell's foreground.
  EXPECT_EQ(img.At(3 * 8 + 4, 16 + 15), kTextPalette[7]);
  EXPECT_EQ(img.At(3 * 8 + 4, 16 + 5), kTextPalette[0]);
  s.cursor_visible = false;
  EXPECT_EQ(RenderScreen(s).At(3 * 8 + 4, 16 + 15), kTextPalette[0]);
  // Blink (bit 7) does not brighten the background.
  s.cells[2] = {' ', 0xC7};
  EXPECT_EQ(RenderScreen(s).At(2 * 8 + 1, 1), kTextPalette[4]);
}

TEST(TextScreen, MonochromeShowsGreyWhiteAndReverse) {
  TextScreen s = Small();
  s.mono = true;
  s.cells[0] = {0xDB, 0x07};   // full block, normal
  s.cells[1] = {0xDB, 0x0F};   // full block, bright
  s.cells[2] = {' ', 0x70};    // reverse
  s.cells[3] = {0xDB, 0x1E};   // a colour attribute on mono: bright, underlined
  const Image img = RenderScreen(s);
  EXPECT_EQ(img.At(3, 5), kTextPalette[7]);
  EXPECT_EQ(img.At(8 + 3, 5), kTextPalette[15]);
  EXPECT_EQ(img.At(16 + 3, 5), kTextPalette[7]);
}

TEST(Font, GlyphsHaveInkWhereExpected) {
  if (FontIsStandIn()) GTEST_SKIP() << "console-data font not installed";
  auto ink = [](uint8_t ch) {
    int n = 0;
    for (uint8_t row : Cp437Glyph(ch)) n += __builtin_popcount(row);
    return n;
  };
  EXPECT_EQ(ink(' '), 0);
  EXPECT_EQ(ink(0xDB), 8 * 16);   // full block
  EXPECT_GT(ink('A'), 10);
  EXPECT_EQ(Cp437Glyph(0xCD)[0], 0);   // double rule: blank top row
  EXPECT_EQ(Cp437ToUtf8(0xC9), "╔");
  EXPECT_EQ(Cp437ToUtf8(0xB0), "░");
}

}  // namespace
}  // namespace gfx
