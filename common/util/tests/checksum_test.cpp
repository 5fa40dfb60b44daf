// The block checksum: the system's vectors, the tail packing, pieces of a block, and the
// 16-bit path agreeing with the 32-bit one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/util/checksum.h"

using namespace common_stream_testprog;

namespace {

uint32_t Sum(const std::vector<uint8_t>& bytes) {
  uint32_t s = 0;
  CHK_Sum32(bytes.data(), static_cast<uint32_t>(bytes.size()), 0, &s);
  return s;
}

std::vector<uint8_t> Text(const char* t) { return {t, t + std::strlen(t)}; }

// Bytes from a fixed generator, so that every run sums the same block.
std::vector<uint8_t> Noise(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 0x12345678;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return v;
}

TEST(Checksum, MatchesTheSystemsVectors) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t sum;
  };
  const Case cases[] = {
      {Text("abc"), 0x00C2C4C6},
      {Text("abcd"), 0xC8C6C4C2},
      {Text("abcde"), 0x918D8A4F},
      {std::vector<uint8_t>(512, 0), 0},
      {{}, 0},
      {{0x01}, 0x02},              // 1 byte: t = 01
      {{0x01, 0x02}, 0x0204},      // 2 bytes: t = 0102, big-endian
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF},  // rotation carries bit 31 round
      {{0x00, 0x00, 0x00, 0x80}, 0x00000001},
  };
  for (const Case& c : cases) {
    uint32_t s = 0;
    const uint16_t low = CHK_Sum32(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), 0, &s);
    EXPECT_EQ(s, c.sum) << c.bytes.size() << " bytes";
    EXPECT_EQ(low, static_cast<uint16_t>(c.sum));
  }
}

TEST(Checksum, PiecesOfMultiplesOf4GiveTheWholeBlocksSum) {
  const std::vector<uint8_t> block = Noise(4099);
  const uint32_t whole = Sum(block);
  for (const uint32_t piece : {4u, 8u, 512u, 1024u, 4096u}) {
    uint32_t s = 0;
    uint32_t off = 0;
    while (off < block.size()) {
      const uint32_t n = std::min<uint32_t>(piece, static_cast<uint32_t>(block.size()) - off);
      CHK_Sum32(block.data() + off, n, 0, &s);
      off += n;
    }
    EXPECT_EQ(s, whole) << "pieces of " << piece;
  }
  // A piece that is not a multiple of 4 packs its tail on its own: another sum.
  uint32_t s = 0;
  CHK_Sum32(block.data(), 3, 0, &s);
  CHK_Sum32(block.data() + 3, static_cast<uint32_t>(block.size()) - 3, 0, &s);
  EXPECT_NE(s, whole);
}

TEST(Checksum, SixteenBitPathAgreesWithThe32BitPath) {
  for (const size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 64u, 1001u, 4096u}) {
    const std::vector<uint8_t> block = Noise(n);
    for (const uint32_t start : {0u, 0x80000000u, 0xFFFFFFFFu, 0x7FFF8001u}) {
      uint32_t a = start, b = start;
      _CHK_Sum32Dwords(block.data(), static_cast<uint32_t>(n), &a);
      _CHK_Sum32Words(block.data(), static_cast<uint32_t>(n), &b);
      EXPECT_EQ(a, b) << n << " bytes from " << start;
    }
  }
  const std::vector<uint8_t> ones(8, 0xFF);
  uint32_t b = 0;
  _CHK_Sum32Words(ones.data(), 8, &b);
  EXPECT_EQ(b, Sum(ones));
}

TEST(Checksum, ProcessorTestReadsTheFlagsBits) {
  EXPECT_EQ(CHK_FlagsSay386(0xF002, 0xF002), 0);  // bits 12 to 15 stuck at 1
  EXPECT_EQ(CHK_FlagsSay386(0x0002, 0x0002), 0);  // bits 12 to 15 stuck at 0
  EXPECT_EQ(CHK_FlagsSay386(0x0002, 0x7002), 1);
  EXPECT_EQ(CHK_FlagsSay386(0x7002, 0x7002), 1);  // not all four stuck: 32-bit
  EXPECT_EQ(CHK_Is386(), 1);
}

}  // namespace
