// Operator scripts (see script.h): the steps, taken from the tasks' idle moments.
#include "platform/win16/script.h"

#include <cstring>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/dialog_internal.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/internal.h"
#include "platform/win16/kernel.h"
#include "platform/win16/menu.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"

namespace win {

namespace internal {

struct ScriptRun {
  std::vector<ScriptStep> steps;
  size_t next = 0;
  bool finished = false;
  std::string failure;
  bool wait_armed = false;
  DWORD wait_due_ms = 0;
  HWND click_target = 0;            // the window the button-down half went to
  bool left_down = false;           // the left button is held (a press not yet released)
  bool wake_pending = false;        // a wake-up for a wait is on its way
  HTASK owner_woken = 0;            // the task woken to take the current menu step
  size_t current = 0;               // the step being taken (failures name it)
  int in_use = 0;                   // steps of it being taken (on some stack of some task)
  bool orphan = false;              // replaced or its session ended while a step was taken
};

// A run replaced while one of its steps is being taken goes when that step returns.
void DestroyScript(ScriptRun* run) {
  if (run->in_use > 0) run->orphan = true;
  else delete run;
}

namespace {
// Holds a run while a step of it is taken; false afterwards when the run was let go meanwhile.
struct InUse {
  ScriptRun* run;
  explicit InUse(ScriptRun* r) : run(r) { ++run->in_use; }
  ~InUse() {
    if (--run->in_use == 0 && run->orphan) delete run;
  }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;
  bool Kept() const { return !run->orphan; }
};
}  // namespace

thread_local void (*t_idle_observer)() = nullptr;
// A click or wait is being taken: it can make other tasks run (a message sent to another
// task's window), whose idle moments must not take the same step again meanwhile.
thread_local bool t_taking = false;

}  // namespace internal

using internal::ScriptRun;
using internal::Ui;

namespace {

// Scan codes of the keys scripts press (the PC keyboard's set 1).
BYTE ScanCode(WORD vk) {
  static constexpr char kRows[] = "QWERTYUIOP\0\0\0\0ASDFGHJKL\0\0\0\0\0ZXCVBNM";
  if (vk >= 'A' && vk <= 'Z') {
    for (int i = 0; i < static_cast<int>(sizeof kRows); ++i) {
      if (kRows[i] == static_cast<char>(vk)) return static_cast<BYTE>(0x10 + i);
    }
  }
  if (vk >= '1' && vk <= '9') return static_cast<BYTE>(0x02 + (vk - '1'));
  if (vk == '0') return 0x0B;
  if (vk >= VK_F1 && vk <= VK_F10) return static_cast<BYTE>(0x3B + (vk - VK_F1));
  switch (vk) {
    case VK_ESCAPE: return 0x01;
    case VK_BACK: return 0x0E;
    case VK_TAB: return 0x0F;
    case VK_RETURN: return 0x1C;
    case VK_CONTROL: return 0x1D;
    case VK_SHIFT: return 0x2A;
    case VK_MENU: return 0x38;
    case VK_SPACE: return 0x39;
    case VK_HOME: return 0x47;
    case VK_UP: return 0x48;
    case VK_PRIOR: return 0x49;
    case VK_LEFT: return 0x4B;
    case VK_RIGHT: return 0x4D;
    case VK_END: return 0x4F;
    case VK_DOWN: return 0x50;
    case VK_NEXT: return 0x51;
    case VK_INSERT: return 0x52;
    case VK_DELETE: return 0x53;
    default: return 0;
  }
}

bool Extended(WORD vk) {
  return vk == VK_HOME || vk == VK_UP || vk == VK_PRIOR || vk == VK_LEFT || vk == VK_RIGHT || vk == VK_END ||
         vk == VK_DOWN || vk == VK_NEXT || vk == VK_INSERT || vk == VK_DELETE;
}

std::string Plain(const std::string& t) {
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '&' && i + 1 < t.size()) ++i;
    out.push_back(t[i]);
  }
  return out;
}

std::string TextOf(HWND h) {
  char buf[256];
  GetWindowText(h, buf, sizeof buf);
  return buf;
}

std::string Describe(const ScriptStep& s) {
  switch (s.kind) {
    case ScriptStep::kKey: return std::string(s.down ? "key down " : "key up ") + std::to_string(s.vk);
    case ScriptStep::kChar: return "character '" + std::string(1, static_cast<char>(s.vk)) + "'";
    case ScriptStep::kClickId: return "click on control " + std::to_string(s.id);
    case ScriptStep::kClickText: return "click on \"" + s.text + "\"";
    case ScriptStep::kClickAt:
      return std::string(s.up_part ? "release at " : "press at ") + std::to_string(s.x) + "," + std::to_string(s.y);
    case ScriptStep::kMove: return "move to " + std::to_string(s.x) + "," + std::to_string(s.y);
    case ScriptStep::kMenu: return "menu \"" + s.text + "\"";
    case ScriptStep::kSelect: return "select \"" + s.text + "\" in " + std::to_string(s.id);
    case ScriptStep::kAnswer: return "answer \"" + s.text + "\"";
    case ScriptStep::kWait: return "wait " + std::to_string(s.ms) + " ms";
  }
  return std::string();
}

void Fail(ScriptRun* r, const std::string& what) {
  if (r->finished) return;
  const size_t n = r->current < r->steps.size() ? r->current : r->steps.size();
  std::string head = "step " + std::to_string(n + 1);
  if (n < r->steps.size()) head += " (" + Describe(r->steps[n]) + ")";
  r->failure = head + ": " + what + "\n" + StructuralDump();
  r->finished = true;
}

// Visible descendants of `root` (depth first, child order) matching `match`.
HWND FindIn(HWND root, const std::function<bool(HWND)>& match) {
  for (HWND c = GetWindow(root, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (IsWindowVisible(c) && match(c)) return c;
    if (HWND d = FindIn(c, match)) return d;
  }
  return 0;
}

// The control a click or choice acts on: in the active window first, then the other windows
// front to back.
HWND FindControl(const std::function<bool(HWND)>& match) {
  const HWND active = GetActiveWindow();
  if (active) {
    if (HWND h = FindIn(active, match)) return h;
  }
  for (HWND top : TopLevelWindows()) {
    if (top == active || !IsWindowVisible(top)) continue;
    if (HWND h = FindIn(top, match)) return h;
  }
  return 0;
}

constexpr UINT kRButtonDown = 0x0204, kRButtonUp = 0x0205, kRButtonDblClk = 0x0206;
constexpr UINT kNcRButtonDown = 0x00A4, kNcRButtonUp = 0x00A5, kNcRButtonDblClk = 0x00A6;
constexpr WPARAM kMkRButton = 0x0002;

void PostMouse(HWND h, UINT msg, POINT client) {
  WPARAM keys = (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK ||
                 (msg != WM_LBUTTONUP && (GetKeyState(VK_LBUTTON) & 0x8000)))
                    ? MK_LBUTTON
                    : 0;
  if (msg == kRButtonDown || msg == kRButtonDblClk || (msg != kRButtonUp && (GetKeyState(VK_RBUTTON) & 0x8000)))
    keys |= kMkRButton;
  if (GetKeyState(VK_SHIFT) & 0x8000) keys |= MK_SHIFT;
  if (GetKeyState(VK_CONTROL) & 0x8000) keys |= MK_CONTROL;
  PostMessage(h, msg, keys, MAKELPARAM(static_cast<WORD>(client.x), static_cast<WORD>(client.y)));
}

// A double click reaches a client area as such only for a class with CS_DBLCLKS.
UINT ClickMessage(const ScriptStep& s, HWND to) {
  if (s.up_part) return s.right ? kRButtonUp : WM_LBUTTONUP;
  if (s.double_click && (GetClassWord(to, GCW_STYLE) & CS_DBLCLKS)) return s.right ? kRButtonDblClk : WM_LBUTTONDBLCLK;
  return s.right ? kRButtonDown : WM_LBUTTONDOWN;
}

bool IsChildWindow(HWND h) { return (GetWindowLong(h, GWL_STYLE) & WS_CHILD) != 0; }

// The window a mouse event at a screen point goes to and its hit-test code: the capture window
// (as its client area), else the window under the point, passing disabled children and
// transparent ones (statics, group boxes) to the window beneath. Inside a disabled window
// (the owner of a modal dialog) nothing takes the event: the outermost disabled window is the
// target with HTERROR.
HWND MouseTarget(POINT screen, int* hit) {
  *hit = HTCLIENT;
  if (HWND c = GetCapture()) return c;
  HWND h = WindowFromPoint(screen);
  const LPARAM at = MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y));
  while (h && IsChildWindow(h) &&
         (!IsWindowEnabled(h) || SendMessage(h, WM_NCHITTEST, 0, at) == HTTRANSPARENT)) {
    h = GetParent(h);
  }
  HWND disabled = 0;
  for (HWND a = h; a; a = IsChildWindow(a) ? GetParent(a) : 0) {
    if (!IsWindowEnabled(a)) disabled = a;
  }
  if (disabled) {
    *hit = HTERROR;
    return disabled;
  }
  if (h) *hit = NonClientHitTest(h, screen);
  return h;
}

// The button's state for GetKeyState and the MK_ flags.
void NoteButton(ScriptRun* r, bool down) {
  r->left_down = down;
  NoteKey(VK_LBUTTON, down);
}

// WM_SETCURSOR to the window under the cursor, as each mouse message comes (not while a window
// has the capture).
void SetCursorFor(HWND h, int hit, UINT mouse_msg) {
  if (GetCapture() || !IsWindow(h)) return;
  SendMessage(h, WM_SETCURSOR, h, MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(mouse_msg)));
}

// Moves the cursor to a screen point: WM_SETCURSOR and WM_MOUSEMOVE (WM_NCMOUSEMOVE over a
// non-client area) to the window there, or WM_MOUSEMOVE to the capture window. Nothing when the
// cursor is there already, unless `always`; true when it moved.
bool MoveCursor(POINT screen, bool always) {
  POINT now;
  GetCursorPos(&now);
  if (!always && now.x == screen.x && now.y == screen.y) return false;
  SetCursorPos(screen.x, screen.y);
  int hit = HTCLIENT;
  const HWND h = MouseTarget(screen, &hit);
  if (!h) return true;
  SetCursorFor(h, hit, WM_MOUSEMOVE);
  if (hit == HTERROR) return true;   // a disabled window takes no input
  if (hit != HTCLIENT) {
    PostMessage(h, WM_NCMOUSEMOVE, static_cast<WPARAM>(hit),
                MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
    return true;
  }
  POINT pt = screen;
  ScreenToClient(h, &pt);
  PostMouse(h, WM_MOUSEMOVE, pt);
  return true;
}

// A press on a window whose top-level window is not active: WM_MOUSEACTIVATE to it, then the
// activation it asks for. False when the press is to be eaten. Not while a menu is up (its
// loop takes the press) or a window holds the capture.
bool MouseActivate(HWND h, int hit, UINT msg) {
  if (internal::MenuLoopActive() || GetCapture() || !IsWindow(h)) return true;
  HWND top = h;
  while (top && (GetWindowLong(top, GWL_STYLE) & WS_CHILD)) top = GetParent(top);
  if (!top || top == GetActiveWindow() || !IsWindowEnabled(top)) return true;
  const LRESULT r = SendMessage(h, WM_MOUSEACTIVATE, top, MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(msg)));
  if (r != MA_NOACTIVATE && r != MA_NOACTIVATEANDEAT && IsWindow(top)) internal::ActivateByClick(top);
  return r != MA_ACTIVATEANDEAT && r != MA_NOACTIVATEANDEAT && IsWindow(h);
}

// A step that moved the cursor first is taken again at the next idle moment; this task is woken
// for it even when the move went nowhere.
bool Retry() {
  PostAppMessage(GetCurrentTask(), WM_NULL, 0, 0);
  return false;
}

// A click half on a control: at its centre. False when the cursor had to move there first: the
// move is then taken on its own and the step again at the next idle moment.
bool ClickControl(ScriptRun* r, HWND h, const ScriptStep& s) {
  RECT rc;
  GetClientRect(h, &rc);
  POINT pt = MakePoint(rc.right / 2, rc.bottom / 2);
  POINT screen = pt;
  ClientToScreen(h, &screen);
  if (MoveCursor(screen, false)) return Retry();
  if (!s.up_part) r->click_target = h;
  HWND to = s.up_part ? (GetCapture() ? GetCapture() : r->click_target) : h;
  if (!IsWindow(to) || !IsWindowEnabled(to)) return true;   // a disabled window takes no input
  if (to != h) {
    ClientToScreen(h, &pt);
    ScreenToClient(to, &pt);
  }
  const UINT msg = ClickMessage(s, to);
  NoteButton(r, !s.up_part);
  SetCursorFor(to, HTCLIENT, msg);
  if (!s.up_part && !MouseActivate(to, HTCLIENT, msg)) return true;
  PostMouse(to, msg, pt);
  return true;
}

// Takes one step; false while it waits.
bool Take(ScriptRun* r, const ScriptStep& s) {
  switch (s.kind) {
    case ScriptStep::kWait: {
      const DWORD now = GetTickCount();
      if (!r->wait_armed) {
        r->wait_armed = true;
        r->wait_due_ms = now + s.ms;
      }
      const int32_t left_ms = static_cast<int32_t>(r->wait_due_ms - now);
      if (left_ms <= 0) {
        r->wait_armed = false;
        return true;
      }
      // Wake this task once the tick count can have reached the end (it moves a tick at a time).
      if (!r->wake_pending) {
        r->wake_pending = true;
        const HTASK task = GetCurrentTask();
        sim::Machine& m = SessionMachine();
        m.RaiseAt(m.Now() + static_cast<sim::Nanos>(left_ms) * sim::kNsPerMs + m.config().tick_ns, [task] {
          if (!SessionRunning()) return;
          if (ScriptRun* run = Ui().script.get()) run->wake_pending = false;
          if (IsTask(task)) PostAppMessage(task, WM_NULL, 0, 0);
        });
      }
      return false;
    }
    case ScriptStep::kKey: {
      HWND to = GetFocus();
      if (!to) to = GetActiveWindow();
      if (!to) {
        Fail(r, "no window has the focus");
        return true;
      }
      const bool was_down = (GetKeyState(s.vk) & 0x8000) != 0;
      NoteKey(s.vk, s.down);
      const bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0 || (s.vk == VK_MENU);
      const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
      const bool sys = (alt && !ctrl) || s.vk == VK_F10 || GetFocus() == 0;
      const UINT msg = s.down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
      DWORD lp = 1u | (static_cast<DWORD>(ScanCode(s.vk)) << 16);
      if (Extended(s.vk)) lp |= 1u << 24;
      if (alt && s.down ? true : (alt && s.vk != VK_MENU)) lp |= 1u << 29;
      if (was_down || !s.down) lp |= 1u << 30;
      if (!s.down) lp |= 1u << 31;
      PostMessage(to, msg, s.vk, static_cast<LPARAM>(lp));
      return true;
    }
    case ScriptStep::kChar: {
      HWND to = GetFocus();
      if (!to) {
        Fail(r, "no window has the focus");
        return true;
      }
      PostMessage(to, WM_CHAR, s.vk, 1);
      return true;
    }
    case ScriptStep::kClickId:
    case ScriptStep::kClickText: {
      const HWND h = s.up_part ? r->click_target : FindControl([&](HWND c) {
        if (s.kind == ScriptStep::kClickId) return GetDlgCtrlID(c) == s.id;
        return lstrcmpi(Plain(TextOf(c)).c_str(), s.text.c_str()) == 0;
      });
      if (!h) {
        Fail(r, "no such control");
        return true;
      }
      return ClickControl(r, h, s);
    }
    case ScriptStep::kClickAt:
    case ScriptStep::kMove: {
      const POINT screen = MakePoint(s.x, s.y);
      int hit = HTCLIENT;
      const HWND h = MouseTarget(screen, &hit);
      if (!h) {
        Fail(r, "no window at that point");
        return true;
      }
      if (s.kind == ScriptStep::kMove) {
        MoveCursor(screen, true);
        return true;
      }
      if (MoveCursor(screen, false)) return Retry();   // the move first, on its own
      if (s.right) NoteKey(VK_RBUTTON, !s.up_part);
      else NoteButton(r, !s.up_part);
      if (hit == HTERROR) {
        // A press on a disabled window: WM_SETCURSOR tells it (its default beeps), no more.
        if (!s.up_part) SetCursorFor(h, HTERROR, WM_LBUTTONDOWN);
        return true;
      }
      if (hit != HTCLIENT) {
        const UINT msg = s.right ? (s.up_part ? kNcRButtonUp : s.double_click ? kNcRButtonDblClk : kNcRButtonDown)
                                 : (s.up_part ? WM_NCLBUTTONUP : s.double_click ? WM_NCLBUTTONDBLCLK : WM_NCLBUTTONDOWN);
        SetCursorFor(h, hit, msg);
        if (!s.up_part && !MouseActivate(h, hit, msg)) return true;
        PostMessage(h, msg, static_cast<WPARAM>(hit), MAKELPARAM(static_cast<WORD>(s.x), static_cast<WORD>(s.y)));
        return true;
      }
      POINT pt = screen;
      ScreenToClient(h, &pt);
      const UINT msg = ClickMessage(s, h);
      SetCursorFor(h, hit, msg);
      if (!s.up_part && !MouseActivate(h, hit, msg)) return true;
      PostMouse(h, msg, pt);
      return true;
    }
    case ScriptStep::kMenu: {
      if (internal::MenuLoopActive()) {   // a menu is up: the choice is made in it
        if (!internal::MenuLoopPick(s.text)) Fail(r, "no such menu item");
        return true;
      }
      HWND w = GetActiveWindow();
      while (w && (GetWindowLong(w, GWL_STYLE) & WS_CHILD)) w = GetParent(w);
      if (!w || !PickMenuItem(w, s.text)) Fail(r, "no such menu item");
      return true;
    }
    case ScriptStep::kSelect: {
      const HWND h = FindControl([&](HWND c) { return GetDlgCtrlID(c) == s.id; });
      if (!h) {
        Fail(r, "no such control");
        return true;
      }
      char cls[16];
      GetClassName(h, cls, sizeof cls);
      const LPARAM text = static_cast<LPARAM>(FarPtrFrom(s.text.c_str()));
      if (lstrcmpi(cls, "ListBox") == 0) {
        if (SendMessage(h, LB_SELECTSTRING, static_cast<WPARAM>(-1), text) == LB_ERR) {
          Fail(r, "no such item");
        } else if (GetWindowLong(h, GWL_STYLE) & LBS_NOTIFY) {
          SendMessage(GetParent(h), WM_COMMAND, static_cast<WPARAM>(s.id), MAKELPARAM(h, LBN_SELCHANGE));
        }
      } else if (lstrcmpi(cls, "ComboBox") == 0) {
        if (SendMessage(h, CB_SELECTSTRING, static_cast<WPARAM>(-1), text) == CB_ERR) {
          Fail(r, "no such item");
        } else {
          SendMessage(GetParent(h), WM_COMMAND, static_cast<WPARAM>(s.id), MAKELPARAM(h, CBN_SELCHANGE));
        }
      } else {
        Fail(r, "not a list");
      }
      return true;
    }
    case ScriptStep::kAnswer: {
      if (Ui().open_boxes.empty()) {
        Fail(r, "no message box is up");
        return true;
      }
      const HWND box = Ui().open_boxes.back();
      for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[16];
        GetClassName(c, cls, sizeof cls);
        // The box's buttons: standard ones, or a library's own class with the answers' ids.
        const int id = GetDlgCtrlID(c);
        const bool button = lstrcmpi(cls, "Button") == 0 || (id >= IDOK && id <= IDNO);
        if (button && lstrcmpi(Plain(TextOf(c)).c_str(), s.text.c_str()) == 0) {
          PostMessage(box, WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(c)), MAKELPARAM(c, BN_CLICKED));
          return true;
        }
      }
      Fail(r, "the message box has no such button");
      return true;
    }
  }
  return true;
}

// A menu choice is made by the task that owns the window, as a person's choice runs in that
// window's own menu loop; another task at its idle moment wakes the owner for it. True when
// the step can be taken here.
bool OnOwnTask(ScriptRun* r, const ScriptStep& s) {
  if (s.kind != ScriptStep::kMenu) {
    r->owner_woken = 0;
    return true;
  }
  HWND w = internal::MenuLoopActive() ? 0 : GetActiveWindow();
  while (w && (GetWindowLong(w, GWL_STYLE) & WS_CHILD)) w = GetParent(w);
  if (!w) return true;
  const HTASK owner = GetWindowTask(w);
  if (owner == 0 || owner == GetCurrentTask() || !IsTask(owner)) {
    r->owner_woken = 0;
    return true;
  }
  if (r->owner_woken != owner) {
    r->owner_woken = owner;
    PostAppMessage(owner, WM_NULL, 0, 0);
  }
  return false;
}

// Steps taken at once, never again later: they post or send what they do. A click or a wait may
// be taken again at a later idle moment (a click moves the cursor first).
bool Completes(const ScriptStep& s) {
  return s.kind == ScriptStep::kKey || s.kind == ScriptStep::kChar || s.kind == ScriptStep::kMenu ||
         s.kind == ScriptStep::kSelect || s.kind == ScriptStep::kAnswer;
}

bool OthersBusy() {
  internal::Task* self = internal::CurrentTask();
  // The caller itself: a message that reached its queue after it looked (while the idle
  // observer ran, say) is its next work, not an idle moment.
  if (self && (!self->posted.empty() || !self->incoming.empty())) return true;
  for (const auto& t : internal::S().tasks) {
    if (t.get() == self || t->wait == internal::Wait::kEnded) continue;
    if (t->wait == internal::Wait::kNew || !t->posted.empty() || !t->incoming.empty()) return true;
  }
  return false;
}

}  // namespace

namespace internal {

bool UiIdle() {
  if (!SessionOrNull()) return false;
  if (t_idle_observer) t_idle_observer();
  if (t_taking) return false;
  // The input of the hardware (keyboard and mouse drivers) before any script: one event a
  // time, as a step. A step that finds nothing to act on drops the event and goes on.
  if (ScriptRun* in = Ui().input.get(); in && !in->steps.empty() && !OthersBusy()) {
    const ScriptStep step = in->steps.front();
    if (!OnOwnTask(in, step)) return false;
    const InUse hold(in);
    t_taking = true;
    const bool taken = Take(in, step);
    t_taking = false;
    if (!hold.Kept()) return true;
    in->finished = false;
    in->failure.clear();
    if (taken && !in->steps.empty()) in->steps.erase(in->steps.begin());
    return taken;
  }
  ScriptRun* r = Ui().script.get();
  if (!r || r->finished || OthersBusy()) return false;
  if (r->next >= r->steps.size()) {
    r->finished = true;
    return false;
  }
  const ScriptStep step = r->steps[r->next];
  if (!OnOwnTask(r, step)) return false;
  const InUse hold(r);
  r->current = r->next;
  if (Completes(step)) {
    // Counted as taken before it runs: the code it runs may open a modal dialog, whose loop's
    // idle moments take the steps that follow (and a box it opens is expected by them).
    ++r->next;
    Take(r, step);
    if (hold.Kept() && r->next >= r->steps.size()) r->finished = true;
    return true;
  }
  t_taking = true;
  const bool taken = Take(r, step);
  t_taking = false;
  // The step let other code run, which may have ended the session or started another script.
  if (!hold.Kept()) return true;
  if (!taken) return false;
  if (r->finished) return true;
  ++r->next;
  if (r->next >= r->steps.size()) r->finished = true;
  return true;
}

bool ScriptExpectsBox(HWND, const MessageBoxRecord& record) {
  ScriptRun* r = Ui().script.get();
  if (!r) return false;
  size_t i = r->next;
  while (i < r->steps.size() && r->steps[i].kind == ScriptStep::kWait) ++i;
  if (!r->finished && i < r->steps.size() &&
      (r->steps[i].kind == ScriptStep::kAnswer || r->steps[i].kind == ScriptStep::kKey ||
       r->steps[i].kind == ScriptStep::kChar)) {
    return true;
  }
  if (r->failure.empty()) {
    r->finished = false;
    r->current = r->next;
    Fail(r, "unexpected message box \"" + record.caption + "\": \"" + record.text + "\"");
  }
  return false;
}

}  // namespace internal

// --- Building scripts --------------------------------------------------------------------------------

Script& Script::KeyDown(WORD vk) {
  ScriptStep s;
  s.kind = ScriptStep::kKey;
  s.vk = vk;
  s.down = true;
  steps.push_back(s);
  return *this;
}

Script& Script::KeyUp(WORD vk) {
  ScriptStep s;
  s.kind = ScriptStep::kKey;
  s.vk = vk;
  s.down = false;
  steps.push_back(s);
  return *this;
}

Script& Script::Key(WORD vk, bool alt, bool shift, bool ctrl) {
  if (ctrl) KeyDown(VK_CONTROL);
  if (shift) KeyDown(VK_SHIFT);
  if (alt) KeyDown(VK_MENU);
  KeyDown(vk);
  KeyUp(vk);
  if (alt) KeyUp(VK_MENU);
  if (shift) KeyUp(VK_SHIFT);
  if (ctrl) KeyUp(VK_CONTROL);
  return *this;
}

Script& Script::Type(const std::string& text) {
  for (char c : text) {
    ScriptStep s;
    s.kind = ScriptStep::kChar;
    s.vk = static_cast<BYTE>(c);
    steps.push_back(s);
  }
  return *this;
}

namespace {
void AddClick(Script* sc, ScriptStep s) {
  s.up_part = false;
  sc->steps.push_back(s);
  s.up_part = true;
  s.double_click = false;
  sc->steps.push_back(s);
}
}  // namespace

Script& Script::Click(int id) {
  ScriptStep s;
  s.kind = ScriptStep::kClickId;
  s.id = id;
  AddClick(this, s);
  return *this;
}

Script& Script::ClickText(const std::string& text) {
  ScriptStep s;
  s.kind = ScriptStep::kClickText;
  s.text = text;
  AddClick(this, s);
  return *this;
}

Script& Script::ClickAt(int x, int y, bool double_click) {
  ScriptStep s;
  s.kind = ScriptStep::kClickAt;
  s.x = static_cast<int16_t>(x);
  s.y = static_cast<int16_t>(y);
  AddClick(this, s);
  if (double_click) {
    s.double_click = true;
    AddClick(this, s);
  }
  return *this;
}

Script& Script::MoveTo(int x, int y) {
  ScriptStep s;
  s.kind = ScriptStep::kMove;
  s.x = static_cast<int16_t>(x);
  s.y = static_cast<int16_t>(y);
  steps.push_back(s);
  return *this;
}

Script& Script::Drag(int from_x, int from_y, int to_x, int to_y, int moves) {
  ScriptStep s;
  s.kind = ScriptStep::kClickAt;
  s.x = static_cast<int16_t>(from_x);
  s.y = static_cast<int16_t>(from_y);
  steps.push_back(s);
  if (moves < 1) moves = 1;
  for (int i = 1; i <= moves; ++i) {
    MoveTo(from_x + (to_x - from_x) * i / moves, from_y + (to_y - from_y) * i / moves);
  }
  s.x = static_cast<int16_t>(to_x);
  s.y = static_cast<int16_t>(to_y);
  s.up_part = true;
  steps.push_back(s);
  return *this;
}

Script& Script::Menu(const std::string& path) {
  ScriptStep s;
  s.kind = ScriptStep::kMenu;
  s.text = path;
  steps.push_back(s);
  return *this;
}

Script& Script::Select(int id, const std::string& item) {
  ScriptStep s;
  s.kind = ScriptStep::kSelect;
  s.id = id;
  s.text = item;
  steps.push_back(s);
  return *this;
}

Script& Script::Answer(const std::string& button) {
  ScriptStep s;
  s.kind = ScriptStep::kAnswer;
  s.text = button;
  steps.push_back(s);
  return *this;
}

Script& Script::Wait(DWORD ms) {
  ScriptStep s;
  s.kind = ScriptStep::kWait;
  s.ms = ms;
  steps.push_back(s);
  return *this;
}

namespace internal {

void QueueInput(const ScriptStep& step) {
  if (!SessionOrNull()) return;
  if (!Ui().input) Ui().input.reset(new ScriptRun);
  Ui().input->steps.push_back(step);
  WakeTasks();
}

void WakeTasks() {
  for (const auto& t : internal::S().tasks) {
    if (t->wait != internal::Wait::kEnded) PostAppMessage(t->handle, WM_NULL, 0, 0);
  }
}

void SetIdleObserver(void (*observer)()) { t_idle_observer = observer; }

}  // namespace internal

void RunScript(const Script& script) {
  auto* run = new ScriptRun;
  run->steps = script.steps;
  Ui().script.reset(run);
  // Wake every task so that an idle one takes the first step.
  for (const auto& t : internal::S().tasks) {
    if (t->wait != internal::Wait::kEnded) PostAppMessage(t->handle, WM_NULL, 0, 0);
  }
}

bool ScriptFinished() {
  ScriptRun* r = Ui().script.get();
  return !r || r->finished;
}

std::string ScriptFailure() {
  ScriptRun* r = Ui().script.get();
  return r ? r->failure : std::string();
}

int ScriptStepsTaken() {
  ScriptRun* r = Ui().script.get();
  return r ? static_cast<int>(r->next) : 0;
}

}  // namespace win
