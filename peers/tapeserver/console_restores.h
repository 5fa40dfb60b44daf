// The runs of a restore or compare job the console submitted: one record per session (job type
// 1 restore, 2 compare), each naming its session through the rule set saved for it, the pump
// and volume through that rule set's first including rule, and where the items go through its
// redirection set.
//
// The job runner sends a session back whole and puts every item under one folder: a
// redirection of the volume itself (source "pump 01 08 volume 01 02") gives that folder (the
// target); a redirection of anything deeper is taken as its target's folder for the whole
// session. Without a redirection the items go back where they were.
#pragma once

#include <string>
#include <vector>

#include "peers/tapeserver/jobs.h"
#include "peers/tapeserver/store.h"

namespace tapeserver {

class TapeServer;

// The runs, in record order; none for a job that is not a restore or compare, or a record
// whose rule set names no session or no pump (*why says which).
std::vector<RunSpec> ConsoleRestoreSpecs(TapeServer& ts, const std::vector<Blob>& records, std::string* why);

// Runs a restore or compare job the console submitted, record after record, on a fiber of the
// server machine: the first record's run is the job's own, each later one a job of its own.
// False (nothing started) for any other job.
bool StartConsoleRestore(TapeServer& ts, JobRunner& runner, uint32_t job_id, const std::vector<Blob>& records);

}  // namespace tapeserver
