// The client as programs see it: the module tables, SPXInitialize's registrations and
// settings, the DOS library, and the bindery calls against the file server.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/netware/client/doslib.h"
#include "platform/netware/client/modules.h"
#include "platform/netware/client/nwipxspx.h"
#include "platform/netware/client/nwnetapi.h"
#include "platform/netware/client/stack.h"
#include "platform/netware/server/file_server.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"

namespace nw {
namespace {

constexpr net::NetworkNumber kNet1 = net::NetworkNumber::FromU32(1);
constexpr net::NetworkNumber kNet2 = net::NetworkNumber::FromU32(2);
constexpr uint16_t kOtTapeServer = 0x059A;

// The world each test runs in: two IPX networks with one file server on both of them, and
// workstations added as the test needs them. Programs run as fibers on a workstation's machine,
// and time is the world's virtual clock.
class ClientTest : public ::testing::Test {
 protected:
  ClientTest() : seed_(sim::testing::TestSeed(3)), trace_(seed_), world_({.seed = seed_}),
                 inet_(&world_) {
    inet_.AddNetwork(kNet1);
    inet_.AddNetwork(kNet2);
    server_ = std::make_unique<boot::FileServerMachine>(inet_, boot::FileServerSettings{.networks = {kNet1, kNet2}});
    EXPECT_TRUE(server_->ok()) << server_->status();
  }

  // A DOS workstation with the client, attached to the file server, at its prompt.
  ClientStack* AddWorkstation(const std::string& name, net::NetworkNumber net, uint64_t node) {
    // The fixture keeps the workstation; the returned stack is a plain pointer that stays valid
    // until the test ends.
    boot::DosWorkstationSettings s;
    s.name = name;
    s.network = net;
    s.node = node;
    s.server = &server_->server();
    machines_.push_back(std::make_unique<boot::Workstation>(world_, &inet_, s));
    EXPECT_TRUE(machines_.back()->ok()) << machines_.back()->status();
    return machines_.back()->client();
  }

  // Runs `fn` on the workstation's machine until it returns.
  void On(ClientStack* ws, std::function<void()> fn) {
    // An ASSERT that fails inside `fn` only returns from `fn`, so `done` is still set and the test
    // goes on after On().
    bool done = false;
    ws->machine().Spawn("program", [&] {
      fn();
      done = true;
    });
    // The limit is 600 seconds of virtual time, so a program that never returns fails the test
    // instead of hanging it.
    world_.RunUntil([&] { return done; }, world_.Now() + sim::Sec(600));
    ASSERT_TRUE(done);
  }

  // The order of these members matters: the seed feeds the trace and the world, the internetwork
  // points to the world, and the machines, declared last, are destroyed first, while the server
  // and networks they use still exist.
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  sim::World world_;
  net::Internetwork inet_;
  std::unique_ptr<boot::FileServerMachine> server_;
  std::vector<std::unique_ptr<boot::Workstation>> machines_;
};

TEST_F(ClientTest, ModulesByOrdinalAndNameFollowTheMachineSettings) {
  ClientStack* ws = AddWorkstation("ws", kNet1, 0x1B0001);
  On(ws, [&] {
    const ClientModule* ipx = FindClientModule("nwipxspx");
    ASSERT_NE(ipx, nullptr);
    // Case and the ".DLL" ending make no difference to the lookup; both spellings give the same
    // table.
    EXPECT_EQ(FindClientModule("NWIPXSPX.DLL"), ipx);
    // Every ordinal of the table resolves; the by-name entry is the same function.
    for (uint16_t ord : {1003, 1004, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1014, 1015,
                         1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023}) {
      EXPECT_NE(FindExport(*ipx, ord), nullptr) << ord;
    }
    EXPECT_EQ(FindExport(*ipx, "SPXInitialize"), FindExport(*ipx, 1019));
    const ClientModule* api = FindClientModule("nwnetapi.dll");
    ASSERT_NE(api, nullptr);
    for (uint16_t ord : {1218, 1220, 1408}) EXPECT_NE(FindExport(*api, ord), nullptr) << ord;
    auto* swap = ExportAs<uint16_t(uint16_t)>(FindExport(*api, 1408));
    EXPECT_EQ(swap(0x0456), 0x5604);

    // ReturnVersion gives each module's own version and beta flag.
    ws->settings().nwipxspx = {.major = 1, .minor = 3, .revision = 2, .beta = true};
    // Designated initialisers leave the other fields at their defaults, so present and
    // return_version stay true here.
    ws->settings().nwnetapi = {.major = 1, .minor = 2, .revision = 9};
    uint8_t v[4];
    ExportAs<void(uint8_t*, uint8_t*, uint8_t*, uint8_t*)>(FindExport(*ipx, "ReturnVersion"))(
        &v[0], &v[1], &v[2], &v[3]);
    // The two pointers are taken as an iterator range, giving the four bytes major, minor,
    // revision and beta; beta arrives as 1.
    EXPECT_EQ((std::vector<uint8_t>{v, v + 4}), (std::vector<uint8_t>{1, 3, 2, 1}));
    ExportAs<void(uint8_t*, uint8_t*, uint8_t*, uint8_t*)>(FindExport(*api, "ReturnVersion"))(
        &v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ((std::vector<uint8_t>{v, v + 4}), (std::vector<uint8_t>{1, 2, 9, 0}));

    // A module removed after the start is gone; a library without ReturnVersion.
    ws->settings().nwnetapi.return_version = false;
    // `api` was looked up before the setting changed, so the export lookup itself must consult the
    // settings each time.
    EXPECT_EQ(FindExport(*api, "ReturnVersion"), nullptr);
    ws->settings().nwipxspx.present = false;
    EXPECT_EQ(FindClientModule("nwipxspx"), nullptr);
  });
}

TEST_F(ClientTest, SpxInitializeRegistersTasksAndHonoursItsSettings) {
  ClientStack* ws = AddWorkstation("ws", kNet1, 0x1B0001);
  On(ws, [&] {
    uint8_t major = 0, minor = 0;
    uint16_t max_conn = 0, avail = 0;
    std::set<uint32_t> ids;
    // The id is both input and output. Neither 0 nor all ones, nor a repeated value, may lead to a
    // shared registration.
    for (uint32_t in : {0xFFFFFFFFu, 0u, 0xFFFFFFFFu}) {
      uint32_t id = in;
      ASSERT_EQ(nwipxspx::SPXInitialize(&id, 5, 576, &major, &minor, &max_conn, &avail), 0xFF);
      ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 3u);   // each call a registration of its own
    EXPECT_EQ(ws->spx().counters().initialize_calls, 3u);
    // The 5 is the second argument of each SPXInitialize call above.
    EXPECT_EQ(ws->spx().counters().last_max_ecbs, 5);
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 10);
    // No SPX connection is open yet, so all of them are available.
    EXPECT_EQ(avail, max_conn);
    for (uint32_t id : ids) EXPECT_EQ(nwipxspx::IPXSPXDeinit(id), 0);
    EXPECT_NE(nwipxspx::IPXSPXDeinit(*ids.begin()), 0);   // already ended

    struct Case {
      bool installed;
      uint8_t result;
      uint8_t major, minor;
      int expect;
    };
    // The version doesn't affect the result: 3.2 and 4.0 still return 0xFF. The configured result
    // comes back as it is, but with SPX not installed the call returns 0 even though init_result
    // is 0xFF.
    for (const Case& c : {Case{true, 0xFF, 3, 2, 0xFF}, Case{true, 0xFF, 4, 0, 0xFF},
                          Case{true, 0x00, 3, 11, 0x00}, Case{true, 0x12, 3, 11, 0x12},
                          Case{false, 0xFF, 3, 11, 0x00}}) {
      SpxSettings& s = ws->spx().settings();
      s.installed = c.installed;
      s.init_result = c.result;
      s.major = c.major;
      s.minor = c.minor;
      uint32_t id = 0;
      EXPECT_EQ(nwipxspx::SPXInitialize(&id, 5, 576, &major, &minor, &max_conn, &avail),
                c.expect);
      // Without SPX the version outputs are not checked. Otherwise both numbers are compared as
      // one, 3.11 as 311.
      if (c.installed) {
        EXPECT_EQ(major * 100 + minor, c.major * 100 + c.minor);
      }
    }
    // The last case left SPX uninstalled; the defaults bring it back for the registration that
    // follows.
    ws->spx().settings() = SpxSettings{};
    // The end-task failure setting.
    uint32_t id = 0;
    nwipxspx::SPXInitialize(&id, 5, 576, &major, &minor, &max_conn, &avail);
    // Set after the registration was made, so the deinit call has to read it when it runs.
    ws->spx().settings().end_task_result = 0x01;
    EXPECT_EQ(nwipxspx::IPXSPXDeinit(id), 0x01);
  });
}

TEST_F(ClientTest, DosLibraryWorksWithoutTaskIds) {
  ClientStack* ws = AddWorkstation("ws", kNet1, 0x00001B123456);
  On(ws, [&] {
    EXPECT_EQ(doslib::IPXInitialize(), 0);
    uint8_t major, minor;
    uint16_t max_conn, avail;
    EXPECT_EQ(doslib::SPXInitialize(&major, &minor, &max_conn, &avail), 0xFF);
    uint16_t s = 0xD383;
    EXPECT_EQ(doslib::IPXOpenSocket(&s, 0xFF), 0);
    // The same socket of the node, from the Windows side: taken.
    uint16_t again = 0xD383;
    // Sockets belong to the workstation's one driver, not to a library or task, so task 1 of the
    // Windows library can't open the one the DOS library holds.
    EXPECT_NE(nwipxspx::IPXOpenSocket(1, &again, 0xFF), 0);
    uint8_t addr[10];
    doslib::IPXGetInternetworkAddress(addr);
    char text[21];
    // Each pass writes two digits and a terminator at 2 * i, and the next pass overwrites that
    // terminator. The last one lands at index 20, hence 21 characters.
    for (int i = 0; i < 10; ++i) std::snprintf(text + 2 * i, 3, "%02X", addr[i]);
    // Four network bytes (00000001) followed by six node bytes (00001B123456), high byte first.
    EXPECT_STREQ(text, "0000000100001B123456");
    ECB e;
    e.socketNumber = 0x1111;
    EXPECT_EQ(doslib::IPXListenForPacket(&e), 0xFF);   // socket not open
    EXPECT_EQ(doslib::IntSwap(0x0456), 0x5604);
    // The library was initialised successfully above; the setting is looked at again on the next
    // call.
    ws->ipx().settings().installed = false;
    EXPECT_EQ(doslib::IPXInitialize(), doslib::kIpxNotInstalled);
  });
}

// A SAP response as a pump sends it: 96 bytes, one entry, fields high byte first.
void SendSap(ClientStack* ws, const std::string& name, uint16_t type, uint16_t socket,
             uint16_t hops) {
  // The 96 bytes are the 30-byte IPX header, a 2-byte operation and one 64-byte entry: type at 32,
  // name at 34 (48 bytes), address at 82 (12 bytes) and hops at 94.
  std::vector<uint8_t> p(96, 0);
  IpxHeader h;
  h.packet_type = 0;
  // Network 0 means the sender's own network, so the broadcast itself stays on that segment.
  h.dest = IpxAddress{{0, 0, 0, 0}, kBroadcastNode, 0x0452};
  EncodeIpxHeader(h, p);
  PutBe16(p, 30, 0x0002);
  PutBe16(p, 32, type);
  // The buffer starts zeroed, which pads and terminates the name. It must be shorter than 48
  // bytes, or it would run into the address at 82.
  std::memcpy(&p[34], name.data(), name.size());
  IpxAddress own = ws->ipx().LocalAddress(socket);
  EncodeIpxAddress(own, std::span<uint8_t>(p).subspan(82, 12));
  PutBe16(p, 94, hops);
  ECB e;
  std::memcpy(e.immediateAddress, kBroadcastNode.data(), 6);
  // Socket 0x0452 with its bytes swapped, since the ECB holds it high byte first while IpxAddress
  // takes the plain number.
  e.socketNumber = 0x5204;
  e.fragmentCount = 1;
  e.fragmentDescriptor[0] = {p.data(), 96};
  // The packet and the ECB are locals that the driver uses until inUseFlag clears, so the function
  // must not return before then. Relinquishing control in the loop lets the driver finish the
  // send.
  doslib::IPXSendPacket(&e);
  while (e.inUseFlag) doslib::IPXRelinquishControl();
}

TEST_F(ClientTest, BinderyCallsReachTheServerAcrossTheRouter) {
  // The two workstations sit on different networks and the server is on both, so what `tape`
  // broadcasts on network 1 can reach `ws` only through the server's bindery.
  ClientStack* tape = AddWorkstation("tape", kNet1, 0x1B0001);
  ClientStack* ws = AddWorkstation("ws", kNet2, 0x1B0002);
  // Two services advertised from network 1; the workstation on network 2 reads them.
  On(tape, [&] {
    SendSap(tape, "KVSERVER_0120_A", kOtTapeServer, 0x8539, 1);
    SendSap(tape, "KVSERVER_0120_B", kOtTapeServer, 0x8539, 1);
    // Same type and socket as the others, but outside the "KVSERVER_0120*" pattern, so the scan
    // below must leave it out.
    SendSap(tape, "OTHER", kOtTapeServer, 0x8539, 1);
  });
  On(ws, [&] {
    uint8_t value[128], more = 0, flags = 0;
    ASSERT_EQ(nwnetapi::ReadPropertyValue("KVSERVER_0120_A", kOtTapeServer, "NET_ADDRESS", 1,
                                          value, &more, &flags),
              0);
    // NET_ADDRESS holds the 12-byte address from the SAP entry: network, node and socket. It has
    // to be the advertiser's address, not the server's.
    IpxAddress a = DecodeIpxAddress(std::span<const uint8_t>(value, 12));
    EXPECT_EQ(a, tape->ipx().LocalAddress(0x8539));
    EXPECT_EQ(more, 0);
    EXPECT_EQ(nwnetapi::ReadPropertyValue("NOBODY", kOtTapeServer, "NET_ADDRESS", 1, value,
                                          &more, &flags),
              0xFC);

    // A wildcard scan from all ones, continuing after each returned id.
    std::vector<std::string> found;
    uint32_t id = 0xFFFFFFFF;
    char name[48];
    uint16_t type = 0;
    char has_props, flag, security;
    int rc;
    // Each successful call replaces `id` with the found object's id, which the next call continues
    // from. `rc` is kept so that the end of the list (0xFC) can be told from a failure such as a
    // timeout.
    while ((rc = nwnetapi::ScanBinderyObject("KVSERVER_0120*", kOtTapeServer, &id, name, &type,
                                             &has_props, &flag, &security)) == 0) {
      found.push_back(name);
      EXPECT_EQ(type, kOtTapeServer);
      EXPECT_EQ(flag, 1);   // dynamic
    }
    EXPECT_EQ(rc, 0xFC);
    EXPECT_EQ(found, (std::vector<std::string>{"KVSERVER_0120_A", "KVSERVER_0120_B"}));
    // "?" matches one character; "*" of type 4 twice gives the same list.
    id = 0xFFFFFFFF;
    EXPECT_EQ(nwnetapi::ScanBinderyObject("OTH?R", kOtTapeServer, &id, name, &type, &has_props,
                                          &flag, &security),
              0);
    EXPECT_STREQ(name, "OTHER");
    std::vector<std::string> servers[2];
    // Setting `id` back to all ones restarts the scan; without it the second pass would continue
    // from where the first one ended.
    for (auto& list : servers) {
      id = 0xFFFFFFFF;
      while (nwnetapi::ScanBinderyObject("*", 4, &id, name, &type, &has_props, &flag,
                                         &security) == 0) {
        list.push_back(name);
      }
    }
    EXPECT_EQ(servers[0], servers[1]);
    EXPECT_EQ(servers[0], (std::vector<std::string>{"FS1"}));
  });
  // Hops 16 removes the entry.
  On(tape, [&] { SendSap(tape, "KVSERVER_0120_A", kOtTapeServer, 0x8539, 16); });
  // Only A was withdrawn; B is still registered, and the next step relies on that.
  On(ws, [&] {
    uint8_t value[128], more, flags;
    EXPECT_EQ(nwnetapi::ReadPropertyValue("KVSERVER_0120_A", kOtTapeServer, "NET_ADDRESS", 1,
                                          value, &more, &flags),
              0xFC);
  });
  // A partition from the server: the call gives up after its tries, on the virtual clock.
  inet_.Partition(ws->iface().machine(), &server_->machine());
  On(ws, [&] {
    uint8_t value[128], more, flags;
    // With the default settings the call waits 3 * 18 = 54 ticks, so the elapsed time must be 54
    // or 55.
    const uint64_t t0 = ws->machine().Ticks();
    // B exists on the server, so a reply would have returned its address; kNoAnswer can only come
    // from the silence.
    EXPECT_EQ(nwnetapi::ReadPropertyValue("KVSERVER_0120_B", kOtTapeServer, "NET_ADDRESS", 1,
                                          value, &more, &flags),
              nwnetapi::kNoAnswer);
    // Three tries of 18 ticks, and the tick in which the cancelled listen clears.
    EXPECT_GE(ws->machine().Ticks() - t0, 3u * 18u);
    EXPECT_LE(ws->machine().Ticks() - t0, 3u * 18u + 1);
  });
  // Not attached anywhere.
  ws->settings().has_server = false;
  // The partition is still in place, yet the result is now kNoServer, which keeps being attached
  // nowhere distinct from a server that doesn't reply.
  On(ws, [&] {
    uint8_t value[128], more, flags;
    EXPECT_EQ(nwnetapi::ReadPropertyValue("X", 1, "NET_ADDRESS", 1, value, &more, &flags),
              nwnetapi::kNoServer);
  });
}

}  // namespace
}  // namespace nw
