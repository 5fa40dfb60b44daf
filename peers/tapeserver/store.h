// The stand-in's store: one SQLite database for everything the Tape Server keeps (in memory
// for tests, a file in the server's folder otherwise). The schema below is the stand-in's
// one schema; later parts add their tables to it. Every statement is prepared with
// parameters: no value from a caller is ever part of SQL text.
//
// Tables:
//   meta            key, value: counters and settings (the scrambled supervisor password)
//   jobs            id, state, status code, figures, monitoring, the job's mail box
//   job_records     the job's 446-byte records as stored, by index
//   logs            the log list: one 68-byte summary line per log
//   alerts          pending and answered operator alerts: the 528-byte mail as stored
//   devices         device id and its information record (as ADM_GetDevInfo sends it)
//   device_defaults the one record of ADM_GetDeviceDefaults
//   sets            the typed set store: id, 16-bit type, data (templates are type 17; rule,
//                   redirection, exclude and completion sets have types of the stand-in's)
//   completions     ended jobs: the state and value 606 and 607 answer, 607's text, the id
//                   of the completion data set (written by the job runner; fixtures now)
//   pumps           registered client pumps: the 314-byte record as stored
//   transfers       open transfers of job records in parts, and their parts
//   names_in_use    names of objects in use by active or scheduled jobs (media sets)
//   runs            what the job runner does with a job: kind, pump, state, outcome
//   run_log         the lines a running job writes, in order
//   sessions        backup sessions: job, pump, media file, state, figures
//   session_files   the catalogue of a session: one row per item of its stream
//   media_dbs       the media catalogue's databases: id and name (id 1 made with the store)
//   media_sets      media sets of a database: name, password (as the console scrambled it),
//                   the 135-byte property record
//   media_subsets   the subsets of a media set
//   media           media: set, subset, name, the 388-byte information record, the location
//                   (NULL: not rotated); the id is the medium's number
//   media_sessions  the sessions on a medium: the 134-byte record, 72 bytes per client, the
//                   clients' file counts
//
// Threading: used on the file server machine's thread and by the controller while the world
// does not run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tapeserver {

using Blob = std::vector<uint8_t>;

// The name of the media catalogue's first database.
inline constexpr char kDefaultMediaDb[] = "KVMEDIA";
// The media set of the job runner's media files (in the first database).
inline constexpr char kRunnerMediaSet[] = "KVDISK";

// Job states.
enum class JobState : int {
  kQueued = 0,       // waiting for its start
  kScheduled = 1,    // waiting for a scheduled time
  kRunning = 2,
  kSuspended = 3,
  kCancelling = 4,   // being cancelled
  kCancelled = 5,    // ended by a cancel
  kEnded = 6,
  kOnHold = 7,       // a queued job held back until it is released
};
bool JobActive(JobState s);   // running, suspended, cancelling
bool JobWaiting(JobState s);  // queued, scheduled, on hold

struct MediaSetRow {
  uint32_t id = 0;
  uint32_t db = 0;
  std::string name;
  Blob password;                // 32 bytes as the console sent them (zero: none)
  Blob property;                // MM_tMedProperty, 135 bytes
};

struct MediumRow {
  uint32_t id = 0;              // the medium's number
  uint32_t set_id = 0;
  std::string subset;
  std::string name;
  Blob info;                    // ADM_tMediumInfo, 388 bytes
  std::optional<std::string> location;   // none: the medium is not rotated
};

struct MediumSessionRow {
  uint32_t medium_id = 0;
  uint32_t idx = 0;
  Blob record;                  // ADM_tSessionRec, 134 bytes
  Blob clients;                 // 72 bytes per client
  std::vector<uint32_t> files;  // per client
};

struct JobRow {
  uint32_t id = 0;
  JobState state = JobState::kQueued;
  uint32_t status_code = 0;
  int16_t errors = 0;
  uint32_t elapsed_s = 0;
  uint32_t monitor_wait = 0;    // MonitorOn answers 1831 this many more times
  bool monitored = false;
  bool linked = false;          // its records are linked parts of one job
  uint32_t kept = 0;            // the value handed out with its records and taken back
  Blob mailbox;                 // 512 bytes
};

struct AlertRow {
  uint32_t seq = 0;             // walk order
  uint32_t job_id = 0;
  uint32_t alert_id = 0;
  Blob mail;                    // ADM_tErrorMail as stored
  bool cleared = false;
  int64_t answer = -1;          // -1 until answered
};

struct TransferRow {
  uint32_t handle = 0;
  int kind = 0;                 // 1 submit, 2 read, 3 replace
  uint32_t job_id = 0;
  uint32_t count = 0;
  uint32_t flag = 0;
  uint32_t kept = 0;
  uint32_t connection = 0;
};

class Store {
 public:
  // Opens (or creates) the database at `path`; ":memory:" keeps it in memory. Check ok().
  explicit Store(const std::string& path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  bool ok() const { return ok_; }
  const std::string& status() const { return status_; }

  // --- Meta ------------------------------------------------------------------------------
  std::optional<Blob> Meta(const std::string& key);
  void SetMeta(const std::string& key, const Blob& value);
  // The next value of a counter (1, 2, ...).
  uint32_t Next(const std::string& counter);

  // --- Jobs ------------------------------------------------------------------------------
  uint32_t AddJob(JobState state, const std::vector<Blob>& records, bool linked = false);
  std::optional<JobRow> Job(uint32_t id);
  void UpdateJob(const JobRow& row);
  void DeleteJob(uint32_t id);
  // Jobs whose state is one of `states`, by id, from the `start`-th on, at most `limit`.
  std::vector<JobRow> Jobs(const std::vector<JobState>& states, uint32_t start, uint32_t limit);
  std::vector<Blob> JobRecords(uint32_t id);
  void SetJobRecords(uint32_t id, const std::vector<Blob>& records);

  // --- Logs ------------------------------------------------------------------------------
  uint32_t AddLog(const Blob& line);
  std::vector<Blob> Logs(uint32_t start, uint32_t limit);
  // A job's summary line in the log list (its first field is the job id), and putting it in
  // place of the one there (or at the end).
  std::optional<Blob> LogOf(uint32_t job_id);
  void PutLogOf(uint32_t job_id, const Blob& line);

  // --- Alerts ----------------------------------------------------------------------------
  uint32_t AddAlert(uint32_t job_id, uint32_t alert_id, const Blob& mail);
  std::vector<AlertRow> PendingAlerts();
  std::optional<AlertRow> Alert(uint32_t job_id, uint32_t alert_id);
  void AnswerAlert(uint32_t job_id, uint32_t alert_id, uint32_t answer);

  // --- Devices ---------------------------------------------------------------------------
  void PutDevice(uint32_t id, const Blob& info);
  std::vector<uint32_t> DeviceIds();
  std::optional<Blob> Device(uint32_t id);
  void SetDeviceDefaults(const Blob& record);
  std::optional<Blob> DeviceDefaults();

  // --- Sets ------------------------------------------------------------------------------
  uint32_t AddSet(uint16_t type, const Blob& data);
  // (id, data) of every set of the type, by id.
  std::vector<std::pair<uint32_t, Blob>> Sets(uint16_t type);
  // Stores data under `id` (type included), replacing what the id held; false when no set
  // has the id.
  bool ReplaceSet(uint32_t id, uint16_t type, const Blob& data);
  // The set of that id: its type and data.
  std::optional<std::pair<uint16_t, Blob>> Set(uint32_t id);
  bool DeleteSet(uint32_t id);
  std::vector<uint32_t> SetIds(uint16_t type);

  // --- Completions -----------------------------------------------------------------------
  struct Completion {
    uint32_t job_id = 0;
    int16_t state = 0;
    uint32_t value = 0;
    std::optional<Blob> text;     // 607's text (NULL when absent)
    uint32_t data_set = 0;        // the completion data's set id (0: none)
  };
  void PutCompletion(const Completion& c);
  std::optional<Completion> CompletionOf(uint32_t job_id);
  // True when this store's database was made when it was opened.
  bool created() const { return created_; }

  // --- Pumps -----------------------------------------------------------------------------
  // Adds or replaces the registration of the record's name (names compare without regard to
  // case).
  void PutPump(const std::string& name, const Blob& record);
  std::optional<Blob> Pump(const std::string& name);
  bool DeletePump(const std::string& name);
  // The registration after position `after` (0: the first), and its position.
  std::optional<std::pair<uint32_t, Blob>> PumpAfter(uint32_t after);

  // --- Transfers -------------------------------------------------------------------------
  uint32_t OpenTransfer(const TransferRow& row);
  std::optional<TransferRow> Transfer(uint32_t handle);
  void AddPart(uint32_t handle, const Blob& record);
  std::vector<Blob> Parts(uint32_t handle);
  void CloseTransfer(uint32_t handle);

  // --- Media catalogue ------------------------------------------------------------------
  // Databases: names compare without regard to case. Adding a name that exists adds nothing
  // and gives the existing id.
  uint32_t AddMediaDb(const std::string& name);
  std::optional<uint32_t> MediaDb(const std::string& name);
  bool MediaDbExists(uint32_t id);
  std::vector<std::pair<uint32_t, std::string>> MediaDbs();   // by id
  // Media sets by database and name (names compare without regard to case); adding a name
  // that exists gives the existing id.
  uint32_t AddMediaSet(const MediaSetRow& row);
  std::optional<MediaSetRow> MediaSet(uint32_t db, const std::string& name);
  std::optional<MediaSetRow> MediaSetById(uint32_t id);
  std::vector<MediaSetRow> MediaSets(uint32_t db);             // by name
  void SetMediaSetProperty(uint32_t id, const Blob& property);
  void DeleteMediaSet(uint32_t id);                            // its subsets and media too
  bool AddSubset(uint32_t set_id, const std::string& name);    // false: it existed
  std::vector<std::string> Subsets(uint32_t set_id);           // by name
  bool DeleteSubset(uint32_t set_id, const std::string& name); // its media too
  uint32_t AddMedium(const MediumRow& row);                    // returns its number
  std::optional<MediumRow> Medium(uint32_t id);
  std::optional<MediumRow> FindMedium(uint32_t set_id, const std::string& subset,
                                      const std::string& name);
  // The media of a set, of one subset or (nullopt) all, by subset and name.
  std::vector<MediumRow> Media(uint32_t set_id, const std::optional<std::string>& subset);
  void SetMediumInfo(uint32_t id, const Blob& info);
  void DeleteMedium(uint32_t id);                              // its sessions too
  void AddMediumSession(const MediumSessionRow& row);          // after the medium's last
  std::vector<MediumSessionRow> MediumSessions(uint32_t medium_id);

  // --- Names in use ----------------------------------------------------------------------
  void SetInUse(const std::string& name, bool in_use);
  bool InUse(const std::string& name);

  // --- Job runs, sessions and their catalogue (store_jobs.cpp) -----------------------------
  struct RunRow {
    uint32_t job_id = 0;
    int kind = 0;                 // RunKind of jobs.h
    std::string pump;
    int state = 0;                // 0 queued, 1 running, 2 done, 3 failed
    std::string outcome;          // one line: what the run found, or why it failed
    uint32_t session_id = 0;      // the session it wrote or read
    Blob spec;                    // the runner's own parameters (no password)
  };
  struct SessionRow {
    uint32_t id = 0;
    uint32_t job_id = 0;
    std::string pump;
    std::string media;            // file name in the server's folder
    int state = 0;                // MediaState of media_wire.h
    uint64_t files = 0;
    uint64_t failed_files = 0;
    uint64_t bytes = 0;
  };
  struct SessionFileRow {
    uint32_t session_id = 0;
    uint32_t idx = 0;
    int kind = 0;                 // ItemKind
    Blob name;                    // encoded
    uint64_t size = 0;
    uint32_t attributes = 0;
    uint32_t mtime_s = 0;
    int32_t status = 0;
    uint32_t failures = 0;
    bool good = false;
    uint64_t unit = 0;
  };
  uint32_t AddRun(const RunRow& row);            // the job row too; returns the job id
  void AddRunFor(uint32_t job_id, const RunRow& row);   // a run of a job already stored
  std::optional<RunRow> Run(uint32_t job_id);
  void UpdateRun(const RunRow& row);
  std::vector<RunRow> Runs();
  void AddRunLog(uint32_t job_id, const std::string& line);
  void AddRunLogLines(uint32_t job_id, const std::vector<std::string>& lines);   // one transaction
  std::vector<std::string> RunLog(uint32_t job_id);
  uint32_t RunLogCount(uint32_t job_id);
  std::vector<std::string> RunLogRange(uint32_t job_id, uint32_t first, uint32_t count);
  // The job's log: its lines and its summary lines in the log list.
  void DeleteLogOf(uint32_t job_id);
  uint32_t AddSession(const SessionRow& row);   // returns its id
  void UpdateSession(const SessionRow& row);
  std::optional<SessionRow> Session(uint32_t id);
  std::vector<SessionRow> Sessions();
  void AddSessionFile(const SessionFileRow& row);
  std::vector<SessionFileRow> SessionFiles(uint32_t session_id);
  // After a restart: runs that were running, and sessions still being written, failed.
  void FailInterrupted(const std::string& why);

 private:
  class Stmt;
  bool Exec(const char* sql);

  sqlite3* db_ = nullptr;
  bool ok_ = false;
  bool created_ = false;
  std::string status_;
};

}  // namespace tapeserver
