// The schedule editor's dialog templates (see res_sched.h).
#include "admin/ops/res_sched.h"

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/user.h"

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
DialogItemSpec Button(const char* text, int id, int16_t x, int16_t y, int16_t cx = 44, bool def = false) {
  return DialogItemSpec{"Button", text, static_cast<WORD>(id), def ? kDefault : kPush, x, y, cx, 14};
}

win::DialogSpec Scheduling() {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.x = 10;
  d.y = 10;
  d.cx = 300;
  d.cy = 186;
  d.caption = "Scheduling";
  d.items = {
      Area(14, 6, 4, 288, 22),
      Text("&Mode:", 5, 10, 11, 24),
      DialogItemSpec{"ComboBox", "", 6, kDrop, 36, 9, 62, 50},
      Text("&Time:", 7, 104, 11, 22),
      DialogItemSpec{"Edit", "", 8, kField, 128, 9, 50, 12},
      Text("&Granularity:", 9, 184, 11, 46),
      DialogItemSpec{"ComboBox", "", 10, kDrop, 230, 9, 60, 50},
      Area(17, 6, 32, 232, 128),
      DialogItemSpec{"ScrollBar", "", 12, win::SBS_HORZ | kVisible, 6, 152, 232, 8},
      Area(18, 244, 32, 50, 128),
      Area(16, 252, 38, 16, 14),
      Text("Full Backup", 13, 248, 56, 44),
      Area(15, 252, 70, 16, 14),
      Text("Differential", 19, 248, 88, 44),
      Text("Set time before", 20, 246, 110, 48),
      Text("selecting schedule", 21, 246, 120, 48),
      Text("date.", 22, 246, 130, 48),
      Button("OK", 1, 6, 166, 44, true),
      Button("Cancel", 2, 56, 166),
      Button("&Help", 3, 106, 166),
      Button("&Clear", 4, 156, 166),
      Button("&Quick Schedule...", 11, 206, 166, 88),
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
  d.cy = 100;
  d.caption = "Quick Schedule";
  d.items = {
      Text("&Select Standard Schedule:", 4, 8, 8, 100),
      DialogItemSpec{"ComboBox", "", 5, kDrop, 8, 18, 184, 60},
      Text("&Full Start:", 6, 8, 38, 44),
      DialogItemSpec{"Edit", "", 7, kField, 54, 36, 44, 12},
      Text("&Partial Start:", 8, 104, 38, 48),
      DialogItemSpec{"Edit", "", 9, kField, 152, 36, 40, 12},
      Text("Start &On:", 10, 8, 56, 44),
      DialogItemSpec{"Edit", "", 11, kField, 54, 54, 44, 12},
      Button("OK", 1, 8, 78, 44, true),
      Button("Cancel", 2, 58, 78),
      Button("&Help", 3, 108, 78),
  };
  return d;
}

}  // namespace

void SCH_AddResources(win::ResourceSet* r) {
  r->dialogs["#531"] = Scheduling();
  r->dialogs["#136"] = ScheduleChange();
  r->dialogs["#572"] = QuickSchedule();
}

KV_PROGRAM_END
