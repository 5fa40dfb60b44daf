// The world of the pump's tests: a Windows workstation whose Windows runs over its DOS machine
// (C: on a folder made for the run, AUTOEXEC.BAT starting WIN, WIN.INI starting PUMPTEST), and,
// with the network, a file server and a second Windows workstation whose program runs the
// client side once the pump serves. A failing test prints its seed.
//
// The pump's body (setup.body) runs inside PUMPTEST after the engine (and server) started; the
// client body runs as the program PUMPCLI on the second workstation, and the pump stops serving
// when it returns.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "netlib/nlstart/install.h"
#include "platform/dos/shell/command.h"
#include "platform/net/internetwork.h"
#include "platform/netware/client/nwipxspx.h"
#include "platform/netware/client/stack.h"
#include "platform/netware/server/file_server.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/kernel.h"
#include "platform/win16/startup.h"
#include "pump/testfe/pumptest.h"

namespace nltrans {
void NLTRANS_RegisterModule();
}  // namespace nltrans
namespace nlstart {
void NLSTART_RegisterModule();
}  // namespace nlstart

namespace pumptest {

namespace fe = KV_PROGRAM_NS;

inline constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);
inline constexpr uint64_t kPumpNode = 0x1B0001;
inline constexpr uint64_t kClientNode = 0x1B0002;
inline constexpr char kPassword[] = "SECRET-SCRAMBLED-BYTES";

// Lets `ms` milliseconds of the machine's time pass, yielding to the network meanwhile.
inline void Pass(uint32_t ms) {
  const win::DWORD start = win::GetTickCount();
  while (win::GetTickCount() - start < ms) nw::nwipxspx::IPXRelinquishControl();
}

class PumpWorld {
 public:
  explicit PumpWorld(uint64_t fallback_seed = 17)
      : seed_(sim::testing::TestSeed(fallback_seed)), trace_(seed_) {
    char tmpl[] = "/tmp/kvpumpXXXXXX";
    root_ = ::mkdtemp(tmpl) ? tmpl : "";
    EXPECT_FALSE(root_.empty());
    std::filesystem::create_directories(root_ + "/C/KV");
    std::filesystem::create_directories(root_ + "/C/WINDOWS/SYSTEM");
    boot.dos.drives[2].kind = dos::DriveKind::kFixed;
    boot.dos.drives[2].host_dir = root_ + "/C";
    setup.config = fe::PUMPTEST_Config("WS1PUMP", kPassword);
    setup.log = &log;
    setup.stop = &stop_;
  }
  ~PumpWorld() {
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }

  const std::string& root() const { return root_; }
  // A host path under the run's folder ("C/KV/X.TXT").
  std::string Host(const std::string& rel) const { return root_ + "/" + rel; }
  void Put(const std::string& rel, const std::string& content) {
    const std::filesystem::path p = Host(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  void MkDir(const std::string& rel) { std::filesystem::create_directories(Host(rel)); }
  std::string Read(const std::string& rel) const {
    std::ifstream f(Host(rel), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // A further fixed drive on a folder of the run (drive 3 = D:).
  void AddDrive(int drive, dos::DriveKind kind, const std::string& rel = "") {
    dos::DriveConfig& d = boot.dos.drives[static_cast<size_t>(drive)];
    d.kind = kind;
    if (!rel.empty()) {
      MkDir(rel);
      d.host_dir = Host(rel);
    }
  }

  // The pump's RPC address on the wire.
  static void PumpAddress(uint8_t out[12]) {
    const uint8_t a[12] = {0, 0, 0, 0x10, 0, 0, 0, 0x1B, 0, 0x01, 0x85, 0x39};
    std::memcpy(out, a, 12);
  }

  // Runs the world until the pump's front end (and the client, when there is one) ended.
  void Run(sim::Nanos limit = sim::Sec(7200)) {
    sim::World world({.seed = seed_});
    net::Internetwork inet(&world);
    inet.AddNetwork(kNet);
    std::unique_ptr<nw::FileServer> server;
    nw::ClientSettings cs;
    if (network) {
      nw::FileServerConfig fs;
      fs.name = "FS1";
      fs.ports = {{kNet, net::Node::FromU64(1), {}}};
      server = std::make_unique<nw::FileServer>(&inet, fs);
      EXPECT_TRUE(server->ok()) << server->status();
      cs.has_server = true;
      const net::IpxAddress a = server->Address(0);
      cs.server = nw::IpxAddress{a.network.b, a.node.b, 0};
    }
    Put("C/AUTOEXEC.BAT", "@ECHO OFF\r\nWIN\r\n");
    Put("C/WINDOWS/WIN.INI", std::string("[windows]\r\nload=") + (network ? "NLSTART.EXE" : "") +
                                 "\r\nrun=C:\\KV\\PUMPTEST.EXE\r\n");
    Put("C/WINDOWS/SYSTEM.INI", "[boot]\r\nshell=\r\n");
    Put("C/KV/PUMPTEST.EXE", win::MakeStubFile("PUMPTEST"));
    if (network) {
      Put("C/WINDOWS/NLTRANS.DLL", win::MakeStubFile("NLTRANS"));
      Put("C/WINDOWS/NLSTART.EXE", win::MakeStubFile("NLSTART"));
    }
    setup.serve = network;

    sim::Machine* ws1 = world.AddMachine({.name = "ws1"});
    net::Interface* if1 = inet.Attach(ws1, kNet, net::Node::FromU64(kPumpNode));
    auto stack1 = std::make_unique<nw::ClientStack>(inet, *if1, cs);
    nw::InstallClient(stack1.get());
    bool pump_done = false;
    ws1->Spawn("command", [&] {
      dos::Boot(*ws1, boot);
      if (network) {
        nltrans::NLTRANS_RegisterModule();
        nlstart::NLSTART_RegisterModule();
      }
      fe::PUMPTEST_RegisterModule(&setup);
      win::InstallWin(win::WinConfig{});
      dos::ShellOptions opts;
      opts.stop = [] { return true; };
      dos::ShellRun(opts);
      pump_done = true;
    });

    std::unique_ptr<nw::ClientStack> stack2;
    win::MemoryDos disk2;
    bool client_done = !client;
    if (client) {
      sim::Machine* ws2 = world.AddMachine({.name = "ws2"});
      net::Interface* if2 = inet.Attach(ws2, kNet, net::Node::FromU64(kClientNode));
      stack2 = std::make_unique<nw::ClientStack>(inet, *if2, cs);
      nw::InstallClient(stack2.get());
      disk2.AddDirectory("C:\\WINDOWS\\SYSTEM");
      disk2.AddFile("C:\\WINDOWS\\WIN.INI", "[windows]\r\nload=NLSTART.EXE\r\n");
      ws2->Spawn("win", [&, ws2] {
        EXPECT_EQ(netlib::InstallNetworkLibrary(disk2), 0);
        win::ModuleImage m;
        m.entry = "PUMPCLI";
        m.win_main = &ClientMain;
        m.imports = {"NLTRANS.DLL"};
        t_world = this;
        win::RegisterModuleImage(std::move(m));
        disk2.WriteFile("C:\\WINDOWS\\PUMPCLI.EXE", win::MakeStubFile("PUMPCLI"));
        const std::string failure = netlib::StartLoaderAndRun(*ws2, disk2, "PUMPCLI.EXE", "PUMPCLI");
        EXPECT_EQ(failure, "");
        stop_ = true;
        client_done = true;
      });
    }
    world.RunUntil([&] { return setup.ended && client_done; }, world.Now() + limit);
    EXPECT_TRUE(setup.ended) << "the pump's front end did not end";
    EXPECT_TRUE(client_done) << "the client did not end";
    (void)pump_done;
    virtual_ns_ = world.Now();
  }

  // Asks the pump's front end to stop serving (from the client's machine).
  void RequestStop() { stop_ = true; }
  bool stop_requested() const { return stop_; }

  uint64_t seed() const { return seed_; }
  sim::Nanos virtual_ns() const { return virtual_ns_; }

  dos::BootConfig boot;
  fe::PUMPTEST_tSetup setup;
  std::string log;
  bool network = false;
  // Runs on the second workstation once the pump serves.
  std::function<void()> client;

 private:
  static int ClientMain(win::HINSTANCE, win::HINSTANCE, win::LPSTR, int) {
    PumpWorld* w = t_world;
    while (!w->setup.serving && !w->setup.ended) Pass(55);
    if (w->setup.serving) w->client();
    return 0;
  }

  static inline thread_local PumpWorld* t_world = nullptr;
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  std::string root_;
  bool stop_ = false;
  sim::Nanos virtual_ns_ = 0;
};

}  // namespace pumptest
