// The pump's station services: its SAP advertisement (bytes, name, period, the last one with 16
// hops, decoded by tshark), its identify answers to another workstation, the advertisement's
// due rule, and PCP_Register's refusals and failures, each undoing the steps before it.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/ipx/gspxhlp.h"
#include "common/threads/os_thread.h"
#include "netlib/nlimport/nlimport.h"
#include "platform/netware/client/stack.h"
#include "platform/netware/ipx/tests/tshark_fields.h"
#include "platform/win16/memory.h"
#include "pump/pcp_sap.h"
#include "pump/pcp_xfer.h"
#include "pump/rpcs_server.h"
#include "pump/tests/pump_world.h"

namespace pumptest {
namespace {

using fe::PCP_tStation;

// Checks the station from outside and from inside. In the first test a client sends hand-made IPX
// datagrams through Raw and Request and waits for replies, while the pump's packets go to a
// capture file that tshark decodes after w.Run(). The other tests that need a pump call its
// functions directly in w.setup.body and carry results out through locals captured by reference.
// Tick counts are cut to 16 bits, here and in the due rule, so only differences between two of
// them mean anything.
uint16_t Marker() { return static_cast<uint16_t>(fe::GSPXHLP_IntervalMarker()); }

// A raw station of the test's own on a socket IPX chooses: hand-made datagrams out, whatever
// comes back in.
struct Raw {
  uint32_t id = 0;
  fe::PCP_tHandle* h = nullptr;
  Raw() {
    uint16_t socket = 0;
    EXPECT_EQ(fe::_PCP_AllocHandle(4, fe::PCP_kDatagramDataBytes, &socket, &id), 0);
    h = fe::_PCP_FindHandle(id);
    // EXPECT_EQ does not stop the constructor, so a failed allocation leaves h null and the test
    // must check it before use. Receives are posted here, ahead of the first Send, so that a quick
    // reply finds one waiting.
    if (h) fe::_PCP_SubmitECBs(h, fe::PCP_kKindIpxReceive, 2);
  }
  ~Raw() {
    if (id) fe::_PCP_FreeHandle(id);
  }
  // data must hold at least PCP_kDatagramDataBytes bytes, because that many are copied whatever
  // its size; Request builds exactly that. The version and destination are written after
  // _PCP_FormatECBs so that these values are the ones sent. b goes back to the handle at the end
  // and must not be used after that.
  void Send(const uint8_t to[12], const std::vector<uint8_t>& data, uint16_t version) {
    fe::PCP_tECB* b = fe::_PCP_GetFreeECB(h);
    fe::_PCP_FormatECBs(h, b, fe::PCP_kKindIpxSend);
    fe::PCP_Put16(b->header + fe::PCP_kOffDatagramVersion, version);
    std::memcpy(b->header + fe::PCP_kOffDestination, to, 12);
    fe::GSPXHLP_GetLocalTarget(b, to, nullptr);
    std::memcpy(b->data, data.data(), fe::PCP_kDatagramDataBytes);
    fe::GSPXHLP_SendPacket(b, 0);
    fe::_PCP_ReturnECB(h, b);
  }
  // Polls the completed list and returns a copy of the first datagram found, or nullopt once the
  // ticks have passed. The default 12 ticks are about 0.66 s at 18.2 a second.
  std::optional<std::vector<uint8_t>> Take(uint16_t ticks = 12) {
    const uint16_t start = Marker();
    // The 16-bit difference survives a wrap: from 0xFFFE to 0x0005 is 7 ticks. Being signed, it
    // tops out at 32767, so a larger limit would never expire.
    while (static_cast<int16_t>(Marker() - start) < ticks) {
      if (fe::PCP_tECB* b = fe::PCP_ListRemove(&h->completed, nullptr, fe::PCP_ECBLink)) {
        std::vector<uint8_t> d(b->data, b->data + fe::PCP_kDatagramDataBytes);
        // The ECB goes back to listening, so its data can be overwritten from here on; the copy
        // has to come first.
        fe::GSPXHLP_ListenForPacket(b);
        return d;
      }
      // Yields so that the pump and the network can run; without it the reply could not arrive
      // while this loop spins.
      fe::GSPXHLP_Relinquish();
    }
    return std::nullopt;
  }
};

// Unset bytes stay zero, and a null name leaves the name field empty. strcpy checks no length, so
// the name and its terminator must fit between PCP_kDataName and the end of the datagram.
std::vector<uint8_t> Request(uint8_t message, uint8_t asked, uint16_t query_id, const char* name) {
  std::vector<uint8_t> d(fe::PCP_kDatagramDataBytes, 0);
  d[fe::PCP_kDataKind] = message;
  d[fe::PCP_kDataAskedKind] = asked;
  fe::PCP_Put16(d.data() + fe::PCP_kDataQueryId, query_id);
  if (name) std::strcpy(reinterpret_cast<char*>(d.data() + fe::PCP_kDataName), name);
  return d;
}

TEST(PumpStation, AnswersIdentifyRequestsAndAdvertisesBySap) {
  PumpWorld w;
  w.network = true;
  w.capture = w.Host("station.pcap");
  int answered = 0;
  w.client = [&] {
    ASSERT_EQ(fe::GSPXHLP_Open(), 0);
    {
      // Lives in an inner scope so that its destructor frees the handle before GSPXHLP_Close runs.
      Raw raw;
      ASSERT_NE(raw.h, nullptr);
      const uint8_t pump[12] = {0, 0, 0, 0x10, 0, 0, 0, 0x1B, 0, 0x01, 0x83, 0xD3};
      struct Case {
        uint8_t message, asked;
        const char* name;
        uint16_t version;
        bool answered;
      };
      uint16_t id = 0x3300;
      // Only asked kind 2 with version 0x0120 gets an answer, and then for messages 1 and 4, or
      // for message 2 when the name matches. Case is ignored, so "ws1PUMP" matches, but one extra
      // letter does not.
      for (const Case c : {Case{1, 2, nullptr, 0x0120, true}, Case{1, 1, nullptr, 0x0120, false},
                           Case{1, 4, nullptr, 0x0120, false}, Case{4, 2, nullptr, 0x0120, true},
                           Case{2, 2, "ws1PUMP", 0x0120, true}, Case{2, 2, "WS1PUMPX", 0x0120, false},
                           Case{1, 2, nullptr, 0x0210, false}, Case{3, 2, nullptr, 0x0120, false},
                           Case{9, 2, nullptr, 0x0120, false}}) {
        // Each case has its own id, 0x3301 to 0x3309, so the id check below catches a late reply
        // to an earlier request.
        ++id;
        raw.Send(pump, Request(c.message, c.asked, id, c.name), c.version);
        const auto reply = raw.Take();
        EXPECT_EQ(reply.has_value(), c.answered)
            << int{c.message} << "/" << int{c.asked} << "/" << (c.name ? c.name : "") << "/" << c.version;
        if (!reply) continue;
        ++answered;
        const std::vector<uint8_t>& d = *reply;
        EXPECT_EQ(d[0], fe::PCP_kMsgReply);
        // Bytes 2 and 3 are socket 0x8539, high byte first, the same one the registration test
        // finds at the end of the endpoint's address.
        EXPECT_EQ(d[2], 0x85);
        EXPECT_EQ(d[3], 0x39);
        EXPECT_EQ(fe::PCP_Get16(d.data() + 4), id);
        PCP_tStation got{};
        fe::PCP_DecodeStation(d.data() + 6, &got);
        EXPECT_EQ(got.kind, 2);
        EXPECT_EQ(got.sub_kind, 7);
        EXPECT_STREQ(got.name, "WS1PUMP");
        EXPECT_EQ(std::memcmp(got.password, kPassword, sizeof kPassword - 1), 0);
        EXPECT_EQ(got.reserved[0] | got.reserved[15], 0);
        EXPECT_EQ(got.mark, 1);
      }
    }
    fe::GSPXHLP_Close();
    // Long enough for two more advertisements.
    Pass(125000);
  };
  w.Run();
  EXPECT_EQ(answered, 3);

  bool ok = false;
  // The order of this list gives the column numbers used below: 0 is the time, 2 the hops, 10 the
  // packet type. The filter drops advertisements of other server types.
  const auto rows = nw::testing::TsharkFields(
      KV_TSHARK, w.capture,
      {"frame.time_relative", "ipxsap.server.name", "ipxsap.server.intermediate_networks",
       "ipxsap.server.network", "ipxsap.server.node", "ipxsap.server.socket", "ipxsap.packet_type",
       "ipx.len", "ipx.src.socket", "ipx.dst.node", "ipx.packet_type"},
      "ipxsap.server.type == 0x0599", &ok);
  ASSERT_TRUE(ok);
  // One advertisement at the start, two more during the 125 s wait (2 x 59.4 = 118.8 s) and the
  // closing one make four.
  ASSERT_GE(rows.size(), 4u);
  EXPECT_LE(rows.size(), 5u);
  for (size_t i = 0; i < rows.size(); ++i) {
    const nw::testing::TsharkRow& r = rows[i];
    EXPECT_EQ(r.Text(1), "KVPUMP_0120_000000100000001B0001") << i;
    // In SAP, 16 hops means the service is no longer reachable, so the last packet withdraws the
    // name at once instead of leaving it to age out.
    EXPECT_EQ(r.Num(2), i + 1 == rows.size() ? 16 : 1) << i;
    EXPECT_EQ(r.Num(5), 0x83d3);
    EXPECT_EQ(r.Num(6), 2);     // general service response
    // 30 bytes of IPX header, 2 of response type and 64 for one server entry: 96.
    EXPECT_EQ(r.Num(7), 96);
    EXPECT_EQ(r.Num(8), 0x83d3);
    EXPECT_EQ(r.Text(9), "ff:ff:ff:ff:ff:ff");
    EXPECT_EQ(r.Num(10), 0);
    EXPECT_EQ(r.Text(4), "00:00:00:1b:00:01");
    // After the first, every 1081 ticks (more than 1080 must have passed): about 59.4 s.
    if (i > 0 && i + 1 < rows.size()) {
      // The closing advertisement is left out of this check, since it goes out when the pump stops
      // and not when the period is up.
      const double gap = std::stod(r.Text(0)) - std::stod(rows[i - 1].Text(0));
      EXPECT_GT(gap, 59.2) << i;
      EXPECT_LT(gap, 59.6) << i;
    }
  }
}

TEST(PumpStation, TheSapPacketsBytes) {
  PumpWorld w;
  w.network = true;
  std::vector<uint8_t> packet, ecb_immediate;
  uint16_t ecb_socket = 0, fragments = 0, fragment_size = 0;
  w.setup.body = [&] {
    uint32_t id = 0;
    uint16_t socket = 0;
    ASSERT_EQ(fe::_PCP_AllocHandle(2, 0, &socket, &id), 0);
    fe::PCP_tHandle* h = fe::_PCP_FindHandle(id);
    fe::PCP_tECB* b = fe::_PCP_GetFreeECB(h);
    uint8_t p[fe::PCP_kSapPacketBytes];
    // The filler exposes any byte that PCP_BuildSapPacket leaves unwritten, such as the padding
    // after the name, which must be zero.
    std::memset(p, 0xCC, sizeof p);
    fe::PCP_BuildSapPacket(h, b, p);
    packet.assign(p, p + sizeof p);
    ecb_socket = b->ecb.socketNumber;
    ecb_immediate.assign(b->ecb.immediateAddress, b->ecb.immediateAddress + 6);
    fragments = b->ecb.fragmentCount;
    fragment_size = b->ecb.fragmentDescriptor[0].size;
    // The handle's own socket, in wire order, is the one advertised.
    EXPECT_EQ(packet[92], h->own[10]);
    EXPECT_EQ(packet[93], h->own[11]);
    // IPX chose this handle's socket, so the bytes are checked against the handle first and then
    // replaced, which lets the whole packet be compared with fixed bytes.
    packet[92] = 0x83;   // as on the station handle
    packet[93] = 0xD3;
    ecb_socket = 0xD383;
    fe::_PCP_ReturnECB(h, b);
    fe::_PCP_FreeHandle(id);
  };
  w.Run();
  std::vector<uint8_t> want(96, 0);
  const uint8_t head[] = {0xFF, 0xFF, 0x00, 0x60, 0x00, 0x00, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                          0xFF, 0xFF, 0x04, 0x52};
  std::memcpy(want.data(), head, sizeof head);
  // Bytes 18 to 29, the source address, are expected to be zero, as IPX fills them in on sending.
  // After them come the response type, 2, and the server type, 0x0599.
  want[30] = 0x00;
  want[31] = 0x02;
  want[32] = 0x05;
  want[33] = 0x99;
  const char name[] = "KVPUMP_0120_000000100000001B0001";
  static_assert(sizeof name - 1 == 32);
  // The name field is 48 bytes, 34 to 81; the 16 after these 32 characters stay zero.
  std::memcpy(want.data() + 34, name, 32);
  const uint8_t tail[] = {0, 0, 0, 0x10, 0, 0, 0, 0x1B, 0, 0x01, 0x83, 0xD3, 0x00, 0x01};
  std::memcpy(want.data() + 82, tail, sizeof tail);
  EXPECT_EQ(packet, want);
  EXPECT_EQ(ecb_socket, 0xD383);
  EXPECT_EQ(ecb_immediate, std::vector<uint8_t>(6, 0xFF));
  EXPECT_EQ(fragments, 1);
  EXPECT_EQ(fragment_size, 96);
}

TEST(PumpStation, TheAdvertisementIsDueAfter1080TicksOrWhenTheClockGoesBack) {
  struct Case {
    uint16_t now, last;
    bool due;
  };
  // The results fit an unsigned 16-bit difference above 1080. 0x0010 - 0xFFF0 wraps to 32, not
  // due; 0x0239 - 0xFC00 wraps to 1593, due. A clock gone back, 100 - 200, reads as 65436 and is
  // due at once.
  for (const Case c : {Case{1085, 5, false}, Case{1086, 5, true}, Case{0x0010, 0xFFF0, false},
                       Case{0x0239, 0xFC00, true}, Case{100, 200, true}, Case{7, 7, false},
                       Case{0x8000, 0x0000, true}}) {
    EXPECT_EQ(fe::PCP_SapDue(c.now, c.last), c.due) << c.now << " " << c.last;
  }
}

// Stands in for the server's own registration step, so the station is still unregistered when the
// body calls PCP_Register itself.
int16_t NoRegistration(const fe::pmp_tConfig*, uint8_t*, uint16_t*, fe::NL_tConnId) { return 0; }
int16_t NoDeregistration() { return 0; }

// Probes by opening the socket, and closes it again so that a later PCP_Register can have it.
bool StationSocketFree() {
  uint16_t s = fe::PCP_kStationSocket;
  if (fe::GSPXHLP_OpenSocket(&s) != 0) return false;
  fe::GSPXHLP_CloseSocket(s);
  return true;
}

TEST(PumpStation, RegistrationRefusalsAndFailuresUndoTheirSteps) {
  PumpWorld w;
  w.network = true;
  w.setup.on_start = [] {
    static const fe::RPCS_tRegistration hooks{&NoRegistration, &NoDeregistration};
    fe::RPCS_SetRegistration(&hooks);
  };
  w.setup.on_end = [] { fe::RPCS_SetRegistration(nullptr); };
  w.setup.body = [] {
    const PCP_tStation st = fe::PCP_PumpStation(fe::PMP_Hooks()->config);
    EXPECT_EQ(st.kind, 2);
    uint8_t addr[12] = {};
    uint16_t len = 12;
    const int16_t threads = fe::OS_ThreadCount();

    // The endpoint cannot listen: 1069, the station thread ended, the handle and socket freed.
    EXPECT_EQ(fe::PCP_Register(&st, addr, &len, 999), fe::PCP_kCannotListen);
    EXPECT_FALSE(fe::PCP_IsRegistered());
    EXPECT_EQ(fe::OS_ThreadCount(), threads);
    EXPECT_TRUE(StationSocketFree());

    // Every allocation failing in turn: a failure leaves nothing registered behind.
    int failures = 0;
    // The n-th allocation fails in round n. Once n exceeds the number PCP_Register makes, the call
    // succeeds and the loop ends with the station registered, which the checks after it rely on.
    for (int n = 1; n < 40; ++n) {
      win::InjectGlobalAllocFailure(n);
      const int16_t r = fe::PCP_Register(&st, nullptr, nullptr, -1);
      // Switched off before the checks, so that the injected failure cannot hit them.
      win::InjectGlobalAllocFailure(0);
      if (r == 0) break;
      ++failures;
      EXPECT_EQ(r, fe::PCP_kThreadFailed) << n;
      EXPECT_FALSE(fe::PCP_IsRegistered()) << n;
      EXPECT_EQ(fe::OS_ThreadCount(), threads) << n;
      EXPECT_TRUE(StationSocketFree()) << n;
    }
    EXPECT_GE(failures, 11);   // the handle, its ten blocks, the thread
    ASSERT_TRUE(fe::PCP_IsRegistered());
    EXPECT_FALSE(StationSocketFree());
    EXPECT_EQ(fe::OS_ThreadCount(), threads + 1);

    // A second registration is refused and changes nothing.
    EXPECT_EQ(fe::PCP_Register(&st, addr, &len, 999), fe::PCP_kAlreadyRegistered);
    EXPECT_TRUE(fe::PCP_IsRegistered());
    EXPECT_EQ(fe::OS_ThreadCount(), threads + 1);
    EXPECT_EQ(fe::PCP_Deregister(), 0);
    EXPECT_EQ(fe::OS_ThreadCount(), threads);
    EXPECT_TRUE(StationSocketFree());
    EXPECT_EQ(fe::PCP_Deregister(), fe::PCP_kNotRegistered);

    // With an endpoint: it listens on this workstation's address and the RPC socket.
    fe::NL_tInitInfo info;
    fe::NL_INIT(&info);
    fe::NL_tConnId ep = -1;
    // An odd result from NL_OPEN counts as failure; the other bits are ignored.
    ASSERT_EQ(fe::NL_OPEN(&ep) & 1, 0);
    EXPECT_EQ(fe::PCP_Register(&st, addr, &len, ep), 0);
    const uint8_t want[12] = {0, 0, 0, 0x10, 0, 0, 0, 0x1B, 0, 0x01, 0x85, 0x39};
    EXPECT_EQ(std::memcmp(addr, want, 12), 0);
    EXPECT_EQ(fe::PCP_Deregister(), 0);
  };
  w.Run();
  EXPECT_EQ(w.setup.server_state, 0);
}

}  // namespace
}  // namespace pumptest
