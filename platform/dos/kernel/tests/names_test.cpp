// DOS names: the 11-byte form, case folding, wildcard matching, device names.
#include <gtest/gtest.h>

#include "platform/dos/kernel/names.h"

namespace dos {
namespace {

// Wildcards are accepted by default so patterns convert too; a failed conversion records the input
// but does not stop the test, and f is returned regardless.
FcbName F(const char* s, bool wild = true) {
  FcbName f;
  EXPECT_TRUE(ToFcbName(s, wild, &f)) << s;
  return f;
}

TEST(Names, ElevenByteFormFoldsAndCuts) {
  EXPECT_EQ(FcbToString(F("readme.txt")), "README.TXT");
  EXPECT_EQ(FcbToString(F("longfilename.text")), "LONGFILE.TEX");   // cut as DOS cuts
  EXPECT_EQ(FcbToString(F("noext")), "NOEXT");
  // The 11 bytes are eight of name and three of extension with no dot stored; '*' fills the rest
  // of its own field with '?'.
  EXPECT_EQ(std::string(F("*.B*").data(), 11), "????????B??");
  FcbName f;
  EXPECT_FALSE(ToFcbName("a+b", false, &f));
  EXPECT_FALSE(ToFcbName("a.b.c", false, &f));
  EXPECT_FALSE(ToFcbName("*.*", false, &f));     // no wildcards where none are allowed
  EXPECT_FALSE(ToFcbName("", false, &f));
  EXPECT_EQ(DosUpper(0x84), 0x8E);               // code page 437 a-umlaut
}

TEST(Names, WildcardsMatchAsDosMatches) {
  struct Case { const char* pattern; const char* name; bool match; };
  const Case cases[] = {
      {"*.*", "ANY.TXT", true},      {"*.*", "NOEXT", true},
      {"*", "NOEXT", true},          {"*", "ANY.TXT", false},   // "*" has a blank extension
      {"A?", "A", true},             {"A?", "AB", true},
      {"A?", "ABC", false},          {"*.BAT", "AUTOEXEC.BAT", true},
      {"*.BAT", "AUTOEXEC.BAK", false}, {"AB*X.TXT", "ABZZZ.TXT", true},   // text after '*' ignored
      {"readme.txt", "README.TXT", true}, {"?????.???", "FILE.C", true},
  };
  for (const Case& c : cases) {
    // The name converts with wildcards refused, the pattern with them allowed. "A?" matches "A"
    // because '?' also accepts a blank, but not "ABC", whose C meets a blank in the pattern.
    EXPECT_EQ(WildMatch(F(c.pattern), F(c.name, false)), c.match) << c.pattern << " vs " << c.name;
  }
}

TEST(Names, DeviceNamesWithAnyExtension) {
  EXPECT_EQ(DeviceOf(F("con")), Device::kCon);
  EXPECT_EQ(DeviceOf(F("NUL.TXT")), Device::kNul);
  EXPECT_EQ(DeviceOf(F("LPT1")), Device::kLpt);
  EXPECT_EQ(DeviceOf(F("COM5")), Device::kNone);
  // The whole name field has to match, so a name that merely begins with CON stays an ordinary
  // file.
  EXPECT_EQ(DeviceOf(F("CONFIG.SYS")), Device::kNone);
}

}  // namespace
}  // namespace dos
