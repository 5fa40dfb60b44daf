// The main job's world: the stand-in and a pump's workstation; estimate, backup, restore,
// compare.
#include "peers/tapeserver/demo/main_job.h"

#include <stdlib.h>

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
#include "platform/win16/kernel.h"
#include "platform/win16/startup.h"
#define KV_PROGRAM_NS pumptest
#include "pump/testfe/pumptest.h"
#undef KV_PROGRAM_NS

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
  Put(sys + "/WINDOWS/WIN.INI", "[windows]\r\nload=NLSTART.EXE\r\nrun=D:\\KV\\PUMPTEST.EXE\r\n");
  Put(sys + "/WINDOWS/SYSTEM.INI", "[boot]\r\nshell=\r\n");
  fs::create_directories(sys + "/WINDOWS/SYSTEM");
  Put(sys + "/KV/PUMPTEST.EXE", win::MakeStubFile("PUMPTEST"));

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
  pumptest::PUMPTEST_tSetup pump;
  pump.config = pumptest::PUMPTEST_Config(kPumpName, kPassword);
  pump.program_dir = "D:\\KV\\";
  pump.log = &run->pump_log;
  pump.idle_seconds = 600;
  bool stop = false;
  pump.stop = &stop;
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
    pumptest::PUMPTEST_RegisterModule(&pump);
    win::WinConfig wc;
    wc.on_started = [&] {
      win::WaitFromOutside([&] { return pump.ended; }, sim::Sec(72000));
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

  world.RunUntil([&] { return jobs_done && pump.ended && ws1_done; }, sim::Sec(72000));
  if (run->failure.empty() && !jobs_done) run->failure = "the jobs did not end";
  if (run->failure.empty() && !pump.ended) run->failure = "the pump did not stop";
  ts.reset();
  fs::remove_all(tmpl);
  return run->failure.empty() ? 0 : 1;
}

}  // namespace tapeserver::demo
