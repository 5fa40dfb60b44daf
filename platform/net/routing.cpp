/*
 * Finds shortest routes between networks by breadth-first search and turns them into a router's
 * forwarding decision. Compute fills the router list and route map that the queries read, so it
 * comes first. Router numbers are indexes into the list given to Compute.
 */
#include "platform/net/routing.h"

#include <deque>
#include <set>

namespace net {

void RouteTable::Compute(const std::vector<RouterPorts>& routers) {
  routers_ = routers;
  routes_.clear();
  std::set<NetworkNumber> networks;
  // network → routers attached to it, in router order
  std::map<NetworkNumber, std::vector<int>> attached;
  for (int r = 0; r < static_cast<int>(routers.size()); ++r)
    for (const auto& [network, node] : routers[r]) {
      networks.insert(network);
      auto& list = attached[network];
      // Routers are visited in ascending order, so comparing with the last entry is enough to list
      // a router with two ports on one network once.
      if (list.empty() || list.back() != r) list.push_back(r);
    }
  for (const NetworkNumber& from : networks) {
    routes_[{from, from}] = Route{true, 0, {}, -1};
    std::deque<NetworkNumber> queue{from};
    while (!queue.empty()) {
      const NetworkNumber at = queue.front();
      queue.pop_front();
      const Route here = routes_[{from, at}];
      for (int r : attached[at]) {
        for (const auto& [network, node] : routers[r]) {
          if (routes_.count({from, network})) continue;
          Route next{true, here.hops + 1, here.next_hop, here.router};
          // Only the first router matters to the sender. In a chain A, R0, B, R1, C, the route
          // from A to B takes R0's node on A, and the two-hop route to C inherits it.
          if (here.hops == 0) {
            next.router = r;
            for (const auto& [n2, node2] : routers[r])
              if (n2 == from) {
                next.next_hop = node2;
                break;
              }
          }
          routes_[{from, network}] = next;
          queue.push_back(network);
        }
      }
    }
  }
}

Route RouteTable::Lookup(NetworkNumber from, NetworkNumber to) const {
  if (from == to) return Route{true, 0, {}, -1};
  auto it = routes_.find({from, to});
  return it == routes_.end() ? Route{} : it->second;
}

Forward RouteTable::ForwardAt(int router, NetworkNumber destination) const {
  Forward f;
  if (router < 0 || router >= static_cast<int>(routers_.size())) return f;
  const RouterPorts& ports = routers_[router];
  for (int p = 0; p < static_cast<int>(ports.size()); ++p)
    if (ports[p].first == destination) return Forward{true, p, true, {}};
  int best_hops = 0;
  for (int p = 0; p < static_cast<int>(ports.size()); ++p) {
    const Route r = Lookup(ports[p].first, destination);
    // Skips routes that lead back through this router. In that chain, R0 asked for C passes over
    // its port on A and picks the one on B, with R1 as next hop.
    if (!r.reachable || r.router == router) continue;
    if (!f.ok || r.hops < best_hops) {
      f = Forward{true, p, false, r.next_hop};
      best_hops = r.hops;
    }
  }
  return f;
}

}  // namespace net
