// Jobs the console submits, run by the job runner: a backup (job type 0) or a backup
// estimate (type 20) that starts at once, on the pump its rule set names. Scheduled jobs and
// other types stay queued, as before.
//
//   the console's 535, 537..., 536 ──► OnJobSubmitted(id) ──► the job's first record: type,
//   start mode, option flags, rule set ──► a run of the job (RunSpec: the pump the first
//   including rule names, its volume, the rules that name that pump) ──► RunJob on a fiber
//   of the server machine ──► its completion (606 answers it) and, for a backup, its session.
//
// Rules that name no pump (the whole network) are not sent: the pump takes only paths of its
// own. A rule set that names no pump makes a job that fails ("not on the network").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "peers/tapeserver/jobs.h"
#include "peers/tapeserver/store.h"

namespace tapeserver {

class TapeServer;

class ConsoleJobs {
 public:
  ConsoleJobs(TapeServer& ts, JobRunner& runner);
  ~ConsoleJobs();
  ConsoleJobs(const ConsoleJobs&) = delete;
  ConsoleJobs& operator=(const ConsoleJobs&) = delete;

 private:
  void Submitted(uint32_t job_id);

  TapeServer& ts_;
  JobRunner& runner_;
};

// The run a console's job record asks for (its rule set's records given); nothing for a job
// the runner does not run.
std::optional<RunSpec> ConsoleRunSpec(const Blob& first_record, const std::vector<Blob>& rules);

// The media set a console's job writes to: the name its job media record holds (a set of
// type 1 the job record names) and the job's database; false when the job names none.
bool ConsoleJobMediaSet(Store& store, uint32_t job_id, std::string* name, uint32_t* db);

// A media set on disk for the console's backups (the runner catalogues its sessions there)
// and a listed device set of the FILE type for it, unless they exist.
void AddDiskMediaAndDevices(TapeServer& ts);

}  // namespace tapeserver
