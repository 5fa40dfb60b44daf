// The log list's line of a job the runner runs: added with the job's first log line (status
// "In Progress", its name and type from its first record, the start time from the server's
// clock), so that its log is listed and grows while the job runs; its status and error count
// set when the job's completion is recorded.
#include <algorithm>
#include <cstring>

#include "common/util/datetime.h"
#include "peers/tapeserver/tape_server.h"
#include "peers/tapeserver/typed_call.h"
#include "tsiface/adm_records.h"
#include "tsiface/jbm_records.h"

namespace tapeserver {

namespace {

constexpr uint16_t kInProgress = 1, kCompleted = 4, kCompletedWithError = 5;

rpc::ADM_tSummStat LineOf(const Blob& b) {
  rpc::ADM_tSummStat s{};
  std::memcpy(&s, b.data(), std::min(b.size(), sizeof s));
  return s;
}

Blob BlobOf(const rpc::ADM_tSummStat& s) {
  Blob b(sizeof s);
  std::memcpy(b.data(), &s, sizeof s);
  return b;
}

}  // namespace

void TapeServer::NoteJobLog(uint32_t job_id) {
  if (job_id == 0 || !logged_jobs_.insert(job_id).second) return;
  if (store_->LogOf(job_id)) return;   // a line of its own already (a fixture's)
  rpc::ADM_tSummStat s{};
  s.job_id = job_id;
  s.status = kInProgress;
  const std::vector<Blob> records = store_->JobRecords(job_id);
  if (!records.empty() && records[0].size() >= sizeof(rpc::JBM_tJobInfo)) {
    rpc::JBM_tJobInfo info{};
    std::memcpy(&info, records[0].data(), sizeof info);
    s.job_type = info.spec.job_type;
    std::memcpy(s.name, info.name, std::min(sizeof s.name, sizeof info.name));
    s.name[sizeof s.name - 1] = '\0';
  }
  rpc::DT_FromTime(static_cast<int32_t>(server_.machine()->CalendarSeconds()), &s.time);
  store_->PutLogOf(job_id, BlobOf(s));
}

void TapeServer::NoteJobLogEnded(uint32_t job_id, int16_t result) {
  if (logged_jobs_.count(job_id) == 0) return;
  const auto line = store_->LogOf(job_id);
  if (!line) return;
  rpc::ADM_tSummStat s = LineOf(*line);
  s.status = result == 0 ? kCompleted : kCompletedWithError;
  if (const auto job = store_->Job(job_id)) s.errors = job->errors;
  store_->PutLogOf(job_id, BlobOf(s));
}

}  // namespace tapeserver
