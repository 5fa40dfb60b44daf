// The IPX driver's link over an interface of the emulated internetwork.
#include "platform/netware/ipx/net_link.h"

#include <algorithm>

namespace nw {

void NetIpxLink::SetReceiver(Receiver receiver) {
  if (!receiver) {
    iface_.SetReceiveHandler(nullptr);
    return;
  }
  iface_.SetReceiveHandler(
      [r = std::move(receiver)](net::Interface&, std::span<const uint8_t> frame,
                                const net::Node& source) { r(frame, source.b); });
}

void NetIpxLink::Send(const NodeAddr& immediate, std::span<const uint8_t> frame) {
  net::Node n;
  n.b = immediate;
  if (iface_.Send(n, frame) != net::Status::kOk) ++refused_;
}

namespace {

// The transport time of one network: a largest packet's latency and serialisation, in
// whole ticks of the PC clock rounded up, at least one.
uint16_t NetworkTicks(const net::Internetwork& inet, net::NetworkNumber n) {
  const net::LinkSettings* l = inet.Link(n);
  if (!l) return 1;
  sim::Nanos ns = l->latency_ns;
  if (l->bandwidth_bps != 0) {
    ns += static_cast<sim::Nanos>(l->max_packet * 8 * sim::kNsPerSec / l->bandwidth_bps);
  }
  const sim::Nanos ticks = (ns + sim::kPcTickNs - 1) / sim::kPcTickNs;
  return static_cast<uint16_t>(std::clamp<sim::Nanos>(ticks, 1, 0xFFFF));
}

}  // namespace

uint16_t NetIpxLink::LocalTicks() const { return NetLinkLocalTicks(inet_, iface_); }

bool NetIpxLink::Route(const NetNumber& to, NodeAddr* next_hop, uint16_t* ticks) const {
  return NetLinkRoute(inet_, iface_, to, next_hop, ticks);
}

uint16_t NetLinkLocalTicks(const net::Internetwork& inet, const net::Interface& iface) {
  return NetworkTicks(inet, iface.network());
}

bool NetLinkRoute(net::Internetwork& inet, const net::Interface& iface,
                  const NetNumber& to, NodeAddr* next_hop, uint16_t* ticks) {
  net::NetworkNumber dst;
  dst.b = to;
  const net::Route r = inet.Route(iface.network(), dst);
  if (!r.reachable) return false;
  *next_hop = r.next_hop.b;
  // Walk the route network by network: at each router, the port whose network is one
  // router closer to the destination.
  uint32_t total = NetworkTicks(inet, iface.network());
  net::Route step = r;
  for (int guard = 0; step.hops > 0 && step.router >= 0 && guard < 16; ++guard) {
    const net::Router& router = *inet.routers()[static_cast<size_t>(step.router)];
    bool moved = false;
    for (const net::Interface* port : router.ports()) {
      const net::Route rest = inet.Route(port->network(), dst);
      if (rest.reachable && rest.hops == step.hops - 1) {
        total += NetworkTicks(inet, port->network());
        step = rest;
        moved = true;
        break;
      }
    }
    if (!moved) break;
  }
  // Through routers whose walk failed, at least one tick per network.
  total = std::max<uint32_t>(total, static_cast<uint32_t>(r.hops + 1));
  *ticks = static_cast<uint16_t>(std::min<uint32_t>(total, 0xFFFF));
  return true;
}

}  // namespace nw
