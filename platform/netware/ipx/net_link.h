// The IPX driver's link over an interface of the emulated internetwork.
#pragma once

#include "platform/net/internetwork.h"
#include "platform/netware/ipx/link.h"

namespace nw {

class NetIpxLink : public IpxLink {
 public:
  // `iface` belongs to `inet` and to the machine the driver runs on.
  NetIpxLink(net::Internetwork& inet, net::Interface& iface) : inet_(inet), iface_(iface) {}
  ~NetIpxLink() override { iface_.SetReceiveHandler(nullptr); }

  NetNumber network() const override { return iface_.network().b; }
  NodeAddr node() const override { return iface_.node().b; }
  size_t max_packet() const override { return iface_.max_packet(); }
  void SetReceiver(Receiver receiver) override;
  void Send(const NodeAddr& immediate, std::span<const uint8_t> frame) override;
  // Ticks: each network the route crosses, the own one included, counts the time a
  // largest packet takes on it (latency and serialisation), at least one tick. On 10 Mbit/s
  // Ethernet that is one tick per network: the routers passed plus one.
  uint16_t LocalTicks() const override;
  bool Route(const NetNumber& to, NodeAddr* next_hop, uint16_t* ticks) const override;

  net::Interface& iface() { return iface_; }
  uint64_t refused() const { return refused_; }

 private:
  net::Internetwork& inet_;
  net::Interface& iface_;
  uint64_t refused_ = 0;   // frames the interface would not send
};

// The transport-time and route answers of a link over `iface`, for other links over the
// emulated internetwork (the file server's, server_link.h).
uint16_t NetLinkLocalTicks(const net::Internetwork& inet, const net::Interface& iface);
bool NetLinkRoute(net::Internetwork& inet, const net::Interface& iface,
                  const NetNumber& to, NodeAddr* next_hop, uint16_t* ticks);

}  // namespace nw
