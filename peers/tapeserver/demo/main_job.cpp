// The main job's world: the stand-in and a pump's workstation; estimate, backup, restore,
// compare.
#include "peers/tapeserver/demo/main_job.h"

#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "netlib/nlstart/install.h"
#include "peers/tapeserver/pump_finder.h"
#include "peers/tapeserver/store.h"
#include "peers/tapeserver/tape_server.h"
#include "platform/boot/boot.h"
#include "platform/dos/shell/command.h"
#include "platform/net/internetwork.h"
#include "platform/netware/client/stack.h"
#include "platform/netware/server/file_server.h"
#include "platform/sim/world.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/startup.h"
#include "platform/win16/user.h"

// KVPumpW's image, registered inside its own program build.
namespace kvpumpw {
void KVPUMPW_RegisterModule();
}  // namespace kvpumpw

namespace tapeserver::demo {
namespace {

namespace fs = std::filesystem;

constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x00000010);
constexpr uint64_t kPumpNode = 0x1B0001;
constexpr char kPumpName[] = "WS1PUMP";
constexpr char kPassword[] = "KV-PUMP-PASSWORD";   // the pump's stored bytes; the demo's own

void Put(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// KVPump.CFG: format word 0x0101, the name, the 32 password bytes as stored, no server.
std::string PumpConfig() {
  std::string c(130, '\0');
  c[0] = 1;
  c[1] = 1;
  std::memcpy(c.data() + 2, kPumpName, sizeof kPumpName - 1);
  std::memcpy(c.data() + 50, kPassword, sizeof kPassword - 1);
  return c;
}

// KVPumpW's window and a field of its status dialog ("" when not there).
win::HWND PumpWindow() { return win::FindWindow("BLDWPUMP", nullptr); }
std::string PumpField(int id) {
  char text[128] = {};
  const win::HWND w = PumpWindow();
  if (w != 0) win::GetWindowText(win::GetDlgItem(win::GetWindow(w, win::GW_CHILD), id), text, sizeof text);
  return text;
}

// The pump's log list, one line each, read from a task of its own.
std::string PumpLog() {
  std::string log;
  bool done = false;
  win::StartTask("readlog", [&] {
    const win::HWND w = PumpWindow();
    const win::HWND list = w ? win::GetDlgItem(win::GetWindow(w, win::GW_CHILD), 10014) : 0;
    const int n = list ? static_cast<int>(win::SendMessage(list, win::LB_GETCOUNT, 0, 0)) : 0;
    for (int i = 0; i < n; ++i) {
      char line[512] = {};
      win::SendMessage(list, win::LB_GETTEXT, static_cast<win::WPARAM>(i), static_cast<win::LPARAM>(win::FarPtrFrom(line)));
      log += std::string(line) + "\n";
    }
    done = true;
  });
  win::WaitFromOutside([&] { return done; }, sim::Sec(60));
  return log;
}

}  // namespace

bool WriteSampleTree(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return false;
  Put(dir + "/AUTOEXEC.BAT", "@ECHO OFF\r\nPATH C:\\DOS\r\n");
  Put(dir + "/CONFIG.SYS", "FILES=30\r\nBUFFERS=20\r\n");
  Put(dir + "/EMPTY.TXT", "");
  Put(dir + "/ONE.TXT", "1");
  Put(dir + "/DOS/README.TXT", std::string(511, 'r'));
  Put(dir + "/DOS/UNIT.BIN", std::string(512, 'u'));
  Put(dir + "/DOS/MORE.BIN", std::string(513, 'm'));
  std::string big(70000, 0);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 8));
  Put(dir + "/WORK/BUDGET.WK1", big);
  Put(dir + "/WORK/LETTERS/MOTHER.TXT", "Dear mother,\r\n");
  Put(dir + "/WORK/LETTERS/OLD/1994/JUNE/BANK.TXT", "Dear sir,\r\n");
  fs::create_directories(dir + "/WORK/EMPTY", ec);
  return !ec;
}

int RunMainJob(MainJob* run) {
  char tmpl[] = "/tmp/kvmainjobXXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    run->failure = "no folder for the run";
    return 1;
  }
  const std::string sys = std::string(tmpl) + "/D";
  Put(sys + "/AUTOEXEC.BAT", "@ECHO OFF\r\nWIN\r\n");
  Put(sys + "/WINDOWS/WIN.INI", "[windows]\r\nload=NLSTART.EXE\r\nrun=D:\\KV\\KVPUMPW.EXE\r\n");
  Put(sys + "/WINDOWS/SYSTEM.INI", "[boot]\r\nshell=\r\n");
  fs::create_directories(sys + "/WINDOWS/SYSTEM");
  Put(sys + "/KV/KVPUMPW.EXE", win::MakeStubFile("KVPUMPW"));
  Put(sys + "/KV/KVPUMP.CFG", PumpConfig());

  sim::World world(sim::WorldConfig{.seed = run->seed});
  net::Internetwork inet(&world);
  net::LinkSettings link;
  link.bandwidth_bps = run->link_bps;
  inet.AddNetwork(kNet, link);
  if (run->loss > 0 || run->duplicate > 0 || run->reorder > 0) {
    inet.SetFaults(kNet, {.drop = run->loss, .duplicate = run->duplicate, .reorder = run->reorder});
  }
  boot::FileServerMachine server(inet, boot::FileServerSettings{.networks = {kNet}});
  if (!server.ok()) {
    run->failure = "the file server did not start: " + server.status();
    fs::remove_all(tmpl);
    return 1;
  }
  TapeServerConfig tsc;
  auto ts = std::make_unique<TapeServer>(inet, server.server(), tsc);
  if (!ts->ok()) {
    run->failure = "the stand-in did not start: " + ts->status();
    fs::remove_all(tmpl);
    return 1;
  }
  std::unique_ptr<Store> store = std::make_unique<Store>(
      run->store_file && !run->server_dir.empty() ? run->server_dir + "/tapeserver.db" : ":memory:");
  if (!store->ok()) {
    run->failure = "the store did not open: " + store->status();
    fs::remove_all(tmpl);
    return 1;
  }
  store->FailInterrupted("the file server stopped while the job ran");

  nw::ClientSettings cs;
  cs.has_server = true;
  const net::IpxAddress sa = server.server().Address(0);
  cs.server = nw::IpxAddress{sa.network.b, sa.node.b, 0};

  // The pump's workstation: DOS with C: on the host folder, D: for the system and E: for the
  // restore, then WIN; it boots from D: so that nothing is written into C:'s folder.
  // KVPumpW, started by WIN.INI's run= line, with KVPump.CFG beside it; WIN's operator watches
  // it from outside: serving once its status shows the name (after the server's start), and
  // told to exit once the jobs are done.
  struct PumpState {
    std::atomic<bool> serving{false}, ended{false}, backing_up{false};
  } pump;
  std::atomic<bool> stop{false};
  const std::vector<boot::Program> library = netlib::NetworkLibraryPrograms("D:\\WINDOWS");
  for (const boot::Program& p : library)
    Put(sys + "/WINDOWS/" + p.path.substr(p.path.rfind('\\') + 1), win::MakeStubFile(p.entry));
  bool ws1_done = false;
  sim::Machine* ws1 = world.AddMachine(sim::MachineConfig{.name = "ws1"});
  net::Interface* if1 = inet.Attach(ws1, kNet, net::Node::FromU64(kPumpNode));
  auto stack1 = std::make_unique<nw::ClientStack>(inet, *if1, cs);
  nw::InstallClient(stack1.get());
  fs::create_directories(run->restore_dir);
  ws1->Spawn("command", [&] {
    dos::BootConfig boot;
    boot.dos.drives[2].kind = dos::DriveKind::kFixed;
    boot.dos.drives[2].host_dir = run->drive_c;
    boot.dos.drives[3].kind = dos::DriveKind::kFixed;
    boot.dos.drives[3].host_dir = sys;
    boot.dos.drives[4].kind = dos::DriveKind::kFixed;
    boot.dos.drives[4].host_dir = run->restore_dir;
    boot.dos.boot_drive = 3;
    boot.env = {"COMSPEC=D:\\COMMAND.COM", "PROMPT=$P$G"};
    dos::Boot(*ws1, boot);
    for (const boot::Program& p : library) {
      if (p.registration) p.registration();
    }
    kvpumpw::KVPUMPW_RegisterModule();
    win::WinConfig wc;
    wc.on_started = [&] {
      // A test's own first step on the pump's machine (its faults armed there), before any job.
      if (run->on_pump_start) run->on_pump_start();
      if (win::WaitFromOutside([] { return !PumpField(10010).empty(); }, sim::Sec(600))) {
        pump.serving = PumpLog().find("Error initializing RPC Server") == std::string::npos;
      }
      if (pump.serving) {
        win::WaitFromOutside([&] { return stop.load() || pump.backing_up.load(); }, sim::Sec(72000));
        if (pump.backing_up && !run->screenshot.empty()) {
          // The window opened as a person opens the icon, during the backup.
          win::PostMessage(PumpWindow(), win::WM_SYSCOMMAND, win::SC_RESTORE, 0);
          win::WaitFromOutside([] { return !win::IsIconic(PumpWindow()); }, sim::Sec(10));
          const win::DWORD from = win::GetTickCount();
          win::WaitFromOutside([&] { return win::GetTickCount() - from >= 200; }, sim::Sec(10));
          run->screenshot_written = win::WriteScreenshot(run->screenshot);
        }
        win::WaitFromOutside([&] { return stop.load(); }, sim::Sec(72000));
      }
      run->pump_log = PumpLog();
      if (run->on_pump_end) run->on_pump_end();
      if (PumpWindow() != 0) win::PostMessage(PumpWindow(), win::WM_COMMAND, 4001, 0);
      win::WaitFromOutside([] { return win::GetModuleHandle("KVPUMPW") == 0; }, sim::Sec(600));
      pump.ended = win::GetModuleHandle("KVPUMPW") == 0;
      if (win::SessionRunning()) win::EndSession();
    };
    wc.settings.windows_dir = "D:\\WINDOWS";
    wc.settings.system_dir = "D:\\WINDOWS\\SYSTEM";
    win::InstallWin(wc);
    dos::ShellOptions opts;
    opts.stop = [] { return true; };
    dos::ShellRun(opts);
    ws1_done = true;
  });

  // The jobs, on the file server machine once the pump serves.
  bool jobs_done = false;
  JobRunner runner(*ts, *store, run->server_dir);
  std::array<uint8_t, 32> password{};
  std::memcpy(password.data(), kPassword, sizeof kPassword - 1);
  runner.SetPassword(password);
  std::string step;
  runner.SetProgress([&](uint64_t files, uint64_t bytes) {
    if (step == "backup" && bytes > 0) pump.backing_up = true;
    if (step == "backup" && run->during_backup) run->during_backup(inet, bytes);
    if (run->progress) run->progress(step, files, bytes);
  });
  sim::Nanos started = 0;
  ts->ipx().machine().Spawn("jobs", [&] {
    while (!pump.serving && !pump.ended) ts->ipx().RelinquishControl();
    if (!pump.serving) {
      run->failure = "the pump did not start serving";
      stop = true;
      jobs_done = true;
      return;
    }
    started = world.Now();
    RunSpec spec;
    // The pump as the Tape Server finds it: advertised by SAP, then identified.
    std::vector<FoundPump> pumps;
    const uint64_t sap_deadline = ts->ipx().machine().Ticks() + 182 * 120;
    while ((pumps = SapPumps(*ts)).empty() && ts->ipx().machine().Ticks() < sap_deadline)
      ts->ipx().RelinquishControl();
    FoundPump found;
    if (pumps.empty()) {
      run->failure = "no pump is advertised";
    } else {
      found = pumps[0];
      run->found_pump = found.sap_name;
      if (!IdentifyPump(*ts, kMsgIdentify, &found)) run->failure = "the pump does not answer the identify request";
      else run->identified_as = found.record.name;
    }
    if (!run->failure.empty()) {
      stop = true;
      jobs_done = true;
      return;
    }
    spec.pump = found.rpc;
    spec.station = kPumpName;
    spec.volume = "C";
    auto job = [&](const char* name, RunKind kind, RunResult* out) {
      step = name;
      spec.kind = kind;
      spec.options = kind == RunKind::kBackup ? run->backup_options : 0;
      spec.busy_wait_s = kind == RunKind::kBackup ? run->busy_wait_s : 0;
      if (run->progress) run->progress(step, 0, 0);
      *out = runner.RunJob(runner.Submit(spec));
      if (run->progress) run->progress(step + " done: " + (out->ok ? "" : "FAILED: ") + out->outcome, out->files, out->bytes);
    };
    step = "browse";
    if (run->progress) run->progress(step, 0, 0);
    if (!runner.Browse(spec, &run->browse, &run->browse_failure) && run->browse_failure.empty())
      run->browse_failure = "browsing failed";
    job("estimate", RunKind::kEstimate, &run->estimate);
    job("backup", RunKind::kBackup, &run->backup);
    const bool go_on = run->backup.ok && (!run->after_backup || run->after_backup());
    if (go_on) {
      spec.session_id = run->backup.session_id;
      spec.redirect = std::string(kPumpName) + "\x01\x08" + "E" + "\x01\x02";
      job("restore", RunKind::kRestore, &run->restore);
      job("compare", RunKind::kCompare, &run->compare);
    }
    run->virtual_ns = static_cast<uint64_t>(world.Now() - started);
    stop = true;
    jobs_done = true;
  });

  if (run->watch) {
    std::string error;
    if (!run->watch->Open(world, {{"ws1", ws1}}, &error)) {
      run->failure = "--window: " + error;
      run->watch->CloseAll();
      ts.reset();
      fs::remove_all(tmpl);
      return 1;
    }
  }
  auto closed = [&] { return run->watch && run->watch->closed(); };
  world.RunUntil([&] { return (jobs_done && pump.ended && ws1_done) || closed(); }, sim::Sec(72000));
  if (closed()) run->failure = "the window was closed: the run stopped before its end";
  if (run->watch) run->watch->CloseAll();   // before the world goes
  if (run->failure.empty() && !jobs_done) run->failure = "the jobs did not end";
  if (run->failure.empty() && !pump.ended) run->failure = "the pump did not stop";
  ts.reset();
  fs::remove_all(tmpl);
  return run->failure.empty() ? 0 : 1;
}

}  // namespace tapeserver::demo
