// The stand-in's RPC endpoint against callers scripted packet by packet on the workstations'
// SPX: the socket-redirect handshake for callers one after another, whole messages of every
// size class, strangers on the fresh socket, callers that stall, refused and ignored arrivals.
#include "peers/tapeserver/endpoint.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "peers/tapeserver/tests/fixture.h"
#include "peers/tapeserver/tests/raw_client.h"
#include "platform/netware/server/server_link.h"

namespace tapeserver::testing {
namespace {

// An endpoint on the file server whose handler sends every message straight back.
class EndpointTest : public StandInWorld {
 protected:
  // Builds the layers from the bottom up, link, IPX, SPX and endpoint, since each refers to the
  // one before. The endpoint needs a little simulated time after Start before it is listening,
  // hence RunMs before the check.
  void StartEndpoint(EndpointConfig config = {}) {
    link_ = std::make_unique<nw::ServerIpxLink>(inet_, *server_, 0);
    ipx_ = std::make_unique<nw::IpxDriver>(*server_->machine(), *link_);
    spx_ = std::make_unique<nw::Spx>(*ipx_);
    endpoint_ = std::make_unique<Endpoint>(
        *ipx_, *spx_, config,
        [this](Connection& c, std::span<const uint8_t> m) {
          // Sizes are noted before the echo goes out, so seen_ lists, in order, just those
          // messages that reached the handler.
          seen_.push_back(m.size());
          c.Send(m);
        },
        [this](Connection& c, const std::string& why) {
          ended_.push_back(std::to_string(c.number()) + ": " + why);
        });
    endpoint_->Start();
    RunMs(10);
    ASSERT_TRUE(endpoint_->listening()) << endpoint_->status();
  }

  // The server's address on the RPC socket in the form the SPX calls take. It is returned by
  // value, so a test can overwrite the socket in its copy to reach the fresh one.
  nw::IpxAddress Advertised() const {
    const net::IpxAddress a = server_->Address(kRpcSocketWire);
    return nw::IpxAddress{a.network.b, a.node.b, a.socket};
  }

  // Takes the layers down in the reverse order of StartEndpoint; the endpoint must go while the
  // drivers it refers to still exist.
  void TearDown() override {
    endpoint_.reset();
    spx_.reset();
    ipx_.reset();
    link_.reset();
  }

  std::unique_ptr<nw::ServerIpxLink> link_;
  std::unique_ptr<nw::IpxDriver> ipx_;
  std::unique_ptr<nw::Spx> spx_;
  std::unique_ptr<Endpoint> endpoint_;
  std::vector<size_t> seen_;
  // One line per connection end the endpoint reports, as number and reason, for example "4:
  // terminated by the caller".
  std::vector<std::string> ended_;
};

// Test data that shows misplaced bytes. The i * 7 part repeats every 256 bytes, and mixing in i >>
// 8 makes each such block differ from the others, so packets lost or swapped in a long message
// change the result. Pattern(3, 1) is 1, 8, 15.
Bytes Pattern(size_t n, uint8_t salt) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + salt) ^ (i >> 8));
  return b;
}

TEST_F(EndpointTest, EachCallerIsRedirectedToAFreshSocketWhileTheAdvertisedOneStaysFree) {
  StartEndpoint();
  nw::ClientStack* near = AddWorkstation("near", kNet1, 0x00001B00AA01);
  nw::ClientStack* far = AddWorkstation("far", kNet2, 0x00001B00BB01);
  // The callers a and c share one workstation's stack, so they need different sockets.
  RawClient a(*near, 0x4001), b(*far, 0x4002), c(*near, 0x4003);
  std::set<uint16_t> fresh;
  uint16_t ida = 0, idb = 0, idc = 0;
  // Three callers one after another; the first two stay connected while the next arrives.
  On(near, [&] {
    ASSERT_TRUE(a.Start());
    Bytes msg;
    ASSERT_EQ(a.Handshake(Advertised(), &ida, &msg), nullptr);
    ASSERT_EQ(msg.size(), 2u);
    // The two bytes of the socket message are the fresh socket number, high byte first.
    fresh.insert(static_cast<uint16_t>((msg[0] << 8) | msg[1]));
  });
  On(far, [&] {
    ASSERT_TRUE(b.Start());
    Bytes msg;
    ASSERT_EQ(b.Handshake(Advertised(), &idb, &msg), nullptr);
    fresh.insert(static_cast<uint16_t>((msg[0] << 8) | msg[1]));
  });
  On(near, [&] {
    ASSERT_TRUE(c.Start());
    Bytes msg;
    ASSERT_EQ(c.Handshake(Advertised(), &idc, &msg), nullptr);
    fresh.insert(static_cast<uint16_t>((msg[0] << 8) | msg[1]));
  });
  // Three different sockets, none of them the advertised one, show that an open connection does
  // not hold the place of the next caller.
  EXPECT_EQ(fresh.size(), 3u);
  EXPECT_EQ(fresh.count(kRpcSocketWire), 0u);
  EXPECT_EQ(endpoint_->counters().accepted, 3u);
  EXPECT_EQ(endpoint_->open_connections(), 3u);

  // The socket message is one packet of two bytes with End-of-Message, from 85 39; each
  // connection then carries its own messages.
  On(near, [&] {
    // This fourth caller goes through the handshake by hand to look at single packets: connect,
    // take the socket message, end the first connection, connect again to the named socket.
    RawClient d(*near, 0x4004);
    ASSERT_TRUE(d.Start());
    uint16_t first = 0;
    ASSERT_EQ(d.Connect(Advertised(), &first), 0);
    Message m = d.Receive();
    ASSERT_EQ(m.end, Message::End::kMessage);
    ASSERT_EQ(m.packets.size(), 1u);
    EXPECT_TRUE(m.packets[0].eom());
    EXPECT_EQ(m.packets[0].data.size(), 2u);
    EXPECT_EQ(m.packets[0].source_socket, kRpcSocketWire);
    // The first connection has to be ended before the second is made; the endpoint takes this
    // termination as the caller's answer to the socket message.
    d.Terminate(first);
    nw::IpxAddress to = Advertised();
    to.socket = static_cast<uint16_t>((m.bytes[0] << 8) | m.bytes[1]);
    uint16_t id = 0;
    ASSERT_EQ(d.Connect(to, &id), 0);
    Message echo = d.Call(id, Pattern(10, 4));
    EXPECT_EQ(echo.bytes, Pattern(10, 4));
    ASSERT_EQ(echo.packets.size(), 1u);
    // The echo comes from the fresh socket, so the whole conversation has left the advertised one.
    EXPECT_EQ(echo.packets[0].source_socket, to.socket);
    d.Terminate(id);
    EXPECT_EQ(a.Call(ida, Pattern(3, 1)).bytes, Pattern(3, 1));
    EXPECT_EQ(c.Call(idc, Pattern(5, 3)).bytes, Pattern(5, 3));
  });
  On(far, [&] { EXPECT_EQ(b.Call(idb, Pattern(4, 2)).bytes, Pattern(4, 2)); });
  // Gives d's termination time to reach the endpoint before the counts are read.
  RunMs(50);
  EXPECT_EQ(endpoint_->open_connections(), 3u);
  // Only the fourth connection is reported as ended. The short first connections of the
  // handshakes, which were terminated too, are neither numbered nor reported here.
  EXPECT_EQ(ended_, (std::vector<std::string>{"4: terminated by the caller"}));
}

TEST_F(EndpointTest, CallersArrivingTogetherWaitTheirTurnAndAllGetIn) {
  StartEndpoint();
  nw::ClientStack* near = AddWorkstation("near", kNet1, 0x00001B00AA01);
  nw::ClientStack* far = AddWorkstation("far", kNet2, 0x00001B00BB01);
  struct Caller {
    nw::ClientStack* ws = nullptr;
    uint16_t socket = 0;
    std::unique_ptr<RawClient> client;
    // Starts as a failure text, so a task that never gets as far as the handshake shows up as
    // failed; a null pointer means success.
    const char* failure = "did not run";
    uint16_t fresh = 0;
    Bytes echo;
  };
  // As many at once as the advertised socket has listens posted.
  std::vector<Caller> callers(3);
  const std::pair<nw::ClientStack*, uint16_t> where[] = {{near, 0x4001}, {far, 0x4002},
                                                         {near, 0x4003}};
  for (size_t i = 0; i < callers.size(); ++i) {
    callers[i].ws = where[i].first;
    callers[i].socket = where[i].second;
  }
  int done = 0;
  for (size_t i = 0; i < callers.size(); ++i) {
    Caller& k = callers[i];
    k.client = std::make_unique<RawClient>(*k.ws, k.socket);
    // The index is copied, since the loop has moved on by the time the task runs.
    k.ws->machine().Spawn("caller", [&, i] {
      if (!k.client->Start()) {
        k.failure = "no start";
      } else {
        uint16_t id = 0;
        Bytes msg;
        k.failure = k.client->Handshake(Advertised(), &id, &msg, 182);
        if (!k.failure) {
          k.fresh = static_cast<uint16_t>((msg[0] << 8) | msg[1]);
          // Length and salt differ for each caller (20, 21 and 22 bytes), so an echo delivered to
          // the wrong connection would not match.
          k.echo = k.client->Call(id, Pattern(20 + i, static_cast<uint8_t>(i))).bytes;
        }
      }
      ++done;
    });
  }
  // Ends as soon as all tasks are done, or after 120 simulated seconds, so a caller that hangs
  // fails the check below instead of stalling the test.
  world_.RunUntil([&] { return done == static_cast<int>(callers.size()); },
                  world_.Now() + sim::Sec(120));
  ASSERT_EQ(done, static_cast<int>(callers.size()));
  std::set<uint16_t> fresh;
  for (size_t i = 0; i < callers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(callers[i].failure, nullptr) << callers[i].failure;
    EXPECT_EQ(callers[i].echo, Pattern(20 + i, static_cast<uint8_t>(i)));
    fresh.insert(callers[i].fresh);
  }
  EXPECT_EQ(fresh.size(), callers.size());
  EXPECT_EQ(endpoint_->counters().arrivals, 3u);
  EXPECT_EQ(endpoint_->counters().accepted, 3u);
  EXPECT_EQ(endpoint_->counters().handshake_failures, 0u);
}

TEST_F(EndpointTest, MessagesOfEverySizeClassKeepTheirBoundaries) {
  StartEndpoint();
  nw::ClientStack* ws = AddWorkstation("ws", kNet2, 0x00001B00BB01);
  RawClient cl(*ws, 0x4001);
  struct Case {
    size_t bytes;
    std::vector<size_t> packets;   // data bytes of each packet of the echo
  };
  // A packet carries at most 534 data bytes. The edges are 535, which spills one byte into a
  // second packet, and 1068, which fills two exactly and must not be followed by an empty third. A
  // message of no bytes still takes one empty packet.
  const std::vector<Case> cases = {
      {0, {0}},
      {1, {1}},
      {534, {534}},
      {535, {534, 1}},
      {1068, {534, 534}},
      {65000, {}},   // 121 full packets and 386 bytes
  };
  On(ws, [&] {
    ASSERT_TRUE(cl.Start());
    uint16_t id = 0;
    ASSERT_EQ(cl.Handshake(Advertised(), &id), nullptr);
    for (const Case& k : cases) {
      SCOPED_TRACE(k.bytes);
      const Bytes msg = Pattern(k.bytes, static_cast<uint8_t>(k.bytes));
      Message m = cl.Call(id, msg);
      ASSERT_EQ(m.end, Message::End::kMessage);
      EXPECT_EQ(m.bytes, msg);
      std::vector<size_t> sizes;
      for (size_t i = 0; i < m.packets.size(); ++i) {
        sizes.push_back(m.packets[i].data.size());
        // End-of-Message belongs on the last packet alone; set earlier, it would split the message
        // for the receiver.
        EXPECT_EQ(m.packets[i].eom(), i + 1 == m.packets.size()) << "packet " << i;
      }
      if (k.bytes == 65000) {
        ASSERT_EQ(sizes.size(), 122u);
        EXPECT_EQ(sizes.back(), 65000u - 121 * 534);
      } else {
        EXPECT_EQ(sizes, k.packets);
      }
    }
  });
  RunMs(50);   // the last acknowledgements
  // One entry per message, in the order sent, shows that the endpoint neither joined nor split
  // them on the way in.
  EXPECT_EQ(seen_, (std::vector<size_t>{0, 1, 534, 535, 1068, 65000}));
  EXPECT_EQ(endpoint_->counters().messages_in, 6u);
  EXPECT_EQ(endpoint_->counters().messages_out, 6u);
}

TEST_F(EndpointTest, AStrangerOnTheFreshSocketIsAbortedAndTheCallerStillGetsIn) {
  StartEndpoint();
  nw::ClientStack* ws = AddWorkstation("ws", kNet1, 0x00001B00AA01);
  nw::ClientStack* other = AddWorkstation("other", kNet2, 0x00001B00BB01);
  // Both use socket 0x4001, so the socket number alone does not tell the stranger from the caller;
  // their network and node do.
  RawClient cl(*ws, 0x4001), stranger(*other, 0x4001);
  uint16_t first = 0;
  nw::IpxAddress fresh;
  On(ws, [&] {
    ASSERT_TRUE(cl.Start());
    ASSERT_EQ(cl.Connect(Advertised(), &first), 0);
    Message m = cl.Receive();
    ASSERT_EQ(m.bytes.size(), 2u);
    fresh = Advertised();
    fresh.socket = static_cast<uint16_t>((m.bytes[0] << 8) | m.bytes[1]);
  });
  // Another station takes the fresh socket before the caller comes back.
  On(other, [&] {
    ASSERT_TRUE(stranger.Start());
    uint16_t id = 0;
    // The connect itself succeeds, because SPX answers it before the endpoint turns the stranger
    // away.
    ASSERT_EQ(stranger.Connect(fresh, &id), 0);
  });
  On(ws, [&] {
    ASSERT_EQ(cl.Terminate(first), 0);
    uint16_t id = 0;
    // The same fresh socket must still take the caller after the stranger has used it.
    ASSERT_EQ(cl.Connect(fresh, &id), 0);
    EXPECT_EQ(cl.Call(id, Pattern(40, 9)).bytes, Pattern(40, 9));
  });
  EXPECT_EQ(endpoint_->counters().strangers, 1u);
  // A stranger is counted apart and does not add to the accepted connections.
  EXPECT_EQ(endpoint_->counters().accepted, 1u);
  // The stranger's messages go nowhere: the connection it holds was aborted.
  On(other, [&] {
    Message m = stranger.Receive(20);
    // The receive runs out of time instead of seeing a termination, so the stranger gets no notice
    // that its connection is gone.
    EXPECT_EQ(m.end, Message::End::kTimeout);
  });
  EXPECT_EQ(seen_, (std::vector<size_t>{40}));
}

TEST_F(EndpointTest, ACallerThatStallsTheHandshakeIsDroppedAndTheNextIsServed) {
  EndpointConfig config;
  // A limit of 36 makes the endpoint give up on the staller while the next caller, given 120
  // below, is still waiting.
  config.handshake_ticks = 36;
  StartEndpoint(config);
  nw::ClientStack* ws = AddWorkstation("ws", kNet1, 0x00001B00AA01);
  RawClient staller(*ws, 0x4001), next(*ws, 0x4002);
  On(ws, [&] {
    ASSERT_TRUE(staller.Start());
    ASSERT_TRUE(next.Start());
    uint16_t first = 0;
    ASSERT_EQ(staller.Connect(Advertised(), &first), 0);
    ASSERT_EQ(staller.Receive().end, Message::End::kMessage);
    // It never ends the first connection. The next caller waits in the listens meanwhile.
    uint16_t id = 0;
    ASSERT_EQ(next.Handshake(Advertised(), &id, nullptr, 120), nullptr);
    EXPECT_EQ(next.Call(id, Pattern(7, 7)).bytes, Pattern(7, 7));
  });
  // The failure is the staller's, and the one accepted and open connection is the next caller's.
  EXPECT_EQ(endpoint_->counters().handshake_failures, 1u);
  EXPECT_EQ(endpoint_->counters().accepted, 1u);
  EXPECT_EQ(endpoint_->open_connections(), 1u);
}

TEST_F(EndpointTest, DataInPlaceOfTheTerminationFailsTheHandshakeAtOnce) {
  StartEndpoint();
  nw::ClientStack* ws = AddWorkstation("ws", kNet1, 0x00001B00AA01);
  RawClient odd(*ws, 0x4001), next(*ws, 0x4002);
  On(ws, [&] {
    ASSERT_TRUE(odd.Start());
    ASSERT_TRUE(next.Start());
    uint16_t first = 0;
    ASSERT_EQ(odd.Connect(Advertised(), &first), 0);
    Message m = odd.Receive();
    ASSERT_EQ(m.bytes.size(), 2u);
    // A message on the first connection instead of ending it.
    ASSERT_TRUE(odd.Send(first, Pattern(1, 1)));
    // A short pause is enough: the failure comes from the unexpected message itself and does not
    // wait for the handshake limit.
    odd.Sleep(5);
    EXPECT_EQ(endpoint_->counters().handshake_failures, 1u);
    // The fresh socket named in the socket message is closed again: no second connection.
    odd.Terminate(first);
    nw::IpxAddress to = Advertised();
    to.socket = static_cast<uint16_t>((m.bytes[0] << 8) | m.bytes[1]);
    uint16_t id = 0;
    EXPECT_NE(odd.Connect(to, &id), 0);
    // The listener goes on with the next caller.
    ASSERT_EQ(next.Handshake(Advertised(), &id), nullptr);
    EXPECT_EQ(next.Call(id, Pattern(3, 3)).bytes, Pattern(3, 3));
  });
  EXPECT_EQ(endpoint_->counters().accepted, 1u);
  // The odd caller's one-byte message is missing here: data sent during the handshake does not
  // reach the handler.
  EXPECT_EQ(seen_, (std::vector<size_t>{3}));
}

TEST_F(EndpointTest, ScriptedArrivalsAreRefusedIgnoredOrDelayed) {
  StartEndpoint();
  nw::ClientStack* ws = AddWorkstation("ws", kNet1, 0x00001B00AA01);
  // Scripted faults are used up one per arrival in the order given, so the three connects below
  // meet refusal, silence and delay in turn.
  endpoint_->ScriptArrival(ArrivalFault::kRefuse);
  endpoint_->ScriptArrival(ArrivalFault::kIgnore);
  endpoint_->ScriptArrival(ArrivalFault::kDelay, 40);
  RawClient cl(*ws, 0x4001);
  On(ws, [&] {
    ASSERT_TRUE(cl.Start());
    uint16_t first = 0;
    // Refused: the listener ends the first connection; no socket message.
    ASSERT_EQ(cl.Connect(Advertised(), &first), 0);
    EXPECT_EQ(cl.Receive().end, Message::End::kTerminated);
    // Ignored: nothing comes at all, but the caller's own termination is taken.
    ASSERT_EQ(cl.Connect(Advertised(), &first), 0);
    EXPECT_EQ(cl.Receive(60).end, Message::End::kTimeout);
    EXPECT_EQ(cl.Terminate(first), 0);
    // Delayed: the socket message comes after the delay, and the connection works.
    ASSERT_EQ(cl.Connect(Advertised(), &first), 0);
    const uint64_t t0 = ws->machine().Ticks();
    Message m = cl.Receive(120);
    ASSERT_EQ(m.end, Message::End::kMessage);
    // The delay is counted on the server's clock and measured on the workstation's, whose ticks
    // fall at other moments. A delay of 40 can therefore show as 39 here, and the added 1 allows
    // for it.
    EXPECT_GE(ws->machine().Ticks() - t0 + 1, 40u);   // ticks of another machine's clock
    ASSERT_EQ(cl.Terminate(first), 0);
    nw::IpxAddress to = Advertised();
    to.socket = static_cast<uint16_t>((m.bytes[0] << 8) | m.bytes[1]);
    uint16_t id = 0;
    ASSERT_EQ(cl.Connect(to, &id), 0);
    EXPECT_EQ(cl.Call(id, Pattern(2, 2)).bytes, Pattern(2, 2));
  });
  EXPECT_EQ(endpoint_->counters().refused, 1u);
  EXPECT_EQ(endpoint_->counters().ignored, 1u);
  // Only the delayed caller counts as accepted; the refused and the ignored arrival have counters
  // of their own.
  EXPECT_EQ(endpoint_->counters().accepted, 1u);
}

TEST_F(EndpointTest, AMessageOverTheLengthLimitAbortsTheConnection) {
  StartEndpoint();
  nw::ClientStack* ws = AddWorkstation("ws", kNet1, 0x00001B00AA01);
  RawClient cl(*ws, 0x4001);
  On(ws, [&] {
    ASSERT_TRUE(cl.Start());
    uint16_t id = 0;
    ASSERT_EQ(cl.Handshake(Advertised(), &id), nullptr);
    // One byte more than the 65535 allowed.
    const Bytes big = Pattern(65536, 1);
    cl.Send(id, big);
    // A timeout and a termination are both accepted here; what must not come back is a whole
    // message.
    EXPECT_NE(cl.Receive(40).end, Message::End::kMessage);
  });
  RunMs(100);
  EXPECT_EQ(endpoint_->counters().oversized, 1u);
  // The message is dropped before the handler sees any part of it.
  EXPECT_TRUE(seen_.empty());
  EXPECT_EQ(endpoint_->open_connections(), 0u);
  EXPECT_EQ(ended_, (std::vector<std::string>{"1: message over 65535 bytes"}));
}

}  // namespace
}  // namespace tapeserver::testing
