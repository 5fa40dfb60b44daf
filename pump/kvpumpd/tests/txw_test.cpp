// The text windows on the emulated screen: frames, titles and their colours, cut titles over
// the corners, shadows, the monochrome styles, the window printf, the deferred scroll, and
// the repaint when a window closes. Screens are compared cell by cell and as a text dump, and
// written as a PNG.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/gfx/text_screen.h"
#include "pump/kvpumpd/tests/dos_run.h"
#include "pump/kvpumpd/txw.h"

namespace kvpumpd {
namespace {

using testing::Bench;

// The character and attribute at a screen cell.
struct At {
  char ch;
  uint8_t attr;
};
At Cell(int col, int row) {
  const TXW_tVideo* v = TXW_Video();
  const uint16_t w = dos::ThisPc()->mem().Read16(v->segment, static_cast<uint16_t>((row * v->columns + col) * 2));
  return {static_cast<char>(w & 0xFF), static_cast<uint8_t>(w >> 8)};
}
std::string Row(int col, int row, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += Cell(col + i, row).ch;
  return s;
}

TEST(TextWindows, FramesTitlesShadowsAndSizes) {
  Bench bench(341);
  std::vector<std::string> facts;
  ASSERT_TRUE(bench.RunProgram([&] {
    TXW_Init();
    TXW_tWindow* wide = nullptr;
    ASSERT_EQ(TXW_Open(0, 0, 78, 13, 0, 0, "Wide", 0, &wide), 0);
    EXPECT_EQ(wide->outer_cols, 80);
    TXW_tWindow* shadowed = nullptr;
    ASSERT_EQ(TXW_Open(0, 0, 78, 13, 0, TXW_kShadowRight, nullptr, 0, &shadowed), 0);
    EXPECT_EQ(shadowed->outer_cols, 79);   // the shadow needs the last column
    TXW_Close(shadowed);
    TXW_Close(wide);
    TXW_tWindow* none = reinterpret_cast<TXW_tWindow*>(1);
    EXPECT_EQ(TXW_Open(10, 10, 0, 0, 0, TXW_kNoFrame, nullptr, 0, &none), -1);   // below 1x1
    EXPECT_EQ(none, reinterpret_cast<TXW_tWindow*>(1));                          // not written

    // A framed, titled window with both shadows over a background of style 4.
    TXW_tWindow* back = nullptr;
    ASSERT_EQ(TXW_Open(0, 0, 78, 23, 4, 0, nullptr, 0, &back), 0);
    TXW_tWindow* w = nullptr;
    ASSERT_EQ(TXW_Open(10, 5, 20, 3, 0, TXW_kShadow, "Title", 0, &w), 0);
    EXPECT_EQ(Cell(10, 5).ch, static_cast<char>(0xC9));
    EXPECT_EQ(Cell(31, 5).ch, static_cast<char>(0xBB));
    EXPECT_EQ(Cell(10, 9).ch, static_cast<char>(0xC8));
    EXPECT_EQ(Cell(31, 9).ch, static_cast<char>(0xBC));
    EXPECT_EQ(Cell(10, 6).ch, static_cast<char>(0xBA));
    EXPECT_EQ(Cell(11, 5).ch, static_cast<char>(0xCD));
    // (20 - 5) / 2 = 7: the blank at cell 7, the title from cell 8.
    EXPECT_EQ(Row(17, 5, 7), " Title ");
    EXPECT_EQ(Cell(17, 5).attr, 0x79);
    EXPECT_EQ(Cell(11, 6).attr, 0x1A);
    // Shadows: the column right from one row down, the row below from one column right.
    EXPECT_EQ(Cell(32, 6).attr, 0x71 & 0x87);
    EXPECT_EQ(Cell(32, 10).attr, 0x71 & 0x87);
    EXPECT_EQ(Cell(11, 10).attr, 0x71 & 0x87);
    EXPECT_EQ(Cell(10, 10).attr, 0x71);   // not under the window's left column
    EXPECT_EQ(Cell(32, 5).attr, 0x71);    // nor beside its top row
    // A title longer than the inner width: its blanks replace the corners.
    TXW_tWindow* cut = nullptr;
    ASSERT_EQ(TXW_Open(40, 5, 10, 2, 1, 0, "ABCDEFGHIJKLMNOP", 0, &cut), 0);
    EXPECT_EQ(Row(40, 5, 12), " ABCDEFGHIJ ");
    EXPECT_EQ(Cell(40, 5).attr, 0x78);   // red frame: dark grey title
    EXPECT_EQ(TXW_FillWords(cut, 19, 0x0741, 2), 0);   // beyond the last cell
    EXPECT_EQ(TXW_FillWords(cut, 18, 0x0741, 2), 2);
    EXPECT_EQ(Row(49, 7, 2), "AA");
    facts.push_back(dos::ScreenDump(*dos::ThisPc()));
  })) << "seed " << bench.seed();
  ASSERT_EQ(facts.size(), 1u);
  // The same scene as a picture, as a person sees it.
  sim::testing::TempFolder dir;
  EXPECT_TRUE(dos::SaveScreenshot(*bench.pc(), dir.path() + "/windows.png"));
  EXPECT_GT(std::filesystem::file_size(dir.path() + "/windows.png"), 1000u);
}

TEST(TextWindows, TitleColoursAndMonochromeStyles) {
  struct Case {
    uint8_t frame, title;
  };
  const Case cases[] = {{0x1F, 0x79}, {0x4F, 0x78}, {0x30, 0x0B}, {0x5B, 0x38}, {0x79, 0x1F}, {0x0F, 0x78}};
  for (const Case& c : cases) EXPECT_EQ(TXW_TitleAttr(c.frame), c.title) << std::hex << int(c.frame);

  Bench bench(342);
  std::vector<std::pair<int, int>> attrs;
  uint16_t segment = 0;
  boot::DosWorkstationSettings s;
  s.pc.mono = true;
  ASSERT_TRUE(bench.RunProgram([&] {
    TXW_Init();
    segment = TXW_Video()->segment;
    for (int style = 0; style < TXW_kStyles; ++style) {
      uint8_t text = 0, frame = 0;
      TXW_StyleAttrs(style, &text, &frame);
      attrs.push_back({text, frame});
    }
  }, s)) << "seed " << bench.seed();
  EXPECT_EQ(segment, 0xB000);
  for (const auto& a : attrs) EXPECT_EQ(a, (std::pair<int, int>{0x07, 0x0F}));
}

TEST(TextWindows, PrintfConversionsAndTheDeferredScroll) {
  Bench bench(343);
  std::vector<std::pair<std::string, std::string>> printed;   // format, text
  std::string before_scroll, after_scroll;
  ASSERT_TRUE(bench.RunProgram([&] {
    TXW_Init();
    TXW_tWindow* p = nullptr;
    ASSERT_EQ(TXW_Open(0, 0, 40, 1, 0, TXW_kNoFrame, nullptr, 0, &p), 0);
    auto show = [&](const char* label, auto... args) {
      TXW_Printf(p, "\f");
      TXW_Printf(p, label, args...);
      std::string row = Row(0, 0, 40);
      row.erase(row.find_last_not_of(' ') + 1);
      printed.push_back({label, row});
    };
    show("%-05d|", 42);
    show("%05d|", 42);
    show("%x %X", 255, 0xABC);
    show("%d %u", -5, 65535);
    show("%ld %lu", -70000L, 4000000000UL);
    show("%o %b", 8, 5);
    show("%5s|%-5s|", "ab", "cd");
    show("%.3s|%*d|", "abcdef", 4, 7);
    show("%c%%%q", 'z');
    show("%05d", -42);
    // A line feed on the last row scrolls at the next character, not at once.
    TXW_tWindow* two = nullptr;
    ASSERT_EQ(TXW_Open(0, 3, 10, 2, 0, TXW_kNoFrame, nullptr, 0, &two), 0);
    TXW_Printf(two, "a\nb\n");
    before_scroll = Row(0, 3, 1) + Row(0, 4, 1);
    TXW_Printf(two, "c");
    after_scroll = Row(0, 3, 1) + Row(0, 4, 1);
  })) << "seed " << bench.seed();
  const std::vector<std::pair<std::string, std::string>> want = {
      {"%-05d|", "42***|"},          {"%05d|", "00042|"},      {"%x %X", "FF ABC"},
      {"%d %u", "-5 65535"},         {"%ld %lu", "-70000 4000000000"},
      {"%o %b", "10 101"},           {"%5s|%-5s|", "   ab|cd   |"},
      {"%.3s|%*d|", "abc|   7|"},    {"%c%%%q", "z%q"},        {"%05d", "-0042"}};
  EXPECT_EQ(printed, want);
  EXPECT_EQ(before_scroll, "ab");
  EXPECT_EQ(after_scroll, "bc");
}

TEST(TextWindows, ClosingRepaintsWhatWasBelowAndKeepsDialogsOnTop) {
  Bench bench(344);
  std::string under_after_close, dialog_after_close, golden;
  ASSERT_TRUE(bench.RunProgram([&] {
    TXW_Init();
    TXW_tWindow* back = nullptr;
    ASSERT_EQ(TXW_Open(0, 0, 30, 8, 0, 0, "Back", 0, &back), 0);
    TXW_Printf(back, "underneath");
    TXW_tWindow* d1 = nullptr;
    TXW_tWindow* d2 = nullptr;
    ASSERT_EQ(TXW_Open(0, 0, 20, 3, 1, TXW_kTopmost, "One", 0, &d1), 0);
    ASSERT_EQ(TXW_Open(15, 2, 20, 3, 4, TXW_kTopmost, "Two", 0, &d2), 0);
    TXW_Printf(d2, "second");
    // Output into the window below is drawn, then the dialogs again on top of it.
    TXW_Printf(back, "\nmore");
    EXPECT_EQ(Row(16, 3, 6), "second");
    TXW_Close(d1);
    under_after_close = Row(1, 1, 10);
    dialog_after_close = Row(16, 3, 6);
    golden = dos::ScreenDump(*dos::ThisPc());
  })) << "seed " << bench.seed();
  EXPECT_EQ(under_after_close, "underneath");
  EXPECT_EQ(dialog_after_close, "second");
  EXPECT_NE(golden.find("Two"), std::string::npos);
  EXPECT_EQ(golden.find("One"), std::string::npos);
}

}  // namespace
}  // namespace kvpumpd
