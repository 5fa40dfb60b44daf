// The world of the station tests: a file server (optionally with the Tape Server stand-in as
// its service) and a Windows workstation booted from its description with the network library,
// whose operator runs CONSTEST under the loader. CONSTEST starts the thread layer and runs the
// test's body on the workstation. A failing test prints its seed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/station/tests/pump_side.h"
#include "common/threads/os_thread.h"
#include "netlib/nlimport/nlimport.h"
#include "netlib/nlstart/install.h"
#include "peers/tapeserver/service.h"
#include "peers/tapeserver/tape_server.h"
#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/kernel.h"
#include "platform/win16/startup.h"

namespace stationtest {

namespace con = KV_PROGRAM_NS;

inline constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);
inline constexpr uint64_t kConsoleNode = 0x1B0001;
inline constexpr uint64_t kServerNode = 0x1;

// The network and node of the console's workstation, of the file server, and of nobody.
inline void ConsoleAddress(uint8_t out[12], uint16_t socket_word) {
  const uint8_t a[12] = {0, 0, 0, 0x10, 0, 0, 0, 0x1B, 0, 0x01,
                         static_cast<uint8_t>(socket_word), static_cast<uint8_t>(socket_word >> 8)};
  std::memcpy(out, a, 12);
}
inline void ServerAddress(uint8_t out[12]) {
  const uint8_t a[12] = {0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0x01, 0x85, 0x39};
  std::memcpy(out, a, 12);
}
inline void NobodyAddress(uint8_t out[12]) {
  const uint8_t a[12] = {0, 0, 0, 0x10, 0, 0, 0, 0x1B, 0, 0x77, 0x85, 0x39};
  std::memcpy(out, a, 12);
}

class StationWorld {
 public:
  explicit StationWorld(uint64_t fallback_seed = 19)
      : seed_(sim::testing::TestSeed(fallback_seed)), trace_(seed_) {
    char tmpl[] = "/tmp/kvstationXXXXXX";
    root_ = ::mkdtemp(tmpl) ? tmpl : "";
    EXPECT_FALSE(root_.empty());
  }
  ~StationWorld() {
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }

  std::string Path(const std::string& name) const { return root_ + "/" + name; }

  // Runs the world until CONSTEST's body has returned and the workstation is back at its prompt.
  void Run(sim::Nanos limit = sim::Sec(3600)) {
    sim::World world({.seed = seed_});
    net::Internetwork inet(&world);
    inet.AddNetwork(kNet);
    if (!capture.empty()) {
      EXPECT_EQ(inet.StartCapture(capture), net::Status::kOk);
    }
    boot::FileServerSettings fs{.networks = {kNet}};
    fs.node = kServerNode;
    tape = nullptr;
    if (tape_server) fs.services.push_back(tapeserver::StandInService(&tape));
    for (const boot::ServerService& s : services) fs.services.push_back(s);
    boot::FileServerMachine server(inet, fs);
    ASSERT_TRUE(server.ok()) << server.status();
    if (script && tape) script(*tape);
    pump_ = pump_node != 0 ? StartPump(world, inet, server.server(), pump_node) : nullptr;
    if (pump_) {
      ASSERT_TRUE(pump_->ok());
    }

    bool done = false;
    boot::WindowsWorkstationSettings s = netlib::NetworkLibraryWorkstation();
    s.dos.name = "ws1";
    s.dos.network = kNet;
    s.dos.node = kConsoleNode;
    s.dos.server = &server.server();
    t_world = this;
    s.dos.programs.push_back({"C:\\WINDOWS\\CONSTEST.EXE", "CONSTEST", [] {
                                win::ModuleImage m;
                                m.entry = "CONSTEST";
                                m.module_name = "CONSTEST";
                                m.win_main = &Main;
                                m.imports = {"NLTRANS.DLL", "NWNETAPI.DLL", "NWIPXSPX.DLL"};
                                win::RegisterModuleImage(std::move(m));
                              }});
    s.win.on_started = [this, &done] {
      EXPECT_EQ(netlib::RunUnderLoader("CONSTEST.EXE", "CONSTEST"), "");
      if (pump_) pump_->Stop();
      done = true;
      if (win::SessionRunning()) win::EndSession();
    };
    boot::Workstation ws(world, &inet, s);
    ASSERT_TRUE(ws.ok()) << ws.status();
    world.RunUntil([&] { return done && ws.finished() && (!pump_ || pump_->done()); },
                   world.Now() + limit);
    EXPECT_TRUE(!pump_ || pump_->done()) << "the pump did not end";
    EXPECT_TRUE(ran_) << "CONSTEST's body did not run";
    EXPECT_TRUE(done && ws.finished()) << "the workstation did not get back to its prompt";
    if (after && tape) after(*tape);
    tape = nullptr;   // the file server ends it
    pump_.reset();
    if (!capture.empty()) inet.StopCapture();
  }

  bool tape_server = true;
  std::vector<boot::ServerService> services;
  std::function<void(tapeserver::TapeServer&)> script;   // before the world runs
  std::function<void()> body;                            // on ws1, inside CONSTEST
  std::function<void(tapeserver::TapeServer&)> after;    // once the world has run
  std::string capture;                                   // a pcap file, when not empty
  tapeserver::TapeServer* tape = nullptr;
  uint64_t pump_node = 0;                                // a pump's workstation there, when not 0
  // Whether the pump serves (the body waits for it).
  bool PumpServing() const { return pump_ && pump_->serving(); }

 private:
  std::unique_ptr<PumpSide> pump_;
  static int Main(win::HINSTANCE, win::HINSTANCE, win::LPSTR, int) {
    StationWorld* w = t_world;
    EXPECT_EQ(con::OS_InitThreads(), 0);
    w->ran_ = true;
    if (w->body) w->body();
    con::OS_KillAllThreads();
    con::NL_RESET();
    return 0;
  }

  static inline StationWorld* t_world = nullptr;   // the world of the running test
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  std::string root_;
  bool ran_ = false;
};

}  // namespace stationtest
