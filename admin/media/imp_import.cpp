// Quick Media Info: the identify job, the Media Password dialog (580) and the Import dialog
// (106) (imp_import.h).
#include "admin/media/imp_import.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "admin/media/med_names.h"
#include "admin/media/media_calls.h"
#include "admin/monitor/alr_alerts.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_controls.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/gui_text.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tmr_ntf.h"
#include "tsiface/mm_records.h"
#include "common/util/pwd.h"
#include "platform/win16/dialog.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"

KV_PROGRAM_BEGIN

using namespace xvt;

namespace {

// Result codes compared with what the MCALL, TMR and alert calls return, or handed to ERR_Report
// and to callers. kNoSuchMedia is the one that is not a failure here: it says that the database
// does not know the medium yet.
constexpr int16_t kNoJob = 2875, kNoTracking = 2851, kNoTimer = 2860, kDriveInUse = 805, kEmptyMedium = 806,
                  kNoMediaRead = 2898, kNoSuchMedia = 2085, kDenied = 2887, kCancelled = 2867;
constexpr uint16_t kTitleNotStarted = 17, kTitleNotIdentified = 20, kTitleImportNotStarted = 77,
                   kTitleImportNotInitialized = 76;
constexpr int16_t kTrackKind = 15;
constexpr uint16_t kDialogFlags = GUI_kEnterDefault | GUI_kEscCancel | GUI_kHelpButton;
constexpr int kPlaceFlags = GUI_kPlaceCentre | GUI_kPlaceShowControls | GUI_kPlaceFocus;

// Per-thread state that links the modal dialogs to their handlers, which get only a window and an
// event. The cache and password_request pointers are borrowed and set only while CreateModal runs.
// The request belongs to the Import dialog until StartImport hands it to a statistics window.
struct State {
  WINDOW import = 0, password = 0;
  MediaSetCache* cache = nullptr;
  MediaRequest* request = nullptr;         // the Import dialog's
  IMP_tPasswordRequest* password_request = nullptr;
  // Keeps a timer tick from starting a second poll while the first still has a modal dialog open,
  // such as the password dialog or an error box.
  bool polling = false;                    // a poll of the Import dialog's identify job runs
  int dots = 0;
};
thread_local State t;

// One open Import Statistics window: the import job it follows and its request (which it owns).
struct StatsNode {
  // Copied from the request so that IMP_OpenImportStatistics can tell whether this job already has
  // a window.
  uint32_t job_id;
  WINDOW window;
  MediaRequest* request;
  // Set while UpdateStats works on this node, so that a tick arriving during the alerts dialog
  // does nothing. It stays set on the paths that close the window.
  bool updating;
  // True only after the timer was started, so that each of the places that can end the window
  // stops it once.
  bool timer;
};
// A list: a node keeps its place while other windows open and close (a modal dialog that a
// handler opens lets that happen).
thread_local std::list<StatsNode> t_stats;
// Passes the request from IMP_OpenImportStatistics to E_CREATE. E_CREATE clears it when it takes
// ownership; if it is still set after CreateResWin, the window never got that far and the opener
// must free the request.
thread_local MediaRequest* t_stats_opening = nullptr;

// Looks a node up by its window. Call it again after anything that can run a modal dialog, because
// E_DESTROY may have removed the node meanwhile and an old pointer would dangle.
StatsNode* FindStats(WINDOW w) {
  for (StatsNode& n : t_stats)
    if (n.window == w) return &n;
  return nullptr;
}

// --- The Media Password dialog ---------------------------------------------------------------------

long PasswordHandler(WINDOW w, Event* ev) {
  IMP_tPasswordRequest* r = t.password_request;
  switch (ev->type) {
    case E_CREATE: {
      t.password = w;
      const WINDOW edit = GetControl(w, 5);
      // Matches the 32 bytes of the password that E_CONTROL copies and scrambles; its typed buffer
      // has one byte more for the terminator.
      SetTextLimit(edit, 32);
      SetWinFont(edit, FontOemFixed());
      // The name may fill its field without a terminator, so its length is bounded at 128 before
      // it becomes a string.
      GUI_SetControlText(w, 7, r != nullptr ? std::string(r->medium, strnlen(r->medium, 128)).c_str() : "");
      GUI_RegisterWindow(w, nullptr, kDialogFlags);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
      SetFocusWin(edit);
      break;
    }
    case E_DESTROY:
      GUI_UnregisterWindow(w);
      if (t.password == w) t.password = 0;
      break;
    case E_FOCUS:
      if (ev->focus_gained) GUI_BringToFront(w, 0);
      break;
    case E_UPDATE: FillClient(w, GUI_SysColor(win::COLOR_BTNFACE)); break;
    case E_CLOSE:
      // Closing the window by its frame counts as Cancel. Without this the result would keep its
      // initial value, which the caller could take for success.
      if (r != nullptr) r->result = kCancelled;
      CloseWindow(w);
      break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_CONTROL: {
      if (ev->ctl.sub != CS_PRESS || r == nullptr) break;
      if (ev->ctl.id == 2) {
        r->result = kCancelled;
        CloseWindow(w);
      } else if (ev->ctl.id == 3) {
        GUI_ShowHelp(49199);
      } else if (ev->ctl.id == 1) {
        // The whole field is cleared first because all 32 bytes are scrambled and compared, not
        // just the typed ones. A shorter second attempt must not keep the tail of the first: after
        // "SECRET", typing "ABC" has to leave zeros from the fourth byte on.
        std::memset(r->password, 0, sizeof r->password);
        char typed[33] = {};
        GUI_GetControlText(w, 5, typed, sizeof typed);
        for (size_t i = 0; i < 32 && typed[i] != 0; ++i)
          r->password[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(typed[i])));
        std::memset(typed, 0, sizeof typed);
        // Scrambled with a key of the medium's media set part, as the password was set.
        uint8_t scrambled[32];
        // A copy is scrambled so that r->password keeps the upper-cased plain text, which
        // IMP_CheckIdentifiedMedium stores with the medium after the dialog closes.
        std::memcpy(scrambled, r->password, sizeof scrambled);
        PWD_ScrambleWithName(scrambled, sizeof scrambled, r->medium, sizeof r->medium);
        uint8_t valid = 0;
        const int16_t result = MCALL_ValidatePassword(scrambled, r->password_set, &valid);
        std::memset(scrambled, 0, sizeof scrambled);
        // Three outcomes are kept apart: the check itself failed, which ends the dialog with that
        // error; the password fits; or it does not fit and may be typed again.
        if (result != 0) {
          r->result = result;
          CloseWindow(w);
          ERR_Report(result, kTitleNotStarted);
        } else if (valid) {
          r->result = 0;
          CloseWindow(w);
        } else if (r->attempts < 3) {
          // Counting from 0, the first three wrong entries raise the count to 1, 2 and 3 and leave
          // the dialog open; the fourth finds 3, and the dialog closes with kDenied.
          ++r->attempts;
          ERR_Report(kDenied, kTitleImportNotStarted);
          GUI_SetControlText(w, 5, "");
          SetFocusWin(GetControl(w, 5));
        } else {
          r->result = kDenied;
          CloseWindow(w);
        }
      }
      break;
    }
    default: break;
  }
  return 0;
}

// --- The Import dialog ---------------------------------------------------------------------------

int ChosenDeviceRow(WINDOW w, DEV_tDeviceSetEntry* e) {
  int i = ListFirstSelected(GetControl(w, 5));
  if (i < 0 || t.cache == nullptr) return -1;
  // The lookup takes the index by pointer and uses it as a cursor, so the row is saved before the
  // call can change it.
  const int row = i;
  return DEV_GetNthDeviceSet(t.cache->device_sets, -1, DEV_kMaskListed, &i, e) == 0 ? row : -1;
}

// Rebuilds the media set list for the chosen device set's type. The entry for the medium in the
// drive is added last and selected, even when no set matches; FillRequest depends on it being the
// last row.
void FillMediaSets(WINDOW w) {
  const WINDOW list = GetControl(w, 8);
  ListSuspend(list);
  ListClear(list);
  DEV_tDeviceSetEntry e{};
  if (ChosenDeviceRow(w, &e) >= 0) {
    MSET_tMediaSet r;
    // The loop has no step of its own: MSET_GetNthMediaSet moves the index on to the next match
    // and ends the loop with a nonzero result.
    for (int i = 0; MSET_GetNthMediaSet(t.cache->media_sets, e.type, &i, &r) == 0;)
      GUI_ListAdd(list, -1, std::string(r.name, strnlen(r.name, sizeof r.name)).c_str(), false);
  }
  GUI_ListAdd(list, -1, IMP_kMediumInDrive, false);
  ListSelect(list, ListCount(list) - 1, true);
  ListResume(list);
}

// The first set with flags 0x4 and 0x8, else the first listed tape-class set, else the first
// listed set: its row among the listed sets, -1 when there is none.
int FirstChoice() {
  for (int mask : {DEV_kMaskAttrListed, DEV_kMaskListedTape, DEV_kMaskListed}) {
    int i = 0;
    DEV_tDeviceSetEntry want{};
    if (DEV_GetNthDeviceSet(t.cache->device_sets, -1, mask, &i, &want) != 0) continue;
    int row = 0;
    DEV_tDeviceSetEntry e{};
    // The preferred set was found under another mask, where its position means nothing for the
    // list. It is found again by id among the listed sets while row counts them: with listed ids
    // 3, 7, 9 and a wanted id of 7, the result is row 1.
    for (int k = 0; DEV_GetNthDeviceSet(t.cache->device_sets, -1, DEV_kMaskListed, &k, &e) == 0; ++row)
      if (e.id == want.id) return row;
  }
  return -1;
}

// Fills the request for the chosen device set and media set name; false without a device set.
bool FillRequest(WINDOW w) {
  MediaRequest* r = t.request;
  DEV_tDeviceSetEntry e{};
  if (ChosenDeviceRow(w, &e) < 0) return false;
  // The old tracking record is freed before the request is reset below, since the reset wipes the
  // only pointer to it.
  MED_FreeJobTracking(r->tracking);
  char chosen[128] = {};
  const WINDOW list = GetControl(w, 8);
  const int row = ListFirstSelected(list);
  // The last row stands for the medium in the drive, and no selection means the same. With three
  // media sets the list has four rows: rows 0 to 2 give a set name, while row 3 or -1 gives
  // IMP_kMediumInDrive.
  if (row >= 0 && row < ListCount(list) - 1) {
    GUI_ListGetItem(list, row, chosen, sizeof chosen, false);
  } else {
    std::strcpy(chosen, IMP_kMediumInDrive);
  }
  *r = MediaRequest{};
  std::memcpy(r->medium, chosen, sizeof r->medium);
  std::memcpy(r->second, chosen, sizeof r->second);
  r->device_set = e.id;
  r->device_type = e.type;
  r->mode = 2;
  return true;
}

// Hands the filled request to the Media Information dialog. The request stays owned by the Import
// dialog, which frees it in E_DESTROY.
void MediaInfo(WINDOW w) {
  if (!FillRequest(w)) {
    GUI_WarningBox("You need to select a default device");
    return;
  }
  invoke(MED_kInfoDialog, reinterpret_cast<uintptr_t>(t.request));
}

// Starts the identify job that E_TIMER then polls. Import and Media Info are disabled first,
// because a second FillRequest would free the tracking record of the running job. They are enabled
// again only when the start fails; after a good start the poll ends by closing the dialog.
void StartImportIdentify(WINDOW w) {
  GUI_EnableControl(w, 1, false);
  GUI_EnableControl(w, 9, false);
  if (!FillRequest(w)) {
    GUI_EnableControl(w, 1, true);
    GUI_EnableControl(w, 9, true);
    GUI_WarningBox("You need to select a default device");
    return;
  }
  t.dots = 0;
  GUI_SetControlText(w, 10, "Identifying Media");
  const int16_t r = IMP_StartIdentifyJob(w, t.request);
  if (r != 0) {
    GUI_EnableControl(w, 1, true);
    GUI_EnableControl(w, 9, true);
    GUI_SetControlText(w, 10, "");
    ERR_Report(r, r == kNoJob || r == MSET_kNoMemory ? kTitleNotStarted : kTitleNotIdentified);
  }
}

// Cancel or closing: a running job is stopped only when the operator says so.
void CloseImport(WINDOW w) {
  MediaRequest* r = t.request;
  if (r != nullptr && (r->identifying || r->importing)) {
    if (GUI_MessageBox(w, "Stop execution of import job?", "Import Media",
                       win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2) != win::IDYES)
      return;
    // Tells a poll that is still in progress to end without reporting or importing anything.
    r->stop = 1;
  }
  IMP_StopJobTimer(w);
  CloseWindow(w);
}

// Runs the Import dialog: E_CREATE fills the lists and allocates the request, the Import button
// starts the identify job, and each timer tick polls it until IMP_PollIdentifyJob closes the
// dialog or moves on to the import.
long ImportHandler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE: {
      t.import = w;
      ShowWin(GetControl(w, 6), false);
      EnableWin(GetControl(w, 6), false);
      // Each step runs only if the ones before it succeeded, so r keeps the first error. A request
      // allocated before a later check fails is not freed here; E_DESTROY does that after
      // CloseWindow.
      int16_t r = t.cache == nullptr ? MSET_kBadControl : 0;
      if (r == 0) r = DEV_FillDeviceSetList(w, 5, t.cache->device_sets, -1, 0);
      const int first = r == 0 ? FirstChoice() : -1;
      t.request = r == 0 ? static_cast<MediaRequest*>(GuiAlloc(sizeof(MediaRequest))) : nullptr;
      if (r == 0 && (first < 0 || t.request == nullptr)) r = first < 0 ? DEV_kNoSets : MSET_kNoMemory;
      if (r != 0) {
        ERR_Report(r, kTitleImportNotInitialized);
        CloseWindow(w);
        break;
      }
      ListSelect(GetControl(w, 5), first, true);
      FillMediaSets(w);
      GUI_RegisterWindow(w, nullptr, kDialogFlags);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
      GUI_SetDefaultButton(w, 9);
      SetFocusWin(GetControl(w, 5));
      break;
    }
    case E_DESTROY:
      GUI_UnregisterWindow(w);
      // The request is null here when StartImport has passed it to the statistics window; freeing
      // it then would pull it from under that window.
      if (t.request != nullptr) {
        // An identify job stopped before its end leaves its device set copy behind otherwise.
        if (MED_tJobTracking* tr = t.request->tracking; tr != nullptr)
          for (int i = 0; i < tr->count; ++i)
            if (tr->entries[i].copy_set != 0) MCALL_PurgeSet(tr->entries[i].copy_set);
        MED_FreeJobTracking(t.request->tracking);
        GuiFree(t.request);
        t.request = nullptr;
      }
      if (t.import == w) t.import = 0;
      break;
    case E_FOCUS:
      if (ev->focus_gained) GUI_BringToFront(w, 0);
      break;
    case E_UPDATE: FillClient(w, GUI_SysColor(win::COLOR_BTNFACE)); break;
    case E_CLOSE: CloseImport(w); break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_TIMER:
      // The tick does nothing once the identify phase is over or while an earlier poll is still
      // waiting on a modal dialog.
      if (t.request != nullptr && t.request->identifying && !t.polling) {
        t.polling = true;
        // Cycles the progress text through 0 to 5 dots: after the fifth dot the next tick starts
        // again with none.
        t.dots = t.dots >= 5 ? 0 : t.dots + 1;
        GUI_SetControlText(w, 10, ("Identifying Media" + std::string(static_cast<size_t>(t.dots), '.')).c_str());
        IMP_PollIdentifyJob(w, t.request, 1);
        // Only the per-thread state is touched after the poll, because the poll may have closed
        // the dialog and released the request.
        t.polling = false;
      }
      break;
    case E_CONTROL:
      // A new device set can have another type, and the media set list shows only sets of that
      // type, so it is rebuilt.
      if (ev->ctl.id == 5 && ev->ctl.sub == CS_SELECT) {
        FillMediaSets(w);
        break;
      }
      if (ev->ctl.sub != CS_PRESS || t.request == nullptr) break;
      if (ev->ctl.id == 9) MediaInfo(w);
      if (ev->ctl.id == 1) StartImportIdentify(w);
      if (ev->ctl.id == 2) CloseImport(w);
      if (ev->ctl.id == 3) GUI_ShowHelp(49199);
      break;
    default: break;
  }
  return 0;
}

}  // namespace

// --- The identify job ------------------------------------------------------------------------------

namespace {
// The job has ended: its device set copy goes.
void PurgeCopy(MED_tTrackedJob& e) {
  if (e.copy_set != 0) MCALL_PurgeSet(e.copy_set);
  e.copy_set = 0;
}
}  // namespace

// Starts the one-second tick that drives polling. A null tracking record is refused, since a poll
// would have no job to ask about.
int16_t IMP_StartJobTimer(xvt::WINDOW window, MED_tJobTracking* tracking) {
  if (tracking == nullptr) return kNoTracking;
  return TMR_SetTimer(window, 1000) ? 0 : kNoTimer;
}

void IMP_StopJobTimer(xvt::WINDOW window) { TMR_KillTimer(window); }

// Submits a job that reads the medium in the drive and starts the timer to follow it. On success
// the request holds the tracking record and its identifying flag is set; on an error both are
// cleared again. Results come later through IMP_PollIdentifyJob.
int16_t IMP_StartIdentifyJob(xvt::WINDOW window, MediaRequest* request) {
  DEV_tDeviceSetHead* set = DEV_ReadDeviceSet(request->device_set);
  if (set == nullptr) return kNoJob;
  JBM_tJobInfo* job = MSET_NewJobRecord(MSET_kJobQuickInfo, 1, "Quick Media Info", kTitleNotStarted);
  if (job == nullptr) {
    GuiFree(set);
    return kNoJob;
  }
  MED_tJobTracking* tracking = MED_CreateJobTracking(1, kTrackKind, kTitleNotStarted);
  int16_t r = tracking != nullptr ? 0 : MSET_kNoMemory;
  uint32_t copy = 0;
  if (r == 0) {
    // The job's own copy of the set, under a name of its own and not listed.
    DEV_tDeviceSetHead head;
    // The header is edited in a local struct and copied back over the start of the block, so the
    // data that follows it goes into the stored copy unchanged.
    std::memcpy(&head, set, sizeof head);
    std::memset(head.name, 0, sizeof head.name);
    std::strcpy(head.name, "QuickMedInfo Device Set");
    head.flags = static_cast<uint16_t>(head.flags & ~(DEV_kFlagAttr | DEV_kFlagListed));
    std::memcpy(set, &head, sizeof head);
    r = DEV_StoreNewDeviceSet(reinterpret_cast<uint8_t*>(set), &copy);
  }
  // Decides who purges the stored copy: until the job is submitted this function does, afterwards
  // the tracking entry carries the id and the poll or E_DESTROY does.
  bool submitted = false;
  if (r == 0 && !request->stop) {
    GUI_SetStatusText("Performing Quick Media Info...");
    job->spec.device_set_id = copy;
    uint8_t runnable = 0;
    // Asked before submitting so that a busy drive is reported at once as kDriveInUse and no job
    // is left in the queue.
    r = MCALL_IsJobRunnable(job, &runnable);
    if (r == 0 && !runnable) r = kDriveInUse;
    uint32_t job_id = 0;
    if (r == 0) r = MCALL_SubmitJob(job, &job_id);
    if (r == 0) {
      submitted = true;
      auto* block = static_cast<MED_tMediumBlock*>(GuiAlloc(sizeof(MED_tMediumBlock)));
      if (block == nullptr) {
        r = MSET_kNoMemory;
      } else {
        tracking->count = 1;
        // Starts with completion set 0 and running 1, the pair that makes IMP_PollIdentifyJob ask
        // whether the job has completed.
        tracking->entries[0] = MED_tTrackedJob{request->device_set, job_id, 0, block, 1, copy};
        request->tracking = tracking;
        request->identifying = 1;
        r = IMP_StartJobTimer(window, tracking);
      }
    }
  }
  // The copy goes when no job uses it.
  if (copy != 0 && !submitted) MCALL_PurgeSet(copy);
  GuiFree(job);
  GuiFree(set);
  if (r != 0) {
    // Detached before it is freed, so that the clean-up of the request cannot free the same record
    // again.
    if (request->tracking == tracking) request->tracking = nullptr;
    MED_FreeJobTracking(tracking);
    request->identifying = 0;
    GUI_SetStatusText("");
  }
  return r;
}

// Turns the result of a finished identify job into medium information stored in the tracking
// entry. It asks for the password first when one is needed, and returns 0 only if information was
// read for at least one entry. The completion set must already be in the entry.
int16_t IMP_CheckIdentifiedMedium(MediaRequest* request) {
  MED_tJobTracking* tr = request->tracking;
  if (tr == nullptr || tr->count < 1) return kNoJob;
  MED_tTrackedJob& e = tr->entries[0];
  char name[128] = {};
  int32_t medium_id = 0;
  uint32_t password_set = 0;
  int16_t r = MCALL_IsPasswordRequired(e.completion_set, name, &medium_id, &password_set);
  if (r != 0) return r;
  char set[55] = {}, subset[55] = {};
  if (MED_SplitMediaName(name, set, subset) != 0) return MED_kMalformed;
  // The names are copied into zeroed 128-byte fields because the call takes fixed-size fields;
  // passing the 55-byte buffers would let it read past their end.
  char set_field[128] = {}, subset_field[128] = {};
  std::memcpy(set_field, set, std::strlen(set));
  std::memcpy(subset_field, subset, std::strlen(subset));
  const int16_t exists = MCALL_ImportMediaExists(set_field, subset_field, medium_id);
  // Both 0 (the database knows the medium) and kNoSuchMedia are normal answers and go on; other
  // codes end the check.
  if (exists != 0 && exists != kNoSuchMedia) return exists;
  // A medium the database knows is shown without asking for its password.
  if (password_set != 0 && exists == kNoSuchMedia) {
    // Lives on this stack frame, which works because the modal dialog has ended by the time
    // IMP_OpenMediaPassword returns.
    IMP_tPasswordRequest pr{};
    std::memcpy(pr.medium, name, sizeof pr.medium);
    pr.password_set = password_set;
    IMP_OpenMediaPassword(reinterpret_cast<uintptr_t>(&pr));
    MCALL_PurgeSet(password_set);
    // The plain password is kept with the medium in memory, and the local copy is wiped before the
    // result is looked at, so a cancelled or denied dialog leaves none on the stack either.
    if (e.medium != nullptr) std::memcpy(e.medium->password, pr.password, sizeof e.medium->password);
    std::memset(pr.password, 0, sizeof pr.password);
    if (pr.result != 0) return pr.result;
  }
  bool any = false;
  for (int i = 0; i < tr->count; ++i) {
    MED_tTrackedJob& k = tr->entries[i];
    if (k.completion_set == 0 || k.medium == nullptr) continue;
    std::vector<uint8_t> data;
    const int16_t got = MCALL_ReadCompletionData(k.completion_set, &data);
    // A short reply counts as a failed read: the copy below takes exactly MCALL_kMediumInfoSize
    // bytes and would otherwise run past the data.
    if (got != 0 || data.size() < MCALL_kMediumInfoSize) {
      ERR_Report(got != 0 ? got : kNoMediaRead, kTitleNotIdentified);
      k.running = 0;
      continue;
    }
    auto* info = static_cast<uint8_t*>(GuiAlloc(MCALL_kMediumInfoSize));
    if (info == nullptr) {
      k.running = 0;
      continue;
    }
    std::memcpy(info, data.data(), MCALL_kMediumInfoSize);
    // Only a block marked console_allocated came from GuiAlloc and may be freed here; the mark is
    // then set for the new block.
    if (k.medium->info != nullptr && k.medium->console_allocated) GuiFree(k.medium->info);
    k.medium->info = info;
    k.medium->console_allocated = 1;
    // Purged only now that its data has been copied into the entry.
    MCALL_PurgeSet(k.completion_set);
    any = true;
  }
  // A medium the database does not know (2085) is what an import is for: not a failure.
  return any ? 0 : kNoMediaRead;
}

namespace {

constexpr uint16_t kTitleCannotReturn = 64, kTitleNoStatus = 46, kTitleStatsFailed = 31, kTitleJobFailed = 45,
                   kTitleNotAborted = 53, kTitleImportFailed = 103;
constexpr int16_t kNoSuchJob = 1831, kKilling = 1838, kKilled = 1845, kLostServer = 1794, kServerGone = 2856,
                  kSetExists = 2084;
// Offsets in two different records: kRecordName is the width of a name field in the import media
// record, kCompletionName is where the medium's name starts in the data of a finished import.
constexpr size_t kRecordSize = 366, kRecordName = 54, kCompletionName = 334;
// A running import's status mailbox: the medium being read (three-part name), its device
// type, the name of the device set the job runs on and the session being imported (from 0).
constexpr size_t kBoxMedium = 0, kBoxDeviceType = 128, kBoxDeviceSet = 130, kBoxDeviceSetSize = 32,
                 kBoxSession = 162;
constexpr int16_t kImportTrackKind = 24;

// The import job: its device set copy, its import media record and the job itself.
int16_t StartImportJob(MediaRequest* request, const uint8_t* info) {
  DEV_tDeviceSetHead* set = DEV_ReadDeviceSet(request->device_set);
  if (set == nullptr) return kNoJob;   // nothing is stored for a set that cannot be read
  JBM_tJobInfo* job = MSET_NewJobRecord(MSET_kJobImport, 1, "Importing Media", kTitleImportNotStarted);
  if (job == nullptr) {
    GuiFree(set);
    return MSET_kNoMemory;
  }
  ADM_tMediumInfo medium{};
  std::memcpy(&medium, info, sizeof medium);
  DEV_tDeviceSetHead head;
  std::memcpy(&head, set, sizeof head);
  // A medium in a foreign format is read on the set's first drive only.
  if (medium.format != 1 && head.count > 1) head.count = 1;
  head.flags = static_cast<uint16_t>(head.flags & ~(DEV_kFlagAttr | DEV_kFlagListed));
  std::memcpy(set, &head, sizeof head);
  // This id and record_id stay 0 until the store succeeds, so the failure branch can tell from
  // them what there is to purge.
  uint32_t copy = 0;
  int16_t r = DEV_StoreNewDeviceSet(reinterpret_cast<uint8_t*>(set), &copy);
  char set_name[55] = {}, subset[55] = {};
  if (r == 0 && MED_SplitMediaName(request->medium, set_name, subset) != 0) r = MED_kMalformed;
  uint32_t record_id = 0;
  if (r == 0) {
    GUI_SetStatusText(subset);
    // The set and subset names are written twice, in four fields of 54 bytes: set at 0, subset at
    // 54, set again at 108 and subset again at 162. The rest of the 366 bytes stays zero.
    uint8_t record[kRecordSize] = {};
    std::memcpy(record, set_name, std::strlen(set_name));
    std::memcpy(record + kRecordName, subset, std::strlen(subset));
    std::memcpy(record + 2 * kRecordName, set_name, std::strlen(set_name));
    std::memcpy(record + 3 * kRecordName, subset, std::strlen(subset));
    r = MCALL_InsertSet(1, record, sizeof record, &record_id);
  }
  uint32_t job_id = 0;
  if (r == 0) {
    std::memset(job->name, 0, sizeof job->name);
    // Cut to one byte less than the field, so that the cleared last byte always ends the name.
    std::memcpy(job->name, set_name, std::min(std::strlen(set_name), sizeof job->name - 1));
    job->spec.media_set_id = record_id;
    job->spec.device_set_id = copy;
    const uint16_t options = 2;
    std::memcpy(job->spec.options.area, &options, sizeof options);
    std::memset(job->spec.options.area + 8, 0xFF, 4);
    r = MCALL_InitTapeImport(job, &job_id);
  }
  if (r != 0) {
    if (record_id != 0) MCALL_PurgeSet(record_id);
    if (copy != 0) MCALL_PurgeSet(copy);
    copy = 0;
  }
  GuiFree(job);
  GuiFree(set);
  if (r == 0) {
    // The identify job's entry is used again for the import job. Its old device set copy was
    // purged when that job completed, so overwriting copy_set loses nothing, and the medium
    // information stays for the statistics window.
    MED_tTrackedJob& e = request->tracking->entries[0];
    e.job_id = job_id;
    e.completion_set = 0;
    e.copy_set = copy;   // purged when the import has ended
    request->import_job = job_id;
  }
  return r;
}

// After the identify job, from the Import dialog: the medium's set (made when it is the one in
// the drive), the import job and its statistics window.
int16_t StartImport(WINDOW window, MediaRequest* request) {
  // Takes the flag back before closing, because closing the dialog releases the request. Callers
  // must return right after it and not touch the request or its tracking entry.
  auto fail = [&](int16_t code) {
    request->importing = 0;
    CloseWindow(window);
    ERR_Report(code, kTitleImportNotStarted);
    return code;
  };
  int16_t r = IMP_CheckIdentifiedMedium(request);
  MED_tTrackedJob& e = request->tracking->entries[0];
  if (r == 0 && (e.medium == nullptr || e.medium->info == nullptr)) r = kNoMediaRead;
  if (r != 0) return fail(r);
  // The operator chose the drive and not a named set, so the real name is taken from the start of
  // the medium's information. The request then carries that name, which StartImportJob splits and
  // stores.
  if (std::strncmp(request->medium, IMP_kMediumInDrive, sizeof request->medium) == 0) {
    char name[128] = {};
    std::memcpy(name, e.medium->info, sizeof name);
    name[127] = 0;
    char set[55] = {}, subset[55] = {};
    if (MED_SplitMediaName(name, set, subset) != 0) return fail(MED_kMalformed);
    std::memcpy(request->medium, name, sizeof request->medium);
    std::memset(request->second, 0, sizeof request->second);
    std::memcpy(request->second, set, std::strlen(set));
    char set_field[128] = {}, subset_field[128] = {};
    std::memcpy(set_field, set, std::strlen(set));
    PWD_ScrambleFixed(reinterpret_cast<uint8_t*>(set_field), sizeof set_field);
    PWD_ScrambleFixed(reinterpret_cast<uint8_t*>(subset_field), sizeof subset_field);
    MSET_tMediaSet record{};
    std::memcpy(record.name, set, std::strlen(set));
    record.media_type = static_cast<uint16_t>(request->device_type);
    record.default_device_set = request->device_set;
    // The new set gets no password: what the operator typed for the medium stays in the console.
    const uint8_t no_password[32] = {};
    const int16_t created = MCALL_UnitCreate(set_field, subset_field, no_password, &record);
    // A set of that name that exists already is used as it is, so importing a second medium of the
    // same set goes through.
    if (created != 0 && created != kSetExists) return fail(created);
    MSET_RefreshCaches();
  }
  r = StartImportJob(request, e.medium->info);
  if (r != 0) return fail(r);
  request->importing = 1;
  request->attach = 0;
  // The request belongs to the statistics window from here on.
  t.request = nullptr;
  // Closed after the request was detached from the dialog, so its E_DESTROY finds no request to
  // free.
  CloseWindow(window);
  IMP_OpenImportStatistics(reinterpret_cast<uintptr_t>(request));
  return 0;
}

// Ends the following of a job, not the job itself: cancelling is up to the caller. E_DESTROY
// removes the node and frees the request, so neither may be used after this call.
void StopStats(WINDOW w, StatsNode* n) {
  if (n->timer) IMP_StopJobTimer(w);
  n->timer = false;
  if (n->request->tracking != nullptr && n->request->tracking->count > 0) n->request->tracking->entries[0].running = 0;
  n->request->importing = 0;
  CloseWindow(w);
}

// Shows a lost connection under the code for a server that is gone; other codes are reported as
// they are.
void CancelReport(int16_t r) { ERR_Report(r == kLostServer ? kServerGone : r, kTitleNotAborted); }

// The import has ended well: the imported medium in the Media Information dialog.
int16_t ShowImported(WINDOW w, StatsNode* n, uint32_t completion) {
  std::vector<uint8_t> data;
  uint32_t size = 0;
  int16_t r = MCALL_SizeOfSet(completion, &size);
  if (r == 0) r = MCALL_GetSet(completion, &data);
  // At least one byte of the name must be present. With 400 bytes of data the copy below takes 400
  // - 334 = 66 bytes; longer data is cut at 127 so that the name stays terminated.
  if (r == 0 && data.size() < kCompletionName + 1) r = kNoMediaRead;
  if (r != 0) return r;
  char name[128] = {};
  std::memcpy(name, data.data() + kCompletionName, std::min<size_t>(sizeof name - 1, data.size() - kCompletionName));
  uint8_t info[MCALL_kMediumInfoSize] = {};
  r = MCALL_MediumInfo(name, nullptr, info);
  if (r != 0) return r;
  MCALL_PurgeSet(completion);
  MediaRequest* q = n->request;
  if (q->tracking != nullptr && q->tracking->count > 0 && q->tracking->entries[0].copy_set != 0)
    MCALL_PurgeSet(q->tracking->entries[0].copy_set);
  // Freed before the request is reset. The reset then leaves no tracking pointer, so E_DESTROY
  // does not free the record again.
  MED_FreeJobTracking(q->tracking);
  const uint32_t device_set_fallback = 0;
  *q = MediaRequest{};
  std::memcpy(q->medium, name, sizeof q->medium);
  std::memcpy(q->second, name, sizeof q->second);
  q->mode = 1;
  char set[55] = {}, subset[55] = {};
  q->device_set = device_set_fallback;
  if (MED_SplitMediaName(name, set, subset) == 0) {
    char field[MSET_kNameSize] = {};
    std::memcpy(field, set, std::strlen(set));
    MSET_tMediaSet props{};
    // The set's own default device set is preferred; when the name does not split or the set has
    // no properties, the request keeps 0.
    if (MCALL_GetProperties(field, &props) == 0) q->device_set = props.default_device_set;
  }
  MSET_RefreshCaches();
  if (n->timer) IMP_StopJobTimer(w);
  // The timer is off before the dialog opens, so no tick can poll the finished job behind it.
  n->timer = false;
  invoke(MED_kInfoDialog, reinterpret_cast<uintptr_t>(q));
  CloseWindow(w);
  return 0;
}

// Builds the value byte by byte, lowest first, since an offset such as 162 is not aligned for a
// 32-bit read. The bytes 02 01 00 00 give 2 + 256 = 258.
uint32_t BoxU32(const JBM_tGetRemoteStatusStruct& status, size_t at) {
  const auto* b = reinterpret_cast<const uint8_t*>(status.mailbox.bytes) + at;
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// The medium a running import's mailbox names, NUL-terminated within its 128 bytes.
void BoxMedium(const JBM_tGetRemoteStatusStruct& status, char name[128]) {
  std::memcpy(name, status.mailbox.bytes + kBoxMedium, 128);
  name[127] = 0;
}

// Following an import job that runs already (the request holds only its id): the medium, the
// device type and the device set from the job's status, and a tracking record of the job.
int16_t AttachToImport(MediaRequest* q) {
  JBM_tGetRemoteStatusStruct status{};
  status.job_id = q->import_job;
  int16_t r = MCALL_ViewJobStatus(&status);
  if (r != 0) return r == kLostServer ? kServerGone : r;
  char name[128];
  BoxMedium(status, name);
  // A status without a medium name gives nothing to follow or show, so it is treated as no job.
  if (name[0] == 0) return kNoJob;
  // One byte longer than the mailbox field and zeroed, so a name that fills all 32 bytes is still
  // terminated.
  char device[kBoxDeviceSetSize + 1] = {};
  std::memcpy(device, status.mailbox.bytes + kBoxDeviceSet, kBoxDeviceSetSize);
  int16_t type = 0;
  std::memcpy(&type, status.mailbox.bytes + kBoxDeviceType, sizeof type);
  // The set of that name in a fresh cache; a job on a set the list does not show keeps 0.
  uint32_t device_set = 0, cache = 0;
  if (device[0] != 0 && DEV_OpenDeviceSetCache(&cache) == 0) {
    if (DEV_FindDeviceSetByName(cache, device, &device_set) != 0) device_set = 0;
    DEV_CloseDeviceSetCache(cache);
  }
  auto* block = static_cast<MED_tMediumBlock*>(GuiAlloc(sizeof(MED_tMediumBlock)));
  auto* info = static_cast<uint8_t*>(GuiAlloc(MCALL_kMediumInfoSize));
  // A failed allocation is reported here (the tracking record's own reports itself).
  MED_tJobTracking* tracking = nullptr;
  if (block == nullptr || info == nullptr) {
    ERR_Report(MSET_kNoMemory, kTitleCannotReturn);
  } else {
    tracking = MED_CreateJobTracking(1, kImportTrackKind, kTitleCannotReturn);
  }
  if (tracking == nullptr) {
    GuiFree(block);
    GuiFree(info);
    return MSET_kNoMemory;
  }
  std::memcpy(info, name, sizeof name);   // the information record's name comes first
  block->info = info;
  block->console_allocated = 1;
  tracking->count = 1;
  // The last field, the device set copy, is 0: this console did not store one for the job, so
  // closing the window purges none.
  tracking->entries[0] = MED_tTrackedJob{device_set, q->import_job, 0, block, 1, 0};
  std::memcpy(q->medium, name, sizeof q->medium);
  std::memcpy(q->second, name, sizeof q->second);
  q->device_set = device_set;
  q->device_type = type;
  q->mode = 2;
  q->importing = 1;
  MED_FreeJobTracking(q->tracking);
  q->tracking = tracking;
  return 0;
}

// One round of following the import, run by the timer and once on opening. While the status call
// succeeds it refreshes the window; when the job is no longer known it reads the final result. The
// node is looked up anew after the alerts dialog, and it is not used again once the window is
// closed.
void UpdateStats(WINDOW w) {
  StatsNode* n = FindStats(w);
  if (n == nullptr || n->updating) return;
  n->updating = true;
  MediaRequest* q = n->request;
  MED_tJobTracking* tr = q->tracking;
  if (tr == nullptr || tr->count < 1) {
    StopStats(w, n);
    ERR_Report(kNoJob, kTitleImportNotStarted);
    return;
  }
  MED_tTrackedJob& e = tr->entries[0];
  if (q->stop) {
    // A job that is already being killed is not cancelled a second time, which would only bring up
    // an error.
    const int16_t kill = MCALL_CheckKill(e.job_id);
    if (kill == kKilling || kill == kKilled) {
      GUI_EnableControl(w, 2, false);
    } else if (const int16_t c = MCALL_CancelJob(e.job_id); c != 0) {
      CancelReport(c);
    }
    StopStats(w, n);
    return;
  }
  JBM_tGetRemoteStatusStruct status{};
  status.job_id = e.job_id;
  const int16_t r = MCALL_ViewJobStatus(&status);
  if (r == 0) {
    // Still running: the session being imported and the medium, each written when it changed.
    const uint32_t job_id = e.job_id;
    // The mailbox counts sessions from 0 and the window from 1, so 0 is shown as "1". The sum is
    // made in 64 bits, so 4294967295 becomes 4294967296 and does not wrap to 0.
    const std::string session = std::to_string(int64_t{BoxU32(status, kBoxSession)} + 1);
    if (GetTitle(GetControl(w, 6)) != session) GUI_SetControlText(w, 6, session.c_str());
    char name[128], text[160] = {};
    BoxMedium(status, name);
    if (name[0] != 0 && MED_FormatMediaName(name, text) == 0 && GetTitle(GetControl(w, 8)) != text)
      GUI_SetControlText(w, 8, text);
    // A suspended job waits on an operator: the alerts are asked for at once, and the job's
    // pending alert is offered and shown once.
    const bool alert = ALR_JobHasAlert(job_id);
    // The button's state records whether the job's alert has been offered. The value of alert was
    // read before this poll, so an alert it brings in is picked up on a later tick.
    if (status.state == 3 && !GUI_IsControlEnabled(w, 4) && !alert) ALR_PollNow();
    if (!alert) {
      GUI_EnableControl(w, 4, false);
    } else if (!ALR_IsDialogOpen() && !GUI_IsControlEnabled(w, 4)) {
      // Enabling the button before the dialog opens keeps later ticks from showing the same alert
      // again. It is disabled once the alert is gone, so the next one is offered anew.
      ALR_SelectJobAlert(job_id);
      GUI_EnableControl(w, 4, true);
      ALR_ShowAlertsDialog();
      // The dialog may have outlived the window.
      n = FindStats(w);
      if (n == nullptr) return;
    }
    const int16_t kill = MCALL_CheckKill(job_id);
    if (kill == kKilling || kill == kKilled) GUI_EnableControl(w, 2, false);
    if ((n = FindStats(w)) != nullptr) n->updating = false;
    return;
  }
  // The running case has returned, so no more ticks are needed; stopping here keeps them from
  // arriving while the messages below are open.
  if (n->timer) IMP_StopJobTimer(w);
  n->timer = false;
  if (r == kLostServer) {
    StopStats(w, n);
    ERR_Report(kServerGone, kTitleImportFailed);
    return;
  }
  // kNoSuchJob is the expected answer for a job that has left the queue, and only then is its
  // outcome read. Other codes mean that the status could not be had.
  if (r != kNoSuchJob) {
    StopStats(w, n);
    ERR_Report(r, kTitleImportFailed);
    return;
  }
  int16_t state = 0;
  uint32_t completion = 0;
  const int16_t done = MCALL_JobCompleted(12, e.job_id, &state, &completion);
  // The job's device set copy goes once the job has ended, however it ended.
  if (done == 0 && e.copy_set != 0) {
    MCALL_PurgeSet(e.copy_set);
    e.copy_set = 0;
  }
  if (done != 0) {
    StopStats(w, n);
    ERR_Report(done, kTitleImportFailed);
  } else if (state != 0) {
    // A job that ended with an error may still have changed the database, so the cached sets are
    // read again.
    MSET_RefreshCaches();
    StopStats(w, n);
    ERR_Report(state, kTitleJobFailed);
  } else if (const int16_t shown = ShowImported(w, n, completion); shown != 0) {
    StopStats(w, n);
    ERR_Report(shown, kTitleImportFailed);
  }
}

// Owns one statistics window from E_CREATE to E_DESTROY. The node is added before anything can
// fail, so every early CloseWindow still ends in E_DESTROY, which frees the request through it.
long StatsHandler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE: {
      MediaRequest* q = t_stats_opening;
      t_stats_opening = nullptr;   // the window owns the request from here on
      t_stats.push_back(StatsNode{q->import_job, w, q, false, false});
      StatsNode* n = &t_stats.back();
      int16_t r = 0;
      if (q->attach) {
        r = AttachToImport(q);
        if (r != 0) {
          CloseWindow(w);
          // AttachToImport shows its own message for lack of memory; a second one for the same
          // failure is left out.
          if (r != MSET_kNoMemory) ERR_Report(r, kTitleCannotReturn);   // lack of memory was reported
          break;
        }
      }
      // The device set's name for the title.
      char device[33] = {};
      DEV_tDeviceSetHead* set = DEV_ReadDeviceSet(q->device_set);
      if (set != nullptr) {
        std::memcpy(device, set->name, sizeof set->name);
        GuiFree(set);
      }
      SetTitle(w, device[0] != 0 ? std::string("Import Status - ") + device : std::string("Import Status"));
      char text[160] = {};
      // A name that cannot be formatted is shown as it is. The copy stops one byte short of the
      // zeroed buffer, which keeps it terminated.
      if (MED_FormatMediaName(q->medium, text) != 0) std::strncpy(text, q->medium, sizeof text - 1);
      GUI_SetControlText(w, 8, text);
      GUI_SetControlText(w, 6, " ");
      GUI_EnableControl(w, 4, false);
      GUI_RegisterWindow(w, nullptr, GUI_kEscCancel | GUI_kHelpButton);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
      JBM_tJobInfo job{};
      const int16_t sched = MCALL_GetSchedJobInfo(q->import_job, &job);
      if (sched == 0) {
        // Only scheduled yet: the job submitted dialog tells so.
        invoke(547, MSET_kJobImport);
        CloseWindow(w);
        break;
      }
      // kNoSuchJob is the good case here: the job is not waiting in the schedule, so it is running
      // or has ended.
      if (sched != kNoSuchJob) {
        CloseWindow(w);
        ERR_Report(sched, kTitleNoStatus);
        break;
      }
      const int16_t kill = MCALL_CheckKill(q->import_job);
      if (kill == kNoSuchJob) {
        // Ended already: its outcome is read at once.
      } else if (kill == kKilling || kill == kKilled) {
        GUI_EnableControl(w, 2, false);
      }
      r = IMP_StartJobTimer(w, q->tracking);
      if (r != 0) {
        CloseWindow(w);
        // To the operator a missing tracking record means that there is no job to follow, so it is
        // reported that way.
        ERR_Report(r == kNoTracking ? kNoJob : r, kTitleStatsFailed);
        break;
      }
      n->timer = true;
      // Fills the window at once without waiting a second for the first tick. For a job that has
      // already ended this can close the window, so the node is not touched afterwards.
      UpdateStats(w);
      break;
    }
    case E_DESTROY: {
      GUI_UnregisterWindow(w);
      if (StatsNode* n = FindStats(w)) {
        if (n->timer) IMP_StopJobTimer(w);
        MediaRequest* q = n->request;
        if (q->tracking != nullptr && q->tracking->count > 0 && q->tracking->entries[0].copy_set != 0)
          MCALL_PurgeSet(q->tracking->entries[0].copy_set);
        MED_FreeJobTracking(q->tracking);
        GuiFree(q);
        // Done last, because n points into the list until here and the request is reached through
        // it.
        t_stats.remove_if([w](const StatsNode& k) { return k.window == w; });
      }
      break;
    }
    case E_FOCUS:
      if (ev->focus_gained) GUI_BringToFront(w, 0);
      break;
    case E_UPDATE: FillClient(w, GUI_SysColor(win::COLOR_BTNFACE)); break;
    case E_TIMER: UpdateStats(w); break;
    case E_CLOSE:
      // Closing the window only stops following: the import goes on, and only the Cancel button
      // ends it.
      if (StatsNode* n = FindStats(w)) StopStats(w, n);
      break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_CONTROL: {
      StatsNode* n = FindStats(w);
      if (ev->ctl.sub != CS_PRESS || n == nullptr) break;
      if (ev->ctl.id == 1) StopStats(w, n);
      if (ev->ctl.id == 3) GUI_ShowHelp(49199);
      if (ev->ctl.id == 4 && n->request->tracking != nullptr && n->request->tracking->count > 0) {
        ALR_SelectJobAlert(n->request->tracking->entries[0].job_id);
        ALR_ShowAlertsDialog();
        break;
      }
      // Cancelling is offered only while the import is under way, and the question defaults to No.
      if (ev->ctl.id == 2 && n->request->importing) {
        if (GUI_MessageBox(w, "Stop execution of import job?", "Import Status",
                           win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2) != win::IDYES)
          break;
        const uint32_t job = n->request->tracking != nullptr ? n->request->tracking->entries[0].job_id : 0;
        const int16_t c = MCALL_CancelJob(job);
        if (c != 0) CancelReport(c);
        StopStats(w, n);
      }
      break;
    }
    default: break;
  }
  return 0;
}

}  // namespace

// Opens the window for an import job and takes over the request on every path: the window frees
// it, or it is freed here when the job already has a window or the window could not be created.
// The caller must not use it afterwards.
uintptr_t IMP_OpenImportStatistics(uintptr_t request) {
  auto* q = reinterpret_cast<MediaRequest*>(request);
  if (q == nullptr) return 0;
  for (StatsNode& n : t_stats) {
    // A job id of 0 means that no job is set, so two such requests are not taken for the same
    // import.
    if (n.job_id == q->import_job && q->import_job != 0) {
      xvt::BringToFront(n.window);
      // Called with the very request the open window uses, nothing may be freed.
      if (q != n.request) {
        MED_FreeJobTracking(q->tracking);
        GuiFree(q);
      }
      return n.window;
    }
  }
  t_stats_opening = q;
  const WINDOW w = CreateResWin(W_MODELESS, IMP_kStatisticsWindow, SHL_State()->task, kAllEvents, &StatsHandler, 0);
  if (t_stats_opening != nullptr) {
    // The window was never created: nothing else frees the request.
    t_stats_opening = nullptr;
    MED_FreeJobTracking(q->tracking);
    GuiFree(q);
  }
  return w;
}

// Nodes are added at the end, so this is the most recently opened window still in the list, or 0
// when there is none.
xvt::WINDOW IMP_StatisticsWindow() {
  return !t_stats.empty() ? t_stats.back().window : 0;
}

// Called on each tick until the identify job ends. It returns 0 while the job is still running or
// when stop is set. With import_mode it goes on to the import; otherwise it shows the identified
// medium in the window.
int16_t IMP_PollIdentifyJob(xvt::WINDOW window, MediaRequest* request, int import_mode) {
  // Everything that touches the request comes before CloseWindow, which may release it. An empty
  // medium gets a plain message in place of an error report.
  auto end = [&](int16_t code) {
    IMP_StopJobTimer(window);
    request->identifying = 0;
    request->importing = 0;
    GUI_SetStatusText("");
    CloseWindow(window);
    if (code == kEmptyMedium) {
      GUI_MessageBox(window, "The media in the drive is empty.", "Identifying Media", win::MB_OK | win::MB_ICONSTOP);
    } else if (code != 0) {
      ERR_Report(code, kTitleNotIdentified);
    }
    return code;
  };
  if (request->stop) {
    IMP_StopJobTimer(window);
    request->identifying = 0;
    request->importing = 0;
    return 0;
  }
  MED_tJobTracking* tr = request->tracking;
  if (tr == nullptr || tr->count < 1) return end(kNoJob);
  MED_tTrackedJob& e = tr->entries[0];
  // A completion set that is already stored means that the job was read on an earlier tick, so it
  // is not asked for again.
  if (e.running && e.completion_set == 0) {
    int16_t state = 0;
    uint32_t completion = 0;
    const int16_t r = MCALL_JobCompleted(7, e.job_id, &state, &completion);
    if (r == 1322) return 0;   // not yet
    if (r != 0 || state != 0) {
      e.running = 0;
      PurgeCopy(e);
      return end(r != 0 ? r : state);
    }
    // Kept in the entry because IMP_CheckIdentifiedMedium reads the medium's name and information
    // from it.
    e.completion_set = completion;
    PurgeCopy(e);
  }
  GUI_SetStatusText("");
  // Stopped before the next step, which may open the password dialog and let many ticks pass.
  IMP_StopJobTimer(window);
  request->identifying = 0;
  if (import_mode) return StartImport(window, request);
  const int16_t checked = IMP_CheckIdentifiedMedium(request);
  e.job_id = 0;
  if (checked != 0 || e.medium == nullptr || e.medium->info == nullptr) {
    CloseWindow(window);
    ERR_Report(checked != 0 ? checked : kNoMediaRead, 27);
    return checked != 0 ? checked : kNoMediaRead;
  }
  // Replaces the placeholder for the medium in the drive with the real name, which stands at the
  // start of the information.
  std::memcpy(request->medium, e.medium->info, sizeof request->medium);
  const int16_t shown = MED_ShowIdentifiedMedium(window, e.medium->info);
  if (shown != 0) {
    CloseWindow(window);
    ERR_Report(shown, 27);
  }
  return shown;
}

// Allows one Import dialog per thread: a second call brings the open one to the front and returns
// it. The cache is borrowed for the time the modal dialog runs and dropped afterwards.
uintptr_t IMP_OpenImport(uintptr_t cache) {
  if (t.import != 0) {
    xvt::BringToFront(t.import);
    return t.import;
  }
  t.cache = reinterpret_cast<MediaSetCache*>(cache);
  const WINDOW w = CreateModal(IMP_kImportDialog, kAllEvents, &ImportHandler, 0);
  t.cache = nullptr;
  return w;
}

// The caller keeps the request and reads the result and the typed password from it after this
// returns.
uintptr_t IMP_OpenMediaPassword(uintptr_t request) {
  t.password_request = reinterpret_cast<IMP_tPasswordRequest*>(request);
  const WINDOW w = CreateModal(IMP_kPasswordDialog, kAllEvents, &PasswordHandler, 0);
  t.password_request = nullptr;
  return w;
}

xvt::WINDOW IMP_ImportWindow() { return t.import; }
xvt::WINDOW IMP_PasswordWindow() { return t.password; }
// Drops the bookkeeping only: it closes no window and frees no request. E_DESTROY finds a request
// through this state, so the windows must be closed first.
void IMP_Reset() {
  t = State{};
  t_stats.clear();
}

KV_PROGRAM_END
