// LZEXPAND in a Windows session over an in-memory DOS side: compressed files expand, plain
// ones pass through, and every failure gives its LZERROR code.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/win16/tests/win_fixture.h"
#include "platform/winlibs/lzexpand.h"
#include "platform/winlibs/szdd.h"

namespace win {
namespace {

using testing::RunWindows;

// Puts packed and plain files on the DOS side, then opens, copies and reads them through the LZ
// calls inside a task, where the results are compared with the original bytes. Bytes makes
// repeatable content from a seed, alternating 1,500 random bytes with 1,500 of a seven-letter
// cycle, and Packed turns it into an SZDD file. One test covers whole copies, the other reads in
// pieces and failures.
std::string Bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 3000 < 1500 ? rng() : 'k' + i % 7);
  return s;
}

std::string Packed(const std::string& plain) {
  std::vector<uint8_t> out;
  szdd::Compress({reinterpret_cast<const uint8_t*>(plain.data()), plain.size()}, 'E', &out);
  return std::string(out.begin(), out.end());
}

TEST(LzExpand, CopiesCompressedAndPlainFilesExpanded) {
  const std::string big = Bytes(100000, 5);
  const std::string small = "plain text, not compressed\r\n";
  RunWindows([&](testing::WinEnv& env) {
    env.dos.AddFile("A:\\KVSETUP.EX_", Packed(big));
    env.dos.AddFile("A:\\README.TXT", small);
    env.dos.AddFile("A:\\EMPTY.DA_", Packed(""));
    testing::RunAsTask([&] {
      EXPECT_EQ(LZStart(), 1);
      struct Case {
        const char* from;
        const char* to;
        const std::string* want;
      };
      // Named, because Case keeps a pointer to the expected text.
      const std::string empty;
      const Case cases[] = {{"A:\\KVSETUP.EX_", "C:\\TEMP\\KVSETUP.EXE", &big},
                            {"A:\\README.TXT", "C:\\TEMP\\README.TXT", &small},
                            {"A:\\EMPTY.DA_", "C:\\TEMP\\EMPTY.DAT", &empty}};
      env.dos.AddDirectory("C:\\TEMP");
      for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        OFSTRUCT in_of, out_of;
        const int in = LZOpenFile(c.from, &in_of, OF_READ);
        ASSERT_GE(in, 0);
        // The address, not the content, tells the plain case apart: small is the one expected text
        // that was stored unpacked.
        EXPECT_EQ(in >= kLzHandleBase, c.want != &small);   // only compressed files get LZ handles
        const int out = LZOpenFile(c.to, &out_of, OF_CREATE);
        ASSERT_GE(out, 0);
        // The result counts expanded bytes written, so for KVSETUP.EX_ it is 100,000, not the
        // packed size.
        EXPECT_EQ(CopyLZFile(in, out), static_cast<LONG>(c.want->size()));
        LZClose(in);
        LZClose(out);
        EXPECT_EQ(env.dos.FileContent(c.to), *c.want);
      }
      LZDone();
    });
  });
}

TEST(LzExpand, ReadsInPiecesAndReportsFailures) {
  const std::string text = Bytes(5000, 9);
  RunWindows([&](testing::WinEnv& env) {
    env.dos.AddFile("C:\\DIST\\DATA.BI_", Packed(text));
    std::string bad_mode = Packed("abc");
    // Byte 8 is the mode byte, straight after the eight magic bytes.
    bad_mode[8] = 'Q';
    env.dos.AddFile("C:\\DIST\\MODE.BI_", bad_mode);
    const std::string whole = Packed(text);
    // The header survives and still promises 5,000 bytes, but half of the file is gone. The open
    // itself must report this, before any read.
    env.dos.AddFile("C:\\DIST\\CUT.BI_", whole.substr(0, whole.size() / 2));
    testing::RunAsTask([&] {
      OFSTRUCT of;
      const int h = LZOpenFile("C:\\DIST\\DATA.BI_", &of, OF_READ);
      ASSERT_GE(h, kLzHandleBase);
      std::string got;
      // An odd size, so pieces do not line up with the text: 5,000 is 15 times 333 plus 5.
      char piece[333];
      int n;
      while ((n = LZRead(h, piece, sizeof piece)) > 0) got.append(piece, static_cast<size_t>(n));
      // The loop also stops on a negative error code; zero shows that it was the end of the data.
      EXPECT_EQ(n, 0);
      EXPECT_EQ(got, text);
      LZClose(h);
      EXPECT_EQ(LZRead(h, piece, 1), LZERROR_BADINHANDLE);   // closed

      EXPECT_EQ(LZOpenFile("C:\\DIST\\NONE.BI_", &of, OF_READ), LZERROR_BADINHANDLE);
      // DOS error 2, file not found; the return value alone does not tell this.
      EXPECT_EQ(of.nErrCode, 2u);
      EXPECT_EQ(LZOpenFile("C:\\DIST\\MODE.BI_", &of, OF_READ), LZERROR_UNKNOWNALG);
      EXPECT_EQ(LZOpenFile("C:\\DIST\\CUT.BI_", &of, OF_READ), LZERROR_READ);
      EXPECT_EQ(LZCopy(LZERROR_BADINHANDLE, 5), LZERROR_BADINHANDLE);
      const int src = LZOpenFile("C:\\DIST\\DATA.BI_", &of, OF_READ);
      // The source is valid here, so the error must name the output handle.
      EXPECT_EQ(LZCopy(src, -1), LZERROR_BADOUTHANDLE);
      LZClose(src);
    });
  });
}

}  // namespace
}  // namespace win
