// The console's jobs run by the job runner (console_jobs.h).
#include "peers/tapeserver/console_jobs.h"

#include <algorithm>
#include <cstring>

#include "peers/tapeserver/console_restores.h"
#include "peers/tapeserver/record_blob.h"
#include "peers/tapeserver/tape_server.h"
#include "tsiface/jbm_records.h"

namespace tapeserver {

namespace {

namespace rpc = KV_PROGRAM_NS;

// Takes jobs the console has submitted and hands them to the job runner. The server's submit
// callback leads to Submitted, which loads the job's records and rule set and asks ConsoleRunSpec
// for a backup or estimate run. When there is none, the records go to StartConsoleRestore instead.
// The other functions find the media set a job names and set up a disk media set and drive.
constexpr uint16_t kRuleSetType = 20;
constexpr uint16_t kDeviceSetType = 2;
constexpr uint16_t kMediaTypeFile = 3;
constexpr size_t kJobRecordSize = sizeof(rpc::JBM_tJobInfo);
constexpr uint16_t kJobMediaType = 1;
constexpr size_t kMediaSetNameSize = 54;
constexpr char kDiskDeviceSet[] = "DISK";

// The operation's option bits: the first four bytes of the job's option area.
uint32_t OptionFlags(const rpc::JBM_tJobInfo& job) {
  uint32_t v = 0;
  // Lowest byte first, whatever the host's byte order: 01 02 00 00 gives 0x0201.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(job.spec.options.area[i]);
  return v;
}

// The components of an encoded path: the names before each 01 xx separator.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < path.size()) {
    const size_t sep = path.find('\x01', at);
    if (sep == std::string::npos) {
      out.push_back(path.substr(at));
      break;
    }
    out.push_back(path.substr(at, sep - at));
    // Skips 0x01 and its code byte. A closing separator adds no empty name, so SRV 01 08 C 01 02
    // gives SRV and C.
    at = sep + 2;
  }
  return out;
}

}  // namespace

std::optional<RunSpec> ConsoleRunSpec(const Blob& first, const std::vector<Blob>& rules) {
  if (first.size() < kJobRecordSize) return std::nullopt;
  const auto job = FromBlob<rpc::JBM_tJobInfo>(first);
  const uint16_t type = job.spec.job_type;
  // Only types 0 and 20 with start mode 1 get a run here; anything else returns nothing, which
  // Submitted takes as the cue to try a restore or compare.
  if ((type != 0 && type != 20) || job.spec.options.start_mode != 1) return std::nullopt;
  RunSpec spec;
  spec.kind = type == 0 ? RunKind::kBackup : RunKind::kEstimate;
  spec.options = OptionFlags(job);
  // The first including rule with a station name fixes both station and volume, and the volume
  // falls back to C when the rule stops at the station.
  for (const Blob& r : rules) {
    if (!IsIncludeRule(r)) continue;
    const std::vector<std::string> parts = Components(PatternOf(r));
    if (parts.empty() || parts[0].empty()) continue;
    spec.station = parts[0];
    spec.volume = parts.size() > 1 && !parts[1].empty() ? parts[1] : "C";
    break;
  }
  // A second pass over the whole set, because excluding rules and rules placed before the chosen
  // one must be kept too, in their order. The 0x01 in the comparison ends the name, so station
  // SRV1 does not take the rules of SRV10. Without a station the run is still returned, with no
  // rules.
  for (const Blob& r : rules) {
    const std::string p = PatternOf(r);
    if (!spec.station.empty() && p.compare(0, spec.station.size() + 1, spec.station + "\x01") == 0) spec.rules.push_back(r);
  }
  return spec;
}

ConsoleJobs::ConsoleJobs(TapeServer& ts, JobRunner& runner) : ts_(ts), runner_(runner) {
  ts_.OnJobSubmitted([this](uint32_t id) { Submitted(id); });
}

// The callback holds `this`, so it has to be cleared before the object goes.
ConsoleJobs::~ConsoleJobs() { ts_.OnJobSubmitted(nullptr); }

void ConsoleJobs::Submitted(uint32_t job_id) {
  Store& store = ts_.store();
  const std::vector<Blob> records = store.JobRecords(job_id);
  if (records.empty()) return;
  std::vector<Blob> rules;
  if (records[0].size() >= kJobRecordSize) {
    const uint32_t selection = FromBlob<rpc::JBM_tJobInfo>(records[0]).spec.selection_set_id;
    // A missing set or one of another type leaves the rules empty, and the run then names no
    // station.
    if (const auto set = store.Set(selection); set && set->first == kRuleSetType) rules = SplitRules(set->second);
  }
  const std::optional<RunSpec> spec = ConsoleRunSpec(records[0], rules);
  if (!spec) {
    // A restore or compare: one run per record (console_restores.h).
    StartConsoleRestore(ts_, runner_, job_id, records);
    return;
  }
  runner_.SubmitFor(job_id, *spec);
  // The fiber captures the runner and the id but not this object, so the runner has to outlive it.
  JobRunner* runner = &runner_;
  // Not on the submitting call's fiber: the console has its answer first.
  ts_.ipx().machine().Spawn("console-job", [runner, job_id] { runner->RunJob(job_id); });
}

// Reads the first record only; `name` and `db` are left alone whenever it returns false.
bool ConsoleJobMediaSet(Store& store, uint32_t job_id, std::string* name, uint32_t* db) {
  const std::vector<Blob> records = store.JobRecords(job_id);
  if (records.empty() || records[0].size() < kJobRecordSize) return false;
  const auto job = FromBlob<rpc::JBM_tJobInfo>(records[0]);
  const auto set = store.Set(job.spec.media_set_id);
  if (!set || set->first != kJobMediaType || set->second.empty()) return false;
  // The name ends at its zero, within its field.
  const Blob& b = set->second;
  const size_t limit = std::min(b.size(), kMediaSetNameSize);
  size_t n = 0;
  while (n < limit && b[n] != 0) ++n;
  if (n == 0) return false;
  name->assign(b.begin(), b.begin() + static_cast<long>(n));
  *db = job.spec.database_id;
  // A job record with database 0 means database 1 here.
  if (*db == 0) *db = 1;
  return true;
}

void AddDiskMediaAndDevices(TapeServer& ts) {
  Store& store = ts.store();
  if (!store.MediaSet(1, kRunnerMediaSet)) ts.AddMediaSet(kRunnerMediaSet, "", kMediaTypeFile, 1);
  for (const uint32_t id : store.SetIds(kDeviceSetType)) {
    const auto set = store.Set(id);
    // The size test comes first because the comparison may read up to 32 bytes. The constant's
    // closing zero is compared too, so a set named DISK2 does not count as present.
    if (set && set->second.size() >= 32 && std::strncmp(reinterpret_cast<const char*>(set->second.data()), kDiskDeviceSet, 32) == 0)
      return;
  }
  // The file drive and its own device set, as a device scan records them.
  ts.AddDrive(static_cast<int16_t>(kMediaTypeFile), 1, kDiskDeviceSet);
  ts.ScanDrives();
}

}  // namespace tapeserver
