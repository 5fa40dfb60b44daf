// The C run time on a booted DOS machine: text-mode round trips, sharing through sopen,
// file times and error numbers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dos/crt/crt.h"
#include "platform/dos/shell/command.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"

namespace dos {
namespace {

namespace fsys = std::filesystem;

class CrtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvdoscrtXXXXXX";
    root_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fsys::remove_all(root_); }
  std::string HostBytes(const std::string& name) {
    std::ifstream in(root_ + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void OnDos(const std::function<void()>& body) {
    sim::testing::SeedTrace trace(sim::testing::TestSeed(1));
    sim::World w(sim::WorldConfig{.seed = trace.seed()});
    sim::Machine* m = w.AddMachine({.name = "pc"});
    bool done = false;
    m->Spawn("main", [&] {
      {
        BootConfig cfg;
        cfg.dos.drives[2].kind = DriveKind::kFixed;
        cfg.dos.drives[2].host_dir = root_;
        Boot(*m, cfg);
        body();
        done = true;
      }
      m->Exit();
    });
    w.RunUntil([&] { return done; }, sim::Sec(60));
    ASSERT_TRUE(done);
  }
  std::string root_;
};

TEST_F(CrtTest, TextModeRoundTripsWithCrLfAndCtrlZ) {
  std::string text_read, bin_read;
  long pos_after_line = -1;
  OnDos([&] {
    crt::FILE* f = crt::fopen("C:\\NOTES.TXT", "wt");
    ASSERT_NE(f, nullptr);
    crt::fputs("one\ntwo\n", f);
    crt::fprintf(f, "%d\rlone\n", 3);
    crt::fclose(f);
    f = crt::fopen("C:\\NOTES.TXT", "ab");
    crt::fwrite("\x1A" "after", 1, 6, f);
    crt::fclose(f);
    f = crt::fopen("C:\\NOTES.TXT", "rt");
    char line[64];
    ASSERT_NE(crt::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "one\n");
    pos_after_line = crt::ftell(f);
    while (crt::fgets(line, sizeof line, f)) text_read += line;
    EXPECT_TRUE(crt::feof(f));
    crt::fclose(f);
    // A line longer than the limit comes in pieces, the line feed kept at the end.
    f = crt::fopen("C:\\NOTES.TXT", "rt");
    ASSERT_NE(crt::fgets(line, 3, f), nullptr);
    EXPECT_STREQ(line, "on");
    crt::fclose(f);
    int fd = crt::open("C:\\NOTES.TXT", crt::O_RDONLY | crt::O_BINARY);
    char raw[64] = {};
    int n = crt::read(fd, raw, sizeof raw);
    bin_read.assign(raw, n > 0 ? static_cast<size_t>(n) : 0);
    crt::close(fd);
  });
  EXPECT_EQ(HostBytes("NOTES.TXT"), std::string("one\r\ntwo\r\n3\rlone\r\n\x1A" "after"));
  EXPECT_EQ(text_read, "two\n3\rlone\n");   // a lone CR stays; Ctrl-Z ends the text
  EXPECT_EQ(pos_after_line, 5);
  EXPECT_EQ(bin_read, HostBytes("NOTES.TXT"));
}

TEST_F(CrtTest, SharingFlagsFileTimesAndErrorNumbers) {
  OnDos([&] {
    int a = crt::sopen("C:\\DATA.BIN", crt::O_RDWR | crt::O_CREAT | crt::O_BINARY, crt::SH_DENYWR);
    ASSERT_GE(a, 0);
    EXPECT_EQ(crt::sopen("C:\\DATA.BIN", crt::O_WRONLY | crt::O_BINARY, crt::SH_DENYNO), -1);
    EXPECT_EQ(crt::Errno(), crt::kEACCES);
    int b = crt::sopen("C:\\DATA.BIN", crt::O_RDONLY | crt::O_BINARY, crt::SH_DENYNO);
    EXPECT_GE(b, 0);
    crt::close(b);
    EXPECT_EQ(crt::write(a, "12345", 5), 5);
    EXPECT_EQ(crt::chsize(a, 2), 0);
    const unsigned date = (14 << 9) | (10 << 5) | 30, time = (1 << 11) | (30 << 5);
    EXPECT_EQ(crt::setftime(a, date, time), 0);
    EXPECT_EQ(crt::close(a), 0);
    EXPECT_EQ(crt::close(a), -1);
    EXPECT_EQ(crt::Errno(), crt::kEBADF);
    crt::find_t f;
    ASSERT_EQ(crt::findfirst("C:\\*.BIN", 0, &f), 0);
    EXPECT_EQ(f.name, "DATA.BIN");
    EXPECT_EQ(f.size, 2u);
    EXPECT_EQ(f.wr_date, date);
    EXPECT_EQ(f.wr_time, time);
    EXPECT_EQ(crt::findnext(&f), -1);
    EXPECT_EQ(crt::open("C:\\NODIR\\X", crt::O_RDONLY), -1);
    EXPECT_EQ(crt::Errno(), crt::kENOENT);
    std::string tmp = crt::tmpnam();
    EXPECT_NE(crt::access(tmp.c_str(), 0), 0);
    EXPECT_STREQ(crt::getenv("COMSPEC"), "C:\\COMMAND.COM");
    crt::diskfree_t df;
    EXPECT_EQ(crt::getdiskfree(3, &df), 0);
    EXPECT_EQ(crt::getdiskfree(12, &df), -1);
  });
}

}  // namespace
}  // namespace dos
