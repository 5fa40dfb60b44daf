// KVPumpD's console and main program (see kvpumpd.h).
#include "pump/kvpumpd/kvpumpd.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/threads/os_thread.h"
#include "common/util/datetime.h"
#include "common/util/lst.h"
#include "common/util/pwd.h"
#include "platform/dos/crt/crt.h"
#include "netlib/nldos/nldos.h"
#include "platform/dos/pc/pc.h"
#include "pump/kvpumpd/tm_kernel.h"
#include "pump/kvpumpd/txw.h"
#include "pump/pcp_xfer.h"
#include "pump/pmp_engine.h"
#include "pump/rpcs_server.h"
#include "pump/stm_stream.h"

// Runs the pump's text-mode console, from start-up to the unwinding at its end. DPUMP_Main looks
// for KVTSR and IPX, reads the options, opens the screen and the Thread Manager, gets the
// parameters from the file or the operator, starts the engine and passes control to RunServer.
// That waits for the RPC server and stays in CommandLoop, where PollStatus yields between polls so
// other tasks can work. The functions share one thread-local Console, and the engine reports back
// through hooks that end in the message panes. What was opened is taken down again in a fixed
// order.
KV_PROGRAM_BEGIN
namespace {

namespace crt = dos::crt;

constexpr size_t kMaxName = PMP_kNameSize - 1;
constexpr int kKeyEscape = 27;
constexpr int kKeyEnter = 13;
constexpr int kKeyBackspace = 8;
// Lies above any one-byte code, so a function key cannot be mistaken for a letter: F1 arrives as 0
// and 0x3B and becomes 0x13B.
constexpr int kExtended = 0x100;   // a key read as 0 and a second code
constexpr uint8_t kPaneAttr = 0x17;   // light grey on the main window's blue
// A text-mode cell: the low byte C4 is the horizontal line character, the high byte 1F is white on
// blue.
constexpr uint16_t kRuleCell = 0x1FC4;
constexpr uint8_t kPaneWidth = 78;

// Indexed by DPUMP_StatusIndex: operation types 0 to 6 in order, then "Unknown" at 7 for anything
// else. The order must follow the type numbers.
const char* const kStatusTexts[] = {"Idle",        "Backup In Progress",         "Restore In Progress",
                                    "Compare In Progress", "Enumerating", "Data Potential In Progress",
                                    "Offline",     "Unknown"};

struct Console {
  // Pump parameters.
  char name[PMP_kNameSize];
  // Held in scrambled form at its full fixed size, as it stands in the file; it has no terminator
  // and must not be treated as a string.
  uint8_t password[PMP_kPasswordSize];
  char server[PMP_kNameSize];
  char dir[144];
  int prompt_state;                 // 0 none, 1 asked for by /P, 2 entered
  pmp_tConfig record;
  bool read_only, no_watchdog, debug;
  // KVTSR's handle, or -1 when it is not loaded. Zero or more also turns on the quit after an idle
  // spell.
  int16_t tsr;
  // The screen.
  TXW_tWindow* main;
  TXW_tWindow* debug_win;
  TXW_tWindow* params;
  TXW_tWindow* status;
  TXW_tWindow* backup;
  TXW_tWindow* messages;
  TXW_tWindow* command;
  // The status last drawn. It starts at -1, which no real status equals, so the first poll draws
  // the line.
  int shown_status;
  uint32_t last_activity;
  bool capturing;
  crt::FILE* capture;
  // Makes the first capture of a run start a new file and later ones append to it.
  bool captured_before;
  bool server_started;
  bool quit_refused_shown;
  ZNT_tDateTime last_backup;
  ZNT_tDateTime shown_backup;
  bool backup_noted;
};
thread_local Console c;

// Kept across runs (set from outside before the program starts).
thread_local DPUMP_tServerStart t_server_start = nullptr;

dos::Pc* Pc() { return dos::ThisPc(); }

uint32_t BiosTicks() { return static_cast<uint32_t>(crt::clock_ticks()); }

// --- Keys ------------------------------------------------------------------------------------------

int ReadKey() {
  const int k = crt::getch();
  if (k == 0) return kExtended | crt::getch();
  return k;
}

// Yields until a key is there, so other tasks keep running. StrikeAnyKey goes straight to ReadKey
// instead, as it is also reached before the Thread Manager is open.
int GetKey() {
  while (!crt::kbhit()) OS_Yield();
  return ReadKey();
}

void StrikeAnyKey() {
  DPUMP_LogMessage("Strike any key to exit...");
  ReadKey();
}

void Beep(uint32_t hz, uint16_t ms) {
  dos::Pc* pc = Pc();
  // The timer divides 1193180 Hz: for 1000 Hz the divisor is 1193, or 0x04A9, sent as A9 and then
  // 04. It has to fit in 16 bits, so hz must be at least 19.
  const uint16_t divisor = static_cast<uint16_t>(1193180u / hz);
  pc->Out(0x43, 0xB6);
  pc->Out(0x42, static_cast<uint8_t>(divisor));
  pc->Out(0x42, static_cast<uint8_t>(divisor >> 8));
  // The two low bits of port 61h connect timer channel 2 to the speaker. The other bits belong to
  // other hardware, so they are read and written back unchanged.
  pc->Out(0x61, static_cast<uint8_t>(pc->In(0x61) | 0x03));
  OS_Sleep(ms);
  pc->Out(0x61, static_cast<uint8_t>(pc->In(0x61) & ~0x03));
}

// --- KVTSR and IPX -----------------------------------------------------------------------------

void Multiplex(dos::Regs& r) { Pc()->Int(0x2F, r); }

void TsrCall(uint16_t function) {
  if (c.tsr < 0) return;
  dos::Regs r;
  r.ax = 0x5453;
  r.bx = function;
  r.cx = static_cast<uint16_t>(c.tsr);
  Multiplex(r);
}

// --- Windows of the screen -------------------------------------------------------------------------

void CenterBox(uint8_t width, uint8_t height, int shorter, uint8_t* col, uint8_t* row) {
  uint8_t rows = 0, cols = 0;
  TXW_ScreenSize(&rows, &cols);
  // On a screen of 25 rows a box 15 high goes to row 5. With 10 rows kept for the debug window
  // only 15 are left, the box does not fit with room to spare, and it goes to row 0.
  const int avail_rows = rows - shorter;
  *col = static_cast<uint8_t>(cols > width ? (cols - width) / 2 : 0);
  *row = static_cast<uint8_t>(avail_rows > height ? (avail_rows - height) / 2 : 0);
}

TXW_tWindow* Dialog(uint8_t inner_w, uint8_t inner_h, int style, const char* title, uint16_t extra) {
  uint8_t col = 0, row = 0;
  // Two is added each way for the frame. The result is null when the window could not be opened.
  CenterBox(static_cast<uint8_t>(inner_w + 2), static_cast<uint8_t>(inner_h + 2), 0, &col, &row);
  TXW_tWindow* w = nullptr;
  TXW_Open(col, row, inner_w, inner_h, style, static_cast<uint16_t>(TXW_kTopmost | extra), title, 0, &w);
  return w;
}

TXW_tWindow* Pane(int inner_row, uint8_t rows, uint16_t flags) {
  if (c.main == nullptr) return nullptr;
  TXW_tWindow* w = nullptr;
  if (TXW_Open(c.main->inner_x, static_cast<uint8_t>(c.main->inner_y + inner_row), kPaneWidth, rows, 0,
               static_cast<uint16_t>(TXW_kNoFrame | flags), nullptr, 0, &w) != 0) {
    return nullptr;
  }
  TXW_SetAttr(w, kPaneAttr);
  TXW_Printf(w, "\f");
  return w;
}

void Rule(int inner_row) {
  if (c.main == nullptr) return;
  // The offset counts cells, not bytes: row 2 of a window 78 columns wide starts at cell 156.
  TXW_FillWords(c.main, static_cast<uint16_t>(inner_row * c.main->inner_cols), kRuleCell,
                c.main->inner_cols);
}

void CreateStatusScreen() {
  TXW_Init();
  char title[80];
  std::snprintf(title, sizeof title, "Kestrova KV Pump %s%s", DPUMP_kVersion,
                c.tsr >= 0 ? "   TSR Present" : "");
  uint8_t col = 0, row = 0;
  CenterBox(80, 15, c.debug ? 10 : 0, &col, &row);
  TXW_Open(col, row, 78, 13, 0, 0, title, 0, &c.main);
  if (c.debug) {
    uint8_t rows = 0, cols = 0;
    TXW_ScreenSize(&rows, &cols);
    // Eight inner rows and the frame make the ten rows that CenterBox was told to keep free at the
    // bottom.
    TXW_Open(0, static_cast<uint8_t>(rows - 10), 78, 8, 1, 0, "Debug Output", 0, &c.debug_win);
  }
  // The rules first: drawing the main window paints its whole inner area.
  Rule(2);
  Rule(6);
  Rule(11);
  c.params = Pane(0, 2, 0);
  c.status = Pane(3, 2, 0);
  c.backup = Pane(5, 1, 0);
  TXW_Printf(c.backup, "Last backup:      No backups have completed yet.");
  c.messages = Pane(7, 4, 0);
  c.command = Pane(12, 1, TXW_kCursor);
  TXW_Printf(c.command, "\fCommand>");
}

void DestroyStatusScreen() {
  // Panes are closed before the main window they lie on. Each pointer is then cleared, so messages
  // logged later go to plain printf.
  TXW_tWindow** all[] = {&c.command, &c.messages, &c.backup, &c.status, &c.params, &c.main, &c.debug_win};
  for (TXW_tWindow** w : all) {
    TXW_Close(*w);
    *w = nullptr;
  }
  TXW_RestoreMode();
}

void DrawParams() {
  TXW_Printf(c.params, "\fName:             %s%s\n", c.name, c.read_only ? " (read-only)" : "");
  TXW_Printf(c.params, "Preferred Server: %s", c.server[0] ? c.server : "<NONE>");
}

// --- Options ---------------------------------------------------------------------------------------

bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    const char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
    const char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
  }
  // The loop stops at the end of the shorter string, so the two are equal only if both ended
  // there: "P" does not match "PX".
  return *a == *b;
}

bool ParseOptions(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const bool lead = a[0] == '-' || a[0] == '/';
    // An argument without - or / matches no option and ends in the usage text, as an unknown
    // option does.
    const char* k = lead ? a + 1 : "";
    if (lead && EqualNoCase(k, "P")) {
      c.prompt_state = 1;
    } else if (lead && EqualNoCase(k, "R")) {
      c.read_only = true;
    } else if (lead && EqualNoCase(k, "W")) {
      c.no_watchdog = true;
    } else if (lead && EqualNoCase(k, "DEBUG")) {
      c.debug = true;
    } else if (lead && EqualNoCase(k, "NW401")) {
      // accepted; no effect
    } else {
      crt::printf("Usage:  KVPumpD [options]\n");
      crt::printf("  options:\n");
      crt::printf("    (-|/)P       Reconfigure Parameters.\n");
      crt::printf("    (-|/)R       Read-only (forbid restores).\n");
      crt::printf("    (-|/)DEBUG   Activate debug mode.\n\r");
      crt::printf("\n\n");
      return false;
    }
  }
  return true;
}

// --- Parameters --------------------------------------------------------------------------------------

std::string ConfigPath() { return std::string(c.dir) + DPUMP_kConfigName; }

void ClearParams() {
  std::memset(c.name, 0, sizeof c.name);
  std::memset(c.password, 0, sizeof c.password);
  std::memset(c.server, 0, sizeof c.server);
}

bool ReadConfig(pmp_tConfig* rec) {
  // Cleared first, so a missing, short or foreign file leaves empty parameters behind and not
  // those of an earlier read.
  ClearParams();
  crt::FILE* f = crt::fopen(ConfigPath().c_str(), "rb");
  if (f == nullptr) return false;
  uint8_t raw[sizeof(pmp_tConfig)] = {};
  const size_t n = crt::fread(raw, 1, sizeof raw, f);
  crt::fclose(f);
  // Only a complete record counts: 2 bytes of format, 48 of name, 32 of password and 48 of server,
  // 130 in all.
  if (n != sizeof raw) return false;
  const uint16_t format = static_cast<uint16_t>(raw[0] | (raw[1] << 8));
  if (format != PMP_kConfigFormat) return false;
  rec->format = format;
  std::memcpy(rec->name, raw + 2, PMP_kNameSize);
  std::memcpy(rec->password, raw + 2 + PMP_kNameSize, PMP_kPasswordSize);
  std::memcpy(rec->server, raw + 2 + PMP_kNameSize + PMP_kPasswordSize, PMP_kNameSize);
  // The file may fill a field to its last byte; the forced terminator keeps later string calls
  // inside it.
  rec->name[kMaxName] = '\0';
  rec->server[kMaxName] = '\0';
  std::memcpy(c.name, rec->name, PMP_kNameSize);
  std::memcpy(c.server, rec->server, PMP_kNameSize);
  std::memcpy(c.password, rec->password, PMP_kPasswordSize);
  return true;
}

int16_t WriteConfig(pmp_tConfig* rec) {
  rec->format = PMP_kConfigFormat;
  std::memcpy(rec->name, c.name, PMP_kNameSize);
  std::memcpy(rec->password, c.password, PMP_kPasswordSize);
  std::memcpy(rec->server, c.server, PMP_kNameSize);
  uint8_t raw[sizeof(pmp_tConfig)];
  // Format is written low byte first, matching how ReadConfig puts it together.
  raw[0] = static_cast<uint8_t>(rec->format);
  raw[1] = static_cast<uint8_t>(rec->format >> 8);
  std::memcpy(raw + 2, rec->name, PMP_kNameSize);
  std::memcpy(raw + 2 + PMP_kNameSize, rec->password, PMP_kPasswordSize);
  std::memcpy(raw + 2 + PMP_kNameSize + PMP_kPasswordSize, rec->server, PMP_kNameSize);
  crt::FILE* f = crt::fopen(ConfigPath().c_str(), "wb");
  if (f == nullptr) return DPUMP_kConfigOpenFailed;
  const size_t n = crt::fwrite(raw, 1, sizeof raw, f);
  crt::fclose(f);
  return n == sizeof raw ? 0 : DPUMP_kConfigShortWrite;
}

// The line editor: 0 on Enter, 1 when Escape cancelled the entry.
int ReadLine(TXW_tWindow* w, char* buf, size_t limit, bool hide) {
  // The caller's buffer must be zeroed and hold limit + 1 bytes: Enter on an empty entry writes
  // nothing, and a full entry still needs its terminator.
  size_t n = 0;
  while (true) {
    const int k = GetKey();
    if (k & kExtended) continue;
    if (k == kKeyEscape) return 1;
    if (k == kKeyEnter) return 0;
    if (k == kKeyBackspace) {
      if (n > 0) {
        TXW_Printf(w, "\b \b");
        buf[--n] = '\0';
      }
      continue;
    }
    if (k < 0x20 || n >= limit) continue;
    // Leading spaces are refused while typing, which leaves only trailing ones for TrimRight.
    if (n == 0 && k == ' ') continue;
    char ch = static_cast<char>(k);
    // Hidden entries pass through here as well, so a password is stored in capitals.
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    buf[n++] = ch;
    if (n < limit + 1) buf[n] = '\0';
    TXW_PutChar(w, static_cast<uint8_t>(hide ? '*' : ch));
  }
}

void TrimRight(char* s) {
  size_t n = std::strlen(s);
  while (n > 0 && s[n - 1] == ' ') s[--n] = '\0';
}

int16_t PromptParams(pmp_tConfig* rec) {
  // The file is enough unless /P asked for new parameters; a file that cannot be used leads to the
  // prompts as well.
  if (c.prompt_state != 1 && ReadConfig(rec)) return 0;
  TXW_tWindow* w = Dialog(67, 3, 2, "Pump Parameters", TXW_kShadow | TXW_kCursor);
  // Without its window the operator would type into prompts nobody shows: as cancelled.
  if (w == nullptr) return DPUMP_kPromptCancelled;
  char name[PMP_kNameSize] = {};
  char password[PMP_kPasswordSize + 1] = {};
  char server[PMP_kNameSize] = {};
  while (true) {
    TXW_Printf(w, "       Pump Name: ");
    if (ReadLine(w, name, kMaxName, false) != 0) {
      TXW_Close(w);
      return DPUMP_kPromptCancelled;
    }
    TrimRight(name);
    // A pump must have a name, so Enter alone asks again. The server may stay empty, and
    // DrawParams then shows <NONE>.
    if (name[0] != '\0') break;
    TXW_Printf(w, "\f");
  }
  TXW_Printf(w, "\n   Pump Password: ");
  if (ReadLine(w, password, PMP_kPasswordSize, true) != 0) {
    TXW_Close(w);
    return DPUMP_kPromptCancelled;
  }
  TXW_Printf(w, "\nPreferred Server: ");
  if (ReadLine(w, server, kMaxName, false) != 0) {
    TXW_Close(w);
    return DPUMP_kPromptCancelled;
  }
  TrimRight(server);
  TXW_Close(w);
  // Console values change only after all three answers are in, so Escape at any prompt leaves them
  // as they were.
  ClearParams();
  std::memcpy(c.name, name, sizeof name);
  std::memcpy(c.server, server, sizeof server);
  std::memcpy(c.password, password, PMP_kPasswordSize);
  char key[PMP_kNameSize + 1] = {};
  // The scramble key is made from the pump's name, so the name has to be final before this, and
  // the same password is stored differently under another name.
  PWD_MakeKey(key, c.name);
  PWD_Scramble(c.password, PMP_kPasswordSize, reinterpret_cast<const uint8_t*>(key), std::strlen(key));
  std::memcpy(rec->name, c.name, PMP_kNameSize);
  c.prompt_state = 2;
  const int16_t w_result = WriteConfig(rec);
  // A failed write is only logged: the pump goes on with the values in memory and has to ask again
  // at its next start.
  if (w_result != 0) DPUMP_LogMessage("Could not write %s (%X)\n", DPUMP_kConfigName, static_cast<unsigned>(w_result));
  return 0;
}

// --- The engine's hooks ----------------------------------------------------------------------------

void DebugText(const char* text) { DPUMP_DebugMessage("%s", text); }
// Passed as an argument to "%s", so a percent sign in the engine's text is printed and not taken
// as a format.
void LogText(const char* text) { DPUMP_LogMessage("%s", text); }

void ToggleDebugCapture() {
  if (c.capturing) {
    TXW_SetTitle(c.debug_win, "Debug Output");
    if (c.capture) crt::fclose(c.capture);
    c.capture = nullptr;
    c.capturing = false;
    return;
  }
  TXW_SetTitle(c.debug_win, "Debug Output - Capturing");
  c.capture = crt::fopen(DPUMP_kCaptureName, c.captured_before ? "at" : "wt");
  c.captured_before = true;
  c.capturing = true;
}

// --- Polling and commands ---------------------------------------------------------------------------

// A quit goes ahead only while the Thread Manager still owns its vectors.
bool QuitAllowed() {
  for (int i = 0; i < TM_kHooks; ++i) {
    // A program loaded later may have hooked a vector and kept the Thread Manager's handler as the
    // next in its chain. Leaving then would have it jump into freed memory, so one changed vector
    // refuses the quit.
    if (!(Pc()->GetVector(TM_HookVector(i)) == TM_HookHandler(i))) {
      if (!c.quit_refused_shown) DPUMP_LogMessage("%s", DPUMP_kQuitRefused);
      c.quit_refused_shown = true;
      return false;
    }
  }
  return true;
}

int CurrentStatus(const char** requester) {
  *requester = "";
  pmp_tEngine* e = pmp_Engine();
  LST_tNode* n = nullptr;
  // Only the first operation in the list is shown; with no engine or an empty list the status is
  // 0, idle.
  if (e == nullptr || !LST_Iterate(&e->operations, &n)) return 0;
  // The cast relies on the list node being at the very start of the operation. The requester
  // handed back points into the operation, so it must not be kept beyond it.
  const auto* op = reinterpret_cast<const pmp_tOperation*>(n);
  *requester = op->requester;
  return DPUMP_StatusIndex(op->type);
}

// Polls until a key (returned), or a quit (-1).
int PollStatus() {
  while (true) {
    if (crt::kbhit()) {
      c.last_activity = BiosTicks();
      return ReadKey();
    }
    const char* requester = "";
    const int status = CurrentStatus(&requester);
    if (status != 0) c.last_activity = BiosTicks();
    // The time is noted from the engine's hook and drawn here, so that the pane is touched only
    // when the value differs from the one shown.
    if (c.backup_noted && std::memcmp(&c.last_backup, &c.shown_backup, sizeof c.last_backup) != 0) {
      char text[kDT_FormatSize];
      DT_Format(text, &c.last_backup);
      TXW_Printf(c.backup, "\fLast backup:      %s", text);
      c.shown_backup = c.last_backup;
    }
    if (status != c.shown_status) {
      TXW_Printf(c.status, "\fStatus:           %s\n", DPUMP_StatusText(status));
      if (requester[0] != '\0') TXW_Printf(c.status, "Accessed By:      %s", requester);
      c.shown_status = status;
    }
    // Only a pump with KVTSR present leaves by itself. A key press or a running operation restarts
    // the idle count.
    if (c.tsr >= 0 && DPUMP_TicksSince(c.last_activity, BiosTicks()) > static_cast<int32_t>(DPUMP_kIdleTicks)) {
      if (QuitAllowed()) return -1;
      c.last_activity = BiosTicks();   // try again after another idle spell
    }
    OS_Yield();
  }
}

// The keys C, R and Q: true when the key was one of them; *quit when a quit was decided.
bool HandleKey(int key, bool* quit) {
  *quit = false;
  // Without debug mode C is not a command, so it falls through to false and brings up the command
  // list.
  if ((key == 'C' || key == 'c') && c.debug) {
    ToggleDebugCapture();
    return true;
  }
  if (key == 'R' || key == 'r') {
    DPUMP_LogMessage("Resetting throttle data\n");
    PCP_RequestThrottleReset();
    return true;
  }
  if (key != 'Q' && key != 'q') return false;
  // Goes by the status last drawn, so PollStatus must have run before. When busy, any answer but Y
  // counts as no.
  bool go = c.shown_status == 0;
  if (!go) {
    TXW_tWindow* w = Dialog(38, 5, 1, "Warning", 0);
    TXW_Printf(w, "The Pump currently is busy!  Quitting\n");
    TXW_Printf(w, "now is not recommended.  Are you sure\n");
    TXW_Printf(w, "you want to quit?\n\n");
    TXW_Printf(w, "[Y]es, [N]o :");
    const int k = GetKey();
    TXW_Close(w);
    go = k == 'y' || k == 'Y';
  }
  if (go) {
    // Reset for each Q, so the operator sees the reason every time, while the repeated idle
    // attempts log it once.
    c.quit_refused_shown = false;
    *quit = QuitAllowed();
  }
  return true;
}

void CommandLoop() {
  DrawParams();
  TXW_Printf(c.command, "\fCommand>");
  while (true) {
    int key = PollStatus();
    if (key < 0) return;
    bool quit = false;
    if (HandleKey(key, &quit)) {
      if (quit) return;
      continue;
    }
    // Any key that is no command opens this list. Inside it a valid command is carried out and
    // closes the list, Escape closes it, and other keys only beep while polling goes on.
    TXW_tWindow* w = Dialog(50, 6, 4, "Commands", 0);
    TXW_Printf(w, "Commands:\n");
    if (c.debug) TXW_Printf(w, "   'C'      -  %s Debug Capture\n", c.capturing ? "Disable" : "Enable");
    TXW_Printf(w, "   'R'      -  Reset throttle\n");
    TXW_Printf(w, "   'Q'      -  Quit\n");
    // Takes the place of the missing 'C' line, so the prompt stays on the same row in both modes.
    if (!c.debug) TXW_Printf(w, "\n");
    TXW_Printf(w, "\n\nEnter command or <ESC> to cancel> ");
    while (true) {
      key = PollStatus();
      if (key < 0) {
        TXW_Close(w);
        return;
      }
      if (key == kKeyEscape) break;
      if (HandleKey(key, &quit)) {
        if (quit) {
          TXW_Close(w);
          return;
        }
        break;
      }
      Beep(1000, 70);
    }
    TXW_Close(w);
  }
}

// The network library's waits let the other tasks run, unless the waiting task holds a
// critical section (then it must keep the processor).
void NetworkYield() {
  // Before the Thread Manager is open there is no current task to ask about, so t stays null and
  // nothing is yielded.
  const TM_tTask* t = TM_IsOpen() ? TM_Task(TM_CurrentTask()) : nullptr;
  if (t != nullptr && t->lock == 0) OS_Yield();
}

// 0 after a run of the command loop, 1 when the server did not start.
int RunServer(pmp_tConfig* rec) {
  RPCS_SetState(RPCS_kStarting);
  const DPUMP_tServerStart start = t_server_start ? t_server_start : &RPCS_StartServer;
  // The loop below waits for the state to leave its negative start-up values. With no server
  // thread nobody else would change it, and the wait would not end.
  if (start(rec) == 0) RPCS_SetState(RPCS_kEnded);   // no thread: nothing will answer
  while (RPCS_GetState() < 0) OS_Yield();
  int result = 0;
  if (RPCS_GetState() != RPCS_kRunning) {
    DPUMP_LogMessage("Error initializing RPC Server Thread.  Aborting.\n\r");
    StrikeAnyKey();
    result = 1;
  } else {
    c.server_started = true;
    CommandLoop();
  }
  STM_DestroyAll();
  // The server answers a graceful stop by moving the state on. One that never ran could not, so
  // the handshake is skipped for it.
  if (c.server_started) {
    RPCS_SetState(RPCS_kGraceful);
    while (RPCS_GetState() == RPCS_kGraceful) OS_Yield();
  }
  if (c.capturing && c.capture) crt::fclose(c.capture);
  c.capture = nullptr;
  c.capturing = false;
  return result;
}

}  // namespace

// --- Hooks --------------------------------------------------------------------------------------------

void DPUMP_DebugMessage(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 511 characters and its terminator.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (c.main == nullptr) {
    crt::printf("%s", text);
    return;
  }
  if (!c.debug) return;
  TXW_Printf(c.debug_win, "%s", text);
  if (c.capturing && c.capture) crt::fputs(text, c.capture);
}

void DPUMP_LogMessage(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Before the screen is built and after it is taken down there is no pane; the text then goes
  // through DPUMP_DebugMessage, which prints it plainly.
  if (c.messages == nullptr) {
    DPUMP_DebugMessage("%s", text);
    return;
  }
  TXW_Printf(c.messages, "%s", text);
}

void DPUMP_NoteLastBackup() {
  // Called by the engine through its hook. It only records the time: PollStatus draws it, and
  // DPUMP_Main prints it once more at the end.
  DT_Now(&c.last_backup);
  c.backup_noted = true;
}

// --- KVTSR, IPX -------------------------------------------------------------------------------------

void DPUMP_FindTsr() {
  c.tsr = -1;
  dos::Regs m;
  // One 16-byte paragraph of DOS memory is allocated because the resident program reads the
  // signature through DS:SI and needs a real segment for it. The signature has to fit in that
  // block, which is freed below whether or not KVTSR answered.
  m.ax = 0x4800;
  m.bx = 1;
  Pc()->Int(0x21, m);
  if (m.Carry()) return;
  const uint16_t seg = m.ax;
  Pc()->mem().WriteString(seg, 0, DPUMP_kTsrSignature);
  dos::Regs r;
  r.ax = 0x5453;
  r.bx = 0;
  r.cx = 0;
  r.ds = seg;
  r.si = 0;
  Multiplex(r);
  // FFFF in AX means KVTSR recognised the signature; CX then holds the handle that TsrCall sends
  // with later requests.
  if (r.ax == 0xFFFF) c.tsr = static_cast<int16_t>(r.cx);
  dos::Regs f;
  f.ax = 0x4900;
  f.es = seg;
  Pc()->Int(0x21, f);
}

void DPUMP_SuspendTsr() { TsrCall(0x0011); }
void DPUMP_ResumeTsr() { TsrCall(0x0010); }
int16_t DPUMP_TsrHandle() { return c.tsr; }

bool IpxPresent() {
  dos::Regs r;
  // The standard installation check for IPX on interrupt 2Fh: AL comes back as FF when the driver
  // is loaded.
  r.ax = 0x7A00;
  Multiplex(r);
  return r.al() == 0xFF;
}

void DPUMP_SetServerStart(DPUMP_tServerStart start) { t_server_start = start; }

int DPUMP_StatusIndex(int16_t type) { return (type < 0 || type > 6) ? 7 : type; }
const char* DPUMP_StatusText(int index) { return kStatusTexts[(index < 0 || index > 7) ? 7 : index]; }

int32_t DPUMP_TicksSince(uint32_t then, uint32_t now) {
  // The BIOS count starts again at midnight, which makes the difference negative. With 1573040
  // ticks a day, from 1573000 to 100 gives -1572900, and adding a day gives the true 140. Spans of
  // a day or more cannot be told apart.
  int32_t d = static_cast<int32_t>(now - then);
  if (d < 0) d += static_cast<int32_t>(dos::kTicksPerDay);
  return d;
}

// --- The program --------------------------------------------------------------------------------------

int DPUMP_Main(int argc, const char* const* argv) {
  // Each run starts from zeroed state. The server start set from outside is kept in a separate
  // variable, so it survives this.
  c = Console{};
  c.shown_status = -1;
  NLD_SetYield(&NetworkYield);
  // 1. Parameters cleared (above); KVTSR.
  DPUMP_FindTsr();
  // 2. IPX.
  if (!IpxPresent()) {
    crt::printf("IPX not installed!\n");
    crt::printf("You must run IPX.COM before running\n\n");
    return 1;
  }
  // 3. The program's directory: argv[0] up to its last backslash.
  if (argc > 0 && argv[0] != nullptr) {
    const char* slash = std::strrchr(argv[0], '\\');
    if (slash != nullptr) {
      // The backslash is included, since ConfigPath simply appends the file name:
      // "D:\KV\KVPUMPD.EXE" gives n = 6 and "D:\KV\". With no backslash the directory stays empty
      // and the name is relative.
      const size_t n = std::min<size_t>(static_cast<size_t>(slash - argv[0] + 1), sizeof c.dir - 1);
      std::memcpy(c.dir, argv[0], n);
      c.dir[n] = '\0';
    }
  }
  // 4. Options.
  if (!ParseOptions(argc, argv)) {
    StrikeAnyKey();
    return 1;
  }
  // 5, 6, 7.
  CreateStatusScreen();
  // The early returns above come before this call, so they need no resume; from here on each path
  // reaches DPUMP_ResumeTsr.
  DPUMP_SuspendTsr();
  int exit_code = 0;
  bool threads = false, engine = false;
  if (OS_InitThreads() != 0) {
    DPUMP_LogMessage("Could not open the Thread Manager \n\r");
    StrikeAnyKey();
    exit_code = 1;
  } else {
    threads = true;
  }
  // 8. Parameters.
  if (exit_code == 0 && PromptParams(&c.record) != 0) {
    DPUMP_LogMessage("Initializing PUMP Names Failed ! \n");
    StrikeAnyKey();
    exit_code = 1;
  }
  // 9. The engine.
  if (exit_code == 0) {
    // Filled from the console values so the record is complete whether they came from the file or
    // from the prompts.
    std::memcpy(c.record.name, c.name, PMP_kNameSize);
    std::memcpy(c.record.password, c.password, PMP_kPasswordSize);
    std::memcpy(c.record.server, c.server, PMP_kNameSize);
    c.record.format = PMP_kConfigFormat;
    PMP_tHooks hooks{};
    hooks.log_line = &LogText;
    hooks.debug_line = &DebugText;
    hooks.note_last_backup = &DPUMP_NoteLastBackup;
    hooks.config = &c.record;
    hooks.program_dir = c.dir;
    PMP_SetHooks(&hooks);
    PCP_SetWatchdog(!c.no_watchdog);
    if (pmp_Init() != 0) {
      DPUMP_LogMessage("PUMP Initialize Failed ! \n\r");
      StrikeAnyKey();
      exit_code = 1;
    } else {
      engine = true;
      // Can be set only now, as the engine has to exist first, and is in place before the server
      // starts.
      pmp_Engine()->read_only = c.read_only ? 1 : 0;
    }
  }
  // 10. The server and the command loop.
  if (exit_code == 0) exit_code = RunServer(&c.record);
  // 11. Unwind what was built.
  if (engine) pmp_Shutdown();
  // Hooks stay in place until the engine is down, so what it logs while closing still reaches the
  // screen.
  PMP_SetHooks(nullptr);
  if (threads) OS_KillAllThreads();
  DPUMP_ResumeTsr();
  DestroyStatusScreen();
  // 12.
  if (c.backup_noted) {
    // Printed after the screen is restored, so the line stays visible at the DOS prompt.
    char text[kDT_FormatSize];
    DT_Format(text, &c.last_backup);
    crt::printf("Last backup occurred at %s\n\n", text);
  }
  return exit_code;
}

KV_PROGRAM_END
