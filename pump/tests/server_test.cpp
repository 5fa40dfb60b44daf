// The RPC server and the pump procedures end to end: a client on a second workstation calls
// the pump through the client stubs (or with hand-made messages) over NLTRANS and SPX.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/rpc/rpc_call.h"
#include "common/threads/os_thread.h"
#include "netlib/nlimport/nlimport.h"
#include "platform/netware/client/nwipxspx.h"
#include "platform/netware/ipx/ecb.h"
#include "pump/pmp_client.h"
#include "pump/pmp_engine.h"
#include "pump/pmp_item.h"
#include "pump/pmp_procs.h"
#include "pump/tests/pump_helpers.h"
#include "pump/tests/pump_world.h"
#include "pump/tests/raw_wire.h"

// Boots a pump workstation and a client workstation for each test and checks what the client gets
// back over the simulated network. A test fills in w.client, which runs on the second machine
// while w.Run drives the time, and leaves its results in captured locals that are checked once Run
// has returned. Both machines live in one process, so a test can also look at the pump's handles
// and log directly. An ASSERT inside the client leaves just that lambda; the checks after Run
// still take place.
KV_PROGRAM_BEGIN
namespace {

using pumptest::E;
using pumptest::Get16;
using pumptest::R;
using pumptest::Rule;

struct Pump {
  uint8_t address[12];
  uint8_t password[32] = {};
  Pump() {
    pumptest::PumpWorld::PumpAddress(address);
    std::memcpy(password, pumptest::kPassword, sizeof pumptest::kPassword - 1);
  }
  // The descriptor points into this object, so it must not outlive the Pump. A temporary, as in
  // Pump().desc(), lasts until the call that uses it has returned.
  RPC_tAddrDesc desc() { return RPC_tAddrDesc{12, address}; }
};

// Items of one enumeration on an open browse connection.
std::vector<std::string> ItemsOf(NL_tConnId* conn, uint32_t h, const std::vector<uint8_t>& rule,
                                 int16_t* end) {
  std::vector<std::string> out;
  uint8_t item[512];
  int16_t len = 0;
  int16_t r = rPMP_ItemGetFirst(conn, h, static_cast<int16_t>(rule.size()), rule.data(), &len, item);
  // The cap of 500 ends an enumeration that never runs out. In that case *end is still 0, so a
  // test that expects PMP_kNoMore fails instead of hanging.
  while (r == 0 && out.size() < 500) {
    out.push_back(R(reinterpret_cast<const char*>(item + PMP_kItemOffName)));
    r = rPMP_ItemGetNext(conn, h, &len, item);
  }
  *end = r;
  return out;
}

TEST(PumpServer, BrowseVolumesAndATree) {
  pumptest::PumpWorld w;
  w.network = true;
  w.AddDrive(3, dos::DriveKind::kFixed, "D");
  w.Put("C/DOS/EDIT.COM", "");
  w.Put("C/DOS/SUB/X.TXT", "");
  w.Put("C/AUTOEXEC.OLD", "");
  std::vector<std::string> volumes, tree;
  int16_t vol_end = 0, tree_end = 0, finished = -1, closed = -1, closed_item = -1;
  int16_t bad_pw = 0;
  int16_t info_result = -1, error_result = -1, potential_result = -1, name_result = -1;
  pmp_tInfo info{};
  uint32_t error_found = 9;
  bool potential_zero = false;
  std::string pump_name;
  uint32_t bad_handle = 9;
  NL_tConnId bad_conn = 9;
  w.client = [&] {
    Pump p;
    uint8_t wrong[32];
    std::memcpy(wrong, p.password, 32);
    // The password has 22 characters and the rest of the 32 bytes are zero, so this changes a
    // padding byte. The expected refusal shows that the whole field counts, not just the text.
    wrong[31] ^= 1;
    bad_pw = rPMP_OpenItemGetFirst(p.desc(), &bad_conn, &bad_handle, wrong, PMP_kTypeEnumerate);

    NL_tConnId conn = -1;
    uint32_t h = 0;
    ASSERT_EQ(rPMP_OpenItemGetFirst(p.desc(), &conn, &h, p.password, PMP_kTypeEnumerate), 0);
    EXPECT_NE(conn, -1);
    volumes = ItemsOf(&conn, h, Rule(0x0025, "WS1PUMP<8>"), &vol_end);
    // The one-call procedures on the browse's operation, through the client stubs' decoders.
    info_result = rPMP_GetInfo(p.desc(), h, &info);
    uint32_t found = 9;
    pmp_tErrorRec rec;
    error_result = rPMP_GetErrorRec(p.desc(), h, &found, &rec);
    error_found = found;
    pmp_tPotential pot{1, 1, 1, 1, 1, 1};
    potential_result = rPMP_GetPotentialData(p.desc(), h, &pot);
    potential_zero = pot.file_headers == 0 && pot.data_low == 0 && pot.data_high == 0;
    char name[48] = {};
    name_result = rPMP_GetName(p.desc(), name);
    pump_name = name;
    // Finishing the browse must leave the operation itself open: rPMP_Close is then called with
    // the same handle and is expected to return 0 as well.
    finished = rPMP_ItemGetFinished(&conn, h);
    closed = rPMP_Close(p.desc(), h);

    ASSERT_EQ(rPMP_OpenItemGetFirst(p.desc(), &conn, &h, p.password, PMP_kTypeEnumerate), 0);
    tree = ItemsOf(&conn, h, Rule(0x003F, "WS1PUMP<8>C<2>"), &tree_end);
    closed_item = rPMP_CloseItemGetNext(&conn, h);
  };
  w.Run();
  EXPECT_EQ(w.setup.server_state, 0) << w.log;
  EXPECT_EQ(bad_pw, PMP_kAccessDenied);
  EXPECT_EQ(bad_handle, 0u);
  EXPECT_EQ(bad_conn, -1);
  EXPECT_EQ(volumes, (std::vector<std::string>{"WS1PUMP<8>C<2>", "WS1PUMP<8>D<2>"})) << "seed " << w.seed();
  EXPECT_EQ(vol_end, PMP_kNoMore);
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(info_result, 0);
  EXPECT_STREQ(info.name, "WS1PUMP");
  EXPECT_EQ(std::memcmp(info.password, pumptest::kPassword, sizeof pumptest::kPassword - 1), 0);
  EXPECT_EQ(info.type, PMP_kTypeEnumerate);
  EXPECT_EQ(info.flags, 7);
  EXPECT_EQ(info.version, 1);
  EXPECT_EQ(info.free_rule_bytes, 4096);
  EXPECT_EQ(error_result, 0);
  EXPECT_EQ(error_found, 0u);
  EXPECT_EQ(potential_result, 0);
  EXPECT_TRUE(potential_zero);
  EXPECT_EQ(name_result, 0);
  EXPECT_EQ(pump_name, "WS1PUMP");
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(tree_end, PMP_kNoMore);
  // A directory comes before its contents, and its contents before the next entry: dos<3>, then
  // edit.com, sub<3> and the file in it. AUTOEXEC.BAT is not put there by this test but belongs to
  // the booted machine.
  const std::vector<std::string> want = {
      "WS1PUMP<8>C<2>autoexec.bat", "WS1PUMP<8>C<2>autoexec.old", "WS1PUMP<8>C<2>dos<3>",
      "WS1PUMP<8>C<2>dos<3>edit.com", "WS1PUMP<8>C<2>dos<3>sub<3>", "WS1PUMP<8>C<2>dos<3>sub<3>x.txt",
  };
  // The fixture's own files (KV, WINDOWS) come too; the listed ones appear in this order.
  std::vector<std::string> seen;
  // Filtering keeps the order of arrival and any duplicates, so a listed entry that is missing,
  // repeated or out of place makes seen differ from want.
  for (const std::string& t : tree)
    if (std::find(want.begin(), want.end(), t) != want.end()) seen.push_back(t);
  EXPECT_EQ(seen, want) << "seed " << w.seed();
  EXPECT_EQ(closed_item, 0);
  EXPECT_NE(w.log.find("rPMP_Close \n"), std::string::npos) << w.log;
}


TEST(PumpServer, FiveConnectionsAtOnceAndTheSixthClosed) {
  pumptest::PumpWorld w;
  w.network = true;
  std::vector<bool> closed;
  bool reused = false;
  w.client = [&] {
    // Held by pointer because ~Conn aborts its connection: a vector of Conn values would copy them
    // when it grows, and destroying the old copies would abort connections still in use.
    std::vector<rawwire::Conn*> conns;
    for (int i = 0; i < 6; ++i) {
      conns.push_back(new rawwire::Conn);
      // Lets the pump take each connection before the next one asks, so that the last one opened
      // is the one left without a slot.
      pumptest::Pass(300);
    }
    // Six checks of 1.5 s each take about 9 s, well below the idle limit of about 60 s, so a
    // connection found closed here was not closed for being idle.
    for (rawwire::Conn* c : conns) closed.push_back(c->Closed());
    // A slot freed by a connection that ends takes the next client.
    const rawwire::Reply r = rawwire::Split(conns[0]->Call(rawwire::Header(1, PMP_kProcGetName)));
    EXPECT_EQ(r.status, 0);
    // The client has not aborted conns[0], and four other connections still hold their slots. The
    // next call can be served only if the pump itself gives up the slot after answering, which
    // this second allows for.
    pumptest::Pass(1000);
    rawwire::Conn next;
    reused = rawwire::Split(next.Call(rawwire::Header(2, PMP_kProcGetName))).status == 0;
    for (rawwire::Conn* c : conns) delete c;
  };
  w.Run();
  EXPECT_EQ(closed, (std::vector<bool>{false, false, false, false, false, true})) << "seed " << w.seed();
  EXPECT_TRUE(reused);
}

TEST(PumpServer, AConnectionWithoutRequestsIsClosedAfterTheIdleLimit) {
  pumptest::PumpWorld w;
  w.network = true;
  bool open_at_59 = false, closed_at_61 = false, browse_open_later = false;
  int16_t next = -1;
  w.client = [&] {
    rawwire::Conn idle;
    NL_tConnId browse = -1;
    uint32_t h = 0;
    uint8_t pw[32] = {};
    std::memcpy(pw, pumptest::kPassword, sizeof pumptest::kPassword - 1);
    uint8_t a[12];
    pumptest::PumpWorld::PumpAddress(a);
    ASSERT_EQ(rPMP_OpenItemGetFirst(RPC_tAddrDesc{12, a}, &browse, &h, pw, PMP_kTypeEnumerate), 0);
    // With the 1.5 s inside Closed(), the first check falls at about 58.5 s and the second at 58.5
    // + 1 + 1.5 = 61 s, on either side of the 60 s limit. Changing any of these waits, or the one
    // in Closed(), moves both sides.
    pumptest::Pass(57000);
    open_at_59 = !idle.Closed();   // Closed() lets 1.5 s more pass
    pumptest::Pass(1000);
    closed_at_61 = idle.Closed();
    pumptest::Pass(20000);
    NL_tStatus st;
    browse_open_later = NL_STATUS(browse, &st) == 0 && st.word[0] == 1 && st.word[3] == 0;
    uint8_t item[512];
    int16_t len = 0;
    // No first item was ever asked for, so PMP_kNoMore is the expected answer. Getting it, some 80
    // s after the start, proves that the connection still carries calls.
    next = rPMP_ItemGetNext(&browse, h, &len, item);
    rPMP_CloseItemGetNext(&browse, h);
  };
  w.Run();
  EXPECT_TRUE(open_at_59) << "seed " << w.seed();
  EXPECT_TRUE(closed_at_61);
  EXPECT_TRUE(browse_open_later) << "a connection that carried requests stays";
  EXPECT_EQ(next, PMP_kNoMore);
}

TEST(PumpServer, AHandleFromAnotherStationNamesNoOperation) {
  pumptest::PumpWorld w;
  w.network = true;
  uint32_t foreign = 0, mine = 0;
  int16_t foreign_status = 0, mine_status = -1, foreign_close = 0;
  w.setup.body = [&] {
    // A caller is a station's network (4 bytes) and node (6 bytes). The second one matches the
    // client's workstation, kNet and kClientNode; the first differs in its last byte, so its
    // operation belongs to somebody else.
    const PMP_tCaller other{{0, 0, 0, 0x10, 0, 0, 0, 0x1B, 0, 0x99}};
    const PMP_tCaller client{{0, 0, 0, 0x10, 0, 0, 0, 0x1B, 0, 0x02}};
    pmp_OpenOperation(nullptr, &foreign, PMP_kTypeEnumerate, &other);
    // Opened last because the client waits for mine to become nonzero; by then foreign has been
    // set too.
    pmp_OpenOperation(nullptr, &mine, PMP_kTypeEnumerate, &client);
    while (!w.stop_requested()) OS_Sleep(100);
    // The stop is requested after the client program has ended, so by now its attempt to close
    // foreign has been made.
    EXPECT_NE(pmp_FindOperation(foreign), nullptr) << "still open: the client's close was refused";
  };
  w.client = [&] {
    uint8_t a[12];
    pumptest::PumpWorld::PumpAddress(a);
    while (mine == 0) pumptest::Pass(100);
    char st[2];
    foreign_status = rPMP_GetStatus(RPC_tAddrDesc{12, a}, foreign, st);
    foreign_close = rPMP_Close(RPC_tAddrDesc{12, a}, foreign);
    mine_status = rPMP_GetStatus(RPC_tAddrDesc{12, a}, mine, st);
  };
  w.Run();
  EXPECT_EQ(foreign_status, PMP_kNoOperation);
  EXPECT_EQ(foreign_close, PMP_kNoOperation);
  EXPECT_EQ(mine_status, 0);
}

TEST(PumpServer, GracefulAndForcefulStops) {
  for (const int16_t how : {int16_t{1}, int16_t{2}}) {
    SCOPED_TRACE(how == 1 ? "graceful" : "forceful");
    pumptest::PumpWorld w;
    w.network = true;
    w.setup.stop_state = how;
    bool closed = false;
    w.client = [&] {
      uint8_t a[12];
      pumptest::PumpWorld::PumpAddress(a);
      uint8_t pw[32] = {};
      std::memcpy(pw, pumptest::kPassword, sizeof pumptest::kPassword - 1);
      NL_tConnId browse = -1;
      uint32_t h = 0;
      ASSERT_EQ(rPMP_OpenItemGetFirst(RPC_tAddrDesc{12, a}, &browse, &h, pw, PMP_kTypeEnumerate), 0);
      // Asked for while the browse is still open, so both kinds of stop have to end a live
      // connection within the 3 s that follow.
      w.RequestStop();
      pumptest::Pass(3000);
      NL_tStatus st;
      // Unlike Conn::Closed, a nonzero word[2] is enough here: no request is outstanding, so no
      // reply can be what is waiting.
      closed = NL_STATUS(browse, &st) != 0 || st.word[0] == 0 || st.word[2] != 0 || st.word[3] != 0;
      NL_ABORT(browse);
    };
    w.Run();
    EXPECT_TRUE(closed) << "seed " << w.seed();
    EXPECT_NE(w.log.find(how == 1 ? "Server shutting down gracefully" : "Server shutting down forcefully"),
              std::string::npos)
        << w.log;
  }
}

// A caller that breaks off the connection handshake (gone before the socket message, or ending
// its first connection and never coming back on the socket it was given) costs only its own
// connection: the listener goes on and the next caller is served.
TEST(PumpServer, ACallerThatBreaksOffTheHandshakeLeavesThePumpServing) {
  namespace api = nw::nwipxspx;
  enum class Gives { kUpAtOnce, kUpAfterTheSocketMessage };
  for (const Gives how : {Gives::kUpAtOnce, Gives::kUpAfterTheSocketMessage}) {
    SCOPED_TRACE(how == Gives::kUpAtOnce ? "aborted at once" : "never reconnects");
    pumptest::PumpWorld w;
    w.network = true;
    int16_t name_result = -1;
    std::string name;
    bool got_socket_message = false;
    w.client = [&] {
      uint32_t task = 0;
      uint8_t major, minor;
      uint16_t maxc, avail;
      api::SPXInitialize(&task, 8, 576, &major, &minor, &maxc, &avail);
      uint16_t sock = 0;
      ASSERT_EQ(api::IPXOpenSocket(task, &sock, 0), 0);
      struct Block {
        nw::ECB ecb{};
        uint8_t buf[600]{};
      } rx[2], est, term;
      // The driver works on these blocks after the calls return, so they must stay in place until
      // it is done with them. Two are posted for listening before the connection is made, so that
      // an early packet finds a buffer.
      for (Block& b : rx) {
        b.ecb.socketNumber = sock;
        b.ecb.fragmentCount = 1;
        b.ecb.fragmentDescriptor[0] = {b.buf, sizeof b.buf};
        api::SPXListenForSequencedPacket(task, &b.ecb);
      }
      uint8_t a[12];
      pumptest::PumpWorld::PumpAddress(a);
      // The destination address starts 6 bytes into the IPX header, after checksum, length,
      // transport control and packet type. The fragment of 42 bytes is exactly the SPX header.
      std::memcpy(est.buf + 6, a, 12);
      est.ecb.socketNumber = sock;
      est.ecb.fragmentCount = 1;
      est.ecb.fragmentDescriptor[0] = {est.buf, 42};
      uint16_t conn = 0;
      api::SPXEstablishConnection(task, 3, 1, &conn, &est.ecb);
      const win::DWORD start = win::GetTickCount();
      while (est.ecb.inUseFlag != 0 && win::GetTickCount() - start < 10000) api::IPXRelinquishControl();
      ASSERT_EQ(est.ecb.completionCode, 0);
      if (how == Gives::kUpAtOnce) {
        // An abort drops the connection on this side without telling the partner, so the pump has
        // to notice by itself. The other branch ends it in an orderly way, which the pump is told
        // about.
        api::SPXAbortConnection(conn);
      } else {
        // Either block may receive the message, so the wait ends as soon as one is free. The 10 s
        // count from the start of the connection attempt, not from here.
        while (rx[0].ecb.inUseFlag != 0 && rx[1].ecb.inUseFlag != 0 && win::GetTickCount() - start < 10000)
          api::IPXRelinquishControl();
        got_socket_message = rx[0].ecb.inUseFlag == 0 || rx[1].ecb.inUseFlag == 0;
        term.ecb.fragmentCount = 1;
        term.ecb.fragmentDescriptor[0] = {term.buf, 42};
        api::SPXTerminateConnection(task, conn, &term.ecb);
        while (term.ecb.inUseFlag != 0 && win::GetTickCount() - start < 20000) api::IPXRelinquishControl();
      }
      // Past the listener's accept time limit (60 s), then an ordinary call.
      pumptest::Pass(65000);
      // Blocks still listening are taken back before rx goes out of scope; otherwise the driver
      // would keep pointers into a dead stack frame.
      for (Block& b : rx) {
        if (b.ecb.inUseFlag != 0) api::IPXCancelEvent(task, &b.ecb);
      }
      char n[48] = {};
      name_result = rPMP_GetName(Pump().desc(), n);
      name = n;
      api::IPXCloseSocket(task, sock);
    };
    w.Run();
    // Makes sure this case really got as far as the socket message; the other one aborts without
    // looking for it.
    if (how == Gives::kUpAfterTheSocketMessage) {
      EXPECT_TRUE(got_socket_message) << "seed " << w.seed();
    }
    EXPECT_EQ(name_result, 0) << "seed " << w.seed() << "\n" << w.log;
    EXPECT_EQ(name, "WS1PUMP");
    // The failed handshake must show up as non-fatal, and the server's exit message must be
    // absent. Together with the answered call this shows that the listener met the error and went
    // on.
    EXPECT_NE(w.log.find("on line 336 -- non-fatal"), std::string::npos) << w.log;
    EXPECT_EQ(w.log.find("Exiting RPC server"), std::string::npos) << w.log;
  }
}

}  // namespace
KV_PROGRAM_END
