// The Options dialog (see opt_options.h).
#include "admin/ops/opt_options.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "admin/ops/bkp_state.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_controls.h"
#include "admin/shell/gui_draw.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/gui_timeedit.h"
#include "admin/shell/reg_client.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/trees/sel_rows.h"
#include "platform/win16/dialog.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"

// Runs one modal dialog in two modes: preferences, with four categories, and the options of the
// current operation, with one. Opening it copies a settings block into an edit block; control
// events change the edit block, and OK copies selected areas of it back and refreshes whatever
// depends on them. The category column is painted by hand, while a real list box, moved out of
// view, carries the keyboard selection. The pages share one window, so switching category resizes
// it, hides the controls of the other pages, then fills and shows the new page. The state is kept
// per thread and indexed by mode, and the opening routine must set the mode before the window is
// created, because the create event reads it.
KV_PROGRAM_BEGIN
namespace {

using namespace xvt;

constexpr uint16_t kRegisterFlags = 0xB1;   // closable; Esc cancels; Help and the second button
constexpr int kPlaceFlags = GUI_kPlaceCentre | GUI_kPlaceNoPaint | GUI_kPlaceFocus;
// Bounds of the control ids that switch with the category. The frames (61 to 63 among them) lie
// above the range, so the hiding loop leaves them alone, and the saved titles are indexed directly
// by these ids.
constexpr int kFirstPageControl = 4, kLastPageControl = 57;
constexpr int kOpRestore = 1022, kOpCompare = 1023, kOpRegister = 1027;
constexpr int16_t kSearchNoneFound = 2854;
constexpr uint16_t kTitleRegisterSearch = 62;

struct Category {
  const char* name;
  int icon;
  const char* prompt;
  int32_t help;
  int first, last;     // page controls
  int frame;           // the page's own frame
};
// Indexed by the result of OPT_CategoryOf. In preferences mode that is the position in the list,
// so the order of the rows is also the order of the cells; moving a row means changing the OPT_k
// category values with it.
constexpr Category kCategories[4] = {
    {"Backup", 197, "Select backup options to modify", 49168, 4, 22, OPT_kLeftFrame},
    {"Restore", 198, "Select restore options to modify", 49169, 23, 32, 63},
    {"Register", 206, "Select register options to modify", 49170, 44, 57, 61},
    {"Misc.", 200, "Select miscellaneous options to modify", 49171, 33, 43, 62},
};

// The position of a name is its meaning: ChooseBackupList turns the selected index back into
// option bits, and OPT_FillCategory does the reverse. Reordering a list without changing both
// would store the wrong option.
const char* const kVerifyNames[] = {"None", "Compare Files", "Verify Tape"};
const char* const kPartialNames[] = {"Differential", "Incremental"};
// Index 0 stands for BKP_kArchiveBit being set and index 1 for it being clear, the reverse of the
// partial list, where index 1 sets the bit.
const char* const kChangedNames[] = {"Archive bit", "Date and Time"};
// The index is stored unchanged as max_streams, so 0 means Auto and 3 means "3 clients".
const char* const kStreamNames[] = {"Auto",     "1 client", "2 clients", "3 clients", "4 clients",
                                    "5 clients", "6 clients", "7 clients", "8 clients"};

// Backup check boxes and their bits.
struct BitBox {
  int id;
  uint32_t bit;
};
constexpr BitBox kBackupBoxes[] = {{5, 0x400},  {6, 0x1000},  {10, 0x4000}, {12, 0x20000},
                                   {13, 0x2000}, {15, 0x10},  {16, 0x10000}};
constexpr BitBox kScreenBoxes[] = {{34, PRF_kToolBar},  {35, PRF_kStatusBar}, {37, PRF_kMenuHelp},
                                   {38, PRF_kToolHelp}, {40, PRF_kFileSeconds}};
constexpr BitBox kClientBoxes[] = {{OPT_kPumps, 1}, {OPT_kPassive, 4}, {OPT_kTsa, 2}};
// These two share the verify list and exclude each other: choosing an entry clears both before
// setting at most one.
constexpr uint32_t kAutoCompare = 0x2, kQuickCompare = 0x4;
// The database box flips the two bits 0x100 and 0x200 together, but its check mark follows 0x100
// alone.
constexpr uint32_t kRestoreEarliest = 0x80000000u, kExcludeDatabase = 0x100, kDatabasePair = 0x300;
constexpr uint32_t kReadOnly = 0x4, kRename = 0x8, kOverwrite = 0x10;

struct State {
  // One entry per mode, indexed by OPT_kPrefsMode and OPT_kOptionsMode. The entries outlive the
  // window, which is how the remembered category survives from one opening to the next.
  OptionsDialogData data[2];
  uint8_t focused = 0;                     // the category list has the focus
  bool placed[4] = {};                     // a one-column page's controls were moved
  // Texts taken from hidden controls, indexed by control id. A non-null entry is a GuiAlloc copy
  // owned here and means that the control's own title is currently empty.
  char* titles[kLastPageControl + 1] = {};
  WINDOW slots[2] = {};
  // The caller's record, borrowed from opening until the dialog is destroyed; null when the dialog
  // was opened without one.
  OPT_tRegisterData* reg = nullptr;
  int opening = 0;                         // the mode being created
  FONT font = 0, previous_font = 0;        // the cells' font (the template's) and the one before
  OPT_tRedrawCalls calls;
};
thread_local State t;

// The six areas OK copies (offset and size within a block).
struct Area {
  size_t offset, size;
};
// OK copies these areas and the closing question compares them. A field outside them keeps its old
// value in the edited block, and a change to it does not lead to "Save changes?", so a new option
// must fall inside one of them.
constexpr Area kAreas[] = {
    {offsetof(PRF_tBlock, backup), sizeof(PRF_tBackupArea)},
    {offsetof(PRF_tBlock, restore_bits), 8},
    {offsetof(PRF_tBlock, registration), offsetof(PRF_tBlock, auto_register) + 1 - offsetof(PRF_tBlock, registration)},
    {offsetof(PRF_tBlock, compare_bits), 8},
    {offsetof(PRF_tBlock, date_order), offsetof(PRF_tBlock, view_bits) - offsetof(PRF_tBlock, date_order)},
    {offsetof(PRF_tBlock, screen_bits), 8},
};
// Pins the two areas whose sizes are computed from neighbouring fields. Inserting or moving a
// field between their ends stops the build here instead of silently changing what is copied.
static_assert(kAreas[2].size == 20 && kAreas[4].size == 8);

bool AreasDiffer(const PRF_tBlock* a, const PRF_tBlock* b) {
  const auto* pa = reinterpret_cast<const uint8_t*>(a);
  const auto* pb = reinterpret_cast<const uint8_t*>(b);
  for (const Area& area : kAreas)
    if (std::memcmp(pa + area.offset, pb + area.offset, area.size) != 0) return true;
  return false;
}

void CopyAreas(PRF_tBlock* to, const PRF_tBlock* from) {
  auto* pt = reinterpret_cast<uint8_t*>(to);
  const auto* pf = reinterpret_cast<const uint8_t*>(from);
  for (const Area& area : kAreas) std::memcpy(pt + area.offset, pf + area.offset, area.size);
}

// Finds the mode whose dialog is this window. The test for 0 matters because a closed mode has
// window 0 and would otherwise match a null handle.
OptionsDialogData* DataOf(WINDOW w) {
  for (OptionsDialogData& d : t.data)
    if (d.window == w && w != 0) return &d;
  return nullptr;
}

int16_t S16(int v) { return static_cast<int16_t>(v); }

Rect ControlRect(WINDOW w, int id) { return GetOuterRect(GetControl(w, id)); }

// The Backup page spreads over the left and right frames; the other pages fit in the left frame,
// which is then moved towards the middle.
bool IsOneColumn(int category) { return category != OPT_kBackup; }

bool OnPage(int category, int id) { return id >= kCategories[category].first && id <= kCategories[category].last; }

// --- Titles of hidden controls ---------------------------------------------------------------------

void OPT_HideControlTitle(int id, WINDOW ctl) {
  if (ctl == 0 || id < kFirstPageControl || id > kLastPageControl) return;
  const int type = GetType(ctl);
  // Other types are skipped because for an edit field the title is its content: emptying it would
  // wipe the number in the maximum files field.
  if (type != WC_PUSHBUTTON && type != WC_RADIOBUTTON && type != WC_CHECKBOX && type != WC_TEXT) return;
  // A control that is already hidden has an empty title, so saving again would replace the real
  // text with nothing. OPT_ShowCategory relies on this when it hides the same controls on
  // successive switches.
  if (t.titles[id] != nullptr) return;
  const std::string title = GetTitle(ctl, 80);
  auto* copy = static_cast<char*>(GuiAlloc(static_cast<long>(title.size() + 1)));
  if (copy == nullptr) return;   // the title stays; the control is hidden all the same
  std::memcpy(copy, title.c_str(), title.size() + 1);
  t.titles[id] = copy;
  SetTitle(ctl, "");
}

// Puts the saved text back and frees the copy, which marks the control as no longer hidden. The
// copy is freed even when the control does not exist.
void OPT_RestoreControlTitle(int id, WINDOW ctl) {
  if (id < kFirstPageControl || id > kLastPageControl || t.titles[id] == nullptr) return;
  if (ctl != 0) SetTitle(ctl, t.titles[id]);
  GuiFree(t.titles[id]);
  t.titles[id] = nullptr;
}

void FreeTitles() {
  for (char*& title : t.titles) {
    if (title != nullptr) GuiFree(title);
    title = nullptr;
  }
}

// --- Drawing --------------------------------------------------------------------------------------

void OPT_DrawCategoryCell(WINDOW w, const OptionsDialogData* d, int entry, bool selected) {
  // An entry equal to count is accepted: it stands for the part of the column below the last cell,
  // which is filled with the background and gets no icon or name.
  if (w == 0 || d->cell_height <= 0 || entry < 0 || entry > d->count) return;
  // Before the dialog is placed and shown its update event draws the cells.
  if (!win::IsWindowVisible(NativeHandle(w))) return;
  // The column array holds top, left, bottom and right, in that order, as stored by Create.
  const int left = d->column[1], right = d->column[3];
  const int top = d->column[0] + entry * d->cell_height;
  // The remainder runs to the bottom of the column. For a column 203 pixels high the cells are 50
  // each: with four entries 3 pixels remain, with one entry 153.
  const int bottom = entry == d->count ? d->column[2] : top + d->cell_height;
  if (bottom <= top) return;
  GUI_FillRect(w, left, top, right - 1, bottom - 1, GUI_SysColor(selected ? win::COLOR_HIGHLIGHT : win::COLOR_WINDOW));
  if (entry == d->count) return;
  const Category& c = kCategories[OPT_CategoryOf(d, entry)];
  const Rect cell{S16(top), S16(left), S16(bottom), S16(right)};
  // Clipping keeps a wide name or icon from spilling over the bevel or the next cell. It must be
  // lifted at the end, or later drawing in this window would stay confined to this cell.
  GUI_SetClipRect(w, &cell);
  const int icon_w = static_cast<int>(GetAttr(ATTR_ICON_WIDTH));
  GUI_DrawIcon(w, left + (right - left - icon_w) / 2, top + d->icon_top, c.icon);
  const int name_w = d->name_width[entry];
  const int x = left + (right - left - name_w) / 2;
  GUI_DrawTextAt(w, x, top + d->text_baseline, c.name, -1,
                 GUI_SysColor(selected ? win::COLOR_HIGHLIGHTTEXT : win::COLOR_WINDOWTEXT));
  // The real list box is out of sight, so the keyboard focus is shown here by a frame 2 pixels
  // outside the name.
  if (selected && t.focused) {
    DrawFrame(w, Rect{S16(top + d->text_top - 2), S16(x - 2), S16(top + d->text_bottom + 2), S16(x + name_w + 2)},
              GUI_SysColor(win::COLOR_WINDOW));
  }
  GUI_SetClipRect(w, nullptr);
}

// A sunken bevel `width` pixels wide just outside a control.
void SunkenRing(WINDOW w, int id, int width) {
  const COLOR shadow = GUI_SysColor(win::COLOR_BTNSHADOW), light = GUI_SysColor(win::COLOR_BTNHIGHLIGHT);
  const Rect r = ControlRect(w, id);
  for (int i = 1; i <= width; ++i) {
    // The right and bottom edges of a rectangle lie one past the control, hence the -1. For a
    // control with left 10 and right 50, the first ring has its vertical lines at 9 and 50, and
    // the second at 8 and 51.
    const int16_t top = S16(r.top - i), left = S16(r.left - i), bottom = S16(r.bottom - 1 + i),
                  right = S16(r.right - 1 + i);
    DrawLine(w, Pnt{top, left}, Pnt{top, right}, shadow);
    DrawLine(w, Pnt{top, left}, Pnt{bottom, left}, shadow);
    DrawLine(w, Pnt{bottom, left}, Pnt{bottom, S16(right + 1)}, light);
    DrawLine(w, Pnt{top, right}, Pnt{bottom, right}, light);
  }
}

void Paint(WINDOW w, const OptionsDialogData* d) {
  FillClient(w, GUI_SysColor(win::COLOR_BTNFACE));
  // Nothing is selected while current is -1, and the category lookup is skipped then; a single
  // page frame is drawn.
  const bool backup = d->current >= 0 && OPT_CategoryOf(d, d->current) == OPT_kBackup;
  const int pages[] = {OPT_kLeftFrame, OPT_kRightFrame};
  GUI_DrawControlFrames(w, pages, backup ? 2 : 1, 0);
  SunkenRing(w, OPT_kColumnFrame, 2);
  const int buttons[] = {1, 2, 3};
  GUI_DrawControlFrames(w, buttons, 3, 1);
  // The loop runs up to and including count so that the empty part below the last cell is painted
  // too.
  for (int entry = 0; entry <= d->count; ++entry) OPT_DrawCategoryCell(w, d, entry, entry == d->current);
}

// --- Filling the page -------------------------------------------------------------------------------

void Check(WINDOW w, int id, bool on) { GUI_SetCheckBox(w, id, on); }

void FillList(WINDOW w, int id, const char* const* names, int count, int selected) {
  const WINDOW list = GetControl(w, id);
  if (list == 0) return;
  ListClear(list);
  for (int i = 0; i < count; ++i) ListAdd(list, -1, names[i]);
  // The clamp protects the display from a stored value out of range: a max_streams of 12 selects
  // the last entry, index 8. The stored value itself is not corrected.
  ListSelect(list, std::clamp(selected, 0, count - 1), true);
}

// Brings the two sort choices into a valid combination, writes them back, updates both radio
// groups and derives the three sort keys. Filling the Register page calls it as well, so merely
// showing that page can normalise the edit copy.
void OPT_SetSortKeys(WINDOW w, OptionsDialogData* d) {
  PRF_tBlock* e = d->edit;
  const int primary = std::clamp<int>(e->primary_sort, 0, 2);
  int secondary = std::clamp<int>(e->secondary_sort, 0, 2);
  bool enabled[3] = {true, true, true};
  switch (primary) {
    case 0:
      enabled[0] = false;
      // The secondary key may not repeat the primary one, so it moves on to the next choice:
      // primary 0 with secondary 0 becomes 0 and 1, primary 1 with 1 becomes 1 and 2.
      if (secondary == 0) secondary = 1;
      break;
    case 1:
      enabled[1] = false;
      if (secondary == 1) secondary = 2;
      break;
    default:
      // With the third primary choice the secondary group is disabled as a whole, yet it still
      // shows a stored value of 0 or 1; a stored 2 wraps round to 0.
      enabled[0] = enabled[1] = enabled[2] = false;
      if (secondary == 2) secondary = 0;
      break;
  }
  e->primary_sort = S16(primary);
  e->secondary_sort = S16(secondary);
  CheckRadio(w, OPT_kPrimaryFirst, OPT_kPrimaryFirst + 2, OPT_kPrimaryFirst + primary);
  for (int i = 0; i < 3; ++i) GUI_EnableControl(w, OPT_kSecondaryFirst + i, enabled[i]);
  CheckRadio(w, OPT_kSecondaryFirst, OPT_kSecondaryFirst + 2, OPT_kSecondaryFirst + secondary);
  const REG_tSortKeys keys = REG_MakeSortKeys(primary, secondary);
  for (int k = 0; k < 3; ++k) {
    // The keys are stored flat as offset and length pairs: key 0 in elements 0 and 1, key 1 in 2
    // and 3, key 2 in 4 and 5.
    e->registration[2 * k] = keys.key[k].offset;
    e->registration[2 * k + 1] = keys.key[k].length;
  }
}

// While show_selected is 0 the client boxes are drawn clear and disabled, but client_types is left
// as it is. Turning the preferred box off again therefore brings back the earlier selection.
void SetClientBoxes(WINDOW w, const PRF_tBlock* e) {
  const bool shown = e->show_selected != 0;
  Check(w, OPT_kPreferredOnly, !shown);
  for (const BitBox& b : kClientBoxes) {
    Check(w, b.id, shown && (e->client_types & b.bit) != 0);
    GUI_EnableControl(w, b.id, shown);
  }
}

void SetOverwriteBoxes(WINDOW w, const PRF_tBlock* e) {
  Check(w, OPT_kOverwrite, (e->restore_bits & kOverwrite) != 0);
  Check(w, OPT_kOverwriteReadOnly, (e->restore_bits & kReadOnly) != 0);
  Check(w, OPT_kRename, (e->restore_bits & kRename) != 0);
  // Overwriting read-only files has a meaning only within overwriting, so its box can be used only
  // while that bit is set.
  GUI_EnableControl(w, OPT_kOverwriteReadOnly, (e->restore_bits & kOverwrite) != 0);
}

void ShowMaxFiles(WINDOW w, const PRF_tBlock* e) {
  char text[16];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(e->max_files));
  SetTitle(GetControl(w, OPT_kMaxFilesField), text);
}

void OPT_FillCategory(OptionsDialogData* d) {
  const WINDOW w = d->window;
  PRF_tBlock* e = d->edit;
  switch (OPT_CategoryOf(d, d->current)) {
    case OPT_kBackup: {
      const uint32_t bits = e->backup.bits;
      for (const BitBox& b : kBackupBoxes) Check(w, b.id, (bits & b.bit) != 0);
      // Should both compare bits be set in a stored block, the first one decides and "Compare
      // Files" is shown.
      FillList(w, OPT_kAutoVerifyList, kVerifyNames, 3, (bits & kAutoCompare) ? 1 : (bits & kQuickCompare) ? 2 : 0);
      FillList(w, OPT_kPartialList, kPartialNames, 2, (bits & BKP_kIncremental) ? 1 : 0);
      FillList(w, OPT_kChangedList, kChangedNames, 2, (bits & BKP_kArchiveBit) ? 0 : 1);
      FillList(w, OPT_kStreamsList, kStreamNames, 9, e->backup.max_streams);
      break;
    }
    case OPT_kRestore: {
      const uint32_t bits = e->restore_bits;
      Check(w, OPT_kEarliest, (bits & kRestoreEarliest) != 0);
      Check(w, 26, (bits & 0x1) != 0);
      Check(w, 27, (bits & 0x2) != 0);
      // The bit excludes the database, so the box is checked while the bit is clear.
      Check(w, OPT_kRestoreDatabase, (bits & kExcludeDatabase) == 0);
      GUI_EnableControl(w, OPT_kRestoreDatabase, d->mode == OPT_kOptionsMode);
      SetOverwriteBoxes(w, e);
      break;
    }
    case OPT_kRegister:
      OPT_SetSortKeys(w, d);
      SetClientBoxes(w, e);
      Check(w, OPT_kAutoRegister, e->auto_register != 0);
      break;
    default:
      for (const BitBox& b : kScreenBoxes) Check(w, b.id, (e->screen_bits & b.bit) != 0);
      ShowMaxFiles(w, e);
      break;
  }
}

// --- Showing a category --------------------------------------------------------------------------------

void OPT_ShowCategory(OptionsDialogData* d) {
  const WINDOW w = d->window;
  const int category = OPT_CategoryOf(d, d->current);
  // The client area reaches 10 pixels beyond frame 60 and the OK button; the lower row of
  // frames falls outside.
  const Rect outer = GetOuterRect(w), client = GetClientRect(w);
  const Rect right_frame = ControlRect(w, OPT_kRightFrame), ok = ControlRect(w, 1);
  // The size of the border and caption, added because MoveWin takes an outer rectangle while
  // control positions are relative to the client area. With 22 pixels of extra height and the OK
  // button ending at 200, the window becomes 22 + 200 + 10 = 232 high.
  const int extra_w = (outer.right - outer.left) - (client.right - client.left);
  const int extra_h = (outer.bottom - outer.top) - (client.bottom - client.top);
  MoveWin(w, Rect{outer.top, outer.left, S16(outer.top + extra_h + ok.bottom + 10),
                  S16(outer.left + extra_w + right_frame.right + 10)});
  // Frame 59 sits 12 pixels right of the category column, half its width further for the
  // one-column pages.
  const Rect column = ControlRect(w, OPT_kColumnFrame);
  Rect left_frame = ControlRect(w, OPT_kLeftFrame);
  const int width = left_frame.right - left_frame.left;
  // Computed from the column and not from the frame's present place, so repeated switches do not
  // make it drift. With the column ending at 80 and a frame 200 wide, the Backup page starts at 92
  // and the others at 192.
  const int new_left = column.right + 12 + (IsOneColumn(category) ? width / 2 : 0);
  left_frame.right = S16(new_left + width);
  left_frame.left = S16(new_left);
  MoveWin(GetControl(w, OPT_kLeftFrame), left_frame);
  // The shift is measured from the page's own frame, which is not moved along with the controls. A
  // second pass would add the same distance again and push them out of place, so it is done once
  // per opening.
  if (IsOneColumn(category) && !t.placed[category]) {
    const Rect page = ControlRect(w, kCategories[category].frame);
    const int dx = left_frame.left - page.left, dy = left_frame.top - page.top;
    for (int id = kCategories[category].first; id <= kCategories[category].last; ++id) {
      const WINDOW ctl = GetControl(w, id);
      if (ctl == 0) continue;
      Rect r = GetOuterRect(ctl);
      r.left = S16(r.left + dx);
      r.right = S16(r.right + dx);
      r.top = S16(r.top + dy);
      r.bottom = S16(r.bottom + dy);
      MoveWin(ctl, r);
    }
    t.placed[category] = true;
  }
  for (int id = kFirstPageControl; id <= kLastPageControl; ++id) {
    if (OnPage(category, id)) continue;
    const WINDOW ctl = GetControl(w, id);
    OPT_HideControlTitle(id, ctl);
    ShowWin(ctl, false);
  }
  // Limits the repaint to the page area, from just right of the column's 2 pixel bevel to just
  // above the OK button, so the category cells do not flicker.
  const Rect area{0, S16(column.right + 2), S16(ok.top - 2), GetClientRect(w).right};
  Invalidate(w, &area);
  // Paints the background and frames at once, before the new controls appear on top of them.
  UpdateNow(w);
  // The values are set while the page's controls are still to be shown, so they come up with their
  // final contents.
  OPT_FillCategory(d);
  for (int id = kCategories[category].first; id <= kCategories[category].last; ++id) {
    const WINDOW ctl = GetControl(w, id);
    OPT_RestoreControlTitle(id, ctl);
    ShowWin(ctl, true);
  }
}

// Single path for changing category, from the mouse, the list and Create. A nonzero list is
// brought into line with the new entry; the list's own event passes 0, since its selection has
// already moved.
void OPT_SelectCategory(OptionsDialogData* d, int entry, WINDOW list) {
  if (entry < 0 || entry >= d->count || entry == d->current) return;
  const WINDOW w = d->window;
  if (d->current >= 0) OPT_DrawCategoryCell(w, d, d->current, false);
  d->current = S16(entry);
  d->remembered = S16(entry);
  OPT_DrawCategoryCell(w, d, entry, true);
  OPT_ShowCategory(d);
  const Category& c = kCategories[OPT_CategoryOf(d, entry)];
  GUI_SetStatusText(c.prompt);
  SetTitle(w, std::string(c.name) + (d->mode == OPT_kOptionsMode ? " Options" : " Preferences"));
  if (list != 0) {
    ListSelect(list, -1, false);
    ListSelect(list, entry, true);
  }
}

// --- Applying -------------------------------------------------------------------------------------

void RefreshTrees(int kind) {
  if (t.calls.refresh_trees != nullptr) {
    t.calls.refresh_trees(kind);
  } else {
    SEL_RefreshTreesOfKind(kind);
  }
}

void OPT_ApplyChanges(WINDOW w, OptionsDialogData* d) {
  // A full copy from before the change, because the refreshes below depend on which bits differ
  // between old and new.
  const PRF_tBlock old = *d->edited;
  // The field stores what is typed without limits until it loses the focus, so OK has to apply the
  // limits itself.
  d->edit->max_files = OPT_ClampMaxFiles(d->edit->max_files);
  CopyAreas(d->edited, d->edit);
  const PRF_tBlock* now = d->edited;
  // The exclusive or is nonzero only when the seconds option has changed, which spares the time
  // fields and trees a redraw in other cases.
  if ((old.screen_bits ^ now->screen_bits) & PRF_kFileSeconds) {
    GUI_RefreshTimeEdits(0x20);
    RefreshTrees(0);
    if (now->file_format & 4) RefreshTrees(3);
  }
  if (d->mode == OPT_kOptionsMode) {
    // The file lists' session column follows the earliest-version option.
    if ((old.restore_bits ^ now->restore_bits) & kRestoreEarliest) RefreshTrees(3);
  } else {
    PRF_SavePreferences(1);
  }
  // Hands the new choices to the Register operation and lets it search again. This has to come
  // before CloseWindow, because destroying the dialog drops the pointer to the record.
  if (OPT_tRegisterData* r = t.reg; r != nullptr && SHL_CurrentOperation() == kOpRegister) {
    SetCursorKind(CURSOR_WAIT);
    r->primary_sort = now->primary_sort;
    r->secondary_sort = now->secondary_sort;
    std::memcpy(r->sort_keys, now->registration, sizeof r->sort_keys);
    r->show_selected = now->show_selected;
    r->client_types = now->client_types;
    r->auto_register = now->auto_register;
    const int16_t result = r->search_again != nullptr ? r->search_again(r) : 0;
    SetCursorKind(CURSOR_ARROW);
    // A search that finds nothing is an ordinary outcome of narrower options and is not reported
    // as a failure.
    if (result != 0 && result != kSearchNoneFound) ERR_Report(result, kTitleRegisterSearch);
  }
  const WINDOW task = SHL_State()->task;
  GUI_ApplyToolBarPref(task);
  GUI_ApplyStatusBarPref(task);
  GUI_SetStatusText("");
  CloseWindow(w);
}

// --- Controls ---------------------------------------------------------------------------------------

void ToggleBackupBit(WINDOW w, PRF_tBlock* e, int id, uint32_t bit) {
  e->backup.bits ^= bit;
  e->backup.defaults &= ~bit;
  Check(w, id, (e->backup.bits & bit) != 0);
}

// The option words are fields of a packed block: they are read into locals and stored back
// whole, never reached through references.
void ChooseBackupList(WINDOW w, PRF_tBlock* e, int id) {
  const int chosen = ListFirstSelected(GetControl(w, id));
  // With no entry selected the index is negative, and the options stay as they are.
  if (chosen < 0) return;
  uint32_t bits = e->backup.bits;
  uint32_t changed = 0;
  switch (id) {
    case OPT_kAutoVerifyList:
      changed = kAutoCompare | kQuickCompare;
      bits &= ~changed;
      if (chosen == 1) bits |= kAutoCompare;
      if (chosen == 2) bits |= kQuickCompare;
      break;
    case OPT_kPartialList:
      changed = BKP_kIncremental;
      bits &= ~changed;
      if (chosen == 1) bits |= BKP_kIncremental;
      break;
    case OPT_kChangedList:
      changed = BKP_kArchiveBit;
      bits &= ~changed;
      if (chosen == 0) bits |= BKP_kArchiveBit;
      break;
    // The stream count is no option bit: changed stays 0, so neither the bits nor the defaults
    // word are altered.
    default: e->backup.max_streams = S16(chosen); break;
  }
  e->backup.bits = bits;
  e->backup.defaults &= ~changed;
}

// Toggles restore bits (their "default" bits cleared); the box shows `shown`, checked while it
// is set or, for `inverted`, while it is clear.
void ToggleRestoreBits(WINDOW w, PRF_tBlock* e, int id, uint32_t bits, uint32_t shown, bool inverted) {
  e->restore_bits ^= bits;
  e->restore_defaults &= ~bits;
  const bool set = (e->restore_bits & shown) != 0;
  Check(w, id, set != inverted);
}

// Keeps overwrite and rename exclusive, and read-only dependent on overwrite. From overwrite with
// read-only (0x14), clicking rename gives 0x08; clicking overwrite then gives 0x10, without
// read-only.
void ChangeOverwrite(WINDOW w, PRF_tBlock* e, int id) {
  uint32_t bits = e->restore_bits;
  if (id == OPT_kOverwrite) {
    bits ^= kOverwrite;
    bits &= ~kRename;
    if (!(bits & kOverwrite)) bits &= ~kReadOnly;
  } else if (id == OPT_kOverwriteReadOnly) {
    if (bits & kOverwrite) bits ^= kReadOnly;
  } else {
    bits ^= kRename;
    bits &= ~(kOverwrite | kReadOnly);
  }
  e->restore_bits = bits;
  // The three bits form one choice, so the defaults of all of them are cleared whichever box was
  // clicked.
  e->restore_defaults &= ~(kReadOnly | kRename | kOverwrite);
  SetOverwriteBoxes(w, e);
}

// MaxFiles as its field reads: a signed decimal, stopping at the first other character.
int32_t ReadMaxFiles(WINDOW w) {
  const std::string text = GetTitle(GetControl(w, OPT_kMaxFilesField), 40);
  // Empty or non-numeric text reads as 0, which the later limit raises to 10. The value is parsed
  // in 64 bits and then held to the 32-bit range, so a very long number cannot wrap round to a
  // small one.
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// Translates a control event into a change of the edit copy and of the boxes that show it. Boxes
// that stand for a single bit are looked up in the tables first; controls with side effects on
// others go through the switch.
void OPT_ControlEvent(WINDOW w, Event* ev, OptionsDialogData* d) {
  const int id = ev->ctl.id;
  PRF_tBlock* e = d->edit;
  for (const BitBox& b : kBackupBoxes) {
    if (b.id == id) {
      ToggleBackupBit(w, e, id, b.bit);
      return;
    }
  }
  for (const BitBox& b : kScreenBoxes) {
    if (b.id == id) {
      e->screen_bits ^= b.bit;
      Check(w, id, (e->screen_bits & b.bit) != 0);
      return;
    }
  }
  for (const BitBox& b : kClientBoxes) {
    if (b.id == id) {
      e->client_types = static_cast<uint16_t>(e->client_types ^ b.bit);
      Check(w, id, (e->client_types & b.bit) != 0);
      return;
    }
  }
  switch (id) {
    case 1:
      OPT_ApplyChanges(w, d);
      // Tells the running operation that its options were confirmed; it is set on OK even when
      // nothing was altered.
      if (SHL_CurrentOperation() != 0) BKP_Operation()->changed = 1;
      break;
    case 2:
      GUI_SetStatusText("");
      CloseWindow(w);
      break;
    // The category index can still be -1 before the first selection, and the lower bound keeps the
    // table lookup valid.
    case 3: GUI_ShowHelp(kCategories[OPT_CategoryOf(d, std::max<int>(0, d->current))].help); break;
    case OPT_kCategoryList:
      if (ev->ctl.sub == CS_SELECT) OPT_SelectCategory(d, ListFirstSelected(GetControl(w, OPT_kCategoryList)), 0);
      break;
    case OPT_kAutoVerifyList:
    case OPT_kPartialList:
    case OPT_kChangedList:
    case OPT_kStreamsList:
      if (ev->ctl.sub == CS_SELECT) ChooseBackupList(w, e, id);
      break;
    case OPT_kEarliest: ToggleRestoreBits(w, e, id, kRestoreEarliest, kRestoreEarliest, false); break;
    case 26: ToggleRestoreBits(w, e, id, 0x1, 0x1, false); break;
    case 27: ToggleRestoreBits(w, e, id, 0x2, 0x2, false); break;
    // From 0 the click gives 0x300 and clears the box; the next click returns to 0 and checks it
    // again.
    case OPT_kRestoreDatabase: ToggleRestoreBits(w, e, id, kDatabasePair, kExcludeDatabase, true); break;
    case OPT_kOverwrite:
    case OPT_kOverwriteReadOnly:
    case OPT_kRename: ChangeOverwrite(w, e, id); break;
    case OPT_kMaxFilesField: {
      const WINDOW field = GetControl(w, id);
      if (ev->ctl.sub == CS_CHANGE) {
        GUI_TrackEditUndo(field, false, false);
        // Stored without limits while typing: raising the "1" of "150" to 10 at once would make
        // the number impossible to enter. The limits are applied when the focus leaves.
        e->max_files = ReadMaxFiles(w);
      } else if (ev->ctl.sub == CS_FOCUS) {
        GUI_TrackEditUndo(field, true, ev->ctl.gained);
        if (!ev->ctl.gained) {
          e->max_files = OPT_ClampMaxFiles(e->max_files);
          ShowMaxFiles(w, e);
        }
      }
      break;
    }
    case OPT_kPreferredOnly:
      e->show_selected = e->show_selected ? 0 : 1;
      SetClientBoxes(w, e);
      break;
    case OPT_kAutoRegister:
      e->auto_register = e->auto_register ? 0 : 1;
      Check(w, id, e->auto_register != 0);
      break;
    case OPT_kPrimaryFirst:
    case OPT_kPrimaryFirst + 1:
    case OPT_kPrimaryFirst + 2:
      e->primary_sort = S16(id - OPT_kPrimaryFirst);
      OPT_SetSortKeys(w, d);
      break;
    case OPT_kSecondaryFirst:
    case OPT_kSecondaryFirst + 1:
    case OPT_kSecondaryFirst + 2:
      e->secondary_sort = S16(id - OPT_kSecondaryFirst);
      OPT_SetSortKeys(w, d);
      break;
    default: GUI_ReportUnknownControl(OPT_kDialog, id); break;
  }
}

// --- Events -----------------------------------------------------------------------------------------

void Create(WINDOW w) {
  // DataOf cannot find the entry yet, as its window is only set below, so the mode comes from the
  // value stored by OPT_OpenOptions.
  OptionsDialogData* d = &t.data[t.opening];
  t.placed[0] = t.placed[1] = t.placed[2] = t.placed[3] = false;
  t.focused = 0;
  d->window = w;
  const WINDOW list = GetControl(w, OPT_kCategoryList);
  SHL_State()->category_list = NativeHandle(list);
  // The list stays the keyboard control of the cells, out of view; it goes there before it is
  // filled, so that nothing of it is ever drawn in its place.
  Rect r = GetOuterRect(list);
  r.top = S16(r.top - 1024);
  r.bottom = S16(r.bottom - 1024);
  r.left = S16(r.left + 2);
  MoveWin(list, r);
  // The cells are measured and drawn in the template's font, as the controls are.
  t.font = FontCreate(FAMILY_HELVETICA, STYLE_PLAIN, 8);
  // If the font cannot be created the window keeps its own, and Destroy skips the restore by the
  // same test.
  if (t.font != 0) {
    FontSetFace(t.font, "Helv");
    t.previous_font = GetWinFont(w);
    SetWinFont(w, t.font);
  }
  for (int entry = 0; entry < d->count; ++entry) {
    const char* name = kCategories[OPT_CategoryOf(d, entry)].name;
    // Widths are measured once, after the font is set, and reused to centre the names on later
    // draws. Measuring before the font change would put them off centre.
    d->name_width[entry] = S16(GUI_GetTextExtent(w, name, -1));
    ListAdd(list, -1, name);
  }
  t.slots[d->mode] = w;
  const Rect column = ControlRect(w, OPT_kColumnFrame);
  d->column[0] = column.top;
  d->column[1] = column.left;
  d->column[2] = column.bottom;
  d->column[3] = column.right;
  // Divided by four in both modes, so the single cell of the options mode has the same height as a
  // cell of the preferences.
  d->cell_height = S16((column.bottom - column.top) / 4);
  int leading = 0, ascent = 0, descent = 0;
  GUI_GetFontMetrics(w, &leading, &ascent, &descent);
  const int text_h = leading + ascent + descent;
  const int icon_h = static_cast<int>(GetAttr(ATTR_ICON_HEIGHT));
  // The free height is split into three equal gaps: above the icon, between icon and name, and
  // below the name. With a cell of 60, text of 13 and an icon of 32, 15 remain: the icon starts at
  // 5 and the name at 42, ending at 55.
  const int free = d->cell_height - text_h - icon_h;
  d->icon_top = S16(free / 3);
  d->text_top = S16(2 * free / 3 + icon_h);
  d->text_baseline = S16(d->text_top + ascent);
  d->text_bottom = S16(d->text_top + text_h);
  // Selecting the page sets the window's final size, so it comes before GUI_PlaceWindow.
  OPT_SelectCategory(d, d->remembered, list);
  GUI_RegisterWindow(w, nullptr, kRegisterFlags);
  GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
  BringToFront(w);
}

// Undoes Create and releases what the dialog held: the shell's list handle, the window slot, the
// borrowed register record, the saved titles and the font. The entry itself stays, for the next
// opening.
void Destroy(WINDOW w, OptionsDialogData* d) {
  SHL_State()->category_list = 0;
  d->window = 0;
  t.slots[d->mode] = 0;
  t.reg = nullptr;
  t.placed[0] = t.placed[1] = t.placed[2] = t.placed[3] = false;
  GUI_UnregisterWindow(w);
  GUI_ActivateWindow(SHL_State()->task);
  FreeTitles();
  if (t.font != 0) {
    // The earlier font goes back first, so that the window is not left using a font that has been
    // freed.
    SetWinFont(w, t.previous_font);
    FontFree(t.font);
  }
  t.font = t.previous_font = 0;
}

void CloseAsked(WINDOW w, OptionsDialogData* d) {
  // When the program is quitting, or nothing in the copied areas differs, the dialog closes
  // without a question. The edits then go no further, as the next opening copies the block afresh.
  if (SHL_State()->quitting || !AreasDiffer(d->edit, d->edited)) {
    CloseWindow(w);
    return;
  }
  const int answer =
      GUI_MessageBox(w, "Save changes?", nullptr, win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2);
  if (answer == win::IDYES) OPT_ApplyChanges(w, d);
  else if (answer == win::IDNO) CloseWindow(w);
}

void MouseDown(WINDOW w, OptionsDialogData* d, Pnt where) {
  // Guards the division below against a cell height of 0.
  if (d->cell_height <= 0) return;
  if (where.h < d->column[1] || where.h >= d->column[3] || where.v < d->column[0] || where.v >= d->column[2]) return;
  const int entry = (where.v - d->column[0]) / d->cell_height;
  // Clicks in the empty part under the last cell are ignored, including the few pixels left over
  // by the division into four.
  if (entry >= d->count) return;
  const WINDOW list = GetControl(w, OPT_kCategoryList);
  OPT_SelectCategory(d, entry, list);
  // The hidden list receives the focus so that the keyboard continues from the cell just clicked.
  SetFocusWin(list);
}

long Handler(WINDOW w, Event* ev) {
  // Handled before the lookup, because the window belongs to no entry until Create has stored it.
  // Events for a window without an entry are ignored below.
  if (ev->type == E_CREATE) {
    Create(w);
    return 0;
  }
  OptionsDialogData* d = DataOf(w);
  if (d == nullptr) return 0;
  switch (ev->type) {
    case E_DESTROY: Destroy(w, d); break;
    case E_UPDATE: Paint(w, d); break;
    case E_CLOSE: CloseAsked(w, d); break;
    case E_MOUSE_DOWN:
      if (ev->button == 0) MouseDown(w, d, ev->where);
      break;
    case E_FOCUS:
      if (ev->focus_gained) GUI_BringToFront(w, 0);
      break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_COMMAND: SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control); break;
    case E_CONTROL: OPT_ControlEvent(w, ev, d); break;
    default: break;
  }
  return 0;
}

}  // namespace

// Maps a cell to its category. In options mode the current operation decides: restore and compare
// share the Restore page, register has its own, and otherwise the single entry 0 selects the first
// category.
int OPT_CategoryOf(const OptionsDialogData* d, int entry) {
  if (d->mode == OPT_kOptionsMode) {
    const int op = SHL_CurrentOperation();
    if (op == kOpRestore || op == kOpCompare) return OPT_kRestore;
    if (op == kOpRegister) return OPT_kRegister;
  }
  return std::clamp(entry, 0, 3);
}

int32_t OPT_ClampMaxFiles(int32_t value) {
  // The unsigned view sends negative numbers to the upper limit: 5 becomes 10, 40000 becomes
  // 32000, and -1 becomes 32000 as well.
  const uint32_t u = static_cast<uint32_t>(value);
  if (u < 10) return 10;
  if (u > 32000) return 32000;
  return value;
}

// An argument of 0 opens the preferences and 1 the options; a larger value is the address of an
// OPT_tRegisterData, which also opens the options and seeds them. If that mode's dialog is already
// open, it is brought to the front and the argument is not used further.
uintptr_t OPT_OpenOptions(uintptr_t argument) {
  PRF_tPreferences* rec = PRF_Record();
  if (rec == nullptr) return 0;
  OptionsDialogData& prefs = t.data[OPT_kPrefsMode];
  OptionsDialogData& options = t.data[OPT_kOptionsMode];
  prefs.mode = OPT_kPrefsMode;
  prefs.count = 4;
  prefs.edited = &rec->block[PRF_kWorking];
  prefs.edit = &rec->block[PRF_kDialogPrefs];
  options.mode = OPT_kOptionsMode;
  options.count = 1;
  options.edited = &rec->block[PRF_kJob];
  options.edit = &rec->block[PRF_kDialogOptions];
  const int mode = argument == 0 ? OPT_kPrefsMode : OPT_kOptionsMode;
  OptionsDialogData& d = t.data[mode];
  // An open dialog keeps its edit copy: copying over it would drop the changes it shows.
  if (t.slots[mode] != 0) {
    BringToFront(t.slots[mode]);
    return t.slots[mode];
  }
  *d.edit = *d.edited;
  if (argument > 1) {
    auto* r = reinterpret_cast<OPT_tRegisterData*>(argument);
    // The record is kept by address and written to on OK, so it must stay alive until the dialog
    // is destroyed.
    t.reg = r;
    d.edit->primary_sort = r->primary_sort;
    d.edit->secondary_sort = r->secondary_sort;
    d.edit->show_selected = r->show_selected;
    d.edit->client_types = r->client_types;
    d.edit->auto_register = r->auto_register;
  }
  if (d.remembered >= d.count) d.remembered = 0;
  // No category is current yet. Without this, OPT_SelectCategory could take the remembered entry
  // for the current one, return early and leave the page unfilled.
  d.current = -1;
  t.opening = mode;
  return CreateModal(OPT_kDialog, kAllEvents, &Handler, static_cast<uint32_t>(mode));
}

// Records whether the hidden list has the focus and redraws the selected cell of an open dialog,
// since the focus frame is part of that cell's picture.
void OPT_SetCategoryFocus(int focused) {
  const uint8_t f = focused ? 1 : 0;
  if (f == t.focused) return;
  t.focused = f;
  for (const OptionsDialogData& d : t.data)
    if (d.window != 0 && d.current >= 0) OPT_DrawCategoryCell(d.window, &d, d.current, true);
}

bool OPT_CategoryFocused() { return t.focused != 0; }

WINDOW OPT_OptionsWindow(int mode) { return mode == 0 || mode == 1 ? t.slots[mode] : 0; }

bool OPT_IsCategoryList(win::HWND hwnd) {
  // The stored handle is 0 while no dialog is open, so a null argument has to be ruled out first.
  return hwnd != 0 && hwnd == SHL_State()->category_list;
}

void OPT_CloseOperationOptions() {
  // Closes directly, without the question about changes, so unsaved edits in the operation's
  // options are dropped.
  if (t.slots[OPT_kOptionsMode] != 0) CloseWindow(t.slots[OPT_kOptionsMode]);
}

const OptionsDialogData* OPT_Data(int mode) { return mode == 0 || mode == 1 ? &t.data[mode] : nullptr; }

void OPT_SetRedrawCalls(OPT_tRedrawCalls calls) { t.calls = calls; }

void OPT_Reset() {
  // The saved titles must be freed before the state is replaced, because the fresh state no longer
  // holds their pointers. The remembered categories and the redraw calls are reset as well.
  FreeTitles();
  t = State{};
}

KV_PROGRAM_END
