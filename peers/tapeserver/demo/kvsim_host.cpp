// The stand-in, the pump's workstation and the job queue as host-runtime processes
// (kvsim_host.h).
#include "peers/tapeserver/demo/kvsim_host.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "peers/tapeserver/demo/pump_station.h"
#include "peers/tapeserver/jobs.h"
#include "peers/tapeserver/media_wire.h"
#include "peers/tapeserver/store.h"
#include "peers/tapeserver/tape_server.h"
#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/net/udp.h"
#include "platform/netware/server/bindery.h"
#include "platform/sim/world.h"
#include "platform/win16/kernel.h"
#include "tools/kvsim/args.h"

namespace tapeserver::demo {
namespace {

namespace fs = std::filesystem;

// Runs the tape server, the pump's workstation and the job queue as three separate commands. The
// store file in the server's folder is the queue: the job command adds a queued row holding an
// encoded RunSpec, and the server host polls the store, decodes such rows and runs them one after
// the other. The two hosts meet on network kNet through a relay, which each joins once its own
// machine is set up. In both, a signal becomes a flag set inside the simulated world, and the
// process then leaves through _Exit.
constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x00000010);
constexpr uint64_t kServerNode = 1;          // the file server FS1's node
constexpr char kStoreFile[] = "tapeserver.db";
constexpr char kInterrupted[] = "the file server stopped while the job ran";

// Checks --relay while the options are parsed, by resolving it, so that a bad address is refused
// before any machine is built. The resolved endpoint is dropped; JoinRelay gets the text again.
bool RelayAddress(const std::string& v, std::string* why) {
  net::udp::Endpoint e;
  if (net::udp::Resolve(v, &e)) return true;
  *why = "'" + v + "' is not HOST:PORT";
  return false;
}

// The attribute lets the compiler check the arguments against the format, as it does for printf.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fputc('\n', stdout);
  // Flushed line by line, since stdout into a pipe or file is otherwise buffered and a
  // long-running host would seem silent.
  std::fflush(stdout);
}

// SIGINT and SIGTERM end the process's world: blocked in every thread (set before the world
// starts its threads), taken by a thread of their own that stops the world from inside.
class StopOnSignal {
 public:
  StopOnSignal() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    // A new thread inherits the signal mask of the thread that creates it. The object must
    // therefore be constructed before the sim::World, or a thread with the signals unblocked could
    // be ended by their default action.
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  }
  // Starts waiting; `stop` runs in the world once a signal came.
  void Arm(sim::World& world, std::function<void()> stop) {
    // The thread keeps a reference to the world, which must outlive the wait. It takes one signal
    // only; a second one stays blocked and does not cut the shutdown short.
    waiter_ = std::thread([this, &world, stop = std::move(stop)] {
      int sig = 0;
      sigwait(&set_, &sig);
      if (!ending_) world.InjectWorld(stop);
    });
  }
  // Wakes a waiter that never saw a signal, by sending it one. ending_ has to be set before that,
  // or the thread would take the wake-up for a real request and call into a world that may be
  // gone. When Arm was not reached, as on the early error exits, there is nothing to join.
  ~StopOnSignal() {
    if (waiter_.joinable()) {
      ending_ = true;
      pthread_kill(waiter_.native_handle(), SIGTERM);
      waiter_.join();
    }
  }

 private:
  sigset_t set_;
  // Atomic because the destroying thread writes it while the waiter reads it.
  std::atomic<bool> ending_{false};
  std::thread waiter_;
};

// Takes the int kept in a store row, so a value outside the enumeration is possible and comes out
// as "job".
const char* KindName(int kind) {
  switch (static_cast<RunKind>(kind)) {
    case RunKind::kBackup: return "backup";
    case RunKind::kRestore: return "restore";
    case RunKind::kCompare: return "compare";
    case RunKind::kEstimate: return "estimate";
  }
  return "job";
}

// As with KindName, the number comes from the store, and one that is not known prints as "?".
const char* StateName(int state) {
  switch (state) {
    case kRunQueued: return "queued";
    case kRunRunning: return "running";
    case kRunDone: return "done";
    case kRunFailed: return "failed";
  }
  return "?";
}

}  // namespace

// --- The file server with the stand-in -----------------------------------------------------------

int KvsimTapeServerHostMain(int argc, char** argv) {
  std::string where, folder;
  uint64_t seed = 1;
  kvsim::Options opts("kvsim tapeserver-host",
                      "the file server FS1 with the Tape Server stand-in as a process of the host runtime:\n"
                      "its store and media files in DIR; it runs the jobs queued with kvsim tapeserver-job");
  opts.Text("--relay", "HOST:PORT", "the relay to join (kvsim relay)", &where, RelayAddress);
  opts.Required();
  opts.Folder("--folder", "the server's folder: the store (tapeserver.db) and the media files", &folder);
  opts.Required();
  opts.Seed(&seed);
  if (const int rc = opts.Parse(argc, argv); rc != kvsim::kRun) return rc;

  StopOnSignal signals;
  sim::World world({.seed = seed, .runtime = sim::Runtime::kHost});
  net::Internetwork inet(&world);
  inet.AddNetwork(kNet);
  boot::FileServerMachine server(inet, boot::FileServerSettings{.networks = {kNet}, .node = kServerNode});
  if (!server.ok()) {
    std::fprintf(stderr, "kvsim tapeserver-host: the file server did not start: %s\n", server.status().c_str());
    return 1;
  }
  TapeServerConfig tsc;
  tsc.store_path = folder + "/" + kStoreFile;
  auto ts = std::make_unique<TapeServer>(inet, server.server(), tsc);
  if (!ts->ok() || !ts->store().ok()) {
    std::fprintf(stderr, "kvsim tapeserver-host: the stand-in did not start: %s\n",
                 ts->ok() ? ts->store().status().c_str() : ts->status().c_str());
    return 1;
  }
  Store& store = ts->store();
  // Counted before FailInterrupted, because afterwards these rows no longer stand as running.
  size_t interrupted = 0;
  for (const Store::RunRow& r : store.Runs()) interrupted += r.state == kRunRunning;
  store.FailInterrupted(kInterrupted);
  // The demo's pump is a registered client from the start.
  if (!store.Pump(kPumpName)) ts->AddPump(kPumpName, kPumpPassword);
  auto runner = std::make_unique<JobRunner>(*ts, store, folder);
  runner->SetPassword(PumpStoredPassword());

  const net::Status joined = inet.JoinRelay(where);
  if (joined != net::Status::kOk) {
    std::fprintf(stderr, "kvsim tapeserver-host: cannot join %s: %s\n", where.c_str(), net::StatusText(joined));
    return 1;
  }
  Say("stand-in %s on FS1 (network %s, node %s), store %s", ts->name().c_str(), net::Format(kNet).c_str(),
      net::Format(net::Node::FromU64(kServerNode)).c_str(), tsc.store_path.c_str());
  if (interrupted > 0) Say("%zu job(s) that ran when the server stopped marked failed", interrupted);
  Say("waiting for jobs (kvsim tapeserver-job --folder %s --job backup)", folder.c_str());

  // Set by the signal's callback inside the world. The jobs fiber checks it between jobs and while
  // it waits, and RunUntil below ends on it.
  bool stopping = false;
  signals.Arm(world, [&] {
    stopping = true;
    world.Stop();
  });
  TapeServer& tape = *ts;
  JobRunner& run = *runner;
  sim::Machine& machine = tape.ipx().machine();
  // The job that progress lines are printed for; the jobs fiber sets it before each RunJob.
  uint32_t current = 0;
  uint64_t last_said = 0;
  run.SetProgress([&](uint64_t files, uint64_t bytes) {
    // Ticks run at about 18.2 a second. The time of the last line is carried over from job to job,
    // so a short job may end without any progress line.
    if (machine.Ticks() - last_said < 18) return;   // about a second
    last_said = machine.Ticks();
    Say("job %u: %" PRIu64 " files, %" PRIu64 " bytes", current, files, bytes);
  });
  machine.Spawn("jobs", [&] {
    auto wait_s = [&](uint32_t s) {
      // Whole-number arithmetic for 18.2 ticks a second: 1 second gives 182 / 10 = 18 ticks, 10
      // seconds give 182. Giving up control in the loop lets the rest of the machine run
      // meanwhile.
      const uint64_t until = machine.Ticks() + s * 182 / 10;
      while (!stopping && machine.Ticks() < until) tape.ipx().RelinquishControl();
    };
    // The queue is polled because kvsim tapeserver-job writes its rows into the store from another
    // process, which has no way to wake this fiber.
    while (!stopping) {
      wait_s(1);
      for (Store::RunRow r : store.Runs()) {
        if (stopping) break;
        if (r.state != kRunQueued) continue;
        RunSpec spec;
        if (!DecodeRunSpec(r.spec, &spec)) continue;
        current = r.job_id;
        Say("job %u: %s of %s %s: started", r.job_id, KindName(r.kind), spec.station.c_str(), spec.volume.c_str());
        // No Submit is needed: the row was added by the other process and already has its id, and
        // RunJob works from that id.
        const RunResult res = run.RunJob(r.job_id);
        Say("job %u: %s%s", r.job_id, res.ok ? "done: " : "FAILED: ", res.outcome.c_str());
      }
    }
  });
  world.RunUntil([&] { return stopping; }, sim::kForever);
  Say("the stand-in stops");
  // The process ends here, as a server that is switched off: a job still running stays
  // "running" in the store (the next start marks it failed) and the machines' fibers are not
  // unwound.
  std::fflush(stdout);
  std::_Exit(0);
}

// --- The pump's workstation ----------------------------------------------------------------------

int KvsimPumpHostMain(int argc, char** argv) {
  // The workstation's D: always lies in a temporary folder, which every exit after its creation
  // removes. Windows runs until a signal asks it to stop, and the process lasts until the station
  // reports that it is done.
  std::string where, drive_c, restore;
  uint64_t seed = 1;
  kvsim::Options opts("kvsim pump-host",
                      "a Windows workstation serving KVPumpW (WS1PUMP) as a process of the host runtime:\n"
                      "C: is DIR (only read), E: the folder restores go to");
  opts.Text("--relay", "HOST:PORT", "the relay to join (kvsim relay)", &where, RelayAddress);
  opts.Required();
  opts.Folder("--drive-c", "the workstation's C:", &drive_c);
  opts.Required();
  opts.Folder("--restore-dir", "the workstation's E:, where restores go (default: a new folder)", &restore);
  opts.Seed(&seed);
  if (const int rc = opts.Parse(argc, argv); rc != kvsim::kRun) return rc;

  StopOnSignal signals;
  char tmpl[] = "/tmp/kvpumphostXXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    std::fprintf(stderr, "kvsim pump-host: no folder for the workstation's system\n");
    return 1;
  }
  const std::string base = tmpl;
  const std::string sys = base + "/D";
  if (restore.empty()) {
    // The default E: lies inside the temporary folder, so whatever was restored there goes when
    // the process ends. A folder given with --restore-dir is left alone.
    restore = base + "/E";
    fs::create_directories(restore);
  }
  if (!PreparePumpSystem(sys)) {
    std::fprintf(stderr, "kvsim pump-host: '%s' cannot be written\n", sys.c_str());
    fs::remove_all(base);
    return 1;
  }
  sim::World world({.seed = seed, .runtime = sim::Runtime::kHost});
  net::Internetwork inet(&world);
  inet.AddNetwork(kNet);
  bool stopping = false;
  PumpStationSetup ps;
  ps.drive_c = drive_c;
  ps.sys_dir = sys;
  ps.restore_dir = restore;
  ps.network = kNet;
  // Built from the same constants the server host uses for its machine. Changing the network or
  // node in one place only would leave the workstation looking for a server that is not there.
  ps.file_server = nw::IpxAddress{kNet.b, net::Node::FromU64(kServerNode).b, 0};
  ps.on_windows = [&] {
    if (!PumpServing(sim::Sec(600))) {
      Say("the pump did not start serving:\n%s", PumpLog().c_str());
      return;
    }
    Say("pump %s serving: C: is %s, E: is %s", kPumpName, drive_c.c_str(), restore.c_str());
    // The wait needs a limit; a year stands for none.
    win::WaitFromOutside([&] { return stopping; }, sim::Sec(365 * 24 * 3600));
    // KVPumpW asks before it exits with an operation open; nobody answers here.
    if (!StopPump(sim::Sec(3))) Say("KVPumpW holds an operation and did not exit; Windows ends");
  };
  std::unique_ptr<PumpStation> station = AddPumpStation(world, inet, ps);
  if (!station) {
    std::fprintf(stderr, "kvsim pump-host: the workstation cannot be attached\n");
    fs::remove_all(base);
    return 1;
  }
  const net::Status joined = inet.JoinRelay(where);
  if (joined != net::Status::kOk) {
    std::fprintf(stderr, "kvsim pump-host: cannot join %s: %s\n", where.c_str(), net::StatusText(joined));
    fs::remove_all(base);
    return 1;
  }
  Say("workstation ws1 booting (DOS, then Windows with NLSTART and KVPumpW)");
  // Unlike the server host, the signal only raises the flag and does not stop the world:
  // on_windows still needs a running world to close KVPumpW, and the station to shut down.
  signals.Arm(world, [&] { stopping = true; });
  world.RunUntil([&] { return station->done; }, sim::kForever);
  Say("the workstation has shut down");
  // Has to be done by hand here, since _Exit runs no destructors or exit handlers. The flush after
  // it is needed for the same reason.
  fs::remove_all(base);
  std::fflush(stdout);
  std::_Exit(0);
}

// --- The job queue -------------------------------------------------------------------------------

int KvsimTapeJobMain(int argc, char** argv) {
  // Works on the store file alone and never joins the network, so a job can be queued while no
  // host is running; it waits in the store until one polls it.
  std::string folder, job, pump = kPumpName, volume = "C", into;
  uint64_t session = 0;
  kvsim::Options opts("kvsim tapeserver-job",
                      "puts a job in the queue of the stand-in whose folder is DIR (kvsim tapeserver-host\n"
                      "runs it), or lists its jobs and sessions");
  opts.Folder("--folder", "the stand-in's folder", &folder);
  opts.Required();
  opts.Text("--job", "KIND", "backup, estimate, restore, compare or list", &job,
            [](const std::string& v, std::string* why) {
              if (v == "backup" || v == "estimate" || v == "restore" || v == "compare" || v == "list") return true;
              *why = "'" + v + "' is not backup, estimate, restore, compare or list";
              return false;
            });
  opts.Required();
  opts.Text("--pump", "NAME", "the pump (default WS1PUMP)", &pump);
  opts.Text("--volume", "V", "the volume a backup or estimate reads (default C)", &volume);
  opts.Number("--session", "N", "the session a restore or compare sends (default: the pump's latest)", &session, 1,
              UINT32_MAX);
  opts.Text("--into", "V",
            "where a restore writes (default E: pump-host's restore folder) or a compare reads", &into);
  if (const int rc = opts.Parse(argc, argv); rc != kvsim::kRun) return rc;
  // A restore never writes over the pump's C: unless asked to by name.
  if (job == "restore" && into.empty()) into = "E";

  const std::string path = folder + "/" + kStoreFile;
  // Looked for before the store is opened, so that a wrong folder is answered with a hint and code
  // 2, and an existing store that does not open with code 1.
  if (!fs::exists(path)) {
    std::fprintf(stderr, "kvsim tapeserver-job: --folder: '%s' holds no store (start kvsim tapeserver-host first)\n",
                 folder.c_str());
    return 2;
  }
  Store store(path);
  if (!store.ok()) {
    std::fprintf(stderr, "kvsim tapeserver-job: %s\n", store.status().c_str());
    return 1;
  }
  if (job == "list") {
    for (const Store::RunRow& r : store.Runs())
      std::printf("job %u  %-8s %-10s %-8s %s\n", r.job_id, KindName(r.kind), r.pump.c_str(), StateName(r.state),
                  r.outcome.c_str());
    for (const Store::SessionRow& s : store.Sessions())
      std::printf("session %u  job %u  %-10s %-13s %" PRIu64 " files (%" PRIu64 " failed), %" PRIu64 " bytes, %s\n",
                  s.id, s.job_id, s.pump.c_str(), MediaStateText(static_cast<uint16_t>(s.state)), s.files, s.failed_files, s.bytes,
                  s.media.c_str());
    return 0;
  }
  RunSpec spec;
  // "list" has returned above and the option's check admits no other word, so what is left at the
  // end of the chain can only be "compare".
  spec.kind = job == "backup" ? RunKind::kBackup : job == "estimate" ? RunKind::kEstimate
              : job == "restore" ? RunKind::kRestore : RunKind::kCompare;
  spec.station = pump;
  spec.volume = volume;
  if (spec.kind == RunKind::kRestore || spec.kind == RunKind::kCompare) {
    // The option's range, 1 to UINT32_MAX, makes the cast lossless and leaves 0 free to mean that
    // no session was given.
    uint32_t chosen = static_cast<uint32_t>(session);
    if (chosen == 0) {
      // The last match wins, so this finds the latest session as long as Sessions() lists them
      // oldest first. Pump names are compared in upper case.
      for (const Store::SessionRow& s : store.Sessions())
        if (s.state == kMediaComplete && nw::BinderyUpper(s.pump) == nw::BinderyUpper(pump)) chosen = s.id;
    }
    // One check for both ways of choosing: a session named by number may be missing or incomplete,
    // and when the search found none, chosen is still 0. The message tells the two apart.
    const auto s = store.Session(chosen);
    if (!s || s->state != kMediaComplete) {
      std::fprintf(stderr, "kvsim tapeserver-job: --session: no complete session %s\n",
                   chosen ? std::to_string(chosen).c_str() : ("of " + pump).c_str());
      return 2;
    }
    spec.session_id = chosen;
    // For pump WS1PUMP and --into E this gives "WS1PUMP", 01 08, "E", 01 02, a redirection of the
    // whole volume. A compare without --into gets none and so reads the items where they were
    // backed up.
    if (!into.empty()) spec.redirect = pump + "\x01\x08" + into + "\x01\x02";
  }
  // Kind, pump and session are repeated outside the encoded spec, so that the list can print a
  // job's kind and pump without decoding it. The row is complete before AddRun, because a polling
  // host may pick it up at once.
  Store::RunRow row;
  row.kind = static_cast<int>(spec.kind);
  row.pump = spec.station;
  row.state = kRunQueued;
  row.session_id = spec.session_id;
  row.spec = EncodeRunSpec(spec);
  const uint32_t id = store.AddRun(row);
  std::printf("queued job %u: %s of %s%s\n", id, job.c_str(), pump.c_str(),
              spec.session_id ? (" from session " + std::to_string(spec.session_id)).c_str() : (" " + volume + ":").c_str());
  return 0;
}

}  // namespace tapeserver::demo
