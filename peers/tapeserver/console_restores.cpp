// The runs of the console's restore and compare jobs (console_restores.h).
#include "peers/tapeserver/console_restores.h"

#include "peers/tapeserver/record_blob.h"
#include "peers/tapeserver/tape_server.h"
#include "tsiface/jbm_records.h"

namespace tapeserver {

namespace {

namespace rpc = KV_PROGRAM_NS;

constexpr uint16_t kRuleSetType = 20, kRedirectionSetType = 21;
constexpr size_t kJobRecordSize = sizeof(rpc::JBM_tJobInfo);
constexpr uint16_t kRestore = 1, kCompare = 2;
constexpr size_t kRedirectionHead = 6;   // flag, the source's length, the target's length

uint16_t U16(const Blob& b, size_t at) { return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0; }

// The records of a stored redirection set: each its flag, two lengths, then the two paths (a
// record of no length or one cut short ends the list).
std::vector<Blob> SplitRedirections(const Blob& set) {
  std::vector<Blob> out;
  for (size_t at = 0; at + kRedirectionHead <= set.size();) {
    const size_t n = kRedirectionHead + size_t{U16(set, at + 2)} + U16(set, at + 4);
    if (n == kRedirectionHead || at + n > set.size()) break;
    out.emplace_back(set.begin() + static_cast<long>(at), set.begin() + static_cast<long>(at + n));
    at += n;
  }
  return out;
}

// n bytes from `at` up to a zero; empty when they do not lie inside b.
std::string Text(const Blob& b, size_t at, size_t n) {
  if (at + n > b.size()) return "";
  std::string s(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
  if (const size_t z = s.find('\0'); z != std::string::npos) s.resize(z);
  return s;
}

}  // namespace

std::vector<RunSpec> ConsoleRestoreSpecs(TapeServer& ts, const std::vector<Blob>& records, std::string* why) {
  std::vector<RunSpec> out;
  Store& store = ts.store();
  for (const Blob& rec : records) {
    if (rec.size() < kJobRecordSize) return {};
    const auto job = FromBlob<rpc::JBM_tJobInfo>(rec);
    const uint16_t type = job.spec.job_type;
    if (type != kRestore && type != kCompare) return {};
    RunSpec spec;
    spec.kind = type == kRestore ? RunKind::kRestore : RunKind::kCompare;
    const uint32_t selection = job.spec.selection_set_id;
    const auto session = ts.rule_set_sessions().find(selection);
    if (session == ts.rule_set_sessions().end()) {
      if (why) *why = "the rule set names no session";
      return {};
    }
    spec.session_id = session->second;
    const auto rules = store.Set(selection);
    if (rules && rules->first == kRuleSetType) {
      for (const Blob& r : SplitRules(rules->second)) {
        if (!IsIncludeRule(r)) continue;
        const std::string path = PatternOf(r);
        const size_t client = path.find("\x01\x08");
        if (client == std::string::npos || client == 0) continue;
        spec.station = path.substr(0, client);
        const size_t volume = path.find("\x01\x02", client + 2);
        if (volume != std::string::npos && volume > client + 2) spec.volume = path.substr(client + 2, volume - client - 2);
        break;
      }
    }
    if (spec.station.empty()) {
      if (why) *why = "the rule set names no pump";
      return {};
    }
    if (const auto redirections = store.Set(job.spec.redirection_set_id); redirections && redirections->first == kRedirectionSetType) {
      for (const Blob& r : SplitRedirections(redirections->second)) {
        const size_t source = U16(r, 2), target = U16(r, 4);
        std::string to = Text(r, kRedirectionHead + source, target);
        if (to.empty()) continue;
        // The items go under a folder (or a volume): the path ends with its code.
        if (to.size() < 2 || to[to.size() - 2] != '\x01') to += "\x01\x03";
        spec.redirect = to;
        break;
      }
    }
    out.push_back(spec);
  }
  return out;
}

bool StartConsoleRestore(TapeServer& ts, JobRunner& runner, uint32_t job_id, const std::vector<Blob>& records) {
  std::string why;
  const std::vector<RunSpec> specs = ConsoleRestoreSpecs(ts, records, &why);
  if (specs.empty()) return false;
  // The first record's run is the submitted job's own; each later one is a job of its own.
  runner.SubmitFor(job_id, specs[0]);
  std::vector<uint32_t> runs{job_id};
  for (size_t i = 1; i < specs.size(); ++i) runs.push_back(runner.Submit(specs[i]));
  JobRunner* r = &runner;
  // Not on the submitting call's fiber: the console has its answer first.
  ts.ipx().machine().Spawn("console-restore", [r, runs] {
    for (const uint32_t id : runs) r->RunJob(id);
  });
  return true;
}

}  // namespace tapeserver
