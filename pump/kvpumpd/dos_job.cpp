// The DOS pump's main job (see dos_job.h).
#include "pump/kvpumpd/dos_job.h"

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "peers/tapeserver/pump_finder.h"
#include "peers/tapeserver/service.h"
#include "peers/tapeserver/store.h"
#include "platform/boot/boot.h"
#include "platform/dos/pc/pc.h"
#include "platform/dos/pc/screen.h"
#include "platform/netware/ipx/wire.h"
#include "platform/net/internetwork.h"
#include "platform/sim/world.h"
#include "pump/kvpumpd/install.h"

namespace kvpumpd {
namespace {

namespace fs = std::filesystem;

// Takes the DOS pump through a backup, a restore and a compare in a simulated world and keeps its
// screens along the way. RunDosJob starts the file server and the workstation, follows the pump by
// searching its screen for known texts, and runs the jobs in a task on the server's machine. Tasks
// and the outer function share locals by reference: a task sets a flag at its end and the outer
// RunUntil waits for it. With KVTSR there is a step before the jobs, asking it to start the pump,
// and one after them, checking that it answers again.
constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x00000010);
constexpr char kName[] = "WS1DOSPUMP";

// Puts the stage before the extension: "run.png" with "backup" becomes "run-backup.png", and "run"
// becomes "run-backup". An empty base stays empty, which means no screenshots.
std::string Shot(const std::string& base, const char* stage) {
  if (base.empty() || stage == nullptr) return base;
  const size_t dot = base.rfind('.');
  return dot == std::string::npos ? base + "-" + stage : base.substr(0, dot) + "-" + stage + base.substr(dot);
}

}  // namespace

int RunDosJob(DosJob* run) {
  char tmpl[] = "/tmp/kvdosjobXXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    run->failure = "no folder for the run";
    return 1;
  }
  const std::string sys = std::string(tmpl) + "/D";
  fs::create_directories(sys + "/KV");
  fs::create_directories(run->restore_dir);
  // Kept after it is written, because the scrambled password is later cut out of these same bytes
  // for the job runner.
  const std::string config = ConfigFile(kName, "SECRET", "FS1");
  std::ofstream(sys + "/KV/KVPUMP.CFG", std::ios::binary) << config;

  sim::World world(sim::WorldConfig{.seed = run->seed});
  net::Internetwork inet(&world);
  inet.AddNetwork(kNet);
  // Each return from here on goes through finish, so the capture is closed and the temporary
  // folder removed on failures too.
  auto finish = [&](int rc) {
    inet.StopCapture();
    fs::remove_all(tmpl);
    return rc;
  };
  if (!run->capture.empty() && inet.StartCapture(run->capture) != net::Status::kOk) {
    run->failure = "the capture could not be written to " + run->capture;
    return finish(1);
  }
  tapeserver::TapeServer* ts = nullptr;
  boot::FileServerMachine server(
      inet, boot::FileServerSettings{.networks = {kNet}, .services = {tapeserver::StandInService(&ts)}});
  if (!server.ok() || ts == nullptr) {
    // Also reached when the server itself is up but the service never filled in ts; everything
    // below depends on that pointer.
    run->failure = "the file server did not start: " + server.status();
    return finish(1);
  }
  tapeserver::Store store(":memory:");

  dos::Pc* pc = nullptr;
  boot::DosWorkstationSettings s;
  s.name = "ws1";
  s.network = kNet;
  s.node = 0x1B0001;
  s.server = &server.server();
  s.drive_c = run->drive_c;
  s.drives = {boot::Drive{.letter = 'D', .host_dir = sys}, boot::Drive{.letter = 'E', .host_dir = run->restore_dir}};
  std::atomic<bool> stop_shell{false};
  if (run->kvtsr) {
    s.autoexec = "@ECHO OFF\r\nD:\\KV\\KVTSR\r\n";
    s.programs = {KvPumpDProgram("D:\\KV\\KVPUMPD.EXE"), KvTsrProgram("D:\\KV\\KVTSR.EXE")};
    s.stop = [&stop_shell] { return stop_shell.load(); };
  } else {
    s.autoexec = "@ECHO OFF\r\nD:\\KV\\KVPUMPD\r\n";
    s.programs = {KvPumpDProgram("D:\\KV\\KVPUMPD.EXE")};
  }
  // ThisPc is asked on the workstation's own machine while it boots. Until then pc is null, and
  // shows answers false instead of reading a screen.
  s.on_boot = [&pc] { pc = dos::ThisPc(); };
  boot::Workstation ws(world, &inet, s);
  if (!ws.ok()) {
    run->failure = "the workstation did not boot: " + ws.status();
    return finish(1);
  }
  auto shows = [&](const char* text) { return pc != nullptr && dos::ScreenDump(*pc).find(text) != std::string::npos; };
  std::atomic<bool> start_sent{false}, pump_ended{false};
  if (run->kvtsr) {
    world.RunUntil([&] { return shows("DOS TSR loaded"); }, sim::Sec(60));
    // RunUntil comes back on the text or on the time limit alike, so the screen has to be looked
    // at again to tell which it was.
    if (!shows("DOS TSR loaded")) {
      run->failure = "KVTSR did not install";
      return finish(1);
    }
    world.RunFor(sim::Sec(1));
    run->resident_screen = dos::ScreenDump(*pc);
    if (!run->screenshot.empty()) dos::SaveScreenshot(*pc, Shot(run->screenshot, "resident"));
    // The stand-in finds the resident program by SAP and asks it to start the pump.
    ts->ipx().machine().Spawn("start", [&] {
      std::vector<tapeserver::FoundPump> pumps;
      // At the PC's rate of about 18.2 ticks a second, 182 ticks are ten seconds, so the search
      // goes on for about two minutes.
      const uint64_t until = ts->ipx().machine().Ticks() + 182 * 12;
      while ((pumps = tapeserver::SapPumps(*ts)).empty() && ts->ipx().machine().Ticks() < until)
        ts->ipx().RelinquishControl();
      if (!pumps.empty()) tapeserver::IdentifyPump(*ts, tapeserver::kMsgStartIdentify, &pumps[0]);
      // Set even when no pump was found, so the outer wait ends; the missing status screen is then
      // what gets reported.
      start_sent = true;
    });
    world.RunUntil([&] { return start_sent.load(); }, sim::Sec(300));
  }
  world.RunUntil([&] { return shows("Registered " ) && shows("Status:           Idle"); }, sim::Sec(120));
  // Only the idle line decides here. If the "Registered" line is missing, the wait above merely
  // uses up its 120 seconds.
  if (!shows("Status:           Idle")) {
    run->failure = "the pump's status screen did not come up";
    return finish(1);
  }
  run->idle_screen = dos::ScreenDump(*pc);
  if (!run->screenshot.empty()) dos::SaveScreenshot(*pc, run->screenshot);

  std::atomic<bool> jobs_done{false};
  tapeserver::JobRunner runner(*ts, store, run->server_dir);
  std::array<uint8_t, 32> password{};
  // The password as KVPump.CFG stores it: after the format word and the 48-byte name.
  std::memcpy(password.data(), config.data() + 50, password.size());
  runner.SetPassword(password);
  bool in_backup = false;
  runner.SetProgress([&](uint64_t, uint64_t bytes) {
    // Progress is reported for any job of the runner, so in_backup limits the snapshot to the
    // backup, and the test for an empty screen keeps the first one taken once data has moved.
    if (in_backup && bytes > 0 && run->backup_screen.empty()) {
      run->backup_screen = dos::ScreenDump(*pc);
      if (!run->screenshot.empty()) dos::SaveScreenshot(*pc, Shot(run->screenshot, "backup"));
    }
  });
  ts->ipx().machine().Spawn("jobs", [&] {
    std::vector<tapeserver::FoundPump> pumps;
    const uint64_t until = ts->ipx().machine().Ticks() + 182 * 12;
    while ((pumps = tapeserver::SapPumps(*ts)).empty() && ts->ipx().machine().Ticks() < until)
      ts->ipx().RelinquishControl();
    tapeserver::FoundPump found;
    if (pumps.empty()) {
      run->failure = "no pump is advertised";
    } else {
      found = pumps[0];
      run->found_pump = found.sap_name;
      if (!tapeserver::IdentifyPump(*ts, tapeserver::kMsgIdentify, &found)) {
        run->failure = "the pump does not answer the identify request";
      } else {
        run->identified_as = found.record.name;
      }
    }
    if (run->failure.empty() && run->before_jobs) run->before_jobs(*ts, found.rpc);
    if (run->failure.empty()) {
      tapeserver::RunSpec spec;
      spec.pump = found.rpc;
      spec.station = kName;
      spec.volume = "C";
      spec.kind = tapeserver::RunKind::kBackup;
      in_backup = true;
      run->backup = runner.RunJob(runner.Submit(spec));
      in_backup = false;
      // Restore and compare work on the session the backup has just made, so without a good backup
      // there is no session id to give them.
      if (run->backup.ok) {
        spec.session_id = run->backup.session_id;
        // The literals are kept apart on purpose: E is a hex digit, so "\x08E" in one piece would
        // be read as a single escape.
        spec.redirect = std::string(kName) + "\x01\x08" + "E" + "\x01\x02";
        spec.kind = tapeserver::RunKind::kRestore;
        run->restore = runner.RunJob(runner.Submit(spec));
        spec.kind = tapeserver::RunKind::kCompare;
        run->compare = runner.RunJob(runner.Submit(spec));
      }
    }
    jobs_done = true;
  });
  world.RunUntil([&] { return jobs_done.load(); }, sim::Sec(7200));
  if (!jobs_done) {
    run->failure = "the jobs did not end";
    return finish(1);
  }
  if (run->kvtsr) {
    // Started by KVTSR, the pump quits once idle and KVTSR takes over again.
    world.RunUntil([&] { return shows("Last backup occurred at"); }, sim::Sec(600));
    // The pump prints this line as it ends, and only after a backup was noted. An earlier failure
    // is therefore kept instead of being replaced by this one.
    if (!shows("Last backup occurred at")) {
      if (run->failure.empty()) run->failure = "the pump did not quit when idle";
      return finish(1);
    }
    world.RunFor(sim::Sec(1));
    run->end_screen = dos::ScreenDump(*pc);
    bool asked = false;
    ts->ipx().machine().Spawn("resumed", [&] {
      tapeserver::FoundPump again;
      // Addressed directly, without a SAP search: the same network and node the workstation was
      // given above, with the socket filled in by hand.
      again.station = nw::IpxAddress{kNet.b, net::Node::FromU64(0x1B0001).b, 0x83D3};
      run->resumed = tapeserver::IdentifyPump(*ts, tapeserver::kMsgIdentify, &again);
      asked = true;
    });
    world.RunUntil([&] { return asked; }, sim::Sec(60));
    if (!run->resumed && run->failure.empty()) run->failure = "KVTSR did not answer after the pump ended";
    if (!run->screenshot.empty()) dos::SaveScreenshot(*pc, Shot(run->screenshot, "resumed"));
    // The flag goes up before the Enter key is sent, so that the shell finds it set when the key
    // wakes it.
    stop_shell = true;
    pc->InjectText("\r");
    world.RunUntil([&] { return ws.finished(); }, sim::Sec(60));
    return finish(run->failure.empty() ? 0 : 1);
  }
  // The jobs are over, so the pump should be idle, and an idle pump takes Q without asking for
  // confirmation.
  pc->InjectText("q");
  world.RunUntil([&] { return ws.finished(); }, sim::Sec(120));
  if (!ws.finished()) {
    if (run->failure.empty()) run->failure = "the pump did not end after Q";
    return finish(1);
  }
  run->end_screen = ws.screen();
  if (!run->screenshot.empty()) dos::SaveScreenshot(*pc, Shot(run->screenshot, "end"));
  return finish(run->failure.empty() ? 0 : 1);
}

}  // namespace kvpumpd
