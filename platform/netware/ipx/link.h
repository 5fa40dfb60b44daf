// The IPX driver's view of its network interface: where it sends frames, how frames reach
// it, and the routes it asks for the transport time of a destination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/netware/ipx/wire.h"

namespace nw {

class IpxLink {
 public:
  // Runs on the driver's machine at interrupt time, once per arriving frame. `frame` is
  // valid only during the call; `from` is the node that put the frame on this network.
  using Receiver = std::function<void(std::span<const uint8_t> frame, const NodeAddr& from)>;

  virtual ~IpxLink() = default;

  virtual NetNumber network() const = 0;
  virtual NodeAddr node() const = 0;
  // The largest packet, header included, this network carries.
  virtual size_t max_packet() const { return kIpxMaxPacket; }

  virtual void SetReceiver(Receiver receiver) = 0;
  // Puts a frame on the network for the next hop `immediate` (FF..FF: every node of this
  // network). Called on the driver's machine; the bytes are copied.
  virtual void Send(const NodeAddr& immediate, std::span<const uint8_t> frame) = 0;
  // The transport time (ticks, at least 1) to a node of this network.
  virtual uint16_t LocalTicks() const { return 1; }
  // The next hop and transport time (ticks) towards another network; false: no route.
  virtual bool Route(const NetNumber& to, NodeAddr* next_hop, uint16_t* ticks) const = 0;
};

}  // namespace nw
