// The console's station module in a simulated world with the Tape Server stand-in: registration
// and its refusals, the Tape Server in the bindery, station queries and their resend timing,
// PCP_ResolvePump's window, event handlers and masks, the cached Tape Server connection,
// PCP_CheckLocalPump, and the console's own identify answers.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/ipx/gspxhlp.h"
#include "common/station/pcp_handle.h"
#include "common/station/pcp_station.h"
#include "common/station/tests/station_world.h"
#include "platform/netware/ipx/tests/tshark_fields.h"
#include "platform/netware/server/bindery.h"
#include "platform/win16/memory.h"
#include "pump/pmp_client.h"

namespace stationtest {
namespace {

using con::PCP_tStation;
using con::PCP_tStationAddr;

// Drives the console's station module inside a simulated network and checks its results, timing
// and wire traffic. Each test sets up a StationWorld, puts the console's calls into body and
// starts them with Run(); what can only be judged afterwards, such as packet captures and the
// server's log, is checked after Run() returns. Raw sends hand-made datagrams from its own socket
// where a test needs traffic the module would not send itself. Event handlers report through the
// shared t_calls pointer, which must be set before the first event arrives.
constexpr uint16_t kRawSocket = 0x4545;

// The zeroed start leaves the name terminated and the other fields empty. The identify test
// expects this kind, name and mark back in the console's replies, so a change here must be made
// there too.
PCP_tStation ConsoleRecord() {
  PCP_tStation s{};
  s.kind = con::PCP_kConsole;
  std::strcpy(s.name, "Windows Manager");
  s.mark = 1;
  return s;
}

// Only the address is filled and the descriptor stays zero: a pointer to h.address set here could
// dangle once the holder is returned by value.
PCP_tStationAddr Holder(void (*fill)(uint8_t*)) {
  PCP_tStationAddr h{};
  fill(h.address);
  return h;
}

// Cut to 16 bits, so elapsed time must be taken as a difference cast to int16_t. That stays right
// across a wrap: from 0xFFFE to 0x0003 gives 5 ticks.
uint16_t Marker() { return static_cast<uint16_t>(con::GSPXHLP_IntervalMarker()); }

// A raw station of the test's own on socket 45 45 of the console's workstation: sends hand-made
// datagrams and takes what comes back.
struct Raw {
  con::PCP_tHandle* h = nullptr;
  Raw() {
    uint16_t socket = kRawSocket;
    // A constructor cannot use the ASSERT macros, so a failed allocation is only recorded and h
    // stays null; the next line and the destructor test for that.
    EXPECT_EQ(con::_PCP_AllocHandle(4, con::PCP_kDatagramDataBytes, &socket, &h), 0);
    if (h) con::_PCP_SubmitECBs(h, con::PCP_kKindIpxReceive, 2);
  }
  ~Raw() {
    if (h) con::_PCP_FreeHandle(h);
  }
  // Sends `data` (155 bytes) to `to` with version word `version`.
  void Send(const uint8_t to[12], const uint8_t* data, uint16_t version = con::PCP_kDatagramVersion,
            uint16_t size = con::PCP_kDatagramDataBytes) {
    con::PCP_tECB* b = con::_PCP_GetFreeECB(h);
    con::_PCP_FormatECBs(h, b, con::PCP_kKindIpxSend);
    // The version and destination are written after the block is formatted, so the test's values
    // are the ones that go out, a wrong version included.
    con::PCP_Put16(b->header + con::PCP_kOffDatagramVersion, version);
    std::memcpy(b->header + con::PCP_kOffDestination, to, 12);
    con::GSPXHLP_GetLocalTarget(b, to, nullptr);
    std::memcpy(b->data, data, con::PCP_kDatagramDataBytes);
    // All 155 bytes are copied, but the fragment size decides how many are sent. A size of 100
    // makes an IPX length of 58 + 100 = 158, below the 213 an identify request needs.
    b->ecb.fragmentDescriptor[1].size = size;
    con::GSPXHLP_SendPacket(b, 0);
    con::_PCP_ReturnECB(h, b);
  }
  // The data of the next datagram received within `ms`, or nothing.
  std::optional<std::vector<uint8_t>> Take(uint16_t ms = 600) {
    const uint16_t start = Marker();
    // The division drops the remainder and one tick is added back: 600 / 55 + 1 = 11 ticks, about
    // 605 ms.
    while (static_cast<int16_t>(Marker() - start) < ms / 55 + 1) {
      if (con::PCP_tECB* b = con::_PCP_TakeCompleted(h)) {
        std::vector<uint8_t> d(b->data, b->data + con::PCP_kDatagramDataBytes);
        // The data is copied out before the block listens again, because the next datagram may
        // overwrite it.
        con::GSPXHLP_ListenForPacket(b);
        return d;
      }
      con::OS_Yield();
    }
    return std::nullopt;
  }
};

// The rest of the sender's record stays zero, mark included; the receiver reads only the name from
// it, and only in a named identify. The zeros also terminate a name shorter than 48 characters.
std::vector<uint8_t> Request(uint8_t message, uint8_t asked, uint16_t query_id, const char* name) {
  std::vector<uint8_t> d(con::PCP_kDatagramDataBytes, 0);
  d[con::PCP_kDataKind] = message;
  d[con::PCP_kDataAskedKind] = asked;
  con::PCP_Put16(d.data() + con::PCP_kDataQueryId, query_id);
  if (name) std::strcpy(reinterpret_cast<char*>(d.data() + con::PCP_kDataName), name);
  return d;
}

TEST(StationRegistration, RefusalsAndASecondRegistrationThatChangesNothing) {
  StationWorld w;
  w.body = [] {
    const PCP_tStation rec = ConsoleRecord();
    PCP_tStationAddr server = Holder(ServerAddress);
    PCP_tStation out{};
    EXPECT_EQ(con::PCP_Deregister(), con::PCP_kNotRegistered);
    EXPECT_EQ(con::PCP_QueryStation(1, &out, 60, &server), con::PCP_kNotRegistered);
    EXPECT_EQ(con::PCP_ResolvePump(server.address), con::PCP_kNotRegistered);

    ASSERT_EQ(con::PCP_Register(&rec, nullptr, nullptr, 0), 0);
    int16_t id = 0;
    ASSERT_EQ(con::PCP_AddEventHandler([](uint32_t, int16_t, uint32_t) -> int16_t { return 0; }, 1, 0, &id), 0);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(con::PCP_Register(&rec, nullptr, nullptr, 0), con::PCP_kAlreadyRegistered);
    // The handler list was left as it was.
    EXPECT_EQ(con::PCP_RemoveEventHandler(id), 0);
    EXPECT_EQ(con::PCP_RemoveEventHandler(id), con::PCP_kNoSuchEventHandler);
    // Still answering queries.
    EXPECT_EQ(con::PCP_QueryStation(1, &out, 60, &server), 0);
    EXPECT_EQ(con::PCP_Deregister(), 0);
    EXPECT_EQ(con::PCP_Deregister(), con::PCP_kNotRegistered);
    // And again from the start, every allocation failing in turn first: a failure leaves
    // nothing behind (no thread, no socket, the adapter closed) and the next try succeeds.
    const int16_t threads = con::OS_ThreadCount();
    con::PCP_ReadNetConfig();   // the library's own block for the task's settings, made once
    int failures = 0;
    for (int n = 1; n < 40; ++n) {
      // The n-th allocation fails, so each round gets one allocation further than the last until
      // registration succeeds; 40 only bounds the loop. Injection is switched off before the
      // checks, and the successful round leaves the station registered for the query below.
      win::InjectGlobalAllocFailure(n);
      const int16_t r = con::PCP_Register(&rec, nullptr, nullptr, 0);
      win::InjectGlobalAllocFailure(0);
      if (r == 0) break;
      ++failures;
      EXPECT_EQ(r, con::PCP_kNoMemoryCode) << n;
      EXPECT_FALSE(con::PCP_IsRegistered()) << n;
      EXPECT_FALSE(con::GSPXHLP_IsOpen()) << n;
      EXPECT_EQ(con::OS_ThreadCount(), threads) << n;
    }
    EXPECT_GE(failures, 11);   // the handle, its ten blocks, the listener
    ASSERT_TRUE(con::PCP_IsRegistered());
    EXPECT_EQ(con::PCP_QueryStation(1, &out, 60, &server), 0);
    EXPECT_EQ(con::PCP_Deregister(), 0);
    EXPECT_EQ(con::OS_ThreadCount(), threads);
  };
  w.Run();
}

TEST(StationBindery, TheTapeServerIsFoundWithTheRpcSocketWhateverThePropertyHolds) {
  // The property's socket rewritten to 40 00: the lookup still gives 85 39.
  StationWorld w;
  w.services.push_back([](net::Internetwork&, nw::FileServer& server) {
    nw::Segment seg{};
    nw::NetAddress na;
    // Network and node remain the Tape Server's real ones, so the socket is the only difference.
    // 0x0040 in memory is 40 00 in wire order, and the full 12-byte comparison below would expose
    // it if the lookup passed it on.
    na.network = {0, 0, 0, 0x10};
    na.node = {0, 0, 0, 0, 0, 1};
    na.socket = 0x0040;
    nw::EncodeNetAddress(na, seg.data());
    const uint8_t r = server.bindery().WritePropertyValue(nw::kServerCaller, "KVSERVER_0120_TAPE", 0x059A,
                                                          nw::kNetAddressProperty, 1, seg, false);
    return boot::RunningService{nullptr, r == nw::kBinderyOk ? "" : "property not written"};
  });
  w.body = [] {
    PCP_tStationAddr h{};
    // Filled with a value the address does not contain, so a byte the lookup fails to write shows
    // up in the comparison.
    std::memset(h.address, 0xEE, 12);
    EXPECT_EQ(con::PCP_FindTapeServer(&h), 0);
    uint8_t want[12];
    ServerAddress(want);
    EXPECT_EQ(std::memcmp(h.address, want, 12), 0);
  };
  w.Run();

  StationWorld none;
  none.tape_server = false;
  none.body = [] {
    PCP_tStationAddr h{};
    EXPECT_EQ(con::PCP_FindTapeServer(&h), con::PCP_kNoAnswer);
  };
  none.Run();
}

TEST(StationAddress, CopyAddressByLengthAndDirection) {
  struct Case {
    uint16_t length;
    int16_t direction;
    int16_t result;
    bool to_buffer, to_holder;
  };
  StationWorld w;
  w.tape_server = false;
  w.body = [] {
    // Length 11 is one short of an address and is refused in both directions, while 12 is just
    // enough. Direction 2 with ample room succeeds yet copies nothing.
    for (const Case c : {Case{11, 0, 1063, false, false}, Case{11, 1, 1063, false, false},
                         Case{12, 0, 0, true, false}, Case{12, 1, 0, false, true},
                         Case{40, 2, 0, false, false}}) {
      PCP_tStationAddr h{};
      std::memset(h.address, 0xAA, 12);
      uint8_t buf[40];
      std::memset(buf, 0x55, sizeof buf);
      EXPECT_EQ(con::PCP_CopyAddress(&h, buf, c.length, c.direction), c.result) << c.length;
      EXPECT_EQ(buf[0], c.to_buffer ? 0xAA : 0x55) << c.length << "/" << c.direction;
      // The first byte past the address must keep its fill, which shows that a copy stops after 12
      // bytes.
      EXPECT_EQ(buf[12], 0x55);
      EXPECT_EQ(h.address[11], c.to_holder ? 0x55 : 0xAA) << c.length << "/" << c.direction;
    }
    PCP_tStationAddr h{};
    con::RPC_tAddrDesc d{};
    con::PCP_MakeAddrDesc(&d, &h);
    EXPECT_EQ(d.length, 12);
    EXPECT_EQ(d.address, h.address);
  };
  w.Run();
}

TEST(StationQuery, FormAnswersSilenceAndResendTiming) {
  StationWorld w;
  w.capture = w.Path("query.pcap");
  // Both results start at -1, a value that fails the checks after Run() if the body stops early at
  // its ASSERT.
  int wrong_form_datagrams = -1;
  int elapsed_nobody = -1;
  w.body = [&] {
    const PCP_tStation rec = ConsoleRecord();
    ASSERT_EQ(con::PCP_Register(&rec, nullptr, nullptr, 0), 0);
    PCP_tStationAddr server = Holder(ServerAddress);
    PCP_tStationAddr nobody = Holder(NobodyAddress);
    PCP_tStation out{};
    EXPECT_EQ(con::PCP_QueryStation(1, &out, 59, &server), con::PCP_kWrongForm);
    // A datagram sent by mistake would need time to arrive, so the counter is read only after this
    // pause.
    con::OS_Sleep(500);
    wrong_form_datagrams = static_cast<int>(w.tape->station_counters().received);

    EXPECT_EQ(con::PCP_QueryStation(1, &out, 60, &server), 0);
    EXPECT_EQ(out.kind, 1);
    EXPECT_STREQ(out.name, "KVSERVER_0120_TAPE");
    EXPECT_EQ(out.mark, 1);
    // The Tape Server answers only for its own kind.
    EXPECT_EQ(con::PCP_QueryStation(2, &out, 60, &server), con::PCP_kNoAnswer);

    // Every send block in use: 1068 at once, nothing sent.
    {
      con::PCP_tHandle* h = con::_PCP_StationHandle();
      // Takes blocks until none is free. The four found here are what remains of the handle's ten
      // once six are posted as receives.
      std::vector<con::PCP_tECB*> taken;
      while (con::PCP_tECB* b = con::_PCP_TryFreeECB(h)) taken.push_back(b);
      EXPECT_EQ(taken.size(), 4u);
      const uint64_t received = w.tape->station_counters().received;
      const uint16_t at = Marker();
      EXPECT_EQ(con::PCP_QueryStation(1, &out, 60, &server), con::PCP_kNoAnswer);
      // At most one tick may pass, against the 54 of a query that waits for an answer. This tells
      // an immediate refusal from a timeout that gives the same 1068.
      EXPECT_LE(static_cast<int16_t>(Marker() - at), 1);
      con::OS_Sleep(300);
      EXPECT_EQ(w.tape->station_counters().received, received);
      // The blocks must go back before the next query, which would otherwise be refused with 1068
      // as well.
      for (con::PCP_tECB* b : taken) con::_PCP_ReturnECB(h, b);
      EXPECT_EQ(con::PCP_QueryStation(1, &out, 60, &server), 0);
    }

    const uint16_t start = Marker();
    EXPECT_EQ(con::PCP_QueryStation(1, &out, 60, &nobody), con::PCP_kNoAnswer);
    elapsed_nobody = static_cast<int16_t>(Marker() - start);
    EXPECT_EQ(con::PCP_Deregister(), 0);
  };
  w.Run();
  EXPECT_EQ(wrong_form_datagrams, 0) << "a query with the wrong form byte sent something";
  EXPECT_GE(elapsed_nobody, 54);
  EXPECT_LE(elapsed_nobody, 60);

  // The identify requests to nobody: every 5 ticks (275 ms), about 54 ticks in all.
  bool ok = false;
  const auto rows = nw::testing::TsharkFields(
      KV_TSHARK, w.capture, {"frame.time_relative", "ipx.src.socket", "ipx.len"},
      "ipx.dst.node == 00:00:00:1b:00:77 && ipx.dst.socket == 0x83d3", &ok);
  ASSERT_TRUE(ok);
  // Sends at ticks 0, 5, 10 and so on up to 50 make 11 requests within 54 ticks; the bounds allow
  // one fewer or one more.
  ASSERT_GE(rows.size(), 10u);
  EXPECT_LE(rows.size(), 12u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Num(1), 0x853a);
    EXPECT_EQ(rows[i].Num(2), 213);
    if (i == 0) continue;
    const double gap = std::stod(rows[i].Text(0)) - std::stod(rows[i - 1].Text(0));
    // Five ticks are about 275 ms, and the two limits leave a little over one 55 ms tick on either
    // side.
    EXPECT_GT(gap, 0.21) << i;
    EXPECT_LT(gap, 0.34) << i;
  }
}

TEST(StationQuery, ResolvePumpRepeatsItsWindowForAbout180Ticks) {
  StationWorld w;
  w.capture = w.Path("resolve.pcap");
  int elapsed = -1;
  w.body = [&] {
    const PCP_tStation rec = ConsoleRecord();
    ASSERT_EQ(con::PCP_Register(&rec, nullptr, nullptr, 0), 0);
    uint8_t nobody[12];
    NobodyAddress(nobody);
    const uint16_t start = Marker();
    EXPECT_EQ(con::PCP_ResolvePump(nobody), con::PCP_kNoAnswer);
    elapsed = static_cast<int16_t>(Marker() - start);
    EXPECT_EQ(con::PCP_Deregister(), 0);
  };
  w.Run();
  EXPECT_GE(elapsed, 180);
  EXPECT_LE(elapsed, 190);
  bool ok = false;
  const auto rows = nw::testing::TsharkFields(
      KV_TSHARK, w.capture, {"frame.time_relative"},
      "ipx.dst.node == 00:00:00:1b:00:77 && ipx.dst.socket == 0x83d3", &ok);
  ASSERT_TRUE(ok);
  // One start-and-identify per window: a window ends 5 ticks after its send.
  EXPECT_GE(rows.size(), 30u);
  EXPECT_LE(rows.size(), 40u);
}

// The arrays are indexed by the user value a handler was registered with, 0 to 2. last_mask is
// shared and holds the mask of the latest call to any of them.
struct Calls {
  int count[3] = {};
  int16_t last_bit[3] = {-1, -1, -1};
  uint32_t last_mask = 0;
};
// A handler is a plain function pointer and its user value is already used as an index, so the
// counters are reached through this global. It points at a local of the running test and is
// cleared after Run().
Calls* t_calls = nullptr;

// Runs on the listener thread, so it only counts and returns. The user value is not range-checked
// and must be 0, 1 or 2.
int16_t Count(uint32_t mask, int16_t bit, uint32_t user) {
  t_calls->count[user]++;
  t_calls->last_bit[user] = bit;
  t_calls->last_mask = mask;
  return 0;
}

TEST(StationEvents, HandlersAreCalledOncePerChangedValueByMask) {
  StationWorld w;
  Calls calls;
  t_calls = &calls;
  w.body = [&] {
    const PCP_tStation rec = ConsoleRecord();
    ASSERT_EQ(con::PCP_Register(&rec, nullptr, nullptr, 0), 0);
    int16_t ids[3] = {};
    const uint32_t masks[3] = {0x1, 0x4, 0x2};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(con::PCP_AddEventHandler(&Count, masks[i], i, &ids[i]), 0);
    EXPECT_EQ(ids[2], ids[0] + 2);
    nw::IpxAddress to{};
    to.network = {0, 0, 0, 0x10};
    to.node = {0, 0, 0, 0x1B, 0, 0x01};
    to.socket = 0x853A;   // the wire value
    struct Step {
      uint32_t mask;
      uint16_t value;
      int calls[3];
      int16_t bit;
    };
    // Only the value of the mask's lowest bit is compared and stored. The first step has mask 0x5,
    // so bit 0 goes from 0 to 1 and bit 2 stays 0, which is why the third step still counts as a
    // change. In the last step bit 1 goes from 0 to 9, and handler 1 is told bit 1 although its
    // own mask holds only bit 2.
    const Step steps[] = {
        {0x5, 1, {1, 1, 0}, 0},    // bit 0 changes: every handler sharing a bit of 0x5
        {0x5, 1, {0, 0, 0}, -1},   // the same value again: nothing
        {0x4, 1, {0, 1, 0}, 2},    // bit 2's own value was still 0
        {0x5, 2, {1, 1, 0}, 0},
        {0x0, 7, {0, 0, 0}, -1},   // no bit: nothing
        {0x2, 0, {0, 0, 0}, -1},   // bit 1's value is 0 from the start
        {0x6, 9, {0, 1, 1}, 1},
    };
    for (const Step& s : steps) {
      const Calls before = calls;
      w.tape->SendEvent(to, s.mask, s.value);
      // The wait is needed for the steps that expect no call too, since a late call would
      // otherwise be counted in the next step.
      con::OS_Sleep(300);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(calls.count[i] - before.count[i], s.calls[i]) << "mask " << s.mask << " handler " << i;
        if (s.calls[i]) {
          EXPECT_EQ(calls.last_bit[i], s.bit);
        }
      }
    }
    // Handlers get the datagram's whole mask, not just the part they share with it.
    EXPECT_EQ(calls.last_mask, 0x6u);
    EXPECT_EQ(con::PCP_RemoveEventHandler(ids[1]), 0);
    const Calls before = calls;
    // Bit 2 last held 1, so 5 is a real change and only the removal can explain that handler 1 is
    // not called.
    w.tape->SendEvent(to, 0x4, 5);
    con::OS_Sleep(300);
    EXPECT_EQ(calls.count[1], before.count[1]);
    EXPECT_EQ(con::PCP_RemoveEventHandler(ids[1]), con::PCP_kNoSuchEventHandler);
    // PCP_EnableServer clears the table: the same value counts again.
    con::PCP_EnableServer();
    // Bit 0 held 2 since the fourth step. After the clearing it is 0 again, so this same 2 is a
    // change.
    w.tape->SendEvent(to, 0x1, 2);
    con::OS_Sleep(300);
    EXPECT_EQ(calls.count[0], before.count[0] + 1);

    // While the Tape Server's connection is cached, only its events count.
    PCP_tStationAddr server = Holder(ServerAddress);
    ASSERT_NE(*con::PCP_GetServerConn(&server), -1);
    uint8_t console[12];
    ConsoleAddress(console, con::PCP_kConsoleSocket);
    std::vector<uint8_t> ev(con::PCP_kDatagramDataBytes, 0);
    ev[0] = con::PCP_kMsgEvent;
    con::PCP_Put32(ev.data() + 1, 0x1);
    con::PCP_Put16(ev.data() + 5, 77);
    {
      Raw raw;
      const int n = calls.count[0];
      raw.Send(console, ev.data());
      con::OS_Sleep(300);
      EXPECT_EQ(calls.count[0], n) << "an event from another station was taken";
      // This event repeats the value 77 of the ignored one and is still counted, so an event from
      // the wrong sender does not touch the stored values either.
      w.tape->SendEvent(to, 0x1, 77);
      con::OS_Sleep(300);
      EXPECT_EQ(calls.count[0], n + 1);
      // Without a cached connection, any station's events count.
      con::PCP_SetServer(nullptr, con::PCP_kDrop, nullptr);
      // 77 is now the stored value of bit 0, so a new value is needed for the event to count at
      // all.
      con::PCP_Put16(ev.data() + 5, 78);
      raw.Send(console, ev.data());
      con::OS_Sleep(300);
      EXPECT_EQ(calls.count[0], n + 2);
    }
    EXPECT_EQ(con::PCP_Deregister(), 0);
  };
  w.Run();
  t_calls = nullptr;
}

TEST(StationConnection, CachedReplacedSwitchedOffAndClosedOnTermination) {
  StationWorld w;
  // The first three openings are refused by the server.
  w.script = [](tapeserver::TapeServer& t) {
    // Each scripted fault answers one opening with status 104, so three of them refuse exactly the
    // first three.
    for (int i = 0; i < 3; ++i) {
      t.ScriptCall({.kind = tapeserver::ReplyFault::kStatus, .value = 104, .procedure = 0});
    }
  };
  w.body = [&] {
    const PCP_tStation rec = ConsoleRecord();
    ASSERT_EQ(con::PCP_Register(&rec, nullptr, nullptr, 0), 0);
    con::NL_tInitInfo info;
    con::NL_INIT(&info);
    con::NL_tConnId probe = -1;
    // Opens and closes an endpoint to learn which number the library hands out next. Getting the
    // same number after the refused openings shows that they released theirs.
    ASSERT_EQ(con::NL_OPEN(&probe) & 1, 0);
    con::NL_CLOSE(probe);

    PCP_tStationAddr server = Holder(ServerAddress);
    // Refused openings leave the handle -1, cache nothing and leave no endpoint behind.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(*con::PCP_GetServerConn(&server), -1) << i;
    con::NL_tConnId again = -1;
    ASSERT_EQ(con::NL_OPEN(&again) & 1, 0);
    EXPECT_EQ(again, probe) << "a refused opening left its endpoint open";
    con::NL_CLOSE(again);

    // The returned pointer is kept for the rest of the test: the handle word stays in place while
    // its content changes, and it reads -1 after a drop and after deregistration.
    con::NL_tConnId* conn = con::PCP_GetServerConn(&server);
    const con::NL_tConnId first = *conn;
    EXPECT_NE(first, -1);
    EXPECT_EQ(con::PCP_GetServerConn(&server), conn);
    EXPECT_EQ(*conn, first);
    con::NL_tConnId* out = nullptr;
    con::PCP_SetServer(&server, con::PCP_kGet, &out);
    EXPECT_EQ(out, conn);
    con::OS_Sleep(300);
    EXPECT_EQ(w.tape->attached().size(), 1u);

    // Switched off: closed, and nothing opens.
    con::PCP_DisableServer();
    EXPECT_EQ(*conn, -1);
    EXPECT_EQ(*con::PCP_GetServerConn(&server), -1);
    con::OS_Sleep(300);
    EXPECT_EQ(w.tape->attached().size(), 0u);
    con::PCP_EnableServer();
    EXPECT_NE(*con::PCP_GetServerConn(&server), -1);

    // Another address: the old connection is closed first.
    PCP_tStationAddr nobody = Holder(NobodyAddress);
    EXPECT_EQ(*con::PCP_GetServerConn(&nobody), -1);
    con::OS_Sleep(300);
    EXPECT_EQ(w.tape->attached().size(), 0u);
    EXPECT_NE(*con::PCP_GetServerConn(&server), -1);
    con::OS_Sleep(300);
    EXPECT_EQ(w.tape->attached().size(), 1u);
    EXPECT_EQ(con::PCP_Deregister(), 0);
    EXPECT_EQ(*conn, -1);
    con::OS_Sleep(300);
    EXPECT_EQ(w.tape->attached().size(), 0u);
  };
  std::string log;
  w.after = [&log](tapeserver::TapeServer& t) { log = t.LogText(); };
  w.Run();
  size_t opens = 0, closes = 0;
  for (size_t p = 0; (p = log.find("ADM_OpenConn", p)) != std::string::npos; ++p) ++opens;
  for (size_t p = 0; (p = log.find("ADM_CloseConn", p)) != std::string::npos; ++p) ++closes;
  // The kept openings are the first success, the one after switching back on, and the return from
  // the address where nobody answers. Their three closes come from switching off, from asking for
  // that other address and from deregistering. The attempt at the other address never reaches this
  // server's log.
  EXPECT_EQ(opens, 3u + 3u) << log;   // three refused, then three that were kept
  EXPECT_EQ(closes, 3u) << log;
}

TEST(StationLocalPump, ThisNodeAnotherNodeAndAHeldSocket) {
  StationWorld w;
  w.tape_server = false;
  w.body = [] {
    const PCP_tStation rec = ConsoleRecord();
    ASSERT_EQ(con::PCP_Register(&rec, nullptr, nullptr, 0), 0);
    uint8_t here[12], other[12];
    ConsoleAddress(here, 0);
    NobodyAddress(other);
    // 9 is not a possible result, so an output left unwritten is noticed.
    int16_t local = 9, running = 9;
    EXPECT_EQ(con::PCP_CheckLocalPump(other, &local, &running), 0);
    EXPECT_EQ(local, 0);
    EXPECT_EQ(running, -1);
    EXPECT_EQ(con::PCP_CheckLocalPump(here, &local, &running), 0);
    EXPECT_EQ(local, 1);
    EXPECT_EQ(running, 0);
    // A pump holds the station socket: reported, and left to it.
    uint16_t socket = con::PCP_kStationSocket;
    ASSERT_EQ(con::GSPXHLP_OpenSocket(&socket), 0);
    EXPECT_EQ(con::PCP_CheckLocalPump(here, &local, &running), 0);
    EXPECT_EQ(local, 1);
    EXPECT_EQ(running, 1);
    // Opening a socket that is already open fails, so a non-zero result here proves that the check
    // left it open.
    uint16_t again = con::PCP_kStationSocket;
    EXPECT_NE(con::GSPXHLP_OpenSocket(&again), 0) << "the pump's socket was closed";
    con::GSPXHLP_CloseSocket(socket);
    EXPECT_EQ(con::PCP_Deregister(), 0);
  };
  w.Run();
}

TEST(StationIdentify, TheConsoleAnswersForItsKindAndNameOnly) {
  StationWorld w;
  w.tape_server = false;
  w.body = [] {
    const PCP_tStation rec = ConsoleRecord();
    uint8_t rpc[12];
    ConsoleAddress(rpc, 0x3985);
    ASSERT_EQ(con::PCP_Register(&rec, rpc, nullptr, 0), 0);
    uint8_t console[12];
    ConsoleAddress(console, con::PCP_kConsoleSocket);
    Raw raw;
    struct Case {
      uint8_t message, asked;
      const char* name;
      uint16_t version;
      bool answered;
      uint16_t size = con::PCP_kDatagramDataBytes;
    };
    uint16_t id = 0x1200;
    // The requests vary one condition at a time: asked kind, version, name, message kind and
    // length. Size 154 gives 58 + 154 = 212, one byte short of the 213 required. The last row
    // repeats the first to show that the station still answers after the ignored ones.
    for (const Case c : {Case{1, 4, nullptr, 0x0120, true}, Case{1, 2, nullptr, 0x0120, false},
                         Case{1, 4, nullptr, 0x0121, false}, Case{2, 4, "windows MANAGER", 0x0120, true},
                         Case{2, 4, "Windows Manager2", 0x0120, false}, Case{4, 4, nullptr, 0x0120, false},
                         Case{3, 4, nullptr, 0x0120, false},
                         // Shorter than a datagram: the rest would be the previous one's.
                         Case{1, 4, nullptr, 0x0120, false, 100}, Case{2, 4, "Windows Manager", 0x0120, false, 154},
                         Case{1, 4, nullptr, 0x0120, true}}) {
      // A fresh id for each request ties a reply to its own request, so a late answer to an
      // earlier one would fail the id check.
      ++id;
      const std::vector<uint8_t> req = Request(c.message, c.asked, id, c.name);
      raw.Send(console, req.data(), c.version, c.size);
      const auto reply = raw.Take();
      ASSERT_EQ(reply.has_value(), c.answered) << int{c.message} << "/" << int{c.asked} << "/" << c.version;
      if (!reply) continue;
      const std::vector<uint8_t>& d = *reply;
      EXPECT_EQ(d[0], con::PCP_kMsgReply);
      EXPECT_EQ(d[2], 0x85);
      EXPECT_EQ(d[3], 0x39);
      EXPECT_EQ(con::PCP_Get16(d.data() + 4), id);
      PCP_tStation got{};
      con::PCP_DecodeStation(d.data() + 6, &got);
      EXPECT_EQ(got.kind, 4);
      EXPECT_STREQ(got.name, "Windows Manager");
      EXPECT_EQ(got.mark, 1);
    }
    EXPECT_EQ(con::PCP_Deregister(), 0);
  };
  w.Run();
}

TEST(StationPump, TheConsoleFindsAndResolvesARunningPump) {
  StationWorld w;
  w.tape_server = false;
  w.pump_node = 0x1B0002;
  w.body = [&] {
    const PCP_tStation rec = ConsoleRecord();
    ASSERT_EQ(con::PCP_Register(&rec, nullptr, nullptr, 0), 0);
    // Waits up to 600 x 100 ms, one minute of simulated time, for the other workstation to boot
    // and its pump to serve.
    for (int i = 0; i < 600 && !w.PumpServing(); ++i) con::OS_Sleep(100);
    ASSERT_TRUE(w.PumpServing());
    PCP_tStationAddr pump{};
    // The node bytes 00 00 00 1B 00 02 are pump_node 0x1B0002 written out, so the two must be
    // changed together.
    const uint8_t at[12] = {0, 0, 0, 0x10, 0, 0, 0, 0x1B, 0, 0x02, 0x85, 0x39};
    std::memcpy(pump.address, at, 12);

    const uint16_t start = Marker();
    EXPECT_EQ(con::PCP_ResolvePump(pump.address), 0);
    EXPECT_LE(static_cast<int16_t>(Marker() - start), 5) << "the first window answers";
    PCP_tStation out{};
    EXPECT_EQ(con::PCP_QueryStation(con::PCP_kPump, &out, 60, &pump), 0);
    EXPECT_EQ(out.kind, 2);
    EXPECT_EQ(out.sub_kind, 7);
    EXPECT_STREQ(out.name, "WS2PUMP");
    EXPECT_EQ(con::PCP_QueryStation(con::PCP_kTapeServer, &out, 60, &pump), con::PCP_kNoAnswer);

    // The pump stubs ask the pump to start and identify itself first.
    con::PMPC_SetResolve(&con::PCP_ResolvePump);
    char requester[48] = "CONSOLE";
    uint8_t password[32] = {};
    uint32_t handle = 0;
    PCP_tStationAddr nobody = Holder(NobodyAddress);
    // The resolve step finds no pump at this address, and its 1068 comes back as the result of the
    // open.
    EXPECT_EQ(con::rPMP_Open(con::RPC_tAddrDesc{12, nobody.address}, requester, &handle, password, 1),
              con::PCP_kNoAnswer);
    const int16_t r = con::rPMP_Open(con::RPC_tAddrDesc{12, pump.address}, requester, &handle, password, 1);
    EXPECT_NE(r, con::PCP_kNoAnswer);
    EXPECT_EQ(static_cast<uint16_t>(r) & 0x8000, 0) << "the call reached the pump: " << r;
    // The hook is removed before deregistering, because PCP_ResolvePump returns 1062 once the
    // station is gone.
    con::PMPC_SetResolve(nullptr);
    EXPECT_EQ(con::PCP_Deregister(), 0);
  };
  w.Run();
}

}  // namespace
}  // namespace stationtest
