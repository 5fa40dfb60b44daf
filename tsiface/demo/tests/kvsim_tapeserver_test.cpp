// "kvsim tapeserver" as a person runs it: the client finds the stand-in, its three calls
// succeed, the time it prints is the one the stand-in logged, and one seed gives one run.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "platform/sim/testing.h"

namespace {

using sim::testing::CommandResult;

CommandResult RunTapeServer(const std::string& args) {
  return sim::testing::RunCommand(std::string(KVSIM_PATH) + " tapeserver " + args + " 2>&1");
}

TEST(KvsimTapeServer, TheClientFindsTheStandInAndItsCallsAreLoggedInOrder) {
  const uint64_t seed = sim::testing::TestSeed(3);
  sim::testing::SeedTrace trace(seed);
  const CommandResult a = RunTapeServer("--seed " + std::to_string(seed));
  ASSERT_EQ(a.status, 0) << a.out;
  for (const char* line : {"find: KVSERVER_0120_TAPE at 00000101:000000000001:8539",
                           "ADM_OpenConn -> 0, connection ", "ADM_CloseConn -> 0", "done (0)"}) {
    EXPECT_NE(a.out.find(line), std::string::npos) << line << "\n" << a.out;
  }
  // The time the client prints is the one the stand-in sent; the ids run 1, 2, 3 on one
  // connection.
  std::smatch time;
  ASSERT_TRUE(std::regex_search(a.out, time, std::regex("ADM_GetSrvrTime -> 0, server time ([0-9]+) \\(")))
      << a.out;
  const std::string calls[] = {
      "conn 1 tid 1 proc 0 ADM_OpenConn() -> 0\n",
      "conn 1 tid 2 proc 528 ADM_GetSrvrTime() -> 0 time=" + time[1].str() + "\n",
      "conn 1 tid 3 proc 1 ADM_CloseConn() -> 0\n",
  };
  size_t at = a.out.find("call log");
  ASSERT_NE(at, std::string::npos) << a.out;
  for (const std::string& c : calls) {
    const size_t next = a.out.find(c, at);
    ASSERT_NE(next, std::string::npos) << c << a.out;
    at = next;
  }

  const CommandResult b = RunTapeServer("--seed " + std::to_string(seed));
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(a.out, b.out);
}

TEST(KvsimTapeServer, BadArgumentsAreRefused) {
  for (const char* args : {"--seed", "--seed x", "--bogus 1"}) EXPECT_EQ(RunTapeServer(args).status, 2) << args;
}

}  // namespace
