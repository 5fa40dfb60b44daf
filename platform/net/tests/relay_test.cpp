// The host relay over loopback UDP: admission, forwarding by node, broadcast, its routers,
// and a host-mode world that joins it.
#include <gtest/gtest.h>

#include <thread>

#include "platform/net/internetwork.h"
#include "platform/net/relay.h"
#include "platform/net/relay_wire.h"
#include "platform/net/tests/net_test_util.h"
#include "platform/net/udp.h"
#include "platform/sim/world.h"

namespace net {
namespace {

using net::testing::Packet;

const NetworkNumber kN1 = NetworkNumber::FromU32(1);
const NetworkNumber kN2 = NetworkNumber::FromU32(2);

// A member socket speaking the relay datagram by hand.
struct Member {
  explicit Member(udp::Endpoint relay) : relay(relay) { fd = udp::OpenBound({0x7F000001, 0}); }
  ~Member() { udp::Close(fd); }
  void Send(const RelayMessage& m) { udp::SendTo(fd, relay, EncodeRelay(m)); }
  // The next datagram within timeout_ms, decoded; false when none came.
  bool Receive(RelayMessage* m, int timeout_ms = 1000) {
    udp::Endpoint from;
    const long n = udp::ReceiveFrom(fd, buf, &from, timeout_ms);
    if (n <= 0) return false;
    last.assign(buf.begin(), buf.begin() + n);
    return DecodeRelay(last, m);
  }
  RelayKind Join(NetworkNumber n, Node node) {
    Send({RelayKind::kJoin, n, node, {}, {}});
    RelayMessage m;
    return Receive(&m) ? m.kind : RelayKind::kLeave;
  }
  udp::Endpoint relay;
  int fd = -1;
  std::vector<uint8_t> buf = std::vector<uint8_t>(kRelayMaxDatagram);
  std::vector<uint8_t> last;
};

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RelayConfig c;
    c.routers.push_back({"fs", {{kN1, Node::FromU64(0x10)}, {kN2, Node::FromU64(0x20)}}});
    ASSERT_EQ(relay.Open(c), Status::kOk);
    ASSERT_NE(relay.endpoint().port, 0);
    thread = std::thread([this] { relay.Run(); });
  }
  void TearDown() override {
    relay.Stop();
    thread.join();
  }
  Relay relay;
  std::thread thread;
};

TEST_F(RelayTest, ForwardsByNodeBroadcastsAndRoutes) {
  Member a(relay.endpoint()), b(relay.endpoint()), c(relay.endpoint()), d(relay.endpoint());
  ASSERT_EQ(a.Join(kN1, Node::FromU64(0xA)), RelayKind::kJoined);
  ASSERT_EQ(b.Join(kN1, Node::FromU64(0xB)), RelayKind::kJoined);
  ASSERT_EQ(c.Join(kN1, Node::FromU64(0xC)), RelayKind::kJoined);
  ASSERT_EQ(d.Join(kN2, Node::FromU64(0xD)), RelayKind::kJoined);
  EXPECT_EQ(a.Join(kN1, Node::FromU64(0x10)), RelayKind::kRefused);   // the router's node

  const IpxAddress aa{kN1, Node::FromU64(0xA), 1}, bb{kN1, Node::FromU64(0xB), 1},
      dd{kN2, Node::FromU64(0xD), 1};
  RelayMessage m;
  // Unicast on one network.
  const auto p1 = Packet(bb, aa, 1);
  a.Send({RelayKind::kFrame, kN1, Node::FromU64(0xB), Node::FromU64(0xA), p1});
  ASSERT_TRUE(b.Receive(&m));
  EXPECT_EQ(m.source, Node::FromU64(0xA));
  EXPECT_EQ(std::vector<uint8_t>(m.packet.begin(), m.packet.end()), p1);
  // Broadcast: b and c, not a, not d.
  const auto p2 = Packet({kN1, kBroadcastNode, 1}, aa, 2);
  a.Send({RelayKind::kFrame, kN1, kBroadcastNode, Node::FromU64(0xA), p2});
  ASSERT_TRUE(b.Receive(&m));
  EXPECT_TRUE(m.node.IsBroadcast());
  ASSERT_TRUE(c.Receive(&m));
  EXPECT_FALSE(a.Receive(&m, 100));
  EXPECT_FALSE(d.Receive(&m, 100));
  // Through the relay's router: one hop more, last hop the router's port on network 2.
  a.Send({RelayKind::kFrame, kN1, Node::FromU64(0x10), Node::FromU64(0xA), Packet(dd, aa, 3)});
  ASSERT_TRUE(d.Receive(&m));
  EXPECT_EQ(m.network, kN2);
  EXPECT_EQ(m.source, Node::FromU64(0x20));
  IpxHeader h;
  ASSERT_TRUE(DecodeIpxHeader(m.packet, &h));
  EXPECT_EQ(h.transport_control, 1);
  // At 15 hops the router drops it.
  auto p4 = Packet(dd, aa, 4);
  SetIpxTransportControl(p4, 15);
  a.Send({RelayKind::kFrame, kN1, Node::FromU64(0x10), Node::FromU64(0xA), p4});
  EXPECT_FALSE(d.Receive(&m, 200));
  // A source the sender has not joined is dropped (b's node from a's socket).
  a.Send({RelayKind::kFrame, kN1, Node::FromU64(0xC), Node::FromU64(0xB), p1});
  EXPECT_FALSE(c.Receive(&m, 200));
  // Garbage is ignored, and the relay keeps serving.
  udp::SendTo(a.fd, relay.endpoint(), std::vector<uint8_t>(5, 0xEE));
  a.Send({RelayKind::kFrame, kN1, Node::FromU64(0xB), Node::FromU64(0xA), p1});
  EXPECT_TRUE(b.Receive(&m));
}

TEST_F(RelayTest, HostWorldsInOneProcessExchangeFramesThroughTheRelay) {
  const std::string where = udp::Format(relay.endpoint());
  sim::World w1({.runtime = sim::Runtime::kHost}), w2({.runtime = sim::Runtime::kHost});
  Internetwork i1(&w1), i2(&w2);
  Interface* a = i1.Attach(w1.AddMachine({.name = "a"}), kN1, Node::FromU64(0xA));
  Interface* d = i2.Attach(w2.AddMachine({.name = "d"}), kN2, Node::FromU64(0xD));
  ASSERT_EQ(i1.JoinRelay(where), Status::kOk);
  ASSERT_EQ(i2.JoinRelay(where), Status::kOk);
  bool got = false;
  uint8_t hops = 0;
  d->SetReceiveHandler([&](Interface&, std::span<const uint8_t> f, const Node&) {
    hops = IpxTransportControl(f);
    got = true;
    w2.Stop();
  });
  w1.At(0, [&] { a->Send(Node::FromU64(0x10), Packet(d->Address(1), a->Address(1))); });
  w1.RunFor(sim::Ms(100));
  w2.RunFor(sim::Sec(5));
  EXPECT_TRUE(got);
  EXPECT_EQ(hops, 1);
  sim::World sim_world;
  Internetwork sim_inet(&sim_world);
  EXPECT_EQ(sim_inet.JoinRelay(where), Status::kWrongRuntime);
  EXPECT_EQ(i1.JoinRelay("nonsense"), Status::kOk);   // already joined: no-op
  sim::World w3({.runtime = sim::Runtime::kHost});
  Internetwork i3(&w3);
  EXPECT_EQ(i3.JoinRelay("127.0.0.1:notaport"), Status::kBadAddress);
}

}  // namespace
}  // namespace net
