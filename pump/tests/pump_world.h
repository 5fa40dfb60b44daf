// The world of the pump's tests, booted from the machines' descriptions: a Windows workstation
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
#include "platform/boot/boot.h"
#include "platform/dos/kernel/kernel.h"
#include "platform/net/internetwork.h"
#include "platform/netware/client/nwipxspx.h"
#include "platform/netware/client/stack.h"
#include "platform/netware/server/file_server.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/kernel.h"
#include "platform/win16/startup.h"
#include "platform/win16/tests/strict.h"
#include "pump/testfe/pumptest.h"

namespace pumptest {

namespace fe = KV_PROGRAM_NS;

inline constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);
inline constexpr net::NetworkNumber kNetB = net::NetworkNumber::FromU32(0x20);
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
  // A further drive (3 = D:) on a folder of the run.
  void AddDrive(int drive, dos::DriveKind kind, const std::string& rel = "") {
    boot::Drive d;
    d.letter = static_cast<char>('A' + drive);
    d.kind = kind;
    if (!rel.empty()) {
      MkDir(rel);
      d.host_dir = Host(rel);
    }
    drives.push_back(d);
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
    if (two_networks) inet.AddNetwork(kNetB);
    if (loss > 0) {
      inet.SetFaults(kNet, {.drop = loss});
      if (two_networks) inet.SetFaults(kNetB, {.drop = loss});
    }
    if (!capture.empty()) {
      EXPECT_EQ(inet.StartCapture(capture), net::Status::kOk);
    }
    std::unique_ptr<boot::FileServerMachine> server;
    if (network) {
      boot::FileServerSettings fss;
      fss.networks = {kNet};
      if (two_networks) fss.networks.push_back(kNetB);
      server = std::make_unique<boot::FileServerMachine>(inet, fss);
      EXPECT_TRUE(server->ok()) << server->status();
    }
    setup.serve = network;
    // The pump's run in the Windows strict mode: no call with a dead handle, and every global
    // block it took given back.
    win::testing::StrictCounts strict_start;
    win::testing::StrictVerdict verdict;
    // A test's own first and last steps run inside the strict span.
    const std::function<void()> test_start = setup.on_start, test_end = setup.on_end;
    setup.on_start = [&, test_start] {
      strict_start = win::testing::BeginStrict();
      if (test_start) test_start();
    };
    setup.on_end = [&, test_end] {
      if (test_end) test_end();
      verdict = win::testing::EndStrict(strict_start);
    };

    // The pump's workstation: C: on the run's folder, AUTOEXEC.BAT starts WIN, WIN.INI runs
    // PUMPTEST (after NLSTART on the network).
    boot::WindowsWorkstationSettings s =
        network ? netlib::NetworkLibraryWorkstation() : boot::WindowsWorkstationSettings{};
    s.dos.name = "ws1";
    if (network) {
      s.dos.network = kNet;
      s.dos.node = kPumpNode;
      s.dos.server = &server->server();
    }
    s.dos.drive_c = Host("C");
    s.dos.drives = drives;
    s.dos.on_boot = on_boot;
    fe::PUMPTEST_tSetup* fe_setup = &setup;
    s.dos.programs.push_back({"C:\\KV\\PUMPTEST.EXE", "PUMPTEST", [fe_setup] { fe::PUMPTEST_RegisterModule(fe_setup); }});
    s.run = "C:\\KV\\PUMPTEST.EXE";
    // WIN's operator ends Windows once the front end has ended, so the machine gets back to
    // its prompt and every program's state is let go.
    s.win.on_started = [this, limit] {
      win::WaitFromOutside([this] { return setup.ended; }, limit);
      if (win::SessionRunning()) win::EndSession();
    };
    boot::Workstation ws1(world, &inet, s);
    EXPECT_TRUE(ws1.ok()) << ws1.status();

    // The client's workstation.
    bool client_done = !client;
    std::unique_ptr<boot::Workstation> ws2;
    if (client) {
      boot::WindowsWorkstationSettings c = netlib::NetworkLibraryWorkstation();
      c.dos.name = "ws2";
      c.dos.network = two_networks ? kNetB : kNet;
      c.dos.node = kClientNode;
      c.dos.server = &server->server();
      t_world = this;
      c.dos.programs.push_back({"C:\\WINDOWS\\PUMPCLI.EXE", "PUMPCLI", [] {
                                  win::ModuleImage m;
                                  m.entry = "PUMPCLI";
                                  m.win_main = &ClientMain;
                                  m.imports = {"NLTRANS.DLL"};
                                  win::RegisterModuleImage(std::move(m));
                                }});
      c.win.on_started = [this, &client_done] {
        win::WaitFromOutside([this] { return setup.serving || setup.ended; }, sim::Sec(600));
        EXPECT_EQ(netlib::RunUnderLoader("PUMPCLI.EXE", "PUMPCLI", client_limit), "");
        stop_ = true;
        client_done = true;
        if (win::SessionRunning()) win::EndSession();
      };
      ws2 = std::make_unique<boot::Workstation>(world, &inet, c);
      EXPECT_TRUE(ws2->ok()) << ws2->status();
    }
    world.RunUntil([&] { return setup.ended && client_done && ws1.finished() && (!ws2 || ws2->finished()); },
                   world.Now() + limit);
    EXPECT_TRUE(setup.ended) << "the pump's front end did not end";
    EXPECT_TRUE(client_done) << "the client did not end";
    if (check_strict) {
      EXPECT_TRUE(verdict.checked);
      EXPECT_TRUE(verdict.Clean()) << verdict.Describe() << "seed " << seed_;
    }
    virtual_ns_ = world.Now();
    if (!capture.empty()) inet.StopCapture();
  }

  // Asks the pump's front end to stop serving (from the client's machine).
  void RequestStop() { stop_ = true; }
  bool stop_requested() const { return stop_; }

  uint64_t seed() const { return seed_; }
  sim::Nanos virtual_ns() const { return virtual_ns_; }

  std::vector<boot::Drive> drives;
  // Runs on the pump's machine once DOS is up (drive figures, SUBST), before AUTOEXEC.BAT.
  std::function<void()> on_boot;
  fe::PUMPTEST_tSetup setup;
  std::string log;
  bool network = false;
  // The client's workstation on a second network, reached through the file server (one router
  // hop), and the share of frames every network drops.
  bool two_networks = false;
  double loss = 0;
  sim::Nanos client_limit = sim::Sec(600);   // virtual time the client may take
  bool check_strict = true;
  // Runs on the second workstation once the pump serves.
  std::function<void()> client;
  // A pcap file of the network, when not empty.
  std::string capture;

 private:
  static int ClientMain(win::HINSTANCE, win::HINSTANCE, win::LPSTR, int) {
    PumpWorld* w = t_world;
    if (w->setup.serving) w->client();
    return 0;
  }

  static inline PumpWorld* t_world = nullptr;   // the world of the running test
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  std::string root_;
  bool stop_ = false;
  sim::Nanos virtual_ns_ = 0;
};

}  // namespace pumptest
