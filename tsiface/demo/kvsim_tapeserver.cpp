// "kvsim tapeserver" (see kvsim_tapeserver.h).
#include "tsiface/demo/kvsim_tapeserver.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "netlib/nlstart/install.h"
#include "peers/tapeserver/tape_server.h"
#include "platform/net/internetwork.h"
#include "platform/netware/client/stack.h"
#include "platform/netware/server/file_server.h"
#include "platform/sim/world.h"
#include "platform/win16/kernel.h"
#include "platform/win16/startup.h"
#include "platform/win16/user.h"

namespace tsdemo {
void TSDEMO_RegisterModule();
}  // namespace tsdemo

namespace tsiface {
namespace {

constexpr net::NetworkNumber kServerNet = net::NetworkNumber::FromU32(0x00000101);
constexpr net::NetworkNumber kClientNet = net::NetworkNumber::FromU32(0x00000102);

struct Options {
  uint64_t seed = 1;
};

bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a != "--seed" || i + 1 >= argc) {
      std::fprintf(stderr, "kvsim tapeserver: unknown or incomplete option %s\n", a.c_str());
      return false;
    }
    const char* v = argv[++i];
    char* end = nullptr;
    o->seed = std::strtoull(v, &end, 0);
    if (!*v || *end) {
      std::fprintf(stderr, "kvsim tapeserver: bad value for --seed\n");
      return false;
    }
  }
  return true;
}

struct Workstation {
  sim::Machine* machine = nullptr;
  std::unique_ptr<nw::ClientStack> client;
  win::MemoryDos dos;
  // Results, read once the world has stopped.
  bool done = false;
  bool demo_ok = false;
  std::string log;
  std::string failure;
};

// Windows with NLSTART, then TSDEMO, then Windows ends.
void RunWorkstation(Workstation* ws) {
  if (netlib::InstallNetworkLibrary(ws->dos) != 0) {
    ws->failure = "the network library could not be installed";
    ws->done = true;
    return;
  }
  tsdemo::TSDEMO_RegisterModule();
  ws->dos.WriteFile("C:\\WINDOWS\\TSDEMO.EXE", win::MakeStubFile("TSDEMO"));
  ws->failure = netlib::StartLoaderAndRun(*ws->machine, ws->dos, "TSDEMO.EXE", "TSDEMO");
  ws->log = netlib::ReadTextFile(ws->dos, "C:\\TSDEMO.LOG");
  ws->demo_ok = ws->failure.empty() && ws->log.find("done (0)") != std::string::npos;
  if (!win::ExitWindows() && ws->failure.empty()) ws->failure = "Windows did not end";
  ws->done = true;
}

}  // namespace

int KvsimTapeServerMain(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, &o)) return 2;

  sim::World world(sim::WorldConfig{.seed = o.seed});
  net::Internetwork inet(&world);
  inet.AddNetwork(kServerNet);
  inet.AddNetwork(kClientNet);
  nw::FileServerConfig fs;
  fs.name = "FS1";
  fs.ports = {{kServerNet, net::Node::FromU64(0x000000000001), {}},
              {kClientNet, net::Node::FromU64(0x000000000001), {}}};
  nw::FileServer server(&inet, fs);
  if (!server.ok()) {
    std::fprintf(stderr, "kvsim tapeserver: the file server did not start: %s\n", server.status().c_str());
    return 1;
  }
  tapeserver::TapeServer tape(inet, server);
  if (!tape.ok()) {
    std::fprintf(stderr, "kvsim tapeserver: the stand-in did not start: %s\n", tape.status().c_str());
    return 1;
  }

  Workstation ws;
  ws.machine = world.AddMachine(sim::MachineConfig{.name = "ws1"});
  net::Interface* iface = inet.Attach(ws.machine, kClientNet, net::Node::FromU64(0x00001B000001));
  nw::ClientSettings cs;
  cs.has_server = true;
  const net::IpxAddress a = server.Address(0);
  cs.server = nw::IpxAddress{a.network.b, a.node.b, 0};
  ws.client = std::make_unique<nw::ClientStack>(inet, *iface, cs);
  nw::InstallClient(ws.client.get());
  ws.dos.AddDirectory("C:\\WINDOWS\\SYSTEM");
  ws.dos.AddFile("C:\\WINDOWS\\WIN.INI", "[windows]\r\nload=NLSTART.EXE\r\n");
  ws.machine->Spawn("win", [&ws] { RunWorkstation(&ws); });
  world.RunUntil([&] { return ws.done; }, sim::Sec(3600));

  std::printf("kvsim tapeserver: seed %" PRIu64 ", virtual time %.3f s\n", o.seed,
              static_cast<double>(world.Now()) / 1e9);
  std::printf("--- ws1 (TSDEMO.EXE)\n%s", ws.log.c_str());
  std::printf("--- %s: call log\n%s", tape.name().c_str(), tape.LogText().c_str());
  if (!ws.done) ws.failure = "did not finish";
  if (!ws.failure.empty()) std::fprintf(stderr, "kvsim tapeserver: ws1: %s\n", ws.failure.c_str());
  const int status = ws.done && ws.failure.empty() && ws.demo_ok ? 0 : 1;
  if (status != 0) std::fprintf(stderr, "kvsim tapeserver: failed (seed %" PRIu64 ")\n", o.seed);
  return status;
}

}  // namespace tsiface
