// Restore and compare estimates in the stand-in (restore_estimate.h).
#include "peers/tapeserver/restore_estimate.h"

#include <algorithm>
#include <set>
#include <string>

#include "peers/tapeserver/browse.h"
#include "peers/tapeserver/record_blob.h"
#include "peers/tapeserver/tape_server.h"
#include "tsiface/jbm_records.h"

namespace tapeserver {

namespace {

namespace rpc = KV_PROGRAM_NS;

// Works out what a restore or compare job would take by filtering the catalogue, and completes the
// job at once. For each record, the rule set leads to a session and to the clients to walk; the
// files found are then filtered by session, excluded sessions and rules. Totals go into one stored
// result set per record, and the completion carries the ids of those sets, so it is added last.
constexpr size_t kRecordSize = sizeof(rpc::JBM_tJobInfo);
constexpr uint16_t kRuleSetType = 20, kExcludeSetType = 22;

// Little-endian; the caller must ensure four bytes exist at the offset. The top byte is widened
// before its shift to keep it out of the sign bit.
uint32_t U32(const Blob& b, size_t at) {
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<uint32_t>(b[at + 3]) << 24;
}
void Put32(Blob* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Every file of the catalogue below the clients the rules name.
void Walk(BrowseSource& source, const std::string& path, int depth, std::vector<ListedItem>* files) {
  if (depth > 64) return;
  std::vector<ListedItem> level;
  BrowseRequest r;
  r.flags = kBrowseFiles | kBrowseDirs;
  r.path = path;
  // A level that cannot be listed adds nothing, and the walk goes on with its siblings.
  if (source.List(r, &level) != 0) return;
  for (ListedItem& item : level) {
    if (item.kind == kItemFile) {
      files->push_back(std::move(item));
    } else if (item.path != path) {
      // Skipping an item whose path equals its parent's avoids listing the same level again.
      Walk(source, item.path, depth + 1, files);
    }
  }
}

}  // namespace

bool IsRestoreEstimate(const std::vector<Blob>& records) {
  // The first record alone decides the type for the whole job.
  if (records.empty() || records[0].size() < kRecordSize) return false;
  const uint16_t type = FromBlob<rpc::JBM_tJobInfo>(records[0]).spec.job_type;
  return type == kRestoreEstimateType || type == kCompareEstimateType;
}

void CompleteRestoreEstimate(TapeServer& ts, uint32_t job_id, const std::vector<Blob>& records) {
  if (ts.hold_restore_estimates) return;
  Store& store = ts.store();
  std::string ids;
  for (const Blob& rec : records) {
    uint32_t files = 0;
    uint64_t bytes = 0;
    if (rec.size() >= kRecordSize) {
      const auto job = FromBlob<rpc::JBM_tJobInfo>(rec);
      const uint32_t rule_set = job.spec.selection_set_id;
      const auto found = ts.rule_set_sessions().find(rule_set);
      const uint32_t session = found != ts.rule_set_sessions().end() ? found->second : 0;
      const auto rules_set = store.Set(rule_set);
      std::set<uint32_t> excluded;
      if (const auto ex = store.Set(job.spec.exclude_set_id); ex && ex->first == kExcludeSetType && ex->second.size() >= 4) {
        const uint32_t n = U32(ex->second, 0);
        // The size check bounds a count that is too large: 12 bytes claiming five ids yield two.
        for (uint32_t k = 0; k < n && 4 + 4 * (k + 1) <= ex->second.size(); ++k) excluded.insert(U32(ex->second, 4 + 4 * k));
      }
      if (session != 0 && rules_set && rules_set->first == kRuleSetType) {
        const std::vector<Blob> rules = SplitRules(rules_set->second);
        // A set, so two rules on one client do not walk and count its files twice.
        std::set<std::string> clients;
        for (const Blob& r : rules) clients.insert(ClientOfPath(PatternOf(r)));
        std::vector<ListedItem> all;
        for (const std::string& c : clients)
          if (!c.empty()) Walk(ts.catalogue_source(), c + std::string{0x01, 0x08}, 0, &all);
        for (const ListedItem& item : all) {
          const auto& s = item.sessions;
          if (std::find(s.begin(), s.end(), session) == s.end()) continue;
          if (std::any_of(s.begin(), s.end(), [&](uint32_t x) { return excluded.count(x) != 0; })) continue;
          if (!Checked(rules, item.path, nullptr)) continue;
          ++files;
          bytes += item.size;
        }
      }
    }
    // Stored even when nothing was counted, so result ids stay in step with the records.
    Blob result(kEstimateResultSize, 0);
    Put32(&result, 2, job_id);
    Put32(&result, 68, files);
    // Low half first: 5 GiB, 0x140000000, is stored as 0x40000000 at 80 and 1 at 84.
    Put32(&result, 80, static_cast<uint32_t>(bytes));
    Put32(&result, 84, static_cast<uint32_t>(bytes >> 32));
    const uint32_t id = store.AddSet(kEstimateResultSetType, result);
    for (int i = 0; i < 4; ++i) ids.push_back(static_cast<char>(id >> (8 * i)));
  }
  ts.AddCompletion(job_id, static_cast<int16_t>(records.size() + ts.restore_estimate_extra_count), 0, {}, ids);
}

}  // namespace tapeserver
