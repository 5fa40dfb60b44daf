/*
 * Carries IPX frames between UDP endpoints and forwards them through hosted routers. Open binds
 * the socket, opens the capture and computes the routes; Run then polls for datagrams and gives
 * each to Handle. Joins and leaves edit the member map, while a frame whose source is held by its
 * sending endpoint goes to Route, which loops from network to network until the frame is delivered
 * or dropped. The map and the counters have no lock, so they belong to the thread in Run; only the
 * stop flag is atomic.
 */
#include "platform/net/relay.h"

#include <chrono>

#include "platform/net/ipx_wire.h"
#include "platform/net/relay_wire.h"

namespace net {

namespace {
// Bounds the wait for one datagram, so that on an idle socket a stop request or an expired
// lifetime is noticed within about 50 ms.
constexpr int kPollMs = 50;

int64_t CalendarNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

Relay::~Relay() {
  capture_.Close();
  udp::Close(fd_);
}

Status Relay::Open(const RelayConfig& config) {
  config_ = config;
  udp::Endpoint local;
  if (!udp::Resolve(config.listen, &local)) return Status::kBadAddress;
  fd_ = udp::OpenBound(local);
  // The bound endpoint is read back because port 0 in config.listen is replaced by one the system
  // picks.
  if (fd_ < 0 || !udp::LocalEndpoint(fd_, &local_)) return Status::kIoError;
  if (!config.capture.empty() && !capture_.Open(config.capture)) return Status::kIoError;
  std::vector<RouterPorts> all;
  // Keeps the order of config.routers: the index RouterAt returns is used both in routes_ and in
  // config_.routers.
  for (const auto& r : config.routers) all.push_back(r.ports);
  routes_.Compute(all);
  return Status::kOk;
}

Status Relay::Run() {
  if (fd_ < 0) return Status::kIoError;
  std::vector<uint8_t> buf(kRelayMaxDatagram);
  const auto start = std::chrono::steady_clock::now();
  while (!stop_) {
    if (config_.lifetime_ms > 0 &&
        std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(config_.lifetime_ms))
      break;
    udp::Endpoint from;
    const long n = udp::ReceiveFrom(fd_, buf, &from, kPollMs);
    if (n < 0) return Status::kIoError;
    if (n > 0) Handle(from, std::span(buf.data(), static_cast<size_t>(n)));
  }
  return Status::kOk;
}

int Relay::RouterAt(NetworkNumber network, const Node& node) const {
  for (size_t r = 0; r < config_.routers.size(); ++r)
    for (const auto& [n, nd] : config_.routers[r].ports)
      if (n == network && nd == node) return static_cast<int>(r);
  return -1;
}

void Relay::Handle(const udp::Endpoint& from, std::span<const uint8_t> datagram) {
  ++counters_.datagrams;
  RelayMessage m;
  if (!DecodeRelay(datagram, &m)) {
    ++counters_.dropped_bad;
    return;
  }
  switch (m.kind) {
    case RelayKind::kJoin: {
      RelayMessage reply{RelayKind::kJoined, m.network, m.node, {}, {}};
      if (m.node.IsZero() || m.node.IsBroadcast() || RouterAt(m.network, m.node) >= 0) {
        reply.kind = RelayKind::kRefused;
        ++counters_.refused;
      } else {
        members_[{m.network, m.node}] = from;
        ++counters_.joins;
      }
      udp::SendTo(fd_, from, EncodeRelay(reply));
      return;
    }
    case RelayKind::kLeave: {
      auto it = members_.find({m.network, m.node});
      // The endpoint must match, so a late leave from a member's old process does not remove the
      // node after a restarted one has taken it back.
      if (it != members_.end() && it->second == from) members_.erase(it);
      return;
    }
    case RelayKind::kFrame: {
      auto it = members_.find({m.network, m.source});
      if (it == members_.end() || it->second != from) {
        ++counters_.dropped_spoofed;
        return;
      }
      ++counters_.frames_in;
      // Copied because Route rewrites the hop count, while m.packet is a read-only view into the
      // datagram.
      Route(m.network, m.node, m.source, std::vector<uint8_t>(m.packet.begin(), m.packet.end()));
      return;
    }
    case RelayKind::kJoined:
    case RelayKind::kRefused:
      ++counters_.dropped_bad;   // answers are the relay's to give, not to take
      return;
  }
}

void Relay::SendFrame(const udp::Endpoint& to, NetworkNumber network, const Node& immediate,
                      const Node& source, std::span<const uint8_t> packet) {
  RelayMessage m{RelayKind::kFrame, network, immediate, source, packet};
  if (udp::SendTo(fd_, to, EncodeRelay(m))) ++counters_.frames_out;
}

void Relay::Route(NetworkNumber network, Node immediate, Node source, std::vector<uint8_t> packet) {
  // Each pass is one network; a routed frame passes at most kIpxMaxHops routers.
  for (;;) {
    if (capture_.IsOpen()) {   // the frame as it goes on this network
      const int64_t now = CalendarNowNs();
      capture_.Add(now, immediate, source, packet);
      capture_.Flush(now);
    }
    if (immediate.IsBroadcast()) {
      for (const auto& [member, ep] : members_)
        if (member.first == network && member.second != source)
          SendFrame(ep, network, immediate, source, packet);
      return;
    }
    // Members are tried before routers; the two cannot clash, since Handle refuses a join for a
    // router's node.
    if (auto it = members_.find({network, immediate}); it != members_.end()) {
      SendFrame(it->second, network, immediate, source, packet);
      return;
    }
    const int r = RouterAt(network, immediate);
    if (r < 0) {
      ++counters_.dropped_no_receiver;
      return;
    }
    IpxHeader h;
    if (!DecodeIpxHeader(packet, &h) || h.length != packet.size()) {
      ++counters_.dropped_bad;
      return;
    }
    if (h.destination.network.IsZero() || h.destination.network == network) return;   // for the router
    // Counts this router before the test: a packet arriving with 14 goes on with 15, one arriving
    // with 15 reaches 16 and is dropped.
    const uint8_t hops = static_cast<uint8_t>(h.transport_control + 1);
    if (hops >= kIpxMaxHops) {
      ++counters_.dropped_hop_limit;
      return;
    }
    const Forward f = routes_.ForwardAt(r, h.destination.network);
    if (!f.ok) {
      ++counters_.dropped_no_route;
      return;
    }
    SetIpxTransportControl(packet, hops);
    ++counters_.forwarded;
    // The next pass treats the frame as sent by the router from its output port: the source
    // becomes the router's node there, and the receiver is the final node if that network is
    // direct, else the next router.
    const auto& port = config_.routers[r].ports[f.out_port];
    network = port.first;
    source = port.second;
    immediate = f.direct ? h.destination.node : f.next_hop;
  }
}

}  // namespace net
