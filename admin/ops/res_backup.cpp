// The templates of the Backup window (519), the Backup Estimate dialog (529) and the Run
// Backup dialog (574).
#include "admin/ops/bkp_window.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/user.h"

// Builds three dialog templates as plain data and files them in a resource set under their
// numbers. Small helpers turn a text, an id and a rectangle into one control, and one builder per
// dialog lists its controls. The order of each list matters: it sets the tab order, and a label's
// mnemonic moves the focus on to the control that follows it. No state is kept between calls.
KV_PROGRAM_BEGIN
namespace {

using win::DialogItemSpec;
using win::DWORD;
using win::WORD;

constexpr DWORD kVisible = win::WS_VISIBLE;
constexpr DWORD kPush = win::BS_PUSHBUTTON | kVisible | win::WS_TABSTOP;
constexpr DWORD kDefault = win::BS_DEFPUSHBUTTON | kVisible | win::WS_TABSTOP;
constexpr DWORD kChild = win::WS_CHILD | kVisible;
constexpr DWORD kDialogStyle = win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU | win::DS_MODALFRAME;
constexpr DWORD kDrop = win::CBS_DROPDOWNLIST | win::WS_VSCROLL | kVisible | win::WS_TABSTOP;
constexpr DWORD kField = win::ES_AUTOHSCROLL | win::WS_BORDER | kVisible | win::WS_TABSTOP;

// The cast is needed because brace initialization refuses to narrow an int to a WORD. The default
// height of 8 dialog units is one line of text.
DialogItemSpec Text(const char* text, int id, int16_t x, int16_t y, int16_t cx, int16_t cy = 8) {
  return DialogItemSpec{"Static", text, static_cast<WORD>(id), win::SS_LEFT | kVisible, x, y, cx, cy};
}
// A rectangle the window draws itself (frames): a hidden placeholder.
DialogItemSpec Area(int id, int16_t x, int16_t y, int16_t cx, int16_t cy) {
  return DialogItemSpec{"Static", "", static_cast<WORD>(id), win::SS_LEFT, x, y, cx, cy};
}
// `def` comes after `cx`, so a default button must state its width too.
DialogItemSpec Button(const char* text, int id, int16_t x, int16_t y, int16_t cx = 44, bool def = false) {
  return DialogItemSpec{"Button", text, static_cast<WORD>(id), def ? kDefault : kPush, x, y, cx, 14};
}

// The strip above the Network window's rows: 300 by 32 dialog units.
win::DialogSpec BackupWindow() {
  win::DialogSpec d;
  d.style = kChild;
  d.x = 0;
  d.y = 0;
  d.cx = 300;
  d.cy = 32;
  // The buttons are 40 wide and step by 42, so the last one ends at 212 + 40 = 252. A combo box's
  // height of 60 includes its dropped list, which is why it may exceed the strip's 32. Area 13
  // lies under the whole lower row, y 16 to 32.
  d.items = {
      Button("Se&lect...", 1, 2, 2, 40),
      Button("&Options...", 2, 44, 2, 40),
      Button("Sc&hedule...", 3, 86, 2, 40),
      Button("&Estimate", 4, 128, 2, 40),
      Button("&Run...", 5, 170, 2, 40),
      Button("Cancel", 6, 212, 2, 40),
      Text("&Media Set:", 7, 2, 20, 36),
      DialogItemSpec{"ComboBox", "", 8, kDrop, 40, 18, 70, 60},
      Text("&Device Set:", 9, 114, 20, 40),
      DialogItemSpec{"ComboBox", "", 10, kDrop, 156, 18, 60, 60},
      Text("&Name:", 11, 220, 20, 22),
      DialogItemSpec{"Edit", "", 12, kField, 244, 18, 54, 12},
      Area(13, 0, 16, 300, 16),
  };
  return d;
}

win::DialogSpec BackupEstimate() {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.x = 40;
  d.y = 40;
  d.cx = 200;
  d.cy = 94;
  d.caption = "Estimating Tagged Data...";
  // Texts 8 to 11 start empty and form the table's cells: 8 and 9 in the full backup row, 10 and
  // 11 in the partial one, with files at x 76 and bytes at x 136. Cancel is the default button
  // here, not Help, although Help has id 1.
  d.items = {
      Text("Branch", 3, 8, 6, 184),
      Area(12, 6, 18, 188, 50),
      Text("Total Files", 6, 76, 22, 56),
      Text("Total Bytes", 7, 136, 22, 56),
      Text("Full Backup", 4, 10, 36, 62),
      Text("", 8, 76, 36, 56),
      Text("", 9, 136, 36, 56),
      Text("Partial Backup", 5, 10, 52, 62),
      Text("", 10, 76, 52, 56),
      Text("", 11, 136, 52, 56),
      Button("Cancel", 2, 48, 74, 48, true),
      Button("&Help", 1, 104, 74, 48),
  };
  return d;
}

win::DialogSpec RunBackup() {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.x = 60;
  d.y = 50;
  d.cx = 170;
  d.cy = 76;
  d.caption = "Run Backup";
  // Auto radio buttons clear each other within their group, which WS_GROUP on the first one opens.
  // The template checks neither of them.
  const DWORD radio = win::BS_AUTORADIOBUTTON | kVisible | win::WS_TABSTOP;
  d.items = {
      DialogItemSpec{"Button", "Backup Method", 6, win::BS_GROUPBOX | kVisible, 6, 4, 158, 46},
      DialogItemSpec{"Button", "Backup &all files", 4, radio | win::WS_GROUP, 14, 16, 140, 12},
      DialogItemSpec{"Button", "Backup &changed files", 5, radio, 14, 32, 140, 12},
      Button("OK", 1, 6, 56, 48, true),
      Button("Cancel", 2, 60, 56, 48),
      Button("&Help", 3, 114, 56, 48),
  };
  return d;
}

}  // namespace

// `set` must not be null. The "#" form is how Windows spells a numeric resource id as a string.
void BKP_AddResources(win::ResourceSet* set) {
  set->dialogs["#519"] = BackupWindow();
  set->dialogs["#529"] = BackupEstimate();
  set->dialogs["#574"] = RunBackup();
}

KV_PROGRAM_END
