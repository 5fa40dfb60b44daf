// The Restore and Compare window (522), its submission and estimate (see rst_window.h).
#include "admin/ops/rst_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "admin/media/dev_sets.h"
#include "admin/media/mset_cache.h"
#include "admin/monitor/mon_stats.h"
#include "admin/ops/bkp_totals.h"
#include "admin/ops/bkp_window.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_controls.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/gui_timeedit.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tmr_ntf.h"
#include "admin/trees/sel_rows.h"
#include "admin/trees/sel_sessions.h"
#include "admin/trees/sel_tag.h"
#include "admin/trees/sel_window.h"
#include "admin/trees/tree_fill.h"
#include "admin/trees/tree_lib.h"
#include "admin/trees/tree_node.h"
#include "common/rpc/rpc_buffer.h"
#include "common/threads/os_thread.h"
#include "common/util/u64.h"
#include "tsiface/adm_browse.h"
#include "tsiface/adm_job.h"
#include "tsiface/adm_sets.h"
#include "platform/win16/kernel.h"
#include "platform/win16/user.h"

// Drives a restore or compare from its window through to the submitted job. Opening begins a rule
// set and a redirection set, then places the window inside the network window; its commands lead
// to an estimate or to the run dialog. Both routes turn the tagged sessions into one job record
// apiece through BuildRecords, and a run over several sessions first makes a silent estimate to
// drop those without data. A modal dialog polls the estimate and adds up its result sets. The
// dialogs find their operation through t.dialog_state, and sets stored on the server are noted so
// that a failure can delete them.
KV_PROGRAM_BEGIN

using namespace xvt;

namespace {

constexpr int kRestore = 1022, kCompare = 1023;
constexpr int16_t kTitleEstimate = 35, kTitleEstimateTimer = 34, kTitleEstimateResult = 36,
                  kTitleEstimateCancel = 37, kTitleBranchEstimate = 39, kTitleSetLists = 15;
constexpr int16_t kNoMemory = 2817, kNoTimer = 2860, kNoPath = 2862, kNotReady = 1322, kListChanged = 1574;
constexpr long kRestoreHelp = 49230, kCompareHelp = 49240, kEstimateHelp = 49211;
constexpr uint32_t kEarliest = 0x80000000u;
constexpr char kTooMany[] =
    "You have selected too many sessions.  A maximum of 64 sessions can be selected at one time.  Please untag "
    "some sessions first.";
constexpr char kNoFiles[] = "None of the selected sessions contain any files";
constexpr uint16_t kTimeForm = GUI_kTimeHours | GUI_kTimeMinutes | GUI_kTime12Hour;
constexpr uint16_t kDateForm = GUI_kTimeYear | GUI_kTimeMonth | GUI_kTimeDay;
// Byte offset of the job id in a result set. The id takes four bytes, 2 to 5, which is why
// CloseEstimate wants at least six bytes before it compares.
constexpr uint32_t kResultJobAt = 2;
constexpr uint32_t kCancelWaitMs = 5000;
constexpr long kSetListsChanged = 1226;
constexpr long kPollCommand = 0x7E47;   // the estimate dialog's poll, posted to itself
// Buttons 1 to 7: Source, Select Files, Redirect, Options, Estimate, Run, Cancel.
constexpr long kButtonCommands[] = {1081, 1191, 1082, 1083, 1084, 1085, 1088};

// What the window and its two dialogs share between events. The instance is thread-local, so the
// dialogs must run on the thread that set dialog_state.
struct Module {
  WINDOW window = 0;                 // window 522
  WINDOW estimate = 0;               // dialog 147
  WINDOW run = 0;                    // dialog 111
  OperationWindowState* dialog_state = nullptr;   // the state the open dialog works for
  int16_t estimate_result = 0;
  // Stays set through the server calls and error boxes of one poll, so a poll command handled in
  // the meantime returns at once and does not total the same results twice.
  bool ticking = false;              // a timer event is being handled
  bool timer = false;
  GUI_tSmallFont font;               // labels and lists of window 522
  BKP_tStripLabels labels;           // labels 8, 10 and 12, drawn by the window
  ZNT_tDateTime run_date{}, run_time{};
  uint16_t run_date_state = 0, run_time_state = 0;
  std::vector<uint32_t> estimate_sets;   // sets the running estimate's records name
};
thread_local Module t;

// Asked of the shell at each call and not stored, so titles, job types and messages follow
// whatever operation is current at that moment.
bool Compare() { return SHL_CurrentOperation() == kCompare; }
uint16_t SubmitTitle() { return Compare() ? RST_kTitleCompare : RST_kTitleRestore; }
uint16_t OpenTitle() { return Compare() ? RST_kTitleOpenCompare : RST_kTitleOpenRestore; }

// Reads the top bit of the compare or restore options in the job's preference block. That block is
// a copy made when the window opens, so the order holds for this operation. Without preferences
// the normal ascending order applies.
bool EarliestFirst() {
  const PRF_tPreferences* p = PRF_Record();
  if (p == nullptr) return false;
  const PRF_tBlock& j = p->block[PRF_kJob];
  return ((Compare() ? j.compare_bits : j.restore_bits) & kEarliest) != 0;
}

// Writes the low byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
// Get32 reads the same layout back.
void Put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* at) {
  // The top byte is widened to unsigned before its shift, because shifting a value of 128 or more
  // by 24 places would run into the sign bit of an int.
  return static_cast<uint32_t>(at[0] | at[1] << 8 | at[2] << 16) | static_cast<uint32_t>(at[3]) << 24;
}

// Deletion is best effort: results are ignored and zero ids, meaning no set was made, are skipped.
// The list ends up empty, so a second call deletes nothing twice.
void PurgeSets(std::vector<uint32_t>* sets) {
  for (const uint32_t id : *sets)
    if (id != 0) ADM_PurgeSet(SHL_ServerConn(), id);
  sets->clear();
}

// The tagged sessions in list order (ascending, reversed for the earliest version).
std::vector<uint32_t> TaggedSessions() {
  const size_t distinct = TREE_LibSelection()->distinct;
  // One element more than the number of tagged sessions keeps the array non-empty when nothing is
  // tagged; the later resize cuts it to the ids really collected.
  std::vector<uint32_t> ids(distinct + 1, 0);
  const size_t n = TREE_CollectSelectedSessions(ids.data(), ids.size(), EarliestFirst());
  ids.resize(n);
  return ids;
}

// Zeroes the whole field first, so no bytes of an earlier, longer name remain and the text always
// ends in a zero. A 40-character name in a 32-byte field keeps 31 characters.
void CopyName(char* out, size_t size, const std::string& text) {
  std::memset(out, 0, size);
  std::memcpy(out, text.data(), std::min(text.size(), size - 1));
}

// One record per session: the job copied, its type, name, job media record and exclude set;
// with a rule set, a copy of it bound to the session. Every set stored is noted in *made.
int16_t BuildRecords(const JBM_tJobInfo& job, JobMediaRecord* media, const std::vector<uint32_t>& sessions,
                     uint16_t type, uint16_t rule_set, JBM_tJobInfo* out, std::vector<uint32_t>* made,
                     bool not_found_as_memory) {
  // Stops at the first failure and leaves the clean-up to the caller, which purges everything in
  // *made. That is why each id is noted directly after its set is stored, before the next call
  // that can fail.
  for (size_t i = 0; i < sessions.size(); ++i) {
    JBM_tJobInfo& r = out[i];
    r = job;
    r.spec.job_type = type;
    std::string set, subset, name, description;
    if (!TREE_FindSelectedSession(sessions[i], &set, &subset, &name, &description))
      return not_found_as_memory ? kNoMemory : RST_kSessionGone;
    CopyName(r.name, sizeof r.name, name);
    // The one media record is reused for each session in turn and holds the last session's names
    // afterwards. RST_SubmitEstimateJob therefore passes a copy of its caller's record.
    CopyName(media->media_set, sizeof media->media_set, set);
    CopyName(media->media_subset, sizeof media->media_subset, subset);
    uint32_t id = 0;
    int16_t rc = ADM_InsertSet(SHL_ServerConn(), BKP_kMediaSetType, media, sizeof *media, &id);
    if (rc != 0) return rc;
    made->push_back(id);
    r.spec.media_set_id = id;
    r.spec.exclude_set_id = 0;
    // Each record excludes the sessions that come after its own in the list, so the last one, and
    // a session on its own, gets no exclude set.
    const std::vector<uint8_t> exclude = RST_ExcludeSet(sessions.data(), sessions.size(), i);
    if (!exclude.empty()) {
      id = 0;
      rc = ADM_CreateExcludeSet(SHL_ServerConn(), static_cast<int32_t>(exclude.size()), exclude.data(), &id);
      if (rc != 0) return rc;
      made->push_back(id);
      r.spec.exclude_set_id = id;
    }
    // Only estimates pass a rule set. RST_SubmitWithDeviceSet passes 0 and fills in the selection,
    // device and redirection sets itself later.
    if (rule_set != 0) {
      id = 0;
      rc = ADM_SaveRuleSet(SHL_ServerConn(), &rule_set, static_cast<int32_t>(sessions[i]), &id);
      if (rc != 0) return rc;
      made->push_back(id);
      r.spec.selection_set_id = id;
      // The copied job may already name a device set, since RST_SubmitWithDeviceSet stores one
      // there before its own estimate. An estimate's record must not carry it along.
      r.spec.device_set_id = 0;
      r.spec.redirection_set_id = 0;
    }
  }
  return 0;
}

// --- Totals of an estimate --------------------------------------------------------------------

// Reads, adds and deletes each result set; on a failure this set and every later one are
// deleted and the failure given.
int16_t TotalResults(const uint32_t* ids, size_t count, uint8_t* results, BKP_tEstimateTotals* totals) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t buffer[RST_kResultSetSize] = {};
    uint32_t size = 0;
    const int16_t rc = ADM_ReadSet(SHL_ServerConn(), buffer, sizeof buffer, ids[i], &size);
    if (rc != 0) {
      for (size_t k = i; k < count; ++k) ADM_PurgeSet(SHL_ServerConn(), ids[k]);
      return rc;
    }
    BKP_tEstimateTotals set;
    // The size the server gives is capped at the buffer, so totals are never read beyond the bytes
    // that were set aside for them.
    BKP_ReadEstimateTotals(buffer, std::min<size_t>(size, sizeof buffer), &set);
    U64_Add(&totals->bytes, &set.bytes);
    totals->files += set.files;
    ADM_PurgeSet(SHL_ServerConn(), ids[i]);
    // Marks go by position: result i stands for record i, which BuildRecords made from session i.
    // Only sessions with files are marked and nothing is reset, so the array must start zeroed.
    if (results != nullptr && set.files != 0 && i < RST_kMaxSessions) results[i] = 1;
  }
  return 0;
}

void ShowTotals(WINDOW w, const BKP_tEstimateTotals& totals, const char* what) {
  const BKP_tEstimateTexts texts = BKP_FormatEstimate(totals, what);
  SetTitle(GetControl(w, RST_kEstBytes), texts.bytes);
  SetTitle(GetControl(w, RST_kEstFiles), texts.files);
  GUI_SetStatusText(texts.status.c_str());
}

void StopTimer(WINDOW w) {
  if (t.timer) TMR_KillTimer(w);
  t.timer = false;
}

// The job id is cleared before the window closes, so a CloseEstimate that comes afterwards finds
// no running job to cancel.
void FinishEstimate(WINDOW w, OperationWindowState* s, int16_t result) {
  StopTimer(w);
  s->estimate_job_id = 0;
  t.estimate_result = result;
  CloseWindow(w);
}

// One timer event of dialog 147.
void EstimateTick(WINDOW w) {
  OperationWindowState* s = t.dialog_state;
  // A zero job id means the estimate is finished or was never started, so late polls do nothing
  // once the summary is on show.
  if (t.ticking || s == nullptr || s->estimate_job_id == 0) return;
  t.ticking = true;
  BKP_StepProgressDots(w, RST_kEstFiles, 0, 10);
  int16_t count = 0, job_result = 0;
  char* text = nullptr;
  const int16_t rc = ADM_LinkedJobCompleted(SHL_ServerConn(), 10, s->estimate_job_id, &count, &job_result, &text);
  // The job is still running: the text is released, the guard lifted and the timer left on, so the
  // next tick asks again.
  if (rc == kNotReady) {
    RPC_Free(text, RPC_kTagUserData);
    t.ticking = false;
    return;
  }
  // The linked jobs' result sets: never more than the records sent, nor than the session
  // results hold.
  std::vector<uint32_t> ids;
  if (rc == 0 && text != nullptr) {
    // The server's count is held within bounds: with three sessions sent, a count of 70 reads
    // three ids and a negative count reads none.
    const size_t n = std::min<size_t>({static_cast<size_t>(std::max<int16_t>(count, 0)), s->session_count,
                                      RST_kMaxSessions});
    for (size_t i = 0; i < n; ++i) ids.push_back(Get32(reinterpret_cast<const uint8_t*>(text) + 4 * i));
  }
  RPC_Free(text, RPC_kTagUserData);
  // A failed query comes before the job's own result, which means something only when the query
  // itself succeeded.
  const int16_t failure = rc != 0 ? rc : job_result;
  if (failure != 0) {
    StopTimer(w);
    PurgeSets(&t.estimate_sets);
    for (const uint32_t id : ids) ADM_PurgeSet(SHL_ServerConn(), id);
    // For the silent search the failure travels back through t.estimate_result, and
    // RST_SubmitWithDeviceSet reports it. A box here would show the same error twice.
    if (s->estimate_kind != RST_kKindFindSessions) ERR_Report(failure, kTitleEstimateResult);
    s->estimate_job_id = 0;
    t.estimate_result = failure;
    // Released only after the report, so polls that arrive while the error box is up are ignored.
    t.ticking = false;
    CloseWindow(w);
    return;
  }
  // The job has completed, so the ids of its records' sets are forgotten and not purged. The list
  // serves only the failure and cancel paths.
  t.estimate_sets.clear();
  BKP_tEstimateTotals totals;
  // The silent search shows no summary. It leaves its marks in session_results for the submission
  // to read and closes the dialog by itself.
  if (s->estimate_kind == RST_kKindFindSessions) {
    const int16_t r = TotalResults(ids.data(), ids.size(), s->session_results, &totals);
    t.ticking = false;
    FinishEstimate(w, s, r);
    return;
  }
  const char* title = s->estimate_kind == BKP_kKindBranchTotal ? "Data Potential Summary"
                      : s->estimate_kind == BKP_kKindSelected  ? "Select Summary"
                      : Compare()                               ? "Compare Estimate"
                                                                : "Restore Estimate";
  const char* what = s->estimate_kind == BKP_kKindBranchTotal ? "Total data"
                     : s->estimate_kind == BKP_kKindSelected  ? "Selected data"
                                                              : "Estimated data";
  SetTitle(w, title);
  const int16_t r = TotalResults(ids.data(), ids.size(), s->session_results, &totals);
  if (r != 0) {
    ERR_Report(r, kTitleEstimateResult);
  } else {
    ShowTotals(w, totals, what);
  }
  // The media that hold the sessions with data.
  std::vector<uint32_t> sessions = TaggedSessions();
  std::vector<uint32_t> holding;
  for (size_t i = 0; i < sessions.size() && i < RST_kMaxSessions; ++i)
    if (s->session_results != nullptr && s->session_results[i]) holding.push_back(sessions[i]);
  if (TREE_ListRequiredMedia(GetControl(w, RST_kEstMediaList), holding.size(), holding.data()) != 0)
    ERR_Report(kNoMemory, kTitleEstimateResult);
  // The same button cancelled until now. With the job id cleared below, pressing it takes the
  // short way through CloseEstimate and just closes the dialog, which stays open until then so the
  // summary can be read.
  SetTitle(GetControl(w, RST_kEstClose), "&Close");
  s->estimate_job_id = 0;
  t.estimate_result = 0;
  StopTimer(w);
  t.ticking = false;
}

// The pause that lets the cancelled job's last result sets arrive. On the console's own task
// the thread layer sleeps (its threads go on meanwhile); a dialog of another task waits on a
// Windows timer of its own, taking only that timer's message.
void WaitAfterCancel(WINDOW w) {
  const win::HWND hwnd = NativeHandle(w);
  const WINDOW task = SHL_State()->task;
  if (task == 0 || win::GetWindowTask(NativeHandle(task)) == win::GetCurrentTask()) {
    OS_Sleep(kCancelWaitMs);
    return;
  }
  constexpr win::UINT kTimer = 0x147;
  // If no timer can be had the wait is skipped, since GetMessage would otherwise block with
  // nothing to wake it.
  if (win::SetTimer(hwnd, kTimer, kCancelWaitMs, nullptr) == 0) return;
  win::MSG m;
  // The filter takes only timer messages of this dialog, so clicks and keys stay queued until the
  // pause is over. The id check passes over ticks from other timers.
  while (win::GetMessage(&m, hwnd, win::WM_TIMER, win::WM_TIMER))
    if (m.wParam == kTimer) break;
  win::KillTimer(hwnd, kTimer);
}

// Close of dialog 147: a running estimate is cancelled and its result sets deleted.
void CloseEstimate(WINDOW w) {
  // With no job running this only closes the window. Otherwise polling stops first, so that no
  // tick asks about the job while it is being cancelled.
  OperationWindowState* s = t.dialog_state;
  SetCursorKind(CURSOR_WAIT);
  if (s != nullptr && s->estimate_job_id != 0) {
    StopTimer(w);
    const uint32_t job = s->estimate_job_id;
    SHL_tAttachedServer* a = SHL_State()->attached;
    const int16_t rc = ADM_CancelOP(SHL_ServerConn(), a != nullptr ? a->access : 0, job, 0);
    if (rc != 0) {
      ERR_Report(rc, kTitleEstimateCancel);
    } else {
      WaitAfterCancel(w);
      uint32_t* ids = nullptr;
      uint32_t n = 0;
      // The ids of the results are not known here, because the poll never got them. So all result
      // sets on the server are listed and those whose stored job id matches are deleted; results
      // of other jobs stay.
      if (RST_GetSetIds(RST_kResultSetType, &ids, &n) == 0) {
        for (uint32_t i = 0; i < n; ++i) {
          uint8_t head[8] = {};
          uint32_t want = sizeof head;
          if (ADM_ReadBytes(SHL_ServerConn(), head, sizeof head, ids[i], 0, &want) == 0 && want >= 6 &&
              Get32(head + kResultJobAt) == job)
            ADM_PurgeSet(SHL_ServerConn(), ids[i]);
        }
      }
      BKP_Free(ids);
    }
    // The sets made for the records go even when the cancel request failed, and the estimate
    // counts as cancelled either way.
    PurgeSets(&t.estimate_sets);
    s->estimate_job_id = 0;
    t.estimate_result = RST_kCancelled;
  }
  SetCursorKind(CURSOR_ARROW);
  CloseWindow(w);
}

long EstimateEvent(WINDOW w, Event* ev) {
  OperationWindowState* s = t.dialog_state;
  switch (ev->type) {
    case E_CREATE: {
      t.estimate = w;
      char* text = TREE_PathToText(nullptr, s != nullptr && s->branch_path != nullptr ? s->branch_path : "");
      SetTitle(GetControl(w, RST_kEstBranch), text != nullptr ? text : "");
      std::free(text);
      SetTitle(GetControl(w, RST_kEstFiles), "");
      SetTitle(GetControl(w, RST_kEstBytes), "");
      t.timer = TMR_SetTimer(w, 1000);
      // Without a timer nothing would ever poll the job, so the estimate is cancelled at once
      // instead of leaving a dialog that never finishes.
      if (!t.timer) {
        ERR_Report(kNoTimer, kTitleEstimateTimer);
        CloseEstimate(w);
        break;
      }
      const int16_t kind = s != nullptr ? s->estimate_kind : BKP_kKindTagged;
      SetTitle(w, kind == BKP_kKindBranchTotal ? "Calculating Total Data..."
                  : kind == BKP_kKindSelected  ? "Counting Selected Data..."
                  : kind == RST_kKindFindSessions ? "Finding Required Sessions..."
                                                  : "Estimating Tagged Data...");
      GUI_SetStatusText("Computing data size.  Press Cancel to abort...");
      GUI_RegisterWindow(w, nullptr, 0);
      break;
    }
    case E_DESTROY:
      StopTimer(w);
      GUI_UnregisterWindow(w);
      t.estimate = 0;
      break;
    case E_TIMER:
      // The poll runs from the dialog's own message loop, on the task that made the estimate's
      // calls (the tick may come from another task's timer).
      win::PostMessage(NativeHandle(w), win::WM_COMMAND, kPollCommand, 0);
      break;
    case E_CLOSE: CloseEstimate(w); break;
    case E_CONTROL:
      if (ev->ctl.id == RST_kEstClose) CloseEstimate(w);
      if (ev->ctl.id == RST_kEstHelp) GUI_ShowHelp(kEstimateHelp);
      break;
    case E_COMMAND:
      // The poll command is private to this dialog and must be caught before the shell's
      // dispatcher, which receives all other commands.
      if (ev->tag == kPollCommand) {
        EstimateTick(w);
      } else {
        SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control);
      }
      break;
    default: break;
  }
  return 0;
}

// --- Run Restore (111) ------------------------------------------------------------------------

void ShowLater(WINDOW w, bool later) {
  for (const int id : {RST_kRunDateLabel, RST_kRunDate, RST_kRunTimeLabel, RST_kRunTime})
    ShowWin(GetControl(w, id), later);
}

void RunOk(WINDOW w) {
  OperationWindowState* s = t.dialog_state;
  if (s == nullptr || s->job == nullptr) {
    CloseWindow(w);
    return;
  }
  JBM_tJobInfo* job = s->job;
  if (IsChecked(GetControl(w, RST_kRunLater))) {
    // Parses what has been typed into both edits of this dialog, so a value still being edited
    // reaches run_date and run_time before they are read.
    for (GUI_tTimeEditEntry* e = GUI_FindTimeEdit(w, 0); e != nullptr; e = e->next)
      if (e->window == w) GUI_ParseTimeEdit(e);
    // Bit 0 of start_mode means start at once. Only that bit is changed, so the other options in
    // the field survive.
    job->spec.options.start_mode = static_cast<uint16_t>(job->spec.options.start_mode & ~1u);
    // The day comes from one edit and the clock time from the other: 14 March in the date field
    // and 21:30 in the time field give 14 March, 21:30:00. Year day, weekday and daylight saving
    // are worked out again, because the copied ones belong to the old values.
    ZNT_tDateTime at = t.run_date;
    at.hours = t.run_time.hours;
    at.minutes = t.run_time.minutes;
    at.seconds = 0;
    at.yearday = DT_YearDay(&at);
    at.weekday = DT_WeekDay(&at);
    at.dst = DT_IsDst(&at);
    job->schedule.first_run = at;
  } else {
    job->spec.options.start_mode = static_cast<uint16_t>(job->spec.options.start_mode | 1u);
  }
  // The dialog closes before the submission, which may open the estimate dialog of its own. The
  // result is not looked at because the submission reports its failures itself.
  WINDOW window = s->window;
  CloseWindow(w);
  uint32_t id = 0;
  RST_SubmitRestoreJob(window, s, true, &id);
}

long RunEvent(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE: {
      t.run = w;
      char title[48];
      std::snprintf(title, sizeof title, "%s %s", "Run", Compare() ? "Compare" : "Restore");
      SetTitle(w, title);
      CheckRadio(w, RST_kRunNow, RST_kRunLater, RST_kRunNow);
      DT_Now(&t.run_date);
      // Both edits start from the same moment but own separate records, so parsing one does not
      // overwrite the other; RunOk joins them.
      t.run_time = t.run_date;
      t.run_date_state = t.run_time_state = 0;
      GUI_AttachTimeEdit(w, RST_kRunDate, kDateForm, &t.run_date, &t.run_date_state, 0);
      GUI_AttachTimeEdit(w, RST_kRunTime, kTimeForm, &t.run_time, &t.run_time_state, 0);
      ShowLater(w, false);
      GUI_RegisterWindow(w, nullptr, 0);
      break;
    }
    case E_DESTROY:
      GUI_DetachTimeEdits(w, 0);
      GUI_UnregisterWindow(w);
      t.run = 0;
      break;
    case E_MOUSE_DOWN:
    case E_MOUSE_UP:
    case E_MOUSE_DBL:
    case E_MOUSE_MOVE: GUI_TimeEditEvent(w, ev); break;
    case E_CONTROL:
      switch (ev->ctl.id) {
        case RST_kRunNow:
        case RST_kRunLater:
          CheckRadio(w, RST_kRunNow, RST_kRunLater, ev->ctl.id);
          ShowLater(w, ev->ctl.id == RST_kRunLater);
          break;
        case RST_kRunOk: RunOk(w); break;
        case RST_kRunCancel: CloseWindow(w); break;
        case RST_kRunHelp: GUI_ShowHelp(kRestoreHelp); break;
        default: GUI_TimeEditEvent(w, ev); break;
      }
      break;
    case E_CLOSE: CloseWindow(w); break;
    case E_COMMAND: SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control); break;
    default: break;
  }
  return 0;
}

// --- Window 522 ---------------------------------------------------------------------------------

MediaSetCache* CacheOf(OperationWindowState* s) { return s != nullptr ? s->set_cache : nullptr; }

int16_t FillDeviceSets(WINDOW w, OperationWindowState* s) {
  return BKP_FillDeviceSetList(w, GetControl(w, RST_kMediaList), GetControl(w, RST_kDeviceList), s->set_cache);
}

// For this kind RST_SubmitEstimateJob gives 0 once its dialog has run, and the dialog reports its
// own errors. A failure seen here comes from preparing or submitting the job.
void EstimateCommand(OperationWindowState* s) {
  if (!RST_CheckSessionLimit()) return;
  s->estimate_kind = BKP_kKindTagged;
  const int16_t rc = RST_SubmitEstimateJob(s->job, &s->media, SEL_RuleSetHandle(), s);
  if (rc != 0 && rc != RST_kCancelled) ERR_Report(rc, kTitleBranchEstimate);
}

// Checks in order the number of sessions, that there is at least one, that something is tagged,
// and the clients. The run dialog opens only when all of these pass, so its OK can go straight to
// the submission.
void RunCommand(OperationWindowState* s) {
  if (!RST_CheckSessionLimit()) return;
  if (TREE_LibSelection()->distinct == 0) {
    ERR_Report(Compare() ? RST_kNoSessionsCompare : RST_kNoSessions, SubmitTitle());
    return;
  }
  if (!SEL_RuleSetHasTags()) {
    ERR_Report(Compare() ? RST_kNothingTaggedCompare : RST_kNothingTagged, SubmitTitle());
    return;
  }
  if (!TREE_ValidateClients()) return;
  t.dialog_state = s;
  RST_OpenRunRestore(reinterpret_cast<uintptr_t>(s));
}

// Without shift the whole branch is counted with a rule set of its own, leaving the operation's
// tags alone. With shift only the tagged part of the branch is estimated, and an empty path means
// no branch, so the ordinary estimate runs.
void BranchCommand(OperationWindowState* s, bool shift) {
  if (!RST_CheckSessionLimit()) return;
  char* path = SEL_GetSelectedPath(shift ? 255 : 505, nullptr, nullptr);
  const uint16_t title = shift ? kTitleEstimate : kTitleBranchEstimate;
  if (path == nullptr) {
    ERR_Report(kNoPath, title);
    return;
  }
  s->branch_path = path;
  int16_t rc = 0;
  if (!shift) {
    s->estimate_kind = BKP_kKindBranchTotal;
    rc = BKP_EstimateBranchOwnRuleSet(s->job, &s->media, s);
  } else {
    s->estimate_kind = BKP_kKindTagged;
    rc = path[0] != 0 ? BKP_EstimateBranch(s->job, &s->media, s, SEL_RuleSetHandle())
                      : RST_SubmitEstimateJob(s->job, &s->media, SEL_RuleSetHandle(), s);
  }
  // The state only borrows the path for the estimate dialog's label, so it must stop pointing
  // there before the memory is freed.
  s->branch_path = "";
  std::free(path);
  if (rc != 0 && rc != RST_kCancelled) ERR_Report(rc, title);
}

// Keeps the user's choices as far as possible: the media set is found again by name, the device
// set by its row.
void RefillLists(WINDOW w, OperationWindowState* s) {
  MediaSetCache* cache = CacheOf(s);
  const WINDOW media = GetControl(w, RST_kMediaList);
  const int row = ListFirstSelected(media);
  const std::string chosen = row >= 0 ? ListGet(media, row, 54) : "";
  const int device = ListFirstSelected(GetControl(w, RST_kDeviceList));
  // The caches were read again by whoever changed the sets.
  int16_t rc = MSET_FillMediaSetList(cache, chosen.c_str());
  if (rc == JOB_kNoMediaSet) rc = 0;
  if (rc == 0) rc = FillDeviceSets(w, s);
  // The list may have become shorter: a former row 3 is not selected again when only rows 0 to 2
  // are left.
  if (rc == 0 && device >= 0 && device < ListCount(GetControl(w, RST_kDeviceList)))
    ListSelect(GetControl(w, RST_kDeviceList), device, true);
  // A missing media or device set is tolerated here, as when the window opens. Any other failure
  // ends the operation.
  if (rc != 0 && rc != BKP_kNoDeviceSet) {
    ERR_Report(rc, kTitleSetLists);
    SEL_EndOperation();
  }
}

constexpr int kLabels[] = {RST_kMediaLabel, RST_kDeviceLabel, RST_kRequiredLabel};

// A failure part-way closes the window, and Destroy cleans up whatever exists by then. The state
// is made first because everything later hangs on it.
void Create(WINDOW w) {
  t.window = w;
  t.font = GUI_CreateSmallFont(w, RST_kMediaList, RST_kDeviceList, RST_kRequiredList);
  const uint16_t title = OpenTitle();
  OperationWindowState* s = BKP_NewState(w);
  if (s == nullptr) {
    ERR_Report(kNoMemory, title);
    CloseWindow(w);
    return;
  }
  const bool compare = Compare();
  s->estimate_kind = BKP_kKindTagged;
  s->job = MSET_NewJobRecord(compare ? JOB_kCompare : JOB_kRestore, 1, compare ? "Compare" : "Restore", title);
  if (s->job == nullptr) {
    CloseWindow(w);
    return;
  }
  JOB_InitJobRecord(s->job);
  MediaSetCache* cache = nullptr;
  int16_t rc = MSET_OpenMediaSetCache(&cache, w, RST_kMediaList, RST_kDeviceList);
  // Stored before the result is checked, so that Destroy can close the cache even when opening or
  // filling it failed.
  s->set_cache = cache;
  const PRF_tBlock* prefs = PRF_Working();
  if (rc == 0) rc = MSET_FillMediaSetList(cache, prefs != nullptr ? prefs->media_set : "");
  // No media set yet: sessions cannot be chosen, but the window opens (its lists are filled
  // again when the sets change).
  if (rc == JOB_kNoMediaSet) rc = 0;
  if (rc != 0) {
    ERR_Report(rc, title);
    CloseWindow(w);
    return;
  }
  // The result is left unread on purpose of the flow: an empty device list does not keep the
  // window from opening, and RST_SubmitRestoreJob refuses to run without a chosen device set.
  FillDeviceSets(w, s);
  GUI_SetStatusText(compare ? "Select sessions from which to compare, and pumps/directories to compare"
                            : "Select sessions from which to restore, and pumps/directories to restore");
  BKP_HideStripLabels(w, kLabels, RST_kFrame, &t.labels);
  for (int i = 0; i < 7; ++i) GUI_BindPaneCommand(w, i + 1, kButtonCommands[i]);
  // A compare has no options, so the button loses its command as well as being greyed out.
  if (compare) {
    GUI_UnbindPaneCommands(w, RST_kOptionsButton);
    EnableWin(GetControl(w, RST_kOptionsButton), false);
  }
  GUI_RegisterWindow(w, nullptr, 0);
  SHL_State()->help_context = compare ? kCompareHelp : kRestoreHelp;
}

void Destroy(WINDOW w) {
  GUI_UnbindPaneCommands(w, 0);
  GUI_UnregisterWindow(w);
  SHL_State()->help_context = 0;
  OperationWindowState* s = BKP_StateOf(w);
  if (s != nullptr) {
    // The cache pointer lives in the state, so the cache is closed first and the pointer cleared
    // before the state is freed.
    if (CacheOf(s) != nullptr) MSET_CloseMediaSetCache(CacheOf(s));
    s->set_cache = nullptr;
    BKP_FreeState(s);
  }
  GUI_DeleteFont(w, &t.font);
  if (SEL_TreeState()->operation_window == w) SEL_TreeState()->operation_window = 0;
  t.window = 0;
}

long WindowEvent(WINDOW w, Event* ev) {
  SEL_tTreeState* ts = SEL_TreeState();
  // There is no state before Create has made one, or when that failed, so the cases that use it
  // check for null.
  OperationWindowState* s = BKP_StateOf(w);
  switch (ev->type) {
    case E_CREATE: Create(w); break;
    case E_DESTROY: Destroy(w); break;
    case E_UPDATE: BKP_PaintStrip(w, RST_kFrame, t.labels); break;
    // This window does not keep the focus: the network window comes to the front, with this window
    // made the current tree.
    case E_FOCUS:
      if (ev->focus_gained && ts->network_window) {
        GUI_BringToFront(ts->network_window, 0);
        GUI_SetCurrentTree(w);
      }
      break;
    case E_MOUSE_DOWN:
    case E_MOUSE_DBL:
    case E_MOUSE_UP:
    case E_MOUSE_MOVE: GUI_TrackPaneMouse(w, ev); break;
    case E_CHAR:
      if (ev->key == K_F6 && ts->network_window) {
        GUI_BringToFront(ts->network_window, 0);
        BringToFront(ts->network_window);
        SetFocusWin(ts->network_window);
      } else {
        GUI_HandleKey(w, ev);
      }
      break;
    case E_CONTROL:
      if (s == nullptr) break;
      // The device sets offered and the sessions selected depend on the media set, so both are
      // refreshed after a new choice.
      if (ev->ctl.id == RST_kMediaList && ev->ctl.sub == CS_SELECT) {
        BKP_Operation()->changed = 1;
        FillDeviceSets(w, s);
        SEL_RefreshSessionSelection(false);
      } else if (ev->ctl.id == RST_kDeviceList && ev->ctl.sub == CS_SELECT) {
        BKP_Operation()->changed = 1;
      } else if (ev->ctl.sub == CS_PRESS && ev->ctl.id >= RST_kSourceButton && ev->ctl.id <= RST_kCancelButton) {
        SEL_FirePaneButton(w, ev->ctl.id);
      }
      break;
    case E_COMMAND:
      if (s == nullptr) break;
      // Each command starts without a branch, so an estimate covers everything tagged unless
      // BranchCommand sets a path for its own run.
      s->branch_path = "";
      switch (ev->tag) {
        case 1068:
        case 1084:
        case 1102: EstimateCommand(s); break;
        case 1085:
        case 1103: RunCommand(s); break;
        case 1088:
        case 1104: {
          // Cancel is sent as a close event, so button, menu and window close all pass through the
          // same confirmation.
          Event close;
          close.type = E_CLOSE;
          SendEvent(w, &close);
          break;
        }
        case 1186: BranchCommand(s, false); break;
        case 1187: BranchCommand(s, true); break;
        case kSetListsChanged: RefillLists(w, s); break;
        default: SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control); break;
      }
      break;
    case E_USER:
      if (ev->user_id == SEL_kMediaSetShown && s != nullptr) {
        BKP_Operation()->changed = 1;
        FillDeviceSets(w, s);
      }
      break;
    case E_CLOSE:
      if (SEL_ConfirmCancelOperation()) SEL_EndOperation();
      break;
    default: break;
  }
  return 0;
}

}  // namespace

uintptr_t RST_OpenRestoreWindow(uintptr_t context) {
  (void)context;
  const bool compare = Compare();
  const uint16_t title = OpenTitle();
  PRF_tPreferences* p = PRF_Record();
  // Takes the working preferences as this operation's own; EarliestFirst reads from that copy.
  if (p != nullptr) p->block[PRF_kJob] = p->block[PRF_kWorking];
  SetCursorKind(CURSOR_WAIT);
  const int16_t begun = SEL_BeginRuleSet(nullptr);
  if (begun != 0) {
    SetCursorKind(CURSOR_ARROW);
    ERR_Report(begun, title);
    return 0;
  }
  const bool redirection = SEL_BeginRedirectionSet();
  const WINDOW net = redirection ? SEL_OpenNetworkWindow(1, compare ? "Do you really want to cancel the compare?"
                                                                   : "Do you really want to cancel the restore?")
                                 : 0;
  WINDOW strip = net ? CreateResWin(W_RESWIN, RST_kWindow, net, kAllEvents, &WindowEvent, 0) : 0;
  // Create may close its own window on a failure, so the returned handle can already be dead and
  // counts as no window.
  if (strip != 0 && !IsAlive(strip)) strip = 0;
  if (strip == 0) {
    // Undoes the opening steps in reverse order. The two sets are ended with no session and no
    // place for an id, as nothing is to be submitted.
    if (net) SEL_CloseTreeWindows();
    SEL_EndRedirectionSet(0, 0, nullptr);
    SEL_EndRuleSet(0, 0, nullptr);
    SetCursorKind(CURSOR_ARROW);
    return 0;
  }
  SEL_TreeState()->operation_window = strip;
  GUI_FitToParent(strip);
  ShowWin(strip, true);
  const Rect o = GetOuterRect(strip);
  SEL_SetPaneHeight(net, static_cast<int16_t>(o.bottom - o.top));
  SEL_RefreshSessionSelection(true);
  // Reset last, because filling the lists can itself set the flag through the window's events, and
  // a freshly opened operation should count as unchanged.
  BKP_Operation()->changed = 0;
  GUI_BringToFront(net, 0);
  BringToFront(net);
  SetFocusWin(net);
  SetCursorKind(CURSOR_ARROW);
  return strip;
}

WINDOW RST_RestoreWindow() { return t.window; }

// Exactly RST_kMaxSessions sessions still pass; one more brings the warning. It also clears the
// pending undo, so every command that starts here does so.
bool RST_CheckSessionLimit() {
  GUI_SetUndo(nullptr, nullptr, 0);
  if (TREE_LibSelection()->distinct > RST_kMaxSessions) {
    GUI_WarningBox(kTooMany);
    return false;
  }
  return true;
}

// Builds a count followed by the ids of the later sessions, last one first, four bytes each. For
// sessions 5, 8, 9 and index 0 that is 2, 9, 8 in 12 bytes; index 1 gives 1, 9; index 2 has no
// later session and gives nothing.
std::vector<uint8_t> RST_ExcludeSet(const uint32_t* sessions, size_t count, size_t index) {
  if (index + 1 >= count) return {};
  const size_t n = count - index - 1;
  std::vector<uint8_t> out(4 + 4 * n, 0);
  Put32(out.data(), static_cast<uint32_t>(n));
  for (size_t k = 0; k < n; ++k) Put32(out.data() + 4 + 4 * k, sessions[count - 1 - k]);
  return out;
}

// Moves the marked sessions to the front in their old order: 5, 8, 9 with marks 1, 0, 1 becomes 5,
// 9 and the result is 2. What lies behind is stale, so the caller must cut the list to the result.
size_t RST_KeepSessionsWithData(uint32_t* sessions, size_t count, const uint8_t* results) {
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i)
    if (i < RST_kMaxSessions && results[i] != 0) sessions[kept++] = sessions[i];
  return kept;
}

int16_t RST_SubmitRestoreJob(WINDOW window, OperationWindowState* state, bool show_statistics, uint32_t* job_id) {
  if (job_id != nullptr) *job_id = 0;
  const uint16_t title = SubmitTitle();
  if (state == nullptr || state->job == nullptr) return kNoMemory;
  // The chosen device set, copied for the job.
  uint32_t device_copy = 0;
  const WINDOW list = window != 0 ? GetControl(window, RST_kDeviceList) : 0;
  const int row = list != 0 ? ListFirstSelected(list) : -1;
  if (row < 0) {
    GUI_WarningBox(BKP_kNoDrivesText);
    return BKP_kNoDeviceSet;
  }
  uint32_t device = 0;
  // The list shows names only, so the id is looked up in the cache. A name no longer found leaves
  // 0 and is treated like no choice at all.
  if (CacheOf(state) != nullptr) DEV_FindDeviceSetByName(CacheOf(state)->device_sets, ListGet(list, row, 32).c_str(), &device);
  if (device == 0) {
    GUI_WarningBox(BKP_kNoDrivesText);
    return BKP_kNoDeviceSet;
  }
  const int16_t rc = DEV_CopyDeviceSet(device, &device_copy);
  if (rc != 0) {
    ERR_Report(rc, title);
    return rc;
  }
  // From here the copy belongs to RST_SubmitWithDeviceSet, which deletes it if the submission
  // fails.
  return RST_SubmitWithDeviceSet(state, device_copy, show_statistics, job_id);
}

int16_t RST_SubmitWithDeviceSet(OperationWindowState* state, uint32_t device_copy, bool show_statistics,
                                uint32_t* job_id) {
  if (job_id != nullptr) *job_id = 0;
  const uint16_t title = SubmitTitle();
  std::vector<uint32_t> made;
  if (device_copy != 0) made.push_back(device_copy);
  std::vector<uint32_t> sessions = TaggedSessions();
  // Used as long as the operation's own rule set is still open: the stored sets are deleted and
  // the error shown, but the operation stays, so the user can correct it and try again.
  auto fail = [&](int16_t rc) {
    PurgeSets(&made);
    ERR_Report(rc, title);
    return rc;
  };
  if (sessions.empty()) return fail(Compare() ? RST_kNoSessionsCompare : RST_kNoSessions);
  if (sessions.size() > RST_kMaxSessions) {
    PurgeSets(&made);
    GUI_WarningBox(kTooMany);
    return RST_kTooManySessions;
  }
  JBM_tJobInfo* job = state->job;
  job->spec.device_set_id = device_copy;
  PRF_CopyJobOptions(job);
  // More than one session: only those that hold tagged data take part.
  if (sessions.size() > 1) {
    uint8_t results[RST_kMaxSessions] = {};
    uint8_t* before = state->session_results;
    // The marks go into a local array, and the former pointer is put back before any return, so
    // the state never keeps an address on this stack frame.
    state->session_results = results;
    state->estimate_kind = RST_kKindFindSessions;
    int16_t rc = RST_SubmitEstimateJob(job, &state->media, SEL_RuleSetHandle(), state);
    state->session_results = before;
    state->estimate_kind = BKP_kKindTagged;
    if (rc != 0) return fail(rc);
    sessions.resize(RST_KeepSessionsWithData(sessions.data(), sessions.size(), results));
    if (sessions.empty()) {
      PurgeSets(&made);
      GUI_WarningBox(kNoFiles);
      return RST_kNoFiles;
    }
  }
  const size_t count = sessions.size();
  auto* records = static_cast<JBM_tJobInfo*>(BKP_Alloc(static_cast<long>(count * sizeof(JBM_tJobInfo))));
  if (records == nullptr) return fail(kNoMemory);
  int16_t rc = BuildRecords(*job, &state->media, sessions, job->spec.job_type, 0, records, &made, false);
  // Only the first record is checked; the others are built from the same job.
  if (rc == 0) rc = JOB_CheckJobSets(&records[0], JOB_kNeedMediaSet);
  if (rc != 0) {
    BKP_Free(records);
    return fail(rc);
  }
  // Sent before any copy is taken, so that the copies for the other sessions hold the redirections
  // too.
  SEL_SendRedirections();
  const bool redirected = SEL_RedirectionSetOpen();
  // Starts at 1 because the first record takes the operation's own sets later. With three
  // sessions, records 1 and 2 get copies now, while the originals are still open to copy from.
  for (size_t i = 1; i < count && rc == 0; ++i) {
    uint16_t handle = SEL_RuleSetHandle();
    rc = ADM_SaveRuleSet(SHL_ServerConn(), &handle, static_cast<int32_t>(sessions[i]), &records[i].spec.selection_set_id);
    // The braces make a temporary copy, because push_back takes a reference and the record's
    // fields are packed.
    if (rc == 0) made.push_back(uint32_t{records[i].spec.selection_set_id});
    if (rc == 0) rc = ADM_CopyDeviceSet(SHL_ServerConn(), device_copy, &records[i].spec.device_set_id);
    if (rc == 0) made.push_back(uint32_t{records[i].spec.device_set_id});
    if (rc == 0 && redirected) {
      // The operation's redirection set is copied and the copy is ended under this session's id,
      // so the original stays open for the next round and for the first record.
      uint16_t from = SEL_RedirectionHandle(), copy = 0;
      rc = ADM_CopyRedirectionSet(SHL_ServerConn(), from, &copy);
      if (rc == 0) rc = ADM_EndRedirectionSet(SHL_ServerConn(), &copy, static_cast<int32_t>(sessions[i]), 1,
                                              &records[i].spec.redirection_set_id);
      if (rc == 0) made.push_back(uint32_t{records[i].spec.redirection_set_id});
    }
  }
  if (rc != 0) {
    BKP_Free(records);
    return fail(rc);
  }
  // From here the operation's rule and redirection sets are ended into the first record: a
  // failure ends the operation too.
  const uint16_t low = static_cast<uint16_t>(sessions[0]), high = static_cast<uint16_t>(sessions[0] >> 16);
  // Ended into locals: the record's fields are packed.
  uint32_t selection_id = 0, redirection_id = 0;
  SEL_EndRuleSet(low, high, &selection_id);
  records[0].spec.selection_set_id = selection_id;
  made.push_back(uint32_t{records[0].spec.selection_set_id});
  rc = SEL_EndRedirectionSet(static_cast<int16_t>(low), static_cast<int16_t>(high), &redirection_id);
  records[0].spec.redirection_set_id = redirection_id;
  made.push_back(redirection_id);
  uint32_t id = 0;
  if (rc == 0) rc = BKP_SubmitInParts(records, &id, static_cast<uint32_t>(count), BKP_kSessionParts);
  BKP_Free(records);
  if (rc != 0) {
    PurgeSets(&made);
    SEL_EndOperation();
    ERR_Report(rc, title);
    return rc;
  }
  if (job_id != nullptr) *job_id = id;
  // Read before the operation ends, because closing the window frees the state that holds the job.
  const bool at_once = (job->spec.options.start_mode & 1) != 0;
  GUI_SetStatusText("");
  SEL_EndOperation();
  if (at_once && show_statistics) MON_OpenJobStatistics(id);
  return 0;
}

int16_t RST_SubmitEstimateJob(const JBM_tJobInfo* job, const JobMediaRecord* media, uint16_t rule_set,
                              OperationWindowState* state) {
  const bool compare = Compare();
  const uint16_t type = compare ? JOB_kCompareEstimate : JOB_kRestoreEstimate;
  if (state == nullptr || job == nullptr) return kNoMemory;
  std::vector<uint32_t> sessions = TaggedSessions();
  if (sessions.empty()) return compare ? RST_kNoSessionsCompare : RST_kNoSessions;
  // Branch totals and selection counts bring a rule set of their own, so they may run with nothing
  // tagged. The other kinds need tags in the operation's rule set.
  if (state->estimate_kind != BKP_kKindBranchTotal && state->estimate_kind != BKP_kKindSelected &&
      !SEL_RuleSetHasTags())
    return compare ? RST_kNothingTaggedCompare : RST_kNothingTagged;
  if (sessions.size() > RST_kMaxSessions) return RST_kTooManySessions;
  // A rule not yet sent must reach the server before BuildRecords stores its copies, or the
  // estimate would miss the latest tag.
  SEL_FlushPendingRule(true);
  const size_t count = sessions.size();
  auto* records = static_cast<JBM_tJobInfo*>(BKP_Alloc(static_cast<long>(count * sizeof(JBM_tJobInfo))));
  if (records == nullptr) return kNoMemory;
  JobMediaRecord copy = media != nullptr ? *media : JobMediaRecord{};
  std::vector<uint32_t> made;
  int16_t rc = BuildRecords(*job, &copy, sessions, type, rule_set, records, &made, true);
  // An estimate starts at once, even if the job it was copied from is set to run later.
  for (size_t i = 0; rc == 0 && i < count; ++i) records[i].spec.options.start_mode = 1;
  uint32_t id = 0;
  if (rc == 0) rc = BKP_SubmitInParts(records, &id, static_cast<uint32_t>(count), BKP_kSessionParts);
  BKP_Free(records);
  if (rc != 0) {
    PurgeSets(&made);
    state->estimate_job_id = 0;
    return rc;
  }
  // Id and session count must be in place before the dialog opens: the poll ignores a zero id and
  // uses the count to limit what it reads.
  state->estimate_job_id = id;
  state->session_count = static_cast<uint16_t>(count);
  t.estimate_sets = made;
  uint8_t results[RST_kMaxSessions] = {};
  // The dialog needs somewhere to mark sessions with data. If the caller gave no array, a local
  // one serves, and the pointer is cleared again before that array goes out of scope.
  const bool local = state->session_results == nullptr;
  if (local) state->session_results = results;
  t.estimate_result = 0;
  // Saved and put back around the modal dialog, so an estimate started within another operation
  // step leaves that step's state in place.
  OperationWindowState* before = t.dialog_state;
  t.dialog_state = state;
  RST_OpenRestoreEstimate(reinterpret_cast<uintptr_t>(state));
  t.dialog_state = before;
  if (local) state->session_results = nullptr;
  // Only the silent search hands the outcome back, cancellation included, because its caller must
  // stop on it. For the other kinds the dialog has already told the user.
  return state->estimate_kind == RST_kKindFindSessions ? t.estimate_result : 0;
}

// Modal, so it returns after the dialog has closed, and the caller's local marks stay valid
// throughout. A zero argument keeps the state set earlier.
uintptr_t RST_OpenRestoreEstimate(uintptr_t state) {
  if (state != 0) t.dialog_state = reinterpret_cast<OperationWindowState*>(state);
  return CreateModal(RST_kEstimateDialog, kAllEvents, &EstimateEvent, 0);
}

uintptr_t RST_OpenRunRestore(uintptr_t state) {
  if (state != 0) t.dialog_state = reinterpret_cast<OperationWindowState*>(state);
  return CreateModal(RST_kRunDialog, kAllEvents, &RunEvent, 0);
}

WINDOW RST_EstimateDialog() { return t.estimate; }

// On success the caller owns the array and releases it with BKP_Free. No sets at all also gives 0,
// with a null array and a zero count.
int16_t RST_GetSetIds(uint16_t type, uint32_t** ids, uint32_t* count) {
  *ids = nullptr;
  *count = 0;
  // A list that changes while it is read is read again, a bounded number of times: a server
  // that always answers so would otherwise hold the console here for good.
  constexpr int kReadings = 100;
  int16_t rc = kListChanged;
  for (int reading = 0; reading < kReadings; ++reading) {
    uint32_t n = 0;
    rc = ADM_GetSetCount(SHL_ServerConn(), type, &n);
    if (rc == kListChanged) continue;
    if (rc != 0) return rc;
    if (n == 0) return 0;
    // Keeps 4 * n within a signed 32-bit size: the largest count let through, 536870911, needs
    // 2147483644 bytes.
    if (n > 0x7FFFFFFFu / 4) return kNoMemory;   // more ids than an array can hold
    auto* array = static_cast<uint32_t*>(BKP_Alloc(static_cast<long>(4 * n)));
    if (array == nullptr) return kNoMemory;
    uint32_t got = n;
    rc = ADM_GetSetIDs(SHL_ServerConn(), type, array, &got);
    if (rc == kListChanged) {
      // The next reading asks for a new count, so this array may have the wrong size and is given
      // up first.
      BKP_Free(array);
      continue;
    }
    if (rc != 0) {
      BKP_Free(array);
      return rc;
    }
    *ids = array;
    *count = std::min(got, n);
    return 0;
  }
  // Reached when every reading met a change; the caller gets that result and no array.
  return rc;
}

// Forgets the module's state without contacting the server, so any sets still noted are not
// deleted by this call.
void RST_WindowReset() {
  t.estimate_sets.clear();
  t = Module{};
}

KV_PROGRAM_END
