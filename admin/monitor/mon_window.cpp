// The job statistics window (504), its gauge pane (543) and the "Job submitted" dialog (547).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "admin/monitor/alr_alerts.h"
#include "admin/monitor/jst_status.h"
#include "admin/monitor/log_files.h"
#include "admin/monitor/mon_clients.h"
#include "admin/monitor/mon_stats.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_controls.h"
#include "admin/shell/gui_draw.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/gui_text.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tmr_ntf.h"
#include "common/rpc/rpc_buffer.h"
#include "common/util/clock.h"
#include "common/util/fmt.h"
#include "platform/win16/dialog.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"
#include "tsiface/adm_job.h"
#include "tsiface/adm_sets.h"

// Runs the job statistics window of a thread, its gauge pane and the "Job submitted" dialog.
// MON_OpenJobStatistics creates the window and Start brings it up in order: monitoring, block, job
// record, panes, first status, timer. Timer events then run Tick, which fetches the status through
// UpdateJobStatus and has ShowPhase and ShowCounters write it to the controls, until JobEnded
// stops the timer and shows the completion figures. They share the thread-local `t` and its block.
// Other events can run while a server call waits, so closing goes through RequestClose and
// handlers test Gone after such calls.
KV_PROGRAM_BEGIN

using namespace xvt;

namespace {

constexpr int16_t kResultNotRunning = 1831;
constexpr int16_t kResultAccessRefused = 1794;
constexpr int16_t kResultSuspended = 1836;
constexpr int16_t kResultCancelling = 1838, kResultCancelled = 1845;
constexpr int16_t kShownForRefused = 0x0B28;   // 2856
constexpr int16_t kNoTimer = 0x0B2C;           // 2860
constexpr uint16_t kTitleJobFailed = 45, kTitleNoStatus = 46, kTitleNotAborted = 53, kTitleNotSuspended = 54,
                   kTitleNotResumed = 55, kTitleNoLog = 70;
constexpr uint16_t kWindowFlags = 73;
// Bounds the loop in Start, which repeats while the server answers that the job is not running.
constexpr int kMonitorTries = 1000;
constexpr int kCompletionMode = 12;
constexpr int32_t kHelpContext = 49218;

// What the window keeps outside its block. E_DESTROY puts these defaults back, except for
// `submitted` and `busy`, which can outlive the window.
struct State {
  WINDOW window = 0;
  MON_tJobMonitorBlock* block = nullptr;
  JBM_tJobInfo job{};
  bool monitoring = false;
  bool timer = false;
  // Set by JobEnded; timer events then no longer run Tick.
  bool ended = false;
  int16_t percent = 0;
  // -1 equals no percentage, so the first DrawGauge repaints.
  int16_t drawn_percent = -1;
  Rect gauge{}, gauge_bar{};
  Rect created{};                 // the window's outer rectangle at creation
  int16_t completion_result = 0;
  WINDOW submitted = 0;           // the "Job submitted" dialog
  bool registered = false;        // shown and in the window registry
  int busy = 0;                   // handlers waiting on the server
  bool close_pending = false;     // a close asked for while one waited
};
thread_local State t;

// While a handler waits on the server other events run: a close asked for then (by the
// operator or a failure) is carried out once no handler waits, so none finds its block gone.
struct Busy {
  // A counter and not a flag: a handler that waits can let another one start, and a close must
  // hold back until the outermost has returned.
  Busy() { ++t.busy; }
  ~Busy() { --t.busy; }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
};

// Closes at once when no handler is busy. Otherwise it leaves a mark, carried out by ClosePending
// after the event or by MON_OpenJobStatistics after Start.
void RequestClose(WINDOW w) {
  if (t.busy > 0) {
    t.close_pending = true;
  } else if (IsAlive(w)) {
    CloseWindow(w);
  }
}

// Must run after the handler's Busy has ended, or the count is still above 0 and nothing closes.
// The mark is cleared first, because closing leads to E_DESTROY, which replaces `t`.
void ClosePending(WINDOW w) {
  if (t.busy == 0 && t.close_pending && t.window == w && IsAlive(w)) {
    t.close_pending = false;
    CloseWindow(w);
  }
}

// Whether the handler that waited should stop: its window is closing or gone.
bool Gone(WINDOW w) { return t.close_pending || t.window != w || !IsAlive(w); }

// --- Server calls -----------------------------------------------------------------------------------

int16_t Shown(int16_t code) { return code == kResultAccessRefused ? kShownForRefused : code; }

// The job's completion result (0 when it has completed), and its set id.
int16_t Completed(uint32_t job_id, int16_t* result, uint32_t* set_id) {
  // The outputs are written even when the call fails, so callers must test the returned code
  // before using them.
  int16_t state = 0;
  uint32_t id = 0;
  const int16_t r = ADM_JobCompleted(SHL_ServerConn(), kCompletionMode, job_id, &state, &id);
  if (result != nullptr) *result = state;
  if (set_id != nullptr) *set_id = id;
  return r;
}

// --- Texts ------------------------------------------------------------------------------------------

const char* TypeWord(int16_t type) {
  switch (type) {
    case 0: return "Backup";
    case 1: return "Restore";
    case 2: return "Compare";
    case 24: return "Import";
    default: return "";
  }
}

// Writes a control's text only when it differs; shows the control.
void Put(WINDOW w, int id, const char* text) {
  const WINDOW c = GetControl(w, id);
  if (c == 0) return;
  char now[64];
  GUI_GetControlText(w, id, now, sizeof now);
  if (std::strcmp(now, text) != 0) GUI_SetControlText(w, id, text);
  ShowWin(c, true);
}

// Unlike Put, it neither compares the old text nor shows the control itself.
void Label(WINDOW w, int id, const char* text) { GUI_SetControlText(w, id, text); }

Rect ControlRect(WINDOW w, int id) {
  const WINDOW c = GetControl(w, id);
  return c != 0 ? GetOuterRect(c) : Rect{};
}
// A negative amount enlarges: -1, as Paint uses it, moves each edge one pixel outwards.
Rect Inset(Rect r, int by) {
  r.top = static_cast<int16_t>(r.top + by);
  r.left = static_cast<int16_t>(r.left + by);
  r.bottom = static_cast<int16_t>(r.bottom - by);
  r.right = static_cast<int16_t>(r.right - by);
  return r;
}

// Dialog units of window 504 in pixels (the template's font).
int UnitX(WINDOW w, int units) {
  // The distance goes in as the right edge, so it is converted by the horizontal dialog unit.
  // Callers use the result for vertical gaps too.
  win::RECT16 r{0, 0, static_cast<int16_t>(units), 0};
  win::MapDialogRect(NativeHandle(w), &r);
  return r.right;
}

// --- The phase and the counters ---------------------------------------------------------------------

void ShowPhase() {
  // A null text leaves what is on screen. Start calls this while the zero-filled block still has
  // state 0, which yields two nulls and writes nothing.
  MON_tJobMonitorBlock* b = t.block;
  const WINDOW pane = b->gauge_pane;
  const char* activity = nullptr;
  const char* heading = nullptr;
  if (b->state == 1) {
    MON_PhaseTexts(b->status_code, b->sub_phase, &activity, &heading);
  } else {
    activity = MON_StateText(b->state, b->completion_code);
    if (b->state == 4 || b->state == 5) heading = "Final Job Statistics";
  }
  if (activity != nullptr && pane != 0) Put(pane, 7, activity);
  if (heading != nullptr) {
    char text[64];
    if (b->state == 4 || b->state == 5) {
      std::snprintf(text, sizeof text, "%s", heading);
    } else {
      std::snprintf(text, sizeof text, "%s %s", heading, "Progress");
    }
    Put(t.window, 21, text);
  }
}

void RepaintBar(WINDOW pane, int frame) {
  if (pane == 0) return;
  const Rect r = ControlRect(pane, frame);
  Invalidate(pane, &r);
}

// The rates' bars, the errors and the elapsed time, the times, clients, files and bytes of the
// plan of `s` (cleared on the first update).
void ShowCounters(const MON_tJobStatistics& s, bool first) {
  MON_tJobMonitorBlock* b = t.block;
  const WINDOW w = t.window;
  MON_tCounterPlan& plan = b->plan;
  // A zeroed plan has its flags false, so the first update writes the time, client, file and byte
  // fields empty. It also clears the times that MON_CounterPlan would otherwise carry on.
  if (first) {
    plan = MON_tCounterPlan{};
  } else {
    // In states 4 and 5 the average rate comes from final_stats. That is still zero until JobEnded
    // has decoded the completion set and shown the counters again.
    MON_CounterPlan(b->state, b->status_code, b->sub_phase, &s, &b->final_stats, b->client_pane != 0, &plan);
  }
  // 1. Rates.
  const int16_t average_mb = static_cast<int16_t>(std::min<int64_t>(plan.average_rate / MON_kBytesPerMbMinute, INT16_MAX));
  // Turns the scale's 0 ... 156 into a percentage of the bar: 40 MB/min is position 75, and 75 ×
  // 100 / 156 gives 48.
  const int16_t average_bar = static_cast<int16_t>(MON_RateScale(average_mb) * 100 / 156);
  const int32_t transfer_mb = static_cast<int32_t>(std::min<int64_t>(plan.transfer_rate / MON_kBytesPerMbMinute, INT32_MAX));
  const int16_t transfer_bar = static_cast<int16_t>(MON_RateScale(transfer_mb) * 100 / 156);
  b->average_mb = average_mb;
  b->transfer_mb = transfer_mb;
  // The block is updated before the repaint is asked for, since PaintGauge draws the bar from the
  // block.
  if (average_bar != b->average_bar) {
    b->average_bar = average_bar;
    RepaintBar(b->gauge_pane, 12);
  }
  if (transfer_bar != b->transfer_bar) {
    b->transfer_bar = transfer_bar;
    RepaintBar(b->gauge_pane, 11);
  }
  char text[48];
  // 2. Errors and elapsed time in the gauge pane.
  if (const WINDOW pane = b->gauge_pane) {
    const int errors = first ? 0 : s.errors + s.more_errors;
    // A nonzero count is not written to field 8. The field is hidden and its area invalidated, and
    // PaintGauge then paints the count there in the alert colour; it does so only while the field
    // is hidden.
    if (errors != 0) {
      ShowWin(GetControl(pane, 8), false);
      RepaintBar(pane, 8);
    } else {
      std::snprintf(text, sizeof text, "%ld", 0L);
      Put(pane, 8, text);
    }
    // start_time is already converted to the workstation's clock, so a plain difference gives the
    // elapsed seconds.
    MON_FormatHms(first ? 0 : static_cast<int64_t>(CLK_CalendarSeconds()) - b->start_time, text);
    Put(pane, 9, text);
  }
  // 3. Times.
  const int64_t times[3] = {plan.elapsed, plan.remaining, plan.total};
  // A group the plan leaves out is written as empty text, which also wipes the figures of an
  // earlier phase.
  for (int i = 0; i < 3; ++i) Put(w, 22 + i, plan.times ? MON_FormatHms(times[i], text) : "");
  // 4. Clients.
  const uint64_t clients[3] = {s.clients_done, s.clients_remaining, uint64_t{s.clients_done} + s.clients_remaining};
  for (int i = 0; i < 3; ++i) {
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(clients[i]));
    Put(w, 25 + i, plan.clients ? text : "");
  }
  if (plan.clients) ShowWin(GetControl(w, 12), true);
  // 5. Files, scaled by 1000 from 100,000 on.
  const uint64_t files[3] = {s.files_done, s.files_remaining, uint64_t{s.files_done} + s.files_remaining};
  for (int i = 0; i < 3; ++i) {
    char unit[2] = {' ', 0};
    U64 v;
    U64_Set(&v, static_cast<uint32_t>(files[i] >> 32), static_cast<uint32_t>(files[i]));
    // 12,345 files stay "12,345" with a blank unit; 123,456 become "123" with 'k'. The number goes
    // to controls 28, 30 and 32, the unit to the control after each.
    MON_FormatScaledNumber(v, text, unit, 1000, 100000);
    Put(w, 28 + 2 * i, plan.files ? text : "");
    Put(w, 29 + 2 * i, plan.files ? unit : "");
  }
  // 6. Bytes, by the size formatter: the number and its unit letter.
  U64 total = s.bytes_done;
  U64_Add(&total, &s.bytes_remaining);
  const U64 bytes[3] = {s.bytes_done, s.bytes_remaining, total};
  for (int i = 0; i < 3; ++i) {
    char size[kFMT_SizeSize];
    FMT_Size(&bytes[i], size);
    std::string number = size, unit;
    // Split at the first blank: the part before it goes to the number's control, the rest to the
    // unit's. A text without a blank is shown whole, with an empty unit.
    const size_t blank = number.find(' ');
    if (blank != std::string::npos) {
      unit = number.substr(blank + 1);
      number.resize(blank);
    }
    Put(w, 34 + 2 * i, plan.bytes ? number.c_str() : "");
    Put(w, 35 + 2 * i, plan.bytes ? unit.c_str() : "");
  }
}

// The measure follows the phase: clients while the job size is calculated, units for the library
// update and the setting of dates, bytes otherwise.
int16_t PercentOf(const MON_tJobStatistics& s, uint32_t status_code) {
  if (status_code == 176) return MON_Percent(s.clients_done, s.clients_remaining);
  if (status_code == 167 || status_code == 170) return MON_Percent(s.units_done, s.units_remaining);
  return MON_Percent(MON_ToU64(s.bytes_done), MON_ToU64(s.bytes_remaining));
}

// Compares with the percentage last painted, not last computed, so a change is not lost when
// several updates come before one paint. Paint does the drawing and records the value.
void DrawGauge(bool force) {
  if (!force && t.percent == t.drawn_percent) return;
  Invalidate(t.window, &t.gauge);
}

// --- Status updates ---------------------------------------------------------------------------------

void ShowPause(WINDOW w) { Label(w, 4, t.block->paused ? "&Resume" : "&Pause"); }

// The enabled state of control 2 serves as the record that a pending alert has been noticed. Tick
// sets and clears it, and OfferControls and UpdateJobStatus read it.
bool AlertsEnabled(WINDOW w) { return GUI_IsControlEnabled(w, 2); }

void ShowAlert() {
  ALR_SelectJobAlert(t.block->job_id);
  ALR_ShowAlertsDialog();
}

// 0, or the failure; *ended when the job is found ended (its completion result in *result).
int16_t UpdateJobStatus(uint32_t job_id, bool first, bool* ended, int16_t* result) {
  MON_tJobMonitorBlock* b = t.block;
  *ended = false;
  // The record is reused for each request, so the last answer is wiped before the new job id goes
  // in.
  std::memset(b->status, 0, sizeof *b->status);
  b->status->job_id = job_id;
  const int16_t r = ADM_ViewJobStatus(SHL_ServerConn(), SHL_ServerAccess(), b->status);
  if (r == kResultAccessRefused) return kShownForRefused;
  // Not running can mean that the job has ended. The completion query decides: if it succeeds the
  // job counts as ended, otherwise the first code is returned as the failure. In both cases the
  // block keeps the figures of the previous status.
  if (r == kResultNotRunning) {
    const int16_t c = Completed(job_id, result, nullptr);
    if (c != 0) return r;
    *ended = true;
    return 0;
  }
  if (r != 0) return r;
  MON_DecodeStatistics(reinterpret_cast<const uint8_t*>(b->status->mailbox.bytes), sizeof b->status->mailbox.bytes, &b->stats);
  // The first call leaves the state, the phase and the Pause button alone and shows empty
  // counters; the first tick fills them in.
  if (!first) {
    b->state = static_cast<int16_t>(b->status->state);
    b->status_code = b->status->status_code;
    b->sub_phase = b->stats.sub_phase;
    ShowPhase();
    if (b->state == 1) {
      // Asked anew at each status of a running job, so a suspend or resume made elsewhere also
      // changes the button.
      b->paused = ADM_CheckSuspend(SHL_ServerConn(), job_id) == kResultSuspended;
      ShowPause(t.window);
    } else if (b->state == 3) {
      b->paused = 1;
      ShowPause(t.window);
      // A suspended job with no alert noticed yet has the alerts polled at once, without waiting
      // for the next regular poll.
      if (!AlertsEnabled(t.window)) ALR_PollNow();
    }
  }
  ShowCounters(b->stats, first);
  return 0;
}

void OfferControls(WINDOW w) {
  MON_tJobMonitorBlock* b = t.block;
  // A noticed alert withdraws Pause in both branches that can meet one. Stop needs either
  // JOB_CanShowDetails or an alert, and is off in every branch once the job is stopping.
  if (JOB_CanShowDetails(static_cast<uint16_t>(b->job_type), b->job_id, 0)) {
    GUI_EnableControl(w, 5, !b->stopping);
    GUI_EnableControl(w, 4, !b->stopping && !AlertsEnabled(w));
  } else if (AlertsEnabled(w)) {
    GUI_EnableControl(w, 5, !b->stopping);
    GUI_EnableControl(w, 4, false);
  } else {
    GUI_EnableControl(w, 4, false);
    GUI_EnableControl(w, 5, false);
  }
}

void MonitorOff() {
  if (!t.monitoring) return;
  // Cleared before the call, so that JobEnded followed by E_DESTROY, or an event during the wait,
  // does not switch monitoring off twice.
  t.monitoring = false;
  ADM_MonitorOff(SHL_ServerConn(), t.block != nullptr ? t.block->job_id : 0);
}

void StopTimer(WINDOW w) {
  // JobEnded and E_DESTROY both come here; the flag makes the second call do nothing.
  if (!t.timer) return;
  TMR_KillTimer(w);
  t.timer = false;
}

// The completion set, read once.
void ReadCompletion() {
  MON_tJobMonitorBlock* b = t.block;
  if (b->completion != nullptr) return;
  uint32_t set_id = 0, size = 0;
  // The steps depend on each other: without a set id no size is asked for, and an empty set is not
  // read. On a failure `completion` stays null, which JobEnded handles.
  if (Completed(b->job_id, nullptr, &set_id) != 0 || ADM_SizeOfSet(SHL_ServerConn(), set_id, &size) != 0 || size == 0) return;
  auto* data = static_cast<uint8_t*>(GuiAlloc(static_cast<long>(size)));
  if (data == nullptr) return;
  uint32_t got = size;
  if (ADM_ReadSet(SHL_ServerConn(), data, size, set_id, &got) != 0) {
    GuiFree(data);
    return;
  }
  b->completion = data;
  // The server may return fewer bytes than announced; the minimum keeps the size within what was
  // allocated.
  b->completion_size = std::min(got, size);
}

void JobEnded(WINDOW w) {
  MON_tJobMonitorBlock* b = t.block;
  // The flag, the timer and the monitoring come first, so that no tick runs for this job while the
  // completion set is being read.
  t.ended = true;
  StopTimer(w);
  MonitorOff();
  GUI_EnableControl(w, 4, false);
  GUI_EnableControl(w, 5, false);
  ReadCompletion();
  // The figures begin at byte 48. A set of 48 bytes or fewer holds none, and the counters then
  // show zeros.
  if (b->completion != nullptr && b->completion_size > kMON_CompletionHeader) {
    MON_DecodeStatistics(b->completion + kMON_CompletionHeader, b->completion_size - kMON_CompletionHeader, &b->final_stats);
  } else {
    b->final_stats = MON_tJobStatistics{};
  }
  // The code is a little-endian 16-bit value in bytes 6 and 7, so at least 8 bytes are needed: 26
  // 02 reads as 0x0226 = 550.
  b->completion_code = b->completion != nullptr && b->completion_size >= kMON_CompletionCodeOffset + 2
                           ? static_cast<int16_t>(b->completion[6] | b->completion[7] << 8)
                           : 0;
  b->state = b->completion_code != 0 ? 5 : 4;
  ShowPhase();
  ShowCounters(b->final_stats, false);
  t.percent = MON_Percent(MON_ToU64(b->final_stats.bytes_done), MON_ToU64(b->final_stats.bytes_remaining));
  DrawGauge(false);
  // Sent after the state and the final figures are in the block, so the pane's last refresh finds
  // them there.
  if (b->client_pane != 0) {
    Event ev;
    ev.type = E_USER;
    ev.user_id = MON_kRefreshEvent;
    SendEvent(b->client_pane, &ev);
  }
}

void Tick(WINDOW w) {
  MON_tJobMonitorBlock* b = t.block;
  // Tested before Busy is raised, so the close can happen at once when no other handler waits.
  if (b->pane_failure != 0) {
    RequestClose(w);
    return;
  }
  const Busy busy;
  // A pending alert of the job: Stop stays offered, Pause not, and the alert is shown once.
  const bool alert = ALR_JobHasAlert(b->job_id);
  if (alert) {
    if (!b->stopping) GUI_EnableControl(w, 5, true);
    GUI_EnableControl(w, 4, false);
    if (!ALR_IsDialogOpen() && !AlertsEnabled(w)) {
      // Enabled before the dialog opens: a tick that runs meanwhile finds the alert noticed and
      // does not open it again.
      GUI_EnableControl(w, 2, true);
      ShowAlert();
      // The dialog lets other events run. Once a close is pending the rest of the tick is skipped,
      // so no further server call is made for a window about to go.
      if (Gone(w)) return;
    }
  }
  GUI_EnableControl(w, 2, alert);
  // Asked until the server reports a cancellation once, whoever asked for it. From then on
  // `stopping` keeps Pause and Stop off.
  if (!b->stopping) {
    const int16_t k = ADM_CheckKill(SHL_ServerConn(), b->job_id);
    if (Gone(w)) return;
    if (k == kResultCancelling || k == kResultCancelled) {
      b->stopping = 1;
      GUI_EnableControl(w, 4, false);
      GUI_EnableControl(w, 5, false);
    }
  }
  bool ended = false;
  int16_t result = 0;
  const int16_t r = UpdateJobStatus(b->job_id, false, &ended, &result);
  if (Gone(w)) return;
  if (r != 0) {
    // Stopped before the message: timer events that ran while it is open would meet the same
    // failure and report it again.
    StopTimer(w);
    ERR_Report(r, kTitleNoStatus);
    RequestClose(w);
    return;
  }
  // The end is seen in two ways: the status call finds the job no longer running, or it still
  // answers with state 4 or 5.
  if (ended || b->state >= 4) {
    JobEnded(w);
    return;
  }
  if (b->client_pane != 0) {
    Event ev;
    ev.type = E_USER;
    ev.user_id = MON_kRefreshEvent;
    SendEvent(b->client_pane, &ev);
    if (Gone(w)) return;
    // The pane's estimate of the job's end arrives after the counters were shown.
    char text[24];
    if (b->plan.times) {
      Put(w, 23, MON_FormatHms(b->plan.remaining, text));
      Put(w, 24, MON_FormatHms(b->plan.total, text));
    }
  }
  OfferControls(w);
  if (Gone(w)) return;
  if (b->stopping) {
    GUI_EnableControl(w, 4, false);
    GUI_EnableControl(w, 5, false);
  }
  t.percent = PercentOf(b->stats, b->status_code);
  DrawGauge(false);
}

// --- Buttons ----------------------------------------------------------------------------------------

void PauseOrResume(WINDOW w) {
  MON_tJobMonitorBlock* b = t.block;
  const Busy busy;
  // The flag and the button's word change after the server has accepted the request, so a refusal
  // leaves both as they were. The next status of a running job sets them from the server again.
  if (b->paused) {
    const int16_t r = ADM_ResumeOP(SHL_ServerConn(), SHL_ServerAccess(), b->job_id);
    if (Gone(w)) return;
    if (r != 0) {
      ERR_Report(Shown(r), kTitleNotResumed);
      return;
    }
    b->paused = 0;
  } else {
    const int16_t r = ADM_SuspendOP(SHL_ServerConn(), SHL_ServerAccess(), b->job_id);
    if (Gone(w)) return;
    if (r != 0) {
      ERR_Report(Shown(r), kTitleNotSuspended);
      return;
    }
    b->paused = 1;
  }
  ShowPause(w);
}

void Stop(WINDOW w) {
  MON_tJobMonitorBlock* b = t.block;
  const Busy busy;
  // The second button is the default, so pressing Enter does not stop the job.
  const int answer = GUI_MessageBox(w, "Stop execution of selected job?", nullptr,
                                    win::MB_YESNO | win::MB_DEFBUTTON2 | win::MB_ICONQUESTION);
  if (answer != win::IDYES || Gone(w)) return;
  const int16_t r = ADM_CancelOP(SHL_ServerConn(), SHL_ServerAccess(), b->job_id, 0);
  if (Gone(w)) return;
  if (r != 0) {
    ERR_Report(Shown(r), kTitleNotAborted);
    return;
  }
  // The request was accepted but the job may still run: the window stays open and ticks go on
  // until the status shows the end.
  b->stopping = 1;
  GUI_EnableControl(w, 4, false);
  GUI_EnableControl(w, 5, false);
}

// The job's log in the log viewer, live while the job runs; the viewer owns its data.
void ViewLog() {
  LogFileData* data = LOG_NewLogFileData(t.block->job_id, t.block->job_name, true);
  if (data == nullptr) {
    ERR_Report(ERR_kNoMemory, kTitleNoLog);
    return;
  }
  invoke(559, reinterpret_cast<uintptr_t>(data));
}

// --- Painting ---------------------------------------------------------------------------------------

void Paint(WINDOW w) {
  GUI_PaintBackground(w, GUI_SysColor(win::COLOR_BTNFACE));
  static constexpr int kRaised[] = {48};
  static constexpr int kGrooved[] = {40, 41, 42, 43, 46};
  static constexpr int kSunken[] = {44, 45, 47};
  // Controls 46, 47 and 48 belong to the client pane's layout. LayoutWithoutPane hides them, so
  // their frames must not be painted either.
  const bool pane = t.block != nullptr && t.block->client_pane != 0;
  if (pane) GUI_DrawControlFrames(w, kRaised, 1, 1);
  for (int id : kGrooved) {
    if (!pane && id == 46) continue;
    GUI_DrawControlFrames(w, &id, 1, 0);
    const Rect r = Inset(ControlRect(w, id), -1);
    GUI_DrawFrame(w, r);
  }
  for (int id : kSunken) {
    if (!pane && id == 47) continue;
    GUI_DrawControlFrames(w, &id, 1, 0);
  }
  GUI_DrawProgressBar(w, t.gauge_bar, 0, t.percent, 0, 100, true, GUI_SysColor(win::COLOR_HIGHLIGHT),
                      GUI_SysColor(win::COLOR_HIGHLIGHTTEXT));
  t.drawn_percent = t.percent;
}

// --- The window's events ------------------------------------------------------------------------------

long Handler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE:
      // Set while the window is being created, because the Gone tests in Start compare against it.
      t.window = w;
      t.monitoring = false;
      t.percent = 0;
      t.drawn_percent = -1;
      t.gauge = ControlRect(w, 45);
      t.gauge_bar = Inset(t.gauge, 1);
      break;
    case E_DESTROY: {
      StopTimer(w);
      // A window closed before it was shown leaves the registry and the activation as they are.
      const bool shown = t.registered;
      if (shown) GUI_UnregisterWindow(w);
      SHL_State()->help_context = 0;
      // Takes the job id from the block, so it must come before the block is freed.
      MonitorOff();
      // The panes are destroyed after this window: they must not reach its block.
      MON_DetachClientPane();
      if (t.block != nullptr) {
        // The completion set and the status record hang on the block and are freed before it,
        // while the pointers can still be read.
        if (t.block->completion != nullptr) GuiFree(t.block->completion);
        if (t.block->status != nullptr) GuiFree(t.block->status);
        GuiFree(t.block);
      }
      {
        // Both values outlive this window. The dialog is a separate window, and Busy objects may
        // still be on the stack: with the count reset to 0 their destructors would take it to -1,
        // and later closes would no longer be deferred correctly.
        const WINDOW submitted = t.submitted;
        const int busy = t.busy;
        t = State{};
        t.submitted = submitted;
        t.busy = busy;
      }
      if (shown) GUI_ActivateWindow(SHL_State()->task);
      break;
    }
    case E_FOCUS:
      if (ev->focus_gained) {
        GUI_BringToFront(w, 0);
        if (t.monitoring && t.block != nullptr && t.block->client_pane != 0) Invalidate(t.block->client_pane, nullptr);
        SHL_State()->help_context = kHelpContext;
      }
      break;
    case E_SIZE:
      // Sizing also happens before Start has made the block or the pane, hence both tests.
      if (t.block != nullptr && t.block->client_pane != 0) MON_LayoutClientPane(t.block);
      break;
    case E_UPDATE: Paint(w); break;
    case E_CLOSE: RequestClose(w); break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_COMMAND: SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control); break;
    case E_TIMER:
      if (t.block != nullptr && t.window == w && !t.ended && !t.close_pending) Tick(w);
      // Runs even when Tick was skipped, since the close may have been asked for by a handler that
      // has returned meanwhile. By now Tick's own Busy is gone.
      ClosePending(w);
      break;
    case E_CONTROL:
      if (t.block == nullptr || t.close_pending) break;
      switch (ev->ctl.id) {
        case 1: RequestClose(w); break;
        case 2: ShowAlert(); break;
        case 3: ViewLog(); break;
        case 4: PauseOrResume(w); break;
        case 5: Stop(w); break;
        default:
          if (ev->ctl.id < 40 || ev->ctl.id > 48 || ev->ctl.id == 47) GUI_ReportUnknownControl(504, ev->ctl.id);
          break;
      }
      ClosePending(w);
      break;
    default: break;
  }
  return 0;
}

// The calls come from Start, whose Busy is still raised. The close is thus marked and carried out
// by MON_OpenJobStatistics, and the caller must return false right after.
void Fail(WINDOW w, int16_t code, uint16_t title) {
  ERR_Report(code, title);
  RequestClose(w);
}

void Title(WINDOW w) {
  MON_tJobMonitorBlock* b = t.block;
  const char* word = TypeWord(b->job_type);
  std::string title = "Status of ";
  // A job without a name is titled by its type, as in "Status of Backup". The name may fill its 32
  // characters without a zero, so its length is bounded.
  title += b->job_name[0] != 0 ? std::string(b->job_name, strnlen(b->job_name, sizeof b->job_name)) : word;
  uint8_t* set = nullptr;
  uint32_t size = 0;
  const uint16_t r = ADM_GetSet(SHL_ServerConn(), t.job.spec.device_set_id, &set, &size);
  if (r == 0) {
    // A device set record begins with its 32-byte name, not always terminated.
    const size_t n = set != nullptr ? strnlen(reinterpret_cast<const char*>(set), std::min<uint32_t>(size, 32)) : 0;
    title += " - " + std::string(reinterpret_cast<const char*>(set), n);
    SetTitle(w, title);
  } else {
    // A device set that cannot be read costs the title alone: the error is reported and the window
    // goes on.
    ERR_Report(static_cast<int16_t>(r), kTitleNoStatus);
  }
  // Freed after a failure too, should the call have returned data with its error.
  if (set != nullptr) RPC_Free(set, "USER_DATA");
  char text[64];
  std::snprintf(text, sizeof text, "%s %s", word, "Status");
  Label(w, 20, text);
  std::snprintf(text, sizeof text, "%s %s", word, "Progress");
  Label(w, 21, text);
}

// Lays the window out without the client pane: the controls that belong to it hidden and the
// window ending below the statistics.
void LayoutWithoutPane(WINDOW w) {
  for (int id : {6, 7, 8, 9, 10, 11, 19, 46, 47, 48}) ShowWin(GetControl(w, id), false);
  const Rect frame = ControlRect(w, 40);
  const Rect client = GetClientRect(w);
  Rect outer = GetOuterRect(w);
  // What lies below the frame and a small gap is cut off. With a client height of 400, the frame
  // ending at 250 and a gap of 8 pixels, 142 go. A negative result leaves the size as it is.
  const int cut = client.bottom - (frame.bottom + UnitX(w, 4));
  if (cut > 0) outer.bottom = static_cast<int16_t>(outer.bottom - cut);
  MoveWin(w, outer);
}

// The creation's steps after the window exists; false when it was closed.
bool Start(WINDOW w, uint32_t job_id) {
  const Busy busy;
  // 2. Monitoring: a job that has not started yet is still being set up on the server.
  int16_t monitor = kResultNotRunning;
  // Repeated while the server says the job is not running. Success or a different failure ends the
  // loop at once.
  for (int i = 0; i < kMonitorTries && monitor == kResultNotRunning; ++i) monitor = ADM_MonitorOn(SHL_ServerConn(), job_id);
  int16_t kept = 0;
  if (monitor == 0) {
    t.monitoring = true;
  } else {
    // Without monitoring there are three cases. A job the server still lists as scheduled is
    // queued, and the "Job submitted" dialog takes this window's place. Another failure is
    // reported. If the job is not running here either, it may have ended already, and step 5 finds
    // out.
    const uint16_t r = ADM_GetSchedJobInfo(SHL_ServerConn(), SHL_ServerAccess(), job_id, &t.job);
    if (r == 0) {
      MON_OpenJobSubmitted(static_cast<int16_t>(t.job.spec.job_type));
      RequestClose(w);
      return false;
    }
    if (r != static_cast<uint16_t>(kResultNotRunning)) {
      Fail(w, static_cast<int16_t>(r), kTitleNoStatus);
      return false;
    }
    // Kept for step 5, which reports it if the job turns out to have failed.
    kept = monitor;
  }
  // 3. The block and the status record.
  t.block = static_cast<MON_tJobMonitorBlock*>(GuiAlloc(sizeof(MON_tJobMonitorBlock)));
  // Once the block exists, later failures need no cleanup of their own: E_DESTROY frees it with
  // the status record and the completion set.
  if (t.block == nullptr) {
    Fail(w, ERR_kNoMemory, kTitleNoStatus);
    return false;
  }
  MON_tJobMonitorBlock* b = t.block;
  b->job_window = w;
  b->job_id = job_id;
  // The job may have been cancelled or suspended before the window opened, so both are asked
  // before the buttons are offered.
  const int16_t kill = ADM_CheckKill(SHL_ServerConn(), job_id);
  if (kill == kResultCancelling || kill == kResultCancelled) b->stopping = 1;
  if (ADM_CheckSuspend(SHL_ServerConn(), job_id) == kResultSuspended) {
    b->paused = 1;
    Label(w, 4, "&Resume");
  }
  b->status = static_cast<JBM_tGetRemoteStatusStruct*>(GuiAlloc(sizeof(JBM_tGetRemoteStatusStruct)));
  if (b->status == nullptr) {
    Fail(w, ERR_kNoMemory, kTitleNoStatus);
    return false;
  }
  // 4. The headings' frame, the server's clock.
  if (const WINDOW f = GetControl(w, 46)) MoveWin(f, Inset(GetOuterRect(f), UnitX(w, 2)));
  uint32_t server_now = 0;
  const int16_t clock = ADM_GetSrvrTime(SHL_ServerConn(), &server_now);
  if (Gone(w)) return false;
  if (const int16_t r = clock; r != 0) {
    Fail(w, r, kTitleNoStatus);
    return false;
  }
  // Read right after the server's time, so that the difference is the offset between the clocks.
  // With the server at 1300, this clock at 5300 and a start at 1000, step 6 gives 5000, and 300
  // seconds have elapsed.
  const int32_t here_now = CLK_CalendarSeconds();
  // 5. The job's record.
  const int16_t info = ADM_ViewJobInfo(SHL_ServerConn(), SHL_ServerAccess(), job_id, &t.job);
  if (Gone(w)) return false;
  if (const int16_t r = info; r != 0) {
    // A job that has already ended: only one that failed is reported as failed; a job that
    // ended well closes the window without a word.
    int16_t result = 0;
    if (r == kResultNotRunning && Completed(job_id, &result, nullptr) == 0) {
      if (result != 0) {
        // A failure kept from the monitoring step takes precedence over the completion result as
        // the code shown.
        Fail(w, kept != 0 ? kept : result, kTitleJobFailed);
      } else {
        RequestClose(w);
      }
    } else {
      Fail(w, Shown(r), kTitleNoStatus);
    }
    return false;
  }
  // 6. The start in the workstation's clock.
  b->start_time = static_cast<int32_t>(static_cast<int64_t>(t.job.spec.start_time) + here_now - static_cast<int64_t>(server_now));
  b->job_type = static_cast<int16_t>(t.job.spec.job_type);
  // 32 characters fill the name: it is read up to its end, with or without a zero.
  std::memcpy(b->job_name, t.job.name, sizeof b->job_name);
  // 7. The panes.
  if (b->job_type == 0) {
    b->client_pane = static_cast<WINDOW>(invoke(540, reinterpret_cast<uintptr_t>(b)));
    if (Gone(w)) return false;
    if (b->client_pane != 0 && t.monitoring) MON_LayoutClientPane(b);
  }
  // Also taken by a backup whose client pane could not be made.
  if (b->client_pane == 0) LayoutWithoutPane(w);
  // MON_Create543 takes its parent from the block's job_window, so that must be set by now. The
  // pane is then fitted into control 41, after the layout has settled.
  b->gauge_pane = static_cast<WINDOW>(invoke(543, reinterpret_cast<uintptr_t>(b)));
  if (Gone(w)) return false;
  if (b->gauge_pane != 0) MoveWin(b->gauge_pane, Inset(ControlRect(w, 41), UnitX(w, 1)));
  ShowPhase();
  // 8. Registered, placed and shown.
  GUI_RegisterWindow(w, nullptr, kWindowFlags);
  t.registered = true;
  GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), GUI_kPlaceCentre | GUI_kPlaceNoPaint | GUI_kPlaceFocus);
  GUI_BringToFront(w, 0);
  BringToFront(w);
  t.created = GetOuterRect(w);
  // 9. The title and the headings.
  Title(w);
  if (Gone(w)) return false;
  // 10. The first status.
  bool ended = false;
  int16_t result = 0;
  const int16_t r = UpdateJobStatus(job_id, true, &ended, &result);
  if (Gone(w)) return false;
  // A job that ended well goes on: the window stays open and JobEnded, at the end of this
  // function, shows its final figures.
  if (r != 0 || (ended && result != 0)) {
    Fail(w, r != 0 ? r : result, kTitleNoStatus);
    return false;
  }
  OfferControls(w);
  if (b->stopping) {
    GUI_EnableControl(w, 4, false);
    GUI_EnableControl(w, 5, false);
  }
  t.percent = PercentOf(b->stats, b->status_code);
  DrawGauge(true);
  // Set last, so that the first Tick finds the block, the panes and the first status in place. For
  // a job that has already ended, JobEnded stops it again.
  if (!TMR_SetTimer(w, 1000)) {
    Fail(w, kNoTimer, kTitleNoStatus);
    return false;
  }
  t.timer = true;
  if (ended) JobEnded(w);
  return !Gone(w);
}

// --- The gauge pane (543) -------------------------------------------------------------------------

thread_local FONT t_gauge_font = 0, t_gauge_previous = 0;

// The two rate bars and the MB/min scale under them: a tick at every 10 MB/min, labels at a few.
void PaintGauge(WINDOW pane) {
  const MON_tJobMonitorBlock* b = t.block;
  GUI_PaintBackground(pane, GUI_SysColor(win::COLOR_BTNFACE));
  // The pane can outlive the window's block. With the pointer reset at E_DESTROY, just the
  // background is painted.
  if (b == nullptr) return;
  const COLOR face = GUI_SysColor(win::COLOR_BTNFACE), text = GUI_SysColor(win::COLOR_BTNTEXT);
  const COLOR fill = GUI_SysColor(win::COLOR_HIGHLIGHT);
  char label[16];
  const struct {
    int frame;
    int16_t bar;
    int32_t mb;
  } bars[2] = {{11, b->transfer_bar, b->transfer_mb}, {12, b->average_bar, b->average_mb}};
  for (const auto& bar : bars) {
    std::snprintf(label, sizeof label, "%ld", static_cast<long>(bar.mb));
    MON_DrawBar(pane, ControlRect(pane, bar.frame), bar.bar, label, fill);
  }
  static constexpr int kFrames[] = {10, 12, 11};
  GUI_DrawControlFrames(pane, kFrames, 1, 0);
  GUI_DrawControlFrames(pane, kFrames + 1, 2, 0);
  // The scale under the average bar.
  int leading = 0, ascent = 0, descent = 0;
  GUI_GetFontMetrics(pane, &leading, &ascent, &descent);
  const Rect r = ControlRect(pane, 12);
  const int width = r.right - r.left;
  const int y = r.bottom + 2;
  // Ticks use the same nonlinear scale as the bars. Dividing by 157, one more than the last
  // position 156, keeps them inside the width: at 314 pixels, 40 MB/min is position 75 and lands
  // at 150.
  for (int mb = 0; mb <= 160; mb += 10) {
    const bool labelled = mb == 0 || mb == 10 || mb == 20 || mb == 40 || mb == 80 || mb == 160;
    const int x = r.left + width * MON_RateScale(mb) / 157;
    GUI_DrawLine(pane, x, y, x, y + (labelled ? 3 : 2), text);
    if (labelled) {
      std::snprintf(label, sizeof label, "%d", mb);
      // Centred under its tick by half the text's width. The ascent is added because the y given
      // is that of the baseline.
      GUI_DrawTextAt(pane, x - GUI_GetTextExtent(pane, label, -1) / 2, y + 4 + ascent, label, -1, text);
    }
  }
  // Finer ticks fit at the low end, where the scale is widest: the first 20 MB/min take 53 of its
  // 156 steps.
  for (int mb : {2, 4, 6, 8, 12, 14, 16, 18}) {
    const int x = r.left + width * MON_RateScale(mb) / 157;
    GUI_DrawLine(pane, x, y, x, y + 1, text);
  }
  // Errors in the alert colour, in place of the hidden field.
  const int errors = b->stats.errors + b->stats.more_errors;
  const WINDOW field = GetControl(pane, 8);
  if (errors != 0 && field != 0 && win::IsWindowVisible(NativeHandle(field)) == 0) {
    const Rect f = GetOuterRect(field);
    GUI_FillRct(pane, f, face);
    std::snprintf(label, sizeof label, "%d", errors);
    GUI_DrawTextAt(pane, f.left, f.top + ascent, label, -1, 0xFF0000);
  }
}

long GaugeHandler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE:
      t_gauge_font = FontCreate(FAMILY_HELVETICA, STYLE_PLAIN, 8);
      if (t_gauge_font != 0) {
        FontSetFace(t_gauge_font, "Helv");
        // The font in use before is remembered, so that it can be put back when the pane goes.
        t_gauge_previous = GetWinFont(w);
        SetWinFont(w, t_gauge_font);
      }
      ShowWin(w, true);
      BringToFront(w);
      break;
    case E_DESTROY:
      if (t_gauge_font != 0) {
        // The old font goes back first, so the window does not refer to the pane's font when that
        // is freed.
        SetWinFont(w, t_gauge_previous);
        FontFree(t_gauge_font);
        t_gauge_font = t_gauge_previous = 0;
      }
      break;
    case E_UPDATE: PaintGauge(w); break;
    case E_CONTROL:
      if (ev->ctl.id < 10 || ev->ctl.id > 12) GUI_ReportUnknownControl(543, ev->ctl.id);
      break;
    default: break;
  }
  return 0;
}

// --- The "Job submitted" dialog (547) ---------------------------------------------------------------

long SubmittedHandler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE: {
      SetTitle(w, "");
      char text[48];
      // The job type comes as the window's data, set by MON_OpenJobSubmitted: 24 gives "Import
      // job".
      std::snprintf(text, sizeof text, "%s %s", TypeWord(static_cast<int16_t>(GetData(w))), "job");
      GUI_SetControlText(w, 2, text);
      GUI_RegisterWindow(w, nullptr, kWindowFlags);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), GUI_kPlaceCentre | GUI_kPlaceNoPaint | GUI_kPlaceFocus);
      break;
    }
    case E_DESTROY:
      // A later dialog may have taken this place already; its handle must not be cleared when an
      // older one closes.
      if (t.submitted == w) t.submitted = 0;
      GUI_UnregisterWindow(w);
      break;
    case E_FOCUS:
      if (ev->focus_gained) GUI_BringToFront(w, 0);
      break;
    // Closed directly, without RequestClose: this dialog has no block and no handler of its own
    // that waits on the server.
    case E_CLOSE: CloseWindow(w); break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_COMMAND: SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control); break;
    case E_CONTROL:
      if (ev->ctl.id == 1) {
        CloseWindow(w);
      } else if (ev->ctl.id != 2 && ev->ctl.id != 3) {
        GUI_ReportUnknownControl(547, ev->ctl.id);
      }
      break;
    default: break;
  }
  return 0;
}

}  // namespace

// --- Entry points -----------------------------------------------------------------------------------

WINDOW MON_OpenJobStatistics(uint32_t job_id) {
  // The id is not compared: while a window is open, a call for another job also returns that one.
  if (t.window != 0) {
    GUI_BringToFront(t.window, 0);
    BringToFront(t.window);
    return t.window;
  }
  if (!SHL_IsAttached()) return 0;
  const WINDOW parent = GUI_DocumentParent();
  const WINDOW w = CreateResWin(W_RESWIN, 504, parent, kAllEvents, &Handler, job_id);
  if (w == 0) return 0;
  const bool started = Start(w, job_id);
  if (!started || t.close_pending) {
    // Start's Busy has ended, so the close it deferred is carried out here. The mark is cleared
    // even if the window is already gone, because left set it would make Start give up on the next
    // window.
    t.close_pending = false;
    if (IsAlive(w)) CloseWindow(w);
    return 0;
  }
  return w;
}

WINDOW MON_OpenJobSubmitted(int16_t job_type) {
  const WINDOW w = CreateResWin(W_MODELESS, 547, SHL_State()->task, kAllEvents, &SubmittedHandler,
                                static_cast<uint32_t>(static_cast<uint16_t>(job_type)));
  t.submitted = w;
  return w;
}

WINDOW MON_JobStatisticsWindow() { return t.window; }
WINDOW MON_JobSubmittedDialog() { return t.submitted; }
const MON_tJobMonitorBlock* MON_Block() { return t.block; }

uintptr_t MON_Create504(uintptr_t job_id) { return MON_OpenJobStatistics(static_cast<uint32_t>(job_id)); }
uintptr_t MON_Create547(uintptr_t job_type) { return MON_OpenJobSubmitted(static_cast<int16_t>(job_type)); }
uintptr_t MON_Create543(uintptr_t block) {
  auto* b = reinterpret_cast<MON_tJobMonitorBlock*>(block);
  if (b == nullptr || b->job_window == 0) return 0;
  // The pane reads the window's block, which is the one open window's.
  return CreateResWin(W_RESWIN, 543, b->job_window, kAllEvents, &GaugeHandler, 0);
}

KV_PROGRAM_END
