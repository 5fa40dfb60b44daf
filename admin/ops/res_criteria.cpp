// The criteria dialogs' templates (see res_criteria.h). Every dialog is in the 8-point "Helv"
// font, as the Options dialog is; the controls the dialogs hide or show start visible and are
// set by the dialog's enabling rules once it opens.
#include "admin/ops/res_criteria.h"

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/user.h"

// Describes five dialogs as data and files them in a resource set by number. Each builder starts
// from a shared base that fixes style, font and position, then lists its controls through helpers
// that supply the class, style bits and usual height. List order is also tab order, so a label
// with a mnemonic has to stand directly before the control it leads to. Check boxes and radio
// buttons are of the manual kind, so their marks change only when code sets them.
KV_PROGRAM_BEGIN
namespace {

using win::DialogItemSpec;
using win::DWORD;
using win::WORD;

constexpr DWORD kVisible = win::WS_VISIBLE;
constexpr DWORD kTab = win::WS_TABSTOP;
// DS_SETFONT announces a point size and a face name in the template, so it belongs together with
// the two font fields that Base fills in.
constexpr DWORD kDialogStyle = win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU | win::DS_MODALFRAME | win::DS_SETFONT;

DialogItemSpec Text(const char* text, int id, int16_t x, int16_t y, int16_t cx) {
  return DialogItemSpec{"Static", text, static_cast<WORD>(id), win::SS_LEFT | kVisible, x, y, cx, 8};
}
// BS_CHECKBOX does not toggle itself: a click only notifies the dialog, which has to set the mark.
DialogItemSpec Check(const char* text, int id, int16_t x, int16_t y, int16_t cx) {
  return DialogItemSpec{"Button", text, static_cast<WORD>(id), win::BS_CHECKBOX | kVisible | kTab, x, y, cx, 10};
}
// Pass `first` for the opening button of a set only. It starts the group that the arrow keys move
// within and gives the set its one tab stop; a second `first` would split the set in two.
DialogItemSpec Radio(const char* text, int id, int16_t x, int16_t y, int16_t cx, bool first) {
  const DWORD group = first ? win::WS_GROUP | kTab : 0;
  return DialogItemSpec{"Button", text, static_cast<WORD>(id), win::BS_RADIOBUTTON | kVisible | group, x, y, cx, 10};
}
// `cy` is the height with the list dropped down, not that of the closed box, so it may overlap
// controls placed below.
DialogItemSpec Drop(int id, int16_t x, int16_t y, int16_t cx, int16_t cy) {
  return DialogItemSpec{"ComboBox", "", static_cast<WORD>(id),
                        win::CBS_DROPDOWNLIST | win::WS_VSCROLL | kVisible | kTab, x, y, cx, cy};
}
DialogItemSpec Field(int id, int16_t x, int16_t y, int16_t cx) {
  return DialogItemSpec{"Edit", "", static_cast<WORD>(id), win::ES_AUTOHSCROLL | win::WS_BORDER | kVisible | kTab,
                        x, y, cx, 12};
}
DialogItemSpec Frame(const char* text, int id, int16_t x, int16_t y, int16_t cx, int16_t cy) {
  return DialogItemSpec{"Button", text, static_cast<WORD>(id), win::BS_GROUPBOX | kVisible, x, y, cx, cy};
}
DialogItemSpec Button(const char* text, int id, int16_t x, int16_t y, int16_t cx = 44, bool def = false) {
  const DWORD style = (def ? win::BS_DEFPUSHBUTTON : win::BS_PUSHBUTTON) | kVisible | kTab;
  return DialogItemSpec{"Button", text, static_cast<WORD>(id), style, x, y, cx, 14};
}

// The caller adds only the items. `cx` and `cy` are the client size in dialog units, and every
// control has to fit inside them.
win::DialogSpec Base(const char* caption, int16_t cx, int16_t cy) {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.point_size = 8;
  d.face = "Helv";
  d.x = 20;
  d.y = 20;
  d.cx = cx;
  d.cy = cy;
  d.caption = caption;
  return d;
}

// Select Files: where, which names, which dates; the six action buttons along the bottom. No
// group boxes: the time-entry controls' spin arrows are drawn on the dialog beside them.
win::DialogSpec SelectFiles() {
  win::DialogSpec d = Base("Select Files", 330, 178);
  // The action buttons' ids do not follow their order on screen: 1, 6, 4, 5, 2, 3. Tag has id 1
  // and is the default for Enter, while Close has id 2, the standard cancel id, so Esc reaches it.
  // Each time field stands under its date field, at x 192 and x 270. Those fields are 50 wide,
  // ending at 242 and 320, which leaves 10 units free on the right of each, before "And" at 252
  // and before the edge at 330.
  d.items = {
      Text("C&lient:", 7, 10, 15, 36),
      Drop(8, 48, 13, 110, 90),
      Text("&Volume:", 9, 166, 15, 34),
      Drop(10, 202, 13, 118, 90),
      Text("&Path:", 11, 10, 31, 36),
      Field(12, 48, 29, 272),
      Check("&Search Subdirectories", 13, 48, 45, 120),
      Text("&Name:", 14, 10, 73, 36),
      Drop(15, 48, 71, 76, 60),
      Field(16, 128, 71, 100),
      Check("Match &Files", 17, 236, 68, 84),
      Check("Match &Directories", 18, 236, 80, 84),
      Text("&Date + Time:", 19, 10, 110, 50),
      Drop(20, 62, 108, 60, 70),
      Drop(21, 126, 108, 62, 90),
      Field(22, 192, 108, 50),
      Text("And", 23, 252, 110, 16),
      Field(24, 270, 108, 50),
      Check("Ch&eck Times", 25, 62, 126, 60),
      Field(26, 192, 124, 50),
      Field(27, 270, 124, 50),
      Button("&Tag", 1, 4, 158, 48, true),
      Button("&Untag", 6, 58, 158, 48),
      Button("&List", 4, 112, 158, 48),
      Button("C&ount", 5, 166, 158, 48),
      Button("&Close", 2, 220, 158, 50),
      Button("&Help", 3, 276, 158, 50),
  };
  return d;
}

win::DialogSpec Redirection() {
  win::DialogSpec d = Base("Redirection", 280, 112);
  // Texts 5 to 7 start empty and give the source three lines, 10 units apart. Label 8 stands right
  // before field 9 so that its mnemonic lands there.
  d.items = {
      Text("Redirect from:", 4, 8, 8, 100),
      Text("", 5, 16, 20, 256),
      Text("", 6, 16, 30, 256),
      Text("", 7, 16, 40, 256),
      Text("&Redirect to:", 8, 8, 56, 100),
      Field(9, 16, 66, 256),
      Check("Redirect &all sub-directories to same directory", 10, 16, 82, 200),
      Button("OK", 1, 60, 94, 48, true),
      Button("Cancel", 2, 116, 94, 48),
      Button("&Help", 3, 172, 94, 48),
  };
  return d;
}

win::DialogSpec PartialFileDetails() {
  win::DialogSpec d = Base("Partial File Details", 168, 88);
  // The check boxes lie inside the frame by position alone, since a group box does not own them.
  // The widest end at 14 + 88 = 102, within the frame's right edge at 106.
  d.items = {
      Frame("Details", 8, 6, 4, 100, 66),
      Check("&Size", 4, 14, 16, 84),
      Check("&Attributes", 5, 14, 28, 84),
      Check("&Date last modified", 6, 14, 40, 88),
      Check("&Time last modified", 7, 14, 52, 88),
      Button("OK", 1, 114, 8, 48, true),
      Button("Cancel", 2, 114, 26, 48),
      Button("&Help", 3, 114, 44, 48),
  };
  return d;
}

win::DialogSpec Source() {
  win::DialogSpec d = Base("Source", 220, 76);
  // Only the first radio button opens the group, so the three choices act as one set. None is
  // checked by the template.
  d.items = {
      Frame("Sessions", 4, 6, 4, 150, 56),
      Radio("&Most recent backup in media set", 5, 14, 16, 138, true),
      Radio("&All backups in media set", 6, 14, 28, 138, false),
      Radio("&Selected backups...", 7, 14, 40, 138, false),
      Button("OK", 1, 164, 8, 48, true),
      Button("Cancel", 2, 164, 26, 48),
      Button("&Help", 3, 164, 44, 48),
  };
  return d;
}

win::DialogSpec SelectDatabase() {
  win::DialogSpec d = Base("Select Database", 200, 96);
  // This combo box is spelled out because Drop would make it a pure list. CBS_DROPDOWN adds an
  // edit part, so a name can be typed as well as picked.
  d.items = {
      Text("&Name of database to use:", 4, 8, 8, 120),
      DialogItemSpec{"ComboBox", "", 5, win::CBS_DROPDOWN | win::WS_VSCROLL | kVisible | kTab, 8, 20, 120, 70},
      Button("OK", 1, 144, 8, 48, true),
      Button("Cancel", 2, 144, 26, 48),
      Button("&Help", 3, 144, 44, 48),
  };
  return d;
}

}  // namespace

// `r` must not be null. Each number has to match the one its dialog is opened by; filing a
// template under a number already present replaces the earlier one.
void RST_AddResources(win::ResourceSet* r) {
  r->dialogs["#565"] = SelectFiles();
  r->dialogs["#133"] = Redirection();
  r->dialogs["#135"] = PartialFileDetails();
  r->dialogs["#137"] = Source();
  r->dialogs["#138"] = SelectDatabase();
}

KV_PROGRAM_END
