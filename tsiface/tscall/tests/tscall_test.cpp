// tscall as people and tests run it: the attach and @access, the fixture's queue, a
// fixture file, the reply of a procedure with records, and the refusals of bad arguments.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sim/testing.h"

namespace {

using sim::testing::CommandResult;

// The command line goes through a shell, so arguments containing <, > or * need single quotes.
// stderr is merged into the output by default, which lets tests look for refusals there, or else
// dropped.
CommandResult Tscall(const std::string& args, bool with_stderr = true) {
  return sim::testing::RunCommand(std::string(TSCALL_PATH) + " " + args + (with_stderr ? " 2>&1" : " 2>/dev/null"));
}

TEST(Tscall, AttachesAndListsTheFixturesRunningJobs) {
  // The built-in fixture has two running jobs and a queued one, so two records are expected and
  // "Weekly full" must be absent. @access takes the id received by the attach.
  const CommandResult r = Tscall("--attach ADM_ViewJobList @access 0 0 8");
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* line : {"ADM_ValidateAccess (supervisor) -> 0, access id ", "ADM_ViewJobList -> 0",
                           "count=2", "records: 2", "name=\"Nightly backup\"", "name=\"Estimate C:\""}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
  EXPECT_EQ(r.out.find("Weekly full"), std::string::npos) << "a queued job is not running\n" << r.out;
}

TEST(Tscall, WithoutTheAttachStrictModeRefusesAndTheOpenPeerAnswers) {
  const CommandResult strict = Tscall("ADM_ViewJobList 0 0 0 8 --call-log");
  // Options come before the procedure: "--call-log" is taken as a fifth argument.
  EXPECT_EQ(strict.status, 2) << strict.out;
  const CommandResult refused = Tscall("--call-log 500 0 0 0 8");
  // The status is 0 although the procedure answers 1794: a nonzero result is still an answer, and
  // tscall fails only when the call itself does.
  ASSERT_EQ(refused.status, 0) << refused.out;
  EXPECT_NE(refused.out.find("ADM_ViewJobList -> 1794"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("refused: not this connection's access id"), std::string::npos) << refused.out;
  const CommandResult open = Tscall("--open ADM_GetDevList 0");
  ASSERT_EQ(open.status, 0) << open.out;
  EXPECT_NE(open.out.find("ADM_GetDevList -> 0\n  device_ids=[1 2]"), std::string::npos) << open.out;
}

TEST(Tscall, FillsTheStandInFromAFixtureFileAndSendsRecords) {
  char dir[] = "/tmp/tscall_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/fixture.txt";
  {
    // The inner block closes the file, and so writes it out, before tscall reads it.
    std::ofstream f(path);
    f << "# two registrations\npump PC7 password=pw kind=2 client=64\npump \"PC 8\"\n";
  }
  const CommandResult r = Tscall("--fixture " + path + " --attach --password sesame 523 0 0");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("ADM_GetFirstNextDBPump -> 0"), std::string::npos) << r.out;
  // The fixture's password "pw" must come out masked, while kind and client show that the keys
  // reached the right fields.
  EXPECT_NE(r.out.find("name=\"PC7\" password=******** kind=2 client_kind=64"), std::string::npos) << r.out;
  // A record argument: the supervisor registers a pump, then it is found.
  const CommandResult reg = Tscall("--fixture " + path + " --attach --call-log ADM_RegisterPump name=NEW,kind=2");
  ASSERT_EQ(reg.status, 0) << reg.out;
  EXPECT_NE(reg.out.find("ADM_RegisterPump -> 0"), std::string::npos) << reg.out;
  EXPECT_NE(reg.out.find("ADM_RegisterPump(pump={name=\"NEW\" kind=2}) -> 0"), std::string::npos) << reg.out;
  std::remove(path.c_str());
  const std::string bad = std::string(dir) + "/bad.txt";
  {
    std::ofstream f(bad);
    // Two words where a job line needs three, so LoadFixture reports the whole line and its
    // number, 1.
    f << "job running\n";
  }
  const CommandResult b = Tscall("--fixture " + bad + " 528");
  EXPECT_EQ(b.status, 2);
  EXPECT_NE(b.out.find(bad + ":1: not a fixture line"), std::string::npos) << b.out;
  std::remove(bad.c_str());
  // rmdir removes only an empty folder, so both files are deleted first.
  rmdir(dir);
}

TEST(Tscall, AStoreFileKeepsTheStandInsStateFromOneCallToTheNext) {
  char dir[] = "/tmp/tscall_store_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string store = std::string(dir) + "/kvtape.db";
  // The store does not exist yet, so this run fills it from the built-in fixture, with PC1, and
  // then registers NEW.
  const CommandResult reg = Tscall("--store " + store + " --attach ADM_RegisterPump name=NEW");
  ASSERT_EQ(reg.status, 0) << reg.out;
  // The second run finds the fixture's pump and the new one, and adds no second fixture.
  std::string names;
  uint32_t first = 0;
  // Two names and the closing 1318 take three rounds; the fourth is a margin that also keeps a
  // listing that never ends from looping forever.
  for (int i = 0; i < 4; ++i) {
    const CommandResult r = Tscall("--store " + store + " 523 " + std::to_string(first) + " 0");
    ASSERT_EQ(r.status, 0) << r.out;
    if (r.out.find("ADM_GetFirstNextDBPump -> 1318") != std::string::npos) break;
    const size_t at = r.out.find("name=\"");
    ASSERT_NE(at, std::string::npos) << r.out;
    // Skips the six characters of name=" and takes the text up to the next quote.
    names += r.out.substr(at + 6, r.out.find('"', at + 6) - at - 6) + " ";
    // The reply's first= is the position to go on from, and is sent as the next call's argument.
    // stoul stops at the first character that is not a digit.
    first = static_cast<uint32_t>(std::stoul(r.out.substr(r.out.find("first=") + 6)));
  }
  // A fixture loaded a second time would show up here as further names.
  EXPECT_EQ(names, "PC1 NEW ");
  std::remove(store.c_str());
  rmdir(dir);
}

TEST(Tscall, BrowsesAPumpsTreeEntryByEntry) {
  // Two browses, each closed before the next is opened, so @context stands for the newest one. The
  // second gets one of the three files from ADM_GetFirst, and 'ADM_GetNext*' fetches the other two
  // before 1322 ends it.
  const CommandResult r = Tscall("ADM_OpenGetFirst 0 + ADM_GetFirst @context auto 'browse:0x25:PC1<8>' 0 + "
                                 "ADM_CloseGetNext @context + ADM_OpenGetFirst 0 + "
                                 "ADM_GetFirst @context auto 'browse:0x23:PC1<8>C<2>dos<3>' 0 + "
                                 "'ADM_GetNext*' @context + ADM_CloseGetNext @context");
  ASSERT_EQ(r.status, 0) << r.out;
  // The doubled backslashes match the output's own escapes: the path codes are printed as the text
  // \x01\x08, not as raw bytes.
  for (const char* line : {"entry=item \"PC1\\x01\\x08C\\x01\\x02\" kind=1",
                           "entry=item \"PC1\\x01\\x08C\\x01\\x02dos\\x01\\x03autoexec.bat\" kind=3 size=120",
                           "dos\\x01\\x03config.sys\" kind=3 size=80",
                           "dos\\x01\\x03scratch.tmp\" kind=3 size=4096", "(2 more, then 1322)"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

// With a pump's workstation in the world (KVPumpW serving a folder as C:), the browse
// procedures list the pump's own tree, level by level, and the client level shows it online.
TEST(Tscall, BrowsesARealPumpsTree) {
  sim::testing::TempFolder dir;
  const std::string c = dir.path() + "/C";
  std::filesystem::create_directories(c + "/DOS");
  std::filesystem::create_directories(c + "/WORK/OLD");
  // The size is checked below: 700 bytes on disk must be listed as size=700. The names are created
  // in capitals and expected in small letters.
  std::ofstream(c + "/DOS/EDIT.COM", std::ios::binary) << std::string(700, 'x');
  // Lies directly in C:, whose level is browsed with 0x25, so it must not appear in any of the
  // three listings.
  std::ofstream(c + "/AUTOEXEC.BAT", std::ios::binary) << "@ECHO OFF\r\n";
  const CommandResult r = Tscall("--pump " + c +
                                 " ADM_OpenGetFirst 0 + ADM_GetFirst @context auto 'browse:0x25:' 0 + "
                                 "'ADM_GetNext*' @context + ADM_CloseGetNext @context + "
                                 "ADM_OpenGetFirst 0 + ADM_GetFirst @context auto 'browse:0x25:WS1PUMP<8>C<2>' 0 + "
                                 "'ADM_GetNext*' @context + ADM_CloseGetNext @context + "
                                 "ADM_OpenGetFirst 0 + ADM_GetFirst @context auto 'browse:0x23:WS1PUMP<8>C<2>dos<3>' 0 + "
                                 "'ADM_GetNext*' @context + ADM_CloseGetNext @context");
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* line : {"entry=client \"WS1PUMP\\x01\\x08\" state=0",
                           "entry=item \"WS1PUMP\\x01\\x08C\\x01\\x02dos\\x01\\x03\" kind=2",
                           "entry=item \"WS1PUMP\\x01\\x08C\\x01\\x02work\\x01\\x03\" kind=2",
                           "entry=item \"WS1PUMP\\x01\\x08C\\x01\\x02dos\\x01\\x03edit.com\" kind=3 size=700"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
  EXPECT_EQ(r.out.find("autoexec.bat"), std::string::npos) << "directories only at 0x25\n" << r.out;
}

TEST(Tscall, BuildsARuleSetAndMatchesNamesWithIt) {
  // The first rule selects the dos folder and the second excludes its .tmp files. @handle carries
  // the rule set from call to call, and @set_id can be used only after ADM_EndRuleSet has returned
  // it.
  const CommandResult r = Tscall(
      "--attach ADM_BeginRuleSet + ADM_AddRule @handle auto 'rule:0x2F:PC1<8>C<2>dos<3>' + "
      "ADM_AddRule @handle auto 'rule:0x22:PC1<8>C<2>dos<3><7>.tmp' + ADM_CountRules @handle + "
      "ADM_IsNameChecked @handle auto 'path:PC1<8>C<2>dos<3>config.sys' null + "
      "ADM_IsNameChecked @handle auto 'path:PC1<8>C<2>dos<3>scratch.tmp' null + "
      "ADM_EndRuleSet @handle 0 1 + ADM_SizeOfSet @set_id");
  ASSERT_EQ(r.status, 0) << r.out;
  // config.sys answers 1324 and scratch.tmp 0. Both results are searched as one text, so their
  // order counts and nothing may be printed between them; the two searches allow for either kind
  // of line end.
  const size_t first = r.out.find("ADM_IsNameChecked -> 1324\r\nADM_IsNameChecked -> 0");
  const size_t alt = r.out.find("ADM_IsNameChecked -> 1324\nADM_IsNameChecked -> 0");
  EXPECT_TRUE(first != std::string::npos || alt != std::string::npos) << "selected, then excluded\n" << r.out;
  for (const char* line : {"count=2", "ADM_EndRuleSet -> 0", "ADM_SizeOfSet -> 0", "size=54"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

TEST(Tscall, ListsMediaSetsMediaAndSessionsAndReadsAJobLog) {
  const CommandResult r = Tscall(
      "ADM_GetMediaSetList 10 1 + ADM_GetMediaNames DAILY WEEK1 0 10 1 + "
      "ADM_GetSessions medium:DAILY/WEEK1/TAPE1 10 0 1 + PLF_OpenLogFileHndl 1 + "
      "PLF_ReadLogFileLines @handle 0 132 100 + PLF_ReadLogFileLines @handle 5 132 100");
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* line : {"names: 2\n    \"DAILY\"\n    \"WEEKLY\"", "\"DAILY/WEEK1/TAPE1\"\n    \"DAILY/WEEK1/TAPE2\"",
                           "session 1 \"Nightly backup\" type=1 clients=1 size=4096", "text: 5 lines",
                           "\"Copied file 3\"\n    \"Backup of PC1 ended\"", "text: null\n  width=132\n  count=0"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
  // An identified medium's password, as the console checks it.
  const CommandResult pw = Tscall(
      "--attach ADM_SubmitJob spec.job_type=14 + ADM_JobCompleted 7 @job_id + ADM_IsPswdReqd @value4 + "
      "ADM_ValidateMedPswd pw:secret:DAILY @password_set + ADM_ValidateMedPswd pw:guess:DAILY @password_set");
  ASSERT_EQ(pw.status, 0) << pw.out;
  // Both calls answer 0; whether the password fits is told by valid alone. "secret" is the
  // password the built-in fixture gives the media set DAILY, whose medium is in the drive.
  EXPECT_NE(pw.out.find("ADM_ValidateMedPswd -> 0\n  valid=1\nADM_ValidateMedPswd -> 0\n  valid=0"), std::string::npos) << pw.out;
}

TEST(Tscall, HelpAndBadArguments) {
  // With stderr dropped, this also shows that the help goes to stdout.
  const CommandResult help = Tscall("--help", false);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: tscall", 0), 0u) << help.out;
  // Each of these is refused by Parse or by main's set-up, before any call is made, hence status 2
  // and not 1.
  const char* bad[] = {
      "",                                  // no procedure
      "--bogus 528",                       // unknown option
      "ADM_NoSuchThing",                   // unknown procedure
      "999",                               // not one of 500 to 543
      "ADM_ViewJobList 1 0 0",             // too few arguments
      "ADM_ViewJobList @access 0 0 8",     // @access without --attach
      "--attach ADM_ViewJobList 1 x 0 8",  // not a number
      "ADM_SetInUse",                      // its name missing
      "--seed x 528",
      "--fixture /nonexistent/fixture 528",
      "--open ADM_RegisterPump nosuchfield=1",
      "--store /nonexistent/dir/kvtape.db 528",
      "--pump /nonexistent/folder 528",
      "528 +",                             // an empty call after "+"
      "ADM_AddRule 1 auto nobrackets",     // a byte block without its form
      "ADM_AddRule 1 auto rule:x:PATH",    // a rule without its flags
  };
  for (const char* args : bad) {
    SCOPED_TRACE(args);
    const CommandResult r = Tscall(args);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.out.rfind("tscall: ", 0), 0u) << r.out;
    // The first line break must be the last character. As both streams are merged, this also shows
    // that nothing was printed to stdout.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line\n" << r.out;
  }
}

}  // namespace
