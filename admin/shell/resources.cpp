// KVAdmin's resources (see resources.h).
#include "admin/shell/resources.h"

#include "admin/media/res_media.h"
#include "admin/monitor/mon_stats.h"
#include "admin/monitor/res_status.h"
#include "admin/pictures/pictures.h"
#include "admin/trees/res_window.h"
#include "admin/ops/res_criteria.h"
#include "admin/ops/res_options.h"
#include "admin/ops/res_sched.h"
#include "admin/ops/tpl_templates.h"
#include "admin/monitor/res_monitor.h"
#include "admin/ops/bkp_window.h"
#include "admin/ops/rst_window.h"

#include <cctype>
#include <string>
#include <vector>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/menu.h"
#include "platform/win16/user.h"

// Builds the console's whole resource set in memory: the menu bar, two dialog templates, the
// accelerators and the pictures. Small helpers make single menu items and controls, MenuBar,
// AttachDialog and AboutBox assemble them, and ADM_Resources files the results under "#number"
// keys before the other modules add their own. The numbers are the contract with the dispatcher,
// which switches on the menu ids and opens dialogs by their ids.
KV_PROGRAM_BEGIN
namespace {

using win::MenuItemSpec;

MenuItemSpec Item(const char* text, win::UINT id, win::UINT flags = 0) { return MenuItemSpec{text, id, flags, {}}; }
MenuItemSpec Sep() { return MenuItemSpec{"", 0, win::MF_SEPARATOR, {}}; }
// The child list is taken by value and moved into the item, so the temporary lists in MenuBar are
// not copied again here.
MenuItemSpec Popup(const char* text, win::UINT id, std::vector<MenuItemSpec> items) {
  return MenuItemSpec{text, id, 0, std::move(items)};
}

// An id names a command and not a place in the menu: Restore and Compare both carry 1081 and 1082,
// and the dispatcher tells them apart by the current operation. The text after a tab only shows a
// key; the key itself works through an accelerator table or the key handler, so a change of key
// has to be made in both places.
win::MenuSpec MenuBar() {
  win::MenuSpec m;
  m.items = {
      Popup("&Operations", 1020,
            {Item("&Backup...", 1021), Item("&Restore...", 1022), Item("&Compare...", 1023), Sep(),
             Item("&Status...", 1024), Item("&Logs...", 1025), Sep(), Item("&Attach to Tape Server...", 1026),
             Item("&Media Management...", 1028), Item("Re&gister Clients...", 1027), Item("&Device Sets...", 1029),
             Item("&Preferences...", 1030), Sep(), Item("E&xit", 1031)}),
      Popup("&Backup", 1060,
            {Item("&Options...", 1061), Item("Sc&hedule...", 1062), Sep(), Item("&New Template...", 1063),
             Item("O&pen Template...", 1064), Item("&Save Template", 1065), Item("S&ave As...", 1066),
             Item("&Delete Template...", 1067), Sep(), Item("&Estimate...", 1068), Item("&Run...", 1069), Sep(),
             Item("Auto &Verify", 1070), Item("&Append To Last Media", 1071), Item("&Unattended", 1072), Sep(),
             Item("&Cancel", 1073)}),
      Popup("&Restore", 1080,
            {Item("&Source...", 1081), Item("Redirec&t...", 1082), Item("&Options...", 1083), Sep(),
             Item("&Estimate...", 1084), Item("&Run...", 1085), Sep(), Item("&Overwrite Existing Files", 1086),
             Item("O&verwrite Read-only Files", 1087), Sep(), Item("&Cancel", 1088)}),
      Popup("&Compare", 1100,
            {Item("&Source...", 1081), Item("Redirec&t...", 1082), Sep(), Item("&Estimate...", 1102),
             Item("&Run...", 1103), Sep(), Item("&Cancel", 1104)}),
      Popup("&Media", 1050,
            {Item("&Details...", 1051), Sep(), Item("&New...", 1052), Item("&Edit...", 1053), Item("De&lete...", 1054),
             Sep(), Item("&Import Media...", 1055)}),
      Popup("&Tree", 1180,
            {Item("U&ndo", 1181), Sep(), Item("Expand &One Level\t+", 1182), Item("Expand &Branch\t*", 1183),
             Item("Exp&and All", 1184), Item("&Collapse Branch\t-", 1185), Sep(),
             Item("&Indicate Expandable Branches", 1188), Sep(), Item("&Tag branch\tSpace", 1189),
             Item("&Untag branch\tSpace", 1190), Item("Se&lect Files...", 1191)}),
      Popup("&View", 1200,
            {Item("Sp&lit", 1201), Sep(), Item("Na&me", 1202, win::MF_CHECKED), Item("&All File Details", 1203),
             Item("&Partial File Details...", 1204), Item("Session Detai&ls...", 1205), Sep(),
             Item("Sort by &Name", 1206, win::MF_CHECKED), Item("Sor&t by Type", 1207), Item("&Sort by Size", 1208),
             Item("Sort by &Date", 1209), Sep(), Item("Sort &Backwards", 1210), Sep(),
             Item("View &Client Names", 1211, win::MF_CHECKED), Item("View Client &O/S Types", 1212)}),
      Popup("&Window", 1220,
            {Item("&Cascade\tShift+F5", 1221), Item("&Tile\tShift+F4", 1222), Item("&Next\tAlt+F6", 1223),
             Item("C&lose", 1224), Item("Close &All", 1225), Sep()}),
      Popup("&Help", 1240,
            {Item("Curren&t Topic", 1241), Item("&Contents", 1242), Item("Help &Index", 1243), Sep(),
             Item("&About ...", 1244)}),
  };
  return m;
}

using win::DialogItemSpec;
using win::WORD;

constexpr win::DWORD kVisible = win::WS_VISIBLE;
constexpr win::DWORD kPush = win::BS_PUSHBUTTON | kVisible | win::WS_TABSTOP;
constexpr win::DWORD kDefault = win::BS_DEFPUSHBUTTON | kVisible | win::WS_TABSTOP;
// WS_VISIBLE is left out, so by the Windows rules a modeless dialog with this style stays hidden
// until it is shown explicitly.
constexpr win::DWORD kModeless = win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU | win::DS_MODALFRAME;

DialogItemSpec Text(const char* text, int id, int16_t x, int16_t y, int16_t cx, int16_t cy = 8) {
  return DialogItemSpec{"Static", text, static_cast<WORD>(id), win::SS_LEFT | kVisible, x, y, cx, cy};
}
// Every button made here is 44 by 14 dialog units; def changes only the style, so a dialog should
// pass true for one button at most.
DialogItemSpec Button(const char* text, int id, int16_t x, int16_t y, bool def = false) {
  return DialogItemSpec{"Button", text, static_cast<WORD>(id), def ? kDefault : kPush, x, y, 44, 14};
}

// The Attach dialog: the servers, the identities, the password (kept hidden as it is typed).
win::DialogSpec AttachDialog() {
  win::DialogSpec d;
  d.style = kModeless;
  d.x = 40;
  d.y = 40;
  d.cx = 220;
  d.cy = 92;
  d.caption = "Attach";
  // For a drop-down combo box the height given below, 80, covers the opened list as well as the
  // closed field.
  const win::DWORD drop = win::CBS_DROPDOWNLIST | win::WS_VSCROLL | kVisible | win::WS_TABSTOP;
  // The ids matter as much as the positions, since the key handling walks controls by ascending
  // id. Each label comes one id before its field (4 and 5, 6 and 7, 8 and 9), so a label's
  // mnemonic leads to that field, and OK, Cancel and Help are 1, 2 and 3, the button order that
  // PressButtonAt counts in.
  d.items = {
      Text("&Tape Server:", 4, 8, 10, 56),
      DialogItemSpec{"ComboBox", "", 5, drop, 66, 8, 146, 80},
      Text("&Attach as:", 6, 8, 28, 56),
      DialogItemSpec{"ComboBox", "", 7, drop, 66, 26, 146, 80},
      Text("&Password:", 8, 8, 46, 56),
      DialogItemSpec{"Edit", "", 9, win::ES_PASSWORD | win::ES_AUTOHSCROLL | win::WS_BORDER | kVisible | win::WS_TABSTOP,
                     66, 44, 146, 12},
      Button("OK", 1, 30, 70, true),
      Button("Cancel", 2, 88, 70),
      Button("&Help", 3, 146, 70),
  };
  return d;
}

// The About box: the picture above, the title, version and SPX lines, and OK (the handler
// lays them out).
win::DialogSpec AboutBox() {
  win::DialogSpec d;
  d.style = kModeless;
  d.x = 30;
  d.y = 20;
  d.cx = 200;
  d.cy = 200;
  d.caption = "About Kestrova KV Administrator";
  // The four static controls start without text, and their rectangles are only starting values. On
  // the screen 5 stands between 3 and 4, so the ids do not follow the order of the lines.
  d.items = {
      Button("OK", 1, 78, 158, true),
      DialogItemSpec{"Static", "", 2, win::SS_LEFT | kVisible, 10, 124, 180, 48},
      DialogItemSpec{"Static", "", 3, win::SS_LEFT | kVisible, 40, 126, 120, 10},
      DialogItemSpec{"Static", "", 5, win::SS_LEFT | kVisible, 40, 136, 120, 10},
      DialogItemSpec{"Static", "", 4, win::SS_LEFT | kVisible, 40, 146, 120, 10},
  };
  return d;
}

}  // namespace

// Returns a complete set by value. A key such as "#524" is the text form of a numeric resource id,
// and 524 and 568 are also the ids under which the window factory opens these two dialogs.
win::ResourceSet ADM_Resources() {
  win::ResourceSet r;
  r.menus["#1000"] = MenuBar();
  r.dialogs["#524"] = AttachDialog();
  r.dialogs["#568"] = AboutBox();
  // Each module writes into the same set, so a new resource needs a number that none of the others
  // uses for the same kind.
  SEL_AddWindowResources(&r);
  BKP_AddResources(&r);
  SCH_AddResources(&r);
  OPT_AddResources(&r);
  TPL_AddResources(&r);
  LOG_AddResources(&r);
  REG_AddResources(&r);
  MEDIA_AddResources(&r);
  RST_AddResources(&r);
  RST_AddRestoreResources(&r);
  MON_AddResources(&r);
  JST_AddResources(&r);
  // FVIRTKEY makes the codes virtual keys, which is why the letter is the capital 'X' whatever the
  // Shift state. The same commands stand in the dispatcher's kAccels for keys that arrive as
  // window events, so the two tables have to be changed together.
  r.accelerators["#9001"] = {
      win::ACCEL{win::FVIRTKEY | win::FALT, win::VK_F4, 1031}, win::ACCEL{win::FVIRTKEY | win::FALT, 'X', 1031},
      win::ACCEL{win::FVIRTKEY | win::FALT, win::VK_BACK, 1181}, win::ACCEL{win::FVIRTKEY | win::FALT, win::VK_F6, 1223}};
  // The console's pictures, by name, and by the numbers its windows draw them with.
  admin::ART_AddPictures(&r);
  // A picture's number is its index in this list, so reordering the names changes which icon each
  // window draws. The pictures must have been added before the loop copies them.
  const std::vector<std::string>& names = admin::ART_IconNames();
  for (size_t n = 0; n < names.size(); ++n) {
    std::string key = names[n];
    // Icons are filed under upper-case names. The cast to unsigned char is needed because toupper
    // is undefined for negative char values.
    for (char& ch : key) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    r.icons["#" + std::to_string(n)] = r.icons[key];
  }
  r.bitmaps["#0"] = r.bitmaps["WBBOARD"];   // the start-up picture
  return r;
}

KV_PROGRAM_END
