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
#include "platform/netware/client/nwipxspx.h"
#include "platform/netware/ipx/wire.h"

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

}  // namespace
}  // namespace nltrans
