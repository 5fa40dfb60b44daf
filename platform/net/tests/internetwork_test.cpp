// The simulated internetwork: delivery, broadcast, timing, limits, routers, partitions.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/net/internetwork.h"
#include "platform/net/tests/net_test_util.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"

namespace net {
namespace {

using net::testing::Addr;
using net::testing::Arrival;
using net::testing::LogArrivals;
using net::testing::Packet;
using sim::Nanos;

// Frames cross simulated networks in the world's own time, and the tests compare what arrives,
// when and in what order with times and counts worked out by hand. Sends are queued as world
// events, so nothing moves until the world runs; the expectations therefore come after
// RunUntilQuiet. Most tests share a fixture whose four receivers append to one log, while the
// router chain and the router mesh build their own layouts. Tests with a second phase clear the
// log first, but the counters keep running, so later counts include the earlier traffic.
constexpr NetworkNumber kNet1 = NetworkNumber::FromU32(1);
constexpr NetworkNumber kNet2 = NetworkNumber::FromU32(2);

// Two networks joined by a router: a, b, c on network 1; d on network 2.
class TwoNetworks : public ::testing::Test {
 protected:
  TwoNetworks() {
    // The order of names fixes the indices: machines[0] is a and machines[3] is d, which the
    // attach and partition tests rely on.
    for (const char* name : {"a", "b", "c", "d"}) machines.push_back(w.AddMachine({.name = name}));
    a = inet.Attach(machines[0], kNet1, Node::FromU64(0xA));
    b = inet.Attach(machines[1], kNet1, Node::FromU64(0xB));
    c = inet.Attach(machines[2], kNet1, Node::FromU64(0xC));
    d = inet.Attach(machines[3], kNet2, Node::FromU64(0xD));
    router = inet.AddRouter("r", {{kNet1, Node::FromU64(0x10)}, {kNet2, Node::FromU64(0x20)}});
    // All four handlers write to the same log, so its order is the order of delivery across
    // machines, not per machine.
    for (Interface* i : {a, b, c, d}) LogArrivals(i, &log);
  }
  // Sends from a world event at `at_ns`; the status lands in *status when given.
  void SendAt(Nanos at_ns, Interface* from, Node immediate, std::vector<uint8_t> packet,
              Status* status = nullptr) {
    // The packet is copied into the event, so the caller's vector may go away before the world
    // runs. The status pointer is copied too, and its target must still exist when the event
    // fires.
    w.At(at_ns, [=] {
      const Status s = from->Send(immediate, packet);
      if (status != nullptr) *status = s;
    });
  }
  // Names come in delivery order and repeat for repeated frames, so comparing the result checks
  // order and count as well as the set of receivers.
  std::vector<std::string> Receivers() const {
    std::vector<std::string> v;
    for (const auto& x : log) v.push_back(x.machine);
    return v;
  }

  sim::World w;
  // The internetwork is built from a pointer to w, so w has to be declared before it.
  Internetwork inet{&w};
  std::vector<sim::Machine*> machines;
  Interface *a, *b, *c, *d;
  Router* router;
  std::vector<Arrival> log;
};

TEST_F(TwoNetworks, BroadcastReachesEveryOtherNodeOfItsNetworkOnly) {
  SendAt(0, a, kBroadcastNode, Packet(Addr(1, 0xFFFF'FFFF'FFFF, 0x452), a->Address(0x452)));
  w.RunUntilQuiet();
  EXPECT_EQ(Receivers(), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(router->forwarded(), 0u);
  // A broadcast counts as one frame sent but once per receiver as delivered: 1 sent, 2 delivered
  // to b and c.
  EXPECT_EQ(inet.NetworkCounters(kNet1)->sent, 1u);
  EXPECT_EQ(inet.NetworkCounters(kNet1)->delivered, 2u);
  EXPECT_EQ(inet.NetworkCounters(kNet2)->sent, 0u);
  // Even a broadcast whose IPX destination names the other network stays home.
  log.clear();
  // The first phase has moved the clock on, so this send is placed at the current time instead of
  // 0.
  SendAt(w.Now(), a, kBroadcastNode, Packet(Addr(2, 0xFFFF'FFFF'FFFF, 0x452), a->Address(0x452)));
  w.RunUntilQuiet();
  EXPECT_EQ(Receivers(), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(inet.NetworkCounters(kNet2)->sent, 0u);
}

TEST_F(TwoNetworks, UnicastLoopbackAndMissingReceiver) {
  SendAt(0, a, b->node(), Packet(b->Address(0x4000), a->Address(0x4000), 1));
  SendAt(Nanos{1000}, a, a->node(), Packet(a->Address(0x4000), a->Address(0x4000), 2));
  // No interface on network 1 has node 0x99. The frame still uses the wire and counts as sent,
  // then is dropped for want of a receiver.
  SendAt(Nanos{2000}, a, Node::FromU64(0x99), Packet(Addr(1, 0x99, 0x4000), a->Address(0x4000), 3));
  w.RunUntilQuiet();
  ASSERT_EQ(log.size(), 2u);
  // Loopback does not touch the wire, so it arrives first, at once.
  EXPECT_EQ(log[0].machine, "a");
  EXPECT_EQ(log[0].seq, 2u);
  // Frame 1 left earlier, at 0, but needs 46 * 8 * 100 + 50,000 = 86,800 ns to reach b; the
  // loopback frame is logged at the very instant it is sent.
  EXPECT_EQ(log[0].at_ns, 1000);
  EXPECT_EQ(log[1].machine, "b");
  EXPECT_EQ(log[1].source, a->node());
  EXPECT_FALSE(log[1].interrupts_enabled);   // delivered as a hardware event
  const Counters& n1 = *inet.NetworkCounters(kNet1);
  // Frames 1 and 3 make up the two; the loopback frame is counted apart.
  EXPECT_EQ(n1.sent, 2u);
  EXPECT_EQ(n1.loopback, 1u);
  EXPECT_EQ(n1.dropped_no_receiver, 1u);
  EXPECT_EQ(a->counters().sent, 2u);
  EXPECT_EQ(b->counters().delivered, 1u);
}

TEST_F(TwoNetworks, AttachRefusesBadAndDuplicateNodes) {
  EXPECT_EQ(inet.Attach(machines[0], kNet1, Node::FromU64(0xB)), nullptr);       // b's
  EXPECT_EQ(inet.Attach(machines[0], kNet1, Node::FromU64(0x10)), nullptr);      // the router's
  EXPECT_EQ(inet.Attach(machines[0], kNet1, Node{}), nullptr);
  EXPECT_EQ(inet.Attach(machines[0], kNet1, kBroadcastNode), nullptr);
  // A node number must be unique only within its network, so 0xB is free on network 2 although b
  // has it on network 1.
  EXPECT_NE(inet.Attach(machines[0], kNet2, Node::FromU64(0xB)), nullptr);       // other network
  // Router ports obey the same rule as interfaces: one port on a taken node, here c's, refuses the
  // whole router.
  EXPECT_EQ(inet.AddRouter("bad", {{kNet1, Node::FromU64(0xC)}}), nullptr);
  EXPECT_EQ(inet.AddRouter("none", {}), nullptr);
}

TEST_F(TwoNetworks, SerialisationAndLatencyTiming) {
  // 10 Mbit/s: 100 ns a bit; latency 50 us. Two frames back to back queue at the transmitter.
  const auto p = Packet(b->Address(1), a->Address(1), 0, 576 - kIpxHeaderSize);
  ASSERT_EQ(p.size(), 576u);
  SendAt(0, a, b->node(), p);
  SendAt(0, a, b->node(), p);
  w.RunUntilQuiet();
  // One frame occupies the transmitter for 460,800 ns. The first arrives at 510,800 ns; the second
  // starts only when the first has left and arrives at 971,600 ns. Latency does not hold up the
  // transmitter, so it is added once per frame and not twice for the second.
  constexpr Nanos kSer = 576 * 8 * 100;
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].at_ns, kSer + 50'000);
  EXPECT_EQ(log[1].at_ns, 2 * kSer + 50'000);

  // A slow, long link: 9600 bit/s and 20 ms.
  log.clear();
  ASSERT_EQ(inet.SetLink(kNet1, {.latency_ns = sim::Ms(20), .bandwidth_bps = 9600}), Status::kOk);
  // The first part ends below 1 ms, so at one second the transmitter is idle and no queueing
  // enters the sum.
  const Nanos t0 = sim::Sec(1);
  const auto small = Packet(b->Address(1), a->Address(1), 0, 90);   // 120 bytes: 100 ms
  SendAt(t0, a, b->node(), small);
  w.RunUntilQuiet();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].at_ns, t0 + sim::Ms(100) + sim::Ms(20));
}

TEST_F(TwoNetworks, TransmitterOrderIsKeptAcrossManyFrames) {
  // Sends are 1,000 ns apart while each frame takes at least 130 * 800 = 104,000 ns, so they pile
  // up. The varying length matters: without a queue, frame 7 (130 bytes, done at 111,000 ns) would
  // overtake frame 6 (136 bytes, done at 114,800 ns).
  for (uint32_t i = 0; i < 50; ++i)
    SendAt(Nanos{i} * 1000, a, b->node(), Packet(b->Address(1), a->Address(1), i, 100 + i % 7));
  w.RunUntilQuiet();
  ASSERT_EQ(log.size(), 50u);
  for (uint32_t i = 0; i < 50; ++i) EXPECT_EQ(log[i].seq, i);
}

TEST_F(TwoNetworks, PacketSizeLimitsAndMalformedFrames) {
  struct Case {
    const char* what;
    std::vector<uint8_t> packet;
    Status expected;
  };
  auto bad_length = Packet(b->Address(1), a->Address(1));
  // The length is big-endian, so this flips the lowest bit of its low byte: the field says 47
  // while the packet has 46 bytes.
  bad_length[kIpxOffLength + 1] ^= 1;
  const std::vector<Case> cases = {
      {"at the limit", Packet(b->Address(1), a->Address(1), 0, 576 - 30), Status::kOk},
      {"one byte over", Packet(b->Address(1), a->Address(1), 0, 577 - 30), Status::kTooBig},
      {"shorter than a header", std::vector<uint8_t>(29, 0), Status::kMalformed},
      {"length field disagrees", bad_length, Status::kMalformed},
  };
  // No case expects kIoError, so a send that never ran shows up as a failure. The vector must not
  // grow after this, as the events hold pointers to its elements.
  std::vector<Status> got(cases.size(), Status::kIoError);
  for (size_t i = 0; i < cases.size(); ++i) SendAt(Nanos(i), a, b->node(), cases[i].packet, &got[i]);
  w.RunUntilQuiet();
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].expected) << cases[i].what;
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(a->counters().rejected, 3u);

  // The limit is a per-network setting; a router does not pass a frame too big for the next.
  LinkSettings big = kEthernet10Mbit;
  // Only network 1 is raised; network 2 keeps its limit of 576.
  big.max_packet = 1500;
  inet.SetLink(kNet1, big);
  Status s = Status::kIoError;
  SendAt(w.Now(), a, router->ports()[0]->node(),
         Packet(d->Address(1), a->Address(1), 0, 1000), &s);
  w.RunUntilQuiet();
  // The 1,030-byte frame fits network 1, so the sender is told kOk. The status covers the first
  // network only; the later drop shows just in the counters of the network the router could not
  // send on.
  EXPECT_EQ(s, Status::kOk);
  EXPECT_EQ(inet.NetworkCounters(kNet2)->dropped_too_big, 1u);
  EXPECT_EQ(d->counters().delivered, 0u);
}

TEST_F(TwoNetworks, RouterForwardsAndCountsTheHop) {
  const RouteInfo r = inet.Route(kNet1, kNet2);
  ASSERT_TRUE(r.reachable);
  // Hops count the routers crossed, so a network is 0 hops from itself. The next hop is the
  // router's node on the sender's side.
  EXPECT_EQ(r.hops, 1);
  EXPECT_EQ(r.next_hop, Node::FromU64(0x10));
  EXPECT_EQ(inet.Route(kNet1, kNet1).hops, 0);
  EXPECT_FALSE(inet.Route(kNet1, NetworkNumber::FromU32(9)).reachable);

  // The frame is handed to the router's node while its IPX destination stays d; that difference is
  // what makes the router forward it.
  SendAt(0, a, r.next_hop, Packet(d->Address(0x4000), a->Address(0x4000), 7));
  // To the router, but for a network nobody knows.
  SendAt(10, a, r.next_hop, Packet(Addr(9, 1, 1), a->Address(0x4000), 8));
  w.RunUntilQuiet();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].machine, "d");
  EXPECT_EQ(log[0].header.transport_control, 1);
  EXPECT_EQ(log[0].source, Node::FromU64(0x20));   // the last hop: the router's port
  EXPECT_EQ(log[0].header.source, a->Address(0x4000));
  EXPECT_EQ(router->forwarded(), 1u);
  // The drop is charged to the network the frame came in on, since there is no outgoing one.
  EXPECT_EQ(inet.NetworkCounters(kNet1)->dropped_no_route, 1u);
  // Two serialisations and two latencies, plus nothing else.
  const Nanos ser = Nanos(30 + 16) * 8 * 100;
  // The router passes a frame on only after receiving all of it: 36,800 + 50,000 = 86,800 ns per
  // network, 173,600 ns in total.
  EXPECT_EQ(log[0].at_ns, 2 * (ser + 50'000));
}

// A frame in flight is shared by its receivers and its duplicate; frames sent while it is
// being delivered (an answer from a receive handler, a router's copy) must not overwrite it.
TEST_F(TwoNetworks, FramesInFlightKeepTheirBytesWhileOthersAreSent) {
  // A rate of 1 doubles each frame on network 1. Network 2 has no faults, so further copies there
  // would come from the router.
  ASSERT_EQ(inet.SetFaults(kNet1, FaultSettings{.duplicate = 1}), Status::kOk);
  // This replaces the fixture's handler on b, so it has to log the arrival itself before it
  // answers.
  b->SetReceiveHandler([&](Interface& i, std::span<const uint8_t> frame, const Node& source) {
    IpxHeader h;
    ASSERT_TRUE(DecodeIpxHeader(frame, &h));
    const uint32_t seq = bytes::GetBe32(IpxData(frame), 0);
    log.push_back({"b", w.Now(), source, h, seq, false});
    // The answer goes out from inside the handler, while the broadcast is still being delivered.
    // The bound keeps b from answering a frame that is itself an answer.
    if (seq < 100) i.Send(c->node(), Packet(c->Address(0x452), b->Address(0x452), seq + 100));
  });
  SendAt(0, a, kBroadcastNode, Packet(Addr(1, 0xFFFF'FFFF'FFFF, 0x452), a->Address(0x452), 1));
  SendAt(0, a, router->ports()[0]->node(), Packet(d->Address(0x4000), a->Address(0x4000), 7));
  w.RunUntilQuiet();
  std::map<std::string, std::multiset<uint32_t>> seen;
  for (const Arrival& x : log) {
    seen[x.machine].insert(x.seq);
    // Sequence number and source node must belong together: 1 and 7 come from a, 101 from b. A
    // buffer overwritten in flight would break the pairing.
    const Node from = x.seq == 1 || x.seq == 7 ? a->node() : b->node();
    EXPECT_EQ(x.header.source.node, from) << x.machine << " " << x.seq;
  }
  EXPECT_EQ(seen["b"], (std::multiset<uint32_t>{1, 1}));
  // b answers both copies of the broadcast, and each answer is doubled again: 2 * 2 = 4 frames
  // numbered 101.
  EXPECT_EQ(seen["c"], (std::multiset<uint32_t>{1, 1, 101, 101, 101, 101}));
  EXPECT_EQ(seen["d"], (std::multiset<uint32_t>{7, 7}));
}

TEST_F(TwoNetworks, PartitionDropsBothWaysThroughRoutersAndHeals) {
  inet.Partition(machines[0], machines[3]);   // a | d
  EXPECT_TRUE(inet.Partitioned(machines[3], machines[0]));
  const Node via1 = router->ports()[0]->node(), via2 = router->ports()[1]->node();
  SendAt(0, a, via1, Packet(d->Address(1), a->Address(1), 1));
  SendAt(0, d, via2, Packet(a->Address(1), d->Address(1), 2));
  SendAt(0, b, via1, Packet(d->Address(1), b->Address(1), 3));   // b is not partitioned
  w.RunUntilQuiet();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].seq, 3u);
  // Only the sum is checked, so either network may count a given drop.
  EXPECT_EQ(inet.NetworkCounters(kNet1)->dropped_partition + inet.NetworkCounters(kNet2)->dropped_partition, 2u);

  log.clear();
  // The machines are named in the opposite order from Partition: a partition belongs to the pair,
  // not to a direction.
  inet.Heal(machines[3], machines[0]);
  SendAt(w.Now(), a, via1, Packet(d->Address(1), a->Address(1), 4));
  SendAt(w.Now(), d, via2, Packet(a->Address(1), d->Address(1), 5));
  w.RunUntilQuiet();
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(TwoNetworks, PartitionOnOneNetworkAndBroadcast) {
  inet.Partition(machines[0], machines[1]);   // a | b
  // Network 0 in the destination does not stop local delivery. The partition removes b's copy
  // alone; the broadcast still reaches c.
  SendAt(0, a, kBroadcastNode, Packet(Addr(0, 0xFFFF'FFFF'FFFF, 1), a->Address(1)));
  w.RunUntilQuiet();
  EXPECT_EQ(Receivers(), (std::vector<std::string>{"c"}));
}

// A chain of routers: network i and i+1 joined by router i, for i = 1 .. 16.
TEST(RouterChain, HopCountAndDropAtSixteen) {
  const uint64_t seed = sim::testing::TestSeed(7);
  sim::testing::SeedTrace trace(seed);
  sim::World w({.seed = seed});
  Internetwork inet(&w);
  sim::Machine* src_m = w.AddMachine({.name = "src"});
  Interface* src = inet.Attach(src_m, NetworkNumber::FromU32(1), Node::FromU64(1));
  // Network i holds router i at 0x100 + i and router i - 1 at 0x200 + i - 1, so no two ports on a
  // network share a node.
  for (uint32_t i = 1; i <= 16; ++i)
    ASSERT_NE(inet.AddRouter("r" + std::to_string(i), {{NetworkNumber::FromU32(i), Node::FromU64(0x100 + i)},
                                                     {NetworkNumber::FromU32(i + 1), Node::FromU64(0x200 + i)}}),
              nullptr);
  std::vector<Arrival> log;
  std::vector<Interface*> dst;
  for (uint32_t n : {2u, 16u, 17u}) {
    Interface* i = inet.Attach(w.AddMachine({.name = "on" + std::to_string(n)}), NetworkNumber::FromU32(n),
                               Node::FromU64(0xD0 + n));
    LogArrivals(i, &log);
    dst.push_back(i);
  }
  for (uint32_t n : {2u, 16u, 17u}) {
    const RouteInfo r = inet.Route(NetworkNumber::FromU32(1), NetworkNumber::FromU32(n));
    ASSERT_TRUE(r.reachable);
    // Network 17 is 16 hops away and still reported reachable: the route lookup does not apply the
    // hop limit, the routers do when forwarding.
    EXPECT_EQ(r.hops, static_cast<int>(n - 1));
    EXPECT_EQ(r.next_hop, Node::FromU64(0x101));
  }
  for (uint32_t k = 0; k < dst.size(); ++k)
    w.At(0, [&, k] { src->Send(Node::FromU64(0x101), Packet(dst[k]->Address(1), src->Address(1), k)); });
  w.RunUntilQuiet();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].machine, "on2");
  EXPECT_EQ(log[0].header.transport_control, 1);
  EXPECT_EQ(log[1].machine, "on16");
  // Fifteen is the highest count that still arrives.
  EXPECT_EQ(log[1].header.transport_control, 15);
  // The sixteenth router sees the count reach 16 and drops the frame.
  EXPECT_EQ(inet.NetworkCounters(NetworkNumber::FromU32(16))->dropped_hop_limit, 1u);
  EXPECT_EQ(inet.NetworkCounters(NetworkNumber::FromU32(17))->sent, 0u);
}

TEST(RouterMesh, ShortestPathWins) {
  // 1 -r12- 2 -r23- 3 and a direct r13 between 1 and 3: one hop to 3, through r13.
  sim::World w;
  Internetwork inet(&w);
  const auto N = NetworkNumber::FromU32;
  inet.AddRouter("r12", {{N(1), Node::FromU64(0x12)}, {N(2), Node::FromU64(0x21)}});
  inet.AddRouter("r23", {{N(2), Node::FromU64(0x23)}, {N(3), Node::FromU64(0x32)}});
  // Asking before r13 exists shows that a router added later changes the answer.
  EXPECT_EQ(inet.Route(N(1), N(3)).hops, 2);
  inet.AddRouter("r13", {{N(1), Node::FromU64(0x13)}, {N(3), Node::FromU64(0x31)}});
  const RouteInfo r = inet.Route(N(1), N(3));
  EXPECT_EQ(r.hops, 1);
  EXPECT_EQ(r.next_hop, Node::FromU64(0x13));
  // From network 3, r23 reaches network 2 in one hop, while r13 would need r12 as well. The next
  // hop is r23's node on network 3, not the one on network 2.
  EXPECT_EQ(inet.Route(N(3), N(2)).next_hop, Node::FromU64(0x32));
}

}  // namespace
}  // namespace net
