// KVAdmin's resources (see resources.h). The pictures are our own drawings.
#include "admin/shell/resources.h"

#include <cmath>
#include <string>

#include "platform/win16/dialog.h"
#include "platform/win16/menu.h"
#include "platform/win16/user.h"

KV_PROGRAM_BEGIN
namespace {

using win::MenuItemSpec;

MenuItemSpec Item(const char* text, win::UINT id, win::UINT flags = 0) { return MenuItemSpec{text, id, flags, {}}; }
MenuItemSpec Sep() { return MenuItemSpec{"", 0, win::MF_SEPARATOR, {}}; }
MenuItemSpec Popup(const char* text, win::UINT id, std::vector<MenuItemSpec> items) {
  return MenuItemSpec{text, id, 0, std::move(items)};
}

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

// A 32 x 32 icon: a frame in `colour` around a symbol drawn by `inside(x, y)`.
template <typename Fn>
win::PictureSpec Icon(char colour, Fn inside) {
  win::PictureSpec p;
  for (int y = 0; y < 32; ++y) {
    std::string row;
    for (int x = 0; x < 32; ++x) {
      char c = '.';
      if (x >= 4 && x < 28 && y >= 4 && y < 28) c = (x == 4 || x == 27 || y == 4 || y == 27) ? '0' : 'F';
      if (const char d = inside(x, y)) c = d == 'c' ? colour : d;
      row.push_back(c);
    }
    p.rows.push_back(row);
  }
  return p;
}

char Arrow(int x, int y, bool up) {
  const int yy = up ? 31 - y : y;
  if (yy >= 8 && yy < 16 && x >= 13 && x < 19) return 'c';
  if (yy >= 16 && yy < 24 && std::abs(x - 16) < 24 - yy) return 'c';
  return 0;
}

win::PictureSpec Splash() {
  win::PictureSpec p;
  for (int y = 0; y < 250; ++y) {
    std::string row(460, '1');
    for (int x = 0; x < 460; ++x) {
      if (x < 3 || x >= 457 || y < 3 || y >= 247) row[x] = '0';
      // A cartridge in the middle: body, label, two reels.
      if (x >= 150 && x < 310 && y >= 60 && y < 170) row[x] = '8';
      if (x >= 170 && x < 290 && y >= 72 && y < 100) row[x] = 'F';
      const int dl = (x - 195) * (x - 195) + (y - 135) * (y - 135), dr = (x - 265) * (x - 265) + (y - 135) * (y - 135);
      if (dl < 400 || dr < 400) row[x] = 'E';
      if (dl < 64 || dr < 64) row[x] = '0';
      if (y >= 190 && y < 196 && x >= 120 && x < 340) row[x] = 'B';
    }
    p.rows.push_back(row);
  }
  return p;
}

}  // namespace

win::ResourceSet ADM_Resources() {
  win::ResourceSet r;
  r.menus["#1000"] = MenuBar();
  r.accelerators["#9001"] = {
      win::ACCEL{win::FVIRTKEY | win::FALT, win::VK_F4, 1031}, win::ACCEL{win::FVIRTKEY | win::FALT, 'X', 1031},
      win::ACCEL{win::FVIRTKEY | win::FALT, win::VK_BACK, 1181}, win::ACCEL{win::FVIRTKEY | win::FALT, win::VK_F6, 1223}};
  r.icons["#197"] = Icon('2', [](int x, int y) { return Arrow(x, y, true); });          // Backup
  r.icons["#198"] = Icon('4', [](int x, int y) { return Arrow(x, y, false); });         // Restore
  r.icons["#202"] = Icon('8', [](int x, int y) -> char {                                // Media
    const int d = (x - 16) * (x - 16) + (y - 16) * (y - 16);
    return d < 81 ? (d < 9 ? '0' : 'c') : 0;
  });
  r.icons["#203"] = Icon('1', [](int x, int y) -> char {                                // Status
    return (y >= 9 && y <= 22 && y % 4 == 1 && x >= 8 && x < 24) ? 'c' : 0;
  });
  r.icons["#207"] = Icon('C', [](int x, int y) -> char {                                // Status, alerts
    if (y >= 8 && y < 20 && x >= 14 && x < 18) return 'c';
    return (y >= 22 && y < 25 && x >= 14 && x < 18) ? 'c' : 0;
  });
  r.icons["#204"] = Icon('3', [](int x, int y) -> char {                                // Logs
    return (y >= 8 && y < 24 && x >= 9 && x < 23 && (y % 3 == 0 || x == 9)) ? 'c' : 0;
  });
  r.icons["#205"] = Icon('5', [](int x, int y) -> char {                                // Attach
    return (y >= 14 && y < 18 && x >= 7 && x < 25) || ((x == 10 || x == 21) && y >= 9 && y < 23) ? 'c' : 0;
  });
  r.icons["#208"] = Icon('9', [](int x, int y) -> char {                                // Help
    const int d = (x - 16) * (x - 16) + (y - 13) * (y - 13);
    if (d >= 16 && d < 49 && !(x < 16 && y > 13)) return 'c';
    return (x >= 15 && x < 18 && ((y >= 18 && y < 21) || (y >= 23 && y < 25))) ? 'c' : 0;
  });
  r.bitmaps["#0"] = Splash();
  return r;
}

KV_PROGRAM_END
