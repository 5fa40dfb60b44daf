// The RPC server and the pump procedures end to end: a client on a second workstation calls
// the pump through the client stubs (or with hand-made messages) over NLTRANS and SPX.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/rpc/rpc_call.h"
#include "netlib/nlimport/nlimport.h"
#include "pump/pmp_client.h"
#include "pump/pmp_item.h"
#include "pump/pmp_procs.h"
#include "pump/tests/pump_helpers.h"
#include "pump/tests/pump_world.h"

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
  RPC_tAddrDesc desc() { return RPC_tAddrDesc{12, address}; }
};

// Items of one enumeration on an open browse connection.
std::vector<std::string> ItemsOf(NL_tConnId* conn, uint32_t h, const std::vector<uint8_t>& rule,
                                 int16_t* end) {
  std::vector<std::string> out;
  uint8_t item[512];
  int16_t len = 0;
  int16_t r = rPMP_ItemGetFirst(conn, h, static_cast<int16_t>(rule.size()), rule.data(), &len, item);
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
  uint32_t bad_handle = 9;
  NL_tConnId bad_conn = 9;
  w.client = [&] {
    Pump p;
    uint8_t wrong[32];
    std::memcpy(wrong, p.password, 32);
    wrong[31] ^= 1;
    bad_pw = rPMP_OpenItemGetFirst(p.desc(), &bad_conn, &bad_handle, wrong, PMP_kTypeEnumerate);

    NL_tConnId conn = -1;
    uint32_t h = 0;
    ASSERT_EQ(rPMP_OpenItemGetFirst(p.desc(), &conn, &h, p.password, PMP_kTypeEnumerate), 0);
    EXPECT_NE(conn, -1);
    volumes = ItemsOf(&conn, h, Rule(0x0025, "WS1PUMP<8>"), &vol_end);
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
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(tree_end, PMP_kNoMore);
  const std::vector<std::string> want = {
      "WS1PUMP<8>C<2>autoexec.bat", "WS1PUMP<8>C<2>autoexec.old", "WS1PUMP<8>C<2>dos<3>",
      "WS1PUMP<8>C<2>dos<3>edit.com", "WS1PUMP<8>C<2>dos<3>sub<3>", "WS1PUMP<8>C<2>dos<3>sub<3>x.txt",
  };
  // The fixture's own files (KV, WINDOWS) come too; the listed ones appear in this order.
  std::vector<std::string> seen;
  for (const std::string& t : tree)
    if (std::find(want.begin(), want.end(), t) != want.end()) seen.push_back(t);
  EXPECT_EQ(seen, want) << "seed " << w.seed();
  EXPECT_EQ(closed_item, 0);
  EXPECT_NE(w.log.find("rPMP_Close \n"), std::string::npos) << w.log;
}

}  // namespace
KV_PROGRAM_END
