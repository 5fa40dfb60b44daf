// SPX between machines on the emulated internetwork: connection set-up, sequenced data
// under loss, duplication and reordering, termination, abort, the watchdog, and the wire
// format as tshark reads it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/internetwork.h"
#include "platform/netware/ipx/driver.h"
#include "platform/netware/ipx/tests/tshark_fields.h"
#include "platform/netware/ipx/net_link.h"
#include "platform/netware/spx/spx.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"

namespace nw {
namespace {

constexpr net::NetworkNumber kNet1 = net::NetworkNumber::FromU32(1);
constexpr net::NetworkNumber kNet2 = net::NetworkNumber::FromU32(2);
constexpr uint16_t kListenWord = 0x3985;   // wire 85 39
constexpr uint16_t kClientWord = 0x0150;   // wire 50 01

struct Station {
  sim::Machine* machine = nullptr;
  net::Interface* iface = nullptr;
  std::unique_ptr<NetIpxLink> link;
  std::unique_ptr<IpxDriver> ipx;
  std::unique_ptr<Spx> spx;
  uint32_t task = 0;
};

// A block with its two fragments: the SPX header and up to 534 data bytes.
struct Packet {
  ECB ecb;
  std::array<uint8_t, kSpxHeaderSize> head{};
  std::array<uint8_t, kSpxMaxData> data{};
  void Prepare(uint16_t socket_word, uint16_t data_len) {
    ecb = ECB{};
    ecb.socketNumber = socket_word;
    ecb.fragmentCount = 2;
    ecb.fragmentDescriptor[0] = {head.data(), kSpxHeaderSize};
    ecb.fragmentDescriptor[1] = {data.data(), data_len};
  }
  uint16_t Length() const { return GetBe16(head, kIpxOffLength); }
  uint8_t Control() const { return head[kSpxOffConnectionControl]; }
  uint8_t Datastream() const { return head[kSpxOffDatastreamType]; }
};

struct SpxWorld {
  SpxWorld() : seed_(sim::testing::TestSeed(11)), trace_(seed_), world_({.seed = seed_}),
              inet_(&world_) {
    inet_.AddNetwork(kNet1);
    inet_.AddNetwork(kNet2);
    inet_.AddRouter("router", {{kNet1, net::Node::FromU64(0xA1)}, {kNet2, net::Node::FromU64(0xA2)}});
    server_ = Add("server", kNet1, 0x0000000000C1);
    client_ = Add("client", kNet2, 0x0000000000C2);
  }

  Station* Add(const std::string& name, net::NetworkNumber network, uint64_t node) {
    auto s = std::make_unique<Station>();
    s->machine = world_.AddMachine({.name = name});
    s->iface = inet_.Attach(s->machine, network, net::Node::FromU64(node));
    s->link = std::make_unique<NetIpxLink>(inet_, *s->iface);
    s->ipx = std::make_unique<IpxDriver>(*s->machine, *s->link);
    s->spx = std::make_unique<Spx>(*s->ipx);
    stations_.push_back(std::move(s));
    return stations_.back().get();
  }

  // On the station's own fiber: SPXInitialize and the socket.
  static void Start(Station* s, uint16_t socket_word) {
    uint8_t major = 0, minor = 0;
    uint16_t max_conn = 0, avail = 0;
    uint32_t task = 0xFFFFFFFF;
    ASSERT_EQ(s->spx->SPXInitialize(&task, 20, 576, &major, &minor, &max_conn, &avail),
              kSpxInstalled);
    s->task = task;
    uint16_t w = socket_word;
    ASSERT_EQ(s->ipx->OpenSocket(&w, kSocketLongLived, task), kSocketOpened);
  }

  static void Wait(Station* s, const ECB& e) {
    while (e.inUseFlag) s->ipx->RelinquishControl();
  }

  // The client connects to the server's listen socket; returns the client's connection id.
  uint16_t Connect(Station* c, Packet& p, uint8_t retry, uint8_t watchdog) {
    p.Prepare(kClientWord, 0);
    EncodeIpxAddress(IpxAddress{kNet1.b, server_->iface->node().b, 0x8539},
                     std::span<uint8_t>(p.head).subspan(kIpxOffDest, 12));
    uint16_t id = 0;
    EXPECT_EQ(c->spx->SPXEstablishConnection(c->task, retry, watchdog, &id, &p.ecb), 0);
    Wait(c, p.ecb);
    EXPECT_EQ(p.ecb.completionCode, kEcbOk);
    return id;
  }

  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  sim::World world_;
  net::Internetwork inet_;
  std::vector<std::unique_ptr<Station>> stations_;
  Station* server_;
  Station* client_;
};

class SpxTest : public ::testing::Test, public SpxWorld {};

// The expected stream: message m has 100 + 97 * m bytes, byte k of the stream is k * 7 + 3.
uint8_t StreamByte(size_t k) { return static_cast<uint8_t>(k * 7 + 3); }

struct Received {
  std::vector<uint8_t> bytes;
  std::vector<size_t> eom_at;     // stream offsets where an end of message was seen
  bool terminated = false;
  uint8_t terminate_control = 0;
  uint16_t connection = 0;
  std::array<uint8_t, 12> caller{};
};

// The server: accepts one connection, receives until the peer's termination.
void Serve(Station* s, Received* r, int listens) {
  SpxWorld::Start(s, kListenWord);
  Packet accept;
  accept.Prepare(kListenWord, 0);
  s->spx->SPXListenForConnection(s->task, 20, 0, &accept.ecb);
  std::vector<Packet> pool(listens);
  for (Packet& p : pool) {
    p.Prepare(kListenWord, kSpxMaxData);
    s->spx->SPXListenForSequencedPacket(s->task, &p.ecb);
  }
  SpxWorld::Wait(s, accept.ecb);
  ASSERT_EQ(accept.ecb.completionCode, kEcbOk);
  r->connection = EcbWorkspaceWord(accept.ecb);
  for (size_t i = 0; i < 12; ++i) r->caller[i] = EcbWorkspaceByte(accept.ecb, 2 + i);
  // Blocks complete in posting order; take them in that order and post each again.
  size_t next = 0;
  while (!r->terminated) {
    Packet& p = pool[next];
    SpxWorld::Wait(s, p.ecb);
    ASSERT_EQ(p.ecb.completionCode, kEcbOk);
    const size_t n = p.Length() - kSpxHeaderSize;
    if (p.Datastream() == kSpxTerminate) {
      r->terminated = true;
      r->terminate_control = p.Control();
      break;
    }
    r->bytes.insert(r->bytes.end(), p.data.begin(), p.data.begin() + n);
    if (p.Control() & kSpxEndOfMessage) r->eom_at.push_back(r->bytes.size());
    p.Prepare(kListenWord, kSpxMaxData);
    s->spx->SPXListenForSequencedPacket(s->task, &p.ecb);
    next = (next + 1) % pool.size();
  }
}

// The client: sends `messages` messages, each split into packets of at most 534 bytes with
// end of message on the last, keeping up to `window` sends outstanding; then terminates.
void Send(SpxWorld* t, Station* c, int messages, size_t window, std::vector<size_t>* eoms,
          uint8_t terminate_control) {
  SpxWorld::Start(c, kClientWord);
  Packet conn;
  const uint16_t id = t->Connect(c, conn, 20, 0);
  std::vector<Packet> pool(window);
  size_t slot = 0;
  size_t k = 0;
  for (int m = 0; m < messages; ++m) {
    size_t left = 100 + 97 * static_cast<size_t>(m);
    while (left > 0) {
      Packet& p = pool[slot];
      SpxWorld::Wait(c, p.ecb);
      ASSERT_EQ(p.ecb.completionCode, kEcbOk);
      const size_t n = std::min(left, kSpxMaxData);
      p.Prepare(kClientWord, static_cast<uint16_t>(n));
      for (size_t i = 0; i < n; ++i) p.data[i] = StreamByte(k + i);
      k += n;
      left -= n;
      p.head[kSpxOffConnectionControl] = left == 0 ? kSpxEndOfMessage : 0;
      c->spx->SPXSendSequencedPacket(c->task, id, &p.ecb);
      slot = (slot + 1) % pool.size();
    }
    eoms->push_back(k);
  }
  for (Packet& p : pool) {
    SpxWorld::Wait(c, p.ecb);
    ASSERT_EQ(p.ecb.completionCode, kEcbOk);
  }
  Packet term;
  term.Prepare(kClientWord, 0);
  term.head[kSpxOffConnectionControl] = terminate_control;
  c->spx->SPXTerminateConnection(c->task, id, &term.ecb);
  SpxWorld::Wait(c, term.ecb);
  EXPECT_EQ(term.ecb.completionCode, kEcbOk);
  SpxConnectionStatus st;
  EXPECT_EQ(c->spx->SPXGetConnectionStatus(c->task, id, &st), kEcbInvalidConnection);
}

TEST_F(SpxTest, StreamArrivesWholeInOrderOnceUnderFaults) {
  struct Case {
    const char* name;
    net::FaultSettings faults;
    size_t window;
  };
  const Case cases[] = {
      {"clean", {}, 1},
      {"loss", {.drop = 0.15}, 4},
      {"duplication", {.duplicate = 0.2}, 4},
      {"reordering", {.reorder = 0.3, .reorder_hold_ns = sim::Ms(3)}, 8},
      {"all", {.drop = 0.1, .duplicate = 0.1, .reorder = 0.1, .delay = 0.2,
               .delay_max_ns = sim::Ms(20)}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpxWorld fresh;   // a new world per case, on the same seed
    fresh.inet_.SetFaults(kNet1, c.faults);
    fresh.inet_.SetFaults(kNet2, c.faults);
    Received r;
    std::vector<size_t> eoms;
    // 535 bytes or more: messages of several packets.
    fresh.server_->machine->Spawn("server", [&] { Serve(fresh.server_, &r, 3); });
    fresh.client_->machine->Spawn("client", [&] {
      Send(&fresh, fresh.client_, 12, c.window, &eoms, kSpxAttention);
    });
    ASSERT_EQ(fresh.world_.RunUntilQuiet(sim::Sec(600)), sim::RunResult::kQuiet);
    size_t total = eoms.empty() ? 0 : eoms.back();
    ASSERT_EQ(r.bytes.size(), total);
    for (size_t k = 0; k < total; ++k) ASSERT_EQ(r.bytes[k], StreamByte(k)) << k;
    EXPECT_EQ(r.eom_at, eoms);
    EXPECT_TRUE(r.terminated);
    EXPECT_TRUE(r.terminate_control & kSpxAttention);   // the terminating side's 20h arrives
    EXPECT_EQ(fresh.server_->spx->ConnectionCount(), 0u);
    EXPECT_EQ(fresh.client_->spx->ConnectionCount(), 0u);
    // The listener learnt the caller's address.
    IpxAddress caller = DecodeIpxAddress(r.caller);
    EXPECT_EQ(caller.node, fresh.client_->iface->node().b);
    EXPECT_EQ(caller.socket, 0x5001);
    if (c.faults.drop > 0) {
      EXPECT_GT(fresh.client_->spx->counters().retransmitted, 0u);
    }
    if (c.faults.duplicate > 0) {
      EXPECT_GT(fresh.server_->spx->counters().duplicates, 0u);
    }
  }
}

TEST_F(SpxTest, SenderWaitsWhileThePeerHasNoListenPosted) {
  Packet accept, rx, tx, conn;
  bool got = false;
  server_->machine->Spawn("server", [&] {
    Start(server_, kListenWord);
    accept.Prepare(kListenWord, 0);
    server_->spx->SPXListenForConnection(server_->task, 20, 0, &accept.ecb);
    Wait(server_, accept.ecb);
    // Post the receive only after a long while: far longer than the retries would last.
    for (int i = 0; i < 2000; ++i) server_->machine->IdlePoll();
    rx.Prepare(kListenWord, kSpxMaxData);
    server_->spx->SPXListenForSequencedPacket(server_->task, &rx.ecb);
    Wait(server_, rx.ecb);
    got = rx.ecb.completionCode == kEcbOk && rx.data[0] == 0x5A;
  });
  client_->machine->Spawn("client", [&] {
    Start(client_, kClientWord);
    const uint16_t id = Connect(client_, conn, 3, 0);
    tx.Prepare(kClientWord, 10);
    tx.data[0] = 0x5A;
    client_->spx->SPXSendSequencedPacket(client_->task, id, &tx.ecb);
    Wait(client_, tx.ecb);
    EXPECT_EQ(tx.ecb.completionCode, kEcbOk);
  });
  world_.RunUntilQuiet(sim::Sec(600));
  EXPECT_TRUE(got);
}

TEST_F(SpxTest, WatchdogEndsAConnectionToAVanishedPeer) {
  Packet accept, rx, conn;
  uint16_t server_id = 0;
  sim::Nanos lost_at = 0;
  server_->machine->Spawn("server", [&] {
    Start(server_, kListenWord);
    accept.Prepare(kListenWord, 0);
    server_->spx->SPXListenForConnection(server_->task, 20, 1, &accept.ecb);   // watchdog on
    rx.Prepare(kListenWord, kSpxMaxData);
    server_->spx->SPXListenForSequencedPacket(server_->task, &rx.ecb);
    Wait(server_, accept.ecb);
    server_id = EcbWorkspaceWord(accept.ecb);
    Wait(server_, rx.ecb);
    lost_at = server_->machine->Now();
    SpxConnectionStatus st;
    EXPECT_NE(server_->spx->SPXGetConnectionStatus(server_->task, server_id, &st), 0);
  });
  client_->machine->Spawn("client", [&] {
    Start(client_, kClientWord);
    Connect(client_, conn, 20, 0);   // the client's side without watchdog
  });
  // Let the connection idle a while with the peer answering probes, then cut it off.
  world_.RunFor(sim::Sec(60));
  EXPECT_EQ(server_->spx->ConnectionCount(), 1u);
  const sim::Nanos cut_at = world_.Now();
  inet_.Partition(server_->machine, client_->machine);
  world_.RunUntilQuiet(sim::Sec(600));
  EXPECT_EQ(rx.ecb.completionCode, kEcbConnectionFailed);
  EXPECT_EQ(EcbWorkspaceWord(rx.ecb), server_id);
  EXPECT_EQ(server_->spx->ConnectionCount(), 0u);
  // Within the abort time (540 ticks) plus one probe interval of the cut.
  EXPECT_LE(lost_at - cut_at, (540 + 54 + 1) * sim::kPcTickNs);
  // The client's side, without watchdog, does not notice.
  EXPECT_EQ(client_->spx->ConnectionCount(), 1u);
}

TEST_F(SpxTest, UnansweredRequestsAndSendsFailAfterTheRetryCount) {
  Packet conn, accept, tx;
  sim::Nanos failed_after = 0;
  uint16_t id = 0;
  client_->machine->Spawn("client", [&] {
    Start(client_, kClientWord);
    // Nobody listens on the server yet: the request goes unanswered.
    conn.Prepare(kClientWord, 0);
    EncodeIpxAddress(IpxAddress{kNet1.b, server_->iface->node().b, 0x8539},
                     std::span<uint8_t>(conn.head).subspan(kIpxOffDest, 12));
    const sim::Nanos t0 = client_->machine->Now();
    ASSERT_EQ(client_->spx->SPXEstablishConnection(client_->task, 5, 0, &id, &conn.ecb), 0);
    Wait(client_, conn.ecb);
    failed_after = client_->machine->Now() - t0;
    EXPECT_EQ(conn.ecb.completionCode, kEcbConnectionFailed);
    EXPECT_EQ(client_->spx->ConnectionCount(), 0u);
    // A send on a connection that does not exist.
    tx.Prepare(kClientWord, 1);
    client_->spx->SPXSendSequencedPacket(client_->task, id, &tx.ecb);
    Wait(client_, tx.ecb);
    EXPECT_EQ(tx.ecb.completionCode, kEcbInvalidConnection);
  });
  world_.RunUntilQuiet(sim::Sec(600));
  // Five resends two ticks apart, then the failure: on the virtual clock, exactly.
  EXPECT_GE(failed_after, 12 * sim::kPcTickNs - sim::kPcTickNs);
  EXPECT_LE(failed_after, 13 * sim::kPcTickNs);
}

TEST_F(SpxTest, AbortIsLocalAndThePeerLearnsOnItsNextSend) {
  Packet accept, rx, conn, tx, ctx;
  uint16_t server_id = 0;
  bool aborted = false;
  server_->machine->Spawn("server", [&] {
    Start(server_, kListenWord);
    accept.Prepare(kListenWord, 0);
    server_->spx->SPXListenForConnection(server_->task, 4, 0, &accept.ecb);
    Wait(server_, accept.ecb);
    server_id = EcbWorkspaceWord(accept.ecb);
    rx.Prepare(kListenWord, kSpxMaxData);
    server_->spx->SPXListenForSequencedPacket(server_->task, &rx.ecb);
    // Abort with a receive posted: it stays posted (it belongs to the socket).
    server_->spx->SPXAbortConnection(server_id);
    EXPECT_EQ(server_->spx->ConnectionCount(), 0u);
    SpxConnectionStatus st;
    EXPECT_EQ(server_->spx->SPXGetConnectionStatus(server_->task, server_id, &st),
              kEcbInvalidConnection);
    aborted = true;
  });
  client_->machine->Spawn("client", [&] {
    Start(client_, kClientWord);
    const uint16_t id = Connect(client_, conn, 4, 0);
    SpxConnectionStatus st;
    ASSERT_EQ(client_->spx->SPXGetConnectionStatus(client_->task, id, &st), 0);
    EXPECT_EQ(st.state, kSpxStateEstablished);
    while (!aborted) client_->machine->IdlePoll();
    tx.Prepare(kClientWord, 5);
    client_->spx->SPXSendSequencedPacket(client_->task, id, &tx.ecb);
    Wait(client_, tx.ecb);
    EXPECT_EQ(tx.ecb.completionCode, kEcbConnectionFailed);
    EXPECT_NE(client_->spx->SPXGetConnectionStatus(client_->task, id, &st), 0);
  });
  world_.RunUntilQuiet(sim::Sec(600));
  EXPECT_NE(rx.ecb.inUseFlag, 0);   // nothing reached the aborted side's receive
}

// Completions in the order routines see them, for the causal-order test.
struct Logged {
  Packet p;
  std::vector<char>* log = nullptr;
  char mark = '?';
};
void LogEsr(ECB* ecb) {
  Logged* l = reinterpret_cast<Logged*>(ecb);
  if (ecb->completionCode == kEcbOk) l->log->push_back(l->mark);
}

TEST_F(SpxTest, ASendCompletesBeforeThePeersAnswerUnderLoss) {
  // Acknowledgements get lost; the answer carries the acknowledgement too, and its
  // completion must still come second.
  inet_.SetFaults(kNet1, {.drop = 0.3});
  inet_.SetFaults(kNet2, {.drop = 0.3});
  constexpr int kRounds = 30;
  std::vector<char> log;
  Packet accept, conn;
  server_->machine->Spawn("server", [&] {
    Start(server_, kListenWord);
    accept.Prepare(kListenWord, 0);
    server_->spx->SPXListenForConnection(server_->task, 50, 0, &accept.ecb);
    Packet rx, tx;
    rx.Prepare(kListenWord, kSpxMaxData);
    server_->spx->SPXListenForSequencedPacket(server_->task, &rx.ecb);
    Wait(server_, accept.ecb);
    const uint16_t id = EcbWorkspaceWord(accept.ecb);
    for (int i = 0; i < kRounds; ++i) {
      Wait(server_, rx.ecb);
      ASSERT_EQ(rx.ecb.completionCode, kEcbOk);
      rx.Prepare(kListenWord, kSpxMaxData);
      server_->spx->SPXListenForSequencedPacket(server_->task, &rx.ecb);
      tx.Prepare(kListenWord, 20);
      server_->spx->SPXSendSequencedPacket(server_->task, id, &tx.ecb);
      Wait(server_, tx.ecb);
    }
  });
  client_->machine->Spawn("client", [&] {
    Start(client_, kClientWord);
    const uint16_t id = Connect(client_, conn, 50, 0);
    Logged rx, tx;
    rx.log = tx.log = &log;
    rx.mark = 'r';
    tx.mark = 's';
    for (int i = 0; i < kRounds; ++i) {
      rx.p.Prepare(kClientWord, kSpxMaxData);
      rx.p.ecb.ESRAddress = LogEsr;
      client_->spx->SPXListenForSequencedPacket(client_->task, &rx.p.ecb);
      tx.p.Prepare(kClientWord, 100);
      tx.p.ecb.ESRAddress = LogEsr;
      client_->spx->SPXSendSequencedPacket(client_->task, id, &tx.p.ecb);
      Wait(client_, tx.p.ecb);
      Wait(client_, rx.p.ecb);
    }
  });
  world_.RunUntilQuiet(sim::Sec(600));
  std::string expect;
  for (int i = 0; i < kRounds; ++i) expect += "sr";
  EXPECT_EQ(std::string(log.begin(), log.end()), expect);
}

TEST_F(SpxTest, RefusalsCancelsAndASecondConnectionFromTheSameSocket) {
  Packet accept1, accept2, conn, rx, big, term;
  server_->spx->settings().max_connections = 2;
  server_->machine->Spawn("server", [&] {
    Start(server_, kListenWord);
    accept1.Prepare(kListenWord, 0);
    server_->spx->SPXListenForConnection(server_->task, 20, 0, &accept1.ecb);
    accept2.Prepare(kListenWord, 0);
    server_->spx->SPXListenForConnection(server_->task, 20, 0, &accept2.ecb);
    Packet spare;
    spare.Prepare(kListenWord, kSpxMaxData);
    server_->spx->SPXListenForSequencedPacket(server_->task, &spare.ecb);
    rx.Prepare(kListenWord, kSpxMaxData);
    server_->spx->SPXListenForSequencedPacket(server_->task, &rx.ecb);
    // Cancelled listens complete FCh (a listen for connection, a sequenced listen).
    Packet extra;
    extra.Prepare(kListenWord, 0);
    server_->spx->SPXListenForConnection(server_->task, 20, 0, &extra.ecb);
    EXPECT_EQ(server_->ipx->CancelEvent(&extra.ecb), 0);
    EXPECT_EQ(server_->ipx->CancelEvent(&spare.ecb), 0);
    Wait(server_, extra.ecb);
    Wait(server_, spare.ecb);
    EXPECT_EQ(extra.ecb.completionCode, kEcbCancelled);
    EXPECT_EQ(spare.ecb.completionCode, kEcbCancelled);
    Wait(server_, accept1.ecb);
    Wait(server_, rx.ecb);
    EXPECT_EQ(rx.Datastream(), kSpxTerminate);   // the first connection's end
    Wait(server_, accept2.ecb);
    // The same caller's second connection, from the same socket, is a new connection.
    EXPECT_NE(EcbWorkspaceWord(accept1.ecb), EcbWorkspaceWord(accept2.ecb));
    for (size_t i = 0; i < 12; ++i) {
      EXPECT_EQ(EcbWorkspaceByte(accept1.ecb, 2 + i), EcbWorkspaceByte(accept2.ecb, 2 + i));
    }
  });
  client_->machine->Spawn("client", [&] {
    Start(client_, kClientWord);
    const uint16_t id = Connect(client_, conn, 20, 0);
    // Over 534 data bytes in one packet: malformed.
    big.Prepare(kClientWord, kSpxMaxData);
    big.ecb.fragmentCount = 2;
    big.ecb.fragmentDescriptor[1].size = kSpxMaxData + 1;
    std::vector<uint8_t> data(kSpxMaxData + 1);
    big.ecb.fragmentDescriptor[1].address = data.data();
    client_->spx->SPXSendSequencedPacket(client_->task, id, &big.ecb);
    Wait(client_, big.ecb);
    EXPECT_EQ(big.ecb.completionCode, kEcbMalformed);
    // An establish from a socket not open is refused at once.
    Packet noconn;
    noconn.Prepare(0x7777, 0);
    uint16_t dummy = 0;
    EXPECT_EQ(client_->spx->SPXEstablishConnection(client_->task, 1, 0, &dummy, &noconn.ecb),
              kEcbSocketNotOpen);
    term.Prepare(kClientWord, 0);
    client_->spx->SPXTerminateConnection(client_->task, id, &term.ecb);
    Wait(client_, term.ecb);
    EXPECT_EQ(term.ecb.completionCode, kEcbOk);
    // Terminating again: the connection has ended.
    client_->spx->SPXTerminateConnection(client_->task, id, &term.ecb);
    Wait(client_, term.ecb);
    EXPECT_EQ(term.ecb.completionCode, kEcbInvalidConnection);
    Connect(client_, conn, 20, 0);
    // The table full: a third connection is refused at once.
    client_->spx->settings().max_connections = 1;
    Packet third;
    third.Prepare(kClientWord, 0);
    EXPECT_EQ(client_->spx->SPXEstablishConnection(client_->task, 1, 0, &dummy, &third.ecb),
              kEcbConnectionTableFull);
  });
  world_.RunUntilQuiet(sim::Sec(600));
  EXPECT_EQ(server_->spx->ConnectionCount(), 1u);
}

TEST_F(SpxTest, EveryPacketDecodesAsSpxInTshark) {
  const sim::testing::TempFolder temp;
  const std::string cap = temp.File("spx_decode.pcap");
  ASSERT_EQ(inet_.StartCapture(cap), net::Status::kOk);
  Received r;
  std::vector<size_t> eoms;
  server_->machine->Spawn("server", [&] { Serve(server_, &r, 2); });
  client_->machine->Spawn("client", [&] { Send(this, client_, 3, 2, &eoms, 0); });
  ASSERT_EQ(world_.RunUntilQuiet(sim::Sec(60)), sim::RunResult::kQuiet);
  inet_.StopCapture();
  bool ok = false;
  const std::vector<testing::TsharkRow> rows = testing::TsharkFields(
      KV_TSHARK, cap,
      {"ipx.packet_type", "spx.ctl", "spx.type", "spx.src", "spx.dst", "spx.seq", "spx.ack",
       "spx.alloc", "ipx.len"},
      "", &ok);
  ASSERT_TRUE(ok);
  ASSERT_FALSE(rows.empty());
  int eom = 0, term = 0, term_ack = 0, request = 0;
  for (const testing::TsharkRow& row : rows) {
    std::string line;
    for (const std::string& f : row.fields) line += f + " ";
    // Every frame: packet type 5 with all SPX fields present.
    EXPECT_EQ(row.Num(0), kIpxTypeSpx) << line;
    for (size_t i = 0; i < row.fields.size(); ++i) EXPECT_TRUE(row.Has(i)) << i << ": " << line;
    const int64_t control = testing::SpxControlByte(row.Num(1));
    const int64_t datastream = row.Num(2);
    if (control == (kSpxSendAck | kSpxEndOfMessage)) ++eom;
    if (datastream == kSpxTerminate) ++term;
    if (datastream == kSpxTerminateAck) ++term_ack;
    if (control == (kSpxSystemPacket | kSpxSendAck) && datastream == 0 &&
        row.Num(4) == kSpxNoConnection) {
      ++request;
    }
    // The length field agrees with the SPX header and tshark's own IPX length.
    EXPECT_GE(row.Num(8), static_cast<int64_t>(kSpxHeaderSize)) << line;
  }
  // The capture shows each frame once per network it crosses (two here).
  EXPECT_GT(rows.size(), 10u);
  EXPECT_EQ(eom, 2 * 3);
  EXPECT_EQ(term, 2);
  EXPECT_EQ(term_ack, 2);
  EXPECT_EQ(request, 2);
}

}  // namespace
}  // namespace nw
