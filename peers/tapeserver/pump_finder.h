// Finding pumps: the services of type 0x0599 that the file server has heard advertised by SAP
// (names "KVPUMP_0120_" and the station's network and node), and the identify exchange with a
// pump's station socket 83 D3, whose reply names its RPC socket and carries its station
// record. Runs on a fiber of the file server machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peers/tapeserver/station_wire.h"
#include "platform/netware/ipx/wire.h"

namespace tapeserver {

class TapeServer;

constexpr uint16_t kPumpSapType = 0x0599;
inline constexpr char kPumpSapPrefix[] = "KVPUMP_0120_";

struct FoundPump {
  std::string sap_name;
  nw::IpxAddress station;       // its station socket (83 D3)
  nw::IpxAddress rpc;           // its RPC endpoint, from the identify reply
  StationRecord record;         // from the identify reply (its password field is not kept)
};

// The pumps advertised now, nearest first.
std::vector<FoundPump> SapPumps(TapeServer& ts);

// Identify (kind 1) or start and identify (kind 4) to the pump's station socket; fills
// out->rpc and out->record from the reply. False when no reply came within timeout_ticks.
bool IdentifyPump(TapeServer& ts, uint8_t kind, FoundPump* out, uint32_t timeout_ticks = 36);

// The advertised pump whose station record carries `name` (without regard to case): each
// advertised pump is asked who it is. False when none answers with that name.
bool FindPump(TapeServer& ts, const std::string& name, FoundPump* out);

}  // namespace tapeserver
