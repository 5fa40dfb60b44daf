// The main job's world: the stand-in and a pump's workstation; estimate, backup, restore,
// compare.
#include "peers/tapeserver/demo/main_job.h"

#include <stdlib.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "netlib/nlstart/install.h"
#include "peers/tapeserver/demo/pump_station.h"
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

namespace tapeserver::demo {
namespace {

namespace fs = std::filesystem;

constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x00000010);

// Makes the parent folders itself, so files can be written in any order.
void Put(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

// The tree covers edge cases for a backup: files of 0 and 1 byte, sizes just below, at and above
// 512, one of 70000 bytes, a deep path and an empty folder.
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
  // 131 * i alone would repeat every 256 bytes, so a block put in the wrong place could go
  // unnoticed. The shift adds one for each block: byte 0 is 0, byte 256 is (33536 + 1) mod 256 =
  // 1.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 8));
  Put(dir + "/WORK/BUDGET.WK1", big);
  Put(dir + "/WORK/LETTERS/MOTHER.TXT", "Dear mother,\r\n");
  Put(dir + "/WORK/LETTERS/OLD/1994/JUNE/BANK.TXT", "Dear sir,\r\n");
  fs::create_directories(dir + "/WORK/EMPTY", ec);
  return !ec;
}

// Returns 0 when the run reached its end, even if a job failed, which the RunResults tell. It
// returns 1 with run->failure set when it did not. Every exit after the temporary folder was made
// removes it.
int RunMainJob(MainJob* run) {
  char tmpl[] = "/tmp/kvmainjobXXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    run->failure = "no folder for the run";
    return 1;
  }
  const std::string sys = std::string(tmpl) + "/D";
  if (!PreparePumpSystem(sys)) {
    run->failure = "the workstation's system folder cannot be written";
    fs::remove_all(tmpl);
    return 1;
  }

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
  // One store for the stand-in's procedures and its job runner.
  TapeServerConfig tsc;
  // A file store is used only when asked for and when there is a server folder to hold it;
  // otherwise the store lives in memory and is gone after the run.
  tsc.store_path = run->store_file && !run->server_dir.empty() ? run->server_dir + "/tapeserver.db" : ":memory:";
  auto ts = std::make_unique<TapeServer>(inet, server.server(), tsc);
  if (!ts->ok()) {
    run->failure = "the stand-in did not start: " + ts->status();
    fs::remove_all(tmpl);
    return 1;
  }
  Store* store = &ts->store();
  if (!store->ok()) {
    run->failure = "the store did not open: " + store->status();
    fs::remove_all(tmpl);
    return 1;
  }
  // A file store may carry rows from an earlier run, which must not stand as running when the new
  // jobs start.
  store->FailInterrupted("the file server stopped while the job ran");

  // The pump's workstation (pump_station.h): C: the host folder, D: its system, E: the restore.
  // KVPumpW, started by WIN.INI's run= line; WIN's operator watches it from outside: serving
  // once its status shows the name (after the server's start), and told to exit once the jobs
  // are done.
  struct PumpState {
    // Written from the workstation's side, apart from backing_up, which the jobs' progress
    // callback sets. The jobs fiber waits for serving or ended, whichever comes first.
    std::atomic<bool> serving{false}, ended{false}, backing_up{false};
  } pump;
  // Raised by the jobs fiber on each of its exits; without it the operator would hold the pump
  // open until its own time limit.
  std::atomic<bool> stop{false};
  fs::create_directories(run->restore_dir);
  PumpStationSetup ps;
  ps.drive_c = run->drive_c;
  ps.sys_dir = sys;
  ps.restore_dir = run->restore_dir;
  ps.network = kNet;
  const net::IpxAddress sa = server.server().Address(0);
  ps.file_server = nw::IpxAddress{sa.network.b, sa.node.b, 0};
  // The status KVPumpW shows, noted whenever WIN's operator looks while it waits.
  auto note_status = [&] {
    const std::string now = PumpStatus();
    // Empty readings and repeats of the last entry are dropped, so the list shows the changes of
    // status in order.
    if (!now.empty() && (run->pump_statuses.empty() || run->pump_statuses.back() != now)) run->pump_statuses.push_back(now);
  };
  ps.on_windows = [&] {
    // A test's own first step on the pump's machine (its faults armed there), before any job.
    if (run->on_pump_start) run->on_pump_start();
    pump.serving = PumpServing(sim::Sec(600));
    if (pump.serving) {
      // Ends at the first backup bytes or at stop, so that jobs which fail before the backup do
      // not keep the operator waiting here.
      win::WaitFromOutside([&] { note_status(); return stop.load() || pump.backing_up.load(); }, sim::Sec(72000));
      if (pump.backing_up && !run->screenshot.empty()) {
        // The window opened as a person opens the icon, during the backup.
        win::PostMessage(PumpWindow(), win::WM_SYSCOMMAND, win::SC_RESTORE, 0);
        win::WaitFromOutside([] { return !win::IsIconic(PumpWindow()); }, sim::Sec(10));
        const win::DWORD from = win::GetTickCount();
        // Gives the restored window 200 ms before the picture is taken. The unsigned difference
        // stays right even if the tick count wraps in between.
        win::WaitFromOutside([&] { return win::GetTickCount() - from >= 200; }, sim::Sec(10));
        run->screenshot_written = win::WriteScreenshot(run->screenshot);
      }
      win::WaitFromOutside([&] { note_status(); return stop.load(); }, sim::Sec(72000));
    }
    // The log and the hook come before StopPump, while KVPumpW has not yet been told to exit.
    run->pump_log = PumpLog();
    if (run->on_pump_end) run->on_pump_end();
    // Set also when the pump never served, provided it stopped, and that frees the jobs fiber from
    // its first wait.
    pump.ended = StopPump();
  };
  std::unique_ptr<PumpStation> ws1 = AddPumpStation(world, inet, ps);
  if (!ws1) {
    run->failure = "the pump's workstation cannot be attached";
    fs::remove_all(tmpl);
    return 1;
  }

  // The jobs, on the file server machine once the pump serves.
  bool jobs_done = false;
  // Held by pointer so that it can be destroyed before ts, which it refers to.
  auto owned_runner = std::make_unique<JobRunner>(*ts, *store, run->server_dir);
  JobRunner& runner = *owned_runner;
  runner.SetPassword(PumpStoredPassword());
  // The workstation's pump is a registered client, so that browsing lists it.
  ts->AddPump(kPumpName, kPumpPassword);
  std::string step;
  runner.SetProgress([&](uint64_t files, uint64_t bytes) {
    // Waits for real bytes, because the operator takes this as the sign that a transfer is under
    // way and opens the window for the screenshot.
    if (step == "backup" && bytes > 0) pump.backing_up = true;
    if (step == "backup" && run->during_backup) run->during_backup(inet, bytes);
    if (run->progress) run->progress(step, files, bytes);
  });
  sim::Nanos started = 0;
  // The fiber uses this function's locals by reference, so they must last for as long as the world
  // runs.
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
    // 182 * 120 is 21840 ticks, which at 18.2 a second makes 1200 seconds of virtual time for the
    // pump's SAP advertisement to arrive.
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
    // Either failure above ends here: stop releases the operator and jobs_done lets RunUntil
    // finish.
    if (!run->failure.empty()) {
      stop = true;
      jobs_done = true;
      return;
    }
    spec.pump = found.rpc;
    spec.station = kPumpName;
    spec.volume = "C";
    // All jobs share one spec, so whatever is set in it holds for the later ones too; options and
    // the busy wait are therefore reset for every kind but backup. step is set first because the
    // progress callback goes by it.
    auto job = [&](const char* name, RunKind kind, RunResult* out) {
      step = name;
      spec.kind = kind;
      spec.options = kind == RunKind::kBackup ? run->backup_options : 0;
      spec.busy_wait_s = kind == RunKind::kBackup ? run->busy_wait_s : 0;
      if (run->progress) run->progress(step, 0, 0);
      *out = runner.RunJob(runner.Submit(spec));
      // The word "done" in the step matters to kvsim demo, which looks for it and prints such a
      // step as a line instead of a bar.
      if (run->progress) run->progress(step + " done: " + (out->ok ? "" : "FAILED: ") + out->outcome, out->files, out->bytes);
    };
    step = "browse";
    if (run->progress) run->progress(step, 0, 0);
    // A failed browse is only noted, with a general text if none was given; the jobs still run.
    if (!runner.Browse(spec, &run->browse, &run->browse_failure) && run->browse_failure.empty())
      run->browse_failure = "browsing failed";
    job("estimate", RunKind::kEstimate, &run->estimate);
    job("backup", RunKind::kBackup, &run->backup);
    // A failed backup leaves no session worth restoring, and the hook may also end the run here.
    // The restore and compare results then stay as they were.
    const bool go_on = run->backup.ok && (!run->after_backup || run->after_backup());
    if (go_on) {
      spec.session_id = run->backup.session_id;
      // "E" is a literal of its own because "\x08E" would be read as the single character 8Eh. The
      // redirection stays in the spec for the compare, which therefore checks the restored copy on
      // E: and not C:.
      spec.redirect = std::string(kPumpName) + "\x01\x08" + "E" + "\x01\x02";
      job("restore", RunKind::kRestore, &run->restore);
      job("compare", RunKind::kCompare, &run->compare);
    }
    // Counted from the moment the pump served, so finding it and browsing are included, while the
    // after_jobs hook is not.
    run->virtual_ns = static_cast<uint64_t>(world.Now() - started);
    if (run->after_jobs) run->after_jobs(*ts);
    stop = true;
    jobs_done = true;
  });

  if (run->watch) {
    std::string error;
    if (!run->watch->Open(world, {{"ws1", ws1->machine}}, &error)) {
      run->failure = "--window: " + error;
      run->watch->CloseAll();
      owned_runner.reset();
      ts.reset();
      fs::remove_all(tmpl);
      return 1;
    }
  }
  auto closed = [&] { return run->watch && run->watch->closed(); };
  // The jobs, the pump and the workstation must all have finished, or the viewer must have closed
  // the window; 72000 virtual seconds, 20 hours, bound a run that hangs.
  world.RunUntil([&] { return (jobs_done && pump.ended && ws1->done) || closed(); }, sim::Sec(72000));
  // A closed window replaces any earlier text, since it explains the rest. The checks after it
  // fill in a reason only where none is set, so the first cause is kept.
  if (closed()) run->failure = "the window was closed: the run stopped before its end";
  if (run->watch) run->watch->CloseAll();   // before the world goes
  if (run->failure.empty() && !jobs_done) run->failure = "the jobs did not end";
  if (run->failure.empty() && !pump.ended) run->failure = "the pump did not stop";
  owned_runner.reset();
  ts.reset();
  fs::remove_all(tmpl);
  return run->failure.empty() ? 0 : 1;
}

}  // namespace tapeserver::demo
