// The stand-in's store: its schema on a new and on an existing file, what it keeps across a
// reopen, and values that would change SQL if they were part of its text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include <filesystem>

#include "peers/tapeserver/jobs.h"
#include "peers/tapeserver/store.h"
#include "peers/tapeserver/tape_server.h"
#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/sim/world.h"

namespace tapeserver {
namespace {

class StoreFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(mkdtemp(dir_), nullptr);
    path_ = std::string(dir_) + "/tapeserver.db";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  char dir_[32] = "/tmp/store_test_XXXXXX";
  std::string path_;
};

TEST_F(StoreFile, KeepsWhatItHoldsAcrossAReopen) {
  uint32_t job = 0, set = 0;
  {
    Store s(path_);
    ASSERT_TRUE(s.ok()) << s.status();
    job = s.AddJob(JobState::kScheduled, {Blob(446, 1), Blob(446, 2)}, true);
    s.PutPump("PC1", Blob(314, 7));
    set = s.AddSet(17, Blob{1, 2, 3});
    s.AddAlert(job, 4, Blob(528, 9));
  }
  Store s(path_);   // the schema is created only where it is missing
  ASSERT_TRUE(s.ok()) << s.status();
  ASSERT_TRUE(s.Job(job).has_value());
  EXPECT_EQ(s.Job(job)->state, JobState::kScheduled);
  EXPECT_TRUE(s.Job(job)->linked);
  ASSERT_EQ(s.JobRecords(job).size(), 2u);
  EXPECT_EQ(s.JobRecords(job)[1][0], 2);
  EXPECT_EQ(s.Pump("pc1"), Blob(314, 7)) << "names compare without regard to case";
  ASSERT_EQ(s.Sets(17).size(), 1u);
  EXPECT_EQ(s.Sets(17)[0].first, set);
  EXPECT_EQ(s.PendingAlerts().size(), 1u);
  // Ids go on from where they were.
  EXPECT_GT(s.AddJob(JobState::kQueued, {}), job);
  // Deleting a job deletes its records.
  s.DeleteJob(job);
  EXPECT_TRUE(s.JobRecords(job).empty());
}

TEST(Store, NamesAreValuesNeverSql) {
  Store s(":memory:");
  ASSERT_TRUE(s.ok()) << s.status();
  const std::string names[] = {"O'Brien", "x'); DROP TABLE pumps; --", "\"quoted\"", "%_"};
  for (const std::string& n : names) s.PutPump(n, Blob(314, 1));
  for (const std::string& n : names) EXPECT_TRUE(s.Pump(n).has_value()) << n;
  EXPECT_FALSE(s.Pump("%").has_value()) << "no pattern matching";
  s.SetInUse("SET'1", true);
  EXPECT_TRUE(s.InUse("SET'1"));
  EXPECT_FALSE(s.InUse("SET"));
  EXPECT_TRUE(s.DeletePump("O'Brien"));
  EXPECT_FALSE(s.DeletePump("O'Brien"));
}

TEST(Store, AnUnusablePathIsReported) {
  Store s("/nonexistent-dir/tapeserver.db");
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.status().find("does not open"), std::string::npos) << s.status();
}

// The stand-in keeps its store in the file server's folder, where a later start finds it.
TEST_F(StoreFile, TheStandInKeepsItsStoreInTheFileServersFolder) {
  sim::World world({.seed = 1});
  net::Internetwork inet(&world);
  const net::NetworkNumber net = net::NetworkNumber::FromU32(0x10);
  inet.AddNetwork(net);
  boot::FileServerSettings fs{.networks = {net}};
  fs.config.folder = dir_;
  boot::FileServerMachine server(inet, fs);
  ASSERT_TRUE(server.ok()) << server.status();
  {
    TapeServer ts(inet, server.server());
    ASSERT_TRUE(ts.ok()) << ts.status();
    ts.AddPump("PC1", "secret");
  }
  EXPECT_TRUE(std::filesystem::exists(std::string(dir_) + "/kvtape.db"));
  TapeServer again(inet, server.server());
  ASSERT_TRUE(again.ok()) << again.status();
  EXPECT_TRUE(again.store().Pump("PC1").has_value());
  std::filesystem::remove_all(dir_);
}

// A job's spec as the runner keeps it: every field back, the media prompt included; a spec
// kept before the prompt existed reads with none; a cut spec does not read.
TEST(Store, RunSpecsReadBackWhatWasKept) {
  RunSpec spec;
  spec.kind = RunKind::kRestore;
  spec.station = "WS1PUMP";
  spec.volume = "D";
  spec.options = 0x401;
  spec.busy_wait_s = 30;
  spec.session_id = 12;
  spec.redirect = "WS1PUMP\x01\x02new";
  spec.media_prompt = 3;
  Blob b = EncodeRunSpec(spec);
  RunSpec back;
  ASSERT_TRUE(DecodeRunSpec(b, &back));
  EXPECT_EQ(back.kind, spec.kind);
  EXPECT_EQ(back.station, spec.station);
  EXPECT_EQ(back.volume, spec.volume);
  EXPECT_EQ(back.options, spec.options);
  EXPECT_EQ(back.busy_wait_s, spec.busy_wait_s);
  EXPECT_EQ(back.session_id, spec.session_id);
  EXPECT_EQ(back.redirect, spec.redirect);
  EXPECT_EQ(back.media_prompt, 3u);
  Blob old(b.begin(), b.end() - 4);
  back.media_prompt = 9;
  ASSERT_TRUE(DecodeRunSpec(old, &back));
  EXPECT_EQ(back.media_prompt, 0u);
  for (size_t cut : {size_t{1}, size_t{2}, size_t{3}, size_t{6}}) {
    Blob bad(b.begin(), b.end() - static_cast<ptrdiff_t>(cut));
    EXPECT_FALSE(DecodeRunSpec(bad, &back)) << cut;
  }
}

}  // namespace
}  // namespace tapeserver
