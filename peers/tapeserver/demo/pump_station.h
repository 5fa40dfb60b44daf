// A pump's workstation as the main job and the host runtime boot it: DOS with C: on a host
// folder (only read), D: the workstation's own system folder (AUTOEXEC.BAT starting WIN,
// WIN.INI loading NLSTART and running KVPumpW with its KVPump.CFG), E: a folder restores go
// to; then Windows, and KVPumpW serving.
//
//   PreparePumpSystem(D:'s folder) ──► AddPumpStation(world, inet, ...) ──► the machine boots
//   ──► Windows starts ──► on_windows(): the caller's steps inside WIN (PumpServing(),
//   PumpLog(), StopPump() are for them) ──► Windows ends, the machine's shell returns.
//
// The pump's password: what the workstation's KVPump.CFG keeps (PumpStoredPassword), the
// typed password scrambled with the pump's name.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/internetwork.h"
#include "platform/netware/ipx/wire.h"
#include "platform/sim/world.h"
#include "platform/win16/types.h"

namespace nw {
class ClientStack;
}

namespace tapeserver::demo {

inline constexpr char kPumpName[] = "WS1PUMP";
inline constexpr char kPumpPassword[] = "KV-PUMP-PASSWORD";   // as typed; the demo's own
inline constexpr uint64_t kPumpNode = 0x1B0001;

// The 32 bytes KVPump.CFG keeps and a registration holds.
std::array<uint8_t, 32> PumpStoredPassword();

// Writes the system folder (D:) of the pump's workstation; false when it cannot.
bool PreparePumpSystem(const std::string& sys_dir);

struct PumpStationSetup {
  std::string drive_c;       // C:, only read
  std::string sys_dir;       // D:, prepared by PreparePumpSystem
  std::string restore_dir;   // E:; empty: none
  net::NetworkNumber network;
  uint64_t node = kPumpNode;
  nw::IpxAddress file_server;   // the client's preferred server (network and node)
  // Runs inside WIN once it started, on the workstation's machine; Windows ends after it.
  std::function<void()> on_windows;
};

struct PumpStation {
  sim::Machine* machine = nullptr;
  std::unique_ptr<nw::ClientStack> stack;
  bool done = false;         // the machine's shell returned
  ~PumpStation();
};

// Adds the machine to the world and starts it booting.
std::unique_ptr<PumpStation> AddPumpStation(sim::World& world, net::Internetwork& inet,
                                            const PumpStationSetup& setup);

// Inside WIN, from its operator's steps: waits (up to `limit`) for KVPumpW to show its name,
// then true when it serves (its log has no start failure).
bool PumpServing(sim::Nanos limit);
// KVPumpW's log list, one line each.
std::string PumpLog();
// Tells KVPumpW to exit and waits (up to `limit`) until it has.
bool StopPump(sim::Nanos limit = sim::Sec(600));
// The status KVPumpW shows ("Idle", "Backup In Progress", ...; "" when not there).
std::string PumpStatus();
// KVPumpW's main window (0 when not there).
win::HWND PumpWindow();

}  // namespace tapeserver::demo
