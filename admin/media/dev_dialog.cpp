// The Device Sets (144) and Edit Device Set (145) dialogs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "admin/media/dev_sets.h"
#include "admin/media/media_calls.h"
#include "admin/media/mset_cache.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_controls.h"
#include "admin/shell/gui_draw.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/gui_text.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tmr_ntf.h"
#include "platform/win16/dialog.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"

// Runs two modal dialogs: one lists the device sets and starts their creation, editing and
// deletion, the other picks the devices that make up one set. Both share a single record, created
// and deleted by the first dialog, which holds the cache handle, the mode, the entry being edited
// and one mark per cached device. The first dialog fills in mode and entry before it invokes the
// second, which reads them, changes marks and stores the set. Neither dialog updates the cache by
// itself after a store or a delete: a device notification makes the open dialogs reload the cache
// and rebuild their lists. Rows and marks are places in that cache, so they have to be rebuilt
// after each reload.
KV_PROGRAM_BEGIN

using namespace xvt;

namespace {

constexpr int16_t kNoName = 2897;
// The value 8 serves twice: it is handed to NTF_Subscribe, and both handlers test it in user_data
// before they reload anything.
constexpr uint32_t kDeviceBit = 1u << 3;
constexpr uint16_t kDialogFlags = GUI_kEnterDefault | GUI_kEscCancel | GUI_kHelpButton;
constexpr int kPlaceFlags = GUI_kPlaceCentre | GUI_kPlaceShowControls | GUI_kPlaceFocus;
constexpr int kModeNew = 1, kModeEdit = 2;
// Control numbers count per dialog. kSetList belongs to Device Sets and the others to Edit Device
// Set, so 1 is the list in the first dialog but the saving button in the second.
constexpr int kSetList = 1, kNameEdit = 7, kTypeList = 9, kTypeLabel = 8, kDevices = 11;

constexpr char kReferenced[] =
    "The selected device may not be deleted.  It is currently referenced by at least one other device set.";
constexpr char kReallyDelete[] =
    "Deleting a device set removes all information about the device set from the System Database.  Do you really "
    "want to delete the device set?";
constexpr char kNameTaken[] = "Device set not created. The Device Set name already exists.";
constexpr char kRenameTaken[] = "Device set not changed. The Device Set name already exists.";

// Shared by both dialogs while the Device Sets dialog is open.
struct Record {
  // The window that created the record. Edit Device Set only borrows the record and never deletes
  // it.
  WINDOW dialog = 0;
  // A handle, not a pointer, so it stays good across a reload; 0 means that no cache was opened
  // and none has to be closed.
  uint32_t cache = 0;
  int mode = 0;
  bool changed = false;
  int edited = -1;                  // the edited set's index among the listed sets
  // Starting row for the first fill of the list; the -1 is raised to row 0 there.
  int reselect = -1;
  std::vector<uint8_t> marks;       // one per device of the cache, in cache order
  // A copy taken when editing starts. The edit dialog works from it because the row in edited can
  // point at a different set once the cache is reloaded.
  DEV_tDeviceSetEntry entry{};
};

// Kept per thread, so both dialogs and the functions that query them have to run on the same
// thread. The subscriptions use -1 for none, since 0 counts as a valid number when they are ended.
struct State {
  Record* record = nullptr;
  WINDOW sets = 0, edit = 0;
  int16_t sets_subscription = -1, edit_subscription = -1;
  std::vector<int> rows;            // the edit dialog's rows: the devices' places in the cache
};
thread_local State t;

bool AskYesNo(WINDOW w, const char* text) {
  return GUI_MessageBox(w, text, nullptr, win::MB_YESNO | win::MB_DEFBUTTON2 | win::MB_ICONQUESTION) == win::IDYES;
}

// Takes at most 32 bytes and stops earlier at a zero byte, so a field filled to its last byte is
// still read within its bounds.
std::string Text32(const char* field) { return std::string(field, strnlen(field, 32)); }

// --- Device Sets -------------------------------------------------------------------------------

bool SelectedEntry(WINDOW w, DEV_tDeviceSetEntry* e, int* row) {
  *row = ListFirstSelected(GetControl(w, kSetList));
  if (*row < 0) return false;
  int i = *row;
  return DEV_GetNthDeviceSet(t.record->cache, -1, DEV_kMaskListed, &i, e) == 0;
}

void SetButtons(WINDOW w) {
  const bool rows = ListCount(GetControl(w, kSetList)) > 0;
  GUI_EnableControl(w, 6, rows);
  DEV_tDeviceSetEntry e{};
  int row = -1;
  uint32_t device = 0;
  // A nonzero result means that no device has the set's name. A set named like a device can
  // therefore be deleted but not edited, and button 5 stays off for it.
  const bool editable = SelectedEntry(w, &e, &row) && DEV_FindDeviceByName(t.record->cache, e.name, &device) != 0;
  GUI_EnableControl(w, 5, editable);
}

void FillSets(WINDOW w, int select) {
  const WINDOW list = GetControl(w, kSetList);
  ListSuspend(list);
  ListClear(list);
  int index = 0;
  DEV_tDeviceSetEntry e;
  // The query advances index itself, so the loop ends at the first index without a listed set.
  while (DEV_GetNthDeviceSet(t.record->cache, -1, DEV_kMaskListed, &index, &e) == 0) {
    char row[80];
    // Pads the name to 19 columns so that the type names line up, which needs the fixed-width font
    // set at creation. A longer name is not cut; it pushes its type to the right.
    std::snprintf(row, sizeof row, "%-19s %s", Text32(e.name).c_str(), DEV_TypeName(e.type));
    GUI_ListAdd(list, -1, row, false);
  }
  const int n = ListCount(list);
  // Clamping lets callers pass a row that no longer exists: with two rows left, a wish for row 2
  // selects row 1. An empty list is skipped, as there the upper bound would be -1.
  if (n > 0) ListSelect(list, std::clamp(select, 0, n - 1), true);
  ListResume(list);
}

// Gives each cached device a mark and clears them all, so it has to follow every open or reload of
// the cache, and MarkForMode has to set the marks again afterwards.
int16_t ResizeMarks() {
  int count = 0;
  DEV_CountDevices(t.record->cache, -1, &count);
  t.record->marks.assign(static_cast<size_t>(count), 0);
  return 0;
}

// Purges the selected set and, when a device bears the same name, that device too. The list is not
// touched here; SetsNotified refreshes it when the notification arrives.
void DeleteSelected(WINDOW w) {
  Record* r = t.record;
  DEV_tDeviceSetEntry e{};
  int row = -1;
  if (!SelectedEntry(w, &e, &row)) return;
  uint32_t device_set = 0;
  const bool named_like_device = DEV_FindDeviceByName(r->cache, e.name, &device_set) == 0;
  if (named_like_device) {
    int users = 0;
    DEV_CountSetsWithDevice(r->cache, e.name, &users);
    // One listed set with the device is let through, which leaves room for the selected set itself
    // holding the device it is named after. With two or more, another set would lose a member, so
    // the deletion is refused before the user is asked.
    if (users > 1) {
      GUI_WarningBox(kReferenced);
      return;
    }
  }
  if (!AskYesNo(w, kReallyDelete)) return;
  int16_t result = named_like_device ? MCALL_PurgeSet(device_set) : 0;
  // The device goes first, and the set only if that succeeded. A failed first purge thus leaves
  // the set in place and its error is the one reported.
  if (result == 0) result = MCALL_PurgeSet(e.id);
  if (result != 0) ERR_Report(result, DEV_kTitleDelete);
}

void SetsNotified(WINDOW w) {
  Record* r = t.record;
  DEV_tDeviceSetEntry e{};
  int row = -1;
  // The selection is read before the reload, since the row number only fits the old cache. The
  // name is what carries over to the new one.
  const bool had = SelectedEntry(w, &e, &row);
  const std::string name = had ? Text32(e.name) : "";
  int16_t result = DEV_ReloadDeviceSetCache(r->cache);
  r->changed = true;
  if (result == 0) result = ResizeMarks();
  if (result != 0) {
    ERR_Report(result, DEV_kTitleLoad);
    CloseWindow(w);
    // Nothing may follow the close here, because destroying the window deletes the record that r
    // points to.
    return;
  }
  // The old row is the fallback when the name is gone. After deleting row 2 of three, FillSets
  // gets 2 and selects row 1, the new last row.
  int select = std::max(row, 0);
  int index = 0, i = 0;
  DEV_tDeviceSetEntry s;
  while (had && DEV_GetNthDeviceSet(r->cache, -1, DEV_kMaskListed, &index, &s) == 0) {
    if (Text32(s.name) == name) {
      select = i;
      break;
    }
    ++i;
  }
  FillSets(w, select);
  SetButtons(w);
}

long SetsHandler(WINDOW w, Event* ev) {
  Record* r = t.record;
  switch (ev->type) {
    case E_CREATE: {
      t.sets = w;
      // The record exists before the cache is opened, so a failure can simply close the window and
      // E_DESTROY frees whatever was made up to that point.
      r = t.record = new Record;
      r->dialog = w;
      int16_t result = DEV_OpenDeviceSetCache(&r->cache);
      if (result == 0) result = ResizeMarks();
      if (result != 0) {
        ERR_Report(result, DEV_kTitleLoad);
        CloseWindow(w);
        break;
      }
      SetWinFont(GetControl(w, kSetList), FontOemFixed());
      FillSets(w, std::max(r->reselect, 0));
      GUI_RegisterWindow(w, nullptr, kDialogFlags);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
      NTF_Subscribe(w, kDeviceBit, &t.sets_subscription);
      SetButtons(w);
      GUI_SetDefaultButton(w, ListCount(GetControl(w, kSetList)) > 0 ? 5 : 4);
      break;
    }
    case E_DESTROY:
      if (t.sets_subscription >= 0) NTF_Unsubscribe(t.sets_subscription);
      t.sets_subscription = -1;
      // Deletes the record and clears the shared pointer together, so that later events and the
      // query functions see null instead of freed memory.
      if (r != nullptr) {
        if (r->cache != 0) DEV_CloseDeviceSetCache(r->cache);
        delete r;
        t.record = nullptr;
      }
      MSET_RefreshCaches();
      GUI_UnregisterWindow(w);
      if (t.sets == w) t.sets = 0;
      break;
    case E_FOCUS:
      if (ev->focus_gained) GUI_BringToFront(w, 0);
      break;
    case E_UPDATE: FillClient(w, GUI_SysColor(win::COLOR_BTNFACE)); break;
    case E_CLOSE: CloseWindow(w); break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_USER:
      if (ev->user_id == NTF_kUserEvent && r != nullptr && (ev->user_data & kDeviceBit)) SetsNotified(w);
      break;
    case E_CONTROL: {
      if (r == nullptr) break;
      const int id = ev->ctl.id;
      if (id == kSetList) {
        if (ev->ctl.sub == CS_SELECT) SetButtons(w);
        // A double click acts as a press of button 5, sent through the normal event path. The
        // enabled test keeps it from editing a set for which SetButtons turned that button off.
        if (ev->ctl.sub == CS_DOUBLE && GUI_IsControlEnabled(w, 5)) {
          Event press;
          press.type = E_CONTROL;
          press.ctl.id = 5;
          press.ctl.sub = CS_PRESS;
          SendEvent(w, &press);
        }
        break;
      }
      if (ev->ctl.sub != CS_PRESS) break;
      switch (id) {
        case 2: {
          const int op = SHL_CurrentOperation();
          // The changed flag has to be read before the window closes, since the record goes with
          // it. The command is sent only if something changed and the current operation is one of
          // the three listed.
          if (r->changed && SHL_OperationWindow() != 0 && (op == 1021 || op == 1022 || op == 1023))
            GUI_SendCommand(SHL_OperationWindow(), MSET_kRefreshCommand, false, false);
          CloseWindow(w);
          break;
        }
        case 3: MCALL_StartDevScan(); break;
        case 4:
          r->edited = -1;
          r->mode = kModeNew;
          invoke(DEV_kEditDialog, reinterpret_cast<uintptr_t>(r));
          break;
        case 5: {
          DEV_tDeviceSetEntry e{};
          int row = -1;
          if (!SelectedEntry(w, &e, &row)) break;
          r->mode = kModeEdit;
          r->edited = row;
          // Mode, row and entry are all set before the invoke, because the edit dialog reads them
          // while it is being created.
          r->entry = e;
          invoke(DEV_kEditDialog, reinterpret_cast<uintptr_t>(r));
          break;
        }
        case 6: DeleteSelected(w); break;
        case 7: GUI_ShowHelp(DEV_kHelpTopic); break;
        default: break;
      }
      break;
    }
    default: break;
  }
  return 0;
}

// --- Edit Device Set ----------------------------------------------------------------------------

int ChosenType(WINDOW w) {
  if (t.record->mode == kModeEdit) return t.record->entry.type;
  return std::max(0, ListFirstSelected(GetControl(w, kTypeList)));
}

// Sets the starting marks: for a new set every device of the chosen type, for an edited one those
// devices of its type that are already members. Devices of other types stay unmarked.
void MarkForMode(WINDOW w) {
  Record* r = t.record;
  std::fill(r->marks.begin(), r->marks.end(), 0);
  std::vector<DEV_tDevice> members;
  if (r->mode == kModeEdit) DEV_GetMembers(r->cache, r->entry.name, &members);
  const int type = ChosenType(w);
  int place = 0;
  DEV_tDevice d;
  // Here all is the query's index, while place counts each device passed, including skipped ones.
  // With device types 1, 0, 1 and type 1 chosen, places 0 and 2 are marked.
  for (int all = 0; DEV_GetNthDevice(r->cache, -1, &all, &d) == 0; ++place) {
    if (d.type != type || place >= static_cast<int>(r->marks.size())) continue;
    bool mark = r->mode == kModeNew;
    for (const DEV_tDevice& m : members)
      if (m.id == d.id) mark = true;
    r->marks[static_cast<size_t>(place)] = mark ? 1 : 0;
  }
}

// Redraws the device rows with a star before marked ones. With refill_rows the rows are collected
// anew and the selection is dropped, since a row may now stand for another device; without it only
// the stars change and the selection is put back.
void DrawDevices(WINDOW w, bool refill_rows) {
  Record* r = t.record;
  const WINDOW list = GetControl(w, kDevices);
  // Has to be read before ListClear, which empties the list along with its selection.
  const std::vector<int> selected = ListSelected(list);
  if (refill_rows) {
    t.rows.clear();
    const int type = ChosenType(w);
    DEV_tDevice d;
    int place = 0;
    for (int all = 0; DEV_GetNthDevice(r->cache, -1, &all, &d) == 0; ++place)
      if (d.type == type) t.rows.push_back(place);
  }
  ListSuspend(list);
  ListClear(list);
  int at = 0;
  DEV_tDevice d;
  for (int row : t.rows) {
    // A copy is passed because the query increments its index, and row is still needed to look up
    // the mark.
    int index = row;
    if (DEV_GetNthDevice(r->cache, -1, &index, &d) != 0) continue;
    const bool marked = row < static_cast<int>(r->marks.size()) && r->marks[static_cast<size_t>(row)];
    char text[48];
    std::snprintf(text, sizeof text, marked ? "*%s " : " %s ", Text32(d.name).c_str());
    GUI_ListAdd(list, -1, text, false);
    ++at;
  }
  if (!refill_rows)
    for (int s : selected)
      if (s < at) ListSelect(list, s, true);
  ListResume(list);
}

// Saving needs at least one marked device among the rows shown, so a set without members cannot be
// stored from here. Buttons 4 and 5 follow the list's selection instead.
void EditButtons(WINDOW w) {
  const Record* r = t.record;
  bool any = false;
  for (int row : t.rows)
    if (row < static_cast<int>(r->marks.size()) && r->marks[static_cast<size_t>(row)]) any = true;
  GUI_EnableControl(w, 1, any);
  const bool selected = !ListSelected(GetControl(w, kDevices)).empty();
  GUI_EnableControl(w, 4, selected);
  GUI_EnableControl(w, 5, selected);
}

// Goes from list row to cache place to mark, and returns a reference so callers can write it.
// There is no range check: the row must be below rows.size(), and rows and marks must come from
// the same cache.
uint8_t& MarkOfRow(int row) { return t.record->marks[static_cast<size_t>(t.rows[static_cast<size_t>(row)])]; }

void MarkSelected(WINDOW w) {
  const std::vector<int> selected = ListSelected(GetControl(w, kDevices));
  // The first pass decides and the second writes, so all rows end up alike. Marks 1, 0, 1 become
  // 1, 1, 1, and a further press turns them into 0, 0, 0.
  bool all = true;
  for (int s : selected)
    if (s < static_cast<int>(t.rows.size()) && !MarkOfRow(s)) all = false;
  for (int s : selected)
    if (s < static_cast<int>(t.rows.size())) MarkOfRow(s) = all ? 0 : 1;
}

void MarkAll() {
  bool all = true;
  for (size_t s = 0; s < t.rows.size(); ++s)
    if (!MarkOfRow(static_cast<int>(s))) all = false;
  for (size_t s = 0; s < t.rows.size(); ++s) MarkOfRow(static_cast<int>(s)) = all ? 0 : 1;
}

// Stores the set the dialog shows; true when the dialog may close.
bool SaveSet(WINDOW w) {
  Record* r = t.record;
  const bool editing = r->mode == kModeEdit;
  const uint16_t title = editing ? DEV_kTitleEdit : DEV_kTitleCreate;
  char name[33] = {};
  GUI_GetControlText(w, kNameEdit, name, sizeof name);
  if (name[0] == 0) {
    ERR_Report(kNoName, title);
    return false;
  }
  // Names stay unique among the listed sets, for a new set and for a renamed one.
  int index = 0;
  DEV_tDeviceSetEntry e;
  while (DEV_GetNthDeviceSet(r->cache, -1, DEV_kMaskListed, &index, &e) == 0) {
    if (std::strncmp(e.name, name, 32) != 0) continue;
    // The edited set is skipped by its id, so saving it under its unchanged name is not taken for
    // a clash.
    if (editing && e.id == r->entry.id) continue;
    GUI_WarningBox(editing ? kRenameTaken : kNameTaken);
    return false;
  }
  DEV_tDeviceSetHead head{};
  // The head was zeroed and its last name byte is never written, so the stored name always ends
  // with a zero byte.
  std::memcpy(head.name, name, std::min(std::strlen(name), sizeof head.name - 1));
  head.type = static_cast<int16_t>(ChosenType(w));
  head.flags = DEV_kEditedFlags;
  // Leaves room for the head, which is copied in only after the loop, when its count is known.
  // Three marked devices give 42 + 3 * 38 = 156 bytes, the length the store works out from the
  // count.
  std::vector<uint8_t> data(sizeof head);
  for (size_t s = 0; s < t.rows.size(); ++s) {
    if (!MarkOfRow(static_cast<int>(s))) continue;
    int i = t.rows[s];
    DEV_tDevice d;
    if (DEV_GetNthDevice(r->cache, -1, &i, &d) != 0) continue;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&d);
    data.insert(data.end(), bytes, bytes + sizeof d);
    ++head.count;
  }
  // Id 0 asks the store for a new set, while an edited set is stored under the id it already has.
  uint32_t id = editing ? r->entry.id : 0;
  head.own_id = id;
  std::memcpy(data.data(), &head, sizeof head);
  const int16_t result = DEV_StoreNewDeviceSet(data.data(), &id);
  if (result != 0) {
    ERR_Report(result, title);
    return true;   // a failed save closes the dialog after its report
  }
  r->changed = true;
  r->edited = -1;
  return true;
}

void EditNotified(WINDOW w) {
  Record* r = t.record;
  int16_t result = DEV_ReloadDeviceSetCache(r->cache);
  r->changed = true;
  if (result == 0) result = ResizeMarks();
  if (result != 0) {
    ERR_Report(result, DEV_kTitleLoad);
    CloseWindow(w);
    return;
  }
  // The marks go back to their starting state for the mode, so choices made but not saved before
  // the notification are dropped. The order matters: marks first, then the rows that show them,
  // then the buttons that depend on both.
  MarkForMode(w);
  DrawDevices(w, true);
  EditButtons(w);
}

// Paints the type as plain text where the hidden type list stands. The ascent moves from the
// label's top to the text's base line: a top of 40 and an ascent of 11 draw at 51.
void DrawTypeName(WINDOW w) {
  const WINDOW label = GetControl(w, kTypeLabel);
  const WINDOW list = GetControl(w, kTypeList);
  if (label == 0 || list == 0) return;
  const Rect lr = GetOuterRect(label);
  const Rect tr = GetOuterRect(list);
  int leading = 0, ascent = 0, descent = 0;
  GUI_GetFontMetrics(w, &leading, &ascent, &descent);
  GUI_DrawTextAt(w, tr.left, lr.top + ascent, DEV_TypeName(t.record->entry.type), -1,
                 GUI_SysColor(win::COLOR_WINDOWTEXT));
}

long EditHandler(WINDOW w, Event* ev) {
  Record* r = t.record;
  switch (ev->type) {
    case E_CREATE: {
      t.edit = w;
      // Without a record there is nothing to work on, and edit mode also needs the row that the
      // Device Sets dialog filled in.
      if (r == nullptr || (r->mode == kModeEdit && r->edited < 0)) {
        ERR_Report(DEV_kBadControl, DEV_kTitleEdit);
        CloseWindow(w);
        break;
      }
      SetTextLimit(GetControl(w, kNameEdit), 32);
      SetWinFont(GetControl(w, kDevices), FontOemFixed());
      const WINDOW types = GetControl(w, kTypeList);
      for (int type = 0; type < 5; ++type) ListAdd(types, -1, DEV_TypeName(type));
      if (r->mode == kModeNew) {
        SetTitle(w, "New Device Set");
        // Has to come before MarkForMode, which takes the new set's type from this selection.
        ListSelect(types, 0, true);
      } else {
        SetTitle(w, "Edit Device Set");
        GUI_SetControlText(w, kNameEdit, Text32(r->entry.name).c_str());
        ListSelect(types, std::clamp<int>(r->entry.type, 0, 4), true);
        EnableWin(types, false);
        ShowWin(types, false);
      }
      MarkForMode(w);
      DrawDevices(w, true);
      EditButtons(w);
      GUI_RegisterWindow(w, nullptr, kDialogFlags);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
      // Hidden a second time because the flags given to GUI_PlaceWindow ask for the controls to be
      // shown.
      if (r->mode == kModeEdit) ShowWin(types, false);
      NTF_Subscribe(w, kDeviceBit, &t.edit_subscription);
      SetFocusWin(GetControl(w, kNameEdit));
      break;
    }
    case E_DESTROY:
      if (t.edit_subscription >= 0) NTF_Unsubscribe(t.edit_subscription);
      t.edit_subscription = -1;
      GUI_UnregisterWindow(w);
      if (t.edit == w) t.edit = 0;
      t.rows.clear();
      break;
    case E_FOCUS:
      if (ev->focus_gained) GUI_BringToFront(w, 0);
      break;
    case E_UPDATE:
      FillClient(w, GUI_SysColor(win::COLOR_BTNFACE));
      // Drawn after the background fill, which would otherwise paint over it.
      if (r != nullptr && r->mode == kModeEdit) DrawTypeName(w);
      break;
    case E_CLOSE:
      if (r != nullptr) r->edited = -1;
      CloseWindow(w);
      break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_USER:
      if (ev->user_id == NTF_kUserEvent && r != nullptr && (ev->user_data & kDeviceBit)) EditNotified(w);
      break;
    case E_CONTROL: {
      if (r == nullptr) break;
      const int id = ev->ctl.id;
      if (id == kTypeList && ev->ctl.sub == CS_SELECT) {
        MarkForMode(w);
        DrawDevices(w, true);
        EditButtons(w);
        break;
      }
      if (id == kDevices) {
        if (ev->ctl.sub == CS_DOUBLE) {
          const int row = ListFirstSelected(GetControl(w, kDevices));
          // A double click flips the mark of one row; the redraw without a refill then keeps that
          // row selected.
          if (row >= 0 && row < static_cast<int>(t.rows.size())) MarkOfRow(row) = MarkOfRow(row) ? 0 : 1;
          DrawDevices(w, false);
        }
        EditButtons(w);
        break;
      }
      if (ev->ctl.sub != CS_PRESS) break;
      switch (id) {
        case 1:
          if (SaveSet(w)) CloseWindow(w);
          break;
        case 2:
          r->edited = -1;
          CloseWindow(w);
          break;
        case 3: GUI_ShowHelp(DEV_kHelpTopic); break;
        case 4:
          MarkSelected(w);
          DrawDevices(w, false);
          EditButtons(w);
          break;
        case 5:
          MarkAll();
          DrawDevices(w, false);
          EditButtons(w);
          break;
        default: break;
      }
      break;
    }
    default: break;
  }
  return 0;
}

}  // namespace

uintptr_t DEV_OpenDeviceSets(uintptr_t) {
  // Only one Device Sets dialog exists at a time, as its record is shared; a second request raises
  // the open window and returns it.
  if (t.sets != 0) {
    GUI_BringToFront(t.sets, 0);
    BringToFront(t.sets);
    return t.sets;
  }
  return CreateModal(DEV_kDeviceSetsDialog, kAllEvents, &SetsHandler, 0);
}

uintptr_t DEV_OpenEditDeviceSet(uintptr_t record) {
  // The number is compared with the current record before anything uses it as a pointer, so a
  // stale or foreign value opens no dialog.
  if (record == 0 || reinterpret_cast<Record*>(record) != t.record) return 0;
  return CreateModal(DEV_kEditDialog, kAllEvents, &EditHandler, 0);
}

xvt::WINDOW DEV_DeviceSetsWindow() { return t.sets; }
xvt::WINDOW DEV_EditWindow() { return t.edit; }
uint32_t DEV_DialogCache() { return t.record != nullptr ? t.record->cache : 0; }
bool DEV_DialogChanged() { return t.record != nullptr && t.record->changed; }

void DEV_DialogsReset() {
  // Frees the record without closing its cache or any window, so it is meant for when the caches
  // are dropped as well.
  delete t.record;
  t = State{};
}

KV_PROGRAM_END
