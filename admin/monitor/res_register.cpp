// The templates of the Register Clients dialog (528) and its password dialogs (549, 573).
#include "admin/monitor/res_monitor.h"

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/user.h"

// Builds each dialog as a win::DialogSpec in code, using small helpers that supply the window
// class and style so that a layout gives little more than text, id and position. REG_AddResources
// runs the three builders and stores their results in the caller's resource set; no state is kept
// here. Items with an empty text reserve room for text set later by id. Item order matters,
// because Windows moves the Tab key through the controls in that order.
KV_PROGRAM_BEGIN
namespace {

using win::DialogItemSpec;
using win::DWORD;
using win::WORD;

constexpr DWORD kVisible = win::WS_VISIBLE;
constexpr DWORD kTab = win::WS_TABSTOP;
// Leaves out DS_SETFONT because that bit promises a font in the template; each builder adds it
// together with point_size and face.
constexpr DWORD kDialogStyle = win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU | win::DS_MODALFRAME;

// Pass def for one button per dialog at most, since Enter presses the default button.
DialogItemSpec Button(const char* text, int id, int16_t x, int16_t y, int16_t cx = 48, bool def = false) {
  const DWORD style = (def ? win::BS_DEFPUSHBUTTON : win::BS_PUSHBUTTON) | kVisible | kTab;
  return DialogItemSpec{"Button", text, static_cast<WORD>(id), style, x, y, cx, 14};
}
// SS_NOPREFIX shows an ampersand as it is, so a client name such as A&B set here keeps it.
DialogItemSpec Text(const char* text, int id, int16_t x, int16_t y, int16_t cx) {
  return DialogItemSpec{"Static", text, static_cast<WORD>(id), win::SS_LEFT | win::SS_NOPREFIX | kVisible, x, y, cx, 8};
}
// Without SS_NOPREFIX the & underlines the next letter and makes it the Alt key. A static cannot
// take the focus, so the key passes it to a later control: keep a label directly before its edit
// field.
DialogItemSpec Label(const char* text, int id, int16_t x, int16_t y, int16_t cx) {
  return DialogItemSpec{"Static", text, static_cast<WORD>(id), win::SS_LEFT | kVisible, x, y, cx, 8};
}
DialogItemSpec Frame(int id, int16_t x, int16_t y, int16_t cx, int16_t cy) {
  return DialogItemSpec{"Static", "", static_cast<WORD>(id), win::SS_GRAYFRAME | kVisible, x, y, cx, cy};
}
// LBS_NOINTEGRALHEIGHT keeps the list exactly 112 units high instead of shrinking it to whole
// rows. LBS_EXTENDEDSEL allows several clients to be selected, so a handler must expect more than
// one row.
DialogItemSpec ClientList(int id, int16_t x, int16_t y) {
  return DialogItemSpec{"ListBox", "", static_cast<WORD>(id),
                        win::LBS_NOTIFY | win::LBS_EXTENDEDSEL | win::LBS_NOINTEGRALHEIGHT | win::WS_VSCROLL |
                            kVisible | kTab,
                        x, y, 150, 112};
}
// ES_AUTOHSCROLL lets the user type past the visible width; more adds styles such as ES_PASSWORD.
DialogItemSpec Edit(int id, int16_t x, int16_t y, int16_t cx, DWORD more = 0) {
  return DialogItemSpec{"Edit", "", static_cast<WORD>(id),
                        win::ES_AUTOHSCROLL | win::WS_BORDER | kVisible | kTab | more, x, y, cx, 12};
}

// Register Clients on Tape Server: the unregistered clients on the left, the registered on
// the right, the move buttons between, the Selected Client box below.
win::DialogSpec RegisterClients() {
  win::DialogSpec d;
  d.style = kDialogStyle | win::DS_SETFONT;
  d.point_size = 8;
  d.face = "Helv";
  d.x = 8;
  d.y = 8;
  d.cx = 384;
  d.cy = 232;
  d.caption = "Register Clients on Tape Server";
  // Both lists span y 28 to 140, which leaves the texts at 142 just clear of them. The bottom
  // buttons run from x 98 to 286, leaving 98 units on either side of the 384.
  d.items = {
      Label("&Unregistered Clients", 5, 6, 6, 100),
      Label("Re&gistered Clients", 32, 228, 6, 100),
      Text("Type", 20, 8, 18, 22),
      Text("O/S", 21, 33, 18, 16),
      Text("Client Name", 22, 54, 18, 60),
      Text("Type", 24, 230, 18, 22),
      Text("O/S", 25, 255, 18, 16),
      Text("Client Name", 26, 276, 18, 60),
      ClientList(6, 6, 28),
      Button("&Add >>", 7, 166, 44, 52),
      Button("<< &Remove", 8, 166, 64, 52),
      Button("Au&to Add >>", 9, 166, 84, 52),
      ClientList(1, 228, 28),
      Text("", 19, 6, 142, 150),
      Text("", 23, 228, 142, 150),
      Frame(27, 6, 156, 372, 50),
      Label("Selected Client", 14, 10, 158, 80),
      Label("Name:", 15, 10, 170, 62),
      Text("", 10, 74, 170, 110),
      Label("Preferred Server:", 16, 10, 182, 62),
      Text("", 11, 74, 182, 110),
      Label("Client Type:", 17, 190, 170, 64),
      Text("", 12, 256, 170, 118),
      Label("Operating System:", 18, 190, 182, 64),
      Text("", 13, 256, 182, 118),
      Frame(28, 4, 4, 154, 150),
      Frame(29, 226, 4, 154, 150),
      Frame(30, 162, 40, 60, 64),
      Frame(31, 4, 154, 376, 54),
      Button("&Close", 2, 98, 212, 52, true),
      Button("&Options...", 3, 166, 212, 52),
      Button("&Help", 4, 234, 212, 52),
  };
  return d;
}

win::DialogSpec ClientPassword() {
  win::DialogSpec d;
  d.style = kDialogStyle | win::DS_SETFONT;
  d.point_size = 8;
  d.face = "Helv";
  d.x = 60;
  d.y = 60;
  d.cx = 200;
  d.cy = 84;
  d.caption = "Client Password";
  // Ids are local to a dialog: 4 is a text here, but the user name field in TsaPassword and Help
  // in RegisterClients.
  d.items = {
      Text("", 7, 8, 8, 184),
      Text("", 4, 8, 20, 184),
      Label("&Password:", 6, 8, 38, 40),
      Edit(5, 50, 36, 142, win::ES_PASSWORD),
      Button("OK", 1, 20, 62, 48, true),
      Button("Cancel", 2, 76, 62),
      Button("&Help", 3, 132, 62),
  };
  return d;
}

win::DialogSpec TsaPassword() {
  win::DialogSpec d;
  d.style = kDialogStyle | win::DS_SETFONT;
  d.point_size = 8;
  d.face = "Helv";
  d.x = 60;
  d.y = 60;
  d.cx = 200;
  d.cy = 96;
  d.caption = "TSA Name and Password";
  // Labels sit two units below the top of their fields, which centres 8-unit text on a 12-unit
  // edit: 26 against 24, 44 against 42.
  d.items = {
      Label("Client:", 8, 8, 8, 40),
      Text("", 9, 50, 8, 142),
      Label("&User Name:", 6, 8, 26, 40),
      Edit(4, 50, 24, 142),
      Label("&Password:", 7, 8, 44, 40),
      Edit(5, 50, 42, 142, win::ES_PASSWORD),
      Button("OK", 1, 20, 72, 48, true),
      Button("Cancel", 2, 76, 72),
      Button("&Help", 3, 132, 72),
  };
  return d;
}

}  // namespace

// The "#528" form is how Windows spells a numeric resource id as a string, so lookups must use the
// same spelling.
void REG_AddResources(win::ResourceSet* r) {
  r->dialogs["#528"] = RegisterClients();
  r->dialogs["#549"] = ClientPassword();
  r->dialogs["#573"] = TsaPassword();
}

KV_PROGRAM_END
