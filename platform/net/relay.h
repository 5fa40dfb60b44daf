// The host-mode relay: a UDP service that carries IPX frames between member processes. A
// member joins with a (network, node); frames go by immediate node to the member with that
// node on the same network, or to every other member of the network for the broadcast node.
// The relay may host routers between networks, which forward as the simulated ones do
// (transport control + 1, dropped at 16, next hop by route table, no broadcasts).
//
// Admission: the last join of a (network, node) wins, so a restarted member (a new UDP
// endpoint) takes its node back; a router's node, zero and broadcast are refused. Frames whose
// source is not a node the sending endpoint holds are dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/address.h"
#include "platform/net/capture.h"
#include "platform/net/routing.h"
#include "platform/net/status.h"
#include "platform/net/udp.h"

namespace net {

struct RelayRouter {
  std::string name;
  RouterPorts ports;
};

struct RelayConfig {
  std::string listen = "127.0.0.1:0";   // port 0: the system picks one
  std::vector<RelayRouter> routers;
  int64_t lifetime_ms = 0;              // Run() returns after this long; 0: until Stop()
  std::string capture;                  // a pcap file of every frame carried; empty: none
};

struct RelayCounters {
  uint64_t datagrams = 0;
  uint64_t joins = 0;
  uint64_t refused = 0;
  uint64_t frames_in = 0;
  uint64_t frames_out = 0;
  uint64_t forwarded = 0;       // by the relay's routers
  uint64_t dropped_bad = 0;     // malformed datagrams or packets
  uint64_t dropped_spoofed = 0; // a source the sender has not joined
  uint64_t dropped_no_receiver = 0;
  uint64_t dropped_hop_limit = 0;
  uint64_t dropped_no_route = 0;
};

class Relay {
 public:
  Relay() = default;
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // kIoError also when the capture file cannot be created.
  Status Open(const RelayConfig& config);
  udp::Endpoint endpoint() const { return local_; }   // valid after Open
  // Serves until Stop() (any thread) or the lifetime ends.
  Status Run();
  void Stop() { stop_ = true; }
  const RelayCounters& counters() const { return counters_; }   // after Run returns
  uint64_t CapturedFrames() const { return capture_.frames(); }

  // One datagram from `from`, as Run handles it (exposed for tests without threads).
  void Handle(const udp::Endpoint& from, std::span<const uint8_t> datagram);

 private:
  using Member = std::pair<NetworkNumber, Node>;
  void Route(NetworkNumber network, Node immediate, Node source, std::vector<uint8_t> packet);
  void SendFrame(const udp::Endpoint& to, NetworkNumber network, const Node& immediate,
                 const Node& source, std::span<const uint8_t> packet);
  int RouterAt(NetworkNumber network, const Node& node) const;

  RelayConfig config_;
  int fd_ = -1;
  udp::Endpoint local_;
  std::atomic<bool> stop_{false};
  std::map<Member, udp::Endpoint> members_;
  RouteTable routes_;
  RelayCounters counters_;
  CaptureWriter capture_;
};

}  // namespace net
