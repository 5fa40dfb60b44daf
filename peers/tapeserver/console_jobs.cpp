// The console's jobs run by the job runner (console_jobs.h).
#include "peers/tapeserver/console_jobs.h"

#include <algorithm>
#include <cstring>

#include "peers/tapeserver/console_restores.h"
#include "peers/tapeserver/tape_server.h"


namespace tapeserver {

namespace {

constexpr uint16_t kRuleSetType = 20;
constexpr uint16_t kDeviceSetType = 2;
constexpr uint16_t kMediaTypeFile = 3;
constexpr uint16_t kRuleInclude = 0x0001;
constexpr size_t kJobRecordSize = 446;
constexpr uint16_t kJobMediaType = 1;
constexpr size_t kMediaSetNameSize = 54;
constexpr size_t kOffType = 8, kOffStartMode = 10, kOffFlags = 12, kOffMediaSet = 146, kOffSelection = 150,
                 kOffDatabase = 162;
constexpr char kDiskDeviceSet[] = "DISK";

uint16_t U16(const Blob& b, size_t at) { return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0; }
uint32_t U32(const Blob& b, size_t at) { return uint32_t{U16(b, at)} | uint32_t{U16(b, at + 2)} << 16; }

}  // namespace

std::vector<Blob> ConsoleRuleRecords(const Blob& set) {
  std::vector<Blob> out;
  size_t at = 0;
  while (at + 10 <= set.size()) {
    const size_t n = 10 + size_t{U16(set, at + 4)} + U16(set, at + 6) + U16(set, at + 8);
    if (n == 10 || at + n > set.size()) break;
    out.emplace_back(set.begin() + static_cast<long>(at), set.begin() + static_cast<long>(at + n));
    at += n;
  }
  return out;
}

namespace {

// A rule's path (its first part without the zero).
std::string PathOf(const Blob& rule) {
  const size_t n = U16(rule, 4);
  if (rule.size() < 10 + n || n == 0) return "";
  std::string p(rule.begin() + 10, rule.begin() + static_cast<long>(10 + n));
  if (const size_t z = p.find('\0'); z != std::string::npos) p.resize(z);
  return p;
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
    at = sep + 2;
  }
  return out;
}

}  // namespace

std::optional<RunSpec> ConsoleRunSpec(const Blob& first, const std::vector<Blob>& rules) {
  if (first.size() < kJobRecordSize) return std::nullopt;
  const uint16_t type = U16(first, kOffType);
  if ((type != 0 && type != 20) || U16(first, kOffStartMode) != 1) return std::nullopt;
  RunSpec spec;
  spec.kind = type == 0 ? RunKind::kBackup : RunKind::kEstimate;
  spec.options = U32(first, kOffFlags);
  for (const Blob& r : rules) {
    if ((U16(r, 0) & kRuleInclude) == 0) continue;
    const std::vector<std::string> parts = Components(PathOf(r));
    if (parts.empty() || parts[0].empty()) continue;
    spec.station = parts[0];
    spec.volume = parts.size() > 1 && !parts[1].empty() ? parts[1] : "C";
    break;
  }
  for (const Blob& r : rules) {
    const std::string p = PathOf(r);
    if (!spec.station.empty() && p.compare(0, spec.station.size() + 1, spec.station + "\x01") == 0) spec.rules.push_back(r);
  }
  return spec;
}

ConsoleJobs::ConsoleJobs(TapeServer& ts, JobRunner& runner) : ts_(ts), runner_(runner) {
  ts_.OnJobSubmitted([this](uint32_t id) { Submitted(id); });
}

ConsoleJobs::~ConsoleJobs() { ts_.OnJobSubmitted(nullptr); }

void ConsoleJobs::Submitted(uint32_t job_id) {
  Store& store = ts_.store();
  const std::vector<Blob> records = store.JobRecords(job_id);
  if (records.empty()) return;
  std::vector<Blob> rules;
  if (const auto set = store.Set(U32(records[0], kOffSelection)); set && set->first == kRuleSetType) rules = ConsoleRuleRecords(set->second);
  const std::optional<RunSpec> spec = ConsoleRunSpec(records[0], rules);
  if (!spec) {
    // A restore or compare: one run per record (console_restores.h).
    if (StartConsoleRestore(ts_, runner_, job_id, records)) started_.push_back(job_id);
    return;
  }
  Store::RunRow row;
  row.kind = static_cast<int>(spec->kind);
  row.pump = spec->station;
  row.state = kRunQueued;
  row.spec = EncodeRunSpec(*spec);
  store.AddRunFor(job_id, row);
  started_.push_back(job_id);
  JobRunner* runner = &runner_;
  // Not on the submitting call's fiber: the console has its answer first.
  ts_.ipx().machine().Spawn("console-job", [runner, job_id] { runner->RunJob(job_id); });
}

bool ConsoleJobMediaSet(Store& store, uint32_t job_id, std::string* name, uint32_t* db) {
  const std::vector<Blob> records = store.JobRecords(job_id);
  if (records.empty() || records[0].size() < kJobRecordSize) return false;
  const auto set = store.Set(U32(records[0], kOffMediaSet));
  if (!set || set->first != kJobMediaType || set->second.empty()) return false;
  // The name ends at its zero, within its field.
  const Blob& b = set->second;
  const size_t limit = std::min(b.size(), kMediaSetNameSize);
  size_t n = 0;
  while (n < limit && b[n] != 0) ++n;
  if (n == 0) return false;
  name->assign(b.begin(), b.begin() + static_cast<long>(n));
  *db = U32(records[0], kOffDatabase);
  if (*db == 0) *db = 1;
  return true;
}

void AddDiskMediaAndDevices(TapeServer& ts) {
  Store& store = ts.store();
  if (!store.MediaSet(1, kRunnerMediaSet)) ts.AddMediaSet(kRunnerMediaSet, "", kMediaTypeFile, 1);
  for (const uint32_t id : store.SetIds(kDeviceSetType)) {
    const auto set = store.Set(id);
    if (set && set->second.size() >= 32 && std::strncmp(reinterpret_cast<const char*>(set->second.data()), kDiskDeviceSet, 32) == 0)
      return;
  }
  // The file drive and its own device set, as a device scan records them.
  ts.AddDrive(static_cast<int16_t>(kMediaTypeFile), 1, kDiskDeviceSet);
  ts.ScanDrives();
}

}  // namespace tapeserver
