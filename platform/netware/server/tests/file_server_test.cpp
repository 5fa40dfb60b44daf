// The file server machine in a simulated world: SAP from stations on two networks entering
// and leaving its bindery, ageing, the bindery service answering over the network, queries,
// routing between its networks, the bindery persisted in a folder, tshark as the judge.
#include "platform/netware/server/file_server.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/netware/ipx/driver.h"
#include "platform/netware/ipx/tests/tshark_fields.h"
#include "platform/netware/server/bindery_wire.h"
#include "platform/netware/server/sap_wire.h"
#include "platform/netware/server/server_link.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"

namespace nw {
namespace {

using net::Interface;
using net::IpxAddress;
using net::NetworkNumber;
using net::Node;

const NetworkNumber kNet1 = NetworkNumber::FromU32(0x10);
const NetworkNumber kNet2 = NetworkNumber::FromU32(0x20);
// The server's own nodes, one for each network. Requests go to these, while the built-in router
// answers to different nodes, which RoutesBetweenItsNetworks checks.
const Node kFsNode1 = Node::FromU64(0x00001B000001);
const Node kFsNode2 = Node::FromU64(0x00001B000002);
constexpr uint16_t kOtTapeServer = 0x059A;
// The tshark test repeats this type and the client socket below as plain numbers in its expected
// rows, so a change here must be made there too.
constexpr uint16_t kOtPump = 0x0599;
constexpr uint16_t kClientSocket = 0x4001;

struct Received {
  net::IpxHeader header;
  std::vector<uint8_t> data;
  // The node that put the frame on the station's network. For a routed packet this is the router's
  // port, while header.source still names the original sender.
  Node last_hop;
};

// Collects what one machine on the network receives. Frames are appended in order of arrival and
// never cleared, so tests compare counts or look at the last one.
struct Station {
  Interface* iface = nullptr;
  std::vector<Received> got;
};


class FileServerTest : public ::testing::Test {
 protected:
  // The seed goes to both the trace and the world, so one value decides a whole run and a failure
  // can be repeated from it.
  FileServerTest() : seed_(sim::testing::TestSeed(4)), trace_(seed_) {}

  // Name and ports are overwritten whatever the caller passes, so a test sets only the other
  // options, such as the advertising interval. The function stays void because ASSERT_TRUE returns
  // without a value.
  void StartServer(FileServerConfig config = {}) {
    config.name = "FS1";
    config.ports = {{kNet1, kFsNode1, {}}, {kNet2, kFsNode2, {}}};
    fs_ = std::make_unique<FileServer>(&inet_, std::move(config));
    ASSERT_TRUE(fs_->ok()) << fs_->status();
  }

  // Attaches a new machine to the network and records the frames it gets. The fixture owns the
  // Station; the returned pointer stays valid until the fixture is destroyed.
  Station* AddStation(const std::string& name, NetworkNumber network, uint64_t node) {
    auto s = std::make_unique<Station>();
    s->iface = inet_.Attach(w_.AddMachine({.name = name}), network, Node::FromU64(node));
    EXPECT_NE(s->iface, nullptr);
    // The handler keeps this raw pointer. It points at the heap object and not at the vector's
    // slot, so it survives stations_ growing when more stations are added.
    Station* raw = s.get();
    s->iface->SetReceiveHandler([raw](Interface&, std::span<const uint8_t> frame,
                                      const Node& from) {
      Received r;
      // Inside the handler a failed ASSERT leaves only the handler: the test is marked failed and
      // the bad frame is not recorded.
      ASSERT_TRUE(net::DecodeIpxHeader(frame, &r.header));
      const auto data = net::IpxData(frame);
      // The span only refers to the frame's bytes, so they are copied for checks made long after
      // delivery.
      r.data.assign(data.begin(), data.end());
      r.last_hop = from;
      raw->got.push_back(std::move(r));
    });
    stations_.push_back(std::move(s));
    return raw;
  }

  // A station's SAP broadcast as the pumps send it: packet type 0, one entry.
  void Advertise(Station* s, const std::string& name, uint16_t type, uint16_t hops,
                 uint16_t socket = 0x83D3) {
    SapPacket p;
    p.operation = kSapGeneralResponse;
    // The entry carries the address of the service, with its own socket, while the packet itself
    // comes from the SAP socket. Hops of kSapHopsDown turn the same packet into a withdrawal.
    p.entries.push_back({type, name, ToNetAddress(s->iface->Address(socket)), hops});
    std::vector<uint8_t> data;
    EncodeSap(p, &data);
    net::IpxHeader h;
    h.packet_type = 0;
    h.destination = {net::kThisNetwork, net::kBroadcastNode, kSapSocket};
    h.source = s->iface->Address(kSapSocket);
    const auto packet = net::BuildIpxPacket(h, data);
    // A 30-byte IPX header, a 2-byte operation and one 64-byte entry (type 2, name 48, address 12,
    // hops 2) make 96.
    ASSERT_EQ(packet.size(), 96u);
    ASSERT_EQ(s->iface->Send(net::kBroadcastNode, packet), net::Status::kOk);
  }

  // One bindery request from a station to the server's node on its network; the reply.
  std::optional<BinderyReply> Ask(Station* s, BinderyRequest q) {
    // A fresh id for each request, starting at 1, so that the check at the end ties the reply to
    // this question and not to an earlier one.
    q.request_id = ++request_id_;
    std::vector<uint8_t> data;
    EncodeBinderyRequest(q, &data);
    net::IpxHeader h;
    h.packet_type = kBinderyPacketType;
    // Picks the server's port on the station's own network, so the request needs no router.
    // Stations on a third network can't use this helper.
    const Node server = s->iface->network() == kNet1 ? kFsNode1 : kFsNode2;
    h.destination = {s->iface->network(), server, kBinderySocket};
    h.source = s->iface->Address(kClientSocket);
    const size_t before = s->got.size();
    EXPECT_EQ(s->iface->Send(server, net::BuildIpxPacket(h, data)), net::Status::kOk);
    w_.RunUntil([&] { return s->got.size() > before; }, w_.Now() + sim::Ms(100));
    if (s->got.size() <= before) return std::nullopt;
    const Received& r = s->got.back();
    EXPECT_EQ(r.header.source.socket, kBinderySocket);
    EXPECT_EQ(r.header.destination.socket, kClientSocket);
    BinderyReply p;
    if (DecodeBinderyReply(r.data, &p) != BinderyWireStatus::kOk) return std::nullopt;
    EXPECT_EQ(p.request_id, q.request_id);
    return p;
  }

  // ReadPropertyValue of "NET_ADDRESS" segment 1 as a workstation calls it.
  std::optional<BinderyReply> ReadNetAddress(Station* s, const std::string& name,
                                             uint16_t type) {
    BinderyRequest q;
    q.function = kBfnReadPropertyValue;
    q.type = type;
    q.object = name;
    // Property values are read in segments counted from 1; an address fits in the first, so the
    // callers need no second read.
    q.segment = 1;
    q.property = kNetAddressProperty;
    return Ask(s, q);
  }

  // Walks the matching objects one request at a time: the id in each reply is the cursor for the
  // next, and kErrNoSuchObject ends the list. Two matches therefore take three requests.
  std::vector<std::string> Scan(Station* s, const std::string& pattern, uint16_t type) {
    std::vector<std::string> names;
    uint32_t last = kScanFromStart;
    // Bounds the walk, so a cursor that fails to advance ends in a wrong list and not in an
    // endless loop.
    for (int guard = 0; guard < 50; ++guard) {
      BinderyRequest q;
      q.function = kBfnScanObject;
      q.object_id = last;
      q.type = type;
      q.object = pattern;
      auto r = Ask(s, q);
      if (!r) {
        // ASSERT macros can't be used in a function that returns a value, so the failure is
        // recorded and the loop left by hand.
        ADD_FAILURE() << "no reply";
        break;
      }
      if (r->code == kErrNoSuchObject) break;
      EXPECT_EQ(r->code, kBinderyOk);
      names.push_back(r->object.name);
      last = r->object.id;
    }
    return names;
  }

  void RunMs(int64_t ms) { w_.RunFor(sim::Ms(ms)); }

  // The order of these members matters. The trace and the world are built from seed_, inet_ points
  // at w_, and the server is given inet_; destruction in reverse takes the server down before the
  // network and the world it uses.
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  sim::World w_{{.seed = seed_}};
  net::Internetwork inet_{&w_};
  std::unique_ptr<FileServer> fs_;
  std::vector<std::unique_ptr<Station>> stations_;
  uint16_t request_id_ = 0;
};

// The pump is on one network and the reader on the other, so each successful read shows that both
// ports feed and serve a single bindery.
TEST_F(FileServerTest, SapEntersAndHops16RemovesAServiceSeenFromTheOtherNetwork) {
  StartServer();
  Station* pump = AddStation("pump", kNet1, 0x00001B00AA01);
  Station* admin = AddStation("admin", kNet2, 0x00001B00BB01);

  ASSERT_EQ(ReadNetAddress(admin, "KVPUMP_0120_", kOtPump)->code, kErrNoSuchObject);
  Advertise(pump, "KVPUMP_0120_", kOtPump, 1);
  RunMs(5);   // entries appear as the packet arrives
  auto r = ReadNetAddress(admin, "KVPUMP_0120_", kOtPump);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->code, kBinderyOk);
  EXPECT_EQ(DecodeNetAddress(r->value.data()), ToNetAddress(pump->iface->Address(0x83D3)));
  EXPECT_EQ(r->property_flags, kBfDynamic | kBfItem);
  EXPECT_FALSE(r->more);

  // Another station's registration of the same name finds the first station's address.
  Advertise(admin, "KVPUMP_0120_", kOtPump, 1);
  // The withdrawal names the second station's address, not the one in the entry. It must not
  // remove the pump's entry, or the read below would give kErrNoSuchObject.
  Advertise(admin, "KVPUMP_0120_", kOtPump, kSapHopsDown);
  RunMs(5);
  r = ReadNetAddress(admin, "KVPUMP_0120_", kOtPump);
  ASSERT_EQ(r->code, kBinderyOk);
  EXPECT_EQ(DecodeNetAddress(r->value.data()).node, pump->iface->node().b);

  // Going down removes it at once, and the name is free for the other station.
  Advertise(pump, "KVPUMP_0120_", kOtPump, kSapHopsDown);
  RunMs(5);
  EXPECT_EQ(ReadNetAddress(admin, "KVPUMP_0120_", kOtPump)->code, kErrNoSuchObject);
  Advertise(admin, "KVPUMP_0120_", kOtPump, 1);
  RunMs(5);
  r = ReadNetAddress(pump, "KVPUMP_0120_", kOtPump);
  ASSERT_EQ(r->code, kBinderyOk);
  EXPECT_EQ(DecodeNetAddress(r->value.data()).node, admin->iface->node().b);
  // Two additions: the pump's first, and the admin's after the name was freed. The admin's earlier
  // advertisement and withdrawal, which changed nothing, are counted in neither number.
  EXPECT_EQ(fs_->sap().counters().added, 2u);
  EXPECT_EQ(fs_->sap().counters().removed_down, 1u);
}

// Both services are heard at the start; one is renewed about once a minute and the other never
// again, so their entries must expire at different times.
TEST_F(FileServerTest, SilentServicesAgeOutAndLeaveTheWorldQuiet) {
  StartServer();
  Station* pump = AddStation("pump", kNet1, 0x00001B00AA01);
  Station* tsr = AddStation("tsr", kNet2, 0x00001B00BB01);
  Advertise(pump, "KVPUMP_0120_", kOtPump, 1);
  Advertise(tsr, "KVTSR_0120_", kOtPump, 1);
  RunMs(5);
  // The resident program keeps advertising every 1092 ticks; the pump falls silent.
  for (int k = 1; k <= 4; ++k)
    w_.At(k * 1092 * sim::kPcTickNs, [this, tsr] { Advertise(tsr, "KVTSR_0120_", kOtPump, 1); });
  // The clock now stands at 5 ms + 180 s - 10 ms = 179.995 s. The pump was heard just after 0, so
  // its entry is still a few milliseconds short of expiring.
  w_.RunFor(sim::Sec(180) - sim::Ms(10));
  EXPECT_EQ(ReadNetAddress(pump, "KVPUMP_0120_", kOtPump)->code, kBinderyOk);
  // Moves the clock past 180 s. The resident program's third repeat, at 3 * 1092 ticks or about
  // 179.9 s, has renewed its entry, so only the pump's is gone.
  w_.RunFor(sim::Ms(100));
  EXPECT_EQ(ReadNetAddress(pump, "KVPUMP_0120_", kOtPump)->code, kErrNoSuchObject);
  EXPECT_EQ(ReadNetAddress(pump, "KVTSR_0120_", kOtPump)->code, kBinderyOk);
  // After the last broadcast the other entry goes too, and then nothing is pending.
  EXPECT_EQ(w_.RunUntilQuiet(w_.Now() + sim::Sec(600)), sim::RunResult::kQuiet);
  // The second entry expires about 180 s after the fourth repeat at roughly 239.9 s, that is near
  // 420 s, well within the 600 s allowed above.
  EXPECT_EQ(fs_->sap().table().size(), 0u);
  EXPECT_EQ(fs_->sap().counters().aged_out, 2u);
  // It went exactly when it had been silent for the age-out time.
  const sim::Nanos last_heard = 4 * 1092 * sim::kPcTickNs;
  EXPECT_GE(w_.Now(), last_heard + fs_->sap().config().age_out_ns);
  // The age counts from the packet's arrival, slightly after it was sent; the millisecond leaves
  // room for that delivery time.
  EXPECT_LT(w_.Now(), last_heard + fs_->sap().config().age_out_ns + sim::Ms(1));
}

// Services come from both networks, and the names differ just enough to tell the pattern's parts
// apart. Each scan is a series of separate requests through Scan.
TEST_F(FileServerTest, WildcardScansWithTheAllOnesCursorOverTheNetwork) {
  StartServer();
  Station* ts = AddStation("tape", kNet1, 0x00001B00AA01);
  Station* ws = AddStation("ws", kNet2, 0x00001B00BB01);
  Advertise(ts, "KVSERVER_0120_TAPE", kOtTapeServer, 1, 0x8539);
  Advertise(ts, "KVSERVER_0121_OTHER", kOtTapeServer, 1, 0x8539);
  Advertise(ws, "KVSERVER_0120_SECOND", kOtTapeServer, 1, 0x8539);
  Advertise(ws, "KVPUMP_0120_", kOtPump, 1);
  RunMs(5);
  // The vectors are compared in order, so the scan must return the objects in the order they were
  // advertised. KVSERVER_0121_OTHER falls outside the pattern.
  EXPECT_EQ(Scan(ws, "KVSERVER_0120*", kOtTapeServer),
            (std::vector<std::string>{"KVSERVER_0120_TAPE", "KVSERVER_0120_SECOND"}));
  // The question mark stands for one character, here 0 or 1, so both 0120 names and the 0121 name
  // match.
  EXPECT_EQ(Scan(ws, "KVSERVER_012?_*", kOtTapeServer).size(), 3u);
  // The star matches any name, so only the type keeps the three tape servers out of this list.
  EXPECT_EQ(Scan(ws, "*", kOtPump), (std::vector<std::string>{"KVPUMP_0120_"}));
  // File servers, type 4, scanned twice: the same list.
  const auto servers = Scan(ts, "*", kOtFileServer);
  EXPECT_EQ(servers, (std::vector<std::string>{"FS1"}));
  EXPECT_EQ(Scan(ts, "*", kOtFileServer), servers);
  // The standard objects of a new bindery; anyone sees the group only when logged in.
  BinderyRequest q;
  q.function = kBfnGetObjectId;
  q.type = kOtUserGroup;
  q.object = "EVERYONE";
  // An object the caller may not see is reported as missing, not as forbidden, so its existence
  // isn't given away.
  EXPECT_EQ(Ask(ws, q)->code, kErrNoSuchObject);
  // From here on each request is judged as coming from a logged-in caller. The next Ask sends the
  // same question and now finds the group.
  fs_->SetCallerResolver([](const IpxAddress&) { return BinderyCaller{kAccessLogged, 0}; });
  auto r = Ask(ws, q);
  ASSERT_EQ(r->code, kBinderyOk);
  EXPECT_EQ(r->object.name, "EVERYONE");
}

// The server learns who is asking only through the resolver, so one station is made supervisor by
// its node and every other address gets the default caller.
TEST_F(FileServerTest, CreateAndDeleteWithTheCallersRights) {
  StartServer();
  Station* ws = AddStation("ws", kNet1, 0x00001B00AA01);
  Station* super = AddStation("super", kNet2, 0x00001B00BB01);
  // Copied out so that the resolver holds a plain value and not a pointer to the station.
  const Node super_node = super->iface->node();
  fs_->SetCallerResolver([super_node](const IpxAddress& from) {
    return from.node == super_node ? BinderyCaller{kAccessSupervisor, 1} : BinderyCaller{};
  });
  BinderyRequest create;
  create.function = kBfnCreateObject;
  create.type = 504;
  create.object = "HalvikSetupTest";
  create.flags = kBfDynamic;
  // The low digit is the level needed to read and the high digit the level needed to write; 3 is
  // supervisor for both.
  create.security = 0x33;
  // Creating fails on the missing privilege and names it, unlike the delete below, which fails
  // because the object is hidden.
  EXPECT_EQ(Ask(ws, create)->code, kErrNoObjectCreatePrivilege);
  EXPECT_EQ(Ask(super, create)->code, kBinderyOk);
  BinderyRequest del = create;
  del.function = kBfnDeleteObject;
  EXPECT_EQ(Ask(ws, del)->code, kErrNoSuchObject);   // read level 3: not even visible
  EXPECT_EQ(Ask(super, del)->code, kBinderyOk);
  uint32_t id;
  // Asked directly with the server's own rights. The same error now means the object is really
  // gone, since visibility can't be the cause.
  EXPECT_EQ(fs_->bindery().GetObjectId(kServerCaller, "HalvikSetupTest", 504, &id),
            kErrNoSuchObject);
}

// Two paths are checked: a packet forwarded from one station to another, and a request to the
// server itself that has to cross a second router in both directions.
TEST_F(FileServerTest, RoutesBetweenItsNetworks) {
  StartServer();
  Station* a = AddStation("a", kNet1, 0x00001B00AA01);
  Station* b = AddStation("b", kNet2, 0x00001B00BB01);
  ASSERT_NE(fs_->router(), nullptr);
  const net::RouteInfo route = inet_.Route(kNet1, kNet2);
  ASSERT_TRUE(route.reachable);
  EXPECT_EQ(route.hops, 1);
  // The router is the server's: its node beside the server's own on each network.
  ASSERT_EQ(fs_->router()->ports().size(), 2u);
  EXPECT_EQ(route.next_hop, fs_->router()->ports()[0]->node());
  EXPECT_NE(route.next_hop, kFsNode1);

  net::IpxHeader h;
  h.packet_type = 4;
  h.destination = b->iface->Address(0x5000);
  h.source = a->iface->Address(0x5000);
  const std::vector<uint8_t> data = {1, 2, 3, 4};
  // The frame goes to the router's node on the sender's network, while the IPX header names the
  // final station on the other one.
  ASSERT_EQ(a->iface->Send(route.next_hop, net::BuildIpxPacket(h, data)), net::Status::kOk);
  RunMs(5);
  ASSERT_EQ(b->got.size(), 1u);
  EXPECT_EQ(b->got[0].data, data);
  // The sender leaves this at 0 and each router adds one, so 1 means exactly one router was
  // crossed.
  EXPECT_EQ(b->got[0].header.transport_control, 1);
  // The frame comes from the router's port on the second network, yet the header's source, checked
  // next, is still the first station.
  EXPECT_EQ(b->got[0].last_hop, fs_->router()->ports()[1]->node());
  EXPECT_EQ(b->got[0].header.source, a->iface->Address(0x5000));

  // The server itself answers a station behind another router through that router.
  const NetworkNumber net3 = NetworkNumber::FromU32(0x30);
  // Joins network 0x30 to network 0x20 only, so traffic between 0x30 and 0x10 must pass this
  // router and then the server's: the two hops expected below.
  inet_.AddRouter("far", {{kNet2, Node::FromU64(0x00001B00CC02)},
                          {net3, Node::FromU64(0x00001B00CC03)}});
  Station* far = AddStation("far-ws", net3, 0x00001B00DD01);
  net::IpxHeader q;
  q.packet_type = kBinderyPacketType;
  q.destination = {kNet1, kFsNode1, kBinderySocket};
  q.source = far->iface->Address(kClientSocket);
  // Built by hand because Ask sends straight to a server node on the station's own network, and
  // network 0x30 has none.
  BinderyRequest scan;
  scan.function = kBfnScanObject;
  scan.object_id = kScanFromStart;
  scan.type = kOtFileServer;
  scan.object = "*";
  std::vector<uint8_t> req;
  EncodeBinderyRequest(scan, &req);
  const net::RouteInfo back = inet_.Route(net3, kNet1);
  EXPECT_EQ(back.hops, 2);
  ASSERT_EQ(far->iface->Send(back.next_hop, net::BuildIpxPacket(q, req)), net::Status::kOk);
  RunMs(10);
  ASSERT_EQ(far->got.size(), 1u);
  BinderyReply p;
  ASSERT_EQ(DecodeBinderyReply(far->got[0].data, &p), BinderyWireStatus::kOk);
  EXPECT_EQ(p.object.name, "FS1");
  EXPECT_EQ(far->got[0].header.source, fs_->Address(kBinderySocket));
}

// The driver is placed on the first port only, which lets the counters show how frames are shared
// between the server's listeners, the driver and a port without one.
TEST_F(FileServerTest, ADriverOnTheServerTakesTheSocketsNoListenerHolds) {
  StartServer();
  Station* a = AddStation("a", kNet1, 0x00001B00AA01);
  Station* b = AddStation("b", kNet2, 0x00001B00BB01);
  ServerIpxLink link(inet_, *fs_, 0);
  IpxDriver ipx(*fs_->machine(), link);
  EXPECT_EQ(ipx.LocalAddress().node, kFsNode1.b);

  constexpr uint16_t kModuleWire = 0x8539;
  // The listen block and its buffers belong to the test body because the driver fills them when a
  // packet arrives, long after the task that posted them has ended.
  uint8_t head[kIpxHeaderSize] = {};
  uint8_t body[16] = {};
  ECB listen;
  bool opened = false;
  fs_->machine()->Spawn("module", [&] {
    uint16_t word = SocketWordFromWire(kModuleWire);
    opened = ipx.OpenSocket(&word, kSocketLongLived) == kSocketOpened;
    listen.socketNumber = word;
    // An arriving packet is spread over the fragments in turn: the header fills the first, so the
    // data {7, 8, 9} begins at body[0].
    listen.fragmentCount = 2;
    listen.fragmentDescriptor[0] = {head, sizeof head};
    listen.fragmentDescriptor[1] = {body, sizeof body};
    ipx.ListenForPacket(&listen);
  });
  // Spawn only queues the task; it runs when the world does. Without this step opened would still
  // be false and nothing would be listening.
  RunMs(1);
  ASSERT_TRUE(opened);

  auto send = [&](Station* s, const Node& to, uint16_t socket, std::vector<uint8_t> data) {
    net::IpxHeader h;
    h.packet_type = 4;
    h.destination = {s->iface->network(), to, socket};
    h.source = s->iface->Address(kClientSocket);
    ASSERT_EQ(s->iface->Send(to, net::BuildIpxPacket(h, data)), net::Status::kOk);
  };
  // On the driver's port: the driver's socket reaches its listen block, a socket nobody
  // holds is the driver's to drop, and the server's own listeners keep theirs.
  send(a, kFsNode1, kModuleWire, {7, 8, 9});
  send(a, kFsNode1, 0x9999, {1});
  RunMs(5);
  // The driver clears the flag when it hands the block back, and only then do the completion code
  // and buffers count.
  EXPECT_EQ(listen.inUseFlag, 0);
  EXPECT_EQ(listen.completionCode, kEcbOk);
  EXPECT_EQ(body[0], 7);
  EXPECT_EQ(body[2], 9);
  EXPECT_EQ(ipx.counters().dropped_no_socket, 1u);
  // The bindery socket is held by the server on the same port, so this request must reach the
  // server and not the driver.
  ASSERT_TRUE(ReadNetAddress(a, "FS1", kOtFileServer).has_value());
  EXPECT_EQ(fs_->counters().no_listener, 0u);
  // The other port has no driver: frames there for unheld sockets are the server's drops.
  send(b, kFsNode2, kModuleWire, {1});
  RunMs(5);
  EXPECT_EQ(fs_->counters().no_listener, 1u);
  // Two frames: the one for the open socket and the one for 0x9999. The bindery request went to
  // the server's listener, and the last frame came in on the other port.
  EXPECT_EQ(ipx.counters().received, 2u);

  // The driver's datagrams leave through the port with the server's address.
  ECB out;
  uint8_t out_head[kIpxHeaderSize] = {};
  uint8_t out_body[2] = {0x42, 0x43};
  fs_->machine()->Spawn("module-send", [&] {
    // The nw:: prefix is needed because plain IpxAddress means net::IpxAddress here, and this
    // function takes the driver's own type. The header's source is left at zero; the check below
    // expects the server's address there.
    EncodeIpxAddress(nw::IpxAddress{kNet1.b, a->iface->node().b, 0x5000},
                     std::span<uint8_t>(out_head + kIpxOffDest, kIpxAddressSize));
    out_head[kIpxOffPacketType] = 4;
    out.socketNumber = SocketWordFromWire(kModuleWire);
    out.fragmentCount = 2;
    out.fragmentDescriptor[0] = {out_head, sizeof out_head};
    out.fragmentDescriptor[1] = {out_body, sizeof out_body};
    // This is the node the frame is sent to on the wire. It equals the destination node only
    // because the station is on the port's own network; otherwise it would be a router's.
    std::copy_n(a->iface->node().b.begin(), 6, out.immediateAddress);
    ipx.SendPacket(&out);
  });
  // The station already holds its bindery reply, so the new frame is counted from here.
  const size_t before = a->got.size();
  RunMs(5);
  ASSERT_EQ(a->got.size(), before + 1);
  EXPECT_EQ(a->got.back().header.source, fs_->Address(kModuleWire));
  EXPECT_EQ(a->got.back().data, (std::vector<uint8_t>{0x42, 0x43}));
}

TEST_F(FileServerTest, AnswersNearestServerQueries) {
  StartServer();
  Station* ws = AddStation("ws", kNet2, 0x00001B00BB01);
  SapPacket query;
  query.operation = kSapNearestQuery;
  query.query_type = kOtFileServer;
  std::vector<uint8_t> data;
  EncodeSap(query, &data);
  net::IpxHeader h;
  h.packet_type = 0;
  h.destination = {net::kThisNetwork, net::kBroadcastNode, kSapSocket};
  // A socket other than the SAP one, so that the checks can tell that the answer goes back to
  // whoever asked.
  h.source = ws->iface->Address(0x4002);
  ASSERT_EQ(ws->iface->Send(net::kBroadcastNode, net::BuildIpxPacket(h, data)), net::Status::kOk);
  RunMs(5);
  ASSERT_EQ(ws->got.size(), 1u);
  SapPacket answer;
  ASSERT_EQ(DecodeSap(ws->got[0].data, &answer), SapDecodeStatus::kOk);
  EXPECT_EQ(answer.operation, kSapNearestResponse);
  ASSERT_EQ(answer.entries.size(), 1u);
  EXPECT_EQ(answer.entries[0].name, "FS1");
  // The entry names the server's general address with the NCP socket, whichever port answered. The
  // frame itself comes from the port on the asking network, as the last check shows.
  EXPECT_EQ(answer.entries[0].address, ToNetAddress(fs_->Address(kNcpSocket)));
  EXPECT_EQ(ws->got[0].header.destination.socket, 0x4002);
  EXPECT_EQ(ws->got[0].last_hop, kFsNode2);
}

TEST_F(FileServerTest, AdvertisesItselfWhenAskedAndSendsAnywhere) {
  FileServerConfig config;
  // With the default configuration the server sends no advertisements of its own, which the ageing
  // test relies on to see the world fall quiet.
  config.advertise_interval_ns = sim::Sec(60);
  StartServer(config);
  Station* ws = AddStation("ws", kNet2, 0x00001B00BB01);
  // The world hasn't run yet, so the station added after the server still hears the first
  // broadcast. The extra 5 ms let the one sent at 60 s arrive.
  w_.RunFor(sim::Sec(60) + sim::Ms(5));
  ASSERT_EQ(ws->got.size(), 2u);   // at start and a minute later
  for (const Received& r : ws->got) {
    SapPacket p;
    ASSERT_EQ(DecodeSap(r.data, &p), SapDecodeStatus::kOk);
    EXPECT_EQ(p.operation, kSapGeneralResponse);
    EXPECT_EQ(p.entries.at(0).name, "FS1");
    EXPECT_EQ(r.header.destination.node, net::kBroadcastNode);
    EXPECT_EQ(r.last_hop, kFsNode2);
  }
  EXPECT_EQ(fs_->counters().sap_advertised, 2u);

  // A service of the server reaching a station behind another router, and nowhere.
  const NetworkNumber net3 = NetworkNumber::FromU32(0x30);
  inet_.AddRouter("far", {{kNet2, Node::FromU64(0x00001B00CC02)},
                          {net3, Node::FromU64(0x00001B00CC03)}});
  Station* far = AddStation("far-ws", net3, 0x00001B00DD01);
  const std::vector<uint8_t> data = {9, 8, 7};
  bool sent = false;
  // The sends run as an event inside the world. The lambda holds references to the locals above,
  // so they must live until RunMs has run it.
  w_.At(w_.Now(), [&] {
    sent = fs_->SendTo(far->iface->Address(0x4444), 0x4555, 4, data) == net::Status::kOk;
    // No router leads to network 0x99, so the failure comes back to the caller at once and nothing
    // is sent.
    EXPECT_EQ(fs_->SendTo({NetworkNumber::FromU32(0x99), Node::FromU64(1), 1}, 0x4555, 4, data),
              net::Status::kUnknownNetwork);
  });
  RunMs(10);
  EXPECT_TRUE(sent);
  ASSERT_EQ(far->got.size(), 1u);
  EXPECT_EQ(far->got[0].data, data);
  // The source is the port the datagram leaves by, on network 0x20 where the far router is, not
  // the server's first port.
  EXPECT_EQ(far->got[0].header.source, (IpxAddress{kNet2, kFsNode2, 0x4555}));
  EXPECT_EQ(far->got[0].header.transport_control, 1);
  fs_.reset();   // the machine stays; frames to it are dropped, nothing calls back
  // No result is checked: the broadcast reaches a machine whose server is destroyed, and the test
  // passes if the world runs on without calling into it.
  Advertise(ws, "LATE", 15, 1);
  RunMs(5);
}

// Captures the traffic of both protocols in one file, then lets an independent decoder confirm the
// bytes, so an encoder and decoder that share a mistake can't pass together.
TEST_F(FileServerTest, TsharkDecodesSapAndLeavesTheBinderyServiceAlone) {
  const sim::testing::TempFolder temp;
  const std::string path = temp.File("sap.pcap");
  // Started before the server, so the capture holds everything from the first frame. The expected
  // rows below depend on it being complete.
  ASSERT_EQ(inet_.StartCapture(path), net::Status::kOk);
  StartServer();
  Station* pump = AddStation("pump", kNet1, 0x00001B00AA01);
  Advertise(pump, "KVPUMP_0120_", kOtPump, 1);
  Advertise(pump, "KVPUMP_0120_", kOtPump, kSapHopsDown);
  RunMs(5);
  // The server's own SAP: its answer to a nearest-server query.
  SapPacket query;
  query.operation = kSapNearestQuery;
  query.query_type = kOtFileServer;
  std::vector<uint8_t> qdata;
  EncodeSap(query, &qdata);
  net::IpxHeader qh;
  qh.destination = {net::kThisNetwork, net::kBroadcastNode, kSapSocket};
  qh.source = pump->iface->Address(0x4002);
  ASSERT_EQ(pump->iface->Send(net::kBroadcastNode, net::BuildIpxPacket(qh, qdata)),
            net::Status::kOk);
  RunMs(5);
  ASSERT_TRUE(ReadNetAddress(pump, "FS1", kOtFileServer));
  // The capture is ended before tshark opens the file, so that it reads a finished one.
  inet_.StopCapture();

  // Compared as decoded values: tshark versions differ in how they print numbers.
  bool ok = false;
  const std::vector<testing::TsharkRow> sap = testing::TsharkFields(
      KV_TSHARK, path,
      {"ipxsap.packet_type", "ipxsap.server.name", "ipxsap.server.type", "ipxsap.server.socket",
       "ipxsap.server.intermediate_networks"},
      "ipxsap", &ok);
  ASSERT_TRUE(ok);
  // One expected SAP packet, in capture order. A nearest-server query holds only an operation and
  // a type, so its row has an empty name and -1 for the rest.
  struct Want {
    int64_t operation;
    const char* name;
    int64_t type, socket, hops;   // -1: not in the packet
  };
  const Want want[] = {
      {2, "KVPUMP_0120_", 0x0599, 0x83D3, 1},
      {2, "KVPUMP_0120_", 0x0599, 0x83D3, 16},
      {3, "", 0x0004, -1, -1},
      {4, "FS1", 0x0004, 0x0451, 1},
  };
  // Must stop the test on a mismatch, because the loop indexes want by the row number.
  ASSERT_EQ(sap.size(), std::size(want));
  for (size_t i = 0; i < sap.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sap[i].Num(0), want[i].operation);
    EXPECT_EQ(sap[i].Text(1), want[i].name);
    EXPECT_EQ(sap[i].Num(2), want[i].type);
    EXPECT_EQ(sap[i].Num(3), want[i].socket);
    EXPECT_EQ(sap[i].Num(4), want[i].hops);
  }

  // The bindery request and reply are plain IPX data to tshark: there, and not malformed.
  const std::vector<testing::TsharkRow> bindery = testing::TsharkFields(
      KV_TSHARK, path, {"ipx.dst.socket", "ipx.packet_type"}, "ipx.socket == 0x8550", &ok);
  ASSERT_TRUE(ok);
  // The filter matches the socket as source or destination, so it catches both the request, sent
  // to 0x8550, and the reply, sent from it to 0x4001.
  ASSERT_EQ(bindery.size(), 2u);
  EXPECT_EQ(bindery[0].Num(0), 0x8550);
  EXPECT_EQ(bindery[0].Num(1), 4);
  EXPECT_EQ(bindery[1].Num(0), 0x4001);
  EXPECT_EQ(bindery[1].Num(1), 4);
  // Returns what the command printed, with a marker added if it failed to start or ended with an
  // error. An empty string therefore means that tshark ran and found nothing to report.
  auto run = [](const std::string& c) {
    std::string text;
    std::FILE* p = ::popen(c.c_str(), "r");
    if (!p) return std::string("popen failed");
    char line[512];
    while (std::fgets(line, sizeof line, p)) text += line;
    if (::pclose(p) != 0) text += "(tshark failed)";
    return text;
  };
  EXPECT_EQ(run(std::string(KV_TSHARK) + " -r " + path +
                " -Y '_ws.malformed || _ws.expert.severity >= warning' 2>/dev/null"),
            "");
  std::remove(path.c_str());
}

// Each block has its own world, network and server over the same folder; leaving the block
// destroys the server, and the next one starts from the files alone.
TEST(FileServerFolder, BinderyPersistsAcrossARestart) {
  const uint64_t seed = sim::testing::TestSeed(5);
  sim::testing::SeedTrace trace(seed);
  const sim::testing::TempFolder temp;
  const std::string dir = temp.File("folder");
  std::filesystem::create_directories(dir);
  FileServerConfig config;
  config.name = "FS1";
  config.ports = {{kNet1, kFsNode1, {}}};
  config.folder = dir;
  {
    sim::World w({.seed = seed});
    net::Internetwork inet(&w);
    FileServer fs(&inet, config);
    ASSERT_TRUE(fs.ok()) << fs.status();
    // The file is there right after the first start, before any object has been added by the test.
    ASSERT_TRUE(std::filesystem::exists(dir + "/bindery.dat"));
    const BinderyCaller super{kAccessSupervisor, 1};
    // One static and one dynamic object, alike in every way that matters here but that flag: the
    // second run must find the first and not the second.
    ASSERT_EQ(fs.bindery().CreateObject(super, "KVADMIN", kOtUser, kBfStatic, 0x31), kBinderyOk);
    ASSERT_EQ(fs.bindery().CreateObject(super, "HalvikSetupTest", 504, kBfDynamic, 0x33),
              kBinderyOk);
    EXPECT_EQ(fs.counters().save_failed, 0u);
  }
  {
    sim::World w({.seed = seed});
    net::Internetwork inet(&w);
    FileServer fs(&inet, config);
    ASSERT_TRUE(fs.ok()) << fs.status();
    uint32_t id;
    EXPECT_EQ(fs.bindery().GetObjectId(kServerCaller, "KVADMIN", kOtUser, &id), kBinderyOk);
    EXPECT_EQ(fs.bindery().GetObjectId(kServerCaller, "SUPERVISOR", kOtUser, &id), kBinderyOk);
    EXPECT_EQ(fs.bindery().GetObjectId(kServerCaller, "HalvikSetupTest", 504, &id),
              kErrNoSuchObject);
    EXPECT_EQ(fs.bindery().GetObjectId(kServerCaller, "FS1", kOtFileServer, &id), kBinderyOk);
  }
  // A damaged file stops the server from starting and is left as it is.
  {
    std::FILE* f = std::fopen((dir + "/bindery.dat").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // The mode r+b changes one byte in place without truncating, so the file keeps its length and
    // only its content is damaged.
    std::fseek(f, 12, SEEK_SET);
    std::fputc(0x7E, f);
    std::fclose(f);
    const auto size = std::filesystem::file_size(dir + "/bindery.dat");
    sim::World w({.seed = seed});
    net::Internetwork inet(&w);
    FileServer fs(&inet, config);
    EXPECT_FALSE(fs.ok());
    EXPECT_NE(fs.status().find("damaged"), std::string::npos) << fs.status();
    // The bindery in memory still accepts a change after the failed start. The length check that
    // follows shows that this change isn't saved over the damaged file.
    ASSERT_EQ(fs.bindery().CreateObject(kServerCaller, "MORE", kOtUser, kBfStatic, 0x31),
              kBinderyOk);
    EXPECT_EQ(std::filesystem::file_size(dir + "/bindery.dat"), size);
  }
  std::filesystem::remove_all(dir);
}

// The trustee grants live in the folder beside the bindery: a restarted server has the grants
// given (and the changed defaults stay changed); a damaged file stops it and stays as it is.
TEST(FileServerFolder, TrusteeGrantsPersistAcrossARestart) {
  const uint64_t seed = sim::testing::TestSeed(5);
  sim::testing::SeedTrace trace(seed);
  const sim::testing::TempFolder temp;
  const std::string dir = temp.File("folder");
  // Creates the server's folder, the volume's folder inside it and the directory that is granted
  // below, in one call.
  std::filesystem::create_directories(dir + "/sys/KESKV/NODEPREP");
  FileServerConfig config;
  config.name = "FS1";
  config.ports = {{kNet1, kFsNode1, {}}};
  config.folder = dir;
  config.volumes = {{"SYS", dir + "/sys"}};
  const BinderyCaller super{kAccessSupervisor, 1};
  // Kept outside the blocks on purpose: the id read in the first run is expected in the second, so
  // the group must keep its id across the restart.
  uint32_t everyone = 0;
  {
    sim::World w({.seed = seed});
    net::Internetwork inet(&w);
    FileServer fs(&inet, config);
    ASSERT_TRUE(fs.ok()) << fs.status();
    ASSERT_TRUE(std::filesystem::exists(dir + "/trustees.dat"));
    ASSERT_EQ(fs.bindery().GetObjectId(kServerCaller, "EVERYONE", kOtUserGroup, &everyone), kBinderyOk);
    EXPECT_EQ(fs.sessions().Trustees(),
              (std::vector<TrusteeGrant>{{"SYS", "MAIL", everyone, kRightCreate},
                                         {"SYS", "PUBLIC", everyone, kRightRead | kRightFileScan}}));
    // Given in lower case with a leading backslash; the second run expects it as KESKV\NODEPREP,
    // so paths are stored in one form.
    ASSERT_EQ(fs.sessions().AddTrustee(super, "SYS", "\\keskv\\nodeprep", everyone, 0x41), kBinderyOk);
    // A second grant for the same trustee and directory replaces the first and isn't added to it:
    // PUBLIC ends with read alone, and the restart must not bring back the default file scan.
    ASSERT_EQ(fs.sessions().AddTrustee(super, "SYS", "PUBLIC", everyone, kRightRead), kBinderyOk);
    EXPECT_EQ(fs.counters().save_failed, 0u);
  }
  {
    sim::World w({.seed = seed});
    net::Internetwork inet(&w);
    FileServer fs(&inet, config);
    ASSERT_TRUE(fs.ok()) << fs.status();
    // The list is ordered by path and not by time of granting: KESKV comes before MAIL although it
    // was added later.
    EXPECT_EQ(fs.sessions().Trustees(),
              (std::vector<TrusteeGrant>{{"SYS", "KESKV\\NODEPREP", everyone, 0x41},
                                         {"SYS", "MAIL", everyone, kRightCreate},
                                         {"SYS", "PUBLIC", everyone, kRightRead}}));
  }
  {
    std::FILE* f = std::fopen((dir + "/trustees.dat").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 11, SEEK_SET);
    std::fputc(0x7E, f);
    std::fclose(f);
    const auto size = std::filesystem::file_size(dir + "/trustees.dat");
    sim::World w({.seed = seed});
    net::Internetwork inet(&w);
    FileServer fs(&inet, config);
    EXPECT_FALSE(fs.ok());
    // The status names the trustees, which tells this failure from a damaged bindery; bindery.dat
    // is intact in this test.
    EXPECT_NE(fs.status().find("trustees"), std::string::npos) << fs.status();
    EXPECT_EQ(std::filesystem::file_size(dir + "/trustees.dat"), size);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace nw
