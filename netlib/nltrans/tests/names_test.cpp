// The name service: name syntax, registration against the table and the bindery, listeners
// on fixed sockets, resolution through the bindery, and the SAP advertising as the network
// sees it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "netlib/nltrans/internal.h"
#include "netlib/nltrans/nltrans.h"
#include "netlib/nltrans/tests/names_fixture.h"
#include "netlib/nltrans/tests/nl_fixture.h"
#include "platform/netware/client/nwipxspx.h"
#include "platform/netware/ipx/wire.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/script.h"

namespace nltrans {
namespace {

using testing::Await;
using testing::NameWorld;
using testing::Pass;

// The loader's start and its own use of the library.
void Start() {
  ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
  ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
}

NL_tConnId Open() {
  NL_tConnId id = -1;
  EXPECT_EQ(NL_OPEN(&id), NL_kOk);
  return id;
}

// An address of this station with the socket given as its two wire bytes.
std::vector<uint8_t> OwnAddress(uint8_t hi, uint8_t lo) {
  std::vector<uint8_t> a(12);
  std::memcpy(a.data(), nlw::L().own_address, 10);
  a[10] = hi;
  a[11] = lo;
  return a;
}

// A raw SPX caller on another station: asks for a connection to `to` (12 bytes) and leaves
// the request pending (the listener's side is what the tests look at).
struct RawCaller {
  uint32_t task = 0xFFFFFFFF;
  uint16_t socket = 0;
  nw::ECB ecb;
  uint8_t header[42] = {};
  uint16_t conn = 0;

  void Connect(const std::vector<uint8_t>& to) {
    namespace x = nw::nwipxspx;
    uint8_t major, minor;
    uint16_t max_conn, avail;
    ASSERT_EQ(x::SPXInitialize(&task, 8, 576, &major, &minor, &max_conn, &avail), 0xFF);
    ASSERT_EQ(x::IPXOpenSocket(task, &socket, 0xFF), 0);
    ecb.socketNumber = socket;
    ecb.fragmentCount = 1;
    ecb.fragmentDescriptor[0] = {header, 42};
    header[3] = 42;
    header[5] = 5;
    std::memcpy(header + 6, to.data(), 12);
    ASSERT_EQ(x::SPXEstablishConnection(task, 3, 0, &conn, &ecb), 0);
  }
};

TEST(Names, ListenOnAFixedSocketTakesAnUnnamedRowAndSendsNoSap) {
  NameWorld w;
  w.AddWorkstation("ws1");
  w.AddWorkstation("ws2");
  bool listening = false, called = false;
  std::vector<uint8_t> where;
  w.Run({
      [&](nw::ClientStack&) {
        Start();
        const NL_tConnId id = Open();
        std::vector<uint8_t> a = OwnAddress(0x85, 0x39);
        const uint16_t twelve = 12, zero = 0, eleven = 11;
        std::vector<uint8_t> no_socket = OwnAddress(0, 0);
        struct Case {
          const uint8_t* address;
          const uint16_t* length;
          NL_tConnId id;
          NL_tResult want;
        } cases[] = {
            {a.data(), &twelve, -1, NL_kBadConnId},
            {a.data(), &twelve, 15, NL_kBadState},    // not open
            {nullptr, &twelve, id, NL_kBadArgument},
            {a.data(), nullptr, id, NL_kBadArgument},
            {a.data(), &zero, id, NL_kBadArgument},
            {a.data(), &eleven, id, NL_kBadFormat},
            {no_socket.data(), &twelve, id, NL_kBadArgument},
        };
        for (const Case& c : cases) EXPECT_EQ(NL_LISTEN(c.address, c.length, c.id), c.want);
        EXPECT_EQ(nlw::L().endpoints[static_cast<size_t>(id)].state, nlw::kStateInUse);

        ASSERT_EQ(NL_LISTEN(a.data(), &twelve, id), NL_kOk);
        const nlw::Endpoint& e = nlw::L().endpoints[static_cast<size_t>(id)];
        EXPECT_EQ(e.state, nlw::kStateInUse | nlw::kStateListening);
        const nlw::NameEntry& row = nlw::L().names[e.name_index];
        EXPECT_EQ(row.socket, nw::SocketWordFromWire(0x8539));
        EXPECT_STREQ(row.name, "");
        EXPECT_EQ(NL_LISTEN(a.data(), &twelve, id), NL_kBadState);   // listening already

        // A second listener on the same socket shares the row; a third socket finds no row.
        const NL_tConnId second = Open();
        ASSERT_EQ(NL_LISTEN(a.data(), &twelve, second), NL_kOk);
        EXPECT_EQ(nlw::L().endpoints[static_cast<size_t>(second)].name_index, e.name_index);
        const NL_tConnId third = Open(), fourth = Open();
        std::vector<uint8_t> b = OwnAddress(0x85, 0x3A), c = OwnAddress(0x85, 0x3B);
        ASSERT_EQ(NL_LISTEN(b.data(), &twelve, third), NL_kOk);
        EXPECT_EQ(NL_LISTEN(c.data(), &twelve, fourth), NL_kNoRegistrations);
        EXPECT_EQ(nlw::L().endpoints[static_cast<size_t>(fourth)].state, nlw::kStateInUse);
        EXPECT_EQ(NL_ABORT(third), NL_kOk);
        EXPECT_EQ(NL_LISTEN(c.data(), &twelve, fourth), NL_kOk);   // the row is free again
        EXPECT_EQ(NL_CLOSE(fourth), NL_kOk);

        // A caller's connection request on the fixed socket reaches the first listener.
        where = a;
        listening = true;
        const NL_tConnId ids[] = {id};
        uint16_t ready[1] = {};
        ASSERT_EQ(NL_SELECT(ids, 1, 3, ready), NL_kOk);
        EXPECT_EQ(ready[0], 1);
        NL_tStatus st;
        ASSERT_EQ(NL_STATUS(second, &st), NL_kOk);
        EXPECT_EQ(st.word[2], 0);
        Await([&] { return called; });
        EXPECT_EQ(NL_ABORT(second), NL_kOk);
        EXPECT_EQ(NL_ABORT(id), NL_kOk);
        for (const nlw::NameEntry& n : nlw::L().names) EXPECT_EQ(n.socket, 0);
        EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
      },
      [&](nw::ClientStack&) {
        Await([&] { return listening; });
        RawCaller caller;
        caller.Connect(where);
        Await([&] { return caller.ecb.inUseFlag == 0; });
        EXPECT_EQ(caller.ecb.completionCode, 0);
        called = true;
      },
  });
  EXPECT_TRUE(called);
  EXPECT_TRUE(w.sap().empty());   // a listener without a name is never advertised
}

// What a SAP frame says: the name, type, address and hops of its one identification packet.
struct Sap {
  std::string name;
  uint16_t type = 0;
  std::vector<uint8_t> address;
  uint16_t hops = 0;
};
Sap Decode(const testing::SapFrame& f) {
  Sap s;
  EXPECT_EQ(f.packet.size(), 30u + 66u);
  if (f.packet.size() < 96) return s;
  const uint8_t* d = f.packet.data() + 30;
  s.type = static_cast<uint16_t>(d[2] << 8 | d[3]);
  s.name = std::string(reinterpret_cast<const char*>(d + 4), strnlen(reinterpret_cast<const char*>(d + 4), 48));
  s.address.assign(d + 52, d + 64);
  s.hops = static_cast<uint16_t>(d[64] << 8 | d[65]);
  return s;
}

// Configures `numlisten` before the start.
void StartWithRows(int32_t rows) {
  const void* pairs[] = {"numlisten", &rows, nullptr};
  ASSERT_EQ(_NL_WIN3_GLOBAL_CONFIG_(pairs), NL_kOk);
  Start();
}

TEST(Names, SyntaxAndResolutionThroughTheBindery) {
  NameWorld w;
  w.AddWorkstation("ws1");
  w.AddWorkstation("ws2");
  const std::string n47(47, 'N');
  bool added = false;
  std::vector<uint8_t> pump_at, long_at;
  w.Run({
      [&](nw::ClientStack&) {
        StartWithRows(3);
        uint8_t a[12];
        uint16_t len = 12;
        ASSERT_EQ(NL_GETADDR(a, &len), NL_kOk);
        EXPECT_EQ(std::memcmp(a, "UNSPECIFIED", 12), 0);
        ASSERT_EQ(NL_ADDNAME("PUMP", a, &len), NL_kOk);
        pump_at.assign(a, a + 12);
        EXPECT_EQ(std::memcmp(a, nlw::L().own_address, 10), 0);
        EXPECT_NE(a[10] | a[11], 0);   // a socket was chosen
        ASSERT_EQ(NL_GETADDR(a, &len), NL_kOk);
        ASSERT_EQ(NL_ADDNAME((n47 + ":1234").c_str(), a, &len), NL_kOk);
        long_at.assign(a, a + 12);
        added = true;
        Await([&] { return !added; });
        // Names added without a listener hold sockets: the stop asks first.
        win::RunScript(win::Script().Answer("Cancel"));
        EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kStillOpen23);
        EXPECT_TRUE(nlw::L().sap_active);
        win::RunScript(win::Script().Answer("OK"));
        EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
        EXPECT_EQ(win::MessageBoxLog().size(), 2u);
        EXPECT_EQ(win::ScriptFailure(), "");
        EXPECT_EQ(nlw::L().sap_event.inUseFlag, 0);
        EXPECT_EQ(nlw::L().sap_socket, 0);
      },
      [&](nw::ClientStack&) {
        uint8_t a[12];
        uint16_t len = 12;
        EXPECT_EQ(NL_FIND("PUMP", a, &len), NL_kNotInitialized);
        Start();
        Await([&] { return added; });
        Pass(500);   // the broadcasts reach the file server
        struct Case {
          std::string name;
          NL_tResult want;
          const std::vector<uint8_t>* at;
        } cases[] = {
            {"PUMP", NL_kOk, &pump_at},
            {"PUMP:15", NL_kOk, &pump_at},
            {"PUMP:0", NL_kOk, &pump_at},
            {"PUMP:4", NL_kNameNotFound, nullptr},
            {n47 + ":1234", NL_kOk, &long_at},
            {n47, NL_kNameNotFound, nullptr},            // 47 characters pass, type 15
            {n47 + "N", NL_kBadArgument, nullptr},       // 48 without a type
            {n47 + "N:1234", NL_kBadArgument, nullptr},  // 48 with a type
            {"PU MP", NL_kBadArgument, nullptr},
            {"PU~MP", NL_kBadArgument, nullptr},
            {"", NL_kNameNotFound, nullptr},              // an empty name passes the syntax
            {"A:" + std::string(125, '0'), NL_kNameNotFound, nullptr},   // 127 characters
            {"A:" + std::string(126, '0'), NL_kBadArgument, nullptr},    // 128
        };
        for (const Case& c : cases) {
          std::memset(a, 0xAA, sizeof a);
          len = 12;
          EXPECT_EQ(NL_FIND(c.name.c_str(), a, &len), c.want) << c.name;
          if (c.at) {
            EXPECT_EQ(std::vector<uint8_t>(a, a + 12), *c.at) << c.name;
          } else {
            // A failed find leaves the address as it was.
            EXPECT_EQ(std::vector<uint8_t>(a, a + 12), std::vector<uint8_t>(12, 0xAA)) << c.name;
          }
        }
        len = 11;
        EXPECT_EQ(NL_FIND("PUMP", a, &len), NL_kBufferTooShort);
        len = 12;
        EXPECT_EQ(NL_FIND(nullptr, a, &len), NL_kBadArgument);
        EXPECT_EQ(NL_FIND("PUMP", nullptr, &len), NL_kBadArgument);
        EXPECT_EQ(NL_FIND("PUMP", a, nullptr), NL_kBadArgument);
        added = false;
        EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
      },
  });
}

TEST(Names, RegisterChecksTheTableTheBinderyAndTheAddress) {
  NameWorld w;
  w.AddWorkstation("ws1");
  w.AddWorkstation("ws2");
  int phase = 0;
  w.Run({
      [&](nw::ClientStack&) {
        StartWithRows(3);
        const NL_tConnId a = Open(), b = Open(), c = Open(), d = Open();
        uint8_t addr[12];
        uint16_t len = 12;
        ASSERT_EQ(NL_GETADDR(addr, &len), NL_kOk);
        ASSERT_EQ(NL_REGISTER("SERVER", addr, &len, a), NL_kOk);
        EXPECT_EQ(std::memcmp(addr, nlw::L().own_address, 10), 0);
        const nlw::NameEntry& row = nlw::L().names[nlw::L().endpoints[a].name_index];
        EXPECT_EQ(std::memcmp(addr + 10, &row.socket, 2), 0);
        EXPECT_EQ(row.type, 15);
        EXPECT_EQ(nlw::L().endpoints[a].state, nlw::kStateInUse | nlw::kStateListening);
        // The same text again is in the table already; with a type it never matches there,
        // and the bindery knows SERVER:1 as this station's, so both pass.
        EXPECT_EQ(NL_REGISTER("SERVER", nullptr, nullptr, b), NL_kNameInUse);
        EXPECT_EQ(nlw::L().endpoints[b].state, nlw::kStateInUse);
        ASSERT_EQ(NL_REGISTER("SERVER:1", nullptr, nullptr, b), NL_kOk);
        Pass(500);
        // A fixed socket of this station is taken as given.
        std::vector<uint8_t> fixed = OwnAddress(0x85, 0x39);
        ASSERT_EQ(NL_REGISTER("SERVER:1", fixed.data(), &len, c), NL_kOk);
        EXPECT_EQ(fixed, OwnAddress(0x85, 0x39));
        EXPECT_EQ(NL_REGISTER("OTHER", nullptr, nullptr, d), NL_kNoRegistrations);
        phase = 1;
        Await([&] { return phase == 2; });
        EXPECT_EQ(NL_CLOSE(c), NL_kOk);
        EXPECT_EQ(NL_CLOSE(b), NL_kOk);
        EXPECT_EQ(NL_CLOSE(a), NL_kOk);
        EXPECT_EQ(NL_CLOSE(d), NL_kOk);
        phase = 3;
        Await([&] { return phase == 4; });
        EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
      },
      [&](nw::ClientStack&) {
        Start();
        const NL_tConnId id = Open();
        Await([&] { return phase == 1; });
        Pass(500);
        uint16_t len = 12, eleven = 11;
        uint8_t unspecified[12];
        ASSERT_EQ(NL_GETADDR(unspecified, &len), NL_kOk);
        std::vector<uint8_t> elsewhere = OwnAddress(0x85, 0x39);
        elsewhere[9] ^= 1;   // another node
        std::vector<uint8_t> no_socket = OwnAddress(0, 0);
        std::vector<uint8_t> copy(unspecified, unspecified + 12);
        const std::string long_arg = "A:" + std::string(126, '0');
        struct Case {
          const char* name;
          uint8_t* address;
          uint16_t* length;
          NL_tConnId id;
          NL_tResult want;
        } cases[] = {
            {"SERVER", nullptr, nullptr, id, NL_kNameInUse},     // another station's, bindery
            {"SERVER:1", nullptr, nullptr, id, NL_kNameInUse},
            {"MINE", elsewhere.data(), &len, id, NL_kAddressMismatch},
            {"MINE", no_socket.data(), &len, id, NL_kBadArgument},
            {"MINE", copy.data(), &eleven, id, NL_kBadFormat},
            {"MINE", copy.data(), nullptr, id, NL_kBadArgument},
            {"MI NE", nullptr, nullptr, id, NL_kBadArgument},
            {long_arg.c_str(), nullptr, nullptr, id, NL_kBadArgument},
            {nullptr, nullptr, nullptr, id, NL_kBadArgument},
            {"MINE", nullptr, nullptr, 16, NL_kBadConnId},
            {"MINE", nullptr, nullptr, 15, NL_kBadState},
        };
        for (const Case& c : cases) {
          EXPECT_EQ(NL_REGISTER(c.name, c.address, c.length, c.id), c.want)
              << (c.name ? c.name : "(null)");
        }
        // After every failure the rows are free and the endpoint still open.
        for (const nlw::NameEntry& n : nlw::L().names) {
          EXPECT_EQ(n.socket, 0);
          EXPECT_FALSE(n.reserved);
        }
        EXPECT_EQ(nlw::L().endpoints[id].state, nlw::kStateInUse);
        // Another task cannot register this task's endpoint.
        testing::AsTask([&] {
          ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
          EXPECT_EQ(NL_REGISTER("MINE", nullptr, nullptr, id), NL_kNotOwner);
          EXPECT_EQ(NL_RESET(), NL_kOk);
        });
        phase = 2;
        // Once the first station went down its names are free for this one.
        Await([&] { return phase == 3; });
        Pass(500);
        EXPECT_EQ(NL_REGISTER("SERVER", nullptr, nullptr, id), NL_kOk);
        phase = 4;
        EXPECT_EQ(NL_ABORT(id), NL_kOk);
        EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
      },
  });
}

TEST(Names, SapAtOnceThenEvery1080TicksAndHops16AtClose) {
  NameWorld w;
  w.AddWorkstation("ws1");
  constexpr sim::Nanos kTick = sim::kPcTickNs;
  std::vector<uint8_t> at_a, at_b, source;
  size_t after_a = 0, after_b = 0, after_close_a = 0, after_close_b = 0;
  sim::Nanos closed_b_ns = 0;
  w.Run({
      [&](nw::ClientStack&) {
        Start();
        const NL_tConnId a = Open(), b = Open();
        uint8_t addr[12];
        uint16_t len = 12;
        ASSERT_EQ(NL_GETADDR(addr, &len), NL_kOk);
        ASSERT_EQ(NL_REGISTER("KVPUMP_A", addr, &len, a), NL_kOk);
        at_a.assign(addr, addr + 12);
        source = OwnAddress(0, 0);
        std::memcpy(source.data() + 10, &nlw::L().sap_socket, 2);
        Pass(200);
        after_a = w.sap().size();
        Pass(10000);
        ASSERT_EQ(NL_GETADDR(addr, &len), NL_kOk);
        ASSERT_EQ(NL_REGISTER("KVPUMP_B:1369", addr, &len, b), NL_kOk);
        at_b.assign(addr, addr + 12);
        Pass(200);
        after_b = w.sap().size();
        Pass(3 * 59341 + 1000);   // three rounds of 1080 ticks
        EXPECT_EQ(NL_CLOSE(a), NL_kOk);
        Pass(200);
        after_close_a = w.sap().size();
        EXPECT_TRUE(nlw::L().sap_active);
        Pass(59341);
        EXPECT_EQ(NL_ABORT(b), NL_kOk);
        closed_b_ns = w.world().Now();
        Pass(200);
        after_close_b = w.sap().size();
        EXPECT_FALSE(nlw::L().sap_active);
        EXPECT_EQ(nlw::L().sap_socket, 0);
        EXPECT_EQ(nlw::L().sap_event.inUseFlag, 0);
        Pass(3 * 59341);
        EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
      },
  });
  const std::vector<testing::SapFrame>& f = w.sap();
  ASSERT_EQ(after_a, 1u);
  ASSERT_EQ(after_b, 2u);
  // The packet's bytes: IPX header to every node of this network's SAP socket, from the
  // advertising socket; one identification packet of 66 bytes.
  const std::vector<uint8_t> header(f[0].packet.begin(), f[0].packet.begin() + 30);
  std::vector<uint8_t> want = {0xFF, 0xFF, 0x00, 0x60, 0x00, 0x04,             // length 96, type 4
                               0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x52};
  want.insert(want.end(), source.begin(), source.end());
  EXPECT_EQ(header, want);
  std::vector<uint8_t> body = {0x00, 0x02, 0x00, 0x0F};
  const std::string name = "KVPUMP_A";
  body.insert(body.end(), name.begin(), name.end());
  body.resize(4 + 48, 0);
  body.insert(body.end(), at_a.begin(), at_a.end());
  body.insert(body.end(), {0x00, 0x01});
  EXPECT_EQ(std::vector<uint8_t>(f[0].packet.begin() + 30, f[0].packet.end()), body);
  EXPECT_EQ(Decode(f[1]).name, "KVPUMP_B");
  EXPECT_EQ(Decode(f[1]).type, 1369);
  EXPECT_EQ(Decode(f[1]).address, at_b);

  // Every 1080 ticks after the first registration, both rows; the first round comes 1080
  // ticks (less the part of a tick already gone) after the first packet.
  ASSERT_EQ(after_close_a, 2u + 3 * 2 + 1);
  for (size_t round = 0; round < 3; ++round) {
    const testing::SapFrame& x = f[2 + 2 * round];
    const testing::SapFrame& y = f[3 + 2 * round];
    EXPECT_EQ(Decode(x).name, "KVPUMP_A");
    EXPECT_EQ(Decode(y).name, "KVPUMP_B");
    EXPECT_EQ(Decode(x).hops, 1);
    EXPECT_LT(y.at_ns - x.at_ns, kTick);   // one round, back to back
    const sim::Nanos since = x.at_ns - f[0].at_ns;
    EXPECT_GT(since, static_cast<sim::Nanos>(1080 * (round + 1) - 1) * kTick) << round;
    EXPECT_LE(since, static_cast<sim::Nanos>(1080 * (round + 1)) * kTick) << round;
    if (round > 0) {
      EXPECT_EQ(x.at_ns - f[2 * round].at_ns, 1080 * kTick);
    }
  }
  // Closing A: its packet once with hops 16; B goes on alone, then goes down too.
  EXPECT_EQ(Decode(f[8]).name, "KVPUMP_A");
  EXPECT_EQ(Decode(f[8]).hops, 16);
  ASSERT_EQ(after_close_b, after_close_a + 2);
  EXPECT_EQ(Decode(f[9]).name, "KVPUMP_B");
  EXPECT_EQ(Decode(f[9]).hops, 1);
  EXPECT_EQ(Decode(f[10]).name, "KVPUMP_B");
  EXPECT_EQ(Decode(f[10]).hops, 16);
  // The periodic event is stopped: nothing more after the last name went.
  EXPECT_EQ(f.size(), after_close_b);
  EXPECT_LE(f.back().at_ns, closed_b_ns + sim::Ms(200));
  // The file server removed both at once.
  EXPECT_TRUE(w.server().sap().table().empty());
}

TEST(Names, FailuresLeaveTheRowFree) {
  testing::RunLoader([](nw::ClientStack& c) {
    Start();
    const NL_tConnId id = Open();
    // Every control block taken: the listener cannot post its listens.
    std::vector<nlw::CtlBlock*> held;
    while (nlw::CtlBlock* b = nlw::TakeCtl()) held.push_back(b);
    EXPECT_EQ(NL_REGISTER("NOBLOCKS", nullptr, nullptr, id), NL_kNoMemory);
    for (nlw::CtlBlock* b : held) nlw::ReleaseBlock(&b->ecb);
    EXPECT_EQ(nlw::L().endpoints[id].state, nlw::kStateInUse);
    EXPECT_FALSE(nlw::AnyNameInUse());
    EXPECT_EQ(NL_ADDNAME("SAME", nullptr, nullptr), NL_kBadArgument);
    // A socket that cannot be opened: 609 with the client's result as the detail.
    c.ipx().settings().open_socket_failure = 0xFE;
    uint8_t a[12];
    uint16_t len = 12;
    ASSERT_EQ(NL_GETADDR(a, &len), NL_kOk);
    EXPECT_EQ(NL_ADDNAME("NOSOCKET", a, &len), NL_kSocketFailed);
    int32_t detail = 0;
    ASSERT_EQ(NL_GETERROR(&detail), NL_kOk);
    EXPECT_EQ(detail, 0xFE);
    EXPECT_FALSE(nlw::AnyNameInUse());
    c.ipx().settings().open_socket_failure = 0;
    // The rows are all there for names that can be had.
    ASSERT_EQ(NL_REGISTER("NOBLOCKS", nullptr, nullptr, id), NL_kOk);
    EXPECT_EQ(NL_ADDNAME("NOSOCKET", a, &len), NL_kOk);
    EXPECT_EQ(NL_ADDNAME("THIRD", a, &len), NL_kNoRegistrations);
    win::RunScript(win::Script().Answer("OK"));
    EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
  });
}

}  // namespace
}  // namespace nltrans
