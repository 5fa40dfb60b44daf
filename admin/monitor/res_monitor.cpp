// The templates of the job statistics window (504), its gauge pane (543), the client summary
// pane (540) and the "Job submitted" dialog (547).
#include "admin/monitor/mon_stats.h"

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
constexpr DWORD kModeless = win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU | win::DS_MODALFRAME | win::DS_SETFONT;
// Windows that paint their own background under their controls and panes.
constexpr DWORD kClipped = kModeless | win::WS_CLIPCHILDREN;
constexpr DWORD kChild = win::WS_CHILD | win::WS_CLIPCHILDREN | win::DS_SETFONT;

DialogItemSpec Text(const char* text, int id, int16_t x, int16_t y, int16_t cx, DWORD align = win::SS_LEFT) {
  return DialogItemSpec{"Static", text, static_cast<WORD>(id), align | win::SS_NOPREFIX | kVisible, x, y, cx, 8};
}
DialogItemSpec Value(int id, int16_t x, int16_t y, int16_t cx) { return Text("", id, x, y, cx, win::SS_RIGHT); }
// A rectangle the window draws itself (frames, gauges, the panes' places): a hidden placeholder.
DialogItemSpec Area(int id, int16_t x, int16_t y, int16_t cx, int16_t cy) {
  return DialogItemSpec{"Static", "", static_cast<WORD>(id), win::SS_LEFT, x, y, cx, cy};
}
DialogItemSpec Button(const char* text, int id, int16_t x, int16_t y, int16_t cx, bool def = false) {
  return DialogItemSpec{"Button", text, static_cast<WORD>(id), def ? kDefault : kPush, x, y, cx, 14};
}
// A button offered only once the job's state allows it.
DialogItemSpec Disabled(DialogItemSpec b) {
  b.style |= win::WS_DISABLED;
  return b;
}

win::DialogSpec Helv(win::DialogSpec d) {
  d.point_size = 8;
  d.face = "Helv";
  return d;
}

// The value columns of the counters: done, remaining, total; unit letters after the files'
// and bytes' numbers.
constexpr int16_t kColumn[3] = {40, 82, 124};

win::DialogSpec JobStatistics() {
  win::DialogSpec d;
  d.style = kClipped;
  d.x = 20;
  d.y = 10;
  d.cx = 300;
  d.cy = 226;
  d.caption = "Current Job Statistics";
  d.items = {
      Button("&Close", 1, 6, 4, 44, true),
      Disabled(Button("&Get Alerts", 2, 56, 4, 50)),
      Button("&View Log", 3, 112, 4, 50),
      Disabled(Button("&Pause", 4, 168, 4, 50)),
      Disabled(Button("&Stop", 5, 224, 4, 50)),
      // The client pane's column headings.
      Text("Client Name", 6, 10, 122, 90),
      Text("% Complete", 7, 104, 122, 50),
      Text("Remain", 8, 158, 122, 36),
      Text("MB/min", 9, 198, 122, 40),
      Text("Status", 10, 242, 122, 50),
      // The counters.
      Text("Time", 11, 8, 46, 30),
      Text("Clients", 12, 8, 56, 30),
      Text("Files", 13, 8, 66, 30),
      Text("Bytes", 14, 8, 76, 30),
      Text("Progress", 15, 8, 91, 30),
      Text("Done", 16, kColumn[0], 36, 36, win::SS_RIGHT),
      Text("Remaining", 17, kColumn[1], 36, 36, win::SS_RIGHT),
      Text("Total", 18, kColumn[2], 36, 36, win::SS_RIGHT),
      Text("Client Summary", 19, 8, 112, 80),
      Text("", 20, 8, 24, 150),
      Text("", 21, 172, 24, 120),
      Value(22, kColumn[0], 46, 36),
      Value(23, kColumn[1], 46, 36),
      Value(24, kColumn[2], 46, 36),
      Value(25, kColumn[0], 56, 36),
      Value(26, kColumn[1], 56, 36),
      Value(27, kColumn[2], 56, 36),
      Value(28, kColumn[0], 66, 30),
      Text("", 29, kColumn[0] + 31, 66, 6),
      Value(30, kColumn[1], 66, 30),
      Text("", 31, kColumn[1] + 31, 66, 6),
      Value(32, kColumn[2], 66, 30),
      Text("", 33, kColumn[2] + 31, 66, 6),
      Value(34, kColumn[0], 76, 30),
      Text("", 35, kColumn[0] + 31, 76, 6),
      Value(36, kColumn[1], 76, 30),
      Text("", 37, kColumn[1] + 31, 76, 6),
      Value(38, kColumn[2], 76, 30),
      Text("", 39, kColumn[2] + 31, 76, 6),
      // Frames: 40 the statistics, 41 the gauge pane's place, 42 the status side, 43 the
      // progress side, 44 the counters, 45 the progress gauge, 46 the client headings, 47 the
      // client pane's place, 48 the client summary.
      Area(40, 4, 21, 292, 86),
      Area(41, 170, 34, 122, 70),
      Area(42, 6, 23, 158, 82),
      Area(43, 168, 23, 126, 82),
      Area(44, 8, 34, 154, 52),
      Area(45, 40, 90, 120, 10),
      Area(46, 4, 119, 292, 14),
      Area(47, 6, 134, 288, 86),
      Area(48, 4, 110, 292, 112),
  };
  return Helv(d);
}

win::DialogSpec GaugePane() {
  win::DialogSpec d;
  d.style = kChild;
  d.cx = 122;
  d.cy = 70;
  d.items = {
      Text("Activity", 1, 2, 2, 34),
      Text("Errors", 2, 2, 11, 34),
      Text("Elapsed time", 3, 2, 20, 46),
      Text("(MB/min)", 4, 4, 58, 40),
      Text("Transfer rate", 5, 4, 33, 44),
      Text("Average Rate", 6, 4, 43, 44),
      Text("", 7, 50, 2, 70),
      Text("", 8, 50, 11, 30),
      Text("", 9, 50, 20, 50),
      Area(10, 2, 30, 118, 38),
      Area(11, 49, 33, 67, 8),
      Area(12, 49, 43, 67, 8),
  };
  return Helv(d);
}

win::DialogSpec ClientPane() {
  win::DialogSpec d;
  d.style = kChild;
  d.cx = 288;
  d.cy = 86;
  d.items = {
      DialogItemSpec{"ScrollBar", "", 1, win::SBS_VERT, 280, 0, 8, 86},
      Area(2, 98, 0, 50, 9),
      Area(3, 192, 0, 40, 9),
      Area(4, 2, 0, 94, 9),
      Area(5, 150, 0, 40, 9),
      Area(6, 194, 0, 36, 9),
      Area(7, 234, 0, 44, 9),
  };
  return Helv(d);
}

win::DialogSpec JobSubmitted() {
  win::DialogSpec d;
  d.style = kModeless;
  d.x = 60;
  d.y = 60;
  d.cx = 140;
  d.cy = 58;
  d.items = {
      Button("OK", 1, 48, 38, 44, true),
      Text("", 2, 6, 8, 128, win::SS_CENTER),
      Text("has been submitted", 3, 6, 20, 128, win::SS_CENTER),
  };
  return Helv(d);
}

}  // namespace

void MON_AddResources(win::ResourceSet* set) {
  set->dialogs["#504"] = JobStatistics();
  set->dialogs["#543"] = GaugePane();
  set->dialogs["#540"] = ClientPane();
  set->dialogs["#547"] = JobSubmitted();
}

KV_PROGRAM_END
