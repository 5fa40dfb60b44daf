// KVPumpW's resources: the menu, the Pump Parameters dialog, the status dialog that fills the
// main window, the About dialog, the error box's strings, the pump's icon and the help mode's
// cursor (our own drawings).
#include <string>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/menu.h"
#include "pump/kvpumpw/internal.h"
#include "pump/kvpumpw/kvpumpw.h"
#include "pump/kvpumpw/wsl.h"

// Builds the program's resources in code as plain descriptions of a menu, dialogs, strings and
// pictures. Small builder functions each return one description, and WPUMP_Resources files them
// under the names and numbers by which the front end loads them. WinMain registers the finished
// set before it creates the window class. The control ids come from the shared header, so the
// dialog procedures find exactly the items laid out here.
KV_PROGRAM_BEGIN
namespace {

using win::DialogItemSpec;

// 32x32: a blue tape cartridge with two white reels over a green arrow pointing into it.
win::PictureSpec PumpIcon() {
  // The picture is a list of 32 strings with one character per pixel; '.' is left wherever nothing
  // is drawn. Later tests overwrite earlier ones, so their order decides what lies on top.
  win::PictureSpec p;
  for (int y = 0; y < 32; ++y) {
    std::string row(32, '.');
    for (int x = 0; x < 32; ++x) {
      char& c = row[static_cast<size_t>(x)];
      if (x >= 3 && x <= 28 && y >= 4 && y <= 21) {
        c = (x == 3 || x == 28 || y == 4 || y == 21) ? '0' : '9';
        // Squared distances from the reel centres (10,12) and (21,12) avoid a square root: up to
        // 16 is a disc of radius 4, and up to 2 is the 3 by 3 hub drawn over it.
        const int dl = (x - 10) * (x - 10) + (y - 12) * (y - 12);
        const int dr = (x - 21) * (x - 21) + (y - 12) * (y - 12);
        if (dl <= 16 || dr <= 16) c = 'F';
        if (dl <= 2 || dr <= 2) c = '0';
      }
      if (y >= 23 && y <= 30 && x >= 13 && x <= 18) c = 'A';
      // The arrow's head widens downwards: row 23 covers x from 12 to 19, row 26 from 9 to 22, and
      // the shaft of columns 13 to 18 runs on below.
      if (y >= 23 && y <= 26 && x >= 9 && x <= 22 && (y - 23) >= (x < 16 ? 16 - x - 4 : x - 15 - 4)) c = 'A';
    }
    p.rows.push_back(row);
  }
  return p;
}

// 32x32: the help mode's cursor, a black arrow with a white edge beside a question mark.
win::PictureSpec HelpCursor() {
  // Each string must keep 12 characters, because it replaces 12 cells of a row; another length
  // would change the row's width of 32.
  static const char* const kRows[] = {
      "0...........",
      "00..........",
      "0F0.........",
      "0FF0........",
      "0FFF0.......",
      "0FFFF0......",
      "0FFFFF0.....",
      "0FFFFFF0....",
      "0FFFFFFF0...",
      "0FFFFF00000.",
      "0FF0FF0.....",
      "0F0.0FF0....",
      "00..0FF0....",
      "0....0FF0...",
      ".....0FF0...",
      "......00....",
  };
  // Eleven rows of 8 characters, matching the range of y from 2 to 12 in the loop below.
  static const char* const kMark[] = {
      ".000000.", "00....00", "00....00", "......00", ".....00.", "....00..", "...00...",
      "...00...", "........", "...00...", "...00...",
  };
  win::PictureSpec p;
  for (int y = 0; y < 32; ++y) {
    std::string row(32, '.');
    if (y < 16) row.replace(0, 12, kRows[y]);
    // The mark takes columns 14 to 21, clear of the arrow in columns 0 to 11.
    if (y >= 2 && y < 13) row.replace(14, 8, kMark[y - 2]);
    p.rows.push_back(row);
  }
  return p;
}

DialogItemSpec Label(const char* text, win::WORD id, int16_t x, int16_t y, int16_t cx) {
  return DialogItemSpec{"Static", text, id, win::SS_LEFT | win::WS_VISIBLE, x, y, cx, 8};
}

// The edit fields start empty and their length limits are set when the dialog opens, not here.
win::DialogSpec Parameters() {
  win::DialogSpec d;
  d.style = win::DS_MODALFRAME | win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU;
  d.x = 30;
  d.y = 30;
  d.cx = 200;
  d.cy = 84;
  d.caption = "Pump Parameters";
  const win::DWORD edit = win::WS_VISIBLE | win::WS_TABSTOP | win::ES_AUTOHSCROLL;
  // Each label stands directly before its edit field, because the key marked with & in a static
  // text moves the focus to the next control. The labels are not addressed by the program and
  // share the id 0xFFFF.
  d.items = {
      Label("&Name:", 0xFFFF, 8, 10, 64),
      DialogItemSpec{"Edit", "", static_cast<win::WORD>(WPUMP_kEditName), edit, 86, 8, 106, 12},
      Label("&Password:", 0xFFFF, 8, 28, 64),
      DialogItemSpec{"Edit", "", static_cast<win::WORD>(WPUMP_kEditPassword), edit | win::ES_PASSWORD, 86, 26, 106, 12},
      Label("Preferred &server:", 0xFFFF, 8, 46, 74),
      DialogItemSpec{"Edit", "", static_cast<win::WORD>(WPUMP_kEditServer), edit, 86, 44, 106, 12},
      DialogItemSpec{"Button", "OK", win::IDOK, win::BS_DEFPUSHBUTTON | win::WS_VISIBLE | win::WS_TABSTOP, 44, 64, 48, 14},
      DialogItemSpec{"Button", "Cancel", win::IDCANCEL, win::BS_PUSHBUTTON | win::WS_VISIBLE | win::WS_TABSTOP, 108, 64, 48, 14},
  };
  return d;
}

// A child dialog without caption or position of its own; PlaceLog fits it and its list to the main
// window whenever that is resized.
win::DialogSpec Layout() {
  win::DialogSpec d;
  d.style = win::WS_CHILD | win::WS_VISIBLE;
  d.cx = 240;
  d.cy = 150;
  const win::DWORD group = win::BS_GROUPBOX | win::WS_VISIBLE;
  // The texts for status and last backup stand until the first refresh or backup replaces them.
  // The list box has no sorting style, which the log needs to keep its lines in order of arrival.
  d.items = {
      DialogItemSpec{"Button", "", static_cast<win::WORD>(WPUMP_kGroupIdentity), group, 6, 4, 228, 34},
      Label("Name:", 101, 12, 12, 70),
      Label("", static_cast<win::WORD>(WPUMP_kFieldName), 86, 12, 144),
      Label("Preferred Server:", 102, 12, 24, 70),
      Label("", static_cast<win::WORD>(WPUMP_kFieldServer), 86, 24, 144),
      DialogItemSpec{"Button", "", static_cast<win::WORD>(WPUMP_kGroupStatus), group, 6, 42, 228, 46},
      Label("Status:", 103, 12, 50, 70),
      Label("Idle", static_cast<win::WORD>(WPUMP_kFieldStatus), 86, 50, 144),
      Label("", static_cast<win::WORD>(WPUMP_kLabelAccessor), 12, 62, 70),
      Label("", static_cast<win::WORD>(WPUMP_kFieldAccessor), 86, 62, 144),
      Label("Last Backup:", 10017, 12, 74, 70),
      Label("No Backups have completed yet.", static_cast<win::WORD>(WPUMP_kFieldLastBackup), 86, 74, 144),
      DialogItemSpec{"ListBox", "", static_cast<win::WORD>(WPUMP_kLogList),
                     win::WS_VISIBLE | win::WS_VSCROLL | win::WS_BORDER, 6, 94, 228, 52},
  };
  return d;
}

win::DialogSpec About() {
  win::DialogSpec d;
  d.style = win::DS_MODALFRAME | win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU;
  d.x = 24;
  d.y = 24;
  d.cx = 180;
  d.cy = 84;
  d.caption = "About";
  // These lines are created empty and get their text by id when the dialog opens.
  auto centred = [](win::WORD id, int16_t y) {
    return DialogItemSpec{"Static", "", id, win::SS_CENTER | win::WS_VISIBLE, 36, y, 138, 8};
  };
  // The icon is an owner-drawn button, so Windows asks the dialog procedure to paint it through
  // WM_DRAWITEM. Without a tab stop it stays out of the keyboard order.
  d.items = {
      DialogItemSpec{"Button", "", static_cast<win::WORD>(WPUMP_kAboutIcon), win::BS_OWNERDRAW | win::WS_VISIBLE,
                     8, 10, 24, 24},
      centred(10000, 8),
      centred(10001, 20),
      centred(10002, 32),
      centred(10003, 44),
      DialogItemSpec{"Button", "OK", win::IDOK, win::BS_DEFPUSHBUTTON | win::WS_VISIBLE | win::WS_TABSTOP, 66, 62, 48, 14},
  };
  return d;
}

}  // namespace

win::ResourceSet WPUMP_Resources() {
  win::ResourceSet r;
  win::MenuSpec menu;
  menu.items = {
      {"&File", 0, 0, {{"&Change Pump Parameters", WPUMP_kCmdParameters, 0, {}}, {"E&xit", WPUMP_kCmdExit, 0, {}}}},
      {"&Help", 0, 0, {{"&Help on Pump", WPUMP_kCmdHelp, 0, {}}, {"&About", WPUMP_kCmdAbout, 0, {}}}},
  };
  // "#2" is the text form of the numeric id 2, which the window class names through
  // MAKEINTRESOURCE.
  r.menus["#2"] = menu;
  r.dialogs["TEST"] = Parameters();
  r.dialogs["LAYOUT"] = Layout();
  r.dialogs["ABOUT"] = About();
  // Each text ends in a space, so a name can follow it directly.
  r.strings[WSL_kCannotRun] = "Cannot run ";
  r.strings[WSL_kCannotCreateDialog] = "Cannot create dialog box ";
  r.strings[WSL_kCannotLoadMenu] = "Cannot load menu ";
  r.strings[WSL_kCannotLoadIcon] = "Cannot load icon ";
  r.strings[WSL_kCannotLoadBitmap] = "Cannot load bitmap ";
  r.strings[WSL_kCannotCreateWindow] = "Cannot create window ";
  // The window class and the About box both ask for the icon by this name.
  r.icons["WPUMP"] = PumpIcon();
  r.cursors["HELP"] = HelpCursor();
  return r;
}

KV_PROGRAM_END
