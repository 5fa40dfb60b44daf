// The SZDD codec: a hand-assembled file against the format, round trips of the sizes the
// distribution files come in, and damaged input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/winlibs/szdd.h"

namespace win::szdd {
namespace {

std::vector<uint8_t> Header(uint32_t length, uint8_t mode = kModeLzss) {
  std::vector<uint8_t> h(kMagic, kMagic + sizeof(kMagic));
  h.push_back(mode);
  h.push_back('E');
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(length >> (8 * i)));
  return h;
}

// Built by hand from the format: literals "ab", a reference to their window position 4080
// that overlaps what it writes (6 bytes: "ababab"), and a reference to position 0 of the
// blank-filled window (3 blanks).
TEST(Szdd, HandAssembledFileExpands) {
  std::vector<uint8_t> f = Header(11);
  const uint8_t body[] = {0x03, 'a', 'b', 0xF0, 0xF3, 0x00, 0x00};
  f.insert(f.end(), std::begin(body), std::end(body));
  std::vector<uint8_t> out;
  ASSERT_EQ(Expand(f, &out), Status::kOk);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abababab   ");
  EXPECT_EQ(MissingChar(f), 'E');
}

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  // A random block of 4,000 bytes repeated with one changed byte in each copy: random bytes
  // have no short matches, so the compressor must reach back almost a whole window, and
  // 100,000 bytes wrap the window many times.
  std::mt19937 rng(seed);
  std::vector<uint8_t> block(4000);
  for (auto& b : block) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = block[i % block.size()];
  for (size_t i = 1999; i < n; i += 4000) d[i] ^= 0x5A;
  return d;
}

TEST(Szdd, RoundTripsByteForByte) {
  struct Case {
    size_t size;
    bool repetitive;
  };
  const Case cases[] = {{0, false}, {1, false}, {4096, false}, {4096, true}, {100000, true},
                        {100000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << (c.repetitive ? " repetitive" : " random"));
    std::vector<uint8_t> data;
    if (c.repetitive) {
      data = Pattern(c.size, 7);
    } else {
      std::mt19937 rng(static_cast<uint32_t>(c.size));
      data.resize(c.size);
      for (auto& b : data) b = static_cast<uint8_t>(rng());
    }
    std::vector<uint8_t> packed, back;
    Compress(data, 'E', &packed);
    ASSERT_EQ(Expand(packed, &back), Status::kOk);
    EXPECT_EQ(back, data);
    if (c.repetitive && c.size == 100000) {
      // Only references across nearly the whole window can give this.
      EXPECT_LT(packed.size(), data.size() / 4);
    }
  }
}

TEST(Szdd, RunsOfOneByteUseOverlappingReferences) {
  const std::vector<uint8_t> data(5000, 'x');
  std::vector<uint8_t> packed, back;
  Compress(data, 'T', &packed);
  ASSERT_EQ(Expand(packed, &back), Status::kOk);
  EXPECT_EQ(back, data);
  EXPECT_LT(packed.size(), 700u);
}

TEST(Szdd, DamagedInputIsRefused) {
  std::vector<uint8_t> good;
  Compress(Pattern(9000, 3), 'E', &good);
  std::vector<uint8_t> out;

  std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  EXPECT_EQ(Expand(cut, &out), Status::kTruncated);

  std::vector<uint8_t> mode = good;
  mode[8] = 'B';
  EXPECT_EQ(Expand(mode, &out), Status::kUnknownMode);

  std::vector<uint8_t> huge = Header(0xFFFFFFF0u);
  huge.push_back(0xFF);
  EXPECT_EQ(Expand(huge, &out), Status::kTooLong);

  const std::vector<uint8_t> plain = {'M', 'Z', 0, 0};
  EXPECT_EQ(Expand(plain, &out), Status::kNotSzdd);
  EXPECT_FALSE(IsSzdd(plain));
  // A header whose body is missing altogether, and one of length 0 that needs no body.
  EXPECT_EQ(Expand(Header(5), &out), Status::kTruncated);
  EXPECT_EQ(Expand(Header(0), &out), Status::kOk);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace win::szdd
