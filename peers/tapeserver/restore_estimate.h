// Restore and compare estimates in the stand-in: a job of linked records of job type 22
// (restore estimate) or 23 (compare estimate), one record per session, completes as soon as it
// is queued, from the catalogue the browse procedures list. Record i counts the files that its
// session holds, that its rule set selects (the last rule that matches is an include rule),
// and that no session of its exclude set holds: what a restore of that record would take.
//
// Its completion answers ADM_LinkedJobCompleted with the number of linked records, job result
// 0, and the ids of one result set per record (set type 10, 582 bytes: u32 at 2 the estimate
// job's id, u32 file count at 68, u64 byte count at 80), four bytes each.
//
// A rule set saved for a session (ADM_SaveRuleSet with a session id) is remembered as that
// session's; a record whose rule set names no session counts nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "peers/tapeserver/store.h"

namespace tapeserver {

class TapeServer;

constexpr uint16_t kRestoreEstimateType = 22, kCompareEstimateType = 23;
constexpr uint16_t kEstimateResultSetType = 10;
constexpr size_t kEstimateResultSize = 582;

// True when the records are a restore or compare estimate's.
bool IsRestoreEstimate(const std::vector<Blob>& records);
// Completes the estimate job (see above); nothing while the server holds estimates.
void CompleteRestoreEstimate(TapeServer& ts, uint32_t job_id, const std::vector<Blob>& records);

}  // namespace tapeserver
