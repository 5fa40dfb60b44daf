// The Media Set List window (577), New Media Set (570), Media Set Password (571) and Media Set
// Properties (561).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "admin/media/imp_import.h"
#include "admin/media/med_info.h"
#include "admin/media/media_calls.h"
#include "admin/media/mset_cache.h"
#include "admin/media/rot_rotation.h"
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
#include "common/util/pwd.h"
#include "platform/win16/dialog.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"

// Shows the server's media sets in a modeless window and lets the operator create, change and
// delete them, mostly through modal dialogs. The window opens a media set cache when created and
// passes it on through invoke; each dialog's opener parks its argument in the thread's State while
// the dialog runs, because a handler receives only window and event. A row number is also the
// record's position in the cached list. After a change MSET_RefreshCaches reloads every open
// cache, but the list window rebuilds its rows on server notifications, not on the refresh
// command.
KV_PROGRAM_BEGIN

using namespace xvt;

namespace {

constexpr uint16_t kTitleNotInitialized = 15, kTitleNotCreated = 81, kTitleRotation = 82, kTitleMediaJob = 44;
constexpr int16_t kSetExists = 2886, kNoRotation = 2896, kNoSetName = 2866, kNoSuchMedia = 2085;
constexpr int kList = 7, kFirstHeading = 8;
// Bits 0, 1 and 3 make a mask of 11; Notified tells them apart.
constexpr uint32_t kNotifyMask = (1u << 0) | (1u << 1) | (1u << 3);
constexpr uint16_t kWindowFlags = GUI_kClosable;
constexpr uint16_t kDialogFlags = GUI_kEnterDefault | GUI_kEscCancel | GUI_kHelpButton;
constexpr int kPlaceFlags = GUI_kPlaceCentre | GUI_kPlaceShowControls | GUI_kPlaceFocus;
constexpr int kNameColumn = 28;   // characters of a name in a row

constexpr char kInUse[] =
    "The selected media set is currently in use by active and/or scheduled job(s).  You cannot delete this media set "
    "until those job(s) have either completed or been deleted.";
constexpr char kReallyDelete[] =
    "Deleting a media set removes all information about the media set from the Library Database.  Once deleted, "
    "retrieving data from its cartridges requires them to be imported.  Do you really want to delete the media set?";
constexpr char kNoDevices[] =
    "There are currently no devices installed and powered on corresponding to this device type.  You will first "
    "have to install and power on such a device before this media set can be used.  Do you want to create the media "
    "set now anyway?";

// Lives on the stack of the New Media Set handler while the re-entry dialog runs, so the pointer
// must not be kept after that dialog closes.
struct PasswordRequest {
  char* reentered;          // 32 bytes of the cache
  WINDOW dialog;            // the New Media Set dialog
};

// Window handles are 0 and the subscription is -1 when there is none. The list window owns cache
// and closes it when destroyed; dialog_cache and request are borrowed from the caller and null
// outside a modal run.
struct State {
  WINDOW list_window = 0;
  MediaSetCache* cache = nullptr;   // the Media Set List window's
  int16_t subscription = -1;
  WINDOW new_dialog = 0, password_dialog = 0, properties = 0;
  MediaSetCache* dialog_cache = nullptr;
  PasswordRequest* request = nullptr;
  bool reentry_done = false;        // dialog 571 answered OK
};
thread_local State t;

// No is the default button, so a stray Enter does not confirm.
bool AskYesNo(WINDOW w, const char* text) {
  return GUI_MessageBox(w, text, nullptr, win::MB_YESNO | win::MB_DEFBUTTON2 | win::MB_ICONQUESTION) == win::IDYES;
}

std::string NameOf(const MSET_tMediaSet& r) { return std::string(r.name, strnlen(r.name, sizeof r.name)); }

// At most 127 bytes go into the zeroed field, so it ends in a NUL and has no leftover bytes. That
// matters because the scrambling works on all 128 bytes.
void NameField(const std::string& name, char field[MSET_kNameSize]) {
  std::memset(field, 0, MSET_kNameSize);
  std::memcpy(field, name.data(), std::min(name.size(), MSET_kNameSize - 1));
}

// The row's name: whole up to 28 characters, else its first 25 and "...".
std::string ShownName(const std::string& name) {
  if (name.size() <= static_cast<size_t>(kNameColumn)) return name;
  return name.substr(0, kNameColumn - 3) + "...";
}

// --- The Media Set List window ------------------------------------------------------------------

int16_t BuildRows(WINDOW w) {
  // Each record becomes one row in list order, which lets a row number serve as record index
  // later. A failure part way leaves the rows made so far and returns the code; both callers then
  // close the window.
  MediaSetCache* c = t.cache;
  const WINDOW list = GetControl(w, kList);
  if (c == nullptr || list == 0) return MSET_kBadControl;
  ListSuspend(list);
  ListClear(list);
  int16_t result = 0;
  MSET_tMediaSet rec;
  // The lookup moves next on, while i keeps the position of the record in hand for the device set
  // query below.
  for (int i = 0, next = 0; MSET_GetNthMediaSet(c->media_sets, -1, &next, &rec) == 0; i = next) {
    DEV_tDeviceSetEntry e{};
    int at = -1;
    std::string device = "None Available";
    if (MSET_FindDefaultDeviceSet(c, i, &at, &e)) {
      device.assign(e.name, strnlen(e.name, sizeof e.name));
    } else {
      // When the default set is not found, the row shows the first listed device set of the same
      // type, and None Available only if there is none.
      int first = 0;
      if (DEV_GetNthDeviceSet(c->device_sets, rec.media_type, DEV_kMaskListed, &first, &e) == 0)
        device.assign(e.name, strnlen(e.name, sizeof e.name));
    }
    uint32_t carts = 0;
    uint8_t rotated = 0;
    // The cartridge count and rotation are not in the cached record. They are asked of the server
    // row by row, so rebuilding the rows alone brings them up to date.
    result = MCALL_GetAttributes(rec.name, &carts, &rotated);
    if (result != 0) break;
    char row[256];
    // Widths 28, 7, 9 and 7, each followed by a blank, start the columns at 0, 29, 37, 47 and 55.
    // PlaceHeadings uses the same offsets, so the two must change together.
    std::snprintf(row, sizeof row, "%-28s %-7ld %-9s %-7s %-s", ShownName(NameOf(rec)).c_str(),
                  static_cast<long>(carts), rotated ? "Yes" : "No", DEV_TypeName(rec.media_type), device.c_str());
    GUI_ListAdd(list, -1, row, false);
  }
  ListResume(list);
  return result;
}

void EnableRowButtons(WINDOW w) {
  // Buttons 1, 3 and 4 act on a selected row; 2, 5 and 6 also work with an empty list.
  const bool rows = ListCount(GetControl(w, kList)) > 0;
  for (int id : {1, 3, 4}) GUI_EnableControl(w, id, rows);
}

// The column headings over the list's fixed-pitch columns.
void PlaceHeadings(WINDOW w) {
  const WINDOW list = GetControl(w, kList);
  const Rect lr = GetOuterRect(list);
  // Measured in the list's own font, which must be set by now. With characters 8 wide, the second
  // heading starts 2 + 29 * 8 = 234 to the right of the list's left edge.
  const int cw = std::max(1, TextWidth(list, "M"));
  const int columns[] = {0, 29, 37, 47, 55};
  for (int i = 0; i < 5; ++i) {
    const WINDOW h = GetControl(w, kFirstHeading + i);
    if (h == 0) continue;
    Rect r = GetOuterRect(h);
    const int width = r.right - r.left;
    r.left = static_cast<int16_t>(lr.left + 2 + columns[i] * cw);
    r.right = static_cast<int16_t>(r.left + width);
    MoveWin(h, r);
  }
}

// Empty when no row is selected, which Reselect treats like a name that is gone.
std::string SelectedName() {
  MSET_tMediaSet rec{};
  int index = -1;
  if (!MSET_GetSelectedMediaSet(t.cache, &index, &rec)) return "";
  return NameOf(rec);
}

// Looks the set up by name because a reload may have moved it. A name no longer in the list, or an
// empty one, selects row 0.
void Reselect(WINDOW w, const std::string& name) {
  const WINDOW list = GetControl(w, kList);
  int row = 0;
  MSET_tMediaSet rec;
  for (int i = 0, next = 0; MSET_GetNthMediaSet(t.cache->media_sets, -1, &next, &rec) == 0; i = next) {
    if (!name.empty() && NameOf(rec) == name) {
      row = i;
      break;
    }
  }
  if (ListCount(list) > 0) ListSelect(list, row, true);
  EnableRowButtons(w);
}

void DeleteSelected(WINDOW w) {
  MSET_tMediaSet rec{};
  int index = -1;
  if (!MSET_GetSelectedMediaSet(t.cache, &index, &rec)) return;
  const std::string name = NameOf(rec);
  for (int i = 0; i < 2; ++i) {
    uint8_t in_use = 0;
    // A set in use is refused before the operator is asked to confirm. When the server gives no
    // answer, the deletion is dropped too.
    if (MCALL_SetInUse(name.c_str(), &in_use) != 0) return;
    if (in_use) {
      GUI_WarningBox(kInUse);
      return;
    }
  }
  if (!AskYesNo(w, kReallyDelete)) return;
  xvt::BringToFront(w);
  SetCursorKind(CURSOR_WAIT);
  // The set's properties stay as they are until the deletion job has run: the job removes
  // the set and the server's notification takes it out of the list.
  const int16_t r = MSET_SubmitMediaJob(MSET_kSetNameKind, name.c_str(), nullptr);
  SetCursorKind(CURSOR_ARROW);
  if (r != 0) return;
  MSET_RefreshCaches();
}

// Buttons, menu commands, Enter and a double click all come through here, so the selection is
// checked again although the buttons are disabled for an empty list.
void ListButton(WINDOW w, int id) {
  const bool selected = ListFirstSelected(GetControl(w, kList)) >= 0;
  const uintptr_t cache = reinterpret_cast<uintptr_t>(t.cache);
  switch (id) {
    case 1:
      if (selected) invoke(578, cache);
      break;
    case 2: invoke(MSET_kNewDialog, cache); break;
    case 3:
      if (selected) invoke(MSET_kPropertiesDialog, cache);
      break;
    case 4:
      if (selected) DeleteSelected(w);
      break;
    case 5: CloseWindow(w); break;
    case 6: invoke(106, cache); break;
    default: break;
  }
}

void Notified(WINDOW w, uint32_t bits) {
  // Taken before BuildRows clears the list, since the selection goes with the rows.
  const std::string name = SelectedName();
  int16_t r = 0;
  // Bit 3 reloads device sets and media sets, so it covers bit 1 and is tested first. Bit 0 alone
  // reloads neither: BuildRows fetches the cartridge counts and rotation anew.
  if (bits & (1u << 3)) {
    r = DEV_ReloadDeviceSetCache(t.cache->device_sets);
    if (r == 0) r = MSET_ReloadMediaSets(t.cache->media_sets);
  } else if (bits & (1u << 1)) {
    r = MSET_ReloadMediaSets(t.cache->media_sets);
  }
  if (r == 0) r = BuildRows(w);
  if (r != 0) {
    ERR_Report(r, kTitleNotInitialized);
    CloseWindow(w);
    // Reselect must not run now, as it uses the cache that closing the window gives up.
    return;
  }
  Reselect(w, name);
}

long ListHandler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE: {
      t.list_window = w;
      MediaSetCache* cache = nullptr;
      int16_t r = MSET_OpenMediaSetCache(&cache, w, kList, 0);
      // Stored even when opening failed and it is null; E_DESTROY passes it on for closing, and
      // null is accepted there.
      t.cache = cache;
      if (r == 0) {
        // Set before the headings are placed: the columns line up only in a fixed-pitch font, and
        // PlaceHeadings measures its character width.
        SetWinFont(GetControl(w, kList), FontOemFixed());
        GUI_SetStatusText("Building Media Set List...");
        r = BuildRows(w);
      }
      if (r != 0) {
        GUI_SetStatusText("");
        ERR_Report(r, kTitleNotInitialized);
        // The window is not registered or subscribed yet; E_DESTROY copes with the missing
        // subscription.
        CloseWindow(w);
        break;
      }
      const WINDOW list = GetControl(w, kList);
      if (ListCount(list) > 0) {
        GUI_FitListHeight(w, kList);
        ListSelect(list, 0, true);
      }
      EnableRowButtons(w);
      PlaceHeadings(w);
      GUI_RegisterWindow(w, nullptr, kWindowFlags);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), GUI_kPlaceShowControls | GUI_kPlaceFocus);
      const Rect outer = GetOuterRect(w);
      GUI_SetTrackSize(w, outer.right - outer.left, 120, 0, 0);
      SetFocusWin(list);
      GUI_SetStatusText("");
      GUI_UpdateMenus(0);
      // Subscribed last, when the cache and rows a notification works on are in place.
      NTF_Subscribe(w, kNotifyMask, &t.subscription);
      break;
    }
    case E_DESTROY:
      // Notifications end before the cache they use is closed.
      if (t.subscription >= 0) NTF_Unsubscribe(t.subscription);
      t.subscription = -1;
      MSET_CloseMediaSetCache(t.cache);
      t.cache = nullptr;
      GUI_UnregisterWindow(w);
      GUI_ActivateWindow(SHL_State()->task);
      SHL_State()->help_context = 0;
      if (t.list_window == w) t.list_window = 0;
      MED_CloseInfoDialogs();
      GUI_UpdateMenus(0);
      break;
    case E_FOCUS:
      if (ev->focus_gained) {
        GUI_BringToFront(w, 0);
        SHL_State()->help_context = 49189;
      } else {
        SHL_State()->help_context = 0;
      }
      break;
    case E_SIZE: {
      const WINDOW list = GetControl(w, kList);
      if (list == 0) break;
      Rect r = GetOuterRect(list);
      const Rect client = GetClientRect(w);
      // Leaves 10 free below the list but keeps the list at least 10 high. With its top at 60, a
      // client bottom of 300 gives 290 and one of 50 gives 70.
      r.bottom = static_cast<int16_t>(std::max<int>(r.top + 10, client.bottom - 10));
      MoveWin(list, r);
      break;
    }
    case E_UPDATE: FillClient(w, GUI_SysColor(win::COLOR_BTNFACE)); break;
    case E_CLOSE: CloseWindow(w); break;
    case E_CHAR:
      if (ev->key == '\r' || ev->key == '\n') {
        ListButton(w, 1);
      } else {
        GUI_HandleKey(w, ev);
      }
      break;
    case E_COMMAND:
      switch (ev->tag) {
        // Commands 1051 to 1054 match buttons 1 to 4, but 1055 is button 6.
        case 1051: ListButton(w, 1); break;
        case 1052: ListButton(w, 2); break;
        case 1053: ListButton(w, 3); break;
        case 1054: ListButton(w, 4); break;
        case 1055: ListButton(w, 6); break;
        // The cache has reloaded its records by now; the rows are rebuilt in Notified.
        case MSET_kRefreshCommand: break;
        default: SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control); break;
      }
      break;
    case E_CONTROL:
      if (ev->ctl.id == kList) {
        if (ev->ctl.sub == CS_DOUBLE) ListButton(w, 1);
      } else if (ev->ctl.sub == CS_PRESS) {
        ListButton(w, ev->ctl.id);
      }
      break;
    case E_USER:
      if (ev->user_id == NTF_kUserEvent && t.cache != nullptr) Notified(w, ev->user_data);
      break;
    default: break;
  }
  return 0;
}

// --- New Media Set and its password -----------------------------------------------------------

void Upper32(const char* text, char out[MSET_kPasswordSize]) {
  // The zero fill matters because the two passwords are compared over all 32 bytes. A password of
  // 32 characters leaves no NUL, so the result must not be read as a C string.
  std::memset(out, 0, MSET_kPasswordSize);
  for (size_t i = 0; i < MSET_kPasswordSize && text[i] != 0; ++i)
    out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
}

void ClearPasswords(MediaSetCache* c) {
  std::memset(c->password, 0, sizeof c->password);
  std::memset(c->reentered, 0, sizeof c->reentered);
}

// Creates the set the dialog describes; 0, or the code (already reported).
int16_t CreateMediaSet(WINDOW w, MediaSetCache* c) {
  char typed[MSET_kMaxNameChars + 1] = {};
  GUI_GetControlText(w, 6, typed, sizeof typed);
  std::string name(typed);
  // Blanks go at both ends and stay inside. Two blanks, Daily and one more blank give a first
  // position of 2, a last of 6 and a length of 5.
  const size_t first = name.find_first_not_of(" \t\r\n");
  name = first == std::string::npos ? "" : name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
  if (name.empty()) {
    ERR_Report(MSET_kBadName, kTitleNotCreated);
    return MSET_kBadName;
  }
  int index = ListFirstSelected(GetControl(w, 8));
  DEV_tDeviceSetEntry e{};
  // The device list was filled with type -1, so its row number is looked up with -1 as well;
  // another type would count different entries.
  const bool have = index >= 0 && DEV_GetNthDeviceSet(c->device_sets, -1, DEV_kMaskListed, &index, &e) == 0;
  // Declining returns 0 like a success, though nothing is created. Going ahead leaves the media
  // type and default device set at 0.
  if (!have && !AskYesNo(w, kNoDevices)) return 0;
  MSET_tMediaSet rec{};
  NameField(name, rec.name);
  rec.media_type = have ? static_cast<uint16_t>(e.type) : 0;
  rec.client_access = 0;
  rec.default_device_set = have ? e.id : 0;
  char set_field[MSET_kNameSize], subset_field[MSET_kNameSize] = {};
  NameField(name, set_field);
  // Only kNoSuchMedia lets the creation go on. A result of 0 means the name is taken and becomes
  // kSetExists; other codes are reported as they came.
  int16_t r = MCALL_MediaExists(set_field, subset_field);
  if (r == 0) r = kSetExists;
  if (r != kNoSuchMedia) {
    ERR_Report(r, kTitleNotCreated);
    return r;
  }
  // The password leaves the console scrambled, keyed by the set's name; the names go
  // scrambled with the fixed key.
  uint8_t password[MSET_kPasswordSize];
  // The existence check needed the plain name, so set_field is scrambled in place only after it.
  // rec.name stays plain, as it is the key for the password and part of the record passed on.
  std::memcpy(password, c->password, sizeof password);
  PWD_ScrambleWithName(password, sizeof password, rec.name, sizeof rec.name);
  PWD_ScrambleFixed(reinterpret_cast<uint8_t*>(set_field), sizeof set_field);
  PWD_ScrambleFixed(reinterpret_cast<uint8_t*>(subset_field), sizeof subset_field);
  r = MCALL_UnitCreate(set_field, subset_field, password, &rec);
  // The local copy and both cache buffers are wiped before the result is looked at, so a failed
  // creation clears them too.
  std::memset(password, 0, sizeof password);
  ClearPasswords(c);
  if (r != 0) {
    ERR_Report(r, kTitleNotCreated);
    return r;
  }
  // The new set becomes the preferences' media set, its name cut if need be to leave room for the
  // NUL.
  if (PRF_tBlock* p = PRF_Working()) {
    std::memset(p->media_set, 0, sizeof p->media_set);
    std::memcpy(p->media_set, name.data(), std::min(name.size(), sizeof p->media_set - 1));
    PRF_SavePreferences(0);
  }
  MSET_RefreshCaches();
  return 0;
}

void ReentryAnswered(WINDOW w, MediaSetCache* c) {
  // Both buffers come from Upper32, so case does not count: Secret and SECRET match. On a mismatch
  // the dialog stays open with an emptied password field. On a match it closes whatever
  // CreateMediaSet returns, since failures have been reported there.
  if (std::memcmp(c->password, c->reentered, MSET_kPasswordSize) != 0) {
    ERR_Report(MSET_kPasswordsDiffer, kTitleNotCreated);
    GUI_SetControlText(w, 10, "");
    SetFocusWin(GetControl(w, 10));
    ClearPasswords(c);
    return;
  }
  CreateMediaSet(w, c);
  CloseWindow(w);
}

long NewHandler(WINDOW w, Event* ev) {
  MediaSetCache* c = t.dialog_cache;
  switch (ev->type) {
    case E_CREATE: {
      t.new_dialog = w;
      if (c == nullptr) {
        ERR_Report(MSET_kBadControl, kTitleMediaJob);
        CloseWindow(w);
        break;
      }
      SetTextLimit(GetControl(w, 6), static_cast<int>(MSET_kMaxNameChars));
      SetTextLimit(GetControl(w, 10), static_cast<int>(MSET_kPasswordSize));
      SetWinFont(GetControl(w, 10), FontOemFixed());
      // A list that cannot be filled ends the dialog here. A list with no row selected is let
      // through, and CreateMediaSet asks about it.
      if (DEV_FillDeviceSetList(w, 8, c->device_sets, -1, 0) != 0) {
        ERR_Report(DEV_kNoSets, kTitleNotCreated);
        CloseWindow(w);
        break;
      }
      ClearPasswords(c);
      GUI_RegisterWindow(w, nullptr, kDialogFlags);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
      SetFocusWin(GetControl(w, 6));
      break;
    }
    case E_DESTROY:
      GUI_UnregisterWindow(w);
      if (t.new_dialog == w) t.new_dialog = 0;
      // Also wipes a password left behind by a cancelled re-entry. The cache is still there,
      // because the opener clears dialog_cache only after the modal run.
      if (c != nullptr) ClearPasswords(c);
      break;
    case E_FOCUS:
      if (ev->focus_gained) GUI_BringToFront(w, 0);
      break;
    case E_UPDATE: FillClient(w, GUI_SysColor(win::COLOR_BTNFACE)); break;
    case E_CLOSE: CloseWindow(w); break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_USER:
      // Only noted here, because the re-entry dialog that sends this is still open. The OK branch
      // acts on it once invoke has returned.
      if (ev->user_id == 3) t.reentry_done = true;
      break;
    case E_CONTROL:
      if (ev->ctl.sub != CS_PRESS || c == nullptr) break;
      switch (ev->ctl.id) {
        case 1: {
          char typed[MSET_kPasswordSize + 1] = {};
          GUI_GetControlText(w, 10, typed, sizeof typed);
          Upper32(typed, c->password);
          std::memset(typed, 0, sizeof typed);
          // An empty password needs no re-entry, so the set is created at once.
          if (c->password[0] == 0) {
            CreateMediaSet(w, c);
            CloseWindow(w);
            break;
          }
          PasswordRequest request{c->reentered, w};
          // Cleared first, so that a cancelled re-entry is not taken for an earlier answer. After
          // a cancel this dialog stays open with what was typed.
          t.reentry_done = false;
          invoke(MSET_kPasswordDialog, reinterpret_cast<uintptr_t>(&request));
          // The re-entry dialog has closed: act on its answer here, outside its own loop.
          if (t.reentry_done) {
            t.reentry_done = false;
            ReentryAnswered(w, c);
          }
          break;
        }
        case 2: CloseWindow(w); break;
        case 3: {
          invoke(DEV_kDeviceSetsDialog, 0);
          // The device sets may have changed in the dialog just closed, so the cache is reloaded
          // before the list is filled from it.
          int16_t r = DEV_ReloadDeviceSetCache(c->device_sets);
          if (r == 0) r = DEV_FillDeviceSetList(w, 8, c->device_sets, -1, 0);
          if (r != 0) {
            ERR_Report(r, kTitleNotCreated);
            CloseWindow(w);
          }
          break;
        }
        case 4: GUI_ShowHelp(49190); break;
        default: break;
      }
      break;
    default: break;
  }
  return 0;
}

long PasswordHandler(WINDOW w, Event* ev) {
  PasswordRequest* r = t.request;
  switch (ev->type) {
    case E_CREATE:
      t.password_dialog = w;
      SetTextLimit(GetControl(w, 3), 33);
      SetWinFont(GetControl(w, 3), FontOemFixed());
      GUI_RegisterWindow(w, nullptr, GUI_kEnterDefault | GUI_kEscCancel);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
      SetFocusWin(GetControl(w, 3));
      break;
    case E_DESTROY:
      GUI_UnregisterWindow(w);
      if (t.password_dialog == w) t.password_dialog = 0;
      break;
    case E_FOCUS:
      if (ev->focus_gained) GUI_BringToFront(w, 0);
      break;
    case E_UPDATE: FillClient(w, GUI_SysColor(win::COLOR_BTNFACE)); break;
    case E_CLOSE:
      // Closing or cancelling sends no event, so the New Media Set dialog creates nothing.
      if (r != nullptr) std::memset(r->reentered, 0, MSET_kPasswordSize);
      CloseWindow(w);
      break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_CONTROL:
      if (ev->ctl.sub != CS_PRESS) break;
      if (ev->ctl.id == 1 && r != nullptr) {
        char typed[34] = {};
        GUI_GetControlText(w, 3, typed, sizeof typed);
        Upper32(typed, r->reentered);
        std::memset(typed, 0, sizeof typed);
        // The answer already lies in the cache's buffer; the event only tells the New Media Set
        // dialog that there is one. It must go out before this dialog closes, as the flag is read
        // right after.
        Event user;
        user.type = E_USER;
        user.user_id = 3;
        SendEvent(r->dialog, &user);
        CloseWindow(w);
      } else if (ev->ctl.id == 2) {
        if (r != nullptr) std::memset(r->reentered, 0, MSET_kPasswordSize);
        CloseWindow(w);
      }
      break;
    default: break;
  }
  return 0;
}

// --- Media Set Properties ---------------------------------------------------------------------

long PropertiesHandler(WINDOW w, Event* ev) {
  MediaSetCache* c = t.dialog_cache;
  switch (ev->type) {
    case E_CREATE: {
      t.properties = w;
      MSET_tMediaSet rec{};
      int index = -1;
      // The selection is read from the control of the cache's own window, not from this dialog, so
      // the row selected there decides which set is shown and changed.
      if (c == nullptr || !MSET_GetSelectedMediaSet(c, &index, &rec)) {
        ERR_Report(MSET_kBadControl, kTitleMediaJob);
        CloseWindow(w);
        break;
      }
      // Button 13 is usable only while box 12 is checked, so it starts disabled.
      GUI_EnableControl(w, 13, false);
      if (ROT_FindRotation(rec.name)) {
        // A rotating set stays one: its rotation can be defined again, not switched off here.
        CheckControl(GetControl(w, 12), true);
        GUI_EnableControl(w, 13, true);
        GUI_EnableControl(w, 12, false);
      }
      // Read/write (1) checks button 9, read-only (2) button 10 and other values button 11. OK
      // turns the buttons back into the same numbers, with 11 giving 0.
      CheckRadio(w, 9, 11, rec.client_access == 1 ? 9 : rec.client_access == 2 ? 10 : 11);
      GUI_SetControlText(w, 5, DEV_TypeName(rec.media_type));
      int at = -1;
      MSET_FindDefaultDeviceSet(c, index, &at, nullptr);
      DEV_FillDeviceSetList(w, 7, c->device_sets, rec.media_type, rec.default_device_set);
      const std::string title = "Media Set Properties - " + NameOf(rec);
      SetTitle(w, title);
      GUI_RegisterWindow(w, nullptr, kDialogFlags);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
      break;
    }
    case E_DESTROY:
      GUI_UnregisterWindow(w);
      if (t.properties == w) t.properties = 0;
      break;
    case E_FOCUS:
      if (ev->focus_gained) GUI_BringToFront(w, 0);
      break;
    case E_UPDATE: FillClient(w, GUI_SysColor(win::COLOR_BTNFACE)); break;
    case E_CLOSE: CloseWindow(w); break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_CONTROL: {
      if (ev->ctl.sub != CS_PRESS || c == nullptr) break;
      const int id = ev->ctl.id;
      if (id >= 9 && id <= 11) {
        CheckRadio(w, 9, 11, id);
      } else if (id == 12) {
        // The check mark is switched here and button 13 follows it. OK does not read this box, so
        // checking it changes nothing until button 13 is used.
        const bool on = !IsChecked(GetControl(w, 12));
        CheckControl(GetControl(w, 12), on);
        GUI_EnableControl(w, 13, on);
      } else if (id == 1) {
        // Read again, not kept from E_CREATE, because button 13 may have reloaded the list since.
        // The whole record is written back, so the name and media type return as they were loaded.
        MSET_tMediaSet rec{};
        int index = -1;
        if (!MSET_GetSelectedMediaSet(c, &index, &rec)) {
          ERR_Report(MSET_kBadControl, kTitleMediaJob);
          CloseWindow(w);
          break;
        }
        char device[41] = {};
        const WINDOW list = GetControl(w, 7);
        const int row = ListFirstSelected(list);
        if (row >= 0) GUI_ListGetItem(list, row, device, sizeof device, false);
        // The list yields only the row's text, so the device set's id is looked up by name.
        uint32_t id_found = 0;
        DEV_FindDeviceSetByName(c->device_sets, device, &id_found);
        rec.default_device_set = id_found;
        rec.client_access = IsChecked(GetControl(w, 10)) ? 2 : IsChecked(GetControl(w, 9)) ? 1 : 0;
        if (PRF_tBlock* p = PRF_Working()) {
          std::memset(p->media_set, 0, sizeof p->media_set);
          std::memcpy(p->media_set, rec.name, std::min(strnlen(rec.name, sizeof rec.name), sizeof p->media_set - 1));
          PRF_SavePreferences(0);
        }
        const int16_t r = MCALL_SetProperties(rec.name, &rec);
        if (r != 0) ERR_Report(r, kTitleMediaJob);
        // Done after a failure as well, so the caches show what the server holds and not what was
        // asked for.
        MSET_RefreshCaches();
        CloseWindow(w);
      } else if (id == 2) {
        CloseWindow(w);
      } else if (id == 3) {
        GUI_ShowHelp(49191);
      } else if (id == 13) {
        MSET_tMediaSet rec{};
        int index = -1;
        if (!IsChecked(GetControl(w, 12))) {
          ERR_Report(kNoRotation, kTitleRotation);
        } else if (!MSET_GetSelectedMediaSet(c, &index, &rec) || rec.name[0] == 0) {
          ERR_Report(kNoSetName, kTitleRotation);
        } else {
          // Window 546 is handed a pointer to the name inside the preferences, so the name must be
          // put there before the call. Without a preferences block it gets an empty name.
          if (PRF_tBlock* p = PRF_Working()) {
            std::memset(p->media_set, 0, sizeof p->media_set);
            std::memcpy(p->media_set, rec.name, std::min(strnlen(rec.name, sizeof rec.name), sizeof p->media_set - 1));
            PRF_SavePreferences(0);
          }
          invoke(546, reinterpret_cast<uintptr_t>(PRF_Working() ? PRF_Working()->media_set : ""));
          MSET_RefreshCaches();
        }
      }
      break;
    }
    default: break;
  }
  return 0;
}

}  // namespace

uintptr_t MSET_OpenMediaSetList(uintptr_t) {
  // One list window per thread: a second call raises the open one and returns its handle.
  if (t.list_window != 0) {
    GUI_BringToFront(t.list_window, 0);
    BringToFront(t.list_window);
    return t.list_window;
  }
  const WINDOW w = CreateResWin(W_MODELESS, MSET_kListWindow, SHL_State()->task, kAllEvents, &ListHandler, 0);
  // ListHandler may close the window during its create event; the caller then gets 0 instead of a
  // dead handle.
  return IsAlive(w) ? w : 0;
}

uintptr_t MSET_OpenNewMediaSet(uintptr_t cache) {
  // Set before CreateModal because the create event already needs it, and cleared afterwards
  // because the cache belongs to the caller.
  t.dialog_cache = reinterpret_cast<MediaSetCache*>(cache);
  const WINDOW w = CreateModal(MSET_kNewDialog, kAllEvents, &NewHandler, 0);
  t.dialog_cache = nullptr;
  return w;
}

uintptr_t MSET_OpenMediaSetPassword(uintptr_t request) {
  // The request is the caller's local variable, so the pointer is dropped as soon as the dialog
  // has ended.
  t.request = reinterpret_cast<PasswordRequest*>(request);
  const WINDOW w = CreateModal(MSET_kPasswordDialog, kAllEvents, &PasswordHandler, 0);
  t.request = nullptr;
  return w;
}

uintptr_t MSET_OpenMediaSetProperties(uintptr_t cache) {
  t.dialog_cache = reinterpret_cast<MediaSetCache*>(cache);
  const WINDOW w = CreateModal(MSET_kPropertiesDialog, kAllEvents, &PropertiesHandler, 0);
  t.dialog_cache = nullptr;
  return w;
}

xvt::WINDOW MSET_MediaSetListWindow() { return t.list_window; }
xvt::WINDOW MSET_NewMediaSetDialog() { return t.new_dialog; }
xvt::WINDOW MSET_PasswordDialog() { return t.password_dialog; }
xvt::WINDOW MSET_PropertiesDialog() { return t.properties; }
MediaSetCache* MSET_ListCache() { return t.cache; }

void MSET_Reset() {
  // Emptied first, so that t.cache no longer points at the cache MSET_ResetCaches is about to
  // delete.
  t = State{};
  MSET_ResetCaches();
  MED_InfoReset();
  IMP_Reset();
  ROT_Reset();
}

KV_PROGRAM_END
