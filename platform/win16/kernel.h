// Windows 3.1's KERNEL on one machine: the session (settings, start and end), versions and
// modes, the debug log, tasks and their switches, the module registry, memory, time.
//
// Session
//   StartSession() brings Windows up on the calling machine (one session per machine, kept in
//   thread_local state); EndSession() ends every task without unwinding it, calls the WEP of
//   every DLL still loaded and drops all state. Settings are read when they are used, so a
//   test may change them while the session runs (MutableSettings()).
//
// Tasks
//   A task is a fiber of the machine with its own message queue. A task whose code switches to
//   stacks of its own (a program's cooperative threads) stays the same task on each of them:
//   its calls from there are the task's, and that stack is the one that waits while the task
//   is switched out and runs again when its turn comes. Exactly one task is current
//   at a time; the current task gives the turn away only where Windows switches: GetMessage,
//   PeekMessage, WaitMessage and Yield, SendMessage to another task's window, WinExec and
//   RelinquishToOtherTasks() (the NetWare layer's IPXRelinquishControl). When no task can run
//   the machine idles until an event (a posted message from an interrupt handler, a timer
//   falling due). A poll that finds nothing for any task lets the machine idle until its next
//   tick, so spinning programs see time move.
//
//       new ──► current ──(yield point)──► waiting ──(work for it)──► current ──► ended
//   "Work" is a sent or posted message, WM_QUIT or a due timer for GetMessage; a reply or a
//   nested send for a sender; nothing for a poller (it is always willing, but runs last).
//
// Modules
//   Module images (a program's WinMain, or a DLL's entry, WEP and exports) are registered per
//   machine by entry name; stub files on the DOS disks name them (the stub format of the DOS
//   layer: "KVDOSPRG", "ENTRY=<name>"). Modules are found by name without extension and
//   without regard to case. A DLL has one instance and one data per machine, shared by every
//   task; a program module has one instance per running task. MakeProcInstance gives back the
//   procedure itself: a second instance shares the first one's static data here.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/machine.h"
#include "platform/win16/dos_side.h"
#include "platform/win16/types.h"

namespace win {

// --- Settings ----------------------------------------------------------------------------------
enum class Mode { kStandard, kEnhanced, kReal };   // kReal: neither (Windows 3.0 real mode)

struct Settings {
  BYTE version_major = 3;
  BYTE version_minor = 10;
  WORD dos_version = 0x0600;        // GetVersion's high word: major high byte, minor low byte
  Mode mode = Mode::kEnhanced;
  bool debug_kernel = false;        // GetWinDebugInfo answers (else the retail kernel)
  DWORD debug_options = 0x0000FFFF; // the debugging kernel's options and filter until a
  DWORD debug_filter = 0x0000FFFF;  // SetWinDebugInfo changes them
  int queue_size = 8;               // posted messages a task queue holds
  int timer_limit = 32;             // timers for all tasks together
  DWORD free_space_bytes = 8u * 1024 * 1024;   // GetFreeSpace
  UINT free_resources_percent = 75;            // GetFreeSystemResources
  std::string windows_dir = "C:\\WINDOWS";
  std::string system_dir = "C:\\WINDOWS\\SYSTEM";
  bool module_file_name_fails = false;         // GetModuleFileName returns 0
  bool profile_write_fails = false;            // WritePrivateProfileString returns FALSE
};

Settings& MutableSettings();
const Settings& CurrentSettings();

// --- Session -------------------------------------------------------------------------------------
// Starts Windows on the calling machine. `dos` is the DOS side (not owned; outlives the session).
void StartSession(sim::Machine& machine, const Settings& settings, DosSide* dos);
void EndSession();
bool SessionRunning();
// The running session's DOS side (for the libraries over KERNEL: COMMDLG's directory walk).
DosSide* SessionDosSide();
sim::Machine& SessionMachine();
DosSide& Dos();

// --- Versions, modes, debugging ------------------------------------------------------------------
DWORD GetVersion();               // low word: major low byte, minor high byte; high word DOS
DWORD GetWinFlags();
UINT SetErrorMode(UINT mode);     // the current task's; returns the previous mode
UINT ErrorMode();

struct WINDEBUGINFO {
  UINT flags = 0;                 // DBOF_* / which fields are valid
  DWORD dwOptions = 0;
  DWORD dwFilter = 0;
  char achAllocModule[8] = {};
  DWORD dwAllocBreak = 0;
  DWORD dwAllocCount = 0;
};
constexpr UINT WDI_OPTIONS = 0x0001;
constexpr UINT WDI_FILTER = 0x0002;
constexpr UINT WDI_ALLOCBREAK = 0x0004;
BOOL GetWinDebugInfo(WINDEBUGINFO* info, UINT flags);   // FALSE on the retail kernel
BOOL SetWinDebugInfo(const WINDEBUGINFO* info);
// What SetWinDebugInfo wrote last (tests); `written` false when nothing was.
struct DebugInfoRecord {
  bool written = false;
  WINDEBUGINFO info;
};
DebugInfoRecord LastDebugInfoWritten();

// The debug log: OutputDebugString and DebugOutput append one entry each.
void OutputDebugString(LPCSTR text);
void DebugOutput(UINT flags, LPCSTR format, ...);
const std::vector<std::string>& DebugLog();
// A task's standard output (written with WriteStdout), kept for tests.
void WriteStdout(std::string_view text);
const std::string& StdoutLog();

// --- Tasks -------------------------------------------------------------------------------------------
HTASK GetCurrentTask();
// Runs other tasks that want to run, then returns (a yield point; FALSE when none ran).
BOOL Yield();
// Runs other tasks without touching the caller's queue: sent messages to the caller wait until
// it next reads its queue. For the NetWare layer's IPXRelinquishControl.
void RelinquishToOtherTasks();
BOOL IsTask(HTASK task);
int TaskCount();
// Starts a task outside the module machinery (tests, the session's own work): `body` runs as
// the task, first when the current task next yields (or at once when none is current).
HTASK StartTask(std::string name, std::function<void()> body, HINSTANCE instance = 0);
// From a fiber that is no task (the session's starter, a test): waits, letting the tasks run,
// until `done` holds; false when the limit of machine time ran out first.
bool WaitFromOutside(const std::function<bool()>& done, sim::Nanos limit_ns = sim::kForever);

// --- Modules --------------------------------------------------------------------------------------
struct Export {
  WORD ordinal = 0;
  std::string name;               // "" when exported by ordinal only
  FARPROC proc = nullptr;
};

struct ModuleImage {
  std::string entry;              // the name stub files give (upper case)
  std::string module_name;        // "NLTRANS"; default: the entry
  bool is_dll = false;
  WINMAINPROC win_main = nullptr; // programs
  LIBMAINPROC lib_main = nullptr; // DLLs (may be null: the load succeeds)
  WEPPROC wep = nullptr;          // DLLs
  WORD heap_size = 4096;          // handed to the DLL entry
  std::vector<Export> exports;
  std::vector<std::string> imports;   // DLL files loaded before the entry runs ("BWCC.DLL")
};

// Registers (or replaces) an image on the calling machine.
void RegisterModuleImage(ModuleImage image);
// The text of a stub file naming `entry`.
std::string MakeStubFile(std::string_view entry);

HINSTANCE LoadLibrary(LPCSTR file);        // > 32 an instance; <= 32 an error number
void FreeLibrary(HINSTANCE instance);
HMODULE GetModuleHandle(LPCSTR name);      // 0 when not loaded
int GetModuleUsage(HINSTANCE instance);
int GetModuleFileName(HINSTANCE instance, LPSTR buffer, int size);   // characters; 0 failed
FARPROC GetProcAddress(HINSTANCE module, LPCSTR name);   // name, or ordinal as (LPCSTR)n
FARPROC GetProcAddress(HINSTANCE module, WORD ordinal);
FARPROC MakeProcInstance(FARPROC proc, HINSTANCE instance);
void FreeProcInstance(FARPROC proc);
HMODULE ModuleOfInstance(HINSTANCE instance);

// WinExec: > 32 the new instance; else 2 file not found, 3 path not found, 11 bad format.
UINT WinExec(LPCSTR command_line, int show);

// --- Time ---------------------------------------------------------------------------------------------
DWORD GetTickCount();             // ms since Windows started, advancing once a tick
DWORD GetCurrentTime();

// --- Files -----------------------------------------------------------------------------------------------
// Files go through the DOS side: HFILEs are DOS handles of the calling task's context, error
// numbers and sharing are DOS's. A name without a directory is searched for (OpenFile,
// LoadLibrary, WinExec) in the current directory, the Windows directory, the system directory,
// the directory of the calling task's program, then PATH.
//
// OpenFile: OF_EXIST opens and closes the file found; OF_DELETE deletes it; OF_CREATE creates
// (or truncates) the file where the name says; OF_PARSE only fills the structure; otherwise
// the file is opened with the access and sharing bits of the style. The found file's full path
// (at most 127 characters) goes into szPathName, the DOS error into nErrCode. OF_PROMPT: when
// the file is not found, Windows' disk box is put up (the hook set with SetOpenFilePrompt
// answers it; without one, or under SEM_NOOPENFILEERRORBOX, it counts as cancelled): a retry
// looks again, a cancel gives HFILE_ERROR.
using HFILE = int;
constexpr HFILE HFILE_ERROR = -1;

struct OFSTRUCT {
  BYTE cBytes = 0;                // the structure's size
  BYTE fFixedDisk = 0;            // non-zero: the file is on a fixed or remote drive
  UINT nErrCode = 0;              // DOS error of the last failure
  BYTE reserved[4] = {};
  char szPathName[128] = {};      // full path of the file found
};

constexpr UINT OF_READ = 0x0000;
constexpr UINT OF_WRITE = 0x0001;
constexpr UINT OF_READWRITE = 0x0002;
constexpr UINT OF_SHARE_COMPAT = 0x0000;
constexpr UINT OF_SHARE_EXCLUSIVE = 0x0010;
constexpr UINT OF_SHARE_DENY_WRITE = 0x0020;
constexpr UINT OF_SHARE_DENY_READ = 0x0030;
constexpr UINT OF_SHARE_DENY_NONE = 0x0040;
constexpr UINT OF_PARSE = 0x0100;
constexpr UINT OF_DELETE = 0x0200;
constexpr UINT OF_VERIFY = 0x0400;
constexpr UINT OF_CANCEL = 0x0800;
constexpr UINT OF_CREATE = 0x1000;
constexpr UINT OF_PROMPT = 0x2000;
constexpr UINT OF_EXIST = 0x4000;
constexpr UINT OF_REOPEN = 0x8000;

HFILE OpenFile(LPCSTR name, OFSTRUCT* of, UINT style);
HFILE _lopen(LPCSTR path, int mode);            // mode: OF_READ.. | OF_SHARE_..
HFILE _lcreat(LPCSTR path, int attribute);
UINT _lread(HFILE file, void* buffer, UINT size);          // (UINT)HFILE_ERROR on failure
UINT _lwrite(HFILE file, const void* data, UINT size);     // size 0 sets the file's size
LONG _llseek(HFILE file, LONG offset, int origin);         // -1 on failure
HFILE _lclose(HFILE file);                                 // 0, or HFILE_ERROR

// Windows' own boxes, answered by the operator script. The disk box of OF_PROMPT gets the name
// looked for and returns true for a retry. The critical-error box (a DOS critical error in a
// Windows task outside SEM_FAILCRITICALERRORS) gets the drive (0 = A:) and whether it was a
// write, and returns true for a retry; without a hook the call fails.
void SetOpenFilePrompt(std::function<bool(std::string_view name)> answer);
void SetCriticalErrorBox(std::function<bool(int drive, bool writing)> answer);
// For the DOS machine's critical-error handler: 1 retry or 3 fail, by the error mode and box.
int AnswerCriticalError(int drive, bool writing);

// --- Directories, drives, environment ---------------------------------------------------------------------
UINT GetWindowsDirectory(LPSTR buffer, UINT size);
UINT GetSystemDirectory(LPSTR buffer, UINT size);
UINT GetDriveType(int drive);
LPSTR GetDOSEnvironment();

}  // namespace win
