// NODEPREP.CFG: the grammar, the keys and their limits, the checks after reading, and the
// file KVSetup writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nodeprep/nodeprep.h"
#include "nodeprep/np_msg.h"
#include "nodeprep/tests/np_bench.h"
#include "platform/dos/crt/crt.h"
#include "setup/dist/distribution.h"

namespace nodeprep {
namespace {

namespace crt = dos::crt;
using testing::Bench;

// One configuration text with the result READ_CONFIG_FILE must return for it and, where a field is
// named, the value it must leave behind.
struct ConfigCase {
  std::string text;
  int result;
  // Not null: Field builds a string from it, and the checks read its first character.
  const char* field;      // which value to look at ("" none)
  std::string value;
};

// Copies the value out as a string, so it can be compared after the program run has ended. The
// time-out comes from NP_Config, the other values from NP_S. An unlisted name gives an empty
// string.
std::string Field(const char* f) {
  NP_State& s = NP_S();
  const std::string n = f;
  if (n == "DEFAULT_DIR") return s.default_dir;
  if (n == "SRC_DOS_DIR") return s.src_dos;
  if (n == "DEST_DOS_DIR") return s.dest_dos;
  if (n == "DOS_PUMP") return s.dos_pump;
  if (n == "WIN_PUMP") return s.win_pump;
  if (n == "ERROR_TIMEOUT") return std::to_string(NP_Config().error_timeout);
  return "";
}

TEST(NodePrepConfig, Grammar) {
  // The two sides of the path limit: 78 letters and a backslash make 79 characters, which are
  // accepted without a second backslash being added, while 80 characters are refused.
  const std::string v79 = std::string(78, 'A') + "\\";
  const std::string v80 = std::string(80, 'A');
  const ConfigCase cases[] = {
      {"DEFAULT_DIR=c:\\kv", 0, "DEFAULT_DIR", "C:\\KV\\"},
      {"SRC_DOS_DIR = f:\\kv\\pump\\dos", 0, "SRC_DOS_DIR", "F:\\KV\\PUMP\\DOS\\"},
      {"  SRC_DOS_DIR\n=\n  f:\\x ; the pair spreads over lines\n", 0, "SRC_DOS_DIR", "F:\\X\\"},
      {"DOS_PUMP=A DOS_PUMP=B", 0, "DOS_PUMP", "B"},   // two pairs on a line; the last wins
      {"; only a comment\n", 0, "", ""},
      {"", 0, "", ""},
      {"DEST_DOS_DIR = \\PUMP\\DOS", 0, "DEST_DOS_DIR", "PUMP\\DOS\\"},
      {"DEST_DOS_DIR = C:\\PUMP", NP_kDestPath, "", ""},
      {"DEST_DOS_DIR = ..\\..\\DOS", NP_kDestPath, "", ""},
      {"SRC_DOS_DIR = " + v79, 0, "SRC_DOS_DIR", v79},
      {"SRC_DOS_DIR = " + v80, NP_kStringLength, "", ""},
      {"DOS_PUMP = KVTSR12.EXE", 0, "DOS_PUMP", "KVTSR12.EXE"},   // 11 characters
      {"DOS_PUMP = KVTSR123.EXE", NP_kStringLength, "", ""},      // 12
      {"DOS_PUMP = KV\\TSR", NP_kSyntax, "", ""},                 // no file name
      {"WIN_PUMP = KVPUMPWIN.E", NP_kSyntax, "", ""},             // nine before the dot
      {"default_dir = C:\\KV", NP_kUnknownLabel, "", ""},
      {"DEFAULT_DIR", NP_kEof, "", ""},
      {"DEFAULT_DIR =", NP_kEof, "", ""},
      {"DEFAULT_DIR C:\\KV", NP_kSyntax, "", ""},
      {std::string(30, 'K') + " = X", NP_kStringLength, "", ""},
      {"ERROR_TIMEOUT = 3", 0, "ERROR_TIMEOUT", "3"},
  };
  Bench b;
  std::vector<std::pair<int, std::string>> got;
  ASSERT_TRUE(b.RunProgram([&] {
    for (const ConfigCase& c : cases) {
      // The cases share one program run, so the set-up is repeated for each. PARSE_STRINGS has to
      // follow INIT_DEFAULT_STRINGS, because it converts the fields of the texts the table holds
      // at that moment.
      INIT_DATA("C:\\NP\\NODEPREP.EXE");
      INIT_DEFAULT_STRINGS();
      PARSE_STRINGS();
      // Otherwise a case that reports an error would wait for Enter or the time-out.
      NP_Config().pause = false;
      // Fails from the second case on because the directory is there already, so the result is
      // ignored.
      crt::mkdir("C:\\NP");
      // Binary mode writes the bytes of the case unchanged, and "w" drops the previous case's
      // text. The file must be closed before the read so that its whole text is there.
      crt::FILE* out = crt::fopen("C:\\NP\\NODEPREP.CFG", "wb");
      crt::fwrite(c.text.data(), 1, c.text.size(), out);
      crt::fclose(out);
      const int r = READ_CONFIG_FILE();
      got.emplace_back(r, Field(c.field));
    }
  })) << "seed " << b.seed();
  // Stops here if a case is missing, since the loop below indexes both lists together.
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, cases[i].result) << cases[i].text;
    if (cases[i].field[0]) EXPECT_EQ(got[i].second, cases[i].value) << cases[i].text;
  }
}

// Joins the text from the distribution code with the two source directories, so a key or format
// that the reader does not accept shows up here. The directories come back with a closing
// backslash.
TEST(NodePrepConfig, ReadsTheFileKVSetupWrites) {
  Bench b;
  boot::DosWorkstationSettings s;
  s.files = {{"C:\\NP\\NODEPREP.CFG", kvdist::NodePrepConfig() + "SRC_DOS_DIR = SYS:\\KESKV\\NODEPREP\\PUMP\\DOS\n"
                                                                  "SRC_WIN_DIR = SYS:\\KESKV\\NODEPREP\\PUMP\\WIN\n"}};
  // A value no expectation uses, so a run that never reaches the read cannot pass as 0.
  int r = 99;
  ASSERT_TRUE(b.RunProgram([&] {
    INIT_DATA("C:\\NP\\NODEPREP.EXE");
    INIT_DEFAULT_STRINGS();
    PARSE_STRINGS();
    NP_Config().pause = false;
    r = READ_CONFIG_FILE();
    NP_State& st = NP_S();
    EXPECT_STREQ(st.default_dir, "C:\\KESKV\\");
    EXPECT_STREQ(st.dest_dos, "DOS\\");
    EXPECT_STREQ(st.dos_pump, "KVTSR");
    EXPECT_STREQ(st.win_pump, "KVPUMPW.EXE");
    EXPECT_STREQ(st.src_dos, "SYS:\\KESKV\\NODEPREP\\PUMP\\DOS\\");
    EXPECT_STREQ(st.src_win, "SYS:\\KESKV\\NODEPREP\\PUMP\\WIN\\");
  }, s)) << "seed " << b.seed();
  EXPECT_EQ(r, 0);
}

// The set-up is the same but no file is written, so the read must end with the open error.
TEST(NodePrepConfig, AMissingFileCannotBeOpened) {
  Bench b;
  int r = 99;
  ASSERT_TRUE(b.RunProgram([&] {
    INIT_DATA("C:\\NP\\NODEPREP.EXE");
    INIT_DEFAULT_STRINGS();
    PARSE_STRINGS();
    NP_Config().pause = false;
    r = READ_CONFIG_FILE();
  })) << "seed " << b.seed();
  EXPECT_EQ(r, NP_kOpen);
}

}  // namespace
}  // namespace nodeprep
