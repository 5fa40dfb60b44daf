// Wire formats: addresses, the IPX header, pcap records and the relay datagram, against
// bytes written out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "platform/net/address.h"
#include "platform/net/ipx_wire.h"
#include "platform/net/pcap_wire.h"
#include "platform/net/relay_wire.h"

namespace net {
namespace {

// Encoders are checked against literal bytes, so a mistake made alike in encoder and decoder
// cannot cancel out. Decoders and parsers then get good input as well as input that is cut short
// or altered in one place, which they must refuse. The tests need no world, network or socket, and
// share no state.
TEST(Address, FormatAndParse) {
  const IpxAddress a{NetworkNumber::FromU32(1), Node::FromU64(0x020000000001), 0x4000};
  EXPECT_EQ(Format(a), "00000001:020000000001:4000");
  EXPECT_EQ(Format(kBroadcastNode), "FFFFFFFFFFFF");
  EXPECT_EQ(ParseAddress("00000001:020000000001:4000"), a);
  // Parsing takes hex digits of either case, although Format writes capitals.
  EXPECT_EQ(ParseAddress("0000000a:02000000000B:400c")->node, Node::FromU64(0x02000000000B));
  // Field widths are fixed at 8, 12 and 4 digits. The bad inputs are an empty one, a missing
  // socket, a network of seven digits, wrong separators and a digit that is not hex.
  for (const char* bad : {"", "00000001:020000000001", "0000001:020000000001:4000",
                          "00000001-020000000001-4000", "0000000g:020000000001:4000"})
    EXPECT_FALSE(ParseAddress(bad).has_value()) << bad;
  EXPECT_EQ(ParseNetwork("DEADBEEF")->ToU32(), 0xDEADBEEFu);
  EXPECT_FALSE(ParseNode("0200000000").has_value());
  EXPECT_TRUE(Node::FromU64(0xFFFFFFFFFFFF).IsBroadcast());
}

TEST(IpxWire, HeaderBytesAreBigEndianInFieldOrder) {
  IpxHeader h;
  h.transport_control = 3;
  h.packet_type = kIpxTypeSpx;
  h.destination = {NetworkNumber::FromU32(0x01020304), Node::FromU64(0x0A0B0C0D0E0F), 0x4567};
  h.source = {NetworkNumber::FromU32(0x11121314), Node::FromU64(0x1A1B1C1D1E1F), 0x89AB};
  const std::vector<uint8_t> data = {0xDE, 0xAD};
  // The header's length is left unset here; the builder works it out as 30 + 2 = 32, which is 0x20
  // in the bytes below.
  const auto p = BuildIpxPacket(h, data);
  const std::vector<uint8_t> expected = {
      0xFF, 0xFF, 0x00, 0x20, 0x03, 0x05,                     // checksum, length 32, tc, type
      0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x45, 0x67,
      0x11, 0x12, 0x13, 0x14, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x89, 0xAB,
      0xDE, 0xAD};
  EXPECT_EQ(p, expected);
  IpxHeader back;
  ASSERT_TRUE(DecodeIpxHeader(p, &back));
  EXPECT_EQ(back.length, 32);
  EXPECT_EQ(back.destination, h.destination);
  EXPECT_EQ(back.source, h.source);
  EXPECT_EQ(back.transport_control, 3);
  EXPECT_EQ(std::vector<uint8_t>(IpxData(p).begin(), IpxData(p).end()), data);
  // One byte less than the 30-byte header is refused.
  EXPECT_FALSE(DecodeIpxHeader(std::span(p).first(29), &back));
  // A length field beyond the bytes given: no data.
  auto longer = p;
  // The low length byte now claims 64 bytes where only 32 exist. Trusting it would give a span
  // past the end of the buffer.
  longer[3] = 0x40;
  EXPECT_TRUE(IpxData(longer).empty());
}

TEST(PcapWire, FileHeaderAndPaddedEthernetRecord) {
  const auto fh = EncodePcapFileHeader();
  const std::vector<uint8_t> expected_fh = {0x4D, 0x3C, 0xB2, 0xA1, 2, 0, 4, 0, 0, 0, 0, 0,
                                            0,    0,    0,    0,    0xFF, 0xFF, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(fh, expected_fh);
  const std::vector<uint8_t> ipx(30, 0x11);
  // The time is one count of nanoseconds, split by the encoder: 5,000,000,123 becomes 5 seconds
  // and 123 nanoseconds.
  const auto r = EncodePcapRecord(5'000'000'123, Node::FromU64(0x0A), Node::FromU64(0x0B), ipx);
  // The frame is 14 bytes of Ethernet header plus 30 of IPX, 44 in all, so 16 zero bytes fill it
  // up to 60. The record header of 16 bytes comes on top and is not part of either length field.
  ASSERT_EQ(r.size(), 16u + 60u);   // padded to the minimum frame
  EXPECT_EQ(r[0], 5);               // seconds, little-endian
  EXPECT_EQ(r[4], 123);             // nanoseconds
  EXPECT_EQ(r[8], 60);              // captured length
  EXPECT_EQ(r[12], 60);             // original length
  // A node is written high byte first, so its low byte is the last of the six address bytes.
  EXPECT_EQ(r[16 + 5], 0x0A);       // destination MAC
  EXPECT_EQ(r[16 + 11], 0x0B);      // source MAC
  EXPECT_EQ(r[16 + 12], 0x81);
  EXPECT_EQ(r[16 + 13], 0x37);
  EXPECT_EQ(r[16 + 14], 0x11);
  EXPECT_EQ(r[16 + 14 + 30], 0x00); // padding
  const std::vector<uint8_t> big(576, 1);
  // 14 + 576 = 590 bytes is already above the minimum, so nothing is added.
  EXPECT_EQ(EncodePcapRecord(0, {}, {}, big).size(), 16u + 14u + 576u);
}

TEST(RelayWire, RoundTripAndRejections) {
  const std::vector<uint8_t> packet = {1, 2, 3};
  RelayMessage m{RelayKind::kFrame, NetworkNumber::FromU32(2), kBroadcastNode, Node::FromU64(5), packet};
  const auto d = EncodeRelay(m);
  ASSERT_EQ(d.size(), kRelayHeaderSize + 3);
  // Byte 4 is the version and byte 5 the kind, where kFrame is 5; the damaged copies below change
  // these same positions.
  EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.begin() + 8),
            (std::vector<uint8_t>{0x4B, 0x56, 0x52, 0x4C, 1, 5, 0, 0}));
  RelayMessage back;
  ASSERT_TRUE(DecodeRelay(d, &back));
  EXPECT_EQ(back.kind, RelayKind::kFrame);
  EXPECT_EQ(back.network, m.network);
  EXPECT_EQ(back.node, kBroadcastNode);
  EXPECT_EQ(back.source, Node::FromU64(5));
  EXPECT_EQ(std::vector<uint8_t>(back.packet.begin(), back.packet.end()), packet);

  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  };
  // Kinds 0 and 6 lie just outside the accepted range at either end.
  for (const Case& c : {Case{"magic", 0, 0x00}, Case{"version", 4, 2}, Case{"kind 0", 5, 0},
                        Case{"kind 6", 5, 6}}) {
    // Each case starts from a fresh copy, so exactly one byte is wrong at a time.
    auto bad = d;
    bad[c.at] = c.value;
    EXPECT_FALSE(DecodeRelay(bad, &back)) << c.what;
  }
  EXPECT_FALSE(DecodeRelay(std::span(d).first(kRelayHeaderSize - 1), &back));
  // A join carries no packet even when bytes follow.
  RelayMessage join{RelayKind::kJoin, NetworkNumber::FromU32(1), Node::FromU64(9), {}, packet};
  // The three packet bytes are left out for this kind, so the datagram is the bare header.
  EXPECT_EQ(EncodeRelay(join).size(), kRelayHeaderSize);
}

}  // namespace
}  // namespace net
