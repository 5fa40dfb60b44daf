// The text screen of a small program's output: a golden text dump with attributes, a PNG
// screenshot (kept in tests/golden/ for people to look at), and the terminal side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/dos/pc/bios.h"
#include "platform/dos/pc/screen.h"
#include "platform/dos/pc/terminal.h"
#include "platform/dos/pc/tests/pc_fixture.h"
#include "platform/gfx/font.h"
#include "platform/gfx/png.h"

namespace dos {
namespace {

using testing::RunOnPc;

// Reads the whole file in binary mode, so that line ends compare byte for byte. A file that can't
// be opened gives an empty string, which then fails the caller's comparison or decoding.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Only the variable's presence counts: a value of 0, or an empty one, also switches the update on.
bool UpdateGolden() { return std::getenv("KV_UPDATE_GOLDEN") != nullptr; }

// A small program: console output through teletype, then a framed window painted straight
// into video memory, as the pump's screen code does.
void SmallProgram(Pc& pc) {
  auto put = [&](std::string_view s) {
    for (char c : s) {
      Regs r;
      r.ax = static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c));
      pc.Int(0x10, r);
    }
  };
  put("C:\\>KVTEST\r\nKestrova KV screen test\r\n");
  const uint16_t seg = pc.VideoSegment();
  // The attribute is the high byte and the character the low byte. The offset assumes 80 columns,
  // so row 6, column 12 is (6 * 80 + 12) * 2 = 984.
  auto cell = [&](int row, int col, uint8_t ch, uint8_t attr) {
    pc.mem().Write16(seg, static_cast<uint16_t>((row * 80 + col) * 2),
                     static_cast<uint16_t>((attr << 8) | ch));
  };
  const int top = 4, left = 10, bottom = 8, right = 40;
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      uint8_t ch = ' ';
      // The order of these tests matters: the sides overwrite the top and bottom edges, and the
      // corners, which match both, are put right last.
      if (r == top || r == bottom) ch = 0xCD;
      if (c == left || c == right) ch = 0xBA;
      if (r == top && c == left) ch = 0xC9;
      if (r == top && c == right) ch = 0xBB;
      if (r == bottom && c == left) ch = 0xC8;
      if (r == bottom && c == right) ch = 0xBC;
      cell(r, c, ch, 0x1F);
    }
  }
  const std::string_view text = "Pump 1: idle";
  for (size_t i = 0; i < text.size(); ++i)
    cell(6, 12 + static_cast<int>(i), static_cast<uint8_t>(text[i]), 0x1E);
  for (int c = 12; c <= 38; ++c) cell(7, c, 0xC4, 0x17);
  cell(6, 30, 'X', 0x9C);   // blinking bright red on blue
  VideoSetCursor(pc, 0, 2, 0);
}

TEST(Screen, GoldenDumpOfASmallProgram) {
  RunOnPc({}, [](Pc& pc) {
    SmallProgram(pc);
    const std::string dump = ScreenDump(pc);
    const std::string golden_path = std::string(KV_DOS_PC_GOLDEN_DIR) + "/small_program.txt";
    // The stream is a temporary that closes at the end of this statement, so the new file is
    // complete before it is read back for the comparison below.
    if (UpdateGolden()) std::ofstream(golden_path, std::ios::binary) << dump;
    EXPECT_EQ(dump, ReadFile(golden_path)) << "rerun with KV_UPDATE_GOLDEN=1 to refresh";
  });
}

TEST(Screen, ScreenshotIsAPngOfTheWholeScreen) {
  RunOnPc({}, [](Pc& pc) {
    SmallProgram(pc);
    const std::string path = std::string(KV_DOS_PC_OUT_DIR) + "/small_program.png";
    ASSERT_TRUE(SaveScreenshot(pc, path));
    const std::string file = ReadFile(path);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(file.data()),
                                         file.size());
    gfx::PngHeader h;
    ASSERT_EQ(gfx::ReadPngHeader(bytes, &h), gfx::PngStatus::kOk);
    // 80 columns of 8 pixels by 25 rows of 16.
    EXPECT_EQ(h.width, 640u);
    EXPECT_EQ(h.height, 400u);
    gfx::Image img;
    ASSERT_EQ(gfx::DecodePng(bytes, &img), gfx::PngStatus::kOk);
    // The window's inside is blue, the screen around it black.
    EXPECT_EQ(img.At(20 * 8 + 3, 5 * 16 + 8), gfx::kTextPalette[1]);
    // Both samples lie on row 5, where no text is drawn, so they hit plain background: column 20
    // is inside the frame's columns 10 to 40 and column 60 outside.
    EXPECT_EQ(img.At(60 * 8 + 3, 5 * 16 + 8), gfx::kTextPalette[0]);

    const std::string golden = std::string(KV_DOS_PC_GOLDEN_DIR) + "/small_program.png";
    // The skip comes after the size and colour checks, so those still run when the font is
    // missing; only the comparison that depends on glyph shapes is left out.
    if (gfx::FontIsStandIn()) GTEST_SKIP() << "console-data font missing: no pixel compare";
    if (UpdateGolden()) {
      ASSERT_TRUE(SaveScreenshot(pc, golden));
    }
    const std::string want = ReadFile(golden);
    gfx::Image want_img;
    ASSERT_EQ(gfx::DecodePng(std::span<const uint8_t>(
                                 reinterpret_cast<const uint8_t*>(want.data()), want.size()),
                             &want_img),
              gfx::PngStatus::kOk);
    EXPECT_EQ(img.rgb, want_img.rgb) << "rerun with KV_UPDATE_GOLDEN=1 to refresh";
  });
}

TEST(Screen, MonochromeScreenIsReadFromB000) {
  RunOnPc({.mono = true}, [](Pc& pc) {
    pc.mem().Write16(kMonoVideoSeg, 0, 0x0F41);
    const gfx::TextScreen s = CaptureScreen(pc);
    EXPECT_TRUE(s.mono);
    EXPECT_EQ(s.At(0, 0).ch, 'A');
    EXPECT_EQ(s.At(0, 0).attr, 0x0F);
    EXPECT_TRUE(s.cursor_visible);
    EXPECT_EQ(s.cursor_first_line, 12);   // 0Bh..0Ch of 14 lines, scaled to 16
    EXPECT_EQ(s.cursor_last_line, 13);
  });
}

TEST(Terminal, FrameCarriesColoursCharactersAndCursor) {
  gfx::TextScreen s;
  s.cols = 2;
  s.rows = 1;
  s.cells = {{0xC9, 0x1F}, {'a', 0x07}};
  // The column counts from 0 here but from 1 in the terminal's sequence, hence "1;2H" below.
  s.cursor_col = 1;
  const std::string f = AnsiFrame(s);
  // Attribute 1Fh is bright white (97) on blue (44), and character C9h turns into the matching
  // line-drawing character in UTF-8. The leading 0 resets what the previous cell had set.
  EXPECT_NE(f.find("\x1b[0;97;44m╔"), std::string::npos);
  EXPECT_NE(f.find("\x1b[0;37;40ma"), std::string::npos);
  EXPECT_NE(f.find("\x1b[1;2H\x1b[?25h"), std::string::npos);
}

TEST(Terminal, KeysDecodeToKeyWords) {
  // A line feed right after a carriage return adds no second Enter, while one on its own is an
  // Enter, 1C0Dh. An escape with nothing after it is the Esc key, one before a plain letter gives
  // Esc and then the letter, and an unknown sequence such as "\x1b[99~" is swallowed whole.
  struct Case {
    std::string_view bytes;
    std::vector<uint16_t> words;
  } const cases[] = {
      {"ab\r", {0x1E61, 0x3062, 0x1C0D}},
      {"x\r\ny\n", {0x2D78, 0x1C0D, 0x1579, 0x1C0D}},
      {"\x1b[A\x1b[6~\x1bOP", {0x4800, 0x5100, 0x3B00}},
      {"\x1b", {0x011B}},
      {"\x1bq", {0x011B, 0x1071}},
      {"\x7f", {0x0E08}},
      {"\x1b[99~z", {0x2C7A}},
  };
  for (const Case& c : cases) {
    // The decoder carries an unfinished sequence from one Feed to the next, so each case starts
    // with its own.
    TerminalKeys keys;
    std::vector<KeyEvent> out;
    keys.Feed(c.bytes, &out);
    std::vector<uint16_t> words;
    for (const KeyEvent& k : out) words.push_back(k.word);
    EXPECT_EQ(words, c.words) << "input of " << c.bytes.size() << " bytes";
  }
  // A sequence split across reads still decodes.
  TerminalKeys keys;
  std::vector<KeyEvent> out;
  // The bytes so far are only the start of a sequence. They must be held back and not turned into
  // Esc and '[', or the two reads would give more than one key.
  keys.Feed("\x1b[", &out);
  keys.Feed("B", &out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].word, 0x5000);
}

}  // namespace
}  // namespace dos

namespace dos {
namespace {

TEST(Terminal, InjectedTerminalKeysReachInt16ThroughInt09) {
  testing::RunOnPc({}, [](Pc& pc) {
    int int09 = 0;
    FarPtr prev = pc.GetVector(0x09);
    const FarPtr hook = pc.RegisterHandler(0x3000, [&](Regs& r) {
      ++int09;
      pc.CallFar(prev, r);
    }, 0x3000);
    pc.SetVector(0x09, hook);
    TerminalKeys keys;
    std::vector<KeyEvent> events;
    keys.Feed("ok\n", &events);
    TerminalInject(pc.machine().world(), pc.machine(), events);
    // Function 00h waits, so the loop needs no delay of its own while the keys come in on the
    // host's clock.
    for (uint16_t want : {0x186F, 0x256B, 0x1C0D}) {
      Regs r;
      r.ax = 0;
      pc.Int(0x16, r);
      EXPECT_EQ(r.ax, want);
    }
    // Checked after the last read, when all three keys must have arrived: one interrupt for each.
    EXPECT_EQ(int09, 3);
  }, 1, sim::Runtime::kHost);   // World::Inject belongs to the host runtime
}

}  // namespace
}  // namespace dos
