// The pump's workstation beside the console (pump_world.h).
#include "admin/trees/pump_world.h"

#include "peers/tapeserver/console_jobs.h"
#include "peers/tapeserver/demo/pump_station.h"
#include "peers/tapeserver/jobs.h"
#include "peers/tapeserver/pump_finder.h"
#include "peers/tapeserver/tape_server.h"
#include "platform/win16/kernel.h"

namespace kvadmin {

// Runs a pump's workstation in the simulated world and shares its progress with the caller through
// three flags in one heap-held state. Start builds the job runner and the station; the station's
// own steps then set serving and ready, wait for finish and stop the pump. WaitReady and Finish
// are the caller's side of that exchange, so the state must outlive the station's steps.
struct PumpWorld::State {
  std::unique_ptr<tapeserver::demo::PumpStation> station;
  std::unique_ptr<tapeserver::JobRunner> runner;
  std::unique_ptr<tapeserver::ConsoleJobs> console_jobs;   // the console's jobs run by the runner
  bool serving = false, ready = false, finish = false;
};

PumpWorld::PumpWorld() : s_(std::make_unique<State>()) {}

PumpWorld::~PumpWorld() {
  // Users go before what they use: the console jobs were built on a reference to the runner.
  s_->console_jobs.reset();
  s_->runner.reset();
  s_->station.reset();
}

std::string PumpWorld::Start(sim::World& world, net::Internetwork& inet, nw::FileServer& server,
                             tapeserver::TapeServer& tape, const std::string& drive_c, const std::string& work,
                             const std::string& drive_e) {
  if (!tapeserver::demo::PreparePumpSystem(work + "/D")) return "cannot write " + work;
  // A pump already in the store is kept as it is.
  if (!tape.store().Pump(tapeserver::demo::kPumpName)) {
    tape.AddPump(tapeserver::demo::kPumpName, tapeserver::demo::kPumpPassword);
  }
  s_->runner = std::make_unique<tapeserver::JobRunner>(tape, tape.store(), work);
  s_->console_jobs = std::make_unique<tapeserver::ConsoleJobs>(tape, *s_->runner);
  tapeserver::demo::PumpStationSetup ps;
  ps.drive_c = drive_c;
  ps.sys_dir = work + "/D";
  ps.restore_dir = drive_e;
  const net::IpxAddress sa = server.Address(0);
  ps.network = sa.network;
  ps.file_server = nw::IpxAddress{sa.network.b, sa.node.b, 0};
  State* st = s_.get();
  tapeserver::TapeServer* ts = &tape;
  // Raw pointers are captured, so the tape server too must live until these steps end.
  ps.on_windows = [st, ts] {
    st->serving = tapeserver::demo::PumpServing(sim::Sec(600));
    if (st->serving) win::WaitFromOutside([&] { return !tapeserver::SapPumps(*ts).empty(); }, sim::Sec(120));
    // Set even when serving failed, so WaitReady returns false promptly instead of using up its
    // limit.
    st->ready = true;
    // Holds the pump open until Finish, or for at most 86400 seconds.
    win::WaitFromOutside([st] { return st->finish; }, sim::Sec(86400));
    tapeserver::demo::StopPump();
  };
  s_->station = tapeserver::demo::AddPumpStation(world, inet, ps);
  if (!s_->station) return "the pump's workstation cannot be attached";
  return "";
}

bool PumpWorld::WaitReady(sim::Nanos limit) {
  return win::WaitFromOutside([this] { return s_->ready; }, limit) && s_->serving;
}

void PumpWorld::Finish() { s_->finish = true; }

// Also true before Start or after it failed to add a station, so a loop waiting on it cannot hang
// there.
bool PumpWorld::Done() const { return !s_->station || s_->station->done; }

tapeserver::JobRunner* PumpWorld::runner() const { return s_->runner.get(); }

}  // namespace kvadmin
