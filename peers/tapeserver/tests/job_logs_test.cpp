// The log list of the jobs the runner runs: each job's log is listed from its first line on,
// in progress while it runs, completed with its result and error count when it ends; its lines
// are what the log procedures page through.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "peers/tapeserver/demo/main_job.h"
#include "peers/tapeserver/store.h"
#include "peers/tapeserver/tape_server.h"
#include "peers/tapeserver/typed_call.h"
#include "platform/sim/testing.h"
#include "platform/sim/testing.h"
#include "tsiface/adm_records.h"

namespace tapeserver::testing {
namespace {

namespace fs = std::filesystem;

TEST(JobLogs, EveryJobTheRunnerRunsIsListedWithItsOutcome) {
  sim::testing::TempFolder dir;
  const std::string root = dir.path();
  fs::create_directories(root + "/S");
  fs::create_directories(root + "/C/A");
  std::ofstream(root + "/C/ONE.TXT", std::ios::binary) << "1";
  std::ofstream(root + "/C/A/TWO.TXT", std::ios::binary) << "22";
  demo::MainJob run;
  run.drive_c = root + "/C";
  run.restore_dir = root + "/E";
  run.server_dir = root + "/S";
  run.seed = sim::testing::TestSeed(31);
  std::map<uint32_t, rpc::ADM_tSummStat> listed;
  std::map<uint32_t, uint32_t> lines;
  size_t runs = 0;
  run.after_jobs = [&](TapeServer& ts) {
    for (const Blob& b : ts.store().Logs(0, 1000)) {
      rpc::ADM_tSummStat s{};
      std::memcpy(&s, b.data(), std::min(b.size(), sizeof s));
      listed[s.job_id] = s;
    }
    for (const Store::RunRow& r : ts.store().Runs()) {
      ++runs;
      lines[r.job_id] = ts.store().RunLogCount(r.job_id);
    }
  };
  ASSERT_EQ(demo::RunMainJob(&run), 0) << run.failure;
  ASSERT_TRUE(run.backup.ok) << run.backup.outcome;
  EXPECT_GE(runs, 4u) << "estimate, backup, restore and compare";
  EXPECT_EQ(listed.size(), runs);
  for (const auto& [id, n] : lines) {
    ASSERT_EQ(listed.count(id), 1u) << id;
    EXPECT_EQ(listed[id].status, 4) << "completed: " << id;
    EXPECT_EQ(listed[id].errors, 0) << id;
    EXPECT_GT(n, 1u) << id;
    EXPECT_NE(listed[id].time.years, 0) << "the start time is set: " << id;
  }
}

}  // namespace
}  // namespace tapeserver::testing
