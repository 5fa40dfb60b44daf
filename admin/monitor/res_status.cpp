// The templates of the Status window and the Alerts dialog (see res_status.h).
#include "admin/monitor/res_status.h"

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/user.h"

// Describes both windows as win::DialogSpec values and stores them in the caller's resource set
// through JST_AddResources. The templates fix only positions, ids and starting states: hidden
// areas mark where the window paints, and empty texts are filled later. Neither template names a
// font, so the coordinates scale with the default dialog font.
KV_PROGRAM_BEGIN
namespace {

using win::DialogItemSpec;
using win::DWORD;
using win::WORD;

constexpr DWORD kVisible = win::WS_VISIBLE;
// No button starts as the default one; code that wants Enter to press a button must change its
// style at run time.
constexpr DWORD kPush = win::BS_PUSHBUTTON | kVisible | win::WS_TABSTOP;

// A button created disabled ignores clicks until the window's code enables it by id.
DialogItemSpec Button(const char* text, int id, int16_t x, int16_t y, int16_t cx, bool disabled = false) {
  return DialogItemSpec{"Button", text, static_cast<WORD>(id), kPush | (disabled ? win::WS_DISABLED : 0), x, y, cx, 14};
}
DialogItemSpec Text(const char* text, int id, int16_t x, int16_t y, int16_t cx) {
  return DialogItemSpec{"Static", text, static_cast<WORD>(id), win::SS_LEFT | kVisible, x, y, cx, 8};
}
// A rectangle the window draws itself (frames, wrapped texts): a hidden placeholder.
DialogItemSpec Area(int id, int16_t x, int16_t y, int16_t cx, int16_t cy) {
  return DialogItemSpec{"Static", "", static_cast<WORD>(id), win::SS_LEFT, x, y, cx, cy};
}

// The list shows rows of the OEM fixed font, four dialog units a character: the headings sit
// over the row's columns (type 0, description 13, errors 32, elapsed 39, status 49).
win::DialogSpec StatusWindow() {
  win::DialogSpec d;
  // Unlike the Alerts dialog, this window can be resized and minimized, so the positions below
  // hold only for its initial size.
  d.style = win::WS_CAPTION | win::WS_SYSMENU | win::WS_THICKFRAME | win::WS_MINIMIZEBOX | win::WS_MAXIMIZEBOX;
  d.x = 2;
  d.y = 2;
  d.cx = 352;
  d.cy = 150;
  d.caption = "Status";
  // Columns start near x 6, so Description is at 6 + 13 x 4 = 58 and Activity/Status at 6 + 49 x 4
  // = 202. Moving a column in the row format means moving its heading too. Areas 13 and 14, one
  // unit high, lie just above and below the heading band.
  d.items = {
      Button("&Details...", 1, 4, 4, 52),
      Button("&Get Alerts...", 2, 60, 4, 60, true),
      Button("&Pause", 3, 124, 4, 44, true),
      Button("&Stop", 4, 172, 4, 44, true),
      Button("&Close", 5, 220, 4, 44),
      Area(12, 4, 22, 344, 12),
      Text("Type", 7, 6, 24, 40),
      Text("Description", 8, 58, 24, 60),
      Text("Errors", 9, 130, 24, 28),
      Text("Elapsed", 10, 160, 24, 36),
      Text("Activity/Status", 11, 202, 24, 80),
      DialogItemSpec{"ListBox", "", 6,
                     win::LBS_NOTIFY | win::WS_VSCROLL | win::WS_BORDER | kVisible | win::WS_TABSTOP, 4, 38, 344, 106},
      Area(13, 4, 20, 344, 1),
      Area(14, 4, 36, 344, 1),
  };
  return d;
}

win::DialogSpec AlertsDialog() {
  win::DialogSpec d;
  d.style = win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU | win::DS_MODALFRAME;
  d.x = 40;
  d.y = 30;
  d.cx = 252;
  d.cy = 146;
  d.caption = "Kestrova KV - Alerts";
  // Area 8 encloses the two texts of the top line, and areas 10 and 11 reserve the space between
  // it and the buttons. Yes and No start enabled, so the dialog must disable them itself for an
  // alert that is not a question.
  d.items = {
      Area(8, 6, 4, 240, 14),
      Text("", 7, 10, 7, 120),
      Text("", 9, 200, 7, 40),
      Area(10, 8, 24, 236, 62),
      Area(11, 8, 90, 236, 26),
      Button("&Yes", 1, 6, 124, 36),
      Button("&No", 2, 46, 124, 36),
      Button("&Help", 3, 86, 124, 36),
      Button("< &Previous", 4, 126, 124, 42),
      Button("Ne&xt >", 5, 172, 124, 36),
      Button("&Close", 6, 212, 124, 34),
  };
  return d;
}

}  // namespace

// Assigning by key replaces a template already stored under the same id.
void JST_AddResources(win::ResourceSet* r) {
  r->dialogs["#521"] = StatusWindow();
  r->dialogs["#579"] = AlertsDialog();
}

KV_PROGRAM_END
