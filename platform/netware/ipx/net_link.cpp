// The IPX driver's link over an interface of the emulated internetwork.
#include "platform/netware/ipx/net_link.h"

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

bool NetIpxLink::Route(const NetNumber& to, NodeAddr* next_hop, uint16_t* ticks) const {
  net::NetworkNumber dst;
  dst.b = to;
  const net::Route r = inet_.Route(iface_.network(), dst);
  if (!r.reachable) return false;
  *next_hop = r.next_hop.b;
  *ticks = static_cast<uint16_t>(r.hops + 1);
  return true;
}

}  // namespace nw
