// Code page conversions, ANSI case and wsprintf.
#include <gtest/gtest.h>

#include <string>

#include "platform/win16/text.h"

namespace win {
namespace {

TEST(CodePages, OemToAnsiToOemRoundTripsAboveFor127ExactCharacters) {
  int exact = 0;
  for (int c = 0x80; c < 0x100; ++c) {
    const BYTE o = static_cast<BYTE>(c);
    const BYTE a = OemToAnsiChar(o);
    const bool has_exact = AnsiCodePoint(a) == OemCodePoint(o);
    if (has_exact) {
      ++exact;
      EXPECT_EQ(AnsiToOemChar(a), o) << "OEM " << c;
    } else {
      EXPECT_NE(AnsiCodePoint(a), OemCodePoint(o));
    }
  }
  EXPECT_GT(exact, 50);   // the Latin letters and signs both pages hold
  for (int c = 0xA0; c < 0x100; ++c) {   // and the other way for Latin-1
    const BYTE a = static_cast<BYTE>(c);
    if (OemCodePoint(AnsiToOemChar(a)) == AnsiCodePoint(a)) {
      EXPECT_EQ(OemToAnsiChar(AnsiToOemChar(a)), a);
    }
  }
}

TEST(CodePages, BestFitAndInPlaceConversion) {
  struct Case {
    BYTE from;
    BYTE to;
    bool ansi_to_oem;
  } cases[] = {
      {0xE9, 0x82, true},   // e acute: exact
      {0xC0, 'A', true},    // A grave: none in 437, the plain letter
      {0xD8, 'O', true},    // O stroke
      {0x93, '"', true},    // curly quote
      {0xC9, '+', false},   // double corner: a line-drawing character
      {0xB0, '#', false},   // light shade
      {0xE3, 'p', false},   // pi
      {0x81, 0xFC, false},  // u umlaut: exact
      {0x41, 0x41, true},   // below 80h: unchanged
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.ansi_to_oem ? AnsiToOemChar(c.from) : OemToAnsiChar(c.from), c.to) << int(c.from);
  }
  char text[] = "Caf\xE9 \xC0";
  AnsiToOem(text, text);
  EXPECT_STREQ(text, "Caf\x82 A");
  OemToAnsi(text, text);
  EXPECT_STREQ(text, "Caf\xE9 A");
}

TEST(Case, AnsiUpperLowerAndLstrcmpiAbove127) {
  char s[] = "kvwin_1 \xE9\xE0\xFF\xF7";
  AnsiUpper(s);
  EXPECT_STREQ(s, "KVWIN_1 \xC9\xC0\x9F\xF7");
  AnsiLower(s);
  EXPECT_STREQ(s, "kvwin_1 \xE9\xE0\xFF\xF7");
  EXPECT_EQ(lstrcmpi("C:\\Temp\\KVSetup.EXE", "c:\\TEMP\\kvsetup.exe"), 0);
  EXPECT_EQ(lstrcmpi("\xC9t\xE9", "\xE9T\xC9"), 0);
  EXPECT_LT(lstrcmpi("abc", "ABD"), 0);
  EXPECT_GT(lstrcmpi("abc", "AB"), 0);
}

TEST(Format, WsprintfConversions) {
  char buf[1100];
  struct Case {
    std::string want;
    int n;
  };
  auto f = [&](auto... args) {
    wsprintf(buf, args...);
    return std::string(buf);
  };
  EXPECT_EQ(f("%d|%u|%ld", -5, 65535, static_cast<LONG>(-70000)), "-5|65535|-70000");
  EXPECT_EQ(f("%d", 70000), "4464");   // 16 bits without "l"
  EXPECT_EQ(f("%lX|%x|%04X|%#x", static_cast<DWORD>(0xDEADBEEF), 0x1A, 0xB, 255), "DEADBEEF|1a|000B|0xff");
  EXPECT_EQ(f("%c%s%Fs|%%", 'K', "V", "set"), "KVset|%");
  EXPECT_EQ(f("%02d:%2d|%03d|%01ld|%-4s|", 7, 5, 42, static_cast<LONG>(0), "ab"), "07: 5|042|0|ab  |");
  EXPECT_EQ(f("%.3s", "abcdef"), "abc");
  std::string big(2000, 'x');
  EXPECT_EQ(wsprintf(buf, "%s", big.c_str()), 1023);
}

}  // namespace
}  // namespace win
