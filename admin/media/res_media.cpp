// The media dialogs' templates (see res_media.h).
#include "admin/media/res_media.h"

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/user.h"

// Builds the window templates for the media dialogs in code. One builder per dialog fills a
// win::DialogSpec with frame style, position, size, caption and a list of controls, and returns it
// by value. MEDIA_AddResources runs the builders and stores each result in the caller's resource
// set under its "#number" key. The builders share only constants and two small helpers, so their
// order does not matter. Control ids are local to one dialog, and the same number means different
// controls in different dialogs.
KV_PROGRAM_BEGIN
namespace {

using win::DialogItemSpec;
using win::DWORD;
using win::WORD;

// Windows creates a control without this bit hidden, which is how a few statics below start out.
constexpr DWORD kVisible = win::WS_VISIBLE;
constexpr DWORD kPush = win::BS_PUSHBUTTON | kVisible | win::WS_TABSTOP;
// The default button answers Enter. Each dialog below has exactly one, so moving the flag changes
// what Enter does there.
constexpr DWORD kDefault = win::BS_DEFPUSHBUTTON | kVisible | win::WS_TABSTOP;
// Fixed-size frame; the user can move the window but not resize it unless a builder adds
// WS_THICKFRAME.
constexpr DWORD kDialogStyle = win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU | win::DS_MODALFRAME;
constexpr DWORD kWindowStyle = win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU | win::WS_THICKFRAME |
                               win::WS_MINIMIZEBOX;
// Without ES_AUTOHSCROLL, typing would stop at the right edge of the box. Password fields add
// ES_PASSWORD on top of this.
constexpr DWORD kField = win::ES_AUTOHSCROLL | win::WS_BORDER | kVisible | win::WS_TABSTOP;
// LBS_NOTIFY makes the list box tell its dialog about selection changes and double-clicks; without
// it the dialog would hear of neither.
constexpr DWORD kList = win::LBS_NOTIFY | win::WS_VSCROLL | win::WS_BORDER | kVisible | win::WS_TABSTOP;
// The user can pick an entry but not type one. The height given to such a control includes its
// opened list, so 60 units may reach over the controls below it without clashing while it is
// closed.
constexpr DWORD kDrop = win::CBS_DROPDOWNLIST | win::WS_VSCROLL | kVisible | win::WS_TABSTOP;
// Not the automatic kind: a click only notifies the dialog, whose code has to set this button and
// clear its neighbours.
constexpr DWORD kRadio = win::BS_RADIOBUTTON | kVisible | win::WS_TABSTOP;
// Also not automatic, so the tick changes only when the dialog's code changes it.
constexpr DWORD kCheck = win::BS_CHECKBOX | kVisible | win::WS_TABSTOP;

// The default height of 8 units is one line of text. A static takes no focus, so an "&" letter in
// its text moves to the next control in the item list; a label must therefore stay directly before
// its field.
DialogItemSpec Text(const char* text, int id, int16_t x, int16_t y, int16_t cx, int16_t cy = 8) {
  return DialogItemSpec{"Static", text, static_cast<WORD>(id), win::SS_LEFT | kVisible, x, y, cx, cy};
}
// All push buttons share a height of 14 units. The id is narrowed to 16 bits, so it must fit a
// WORD.
DialogItemSpec Button(const char* text, int id, int16_t x, int16_t y, int16_t cx = 48, bool def = false) {
  return DialogItemSpec{"Button", text, static_cast<WORD>(id), def ? kDefault : kPush, x, y, cx, 14};
}

// The one dialog here that can be both resized and minimized. Six buttons of width 55 start 59
// units apart, from 6 to 301, so the row ends at 356, level with the right edge of the list (6 +
// 350).
win::DialogSpec MediaSetList() {
  win::DialogSpec d;
  d.style = kWindowStyle;
  d.x = 2;
  d.y = 10;
  d.cx = 362;
  d.cy = 120;
  d.caption = "Media Set List";
  // Item order is also the Tab order, so the list box comes last although it fills most of the
  // window.
  d.items = {
      Button("&Details...", 1, 6, 6, 55, true),
      Button("&New...", 2, 65, 6, 55),
      Button("&Edit...", 3, 124, 6, 55),
      Button("De&lete", 4, 183, 6, 55),
      Button("&Close", 5, 242, 6, 55),
      Button("&Import Media...", 6, 301, 6, 55),
      Text("Name", 8, 6, 26, 40),
      Text("Carts", 9, 120, 26, 30),
      Text("Rotated", 10, 152, 26, 34),
      Text("Type", 11, 190, 26, 30),
      Text("Default Device Set", 12, 222, 26, 90),
      DialogItemSpec{"ListBox", "", 7, kList, 6, 36, 350, 74},
  };
  return d;
}

// The button row ends at 188 + 54 = 242, the same right edge as the fields (92 + 150).
win::DialogSpec NewMediaSet() {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.x = 40;
  d.y = 30;
  d.cx = 250;
  d.cy = 86;
  d.caption = "New Media Set";
  d.items = {
      Text("Media Set &Name:", 5, 8, 10, 80),
      DialogItemSpec{"Edit", "", 6, kField, 92, 8, 150, 12},
      Text("Default &Device Set:", 7, 8, 28, 82),
      DialogItemSpec{"ComboBox", "", 8, kDrop, 92, 26, 150, 60},
      Text("&Password:", 9, 8, 46, 80),
      DialogItemSpec{"Edit", "", 10, kField | win::ES_PASSWORD, 92, 44, 150, 12},
      Button("OK", 1, 8, 66, 54, true),
      Button("Cancel", 2, 68, 66, 54),
      Button("Device &Sets...", 3, 128, 66, 54),
      Button("&Help", 4, 188, 66, 54),
  };
  return d;
}

win::DialogSpec MediaSetPassword() {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.x = 60;
  d.y = 50;
  d.cx = 180;
  d.cy = 64;
  d.caption = "Media Set Password";
  // The edit box precedes the buttons, so as the first tab stop it gets the focus by default and
  // the user can type at once.
  d.items = {
      Text("&Re-enter media set password:", 4, 8, 8, 164),
      DialogItemSpec{"Edit", "", 3, kField | win::ES_PASSWORD, 8, 20, 164, 12},
      Button("OK", 1, 32, 42, 52, true),
      Button("Cancel", 2, 96, 42, 52),
  };
  return d;
}

win::DialogSpec MediaSetProperties() {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.x = 40;
  d.y = 30;
  d.cx = 240;
  d.cy = 128;
  d.caption = "Media Set Properties";
  // Item 5 is an empty static, a place for the media type text at run time. The group box spans y
  // 42 to 68 and so frames the three access buttons at y 53 to 63.
  d.items = {
      Text("Media Type:", 4, 8, 10, 60),
      Text("", 5, 84, 10, 60),
      Text("Default &Device Set:", 6, 8, 26, 74),
      DialogItemSpec{"ComboBox", "", 7, kDrop, 84, 24, 148, 60},
      DialogItemSpec{"Button", "Client Access", 8, win::BS_GROUPBOX | kVisible, 8, 42, 224, 26},
      DialogItemSpec{"Button", "Read/&Write", 9, kRadio, 14, 53, 64, 10},
      DialogItemSpec{"Button", "Read-&only", 10, kRadio, 84, 53, 64, 10},
      DialogItemSpec{"Button", "&None", 11, kRadio, 154, 53, 64, 10},
      DialogItemSpec{"Button", "&Rotate Media", 12, kCheck, 8, 76, 80, 10},
      Button("De&fine Rotation...", 13, 120, 74, 80),
      Button("OK", 1, 8, 104, 52, true),
      Button("Cancel", 2, 64, 104, 52),
      Button("&Help", 3, 120, 104, 52),
  };
  return d;
}

// Close has id 2, the standard IDCANCEL that Esc also sends, and is the default button, so Enter
// and Esc both lead to it. The button column ends at 106 + 14 = 120, level with the bottom of the
// list.
win::DialogSpec DeviceSets() {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.x = 40;
  d.y = 30;
  d.cx = 220;
  d.cy = 130;
  d.caption = "Device Sets";
  d.items = {
      Text("Name", 8, 8, 6, 80),
      Text("Type", 9, 100, 6, 40),
      DialogItemSpec{"ListBox", "", 1, kList, 8, 16, 148, 104},
      Button("&Close", 2, 164, 16, 48, true),
      Button("&Auto Scan", 3, 164, 34, 48),
      Button("&New...", 4, 164, 52, 48),
      Button("&Edit...", 5, 164, 70, 48),
      Button("&Delete", 6, 164, 88, 48),
      Button("&Help", 7, 164, 106, 48),
  };
  return d;
}

win::DialogSpec EditDeviceSet() {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.x = 40;
  d.y = 30;
  d.cx = 230;
  d.cy = 140;
  d.caption = "Edit Device Set";
  // LBS_EXTENDEDSEL lets the user select several devices with Shift and Ctrl.
  d.items = {
      Text("&Name:", 6, 8, 10, 50),
      DialogItemSpec{"Edit", "", 7, kField, 60, 8, 110, 12},
      Text("Device &Type:", 8, 8, 28, 50),
      DialogItemSpec{"ComboBox", "", 9, kDrop, 60, 26, 60, 60},
      Text("&Devices:", 10, 8, 44, 50),
      DialogItemSpec{"ListBox", "", 11, kList | win::LBS_EXTENDEDSEL, 8, 54, 162, 80},
      Button("OK", 1, 176, 8, 48, true),
      Button("Cancel", 2, 176, 26, 48),
      Button("&Help", 3, 176, 44, 48),
      Button("&Mark", 4, 176, 70, 48),
      Button("Mark &All", 5, 176, 88, 48),
  };
  return d;
}


// Some controls share a spot: check box 6 with text 17, and edit 10 with text 13. All four are
// created visible, so choosing which to show is left to run time. Statics 11, 16 and 18 lack
// kVisible and start hidden; 11 and 16 touch the right edge of their edit boxes (198 + 20 = 218),
// and 18 outlines the area of the location fields.
win::DialogSpec SetupMediaRotation() {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.x = 1;
  d.y = 4;
  d.cx = 316;
  d.cy = 196;
  d.caption = "Setup Media Rotation";
  // The picture of the chosen location takes the top 102 units.
  d.items = {
      Text("&Locations:", 4, 10, 108, 80),
      DialogItemSpec{"ListBox", "", 5, kList, 10, 118, 90, 56},
      DialogItemSpec{"Button", "&Use This Location", 6, kCheck, 116, 108, 100, 12},
      Text("Location Always Active", 17, 116, 110, 110),
      Text("Location &Name:", 7, 116, 126, 80),
      DialogItemSpec{"Edit", "", 8, kField, 198, 124, 110, 12},
      Text("&Keep Tapes For:", 9, 116, 144, 80),
      DialogItemSpec{"Edit", "", 10, kField, 198, 142, 20, 12},
      DialogItemSpec{"Static", "", 11, win::SS_LEFT, 218, 142, 6, 12},
      DialogItemSpec{"ComboBox", "", 12, kDrop, 230, 142, 50, 50},
      Text("", 13, 198, 144, 80),
      Text("Use New &Tape Every:", 14, 116, 162, 80),
      DialogItemSpec{"Edit", "", 15, kField, 198, 160, 20, 12},
      DialogItemSpec{"Static", "", 16, win::SS_LEFT, 218, 160, 6, 12},
      Text("Days", 19, 230, 162, 30),
      DialogItemSpec{"Static", "", 18, win::SS_LEFT, 112, 104, 200, 72},
      Button("OK", 1, 76, 178, 48, true),
      Button("Cancel", 2, 134, 178, 48),
      Button("&Help", 3, 192, 178, 48),
  };
  return d;
}

// Adding WS_THICKFRAME makes this dialog resizable, unlike the others built on kDialogStyle.
// Static 13 is an empty line below the list for text set at run time.
win::DialogSpec CatalogedMedia() {
  win::DialogSpec d;
  d.style = kDialogStyle | win::WS_THICKFRAME;
  d.x = 2;
  d.y = 20;
  d.cx = 354;
  d.cy = 130;
  d.caption = "Cataloged Media";
  d.items = {
      Text("Cartridge", 8, 6, 6, 60),
      Text("Created", 9, 100, 6, 40),
      Text("Format", 10, 150, 6, 40),
      Text("Status", 11, 210, 6, 40),
      Text("Location", 12, 260, 6, 60),
      DialogItemSpec{"ListBox", "", 1, kList, 6, 16, 342, 74},
      Text("", 13, 6, 94, 150),
      Button("&Close", 2, 6, 108, 54, true),
      Button("&Help", 3, 64, 108, 54),
      Button("&Details ...", 4, 122, 108, 54),
      Button("De&lete", 5, 180, 108, 54),
      Button("&Perm Storage", 6, 238, 108, 54),
      Button("&Import", 7, 296, 108, 54),
  };
  return d;
}

win::DialogSpec MediaInformation() {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.x = 2;
  d.y = 10;
  d.cx = 350;
  d.cy = 184;
  d.caption = "Media Information";
  // Rows pair a caption with an empty static for the value; the value ids run from 6 to 15, apart
  // from the caption ids. Row 22/10 has an empty caption too, so both halves need text at run
  // time. Statics 39 and 44 start hidden and lie in the gaps above and below the buttons.
  d.items = {
      Text("", 5, 8, 6, 200),
      Text("Default Device:", 16, 8, 20, 70), Text("", 6, 80, 20, 80),
      Text("Classification:", 17, 8, 30, 70), Text("", 7, 80, 30, 80),
      Text("Total Sessions:", 18, 8, 40, 70), Text("", 8, 80, 40, 80),
      Text("Total Capacity:", 19, 8, 50, 70), Text("", 9, 80, 50, 80),
      Text("", 22, 8, 60, 70), Text("", 10, 80, 60, 80),
      Text("Format Type:", 23, 160, 20, 56), Text("", 11, 216, 20, 80),
      Text("First Format:", 24, 160, 30, 56), Text("", 12, 216, 30, 80),
      Text("Last Format:", 25, 160, 40, 56), Text("", 13, 216, 40, 80),
      Text("Last Modify:", 26, 160, 50, 56), Text("", 14, 216, 50, 80),
      Text("Location:", 27, 160, 60, 56), Text("", 15, 216, 60, 80),
      DialogItemSpec{"Static", "", 39, win::SS_LEFT, 8, 74, 334, 10},
      Button("&Close", 2, 8, 90, 56, true),
      Button("&Help", 3, 70, 90, 56),
      Button("&Details...", 4, 132, 90, 56),
      DialogItemSpec{"Static", "", 44, win::SS_LEFT, 8, 110, 334, 1},
      Text("Sessions:", 28, 8, 114, 60),
      DialogItemSpec{"ListBox", "", 1, kList, 8, 124, 334, 54},
  };
  return d;
}

win::DialogSpec SessionList() {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.x = 20;
  d.y = 20;
  d.cx = 280;
  d.cy = 160;
  d.caption = "Session Information";
  // Values go into the empty statics 4 to 7. The four option lines, ids 13 to 16, are plain text
  // rather than check boxes, so they have no checked state to set.
  d.items = {
      Text("Type:", 17, 8, 8, 60), Text("", 4, 70, 8, 80),
      Text("Date Created:", 18, 8, 18, 60), Text("", 5, 70, 18, 90),
      Text("Total Sources:", 19, 8, 28, 60), Text("", 6, 70, 28, 90),
      Text("Size:", 20, 8, 38, 60), Text("", 7, 70, 38, 90),
      Text("Enable Compression", 14, 184, 8, 90),
      Text("Auto Verify", 15, 184, 18, 90),
      Text("Include Database", 13, 184, 28, 90),
      Text("Include Bindery", 16, 184, 38, 90),
      Text("Name", 21, 8, 52, 60), Text("Client Type", 22, 90, 52, 60), Text("Files", 23, 180, 52, 40),
      DialogItemSpec{"ListBox", "", 1, kList, 8, 62, 264, 74},
      Button("&Close", 2, 8, 140, 56, true),
      Button("&Help", 3, 70, 140, 56),
  };
  return d;
}

win::DialogSpec Import() {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.x = 40;
  d.y = 30;
  d.cx = 258;
  d.cy = 84;
  d.caption = "Import Media";
  // The default button is Media Info, not OK, so pressing Enter does not start with OK here.
  // Moving the flag would change that.
  d.items = {
      Text("&Drive Set:", 4, 8, 10, 60),
      DialogItemSpec{"ComboBox", "", 5, kDrop, 72, 8, 178, 60},
      Text("", 6, 8, 70, 10),
      Text("&Media Set:", 7, 8, 28, 60),
      DialogItemSpec{"ComboBox", "", 8, kDrop, 72, 26, 178, 60},
      Text("", 10, 8, 46, 224),
      Button("OK", 1, 8, 62, 58),
      Button("Cancel", 2, 70, 62, 58),
      Button("&Help", 3, 132, 62, 58),
      Button("Media &Info...", 9, 194, 62, 58, true),
  };
  return d;
}

// Static 7 is left empty for the name of the media set whose password is being asked for.
win::DialogSpec MediaPassword() {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.x = 60;
  d.y = 50;
  d.cx = 200;
  d.cy = 70;
  d.caption = "Media Password";
  d.items = {
      Text("Media Set:", 6, 8, 8, 50), Text("", 7, 60, 8, 132),
      Text("&Password:", 4, 8, 26, 50),
      DialogItemSpec{"Edit", "", 5, kField | win::ES_PASSWORD, 60, 24, 132, 12},
      Button("OK", 1, 8, 48, 58, true),
      Button("Cancel", 2, 71, 48, 58),
      Button("&Help", 3, 134, 48, 58),
  };
  return d;
}

win::DialogSpec ImportStatistics() {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.x = 50;
  d.y = 40;
  d.cx = 240;
  d.cy = 76;
  d.caption = "Import Status";
  // Statics 6 and 8 are empty and can be rewritten as the import moves on. Close is id 1 and the
  // default, while Cancel is id 2, so Enter and Esc lead to different buttons.
  d.items = {
      Text("Importing session number:", 5, 8, 10, 100), Text("", 6, 112, 10, 120),
      Text("Media Name:", 7, 8, 26, 100), Text("", 8, 112, 26, 120),
      Button("&Close", 1, 8, 54, 52, true),
      Button("Cancel", 2, 66, 54, 52),
      Button("&Help", 3, 124, 54, 52),
      Button("&Get Alerts...", 4, 182, 54, 52),
  };
  return d;
}

}  // namespace

// The "#577" form is the Windows way of writing an integer resource id as a string, so a dialog is
// found only if its opener uses the same number. Two entries with one key would leave just the
// later template. The pointer is used unchecked and must not be null.
void MEDIA_AddResources(win::ResourceSet* r) {
  r->dialogs["#577"] = MediaSetList();
  r->dialogs["#570"] = NewMediaSet();
  r->dialogs["#571"] = MediaSetPassword();
  r->dialogs["#561"] = MediaSetProperties();
  r->dialogs["#144"] = DeviceSets();
  r->dialogs["#145"] = EditDeviceSet();
  r->dialogs["#546"] = SetupMediaRotation();
  r->dialogs["#578"] = CatalogedMedia();
  r->dialogs["#563"] = MediaInformation();
  r->dialogs["#564"] = SessionList();
  r->dialogs["#106"] = Import();
  r->dialogs["#580"] = MediaPassword();
  r->dialogs["#507"] = ImportStatistics();
}

KV_PROGRAM_END
