// The host-mode side of the internetwork: membership in the relay, frames to it, and the
// receiver thread that hands arriving frames to the world.
#include <chrono>

#include "platform/net/internetwork.h"
#include "platform/net/relay_wire.h"
#include "platform/net/udp.h"

namespace net {

namespace {

// Each interface gets up to ten sends with a 300 ms wait after each, so a silent relay costs about
// 3 s before kRelayUnreachable.
constexpr int kJoinAttempts = 10;
constexpr int kJoinWaitMs = 300;
constexpr int kReceivePollMs = 50;   // how often the receiver thread looks at its stop flag

}  // namespace

Status Internetwork::JoinRelay(const std::string& host_port) {
  if (world_->runtime() != sim::Runtime::kHost) return Status::kWrongRuntime;
  // A second call keeps the present membership and does not look at host_port.
  if (relay_fd_ >= 0) return Status::kOk;
  udp::Endpoint relay;
  if (!udp::Resolve(host_port, &relay)) return Status::kBadAddress;
  const int fd = udp::OpenBound(udp::Endpoint{0, 0});
  if (fd < 0) return Status::kIoError;
  relay_endpoint_ = relay;

  // Admit every machine interface, one at a time, before the receiver thread starts.
  std::vector<uint8_t> buf(kRelayMaxDatagram);
  for (const auto& iface : interfaces_) {
    // Interfaces without a machine are not joined; RelayArrival passes them over as well.
    if (iface->machine_ == nullptr) continue;
    RelayMessage join{RelayKind::kJoin, iface->network_, iface->node_, {}, {}};
    const auto datagram = EncodeRelay(join);
    bool admitted = false;
    for (int attempt = 0; attempt < kJoinAttempts && !admitted; ++attempt) {
      // UDP may lose the join or its answer, so the join is repeated. A repeat does no harm: the
      // relay stores the same endpoint for the node again.
      if (!udp::SendTo(fd, relay, datagram)) break;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kJoinWaitMs);
      while (!admitted) {
        // The remaining time is worked out anew on each pass, so unrelated datagrams cannot
        // stretch the 300 ms window.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        udp::Endpoint from;
        const long n = udp::ReceiveFrom(fd, buf, &from, static_cast<int>(left));
        if (n < 0) break;
        RelayMessage reply;
        if (n == 0 || from != relay || !DecodeRelay(std::span(buf.data(), n), &reply)) continue;
        // A delayed answer for an earlier interface must not admit this one.
        if (reply.network != iface->network_ || reply.node != iface->node_) continue;
        if (reply.kind == RelayKind::kRefused) {
          udp::Close(fd);
          return Status::kRelayRefused;
        }
        // A frame for this node can arrive here too; it is not kJoined, so the wait goes on.
        admitted = reply.kind == RelayKind::kJoined;
      }
    }
    if (!admitted) {
      udp::Close(fd);
      return Status::kRelayUnreachable;
    }
  }
  // Set before the thread starts, because RelayReceiverMain reads the socket and the stop flag
  // from its first pass.
  relay_fd_ = fd;
  relay_stop_ = false;
  relay_rx_ = std::thread([this] { RelayReceiverMain(); });
  return Status::kOk;
}

void Internetwork::RelayJoin(Interface* iface) {
  // An interface attached after joining: asked for without waiting for the answer.
  RelayMessage join{RelayKind::kJoin, iface->network_, iface->node_, {}, {}};
  // The answer arrives at RelayReceiverMain, which skips whatever is not a frame.
  udp::SendTo(relay_fd_, relay_endpoint_, EncodeRelay(join));
}

void Internetwork::RelaySend(NetworkNumber network, const Node& immediate, const Node& source,
                             std::span<const uint8_t> packet) {
  RelayMessage m{RelayKind::kFrame, network, immediate, source, packet};
  udp::SendTo(relay_fd_, relay_endpoint_, EncodeRelay(m));
}

void Internetwork::RelayReceiverMain() {
  // Runs on its own thread: touches nothing of the world but InjectWorld.
  std::vector<uint8_t> buf(kRelayMaxDatagram);
  const udp::Endpoint relay = relay_endpoint_;
  while (!relay_stop_) {
    udp::Endpoint from;
    const long n = udp::ReceiveFrom(relay_fd_, buf, &from, kReceivePollMs);
    if (n <= 0 || from != relay) continue;
    RelayMessage m;
    if (!DecodeRelay(std::span(buf.data(), n), &m) || m.kind != RelayKind::kFrame) continue;
    // The packet is copied into the closure because m.packet points into buf, which the next
    // receive overwrites, perhaps before the closure has run.
    world_->InjectWorld([this, net = m.network, dst = m.node, src = m.source,
                         packet = std::vector<uint8_t>(m.packet.begin(), m.packet.end())] {
      RelayArrival(net, dst, src, packet);
    });
  }
}

// Delivers a relayed frame to the local interfaces of its network. An unknown network or a length
// field that differs from the packet size ends it before NewFrame, so those early returns have
// nothing to release.
void Internetwork::RelayArrival(NetworkNumber network, Node destination, Node source,
                                std::span<const uint8_t> packet) {
  Network* net = GetNetwork(network);
  if (net == nullptr) return;
  IpxHeader h;
  if (!DecodeIpxHeader(packet, &h) || h.length != packet.size()) return;
  Frame frame = NewFrame(packet);
  CaptureFrame(world_->Now(), destination, source, frame);
  for (Interface* to : net->members) {
    if (to->machine_ == nullptr || to->node_ == source) continue;
    if (!destination.IsBroadcast() && to->node_ != destination) continue;
    sim::Machine* origin = OriginOf(frame, net, to);
    // Partitions are tested per receiver, so one frame can reach some members and be dropped for
    // others.
    if (origin != to->machine_ && Partitioned(origin, to->machine_)) {
      ++net->counters.dropped_partition;
      continue;
    }
    RaiseReceive(to, source, frame, world_->Now());
  }
  Release(frame);
}

}  // namespace net
