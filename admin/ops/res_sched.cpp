// The schedule editor's dialog templates (see res_sched.h).
#include "admin/ops/res_sched.h"

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/user.h"

// Describes three pop-up dialogs as data and files them in a resource set by number. Shared style
// constants and small helpers supply class, style and usual sizes, so each template function is
// mainly a list of captions, ids and rectangles. SCH_AddResources builds all three on each call
// and keeps nothing itself.
KV_PROGRAM_BEGIN
namespace {

using win::DialogItemSpec;
using win::DWORD;
using win::WORD;

constexpr DWORD kVisible = win::WS_VISIBLE;
constexpr DWORD kPush = win::BS_PUSHBUTTON | kVisible | win::WS_TABSTOP;
constexpr DWORD kDefault = win::BS_DEFPUSHBUTTON | kVisible | win::WS_TABSTOP;
constexpr DWORD kDialogStyle = win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU | win::DS_MODALFRAME;
constexpr DWORD kDrop = win::CBS_DROPDOWNLIST | win::WS_VSCROLL | kVisible | win::WS_TABSTOP;
constexpr DWORD kField = win::ES_AUTOHSCROLL | win::WS_BORDER | kVisible | win::WS_TABSTOP;

DialogItemSpec Text(const char* text, int id, int16_t x, int16_t y, int16_t cx, int16_t cy = 8) {
  return DialogItemSpec{"Static", text, static_cast<WORD>(id), win::SS_LEFT | kVisible, x, y, cx, cy};
}
// A rectangle the dialog draws itself (frames, legend icons): a hidden placeholder.
DialogItemSpec Area(int id, int16_t x, int16_t y, int16_t cx, int16_t cy) {
  return DialogItemSpec{"Static", "", static_cast<WORD>(id), win::SS_LEFT, x, y, cx, cy};
}
// All push buttons are 14 high. Pass def for one button per dialog, the one Enter presses.
DialogItemSpec Button(const char* text, int id, int16_t x, int16_t y, int16_t cx = 44, bool def = false) {
  return DialogItemSpec{"Button", text, static_cast<WORD>(id), def ? kDefault : kPush, x, y, cx, 14};
}

// Drop-down lists are as high as their dropped lists: those above the grid end where it begins.
win::DialogSpec Scheduling() {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.x = 4;
  d.y = 8;
  d.cx = 334;
  d.cy = 186;
  d.caption = "Scheduling";
  // Scroll bar 12 shares the left edge and width of area 17 and lies along its bottom: 152 + 8 =
  // 160 = 32 + 128. Move or resize them together. Area 18 surrounds the legend and the hint, whose
  // sentence is split over texts 20 to 22. In the legend the ids are not in step: area 16 stands
  // beside "Full Backup" (13), area 15 beside "Differential" (19).
  d.items = {
      Area(14, 6, 4, 322, 22),
      Text("&Mode:", 5, 10, 11, 27),
      DialogItemSpec{"ComboBox", "", 6, kDrop, 38, 9, 64, 22},
      Text("&Time:", 7, 110, 11, 22),
      DialogItemSpec{"Edit", "", 8, kField, 134, 9, 54, 12},
      Text("&Granularity:", 9, 200, 11, 50),
      DialogItemSpec{"ComboBox", "", 10, kDrop, 252, 9, 70, 22},
      Area(17, 6, 32, 232, 128),
      DialogItemSpec{"ScrollBar", "", 12, win::SBS_HORZ | kVisible, 6, 152, 232, 8},
      Area(18, 244, 32, 84, 128),
      Area(16, 250, 40, 16, 14),
      Text("Full Backup", 13, 270, 43, 56),
      Area(15, 250, 62, 16, 14),
      Text("Differential", 19, 270, 65, 56),
      Text("Set time before", 20, 248, 104, 78),
      Text("selecting schedule", 21, 248, 114, 78),
      Text("date.", 22, 248, 124, 78),
      Button("OK", 1, 6, 166, 48, true),
      Button("Cancel", 2, 60, 166, 48),
      Button("&Help", 3, 114, 166, 48),
      Button("&Clear", 4, 168, 166, 48),
      Button("&Quick Schedule...", 11, 244, 166, 84),
  };
  return d;
}

win::DialogSpec ScheduleChange() {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.x = 60;
  d.y = 60;
  d.cx = 160;
  d.cy = 60;
  d.caption = "Schedule Change";
  // Yes and No take ids 1 and 2, the standard OK and Cancel ids. Enter therefore presses Yes, the
  // default, and Esc, which Windows reports as 2, answers No. The question is split over two
  // texts, one for each line.
  d.items = {
      Text("Ignore current schedule and", 4, 10, 8, 140),
      Text("switch mode (or granularity) ?", 5, 10, 18, 140),
      Button("&Yes", 1, 8, 38, 44, true),
      Button("&No", 2, 58, 38),
      Button("&Help", 3, 108, 38),
  };
  return d;
}

win::DialogSpec QuickSchedule() {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.x = 40;
  d.y = 40;
  d.cx = 200;
  d.cy = 124;
  d.caption = "Quick Schedule";
  // List 5 ends at 18 + 50 = 68 when dropped, just above the edit fields at 70. Each label comes
  // right before its field so that its mnemonic moves the focus there.
  d.items = {
      Text("&Select Standard Schedule:", 4, 8, 8, 120),
      DialogItemSpec{"ComboBox", "", 5, kDrop, 8, 18, 184, 50},
      Text("&Full Start:", 6, 8, 72, 48),
      DialogItemSpec{"Edit", "", 7, kField, 56, 70, 44, 12},
      Text("&Partial Start:", 8, 104, 72, 50),
      DialogItemSpec{"Edit", "", 9, kField, 152, 70, 40, 12},
      Text("Start &On:", 10, 8, 88, 48),
      DialogItemSpec{"Edit", "", 11, kField, 56, 86, 44, 12},
      Button("OK", 1, 8, 104, 48, true),
      Button("Cancel", 2, 62, 104, 48),
      Button("&Help", 3, 116, 104, 48),
  };
  return d;
}

}  // namespace

// The keys are the "#number" form of integer resource names; each must match the number used to
// open the dialog.
void SCH_AddResources(win::ResourceSet* r) {
  r->dialogs["#531"] = Scheduling();
  r->dialogs["#136"] = ScheduleChange();
  r->dialogs["#572"] = QuickSchedule();
}

KV_PROGRAM_END
