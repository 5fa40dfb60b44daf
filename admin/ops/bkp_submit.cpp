// The backup submission, submission in parts, schedule entries applied to job records, the
// job record routines, the backup estimate and its dialog (529), the busy dots (see
// bkp_window.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin/media/dev_sets.h"
#include "admin/media/mset_cache.h"
#include "admin/ops/bkp_totals.h"
#include "admin/ops/bkp_window.h"
#include "admin/ops/rst_window.h"
#include "admin/ops/sch_dialog.h"
#include "admin/monitor/mon_stats.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_controls.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tmr_ntf.h"
#include "admin/trees/sel_redirect.h"
#include "admin/trees/sel_tag.h"
#include "admin/trees/tree_node.h"
#include "common/util/fmt.h"
#include "common/util/u64.h"
#include "tsiface/adm_browse.h"
#include "tsiface/adm_job.h"
#include "tsiface/adm_sets.h"

// Turns the operation window's settings into job records and sends them to the Tape Server, as a
// backup or as an estimate. A backup is checked first, then its sets are made on the server, its
// rule set is saved, and one record per schedule entry is sent in parts. An estimate submits a
// single job and opens a modal dialog, whose timer polls the server until the job ends and may
// then start a partial pass in the same dialog. The dialog, its ticks and the submitting functions
// share the thread-local `e`, while the state's estimate_phase tells which pass is meant.
KV_PROGRAM_BEGIN

using namespace xvt;

namespace {

// Asks a window to close, as its close box would.
void SendClose(WINDOW w) {
  // The event goes through the window's own handler, so the estimate dialog cancels a running job
  // before it closes.
  Event ev;
  ev.type = E_CLOSE;
  SendEvent(w, &ev);
}

constexpr uint16_t kTitleSubmit = 2, kTitleNoTimer = 34, kTitleEstimate = 35, kTitleEstimateResult = 36,
                   kTitleCancel = 37, kTitleBranch = 39;
constexpr int32_t kHelpEstimate = 49211;
// Tick takes this result as a job that is still running; BKP_EstimateBranch takes it as a branch
// for which no job is submitted.
constexpr int16_t kNotYet = 1322;
constexpr uint16_t kCompletionMode = 10;
constexpr uint16_t kEntryFull = 0x0008, kEntryIncremental = 0x0010, kEntryDifferential = 0x0020;
constexpr uint16_t kDialogFlags = 0x39;
constexpr int kPlaceFlags = GUI_kPlaceCentre | GUI_kPlaceShowControls | GUI_kPlaceFocus;
constexpr char kMediaManagementOpen[] = "The Media Management window must be closed before you can start a backup !";
constexpr char kNoMediaSet[] = "You must first specify a media set";

// This and the three tables below are indexed by KindIndex, so their order must stay branch total,
// tagged, selected.
const char* const kEstimateTitles[3] = {"Calculating Total Data...", "Estimating Tagged Data...",
                                        "Counting Selected Data..."};
const char* const kPartialTitles[3] = {"Calculating Total Data for Partial Backup...",
                                       "Estimating Partial for Tagged Data...", "Counting Partial for Selected Data..."};
const char* const kSummaryTitles[3] = {"Data Potential Summary", "Estimate Summary", "Selection Summary"};
const char* const kKindTexts[3] = {"Total Data", "Estimated Data", "Selected Data"};

struct Estimate {
  WINDOW dialog = 0;
  OperationWindowState* state = nullptr;
  bool ticking = false;                   // a tick waits for the server
  bool timer = false;
  std::vector<uint32_t> sets;             // sets made for the running estimate (purged if it fails)
  uint16_t rule_set = 0;                  // the first pass's rule set when it is another's
};
thread_local Estimate e;

// --- Fields of a job record's option area ----------------------------------------------------------

uint16_t Flags(const JBM_tJobInfo* j) { return static_cast<uint16_t>(uint8_t(j->spec.options.area[0]) | uint8_t(j->spec.options.area[1]) << 8); }
// The flags lie low byte first in a char array: 0180h is stored as 80h, 01h. Reading goes through
// uint8_t, because a signed char of 80h or more would spread its sign into the upper bits.
void SetFlags(JBM_tJobInfo* j, uint16_t v) {
  j->spec.options.area[0] = static_cast<char>(v & 0xFF);
  j->spec.options.area[1] = static_cast<char>(v >> 8);
}
// These are bits 16 to 31 of the option bits, so bit 16 of option_bits is bit 0 here.
uint16_t HighFlags(const JBM_tJobInfo* j) { return static_cast<uint16_t>(uint8_t(j->spec.options.area[2]) | uint8_t(j->spec.options.area[3]) << 8); }
void SetHighFlags(JBM_tJobInfo* j, uint16_t v) {
  j->spec.options.area[2] = static_cast<char>(v & 0xFF);
  j->spec.options.area[3] = static_cast<char>(v >> 8);
}
// Copied bytewise because the char array promises no alignment for a 32-bit value; it takes bytes
// 4 to 7, just after the two flag words.
void SetMethod(JBM_tJobInfo* j, int32_t method) { std::memcpy(j->spec.options.area + 4, &method, 4); }
constexpr int kNameCopy = 30 - 12;   // the job name's copy inside the option area

// Without a preferences record the result is 0, which makes BKP_ApplyScheduleEntry choose
// differential for an entry that is not full.
uint32_t BackupOptions() {
  const PRF_tPreferences* p = PRF_Record();
  return p != nullptr ? p->block[PRF_kJob].backup.bits : 0;
}

// Ids of 0 are skipped and the list ends up empty, so purging the same list twice does no harm.
// Results of the purges are ignored, as this is cleanup.
void PurgeSets(std::vector<uint32_t>* sets) {
  for (const uint32_t id : *sets)
    if (id != 0) ADM_PurgeSet(BKP_Conn(), id);
  sets->clear();
}

// Ends a rule set an estimate made for itself (a branch's).
void EndOwnRuleSet(uint16_t handle) {
  // The operation's own rule set is left open, since the trees still use it. The server call takes
  // the handle by address and therefore gets a copy.
  if (handle == 0 || handle == SEL_RuleSetHandle()) return;
  uint16_t h = handle;
  uint32_t none = 0;
  ADM_EndRuleSet(BKP_Conn(), &h, 0, 0, &none);
}

// A missing list and a list without a selection both give an empty string, which callers treat as
// nothing chosen.
std::string Selected(WINDOW list) {
  const int i = list != 0 ? ListFirstSelected(list) : -1;
  return i >= 0 ? ListGet(list, i) : std::string();
}

// A count scaled by 1000 once it reaches `threshold`, and its unit letter.
std::string Scaled(uint32_t value, uint32_t threshold, char* unit) {
  // The unit is preset to a blank so that callers can print it with %c in any case.
  U64 v{};
  U64_SetLong(&v, value);
  char text[kMON_ScaledSize] = {};
  *unit = ' ';
  MON_FormatScaledNumber(v, text, unit, 1000, threshold);
  return text;
}

}  // namespace

// --- Job records ------------------------------------------------------------------------------------

void JOB_InitJobRecord(JBM_tJobInfo* job) {
  // The first run is now and the repeat is all zeros, which BKP_ApplyScheduleEntry would read as a
  // job that does not repeat.
  DT_Now(&job->schedule.first_run);
  job->schedule.repeat.minutes = job->schedule.repeat.hours = 0;
  job->schedule.repeat.day = job->schedule.repeat.month = job->schedule.repeat.years = 0;
  for (ZNT_tDateTime& d : job->schedule.entries) {
    d.seconds = d.minutes = d.hours = d.day = d.month = d.years = d.weekday = -1;
  }
  job->spec.options.start_mode = 1;
  job->spec.device_set_id = 0;
  job->name[0] = 0;
  std::memset(job->spec.owner, 0, sizeof job->spec.owner);
  // Without an attached server the owner stays all zeros. The copy stops at the shorter of the two
  // fields, and the last byte is forced to NUL, so a name that fills the field is cut by one
  // character.
  if (const SHL_tAttachedServer* a = SHL_State()->attached)
    std::memcpy(job->spec.owner, a->identity.name, std::min(sizeof job->spec.owner, sizeof a->identity.name));
  job->spec.owner[sizeof job->spec.owner - 1] = 0;
}

// The order is fixed: a record that lacks both its device set and its selection gets
// JOB_kNoDeviceSet. An id of 0 counts as missing, and sets not asked for in `required` are not
// looked at.
int16_t JOB_CheckJobSets(const JBM_tJobInfo* job, uint16_t required) {
  if ((required & JOB_kNeedDeviceSet) && job->spec.device_set_id == 0) return JOB_kNoDeviceSet;
  if ((required & JOB_kNeedMediaSet) && job->spec.media_set_id == 0) return JOB_kNoMediaSet;
  if ((required & JOB_kNeedSelection) && job->spec.selection_set_id == 0) return JOB_kNoSelection;
  return 0;
}

// 3725 seconds give 1 hour, 2 minutes and 5 seconds. Hours are not wrapped into days, so the
// 16-bit field limits the input to 32767 hours.
void JOB_SecondsToHms(int32_t seconds, JOB_tHms* out) {
  out->hours = static_cast<int16_t>(seconds / 3600);
  out->minutes = static_cast<int16_t>((seconds % 3600) / 60);
  out->seconds = static_cast<int16_t>(seconds % 60);
}

// Adds one dot per call until the text has first + count characters, then cuts it back to `first`
// and starts again. With 0 and 10, as the estimate dialog calls it, ten dots are followed by one.
// A control that the window lacks is ignored.
void BKP_StepProgressDots(WINDOW window, int control, int first, int count) {
  const WINDOW c = GetControl(window, control);
  if (c == 0) return;
  std::string text = GetTitle(c, 100);
  if (static_cast<int>(text.size()) >= first + count) {
    text.resize(static_cast<size_t>(std::max(first, 0)));
    text += ".";
  } else {
    text += ".";
  }
  SetTitle(c, text);
}

// --- Schedule entries ------------------------------------------------------------------------------

void BKP_ApplyScheduleEntry(JBM_tJobInfo* record, uint16_t index) {
  // Replaces the record's whole schedule with the entry, then derives start mode, option flags and
  // method from it and the preferences. The entry's new flags are also written back to the
  // submitted array, so array and record agree. An index past the count leaves the record
  // untouched.
  BKP_tOperation* op = BKP_Operation();
  JBM_tSchedule entry{};
  if (!BKP_GetEntry(op->schedule.submitted, index, &entry)) return;
  record->schedule = entry;
  record->spec.options.start_mode = 0;
  uint16_t flags = Flags(record);
  const ZNT_tDateTime& repeat = entry.repeat;
  // Only days, months and years make the entry repeating; with hours or minutes alone the start
  // mode stays 0.
  if (repeat.day != 0 || repeat.month != 0 || repeat.years != 0) {
    record->spec.options.start_mode = 2;
    flags |= BKP_kRepeating;
  }
  // Both bits are taken from the preferences, whatever the record held before: flags 0081h with
  // preferences of 0100h become 0101h.
  flags = static_cast<uint16_t>((flags & ~(BKP_kIncremental | BKP_kArchiveBit)) |
                                (BackupOptions() & (BKP_kIncremental | BKP_kArchiveBit)));
  uint16_t entry_flags = static_cast<uint16_t>(entry.flags & 0xFFFF);
  // The full bit is the entry's own choice and stays, while the other two are worked out anew.
  // Flags of 0018h therefore end as 0008h, a full backup.
  entry_flags &= static_cast<uint16_t>(~(kEntryIncremental | kEntryDifferential));
  if (entry_flags & kEntryFull) {
    flags |= BKP_kAllFiles;
    SetMethod(record, 1);
  } else {
    flags &= static_cast<uint16_t>(~BKP_kAllFiles);
    // For an entry that is not full, the preferences and not the entry's earlier flags choose
    // between incremental (2) and differential (3).
    if (flags & BKP_kIncremental) {
      SetMethod(record, 2);
      entry_flags |= kEntryIncremental;
    } else {
      SetMethod(record, 3);
      entry_flags |= kEntryDifferential;
    }
  }
  SetFlags(record, flags);
  // The upper 16 bits are carried over unchanged, since only the lower half was worked on.
  entry.flags = (entry.flags & 0xFFFF0000u) | entry_flags;
  record->schedule.flags = entry.flags;
  BKP_PutEntry(op->schedule.submitted, index, entry);
}

// --- Submission ---------------------------------------------------------------------------------------

int16_t BKP_SubmitInParts(JBM_tJobInfo* records, uint32_t* job_id, uint32_t count, BKP_tParts parts) {
  // Cleared at once, so the caller finds 0 after any failure.
  if (job_id != nullptr) *job_id = 0;
  if (parts == BKP_kBackupParts) {
    for (uint32_t i = 0; i < count; ++i) {
      // A partial backup never includes the database.
      if ((Flags(&records[i]) & BKP_kAllFiles) == 0)
        SetFlags(&records[i], static_cast<uint16_t>(Flags(&records[i]) & ~BKP_kIncludeDatabase));
    }
  }
  // Parts are linked only for session parts of more than one record; backup parts never are.
  const uint32_t linked = parts == BKP_kSessionParts && count > 1 ? 1 : 0;
  NL_tConnId* conn = BKP_Conn();
  uint32_t handle = 0;
  int16_t r = ADM_BeginSubmitBigJob(conn, count, linked, &handle);
  if (r != 0) return r;
  int16_t part = 0;
  // The first failing part stops the loop, but the end call below is still made, because the begin
  // call has opened `handle`. The part's error then takes precedence over the result of the end
  // call, and no job id is handed out.
  for (uint32_t i = 0; i < count && part == 0; ++i) part = ADM_SubmitBigJob(conn, &records[i], handle);
  uint32_t id = 0;
  r = ADM_EndSubmitBigJob(conn, &id, handle);
  if (part != 0) return part;
  if (r == 0 && job_id != nullptr) *job_id = id;
  return r;
}

// Nothing is made on the server until the state, the media set and the tags have been checked.
// With `out_records` the finished records are stored there instead of being submitted; the array
// needs room for one record per submitted entry, at least one, and its first element must already
// hold the job id to keep.
int16_t BKP_SubmitBackupJob(WINDOW window, bool show_statistics, JBM_tJobInfo* out_records, bool keep_owner) {
  OperationWindowState* s = BKP_StateOf(window);
  BKP_tOperation* op = BKP_Operation();
  if (s == nullptr || s->job == nullptr) return BKP_kNotFilled;
  const bool building = out_records != nullptr;
  if (GUI_MediaListOpen()) {
    GUI_BringToFront(MSET_MediaSetListWindow(), 0);
    GUI_WarningBox(kMediaManagementOpen);
    return BKP_kNotFilled;
  }
  JBM_tJobInfo* job = s->job;
  // Cleared in full because the name is later copied with a fixed size into the option area, and
  // the tail of an earlier, longer name would go along.
  std::memset(job->name, 0, sizeof job->name);
  std::snprintf(job->name, sizeof job->name, "%s", GetTitle(GetControl(window, BKP_kNameField), BKP_kNameLimit).c_str());
  const WINDOW media_list = GetControl(window, BKP_kMediaList);
  // Without a list or a selection, the media set already in the state is used, and it is refused
  // further down only if it is empty.
  if (media_list != 0 && ListFirstSelected(media_list) >= 0) {
    // Cut to 53 characters, so the cleared 54-byte field keeps a NUL after the copy.
    const std::string set = Selected(media_list).substr(0, BKP_kMediaSetNameSize - 1);
    if (PRF_tBlock* p = PRF_Working()) std::snprintf(p->media_set, sizeof p->media_set, "%s", set.c_str());
    if (set.empty()) {
      GUI_WarningBox(kNoMediaSet);
      return JOB_kNoMediaSet;
    }
    std::memset(s->media.media_set, 0, sizeof s->media.media_set);
    std::memcpy(s->media.media_set, set.data(), set.size());
    s->media.media_name[0] = 0;
  }
  if (s->media.media_set[0] == 0) {
    ERR_Report(BKP_kNoMediaSetText, kTitleSubmit);
    return BKP_kNotFilled;
  }
  if (!SEL_RuleSetHasTags()) {
    ERR_Report(BKP_kNothingTagged, kTitleSubmit);
    return BKP_kNothingTagged;
  }
  SetCursorKind(CURSOR_WAIT);
  std::vector<uint32_t> made;   // sets made for this job: purged when it is not submitted
  // Takes back what was done so far: the sets made are purged, and the record's ids are zeroed so
  // that it does not name purged sets. `report` is false where the operator has already had a
  // warning.
  auto fail = [&](int16_t code, bool report) {
    PurgeSets(&made);
    job->spec.device_set_id = job->spec.media_set_id = 0;
    SetCursorKind(CURSOR_ARROW);
    if (report) ERR_Report(code, kTitleSubmit);
    return code;
  };
  const std::string device = Selected(GetControl(window, BKP_kDeviceList));
  uint32_t device_id = 0;
  if (!device.empty() && s->set_cache != nullptr) DEV_FindDeviceSetByName(s->set_cache->device_sets, device.c_str(), &device_id);
  if (device_id == 0) {
    GUI_WarningBox(BKP_kNoDrivesText);
    return fail(BKP_kNoDeviceSet, false);
  }
  uint32_t copy = 0;
  // The job gets a copy of its own, so purging `made` after a failure leaves the operator's device
  // set alone.
  if (const int16_t r = DEV_CopyDeviceSet(device_id, &copy); r != 0) return fail(r, true);
  made.push_back(copy);
  job->spec.device_set_id = copy;
  uint32_t media_id = 0;
  if (const int16_t r = static_cast<int16_t>(
          ADM_InsertSet(BKP_Conn(), BKP_kMediaSetType, &s->media, sizeof s->media, &media_id));
      r != 0)
    return fail(r, true);
  made.push_back(media_id);
  job->spec.media_set_id = media_id;
  // Catches an insert that reported success but gave back an id of 0.
  if (const int16_t r = JOB_CheckJobSets(job, JOB_kNeedMediaSet); r != 0) return fail(r, true);
  // With `keep_owner` the owner already in the record stays. Otherwise one byte less than the
  // field is copied after clearing it, which leaves a final NUL.
  if (!keep_owner) {
    std::memset(job->spec.owner, 0, sizeof job->spec.owner);
    if (const SHL_tAttachedServer* a = SHL_State()->attached)
      std::memcpy(job->spec.owner, a->identity.name, sizeof job->spec.owner - 1);
  }
  PRF_CopyJobOptions(job);
  std::memcpy(job->spec.options.area + kNameCopy, job->name, JBM_kJobNameSize);
  // The state's bits are OR-ed onto the options already in the record, so they can add a flag but
  // not clear one.
  SetFlags(job, static_cast<uint16_t>(Flags(job) | (s->option_bits & 0xFFFF)));
  SetHighFlags(job, static_cast<uint16_t>(HighFlags(job) | (s->option_bits >> 16)));
  // This holds for an unscheduled job; BKP_ApplyScheduleEntry sets the method again for each
  // schedule entry.
  SetMethod(job, op->method);

  uint32_t count = 1;
  const bool scheduled = BKP_EntryCount(op->schedule.submitted) > 0;
  if (scheduled) {
    // The first runs again against the server's clock; a schedule that lapsed meanwhile is
    // refused (its warning given) instead of submitting an empty one.
    if (!building && !SCH_RescheduleForSubmission()) return fail(BKP_kNotFilled, false);
    count = std::max<uint32_t>(BKP_EntryCount(op->schedule.submitted), 1);
  }
  auto* records = static_cast<JBM_tJobInfo*>(BKP_Alloc(static_cast<long>(sizeof(JBM_tJobInfo) * count)));
  if (records == nullptr) return fail(BKP_kNoMemory, true);
  records[0] = *job;
  // A rule still pending in the trees has to go out before the rule set is saved, or the saved
  // selection would lack it.
  SEL_FlushPendingRule(true);
  // Read before the loop below overwrites the first record; all records built get this same id.
  const uint32_t kept_id = building ? out_records[0].spec.job_id : 0;
  uint16_t handle = SEL_RuleSetHandle();
  if (const int16_t r = static_cast<int16_t>(ADM_SaveRuleSet(BKP_Conn(), &handle, 0, &records[0].spec.selection_set_id));
      r != 0) {
    BKP_Free(records);
    return fail(r, true);
  }
  made.push_back(uint32_t{records[0].spec.selection_set_id});
  job->spec.selection_set_id = records[0].spec.selection_set_id;

  if (building) {
    for (uint32_t i = 0; i < count; ++i) {
      out_records[i] = records[0];
      out_records[i].spec.job_id = kept_id;
      if (scheduled) BKP_ApplyScheduleEntry(&out_records[i], static_cast<uint16_t>(i));
      else out_records[i].spec.options.start_mode = 1;
    }
    // The sets in `made` are not purged here, because the records handed to the caller now refer
    // to them.
    BKP_Free(records);
    SetCursorKind(CURSOR_ARROW);
    return op->changed ? 0 : BKP_kBuiltUnchanged;
  }

  // All records start as copies of the first and share its set ids; with three entries, records 0,
  // 1 and 2 then take entries 0, 1 and 2.
  for (uint32_t i = 1; i < count; ++i) records[i] = records[0];
  if (scheduled) {
    for (uint32_t i = 0; i < count; ++i) BKP_ApplyScheduleEntry(&records[i], static_cast<uint16_t>(i));
  }
  uint32_t job_id = 0;
  const int16_t r = BKP_SubmitInParts(records, &job_id, count);
  BKP_Free(records);
  // Once the job is submitted it needs its sets, so they are purged only after a failure. The
  // trees' operation is ended in both cases.
  if (r != 0) PurgeSets(&made);
  SetCursorKind(CURSOR_ARROW);
  SEL_EndOperation();
  if (r != 0) {
    ERR_Report(r, kTitleSubmit);
  } else if (scheduled) {
    MON_OpenJobSubmitted(static_cast<int16_t>(JOB_kBackup));
  } else if (show_statistics) {
    MON_OpenJobStatistics(job_id);
  }
  return r;
}

// --- Estimates -----------------------------------------------------------------------------------------

namespace {

// The estimate job within a rule set; `own` when the rule set was made for this estimate (a
// branch's), which then ends here. Another's rule set (the operation's, the Select Files
// dialog's) stays open for its owner and, during the dialog, for the partial pass.
int16_t SubmitEstimate(const JBM_tJobInfo* job, uint16_t rule_set, OperationWindowState* state, bool keep_sets,
                       bool own) {
  // The rule set must stay open until ADM_SaveRuleSet has used it, so it is ended on the way out
  // and not at the start.
  const auto end_own = [own, rule_set] {
    if (own) EndOwnRuleSet(rule_set);
  };
  if (state == nullptr || job == nullptr) return BKP_kNothingTagged;
  // Branch totals and selected counts go ahead without tags, whereas a tagged estimate would have
  // nothing to count.
  if (state->estimate_kind != BKP_kKindBranchTotal && state->estimate_kind != BKP_kKindSelected &&
      !SEL_RuleSetHasTags()) {
    end_own();
    return BKP_kNothingTagged;
  }
  auto* copy = static_cast<JBM_tJobInfo*>(BKP_Alloc(sizeof(JBM_tJobInfo)));
  if (copy == nullptr) {
    end_own();
    return BKP_kNoMemory;
  }
  *copy = *job;
  // The changes go into a copy, so the window's own job record keeps its type, start mode, set ids
  // and flags.
  copy->spec.job_type = JOB_kBackupEstimate;
  copy->spec.options.start_mode = 1;
  if (rule_set == SEL_RuleSetHandle()) SEL_FlushPendingRule(true);
  std::vector<uint32_t> made;
  uint16_t handle = rule_set;
  int16_t r = static_cast<int16_t>(ADM_SaveRuleSet(BKP_Conn(), &handle, 0, &copy->spec.selection_set_id));
  if (r == 0) made.push_back(uint32_t{copy->spec.selection_set_id});
  // With `keep_sets` the estimate gets copies of the media and device sets, so purging `made`
  // cannot remove the originals. Each step runs only while `r` is 0, which leaves a single place
  // below to clean up.
  if (r == 0 && keep_sets && copy->spec.media_set_id != 0) {
    uint32_t id = 0;
    r = static_cast<int16_t>(ADM_CopyMediaSet(BKP_Conn(), copy->spec.media_set_id, &id));
    if (r == 0) {
      made.push_back(id);
      copy->spec.media_set_id = id;
    }
    if (r == 0 && copy->spec.device_set_id != 0) {
      r = static_cast<int16_t>(ADM_CopyDeviceSet(BKP_Conn(), copy->spec.device_set_id, &id));
      if (r == 0) {
        made.push_back(id);
        copy->spec.device_set_id = id;
      }
    }
  }
  // A save that gives no set id counts as an empty selection; PurgeSets skips the 0 that is then
  // in `made`.
  if (r == 0 && copy->spec.selection_set_id == 0) r = BKP_kNothingTagged;
  if (r != 0) {
    PurgeSets(&made);
    end_own();
    BKP_Free(copy);
    return r;
  }
  PRF_CopyJobOptions(copy);
  SetFlags(copy, static_cast<uint16_t>(Flags(copy) | (state->option_bits & 0xFFFF)));
  SetHighFlags(copy, static_cast<uint16_t>(HighFlags(copy) | (state->option_bits >> 16)));
  // The phase has the last word on this flag, whatever the preferences and option bits put there:
  // the full pass counts all files, the partial one does not.
  if (state->estimate_phase == BKP_kPhaseFull) SetFlags(copy, static_cast<uint16_t>(Flags(copy) | BKP_kAllFiles));
  else SetFlags(copy, static_cast<uint16_t>(Flags(copy) & ~BKP_kAllFiles));
  r = BKP_SubmitInParts(copy, &state->estimate_job_id, 1);
  end_own();
  BKP_Free(copy);
  if (r != 0) {
    state->estimate_job_id = 0;
    PurgeSets(&made);
    return r;
  }
  // Handed over before the dialog opens, because Tick purges these sets if the job fails and
  // forgets them when it has finished.
  e.sets = std::move(made);
  // Only the full pass opens the dialog. The partial pass is submitted from inside it, and the
  // dialog already running polls the new job id.
  if (state->estimate_phase == BKP_kPhaseFull) {
    if (!own) e.rule_set = rule_set;   // the partial pass of a Select Files count starts within it
    invoke(BKP_kEstimateDialog, reinterpret_cast<uintptr_t>(state));
  }
  return 0;
}

}  // namespace

// The rule set is not marked as the estimate's own, so the caller still has to end one that it
// opened.
int16_t BKP_SubmitEstimateJob(const JBM_tJobInfo* job, uint16_t rule_set, OperationWindowState* state, bool keep_sets) {
  return SubmitEstimate(job, rule_set, state, keep_sets, false);
}

namespace {

// The rule of a branch: the branch and everything below it (the root: the whole network).
std::vector<uint8_t> BranchRule(const OperationWindowState* state) {
  // A null path is treated like the empty one, as the root.
  const char* path = state->branch_path != nullptr ? state->branch_path : "";
  return SEL_BuildTagRule(path, SEL_kRuleBranch);
}

// The estimate within a branch's rule set: a backup's, or a restore's or compare's.
int16_t SubmitBranch(const JBM_tJobInfo* job, const JobMediaRecord* media, OperationWindowState* state,
                     uint16_t handle) {
  // The buffer lives only for this call, so the earlier pointer is put back before returning. A
  // partial pass started from the dialog nests here with its own buffer and restores the outer
  // one.
  uint8_t results[BKP_kSessionResults] = {};
  uint8_t* before = state->session_results;
  state->session_results = results;
  const int op = SHL_CurrentOperation();
  // A backup's branch rule set is passed as `own`, so SubmitEstimate ends it, and the media and
  // device sets are not copied.
  const int16_t r = op == 1022 || op == 1023 ? RST_SubmitEstimateJob(job, media, handle, state)
                                             : SubmitEstimate(job, handle, state, false, true);
  state->session_results = before;
  return r;
}

}  // namespace

// Has the server derive a rule set from `rule_set` and the branch's rule, so `rule_set` itself
// stays open. On kNotYet the derived one is ended and that call's result returned, which means
// that 0 can come back without an estimate having been started.
int16_t BKP_EstimateBranch(const JBM_tJobInfo* job, const JobMediaRecord* media, OperationWindowState* state,
                           uint16_t rule_set) {
  if (state == nullptr) return BKP_kNothingTagged;
  std::vector<uint8_t> rule = BranchRule(state);
  if (rule_set == SEL_RuleSetHandle()) SEL_FlushPendingRule(true);
  uint16_t derived = 0;
  const int16_t r = ADM_BranchDataPotential(BKP_Conn(), rule_set, static_cast<uint32_t>(rule.size()), rule.data(), &derived);
  if (r == kNotYet) {
    uint32_t none = 0;
    return static_cast<int16_t>(ADM_EndRuleSet(BKP_Conn(), &derived, 0, 0, &none));
  }
  if (r != 0) return r;
  return SubmitBranch(job, media, state, derived);
}

// Starts an empty rule set holding just the branch's rule, so the operation's tags play no part.
// SubmitBranch takes the rule set over; if the rule cannot be added, it is ended here.
int16_t BKP_EstimateBranchOwnRuleSet(const JBM_tJobInfo* job, const JobMediaRecord* media, OperationWindowState* state) {
  if (state == nullptr) return BKP_kNothingTagged;
  std::vector<uint8_t> rule = BranchRule(state);
  uint16_t own = 0;
  int16_t r = static_cast<int16_t>(ADM_BeginRuleSet(BKP_Conn(), &own));
  if (r != 0) return r;
  r = static_cast<int16_t>(ADM_AddRule(BKP_Conn(), &own, static_cast<uint32_t>(rule.size()), rule.data()));
  if (r != 0) {
    EndOwnRuleSet(own);
    return r;
  }
  return SubmitBranch(job, media, state, own);
}

// --- Estimate totals ---------------------------------------------------------------------------------

bool BKP_ReadEstimateTotals(const uint8_t* data, size_t size, BKP_tEstimateTotals* out) {
  // Puts the value together from single bytes, lowest first, so `data` needs no alignment: 00h 01h
  // 00h 00h gives 256.
  const auto get32 = [data](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= uint32_t{data[at + i]} << (8 * i);
    return v;
  };
  *out = BKP_tEstimateTotals{};
  if (data == nullptr) return false;
  // The file count is filled in whenever it fits, even if the result is then false because the
  // byte total does not.
  if (size >= BKP_kResultFilesAt + 4) out->files = get32(BKP_kResultFilesAt);
  if (size < BKP_kResultBytesAt + 8) return false;
  U64_Set(&out->bytes, get32(BKP_kResultBytesAt + 4), get32(BKP_kResultBytesAt));
  return true;
}

// The dialog's file count is scaled from 100000 on, the status bar's from 10000: 50000 files are
// written out in the dialog but shown in thousands in the status bar.
BKP_tEstimateTexts BKP_FormatEstimate(const BKP_tEstimateTotals& totals, const char* what) {
  char size_text[kFMT_SizeSize] = {};
  FMT_Size(&totals.bytes, size_text);
  char unit = ' ', bar_unit = ' ';
  const std::string scaled = Scaled(totals.files, 100000, &unit);
  const std::string bar_files = Scaled(totals.files, 10000, &bar_unit);
  BKP_tEstimateTexts out;
  char text[160];
  std::snprintf(text, sizeof text, "%s %s", size_text, "bytes");
  out.bytes = text;
  std::snprintf(text, sizeof text, "%s %c%s", scaled.c_str(), unit, "files");
  out.files = text;
  std::snprintf(text, sizeof text, "%s: %s %s, %s %c%s", what, size_text, "bytes", bar_files.c_str(), bar_unit,
                "files");
  out.status = text;
  std::snprintf(text, sizeof text, "%s%s", size_text, "bytes");
  out.bytes_pane = text;
  // While the unit is still the preset blank, it also separates the number from the word.
  std::snprintf(text, sizeof text, "%s%c%s", bar_files.c_str(), bar_unit, "files");
  out.files_pane = text;
  return out;
}

// --- The Backup Estimate dialog (529) -----------------------------------------------------------------

namespace {

// Keeps the index inside the three-element tables: a kind of 5 is read as 2, a negative one as 0.
int KindIndex(const OperationWindowState* s) { return std::clamp<int>(s->estimate_kind, 0, 2); }

// Can be called again at any time, as the flag lets the timer be killed only once; a finished
// dialog gets here again when it is destroyed.
void StopTimer(WINDOW w) {
  if (e.timer) TMR_KillTimer(w);
  e.timer = false;
}

// Shows a finished pass's result set (and deletes it); false after a failure's report.
bool ShowResult(WINDOW w, OperationWindowState* s, uint32_t result_set) {
  NL_tConnId* conn = BKP_Conn();
  uint32_t size = 0;
  int16_t r = static_cast<int16_t>(ADM_SizeOfSet(conn, result_set, &size));
  // Large enough for the totals even if the size could not be read. Only the bytes actually
  // received are parsed below.
  std::vector<uint8_t> data(std::max<uint32_t>(size, BKP_kResultTotalsSize), 0);
  uint32_t got = 0;
  if (r == 0) r = static_cast<int16_t>(ADM_ReadSet(conn, data.data(), static_cast<uint32_t>(data.size()), result_set, &got));
  // Purged before the result is checked, so the set also goes away when reading it has failed.
  ADM_PurgeSet(conn, result_set);
  BKP_tEstimateTotals totals;
  if (r == 0 && !BKP_ReadEstimateTotals(data.data(), std::min<size_t>(got, data.size()), &totals)) r = BKP_kNoMemory;
  if (r != 0) {
    StopTimer(w);
    ERR_Report(r, kTitleEstimateResult);
    return false;
  }
  const BKP_tEstimateTexts texts = BKP_FormatEstimate(totals, kKindTexts[KindIndex(s)]);
  // When the second job's result arrives the phase is already BKP_kPhaseDone, so everything but
  // the full phase belongs in the partial fields.
  const bool full = s->estimate_phase == BKP_kPhaseFull;
  SetTitle(GetControl(w, full ? BKP_kEstFullBytes : BKP_kEstPartialBytes), texts.bytes);
  SetTitle(GetControl(w, full ? BKP_kEstFullFiles : BKP_kEstPartialFiles), texts.files);
  GUI_SetStatusText(texts.status.c_str());
  // The byte and file panes show the totals.
  GUI_SetStatusPane(1, texts.bytes_pane.c_str());
  GUI_SetStatusPane(2, texts.files_pane.c_str());
  return true;
}

// Starts the partial pass the way the first one was started; false after its report.
bool StartPartialPass(WINDOW w, OperationWindowState* s) {
  SetTitle(w, kPartialTitles[KindIndex(s)]);
  // Has to be set before the submission: SubmitEstimate then leaves out the all-files flag and
  // does not open a second dialog.
  s->estimate_phase = BKP_kPhasePartial;
  int16_t r = 0;
  switch (s->estimate_way) {
    case BKP_kWayBranch: r = BKP_EstimateBranch(s->job, &s->media, s, SEL_RuleSetHandle()); break;
    case BKP_kWayOwnRuleSet: r = BKP_EstimateBranchOwnRuleSet(s->job, &s->media, s); break;
    case BKP_kWaySelectFiles:
      // The Select Files count's rule set, open until its first pass's dialog closes.
      r = BKP_EstimateBranch(s->job, &s->media, s, e.rule_set);
      break;
    // The first pass's set copies went with its job, so this pass has new ones made.
    default: r = BKP_SubmitEstimateJob(s->job, SEL_RuleSetHandle(), s, true); break;
  }
  s->estimate_phase = BKP_kPhaseDone;
  if (r != 0) {
    StopTimer(w);
    ERR_Report(r, s->estimate_way == BKP_kWayOwnRuleSet ? kTitleBranch : kTitleEstimate);
    SendClose(w);
    return false;
  }
  return true;
}

// Polls once per timer event: a running job adds a dot, a failed one closes the dialog, and a
// finished one shows its totals. `ticking` keeps out a timer event that arrives while a server
// call or a message is still open, so every way out has to reset it.
void Tick(WINDOW w) {
  OperationWindowState* s = e.state;
  if (e.ticking || s == nullptr) return;
  e.ticking = true;
  const bool full = s->estimate_phase == BKP_kPhaseFull;
  BKP_StepProgressDots(w, full ? BKP_kEstFullFiles : BKP_kEstPartialFiles, 0, 10);
  int16_t result = 0;
  uint32_t result_set = 0;
  // Without a job id the server is not asked, and the tick counts as one of a running job.
  const int16_t r = s->estimate_job_id != 0
                        ? ADM_JobCompleted(BKP_Conn(), kCompletionMode, s->estimate_job_id, &result, &result_set)
                        : kNotYet;
  if (r == kNotYet) {
    e.ticking = false;
    return;
  }
  if (r != 0 || result != 0) {
    // If the server answered, the job has ended and needs no cancelling. If the call itself
    // failed, the id is kept, and the close sent below cancels the job.
    if (r == 0) s->estimate_job_id = 0;
    StopTimer(w);
    PurgeSets(&e.sets);
    if (r == 0 && result_set != 0) ADM_PurgeSet(BKP_Conn(), result_set);
    ERR_Report(r != 0 ? r : result, kTitleEstimateResult);
    e.ticking = false;
    SendClose(w);
    return;
  }
  // Cleared before the result is shown, so closing the dialog from here on does not cancel a
  // finished job.
  s->estimate_job_id = 0;
  e.sets.clear();   // the finished job's sets are the server's now
  if (!ShowResult(w, s, result_set)) {
    e.ticking = false;
    return;
  }
  // `full` was read at the start of the tick, so the partial pass's result ends in the summary and
  // never starts another pass.
  if (full && (s->option_bits & BKP_kArchiveBit) != 0) {
    StartPartialPass(w, s);
  } else {
    SetTitle(w, kSummaryTitles[KindIndex(s)]);
    SetTitle(GetControl(w, BKP_kEstClose), "&Close");
    StopTimer(w);
  }
  e.ticking = false;
}

// Closing while the job runs cancels it on the server, once.
void CancelRunning(WINDOW w) {
  OperationWindowState* s = e.state;
  if (s == nullptr || s->estimate_job_id == 0) return;
  StopTimer(w);
  const uint32_t id = s->estimate_job_id;
  // Cleared before the server calls, so a further close event finds nothing left to cancel.
  s->estimate_job_id = 0;
  const int16_t r = ADM_CancelOP(BKP_Conn(), SHL_ServerAccess(), id, 0);
  PurgeSets(&e.sets);
  // A job that finished meanwhile left its result set; nobody reads it now.
  int16_t result = 0;
  uint32_t result_set = 0;
  if (ADM_JobCompleted(BKP_Conn(), kCompletionMode, id, &result, &result_set) == 0 && result_set != 0)
    ADM_PurgeSet(BKP_Conn(), result_set);
  if (r != 0) ERR_Report(r, kTitleCancel);
}

long EstimateEvent(WINDOW w, Event* ev) {
  OperationWindowState* s = e.state;
  switch (ev->type) {
    case E_CREATE: {
      e.dialog = w;
      // The text belongs to this code and is freed below; it stays null without a state or path,
      // which free accepts.
      char* text = s != nullptr && s->branch_path != nullptr ? TREE_PathToText(nullptr, s->branch_path) : nullptr;
      SetTitle(GetControl(w, BKP_kEstBranch), text != nullptr ? text : "");
      std::free(text);
      GUI_EnableControl(w, BKP_kEstPartialLabel, s != nullptr && (s->option_bits & BKP_kArchiveBit) != 0);
      // Relies on consecutive control ids: any control numbered between these two would be blanked
      // as well.
      for (int id = BKP_kEstFullFiles; id <= BKP_kEstPartialBytes; ++id) SetTitle(GetControl(w, id), "");
      GUI_RegisterWindow(w, nullptr, kDialogFlags);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
      ShowWin(GetControl(w, BKP_kEstFrame), false);
      // Without a timer nothing would poll the job, so it is cancelled and the dialog closed.
      e.timer = TMR_SetTimer(w, 1000);
      if (!e.timer) {
        ERR_Report(BKP_kNoTimer, kTitleNoTimer);
        CancelRunning(w);
        SendClose(w);
        break;
      }
      SetTitle(w, kEstimateTitles[s != nullptr ? KindIndex(s) : 1]);
      GUI_SetStatusText("Computing data size.  Press Cancel to abort...");
      break;
    }
    case E_TIMER: Tick(w); break;
    case E_CLOSE:
      CancelRunning(w);
      CloseWindow(w);
      break;
    case E_DESTROY:
      // CancelRunning leaves the timer alone when no job is running, so it is stopped here for all
      // ways of closing. Setting the dialog to 0 lets the next estimate open a new one.
      StopTimer(w);
      GUI_UnregisterWindow(w);
      e.dialog = 0;
      break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_CONTROL:
      if (ev->ctl.sub != CS_PRESS) break;
      if (ev->ctl.id == BKP_kEstClose) {
        CancelRunning(w);
        CloseWindow(w);
      } else if (ev->ctl.id == BKP_kEstHelp) {
        GUI_ShowHelp(kHelpEstimate);
      }
      break;
    default: break;
  }
  return 0;
}

}  // namespace

// While a dialog is open, a further call only brings it to the front and ignores the new state.
// The state pointer is set just for the time CreateModal runs, so `e` does not keep it after the
// dialog. A window of 0 is returned as 1, so the result is never 0.
uintptr_t BKP_OpenBackupEstimate(uintptr_t state) {
  if (e.dialog != 0) {
    BringToFront(e.dialog);
    return e.dialog;
  }
  e.state = reinterpret_cast<OperationWindowState*>(state);
  const WINDOW w = CreateModal(BKP_kEstimateDialog, kAllEvents, &EstimateEvent, 0);
  e.state = nullptr;
  e.ticking = false;
  return w != 0 ? w : 1;
}

WINDOW BKP_EstimateDialog() { return e.dialog; }

KV_PROGRAM_END
