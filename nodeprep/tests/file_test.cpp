// The text-file engine and the start-up command: loading and writing back (line ends, Ctrl-Z,
// a failed write), the command search, and the three appended lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nodeprep/nodeprep.h"
#include "nodeprep/np_file.h"
#include "nodeprep/np_msg.h"
#include "nodeprep/tests/np_bench.h"
#include "platform/dos/crt/crt.h"

namespace nodeprep {
namespace {

namespace crt = dos::crt;
using testing::Bench;

// Messages with the built-in texts, errors not waiting.
void QuietMessages() {
  // The order matters: the defaults fill the table, then their fields become conversions. Only the
  // wait after an error is switched off; ordinary messages still print unless a test sets quiet.
  INIT_DEFAULT_STRINGS();
  PARSE_STRINGS();
  NP_Config().pause = false;
}

std::string Host(boot::Workstation* ws, const char* p) { return ws->ReadFile(p); }

// Checks the text as the program sees it in memory: line ends reduced to a line feed, the closing
// Ctrl-Z taken off, and a final line feed supplied. The bytes on disk are left to the next test.
TEST(NodePrepFile, ReadsLineEndsCtrlZAndWritesBackWhole) {
  Bench b;
  boot::DosWorkstationSettings s;
  // The files cover a last line without an end, a Ctrl-Z both inside and at the end, and a size of
  // 65536, one more than the 65535 a 16-bit size can hold.
  s.files = {{"C:\\A.TXT", "one\r\ntwo"},
             {"C:\\Z.BAT", "echo a\r\nrem \x1A inside\r\nlast\r\n\x1A"},
             {"C:\\BIG.TXT", std::string(65536, 'x')}};
  int read_a = 99, read_z = 99, big = 99, write_z = 99;
  std::string text_a, text_z;
  ASSERT_TRUE(b.RunProgram([&] {
    QuietMessages();
    FILE_BUF f;
    read_a = READ_FILE("C:\\A.TXT", &f);
    text_a.assign(f.buf, f.size);
    EXPECT_EQ(std::strlen(f.buf), f.size);   // a NUL follows the text
    WRITE_FILE(&f);
    CLOSE_FILE(&f);
    read_z = READ_FILE("C:\\Z.BAT", &f);
    text_z.assign(f.buf, f.size);
    // Moves to the end of the text first, so that the new line lands after "last".
    END_OF_FILE(&f);
    APPEND_LINE(&f, "added");
    write_z = WRITE_FILE(&f);
    CLOSE_FILE(&f);
    big = READ_FILE("C:\\BIG.TXT", &f);
    // No temporary file is left behind.
    EXPECT_NE(crt::access("C:\\NPNEW.$$$", 0), 0);
    EXPECT_NE(crt::access("C:\\NPOLD.$$$", 0), 0);
  }, s)) << "seed " << b.seed();
  EXPECT_EQ(read_a, 0);
  EXPECT_EQ(text_a, "one\ntwo\n");   // the final line feed is added in memory
  EXPECT_EQ(read_z, 0);
  EXPECT_EQ(text_z, "echo a\nrem \x1A inside\nlast\n");   // the text after an inner Ctrl-Z is kept
  EXPECT_EQ(write_z, 0);
  EXPECT_EQ(big, NP_kTooBig);
}

// Reading back through READ_FILE would hide the carriage returns and the end mark, so drive C is
// placed in a directory of the host and the files are compared there byte by byte.
TEST(NodePrepFile, WrittenFilesEndInCrLfAndKeepTheirEndMark) {
  Bench b;
  boot::DosWorkstationSettings s;
  const std::string dir = b.dir() + "/c";
  std::filesystem::create_directories(dir);
  s.drive_c = dir;
  s.files = {{"C:\\A.TXT", "one\r\ntwo"}, {"C:\\Z.BAT", "echo a\r\nrem \x1A inside\r\nlast\r\n\x1A"}};
  ASSERT_TRUE(b.RunProgram([&] {
    QuietMessages();
    FILE_BUF f;
    READ_FILE("C:\\A.TXT", &f);
    WRITE_FILE(&f);
    CLOSE_FILE(&f);
    READ_FILE("C:\\Z.BAT", &f);
    END_OF_FILE(&f);
    APPEND_LINE(&f, "added");
    WRITE_FILE(&f);
    CLOSE_FILE(&f);
  }, s)) << "seed " << b.seed();
  // Binary mode keeps the host's library from changing line ends, so the comparison sees what was
  // really written.
  auto slurp = [&](const char* name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(slurp("A.TXT"), "one\r\ntwo\r\n");
  // The insertion goes before the Ctrl-Z that ends the file; the inner one stays.
  EXPECT_EQ(slurp("Z.BAT"), "echo a\r\nrem \x1A inside\r\nlast\r\nadded\r\n\x1A");
}

TEST(NodePrepFile, AFailedWriteKeepsTheOriginal) {
  Bench b;
  boot::DosWorkstationSettings s;
  const std::string ddir = b.dir() + "/d";
  std::filesystem::create_directories(ddir);
  std::ofstream(ddir + "/AUTOEXEC.BAT", std::ios::binary) << "keep me\r\n";
  // A read-only drive lets READ_FILE succeed while WRITE_FILE cannot create its output, which
  // gives the open error.
  s.drives = {boot::Drive{.letter = 'D', .host_dir = ddir, .read_only = true}};
  int read = 99, write = 99;
  ASSERT_TRUE(b.RunProgram([&] {
    QuietMessages();
    FILE_BUF f;
    read = READ_FILE("D:\\AUTOEXEC.BAT", &f);
    // Makes the text in memory differ from the file; without a change, a write that did reach the
    // disk would go unnoticed.
    INSERT_TEXT(&f, "lost?", true);
    write = WRITE_FILE(&f);
    CLOSE_FILE(&f);
  }, s)) << "seed " << b.seed();
  EXPECT_EQ(read, 0);
  EXPECT_EQ(write, NP_kOpen);
  std::ifstream in(ddir + "/AUTOEXEC.BAT", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me\r\n");
}

// The command is the word as it stands in the file, with its path and extension but without
// switches: the first case expects C:\KV\KVTSR and not the "/S:FS1 /Q" after it.
struct CommandCase {
  const char* text;
  const char* name;
  bool found;
  const char* command;   // the command word when found
};

// A match needs the whole base name with no extension, .EXE or .COM, so KVTSRX and KVTSR.BAT fail.
// REM lines and labels are passed over, and the last case shows that the search goes on to the
// following line.
TEST(NodePrepFile, FindCommand) {
  const CommandCase cases[] = {
      {"@ECHO OFF\nC:\\KV\\KVTSR /S:FS1 /Q\n", "KVTSR", true, "C:\\KV\\KVTSR"},
      {"kvtsr.exe\n", "KVTSR", true, "kvtsr.exe"},      // case and extension do not matter
      {"C:\\KV\\KVTSR.COM\n", "KVTSR", true, "C:\\KV\\KVTSR.COM"},
      {"REM C:\\KV\\KVTSR\n", "KVTSR", false, ""},
      {"  rem\tKVTSR\n", "KVTSR", false, ""},
      {":KVTSR \n", "KVTSR", false, ""},
      {"REMARK KVTSR\n", "KVTSR", true, "KVTSR"},       // REM must be a word of its own
      {"KVTSRX\n", "KVTSR", false, ""},
      {"KVTSR.BAT\n", "KVTSR", false, ""},
      {"REM KVTSR\nLH KVTSR\n", "KVTSR", true, "KVTSR"},
  };
  Bench b;
  std::vector<std::pair<int, std::string>> got;
  ASSERT_TRUE(b.RunProgram([&] {
    QuietMessages();
    for (const CommandCase& c : cases) {
      FILE_BUF f;
      // One zeroed byte more than the text, so the buffer ends in a NUL as it does after
      // READ_FILE.
      f.buf = static_cast<char*>(crt::calloc(std::strlen(c.text) + 1, 1));
      std::strcpy(f.buf, c.text);
      f.size = static_cast<uint16_t>(std::strlen(c.text));
      uint16_t ls = 0, ll = 0, cs = 0, cl = 0;
      int found = 0;
      FIND_COMMAND(&f, c.name, &ls, &ll, &cs, &cl, &found);
      // cs and cl are the offset and length of the command word in the buffer. The word is copied
      // out before CLOSE_FILE, and only when something was found.
      got.emplace_back(found, found ? std::string(f.buf + cs, cl) : std::string());
      CLOSE_FILE(&f);
    }
  })) << "seed " << b.seed();
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, cases[i].found ? 1 : 0) << cases[i].text;
    EXPECT_EQ(got[i].second, cases[i].command) << cases[i].text;
  }
}

// The calls share the position in f, so their order is part of the test: each one starts where the
// one before it stopped, unless the position is set in between.
TEST(NodePrepFile, ScannerPositionsAndLines) {
  Bench b;
  ASSERT_TRUE(b.RunProgram([&] {
    QuietMessages();
    const char* text = "; comment\n  KEY = value ;more\nB=c\n";
    FILE_BUF f;
    f.buf = static_cast<char*>(crt::calloc(std::strlen(text) + 1, 1));
    std::strcpy(f.buf, text);
    f.size = static_cast<uint16_t>(std::strlen(text));
    // Room for a label of 29 characters and its NUL.
    char w[30];
    EXPECT_EQ(GET_NEXT_LABEL(&f, w), 0);
    EXPECT_STREQ(w, "KEY");
    // Lines count from 1, and the comment line that was skipped counts too.
    EXPECT_EQ(f.line, 2);
    // Goes on after the label and stops before the comment, so neither the blank nor ";more" is
    // part of the value.
    EXPECT_EQ(SGET_STRING(&f, w, 30), 0);
    EXPECT_STREQ(w, "value");
    EXPECT_EQ(GET_NEXT_LABEL(&f, w), 0);
    EXPECT_STREQ(w, "B");
    EXPECT_EQ(f.line, 3);
    char line[8];
    GOTO_FILE_LINE(&f, 2);
    EXPECT_EQ(GET_LINE(&f, line, sizeof line), NP_kNoMemory);   // the line is longer than the buffer
    char whole[64];
    // Returns the same line again, which shows that the failed call did not move the position.
    EXPECT_EQ(GET_LINE(&f, whole, sizeof whole), 0);
    EXPECT_STREQ(whole, "  KEY = value ;more");
    // The search runs forward from the index, so it is put back to the start of the text.
    f.index = 0;
    EXPECT_EQ(FIND_STRING(&f, "B", f.size, nullptr), 1);   // only at a line's start
    EXPECT_EQ(f.line, 3);
    // Acts on the line FIND_STRING stopped at, and takes the line feed with it so that no blank
    // line remains.
    DELETE_LINE(&f);
    EXPECT_STREQ(f.buf, "; comment\n  KEY = value ;more\n");
    CLOSE_FILE(&f);
  })) << "seed " << b.seed();
}

// Runs once with the built-in sign-on and once with a replaced one, because the maker's name in
// the first REM line follows the sign-on text. A blank line sets the three lines apart from what
// was there.
TEST(NodePrepFile, TheStartupCommandIsThreeLinesBeforeTheEndMark) {
  for (const bool ours : {true, false}) {
    Bench b;
    boot::DosWorkstationSettings s;
    const std::string dir = b.dir() + "/c";
    std::filesystem::create_directories(dir);
    s.drive_c = dir;
    s.files = {{"C:\\START.BAT", "PATH C:\\DOS\r\n\x1A"}};
    int r = 99;
    ASSERT_TRUE(b.RunProgram([&] {
      QuietMessages();
      NP_Config().quiet = true;
      if (!ours) {
        // A site's message file whose sign-on names the other maker.
        crt::FILE* out = crt::fopen("C:\\M.TXT", "wb");
        // Keeps <VERSION>, since a replacement must hold the same conversions as the built-in text
        // or it is refused.
        const std::string file = MessageFile("SIGNON = \"Other Workstation Installation v<VERSION>\"\n");
        crt::fwrite(file.data(), 1, file.size(), out);
        crt::fclose(out);
        // Builds the table again from the defaults, then applies the file and converts the fields,
        // so it takes the place of the set-up in QuietMessages.
        INIT_STRINGS("C:\\M.TXT");
      }
      r = INSERT_STARTUP_COMMAND("C:\\START.BAT", "C:\\KESKV\\DOS\\KVTSR");
    }, s)) << "seed " << b.seed();
    EXPECT_EQ(r, 0);
    std::ifstream in(dir + "/START.BAT", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              std::string("PATH C:\\DOS\r\n\r\nREM Startup command for the ") +
                  (ours ? "Morvane" : "Halvik") +
                  " DOS Client Pump\r\nREM This MUST be placed after the start of your local IPX!!\r\n"
                  "C:\\KESKV\\DOS\\KVTSR\r\n\x1A");
  }
}

}  // namespace
}  // namespace nodeprep
