// NODEPREP's main flow on DOS workstations: the drive choice, the command line and exit codes,
// the survey (fixed disks, operating systems), the copy by date, the VIPX.386 rule, consent
// with its backup, the WIN.INI edit, and the login that runs it from the file server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "nodeprep/kvsim_nodeprep.h"
#include "nodeprep/nodeprep.h"
#include "nodeprep/np_msg.h"
#include "nodeprep/tests/np_bench.h"
#include "platform/dos/crt/crt.h"

namespace nodeprep {
namespace {

namespace fs = std::filesystem;
using testing::Bench;

// The tests lean on these values: DEFAULT_DIR and DEST_DOS_DIR together give C:\KV\PUMP\DOS, which
// many tests create beforehand as KV/PUMP/DOS, and DOS_PUMP gives the command KVTSR expected in
// the startup file. A change here has to be carried into those paths and the expected texts.
constexpr char kConfig[] =
    "DEFAULT_DIR = C:\\KV\r\nDEST_DOS_DIR = PUMP\\DOS\r\nDOS_PUMP = KVTSR\r\nWIN_PUMP = KVPUMPW.EXE\r\n"
    "SRC_DOS_DIR = C:\\SRV\\DOS\r\nSRC_WIN_DIR = C:\\SRV\\WIN\r\nERROR_TIMEOUT = 0\r\n";
constexpr char kAutoexec[] = "PROMPT $P$G\r\n";
// Expected directly in front of the pump command, blank line first. Tests append the full command
// and a CR LF, so one find checks the text and its order together. AMissingAutoexecIsMadeAnew
// spells the same lines with plain line feeds, as it gets them through READ_FILE and not from the
// host file.
constexpr char kCommandLines[] =
    "\r\nREM Startup command for the Morvane DOS Client Pump\r\n"
    "REM This MUST be placed after the start of your local IPX!!\r\n";

// A workstation whose C: is a folder of the bench, with NODEPREP's files and the pump sources.
class Flow : public ::testing::Test {
 protected:
  // The configuration and message file go to NP, the directory where the program looks for them.
  // Only DOS pump sources are put in place, so these tests have no Windows pump to install. A test
  // that needs another state changes s_ or the files before it calls Run.
  Flow() : c_(b_.dir() + "/c") {
    fs::create_directories(c_);
    s_.drive_c = c_;
    s_.autoexec = kAutoexec;
    Put("NP/NODEPREP.CFG", kConfig);
    Put("NP/NODEPREP.TXT", MessageFile());
    Put("SRV/DOS/KVTSR.EXE", "tsr");
    Put("SRV/DOS/KVPUMPD.EXE", "pumpd");
  }
  // Parent directories are made first because ofstream does not create them. Binary mode keeps CR
  // LF as given, and an existing file is replaced, which also renews its time.
  void Put(const std::string& rel, const std::string& content) {
    fs::create_directories(fs::path(c_ + "/" + rel).parent_path());
    std::ofstream(c_ + "/" + rel, std::ios::binary) << content;
  }
  // A file that can't be opened reads as "<missing>", so a failed comparison says why, while an
  // empty file still gives an empty string.
  std::string Get(const std::string& rel) const {
    std::ifstream in(c_ + "/" + rel, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("<missing>");
  }
  bool Exists(const std::string& rel) const { return fs::exists(c_ + "/" + rel); }
  // /P goes in front of the test's own switches so that an error met later does not hold the run
  // at its prompt. The result is the program's exit code. s_ is handed over at this point, so
  // settings changed afterwards have no effect on the run.
  int Run(std::vector<std::string> args, std::vector<Bench::Answer> answers = {}) {
    args.insert(args.begin(), "/P");
    return b_.RunNodePrep(args, std::move(answers), s_);
  }
  const std::string& Screen() const { return b_.screen(); }
  // AUTOEXEC.BAT as the run leaves it: the batch's own line starting the test comes first.
  std::string Autoexec() const { return Get("AUTOEXEC.BAT"); }

  // Must stay declared before c_: members are initialised in this order, and c_ is built from
  // b_.dir().
  Bench b_;
  std::string c_;
  boot::DosWorkstationSettings s_;
};

// Each answer pairs a part of the prompt with the keys to type when it shows. The keys may be
// several, as in "qy", where q is refused first and y is then taken.
const Bench::Answer kCopyYes{"Do you want to do this? (Y or N)", "y"};
const Bench::Answer kModifyYes{"modify C:\\AUTOEXEC.BAT", "y"};

// KV/PUMP/DOS on C: settles the destination, so the only answer supplied is the one for
// AUTOEXEC.BAT. KVPUMPD.EXE is expected too, although the configuration names only KVTSR as the
// DOS pump.
TEST_F(Flow, AnExistingPumpDirectoryChoosesTheDriveWithoutAQuestion) {
  fs::create_directories(c_ + "/KV/PUMP/DOS");
  EXPECT_EQ(Run({}, {kModifyYes}), 0) << "seed " << b_.seed() << "\n" << Screen();
  EXPECT_EQ(Screen().find("Do you want to do this?"), std::string::npos);
  EXPECT_EQ(Get("KV/PUMP/DOS/KVTSR.EXE"), "tsr");
  EXPECT_EQ(Get("KV/PUMP/DOS/KVPUMPD.EXE"), "pumpd");
  const std::string a = Autoexec();
  EXPECT_NE(a.find(std::string(kCommandLines) + "C:\\KV\\PUMP\\DOS\\KVTSR\r\n"), std::string::npos) << a;
  // Only the first 13 characters, the length of kAutoexec, are compared, so lines that follow it
  // in the backup do not matter.
  EXPECT_EQ(Get("AUTOEXEC.001").substr(0, std::strlen(kAutoexec)), kAutoexec);   // the backup
  EXPECT_NE(Screen().find("Update successful."), std::string::npos);
}

// With no KV directory on C:, the one on D: decides. The startup file edited is still the one on
// C:; only the path inside the command changes to D:.
TEST_F(Flow, PumpDirectoryOnDAloneGivesDriveD) {
  const std::string d = b_.dir() + "/d";
  fs::create_directories(d + "/KV/PUMP/DOS");
  s_.drives = {boot::Drive{.letter = 'D', .host_dir = d}};
  EXPECT_EQ(Run({}, {kModifyYes}), 0) << "seed " << b_.seed() << "\n" << Screen();
  EXPECT_EQ(Screen().find("Do you want to do this?"), std::string::npos);
  EXPECT_TRUE(fs::exists(d + "/KV/PUMP/DOS/KVTSR.EXE"));
  EXPECT_NE(Autoexec().find("D:\\KV\\PUMP\\DOS\\KVTSR\r\n"), std::string::npos) << Autoexec();
}

TEST_F(Flow, TheDriveQuestion) {
  // No pump directory anywhere, D: present: Y, then the drive asked for (a wrong key first).
  const std::string d = b_.dir() + "/d";
  fs::create_directories(d);
  s_.drives = {boot::Drive{.letter = 'D', .host_dir = d}};
  // Both questions get a wrong key first: q, then y for the copy, and x, then d for the drive.
  // Each wrong key must bring its own "Incorrect answer" line with the choices repeated, and the
  // lower case d must count as D.
  EXPECT_EQ(Run({}, {{"Do you want to do this? (Y or N)", "qy"}, {"(C or D)", "xd"}, kModifyYes}), 0)
      << "seed " << b_.seed() << "\n" << Screen();
  EXPECT_NE(Screen().find("Incorrect answer ... (Y or N)"), std::string::npos) << Screen();
  EXPECT_NE(Screen().find("Incorrect answer ... (C or D)"), std::string::npos) << Screen();
  EXPECT_TRUE(fs::exists(d + "/KV/PUMP/DOS/KVTSR.EXE"));
}

// Declining is a normal end, so the exit code is 0. No answer is supplied for AUTOEXEC.BAT, and
// the startup file must not gain the pump command.
TEST_F(Flow, DecliningTheCopyChangesNothing) {
  EXPECT_EQ(Run({}, {{"Do you want to do this? (Y or N)", "n"}}), 0) << "seed " << b_.seed();
  EXPECT_FALSE(Exists("KV"));
  EXPECT_EQ(Autoexec().find("KVTSR"), std::string::npos);
}

// The sign of code matters as well as its value: for a negative one the test also looks for the
// closing "was NOT successful" text.
struct ArgsCase {
  std::vector<std::string> args;
  int code;
  const char* shown;
};

TEST(NodePrepFlow, CommandLine) {
  // The long values probe the limits: /W= with 81 characters is one over the maximum of 80, while
  // a directory of 80 characters is already refused. In the third case the error must name Z,
  // which shows that /w= and -W= before it were accepted in either case and with either switch
  // sign.
  const ArgsCase cases[] = {
      {{"/X"}, NP_kCmdLine, "Unknown switch (X), use /h for help"},
      {{"/W"}, NP_kCmdLine, "Invalid command line syntax: '/W'"},
      {{"/w=staff", "-W=staff", "/Z"}, NP_kCmdLine, "Unknown switch (Z)"},   // both forms taken
      {{"/W=" + std::string(81, 'G')}, NP_kCmdLine, "too long (80 maximum)"},
      {{"C:\\KV", "X"}, NP_kCmdLine, "Invalid command line syntax: 'X'"},
      {{std::string(80, 'P')}, NP_kCmdLine, "Invalid command line syntax"},
      {{"-h"}, NP_kUsage, "USAGE:    NODEPREP {/switches}"},
  };
  for (const ArgsCase& c : cases) {
    Bench b;
    boot::DosWorkstationSettings s;
    // Without the Flow fixture there is no prepared folder, so the two files are given by their
    // DOS paths in the settings.
    s.files = {{"C:\\NP\\NODEPREP.CFG", kConfig}, {"C:\\NP\\NODEPREP.TXT", MessageFile()}};
    std::vector<std::string> args = c.args;
    args.push_back("/P");   // after the failing one: never reached, so errors wait their time-out of 0
    EXPECT_EQ(b.RunNodePrep(args, {}, s), c.code) << c.args[0] << " seed " << b.seed();
    EXPECT_NE(b.screen().find(c.shown), std::string::npos) << c.args[0] << "\n" << b.screen();
    // Codes that are not negative, such as the one for help, get no check of this text here.
    if (c.code < 0) EXPECT_NE(b.screen().find("was NOT successful"), std::string::npos) << b.screen();
  }
}

TEST_F(Flow, NoFixedDiskEndsWithTwoAndChangesNothing) {
  // The pump directory made next would settle the drive without a question. KVTSR.EXE staying out
  // of it therefore shows that the disk check ends the run before the copy.
  s_.pc.fixed_disks = 0;
  fs::create_directories(c_ + "/KV/PUMP/DOS");
  EXPECT_EQ(Run({}), NP_kNoFixedDisk) << "seed " << b_.seed() << "\n" << Screen();
  EXPECT_NE(Screen().find("No hard disk found, installation not required."), std::string::npos);
  // Having no disk is not reported as a failure, although the exit code differs from 0.
  EXPECT_EQ(Screen().find("was NOT successful"), std::string::npos);
  EXPECT_FALSE(Exists("KV/PUMP/DOS/KVTSR.EXE"));
}

// The fixture has already put the message file in place, so it is removed again. The error about
// it can then only come from the built-in texts, and its path shows that the file is looked for in
// the program's own directory.
TEST_F(Flow, MissingFilesBesideTheProgram) {
  fs::remove(c_ + "/NP/NODEPREP.TXT");
  EXPECT_EQ(Run({}), NP_kOpen) << "seed " << b_.seed();
  EXPECT_NE(Screen().find("Can't open file C:\\NP\\NODEPREP.TXT."), std::string::npos) << Screen();
}

struct OsCase {
  uint8_t major, minor;
  int code;
};

TEST(NodePrepFlow, OperatingSystemVersions) {
  // The pairs sit on both sides of each limit: 3.20 and 3.30 for DOS, 10.10 and 10.20 for OS/2.
  // OS/2 reports ten times its version to DOS programs, so 10.20 means 1.20. In 20.0 the minor
  // number is below 20, yet the higher major number is enough.
  const OsCase cases[] = {{3, 20, NP_kEarlyOs}, {3, 30, 0}, {10, 10, NP_kEarlyOs}, {10, 20, 0}, {20, 0, 0}};
  for (const OsCase& c : cases) {
    Bench b;
    boot::DosWorkstationSettings s;
    s.dos_major = c.major;
    s.dos_minor = c.minor;
    s.files = {{"C:\\NP\\NODEPREP.CFG", kConfig},
               {"C:\\NP\\NODEPREP.TXT", MessageFile()},
               {"C:\\SRV\\DOS\\KVTSR.EXE", "tsr"},
               {"C:\\OS2\\SYSTEM\\AUTOEXEC.DOS", "REM OS/2's DOS\r\n"}};
    // A major version of 10 or more moves the edit to OS/2's own startup file. The name serves
    // twice: in the answer's prompt, and in the "Modifying file" line expected after an accepted
    // version.
    const std::string want_file = c.major >= 10 ? "C:\\OS2\\SYSTEM\\AUTOEXEC.DOS" : "C:\\AUTOEXEC.BAT";
    const int code = b.RunNodePrep({"/P"}, {{"Do you want to do this?", "y"}, {"modify " + want_file, "y"}}, s);
    EXPECT_EQ(code, c.code) << int(c.major) << "." << int(c.minor) << " seed " << b.seed() << "\n" << b.screen();
    if (c.code == NP_kEarlyOs) {
      EXPECT_NE(b.screen().find(c.major >= 10 ? "OS/2 version must be >= 1.20" : "MS-DOS version must be >= 3.30"),
                std::string::npos) << b.screen();
    } else {
      EXPECT_NE(b.screen().find("Modifying file:  " + want_file), std::string::npos) << b.screen();
    }
  }
}

TEST_F(Flow, CopiesByDate) {
  using namespace std::chrono_literals;
  fs::create_directories(c_ + "/KV/PUMP/DOS");
  Put("KV/PUMP/DOS/KVTSR.EXE", "old tsr");
  Put("KV/PUMP/DOS/KVPUMPD.EXE", "old pumpd");
  Put("AUTOEXEC.BAT", "C:\\KV\\PUMP\\DOS\\KVTSR /Q\r\n");
  const auto t0 = fs::file_time_type::clock::now() - 48h;
  // DOS keeps file times in steps of two seconds. Cutting to a whole minute, for example 12:34:57
  // to 12:34:00, gives a time that survives this unchanged, so source and target really compare as
  // equal.
  const auto t_same = std::chrono::floor<std::chrono::minutes>(t0);
  // The times are set after the files are written, since writing would replace them with the
  // present time.
  fs::last_write_time(c_ + "/SRV/DOS/KVTSR.EXE", t_same);
  fs::last_write_time(c_ + "/KV/PUMP/DOS/KVTSR.EXE", t_same);
  // Ten minutes newer than its target, so this is the one file of the two that has to be copied.
  fs::last_write_time(c_ + "/SRV/DOS/KVPUMPD.EXE", t_same + 10min);
  fs::last_write_time(c_ + "/KV/PUMP/DOS/KVPUMPD.EXE", t_same);
  s_.autoexec.clear();   // keep the AUTOEXEC.BAT above, which already starts the pump
  // This line already starts the pump, so Run is given no answers. The path in front and the /Q
  // behind must not keep the command from being recognised.
  s_.autoexec = "C:\\KV\\PUMP\\DOS\\KVTSR /Q\r\n";
  EXPECT_EQ(Run({}), 0) << "seed " << b_.seed() << "\n" << Screen();
  EXPECT_EQ(Get("KV/PUMP/DOS/KVTSR.EXE"), "old tsr");      // the same time: left alone
  EXPECT_EQ(Get("KV/PUMP/DOS/KVPUMPD.EXE"), "pumpd");      // newer: copied with its time
  // The copy takes over the source's time. With the present time instead, the target would look
  // newer than its source.
  EXPECT_EQ(fs::last_write_time(c_ + "/KV/PUMP/DOS/KVPUMPD.EXE"), fs::last_write_time(c_ + "/SRV/DOS/KVPUMPD.EXE"));
  EXPECT_NE(Screen().find("C:\\KV\\PUMP\\DOS\\KVPUMPD.EXE UPDATED"), std::string::npos) << Screen();
  // The command is there (behind a path, with options): nothing is asked.
  EXPECT_EQ(Screen().find("NODEPREP needs to modify"), std::string::npos) << Screen();
  EXPECT_FALSE(Exists("AUTOEXEC.001"));
}

// With B the roles are swapped against Y: AUTOEXEC.BAT stays without the pump command and
// AUTOEXEC.001 receives the new lines. The z typed first is refused and the question repeated.
TEST_F(Flow, BackupAnswerModifiesTheCopy) {
  fs::create_directories(c_ + "/KV/PUMP/DOS");
  EXPECT_EQ(Run({}, {{"modify C:\\AUTOEXEC.BAT", "zb"}}), 0) << "seed " << b_.seed() << "\n" << Screen();
  EXPECT_NE(Screen().find("Incorrect answer"), std::string::npos);
  EXPECT_EQ(Autoexec().find("KVTSR"), std::string::npos) << Autoexec();
  EXPECT_NE(Get("AUTOEXEC.001").find(std::string(kCommandLines) + "C:\\KV\\PUMP\\DOS\\KVTSR\r\n"), std::string::npos)
      << Get("AUTOEXEC.001");
  EXPECT_NE(Screen().find("A backup copy of the old C:\\AUTOEXEC.BAT file was created called"), std::string::npos)
      << Screen();
}

// N is a valid choice, so the run still ends with 0, and without an edit no AUTOEXEC.001 is left
// behind.
TEST_F(Flow, NoModifiesNothing) {
  fs::create_directories(c_ + "/KV/PUMP/DOS");
  EXPECT_EQ(Run({}, {{"modify C:\\AUTOEXEC.BAT", "n"}}), 0) << "seed " << b_.seed();
  EXPECT_EQ(Autoexec().find("KVTSR"), std::string::npos);
  EXPECT_FALSE(Exists("AUTOEXEC.001"));
}

TEST_F(Flow, AFailedCopyLeavesTheStartupFilesAlone) {
  // A plain file named KV makes it impossible to create the directory KV. It is also no pump
  // directory, so the copy question comes up and needs kCopyYes. The copy precedes the startup
  // edit, and its failure must end the run before AUTOEXEC.BAT is asked about.
  Put("KV", "a file where the directory should be");
  EXPECT_EQ(Run({}, {kCopyYes}), NP_kMakeDir) << "seed " << b_.seed() << "\n" << Screen();
  EXPECT_NE(Screen().find("Can't create directory: C:\\KV\\PUMP\\DOS\\."), std::string::npos) << Screen();
  EXPECT_NE(Screen().find("was NOT successful"), std::string::npos);
  EXPECT_EQ(Screen().find("NODEPREP needs to modify"), std::string::npos);
  EXPECT_EQ(Autoexec().find("KVTSR"), std::string::npos);
}

// A null after means that the file must stay byte for byte as before.
struct WinIniCase {
  const char* before;
  bool asked;
  const char* after;
};

TEST(NodePrepFlow, WinIni) {
  // The rules these show: an existing run= of [windows] gets the pump added after a blank, with
  // case and spacing kept. The key must be run itself, not runtime, and one in another section
  // does not count. Without run=, a new line goes directly below the section's heading, and
  // without the section both are added at the end.
  const WinIniCase cases[] = {
      {"[windows]\r\nrun=C:\\KV\\PUMP\\DOS\\KVPUMPW.EXE\r\n", false, nullptr},
      {"[windows]\r\nload=\r\nrun=NOTEPAD.EXE\r\n", true, "[windows]\r\nload=\r\nrun=NOTEPAD.EXE C:\\KV\\PUMP\\DOS\\KVPUMPW.EXE\r\n"},
      {"[Windows]\r\nRun = X.EXE\r\n", true, "[Windows]\r\nRun = X.EXE C:\\KV\\PUMP\\DOS\\KVPUMPW.EXE\r\n"},
      {"[windows]\r\nruntime=5\r\n", true, "[windows]\r\nrun=C:\\KV\\PUMP\\DOS\\KVPUMPW.EXE\r\nruntime=5\r\n"},
      {"[desktop]\r\nrun=X\r\n[windows]\r\nload=\r\n", true,
       "[desktop]\r\nrun=X\r\n[windows]\r\nrun=C:\\KV\\PUMP\\DOS\\KVPUMPW.EXE\r\nload=\r\n"},
      {"[fonts]\r\n", true, "[fonts]\r\n[windows]\r\nrun=C:\\KV\\PUMP\\DOS\\KVPUMPW.EXE\r\n"},
  };
  for (const WinIniCase& c : cases) {
    Bench b;
    const std::string dir = b.dir() + "/c";
    fs::create_directories(dir + "/KV/PUMP/DOS");
    boot::DosWorkstationSettings s;
    s.drive_c = dir;
    // The KVTSR line is already here and the pump directory exists, so the WIN.INI question is the
    // only one that needs an answer.
    s.autoexec = "PATH C:\\DOS;C:\\WINDOWS\r\nC:\\KV\\PUMP\\DOS\\KVTSR\r\n";
    s.files = {{"C:\\NP\\NODEPREP.CFG", kConfig},
               {"C:\\NP\\NODEPREP.TXT", MessageFile()},
               {"C:\\SRV\\DOS\\KVTSR.EXE", "tsr"},
               {"C:\\SRV\\WIN\\KVPUMPW.EXE", "pumpw"},
               {"C:\\SRV\\WIN\\SYSTEM\\VIPX.386", "vipx"},
               {"C:\\WINDOWS\\WIN.COM", "win"},
               {"C:\\WINDOWS\\WIN.INI", c.before}};
    // SYSTEM is made in advance, so the absence of VIPX.386 later can't come from a missing
    // directory.
    fs::create_directories(dir + "/WINDOWS/SYSTEM");
    const int code = b.RunNodePrep({"/P"}, {{"modify C:\\WINDOWS\\win.ini", "y"}}, s);
    EXPECT_EQ(code, 0) << c.before << " seed " << b.seed() << "\n" << b.screen();
    std::ifstream in(dir + "/WINDOWS/WIN.INI", std::ios::binary);
    const std::string after(std::istreambuf_iterator<char>(in), {});
    // Compares two truth values, so a question that appears without need fails just like one that
    // is left out.
    EXPECT_EQ(b.screen().find("needs to modify C:\\WINDOWS\\win.ini") != std::string::npos, c.asked) << b.screen();
    EXPECT_EQ(after, c.after ? c.after : c.before) << c.before;
    EXPECT_EQ(b.screen().find("Syntax error"), std::string::npos) << b.screen();
    // The Windows pump goes beside the DOS pump, VIPX.386 into Windows' SYSTEM directory.
    EXPECT_TRUE(fs::exists(dir + "/KV/PUMP/DOS/KVPUMPW.EXE"));
    // Without SPX (no network here) VIPX.386 stays out of Windows' SYSTEM directory.
    EXPECT_FALSE(fs::exists(dir + "/WINDOWS/SYSTEM/VIPX.386"));
    EXPECT_NE(b.screen().find("not great enough for VIPX.386 update."), std::string::npos) << b.screen();
  }
}

TEST(NodePrepFlow, AMissingAutoexecIsMadeAnew) {
  Bench b;
  // 99 differs from the expected results, so a program that stops before setting them fails the
  // checks.
  int search = 99, insert = 99;
  uint8_t mod = 0;
  std::string text;
  ASSERT_TRUE(b.RunProgram([&] {
    // The data and the texts are set up first because the functions called below run here without
    // the program's usual start.
    INIT_DATA("C:\\NP\\NODEPREP.EXE");
    INIT_DEFAULT_STRINGS();
    PARSE_STRINGS();
    NP_Config().pause = false;
    NP_State& st = NP_S();
    std::strcpy(st.dos_startup, "C:\\NEW\\AUTOEXEC.BAT");
    std::strcpy(st.dos_pump, "KVTSR");
    // Only the directory is made. The startup file itself is missing, yet the search must return 0
    // and mark it with 2 in start_mod, and the insertion then creates it.
    dos::crt::mkdir("C:\\NEW");
    search = SEARCH_STARTUP_FILE(&st.info, 1);
    mod = st.info.start_mod[0];
    insert = INSERT_STARTUP_COMMAND(st.dos_startup, "C:\\KV\\KVTSR");
    FILE_BUF f;
    READ_FILE(st.dos_startup, &f);
    // Copied out before CLOSE_FILE, so the checks after the run do not depend on the buffer.
    text.assign(f.buf, f.size);
    CLOSE_FILE(&f);
  })) << "seed " << b.seed();
  EXPECT_EQ(search, 0);
  EXPECT_EQ(mod, 2);
  EXPECT_EQ(insert, 0);
  EXPECT_EQ(text, "\nREM Startup command for the Morvane DOS Client Pump\n"
                  "REM This MUST be placed after the start of your local IPX!!\nC:\\KV\\KVTSR\n");
}

struct IpxCase {
  bool spx;
  uint8_t major, minor;
  const char* lan_driver;
  bool allowed;
};

// SPX is required whatever the card: without it even 3.11 is refused. The 3C503 also needs at
// least 3.11, where 4.0 passes because the major number counts first, although its minor 0 is
// below 11. Another card passes with 3.10.
TEST(NodePrepFlow, VipxNeedsSpxAndOnA3C503Version311) {
  const IpxCase cases[] = {
      {true, 3, 10, "3Com 3C503 EtherLink II", false},
      {true, 3, 11, "3Com 3C503 EtherLink II", true},
      {true, 4, 0, "3Com 3C503 EtherLink II", true},
      {true, 3, 10, "NE2000 Ethernet Driver", true},
      {false, 3, 11, "NE2000 Ethernet Driver", false},
  };
  for (const IpxCase& c : cases) {
    Bench b;
    b.StartServer();
    boot::DosWorkstationSettings s;
    s.netware_shell = true;
    s.client.spx.installed = c.spx;
    s.client.spx.major = c.major;
    s.client.spx.minor = c.minor;
    s.client.lan_driver = c.lan_driver;
    // Starts as the opposite of the expected value, so the check can't pass unless CheckIPXVersion
    // has set it.
    bool allowed = !c.allowed;
    ASSERT_TRUE(b.RunProgram([&] {
      uint8_t major = 0, minor = 0;
      allowed = CheckIPXVersion(&major, &minor);
    }, s, true)) << "seed " << b.seed();
    EXPECT_EQ(allowed, c.allowed) << c.lan_driver << " " << int(c.major) << "." << int(c.minor) << " spx " << c.spx
                                  << "\n" << b.screen();
  }
}

TEST(NodePrepFlow, VipxRefusalTexts) {
  // With SPX present, the version of 3.10 from the default settings is refused because of the
  // 3C503 board. Without SPX the version reads as 0.0 and the general text appears instead.
  for (const bool board : {true, false}) {
    Bench b;
    b.StartServer();
    std::filesystem::create_directories(b.dir() + "/c/KV/PUMP/DOS");
    boot::DosWorkstationSettings s;
    s.drive_c = b.dir() + "/c";
    s.netware_shell = true;
    s.client.spx.installed = board;
    s.client.lan_driver = "3Com 3C503 EtherLink II";
    int r = 99;
    ASSERT_TRUE(b.RunProgram([&] {
      INIT_DEFAULT_STRINGS();
      PARSE_STRINGS();
      NP_Config().pause = false;
      dos::crt::mkdir("C:\\S");
      // The source has to exist, so that only the version check can keep it from being copied.
      dos::crt::FILE* f = dos::crt::fopen("C:\\S\\VIPX.386", "wb");
      dos::crt::fputs("vipx", f);
      dos::crt::fclose(f);
      dos::crt::mkdir("C:\\W");
      r = DOS_check_and_copy("C:\\S\\", "C:\\W\\");
    }, s, true)) << "seed " << b.seed();
    // A refused VIPX.386 counts as a skipped step and not as an error, so the result is 0.
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(std::filesystem::exists(b.dir() + "/c/W/VIPX.386"));
    const std::string want = board ? "IPX Version (3.10), combined with 3Com 3c503 board,"
                                   : "IPX Version (0.0) not great enough for VIPX.386 update.";
    EXPECT_NE(b.screen().find(want), std::string::npos) << b.screen();
  }
}

TEST(NodePrepFlow, TheLoginScriptInstallsThePumps) {
  NodePrepRun run;
  run.seed = sim::testing::TestSeed(38);
  // This one call carries the whole story, from the first login to the comparison of the restored
  // files, and leaves what it saw in run. The checks below only read those fields.
  const int rc = RunNodePrep(&run);
  EXPECT_EQ(rc, 0) << run.failure << " seed " << run.seed << "\n" << run.screen;
  EXPECT_TRUE(run.pumps_landed);
  EXPECT_NE(run.autoexec.find("REM Startup command for the Morvane DOS Client Pump\r\n"), std::string::npos);
  EXPECT_NE(run.screen.find("You are logged in to FS1 as ANN."), std::string::npos) << run.screen;
  // After the restart: the second login finds nothing to copy, and KVTSR, with no KVPump.CFG
  // yet, asks for the pump's parameters; the password is not echoed.
  const std::string& r = run.resident_screen;
  EXPECT_EQ(r.find("needs to copy files"), std::string::npos) << r;
  EXPECT_NE(r.find("Enter Pump Password: ******"), std::string::npos) << r;
  EXPECT_EQ(r.find(run.pump_password), std::string::npos) << r;
  EXPECT_NE(r.find("Kestrova KV DOS TSR loaded."), std::string::npos) << r;
  EXPECT_NE(r.find("Pump Name: WS1DOSPUMP"), std::string::npos) << r;
  // The stand-in found the resident program by SAP, started the pump with the typed name, and
  // backed C: up: the session restored into E: is C: file for file, and compares clean.
  EXPECT_EQ(run.found_pump, "KVPUMP_0120_000000100000001B0002");
  EXPECT_EQ(run.identified_as, "WS1DOSPUMP");
  // Backup, restore and compare build on each other, so the first to fail ends the test with its
  // own outcome.
  ASSERT_TRUE(run.backup.ok) << run.backup.outcome << " seed " << run.seed;
  ASSERT_TRUE(run.restore.ok) << run.restore.outcome << " seed " << run.seed;
  ASSERT_TRUE(run.compare.ok) << run.compare.outcome << " seed " << run.seed;
  // Entries may be present even when the comparison succeeded, but each must carry code 0.
  for (const tapeserver::PumpError& e : run.compare.errors) EXPECT_EQ(e.code, 0) << e.path << " " << e.detail;
  EXPECT_EQ(run.restored_tree, run.drive_c_tree) << "seed " << run.seed;
  // Two trees that both lack the pumps would also be equal, so the installed files are looked for
  // by name.
  for (const char* f : {"KESKV/DOS/KVTSR.EXE", "KESKV/DOS/KVPUMPD.EXE", "AUTOEXEC.BAT"})
    EXPECT_EQ(run.restored_tree.count(f), 1u) << f;
  // Once idle, the pump handed back to KVTSR.
  EXPECT_NE(run.end_screen.find("Last backup occurred at"), std::string::npos) << run.end_screen;
}

}  // namespace
}  // namespace nodeprep
