// "kvsim browse" as a person runs it: the sample tree, listed from the other workstation.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/sim/testing.h"
#include "pump/demo/kvsim_browse.h"

namespace {

// Runs the whole scenario on a fresh sample tree and checks the counts, the client's listing and
// the pump's log.
TEST(KvsimBrowse, ListsTheVolumesAndTheSampleTree) {
  const uint64_t seed = sim::testing::TestSeed(3);
  sim::testing::SeedTrace trace(seed);
  char tmpl[] = "/tmp/kvbrowsetestXXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  ASSERT_TRUE(pumpdemo::MakeSampleTree(tmpl));
  pumpdemo::BrowseRun run;
  run.drive_c = tmpl;
  run.seed = seed;
  EXPECT_EQ(pumpdemo::RunBrowse(&run), 0) << run.failure;
  std::filesystem::remove_all(tmpl);
  EXPECT_EQ(run.volumes, 2) << run.client_log;   // C: and the system's D:
  const std::string& log = run.client_log;
  // Indentation is part of the check: two spaces for DOS in the root, four for MEM.EXE inside it,
  // six for BANK.TXT under WORK\LETTERS.
  for (const char* line : {"pump WS1PUMP", "volume C:", "volume D:", "tree of C:", "  DOS\\",
                           "    MEM.EXE", "      BANK.TXT", "    EMPTY\\"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // MakeSampleTree does create this file, so its absence shows that it was left out of the
  // listing.
  EXPECT_EQ(log.find("WIN386.SWP"), std::string::npos) << log;
  EXPECT_NE(run.pump_log.find("rPMP_Close \n"), std::string::npos) << run.pump_log;
}

}  // namespace
