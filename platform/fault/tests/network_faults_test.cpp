// Faults at the network edges: IPX blocks refused at submission or completing with another
// code, SPX calls refused, bindery requests at the file server answered with an error; each
// only on the machine whose injector is armed, and only for the calls its plan picks.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "platform/fault/fault.h"
#include "platform/net/internetwork.h"
#include "platform/netware/ipx/driver.h"
#include "platform/netware/ipx/net_link.h"
#include "platform/netware/server/bindery_service.h"
#include "platform/netware/spx/spx.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"

namespace nw {
namespace {

// Members are destroyed in reverse order, so the driver goes before the link it was built on.
struct Station {
  sim::Machine* machine = nullptr;
  net::Interface* iface = nullptr;
  std::unique_ptr<NetIpxLink> link;
  std::unique_ptr<IpxDriver> ipx;
};

class NetworkFaults : public ::testing::Test {
 protected:
  // Initialisation follows the order of declaration: seed_ must precede trace_ and world_, and
  // world_ must precede inet_, which takes its address.
  NetworkFaults() : seed_(sim::testing::TestSeed(3)), trace_(seed_), world_({.seed = seed_}), inet_(&world_) {
    inet_.AddNetwork(kNet);
  }
  // The returned pointer stays good when stations_ grows, because the vector moves the unique_ptrs
  // and not the stations.
  Station* Add(const std::string& name, uint64_t node) {
    auto s = std::make_unique<Station>();
    s->machine = world_.AddMachine({.name = name});
    s->iface = inet_.Attach(s->machine, kNet, net::Node::FromU64(node));
    s->link = std::make_unique<NetIpxLink>(inet_, *s->iface);
    s->ipx = std::make_unique<IpxDriver>(*s->machine, *s->link);
    stations_.push_back(std::move(s));
    return stations_.back().get();
  }
  static constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(1);
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  sim::World world_;
  net::Internetwork inet_;
  // Declared last so that it is destroyed first, while the internetwork and the world its stations
  // refer to still exist.
  std::vector<std::unique_ptr<Station>> stations_;
};

// The ECB keeps a pointer to the buffer, so `data` must outlive the send or listen.
void Fragments(ECB& e, uint8_t* data, uint16_t n) {
  e.fragmentCount = 1;
  e.fragmentDescriptor[0] = {data, n};
}

// Three datagrams from a to b: with the sender's submission failing for the 2nd, or the
// receiver's completion failing for the 1st, each block shows the code and only the
// datagrams really sent arrive.
TEST_F(NetworkFaults, IpxSubmissionAndCompletionCodes) {
  struct Case {
    const char* name;
    bool on_sender;
    fault::Plan plan;
    std::array<uint8_t, 3> send_codes;
    std::array<uint8_t, 3> listen_codes;
    uint64_t frames_sent;
  };
  // Arrivals fill the listens in order. With the 2nd of three sends refused, two datagrams
  // complete listens 0 and 1, and listen 2 is left over, written here as FFh.
  const Case cases[] = {
      {"the 2nd send refused", true, fault::Plan{.sites = fault::Bit(fault::Site::kIpxSubmit), .nth = 2},
       {0x00, kEcbUndeliverable, 0x00}, {0x00, 0x00, 0xFF}, 2},
      {"sends refused as the socket not open", true,
       fault::Plan{.sites = fault::Bit(fault::Site::kIpxSubmit), .nth = 1, .every = true, .error = kEcbSocketNotOpen},
       {kEcbSocketNotOpen, kEcbSocketNotOpen, kEcbSocketNotOpen}, {0xFF, 0xFF, 0xFF}, 0},
      {"the receiver's 1st completion malformed", false,
       fault::Plan{.sites = fault::Bit(fault::Site::kIpxComplete), .nth = 1, .error = kEcbMalformed},
       {0x00, 0x00, 0x00}, {kEcbMalformed, 0x00, 0x00}, 3},
  };
  // Raised twice a case, so each pair of stations has addresses of its own on the network all
  // cases share.
  uint64_t node = 0x020000000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Station* a = Add("a" + std::string(c.name), ++node);
    Station* b = Add("b" + std::string(c.name), ++node);
    const uint64_t b_node = node;
    // Both tasks use these blocks and buffers by reference, so they must have finished before the
    // loop body ends.
    std::array<ECB, 3> tx{}, rx{};
    std::array<std::array<uint8_t, 40>, 3> tx_buf{}, rx_buf{};
    bool listening = false, done_a = false, done_b = false;
    b->machine->Spawn("listener", [&] {
      // Armed from within the listener's own task, so that the plan belongs to machine b and
      // leaves the sender alone.
      if (!c.on_sender) fault::Arm(c.plan);
      uint16_t socket = 0x5555;
      ASSERT_EQ(b->ipx->OpenSocket(&socket, kSocketLongLived), kSocketOpened);
      // All three listens are posted before `listening` is set, so no datagram can arrive ahead of
      // its listen.
      for (size_t i = 0; i < rx.size(); ++i) {
        rx[i].socketNumber = socket;
        Fragments(rx[i], rx_buf[i].data(), 40);
        b->ipx->ListenForPacket(&rx[i]);
      }
      listening = true;
      // A fixed number of rounds, since a refused send leaves a listen that nothing will ever
      // complete.
      for (int t = 0; t < 40; ++t) b->ipx->RelinquishControl();
      for (ECB& e : rx) {
        // Takes back the listens still in use, so the driver does not keep blocks that are about
        // to go out of scope.
        if (e.inUseFlag) b->ipx->CancelEvent(&e);
      }
      fault::Disarm();
      done_b = true;
    });
    a->machine->Spawn("sender", [&] {
      while (!listening) a->ipx->RelinquishControl();
      if (c.on_sender) fault::Arm(c.plan);
      uint16_t socket = 0x4444;
      ASSERT_EQ(a->ipx->OpenSocket(&socket, kSocketLongLived), kSocketOpened);
      for (size_t i = 0; i < tx.size(); ++i) {
        tx[i].socketNumber = socket;
        NodeAddr to{};
        // Splits the node number into bytes, highest first: 020000000002h becomes 02 00 00 00 00
        // 02.
        for (int k = 0; k < 6; ++k) to[k] = static_cast<uint8_t>(b_node >> (8 * (5 - k)));
        std::copy(to.begin(), to.end(), tx[i].immediateAddress);
        // Offset 5 of the IPX header is the packet type, and the 12-byte destination address
        // (network 4, node 6, socket 2) starts at offset 6.
        tx_buf[i][5] = 4;
        EncodeIpxAddress(IpxAddress{{0, 0, 0, 1}, to, 0x5555}, std::span<uint8_t>(tx_buf[i].data() + 6, 12));
        Fragments(tx[i], tx_buf[i].data(), 40);
        // Each send is waited for before the next is submitted, which keeps the order fixed: the
        // plan's 2nd submission is tx[1].
        a->ipx->SendPacket(&tx[i]);
        while (tx[i].inUseFlag) a->ipx->RelinquishControl();
      }
      fault::Disarm();
      done_a = true;
    });
    world_.RunUntil([&] { return done_a && done_b; }, sim::Sec(30));
    // An ASSERT that fails inside a task returns from that task alone and leaves its flag false.
    // The run then stops at the 30 second limit and the failure shows here.
    ASSERT_TRUE(done_a && done_b);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(tx[i].completionCode, c.send_codes[i]) << "send " << i;
      // A listen the sender never served was cancelled at the end (FCh) or never completed.
      const uint8_t got = rx[i].completionCode == kEcbCancelled ? 0xFF : rx[i].completionCode;
      EXPECT_EQ(got, c.listen_codes[i]) << "listen " << i;
    }
    // A refused submission is not counted as sent (3 - 1 = 2), while a fault on the receiver's
    // completion leaves the sender's count at 3.
    EXPECT_EQ(a->ipx->counters().sent, c.frames_sent);
  }
}

TEST_F(NetworkFaults, SpxCallsRefusedWithTheChosenCode) {
  Station* a = Add("spx", 0x020000000001);
  Spx spx(*a->ipx);
  bool done = false;
  a->machine->Spawn("caller", [&] {
    uint16_t socket = 0x6000;
    ASSERT_EQ(a->ipx->OpenSocket(&socket, kSocketLongLived), kSocketOpened);
    uint32_t task = 0;
    uint8_t major = 0, minor = 0;
    uint16_t max_conns = 0, free_conns = 0;
    ASSERT_EQ(spx.SPXInitialize(&task, 10, 576, &major, &minor, &max_conns, &free_conns), kSpxInstalled);
    ECB ecb{};
    // 42 bytes is the length of an SPX header, so these packets carry no data.
    std::array<uint8_t, 42> head{};
    ecb.socketNumber = socket;
    Fragments(ecb, head.data(), 42);
    // No error is given, so the site's usual one, connection table full, is expected.
    fault::Arm(fault::Plan{.sites = fault::Bit(fault::Site::kSpxSubmit), .nth = 1});
    uint16_t conn = 0;
    EXPECT_EQ(spx.SPXEstablishConnection(task, 0, 0, &conn, &ecb), kEcbConnectionTableFull);
    ECB send{};
    send.socketNumber = socket;
    Fragments(send, head.data(), 42);
    // Arming again restarts the count. Under the plan above, this send would be the 2nd call and
    // would pass.
    fault::Arm(fault::Plan{.sites = fault::Bit(fault::Site::kSpxSubmit), .nth = 1, .error = kEcbConnectionFailed});
    // The call returns nothing to test, so the result is read from the block once it is no longer
    // in use. Connection 1 was never established, yet the code expected is the plan's.
    spx.SPXSendSequencedPacket(task, 1, &send);
    while (send.inUseFlag) a->ipx->RelinquishControl();
    EXPECT_EQ(send.completionCode, kEcbConnectionFailed);
    fault::Disarm();
    done = true;
  });
  world_.RunUntil([&] { return done; }, sim::Sec(10));
  EXPECT_TRUE(done);
}

// Uses no world or machine: the plan is armed and the service called straight from the test body.
TEST(BinderyFaults, RequestsForOneObjectAnswerTheChosenError) {
  Bindery b;
  ASSERT_EQ(b.CreateObject(kServerCaller, "PUMP1", 0x0107, 0, 0x31), kBinderyOk);
  ASSERT_EQ(b.CreateObject(kServerCaller, "PUMP2", 0x0107, 0, 0x31), kBinderyOk);
  BinderyService service(&b);
  auto lookup = [&](const char* name) {
    BinderyRequest q;
    q.function = kBfnGetObjectId;
    q.object = name;
    q.type = 0x0107;
    return service.Run(q, kServerCaller).code;
  };
  // The predicate leaves PUMP1 out altogether, while nth = 1 with `every` fails each lookup of
  // PUMP2.
  fault::Arm(fault::Plan{.sites = fault::Bit(fault::Site::kBindery),
                         .match = [](const fault::Call& c) { return c.name == "PUMP2"; },
                         .nth = 1,
                         .every = true});
  EXPECT_EQ(lookup("PUMP1"), kBinderyOk);
  EXPECT_EQ(lookup("PUMP2"), kErrServerOutOfMemory);   // the site's usual error
  EXPECT_EQ(lookup("PUMP2"), kErrServerOutOfMemory);
  // This plan has no predicate, so the count covers any bindery request: the 1st passes, the 2nd
  // fails and the 3rd passes again.
  fault::Arm(fault::Plan{.sites = fault::Bit(fault::Site::kBindery), .nth = 2, .error = kErrNoSuchObject});
  EXPECT_EQ(lookup("PUMP1"), kBinderyOk);
  EXPECT_EQ(lookup("PUMP1"), kErrNoSuchObject);
  EXPECT_EQ(lookup("PUMP1"), kBinderyOk);
  fault::Disarm();
  // PUMP2 is found again, so the refused requests left the object itself in place.
  EXPECT_EQ(lookup("PUMP2"), kBinderyOk);
}

}  // namespace
}  // namespace nw
