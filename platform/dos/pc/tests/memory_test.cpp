// Addresses wrap as in real mode; far pointers and words are little-endian.
#include <gtest/gtest.h>

#include "platform/dos/pc/memory.h"

namespace dos {
namespace {

// The segment times 16 plus the offset, kept to 20 bits: 1234h:5678h gives 12340h + 5678h =
// 179B8h, and FFFFh:0010h gives 100000h, which wraps to 0.
TEST(Memory, LinearAddressesWrapAtOneMegabyte) {
  struct Case {
    uint16_t seg, off;
    uint32_t linear;
  } const cases[] = {
      {0x0000, 0x0000, 0x00000}, {0x0040, 0x006C, 0x0046C}, {0xB800, 0x0000, 0xB8000},
      {0x1234, 0x5678, 0x179B8}, {0xFFFF, 0x000F, 0xFFFFF}, {0xFFFF, 0x0010, 0x00000},
      {0xFFFF, 0xFFFF, 0x0FFEF},
  };
  for (const Case& c : cases) EXPECT_EQ(Linear(c.seg, c.off), c.linear) << c.seg << ":" << c.off;
}

TEST(Memory, WordsAndFarPointersAreLittleEndianAndAliasAcrossSegments) {
  Memory m;
  // The offset comes first, in the structure and in memory alike: 1234h lies at 20h and the
  // segment F000h at 22h.
  m.WriteFar(0x0000, 0x0020, FarPtr{0x1234, 0xF000});
  EXPECT_EQ(m.Read8(0, 0x20), 0x34);
  EXPECT_EQ(m.Read8(0, 0x21), 0x12);
  EXPECT_EQ(m.Read8(0, 0x22), 0x00);
  EXPECT_EQ(m.Read8(0, 0x23), 0xF0);
  EXPECT_EQ(m.Read32(0, 0x20), 0xF0001234u);
  // 0002:0000 is the same byte as 0000:0020.
  EXPECT_EQ((m.ReadFar(0x0002, 0x0000)), (FarPtr{0x1234, 0xF000}));
  m.Write32(0x0040, 0x006C, 0x001800AF);
  // 0046:000C is 460h + 0Ch = 46Ch, the same byte as 0040:006C.
  EXPECT_EQ(m.Read16(0x0046, 0x000C), 0x00AF);
  EXPECT_EQ(m.Read16(0x0046, 0x000E), 0x0018);
}

TEST(Memory, WordAtSegmentEndWrapsWithinTheSegment) {
  Memory m;
  m.Write16(0x1000, 0xFFFF, 0xBEEF);
  EXPECT_EQ(m.Read8(0x1000, 0xFFFF), 0xEF);
  EXPECT_EQ(m.Read8(0x1000, 0x0000), 0xBE);   // not 0x20000
  EXPECT_EQ(m.ReadLinear8(0x20000), 0x00);
}

TEST(Memory, SpansStopAtTheEndAndStringsStopAtNul) {
  Memory m;
  // FFFF:0000 is linear FFFF0h, 16 bytes below the top. A span is one contiguous piece and can't
  // wrap, so it comes back shorter than asked, and callers must go by its size.
  EXPECT_EQ(m.Span(0xFFFF, 0x0000, 64).size(), 16u);
  EXPECT_EQ(m.LinearSpan(0x100, 64).size(), 64u);
  auto s = m.Span(0xB800, 0, 4);
  s[0] = 'A';
  EXPECT_EQ(m.Read8(0xB800, 0), 'A');
  m.WriteString(0x2000, 0x10, "C:\\KV");
  EXPECT_EQ(m.ReadString(0x2000, 0x10), "C:\\KV");
  EXPECT_EQ(m.ReadString(0x2000, 0x10, 2), "C:");
  // Five characters fill 10h to 14h, and WriteString ends them with a zero at 15h.
  EXPECT_EQ(m.Read8(0x2000, 0x15), 0);
}

}  // namespace
}  // namespace dos
