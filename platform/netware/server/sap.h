// The file server's service table: what it learns from Service Advertising Protocol
// responses, kept as dynamic bindery objects with a "NET_ADDRESS" property.
//
// Intake (OnResponse), per entry of a type 2 or 4 response:
//   unknown (type, name), hops < 16     -> a dynamic object of that name and type is created,
//                                          "NET_ADDRESS" segment 1 = the entry's network,
//                                          node and socket (not the packet's source)
//   known, same address, hops < 16      -> refreshed (hops and last-heard time)
//   known, same address, hops 16        -> removed at once (object deleted)
//   known, other address, fewer hops    -> replaced by the nearer one
//   known, other address, otherwise     -> ignored: the first station keeps its name until it
//                                          goes down or falls silent
//   a static object of that name exists -> ignored (the server does not overwrite objects
//                                          that SAP did not make)
// Ageing (Expire): a service not heard for age_out_ns is removed, as if it had gone down.
//
// The table is pure bookkeeping: the caller passes the time and schedules Expire at
// NextExpiryNs(); no timer runs while the table is empty.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/netware/server/bindery.h"
#include "platform/netware/server/sap_wire.h"
#include "platform/sim/time.h"

namespace nw {

// --- Types ---------------------------------------------------------------------------------

struct SapConfig {
  // Silent services go after three missed one-minute broadcasts.
  sim::Nanos age_out_ns = sim::Sec(180);
  // Security of the objects and of their "NET_ADDRESS": anyone reads, only the server writes.
  uint8_t security = 0x40;
};

struct SapService {
  uint16_t type = 0;
  std::string name;                       // upper case, as in the bindery
  NetAddress address;                     // where the service is
  uint16_t hops = 0;
  std::array<uint8_t, 4> heard_on{};      // the network the response came in on
  std::array<uint8_t, 6> heard_from{};    // the last hop it came from
  sim::Nanos last_heard_ns = 0;
};

struct SapCounters {
  uint64_t added = 0;
  uint64_t refreshed = 0;
  uint64_t replaced = 0;
  uint64_t removed_down = 0;     // hops 16
  uint64_t aged_out = 0;
  uint64_t ignored = 0;          // another station's name, a static object, a bad name
};

class SapTable {
 public:
  SapTable(Bindery* bindery, SapConfig config = {}) : bindery_(bindery), config_(config) {}

  // --- Intake and ageing -----------------------------------------------------------------
  void OnResponse(const SapPacket& packet, const std::array<uint8_t, 4>& heard_on,
                  const std::array<uint8_t, 6>& heard_from, sim::Nanos now_ns);
  // Removes every service silent for age_out_ns or longer; returns how many went.
  size_t Expire(sim::Nanos now_ns);
  // When the next service would age out; sim::kForever when the table is empty.
  sim::Nanos NextExpiryNs() const;

  // --- Queries ---------------------------------------------------------------------------
  // The known services of a type (kSapAnyType: all), nearest first, then by name.
  std::vector<SapEntry> Services(uint16_t type) const;
  const std::map<std::pair<uint16_t, std::string>, SapService>& table() const {
    return table_;
  }
  const SapCounters& counters() const { return counters_; }
  const SapConfig& config() const { return config_; }

 private:
  bool Enter(const SapEntry& e, const std::string& upper);   // creates the bindery object
  void Remove(std::map<std::pair<uint16_t, std::string>, SapService>::iterator it);

  Bindery* bindery_;
  SapConfig config_;
  std::map<std::pair<uint16_t, std::string>, SapService> table_;
  SapCounters counters_;
};

}  // namespace nw
