// Quick Media Info: the identify job, the Media Password dialog (580) and the Import dialog
// (106) (imp_import.h).
#include "admin/media/imp_import.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "admin/media/med_names.h"
#include "admin/media/media_calls.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_controls.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/gui_text.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tmr_ntf.h"
#include "common/util/pwd.h"
#include "platform/win16/dialog.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"

KV_PROGRAM_BEGIN

using namespace xvt;

namespace {

constexpr int16_t kNoJob = 2875, kNoTracking = 2851, kNoTimer = 2860, kDriveInUse = 805, kEmptyMedium = 806,
                  kNoMediaRead = 2898, kNoSuchMedia = 2085, kDenied = 2887, kCancelled = 2867;
constexpr uint16_t kTitleNotStarted = 17, kTitleNotIdentified = 20, kTitleImportNotStarted = 77,
                   kTitleImportNotInitialized = 76;
constexpr int16_t kTrackKind = 15;
constexpr uint16_t kDialogFlags = GUI_kEnterDefault | GUI_kEscCancel | GUI_kHelpButton;
constexpr int kPlaceFlags = GUI_kPlaceCentre | GUI_kPlaceShowControls | GUI_kPlaceFocus;

struct State {
  WINDOW import = 0, password = 0;
  MediaSetCache* cache = nullptr;
  MediaRequest* request = nullptr;         // the Import dialog's
  IMP_tPasswordRequest* password_request = nullptr;
};
thread_local State t;

// --- The Media Password dialog ---------------------------------------------------------------------

long PasswordHandler(WINDOW w, Event* ev) {
  IMP_tPasswordRequest* r = t.password_request;
  switch (ev->type) {
    case E_CREATE: {
      t.password = w;
      const WINDOW edit = GetControl(w, 5);
      SetTextLimit(edit, 32);
      SetWinFont(edit, FontOemFixed());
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
        std::memset(r->password, 0, sizeof r->password);
        char typed[33] = {};
        GUI_GetControlText(w, 5, typed, sizeof typed);
        for (size_t i = 0; i < 32 && typed[i] != 0; ++i)
          r->password[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(typed[i])));
        std::memset(typed, 0, sizeof typed);
        // Scrambled with a key of the medium's media set part, as the password was set.
        char set[129] = {};
        std::memcpy(set, r->medium, strnlen(r->medium, 128));
        char key[130] = {};
        PWD_MakeKey(key, set);
        uint8_t scrambled[32];
        std::memcpy(scrambled, r->password, sizeof scrambled);
        PWD_Scramble(scrambled, sizeof scrambled, reinterpret_cast<const uint8_t*>(key), std::strlen(key));
        uint8_t valid = 0;
        const int16_t result = MCALL_ValidatePassword(scrambled, r->password_set, &valid);
        std::memset(scrambled, 0, sizeof scrambled);
        if (result != 0) {
          r->result = result;
          CloseWindow(w);
          ERR_Report(result, kTitleNotStarted);
        } else if (valid) {
          r->result = 0;
          CloseWindow(w);
        } else if (r->attempts < 3) {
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
  const int row = i;
  return DEV_GetNthDeviceSet(t.cache->device_sets, -1, DEV_kMaskListed, &i, e) == 0 ? row : -1;
}

void FillMediaSets(WINDOW w) {
  const WINDOW list = GetControl(w, 8);
  ListSuspend(list);
  ListClear(list);
  DEV_tDeviceSetEntry e{};
  if (ChosenDeviceRow(w, &e) >= 0) {
    MSET_tMediaSet r;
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
    for (int k = 0; DEV_GetNthDeviceSet(t.cache->device_sets, -1, DEV_kMaskListed, &k, &e) == 0; ++row)
      if (e.id == want.id) return row;
  }
  return -1;
}

void MediaInfo(WINDOW w) {
  MediaRequest* r = t.request;
  DEV_tDeviceSetEntry e{};
  if (ChosenDeviceRow(w, &e) < 0) {
    GUI_WarningBox("You need to select a default device");
    return;
  }
  MED_FreeJobTracking(r->tracking);
  char chosen[128] = {};
  const WINDOW list = GetControl(w, 8);
  const int row = ListFirstSelected(list);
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
  invoke(MED_kInfoDialog, reinterpret_cast<uintptr_t>(r));
}

long ImportHandler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE: {
      t.import = w;
      ShowWin(GetControl(w, 6), false);
      EnableWin(GetControl(w, 6), false);
      // Importing is not offered yet: only Quick Media Info.
      GUI_EnableControl(w, 1, false);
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
      if (t.request != nullptr) {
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
    case E_CLOSE: CloseWindow(w); break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_CONTROL:
      if (ev->ctl.id == 5 && ev->ctl.sub == CS_SELECT) {
        FillMediaSets(w);
        break;
      }
      if (ev->ctl.sub != CS_PRESS || t.request == nullptr) break;
      if (ev->ctl.id == 9) MediaInfo(w);
      if (ev->ctl.id == 2) CloseWindow(w);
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

int16_t IMP_StartJobTimer(xvt::WINDOW window, MED_tJobTracking* tracking) {
  if (tracking == nullptr) return kNoTracking;
  return TMR_SetTimer(window, 1000) ? 0 : kNoTimer;
}

void IMP_StopJobTimer(xvt::WINDOW window) { TMR_KillTimer(window); }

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
    std::memcpy(&head, set, sizeof head);
    std::memset(head.name, 0, sizeof head.name);
    std::strcpy(head.name, "QuickMedInfo Device Set");
    head.flags = static_cast<uint16_t>(head.flags & ~(DEV_kFlagAttr | DEV_kFlagListed));
    std::memcpy(set, &head, sizeof head);
    r = DEV_StoreNewDeviceSet(reinterpret_cast<uint8_t*>(set), &copy);
  }
  bool submitted = false;
  if (r == 0 && !request->stop) {
    GUI_SetStatusText("Performing Quick Media Info...");
    job->spec.device_set_id = copy;
    uint8_t runnable = 0;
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
    if (request->tracking == tracking) request->tracking = nullptr;
    MED_FreeJobTracking(tracking);
    request->identifying = 0;
    GUI_SetStatusText("");
  }
  return r;
}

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
  char set_field[128] = {}, subset_field[128] = {};
  std::memcpy(set_field, set, std::strlen(set));
  std::memcpy(subset_field, subset, std::strlen(subset));
  const int16_t exists = MCALL_ImportMediaExists(set_field, subset_field, medium_id);
  if (exists != 0 && exists != kNoSuchMedia) return exists;
  // A medium the database knows is shown without asking for its password.
  if (password_set != 0 && exists == kNoSuchMedia) {
    IMP_tPasswordRequest pr{};
    std::memcpy(pr.medium, name, sizeof pr.medium);
    pr.password_set = password_set;
    IMP_OpenMediaPassword(reinterpret_cast<uintptr_t>(&pr));
    MCALL_PurgeSet(password_set);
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
    if (k.medium->info != nullptr && k.medium->console_allocated) GuiFree(k.medium->info);
    k.medium->info = info;
    k.medium->console_allocated = 1;
    MCALL_PurgeSet(k.completion_set);
    any = true;
  }
  // A medium the database does not know (2085) is what an import is for: not a failure.
  return any ? 0 : kNoMediaRead;
}

int16_t IMP_PollIdentifyJob(xvt::WINDOW window, MediaRequest* request, int import_mode) {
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
    e.completion_set = completion;
    PurgeCopy(e);
  }
  GUI_SetStatusText("");
  IMP_StopJobTimer(window);
  request->identifying = 0;
  if (import_mode) return end(kNoJob);   // importing is not offered
  const int16_t checked = IMP_CheckIdentifiedMedium(request);
  e.job_id = 0;
  if (checked != 0 || e.medium == nullptr || e.medium->info == nullptr) {
    CloseWindow(window);
    ERR_Report(checked != 0 ? checked : kNoMediaRead, 27);
    return checked != 0 ? checked : kNoMediaRead;
  }
  std::memcpy(request->medium, e.medium->info, sizeof request->medium);
  const int16_t shown = MED_ShowIdentifiedMedium(window, e.medium->info);
  if (shown != 0) {
    CloseWindow(window);
    ERR_Report(shown, 27);
  }
  return shown;
}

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

uintptr_t IMP_OpenMediaPassword(uintptr_t request) {
  t.password_request = reinterpret_cast<IMP_tPasswordRequest*>(request);
  const WINDOW w = CreateModal(IMP_kPasswordDialog, kAllEvents, &PasswordHandler, 0);
  t.password_request = nullptr;
  return w;
}

xvt::WINDOW IMP_ImportWindow() { return t.import; }
xvt::WINDOW IMP_PasswordWindow() { return t.password; }
void IMP_Reset() { t = State{}; }

KV_PROGRAM_END
