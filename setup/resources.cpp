// KVSetup's resources: menu 2, the dialogs of the main window, the copy engine and the
// finishing steps, the string table, the icon and the pictures (our own drawings).
#include <string>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/kernel.h"
#include "platform/win16/menu.h"
#include "platform/win16/resource.h"
#include "setup/kvsetup.h"

KV_PROGRAM_BEGIN
namespace {

using win::DialogItemSpec;
using win::WORD;

constexpr win::DWORD kVisible = win::WS_VISIBLE;
constexpr win::DWORD kPush = win::BS_PUSHBUTTON | win::WS_VISIBLE | win::WS_TABSTOP;
constexpr win::DWORD kDefault = win::BS_DEFPUSHBUTTON | win::WS_VISIBLE | win::WS_TABSTOP;
constexpr win::DWORD kModal = win::DS_MODALFRAME | win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU;

DialogItemSpec Text(const char* text, int id, int16_t x, int16_t y, int16_t cx, int16_t cy = 8) {
  return DialogItemSpec{"Static", text, static_cast<WORD>(id), win::SS_LEFT | kVisible, x, y, cx, cy};
}
DialogItemSpec Button(const char* text, int id, int16_t x, int16_t y, bool def = false) {
  return DialogItemSpec{"Button", text, static_cast<WORD>(id), def ? kDefault : kPush, x, y, 44, 14};
}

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

win::PictureSpec Icon() {
  win::PictureSpec p;
  for (int y = 0; y < 32; ++y) {
    std::string row(32, '.');
    for (int x = 0; x < 32; ++x) {
      char& c = row[static_cast<size_t>(x)];
      if (x >= 4 && x <= 27 && y >= 6 && y <= 25) c = (x == 4 || x == 27 || y == 6 || y == 25) ? '0' : '7';
      if (x >= 9 && x <= 22 && y >= 2 && y <= 12) c = (x == 9 || x == 22 || y == 2) ? '0' : 'F';
      if (y >= 16 && y <= 20 && x >= 8 && x <= 23) c = 'C';
    }
    p.rows.push_back(row);
  }
  return p;
}

win::DialogSpec BottomToolbar() {
  win::DialogSpec d;
  d.style = win::WS_CHILD | win::WS_VISIBLE;
  d.cx = 320;
  d.cy = 16;
  d.items = {
      DialogItemSpec{"Button", "", 10101, win::BS_GROUPBOX, 2, 2, 196, 12},
      Text("Help Text", SUI_kHelpLine, 4, 4, 192),
      DialogItemSpec{"Button", "", 10102, win::BS_GROUPBOX, 202, 2, 116, 12},
      Text("", SUI_kStatusField, 204, 4, 112),
  };
  return d;
}

win::DialogSpec ClientArea() {
  win::DialogSpec d;
  d.style = win::WS_CHILD | win::WS_VISIBLE;
  d.cx = 320;
  d.cy = 150;
  d.items = {
      Text("Kestrova KV Installation", 10114, 10, 8, 300),
      DialogItemSpec{"Button", "Fast 'Sys Admin' Install", 10009, kPush, 20, 30, 130, 24},
      DialogItemSpec{"Button", "Fast 'Client User' Install", 10117, kPush, 170, 30, 130, 24},
      DialogItemSpec{"Button", "Custom Installation", 10118, kPush, 95, 70, 130, 24},
  };
  return d;
}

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

win::DialogSpec OldDll() {
  win::DialogSpec d = Modal("Old Version of System DLL", 220, 110);
  d.items = {
      Text("Your version of the System DLL:", 0xFFFF, 40, 6, 170),
      Text("", SUI_kOldDllPath, 40, 16, 170),
      Text("is too old.  Continuing may produce unpredictable results. Rename/delete the above DLL and "
           "re-start install to allow the install to use it's own file which is newer. Continue current install?",
           0xFFFF, 40, 28, 170, 52),
      Button("Yes", win::IDYES, 30, 88, true), Button("No", win::IDNO, 88, 88), Button("Cancel", win::IDCANCEL, 146, 88),
  };
  return d;
}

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
  const win::DWORD radio = win::BS_AUTORADIOBUTTON | kVisible | win::WS_TABSTOP;
  d.items = {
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
      Text("The line:", 0xFFFF, 40, 6, 190), Text("", INS_kFoundLine, 40, 16, 190),
      Text("already exists in your file. Do you still wish to modify?", 0xFFFF, 40, 30, 190, 16),
      Button("Yes", win::IDYES, 40, 62, true), Button("No", win::IDNO, 98, 62), Button("Cancel", win::IDCANCEL, 156, 62),
  };
  return d;
}

win::DialogSpec FastSetupComplete() {
  win::DialogSpec d = Modal("Fast Setup Complete", 240, 130);
  d.items = {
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
  win::DialogSpec d = Modal("Login To Server", 200, 84);
  const win::DWORD edit = kVisible | win::WS_TABSTOP | win::WS_BORDER | win::ES_AUTOHSCROLL;
  d.items = {
      Text("Server:", 0xFFFF, 8, 8, 50), Text("", SUI_kLoginServer, 60, 8, 130),
      Text("&User:", 0xFFFF, 8, 24, 50),
      DialogItemSpec{"Edit", "", SUI_kLoginUser, edit, 60, 22, 130, 12},
      Text("&Password:", 0xFFFF, 8, 42, 50),
      DialogItemSpec{"Edit", "", SUI_kLoginPassword, edit | win::ES_PASSWORD, 60, 40, 130, 12},
      Button("OK", win::IDOK, 30, 62, true), Button("Cancel", win::IDCANCEL, 80, 62), Button("Help", SUI_kCmdHelp, 130, 62),
  };
  return d;
}

}  // namespace

win::ResourceSet SUI_Resources() {
  win::ResourceSet r;
  win::MenuSpec menu;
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
  for (int id = 1073; id <= 1086; ++id) r.strings[static_cast<win::UINT>(id)] = SUI_StringText(id);
  for (int id = 20001; id <= 20124; ++id) {
    if (const char* t = SUI_StringText(id)) r.strings[static_cast<win::UINT>(id)] = t;
  }
  r.icons["KVSETUP"] = Icon();
  return r;
}

void KVSETUP_RegisterModule() {
  win::ModuleImage m;
  m.entry = "KVSETUP";
  m.module_name = "KVSETUP";
  m.win_main = &SUI_WinMain;
  win::RegisterModuleImage(std::move(m));
}

KV_PROGRAM_END
