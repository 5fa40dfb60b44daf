// KVSetup's pure parts: the install list's warnings and stops, the space figures, the text
// edits of every system file as golden bytes (and a second run that changes nothing), the
// WIN.INI run= value, file descriptions, version values, DDE arguments, KesKV.CFG, and the
// shipped NODEPREP.CFG and install list against the grammar their readers use.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "setup/dist/distribution.h"
#include "setup/kvsetup.h"

namespace kvsetup {
namespace {

using Profile = std::map<std::string, std::map<std::string, std::string>>;

// A list with every section holding one good file, changed by the case.
Profile GoodList() {
  // Each section gets one faultless entry, so when a case changes one section, any stop or note
  // comes from that change. The index goes into the name: section 0 holds F0.EXE, section 1 holds
  // F1.EXE.
  Profile p;
  for (int i = 0; i < INS_kSections; ++i) {
    p[INS_SectionName(i)]["numfiles"] = "1";
    p[INS_SectionName(i)]["file1"] = std::string("F") + std::to_string(i) + ".EXE,100,1,NO,NO";
  }
  return p;
}

// The profile is handed to the reader as a lookup function, so no list file is needed. Map lookups
// compare exactly, so a case must spell sections and keys just as the reader asks for them.
int Read(const Profile& p, INS_tFileEntry* table, std::vector<INS_tNote>* notes, std::string* stop) {
  return INS_ReadInstallList(
      [&](const char* section, const char* key, const char* def) {
        const auto s = p.find(section);
        // An absent section answers with the caller's default just as an absent key does, so the
        // reader has to recognise both from the default alone.
        if (s == p.end()) return std::string(def);
        const auto k = s->second.find(key);
        return k == s->second.end() ? std::string(def) : k->second;
      },
      table, notes, stop);
}

// Each case damages NodePrep in a good list, then compares the return value, the note ids, and
// either the stop text or the repaired entry. A bad value inside an entry gives a note and a
// default, and reading goes on. A missing section, count or entry ends the reading with 20003 or
// 20004.
TEST(InstallList, WarningsAndStops) {
  struct Case {
    const char* what;
    std::string section;      // changed section ("" none)
    std::string key, value;   // the key set (value "" removes the key)
    int result;
    std::vector<int> notes;
    INS_tFileEntry want;      // the entry of the changed section (result 0 only)
  };
  const std::string nodeprep = INS_SectionName(INS_kSecNodePrep);
  // An entry is name, size, floppy, overwrite word, backup word. In "A.EXE,5,4,MAYBE,YES" floppy 4
  // becomes 1 and MAYBE counts as yes, which leaves 5, 1, 1, 1 and the notes 20005 and 20007. A
  // sixth field is noted and ignored. A long name is cut to 14 characters without a note.
  const std::vector<Case> cases = {
      {"size 0, lower-case words", nodeprep, "file1", "A.EXE,0,2,yes,no", 0, {20061}, {"", "A.EXE", 1, 2, 1, 0}},
      {"floppy 4, odd overwrite word", nodeprep, "file1", "A.EXE,5,4,MAYBE,YES", 0, {20005, 20007},
       {"", "A.EXE", 5, 1, 1, 1}},
      {"six fields", nodeprep, "file1", "A.EXE,5,3,NO,NO,EXTRA", 0, {20006}, {"", "A.EXE", 5, 3, 0, 0}},
      {"odd backup word", nodeprep, "file1", "A.EXE,5,3,NO,SOMETIMES", 0, {20008}, {"", "A.EXE", 5, 3, 0, 1}},
      {"twenty-character name", nodeprep, "file1", "ABCDEFGHIJKLMNOPQRST,5,1,NO,NO", 0, {},
       {"", "ABCDEFGHIJKLMN", 5, 1, 0, 0}},
      {"missing section", nodeprep, "numfiles", "", 20003, {}, {}},
      {"numfiles 0", nodeprep, "numfiles", "0", 20003, {}, {}},
      {"file3 missing", nodeprep, "numfiles", "3", 20004, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Profile p = GoodList();
    // An empty value takes out the whole section, numfiles and file1 together.
    if (c.value.empty()) {
      p.erase(c.section);
    } else {
      p[c.section][c.key] = c.value;
      // With numfiles at 3, file1 and file2 both exist, so the stop has to name file3, the first
      // gap.
      if (c.key == "numfiles") p[c.section]["file2"] = "B.EXE,1,1,NO,NO";
    }
    INS_tFileEntry table[INS_kMaxFiles];
    std::vector<INS_tNote> notes;
    std::string stop;
    EXPECT_EQ(Read(p, table, &notes, &stop), c.result);
    // Comparing the ids as a list checks their number and order too, so an extra note fails a case
    // just as a missing one does.
    std::vector<int> ids;
    for (const INS_tNote& n : notes) ids.push_back(n.id);
    EXPECT_EQ(ids, c.notes);
    if (c.result == 20003) {
      EXPECT_EQ(stop, "Section 'NodePrep' is missing or 'numfiles' field is missing in list file. Cannot continue.");
      // No later section is read: the table holds the Installer's file only.
      EXPECT_STREQ(table[1].section, "");
    }
    if (c.result == 20004) {
      EXPECT_EQ(stop, "Field 'file3' is missing inside section 'NodePrep' in list file. Cannot continue.");
    }
    if (c.result == 0) {
      // Slot 0 belongs to the Installer's file, which is read before NodePrep, so the changed
      // entry is in slot 1.
      const INS_tFileEntry& e = table[1];
      EXPECT_STREQ(e.section, "NodePrep");
      EXPECT_STREQ(e.name, c.want.name);
      EXPECT_EQ(e.size, c.want.size);
      EXPECT_EQ(e.floppy, c.want.floppy);
      EXPECT_EQ(e.ask_overwrite, c.want.ask_overwrite);
      EXPECT_EQ(e.make_backup, c.want.make_backup);
    }
  }
  // The texts as shown.
  Profile p = GoodList();
  // Three faults in one entry show that the notes gather in field order and that each text quotes
  // the value as written, here "maybe" in lower case, beside the value that replaces it.
  p[nodeprep]["file1"] = "A.EXE,0,4,maybe,NO";
  INS_tFileEntry table[INS_kMaxFiles];
  std::vector<INS_tNote> notes;
  std::string stop;
  ASSERT_EQ(Read(p, table, &notes, &stop), 0);
  // A wrong count must end the test here, because the next lines index notes 0 to 2.
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].text, "Section NodePrep, field=file1, File Size '0' is out of range ( <0 ). Assuming 1.");
  EXPECT_EQ(notes[1].text, "Section NodePrep, field=file1, floppy number '4' is out of range (1-3). Assuming 1.");
  EXPECT_EQ(notes[2].text, "Section NodePrep, field=file1, OverWrite string 'maybe' is not yes or no. Assuming YES.");
}

// Eighty entries in one section pass the limit of 75 on their own, whatever the other sections
// add. The reader has to give up with -1 and a stop text instead of writing past the table.
TEST(InstallList, MoreFilesThanTheTableHoldsStopInOrder) {
  Profile p = GoodList();
  p["DOSPump"]["numfiles"] = "80";
  // All 80 entries exist, so the stop can come only from the limit and not from a missing field,
  // which would give 20004.
  for (int i = 1; i <= 80; ++i) p["DOSPump"]["file" + std::to_string(i)] = "D.EXE,1,1,NO,NO";
  INS_tFileEntry table[INS_kMaxFiles];
  std::vector<INS_tNote> notes;
  std::string stop;
  EXPECT_EQ(Read(p, table, &notes, &stop), -1);
  EXPECT_EQ(stop, "The install list names more than 75 files. Cannot continue.");
}

TEST(InstallList, SpaceFiguresPerComponent) {
  // The zeroing matters: unused slots keep an empty section name and size 0, so they add nothing
  // to a component.
  INS_tFileEntry table[INS_kMaxFiles] = {};
  auto put = [&](int i, const char* section, int32_t size) {
    std::snprintf(table[i].section, sizeof table[i].section, "%s", section);
    table[i].size = size;
  };
  put(0, "NetWareServerAndPump", 1000);
  put(1, "NetwareServerDBase", 200);
  put(2, "netwareserversystem", 30);   // section names compare without case
  put(3, "NodePrep", 4);
  put(4, "NetWarePump", 50000);
  put(5, "WindowsPump", 600);
  put(6, "AdministratorAndWindowsPump", 7000);
  put(7, "DOSPump", 80);
  put(8, "Administrator", 9);
  put(9, "Installer", 123456);
  INS_tSpace sp[INS_kComponents];
  // A combined section counts in full for both of its components. The 1000 of NetWareServerAndPump
  // goes into 1000 + 200 + 30 = 1230 for the tape server and into 1000 + 50000 = 51000 for the
  // NetWare pump. In the same way 7000 goes into 7600 and 7009. The Installer's 123456 is in none
  // of the figures.
  INS_ComputeSpace(table, sp);
  EXPECT_EQ(sp[INS_kCompTapeServer].required, 1230);
  // The tape server recommends 100 x 1048576 = 104857600 bytes beyond its files, while the
  // Administrator's two figures are equal.
  EXPECT_EQ(sp[INS_kCompTapeServer].recommended, 1230 + 104857600);
  EXPECT_EQ(sp[INS_kCompNodePrep].required, 4);
  EXPECT_EQ(sp[INS_kCompNetWarePump].required, 51000);
  EXPECT_EQ(sp[INS_kCompWindowsPump].required, 7600);
  EXPECT_EQ(sp[INS_kCompDosPump].required, 80);
  EXPECT_EQ(sp[INS_kCompAdministrator].required, 7009);
  EXPECT_EQ(sp[INS_kCompAdministrator].recommended, 7009);
}

// --- System-file edits ---------------------------------------------------------------------------------

std::string Edit(const std::string& text, INS_tFileKind kind, const char* key, const std::string& line,
                 bool v401 = false, int answer = 6, int* asked = nullptr) {
  // The default answer 6 is Windows' IDYES, and 7 is IDNO. Questions are counted only if the
  // caller passes a counter. Just the text comes back, so a test that needs the match count must
  // call INS_EditText itself.
  INS_tEdit e;
  e.kind = kind;
  e.key = key;
  e.line = line;
  e.version401 = v401;
  return INS_EditText(text, e, [&](const std::string&) {
           if (asked) ++*asked;
           return answer;
         }).text;
}

// The expected results are whole files, so a changed line end, space or neighbouring line fails a
// case as surely as a wrong edit does.
TEST(SystemFileEdits, GoldenBytesAndASecondRunThatChangesNothing) {
  struct Case {
    const char* what;
    INS_tFileKind kind;
    const char* key;
    std::string line;
    bool v401;
    std::string before, after;
  };
  // These four lines go in only when the pump line is added to a batch file that has none. A line
  // replaced in place gets no remarks, as the second case shows.
  const std::string rem = "REM \r\nREM Startup command for the DOS Client Pump.\r\n"
                          "REM This MUST be placed after the start of your local IPX/ODI !!\r\nREM \r\n";
  // The new line is passed with a bare newline and comes out with the file's CR LF. A last line
  // without an end is closed first, as with "PATH C:\DOS". On 4.01, SPXFIX2, PM401 and SPXDDFIX
  // have to stand before Load KVSERVER, and one already loaded is not repeated. Both cases
  // therefore gain only PM401 and SPXDDFIX, the second one ahead of its existing load line and not
  // at the end.
  const std::vector<Case> cases = {
      {"AUTOEXEC.BAT: a rem line naming the pump is a remark", INS_kBatch, "KVTSR", "C:\\KESKV\\KVTSR\n", false,
       "@ECHO OFF\r\nrem C:\\OLD\\KVTSR\r\nPATH C:\\DOS", "@ECHO OFF\r\nrem C:\\OLD\\KVTSR\r\nPATH C:\\DOS\r\n" + rem +
       "C:\\KESKV\\KVTSR\r\n"},
      {"AUTOEXEC.BAT: the pump from elsewhere, in lower case, is replaced in place", INS_kBatch, "KVTSR",
       "C:\\KESKV\\KVTSR\n", false, "@ECHO OFF\r\nc:\\old\\kvtsr.exe /q\r\nPATH C:\\DOS\r\n",
       "@ECHO OFF\r\nC:\\KESKV\\KVTSR\r\nPATH C:\\DOS\r\n"},
      {"AUTOEXEC.NCF on 4.01: SPXFIX2 already loaded before", INS_kNcf, "KVSERVER", "Load KVSERVER\n", true,
       "file server name FS1\r\n# load kvserver (a comment)\r\nload spxfix2\r\n",
       "file server name FS1\r\n# load kvserver (a comment)\r\nload spxfix2\r\nLoad PM401\r\nLoad SPXDDFIX\r\n"
       "Load KVSERVER\r\n"},
      {"AUTOEXEC.NCF on 4.01: an existing load line, lower case, is not added twice", INS_kNcf, "KVSERVER",
       "Load KVSERVER\n", true, "LOAD SPXFIX2\r\nload kvserver\r\nmount all\r\n",
       "LOAD SPXFIX2\r\nLoad PM401\r\nLoad SPXDDFIX\r\nLoad KVSERVER\r\nmount all\r\n"},
      {"AUTOEXEC.NCF on 3.11: the Load line only", INS_kNcf, "KVPUMPN", "Load KVPUMPN\n", false,
       "file server name FS1\r\nmount all\r\n", "file server name FS1\r\nmount all\r\nLoad KVPUMPN\r\n"},
      {"NET$LOG.DAT: remarks and the start line", INS_kLoginScript, "NODEPREP",
       "#SYS:\\KESKV\\NODEPREP\\NODEPREP.EXE\n", false, "MAP F:=SYS:\r\n",
       "MAP F:=SYS:\r\nRemark: Startup command for the NodePrep program\r\nRemark: \r\n"
       "#SYS:\\KESKV\\NODEPREP\\NODEPREP.EXE\r\n"},
      {"NET$LOG.DAT: an empty script", INS_kLoginScript, "NODEPREP", "#SYS:\\NODEPREP\\NODEPREP.EXE\n", false, "",
       "Remark: Startup command for the NodePrep program\r\nRemark: \r\n#SYS:\\NODEPREP\\NODEPREP.EXE\r\n"},
      {"NODEPREP.CFG: a missing pair is appended", INS_kCfg, "SRC_DOS_DIR", "SRC_DOS_DIR = SYS:\\KESKV\\NODEPREP\\PUMP\\DOS\n",
       false, kvdist::NodePrepConfig(), kvdist::NodePrepConfig() + "SRC_DOS_DIR = SYS:\\KESKV\\NODEPREP\\PUMP\\DOS\r\n"},
      {"NODEPREP.CFG: a pair is replaced and its line's other pairs stay", INS_kCfg, "SRC_DOS_DIR",
       "SRC_DOS_DIR = SYS:\\KV\\NODEPREP\\PUMP\\DOS\n", false,
       "DEFAULT_DIR = C:\\KV src_dos_dir=OLD\\DIR DOS_PUMP = KVTSR ; was here\r\nSRC_WIN_DIR = X\r\n",
       "DEFAULT_DIR = C:\\KV SRC_DOS_DIR = SYS:\\KV\\NODEPREP\\PUMP\\DOS DOS_PUMP = KVTSR ; was here\r\nSRC_WIN_DIR = X\r\n"},
      {"NODEPREP.CFG: a key inside a value or a comment is no pair", INS_kCfg, "SRC_WIN_DIR",
       "SRC_WIN_DIR = SYS:\\NODEPREP\\PUMP\\WIN\n", false, "; SRC_WIN_DIR = old\r\nDEFAULT_DIR = MY_SRC_WIN_DIR\r\n",
       "; SRC_WIN_DIR = old\r\nDEFAULT_DIR = MY_SRC_WIN_DIR\r\nSRC_WIN_DIR = SYS:\\NODEPREP\\PUMP\\WIN\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string once = Edit(c.before, c.kind, c.key, c.line, c.v401);
    EXPECT_EQ(once, c.after);
    // The second run takes the first one's output with the same arguments. The edit must recognise
    // its own lines, or each run would add another load line or remark block.
    EXPECT_EQ(Edit(once, c.kind, c.key, c.line, c.v401), once) << "a second run changed the file";
  }
}

TEST(SystemFileEdits, AnswersKeepOrReplaceEachMatch) {
  // An unrelated line stands between the two matches, so the edit has to find each separately and
  // leave ECHO 1 alone.
  const std::string bat = "C:\\A\\KVTSR\r\nECHO 1\r\nC:\\B\\KVTSR\r\n";
  int asked = 0;
  EXPECT_EQ(Edit(bat, INS_kBatch, "KVTSR", "C:\\KV\\KVTSR\n", false, 7, &asked), bat);   // No keeps both
  EXPECT_EQ(asked, 2);
  // Edit adds to the counter and does not reset it.
  asked = 0;
  // Both matches take the new line where they stand, so it appears twice and no remark block is
  // appended.
  EXPECT_EQ(Edit(bat, INS_kBatch, "KVTSR", "C:\\KV\\KVTSR\n", false, 6, &asked),
            "C:\\KV\\KVTSR\r\nECHO 1\r\nC:\\KV\\KVTSR\r\n");
  // The example file answers every match itself, and configuration files are never asked.
  INS_tEdit e;
  // The request is built by hand because Edit has no parameter for the example flag and drops the
  // match count.
  e.kind = INS_kBatch;
  e.key = "KVTSR";
  e.line = "C:\\KV\\KVTSR\n";
  e.example = true;
  asked = 0;
  // If it were called, the callback would count the question and answer No. Matches are still
  // counted when nothing is asked.
  const INS_tEditResult r = INS_EditText(bat, e, [&](const std::string&) { return ++asked, 7; });
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(r.matches, 2);
  // A line far longer than 200 characters is one line, matched and kept whole.
  const std::string long_line = "SET X=" + std::string(500, 'A') + " KVTSR\r\n";
  // Answer 7 gives this check its force: if the key behind the 500 letters were not found, the
  // pump line would be appended and the text would differ.
  EXPECT_EQ(Edit(long_line, INS_kBatch, "KVTSR", "C:\\KV\\KVTSR\n", false, 7), long_line);
  // A file with LF line ends keeps them.
  EXPECT_EQ(Edit("ECHO\n", INS_kBatch, "KVTSR", "C:\\KV\\KVTSR\n"),
            "ECHO\nREM \nREM Startup command for the DOS Client Pump.\n"
            "REM This MUST be placed after the start of your local IPX/ODI !!\nREM \nC:\\KV\\KVTSR\n");
}

// The run= value is a list of programs separated by spaces. A program already named, in any
// directory or letter case, leaves the value as it is, whereas a batch file's line is replaced.
TEST(SystemFileEdits, WinIniRunValue) {
  const std::string line = "C:\\KESKV\\KVPUMPW.EXE";
  EXPECT_EQ(INS_EditRunValue("", "KVPUMPW", line), line);
  // The old value already ends in a space, so no second one is put in.
  EXPECT_EQ(INS_EditRunValue("NOTEPAD.EXE CALC.EXE ", "KVPUMPW", line), "NOTEPAD.EXE CALC.EXE " + line);
  EXPECT_EQ(INS_EditRunValue("c:\\other\\kvpumpw.exe", "KVPUMPW", line), "c:\\other\\kvpumpw.exe");
  const std::string many(600, 'X');   // no fixed 200-character buffer
  EXPECT_EQ(INS_EditRunValue(many, "KVPUMPW", line), many + " " + line);
}

TEST(SystemFileEdits, ServerConfigAndPathJoins) {
  EXPECT_EQ(INS_ServerConfigText("SYS:", "KESKV"), "SYS:\\KESKV\nLIBDBASE\n \n");
  EXPECT_EQ(INS_ServerConfigText("SYS:", ""), "SYS:\nLIBDBASE\n \n");
  // Two parts are joined by exactly one backslash, whether neither or both bring one, and an empty
  // second part adds none. The nested join relies on this: "DATA:" stays bare until a real path
  // follows it.
  EXPECT_EQ(INS_JoinPath("SYS:", ""), "SYS:");
  EXPECT_EQ(INS_JoinPath("SYS:\\", "\\NODEPREP"), "SYS:\\NODEPREP");
  EXPECT_EQ(INS_JoinPath(INS_JoinPath("DATA:", ""), "NODEPREP\\PUMP\\DOS"), "DATA:\\NODEPREP\\PUMP\\DOS");
  EXPECT_EQ(std::string(INS_UpgradeText(8)),
            "The job database's template count does not match its templates; the database was not upgraded.");
  // Result 1, which JDB_Upgrade gives when the .DBS or .JBM is absent, has no text, so a caller
  // must test for null before using the pointer.
  EXPECT_EQ(INS_UpgradeText(1), nullptr);
}

TEST(Texts, DescriptionsVersionsAndDdeArguments) {
  // Hour 0 shows as 12 AM, 12 as 12 PM and 13 as 01 PM. The years of the 1900s take two digits and
  // those from 2001 on take four.
  EXPECT_EQ(INS_FormatDescription(1234, 1994, 4, 5, 0, 7, 9), "1234 bytes 04/05/94 12:07:09 AM");
  EXPECT_EQ(INS_FormatDescription(1, 1999, 12, 31, 12, 0, 0), "1 bytes 12/31/99 12:00:00 PM");
  EXPECT_EQ(INS_FormatDescription(1, 2001, 1, 2, 13, 5, 6), "1 bytes 01/02/2001 01:05:06 PM");
  EXPECT_EQ(INS_FormatDescription(1, 2026, 6, 7, 23, 59, 58), "1 bytes 06/07/2026 11:59:58 PM");
  struct V {
    int major, minor, revision, value;
  };
  // The values fit major x 100 + minor x 10 + revision: 1.2.9 gives 129, just under the 130 of
  // 1.3.0, so they can be compared as plain numbers.
  for (const V v : {V{1, 3, 0, 130}, V{1, 2, 9, 129}, V{1, 3, 1, 131}, V{1, 3, 2, 132}, V{1, 3, 5, 135}}) {
    EXPECT_EQ(SUI_VersionValue(v.major, v.minor, v.revision), v.value);
  }
  EXPECT_EQ(SUI_DdeArg("Kestrova KV"), "Kestrova KV");
  // Commas and parentheses are part of the DDE command syntax, so an argument that holds one is
  // put in quotes. A space alone is no reason to quote.
  EXPECT_EQ(SUI_DdeArg("C:\\A,B\\KVADMIN.EXE"), "\"C:\\A,B\\KVADMIN.EXE\"");
  EXPECT_EQ(SUI_DdeArg("X (1)"), "\"X (1)\"");
  EXPECT_EQ(SUI_HelpLineText(10010), "Install the Tape Server application");
  EXPECT_EQ(SUI_HelpLineText(10117), "Perform a Fast 'Client' Install");
  EXPECT_EQ(SUI_HelpLineText(10114), "");
}

// --- The shipped files against their readers' grammar -----------------------------------------------

// NODEPREP's configuration grammar: "key = value" pairs separated by white space, ";" to the
// end of the line a comment, each value one word of at most 79 characters (11 for the pump
// names), keys from NODEPREP's table.
std::string CheckNodePrepConfig(const std::string& text) {
  // The number is the longest value allowed for each key. Keys are looked up in their exact letter
  // case.
  static const std::map<std::string, size_t> kKeys = {
      {"DEFAULT_DIR", 79}, {"DEST_INI_DIR", 79}, {"DEST_DOS_DIR", 79}, {"DEST_OS2_DIR", 79},
      {"SRC_INI_DIR", 79}, {"SRC_DOS_DIR", 79},  {"SRC_OS2_DIR", 79},  {"DEST_WIN_DIR", 79},
      {"SRC_WIN_DIR", 79}, {"ERROR_TIMEOUT", 79}, {"DOS_PUMP", 11},    {"WIN_PUMP", 11},
      {"OS2_PUMP", 11}};
  std::vector<std::string> words;
  std::string w;
  bool comment = false;
  // The added newline ends the last word even when the text has no final line end.
  for (char c : text + "\n") {
    if (comment) {
      comment = c != '\n';
      continue;
    }
    if (c == ';') comment = true;
    // A semicolon also ends the word before it, so "KVTSR;note" still yields KVTSR. The cast keeps
    // isspace defined for bytes above 127.
    if (std::isspace(static_cast<unsigned char>(c)) || c == ';' || c == '=') {
      if (!w.empty()) words.push_back(w);
      w.clear();
      // The equals sign becomes a word of its own, so "A=B" and "A = B" both give three words.
      if (c == '=') words.push_back("=");
    } else {
      w += c;
    }
  }
  // The words must come in threes. A value with a space in it shifts the words behind it, so a
  // later middle word is not "=" and the check fails there. The size test goes first so that
  // words[i + 1] is not read past the end. The first fault is returned as text.
  for (size_t i = 0; i < words.size(); i += 3) {
    if (i + 2 >= words.size() || words[i + 1] != "=") return "no pair at " + words[i];
    const auto k = kKeys.find(words[i]);
    if (k == kKeys.end()) return "unknown key " + words[i];
    // KVPUMPW.EXE has 11 characters and just fits WIN_PUMP, while KVPUMPW.EXE.OLD has 15.
    if (words[i + 2].size() > k->second) return "value too long for " + words[i];
  }
  return "";
}

TEST(Distribution, ShippedFilesFollowTheirGrammar) {
  EXPECT_EQ(CheckNodePrepConfig(kvdist::NodePrepConfig()), "");
  // The configuration as the installer leaves it.
  std::string cfg = Edit(kvdist::NodePrepConfig(), INS_kCfg, "SRC_DOS_DIR", "SRC_DOS_DIR = SYS:\\KESKV\\NODEPREP\\PUMP\\DOS\n");
  // The second edit works on the first one's output, since both directories belong in the same
  // file. The pump names must survive both edits.
  cfg = Edit(cfg, INS_kCfg, "SRC_WIN_DIR", "SRC_WIN_DIR = SYS:\\KESKV\\NODEPREP\\PUMP\\WIN\n");
  EXPECT_EQ(CheckNodePrepConfig(cfg), "");
  EXPECT_NE(cfg.find("DOS_PUMP = KVTSR"), std::string::npos);
  EXPECT_NE(cfg.find("WIN_PUMP = KVPUMPW.EXE"), std::string::npos);
  EXPECT_NE(CheckNodePrepConfig("WIN_PUMP = KVPUMPW.EXE.OLD\r\n"), "");   // the checker catches faults

  // The install list reads back into the manifest, every file on its disk.
  const std::vector<kvdist::DistFile> files = kvdist::Manifest();
  // This is a round trip: the manifest is written as a list, parsed into a profile here, read by
  // the installer's reader and compared with the manifest again.
  const std::string list = kvdist::InstallList(files);
  Profile p;
  std::string section;
  for (size_t at = 0; at < list.size();) {
    size_t e = list.find('\n', at);
    std::string line = list.substr(at, e - at);
    at = e + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const size_t eq = line.find('=');
    // The split is at the first equals sign, and the commas stay in the value for the reader to
    // take apart.
    p[section][line.substr(0, eq)] = line.substr(eq + 1);
  }
  INS_tFileEntry table[INS_kMaxFiles];
  std::vector<INS_tNote> notes;
  std::string stop;
  ASSERT_EQ(Read(p, table, &notes, &stop), 0) << stop;
  // A note would mean that the reader had replaced a shipped value with a default.
  EXPECT_TRUE(notes.empty());
  int listed = 0;
  for (const kvdist::DistFile& f : files) {
    // A file without a section is not in the list, so it is passed over without using up a table
    // slot. The others must stand in the manifest in the order in which the reader fills the
    // table.
    if (f.section.empty()) continue;
    const INS_tFileEntry& e = table[listed++];
    EXPECT_EQ(e.name, f.name);
    EXPECT_EQ(e.section, f.section);
    EXPECT_EQ(e.size, static_cast<int32_t>(f.content.size()));
    EXPECT_EQ(e.floppy, f.floppy);
  }
  // The slot after the last expected file must be unused, which shows that the list holds nothing
  // beyond the manifest.
  EXPECT_STREQ(table[listed].section, "");
  for (const char* name : {"KVPUMPW.EXE", "KVPUMPD.EXE", "KVTSR.EXE", "KVADMIN.EXE", "NLTRANS.DLL", "NLSTART.EXE",
                           "NODEPREP.EXE"}) {
    bool found = false;
    for (const kvdist::DistFile& f : files) found = found || (f.name == name && f.compressed);
    EXPECT_TRUE(found) << name;
  }
}

// --- The dialog framework: string messages, the modeless list, the screen edges ------------------

TEST(DialogFramework, StringMessagesModelessListAndScreenEdges) {
  bool loaded = false;
  // The stored text already ends in a space and the extra is joined with another, hence the two
  // spaces.
  EXPECT_EQ(SUI_StringMessageText(4004, "FASTINST", &loaded), "Cannot load bitmap  FASTINST");
  EXPECT_TRUE(loaded);
  EXPECT_EQ(SUI_StringMessageText(4004, nullptr, &loaded), "Cannot load bitmap ");
  // An extra that would not fit the 200-character buffer (with its terminator) is left off.
  EXPECT_EQ(SUI_StringMessageText(4004, std::string(180, 'X').c_str(), &loaded), "Cannot load bitmap ");
  // The text has 19 characters and the joining space makes 20. With 179 more that is 199, and the
  // terminator fills the 200 exactly. One letter more would need 201.
  EXPECT_EQ(SUI_StringMessageText(4004, std::string(179, 'X').c_str(), &loaded).size(), 199u);
  SUI_StringMessageText(1, "x", &loaded);
  // The flag was true from the calls before, so an unknown id must actively clear it.
  EXPECT_FALSE(loaded);

  EXPECT_EQ(SUI_ModelessCount(), 0);
  // The list outlives the calls, so the test starts from a checked count of 0 and takes out all it
  // adds. Removing 12 first takes an entry from the middle.
  SUI_AddModeless(11, nullptr);
  SUI_AddModeless(12, nullptr);
  SUI_AddModeless(13, nullptr);
  SUI_RemoveModeless(12);
  SUI_RemoveModeless(99);   // not in the list: nothing changes
  EXPECT_EQ(SUI_ModelessCount(), 2);
  SUI_RemoveModeless(11);
  SUI_RemoveModeless(13);
  EXPECT_EQ(SUI_ModelessCount(), 0);

  struct Edge {
    int x, y, w, h, want_x, want_y;
  };
  // On 640 by 480, a window at 600 that is 100 wide would end at 700, so it moves to 640 - 100 =
  // 540, and 450 likewise becomes 380. A window 700 wide would need a negative position, so it
  // stays at 5.
  for (const Edge& e : std::vector<Edge>{{10, 10, 100, 100, 10, 10},     // already on the screen
                                        {600, 450, 100, 100, 540, 380},   // past right and bottom
                                        {540, 380, 100, 100, 540, 380},   // edge exactly on the edge
                                        {5, 5, 700, 100, 5, 5}}) {        // wider than the screen
    // The position is changed in place through pointers, so copies are passed and the case keeps
    // its own values.
    int x = e.x, y = e.y;
    SUI_ClampToScreen(&x, &y, e.w, e.h, 640, 480);
    EXPECT_EQ(x, e.want_x) << e.x;
    EXPECT_EQ(y, e.want_y) << e.y;
  }
}

}  // namespace
}  // namespace kvsetup
