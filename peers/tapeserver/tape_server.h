// The Tape Server stand-in on the file server machine: the peer the system's console and
// pumps meet. It is found in the bindery (an object of type 0x059A named "KVSERVER_0120..."
// whose NET_ADDRESS gives the server's network and node with the RPC socket 85 39), answers
// identify requests on its station socket 83 D3, sends event datagrams when a test asks, and
// serves remote procedures of program 1202 on its RPC endpoint (endpoint.h).
//
// A call (on the connection's fiber, for each whole request message)
//   decode the call header ──(fails)──► reply status 105, transaction id 0, close
//   program 1202, version 0, release 0? ──(no)──► reply status 115 with the id, close
//   procedure in the table? ──(no)──► reply status 110 with the id, close
//   run it: its arguments do not decode ──► reply status 109, no elements
//           it ran ──► reply status 0, the id echoed, its elements (the result first)
//   then a scripted fault, if one matches, changes or replaces that one reply.
// Every request gets exactly one reply, unless a scripted fault ends the connection instead.
// "Close" is an SPX termination of the connection after the reply.
//
// Procedures served: 0 ADM_OpenConn, 1 ADM_CloseConn, 500 to 543 (job_procs.cpp: jobs,
// operation control, alerts, devices, pump registrations, templates, the server's clock and
// the transfers of job records), 2, 3 and 3500 to 3530 and 600 to 612 (set_procs.cpp: the
// network's servers and pumps, browsing, rule, redirection and exclude sets, the set store,
// completions), 1500 to 1521 (media_procs.cpp: the media catalogue), whose arguments are
// decoded and replies encoded from the procedures'
// descriptions. SetProcedure adds or replaces entries.
//
// Identities: ADM_ValidateAccess binds the identity it validates (the supervisor, or a
// registered client pump) and the access id it hands out to the connection; a failed
// validation leaves what the connection had. In strict mode (the default) a connection
// without a validated identity is refused (1794) by the procedures that change state, and
// the procedures that take an access id refuse one that is not the connection's (1794).
// Passwords are compared in their scrambled forms and never written to the log.
//
// State lives in the store (store.h): a file in the file server's folder (host mode), in
// memory when the server has no folder (tests) or the configuration says so.
//
// Threading: built, scripted and read from the controller while the world does not run;
// everything else runs on the file server machine.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "peers/tapeserver/browse.h"
#include "peers/tapeserver/call_log.h"
#include "peers/tapeserver/endpoint.h"
#include "peers/tapeserver/rpc_args.h"
#include "peers/tapeserver/station_wire.h"
#include "peers/tapeserver/store.h"
#include "platform/net/internetwork.h"
#include "platform/netware/server/file_server.h"
#include "platform/netware/server/server_link.h"

namespace tapeserver {

// --- Types -----------------------------------------------------------------------------------

constexpr uint16_t kTapeServerObjectType = 0x059A;
constexpr char kTapeServerNamePattern[] = "KVSERVER_0120*";   // "KVSERVER_%04x*", 0x0120
constexpr int16_t kProgramNumber = 1202;

// Procedure numbers.
constexpr int16_t kProcOpenConn = 0;
constexpr int16_t kProcCloseConn = 1;
constexpr int16_t kProcGetSrvrTime = 528;

// Reply statuses of calls that fail before or instead of their procedure.
constexpr int16_t kStatusDecodeArgs = 109;     // the arguments do not decode
constexpr int16_t kStatusNoProcedure = 110;    // the procedure number is not served
constexpr int16_t kStatusBadHeader = 105;      // the call header does not decode
constexpr int16_t kStatusBadProgram = 115;     // another program, version or release
constexpr int16_t kStatusEncodeReply = 102;    // the reply could not be encoded

struct TapeServerConfig {
  std::string name = "KVSERVER_0120_TAPE";    // bindery object and station name
  size_t port = 0;                             // which of the file server's interfaces
  EndpointConfig endpoint;
  std::string store_path;                      // the store's file; empty: "kvtape.db" in the
                                               // file server's folder, in memory when the
                                               // server keeps no folder; ":memory:" in memory
  bool strict_identity = true;                 // refusals for connections without identity
  std::string supervisor_password;             // as typed (kept only in scrambled form)
  // What 3530 names, on the file server: the DBASES directory under the Tape Server's
  // directory, where the installer puts the job database and the upgrade converts it.
  std::string database_dir = "SYS:\\KesKV\\DBASES";
  uint32_t scan_ms = 2000;                     // how long a device scan takes
};

// What a connection has validated with ADM_ValidateAccess.
struct Identity {
  bool valid = false;
  bool supervisor = false;
  std::string name;              // the client pump's name; empty for the supervisor
  uint32_t access_id = 0;
};

// Result codes of the stand-in (the Tape Server's own where the system names them).
constexpr int16_t kResultNotRegistered = 1318;
constexpr int16_t kResultWrongPassword = 1328;
// Client kind bits of a pump record: a NetWare TSA client, a passive client.
constexpr int16_t kClientKindTsa = 0x40, kClientKindPassive = 0x80;
constexpr int16_t kResultNoneLeft = 1322;
constexpr int16_t kResultAccessRefused = 1794;
constexpr int16_t kResultNotReady = 1831;       // not running, not scheduled, gone
constexpr int16_t kResultRunning = 1835;        // may be suspended
constexpr int16_t kResultSuspended = 1836;
constexpr int16_t kResultCancelling = 1838;
constexpr int16_t kResultCancelled = 1845;
constexpr int16_t kResultBadArgument = 1826;    // the stand-in's own: a null or malformed
                                                // argument, a transfer used out of order
constexpr int16_t kResultEntry = 1321;          // a browse entry was returned
constexpr int16_t kResultChecked = 1324;        // the rule set selects the name
constexpr int16_t kResultBelow = 1325;          // not selected, something below it is
constexpr int16_t kResultListChanged = 1574;    // the sets of the type changed meanwhile
constexpr int16_t kResultNoSuchSet = 1575;      // the stand-in's own: no set of that id
constexpr int16_t kResultExists = 2084;         // a media set, subset or database of that name
constexpr int16_t kResultNoMedia = 2085;        // no media set, subset or medium of that name
constexpr int16_t kResultNoDatabase = 2086;     // the stand-in's own: no database of that
                                                // name or id

// Event mask bits of the station datagrams.
constexpr uint32_t kEventDevices = 1u << 3;     // a device scan has ended

// Scripted reply faults: each applies to one later call (of `procedure`, or of any).
enum class ReplyFault {
  kNone,               // only the delay
  kTransactionId,      // the reply carries `value` as its transaction id
  kZeroTransactionId,  // the reply carries transaction id 0
  kStatus,             // reply status `value`, no elements
  kShortHeader,        // the reply header's length says one byte less than it holds
  kTrailingBytes,      // `value` bytes (0 means 1) of zeros after the last element
  kOversize,           // zeros after the elements up to a reply of `value` bytes (0: 64513)
  kTerminate,          // no reply: the connection is terminated instead
};
constexpr int16_t kAnyProcedure = -1;

struct CallFault {
  ReplyFault kind = ReplyFault::kNone;
  int32_t value = 0;
  int16_t procedure = kAnyProcedure;
  uint32_t delay_ticks = 0;            // before the reply (or the termination) goes out
};

class TapeServer;

// What a procedure gets: the call, its arguments, the reply being built and its log entry.
struct ProcedureCall {
  TapeServer& server;
  const Connection& connection;
  int32_t transaction_id;
  int16_t procedure;
  ArgReader& args;
  ReplyWriter& reply;
  CallLogEntry& log;

  // Writes the result element (signed) and notes it in the log.
  void Result(int16_t result);
};
// Returns 0 when the procedure ran (its elements are in the reply), else the reply status
// (109 for arguments that do not decode); the reply then has no elements.
using Procedure = std::function<int16_t(ProcedureCall& call)>;

struct StationCounters {
  uint64_t received = 0;        // datagrams on the station socket
  uint64_t too_short = 0;
  uint64_t wrong_version = 0;
  uint64_t answered = 0;        // identify replies sent
  uint64_t not_for_us = 0;      // another station kind or name asked for, a reply or an
                                // event, or a request to another node of the file server
  uint64_t events_sent = 0;
  uint64_t answered_to_us = 0;  // pumps' answers to the stand-in's own identify requests
};

class TapeServer {
 public:
  // Puts the bindery object in place, takes the station socket and starts the RPC endpoint
  // (its listener runs once the world runs). Check ok().
  TapeServer(net::Internetwork& inet, nw::FileServer& server, TapeServerConfig config = {});
  ~TapeServer();
  TapeServer(const TapeServer&) = delete;
  TapeServer& operator=(const TapeServer&) = delete;

  bool ok() const { return ok_; }
  const std::string& status() const { return status_; }
  const std::string& name() const { return config_.name; }
  // The RPC endpoint's address: the server's network and node on its port, socket 85 39.
  nw::IpxAddress rpc_address() const;
  const StationRecord& station() const { return station_; }
  nw::FileServer& file_server() { return server_; }

  // --- Procedures ------------------------------------------------------------------------
  void SetProcedure(int16_t number, std::string name, Procedure procedure);
  // Called with the connection's number when a connection ends (state held per connection).
  void OnConnectionEnd(std::function<void(uint32_t connection)> hook) {
    end_hooks_.push_back(std::move(hook));
  }
  // Called with a new job's id once a job submitted in parts (535-537, 536) is stored; one
  // hook (a null one removes it). The console's jobs are run from here (console_jobs.h).
  void OnJobSubmitted(std::function<void(uint32_t job_id)> hook) { submitted_hook_ = std::move(hook); }
  void JobSubmitted(uint32_t job_id) {
    if (submitted_hook_) submitted_hook_(job_id);
  }
  // Connections on which ADM_OpenConn was called and ADM_CloseConn not yet.
  const std::set<uint32_t>& attached() const { return attached_; }

  // --- State -----------------------------------------------------------------------------
  Store& store() { return *store_; }
  const Identity* identity(uint32_t connection) const;
  // Fixture helpers, for tests and the command-line caller: a job of `records` records
  // named `name` of job type `type`; an alert of a job; a device; a registered client pump
  // (the password as typed, stored scrambled with the pump's name); a template of `records`
  // job records; a log summary line; a name in use.
  uint32_t AddJob(JobState state, const std::string& name, uint16_t type = 0,
                  uint32_t records = 1);
  void SetJobState(uint32_t id, JobState state);
  void AddAlert(uint32_t job_id, uint32_t alert_id, uint16_t kind, uint32_t prompt);
  // The same with the drive the prompt names (its parameter block's text at 258).
  void AddAlert(uint32_t job_id, uint32_t alert_id, uint16_t kind, uint32_t prompt, const std::string& drive);
  void AddDevice(uint32_t id, const std::string& name, const std::string& text);
  void AddPump(const std::string& name, const std::string& password, int16_t kind = 2,
               int16_t client_kind = 3);
  uint32_t AddTemplate(const std::string& name, uint32_t records = 1);
  uint32_t AddLog(uint32_t job_id, const std::string& name, uint16_t type = 0);
  // Lines of a job's log as the job runner writes them (in one transaction), and a read of
  // its pages (907) that answers `result` once `after` reads of that log have succeeded.
  void AddLogLines(uint32_t job_id, const std::vector<std::string>& lines);
  struct LogReadFault {
    uint32_t job_id = 0;
    uint32_t after = 0;
    int16_t result = 0;      // 0: none
  };
  void FailLogReads(LogReadFault fault) { log_read_fault_ = fault; }
  // The log list's line of a job the runner runs: added with its first log line, its status
  // and errors set when its completion is recorded (job_logs.cpp).
  void NoteJobLog(uint32_t job_id);
  void NoteJobLogEnded(uint32_t job_id, int16_t result);
  LogReadFault& log_read_fault() { return log_read_fault_; }
  // A completion as the job runner records it: the state and value 606 and 607 answer,
  // 607's text (none: NULL), and the completion data stored as a set (its id returned).
  uint32_t AddCompletion(uint32_t job_id, int16_t state, uint32_t value, const Blob& data,
                         const std::optional<std::string>& text = std::nullopt);

  // The media catalogue as the job runner fills it (fixtures until it does): a media set of
  // database `db` (the password as typed, kept as the console scrambles it: upper case,
  // keyed by the set's name; empty: none), a medium of a set (its subset made when new; no
  // location: not rotated) and a session on a medium with its clients. Each raises the
  // catalogue's notification bits.
  struct SessionClient {
    std::string name;
    int16_t type = 7;              // the client type word
    uint32_t files = 0;
  };
  uint32_t AddMediaSet(const std::string& name, const std::string& password = "",
                       uint16_t media_type = 3, uint32_t db = 1);
  uint32_t AddMedium(uint32_t set_id, const std::string& subset, const std::string& name,
                     const std::optional<std::string>& location = std::nullopt);
  void AddMediumSession(uint32_t medium_id, const std::string& description, uint32_t number,
                        uint32_t type, const std::vector<SessionClient>& clients,
                        uint64_t bytes = 0);
  // A sound backup session of the job runner, in the runner's store: its media file becomes
  // a medium of the media set `media_set` of database `db` (the one the job chose), or of
  // kRunnerMediaSet (database 1, made when missing) when that names no set in the catalogue,
  // with the session on it, the pump its one client.
  void CatalogueSession(Store& store, uint32_t session_id, const std::string& media_file,
                        const std::string& pump, uint64_t files, uint64_t bytes,
                        const std::string& media_set = "", uint32_t db = 1);
  // The medium an identify job finds in the drive (its number when database 1 knows it; the
  // password as typed, for a medium whose set the catalogue does not know; its format code,
  // 1 for this system's own).
  void SetDriveMedium(const std::string& set, const std::string& subset,
                      const std::string& medium, const std::string& password = "", int16_t format = 1);
  // The drive is empty again: an identify job finds no medium.
  void ClearDriveMedium() { drive_medium_.reset(); }
  // A session written on the medium in the drive (by whoever wrote it): an import puts it
  // into the catalogue with the medium.
  void AddDriveMediumSession(const std::string& description, uint32_t number, uint32_t type,
                             const std::vector<SessionClient>& clients, uint64_t bytes = 0);
  // An import job (526) runs at once: the medium in the drive goes into the catalogue of the
  // job's database under the media set and subset its import media record (a set of kind 1)
  // names, with its sessions; the set is made when missing, with the medium's password. The
  // job ends with a completion whose data holds the medium's three-part name at offset 334;
  // 3101 when the drive is empty, 2085 when the record cannot be read. The outcome names the
  // drives of the job's device set (a set of kind 2) that it had to read from.
  void RunImportJob(uint32_t job_id, uint32_t media_record_set, uint32_t device_set, uint32_t db,
                    std::string* outcome);
  // The status of an import job that is still running, as a console following it reads it:
  // its mailbox names the medium being read (the three-part name at 0), its device type (s16
  // at 128), the device set the job runs on (32 bytes at 130, NUL-terminated) and the session
  // being imported (u32 at 162, counted from 0).
  void SetImportStatus(uint32_t job_id, const std::string& set, const std::string& subset,
                       const std::string& medium, int16_t device_type, const std::string& device_set,
                       uint32_t session);

  // --- Drives and device sets (device_scan.cpp) ------------------------------------------
  // A drive that a device scan finds (device type 0 QIC, 1 DAT, 2 8MM, 3 FILE, 4 NULL). A scan
  // records every drive not recorded yet as a device (a set of type 4: type, id, name; 38
  // bytes) and a device set of its own under the device's name (a set of type 2, listed, the
  // drive its one member), then tells the console that asked (event bit 3). A store or purge
  // of a set of type 2 or 4 tells the connection's console too.
  void AddDrive(int16_t type, uint32_t id, const std::string& name);
  // What a scan records, at once; the number of devices recorded in all.
  size_t ScanDrives();
  // A device set as the console stores it (its head naming itself, then its members, the
  // recorded devices of those ids); its set id.
  uint32_t AddDeviceSet(const std::string& name, int16_t type, uint16_t flags,
                        const std::vector<uint32_t>& device_ids);

  // --- Browsing and the network's pumps ---------------------------------------------------
  // The sources of the client browse and of the catalogue browse (browse.h): the fixture
  // trees below until a job runner sets its own (null: back to the fixtures).
  void SetBrowseSources(BrowseSource* clients, BrowseSource* catalogue);
  FixtureTree& fixture_tree() { return fixture_tree_; }
  FixtureTree& fixture_catalogue() { return fixture_catalogue_; }
  BrowseSource& client_source() { return *client_source_; }
  BrowseSource& catalogue_source() { return *catalogue_source_; }
  // What a pump's station record says, by the pump's name: filled from the pumps' answers to
  // AskPumpStations, or set here by tests and fixtures.
  struct PumpStation {
    std::string password;          // as typed; kept and sent scrambled with the pump's name
    std::array<uint8_t, 32> scrambled{};   // filled by SetPumpStation
    std::string preferred;         // the preferred Tape Server
    int16_t client_kind = 3;
    uint16_t os_version = 0x0616;
  };
  void SetPumpStation(const std::string& name, PumpStation station);
  const PumpStation* pump_station(const std::string& name) const;
  // The name a pump's station record gave in its answer from this station (network and node;
  // a zero network is the server's own); empty when none answered from there.
  std::string PumpNameAt(const nw::NetAddress& station) const;
  // The name of a pump advertised by SAP: its station record's when it answered, else the
  // text after "KVPUMP_0120_" (empty for any other service).
  std::string SapPumpName(const nw::SapEntry& entry) const;
  // On a procedure's fiber: asks each station (network, node) for its record with an
  // identify request for pumps and waits up to `ticks` for the answers; pump answers fill
  // the station records above.
  void AskPumpStations(const std::vector<nw::NetAddress>& stations, uint32_t ticks);

  // The 32 bytes of a typed password scrambled with a key made from `key_text`.
  static std::array<uint8_t, 32> ScramblePassword(const std::string& password,
                                                  const std::string& key_text);
  // A 128-byte name field scrambled with the fixed key, as the console sends names to 2513.
  static void ScrambleName(uint8_t* field);

  // --- Restore and compare estimates (restore_estimate.h) ----------------------------------
  // The session each rule set saved for a session was saved for, by set id.
  std::map<uint32_t, uint32_t>& rule_set_sessions() { return rule_set_sessions_; }
  // While set, estimates stay queued without completing (until cancelled).
  bool hold_restore_estimates = false;
  // Added to the number of linked jobs an estimate's completion reports (tests: a count larger
  // than the result set ids that come with it).
  int16_t restore_estimate_extra_count = 0;

  // --- Scripting -------------------------------------------------------------------------
  void ScriptCall(CallFault fault);
  void ScriptArrival(ArrivalFault fault, uint32_t ticks = 0) {
    endpoint_->ScriptArrival(fault, ticks);
  }
  // Sends an event datagram (kind 5) from the station socket to `to` when the server
  // machine runs next.
  void SendEvent(const nw::IpxAddress& to, uint32_t mask, uint16_t value,
                 sim::Nanos delay_ns = 0);

  // --- Reading ---------------------------------------------------------------------------
  const CallLog& log() const { return log_; }
  std::string LogText() const { return log_.Text(); }
  Endpoint& endpoint() { return *endpoint_; }
  // The server machine's IPX driver and SPX engine, on which the stand-in's own transfers
  // and calls towards pumps run.
  nw::IpxDriver& ipx() { return *ipx_; }
  nw::Spx& spx() { return *spx_; }
  const StationCounters& station_counters() const { return station_counters_; }

 private:
  struct Entry {
    std::string name;
    Procedure procedure;
  };

  friend class JobService;
  friend class SetService;
  friend class MediaService;
  struct DriveSession {
    std::string description;
    uint32_t number = 0, type = 0;
    std::vector<SessionClient> clients;
    uint64_t bytes = 0;
  };
  struct DriveMedium {
    Blob info;                     // ADM_tMediumInfo
    Blob password;                 // 32 bytes, scrambled
    std::vector<DriveSession> sessions;
  };
  std::optional<DriveMedium> drive_medium_;
  struct Drive {
    int16_t type = 0;
    uint32_t id = 0;
    std::string name;
  };
  std::vector<Drive> drives_;             // what a device scan finds
  std::function<void()> media_changed_;   // the media service's notification
  void CreateBinderyObject();
  void OnStationDatagram(const nw::ServerPacket& p);
  void OnMessage(Connection& c, std::span<const uint8_t> message);
  void OnEnd(Connection& c, const std::string& why);
  // The first scripted fault for this procedure, taken out of the script.
  CallFault TakeFault(int16_t procedure);

  net::Internetwork& inet_;
  nw::FileServer& server_;
  TapeServerConfig config_;
  bool ok_ = true;
  std::string status_ = "ok";
  StationRecord station_;

  std::unique_ptr<nw::ServerIpxLink> link_;
  std::unique_ptr<nw::IpxDriver> ipx_;
  std::unique_ptr<nw::Spx> spx_;
  std::unique_ptr<Endpoint> endpoint_;

  std::map<int16_t, Entry> procedures_;
  std::deque<CallFault> faults_;
  std::set<uint32_t> attached_;
  std::map<uint32_t, Identity> identities_;
  std::map<uint32_t, uint32_t> rule_set_sessions_;
  std::unique_ptr<Store> store_;
  std::array<uint8_t, 32> supervisor_password_{};   // scrambled with the server's name
  uint32_t next_access_ = 0;
  CallLog log_;
  StationCounters station_counters_;
  FixtureTree fixture_tree_;
  FixtureTree fixture_catalogue_;
  BrowseSource* client_source_ = &fixture_tree_;
  BrowseSource* catalogue_source_ = &fixture_catalogue_;
  std::map<std::string, PumpStation> pump_stations_;   // by upper-case name
  LogReadFault log_read_fault_;
  std::set<uint32_t> logged_jobs_;   // jobs whose runner has written a log line
  std::map<std::pair<std::array<uint8_t, 4>, std::array<uint8_t, 6>>, std::string> pump_names_;
  std::vector<std::function<void(uint32_t)>> end_hooks_;
  std::function<void(uint32_t)> submitted_hook_;
};

}  // namespace tapeserver
