// The runs of the console's restore and compare jobs (console_restores.h).
#include "peers/tapeserver/console_restores.h"

#include "peers/tapeserver/tape_server.h"

namespace tapeserver {

namespace {

constexpr uint16_t kRuleSetType = 20, kRedirectionSetType = 21;
constexpr uint16_t kRuleInclude = 0x0001;
constexpr size_t kJobRecordSize = 446;
constexpr size_t kOffType = 8, kOffSelection = 150, kOffRedirection = 154;
constexpr uint16_t kRestore = 1, kCompare = 2;

uint16_t U16(const Blob& b, size_t at) { return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0; }
uint32_t U32(const Blob& b, size_t at) { return uint32_t{U16(b, at)} | uint32_t{U16(b, at + 2)} << 16; }

// Records of a stored rule set (10 bytes and three lengths) or redirection set (flat flag, two
// lengths, then the two paths).
std::vector<Blob> Split(const Blob& set, size_t header, size_t lengths) {
  std::vector<Blob> out;
  for (size_t at = 0; at + header <= set.size();) {
    size_t n = header;
    for (size_t k = 0; k < lengths; ++k) n += U16(set, at + header - 2 * (lengths - k));
    if (n == header || at + n > set.size()) break;
    out.emplace_back(set.begin() + static_cast<long>(at), set.begin() + static_cast<long>(at + n));
    at += n;
  }
  return out;
}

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
    const uint16_t type = U16(rec, kOffType);
    if (type != kRestore && type != kCompare) return {};
    RunSpec spec;
    spec.kind = type == kRestore ? RunKind::kRestore : RunKind::kCompare;
    const uint32_t selection = U32(rec, kOffSelection);
    const auto session = ts.rule_set_sessions().find(selection);
    if (session == ts.rule_set_sessions().end()) {
      if (why) *why = "the rule set names no session";
      return {};
    }
    spec.session_id = session->second;
    const auto rules = store.Set(selection);
    if (rules && rules->first == kRuleSetType) {
      for (const Blob& r : Split(rules->second, 10, 3)) {
        if ((U16(r, 0) & kRuleInclude) == 0) continue;
        const std::string path = Text(r, 10, U16(r, 4));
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
    if (const auto redirections = store.Set(U32(rec, kOffRedirection)); redirections && redirections->first == kRedirectionSetType) {
      for (const Blob& r : Split(redirections->second, 6, 2)) {
        const size_t source = U16(r, 2), target = U16(r, 4);
        std::string to = Text(r, 6 + source, target);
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
  Store& store = ts.store();
  std::vector<uint32_t> runs;
  for (size_t i = 0; i < specs.size(); ++i) {
    Store::RunRow row;
    row.kind = static_cast<int>(specs[i].kind);
    row.pump = specs[i].station;
    row.state = kRunQueued;
    row.session_id = specs[i].session_id;
    row.spec = EncodeRunSpec(specs[i]);
    if (i == 0) {
      store.AddRunFor(job_id, row);
      runs.push_back(job_id);
    } else {
      runs.push_back(store.AddRun(row));
    }
  }
  JobRunner* r = &runner;
  // Not on the submitting call's fiber: the console has its answer first.
  ts.ipx().machine().Spawn("console-restore", [r, runs] {
    for (const uint32_t id : runs) r->RunJob(id);
  });
  return true;
}

}  // namespace tapeserver
