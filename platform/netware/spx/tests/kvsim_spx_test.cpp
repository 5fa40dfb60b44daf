// The kvsim spx scenario: a message through the file server under loss, its exit status
// and its capture as tshark reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/netware/ipx/tests/tshark_fields.h"
#include "platform/netware/spx/kvsim_spx.h"
#include "platform/netware/spx/wire.h"
#include "platform/sim/testing.h"

namespace nw {
namespace {

int CallMain(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return KvsimSpxMain(static_cast<int>(argv.size()), argv.data());
}

TEST(KvsimSpx, MovesAMessageThroughTheServerUnderLossAndCapturesSpx) {
  const uint64_t seed = sim::testing::TestSeed(5);
  sim::testing::SeedTrace trace(seed);
  const sim::testing::TempFolder temp;
  const std::string cap = temp.File("kvsim_spx.pcap");
  ASSERT_EQ(CallMain({"spx", "--loss", "0.05", "--seed", std::to_string(seed), "--bytes",
                      "100000", "--capture", cap}),
            0);
  // Every frame decodes as SPX; some data packets were sent more than once.
  bool ok = false;
  const std::vector<testing::TsharkRow> rows = testing::TsharkFields(
      KV_TSHARK, cap, {"ipx.packet_type", "spx.ctl", "spx.seq"}, "", &ok);
  ASSERT_TRUE(ok);
  ASSERT_FALSE(rows.empty());
  std::map<int64_t, int> data_copies;   // data packets by sequence number
  for (const testing::TsharkRow& row : rows) {
    ASSERT_EQ(row.Num(0), kIpxTypeSpx) << row.Text(0);
    ASSERT_TRUE(row.Has(2));
    if ((testing::SpxControlByte(row.Num(1)) & kSpxSystemPacket) == 0) ++data_copies[row.Num(2)];
  }
  // Each data packet shows once per network it crosses (two); a resent one more often.
  int most = 0;
  for (const auto& [seq, n] : data_copies) most = std::max(most, n);
  EXPECT_GT(most, 2);
  EXPECT_EQ(CallMain({"spx", "--loss", "2"}), 2);
  EXPECT_EQ(CallMain({"spx", "--bogus"}), 2);
}

}  // namespace
}  // namespace nw
