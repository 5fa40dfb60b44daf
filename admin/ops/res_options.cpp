// The Options dialog's template (see res_options.h). The left column (58) holds the category
// cells the dialog draws; the pages lie in invisible frames: Backup in 59 and 60 (two columns),
// and below the visible area Register in 61, Misc. in 62 and Restore in 63, whose controls the
// dialog moves into frame 59 the first time their page is shown. Only the buttons, the
// category label and list, the Auto-Verify list and the "Files" label start visible.
#include "admin/ops/res_options.h"

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/user.h"

// Describes one dialog as data and files it in a resource set, where it can be looked up by
// number. Small builders fix the window class, style and height for each kind of control, so the
// big list in Options gives little more than captions, ids and positions. OPT_AddResources builds
// the template on each call and stores it by value; no state is kept here. The control ids and the
// frame rectangles are what the dialog's own code relies on, so a change to either must be made on
// both sides.
KV_PROGRAM_BEGIN
namespace {

using win::DialogItemSpec;
using win::DWORD;
using win::WORD;

// Text, Check, Radio, Drop and Frame leave this bit out unless the caller passes it, so a control
// added through them starts hidden.
constexpr DWORD kVisible = win::WS_VISIBLE;
constexpr DWORD kTab = win::WS_TABSTOP;
constexpr DWORD kDialogStyle = win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU | win::DS_MODALFRAME;

DialogItemSpec Text(const char* text, int id, int16_t x, int16_t y, int16_t cx, DWORD more = 0) {
  return DialogItemSpec{"Static", text, static_cast<WORD>(id), win::SS_LEFT | more, x, y, cx, 8};
}
// BS_CHECKBOX is the manual kind: a click notifies the dialog but does not change the mark, so the
// dialog's code has to set it.
DialogItemSpec Check(const char* text, int id, int16_t x, int16_t y, int16_t cx = 104) {
  return DialogItemSpec{"Button", text, static_cast<WORD>(id), win::BS_CHECKBOX | kTab, x, y, cx, 10};
}
// The first button of a set carries WS_GROUP and the tab stop; those after it join its group,
// which the arrow keys walk through. Thus 45 to 47 form one set and 49 starts the next.
// BS_RADIOBUTTON is manual too: the dialog must mark one button and clear the others.
DialogItemSpec Radio(const char* text, int id, int16_t x, int16_t y, bool first) {
  const DWORD group = first ? win::WS_GROUP | kTab : 0;
  return DialogItemSpec{"Button", text, static_cast<WORD>(id), win::BS_RADIOBUTTON | group, x, y, 96, 9};
}
// For a drop-down combo box the height covers the opened list, not just the closed field, so cy
// limits how many rows can show: 36 for a short list, 80 for 22.
DialogItemSpec Drop(int id, int16_t x, int16_t y, int16_t cy, DWORD more = 0) {
  return DialogItemSpec{"ComboBox", "", static_cast<WORD>(id),
                        win::CBS_DROPDOWNLIST | win::WS_VSCROLL | kTab | more, x, y, 100, cy};
}
DialogItemSpec Frame(int id, int16_t x, int16_t y, int16_t cx, int16_t cy) {
  return DialogItemSpec{"Button", "", static_cast<WORD>(id), win::BS_GROUPBOX, x, y, cx, cy};
}
DialogItemSpec Button(const char* text, int id, int16_t x, bool def = false) {
  const DWORD style = (def ? win::BS_DEFPUSHBUTTON : win::BS_PUSHBUTTON) | kVisible | kTab;
  return DialogItemSpec{"Button", text, static_cast<WORD>(id), style, x, 164, 40, 12};
}

win::DialogSpec Options() {
  win::DialogSpec d;
  // DS_SETFONT makes the point size and face below count. Dialog units are scaled from the font,
  // so another font resizes the whole layout.
  d.style = kDialogStyle | win::DS_SETFONT;
  d.point_size = 8;
  d.face = "Helv";
  d.x = 10;
  d.y = 10;
  d.cx = 372;
  // High enough to hold the lower frames, which end at 188 + 148 = 336, although the buttons end
  // at 164 + 12 = 176.
  d.cy = 340;
  d.caption = "Options";
  // The order is the tab order, and a label must stand just before its control so that its
  // mnemonic reaches it. Frames 59 to 63 are all 116 by 148, and controls keep the same offsets in
  // each: 24 at (262, 204) lies (10, 16) inside frame 63, which in frame 59 gives (60, 24), the
  // place of 5. Keep to these offsets when adding a control to a page.
  d.items = {
      Button("OK", 1, 62, true),
      Button("Cancel", 2, 125),
      Button("&Help", 3, 187),
      Text("&Category", 64, 4, 8, 40, kVisible),
      DialogItemSpec{"ListBox", "", 65, win::LBS_NOTIFY | kVisible | kTab, 4, 24, 40, 128},
      Frame(58, 4, 24, 40, 128),
      Frame(59, 50, 8, 116, 148),
      Frame(60, 175, 8, 116, 148),
      Frame(61, 4, 188, 116, 148),
      Frame(62, 128, 188, 116, 148),
      Frame(63, 252, 188, 116, 148),
      // Backup, first column (frame 59).
      Text("File Selection", 4, 54, 12, 104),
      Check("Include &Database", 5, 60, 24),
      Check("Include &Bindery Information", 6, 60, 36),
      Text("Auto-&Verify Method", 7, 60, 52, 100),
      Drop(8, 60, 62, 48, kVisible),
      Text("Miscellaneous", 9, 54, 84, 104),
      Check("Use Hard&ware Compression", 10, 60, 96),
      Text("When Available", 11, 72, 106, 90),
      Check("&Append To Last Media", 12, 60, 118),
      Check("&Unattended", 13, 60, 130),
      // Backup, second column (frame 60).
      Text("&Error Handling", 14, 179, 12, 104),
      Check("&Retry Busy Files", 15, 185, 24),
      Check("Treat &Open Files As Busy", 16, 185, 36),
      Text("&Partial Backup Method", 17, 185, 52, 100),
      Drop(18, 185, 62, 36),
      Text("Changed &Files Determined By:", 19, 185, 82, 104),
      Drop(20, 185, 92, 36),
      Text("Dynamic &Load Balancing", 21, 185, 112, 100),
      Drop(22, 185, 122, 80),
      // Restore (frame 63).
      Text("File Selection", 23, 256, 192, 104),
      Check("Restore &Earliest Version", 24, 262, 204),
      Text("Vezuze NetWare Options", 25, 256, 222, 104),
      Check("Restore &Trustees", 26, 262, 234),
      Check("Restore &Name Spaces", 27, 262, 246),
      Check("Restore &Database", 28, 262, 258),
      Text("Error Handling", 29, 256, 276, 104),
      Check("&Overwrite Existing Files", 30, 262, 288),
      Check("O&verwrite Read-Only Files", 31, 272, 300, 94),
      Check("&Rename Existing Files", 32, 262, 312),
      // Misc. (frame 62).
      Text("Desktop Preferences", 33, 132, 192, 104),
      Check("Show &Tool Bar", 34, 138, 204),
      Check("Show &Status Bar", 35, 138, 216),
      Text("Context-Sensitive Help", 36, 132, 234, 104),
      Check("&Menu Help", 37, 138, 246),
      Check("Tool &Bar Help", 38, 138, 258),
      Text("Miscellaneous", 39, 132, 276, 104),
      Check("Show &File Times In Seconds", 40, 138, 288),
      Text("Search &Limit", 41, 138, 306, 46),
      DialogItemSpec{"Edit", "", 42, win::ES_AUTOHSCROLL | win::WS_BORDER | kTab, 184, 304, 30, 12},
      Text("Files", 43, 218, 306, 22, kVisible),
      // Register (frame 61).
      Text("Sort By (Primary Key)", 44, 8, 192, 104),
      Radio("Client &Type", 45, 14, 201, true),
      Radio("&Operating System", 46, 14, 210, false),
      Radio("Client &Name", 47, 14, 219, false),
      Text("Sort By (Secondary Key)", 48, 8, 232, 104),
      Radio("Client T&ype", 49, 14, 241, true),
      Radio("Operating &System", 50, 14, 250, false),
      Radio("Client Na&me", 51, 14, 259, false),
      Text("Display", 52, 8, 272, 104),
      Check("&Preferred Client Pumps Only", 53, 14, 281, 104),
      Check("Client P&umps", 54, 24, 291, 94),
      Check("Passi&ve Clients", 55, 24, 301, 94),
      Check("Net&Ware TSA Clients", 56, 24, 311, 94),
      Check("&Auto Register Clients At Startup", 57, 14, 323, 104),
  };
  return d;
}

}  // namespace

// "#146" is the Windows text form of the integer resource name 146.
void OPT_AddResources(win::ResourceSet* r) { r->dialogs["#146"] = Options(); }

KV_PROGRAM_END
