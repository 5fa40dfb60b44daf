// NODEPREP's main flow: start-up, command line, drive choice, survey, copy, start-up edits
// (see nodeprep.h).
#include "nodeprep/nodeprep.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "nodeprep/np_msg.h"
#include "platform/dos/crt/crt.h"
#include "platform/dos/pc/pc.h"
#include "platform/dos/pc/regs.h"
#include "platform/netware/client/diag.h"
#include "platform/netware/client/doslib.h"
#include "platform/netware/client/shell.h"

// Installs the pump files on the workstation's C: or D: and arranges for the pump to start by
// itself. NODEPREP_Main runs the stages in a fixed order: settings, drive choice, survey of the
// machine, copying, then the edits to the DOS start-up file and WIN.INI. The stages pass results
// to each other through the one NP_State that NP_S() returns, and several of its fields change
// meaning on the way, so they can't be reordered freely. A stage reports with an NP_k code, and
// the first code other than NP_kOk ends the run through NODEPREP_EXIT. Files are replaced by way
// of a finished temporary copy, so a failed copy leaves the earlier file standing.
KV_PROGRAM_BEGIN
namespace {

namespace crt = dos::crt;
namespace tx = nodeprep_texts;

constexpr unsigned kAttrDirectory = 0x10;
constexpr int kWinIniLine = 335;

// One state per thread, which INIT_DATA clears at the start of a run.
thread_local NP_State t_state;

// Cuts s silently when it doesn't fit and ends the result with a zero byte. cap must be at least
// 1, since cap - 1 would wrap round at zero.
void Copy(char* out, size_t cap, const std::string& s) {
  const size_t n = std::min(s.size(), cap - 1);
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IEquals(const std::string& a, const char* b) { return Upper(a) == Upper(b); }

std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '\\') s += '\\';
  return s;
}

bool FILE_EXISTS(const std::string& path) {
  crt::stat_t st;
  return crt::stat(path.c_str(), &st) == 0 && (st.st_mode & crt::kS_IFMT) == crt::kS_IFREG;
}

// Judges only the drive letter, so a full path may be passed. A path without a letter and colon
// counts as no drive.
bool DRIVE_EXISTS(const std::string& path) {
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) return false;
  crt::diskfree_t d;
  // This call numbers drives from 1 for A:, so C: is 3. IS_NETWORK_DRIVE below numbers them from
  // 0.
  return crt::getdiskfree(std::toupper(static_cast<unsigned char>(path[0])) - 'A' + 1, &d) == 0;
}

bool DIR_EXISTS(const std::string& path) {
  std::string p = path;
  while (!p.empty() && p.back() == '\\') p.pop_back();
  // A root such as "C:\" has been stripped to "C:" by now and can't be looked up as a directory
  // entry, so the drive itself is asked.
  if (p.size() == 2 && p[1] == ':') return DRIVE_EXISTS(p);
  if (p.empty()) return false;
  crt::stat_t st;
  return crt::stat(p.c_str(), &st) == 0 && (st.st_mode & crt::kS_IFMT) == crt::kS_IFDIR;
}

bool IS_NETWORK_DRIVE(const std::string& path) {
  if (path.size() < 2 || path[1] != ':') return false;
  // Drive numbers start at 0 for A: here, so C: is 2.
  const uint8_t status = nw::doslib::GetDriveInformation(
      static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(path[0])) - 'A'), nullptr, nullptr);
  return (status & (nw::kDrivePermanent | nw::kDriveTemporary)) != 0;
}

// Creates the directory with every missing parent.
bool MAKE_DIR(const std::string& path) {
  std::string p = path;
  while (!p.empty() && p.back() == '\\') p.pop_back();
  // Running up to and including p.size() makes the full path the last part. "C:\A\B" yields "C:",
  // which is skipped, then "C:\A" at 4 and "C:\A\B" at 6.
  for (size_t at = 0; at <= p.size(); ++at) {
    if (at < p.size() && p[at] != '\\') continue;
    const std::string part = p.substr(0, at);
    if (part.empty() || (part.size() == 2 && part[1] == ':')) continue;
    if (!DIR_EXISTS(part) && crt::mkdir(part.c_str()) != 0) return false;
  }
  return DIR_EXISTS(p);
}

// Looks for `name` in the root of the drive and then, depth first, in every subdirectory.
bool FIND_FILE(const std::string& dir, const char* name, int depth = 0) {
  if (FILE_EXISTS(dir + name)) return true;
  // Bounds the recursion. A directory 17 levels below the start is still checked for the file, but
  // its subdirectories are not entered.
  if (depth > 16) return false;
  crt::find_t f;
  // The names are gathered first, so this level's directory search has ended before the recursion
  // starts searches of its own.
  std::vector<std::string> subdirs;
  for (int r = crt::findfirst((dir + "*.*").c_str(), kAttrDirectory, &f); r == 0; r = crt::findnext(&f)) {
    // A search with the directory attribute returns ordinary files as well, hence the test.
    // Following "." or ".." would lead back into the same directories.
    if ((f.attrib & kAttrDirectory) && f.name != "." && f.name != "..") subdirs.push_back(f.name);
  }
  for (const std::string& s : subdirs) {
    if (FIND_FILE(dir + s + "\\", name, depth + 1)) return true;
  }
  return false;
}

// The directory (drive and path, ending in "\") of WIN.COM on the PATH, or "".
std::string FIND_WINCOM() {
  const char* env = crt::getenv("PATH");
  if (env == nullptr) return {};
  const std::string path = env;
  // With "C:\DOS; c:\windows" the passes try "C:\DOS\" and then "C:\WINDOWS\". After the last
  // entry, at is path.size() + 1, which ends the loop.
  for (size_t at = 0; at <= path.size();) {
    size_t end = path.find(';', at);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(at, end - at);
    at = end + 1;
    while (!dir.empty() && dir.front() == ' ') dir.erase(0, 1);
    while (!dir.empty() && dir.back() == ' ') dir.pop_back();
    if (dir.empty()) continue;
    dir = WithSlash(Upper(dir));
    if (FILE_EXISTS(dir + "WIN.COM")) return dir;
  }
  return {};
}

// A regular file name of at most 8 + 3 characters.
bool IsRegularName(const std::string& n) {
  // "READ.ME" passes. ".CFG" fails because its base is empty, and "A.B.C" fails on the second dot.
  const size_t dot = n.find('.');
  const size_t base = dot == std::string::npos ? n.size() : dot;
  if (base == 0 || base > 8) return false;
  if (dot != std::string::npos && (n.size() - dot - 1 > 3 || n.find('.', dot + 1) != std::string::npos)) return false;
  for (char c : n) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c != '.' && !std::isalnum(u) && !std::strchr("_$~!#%&-{}()@'`^", c)) return false;
  }
  return true;
}

// Waits until one of the choices is typed and returns it in upper case, so choices must be given
// in upper case. There is no default and no way to cancel.
char AskKey(const char* again, const char* choices) {
  for (;;) {
    const int key = crt::getch();
    const char c = static_cast<char>(std::toupper(key & 0xFF));
    char echo[4] = {static_cast<char>(key & 0xFF), '\n', 0};
    // Control keys, and the zero that introduces an extended key, are echoed as a blank. A zero
    // would otherwise end the string before its line feed.
    if (key < ' ') echo[0] = ' ';
    NP_Print(echo);
    // strchr also finds the terminating zero of choices, so without the first test an extended key
    // would count as an answer.
    if (c != 0 && std::strchr(choices, c)) return c;
    NP_Print(again);
  }
}

// Replaces `file` by `fresh` (a complete copy in the same directory): the old file steps aside
// first and comes back when the rename fails. False with the old file in place.
bool ReplaceWith(const std::string& fresh, const std::string& file) {
  const size_t cut = file.find_last_of("\\:");
  const std::string old = (cut == std::string::npos ? std::string() : file.substr(0, cut + 1)) + "NPOLD.$$$";
  // A leftover from an interrupted run would make the rename below fail, since a DOS rename
  // doesn't overwrite.
  crt::remove(old.c_str());
  const bool had = crt::access(file.c_str(), 0) == 0;
  if (had && crt::rename(file.c_str(), old.c_str()) != 0) return false;
  if (crt::rename(fresh.c_str(), file.c_str()) != 0) {
    if (had) crt::rename(old.c_str(), file.c_str());
    return false;
  }
  if (had) crt::remove(old.c_str());
  return true;
}

// Sets current_OS to 1 for DOS or 2 for OS/2, the same numbers that SEARCH_STARTUP_FILE takes as
// its system.
int GET_CURRENT_OS(INSTALL_INFO* info) {
  dos::Regs r;
  r.ax = 0x3000;
  dos::ThisPc()->Int(0x21, r);
  const int major = r.al(), minor = r.ah();
  // OS/2 answers the DOS version call with ten times its own major version, so 10 and above means
  // OS/2, and the messages divide by 10 again.
  const bool os2 = major >= 10;
  info->current_OS = os2 ? 2 : 1;
  const int need_major = os2 ? 10 : 3, need_minor = os2 ? 20 : 30;
  // Major and minor become one number: DOS 3.20 gives 320, below the required 330, while OS/2 1.30
  // answers 10.30 and gives 1030, above the required 1020.
  if (major * 100 + minor < need_major * 100 + need_minor) {
    ERROR_MESSAGE(tx::EARLY_OS_VERS, {os2 ? "OS/2" : "MS-DOS", os2 ? need_major / 10 : need_major, need_minor,
                                      os2 ? major / 10 : major, minor});
    return NP_kEarlyOs;
  }
  return NP_kOk;
}

// Asks the BIOS for the parameters of the first hard disk. The call returns the number of hard
// disks in DL, and the carry flag with a status in AH on failure.
int GET_FIXED_DISKS(INSTALL_INFO* info) {
  dos::Regs r;
  r.ax = 0x0800;
  r.dx = 0x0080;
  dos::ThisPc()->Int(0x13, r);
  info->num_fixed = r.dl();
  // An error with a non-zero disk count still returns NP_kFixedDisks, which stops
  // GET_INSTALL_INFO. With a count of zero, NP_kNoFixedDisk takes precedence.
  int result = NP_kOk;
  if (r.Carry()) {
    ERROR_MESSAGE(tx::DOS_ERROR, {static_cast<int>(r.ah())});
    ERROR_MESSAGE(tx::GETTING_FIXED_DISKS);
    result = NP_kFixedDisks;
  }
  // No disk counted, after an error too: nothing to install on, and nothing is changed.
  if (info->num_fixed == 0) {
    MESSAGE(0, 0, tx::NO_HARD_DISK);
    MESSAGE(0, 0, tx::NEWLINE);
    return NP_kNoFixedDisk;
  }
  return result;
}

// Takes the first of C: and D: that holds any of the three files anywhere in its tree, not only in
// the root. On a drive with none of them, the whole tree is searched three times.
int GET_BOOT_DRIVE(INSTALL_INFO* info) {
  for (const char* drive : {"C:", "D:"}) {
    if (!DRIVE_EXISTS(drive)) continue;
    const std::string root = std::string(drive) + "\\";
    for (const char* f : {"CONFIG.SYS", "AUTOEXEC.BAT", "COMMAND.COM"}) {
      if (FIND_FILE(root, f)) {
        std::strcpy(info->boot_drive, drive);
        return NP_kOk;
      }
    }
  }
  ERROR_MESSAGE(tx::GETTING_BOOT_DRIVE);
  return NP_kBootDrive;
}

// Needs current_OS and boot_drive. Gives both start-up files their full names and sets
// installed_OS as bits, 1 for DOS and 2 for OS/2. The running system is taken as present; the
// other one is recognised by its start-up file.
int CHECK_OS_INSTALLED(INSTALL_INFO* info) {
  NP_State& s = NP_S();
  const std::string boot = info->boot_drive;
  Copy(s.os2_startup, sizeof s.os2_startup, boot + "\\STARTUP.CMD");
  if (info->current_OS == 1) {
    Copy(s.dos_startup, sizeof s.dos_startup, boot + "\\AUTOEXEC.BAT");
    info->installed_OS = 1 | (FILE_EXISTS(s.os2_startup) ? 2 : 0);
  } else {
    Copy(s.dos_startup, sizeof s.dos_startup, boot + "\\OS2\\SYSTEM\\AUTOEXEC.DOS");
    info->installed_OS = 2 | (FILE_EXISTS(s.dos_startup) ? 1 : 0);
  }
  return NP_kOk;
}

int PROCESS_STARTUP_FILES(INSTALL_INFO* info) {
  // 3 is both bits together, so both start-up files are searched. Otherwise only the running
  // system's file is.
  if (info->installed_OS == 3) {
    if (const int r = SEARCH_STARTUP_FILE(info, 1); r != NP_kOk) return r;
    return SEARCH_STARTUP_FILE(info, 2);
  }
  return SEARCH_STARTUP_FILE(info, info->current_OS);
}

// Turns the relative destinations in the state into full paths. It may run only once per
// INIT_DATA, because a second pass would put the base in front of paths that already have one.
int CHECK_NODEPREP_DIR(INSTALL_INFO* info) {
  NP_State& s = NP_S();
  // A directory from the command line takes precedence over default_dir, the one whose drive
  // letter ChooseDrive settled.
  std::string base = info->nodeprep_path[0] ? info->nodeprep_path : s.default_dir;
  // A path without a drive goes on the boot drive. With boot drive C:, both "PUMPS" and "\PUMPS"
  // become "C:\PUMPS", and the next line adds the closing backslash.
  if (base.size() < 2 || base[1] != ':') base = std::string(info->boot_drive) + (base.empty() || base[0] != '\\' ? "\\" : "") + base;
  base = WithSlash(Upper(base));
  if (!DRIVE_EXISTS(base) || base.size() >= NP_kDirSize) {
    ERROR_MESSAGE(tx::INVALID_DEST_PATH, {base.c_str()});
    return NP_kInvalidDest;
  }
  Copy(info->nodeprep_path, sizeof info->nodeprep_path, base);
  for (char* d : {s.dest_ini, s.dest_dos, s.dest_os2}) {
    const std::string full = base + d;
    if (full.size() >= NP_kDirSize) {
      ERROR_MESSAGE(tx::INVALID_DEST_PATH, {full.c_str()});
      return NP_kInvalidDest;
    }
    Copy(d, NP_kDirSize, full);
  }
  // An empty dest_win means that WIN.COM was not found. INSTALL_FILES and NODEPREP_Main then leave
  // out the Windows steps.
  Copy(s.dest_win, sizeof s.dest_win, FIND_WINCOM());
  return NP_kOk;
}

// The drive the pump directory goes on; 'N' when the user declined.
char ChooseDrive() {
  NP_State& s = NP_S();
  // dest_dos is still relative to default_dir here, which is why the drive has to be chosen before
  // CHECK_NODEPREP_DIR runs.
  const std::string rel = s.dest_dos;
  for (char d : {'C', 'D'}) {
    std::string dir = std::string(s.default_dir) + rel;
    dir[0] = d;
    // A pump directory from an earlier installation settles the drive without a question, with C:
    // before D:.
    if (DIR_EXISTS(dir)) return d;
  }
  char line[160];
  std::snprintf(line, sizeof line, "NODEPREP needs to copy files to %s\n", s.dest_dos);
  NP_Print(line);
  NP_Print("Do you want to do this? (Y or N) ");
  if (AskKey("Incorrect answer ... (Y or N) ", "YN") == 'N') return 'N';
  if (DRIVE_EXISTS("D:")) {
    NP_Print("Which drive do you wish to install on? (C or D) ");
    return AskKey("Incorrect answer ... (C or D) ", "CD");
  }
  return 'C';
}

// The whole file as lines (without line feeds), with the file kept for writing.
std::string LineAt(const FILE_BUF& f, uint16_t start) {
  // Offsets into the buffer are 16 bits wide. A last line without a line feed ends at f.size.
  uint16_t e = start;
  while (e < f.size && f.buf[e] != '\n') ++e;
  return std::string(f.buf + start, e - start);
}

// WIN.INI: the start of the run= line of [windows] (key matched whole, without regard to
// case), and the start of the line after the [windows] header; -1 for none.
void FindRunLine(const FILE_BUF& f, int* run_line, int* after_section) {
  *run_line = *after_section = -1;
  bool in_windows = false;
  for (uint32_t at = 0; at < f.size;) {
    const std::string line = LineAt(f, static_cast<uint16_t>(at));
    const uint32_t next = at + line.size() + 1;
    size_t b = line.find_first_not_of(" \t");
    const std::string trimmed = b == std::string::npos ? std::string() : line.substr(b);
    if (!trimmed.empty() && trimmed[0] == '[') {
      // Only the first nine characters are compared, the length of "[windows]", so text after the
      // header on the same line does no harm.
      in_windows = IEquals(trimmed.substr(0, std::min<size_t>(trimmed.size(), 9)), "[windows]");
      // The first [windows] header sets the insertion point, and the first run= line found in such
      // a section is the one kept.
      if (in_windows && *after_section < 0) *after_section = static_cast<int>(next);
    } else if (in_windows && *run_line < 0) {
      // The key ends at a blank or at "=", so "Run = x" matches but "runner=x" doesn't. A line
      // that begins with ";" doesn't match either.
      size_t k = 0;
      while (k < trimmed.size() && trimmed[k] != '=' && trimmed[k] != ' ' && trimmed[k] != '\t') ++k;
      size_t eq = k;
      while (eq < trimmed.size() && (trimmed[eq] == ' ' || trimmed[eq] == '\t')) ++eq;
      if (eq < trimmed.size() && trimmed[eq] == '=' && IEquals(trimmed.substr(0, k), "run"))
        *run_line = static_cast<int>(at);
    }
    at = next;
  }
}

}  // namespace

NP_State& NP_S() { return t_state; }

// Must come before anything else that uses the state, as it clears the state and the settings.
// Started as "F:\KESKV\NODEPREP.EXE", the program looks for "F:\KESKV\NODEPREP.CFG" and
// "F:\KESKV\NODEPREP.TXT". Without a directory in argv0 both names are relative to the current
// one.
void INIT_DATA(const char* argv0) {
  NP_State& s = NP_S();
  s = NP_State{};
  std::string a = argv0 ? argv0 : "NODEPREP";
  const size_t cut = a.find_last_of("\\:/");
  const std::string dir = cut == std::string::npos ? std::string() : a.substr(0, cut + 1);
  std::string name = cut == std::string::npos ? a : a.substr(cut + 1);
  if (const size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  Copy(s.nodeprep_path, sizeof s.nodeprep_path, dir);
  Copy(s.nodeprep_name, sizeof s.nodeprep_name, Upper(name));
  Copy(s.config_file, sizeof s.config_file, std::string(s.nodeprep_path) + s.nodeprep_name + ".CFG");
  Copy(s.strings_file, sizeof s.strings_file, std::string(s.nodeprep_path) + s.nodeprep_name + ".TXT");
  Copy(s.dos_startup, sizeof s.dos_startup, "\\AUTOEXEC.BAT");
  Copy(s.os2_startup, sizeof s.os2_startup, "\\STARTUP.CMD");
  NP_Config() = NP_Settings{};
}

void USAGE() {
  NP_State& s = NP_S();
  MESSAGE(0, 0, tx::USAGE, {s.nodeprep_name});
  MESSAGE(0, 0, tx::NEWLINE);
  MESSAGE(0, 0, tx::NEWLINE);
  // Each switch text is followed by its description under the next number, so these texts must
  // stay in pairs in the string table.
  for (int i : {tx::USAGE_QUIET1, tx::USAGE_PAUSE1, tx::USAGE_HELP1}) {
    MESSAGE(0, 16, i);
    MESSAGE(16, 16, i + 1);
    MESSAGE(0, 0, tx::NEWLINE);
  }
}

// A destination directory is accepted only as the first argument. A later word without "/" or "-"
// is a syntax error. Switches are told apart by their first letter alone, except that W must be
// followed at once by "=".
int PARSE_COMMAND_LINE(int argc, const char* const* argv, INSTALL_INFO* info) {
  int i = 1;
  if (argc > 1 && argv[1][0] != '/' && argv[1][0] != '-') {
    const std::string base = WithSlash(Upper(argv[1]));
    if (base.size() >= sizeof info->nodeprep_path) {
      ERROR_MESSAGE(tx::CMDLINE_SYNTAX, {argv[1]});
      return NP_kCmdLine;
    }
    Copy(info->nodeprep_path, sizeof info->nodeprep_path, base);
    i = 2;
  }
  for (; i < argc; ++i) {
    const char* a = argv[i];
    if (a[0] != '/' && a[0] != '-') {
      ERROR_MESSAGE(tx::CMDLINE_SYNTAX, {a});
      return NP_kCmdLine;
    }
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(a[1])));
    switch (c) {
      case '?':
      case 'H': USAGE(); return NP_kUsage;
      case 'C': NP_S().check_mode = true; break;
      case 'P': NP_Config().pause = false; break;
      case 'Q': NP_Config().quiet = true; break;
      case 'W':
        if (a[2] != '=') {
          ERROR_MESSAGE(tx::CMDLINE_SYNTAX, {a});
          return NP_kCmdLine;
        }
        // This limit is all that bounds the strcpy below, so domain must hold 81 bytes with the
        // terminator.
        if (std::strlen(a + 3) > 80) {
          ERROR_MESSAGE(tx::DOMAIN_TOO_LONG, {80});
          return NP_kCmdLine;
        }
        std::strcpy(info->domain, a + 3);
        break;
      // A lone "/" or "-" has no letter, so a blank is reported in its place.
      default: ERROR_MESSAGE(tx::CMDLINE_SWITCH, {a[1] ? a[1] : ' '}); return NP_kCmdLine;
    }
  }
  return NP_kOk;
}

// The order matters: CHECK_OS_INSTALLED builds file names from the boot drive,
// PROCESS_STARTUP_FILES relies on installed_OS and those names, and CHECK_NODEPREP_DIR may fall
// back on the boot drive.
int GET_INSTALL_INFO(INSTALL_INFO* info) {
  if (const int r = GET_CURRENT_OS(info); r != NP_kOk) return r;
  if (const int r = GET_FIXED_DISKS(info); r != NP_kOk) return r;
  if (const int r = GET_BOOT_DRIVE(info); r != NP_kOk) return r;
  if (const int r = CHECK_OS_INSTALLED(info); r != NP_kOk) return r;
  if (const int r = PROCESS_STARTUP_FILES(info); r != NP_kOk) return r;
  return CHECK_NODEPREP_DIR(info);
}

// Asks this workstation's own shell, over IPX diagnostics, which network board it drives, then
// asks SPX for the version. The board matters only for a 3Com 3C503, which needs at least 3.11. If
// the diagnostics fail, a message is printed and the board counts as a different one.
bool CheckIPXVersion(uint8_t* major, uint8_t* minor) {
  namespace dl = nw::doslib;
  bool board_3c503 = false;
  uint8_t network[4] = {}, node[6] = {};
  uint16_t socket = 0;
  const uint16_t conn = dl::GetConnectionNumber();
  if (conn == 0 || dl::GetInternetAddress(conn, network, node, &socket) != 0) {
    NP_Print("error in GetInternetAddress\n");
  } else {
    nw::IpxAddress target;
    std::memcpy(target.network.data(), network, 4);
    std::memcpy(target.node.data(), node, 6);
    target.socket = dl::IntSwap(nw::kDiagnosticSocket);
    dl::IPXInitialize();
    uint16_t session = 0;
    uint8_t list[nw::kDiagComponentListSize] = {};
    if (dl::BeginDiagnostics(&target, &session, list) != 0) {
      NP_Print("Error on begin diagnostics\n");
    } else {
      nw::ShellDriverConfiguration cfg;
      const int offset = dl::FindComponentOffset(list, nw::kDiagShellDriver);
      if (offset < 0 || dl::GetShellDriverConfiguration(session, static_cast<uint8_t>(offset), &cfg) != 0) {
        NP_Print("Error on GetShellDriverCoonfiguration\n");
      } else {
        cfg.description[sizeof cfg.description - 1] = '\0';
        board_3c503 = Upper(cfg.description).find("3COM 3C503") != std::string::npos;
      }
      // The session is closed whenever it was opened, even if the driver query failed.
      if (dl::EndDiagnostics(session) != 0) NP_Print("Error on End diagnostics\n");
    }
  }
  uint16_t max_conn = 0, avail = 0;
  *major = *minor = 0;
  // 0xFF means that SPX is installed. Otherwise the version is set to 0.0, which is what the
  // caller then prints.
  const bool spx = dl::SPXInitialize(major, minor, &max_conn, &avail) == 0xFF;
  if (!spx) *major = *minor = 0;
  // Major and minor are packed into one number for the comparison, so 3.11 is 0x030B and 3.10, at
  // 0x030A, is too low for that board.
  return spx && (!board_3c503 || (*major << 8 | *minor) >= (3 << 8 | 11));
}

// Returns 1 when the source is newer, and also when either file can't be found. Equal stamps give
// 0, so an up-to-date file is not copied again.
int dates_check(const char* source, const char* destination) {
  crt::find_t a, b;
  if (crt::findfirst(source, 0, &a) != 0 || crt::findfirst(destination, 0, &b) != 0) return 1;
  // With the date in the high half, the time decides only between equal dates: 0x1A210000 is later
  // than 0x1A20BF7D.
  const uint32_t ta = static_cast<uint32_t>(a.wr_date) << 16 | a.wr_time;
  const uint32_t tb = static_cast<uint32_t>(b.wr_date) << 16 | b.wr_time;
  return ta > tb ? 1 : 0;
}

// Writes the copy as NPCOPY.$$$ in the destination's own directory and swaps it in with
// ReplaceWith once it is complete, closed and stamped. On any failure the temporary file is
// removed and the existing destination stays.
int COPY_FILE(const char* source, const char* destination) {
  const std::string dst = destination;
  const size_t cut = dst.find_last_of("\\:");
  const std::string fresh = (cut == std::string::npos ? std::string() : dst.substr(0, cut + 1)) + "NPCOPY.$$$";
  const int in = crt::open(source, crt::O_RDONLY | crt::O_BINARY);
  if (in < 0) {
    ERROR_MESSAGE(tx::FOPEN_ERROR, {source});
    return NP_kOpen;
  }
  crt::remove(fresh.c_str());
  const int out = crt::open(fresh.c_str(), crt::O_WRONLY | crt::O_CREAT | crt::O_TRUNC | crt::O_BINARY);
  if (out < 0) {
    crt::close(in);
    ERROR_MESSAGE(tx::FWRITE_ERROR, {destination});
    return NP_kOpen;
  }
  const long length = crt::lseek(in, 0, 2);
  crt::lseek(in, 0, 0);
  // The buffer is 1 to 32767 bytes, and an empty file still asks for one byte. The loop below
  // halves the size until an allocation succeeds; if even one byte fails, buf stays null and the
  // copy is given up.
  unsigned size = length > 32767 ? 32767u : static_cast<unsigned>(length < 1 ? 1 : length);
  char* buf = nullptr;
  while (size > 0 && (buf = static_cast<char*>(crt::malloc(size))) == nullptr) size /= 2;
  int result = NP_kOk;
  if (buf == nullptr) {
    ERROR_MESSAGE(tx::INSUFFICIENT_MEM);
    result = NP_kNoMemory;
  }
  long copied = 0;
  while (result == NP_kOk) {
    const int n = crt::read(in, buf, size);
    if (n < 0) {
      ERROR_MESSAGE(tx::FREAD_ERROR, {source});
      result = NP_kRead;
      break;
    }
    if (n == 0) break;
    // On a full disk DOS writes fewer bytes than asked without reporting an error, so the count is
    // compared.
    if (crt::write(out, buf, static_cast<unsigned>(n)) != n) {
      ERROR_MESSAGE(tx::COPY_ERROR, {source, destination});
      result = NP_kCopy;
      break;
    }
    copied += n;
  }
  if (buf) crt::free(buf);
  if (result == NP_kOk && copied != length) {
    ERROR_MESSAGE(tx::COPY_ERROR, {source, destination});
    result = NP_kCopy;
  }
  if (result == NP_kOk) {
    unsigned date = 0, time = 0;
    // The copy takes over the source's date and time. dates_check depends on this: with the time
    // of copying instead, it would compare against the moment of installation.
    if (crt::getftime(in, &date, &time) != 0) {
      ERROR_MESSAGE(tx::FREAD_ERROR, {source});
      result = NP_kRead;
    } else if (crt::setftime(out, date, time) != 0) {
      ERROR_MESSAGE(tx::FWRITE_ERROR, {destination});
      result = NP_kSetTime;
    }
  }
  crt::close(in);
  // The file is closed even after an error, but a failure to close is reported only if nothing
  // went wrong earlier.
  if (crt::close(out) != 0 && result == NP_kOk) {
    ERROR_MESSAGE(tx::COPY_ERROR, {source, destination});
    result = NP_kCopy;
  }
  if (result == NP_kOk && !ReplaceWith(fresh, dst)) {
    ERROR_MESSAGE(tx::COPY_ERROR, {source, destination});
    result = NP_kCopy;
  }
  if (result != NP_kOk) crt::remove(fresh.c_str());
  return result;
}

// Brings every regular file of one directory up to date in another, without going into
// subdirectories. Both paths must end in "\", because file names are simply appended to them.
int DOS_check_and_copy(const char* source, const char* destination) {
  if (source[0] == '\0') return NP_kOk;   // no such source configured
  if (!DIR_EXISTS(destination) && !MAKE_DIR(destination)) {
    ERROR_MESSAGE(tx::CANT_MAKE_DIR, {destination});
    return NP_kMakeDir;
  }
  // The list is complete before the first copy, so files created on the way can't turn up in the
  // search.
  std::vector<std::string> names;
  crt::find_t f;
  for (int r = crt::findfirst((std::string(source) + "*.*").c_str(), 0, &f); r == 0; r = crt::findnext(&f)) {
    if (IsRegularName(f.name)) names.push_back(f.name);
  }
  // Two kinds of failure are kept apart. If a missing file can't be created the loop stops, while
  // a failed update is remembered and the remaining files are still handled. Either one is
  // returned, and the start-up files are then left unedited.
  int result = NP_kOk;
  int update_failure = NP_kOk;
  for (size_t i = 0; i < names.size() && result == NP_kOk; ++i) {
    const std::string& n = names[i];
    const std::string src = std::string(source) + n, dst = std::string(destination) + n;
    char line[300];
    if (IEquals(n, "VIPX.386")) {
      uint8_t major = 0, minor = 0;
      if (!CheckIPXVersion(&major, &minor)) {
        // CheckIPXVersion accepts any SPX version without the 3Com board, so a refusal at 3.10 or
        // above can only be due to the board, and the message says so.
        if ((major << 8 | minor) >= (3 << 8 | 10)) {
          std::snprintf(line, sizeof line,
                        "\nIPX Version (%d.%d), combined with 3Com 3c503 board,\nnot great enough for %s update.\n"
                        "Contact System Administrator.\n", major, minor, n.c_str());
        } else {
          std::snprintf(line, sizeof line,
                        "\nIPX Version (%d.%d) not great enough for %s update.\nContact System Administrator.\n",
                        major, minor, n.c_str());
        }
        NP_Print(line);
        // A refused VIPX.386 is skipped without counting as a failure.
        continue;
      }
    }
    if (!FILE_EXISTS(dst)) {
      std::snprintf(line, sizeof line, "%s CREATED\n", dst.c_str());
      NP_Print(line);
      result = COPY_FILE(src.c_str(), dst.c_str());
    } else if (dates_check(src.c_str(), dst.c_str())) {
      const int r = COPY_FILE(src.c_str(), dst.c_str());
      if (r == NP_kOk) {
        std::snprintf(line, sizeof line, "%s UPDATED\n", dst.c_str());
        NP_Print(line);
      } else if (update_failure == NP_kOk) {
        update_failure = NP_kCopy;   // the installed file stays; the others go on
      }
    }
  }
  if (result != NP_kOk) return result < 0 ? NP_kCopy : result;
  return update_failure;
}

int INSTALL_FILES(int mode) {
  if (mode != 1) return NP_kOk;
  NP_State& s = NP_S();
  if (const int r = DOS_check_and_copy(s.src_dos, s.dest_dos); r != NP_kOk) return r;
  if (s.dest_win[0] == '\0') {
    NP_Print("WIN.COM not found in PATH.\nWindows pump will not be installed.\n");
    return NP_kOk;
  }
  // The Windows pump's files share the pump directory with the DOS pump. Only the contents of its
  // SYSTEM subdirectory go to Windows itself.
  if (const int r = DOS_check_and_copy(s.src_win, s.dest_dos); r != NP_kOk) return r;
  if (s.src_win[0] == '\0') return NP_kOk;
  std::string system = std::string(s.dest_win) + "SYSTEM\\";
  // If Windows has no SYSTEM directory next to WIN.COM, or it lies on a network drive, the files
  // go beside WIN.COM instead.
  if (!DIR_EXISTS(system) || IS_NETWORK_DRIVE(system)) system = s.dest_win;
  return DOS_check_and_copy((std::string(s.src_win) + "SYSTEM\\").c_str(), system.c_str());
}

// Copies the file under the first free numbered extension: "C:\AUTOEXEC.BAT" becomes
// "C:\AUTOEXEC.001", or ".002" if that is taken. Earlier backups are never overwritten. The backup
// buffer must hold NP_kDirSize bytes.
int BACKUP_FILE(const char* file, char* backup) {
  std::string base = file;
  const size_t slash = base.find_last_of("\\:");
  // The search starts at the last backslash or colon, so a dot in a directory name isn't taken for
  // the extension.
  const size_t dot = base.find('.', slash == std::string::npos ? 0 : slash);
  if (dot != std::string::npos) base.resize(dot);
  for (int n = 1; n <= 999; ++n) {
    char ext[8];
    std::snprintf(ext, sizeof ext, ".%03d", n);
    const std::string name = base + ext;
    if (crt::access(name.c_str(), 0) == 0) continue;
    Copy(backup, NP_kDirSize, name);
    return COPY_FILE(file, name.c_str());
  }
  ERROR_MESSAGE(tx::CANT_BACKUP, {file});
  return NP_kBackup;
}

char OK_TO_MODIFY(const char* file, int kind) {
  char line[160];
  std::snprintf(line, sizeof line, "\nNODEPREP needs to modify %s\n", file);
  NP_Print(line);
  NP_Print("         to insert the startup command for the\n");
  NP_Print(kind == 1 ? "         DOS pump TSR to load automatically.\n" : "         Windows pump to load automatically.\n");
  NP_Print("(Y)es    - Go ahead and modify\n");
  NP_Print("(N)o     - Do not modify\n");
  NP_Print("(B)ackup - Modify the backup copy\n");
  return AskKey("Incorrect answer\n", "YNB");
}

// Marks the start-up file with 2 in start_mod, index 0 for DOS and 1 for OS/2, when it is missing
// or doesn't start the pump. When the command is found the mark is left as it was.
int SEARCH_STARTUP_FILE(INSTALL_INFO* info, int system) {
  NP_State& s = NP_S();
  const char* file = system == 1 ? s.dos_startup : s.os2_startup;
  const char* program = system == 1 ? s.dos_pump : s.os2_pump;
  uint8_t& mod = info->start_mod[system == 1 ? 0 : 1];
  if (!FILE_EXISTS(file)) {   // a start-up file still to be made
    mod = 2;
    return NP_kOk;
  }
  FILE_BUF f;
  if (const int r = READ_FILE(file, &f); r != NP_kOk) return r;
  uint16_t ls = 0, ll = 0, cs = 0, cl = 0;
  int found = 0;
  FIND_COMMAND(&f, program, &ls, &ll, &cs, &cl, &found);
  // A batch file may start a program without its extension, so the name is tried again without it
  // before the command counts as absent.
  if (!found) {
    std::string bare = program;
    if (const size_t dot = bare.rfind('.'); dot != std::string::npos) {
      bare.resize(dot);
      FIND_COMMAND(&f, bare.c_str(), &ls, &ll, &cs, &cl, &found);
    }
  }
  if (!found) mod = 2;
  CLOSE_FILE(&f);
  return NP_kOk;
}

int INSERT_STARTUP_COMMAND(const char* file, const char* command) {
  MESSAGE(0, 0, tx::MODIFYING_FILE, {file});
  FILE_BUF f;
  if (FILE_EXISTS(file)) {
    if (const int r = READ_FILE(file, &f); r != NP_kOk) return r;
  } else {
    f = FILE_BUF{};
    Copy(f.name, sizeof f.name, file);
    // A file that doesn't exist yet starts as an empty buffer with its own allocation, so the
    // appending, writing and closing below work the same for both cases.
    f.buf = static_cast<char*>(crt::calloc(1, 1));
    if (f.buf == nullptr) {
      ERROR_MESSAGE(tx::INSUFFICIENT_MEM);
      return NP_kNoFileMemory;
    }
  }
  // The start of the sign-on text decides which pump name appears in the REM line.
  const bool ours = std::strncmp(NP_Text(tx::SIGNON), "Quillet", 7) == 0;
  const std::string first = std::string("\nREM Startup command for the ") +
                            (ours ? "Morvane DOS Client Pump" : "Halvik DOS Client Pump");
  END_OF_FILE(&f);
  // Each step runs only if the one before succeeded, so WRITE_FILE sees the complete block or
  // isn't reached at all.
  int r = APPEND_LINE(&f, first.c_str());
  if (r == NP_kOk) r = APPEND_LINE(&f, "REM This MUST be placed after the start of your local IPX!!");
  if (r == NP_kOk) r = APPEND_LINE(&f, command);
  if (r == NP_kOk) r = WRITE_FILE(&f);
  if (r == NP_kOk) {
    MESSAGE(0, 0, tx::UPDATE_SUCCESS);
    MESSAGE(0, 0, tx::NEWLINE);
  }
  CLOSE_FILE(&f);
  return r;
}

// Offers to add the pump's start command if the search marked the DOS start-up file. The backup is
// made for both Y and B. Y then edits the original, while B edits the backup and leaves the
// original as it was.
int CHECK_STARTUP_FILES(INSTALL_INFO* info) {
  NP_State& s = NP_S();
  if (info->start_mod[0] != 2) return NP_kOk;
  const char answer = OK_TO_MODIFY(s.dos_startup, 1);
  if (answer == 'N') return NP_kOk;
  std::string target = s.dos_startup;
  if (FILE_EXISTS(s.dos_startup)) {
    char backup[NP_kDirSize] = {};
    if (const int r = BACKUP_FILE(s.dos_startup, backup); r != NP_kOk) return r;
    MESSAGE(0, 0, tx::BACKUP_CREATED, {s.dos_startup, backup});
    if (answer == 'B') target = backup;
  } else if (answer == 'B') {
    // Nothing to back up: the new file goes under the first backup name.
    std::string base = target.substr(0, target.rfind('.'));
    target = base + ".001";
  }
  // dest_dos is a full path only after CHECK_NODEPREP_DIR, so the command names drive and
  // directory and doesn't depend on PATH.
  const std::string command = std::string(s.dest_dos) + s.dos_pump;
  return INSERT_STARTUP_COMMAND(target.c_str(), command.c_str());
}

// Adds the Windows pump to the run= line of WIN.INI, with the same Y, N and B answers as for the
// DOS file. It must be called only when dest_win is set, and a WIN.INI that can't be read ends it
// with that error.
int CHECK_WINDOWS_FILES() {
  NP_State& s = NP_S();
  const std::string file = std::string(s.dest_win) + "win.ini";
  const std::string command = std::string(s.dest_dos) + s.win_pump;
  FILE_BUF f;
  if (const int r = READ_FILE(file.c_str(), &f); r != NP_kOk) return r;
  int run = -1, section = -1;
  FindRunLine(f, &run, &section);
  // The command may stand anywhere among the programs on the run= line, in either case. This keeps
  // a second run from adding it again.
  const bool present = run >= 0 && Upper(LineAt(f, static_cast<uint16_t>(run))).find(Upper(command)) != std::string::npos;
  CLOSE_FILE(&f);
  if (present) return NP_kOk;
  const char answer = OK_TO_MODIFY(file.c_str(), 2);
  if (answer == 'N') return NP_kOk;
  char backup[NP_kDirSize] = {};
  if (const int r = BACKUP_FILE(file.c_str(), backup); r != NP_kOk) return r;
  MESSAGE(0, 0, tx::BACKUP_CREATED, {file.c_str(), backup});
  const std::string target = answer == 'B' ? std::string(backup) : file;
  MESSAGE(0, 0, tx::MODIFYING_FILE, {target.c_str()});
  if (const int r = READ_FILE(target.c_str(), &f); r != NP_kOk) return r;
  // The buffer was closed before the question and the target may be the backup, so the positions
  // are looked up again in the text that will be edited.
  FindRunLine(f, &run, &section);
  int r = NP_kOk;
  if (run >= 0) {
    const std::string line = LineAt(f, static_cast<uint16_t>(run));
    // The extended line, with its separating blank, must stay below 335 characters. A line of 290
    // and a command of 40 make 331 and pass; a line of 300 makes 341 and is refused, with the file
    // unchanged.
    if (line.size() + 1 + command.size() >= kWinIniLine) {
      ERROR_MESSAGE(tx::INSUFFICIENT_MEM);
      r = NP_kNoMemory;
    } else {
      f.index = static_cast<uint16_t>(run);
      // The pump goes after the programs already listed, which stay on the line.
      r = REPLACE_LINE(&f, (line + " " + command).c_str());
    }
  } else if (section >= 0) {
    f.index = static_cast<uint16_t>(section);
    r = INSERT_TEXT(&f, ("run=" + command).c_str(), true);
  } else {
    // No [windows] section: one is added at the end, so the entry is where Windows reads it.
    f.index = f.size;
    r = INSERT_TEXT(&f, ("[windows]\nrun=" + command).c_str(), true);
  }
  if (r == NP_kOk) r = WRITE_FILE(&f);
  if (r == NP_kOk) {
    MESSAGE(0, 0, tx::UPDATE_SUCCESS);
    MESSAGE(0, 0, tx::NEWLINE);
  }
  CLOSE_FILE(&f);
  return r;
}

// Negative codes are failures and get the note that the installation is incomplete. A user who
// declines ends with NP_kOk and doesn't see it.
int NODEPREP_EXIT(int code) {
  if (code < 0) {
    MESSAGE(0, 0, tx::INSTALL_INCOMPLETE);
    MESSAGE(0, 0, tx::NEWLINE);
  }
  crt::flushall();
  return code;
}

int NODEPREP_Main(int argc, const char* const* argv) {
  INIT_DATA(argc > 0 ? argv[0] : nullptr);
  NP_State& s = NP_S();
  // The texts are loaded before the first MESSAGE, which refers to them by number.
  if (const int r = INIT_STRINGS(s.strings_file); r != NP_kOk) return NODEPREP_EXIT(r);
  MESSAGE(0, 0, tx::SIGNON, {NP_kVersion});
  MESSAGE(0, 0, tx::COPYRIGHT);
  MESSAGE(0, 0, tx::NEWLINE);
  if (!DRIVE_EXISTS("C:") && !DRIVE_EXISTS("D:")) {
    NP_Print("No C or D drive found\n");
    return NODEPREP_EXIT(NP_kOk);
  }
  if (const int r = READ_CONFIG_FILE(); r != NP_kOk) return NODEPREP_EXIT(r);
  // The command line comes after the configuration file, so it has the last word on any setting
  // that both make.
  if (const int r = PARSE_COMMAND_LINE(argc, argv, &s.info); r != NP_kOk) return NODEPREP_EXIT(r);
  // ChooseDrive and the assignment after it overwrite only the first character, so default_dir
  // must already begin with a drive letter and a colon.
  if (s.default_dir[0] == '\0' || s.default_dir[1] != ':') {
    ERROR_MESSAGE(tx::INVALID_DEST_PATH, {s.default_dir});
    return NODEPREP_EXIT(NP_kInvalidDest);
  }
  const char drive = ChooseDrive();
  if (drive == 'N') return NODEPREP_EXIT(NP_kOk);
  s.default_dir[0] = drive;
  // From here on the destinations in the state are full paths, as the copying and both edits
  // require.
  if (const int r = GET_INSTALL_INFO(&s.info); r != NP_kOk) return NODEPREP_EXIT(r);
  // The start-up files name the pumps only once the pumps are in place.
  if (const int r = INSTALL_FILES(1); r != NP_kOk) return NODEPREP_EXIT(r);
  if (const int r = CHECK_STARTUP_FILES(&s.info); r != NP_kOk) return NODEPREP_EXIT(r);
  if (s.dest_win[0] != '\0') {
    if (const int r = CHECK_WINDOWS_FILES(); r != NP_kOk) return NODEPREP_EXIT(r);
  }
  return NODEPREP_EXIT(NP_kOk);
}

KV_PROGRAM_END
