// The toolkit's core: window records, event delivery, the window procedures, keys, attributes,
// the start call and its loop, quit, windows created by call.
#include <algorithm>
#include <cstring>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/menu.h"
#include "platform/win16/resource.h"
#include "platform/win16/user.h"
#include "platform/xvt/xvt_internal.h"

namespace xvt {

using namespace win;
using namespace detail;

namespace detail {
namespace {

// One thread's toolkit state. The map owns the records, and everything else refers to them by id,
// so a stale id or handle ends in a null lookup and not in a dangling pointer.
struct State {
  std::map<WINDOW, std::unique_ptr<WinRec>> windows;
  std::map<HWND, WINDOW> by_hwnd;
  // Ids start at 1 so that 0 can mean no window. They only count up within one State, so an id
  // kept after its window closed never comes to name another window.
  WINDOW next_id = 1;
  WINDOW task = 0, screen = 0;
  HINSTANCE instance = 0;
  HACCEL accel = 0;
  NativeHook hook = nullptr;
  std::map<int, AttrValue> attrs;     // set attributes without a meaning of their own here
  bool quit_query_running = false;
  bool quit_agreed = false;
  int cursor = CURSOR_ARROW;
  bool class_registered = false;
};
thread_local std::unique_ptr<State> t_state;

// Creates the state on first use, which lets attributes be set before Start. Start replaces the
// whole object, so no reference or record pointer may be kept across it.
State& S() {
  if (!t_state) t_state = std::make_unique<State>();
  return *t_state;
}

constexpr char kClass[] = "XVTWindow";

}  // namespace

// Also finds dead records, which stay while a handler still runs on them or their native window
// still exists. Code that has just called a handler uses this to get its record back; Find is for
// callers that need a live window.
WinRec* FindAny(WINDOW id) {
  auto it = S().windows.find(id);
  return it == S().windows.end() ? nullptr : it->second.get();
}
WinRec* Find(WINDOW id) {
  WinRec* r = FindAny(id);
  return r && !r->dead ? r : nullptr;
}
// May return a dead record: the handle stays bound from WM_DESTROY until WM_NCDESTROY. Callers
// that need a live window test the dead flag themselves.
WinRec* ByHwnd(HWND hwnd) {
  auto it = S().by_hwnd.find(hwnd);
  return it == S().by_hwnd.end() ? nullptr : FindAny(it->second);
}
WinRec* NewRec(int type) {
  auto rec = std::make_unique<WinRec>();
  rec->id = S().next_id++;
  rec->type = type;
  WinRec* r = rec.get();
  S().windows[r->id] = std::move(rec);
  return r;
}
// Links both ways, record to handle and handle to record. WM_NCDESTROY undoes both halves.
void Bind(WinRec* rec, HWND hwnd) {
  rec->hwnd = hwnd;
  S().by_hwnd[hwnd] = rec->id;
}
// Erases a record only when three things hold: it is dead, no handler or message is still running
// on it (depth is 0), and its native window is gone (hwnd is 0). The caller must not touch the
// pointer afterwards unless it knows that one of them still fails.
void ReleaseIfDone(WinRec* rec) {
  if (!rec->dead || rec->depth > 0 || rec->hwnd != 0) return;
  const WINDOW id = rec->id;
  // Keep the record of the task and screen windows for queries after the loop.
  if (id == S().task || id == S().screen) return;
  S().windows.erase(id);
}

bool FaultHits(fault::Site site, std::string_view name) {
  fault::Effect effect;
  return fault::Hit(site, name, 0, 0, &effect);
}

HWND TaskHwnd() {
  WinRec* r = FindAny(S().task);
  return r ? r->hwnd : 0;
}
WINDOW TaskWindow() { return S().task; }
WINDOW ScreenWindow() { return S().screen; }
HINSTANCE AppInstance() { return S().instance; }
HACCEL Accelerators() { return S().accel; }

// GetKeyState sets the top bit while the key is held, which makes the 16-bit result negative. The
// low bit is only the toggle state and must not count.
bool ShiftDown() { return GetKeyState(VK_SHIFT) < 0; }
bool CtrlDown() { return GetKeyState(VK_CONTROL) < 0; }

// Calls the handler whatever the event mask says. The id is copied first because the handler may
// close its own window; the raised depth keeps the record until the count is taken back, and only
// then may it be erased. Nested deliveries each add one, so the outermost one releases.
long DeliverAlways(WinRec* rec, Event* ev) {
  if (!rec || rec->dead || !rec->handler) return 0;
  const WINDOW id = rec->id;
  EventHandler h = rec->handler;
  ++rec->depth;
  const long r = h(id, ev);
  WinRec* again = FindAny(id);   // the handler may have closed it; the record stays until here
  if (again) {
    --again->depth;
    ReleaseIfDone(again);
  }
  return r;
}

// Bit n of the mask admits event type n: a type of 14 needs bit 0x4000. Types of 32 and above have
// no bit in the 32-bit mask and pass without a test.
long Deliver(WinRec* rec, Event* ev) {
  if (!rec || rec->dead) return 0;
  if (ev->type < 32 && !(rec->mask & (1u << ev->type))) return 0;
  return DeliverAlways(rec, ev);
}

// Returns 0 for a key without a code of its own, which HandleMessage takes as a sign to wait for
// the character message. Ctrl changes only Left, Right, Home and End.
int KeyCodeOfVirtualKey(WPARAM vk, bool /*shift*/, bool ctrl) {
  switch (vk) {
    case VK_UP: return K_UP;
    case VK_DOWN: return K_DOWN;
    case VK_RIGHT: return ctrl ? K_WRIGHT : K_RIGHT;
    case VK_LEFT: return ctrl ? K_WLEFT : K_LEFT;
    case VK_PRIOR: return K_PREV;
    case VK_NEXT: return K_NEXT;
    case VK_HOME: return ctrl ? K_LHOME : K_HOME;
    case VK_END: return ctrl ? K_LEND : K_END;
    case VK_DELETE: return K_DEL;
    case VK_HELP: return K_HELP;
    default: break;
  }
  // The twelve function keys map by offset, so VK_F1 + 4 gives K_F1 + 4. This needs both runs of
  // codes to be consecutive.
  if (vk >= VK_F1 && vk < VK_F1 + 12) return K_F1 + (vk - VK_F1);
  return 0;
}

namespace {

// Whether a focused control of this type keeps a key of its own (virtual key, or character
// when `is_char`).
bool ControlKeeps(int type, WPARAM key, bool is_char) {
  switch (type) {
    case WC_EDIT:
      // Character 8 is backspace and 127 is Ctrl+Backspace. Tab (9), Enter (13) and Escape (27)
      // fail the test too and so go to the owner's handler.
      if (is_char) return key == 8 || (key >= 32 && key != 127);
      return key == VK_BACK || key == VK_DELETE || key == VK_HOME || key == VK_END || key == VK_LEFT ||
             key == VK_RIGHT;
    case WC_LBOX:
    case WC_LISTBUTTON:
    case WC_LISTEDIT:
      // Letters stay with a list so that it can jump to a matching entry; digits, space and Enter
      // go to the owner.
      if (is_char) return (key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z');
      return key == VK_UP || key == VK_DOWN || key == VK_PRIOR || key == VK_NEXT || key == VK_HOME ||
             key == VK_END;
    default: return false;
  }
}

// The window whose handler gets a control's keys and events.
WinRec* OwnerOf(WinRec* rec) {
  // Type values from WC_PUSHBUTTON upward are controls, a split that other tests in this file
  // share. The result is null when the control's parent is dead or gone, and SendChar then drops
  // the key.
  if (rec->type >= WC_PUSHBUTTON) return Find(rec->parent);
  return rec;
}

void SendChar(WinRec* target, int code) {
  if (!target) return;
  Event ev;
  ev.type = E_CHAR;
  ev.key = code;
  ev.shift = ShiftDown();
  ev.control = CtrlDown();
  Deliver(target, &ev);
}

// Gives 0 for codes without an action here, such as SB_ENDSCROLL, and the scroll case then ends
// the message without an event.
int ScrollAction(WPARAM code) {
  switch (code) {
    case SB_LINEUP: return SC_LINE_UP;
    case SB_LINEDOWN: return SC_LINE_DOWN;
    case SB_PAGEUP: return SC_PAGE_UP;
    case SB_PAGEDOWN: return SC_PAGE_DOWN;
    case SB_THUMBPOSITION: return SC_THUMB;
    case SB_THUMBTRACK: return SC_THUMBTRACK;
    default: return 0;
  }
}

void MouseEvent(WinRec* rec, int type, int button, WPARAM wp, LPARAM lp) {
  Event ev;
  ev.type = type;
  // The cast to a signed 16-bit value matters when the mouse is captured and leaves the client
  // area: a low word of 0xFFFB must become -5, not 65531.
  ev.where.h = static_cast<int16_t>(LOWORD(lp));
  ev.where.v = static_cast<int16_t>(HIWORD(lp));
  ev.shift = (wp & MK_SHIFT) != 0;
  ev.control = (wp & MK_CONTROL) != 0;
  ev.button = button;
  Deliver(rec, &ev);
}

bool IsDialog(const WinRec* rec) { return rec->type == W_MODAL || rec->type == W_MODELESS; }

// Control notifications become control events of the control's window.
bool ControlNotification(WinRec* window, HWND ctl_hwnd, WORD code) {
  WinRec* ctl = ByHwnd(ctl_hwnd);
  if (!ctl || ctl->dead || ctl->type < WC_PUSHBUTTON) return false;
  Event ev;
  ev.type = E_CONTROL;
  ev.ctl.id = ctl->ctl_id;
  ev.ctl.type = ctl->type;
  ev.ctl.win = ctl->id;
  switch (ctl->type) {
    case WC_PUSHBUTTON:
    case WC_RADIOBUTTON:
    case WC_CHECKBOX:
      if (code != BN_CLICKED && code != BN_DOUBLECLICKED) return true;
      ev.ctl.sub = CS_PRESS;
      break;
    case WC_EDIT:
      // Both focus codes become one CS_FOCUS event, told apart by the gained flag.
      if (code == EN_SETFOCUS || code == EN_KILLFOCUS) {
        ev.ctl.sub = CS_FOCUS;
        ev.ctl.gained = code == EN_SETFOCUS;
      } else if (code == EN_CHANGE) {
        ev.ctl.sub = CS_CHANGE;
      } else {
        return true;
      }
      break;
    case WC_LBOX:
      if (code == LBN_SELCHANGE) ev.ctl.sub = CS_SELECT;
      else if (code == LBN_DBLCLK) ev.ctl.sub = CS_DOUBLE;
      else return true;
      break;
    case WC_LISTBUTTON:
    case WC_LISTEDIT:
      if (code == CBN_SELCHANGE) ev.ctl.sub = CS_SELECT;
      else if (code == CBN_DBLCLK) ev.ctl.sub = CS_DOUBLE;
      else if (code == CBN_EDITCHANGE) ev.ctl.sub = CS_CHANGE;
      else if (code == CBN_SETFOCUS || code == CBN_KILLFOCUS) {
        ev.ctl.sub = CS_FOCUS;
        ev.ctl.gained = code == CBN_SETFOCUS;
      } else return true;
      break;
    default: return true;
  }
  Deliver(window, &ev);
  return true;
}

}  // namespace

// A subclassed window continues with the procedure it had before; a window of the toolkit's own
// class has none and ends in DefWindowProc.
LRESULT PassOn(WinRec* rec, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (rec && rec->next_proc) return CallWindowProc(rec->next_proc, hwnd, msg, wp, lp);
  return DefWindowProc(hwnd, msg, wp, lp);
}

// Translates one native message into toolkit events. The native hook comes first, then keys, which
// controls and windows share, then the rest of a control's messages, and last those of windows. A
// break means default handling follows, a return of 0 means the message ends here. The record must
// be held by the caller, as HandleHeld does, because handlers run in the middle and the record is
// read after them.
LRESULT HandleMessage(WinRec* rec, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (S().hook && !rec->dead) {
    long result = 0;
    // A nonzero return from the hook ends the message with the hook's result, so neither the
    // toolkit nor the default procedure sees it. The hook gets lp as two separate words.
    if (S().hook(hwnd, msg, wp, LOWORD(static_cast<DWORD>(lp)), HIWORD(static_cast<DWORD>(lp)), &result))
      return static_cast<LRESULT>(result);
  }
  const bool control = rec->type >= WC_PUSHBUTTON;
  WinRec* owner = OwnerOf(rec);
  switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      // A modifier pressed alone makes no event; its state travels with the next key.
      if (wp == VK_MENU || wp == VK_SHIFT || wp == VK_CONTROL) break;
      // F10 arrives as a system key and opens the menu bar through default handling, so it must
      // not be consumed.
      if (msg == WM_SYSKEYDOWN && wp == VK_F10) break;
      const int code = KeyCodeOfVirtualKey(wp, ShiftDown(), CtrlDown());
      if (code == 0) break;   // a character key: its WM_CHAR decides
      // A focused control keeps its editing or list keys only without Alt. With Alt held the
      // message is WM_SYSKEYDOWN, and the key goes to the owner.
      if (control && msg == WM_KEYDOWN && ControlKeeps(rec->type, wp, false)) break;
      SendChar(owner, code);
      return 0;
    }
    case WM_CHAR:
    case WM_SYSCHAR: {
      if (control && msg == WM_CHAR && ControlKeeps(rec->type, wp, true)) break;
      int code = wp;
      // Shift+Tab produces the same character 9 as Tab, so only the shift state can tell the two
      // apart.
      if (code == 9 && ShiftDown()) code = K_BTAB;
      // Alt with a letter is reported in lower case whatever Shift or Caps Lock did: 'A' (65)
      // becomes 'a' (97).
      if (msg == WM_SYSCHAR && code >= 'A' && code <= 'Z') code += 'a' - 'A';
      SendChar(owner, code);
      return 0;
    }
    default: break;
  }
  if (control) {
    if (msg == WM_NCDESTROY) {
      // The old procedure runs first, while the handle is still bound to the record. Clearing hwnd
      // afterwards is what allows ReleaseIfDone to let go of the record.
      const LRESULT r = PassOn(rec, hwnd, msg, wp, lp);
      rec->dead = true;
      S().by_hwnd.erase(hwnd);
      rec->hwnd = 0;
      ReleaseIfDone(rec);
      return r;
    }
    if (msg == WM_DESTROY) {
      rec->dead = true;
      WinRec* p = FindAny(rec->parent);
      // The parent's entry is removed only if it still names this record, since another control
      // may have taken the same control id by then. Records with an alias leave the table alone.
      if (p && rec->alias == 0 && p->controls.count(rec->ctl_id) && p->controls[rec->ctl_id] == rec->id)
        p->controls.erase(rec->ctl_id);
    }
    return PassOn(rec, hwnd, msg, wp, lp);
  }

  switch (msg) {
    case WM_CREATE: {
      // Default creation comes first, so that the handler meets a finished native window.
      const LRESULT r = PassOn(rec, hwnd, msg, wp, lp);
      if (rec->type == W_TASK) return r;   // its create comes once it is shown
      // Set before the handler runs: if the handler closes the window at once, CreateWin can still
      // tell this from a window that was never made.
      rec->created = true;
      Event ev;
      ev.type = E_CREATE;
      ev.create_data = rec->data;
      DeliverAlways(rec, &ev);
      return r;
    }
    case WM_DESTROY: {
      // Timers stop before the handler hears of the end, so its E_DESTROY code can free what a
      // timer event would have used.
      KillTimersOf(rec);
      if (rec->type == W_MODAL) {
        // Re-enable what the modal loop disabled before the window goes, so that activation
        // passes back to it.
        if (HWND owner_hwnd = win::GetParent(hwnd)) EnableWindow(owner_hwnd, TRUE);
      }
      // E_DESTROY goes out while the record still counts as alive, because DeliverAlways refuses
      // dead ones and the handler may still query its window. The record is marked dead right
      // after, and no event reaches the handler from then on.
      if (!rec->dead) {
        Event ev;
        ev.type = E_DESTROY;
        DeliverAlways(rec, &ev);
      }
      rec->dead = true;
      DestroyMenuState(rec);
      // Makes GetMessage return 0, which ends the loop in Start.
      if (rec->id == S().task) PostQuitMessage(0);
      return PassOn(rec, hwnd, msg, wp, lp);
    }
    case WM_NCDESTROY: {
      const LRESULT r = PassOn(rec, hwnd, msg, wp, lp);
      rec->dead = true;
      // The handle is unbound after the last message, as Windows may give the same value to a
      // later window.
      S().by_hwnd.erase(hwnd);
      rec->hwnd = 0;
      ReleaseIfDone(rec);
      return r;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      Event ev;
      ev.type = E_FOCUS;
      ev.focus_gained = msg == WM_SETFOCUS;
      Deliver(rec, &ev);
      return PassOn(rec, hwnd, msg, wp, lp);
    }
    case WM_SIZE: {
      // Default handling goes first. The event carries no size; a handler asks GetClientRect for
      // it.
      const LRESULT r = PassOn(rec, hwnd, msg, wp, lp);
      Event ev;
      ev.type = E_SIZE;
      Deliver(rec, &ev);
      return r;
    }
    case WM_PAINT: {
      // Without a handler that takes updates the default procedure must paint, because it
      // validates the region. An update region left as it is would bring WM_PAINT again and again.
      if (IsDialog(rec) || !(rec->mask & (1u << E_UPDATE)) || !rec->handler) break;
      PAINTSTRUCT ps;
      const HDC hdc = BeginPaint(hwnd, &ps);
      // Painting can nest when the handler forces another update of the same window, so the outer
      // DC is put back instead of being cleared.
      const HDC saved = rec->paint_dc;
      rec->paint_dc = hdc;
      Event ev;
      ev.type = E_UPDATE;
      // Rect lists top, left, bottom, right, whereas RECT starts with left; hence the changed
      // order.
      ev.update = Rect{ps.rcPaint.top, ps.rcPaint.left, ps.rcPaint.bottom, ps.rcPaint.right};
      Deliver(rec, &ev);
      rec->paint_dc = saved;
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CLOSE: {
      Event ev;
      ev.type = E_CLOSE;
      // A window that takes E_CLOSE decides for itself and stays open until its handler calls
      // CloseWindow. For one that does not, default handling destroys the window.
      if (!(rec->mask & (1u << E_CLOSE))) break;
      Deliver(rec, &ev);
      return 0;
    }
    case WM_QUERYENDSESSION: {
      if (rec->id != S().task) break;
      // The outer values are saved because a handler may ask again during the query, and the inner
      // answer must not leak into the outer one. Agreement starts as false, so a handler that
      // never calls QuitAgree refuses.
      const bool outer_running = S().quit_query_running;
      const bool outer_agreed = S().quit_agreed;
      S().quit_query_running = true;
      S().quit_agreed = false;
      Event ev;
      ev.type = E_QUIT;
      ev.query = true;
      DeliverAlways(rec, &ev);
      const bool agreed = S().quit_agreed;
      S().quit_query_running = outer_running;
      S().quit_agreed = outer_agreed;
      return agreed ? TRUE : FALSE;
    }
    case WM_ENDSESSION: {
      // A zero wp says that the session is not ending after all, as when another program refused,
      // so the handler hears nothing.
      if (rec->id != S().task || !wp) break;
      Event ev;
      ev.type = E_QUIT;
      ev.query = false;
      DeliverAlways(rec, &ev);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: {
      if (IsDialog(rec)) break;   // dialogs get their buttons through the native hook
      const int button = (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_LBUTTONDBLCLK) ? 0
                         : (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONUP || msg == WM_RBUTTONDBLCLK) ? 1
                                                                                                     : 2;
      const int type = (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN) ? E_MOUSE_DOWN
                       : (msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP) ? E_MOUSE_UP
                                                                                             : E_MOUSE_DBL;
      MouseEvent(rec, type, button, wp, lp);
      return 0;
    }
    case WM_MOUSEMOVE: {
      // With several buttons held, left wins over right and right over middle. No button held also
      // gives 0, so a handler can't take 0 on a move as proof of a drag.
      const int button = (wp & MK_LBUTTON) ? 0 : (wp & MK_RBUTTON) ? 1 : (wp & MK_MBUTTON) ? 2 : 0;
      MouseEvent(rec, E_MOUSE_MOVE, button, wp, lp);
      return PassOn(rec, hwnd, msg, wp, lp);
    }
    case WM_HSCROLL:
    case WM_VSCROLL: {
      // In the 16-bit packing the bar's handle is in the high word and the thumb position in the
      // low word. A zero handle means one of the window's own scroll bars.
      const HWND bar = HIWORD(static_cast<DWORD>(lp));
      const int action = ScrollAction(wp);
      if (action == 0) return 0;
      if (bar != 0) {
        WinRec* ctl = ByHwnd(bar);
        if (!ctl || ctl->dead) break;
        Event ev;
        ev.type = E_CONTROL;
        ev.ctl.id = ctl->ctl_id;
        ev.ctl.type = ctl->type;
        ev.ctl.win = ctl->id;
        ev.ctl.sub = CS_SCROLL;
        ev.ctl.action = action;
        // During a thumb action only the message knows the new position, as the bar has not been
        // moved yet. For line and page steps the bar's current position is reported, and moving it
        // is up to the handler. The comparison needs the two thumb actions to have the highest
        // codes.
        ev.ctl.pos = action >= SC_THUMB ? static_cast<int16_t>(LOWORD(static_cast<DWORD>(lp)))
                                        : win::GetScrollPos(bar, SB_CTL);
        Deliver(rec, &ev);
        return 0;
      }
      Event ev;
      ev.type = msg == WM_HSCROLL ? E_HSCROLL : E_VSCROLL;
      ev.action = action;
      ev.pos = action >= SC_THUMB ? static_cast<int16_t>(LOWORD(static_cast<DWORD>(lp)))
                                  : win::GetScrollPos(hwnd, msg == WM_HSCROLL ? SB_HORZ : SB_VERT);
      Deliver(rec, &ev);
      return 0;
    }
    case WM_COMMAND: {
      const HWND from = LOWORD(static_cast<DWORD>(lp));   // 0 for menus and accelerators
      if (from != 0) {
        if (ControlNotification(rec, from, HIWORD(static_cast<DWORD>(lp)))) return 0;
        break;
      }
      // A menu pick or an accelerator.
      Event ev;
      ev.type = E_COMMAND;
      ev.tag = wp;
      ev.shift = ShiftDown();
      ev.control = CtrlDown();
      Deliver(rec, &ev);
      return 0;
    }
    case WM_TIMER: {
      Event ev;
      ev.type = E_TIMER;
      ev.timer_id = wp;
      Deliver(rec, &ev);
      return 0;
    }
    case WM_FONTCHANGE: {
      // The system's fonts changed: a font event (14) to each of the program's windows whose
      // mask takes it. Windows tells top-level windows only; the task window's message
      // stands for the program's, so that no window hears of it twice.
      if (rec->id != S().task) break;
      // The ids are collected first, because a handler may open or close windows and so change the
      // map under the loop. One closed in the meantime comes back from Find as null, which Deliver
      // ignores.
      std::vector<WINDOW> ids;
      for (const auto& [id, r] : S().windows)
        if (!r->dead && r->hwnd && r->type < WC_PUSHBUTTON && r->type != W_SCREEN && r->type != W_PRINT)
          ids.push_back(id);
      for (WINDOW id : ids) {
        Event ev;
        ev.type = E_FONT;
        Deliver(Find(id), &ev);
      }
      break;
    }
    default: break;
  }
  return PassOn(rec, hwnd, msg, wp, lp);
}

namespace {

// Handles one message with the record held, so that a handler that destroys the window
// leaves the record readable until the message is done.
LRESULT HandleHeld(WinRec* rec, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const WINDOW id = rec->id;
  ++rec->depth;
  const LRESULT r = HandleMessage(rec, hwnd, msg, wp, lp);
  // The hold kept ReleaseIfDone from erasing the record inside HandleMessage; this last call may
  // do it, so the pointer must not be used after it.
  if (WinRec* again = FindAny(id)) {
    --again->depth;
    ReleaseIfDone(again);
  }
  return r;
}

// A handle is tied to its record by the first creation message, whose create parameter carries the
// record's id in place of a pointer. Messages that come before it, such as WM_GETMINMAXINFO, find
// no record and get default handling.
LRESULT ToolkitWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  WinRec* rec = ByHwnd(hwnd);
  if (!rec && (msg == WM_NCCREATE || msg == WM_CREATE)) {
    const auto* cs = static_cast<const CREATESTRUCT*>(PtrFromFar(static_cast<DWORD>(lp)));
    if (cs && cs->lpCreateParams) {
      rec = FindAny(static_cast<WINDOW>(reinterpret_cast<uintptr_t>(cs->lpCreateParams)));
      if (rec) Bind(rec, hwnd);
    }
  }
  if (!rec) return DefWindowProc(hwnd, msg, wp, lp);
  return HandleHeld(rec, hwnd, msg, wp, lp);
}

void RegisterToolkitClass() {
  // The flag belongs to the State, so each Start registers the class again with its own instance
  // handle. That handle must be set before this runs.
  if (S().class_registered) return;
  WNDCLASS wc;
  // Without CS_DBLCLKS Windows would send a second button-down in place of the double-click
  // messages.
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = ToolkitWndProc;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.hbrBackground = COLOR_WINDOW + 1;
  wc.lpszClassName = kClass;
  wc.hInstance = S().instance;
  RegisterClass(&wc);
  S().class_registered = true;
}

}  // namespace

LRESULT CALLBACK_SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  WinRec* rec = ByHwnd(hwnd);
  if (!rec) return DefWindowProc(hwnd, msg, wp, lp);
  return HandleHeld(rec, hwnd, msg, wp, lp);
}

// Needs a record already bound to its handle, since the new procedure finds the old one through
// it. Call it once per record: a second call would store the toolkit's own procedure as the next
// one, and PassOn would then call itself without end.
void Subclass(WinRec* rec) {
  const LONG old = SetWindowLong(rec->hwnd, GWL_WNDPROC,
                                 static_cast<LONG>(CodeAddressOf(reinterpret_cast<FARPROC>(&CALLBACK_SubclassProc))));
  rec->next_proc = reinterpret_cast<WNDPROC>(ProcAt(static_cast<DWORD>(old)));
}

void DispatchOne(MSG* m) {
  const HWND task = TaskHwnd();
  // Accelerators are always translated for the task window, so their commands reach the task
  // handler whichever window has the focus. A translated message must not be dispatched as well,
  // or the key would act twice.
  if (task && S().accel && TranslateAccelerator(task, S().accel, m)) return;
  TranslateMessage(m);
  DispatchMessage(m);
}

void RestoreArrowIfWaiting() {
  // Only the wait cursor is taken back; another kind set by the program stays.
  if (S().cursor == CURSOR_WAIT) SetCursorKind(CURSOR_ARROW);
}

}  // namespace detail

// --- Attributes ----------------------------------------------------------------------------------------

AttrValue GetAttr(int attr, WINDOW w) {
  // Attributes with a meaning here are computed on each call, so a value stored for them by
  // SetAttr does not show, except for the 3D look, which is 1 until it is set. Others return the
  // stored value, or 0 if they were never set.
  switch (attr) {
    case ATTR_3D_LOOK: return S().attrs.count(attr) ? S().attrs[attr] : 1;
    case ATTR_TEXT_HEIGHT: {
      const HDC hdc = GetDC(0);
      TEXTMETRIC tm;
      GetTextMetrics(hdc, &tm);
      ReleaseDC(0, hdc);
      return tm.tmHeight + tm.tmExternalLeading;
    }
    case ATTR_TEXT_WIDTH: return GetSystemMetrics(SM_CXVSCROLL);
    case ATTR_ICON_WIDTH: return GetSystemMetrics(SM_CXICON);
    case ATTR_ICON_HEIGHT: return GetSystemMetrics(SM_CYICON);
    case ATTR_SCREEN_WINDOW: return S().screen;
    case ATTR_TASK_WINDOW: return S().task;
    case ATTR_HSCROLL_STEP: return GetSystemMetrics(SM_CYHSCROLL);
    case ATTR_VSCROLL_STEP: return GetSystemMetrics(SM_CXVSCROLL);
    case ATTR_DOCFRAME_WIDTH: return GetSystemMetrics(SM_CXFRAME);
    case ATTR_DOCFRAME_HEIGHT: return GetSystemMetrics(SM_CYFRAME);
    case ATTR_FRAME_WIDTH: return GetSystemMetrics(SM_CXBORDER);
    case ATTR_FRAME_HEIGHT: return GetSystemMetrics(SM_CYBORDER);
    case ATTR_DBLFRAME_WIDTH: return GetSystemMetrics(SM_CXDLGFRAME);
    case ATTR_DBLFRAME_HEIGHT: return GetSystemMetrics(SM_CYDLGFRAME);
    case ATTR_MENU_HEIGHT: return GetSystemMetrics(SM_CYMENU);
    case ATTR_TITLE_HEIGHT: return GetSystemMetrics(SM_CYCAPTION);
    case ATTR_NATIVE_WINDOW: return NativeHandle(w);
    case ATTR_NATIVE_HOOK: return reinterpret_cast<AttrValue>(S().hook);
    case ATTR_PRINTER_HEIGHT:
    case ATTR_PRINTER_WIDTH: return PrinterAttr(attr);
    default: {
      auto it = S().attrs.find(attr);
      return it == S().attrs.end() ? 0 : it->second;
    }
  }
}

void SetAttr(int attr, AttrValue value, WINDOW) {
  // The hook has a field of its own, which HandleMessage reads for each message; passing 0 removes
  // it.
  if (attr == ATTR_NATIVE_HOOK) {
    S().hook = reinterpret_cast<NativeHook>(value);
    return;
  }
  S().attrs[attr] = value;
}

// --- Start and quit -----------------------------------------------------------------------------------

void Start(int, char**, EventHandler task_handler, const AppDescription& app) {
  // A new program: nothing of an earlier one, but the attributes set before this start.
  std::map<int, AttrValue> before_start = t_state ? t_state->attrs : std::map<int, AttrValue>{};
  // The attributes had to be copied out before this line. All window ids and records of an earlier
  // run end here.
  t_state.reset();
  ResetGraphics();
  S().attrs = std::move(before_start);
  S().instance = app.instance;
  RegisterToolkitClass();
  WinRec* screen = NewRec(W_SCREEN);
  screen->hwnd = GetDesktopWindow();   // not bound: the desktop's messages are not ours
  S().screen = screen->id;
  S().accel = LoadAccelerators(app.instance, MAKEINTRESOURCE(9001));

  WinRec* task = NewRec(W_TASK);
  task->handler = task_handler;
  // Set before CreateWindow, because the messages sent during creation already compare their
  // window with the task id.
  S().task = task->id;
  HMENU menu = app.menu_bar_rid ? LoadMenu(app.instance, MAKEINTRESOURCE(app.menu_bar_rid)) : 0;
  const AttrValue style = GetAttr(ATTR_STARTUP_STYLE);
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  const HWND hwnd = CreateWindow(kClass, app.task_title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                                 cx, cy, 0, menu, app.instance,
                                 reinterpret_cast<void*>(static_cast<uintptr_t>(task->id)));
  if (hwnd && IsWindow(hwnd)) {
    ShowWindow(hwnd, (style & STARTUP_MAXIMIZED) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    // Create arrives once the task window is on the screen, so that what its handler opens
    // (dialogs, children) lies above it.
    task->created = true;
    Event ev;
    ev.type = E_CREATE;
    DeliverAlways(task, &ev);
  }
  MSG m;
  // Goes on after the task window is gone for as long as messages wait in the queue; GetMessage
  // returning 0 on WM_QUIT is the other way out.
  while (IsWindow(hwnd) || PeekMessage(&m, 0, 0, 0, PM_NOREMOVE)) {
    // An empty queue means that the program has finished its work and is about to wait for input,
    // so a wait cursor left on by a handler goes back to the arrow here.
    if (!PeekMessage(&m, 0, 0, 0, PM_NOREMOVE)) RestoreArrowIfWaiting();
    if (!GetMessage(&m, 0, 0, 0)) break;
    DispatchOne(&m);
  }
  // The records of the task and screen windows stay for later queries, but the hook and the
  // attributes must not carry over into a next Start.
  S().hook = nullptr;
  S().attrs.clear();
}

void QuitAgree(int answer) {
  // Counts only while a query is running. One QUIT_OK is enough, and a different answer after it
  // does not take it back.
  if (S().quit_query_running && answer == QUIT_OK) S().quit_agreed = true;
}

bool QueryQuit() {
  const HWND task = TaskHwnd();
  if (!task) return false;
  // Sends the message Windows itself uses at the end of a session, so both take the same path
  // through the handler. It only asks; nothing is closed.
  return SendMessage(task, WM_QUERYENDSESSION, 0, 0) != 0;
}

// --- Windows -----------------------------------------------------------------------------------------

WINDOW CreateWin(int kind, const Rect& r, const std::string& title, int menu_rid, WINDOW parent, uint32_t flags,
                 uint32_t mask, EventHandler handler, uint32_t data) {
  // An injected failure returns before a record exists, so there is nothing to undo.
  if (FaultHits(fault::Site::kGuiWindow, title)) return 0;
  RegisterToolkitClass();
  WinRec* p = Find(parent);
  // A parent that is unknown or already closed is replaced by the task window, here and in the
  // stored parent id below.
  HWND parent_hwnd = p ? p->hwnd : TaskHwnd();
  // Every window made here is a native child, documents included, so its rectangle is in the
  // parent's client coordinates.
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  switch (kind) {
    case W_DOC:
      style |= WS_CAPTION | WS_SYSMENU;
      if (flags & WSF_SIZE) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
      if (flags & WSF_ICONIZABLE) style |= WS_MINIMIZEBOX;
      break;
    case W_PLAIN: style |= WS_BORDER; break;
    case W_NOBORDER:
    case W_PRINT: break;
    default: return 0;
  }
  if (flags & WSF_HSCROLL) style |= WS_HSCROLL;
  if (flags & WSF_VSCROLL) style |= WS_VSCROLL;
  if (flags & WSF_DISABLED) style |= WS_DISABLED;
  if (!(flags & WSF_INVISIBLE)) style |= WS_VISIBLE;
  (void)menu_rid;   // one bar is shown, on the task window
  WinRec* rec = NewRec(kind);
  rec->handler = handler;
  rec->mask = mask;
  rec->data = data;
  rec->parent = p ? p->id : S().task;
  const WINDOW id = rec->id;
  ++rec->depth;   // held until CreateWindow returns, whatever the create event did
  // WM_CREATE is sent inside this call, so the handler gets E_CREATE before the caller knows the
  // id. The size comes from differences: left 8 and right 420 give a width of 412.
  const HWND hwnd = CreateWindow(kClass, title.c_str(), style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                 parent_hwnd, 0, S().instance, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
  // The lookup can't fail, since the hold above kept the record even if the window has already
  // been destroyed.
  WinRec* again = FindAny(id);
  --again->depth;
  // A window that closed itself in its create event is still named (dead), so that the caller
  // can tell it from one that could not be made.
  const bool created = again->created;
  if (!hwnd && !created) {
    again->dead = true;
    if (again->hwnd == 0) S().windows.erase(id);
    return 0;
  }
  ReleaseIfDone(again);
  return id;
}

// Destroys at once without sending E_CLOSE; E_DESTROY is delivered before this returns. A handler
// may close its own window, because its record is held until the handler is done.
void CloseWindow(WINDOW w) {
  WinRec* rec = Find(w);
  if (!rec || rec->type == W_SCREEN || !rec->hwnd) return;
  DestroyWindow(rec->hwnd);
}

bool IsAlive(WINDOW w) { return Find(w) != nullptr; }

// Runs the handler directly, past both the message queue and the event mask. A closed window gives
// 0.
long SendEvent(WINDOW w, Event* ev) { return DeliverAlways(Find(w), ev); }

int GetType(WINDOW w) {
  WinRec* r = Find(w);
  return r ? r->type : 0;
}
WINDOW GetParent(WINDOW w) {
  WinRec* r = Find(w);
  if (!r) return 0;
  // Dialogs report the screen as their parent, whatever window they were opened from.
  if (r->type == W_MODAL || r->type == W_MODELESS) return S().screen;
  // A native re-parenting is followed: the toolkit parent is the native one when it is ours.
  if (r->hwnd && r->type != W_TASK && r->type != W_SCREEN) {
    const HWND np = win::GetParent(r->hwnd);
    if (WinRec* pr = ByHwnd(np); pr && !pr->dead) return pr->id;
  }
  return r->parent;
}
uint32_t GetData(WINDOW w) {
  WinRec* r = Find(w);
  return r ? r->data : 0;
}
void SetData(WINDOW w, uint32_t data) {
  if (WinRec* r = Find(w)) r->data = data;
}
std::string GetTitle(WINDOW w, int max_chars) {
  WinRec* r = Find(w);
  if (!r || !r->hwnd || max_chars <= 0) return "";
  // One more byte than asked for leaves room for the terminating zero: max_chars of 10 reads into
  // 11 bytes and returns at most 10 characters.
  std::string buf(static_cast<size_t>(max_chars) + 1, '\0');
  const int n = GetWindowText(r->hwnd, buf.data(), max_chars + 1);
  buf.resize(static_cast<size_t>(std::max(0, n)));
  return buf;
}
void SetTitle(WINDOW w, const std::string& title) {
  if (WinRec* r = Find(w); r && r->hwnd && r->type != W_SCREEN) SetWindowText(r->hwnd, title.c_str());
}
void SetEventMask(WINDOW w, uint32_t high, uint32_t low) {
  // The mask arrives as two 16-bit halves: high 0x0001 and low 0x4000 make 0x00014000.
  if (WinRec* r = Find(w)) r->mask = (high << 16) | (low & 0xFFFF);
}
uint32_t GetEventMask(WINDOW w) {
  WinRec* r = Find(w);
  return r ? r->mask : 0;
}

namespace {
Rect FromRECT(const RECT& rc) {
  return Rect{static_cast<int16_t>(rc.top), static_cast<int16_t>(rc.left), static_cast<int16_t>(rc.bottom),
              static_cast<int16_t>(rc.right)};
}
}  // namespace

Rect GetOuterRect(WINDOW w) {
  WinRec* r = Find(w);
  if (!r || !r->hwnd) return {};
  RECT rc;
  GetWindowRect(r->hwnd, &rc);
  // A child's screen rectangle is mapped into its parent's client area, the system MoveWin
  // expects, so the result can be passed back to it. Top-level windows keep screen coordinates.
  if (GetWindowLong(r->hwnd, GWL_STYLE) & WS_CHILD) {
    POINT pts[2] = {MakePoint(rc.left, rc.top), MakePoint(rc.right, rc.bottom)};
    MapWindowPoints(0, win::GetParent(r->hwnd), pts, 2);
    SetRect(&rc, pts[0].x, pts[0].y, pts[1].x, pts[1].y);
  }
  return FromRECT(rc);
}
Rect GetClientRect(WINDOW w) {
  WinRec* r = Find(w);
  if (!r || !r->hwnd) return {};
  RECT rc;
  win::GetClientRect(r->hwnd, &rc);
  return FromRECT(rc);
}
void MoveWin(WINDOW w, const Rect& o) {
  WinRec* r = Find(w);
  if (!r || !r->hwnd || r->type == W_SCREEN) return;
  MoveWindow(r->hwnd, o.left, o.top, o.right - o.left, o.bottom - o.top, TRUE);
}
void ShowWin(WINDOW w, bool show) {
  if (WinRec* r = Find(w); r && r->hwnd && r->type != W_SCREEN) ShowWindow(r->hwnd, show ? SW_SHOW : SW_HIDE);
}
void EnableWin(WINDOW w, bool enable) {
  if (WinRec* r = Find(w); r && r->hwnd && r->type != W_SCREEN) EnableWindow(r->hwnd, enable ? TRUE : FALSE);
}
void BringToFront(WINDOW w) {
  WinRec* r = Find(w);
  if (!r || !r->hwnd || r->type == W_SCREEN) return;
  BringWindowToTop(r->hwnd);
  // Windows can activate only top-level windows, so a child is just raised among its siblings.
  if (!(GetWindowLong(r->hwnd, GWL_STYLE) & WS_CHILD)) SetActiveWindow(r->hwnd);
}
WINDOW GetFrontWindow() {
  // The active top-level window, or the front child window of the task window's workspace.
  const HWND active = GetActiveWindow();
  WinRec* r = ByHwnd(active);
  // An active dialog is the answer itself. If the task window is active, the front window is a
  // child of it, found by walking up from the focus to the first document or dialog; failing that,
  // the task window is returned.
  if (r && !r->dead && r->type != W_TASK) return r->id;
  for (HWND h = GetFocus(); h; h = win::GetParent(h)) {
    WinRec* f = ByHwnd(h);
    if (f && !f->dead && (f->type == W_DOC || f->type == W_RESWIN || f->type == W_MODELESS)) return f->id;
  }
  return r && !r->dead ? r->id : 0;
}
void SetFocusWin(WINDOW w) {
  if (WinRec* r = Find(w); r && r->hwnd && r->type != W_SCREEN) SetFocus(r->hwnd);
}
WINDOW GetFocusWin() {
  // The focus may sit in a native child without a record, so the walk goes up to the nearest
  // window the toolkit knows. A record with an alias answers with the id it stands for.
  for (HWND h = GetFocus(); h; h = win::GetParent(h)) {
    WinRec* r = ByHwnd(h);
    if (r && !r->dead) return r->alias ? r->alias : r->id;
  }
  return 0;
}
void Invalidate(WINDOW w, const Rect* rr) {
  WinRec* r = Find(w);
  if (!r || !r->hwnd) return;
  if (!rr) {
    // The background is not erased, in either case, so the update handler has to fill the area
    // itself.
    InvalidateRect(r->hwnd, nullptr, FALSE);
    return;
  }
  RECT rc;
  SetRect(&rc, rr->left, rr->top, rr->right, rr->bottom);
  InvalidateRect(r->hwnd, &rc, FALSE);
}
void UpdateNow(WINDOW w) {
  // Paints before returning if anything is invalid, and does nothing otherwise.
  if (WinRec* r = Find(w); r && r->hwnd) UpdateWindow(r->hwnd);
}
HWND NativeHandle(WINDOW w) {
  WinRec* r = Find(w);
  return r ? r->hwnd : 0;
}
WINDOW FromNative(HWND hwnd) {
  WinRec* r = ByHwnd(hwnd);
  if (r && !r->dead) return r->alias ? r->alias : r->id;
  // The desktop handle was never bound to the screen record, so it needs this test of its own.
  if (hwnd && hwnd == GetDesktopWindow()) return S().screen;
  return 0;
}

void SetCursorKind(int kind) {
  S().cursor = kind;
  // A kind without a shape here shows the arrow, yet GetCursorKind still returns the kind that was
  // set.
  const IntResource name = kind == CURSOR_WAIT ? IDC_WAIT : kind == CURSOR_SIZE_WE ? IDC_SIZEWE : IDC_ARROW;
  SetCursor(LoadCursor(0, name));
}
int GetCursorKind() { return S().cursor; }


}  // namespace xvt
