// The Status window and its list engine (jst_status.h).
//
// The window keeps one entry per row, in row order: every running job, then every queued
// job. Each second the list is read again from the server in pages of 8 lines; a row is only
// formatted again when its line changed in a way the row shows, new jobs are inserted in place
// (a running job above the first queued one) and jobs the server no longer lists are removed.
// The refresh runs under a guard: remote calls let the next timer event in before they return.
#include "admin/monitor/jst_status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "admin/media/med_info.h"
#include "admin/monitor/alr_alerts.h"
#include "admin/ops/bkp_state.h"
#include "admin/ops/bkp_window.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_controls.h"
#include "admin/shell/gui_draw.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tmr_ntf.h"
#include "admin/trees/sel_tag.h"
#include "common/station/pcp_station.h"
#include "tsiface/adm_job.h"
#include "tsiface/adm_sets.h"
#include "platform/win16/dialog.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"

KV_PROGRAM_BEGIN

using namespace xvt;

namespace {

// Operation titles of the failure reports.
constexpr uint16_t kTitleJobFailed = 45;
constexpr uint16_t kTitleNotAborted = 53;
constexpr uint16_t kTitleNotSuspended = 54;
constexpr uint16_t kTitleNotResumed = 55;
constexpr uint16_t kTitleNoInformation = 56;
constexpr uint16_t kTitleNotInitialized = 57;
constexpr uint16_t kTitleNoUpdate = 58;
constexpr uint16_t kTitleNoMediaReturn = 64;
constexpr uint16_t kTitleNotEdited = 93;

// Result codes.
constexpr int16_t kNoMemory = 0x0B01;            // 2817
constexpr int16_t kNoTimer = 0x0B2C;             // 2860
constexpr int16_t kInvalidRights = 0x0B28;       // 2856
constexpr int16_t kDetailsUnavailable = 0x0B44;  // 2884
constexpr int16_t kCannotEdit = 0x0B4E;          // 2894
constexpr int16_t kPageWalkTooLong = 0x0B29;     // a server that never ends its list
constexpr int16_t kServerDenied = 1794;
constexpr int16_t kNotFinished = 1827;           // counts as success for counts and reads
constexpr int16_t kNoSuchJob = 1831;
constexpr int16_t kMaySuspend = 1835;
constexpr int16_t kSuspended = 1836;
constexpr int16_t kCancelling = 1838;
constexpr int16_t kCancelled = 1845;

constexpr int32_t kHelpContext = 49220;
constexpr uint16_t kRegisterFlags = 65;
constexpr long kRefreshMs = 1000;
constexpr size_t kRecordSize = sizeof(JBM_tJobInfo);
constexpr size_t kEditHeaderSize = sizeof(BKP_tContextHeader);
// Pages asked for before a list that never ends counts as a failure (the start position is
// 16 bits wide).
constexpr uint32_t kMaxPages = 65536 / JST_kPageLines;

constexpr const char* kJobTypes[29] = {
    "Backup      ", "Restore     ", "Compare     ", "Foreign Bkup", "Lib Backup  ", "Lib Restore ",
    "Lib Compare ", "Lib Archive ", "Erase       ", "Retension   ", "Rewind      ", "Format      ",
    "Read Diags  ", "Write Diags ", "QuickMedInfo", "InfoMedScan ", "Catalog Sess", "Catalog Med ",
    "Foreign Rest", "Foreign Comp", "Data Potentl", "CritErr Test", "Data Potentl", "Data Potentl",
    "Import Media", "Report      ", "Med Set Del ", "Media Delete", "Unknown Type"};
constexpr const char* kStatuses[8] = {"Unknown Status", "In Progress", "Scheduled", "Suspended",
                                      "Completed",      "Completed w/error", "Waiting", "On Hold"};
constexpr const char* kResultOk = "OK            ";
constexpr const char* kResultUnsuccessful = "Unsuccessful  ";
constexpr const char* kResultOneError = "1 Error       ";
constexpr const char* kResultErrors = "Errors        ";

struct State {
  WINDOW window = 0;
  LST_tList entries{};
  bool entries_ready = false;
  bool refreshing = false;       // the timer refresh's re-entry guard
  FONT font = 0;                 // the stock OEM fixed font, fetched once
  uint8_t* data = nullptr;       // the operation's block (the shell owns it)
  uint32_t kept = 0;             // the value read with an edited job's records
};
thread_local State t;

JST_tEntry* EntryOf(LST_tNode* n) { return reinterpret_cast<JST_tEntry*>(n); }

void EnsureList() {
  if (!t.entries_ready) {
    LST_Init(&t.entries);
    t.entries_ready = true;
  }
}

// The first `n` characters of a fixed name field (it may lack its NUL).
void CopyName(char* out, const char* field, size_t field_size, size_t n) {
  size_t len = 0;
  while (len < field_size && len < n && field[len] != 0) ++len;
  std::memcpy(out, field, len);
  out[len] = 0;
}

size_t NameLength(const char* field, size_t field_size) {
  size_t len = 0;
  while (len < field_size && field[len] != 0) ++len;
  return len;
}

// The description column: 18 characters at most, a longer name cut to 15 and "...".
void Description(const ADM_tSummStat* line, char out[19]) {
  if (NameLength(line->name, sizeof line->name) > 18) {
    CopyName(out, line->name, sizeof line->name, 15);
    std::strcat(out, "...");
  } else {
    CopyName(out, line->name, sizeof line->name, 18);
  }
}

// Date and time (without seconds) of a line's time, in the regional form.
void DateAndTime(const ZNT_tDateTime& time, char* date, char* clock) {
  INTL_FormatDate(date, time.years, time.month + 1, time.day);
  INTL_FormatTime(clock, time.hours, time.minutes, -1, 0);
}

void Cut(char* text, size_t n) {
  if (std::strlen(text) > n) text[n] = 0;
}

JST_tEntry* FirstQueued(LST_tList* list) {
  LST_tNode* n = nullptr;
  while (LST_Iterate(list, &n)) {
    if (EntryOf(n)->kind != JST_kRunning) return EntryOf(n);
  }
  return nullptr;
}

void FormatEntry(const JST_tEntry* e, char* row, size_t size, char* marker) {
  if (e->kind == JST_kLog) {
    JST_FormatLogRow(&e->summary, row, size);
  } else {
    JST_FormatJobRow(&e->summary, e->kind, row, size, marker);
  }
}

// Replaces the text of a row in place, keeping the control's selection on it.
void RedrawRow(WINDOW ctl, JST_tEntry* e) {
  char row[JST_kRowSize];
  FormatEntry(e, row, sizeof row, &e->marker);
  const bool selected = ListIsSelected(ctl, e->row);
  ListSuspend(ctl);
  ListDelete(ctl, e->row);
  ListAdd(ctl, e->row, row);
  if (selected) ListSelect(ctl, e->row, true);
  ListResume(ctl);
}

void InsertRow(LST_tList* list, WINDOW ctl, JST_tEntry* e, int16_t* rows, int16_t* selection) {
  JST_tEntry* queued = e->kind == JST_kRunning ? FirstQueued(list) : nullptr;
  if (queued != nullptr) {
    e->row = queued->row;
    LST_InsertBefore(&e->link, &queued->link);
    for (LST_tNode* n = &queued->link; n->next != nullptr; n = n->next) ++EntryOf(n)->row;
  } else {
    e->row = *rows;
    LST_AddTail(list, &e->link);
  }
  char row[JST_kRowSize];
  FormatEntry(e, row, sizeof row, &e->marker);
  ListSuspend(ctl);
  ListAdd(ctl, e->row, row);
  ListResume(ctl);
  ++*rows;
  // A row inserted at or above the selected one pushes the selected job down a row; the
  // selection follows the job, not the position.
  if (*selection < 0) {
    *selection = 0;
  } else if (e->row <= *selection) {
    ++*selection;
  }
}

void DeleteRow(WINDOW ctl, JST_tEntry* e, int16_t* rows, int16_t* selection) {
  if (e->row < *selection) --*selection;
  ListSuspend(ctl);
  ListDelete(ctl, e->row);
  ListResume(ctl);
  for (LST_tNode* n = e->link.next; n != nullptr && n->next != nullptr; n = n->next) --EntryOf(n)->row;
  --*rows;
  if (*rows <= 0) {
    *rows = 0;
    ListClear(ctl);
    *selection = -1;
  } else if (*selection >= *rows) {
    *selection = static_cast<int16_t>(*rows - 1);   // the last row went: the one above it
  }
  LST_Remove(&e->link);
  std::free(e);
}

// --- Buttons ----------------------------------------------------------------------------------

JST_tEntry* Selected(WINDOW w) {
  const WINDOW ctl = GetControl(w, JST_kList);
  if (ctl == 0 || !t.entries_ready) return nullptr;
  const int sel = ListFirstSelected(ctl);
  if (sel < 0) return nullptr;
  LST_tNode* n = LST_Nth(&t.entries, sel);
  return n != nullptr ? EntryOf(n) : nullptr;
}

bool HasDetails(const JST_tEntry* e) {
  const uint16_t type = e->summary.job_type;
  if (e->kind == JST_kRunning) return type == 0 || type == 1 || type == 2 || type == 24;
  return e->kind == JST_kQueued && type == 0;
}

void SetPauseLabel(WINDOW w, const char* label) {
  const WINDOW b = GetControl(w, JST_kPause);
  if (b == 0) return;
  if (std::strncmp(GetTitle(b, 50).c_str(), label, 50) != 0) SetTitle(b, label);
}

// The Pause label and the Details, Stop and Pause buttons from the selected entry.
void UpdateButtons(WINDOW w, JST_tEntry* e) {
  if (e == nullptr) {
    GUI_EnableControl(w, JST_kDetails, false);
    GUI_EnableControl(w, JST_kStop, false);
    GUI_EnableControl(w, JST_kPause, false);
    return;
  }
  const bool control = e->summary.control != 0;
  const bool alert = e->kind == JST_kRunning && ALR_JobHasAlert(e->summary.job_id);
  if (e->kind == JST_kQueued) {
    SetPauseLabel(w, e->summary.status == 2 || e->summary.status == 6 ? "&Pause" : "&Resume");
  } else {
    SetPauseLabel(w, e->summary.status == 3 || e->paused ? "&Resume" : "&Pause");
  }
  if (!e->stopping && !(e->kind == JST_kRunning && alert)) {
    GUI_EnableControl(w, JST_kPause, control && e->details);
  }
  GUI_EnableControl(w, JST_kDetails, HasDetails(e) && control);
  if (!e->stopping) GUI_EnableControl(w, JST_kStop, control && (e->details || GUI_IsControlEnabled(w, JST_kGetAlerts)));
}

// What the selected entry allows once it is selected (or the server says more about it).
void AskServerAbout(JST_tEntry* e) {
  if (e->kind == JST_kLog) return;
  NL_tConnId* conn = SHL_ServerConn();
  if (!e->stopping) {
    const int16_t kill = ADM_CheckKill(conn, e->summary.job_id);
    if (kill == kCancelling || kill == kCancelled) e->stopping = 1;
  }
  e->paused = e->summary.status == 3 || ADM_CheckSuspend(conn, e->summary.job_id) == kSuspended;
}

void SelectionChanged(WINDOW w) {
  JST_tEntry* e = Selected(w);
  if (e == nullptr) {
    UpdateButtons(w, nullptr);
    GUI_EnableControl(w, JST_kGetAlerts, false);
    return;
  }
  AskServerAbout(e);
  if (!IsAlive(w)) return;
  const bool details = JOB_CanShowDetails(e->summary.job_type, e->summary.job_id, e->kind);
  if (!IsAlive(w)) return;
  e->details = details;
  const bool control = e->summary.control != 0;
  const bool alert = e->kind == JST_kRunning && ALR_JobHasAlert(e->summary.job_id);
  if (e->details) {
    GUI_EnableControl(w, JST_kStop, control && !e->stopping);
    GUI_EnableControl(w, JST_kPause, !alert && control && !e->stopping);
  } else {
    GUI_EnableControl(w, JST_kStop, alert && !e->stopping && control);
    GUI_EnableControl(w, JST_kPause, false);
  }
  GUI_EnableControl(w, JST_kGetAlerts, alert && control);
  if (!alert) GUI_EnableControl(w, JST_kPause, false);
  if (e->stopping) {
    GUI_EnableControl(w, JST_kStop, false);
    GUI_EnableControl(w, JST_kPause, false);
  }
  UpdateButtons(w, e);
}

// The server's refusal of a right shows as the console's "Access denied.  Invalid rights.".
int16_t Shown(int16_t rc) { return rc == kServerDenied ? kInvalidRights : rc; }

// --- Commands ---------------------------------------------------------------------------------

void Release(uint32_t job_id) { JST_ReleaseJob(job_id); }

// Reads a queued job's records behind a 12-byte header; the block (12 + count × 446 bytes)
// or null when the edit was given up (reported, the job released).
uint8_t* ReadForEdit(uint32_t job_id, uint32_t* count_out) {
  uint32_t count = 0;
  int16_t rc = JST_JobRecordCount(job_id, &count);
  if (rc != 0 && rc != kNotFinished) {
    ERR_Report(kCannotEdit, kTitleNotEdited);
    Release(job_id);
    return nullptr;
  }
  // A count the server makes up cannot size more than a 16-bit record count.
  if (count == 0 || count > 0xFFFF) {
    ERR_Report(kCannotEdit, kTitleNotEdited);
    Release(job_id);
    return nullptr;
  }
  auto* block = static_cast<uint8_t*>(GuiAlloc(static_cast<long>(kEditHeaderSize + count * kRecordSize)));
  if (block == nullptr) {
    ERR_Report(kNoMemory, kTitleNotEdited);
    Release(job_id);
    return nullptr;
  }
  rc = JST_ReadJobParts(job_id, count, block);
  if (rc != 0) {
    GuiFree(block);
    ERR_Report(kCannotEdit, kTitleNotEdited);
    Release(job_id);
    return nullptr;
  }
  BKP_tContextHeader head{};
  std::memcpy(&head, block, sizeof head);
  const uint32_t kept = head.reserved;
  t.kept = kept;
  *count_out = count;
  return block;
}

void EditQueuedJob(WINDOW w, JST_tEntry* e) {
  const uint32_t job_id = e->summary.job_id;
  const int16_t rc = JST_HoldJob(job_id);
  if (rc != 0) {
    ERR_Report(Shown(rc), kTitleNotEdited);
    return;
  }
  uint32_t count = 0;
  uint8_t* block = ReadForEdit(job_id, &count);
  if (block == nullptr) return;
  CloseWindow(w);
  GUI_EndOperation();
  GUI_StartOperation(1021, 519, "Backup - Edit Job", 0, block);
  GuiFree(block);
  if (SHL_CurrentOperation() != 1021) Release(job_id);
}

void Details(WINDOW w) {
  JST_tEntry* e = Selected(w);
  if (e == nullptr || e->summary.control == 0) return;
  const uint32_t job_id = e->summary.job_id;
  if (t.data != nullptr) std::memcpy(t.data, &job_id, 4);
  const uint16_t type = e->summary.job_type;
  if (e->kind == JST_kRunning) {
    if (type <= 2) {
      invoke(504, job_id);
    } else if (type == 24) {
      // The import statistics window follows the running job from its status (the window
      // takes the request).
      if (auto* q = static_cast<MediaRequest*>(GuiAlloc(sizeof(MediaRequest)))) {
        q->import_job = job_id;
        q->attach = 1;
        invoke(507, reinterpret_cast<uintptr_t>(q));
      } else {
        ERR_Report(2817, kTitleNoInformation);
      }
    } else {
      ERR_Report(kDetailsUnavailable, kTitleNoInformation);
    }
  } else if (e->kind == JST_kQueued && type == 0) {
    EditQueuedJob(w, e);
  }
}

void PauseOrResume(WINDOW w) {
  JST_tEntry* e = Selected(w);
  if (e == nullptr || e->summary.control == 0 || e->summary.job_id == 0) return;
  NL_tConnId* conn = SHL_ServerConn();
  const uint32_t id = e->summary.job_id;
  if (e->kind == JST_kQueued) {
    if (e->summary.status == 2 || e->summary.status == 6) {
      const int16_t rc = JST_HoldJob(id);
      if (rc != 0) {
        ERR_Report(Shown(rc), kTitleNotSuspended);
      } else {
        e->paused = 1;
        SetPauseLabel(w, "&Resume");
      }
    } else if (e->summary.status == 7) {
      const int16_t rc = JST_ReleaseJob(id);
      if (rc != 0) {
        ERR_Report(Shown(rc), kTitleNotSuspended);
      } else {
        e->paused = 0;
        SetPauseLabel(w, "&Pause");
      }
    }
    return;
  }
  if (e->kind != JST_kRunning || ALR_JobHasAlert(id)) return;
  const int16_t check = ADM_CheckSuspend(conn, id);
  if (e->summary.status == 3 || check == kSuspended) {
    const int16_t rc = ADM_ResumeOP(conn, SHL_ServerAccess(), id);
    if (rc != 0) {
      ERR_Report(Shown(rc), kTitleNotResumed);
    } else {
      e->paused = 0;
      SetPauseLabel(w, "&Pause");
    }
  } else if (check == kMaySuspend) {
    const int16_t rc = ADM_SuspendOP(conn, SHL_ServerAccess(), id);
    if (rc != 0) {
      ERR_Report(Shown(rc), kTitleNotSuspended);
    } else {
      e->paused = 1;
      SetPauseLabel(w, "&Resume");
    }
  }
}

void ConfirmStop(WINDOW w) {
  JST_tEntry* e = Selected(w);
  if (e == nullptr || e->summary.control == 0 || e->summary.job_id == 0) return;
  const uint32_t id = e->summary.job_id;
  const int16_t kind = e->kind;
  const int answer = GUI_MessageBox(w, "Stop execution of selected job?", nullptr,
                                    win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2);
  if (answer != win::IDYES) return;
  const int16_t rc = ADM_CancelOP(SHL_ServerConn(), SHL_ServerAccess(), id, kind);
  if (rc != 0) {
    ERR_Report(Shown(rc), kTitleNotAborted);
    return;
  }
  // The entry may have gone while the box was up.
  if (JST_tEntry* now = Selected(w); now != nullptr && now->summary.job_id == id) now->stopping = 1;
  GUI_EnableControl(w, JST_kStop, false);
  GUI_EnableControl(w, JST_kPause, false);
}

void GetAlerts(WINDOW w) {
  JST_tEntry* e = Selected(w);
  if (e == nullptr || e->summary.control == 0) return;
  ALR_SelectJobAlert(e->summary.job_id);
  ALR_ShowAlertsDialog();
}

void CloseAndEnd(WINDOW w) {
  CloseWindow(w);
  GUI_EndOperation();
}

// --- Events -------------------------------------------------------------------------------------

void Paint(WINDOW w) {
  GUI_PaintBackground(w, GUI_SysColor(win::COLOR_BTNFACE));
  static constexpr int kButtons[] = {1, 2, 3, 4, 5};
  static constexpr int kList[] = {JST_kList};
  static constexpr int kFrames[] = {12, 13, 14};
  GUI_DrawControlFrames(w, kButtons, 5, 1);
  GUI_DrawControlFrames(w, kList, 1, 0);
  GUI_DrawControlFrames(w, kFrames, 3, 3);
}

void Resize(WINDOW w) {
  const WINDOW ctl = GetControl(w, JST_kList);
  if (ctl == 0) return;
  Rect r = GetOuterRect(ctl);
  const Rect client = GetClientRect(w);
  r.bottom = static_cast<int16_t>(client.bottom - 10);
  if (r.bottom < r.top) r.bottom = r.top;
  MoveWin(ctl, r);
  Invalidate(w, nullptr);
}

void TimerRefresh(WINDOW w) {
  if (t.refreshing) return;
  t.refreshing = true;
  const int16_t rc = JST_RefreshStatusWindow(w, &t.entries);
  t.refreshing = false;
  if (!IsAlive(w)) return;
  if (rc != 0) {
    ERR_Report(rc, kTitleNoUpdate);
    if (IsAlive(w)) CloseAndEnd(w);
    return;
  }
  UpdateButtons(w, Selected(w));
}

// Creation: 0 when it failed (reported; the window closed, the operation ended).
bool Create(WINDOW w) {
  SetCursorKind(CURSOR_WAIT);
  EnsureList();
  LST_FreeAll(&t.entries);
  t.window = w;
  auto fail = [&](int16_t rc) {
    ERR_Report(rc, kTitleNotInitialized);
    SetCursorKind(CURSOR_ARROW);
    CloseWindow(w);
    GUI_EndOperation();
    return false;
  };
  t.refreshing = true;
  const int16_t rc = JST_RefreshStatusWindow(w, &t.entries);
  t.refreshing = false;
  if (!IsAlive(w)) return false;
  if (rc != 0) return fail(rc);
  if (!TMR_SetTimer(w, kRefreshMs)) return fail(kNoTimer);
  if (t.font == 0) t.font = FontOemFixed();
  if (const WINDOW ctl = GetControl(w, JST_kList); ctl != 0 && t.font != 0) SetWinFont(ctl, t.font);
  GUI_RegisterWindow(w, nullptr, kRegisterFlags);
  GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), GUI_kPlaceCentre);
  ShowWin(w, true);
  BringToFront(w);
  const Rect r = GetOuterRect(w);
  GUI_SetTrackSize(w, r.right - r.left, r.bottom - r.top, 0, 0);
  UpdateButtons(w, Selected(w));
  SetCursorKind(CURSOR_ARROW);
  return true;
}

long Handler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE:
      break;
    case E_DESTROY:
      TMR_KillTimer(w);
      GUI_UnregisterWindow(w);
      if (t.entries_ready) LST_FreeAll(&t.entries);
      if (t.window == w) t.window = 0;
      t.data = nullptr;
      t.refreshing = false;
      GUI_ActivateWindow(SHL_State()->task);
      SHL_State()->help_context = 0;
      break;
    case E_FOCUS:
      if (ev->focus_gained) {
        GUI_BringToFront(w, 0);
        SHL_State()->help_context = kHelpContext;
      }
      break;
    case E_SIZE:
      Resize(w);
      break;
    case E_UPDATE:
      Paint(w);
      break;
    case E_CLOSE:
      CloseAndEnd(w);
      break;
    case E_TIMER:
      TimerRefresh(w);
      break;
    case E_CHAR:
      if (ev->key == 10 || ev->key == 13) {
        JST_tEntry* e = Selected(w);
        if (e != nullptr && HasDetails(e) && GUI_IsControlEnabled(w, JST_kDetails)) Details(w);
      } else {
        GUI_HandleKey(w, ev);
      }
      break;
    case E_COMMAND:
      SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control);
      break;
    case E_CONTROL:
      switch (ev->ctl.id) {
        case JST_kDetails: Details(w); break;
        case JST_kGetAlerts: GetAlerts(w); break;
        case JST_kPause: PauseOrResume(w); break;
        case JST_kStop: ConfirmStop(w); break;
        case JST_kClose: CloseAndEnd(w); break;
        case JST_kList:
          if (ev->ctl.sub == CS_DOUBLE) {
            JST_tEntry* e = Selected(w);
            if (e != nullptr && HasDetails(e) && GUI_IsControlEnabled(w, JST_kDetails)) Details(w);
          } else if (ev->ctl.sub == CS_SELECT) {
            SelectionChanged(w);
          }
          break;
        case 12: case 13: case 14: break;
        default: GUI_ReportUnknownControl(JST_kWindowId, ev->ctl.id); break;
      }
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace

// --- Rows -----------------------------------------------------------------------------------------

const char* JST_JobTypeName(uint16_t type) { return kJobTypes[type > 28 ? 28 : type]; }
const char* JST_StatusName(uint16_t status) { return kStatuses[status > 7 ? 7 : status]; }

void JST_FormatJobRow(const ADM_tSummStat* line, int16_t kind, char* row, size_t size, char* marker) {
  char description[19];
  Description(line, description);
  char column[32];
  if (kind == JST_kQueued && line->status == 2) {
    char date[16], clock[24];
    DateAndTime(line->time, date, clock);
    ERR_FormatText(column, 29, "~1 ~2 ~3", {JST_StatusName(line->status), date, clock});
  } else {
    std::snprintf(column, sizeof column, "%s", JST_StatusName(line->status));
  }
  Cut(column, 28);
  const char mark = (line->status == 1 || line->status == 3) && line->alert != 0 ? '!' : ' ';
  if (marker != nullptr) *marker = mark;
  std::snprintf(row, size, "%-12s %-18s   %03d  %02d:%02d:%02d  %c%-28s", JST_JobTypeName(line->job_type),
                description, line->errors, line->hours, line->minutes, line->seconds, mark, column);
}

void JST_FormatLogRow(const ADM_tSummStat* line, char* row, size_t size) {
  char description[19];
  Description(line, description);
  char result[32];
  if (line->errors == 1) {
    std::snprintf(result, sizeof result, "%s", kResultOneError);
  } else if (line->errors > 1) {
    std::snprintf(result, sizeof result, "%d %s", line->errors, kResultErrors);
  } else {
    std::snprintf(result, sizeof result, "%s", line->status == 5 ? kResultUnsuccessful : kResultOk);
  }
  char column[40];
  const ZNT_tDateTime& tm = line->time;
  if (tm.seconds == 0 && tm.minutes == 0 && tm.hours == 0 && tm.day == 0 && tm.month == 0 && tm.years == 0) {
    std::snprintf(column, sizeof column, "-");
  } else {
    char date[16], clock[24];
    DateAndTime(tm, date, clock);
    ERR_FormatText(column, 33, "~1 ~2  ~3", {date, clock, result});
    Cut(column, 32);
  }
  std::snprintf(row, size, "%-12s %-18s %-28s", JST_JobTypeName(line->job_type), description, column);
}

bool JST_SummaryChanged(const ADM_tSummStat* a, const ADM_tSummStat* b) {
  if (a->status != b->status || a->hours != b->hours || a->minutes != b->minutes || a->errors != b->errors ||
      a->alert != b->alert || a->time.minutes != b->time.minutes || a->time.hours != b->time.hours ||
      a->time.day != b->time.day || a->time.month != b->time.month || a->time.years != b->time.years)
    return true;
  return b->seconds == 0 && b->minutes != 0 && b->hours != 0;
}

// --- The list engine ----------------------------------------------------------------------------

int16_t JST_RefreshList(int16_t kind, LST_tList* list, JST_tEntry*, WINDOW ctl, int16_t* rows, int16_t* selection) {
  if (ctl == 0) return JST_kNoListControl;
  NL_tConnId* conn = SHL_ServerConn();
  const uint32_t access = SHL_ServerAccess();
  for (uint32_t page = 0;; ++page) {
    if (page >= kMaxPages) return kPageWalkTooLong;
    ADM_tSummStat lines[JST_kPageLines] = {};
    uint16_t count = JST_kPageLines;
    const uint16_t start = static_cast<uint16_t>(page * JST_kPageLines);
    const int16_t rc = kind == JST_kLog ? ADM_GetLogList(conn, access, start, &count, lines)
                                        : ADM_ViewJobList(conn, access, kind, start, &count, lines);
    if (rc != 0) return rc;
    // The call let other tasks run: a window closed meanwhile has freed its entries.
    if (!IsAlive(ctl)) return 0;
    const uint16_t filled = count < JST_kPageLines ? count : JST_kPageLines;
    for (uint16_t i = 0; i < filled; ++i) {
      const ADM_tSummStat& line = lines[i];
      if (kind != JST_kLog) {
        if (line.job_id == 0) break;
        if (line.status == 4) continue;
      }
      JST_tEntry* found = nullptr;
      LST_tNode* n = nullptr;
      while (LST_Iterate(list, &n)) {
        JST_tEntry* e = EntryOf(n);
        if (e->kind == kind && e->summary.job_id == line.job_id) {
          found = e;
          break;
        }
      }
      if (found != nullptr) {
        const bool missed_marker = (found->summary.status == 1 || found->summary.status == 3) &&
                                   found->marker == ' ' && found->summary.alert != 0;
        if (((!found->seen && JST_SummaryChanged(&found->summary, &line)) || missed_marker) && kind != JST_kLog) {
          found->summary = line;
          RedrawRow(ctl, found);
        }
        found->seen = 1;
        continue;
      }
      auto* e = static_cast<JST_tEntry*>(std::calloc(1, sizeof(JST_tEntry)));
      if (e == nullptr) return kNoMemory;
      e->summary = line;
      e->kind = kind;
      e->seen = 1;
      e->marker = ' ';
      InsertRow(list, ctl, e, rows, selection);
    }
    if (count != JST_kPageLines) break;
  }
  LST_tNode* n = LST_Head(list);
  while (n != nullptr && n->next != nullptr) {
    LST_tNode* next = n->next;
    JST_tEntry* e = EntryOf(n);
    if (e->kind == kind && !e->seen) DeleteRow(ctl, e, rows, selection);
    n = next;
  }
  return 0;
}

int16_t JST_RefreshStatusWindow(WINDOW w, LST_tList* list) {
  const WINDOW ctl = GetControl(w, JST_kList);
  if (ctl == 0) return JST_kNoListControl;
  const int16_t before = static_cast<int16_t>(ListFirstSelected(ctl));
  int16_t selection = before;
  int16_t rows = 0;
  LST_tNode* n = nullptr;
  while (LST_Iterate(list, &n)) {
    EntryOf(n)->seen = 0;
    ++rows;
  }
  if (int16_t rc = JST_RefreshList(JST_kRunning, list, FirstQueued(list), ctl, &rows, &selection); rc != 0) return rc;
  if (!IsAlive(w)) return 0;
  if (selection >= 0) {
    LST_tNode* s = LST_Nth(list, selection);
    if (s != nullptr) {
      JST_tEntry* e = EntryOf(s);
      const bool running = e->kind == JST_kRunning;
      if (running && e->summary.status == 3 && !GUI_IsControlEnabled(w, JST_kGetAlerts)) ALR_PollNow();
      if (running && ALR_JobHasAlert(e->summary.job_id)) {
        if (!e->stopping) {
          GUI_EnableControl(w, JST_kStop, e->summary.control != 0);
          GUI_EnableControl(w, JST_kGetAlerts, e->summary.control != 0);
        }
        GUI_EnableControl(w, JST_kPause, false);
      } else {
        GUI_EnableControl(w, JST_kGetAlerts, false);
      }
      AskServerAbout(e);
      if (!IsAlive(w)) return 0;
      if (e->stopping) {
        GUI_EnableControl(w, JST_kStop, false);
        GUI_EnableControl(w, JST_kPause, false);
      }
      const bool details = JOB_CanShowDetails(e->summary.job_type, e->summary.job_id, e->kind);
      if (!IsAlive(w)) return 0;
      e->details = details;
    }
  } else {
    GUI_EnableControl(w, JST_kGetAlerts, false);
  }
  if (!IsAlive(w)) return 0;
  if (int16_t rc = JST_RefreshList(JST_kQueued, list, FirstQueued(list), ctl, &rows, &selection); rc != 0) return rc;
  if (selection < 0 && rows > 0) selection = 0;
  if (selection >= 0 && (selection != before || ListFirstSelected(ctl) != selection)) {
    ListSelect(ctl, selection, true);
    if (ListFirstSelected(ctl) != selection) return JST_kSelectionRefused;
  }
  return 0;
}

// --- Jobs -----------------------------------------------------------------------------------------

bool JOB_CanShowDetails(uint16_t type, uint32_t job_id, int16_t kind) {
  if (job_id == 0) return false;
  const bool known = type <= 2 || (type >= 18 && type <= 20) || (type >= 22 && type <= 24);
  if (!known) return false;
  if (kind == JST_kQueued) return true;
  auto* status = static_cast<JBM_tGetRemoteStatusStruct*>(GuiAlloc(sizeof(JBM_tGetRemoteStatusStruct)));
  if (status == nullptr) {
    ERR_Report(kNoMemory, kTitleJobFailed);
    return false;
  }
  status->job_id = job_id;
  NL_tConnId* conn = SHL_ServerConn();
  const int16_t rc = ADM_ViewJobStatus(conn, SHL_ServerAccess(), status);
  bool yes = false;
  if (rc == kNoSuchJob) {
    int16_t state = 0;
    uint32_t value = 0;
    ADM_JobCompleted(conn, 12, job_id, &state, &value);
  } else if (rc == 0) {
    const uint32_t code = status->status_code;
    switch (status->state) {
      case 1:
        yes = (code >= 161 && code <= 166) || code == 169 || (code >= 171 && code <= 176) || code == 180;
        break;
      case 2: case 3: case 6: case 7: yes = true; break;
      default: yes = false; break;
    }
  }
  GuiFree(status);
  return yes;
}

int16_t JST_ReadJobParts(uint32_t job_id, uint32_t count, uint8_t* block) {
  JBM_tJobInfo* records = nullptr;
  uint32_t read = 0, kept = 0;
  int16_t rc = ADM_ReadJobRecords(SHL_ServerConn(), job_id, &records, &read, &kept);
  if (rc == kNotFinished) rc = 0;
  if (rc == 0) {
    const uint32_t copied = read < count ? read : count;
    if (records != nullptr) std::memcpy(block + kEditHeaderSize, records, copied * kRecordSize);
    BKP_tContextHeader head{};
    head.mode = 3;   // edit a queued job
    head.reserved = kept;
    head.count = count;
    std::memcpy(block, &head, sizeof head);
  }
  if (records != nullptr) RPC_Free(records, "USER_DATA");
  return rc;
}

int16_t JST_WriteJobParts(uint32_t job_id, const JBM_tJobInfo* records, uint32_t count, uint32_t kept) {
  return ADM_ReplaceJobRecords(SHL_ServerConn(), job_id, records, count, kept);
}

int16_t JST_ResubmitEditedJob(WINDOW window, uint16_t count, uint32_t job_id) {
  if (count == 0) return kNoMemory;
  auto* records = static_cast<JBM_tJobInfo*>(GuiAlloc(static_cast<long>(count * kRecordSize)));
  if (records == nullptr) return kNoMemory;
  std::memcpy(records, &job_id, 4);
  // An edit keeps the job's owner.
  int16_t rc = BKP_SubmitBackupJob(window, false, records, true);
  if (rc == 0 || rc == BKP_kBuiltUnchanged) {
    SEL_EndOperation();
    rc = JST_WriteJobParts(job_id, records, count, t.kept);
  }
  GuiFree(records);
  // The job was held for the edit: released whether the edit was stored or given up.
  const int16_t released = JST_ReleaseJob(job_id);
  if (rc != 0) return rc;
  if (released != 0) return released;
  GUI_StartOperation(JST_kOperation, JST_kWindowId, "Status", JST_kDataSize, nullptr);
  return 0;
}

// --- The window -----------------------------------------------------------------------------------

uintptr_t JST_OpenStatusWindow(uintptr_t data) {
  if (t.window != 0) {
    GUI_BringToFront(t.window, 0);
    BringToFront(t.window);
    return t.window;
  }
  const WINDOW parent = GUI_DocumentParent();
  const WINDOW w = CreateResWin(W_RESWIN, JST_kWindowId, parent, kAllEvents, &Handler, 0);
  if (w == 0) {
    ERR_Report(ERR_kGuiError, kTitleNotInitialized);
    return 0;
  }
  t.data = reinterpret_cast<uint8_t*>(data);
  if (!Create(w)) return 0;
  return w;
}

WINDOW JST_StatusWindow() { return t.window; }
bool JST_Refreshing() { return t.refreshing; }
LST_tList* JST_Entries() { return t.entries_ready ? &t.entries : nullptr; }
uint32_t JST_KeptJobValue() { return t.kept; }

void JST_Reset() {
  if (t.entries_ready) LST_FreeAll(&t.entries);
  t = State{};
}

KV_PROGRAM_END
