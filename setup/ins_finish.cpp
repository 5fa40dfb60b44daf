// The finishing steps of each installed component: its start-up file edit offered in ASKMODIFY,
// NODEPREP.CFG and KesKV.CFG, the login script and EVERYONE's rights, the Program Manager
// group, the job database upgrade and the completion messages.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/crt/crt.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/resource.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"
#include "setup/kvsetup.h"

// Finishes an installation one component at a time, with FinishComponentInstall as the driver: it
// takes each queued flag in turn, does that component's edits and Program Manager items, then
// clears the flag. Edits to start-up files pass through AskAndModify, which leaves its texts in
// the shared INS_S() state for the ASKMODIFY dialog and reads the user's choice back from there.
// The combination of queued components decides whether the separate messages give way to one
// closing message, so it is worked out before any flag is cleared. The job database upgrade is
// asked for in each step but depends on the tape server's flag and on the directory last upgraded.
KV_PROGRAM_BEGIN
namespace {

namespace crt = dos::crt;

constexpr win::UINT kInfo = win::MB_OK | win::MB_TASKMODAL | win::MB_ICONINFORMATION;
constexpr win::UINT kStop = win::MB_OK | win::MB_TASKMODAL | win::MB_ICONSTOP;
constexpr size_t kMaxCfgValue = 79;   // NODEPREP's reader takes at most this many characters

// The ASKMODIFY sequence for one edit: the texts, the example name, the question, the edit.
void AskAndModify(win::HWND owner, const std::string& path, int kind, const char* component,
                  const char* key, const std::string& line, const std::string& shown) {
  // The dialog gets its input and returns its answer through INS_S(), so every ask_ field must be
  // set before INS_AskModify runs. Choice 1 calls ModifySystemFile with mode 0 and choice 2 with
  // mode 1; ask_choice starts at 0, so a dialog that sets nothing leaves the file alone.
  INS_tState& s = INS_S();
  const size_t slash = path.find_last_of('\\');
  // The caption starts with the bare file name: "C:\AUTOEXEC.BAT" gives "AUTOEXEC.BAT" followed by
  // the text for kind. A path without a backslash is used whole.
  s.ask_caption = path.substr(slash == std::string::npos ? 0 : slash + 1) + SUI_StringText(kind);
  s.ask_component = component;
  s.ask_lines = shown;
  s.ask_example = INS_NextBackupName(path.c_str());
  s.ask_choice = 0;
  INS_AskModify(owner);
  if (s.ask_choice == 1) ModifySystemFile(owner, 0, path.c_str(), key, line.c_str());
  if (s.ask_choice == 2) ModifySystemFile(owner, 1, path.c_str(), key, line.c_str());
}

std::string Lines401() {
  // Callers put this text in front of the shown lines only; the line they hand to ModifySystemFile
  // does not contain it.
  if (NWS_S().version != 401) return std::string();
  return std::string(SUI_StringText(20098)) + SUI_StringText(20099) + SUI_StringText(20100);
}

void ToFront() {
  INS_tState& s = INS_S();
  // The main window may not exist yet or may already be destroyed, hence both tests. Its popup is
  // raised last, or an open dialog would end up behind the main window.
  if (s.main == 0 || !win::IsWindow(s.main)) return;
  win::SetFocus(s.main);
  win::BringWindowToTop(s.main);
  const win::HWND popup = win::GetLastActivePopup(s.main);
  if (popup != s.main && popup != 0) win::BringWindowToTop(popup);
}

// Sends the commands in order; false (after 20087) when the group could not be made.
bool MakeGroup(win::HWND owner, const std::vector<std::string>& items) {
  INS_tState& s = INS_S();
  // Only CreateGroup decides the result. ShowGroup and the item commands are sent without
  // checking, so one refused item does not hold back the ones after it.
  if (!SendProgmanCommand(s.dde, "[CreateGroup(Kestrova KV)]")) {
    SUI_Box(owner, SUI_StringText(20087), kInfo);
    return false;
  }
  SendProgmanCommand(s.dde, "[ShowGroup(Kestrova KV,1)]");
  for (const std::string& c : items) SendProgmanCommand(s.dde, c.c_str());
  return true;
}

std::string AddItem(const std::string& command, const std::string& name, const std::string& icon) {
  // The closing 0 is the icon index: the first icon in the icon file.
  return "[AddItem(" + SUI_DdeArg(command) + "," + SUI_DdeArg(name) + "," + SUI_DdeArg(icon) + ",0)]";
}

// Program Manager deletes the named item and keeps its place for the next AddItem. Each
// ReplaceItem must therefore come directly before its AddItem, or a repeated installation would
// leave duplicates.
std::string ReplaceItem(const std::string& name) { return "[ReplaceItem(" + SUI_DdeArg(name) + ")]"; }

bool AskGroup(win::HWND owner, bool fast) {
  if (fast) return true;
  // No and Cancel both give false. That skips the group only; the component's remaining steps
  // still run.
  return SUI_Box(owner, SUI_StringText(20058), win::MB_YESNOCANCEL | win::MB_ICONQUESTION) == win::IDYES;
}

win::BOOL BLD_FASTSETUPCOMPLETEDLGPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  INS_tState& s = INS_S();
  switch (msg) {
    case win::WM_INITDIALOG: {
      SUI_CenterOnMainWindow(dialog);
      // With server class 1 the login part of the message is empty, matching the login script step
      // that FinishComponentInstall skips for that class.
      const std::string login = NWS_S().server_class == 1 ? std::string() : SUI_StringText(20097);
      win::SetDlgItemText(dialog, 10071,
                          SUI_Format(20069, INS_JoinPath(s.server_volume, s.server_subdir).c_str(),
                                     NWS_S().current_server, login.c_str()).c_str());
      if (!s.workstation_dir.empty()) {
        win::SetDlgItemText(dialog, 10073, SUI_Format(20070, s.workstation_dir.c_str()).c_str());
      }
      return win::TRUE;
    }
    case win::WM_COMMAND:
      if (wparam == win::IDOK || wparam == win::IDCANCEL) {
        win::EndDialog(dialog, static_cast<int>(wparam));
        return win::TRUE;
      }
      if (wparam == SUI_kCmdHelp) {
        SUI_ShowHelp(dialog, 49168);
        return win::TRUE;
      }
      return win::FALSE;
    case win::WM_CTLCOLOR: return static_cast<win::BOOL>(SUI_DialogCtlColor(wparam, lparam));
    case win::WM_PAINT: SUI_Paint3DFrame(dialog); return win::FALSE;
    case win::WM_DRAWITEM: return SUI_DialogLook(dialog, msg, wparam, lparam);
    default: return win::FALSE;
  }
}

// A NODEPREP.CFG value: one word of at most 79 characters, or refused with a message.
bool CfgValueOk(win::HWND owner, const std::string& value) {
  // A value of 79 characters passes and one of 80 is refused. An empty value passes too.
  if (value.size() <= kMaxCfgValue && value.find_first_of(" \t;=\"") == std::string::npos) return true;
  SUI_Box(owner, SUI_Format(20124, value.c_str()), kStop);
  return false;
}

}  // namespace

// Only the backslashes at the joint are dropped, so a leading one on a survives: "\KV" and
// "NODEPREP" give "\KV\NODEPREP", and "C:\" and "WIN.INI" give "C:\WIN.INI". When one side is
// empty the other comes back alone, without a separator.
std::string INS_JoinPath(const std::string& a, const std::string& b) {
  std::string x = a, y = b;
  while (!x.empty() && x.back() == '\\') x.pop_back();
  while (!y.empty() && y.front() == '\\') y.erase(0, 1);
  if (y.empty()) return x;
  if (x.empty()) return y;
  return x + "\\" + y;
}

std::string INS_ServerConfigText(const std::string& volume, const std::string& dir) {
  // The result is three lines: the joined path, LIBDBASE, and a line holding a single space.
  return INS_JoinPath(volume, dir) + "\nLIBDBASE\n \n";
}

const char* INS_UpgradeText(int result) {
  // Results and text ids do not run in step (6 gives 20110, 7 gives 20109), so the mapping cannot
  // become an offset. Any other result gives nullptr, which the caller takes as nothing to report.
  switch (result) {
    case 2: return SUI_StringText(20105);
    case 3: return SUI_StringText(20106);
    case 4: return SUI_StringText(20107);
    case 5: return SUI_StringText(20108);
    case 6: return SUI_StringText(20110);
    case 7: return SUI_StringText(20109);
    case 8: return SUI_StringText(20119);
    default: return nullptr;
  }
}

int INS_WriteServerConfig(win::HWND window) {
  INS_tState& s = INS_S();
  const std::string path = s.server_system + "\\KesKV.CFG";
  unsigned attr = 0;
  // Bit 0x01 is the DOS read-only attribute, and a file carrying it cannot be opened for writing.
  // When the file does not exist yet the attribute call fails and this is skipped.
  if (crt::getfileattr(path.c_str(), &attr) == 0) crt::setfileattr(path.c_str(), attr & ~0x01u);
  crt::FILE* f = crt::fopen(path.c_str(), "w+t");
  if (f == nullptr) {
    SUI_Box(window, SUI_Format(20068, path.c_str()), win::MB_OK | win::MB_TASKMODAL);
    return -1;
  }
  crt::fputs(INS_ServerConfigText(s.server_volume, s.server_subdir).c_str(), f);
  crt::fclose(f);
  return 0;
}

void INS_RunDatabaseUpgrade(win::HWND window) {
  INS_tState& s = INS_S();
  const win::HCURSOR old = win::SetCursor(win::LoadCursor(0, win::IDC_WAIT));
  SUI_SetHelpLineText(SUI_Format(20111, "[Beta] 1.20.00"));
  if (s.queued[INS_kCompTapeServer]) {
    const std::string dir = s.server_dir + "\\DBASES";
    // Several components finishing in one run ask for the same upgrade; comparing with
    // last_upgraded makes it run once per directory. The directory is recorded before the attempt,
    // so a failed upgrade is reported once and not repeated by the next component.
    if (win::lstrcmpi(dir.c_str(), s.last_upgraded.c_str()) != 0) {
      s.last_upgraded = dir;
      // An upgrade function set in the state takes the place of UpgradeJobDatabase; both return
      // the codes INS_UpgradeText knows.
      const int r = s.upgrade ? s.upgrade(dir.c_str(), "KesKV") : UpgradeJobDatabase(dir.c_str(), "KesKV");
      if (const char* text = INS_UpgradeText(r)) SUI_Box(window, text, kStop);
    }
  }
  SUI_SetHelpLineText("");
  win::SetCursor(old);
}

int INS_ShowFastSetupComplete(win::HWND owner) {
  const int r = win::DialogBox(INS_S().instance, "FASTSETUPCOMPLETE", owner, BLD_FASTSETUPCOMPLETEDLGPROC);
  // DialogBox gives -1 when the dialog cannot be created; otherwise the result is the IDOK or
  // IDCANCEL passed to EndDialog.
  if (r == -1) SUI_CannotCreateDialog("FASTSETUPCOMPLETE");
  return r;
}

void FinishComponentInstall(win::HWND dialog) {
  INS_tState& s = INS_S();
  NWS_tState& n = NWS_S();
  int16_t* q = s.queued;
  // These must be read before the steps below set the flags to 0. Tape server plus workstation
  // installer is the fast server set; Administrator plus both client pumps is the fast client set,
  // and the server set wins when both are complete.
  const bool fast_server = q[INS_kCompNodePrep] && q[INS_kCompTapeServer];
  const bool fast_client = !fast_server && q[INS_kCompAdministrator] && q[INS_kCompWindowsPump] && q[INS_kCompDosPump];
  const bool fast = fast_server || fast_client;
  const std::string& w = s.workstation_dir;
  const std::string sys = s.sys_drive + "\\SYSTEM";

  if (q[INS_kCompDosPump]) {
    const std::string line = INS_JoinPath(w, "KVTSR") + "\n";
    std::string shown = line;
    // The file needs the line end, the dialog does not.
    shown.pop_back();
    AskAndModify(dialog, "C:\\AUTOEXEC.BAT", 20115, "DOS Client Pump", "KVTSR", line, shown);
    INS_RunDatabaseUpgrade(dialog);
    if (!fast) SUI_Box(dialog, SUI_StringText(20051), kInfo);
    q[INS_kCompDosPump] = 0;
  }
  if (q[INS_kCompWindowsPump]) {
    char windir[144] = {};
    win::GetWindowsDirectory(windir, sizeof windir);
    const std::string line = INS_JoinPath(w, "KVPUMPW.EXE");
    // The bare program path goes to ModifySystemFile; the "run = " prefix is only in the text
    // shown to the user.
    AskAndModify(dialog, INS_JoinPath(windir, "WIN.INI"), 20116, "Windows Client Pump", "KVPUMPW", line,
                 "run = " + line);
    if (AskGroup(dialog, fast)) {
      const std::string exe = w + "\\KVPUMPW.EXE";
      MakeGroup(dialog, {ReplaceItem("Kestrova KV Client Pump"), AddItem(exe, "Kestrova KV Client Pump", exe)});
    }
    ToFront();
    INS_RunDatabaseUpgrade(dialog);
    if (!fast) SUI_Box(dialog, SUI_StringText(20052), kInfo);
    q[INS_kCompWindowsPump] = 0;
  }
  if (q[INS_kCompAdministrator]) {
    if (AskGroup(dialog, fast)) {
      const std::string exe = w + "\\KVAdmin.EXE";
      const std::string upgrade = SUI_StringText(20112);
      MakeGroup(dialog, {ReplaceItem("Kestrova KV Setup"), ReplaceItem("Kestrova KV Administrator"),
                         AddItem(exe, "Kestrova KV Administrator", exe), ReplaceItem("Read Me File"),
                         AddItem("notepad.exe " + w + "\\README.TXT", "Read Me File", "notepad.exe"),
                         ReplaceItem(upgrade),
                         AddItem("winhelp.exe " + w + "\\QDUPGRAD.HLP", upgrade, "winhelp.exe")});
    }
    ToFront();
    INS_RunDatabaseUpgrade(dialog);
    if (!fast) SUI_Box(dialog, SUI_StringText(20054), kInfo);
    q[INS_kCompAdministrator] = 0;
  }
  if (q[INS_kCompTapeServer]) {
    INS_WriteServerConfig(dialog);
    const std::string line = SUI_Format(20101, "KVSERVER");
    AskAndModify(dialog, sys + "\\AUTOEXEC.NCF", 20117, "Tape Server", "KVSERVER", line, Lines401() + line);
    INS_RunDatabaseUpgrade(dialog);
    // Tests fast_server, not fast: a tape server installed along with the fast client set still
    // gets its own message, since the closing client message does not stand for it.
    if (!fast_server) SUI_Box(dialog, SUI_StringText(s.clib_installed ? 20071 : 20055), kInfo);
    q[INS_kCompTapeServer] = 0;
  }
  if (q[INS_kCompNodePrep]) {
    // The same directory in two forms: dir starts with a backslash and has no volume, for the
    // rights calls, which get the drive separately; vd starts with the volume, for the login
    // script and the configuration values.
    const std::string dir = INS_JoinPath("\\" + s.server_subdir, "NODEPREP");
    const std::string vd = INS_JoinPath(s.server_volume, s.server_subdir);
    bool granted = true;
    if (n.server_class != 1) {
      // In a NetWare login script a leading # runs an external program.
      const std::string line = "#" + INS_JoinPath(vd, "NODEPREP\\NODEPREP.EXE") + "\n";
      std::string shown = line;
      shown.pop_back();
      AskAndModify(dialog, s.sys_drive + "\\PUBLIC\\NET$LOG.DAT", 20114, "Workstation Installer", "NODEPREP", line,
                   shown);
      const std::string drive = s.server_dir.substr(0, 2);
      const int r = NWS_GrantEveryoneTrustees(drive.c_str(), dir.c_str());
      // Result 252 brings two messages, one naming the server and one the directory; other
      // failures show their code. Either way granted turns false, which holds back the completion
      // message, while NODEPREP.CFG is still written below.
      if (r == 252) {
        SUI_Box(dialog, SUI_Format(20082, n.current_server), kStop);
        SUI_Box(dialog, SUI_Format(20113, dir.c_str()), kStop);
        granted = false;
      } else if (r != 0) {
        SUI_Box(dialog, SUI_Format(20083, dir.c_str(), r), kStop);
        granted = false;
      } else {
        // Every workstation runs what this directory holds: wider rights are worth a word.
        for (const std::string& g : NWS_WiderGroupRights(drive.c_str(), dir.c_str())) {
          SUI_Box(dialog, SUI_Format(20120, g.c_str(), dir.c_str()), win::MB_OK | win::MB_TASKMODAL | win::MB_ICONEXCLAMATION);
        }
      }
    }
    const std::string cfg = INS_JoinPath(s.server_dir, "NODEPREP\\NODEPREP.CFG");
    const std::string base = INS_JoinPath(vd, "NODEPREP");
    const std::string dos_dir = INS_JoinPath(base, "PUMP\\DOS"), win_dir = INS_JoinPath(base, "PUMP\\WIN");
    // Both values have the same length, 18 characters more than vd, so they pass or fail together:
    // a vd of 61 characters gives 79 and is accepted, one of 62 gives 80 and is refused twice.
    if (CfgValueOk(dialog, dos_dir)) ModifySystemFile(dialog, 0, cfg.c_str(), "SRC_DOS_DIR", ("SRC_DOS_DIR = " + dos_dir + "\n").c_str());
    if (CfgValueOk(dialog, win_dir)) ModifySystemFile(dialog, 0, cfg.c_str(), "SRC_WIN_DIR", ("SRC_WIN_DIR = " + win_dir + "\n").c_str());
    INS_RunDatabaseUpgrade(dialog);
    if (!fast_server && granted) {
      SUI_Box(dialog, SUI_StringText(20056), kInfo);
      // In a fast server installation this help is opened after the closing dialog instead.
      if (n.server_class == 1) SUI_ShowHelp(dialog, 49187);
    }
    q[INS_kCompNodePrep] = 0;
  }
  if (q[INS_kCompNetWarePump]) {
    const std::string line = SUI_Format(20101, "KVPUMPN");
    AskAndModify(dialog, sys + "\\AUTOEXEC.NCF", 20117, "NetWare Client Pump", "KVPUMPN", line, Lines401() + line);
    INS_RunDatabaseUpgrade(dialog);
    SUI_Box(dialog, SUI_StringText(s.clib_installed ? 20072 : 20053), kInfo);
    q[INS_kCompNetWarePump] = 0;
  }
  if (fast_server) {
    INS_ShowFastSetupComplete(s.main);
    if (n.server_class == 1) SUI_ShowHelp(dialog, 49187);
  } else if (fast_client) {
    SUI_Box(dialog, SUI_StringText(20096), kInfo);
  }
  // Reset only here, because both the tape server and the NetWare pump steps choose their message
  // by it.
  s.clib_installed = 0;
}

KV_PROGRAM_END
