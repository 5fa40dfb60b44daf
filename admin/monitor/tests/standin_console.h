// The console on a workstation beside a file server with the stand-in, attached as the
// supervisor; the test's body runs with the console up and reaches the stand-in for its
// fixtures (logs, completions, pumps on the network). A failing run prints its seed.
#ifndef KV_ADMIN_MONITOR_TESTS_STANDIN_CONSOLE_H
#define KV_ADMIN_MONITOR_TESTS_STANDIN_CONSOLE_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "admin/shell/att_attach.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tests/console_testing.h"
#include "admin/shell/tmr_ntf.h"
#include "common/station/pcp_station.h"
#include "peers/tapeserver/service.h"
#include "peers/tapeserver/station_wire.h"
#include "peers/tapeserver/store.h"
#include "peers/tapeserver/tape_server.h"
#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/netware/server/sap.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/kernel.h"
#include "platform/win16/script.h"
#include "platform/win16/user.h"
#include "tsiface/adm_job.h"

namespace kvadmin::monitor_test {

namespace fs = std::filesystem;

constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);

using console_test::ReadFile;

// Runs `job` on the console's own task, as the console's windows run their handlers: the
// shell's tick delivers a software timer's event to a window of the helper's, whose handler
// runs the job. Remote calls go over the connection of the task that makes them, so the
// console's windows must be made and driven there. Returns once the job has run.
struct ConsoleJob {
  std::function<void()> job;
  bool ran = false;
  xvt::WINDOW window = 0;
};
inline ConsoleJob& TheConsoleJob() {
  static ConsoleJob j;
  return j;
}
inline long ConsoleJobHandler(xvt::WINDOW w, xvt::Event* ev) {
  ConsoleJob& j = TheConsoleJob();
  if (ev->type != xvt::E_TIMER || !j.job) return 0;
  TMR_KillTimer(w);
  std::function<void()> job = std::move(j.job);
  j.job = nullptr;
  job();
  j.ran = true;
  return 0;
}
inline void OnConsole(console_test::Helper& h, std::function<void()> job) {
  ConsoleJob& j = TheConsoleJob();
  h.Do([&] {
    if (j.window == 0 || !xvt::IsAlive(j.window))
      j.window = xvt::CreateWin(xvt::W_PLAIN, xvt::Rect{0, 0, 1, 1}, "", 0, SHL_State()->task, xvt::WSF_INVISIBLE,
                                xvt::kAllEvents, &ConsoleJobHandler, 0);
  });
  ASSERT_NE(j.window, 0u);
  j.job = std::move(job);
  j.ran = false;
  h.Do([&] { TMR_SetTimer(j.window, 1); });
  ASSERT_TRUE(win::WaitFromOutside([&] { return j.ran; }, sim::Sec(3600)));
}

class StandInConsole {
 public:
  // `ini`: the console's kvadmin.ini (none: the defaults).
  explicit StandInConsole(uint64_t fallback_seed, const std::string& ini = "")
      : seed_(sim::testing::TestSeed(fallback_seed)), trace_(seed_) {
    fs::create_directories(dir_.File("C/KV"));
    fs::create_directories(dir_.File("C/WINDOWS"));
    if (!ini.empty()) std::ofstream(dir_.File("C/WINDOWS/kvadmin.ini"), std::ios::binary) << ini;
  }
  const sim::testing::TempFolder& dir() const { return dir_; }
  uint64_t seed() const { return seed_; }
  tapeserver::TapeServer* tape() const { return tape_; }
  bool new_database = false;   // the stand-in makes its store at start: the attach finds it new
  // False: the Attach dialog stays open for the body, which attaches from a task of its own
  // (whose calls then have the connection); the stand-in asks no identity.
  bool attach_by_dialog = true;
  sim::World* world() const { return world_; }
  net::Internetwork* inet() const { return inet_; }

  // A station on the console's network that advertises itself as a pump named `name` (SAP
  // "KVPUMP_0120_" + name); the stand-in knows its station record from `station`.
  void AdvertisePump(const std::string& name, uint64_t node, tapeserver::TapeServer::PumpStation station) {
    net::Interface* iface = inet_->Attach(world_->AddMachine({.name = "pc" + std::to_string(node & 0xFFFF)}), kNet,
                                          net::Node::FromU64(node));
    ASSERT_NE(iface, nullptr);
    tape_->SetPumpStation(name, std::move(station));
    nw::SapPacket p;
    p.operation = nw::kSapGeneralResponse;
    p.entries.push_back({0x0599, "KVPUMP_0120_" + name, nw::ToNetAddress(iface->Address(0x83D3)), 1});
    std::vector<uint8_t> data;
    nw::EncodeSap(p, &data);
    net::IpxHeader h;
    h.packet_type = 0;
    h.destination = {net::kThisNetwork, net::kBroadcastNode, nw::kSapSocket};
    h.source = iface->Address(nw::kSapSocket);
    ASSERT_EQ(iface->Send(net::kBroadcastNode, net::BuildIpxPacket(h, data)), net::Status::kOk);
  }

  // Runs `before` on the stand-in once it is up (before the console starts), then the body
  // with the console attached.
  void Run(const std::function<void()>& body, const std::function<void()>& before = nullptr) {
    sim::World world({.seed = seed_});
    world_ = &world;
    net::Internetwork inet(&world);
    inet_ = &inet;
    inet.AddNetwork(kNet);
    boot::FileServerSettings fss;
    fss.networks = {kNet};
    tapeserver::TapeServerConfig config;
    config.store_path = dir_.File("kvtape.db");
    config.strict_identity = attach_by_dialog;
    if (!new_database) tapeserver::Store made(config.store_path);
    fss.services = {tapeserver::StandInService(&tape_, config)};
    boot::FileServerMachine server(inet, fss);
    ASSERT_TRUE(server.ok()) << server.status();
    boot::WindowsWorkstationSettings s =
        console_test::ConsoleWorkstation(kNet, &server.server(), dir_.File("C"), "C:\\KV\\KVADMIN.EXE");
    s.win_ini_more = "\n";
    bool done = false;
    s.win.on_started = [&] {
      EXPECT_TRUE(win::WaitFromOutside([] { return win::FindWindow("NLSTART", nullptr) != 0; }, sim::Sec(60)));
      EXPECT_TRUE(win::WaitFromOutside([] { return ATT_Dialog() != 0 && win::ScriptFinished(); }, sim::Sec(120)));
      if (attach_by_dialog) {
        console_test::StartSteps(win::Script().Click(1));
        EXPECT_TRUE(win::WaitFromOutside([] { return SHL_IsAttached() && ATT_Dialog() == 0; }, sim::Sec(120)))
            << "seed " << seed_;
      }
      if (SHL_IsAttached() || !attach_by_dialog) body();
      SHL_SetCurrentOperation(0);
      EXPECT_TRUE(console_test::QuitConsole()) << "seed " << seed_;
      done = true;
      if (win::SessionRunning()) win::EndSession();
    };
    boot::Workstation ws(world, &inet, std::move(s));
    ASSERT_TRUE(ws.ok()) << ws.status();
    if (before) {
      world.RunUntil([&] { return tape_ != nullptr; }, world.Now() + sim::Sec(60));
      ASSERT_NE(tape_, nullptr);
      before();
    }
    world.RunUntil([&] { return ws.finished(); }, world.Now() + sim::Sec(36000));
    EXPECT_TRUE(done) << "the test body did not finish; seed " << seed_;
    world_ = nullptr;
    inet_ = nullptr;
    tape_ = nullptr;
  }

 private:
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  sim::testing::TempFolder dir_;
  tapeserver::TapeServer* tape_ = nullptr;
  sim::World* world_ = nullptr;
  net::Internetwork* inet_ = nullptr;
};

}  // namespace kvadmin::monitor_test

#endif  // KV_ADMIN_MONITOR_TESTS_STANDIN_CONSOLE_H
