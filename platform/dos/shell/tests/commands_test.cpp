// The interpreter's file and directory commands and output redirection, as a table of lines
// typed at the prompt and the screen text (and host files) they leave.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/shell/tests/typed_session.h"
#include "platform/sim/testing.h"

namespace dos {
namespace {

namespace fsys = std::filesystem;

// Seconds since 1970 in UTC: 8916 whole days reach 05-31-94 and the remaining 22920 seconds are
// 6:22. Both times are set on the host files, so the listings can be compared as literal text.
constexpr int64_t kFileTime = 770365320;   // 05-31-94  6:22a (UTC, the machine's zone)
constexpr int64_t kDirTime = 755992680;    // 12-15-93  9:58p

// Reads in binary, so CR, LF and Ctrl-Z come back unchanged. A file that cannot be opened gives an
// empty string, just as an empty file does, which is why absence is tested separately in Check.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Each test gets a temporary host tree whose folders c and d become drives C: and D:. Run boots a
// new machine on that tree, types the keys and hands back the screen, and Check then compares the
// screen and the host files with a Case. Nothing but the host tree carries over from one Run to
// the next, so a table whose commands change files calls Fresh before each case, and adds any
// extra files after that.
class DosCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so this has to be a writable array and not a pointer
    // to a literal.
    char tmpl[] = "/tmp/kvdoscmdXXXXXX";
    root_ = ::mkdtemp(tmpl);
    fsys::create_directories(root_ + "/c/work");
    fsys::create_directories(root_ + "/d");
    // 24 bytes, the size DIR must show. The PROMPT line produces the "C:\>" that many expected
    // strings contain, so changing it breaks them.
    File("c/autoexec.bat", "@ECHO OFF\r\nPROMPT $P$G\r\n");
    // 13 + 13 + 12 = 38 bytes. TYPE must stop at the 1Ah byte, while DIR counts the text after it
    // and COPY carries it along. The "n" that follows is no hex digit, so the escape ends where it
    // should.
    File("c/readme.txt", "Kestrova KV\r\nsecond line\r\n\x1Anot shown\r\n");
    File("c/notes.txt", "notes\r\n");
    // Besides giving DIR a 4-byte entry, this file keeps WORK from being empty, which the refused
    // "rd work" relies on.
    File("c/work/plan.doc", "plan");
    // Set last, because creating plan.doc inside the directory updates the directory's own
    // modification time.
    struct timespec t[2] = {{kDirTime, 0}, {kDirTime, 0}};
    ::utimensat(AT_FDCWD, (root_ + "/c/work").c_str(), t, 0);
  }
  void TearDown() override { fsys::remove_all(root_); }
  // The new tree has a different root_, so a host path built before this call no longer points at
  // anything.
  void Fresh() {   // the starting files again, for the next case of a table
    TearDown();
    SetUp();
  }

  void File(const std::string& rel, const std::string& text) {
    // The stream is a temporary that is flushed and closed at the end of this statement. Were it
    // still open at the utimensat call, a later flush would replace the time set there.
    std::ofstream(root_ + "/" + rel, std::ios::binary) << text;
    struct timespec t[2] = {{kFileTime, 0}, {kFileTime, 0}};
    ::utimensat(AT_FDCWD, (root_ + "/" + rel).c_str(), t, 0);
  }
  std::string Host(const std::string& rel) const { return root_ + "/" + rel; }

  // Boots (C: labelled, D: nearly full), types `keys` at the prompt and returns the screen's
  // text once every key is used up and the prompt is back.
  std::string Run(const std::string& keys) {
    sim::testing::SeedTrace trace(sim::testing::TestSeed(1));
    testing::TypedSession s;
    // The result is what is left on the screen at the end, so 50 rows keep the output of several
    // commands in view.
    s.cfg.pc.text_rows = 50;
    // Drives are indexed by letter: 0 is A:, 2 is C:, 3 is D:. D: gets no label or serial here, so
    // the VOL case expects "has no label" and leaves the serial's digits open.
    s.cfg.dos.drives[2].kind = DriveKind::kFixed;
    s.cfg.dos.drives[2].host_dir = root_ + "/c";
    s.cfg.dos.drives[2].label = "KESTROVA";
    s.cfg.dos.drives[2].serial = 0x1A2B3C4D;
    s.cfg.dos.drives[3].kind = DriveKind::kFixed;
    s.cfg.dos.drives[3].host_dir = root_ + "/d";
    s.cfg.dos.drives[3].free_clusters = 1;   // 4096 bytes
    s.cfg.dos.drives[0].kind = DriveKind::kRemovable;   // A: without a disk
    s.keys = keys;
    testing::TypedResult r = testing::RunTyped(s, trace.seed());
    // Not fatal: the screen is still returned, so the caller's checks also report what is missing
    // from it.
    EXPECT_TRUE(r.finished) << r.screen;
    return r.screen;
  }

  std::string root_;
};

// The fields are filled by position, so a case that checks files but has no forbidden text passes
// {} for not_shown.
struct Case {
  const char* name;
  const char* keys;                        // typed at the prompt
  std::vector<std::string> shown = {};     // each appears on the screen as given (lines with \n)
  std::vector<std::string> not_shown = {};
  std::vector<std::pair<std::string, std::string>> files = {};   // host file -> content ("-": absent)
};

// Matching is by substring and ignores order. Expected strings therefore often start with the
// echoed command, as in "C:\>del nosuch.txt\nFile not found\n", to tie a message to the command
// that caused it. host turns a relative name into a path when it is called, after the run.
void Check(const Case& c, const std::string& screen, const std::function<std::string(const std::string&)>& host) {
  for (const std::string& s : c.shown) EXPECT_NE(screen.find(s), std::string::npos) << "missing:\n" << s << "\nscreen:\n" << screen;
  for (const std::string& s : c.not_shown) EXPECT_EQ(screen.find(s), std::string::npos) << "shown:\n" << s << "\nscreen:\n" << screen;
  for (const auto& [path, content] : c.files) {
    if (content == "-") EXPECT_FALSE(fsys::exists(host(path))) << path;
    else EXPECT_EQ(Slurp(host(path)), content) << path;
  }
}

TEST_F(DosCommands, DirListsAsDos5DoesWithHeaderTotalsAndFreeBytes) {
  // Directories count as files of 0 bytes: 24 + 7 + 38 gives 69 bytes for 4 entries, and WORK
  // shows 3 entries with "." and "..". In "dir a:\rfrem\r" the f answers the Abort, Retry, Fail
  // question and "rem" is the next command.
  const Case cases[] = {
      {"the whole listing", "dir\r",
       {"C:\\>dir\n\n Volume in drive C is KESTROVA\n Volume Serial Number is 1A2B-3C4D\n Directory of C:\\\n\n"
        "AUTOEXEC BAT        24 05-31-94   6:22a\nNOTES    TXT         7 05-31-94   6:22a\n"
        "README   TXT        38 05-31-94   6:22a\nWORK         <DIR>     12-15-93   9:58p\n"
        "        4 file(s)         69 bytes\n                   245760000 bytes free\n"}},
      {"a subdirectory by name, with . and ..", "dir work\r",
       {" Directory of C:\\WORK\n\n.            <DIR>     ", "\n..           <DIR>     ",
        "\nPLAN     DOC         4 05-31-94   6:22a\n        3 file(s)          4 bytes\n"}},
      {"wildcards and a name without extension", "dir *.txt\rdir readme\r",
       {" Directory of C:\\\n\nNOTES    TXT         7 05-31-94   6:22a\nREADME   TXT        38 05-31-94   6:22a\n"
        "        2 file(s)         45 bytes\n",
        "\nREADME   TXT        38 05-31-94   6:22a\n        1 file(s)         38 bytes\n"}},
      {"wide", "dir /w\r",
       {"\nAUTOEXEC.BAT    NOTES.TXT       README.TXT      [WORK]\n        4 file(s)         69 bytes\n"}},
      {"nothing matches", "dir *.zip\r", {" Directory of C:\\\n\nFile not found\n"}, {"bytes free"}},
      {"a drive without a label", "dir d:\r", {" Volume in drive D has no label\n", " Directory of D:\\\n\nFile not found\n"}},
      {"a drive without its disk, answered Fail", "dir a:\rfrem\r",
       {"C:\\>dir a:\n\n\nNot ready reading drive A\nAbort, Retry, Fail?f\n\nC:\\>"}, {"Directory of A:", "Fail on"}},
      {"errors", "dir q:\rdir /x\rdir a b\r",
       {"Invalid drive specification\n", "Invalid switch - /X\n", "Too many parameters - b\n"}},
  };
  // No Fresh here: DIR leaves the tree as it was, so the cases can share it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Check(c, Run(c.keys), [&](const std::string& p) { return Host(p); });
  }
}

TEST_F(DosCommands, DirPausesEachScreenful) {
  // With PLAN.DOC, "." and ".." this makes 63 entries and 60 + 4 = 64 bytes, more lines than the
  // 50-row screen holds, so /P has to pause.
  for (int i = 0; i < 60; ++i) File("c/work/f" + std::to_string(i) + ".dat", "x");
  // The space is the key that ends the pause.
  const std::string screen = Run("dir work /p\r \r");
  EXPECT_NE(screen.find("Press any key to continue . . .\n\n(continuing C:\\WORK)\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("       63 file(s)         64 bytes\n"), std::string::npos) << screen;
  // Broken off with Ctrl-C at the pause: the listing ends there.
  const std::string broken = Run("dir work /p\r\x03");
  EXPECT_NE(broken.find("Press any key to continue . . ."), std::string::npos) << broken;
  EXPECT_EQ(broken.find("file(s)"), std::string::npos) << broken;
}

TEST_F(DosCommands, TypeCopyDelRenMdRdVolDateTime) {
  // Files made by a command are expected in capitals on the host (c/N2.TXT), while the fixture's
  // own names stay in lower case (c/work/plan.doc). A refused date or time asks again, so those
  // cases need an extra empty Enter to leave the question. The expected time stops after the
  // minutes, leaving the seconds open.
  const Case cases[] = {
      {"type stops at Ctrl-Z", "type readme.txt\rrem\r", {"C:\\>type readme.txt\nKestrova KV\nsecond line\n\nC:\\>"}, {"not shown"}},
      {"type errors", "type nosuch.txt\rtype\rtype *.txt\rtype work\r",
       {"File not found - NOSUCH.TXT\n", "Required parameter missing\n", "Invalid filename or file not found\n",
        "C:\\>type work\nAccess denied\n"}},
      {"copy a file into a directory and under a new name", "copy readme.txt work\rcopy notes.txt n2.txt\rdir work\r",
       {"C:\\>copy readme.txt work\n        1 file(s) copied\n", "C:\\>copy notes.txt n2.txt\n        1 file(s) copied\n",
        "README   TXT        38 05-31-94   6:22a\n"},   // the copy keeps the source's time
       {},
       {{"c/work/README.TXT", "Kestrova KV\r\nsecond line\r\n\x1Anot shown\r\n"}, {"c/N2.TXT", "notes\r\n"}}},
      {"copy with wildcards names each file", "copy *.txt work\rcopy c:\\*.txt *.bak\r",
       {"C:\\>copy *.txt work\nNOTES.TXT\nREADME.TXT\n        2 file(s) copied\n",
        "C:\\>copy c:\\*.txt *.bak\nC:\\NOTES.TXT\nC:\\README.TXT\n        2 file(s) copied\n"},
       {},
       {{"c/work/NOTES.TXT", "notes\r\n"}, {"c/NOTES.BAK", "notes\r\n"}}},
      {"copy several files into one", "copy *.txt all.dat\r", {"\n        1 file(s) copied\n"}, {},
       {{"c/ALL.DAT", "notes\r\nKestrova KV\r\nsecond line\r\n\x1Anot shown\r\n"}}},
      {"copy errors", "copy notes.txt notes.txt\rcopy nosuch.txt x\rcopy notes.txt nodir\\x.txt\rcopy\r",
       {"C:\\>copy notes.txt notes.txt\nFile cannot be copied onto itself\n        0 file(s) copied\n",
        "C:\\>copy nosuch.txt x\nFile not found - NOSUCH.TXT\n        0 file(s) copied\n",
        "C:\\>copy notes.txt nodir\\x.txt\nInvalid directory\n        0 file(s) copied\n", "C:\\>copy\nRequired parameter missing\n"},
       {},
       {{"c/X", "-"}}},
      {"copy onto a full disk leaves no half file", "copy big.dat d:\r",
       {"C:\\>copy big.dat d:\nInsufficient disk space\n        0 file(s) copied\n"}, {}, {{"d/BIG.DAT", "-"}}},
      {"del", "del notes.txt\rdel nosuch.txt\rdel work\\*.*\rn\rdel\r",
       {"C:\\>del nosuch.txt\nFile not found\n", "All files in directory will be deleted!\nAre you sure (Y/N)?n\n",
        "C:\\>del\nRequired parameter missing\n"},
       {},
       {{"c/NOTES.TXT", "-"}, {"c/readme.txt", "Kestrova KV\r\nsecond line\r\n\x1Anot shown\r\n"}, {"c/work/plan.doc", "plan"}}},
      {"del of a directory's files, answered yes; erase", "del work\ry\rerase *.txt\r", {"Are you sure (Y/N)?y\n"}, {},
       {{"c/work/plan.doc", "-"}, {"c/NOTES.TXT", "-"}, {"c/readme.txt", "-"}}},
      {"ren", "ren notes.txt notes.old\rren *.txt *.doc\rren readme.doc notes.old\rren nosuch x\rren a c:\\b\r",
       {"C:\\>ren readme.doc notes.old\nDuplicate file name or file not found\n",
        "C:\\>ren nosuch x\nDuplicate file name or file not found\n", "C:\\>ren a c:\\b\nInvalid parameter\n"},
       {},
       {{"c/NOTES.OLD", "notes\r\n"}, {"c/README.DOC", "Kestrova KV\r\nsecond line\r\n\x1Anot shown\r\n"}}},
      {"md and rd", "md new\rmd new\rmkdir new\\sub\rrd work\rcd new\\sub\rrd \\new\\sub\rcd \\\rrd new\\sub\rrmdir new\rrd\r",
       {"C:\\>md new\n\nC:\\>md new\nUnable to create directory\n",
        "C:\\>rd work\nInvalid path, not directory,\nor directory not empty\n",
        "C:\\NEW\\SUB>rd \\new\\sub\nAttempt to remove current directory - C:\\NEW\\SUB\n", "C:\\>rd\nRequired parameter missing\n"},
       {},
       {{"c/NEW", "-"}}},
      {"vol", "vol\rvol d:\rvol q:\r",
       {"C:\\>vol\n\n Volume in drive C is KESTROVA\n Volume Serial Number is 1A2B-3C4D\n",
        "C:\\>vol d:\n\n Volume in drive D has no label\n Volume Serial Number is ", "C:\\>vol q:\nInvalid drive specification\n"}},
      {"date shows and refuses to be set", "date\r1-1-95\r\rdate 13-45-99\r\rrem\r",
       {"C:\\>date\nCurrent date is Fri 05-27-1994\nEnter new date (mm-dd-yy): 1-1-95\nInvalid date\nEnter new date (mm-dd-yy):\n\nC:\\>",
        "C:\\>date 13-45-99\nInvalid date\nEnter new date (mm-dd-yy):\n\nC:\\>"}},
      {"time shows and refuses to be set", "time\r\rtime 25:00\r\rrem\r",
       {"C:\\>time\nCurrent time is 12:53:", "a\nEnter new time:\n\nC:\\>", "C:\\>time 25:00\nInvalid time\nEnter new time:\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // Must follow Fresh, which deletes the whole tree. At 10000 bytes it needs three 4096-byte
    // clusters and D: has one free, so copying it there has to fail.
    File("c/big.dat", std::string(10000, 'b'));
    Check(c, Run(c.keys), [&](const std::string& p) { return Host(p); });
  }
}

TEST_F(DosCommands, OutputRedirectionToFilesAndDevices) {
  // TYPE puts "one" on the screen in the first case, so the forbidden text includes the echoed
  // command line: it rules out output directly below ECHO, not the word itself.
  const Case cases[] = {
      {"> creates, >> appends, to internal commands and their messages", "echo one> out.txt\recho two >>out.txt\rtype nosuch >> out.txt\rtype out.txt\r",
       {"C:\\>type out.txt\none\ntwo\nFile not found - NOSUCH\n"}, {"C:\\>echo one> out.txt\none\n"},
       {{"c/OUT.TXT", "one\r\ntwo\r\nFile not found - NOSUCH\r\n"}}},
      {"dir into a file, > again starts it afresh", "dir *.txt > list.txt\recho new>list.txt\r",
       {}, {"Volume in drive"}, {{"c/LIST.TXT", "new\r\n"}}},
      {"to NUL, and a file that cannot be made", "dir > nul\recho x > nodir\\f.txt\r",
       {"C:\\>echo x > nodir\\f.txt\nFile creation error\n"}, {"Volume in drive"}, {{"c/NUL", "-"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Check(c, Run(c.keys), [&](const std::string& p) { return Host(p); });
  }
  // The listing in the file is DIR's whole output.
  Fresh();
  // The .out extension keeps the listing file outside the *.txt pattern, so it does not list
  // itself.
  Run("dir *.txt > list.out\r");
  // Compared byte for byte, with the CR LF pairs that the screen text shows as plain line ends.
  // The free space is 245760000 - 4096 = 245755904.
  EXPECT_EQ(Slurp(Host("c/LIST.OUT")),
            "\r\n Volume in drive C is KESTROVA\r\n Volume Serial Number is 1A2B-3C4D\r\n Directory of C:\\\r\n\r\n"
            "NOTES    TXT         7 05-31-94   6:22a\r\nREADME   TXT        38 05-31-94   6:22a\r\n"
            "        2 file(s)         45 bytes\r\n                   245755904 bytes free\r\n");   // LIST.OUT has its cluster
}

}  // namespace
}  // namespace dos
