// The profile rules, as a table over the text engine, and over files of the DOS side.
#include <gtest/gtest.h>

#include <string>

#include "platform/win16/profile.h"
#include "platform/win16/tests/win_fixture.h"

namespace win {
namespace {

using testing::RunWindows;
using testing::WinEnv;

TEST(ProfileText, ReadingRules) {
  const std::string text =
      "key=before any section\r\n"
      "[Intl]\r\n"
      "; iDate=9\r\n"
      "  sDate  =  /  \r\n"
      "iDate=3\r\n"
      "idate=4\r\n"
      "no equals sign\r\n"
      "sList=\r\n"
      "quoted=\"  a b  \"\r\n"
      "half=\"x\r\n"
      "Case=Yes\r\n"
      "[intl]\r\n"
      "sTime=:\r\n"
      "[ windows ]\n"
      "run=C:\\KV\\KVPUMPW.EXE\n";
  struct Case {
    const char* section;
    const char* key;
    bool found;
    const char* value;
  } cases[] = {
      {"intl", "sdate", true, "/"},            // names without case, blanks trimmed
      {"Intl", "iDate", true, "3"},            // the first key wins; comments ignored
      {"Intl", "sList", true, ""},             // present and empty: "" not the default
      {"Intl", "quoted", true, "  a b  "},     // quotes stripped, inner blanks kept
      {"Intl", "half", true, "\"x"},
      {"Intl", "Case", true, "Yes"},           // values keep their case
      {"Intl", "sTime", false, ""},            // only the first [intl] counts
      {"Intl", "no equals sign", false, ""},
      {"", "key", false, ""},                  // lines before any section
      {"windows", "RUN", true, "C:\\KV\\KVPUMPW.EXE"},   // LF alone ends lines too
      {"missing", "run", false, ""},
  };
  for (const Case& c : cases) {
    std::string v;
    EXPECT_EQ(ProfileFind(text, c.section, c.key, &v), c.found) << c.section << "/" << c.key;
    if (c.found) {
      EXPECT_EQ(v, c.value) << c.section << "/" << c.key;
    }
  }
  EXPECT_EQ(ProfileKeys(text, "INTL"), std::string("sDate\0iDate\0idate\0sList\0quoted\0half\0Case\0", 41));
}

TEST(ProfileText, IntegerReading) {
  struct Case {
    const char* value;
    UINT want;
  } cases[] = {{"3", 3}, {"  42abc", 42}, {"abc", 0}, {"-5", 0}, {"", 0}, {"65537", 1}};
  for (const Case& c : cases) EXPECT_EQ(ProfileInt(c.value), c.want) << c.value;
}

TEST(ProfileText, WritingRules) {
  struct Case {
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    bool ok;
    const char* after;
  } cases[] = {
      // Replaced in place; every other line byte for byte (LF-only lines stay LF).
      {"[a]\nx=1\n;c\ny=2\n", "A", "X", "9", true, "[a]\nX=9\r\n;c\ny=2\n"},
      // A missing key after the last non-blank line of its section.
      {"[a]\r\nx=1\r\n\r\n[b]\r\n", "a", "z", "3", true, "[a]\r\nx=1\r\nz=3\r\n\r\n[b]\r\n"},
      // A missing section at the end; a last line without its end gets CR LF first.
      {"[a]\r\nx=1", "New", "k", "v", true, "[a]\r\nx=1\r\n[New]\r\nk=v\r\n"},
      {"", "windows", "run", "p.exe", true, "[windows]\r\nrun=p.exe\r\n"},
      // A last line that ends in a lone CR gets only the LF: its value reads as before.
      {"[s]\r\nx=1\r", "s", "y", "2", true, "[s]\r\nx=1\r\ny=2\r\n"},
      {"[s]\r\nx=1\r", "t", "y", "2", true, "[s]\r\nx=1\r\n[t]\r\ny=2\r\n"},
      // Removing a key, removing a section.
      {"[a]\r\nx=1\r\ny=2\r\n", "a", "x", nullptr, true, "[a]\r\ny=2\r\n"},
      {"[a]\r\nx=1\r\n[b]\r\ny=2\r\n", "a", nullptr, nullptr, true, "[b]\r\ny=2\r\n"},
      // Names and values that would add lines are refused.
      {"[a]\r\n", "Server:X]\r\n[evil", "k", "v", false, "[a]\r\n"},
      {"[a]\r\n", "a", "k\r\nevil", "v", false, "[a]\r\n"},
      {"[a]\r\n", "a", "k", "v\r\n[evil]", false, "[a]\r\n"},
      {"[a]\r\n", "a]", "k", "v", false, "[a]\r\n"},
  };
  for (const Case& c : cases) {
    std::string t = c.before;
    EXPECT_EQ(ProfileWrite(&t, c.section, c.key, c.value), c.ok) << c.before;
    EXPECT_EQ(t, c.after) << c.before;
  }
  // The key before the one added keeps its value.
  std::string cr = "[s]\nx=1\r";
  ASSERT_TRUE(ProfileWrite(&cr, "s", "y", "2"));
  std::string x;
  ASSERT_TRUE(ProfileFind(cr, "s", "x", &x));
  EXPECT_EQ(x, "1");
  // What is written reads back equal.
  std::string t;
  ASSERT_TRUE(ProfileWrite(&t, "DataBase:TS1:main", "Primary Sort Key", "Name"));
  std::string v;
  ASSERT_TRUE(ProfileFind(t, "database:ts1:MAIN", "primary sort key", &v));
  EXPECT_EQ(v, "Name");
}

TEST(ProfileFiles, CallsOverTheWindowsDirectoryAndFullPaths) {
  RunWindows([&](WinEnv& env) {
    env.dos.AddFile("C:\\WINDOWS\\KVADMIN.INI", "[ViewOptions]\r\nAuto=yes\r\n");
    env.dos.AddFile("A:\\KVINSTAL.LST", "[Files]\r\nnumfiles=2\r\nfile1=a,b,c,d,e\r\nfile3=\r\n");
    char buf[48];
    EXPECT_EQ(GetPrivateProfileString("viewoptions", "AUTO", "no", buf, sizeof buf, "kvadmin.ini"), 3);
    EXPECT_STREQ(buf, "yes");
    EXPECT_EQ(GetPrivateProfileString("ViewOptions", "Auto", "no", buf, 3, "kvadmin.ini"), 2);   // cut
    EXPECT_STREQ(buf, "ye");
    EXPECT_EQ(GetPrivateProfileString("ViewOptions", "Other", "default", buf, sizeof buf, "kvadmin.ini"), 7);
    EXPECT_EQ(GetPrivateProfileString("x", "y", "dflt", buf, sizeof buf, "missing.ini"), 4);
    EXPECT_EQ(GetPrivateProfileInt("Files", "numfiles", 0, "a:\\kvinstal.lst"), 2);
    EXPECT_EQ(GetPrivateProfileString("Files", "file3", "0", buf, sizeof buf, "A:\\KVINSTAL.LST"), 0);
    EXPECT_EQ(GetPrivateProfileString("Files", "file2", "0", buf, sizeof buf, "A:\\KVINSTAL.LST"), 1);

    EXPECT_TRUE(WritePrivateProfileString("ViewOptions", "Auto", "no", "KVADMIN.INI"));
    EXPECT_TRUE(WritePrivateProfileString("Server:TS1", "Attach", "yes", "kvadmin.ini"));
    EXPECT_EQ(env.dos.FileContent("C:\\WINDOWS\\KVADMIN.INI"),
              "[ViewOptions]\r\nAuto=no\r\n[Server:TS1]\r\nAttach=yes\r\n");
    EXPECT_FALSE(WritePrivateProfileString("Server:a]b", "Attach", "yes", "kvadmin.ini"));
    MutableSettings().profile_write_fails = true;
    EXPECT_FALSE(WritePrivateProfileString("ViewOptions", "Auto", "yes", "kvadmin.ini"));
    MutableSettings().profile_write_fails = false;
    env.dos.SetReadOnly("C:\\WINDOWS\\KVADMIN.INI", true);
    EXPECT_FALSE(WritePrivateProfileString("ViewOptions", "Auto", "yes", "kvadmin.ini"));
    EXPECT_FALSE(WritePrivateProfileString("a", "b", "c", "C:\\NODIR\\X.INI"));

    // WIN.INI calls are the private calls on the Windows directory's WIN.INI.
    EXPECT_TRUE(WriteProfileString("windows", "run", "C:\\KV\\KVPUMPW.EXE"));
    EXPECT_EQ(GetProfileString("Windows", "Run", "", buf, sizeof buf), 17);
    EXPECT_EQ(GetProfileInt("intl", "iDate", 7), 7);
    EXPECT_TRUE(env.dos.HasFile("c:\\windows\\win.ini"));
  });
}

}  // namespace
}  // namespace win
