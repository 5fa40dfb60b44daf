// The pump's workstation of the station tests (see pump_side.h).
#include "common/station/tests/pump_side.h"

#include "netlib/nlstart/install.h"
#include "platform/boot/boot.h"
#include "platform/win16/kernel.h"
#include "platform/win16/startup.h"
#include "pump/testfe/pumptest.h"

namespace stationtest {
namespace {

namespace fe = KV_PROGRAM_NS;

class Side : public PumpSide {
 public:
  Side(sim::World& world, net::Internetwork& inet, const nw::FileServer& server, uint64_t node) {
    setup_.config = fe::PUMPTEST_Config("WS2PUMP", "PUMP-PASSWORD-BYTES");
    setup_.stop = &stop_;
    setup_.log = &log_;
    boot::WindowsWorkstationSettings s = netlib::NetworkLibraryWorkstation();
    s.dos.name = "ws2";
    s.dos.network = net::NetworkNumber::FromU32(0x10);
    s.dos.node = node;
    s.dos.server = &server;
    fe::PUMPTEST_tSetup* fs = &setup_;
    s.dos.programs.push_back({"C:\\KV\\PUMPTEST.EXE", "PUMPTEST", [fs] { fe::PUMPTEST_RegisterModule(fs); }});
    s.run = "C:\\KV\\PUMPTEST.EXE";
    s.win.on_started = [this] {
      win::WaitFromOutside([this] { return setup_.ended; }, sim::Sec(7200));
      if (win::SessionRunning()) win::EndSession();
    };
    ws_ = std::make_unique<boot::Workstation>(world, &inet, s);
  }
  bool ok() const override { return ws_->ok(); }
  bool serving() const override { return setup_.serving; }
  void Stop() override { stop_ = true; }
  bool done() const override { return setup_.ended && ws_->finished(); }

 private:
  fe::PUMPTEST_tSetup setup_;
  bool stop_ = false;
  std::string log_;
  std::unique_ptr<boot::Workstation> ws_;
};

}  // namespace

std::unique_ptr<PumpSide> StartPump(sim::World& world, net::Internetwork& inet,
                                    const nw::FileServer& server, uint64_t node) {
  return std::make_unique<Side>(world, inet, server, node);
}

}  // namespace stationtest
