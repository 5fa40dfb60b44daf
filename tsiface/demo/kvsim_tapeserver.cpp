// "kvsim tapeserver" (see kvsim_tapeserver.h).
#include "tsiface/demo/kvsim_tapeserver.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "netlib/nlstart/install.h"
#include "peers/tapeserver/service.h"
#include "peers/tapeserver/tape_server.h"
#include "platform/boot/boot.h"
#include "platform/display/display.h"
#include "platform/display/watch.h"
#include "platform/net/internetwork.h"
#include "platform/sim/world.h"
#include "platform/win16/kernel.h"
#include "platform/win16/startup.h"
#include "platform/win16/user.h"
#include "tools/kvsim/args.h"

namespace tsdemo {
// The one name the scenario needs from the demo program; the workstation's program entry below
// calls it through a lambda. It is declared by hand because tsdemo.h is not included here, so it
// has to keep the signature of the definition.
void TSDEMO_RegisterModule();
}  // namespace tsdemo

namespace tsiface {
namespace {

// The server joins both networks and the workstation only the second, so the address that TSDEMO
// logs (network 00000101) lies on a network other than its own.
constexpr net::NetworkNumber kServerNet = net::NetworkNumber::FromU32(0x00000101);
constexpr net::NetworkNumber kClientNet = net::NetworkNumber::FromU32(0x00000102);

struct Options {
  uint64_t seed = 1;
  kvsim::WindowChoice window;
};

// -1: run; else the exit status (0 after --help, 2 on a bad option).
int Parse(int argc, char** argv, Options* o) {
  kvsim::Options opts("kvsim tapeserver",
                      "a file server with the Tape Server stand-in and a Windows workstation with NLSTART:\n"
                      "a small client finds the Tape Server in the bindery, calls procedures 0, 528 and 1,\n"
                      "and prints the server's time and the stand-in's call log");
  opts.Seed(&o->seed);
  opts.Windows(&o->window, {"ws1"});
  const int rc = opts.Parse(argc, argv);
  // The caller exits on any value of 0 or more, so the case that goes on has to become negative.
  return rc == kvsim::kRun ? -1 : rc;
}

// Filled by Operate while the simulation runs and read after the run; done stays false when
// Operate did not reach its end.
struct Result {
  bool done = false;
  bool demo_ok = false;
  std::string log;
  std::string failure;
};

// WIN's operator: TSDEMO under the loader that WIN.INI started, then Windows ends.
void Operate(Result* r) {
  r->failure = netlib::RunUnderLoader("TSDEMO.EXE", "TSDEMO");
  // TSDEMO writes its log file in one piece just before it returns, so the file is read after the
  // run under the loader.
  r->log = netlib::ReadTextFile(win::Dos(), "C:\\TSDEMO.LOG");
  // The last line of the log carries the status of TSDEMO_Run. A failed call gives "done (1)",
  // which leaves demo_ok false although failure is empty.
  r->demo_ok = r->failure.empty() && r->log.find("done (0)") != std::string::npos;
  // Windows is told to end even after a failure, but the first failure text is the one kept.
  if (!win::ExitWindows() && r->failure.empty()) r->failure = "Windows did not end";
  r->done = true;
}

}  // namespace

int KvsimTapeServerMain(int argc, char** argv) {
  Options o;
  if (const int rc = Parse(argc, argv, &o); rc >= 0) return rc;
  if (o.window.window) {
    // Checked before any machine is built, and answered with 2 like a bad option.
    if (const std::string why = display::Unavailable(); !why.empty()) {
      std::fprintf(stderr, "kvsim tapeserver: --window: %s\n", why.c_str());
      return 2;
    }
  }

  sim::World world(sim::WorldConfig{.seed = o.seed});
  net::Internetwork inet(&world);
  inet.AddNetwork(kServerNet);
  inet.AddNetwork(kClientNet);
  tapeserver::TapeServer* tape = nullptr;
  boot::FileServerSettings fs{.networks = {kServerNet, kClientNet}};
  // The service receives the address of tape, and the call log is printed through that pointer at
  // the end, so the server machine must live until then.
  fs.services = {tapeserver::StandInService(&tape)};
  boot::FileServerMachine server(inet, fs);
  if (!server.ok()) {
    std::fprintf(stderr, "kvsim tapeserver: %s\n", server.status().c_str());
    return 1;
  }

  // A Windows workstation booted from DOS: AUTOEXEC.BAT starts WIN, WIN.INI loads NLSTART, and
  // TSDEMO (in C:\WINDOWS) runs under it.
  Result result;
  boot::WindowsWorkstationSettings s = netlib::NetworkLibraryWorkstation();
  s.dos.network = kClientNet;
  s.dos.node = 0x00001B000001;
  s.dos.server = &server.server();
  s.dos.programs.push_back({"C:\\WINDOWS\\TSDEMO.EXE", "TSDEMO", [] { tsdemo::TSDEMO_RegisterModule(); }});
  // The callback holds a reference to result, which is declared before ws and so outlives the
  // workstation.
  s.win.on_started = [&result] { Operate(&result); };
  boot::Workstation ws(world, &inet, s);
  if (!ws.ok()) {
    std::fprintf(stderr, "kvsim tapeserver: ws1: %s\n", ws.status().c_str());
    return 1;
  }
  display::Watch watch(o.window.on, static_cast<int>(o.window.scale));
  std::string error;
  if (!watch.Open(world, {{"ws1", &ws.machine()}}, &error)) {
    std::fprintf(stderr, "kvsim tapeserver: --window: %s\n", error.c_str());
    return 1;
  }
  // Ends when the workstation finishes or the window closes, and after 3600 virtual seconds at the
  // latest, so a client that hangs cannot hold the run forever.
  world.RunUntil([&] { return ws.finished() || watch.closed(); }, sim::Sec(3600));
  if (watch.closed()) {
    std::fprintf(stderr, "kvsim tapeserver: the window was closed: the run stopped before its end\n");
    return 1;
  }
  watch.CloseAll();

  // World time counts nanoseconds: 2500000000 prints as 2.500 s.
  std::printf("kvsim tapeserver: seed %" PRIu64 ", virtual time %.3f s\n", o.seed,
              static_cast<double>(world.Now()) / 1e9);
  std::printf("--- ws1 (TSDEMO.EXE)\n%s", result.log.c_str());
  std::printf("--- %s: call log\n%s", tape->name().c_str(), tape->LogText().c_str());
  // Replaces any text that Operate stored, because an unfinished run makes it incomplete.
  if (!result.done || !ws.finished()) result.failure = "did not finish";
  if (!result.failure.empty()) std::fprintf(stderr, "kvsim tapeserver: ws1: %s\n", result.failure.c_str());
  // Both conditions count: a TSDEMO that ran to its end but logged "done (1)" has no failure text
  // and still exits with 1.
  const int status = result.failure.empty() && result.demo_ok ? 0 : 1;
  if (status != 0) std::fprintf(stderr, "kvsim tapeserver: failed (seed %" PRIu64 ")\n", o.seed);
  return status;
}

}  // namespace tsiface
