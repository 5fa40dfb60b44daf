// "kvsim nl" (see kvsim_nl.h).
#include "netlib/demo/kvsim_nl.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "netlib/nlstart/install.h"
#include "platform/boot/boot.h"
#include "platform/display/display.h"
#include "platform/display/watch.h"
#include "platform/net/internetwork.h"
#include "platform/sim/world.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/script.h"
#include "platform/win16/startup.h"
#include "platform/win16/user.h"
#include "tools/kvsim/args.h"

namespace nldemo {
void NLDEMO_RegisterModule();
}  // namespace nldemo

namespace netlib {
namespace {

constexpr net::NetworkNumber kNet1 = net::NetworkNumber::FromU32(0x00000101);
constexpr net::NetworkNumber kNet2 = net::NetworkNumber::FromU32(0x00000102);
constexpr const char* kName = "NLDEMO";

struct Options {
  uint64_t seed = 1;
  std::string screenshot;
  uint64_t idle_s = 0;   // virtual seconds both workstations sit idle before Windows ends
  kvsim::WindowChoice window;
};

// -1: run; else the exit status (0 after --help, 2 on a bad option).
int Parse(int argc, char** argv, Options* o) {
  kvsim::Options opts("kvsim nl",
                      "two Windows workstations and a file server: NLSTART on each, a name registered and\n"
                      "found, the handshake, messages of 0, 534, 535 and 65,000 bytes with their round trips");
  opts.Seed(&o->seed);
  opts.OutputFile("--screenshot", "a PNG of the first workstation's screen with the About box up", &o->screenshot);
  opts.Number("--idle", "SECONDS",
              "then both workstations sit idle this long, NLSTART loaded, before Windows ends", &o->idle_s, 0,
              10 * 24 * 3600);
  opts.Windows(&o->window, {"ws1", "ws2"});
  const int rc = opts.Parse(argc, argv);
  return rc == kvsim::kRun ? -1 : rc;
}

struct Workstation {
  std::string name;
  std::string role;             // NLDEMO's command line
  bool screenshot = false;      // this one takes the picture
  std::unique_ptr<boot::Workstation> machine;
  // Results, read once the world has stopped.
  bool done = false;
  bool demo_ok = false;
  std::string log;
  std::string failure;
};

// WIN's operator on a workstation: NLDEMO in its role under the loader that WIN.INI started,
// then (on the first) the screenshot, then (with --idle) a while with nobody at the keyboard,
// then Windows ends.
void Operate(Workstation* ws, const std::string& screenshot_path, uint64_t idle_s) {
  ws->failure = RunUnderLoader(ws->role, "NLDEMO");
  ws->log = ReadTextFile(win::Dos(), "C:\\NLDEMO.LOG");
  ws->demo_ok = ws->failure.empty() && ws->log.find("done (0)") != std::string::npos;
  if (ws->screenshot && ws->failure.empty()) {
    // A person opens About from the loader's system menu and the picture is taken with the box up.
    win::RunScript(win::Script().Menu("System/About ...").Wait(300));
    win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(30));
    const std::string failure = win::ScriptFailure();
    win::PaintAllNow();
    if (!failure.empty()) {
      ws->failure = "the About box did not open: " + failure;
    } else if (!win::WriteScreenshot(screenshot_path)) {
      ws->failure = "the screenshot could not be written to " + screenshot_path;
    }
    win::RunScript(win::Script().Key(win::VK_RETURN).Wait(100));
    win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(30));
  }
  // Nobody at the keyboard: the desktop, NLSTART and the network wait.
  if (idle_s > 0) win::WaitFromOutside([] { return false; }, sim::Sec(static_cast<int64_t>(idle_s)));
  if (!win::ExitWindows() && ws->failure.empty()) ws->failure = "Windows did not end";
  ws->done = true;
}

}  // namespace

int KvsimNlMain(int argc, char** argv) {
  Options o;
  if (const int rc = Parse(argc, argv, &o); rc >= 0) return rc;
  if (o.window.window) {
    if (const std::string why = display::Unavailable(); !why.empty()) {
      std::fprintf(stderr, "kvsim nl: --window: %s\n", why.c_str());
      return 2;
    }
  }

  sim::World world(sim::WorldConfig{.seed = o.seed});
  net::Internetwork inet(&world);
  inet.AddNetwork(kNet1);
  inet.AddNetwork(kNet2);
  boot::FileServerMachine server(inet, boot::FileServerSettings{.networks = {kNet1, kNet2}});
  if (!server.ok()) {
    std::fprintf(stderr, "kvsim nl: %s\n", server.status().c_str());
    return 1;
  }

  // Two Windows workstations booted from DOS: AUTOEXEC.BAT starts WIN, WIN.INI loads NLSTART,
  // and NLDEMO (in C:\WINDOWS) serves on the first and calls from the second.
  std::vector<std::unique_ptr<Workstation>> stations;
  const struct {
    const char* name;
    net::NetworkNumber net;
    uint64_t node;
    std::string role;
  } plan[] = {{"ws1", kNet1, 0x00001B000001, std::string("NLDEMO.EXE serve ") + kName},
              {"ws2", kNet2, 0x00001B000002, std::string("NLDEMO.EXE call ") + kName}};
  for (const auto& p : plan) {
    auto ws = std::make_unique<Workstation>();
    ws->name = p.name;
    ws->role = p.role;
    ws->screenshot = stations.empty() && !o.screenshot.empty();
    boot::WindowsWorkstationSettings s = NetworkLibraryWorkstation();
    s.dos.name = p.name;
    s.dos.network = p.net;
    s.dos.node = p.node;
    s.dos.server = &server.server();
    s.dos.programs.push_back({"C:\\WINDOWS\\NLDEMO.EXE", "NLDEMO", [] { nldemo::NLDEMO_RegisterModule(); }});
    Workstation* w = ws.get();
    s.win.on_started = [w, &o] { Operate(w, o.screenshot, o.idle_s); };
    ws->machine = std::make_unique<boot::Workstation>(world, &inet, s);
    if (!ws->machine->ok()) {
      std::fprintf(stderr, "kvsim nl: %s: %s\n", p.name, ws->machine->status().c_str());
      return 1;
    }
    stations.push_back(std::move(ws));
  }
  display::Watch watch(o.window.on, static_cast<int>(o.window.scale));
  std::string error;
  if (!watch.Open(world, {{"ws1", &stations[0]->machine->machine()}, {"ws2", &stations[1]->machine->machine()}},
                  &error)) {
    std::fprintf(stderr, "kvsim nl: --window: %s\n", error.c_str());
    return 1;
  }
  world.RunUntil(
      [&] { return (stations[0]->machine->finished() && stations[1]->machine->finished()) || watch.closed(); },
      sim::Sec(3600 + static_cast<int64_t>(o.idle_s)));
  if (watch.closed()) {
    std::fprintf(stderr, "kvsim nl: the window was closed: the run stopped before its end\n");
    return 1;
  }
  watch.CloseAll();

  std::printf("kvsim nl: seed %" PRIu64 ", virtual time %.3f s\n", o.seed,
              static_cast<double>(world.Now()) / 1e9);
  int status = 0;
  for (auto& ws : stations) {
    std::printf("--- %s (%s)\n%s", ws->name.c_str(), ws->role.c_str(), ws->log.c_str());
    if (!ws->done || !ws->machine->finished()) ws->failure = "did not finish";
    if (!ws->failure.empty()) std::fprintf(stderr, "kvsim nl: %s: %s\n", ws->name.c_str(), ws->failure.c_str());
    if (!ws->done || !ws->failure.empty() || !ws->demo_ok) status = 1;
  }
  if (status == 0 && !o.screenshot.empty()) std::printf("screenshot written to %s\n", o.screenshot.c_str());
  if (status != 0) std::fprintf(stderr, "kvsim nl: failed (seed %" PRIu64 ")\n", o.seed);
  return status;
}

}  // namespace netlib
