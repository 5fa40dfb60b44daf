// What the Status window's and the alerts' tests share: the console on a workstation beside
// the file server with the stand-in, attached as the supervisor (and, where a test asks, a
// pump's workstation serving WS1PUMP), the stand-in's call log read by procedure, and a
// golden screenshot check.
#ifndef KV_ADMIN_MONITOR_TESTS_STATUS_WORLD_H
#define KV_ADMIN_MONITOR_TESTS_STATUS_WORLD_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "admin/monitor/jst_status.h"
#include "admin/monitor/tests/standin_console.h"
#include "admin/shell/att_attach.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tmr_ntf.h"
#include "admin/shell/tests/console_testing.h"
#include "admin/trees/pump_world.h"
#include "peers/tapeserver/service.h"
#include "peers/tapeserver/store.h"
#include "peers/tapeserver/tape_server.h"
#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/kernel.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/script.h"
#include "platform/win16/user.h"
#include "tsiface/jbm_records.h"

namespace kvadmin::status_test {

using console_test::ConsoleWorkstation;
using console_test::Done;
using console_test::Helper;
using console_test::QuitConsole;
using console_test::RunSteps;
using console_test::StartSteps;
using console_test::TaskHwnd;
namespace fs = std::filesystem;

inline constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);
inline constexpr char kExe[] = "C:\\KV\\KVADMIN.EXE";

// A job's first record as the console submits one: its name and type.
inline tapeserver::Blob JobRecord(uint32_t id, const std::string& name, uint16_t type, uint8_t fill = 0) {
  JBM_tJobInfo j{};
  std::memset(static_cast<void*>(&j), fill, sizeof j);
  j.spec.job_id = id;
  j.spec.job_type = type;
  std::memset(j.name, 0, sizeof j.name);
  std::memcpy(j.name, name.data(), std::min(name.size(), sizeof j.name));
  tapeserver::Blob b(sizeof j);
  std::memcpy(b.data(), &j, sizeof j);
  return b;
}

// The console and the stand-in (with a pump when `with_pump`); the body runs attached.
class World {
 public:
  explicit World(uint64_t fallback_seed) : seed_(sim::testing::TestSeed(fallback_seed)), trace_(seed_) {
    fs::create_directories(dir_.File("C/KV"));
    fs::create_directories(dir_.File("C/WINDOWS"));
    fs::create_directories(dir_.File("pumpdisk/DATA"));
    std::ofstream(dir_.File("pumpdisk/DATA/ONE.TXT"), std::ios::binary) << std::string(3000, 'a');
    std::ofstream(dir_.File("pumpdisk/DATA/TWO.TXT"), std::ios::binary) << std::string(9000, 'b');
  }
  const sim::testing::TempFolder& dir() const { return dir_; }
  uint64_t seed() const { return seed_; }

  tapeserver::TapeServer* tape = nullptr;
  bool with_pump = false;
  PumpWorld* pump = nullptr;             // while Run runs, when with_pump
  std::function<void(tapeserver::TapeServer&)> fixture;

  void Run(const std::function<void()>& body) {
    sim::World world({.seed = seed_});
    net::Internetwork inet(&world);
    inet.AddNetwork(kNet);
    boot::FileServerSettings fss;
    fss.networks = {kNet};
    tapeserver::TapeServerConfig config;
    config.store_path = dir_.File("kvtape.db");
    { tapeserver::Store made(config.store_path); }
    fss.services = {tapeserver::StandInService(&tape, config)};
    boot::FileServerMachine server(inet, fss);
    ASSERT_TRUE(server.ok()) << server.status();
    if (fixture) fixture(*tape);
    // The pump's workstation lives no longer than the world it runs in.
    PumpWorld pump_world;
    if (with_pump) {
      fs::create_directories(dir_.File("pumpwork"));
      ASSERT_EQ(pump_world.Start(world, inet, server.server(), *tape, dir_.File("pumpdisk"), dir_.File("pumpwork")), "");
      pump = &pump_world;
    }
    boot::WindowsWorkstationSettings s = ConsoleWorkstation(kNet, &server.server(), dir_.File("C"), kExe);
    s.win_ini_more = "\n";
    bool done = false;
    s.win.on_started = [&] {
      EXPECT_TRUE(win::WaitFromOutside([] { return ATT_Dialog() != 0 && win::ScriptFinished(); }, sim::Sec(120)));
      if (with_pump) EXPECT_TRUE(pump_world.WaitReady(sim::Sec(900))) << "seed " << seed_;
      StartSteps(win::Script().Click(1));
      EXPECT_TRUE(win::WaitFromOutside([] { return SHL_IsAttached() && ATT_Dialog() == 0; }, sim::Sec(120)))
          << "seed " << seed_;
      if (SHL_IsAttached()) body();
      pump_world.Finish();
      StartSteps(win::Script().Wait(100).Answer("Yes").Wait(100).Answer("Yes"));
      if (SHL_OperationWindow() != 0) win::PostMessage(xvt::NativeHandle(SHL_OperationWindow()), win::WM_CLOSE, 0, 0);
      Done();
      SHL_SetCurrentOperation(0);
      EXPECT_TRUE(QuitConsole());
      done = true;
      if (win::SessionRunning()) win::EndSession();
    };
    boot::Workstation ws(world, &inet, std::move(s));
    ASSERT_TRUE(ws.ok()) << ws.status();
    world.RunUntil([&] { return ws.finished() && pump_world.Done(); }, world.Now() + sim::Sec(36000));
    EXPECT_TRUE(done) << "the test body did not finish; seed " << seed_;
    pump = nullptr;
  }

 private:
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  sim::testing::TempFolder dir_;
};

// The stand-in's calls of one procedure, in order.
inline std::vector<tapeserver::CallLogEntry> Calls(tapeserver::TapeServer* ts, int16_t procedure) {
  std::vector<tapeserver::CallLogEntry> out;
  for (const auto& e : ts->log().entries()) {
    if (e.procedure == procedure) out.push_back(e);
  }
  return out;
}

inline std::string Arg(const tapeserver::CallLogEntry& e, const std::string& name) {
  for (const auto& a : e.args) {
    if (a.name == name) return a.value;
  }
  return "?";
}

// Runs a body on the console's own task (whose connection the console's calls use).
using monitor_test::OnConsole;

// Lets the console run for a while (a script of one wait).
inline void Pass(uint32_t ms) { EXPECT_EQ(RunSteps(win::Script().Wait(ms)), ""); }

// Operations > Status, as the menu gives it; true once the window is up.
inline bool OpenStatus() {
  Done();
  win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1024, 0);
  return win::WaitFromOutside(
      [] { return JST_StatusWindow() != 0 && GUI_IsRegistered(JST_StatusWindow()) && win::ScriptFinished(); },
      sim::Sec(120));
}

// Chooses a row of the Status window as a person does, by its first characters.
inline void Choose(const std::string& prefix) {
  EXPECT_EQ(RunSteps(win::Script().Select(JST_kList, prefix).Wait(50)), "");
}

// A period measured on the virtual clock against the console's: its software timers count
// 250 ms ticks that the toolkit delivers on the PC's 55 ms timer (about 275 ms each).
inline bool NearPeriod(long measured_ms, long period_ms) {
  const long ticks = (period_ms + 249) / 250;
  const long expected = ticks * 2746 / 10;
  return measured_ms >= expected - 300 && measured_ms <= expected + 400;
}

inline void CheckGolden(const World& w, const std::string& name) {
  console_test::ExpectScreen(w.dir().File(name), std::string(KV_ADMIN_GOLDEN) + "/" + name);
}

}  // namespace kvadmin::status_test

#endif  // KV_ADMIN_MONITOR_TESTS_STATUS_WORLD_H
