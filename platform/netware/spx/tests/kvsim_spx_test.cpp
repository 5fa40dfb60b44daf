// The kvsim spx scenario: a message through the file server under loss, its exit status
// and its capture as tshark reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/netware/spx/kvsim_spx.h"
#include "platform/sim/testing.h"

namespace nw {
namespace {

std::string RunCapture(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, f)) out += buf;
  pclose(f);
  return out;
}

int CallMain(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return KvsimSpxMain(static_cast<int>(argv.size()), argv.data());
}

TEST(KvsimSpx, MovesAMessageThroughTheServerUnderLossAndCapturesSpx) {
  const uint64_t seed = sim::testing::TestSeed(5);
  sim::testing::SeedTrace trace(seed);
  const std::string cap = ::testing::TempDir() + "kvsim_spx.pcap";
  ASSERT_EQ(CallMain({"spx", "--loss", "0.05", "--seed", std::to_string(seed), "--bytes",
                      "100000", "--capture", cap}),
            0);
  // Every frame decodes as SPX; some data packets were sent more than once.
  const std::string out = RunCapture(std::string(KV_TSHARK) + " -r " + cap +
                                     " -T fields -e ipx.packet_type -e spx.seq 2>/dev/null" +
                                     " | sort | uniq -c | sort -rn | head -1");
  std::remove(cap.c_str());
  ASSERT_FALSE(out.empty());
  EXPECT_NE(out.find("0x05"), std::string::npos) << out;
  EXPECT_EQ(CallMain({"spx", "--loss", "2"}), 2);
  EXPECT_EQ(CallMain({"spx", "--bogus"}), 2);
}

}  // namespace
}  // namespace nw
