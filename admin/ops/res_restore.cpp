// The templates of the Restore and Compare window (522), the Run Restore dialog (111) and the
// Restore Estimate dialog (147).
#include "admin/ops/rst_window.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/user.h"

// Describes one child strip and two pop-up dialogs as data and files them in a resource set by
// number. The constants combine the style bits shared by controls of a kind, and the helpers add
// class, id and rectangle to them. Each template is built anew when RST_AddRestoreResources runs,
// and nothing is kept here. The ids are local to each template, so the same number means different
// controls in different dialogs.
KV_PROGRAM_BEGIN
namespace {

using win::DialogItemSpec;
using win::DWORD;
using win::WORD;

constexpr DWORD kVisible = win::WS_VISIBLE;
constexpr DWORD kPush = win::BS_PUSHBUTTON | kVisible | win::WS_TABSTOP;
constexpr DWORD kDefault = win::BS_DEFPUSHBUTTON | kVisible | win::WS_TABSTOP;
// WS_CHILD without a caption or frame: the strip lives inside a parent window, whereas
// kDialogStyle makes free-standing pop-ups.
constexpr DWORD kChild = win::WS_CHILD | kVisible;
constexpr DWORD kDialogStyle = win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU | win::DS_MODALFRAME;
constexpr DWORD kDrop = win::CBS_DROPDOWNLIST | win::WS_VSCROLL | kVisible | win::WS_TABSTOP;
constexpr DWORD kField = win::ES_AUTOHSCROLL | win::WS_BORDER | kVisible | win::WS_TABSTOP;
constexpr DWORD kList = win::LBS_NOTIFY | win::WS_VSCROLL | win::WS_BORDER | kVisible | win::WS_TABSTOP;

DialogItemSpec Text(const char* text, int id, int16_t x, int16_t y, int16_t cx, int16_t cy = 8) {
  return DialogItemSpec{"Static", text, static_cast<WORD>(id), win::SS_LEFT | kVisible, x, y, cx, cy};
}
// Has no WS_VISIBLE, so it shows nothing itself and serves to hold a rectangle under an id.
DialogItemSpec Area(int id, int16_t x, int16_t y, int16_t cx, int16_t cy) {
  return DialogItemSpec{"Static", "", static_cast<WORD>(id), win::SS_LEFT, x, y, cx, cy};
}
DialogItemSpec Button(const char* text, int id, int16_t x, int16_t y, int16_t cx = 40, bool def = false) {
  return DialogItemSpec{"Button", text, static_cast<WORD>(id), def ? kDefault : kPush, x, y, cx, 14};
}

// The strip above the Network window's rows: 300 by 32 dialog units.
win::DialogSpec RestoreWindow() {
  // The buttons are 40 wide in steps of 42, so the last ends at 254 + 40 = 294 of 300. They end at
  // y 2 + 14 = 16, where area 14 begins and covers the rest of the strip. The combo boxes may be
  // higher than the strip, since their height includes the dropped list, which opens over its
  // surroundings.
  win::DialogSpec d;
  d.style = kChild;
  d.x = 0;
  d.y = 0;
  d.cx = 300;
  d.cy = 32;
  d.items = {
      Button("&Source...", 1, 2, 2),
      Button("Se&lect...", 2, 44, 2),
      Button("Redirec&t...", 3, 86, 2),
      Button("&Options...", 4, 128, 2),
      Button("&Estimate", 5, 170, 2),
      Button("&Run...", 6, 212, 2),
      Button("Cancel", 7, 254, 2),
      Text("&Media Set:", 8, 2, 18, 24, 14),
      DialogItemSpec{"ComboBox", "", 9, kDrop, 28, 18, 70, 120},
      Text("&Device Set:", 10, 100, 18, 26, 14),
      DialogItemSpec{"ComboBox", "", 11, kDrop, 128, 18, 60, 60},
      Text("Media Re&quired:", 12, 190, 18, 30, 14),
      DialogItemSpec{"ComboBox", "", 13, kDrop, 222, 18, 76, 60},
      Area(14, 0, 16, 300, 16),
  };
  return d;
}

win::DialogSpec RunRestore() {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.x = 60;
  d.y = 50;
  d.cx = 170;
  d.cy = 84;
  d.caption = "Run Restore";
  // The automatic kind: a click marks the button and clears the others of its group. WS_GROUP is
  // added to the first button alone, so both belong to one group.
  const DWORD radio = win::BS_AUTORADIOBUTTON | kVisible | win::WS_TABSTOP;
  d.items = {
      DialogItemSpec{"Button", "Run &Now", 4, radio | win::WS_GROUP, 10, 8, 70, 12},
      DialogItemSpec{"Button", "Run &Later", 5, radio, 10, 24, 70, 12},
      Text("&On:", 6, 84, 10, 16),
      DialogItemSpec{"Edit", "", 7, kField, 102, 8, 60, 12},
      Text("&At:", 8, 84, 26, 16),
      DialogItemSpec{"Edit", "", 9, kField, 102, 24, 60, 12},
      Button("OK", 1, 6, 62, 48, true),
      Button("Cancel", 2, 60, 62, 48),
      Button("&Help", 3, 114, 62, 48),
  };
  return d;
}

win::DialogSpec RestoreEstimate() {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.x = 40;
  d.y = 40;
  d.cx = 200;
  d.cy = 130;
  d.caption = "Estimating Tagged Data...";
  // Here id 1 is Help and 2 is Cancel, unlike the Run Restore dialog, where 1 is OK and 3 is Help.
  // Cancel is the default button, so Enter presses it. Texts 6 and 7 start empty below the
  // headings 4 and 5, inside area 8.
  d.items = {
      Text("Branch", 3, 8, 6, 184),
      Area(8, 6, 18, 188, 34),
      Text("Total Files", 4, 16, 22, 80),
      Text("Total Bytes", 5, 104, 22, 80),
      Text("", 6, 16, 36, 80),
      Text("", 7, 104, 36, 80),
      Text("&Required Media", 9, 8, 56, 184),
      DialogItemSpec{"ListBox", "", 10, kList, 8, 66, 184, 40},
      Button("Cancel", 2, 48, 110, 48, true),
      Button("&Help", 1, 104, 110, 48),
  };
  return d;
}

}  // namespace

void RST_AddRestoreResources(win::ResourceSet* set) {
  set->dialogs["#522"] = RestoreWindow();
  set->dialogs["#111"] = RunRestore();
  set->dialogs["#147"] = RestoreEstimate();
}

KV_PROGRAM_END
