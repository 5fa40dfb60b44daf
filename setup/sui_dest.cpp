// The setup screens and the destination dialogs: the fast server and client setups, the custom
// setup and one destination dialog per component, with the checks every destination passes
// before anything is queued (drive letter, the directory made after asking, a write test, the
// free space, an installation already on the server) and the small formatting routines of
// their figures.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/crt/crt.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/memory.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/text.h"
#include "platform/win16/kernel.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/resource.h"
#include "platform/win16/user.h"
#include "setup/kvsetup.h"

// Dialog procedures collect a destination, run it through the checks, create the server
// directories, queue the components and start the copy, in that order, so a refused destination
// leaves the dialog open with nothing queued. Server screens first accept the server and then
// resolve the typed path into the INS_S() fields, which the later checks and queue calls read.
// Workstation screens share one procedure driven by a small table. Texts typed on one screen are
// kept per thread and offered again by the next. SUI_RunSetupScreen is the way in and maps a
// command to its dialog.
KV_PROGRAM_BEGIN
namespace {

namespace crt = dos::crt;
constexpr win::UINT kStop = win::MB_OK | win::MB_TASKMODAL | win::MB_ICONSTOP;
constexpr size_t kMaxCfgValue = 79;   // NODEPREP's reader takes at most this many characters

// Screen state kept for the life of the program: a second screen offers what the first took.
struct DestState {
  std::string chosen_server;
  std::string server_path;        // the last "Volume and Directory" text
  std::string workstation_path;   // the last "Drive and Directory" text
  std::string old_dir, new_path_text;   // the texts of the old-version question
};
DestState& D() {
  thread_local DestState d;
  return d;
}

// size counts the terminating zero, so at most size - 1 characters come back; the string is then
// cut at the zero that GetDlgItemText wrote.
std::string ItemText(win::HWND dialog, int id, int size) {
  std::string t(static_cast<size_t>(size), '\0');
  win::GetDlgItemText(dialog, id, t.data(), size);
  t.resize(std::strlen(t.c_str()));
  return t;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// 1234567 is shown as "1,234,567 bytes". The 32-character buffer leaves room for the separators,
// which are inserted in place.
void SetFigure(win::HWND dialog, int id, int32_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(bytes));
  SUI_FormatThousands(text);
  win::SetDlgItemText(dialog, id, (std::string(text) + " bytes").c_str());
}

void FillServers(win::HWND dialog, int id) {
  INS_tState& s = INS_S();
  for (const std::string& name : s.servers) win::SendDlgItemMessage(dialog, id, win::CB_ADDSTRING, 0, static_cast<win::LPARAM>(win::FarPtrFrom(name.c_str())));
  const std::string& pick = D().chosen_server.empty() ? s.default_server : D().chosen_server;
  // Selects the server accepted last, or the default one. If the list has no such name the first
  // entry is selected, so the box is not left blank while servers exist.
  if (win::SendDlgItemMessage(dialog, id, win::CB_SELECTSTRING, static_cast<win::WPARAM>(-1), static_cast<win::LPARAM>(win::FarPtrFrom(pick.c_str()))) < 0) {
    win::SendDlgItemMessage(dialog, id, win::CB_SETCURSEL, 0, 0);
  }
}

void InitServerPath(win::HWND dialog, int id) {
  win::SendDlgItemMessage(dialog, id, win::EM_LIMITTEXT, 255, 0);
  win::SetDlgItemText(dialog, id, D().server_path.empty() ? "SYS:\\KesKV" : D().server_path.c_str());
}
void InitWorkstationPath(win::HWND dialog, int id) {
  win::SendDlgItemMessage(dialog, id, win::EM_LIMITTEXT, 80, 0);
  win::SetDlgItemText(dialog, id, D().workstation_path.empty() ? "C:\\KesKV" : D().workstation_path.c_str());
}

// Leaves the dialog open with the focus on the field to correct. The TRUE tells the dialog manager
// that the command was handled, so callers can return it directly.
int Fail(win::HWND dialog, int focus) {
  win::SetFocus(win::GetDlgItem(dialog, focus));
  return win::TRUE;
}

int32_t Required(int component) { return INS_S().space[component].required; }
int32_t Recommended(int component) { return INS_S().space[component].recommended; }

// The server of the combo box accepted: a 3.x or 4.x server with supervisor rights.
bool AcceptServer(win::HWND dialog, int combo) {
  // A refusal forgets the remembered server, and the next screen then offers the default again.
  // Browse buttons of server fields come through here first, because the browser maps a volume
  // only on the current server.
  if (NWS_CheckServerVersion(dialog, combo) != 0) {
    D().chosen_server.clear();
    return false;
  }
  D().chosen_server = NWS_S().current_server;
  return true;
}

// The typed server path split and resolved to drive form; the finishing steps read the result.
bool ResolveServerPath(win::HWND dialog, const std::string& path) {
  INS_tState& s = INS_S();
  std::string volume, dir, dest, system;
  // The INS_S() fields are written only after both calls succeed, so a path that fails here leaves
  // the previous destination intact.
  if (NWS_ParseServerPath(dialog, path.c_str(), &volume, &dir) != 0) return false;
  if (NWS_ResolveSystemDir(volume, path.c_str(), &dest, &system) != 0) return false;
  s.server_dir = dest;
  s.server_volume = volume;
  s.server_subdir = dir;
  s.server_system = system;
  s.sys_drive = NWS_S().sys_drive;
  return true;
}

// NODEPREP.CFG will name the pump directories under the Workstation Installer's directory; its
// reader takes one word of at most 79 characters.
bool NodePrepValuesFit(win::HWND dialog) {
  INS_tState& s = INS_S();
  // Built from the volume and subdirectory that ResolveServerPath stored, so that call has to come
  // first.
  const std::string base = INS_JoinPath(INS_JoinPath(s.server_volume, s.server_subdir), "NODEPREP");
  for (const char* sub : {"PUMP\\DOS", "PUMP\\WIN"}) {
    const std::string v = INS_JoinPath(base, sub);
    // A value of 79 characters passes and one of 80 is refused, as is one with a blank, tab,
    // semicolon, equals sign or quote, which would not read back as one word.
    if (v.size() > kMaxCfgValue || v.find_first_of(" \t;=\"") != std::string::npos) {
      SUI_Box(dialog, SUI_Format(20124, v.c_str()), kStop);
      return false;
    }
  }
  return true;
}

bool Ready(win::HWND dialog, std::string* path, int ask, int32_t bytes) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s", path->c_str());
  const int r = SUI_CheckFreeSpace(dialog, buf, ask, bytes, 0);
  *path = buf;
  return r >= 0;
}

// index is the counter that the queue calls advanced from 0; its final value closes the queue
// before the gauge starts working through it.
void RunCopy(win::HWND dialog, int index) {
  INS_EndQueue(index);
  INS_ShowInstallGauge(dialog);
}

// Handles the two commands that the destination dialogs have in common. A dialog ended here gives
// 2, while one that went through to the copy gives 1.
bool CommonCommand(win::HWND dialog, win::WPARAM id, win::DWORD help) {
  if (id == win::IDCANCEL) {
    win::EndDialog(dialog, 2);
    return true;
  }
  if (id == SUI_kCmdHelp) {
    SUI_ShowHelp(dialog, help);
    return true;
  }
  return false;
}

win::BOOL Look(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  return SUI_DialogLook(dialog, msg, wparam, lparam);
}

int RunScreen(win::HWND owner, const char* name, win::DLGPROC proc) {
  // DialogBox returns -1 when the dialog cannot be created. That is reported here and still passed
  // on to the caller.
  const int r = win::DialogBox(INS_S().instance, name, owner, proc);
  if (r == -1) SUI_CannotCreateDialog(name);
  return r;
}

// --- The Tape Server on the server, shared by the fast setup and its own screen -------------
// The server side of the Tape Server: SYS:\SYSTEM ready, an old installation looked for, the
// directory ready. False leaves the focus to the caller.
bool TapeServerDestination(win::HWND dialog, int path_id, int32_t dir_bytes) {
  INS_tState& s = INS_S();
  std::string path = ItemText(dialog, path_id, 255);
  D().server_path = path;
  if (!ResolveServerPath(dialog, path)) return false;
  std::string system = s.server_system;
  // The system directory is checked against the Tape Server's figure and, with ask 0, would be
  // created without a question. It comes before the search for an old installation, which reads a
  // file from that directory.
  if (!Ready(dialog, &system, 0, Required(INS_kCompTapeServer))) return false;
  std::string old;
  // When the operator does not confirm the new place, the old directory is put into the edit box
  // and the dialog stays open. A second OK then finds both paths equal and passes without the
  // question.
  if (SUI_CheckDrivePath(dialog, &path, &old) == -1) {
    D().server_path = old;
    win::SetDlgItemText(dialog, path_id, old.c_str());
    return false;
  }
  if (!NodePrepValuesFit(dialog)) return false;
  std::string dir = s.server_dir;
  return Ready(dialog, &dir, 1, dir_bytes);
}

// --- The screens ---------------------------------------------------------------------------------
win::BOOL BLD_CHOOSEFASTDIRSDLGPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  INS_tState& s = INS_S();
  switch (msg) {
    case win::WM_INITDIALOG:
      SUI_CenterOnMainWindow(dialog);
      FillServers(dialog, 10047);
      InitServerPath(dialog, 10049);
      InitWorkstationPath(dialog, 10050);
      // Button 1000 starts checked and stands for server and workstation together; with 999 the
      // workstation part is skipped at OK.
      win::CheckRadioButton(dialog, 999, 1000, 1000);
      SetFigure(dialog, 10074, Required(INS_kCompTapeServer) + Required(INS_kCompNodePrep));
      SetFigure(dialog, 10075, Required(INS_kCompAdministrator) + Required(INS_kCompWindowsPump) + Required(INS_kCompDosPump));
      // Two slots because this screen has two browse buttons: 1050 for the server path with its
      // server box, 1051 for the workstation path, where combo 0 restricts the field to drive
      // letters.
      SUI_SetBrowseFields(1, 1050, 10047, 10049, Required(INS_kCompTapeServer) + Required(INS_kCompNodePrep), 0);
      SUI_SetBrowseFields(2, 1051, 0, 10050,
                          Required(INS_kCompAdministrator) + Required(INS_kCompWindowsPump) + Required(INS_kCompDosPump), 0);
      return win::TRUE;
    case win::WM_COMMAND: {
      if (CommonCommand(dialog, wparam, 49165)) return win::TRUE;
      if (wparam == 1050 || wparam == 1051) {
        // The workstation button needs no server; the other one browses only after the selected
        // server has been accepted.
        if (wparam == 1051 || AcceptServer(dialog, 10047)) SUI_BrowseForDirectory(dialog, msg, wparam, lparam);
        return win::TRUE;
      }
      if (wparam != win::IDOK) return win::FALSE;
      if (!AcceptServer(dialog, 10047)) return win::TRUE;
      // Covers the server checks, which may take a while, and is put back before the result is
      // looked at, so the failure path also gets the old cursor.
      const win::HCURSOR old = win::SetCursor(win::LoadCursor(0, win::IDC_WAIT));
      const bool tape = TapeServerDestination(dialog, 10049, Required(INS_kCompNodePrep));
      win::SetCursor(old);
      if (!tape) return Fail(dialog, 10049);
      const bool both = win::IsDlgButtonChecked(dialog, 1000) != 0;
      std::string ws = ItemText(dialog, 10050, 80);
      D().workstation_path = ws;
      if (both) {
        if (!Ready(dialog, &ws, 1,
                   Required(INS_kCompAdministrator) + Required(INS_kCompWindowsPump) + Required(INS_kCompDosPump))) {
          return Fail(dialog, 10050);
        }
        s.workstation_dir = ws;
      } else {
        // Emptied so that a directory from an earlier screen is not taken for part of a
        // server-only setup.
        s.workstation_dir.clear();
      }
      // Directories are made only after the checks of both destinations have passed, and before
      // the first queue call.
      if (INS_CreateServerDirs(dialog, s.server_dir.c_str()) != 0 || INS_CreateNodePrepDirs(dialog, s.server_dir.c_str()) != 0) {
        return Fail(dialog, 10050);
      }
      // One counter runs through the queue calls, each of which receives its address, so the order
      // here is the order of the entries. ws is used in the trimmed form that Ready returned.
      int i = 0;
      if (both) {
        INS_QueueAdministrator(&i, ws.c_str());
        INS_QueueWindowsPump(&i, ws.c_str());
        INS_QueueDosPump(&i, ws.c_str());
      }
      INS_QueueNodePrep(&i, s.server_dir.c_str());
      INS_QueueTapeServer(&i, s.server_system.c_str(), s.server_dir.c_str());
      RunCopy(dialog, i);
      win::EndDialog(dialog, 1);
      return win::TRUE;
    }
    default: return Look(dialog, msg, wparam, lparam);
  }
}

win::BOOL BLD_CLICKEDFASTINSTBUTDLGPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  switch (msg) {
    case win::WM_INITDIALOG: SUI_CenterOnMainWindow(dialog); return win::TRUE;
    case win::WM_COMMAND:
      if (CommonCommand(dialog, wparam, 49164)) return win::TRUE;
      if (wparam != win::IDOK) return win::FALSE;
      // Hidden rather than closed, because this dialog is the owner of the next one. It ends with
      // 1 whatever the inner screen returned.
      win::ShowWindow(dialog, win::SW_HIDE);
      RunScreen(dialog, "FASTCHOOSEDIR", BLD_CHOOSEFASTDIRSDLGPROC);
      win::EndDialog(dialog, 1);
      return win::TRUE;
    default: return Look(dialog, msg, wparam, lparam);
  }
}

// One workstation destination: the edit box, its figure and the components queued into it.
struct WorkstationScreen {
  const char* name;
  int edit, figure;
  win::DWORD help;
  int components[3];   // -1 ends
};
constexpr WorkstationScreen kClient{"FASTCLIENTINSTALL", 10116, 10115, 49225,
                                    {INS_kCompAdministrator, INS_kCompWindowsPump, INS_kCompDosPump}};
constexpr WorkstationScreen kAdmin{"WORKSTATIONAPPDESTINATION", 10060, 10083, 49210, {INS_kCompAdministrator, -1, -1}};
constexpr WorkstationScreen kWinPump{"WINPUMPDESTINATION", 10059, 10082, 49212, {INS_kCompWindowsPump, -1, -1}};
constexpr WorkstationScreen kDosPump{"DOSPUMPDESTINATION", 10055, 10079, 49213, {INS_kCompDosPump, -1, -1}};
// DialogBox is given no parameter for the procedure, so the table entry reaches it through this
// pointer.
thread_local const WorkstationScreen* t_ws_screen = nullptr;

// The pointer is read on each message, including those sent before WM_INITDIALOG, so this
// procedure may only be started through RunWorkstationScreen.
win::BOOL WorkstationProc(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  const WorkstationScreen& w = *t_ws_screen;
  int32_t bytes = 0;
  // Sums the figures of the components present and counts unused entries as 0; the same sum is
  // displayed, given to the browser and used for the space check.
  for (int c : w.components) bytes += c >= 0 ? Required(c) : 0;
  switch (msg) {
    case win::WM_INITDIALOG:
      SUI_CenterOnMainWindow(dialog);
      InitWorkstationPath(dialog, w.edit);
      SetFigure(dialog, w.figure, bytes);
      // The recommended figure is passed only when the screen installs a single component. With
      // several it is 0, and the browse dialog leaves that line alone.
      SUI_SetBrowseFields(1, 1000, 0, w.edit, bytes, w.components[1] < 0 ? Recommended(w.components[0]) : 0);
      return win::TRUE;
    case win::WM_COMMAND: {
      if (CommonCommand(dialog, wparam, w.help)) return win::TRUE;
      if (wparam == 1000) {
        SUI_BrowseForDirectory(dialog, msg, wparam, lparam);
        return win::TRUE;
      }
      if (wparam != win::IDOK) return win::FALSE;
      std::string path = ItemText(dialog, w.edit, 80);
      D().workstation_path = path;
      if (!Ready(dialog, &path, 1, bytes)) return Fail(dialog, w.edit);
      INS_S().workstation_dir = path;
      int i = 0;
      // Unused entries of -1 match none of the three tests, so the loop needs no early end.
      for (int c : w.components) {
        if (c == INS_kCompAdministrator) INS_QueueAdministrator(&i, path.c_str());
        if (c == INS_kCompWindowsPump) INS_QueueWindowsPump(&i, path.c_str());
        if (c == INS_kCompDosPump) INS_QueueDosPump(&i, path.c_str());
      }
      RunCopy(dialog, i);
      win::EndDialog(dialog, 1);
      return win::TRUE;
    }
    default: return Look(dialog, msg, wparam, lparam);
  }
}

int RunWorkstationScreen(win::HWND owner, const WorkstationScreen& w) {
  // The previous pointer is put back afterwards, so a screen opened while another is running does
  // not leave the outer one with the wrong table entry.
  const WorkstationScreen* outer = t_ws_screen;
  t_ws_screen = &w;
  const int r = RunScreen(owner, w.name, WorkstationProc);
  t_ws_screen = outer;
  return r;
}

win::BOOL BLD_INSTTAPESRVRDLGPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  INS_tState& s = INS_S();
  switch (msg) {
    case win::WM_INITDIALOG:
      SUI_CenterOnMainWindow(dialog);
      FillServers(dialog, 10057);
      InitServerPath(dialog, 10058);
      SetFigure(dialog, 10081, Required(INS_kCompTapeServer));
      SUI_SetBrowseFields(1, 1000, 10057, 10058, Required(INS_kCompTapeServer), Recommended(INS_kCompTapeServer));
      return win::TRUE;
    case win::WM_COMMAND: {
      if (CommonCommand(dialog, wparam, 49209)) return win::TRUE;
      if (wparam == 1000) {
        if (AcceptServer(dialog, 10057)) SUI_BrowseForDirectory(dialog, msg, wparam, lparam);
        return win::TRUE;
      }
      if (wparam != win::IDOK) return win::FALSE;
      if (!AcceptServer(dialog, 10057)) return win::TRUE;
      // With 0 bytes the chosen directory is only created and tested for writing; the Tape
      // Server's own space is checked in the system directory.
      if (!TapeServerDestination(dialog, 10058, 0)) return Fail(dialog, 10058);
      if (INS_CreateServerDirs(dialog, s.server_dir.c_str()) != 0) return Fail(dialog, 10058);
      int i = 0;
      INS_QueueTapeServer(&i, s.server_system.c_str(), s.server_dir.c_str());
      RunCopy(dialog, i);
      win::EndDialog(dialog, 1);
      return win::TRUE;
    }
    default: return Look(dialog, msg, wparam, lparam);
  }
}

win::BOOL BLD_REQNODEPREPINSTALDLGPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  INS_tState& s = INS_S();
  switch (msg) {
    case win::WM_INITDIALOG:
      SUI_CenterOnMainWindow(dialog);
      FillServers(dialog, 10051);
      InitServerPath(dialog, 10052);
      SetFigure(dialog, 10078, Required(INS_kCompNodePrep));
      SUI_SetBrowseFields(1, 1000, 10051, 10052, Required(INS_kCompNodePrep), Recommended(INS_kCompNodePrep));
      return win::TRUE;
    case win::WM_COMMAND: {
      if (CommonCommand(dialog, wparam, 49211)) return win::TRUE;
      if (wparam == 1000) {
        if (AcceptServer(dialog, 10051)) SUI_BrowseForDirectory(dialog, msg, wparam, lparam);
        return win::TRUE;
      }
      if (wparam != win::IDOK) return win::FALSE;
      if (!AcceptServer(dialog, 10051)) return win::TRUE;
      const std::string path = ItemText(dialog, 10052, 255);
      D().server_path = path;
      if (!ResolveServerPath(dialog, path) || !NodePrepValuesFit(dialog)) return Fail(dialog, 10052);
      std::string dir = s.server_dir, system = s.server_system;
      // The NODEPREP directory is created after asking and needs the full space. The system
      // directory only has to exist and be writable, hence 0 bytes and no question.
      if (!Ready(dialog, &dir, 1, Required(INS_kCompNodePrep)) || !Ready(dialog, &system, 0, 0) ||
          INS_CreateNodePrepDirs(dialog, s.server_dir.c_str()) != 0) {
        return Fail(dialog, 10052);
      }
      int i = 0;
      INS_QueueNodePrep(&i, s.server_dir.c_str());
      RunCopy(dialog, i);
      win::EndDialog(dialog, 1);
      return win::TRUE;
    }
    default: return Look(dialog, msg, wparam, lparam);
  }
}

win::BOOL BLD_REQNETPUMPINSTALLDLGPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  INS_tState& s = INS_S();
  switch (msg) {
    case win::WM_INITDIALOG:
      SUI_CenterOnMainWindow(dialog);
      FillServers(dialog, 10056);
      // The destination is fixed, so this screen registers no browse fields and has no path to
      // read back at OK.
      win::SetDlgItemText(dialog, 10061, "SYS:\\SYSTEM");
      SetFigure(dialog, 10080, Required(INS_kCompNetWarePump));
      return win::TRUE;
    case win::WM_COMMAND: {
      if (CommonCommand(dialog, wparam, 49214)) return win::TRUE;
      if (wparam != win::IDOK) return win::FALSE;
      // The fixed destination does not become the path the other screens offer.
      const std::string kept = D().server_path;
      if (!AcceptServer(dialog, 10056)) return win::TRUE;
      // ResolveServerPath overwrites these three fields with SYS:\SYSTEM. They are put back after
      // queuing and before the copy, so that later steps still find the directory of the server
      // installation. server_system and sys_drive keep the new values.
      const std::string saved_dir = s.server_dir, saved_volume = s.server_volume, saved_subdir = s.server_subdir;
      if (!ResolveServerPath(dialog, "SYS:\\SYSTEM")) return win::TRUE;
      std::string system = s.server_system;
      if (!Ready(dialog, &system, 0, Required(INS_kCompNetWarePump))) return win::TRUE;
      int i = 0;
      INS_QueueNetWarePump(&i, s.server_system.c_str());
      s.server_dir = saved_dir;
      s.server_volume = saved_volume;
      s.server_subdir = saved_subdir;
      D().server_path = kept;
      RunCopy(dialog, i);
      win::EndDialog(dialog, 1);
      return win::TRUE;
    }
    default: return Look(dialog, msg, wparam, lparam);
  }
}

win::BOOL BLD_CUSTOMAREADLGPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  switch (msg) {
    case win::WM_INITDIALOG:
      SUI_CenterOnMainWindow(dialog);
      // The font set here is released in WM_DESTROY, so the two calls have to stay paired.
      SUI_SetTitleFont(dialog);
      win::SetDlgItemText(dialog, 10093, SUI_StringText(20092));
      return win::TRUE;
    case win::WM_DESTROY:
      SUI_DeleteTitleFont(dialog);
      return win::FALSE;
    case win::WM_COMMAND:
      if (wparam == 666 || wparam == win::IDCANCEL) {
        win::EndDialog(dialog, 2);
        return win::TRUE;
      }
      if (wparam == SUI_kCmdHelp) {
        SUI_ShowHelp(dialog, 49177);
        return win::TRUE;
      }
      if (wparam >= 10010 && wparam <= 10015) {
        // Button 10010 starts the Tape Server screen and the next five follow by offset, so 10012
        // gives SUI_kCmdTapeServer + 2. The command constants must stay consecutive and in button
        // order. This dialog remains open afterwards for another component.
        SUI_RunSetupScreen(dialog, static_cast<int>(SUI_kCmdTapeServer + (wparam - 10010)));
        return win::TRUE;
      }
      return win::FALSE;
    default: return Look(dialog, msg, wparam, lparam);
  }
}

win::BOOL BLD_OLDKVVERSIONDLGPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  switch (msg) {
    case win::WM_INITDIALOG:
      SUI_CenterOnMainWindow(dialog);
      win::SetDlgItemText(dialog, 10122, D().old_dir.c_str());
      win::SetDlgItemText(dialog, 10123, D().new_path_text.c_str());
      // No has the focus at the start, so replacing the old location takes a deliberate Yes.
      // Returning FALSE keeps the dialog manager from moving the focus to its own default control.
      win::SetFocus(win::GetDlgItem(dialog, win::IDNO));
      return win::FALSE;
    case win::WM_COMMAND:
      if (wparam == win::IDYES || wparam == win::IDNO || wparam == win::IDCANCEL) {
        // The button's id is the result, which SUI_AskOldVersion hands on unchanged.
        win::EndDialog(dialog, static_cast<int>(wparam));
        return win::TRUE;
      }
      return win::FALSE;
    default: return Look(dialog, msg, wparam, lparam);
  }
}

}  // namespace

// --- Checks and formatting ------------------------------------------------------------------------
void SUI_FormatThousands(char* text) {
  const std::string digits = text;
  if (digits.size() <= 3) return;
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  std::strcpy(text, out.c_str());
}

// Digits are cut off, not rounded: 1572864 bytes leave a remainder of 524288, which gives 4 tenths
// and the text "1.4 MB". Dividing by 104857 instead would turn a remainder of 1048575 into 10
// tenths.
void SUI_FormatMegabytes(char* text, int32_t bytes, int add_one) {
  // The tenths digit divides the remainder by 105,857 so that it stays a single digit.
  const long whole = bytes / 1048576L, tenths = (bytes % 1048576L) / 105857L + (add_one ? 1 : 0);
  std::sprintf(text, "%ld.%01ld MB", whole, tenths);
}

uint64_t SUI_GetFreeBytes(char letter) {
  crt::diskfree_t f{};
  const int drive = std::toupper(static_cast<unsigned char>(letter)) - 'A' + 1;
  // A drive that cannot be queried counts as having no free space, so the space check refuses it
  // when bytes are required.
  if (crt::getdiskfree(drive, &f) != 0) return 0;
  // The first factor is widened to 64 bits, so the product does not overflow on drives beyond 4
  // GB.
  return uint64_t{f.avail_clusters} * f.sectors_per_cluster * f.bytes_per_sector;
}

// Really creates a file and deletes it again, which also shows missing rights on a network
// directory. Returns 0 if the file could be created and -1 if not.
int SUI_TestDirWritable(const char* directory) {
  std::string path = directory;
  if (path.empty() || path.back() != '\\') path += '\\';
  std::string name = crt::tmpnam();
  // tmpnam may put a directory or drive in front of the name; only the last part is wanted,
  // because the file has to land in the directory under test.
  if (const size_t slash = name.find_last_of("\\:"); slash != std::string::npos) name.erase(0, slash + 1);
  path += name;
  const int fd = crt::open(path.c_str(), crt::O_WRONLY | crt::O_CREAT | crt::O_TRUNC | crt::O_BINARY);
  if (fd < 0) return -1;
  crt::close(fd);
  crt::remove(path.c_str());
  return 0;
}

// Returns 0 when the directory exists, can be written to and has the space, otherwise -1. It
// changes the disk: a missing directory is created, after a question if ask is set, and stays
// there even if a later check fails.
int SUI_CheckFreeSpace(win::HWND window, char* path, int ask, int32_t required_low, int32_t /*required_high*/) {
  const win::UINT stop = win::MB_OK | win::MB_TASKMODAL | win::MB_ICONSTOP;
  size_t len = std::strlen(path);
  // The length test spares a root such as C:\, whose backslash is part of the name.
  if (len > 3 && path[len - 1] == '\\') path[--len] = '\0';
  const std::string p = Upper(path);
  if (p.size() < 2 || p[1] != ':') {
    SUI_Box(window, SUI_Format(20043, p.c_str()), stop);
    return -1;
  }
  crt::stat_t st;
  if (crt::stat(p.c_str(), &st) != 0 || (st.st_mode & crt::kS_IFMT) != crt::kS_IFDIR) {
    if (ask && SUI_Box(window, SUI_Format(20042, p.c_str()), win::MB_YESNOCANCEL | win::MB_TASKMODAL | win::MB_ICONQUESTION) != win::IDYES) {
      return -1;
    }
    // Tries the whole path at once, which is enough when only the last level is missing. Denied
    // access is final; other errors lead to the level-by-level attempt.
    if (crt::mkdir(p.c_str()) != 0) {
      if (crt::Errno() == crt::kEACCES) {
        SUI_Box(window, SUI_Format(20045, p.c_str()), stop);
        return -1;
      }
      // The search starts behind the root, so C:\A\B is handled as C:\A and then C:\A\B. Levels
      // that already exist are passed over, and the full path comes last, when no further
      // backslash is found.
      for (size_t at = p.find('\\', 3);; at = p.find('\\', at + 1)) {
        const std::string level = at == std::string::npos ? p : p.substr(0, at);
        if (crt::stat(level.c_str(), &st) != 0 && crt::mkdir(level.c_str()) != 0) {
          SUI_Box(window, SUI_Format(20045, p.c_str()), stop);
          return -1;
        }
        if (at == std::string::npos) break;
      }
    }
  }
  if (SUI_TestDirWritable(p.c_str()) != 0) {
    SUI_Box(window, SUI_Format(20045, p.c_str()), stop);
    return -1;
  }
  // A requirement of 0 skips the comparison, for callers that only want the directory present and
  // writable.
  if (required_low > 0) {
    const uint64_t free = SUI_GetFreeBytes(p[0]);
    if (free < static_cast<uint64_t>(required_low)) {
      // Shown unsigned: the figure is far below 4 GB whenever it is too small.
      std::string fmt = SUI_StringText(20077);
      if (const size_t at = fmt.find("%ld"); at != std::string::npos) fmt.replace(at, 3, "%lu");
      char text[300];
      // The arguments are passed as free bytes, drive letter and required bytes, so string 20077
      // must keep its placeholders in that order.
      std::snprintf(text, sizeof text, fmt.c_str(), static_cast<unsigned long>(free), p[0], static_cast<long>(required_low));
      SUI_Box(window, text, stop);
      return -1;
    }
  }
  return 0;
}

int SUI_AskOldVersion(win::HWND window) {
  const int r = win::DialogBox(INS_S().instance, "OLD_KVVERSION", window, BLD_OLDKVVERSIONDLGPROC);
  if (r == -1) SUI_CannotCreateDialog("OLD_KVVERSION");
  return r;
}

// Looks for an earlier installation recorded in KesKV.CFG. Returns 0 to go on, which includes a
// missing or empty file, and -1 after putting the old directory into both strings. Needs the
// server fields that ResolveServerPath fills.
int SUI_CheckDrivePath(win::HWND window, std::string* typed, std::string* old_out) {
  INS_tState& s = INS_S();
  const std::string cfg = s.server_system + "\\KesKV.CFG";
  crt::FILE* f = crt::fopen(cfg.c_str(), "rt");
  if (f == nullptr) return 0;
  char line[80] = {};
  const bool got = crt::fgets(line, sizeof line, f) != nullptr;
  crt::fclose(f);
  if (!got) return 0;
  // The line without its line end (a last line may have none).
  std::string old = line;
  while (!old.empty() && (old.back() == '\n' || old.back() == '\r')) old.pop_back();
  std::string path = *typed;
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  std::string volume_form = path;
  // The recorded directory may be in volume form, so a path typed with a drive letter is compared
  // through its resolved volume and subdirectory.
  if (path.size() >= 2 && path[1] == ':') volume_form = INS_JoinPath(s.server_volume + "\\", s.server_subdir);
  // Case does not matter in either comparison. A match with the volume form or the drive form
  // means a reinstallation in the same place, which needs no question.
  if (win::lstrcmpi(old.c_str(), volume_form.c_str()) == 0 || win::lstrcmpi(old.c_str(), s.server_dir.c_str()) == 0) {
    return 0;
  }
  D().old_dir = old;
  char shown[300];
  // Shows the drive form together with the volume its letter stands for; an empty directory gets a
  // question mark as its letter.
  std::snprintf(shown, sizeof shown, "%s  (%c: = %s)", s.server_dir.c_str(), s.server_dir.empty() ? '?' : s.server_dir[0],
                s.server_volume.c_str());
  D().new_path_text = shown;
  // Anything but Yes counts as a refusal, including a dialog that could not be created, so the new
  // location is not taken without consent.
  if (SUI_AskOldVersion(window) == win::IDYES) return 0;
  *old_out = old;
  *typed = old;
  return -1;
}

// Returns 1 when a screen ran to its end, 2 when it was cancelled, -1 when its dialog could not be
// created and 0 for an unknown command. The custom screen calls back into this function for its
// component buttons.
int SUI_RunSetupScreen(win::HWND owner, int command) {
  switch (command) {
    case SUI_kCmdFastAdmin: return RunScreen(owner, "FASTSETUPINTRO", BLD_CLICKEDFASTINSTBUTDLGPROC);
    case SUI_kCmdFastClient: return RunWorkstationScreen(owner, kClient);
    case SUI_kCmdCustom: return RunScreen(owner, "CUSTOMAREA", BLD_CUSTOMAREADLGPROC);
    case SUI_kCmdTapeServer: return RunScreen(owner, "SERVERDIRSELECT", BLD_INSTTAPESRVRDLGPROC);
    case SUI_kCmdNetWarePump: return RunScreen(owner, "NETWAREPUMPDIRSELECT", BLD_REQNETPUMPINSTALLDLGPROC);
    case SUI_kCmdNodePrep: return RunScreen(owner, "NODEPREPDIRSELECT", BLD_REQNODEPREPINSTALDLGPROC);
    case SUI_kCmdAdministrator: return RunWorkstationScreen(owner, kAdmin);
    case SUI_kCmdWindowsPump: return RunWorkstationScreen(owner, kWinPump);
    case SUI_kCmdDosPump: return RunWorkstationScreen(owner, kDosPump);
    default: return 0;
  }
}

// Gives the text as typed, or the old directory that replaced it, even if a later check refused
// it. It is empty until OK on a server path screen has got as far as reading the field.
std::string SUI_LastServerPath() { return D().server_path; }

KV_PROGRAM_END
