// KVSetup's start-up before the main window (single instance, Windows version, the custom
// control library, the directories, the install list and the space figures, the README and
// help copies, the F1 hook) and its clean-up after the message loop.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/crt/crt.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/profile.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"
#include "platform/winlibs/lzexpand.h"
#include "setup/kvsetup.h"

// Prepares the installer's shared state before the main window opens and takes it apart at the
// end. SetupStartup works through numbered steps that build on each other: the program path and
// command line give the source directory, that leads to the install list, and the list gives the
// space figures. It returns 1 to go on and 0 to end, in most cases after a message. SetupCleanup
// releases what the session acquired and, when a temporary copy is running, deletes the files that
// belong to it. Both work on the INS_S() state, where a zero handle or an empty path means there
// is nothing to release or delete.
KV_PROGRAM_BEGIN
namespace {

// The order must match the INS_kSec constants, since INS_ComputeSpace and INS_SectionName use them
// as indexes here. Each section must also be present in the install list with at least one file,
// or reading stops.
constexpr const char* kSections[INS_kSections] = {
    "Installer", "NodePrep", "Administrator", "WindowsPump", "AdministratorAndWindowsPump",
    "DOSPump", "NetWarePump", "NetwareServerDBase", "NetwareServerSystem", "NetWareServerAndPump",
};

constexpr win::UINT kPlain = win::MB_OK | win::MB_TASKMODAL;

// Returns 0 so that a start-up step can show its message and end SetupStartup in one statement.
// The box has no owner because there is no main window yet.
int Stop(const std::string& text) {
  win::MessageBox(0, text.c_str(), "KV Setup", kPlain);
  return 0;
}

std::string Upper(std::string s) {
  // The cast matters: toupper is undefined for negative values, which characters above 127 have
  // where char is signed.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool SameNoCase(const char* a, const char* b) { return win::lstrcmpi(a, b) == 0; }

// The directory part of a path, up to and including its last backslash ("" without one).
std::string DirOf(const std::string& path) {
  const size_t p = path.find_last_of('\\');
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

}  // namespace

INS_tState& INS_S() {
  // Made at the first call on a thread and kept until that thread ends, so every caller on the
  // same thread shares one state.
  thread_local INS_tState s;
  return s;
}

const char* INS_SectionName(int index) {
  return index >= 0 && index < INS_kSections ? kSections[index] : "";
}

int INS_ReadInstallList(const std::function<std::string(const char*, const char*, const char*)>& get,
                        INS_tFileEntry table[INS_kMaxFiles], std::vector<INS_tNote>* notes,
                        std::string* stop) {
  // Clearing the whole table first means that entries past the last file read match no section and
  // add nothing to the space sums.
  for (int i = 0; i < INS_kMaxFiles; ++i) table[i] = INS_tFileEntry{};
  int index = 0;
  for (const char* section : kSections) {
    // A missing section, a missing count and a count that is no number all come out as 0, which
    // stops the installation.
    const int numfiles = std::atoi(get(section, "numfiles", "0").c_str());
    if (numfiles <= 0) {
      *stop = SUI_Format(20003, section);
      return 20003;
    }
    for (int n = 1; n <= numfiles; ++n) {
      char key[16];
      std::snprintf(key, sizeof key, "file%d", n);
      // The default "0" doubles as the mark for a missing key, so the files must be numbered from
      // file1 to numfiles without a gap.
      std::string value = get(section, key, "0").substr(0, 199);
      if (value == "0") {
        *stop = SUI_Format(20004, key, section);
        return 20004;
      }
      if (index >= INS_kMaxFiles) {
        // More files than the table holds: an orderly stop, not a write past its end.
        *stop = SUI_Format(20123, INS_kMaxFiles);
        return -1;
      }
      INS_tFileEntry& e = table[index++];
      // INS_ComputeSpace later compares this name in full, so the field must hold the longest one,
      // AdministratorAndWindowsPump: 27 characters and the closing zero.
      std::snprintf(e.section, sizeof e.section, "%s", section);
      // Split at the commas: name, size, floppy, overwrite word, backup word [, extra].
      std::vector<std::string> f;
      size_t start = 0;
      // With "A.EXE,100,1,YES,NO" the first four fields end at commas and the fifth is "NO". A
      // sixth field is dropped with note 20006. With "A.EXE,100" the loop ends at the second field
      // and the other three are filled in as empty, so floppy and both words are then noted and
      // get their defaults.
      for (int k = 0; k < 5; ++k) {
        const size_t comma = value.find(',', start);
        if (k == 4 || comma == std::string::npos) {
          f.push_back(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
          if (k == 4 && comma != std::string::npos) {
            notes->push_back({20006, SUI_Format(20006, section, key)});
          }
          start = std::string::npos;
          break;
        }
        f.push_back(value.substr(start, comma - start));
        start = comma + 1;
      }
      while (f.size() < 5) f.emplace_back();
      auto trim = [](std::string s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(0, 1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
        return s;
      };
      // The name is cut to 14 characters.
      std::snprintf(e.name, sizeof e.name, "%.14s", trim(f[0]).c_str());
      const long size = std::strtol(trim(f[1]).substr(0, 20).c_str(), nullptr, 10);
      // Bad values from here on do not stop the reading: each adds a note and takes a default. A
      // size of "abc" reads as 0, is noted with 20061 and becomes 1.
      if (size <= 0) {
        notes->push_back({20061, SUI_Format(20061, section, key, size)});
        e.size = 1;
      } else {
        e.size = static_cast<int32_t>(size);
      }
      const int floppy = std::atoi(trim(f[2]).substr(0, 5).c_str());
      if (floppy < 1 || floppy > 3) {
        notes->push_back({20005, SUI_Format(20005, section, key, floppy)});
        e.floppy = 1;
      } else {
        e.floppy = static_cast<int16_t>(floppy);
      }
      const std::string over = trim(f[3]).substr(0, 5), back = trim(f[4]).substr(0, 5);
      if (!SameNoCase(over.c_str(), "YES") && !SameNoCase(over.c_str(), "NO")) {
        notes->push_back({20007, SUI_Format(20007, section, key, over.c_str())});
      }
      // Only NO turns the question off. A mistyped "N" is noted with 20007 and still gives 1, so a
      // doubtful entry falls on the side of asking; the backup word works the same way and falls
      // on the side of making one.
      e.ask_overwrite = SameNoCase(over.c_str(), "NO") ? 0 : 1;
      if (!SameNoCase(back.c_str(), "YES") && !SameNoCase(back.c_str(), "NO")) {
        notes->push_back({20008, SUI_Format(20008, section, key, back.c_str())});
      }
      e.make_backup = SameNoCase(back.c_str(), "NO") ? 0 : 1;
    }
  }
  return 0;
}

void INS_ComputeSpace(const INS_tFileEntry table[INS_kMaxFiles], INS_tSpace out[INS_kComponents]) {
  // One row per component, in the order of the INS_kComp constants, with -1 for an unused place.
  // Shared sections count for each component that needs them: INS_kSecAdminAndWinPump is in both
  // the Windows pump and the Administrator sums, so adding those two figures counts its files
  // twice.
  static constexpr int kSums[INS_kComponents][3] = {
      {INS_kSecServerAndPump, INS_kSecServerDBase, INS_kSecServerSystem},   // Tape Server
      {INS_kSecNodePrep, -1, -1},                                          // workstation installer
      {INS_kSecNetWarePump, INS_kSecServerAndPump, -1},                    // NetWare pump
      {INS_kSecWindowsPump, INS_kSecAdminAndWinPump, -1},                  // Windows pump
      {INS_kSecDosPump, -1, -1},                                           // DOS pump
      {INS_kSecAdministrator, INS_kSecAdminAndWinPump, -1},                // Administrator
  };
  for (int c = 0; c < INS_kComponents; ++c) {
    int32_t sum = 0;
    for (int i = 0; i < INS_kMaxFiles; ++i) {
      for (int k = 0; k < 3; ++k) {
        if (kSums[c][k] >= 0 && SameNoCase(table[i].section, kSections[kSums[c][k]])) sum += table[i].size;
      }
    }
    out[c].required = sum;
    // The tape server's recommendation is 104,857,600 above its files: a sum of 2,000,000 gives
    // 106,857,600. For the other components both figures are equal.
    out[c].recommended = sum + (c == INS_kCompTapeServer ? 1600 * 65536 : 0);
  }
}

int SetupStartup(win::HINSTANCE instance, win::HINSTANCE previous, const char* command_line) {
  INS_tState& s = INS_S();
  // 1. One installer at a time.
  if (previous != 0) {
    // Under 16-bit Windows previous is nonzero when another instance is running. Its window and
    // any open popup are brought forward and this instance ends without a message; if no such
    // window is found, start-up goes on.
    const win::HWND other = win::FindWindow("BLDKVINSTAL", nullptr);
    if (other != 0) {
      win::BringWindowToTop(other);
      const win::HWND popup = win::GetLastActivePopup(other);
      if (popup != other && popup != 0) win::BringWindowToTop(popup);
      return 0;
    }
  }
  // 2. Windows 3.10 or later.
  const win::DWORD v = win::GetVersion();
  // The low byte is the major version and the next byte the minor: Windows 3.10 reports 0x0A03,
  // giving 3 and 10.
  const int major = v & 0xFF, minor = (v >> 8) & 0xFF;
  if (major < 3 || (major == 3 && minor < 10)) return Stop(SUI_StringText(20021));
  // 3. The custom-control library.
  s.bwcc = win::LoadLibrary("BWCC.DLL");
  // 16-bit LoadLibrary returns an error code of 32 or less instead of a handle. The field goes
  // back to 0 so that it never passes for a loaded library.
  if (s.bwcc <= 32) {
    const int err = static_cast<int>(s.bwcc);
    s.bwcc = 0;
    return Stop(SUI_Format(20022, "BWCC", err));
  }
  // 4. The system directory: Windows' own when it is writable and on a fixed drive.
  win::GetSystemDirectory(s.system_dir, sizeof s.system_dir);
  {
    const std::string scratch = dos::crt::tmpnam();
    // Only the name part of tmpnam's result is used, so the trial file is created in the system
    // directory itself. If that fails, the Windows directory takes its place; otherwise the trial
    // file is deleted again.
    const std::string probe = std::string(s.system_dir) + "\\" + scratch.substr(scratch.find_last_of("\\:") + 1);
    win::OFSTRUCT of{};
    const win::HFILE h = win::OpenFile(probe.c_str(), &of, win::OF_CREATE);
    if (h == win::HFILE_ERROR) {
      win::GetWindowsDirectory(s.system_dir, sizeof s.system_dir);
    } else {
      win::_lclose(h);
      win::OpenFile(probe.c_str(), &of, win::OF_DELETE);
    }
    // GetDriveType takes a drive number here, with A: as 0, so "C:\WINDOWS\SYSTEM" gives 2.
    const int letter = std::toupper(static_cast<unsigned char>(s.system_dir[0])) - 'A';
    if (win::GetDriveType(letter) != win::DRIVE_FIXED) win::GetWindowsDirectory(s.system_dir, sizeof s.system_dir);
  }
  // 5. The program's own path; a different command line means a temporary copy runs.
  if (win::GetModuleFileName(instance, s.program_path, sizeof s.program_path) == 0) {
    return Stop(SUI_StringText(20002));
  }
  const std::string line = command_line ? command_line : "";
  s.temp_copy = win::lstrcmpi(s.program_path, line.c_str()) != 0 ? 1 : 0;
  // 6. The source: the command line's directory, upper-cased.
  const std::string upper = Upper(line);
  // An empty command line gives '?', which is no drive letter, so type stays 0 and start-up stops
  // with 20009.
  const char letter = upper.empty() ? '?' : upper[0];
  const int type = (letter >= 'A' && letter <= 'Z') ? static_cast<int>(win::GetDriveType(letter - 'A')) : 0;
  if (type != win::DRIVE_REMOVABLE && type != win::DRIVE_FIXED && type != win::DRIVE_REMOTE) {
    return Stop(SUI_Format(20009, letter));
  }
  s.source_drive_type = static_cast<int16_t>(type);
  // The directory keeps its last backslash, so file names are appended directly: "A:\SETUP.EXE"
  // gives "A:\" and then "A:\KVINSTAL.LST". The full path is needed, as the profile functions look
  // for a bare name in the Windows directory.
  std::snprintf(s.source_dir, sizeof s.source_dir, "%s", DirOf(upper).c_str());
  // 7 and 8. The install list.
  const std::string list = std::string(s.source_dir) + "KVINSTAL.LST";
  win::OFSTRUCT of{};
  // OF_PROMPT makes Windows ask for the disk when the file is not found, so the stop comes only
  // after the user gives up.
  if (win::OpenFile(list.c_str(), &of, win::OF_EXIST | win::OF_PROMPT) == win::HFILE_ERROR) {
    return Stop(SUI_Format(20001, list.c_str()));
  }
  std::vector<INS_tNote> notes;
  std::string stop;
  const int r = INS_ReadInstallList(
      [&](const char* section, const char* key, const char* def) {
        char buf[200] = {};
        win::GetPrivateProfileString(section, key, def, buf, sizeof buf, list.c_str());
        return std::string(buf);
      },
      s.files, &notes, &stop);
  // The notes come before the stop message, so the user also sees the entries corrected up to the
  // point where reading ended.
  for (const INS_tNote& n : notes) win::MessageBox(0, n.text.c_str(), "KV Setup", kPlain);
  if (r != 0) return Stop(stop);
  // 9. The space figures.
  INS_ComputeSpace(s.files, s.space);
  // 10 and 11. README and help copies beside the program.
  if (INS_ExpandSupportFile("README.WRI", s.readme_path) != 0) {
    win::MessageBox(0, SUI_Format(20074, "README.WRI").c_str(), "KV Setup", kPlain);
    // A missing README or help copy does not stop start-up. The empty path tells SetupCleanup that
    // there is nothing to delete.
    s.readme_path[0] = '\0';
  }
  if (INS_ExpandSupportFile("QDSetup.HLP", s.help_path) != 0) {
    win::MessageBox(0, SUI_Format(20075, "QDSetup.HLP").c_str(), "KV Setup", kPlain);
    s.help_path[0] = '\0';
  }
  // 12. F1 in every dialog is its Help button.
  s.hook = win::SetWindowsHookEx(win::WH_MSGFILTER, &FILTERFUNC, instance, win::GetCurrentTask());
  return 1;
}

int INS_ExpandSupportFile(const char* name, char* result) {
  INS_tState& s = INS_S();
  std::string source = std::string(s.source_dir) + name;
  // Compressed files carry an underscore as their last character: "README.WRI" is read from
  // "README.WR_" and written under its real name beside the program.
  source.back() = '_';
  const std::string dest = DirOf(s.program_path) + name;
  win::OFSTRUCT of_in{}, of_out{};
  const int in = win::LZOpenFile(source.c_str(), &of_in, win::OF_READ);
  if (in < 0) return -1;
  const int out = win::LZOpenFile(dest.c_str(), &of_out, win::OF_CREATE);
  if (out < 0) {
    win::LZClose(in);
    return -1;
  }
  const win::LONG copied = win::LZCopy(in, out);
  win::LZClose(in);
  win::LZClose(out);
  if (copied < 0) return -1;
  // The result is written only on success, and its buffer must have room for 80 bytes.
  std::snprintf(result, 80, "%s", dest.c_str());
  return 0;
}

void INS_DeleteTempFile(const char* path, win::DWORD limit_ms) {
  const win::DWORD start = win::GetTickCount();
  for (;;) {
    const win::HFILE probe = win::_lopen(path, win::OF_READ);
    if (probe == win::HFILE_ERROR) return;   // gone, or never there
    win::_lclose(probe);
    // Our own copies may be read-only: they are ours to delete.
    unsigned attr = 0;
    if (dos::crt::getfileattr(path, &attr) == 0 && (attr & 0x01) != 0) dos::crt::setfileattr(path, attr & ~0x01u);
    // The exclusive open fails while another task still holds the file. The loop then lets
    // messages and other tasks run and tries again until limit_ms has passed; at least one attempt
    // is made even with a limit of 0.
    const win::HFILE excl = win::_lopen(path, win::OF_READWRITE | win::OF_SHARE_EXCLUSIVE);
    if (excl != win::HFILE_ERROR) {
      win::_lclose(excl);
      if (dos::crt::remove(path) == 0) return;
    }
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it is
    // 32 ms.
    if (win::GetTickCount() - start > limit_ms) return;
    SUI_PumpMessages();
    win::Yield();
  }
}

win::LRESULT FILTERFUNC(int code, win::WPARAM wparam, win::LPARAM lparam) {
  INS_tState& s = INS_S();
  // The hook rules require a negative code to be passed on unhandled.
  if (code < 0) return win::CallNextHookEx(s.hook, code, wparam, lparam);
  if (code == win::MSGF_DIALOGBOX) {
    const win::MSG* m = win::FarTo<const win::MSG>(static_cast<win::DWORD>(lparam));
    if (m != nullptr && m->message == win::WM_KEYDOWN && m->wParam == win::VK_F1) {
      // The key goes to the focused control, so its parent is the dialog, which receives the same
      // command as from its Help button. Returning 1 swallows the key; 0 lets other messages
      // through.
      win::PostMessage(win::GetParent(m->hwnd), win::WM_COMMAND, SUI_kCmdHelp, 0);
      return 1;
    }
  }
  return 0;
}

int SetupCleanup() {
  INS_tState& s = INS_S();
  // 1 and 2. What the NetWare services made.
  NWS_ReleaseMappings();
  // The connection is closed before the libraries below are freed, so they are still loaded during
  // these calls.
  NWS_DetachServer();
  NWS_LogoutServer();
  // 3. The libraries.
  if (s.nwnetapi > 32) win::FreeLibrary(s.nwnetapi);
  if (s.nwipxspx > 32) win::FreeLibrary(s.nwipxspx);
  if (s.bwcc > 32) win::FreeLibrary(s.bwcc);
  // Zeroed so that a second clean-up would not free the same handles again.
  s.nwnetapi = s.nwipxspx = s.bwcc = 0;
  // 4. The server list.
  s.servers.clear();
  // 5. The hook.
  if (s.hook != 0) win::UnhookWindowsHookEx(s.hook);
  s.hook = 0;
  // 6. A temporary copy removes itself and what KVset put beside it, by KVset's own list.
  if (!s.temp_copy) return 1;
  dos::crt::chdrive(3);
  const std::string dir = DirOf(s.program_path);
  if (s.readme_path[0]) INS_DeleteTempFile(s.readme_path);
  if (s.help_path[0]) INS_DeleteTempFile(s.help_path);
  const std::string list = dir + INS_kKvsetList;
  // The libraries and the program are deleted only when the list names them; a BWCC.DLL that is
  // not listed stays. Without a list they all stay.
  if (dos::crt::FILE* f = dos::crt::fopen(list.c_str(), "rt")) {
    std::vector<std::string> created;
    char line[260];
    while (dos::crt::fgets(line, sizeof line, f)) {
      std::string p = line;
      while (!p.empty() && (p.back() == '\n' || p.back() == '\r')) p.pop_back();
      if (!p.empty()) created.push_back(p);
    }
    dos::crt::fclose(f);
    for (const char* lib : {"BWCC.DLL", "NWNETAPI.DLL", "NWIPXSPX.DLL"}) {
      const std::string path = dir + lib;
      for (const std::string& c : created) {
        if (win::lstrcmpi(c.c_str(), path.c_str()) == 0) INS_DeleteTempFile(path.c_str());
      }
    }
    for (const std::string& c : created) {
      if (win::lstrcmpi(c.c_str(), s.program_path) == 0) INS_DeleteTempFile(s.program_path);
    }
    // The list goes last, once everything it names that is to be deleted has been tried.
    INS_DeleteTempFile(list.c_str());
  }
  return 1;
}

KV_PROGRAM_END
