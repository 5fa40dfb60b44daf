// Operator alerts: the hidden polling window and the Alerts dialog (alr_alerts.h).
//
// Everything runs on the console's GUI thread, but remote calls let other events in before
// they return: a dialog button during a poll, a close during a poll, the next timer event.
// Two locks guard the alert list and the poll; a request that finds its lock held never waits
// (the holder is further up the same thread) but fails, and its caller does without.
#include "admin/monitor/alr_alerts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "admin/media/med_names.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_controls.h"
#include "admin/shell/gui_draw.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tmr_ntf.h"
#include "common/station/pcp_station.h"
#include "common/threads/os_thread.h"
#include "common/util/lst.h"
#include "platform/win16/dialog.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"
#include "tsiface/adm_job.h"

KV_PROGRAM_BEGIN

using namespace xvt;

namespace {

constexpr uint16_t kTitleNotStarted = 13;
constexpr uint16_t kTitleHalted = 14;
constexpr uint16_t kTitleNotAcknowledged = 102;
constexpr int16_t kNoMemory = 0x0B01;
constexpr int16_t kNoTimer = 0x0B2C;
constexpr int16_t kNoResources = 0x0B2D;
constexpr int16_t kAnotherUser = 0x0538;        // 1336
constexpr int16_t kNoneLeft = 1322;             // the server's answer to a late response
// Returned by Walk when the cursor has not come back to 0 within its step limit.
constexpr int16_t kWalkNeverEnded = 0x0B00;
constexpr int32_t kHelpContext = 49223;
constexpr uint16_t kDialogFlags = 32;
// The mail.kind that makes an alert a question; other kinds leave Yes and No disabled and get no
// fallback question texts.
constexpr uint16_t kQuestion = 3;
// Control ids 8, 10 and 11 are used for their rectangles: PaintDialog frames the first and draws
// its text inside the other two.
constexpr int kPositionFrame = 8;
constexpr int kMessageFrame = 10;
constexpr int kQuestionFrame = 11;

// One listed alert. Entries come from calloc and go back through free, so no constructor or
// destructor runs and the members must stay plain data.
struct AlertEntry {
  // Must stay the first member, because EntryOf casts a node pointer straight back to its entry.
  LST_tNode link;
  ADM_tErrorMail mail;
};

// Everything the window, the dialog and the exported functions share. Because a remote call can
// run other handlers, any field here may have changed when such a call returns.
struct State {
  WINDOW window = 0;
  WINDOW dialog = 0;
  // Zeroed storage is not yet a usable list; EnsureList runs LST_Init once and records it in
  // list_ready.
  LST_tList alerts{};
  bool list_ready = false;
  int16_t count = 0;              // pending alerts
  // Points into the alerts list without owning the entry, so whoever frees an entry must first
  // move it or set it to null.
  AlertEntry* current = nullptr;  // the alert the dialog shows
  bool timer_running = false;
  // Set by ALR_ShowAlertsDialog before the dialog exists and cleared when it ends, so it can
  // differ from dialog != 0.
  bool dialog_open = false;
  bool question_open = false;     // a confirmation box of the dialog is up
  bool close_requested = false;   // the dialog's end asked for while a box was up
  bool close_after_poll = false;  // the window's close asked for while a poll ran
  bool in_timer = false;          // the timer event's re-entry guard
  bool opening = false;           // the window's first fetch is under way
  // The period last asked for. PollFailed doubles it, and ALR_RestartAlertTimer starts the timer
  // with it again.
  long period = ALR_kSlowPeriod;
  int quiet = 0;                  // quiet one-second polls still to go
  bool failing = false;           // a poll failed (reported once); backing off
  int16_t list_lock = 0;
  int16_t poll_lock = 0;
};
thread_local State t;

AlertEntry* EntryOf(LST_tNode* n) { return reinterpret_cast<AlertEntry*>(n); }

void EnsureList() {
  if (!t.list_ready) {
    LST_Init(&t.alerts);
    t.list_ready = true;
  }
}

// A lock taken without waiting: false when it is held (by a caller further up this thread).
bool Take(int16_t sem) {
  // Zero means the locks are not allocated, before the window opens or after it is destroyed;
  // callers then act as if the lock were held.
  if (sem == 0) return false;
  uint8_t value = 0;
  // The test and the set are two separate calls, which works because all users share one thread. A
  // failed query counts as held.
  if (OS_GetSem(sem, &value) != 0 || value != 0) return false;
  return OS_SetSem(sem) == 0;
}
// Accepts 0 because a window destroyed during a poll has already freed and zeroed the lock that
// OnTimer gives back at its end.
void Give(int16_t sem) {
  if (sem != 0) OS_ClearSem(sem);
}
bool Held(int16_t sem) {
  uint8_t value = 0;
  return sem != 0 && OS_GetSem(sem, &value) == 0 && value != 0;
}

// An alert is identified by job and alert number together. The pointer is good until the entry is
// dropped, so code that spans a message box or remote call keeps the two numbers and looks the
// alert up again.
AlertEntry* Find(uint32_t job_id, uint32_t alert_id) {
  LST_tNode* n = nullptr;
  while (LST_Iterate(&t.alerts, &n)) {
    AlertEntry* e = EntryOf(n);
    if (e->mail.job_id == job_id && e->mail.alert_id == alert_id) return e;
  }
  return nullptr;
}

bool IsFirst(const AlertEntry* e) { return e != nullptr && LST_Head(&t.alerts) == &e->link; }
bool IsLast(const AlertEntry* e) { return e != nullptr && LST_Last(&t.alerts) == &e->link; }

// Counts from 1 for the "Alert 2 of 3" text; an alert that is not listed, or null, gives 0.
int PositionOf(const AlertEntry* e) {
  int i = 1;
  LST_tNode* n = nullptr;
  while (LST_Iterate(&t.alerts, &n)) {
    if (EntryOf(n) == e) return i;
    ++i;
  }
  return 0;
}

void BarsChanged() {
  GUI_UpdateMenus(0);
  GUI_RedrawStatusButton();
}

// --- The dialog's state ------------------------------------------------------------------------

// The four texts of a prompt, filled from its number and parameter block.
struct PromptTexts {
  // The message and question are painted in the dialog; confirmation is asked after the Yes button
  // and alternative after the No button.
  std::string message, question, confirmation, alternative;
};

// The prompt texts of the alert's number and parameter block; a prompt without texts of its
// own still says which prompt waits and, for a question, asks to go on.
PromptTexts TextsOf(const ADM_tErrorMail& mail) {
  char message[MED_kPromptTextSize], question[MED_kPromptTextSize], confirmation[MED_kPromptTextSize],
      alternative[MED_kPromptTextSize];
  MED_GetPromptTexts(mail.prompt, reinterpret_cast<const uint8_t*>(mail.params.bytes), sizeof mail.params.bytes,
                     message, question, confirmation, alternative);
  PromptTexts p{message, question, confirmation, alternative};
  if (p.message.empty()) {
    char number[16];
    // At least three digits, so prompt 7 is shown as 007.
    std::snprintf(number, sizeof number, "%03lu", static_cast<unsigned long>(mail.prompt));
    p.message = std::string("The job waits for the operator (prompt ") + number + ").";
  }
  if (mail.kind == kQuestion) {
    if (p.question.empty()) p.question = "Continue the job?";
    if (p.confirmation.empty()) p.confirmation = "Continue the job?";
    if (p.alternative.empty()) p.alternative = "Let the job go on without it?";
  }
  return p;
}

// Brings the buttons, position and prompt number in line with the current alert. It leaves the
// painted message alone, so a change of the current alert also needs Repaint.
void UpdateDialog() {
  const WINDOW d = t.dialog;
  if (d == 0) return;
  // With fewer than two alerts there is nowhere to move, so both arrows are disabled whatever the
  // position.
  const bool several = t.count >= 2 && t.current != nullptr;
  GUI_EnableControl(d, ALR_kNext, several && !IsLast(t.current));
  GUI_EnableControl(d, ALR_kPrevious, several && !IsFirst(t.current));
  // An answered question can stay listed until the server reports it cleared; its buttons stay
  // disabled meanwhile, so it is not answered twice.
  const bool ask = t.current != nullptr && t.current->mail.kind == kQuestion && t.current->mail.answered == 0;
  GUI_EnableControl(d, ALR_kYes, ask);
  GUI_EnableControl(d, ALR_kNo, ask);
  char text[40];
  std::snprintf(text, sizeof text, "Alert %d of %d", PositionOf(t.current), t.count);
  if (const WINDOW c = GetControl(d, ALR_kPosition); c != 0) SetTitle(c, text);
  std::snprintf(text, sizeof text, "#%03ld", t.current != nullptr ? static_cast<long>(t.current->mail.prompt) : 0L);
  if (const WINDOW c = GetControl(d, ALR_kPromptNumber); c != 0) SetTitle(c, text);
}

// The message and question are drawn by PaintDialog and not held in controls, so a newly selected
// alert shows its text after an update event.
void Repaint() {
  if (t.dialog != 0) Invalidate(t.dialog, nullptr);
}

// A missing control gives an empty rectangle rather than a query on window 0.
Rect ControlRect(WINDOW d, int id) {
  const WINDOW c = GetControl(d, id);
  return c != 0 ? GetOuterRect(c) : Rect{};
}

void PaintDialog(WINDOW d) {
  // The background goes first, as it would otherwise cover the frames and texts.
  GUI_PaintBackground(d, GUI_SysColor(win::COLOR_BTNFACE));
  static constexpr int kButtons[] = {1, 2, 3, 4, 5, 6};
  static constexpr int kFrame[] = {kPositionFrame};
  GUI_DrawControlFrames(d, kButtons, 6, 1);
  GUI_DrawControlFrames(d, kFrame, 1, 3);
  if (t.current == nullptr) return;
  const PromptTexts p = TextsOf(t.current->mail);
  GUI_DrawWrappedText(d, p.message.c_str(), ControlRect(d, kMessageFrame));
  GUI_DrawWrappedText(d, p.question.c_str(), ControlRect(d, kQuestionFrame));
}

// --- Fetching and dropping ------------------------------------------------------------------------

// Adds a record unless its pair is listed: 1 added, 0 skipped, or kNoMemory.
int16_t AddAlert(const ADM_tErrorMail& mail) {
  if (Find(mail.job_id, mail.alert_id) != nullptr) return 0;
  auto* e = static_cast<AlertEntry*>(std::calloc(1, sizeof(AlertEntry)));
  if (e == nullptr) return kNoMemory;
  e->mail = mail;
  // The list is being walked further up the thread, so the record is given up and 0 returned. It
  // is not counted, which leaves the server's count above ours and lets a later poll fetch it
  // again.
  if (!Take(t.list_lock)) {
    std::free(e);
    return 0;
  }
  LST_AddTail(&t.alerts, &e->link);
  Give(t.list_lock);
  // The first alert of an empty list becomes the current one; later arrivals do not move the
  // operator's selection.
  if (t.count == 0 && t.current == nullptr) t.current = e;
  return 1;
}

// The walk of the server's alerts, each new one added: 0 or a failure. At most the count the
// server gave plus 8 steps.
int16_t Walk(int16_t server_count, int* added) {
  uint32_t cursor = 0, cursor2 = 0;
  const int limit = (server_count > 0 ? server_count : 0) + 8;
  NL_tConnId* conn = SHL_ServerConn();
  for (int steps = 0;; ++steps) {
    // With a server count of 3 the limit is 11: eleven records may be fetched, and a twelfth pass
    // gives up. This stops a cursor that never returns to 0 from hanging the GUI thread.
    if (steps >= limit) return kWalkNeverEnded;
    ADM_tErrorMail mail{};
    // A failed fetch ends the walk without an error; the alerts added so far stay.
    if (ADM_GetCritErr(conn, &cursor, &cursor2, &mail) != 0) return 0;
    const int16_t rc = AddAlert(mail);
    // AddAlert's 0 and 1 are ordinary results, so anything else, such as kNoMemory, ends the walk
    // as a failure.
    if (rc < 0 || rc > 1) return rc;
    if (rc == 1) {
      ++*added;
      if (t.count > 0) ++t.count;   // a poll: the count follows each alert
    }
    // Tested after the record is added, because the last record arrives together with the zero
    // cursor.
    if (cursor == 0) return 0;
  }
}

// The fetch for an empty list. The count stays 0 during the walk, so Walk does not raise it, and
// it is set here in one step from the number added.
int16_t FetchAll() {
  if (t.count > 0) return 0;
  int16_t server_count = 0;
  const int16_t rc = ADM_Chk4CritErr(SHL_ServerConn(), SHL_ServerAccess(), &server_count);
  if (rc != 0) return rc;
  int added = 0;
  int16_t walked = 0;
  if (server_count > 0) walked = Walk(server_count, &added);
  // Set even when the walk failed, so that alerts already listed are counted and can be shown.
  t.count = static_cast<int16_t>(added);
  if (added > 0) {
    BarsChanged();
    UpdateDialog();
  }
  return walked;
}

int16_t PollNew() {
  int16_t server_count = 0;
  const int16_t rc = ADM_Chk4CritErr(SHL_ServerConn(), SHL_ServerAccess(), &server_count);
  if (rc != 0) return rc;
  // The walk is spared when the server has no more than we list. This relies on CheckCleared
  // having run first: with three listed, one cleared and one new, the server still says 3, but our
  // count is down to 2 and the walk takes place.
  if (server_count <= t.count) return 0;
  int added = 0;
  const int16_t walked = Walk(server_count, &added);
  if (added > 0) {
    BarsChanged();
    UpdateDialog();
  }
  return walked;
}

// Asks the server about each listed alert and drops the cleared ones. The list lock is held across
// these remote calls, so adding, moving or selecting from a nested event fails instead of changing
// the list under the loop.
int16_t CheckCleared() {
  if (!Take(t.list_lock)) return 0;
  int16_t rc = 0;
  bool dropped = false;
  NL_tConnId* conn = SHL_ServerConn();
  LST_tNode* n = LST_Head(&t.alerts);
  // The list ends in a node that is no entry; its next is null, and the loop stops there.
  while (n != nullptr && n->next != nullptr) {
    // Read before the entry may be freed below.
    LST_tNode* next = n->next;
    AlertEntry* e = EntryOf(n);
    int16_t cleared = 0;
    rc = ADM_Chk4ClearCritErr(conn, e->mail.job_id, e->mail.alert_id, &cleared);
    // A failure stops the loop, but the drops already made are still shown below and the code is
    // returned.
    if (rc != 0) break;
    if (cleared != 0) {
      // The selection passes to the following alert, else to the one before, else to none. With A,
      // B and C listed, dropping B selects C, while dropping C selects B.
      if (t.current == e) {
        if (next->next != nullptr) {
          t.current = EntryOf(next);
        } else if (e->link.prev != nullptr && e->link.prev->prev != nullptr) {
          t.current = EntryOf(e->link.prev);
        } else {
          t.current = nullptr;
        }
      }
      LST_Remove(&e->link);
      std::free(e);
      if (t.count > 0) --t.count;
      dropped = true;
    }
    n = next;
  }
  // Released before the screen is updated, since closing the dialog or redrawing can lead back to
  // code that takes the lock.
  Give(t.list_lock);
  if (dropped) BarsChanged();
  if (t.count == 0) {
    t.current = nullptr;
    // With nothing left to show, the dialog is closed, or its close is put off if a confirmation
    // box is up.
    if (dropped || t.dialog != 0) ALR_AlertsDone();
  } else if (dropped) {
    UpdateDialog();
    Repaint();
  }
  return rc;
}

// --- The timer --------------------------------------------------------------------------------

bool StartTimer(long period) {
  if (t.window == 0) return false;
  // The old timer is removed first, so a restart replaces it.
  TMR_KillTimer(t.window);
  t.timer_running = TMR_SetTimer(t.window, period);
  return t.timer_running;
}

void StopTimer() {
  if (t.window != 0) TMR_KillTimer(t.window);
  t.timer_running = false;
}

// A new period with the timer started again; false when no timer could be had (reported, the
// window closed).
bool SetPeriod(long period) {
  t.period = period;
  if (StartTimer(period)) return true;
  ERR_Report(kNoTimer, kTitleNotStarted);
  if (t.window != 0) CloseWindow(t.window);
  return false;
}

// A failed poll: reported once with its own code, then polled again at 10 s, doubling up to
// 60 s, until a poll succeeds.
void PollFailed(int16_t rc) {
  long next = ALR_kSlowPeriod;
  if (!t.failing) {
    t.failing = true;
    ERR_Report(rc, kTitleHalted);
  } else {
    // Gives waits of 10, 20, 40 and then 60 s, since 80 is cut to the maximum.
    next = t.period * 2 > ALR_kMaxBackOff ? ALR_kMaxBackOff : t.period * 2;
  }
  t.quiet = 0;
  // The window may be gone by now, and a timer needs it.
  if (t.window != 0) SetPeriod(next);
}

void PollSucceeded() {
  if (!t.failing) return;
  t.failing = false;
  // Leaves the back-off period. If alerts are listed, the next timer event switches on to the fast
  // period.
  if (t.period != ALR_kSlowPeriod) SetPeriod(ALR_kSlowPeriod);
}

// One poll. With alerts listed it drops cleared ones and then looks for new ones; with none it
// fetches. The result then drives the back-off, and a close asked for during the poll is carried
// out last.
void OnTimer() {
  if (t.in_timer) return;
  if (!Take(t.poll_lock)) return;
  t.in_timer = true;
  int16_t rc = 0;
  // Turns false when SetPeriod could get no timer and closed the window, after which nothing more
  // may be polled or started.
  bool alive = true;
  if (t.count > 0) {
    // While polls fail the period is left alone, or this line would undo the back-off.
    if (t.period == ALR_kSlowPeriod && !t.failing) alive = SetPeriod(ALR_kFastPeriod);
    if (alive) {
      rc = CheckCleared();
      if (rc == 0) {
        if (t.count == 0) {
          // The last alert has just gone: fast polling goes on for a while, in case another
          // follows.
          t.quiet = ALR_kQuietPolls;
        } else if (!t.close_requested) {
          rc = PollNew();
        }
      }
    }
  } else if (!t.close_requested) {
    rc = FetchAll();
    // Each empty fast poll uses up one quiet poll. With quiet at 2, the first leaves 1 and the
    // second reaches 0 and returns to the slow period.
    if (rc == 0 && t.period == ALR_kFastPeriod && t.quiet != 0) {
      if (t.count > 0) {
        t.quiet = ALR_kQuietPolls;
      } else if (--t.quiet == 0) {
        alive = SetPeriod(ALR_kSlowPeriod);
      }
    }
  }
  if (alive && t.window != 0) {
    if (rc != 0) {
      PollFailed(rc);
    } else {
      PollSucceeded();
    }
  }
  Give(t.poll_lock);
  t.in_timer = false;
  // Must come after Give: with the poll lock still held, ALR_CloseAlertWindow would just set the
  // flag again and the window would stay.
  if (t.close_after_poll) {
    t.close_after_poll = false;
    ALR_CloseAlertWindow();
  }
}

// --- The hidden window ------------------------------------------------------------------------

void FreeAlerts() {
  EnsureList();
  LST_FreeAll(&t.alerts);
  t.count = 0;
  t.current = nullptr;
}

// Undoes what ALR_OpenAlertWindow set up. It can run inside a poll, so it also resets the poll's
// flags.
void DestroyWindow(WINDOW w) {
  GUI_ActivateWindow(SHL_State()->task);
  // Cleared before the rest, so that anything called from here on finds no window and starts no
  // timer.
  if (t.window == w) t.window = 0;
  TMR_KillTimer(w);
  t.timer_running = false;
  if (t.dialog != 0) {
    t.question_open = false;
    CloseWindow(t.dialog);
  }
  FreeAlerts();
  BarsChanged();
  // Zeroed after freeing, so later Take calls fail and Give calls do nothing.
  if (t.list_lock != 0) OS_FreeSem(t.list_lock);
  if (t.poll_lock != 0) OS_FreeSem(t.poll_lock);
  t.list_lock = t.poll_lock = 0;
  t.failing = false;
  t.in_timer = false;
  t.close_after_poll = false;
}

long HiddenHandler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_DESTROY: DestroyWindow(w); break;
    // Not closed directly, because a poll may be running further up the thread.
    case E_CLOSE: ALR_CloseAlertWindow(); break;
    case E_TIMER: OnTimer(); break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_COMMAND: SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control); break;
    default: break;
  }
  return 0;
}

// --- The dialog's answers -----------------------------------------------------------------------

int Ask(const char* text) {
  // While this is set, ALR_AlertsDone records the wish to close instead of destroying the dialog
  // beneath its own box. The caller must act on close_requested after the box returns.
  t.question_open = true;
  const int answer = GUI_MessageBox(t.dialog, text, nullptr, win::MB_YESNO | win::MB_ICONQUESTION);
  t.question_open = false;
  return answer;
}

// After a confirmation box: drops cleared alerts; true when the alert can still be answered,
// else "Another user responded to the alert." was reported.
bool StillPending(uint32_t job_id, uint32_t alert_id) {
  CheckCleared();
  if (!t.close_requested && Find(job_id, alert_id) != nullptr) return true;
  ERR_Report(kAnotherUser, kTitleNotAcknowledged);
  return false;
}

void Respond(uint32_t job_id, uint32_t alert_id, uint32_t answer) {
  const int16_t rc = ADM_RespondCritErr(SHL_ServerConn(), SHL_ServerAccess(), job_id, alert_id, answer);
  if (rc != 0) {
    // An answer that came too late is reported as another user's response, not with the server's
    // own code.
    ERR_Report(rc == kNoneLeft ? kAnotherUser : rc, kTitleNotAcknowledged);
    return;
  }
  // Looked up again, since the entry may have been dropped during the remote call. It stays listed
  // as answered until a check finds it cleared.
  if (AlertEntry* e = Find(job_id, alert_id); e != nullptr) e->mail.answered = 1;
  if (t.dialog != 0) {
    GUI_EnableControl(t.dialog, ALR_kYes, false);
    GUI_EnableControl(t.dialog, ALR_kNo, false);
  }
}

// Runs the confirmations behind Yes and No. The answer sent is 1 for a confirmed Yes, 0 for No
// with the alternative accepted, and 2 for No, alternative refused, abort confirmed.
void Answer(bool yes_button) {
  if (t.current == nullptr || t.current->mail.kind != kQuestion || t.current->mail.answered != 0) return;
  // Numbers and texts are copied before the box opens, because a poll during it can free the
  // current entry.
  const uint32_t job_id = t.current->mail.job_id, alert_id = t.current->mail.alert_id;
  const PromptTexts p = TextsOf(t.current->mail);
  const int answer = Ask(yes_button ? p.confirmation.c_str() : p.alternative.c_str());
  // Checked after each box before anything is sent; on false the dialog is closed, which also
  // carries out a close put off by the box.
  if (!StillPending(job_id, alert_id)) {
    ALR_AlertsDone();
    return;
  }
  if (answer == win::IDYES) {
    Respond(job_id, alert_id, yes_button ? 1 : 0);
    ALR_AlertsDone();
    return;
  }
  if (yes_button) return;   // the operator thought better of it: the dialog stays
  if (Ask("Do you really want to abort the job?") != win::IDYES) {
    // The alert may have gone meanwhile; the dialog stays either way.
    CheckCleared();
    return;
  }
  if (!StillPending(job_id, alert_id)) {
    ALR_AlertsDone();
    return;
  }
  Respond(job_id, alert_id, 2);
  ALR_AlertsDone();
}

void Move(bool forward) {
  // With the list busy the click is dropped.
  if (!Take(t.list_lock)) return;
  if (t.current != nullptr) {
    LST_tNode* n = forward ? t.current->link.next : t.current->link.prev;
    // The end nodes are no alerts. On the last alert, next is the end node, whose own next is
    // null, so the selection stays where it is.
    const bool real = n != nullptr && (forward ? n->next != nullptr : n->prev != nullptr);
    if (real) t.current = EntryOf(n);
  }
  Give(t.list_lock);
  UpdateDialog();
  Repaint();
}

long DialogHandler(WINDOW d, Event* ev) {
  switch (ev->type) {
    case E_DESTROY:
      // The handle and flags are cleared here, so every way of closing the dialog leaves the same
      // state.
      if (t.dialog == d) t.dialog = 0;
      t.question_open = false;
      t.close_requested = false;
      t.dialog_open = false;
      GUI_UnregisterWindow(d);
      GUI_ActivateWindow(SHL_State()->task);
      break;
    case E_FOCUS:
      if (ev->focus_gained) {
        GUI_BringToFront(d, 0);
        SHL_State()->help_context = kHelpContext;
      }
      break;
    case E_UPDATE: PaintDialog(d); break;
    case E_CLOSE: ALR_AlertsDone(); break;
    case E_CHAR: GUI_HandleKey(d, ev); break;
    case E_COMMAND: SHL_DispatchCommand(d, ev->tag, ev->shift, ev->control); break;
    case E_CONTROL:
      switch (ev->ctl.id) {
        case ALR_kYes: Answer(true); break;
        case ALR_kNo: Answer(false); break;
        case ALR_kHelp: GUI_ShowHelp(kHelpContext); break;
        case ALR_kPrevious: Move(false); break;
        case ALR_kNext: Move(true); break;
        case ALR_kClose: ALR_AlertsDone(); break;
        // Frames and text fields need no action, but are named so that they are not reported as
        // unknown.
        case kPositionFrame: case ALR_kPosition: case ALR_kPromptNumber: case kMessageFrame: case kQuestionFrame: break;
        default: GUI_ReportUnknownControl(ALR_kDialogId, ev->ctl.id); break;
      }
      break;
    default: break;
  }
  return 0;
}

}  // namespace

// --- Interfaces -----------------------------------------------------------------------------------

uintptr_t ALR_OpenAlertWindow(uintptr_t) {
  EnsureList();
  // An open window is reused: the old alerts are cleared and fetched afresh, with the period and
  // failure state back at their start values.
  if (t.window != 0) {
    ALR_ClearAlerts();
    t.failing = false;
    t.period = ALR_kSlowPeriod;
    t.quiet = 0;
    const WINDOW w = t.window;
    t.opening = true;
    const int16_t fetched = FetchAll();
    t.opening = false;
    if (fetched != 0) PollFailed(fetched);
    // ALR_ClearAlerts stopped the timer. If the fetch failed, PollFailed has already started it
    // again or closed the window, so both are tested.
    if (IsAlive(w) && !t.timer_running && !StartTimer(t.period)) {
      ERR_Report(kNoTimer, kTitleNotStarted);
      CloseWindow(w);
      return 0;
    }
    return t.window;
  }
  t.list_lock = OS_AllocSem();
  t.poll_lock = OS_AllocSem();
  // Both locks are needed; if one was had, it is given back before the failure is reported.
  if (t.list_lock == 0 || t.poll_lock == 0) {
    if (t.list_lock != 0) OS_FreeSem(t.list_lock);
    if (t.poll_lock != 0) OS_FreeSem(t.poll_lock);
    t.list_lock = t.poll_lock = 0;
    ERR_Report(kNoResources, kTitleNotStarted);
    return 0;
  }
  const WINDOW w = CreateWin(W_PLAIN, Rect{0, 0, 1, 1}, "Invisible Alerts", 0, SHL_State()->task, WSF_INVISIBLE,
                             kAllEvents, &HiddenHandler, 0);
  if (w == 0) {
    OS_FreeSem(t.list_lock);
    OS_FreeSem(t.poll_lock);
    t.list_lock = t.poll_lock = 0;
    ERR_Report(ERR_kGuiError, kTitleNotStarted);
    return 0;
  }
  // Set before the first fetch, because PollFailed and the timer functions work on t.window.
  t.window = w;
  FreeAlerts();
  t.period = ALR_kSlowPeriod;
  t.quiet = 0;
  t.failing = false;
  t.opening = true;
  const int16_t fetched = FetchAll();
  t.opening = false;
  if (fetched != 0) PollFailed(fetched);
  // IsAlive is asked because the window can be closed during the fetch, which does not hold the
  // poll lock and so does not put a close off.
  if (IsAlive(w) && !t.timer_running && !StartTimer(t.period)) {
    ERR_Report(kNoTimer, kTitleNotStarted);
    CloseWindow(w);
    return 0;
  }
  return IsAlive(w) ? w : 0;
}

uintptr_t ALR_OpenAlertsDialog(uintptr_t) {
  // There is one dialog at a time; a second request brings the open one to the front.
  if (t.dialog != 0) {
    BringToFront(t.dialog);
    return t.dialog;
  }
  const WINDOW d = CreateResWin(W_MODELESS, ALR_kDialogId, SHL_State()->task, kAllEvents, &DialogHandler, 0);
  if (d == 0) return 0;
  // Must precede UpdateDialog, which does nothing while t.dialog is 0.
  t.dialog = d;
  UpdateDialog();
  GUI_RegisterWindow(d, nullptr, kDialogFlags);
  GUI_PlaceWindow(d, GUI_SysColor(win::COLOR_BTNFACE), GUI_kPlaceCentre);
  ShowWin(d, true);
  // A question gets Yes as its default button; for a plain message Yes is disabled, so the default
  // and the focus go to Close.
  if (t.current != nullptr && t.current->mail.kind == kQuestion) {
    GUI_SetDefaultButton(d, ALR_kYes);
  } else {
    GUI_MoveDefaultButton(d, ALR_kYes, ALR_kClose);
    if (const WINDOW c = GetControl(d, ALR_kClose); c != 0) SetFocusWin(c);
  }
  return d;
}

void ALR_CloseAlertWindow() {
  if (t.window == 0) return;
  if (Held(t.poll_lock)) {
    t.close_after_poll = true;   // carried out once the poll ends
    return;
  }
  CloseWindow(t.window);
}

// Stops the timer and empties the list, leaving the window open. The timer stays stopped until a
// caller starts it again.
void ALR_ClearAlerts() {
  StopTimer();
  // Noted before FreeAlerts sets the count to 0.
  const bool had = t.count > 0;
  FreeAlerts();
  if (had) BarsChanged();
  if (t.dialog != 0) ALR_AlertsDone();
}

// Starts the timer at the present period. On failure it returns the code and fills in the title
// for the caller to report, and the window stays open.
int16_t ALR_RestartAlertTimer(uint16_t* title) {
  if (t.window == 0) return 0;
  if (StartTimer(t.period)) return 0;
  if (title != nullptr) *title = kTitleNotStarted;
  return kNoTimer;
}

// Sends a timer event through the window's handler, so OnTimer's guards apply and a call during a
// poll does nothing.
void ALR_PollNow() {
  if (t.window == 0 || !t.timer_running) return;
  Event ev;
  ev.type = E_TIMER;
  SendEvent(t.window, &ev);
}

int16_t ALR_GetAlertCount() { return t.count; }

bool ALR_JobHasAlert(uint32_t job_id) {
  // A busy list also gives false, so false does not prove that the job has no alert.
  if (t.count == 0 || !Take(t.list_lock)) return false;
  bool found = false;
  LST_tNode* n = nullptr;
  while (LST_Iterate(&t.alerts, &n)) {
    if (EntryOf(n)->mail.job_id == job_id) {
      found = true;
      break;
    }
  }
  Give(t.list_lock);
  return found;
}

// Selects the job's first listed alert; without a match, or with the list busy, the current alert
// stays.
void ALR_SelectJobAlert(uint32_t job_id) {
  if (!t.list_ready || !Take(t.list_lock)) return;
  LST_tNode* n = nullptr;
  while (LST_Iterate(&t.alerts, &n)) {
    if (EntryOf(n)->mail.job_id == job_id) {
      t.current = EntryOf(n);
      break;
    }
  }
  Give(t.list_lock);
  if (t.dialog != 0) {
    UpdateDialog();
    Repaint();
  }
}

void ALR_ShowAlertsDialog() {
  if (t.count == 0) return;
  t.dialog_open = true;
  invoke(ALR_kDialogId, t.window);
}

bool ALR_IsDialogOpen() { return t.count > 0 && t.dialog_open; }

void ALR_AlertsDone() {
  // The dialog's handler is still waiting in the box, so the close is put off and dialog_open
  // stays set.
  if (t.question_open) {
    t.close_requested = true;
    return;
  }
  t.dialog_open = false;
  GUI_ActivateWindow(SHL_State()->task);
  if (t.dialog != 0) CloseWindow(t.dialog);
}

WINDOW ALR_AlertsWindow() { return t.window; }
WINDOW ALR_AlertsDialog() { return t.dialog; }
long ALR_Period() { return t.period; }
// The opening fetch does not pass through OnTimer, hence the second flag.
bool ALR_Polling() { return t.in_timer || t.opening; }
ADM_tErrorMail* ALR_CurrentAlert() { return t.current != nullptr ? &t.current->mail : nullptr; }

void ALR_Reset() {
  // Freed first, because the assignment below wipes the list head and the entries could no longer
  // be reached. It also clears list_ready, so the next EnsureList initialises the list again.
  if (t.list_ready) LST_FreeAll(&t.alerts);
  t = State{};
}

KV_PROGRAM_END
