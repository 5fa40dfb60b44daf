// KVPumpD serving the stand-in over its own network library and run time: calls with
// hand-made headers (a transaction id beyond 16 bits, an indefinite header left open, a
// request of 200 bytes), then a backup of the workstation's C:, its restore into E: and the
// compare, with the restored tree checked byte for byte.
#include "pump/kvpumpd/dos_job.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "peers/tapeserver/pump_caller.h"
#include "peers/tapeserver/tape_server.h"
#include "platform/sim/testing.h"

namespace kvpumpd::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Int(int64_t v) {
  int n = 1;
  while (n < 8 && !(v >= -(int64_t{1} << (8 * n - 1)) && v < (int64_t{1} << (8 * n - 1)))) ++n;
  Bytes b = {0x02, static_cast<uint8_t>(n)};
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A call header {xid, procedure, 0, 0, 1202}, definite or indefinite (with or without 00 00).
Bytes Header(int64_t xid, int64_t procedure, bool indefinite = false, bool closed = true) {
  const Bytes fields = Cat({Int(xid), Int(procedure), Int(0), Int(0), Int(1202)});
  if (!indefinite) return Cat({{0x30, static_cast<uint8_t>(fields.size())}, fields});
  return Cat({{0x30, 0x80}, fields, closed ? Bytes{0, 0} : Bytes{}});
}

std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().filename() == ".kvattr") continue;
    const std::string rel = fs::relative(e.path(), dir).string();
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

void Put(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

TEST(DosJob, KvPumpDAnswersHandMadeCallsAndItsDriveComesBackUnchanged) {
  const sim::testing::TempFolder folder;
  const std::string root = folder.path();
  DosJob run;
  run.seed = sim::testing::TestSeed(34);
  run.drive_c = root + "/C";
  run.restore_dir = root + "/E";
  run.server_dir = root + "/S";
  run.screenshot = root + "/shot.png";
  fs::create_directories(run.server_dir);
  Put(run.drive_c + "/EMPTY.TXT", "");
  Put(run.drive_c + "/ONE.TXT", "1");
  std::string big(20000, 0);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + (i >> 9));
  Put(run.drive_c + "/A/BIG.DAT", big);
  Put(run.drive_c + "/A/B/C/DEEP.TXT", std::string(535, 'd'));
  fs::create_directories(run.drive_c + "/NOTHING");

  struct Case {
    const char* what;
    Bytes request;
    Bytes reply;   // the whole reply message
  };
  // Unknown procedure 999: the reply is the header alone, with status 110.
  const std::vector<Case> cases = {
      {"transaction 70000 is answered as 4464", Header(70000, 999), {0x30, 0x07, 0x02, 0x02, 0x11, 0x70, 0x02, 0x01, 110}},
      {"transaction 7", Header(7, 999), {0x30, 0x06, 0x02, 0x01, 0x07, 0x02, 0x01, 110}},
      {"an indefinite header closed by 00 00", Header(8, 999, true), {0x30, 0x06, 0x02, 0x01, 0x08, 0x02, 0x01, 110}},
      // Not closed: the header does not decode (status 105, no transaction known).
      {"an indefinite header without 00 00", Header(9, 999, true, false), {0x30, 0x06, 0x02, 0x01, 0x00, 0x02, 0x01, 105}},
      // 200 bytes arrive whole (the run time reads them 64 at a time).
      {"a request of 200 bytes", Cat({Header(10, 999), Bytes(200 - Header(10, 999).size(), 0x05)}),
       {0x30, 0x06, 0x02, 0x01, 0x0A, 0x02, 0x01, 110}},
  };
  std::vector<std::pair<int, Bytes>> got;
  run.before_jobs = [&](tapeserver::TapeServer& ts, const nw::IpxAddress& pump) {
    tapeserver::PumpCaller caller(ts.ipx(), ts.spx(), pump);
    for (const Case& c : cases) {
      Bytes reply;
      const int rc = caller.RawCall(c.request, &reply);
      got.push_back({rc, reply});
    }
  };
  ASSERT_EQ(RunDosJob(&run), 0) << run.failure << " (seed " << run.seed << ")";
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i].first, 0) << cases[i].what;
    EXPECT_EQ(got[i].second, cases[i].reply) << cases[i].what;
  }
  EXPECT_EQ(run.found_pump, "KVPUMP_0120_000000100000001B0001");
  EXPECT_EQ(run.identified_as, "WS1DOSPUMP");
  ASSERT_TRUE(run.backup.ok) << run.backup.outcome;
  ASSERT_TRUE(run.restore.ok) << run.restore.outcome;
  ASSERT_TRUE(run.compare.ok) << run.compare.outcome;
  EXPECT_EQ(run.backup.files, 5u);   // the tree and the AUTOEXEC.BAT the boot wrote
  for (const tapeserver::PumpError& e : run.compare.errors) EXPECT_EQ(e.code, 0) << e.path << " " << e.detail;
  EXPECT_EQ(Files(run.restore_dir), Files(run.drive_c));
  // The screens: idle, the backup shown as it runs, the prompt after Q.
  EXPECT_NE(run.idle_screen.find("Status:           Idle"), std::string::npos);
  EXPECT_NE(run.backup_screen.find("Backup In Progress"), std::string::npos) << run.backup_screen;
  EXPECT_EQ(run.end_screen.find("Kestrova KV Pump"), std::string::npos) << run.end_screen;
  for (const char* f : {"/shot.png", "/shot-backup.png", "/shot-end.png"}) EXPECT_TRUE(fs::exists(root + f)) << f;
}

// KVTSR resident from AUTOEXEC.BAT: the stand-in's start request types the pump's command at
// the prompt, the pump serves the jobs, quits once idle, and KVTSR answers again.
TEST(DosJob, KvtsrStartsThePumpOnRequestAndTakesOverWhenItQuits) {
  const sim::testing::TempFolder folder;
  const std::string root = folder.path();
  DosJob run;
  run.seed = sim::testing::TestSeed(35);
  run.kvtsr = true;
  run.drive_c = root + "/C";
  run.restore_dir = root + "/E";
  run.server_dir = root + "/S";
  run.screenshot = root + "/shot.png";
  fs::create_directories(run.server_dir);
  Put(run.drive_c + "/A/ONE.TXT", std::string(600, '1'));
  ASSERT_EQ(RunDosJob(&run), 0) << run.failure << " (seed " << run.seed << ")";
  EXPECT_NE(run.resident_screen.find("Kestrova KV DOS TSR loaded."), std::string::npos) << run.resident_screen;
  EXPECT_NE(run.idle_screen.find("TSR Present"), std::string::npos) << run.idle_screen;
  ASSERT_TRUE(run.backup.ok) << run.backup.outcome;
  ASSERT_TRUE(run.compare.ok) << run.compare.outcome;
  EXPECT_EQ(Files(run.restore_dir), Files(run.drive_c));
  EXPECT_NE(run.end_screen.find("Last backup occurred at"), std::string::npos) << run.end_screen;
  EXPECT_TRUE(run.resumed) << "seed " << run.seed;
  for (const char* f : {"/shot-resident.png", "/shot.png", "/shot-backup.png", "/shot-resumed.png"})
    EXPECT_TRUE(fs::exists(root + f)) << f;
}

}  // namespace
}  // namespace kvpumpd::testing
