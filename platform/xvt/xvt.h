// The portable GUI toolkit as a program sees it, built on the Windows layer: every toolkit
// window and control is a real window with a handle, a device context and messages.
//
// Windows
//   A WINDOW is the toolkit's number for a window or control (0 none); numbers are not given
//   out again. Calls on a destroyed or unknown window do nothing and answer 0 / empty.
//   Closing a window destroys it natively at once, so its destroy event (1) has arrived when
//   `CloseWindow` returns; its record is freed only once none of its handlers is running.
//
// Events
//   One handler per window, called synchronously from the toolkit's window procedures, so
//   events arrive under whichever loop dispatches messages (the toolkit's, a modal dialog's, a
//   message box's, a bare PeekMessage loop on any fiber). The window's event mask (bit n
//   enables event n) filters what the toolkit generates; `SendEvent` delivers regardless.
//
// Keys
//   A focused edit keeps printable keys, Backspace, Delete, Home, End, Left and Right; a
//   focused list or combo keeps Up, Down, Page Up, Page Down, Home, End and letters; every
//   other key reaches the handler of the control's window as a character event (10). A modal
//   dialog handles its own Enter (control event of the default id) and Esc (control event of
//   control 2), each only when that control is an enabled push button; otherwise the key does
//   nothing. Accelerator table 9001 is translated first; its commands go to the task window.
//
// Failures
//   Window and dialog creation, timers, the clipboard, print records and print windows fail
//   on demand through the platform's injector (sites kGui*); the allocator fails with
//   GlobalAlloc.
//
// Native message hook (attribute 703)
//   Called for every native message of the toolkit's windows and controls before the
//   toolkit's own handling; a nonzero answer ends the message with `*result` as its result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win16/gdi.h"
#include "platform/win16/resource.h"
#include "platform/win16/types.h"

namespace xvt {

using WINDOW = uint32_t;
using AttrValue = intptr_t;

// --- Events ---------------------------------------------------------------------------------------
constexpr int E_CREATE = 0;
constexpr int E_DESTROY = 1;
constexpr int E_FOCUS = 2;
constexpr int E_SIZE = 3;
constexpr int E_UPDATE = 4;
constexpr int E_CLOSE = 5;
constexpr int E_MOUSE_DOWN = 6;
constexpr int E_MOUSE_UP = 7;
constexpr int E_MOUSE_MOVE = 8;
constexpr int E_MOUSE_DBL = 9;
constexpr int E_CHAR = 10;
constexpr int E_HSCROLL = 11;
constexpr int E_VSCROLL = 12;
constexpr int E_COMMAND = 13;
constexpr int E_FONT = 14;          // the system's fonts changed (Windows' WM_FONTCHANGE)
constexpr int E_CONTROL = 15;
constexpr int E_TIMER = 16;
constexpr int E_QUIT = 17;
constexpr int E_USER = 18;

constexpr uint32_t kAllEvents = 0xFFFFFFFF;

// Scroll actions of events 11 and 12 and of scroll-bar controls.
constexpr int SC_LINE_UP = 1;
constexpr int SC_LINE_DOWN = 2;
constexpr int SC_PAGE_UP = 3;
constexpr int SC_PAGE_DOWN = 4;
constexpr int SC_THUMB = 5;
constexpr int SC_THUMBTRACK = 6;

// Control sub-events (Event::ctl.sub).
constexpr int CS_PRESS = 0;          // push button pressed, check box or radio clicked
constexpr int CS_FOCUS = 1;          // edit focus change, `gained` says which way
constexpr int CS_CHANGE = 2;         // edit contents changed
constexpr int CS_SELECT = 3;         // list or combo selection changed
constexpr int CS_DOUBLE = 4;         // list or combo double click
constexpr int CS_SCROLL = 5;         // scroll-bar control: `action`, `pos`

// Rectangles are (top, left, bottom, right); points (vertical, horizontal).
struct Rect {
  int16_t top = 0, left = 0, bottom = 0, right = 0;
};
struct Pnt {
  int16_t v = 0, h = 0;
};

// The event record: a plain structure that a program may fill and send itself.
struct Event {
  int type = 0;
  uint32_t create_data = 0;          // 0: the window's data
  bool focus_gained = false;         // 2
  Rect update;                       // 4: the update rectangle
  Pnt where;                         // 6-9: client coordinates
  bool shift = false, control = false;   // 6-10, 13
  int button = 0;                    // 6-9: 0 left, 1 right, 2 middle
  int key = 0;                       // 10: the toolkit's key code
  int action = 0, pos = 0;           // 11, 12 and scroll-bar controls
  long tag = 0;                      // 13: the command
  struct {
    int id = 0, type = 0, sub = 0;
    bool gained = false;
    int action = 0, pos = 0;
    WINDOW win = 0;
  } ctl;                             // 15
  long timer_id = 0;                 // 16
  bool query = false;                // 17
  long user_id = 0;                  // 18
  uint32_t user_data = 0;
};

using EventHandler = long (*)(WINDOW win, Event* ev);

// --- Key codes (event 10) -------------------------------------------------------------------------
constexpr int K_BTAB = 315;
constexpr int K_UP = 301;
constexpr int K_DOWN = 302;
constexpr int K_RIGHT = 303;
constexpr int K_LEFT = 304;
constexpr int K_PREV = 305;          // Page Up
constexpr int K_NEXT = 306;          // Page Down
constexpr int K_HOME = 307;
constexpr int K_END = 308;
constexpr int K_LHOME = 309;         // Ctrl+Home
constexpr int K_LEND = 310;          // Ctrl+End
constexpr int K_WLEFT = 313;         // Ctrl+Left
constexpr int K_WRIGHT = 314;        // Ctrl+Right
constexpr int K_HELP = 316;
constexpr int K_DEL = 317;
constexpr int K_F1 = 331;            // F1 to F12: 331 to 342
constexpr int K_F4 = 334;
constexpr int K_F5 = 335;
constexpr int K_F6 = 336;
constexpr int K_F12 = 342;

// --- Window and control types ----------------------------------------------------------------------
constexpr int W_DOC = 1;
constexpr int W_PLAIN = 2;           // plain child
constexpr int W_NOBORDER = 3;        // borderless child
constexpr int W_TASK = 4;
constexpr int W_SCREEN = 5;
constexpr int W_PRINT = 6;
constexpr int W_RESWIN = 7;          // a window built from a dialog resource
constexpr int W_MODAL = 8;
constexpr int W_MODELESS = 9;
constexpr int WC_PUSHBUTTON = 10;
constexpr int WC_RADIOBUTTON = 11;
constexpr int WC_CHECKBOX = 12;
constexpr int WC_EDIT = 15;
constexpr int WC_TEXT = 16;
constexpr int WC_LBOX = 17;
constexpr int WC_LISTBUTTON = 18;    // drop-down list
constexpr int WC_LISTEDIT = 19;      // combo with edit
constexpr int WC_HSCROLL = 20;
constexpr int WC_VSCROLL = 21;
constexpr int WC_ICON = 22;
constexpr int WC_GROUPBOX = 23;

// Creation flags.
constexpr uint32_t WSF_SIZE = 0x0001;
constexpr uint32_t WSF_CLOSE = 0x0002;
constexpr uint32_t WSF_ICONIZABLE = 0x0004;
constexpr uint32_t WSF_INVISIBLE = 0x0008;
constexpr uint32_t WSF_HSCROLL = 0x0010;
constexpr uint32_t WSF_VSCROLL = 0x0020;
constexpr uint32_t WSF_DISABLED = 0x0040;
constexpr uint32_t WSF_MAXIMIZED = 0x1000;

// --- Attributes -------------------------------------------------------------------------------------
constexpr int ATTR_3D_LOOK = 101;
constexpr int ATTR_TEXT_HEIGHT = 203;
constexpr int ATTR_TEXT_WIDTH = 204;          // also the vertical scroll-bar width
constexpr int ATTR_ICON_WIDTH = 207;
constexpr int ATTR_ICON_HEIGHT = 208;
constexpr int ATTR_SCREEN_WINDOW = 300;
constexpr int ATTR_TASK_WINDOW = 301;
constexpr int ATTR_PRINTER_HEIGHT = 404;
constexpr int ATTR_PRINTER_WIDTH = 405;
constexpr int ATTR_HSCROLL_STEP = 408;
constexpr int ATTR_VSCROLL_STEP = 409;
constexpr int ATTR_DOCFRAME_WIDTH = 500;
constexpr int ATTR_DOCFRAME_HEIGHT = 501;
constexpr int ATTR_FRAME_WIDTH = 502;
constexpr int ATTR_FRAME_HEIGHT = 503;
constexpr int ATTR_DBLFRAME_WIDTH = 504;
constexpr int ATTR_DBLFRAME_HEIGHT = 505;
constexpr int ATTR_MENU_HEIGHT = 506;
constexpr int ATTR_TITLE_HEIGHT = 507;
constexpr int ATTR_NATIVE_WINDOW = 602;
constexpr int ATTR_NATIVE_HOOK = 703;
constexpr int ATTR_DATA_SEGMENT_FN = 705;
constexpr int ATTR_STARTUP_1 = 10006;
constexpr int ATTR_STARTUP_STYLE = 10012;
constexpr int ATTR_IDLE_FN = 10019;

// The startup style bit that starts the task window maximized.
constexpr AttrValue STARTUP_MAXIMIZED = 0x1000;

// A native hook: (hwnd, message, wParam, lParam low, lParam high, result) -> nonzero handled.
using NativeHook = long (*)(win::HWND, win::UINT, win::WPARAM, uint16_t, uint16_t, long* result);

AttrValue GetAttr(int attr, WINDOW win = 0);
void SetAttr(int attr, AttrValue value, WINDOW win = 0);

// --- Start, loop, quit ------------------------------------------------------------------------------
struct AppDescription {
  int menu_bar_rid = 0;              // the task window's menu bar resource (0 none)
  int about_box_rid = 0;
  std::string base_name, app_name, task_title;
  win::HINSTANCE instance = 0;       // the module whose resources are loaded
};
// Creates the task window, sends it create and runs the loop; returns when the task window is
// gone and the loop has ended.
void Start(int argc, char** argv, EventHandler task_handler, const AppDescription& app);
// During a quit query (17): agree to end. Without this call the query is refused.
constexpr int QUIT_OK = 1;
void QuitAgree(int answer);
// Asks the task window, as ending the session does: true when the handler agreed.
bool QueryQuit();

// --- Windows -----------------------------------------------------------------------------------------
WINDOW CreateWin(int kind, const Rect& rect, const std::string& title, int menu_rid, WINDOW parent,
                 uint32_t flags, uint32_t mask, EventHandler handler, uint32_t data);
// A modeless resource window or dialog (kind W_RESWIN or W_MODELESS).
WINDOW CreateResWin(int kind, int rid, WINDOW parent, uint32_t mask, EventHandler handler, uint32_t data);
// A modal dialog: returns once it is closed; the window number it had (0 when not created).
WINDOW CreateModal(int rid, uint32_t mask, EventHandler handler, uint32_t data);
void CloseWindow(WINDOW win);
bool IsAlive(WINDOW win);
long SendEvent(WINDOW win, Event* ev);     // synchronous; 0 for a dead window

int GetType(WINDOW win);
WINDOW GetParent(WINDOW win);
uint32_t GetData(WINDOW win);
void SetData(WINDOW win, uint32_t data);
std::string GetTitle(WINDOW win, int max_chars = 256);
void SetTitle(WINDOW win, const std::string& title);
void SetEventMask(WINDOW win, uint32_t high_word, uint32_t low_word);
uint32_t GetEventMask(WINDOW win);
Rect GetOuterRect(WINDOW win);           // in the parent's client coordinates (screen for top-level)
Rect GetClientRect(WINDOW win);          // (0, 0, height, width)
void MoveWin(WINDOW win, const Rect& outer);   // parent coordinates; screen for dialogs
void ShowWin(WINDOW win, bool show);
void EnableWin(WINDOW win, bool enable);
void BringToFront(WINDOW win);
WINDOW GetFrontWindow();
void SetFocusWin(WINDOW win);
WINDOW GetFocusWin();
void Invalidate(WINDOW win, const Rect* r);   // null: the whole client area; no erasing
void UpdateNow(WINDOW win);
win::HWND NativeHandle(WINDOW win);
WINDOW FromNative(win::HWND hwnd);            // the toolkit window or control of a native handle

// Cursors.
constexpr int CURSOR_ARROW = 0;
constexpr int CURSOR_WAIT = 1;
constexpr int CURSOR_SIZE_WE = 2;
void SetCursorKind(int kind);
int GetCursorKind();

// --- Controls ---------------------------------------------------------------------------------------
WINDOW GetControl(WINDOW parent, int id);     // 0 when missing
int ControlId(WINDOW ctl);
WINDOW CreateControl(WINDOW parent, int type, int id, const Rect& rect, const std::string& text,
                     uint32_t flags);
void CheckControl(WINDOW ctl, bool checked);
bool IsChecked(WINDOW ctl);
void CheckRadio(WINDOW parent, int first_id, int last_id, int checked_id);
void SetDefaultButton(WINDOW ctl, bool is_default);
int GetDefaultId(WINDOW dialog);
void SetDefaultId(WINDOW dialog, int id);
void SetTextLimit(WINDOW edit, int limit);
void GetSelection(WINDOW edit, int* start, int* end);
void SetSelection(WINDOW edit, int start, int end);

// --- Lists and combos -------------------------------------------------------------------------------
void ListSuspend(WINDOW list);
void ListResume(WINDOW list);
void ListClear(WINDOW list);
bool ListAdd(WINDOW list, int position, const std::string& text);   // -1: at the end
bool ListDelete(WINDOW list, int index);
int ListCount(WINDOW list);
std::string ListGet(WINDOW list, int index, int size = 256);
int ListFirstSelected(WINDOW list);           // -1 none
std::vector<int> ListSelected(WINDOW list);
bool ListIsSelected(WINDOW list, int index);
void ListSelect(WINDOW list, int index, bool select);   // index -1 with false: none
void ListSetEditText(WINDOW combo, const std::string& text);

// --- Scrolling ---------------------------------------------------------------------------------------
// `bar`: WC_HSCROLL / WC_VSCROLL for a window's own bars, 0 for a scroll-bar control.
void _SET_SCROLL_RANGE(WINDOW win, int bar, int min, int max);
void _SET_SCROLL_PROPORTION(WINDOW win, int bar, int proportion);
void _SET_SCROLL_POS(WINDOW win, int bar, int pos);
int GetScrollPos(WINDOW win, int bar);
// Moves the pixels of `r` by (dh, dv); the uncovered part is updated by an update event.
void _WIN_SCROLL_RECT(WINDOW win, const Rect* r, int dh, int dv);

// --- Menus --------------------------------------------------------------------------------------------
// A menu tree: an array ended by an item of tag 0; separators have tag -1.
struct MENU_ITEM {
  long tag = 0;
  char* text = nullptr;              // "&" mnemonics, backslash and "t" before accelerator text
  bool enabled = true;
  bool checked = false;
  MENU_ITEM* child = nullptr;        // a pop-up's items
};
MENU_ITEM* MenuFetch(WINDOW win);            // a copy of the window's bar (free with MenuFree)
MENU_ITEM* MenuFromResource(int rid, win::HINSTANCE instance = 0);
MENU_ITEM* MenuCopy(const MENU_ITEM* tree);
void MenuFree(MENU_ITEM* tree);
void WIN_MENU_SHOW(WINDOW win, const MENU_ITEM* tree);   // shows a copy as the bar
void WIN_UPDATE_MENU_BAR(WINDOW win);
void MenuEnable(WINDOW win, long tag, bool enable);
void MenuCheck(WINDOW win, long tag, bool check);
// The native text of an item text: backslash and "t" become the tab, backslash and "T" stay.
std::string NativeMenuText(const std::string& text);

// --- Timers --------------------------------------------------------------------------------------------
long TimerCreate(WINDOW win, long interval_ms);   // 0 on failure
void TimerKill(long id);

// --- Fonts ----------------------------------------------------------------------------------------------
using FONT = uint32_t;
constexpr int FAMILY_SYSTEM = 1;
constexpr int FAMILY_HELVETICA = 8;
constexpr int STYLE_PLAIN = 0;
constexpr int STYLE_BOLD = 1;
struct FontMetrics {
  int leading = 0, ascent = 0, descent = 0;
};
FONT FontCreate(int family, int style, int points);
FONT FontOemFixed();                           // the stock OEM fixed font
void FontFree(FONT font);
std::string FontFace(FONT font);
void FontSetFace(FONT font, const std::string& face);
FontMetrics GetFontMetrics(WINDOW win, FONT font);
void SetWinFont(WINDOW win, FONT font);        // drawing in a window, or a control's font
FONT GetWinFont(WINDOW win);
int TextWidth(WINDOW win, const std::string& text, int length = -1);
constexpr int CHARSET_OEM = 255;
int ControlCharset(WINDOW ctl);                // 0 when it has no font of its own
win::HFONT NativeFont(FONT font);

// --- Colours and drawing -------------------------------------------------------------------------
// Colours 0xTTRRGGBB: drawn by the low 24 bits, the top byte ignored.
using COLOR = uint32_t;
win::COLORREF NativeColor(COLOR c);
COLOR FromNativeColor(win::COLORREF c);
void DrawFilledRect(WINDOW win, const Rect& r, COLOR c);   // right and bottom edges included
void FillClient(WINDOW win, COLOR c);
void DrawFrame(WINDOW win, const Rect& r, COLOR c);        // one pixel
void DrawLine(WINDOW win, Pnt from, Pnt to, COLOR c);
void DrawPolyline(WINDOW win, const Pnt* pts, int count, COLOR c);
void DrawPolygon(WINDOW win, const Pnt* pts, int count, COLOR fill);
// Transparent text with its baseline at `base`; length -1 the whole text, -2 with "&" prefixes.
void DrawTextAt(WINDOW win, Pnt base, const std::string& text, int length, COLOR c);
void DrawIconAt(WINDOW win, Pnt at, int icon_number);     // nothing for a missing icon (or 0)
void DrawIconNamed(WINDOW win, Pnt at, const std::string& icon_name);   // an icon by name
void DrawPictureAt(WINDOW win, Pnt at, const std::string& picture_name);   // a bitmap by name
void SetClip(WINDOW win, const Rect* r);                   // null removes it

// --- Allocator --------------------------------------------------------------------------------------
void* GuiAlloc(long size);                      // zero-filled; null on failure
void* GuiRealloc(void* p, long size);
void GuiFree(void* p);
using OutOfMemoryHook = void (*)(long size);
void SetOutOfMemoryHook(OutOfMemoryHook hook);

// --- Clipboard ----------------------------------------------------------------------------------------
bool ClipHasText(WINDOW win);
bool ClipGetText(WINDOW win, std::string* text);
bool ClipPutText(WINDOW win, const std::string& text);

// --- Directories and files ------------------------------------------------------------------------
struct FILE_SPEC {
  std::string dir;                   // "C:\KV"
  std::string name;
  std::string type;
};
bool _GET_DIR(std::string* dir);
bool _CHG_DIR(const std::string& dir);
// The save-file dialog: false on cancel.
bool _SAVE_FILE_DLG(FILE_SPEC* spec, const std::string& prompt);

// --- Printing -------------------------------------------------------------------------------------
struct PRINT_RCD;
PRINT_RCD* _GET_PRINT_RCD();                    // null without a default printer
void _FREE_PRINT_RCD(PRINT_RCD* rcd);
using PrintFn = bool (*)(long data);
bool _START_PRINT_THREAD(PrintFn fn, long data);
WINDOW GUI_NewPrintWindow(PRINT_RCD* rcd, const std::string& title);
bool _START_PAGE(WINDOW print_win);
bool _NEXT_BAND(WINDOW print_win, Rect* band);  // false when no band is left
bool _FINISH_PAGE(WINDOW print_win);
void _CLOSE_PRINT_WINDOW(WINDOW print_win);

}  // namespace xvt
