// SAP intake into the bindery: entries appear, refresh, go down at hops 16, age out, and a
// name advertised by two stations stays with the first until it is released.
#include "platform/netware/server/sap.h"

#include <gtest/gtest.h>

namespace nw {
namespace {

using sim::Sec;

constexpr std::array<uint8_t, 4> kNet1{0, 0, 0, 1};
constexpr std::array<uint8_t, 6> kStationA{0, 0, 0x1B, 0, 0, 0x0A};
constexpr std::array<uint8_t, 6> kStationB{0, 0, 0x1B, 0, 0, 0x0B};

SapPacket One(std::string name, uint16_t type, const std::array<uint8_t, 6>& node,
              uint16_t hops, uint16_t socket = 0x83D3) {
  SapPacket p;
  p.operation = kSapGeneralResponse;
  NetAddress a;
  a.network = kNet1;
  a.node = node;
  a.socket = socket;
  p.entries.push_back({type, std::move(name), a, hops});
  return p;
}

// The NET_ADDRESS a station would read, or nullopt when the object is missing.
std::optional<NetAddress> Lookup(const Bindery& b, std::string_view name, uint16_t type) {
  Segment seg;
  if (b.ReadPropertyValue(BinderyCaller{}, name, type, "NET_ADDRESS", 1, &seg, nullptr,
                          nullptr) != kBinderyOk)
    return std::nullopt;
  return DecodeNetAddress(seg.data());
}

TEST(SapTable, AddRefreshAndGoDown) {
  Bindery b;
  SapTable t(&b);
  // The entry's address counts, not who sent it (the pump's packet may come via a router).
  t.OnResponse(One("KVPUMP_0120_", 0x0599, kStationA, 1), kNet1, kStationB, Sec(1));
  auto a = Lookup(b, "KVPUMP_0120_", 0x0599);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->node, kStationA);
  EXPECT_EQ(a->socket, 0x83D3);
  uint32_t id = 0;
  ASSERT_EQ(b.GetObjectId(BinderyCaller{}, "KVPUMP_0120_", 0x0599, &id), kBinderyOk);
  BinderyObjectInfo info;
  ASSERT_EQ(b.GetObjectName(BinderyCaller{}, id, &info), kBinderyOk);
  EXPECT_EQ(info.flags, kBfDynamic);
  // Anyone may read it; nobody but the server may change it.
  Segment seg{};
  EXPECT_EQ(b.WritePropertyValue({kAccessSupervisor, 0}, "KVPUMP_0120_", 0x0599, "NET_ADDRESS",
                                 1, seg, false), kErrNoPropertyWritePrivilege);

  t.OnResponse(One("kvpump_0120_", 0x0599, kStationA, 1), kNet1, kStationA, Sec(60));
  EXPECT_EQ(t.counters().refreshed, 1u);
  EXPECT_EQ(t.NextExpiryNs(), Sec(60) + t.config().age_out_ns);

  t.OnResponse(One("KVPUMP_0120_", 0x0599, kStationA, kSapHopsDown), kNet1, kStationA, Sec(61));
  EXPECT_FALSE(Lookup(b, "KVPUMP_0120_", 0x0599));
  EXPECT_TRUE(t.table().empty());
  EXPECT_EQ(t.NextExpiryNs(), sim::kForever);
  // Going down again, or for a name never heard: nothing happens.
  t.OnResponse(One("KVPUMP_0120_", 0x0599, kStationA, kSapHopsDown), kNet1, kStationA, Sec(62));
  EXPECT_EQ(b.size(), 0u);
}

TEST(SapTable, SilentServicesAgeOut) {
  Bindery b;
  SapTable t(&b, SapConfig{Sec(180)});
  t.OnResponse(One("QUIET", 15, kStationA, 1), kNet1, kStationA, Sec(0));
  t.OnResponse(One("CHATTY", 15, kStationB, 1), kNet1, kStationB, Sec(0));
  t.OnResponse(One("CHATTY", 15, kStationB, 1), kNet1, kStationB, Sec(100));
  EXPECT_EQ(t.Expire(Sec(180) - 1), 0u);
  EXPECT_EQ(t.NextExpiryNs(), Sec(180));
  EXPECT_EQ(t.Expire(Sec(180)), 1u);
  EXPECT_FALSE(Lookup(b, "QUIET", 15));
  EXPECT_TRUE(Lookup(b, "CHATTY", 15));
  EXPECT_EQ(t.NextExpiryNs(), Sec(280));
  EXPECT_EQ(t.Expire(Sec(280)), 1u);
  EXPECT_EQ(b.size(), 0u);
  EXPECT_EQ(t.counters().aged_out, 2u);
}

TEST(SapTable, OneNameFromTwoStations) {
  Bindery b;
  SapTable t(&b);
  t.OnResponse(One("SERVER", 1, kStationA, 1), kNet1, kStationA, Sec(1));
  // B advertises the same name and type: A keeps it; B's going-down does not remove A's.
  t.OnResponse(One("SERVER", 1, kStationB, 1), kNet1, kStationB, Sec(2));
  EXPECT_EQ(Lookup(b, "SERVER", 1)->node, kStationA);
  t.OnResponse(One("SERVER", 1, kStationB, kSapHopsDown), kNet1, kStationB, Sec(3));
  EXPECT_EQ(Lookup(b, "SERVER", 1)->node, kStationA);
  // Another type is another object.
  t.OnResponse(One("SERVER", 15, kStationB, 1), kNet1, kStationB, Sec(3));
  EXPECT_EQ(Lookup(b, "SERVER", 15)->node, kStationB);
  // A releases it; B's next broadcast takes it.
  t.OnResponse(One("SERVER", 1, kStationA, kSapHopsDown), kNet1, kStationA, Sec(4));
  EXPECT_FALSE(Lookup(b, "SERVER", 1));
  t.OnResponse(One("SERVER", 1, kStationB, 1), kNet1, kStationB, Sec(5));
  EXPECT_EQ(Lookup(b, "SERVER", 1)->node, kStationB);
  // A nearer instance wins over a farther one.
  t.OnResponse(One("FAR", 15, kStationA, 3), kNet1, kStationA, Sec(6));
  t.OnResponse(One("FAR", 15, kStationB, 1), kNet1, kStationB, Sec(6));
  EXPECT_EQ(Lookup(b, "FAR", 15)->node, kStationB);
  EXPECT_EQ(t.counters().replaced, 1u);
}

TEST(SapTable, ObjectsSapDidNotMakeAreLeftAlone) {
  Bindery b;
  ASSERT_EQ(b.CreateObject(kServerCaller, "FS1", kOtFileServer, kBfStatic, 0x31), kBinderyOk);
  SapTable t(&b);
  t.OnResponse(One("FS1", kOtFileServer, kStationA, 1), kNet1, kStationA, Sec(1));
  t.OnResponse(One("FS1", kOtFileServer, kStationA, kSapHopsDown), kNet1, kStationA, Sec(2));
  uint32_t id = 0;
  EXPECT_EQ(b.GetObjectId(kServerCaller, "FS1", kOtFileServer, &id), kBinderyOk);
  EXPECT_FALSE(Lookup(b, "FS1", kOtFileServer));
  // Names the bindery cannot hold are ignored, the rest of the packet is taken.
  SapPacket p = One("BAD NAME", 15, kStationA, 1);
  p.entries.push_back(One("GOOD", 15, kStationA, 1).entries[0]);
  t.OnResponse(p, kNet1, kStationA, Sec(3));
  EXPECT_TRUE(Lookup(b, "GOOD", 15));
  EXPECT_EQ(t.counters().ignored, 2u);
}

}  // namespace
}  // namespace nw
