// KVAdmin's entry, start-up, task window, message hook, tick and shut-down (see shl_main.h).
#include "admin/shell/shl_main.h"

#include <cstring>

#include "admin/media/dev_sets.h"
#include "admin/media/mset_cache.h"
#include "admin/monitor/alr_alerts.h"
#include "admin/monitor/jst_status.h"
#include "admin/ops/opt_options.h"
#include "admin/ops/rst_dialogs.h"
#include "admin/ops/rst_redirect.h"
#include "admin/ops/rst_select.h"
#include "admin/ops/rst_window.h"
#include "admin/ops/tree_search.h"
#include "admin/ops/bkp_window.h"
#include "admin/ops/sch_dialog.h"
#include "admin/ops/tpl_templates.h"
#include "admin/shell/att_attach.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/gui_timeedit.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/resources.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/trees/sel_window.h"
#include "admin/shell/tmr_ntf.h"
#include "admin/trees/sel_tag.h"
#include "admin/trees/tree_fill.h"
#include "common/threads/os_thread.h"
#include "netlib/nlimport/nlimport.h"
#include "platform/netware/client/nwipxspx.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/menu.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/resource.h"
#include "platform/win16/user.h"

// Runs the console from entry to return around one state record, t_shell. SHL_Main clears the
// record, reads the preferences and passes SHL_TaskEventHandler to the toolkit's Start. The task
// window's create event then does the rest of start-up, and later events drive ticks, layout,
// keys, commands and exit. ProcessWindowsMessages, installed during creation, sees native messages
// alongside and turns some of them into toolkit events for dialogs. A normal exit goes through
// GUI_Quit, which closes the windows and saves the preferences before closing the task window,
// whose destroy event releases what start-up acquired.
KV_PROGRAM_BEGIN
namespace {

using namespace xvt;

// Thread-local: code running on another thread that calls SHL_State() gets that thread's own
// record, not the console's.
thread_local SHL_tState t_shell;

constexpr uint32_t kMaskHigh = 7, kMaskLow = 0x26FF;
constexpr char kWelcome[] = "Welcome to the Kestrova KV Administrator.  One moment please...";

COLOR Workspace() { return GUI_SysColor(win::COLOR_APPWORKSPACE); }

// Both are handed to the toolkit by address in OnCreate, so their signatures must stay as the
// toolkit calls them.
long DataSegment() { return 0; }
long NothingToDo() { return 0; }

// The station the console registers: an Administrator named "Windows Manager".
PCP_tStation ConsoleStation() {
  PCP_tStation s{};
  s.kind = 4;
  // The text takes 16 bytes with its terminator, so name must hold at least that many.
  std::strcpy(s.name, "Windows Manager");
  s.mark = 1;
  return s;
}

// Takes the pointer by reference and clears it, so a second call does nothing. OnCreate's
// unwinding, OnDestroy and SHL_Main rely on this, as they free the same pointers in turn.
template <typename T>
void Free(T*& p) {
  if (p != nullptr) GuiFree(p);
  p = nullptr;
}

// Step 7 of the start-up; the status of its failure (0: start-up is complete).
int16_t StartWithPreferences(bool* threads, bool* registered) {
  // Returns at the first failure and undoes nothing itself; the two flags tell OnCreate which
  // steps had succeeded. The caller must already have checked that prefs is not null.
  SHL_tState* s = &t_shell;
  PRF_tPreferences* prefs = s->prefs;
  PRF_tBlock* w = &prefs->block[PRF_kWorking];
  GUI_UpdateMenus(0);
  int16_t top = w->rect_top, left = w->rect_left, bottom = w->rect_bottom, right = w->rect_right;
  // A rectangle saved on a larger screen is brought into the present one before it is used.
  SHL_ClampRect(&top, &left, &bottom, &right);
  w->rect_top = top;
  w->rect_left = left;
  w->rect_bottom = bottom;
  w->rect_right = right;
  // The as-read block gets the corrected rectangle too, so that the clamping alone leaves no
  // difference between the two blocks.
  PRF_tBlock* r = &prefs->block[PRF_kAsRead];
  r->rect_top = w->rect_top;
  r->rect_left = w->rect_left;
  r->rect_bottom = w->rect_bottom;
  r->rect_right = w->rect_right;
  // An empty rectangle is not applied. All zeros stays empty through the clamp, because top and
  // bottom move down together, so the window keeps the place the toolkit gave it.
  if (!w->maximized && w->rect_top < w->rect_bottom && w->rect_left < w->rect_right)
    MoveWin(s->task, Rect{w->rect_top, w->rect_left, w->rect_bottom, w->rect_right});
  // Until this is set OnSize stores no placement, so size events from earlier in start-up cannot
  // overwrite the saved rectangle.
  s->track_placement = true;
  GUI_PlaceWindow(s->task, Workspace(), 0);
  s->tick_timer = TimerCreate(s->task, 250);
  if (s->tick_timer == 0) {
    // TimerCreate reports failure as 0, but OnDestroy takes -1 for "no timer"; left at 0 it would
    // try to kill a timer that was never made.
    s->tick_timer = -1;
    return ERR_kNoTimer;
  }
  if (OS_InitThreads() != 0) return ERR_kNoMemory;
  *threads = true;
  s->threads_started = true;
  const PCP_tStation station = ConsoleStation();
  if (const int16_t rc = PCP_Register(&station, nullptr, nullptr, 0); rc != 0) return rc;
  *registered = true;
  s->station_registered = true;
  NTF_Subscribe(s->task, 0x20, &s->subscriber);
  s->attached = static_cast<SHL_tAttachedServer*>(GuiAlloc(sizeof(SHL_tAttachedServer)));
  if (s->attached == nullptr) return ERR_kNoMemory;
  s->request = static_cast<SHL_tAttachRequest*>(GuiAlloc(sizeof(SHL_tAttachRequest)));
  if (s->request == nullptr) return ERR_kNoMemory;
  s->request->password_length = 0;
  GUI_UpdateMenus(0);
  GUI_ApplyStatusBarPref(s->task);
  GUI_ApplyToolBarPref(s->task);
  GUI_CreateWorkspace();
  GUI_LayoutTaskWindow();
  GUI_SetStatusText(kWelcome);
  GUI_ShowSplash(nullptr);
  // Only 0 counts as failure. ATT_kNoDialog, returned when no Tape Server was found, lets start-up
  // finish with the console unattached.
  if (invoke(524, reinterpret_cast<uintptr_t>(s->request)) == 0) return ERR_kLoadFailed;
  SetCursorKind(CURSOR_ARROW);
  return 0;
}

// Failures leave by two routes. Up to the loader check, startup_failed is set and the task window
// closed directly; from the preferences on, the error is reported and GUI_Quit closes everything.
void OnCreate(WINDOW task) {
  SHL_tState* s = &t_shell;
  s->task = task;
  s->screen = static_cast<WINDOW>(GetAttr(ATTR_SCREEN_WINDOW));
  SetAttr(ATTR_DATA_SEGMENT_FN, reinterpret_cast<AttrValue>(&DataSegment));
  SetAttr(ATTR_NATIVE_HOOK, reinterpret_cast<AttrValue>(&ProcessWindowsMessages));
  SetAttr(ATTR_IDLE_FN, reinterpret_cast<AttrValue>(&NothingToDo));
  s->startup_failed = false;
  if (SHL_InitSpx() != 0) {
    // Must be set before CloseWindow, because OnDestroy reads it and returns early. The
    // preferences already read are then freed by SHL_Main.
    s->startup_failed = true;
    CloseWindow(task);
    return;
  }
  const int loader = SHL_StartNetLoader();
  // An old loader (1) only brings a warning and start-up goes on; a negative result ends it.
  if (loader == 1) {
    ERR_ShowMessage("Using old versions of NLSTART.EXE and\nNLTRANS.DLL.  Update your system with the\n"
                    "latest version as soon as possible");
  } else if (loader < 0) {
    ERR_ShowMessage("Couldn't find Kelvan SPX Driver");
    s->startup_failed = true;
    CloseWindow(task);
    return;
  }
  SetEventMask(task, kMaskHigh, kMaskLow);
  SetCursorKind(CURSOR_WAIT);
  GUI_InitEnvironment();
  const win::DWORD version = win::GetVersion();
  // GetVersion has the major number in the low byte and the minor in the next. Swapping them makes
  // versions compare in order: 3.10 arrives as 0x0A03 and becomes 0x030A.
  const unsigned winver = ((version & 0xFF) << 8) | ((version >> 8) & 0xFF);
  // The debug-info calls came with Windows 3.1, hence the version test. The masks below can only
  // clear bits, never set new ones.
  if (winver >= 0x030A) {
    win::WINDEBUGINFO info;
    if (win::GetWinDebugInfo(&info, win::WDI_OPTIONS | win::WDI_FILTER)) {
      info.dwOptions &= 0x0025;
      info.dwFilter &= 0x0C09;
      win::SetWinDebugInfo(&info);
    }
  }
  // SHL_Main leaves prefs null when the allocation or the read failed and keeps the reason in
  // pref_result; it is reported here, once a task window exists.
  if (s->prefs == nullptr) {
    SetCursorKind(CURSOR_ARROW);
    ERR_Report(s->pref_result, ERR_kTitleConfigNotRead);
    GUI_Quit();
    return;
  }
  bool threads = false, station = false;
  const int16_t rc = StartWithPreferences(&threads, &station);
  if (rc == 0) return;
  // Unwinding, in reverse; each pointer cleared, so that quitting saves nothing and the
  // destroy frees nothing twice.
  Free(s->request);
  Free(s->attached);
  // Clearing each flag after its undo keeps OnDestroy from undoing it again. The tick timer is not
  // touched here: OnDestroy kills it when it is not -1.
  if (station) PCP_Deregister();
  s->station_registered = false;
  if (threads) OS_KillAllThreads();
  s->threads_started = false;
  Free(s->prefs);
  SetCursorKind(CURSOR_ARROW);
  ERR_Report(rc, ERR_kTitleAdminInit);
  GUI_Quit();
}

void OnDestroy() {
  SHL_tState* s = &t_shell;
  if (s->subscriber != 0) NTF_Unsubscribe(s->subscriber);
  s->subscriber = 0;
  // Handled before the startup_failed test, because the message hook is installed before the
  // start-up checks and may have made the brush even when they failed.
  if (s->hook_brush != 0) {
    if (!win::DeleteObject(s->hook_brush)) GUI_MalfunctionBox("Error deleting ProcessWindowsMessages brush");
    s->hook_brush = 0;
  }
  if (s->startup_failed) return;
  // Closes whatever is still registered while the station, threads and preferences are still there
  // for the closing windows to use.
  GUI_CloseAllWindows();
  s->help_context = 0;
  if (s->tick_timer != -1) TimerKill(s->tick_timer);
  s->tick_timer = -1;
  if (s->station_registered) PCP_Deregister();
  s->station_registered = false;
  if (s->threads_started) OS_KillAllThreads();
  s->threads_started = false;
  Free(s->prefs);
  Free(s->request);
  Free(s->attached);
}

void OnTick() {
  SHL_tState* s = &t_shell;
  // The 250 is the period given to TimerCreate in StartWithPreferences; the two must change
  // together.
  TMR_Tick(250);
  // A tick that arrives while OS_Yield is still running finds the depth at 2 and only advances the
  // timers, so yields do not nest.
  if (++s->tick_depth == 1) OS_Yield();
  --s->tick_depth;
}

void OnServerTerminated() {
  SHL_tState* s = &t_shell;
  // Reports and timers are off while the windows close and the server is disabled. A return added
  // before both are switched on again would leave them off.
  ERR_EnableReports(0);
  TMR_EnableTimers(0);
  GUI_CloseAllWindows();
  PCP_DisableServer();
  TMR_EnableTimers(1);
  ERR_EnableReports(1);
  SetTitle(s->task, SHL_kTaskTitle);
  GUI_WarningBox("The Tape Server has been terminated from the file server console.  "
                 "To attach to another Tape Server click the Attach button.");
  if (s->attached != nullptr) {
    // The record itself is kept and only marked as unattached, so SHL_IsAttached turns false while
    // the pointer stays usable for the next attach.
    s->attached->attached = 0;
    std::memset(s->attached->identity.name, 0, sizeof s->attached->identity.name);
  }
  GUI_ActivateWindow(s->task);
  PCP_EnableServer();
}

void OnSize() {
  SHL_tState* s = &t_shell;
  if (s->track_placement) SHL_StorePlacement();
  // Suppresses the layout for one size event only; the placement above is still stored when
  // tracking is on.
  if (s->skip_first_size) {
    s->skip_first_size = false;
    return;
  }
  GUI_LayoutTaskWindow();
  const WINDOW ws = GUI_Workspace();
  if (!ws) return;
  const Rect wr = GetClientRect(ws);
  for (WINDOW w : GUI_RegisteredWindows()) {
    const int type = GetType(w);
    if (type == W_MODAL || type == W_MODELESS) continue;
    const Rect o = GetOuterRect(w);
    // Moves only windows lying wholly past the bottom or right edge; one partly cut off stays.
    // With a 600 by 400 workspace and 4-pixel frames, a 200 by 100 window at left 650 goes to left
    // 4, top 4, right 204, bottom 104.
    if (o.top >= wr.bottom || o.left >= wr.right) {
      const int fx = static_cast<int>(GetAttr(ATTR_DOCFRAME_WIDTH)), fy = static_cast<int>(GetAttr(ATTR_DOCFRAME_HEIGHT));
      MoveWin(w, Rect{static_cast<int16_t>(fy), static_cast<int16_t>(fx), static_cast<int16_t>(fy + o.bottom - o.top),
                      static_cast<int16_t>(fx + o.right - o.left)});
    }
  }
}

// The window that takes keys: the toolkit's front window, else the head, else the task.
WINDOW KeyWindow() {
  // With a message box up no window takes the key, and the hook then lets the message pass.
  if (GUI_MessageBoxShown()) return 0;
  if (const WINDOW f = GetFrontWindow(); f != 0 && f != t_shell.task && GUI_IsRegistered(f)) return f;
  if (const WINDOW h = GUI_HeadWindow(); h != 0) return h;
  return t_shell.task;
}

bool IsDialogWin(WINDOW w) {
  const int type = GetType(w);
  return type == W_MODAL || type == W_MODELESS;
}

}  // namespace

SHL_tState* SHL_State() { return &t_shell; }
bool SHL_IsAttached() { return t_shell.attached != nullptr && t_shell.attached->attached != 0; }
// Null until start-up has allocated the record. This and SHL_ServerAccess do not look at the
// attached flag, so ask SHL_IsAttached first when a live attachment matters.
NL_tConnId* SHL_ServerConn() {
  return t_shell.attached != nullptr ? PCP_GetServerConn(&t_shell.attached->address) : nullptr;
}
uint32_t SHL_ServerAccess() { return t_shell.attached != nullptr ? t_shell.attached->access : 0; }
uint16_t SHL_GetSpxVersion() { return t_shell.spx_version; }

int SHL_InitSpx() {
  uint32_t task = 0;
  uint8_t major = 0, minor = 0;
  uint16_t max_conn = 0, avail = 0;
  // SPX is opened only to learn whether it is there and its version, then released at once. 0xFF
  // is the success value, and version 3.10 is stored as 0x030A.
  if (nw::nwipxspx::SPXInitialize(&task, 5, 576, &major, &minor, &max_conn, &avail) == 0xFF) {
    t_shell.spx_version = static_cast<uint16_t>((major << 8) | minor);
    nw::nwipxspx::IPXSPXDeinit(task);
    return 0;
  }
  ERR_ShowMessage("Could not initialize SPX.  Before continuing, insure that:\n\n"
                  "  1.  The IPX/SPX driver is v3.10 or above (IPX or IPXODI)\n"
                  "  2.  The Netware Workstation Shell is loaded (NETX or VLM)\n"
                  "  3.  The VIPX.386 driver is loaded in SYSTEM.INI");
  return 1;
}

// Answers 0 when the current loader is running, 1 when only an older one is found, and -1 when
// none could be started.
int SHL_StartNetLoader() {
  if (win::FindWindow("NLSTART", SHL_kLoaderTitle) != 0) return 0;
  if (win::FindWindow("NLSTART", SHL_kOldLoaderTitle) != 0) return 1;
  // WinExec results below 32 are error codes. After a successful start the window title tells
  // which loader came up; anything but the current title counts as old.
  if (win::WinExec("nlstart.exe", win::SW_SHOWMINIMIZED) < 32) return -1;
  return win::FindWindow("NLSTART", SHL_kLoaderTitle) != 0 ? 0 : 1;
}

void GUI_InitEnvironment() {
  const win::DWORD version = win::GetVersion();
  const unsigned winver = ((version & 0xFF) << 8) | ((version >> 8) & 0xFF);
  if (winver < 0x030A)
    GUI_WarningBox("This program requires Windows version 3.1 or higher.Some displays may be incorrect under "
                   "Windows version 3.0");
  GUI_BuildHelpPath();
  GUI_FetchMenuTree();
}

// Shifts the rectangle to fit first and cuts it only if it is too big. With an area from 40 to
// 596, rows 300 to 700 become 196 to 596; rows 100 to 900 shift to -204 to 596, then 40 to 840,
// and are cut to 40 to 596. The sums are done in int, so they cannot wrap at 16 bits.
void SHL_ClampRect(int16_t* top, int16_t* left, int16_t* bottom, int16_t* right) {
  // Falls back to asking the toolkit when OnCreate has not stored the screen window yet.
  const Rect sc = GetClientRect(t_shell.screen ? t_shell.screen : static_cast<WINDOW>(GetAttr(ATTR_SCREEN_WINDOW)));
  const int fx = static_cast<int>(GetAttr(ATTR_DOCFRAME_WIDTH)), fy = static_cast<int>(GetAttr(ATTR_DOCFRAME_HEIGHT));
  const int area_top = sc.top + static_cast<int>(GetAttr(ATTR_TITLE_HEIGHT)) + static_cast<int>(GetAttr(ATTR_MENU_HEIGHT)) + fy;
  const int area_left = sc.left + fx, area_right = sc.right - fx, area_bottom = sc.bottom - fy;
  int t = *top, l = *left, b = *bottom, r = *right;
  if (b > area_bottom) {
    t -= b - area_bottom;
    b = area_bottom;
  }
  if (r > area_right) {
    l -= r - area_right;
    r = area_right;
  }
  if (t < area_top) {
    b += area_top - t;
    t = area_top;
  }
  if (l < area_left) {
    r += area_left - l;
    l = area_left;
  }
  if (b > area_bottom) b = area_bottom;
  if (r > area_right) r = area_right;
  *top = static_cast<int16_t>(t);
  *left = static_cast<int16_t>(l);
  *bottom = static_cast<int16_t>(b);
  *right = static_cast<int16_t>(r);
}

void SHL_StorePlacement() {
  PRF_tBlock* p = PRF_Working();
  if (p == nullptr) return;
  const win::HWND h = NativeHandle(t_shell.task);
  // A minimized window stores nothing, and a maximized one only its flag, so the last normal
  // rectangle survives for restoring.
  if (win::IsIconic(h)) return;
  if (win::IsZoomed(h)) {
    p->maximized = 1;
    return;
  }
  p->maximized = 0;
  const Rect o = GetOuterRect(t_shell.task);
  int16_t top = o.top, left = o.left, bottom = o.bottom, right = o.right;
  SHL_ClampRect(&top, &left, &bottom, &right);
  p->rect_top = top;
  p->rect_left = left;
  p->rect_bottom = bottom;
  p->rect_right = right;
}

bool SHL_ConfirmExit() {
  SHL_tState* s = &t_shell;
  // Asks only when attached with an operation in progress and not already quitting; otherwise exit
  // is granted silently. The question defaults to No.
  if (!SHL_IsAttached() || SHL_CurrentOperation() == 0 || s->quitting) return true;
  return GUI_MessageBox(s->task, "Do you really want to exit Kestrova KV?", nullptr,
                        win::MB_YESNO | win::MB_DEFBUTTON2 | win::MB_ICONQUESTION) == win::IDYES;
}

void GUI_Quit() {
  SHL_tState* s = &t_shell;
  if (s->quitting) return;
  // Set before anything closes, so that a quit or close event arriving from the steps below
  // returns at once or is not questioned again.
  s->quitting = true;
  GUI_CloseAllWindows();
  GUI_FreeMenuTree();
  // Must come before CloseWindow, because the destroy event frees the preferences.
  PRF_SavePreferences(0);
  CloseWindow(static_cast<WINDOW>(GetAttr(ATTR_TASK_WINDOW)));
}

// Only a request: the window's own handler decides, so callers must check whether it has gone.
void GUI_SendClose(xvt::WINDOW window) {
  Event ev;
  ev.type = E_CLOSE;
  SendEvent(window, &ev);
}

void GUI_CloseAllWindows() {
  ALR_CloseAlertWindow();
  // The head is read afresh on each pass, since closing one window may take others with it. Each
  // pass must remove the head or the loop would never end, hence the forced removal below.
  while (const WINDOW head = GUI_HeadWindow()) {
    GUI_SendClose(head);
    if (GUI_HeadWindow() == head) {
      // A window that would not close goes anyway: none of its timers may poll on.
      GUI_UnregisterWindow(head);
      TMR_KillTimer(head);
      if (IsAlive(head)) CloseWindow(head);
    }
  }
}

void GUI_CloseFrontWindow() {
  const WINDOW head = GUI_HeadWindow();
  // Looks at the head window alone; if that one is not closable, nothing is closed.
  if (head != 0 && (GUI_EntryFlags(head) & GUI_kClosable)) GUI_SendClose(head);
}

void GUI_CloseAllClosable() {
  for (;;) {
    WINDOW target = 0;
    // The list is walked again from the start after each close, because the close changes it.
    // Stopping at the first refusal matters: the next walk would pick the same window forever.
    for (WINDOW w : GUI_RegisteredWindows())
      if (GUI_EntryFlags(w) & GUI_kClosable) {
        target = w;
        break;
      }
    if (target == 0) return;
    GUI_SendClose(target);
    if (GUI_IsRegistered(target)) return;   // it refused
  }
}

long SHL_TaskEventHandler(xvt::WINDOW window, xvt::Event* ev) {
  SHL_tState* s = &t_shell;
  switch (ev->type) {
    case E_CREATE: OnCreate(window); break;
    case E_DESTROY: OnDestroy(); break;
    case E_FOCUS:
      if (ev->focus_gained) GUI_ActivateWindow(window);
      break;
    case E_SIZE: OnSize(); break;
    case E_UPDATE: FillClient(window, Workspace()); break;
    case E_CLOSE:
      // Stored before the question, so the placement is kept even when the user decides to stay.
      SHL_StorePlacement();
      if (SHL_ConfirmExit()) GUI_Quit();
      break;
    case E_MOUSE_DOWN:
    case E_MOUSE_DBL:
      // Capture brings the button release here even when the pointer has left the window; the
      // window is activated on that release, not on the press.
      win::SetCapture(NativeHandle(window));
      s->mouse_captured = true;
      break;
    case E_MOUSE_UP:
      if (s->mouse_captured) {
        win::ReleaseCapture();
        s->mouse_captured = false;
        GUI_ActivateWindow(window);
      }
      break;
    case E_CHAR:
      // Letters are offered to the tool bar first; those it does not take, and all other keys, go
      // to the shared key handling.
      if (((ev->key >= 'a' && ev->key <= 'z') || (ev->key >= 'A' && ev->key <= 'Z')) &&
          GUI_ToolBarKey(ev->key, ev->shift, ev->control))
        break;
      GUI_HandleKey(window, ev);
      break;
    case E_COMMAND: GUI_RouteCommand(ev); break;
    case E_TIMER: OnTick(); break;
    case E_QUIT:
      // Quitting comes in two phases. The query may be refused simply by not calling QuitAgree;
      // the second event quits without asking.
      if (ev->query) {
        SHL_StorePlacement();
        if (SHL_ConfirmExit()) {
          GUI_CloseAllWindows();
          QuitAgree(QUIT_OK);
        }
      } else {
        GUI_Quit();
      }
      break;
    case E_USER:
      if (ev->user_id == NTF_kUserEvent) OnServerTerminated();
      break;
    default: break;
  }
  return 0;
}

// Returning 1 means the message was dealt with here, with its answer in *result where one is set;
// 0 leaves it to the normal handling.
long ProcessWindowsMessages(win::HWND hwnd, win::UINT message, win::WPARAM wparam, uint16_t lparam_low,
                            uint16_t lparam_high, long* result) {
  SHL_tState* s = &t_shell;
  const WINDOW w = FromNative(hwnd);
  switch (message) {
    case win::WM_SETFOCUS:
      if (OPT_IsCategoryList(hwnd)) OPT_SetCategoryFocus(1);
      return 0;
    case win::WM_KILLFOCUS:
      if (w != 0) TMR_CancelPendingTimer(w, 1);
      if (OPT_IsCategoryList(hwnd)) OPT_SetCategoryFocus(0);
      return 0;
    case win::WM_ERASEBKGND: return w != 0 && IsDialogWin(w) ? 1 : 0;
    case win::WM_PAINT: {
      // Dialogs draw in their update event, between BeginPaint and EndPaint.
      if (w == 0 || !IsDialogWin(w)) return 0;
      win::PAINTSTRUCT ps;
      // BeginPaint also marks the area as painted; without it Windows would keep sending WM_PAINT.
      win::BeginPaint(hwnd, &ps);
      Event ev;
      ev.type = E_UPDATE;
      ev.update = GetClientRect(w);
      SendEvent(w, &ev);
      win::EndPaint(hwnd, &ps);
      *result = 0;
      return 1;
    }
    case win::WM_LBUTTONDOWN:
    case win::WM_LBUTTONUP:
    case win::WM_LBUTTONDBLCLK:
    case win::WM_RBUTTONDOWN:
    case win::WM_RBUTTONUP:
    case win::WM_RBUTTONDBLCLK:
    case win::WM_MBUTTONDOWN:
    case win::WM_MBUTTONUP:
    case win::WM_MBUTTONDBLCLK: {
      // Dialogs get their mouse events from here.
      if (w == 0 || !IsDialogWin(w)) return 0;
      Event ev;
      const bool down = message == win::WM_LBUTTONDOWN || message == win::WM_RBUTTONDOWN || message == win::WM_MBUTTONDOWN;
      const bool up = message == win::WM_LBUTTONUP || message == win::WM_RBUTTONUP || message == win::WM_MBUTTONUP;
      ev.type = down ? E_MOUSE_DOWN : up ? E_MOUSE_UP : E_MOUSE_DBL;
      // The cast restores the sign: during capture the pointer may be left of or above the window,
      // and 0xFFFB must become -5.
      ev.where.h = static_cast<int16_t>(lparam_low);
      ev.where.v = static_cast<int16_t>(lparam_high);
      ev.shift = (wparam & win::MK_SHIFT) != 0;
      ev.control = (wparam & win::MK_CONTROL) != 0;
      // Relies on the message numbers running left, right, middle, three to a button: WM_RBUTTONUP
      // lies above WM_LBUTTONDBLCLK but not above WM_RBUTTONDBLCLK, so it gives 1.
      ev.button = message <= win::WM_LBUTTONDBLCLK ? 0 : message <= win::WM_RBUTTONDBLCLK ? 1 : 2;
      SendEvent(w, &ev);
      *result = 0;
      return 1;
    }
    case win::WM_CTLCOLOR: {
      const uint16_t type = lparam_high;
      if (type != win::CTLCOLOR_LISTBOX && type != win::CTLCOLOR_BTN && type != win::CTLCOLOR_DLG &&
          type != win::CTLCOLOR_STATIC)
        return 0;
      // In the 16-bit message the low word is the control's handle and the high word its type.
      const WINDOW ctl = FromNative(static_cast<win::HWND>(lparam_low));
      if (ctl != 0 && (GetType(ctl) == WC_LBOX || GetType(ctl) == WC_LISTBUTTON)) return 0;
      // Made once and shared by all later answers. Windows does not delete a brush returned from
      // this message, so OnDestroy must.
      if (s->hook_brush == 0) s->hook_brush = win::CreateSolidBrush(win::GetSysColor(win::COLOR_BTNFACE));
      const auto hdc = static_cast<win::HDC>(wparam);
      bool second = false;
      // The list holds native control handles; a control found in it gets the shadow colour for
      // its text.
      for (int i = 0; i < s->second_colour_count; ++i) second = second || s->second_colour[i] == lparam_low;
      win::SetTextColor(hdc, win::GetSysColor(second ? win::COLOR_BTNSHADOW : win::COLOR_BTNTEXT));
      win::SetBkColor(hdc, win::GetSysColor(win::COLOR_BTNFACE));
      *result = static_cast<long>(s->hook_brush);
      return 1;
    }
    case win::WM_GETMINMAXINFO:
      if (w == s->task) return 0;
      return GUI_AnswerMinMax(hwnd, static_cast<win::LPARAM>(lparam_low | (static_cast<uint32_t>(lparam_high) << 16)))
                 ? (*result = 0, 1)
                 : 0;
    case win::WM_KEYDOWN: {
      if (lparam_high & 0x8000) return 0;   // a key-up transition
      if (wparam != 0x70 && wparam != 0x2F) return 0;
      // The two keys let through become a K_HELP character for the window KeyWindow picks,
      // whichever window the native message was sent to.
      const WINDOW key = KeyWindow();
      if (key == 0) return 0;
      Event ev;
      ev.type = E_CHAR;
      ev.key = K_HELP;
      GUI_HandleKey(key, &ev);
      return 1;
    }
    case win::WM_MENUSELECT:
      GUI_MenuSelect(static_cast<long>(wparam), lparam_low, lparam_high);
      return 0;
    case win::WM_MOUSEMOVE:
      // Any move over a window other than the tool bar takes the tool help away.
      if (GUI_ToolHelpShown() && w != GUI_ToolBar()) GUI_ForgetToolHelp();
      return 0;
    default: return 0;
  }
}

int SHL_Main(int argc, char** argv, win::HINSTANCE instance) {
  // Starts from a fresh record, so nothing from an earlier run on this thread carries over.
  t_shell = SHL_tState{};
  SHL_tState* s = &t_shell;
  s->prefs = static_cast<PRF_tPreferences*>(GuiAlloc(sizeof(PRF_tPreferences)));
  if (s->prefs == nullptr) {
    s->pref_result = ERR_kNoMemory;
  } else {
    s->pref_result = PRF_ReadPreferences(PRF_kLevelAll);
    // A null prefs therefore stands for either failure, with the reason in pref_result; OnCreate
    // tests for it.
    if (s->pref_result != 0) Free(s->prefs);
  }
  const bool maximized = s->prefs != nullptr && s->prefs->block[PRF_kWorking].maximized;
  // Must be set before Start, which creates the task window. The maximized flag comes from the
  // saved working block, and without preferences the window starts normal.
  SetAttr(ATTR_STARTUP_STYLE, maximized ? 0x1083 : 0x83);
  SetAttr(ATTR_STARTUP_1, 1);
  AppDescription app;
  app.menu_bar_rid = 1000;
  app.about_box_rid = 0;
  app.base_name = app.app_name = "VURODE";
  app.task_title = SHL_kTaskTitle;
  app.instance = instance;
  // Returns only when the event loop has ended, so the resets below run with the task window gone.
  Start(argc, argv, &SHL_TaskEventHandler, app);
  // What the program's end leaves behind.
  TMR_Reset();
  NTF_Reset();
  GUI_MenusReset();
  GUI_TimeEditReset();
  GUI_BarsReset();
  SHL_DispatchReset();
  ATT_Reset();
  SEL_WindowsReset();
  TREE_FillReset();
  SEL_TagReset();
  SCH_DialogReset();
  BKP_WindowReset();
  OPT_Reset();
  TPL_Reset();
  MSET_Reset();
  DEV_Reset();
  RST_SelectReset();
  RST_RedirectReset();
  RST_DialogsReset();
  RST_WindowReset();
  TREE_SearchReset();
  JST_Reset();
  ALR_Reset();
  ERR_EnableReports(1);
  // Usually already null after OnDestroy. It matters when start-up failed early, since OnDestroy
  // then returns before freeing the preferences.
  Free(s->prefs);
  Free(s->request);
  Free(s->attached);
  return 0;
}

int KVADMIN_WinMain(win::HINSTANCE instance, win::HINSTANCE, win::LPSTR, int) {
  // Comes before SHL_Main, whose application description names its menu bar by resource number.
  win::RegisterResources("KVADMIN", ADM_Resources());
  const int rc = SHL_Main(0, nullptr, instance);
  NL_RESET();
  return rc;
}

void KVADMIN_RegisterModule() {
  // Only describes the module and registers it; the console itself runs when KVADMIN_WinMain is
  // called through this image.
  win::ModuleImage m;
  m.entry = "KVADMIN";
  m.module_name = "KVADMIN";
  m.win_main = &KVADMIN_WinMain;
  m.imports = {"NLTRANS.DLL"};
  win::RegisterModuleImage(std::move(m));
}

KV_PROGRAM_END
