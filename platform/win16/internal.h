// The session's private state, shared by the modules of this folder: one Session per machine,
// reached through the thread_local pointer behind S().
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <source_location>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sim/machine.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/user.h"

namespace win::internal {

// A message sent to another task: lives on the sender's stack until `done`.
struct SentMessage {
  HWND hwnd = 0;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  struct Task* sender = nullptr;
  bool done = false;
  LRESULT result = 0;
};

enum class Wait {
  kNew,          // not yet started
  kRunning,      // the current task
  kGetMessage,   // in GetMessage/WaitMessage: runs when its filter finds a message
  kReply,        // in SendMessage to another task: runs on the reply or a nested send
  kPoll,         // in PeekMessage/Yield: always willing
  kRelinquish,   // in RelinquishToOtherTasks: always willing, queue untouched
  kEnded,
};

struct Task {
  HTASK handle = 0;
  std::string name;
  // The fiber that carries the task's code now: its own, or a stack its code switched to (the
  // cooperative threads of a program). Calls from it are the task's; it is the one parked
  // while the task is switched out, and woken when the task's turn comes.
  sim::Fiber* fiber = nullptr;
  sim::Fiber* own_fiber = nullptr;  // the fiber the task started on
  HINSTANCE instance = 0;
  HMODULE module = 0;
  Wait wait = Wait::kNew;
  bool polled = false;             // polled since the machine last idled
  // Queue
  std::deque<MSG> posted;
  int queue_size = 8;
  bool quit = false;
  int quit_code = 0;
  std::deque<SentMessage*> incoming;
  SentMessage* awaiting = nullptr; // the send this task waits on (kReply)
  HWND filter_hwnd = 0;            // the GetMessage filter while kGetMessage
  UINT filter_first = 0, filter_last = 0;
  DWORD last_message_time = 0;
  UINT error_mode = 0;             // SetErrorMode's flags for this task
  // Context
  std::string cwd;                 // current drive and directory while switched out
  uint16_t dos_context = 0;        // the task's DOS context (its PSP on the DOS machine)
  std::vector<HINSTANCE> libraries;   // LoadLibrary references to release at the end
  std::string command_line;
  int exit_code = 0;
  HTASK exec_parent = 0;           // the task in WinExec for this one, until its first yield
};

struct Window {
  HWND handle = 0;
  struct WindowClass* cls = nullptr;
  std::string class_name;
  std::string title;
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND parent = 0;                 // 0 for a top-level window (child of the desktop)
  HWND owner = 0;
  std::vector<HWND> children;      // in child order
  HTASK task = 0;
  HINSTANCE instance = 0;
  WNDPROC proc = nullptr;
  HMENU menu_or_id = 0;
  bool visible = false, minimized = false, maximized = false, enabled = true;
  // Where WM_GETMINMAXINFO put the maximized window (max_cx 0: over the screen, frame outside).
  int16_t max_x = 0, max_y = 0, max_cx = 0, max_cy = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::map<std::string, HANDLE> props;   // upper-case names
  std::vector<BYTE> extra;
  HWND last_active_popup = 0;
  bool destroying = false;
};

struct WindowClass {
  std::string name;                // as registered
  HMODULE module = 0;              // 0 for the system's classes
  WNDCLASS wc;
  std::string menu_name;
  std::vector<BYTE> extra;
};

struct Timer {
  HWND hwnd = 0;
  UINT id = 0;
  HTASK task = 0;
  UINT elapse_ms = 0;
  TIMERPROC proc = nullptr;
  DWORD due_ms = 0;                // GetTickCount value at which it is due
};

struct Hook {
  HHOOK handle = 0;
  int kind = 0;
  HOOKPROC proc = nullptr;
  HINSTANCE instance = 0;          // the instance given when it was set
  HTASK task = 0;                  // the task it hooks; 0 every task
  HTASK setter = 0;                // the task that set it
};

struct Module {
  HMODULE handle = 0;
  std::string name;                // upper case, without extension
  std::string path;                // the DOS path it was loaded from (upper case)
  const ModuleImage* image = nullptr;
  bool is_dll = false;
  int usage = 0;                   // DLL: loads; program: running instances
  HINSTANCE dll_instance = 0;      // DLL: its one instance
  std::vector<HINSTANCE> instances;   // program: running instances
  std::vector<HINSTANCE> imports;     // DLL instances loaded for it
};

struct GlobalBlock {
  HGLOBAL handle = 0;
  std::unique_ptr<BYTE[]> data;
  DWORD size = 0;
  UINT flags = 0;
  int locks = 0;
  int page_locks = 0;
  int fixes = 0;
  HTASK owner = 0;                 // 0: shared or the system's
  bool local = false;              // a LocalAlloc block
};

struct Selector {
  const BYTE* base = nullptr;      // host address of offset 0
  DWORD linear = 0;                // for selectors set with SetSelectorBase
  DWORD limit = 0xFFFF;
  bool allocated = false;          // AllocSelector (else an alias of a host pointer)
};

struct Session {
  sim::Machine* machine = nullptr;
  DosSide* dos = nullptr;
  Settings settings;
  UINT error_mode = 0;             // outside any task
  DWORD start_ms = 0;
  std::vector<std::string> debug_log;
  // Parameter validation (validate.cpp): calls made with handles that name nothing
  bool strict_handles = false;
  std::vector<std::string> invalid_handles;
  std::string stdout_log;
  DebugInfoRecord debug_written;

  // Handles: one 16-bit space for every kind, given out upward and not reused before a wrap.
  std::set<WORD> used_handles;
  WORD next_handle = 0x0100;

  // Tasks
  std::vector<std::unique_ptr<Task>> tasks;   // in creation order
  Task* current = nullptr;
  sim::EventId timer_wake = sim::kNoEvent;
  std::vector<sim::Fiber*> outside_waiters;  // non-task fibers waiting in WaitFromOutside

  // Windows
  HWND desktop = 0;
  std::map<HWND, std::unique_ptr<Window>> windows;
  std::vector<HWND> top_level;     // window order, front first
  HWND active = 0;
  HWND focus = 0;
  bool click_activation = false;   // the activation under way comes from a press (WA_CLICKACTIVE)
  std::vector<std::unique_ptr<WindowClass>> classes;
  std::map<std::string, UINT> registered_messages;   // upper-case text -> number
  UINT next_registered = 0xC000;
  std::vector<EndQuery> end_queries;
  bool ending = false;             // a task's ExitWindows was agreed to: no task runs again
  DWORD exit_return_code = 0;

  std::vector<Hook> hooks;         // every kind, the newest first

  // Timers
  std::vector<Timer> timers;
  UINT next_timer_id = 1;

  // Modules
  std::map<std::string, ModuleImage> images;       // by entry (upper case)
  std::vector<std::unique_ptr<Module>> modules;
  std::unordered_map<std::string, Module*> modules_by_name;   // the index of `modules` by name

  // Memory
  std::map<HGLOBAL, std::unique_ptr<GlobalBlock>> blocks;
  int alloc_fail_in = 0;           // the n-th allocation from now fails (0: off)
  bool alloc_fail_persistent = false;
  bool alloc_failing = false;
  bool page_lock_fails = false;
  std::map<WORD, Selector> selectors;
  std::vector<FARPROC> code;       // code addresses: (code_selector:index*4)
  WORD code_selector = 0;
  BYTE* linear_base = nullptr;
  DWORD linear_size = 0;
  std::string environment;         // GetDOSEnvironment's copy
  // Files and Windows' own boxes
  std::function<bool(std::string_view)> open_file_prompt;   // OF_PROMPT's disk box: true retries
  std::function<bool(int, bool)> critical_error_box;         // drive, writing -> true retries
};

Session& S();                      // asserts a session runs
Session* SessionOrNull();

// Handles
WORD NewHandle();
void FreeHandle(WORD h);

// Tasks (task.cpp)
Task* CurrentTask();
Task* FindTask(HTASK h);
// The current task gives the turn away in state `wait` and returns once it is current again
// (at once when nothing else wants to run and the task itself may). `prefer` runs first when
// it wants to.
void Switch(Task* self, Wait wait, Task* prefer = nullptr);
// Called when work for a task may have arrived (post, timer, reply): when no task is current,
// makes the first task that can run current (`prefer` first when it wants to).
void Kick(Task* prefer = nullptr);
bool HasWork(const Task* t);
void ArmTimerWake();
// A stack switch on the machine: the task whose code `from` carried goes on in `to`.
void FollowHandover(sim::Fiber* from, sim::Fiber* to);

// Queues (user.cpp)
bool FindMessage(Task* t, MSG* msg, HWND hwnd, UINT first, UINT last, bool remove);
void RunIncomingSends(Task* t);
void DestroyTaskWindows(Task* t);
void KillTaskTimers(Task* t);
void RemoveTaskHooks(Task* t);
Window* FindWindowRec(HWND h);
// Any window record, one being destroyed included (its procedure still gets messages).
Window* AnyWindowRec(HWND h);
// The window a call was given: in strict mode a handle that names no window records the call
// (`where`, its entry point). With `while_destroying` a window being destroyed still counts,
// as it does for messages and its data until WM_NCDESTROY has returned.
Window* WindowArg(HWND h, bool while_destroying = false,
                  const std::source_location& where = std::source_location::current());
void EndWindows();
// SetActiveWindow for a press of the mouse: WM_ACTIVATE says WA_CLICKACTIVE.
void ActivateByClick(HWND top);
// Modules (module.cpp)
// Finds a file by the search order of kernel.h; 0 or a DOS error (2 or 3).
int SearchFile(std::string_view name, std::string* full);
// Loads the NetWare client's modules that the machine's client has (at the session's start).
void LoadClientModules();
void ReleaseInstance(Task* t);
void UnloadAllModules();
// Memory (memory.cpp)
void FreeTaskMemory(Task* t);

// Upper-cases ASCII and ANSI letters (text.cpp's AnsiUpper for a std::string).
std::string UpperAnsi(std::string_view s);

}  // namespace win::internal
