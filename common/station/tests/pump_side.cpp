// The pump's workstation of the station tests (see pump_side.h).
#include "common/station/tests/pump_side.h"

#include "netlib/nlstart/install.h"
#include "platform/boot/boot.h"
#include "platform/win16/kernel.h"
#include "platform/win16/startup.h"
#include "pump/kvpumpw/install.h"

namespace stationtest {
namespace {

// Boots a second simulated Windows workstation whose run entry starts the pump, and lets a test on
// another machine steer it through flags. The machine's own thread watches the pump, publishes
// serving_ and waits for stop_. Then it shuts the pump down, sets ended_ and closes the session,
// and done() also waits for the workstation itself to finish.
class Side : public PumpSide {
 public:
  Side(sim::World& world, net::Internetwork& inet, const nw::FileServer& server, uint64_t node) {
    boot::WindowsWorkstationSettings s = netlib::NetworkLibraryWorkstation();
    s.dos.name = "ws2";
    s.dos.network = net::NetworkNumber::FromU32(0x10);
    s.dos.node = node;
    s.dos.server = &server;
    s.dos.programs.push_back(kvpumpw::KvPumpWProgram("C:\\KV\\KVPUMPW.EXE"));
    s.dos.files.push_back({"C:\\KV\\KVPUMP.CFG", kvpumpw::KvPumpWConfigFile("WS2PUMP", "pump-password")});
    s.run = "C:\\KV\\KVPUMPW.EXE";
    s.win.on_started = [this] {
      // Serving is noted on this machine's own thread, where the pump's state lives.
      win::WaitFromOutside([this] { return (serving_ = kvpumpw::KvPumpWServing()) || stop_; }, sim::Sec(7200));
      win::WaitFromOutside([this] { return stop_; }, sim::Sec(7200));
      serving_ = false;
      // serving_ is already false here, so no other machine sees the pump as serving while it
      // shuts down. ended_ follows the exit call, so done() cannot turn true before that call has
      // returned.
      kvpumpw::KvPumpWExit(sim::Sec(600));
      ended_ = true;
      if (win::SessionRunning()) win::EndSession();
    };
    ws_ = std::make_unique<boot::Workstation>(world, &inet, s);
  }
  bool ok() const override { return ws_->ok(); }
  bool serving() const override { return serving_; }
  void Stop() override { stop_ = true; }
  bool done() const override { return ended_ && ws_->finished(); }

 private:
  bool stop_ = false;
  bool serving_ = false;
  bool ended_ = false;
  std::unique_ptr<boot::Workstation> ws_;
};

}  // namespace

std::unique_ptr<PumpSide> StartPump(sim::World& world, net::Internetwork& inet,
                                    const nw::FileServer& server, uint64_t node) {
  return std::make_unique<Side>(world, inet, server, node);
}

}  // namespace stationtest
