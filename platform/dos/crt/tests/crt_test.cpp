// The C run time on a booted DOS machine: text-mode round trips, fopen modes, sharing through
// sopen, file times and error numbers, stat and access, directories and temporary names, the
// keyboard, time, per-program state, memory and exit codes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dos/crt/crt.h"
#include "platform/dos/kernel/stub_format.h"
#include "platform/dos/pc/screen.h"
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

// Every fopen mode the programs use, with fclose's result and the count of open streams.
TEST_F(CrtTest, FopenModes) {
  OnDos([&] {
    std::vector<uint8_t> cfg(130);
    for (size_t i = 0; i < cfg.size(); ++i) cfg[i] = static_cast<uint8_t>(i == 7 ? '\n' : i);
    crt::FILE* f = crt::fopen("C:\\KVPUMP.CFG", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(crt::fwrite(cfg.data(), 1, cfg.size(), f), 130u);
    EXPECT_EQ(crt::flushall(), 1);
    EXPECT_EQ(crt::fclose(f), 0);
    EXPECT_EQ(crt::flushall(), 0);
    f = crt::fopen("C:\\KVPUMP.CFG", "rb");
    std::vector<uint8_t> back(200);
    EXPECT_EQ(crt::fread(back.data(), 1, back.size(), f), 130u);
    back.resize(130);
    EXPECT_EQ(back, cfg);
    EXPECT_TRUE(crt::feof(f));
    crt::fclose(f);

    f = crt::fopen("C:\\KVPUMP.DBG", "wt");
    crt::fputs("start\n", f);
    crt::fclose(f);
    f = crt::fopen("C:\\KVPUMP.DBG", "at");
    crt::fputs("more\n", f);
    crt::fclose(f);

    f = crt::fopen("C:\\SYSTEM.INI", "wt");
    crt::fputs("[boot]\nshell=x\n", f);
    crt::fclose(f);
    f = crt::fopen("C:\\SYSTEM.INI", "r+t");   // change in place
    ASSERT_NE(f, nullptr);
    char line[32];
    crt::fgets(line, sizeof line, f);
    EXPECT_EQ(crt::ftell(f), 8);
    crt::fseek(f, crt::ftell(f), 0);
    crt::fputs("SHELL", f);
    crt::fclose(f);

    f = crt::fopen("C:\\KESKV.CFG", "w+t");   // writing and reading, contents discarded
    ASSERT_NE(f, nullptr);
    crt::fprintf(f, "%s=%d\n", "PUMPS", 3);
    EXPECT_EQ(crt::fseek(f, 0, 0), 0);
    ASSERT_NE(crt::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "PUMPS=3\n");
    EXPECT_EQ(crt::fgets(line, sizeof line, f), nullptr);
    EXPECT_EQ(crt::fclose(f), 0);

    EXPECT_EQ(crt::fopen("C:\\NOSUCH.TXT", "r"), nullptr);
    EXPECT_EQ(crt::Errno(), crt::kENOENT);
    EXPECT_EQ(crt::fopen("C:\\X.TXT", "q"), nullptr);
    EXPECT_EQ(crt::Errno(), crt::kEINVAL);
  });
  EXPECT_EQ(HostBytes("KVPUMP.DBG"), "start\r\nmore\r\n");
  EXPECT_EQ(HostBytes("SYSTEM.INI"), "[boot]\r\nSHELL=x\r\n");
  EXPECT_EQ(HostBytes("KESKV.CFG"), "PUMPS=3\r\n");
}

// stat and access: existence, the write bit from the read-only attribute, size and time.
TEST_F(CrtTest, StatAndAccess) {
  fsys::create_directories(root_ + "/DIR");
  std::ofstream(root_ + "/SETUP.EXE") << "stub";
  OnDos([&] {
    SetLocalZone([] {
      TimeZone tz;
      ParseTz("EST5EDT", &tz);
      return tz;
    }());
    int fd = crt::open("C:\\README.TXT", crt::O_WRONLY | crt::O_CREAT | crt::O_BINARY);
    ASSERT_GE(fd, 0);
    crt::write(fd, "hello", 5);
    LocalTime when;   // 12 July 1994 10:30:20, summer time
    when.year = 1994, when.month = 7, when.day = 12, when.hour = 10, when.minute = 30, when.second = 20;
    crt::setftime(fd, PackDosDate(when), PackDosTime(when));
    crt::close(fd);
    ASSERT_EQ(crt::setfileattr("C:\\README.TXT", kAttrReadOnly | kAttrArchive), 0);

    crt::stat_t st;
    ASSERT_EQ(crt::stat("C:\\README.TXT", &st), 0);
    EXPECT_EQ(st.st_mode, crt::kS_IFREG | crt::kS_IREAD);   // read-only: no write bit
    EXPECT_EQ(st.st_size, 5u);
    EXPECT_EQ(st.st_dev, 2);
    when.isdst = -1;
    EXPECT_EQ(st.st_mtime_s, crt::mktime(&when));
    EXPECT_EQ(crt::localtime(st.st_mtime_s).hour, 10);
    ASSERT_EQ(crt::stat("SETUP.EXE", &st), 0);
    EXPECT_EQ(st.st_mode, crt::kS_IFREG | crt::kS_IREAD | crt::kS_IWRITE | crt::kS_IEXEC);
    ASSERT_EQ(crt::stat("C:\\DIR", &st), 0);
    EXPECT_EQ(st.st_mode & crt::kS_IFMT, crt::kS_IFDIR);
    ASSERT_EQ(crt::stat("C:\\", &st), 0);
    EXPECT_EQ(st.st_mode & crt::kS_IFMT, crt::kS_IFDIR);
    EXPECT_EQ(crt::stat("C:\\NOSUCH.TXT", &st), -1);
    EXPECT_EQ(crt::Errno(), crt::kENOENT);
    EXPECT_EQ(crt::stat("C:\\*.TXT", &st), -1);
    EXPECT_EQ(crt::Errno(), crt::kENOENT);
    EXPECT_EQ(crt::stat("Q:\\", &st), -1);

    struct Case {
      const char* path;
      int mode;
      int want, err;
    };
    const Case cases[] = {
        {"C:\\README.TXT", 0, 0, 0},  {"C:\\README.TXT", 4, 0, 0},
        {"C:\\README.TXT", 2, -1, crt::kEACCES}, {"C:\\SETUP.EXE", 2, 0, 0},
        {"C:\\DIR", 0, 0, 0},         {"C:\\NOSUCH.TXT", 0, -1, crt::kENOENT},
        {"C:\\NODIR\\X.TXT", 4, -1, crt::kENOENT},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.path) + " mode " + std::to_string(c.mode));
      EXPECT_EQ(crt::access(c.path, c.mode), c.want);
      if (c.want) {
        EXPECT_EQ(crt::Errno(), c.err);
      }
    }
  });
}

// Directories, drives and temporary names.
TEST_F(CrtTest, DirectoriesDrivesAndTemporaryNames) {
  OnDos([&] {
    EXPECT_EQ(crt::mkdir("C:\\WORK"), 0);
    EXPECT_EQ(crt::mkdir("C:\\WORK"), -1);
    EXPECT_EQ(crt::Errno(), crt::kEACCES);
    EXPECT_EQ(crt::mkdir("C:\\NO\\DEEPER"), -1);
    EXPECT_EQ(crt::Errno(), crt::kENOENT);
    EXPECT_EQ(crt::chdir("C:\\WORK"), 0);
    EXPECT_EQ(crt::getcwd(), "C:\\WORK");
    EXPECT_EQ(crt::getdrive(), 3);
    EXPECT_EQ(crt::chdrive(17), -1);   // no Q:
    EXPECT_EQ(crt::getdrive(), 3);
    // tmpnam skips a name that exists; the name alone lands in the current directory.
    crt::FILE* f = crt::fopen("TMP00001.$$$", "w");
    crt::fclose(f);
    std::string tmp = crt::tmpnam();
    EXPECT_NE(tmp, "TMP00001.$$$");
    f = crt::fopen(tmp.c_str(), "w");
    ASSERT_NE(f, nullptr);
    crt::fclose(f);
    EXPECT_EQ(crt::rename(tmp.c_str(), "KEEP.TXT"), 0);
    EXPECT_EQ(crt::rename("KEEP.TXT", "TMP00001.$$$"), -1);   // the new name exists
    EXPECT_EQ(crt::remove("TMP00001.$$$"), 0);
    EXPECT_EQ(crt::remove("TMP00001.$$$"), -1);
    EXPECT_EQ(crt::Errno(), crt::kENOENT);
    EXPECT_EQ(crt::remove("KEEP.TXT"), 0);
    EXPECT_EQ(crt::chdir(".."), 0);
    EXPECT_EQ(crt::rmdir("C:\\WORK"), 0);
  });
  EXPECT_TRUE(fsys::is_empty(root_)) << "no temporary file is left";
}

// getch, getche and kbhit through DOS and INT 16h: kbhit leaves the key, getch does not echo
// and gives extended keys as 0 and the code, getche echoes.
TEST_F(CrtTest, KeyboardThroughDosAndInt16) {
  std::string screen;
  OnDos([&] {
    Pc* pc = ThisPc();
    pc->InjectText("a");
    pc->InjectKey(0x4800);   // cursor up
    pc->InjectText("b");
    int polls = 0;
    while (!crt::kbhit() && ++polls < 100) {}
    EXPECT_EQ(crt::kbhit(), 1);
    EXPECT_EQ(crt::getch(), 'a');
    EXPECT_EQ(crt::getch(), 0);
    EXPECT_EQ(crt::getch(), 0x48);
    EXPECT_EQ(crt::getche(), 'b');
    EXPECT_EQ(crt::kbhit(), 0);
    screen = ScreenDump(*pc);
  });
  // Only the echoed key shows.
  EXPECT_NE(screen.find("00 |b" + std::string(79, ' ') + "|"), std::string::npos) << screen;
}

// Calendar time comes from the machine's clock through DOS, broken down in the machine's zone.
TEST_F(CrtTest, TimeAndLocaltimeFollowTheMachineClockAndZone) {
  OnDos([&] {
    TimeZone tz;
    ASSERT_TRUE(ParseTz("EST5EDT", &tz));
    SetLocalZone(tz);
    const int64_t now = ThisPc()->machine().CalendarSeconds();
    const int64_t t = crt::time();
    EXPECT_LE(t, now);
    EXPECT_GE(t, now - 1);
    LocalTime lt = crt::localtime(t);
    EXPECT_EQ(lt.isdst, 1);   // May 1994
    LocalTime want = ToLocal(tz, t);
    EXPECT_EQ(lt.hour, want.hour);
    EXPECT_EQ(crt::mktime(&lt), t);
    const long ticks = crt::clock_ticks();
    EXPECT_EQ(static_cast<uint32_t>(ticks), ThisPc()->mem().Read32(kBdaSeg, kBdaTicks));
  });
}

// Per-program state: a child closing its copy of an inherited handle leaves the parent's
// handle binary; a later program reusing the same PSP gets a transfer buffer of its own, so
// its own memory blocks are never written over; malloc fails when DOS has no memory; the
// exit code's low byte reaches DOS.
TEST_F(CrtTest, ProgramsKeepTheirOwnStateAndExitCodes) {
  std::ofstream(root_ + "/CHILD.EXE") << MakeStub("CHILD");
  std::ofstream(root_ + "/FIRST.EXE") << MakeStub("FIRST");
  std::ofstream(root_ + "/SECOND.EXE") << MakeStub("SECOND");
  uint16_t exit_code = 0;
  bool kept = false, huge_failed = false, zeroed = false;
  int parent_fd = -1;
  uint16_t first_psp = 0, second_psp = 0;
  OnDos([&] {
    RegisterProgram("CHILD", [&](const ProgramArgs&) -> int {
      crt::close(parent_fd);   // its inherited copy
      crt::exit(-1);
    });
    RegisterProgram("FIRST", [&](const ProgramArgs& a) {
      first_psp = a.psp;
      crt::FILE* f = crt::fopen("C:\\FIRST.TXT", "w");   // makes its transfer buffer
      crt::fclose(f);
      return 0;
    });
    RegisterProgram("SECOND", [&](const ProgramArgs& a) {
      second_psp = a.psp;
      auto* block = static_cast<uint8_t*>(crt::malloc(16384));
      if (!block) return 1;
      std::memset(block, 'M', 16384);
      crt::FILE* f = crt::fopen("C:\\SECOND.TXT", "w");
      crt::fputs(std::string(2000, 'w').c_str(), f);
      crt::fclose(f);
      kept = std::all_of(block, block + 16384, [](uint8_t c) { return c == 'M'; });
      crt::free(block);
      huge_failed = crt::malloc(700 * 1024) == nullptr && crt::Errno() == crt::kENOMEM;
      auto* z = static_cast<uint8_t*>(crt::calloc(100, 3));
      zeroed = z && std::all_of(z, z + 300, [](uint8_t c) { return c == 0; });
      crt::free(z);
      return 0;
    });
    parent_fd = crt::open("C:\\PARENT.BIN", crt::O_RDWR | crt::O_CREAT | crt::O_BINARY);
    ASSERT_GE(parent_fd, 0);
    ShellExecute("C:\\CHILD");
    exit_code = LastExitCode();
    crt::write(parent_fd, "a\nb", 3);
    crt::close(parent_fd);
    ShellExecute("C:\\FIRST");
    ShellExecute("C:\\SECOND");
  });
  EXPECT_EQ(exit_code, 0x00FF);
  EXPECT_EQ(HostBytes("PARENT.BIN"), "a\nb");
  EXPECT_EQ(first_psp, second_psp);   // the case that matters: the same PSP segment
  EXPECT_TRUE(kept);
  EXPECT_TRUE(huge_failed);
  EXPECT_TRUE(zeroed);
}

}  // namespace
}  // namespace dos
