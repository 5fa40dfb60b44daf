// The library's packets as an outside decoder reads them: a named server and a caller on two
// workstations with a file server, captured to pcap and decoded by tshark. The SAP
// identification packets (at once, and with hops 16 at close), the connection requests of
// both legs of the handshake, the 2-byte socket message with End-of-Message and the
// terminations must all decode as valid IPX, SPX and SAP.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "netlib/nltrans/internal.h"
#include "netlib/nltrans/nltrans.h"
#include "netlib/nltrans/tests/names_fixture.h"
#include "platform/netware/ipx/tests/tshark_fields.h"
#include "platform/sim/testing.h"

namespace nltrans {
namespace {

using nw::testing::TsharkFields;
using nw::testing::TsharkRow;

// A socket word (wire bytes in memory order) as the number on the wire.
int64_t WireNumber(uint16_t word) { return ((word & 0xFF) << 8) | (word >> 8); }

std::string Output(const std::string& command) {
  std::string text;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return "popen failed";
  char line[512];
  while (std::fgets(line, sizeof line, p)) text += line;
  if (::pclose(p) != 0) text += "(tshark failed)";
  return text;
}

TEST(Capture, SapAndTheHandshakeDecodeInTshark) {
  if (::access(KV_TSHARK, X_OK) != 0) GTEST_SKIP() << "tshark is not installed";
  const sim::testing::TempFolder temp;
  const std::string path = temp.File("nltrans_capture.pcap");
  testing::NameWorld w;
  w.AddWorkstation("server");
  w.AddWorkstation("caller");
  ASSERT_EQ(w.StartCapture(path), net::Status::kOk);
  bool registered = false;
  uint16_t name_socket = 0, own_socket = 0;
  w.Run({
      [&](nw::ClientStack&) {
        ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
        ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
        NL_tConnId l = -1, fresh = -1;
        ASSERT_EQ(NL_OPEN(&l), NL_kOk);
        uint8_t at[12];
        uint16_t len = 12;
        std::copy(NL_kUnspecified, NL_kUnspecified + 12, at);
        ASSERT_EQ(NL_REGISTER("KVCAP", at, &len, l), NL_kOk);
        name_socket = static_cast<uint16_t>(at[10] | (at[11] << 8));
        own_socket = nlw::L().endpoints[static_cast<size_t>(l)].socket;
        registered = true;
        ASSERT_EQ(NL_OPEN(&fresh), NL_kOk);
        ASSERT_EQ(NL_ACCEPT(l, fresh, nullptr, nullptr), NL_kOk);
        std::swap(l, fresh);
        char buf[16];
        uint16_t n = 0;
        EXPECT_EQ(NL_RECEIVE(fresh, buf, sizeof buf, &n), NL_kOk);
        EXPECT_EQ(NL_SEND(fresh, buf, n), NL_kOk);
        EXPECT_EQ(NL_RECEIVE(fresh, buf, sizeof buf, &n), NL_kClosed);
        EXPECT_EQ(NL_CLOSE(fresh), NL_kOk);
        EXPECT_EQ(NL_CLOSE(l), NL_kOk);   // the name goes down: hops 16
        EXPECT_EQ(NL_RESET(), NL_kOk);
        EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
      },
      [&](nw::ClientStack&) {
        ASSERT_EQ(_NL_WIN3_LIBINIT_(), NL_kOk);
        ASSERT_EQ(NL_INIT(nullptr), NL_kOk);
        testing::Await([&] { return registered; });
        testing::Pass(500);
        uint8_t at[12];
        uint16_t len = 12;
        ASSERT_EQ(NL_FIND("KVCAP", at, &len), NL_kOk);
        char reply[16];
        uint16_t n = 0;
        EXPECT_EQ(NL_ONESHOT(at, 12, "ping", 4, reply, sizeof reply, &n), NL_kOk);
        EXPECT_EQ(std::string(reply, n), "ping");
        EXPECT_EQ(NL_RESET(), NL_kOk);
        EXPECT_EQ(_NL_WIN3_DEINIT_(), NL_kOk);
      },
  });
  w.StopCapture();
  ASSERT_NE(name_socket, 0);

  // SAP: the server's identification packets for the name, as tshark decodes them.
  bool ok = false;
  const std::vector<TsharkRow> sap = TsharkFields(
      KV_TSHARK, path,
      {"ipxsap.packet_type", "ipxsap.server.name", "ipxsap.server.type", "ipxsap.server.socket",
       "ipxsap.server.intermediate_networks", "ipx.packet_type", "ipx.dst.socket"},
      "ipxsap.server.name == \"KVCAP\"", &ok);
  ASSERT_TRUE(ok);
  ASSERT_GE(sap.size(), 2u);
  for (const TsharkRow& r : sap) {
    EXPECT_EQ(r.Num(0), 2);                          // general service response
    EXPECT_EQ(r.Num(2), 15);
    EXPECT_EQ(r.Num(3), WireNumber(name_socket));
    EXPECT_EQ(r.Num(5), 4);                          // IPX packet type of SAP
    EXPECT_EQ(r.Num(6), 0x0452);
  }
  EXPECT_EQ(sap.front().Num(4), 1);                  // sent at once on registration
  EXPECT_EQ(sap.back().Num(4), 16);                  // going down at close

  // SPX: every frame of packet type 5 decodes with all its fields.
  const std::vector<TsharkRow> spx = TsharkFields(
      KV_TSHARK, path,
      {"ipx.packet_type", "spx.ctl", "spx.type", "spx.src", "spx.dst", "ipx.len",
       "ipx.src.socket", "ipx.dst.socket", "data.data"},
      "ipx.packet_type == 5", &ok);
  ASSERT_TRUE(ok);
  ASSERT_FALSE(spx.empty());
  int requests_to_name = 0, requests_to_own = 0, socket_messages = 0, terminations = 0;
  for (const TsharkRow& r : spx) {
    std::string line;
    for (const std::string& f : r.fields) line += f + " ";
    for (size_t i = 0; i < 8; ++i) EXPECT_TRUE(r.Has(i)) << i << ": " << line;
    const int64_t control = nw::testing::SpxControlByte(r.Num(1));
    if ((control & 0x80) && r.Num(4) == 0xFFFF) {   // a connection request
      if (r.Num(7) == WireNumber(name_socket)) ++requests_to_name;
      if (r.Num(7) == WireNumber(own_socket)) ++requests_to_own;
    }
    if (r.Num(5) == 44 && (control & 0x10) && r.Num(6) == WireNumber(name_socket)) {
      ++socket_messages;
      std::string bytes = r.Text(8);
      bytes.erase(std::remove(bytes.begin(), bytes.end(), ':'), bytes.end());
      char want[5];
      std::snprintf(want, sizeof want, "%04llx", static_cast<long long>(WireNumber(own_socket)));
      EXPECT_EQ(bytes, want) << line;
    }
    if (r.Num(2) == 0xFE) ++terminations;
  }
  EXPECT_GE(requests_to_name, 1);    // the first leg, to the advertised socket
  EXPECT_GE(requests_to_own, 1);     // the second, to the socket the message named
  EXPECT_GE(socket_messages, 1);
  EXPECT_GE(terminations, 2);        // the first connection, and the one-shot's close

  // Nothing malformed, nothing tshark warns about.
  EXPECT_EQ(Output(std::string(KV_TSHARK) + " -r " + path +
                " -Y '_ws.malformed || _ws.expert.severity >= warning' 2>/dev/null"),
            "");
}

}  // namespace
}  // namespace nltrans
