// KVSetup's resources: menu 2, the dialogs of the main window, the copy engine and the
// finishing steps, the string table, the icon and the pictures (our own drawings).
#include <string>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/kernel.h"
#include "platform/win16/menu.h"
#include "platform/win16/resource.h"
#include "platform/winlibs/commdlg.h"
#include "setup/kvsetup.h"

// Builds the setup program's user interface as plain data. Small helpers turn a text, an id and a
// rectangle into dialog items, builder functions collect those items into a DialogSpec, and
// SUI_Resources files the results in one ResourceSet under the names by which they are looked up.
// An empty item with an id of its own is a field to be filled while the dialog is up, while
// wording that needs no lookup uses 0xFFFF. The builders share only constants and helpers, so they
// can run in any order. KVSETUP_RegisterModule stands apart and only registers the program's entry
// point.
KV_PROGRAM_BEGIN
namespace {

using win::DialogItemSpec;
using win::WORD;

constexpr win::DWORD kVisible = win::WS_VISIBLE;
constexpr win::DWORD kPush = win::BS_PUSHBUTTON | win::WS_VISIBLE | win::WS_TABSTOP;
// The default button is the one that Enter presses, so a dialog should have no more than one item
// with this style.
constexpr win::DWORD kDefault = win::BS_DEFPUSHBUTTON | win::WS_VISIBLE | win::WS_TABSTOP;
constexpr win::DWORD kModal = win::DS_MODALFRAME | win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU;

// The id is cast to WORD so that callers can pass 0xFFFF, the Windows convention for a static item
// that is not looked up and may therefore repeat within a dialog. The default height of 8 dialog
// units holds one line; wrapping text must pass more, for example 24 for three lines, or its end
// is cut off.
DialogItemSpec Text(const char* text, int id, int16_t x, int16_t y, int16_t cx, int16_t cy = 8) {
  return DialogItemSpec{"Static", text, static_cast<WORD>(id), win::SS_LEFT | kVisible, x, y, cx, cy};
}
// The size is fixed at 44 by 14, and the hand-placed coordinates in the dialogs rely on it: a
// button at x 40 ends at 84, which leaves 14 units before the next at 98.
DialogItemSpec Button(const char* text, int id, int16_t x, int16_t y, bool def = false) {
  return DialogItemSpec{"Button", text, static_cast<WORD>(id), def ? kDefault : kPush, x, y, 44, 14};
}

// A 3-D picture button (drawn by the framework with the bitmap assigned to its id).
DialogItemSpec PictureButton(int id, int16_t x, int16_t y, int16_t cx, int16_t cy) {
  // BS_OWNERDRAW leaves the painting to the program, so the button control does not show this text
  // as a caption by itself.
  return DialogItemSpec{"Button", "WMP3DBUTTON", static_cast<WORD>(id), win::BS_OWNERDRAW | kVisible | win::WS_TABSTOP,
                        x, y, cx, cy};
}
// A picture: its bitmap stretched over the item; it takes no clicks.
DialogItemSpec Picture(int id, int16_t x, int16_t y, int16_t cx, int16_t cy) {
  // WS_DISABLED is what keeps the mouse away, and without WS_TABSTOP the keyboard passes over the
  // item as well.
  return DialogItemSpec{"Button", "WMPGRAPHIC", static_cast<WORD>(id), win::BS_OWNERDRAW | kVisible | win::WS_DISABLED,
                        x, y, cx, cy};
}

// Returns a dialog with no items; the caller adds them. The width set here is also what Buttons()
// later uses to centre its row, so it has to be right before that call.
win::DialogSpec Modal(const char* caption, int16_t cx, int16_t cy) {
  win::DialogSpec d;
  d.style = kModal;
  d.x = 20;
  d.y = 20;
  d.cx = cx;
  d.cy = cy;
  d.caption = caption;
  return d;
}

// Paints three overlapping rectangles into a 32 by 32 grid of colour characters, later ones over
// earlier ones, so the order of the tests matters. Pixel (15, 6) first becomes '0' as the top edge
// of the large box and then 'F' from the second rectangle, which therefore appears to stand in
// front of the box.
win::PictureSpec Icon() {
  win::PictureSpec p;
  for (int y = 0; y < 32; ++y) {
    // A pixel that no rectangle reaches, such as (0, 0), keeps this '.'.
    std::string row(32, '.');
    for (int x = 0; x < 32; ++x) {
      char& c = row[static_cast<size_t>(x)];
      if (x >= 4 && x <= 27 && y >= 6 && y <= 25) c = (x == 4 || x == 27 || y == 6 || y == 25) ? '0' : '7';
      // Only the left, right and top edges get the '0' outline. Row 12 is left out of the edge
      // test, so at x 15 the 'F' of row 12 meets the '7' of row 13 with no line between them.
      if (x >= 9 && x <= 22 && y >= 2 && y <= 12) c = (x == 9 || x == 22 || y == 2) ? '0' : 'F';
      // The band starts at row 16, below the second rectangle's last row 12, and stays inside the
      // box's outline, so it replaces nothing but '7' pixels.
      if (y >= 16 && y <= 20 && x >= 8 && x <= 23) c = 'C';
    }
    p.rows.push_back(row);
  }
  return p;
}

// The tool bars and the main screen are kept as pop-ups; the framework makes them children.
win::DialogSpec BottomToolbar() {
  win::DialogSpec d;
  d.style = win::WS_POPUP | win::WS_VISIBLE;
  d.cx = 320;
  d.cy = 16;
  // The group boxes have no caption and serve as frames. Each text lies 2 units inside its frame:
  // the first box runs from x 2 to 198 and its text from 4 to 196.
  d.items = {
      DialogItemSpec{"Button", "", 10101, win::BS_GROUPBOX, 2, 2, 196, 12},
      Text("Help Text", SUI_kHelpLine, 4, 4, 192),
      DialogItemSpec{"Button", "", 10102, win::BS_GROUPBOX, 202, 2, 116, 12},
      Text("", SUI_kStatusField, 204, 4, 112),
  };
  return d;
}

// The rows are 30 units apart, at y 24, 54, 84 and 114, and hold buttons 24 high. Exit Setup is
// written out as a full item because Button() cannot give it that size. WS_VISIBLE is part of the
// style here, whereas kModal leaves it out.
win::DialogSpec ClientArea() {
  win::DialogSpec d;
  d.style = win::DS_MODALFRAME | win::WS_POPUP | win::WS_VISIBLE;
  d.cx = 320;
  d.cy = 150;
  d.items = {
      Text("", 10114, 10, 4, 300, 18),
      PictureButton(10009, 10, 24, 70, 24),
      Text("Perform Fast 'System Administrator' Setup.  Installs the Tape Server, Workstation Installer, "
           "Administrator, Windows Client Pump, and DOS Client Pump.",
           0xFFFF, 86, 24, 228, 24),
      PictureButton(10117, 10, 54, 70, 24),
      Text("Perform Fast 'Client User' Setup.  Installs the Administrator, Windows Client Pump, and DOS Client Pump.",
           0xFFFF, 86, 54, 228, 24),
      PictureButton(10118, 10, 84, 70, 24),
      Text("Custom Setup.  Allows the installation of individual components.", 0xFFFF, 86, 88, 228, 16),
      DialogItemSpec{"Button", "Exit Setup", 104, kPush, 10, 114, 70, 24},
      Button("&Help", SUI_kCmdHelp, 266, 130),
  };
  return d;
}

// Fixed labels stand at x 10 and the values beside them at x 96. The values start empty under
// their own ids, so each has to be filled by id once the dialog exists.
win::DialogSpec About() {
  win::DialogSpec d = Modal("About", 200, 124);
  d.items = {
      Text("", SUI_kAboutTitle, 10, 6, 180), Text("", SUI_kAboutVersion, 10, 16, 180),
      Text("", SUI_kAboutLegal, 10, 26, 180),
      Text("IPX/SPX Version:", 0xFFFF, 10, 40, 80), Text("", SUI_kAboutSpx, 96, 40, 90),
      Text("NWNETAPI Version:", 0xFFFF, 10, 50, 80), Text("", SUI_kAboutNetapi, 96, 50, 90),
      Text("NWIPXSPX Version:", 0xFFFF, 10, 60, 80), Text("", SUI_kAboutIpxspx, 96, 60, 90),
      Text("", SUI_kAboutMode, 10, 72, 180),
      Text("System Resources:", 0xFFFF, 10, 82, 80), Text("", SUI_kAboutResources, 96, 82, 90),
      Text("Memory:", 0xFFFF, 10, 92, 80), Text("", SUI_kAboutMemory, 96, 92, 90),
      Button("OK", win::IDOK, 50, 106, true), Button("Cancel", win::IDCANCEL, 106, 106),
  };
  return d;
}

// Yes means that the current install goes on despite the old DLL, and being the default it is also
// what Enter answers.
win::DialogSpec OldDll() {
  win::DialogSpec d = Modal("Old Version of System DLL", 220, 110);
  d.items = {
      Picture(SUI_kPictureInfo, 8, 6, 24, 24),
      Text("Your version of the System DLL:", 0xFFFF, 40, 6, 170),
      Text("", SUI_kOldDllPath, 40, 16, 170),
      Text("is too old.  Continuing may produce unpredictable results. Rename/delete the above DLL and "
           "re-start install to allow the install to use it's own file which is newer. Continue current install?",
           0xFFFF, 40, 28, 170, 52),
      Button("Yes", win::IDYES, 30, 88, true), Button("No", win::IDNO, 88, 88), Button("Cancel", win::IDCANCEL, 146, 88),
  };
  return d;
}

// Both bars are plain static items of the same 224 units, one for the current file and one for the
// whole queue. Nothing in the template draws progress, so that has to come from the code that runs
// the dialog, through these ids.
win::DialogSpec Gauge() {
  win::DialogSpec d = Modal("Installing Files...", 240, 140);
  d.items = {
      Text("Decompressing file:", 0xFFFF, 8, 6, 70), Text("", INS_kGaugeFile, 80, 6, 150),
      Text("to:", 0xFFFF, 8, 16, 70), Text("", INS_kGaugeDest, 80, 16, 150),
      Text("", INS_kGaugeFileBar, 8, 28, 224, 10),
      Text("Total Queue:", 0xFFFF, 8, 42, 70),
      Text("", INS_kGaugeTotalBar, 8, 52, 224, 10),
      Text("", INS_kGaugeInfo, 8, 66, 224, 48),
      Button("Cancel", win::IDCANCEL, 98, 120),
  };
  return d;
}

// The three buttons of 44 with two gaps of 14 take 160 units, which centred in a width of 240
// gives the positions 40, 98 and 156. A change of the width means working these out again;
// FoundString() uses the same row.
win::DialogSpec Replace() {
  win::DialogSpec d = Modal("Confirm File Replace", 240, 124);
  d.items = {
      Text("Replace File:", 0xFFFF, 40, 6, 190), Text("", INS_kReplaceOld, 40, 16, 190),
      Text("", INS_kReplaceOldDesc, 40, 26, 190), Text("", INS_kReplaceReason, 40, 36, 190),
      Text("With File:", 0xFFFF, 40, 50, 190), Text("", INS_kReplaceNew, 40, 60, 190),
      Text("", INS_kReplaceNewDesc, 40, 70, 190), Text("(A backup copy will be made)", 0xFFFF, 40, 84, 190),
      Button("Yes", win::IDYES, 40, 102, true), Button("No", win::IDNO, 98, 102), Button("Cancel", win::IDCANCEL, 156, 102),
  };
  return d;
}

win::DialogSpec AskModify() {
  win::DialogSpec d = Modal("System File Modification", 260, 190);
  // Auto radio buttons clear the others of their group when one is chosen. The template checks
  // none of them, so the first choice must be set when the dialog opens.
  const win::DWORD radio = win::BS_AUTORADIOBUTTON | kVisible | win::WS_TABSTOP;
  // Only the first radio button carries WS_GROUP, which starts the group; giving it to another
  // would split the three choices and let two be on at once. The example file's name is a separate
  // text beside its button, so it can be filled in without touching the button's label.
  d.items = {
      Picture(SUI_kPictureQuestion, 8, 6, 24, 24),
      Text("Changes are necessary for the following system file:", 0xFFFF, 40, 6, 210),
      Text("", INS_kAskFile, 40, 16, 210), Text("", INS_kAskComponent, 40, 26, 210),
      Text("The following line(s) need to be added:", 0xFFFF, 40, 38, 210),
      Text("", INS_kAskLines, 40, 48, 210, 24),
      Text("If necessary, we can make this change or you can do it.  If we do it, we'll make a backup copy first.  "
           "If you wish to make it, we can create an example file as a guideline for your changes.",
           0xFFFF, 8, 76, 244, 26),
      Text("Choose 'bypass' only if you're positive that the changes have already been made.", 0xFFFF, 8, 104, 244, 16),
      DialogItemSpec{"Button", "Go ahead and modify - view in Notepad after this step.", INS_kAskModify,
                     radio | win::WS_GROUP, 8, 122, 244, 10},
      DialogItemSpec{"Button", "Create example file - ", INS_kAskExampleRadio, radio, 8, 134, 100, 10},
      Text("", INS_kAskExample, 110, 135, 140),
      DialogItemSpec{"Button", "Bypass these changes", INS_kAskBypass, radio, 8, 146, 244, 10},
      Button("OK", win::IDOK, 108, 168, true),
  };
  return d;
}

win::DialogSpec FoundString() {
  win::DialogSpec d = Modal("String Exists", 240, 84);
  d.items = {
      Picture(SUI_kPictureQuestion, 8, 6, 24, 24),
      Text("The line:", 0xFFFF, 40, 6, 190), Text("", INS_kFoundLine, 40, 16, 190),
      Text("already exists in your file. Do you still wish to modify?", 0xFFFF, 40, 30, 190, 16),
      Button("Yes", win::IDYES, 40, 62, true), Button("No", win::IDNO, 98, 62), Button("Cancel", win::IDCANCEL, 156, 62),
  };
  return d;
}

// Both message fields are 32 units high, enough for four lines each. They end at y 38 and 72, just
// above the next item, so a longer message needs the items below moved down.
win::DialogSpec FastSetupComplete() {
  win::DialogSpec d = Modal("Fast Setup Complete", 240, 130);
  d.items = {
      Picture(SUI_kPictureInfo, 8, 6, 24, 24),
      Text("", 10071, 40, 6, 190, 32), Text("", 10073, 40, 40, 190, 32),
      Text("If a newer version of any 3rd party NLM's has been installed, downing and restarting the server may be "
           "necessary.",
           0xFFFF, 40, 76, 190, 24),
      Button("OK", win::IDOK, 40, 108, true), Button("Cancel", win::IDCANCEL, 98, 108),
      Button("Help", SUI_kCmdHelp, 156, 108),
  };
  return d;
}

win::DialogSpec Login() {
  win::DialogSpec d = Modal("Login Information", 200, 84);
  const win::DWORD edit = kVisible | win::WS_TABSTOP | win::WS_BORDER | win::ES_AUTOHSCROLL;
  // In a Windows dialog the mnemonic of a static label moves the focus to the next item that can
  // take it. Each label must therefore stay directly before its edit field in this list, or Alt+U
  // and Alt+P land in the wrong place.
  d.items = {
      Text("Please enter a username and password for an account with Supervisor privileges on server:",
           0xFFFF, 8, 2, 184, 16),
      Text("", SUI_kLoginServer, 8, 18, 184),
      Text("&User:", 0xFFFF, 8, 32, 50),
      DialogItemSpec{"Edit", "", SUI_kLoginUser, edit, 60, 30, 130, 12},
      Text("&Password:", 0xFFFF, 8, 48, 50),
      DialogItemSpec{"Edit", "", SUI_kLoginPassword, edit | win::ES_PASSWORD, 60, 46, 130, 12},
      Button("OK", win::IDOK, 30, 66, true), Button("Cancel", win::IDCANCEL, 80, 66), Button("Help", SUI_kCmdHelp, 130, 66),
  };
  return d;
}

// ES_AUTOHSCROLL lets the user type a path longer than the box is wide; without it input stops at
// the right edge.
constexpr win::DWORD kEdit = kVisible | win::WS_TABSTOP | win::WS_BORDER | win::ES_AUTOHSCROLL;
// CBS_DROPDOWNLIST allows a choice from the list but no typing, so the value is one of the entries
// that the program put there.
constexpr win::DWORD kCombo = kVisible | win::WS_TABSTOP | win::WS_BORDER | win::WS_VSCROLL | win::CBS_DROPDOWNLIST;

DialogItemSpec Edit(int id, int16_t x, int16_t y, int16_t cx) {
  return DialogItemSpec{"Edit", "", static_cast<WORD>(id), kEdit, x, y, cx, 12};
}
// For a drop-down combo box the height includes the opened list, so 48 is not the height of the
// closed field. That is why it may overlap the rows beneath it in the coordinates.
DialogItemSpec Combo(int id, int16_t x, int16_t y, int16_t cx) {
  return DialogItemSpec{"ComboBox", "", static_cast<WORD>(id), kCombo, x, y, cx, 48};
}
DialogItemSpec Frame(int id, int16_t x, int16_t y, int16_t cx, int16_t cy) {
  return DialogItemSpec{"Button", "", static_cast<WORD>(id), win::BS_GROUPBOX, x, y, cx, cy};
}
// OK, Cancel and Help along the bottom of a screen of width cx.
void Buttons(win::DialogSpec* d, int16_t y) {
  // Three buttons of 44 with gaps of 8 take 148 units, and half of that is the 74. With a width of
  // 260 the buttons start at 56, 108 and 160 and end at 204, which leaves 56 on either side.
  const int16_t x = static_cast<int16_t>(d->cx / 2 - 74);
  // The buttons are appended, so call this after the dialog's items have been assigned; an
  // assignment afterwards would replace the list and drop them. They also come last in the tab
  // order this way.
  d->items.push_back(Button("OK", win::IDOK, x, y, true));
  d->items.push_back(Button("Cancel", win::IDCANCEL, static_cast<int16_t>(x + 52), y));
  d->items.push_back(Button("&Help", SUI_kCmdHelp, static_cast<int16_t>(x + 104), y));
}

win::DialogSpec FastIntro() {
  win::DialogSpec d = Modal("Fast Setup - Introduction", 260, 146);
  d.items = {
      Text("The fast setup installs everything a site needs in one pass:", 0xFFFF, 8, 8, 244),
      Picture(SUI_kPictureServer, 8, 22, 32, 32),
      Text("On the file server: the Tape Server, with its database, and the Workstation Installer, which "
           "the login script runs on every workstation.",
           0xFFFF, 46, 28, 206, 24),
      Picture(SUI_kPictureWorkstation, 8, 58, 32, 32),
      Text("On this workstation: the Administrator application, the Windows Client Pump and the DOS Client "
           "Pump, in a Program Manager group.",
           0xFFFF, 46, 64, 206, 24),
      Text("Choose OK to pick the directories.", 0xFFFF, 8, 100, 244),
  };
  Buttons(&d, 124);
  return d;
}

// Two framed blocks, one for the server part and one for the workstation part, each with its own
// directory, Browse button and space figure, followed by the choice of what to set up.
win::DialogSpec FastChooseDirs() {
  win::DialogSpec d = Modal("Fast Setup - Choose Directories", 280, 178);
  const win::DWORD radio = win::BS_AUTORADIOBUTTON | kVisible | win::WS_TABSTOP;
  // Ids count only within their own dialog: 1000 is a radio button here but the Browse button in
  // the dialogs of WorkstationDest() and ServerDest().
  d.items = {
      Text("Tape Server and Workstation Installer", 0xFFFF, 8, 6, 260),
      Text("&Server:", 0xFFFF, 12, 20, 96), Combo(10047, 112, 18, 110),
      Text("&Volume and Directory:", 0xFFFF, 12, 36, 96), Edit(10049, 112, 34, 110),
      Button("&Browse", 1050, 226, 33),
      Text("Space Required:", 0xFFFF, 12, 52, 96), Text("", 10074, 112, 52, 110),
      Frame(10103, 6, 14, 268, 52),
      Text("Administrator, Windows Client Pump and DOS Client Pump", 0xFFFF, 8, 72, 260),
      Text("&Drive and Directory:", 0xFFFF, 12, 86, 96), Edit(10050, 112, 84, 110),
      Button("Bro&wse", 1051, 226, 83),
      Text("Space Required:", 0xFFFF, 12, 102, 96), Text("", 10075, 112, 102, 110),
      Frame(10104, 6, 80, 268, 36),
      DialogItemSpec{"Button", "Setup &Tape Server only", 999, radio | win::WS_GROUP, 12, 122, 120, 10},
      DialogItemSpec{"Button", "Setup Both &Applications", 1000, radio, 140, 122, 130, 10},
  };
  Buttons(&d, 156);
  return d;
}

// One layout for the four dialogs that ask for a workstation directory. They differ in caption,
// description and the ids of the path field, the Browse button and the space figure, so a change
// of layout here reaches all four.
win::DialogSpec WorkstationDest(const char* caption, const char* what, int edit, int browse, int figure) {
  win::DialogSpec d = Modal(caption, 260, 92);
  d.items = {
      Text(what, 0xFFFF, 8, 6, 244),
      Text("&Drive and Directory:", 0xFFFF, 12, 22, 96), Edit(edit, 112, 20, 90),
      Button("&Browse", browse, 206, 19),
      Text("Space Required:", 0xFFFF, 12, 40, 96), Text("", figure, 112, 40, 90),
      Frame(10103, 6, 16, 248, 36),
  };
  Buttons(&d, 70);
  return d;
}

// One layout for the three dialogs that ask for a server directory. With fixed set, the directory
// is a static text instead of an edit field but keeps the same id, so it can be filled in the same
// way while the user cannot change it. The text sits 2 units lower than the edit field would, to
// line up with its label.
win::DialogSpec ServerDest(const char* caption, const char* what, int combo, int edit, int figure, bool fixed) {
  win::DialogSpec d = Modal(caption, 260, 108);
  d.items = {
      Text(what, 0xFFFF, 8, 6, 244),
      Text("&Server:", 0xFFFF, 12, 22, 96), Combo(combo, 112, 20, 90),
      Text("&Volume and Directory:", 0xFFFF, 12, 38, 96),
      fixed ? Text("", edit, 112, 38, 90) : Edit(edit, 112, 36, 90),
      Text("Space Required:", 0xFFFF, 12, 56, 96), Text("", figure, 112, 56, 90),
      Frame(10103, 6, 16, 248, 52),
  };
  // A fixed directory leaves nothing to browse for, so the button is left out and id 1000 does not
  // exist in that dialog. Code serving both forms must allow for that.
  if (!fixed) d.items.push_back(Button("&Browse", 1000, 206, 35));
  Buttons(&d, 86);
  return d;
}

win::DialogSpec CustomArea() {
  win::DialogSpec d = Modal("Custom Setup", 320, 182);
  // The picture names the component; the text beside it says what it installs.
  struct Row {
    int id;
    // Null marks the row whose description is not fixed here.
    const char* text;
  };
  const Row rows[] = {
      {10010, nullptr},
      {10011, "Installs the NetWare Client Pump into SYS:\\SYSTEM on a file server."},
      {10012, "Installs the Workstation Installer, which the login script runs on every workstation."},
      {10013, "Installs the Administrator application on this workstation."},
      {10014, "Installs the Windows Client Pump on this workstation."},
      {10015, "Installs the DOS Client Pump on this workstation."},
  };
  d.items.push_back(Text("Custom Setup", 10114, 8, 4, 304, 18));
  int16_t y = 26;
  // Each pass places a button and its text and then steps down 22 units, so the six rows start at
  // y 26 to 136 and the last ends at 154, above the closing buttons at 162. A seventh row would
  // run into them.
  for (const Row& r : rows) {
    d.items.push_back(PictureButton(r.id, 8, y, 64, 18));
    // The row without a text gets an empty item with id 10093, through which it can be filled
    // later; the other descriptions need no lookup and use 0xFFFF.
    d.items.push_back(Text(r.text ? r.text : "", r.id == 10010 ? 10093 : 0xFFFF, 78, static_cast<int16_t>(y + 1), 234, 16));
    y = static_cast<int16_t>(y + 22);
  }
  // This button sends SUI_kCmdStartCopy rather than IDOK or IDCANCEL, so closing the screen by it
  // arrives as that command.
  d.items.push_back(Button("&Close", SUI_kCmdStartCopy, 110, 162, true));
  d.items.push_back(Button("&Help", SUI_kCmdHelp, 166, 162));
  return d;
}

// Shows the detected path and the chosen one under their own ids. Yes keeps the new directory, and
// with it the loss of the old job information that the text warns of, which is why it is not the
// default.
win::DialogSpec OldVersion() {
  win::DialogSpec d = Modal("Old Version of KV Detected", 260, 124);
  d.items = {
      Picture(SUI_kPictureQuestion, 8, 6, 24, 24),
      Text("An old version of KV has been detected in:", 0xFFFF, 40, 6, 210), Text("", 10122, 48, 16, 200),
      Text("You specified the path:", 0xFFFF, 40, 30, 210), Text("", 10123, 48, 40, 200),
      Text("Do you still wish to install to the new directory?", 0xFFFF, 40, 54, 210),
      Text("(All old media and job scheduling information will be IGNORED if you choose the new directory ! )", 10127,
           40, 66, 210, 18),
      // No is the default and takes the focus first.
      Button("No", win::IDNO, 108, 100, true), Button("Yes", win::IDYES, 50, 100), Button("Cancel", win::IDCANCEL, 166, 100),
  };
  return d;
}

// The open-file dialog with the file controls outside the visible area and the space figures.
win::DialogSpec BrowseDir() {
  // Starts from the standard open-file template and rearranges it, so the directory and drive
  // controls keep their usual ids.
  win::DialogSpec d = win::OpenFileTemplate();
  d.caption = "Browse";
  for (DialogItemSpec& i : d.items) {
    // The file controls are moved, not removed, so their ids still exist in the template. An item
    // at x 10 goes to 410, well beyond the final width of 256.
    if (i.id == win::edt1 || i.id == win::lst1 || i.id == win::cmb1 || i.id == 1090 || i.id == 1089) i.x = static_cast<int16_t>(i.x + 400);
    // The remaining controls slide left by 104 units into the room this frees.
    if (i.id == 1091 || i.id == win::stc1 || i.id == win::lst2 || i.id == 1092 || i.id == win::cmb2) i.x = static_cast<int16_t>(i.x - 104);
    if (i.id == win::IDOK || i.id == win::IDCANCEL) i.x = static_cast<int16_t>(i.x - 104);
  }
  // Three pairs of label and figure, 24 units apart, fill a column from x 160 to 250, inside the
  // width of 256 set below. The figures start empty under ids 1155, 1157 and 1159.
  d.items.push_back(Text("Space Required", 0xFFFF, 160, 48, 90));
  d.items.push_back(Text("", 1155, 160, 58, 90));
  d.items.push_back(Text("Space Recommended", 0xFFFF, 160, 72, 90));
  d.items.push_back(Text("", 1157, 160, 82, 90));
  d.items.push_back(Text("Free Space On Drive", 0xFFFF, 160, 96, 90));
  d.items.push_back(Text("", 1159, 160, 106, 90));
  d.cx = 256;
  return d;
}

}  // namespace

// Assembles the complete set anew on each call and returns it by value, so the caller owns the
// result. The keys are the names by which the dialogs are opened, so a renamed key must change
// wherever it is requested.
win::ResourceSet SUI_Resources() {
  win::ResourceSet r;
  win::MenuSpec menu;
  // One separator entry is copied into the menus wherever a dividing line is needed; it carries id
  // 0, so it stands for no command.
  const win::MenuItemSpec sep{"", 0, win::MF_SEPARATOR, {}};
  menu.items = {
      {"&Install", 0, 0,
       {{"&Fast 'Sys Admin' Install ...", SUI_kCmdFastAdmin, 0, {}},
        {"Fast '&Client User' Install...", SUI_kCmdFastClient, 0, {}},
        sep,
        {"&Tape Server ...", SUI_kCmdTapeServer, 0, {}},
        {"&NetWare Client Pump ...", SUI_kCmdNetWarePump, 0, {}},
        {"Workstation &Installer ...", SUI_kCmdNodePrep, 0, {}},
        sep,
        {"&Administrator Application...", SUI_kCmdAdministrator, 0, {}},
        {"&Windows Client Pump ...", SUI_kCmdWindowsPump, 0, {}},
        {"&DOS Client Pump ...", SUI_kCmdDosPump, 0, {}},
        sep,
        {"E&xit", SUI_kCmdExit, 0, {}}}},
      {"&Help", 0, 0,
       {{"&Contents ...", SUI_kCmdHelpContents, 0, {}},
        {"&How To Use Help ...", SUI_kCmdHelpOnHelp, 0, {}},
        sep,
        {"&View ReadME file ...", SUI_kCmdReadme, 0, {}},
        sep,
        {"&About ...", SUI_kCmdAbout, 0, {}}}},
  };
  // The '#' form is the Windows way to write a numeric resource id as a name.
  r.menus["#2"] = menu;
  r.dialogs["BOTTOMTOOLBAR"] = BottomToolbar();
  r.dialogs["CLIENTAREA"] = ClientArea();
  r.dialogs["ABOUT"] = About();
  r.dialogs["OLD_DLLMESSAGE"] = OldDll();
  r.dialogs["INSTALLFUELGAUGE"] = Gauge();
  r.dialogs["FILEREPLACE"] = Replace();
  r.dialogs["ASKMODIFY"] = AskModify();
  r.dialogs["FOUND_STRING"] = FoundString();
  r.dialogs["FASTSETUPCOMPLETE"] = FastSetupComplete();
  r.dialogs["LOGINTOSERVER"] = Login();
  r.dialogs["FASTSETUPINTRO"] = FastIntro();
  r.dialogs["FASTCHOOSEDIR"] = FastChooseDirs();
  r.dialogs["FASTCLIENTINSTALL"] = WorkstationDest("Fast 'Client User' Installation",
      "The Administrator application, the Windows Client Pump and the DOS Client Pump", 10116, 1000, 10115);
  r.dialogs["CUSTOMAREA"] = CustomArea();
  r.dialogs["SERVERDIRSELECT"] = ServerDest("Server and Directory Selections", "Tape Server", 10057, 10058, 10081, false);
  // The last argument makes the directory fixed, as this component's place on the server is not
  // the user's choice; the other two server dialogs pass false.
  r.dialogs["NETWAREPUMPDIRSELECT"] = ServerDest("Server and Directory Selections", "NetWare Client Pump", 10056, 10061,
                                                 10080, true);
  r.dialogs["NODEPREPDIRSELECT"] = ServerDest("Server and Directory Selections for NodePrep", "Workstation Installer",
                                              10051, 10052, 10078, false);
  r.dialogs["WORKSTATIONAPPDESTINATION"] = WorkstationDest("Administrator Application Destination",
      "Administrator application", 10060, 1000, 10083);
  r.dialogs["WINPUMPDESTINATION"] = WorkstationDest("Windows Client Pump Application", "Windows Client Pump", 10059, 1000,
                                                    10082);
  r.dialogs["DOSPUMPDESTINATION"] = WorkstationDest("DOS Client Pump Application", "DOS Client Pump", 10055, 1000, 10079);
  r.dialogs["OLD_KVVERSION"] = OldVersion();
  r.dialogs["BROWSDIR"] = BrowseDir();
  // There is no null test here, so every id from 1073 to 1086 must have an entry in the string
  // table. Extend the table before raising this bound.
  for (int id = 1073; id <= 1086; ++id) r.strings[static_cast<win::UINT>(id)] = SUI_StringText(id);
  // The messages have gaps in their numbering, for example at 20010, and SUI_StringText() returns
  // null for those, so they are skipped. A message above 20124 is not loaded until this bound is
  // raised as well.
  for (int id = 20001; id <= 20124; ++id) {
    if (const char* t = SUI_StringText(id)) r.strings[static_cast<win::UINT>(id)] = t;
  }
  r.icons["KVSETUP"] = Icon();
  SUI_AddPictures(&r);
  return r;
}

// Fills in a module description and hands it over. SUI_WinMain is only stored as a pointer here,
// not called, so this has to run before the module can be started by name.
void KVSETUP_RegisterModule() {
  win::ModuleImage m;
  m.entry = "KVSETUP";
  m.module_name = "KVSETUP";
  m.win_main = &SUI_WinMain;
  win::RegisterModuleImage(std::move(m));
}

KV_PROGRAM_END
