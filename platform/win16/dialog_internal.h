// The private state of the user-interface modules of this folder (resources, menus, dialogs,
// controls, focus, message boxes, scripts): one UiState per session, reached through Ui().
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/script.h"
#include "platform/win16/menu.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/resource.h"

namespace win::internal {

struct LoadedResource {
  HRSRC handle = 0;
  HGLOBAL global = 0;
  std::string module, type, key;
  std::vector<BYTE> bytes;          // the one shared copy (dialogs, string blocks)
  bool loaded = false;
};

struct IconRec {
  std::string module, key;
  Picture picture;
  bool cursor = false;
};

struct MenuItem {
  std::string text;
  UINT id = 0;                      // for a pop-up: its menu handle
  UINT flags = 0;                   // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_SEPARATOR, ...
};
struct MenuRec {
  HMENU handle = 0;
  bool popup = false;
  bool system = false;              // a window's system menu (or a pop-up of one)
  UINT tag = 0;                     // a pop-up's id in its resource (GetPopupTag)
  std::vector<MenuItem> items;
};

struct DialogRec {
  bool modal = false;
  bool ended = false;
  int result = 0;
  HWND focus = 0;                   // the control that had the focus last
  WORD font = 0;                    // WM_SETFONT sent to the controls (0 the system font)
  int base_x = 8, base_y = 16;      // dialog base units of its font
  WORD def_id = 0;                  // DM_SETDEFID (0: the BS_DEFPUSHBUTTON control's)
};


struct ButtonState {
  WORD check = 0;                   // 0, 1, 2 (indeterminate)
  bool pushed = false;              // shown pressed
  bool focused = false;
};

struct EditState {
  std::string text;
  int sel_start = 0, sel_end = 0;
  int limit = 30000;
  bool modified = false;
  std::string undo_text;
  bool can_undo = false;
  char password = '*';
};

struct ListItem {
  std::string text;
  DWORD data = 0;
  bool selected = false;
};
struct ListState {
  std::vector<ListItem> items;
  int cur = -1;                     // the caret / single selection, -1 none
  int top = 0;                      // first row shown
  bool redraw = true;
  int anchor = -1;
  int add_fail_in = 0;              // the n-th add from now fails with LB_ERRSPACE (0 off)
};

struct ComboState {
  std::vector<ListItem> items;
  int cur = -1;
  HWND edit = 0;                    // the child edit of a simple or drop-down combo
  bool dropped = false;
  std::string text;                 // a drop-down list's own text (its selected item)
  HWND list = 0;                    // the pop-up list of a drop-down while it is dropped
  int top = 0;                      // the first row the dropped list shows
  int dropped_cy = 0;               // a drop-down's window height with its list (the asked height)
  bool own_size = false;            // the combo is setting its own closed height
};

struct StaticState {
  HICON icon = 0;
};

struct ScrollState {
  int16_t min = 0, max = 100, pos = 0;
};

struct ClipboardState {
  bool open = false;
  HWND open_window = 0;             // the window that opened it (0: the task itself)
  HTASK open_task = 0;
  HWND owner = 0;                   // set by EmptyClipboard
  std::map<UINT, HANDLE> data;      // by format; 0 promised (delayed rendering)
  std::set<UINT> converted;         // text formats made from the other one
  bool rendering = false;           // WM_RENDERFORMAT / WM_RENDERALLFORMATS under way
};

struct ScriptRun;
void DestroyScript(ScriptRun* run);
struct MenuLoop;
void DestroyMenuLoop(MenuLoop* loop);

struct UiState {
  // Resources
  std::map<std::string, ResourceSet> resources;          // by module name
  std::vector<std::unique_ptr<LoadedResource>> loaded;
  std::map<HICON, IconRec> icons;
  std::vector<std::pair<std::string, std::string>> failures;   // type key, name key
  // Menus
  std::map<HMENU, MenuRec> menus;
  std::map<HWND, HMENU> system_menus;
  std::map<HACCEL, std::vector<ACCEL>> accelerators;
  std::map<HWND, HMENU> class_menu_loaded;               // top-level windows whose class menu was set
  std::unique_ptr<MenuLoop, void (*)(MenuLoop*)> menu_loop{nullptr, DestroyMenuLoop};   // menu_loop.cpp
  bool alt_alone = false;           // Alt went down with no other key since: its release enters the bar
  // Dialogs and controls
  std::map<HWND, DialogRec> dialogs;
  std::map<HWND, ButtonState> buttons;
  std::map<HWND, EditState> edits;
  std::map<HWND, ListState> lists;
  std::map<HWND, ComboState> combos;
  std::map<HWND, ScrollState> scrolls;                    // controls
  std::map<HWND, StaticState> statics;
  std::map<std::pair<HWND, int>, ScrollState> window_bars;   // (window, SB_HORZ / SB_VERT)
  std::map<HWND, WORD> fonts;                             // WM_SETFONT of any window
  int modal_depth = 0;
  // Focus, capture, keys, cursor
  HWND capture = 0;
  std::array<BYTE, 256> keys{};                           // 0x80 down, 0x01 toggled
  HCURSOR cursor = 0;
  int cursor_count = 0;             // ShowCursor's display count (shown at 0 and above)
  POINT cursor_pos{};               // screen coordinates, moved by the input side
  // Message boxes, beeps, help
  std::vector<MessageBoxRecord> boxes;
  std::vector<UINT> beeps;
  std::vector<WinHelpRecord> help_calls;
  bool winhelp_fails = false;
  std::vector<HWND> open_boxes;                           // message boxes up now, innermost last
  ClipboardState clipboard;          // clipboard.cpp
  // Operator scripts (script.cpp)
  std::unique_ptr<ScriptRun, void (*)(ScriptRun*)> script{nullptr, DestroyScript};
  // The hardware's input (input.cpp) waiting to be taken, as steps
  std::unique_ptr<ScriptRun, void (*)(ScriptRun*)> input{nullptr, DestroyScript};
};

UiState& Ui();
// The hardware input side (input.cpp): a step queued for the next idle moment, and the tasks
// woken to take it.
void QueueInput(const ScriptStep& step);
void WakeTasks();
// Called at every idle moment of the session (before its input and scripts are taken).
void SetIdleObserver(void (*observer)());
void ResetInputDrivers();           // input.cpp: keys up, locks off, no press to pair with
void StartUi();                     // at session start: fresh state, the system classes
void EndUi();

// Between modules
// clipboard.cpp: a window about to be destroyed (an owner renders what it promised); a task
// ending (a clipboard it left open closes).
void ClipboardWindowDestroying(HWND hwnd);
void ClipboardTaskEnding(HTASK task);
std::string ModuleNameOfInstance(HINSTANCE instance);
void RegisterControlClasses();      // controls/*.cpp
HMENU MenuOfWindow(HWND hwnd);      // the menu bar (the class menu loaded on first use)
void PrepareSystemMenu(HWND hwnd, HMENU menu);   // grays the state-dependent items
std::string PlainMenuText(const std::string& text);   // without "&" and the accelerator text
// menu_loop.cpp: DefWindowProc's menu keys and clicks (WM_SYSKEYUP of Alt, WM_SYSCHAR,
// WM_SYSCOMMAND SC_KEYMENU and SC_MOUSEMENU, WM_NCLBUTTONDOWN on the bar, the system-menu box
// or an icon); false when the message is none of them.
bool MenuDefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
bool MenuLoopActive();
// movesize.cpp: DefWindowProc's moving and sizing (WM_NCLBUTTONDOWN on the caption, a sizing
// border or the minimize and maximize boxes, WM_SYSCOMMAND SC_MOVE and SC_SIZE); false when
// the message is none of them.
bool MoveSizeDefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
// focus.cpp: DefWindowProc's WM_SETCURSOR (see focus.h); false for other messages.
bool CursorDefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
// A script's menu choice made inside the running menu loop (its path from the loop's root).
bool MenuLoopPick(const std::string& path);
void RegisterMenuClass();
// mdi.cpp: the "MDIClient" class (and a fresh table of clients for the session).
void RegisterMdiClientClass();
// Whether `hwnd` is the active MDI child of its client in an active frame (its caption shows
// it active).
bool IsActiveMdiChild(HWND hwnd);
int RunModalLoop(HWND dialog, int filter_code);   // dialog.cpp: until EndDialog; the result
BOOL CallMessageFilter(MSG* msg, int code);   // TRUE: consumed
std::vector<HWND> DisableForModal(HWND owner, bool task_modal, bool system_modal);
void ClickButton(HWND button);
// script.cpp: a task found its queue empty; true when a script step queued or did something.
bool UiIdle();
// script.cpp: a message box opens; false when no script step expects it (it is then closed
// with its default button and the script fails).
bool ScriptExpectsBox(HWND box, const MessageBoxRecord& record);      // controls/button.cpp: a click (checks auto buttons, BN_CLICKED)

// Drawing-side answers (dialog_paint.cpp, over gdi.h)
// The font a template names (0: the system font) and its dialog base units.
void DialogFont(const DialogSpec& spec, WORD* font, int* base_x, int* base_y);
void SystemBaseUnits(int* x, int* y);
// Turns a dialog's client rectangle in pixels (relative to the owner's client area, or the
// parent's for a child, or the screen with DS_ABSALIGN) into CreateWindow's window rectangle.
void DialogWindowRect(DWORD style, bool has_menu, HWND owner, bool child, bool absolute, int* x, int* y,
                      int* cx, int* cy);
// DefDlgProc's painting (WM_ERASEBKGND with the CTLCOLOR_DLG brush, WM_CTLCOLOR defaults).
bool DialogDefaultPaint(HWND dlg, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
// Controls (controls/paint.cpp): WM_PAINT of a standard control, a repaint later, an
// owner-draw button's WM_DRAWITEM now, a window bar's redraw, a list's visible rows.
void PaintControl(HWND hwnd);
void RepaintControl(HWND hwnd);
void OwnerDrawNow(HWND button, UINT action);
void RedrawWindowBar(HWND hwnd);
int ListRows(HWND list);            // rows shown (client height / row height)
int ListRowHeight(HWND list);       // the row height of its font
void PaintComboList(HWND list, HWND combo);   // a drop-down's pop-up list (controls/paint.cpp)
std::string EditShownText(HWND edit);   // controls/edit.cpp: the text or its password mask
void InjectListFailure(HWND list, int nth);

}  // namespace win::internal
