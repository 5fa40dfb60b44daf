// Windows on the DOS machine: WIN at the prompt with its INT 2Fh broadcasts, WIN.INI's run=
// line, programs and files through DOS (search order, sharing, per-task current directories),
// drive types and the environment, selectors into the first megabyte, the NetWare client's
// modules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/boot/boot.h"
#include "platform/dos/kernel/layout.h"
#include "platform/dos/kernel/stub_format.h"
#include "platform/dos/pc/screen.h"
#include "platform/dos/shell/command.h"
#include "platform/net/internetwork.h"
#include "platform/netware/client/stack.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/dos_machine.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/profile.h"
#include "platform/win16/startup.h"
#include "platform/win16/user.h"

namespace win {
namespace {

namespace fsys = std::filesystem;

// A DOS machine with C: (fixed, holding WINDOWS, WINDOWS\SYSTEM, KV, WORK and BIN), A:
// (removable) and G: (network), booted with the test's AUTOEXEC.BAT and WIN installed.
class WinOnDos : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvwindosXXXXXX";
    root_ = ::mkdtemp(tmpl);
    for (const char* d : {"c/windows/system", "c/kv", "c/work", "c/bin", "a", "net"}) {
      fsys::create_directories(root_ + "/" + d);
    }
  }
  void TearDown() override { fsys::remove_all(root_); }

  void File(const std::string& rel, const std::string& text) {
    std::ofstream(root_ + "/" + rel, std::ios::binary) << text;
  }
  std::string HostFile(const std::string& rel) const {
    std::ifstream in(root_ + "/" + rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // A Windows program `entry` on C:\KV (or wherever `rel` says).
  void Program(const std::string& entry, WINMAINPROC main, const std::string& rel = "") {
    File(rel.empty() ? "c/kv/" + entry + ".exe" : rel, MakeStubFile(entry));
    ModuleImage image;
    image.entry = entry;
    image.win_main = main;
    images_.push_back(image);
  }

  // Boots the Windows workstation, runs AUTOEXEC.BAT and returns at the first prompt.
  // `on_machine` runs on the machine before AUTOEXEC.BAT (after the images are registered);
  // with `client`, the machine is on a network with the NetWare client.
  void Boot(const std::string& autoexec, WinConfig config = {}, const nw::ClientSettings* client = nullptr,
            const std::function<void()>& on_machine = nullptr) {
    sim::testing::SeedTrace trace(sim::testing::TestSeed(1));
    sim::World world(sim::WorldConfig{.seed = trace.seed()});
    net::Internetwork inet(&world);
    boot::WindowsWorkstationSettings s;
    s.dos.drive_c = root_ + "/c";
    s.dos.drives = {{'A', dos::DriveKind::kRemovable, root_ + "/a"},
                    {'B', dos::DriveKind::kRemovable, ""},   // no disk in it
                    {'G', dos::DriveKind::kNetwork, root_ + "/net"}};
    s.dos.autoexec = autoexec;
    if (client) {
      inet.AddNetwork(net::NetworkNumber::FromU32(1));
      s.dos.network = net::NetworkNumber::FromU32(1);
      s.dos.node = 0x10;
      s.dos.client = *client;
    }
    s.dos.on_boot = [&] {
      for (const ModuleImage& i : images_) RegisterModuleImage(i);
      if (on_machine) on_machine();
    };
    s.win = config;
    boot::Workstation ws(world, &inet, s);
    ASSERT_TRUE(ws.ok()) << ws.status();
    world.RunUntil([&] { return ws.finished(); }, sim::Sec(3600));
    screen_ = ws.screen();
    run_ = ws.win_run();
    ASSERT_TRUE(ws.finished()) << screen_;
  }

  std::string root_;
  std::vector<ModuleImage> images_;
  std::string screen_;
  WinRun run_;
};

// What the tests' programs record; one per test (the programs are plain functions).
// The test thread sets these while the machine's thread runs the programs (one at a time).
std::vector<std::string>* t_log = nullptr;
std::function<void()>* t_body = nullptr;
void Log(const std::string& s) { t_log->push_back(s); }

int RunBody(HINSTANCE, HINSTANCE, LPSTR, int) {
  (*t_body)();
  return 0;
}

// --- WIN, its broadcasts and WIN.INI ---------------------------------------------------------------

struct Broadcast {
  uint16_t ax, di, dx, cx;
  bool session;
};

// A resident program that hooks INT 2Fh and records 1605h and 1606h; `refuse` sets CX at 1605h.
void InstallToyTsr(std::vector<Broadcast>* seen, bool refuse) {
  dos::RegisterProgram("TOY2F", [seen, refuse](const dos::ProgramArgs& a) {
    dos::Pc* pc = dos::ThisPc();
    const dos::FarPtr old = pc->GetVector(0x2F);
    pc->SetVector(0x2F, pc->RegisterHandler(a.psp, [seen, refuse, old](dos::Regs& r) {
      if (r.ax == 0x1605 || r.ax == 0x1606) {
        seen->push_back(Broadcast{r.ax, r.di, r.dx, r.cx, SessionRunning()});
        if (t_log) t_log->push_back(r.ax == 0x1605 ? "1605" : "1606");
      }
      dos::ThisPc()->CallFar(old, r);
      if (r.ax == 0x1605 && refuse) r.cx = 1;
    }, a.psp));
    dos::Regs r;
    r.ax = 0x3100;
    r.dx = 0x20;
    dos::Int21(r);
    return 0;
  });
}

int ProbeMain(HINSTANCE inst, HINSTANCE, LPSTR cmd, int show) {
  char path[128];
  GetModuleFileName(inst, path, sizeof path);
  dos::Regs r;
  r.ax = 0x1600;
  dos::ThisPc()->Int(0x2F, r);
  Log(std::string("probe ") + path + " cmd=\"" + cmd + "\" show=" + std::to_string(show) +
      " 1600h=" + std::to_string(r.al()) + (r.al() ? "." + std::to_string(r.ah()) : std::string()));
  return 0;
}

TEST_F(WinOnDos, WinBroadcastsAroundTheSessionAndRunsWinIniRunLine) {
  struct Case {
    const char* command;
    uint16_t dx;              // 1605h's and 1606h's DX
    const char* answer_1600;  // what a Windows task sees: AL (and AH when AL is not 0)
  };
  File("c/toy2f.com", dos::MakeStub("TOY2F"));
  // Directory and file names in lower case on the host: DOS finds them without regard to case.
  File("c/windows/win.ini", "[Windows]\r\nload=\r\nRun=c:\\kv\\probe\r\n");
  File("c/windows/system.ini", "[boot]\r\n");
  Program("PROBE", ProbeMain);
  for (const Case& c : {Case{"WIN", 0, "3.10"}, Case{"WIN /S", 1, "0"}, Case{"win /3", 0, "3.10"}}) {
    SCOPED_TRACE(c.command);
    std::vector<std::string> log;
    t_log = &log;
    std::vector<Broadcast> seen;
    Boot(std::string("@ECHO OFF\r\nTOY2F\r\n") + c.command + "\r\nECHO back at the prompt\r\n", {},
         nullptr, [&] { InstallToyTsr(&seen, false); });
    t_log = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{
                       "1605", std::string("probe C:\\KV\\PROBE.EXE cmd=\"\" show=1 1600h=") + c.answer_1600,
                       "1606"}));
    ASSERT_EQ(seen.size(), 2u);
    for (const Broadcast& b : seen) {
      EXPECT_EQ(b.di, 0x030A);
      EXPECT_EQ(b.dx & 1, c.dx);
      EXPECT_FALSE(b.session);   // before the first program, after the last
    }
    EXPECT_EQ(seen[0].cx, 0);
    EXPECT_TRUE(run_.ended);
    EXPECT_NE(screen_.find("back at the prompt"), std::string::npos) << screen_;
  }
}

TEST_F(WinOnDos, AProgramsExitWindowsEndsTheSessionAndReturnsToThePrompt) {
  File("c/toy2f.com", dos::MakeStub("TOY2F"));
  File("c/windows/win.ini", "[windows]\r\nrun=C:\\KV\\RUNNER.EXE\r\n");
  Program("RUNNER", RunBody);
  std::vector<std::string> log;
  t_log = &log;
  std::function<void()> body = [&] {
    Log("exiting");
    ExitWindows(0, 0);
    Log("after ExitWindows");   // never: Windows ended inside the call
  };
  t_body = &body;
  std::vector<Broadcast> seen;
  WinConfig config;
  config.end_when_idle = false;   // only the program's ExitWindows ends Windows
  Boot("@ECHO OFF\r\nTOY2F\r\nWIN\r\nECHO back at the prompt\r\n", config, nullptr,
       [&] { InstallToyTsr(&seen, false); });
  t_body = nullptr;
  t_log = nullptr;
  EXPECT_EQ(log, (std::vector<std::string>{"1605", "exiting", "1606"}));
  EXPECT_TRUE(run_.ended);
  EXPECT_NE(screen_.find("back at the prompt"), std::string::npos) << screen_;
}

TEST_F(WinOnDos, ResidentProgramCanRefuseTheStart) {
  File("c/toy2f.com", dos::MakeStub("TOY2F"));
  File("c/windows/win.ini", "[windows]\r\nrun=C:\\KV\\PROBE.EXE\r\n");
  Program("PROBE", ProbeMain);
  std::vector<std::string> log;
  t_log = &log;
  std::vector<Broadcast> seen;
  Boot("TOY2F\r\nWIN\r\n", {}, nullptr, [&] { InstallToyTsr(&seen, true); });
  t_log = nullptr;
  EXPECT_EQ(log, (std::vector<std::string>{"1605", "1606"}));
  EXPECT_TRUE(run_.refused);
}

// --- Programs and files through DOS ---------------------------------------------------------------

LRESULT CloseOnRequest(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

int WindowMain(HINSTANCE inst, HINSTANCE, LPSTR, int show) {
  WNDCLASS wc;
  wc.lpfnWndProc = CloseOnRequest;
  wc.hInstance = inst;
  wc.lpszClassName = "KVBCLASS";
  RegisterClass(&wc);
  ShowWindow(CreateWindow("KVBCLASS", "B", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0, 0, inst, nullptr), show);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  return 0;
}

TEST_F(WinOnDos, WinExecFindsProgramsByTheSearchOrderAndFindWindowSeesThem) {
  std::function<void()> body = [] {
    EXPECT_EQ(WinExec("NOSUCH.EXE", SW_SHOWNORMAL), 2u);
    EXPECT_EQ(WinExec("NOSUCH", SW_SHOWNORMAL), 2u);
    EXPECT_EQ(WinExec("C:\\NODIR\\B.EXE", SW_SHOWNORMAL), 3u);
    // KVB.EXE is in the system directory only: found there, ".EXE" assumed.
    const UINT inst = WinExec("kvb", SW_SHOWNORMAL);
    EXPECT_GT(inst, 32u);
    char path[128];
    EXPECT_GT(GetModuleFileName(static_cast<HINSTANCE>(inst), path, sizeof path), 0);
    EXPECT_STREQ(path, "C:\\WINDOWS\\SYSTEM\\KVB.EXE");
    const HWND w = FindWindow("kvbclass", nullptr);   // there at once: B ran to its first yield
    EXPECT_NE(w, 0);
    PostMessage(w, WM_CLOSE, 0, 0);
  };
  t_body = &body;
  File("c/windows/win.ini", "[windows]\r\nrun=C:\\KV\\RUNNER.EXE\r\n");
  Program("RUNNER", RunBody);
  Program("KVB", WindowMain, "c/windows/system/kvb.exe");
  Boot("WIN\r\n");
  t_body = nullptr;
  ASSERT_EQ(run_.started.size(), 1u);
  EXPECT_GT(run_.started[0].result, 32u);
  EXPECT_TRUE(run_.ended);
}

TEST_F(WinOnDos, OpenFileSearchOrderAsATable) {
  // The places a name is looked for, in order: the current directory (C:\WORK), the Windows
  // directory, the system directory, the calling program's directory (C:\KV), then PATH.
  const std::vector<std::string> places = {"c/work", "c/windows", "c/windows/system", "c/kv", "c/bin"};
  const std::vector<std::string> dos_places = {"C:\\WORK", "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", "C:\\KV", "C:\\BIN"};
  std::function<void()> body = [&] {
    for (size_t first = 0; first <= places.size(); ++first) {
      SCOPED_TRACE(first);
      for (size_t k = 0; k < places.size(); ++k) {
        const std::string host = root_ + "/" + places[k] + "/probe.dat";
        if (k >= first) std::ofstream(host) << "x"; else fsys::remove(host);
      }
      OFSTRUCT of;
      const HFILE h = OpenFile("PROBE.DAT", &of, OF_EXIST);
      if (first == places.size()) {
        EXPECT_EQ(h, HFILE_ERROR);
        EXPECT_EQ(of.nErrCode, 2u);
      } else {
        EXPECT_NE(h, HFILE_ERROR);
        EXPECT_EQ(std::string(of.szPathName), dos_places[first] + "\\PROBE.DAT");
        EXPECT_EQ(of.fFixedDisk, 1);
      }
    }
    // OF_PROMPT: the disk box is answered by the script; a retry looks again, a cancel fails.
    int asked = 0;
    SetOpenFilePrompt([&](std::string_view name) {
      EXPECT_EQ(name, asked < 2 ? "A:\\KVINSTAL.LST" : "A:\\NONE.LST");
      if (++asked == 2) std::ofstream(root_ + "/a/KVINSTAL.LST") << "[x]\r\n";
      return asked < 3;
    });
    OFSTRUCT of;
    EXPECT_NE(OpenFile("A:\\KVINSTAL.LST", &of, OF_EXIST | OF_PROMPT), HFILE_ERROR);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(of.fFixedDisk, 0);
    EXPECT_EQ(OpenFile("A:\\NONE.LST", &of, OF_EXIST | OF_PROMPT), HFILE_ERROR);
    EXPECT_EQ(asked, 3);
    SetErrorMode(SEM_NOOPENFILEERRORBOX);
    EXPECT_EQ(OpenFile("A:\\NONE.LST", &of, OF_EXIST | OF_PROMPT), HFILE_ERROR);
    EXPECT_EQ(asked, 3);   // no box under SEM_NOOPENFILEERRORBOX
  };
  t_body = &body;
  File("c/windows/win.ini", "[windows]\r\nrun=C:\\KV\\RUNNER.EXE\r\n");
  Program("RUNNER", RunBody);
  Boot("SET PATH=C:\\BIN\r\nCD \\WORK\r\nWIN\r\n");
  t_body = nullptr;
  EXPECT_TRUE(run_.ended);
}

// Two tasks: the current directory is each task's own, and files one holds open are busy for
// the other by DOS's sharing rules.
std::vector<std::string>* t_steps = nullptr;
bool t_first_done = false;

int SecondMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  t_steps->push_back("second starts in " + Dos().CurrentDirectory());
  EXPECT_EQ(Dos().SetCurrentDirectory("C:\\WINDOWS"), 0);
  OFSTRUCT of;
  EXPECT_EQ(OpenFile("C:\\WORK\\HELD.DAT", &of, OF_READ), HFILE_ERROR);
  t_steps->push_back("second: held file error " + std::to_string(of.nErrCode));
  MSG m;
  while (!t_first_done) PeekMessage(&m, GetDesktopWindow(), 0, 0, PM_NOREMOVE);
  t_steps->push_back("second still in " + Dos().CurrentDirectory());
  const HFILE h = OpenFile("C:\\WORK\\HELD.DAT", &of, OF_READ);
  t_steps->push_back(std::string("second opens after close: ") + (h != HFILE_ERROR ? "yes" : "no"));
  if (h != HFILE_ERROR) _lclose(h);
  return 0;
}

TEST_F(WinOnDos, TasksKeepTheirCurrentDirectoryAndSeeEachOthersOpenFilesBusy) {
  std::vector<std::string> steps;
  t_steps = &steps;
  t_first_done = false;
  std::function<void()> body = [&] {
    EXPECT_EQ(Dos().SetCurrentDirectory("C:\\KV"), 0);
    const HFILE h = _lopen("C:\\WORK\\HELD.DAT", OF_READWRITE | OF_SHARE_EXCLUSIVE);
    ASSERT_NE(h, HFILE_ERROR);
    EXPECT_EQ(_lwrite(h, "data", 4), 4u);
    EXPECT_GT(WinExec("SECOND", SW_SHOWNORMAL), 32u);
    steps.push_back("first still in " + Dos().CurrentDirectory());
    EXPECT_EQ(_llseek(h, 0, 0), 0);
    char buf[8] = {};
    EXPECT_EQ(_lread(h, buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "data");
    _lclose(h);
    t_first_done = true;
  };
  t_body = &body;
  File("c/work/held.dat", "");
  File("c/windows/win.ini", "[windows]\r\nrun=C:\\KV\\RUNNER.EXE\r\n");
  Program("RUNNER", RunBody);
  Program("SECOND", SecondMain);
  Boot("WIN\r\n");
  t_body = nullptr;
  t_steps = nullptr;
  EXPECT_EQ(steps, (std::vector<std::string>{"second starts in C:\\KV", "second: held file error 32",
                                             "first still in C:\\KV", "second still in C:\\WINDOWS",
                                             "second opens after close: yes"}));
}

TEST_F(WinOnDos, ProfilesDrivesEnvironmentAndSelectorsComeFromTheDosMachine) {
  std::function<void()> body = [&] {
    // Profiles in DOS files, found without regard to case (the host name is mixed case).
    char buf[48];
    EXPECT_EQ(GetPrivateProfileString("screenpreferences", "Columns", "d", buf, sizeof buf, "KVADMIN.INI"), 2);
    EXPECT_STREQ(buf, "80");
    EXPECT_TRUE(WritePrivateProfileString("ScreenPreferences", "Rows", "25", "kvadmin.ini"));
    EXPECT_EQ(GetProfileInt("intl", "iDate", 7), 3);
    // Drive types from the DOS drive table.
    EXPECT_EQ(GetDriveType(0), 2u);
    EXPECT_EQ(GetDriveType(2), 3u);
    EXPECT_EQ(GetDriveType(6), 4u);
    EXPECT_EQ(GetDriveType(25), 0u);
    // The environment WIN was started with, in its order.
    const char* env = GetDOSEnvironment();
    std::vector<std::string> vars;
    for (const char* p = env; *p; p += std::strlen(p) + 1) vars.emplace_back(p);
    ASSERT_GE(vars.size(), 3u);
    EXPECT_EQ(vars[vars.size() - 2], "TEMP=C:\\WORK");
    EXPECT_EQ(vars.back(), "TMP=C:\\");
    // A selector on the DOS machine's current-directory structure (List of Lists + 16h).
    EXPECT_EQ(Dos().SetCurrentDirectory("C:\\KV"), 0);
    dos::Regs r;
    r.ax = 0x5200;
    dos::Int21(r);
    const dos::FarPtr cds = dos::ThisPc()->mem().ReadFar(r.es, static_cast<uint16_t>(r.bx + dos::kLolCds));
    const UINT sel = AllocSelector(0);
    ASSERT_NE(sel, 0u);
    EXPECT_EQ(SetSelectorBase(sel, dos::Linear(cds)), sel);
    SetSelectorLimit(sel, 26 * dos::kCdsEntrySizeV4 - 1);
    const char* c_entry = FarTo<char>(MAKELONG(2 * dos::kCdsEntrySizeV4, sel));
    ASSERT_NE(c_entry, nullptr);
    EXPECT_STREQ(c_entry, "C:\\KV");
    EXPECT_EQ(FarTo<char>(MAKELONG(26 * dos::kCdsEntrySizeV4, sel)), nullptr);   // past the limit
    EXPECT_EQ(FreeSelector(sel), 0u);
  };
  t_body = &body;
  File("c/windows/KvAdmin.Ini", "[ScreenPreferences]\r\nColumns=80\r\n\r\n[Other]\r\nx=1\r\n");
  File("c/windows/win.ini", "[windows]\r\nrun=C:\\KV\\RUNNER.EXE\r\n[intl]\r\niDate=3\r\n");
  Program("RUNNER", RunBody);
  Boot("SET TEMP=C:\\WORK\r\nSET TMP=C:\\\r\nWIN\r\n");
  t_body = nullptr;
  EXPECT_TRUE(run_.ended);
  EXPECT_EQ(HostFile("c/windows/KvAdmin.Ini"),
            "[ScreenPreferences]\r\nColumns=80\r\nRows=25\r\n\r\n[Other]\r\nx=1\r\n");
}

TEST_F(WinOnDos, CriticalErrorsFailUnderTheErrorModeAndElseAskTheBox) {
  std::function<void()> body = [&] {
    std::vector<int> boxes;
    SetCriticalErrorBox([&](int drive, bool writing) {
      boxes.push_back(drive * 10 + (writing ? 1 : 0));
      return false;   // cancel
    });
    OFSTRUCT of;
    EXPECT_EQ(OpenFile("B:\\SETUP.LST", &of, OF_EXIST), HFILE_ERROR);
    EXPECT_EQ(of.nErrCode, 83u);   // failed on INT 24h
    EXPECT_EQ(boxes, std::vector<int>{10});
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    EXPECT_EQ(OpenFile("B:\\SETUP.LST", &of, OF_EXIST), HFILE_ERROR);
    EXPECT_EQ(of.nErrCode, 83u);
    EXPECT_EQ(boxes.size(), 1u);   // no box in this mode
  };
  t_body = &body;
  File("c/windows/win.ini", "[windows]\r\nrun=C:\\KV\\RUNNER.EXE\r\n");
  Program("RUNNER", RunBody);
  Boot("WIN\r\n");
  t_body = nullptr;
  EXPECT_TRUE(run_.ended);
}

// --- The NetWare client's modules -------------------------------------------------------------------

int ModulesMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  (*t_body)();
  return 0;
}

TEST_F(WinOnDos, NetWareModulesAreInTheRegistryAndTheSystemDirectory) {
  for (const bool with_netapi : {true, false}) {
    SCOPED_TRACE(with_netapi);
    std::function<void()> body = [&] {
      EXPECT_NE(GetModuleHandle("nwipxspx"), 0);
      const HINSTANCE ipx = LoadLibrary("NWIPXSPX.DLL");
      ASSERT_GT(ipx, 32);
      EXPECT_NE(GetProcAddress(ipx, "SPXInitialize"), nullptr);
      EXPECT_NE(GetProcAddress(ipx, "ReturnVersion"), nullptr);
      FreeLibrary(ipx);
      OFSTRUCT of;
      EXPECT_NE(OpenFile("NWIPXSPX.DLL", &of, OF_EXIST), HFILE_ERROR);
      EXPECT_STREQ(of.szPathName, "C:\\WINDOWS\\SYSTEM\\NWIPXSPX.DLL");
      EXPECT_EQ(GetModuleHandle("NWNETAPI") != 0, with_netapi);
      EXPECT_EQ(OpenFile("NWNETAPI.DLL", &of, OF_EXIST) != HFILE_ERROR, with_netapi);
    };
    t_body = &body;
    fsys::remove(root_ + "/c/windows/system/NWNETAPI.DLL");
    File("c/windows/win.ini", "[windows]\r\nrun=C:\\KV\\MODS.EXE\r\n");
    images_.clear();
    Program("MODS", ModulesMain);
    nw::ClientSettings cs;
    cs.nwnetapi.present = with_netapi;
    Boot("WIN\r\n", {}, &cs);
    t_body = nullptr;
    EXPECT_TRUE(run_.ended);
  }
}

}  // namespace
}  // namespace win
