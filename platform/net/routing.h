// Routes over an internetwork of routers: the number of routers between two networks and the
// next hop, by breadth-first search over the routers' ports. Pure computation, shared by the
// simulated internetwork and the host relay.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/net/address.h"

namespace net {

// One router's ports: (network, the router's node on it), in the router's own order.
using RouterPorts = std::vector<std::pair<NetworkNumber, Node>>;

struct Route {
  bool reachable = false;
  int hops = 0;          // routers passed; 0 on the same network
  Node next_hop{};       // the first router's node on the source network (zero when hops == 0)
  int router = -1;       // index of that router, -1 when hops == 0
};

// What a router does with a packet for `destination` arriving on any of its ports.
struct Forward {
  bool ok = false;
  int out_port = -1;     // index into the router's ports
  bool direct = false;   // the destination network is on out_port: deliver to the node itself
  Node next_hop{};       // else the next router's node on out_port's network
};

class RouteTable {
 public:
  // Routes over `routers`; ties go to the router added first, then to its first port.
  void Compute(const std::vector<RouterPorts>& routers);
  Route Lookup(NetworkNumber from, NetworkNumber to) const;
  Forward ForwardAt(int router, NetworkNumber destination) const;

 private:
  std::vector<RouterPorts> routers_;
  std::map<std::pair<NetworkNumber, NetworkNumber>, Route> routes_;
};

}  // namespace net
