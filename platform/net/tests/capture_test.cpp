// Capture: pcap files that repeat byte for byte under one seed, and that tshark decodes as IPX.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/net/internetwork.h"
#include "platform/net/pcap_wire.h"
#include "platform/net/tests/net_test_util.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"

namespace net {
namespace {

using net::testing::Addr;
using net::testing::Packet;


std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Two networks, a router, a lossy and jittery second network, traffic both ways and a
// broadcast; returns the capture's bytes.
std::vector<uint8_t> CaptureScenario(uint64_t seed, const std::string& path, uint64_t* frames) {
  sim::World w({.seed = seed});
  Internetwork inet(&w);
  const auto n1 = NetworkNumber::FromU32(1), n2 = NetworkNumber::FromU32(2);
  Interface* a = inet.Attach(w.AddMachine({.name = "a"}), n1, Node::FromU64(0x020000000001));
  Interface* b = inet.Attach(w.AddMachine({.name = "b"}), n2, Node::FromU64(0x020000000002));
  inet.AddRouter("r", {{n1, Node::FromU64(0x020000000010)}, {n2, Node::FromU64(0x020000000020)}});
  inet.SetFaults(n2, {.drop = 0.2, .duplicate = 0.1, .reorder = 0.1, .delay = 0.5,
                      .delay_max_ns = sim::Ms(1)});
  EXPECT_EQ(inet.StartCapture(path), Status::kOk);
  b->SetReceiveHandler([&](Interface& i, std::span<const uint8_t> frame, const Node& from) {
    IpxHeader h;
    DecodeIpxHeader(frame, &h);
    i.Send(from, Packet(h.source, i.Address(0x4000), 0, 20));   // answer through the router
  });
  for (int k = 0; k < 40; ++k) {
    w.At(k * sim::Ms(2), [=, &inet] {
      a->Send(inet.Route(n1, n2).next_hop, Packet(b->Address(0x4000), a->Address(0x4000), k, 10 + k));
    });
  }
  w.At(sim::Ms(100), [=] { a->Send(kBroadcastNode, Packet(Addr(0, 0xFFFFFFFFFFFF, 0x452), a->Address(0x452))); });
  w.RunUntilQuiet();
  inet.StopCapture();
  *frames = inet.CapturedFrames();
  return ReadFile(path);
}

TEST(Capture, SameSeedSameBytesOtherSeedOtherBytes) {
  const uint64_t seed = sim::testing::TestSeed(21);
  sim::testing::SeedTrace trace(seed);
  const sim::testing::TempFolder temp;
  uint64_t f1 = 0, f2 = 0, f3 = 0;
  const auto one = CaptureScenario(seed, temp.File("one.pcap"), &f1);
  const auto two = CaptureScenario(seed, temp.File("two.pcap"), &f2);
  const auto other = CaptureScenario(seed + 1, temp.File("other.pcap"), &f3);
  ASSERT_GT(one.size(), kPcapFileHeaderSize);
  EXPECT_EQ(one, two);
  EXPECT_NE(one, other);
  EXPECT_EQ(f1, f2);
  // 40 requests on network 1 and again on 2, some answers, their duplicates, one broadcast.
  EXPECT_GT(f1, 81u);
  // Records are in time order.
  size_t at = kPcapFileHeaderSize, records = 0;
  uint64_t last_ns = 0;
  while (at + kPcapRecordHeaderSize <= one.size()) {
    auto le32 = [&](size_t o) {
      return uint32_t{one[o]} | uint32_t{one[o + 1]} << 8 | uint32_t{one[o + 2]} << 16 | uint32_t{one[o + 3]} << 24;
    };
    const uint64_t ns = uint64_t{le32(at)} * 1'000'000'000 + le32(at + 4);
    EXPECT_GE(ns, last_ns);
    last_ns = ns;
    at += kPcapRecordHeaderSize + le32(at + 8);
    ++records;
  }
  EXPECT_EQ(at, one.size());
  EXPECT_EQ(records, f1);
}

std::string RunCommand(const std::string& cmd) {
  std::string out;
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  pclose(p);
  return out;
}

TEST(Capture, TsharkDecodesTheFieldsOfAKnownPacket) {
  // Set-up installs tshark; a missing one is a failure, not a reason to skip.
  ASSERT_EQ(access("/usr/bin/tshark", X_OK), 0) << "tshark is not installed at /usr/bin/tshark";
  const sim::testing::TempFolder temp;
  const std::string path = temp.File("tshark.pcap");
  {
    sim::World w;
    Internetwork inet(&w);
    const auto n1 = NetworkNumber::FromU32(0x0000ABCD), n2 = NetworkNumber::FromU32(2);
    Interface* a = inet.Attach(w.AddMachine({.name = "a"}), n1, Node::FromU64(0x020000000001));
    Interface* b = inet.Attach(w.AddMachine({.name = "b"}), n2, Node::FromU64(0x020000000002));
    inet.AddRouter("r", {{n1, Node::FromU64(0x020000000010)}, {n2, Node::FromU64(0x020000000020)}});
    ASSERT_EQ(inet.StartCapture(path), Status::kOk);
    w.At(0, [=, &inet] {
      a->Send(inet.Route(n1, n2).next_hop,
              Packet(b->Address(0x4001), a->Address(0x4000), 0x01020304, 10, kIpxTypePep));
    });
    w.RunUntilQuiet();
  }   // the internetwork's end closes the capture
  const std::string out = RunCommand(
      "/usr/bin/tshark -r '" + path +
      "' -T fields -E separator=, -e eth.dst -e eth.src -e ipx.src.net -e ipx.src.node"
      " -e ipx.src.socket -e ipx.dst.net -e ipx.dst.node -e ipx.dst.socket -e ipx.hops"
      " -e ipx.packet_type -e ipx.len 2>/dev/null");
  // The frame on network ABCD to the router, then on network 2 from the router, one hop on.
  EXPECT_EQ(out,
            "02:00:00:00:00:10,02:00:00:00:00:01,0x0000abcd,02:00:00:00:00:01,0x4000,"
            "0x00000002,02:00:00:00:00:02,0x4001,0,0x04,40\n"
            "02:00:00:00:00:02,02:00:00:00:00:20,0x0000abcd,02:00:00:00:00:01,0x4000,"
            "0x00000002,02:00:00:00:00:02,0x4001,1,0x04,40\n");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace net
