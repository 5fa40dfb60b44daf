// kvsim as a person runs it: the echo scenario repeats under one seed, output and capture,
// differs under another, and its capture decodes as IPX.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sim/testing.h"

namespace {

using sim::testing::CommandResult;
using sim::testing::RunCommand;

std::string Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}


std::string Echo(uint64_t seed, const std::string& capture) {
  return std::string(KVSIM_PATH) + " echo --count 8 --loss 0.3 --seed " + std::to_string(seed) +
         " --capture " + capture;
}

TEST(KvsimEcho, SameSeedSameRunOtherSeedOtherCapture) {
  const uint64_t seed = sim::testing::TestSeed(42);
  sim::testing::SeedTrace trace(seed);
  const sim::testing::TempFolder temp;
  const std::string p1 = temp.File("1.pcap"), p2 = temp.File("2.pcap"), p3 = temp.File("3.pcap");
  const CommandResult r1 = RunCommand(Echo(seed, p1)), r2 = RunCommand(Echo(seed, p2)), r3 = RunCommand(Echo(seed + 1, p3));
  ASSERT_EQ(r1.status, 0) << r1.out;
  ASSERT_EQ(r2.status, 0) << r2.out;
  auto without_path = [](std::string s, const std::string& path) {
    s.replace(s.find(path), path.size(), "FILE");
    return s;
  };
  EXPECT_EQ(without_path(r1.out, p1), without_path(r2.out, p2));
  const std::string c1 = Bytes(p1);
  EXPECT_GT(c1.size(), 24u);
  EXPECT_EQ(c1, Bytes(p2));
  EXPECT_NE(c1, Bytes(p3));
  // What an engineer reads: both clients, the hop across the router, the capture's name.
  EXPECT_NE(r1.out.find("client-a"), std::string::npos);
  EXPECT_NE(r1.out.find("client-b"), std::string::npos);
  EXPECT_NE(r1.out.find("rtt min/avg/max"), std::string::npos);
  EXPECT_NE(r1.out.find("capture: " + p1), std::string::npos);

  ASSERT_EQ(access("/usr/bin/tshark", X_OK), 0) << "tshark is not installed at /usr/bin/tshark";
  const CommandResult t = RunCommand("/usr/bin/tshark -r '" + p1 + "' -T fields -e ipx.dst.socket 2>/dev/null | sort | uniq -c");
  EXPECT_NE(t.out.find("0x0002"), std::string::npos) << t.out;   // requests to the echo socket
  EXPECT_NE(t.out.find("0x4000"), std::string::npos) << t.out;   // replies to the clients
}

TEST(KvsimEcho, BadArgumentsAreRefused) {
  for (const char* args : {"echo --loss 2", "echo --count x", "echo --bogus", "nosuchcommand"})
    EXPECT_EQ(RunCommand(std::string(KVSIM_PATH) + " " + args + " 2>/dev/null").status, 2) << args;
}

}  // namespace
