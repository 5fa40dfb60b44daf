// Cataloged Media (578), Media Information (563) and Session List (564) (med_info.h).
#include "admin/media/med_info.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "admin/media/imp_import.h"
#include "admin/media/med_names.h"
#include "admin/media/media_calls.h"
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
#include "common/util/fmt.h"
#include "common/util/u64.h"
#include "platform/win16/dialog.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"

// Runs three modal dialogs: the cartridges of the selected media set, the details and sessions of
// one medium, and the clients of one session. Each opener puts its argument in the thread's state
// t, runs CreateModal and clears the pointer afterwards, so the handlers may use it while the
// dialog lives. Data arrives from the server as flat byte records that are decoded at fixed
// offsets when shown. A chosen row leads on: OpenDetails builds a request for the second dialog,
// OpenSession a session block for the third. For a medium still in its drive, an identify job
// polled by timer delivers the record later through MED_ShowIdentifiedMedium.
KV_PROGRAM_BEGIN

using namespace xvt;

namespace {

constexpr uint16_t kTitleList = 86, kTitleMediaJob = 44, kTitleDetails = 27, kTitleMemory = 28, kTitleNoMedium = 31,
                   kTitleSessions = 33, kTitleNotStarted = 17;
constexpr int16_t kNotRotated = 3109, kNotInRotation = 3110, kNoMediumRead = 2864, kNoName = 2875;
constexpr uint16_t kDialogFlags = GUI_kEnterDefault | GUI_kEscCancel | GUI_kHelpButton;
constexpr int kPlaceFlags = GUI_kPlaceCentre | GUI_kPlaceShowControls | GUI_kPlaceFocus;
// A session block is one record of kSessionSize bytes followed by kClientSize bytes for each
// client. With 3 clients that is 134 + 3 * 72 = 350 bytes.
constexpr size_t kNameSize = 128, kSessionSize = 134, kClientSize = 72;

constexpr char kReallyDelete[] =
    "Deleting a cartridge erases all information about the cartridge from the Library Database.  Do you really want "
    "to delete the cartridge?";

// Little-endian fields of the records the server sends as bytes.
int16_t S16At(const uint8_t* p, size_t at) { return static_cast<int16_t>(p[at] | (p[at + 1] << 8)); }
uint16_t U16At(const uint8_t* p, size_t at) { return static_cast<uint16_t>(p[at] | (p[at + 1] << 8)); }
uint32_t U32At(const uint8_t* p, size_t at) {
  return static_cast<uint32_t>(p[at]) | (static_cast<uint32_t>(p[at + 1]) << 8) |
         (static_cast<uint32_t>(p[at + 2]) << 16) | (static_cast<uint32_t>(p[at + 3]) << 24);
}
// The low half comes first: for offset 336, bytes 336 to 339 give the low 32 bits and 340 to 343
// the high ones.
uint64_t U64At(const uint8_t* p, size_t at) {
  return static_cast<uint64_t>(U32At(p, at)) | (static_cast<uint64_t>(U32At(p, at + 4)) << 32);
}
// Walks by pointer from seconds through nine consecutive 16-bit members, so ZNT_tDateTime must
// keep that layout. A time takes 18 bytes in a record, which is why the four times of the info
// record stand at 228, 246, 264 and 282.
ZNT_tDateTime TimeAt(const uint8_t* p, size_t at) {
  ZNT_tDateTime t;
  int16_t* f = &t.seconds;
  for (int i = 0; i < 9; ++i) f[i] = S16At(p, at + 2 * static_cast<size_t>(i));
  return t;
}

// Info record offsets.
constexpr size_t kInfoNumber = 224, kInfoCreated = 228, kInfoModified = 246, kInfoFirstFormat = 264,
                 kInfoLastFormat = 282, kInfoSessions = 324, kInfoFormat = 326, kInfoCapacity = 336, kInfoUsed = 344,
                 kInfoFlags = 354;
// Bits of the word at kInfoFlags. The first turns "Partial" into "Full" in a cartridge row; the
// second lets the capacity bar appear for a medium that was read from a drive.
constexpr uint16_t kFull = 0x8, kCapacityValid = 0x10;

std::string SizeText(uint64_t v) {
  U64 u;
  U64_Set(&u, static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v));
  char text[kFMT_SizeSize] = {};
  FMT_Size(&u, text);
  return text;
}

// The size text's number and its unit letter: "1,234MB", "120KB".
std::string SizeWithUnit(uint64_t v) {
  const std::string t = SizeText(v);
  const size_t blank = t.find(' ');
  const std::string number = t.substr(0, blank);
  // The last character is taken as the unit, so a text "120 K" gives "120" and 'K', joined to
  // "120KB". If the text is empty or ends in a blank, just "B" follows the number.
  const char unit = t.empty() ? ' ' : t.back();
  return number + (unit == ' ' ? "" : std::string(1, unit)) + "B";
}

// The three dots count towards max: a name of 20 characters cut to 18 keeps its first 15. max must
// be at least 3, or the subtraction wraps round; the callers pass 12 and 18.
std::string Cut(const std::string& s, size_t max) {
  return s.size() <= max ? s : s.substr(0, max - 3) + "...";
}

std::string DateTimeText(const ZNT_tDateTime& t) {
  char buffer[80] = {};
  INTL_FormatDateTime(buffer, &t);
  return buffer;
}

// No is the default button, so pressing Enter without reading does not confirm. Whatever else the
// box returns counts as a refusal too.
bool AskYesNo(WINDOW w, const char* text) {
  return GUI_MessageBox(w, text, nullptr, win::MB_YESNO | win::MB_DEFBUTTON2 | win::MB_ICONQUESTION) == win::IDYES;
}

// --- Cataloged Media -----------------------------------------------------------------------------

struct Cataloged {
  WINDOW dialog = 0;
  // Borrowed from the caller of MSET_OpenCatalogedMedia and null again once the modal call
  // returns.
  MediaSetCache* cache = nullptr;
  // Runs parallel to the list: row i shows names[i], so a row must be removed from both. When a
  // location query stops the filling early there are more names than rows, but the rows shown
  // still match the front of the vector.
  std::vector<std::array<char, kNameSize>> names;
  // -1 means not subscribed; E_DESTROY relies on this when creation failed before the subscription
  // was made.
  int16_t subscription = -1;
  // The rows' set has a rotation, and its permanent storage location (read with the rows: a
  // click in the list asks no server).
  bool rotated = false;
  // Empty for a set without a rotation, which EndsWith treats as no match.
  std::string permanent;
};

// What the Media Information dialog works on. The request belongs to the caller; the two byte
// vectors belong to the dialog and are emptied when it is destroyed.
struct InfoState {
  WINDOW dialog = 0;
  MediaRequest* request = nullptr;
  std::vector<uint8_t> info;           // 388 bytes once read
  // In list order: the session of row i starts at byte i * 134, which OpenSession depends on.
  std::vector<uint8_t> sessions;       // 134 bytes each
  int percent = 0;
  // Stays false until a record with a usable capacity has been shown; DrawBar paints nothing
  // before that.
  bool bar = false;
  bool polling = false;                // a poll of the identify job is on its way
};

// Passed by address from OpenSession to the session dialog: the medium's name, needed for the file
// counts, and the raw session block.
struct SessionRef {
  char medium[kNameSize];
  std::vector<uint8_t> block;
};

struct State {
  Cataloged carts;
  InfoState info;
  WINDOW session_dialog = 0;
  // Storage that outlives OpenSession's own variables. open_reference below is the pointer the
  // dialog reads, set just for the duration of its modal call.
  SessionRef reference{};
  SessionRef* open_reference = nullptr;
};
// One set of dialogs per thread. Handles of 0 mean closed, and the openers test them to bring an
// open dialog forward instead of creating a second.
thread_local State t;

void SetTotal(WINDOW w, int n) {
  char text[48];
  std::snprintf(text, sizeof text, "Total of %d cartridge(s)", n);
  GUI_SetControlText(w, 13, text);
}

// An empty result means that no set is selected. The length is bounded because the name may fill
// its field without a terminating zero.
std::string SelectedSetName(MediaSetCache* c) {
  MSET_tMediaSet rec{};
  int index = -1;
  if (!MSET_GetSelectedMediaSet(c, &index, &rec)) return "";
  return std::string(rec.name, strnlen(rec.name, sizeof rec.name));
}

// Pads with zeros to the full 128 bytes. At most 127 characters are copied, so the field ends in a
// zero even when a longer name is cut.
void NameField(const std::string& s, char field[kNameSize]) {
  std::memset(field, 0, kNameSize);
  std::memcpy(field, s.data(), std::min(s.size(), kNameSize - 1));
}

// Builds one fixed-pitch line: cartridge, creation date, format, status, location. The location
// must stay last and unpadded, because CartButtons recognises it by the end of the row's text.
std::string CartridgeRow(const char* name, const uint8_t* info, const std::string& location) {
  char set[55] = {}, subset[55] = {}, medium[21] = {};
  MED_SplitMediaName(name, set, subset);
  MED_GetMediaNamePart(name, medium);
  // "Cart 3" shows as "3"; a name of five characters or fewer shows whole.
  const size_t len = std::strlen(medium);
  std::string column = len > 5 ? std::string(medium + 5) : std::string(medium);
  // A subset goes in front in a column of twelve: "Weekly_Full_Backup" becomes "Weekly_Fu..."
  // before the cartridge's number, so the numbers stay aligned.
  if (subset[0] != 0) {
    char with[80];
    std::snprintf(with, sizeof with, "%-12s %s", Cut(subset, 12).c_str(), column.c_str());
    column = with;
  }
  const ZNT_tDateTime created = TimeAt(info, kInfoCreated);
  const int16_t sessions = S16At(info, kInfoSessions);
  // The session count is tested before the flag, so a medium without sessions reads "Empty" even
  // if its full bit is set.
  const char* status = sessions <= 0 ? "Empty" : (U16At(info, kInfoFlags) & kFull) ? "Full" : "Partial";
  // The year shows as two digits, whatever the century.
  char row[200];
  // Months count from 0 in the record, hence the + 1. Adding 100 before the second remainder keeps
  // a negative year from printing a minus sign: -1 gives 99.
  std::snprintf(row, sizeof row, " %-14s %02d/%02d/%02d  %-12s %-10s %s", column.c_str(), created.month + 1, created.day,
                ((created.years % 100) + 100) % 100, MED_FormatName(S16At(info, kInfoFormat)), status, location.c_str());
  return row;
}

// Where a cartridge of a rotated set is: 0 and its location ("Not Rotated" for 3109 and 3110),
// or the query's failure.
int16_t LocationOf(const char* name, std::string* location) {
  char text[ROT_kLocationSize + 1] = {};
  const int16_t r = MCALL_MediaLocation(name, text, sizeof text);
  if (r == kNotRotated || r == kNotInRotation) {
    *location = "Not Rotated";
    return 0;
  }
  // On any other failure *location keeps what the caller had put there, and the code goes back to
  // be reported.
  if (r == 0) *location = std::string(text, strnlen(text, sizeof text));
  return r;
}

// An empty tail does not match, although every string formally ends with one. Without that test a
// set whose permanent location is empty would have its Permanent Storage button disabled for each
// cartridge.
bool EndsWith(const std::string& s, const std::string& tail) {
  return !tail.empty() && s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Sets the buttons from the current list and selection, so it has to run after each rebuild,
// deletion or change of selection.
void CartButtons(WINDOW w) {
  Cataloged& c = t.carts;
  const WINDOW list = GetControl(w, 1);
  const bool rows = ListCount(list) > 0;
  GUI_EnableControl(w, 4, rows);
  GUI_EnableControl(w, 5, rows);
  // Permanent storage: a rotated cartridge still in its rotation.
  bool movable = false;
  const int row = ListFirstSelected(list);
  // The index is checked against the names as well as the list, since the two need not be equally
  // long.
  if (rows && row >= 0 && row < static_cast<int>(c.names.size())) {
    char set[55] = {}, subset[55] = {};
    MED_SplitMediaName(c.names[static_cast<size_t>(row)].data(), set, subset);
    const std::string text = ListGet(list, row);
    // The row's own text tells where the cartridge is. If the permanent location is "Vault", a row
    // ending in "Vault" has already been moved and one ending in "Not Rotated" has nothing to
    // leave; both disable the button.
    movable = subset[0] != 0 && c.rotated && !EndsWith(text, "Not Rotated") && !EndsWith(text, c.permanent);
  }
  GUI_EnableControl(w, 6, movable);
}

// False when the dialog cannot stay open.
bool BuildCartridgeRows(WINDOW w) {
  // Works in two passes: first the names of all subsets are collected, then each name is asked for
  // its record and, in a rotated set, its location. The list is cleared and the total set to 0
  // beforehand, so the early returns leave an empty list and not stale rows.
  Cataloged& c = t.carts;
  const WINDOW list = GetControl(w, 1);
  ListSuspend(list);
  ListClear(list);
  ListResume(list);
  SetTotal(w, 0);
  c.rotated = false;
  c.permanent.clear();
  const std::string set = SelectedSetName(c.cache);
  if (set.empty()) return true;
  std::vector<char> subsets;
  uint32_t subset_count = 0, count = 0;
  if (MSET_CountCartridges(set.c_str(), &subsets, &subset_count, &count) != 0) return false;
  c.names.clear();
  if (count == 0) return true;
  char set_field[kNameSize];
  NameField(set, set_field);
  for (uint32_t s = 0; s < subset_count; ++s) {
    const char* subset = subsets.data() + static_cast<size_t>(s) * kNameSize;
    uint32_t n = 0;
    int16_t r = MCALL_MediaNameCount(set_field, subset, &n);
    if (r == 0 && n > 0) {
      // One slot more than counted, so a medium added between the two calls still fits. The loop
      // stops at the smaller of got and n + 1, which keeps it inside the buffer whatever count
      // comes back.
      std::vector<char> names(static_cast<size_t>(n + 1) * kNameSize, 0);
      uint32_t got = n + 1;
      r = MCALL_MediaNames(set_field, subset, names.data(), n + 1, &got);
      for (uint32_t i = 0; r == 0 && i < std::min(got, n + 1); ++i) {
        std::array<char, kNameSize> e{};
        std::memcpy(e.data(), names.data() + static_cast<size_t>(i) * kNameSize, kNameSize);
        c.names.push_back(e);
      }
    }
    if (r != 0) {
      ERR_Report(r, kTitleList);
      return false;
    }
  }
  // Looked up once for the whole set. ROT_PermanentLocation takes no argument, so it is asked
  // directly after this lookup and only when a rotation was found.
  const bool rotated = ROT_FindRotation(set.c_str());
  c.rotated = rotated;
  c.permanent = rotated ? ROT_PermanentLocation() : std::string();
  ListSuspend(list);
  for (const auto& name : c.names) {
    uint8_t info[MCALL_kMediumInfoSize] = {};
    const int16_t r = MCALL_MediumInfo(name.data(), nullptr, info);
    if (r != 0) {
      // Drawing has to be resumed on this way out as well, to pair with the ListSuspend before the
      // loop.
      ListResume(list);
      ERR_Report(r, kTitleList);
      return false;
    }
    std::string location = "Not Rotated";
    if (rotated) {
      if (const int16_t l = LocationOf(name.data(), &location); l != 0) {
        // The rows so far stay.
        ERR_Report(l, kTitleList);
        // Leaves the loop but not the function: the dialog stays open, and the total below counts
        // the rows shown, not the names collected.
        break;
      }
    }
    GUI_ListAdd(list, -1, CartridgeRow(name.data(), info, location).c_str(), false);
  }
  ListResume(list);
  // Selecting the first row gives the buttons something to act on; the caller is expected to run
  // CartButtons next.
  if (ListCount(list) > 0) ListSelect(list, 0, true);
  SetTotal(w, ListCount(list));
  return true;
}

// Turns the selected row into a request for the details dialog. It needs a device set to go with
// the medium: the default one of the media set or, failing that, the first listed one for its
// media type.
void OpenDetails(WINDOW w) {
  Cataloged& c = t.carts;
  const int row = ListFirstSelected(GetControl(w, 1));
  if (row < 0 || row >= static_cast<int>(c.names.size())) return;
  MSET_tMediaSet rec{};
  int index = -1;
  if (!MSET_GetSelectedMediaSet(c.cache, &index, &rec)) return;
  DEV_tDeviceSetEntry e{};
  int at = -1;
  bool have = MSET_FindDefaultDeviceSet(c.cache, index, &at, &e);
  if (!have) {
    int first = 0;
    have = DEV_GetNthDeviceSet(c.cache->device_sets, rec.media_type, DEV_kMaskListed, &first, &e) == 0;
  }
  if (!have) {
    GUI_WarningBox("You need to select a default device");
    return;
  }
  // Lives in this stack frame and is passed by address, so it is valid just until invoke returns.
  MediaRequest request{};
  std::memcpy(request.medium, c.names[static_cast<size_t>(row)].data(), kNameSize);
  std::memcpy(request.second, rec.name, sizeof request.second);
  request.device_set = e.id;
  request.device_type = e.type;
  // Mode 1 is a cataloged medium, whose details are read from the database at once; mode 2 would
  // start an identify job on the drive instead.
  request.mode = 1;
  invoke(MED_kInfoDialog, reinterpret_cast<uintptr_t>(&request));
}

// The row disappears only after the job has been accepted. A refused question or a failed
// submission leaves list and names untouched.
void DeleteCartridge(WINDOW w) {
  Cataloged& c = t.carts;
  const WINDOW list = GetControl(w, 1);
  const int row = ListFirstSelected(list);
  if (row < 0 || row >= static_cast<int>(c.names.size())) return;
  if (!AskYesNo(w, kReallyDelete)) return;
  xvt::BringToFront(w);
  if (MSET_SubmitMediaJob(MSET_kMediumNameKind, c.names[static_cast<size_t>(row)].data(), nullptr) != 0) return;
  // Name and row go together, or every later row would act on its neighbour's cartridge.
  c.names.erase(c.names.begin() + row);
  ListDelete(list, row);
  // Keeps the selection in place, or moves it up at the end: deleting row 4 of five leaves four
  // rows, and min(4, 3) selects the new last one.
  if (ListCount(list) > 0) ListSelect(list, std::min(row, ListCount(list) - 1), true);
  SetTotal(w, ListCount(list));
  CartButtons(w);
  MSET_RefreshCaches();
}

// Asks first, moves, then rebuilds the list so that the new location shows. The reminder to carry
// the cartridge comes last, when the move is known to have worked.
void MoveToPermanentStorage(WINDOW w) {
  Cataloged& c = t.carts;
  const int row = ListFirstSelected(GetControl(w, 1));
  if (row < 0 || row >= static_cast<int>(c.names.size())) return;
  // The lookup comes before the question, so the operator is not asked about a cartridge that has
  // no rotation to leave.
  if (!ROT_FindRotation(c.names[static_cast<size_t>(row)].data())) return;
  if (!AskYesNo(w, "Moving a cartridge to the Permanent Storage location will permanently remove it from the Rotation "
                   "scheme for this media set.  It will, however, still be available in the database. Do you wish to "
                   "move this cartridge to Permanent Storage ?")) {
    return;
  }
  const int16_t r = ROT_MoveToPermanentStorage(c.names[static_cast<size_t>(row)].data());
  if (r != 0) {
    ERR_Report(r, 87);
    return;
  }
  // A rebuild is needed because CartButtons judges by the row's text; the old text would leave the
  // button enabled for the cartridge just moved.
  if (!BuildCartridgeRows(w)) {
    CloseWindow(w);
    return;
  }
  CartButtons(w);
  GUI_WarningBox("Don't forget to physically move the cartridge to its Permanent Storage Location!");
}

// Creation fills the list before the window is registered and placed, so a dialog that cannot be
// filled closes without having been set up. Later, notifications, clicks and keys act through the
// same helpers on t.carts.
long CartHandler(WINDOW w, Event* ev) {
  Cataloged& c = t.carts;
  switch (ev->type) {
    case E_CREATE: {
      c.dialog = w;
      SetWinFont(GetControl(w, 1), FontOemFixed());
      const WINDOW import = GetControl(w, 7);
      EnableWin(import, false);
      ShowWin(import, false);
      const std::string set = SelectedSetName(c.cache);
      if (c.cache == nullptr || set.empty()) {
        ERR_Report(MSET_kBadControl, kTitleMediaJob);
        CloseWindow(w);
        break;
      }
      if (!BuildCartridgeRows(w)) {
        CloseWindow(w);
        break;
      }
      SetTitle(w, "Cataloged Media - " + set);
      CartButtons(w);
      GUI_RegisterWindow(w, nullptr, kDialogFlags);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
      // Hidden a second time because the placing above was asked to show the controls.
      ShowWin(import, false);
      GUI_SetDefaultButton(w, 2);
      SetFocusWin(GetControl(w, 1));
      // Comes last, after every exit that closes the window. Bit 0 is the notification that the
      // E_USER case tests for.
      NTF_Subscribe(w, 1u << 0, &c.subscription);
      break;
    }
    case E_DESTROY:
      if (c.subscription >= 0) NTF_Unsubscribe(c.subscription);
      c.subscription = -1;
      c.names.clear();
      GUI_UnregisterWindow(w);
      if (c.dialog == w) c.dialog = 0;
      // The details and session dialogs were reached from this list, so they close with it.
      MED_CloseInfoDialogs();
      break;
    case E_FOCUS:
      if (ev->focus_gained) GUI_BringToFront(w, 0);
      break;
    case E_SIZE: {
      const WINDOW list = GetControl(w, 1);
      if (list == 0) break;
      Rect r = GetOuterRect(list);
      const Rect client = GetClientRect(w);
      // Stretches the list to 10 above the client's lower edge but keeps it at least 10 high. With
      // the list's top at 60 and a client bottom of 40, max(70, 30) gives 70.
      r.bottom = static_cast<int16_t>(std::max<int>(r.top + 10, client.bottom - 10));
      MoveWin(list, r);
      break;
    }
    case E_UPDATE: FillClient(w, GUI_SysColor(win::COLOR_BTNFACE)); break;
    case E_CLOSE: CloseWindow(w); break;
    case E_CHAR:
      // Enter opens the selected cartridge here; passed to GUI_HandleKey it would be treated as a
      // dialog key, and the default button is the one that closes.
      if (ev->key == '\r' || ev->key == '\n') {
        OpenDetails(w);
      } else {
        GUI_HandleKey(w, ev);
      }
      break;
    case E_COMMAND: SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control); break;
    case E_USER:
      if (ev->user_id == NTF_kUserEvent && (ev->user_data & 1u)) {
        // The rebuilt list starts again at its first row, so the operator's earlier selection is
        // not kept.
        if (BuildCartridgeRows(w)) CartButtons(w);
      }
      break;
    case E_CONTROL:
      if (ev->ctl.id == 1) {
        if (ev->ctl.sub == CS_DOUBLE && ListCount(GetControl(w, 1)) > 0) OpenDetails(w);
        if (ev->ctl.sub == CS_SELECT) CartButtons(w);
        break;
      }
      if (ev->ctl.sub != CS_PRESS) break;
      switch (ev->ctl.id) {
        case 2: CloseWindow(w); break;
        case 3: GUI_ShowHelp(49194); break;
        case 4: OpenDetails(w); break;
        case 5: DeleteCartridge(w); break;
        case 6: MoveToPermanentStorage(w); break;
        default: break;
      }
      break;
    default: break;
  }
  return 0;
}

// --- Media Information -----------------------------------------------------------------------------

void ClearLastModified(std::vector<uint8_t>& info) {
  std::memset(info.data() + kInfoModified, 0, sizeof(ZNT_tDateTime));
}

// Needs s.request and a full record in s.info. Returns 0, or the code of a failed location query;
// by then the fields up to 14 have been filled, but the location and the bar have not.
int16_t ShowMediumDetails(WINDOW w) {
  InfoState& s = t.info;
  const MediaRequest* r = s.request;
  GUI_SetControlText(w, 5, "Viewing Details");
  // The default device: the request's set among those of its type, else the first of them.
  uint32_t cache = 0;
  std::string device;
  // If the device sets cannot be opened, the device field just stays blank; the rest of the
  // details do not depend on it.
  if (DEV_OpenDeviceSetCache(&cache) == 0) {
    int i = 0;
    DEV_tDeviceSetEntry e;
    std::string first;
    // The loop has no step of its own: it relies on the call to move i on through the pointer.
    while (DEV_GetNthDeviceSet(cache, r->device_type, DEV_kMaskEvery, &i, &e) == 0) {
      const std::string name(e.name, strnlen(e.name, sizeof e.name));
      if (first.empty()) first = name;
      if (e.id == r->device_set) device = name;
    }
    if (device.empty()) device = first;
    DEV_CloseDeviceSetCache(cache);
  }
  GUI_SetControlText(w, 6, device.c_str());
  GUI_SetControlText(w, 7, DEV_TypeName(r->device_type));
  const uint8_t* info = s.info.data();
  char text[64];
  const int16_t sessions = S16At(info, kInfoSessions);
  // The count comes from the catalog, so for a medium in a drive dashes stand in its place.
  if (r->mode == 1) {
    std::snprintf(text, sizeof text, "%d", sessions);
  } else {
    std::snprintf(text, sizeof text, "----");
  }
  GUI_SetControlText(w, 8, text);
  const uint64_t capacity = U64At(info, kInfoCapacity), used = U64At(info, kInfoUsed);
  GUI_SetControlText(w, 9, SizeWithUnit(capacity).c_str());
  // Differs from the table in MED_FormatName for code 0: "Unknown" here, the product's own format
  // in the cartridge list. A code outside 0 to 6 shows as blank.
  static constexpr const char* kFormats[] = {"Unknown", "Kestrova KV", "DUDU", "DAZederi", "SIDF", "ARCserve",
                                             "Microsoft"};
  const int16_t format = S16At(info, kInfoFormat);
  GUI_SetControlText(w, 11, format >= 0 && format <= 6 ? kFormats[format] : "");
  // Clears the time in the stored record itself, so the field below is formatted from zeros and
  // not from a value that no session stands behind.
  if (sessions == 0) ClearLastModified(s.info);
  GUI_SetControlText(w, 12, DateTimeText(TimeAt(s.info.data(), kInfoFirstFormat)).c_str());
  GUI_SetControlText(w, 13, DateTimeText(TimeAt(s.info.data(), kInfoLastFormat)).c_str());
  GUI_SetControlText(w, 14, DateTimeText(TimeAt(s.info.data(), kInfoModified)).c_str());
  std::string location = "Not Rotated";
  // The record begins with the medium's name, so its address serves as the name.
  if (ROT_FindRotation(reinterpret_cast<const char*>(info))) {
    if (const int16_t l = LocationOf(reinterpret_cast<const char*>(info), &location); l != 0) return l;
  }
  GUI_SetControlText(w, 15, location.c_str());
  // A cataloged medium gets its bar regardless of the flag; one read from a drive needs the bit
  // that marks its capacity as valid.
  s.bar = (U16At(info, kInfoFlags) & kCapacityValid) != 0 || r->mode == 1;
  if (s.bar) {
    // More used than capacity counts as nothing remaining, since the unsigned difference would
    // wrap to a huge size.
    const uint64_t remaining = capacity >= used ? capacity - used : 0;
    GUI_SetControlText(w, 10, SizeWithUnit(remaining).c_str());
    GUI_SetControlText(w, 22, "Cap. remaining");
    s.percent = MED_RemainingPercent(capacity, used);
  }
  // The bar is painted in E_UPDATE, so it takes a repaint for the new percentage to appear.
  Invalidate(w, nullptr);
  return 0;
}

// Fields used from the 134-byte record: name at 0, time at 84, size at 114, type at 122, flags at
// 128, client count at 132. The name is copied to a longer buffer because it may fill all its 80
// bytes.
std::string SessionRow(const uint8_t* rec) {
  char name[81] = {};
  std::memcpy(name, rec, 80);
  const uint16_t flags = U16At(rec, 128);
  const uint32_t type = U32At(rec, 122);
  char letter = '?';
  if (type == 1) letter = 'F';
  if (type == 2) letter = 'I';
  if (type == 3) letter = 'D';
  // Type 0 is shown as 'X' too, unless the word at 130 is 1; in that case, as for types above 4,
  // the '?' remains.
  if (type == 4 || (type == 0 && S16At(rec, 130) != 1)) letter = 'X';
  // The letter stands between two marks driven by separate bits: type 2 with flags 0x90 shows as
  // "<I>", with 0x10 alone as " I>".
  const char marks[4] = {(flags & 0x80) ? '<' : ' ', letter, (flags & 0x10) ? '>' : ' ', 0};
  const std::string size = SizeText(U64At(rec, 114));
  const size_t blank = size.find(' ');
  const char unit = size.empty() ? ' ' : size.back();
  char clients[16];
  std::snprintf(clients, sizeof clients, "%d", S16At(rec, 132));
  char row[200];
  std::snprintf(row, sizeof row, "%-19s %s   %s  %-6s %s %cB", Cut(name, 18).c_str(), marks,
                DateTimeText(TimeAt(rec, 84)).c_str(), clients, size.substr(0, blank).c_str(), unit);
  return row;
}

// Needs the record read before, as the session count in it tells whether to ask the server and how
// many sessions to ask for.
void FillSessions(WINDOW w) {
  InfoState& s = t.info;
  const WINDOW list = GetControl(w, 1);
  if (s.info.empty()) {
    ERR_Report(kNoMediumRead, kTitleNoMedium);
    return;
  }
  if (S16At(s.info.data(), kInfoSessions) <= 0) {
    GUI_EnableControl(w, 4, false);
    return;
  }
  uint32_t count = static_cast<uint32_t>(S16At(s.info.data(), kInfoSessions));
  const int16_t r = MCALL_Sessions(s.request->medium, &count, &s.sessions);
  if (r != 0) {
    ERR_Report(r, kTitleSessions);
    return;
  }
  // The count that came back replaces the one in the record, low byte first as S16At reads it: 300
  // is stored as 0x2C, 0x01.
  s.info[kInfoSessions] = static_cast<uint8_t>(count);
  s.info[kInfoSessions + 1] = static_cast<uint8_t>(count >> 8);
  ListSuspend(list);
  // Whole records only: 300 bytes give two rows, because a third would need 402. Rows are added in
  // server order, which OpenSession uses as the session's index.
  for (size_t i = 0; i + kSessionSize <= s.sessions.size(); i += kSessionSize)
    GUI_ListAdd(list, -1, SessionRow(s.sessions.data() + i).c_str(), false);
  ListResume(list);
  if (ListCount(list) > 0) ListSelect(list, 0, true);
}

void DrawBar(WINDOW w) {
  const InfoState& s = t.info;
  if (!s.bar || s.info.empty()) return;
  const WINDOW frame = GetControl(w, 39);
  if (frame == 0) return;
  const Rect outer = GetOuterRect(frame);
  // Rect takes top, left, bottom, right. One unit is left on each side so that filling does not
  // cover the frame.
  Rect inner{static_cast<int16_t>(outer.top + 1), static_cast<int16_t>(outer.left + 1),
             static_cast<int16_t>(outer.bottom - 1), static_cast<int16_t>(outer.right - 1)};
  GUI_FillRct(w, inner, GUI_SysColor(win::COLOR_WINDOW));
  Rect filled = inner;
  // Multiplies before dividing, since percent / 100 alone would be 0 below 100. An inner width of
  // 200 at 25 percent fills 50.
  filled.right = static_cast<int16_t>(inner.left + (inner.right - inner.left) * s.percent / 100);
  if (filled.right > filled.left) GUI_FillRct(w, filled, GUI_SysColor(win::COLOR_HIGHLIGHT));
  GUI_DrawFrame(w, outer);
  char text[8];
  std::snprintf(text, sizeof text, "%d%%", s.percent);
  int leading = 0, ascent = 0, descent = 0;
  GUI_GetFontMetrics(w, &leading, &ascent, &descent);
  const int width = GUI_GetTextExtent(w, text, -1);
  // The figure stands in the middle: on the filled part once more than half is filled.
  GUI_DrawTextAt(w, (inner.left + inner.right - width) / 2, inner.top + ascent, text, -1,
                 GUI_SysColor(s.percent > 50 ? win::COLOR_HIGHLIGHTTEXT : win::COLOR_WINDOWTEXT));
}

// Fetches the selected session with its clients into t.reference and opens the session dialog on
// it. If the call fails or brings less than a session record, no dialog opens.
void OpenSession(WINDOW w) {
  InfoState& s = t.info;
  const int row = ListFirstSelected(GetControl(w, 1));
  if (row < 0 || static_cast<size_t>(row + 1) * kSessionSize > s.sessions.size()) return;
  const uint8_t* rec = s.sessions.data() + static_cast<size_t>(row) * kSessionSize;
  // A negative count is taken as 0, so the size asked for covers at least the session record
  // itself.
  const int16_t clients = std::max<int16_t>(S16At(rec, 132), 0);
  const uint16_t size = static_cast<uint16_t>(kSessionSize + kClientSize * static_cast<size_t>(clients));
  SessionRef& ref = t.reference;
  std::memcpy(ref.medium, s.request->medium, kNameSize);
  // The session is named by the medium's number and the row's index alone, so the list must not be
  // sorted or filtered.
  if (MCALL_SessionInfo(s.request->medium, U32At(s.info.data(), kInfoNumber), nullptr, static_cast<int16_t>(row),
                        nullptr, 0, size, &ref.block) != 0 ||
      ref.block.size() < kSessionSize) {
    return;
  }
  invoke(MED_kSessionDialog, reinterpret_cast<uintptr_t>(&ref));
}

std::string DisplayName(const char* medium) {
  char text[MED_kDisplaySize] = {};
  MED_FormatMediaName(medium, text);
  return text;
}

// Serves two kinds of request. Mode 1 reads the record, details and sessions while the window is
// created; mode 2 starts an identify job and shows the details when a later poll delivers them.
long InfoHandler(WINDOW w, Event* ev) {
  InfoState& s = t.info;
  switch (ev->type) {
    case E_CREATE: {
      s.dialog = w;
      s.percent = 0;
      s.bar = false;
      s.sessions.clear();
      SetWinFont(GetControl(w, 1), FontOemFixed());
      MediaRequest* r = s.request;
      if (r == nullptr) {
        ERR_Report(MSET_kBadControl, kTitleNotStarted);
        CloseWindow(w);
        break;
      }
      if (r->mode == 2) {
        // The medium in the drive: an identify job names it; the session part is not shown.
        GUI_SetControlText(w, 5, "Quick Media Info");
        // Started before the window is placed, so a job that cannot start leaves nothing on the
        // screen but the report.
        const int16_t e = IMP_StartIdentifyJob(w, r);
        if (e != 0) {
          CloseWindow(w);
          ERR_Report(e, e == kNoName || e == MSET_kNoMemory ? kTitleNotStarted : 20);
          break;
        }
        GUI_EnableControl(w, 4, false);
        EnableWin(GetControl(w, 1), false);
        ShowWin(GetControl(w, 1), false);
        ShowWin(GetControl(w, 28), false);
        // Control 44 marks where the session part begins; the window is shortened to end there.
        // With a client bottom of 400 and the control's top at 250, it loses 150.
        const Rect frame = GetOuterRect(GetControl(w, 44));
        const Rect client = GetClientRect(w);
        GUI_RegisterWindow(w, nullptr, kDialogFlags);
        GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
        Rect outer = GetOuterRect(w);
        outer.bottom = static_cast<int16_t>(outer.bottom - (client.bottom - frame.top));
        MoveWin(w, outer);
        GUI_BringToFront(w, 0);
        SetTitle(w, "Import Media");
        GUI_SetDefaultButton(w, 2);
        SetFocusWin(GetControl(w, 2));
        break;
      }
      // Starts from zeros with the name in front, so the title, the rotation lookup and the other
      // fields have a defined record to read from whatever the query fills in.
      s.info.assign(MCALL_kMediumInfoSize, 0);
      std::memcpy(s.info.data(), r->medium, kNameSize);
      MCALL_MediumInfo(r->medium, nullptr, s.info.data());
      GUI_RegisterWindow(w, nullptr, kDialogFlags);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
      GUI_BringToFront(w, 0);
      GUI_SetControlText(w, 5, "Obtaining Media Details");
      SetTitle(w, "Media Information - " + DisplayName(r->medium));
      GUI_SetDefaultButton(w, 2);
      SetFocusWin(GetControl(w, 2));
      if (const int16_t e = ShowMediumDetails(w); e != 0) {
        ERR_Report(e, kTitleDetails);
        CloseWindow(w);
        break;
      }
      // Comes after the details because it may replace the session count in s.info.
      FillSessions(w);
      break;
    }
    case E_TIMER:
      if (s.request != nullptr && s.request->mode == 2 && !s.polling) {
        // A timer event that arrives while a poll is still running is dropped, so two polls do not
        // work on the same request at once.
        s.polling = true;
        IMP_PollIdentifyJob(w, s.request, 0);
        // The poll may have closed the window, so nothing after it may use w. The state is not
        // part of the window, and resetting the flag lets the next dialog poll.
        s.polling = false;
      }
      break;
    case E_DESTROY:
      if (s.dialog == w) s.dialog = 0;
      GUI_UnregisterWindow(w);
      // Only an identify request has a timer and job tracking to release. The timer is stopped
      // first, as it was started for that tracking block, and the pointer is cleared because the
      // request itself lives on with the caller.
      if (s.request != nullptr && s.request->mode == 2) {
        IMP_StopJobTimer(w);
        s.request->identifying = 0;
        MED_FreeJobTracking(s.request->tracking);
        s.request->tracking = nullptr;
      }
      s.sessions.clear();
      s.info.clear();
      // The open session belongs to the medium shown here.
      if (t.session_dialog != 0) CloseWindow(t.session_dialog);
      break;
    case E_FOCUS:
      if (ev->focus_gained) GUI_BringToFront(w, 0);
      break;
    case E_UPDATE:
      FillClient(w, GUI_SysColor(win::COLOR_BTNFACE));
      DrawBar(w);
      break;
    case E_CLOSE: CloseWindow(w); break;
    case E_CHAR:
      if (ev->key == K_F6 && GetParent(w) != 0) {
        xvt::BringToFront(GetParent(w));
      } else {
        GUI_HandleKey(w, ev);
      }
      break;
    case E_CONTROL:
      if (ev->ctl.id == 1) {
        if (ev->ctl.sub == CS_DOUBLE) OpenSession(w);
        break;
      }
      if (ev->ctl.sub != CS_PRESS) break;
      if (ev->ctl.id == 2) CloseWindow(w);
      if (ev->ctl.id == 3) GUI_ShowHelp(49195);
      if (ev->ctl.id == 4) OpenSession(w);
      break;
    default: break;
  }
  return 0;
}

// --- Session List ------------------------------------------------------------------------------------

long SessionHandler(WINDOW w, Event* ev) {
  // Null outside the modal call, which is why the cases that can do without it test for null.
  SessionRef* ref = t.open_reference;
  switch (ev->type) {
    case E_CREATE: {
      t.session_dialog = w;
      SetWinFont(GetControl(w, 1), FontOemFixed());
      const uint8_t* rec = ref->block.data();
      char name[81] = {};
      std::memcpy(name, rec, 80);
      SetTitle(w, std::string("Session Information - ") + name);
      static constexpr const char* kTypes[] = {"Unknown", "Full", "Incremental", "Differential", "Foreign"};
      const uint32_t type = U32At(rec, 122);
      // The type indexes the table just within 0 to 4; larger values read "Unknown".
      GUI_SetControlText(w, 4, type <= 4 ? kTypes[type] : "Unknown");
      GUI_SetControlText(w, 5, DateTimeText(TimeAt(rec, 84)).c_str());
      const int16_t clients = S16At(rec, 132);
      char text[48];
      std::snprintf(text, sizeof text, "%d clients/servers", clients);
      GUI_SetControlText(w, 6, text);
      GUI_SetControlText(w, 7, SizeWithUnit(U64At(rec, 114)).c_str());
      std::vector<std::string> rows;
      bool ok = true;
      // Bounded by the stated count and by the bytes received. If the record says 5 clients but
      // the block has 350 bytes, three are read, since a fourth would end at 422.
      for (int i = 0; i < clients && kSessionSize + (static_cast<size_t>(i) + 1) * kClientSize <= ref->block.size(); ++i) {
        const uint8_t* c = rec + kSessionSize + static_cast<size_t>(i) * kClientSize;
        char client[65] = {};
        std::memcpy(client, c, 64);
        char field[48] = {};
        // The call gets a zero-padded field of 48, so a name is cut to 47 characters for the
        // query, while the row is built from up to 64.
        std::memcpy(field, client, std::min<size_t>(std::strlen(client), 47));
        uint32_t files = 0;
        if (MCALL_ClientFileCount(field, U32At(rec, 80), ref->medium, &files) != 0) {
          // One failed count empties the whole list: rows are collected first and added only if
          // every client answered, so no partial list passes for a full one.
          ok = false;
          break;
        }
        char row[120];
        std::snprintf(row, sizeof row, "%-18s %-18s %ld", Cut(client, 18).c_str(), MED_ClientTypeText(S16At(c, 64)),
                      static_cast<long>(files));
        rows.push_back(row);
      }
      if (ok) {
        // Sorted as text, so by client name first. Unlike in the session list this does no harm,
        // as no row is used as an index here.
        std::sort(rows.begin(), rows.end());
        for (const std::string& r : rows) GUI_ListAdd(GetControl(w, 1), -1, r.c_str(), false);
      }
      GUI_RegisterWindow(w, nullptr, kDialogFlags);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
      break;
    }
    case E_DESTROY:
      GUI_UnregisterWindow(w);
      if (t.session_dialog == w) t.session_dialog = 0;
      if (ref != nullptr) ref->block.clear();
      break;
    case E_FOCUS:
      if (ev->focus_gained) GUI_BringToFront(w, 0);
      break;
    case E_UPDATE: {
      FillClient(w, GUI_SysColor(win::COLOR_BTNFACE));
      // The block is cleared when the dialog is destroyed, so a paint must not assume it is there.
      if (ref == nullptr || ref->block.size() < kSessionSize) break;
      const uint16_t flags = U16At(ref->block.data(), 128);
      // Each pair ties a label's control number to the flag bit that ticks the box beside it.
      const std::pair<int, uint16_t> marks[] = {{14, 0x1}, {15, 0x4}, {13, 0x20}, {16, 0x40}};
      for (const auto& [label, bit] : marks) {
        const WINDOW l = GetControl(w, label);
        if (l == 0) continue;
        const Rect lr = GetOuterRect(l);
        const int side = lr.bottom - lr.top;
        // A square as high as the label, 4 to the left of it: a label 16 high starting at 100 gets
        // a box from 80 to 96.
        const Rect box{lr.top, static_cast<int16_t>(lr.left - side - 4), lr.bottom, static_cast<int16_t>(lr.left - 4)};
        GUI_FillRct(w, box, GUI_SysColor(win::COLOR_WINDOW));
        GUI_DrawFrame(w, box);
        if (flags & bit) {
          // The tick thickens with the box by repeating both lines one lower each time: a side of
          // 16 gives one pass, a side of 25 two.
          const int stroke = std::max(1, side / 10);
          for (int k = 0; k < stroke; ++k) {
            GUI_DrawLine(w, box.left + 2, box.top + side / 2 + k, box.left + side / 2 - 1, box.bottom - 3 + k,
                         GUI_SysColor(win::COLOR_WINDOWTEXT));
            GUI_DrawLine(w, box.left + side / 2 - 1, box.bottom - 3 + k, box.right - 2, box.top + 2 + k,
                         GUI_SysColor(win::COLOR_WINDOWTEXT));
          }
        }
      }
      break;
    }
    case E_CLOSE: CloseWindow(w); break;
    case E_CHAR:
      if (ev->key == K_F6 && GetParent(w) != 0) {
        xvt::BringToFront(GetParent(w));
      } else {
        GUI_HandleKey(w, ev);
      }
      break;
    case E_CONTROL:
      if (ev->ctl.sub != CS_PRESS) break;
      if (ev->ctl.id == 2) CloseWindow(w);
      if (ev->ctl.id == 3) GUI_ShowHelp(49196);
      break;
    default: break;
  }
  return 0;
}

}  // namespace

// Adds up the media counts of all subsets of a set. The subset names are returned as consecutive
// 128-byte fields, which the caller can go through itself. On failure the outputs may hold a
// partial result, so the return code must be tested before they are used.
int16_t MSET_CountCartridges(const char* set, std::vector<char>* subsets, uint32_t* subset_count,
                             uint32_t* cartridges) {
  subsets->clear();
  *subset_count = *cartridges = 0;
  char set_field[kNameSize];
  NameField(set, set_field);
  uint32_t n = 0;
  int16_t r = MCALL_SubsetCount(set_field, &n);
  // A set without subsets succeeds with both counts 0.
  if (r != 0 || n == 0) return r;
  subsets->assign(static_cast<size_t>(n + 1) * kNameSize, 0);
  // As with the media names, one spare slot allows for a subset added since the count.
  uint32_t got = n + 1;
  r = MCALL_SubsetNames(set_field, subsets->data(), n + 1, &got);
  if (r != 0) return r;
  *subset_count = std::min(got, n + 1);
  for (uint32_t s = 0; s < *subset_count; ++s) {
    char* subset = subsets->data() + static_cast<size_t>(s) * kNameSize;
    // Ends the name inside its field, as the caller gets these fields and passes them on as
    // strings.
    subset[kNameSize - 1] = 0;
    uint32_t m = 0;
    r = MCALL_MediaNameCount(set_field, subset, &m);
    if (r != 0) return r;
    *cartridges += m;
  }
  return 0;
}

// Called with the record of an identified medium. It must have MCALL_kMediumInfoSize bytes and is
// copied, so the caller keeps its own. A handle that is not the open details dialog is refused,
// which covers a window closed in the meantime.
int16_t MED_ShowIdentifiedMedium(xvt::WINDOW dialog, const uint8_t* info) {
  if (dialog == 0 || dialog != t.info.dialog || t.info.request == nullptr || info == nullptr) return MSET_kBadControl;
  t.info.info.assign(info, info + MCALL_kMediumInfoSize);
  SetTitle(dialog, "Media Information - " + DisplayName(reinterpret_cast<const char*>(info)));
  return ShowMediumDetails(dialog);
}

// Shows the stored record again; until one has been read or delivered it answers MSET_kBadControl.
int16_t MED_ShowMediumDetails(xvt::WINDOW dialog) {
  if (dialog == 0 || dialog != t.info.dialog || t.info.info.empty() || t.info.request == nullptr) return MSET_kBadControl;
  return ShowMediumDetails(dialog);
}

// Allocates the tracking block and its job entries, to be released by MED_FreeJobTracking. Zero or
// fewer entries give a count of 0 and no array. Either allocation failing releases the other and
// is reported here, so the caller just tests for null. The local t hides the dialogs' state of
// that name.
MED_tJobTracking* MED_CreateJobTracking(int16_t entries, int16_t kind, uint16_t title) {
  auto* t = static_cast<MED_tJobTracking*>(GuiAlloc(sizeof(MED_tJobTracking)));
  auto* e = entries > 0 ? static_cast<MED_tTrackedJob*>(GuiAlloc(static_cast<long>(sizeof(MED_tTrackedJob)) * entries))
                        : nullptr;
  if (t == nullptr || (entries > 0 && e == nullptr)) {
    GuiFree(t);
    GuiFree(e);
    ERR_Report(MSET_kNoMemory, title);
    return nullptr;
  }
  t->count = std::max<int16_t>(entries, 0);
  t->entries = e;
  t->kind = kind;
  return t;
}

// Works from the inside out: each medium's record, the medium, the entries, then the block. The
// pointers are gone afterwards, so the caller must clear its own.
void MED_FreeJobTracking(MED_tJobTracking* tracking) {
  if (tracking == nullptr) return;
  for (int i = 0; i < tracking->count && tracking->entries != nullptr; ++i) {
    MED_tMediumBlock* m = tracking->entries[i].medium;
    if (m == nullptr) continue;
    if (m->info != nullptr) {
      // A record must go back to where it came from: the console's own allocation to GuiFree, a
      // block received from a call to MCALL_FreeBlock.
      if (m->console_allocated) {
        GuiFree(m->info);
      } else {
        MCALL_FreeBlock(m->info);
      }
    }
    std::memset(m->password, 0, sizeof m->password);
    GuiFree(m);
  }
  GuiFree(tracking->entries);
  GuiFree(tracking);
}

const char* MED_FormatName(int16_t code) {
  static constexpr const char* kNames[] = {"Kestrova KV", "Kestrova KV", "DUDU", "DAZederi", "SIDF", "ARCserve",
                                           "Microsoft"};
  return code >= 0 && code <= 6 ? kNames[code] : "";
}

// Bit 0x40 picks the TSA names, otherwise 0x80 is ignored; the rest is the index. 0x48 gives
// "Windows NT TSA", 0x83 gives "NetWare 2.x", and 11 is out of range and gives "Unknown OS Type".
const char* MED_ClientTypeText(int16_t type) {
  static constexpr const char* kTsa[] = {"Unknown OS TSA", "DOS TSA", "NetWare 3.x TSA", "NetWare 2.x TSA",
                                         "OS/2 TSA", "Macintosh TSA", "Unix TSA", "Windows TSA", "Windows NT TSA",
                                         "NetWare 4.x TSA", "NetWare NDS TSA"};
  static constexpr const char* kOs[] = {"Unknown OS Type", "DOS", "NetWare 3.x", "NetWare 2.x", "OS/2",
                                        "Macintosh", "Unix", "Windows", "Windows NT", "NetWare 4.x", "NetWare NDS"};
  if (type & 0x40) {
    const int i = type & ~0x40;
    return i >= 0 && i <= 10 ? kTsa[i] : kTsa[0];
  }
  const int i = type & ~0x80;
  return i >= 0 && i <= 10 ? kOs[i] : kOs[0];
}

// Whole percent, rounded down: capacity 1000 with 250 used gives 750 * 100 / 1000 = 75. Used
// beyond capacity gives 0, and so does a medium with both at 0, which would otherwise divide by
// zero.
int MED_RemainingPercent(uint64_t capacity, uint64_t used) {
  const uint64_t remaining = capacity >= used ? capacity - used : 0;
  const uint64_t total = remaining + used;
  if (total == 0) return 0;
  // Here remaining * 100 would overflow 64 bits, so the total is divided instead. It is at least
  // as large as remaining, so total / 100 cannot be 0.
  if (remaining > UINT64_MAX / 100) return static_cast<int>(remaining / (total / 100));
  return static_cast<int>(remaining * 100 / total);
}

uintptr_t MSET_OpenCatalogedMedia(uintptr_t cache) {
  if (t.carts.dialog != 0) {
    xvt::BringToFront(t.carts.dialog);
    return t.carts.dialog;
  }
  t.carts.cache = reinterpret_cast<MediaSetCache*>(cache);
  const WINDOW w = CreateModal(MED_kCatalogedDialog, kAllEvents, &CartHandler, 0);
  t.carts.cache = nullptr;
  return w;
}

// While one details dialog is open, a further request is not looked at; the open dialog just comes
// forward.
uintptr_t MSET_OpenMediaInformation(uintptr_t request) {
  if (t.info.dialog != 0) {
    xvt::BringToFront(t.info.dialog);
    return t.info.dialog;
  }
  t.info.request = reinterpret_cast<MediaRequest*>(request);
  const WINDOW w = CreateModal(MED_kInfoDialog, kAllEvents, &InfoHandler, 0);
  // Cleared after the modal call and not earlier, because E_DESTROY still needs the request to
  // release an identify job.
  t.info.request = nullptr;
  return w;
}

// The argument must be the address of a SessionRef whose block holds at least a session record,
// since creation reads it unchecked.
uintptr_t MSET_OpenSessionList(uintptr_t reference) {
  if (t.session_dialog != 0) {
    xvt::BringToFront(t.session_dialog);
    return t.session_dialog;
  }
  t.open_reference = reinterpret_cast<SessionRef*>(reference);
  const WINDOW w = CreateModal(MED_kSessionDialog, kAllEvents, &SessionHandler, 0);
  t.open_reference = nullptr;
  return w;
}

// The list's row for a medium outside any rotation, made without asking the server.
std::string MED_CartridgeRow(const char name[128], const uint8_t info[388]) {
  return CartridgeRow(name, info, "Not Rotated");
}
std::string MED_SessionRow(const uint8_t record[134]) { return SessionRow(record); }

xvt::WINDOW MED_CatalogedWindow() { return t.carts.dialog; }
xvt::WINDOW MED_InfoWindow() { return t.info.dialog; }
xvt::WINDOW MED_SessionWindow() { return t.session_dialog; }

// The session dialog goes first, as it was opened from the other one; by the second test its
// handle has been dealt with.
void MED_CloseInfoDialogs() {
  if (t.session_dialog != 0) CloseWindow(t.session_dialog);
  if (t.info.dialog != 0) CloseWindow(t.info.dialog);
}

// Forgets handles, subscription and data without closing or releasing anything, so the dialogs
// should be closed before it is called.
void MED_InfoReset() { t = State{}; }

KV_PROGRAM_END
