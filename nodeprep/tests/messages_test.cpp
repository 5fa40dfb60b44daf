// The message table and the message file: overrides by label, the field names, the checks at
// load, the formatter, word wrap, quiet and pause modes and the error's time-out.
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
namespace tx = nodeprep_texts;
using testing::Bench;

// Writes through the DOS C library, so it is called only inside a program run by the bench. Mode
// "wb" keeps the bytes as given.
void WriteFile(const char* path, const std::string& content) {
  crt::FILE* out = crt::fopen(path, "wb");
  crt::fwrite(content.data(), 1, content.size(), out);
  crt::fclose(out);
}

// Loads `plain` as the message file (scrambled first): the result.
int Load(const std::string& plain) {
  // Each call replaces the same C:\M.TXT. Pausing is switched off before the load, so that an
  // error in the file does not wait for a key.
  WriteFile("C:\\M.TXT", MessageFile(plain));
  NP_Config().pause = false;
  return INIT_STRINGS("C:\\M.TXT");
}

// Uses the text in force at the time of the call, so the texts must be loaded first. A result
// longer than the buffer is cut.
std::string Format(int index, NP_Args values) {
  char out[1028];
  NP_Format(out, sizeof out, NP_Text(index), values);
  return out;
}

TEST(NodePrepMessages, TheShippedFileHoldsEveryBuiltInText) {
  std::string file;
  for (const kvdist::DistFile& f : kvdist::Manifest()) {
    if (f.name == "NODEPREP.TXT") file = f.content;
  }
  // file stays empty if the distribution has no NODEPREP.TXT, and this stops the test before the
  // comparisons.
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file, MessageFile());
  // Text mode on DOS drops the CR of a CR LF and takes 1A as the end of the file, so either byte
  // in the scrambled content would damage it on reading.
  EXPECT_EQ(file.find_first_of("\r\x1A"), std::string::npos);   // nothing the text mode changes
  EXPECT_EQ(file.find('\n'), file.size() - 1);                  // one line feed, the last byte
  Bench b;
  int r = 99;
  std::string signon, fmt;
  ASSERT_TRUE(b.RunProgram([&] {
    WriteFile("C:\\M.TXT", file);
    NP_Config().pause = false;
    r = INIT_STRINGS("C:\\M.TXT");
    signon = Format(tx::SIGNON, {"1.20"});
    fmt = Format(tx::FORMAT_STRING_ERR, {"X", "Y"});
  })) << "seed " << b.seed();
  EXPECT_EQ(r, 0);
  EXPECT_EQ(signon, "Quillet Ambrine Workstation Installation v1.20");
  EXPECT_EQ(fmt, "NODEPREP ERROR - String number X unknown field <Y>.");
}

struct FileCase {
  std::string plain;
  int result;
};

TEST(NodePrepMessages, FileErrors) {
  // Line ends may stand between label, equals sign and text. COPY_ERROR has two FILE values, so
  // naming the field twice in any wording is accepted, while a third one has no value left. The
  // label of 30 letters is refused for its length before it is looked up as unknown.
  const FileCase cases[] = {
      {"NEWLINE = \"\"", 0},
      {"; comment\nUPDATE_SUCCESS=\"Done\" NEWLINE\n=\n\"x\"", 0},
      {"SIGNON = \"v<version>\"", NP_kFormatString},          // field names are upper case
      {"SIGNON = \"v<NOSUCH>\"", NP_kFormatString},
      {"SIGNON = \"v<VERSION\"", NP_kAngleBracket},
      {"SIGNON = \"v %d\"", NP_kFormatString},                  // another kind than the text's
      {"SIGNON = \"v\"", NP_kFormatString},                     // a value left out
      {"COPY_ERROR = \"<FILE> <FILE> <FILE>\"", NP_kFormatString},
      {"COPY_ERROR = \"to <FILE> from <FILE>\"", 0},
      {"FOPEN_ERROR = \"%500s\"", NP_kFormatString},           // unbounded widths
      {"signon = \"x\"", NP_kUnknownLabel},
      {"SIGNON \"x\"", NP_kSyntax},
      {"SIGNON = x", NP_kSyntax},
      {"SIGNON = \"open", NP_kEof},
      {"SIGNON =", NP_kEof},
      {std::string(30, 'A') + " = \"x\"", NP_kStringLength},
  };
  Bench b;
  std::vector<int> got;
  ASSERT_TRUE(b.RunProgram([&] {
    for (const FileCase& c : cases) got.push_back(Load(c.plain));
    // One result more than there are cases: a file that does not exist must give the open error.
    got.push_back(INIT_STRINGS("C:\\NONE.TXT"));
  })) << "seed " << b.seed();
  // Has to stop the test on a mismatch, because the loop below indexes got by the number of cases.
  ASSERT_EQ(got.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].result) << cases[i].plain;
  EXPECT_EQ(got.back(), NP_kOpen);
}

TEST(NodePrepMessages, OverridesFieldsAndEscapes) {
  Bench b;
  std::string newline, space, quoted, other, built;
  ASSERT_TRUE(b.RunProgram([&] {
    // Inside the lambda a failed ASSERT only leaves the lambda; the checks after the run still
    // follow. In the file, a backslash before <SPACE> makes it plain text, one before a quote
    // keeps the quote, and a real line feed within the text is kept.
    ASSERT_EQ(Load("NEWLINE = \"\"\n"
                   "INSUFFICIENT_DISK = \"\\<SPACE> needs <SPACE> bytes\"\n"
                   "UPDATE_SUCCESS = \"Say \\\"done\\\"\nnow\"\n"),
              0);
    newline = NP_Text(tx::NEWLINE);
    // One value is enough, since the escaped <SPACE> takes none and only the second is replaced.
    space = Format(12, {123456L});
    quoted = NP_Text(tx::UPDATE_SUCCESS);
    other = Format(tx::CMDLINE_SWITCH, {'X'});
    // The minor number found is padded to two places, so 3 and 5 come out as "3. 5". This text is
    // not in the loaded file and so keeps its built-in wording.
    built = Format(tx::EARLY_OS_VERS, {"MS-DOS", 3, 30, 3, 5});
  })) << "seed " << b.seed();
  EXPECT_EQ(newline, "");
  EXPECT_EQ(space, "<SPACE> needs 123456 bytes");
  EXPECT_EQ(quoted, "Say \"done\"\nnow");
  EXPECT_EQ(other, "NODEPREP ERROR - Unknown switch (X), use /h for help");
  EXPECT_EQ(built, "NODEPREP ERROR - MS-DOS version must be >= 3.30; version 3. 5 found.");
}

TEST(NodePrepMessages, AnEmptyTextPrintsALineFeedOnly) {
  Bench b;
  ASSERT_TRUE(b.RunProgram([&] {
    ASSERT_EQ(Load("NEWLINE = \"\"\n"), 0);
    NP_Print("first");
    MESSAGE(0, 0, tx::NEWLINE);
    NP_Print("second");
    MESSAGE(0, 0, tx::UPDATE_SUCCESS);
  })) << "seed " << b.seed();
  // The blanks after the word show that nothing else follows on its row, so the empty text ended
  // the line without printing anything.
  EXPECT_NE(b.screen().find("|first                "), std::string::npos) << b.screen();
  EXPECT_NE(b.screen().find("|second               "), std::string::npos) << b.screen();
  EXPECT_NE(b.screen().find("|Update successful."), std::string::npos) << b.screen();
}

TEST(NodePrepMessages, FormatterTakesOnlyValuesOfTheConversionsKind) {
  Bench b;
  std::string wrong, missing, longer;
  ASSERT_TRUE(b.RunProgram([&] {
    INIT_DEFAULT_STRINGS();
    PARSE_STRINGS();
    char out[40];
    // The values are swapped on purpose, a number for %s and a text for %d. Each is left out
    // instead of being read as the other kind, and the text around them stays.
    NP_Format(out, sizeof out, "a %s b %d c", {5, "x"});
    wrong = out;
    NP_Format(out, sizeof out, "a %s b %d c %%", {"x"});
    missing = out;
    // The size includes the closing zero, so 16 leaves room for 15 characters: "a text far long".
    NP_Format(out, 16, "%s", {"a text far longer than the buffer"});
    longer = out;
  })) << "seed " << b.seed();
  EXPECT_EQ(wrong, "a  b  c");
  EXPECT_EQ(missing, "a x b  c %");
  EXPECT_EQ(longer, "a text far long");
}

TEST(NodePrepMessages, WordWrapAndTheUsageText) {
  Bench b;
  boot::DosWorkstationSettings s;
  // USAGE_QUIET1 is made too long for one row: up to the comma after "screen" it fills 77 columns,
  // and "nor" would bring it to 81. USAGE_QUIET2 has no indent of its own, yet must line up with
  // the wrapped rest.
  s.files = {{"C:\\NP\\NODEPREP.CFG", "DEFAULT_DIR = C:\\KV\r\n"},
             {"C:\\NP\\NODEPREP.TXT",
              MessageFile("USAGE_QUIET1 = \"/Q              Quiet mode.  Does not send any status messages to the "
                          "screen, nor any of the copy lines that would otherwise show.\"\n"
                          "USAGE_QUIET2 = \"A second line of help for the quiet switch.\"\n")}};
  const int code = b.RunNodePrep({"/?"}, {}, s);
  EXPECT_EQ(code, NP_kUsage) << "seed " << b.seed() << "\n" << b.screen();
  const std::string& sc = b.screen();
  EXPECT_NE(sc.find("|USAGE:    NODEPREP {/switches}"), std::string::npos) << sc;
  // The first line stops at a blank within 78 columns; the rest aligns behind the switches.
  EXPECT_NE(sc.find("|/Q              Quiet mode.  Does not send any status messages to the screen, "), std::string::npos) << sc;
  EXPECT_NE(sc.find("|                nor any of the copy lines"), std::string::npos) << sc;
  EXPECT_NE(sc.find("|                A second line of help"), std::string::npos) << sc;
  EXPECT_NE(sc.find("|/?              Displays this help screen."), std::string::npos) << sc;
}

TEST(NodePrepMessages, QuietPauseAndTimeOut) {
  Bench b;
  int64_t waited_zero = -1, waited_p = -1, waited_enter = -1;
  bool quiet_hidden = false;
  ASSERT_TRUE(b.RunAnswering([&] {
    INIT_DEFAULT_STRINGS();
    PARSE_STRINGS();
    // Quiet mode hides MESSAGE but not ERROR_MESSAGE, so the three errors below must still reach
    // the screen.
    NP_Config().quiet = true;
    MESSAGE(0, 0, tx::UPDATE_SUCCESS);   // not shown
    NP_Config().error_timeout = 0;
    int64_t t0 = crt::time();
    ERROR_MESSAGE(tx::NO_HARD_DISK);     // shown, with its prompt, for about a second
    waited_zero = crt::time() - t0;
    // Without pausing there is no wait at all, even though the time-out is still 0 as before.
    NP_Config().pause = false;
    t0 = crt::time();
    ERROR_MESSAGE(tx::INSUFFICIENT_MEM);
    waited_p = crt::time() - t0;
    NP_Config().pause = true;
    // A time-out this long can't run out unnoticed, so a shorter wait shows that the typed Enter
    // ended it.
    NP_Config().error_timeout = 1000;
    t0 = crt::time();
    ERROR_MESSAGE(tx::GETTING_BOOT_DRIVE);   // Enter ends the wait
    waited_enter = crt::time() - t0;
    // Set as the last step, so it tells that the program got through all three errors.
    // waited_enter alone would not, as its starting value of -1 is also below 1000.
    quiet_hidden = true;
  }, {{"Determining workstation boot drive", "x\r"}})) << "seed " << b.seed();
  EXPECT_TRUE(quiet_hidden);
  // The clock counts whole seconds, so a wait of about one second may read as 1 or 2, depending on
  // where in a second it began.
  EXPECT_GE(waited_zero, 1);
  EXPECT_LE(waited_zero, 2);
  EXPECT_EQ(waited_p, 0);
  EXPECT_LT(waited_enter, 1000);
  const std::string& sc = b.screen();
  EXPECT_EQ(sc.find("Update successful."), std::string::npos) << sc;
  EXPECT_NE(sc.find("No hard disk found"), std::string::npos) << sc;
  EXPECT_NE(sc.find("NODEPREP ERROR - Insufficient Memory."), std::string::npos) << sc;
  EXPECT_NE(sc.find("Determining workstation boot drive"), std::string::npos) << sc;
  EXPECT_EQ(sc.find("Press [ENTER]"), std::string::npos) << sc;   // each prompt was wiped
}

}  // namespace
}  // namespace nodeprep
