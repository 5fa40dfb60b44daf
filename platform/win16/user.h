// The non-visual part of Windows 3.1's USER: window classes, windows and their tree, show
// states, texts, properties and words, activation, messages and queues, timers, the ending of
// the session.
//
// Messages
//   SendMessage to a window of the calling task calls its procedure; to another task's window
//   it queues the message for that task, switches to it and waits; while waiting the sender
//   runs messages sent to it (nested sends). PostMessage queues at the back of the owner's
//   queue (at most Settings::queue_size messages) and is safe from an interrupt handler: it
//   only queues and marks the task runnable. GetMessage and PeekMessage take, in this order:
//   sent messages (run, not returned), posted messages, WM_QUIT, then WM_TIMER of a due timer.
//   A window filter matches that window's messages only; range 0..0 is every message.
//
// Timers
//   A timer is due when GetTickCount() has reached its time; a due timer yields one WM_TIMER
//   when its task reads an otherwise empty queue (missed periods merge), and is then due again
//   one period later. Ids of window-less timers are never 0 nor 0xFFF1.
//
// Activation
//   SetActiveWindow (and what activates: ShowWindow, BringWindowToTop, a press of the mouse)
//   brings the top-level window to the front and tells, in this order: the window losing the
//   activation WM_NCACTIVATE(FALSE) and WM_ACTIVATE(WA_INACTIVE, MAKELONG(new, its iconic
//   state)); when the task changes, every top-level window of the old task WM_ACTIVATEAPP(FALSE,
//   new task) and every one of the new task WM_ACTIVATEAPP(TRUE, old task); the window gaining
//   it WM_NCACTIVATE(TRUE) and WM_ACTIVATE(WA_ACTIVE, or WA_CLICKACTIVE for a press,
//   MAKELONG(old, its iconic state)). The focus then moves into it (WM_KILLFOCUS before
//   WM_SETFOCUS) unless WM_ACTIVATE put it on one of its children. An owner remembers its
//   pop-up that was active last (GetLastActivePopup).
//
// Handles of destroyed windows are not given out again before the 16-bit space wraps.
#pragma once

#include <string>
#include <vector>

#include "platform/win16/types.h"

namespace win {

// --- Classes ------------------------------------------------------------------------------------------
struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = 0;
  HICON hIcon = 0;
  HCURSOR hCursor = 0;
  HBRUSH hbrBackground = 0;
  LPCSTR lpszMenuName = nullptr;
  LPCSTR lpszClassName = nullptr;
};
ATOM RegisterClass(const WNDCLASS* wc);          // 0 when the module already holds the name
BOOL UnregisterClass(LPCSTR name, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, LPCSTR name, WNDCLASS* out);
int GetClassName(HWND hwnd, LPSTR buffer, int size);
WORD GetClassWord(HWND hwnd, int index);
WORD SetClassWord(HWND hwnd, int index, WORD value);   // the previous value
std::string ClassMenuName(HWND hwnd);                  // the class's menu name ("" none)

// --- Windows -------------------------------------------------------------------------------------------
struct CREATESTRUCT {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance = 0;
  HMENU hMenu = 0;
  HWND hwndParent = 0;
  int16_t cy = 0, cx = 0, y = 0, x = 0;
  LONG style = 0;
  LPCSTR lpszName = nullptr;
  LPCSTR lpszClass = nullptr;
  DWORD dwExStyle = 0;
};
// WM_CREATE and WM_NCCREATE carry a far address of the CREATESTRUCT in lParam.
HWND CreateWindow(LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
HWND CreateWindowEx(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    void* param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmd);             // whether it was visible before
BOOL UpdateWindow(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);       // whether it was disabled before
HWND GetDesktopWindow();
HWND GetParent(HWND hwnd);                       // the parent of a child, the owner of a popup
HWND SetParent(HWND child, HWND new_parent);
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetTopWindow(HWND hwnd);
int GetDlgCtrlID(HWND hwnd);
HTASK GetWindowTask(HWND hwnd);
HINSTANCE WindowInstance(HWND hwnd);
LONG GetWindowLong(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG value);
WORD GetWindowWord(HWND hwnd, int index);
WORD SetWindowWord(HWND hwnd, int index, WORD value);
void SetWindowText(HWND hwnd, LPCSTR text);
int GetWindowText(HWND hwnd, LPSTR buffer, int size);
int GetWindowTextLength(HWND hwnd);
HWND FindWindow(LPCSTR class_name, LPCSTR title);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM value);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM value);
BOOL EnumTaskWindows(HTASK task, WNDENUMPROC proc, LPARAM value);
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);
HWND GetFocus();
HWND SetFocus(HWND hwnd);
BOOL BringWindowToTop(HWND hwnd);
HWND GetLastActivePopup(HWND hwnd);
// Properties: 16-bit values by name (without regard to case).
BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE value);
HANDLE GetProp(HWND hwnd, LPCSTR name);
HANDLE RemoveProp(HWND hwnd, LPCSTR name);
// Top-level windows in window order, front first (tests and the session's ending).
std::vector<HWND> TopLevelWindows();

// --- Messages -------------------------------------------------------------------------------------------
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostAppMessage(HTASK task, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last);   // FALSE for WM_QUIT
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove);
void WaitMessage();
BOOL TranslateMessage(const MSG* msg);
LONG DispatchMessage(const MSG* msg);
void PostQuitMessage(int exit_code);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
UINT RegisterWindowMessage(LPCSTR name);         // 0xC000..0xFFFF, the same for the same text
BOOL SetMessageQueue(int size);
DWORD GetMessageTime();

// --- Timers ---------------------------------------------------------------------------------------------
UINT SetTimer(HWND hwnd, UINT id, UINT elapse_ms, TIMERPROC proc);   // 0 when none is left
BOOL KillTimer(HWND hwnd, UINT id);

// --- Hooks ---------------------------------------------------------------------------------------------
// A hook is a procedure in a chain per hook kind, the newest first. SetWindowsHookEx with a task
// hooks that task only, with task 0 every task; CallNextHookEx passes a call on to the next hook
// of the chain that applies to the current task (0 when there is none). A task's hooks go when
// it ends, and so do the hooks it set with its own instance. The dialog and message-box loops
// call the message-filter chain through CallMsgFilter before they process a message: code
// MSGF_DIALOGBOX (or MSGF_MESSAGEBOX, MSGF_MENU, and MSGF_MOVE / MSGF_SIZE in the loop that
// moves or sizes a window), lParam the far address of the message; a non-zero answer consumes
// the message.
using HHOOK = DWORD;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);
constexpr int WH_MSGFILTER = -1;
constexpr int WH_JOURNALRECORD = 0;
constexpr int WH_JOURNALPLAYBACK = 1;
constexpr int WH_KEYBOARD = 2;
constexpr int WH_GETMESSAGE = 3;
constexpr int WH_CALLWNDPROC = 4;
constexpr int WH_CBT = 5;
constexpr int WH_SYSMSGFILTER = 6;
constexpr int WH_MOUSE = 7;
constexpr int WH_HARDWARE = 8;
constexpr int WH_DEBUG = 9;
constexpr int WH_SHELL = 10;
constexpr int MSGF_DIALOGBOX = 0;
constexpr int MSGF_MESSAGEBOX = 1;
constexpr int MSGF_MENU = 2;
constexpr int MSGF_MOVE = 3;
constexpr int MSGF_SIZE = 4;

HHOOK SetWindowsHookEx(int kind, HOOKPROC proc, HINSTANCE instance, HTASK task);   // 0 failed
BOOL UnhookWindowsHookEx(HHOOK hook);            // FALSE for a hook that is not set
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// Calls the chain of `kind` that applies to the current task from its newest hook; 0 when empty.
LRESULT CallHookChain(int kind, int code, WPARAM wParam, LPARAM lParam);
// The system message filters, then the task's message filters: TRUE when one consumed `msg`.
BOOL CallMsgFilter(MSG* msg, int code);
int HookCount(int kind);                         // hooks set of that kind (tests)

// --- Ending Windows -------------------------------------------------------------------------------------
// Asks every top-level window with WM_QUERYENDSESSION in window order; the first 0 stops it:
// the windows already asked get WM_ENDSESSION(FALSE) and FALSE comes back. When all agree,
// every window gets WM_ENDSESSION(TRUE) and TRUE comes back (the caller then ends the session).
struct EndQuery {
  HWND hwnd = 0;
  LRESULT answer = 0;
};
BOOL QueryEndSession();
const std::vector<EndQuery>& EndSessionQueries();   // the queries made, in order (tests)

}  // namespace win
