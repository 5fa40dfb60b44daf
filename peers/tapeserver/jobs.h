// The stand-in's job runner: backup, restore, compare and estimate jobs on a pump, driven
// through the pump's procedures in the order a pump expects, with the stand-in's own end of
// the packet transfer, sessions written to media files in the server's folder and
// catalogued in the store.
//
// A job with a stream (backup, restore, compare)
//   set up  ──400 control handle, 400 data handle, 401 receives (kind 1, kind 2), 401 listen
//            (kind 5), the control connection established, 402, 4096 stream──►
//   operation ──800 open, 812 rule (backup), 807 parameters (the stream end), 808 start──►
//   running ──the stream moves (backup: received, checked and written to the media file;
//            restore/compare: the session's stream sent, with PUMP_MSG 0x5001 units before
//            each item when the job redirects); a poller calls 804 and 818 meanwhile──►
//   ended   ──801 close, 4097 stream, 404 connection, 403 data handle, 403 control handle.
//   Any failure goes straight to the teardown; the job fails with one line saying why.
// An estimate job: 800, 812, 807 (no stream), 808, 804 until ended, 805, 801.
//
// A stop asked for while the stream moves (the job being cancelled, seen once a second) sends
// the pump 811 (abort); the rest of a backup's stream is taken in, a restore's ends at once, and
// the job ends cancelled with completion code 1838. While the stream moves the job's status
// mailbox carries its figures (job_mailbox.h).
//
// Every job that ends is recorded as a completion (TapeServer::AddCompletion) for the
// completion procedures; see Complete in jobs.cpp for its record.
//
// While a job runs its elapsed seconds are kept in its job row (the status lists show them).
//
// Run states in the store: 0 queued, 1 running, 2 done, 3 failed. A session is written as
// "being written" and becomes complete only when its stream was sound; otherwise failed.
//
// Threading: RunJob runs on a fiber of the file server machine (it spawns the poller there).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "peers/tapeserver/browse.h"
#include "peers/tapeserver/store.h"
#include "platform/netware/ipx/wire.h"

namespace tapeserver {

class TapeServer;
class PumpBrowse;
class CatalogueBrowse;
class JobProgress;

enum class RunKind : int { kBackup = 1, kRestore = 2, kCompare = 3, kEstimate = 5 };

enum RunState : int { kRunQueued = 0, kRunRunning = 1, kRunDone = 2, kRunFailed = 3 };

struct RunSpec {
  RunKind kind = RunKind::kBackup;
  nw::IpxAddress pump;               // its RPC address (node, socket 85 39); none: the
                                     // advertised pump named `station`, found when it runs
  std::string station;               // the pump's name as its encoded paths begin
  std::string volume = "C";
  uint32_t options = 0;              // the operation's option bits
  uint32_t busy_wait_s = 0;
  uint32_t session_id = 0;           // restore, compare: the session sent back
  std::string redirect;              // restore, compare: encoded folder the items go under
  std::vector<std::vector<uint8_t>> rules;   // backup, estimate: the rules sent to the pump
                                     // (none: the whole volume)
  // Nonzero: before it touches the pump the job raises an alert asking the operator (a media
  // prompt of this number, kind 3, alert id 1) and waits for the answer: 2 aborts the job,
  // any other answer lets it go on.
  uint32_t media_prompt = 0;
};

// Error records the pump reported (rPMP_GetErrorRec).
struct PumpError {
  int16_t code = 0;
  uint32_t detail = 0;
  uint32_t kind = 0;
  std::string path;
  std::string text;
};

struct Potential {
  int32_t files = 0, directories = 0, volumes = 0, stream_bytes = 0;
  uint64_t data_bytes = 0;
};

struct RunResult {
  bool ok = false;
  std::string outcome;               // one line
  uint32_t session_id = 0;
  uint64_t files = 0;
  uint64_t failed_files = 0;
  uint64_t bytes = 0;                // stream bytes moved
  uint64_t data_bytes = 0;
  std::vector<PumpError> errors;
  Potential potential;
  uint64_t pieces = 0;
  bool stopped = false;              // a stop was asked for (ADM_CancelOP) while the stream moved
};

// An entry of a pump's tree as browsing lists it.
struct BrowseItem {
  int kind = 0;                      // 1 volume, 2 directory, 3 file
  std::string name;                  // encoded
  uint64_t size = 0;
};

// Progress, for a person watching: items and stream bytes so far.
using RunProgress = std::function<void(uint64_t files, uint64_t bytes)>;

class JobRunner {
 public:
  // `folder`: where media files go (must exist). The password is what the pump keeps (its
  // 32 stored bytes); it is used for rPMP_Open and never logged or stored. A registered
  // pump's own stored bytes (its registration's) take its place for that pump.
  JobRunner(TapeServer& ts, Store& store, std::string folder);

  void SetPassword(const std::array<uint8_t, 32>& password) { password_ = password; }
  void SetProgress(RunProgress p) { progress_ = std::move(p); }

  // Puts a job in the queue; its job id.
  uint32_t Submit(const RunSpec& spec);
  // Queues the run of a job already stored (a job the console submitted).
  void SubmitFor(uint32_t job_id, const RunSpec& spec);
  // Runs a queued job to its end (on the server machine's fiber).
  RunResult RunJob(uint32_t job_id);

  static std::string MediaName(uint32_t session_id);
  static constexpr size_t kCompletionRecordSize = 582;

  // Lists the tree of spec's volume through the browse procedures: 802 (the browse
  // connection opens), 814 with the rule, 815 until 2342, 803 (it closes). True when the
  // listing ran to its end; else *why says what failed.
  bool Browse(const RunSpec& spec, std::vector<BrowseItem>* items, std::string* why);

  // One level of a pump's tree for the browse procedures: 802 with `password` (the pump's
  // stored bytes), 814 with a rule of `flags` (without the recursive flag) and `path`, 815
  // until 2342, 803. 0 when the listing ran to its end; the pump's refusal; or
  // kEnumerateNoCall when a call did not go through. *why says what failed.
  static constexpr int16_t kEnumerateNoCall = -1;
  int16_t ListLevel(const nw::IpxAddress& pump, const std::array<uint8_t, 32>& password,
                    uint16_t flags, const std::string& path, std::vector<ListedItem>* out,
                    std::string* why);

  // The browse procedures list from the pumps and from this runner's catalogue while the
  // runner exists (see job_browse.h).
  ~JobRunner();

 private:
  int16_t Enumerate(const nw::IpxAddress& pump, const std::array<uint8_t, 32>& password,
                    const std::vector<uint8_t>& rule,
                    const std::function<void(const std::vector<uint8_t>&)>& each, std::string* why);
  std::array<uint8_t, 32> PasswordFor(const std::string& station);
  // A spec without the pump's address: the advertised pump of its station's name, looked for
  // up to kLocateSeconds (longer than a pump's SAP period, 59 s: a server started after the
  // pump's first advertisement hears the next one).
  static constexpr uint32_t kLocateSeconds = 75;
  bool Locate(RunSpec* spec);
  // Closes what jobs interrupted by a stop of the server left open on spec's pump.
  void ReleaseLeftOver(uint32_t job_id, const RunSpec& spec);
  void Complete(uint32_t job_id, const RunSpec& spec, const RunResult& res, uint64_t elapsed_ticks);

  // `began`: the job's start in server ticks (several jobs may run on one runner at once).
  RunResult Run(uint32_t job_id, const RunSpec& spec, uint64_t began);
  // Raises the job's media prompt and waits for its answer: false when the job is to stop.
  bool AwaitOperator(uint32_t job_id, uint32_t prompt, uint64_t began);
  std::unique_ptr<JobProgress> StartProgress(uint32_t job_id, const RunSpec& spec, uint64_t session_bytes);
  void Log(uint32_t job_id, const std::string& line);

  TapeServer& ts_;
  Store& store_;
  std::string folder_;
  std::array<uint8_t, 32> password_{};
  RunProgress progress_;
  std::unique_ptr<PumpBrowse> pump_browse_;
  std::unique_ptr<CatalogueBrowse> catalogue_browse_;
};

// What a running job holds on its pump, kept in the store (a set of this type) while it runs:
// u32 operation, stream, control handle, data handle, then the station's name. A job whose
// server stopped leaves it behind; the next job on that station closes what it names first,
// or the pump would refuse every new operation as busy (2345).
constexpr uint16_t kHeldOnPumpSetType = 24;
Blob HeldOnPumpRecord(const std::string& station, uint32_t op, uint32_t stream, uint32_t control,
                      uint32_t data);

// An enumeration item as a pump sends it (814, 815: the item dates, the size at 76, the kind
// at 84, the flags at 86, the name's length at 88, the name from 90), as browsing lists it;
// false when it is shorter than its fixed part. The name is read up to its zero, its length
// and the item's end, whichever comes first.
bool ParseEnumerationItem(std::span<const uint8_t> item, ListedItem* out);

// The spec as stored in the run's row, and back.
Blob EncodeRunSpec(const RunSpec& spec);
bool DecodeRunSpec(const Blob& b, RunSpec* spec);

}  // namespace tapeserver
