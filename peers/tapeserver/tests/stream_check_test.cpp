// The stand-in's reading of backup streams: a tree of files of the sizes that matter, fed in
// pieces that do not fall on unit bounds; failed and shrunk files inside a sound session; the
// faults that make a session unsound; and kvdump's output and exit codes.
#include "peers/tapeserver/stream_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "peers/tapeserver/media_wire.h"
#include "peers/tapeserver/tests/stream_builder.h"

namespace tapeserver::testing {
namespace {

// The i >> 9 term moves the pattern on by one in each 512-byte block. Without it i * 7 would
// repeat exactly (512 * 7 = 14 * 256), all blocks would be alike, and a data unit that was
// repeated or swapped would still compare and sum the same.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
  return b;
}

// The last piece is whatever remains, so 1536 bytes go in as 700, 700 and 136. Finish() must
// follow the last Feed(), since the tests read the checker's verdict after it.
StreamChecker Check(const std::vector<uint8_t>& s, size_t piece = 700) {
  StreamChecker c;
  for (size_t at = 0; at < s.size(); at += piece) c.Feed(s.data() + at, std::min(piece, s.size() - at));
  c.Finish();
  return c;
}

// Gives the first item of that name, or nullptr. The pointer leads into the checker's own list, so
// it must not outlive `c`.
const StreamItem* Find(const StreamChecker& c, const std::string& name) {
  for (const StreamItem& i : c.items())
    if (i.name == name) return &i;
  return nullptr;
}

TEST(StreamCheck, ATreeOfEveryFileSizeIsCataloguedWhole) {
  StreamBuilder b;
  const std::string dir = EncodedPath("WS1", "C", {"DOC"}, true);
  b.Directory(dir, 0x12, 5555);
  // 511, 512 and 513 lie on both sides of a unit bound, 0 has no data unit, and 5000 ends part way
  // through its tenth.
  const size_t sizes[] = {0, 1, 511, 512, 513, 5000};
  for (size_t n : sizes) {
    // Times differ from file to file and two files get attributes of their own, so an item that
    // took over its neighbour's header would show.
    b.File(EncodedPath("WS1", "C", {"DOC", "F" + std::to_string(n)}), Bytes(n, uint8_t(n)),
           n == 1 ? 0x21 : n == 511 ? 0x22 : 0x20, 3000 + uint32_t(n));
  }
  const StreamChecker c = Check(b.Finish());
  EXPECT_TRUE(c.sound());
  // The streamed text is evaluated only when the check fails, so faults()[0] is not touched on an
  // empty list.
  EXPECT_TRUE(c.faults().empty()) << c.faults()[0].what;
  EXPECT_EQ(c.pump_name(), "WS1\x01\x08");
  EXPECT_EQ(c.files(), std::size(sizes));
  EXPECT_EQ(c.failed_files(), 0u);
  const StreamItem* d = Find(c, dir);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kind, ItemKind::kDirectory);
  EXPECT_TRUE(d->closed);
  EXPECT_EQ(d->attributes, 0x12);
  EXPECT_EQ(d->mtime_s, 5555u);
  for (size_t n : sizes) {
    const StreamItem* f = Find(c, EncodedPath("WS1", "C", {"DOC", "F" + std::to_string(n)}));
    ASSERT_NE(f, nullptr) << n;
    EXPECT_TRUE(f->good()) << n;
    EXPECT_EQ(f->size, n);
    // Rounds up to whole units: 0 gives 0, 512 gives 1, 513 gives 2.
    EXPECT_EQ(f->data_units, (n + 511) / 512) << n;
    // One unit is counted on top of the data units, so 513 bytes make 512 * (1 + 2) = 1536, and an
    // empty file still counts 512.
    EXPECT_EQ(f->bytes_written, 512 * (1 + (n + 511) / 512)) << n;
    EXPECT_EQ(f->mtime_s, 3000 + n);
    EXPECT_EQ(f->attributes, n == 1 ? 0x21 : n == 511 ? 0x22 : 0x20);
  }
  EXPECT_EQ(Find(c, EncodedPath("WS1", "C", {"DOC", "F0"}))->checksum, 0u);
  // The sum is of true file sizes, 6537, without the padding that fills the last units.
  EXPECT_EQ(c.data_bytes(), 0u + 1 + 511 + 512 + 513 + 5000);
}

// A file that could not be opened, and one that shrank while it was read, are catalogued as
// failed files; the session around them stays sound and the next file is read in step.
TEST(StreamCheck, FailedAndShrunkFilesAreFailedFilesInASoundSession) {
  StreamBuilder b;
  const std::string busy = EncodedPath("WS1", "C", {"BUSY.DAT"});
  const std::string shrunk = EncodedPath("WS1", "C", {"SHRUNK.DAT"});
  const std::string after = EncodedPath("WS1", "C", {"AFTER.DAT"});
  b.File(busy, Bytes(3000, 1), 0x20, 1, 0x11, 2340);
  // The last argument limits the data to two units, where 3000 bytes would need six.
  b.File(shrunk, Bytes(3000, 2), 0x20, 1, 0, 0, 2);
  b.File(after, Bytes(700, 3));
  // Pieces of exactly one unit here, where the default of 700 bytes straddles the bounds.
  const StreamChecker c = Check(b.Finish(), 512);
  EXPECT_TRUE(c.sound());
  EXPECT_EQ(c.failed_files(), 2u);
  EXPECT_EQ(Find(c, busy)->failures, 0x11u);
  EXPECT_EQ(Find(c, busy)->status, 2340);
  EXPECT_FALSE(Find(c, shrunk)->good());
  EXPECT_EQ(Find(c, shrunk)->data_units, 2u);
  // This file can only be good if the reader found the right unit after both failed ones.
  EXPECT_TRUE(Find(c, after)->good());
}

TEST(StreamCheck, FaultsMakeASessionUnsound) {
  const std::string f = EncodedPath("WS1", "C", {"A.TXT"});
  struct Case {
    const char* what;
    // Builds the stream when the loop calls it. The lambdas hold `f` by reference, so `f` has to
    // be declared before the table and outlive it.
    std::function<std::vector<uint8_t>()> make;
    bool aborted;
  } cases[] = {
      {"cut before the end unit",
       [&] {
         StreamBuilder b;
         b.File(f, Bytes(1500, 1));
         auto s = b.Finish();
         // Takes off 16384 - 2048 = 14336 bytes, which is 28 whole units, so the cut falls on a
         // unit bound and only the missing end can be at fault.
         s.resize(s.size() - 16384 + 512 * 4);
         return s;
       },
       false},
      {"cut inside a file's data",
       [&] {
         StreamBuilder b;
         b.File(f, Bytes(1500, 1));
         // Taken without Finish(), so the stream stops after the file; two more units then come
         // off its end.
         auto s = b.bytes();
         s.resize(s.size() - 512 * 2);
         return s;
       },
       false},
      {"data that do not match their checksum",
       [&] {
         StreamBuilder b;
         // Has to come before File(), because it acts on the next checksum written.
         b.CorruptNextChecksum();
         b.File(f, Bytes(1500, 1));
         return b.Finish();
       },
       false},
      {"a unit without a chain between items",
       [&] {
         StreamBuilder b;
         uint8_t junk[512];
         std::memset(junk, 0x5A, sizeof junk);
         b.RawUnit(junk);
         b.File(f, Bytes(10, 1));
         return b.Finish();
       },
       false},
      {"an aborted backup", [&] {
         StreamBuilder b;
         b.File(f, Bytes(10, 1));
         return b.Finish(true);
       },
       true},
  };
  for (const Case& k : cases) {
    const StreamChecker c = Check(k.make());
    EXPECT_FALSE(c.sound()) << k.what;
    EXPECT_EQ(c.aborted(), k.aborted) << k.what;
    // An aborted session is unsound without any fault listed; the other four must list at least
    // one and not count as aborted.
    EXPECT_EQ(c.faults().empty(), k.aborted) << k.what;
  }
}

// --- kvdump ------------------------------------------------------------------------------------

struct DumpRun {
  int code;
  std::string out;
};

DumpRun Dump(const std::string& args) {
  // Error output is joined to standard output, so usage errors can be looked for in `out` too. The
  // shell splits `args` at spaces.
  const std::string cmd = std::string(KV_KVDUMP) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  DumpRun r{-1, {}};
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // Called after reading to the end of the pipe; a child with much to print could otherwise block
  // on a full pipe. A child killed by a signal gives code -1.
  const int st = pclose(p);
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class KvdumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kvdump_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string p = dir_ + "/" + name;
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // kvdump is given its path.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  std::string dir_;
};

TEST_F(KvdumpTest, PrintsAMediaFileUnitByUnit) {
  StreamBuilder b;
  b.File(EncodedPath("WS1", "C", {"DOC", "A.TXT"}), Bytes(600, 4));
  b.File(EncodedPath("WS1", "C", {"LOCKED.DAT"}), Bytes(100, 4), 0x20, 1, 0x01, 2340);
  const auto stream = b.Finish(false, 0);
  // `bytes` counts the stream alone; the label that goes in front of it is not included.
  MediaLabel l{.session = 7, .job = 3, .bytes = stream.size(), .state = kMediaComplete, .pump = "WS1"};
  std::vector<uint8_t> file(kMediaLabelSize);
  MediaEncodeLabel(l, file.data());
  file.insert(file.end(), stream.begin(), stream.end());
  const DumpRun r = Dump(Write("s7.kvm", file));
  // A failed file does not change the exit code as long as the stream is sound.
  EXPECT_EQ(r.code, 0) << r.out;
  // The 600 bytes of A.TXT fill two data units, which puts its header at unit 2, data at 3 and 4,
  // and trailer at 5.
  for (const char* want : {
           "media file: session 7, job 3, pump 'WS1', complete",
           "unit 0: ZQPH header 'WS1/'",
           "unit 2: ZQFH header 'WS1/C:\\DOC\\A.TXT'",
           "DOS1(attr 20h", "DATA(kind 1, 600 bytes)",
           "unit 3: data 1 of 2 of 'WS1/C:\\DOC\\A.TXT'",
           "unit 5: ZQFH trailer 'WS1/C:\\DOC\\A.TXT'",
           "TRLR(checksum", "failures 1h",
           "PPDN header",
           "2 files (1 failed)",
           "failed file 'WS1/C:\\LOCKED.DAT': status 2340, failures 1h",
           "stream: sound"}) {
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  }
}

TEST_F(KvdumpTest, ExitCodes) {
  StreamBuilder b;
  b.File(EncodedPath("WS1", "C", {"A"}), Bytes(10, 1));
  // Copied before Finish() below, so this one has no end unit.
  auto cut = b.bytes();
  const std::string good = Write("good", b.Finish());
  const std::string bad = Write("cut", cut);
  struct {
    std::string args;
    int code;
    // Exit code 0 is for help or a sound stream, 1 for a stream that was read but is unsound, and
    // 2 for wrong arguments or a file that cannot be read.
    const char* says;
  } cases[] = {
      {"--help", 0, "usage: kvdump"},
      {"", 2, "no file given"},
      {"--bogus " + good, 2, "unknown option '--bogus'"},
      {dir_ + "/absent", 2, "cannot read"},
      {good + " " + good, 2, "more than one file"},
      {"--summary " + good, 0, "stream: sound"},
      {bad, 1, "ends without its end unit"},
  };
  for (const auto& k : cases) {
    const DumpRun r = Dump(k.args);
    EXPECT_EQ(r.code, k.code) << k.args << "\n" << r.out;
    EXPECT_NE(r.out.find(k.says), std::string::npos) << k.args << "\n" << r.out;
  }
  // The summary must leave out the unit lines.
  EXPECT_EQ(Dump("--summary " + good).out.find("unit 0:"), std::string::npos);
}

}  // namespace
}  // namespace tapeserver::testing
