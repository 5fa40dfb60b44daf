// The IPX driver's link on the file server machine: an IpxDriver (and SPX above it) of a
// program that runs on the server, such as a loadable module, sits on one of the server's
// interfaces beside the server's own socket listeners. Frames to a socket the server does
// not listen on go to the driver; the driver's frames leave through that interface.
//
// Threading: built on the controller while the world does not run (or on the server's
// thread); the receiver runs on the server's thread at interrupt time.
#pragma once

#include <cstddef>
#include <span>

#include "platform/net/internetwork.h"
#include "platform/netware/ipx/link.h"
#include "platform/netware/server/file_server.h"

namespace nw {

class ServerIpxLink : public IpxLink {
 public:
  // `port` indexes server.interfaces(); it must exist.
  ServerIpxLink(net::Internetwork& inet, FileServer& server, size_t port = 0);
  ~ServerIpxLink() override;
  ServerIpxLink(const ServerIpxLink&) = delete;
  ServerIpxLink& operator=(const ServerIpxLink&) = delete;

  NetNumber network() const override { return iface_.network().b; }
  NodeAddr node() const override { return iface_.node().b; }
  size_t max_packet() const override { return iface_.max_packet(); }
  void SetReceiver(Receiver receiver) override;
  void Send(const NodeAddr& immediate, std::span<const uint8_t> frame) override;
  uint16_t LocalTicks() const override;
  bool Route(const NetNumber& to, NodeAddr* next_hop, uint16_t* ticks) const override;

  net::Interface& iface() { return iface_; }
  uint64_t refused() const { return refused_; }

 private:
  net::Internetwork& inet_;
  FileServer& server_;
  net::Interface& iface_;
  uint64_t refused_ = 0;   // frames the interface would not send
};

}  // namespace nw
