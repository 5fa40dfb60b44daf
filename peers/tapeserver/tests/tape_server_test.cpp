// The Tape Server stand-in as a console meets it: found in the bindery, answering identify
// requests, sending events, serving procedures 0, 528 and 1 with the transaction id echoed,
// answering what it does not serve, every scripted reply fault as a caller sees it, and its
// call log.
#include "peers/tapeserver/tape_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "peers/tapeserver/tests/fixture.h"
#include "peers/tapeserver/tests/raw_client.h"
#include "platform/netware/client/nwnetapi.h"
#include "platform/netware/ipx/tests/tshark_fields.h"
#include "platform/sim/testing.h"

namespace tapeserver::testing {
namespace {

// The five fields of a call header {id, procedure, 0, 0, 1202}, without the SEQUENCE head.
Bytes Fields(int32_t id, int16_t procedure) {
  // Every value becomes an INTEGER element as wide as it needs: 0 is 02 01 00, 1202 is 02 02 04
  // B2. `procedure` is 16 bits wide, so the test that needs 70000 writes its header out by hand.
  return Cat({Int(id), Int(procedure), Int(0), Int(0), Int(1202)});
}

// A request whose header's length says one byte less than the header holds.
Bytes ShortHeader(Bytes request) {
  // Byte 1 is the length only in the short form, under 128 bytes. Request(15, 0) holds 3 + 3 + 3 +
  // 3 + 4 = 16 bytes, so its 10h becomes 0Fh. The request is passed by value and the caller's copy
  // stays whole.
  --request[1];
  return request;
}

class TapeServerTest : public StandInWorld {
 protected:
  // Must run before anything uses `ts_`. The 10 ms let the simulated server get as far as
  // listening; a caller that connected earlier could find no listener.
  void StartStandIn(TapeServerConfig config = {}) {
    ts_ = std::make_unique<TapeServer>(inet_, *server_, config);
    ASSERT_TRUE(ts_->ok()) << ts_->status();
    RunMs(10);
    ASSERT_TRUE(ts_->endpoint().listening());
  }
  // Destroys the server while the network and file server it was built on still exist.
  void TearDown() override { ts_.reset(); }

  // A caller on `ws` connected through the handshake; runs `fn` with it.
  void Connected(nw::ClientStack* ws, const std::function<void(RawClient&, uint16_t)>& fn,
                 uint16_t socket = 0x4001) {
    // Created outside the lambda, so the client lives until On() has returned.
    auto cl = std::make_unique<RawClient>(*ws, socket);
    On(ws, [&] {
      ASSERT_TRUE(cl->Start());
      uint16_t id = 0;
      // A null result means success, and `id` is then the connection. A failed ASSERT leaves the
      // lambda here, so `fn` never runs without a connection.
      ASSERT_EQ(cl->Handshake(ts_->rpc_address(), &id), nullptr);
      fn(*cl, id);
    });
  }

  // Null until StartStandIn() is called, and null again after TearDown().
  std::unique_ptr<TapeServer> ts_;
};

// --- Discovery -------------------------------------------------------------------------------

TEST_F(TapeServerTest, AWorkstationFindsItInTheBinderyWithTheRpcSocket) {
  StartStandIn();
  nw::ClientStack* ws = AddWorkstation("ws", kNet2, 0x00001B00BB01);
  On(ws, [&] {
    // An object id of -1 starts a bindery scan at the beginning; the id of the last object found
    // would continue it.
    uint32_t id = 0xFFFFFFFF;
    // Bindery names take at most 47 characters and a closing zero.
    char name[48] = {};
    uint16_t type = 0;
    char has_props = 0, flag = 0, security = 0;
    ASSERT_EQ(nw::nwnetapi::ScanBinderyObject("KVSERVER_0120*", kTapeServerObjectType, &id,
                                              name, &type, &has_props, &flag, &security),
              0);
    EXPECT_STREQ(name, "KVSERVER_0120_TAPE");
    // A property is read in segments of 128 bytes; the address fits in segment 1.
    uint8_t value[128] = {}, more = 0, flags = 0;
    ASSERT_EQ(nw::nwnetapi::ReadPropertyValue(name, kTapeServerObjectType, "NET_ADDRESS", 1,
                                              value, &more, &flags),
              0);
    // The server's first network and node, then the RPC socket 85 39.
    EXPECT_EQ(Hex(Bytes(value, value + 12)), "00 00 00 10 00 00 1B 00 00 01 85 39");
  });
}

// --- Station datagrams -----------------------------------------------------------------------

struct Datagram {
  net::IpxHeader header;
  Bytes data;
};

// An IPX socket of a workstation: sends station datagrams, collects what arrives.
class StationSocket {
 public:
  // `socket_wire` is the number as it reads on the wire. It is turned into the ECB's own word
  // order at each use, so `wire_` must never be put into an ECB directly.
  StationSocket(nw::ClientStack& ws, uint16_t socket_wire) : ws_(ws), wire_(socket_wire) {}
  // The listen is posted only once the socket is open; a datagram that arrives before that is lost
  // to this socket.
  bool Open() {
    uint16_t w = nw::SocketWordFromWire(wire_);
    if (ws_.ipx().OpenSocket(&w, nw::kSocketLongLived) != nw::kSocketOpened) return false;
    Post();
    return true;
  }
  // The send ECB points into `out_head_` and `out_data_`. They are members because IPX may still
  // be using them after SendPacket() returns, so a second Send() must not come before the first
  // has gone out.
  void Send(const nw::IpxAddress& to, const Bytes& data) {
    // Clears what the last packet left behind. Only type and destination are set here; IPX fills
    // in the source and the length.
    std::fill(std::begin(out_head_), std::end(out_head_), 0);
    out_head_[nw::kIpxOffPacketType] = kStationPacketType;
    nw::EncodeIpxAddress(to, std::span<uint8_t>(out_head_ + nw::kIpxOffDest, 12));
    out_data_ = data;
    send_ = nw::ECB{};
    send_.socketNumber = nw::SocketWordFromWire(wire_);
    send_.fragmentCount = 2;
    // IPX expects the first fragment to begin with the whole 30-byte header, so the data go in a
    // second one.
    send_.fragmentDescriptor[0] = {out_head_, nw::kIpxHeaderSize};
    send_.fragmentDescriptor[1] = {out_data_.data(), static_cast<uint16_t>(out_data_.size())};
    uint8_t dest[12];
    nw::EncodeIpxAddress(to, dest);
    uint16_t ticks = 0;
    // Finds the node to hand the packet to on the local wire: the destination itself, or a router
    // when the destination is on another network.
    ws_.ipx().GetLocalTarget(dest, send_.immediateAddress, &ticks);
    ws_.ipx().SendPacket(&send_);
  }
  // What arrived within `ticks`.
  std::vector<Datagram> Collect(uint32_t ticks) {
    std::vector<Datagram> got;
    // The wait always runs its full time, even after a datagram has come. That lets a caller prove
    // that nothing arrived, or that one datagram was not followed by another.
    const uint64_t until = ws_.machine().Ticks() + ticks;
    while (ws_.machine().Ticks() < until) {
      // IPX sets the flag to zero when the listen has finished and `rx_` is filled.
      if (listen_.inUseFlag == 0) {
        Datagram d;
        net::DecodeIpxHeader(std::span<const uint8_t>(rx_, sizeof rx_), &d.header);
        // The length includes the header, so 213 gives 183 data bytes. A length under 30 gives 0
        // and not a huge unsigned number.
        const size_t n = d.header.length >= 30 ? d.header.length - 30u : 0u;
        d.data.assign(rx_ + 30, rx_ + 30 + std::min<size_t>(n, sizeof rx_ - 30));
        got.push_back(std::move(d));
        // Posted again only after the data are copied out, because the next packet lands in the
        // same `rx_`.
        Post();
      }
      // Gives IPX a chance to run; a loop that did not yield would not see packets come in.
      ws_.ipx().RelinquishControl();
    }
    return got;
  }

 private:
  // Starts from a cleared ECB each time. One fragment takes header and data together, which is why
  // Collect() finds the data at `rx_` + 30.
  void Post() {
    listen_ = nw::ECB{};
    listen_.socketNumber = nw::SocketWordFromWire(wire_);
    listen_.fragmentCount = 1;
    listen_.fragmentDescriptor[0] = {rx_, sizeof rx_};
    ws_.ipx().ListenForPacket(&listen_);
  }
  nw::ClientStack& ws_;
  uint16_t wire_;
  nw::ECB listen_, send_;
  // 576 bytes is the classic largest IPX packet: 30 of header and 546 of data.
  uint8_t rx_[576] = {};
  uint8_t out_head_[30] = {};
  Bytes out_data_;
};

// An identify-style request, written out field by field.
Bytes StationRequest(uint8_t kind, uint8_t asked, uint16_t query, const std::string& name,
                     uint16_t version = 0x0120) {
  // 34 bytes of head and a 149-byte record make 183. What is not set below stays zero, including
  // the end of the name.
  Bytes d(183, 0);
  // Low byte first, so 0x0120 goes out as 20 01; the query number below is written the same way.
  d[12] = static_cast<uint8_t>(version);
  d[13] = static_cast<uint8_t>(version >> 8);
  d[28] = kind;
  d[29] = asked;
  d[32] = static_cast<uint8_t>(query);
  d[33] = static_cast<uint8_t>(query >> 8);
  d[34] = 4;   // the asker's record: a console
  // The name has room for 144 bytes, from offset 38 up to the mark at 182. A longer one would run
  // over the mark and then past the buffer.
  std::memcpy(&d[34 + 4], name.data(), name.size());
  d[34 + 148] = 1;
  return d;
}

TEST_F(TapeServerTest, IdentifyRequestsForATapeServerAreAnsweredFromTheStationSocket) {
  StartStandIn();
  nw::ClientStack* ws = AddWorkstation("console", kNet2, 0x00001B00BB01);
  StationSocket sock(*ws, 0x853A);
  nw::IpxAddress to = ts_->rpc_address();
  // Same network and node as the RPC address; only the socket differs.
  to.socket = kStationSocketWire;
  struct Case {
    const char* what;
    Bytes request;
    bool answered;
  };
  // The name matters for kind 2 alone and is compared without regard to case. Every request has
  // its own query number, so a late answer to an earlier case could not pass for the right one.
  const std::vector<Case> cases = {
      {"identify", StationRequest(1, 1, 0x0102, "Windows Manager"), true},
      {"start and identify", StationRequest(4, 1, 0x0304, ""), true},
      {"named, any case", StationRequest(2, 1, 0x0506, "kvserver_0120_tape"), true},
      {"named, another name", StationRequest(2, 1, 0x0708, "KVSERVER_0120_OTHER"), false},
      {"another station kind", StationRequest(1, 2, 0x090A, ""), false},
      {"another version", StationRequest(1, 1, 0x0B0C, "", 0x0121), false},
      {"a reply", StationRequest(3, 1, 0x0D0E, ""), false},
  };
  // The file server's node on the console's own network is not the stand-in's node.
  const nw::IpxAddress other_node{kNet2.b, net::Node::FromU64(kFsNode2).b, kStationSocketWire};
  On(ws, [&] {
    ASSERT_TRUE(sock.Open());
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      sock.Send(to, k.request);
      const std::vector<Datagram> got = sock.Collect(10);
      // Exactly one answer, so a repeated one fails the case as well.
      ASSERT_EQ(got.size(), k.answered ? 1u : 0u);
      if (!k.answered) continue;
      const Datagram& d = got[0];
      // 30 bytes of IPX header and the 183 bytes of the datagram.
      EXPECT_EQ(d.header.length, 213);
      EXPECT_EQ(d.header.packet_type, 4);
      EXPECT_EQ(d.header.source.socket, 0x83D3);
      EXPECT_EQ(d.header.destination.socket, 0x853A);
      EXPECT_EQ(d.header.destination.node, ws->iface().node());
      // Head: zeros, version 20 01, zeros; kind 3, the RPC socket 85 39, the query id.
      Bytes expect(183, 0);
      expect[12] = 0x20;
      expect[13] = 0x01;
      expect[28] = 3;
      expect[30] = 0x85;
      expect[31] = 0x39;
      // The two query bytes come back in the order they were sent, which lets a console match an
      // answer to its request.
      expect[32] = k.request[32];
      expect[33] = k.request[33];
      // The record: kind 1, its name, the mark.
      expect[34] = 1;
      const std::string name = "KVSERVER_0120_TAPE";
      std::memcpy(&expect[34 + 4], name.data(), name.size());
      expect[34 + 148] = 1;
      EXPECT_EQ(Hex(d.data, 200), Hex(expect, 200));
    }
  });
  On(ws, [&] {
    sock.Send(other_node, StationRequest(1, 1, 0x0F10, ""));
    EXPECT_TRUE(sock.Collect(10).empty());
  });
  // The three answers are those of the first three cases; the request to the other node adds
  // nothing.
  EXPECT_EQ(ts_->station_counters().answered, 3u);
  EXPECT_EQ(ts_->station_counters().wrong_version, 1u);
}

TEST_F(TapeServerTest, EventDatagramsGoOutWhenATestAsks) {
  StartStandIn();
  nw::ClientStack* ws = AddWorkstation("console", kNet2, 0x00001B00BB01);
  StationSocket sock(*ws, 0x853A);
  const nw::IpxAddress console{kNet2.b, ws->iface().node().b, 0x853A};
  // No socket is open to take this event, so it is lost. It still counts as sent, which is why the
  // counter ends at 2 while one datagram is collected.
  ts_->SendEvent(console, 0x00010004, 0x1234);
  RunMs(10);   // gone before the console's socket is open
  On(ws, [&] { ASSERT_TRUE(sock.Open()); });
  ts_->SendEvent(console, 0x80000000, 0xFFFE);
  On(ws, [&] {
    const std::vector<Datagram> got = sock.Collect(10);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].header.length, 213);
    EXPECT_EQ(got[0].header.packet_type, 4);
    // From the stand-in's own address (the file server's first network and node), though
    // the console sits on the server's other network.
    EXPECT_EQ(got[0].header.source.network, kNet1);
    EXPECT_EQ(got[0].header.source.node, net::Node::FromU64(kFsNode1));
    EXPECT_EQ(got[0].header.source.socket, 0x83D3);
    Bytes expect(183, 0);
    expect[12] = 0x20;
    expect[13] = 0x01;
    expect[28] = 5;
    // The mask fills offsets 29 to 32, low byte first, so 80000000h shows only in the last of
    // them. The value FFFEh follows as FE FF.
    expect[29 + 3] = 0x80;   // mask, little-endian
    expect[33] = 0xFE;       // value, little-endian
    expect[34] = 0xFF;
    EXPECT_EQ(Hex(got[0].data, 200), Hex(expect, 200));
  });
  EXPECT_EQ(ts_->station_counters().events_sent, 2u);
}

// --- On the wire, as tshark reads it -----------------------------------------------------------

TEST_F(TapeServerTest, ItsStationDatagramsAndHandshakeDecodeInTshark) {
  StartStandIn();
  nw::ClientStack* ws = AddWorkstation("console", kNet1, 0x00001B00AA01);
  const sim::testing::TempFolder temp;
  const std::string cap = temp.File("tapeserver_wire.pcap");
  // Started before the first datagram, so the capture holds the whole exchange.
  ASSERT_EQ(inet_.StartCapture(cap), net::Status::kOk);
  StationSocket sock(*ws, 0x853A);
  nw::IpxAddress station = ts_->rpc_address();
  station.socket = kStationSocketWire;
  On(ws, [&] {
    ASSERT_TRUE(sock.Open());
    sock.Send(station, StationRequest(1, 1, 0x0102, "Windows Manager"));
    EXPECT_EQ(sock.Collect(10).size(), 1u);
  });
  // (Not 0x4001, which tshark reads as the IPX message socket.)
  constexpr uint16_t kCaller = 0x5001;
  Connected(ws, [&](RawClient& cl, uint16_t id) {
    EXPECT_EQ(Hex(cl.Call(id, Request(1, kProcOpenConn)).bytes), Hex(Reply(1, 0, Int(0))));
    cl.Terminate(id);
  }, kCaller);
  // Lets the packets that end the connection go out before the capture stops.
  RunMs(100);
  inet_.StopCapture();
  ASSERT_EQ(ts_->endpoint().counters().accepted, 1u);
  bool ok = false;
  const std::vector<nw::testing::TsharkRow> rows = nw::testing::TsharkFields(
      KV_TSHARK, cap,
      {"ipx.packet_type", "ipx.len", "ipx.src.socket", "ipx.dst.socket", "spx.ctl", "spx.type"},
      "", &ok);
  ASSERT_TRUE(ok) << "tshark could not read the capture";
  int requests = 0, answers = 0, socket_messages = 0, replies = 0;
  for (const nw::testing::TsharkRow& row : rows) {
    std::string line;
    for (const std::string& f : row.fields) line += f + " ";
    if (row.Num(0) == kStationPacketType) {
      // Station datagrams: always 213 bytes, the request to 83 D3, the answer from it.
      EXPECT_EQ(row.Num(1), 213) << line;
      // A true comparison adds one, so these lines count the rows that match.
      requests += row.Num(3) == 0x83D3;
      answers += row.Num(2) == 0x83D3 && row.Num(3) == 0x853A;
      continue;
    }
    ASSERT_EQ(row.Num(0), nw::kIpxTypeSpx) << line;
    // Leaves the packets that carry a complete message. Acknowledgements lack the end-of-message
    // bit, and the packets that end a connection have a datastream type other than 0.
    const bool eom = (nw::testing::SpxControlByte(row.Num(4)) & nw::kSpxEndOfMessage) != 0;
    if (!eom || row.Num(5) != 0) continue;
    // The socket message: 2 data bytes from the advertised socket; the reply: 11 bytes from
    // another socket (the fresh one the message named).
    if (row.Num(2) == kRpcSocketWire) {
      // 42 bytes of SPX header and the two bytes of the socket number.
      EXPECT_EQ(row.Num(1), 44) << line;
      ++socket_messages;
    } else if (row.Num(3) == kCaller) {
      // The reply is 8 bytes of header element, 30 06 with id and status, and 3 for the result 0.
      EXPECT_EQ(row.Num(1), 42 + 11) << line;
      ++replies;
    }
  }
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(socket_messages, 1);
  EXPECT_EQ(replies, 1);
}

// --- Procedures ------------------------------------------------------------------------------

TEST_F(TapeServerTest, OpenTimeAndCloseAnswerWithTheTransactionIdEchoed) {
  StartStandIn();
  nw::ClientStack* ws = AddWorkstation("ws", kNet2, 0x00001B00BB01);
  int64_t before = 0, after = 0;
  Connected(ws, [&](RawClient& cl, uint16_t id) {
    // The call header of the example: id 1, procedure 500 is 19 bytes.
    ASSERT_EQ(Hex(Request(1, 500)),
              "30 11 02 01 01 02 02 01 F4 02 01 00 02 01 00 02 02 04 B2");
    EXPECT_EQ(Hex(cl.Call(id, Request(1, kProcOpenConn)).bytes),
              "30 06 02 01 01 02 01 00 02 01 00");
    // Opening attaches the caller and the close call below detaches it, both while the SPX
    // connection stays up.
    EXPECT_EQ(ts_->attached().size(), 1u);
    // Read before and after the call, so that the time in the reply can be held between the two.
    before = server_->machine()->CalendarSeconds();
    const Bytes t = cl.Call(id, Request(32767, kProcGetSrvrTime)).bytes;
    after = server_->machine()->CalendarSeconds();
    // 30 0C, id 02 02 7F FF, status 0, result 0, then the time as an unsigned INTEGER.
    ASSERT_EQ(t.size(), 18u) << Hex(t);
    EXPECT_EQ(Hex(Bytes(t.begin(), t.begin() + 12)), "30 07 02 02 7F FF 02 01 00 02 01 00");
    ASSERT_EQ(t[12], 0x02);
    ASSERT_EQ(t[13], 0x04);
    // The first byte is widened to 64 bits, so that a time with its top bit set stays positive.
    const int64_t secs = (int64_t{t[14]} << 24) | (t[15] << 16) | (t[16] << 8) | t[17];
    // One second of slack at the lower end.
    EXPECT_GE(secs, before - 1);
    EXPECT_LE(secs, after);
    EXPECT_GE(secs, world_.config().epoch_unix_s);
    EXPECT_EQ(Hex(cl.Call(id, Request(3, kProcCloseConn)).bytes),
              "30 06 02 01 03 02 01 00 02 01 00");
    EXPECT_TRUE(ts_->attached().empty());
    cl.Terminate(id);
  });
  ASSERT_EQ(ts_->log().size(), 3u);
  // The second of the three calls, the one for the time.
  const CallLogEntry& e = ts_->log().entries()[1];
  EXPECT_EQ(e.procedure, kProcGetSrvrTime);
  EXPECT_EQ(e.name, "ADM_GetSrvrTime");
  EXPECT_EQ(e.transaction_id, 32767);
  EXPECT_EQ(e.connection, 1u);
  EXPECT_TRUE(e.ran);
  ASSERT_EQ(e.outputs.size(), 1u);
  EXPECT_EQ(e.outputs[0].name, "time");
}

TEST_F(TapeServerTest, CallsItCannotServeGetTheirStatusAndWhatFollows) {
  StartStandIn();
  nw::ClientStack* ws = AddWorkstation("ws", kNet1, 0x00001B00AA01);
  struct Case {
    const char* what;
    Bytes request;
    Bytes reply;
    // Whether the server ends the connection after its reply.
    bool closes;
  };
  // Status 110 answers an unknown procedure and 115 a wrong program or version. A header that
  // cannot be read gets 105 with id 0, as there is no id to echo. Bad arguments after a good
  // header get 109 and leave the connection open. In the last case 70000 takes five bytes, so the
  // length is 3 + 5 + 3 + 3 + 4 = 18 and the procedure number is the one thing wrong.
  const std::vector<Case> cases = {
      {"unknown procedure", Request(9, 777), Reply(9, 110), true},
      {"program 1203", Request(10, 0, {}, 0, 0, 1203), Reply(10, 115), true},
      {"interface version 1", Request(11, 0, {}, 1), Reply(11, 115), true},
      {"interface release 1", Request(12, 0, {}, 0, 1), Reply(12, 115), true},
      {"empty message", {}, Reply(0, 105), true},
      {"not a header", {0x02, 0x01, 0x05}, Reply(0, 105), true},
      {"arguments where none belong", Request(13, 0, Int(5)), Reply(13, 109), false},
      {"header length one byte short", ShortHeader(Request(15, 0)), Reply(0, 105), true},
      {"indefinite header not closed", Cat({{0x30, 0x80}, Fields(16, 0)}), Reply(0, 105), true},
      {"procedure beyond 16 bits",
       Cat({{0x30, 18}, Int(17), Int(70000), Int(0), Int(0), Int(1202)}), Reply(0, 105), true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(k.what);
    // Most cases lose their connection, so each gets a new one from a caller socket of its own,
    // 0x4001 and up.
    Connected(ws, [&](RawClient& cl, uint16_t id) {
      Message m = cl.Call(id, k.request);
      ASSERT_EQ(m.end, Message::End::kMessage);
      EXPECT_EQ(Hex(m.bytes), Hex(k.reply));
      // Within 20 ticks the server either ends the connection or leaves it quiet; a timeout is
      // what shows that it is still up.
      Message next = cl.Receive(20);
      EXPECT_EQ(next.end, k.closes ? Message::End::kTerminated : Message::End::kTimeout);
      if (!k.closes) {
        // A further call on the same connection proves that it is still in step.
        EXPECT_EQ(Hex(cl.Call(id, Request(14, 1)).bytes), Hex(Reply(14, 0, Int(0))));
        cl.Terminate(id);
      }
    }, static_cast<uint16_t>(0x4001 + i));
  }
  const std::vector<CallLogEntry>& log = ts_->log().entries();
  // One entry for each case, and one for the extra call after the case that stays open. That entry
  // is number 7, so entries 0 to 6 still match the cases by index.
  ASSERT_EQ(log.size(), cases.size() + 1);
  EXPECT_EQ(log[0].name, "(unknown)");
  EXPECT_EQ(log[0].status, 110);
  EXPECT_EQ(log[4].name, "(bad header)");
  EXPECT_EQ(log[6].status, 109);
  EXPECT_FALSE(log[6].ran);
}

TEST_F(TapeServerTest, AByteBlockThatDisagreesWithItsSizeDoesNotDecode) {
  TapeServerConfig config;
  config.strict_identity = false;
  StartStandIn(config);
  nw::ClientStack* ws = AddWorkstation("ws", kNet1, 0x00001B00AA01);
  // The same two characters, once as an OCTET STRING and once as an IA5String. Procedure 602 takes
  // the second and refuses the first.
  const Bytes two = {0x04, 0x02, 0x41, 0x42};
  const Bytes ia5 = {0x16, 0x02, 0x41, 0x42};
  const Bytes null = {0x05, 0x00};
  struct Case {
    const char* what;
    Bytes request;
    Bytes reply;
  };
  // Status 109 means the arguments did not decode. Status 0 with a result of 1826 means that they
  // did and that the procedure itself refused, so the null set with a size gets past decoding.
  const std::vector<Case> cases = {
      // 3509: no handle, a size, the rule; 602: type, data, size, id (the size after its block).
      {"rule longer than its size", Request(1, 3509, Cat({null, Int(1), two})), Reply(1, 109)},
      {"rule shorter than its size", Request(2, 3509, Cat({null, Int(3), two})), Reply(2, 109)},
      {"rule as its size says", Request(3, 3509, Cat({null, Int(2), two})), Reply(3, 0, Int(1826))},
      {"set longer than its size", Request(4, 602, Cat({Int(1), ia5, Int(1), Int(0)})), Reply(4, 109)},
      {"set as its size says", Request(5, 602, Cat({Int(1), ia5, Int(2), Int(0)})), Reply(5, 0, Cat({Int(0), Int(1)}))},
      {"a null set with a size", Request(6, 602, Cat({Int(1), null, Int(2), Int(0)})), Reply(6, 0, Cat({Int(1826), Int(0)}))},
      {"an octet string for a set", Request(7, 602, Cat({Int(1), two, Int(2), Int(0)})), Reply(7, 109)},
  };
  Connected(ws, [&](RawClient& cl, uint16_t id) {
    // Status 109 does not end the connection, so one connection serves every case.
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      Message m = cl.Call(id, k.request);
      ASSERT_EQ(m.end, Message::End::kMessage);
      EXPECT_EQ(Hex(m.bytes), Hex(k.reply));
    }
    cl.Terminate(id);
  });
}

TEST_F(TapeServerTest, CallHeadersInEveryFormTheRunTimeReadsAreServed) {
  StartStandIn();
  nw::ClientStack* ws = AddWorkstation("ws", kNet2, 0x00001B00BB01);
  const Bytes fields = Fields(7, kProcOpenConn);
  struct Case {
    const char* what;
    Bytes request;
    std::string reply;
  };
  // The reply has the same short form whatever form the request took. An id of four bytes makes
  // its header 6 + 3 = 9 bytes long, and -2 comes back as the single byte FE. A release of -1 is
  // served, while the release of 1 in the test above gets 115.
  const std::vector<Case> cases = {
      {"indefinite length", Cat({{0x30, 0x80}, fields, {0x00, 0x00}}),
       "30 06 02 01 07 02 01 00 02 01 00"},
      {"long-form length", Cat({{0x30, 0x81, static_cast<uint8_t>(fields.size())}, fields}),
       "30 06 02 01 07 02 01 00 02 01 00"},
      {"four-byte transaction id", Request(0x12345678, kProcOpenConn),
       "30 09 02 04 12 34 56 78 02 01 00 02 01 00"},
      {"negative transaction id", Request(-2, kProcOpenConn), "30 06 02 01 FE 02 01 00 02 01 00"},
      {"interface release below 0", Request(8, kProcOpenConn, {}, 0, -1),
       "30 06 02 01 08 02 01 00 02 01 00"},
  };
  Connected(ws, [&](RawClient& cl, uint16_t id) {
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      Message m = cl.Call(id, k.request);
      ASSERT_EQ(m.end, Message::End::kMessage);
      EXPECT_EQ(Hex(m.bytes), k.reply);
    }
    cl.Terminate(id);
  });
  // Each form is logged as one call, so none was split in two or dropped.
  EXPECT_EQ(ts_->log().size(), cases.size());
}

TEST_F(TapeServerTest, ScriptedReplyFaultsAsTheCallerSeesThem) {
  StartStandIn();
  nw::ClientStack* ws = AddWorkstation("ws", kNet2, 0x00001B00BB01);
  // What an undisturbed call returns after its header: the result 0.
  const Bytes ok_elements = Int(0);
  struct Case {
    const char* what;
    CallFault fault;
    Bytes reply;          // empty: checked below
  };
  // A scripted status comes back without result elements. The short header says 05 where 06 bytes
  // follow and changes nothing else. The delayed reply is correct and merely late.
  const std::vector<Case> cases = {
      {"wrong transaction id", {ReplyFault::kTransactionId, 99}, Reply(99, 0, ok_elements)},
      {"zero transaction id", {ReplyFault::kZeroTransactionId}, Reply(0, 0, ok_elements)},
      {"nonzero status", {ReplyFault::kStatus, 1843}, Reply(5, 1843)},
      {"header one byte short", {ReplyFault::kShortHeader},
       {0x30, 0x05, 0x02, 0x01, 0x05, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00}},
      {"trailing bytes", {ReplyFault::kTrailingBytes, 3},
       Cat({Reply(5, 0, ok_elements), {0, 0, 0}})},
      {"delay", {ReplyFault::kNone, 0, kAnyProcedure, 30}, Reply(5, 0, ok_elements)},
  };
  Connected(ws, [&](RawClient& cl, uint16_t id) {
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      // Has to be set before the call that is to meet it.
      ts_->ScriptCall(k.fault);
      const uint64_t t0 = ws->machine().Ticks();
      Message m = cl.Call(id, Request(5, kProcOpenConn));
      ASSERT_EQ(m.end, Message::End::kMessage);
      EXPECT_EQ(Hex(m.bytes), Hex(k.reply));
      if (k.fault.delay_ticks) {
        // Another machine's clock: its ticks fall between the server's.
        EXPECT_GE(ws->machine().Ticks() - t0 + 1, k.fault.delay_ticks);
      }
    }
    // A fault for one procedure waits for a call of it.
    ts_->ScriptCall({ReplyFault::kZeroTransactionId, 0, kProcCloseConn});
    // The fault is waiting for another procedure, so this reply is untouched and the next call
    // gets the zero id.
    EXPECT_EQ(Hex(cl.Call(id, Request(6, kProcOpenConn)).bytes), Hex(Reply(6, 0, ok_elements)));
    EXPECT_EQ(Hex(cl.Call(id, Request(7, kProcCloseConn)).bytes), Hex(Reply(0, 0, ok_elements)));
    // Over 64,512 bytes: the elements, then zeros up to 64,513 bytes, in 121 packets.
    ts_->ScriptCall({ReplyFault::kOversize});
    Message big = cl.Call(id, Request(8, kProcOpenConn));
    ASSERT_EQ(big.end, Message::End::kMessage);
    EXPECT_EQ(big.bytes.size(), 64513u);
    // An SPX packet carries up to 576 - 42 = 534 bytes. 120 full ones hold 64,080, and the last
    // takes the remaining 433.
    EXPECT_EQ(big.packets.size(), 121u);
    // The reply proper is 11 bytes; the three after it show that the filling starts directly
    // behind it.
    EXPECT_EQ(Hex(Bytes(big.bytes.begin(), big.bytes.begin() + 14)),
              Hex(Cat({Reply(8, 0, ok_elements), {0, 0, 0}})));
    // Terminating instead of replying: no reply, the connection ends.
    ts_->ScriptCall({ReplyFault::kTerminate});
    // Must be the last call, since no connection is left after it. For the same reason there is no
    // Terminate() here.
    Message gone = cl.Call(id, Request(9, kProcGetSrvrTime));
    EXPECT_EQ(gone.end, Message::End::kTerminated);
    EXPECT_TRUE(gone.bytes.empty());
  });
  const std::string text = ts_->LogText();
  // The log has to name the fault, so that a failure caused by a script can be told from a real
  // one.
  EXPECT_NE(text.find("fault: zero transaction id"), std::string::npos) << text;
  EXPECT_NE(text.find("fault: oversized reply 64513"), std::string::npos) << text;
  EXPECT_NE(text.find("fault: delay after 30 ticks"), std::string::npos) << text;
  EXPECT_NE(text.find("fault: terminated instead of replying"), std::string::npos) << text;
}

// --- Argument elements -----------------------------------------------------------------------

TEST(ArgReaderTest, IntegersAreReadAtTheirWidthAndTheCursorMovesOnlyOnSuccess) {
  struct Case {
    const char* what;
    Bytes element;
    bool is_unsigned;
    int16_t width;
    int16_t code;
    int64_t value;     // when the code is 0
  };
  // Code 310 is a value too large for the width: 32768 does not fit in 16 signed bits, though it
  // does in 16 unsigned. 309 is an element of another type, and 303 is one that is missing or runs
  // past the end of the message.
  const std::vector<Case> cases = {
      {"-1", {0x02, 0x01, 0xFF}, false, 16, 0, -1},
      {"1202", {0x02, 0x02, 0x04, 0xB2}, false, 16, 0, 1202},
      {"0x8000 unsigned", {0x02, 0x03, 0x00, 0x80, 0x00}, true, 16, 0, 0x8000},
      {"0x8000 signed 16", {0x02, 0x03, 0x00, 0x80, 0x00}, false, 16, 310, 0},
      {"bit 31 unsigned", {0x02, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00}, true, 32, 0, 0x80000000},
      {"a string", {0x04, 0x01, 0x41}, false, 16, 309, 0},
      {"past the end", {0x02, 0x02, 0x01}, true, 16, 303, 0},
      {"nothing left", {}, false, 32, 303, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The extra byte in front would be read as an element if the reader ignored its starting
    // offset.
    const Bytes message = Cat({Bytes{0xEE}, k.element});   // an offset that is not 0
    ArgReader r(message, 1);
    // 64 bits hold both results without change: 80000000h stays positive and -1 stays negative.
    int64_t got = 0;
    int16_t code = 0;
    if (k.is_unsigned) {
      uint32_t v = 0;
      code = r.UInt(k.width, &v);
      got = v;
    } else {
      int32_t v = 0;
      code = r.Int(k.width, &v);
      got = v;
    }
    EXPECT_EQ(code, k.code);
    if (k.code == 0) {
      EXPECT_EQ(got, k.value);
      // Finish() gives 0 when nothing is left to read.
      EXPECT_EQ(r.Finish(), 0);
    } else {
      EXPECT_EQ(r.offset(), 1u);
      // The refused element is still unread, so Finish() reports 307 for what is left over. With
      // an empty element nothing is left, and it gives 0.
      EXPECT_EQ(r.Finish(), k.element.empty() ? 0 : 307);
    }
  }
}

// --- The call log ----------------------------------------------------------------------------

TEST_F(TapeServerTest, TheCallLogReadsAsTextWithPasswordsMasked) {
  StartStandIn();
  // A procedure with a secret argument: a user name, then a 32-byte password field.
  ts_->SetProcedure(3600, "TEST_Login", [](ProcedureCall& call) -> int16_t {
    std::vector<uint8_t> user, password;
    // Reads in the order the arguments were sent and stops at the first failure. Nothing is logged
    // until all have been read, so a call that does not decode shows an empty argument list.
    if (call.args.Bytes(&user) != 0 || call.args.Bytes(&password) != 0 ||
        call.args.Finish() != 0) {
      return kStatusDecodeArgs;
    }
    call.log.Text("user", std::string(user.begin(), user.end()));
    // Takes the name alone; the password itself is never handed to the log.
    call.log.Secret("password");
    call.Result(password.size() == 32 ? 0 : 1);
    return 0;
  });
  nw::ClientStack* ws = AddWorkstation("ws", kNet2, 0x00001B00BB01);
  // Two bytes of tag and length and the 32-byte field. "SECRET" fills the first six and zeros the
  // rest, so the procedure sees a size of 32 and returns 0.
  Bytes password(34, 0);
  password[0] = 0x16;
  password[1] = 32;
  std::memcpy(&password[2], "SECRET", 6);
  const Bytes user = {0x04, 0x05, 'A', 'D', 'M', 'I', 'N'};
  Connected(ws, [&](RawClient& cl, uint16_t id) {
    EXPECT_EQ(Hex(cl.Call(id, Request(1, 3600, Cat({user, password}))).bytes),
              Hex(Reply(1, 0, Int(0))));
    // The password is missing, so the second read fails and the procedure returns 109.
    EXPECT_EQ(Hex(cl.Call(id, Request(2, 3600, user)).bytes), Hex(Reply(2, 109)));
    // Has to come last: the server closes the connection after an unknown procedure.
    EXPECT_EQ(Hex(cl.Call(id, Request(3, 42)).bytes), Hex(Reply(3, 110)));
  });
  const std::string text = ts_->LogText();
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  const std::vector<CallLogEntry>& log = ts_->log().entries();
  ASSERT_EQ(log.size(), 3u);
  for (const CallLogEntry& e : log) {
    // The stored values are searched as well, since masking done only when the text is made would
    // leave the password in the entry.
    for (const LoggedValue& v : e.args) EXPECT_EQ(v.value.find("SECRET"), std::string::npos);
  }
  // The lines after their time stamps.
  std::vector<std::string> lines;
  for (const CallLogEntry& e : log) {
    const std::string l = CallLog::Line(e);
    // Cuts off the time stamp, which changes from run to run.
    lines.push_back(l.substr(l.find("conn")));
    // The stamp must be exactly 11 characters wide, so that the columns line up.
    EXPECT_EQ(l.find(" conn"), 11u) << l;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "conn 1 tid 1 proc 3600 TEST_Login(user=\"ADMIN\" password=********) -> 0",
                       "conn 1 tid 2 proc 3600 TEST_Login() -> status 109",
                       "conn 1 tid 3 proc 42 (unknown)() -> status 110; connection closed",
                   }));
  // The full text is the single lines in call order, each closed by a line feed, the last one too.
  EXPECT_EQ(text, CallLog::Line(log[0]) + "\n" + CallLog::Line(log[1]) + "\n" +
                      CallLog::Line(log[2]) + "\n");
}

}  // namespace
}  // namespace tapeserver::testing
