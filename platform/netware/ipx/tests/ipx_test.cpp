// The IPX driver on the emulated internetwork: datagrams and their completion, sockets per
// node, cancel and close, scheduled events, local targets.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/internetwork.h"
#include "platform/netware/ipx/driver.h"
#include "platform/netware/ipx/net_link.h"
#include "platform/netware/ipx/tests/tshark_fields.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"

namespace nw {
namespace {

// A block with the observations its ESR makes, as the system embeds its blocks.
struct Probe {
  ECB ecb;
  int calls = 0;
  bool in_interrupt = false;
  bool interrupts_enabled = true;
  uint8_t in_use_seen = 0xAA;
  uint8_t code_seen = 0xAA;
  uint64_t tick_seen = 0;
};
static_assert(std::is_standard_layout_v<Probe>);

void ProbeEsr(ECB* ecb) {
  Probe* p = reinterpret_cast<Probe*>(ecb);
  sim::Machine* m = sim::ThisMachine();
  ++p->calls;
  p->in_interrupt = m->InInterrupt();
  p->interrupts_enabled = m->InterruptsEnabled();
  p->in_use_seen = ecb->inUseFlag;
  p->code_seen = ecb->completionCode;
  p->tick_seen = m->Ticks();
}

struct Station {
  sim::Machine* machine = nullptr;
  net::Interface* iface = nullptr;
  std::unique_ptr<NetIpxLink> link;
  std::unique_ptr<IpxDriver> ipx;
};

class IpxTest : public ::testing::Test {
 protected:
  IpxTest() : seed_(sim::testing::TestSeed(7)), trace_(seed_), world_({.seed = seed_}),
              inet_(&world_) {
    inet_.AddNetwork(kNet1);
    inet_.AddNetwork(kNet2);
  }

  Station* Add(const std::string& name, net::NetworkNumber network, uint64_t node) {
    auto s = std::make_unique<Station>();
    s->machine = world_.AddMachine({.name = name});
    s->iface = inet_.Attach(s->machine, network, net::Node::FromU64(node));
    s->link = std::make_unique<NetIpxLink>(inet_, *s->iface);
    s->ipx = std::make_unique<IpxDriver>(*s->machine, *s->link);
    stations_.push_back(std::move(s));
    return stations_.back().get();
  }

  static constexpr net::NetworkNumber kNet1 = net::NetworkNumber::FromU32(1);
  static constexpr net::NetworkNumber kNet2 = net::NetworkNumber::FromU32(2);

  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  sim::World world_;
  net::Internetwork inet_;
  std::vector<std::unique_ptr<Station>> stations_;
};

void SetFragments(ECB& e, void* a, uint16_t na, void* b = nullptr, uint16_t nb = 0) {
  e.fragmentCount = b ? 2 : 1;
  e.fragmentDescriptor[0] = {a, na};
  e.fragmentDescriptor[1] = {b, nb};
}

void WriteDest(uint8_t* header, net::IpxAddress to, uint8_t type) {
  header[5] = type;
  IpxAddress a{to.network.b, to.node.b, to.socket};
  EncodeIpxAddress(a, std::span<uint8_t>(header + 6, 12));
}

TEST_F(IpxTest, DatagramRoundTripCompletesThroughEsrAndShowsInCapture) {
  Station* a = Add("a", kNet1, 0x00001B123456);
  Station* b = Add("b", kNet1, 0x020000000002);
  const sim::testing::TempFolder temp;
  const std::string cap = temp.File("ipx_roundtrip.pcap");
  ASSERT_EQ(inet_.StartCapture(cap), net::Status::kOk);

  // The receiver scatters a 213-byte station datagram over a 58-byte header fragment and a
  // 155-byte data fragment; bytes past the packet stay as they were.
  Probe rx;
  std::array<uint8_t, 58> rx_head{};
  std::array<uint8_t, 200> rx_data;
  rx_data.fill(0xEE);
  Probe tx;
  std::array<uint8_t, 58> tx_head{};
  std::array<uint8_t, 155> tx_data;
  for (size_t i = 0; i < tx_data.size(); ++i) tx_data[i] = static_cast<uint8_t>(i);
  bool listening = false;

  b->machine->Spawn("listener", [&] {
    uint16_t socket = 0xD383;   // wire 83 D3
    ASSERT_EQ(b->ipx->OpenSocket(&socket, kSocketLongLived), kSocketOpened);
    rx.ecb.ESRAddress = ProbeEsr;
    rx.ecb.socketNumber = socket;
    SetFragments(rx.ecb, rx_head.data(), 58, rx_data.data(), 200);
    b->ipx->ListenForPacket(&rx.ecb);
    EXPECT_NE(rx.ecb.inUseFlag, 0);
    listening = true;
    while (rx.ecb.inUseFlag) b->ipx->RelinquishControl();
  });
  a->machine->Spawn("sender", [&] {
    while (!listening) a->machine->IdlePoll();
    uint16_t socket = 0;
    ASSERT_EQ(a->ipx->OpenSocket(&socket, kSocketShortLived), kSocketOpened);
    WriteDest(tx_head.data(), b->iface->Address(0x83D3), 4);
    tx.ecb.ESRAddress = ProbeEsr;
    tx.ecb.socketNumber = socket;
    std::memcpy(tx.ecb.immediateAddress, b->iface->node().b.data(), 6);
    SetFragments(tx.ecb, tx_head.data(), 58, tx_data.data(), 155);
    a->ipx->SendPacket(&tx.ecb);
    while (tx.ecb.inUseFlag) a->ipx->RelinquishControl();
  });
  ASSERT_EQ(world_.RunUntilQuiet(sim::Sec(5)), sim::RunResult::kQuiet);
  inet_.StopCapture();

  // Each ESR ran once, at interrupt time, after in-use was cleared and the code set.
  for (Probe* p : {&rx, &tx}) {
    EXPECT_EQ(p->calls, 1);
    EXPECT_TRUE(p->in_interrupt);
    EXPECT_FALSE(p->interrupts_enabled);
    EXPECT_EQ(p->in_use_seen, 0);
    EXPECT_EQ(p->code_seen, kEcbOk);
  }
  // The driver filled the sender's header: checksum, length, source.
  EXPECT_EQ(GetBe16(tx_head, 0), 0xFFFF);
  EXPECT_EQ(GetBe16(tx_head, 2), 213);
  IpxAddress src = DecodeIpxAddress(std::span<const uint8_t>(tx_head).subspan(18, 12));
  EXPECT_EQ(src.node, a->iface->node().b);
  EXPECT_EQ(src.network, kNet1.b);
  // The receiver got the packet as sent, its last hop in the immediate address, and its
  // socket field as posted.
  EXPECT_EQ(0, std::memcmp(rx_head.data(), tx_head.data(), 58));
  EXPECT_EQ(0, std::memcmp(rx_data.data(), tx_data.data(), 155));
  EXPECT_EQ(rx_data[155], 0xEE);
  EXPECT_EQ(0, std::memcmp(rx.ecb.immediateAddress, a->iface->node().b.data(), 6));
  EXPECT_EQ(rx.ecb.socketNumber, 0xD383);

  bool ok = false;
  const std::vector<testing::TsharkRow> rows = testing::TsharkFields(
      KV_TSHARK, cap, {"ipx.src.node", "ipx.dst.socket", "ipx.len", "ipx.packet_type"}, "", &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Text(0), "00:00:1b:12:34:56");
  EXPECT_EQ(rows[0].Num(1), 0x83D3);
  EXPECT_EQ(rows[0].Num(2), 213);
  EXPECT_EQ(rows[0].Num(3), 4);
  std::remove(cap.c_str());
}

TEST_F(IpxTest, SocketsArePerNodeAndSharedByTasks) {
  Station* a = Add("a", kNet1, 1);
  Station* b = Add("b", kNet1, 2);
  bool done = false;
  a->machine->Spawn("a", [&] {
    uint32_t t1 = a->ipx->RegisterTask();
    uint32_t t2 = a->ipx->RegisterTask();
    EXPECT_NE(t1, t2);
    uint16_t s = 0xD383;
    EXPECT_EQ(a->ipx->OpenSocket(&s, kSocketLongLived, t1), kSocketOpened);
    uint16_t again = 0xD383;   // another task of the same node: refused
    EXPECT_EQ(a->ipx->OpenSocket(&again, kSocketLongLived, t2), kSocketAlreadyOpen);
    // A dynamic socket comes back as a socket word in the dynamic range, never a fixed one.
    uint16_t d1 = 0, d2 = 0;
    EXPECT_EQ(a->ipx->OpenSocket(&d1, kSocketShortLived, t2), kSocketOpened);
    EXPECT_EQ(a->ipx->OpenSocket(&d2, kSocketShortLived, t2), kSocketOpened);
    EXPECT_NE(d1, d2);
    uint16_t w = SocketWireFromWord(d1);
    EXPECT_GE(w, kDynamicSocketFirst);
    EXPECT_LE(w, kDynamicSocketLast);
    // Closing a socket that is not open is harmless; a closed socket opens again at once.
    a->ipx->CloseSocket(0x3985);
    a->ipx->CloseSocket(0xD383);
    a->ipx->CloseSocket(0xD383);
    EXPECT_EQ(a->ipx->OpenSocket(&again, kSocketLongLived, t2), kSocketOpened);
    // Ending a task closes its sockets.
    EXPECT_EQ(a->ipx->EndTask(t2), 0);
    EXPECT_FALSE(a->ipx->SocketOpen(0x83D3));
    EXPECT_NE(a->ipx->EndTask(t2), 0);
    // The failure setting.
    a->ipx->settings().open_socket_failure = 0xFE;
    uint16_t x = 0x3A85;
    EXPECT_EQ(a->ipx->OpenSocket(&x, kSocketLongLived), 0xFE);
    a->ipx->settings().open_socket_failure = 0;
    done = true;
  });
  b->machine->Spawn("b", [&] {
    while (!done) b->machine->IdlePoll();
    uint16_t s = 0xD383;   // not in use on this node
    EXPECT_EQ(b->ipx->OpenSocket(&s, kSocketLongLived), kSocketOpened);
  });
  world_.RunUntilQuiet(sim::Sec(5));
  EXPECT_TRUE(done);
}

TEST_F(IpxTest, CancelAndCloseCompleteWithFChWithoutEsr) {
  Station* a = Add("a", kNet1, 1);
  Probe l1, l2, l3, ev;
  uint8_t buf1[64], buf2[64], buf3[64];
  bool checked = false;
  a->machine->Spawn("a", [&] {
    uint16_t s = 0x4545;
    ASSERT_EQ(a->ipx->OpenSocket(&s, kSocketLongLived), kSocketOpened);
    for (auto [p, buf] : {std::pair{&l1, buf1}, std::pair{&l2, buf2}, std::pair{&l3, buf3}}) {
      p->ecb.ESRAddress = ProbeEsr;
      p->ecb.socketNumber = s;
      SetFragments(p->ecb, buf, 64);
      a->ipx->ListenForPacket(&p->ecb);
    }
    ev.ecb.ESRAddress = ProbeEsr;
    a->ipx->ScheduleIPXEvent(100, &ev.ecb);

    EXPECT_EQ(a->ipx->CancelEvent(&l1.ecb), 0);
    EXPECT_EQ(a->ipx->CancelEvent(&ev.ecb), 0);
    a->ipx->CloseSocket(s);   // l2 and l3 are still posted
    // In-use clears afterwards, at the next delivery point.
    while (l1.ecb.inUseFlag || l2.ecb.inUseFlag || l3.ecb.inUseFlag || ev.ecb.inUseFlag) {
      a->ipx->RelinquishControl();
    }
    for (Probe* p : {&l1, &l2, &l3, &ev}) {
      EXPECT_EQ(p->ecb.completionCode, kEcbCancelled);
      EXPECT_EQ(p->calls, 0);
    }
    // A block not in use cannot be cancelled; a listen on a closed socket fails at once.
    EXPECT_EQ(a->ipx->CancelEvent(&l1.ecb), kEcbSocketNotOpen);
    a->ipx->ListenForPacket(&l1.ecb);
    EXPECT_EQ(l1.ecb.inUseFlag, 0);
    EXPECT_EQ(l1.ecb.completionCode, kEcbSocketNotOpen);
    checked = true;
  });
  world_.RunUntilQuiet(sim::Sec(30));
  EXPECT_TRUE(checked);
  EXPECT_EQ(ev.calls, 0);   // the cancelled event never fired
}

// A scheduled event's ESR reschedules itself, as the advertising routine does.
struct Ticker {
  ECB ecb;
  IpxDriver* ipx = nullptr;
  std::vector<uint64_t> ticks;
  uint16_t every = 0;
  int left = 0;
};

void TickerEsr(ECB* ecb) {
  Ticker* t = reinterpret_cast<Ticker*>(ecb);
  t->ticks.push_back(sim::ThisMachine()->Ticks());
  if (--t->left > 0) t->ipx->ScheduleIPXEvent(t->every, ecb);
}

TEST_F(IpxTest, ScheduledEventsCompleteOnTheExactTick) {
  Station* a = Add("a", kNet1, 1);
  struct Case {
    uint16_t ticks;
    int repeats;
  };
  const Case cases[] = {{5, 1}, {54, 2}, {1080, 3}, {1092, 2}, {0, 1}};
  for (const Case& c : cases) {
    Ticker t;
    t.ipx = a->ipx.get();
    t.every = c.ticks;
    t.left = c.repeats;
    t.ecb.ESRAddress = TickerEsr;
    uint64_t start = 0;
    a->machine->Spawn("a", [&] {
      // Start between two ticks: the count is of tick interrupts, not of elapsed time.
      a->machine->IdlePoll();
      start = a->machine->Ticks();
      a->ipx->ScheduleIPXEvent(c.ticks, &t.ecb);
      EXPECT_NE(t.ecb.inUseFlag, 0);
    });
    world_.RunUntilQuiet(sim::Sec(300));
    ASSERT_EQ(t.ticks.size(), size_t(c.repeats)) << c.ticks;
    for (int k = 0; k < c.repeats; ++k) {
      EXPECT_EQ(t.ticks[k], start + uint64_t(c.ticks) * (k + 1)) << c.ticks;
    }
    EXPECT_EQ(t.ecb.inUseFlag, 0);
  }
}

TEST_F(IpxTest, ModeZeroSendCompletesInsideTheCall) {
  Station* a = Add("a", kNet1, 1);
  Station* b = Add("b", kNet1, 2);
  bool sent = false;
  a->machine->Spawn("a", [&] {
    ECB e;
    uint8_t pkt[96] = {};
    WriteDest(pkt, b->iface->Address(0x0452), 0);
    std::memcpy(e.immediateAddress, kBroadcastNode.data(), 6);
    SetFragments(e, pkt, 96);
    a->ipx->SendPacket(&e);
    sent = e.inUseFlag == 0 && e.completionCode == kEcbOk;   // no yield in between
    // Malformed: a header fragment shorter than the IPX header, or more than 576 bytes.
    std::vector<uint8_t> big(600);
    SetFragments(e, big.data(), 600);
    a->ipx->SendPacket(&e);
    while (e.inUseFlag) a->ipx->RelinquishControl();
    EXPECT_EQ(e.completionCode, kEcbMalformed);
    SetFragments(e, pkt, 20);
    a->ipx->SendPacket(&e);
    EXPECT_EQ(e.completionCode, kEcbMalformed);
  });
  world_.RunUntilQuiet(sim::Sec(5));
  EXPECT_TRUE(sent);
}

TEST_F(IpxTest, OverflowAndBroadcastAndUnheldSockets) {
  Station* a = Add("a", kNet1, 1);
  Station* b = Add("b", kNet1, 2);
  Station* c = Add("c", kNet1, 3);
  Station* d = Add("d", kNet2, 4);   // another network: a broadcast never reaches it
  Probe rb, rc, rd;
  uint8_t bb[40], cb[200], db[200];
  std::memset(bb, 0, sizeof bb);
  int ready = 0;
  auto listen = [&](Station* s, Probe* p, uint8_t* buf, uint16_t n) {
    s->machine->Spawn("l", [&, s, p, buf, n] {
      uint16_t sock = 0x5204;   // wire 04 52
      ASSERT_EQ(s->ipx->OpenSocket(&sock, kSocketLongLived), kSocketOpened);
      p->ecb.socketNumber = sock;
      p->ecb.ESRAddress = ProbeEsr;
      SetFragments(p->ecb, buf, n);
      s->ipx->ListenForPacket(&p->ecb);
      ++ready;
    });
  };
  listen(b, &rb, bb, 40);
  listen(c, &rc, cb, 200);
  listen(d, &rd, db, 200);
  a->machine->Spawn("a", [&] {
    while (ready < 3) a->machine->IdlePoll();
    ECB e;
    uint8_t pkt[96] = {};
    WriteDest(pkt, net::IpxAddress{net::kThisNetwork, net::kBroadcastNode, 0x0452}, 0);
    pkt[60] = 0x77;
    std::memcpy(e.immediateAddress, kBroadcastNode.data(), 6);
    SetFragments(e, pkt, 96);
    a->ipx->SendPacket(&e);
    // For a socket nobody holds: dropped, the sender still completes 0.
    WriteDest(pkt, b->iface->Address(0x9999), 4);
    std::memcpy(e.immediateAddress, b->iface->node().b.data(), 6);
    a->ipx->SendPacket(&e);
    EXPECT_EQ(e.completionCode, kEcbOk);
  });
  world_.RunUntilQuiet(sim::Sec(5));
  EXPECT_EQ(rb.calls, 1);
  EXPECT_EQ(rb.code_seen, kEcbMalformed);   // 96 bytes into 40
  EXPECT_EQ(rc.calls, 1);
  EXPECT_EQ(rc.code_seen, kEcbOk);
  EXPECT_EQ(cb[60], 0x77);
  EXPECT_EQ(rd.calls, 0);
  EXPECT_EQ(b->ipx->counters().dropped_no_socket, 1u);
}

TEST_F(IpxTest, LocalTargetFromRoutesAndTheMarker) {
  Station* a = Add("a", kNet1, 1);
  Station* d = Add("d", kNet2, 4);
  inet_.AddRouter("fs1", {{kNet1, net::Node::FromU64(0x100)}, {kNet2, net::Node::FromU64(0x200)}});
  a->machine->Spawn("a", [&] {
    uint8_t dest[12], imm[6];
    uint16_t ticks = 0;
    IpxAddress to{kNet2.b, d->iface->node().b, 0x4000};
    EncodeIpxAddress(to, dest);
    ASSERT_EQ(a->ipx->GetLocalTarget(dest, imm, &ticks), 0);
    EXPECT_EQ(net::Node{std::to_array(imm)}.ToU64(), 0x100u);   // the router's node
    EXPECT_EQ(ticks, 2);
    to.network = kNet1.b;
    to.node = NodeAddr{0, 0, 0, 0, 0, 9};
    EncodeIpxAddress(to, dest);
    ASSERT_EQ(a->ipx->GetLocalTarget(dest, imm, &ticks), 0);
    EXPECT_EQ(imm[5], 9);
    EXPECT_EQ(ticks, 1);   // never 0 on the own network
    to.network = NetNumber{0, 0, 0, 0x77};
    EncodeIpxAddress(to, dest);
    EXPECT_EQ(a->ipx->GetLocalTarget(dest, imm, &ticks), kEcbNoPath);

    uint8_t addr[10];
    a->ipx->GetInternetworkAddress(addr);
    EXPECT_EQ(addr[3], 1);
    EXPECT_EQ(addr[9], 1);

    // The marker counts ticks; a setting steps it back.
    uint16_t m0 = a->ipx->GetIntervalMarker();
    for (int i = 0; i < 5; ++i) a->machine->IdlePoll();
    EXPECT_EQ(int16_t(a->ipx->GetIntervalMarker() - m0), 5);
    a->ipx->settings().marker_offset_ticks = -100;
    EXPECT_LT(int16_t(a->ipx->GetIntervalMarker() - m0), 0);
  });
  world_.RunUntilQuiet(sim::Sec(5));
}

// Transport time counts every network a route crosses by its latency and serialisation, at
// least a tick each; the own network's time is never below the per-machine setting.
TEST_F(IpxTest, TransportTimeCountsEachNetworksTime) {
  constexpr net::NetworkNumber kNet3 = net::NetworkNumber::FromU32(3);
  inet_.AddNetwork(kNet3);
  ASSERT_EQ(inet_.SetLink(kNet2, {.latency_ns = sim::Ms(300)}), net::Status::kOk);   // 6 ticks
  Station* a = Add("a", kNet1, 1);
  Station* d = Add("d", kNet2, 4);
  inet_.AddRouter("r12", {{kNet1, net::Node::FromU64(0x100)}, {kNet2, net::Node::FromU64(0x200)}});
  inet_.AddRouter("r23", {{kNet2, net::Node::FromU64(0x201)}, {kNet3, net::Node::FromU64(0x300)}});
  struct Case {
    Station* from;
    net::NetworkNumber to;
    uint16_t local_setting;
    uint16_t ticks;
  };
  const Case cases[] = {
      {a, kNet1, 1, 1}, {a, kNet2, 1, 7}, {a, kNet3, 1, 8},
      {d, kNet2, 1, 6}, {d, kNet1, 1, 7}, {a, kNet1, 3, 3},
  };
  for (const Case& c : cases) {
    bool ran = false;
    c.from->machine->Spawn("t", [&] {
      c.from->ipx->settings().local_ticks = c.local_setting;
      uint8_t dest[12], imm[6];
      EncodeIpxAddress(IpxAddress{c.to.b, NodeAddr{0, 0, 0, 0, 0, 9}, 0x4000}, dest);
      uint16_t ticks = 0;
      ASSERT_EQ(c.from->ipx->GetLocalTarget(dest, imm, &ticks), 0);
      EXPECT_EQ(ticks, c.ticks) << c.from->machine->name() << " to " << c.to.ToU32();
      ran = true;
    });
    world_.RunUntilQuiet(sim::Sec(1));
    EXPECT_TRUE(ran);
  }
}

}  // namespace
}  // namespace nw
