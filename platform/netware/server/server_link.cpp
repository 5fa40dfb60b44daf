// The IPX driver's link on the file server machine.
#include "platform/netware/server/server_link.h"

#include "platform/netware/ipx/net_link.h"

namespace nw {

// Hooks one of the server's interfaces for a driver: frames the server leaves unclaimed there go
// up to the driver's receiver, and the driver's frames go out the same way. The link holds
// references, so the internetwork, server and interface must outlive it.
ServerIpxLink::ServerIpxLink(net::Internetwork& inet, FileServer& server, size_t port)
    : inet_(inet), server_(server), iface_(*server.interfaces().at(port)) {}

// Unhooks the closure, which would otherwise outlive the link with its copy of the receiver.
ServerIpxLink::~ServerIpxLink() { server_.SetUnclaimedReceiver(&iface_, nullptr); }

void ServerIpxLink::SetReceiver(Receiver receiver) {
  if (!receiver) {
    server_.SetUnclaimedReceiver(&iface_, nullptr);
    return;
  }
  server_.SetUnclaimedReceiver(
      &iface_, [r = std::move(receiver)](std::span<const uint8_t> frame,
                                         const net::Node& last_hop) { r(frame, last_hop.b); });
}

// A refused frame is just counted; the caller gets no error.
void ServerIpxLink::Send(const NodeAddr& immediate, std::span<const uint8_t> frame) {
  net::Node n;
  n.b = immediate;
  if (iface_.Send(n, frame) != net::Status::kOk) ++refused_;
}

uint16_t ServerIpxLink::LocalTicks() const { return NetLinkLocalTicks(inet_, iface_); }

bool ServerIpxLink::Route(const NetNumber& to, NodeAddr* next_hop, uint16_t* ticks) const {
  return NetLinkRoute(inet_, iface_, to, next_hop, ticks);
}

}  // namespace nw
