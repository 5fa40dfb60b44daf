// The server side of the workstations' bindery calls: one request packet in, one reply
// packet out, answered from the server's bindery with the caller's access rights.
//
// Retries: a client that hears no reply sends the same request again with the same id.
// The service keeps, per source address, its last reply; a request whose (function, id)
// equals it gets that reply again without running twice, so a create or delete whose reply
// was lost is not answered "already exists" or "no such object" on its retry.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <vector>

#include "platform/netware/server/bindery.h"
#include "platform/netware/server/bindery_wire.h"
#include "platform/netware/server/sessions.h"

namespace nw {

// --- Types ---------------------------------------------------------------------------------

struct BinderyServiceCounters {
  uint64_t requests = 0;     // decoded and run
  uint64_t repeated = 0;     // answered from the reply cache
  uint64_t malformed = 0;    // not answered
};

class BinderyService {
 public:
  explicit BinderyService(Bindery* bindery) : bindery_(bindery) {}

  // The server's sessions and identity for the session functions (61h to 73h); without them
  // those functions fail with 255.
  struct Identity {
    std::string name;
    uint8_t major = 3, minor = 11, revision = 0;
  };
  void SetSessions(Sessions* sessions, Identity identity) {
    sessions_ = sessions;
    identity_ = std::move(identity);
  }

  // --- Requests --------------------------------------------------------------------------
  // Runs one request that came from `from` (the IPX source: network, node, socket). False
  // when the bytes are not a well-formed request: nothing is answered. Else *reply holds
  // the reply's bytes (IPX data).
  bool Handle(std::span<const uint8_t> request, const NetAddress& from,
              const BinderyCaller& caller, std::vector<uint8_t>* reply);

  // Runs a decoded request against the bindery (no cache); for the server's own callers.
  // `from` is the station of the session functions.
  BinderyReply Run(const BinderyRequest& q, const BinderyCaller& caller,
                   const NetAddress& from = {});

  const BinderyServiceCounters& counters() const { return counters_; }

 private:
  struct Cached {
    uint8_t function = 0;
    uint16_t request_id = 0;
    std::vector<uint8_t> reply;
  };
  static constexpr size_t kCacheLimit = 1024;   // source addresses remembered

  BinderyReply RunSession(const BinderyRequest& q, const BinderyCaller& caller,
                          const NetAddress& from);

  Bindery* bindery_;
  Sessions* sessions_ = nullptr;
  Identity identity_;
  std::map<std::array<uint8_t, kNetAddressSize>, Cached> cache_;
  std::deque<std::array<uint8_t, kNetAddressSize>> cache_order_;
  BinderyServiceCounters counters_;
};

}  // namespace nw
