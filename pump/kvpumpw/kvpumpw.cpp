// KVPumpW: program start, the main window, the pump start, the Pump Parameters and About
// dialogs, the status dialog with its log, and the exit (see kvpumpw.h).
//
// KVPump.CFG is read into the front end's parameters; the start record handed to the engine and
// the RPC server is a copy made at the pump start, so a rename while the pump runs only changes
// the file (and takes effect the next time KVPumpW starts).
#include "pump/kvpumpw/kvpumpw.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/threads/os_thread.h"
#include "common/util/datetime.h"
#include "common/util/pwd.h"
#include "netlib/nlimport/nlimport.h"
#include "platform/netware/client/nwipxspx.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/menu.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/resource.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"
#include "pump/kvpumpw/internal.h"
#include "pump/kvpumpw/wsl.h"
#include "pump/pcp_xfer.h"
#include "pump/pmp_engine.h"
#include "pump/rpcs_server.h"
#include "pump/stm_stream.h"

// Runs the workstation pump behind one window, with its state in a single per-thread record.
// WinMain creates the window, whose WM_CREATE checks the environment and builds the status dialog;
// a start message sent afterwards obtains the parameters, connects the engine through hooks and
// brings up the threads and the RPC server. From then on the message loop alternates between
// window messages, a yield to the other threads and a refresh of the status fields. Every exit
// request goes through WPUMP_Exit, which stops these parts in a fixed order and posts the quit
// message that ends the loop.
KV_PROGRAM_BEGIN
namespace {

// Registration, window creation and the search for a running instance must all use this same class
// name.
constexpr win::LPCSTR kClassName = "BLDWPUMP";
constexpr win::LPCSTR kProduct = "Kestrova KV";
constexpr win::LPCSTR kPumpWord = "Client Pump";
constexpr win::LPCSTR kConfigName = "KVPump.CFG";
constexpr win::LPCSTR kProgramName = "KVPUMPW";
constexpr win::LPCSTR kErrorCaption = "KVPumpW Error";
constexpr win::LPCSTR kLoaderTitle = "Vezuze NetWare SPX RPC";
constexpr win::LPCSTR kOldLoaderTitle = "Netware (SPX) RPC";
constexpr win::LPCSTR kVersion = "1.20 (0494)-26";
constexpr win::UINT kWarning = win::MB_OK | win::MB_ICONEXCLAMATION;
// 47 characters, which leaves the last of a field's 48 bytes for the terminating NUL.
constexpr size_t kMaxName = PMP_kNameSize - 1;

// Indexed by operation type: 0 stands for no operation, and the last entry, 7, also takes every
// value outside the table.
const char* const kStatusTexts[] = {"Idle",    "Backup In Progress",         "Restore In Progress",
                                    "Compare In Progress", "Enumerating", "Data Potential In Progress",
                                    "Offline", "Unknown"};

// Window procedures and hooks carry no context argument, so they all reach this state through t.
// WinMain replaces it as a whole at each start.
struct FrontEnd {
  win::HINSTANCE instance = 0;
  win::HWND main = 0;
  win::HWND layout = 0;
  pmp_tConfig params{};            // as in KVPump.CFG, changed by the Pump Parameters dialog
  pmp_tConfig record{};            // the start record the engine and the server run with
  char dir[144] = {};              // the program's directory, ending in "\" (empty: current)
  bool read_only = false;
  bool no_watchdog = false;
  // Major version in the high byte, minor in the low one: 3.10 is kept as 0x030A.
  uint16_t spx_version = 0;
  // Set at the end of a successful WM_CREATE; WinMain sends the start message only when it is
  // true.
  bool checks_passed = false;
  // True only between a successful pmp_Init and pmp_Shutdown; pmp_Engine is not called for the
  // operation list outside that span.
  bool engine_running = false;
  bool threads_running = false;
  bool ended = false;
  // -1 differs from the idle state 0, so the first refresh writes the status fields.
  int last_state = -1;
  ZNT_tDateTime last_backup{};
  ZNT_tDateTime shown_backup{};
  // Stays false until a backup completes in this run, which keeps the dialog's initial text in
  // place.
  bool backup_noted = false;
  bool backup_shown = false;
};
thread_local FrontEnd t;

// With an empty directory this is the bare file name, which is then looked up in the current
// directory.
std::string ConfigPath() { return std::string(t.dir) + kConfigName; }

void Title(win::HWND hwnd, const char* name) {
  char title[160];
  if (name == nullptr) {
    win::wsprintf(title, "%s %s", kProduct, kPumpWord);
  } else {
    std::snprintf(title, sizeof title, "%s %s - %s", kProduct, kPumpWord, name);
  }
  win::SetWindowText(hwnd, title);
}

// "-r" / "/r" and "-w" / "/w" anywhere in the lower-cased command line.
void ReadSwitches(const char* command_line) {
  std::string line = command_line ? command_line : "";
  for (char& c : line) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // Each letter needs its own sign: "/RW" sets read_only, but not no_watchdog, since neither "-w"
  // nor "/w" occurs in it.
  t.read_only = line.find("-r") != std::string::npos || line.find("/r") != std::string::npos;
  t.no_watchdog = line.find("-w") != std::string::npos || line.find("/w") != std::string::npos;
}

// Probes SPX and lets go of it again at once; only the version number is kept, for the About box.
bool CheckSpx() {
  uint32_t task = 0;
  uint8_t major = 0, minor = 0;
  uint16_t max_conn = 0, avail = 0;
  const int r = nw::nwipxspx::SPXInitialize(&task, 5, 576, &major, &minor, &max_conn, &avail);
  // SPXInitialize reports an installed SPX with 0xFF, so here the nonzero value is the success
  // case.
  if (r == 0xFF) {
    t.spx_version = static_cast<uint16_t>((major << 8) | minor);
    nw::nwipxspx::IPXSPXDeinit(task);
    return true;
  }
  win::MessageBox(0,
                  "Could not initialize SPX.  Before continuing, insure that:\n\n"
                  "  1.  The IPX/SPX driver is v3.10 or above (IPX or IPXODI)\n"
                  "  2.  The Netware Workstation Shell is loaded (NETX or VLM)\n"
                  "  3.  The VIPX.386 driver is loaded in SYSTEM.INI",
                  kErrorCaption, kWarning);
  return false;
}

// kOld also covers a loader that was started but does not show the current window title.
enum class Loader { kRuns, kOld, kMissing };

// Searches for a running loader before starting one, so that no second copy is launched.
Loader FindLoader() {
  if (win::FindWindow("NLSTART", kLoaderTitle) != 0) return Loader::kRuns;
  if (win::FindWindow("NLSTART", kOldLoaderTitle) != 0) return Loader::kOld;
  // WinExec reports failure with values below 32; anything else is an instance handle.
  if (win::WinExec("nlstart.exe", win::SW_SHOWMINIMIZED) < 32) return Loader::kMissing;
  return win::FindWindow("NLSTART", kLoaderTitle) != 0 ? Loader::kRuns : Loader::kOld;
}

// Only a missing loader stops the program. An old one brings up a warning and the start goes on.
bool CheckLoader() {
  switch (FindLoader()) {
    case Loader::kRuns: return true;
    case Loader::kOld:
      win::MessageBox(0,
                      "Using old versions of NLSTART.EXE and\nNLTRANS.DLL.  Update your system with the\n"
                      "latest version as soon as possible",
                      kErrorCaption, kWarning);
      return true;
    case Loader::kMissing:
      win::MessageBox(0, "Couldn't find Kelvan SPX Driver", kProduct, kWarning);
      return false;
  }
  return false;
}

// Stores the window for later message boxes and derives the directory in which the configuration
// and help files are looked up. If the program name does not occur in the path, the directory
// stays empty.
bool SetupDirectory(win::HWND hwnd) {
  t.main = hwnd;
  WSL_SetMainWindow(hwnd);
  char path[144] = {};
  if (win::GetModuleFileName(t.instance, path, sizeof path) == 0) {
    win::MessageBox(0, "Couldn't retrieve path of executable", kProduct, kWarning);
    return false;
  }
  std::string upper = path;
  // The search runs on an upper-cased copy because the path may come in any case; positions found
  // there also hold for the original.
  win::AnsiUpperBuff(upper.data(), static_cast<win::UINT>(upper.size()));
  const size_t at = upper.find(kProgramName);
  t.dir[0] = '\0';
  if (at != std::string::npos) {
    std::string dir(path, at);
    while (!dir.empty() && dir.back() == '\\') dir.pop_back();
    // Ends the directory in exactly one separator: "C:\KV\" was stripped to "C:\KV" and gets one
    // back, so file names can be appended directly.
    dir += "\\";
    std::snprintf(t.dir, sizeof t.dir, "%s", dir.c_str());
  }
  return true;
}

// Does nothing while there is no status dialog, so callers may log at any time. Text arrives in
// the OEM character set and is converted for the window; beyond 511 characters it is cut.
void AppendLog(const char* line) {
  if (t.layout == 0) return;
  char ansi[512];
  std::snprintf(ansi, sizeof ansi, "%s", line);
  win::OemToAnsi(ansi, ansi);
  const win::HWND list = win::GetDlgItem(t.layout, WPUMP_kLogList);
  // The list box does not sort, so the new line goes to the end and index 0 is the oldest. A
  // negative result means the line was not added.
  const win::LRESULT at = win::SendMessage(list, win::LB_ADDSTRING, 0, static_cast<win::LPARAM>(win::FarPtrFrom(ansi)));
  if (at >= 0) win::SendMessage(list, win::LB_SETCURSEL, static_cast<win::WPARAM>(at), 0);
  // A call adds at most one line, so removing one is enough to keep the limit: the 101st line
  // pushes out the first.
  if (win::SendMessage(list, win::LB_GETCOUNT, 0, 0) > WPUMP_kLogLines) {
    win::SendMessage(list, win::LB_DELETESTRING, 0, 0);
  }
}

// A line for the log list: line ends in front are skipped (the engine starts some lines with
// one), then the text is cut at its next line end; nothing is left of a bare line end.
void LogText(const char* text) {
  while (*text == '\n' || *text == '\r') ++text;
  // For "\nJob done\r\nmore" the leading line end is already skipped, n is 8 and only "Job done"
  // is logged.
  const size_t n = std::strcspn(text, "\r\n");
  if (n == 0) return;
  AppendLog(std::string(text, n).c_str());
}

// The engine's debug lines go to the debugger output and not to the log list.
void DebugText(const char* text) { win::OutputDebugString(text); }

// Shows the start record and not the edited parameters, so the window keeps the name the pump is
// running under after a rename in the dialog.
void ShowIdentity() {
  if (t.layout == 0) return;
  // A name of 47 characters and the 12 of " (read-only)" need 60 bytes with the NUL.
  char name[80];
  std::snprintf(name, sizeof name, "%s%s", t.record.name, t.read_only ? " (read-only)" : "");
  win::OemToAnsi(name, name);
  win::SetDlgItemText(t.layout, WPUMP_kFieldName, name);
  char server[PMP_kNameSize + 8];
  std::snprintf(server, sizeof server, "%s", t.record.server[0] ? t.record.server : "<NONE>");
  win::OemToAnsi(server, server);
  win::SetDlgItemText(t.layout, WPUMP_kFieldServer, server);
}

// Null means that the engine is not running or has no work; both the status display and the exit
// question depend on this.
const pmp_tOperation* FirstOperation() {
  const pmp_tEngine* e = t.engine_running ? pmp_Engine() : nullptr;
  if (e == nullptr || LST_IsEmpty(&e->operations)) return nullptr;
  // The cast requires the list node to be at the very start of pmp_tOperation.
  return reinterpret_cast<const pmp_tOperation*>(LST_Head(&e->operations));
}

// Both ends are clamped to "Unknown": -1 and 9 each give index 7. The caller must have checked
// that the status dialog exists.
void SetStatusText(int state) {
  const int index = state < 0 ? 7 : state > 7 ? 7 : state;
  win::SetDlgItemText(t.layout, WPUMP_kFieldStatus, kStatusTexts[index]);
}

// Called on every pass of the message loop, so it writes to the controls only when something has
// changed; otherwise they would be redrawn continually.
void RefreshStatus() {
  if (t.layout == 0) return;
  // backup_shown is needed besides the comparison, because shown_backup holds no displayed time
  // before the first backup.
  if (t.backup_noted && (!t.backup_shown || std::memcmp(&t.last_backup, &t.shown_backup, sizeof t.last_backup) != 0)) {
    char text[kDT_FormatSize];
    DT_Format(text, &t.last_backup);
    win::SetDlgItemText(t.layout, WPUMP_kFieldLastBackup, text);
    t.shown_backup = t.last_backup;
    t.backup_shown = true;
  }
  const pmp_tOperation* op = FirstOperation();
  // The texts follow the kind of operation (backup 1 ... offline 6).
  const int state = op ? op->type : 0;
  if (state == t.last_state) return;
  t.last_state = state;
  SetStatusText(state);
  // Label and field are set or cleared together, so "Accessed by:" does not stand without a name.
  if (op != nullptr && op->requester[0] != '\0') {
    char who[PMP_kNameSize];
    std::snprintf(who, sizeof who, "%s", op->requester);
    win::OemToAnsi(who, who);
    win::SetDlgItemText(t.layout, WPUMP_kFieldAccessor, who);
    win::SetDlgItemText(t.layout, WPUMP_kLabelAccessor, "Accessed by:");
  } else {
    win::SetDlgItemText(t.layout, WPUMP_kFieldAccessor, "");
    win::SetDlgItemText(t.layout, WPUMP_kLabelAccessor, "");
  }
}

// BeginPaint and EndPaint mark the area as painted. The dialog procedures report WM_PAINT as
// handled, so without this pair the message would keep coming back.
void PaintDialog(win::HWND dialog) {
  win::PAINTSTRUCT ps;
  const win::HDC dc = win::BeginPaint(dialog, &ps);
  WSL_Paint3DFrames(dialog, dc);
  win::EndPaint(dialog, &ps);
}

// Fits the log list into the part of the window below the status group; it runs on every WM_SIZE,
// and layout may be 0 then.
void PlaceLog(win::HWND hwnd) {
  WSL_FillClient(hwnd);
  if (t.layout == 0) return;
  win::RECT client, group;
  win::GetClientRect(hwnd, &client);
  win::GetWindowRect(win::GetDlgItem(t.layout, WPUMP_kGroupStatus), &group);
  // A client area of 400 by 300 gives a list of 380 by 105, with 10 pixels free on either side. In
  // a small window the values go negative and are raised to 0 below: a height of 150 would give
  // -45.
  const int width = client.right - 20, height = client.bottom - 195;
  win::MoveWindow(win::GetDlgItem(t.layout, WPUMP_kLogList), 10, (group.bottom - group.top) + 100,
                  width > 0 ? width : 0, height > 0 ? height : 0, win::TRUE);
}

// The pump start: parameters, engine, threads, server.
void StartPump(win::HWND hwnd) {
  // A missing file, an unusable one and one without a name all lead to the dialog.
  const int16_t read = WPUMP_ReadConfig(&t.params);
  if (read != 0 || t.params.name[0] == '\0') {
    // With an empty name the dialog treats the entry as a first one and leaves out the notice
    // about the next start.
    if (read != 0) t.params = pmp_tConfig{};
    win::DialogBox(t.instance, "TEST", hwnd, &BLD_PROMPTDLGPROC);
  }
  // The name is still empty when the user cancelled the dialog; a pump cannot register without
  // one, so the program ends.
  if (t.params.name[0] == '\0') {
    WPUMP_Exit();
    return;
  }
  t.record = t.params;
  t.record.format = PMP_kConfigFormat;
  Title(hwnd, t.record.name);

  // The hooks are set before pmp_Init so that they are in place while the engine starts. They
  // point into t, which is why WPUMP_Exit removes them again.
  PMP_tHooks hooks{};
  hooks.log_line = &LogText;
  hooks.debug_line = &DebugText;
  hooks.note_last_backup = &WPUMP_NoteLastBackup;
  hooks.config = &t.record;
  hooks.program_dir = t.dir;
  PMP_SetHooks(&hooks);
  // engine_running is still false here, so WPUMP_Exit skips the engine's shutdown.
  if (pmp_Init() != 0) {
    win::MessageBox(0, "PUMP Initialize Failed !", kProduct, kWarning);
    WPUMP_Exit();
    return;
  }
  t.engine_running = true;
  pmp_Engine()->read_only = t.read_only ? 1 : 0;
  PCP_SetWatchdog(!t.no_watchdog);
  t.threads_running = OS_InitThreads() == 0;

  WPUMP_LogMessage("Registering PUMP as %s%s", t.record.name, t.read_only ? " (read-only)" : "");
  if (t.record.server[0] != '\0') WPUMP_LogMessage("This pump's preferred server: %s", t.record.server);

  // The state is set before the server starts, since the loop below yields for as long as it is
  // negative. A start that returns 0 is marked as ended here.
  RPCS_SetState(RPCS_kStarting);
  if (RPCS_StartServer(&t.record) == 0) RPCS_SetState(RPCS_kEnded);
  while (RPCS_GetState() < 0) OS_Yield();
  // Any final state but 0 is only logged; the engine and the window stay up.
  if (RPCS_GetState() != 0) WPUMP_LogMessage("Error initializing RPC Server Thread.  Aborting.\n\r");
  ShowIdentity();
}

// PeekMessage does not block, so the other threads and the status get their turn even when no
// message is waiting. On WM_QUIT the caller's msg keeps the exit code in wParam.
void MessageLoop(win::MSG* msg) {
  for (;;) {
    if (win::PeekMessage(msg, 0, 0, 0, win::PM_REMOVE)) {
      if (msg->message == win::WM_QUIT) return;
      // A message that the filter claims must not be dispatched a second time.
      if (!WSL_FilterMessage(msg)) {
        win::TranslateMessage(msg);
        win::DispatchMessage(msg);
      }
    }
    if (t.threads_running) OS_Yield();
    RefreshStatus();
  }
}

bool RegisterMainClass() {
  win::WNDCLASS wc;
  wc.style = win::CS_DBLCLKS;
  wc.lpfnWndProc = &BLDMAINWNDPROC;
  wc.hInstance = t.instance;
  wc.hIcon = win::LoadIcon(t.instance, "WPUMP");
  wc.hCursor = win::LoadCursor(0, win::IDC_ARROW);
  // Windows accepts a system colour's index plus one in place of a brush handle.
  wc.hbrBackground = static_cast<win::HBRUSH>(win::COLOR_WINDOW + 1);
  wc.lpszMenuName = win::MAKEINTRESOURCE(2);
  wc.lpszClassName = kClassName;
  return win::RegisterClass(&wc) != 0;
}

// Dialog text is ANSI, while the stored parameters are OEM; the display functions above convert
// the other way.
void FieldText(const char* in, char* out, size_t size) {
  std::snprintf(out, size, "%s", in);
  win::AnsiToOem(out, out);
}

// OK of the Pump Parameters dialog; false keeps the dialog.
bool AcceptParameters(win::HWND dialog) {
  char name[257] = {};
  win::GetDlgItemText(dialog, WPUMP_kEditName, name, sizeof name);
  if (name[0] == '\0') {
    win::MessageBox(dialog, "Please enter a valid pump name.", "KVPumpW", win::MB_OK);
    return false;
  }
  win::AnsiToOem(name, name);
  // A name is already set when the dialog was opened from the menu of a running pump, which goes
  // on with its own copy.
  if (t.params.name[0] != '\0') {
    win::MessageBox(dialog, "The new name and password will take effect the next time you start KVPumpW.", "KVPumpW",
                    win::MB_OK);
  }
  // Clearing first leaves NULs behind a shorter new name, and copying at most 47 bytes keeps the
  // last one as terminator.
  std::memset(t.params.name, 0, sizeof t.params.name);
  std::memcpy(t.params.name, name, std::min(std::strlen(name), kMaxName));
  char password[PMP_kPasswordSize + 1] = {};
  win::GetDlgItemText(dialog, WPUMP_kEditPassword, password, sizeof password);
  // The scrambling is keyed by the name, so the new name must already be stored. A password
  // scrambled under the old name would not match it.
  WPUMP_ScramblePassword(password, t.params.name, t.params.password);
  std::memset(password, 0, sizeof password);
  char server[PMP_kNameSize] = {};
  win::GetDlgItemText(dialog, WPUMP_kEditServer, server, sizeof server);
  std::memset(t.params.server, 0, sizeof t.params.server);
  FieldText(server, t.params.server, sizeof t.params.server);
  t.params.format = PMP_kConfigFormat;
  WPUMP_WriteConfig(&t.params);
  return true;
}

void Help(win::HWND hwnd) {
  const std::string file = std::string(t.dir) + "vududud.hlp";
  if (!win::WinHelp(hwnd, file.c_str(), win::HELP_INDEX, 0)) {
    win::MessageBox(hwnd, "Error in WinHelp function", "Error", win::MB_OK);
  }
}

}  // namespace

// --- KVPump.CFG ---------------------------------------------------------------------------------

void WPUMP_EncodeConfig(const pmp_tConfig* c, uint8_t out[sizeof(pmp_tConfig)]) {
  std::memset(out, 0, sizeof(pmp_tConfig));
  // The fields follow each other without gaps: format at 0, name at 2, password at 50 and server
  // at 82, and 82 + 48 gives the 130 bytes. The cleared buffer supplies the NUL padding.
  PMP_Put16(out, PMP_kConfigFormat);
  std::memcpy(out + 2, c->name, strnlen(c->name, kMaxName));
  std::memcpy(out + 50, c->password, PMP_kPasswordSize);
  std::memcpy(out + 82, c->server, strnlen(c->server, kMaxName));
}

// A wrong format word leaves the record empty except for that word, so callers must check the
// result before using it.
bool WPUMP_DecodeConfig(const uint8_t* b, pmp_tConfig* c) {
  *c = pmp_tConfig{};
  c->format = PMP_Get16(b);
  if (c->format != PMP_kConfigFormat) return false;
  // A name or server of 48 characters (no room for the end) is cut to 47.
  std::memcpy(c->name, b + 2, kMaxName);
  // All 32 bytes are copied, because scrambled data may contain zeros and has no terminator.
  std::memcpy(c->password, b + 50, PMP_kPasswordSize);
  std::memcpy(c->server, b + 82, kMaxName);
  return true;
}

// The result depends on both arguments, so the same password under two names is generally stored
// differently.
void WPUMP_ScramblePassword(const char* password, const char* name, uint8_t out[PMP_kPasswordSize]) {
  std::memset(out, 0, PMP_kPasswordSize);
  // A password of the full 32 characters fills the field with no NUL behind it.
  std::memcpy(out, password, strnlen(password, PMP_kPasswordSize));
  // Upper-casing comes before the scrambling, so "Secret" and "SECRET" are stored as the same
  // bytes.
  win::AnsiUpperBuff(reinterpret_cast<char*>(out), PMP_kPasswordSize);
  char key[PMP_kNameSize + 1] = {};
  PWD_MakeKey(key, name);
  PWD_Scramble(out, PMP_kPasswordSize, reinterpret_cast<const uint8_t*>(key), std::strlen(key));
}

// Decodes into a local record first, so the caller's record is unchanged on every failure.
int16_t WPUMP_ReadConfig(pmp_tConfig* record) {
  const win::HFILE f = win::_lopen(ConfigPath().c_str(), win::OF_READ);
  if (f == win::HFILE_ERROR) return WPUMP_kNoConfig;
  uint8_t bytes[sizeof(pmp_tConfig)] = {};
  const win::UINT got = win::_lread(f, bytes, sizeof bytes);
  win::_lclose(f);
  // Fewer than 130 bytes are refused. Of a longer file only the first 130 are read, and the rest
  // is ignored.
  if (got != sizeof bytes) return WPUMP_kBadConfig;
  pmp_tConfig c;
  if (!WPUMP_DecodeConfig(bytes, &c)) return WPUMP_kBadConfig;
  *record = c;
  return 0;
}

int16_t WPUMP_WriteConfig(const pmp_tConfig* record) {
  // _lcreat empties an existing file, so the old parameters are gone before the new ones are
  // written.
  const win::HFILE f = win::_lcreat(ConfigPath().c_str(), 0);
  if (f == win::HFILE_ERROR) return WPUMP_kNoConfig;
  uint8_t bytes[sizeof(pmp_tConfig)];
  WPUMP_EncodeConfig(record, bytes);
  const win::UINT put = win::_lwrite(f, bytes, sizeof bytes);
  win::_lclose(f);
  return put == sizeof bytes ? 0 : WPUMP_kBadConfig;
}

// --- Log, last backup, exit -------------------------------------------------------------------------

void WPUMP_LogMessage(const char* format, ...) {
  // Formatted text is cut at 511 characters; LogText then drops any line ends the caller put at
  // the end.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  LogText(text);
}

// Installed as an engine hook. It only stores the time and touches no window; the next
// RefreshStatus displays it.
void WPUMP_NoteLastBackup() {
  DT_Now(&t.last_backup);
  t.backup_noted = true;
}

// Shared by the menu, the window's close commands, the end of the Windows session and failed
// starts, so it must cope with any stage of the start. Each part is stopped only if its flag says
// that it runs.
int16_t WPUMP_Exit() {
  if (t.ended) return 0;
  // The question comes before anything is stopped, so a refusal leaves the pump fully working.
  if (t.engine_running && FirstOperation() != nullptr) {
    const int answer = win::MessageBox(t.main, "This client has a job in progress. Do you still want to exit?", kProduct,
                                       win::MB_YESNO | win::MB_ICONQUESTION);
    if (answer != win::IDYES) return WPUMP_kExitRefused;
  }
  if (t.engine_running) {
    STM_DestroyAll();
    // Setting state 1 asks the server to stop, and the loop yields until the server has changed
    // it. The threads must therefore still be alive here; they are killed only further down.
    if (RPCS_GetState() == RPCS_kRunning) {
      RPCS_SetState(1);
      while (RPCS_GetState() == 1) OS_Yield();
    }
    _PCP_FreeAllHandles();
    pmp_Shutdown();
    t.engine_running = false;
  }
  if (t.threads_running) {
    OS_KillAllThreads();
    t.threads_running = false;
  }
  // Taken back only after the engine and threads are gone, since they could use the hooks until
  // then.
  PMP_SetHooks(nullptr);
  t.ended = true;
  win::PostQuitMessage(0);
  return 0;
}

// --- Program ------------------------------------------------------------------------------------------

int KVPUMPW_WinMain(win::HINSTANCE instance, win::HINSTANCE previous, win::LPSTR command_line, int) {
  // Windows passes the handle of an instance that is already running. Its window is brought
  // forward, and this start ends without touching any state.
  if (previous != 0) {
    const win::HWND first = win::FindWindow(kClassName, nullptr);
    if (first != 0) {
      win::BringWindowToTop(first);
      if (win::IsIconic(first)) win::ShowWindow(first, win::SW_RESTORE);
    }
    return 0;
  }
  t = FrontEnd{};
  t.instance = instance;
  ReadSwitches(command_line);
  WSL_Init(instance);
  // Must come before the class registration, which loads the icon from this set; the menu and the
  // dialogs are taken from it later.
  win::RegisterResources("KVPUMPW", WPUMP_Resources());
  if (!RegisterMainClass()) return 0;
  // WM_CREATE runs inside this call, so the checks are finished when it returns, and a failed one
  // yields a window handle of 0.
  const win::HWND hwnd = win::CreateWindow(kClassName, "Kestrova KV Client for Windows", win::WS_OVERLAPPEDWINDOW,
                                           win::CW_USEDEFAULT, 0, win::CW_USEDEFAULT, 0, 0, 0, instance, nullptr);
  win::MSG msg{};
  if (hwnd == 0) {
    WSL_End();
    return 0;
  }
  win::ShowWindow(hwnd, win::SW_SHOWMINIMIZED);
  // SendMessage returns only after StartPump has finished, including a parameter dialog, so the
  // loop begins with the pump started or the quit message posted.
  if (t.checks_passed) win::SendMessage(hwnd, WPUMP_kStartMessage, 0, 0);
  MessageLoop(&msg);
  // The exit only posted the quit message: the window (and its status dialog) go before the
  // task ends, so that nothing of theirs outlives it.
  if (win::IsWindow(hwnd)) win::DestroyWindow(hwnd);
  // The task leaves the network library (the loader keeps it for others).
  NL_RESET();
  WSL_End();
  return static_cast<int>(msg.wParam);
}

win::LRESULT BLDMAINWNDPROC(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  switch (msg) {
    case win::WM_CREATE:
      Title(hwnd, nullptr);
      t.main = hwnd;
      // Evaluated from left to right and stopped at the first failure, so the user sees only one
      // failure message.
      if (!CheckSpx() || !CheckLoader() || !SetupDirectory(hwnd)) {
        WPUMP_Exit();
        // Returning -1 from WM_CREATE makes CreateWindow destroy the window and return 0.
        return -1;
      }
      t.layout = WSL_CreateChildDialog(hwnd, "LAYOUT", &BLD_WPUMPCLIENTCLPROC);
      t.checks_passed = true;
      return 0;
    case WPUMP_kStartMessage:
      StartPump(hwnd);
      return 0;
    case win::WM_COMMAND:
      switch (wparam) {
        case WPUMP_kCmdParameters: win::DialogBox(t.instance, "TEST", hwnd, &BLD_PROMPTDLGPROC); return 0;
        case WPUMP_kCmdExit: WPUMP_Exit(); return 0;
        case WPUMP_kCmdHelp: Help(hwnd); return 0;
        case WPUMP_kCmdAbout: win::DialogBox(t.instance, "ABOUT", hwnd, &BLD_ABOUTDLGPROC); return 0;
        default: return 0;
      }
    case win::WM_SYSCOMMAND:
      // Windows uses the low four bits of the command internally, so they are masked off before
      // the comparison.
      if ((wparam & 0xFFF0) == win::SC_CLOSE) {
        WPUMP_Exit();
        return 0;
      }
      return WSL_DefProc(hwnd, msg, wparam, lparam);
    // The window is not destroyed here: WPUMP_Exit may be refused, and after an accepted exit
    // WinMain destroys it.
    case win::WM_CLOSE:
      WPUMP_Exit();
      return 0;
    case win::WM_QUERYENDSESSION:
      // Answering FALSE keeps Windows from ending the session while the user wants the running job
      // to go on.
      return WPUMP_Exit() == 0 ? win::TRUE : win::FALSE;
    case win::WM_SIZE:
      PlaceLog(hwnd);
      return 0;
    case win::WM_DESTROY:
      win::WinHelp(hwnd, nullptr, win::HELP_QUIT, 0);
      win::PostQuitMessage(0);
      if (t.layout != 0) {
        // Taken off the modeless list before its handle becomes invalid. Setting layout to 0
        // afterwards turns logging and status updates into no-ops.
        WSL_RemoveModeless(t.layout);
        win::DestroyWindow(t.layout);
        t.layout = 0;
      }
      return 0;
    case win::WM_SETCURSOR:
      if (WSL_SetHelpCursor()) return win::TRUE;
      return WSL_DefProc(hwnd, msg, wparam, lparam);
    default:
      // These message numbers are known only at run time and cannot be case labels. The test
      // against 0 keeps WM_NULL from matching a number that is not set.
      if (msg == WSL_ToolbarMessage() && msg != 0) return WSL_kKindOther;
      if (msg == WSL_HelpMessage() && msg != 0) {
        WSL_ShowHelp(hwnd, win::HELP_INDEX, 0);
        return 0;
      }
      return WSL_DefProc(hwnd, msg, wparam, lparam);
  }
}

// Serves both the first start and the menu command. Callers ignore the dialog's result and look at
// t.params, which only an accepted OK changes.
win::BOOL BLD_PROMPTDLGPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  switch (msg) {
    case win::WM_INITDIALOG:
      // The limits match the buffers in AcceptParameters: 47 characters for name and server, 32
      // for the password.
      win::SendDlgItemMessage(dialog, WPUMP_kEditName, win::EM_LIMITTEXT, kMaxName, 0);
      win::SendDlgItemMessage(dialog, WPUMP_kEditPassword, win::WM_SETFONT,
                              static_cast<win::WPARAM>(win::GetStockObject(win::OEM_FIXED_FONT)), 0);
      win::SendDlgItemMessage(dialog, WPUMP_kEditPassword, win::EM_LIMITTEXT, PMP_kPasswordSize, 0);
      win::SendDlgItemMessage(dialog, WPUMP_kEditServer, win::EM_LIMITTEXT, kMaxName, 0);
      return win::TRUE;
    case win::WM_COMMAND:
      if (wparam == win::IDOK) {
        if (AcceptParameters(dialog)) win::EndDialog(dialog, 1);
        return win::TRUE;
      }
      if (wparam == win::IDCANCEL) {
        win::EndDialog(dialog, 2);
        return win::TRUE;
      }
      return win::FALSE;
    case win::WM_CTLCOLOR:
      // For WM_CTLCOLOR the return value is a brush handle and not a plain yes or no.
      return static_cast<win::BOOL>(WSL_CtlColor(wparam, lparam));
    case win::WM_PAINT:
      PaintDialog(dialog);
      return win::TRUE;
    default: return win::FALSE;
  }
}

win::BOOL BLD_ABOUTDLGPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  switch (msg) {
    case win::WM_INITDIALOG: {
      char text[64];
      win::SetDlgItemText(dialog, 10000, "Kestrova KV Client Pump");
      win::wsprintf(text, "Version %s", kVersion);
      win::SetDlgItemText(dialog, 10001, text);
      // Splits the stored word again: 0x030A is shown as 3.10.
      win::wsprintf(text, "Current SPX version: %d.%d", t.spx_version >> 8, t.spx_version & 0xFF);
      win::SetDlgItemText(dialog, 10002, text);
      win::SetDlgItemText(dialog, 10003, "A Kestrova KV component");
      return win::TRUE;
    }
    case win::WM_DRAWITEM: {
      const auto* di = win::FarTo<const win::DRAWITEMSTRUCT>(static_cast<win::DWORD>(lparam));
      if (di != nullptr && di->CtlID == static_cast<win::UINT>(WPUMP_kAboutIcon)) {
        WSL_DrawIcon(static_cast<win::HDC>(di->hDC), "WPUMP", di->rcItem[0], di->rcItem[1]);
      }
      return win::TRUE;
    }
    case win::WM_COMMAND:

      // IDCANCEL arrives from Esc or the system menu, although the dialog has only an OK button.
      if (wparam == win::IDOK || wparam == win::IDCANCEL) {
        win::EndDialog(dialog, 1);
        return win::TRUE;
      }
      return win::FALSE;
    case win::WM_CTLCOLOR:
      return static_cast<win::BOOL>(WSL_CtlColor(wparam, lparam));
    default: return win::FALSE;
  }
}

win::BOOL BLD_WPUMPCLIENTCLPROC(win::HWND dialog, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  switch (msg) {
    case win::WM_INITDIALOG: return win::TRUE;
    case win::WM_CTLCOLOR:
      return static_cast<win::BOOL>(WSL_CtlColor(wparam, lparam));
    case win::WM_PAINT:
      PaintDialog(dialog);
      return win::TRUE;
    default:
      if (msg == WSL_ToolbarMessage() && msg != 0) {
        // A dialog procedure's return value only says whether the message was handled; the actual
        // answer has to be left in DWL_MSGRESULT.
        win::SetWindowLong(dialog, win::DWL_MSGRESULT, WSL_kKindClient);
        return win::TRUE;
      }
      if (msg == WSL_HelpMessage() && msg != 0) {   // F1 on the main window comes here
        WSL_ShowHelp(win::GetParent(dialog), win::HELP_INDEX, 0);
        return win::TRUE;
      }
      return win::FALSE;
  }
}

// Must have run on a machine before the program can be started there by its image name.
void KVPUMPW_RegisterModule() {
  win::ModuleImage m;
  m.entry = "KVPUMPW";
  m.module_name = "KVPUMPW";
  m.win_main = &KVPUMPW_WinMain;
  m.imports = {"NLTRANS.DLL"};
  win::RegisterModuleImage(std::move(m));
}

KV_PROGRAM_END
