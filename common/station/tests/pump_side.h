// A second workstation for the station tests: a Windows workstation serving the pump (KVPumpW
// started from WIN.INI with its KVPump.CFG), so that the console's queries meet the pump's
// station services.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/net/internetwork.h"
#include "platform/netware/server/file_server.h"
#include "platform/sim/world.h"

namespace stationtest {

class PumpSide {
 public:
  virtual ~PumpSide() = default;
  virtual bool ok() const = 0;
  virtual bool serving() const = 0;   // the pump's server runs (read from other machines)
  virtual void Stop() = 0;            // asks the pump to stop serving
  virtual bool done() const = 0;      // the pump ended and its machine is back at its prompt
};

// The pump "WS2PUMP" on network 10 at `node`.
std::unique_ptr<PumpSide> StartPump(sim::World& world, net::Internetwork& inet,
                                    const nw::FileServer& server, uint64_t node);

}  // namespace stationtest
