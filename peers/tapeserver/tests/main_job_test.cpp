// The main job against the real pump: a workstation's C: estimated, backed up, restored into
// another folder through PUMP_MSG redirection and compared; under seeded loss, duplicates and
// reordering; a pump that vanishes in the middle of a backup; the catalogue and media file of
// a session; jobs and sessions left running by a stopped server after its restart.
#include "peers/tapeserver/demo/main_job.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "peers/tapeserver/browse.h"
#include "peers/tapeserver/demo/pump_station.h"
#include "peers/tapeserver/jobs.h"
#include "peers/tapeserver/media_wire.h"
#include "peers/tapeserver/pump_caller.h"
#include "peers/tapeserver/pump_finder.h"
#include "peers/tapeserver/tape_server.h"
#include "peers/tapeserver/store.h"
#include "peers/tapeserver/stream_check.h"
#include "platform/fault/fault.h"
#include "platform/sim/testing.h"

namespace tapeserver::testing {
namespace {

namespace fs = std::filesystem;

class MainJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvmainjob_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ + "/S");
    run_.drive_c = root_ + "/C";
    run_.restore_dir = root_ + "/E";
    run_.server_dir = root_ + "/S";
    run_.seed = sim::testing::TestSeed(5);
  }
  void TearDown() override { fs::remove_all(root_); }

  void Put(const std::string& rel, const std::string& content) {
    const fs::path p = run_.drive_c + "/" + rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  static std::string Pattern(size_t n, int seed) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + seed + (i >> 9));
    return s;
  }
  void Tree() {
    Put("EMPTY.TXT", "");
    Put("ONE.TXT", "1");
    Put("A/B511.DAT", Pattern(511, 1));
    Put("A/B512.DAT", Pattern(512, 2));
    Put("A/B513.DAT", Pattern(513, 3));
    Put("A/MANY.DAT", Pattern(40000, 4));
    Put("D1/D2/D3/D4/D5/D6/D7/DEEP.TXT", "deep\r\n");
    // A read-only and a hidden file: DOS keeps their attributes in its sidecar of the folder.
    Put("R/RO.TXT", "read only");
    Put("R/HIDDEN.TXT", "hidden");
    Put("R/.kvattr", "HIDDEN.TXT 22 0 0000 0000 0\nRO.TXT 21 0 0000 0000 0\n");
    fs::create_directories(run_.drive_c + "/NOTHING");
  }
  // Every host file under `dir` (the DOS layer's sidecar files left out) with its bytes.
  static std::map<std::string, std::string> Files(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      const std::string rel = fs::relative(e.path(), dir).string();
      if (e.path().filename() == ".kvattr") continue;
      if (e.is_directory()) {
        out[rel + "/"] = "";
      } else {
        std::ifstream f(e.path(), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        out[rel] = s.str();
      }
    }
    return out;
  }
  std::string Seed() const { return "seed " + std::to_string(run_.seed); }

  std::string root_;
  demo::MainJob run_;
};

TEST_F(MainJobTest, ATreeComesBackByteForByteAndComparesEqual) {
  Tree();
  ASSERT_EQ(demo::RunMainJob(&run_), 0) << run_.failure << "\n" << run_.pump_log;
  ASSERT_TRUE(run_.estimate.ok) << run_.estimate.outcome;
  ASSERT_TRUE(run_.backup.ok) << run_.backup.outcome;
  ASSERT_TRUE(run_.restore.ok) << run_.restore.outcome;
  ASSERT_TRUE(run_.compare.ok) << run_.compare.outcome;
  // The pump was found by SAP and identified.
  EXPECT_EQ(run_.found_pump, "KVPUMP_0120_000000100000001B0001");
  EXPECT_EQ(run_.identified_as, "WS1PUMP");
  // Browsing through the stand-in lists the tree: every file with its size, every directory.
  EXPECT_EQ(run_.browse_failure, "");
  std::map<std::string, uint64_t> listed;
  size_t dirs = 0;
  for (const BrowseItem& it : run_.browse) {
    if (it.kind == 3) listed[it.name.substr(it.name.rfind('\x01') + 2)] = it.size;
    dirs += it.kind == 2;
  }
  // (Encoded names are in lower case.)
  const std::map<std::string, uint64_t> want = {{"empty.txt", 0}, {"one.txt", 1},   {"b511.dat", 511},
                                                {"b512.dat", 512}, {"b513.dat", 513}, {"many.dat", 40000},
                                                {"deep.txt", 6},   {"ro.txt", 9},     {"hidden.txt", 6}};
  EXPECT_EQ(listed, want);
  EXPECT_EQ(dirs, 10u);   // A, D1 .. D7, NOTHING, R
  // The estimate matches the tree and the backup.
  EXPECT_EQ(run_.estimate.potential.files, 9);
  // Each file's data counts in whole units: 1, 511, 512, 513, 40000 and 6 bytes.
  EXPECT_EQ(run_.estimate.potential.data_bytes, 512u + 512 + 512 + 1024 + 40448 + 512 + 512 + 512);
  EXPECT_EQ(run_.backup.files, 9u);
  EXPECT_EQ(run_.backup.failed_files, 0u);
  EXPECT_EQ(run_.backup.data_bytes, 0u + 1 + 511 + 512 + 513 + 40000 + 6 + 9 + 6);
  // Restored under E: exactly as C: holds it; the compare (sizes, data, attributes, times)
  // found nothing.
  EXPECT_EQ(Files(run_.restore_dir), Files(run_.drive_c));
  for (const PumpError& e : run_.compare.errors) EXPECT_EQ(e.code, 0) << e.path << " " << e.detail;
  // The read-only and hidden files came back read-only and hidden (with the archive bit that
  // a restore sets).
  std::ifstream side(run_.restore_dir + "/R/.kvattr");
  std::map<std::string, unsigned> attrs;
  std::string name;
  unsigned attr = 0, has = 0;
  std::string rest;
  while (side >> name >> std::hex >> attr >> std::dec >> has && std::getline(side, rest)) attrs[name] = attr;
  EXPECT_EQ(attrs["RO.TXT"] & 0x03, 0x01u);
  EXPECT_EQ(attrs["HIDDEN.TXT"] & 0x03, 0x02u);
  // The session is complete in its media file and in the store.
  Store store(run_.server_dir + "/tapeserver.db");
  auto sessions = store.Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].state, kMediaComplete);
  EXPECT_EQ(sessions[0].files, 9u);
  size_t good = 0;
  for (const auto& f : store.SessionFiles(sessions[0].id)) good += f.good;
  EXPECT_EQ(good, store.SessionFiles(sessions[0].id).size());
  // The sound session is in the media catalogue: its media file a medium of the runner's set.
  const auto disk = store.MediaSet(1, tapeserver::kRunnerMediaSet);
  ASSERT_TRUE(disk.has_value());
  const auto media = store.Media(disk->id, std::nullopt);
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(media[0].name, sessions[0].media);
  const auto on_medium = store.MediumSessions(media[0].id);
  ASSERT_EQ(on_medium.size(), 1u);
  EXPECT_EQ(on_medium[0].files, std::vector<uint32_t>{9});
  const auto runs = store.Runs();
  ASSERT_EQ(runs.size(), 4u);
  for (const auto& r : runs) EXPECT_EQ(r.state, kRunDone) << r.outcome;
  // The dump tool reads the session's media file whole.
  const std::string cmd = std::string(KV_KVDUMP) + " --summary " + run_.server_dir + "/" + sessions[0].media + " > /dev/null";
  const int st = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  // No password in any job's log.
  for (const auto& r : runs)
    for (const std::string& line : store.RunLog(r.job_id)) EXPECT_EQ(line.find("KV-PUMP-PASSWORD"), std::string::npos);
}

// What the browse procedures list once a job runner serves them: one level of the pump's tree
// asked of the pump itself (with the registration's password), and the catalogue of the
// session the backup recorded; and each finished job reported by the completion procedures.
TEST_F(MainJobTest, BrowsingListsThePumpAndTheCatalogueAndEveryJobIsCompleted) {
  Tree();
  struct Level {
    int16_t result = -1;
    std::vector<ListedItem> items;
  };
  std::map<std::string, Level> pump, catalogue;
  std::vector<std::pair<uint32_t, std::optional<Store::Completion>>> completions;
  std::map<uint32_t, Blob> records;
  const std::string c = std::string("WS1PUMP\x01\x08", 9) + "C\x01\x02";
  const std::string a = c + "a\x01\x03";
  run_.after_jobs = [&](TapeServer& ts) {
    auto list = [](BrowseSource& src, uint16_t flags, const std::string& path) {
      Level l;
      l.result = src.List(BrowseRequest{flags, path}, &l.items);
      return l;
    };
    pump["volumes"] = list(ts.client_source(), 0x25, std::string("WS1PUMP\x01\x08", 9));
    pump["dirs"] = list(ts.client_source(), 0x25, c);
    pump["files"] = list(ts.client_source(), 0x23, c);
    pump["a"] = list(ts.client_source(), 0x23, a);
    pump["unregistered"] = list(ts.client_source(), 0x23, std::string("NOBODY\x01\x08", 8) + "C\x01\x02");
    catalogue["dirs"] = list(ts.catalogue_source(), 0x25, c);
    catalogue["a"] = list(ts.catalogue_source(), 0x23, a);
    for (const Store::RunRow& r : ts.store().Runs()) {
      auto done = ts.store().CompletionOf(r.job_id);
      if (done && done->data_set) records[r.job_id] = ts.store().Set(done->data_set).value_or(std::pair<uint16_t, Blob>{}).second;
      completions.emplace_back(r.job_id, done);
    }
  };
  ASSERT_EQ(demo::RunMainJob(&run_), 0) << run_.failure << "\n" << run_.pump_log;
  ASSERT_TRUE(run_.backup.ok && run_.restore.ok && run_.compare.ok) << Seed();
  auto names = [](const Level& l) {
    std::vector<std::string> out;
    for (const ListedItem& it : l.items) out.push_back(it.path.substr(it.path.rfind('\x01', it.path.size() - 3) + 2));
    return out;
  };
  auto find = [](const Level& l, const std::string& tail) -> const ListedItem* {
    for (const ListedItem& it : l.items)
      if (it.path.size() >= tail.size() && it.path.compare(it.path.size() - tail.size(), tail.size(), tail) == 0) return &it;
    return nullptr;
  };
  // The pump's own levels: its volumes (C: and the demo's D: and E:), C:'s directories with
  // the subdirectory flag where they hold some, its files with sizes and dates.
  EXPECT_EQ(pump["volumes"].result, 0);
  ASSERT_NE(find(pump["volumes"], std::string("C\x01\x02", 3)), nullptr) << Seed();
  EXPECT_EQ(find(pump["volumes"], std::string("C\x01\x02", 3))->kind, kItemVolume);
  EXPECT_EQ(pump["dirs"].result, 0);
  const ListedItem* d1 = find(pump["dirs"], std::string("d1\x01\x03", 4));
  const ListedItem* r = find(pump["dirs"], std::string("r\x01\x03", 3));
  ASSERT_TRUE(d1 && r) << Seed();
  EXPECT_EQ(d1->attributes & kAttrSubdirs, kAttrSubdirs);
  EXPECT_EQ(r->attributes & kAttrSubdirs, 0);
  EXPECT_EQ(names(pump["files"]), (std::vector<std::string>{"empty.txt", "one.txt"}));
  EXPECT_EQ(pump["a"].result, 0);
  EXPECT_EQ(names(pump["a"]), (std::vector<std::string>{"b511.dat", "b512.dat", "b513.dat", "many.dat"}));
  const ListedItem* many = find(pump["a"], "many.dat");
  ASSERT_NE(many, nullptr);
  EXPECT_EQ(many->size, 40000u);
  EXPECT_EQ(many->kind, kItemFile);
  EXPECT_EQ(many->dates[72], 1) << "the modification date is present";
  EXPECT_EQ(pump["unregistered"].result, 1318) << "a client that is not registered";
  // The catalogue: the same items, held by the backup's session.
  EXPECT_EQ(catalogue["dirs"].result, 0);
  ASSERT_NE(find(catalogue["dirs"], std::string("d1\x01\x03", 4)), nullptr);
  EXPECT_EQ(find(catalogue["dirs"], std::string("d1\x01\x03", 4))->attributes & kAttrSubdirs, kAttrSubdirs);
  EXPECT_EQ(names(catalogue["a"]), names(pump["a"]));
  for (const ListedItem& it : catalogue["a"].items)
    EXPECT_EQ(it.sessions, std::vector<uint32_t>{run_.backup.session_id}) << it.path;
  const ListedItem* many_cat = find(catalogue["a"], "many.dat");
  ASSERT_NE(many_cat, nullptr);
  EXPECT_EQ(many_cat->size, 40000u);
  EXPECT_EQ(std::vector<uint8_t>(many_cat->dates.begin(), many_cat->dates.begin() + 18),
            std::vector<uint8_t>(many->dates.begin(), many->dates.begin() + 18))
      << "the catalogue's modification date is the pump's";
  // Every job completed with result 0 and a record of its figures.
  ASSERT_EQ(completions.size(), 4u);
  for (const auto& [job, done] : completions) {
    ASSERT_TRUE(done.has_value()) << "job " << job;
    EXPECT_EQ(done->state, 0) << "job " << job;
    const Blob& rec = records[job];
    ASSERT_EQ(rec.size(), 582u);
    EXPECT_EQ(rec[2] | rec[3] << 8, static_cast<int>(job));
    EXPECT_EQ(rec[6] | rec[7] << 8, 0);
  }
  // The estimate's record: its files at 68, its bytes at 80, as the console reads them.
  const Blob& est = records[completions[0].first];
  EXPECT_EQ(est[68] | est[69] << 8, run_.estimate.potential.files);
  uint64_t bytes = 0;
  for (int i = 7; i >= 0; --i) bytes = bytes << 8 | est[80 + static_cast<size_t>(i)];
  EXPECT_EQ(bytes, run_.estimate.potential.data_bytes);
  const Blob& backup = records[completions[1].first];
  EXPECT_EQ(static_cast<uint64_t>(backup[68] | backup[69] << 8), run_.backup.files);
}

// A job interrupted by a stop of the server leaves its operation open on the pump, which then
// refuses any other operation as busy (2345). The next job on that pump closes what the store
// says was left open, and runs.
TEST_F(MainJobTest, WhatAnInterruptedJobLeftOpenOnThePumpIsClosedByTheNextJob) {
  Tree();
  int16_t refused = 0, left_status = 0;
  RunResult after;
  size_t held_after = 99;
  run_.after_jobs = [&](TapeServer& ts) {
    FoundPump pump;
    ASSERT_TRUE(FindPump(ts, "WS1PUMP", &pump));
    PumpCaller c(ts.ipx(), ts.spx(), pump.rpc);
    auto call = [&](int16_t proc, const Elements& args, uint32_t* out = nullptr) {
      std::vector<uint8_t> reply;
      if (c.Call(proc, args, &reply) != kCallOk) return int16_t{-1};
      ReplyReader r(reply);
      int32_t result = -1;
      r.Int(&result);
      if (out) r.UInt(out);
      return static_cast<int16_t>(result);
    };
    // A backup opened as the stopped server's job did, and recorded as held.
    Elements open;
    std::array<uint8_t, 48> name{};
    std::memcpy(name.data(), "KVSERVER_0120_TAPE", 18);
    open.Ia5(name);
    open.Octets(demo::PumpStoredPassword());
    open.Int(1);
    uint32_t handle = 0;
    ASSERT_EQ(call(800, open, &handle), 0);
    ts.store().AddSet(kHeldOnPumpSetType, HeldOnPumpRecord("WS1PUMP", handle, 0, 0, 0));
    Elements second = open;
    uint32_t unused = 0;
    refused = call(800, second, &unused);
    // The next job, on a runner as the restarted server has.
    JobRunner runner(ts, ts.store(), run_.server_dir);
    RunSpec spec;
    spec.kind = RunKind::kEstimate;
    spec.pump = pump.rpc;
    spec.station = "WS1PUMP";
    after = runner.RunJob(runner.Submit(spec));
    Elements status;
    status.UInt(handle);
    left_status = call(804, status);
    held_after = ts.store().SetIds(kHeldOnPumpSetType).size();
  };
  ASSERT_EQ(demo::RunMainJob(&run_), 0) << run_.failure << "\n" << run_.pump_log;
  EXPECT_EQ(refused, 2345) << "the pump is busy with the left-over backup";
  EXPECT_TRUE(after.ok) << after.outcome << " " << Seed();
  EXPECT_EQ(left_status, 2336) << "the left-over operation is closed";
  EXPECT_EQ(held_after, 0u);
}

// A job that the operator stops at its media prompt (answer 2) ends as stopped: cancelled,
// with the code a console shows as aborted.
TEST_F(MainJobTest, AJobStoppedAtItsMediaPromptEndsAsStopped) {
  Tree();
  RunResult stopped;
  JobState state = JobState::kRunning;
  run_.after_jobs = [&](TapeServer& ts) {
    FoundPump pump;
    ASSERT_TRUE(FindPump(ts, "WS1PUMP", &pump));
    JobRunner runner(ts, ts.store(), run_.server_dir);
    RunSpec spec;
    spec.kind = RunKind::kBackup;
    spec.pump = pump.rpc;
    spec.station = "WS1PUMP";
    spec.volume = "C";
    spec.media_prompt = 3;
    const uint32_t id = runner.Submit(spec);
    ts.ipx().machine().Spawn("operator", [&ts, id] {
      while (!ts.store().Alert(id, 1)) ts.ipx().RelinquishControl();
      ts.store().AnswerAlert(id, 1, 2);
    });
    stopped = runner.RunJob(id);
    state = ts.store().Job(id)->state;
  };
  ASSERT_EQ(demo::RunMainJob(&run_), 0) << run_.failure << "\n" << run_.pump_log;
  EXPECT_FALSE(stopped.ok);
  EXPECT_TRUE(stopped.stopped) << stopped.outcome << " " << Seed();
  EXPECT_EQ(state, JobState::kCancelled);
}

// The pump is KVPumpW, started from WIN.INI: its log list tells the backup, and its window,
// opened during the backup, is on the screenshot.
TEST_F(MainJobTest, KvPumpWServesTheJobsAndIsShownDuringTheBackup) {
  Tree();
  run_.screenshot = root_ + "/during_backup.png";
  ASSERT_EQ(demo::RunMainJob(&run_), 0) << run_.failure << "\n" << run_.pump_log;
  EXPECT_TRUE(run_.backup.ok && run_.restore.ok && run_.compare.ok) << Seed();
  EXPECT_NE(run_.pump_log.find("Registering PUMP as WS1PUMP"), std::string::npos) << run_.pump_log;
  EXPECT_NE(run_.pump_log.find("PUMP backup task done. WS1PUMP"), std::string::npos) << run_.pump_log;
  EXPECT_EQ(run_.pump_log.find("KV-PUMP-PASSWORD"), std::string::npos) << "the password is never shown";
  // The status follows the jobs the stand-in runs, back to idle between and after them.
  std::string shown;
  for (const std::string& s : run_.pump_statuses) shown += s + "; ";
  size_t from = 0;
  for (const char* status :
       {"Enumerating", "Data Potential In Progress", "Backup In Progress", "Restore In Progress", "Compare In Progress"}) {
    const size_t at = shown.find(status, from);
    EXPECT_NE(at, std::string::npos) << status << " after the one before, in: " << shown << Seed();
    if (at != std::string::npos) from = at;
  }
  ASSERT_FALSE(run_.pump_statuses.empty());
  EXPECT_EQ(run_.pump_statuses.back(), "Idle") << shown;
  EXPECT_TRUE(run_.screenshot_written);
  std::error_code ec;
  EXPECT_GT(fs::file_size(run_.screenshot, ec), 1000u);
}

TEST_F(MainJobTest, LossDuplicatesAndReorderingLoseNothing) {
  Tree();
  const uint64_t base = run_.seed;
  for (uint64_t k = 0; k < 3; ++k) {
    run_.seed = base + k;
    run_.loss = 0.04;
    run_.duplicate = 0.03;
    run_.reorder = 0.03;
    fs::remove_all(run_.restore_dir);
    fs::remove_all(run_.server_dir);
    fs::create_directories(run_.server_dir);
    ASSERT_EQ(demo::RunMainJob(&run_), 0) << run_.failure << " " << Seed();
    ASSERT_TRUE(run_.backup.ok && run_.restore.ok && run_.compare.ok)
        << run_.backup.outcome << " / " << run_.restore.outcome << " / " << run_.compare.outcome << " " << Seed();
    EXPECT_EQ(Files(run_.restore_dir), Files(run_.drive_c)) << Seed();
    for (const PumpError& e : run_.compare.errors) EXPECT_EQ(e.code, 0) << e.path << " " << Seed();
  }
}

TEST_F(MainJobTest, APumpThatVanishesMidBackupFailsTheJobAndNothingIsGood) {
  Put("BIG.DAT", Pattern(200000, 9));
  bool cut = false;
  run_.during_backup = [&](net::Internetwork& inet, uint64_t bytes) {
    if (!cut && bytes >= 3 * 16384) {
      cut = true;
      inet.SetFaults(net::NetworkNumber::FromU32(0x10), {.drop = 1.0});
    }
  };
  demo::RunMainJob(&run_);
  ASSERT_TRUE(cut) << Seed();
  EXPECT_FALSE(run_.backup.ok);
  EXPECT_FALSE(run_.backup.outcome.empty());
  Store store(run_.server_dir + "/tapeserver.db");
  auto sessions = store.Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].state, kMediaFailed);
  for (const auto& f : store.SessionFiles(sessions[0].id)) EXPECT_FALSE(f.good);
  EXPECT_FALSE(store.MediaSet(1, tapeserver::kRunnerMediaSet).has_value()) << "a failed session is no medium";
  const auto runs = store.Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].state, kRunFailed);
  EXPECT_EQ(runs[1].outcome, run_.backup.outcome);
}

// On the pump's machine: BUSY.TXT is held by another program (sharing violation) for its first
// three opens, UNREAD.DAT can never be opened. With the busy-file wait the pump waits and
// retries and backs BUSY.TXT up whole; UNREAD.DAT is a failed file of a good session.
TEST_F(MainJobTest, ABusyFileIsWaitedForAndAnUnreadableFileFailsInsideAGoodSession) {
  Put("BUSY.TXT", Pattern(1500, 6));
  Put("UNREAD.DAT", Pattern(700, 7));
  Put("OK.TXT", "fine");
  int busy_opens = 0;
  fault::Report seen;
  run_.on_pump_start = [&busy_opens] {
    fault::Plan plan;
    plan.sites = fault::Bit(fault::Site::kDosOpen);
    plan.match = [&busy_opens](const fault::Call& c) {
      std::string n(c.name);
      for (char& ch : n) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (n.find("UNREAD.DAT") != std::string::npos) return true;
      return n.find("BUSY.TXT") != std::string::npos && busy_opens++ < 3;
    };
    plan.nth = 1;
    plan.every = true;
    plan.error = 32;   // sharing violation: an unreadable file is as good as one never released
    fault::Arm(plan);
  };
  run_.on_pump_end = [&seen] {
    seen = fault::Stats();
    fault::Disarm();
  };
  run_.backup_options = 0x0001;   // wait for busy files
  run_.busy_wait_s = 10;
  run_.after_backup = [] { return false; };
  ASSERT_EQ(demo::RunMainJob(&run_), 0) << run_.failure << "\n" << run_.pump_log;
  ASSERT_GE(seen.fired, 4u) << Seed();
  ASSERT_TRUE(run_.backup.ok) << run_.backup.outcome << " " << Seed() << "\n" << run_.pump_log;
  EXPECT_EQ(run_.backup.files, 3u);
  EXPECT_EQ(run_.backup.failed_files, 1u);
  EXPECT_NE(run_.pump_log.find("Waiting on file busy.txt "), std::string::npos) << run_.pump_log;
  int busy_records = 0;
  for (const PumpError& e : run_.backup.errors) busy_records += e.kind == 5;
  EXPECT_GE(busy_records, 1);
  Store store(run_.server_dir + "/tapeserver.db");
  auto sessions = store.Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].state, kMediaComplete);
  std::map<std::string, bool> good;
  for (const auto& f : store.SessionFiles(sessions[0].id)) {
    if (f.kind != static_cast<int>(ItemKind::kFile)) continue;
    const std::string name(f.name.begin(), f.name.end());
    good[name.substr(name.rfind('\x01') + 2)] = f.good;
  }
  EXPECT_EQ(good, (std::map<std::string, bool>{{"busy.txt", true}, {"ok.txt", true}, {"unread.dat", false}}));
}

// A server that stopped while a job ran leaves it "running" and its session "being written";
// opening the store again marks both failed, and keeps what was done.
TEST_F(MainJobTest, AJobRunningWhenTheServerStoppedIsFailedAfterTheRestart) {
  const std::string db = run_.server_dir + "/tapeserver.db";
  uint32_t job = 0, session = 0, done = 0;
  {
    Store s(db);
    ASSERT_TRUE(s.ok()) << s.status();
    Store::RunRow r;
    r.kind = 1;
    r.pump = "WS1PUMP";
    r.state = kRunDone;
    done = s.AddRun(r);
    r.state = kRunRunning;
    job = s.AddRun(r);
    auto row = s.Job(job);
    ASSERT_TRUE(row.has_value());
    row->state = JobState::kRunning;
    s.UpdateJob(*row);
    Store::SessionRow sr;
    sr.job_id = job;
    sr.pump = "WS1PUMP";
    sr.state = kMediaWriting;
    session = s.AddSession(sr);
  }
  Store s(db);
  s.FailInterrupted("the file server stopped while the job ran");
  ASSERT_TRUE(s.Run(job) && s.Run(done) && s.Session(session));
  EXPECT_EQ(s.Run(job)->state, kRunFailed);
  EXPECT_EQ(s.Run(job)->outcome, "the file server stopped while the job ran");
  EXPECT_EQ(s.Run(done)->state, kRunDone);
  EXPECT_EQ(s.Session(session)->state, kMediaFailed);
  ASSERT_TRUE(s.Job(job).has_value());
  EXPECT_EQ(s.Job(job)->state, JobState::kEnded) << "the job manager's row ended too";
  EXPECT_NE(s.Job(job)->status_code, 0);
  EXPECT_EQ(s.Job(done)->state, JobState::kQueued) << "rows of other runs are left alone";
}

}  // namespace
}  // namespace tapeserver::testing
