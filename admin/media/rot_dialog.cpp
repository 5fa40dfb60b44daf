// The Setup Media Rotation dialog (546): a media set's rotation edited location by location,
// saved with its day subsets (rot_rotation.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "admin/media/rot_rotation.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_controls.h"
#include "admin/shell/gui_draw.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/gui_text.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/gui_timeedit.h"
#include "admin/media/mset_cache.h"
#include "platform/win16/dialog.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"

// Edits one rotation record in memory and stores it when the user confirms. A thread-local State
// carries it from opening to closing: the open call sets the set's name, window creation loads the
// record, and edits change its bytes. The controls show one location at a time and are refilled
// from the record at each switch. Save puts the lengths in order, asks before day subsets are
// made, and hands the record to ROT_SaveRotation; closing in another way drops the edits.
KV_PROGRAM_BEGIN

using namespace xvt;

namespace {

constexpr int kLocations = 5, kInUse = 6, kNameLabel = 7, kName = 8, kKeepLabel = 9, kKeep = 10, kUnit = 12,
              kKeepText = 13, kEveryLabel = 14, kEvery = 15, kActive = 17, kEveryDays = 19;
// These values are also the rows of list 5 and the indexes of kNameAt, kPictures and State::unit,
// so their orders have to agree.
constexpr int kAvailable = 0, kDaily = 1, kWeekly = 2, kMonthly = 3, kPermanent = 4;
// Days in each row of the unit list: a month counts 28 days and a year 364, so 13 months make a
// year.
constexpr int kUnitDays[] = {1, 7, 28, 364};
constexpr size_t kNameAt[] = {ROT_kAvailableAt, ROT_kDailyAt, ROT_kWeeklyAt, ROT_kMonthlyAt, ROT_kPermanentAt};

struct State {
  WINDOW dialog = 0;
  std::string set;
  ROT_tRecord record;
  uint32_t id = 0;
  // The two lengths as loaded; Save compares with them to tell whether the day subsets must be
  // made anew.
  uint16_t read_daily = 0, read_every = 0;
  int location = kAvailable;
  int unit[kLocations] = {0, 0, 1, 2, 0};   // the unit each keep length shows in
  // Set while ShowLocation fills the controls, so that Handler does not take those changes for the
  // user's edits.
  bool filling = false;
  bool keep_typed = false;   // the keep length edited since it was shown or stored
};
thread_local State t;

// Locations without a keep length would get the monthly offset, so callers check the location
// first.
size_t KeepAt(int loc) { return loc == kDaily ? ROT_kDailyKeepAt : loc == kWeekly ? ROT_kWeeklyKeepAt : ROT_kMonthlyKeepAt; }
bool InUse(int loc) {
  return loc == kWeekly ? t.record[ROT_kWeeklyInUseAt] != 0 : loc == kMonthly ? t.record[ROT_kMonthlyInUseAt] != 0 : true;
}
std::string LocationName(int loc) {
  const char* p = reinterpret_cast<const char*>(t.record.data() + kNameAt[loc]);
  return std::string(p, strnlen(p, ROT_kLocationSize));
}
int Number(WINDOW w, int id) { return std::atoi(GetTitle(GetControl(w, id)).c_str()); }
void SetNumber(WINDOW w, int id, int n) { GUI_SetControlText(w, id, std::to_string(n).c_str()); }

// The location's fields, as list 5 chose it.
void ShowLocation(WINDOW w) {
  t.filling = true;
  const int loc = t.location;
  GUI_SetControlText(w, kName, LocationName(loc).c_str());
  const bool keeps = loc == kDaily || loc == kWeekly || loc == kMonthly, rotating = loc == kWeekly || loc == kMonthly;
  GUI_ShowControl(w, kKeep, keeps);
  GUI_ShowControl(w, 11, keeps);
  GUI_ShowControl(w, kUnit, keeps);
  GUI_ShowControl(w, kKeepText, !keeps);
  GUI_SetControlText(w, kKeepText, loc == kPermanent ? "Forever" : "[Not Applicable]");
  GUI_SetControlText(w, kKeepLabel, keeps ? "&Keep Tapes For:" : "Keep Tapes For:");
  GUI_ShowControl(w, kInUse, rotating);
  GUI_ShowControl(w, kActive, !rotating);
  for (int id : {kEveryLabel, kEvery, 16, kEveryDays}) GUI_ShowControl(w, id, loc == kDaily);
  if (keeps) {
    const int days = ROT_Get16(t.record, KeepAt(loc));
    // A weekly or monthly length moves to a larger unit while its number would exceed 90, the most
    // StoreKeep accepts: 700 days are 100 weeks, so they show as 25 months.
    int u = loc == kDaily ? 0 : t.unit[loc];
    while (rotating && u < 3 && days / kUnitDays[u] > 90) ++u;
    t.unit[loc] = u;
    // The division drops a remainder: 15 days show as 2 weeks, while the record still holds 15.
    SetNumber(w, kKeep, std::max(1, days / kUnitDays[u]));
    GUI_ListSelectIndex(w, kUnit, u);
    GUI_EnableControl(w, kUnit, rotating && InUse(loc));
  }
  if (loc == kDaily) SetNumber(w, kEvery, ROT_Get16(t.record, ROT_kNewTapeAt));
  GUI_SetCheckBox(w, kInUse, InUse(loc));
  for (int id : {kName, kKeep, kNameLabel, kKeepLabel}) GUI_EnableControl(w, id, InUse(loc));
  t.filling = false;
  t.keep_typed = false;
}

// The keep length typed or chosen, held within its range and stored in days.
void StoreKeep(WINDOW w) {
  const int loc = t.location;
  t.keep_typed = false;
  if (loc != kDaily && loc != kWeekly && loc != kMonthly) return;
  int n = Number(w, kKeep);
  const uint16_t old = ROT_Get16(t.record, KeepAt(loc));
  // A daily length above 31 falls back to the stored one, and a short one rises to 7: with 14
  // stored, 45 gives 14 and 3 gives 7.
  if (loc == kDaily) {
    if (n > 31) n = old;
    n = std::max(n, 7);
  } else {
    n = std::clamp(n, 1, 90);
  }
  SetNumber(w, kKeep, n);
  // The largest product, 90 times 364, is 32760 and fits the 16-bit field.
  ROT_Put16(&t.record, KeepAt(loc), static_cast<uint16_t>(n * kUnitDays[loc == kDaily ? 0 : t.unit[loc]]));
}

void StoreEvery(WINDOW w) {
  const int daily = ROT_Get16(t.record, ROT_kDailyKeepAt);
  const int n = std::clamp(Number(w, kEvery), 1, std::max(1, daily));
  SetNumber(w, kEvery, n);
  ROT_Put16(&t.record, ROT_kNewTapeAt, static_cast<uint16_t>(n));
}

// Steps a number and stores it at once. The new tape interval wraps between 1 and the daily keep
// length, and weekly and monthly lengths wrap between 1 and 90, but a daily length stops at its
// ends: up from 31 stays 31.
void Spin(WINDOW w, int edit, bool up) {
  int n = Number(w, edit) + (up ? 1 : -1);
  if (edit == kEvery) {
    const int daily = std::max(1, static_cast<int>(ROT_Get16(t.record, ROT_kDailyKeepAt)));
    n = n > daily ? 1 : n < 1 ? daily : n;
  } else {
    n = n > 90 ? 1 : n < 1 ? 90 : n;
    if (t.location == kDaily) n = std::clamp(n, 7, 31);
  }
  SetNumber(w, edit, n);
  if (edit == kEvery) StoreEvery(w);
  else StoreKeep(w);
}

// The second button is the default, and an answer other than Yes counts as a refusal.
bool Ask(WINDOW w, const char* text, unsigned buttons) {
  return GUI_MessageBox(w, text, nullptr, buttons | win::MB_DEFBUTTON2 | win::MB_ICONQUESTION) == win::IDYES;
}

// The picture of the chosen location, 540 by 204 at the top, centred.
constexpr const char* kPictures[] = {"availrot", "dayrot", "weekrot", "monthrot", "permrot"};
// Paint and Clicked share this offset, which keeps the click areas on the picture. A client area
// 600 wide gives 29; one narrower than the picture gives 0.
int16_t PictureLeft(WINDOW w) {
  const Rect c = GetClientRect(w);
  const int half = (c.right - c.left - 540) / 2;
  return static_cast<int16_t>(half < 2 ? 0 : half - 1);
}

void Paint(WINDOW w) {
  FillClient(w, GUI_SysColor(win::COLOR_BTNFACE));
  DrawPictureAt(w, Pnt{0, PictureLeft(w)}, kPictures[t.location]);
  const bool keeps = t.location == kDaily || t.location == kWeekly || t.location == kMonthly;
  if (keeps)
    for (bool lower : {false, true}) GUI_DrawSpinArrow(w, kKeep, lower, false);
  if (t.location == kDaily)
    for (bool lower : {false, true}) GUI_DrawSpinArrow(w, kEvery, lower, false);
}

bool Inside(const Rect& r, Pnt p) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

void ChooseLocation(WINDOW w, int loc);

// A click in the picture chooses a location; one on a spin area steps its number.
void Clicked(WINDOW w, Pnt p) {
  const int x = p.h - PictureLeft(w);
  if (p.v >= 60 && p.v <= 140) {
    // Edges of six strips, measured from the picture's left side: an x of 170 lies between 160 and
    // 240 and chooses Daily. The strip from 90 to 160 has no location, so a click there goes on to
    // the spin areas.
    constexpr int kEdges[] = {0, 90, 160, 240, 320, 420, 540};
    const int boxes[] = {kAvailable, -1, kDaily, kWeekly, kMonthly, kPermanent};
    for (int i = 0; i < 6; ++i)
      if (x >= kEdges[i] && x < kEdges[i + 1] && boxes[i] >= 0) {
        ChooseLocation(w, boxes[i]);
        return;
      }
  }
  for (int edit : {kKeep, kEvery}) {
    // A weekly or monthly length that is not in use has its field disabled, so its arrows must not
    // step it either.
    const bool live = edit == kEvery ? t.location == kDaily
                                     : (t.location == kDaily || t.location == kWeekly || t.location == kMonthly) &&
                                           InUse(t.location);
    if (!live) continue;
    const Rect a = GUI_SpinArea(w, edit);
    if (Inside(a, p)) Spin(w, edit, p.v < a.top + (a.bottom - a.top) / 2);
  }
}

void ChooseLocation(WINDOW w, int loc) {
  t.location = loc;
  GUI_ListSelectIndex(w, kLocations, loc);
  ShowLocation(w);
  Invalidate(w, nullptr);
}

void Save(WINDOW w) {
  // An edited length may not be stored yet when OK is pressed. An unedited one is skipped because
  // the shown number can be rounded: 15 days shown as 2 weeks would be stored as 14.
  if (t.keep_typed) StoreKeep(w);
  if (t.location == kDaily) StoreEvery(w);
  ROT_tRecord& r = t.record;
  r[ROT_kSavedAt] = 1;
  const uint16_t daily = ROT_Get16(r, ROT_kDailyKeepAt);
  // Each stage must outlast the one before it by at least a day: daily 14 and weekly 14 make
  // weekly 15 and monthly at least 16. Weekly goes first because monthly is measured against the
  // raised value.
  ROT_Put16(&r, ROT_kWeeklyKeepAt, std::max<uint16_t>(ROT_Get16(r, ROT_kWeeklyKeepAt), daily + 1));
  ROT_Put16(&r, ROT_kMonthlyKeepAt,
            std::max<uint16_t>(ROT_Get16(r, ROT_kMonthlyKeepAt), ROT_Get16(r, ROT_kWeeklyKeepAt) + 1));
  const uint16_t every = std::min(ROT_Get16(r, ROT_kNewTapeAt), daily);
  ROT_Put16(&r, ROT_kNewTapeAt, every);
  uint32_t id = 0;
  // Looking the id up again makes the choice between a new and an existing rotation rest on what
  // is stored now. A failure has been reported by the call and leaves the dialog open.
  if (ROT_FindRotationId(t.set.c_str(), &id) != 0) return;
  t.id = id;
  bool reset = false;
  if (t.id == 0) {
    char text[256];
    if (every < 2)
      std::snprintf(text, sizeof text, "You have set the \"Use a New Tape Every:\" field to 1 day. This will require a "
                                       "new, or deleted tape, each and every day you do a backup. Is this OK ?");
    else
      std::snprintf(text, sizeof text, "You have set the \"Use a New Tape Every:\" field to %d days. This will "
                                       "accumulate %d days data onto one tape. Is this OK ?", every, every);
    if (!Ask(w, text, win::MB_YESNOCANCEL)) {
      ChooseLocation(w, kDaily);
      return;
    }
  } else if (daily != t.read_daily || every != t.read_every) {
    if (!Ask(w, "You have changed the daily or accumulate \"time\" field. The current rotation scheme will be reset "
                "and all previous tapes will be out of the new rotation scheme. Is this OK ?", win::MB_YESNO))
      return;
    // With a reset the subset records are replaced; without one an existing rotation has just its
    // own record stored.
    reset = true;
  }
  if (ROT_SaveRotation(&r, &t.id, reset) != 0) return;
  if (WINDOW props = MSET_PropertiesDialog(); props != 0) EnableWin(GetControl(props, 12), false);
  CloseWindow(w);
}

long Handler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE: {
      t.dialog = w;
      SetTitle(w, ("Setup Media Rotation - " + t.set).c_str());
      ROT_LoadRotation(t.set.c_str(), &t.record, &t.id);
      if (t.record.size() < ROT_kRotationSize) {
        ERR_Report(2817, ROT_kTitleRotation);
        CloseWindow(w);
        break;
      }
      t.read_daily = ROT_Get16(t.record, ROT_kDailyKeepAt);
      t.read_every = ROT_Get16(t.record, ROT_kNewTapeAt);
      for (const char* row : {"Available Tapes", "Daily Backups", "Weekly Backups", "Monthly Backups", "Permanent Storage"})
        ListAdd(GetControl(w, kLocations), -1, row);
      for (const char* u : {"Days", "Weeks", "Months", "Years"}) ListAdd(GetControl(w, kUnit), -1, u);
      SetTextLimit(GetControl(w, kName), 40);
      SetTextLimit(GetControl(w, kKeep), 2);
      SetTextLimit(GetControl(w, kEvery), 2);
      ChooseLocation(w, kAvailable);
      GUI_RegisterWindow(w, nullptr, 0);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), 0);
      break;
    }
    case E_DESTROY:
      GUI_UnregisterWindow(w);
      // This also clears t.dialog, which lets ROT_OpenMediaRotation open the dialog again.
      if (t.dialog == w) t = State{};
      break;
    case E_UPDATE: Paint(w); break;
    case E_MOUSE_DOWN: Clicked(w, ev->where); break;
    case E_CLOSE: CloseWindow(w); break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_CONTROL: {
      const int id = ev->ctl.id;
      if (id == 1) {
        Save(w);
      } else if (id == 2) {
        CloseWindow(w);
      } else if (id == 3) {
        GUI_ShowHelp(49202);
      } else if (id == kLocations && ev->ctl.sub == CS_SELECT) {
        // The typed length belongs to the location still in t.location, so it is stored before
        // ChooseLocation changes that and refills the field.
        if (t.keep_typed) StoreKeep(w);
        ChooseLocation(w, std::max(0, ListFirstSelected(GetControl(w, kLocations))));
      } else if (id == kInUse && (t.location == kWeekly || t.location == kMonthly)) {
        uint8_t& b = t.record[t.location == kWeekly ? ROT_kWeeklyInUseAt : ROT_kMonthlyInUseAt];
        b = b != 0 ? 0 : 1;
        ShowLocation(w);
      } else if (id == kName && !t.filling) {
        // Cut to 39 characters so that the 40-byte field keeps a closing NUL.
        const std::string name = GetTitle(GetControl(w, kName)).substr(0, ROT_kLocationSize - 1);
        std::memset(t.record.data() + kNameAt[t.location], 0, ROT_kLocationSize);
        std::memcpy(t.record.data() + kNameAt[t.location], name.data(), name.size());
      } else if (id == kKeep && !t.filling && ev->ctl.sub == CS_CHANGE) {
        t.keep_typed = true;
      } else if (id == kKeep && !t.filling && ev->ctl.sub == CS_FOCUS && !ev->ctl.gained) {
        if (t.keep_typed) StoreKeep(w);
      } else if (id == kEvery && !t.filling && ev->ctl.sub == CS_FOCUS && !ev->ctl.gained) {
        StoreEvery(w);
      } else if (id == kUnit && ev->ctl.sub == CS_SELECT && !t.filling) {
        // The number stays and takes the new unit: 6 weeks, or 42 days, become 6 months, or 168
        // days.
        t.unit[t.location] = std::max(0, ListFirstSelected(GetControl(w, kUnit)));
        StoreKeep(w);
      }
      break;
    }
    default: break;
  }
  return 0;
}

}  // namespace

uintptr_t ROT_OpenMediaRotation(uintptr_t set_name) {
  if (set_name == 0 || t.dialog != 0) return 0;
  const char* name = reinterpret_cast<const char*>(set_name);
  // Set before CreateModal because E_CREATE loads the rotation by this name. The record's name
  // field has 54 bytes, which leaves 53 characters and a NUL.
  t.set.assign(name, strnlen(name, 53));
  return CreateModal(ROT_kRotationDialog, kAllEvents, &Handler, 0);
}

xvt::WINDOW ROT_RotationDialog() { return t.dialog; }

void ROT_DialogReset() { t = State{}; }

KV_PROGRAM_END
