// KVSetup on a Windows workstation logged in to the file server, started from a temporary copy
// with the distribution (kvdist's disks) on a floppy drive or a copy on the hard disk: the
// start-up checks and their version table, the copy engine's decisions on a sandbox, the
// NetWare services with their call order, the finishing steps' edits on the server and the
// workstation, the Program Manager group, and the exit clean-up. A failing test prints its
// seed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/boot/boot.h"
#include "platform/dos/crt/crt.h"
#include "platform/fault/fault.h"
#include "platform/net/internetwork.h"
#include "platform/netware/client/shell.h"
#include "platform/netware/server/file_server.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/script.h"
#include "platform/win16/startup.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"
#include "platform/winlibs/bwcc.h"
#include "platform/winlibs/progman.h"
#include "setup/dist/distribution.h"
#include "setup/install.h"
#include "setup/kvsetup.h"

namespace kvsetup {
namespace {

namespace fs = std::filesystem;
// The file server and the workstation are both put on this one network in Run, so the two reach
// each other without a router between them.
constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);
// The path the temporary copy runs from. Run registers the program under it and StartSetup begins
// its command line with it, so the two must stay the same text. Its directory is C/TEMP below the
// test's root, which is where the clean-up tests look afterwards.
constexpr char kExe[] = "C:\\TEMP\\KVSETUP.EXE";

// Reads in binary, so that the tests can compare CR LF pairs and NUL bytes as they lie on the
// disk. A file that is missing or cannot be opened gives an empty string, the same as an empty
// file; where that difference matters the tests ask Exists as well.
std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs `body` as a Windows task of its own and holds the caller until it has ended. That is why
// the bodies may capture the test's locals by reference and leave results in them. A failed ASSERT
// inside `body` returns from that lambda alone: `ended` is still set and the test goes on after
// the call, so a test that depends on a result has to check it again outside.
void InTask(const std::function<void()>& body) {
  bool ended = false;
  win::StartTask("body", [&] {
    body();
    ended = true;
  });
  // The hour is simulated time. It bounds a body that waits for something that never comes, and
  // reports it as a failure here.
  EXPECT_TRUE(win::WaitFromOutside([&] { return ended; }, sim::Sec(3600)));
}

// Texts longer than 511 characters are cut by the buffer, which is still zero-terminated. Window
// captions and the statics of the message boxes are read through this.
std::string TextOf(win::HWND w) {
  char t[512] = {};
  win::GetWindowText(w, t, sizeof t);
  return t;
}

// The statics of a window, joined (a message box's text).
std::string Statics(win::HWND w) {
  // The statics are joined in the order of the child list with nothing between them, so a searched
  // part must lie within one static. The class name is compared without regard to case. The
  // 16-byte buffer is enough for "Static", and a longer class name that is cut short cannot become
  // equal to it.
  std::string out;
  for (win::HWND c = win::GetWindow(w, win::GW_CHILD); c; c = win::GetWindow(c, win::GW_HWNDNEXT)) {
    char cls[16] = {};
    win::GetClassName(c, cls, sizeof cls);
    if (win::lstrcmpi(cls, "Static") == 0) out += TextOf(c);
  }
  return out;
}

// A visible top-level window with this caption, and (for a box) a text holding `part`.
win::HWND TopWindow(const std::string& caption, const std::string& part = "") {
  // The caption must match whole, while `part` may be a piece of the statics. A window that exists
  // but is hidden counts as absent. The tests use this both ways: polled for non-zero until a
  // screen is up, and for zero until it has gone.
  const win::HWND w = win::FindWindow(nullptr, caption.c_str());
  if (w != 0 && win::IsWindowVisible(w) && (part.empty() || Statics(w).find(part) != std::string::npos)) return w;
  return 0;
}

// Waits for the window, then takes one scripted step on it; "" or what went wrong.
std::string Step(const std::string& caption, const std::string& part, const win::Script& script) {
  // The result tells three failures apart: the window never came (with a dump of the windows that
  // were there), the script did not end, or the script itself reports something. An empty string
  // is success, so callers compare with "" and the text becomes the test's message.
  if (!win::WaitFromOutside([&] { return TopWindow(caption, part) != 0; }, sim::Sec(600))) {
    return "no window \"" + caption + "\" with \"" + part + "\"\n" + win::StructuralDump();
  }
  // The script starts only after the window is up, so its first click already has a target.
  // Windows that come later are covered by the waits inside the script.
  win::RunScript(script);
  if (!win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(600))) return "the step did not finish";
  return win::ScriptFailure();
}
// A script for boxes that come after something the test starts: armed first (a box that comes
// while no script runs is closed unanswered), each box answered once it is up.
win::Script Boxes(const std::vector<std::string>& buttons, win::DWORD wait_ms = 3000) {
  // Boxes({"OK", "No"}) becomes wait 3 s, answer OK, wait 3 s, answer No. The answers are taken
  // strictly in this order, so the list must name each box that will come, including the
  // completion box at the end.
  win::Script s;
  for (const std::string& b : buttons) s.Wait(wait_ms).Answer(b);
  return s;
}
// The second half of RunScript(Boxes(...)): the script is armed, the test starts what brings up
// the boxes, and this waits until all the answers are given. Calling it before the boxes are set
// off would only wait for them in vain.
std::string Finish() {
  if (!win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(600))) return "the script did not finish";
  return win::ScriptFailure();
}
// Clicks `id` in the dialog captioned `caption` once it is up, then answers the boxes that follow.
std::string Press(const std::string& caption, int id, const std::vector<std::string>& then = {}) {
  // The answers are put into the same script as the click. With a script of their own there would
  // be a gap between the click and the first box in which no script runs, and a box that comes
  // then is closed unanswered.
  win::Script s = win::Script().Click(id);
  for (const std::string& b : then) s.Wait(3000).Answer(b);
  return Step(caption, "", s);
}
// The text of the last box shown.
std::string LastBox() { return win::MessageBoxLog().empty() ? "" : win::MessageBoxLog().back().text; }

// One workstation with the distribution, the file server with SYS and DATA, KVSetup in C:\TEMP.
class SetupWorld {
 public:
  // Builds the host directories that stand for the machines' disks: C is the workstation's hard
  // disk, sys and data are the server's volumes. The distribution is written twice, as separate
  // floppies below disks and once more below C/DISKS, so a test can install from either by its
  // `source`. All this exists before Run, so a test can add files of its own with Put first.
  SetupWorld() : seed_(sim::testing::TestSeed(36)), trace_(seed_) {
    char tmpl[] = "/tmp/kvsetupXXXXXX";
    // mkdtemp replaces the X's in `tmpl` with the name it made and returns null when it fails;
    // root_ is then empty and the next check reports it.
    root_ = ::mkdtemp(tmpl) ? tmpl : "";
    EXPECT_FALSE(root_.empty());
    for (const char* d : {"C/TEMP", "C/WINDOWS/SYSTEM", "sys", "data", "disks"}) fs::create_directories(root_ + "/" + d);
    EXPECT_EQ(kvdist::WriteDisks(root_ + "/disks"), "");
    EXPECT_EQ(kvdist::WriteDisks(root_ + "/C/DISKS", true), "");
  }
  // The files live as long as the SetupWorld, not just as long as Run: the tests make most of
  // their checks on the disks after Run has returned. An empty root_ means no directory was made,
  // so there is nothing to remove.
  ~SetupWorld() {
    if (!root_.empty()) fs::remove_all(root_);
  }
  std::string Host(const std::string& rel) const { return root_ + "/" + rel; }
  // Makes the parent directories as needed and replaces a file that is there. Written in binary,
  // so "\r\n" in a test's text reaches the simulated disk as exactly two bytes.
  void Put(const std::string& rel, const std::string& content) {
    fs::create_directories(fs::path(Host(rel)).parent_path());
    std::ofstream(Host(rel), std::ios::binary) << content;
  }
  std::string Read(const std::string& rel) const { return Slurp(Host(rel)); }
  bool Exists(const std::string& rel) const { return fs::exists(Host(rel)); }
  // Changes the disk in drive A: while the session runs; 0 takes the disk out by giving an empty
  // directory and label. The label goes along with the directory because the installer tells the
  // disks apart by it. This and the two functions below go through ws_, which is set only while
  // Run is running the workstation, so they belong inside the test's body.
  void InsertDisk(int n) { ws_->InsertDisk('A', n == 0 ? "" : Host("disks/" + kvdist::DiskLabel(n)), n == 0 ? "" : kvdist::DiskLabel(n)); }
  void SetDiskSpace(char letter, boot::DiskSpace space) { ws_->SetDiskSpace(letter, space); }
  // A disk with no files and a label that is none of the distribution's, for the refusal "Floppy
  // label 'GAMES' is not recognized".
  void InsertForeign() {
    fs::create_directories(Host("foreign"));
    ws_->InsertDisk('A', Host("foreign"), "GAMES");
  }

  // Settings of the run.
  uint8_t server_major = 3, server_minor = 11;
  // Run copies these settings into the two machines before it starts them, so a test must set them
  // before it calls Run; a change made in the body comes too late. Major 3 with minor 10 is shown
  // as 3.10.
  uint8_t spx_major = 3, spx_minor = 10;
  bool spx_installed = true;
  std::string lan_driver = "NE2000 Ethernet Driver";
  // Minor and revision of the two NetWare libraries. With 3 and 5 the About box shows "1.35", the
  // leading 1 being the major version, which is not set here.
  uint8_t netapi_minor = 3, netapi_revision = 5, ipxspx_minor = 3, ipxspx_revision = 5;
  win::WORD bwcc_version = 0x0200;
  // The password has to agree with the supervisor_password given to the server in Run. An empty
  // user leaves the workstation without a login, which is what the test of the refusal to start
  // uses.
  std::string login_user = "SUPERVISOR", login_password = "Secret";
  // The program's own path in the distribution, passed to KVSetup as its argument. The installer
  // keeps the directory part of it, here "C:\DISKS\", as the place to copy from.
  std::string source = "C:\\DISKS\\KVSetup.EXE";
  bool progman = false;   // Program Manager runs (the DDE tests)
  bool bwcc_installed = true;   // BWCC.DLL in Windows' system directory
  // No SET TEMP line, so KVset would fall back to the root of C: with this text; the KvSet tests
  // put in their own. The tests of the DOS pump compare the edited file with exactly these bytes.
  std::string autoexec_bat = "@ECHO OFF\r\nPATH C:\\DOS\r\nWIN\r\n";

  // Starts the server and the workstation in one simulated world, logs the operator in, runs
  // `body` once Windows is up, closes KVSetup if it is still there and ends the session. It
  // returns when the workstation has finished, so after it the host directories hold the final
  // state. One SetupWorld is used for one Run in these tests.
  void Run(const std::function<void()>& body) {
    sim::World world({.seed = seed_});
    net::Internetwork inet(&world);
    inet.AddNetwork(kNet);
    boot::FileServerSettings fss;
    fss.networks = {kNet};
    fss.config.version_major = server_major;
    fss.config.version_minor = server_minor;
    // The volumes are host directories, which is how a test can read SYS:SYSTEM\KVSERVER.NLM as
    // sys/SYSTEM/KVSERVER.NLM.
    fss.config.volumes = {{"SYS", Host("sys")}, {"DATA", Host("data")}};
    fss.config.supervisor_password = "Secret";
    // JOE is an ordinary user with the password "pw1" and a member of STAFF. The tests of missing
    // supervisor rights log in as this account, and the trustee test uses the group.
    fss.config.users = {{"JOE", "pw1", {"STAFF"}}};
    boot::FileServerMachine server(inet, fss);
    // A server or workstation that does not start ends Run here: the body is then never run, and
    // the caller goes on to its own checks of the files.
    ASSERT_TRUE(server.ok()) << server.status();
    boot::WindowsWorkstationSettings s;
    s.dos.name = "ws1";
    s.dos.network = kNet;
    s.dos.node = 0x1B0001;
    s.dos.server = &server.server();
    s.dos.netware_shell = true;
    s.dos.drive_c = Host("C");
    s.dos.drives = {boot::Drive{'A', dos::DriveKind::kRemovable, Host("disks/KVWIN_1"), "KVWIN_1"}};
    s.dos.client.spx.installed = spx_installed;
    s.dos.client.spx.major = spx_major;
    s.dos.client.spx.minor = spx_minor;
    s.dos.client.lan_driver = lan_driver;
    s.dos.client.nwnetapi.minor = netapi_minor;
    s.dos.client.nwnetapi.revision = netapi_revision;
    s.dos.client.nwipxspx.minor = ipxspx_minor;
    s.dos.client.nwipxspx.revision = ipxspx_revision;
    // KVSetup is registered once, at its temporary place, and KVset twice, on the floppy and in
    // the copy of the disks on C:, because its tests start it from either. WinExec finds a program
    // only by the path it is registered under here.
    s.dos.programs = {kvsetup::KvSetupProgram(kExe), {"C:\\WINDOWS\\PROGMAN.EXE", "PROGMAN", nullptr},
                      {"C:\\WINDOWS\\NOTEPAD.EXE", "NOTEPAD", nullptr}, {"C:\\WINDOWS\\WRITE.EXE", "WRITE", nullptr},
                      kvsetup::KvSetProgram("A:\\KVSET.EXE"), kvsetup::KvSetProgram("C:\\DISKS\\KVSET.EXE")};
    // Left out for the test in which KVset must bring BWCC.DLL itself.
    if (bwcc_installed) s.dos.programs.push_back({"C:\\WINDOWS\\SYSTEM\\BWCC.DLL", "BWCC", nullptr});
    s.dos.autoexec = autoexec_bat;
    s.win_ini_more = "\n";
    bool done = false;
    // The order matters. The BWCC version must be in place before the start-up checks read it,
    // Program Manager must run before the installer looks for it over DDE, and the login must be
    // done before KVSetup asks which servers there are. Only then does the test's body run.
    s.win.on_started = [&] {
      win::SetBwccVersion(bwcc_version);
      // WinExec returns a value above 32 for a program it started and an error code up to 32
      // otherwise.
      if (progman) InTask([&] { EXPECT_GT(win::WinExec("PROGMAN.EXE", win::SW_SHOWMINIMIZED), 32u); });
      // The login is made from a task, as a program would make it, and leaves a connection that
      // KVSetup finds already there. So this login counts as the operator's and not as one KVSetup
      // made. The 1 is the bindery's type for a user.
      if (!login_user.empty()) {
        InTask([&] { EXPECT_EQ(nw::nwnetapi::LoginToFileServer(login_user.c_str(), 1, login_password.c_str()), 0); });
      }
      body();
      // A body may end with the installer still open. It is then closed by its own Exit command,
      // so that its clean-up has been done before the files are looked at: the fast server test
      // finds README.WRI gone from C:\TEMP without ever leaving KVSetup itself. Without a main
      // window there is nothing to post to, and only the end is waited for.
      if (win::GetModuleHandle("KVSETUP") != 0) {
        if (INS_S().main != 0) win::PostMessage(INS_S().main, win::WM_COMMAND, SUI_kCmdExit, 0);
        EXPECT_TRUE(SetupEnded());
      }
      // Set only after the installer has gone, so a body or an exit that hangs leaves it false and
      // is reported below. The session is ended last, since this is what lets the workstation
      // finish.
      done = true;
      if (win::SessionRunning()) win::EndSession();
    };
    boot::Workstation ws(world, &inet, std::move(s));
    ASSERT_TRUE(ws.ok()) << ws.status();
    // ws_ is valid just for the span of RunUntil. It is cleared afterwards because `ws` is a local
    // of this function.
    ws_ = &ws;
    // Ten simulated hours for everything. If they pass, the loop ends with `done` still false, and
    // the message gives the seed and the workstation's screen.
    world.RunUntil([&] { return ws.finished(); }, world.Now() + sim::Sec(36000));
    ws_ = nullptr;
    EXPECT_TRUE(done) << "the test body did not finish; seed " << seed_ << "\n" << ws.screen();
  }

  // Starts KVSetup from its temporary copy and waits for the start-up checks' end.
  static int StartSetup(const std::string& source) {
    // The text is captured by value in the task below, since that task goes on after this function
    // has returned.
    const std::string line = std::string(kExe) + " " + source;
    win::StartTask("start", [line] { win::WinExec(line.c_str(), win::SW_SHOWNORMAL); });
    // Two things end the wait. Either the checks left a result, 1 to go on or 0 to stop, or the
    // program had started (its instance is set) and its module is gone again. The second keeps the
    // test from waiting ten minutes for a program that ended without a result. Any dialog the
    // checks bring up has to be answered by a script armed before this call.
    const bool ended = win::WaitFromOutside(
        [] { return INS_S().startup_checks >= 0 || (INS_S().instance != 0 && win::GetModuleHandle("KVSETUP") == 0); },
        sim::Sec(600));
    EXPECT_TRUE(ended);
    return INS_S().startup_checks;
  }
  // The module leaving memory is taken as the end, not the main window closing, because the
  // clean-up of the temporary files comes before the first and may come after the second.
  static bool SetupEnded() {
    return win::WaitFromOutside([] { return win::GetModuleHandle("KVSETUP") == 0; }, sim::Sec(600));
  }
  uint64_t seed() const { return seed_; }

 private:
  // Must stay above trace_: members are initialised in the order they are declared, and trace_ is
  // made from this value.
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  std::string root_;
  // Null outside Run; see InsertDisk.
  boot::Workstation* ws_ = nullptr;
};

std::vector<std::string> BoxTexts() {
  std::vector<std::string> out;
  for (const win::MessageBoxRecord& b : win::MessageBoxLog()) out.push_back(b.text);
  return out;
}

bool Shown(const std::string& part) {
  for (const win::MessageBoxRecord& b : win::MessageBoxLog()) {
    if (b.text.find(part) != std::string::npos) return true;
  }
  return false;
}

// --- Start-up checks ---------------------------------------------------------------------------------

TEST(KvSetupStartup, VersionTable) {
  // One row is one start of the installer. `netapi_minor` to `spx_minor` are the versions it
  // finds; `answers` holds what the test must see and press; `result` is the value left in
  // startup_checks.
  struct Case {
    const char* what;
    uint8_t netapi_minor, netapi_rev, ipxspx_minor, ipxspx_rev;
    win::WORD bwcc;
    uint8_t spx_major, spx_minor;
    bool spx = true;
    std::vector<std::pair<std::string, std::string>> answers;   // box text part or dialog caption, button
    int result;
  };
  const std::string old = "Old Version of System DLL";
  // The rows stand on both sides of the limits. NWNETAPI 1.3.0 and NWIPXSPX 1.3.2 pass in the
  // first row, while 1.2.9 and 1.3.1 bring up the question. Old libraries are asked about, and No
  // or Cancel ends the installer; an old or absent SPX only warns. The minor version is compared
  // as a number: 3.02 has minor 2 and is shown as "3.2", below 3.10 with minor 10.
  const std::vector<Case> cases = {
      {"all current, SPX 3.10", 3, 0, 3, 2, 0x0200, 3, 10, true, {}, 1},
      {"NWNETAPI 1.2.9 asked, No ends", 2, 9, 3, 5, 0x0200, 3, 10, true, {{old, "No"}}, 0},
      {"NWIPXSPX 1.3.1 asked, Yes goes on", 3, 5, 3, 1, 0x0200, 4, 0, true, {{old, "Yes"}}, 1},
      {"an old BWCC asked, Cancel ends", 3, 5, 3, 5, 0x0090, 3, 10, true, {{old, "Cancel"}}, 0},
      {"SPX 3.02 warns and goes on", 3, 5, 3, 5, 0x0200, 3, 2, true, {{"IPX/SPX (3.2) is too old", "OK"}}, 1},
      {"SPX absent warns with -1 and goes on", 3, 5, 3, 5, 0x0200, 3, 10, false, {{"IPX/SPX (-1.-1) is too old", "OK"}}, 1},
  };
  // Each row gets a world of its own, because the versions go into the machines when Run starts
  // them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetupWorld w;
    w.netapi_minor = c.netapi_minor;
    w.netapi_revision = c.netapi_rev;
    w.ipxspx_minor = c.ipxspx_minor;
    w.ipxspx_revision = c.ipxspx_rev;
    w.bwcc_version = c.bwcc;
    w.spx_major = c.spx_major;
    w.spx_minor = c.spx_minor;
    w.spx_installed = c.spx;
    w.Run([&] {
      // The two kinds of question are driven differently. The SPX warning is a message box, so its
      // script must be armed before the program starts. The question about an old library is a
      // dialog with a caption, so Step can wait for it to appear after the start.
      const bool box = !c.answers.empty() && c.answers[0].first != old;
      if (box) win::RunScript(Boxes({c.answers[0].second}));
      const std::string line = std::string(kExe) + " " + w.source;
      win::StartTask("start", [line] { win::WinExec(line.c_str(), win::SW_SHOWNORMAL); });
      for (const auto& [part, button] : c.answers) {
        if (box) {
          EXPECT_EQ(Finish(), "") << "seed " << w.seed();
          EXPECT_NE(LastBox().find(part), std::string::npos) << LastBox();
        } else {
          EXPECT_EQ(Step(old, "", win::Script().ClickText(button)), "") << "seed " << w.seed();
        }
      }
      EXPECT_TRUE(win::WaitFromOutside([] { return INS_S().startup_checks >= 0; }, sim::Sec(600)));
      EXPECT_EQ(INS_S().startup_checks, c.result) << "seed " << w.seed();
      // With result 1 the checks have also gathered what the later screens begin with: the server
      // the workstation is logged in to, the directory to copy from with its trailing backslash,
      // and the permission to copy VIPX.386, which the NE2000 driver name does not take away.
      if (c.result == 1) {
        EXPECT_EQ(INS_S().default_server, "FS1");
        EXPECT_EQ(INS_S().servers, std::vector<std::string>{"FS1"});
        EXPECT_EQ(INS_S().vipx_copy_allowed, 1);
        EXPECT_STREQ(INS_S().source_dir, "C:\\DISKS\\");
        EXPECT_EQ(INS_S().temp_copy, 1);
      } else {
        EXPECT_TRUE(SetupWorld::SetupEnded());
      }
      for (const win::MessageBoxRecord& b : win::MessageBoxLog()) EXPECT_TRUE(b.expected) << b.text;
    });
  }
}

// Declared ahead of its definition among the install tests, because the LAN board case below needs
// a real installation to show its effect.
void StartInstall(bool* done, std::function<void(int*)> fill);

TEST(KvSetupStartup, NotLoggedInEndsWithoutAScreenAndTheLanBoardCase) {
  {
    SetupWorld w;
    w.login_user.clear();
    w.Run([&] {
      // The box comes from the start-up checks themselves, so the answer is armed before the
      // program is started. StartSetup is not used here because the text and the end of the
      // program are what is tested.
      win::RunScript(Boxes({"OK"}));
      const std::string line = std::string(kExe) + " " + w.source;
      win::StartTask("start", [line] { win::WinExec(line.c_str(), win::SW_SHOWNORMAL); });
      EXPECT_EQ(Finish(), "") << "seed " << w.seed();
      EXPECT_EQ(LastBox(), "You are not logged into a NetWare Server.  Please log into a server and try again.");
      EXPECT_TRUE(SetupWorld::SetupEnded());
      EXPECT_EQ(INS_S().startup_checks, 0);
    });
  }
  {
    SetupWorld w;
    // The text need only contain the board's name. Together with the default SPX 3.10 it turns
    // vipx_copy_allowed off; the version table shows the same SPX with another board leaving it
    // on.
    w.lan_driver = "3Com 3C503 EtherLink II";
    w.Run([&] {
      EXPECT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
      EXPECT_EQ(INS_S().vipx_copy_allowed, 0);   // the board with SPX exactly 3.10
      // The Administrator's system files then go without VIPX.386 (and with a word why).
      bool done = false;
      // Three boxes in the order they come: the explanation about VIPX.386, the question about a
      // Program Manager group (declined), and the completion.
      win::RunScript(Boxes({"OK", "No", "OK"}));
      StartInstall(&done, [](int* i) {
        INS_S().workstation_dir = "C:\\KV";
        INS_PrepareDir(0, "C:\\KV");
        INS_QueueAdministrator(i, "C:\\KV");
      });
      EXPECT_EQ(Finish(), "");
      EXPECT_TRUE(win::WaitFromOutside([&] { return done; }, sim::Sec(600)));
      const std::vector<win::MessageBoxRecord>& log = win::MessageBoxLog();
      // The boxes are counted from the end of the log, so one that came earlier in the session
      // would not shift them. The size is asserted first, since size() - 3 on a shorter log would
      // wrap around.
      ASSERT_GE(log.size(), 3u);
      EXPECT_EQ(log[log.size() - 3].text.substr(0, 90),
                "The current version of IPX/SPX (3.10), in combination with your 3C503 card, will not allow");
      EXPECT_EQ(log[log.size() - 2].text, "Should the Setup program create a Program Manager's group for Kestrova KV?");
      EXPECT_EQ(log.back().text, "The installation of the Administrator is complete.");
    });
    // Just the one file is held back; NLTRANS.DLL, which goes to the same directory, is still
    // copied.
    EXPECT_FALSE(w.Exists("C/WINDOWS/SYSTEM/VIPX.386"));
    EXPECT_TRUE(w.Exists("C/WINDOWS/SYSTEM/NLTRANS.DLL"));
  }
}

// --- Installing -------------------------------------------------------------------------------------------

// The destination screen's part for a server component: the server chosen, the path split and
// resolved, the directories prepared; the state the finishing steps read.
bool ChooseServerDestination(const char* server, const char* path) {
  // The steps depend on one another: the server must be selected before its path can be split, and
  // the volume from the split decides which drive is mapped. "SYS:\KESKV" on FS1 gives volume
  // "SYS:" and directory "KESKV", then "D:\KESKV" as the destination and "D:\SYSTEM" for the
  // system files. The first step that fails ends it with false, before anything is stored in the
  // shared state. It makes NetWare calls, so it is run through InTask.
  INS_tState& s = INS_S();
  if (NWS_SelectServer(0, server) != 0) return false;
  std::string volume, dir, dest, system;
  if (NWS_ParseServerPath(0, path, &volume, &dir) != 0) return false;
  if (NWS_ResolveSystemDir(volume, path, &dest, &system) != 0) return false;
  // INS_S() is the one state the queueing, the copying and the finishing steps all read. They take
  // the server's places from here rather than as arguments, so these must be filled in before
  // StartInstall.
  s.server_dir = dest;
  s.server_volume = volume;
  s.server_subdir = dir;
  s.server_system = system;
  s.sys_drive = NWS_S().sys_drive;
  // The destination itself is made first and the directories below it after; && stops at the first
  // that cannot be made.
  return INS_PrepareDir(0, dest.c_str()) == 0 && INS_CreateServerDirs(0, dest.c_str()) == 0 &&
         INS_CreateNodePrepDirs(0, dest.c_str()) == 0;
}

// Runs `fill` (which queues) and the gauge in a task of its own; the caller drives the dialogs.
void StartInstall(bool* done, std::function<void(int*)> fill) {
  // Returns at once while the task works on. `fill` is copied into the task, but `done` is a
  // pointer to the caller's variable, which must live until it has turned true. The index `i`
  // starts at 0, is handed through the queueing calls, and its final value closes the queue. The
  // gauge then does the copying and the finishing steps, so *done means the completion box has
  // been answered as well.
  win::StartTask("install", [done, fill] {
    int i = 0;
    fill(&i);
    INS_EndQueue(i);
    INS_ShowInstallGauge(0);
    *done = true;
  });
}

// The server half of a fast setup on NetWare 3.11, without its screens: destination chosen, Tape
// Server and Workstation Installer queued, system files edited, an old job database upgraded. Most
// checks are on the server's files after the session.
TEST(KvSetupInstall, FastServerSetupOnNetWare3) {
  SetupWorld w;
  // One line that is already in the system login script. It must still be there, unchanged and
  // first, when the start command has been added.
  w.Put("sys/PUBLIC/NET$LOG.DAT", "MAP F:=SYS:\r\n");
  // An old installation's job database (no groups, no template sets): upgraded in place.
  const std::string old_jbm = std::string("\x01\0\0\0\0\0\0\0", 8);
  // 4 + 96 = 100 bytes. Like the 8 bytes of the .JBM above, it holds NUL bytes, so the lengths are
  // given and not taken from a terminator.
  const std::string old_dbs = "DBSH" + std::string(96, '\0');
  w.Put("sys/KESKV/DBASES/KESKV.JBM", old_jbm);
  w.Put("sys/KESKV/DBASES/KESKV.DBS", old_dbs);
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    // Switched on after the start-up checks, so that the recorded calls begin with the selection
    // of the server.
    NWS_S().trace = true;
    bool chosen = false, done = false;
    InTask([&] { chosen = ChooseServerDestination("FS1", "SYS:\\KESKV"); });
    ASSERT_TRUE(chosen) << "seed " << w.seed();
    // F: reaches SYS:LOGIN only: not taken as the SYS drive; a free letter is mapped.
    EXPECT_EQ(INS_S().server_dir, "D:\\KESKV");
    EXPECT_EQ(INS_S().server_system, "D:\\SYSTEM");
    // A copy, because the list would grow with the calls the installation makes later.
    const std::vector<std::string> calls = NWS_S().calls;
    // The first six calls are compared in order: attach, remember the preferred connection, switch
    // to the server, read its version and information, switch again. The mapping of a drive is
    // only looked for anywhere in the list, since how many calls come before it depends on the
    // letters already taken.
    const std::vector<std::string> expected_head = {
        "AttachToFileServer", "GetPreferredConnectionID", "SetPreferredConnectionID", "CheckNetWareVersion",
        "GetServerInformation", "SetPreferredConnectionID"};
    ASSERT_GE(calls.size(), expected_head.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 6), expected_head);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "MapDrive"), calls.end());
    StartInstall(&done, [](int* i) {
      INS_tState& s = INS_S();
      INS_QueueTapeServer(i, s.server_system.c_str(), s.server_dir.c_str());
      INS_QueueNodePrep(i, s.server_dir.c_str());
    });
    // The finishing steps come one after another, each a dialog to accept and then an offer to
    // look at the file in Notepad, which is declined. LastBox names the file, which shows that the
    // server's start-up file is edited before the login script.
    EXPECT_EQ(Press("System File Modification", win::IDOK, {"No"}), "") << "seed " << w.seed();   // AUTOEXEC.NCF
    EXPECT_NE(LastBox().find("AUTOEXEC.NCF inside Windows Notepad"), std::string::npos) << LastBox();
    EXPECT_EQ(Press("System File Modification", win::IDOK, {"No"}), "");   // the login script
    EXPECT_NE(LastBox().find("NET$LOG.DAT inside Windows Notepad"), std::string::npos) << LastBox();
    EXPECT_EQ(Press("Fast Setup Complete", win::IDOK), "");
    EXPECT_TRUE(win::WaitFromOutside([&] { return done; }, sim::Sec(600)));
    for (const win::MessageBoxRecord& b : win::MessageBoxLog()) EXPECT_TRUE(b.expected) << b.text;
    // EVERYONE reads and scans the installer's directory, and no more.
    InTask([] {
      uint16_t conn = 0;
      uint8_t handle = 0;
      // Drives are numbered from A: as 0, so 3 is D:, the letter mapped above. The connection and
      // handle it returns are needed for the calls on the directory's trustees.
      nw::nwnetapi::GetDriveInformation(3, &conn, &handle);
      uint32_t everyone = 0, seq = 0, id = 0;
      uint16_t rights = 0;
      // Type 2 is a group in the bindery.
      nw::nwnetapi::GetBinderyObjectID("EVERYONE", 2, &everyone);
      bool found = false;
      // `seq` starts at 0 and is moved on by each call; the scan goes over all trustees until a
      // call returns something other than 0.
      while (nw::nwnetapi::ScanDirectoryForTrustees(conn, handle, "\\KESKV\\NODEPREP", &seq, &id, &rights) == 0) {
        // 0x41 is Read (0x01) and File Scan (0x40). The comparison is for equality, so a right too
        // many fails the test just as a missing one does.
        if (id == everyone) found = rights == 0x41;
      }
      EXPECT_TRUE(found);
    });
    InTask([] { EXPECT_TRUE(NWS_WiderGroupRights("D:", "\\KESKV\\NODEPREP").empty()); });
    // A group that already holds more than Read and File Scan on the installer's directory.
    InTask([] {
      uint16_t conn = 0;
      uint8_t handle = 0;
      nw::nwnetapi::GetDriveInformation(3, &conn, &handle);
      uint32_t staff = 0;
      ASSERT_EQ(nw::nwnetapi::GetBinderyObjectID("STAFF", 2, &staff), 0);
      // 0xFF gives STAFF every right. EVERYONE with 0x41 was not reported just above; now exactly
      // the one group that has more must be named.
      EXPECT_EQ(nw::nwnetapi::AddTrusteeToDirectory(conn, handle, "\\KESKV\\NODEPREP", staff, 0xFF), 0);
    });
    std::vector<std::string> wider;
    InTask([&] { wider = NWS_WiderGroupRights("D:", "\\KESKV\\NODEPREP"); });
    EXPECT_EQ(wider, std::vector<std::string>{"STAFF"});
  });
  // What the system runs, where it runs it.
  EXPECT_EQ(w.Read("sys/SYSTEM/KVSERVER.NLM"), "Kestrova KV server module KVSERVER\r\n");
  EXPECT_TRUE(w.Exists("sys/SYSTEM/CLIB.NLM"));
  EXPECT_TRUE(w.Exists("sys/SYSTEM/ASPITRAN.DSK"));
  EXPECT_FALSE(w.Exists("sys/SYSTEM/ASPITRAN.4SK"));
  EXPECT_FALSE(w.Exists("sys/SYSTEM/PM401.NLM"));   // only for 4.01
  EXPECT_TRUE(w.Exists("sys/KESKV/KVSERVER.MSG"));
  EXPECT_TRUE(fs::is_directory(w.Host("sys/KESKV/DBASES/LIBDBASE")));
  const std::string jbm = w.Read("sys/KESKV/DBASES/KESKV.JBM");
  // 512 bytes of new header and the 8 bytes of the old file after it make 520.
  ASSERT_EQ(jbm.size(), 520u);
  // Twelve bytes: the nine letters, a NUL, and two more bytes. The length is given because the
  // text would otherwise end at the NUL.
  EXPECT_EQ(jbm.substr(0, 12), std::string("JBMHEADER\0\xF8\x2A", 12));
  EXPECT_EQ(jbm.substr(512), old_jbm);
  EXPECT_EQ(w.Read("sys/KESKV/DBASES/KESKV.DBS"), old_dbs);
  // No working file of the upgrade may be left beside the database.
  EXPECT_FALSE(w.Exists("sys/KESKV/DBASES/KESKV.JBT"));
  // The distribution holds these files compressed under names ending in "_"; equal content here
  // shows they were expanded on the way. The pump's own directories for NodePrep are laid out as a
  // workstation would need them, with NLTRANS.DLL in a SYSTEM directory of its own.
  EXPECT_EQ(w.Read("sys/KESKV/NODEPREP/PUMP/WIN/KVPUMPW.EXE"), win::MakeStubFile("KVPUMPW"));
  EXPECT_EQ(w.Read("sys/KESKV/NODEPREP/PUMP/WIN/SYSTEM/NLTRANS.DLL"), win::MakeStubFile("NLTRANS"));
  EXPECT_EQ(w.Read("sys/KESKV/NODEPREP/PUMP/DOS/KVTSR.EXE"), win::MakeStubFile("KVTSR"));
  // The system files, as bytes.
  EXPECT_EQ(w.Read("sys/SYSTEM/KESKV.CFG"), "SYS:\\KESKV\r\nLIBDBASE\r\n \r\n");
  const std::string ncf = w.Read("sys/SYSTEM/AUTOEXEC.NCF");
  // "Load KVSERVER" is 13 characters and the line end 2, so the last 15 are compared: the command
  // must be the file's last line, whatever the server had in it before.
  EXPECT_EQ(ncf.substr(ncf.size() - 15), "Load KVSERVER\r\n");
  EXPECT_TRUE(w.Exists("sys/SYSTEM/AUTOEXEC.001"));
  EXPECT_EQ(w.Read("sys/PUBLIC/NET$LOG.DAT"),
            "MAP F:=SYS:\r\nRemark: Startup command for the NodePrep program\r\nRemark: \r\n"
            "#SYS:\\KESKV\\NODEPREP\\NODEPREP.EXE\r\n");
  // The backup has the file as it was before the edit, under the first free number.
  EXPECT_EQ(w.Read("sys/PUBLIC/NET$LOG.001"), "MAP F:=SYS:\r\n");
  EXPECT_EQ(w.Read("sys/KESKV/NODEPREP/NODEPREP.CFG"),
            kvdist::NodePrepConfig() + "SRC_DOS_DIR = SYS:\\KESKV\\NODEPREP\\PUMP\\DOS\r\n"
                                       "SRC_WIN_DIR = SYS:\\KESKV\\NODEPREP\\PUMP\\WIN\r\n");
  // The clean-up deleted the copies beside the temporary program.
  EXPECT_FALSE(w.Exists("C/TEMP/README.WRI"));
  EXPECT_FALSE(w.Exists("C/TEMP/QDSETUP.HLP"));
}


// The workstation components into C:\KESKV (the destination screens' part).
void QueueClient(int* i) {
  // The directory is set and prepared before the components are queued, and all three share the
  // one index `i`. Queued together they count as the fast client setup, with one completion text
  // for the three.
  INS_S().workstation_dir = "C:\\KESKV";
  INS_PrepareDir(0, "C:\\KESKV");
  INS_QueueAdministrator(i, "C:\\KESKV");
  INS_QueueWindowsPump(i, "C:\\KESKV");
  INS_QueueDosPump(i, "C:\\KESKV");
}

std::vector<std::string> ItemNames() {
  // Items are taken from every group with this name. A second run that made another group or added
  // its items again would therefore lengthen the list, and the comparison with the first run's
  // list would fail.
  std::vector<std::string> n;
  for (const win::ProgmanGroup& g : win::ProgmanGroups()) {
    if (g.name != "Kestrova KV") continue;
    for (const win::ProgmanItem& i : g.items) n.push_back(i.name + "=" + i.command);
  }
  return n;
}

// Installs the three workstation components twice in one session. The second run must ask about
// the line it finds instead of adding it again, keep the same group, and make no second backup.
TEST(KvSetupInstall, FastClientSetupAndARerunThatChangesNothing) {
  SetupWorld w;
  w.progman = true;
  const std::string rem = "REM \r\nREM Startup command for the DOS Client Pump.\r\n"
                          "REM This MUST be placed after the start of your local IPX/ODI !!\r\nREM \r\n";
  std::vector<std::string> first_items;
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run == 0 ? "first run" : "second run");
      bool done = false;
      StartInstall(&done, QueueClient);
      if (run == 0) {
        // The order of the edits is fixed: AUTOEXEC.BAT for the DOS pump, then WIN.INI for the
        // Windows pump.
        EXPECT_EQ(Press("System File Modification", win::IDOK, {"No"}), "") << "seed " << w.seed();   // AUTOEXEC.BAT
        EXPECT_EQ(Press("System File Modification", win::IDOK, {"No"}), "");   // WIN.INI
        EXPECT_NE(LastBox().find("WIN.INI inside Windows Notepad"), std::string::npos) << LastBox();
      } else {
        // The start line is there: shown, kept as it is; WIN.INI already names the pump.
        EXPECT_EQ(Press("System File Modification", win::IDOK), "") << "seed " << w.seed();
        // Yes keeps the line that is there. As nothing is changed, no offer to look at the file
        // follows, and for WIN.INI not even a question comes, since its run= line already names
        // the pump.
        EXPECT_EQ(Step("String Exists", "C:\\KESKV\\KVTSR", win::Script().Click(win::IDYES)), "");
        EXPECT_EQ(Press("System File Modification", win::IDOK), "");
      }
      win::RunScript(Boxes({"OK"}));
      EXPECT_EQ(Finish(), "");
      EXPECT_EQ(LastBox(), "The Fast 'Client User' installation is complete.");
      EXPECT_TRUE(win::WaitFromOutside([&] { return done; }, sim::Sec(600)));
      // Taken only after `done`, when the group is complete.
      if (run == 0) first_items = ItemNames();
    }
    EXPECT_EQ(ItemNames(), first_items);
    for (const win::MessageBoxRecord& b : win::MessageBoxLog()) EXPECT_TRUE(b.expected) << b.text;
  });
  EXPECT_EQ(first_items, (std::vector<std::string>{
                             "Kestrova KV Client Pump=C:\\KESKV\\KVPUMPW.EXE",
                             "Kestrova KV Administrator=C:\\KESKV\\KVAdmin.EXE",
                             "Read Me File=notepad.exe C:\\KESKV\\README.TXT",
                             "Upgrade Information=winhelp.exe C:\\KESKV\\QDUPGRAD.HLP"}));
  EXPECT_EQ(w.Read("C/AUTOEXEC.BAT"), "@ECHO OFF\r\nPATH C:\\DOS\r\nWIN\r\n" + rem + "C:\\KESKV\\KVTSR\r\n");
  // The backup from the first run. Had the second run overwritten it, it would hold the edited
  // file and not the original.
  EXPECT_EQ(w.Read("C/AUTOEXEC.001"), "@ECHO OFF\r\nPATH C:\\DOS\r\nWIN\r\n");
  EXPECT_FALSE(w.Exists("C/AUTOEXEC.002"));   // the second run changed nothing, so kept no copy
  EXPECT_NE(w.Read("C/WINDOWS/WIN.INI").find("run=C:\\KESKV\\KVPUMPW.EXE\r\n"), std::string::npos)
      << w.Read("C/WINDOWS/WIN.INI");
  EXPECT_EQ(w.Read("C/KESKV/KVPUMPW.EXE"), win::MakeStubFile("KVPUMPW"));
  EXPECT_EQ(w.Read("C/KESKV/KVPUMPD.EXE"), win::MakeStubFile("KVPUMPD"));
  EXPECT_EQ(w.Read("C/WINDOWS/SYSTEM/NLTRANS.DLL"), win::MakeStubFile("NLTRANS"));
}

// The copy engine's decisions for one component of two files: KVTSR.EXE is newer on the
// workstation and stays, KVPUMPD.EXE is older and read-only and is replaced after a question. The
// copying runs from drive A:, so the disks have to be right first.
TEST(KvSetupInstall, FloppiesNewerReadOnlyAndNumberedBackups) {
  SetupWorld w;
  w.source = "A:\\KVSetup.EXE";
  // Twenty years back and one year ahead, far enough from the dates of the distribution's files
  // that the comparison cannot come out otherwise.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20);
  const auto future = fs::file_time_type::clock::now() + std::chrono::hours(24 * 365);
  w.Put("C/KV/KVTSR.EXE", "a newer KVTSR");
  fs::last_write_time(w.Host("C/KV/KVTSR.EXE"), future);
  w.Put("C/KV/KVPUMPD.EXE", "an old KVPUMPD");
  fs::last_write_time(w.Host("C/KV/KVPUMPD.EXE"), old_time);
  // Takes the number 001, so the backup made in the test has to become 002 and leave this one
  // alone.
  w.Put("C/KV/KVPUMPD.001", "an earlier backup");
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    // The attribute is set through the simulated DOS and in a task, once the session runs; it is
    // the DOS attribute that the installer asks for, not the host file's permission.
    InTask([] { dos::crt::setfileattr("C:\\KV\\KVPUMPD.EXE", 0x01); });
    w.InsertForeign();
    bool done = false;
    // A disk of another label, then disk 1 while 2 is wanted, then disk 2.
    win::RunScript(win::Script().Wait(3000).Answer("OK").Wait(3000).Answer("OK"));
    StartInstall(&done, [](int* i) {
      INS_S().workstation_dir = "C:\\KV";
      INS_QueueDosPump(i, "C:\\KV");
    });
    EXPECT_TRUE(win::WaitFromOutside([] { return TopWindow("KV Setup", "Floppy label 'GAMES' is not recognized") != 0; },
                                     sim::Sec(60)))
        << "seed " << w.seed();
    // The script waits 3 s before each OK, and the test changes the disk within that time. So the
    // first OK finds disk 1 and the installer asks again, now by number; the second OK finds disk
    // 2 and the copying begins.
    w.InsertDisk(1);
    EXPECT_TRUE(win::WaitFromOutside([] { return TopWindow("KV Setup", "Please insert floppy number 2 in drive 'A'") != 0; },
                                     sim::Sec(60)));
    w.InsertDisk(2);
    EXPECT_EQ(Finish(), "");
    // The read-only destination is asked about, whatever the list says.
    EXPECT_TRUE(win::WaitFromOutside([] { return TopWindow("Confirm File Replace", "Read-Only") != 0; }, sim::Sec(60)));
    // This question comes from the file's attribute; the replacement starts only after Yes.
    EXPECT_EQ(Press("Confirm File Replace", win::IDYES), "");
    // Bypass the start-up file; the completion follows.
    EXPECT_EQ(Step("System File Modification", "", win::Script().Click(INS_kAskBypass).Click(win::IDOK).Wait(3000).Answer("OK")), "");
    EXPECT_EQ(LastBox(), "The installation of the DOS Client Pump is complete.");
    EXPECT_TRUE(win::WaitFromOutside([&] { return done; }, sim::Sec(600)));
    // The engine remembers which disk it last found, so that it does not ask again for files on
    // the same one.
    EXPECT_EQ(INS_S().current_floppy, 2);
  });
  EXPECT_EQ(w.Read("C/KV/KVTSR.EXE"), "a newer KVTSR");
  EXPECT_EQ(w.Read("C/KV/KVPUMPD.EXE"), win::MakeStubFile("KVPUMPD"));
  EXPECT_EQ(w.Read("C/KV/KVPUMPD.002"), "an old KVPUMPD");
  EXPECT_EQ(w.Read("C/KV/KVPUMPD.001"), "an earlier backup");
  EXPECT_EQ(w.Read("C/AUTOEXEC.BAT"), "@ECHO OFF\r\nPATH C:\\DOS\r\nWIN\r\n");   // bypassed
}

TEST(KvSetupInstall, AReadErrorMidwayKeepsTheOldFile) {
  SetupWorld w;
  // A plain (uncompressed) KVPUMPD.EXE of several blocks in the distribution copy.
  fs::remove(w.Host("C/DISKS/KVPUMPD.EX_"));
  // 3000 bytes are five blocks of 512 and one of 440. The compressed file was removed above so
  // that the engine finds this plain one, which it reads in blocks.
  w.Put("C/DISKS/KVPUMPD.EXE", std::string(3000, 'P'));
  w.Put("C/KV/KVPUMPD.EXE", "the old KVPUMPD");
  // Ten years old, so the engine decides to replace it and the read error meets a copy in
  // progress.
  fs::last_write_time(w.Host("C/KV/KVPUMPD.EXE"), fs::file_time_type::clock::now() - std::chrono::hours(24 * 3650));
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    bool done = false;
    // Armed before the start, because the error box comes up from the copying with no window of
    // its own to wait for.
    win::RunScript(Boxes({"OK"}));
    StartInstall(&done, [](int* i) {
      INS_S().workstation_dir = "C:\\KV";
      INS_QueueDosPump(i, "C:\\KV");
      // The plan is armed at the end of `fill`, in the installing task: reads made before, by the
      // start-up checks or the queueing, are not counted. Only reads of exactly 512 bytes are
      // matched, and the second of them fails. By then a first block has been copied, so this
      // tests that an unfinished copy does not replace the old file.
      fault::Plan plan;
      plan.sites = fault::Bit(fault::Site::kDosRead);
      plan.match = [](const fault::Call& c) { return c.size == 512; };
      plan.nth = 2;   // the second block of the first file read in blocks
      fault::Arm(plan);
    });
    EXPECT_EQ(Finish(), "") << "seed " << w.seed();
    EXPECT_NE(LastBox().find("reading file:\nKVPUMPD.EXE\nSetup may be incomplete."), std::string::npos) << LastBox();
    // Disarmed before the finishing steps go on, so their own reads are not counted against the
    // plan.
    InTask([] { fault::Disarm(); });
    // The error does not stop the installation: the other file is copied and the start-up file is
    // still asked about, here bypassed.
    EXPECT_EQ(Step("System File Modification", "", win::Script().Click(INS_kAskBypass).Click(win::IDOK).Wait(3000).Answer("OK")), "");
    EXPECT_TRUE(win::WaitFromOutside([&] { return done; }, sim::Sec(600)));
  });
  EXPECT_EQ(w.Read("C/KV/KVPUMPD.EXE"), "the old KVPUMPD");
  EXPECT_EQ(w.Read("C/KV/KVTSR.EXE"), win::MakeStubFile("KVTSR"));
  // Whatever the engine wrote before the error must be gone under any name. The directory may hold
  // the two program files and nothing more, neither a part-written file nor a backup.
  for (const auto& e : fs::directory_iterator(w.Host("C/KV"))) {
    if (e.path().filename().string()[0] == '.') continue;   // the platform's attribute store
    EXPECT_TRUE(e.path().filename() == "KVPUMPD.EXE" || e.path().filename() == "KVTSR.EXE") << e.path();
  }
}

// Cancelling while the first of two files is being copied. That file is finished, the second is
// not begun, and the finishing steps are left out.
TEST(KvSetupInstall, EscapeDuringACopyEndsItWithoutFinishingSteps) {
  SetupWorld w;
  // A large first file (bigger than the list says: the gauge holds at 99 until it is done).
  std::string big(120000, '\0');
  // A fixed start value gives the same bytes in every run. Unsigned arithmetic wraps at 32 bits,
  // and the top byte of each value is taken: the first step gives 3554416254, of which the top
  // byte is 0xD3. Varied content like this shows a lost or repeated piece, which a file of equal
  // bytes would hide.
  uint32_t x = 12345;
  for (char& c : big) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  fs::remove(w.Host("C/DISKS/KVTSR.EX_"));
  w.Put("C/DISKS/KVTSR.EXE", big);
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    bool done = false;
    StartInstall(&done, [](int* i) {
      INS_S().workstation_dir = "C:\\KV";
      INS_PrepareDir(0, "C:\\KV");
      INS_QueueDosPump(i, "C:\\KV");
    });
    // While the percentage stands at 99 the first file is still being copied, so the Escape is
    // sure to fall inside it and not between files.
    EXPECT_TRUE(win::WaitFromOutside([] { return INS_S().file_percent == 99; }, sim::Sec(600))) << "seed " << w.seed();
    win::RunScript(win::Script().Key(win::VK_ESCAPE).Wait(3000).Answer("Yes"));
    EXPECT_EQ(Finish(), "");
    EXPECT_NE(LastBox().find("Are you sure you would like to cancel?"), std::string::npos) << LastBox();
    EXPECT_TRUE(win::WaitFromOutside([&] { return done; }, sim::Sec(600)));
    // Cancelling sets the component's count back to 0, and with nothing queued for it the edit of
    // AUTOEXEC.BAT and the completion box do not come.
    EXPECT_EQ(INS_S().queued[INS_kCompDosPump], 0);
    EXPECT_EQ(INS_S().cancelled, 1);
  });
  EXPECT_EQ(w.Read("C/KV/KVTSR.EXE"), big);          // the current file completes
  EXPECT_FALSE(w.Exists("C/KV/KVPUMPD.EXE"));        // the next one is not begun
  EXPECT_EQ(w.Read("C/AUTOEXEC.BAT"), "@ECHO OFF\r\nPATH C:\\DOS\r\nWIN\r\n");
}

// The same two components on NetWare 4.01: other modules are copied, other lines go into
// AUTOEXEC.NCF, and the login script is not edited.
TEST(KvSetupInstall, FastServerSetupOnNetWare401) {
  SetupWorld w;
  w.server_major = 4;
  w.server_minor = 1;
  // The last line is in small letters and already loads SPXFIX2. It has to be recognised in spite
  // of the case: the result has no second line for it, while the fast setup from drive A:, which
  // starts without one, gets "Load SPXFIX2".
  w.Put("sys/SYSTEM/AUTOEXEC.NCF", "file server name FS1\r\nload spxfix2\r\n");
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    bool chosen = false, done = false;
    InTask([&] { chosen = ChooseServerDestination("FS1", "SYS:\\KESKV"); });
    ASSERT_TRUE(chosen);
    EXPECT_EQ(NWS_S().server_class, 1);
    // Major times 100 plus minor: 4 and 1 give 401.
    EXPECT_EQ(NWS_S().version, 401);
    StartInstall(&done, [](int* i) {
      INS_tState& s = INS_S();
      INS_QueueTapeServer(i, s.server_system.c_str(), s.server_dir.c_str());
      INS_QueueNodePrep(i, s.server_dir.c_str());
    });
    // One edit and then the completion. A dialog for the login script would stand in the way here
    // and fail the next step.
    EXPECT_EQ(Press("System File Modification", win::IDOK, {"No"}), "") << "seed " << w.seed();
    EXPECT_EQ(Press("Fast Setup Complete", win::IDOK), "");
    EXPECT_TRUE(win::WaitFromOutside([&] { return done; }, sim::Sec(600)));
    bool help = false;
    // The help file is opened at this topic somewhere during the setup, so the whole log is
    // searched and not only its last entry.
    for (const win::WinHelpRecord& h : win::WinHelpLog()) help = help || (h.command == win::HELP_CONTEXT && h.data == 49187);
    EXPECT_TRUE(help);
  });
  EXPECT_EQ(w.Read("sys/SYSTEM/AUTOEXEC.NCF"),
            "file server name FS1\r\nload spxfix2\r\nLoad PM401\r\nLoad SPXDDFIX\r\nLoad KVSERVER\r\n");
  // The text is that of the 4.x driver, which the distribution carries as ASPITRAN.4SK; it is
  // installed under the .DSK name.
  EXPECT_EQ(w.Read("sys/SYSTEM/ASPITRAN.DSK"), "Kestrova KV server module ASPITRAN 4.x\r\n");
  EXPECT_FALSE(w.Exists("sys/SYSTEM/ASPITRAN.4SK"));
  EXPECT_FALSE(w.Exists("sys/SYSTEM/CLIB.NLM"));
  EXPECT_TRUE(w.Exists("sys/SYSTEM/PM401.NLM"));
  // Read gives an empty text for a missing file, so this holds whether the script does not exist
  // or exists without the command.
  EXPECT_EQ(w.Read("sys/PUBLIC/NET$LOG.DAT").find("NODEPREP"), std::string::npos);   // no login script edit on 4.x
}


// --- NetWare services ------------------------------------------------------------------------------

// Runs `body` in a task of its own and lets the caller answer what it shows.
void Start(bool* done, std::function<void()> body) {
  // For calls that bring up boxes and so cannot be run through InTask, which would hold the test
  // before it could answer. `body` itself is copied, but what it captures by reference belongs to
  // the test and must live until *done is true.
  win::StartTask("nws", [done, body] {
    body();
    *done = true;
  });
}

// An operator without supervisor rights selects a server: the question comes, a wrong password is
// refused inside the login dialog, and the supervisor's login ends the operator's own.
TEST(KvSetupNetWare, AUserWithoutSupervisorRightsIsAskedAndLogsIn) {
  SetupWorld w;
  w.login_user = "JOE";
  w.login_password = "pw1";
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    // The probe object cannot be made (245): no supervisor, and the question.
    char user[48] = {}, server[48] = {};
    // Starts as 1 so that the 0 expected below must have been written by the call.
    int16_t supervisor = 1;
    // The return value 0 only says that the test could be made. Whether the user has the rights is
    // in `supervisor`.
    InTask([&] { EXPECT_EQ(TestSupervisorRights(user, &supervisor, server), 0); });
    EXPECT_STREQ(user, "JOE");
    EXPECT_EQ(supervisor, 0);
    bool done = false;
    // 99 is no result of the call, so a check made before the task has ended would be seen.
    int result = 99;
    // A wrong password first: no supervisor, Try Again; then the right one.
    win::RunScript(Boxes({"Yes"}));
    Start(&done, [&] { result = NWS_SelectServer(0, "FS1"); });
    EXPECT_EQ(Finish(), "") << "seed " << w.seed();
    EXPECT_EQ(LastBox(), "You are not logged into server\nFS1.\nwith supervisor privileges. Do you wish to?");
    // A wrong password is said in the dialog, masked, and typed again there.
    EXPECT_EQ(Step("Login Information", "", win::Script().Click(SUI_kLoginPassword).Type("wrong").Click(win::IDOK)
                                          .Wait(3000).Answer("Yes").Wait(3000).Answer("OK")), "");
    // Five asterisks for the five letters of "wrong". The dialog stays open after this box, which
    // is why the next step finds it again under the same caption.
    EXPECT_EQ(LastBox(), "***** is not a valid password for this account. Please re-type.");
    // End, and then Home while selecting, marks what the box still holds, so that the typed
    // password replaces it and is not added to it.
    EXPECT_EQ(Step("Login Information", "", win::Script().Click(SUI_kLoginPassword).Key(win::VK_END)
                                          .Key(win::VK_HOME, false, true).Type("Secret").Click(win::IDOK)
                                          .Wait(3000).Answer("Yes")), "");
    EXPECT_NE(LastBox().find("ends the current login of JOE"), std::string::npos) << LastBox();
    EXPECT_TRUE(win::WaitFromOutside([&] { return done; }, sim::Sec(600)));
    EXPECT_EQ(result, 0);
    // Remembered so that the exit can tell its own login from the operator's.
    EXPECT_EQ(NWS_S().logged_in_by_us, 1);
    InTask([&] { EXPECT_EQ(TestSupervisorRights(user, &supervisor, server), 0); });
    EXPECT_EQ(supervisor, 1);
  });
}

TEST(KvSetupNetWare, VersionsPathsAndDriveMappings) {
  {
    SetupWorld w;
    // One below the limit: 3.11 is accepted in the other tests.
    w.server_minor = 10;   // NetWare 3.10: the 3.x test needs 3.11
    w.Run([&] {
      ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
      bool done = false;
      int result = 0;
      win::RunScript(Boxes({"OK"}));
      Start(&done, [&] { result = NWS_SelectServer(0, "FS1"); });
      EXPECT_EQ(Finish(), "");
      EXPECT_TRUE(win::WaitFromOutside([&] { return done; }, sim::Sec(600)));
      // The refusal leaves no current server behind, so a later step cannot go on with the one
      // that was turned down.
      EXPECT_EQ(result, -1);
      EXPECT_EQ(LastBox(), "The server FS1 is not a 3.x or 4.x server. Please select another.");
      EXPECT_STREQ(NWS_S().current_server, "");
    });
  }
  SetupWorld w;
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    // A server that cannot be attached is refused with its result, never taken as usable.
    {
      // The blocks with variables of their own keep each `done` and `result` to one call, since
      // every Start needs a flag that is still false.
      bool done = false;
      int result = 0;
      win::RunScript(Boxes({"OK"}));
      Start(&done, [&] { result = NWS_SelectServer(0, "NOSUCH"); });
      EXPECT_EQ(Finish(), "");
      EXPECT_TRUE(win::WaitFromOutside([&] { return done; }, sim::Sec(600)));
      EXPECT_EQ(result, -1);
      EXPECT_EQ(LastBox(), "The server NOSUCH could not be attached (NetWare error 252). Please select another.");
    }
    InTask([&] { ASSERT_EQ(NWS_SelectServer(0, "FS1"), 0); });
    struct Split {
      const char* path;
      int result;
      const char* volume;
      const char* dir;
    };
    // A path may begin with a volume, with a server and a volume, or with a drive. For the drive
    // it is the mapping that counts: F: is the shell's and points to SYS:LOGIN, so "F:\KESKV"
    // comes out as volume "SYS:" and directory "LOGIN".
    for (const Split& c : {Split{"SYS:\\KESKV", 0, "SYS:", "KESKV"}, Split{"FS1/DATA:\\BACKUP", 0, "FS1/DATA:", "BACKUP"},
                           Split{"F:\\KESKV", 0, "SYS:", "LOGIN"}}) {
      std::string volume, dir;
      int r = 0;
      InTask([&] { r = NWS_ParseServerPath(0, c.path, &volume, &dir); });
      EXPECT_EQ(r, c.result) << c.path;
      EXPECT_EQ(volume, c.volume) << c.path;
      EXPECT_EQ(dir, c.dir) << c.path;
    }
    // No colon, and a letter mapped nowhere.
    for (const auto& [path, text] : std::vector<std::pair<std::string, std::string>>{
             {"KESKV", "There is no colon (:) in your server path name. Please re-type."},
             {"Q:\\KESKV", "The drive letter 'Q' is NOT currently assigned to any server volume."}}) {
      bool done = false;
      int r = 0;
      std::string volume, dir;
      win::RunScript(Boxes({"OK"}));
      Start(&done, [&] { r = NWS_ParseServerPath(0, path.c_str(), &volume, &dir); });
      EXPECT_EQ(Finish(), "");
      EXPECT_TRUE(win::WaitFromOutside([&] { return done; }, sim::Sec(60)));
      EXPECT_EQ(r, -1);
      // Only the beginning is compared, as far as the expected text goes; the message for the
      // unknown drive continues after it.
      EXPECT_EQ(LastBox().substr(0, text.size()), text);
    }
    // A destination on DATA: maps one drive to DATA: and one to SYS:.
    std::string dest, system;
    // The calls above left this flag as their last paths set it. The next one gives a volume and
    // not a drive, so the flag is put back by hand, because NWS_ResolveSystemDir is called here
    // without the split that would normally come first.
    NWS_S().path_was_drive = 0;
    // The trailing backslash is dropped from the result. Two letters are needed, D: for the volume
    // itself and E: for SYS:, and each is noted as mapped by the installer.
    InTask([&] { EXPECT_EQ(NWS_ResolveSystemDir("DATA:", "DATA:\\BACKUP\\", &dest, &system), 0); });
    EXPECT_EQ(dest, "D:\\BACKUP");
    EXPECT_EQ(system, "E:\\SYSTEM");
    EXPECT_EQ(NWS_S().volume_mapped_by_us, 1);
    EXPECT_EQ(NWS_S().sys_mapped_by_us, 1);
    // Every letter taken: the next mapping has none to use.
    bool done = false;
    int r = 0;
    InTask([] {
      // D: and E: were mapped just before and F: is the shell's, so with the twenty letters from
      // G: to Z: none is left.
      for (char l = 'G'; l <= 'Z'; ++l) nw::nwnetapi::MapDrive(NWS_S().connection, nw::kNoDirHandle, "DATA:", nw::kMapDrive, 0, l);
    });
    win::RunScript(Boxes({"OK"}));
    Start(&done, [&] {
      char drive[3] = {};
      // Three characters: the letter, the colon and the terminator.
      r = NWS_MapVolumeDrive("FS1/NOSUCH:\\", drive);
    });
    EXPECT_EQ(Finish(), "");
    EXPECT_TRUE(win::WaitFromOutside([&] { return done; }, sim::Sec(60)));
    EXPECT_EQ(r, -1);
    EXPECT_EQ(LastBox().substr(0, 41), "There are no drive letters available to b");
    InTask([] {
      // The test gives back its own letters, so that what is left to release at the exit is what
      // KVSetup mapped.
      for (char l = 'G'; l <= 'Z'; ++l) nw::nwnetapi::MapDrive(NWS_S().connection, nw::kNoDirHandle, "", nw::kDeleteDrive, 0, l);
    });
    // The exit releases the two mappings KVSetup made, and only those.
    win::PostMessage(INS_S().main, win::WM_COMMAND, SUI_kCmdExit, 0);
    EXPECT_TRUE(SetupWorld::SetupEnded());
    InTask([] {
      uint16_t conn = 0;
      uint8_t handle = 0;
      // Here 0 means that the letter no longer leads to a server. D: and E: (3 and 4) must be
      // released, while F: (5), which was there before the installer, must still be mapped.
      EXPECT_EQ(nw::nwnetapi::GetDriveInformation(3, &conn, &handle), 0);   // D:
      EXPECT_EQ(nw::nwnetapi::GetDriveInformation(4, &conn, &handle), 0);   // E:
      EXPECT_NE(nw::nwnetapi::GetDriveInformation(5, &conn, &handle), 0);   // F:, the shell's
      // The operator's own login stays: KVSetup made none.
      EXPECT_NE(nw::nwnetapi::GetConnectionNumber(), 0);
    });
  });
}


// --- Main window and exit ------------------------------------------------------------------------------

win::POINT Centre(win::HWND w) {
  // GetWindowRect gives screen coordinates, which is what the script's MoveTo is given. Edges of
  // 100 and 140 give 120.
  win::RECT r;
  win::GetWindowRect(w, &r);
  return {static_cast<int16_t>((r.left + r.right) / 2), static_cast<int16_t>((r.top + r.bottom) / 2)};
}

// The line in the bottom bar that explains the button under the mouse, the About box, and the
// answer to Windows when it asks whether it may end.
TEST(KvSetupMainWindow, HelpLineAboutAndLeavingWindows) {
  SetupWorld w;
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    INS_tState& s = INS_S();
    const win::HWND help = win::GetDlgItem(s.toolbar, SUI_kHelpLine);
    // Control 10009 is the big button that has a help text; 10114, below, is the title, which has
    // none. Moving from the one to the other must clear the line and not leave the old text.
    const win::POINT big = Centre(win::GetDlgItem(s.client_area, 10009));
    const win::POINT title = Centre(win::GetDlgItem(s.client_area, 10114));
    win::RunScript(win::Script().MoveTo(big.x, big.y));
    EXPECT_EQ(Finish(), "") << "seed " << w.seed();
    EXPECT_EQ(TextOf(help), "Perform a Fast 'Administrator' Install");
    win::RunScript(win::Script().MoveTo(title.x, title.y));
    EXPECT_EQ(Finish(), "");
    EXPECT_EQ(TextOf(help), "");
    // The About box with the versions the checks read.
    win::PostMessage(s.main, win::WM_COMMAND, SUI_kCmdAbout, 0);
    ASSERT_TRUE(win::WaitFromOutside([] { return TopWindow("About") != 0; }, sim::Sec(60)));
    const win::HWND about = TopWindow("About");
    EXPECT_EQ(TextOf(win::GetDlgItem(about, SUI_kAboutSpx)), "3.10");
    // The library's major 1 with the default minor 3 and revision 5, written without a second
    // point.
    EXPECT_EQ(TextOf(win::GetDlgItem(about, SUI_kAboutNetapi)), "1.35");
    EXPECT_EQ(TextOf(win::GetDlgItem(about, SUI_kAboutMode)), "386 Enhanced Mode");
    EXPECT_EQ(TextOf(win::GetDlgItem(about, SUI_kAboutVersion)), "1.20 (0494)-26");
    EXPECT_EQ(TextOf(win::GetDlgItem(about, SUI_kAboutMemory)).find(" bytes Free") != std::string::npos, true);
    EXPECT_EQ(Press("About", win::IDOK), "");
    // Leaving Windows asks; No keeps it (and the installer) running, Yes lets it go.
    for (const char* answer : {"No", "Yes"}) {
      win::LRESULT r = -1;
      win::RunScript(Boxes({answer}));
      // SendMessage returns only after the main window has answered, and that window first shows
      // its box. So the script must be armed before, and the call is made from a task.
      InTask([&] { r = win::SendMessage(s.main, win::WM_QUERYENDSESSION, 0, 0); });
      EXPECT_EQ(Finish(), "");
      EXPECT_EQ(LastBox(), "Setup may be incomplete! Are you sure you would like to exit?");
      // 1 lets Windows end, 0 keeps it running. Only the question is sent here, so the session
      // goes on after Yes as well.
      EXPECT_EQ(r, std::string(answer) == "Yes" ? 1 : 0);
    }
  });
}

// The exit from a temporary copy, with and without the list KVset leaves. The list decides whether
// the program and BWCC.DLL are removed; the two files KVSetup copied for itself go in both cases.
TEST(KvSetupExit, ATemporaryCopyDeletesWhatKvsetListsAndNothingElse) {
  for (const bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "with KVSET.LST" : "without KVSET.LST");
    SetupWorld w;
    w.Put("C/TEMP/BWCC.DLL", win::MakeStubFile("BWCC"));
    // A file an operator might have in the same directory. It is on no list and must stay, even
    // though the distribution knows a library of that name.
    w.Put("C/TEMP/NWNETAPI.DLL", "the operator's own copy");
    if (listed) w.Put("C/TEMP/KVSET.LST", "C:\\TEMP\\KVSETUP.EXE\r\nC:\\TEMP\\BWCC.DLL\r\n");
    w.Run([&] {
      ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
      EXPECT_TRUE(w.Exists("C/TEMP/README.WRI"));
      win::PostMessage(INS_S().main, win::WM_COMMAND, SUI_kCmdExit, 0);
      EXPECT_TRUE(SetupWorld::SetupEnded());
    });
    EXPECT_FALSE(w.Exists("C/TEMP/README.WRI"));
    EXPECT_FALSE(w.Exists("C/TEMP/QDSETUP.HLP"));
    // With the list the file is gone, without it the file is still there; the negation covers both
    // runs.
    EXPECT_EQ(w.Exists("C/TEMP/KVSETUP.EXE"), !listed);
    EXPECT_EQ(w.Exists("C/TEMP/BWCC.DLL"), !listed);
    EXPECT_TRUE(w.Exists("C/TEMP/NWNETAPI.DLL"));
    EXPECT_FALSE(w.Exists("C/TEMP/KVSET.LST"));
  }
}

// If the backup cannot be made, the file must not be edited: AUTOEXEC.BAT stays as it was and the
// installation still completes.
TEST(KvSetupInstall, NoBackupNoEdit) {
  SetupWorld w;
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    bool done = false;
    StartInstall(&done, [](int* i) {
      INS_S().workstation_dir = "C:\\KV";
      INS_PrepareDir(0, "C:\\KV");
      INS_QueueDosPump(i, "C:\\KV");
      fault::Plan plan;
      plan.sites = fault::Bit(fault::Site::kDosCreate);
      // Only the creation of the backup fails, each time it is tried. The files of the pump are
      // created as usual, so the copying itself is not touched.
      plan.match = [](const fault::Call& c) { return c.name.find("AUTOEXEC.001") != std::string_view::npos; };
      plan.nth = 1;
      plan.every = true;
      fault::Arm(plan);
    });
    // The first OK is for the failed backup, the second for the completion. The offer to look at
    // the file does not come, as there was no edit.
    EXPECT_EQ(Press("System File Modification", win::IDOK, {"OK", "OK"}), "") << "seed " << w.seed();
    EXPECT_TRUE(win::WaitFromOutside([&] { return done; }, sim::Sec(600)));
    InTask([] { fault::Disarm(); });
    const std::vector<win::MessageBoxRecord>& log = win::MessageBoxLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].text,
              "Could not make a backup copy of\nC:\\AUTOEXEC.BAT\nMay not have write permission or not enough free disk space.");
    EXPECT_EQ(log.back().text, "The installation of the DOS Client Pump is complete.");
  });
  EXPECT_EQ(w.Read("C/AUTOEXEC.BAT"), "@ECHO OFF\r\nPATH C:\\DOS\r\nWIN\r\n");
  EXPECT_FALSE(w.Exists("C/AUTOEXEC.001"));
}


// The operator can have the changes written to a separate file to look at. AUTOEXEC.001 is then
// the changed copy and not a backup.
TEST(KvSetupInstall, AnExampleFileLeavesTheSystemFileAlone) {
  SetupWorld w;
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    bool done = false;
    StartInstall(&done, [](int* i) {
      INS_S().workstation_dir = "C:\\KV";
      INS_PrepareDir(0, "C:\\KV");
      INS_QueueDosPump(i, "C:\\KV");
    });
    // The part searched for is the name the dialog proposes for the example file, so the step
    // begins only when that name is shown. The radio button chooses it and OK writes it.
    EXPECT_EQ(Step("System File Modification", "C:\\AUTOEXEC.001",
                   win::Script().Click(INS_kAskExampleRadio).Click(win::IDOK).Wait(3000).Answer("OK")),
              "")
        << "seed " << w.seed();
    EXPECT_TRUE(win::WaitFromOutside([&] { return done; }, sim::Sec(600)));
  });
  EXPECT_EQ(w.Read("C/AUTOEXEC.BAT"), "@ECHO OFF\r\nPATH C:\\DOS\r\nWIN\r\n");
  EXPECT_EQ(w.Read("C/AUTOEXEC.001"),
            "@ECHO OFF\r\nPATH C:\\DOS\r\nWIN\r\nREM \r\nREM Startup command for the DOS Client Pump.\r\n"
            "REM This MUST be placed after the start of your local IPX/ODI !!\r\nREM \r\nC:\\KV\\KVTSR\r\n");
}

// Without Program Manager the group cannot be made; this is said, and the installation still ends
// with its completion.
TEST(KvSetupInstall, WithoutProgramManagerTheGroupIsLeftToTheOperator) {
  SetupWorld w;   // Program Manager does not run
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    bool done = false;
    StartInstall(&done, QueueClient);
    EXPECT_EQ(Press("System File Modification", win::IDOK, {"No"}), "") << "seed " << w.seed();
    // After the declined look at WIN.INI there are three more boxes: two about the missing
    // connection and the completion.
    EXPECT_EQ(Press("System File Modification", win::IDOK, {"No", "OK", "OK", "OK"}), "");
    EXPECT_TRUE(win::WaitFromOutside([&] { return done; }, sim::Sec(600)));
    std::vector<std::string> texts;
    // The first 39 characters are enough to tell the texts apart, and the same cut is made in the
    // expected ones.
    for (const win::MessageBoxRecord& b : win::MessageBoxLog()) texts.push_back(b.text.substr(0, 39));
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[texts.size() - 3], "Cannot establish a connection with your");
    EXPECT_EQ(texts[texts.size() - 2], "Cannot establish a connection with your");
    EXPECT_EQ(texts.back(), "The Fast 'Client User' installation is ");
  });
}

}  // namespace
}  // namespace kvsetup

namespace kvsetup {
namespace {

// Reads an item by its id, up to 255 characters. The ids of the screens are given as numbers in
// the tests below, as the dialogs number them.
std::string ItemText(win::HWND dialog, int id) {
  char t[256] = {};
  win::GetDlgItemText(dialog, id, t, sizeof t);
  return t;
}

// Opens a component's destination screen from the custom setup, as the operator does.
std::string OpenCustom(int button, const char* caption) {
  // Clicks through the main screen and the custom setup as two steps, and gives back the first
  // failure. Both windows stay open afterwards: the caller has to cancel the screen and then close
  // the custom setup with button 666.
  if (std::string f = Step("Kestrova KV Installation", "", win::Script().Click(10118)); !f.empty()) return f;
  if (std::string f = Step("Custom Setup", "", win::Script().Click(button)); !f.empty()) return f;
  if (!win::WaitFromOutside([&] { return TopWindow(caption) != 0; }, sim::Sec(600))) return std::string("no ") + caption;
  return "";
}

// An earlier installation found through KESKV.CFG: the screen asks whether to use its directory,
// takes it over on No, and the other server screens then offer the same path.
TEST(KvSetupScreens, TheOldVersionQuestionAndTheServerPathShared) {
  SetupWorld w;
  // The old configuration's only line has no line end: its whole text is the old directory.
  w.Put("sys/SYSTEM/KESKV.CFG", "SYS:\\OLDKV");
  // The directory named in the configuration is really there, as it would be after an earlier
  // installation.
  fs::create_directories(w.Host("sys/OLDKV"));
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    ASSERT_EQ(OpenCustom(10010, "Server and Directory Selections"), "") << "seed " << w.seed();
    const win::HWND d = TopWindow("Server and Directory Selections");
    EXPECT_EQ(ItemText(d, 10058), "SYS:\\KesKV");
    EXPECT_EQ(ItemText(d, 10057), "FS1");
    ASSERT_EQ(Press("Server and Directory Selections", win::IDOK), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return TopWindow("Old Version of KV Detected") != 0; }, sim::Sec(600)));
    const win::HWND q = TopWindow("Old Version of KV Detected");
    EXPECT_EQ(ItemText(q, 10122), "SYS:\\OLDKV");
    // The new directory is shown in drive form with its meaning in brackets, as in "D:\KesKV  (D:
    // = SYS:)". The letter depends on what is free, so only the pieces around it are checked.
    EXPECT_NE(ItemText(q, 10123).find("\\KesKV  ("), std::string::npos) << ItemText(q, 10123);
    EXPECT_NE(ItemText(q, 10123).find(": = SYS:)"), std::string::npos) << ItemText(q, 10123);
    // No (the default button) puts the old directory into the path; the screen stays open.
    ASSERT_EQ(Step("Old Version of KV Detected", "", win::Script().Key(win::VK_RETURN)), "");
    // Waiting for the question to go ensures that the path has been written back before it is
    // read.
    ASSERT_TRUE(win::WaitFromOutside([] { return TopWindow("Old Version of KV Detected") == 0; }, sim::Sec(60)));
    EXPECT_EQ(ItemText(d, 10058), "SYS:\\OLDKV");
    EXPECT_TRUE(win::IsWindowVisible(d));
    ASSERT_EQ(Press("Server and Directory Selections", win::IDCANCEL), "");
    // The Workstation Installer's screen offers the path the first one read, the NetWare pump's
    // fixed destination does not change it.
    ASSERT_EQ(Step("Custom Setup", "", win::Script().Click(10011)), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return TopWindow("Server and Directory Selections") != 0; }, sim::Sec(60)));
    EXPECT_EQ(ItemText(TopWindow("Server and Directory Selections"), 10061), "SYS:\\SYSTEM");
    ASSERT_EQ(Press("Server and Directory Selections", win::IDCANCEL), "");
    ASSERT_EQ(Step("Custom Setup", "", win::Script().Click(10012)), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return TopWindow("Server and Directory Selections for NodePrep") != 0; },
                                     sim::Sec(60)));
    // The old directory was taken over on the Tape Server's screen, which was then cancelled. It
    // is offered here all the same, because the path is kept for all server screens and not for
    // each one.
    EXPECT_EQ(ItemText(TopWindow("Server and Directory Selections for NodePrep"), 10052), "SYS:\\OLDKV");
    ASSERT_EQ(Press("Server and Directory Selections for NodePrep", win::IDCANCEL), "");
    ASSERT_EQ(Press("Custom Setup", 666), "");
    for (const win::MessageBoxRecord& b : win::MessageBoxLog()) EXPECT_TRUE(b.expected) << b.text;
  });
}

// The login screen as an operator without supervisor rights meets it from a server screen:
// Cancel keeps the screen, an unknown account and a login without the rights are said, and the
// supervisor's login (after the question that it ends the operator's own) lets the screen go on.
TEST(KvSetupScreens, TheLoginScreenFromAServerScreen) {
  SetupWorld w;
  w.login_user = "JOE";
  w.login_password = "pw1";
  const char* const kScreen = "Server and Directory Selections";
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    ASSERT_EQ(OpenCustom(10010, kScreen), "") << "seed " << w.seed();
    const win::HWND d = TopWindow(kScreen);
    // Fills in both boxes, each time marking the old text first, because the dialog stays open
    // between attempts with what was typed before. The boxes that follow OK are answered in the
    // same script.
    auto login = [&](const char* user, const char* password, const std::vector<std::string>& boxes) {
      win::Script sc = win::Script().Click(SUI_kLoginUser).Key(win::VK_END).Key(win::VK_HOME, false, true).Type(user)
                           .Click(SUI_kLoginPassword).Key(win::VK_END).Key(win::VK_HOME, false, true).Type(password)
                           .Click(win::IDOK);
      for (const std::string& b : boxes) sc.Wait(3000).Answer(b);
      return Step("Login Information", "", sc);
    };
    // Cancel: the login attempt ends, the screen stays.
    ASSERT_EQ(Press(kScreen, win::IDOK, {"Yes"}), "");
    // After the login is cancelled the server screen is back and still open, and no login has been
    // made.
    EXPECT_EQ(Step("Login Information", "", win::Script().Click(win::IDCANCEL)), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return TopWindow("Login Information") == 0; }, sim::Sec(60)));
    EXPECT_TRUE(win::IsWindowVisible(d));
    EXPECT_EQ(NWS_S().logged_in_by_us, 0);
    // Again: an account the server does not know, said with the focus back on the user box.
    ASSERT_EQ(Press(kScreen, win::IDOK, {"Yes"}), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return TopWindow("Login Information") != 0; }, sim::Sec(60)));
    EXPECT_EQ(ItemText(TopWindow("Login Information"), SUI_kLoginServer), "FS1");
    EXPECT_EQ(Step("Login Information", "", win::Script().Key(win::VK_F1)), "");
    ASSERT_FALSE(win::WinHelpLog().empty());
    // F1 inside the login opens its own topic, not the one of the screen below it.
    EXPECT_EQ(win::WinHelpLog().back().data, 49193u);
    EXPECT_EQ(login("NOBODY", "x", {"Yes", "OK"}), "") << "seed " << w.seed();
    EXPECT_EQ(LastBox(), "Account name NOBODY does not exist for this server. Please re-type.");
    const win::HWND l = TopWindow("Login Information");
    ASSERT_NE(l, 0);
    // The box about the unknown account is closed by now, and the focus must be where the
    // correction is typed.
    EXPECT_EQ(win::GetFocus(), win::GetDlgItem(l, SUI_kLoginUser));
    // The operator's own account: a login without supervisor rights, and the question to try again.
    EXPECT_EQ(login("JOE", "pw1", {"Yes"}), "");
    // One answer was enough for this attempt: the account is the one already logged in, so there
    // is no question about ending another login.
    EXPECT_EQ(LastBox(), "This account\nJOE\ndoes not have supervisor privileges. Try Again?");
    // The supervisor: asked first, then the screen goes on to its directory (not made here).
    EXPECT_EQ(login("SUPERVISOR", "Secret", {"Yes", "Cancel"}), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return TopWindow("Login Information") == 0; }, sim::Sec(60)));
    EXPECT_EQ(NWS_S().logged_in_by_us, 1);
    // The rights are there now, so the screen has gone on to its next step, the missing directory,
    // and Cancel there leaves the screen open.
    EXPECT_NE(LastBox().find("does not exist on the destination"), std::string::npos) << LastBox();
    EXPECT_TRUE(win::IsWindowVisible(d));
    ASSERT_EQ(Press(kScreen, win::IDCANCEL), "");
    ASSERT_EQ(Press("Custom Setup", 666), "");
    std::vector<std::string> texts = BoxTexts();
    // The question was asked for NOBODY and for SUPERVISOR, but not for JOE's own account, which
    // makes two.
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) {
                return t.find("ends the current login of JOE") != std::string::npos;
              }),
              2) << ::testing::PrintToString(texts);
    for (const win::MessageBoxRecord& b : win::MessageBoxLog()) EXPECT_TRUE(b.expected) << b.text;
  });
}

// The check the screens make before copying: the form of the path, a missing directory with or
// without asking, and the room on the drive up to the exact byte.
TEST(KvSetupScreens, FreeSpaceAndDirectoryChecks) {
  SetupWorld w;
  fs::create_directories(w.Host("C/A"));
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    struct Case {
      const char* what;
      std::string path;
      int ask;
      // The drive's free bytes are known only when the case runs, so the two limit cases carry a
      // code that is turned into a number just before the call.
      int64_t required;   // from the drive's free bytes: -1 one more than free, -2 exactly free
      std::vector<std::string> answers;
      int result;
      const char* message;   // part of the last box ("" none)
    };
    const std::vector<Case> cases = {
        {"no colon", "CKESKV", 0, 0, {"OK"}, -1, "no colon (:) in the second position"},
        {"three levels made after asking", "C:\\A\\B\\C\\", 1, 0, {"Yes"}, 0, "does not exist on the destination"},
        {"asked and declined", "C:\\A\\X", 1, 0, {"No"}, -1, "does not exist on the destination"},
        {"exactly the free bytes", "C:\\A", 0, -2, {}, 0, ""},
        {"one byte more than free", "C:\\A", 0, -1, {"OK"}, -1, "Setup requires at least"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // The log is kept for the whole session. Its length before the call shows whether this case
      // added a box.
      const size_t boxes = win::MessageBoxLog().size();
      if (!c.answers.empty()) win::RunScript(Boxes(c.answers));
      int r = 99;
      uint64_t free = 0;
      InTask([&] {
        // Read right before the check and in the same task, so that no file written in between
        // moves the limit.
        free = SUI_GetFreeBytes('C');
        char path[256];
        std::snprintf(path, sizeof path, "%s", c.path.c_str());
        // With 1,000,000 bytes free, -1 becomes 1,000,001 and must be refused, and -2 becomes
        // 1,000,000 and must be accepted. Other values are used as they are.
        const int64_t req = c.required == -1 ? static_cast<int64_t>(free) + 1 : c.required == -2 ? static_cast<int64_t>(free) : c.required;
        r = SUI_CheckFreeSpace(INS_S().main, path, c.ask, static_cast<int32_t>(std::min<int64_t>(req, 0x7FFFFFFF)), 0);
      });
      if (!c.answers.empty()) EXPECT_EQ(Finish(), "");
      EXPECT_EQ(r, c.result);
      if (c.message[0] != '\0') {
        ASSERT_GT(win::MessageBoxLog().size(), boxes);
        EXPECT_NE(LastBox().find(c.message), std::string::npos) << LastBox();
      } else {
        EXPECT_EQ(win::MessageBoxLog().size(), boxes) << LastBox();
      }
      // The required size is a signed 32-bit number and is held to 2,147,483,647 above. On a drive
      // with more room than that, the case of one byte too many could not be expressed.
      ASSERT_LT(free, 0x7FFFFFFFull) << "the free-space cases need a drive below 2 GB free";
    }
    // C:\A was there before, so the levels below it are what the Yes made. The declined directory
    // must not appear.
    EXPECT_TRUE(fs::is_directory(w.Host("C/A/B/C")));
    EXPECT_FALSE(fs::exists(w.Host("C/A/X")));
  });
}

// Browsing on a volume that has no drive letter: one is mapped for the browser, and after OK it is
// released and the path is put back in volume form.
TEST(KvSetupScreens, TheBrowserMapsAVolumeForTheWalkOnly) {
  SetupWorld w;
  fs::create_directories(w.Host("data/APPS/KV"));
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    ASSERT_EQ(OpenCustom(10012, "Server and Directory Selections for NodePrep"), "") << "seed " << w.seed();
    const win::HWND d = TopWindow("Server and Directory Selections for NodePrep");
    EXPECT_EQ(ItemText(d, 10078).find(" bytes") != std::string::npos, true) << ItemText(d, 10078);
    // The operator types a path on a volume no drive reaches, under a directory that is missing.
    win::RunScript(win::Script().Click(10052).Key(win::VK_END).Key(win::VK_HOME, false, true).Type("DATA:\\APPS\\KV\\NEW"));
    ASSERT_EQ(Finish(), "");
    EXPECT_EQ(ItemText(d, 10052), "DATA:\\APPS\\KV\\NEW");
    ASSERT_EQ(Press("Server and Directory Selections for NodePrep", 1000), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return TopWindow("Browse") != 0; }, sim::Sec(600)));
    const win::HWND b = TopWindow("Browse");
    const std::string line = ItemText(b, 1088);
    // The letter is not fixed, so it is cut off before the comparison. NEW does not exist, so the
    // walk starts one level above it.
    EXPECT_EQ(line.substr(1), ":\\APPS\\KV") << line;   // the walk starts at the deepest existing level
    EXPECT_NE(ItemText(b, 1155).find(" MB"), std::string::npos);
    int mapped = -1;
    InTask([&] { mapped = NWS_FindMappedDrive("FS1", "DATA"); });
    // The function returns the drive as a number counted from A:, so D: would be 3, and -1 when
    // the volume has no drive. The letter on the browser's line must be the one that is mapped.
    EXPECT_EQ(mapped, line[0] - 'A');
    ASSERT_EQ(Press("Browse", win::IDOK), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return TopWindow("Browse") == 0; }, sim::Sec(60)));
    // The volume form comes back; the letter is released.
    EXPECT_EQ(ItemText(d, 10052), "DATA:\\APPS\\KV");
    InTask([&] { mapped = NWS_FindMappedDrive("FS1", "DATA"); });
    // Nothing is mapped to DATA: any more, although the path chosen there stays in the box.
    EXPECT_EQ(mapped, -1);
    ASSERT_EQ(Press("Server and Directory Selections for NodePrep", win::IDCANCEL), "");
    ASSERT_EQ(Press("Custom Setup", 666), "");
    for (const win::MessageBoxRecord& m : win::MessageBoxLog()) EXPECT_TRUE(m.expected) << m.text;
  });
}

// A workstation path typed without its backslash: the browser starts in that directory, and
// the directory chosen comes back in drive form.
TEST(KvSetupScreens, TheBrowserTakesADrivePathWithoutItsBackslash) {
  SetupWorld w;
  fs::create_directories(w.Host("C/KESKV/OLD"));
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    ASSERT_EQ(OpenCustom(10013, "Administrator Application Destination"), "") << "seed " << w.seed();
    const win::HWND d = TopWindow("Administrator Application Destination");
    // "C:KESKV" lacks the backslash after the colon. It is read as "C:\KESKV", and the browser's
    // choice then replaces it in the full form.
    win::RunScript(win::Script().Click(10060).Key(win::VK_END).Key(win::VK_HOME, false, true).Type("C:KESKV"));
    ASSERT_EQ(Finish(), "");
    ASSERT_EQ(Press("Administrator Application Destination", 1000), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return TopWindow("Browse") != 0; }, sim::Sec(600)));
    EXPECT_EQ(ItemText(TopWindow("Browse"), 1088), "C:\\KESKV");
    ASSERT_EQ(Press("Browse", win::IDOK), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return TopWindow("Browse") == 0; }, sim::Sec(60)));
    EXPECT_EQ(ItemText(d, 10060), "C:\\KESKV");
    ASSERT_EQ(Press("Administrator Application Destination", win::IDCANCEL), "");
    ASSERT_EQ(Press("Custom Setup", 666), "");
    for (const win::MessageBoxRecord& m : win::MessageBoxLog()) EXPECT_TRUE(m.expected) << m.text;
  });
}

}  // namespace
}  // namespace kvsetup

namespace kvsetup {
namespace {

// Starts the installer through KVset instead of directly, and checks where KVset puts it, what it
// is told about its source, and which files are noted in KVSET.LST for removal.
TEST(KvSet, WhereTheInstallerIsPutAndHowItIsStarted) {
  struct Case {
    const char* what;
    std::string autoexec;
    std::string kvset;          // the path started
    bool bwcc;                  // BWCC.DLL in the system directory
    bool plain_only;            // C:\DISKS holds KVSETUP.EXE and no KVSETUP.EX_
    std::string program;        // the installer KVSetup runs as
    std::string source_dir;     // the distribution directory it was given
    std::vector<std::string> listed;   // KVSET.LST's lines
  };
  // The directory is taken from AUTOEXEC.BAT, and the name before the equals sign must match
  // whole: TEMPX and TEMPDIR are not TEMP, and TMP is taken when there is no TEMP. Without either
  // it is the root of C:. There BWCC.DLL is missing from the system directory as well, so it is
  // brought along and listed. Started from the copy on C:, the installer runs where it lies,
  // nothing is made, and the list is empty.
  const std::vector<Case> cases = {
      {"TEMP=C:\\TEMP, the copy there replaced", "SET TEMP=C:\\TEMP\r\nSET TEMPX=D:\\NO\r\nWIN\r\n",
       "A:\\KVSET.EXE", true, false, "C:\\TEMP\\KVSETUP.EXE", "A:\\", {"C:\\TEMP\\KVSETUP.EXE"}},
      {"TEMPDIR is not TEMP; TMP is taken", "SET TEMPDIR=D:\\NO\r\nSET TMP=C:\\TEMP\\\r\nWIN\r\n", "A:\\KVSET.EXE",
       true, false, "C:\\TEMP\\KVSETUP.EXE", "A:\\", {"C:\\TEMP\\KVSETUP.EXE"}},
      {"no TEMP: the root of C:, BWCC expanded", "WIN\r\n", "A:\\KVSET.EXE", false, false, "C:\\KVSETUP.EXE", "A:\\",
       {"C:\\KVSETUP.EXE", "C:\\BWCC.DLL"}},
      {"a fixed drive's copy of the disks, uncompressed", "SET TEMP=C:\\TEMP\r\nWIN\r\n", "C:\\DISKS\\KVSET.EXE", true,
       true, "C:\\DISKS\\KVSETUP.EXE", "C:\\DISKS\\", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetupWorld w;
    w.autoexec_bat = c.autoexec;
    w.bwcc_installed = c.bwcc;
    if (c.plain_only) {
      // Leaves only the uncompressed program in the copy of the disks, so that KVset can start it
      // in place.
      fs::remove(w.Host("C/DISKS/KVSETUP.EX_"));
      w.Put("C/DISKS/KVSETUP.EXE", win::MakeStubFile("KVSETUP"));
    }
    std::string program, source, list;
    w.Run([&] {
      win::StartTask("kvset", [&] { win::WinExec(c.kvset.c_str(), win::SW_SHOWNORMAL); });
      ASSERT_TRUE(win::WaitFromOutside([] { return INS_S().startup_checks >= 0; }, sim::Sec(600))) << "seed " << w.seed();
      EXPECT_EQ(INS_S().startup_checks, 1);
      program = INS_S().program_path;
      source = INS_S().source_dir;
      // The directory with its backslash: "C:\TEMP\KVSETUP.EXE" gives "C:\TEMP\". The list lies
      // beside the program.
      const std::string dir = program.substr(0, program.find_last_of('\\') + 1);
      InTask([&] {
        // Opened as text, so each CR LF arrives as "\n", which is what the expected list is built
        // with. Without a file `list` stays empty, as the last case expects. It is read while
        // KVSetup still runs, because its exit deletes it.
        if (dos::crt::FILE* f = dos::crt::fopen((dir + "KVSET.LST").c_str(), "rt")) {
          char line[200];
          while (dos::crt::fgets(line, sizeof line, f)) list += line;
          dos::crt::fclose(f);
        }
      });
      EXPECT_EQ(win::GetModuleHandle("KVSET"), 0) << "KVset ends once KVSetup runs";
    });
    EXPECT_EQ(program, c.program);
    EXPECT_EQ(source, c.source_dir);
    std::string want;
    for (const std::string& l : c.listed) want += l + "\n";
    EXPECT_EQ(list, want);
    // KVSetup's exit removed what KVset made, and only that.
    for (const std::string& l : c.listed) EXPECT_FALSE(w.Exists("C/" + l.substr(3))) << l;
    if (c.plain_only) EXPECT_TRUE(w.Exists("C/DISKS/KVSETUP.EXE")) << "the installer started in place stays";
  }
}

// KVset needs 300,000 free bytes where it puts the installer: exactly that is enough. (TEMP
// names a directory without an old copy, whose deletion would free clusters first.)
TEST(KvSet, FreeSpaceBoundaryOfTheWorkingDrive) {
  // `c` is the drive's geometry and `starts` tells whether KVset should find enough room on it.
  struct Case {
    const char* what;
    boot::DiskSpace c;   // free bytes = clusters x sectors x bytes
    bool starts;
  };
  // The free bytes are the product of the first, second and fourth figures: 1 x 500 x 600 =
  // 300,000 and 7 x 17 x 2,521 = 299,999. The third does not count towards the free room. The odd
  // geometry in the second row is there to reach a number exactly one byte short.
  const std::vector<Case> cases = {
      {"exactly 300,000 bytes", {1, 500, 900, 600}, true},
      {"299,999 bytes", {7, 17, 3000, 2521}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetupWorld w;
    w.autoexec_bat = "SET TEMP=C:\\WORK\r\nWIN\r\n";
    fs::create_directories(w.Host("C/WORK"));
    w.Run([&] {
      if (!c.starts) win::RunScript(Boxes({"OK"}));
      // Set once the session runs, since it goes to the running workstation, and before KVset is
      // started.
      w.SetDiskSpace('C', c.c);
      uint64_t free = 0;
      InTask([&] { free = SUI_GetFreeBytes('C'); });
      // First makes sure that the geometry gives the intended number, with 64-bit arithmetic, so
      // that a failure further down is about KVset and not about the figures.
      EXPECT_EQ(free, uint64_t{c.c.free_clusters} * c.c.sectors_per_cluster * c.c.bytes_per_sector);
      win::StartTask("kvset", [] { win::WinExec("A:\\KVSET.EXE", win::SW_SHOWNORMAL); });
      if (c.starts) {
        ASSERT_TRUE(win::WaitFromOutside([] { return INS_S().startup_checks >= 0; }, sim::Sec(600))) << "seed " << w.seed();
        EXPECT_EQ(INS_S().startup_checks, 1);
        EXPECT_STREQ(INS_S().program_path, "C:\\WORK\\KVSETUP.EXE");
      } else {
        EXPECT_EQ(Finish(), "") << "seed " << w.seed();
        EXPECT_EQ(LastBox(), "Not enough free space on drive C. KV Setup needs at least 300000 bytes");
        EXPECT_TRUE(win::WaitFromOutside([] { return win::GetModuleHandle("KVSET") == 0; }, sim::Sec(600)));
        // Neither the program nor a file of it may be there: the refusal comes before anything is
        // copied.
        EXPECT_EQ(win::GetModuleHandle("KVSETUP"), 0) << "KVSetup was not started";
      }
    });
    if (!c.starts) {
      EXPECT_FALSE(w.Exists("C/WORK/KVSETUP.EXE"));
    }
  }
}

// --- The dialog framework's owner-drawn faces, drawn in a session ---------------------------------------------------------

constexpr win::COLORREF kMark = win::RGB(0, 255, 0);   // what the canvas held before drawing
// Used together with the mark colour above: after drawing, a pixel is either one of these or still
// what the canvas held, which tells drawn from untouched.
constexpr win::COLORREF kWhite = win::RGB(255, 255, 255), kBlack = win::RGB(0, 0, 0);
constexpr win::COLORREF kLight = win::RGB(192, 192, 192), kShadow = win::RGB(127, 127, 127);

// A memory context over a bitmap: colour (filled with kMark) or one-bit (filled black).
struct Canvas {
  // Owns the three handles for one drawing; a fresh one is made for each case, so nothing from the
  // case before can show through.
  win::HDC dc = 0;
  win::HBITMAP bm = 0;
  win::HGDIOBJ old = 0;
  Canvas(int w, int h, bool mono) {
    dc = win::CreateCompatibleDC(0);
    if (mono) {
      bm = win::CreateBitmap(w, h, 1, 1, nullptr);
    } else {
      std::vector<win::COLORREF> px(static_cast<size_t>(w) * h, kMark);
      bm = win::CreateBitmapFromPixels(w, h, px.data());
    }
    // The bitmap that was selected before is kept, because it has to go back in before this one
    // can be deleted.
    old = win::SelectObject(dc, bm);
  }
  ~Canvas() {
    // GDI does not delete a bitmap while it is selected into a context, so the old one is selected
    // first, then the bitmap is deleted, then the context.
    win::SelectObject(dc, old);
    win::DeleteObject(bm);
    win::DeleteDC(dc);
  }
  // Keeps the three colour bytes and drops the top one, so that the value compares with the RGB
  // constants.
  win::COLORREF At(int x, int y) const { return win::GetPixel(dc, x, y) & 0xFFFFFF; }
};

// Draws the frame on bitmaps in memory. The installer is not started for it: the drawing needs
// only a device context.
TEST(DialogFramework, ThreeDFrameRaisedPressedAndOnTwoColours) {
  SetupWorld w;
  w.Run([&] {
    InTask([&] {
      struct Case {
        const char* what;
        bool mono;
        int pressed;
        std::vector<std::tuple<int, int, win::COLORREF>> pixels;   // on a 20x12 frame at 0,0
      };
      // On 20 x 12 pixels the last column is 19 and the last row 11. The outline runs along the
      // edge without its corners, and the raised frame has two lines of light at the top and left
      // and two of shadow at the bottom and right. Pressed, there is one line of shadow, then
      // light gray, and nothing at the bottom right. On the one-bit bitmap the grays become white,
      // and an untouched pixel reads black.
      const std::vector<Case> cases = {
          {"raised", false, 0,
           {{0, 0, kMark}, {19, 0, kMark}, {0, 11, kMark}, {19, 11, kMark},       // corners left out
            {1, 0, kBlack}, {0, 1, kBlack}, {19, 5, kBlack}, {10, 11, kBlack},    // the outline
            {1, 1, kWhite}, {2, 2, kWhite}, {10, 1, kWhite}, {1, 6, kWhite},      // lit top and left
            {18, 10, kShadow}, {17, 9, kShadow}, {10, 10, kShadow}, {18, 5, kShadow},
            {10, 5, kMark}}},                                                     // the inside untouched
          {"pressed", false, 1,
           {{0, 0, kMark}, {1, 0, kBlack}, {1, 1, kShadow}, {10, 1, kShadow}, {1, 6, kShadow},
            {2, 2, kLight}, {10, 2, kLight}, {2, 6, kLight}, {18, 10, kMark}, {10, 5, kMark}}},
          {"raised, two colours: white for the grays", true, 0,
           {{1, 0, kBlack}, {1, 1, kWhite}, {18, 10, kWhite}, {17, 9, kWhite}, {10, 5, kBlack}}},
          {"pressed, two colours", true, 1,
           {{1, 0, kBlack}, {1, 1, kWhite}, {2, 2, kWhite}, {18, 10, kBlack}}},
      };
      for (const Case& c : cases) {
        Canvas canvas(20, 12, c.mono);
        SUI_Draw3DFrame(canvas.dc, 0, 0, 20, 12, c.pressed);
        for (const auto& [x, y, colour] : c.pixels) {
          EXPECT_EQ(canvas.At(x, y), colour) << c.what << " at " << x << "," << y;
        }
      }
    });
  });
}

TEST(DialogFramework, PictureButtonFaceShiftsWhenPressedAndIsCheckeredWhenDisabled) {
  SetupWorld w;
  w.Run([&] {
    InTask([&] {
      const win::COLORREF blue = win::RGB(0, 0, 255);
      // All one colour, so that stretching it over a face of any size gives the same colour
      // everywhere and single pixels can be checked.
      std::vector<win::COLORREF> px(4 * 4, blue);
      const win::HBITMAP picture = win::CreateBitmapFromPixels(4, 4, px.data());
      struct Case {
        const char* what;
        win::UINT action, state;
        win::HBITMAP bitmap;
        std::vector<std::tuple<int, int, win::COLORREF>> pixels;   // on a 30x20 button at 0,0
      };
      // On a 30 x 20 button the face runs from (3, 3) to (26, 16); pressed, it is moved to (4, 4)
      // to (27, 17). The disabled pattern is light gray where x + y is even: (3, 3) is 6 and gray,
      // (4, 3) is 7 and shows the picture, (25, 16) is 41 and shows it too. A mere change of focus
      // draws nothing, so the mark is still there.
      const std::vector<Case> cases = {
          {"plain face", win::ODA_DRAWENTIRE, 0, 0, {{3, 3, kLight}, {26, 16, kLight}, {1, 1, kWhite}, {27, 17, kShadow}}},
          {"picture stretched over the face", win::ODA_DRAWENTIRE, 0, picture,
           {{3, 3, blue}, {26, 16, blue}, {10, 10, blue}, {27, 10, kShadow}}},
          {"pressed: face one pixel right and down", win::ODA_SELECT, win::ODS_SELECTED, picture,
           {{4, 4, blue}, {27, 17, blue}, {1, 1, kShadow}, {3, 10, kMark}}},
          {"disabled: checkerboard of light gray over the picture", win::ODA_DRAWENTIRE, win::ODS_DISABLED, picture,
           {{3, 3, kLight}, {4, 3, blue}, {3, 4, blue}, {4, 4, kLight}, {25, 16, blue}, {26, 16, kLight}}},
          {"focus change only: nothing drawn", win::ODA_FOCUS, 0, picture, {{3, 3, kMark}, {1, 0, kMark}}},
      };
      for (const Case& c : cases) {
        Canvas canvas(30, 20, false);
        // Only the fields the drawing reads are filled in. The item starts at 0,0, so right and
        // bottom are also its width and height.
        win::DRAWITEMSTRUCT item;
        item.CtlType = win::ODT_BUTTON;
        item.itemAction = c.action;
        item.itemState = c.state;
        item.hDC = canvas.dc;
        item.rcItem[2] = 30;
        item.rcItem[3] = 20;
        SUI_Draw3DButtonFace(&item, "", c.bitmap);
        for (const auto& [x, y, colour] : c.pixels) {
          EXPECT_EQ(canvas.At(x, y), colour) << c.what << " at " << x << "," << y;
        }
      }
      // Deleted after the loop, because the cases share it.
      win::DeleteObject(picture);
    });
  });
}

// Which items the framework draws, and how: "WMP3DBUTTON" in any case as a 3-D button with the
// bitmap assigned to its id (a plain face without one), "WMPGRAPHIC" as the bare picture.
TEST(DialogFramework, OwnerDrawnItemsByTheirText) {
  SetupWorld w;
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    InTask([&] {
      struct Case {
        const char* text;
        int id;
        win::BOOL handled;
        std::vector<std::tuple<int, int, win::COLORREF>> pixels;   // on a 40x30 item at 0,0
      };
      // The text decides: the button's word is taken in any case, the picture's only in capitals.
      // The id then picks the bitmap, and 4242, which has none, gives the plain face. An item that
      // is not the framework's returns FALSE and leaves the canvas as it was, so that its dialog
      // can draw it.
      const std::vector<Case> cases = {
          {"wmp3dbutton", 10009, win::TRUE, {{1, 0, kBlack}, {1, 1, kWhite}, {38, 28, kShadow}, {3, 3, kLight}}},
          {"WMP3DBUTTON", 4242, win::TRUE, {{1, 1, kWhite}, {3, 3, kLight}, {20, 15, kLight}, {36, 26, kLight}}},
          {"WMPGRAPHIC", SUI_kPictureInfo, win::TRUE, {{1, 0, kLight}, {1, 1, kLight}, {10, 15, win::RGB(0, 0, 128)}}},
          {"wmpgraphic", SUI_kPictureInfo, win::FALSE, {{1, 1, kMark}, {20, 15, kMark}}},
          {"OK", 10009, win::FALSE, {{1, 1, kMark}}},
      };
      const win::HWND parent = win::CreateWindow("Static", "", 0, 0, 0, 100, 100, 0, 0, 0, nullptr);
      for (const Case& c : cases) {
        // A real window is needed, because the text is asked from the window in `hwndItem`. The id
        // is passed in the place of the menu, as for any child window.
        const win::HWND b = win::CreateWindow("Button", c.text, win::WS_CHILD | win::BS_OWNERDRAW, 0, 0, 40, 30, parent,
                                              static_cast<win::HMENU>(c.id), 0, nullptr);
        Canvas canvas(40, 30, false);
        win::DRAWITEMSTRUCT item;
        item.CtlType = win::ODT_BUTTON;
        item.CtlID = static_cast<win::UINT>(c.id);
        item.itemAction = win::ODA_DRAWENTIRE;
        item.hwndItem = b;
        item.hDC = canvas.dc;
        item.rcItem[2] = 40;
        item.rcItem[3] = 30;
        EXPECT_EQ(SUI_DrawWmp3dButton(parent, &item), c.handled) << c.text;
        for (const auto& [x, y, colour] : c.pixels) {
          EXPECT_EQ(canvas.At(x, y), colour) << c.text << " at " << x << "," << y;
        }
        win::DestroyWindow(b);
      }
      win::DestroyWindow(parent);
      // A picture button with its bitmap: more on its face than the plain light gray.
      Canvas canvas(40, 30, false);
      win::DRAWITEMSTRUCT item;
      item.CtlType = win::ODT_BUTTON;
      item.itemAction = win::ODA_DRAWENTIRE;
      item.hDC = canvas.dc;
      item.rcItem[2] = 40;
      item.rcItem[3] = 30;
      SUI_Draw3DButton(&item, "FASTINST");
      // The area inside the frame is 34 x 24, or 816 pixels. More than 40 of them differing from
      // light gray shows that a picture was drawn, without tying the test to how it looks.
      int other = 0;
      for (int y = 3; y < 27; ++y)
        for (int x = 3; x < 37; ++x) other += canvas.At(x, y) != kLight;
      EXPECT_GT(other, 40);
    });
    for (const win::MessageBoxRecord& b : win::MessageBoxLog()) EXPECT_TRUE(b.expected) << b.text;
  });
}

// The copy's gauge: blue up to the share done, white after it, the percentage held to 0..100;
// `which` 1 paints the file's bar, anything else the queue's.
TEST(DialogFramework, TheGaugeFillsItsShareAndHoldsThePercentage) {
  SetupWorld w;
  w.Run([&] {
    InTask([&] {
      const win::COLORREF blue = win::RGB(0, 0, 255);
      const win::HWND parent = win::CreateWindow("Static", "", win::WS_VISIBLE, 0, 0, 300, 100, 0, 0, 0, nullptr);
      const win::HWND file = win::CreateWindow("Static", "", win::WS_CHILD | win::WS_VISIBLE, 0, 0, 200, 20, parent,
                                               static_cast<win::HMENU>(INS_kGaugeFileBar), 0, nullptr);
      const win::HWND total = win::CreateWindow("Static", "", win::WS_CHILD | win::WS_VISIBLE, 0, 40, 200, 20, parent,
                                                static_cast<win::HMENU>(INS_kGaugeTotalBar), 0, nullptr);
      struct Case {
        int percent, which;
        win::HWND painted, other;
        std::vector<std::pair<int, win::COLORREF>> columns;   // at row 2 of the bar painted
      };
      // The bar is 200 wide, so 30 percent is 60 columns: 0 to 59 are blue and 60 is the first
      // white one. -5 is held to 0 and leaves the bar all white; 150 is held to 100 and fills it
      // to column 199.
      const std::vector<Case> cases = {
          {30, 2, total, file, {{0, blue}, {59, blue}, {60, kWhite}, {199, kWhite}}},
          {30, 1, file, total, {{0, blue}, {59, blue}, {60, kWhite}}},
          {-5, 2, total, file, {{0, kWhite}, {199, kWhite}}},
          {150, 2, total, file, {{0, blue}, {199, blue}}},
      };
      for (const Case& c : cases) {
        // Both bars are painted black first. A bar that is still black afterwards was not touched,
        // which is how the choice by `which` is checked.
        for (const win::HWND bar : {file, total}) {
          const win::HDC dc = win::GetDC(bar);
          const win::RECT all{0, 0, 200, 20};
          win::FillRect(dc, &all, static_cast<win::HBRUSH>(win::GetStockObject(win::BLACK_BRUSH)));
          win::ReleaseDC(bar, dc);
        }
        SUI_PaintGauge(parent, c.percent, c.which);
        const win::HDC dc = win::GetDC(c.painted), odc = win::GetDC(c.other);
        for (const auto& [x, colour] : c.columns) {
          EXPECT_EQ(win::GetPixel(dc, x, 2) & 0xFFFFFF, colour) << c.percent << "% which " << c.which << " at " << x;
        }
        EXPECT_EQ(win::GetPixel(odc, 5, 2) & 0xFFFFFF, kBlack) << "the other bar is left alone";
        // The text takes the colours of its side: some white on the blue part, blue on the white.
        if (c.percent == 30) {
          // Counts blue pixels from column 60 on. The bar itself is white there, so they can only
          // come from the figures of the percentage.
          int blue_text = 0;
          for (int x = 60; x < 200; ++x)
            for (int y = 0; y < 20; ++y) blue_text += (win::GetPixel(dc, x, y) & 0xFFFFFF) == blue;
          EXPECT_GT(blue_text, 0) << "\"30%\" in blue on the white side";
        }
        win::ReleaseDC(c.painted, dc);
        win::ReleaseDC(c.other, odc);
      }
      win::DestroyWindow(parent);
    });
  });
}

// A tool bar of a test: it answers the tool-bar message with its kind 2.
win::BOOL TestBarProc(win::HWND dialog, win::UINT msg, win::WPARAM, win::LPARAM) {
  // The message number is given out while the program runs, so it is compared with the stored one;
  // the test against 0 keeps message 0 from matching before a number has been stored. A dialog
  // procedure returns only whether it handled the message, so the answer itself goes into
  // DWL_MSGRESULT.
  if (msg != 0 && msg == INS_S().toolbar_message) {
    win::SetWindowLong(dialog, win::DWL_MSGRESULT, 2);
    return win::TRUE;
  }
  return win::FALSE;
}

// The main window as a frame of tool-bar children: the main screen made a child without its
// frame from a template that stays as it was, the frame fitted around it, a bar replaced through
// a tool bar as parent, the focus, the brush and font that go with their windows.
TEST(DialogFramework, ToolbarChildrenAndTheFrameAroundThem) {
  // Covers what the frame does for its children in one session: style of the main screen, size of
  // the frame, focus, replacement of a bar, and the drawing objects that belong to the windows.
  SetupWorld w;
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    INS_tState& s = INS_S();
    const win::HWND old_bar = s.toolbar, screen = s.client_area;
    const win::DWORD style = static_cast<win::DWORD>(win::GetWindowLong(screen, win::GWL_STYLE));
    // The screen is made from a pop-up template with a frame. As a tool bar it must have become a
    // child and lost the frame's styles.
    EXPECT_EQ(style & (win::WS_CHILD | win::WS_CLIPSIBLINGS), win::WS_CHILD | win::WS_CLIPSIBLINGS);
    EXPECT_EQ(style & (win::WS_POPUP | win::WS_BORDER | win::WS_DLGFRAME | win::DS_MODALFRAME), 0u);
    win::DWORD kept = 0;
    InTask([&] {
      const win::HRSRC r = win::FindResource(s.instance, "CLIENTAREA", win::RT_DIALOG);
      const win::HGLOBAL g = win::LoadResource(s.instance, r);
      const auto* t = static_cast<const win::BYTE*>(win::LockResource(g));
      // The style is the template's first four bytes, lowest byte first. The resource is read
      // again because the program changes those bytes while it creates the window and must put
      // them back; otherwise a later window from the same template would be a child too.
      kept = t[0] | t[1] << 8 | t[2] << 16 | static_cast<win::DWORD>(t[3]) << 24;
      win::FreeResource(g);
    });
    EXPECT_EQ(kept & (win::WS_POPUP | win::DS_MODALFRAME), win::WS_POPUP | win::DS_MODALFRAME) << "the template is restored";
    EXPECT_EQ(kept & win::WS_CHILD, 0u);
    // Restored, the frame's client area is the main screen above the bottom bar, no more.
    InTask([&] { win::ShowWindow(s.main, win::SW_RESTORE); });
    win::RECT client, sr, br;
    win::GetClientRect(s.main, &client);
    win::GetWindowRect(screen, &sr);
    win::GetWindowRect(old_bar, &br);
    // The client area is exactly as wide as the main screen, and as high as the screen and the
    // bottom bar together.
    EXPECT_EQ(client.right, sr.right - sr.left);
    EXPECT_EQ(client.bottom, (sr.bottom - sr.top) + (br.bottom - br.top));
    // The frame's focus goes to the main screen.
    win::HWND focus = 0;
    InTask([&] {
      // The focus is taken away first, so that giving it to the frame is a real change and the
      // frame gets its message.
      win::SetFocus(0);
      win::SetFocus(s.main);
      focus = win::GetFocus();
    });
    // The screen is a dialog and may hand the focus on to one of its controls, so either is
    // accepted.
    EXPECT_TRUE(focus == screen || win::GetParent(focus) == screen) << focus;
    // Moved while active, the frame hands the focus on to its tool-bar children.
    InTask([&] {
      win::SetFocus(s.main);
      win::SetFocus(0);
      win::RECT fr;
      win::GetWindowRect(s.main, &fr);
      win::MoveWindow(s.main, fr.left + 8, fr.top + 8, fr.right - fr.left, fr.bottom - fr.top, win::TRUE);
      focus = win::GetFocus();
      // The window with the focus, or its parent, must answer with a tool-bar kind; 0 is the
      // answer of a window that is not one.
      EXPECT_TRUE(focus != 0 && (SUI_ToolbarKind(focus) != 0 || SUI_ToolbarKind(win::GetParent(focus)) != 0)) << focus;
    });
    // The help line keeps its brush, deleted with the bar.
    const win::HANDLE brush = win::GetProp(win::GetDlgItem(old_bar, SUI_kHelpLine), "BLDPROPHBRUSH");
    EXPECT_NE(brush, 0);
    // Starts as TRUE, so that the FALSE below must come from the call. UnrealizeObject serves only
    // as a probe here: it fails for a handle that no longer exists, which shows that the brush was
    // deleted with its window.
    win::BOOL brush_left = win::TRUE;
    InTask([&] {
      win::DestroyWindow(old_bar);
      brush_left = win::UnrealizeObject(static_cast<win::HGDIOBJ>(brush));
    });
    EXPECT_EQ(brush_left, win::FALSE);
    // Bars of a test's own (they live as long as the task that makes them).
    InTask([&] {
      EXPECT_EQ(SUI_CreateToolbarDialog("BOTTOMTOOLBAR", 0x7777, win::WM_COMMAND, TestBarProc, 2), 0);
      // From the main screen (itself a tool bar): the host is the frame.
      const win::HWND first = SUI_CreateToolbarDialog("BOTTOMTOOLBAR", screen, win::WM_COMMAND, TestBarProc, 2);
      ASSERT_NE(first, 0);
      // The parent given was the main screen, itself a tool bar. A bar inside a bar would not be
      // laid out by the frame, so the new one is made a child of the frame.
      EXPECT_EQ(win::GetParent(first), s.main);
      // A second bar of the same kind replaces it.
      const win::HWND bar = SUI_CreateToolbarDialog("BOTTOMTOOLBAR", s.main, win::WM_COMMAND, TestBarProc, 2);
      ASSERT_NE(bar, 0);
      // There is one bar of each kind; creating another of kind 2 destroys the one before, so a
      // handle kept from the first call is no longer good.
      EXPECT_FALSE(win::IsWindow(first));
      // The WM_SIZE the command posted lays it out along the bottom (this task answers the
      // frame's tool-bar question meanwhile).
      for (int i = 0; i < 20; ++i) {
        // Each round takes all messages waiting for this task and then yields, so that the frame's
        // task can run and ask this bar its kind. Without the yield the frame would never get to
        // lay it out, and without the loop its question would not be answered.
        win::MSG m;
        while (win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE)) win::DispatchMessage(&m);
        win::Yield();
      }
      win::RECT nb, fc;
      win::GetWindowRect(bar, &nb);
      win::GetClientRect(s.main, &fc);
      win::POINT bottom_right{fc.right, fc.bottom};
      win::ClientToScreen(s.main, &bottom_right);
      EXPECT_EQ(nb.bottom, bottom_right.y);
      EXPECT_EQ(nb.right, bottom_right.x);
      // Destroyed here because the bar belongs to this task and has to go before the task ends.
      win::DestroyWindow(bar);
    });
    // The handle is taken while the window still has the property; after the exit it is used to
    // see that the font is gone.
    const win::HANDLE font = win::GetProp(screen, "BLDPROPHFONT");
    EXPECT_NE(font, 0);
    win::PostMessage(s.main, win::WM_COMMAND, SUI_kCmdExit, 0);
    ASSERT_TRUE(SetupWorld::SetupEnded());
    EXPECT_EQ(win::UnrealizeObject(static_cast<win::HGDIOBJ>(font)), win::FALSE) << "the title font went with the screen";
  });
}

TEST(KvSetupScreens, TheBottomBarStaysAtTheBottomAfterAResize) {
  SetupWorld w;
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    INS_tState& s = INS_S();
    // The message loop hands keys such as Tab to the dialogs that are registered with it. Both
    // children must be counted for the keyboard to work in them.
    EXPECT_EQ(SUI_ModelessCount(), 2) << "the bottom bar and the main screen take keys from the loop";
    int kinds_bottom = 0, kinds_main = 0;
    InTask([&] {
      kinds_bottom = SUI_ToolbarKind(s.toolbar);
      kinds_main = SUI_ToolbarKind(s.client_area);
    });
    EXPECT_EQ(kinds_bottom, 2);
    EXPECT_EQ(kinds_main, 5);
    // The main screen keeps its place (no top or left bar) and its size; only the bars move.
    // Maximized first, then restored to the size fitted around the main screen, then sized.
    win::RECT first;
    win::GetWindowRect(s.client_area, &first);
    // {0, 0} leaves the window as it came up, maximized, {-1, -1} restores it, and the others set
    // a size. One of them is smaller than the main screen needs, to show that the screen is then
    // cut off and not moved or shrunk.
    const std::vector<std::pair<int, int>> sizes = {{0, 0}, {-1, -1}, {600, 460}, {500, 300}, {640, 480}};
    for (const auto& [cx, cy] : sizes) {
      InTask([&] {
        if (cx == -1) {
          win::ShowWindow(s.main, win::SW_RESTORE);
        } else if (cx > 0) {
          win::MoveWindow(s.main, 0, 0, cx, cy, win::TRUE);
        }
      });
      EXPECT_EQ(win::IsZoomed(s.main) != 0, cx == 0) << cx << "x" << cy;
      win::RECT client, bar;
      win::GetClientRect(s.main, &client);
      win::GetWindowRect(s.toolbar, &bar);
      // A client area's right and bottom edges lie just outside it, as do those of a window
      // rectangle. After the conversion to screen coordinates the two can be compared directly.
      win::POINT bottom_right{client.right, client.bottom};
      win::ClientToScreen(s.main, &bottom_right);
      win::POINT top_left{0, 0};
      win::ClientToScreen(s.main, &top_left);
      EXPECT_EQ(bar.bottom, bottom_right.y) << cx << "x" << cy;
      EXPECT_EQ(bar.left, top_left.x);
      EXPECT_EQ(bar.right, bottom_right.x);
      win::RECT screen;
      win::GetWindowRect(s.client_area, &screen);
      EXPECT_EQ(screen.left, top_left.x) << cx << "x" << cy;
      EXPECT_EQ(screen.top, top_left.y);
      EXPECT_EQ(screen.right - screen.left, first.right - first.left);
      EXPECT_EQ(screen.bottom - screen.top, first.bottom - first.top);
      // Start at -1, so that a value the call does not set is noticed.
      int left = -1, top = -1, right = -1, bottom = -1;
      InTask([&] { SUI_MeasureToolbars(s.main, &left, &top, &right, &bottom); });
      EXPECT_EQ(bottom, bar.bottom - bar.top);
      EXPECT_EQ(left + top + right, 0) << "no top or side bars";
    }
  });
}

// The same installation as by QueueClient, but through its screen: the figure for the space
// needed, the question about the directory, and the path in the spelling the screen offers.
TEST(KvSetupScreens, AFastClientSetupThroughItsScreen) {
  SetupWorld w;
  w.progman = true;
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    ASSERT_EQ(Step("Kestrova KV Installation", "", win::Script().Click(10117)), "") << "seed " << w.seed();
    ASSERT_TRUE(win::WaitFromOutside([] { return TopWindow("Fast 'Client User' Installation") != 0; }, sim::Sec(60)));
    const win::HWND d = TopWindow("Fast 'Client User' Installation");
    EXPECT_EQ(ItemText(d, 10116), "C:\\KesKV");
    // The screen shows one figure for the three components, so the test adds them up the same way.
    const int32_t sum = INS_S().space[INS_kCompAdministrator].required + INS_S().space[INS_kCompWindowsPump].required +
                        INS_S().space[INS_kCompDosPump].required;
    char figure[32];
    std::snprintf(figure, sizeof figure, "%ld", static_cast<long>(sum));
    // Puts the separators into the same buffer, which has room for them. The sum is formatted as a
    // plain number first.
    SUI_FormatThousands(figure);
    EXPECT_EQ(ItemText(d, 10115), std::string(figure) + " bytes");
    // The directory is made after asking; the two start-up files are modified.
    EXPECT_EQ(Press("Fast 'Client User' Installation", win::IDOK, {"Yes"}), "") << "seed " << w.seed();
    EXPECT_EQ(Press("System File Modification", win::IDOK, {"No"}), "");
    EXPECT_EQ(Press("System File Modification", win::IDOK, {"No"}), "");
    win::RunScript(Boxes({"OK"}));
    EXPECT_EQ(Finish(), "");
    EXPECT_EQ(LastBox(), "The Fast 'Client User' installation is complete.");
    EXPECT_TRUE(win::WaitFromOutside([] { return TopWindow("Fast 'Client User' Installation") == 0; }, sim::Sec(600)));
    for (const win::MessageBoxRecord& b : win::MessageBoxLog()) EXPECT_TRUE(b.expected) << b.text;
  });
  EXPECT_EQ(w.Read("C/KESKV/KVPUMPW.EXE"), win::MakeStubFile("KVPUMPW"));
  EXPECT_EQ(w.Read("C/KESKV/KVPUMPD.EXE"), win::MakeStubFile("KVPUMPD"));
  // The command has the path as the screen spelled it, "KesKV", while the directory on the disk is
  // found as KESKV.
  EXPECT_NE(w.Read("C/AUTOEXEC.BAT").find("C:\\KesKV\\KVTSR\r\n"), std::string::npos) << w.Read("C/AUTOEXEC.BAT");
}

// Each setup screen as drawn, against its golden picture (KV_UPDATE_GOLDEN=1 rewrites them).
TEST(KvSetupScreens, GoldenPictures) {
  SetupWorld w;
  fs::create_directories(w.Host("shots"));
  struct Case {
    int command;
    const char* caption;
    const char* golden;
  };
  // Each screen is opened by its menu command and photographed as it comes up. Two of them have
  // the same caption and differ only in their command, so they need two pictures.
  const std::vector<Case> cases = {
      {SUI_kCmdFastAdmin, "Fast Setup - Introduction", "fastsetupintro.png"},
      {SUI_kCmdFastClient, "Fast 'Client User' Installation", "fastclientinstall.png"},
      {SUI_kCmdCustom, "Custom Setup", "customarea.png"},
      {SUI_kCmdTapeServer, "Server and Directory Selections", "serverdirselect.png"},
      {SUI_kCmdNetWarePump, "Server and Directory Selections", "netwarepumpdirselect.png"},
      {SUI_kCmdNodePrep, "Server and Directory Selections for NodePrep", "nodeprepdirselect.png"},
      {SUI_kCmdAdministrator, "Administrator Application Destination", "workstationappdestination.png"},
      {SUI_kCmdWindowsPump, "Windows Client Pump Application", "winpumpdestination.png"},
      {SUI_kCmdDosPump, "DOS Client Pump Application", "dospumpdestination.png"},
  };
  // The names are collected and reported together at the end, so one run shows all the screens
  // that changed.
  std::vector<std::string> differ;
  auto shoot = [&](const char* name) {
    const std::string shot = w.Host(std::string("shots/") + name);
    // Draws everything anew, so that nothing is left in the picture from windows that were there
    // before.
    win::RedrawScreen();
    ASSERT_TRUE(win::WriteScreenshot(shot));
    const std::string golden = std::string(KV_SETUP_GOLDEN) + "/" + name;
    // In this mode the picture just taken becomes the golden one and nothing is compared.
    // Otherwise the files are compared byte by byte. An empty picture counts as different: a
    // missing file reads as empty, and two missing files would pass for equal.
    if (std::getenv("KV_UPDATE_GOLDEN") != nullptr) {
      fs::copy_file(shot, golden, fs::copy_options::overwrite_existing);
    } else if (Slurp(shot).empty() || Slurp(shot) != Slurp(golden)) {
      differ.push_back(name);
    }
  };
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    // Figures of their own, so that the pictures do not follow the sizes of the shipped files.
    for (int c = 0; c < INS_kComponents; ++c) INS_S().space[c] = {1500000 + c * 1000, 1234567 + c * 111111};
    shoot("clientarea.png");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.golden);
      // A menu choice, posted as the menu would post it.
      win::PostMessage(INS_S().main, win::WM_COMMAND, static_cast<win::WPARAM>(c.command), 0);
      ASSERT_TRUE(win::WaitFromOutside([&] { return TopWindow(c.caption) != 0; }, sim::Sec(60))) << "seed " << w.seed();
      shoot(c.golden);
      // The fast setup has a second screen that can only be reached through the first. Cancelling
      // it closes both, which the wait at the end of the loop relies on.
      if (c.command == SUI_kCmdFastAdmin) {
        ASSERT_EQ(Press(c.caption, win::IDOK), "");
        ASSERT_TRUE(win::WaitFromOutside([] { return TopWindow("Fast Setup - Choose Directories") != 0; }, sim::Sec(60)));
        shoot("fastchoosedir.png");
        ASSERT_EQ(Press("Fast Setup - Choose Directories", win::IDCANCEL), "");
      } else {
        // The custom setup has no Cancel button; its closing button is 666.
        ASSERT_EQ(Press(c.caption, c.command == SUI_kCmdCustom ? 666 : win::IDCANCEL), "");
      }
      ASSERT_TRUE(win::WaitFromOutside([&] { return TopWindow(c.caption) == 0; }, sim::Sec(60)));
    }
  });
  EXPECT_TRUE(differ.empty()) << "pictures differ from setup/tests/golden: " << ::testing::PrintToString(differ)
                              << "; see " << w.Host("shots") << " (kept only while the test runs)";
}

// --- Setups through the screens from drive A:, as a person goes through them ----------------------------

// Runs `script` while the person at the drive puts in the disk each floppy prompt asks for (the
// script answers the prompts). "" or what went wrong.
std::string WithDisks(SetupWorld& w, const win::Script& script) {
  // Disk 1 is taken to be in the drive at the start, so a caller has to put it there. The
  // condition below is polled and does the work as well: when a prompt for another disk is up, it
  // inserts that disk. Remembering it keeps the same disk from being put in again at every poll
  // while the box still waits for its OK. The waits in the script must leave time for this.
  int inserted = 1;
  win::RunScript(script);
  if (!win::WaitFromOutside([&] {
        for (int disk = 1; disk <= 3; ++disk) {
          if (disk != inserted && TopWindow("KV Setup", "Please insert floppy number " + std::to_string(disk))) {
            w.InsertDisk(disk);
            inserted = disk;
          }
        }
        return win::ScriptFinished();
      }, sim::Sec(3600))) {
    return "the script did not finish";
  }
  return win::ScriptFailure();
}

// Where each install-list section went: every file of the manifest in those sections is there
// with its content, as the copy engine names it for the server's version.
void ExpectManifestIn(const SetupWorld& w, const std::vector<std::pair<std::string, std::string>>& dirs, bool v401) {
  // A file is looked for in every directory its section is listed with, so the pump's files are
  // checked both on the workstation and below NODEPREP. For files that the server's version does
  // not use, the opposite is checked.
  for (const kvdist::DistFile& f : kvdist::Manifest()) {
    for (const auto& [section, dir] : dirs) {
      if (f.section != section) continue;
      std::string name = f.name;
      bool present = true;
      // The length is tested first, because size() - 4 on a shorter name would wrap around.
      const bool dsk = name.size() > 4 && name.substr(name.size() - 4) == ".DSK";
      const bool sk4 = name.size() > 4 && name.substr(name.size() - 4) == ".4SK";
      // On 4.01 "ASPITRAN.4SK" is expected as "ASPITRAN.DSK". Both flags were taken from the name
      // in the manifest, so this file is not caught by the next line, which leaves out the 3.x
      // driver of the same final name.
      if (v401 && sk4) name = name.substr(0, name.size() - 3) + "DSK";   // the 4.x driver under the .DSK name
      if ((v401 && dsk) || (!v401 && sk4)) present = false;              // the other version's driver
      if (v401 && name == "CLIB.NLM") present = false;
      if (!v401 && (name == "PM401.NLM" || name == "SPXDDFIX.NLM" || name == "SPXFIX2.NLM")) present = false;
      if (!present) {
        // Absence is not checked for the two drivers: the name of the one left out may be there
        // with the other's content.
        if (!sk4 && !dsk) EXPECT_FALSE(w.Exists(dir + "/" + name)) << dir << "/" << name;
        continue;
      }
      ASSERT_TRUE(w.Exists(dir + "/" + name)) << dir << "/" << name;
      // The installer adds two lines to NODEPREP.CFG, so its content cannot be that of the
      // distribution; that it is there was checked above.
      if (name != "NODEPREP.CFG") EXPECT_EQ(w.Read(dir + "/" + name), f.content) << dir << "/" << name;
    }
  }
}

// A fast server setup with both applications on a NetWare 4.01 server, from A:\KVSET through
// the screens, the disks swapped at the prompts: everything in place, 4.x's own system file
// edits, the Program Manager group, and the temporary copies gone from C:\TEMP.
TEST(KvSetupScreens, AFastServerSetupOnNetWare401FromDriveA) {
  SetupWorld w;
  w.server_major = 4;
  w.server_minor = 1;
  w.progman = true;
  w.autoexec_bat = "SET TEMP=C:\\TEMP\r\nWIN\r\n";
  w.Put("sys/SYSTEM/AUTOEXEC.NCF", "file server name FS1\r\n");
  fs::remove(w.Host("C/TEMP/KVSETUP.EXE"));
  w.Run([&] {
    // Agrees with the disk WithDisks assumes at its start, and it is the one with KVSET.EXE.
    w.InsertDisk(1);
    win::StartTask("kvset", [] { win::WinExec("A:\\KVSET.EXE", win::SW_SHOWNORMAL); });
    ASSERT_TRUE(win::WaitFromOutside([] { return INS_S().startup_checks >= 0; }, sim::Sec(600))) << "seed " << w.seed();
    ASSERT_EQ(INS_S().startup_checks, 1);
    // Main screen, introduction, directories (both applications): the two directories made.
    ASSERT_EQ(Step("Kestrova KV Installation", "", win::Script().Click(10009)), "") << "seed " << w.seed();
    ASSERT_EQ(Press("Fast Setup - Introduction", win::IDOK), "");
    // The two directories made after asking; four disk changes (2, 1, 2 and 3, in the queue's
    // order); then the server's AUTOEXEC.NCF (no login script on 4.x), AUTOEXEC.BAT and WIN.INI.
    win::Script sc = win::Script().Click(win::IDOK).Wait(3000).Answer("Yes").Wait(3000).Answer("Yes");
    // The long wait gives WithDisks time to see each prompt and change the disk before OK is
    // pressed. An OK with the old disk in the drive would bring another prompt and use up an
    // answer.
    for (int prompt = 0; prompt < 4; ++prompt) sc.Wait(30000).Answer("OK");
    // The script was only put together above; it is run by WithDisks, after this screen has come
    // up.
    ASSERT_TRUE(win::WaitFromOutside([] { return TopWindow("Fast Setup - Choose Directories") != 0; }, sim::Sec(60)));
    ASSERT_EQ(WithDisks(w, sc), "") << "seed " << w.seed();
    // Three edits: the server's start-up file, AUTOEXEC.BAT and WIN.INI. The look at each file in
    // Notepad is declined.
    for (int edit = 0; edit < 3; ++edit) {
      SCOPED_TRACE(edit);
      ASSERT_EQ(Press("System File Modification", win::IDOK, {"No"}), "") << "seed " << w.seed();
    }
    ASSERT_EQ(Press("Fast Setup Complete", win::IDOK), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return TopWindow("Fast Setup - Choose Directories") == 0; }, sim::Sec(600)));
    ASSERT_EQ(Step("Kestrova KV Installation", "", win::Script().Click(104)), "");
    EXPECT_TRUE(SetupWorld::SetupEnded());
    for (const win::MessageBoxRecord& b : win::MessageBoxLog()) EXPECT_TRUE(b.expected) << b.text;
    EXPECT_EQ(ItemNames(), (std::vector<std::string>{"Kestrova KV Client Pump=C:\\KesKV\\KVPUMPW.EXE",
                                                      "Kestrova KV Administrator=C:\\KesKV\\KVAdmin.EXE",
                                                      "Read Me File=notepad.exe C:\\KesKV\\README.TXT",
                                                      "Upgrade Information=winhelp.exe C:\\KesKV\\QDUPGRAD.HLP"}));
  });
  ExpectManifestIn(w,
                   {{"NetwareServerSystem", "sys/SYSTEM"}, {"NetWareServerAndPump", "sys/SYSTEM"},
                    {"NetwareServerDBase", "sys/KESKV"}, {"NodePrep", "sys/KESKV/NODEPREP"},
                    {"DOSPump", "sys/KESKV/NODEPREP/PUMP/DOS"}, {"WindowsPump", "sys/KESKV/NODEPREP/PUMP/WIN"},
                    {"AdministratorAndWindowsPump", "sys/KESKV/NODEPREP/PUMP/WIN/SYSTEM"},
                    {"Administrator", "C/KESKV"}, {"WindowsPump", "C/KESKV"}, {"DOSPump", "C/KESKV"},
                    {"AdministratorAndWindowsPump", "C/WINDOWS/SYSTEM"}},
                   true);
  // The order is the order of loading: the modules for 4.01 come before KVSERVER. SPXFIX2 is added
  // here, as the file did not load it before.
  EXPECT_EQ(w.Read("sys/SYSTEM/AUTOEXEC.NCF"),
            "file server name FS1\r\nLoad PM401\r\nLoad SPXDDFIX\r\nLoad SPXFIX2\r\nLoad KVSERVER\r\n");
  EXPECT_EQ(w.Read("sys/SYSTEM/KESKV.CFG"), "SYS:\\KesKV\r\nLIBDBASE\r\n \r\n");
  EXPECT_TRUE(fs::is_directory(w.Host("sys/KESKV/DBASES/LIBDBASE")));
  EXPECT_TRUE(fs::is_directory(w.Host("sys/KESKV/LOG")));
  EXPECT_EQ(w.Read("sys/PUBLIC/NET$LOG.DAT").find("NODEPREP"), std::string::npos);
  EXPECT_NE(w.Read("C/AUTOEXEC.BAT").find("C:\\KesKV\\KVTSR\r\n"), std::string::npos) << w.Read("C/AUTOEXEC.BAT");
  // C:\TEMP must be empty again, with the program KVset put there, its list and KVSetup's own
  // files all gone. The names left over are printed if it is not.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(w.Host("C/TEMP"))) left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

// "Setup Tape Server only": the Workstation Installer and the Tape Server, nothing on the
// workstation, and the completion without its workstation line.
TEST(KvSetupScreens, AFastServerSetupOfTheTapeServerOnly) {
  SetupWorld w;
  w.Put("sys/PUBLIC/NET$LOG.DAT", "MAP F:=SYS:\r\n");
  std::string done_text, workstation_text;
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    ASSERT_EQ(Step("Kestrova KV Installation", "", win::Script().Click(10009)), "") << "seed " << w.seed();
    ASSERT_EQ(Press("Fast Setup - Introduction", win::IDOK), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return TopWindow("Fast Setup - Choose Directories") != 0; }, sim::Sec(60)));
    // Button 999 chooses the Tape Server only. The one Yes is for the server's directory; no
    // directory is made on the workstation.
    ASSERT_EQ(Step("Fast Setup - Choose Directories", "", win::Script().Click(999).Click(win::IDOK).Wait(3000).Answer("Yes")),
              "");
    ASSERT_EQ(Press("System File Modification", win::IDOK, {"No"}), "");   // AUTOEXEC.NCF
    ASSERT_EQ(Press("System File Modification", win::IDOK, {"No"}), "");   // the login script
    ASSERT_TRUE(win::WaitFromOutside([] { return TopWindow("Fast Setup Complete") != 0; }, sim::Sec(600)));
    // Read while the dialog is up, and kept for the checks after the session.
    done_text = ItemText(TopWindow("Fast Setup Complete"), 10071);
    workstation_text = ItemText(TopWindow("Fast Setup Complete"), 10073);
    ASSERT_EQ(Press("Fast Setup Complete", win::IDOK), "");
    for (const win::MessageBoxRecord& b : win::MessageBoxLog()) EXPECT_TRUE(b.expected) << b.text;
  });
  EXPECT_NE(done_text.find("into directory SYS:\\KesKV on server FS1"), std::string::npos) << done_text;
  EXPECT_EQ(workstation_text, "");
  EXPECT_TRUE(w.Exists("sys/SYSTEM/KVSERVER.NLM"));
  EXPECT_TRUE(w.Exists("sys/KESKV/NODEPREP/NODEPREP.EXE"));
  EXPECT_FALSE(w.Exists("C/KESKV"));
  EXPECT_FALSE(w.Exists("C/WINDOWS/SYSTEM/NLTRANS.DLL"));
  EXPECT_EQ(w.Read("C/AUTOEXEC.BAT"), "@ECHO OFF\r\nPATH C:\\DOS\r\nWIN\r\n");
}

// Each component from the custom setup in turn on a NetWare 3.11 server, then the Tape Server
// again: the rerun finds its files current and its line in AUTOEXEC.NCF, and changes nothing.
TEST(KvSetupScreens, EachCustomComponentAndARerun) {
  SetupWorld w;
  w.progman = true;
  w.Put("sys/SYSTEM/AUTOEXEC.NCF", "file server name FS1\r\n");
  w.Put("sys/PUBLIC/NET$LOG.DAT", "MAP F:=SYS:\r\n");
  // Named with an underscore so that it does not hide the function Step, which the loop below
  // calls.
  struct Step_ {
    int button;
    const char* screen;
    std::vector<std::string> screen_boxes;   // after OK on the screen
    bool edit;                               // a system file to modify (its look in Notepad declined)
    std::vector<std::string> after;          // the boxes after the edit
    const char* last;                        // the last box's text
  };
  // The order matters for the boxes. The first server component makes the directory on the server,
  // so the two after it are not asked about it; in the same way the Administrator makes the one on
  // the workstation for the two pumps. CLIB.NLM is copied by the first row, hence its longer text.
  // The Administrator edits no system file, so its group question and completion come straight
  // after its screen.
  const std::vector<Step_> steps = {
      {10010, "Server and Directory Selections", {"Yes"}, true, {"No", "OK"},
       "The installation of the Tape Server is complete. Because CLIB.NLM has been installed, downing and restarting "
       "the server may be necessary."},
      {10011, "Server and Directory Selections", {}, true, {"No", "OK"},
       "The installation of the NetWare Client Pump is complete."},
      {10012, "Server and Directory Selections for NodePrep", {}, true, {"No", "OK"},
       "The installation of the Workstation Installer (NodePrep) is complete."},
      {10013, "Administrator Application Destination", {"Yes", "Yes", "OK"}, false, {},
       "The installation of the Administrator is complete."},
      {10014, "Windows Client Pump Application", {}, true, {"No", "Yes", "OK"},
       "The installation of the Windows Client Pump is complete."},
      {10015, "DOS Client Pump Application", {}, true, {"No", "OK"}, "The installation of the DOS Client Pump is complete."},
  };
  std::string ncf_first;
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    ASSERT_EQ(Step("Kestrova KV Installation", "", win::Script().Click(10118)), "") << "seed " << w.seed();
    for (const Step_& st : steps) {
      SCOPED_TRACE(st.screen);
      ASSERT_EQ(Step("Custom Setup", "", win::Script().Click(st.button)), "") << "seed " << w.seed();
      ASSERT_TRUE(win::WaitFromOutside([&] { return TopWindow(st.screen) != 0; }, sim::Sec(60)));
      ASSERT_EQ(Press(st.screen, win::IDOK, st.screen_boxes), "");
      if (st.edit) ASSERT_EQ(Press("System File Modification", win::IDOK, st.after), "");
      EXPECT_EQ(LastBox(), st.last);
      ASSERT_TRUE(win::WaitFromOutside([&] { return TopWindow(st.screen) == 0; }, sim::Sec(600)));
    }
    // Kept from after all six components, so that the rerun can be compared with it.
    ncf_first = w.Read("sys/SYSTEM/AUTOEXEC.NCF");
    // The Tape Server again: nothing to copy, its line found and kept.
    ASSERT_EQ(Step("Custom Setup", "", win::Script().Click(10010)), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return TopWindow("Server and Directory Selections") != 0; }, sim::Sec(60)));
    ASSERT_EQ(Press("Server and Directory Selections", win::IDOK), "");
    ASSERT_EQ(Press("System File Modification", win::IDOK), "");
    ASSERT_EQ(Step("String Exists", "Load KVSERVER", win::Script().Click(win::IDYES).Wait(3000).Answer("OK")), "");
    // The shorter text: the files were current, CLIB.NLM was not copied again, and no restart of
    // the server is suggested.
    EXPECT_EQ(LastBox(), "The installation of the Tape Server is complete.");
    ASSERT_TRUE(win::WaitFromOutside([] { return TopWindow("Server and Directory Selections") == 0; }, sim::Sec(600)));
    ASSERT_EQ(Press("Custom Setup", 666), "");
    for (const win::MessageBoxRecord& b : win::MessageBoxLog()) EXPECT_TRUE(b.expected) << b.text;
  });
  ExpectManifestIn(w,
                   {{"NetwareServerSystem", "sys/SYSTEM"}, {"NetWareServerAndPump", "sys/SYSTEM"},
                    {"NetWarePump", "sys/SYSTEM"}, {"NetwareServerDBase", "sys/KESKV"},
                    {"NodePrep", "sys/KESKV/NODEPREP"}, {"DOSPump", "sys/KESKV/NODEPREP/PUMP/DOS"},
                    {"WindowsPump", "sys/KESKV/NODEPREP/PUMP/WIN"},
                    {"AdministratorAndWindowsPump", "sys/KESKV/NODEPREP/PUMP/WIN/SYSTEM"},
                    {"Administrator", "C/KESKV"}, {"WindowsPump", "C/KESKV"}, {"DOSPump", "C/KESKV"},
                    {"AdministratorAndWindowsPump", "C/WINDOWS/SYSTEM"}},
                   false);
  // The Tape Server and the NetWare pump each added a line, in the order they were installed.
  EXPECT_EQ(ncf_first, "file server name FS1\r\nLoad KVSERVER\r\nLoad KVPUMPN\r\n");
  EXPECT_EQ(w.Read("sys/SYSTEM/AUTOEXEC.NCF"), ncf_first) << "the rerun changed nothing";
  // The first backup is from before the first edit. The second edit made its own, and the rerun,
  // which changed nothing, made none.
  EXPECT_EQ(w.Read("sys/SYSTEM/AUTOEXEC.001"), "file server name FS1\r\n");
  EXPECT_FALSE(w.Exists("sys/SYSTEM/AUTOEXEC.003")) << "one backup for each of the two edits, none for the rerun";
  EXPECT_EQ(w.Read("sys/SYSTEM/KESKV.CFG"), "SYS:\\KesKV\r\nLIBDBASE\r\n \r\n");
  EXPECT_NE(w.Read("sys/PUBLIC/NET$LOG.DAT").find("#SYS:\\KesKV\\NODEPREP\\NODEPREP.EXE\r\n"), std::string::npos)
      << w.Read("sys/PUBLIC/NET$LOG.DAT");
  EXPECT_NE(w.Read("C/AUTOEXEC.BAT").find("C:\\KesKV\\KVTSR\r\n"), std::string::npos) << w.Read("C/AUTOEXEC.BAT");
  EXPECT_NE(w.Read("C/WINDOWS/WIN.INI").find("C:\\KesKV\\KVPUMPW.EXE"), std::string::npos);
}

// F1 in any screen is its Help button: the screen's own topic of the help file (the main
// screen's Help the index).
TEST(KvSetupScreens, FOneOpensEachScreensHelpTopic) {
  SetupWorld w;
  struct Case {
    int command;
    const char* caption;
    win::DWORD context;
    int close;   // the button that closes it
  };
  // Each screen has a topic of its own, even the two with the same caption, which are told apart
  // by the command that opened them. The last column is the button that closes the screen.
  const std::vector<Case> cases = {
      {SUI_kCmdFastAdmin, "Fast Setup - Introduction", 49164, win::IDCANCEL},
      {SUI_kCmdFastClient, "Fast 'Client User' Installation", 49225, win::IDCANCEL},
      {SUI_kCmdCustom, "Custom Setup", 49177, 666},
      {SUI_kCmdTapeServer, "Server and Directory Selections", 49209, win::IDCANCEL},
      {SUI_kCmdNetWarePump, "Server and Directory Selections", 49214, win::IDCANCEL},
      {SUI_kCmdNodePrep, "Server and Directory Selections for NodePrep", 49211, win::IDCANCEL},
      {SUI_kCmdAdministrator, "Administrator Application Destination", 49210, win::IDCANCEL},
      {SUI_kCmdWindowsPump, "Windows Client Pump Application", 49212, win::IDCANCEL},
      {SUI_kCmdDosPump, "DOS Client Pump Application", 49213, win::IDCANCEL},
  };
  // An empty log gives {0, 0}, which is no row's topic, so F1 doing nothing fails the comparison
  // instead of reading past the log.
  auto last_help = [] {
    const std::vector<win::WinHelpRecord>& log = win::WinHelpLog();
    return log.empty() ? std::pair<win::UINT, win::DWORD>{0, 0}
                       : std::pair<win::UINT, win::DWORD>{log.back().command, log.back().data};
  };
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.caption);
      win::PostMessage(INS_S().main, win::WM_COMMAND, static_cast<win::WPARAM>(c.command), 0);
      ASSERT_EQ(Step(c.caption, "", win::Script().Key(win::VK_F1)), "") << "seed " << w.seed();
      EXPECT_EQ(last_help(), (std::pair<win::UINT, win::DWORD>{win::HELP_CONTEXT, c.context}));
      if (c.command == SUI_kCmdFastAdmin) {
        // Its second screen, the directories.
        ASSERT_EQ(Press(c.caption, win::IDOK), "");
        ASSERT_EQ(Step("Fast Setup - Choose Directories", "", win::Script().Key(win::VK_F1)), "");
        // The second screen has its own topic, one after the introduction's 49164.
        EXPECT_EQ(last_help(), (std::pair<win::UINT, win::DWORD>{win::HELP_CONTEXT, 49165}));
        ASSERT_EQ(Press("Fast Setup - Choose Directories", win::IDCANCEL), "");
      } else {
        ASSERT_EQ(Press(c.caption, c.close), "");
      }
      ASSERT_TRUE(win::WaitFromOutside([&] { return TopWindow(c.caption) == 0; }, sim::Sec(60)));
    }
    ASSERT_EQ(Step("Kestrova KV Installation", "", win::Script().Click(SUI_kCmdHelp)), "");
    // The main screen opens the help file at its index, so only the command is checked and not a
    // topic.
    EXPECT_EQ(last_help().first, static_cast<win::UINT>(win::HELP_INDEX));
  });
}

// NODEPREP reads at most 79 characters a value: a Workstation Installer directory whose pump
// directories would not fit is refused on the screen, before anything is copied.
TEST(KvSetupScreens, ANodePrepDirectoryTooLongForItsReader) {
  SetupWorld w;
  w.Run([&] {
    ASSERT_EQ(SetupWorld::StartSetup(w.source), 1) << "seed " << w.seed();
    ASSERT_EQ(OpenCustom(10012, "Server and Directory Selections for NodePrep"), "") << "seed " << w.seed();
    const win::HWND d = TopWindow("Server and Directory Selections for NodePrep");
    // SYS:\ and 57 characters: "\NODEPREP\PUMP\DOS" makes 80.
    const std::string path = "SYS:\\" + std::string(57, 'A');
    // The path typed is 5 + 57 = 62 characters and looks harmless by itself. The 18 of
    // "\NODEPREP\PUMP\DOS" bring it to 80, one more than fits.
    win::RunScript(win::Script().Click(10052).Key(win::VK_END).Key(win::VK_HOME, false, true).Type(path));
    ASSERT_EQ(Finish(), "");
    ASSERT_EQ(Press("Server and Directory Selections for NodePrep", win::IDOK, {"OK"}), "");
    EXPECT_NE(LastBox().find("it must be one word of at most 79 characters"), std::string::npos) << LastBox();
    EXPECT_NE(LastBox().find("\\NODEPREP\\PUMP\\DOS"), std::string::npos) << LastBox();
    EXPECT_TRUE(win::IsWindowVisible(d));
    // After the message the focus is back in the path's box, so that it can be shortened at once.
    EXPECT_EQ(win::GetFocus(), win::GetDlgItem(d, 10052));
    ASSERT_EQ(Press("Server and Directory Selections for NodePrep", win::IDCANCEL), "");
    ASSERT_EQ(Press("Custom Setup", 666), "");
  });
  // The refusal comes before the directory is made on the server.
  EXPECT_FALSE(w.Exists("sys/" + std::string(57, 'A')));
}

}  // namespace
}  // namespace kvsetup
