// The templates of the Logs window (560) and of the log viewer's tool bar (559).
#include "admin/monitor/res_monitor.h"

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/user.h"

// Builds two dialog templates in code and stores them in a resource set. Small helpers turn a
// text, an id and a position into one control each, and two builders gather these into a template.
// No window is opened here.
KV_PROGRAM_BEGIN
namespace {

using win::DialogItemSpec;
using win::DWORD;
using win::WORD;

constexpr DWORD kVisible = win::WS_VISIBLE;
constexpr DWORD kTab = win::WS_TABSTOP;

// The width is fixed at 48 units, so buttons in a row need x steps above that: 62 in the Logs
// window leaves gaps of 14, 52 in the tool bar leaves 4.
DialogItemSpec Button(const char* text, int id, int16_t x, int16_t y, bool def = false) {
  const DWORD style = (def ? win::BS_DEFPUSHBUTTON : win::BS_PUSHBUTTON) | kVisible | kTab;
  return DialogItemSpec{"Button", text, static_cast<WORD>(id), style, x, y, 48, 14};
}
DialogItemSpec Heading(const char* text, int id, int16_t x, int16_t y, int16_t cx) {
  return DialogItemSpec{"Static", text, static_cast<WORD>(id), win::SS_LEFT | kVisible, x, y, cx, 8};
}
// Only an outline is drawn, so controls can sit inside it; a height of 1 or 2 gives a line.
DialogItemSpec Frame(int id, int16_t x, int16_t y, int16_t cx, int16_t cy) {
  return DialogItemSpec{"Static", "", static_cast<WORD>(id), win::SS_GRAYFRAME | kVisible, x, y, cx, cy};
}

// The Logs window: a sizeable child of the workspace; the list takes several rows at once.
win::DialogSpec LogsWindow() {
  win::DialogSpec d;
  // Without WS_VISIBLE the window stays hidden until it is shown explicitly.
  d.style = win::WS_CHILD | win::WS_CAPTION | win::WS_SYSMENU | win::WS_THICKFRAME | win::WS_CLIPSIBLINGS;
  d.x = 10;
  d.y = 10;
  d.cx = 318;
  d.cy = 150;
  d.caption = "Logs";
  d.items = {
      Button("&View...", 1, 8, 6, true),
      Button("&Save As...", 2, 70, 6),
      Button("&Delete", 3, 132, 6),
      Button("&Print", 4, 194, 6),
      Button("&Close", 5, 256, 6),
      Frame(11, 2, 2, 314, 22),
      Frame(12, 2, 26, 314, 12),
      Frame(13, 2, 40, 314, 2),
      Heading("Type", 7, 6, 28, 40),
      Heading("Description", 8, 62, 28, 60),
      Heading("Start Date/Time", 9, 150, 28, 70),
      Heading("Status", 10, 238, 28, 40),
      DialogItemSpec{"ListBox", "", 6,
                     win::LBS_NOTIFY | win::LBS_EXTENDEDSEL | win::LBS_NOINTEGRALHEIGHT | win::WS_VSCROLL | kVisible |
                         kTab,
                     4, 44, 310, 100},
  };
  return d;
}

// The viewer's tool bar: a child across the top of the viewer, without a title.
win::DialogSpec ViewerToolbar() {
  win::DialogSpec d;
  d.style = win::WS_CHILD | kVisible;
  d.x = 0;
  d.y = 0;
  d.cx = 220;
  d.cy = 22;
  // Ids are per template: Save As is 1 here but 2 in the Logs window. The last button ends at 162
  // + 48 = 210, inside the frame's right edge at 218.
  d.items = {
      Button("&Save As...", 1, 6, 4),
      Button("&Print", 2, 58, 4),
      Button("&Delete", 3, 110, 4),
      Button("&Close", 4, 162, 4),
      Frame(5, 2, 1, 216, 20),
      Frame(6, 0, 21, 219, 1),
  };
  return d;
}

}  // namespace

void LOG_AddResources(win::ResourceSet* r) {
  // "#560" is the Windows string form of the integer resource id 560.
  r->dialogs["#560"] = LogsWindow();
  r->dialogs["#559"] = ViewerToolbar();
}

KV_PROGRAM_END
