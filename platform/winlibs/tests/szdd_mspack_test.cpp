// An outside judge of our compressor: libmspack's SZDD expander reads what Compress wrote,
// byte for byte, for the sizes the distribution files come in.
#include <gtest/gtest.h>
#include <mspack.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/winlibs/szdd.h"

namespace win::szdd {
namespace {

// Packs generated data with Compress, writes it to a temporary directory, has libmspack expand it
// there and compares the result with the original. The cases reuse the same two file names, and
// one generator runs through them all, so changing the order of cases changes their data.
TEST(SzddMspack, LibmspackExpandsOurFiles) {
  char tmpl[] = "/tmp/kv_szdd_mspack_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  msszdd_decompressor* d = mspack_create_szdd_decompressor(nullptr);
  ASSERT_NE(d, nullptr);
  struct Case {
    size_t size;
    bool repetitive;
  };
  const Case cases[] = {{0, false}, {1, false}, {4096, true}, {4096, false}, {100000, true},
                        {100000, false}};
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << (c.repetitive ? " repetitive" : " random"));
    // Slightly shorter than the 4,096-byte window, so repeats lie almost a whole window back. The
    // XOR below changes the copies every 9,000 bytes: none in the 4,096-byte case, values 0 to 11
    // over 100,000 bytes.
    std::vector<uint8_t> block(3999);
    for (auto& b : block) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> data(c.size);
    for (size_t i = 0; i < c.size; ++i)
      data[i] = c.repetitive ? static_cast<uint8_t>(block[i % block.size()] ^ (i / 9000))
                             : static_cast<uint8_t>(rng());
    std::vector<uint8_t> packed;
    Compress(data, 'E', &packed);
    const std::string in = dir + "/in.ex_", out = dir + "/out.exe";
    // The temporary stream closes with the statement, so libmspack sees the complete file.
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    ASSERT_EQ(d->decompress(d, in.c_str(), out.c_str()), MSPACK_ERR_OK);
    std::ifstream got(out, std::ios::binary);
    const std::vector<uint8_t> back((std::istreambuf_iterator<char>(got)),
                                    std::istreambuf_iterator<char>());
    EXPECT_EQ(back, data);
  }
  mspack_destroy_szdd_decompressor(d);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace win::szdd
