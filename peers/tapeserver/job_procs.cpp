// The stand-in's procedures 500 to 543: jobs and their records, operation control and
// monitoring, alerts, devices, pump registrations, templates, the server's clock and the
// transfers of job records in parts. Arguments and replies come from the procedures'
// descriptions (typed_call.h); what the procedures read and change lives in the store.
//
// Jobs move through their states by these procedures and by tests (SetJobState) until a job
// runner drives them:
//   queued/scheduled ──(a test starts it)──► running ◄──Resume── suspended
//        │                                     │ └──Suspend──────────┘
//        └──Cancel mode 1──► (deleted)         └──Cancel mode 0, answer 2──► cancelling
// Every reply carries every element of its row, zero-filled where there is nothing to say.
#include <algorithm>
#include <cstring>
#include <memory>

#include "common/util/pwd.h"
#include "peers/tapeserver/record_blob.h"
#include "peers/tapeserver/restore_estimate.h"
#include "peers/tapeserver/tape_server.h"
#include "peers/tapeserver/typed_call.h"
#include "tsiface/adm_job.h"
#include "tsiface/adm_records.h"
#include "tsiface/jbm_records.h"

namespace tapeserver {

namespace {

constexpr uint16_t kTemplateSetType = 17;
constexpr uint32_t kMaxListLines = 100;      // lines of one list reply, whatever is asked
constexpr uint16_t kDeviceIds = 32;

void PutName(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(size - 1, text.size()));
}

std::string FieldText(const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  return std::string(field, n);
}

// A job record of the fixtures: name, type, a start at once, every schedule entry -1.
rpc::JBM_tJobInfo MakeJob(uint32_t id, const std::string& name, uint16_t type) {
  rpc::JBM_tJobInfo j{};
  j.spec.job_id = id;
  j.spec.job_type = type;
  j.spec.options.start_mode = 1;
  PutName(j.name, sizeof j.name, name);
  PutName(j.spec.options.area + 18, 32, name);   // the option area's copy of the name (30)
  for (rpc::ZNT_tDateTime& e : j.schedule.entries) e = rpc::ZNT_tDateTime{-1, -1, -1, -1, -1, -1, -1, -1, -1};
  return j;
}

bool Is(const rpc::TSI_tProc& p, std::initializer_list<int16_t> numbers) {
  return std::find(numbers.begin(), numbers.end(), p.number) != numbers.end();
}

}  // namespace

// The procedures, with the state they share through the server.
class JobService {
 public:
  explicit JobService(TapeServer& ts) : ts_(ts), store_(*ts.store_) {}

  // Serves every procedure of 500 to 543; the server's procedure table keeps the service.
  static void Install(TapeServer& ts) {
    auto service = std::make_shared<JobService>(ts);
    for (const rpc::TSI_tProc* p : rpc::ADM_kJobProcs) {
      const rpc::TSI_tProc& proc = *p;
      ts.SetProcedure(proc.number, proc.name, [service, &proc](ProcedureCall& call) -> int16_t {
        return service->Serve(proc, call);
      });
    }
  }

 private:
  struct Call {
    const Connection& connection;
    TypedArgs& a;
    CallLogEntry& log;
  };

  int16_t Serve(const rpc::TSI_tProc& proc, ProcedureCall& call) {
    TypedArgs a(proc);
    size_t offset = call.args.offset();
    if (a.Decode(call.args.message(), &offset) != 0) return kStatusDecodeArgs;
    call.args.Seek(offset);
    if (call.args.Finish() != 0) return kStatusDecodeArgs;
    a.LogArgs(&call.log);
    Call c{call.connection, a, call.log};
    int16_t result = Refusal(proc, c);
    if (result != 0) {
      a.ZeroReceived();
    } else {
      result = Run(proc.number, c);
    }
    Blob out;
    if (a.Encode(result, &out) != 0) return kStatusEncodeReply;
    call.reply.Raw(out);
    call.log.result = proc.result == rpc::TSI_kResS16 ? result : static_cast<uint16_t>(result);
    a.LogOutputs(&call.log);
    return 0;
  }

  // Strict mode: the refusals that come before the procedure runs.
  int16_t Refusal(const rpc::TSI_tProc& p, Call& c) {
    if (!ts_.config_.strict_identity) return 0;
    const Identity* who = ts_.identity(c.connection.number());
    const bool identified = who != nullptr && who->valid;
    // Procedures that change state; the console makes 520 and 523 before validating.
    if (!identified && Is(p, {504, 505, 506, 507, 508, 509, 515, 521, 522, 524, 526, 535, 536, 537,
                              541, 542, 543})) {
      c.log.outcome = "refused: no validated identity";
      return kResultAccessRefused;
    }
    if (Is(p, {500, 501, 502, 503, 505, 506, 507, 512, 515, 525, 530}) &&
        (!identified || c.a.U32("access_id") != who->access_id)) {
      c.log.outcome = "refused: not this connection's access id";
      return kResultAccessRefused;
    }
    return 0;
  }

  int16_t Run(int16_t number, Call& c) {
    switch (number) {
      case 500: return ViewJobList(c);
      case 501: return ViewJob(c, /*scheduled=*/false);
      case 502: return ViewJobStatus(c);
      case 503: return ViewJob(c, /*scheduled=*/true);
      case 504: return ModifyOP(c);
      case 505: return Suspend(c, true);
      case 506: return Suspend(c, false);
      case 507: return Cancel(c);
      case 508: return Monitor(c, false);
      case 509: return Monitor(c, true);
      case 510: return CheckKill(c);
      case 511: return CheckSuspend(c);
      case 512: return Chk4CritErr(c);
      case 513: return GetCritErr(c);
      case 514: return Chk4ClearCritErr(c);
      case 515: return RespondCritErr(c);
      case 516: return GetDevList(c);
      case 517: return GetDevInfo(c);
      case 518: return 0;   // the character: local exclusion is not used ("no")
      case 519: return ValidatePump(c);
      case 520: return ValidateAccess(c);
      case 521: return RegisterPump(c);
      case 522: return DeletePump(c);
      case 523: return NextPump(c);
      case 524: return ChangePump(c);
      case 525: return GetLogList(c);
      case 526: return InitTapeImport(c);
      case 527: return GetDevParams(c);
      case 528: return GetSrvrTime(c);
      case 529: return SetInUse(c);
      case 530: return GetTemplates(c);
      case 531: return FindTemplate(c);
      case 532: return IsJobRunnable(c);
      case 533: return CheckPumpPass(c);
      case 534: return GetDeviceDefaults(c);
      case 535: return BeginTransfer(c, kSubmit);
      case 536: return EndSubmit(c);
      case 537: return SubmitPart(c);
      case 538: return BeginRead(c);
      case 539: return ReadPart(c);
      case 540: return EndRead(c);
      case 541: return BeginTransfer(c, kReplace);
      case 542: return EndReplace(c);
      case 543: return StartDevScan(c);
    }
    return kResultBadArgument;
  }

  // --- Jobs ----------------------------------------------------------------------------------

  // The status word of a summary line, as the console names it: 1 in progress (a job being
  // cancelled runs until it stops), 2 scheduled, 3 suspended, 4 completed, 6 waiting, 7 on
  // hold.
  static uint16_t StatusWord(JobState state) {
    switch (state) {
      case JobState::kQueued: return 6;
      case JobState::kScheduled: return 2;
      case JobState::kRunning: return 1;
      case JobState::kSuspended: return 3;
      case JobState::kCancelling: return 1;
      case JobState::kCancelled: return 4;
      case JobState::kEnded: return 4;
      case JobState::kOnHold: return 7;
    }
    return 0;
  }

  rpc::ADM_tSummStat SummaryOf(const JobRow& job) {
    rpc::ADM_tSummStat s{};
    s.job_id = job.id;
    s.status = StatusWord(job.state);
    const std::vector<Blob> records = store_.JobRecords(job.id);
    if (!records.empty()) {
      const auto j = FromBlob<rpc::JBM_tJobInfo>(records[0]);
      std::memcpy(s.name, j.name, sizeof s.name);
      s.job_type = j.spec.job_type;
      s.time = j.schedule.first_run;
    }
    s.errors = job.errors;
    s.hours = static_cast<int16_t>(job.elapsed_s / 3600);
    s.minutes = static_cast<int16_t>(job.elapsed_s / 60 % 60);
    s.seconds = static_cast<int16_t>(job.elapsed_s % 60);
    s.control = 1;
    for (const AlertRow& a : store_.PendingAlerts()) {
      if (a.job_id == job.id) s.alert = 1;
    }
    return s;
  }

  // The lines of one page: as many as asked for (at most kMaxListLines) from `start` on.
  static uint32_t PageSize(Call& c) { return std::min<uint32_t>(static_cast<uint32_t>(c.a.Int("count")), kMaxListLines); }

  int16_t ViewJobList(Call& c) {
    const int32_t kind = c.a.Int("list_kind");
    std::vector<JobState> states;
    if (kind == 0) states = {JobState::kRunning, JobState::kSuspended, JobState::kCancelling};
    if (kind == 1) states = {JobState::kQueued, JobState::kScheduled, JobState::kOnHold};
    std::vector<Blob> lines;
    for (const JobRow& j : store_.Jobs(states, static_cast<uint32_t>(c.a.Int("start")), PageSize(c))) {
      lines.push_back(ToBlob(SummaryOf(j)));
    }
    c.a.SetRecords("records", lines);
    c.a.SetInt("count", static_cast<int32_t>(lines.size()));
    return kind == 0 || kind == 1 ? 0 : kResultBadArgument;
  }

  int16_t ViewJob(Call& c, bool scheduled) {
    const auto job = store_.Job(c.a.U32("job_id"));
    if (!job || (scheduled ? !JobWaiting(job->state) : !JobActive(job->state))) return kResultNotReady;
    const std::vector<Blob> records = store_.JobRecords(job->id);
    if (!records.empty()) c.a.SetRecord("job", records[0]);
    return 0;
  }

  int16_t ViewJobStatus(Call& c) {
    auto status = FromBlob<rpc::JBM_tGetRemoteStatusStruct>(c.a.Bytes("status"));
    const auto job = store_.Job(status.job_id);
    if (!job || !JobActive(job->state)) return kResultNotReady;
    status.status_code = job->status_code != 0 ? job->status_code : 161;
    // 1 running (also while being cancelled), 3 suspended; 2 is a queued job's, which has no status.
    status.state = job->state == JobState::kSuspended ? 3 : 1;
    std::memcpy(status.mailbox.bytes, job->mailbox.data(), std::min(job->mailbox.size(), sizeof status.mailbox.bytes));
    c.a.SetRecord("status", ToBlob(status));
    return 0;
  }

  int16_t ModifyOP(Call& c) {
    // The first value names a waiting job whose first record the given record replaces;
    // the second value comes back as it was sent.
    const auto job = store_.Job(c.a.U32("value1"));
    if (!job || !JobWaiting(job->state)) return kResultNotReady;
    if (c.a.Null("job")) return kResultBadArgument;
    std::vector<Blob> records = store_.JobRecords(job->id);
    if (records.empty()) records.emplace_back();
    records[0] = c.a.Bytes("job");
    store_.SetJobRecords(job->id, records);
    return 0;
  }

  int16_t Suspend(Call& c, bool suspend) {
    auto job = store_.Job(c.a.U32("job_id"));
    if (!job) return kResultNotReady;
    const JobState from = suspend ? JobState::kRunning : JobState::kSuspended;
    if (job->state != from) return kResultNotReady;
    job->state = suspend ? JobState::kSuspended : JobState::kRunning;
    store_.UpdateJob(*job);
    return 0;
  }

  int16_t Cancel(Call& c) {
    auto job = store_.Job(c.a.U32("job_id"));
    if (!job) return kResultNotReady;
    if (JobWaiting(job->state)) {
      store_.DeleteJob(job->id);
      return 0;
    }
    if (!JobActive(job->state)) return kResultNotReady;
    job->state = JobState::kCancelling;
    store_.UpdateJob(*job);
    return 0;
  }

  int16_t Monitor(Call& c, bool on) {
    auto job = store_.Job(c.a.U32("job_id"));
    if (!job || !JobActive(job->state)) return kResultNotReady;
    if (on && job->monitor_wait > 0) {
      --job->monitor_wait;
      store_.UpdateJob(*job);
      return kResultNotReady;
    }
    job->monitored = on;
    store_.UpdateJob(*job);
    return 0;
  }

  int16_t CheckKill(Call& c) {
    const auto job = store_.Job(c.a.U32("job_id"));
    if (!job) return kResultNotReady;
    if (job->state == JobState::kCancelling) return kResultCancelling;
    if (job->state == JobState::kCancelled) return kResultCancelled;
    return 0;
  }

  int16_t CheckSuspend(Call& c) {
    const auto job = store_.Job(c.a.U32("job_id"));
    if (!job) return kResultNotReady;
    return job->state == JobState::kSuspended ? kResultSuspended : kResultRunning;
  }

  int16_t InitTapeImport(Call& c) {
    if (c.a.Null("job")) return kResultBadArgument;
    auto j = FromBlob<rpc::JBM_tJobInfo>(c.a.Bytes("job"));
    // An import (type 24) runs at once; another job type is only queued.
    const bool import = j.spec.job_type == 24;
    const uint32_t id = store_.AddJob(import ? JobState::kEnded : JobState::kQueued, {});
    j.spec.job_id = id;
    store_.SetJobRecords(id, {ToBlob(j)});
    c.a.SetU32("job_id", id);
    if (import) ts_.RunImportJob(id, j.spec.media_set_id, j.spec.device_set_id, j.spec.database_id, &c.log.outcome);
    return 0;
  }

  int16_t IsJobRunnable(Call& c) {
    c.a.SetChar("answer", c.a.Null("spec") ? 0 : 1);
    return c.a.Null("spec") ? kResultBadArgument : 0;
  }

  int16_t GetSrvrTime(Call& c) {
    c.a.SetU32("time", static_cast<uint32_t>(ts_.server_.machine()->CalendarSeconds()));
    return 0;
  }

  int16_t SetInUse(Call& c) {
    c.a.SetChar("answer", !c.a.Null("name") && store_.InUse(c.a.Text("name")) ? 1 : 0);
    return 0;
  }

  int16_t GetLogList(Call& c) {
    const std::vector<Blob> lines = store_.Logs(static_cast<uint32_t>(c.a.Int("start")), PageSize(c));
    c.a.SetRecords("records", lines);
    c.a.SetInt("count", static_cast<int32_t>(lines.size()));
    return 0;
  }

  // --- Templates: sets of type 17 ---------------------------------------------------------------

  static std::string TemplateName(const Blob& set) {
    if (set.size() < rpc::ADM_kTemplateNameOffset + rpc::ADM_kTemplateNameSize) return {};
    return FieldText(reinterpret_cast<const char*>(set.data()) + rpc::ADM_kTemplateNameOffset,
                     rpc::ADM_kTemplateNameSize);
  }

  int16_t GetTemplates(Call& c) {
    const auto sets = store_.Sets(kTemplateSetType);
    const uint32_t start = static_cast<uint32_t>(c.a.Int("start"));
    std::vector<Blob> lines;
    for (size_t i = start; i < sets.size() && lines.size() < PageSize(c); ++i) {
      rpc::ADM_TemplateList line{};
      line.id = sets[i].first;
      PutName(line.name, sizeof line.name, TemplateName(sets[i].second));
      lines.push_back(ToBlob(line));
    }
    c.a.SetRecords("templates", lines);
    c.a.SetInt("count", static_cast<int32_t>(lines.size()));
    return 0;
  }

  int16_t FindTemplate(Call& c) {
    const std::string name = c.a.Text("name");
    for (const auto& [id, data] : store_.Sets(kTemplateSetType)) {
      if (TemplateName(data) == name) {
        c.a.SetU32("template_id", id);
        break;
      }
    }
    return 0;   // a template id of 0: no template has that name
  }

  // --- Alerts ----------------------------------------------------------------------------------

  int16_t Chk4CritErr(Call& c) {
    c.a.SetInt("count", static_cast<int32_t>(store_.PendingAlerts().size()));
    return 0;
  }

  // The walk: cursor 0 starts at the first pending alert; each reply gives the alert the
  // cursor names and, as the cursor, the next pending alert's number, or 0 with the last.
  // The second cursor counts the alerts walked.
  int16_t GetCritErr(Call& c) {
    const std::vector<AlertRow> pending = store_.PendingAlerts();
    const uint32_t cursor = c.a.U32("cursor");
    size_t i = 0;
    while (i < pending.size() && cursor != 0 && pending[i].seq != cursor) ++i;
    if (i >= pending.size()) {
      c.a.SetU32("cursor", 0);
      c.a.SetU32("cursor2", 0);
      return kResultNoneLeft;
    }
    c.a.SetRecord("alert", pending[i].mail);
    c.a.SetU32("cursor", i + 1 < pending.size() ? pending[i + 1].seq : 0);
    c.a.SetU32("cursor2", cursor == 0 ? 1 : c.a.U32("cursor2") + 1);
    return 0;
  }

  int16_t Chk4ClearCritErr(Call& c) {
    const auto a = store_.Alert(c.a.U32("job_id"), c.a.U32("alert_id"));
    c.a.SetInt("cleared", !a || a->cleared ? 1 : 0);
    return 0;
  }

  int16_t RespondCritErr(Call& c) {
    const uint32_t job_id = c.a.U32("job_id"), alert_id = c.a.U32("alert_id");
    const auto a = store_.Alert(job_id, alert_id);
    if (!a || a->cleared) return kResultNoneLeft;
    const uint32_t answer = c.a.U32("answer");
    store_.AnswerAlert(job_id, alert_id, answer);
    if (answer == 2) {   // abort the job
      if (auto job = store_.Job(job_id); job && JobActive(job->state)) {
        job->state = JobState::kCancelling;
        store_.UpdateJob(*job);
      }
    }
    return 0;
  }

  // --- Devices ---------------------------------------------------------------------------------

  int16_t GetDevList(Call& c) {
    std::vector<uint32_t> ids = store_.DeviceIds();
    if (ids.size() > kDeviceIds) ids.resize(kDeviceIds);
    c.a.SetU32s("device_ids", ids);
    return 0;
  }

  int16_t GetDevInfo(Call& c) {
    const auto info = store_.Device(c.a.U32("device_id"));
    if (!info) return kResultNoneLeft;
    c.a.SetRecord("info", *info);
    return 0;
  }

  int16_t GetDevParams(Call& c) {
    // The value names a device; its parameter character is the first of its name.
    const auto info = store_.Device(c.a.U32("value"));
    if (!info) return kResultNoneLeft;
    const auto d = FromBlob<rpc::ADM_tDevInfo>(*info);
    c.a.SetRecord("params", Blob{static_cast<uint8_t>(d.text[0])});
    return 0;
  }

  int16_t GetDeviceDefaults(Call& c) {
    if (const auto d = store_.DeviceDefaults()) c.a.SetRecord("defaults", *d);
    return 0;
  }

  int16_t StartDevScan(Call& c) {
    // The scan ends after a while; then the console that asked is told on its station
    // socket (event bit 3, the number of devices found).
    nw::IpxAddress to = c.connection.caller();
    to.socket = kConsoleSocketWire;
    // The drives it finds are recorded at once (devices and their own device sets).
    const size_t recorded = ts_.ScanDrives();
    const auto found = static_cast<uint16_t>(ts_.drives_.empty() ? store_.DeviceIds().size() : recorded);
    ts_.SendEvent(to, kEventDevices, found, sim::Ms(ts_.config_.scan_ms));
    c.log.outcome = "device scan: event in " + std::to_string(ts_.config_.scan_ms) + " ms";
    return 0;
  }

  // --- Pumps -----------------------------------------------------------------------------------

  static std::string PumpName(const Blob& record) {
    return FieldText(FromBlob<rpc::ADM_tPumpRec>(record).name, rpc::ADM_kNameSize);
  }
  static bool SamePassword(const Blob& a, const Blob& b) {
    return std::memcmp(FromBlob<rpc::ADM_tPumpRec>(a).password, FromBlob<rpc::ADM_tPumpRec>(b).password,
                       rpc::ADM_kPasswordSize) == 0;
  }

  int16_t ValidatePump(Call& c) {
    if (c.a.Null("pump")) return kResultNotRegistered;
    const auto reg = store_.Pump(PumpName(c.a.Bytes("pump")));
    if (!reg) return kResultNotRegistered;
    if (!SamePassword(*reg, c.a.Bytes("pump"))) return kResultWrongPassword;
    return 0;   // the value comes back as sent
  }

  // A refused validation answers access id 0 and leaves the connection's identity as it was.
  int16_t ValidateAccess(Call& c) {
    const int16_t r = Validate(c);
    if (r != 0) c.a.ZeroReceived();
    return r;
  }

  int16_t Validate(Call& c) {
    if (c.a.Null("pump")) return kResultNotRegistered;
    const auto who = FromBlob<rpc::ADM_tPumpRec>(c.a.Bytes("pump"));
    Identity id;
    id.name = FieldText(who.name, sizeof who.name);
    if (id.name.empty()) {
      if (std::memcmp(who.password, ts_.supervisor_password_.data(), rpc::ADM_kPasswordSize) != 0) {
        return kResultWrongPassword;
      }
      id.supervisor = true;
    } else {
      const auto reg = store_.Pump(id.name);
      if (!reg) return kResultNotRegistered;
      if (!SamePassword(*reg, c.a.Bytes("pump"))) return kResultWrongPassword;
    }
    id.valid = true;
    id.access_id = 0x41430000u + ++ts_.next_access_;
    ts_.identities_[c.connection.number()] = id;
    c.a.SetU32("access_id", id.access_id);
    c.log.outcome = id.supervisor ? "identity: supervisor" : "identity: client " + id.name;
    return 0;
  }

  int16_t RegisterPump(Call& c) {
    if (c.a.Null("pump")) return kResultNotRegistered;
    const std::string name = PumpName(c.a.Bytes("pump"));
    if (name.empty()) return kResultNotRegistered;
    // A pump whose station record carries a password is registered only with that password
    // (the console checks it too; this keeps a caller that skips the check out).
    if (const TapeServer::PumpStation* st = ts_.pump_station(name)) {
      const bool pump = (st->client_kind & (kClientKindTsa | kClientKindPassive)) == 0;
      bool any = false;
      for (uint8_t b : st->scrambled) any = any || b != 0;
      const auto sent = FromBlob<rpc::ADM_tPumpRec>(c.a.Bytes("pump"));
      if (pump && any && std::memcmp(sent.password, st->scrambled.data(), st->scrambled.size()) != 0) {
        c.log.outcome = "refused: not the pump's password";
        return kResultWrongPassword;
      }
    }
    // A registration is listed: a record sent as not listed (as the network's records come)
    // is kept as a client pump's.
    auto rec = FromBlob<rpc::ADM_tPumpRec>(c.a.Bytes("pump"));
    if (rec.kind == rpc::ADM_kPumpNotListed) rec.kind = rpc::ADM_kPumpClient;
    store_.PutPump(name, ToBlob(rec));
    return 0;
  }

  int16_t DeletePump(Call& c) {
    if (c.a.Null("pump")) return kResultNotRegistered;
    return store_.DeletePump(PumpName(c.a.Bytes("pump"))) ? 0 : kResultNotRegistered;
  }

  // The walk: the first position is the last registration's place in the store, the second
  // the number listed so far; 1318 after the last.
  int16_t NextPump(Call& c) {
    const auto next = store_.PumpAfter(c.a.U32("first"));
    if (!next) return kResultNotRegistered;
    c.a.SetRecord("pump", next->second);
    c.a.SetU32("first", next->first);
    c.a.SetU32("second", c.a.U32("second") + 1);
    return 0;
  }

  int16_t ChangePump(Call& c) {
    if (c.a.Null("old_pump") || c.a.Null("new_pump")) return kResultNotRegistered;
    const std::string old_name = PumpName(c.a.Bytes("old_pump"));
    const std::string new_name = PumpName(c.a.Bytes("new_pump"));
    if (!store_.Pump(old_name) || new_name.empty()) return kResultNotRegistered;
    if (old_name != new_name) store_.DeletePump(old_name);
    store_.PutPump(new_name, c.a.Bytes("new_pump"));
    return 0;
  }

  int16_t CheckPumpPass(Call& c) {
    // Nonzero when registering the client needs its password: its registration, or else
    // the record given, holds one.
    if (c.a.Null("pump")) return kResultNotRegistered;
    const auto reg = store_.Pump(PumpName(c.a.Bytes("pump")));
    const auto rec = FromBlob<rpc::ADM_tPumpRec>(reg ? *reg : c.a.Bytes("pump"));
    bool any = false;
    for (uint8_t b : rec.password) any = any || b != 0;
    c.a.SetChar("answer", any ? 1 : 0);
    return 0;
  }

  // --- Transfers of job records -----------------------------------------------------------------

  static constexpr int kSubmit = 1, kRead = 2, kReplace = 3;

  // The open transfer of that handle, kind and connection.
  std::optional<TransferRow> Open(Call& c, uint32_t handle, std::initializer_list<int> kinds) {
    auto t = store_.Transfer(handle);
    if (!t || t->connection != c.connection.number()) return std::nullopt;
    if (std::find(kinds.begin(), kinds.end(), t->kind) == kinds.end()) return std::nullopt;
    return t;
  }

  int16_t BeginTransfer(Call& c, int kind) {
    TransferRow t;
    t.kind = kind;
    t.count = c.a.U32("count");
    t.connection = c.connection.number();
    if (kind == kSubmit) {
      t.flag = c.a.U32("flag");
    } else {
      t.job_id = c.a.U32("job_id");
      t.kept = c.a.U32("kept");
      if (!store_.Job(t.job_id)) return kResultNotReady;
    }
    if (t.count == 0) return kResultBadArgument;
    c.a.SetU32("handle", store_.OpenTransfer(t));
    return 0;
  }

  int16_t SubmitPart(Call& c) {
    const auto t = Open(c, c.a.U32("handle"), {kSubmit, kReplace});
    if (!t) return kResultBadArgument;
    if (c.a.Null("job")) return kResultBadArgument;
    if (store_.Parts(t->handle).size() >= t->count) return kResultBadArgument;
    store_.AddPart(t->handle, c.a.Bytes("job"));
    return 0;
  }

  // A transfer that received fewer parts than its count is refused and dropped: no partial
  // job is ever queued or stored.
  int16_t EndSubmit(Call& c) {
    const auto t = Open(c, c.a.U32("handle"), {kSubmit});
    if (!t) return kResultBadArgument;
    std::vector<Blob> parts = store_.Parts(t->handle);
    store_.CloseTransfer(t->handle);
    if (parts.size() != t->count) {
      c.log.outcome = "refused: " + std::to_string(parts.size()) + " of " + std::to_string(t->count) + " parts";
      return kResultBadArgument;
    }
    const uint32_t id = store_.AddJob(JobState::kQueued, {}, t->flag != 0);
    for (Blob& p : parts) rpc::TSI_WriteInt(p.data(), 0, rpc::TSI_kU32, static_cast<int32_t>(id));
    store_.SetJobRecords(id, parts);
    c.a.SetU32("job_id", id);
    if (IsRestoreEstimate(parts)) CompleteRestoreEstimate(ts_, id, parts);
    ts_.JobSubmitted(id);
    return 0;
  }

  int16_t EndReplace(Call& c) {
    const auto t = Open(c, c.a.U32("handle"), {kReplace});
    if (!t) return kResultBadArgument;
    const std::vector<Blob> parts = store_.Parts(t->handle);
    store_.CloseTransfer(t->handle);
    auto job = store_.Job(t->job_id);
    if (!job) return kResultNotReady;
    if (parts.size() != t->count) {
      c.log.outcome = "refused: " + std::to_string(parts.size()) + " of " + std::to_string(t->count) + " parts";
      return kResultBadArgument;
    }
    store_.SetJobRecords(job->id, parts);
    job->kept = t->kept;
    store_.UpdateJob(*job);
    return 0;
  }

  int16_t BeginRead(Call& c) {
    const auto job = store_.Job(c.a.U32("job_id"));
    if (!job) return kResultNotReady;
    TransferRow t;
    t.kind = kRead;
    t.job_id = job->id;
    t.count = static_cast<uint32_t>(store_.JobRecords(job->id).size());
    t.kept = job->kept;
    t.connection = c.connection.number();
    c.a.SetU32("count", t.count);
    c.a.SetU32("kept", t.kept);
    c.a.SetU32("handle", store_.OpenTransfer(t));
    return 0;
  }

  int16_t ReadPart(Call& c) {
    const auto t = Open(c, c.a.U32("handle"), {kRead});
    if (!t) return kResultBadArgument;
    const std::vector<Blob> records = store_.JobRecords(t->job_id);
    const uint32_t index = c.a.U32("index");
    if (index >= records.size()) return kResultBadArgument;
    c.a.SetRecord("job", records[index]);
    return 0;
  }

  int16_t EndRead(Call& c) {
    const auto t = Open(c, c.a.U32("handle"), {kRead});
    if (!t) return kResultBadArgument;
    store_.CloseTransfer(t->handle);
    return 0;
  }

  TapeServer& ts_;
  Store& store_;
};

void InstallJobProcedures(TapeServer& ts) { JobService::Install(ts); }

// --- Fixture helpers --------------------------------------------------------------------------

std::array<uint8_t, 32> TapeServer::ScramblePassword(const std::string& password,
                                                     const std::string& key_text) {
  std::array<uint8_t, 32> bytes{};
  for (size_t i = 0; i < password.size() && i < bytes.size(); ++i) {
    const auto ch = static_cast<unsigned char>(password[i]);
    bytes[i] = static_cast<uint8_t>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  }
  std::vector<char> key(key_text.size() + 1, 0);
  rpc::PWD_MakeKey(key.data(), key_text.c_str());
  rpc::PWD_Scramble(bytes.data(), bytes.size(), reinterpret_cast<const uint8_t*>(key.data()),
                    std::strlen(key.data()));
  return bytes;
}

uint32_t TapeServer::AddJob(JobState state, const std::string& name, uint16_t type,
                            uint32_t records) {
  const uint32_t id = store_->AddJob(state, {});
  std::vector<Blob> rs;
  for (uint32_t i = 0; i < records; ++i) rs.push_back(ToBlob(MakeJob(id, name, type)));
  store_->SetJobRecords(id, rs);
  return id;
}

void TapeServer::SetJobState(uint32_t id, JobState state) {
  if (auto job = store_->Job(id)) {
    job->state = state;
    store_->UpdateJob(*job);
  }
}

void TapeServer::AddAlert(uint32_t job_id, uint32_t alert_id, uint16_t kind, uint32_t prompt) {
  AddAlert(job_id, alert_id, kind, prompt, "");
}

void TapeServer::AddAlert(uint32_t job_id, uint32_t alert_id, uint16_t kind, uint32_t prompt,
                          const std::string& drive) {
  constexpr size_t kDriveAt = 258;   // the prompt's drive name in its parameter block
  rpc::ADM_tErrorMail m{};
  m.job_id = job_id;
  m.kind = kind;
  m.alert_id = alert_id;
  m.prompt = prompt;
  PutName(m.params.bytes + kDriveAt, sizeof m.params.bytes - kDriveAt, drive);
  store_->AddAlert(job_id, alert_id, ToBlob(m));
}

void TapeServer::AddDevice(uint32_t id, const std::string& name, const std::string& text) {
  rpc::ADM_tDevInfo d{};
  d.value = static_cast<uint16_t>(id);
  std::memcpy(d.text, name.data(), std::min(name.size(), sizeof d.text));
  std::memcpy(d.text2, text.data(), std::min(text.size(), sizeof d.text2));
  store_->PutDevice(id, ToBlob(d));
}

void TapeServer::AddPump(const std::string& name, const std::string& password, int16_t kind,
                         int16_t client_kind) {
  rpc::ADM_tPumpRec p{};
  PutName(p.name, sizeof p.name, name);
  if (!password.empty()) {
    const auto scrambled = ScramblePassword(password, name);
    std::memcpy(p.password, scrambled.data(), scrambled.size());
  }
  p.kind = kind;
  p.client_kind = client_kind;
  PutName(p.preferred, sizeof p.preferred, config_.name);
  store_->PutPump(name, ToBlob(p));
}

uint32_t TapeServer::AddTemplate(const std::string& name, uint32_t records) {
  rpc::ADM_TemplateInfo head{};
  head.count = records;
  Blob set = ToBlob(head);
  for (uint32_t i = 0; i < records; ++i) {
    const Blob r = ToBlob(MakeJob(0, name, 0));
    set.insert(set.end(), r.begin(), r.end());
  }
  return store_->AddSet(kTemplateSetType, set);
}

void TapeServer::AddLogLines(uint32_t job_id, const std::vector<std::string>& lines) {
  store_->AddRunLogLines(job_id, lines);
}

uint32_t TapeServer::AddLog(uint32_t job_id, const std::string& name, uint16_t type) {
  rpc::ADM_tSummStat s{};
  s.job_id = job_id;
  s.job_type = type;
  PutName(s.name, sizeof s.name, name);
  return store_->AddLog(ToBlob(s));
}

const Identity* TapeServer::identity(uint32_t connection) const {
  auto it = identities_.find(connection);
  return it == identities_.end() ? nullptr : &it->second;
}

}  // namespace tapeserver
