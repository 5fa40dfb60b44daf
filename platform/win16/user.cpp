// Window classes, windows, messages, timers and the ending of the session (see user.h).
#include "platform/win16/user.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog_internal.h"
#include "platform/win16/gdi_internal.h"
#include "platform/win16/internal.h"
#include "platform/win16/paint_internal.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/validate.h"
#include "platform/win16/text.h"

namespace win {

using internal::S;
using internal::Task;
using internal::Timer;
using internal::Wait;
using internal::Window;
using internal::WindowClass;

namespace internal {

// Gives null for handle 0, an unknown handle, no session, or a window that Destroy has already
// marked. A window procedure may destroy its own window, so code here looks the handle up again
// after sending a message instead of trusting an older pointer.
Window* FindWindowRec(HWND h) {
  Session* s = SessionOrNull();
  if (!s || h == 0) return nullptr;
  auto it = s->windows.find(h);
  return it == s->windows.end() || it->second->destroying ? nullptr : it->second.get();
}

// Like FindWindowRec, but a window in the middle of its destruction is still found. Messages,
// properties and window words need this, since WM_DESTROY and WM_NCDESTROY handlers still use
// their window.
Window* AnyWindowRec(HWND h) {
  Session* s = SessionOrNull();
  if (!s || h == 0) return nullptr;
  auto it = s->windows.find(h);
  return it == s->windows.end() ? nullptr : it->second.get();
}

namespace {

// Window 0 accepts messages for all windows, and the range 0 to 0 accepts all numbers; otherwise
// both ends of the range are included. A window filter compares the handle itself, so messages for
// its children do not pass.
bool Matches(const MSG& m, HWND hwnd, UINT first, UINT last) {
  if (hwnd != 0 && m.hwnd != hwnd) return false;
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

// Waiting means switching away from the running fiber, so it is possible only when that fiber is
// the task's own. GetMessage, PeekMessage, WaitMessage and SendMessage check this first.
bool OnTaskFiber(Task* t) { return t && t->fiber == S().machine->Current(); }

}  // namespace

// The common check for handles passed in by a program: a bad one is reported with the place of the
// call and gives null. The flag chooses whether a window under destruction counts as valid.
Window* WindowArg(HWND h, bool while_destroying, const std::source_location& where) {
  Window* w = while_destroying ? AnyWindowRec(h) : FindWindowRec(h);
  if (!w) ReportInvalidHandle(HandleKind::kWindow, h, where);
  return w;
}

// Looks once, without waiting, in a fixed order: posted messages, the quit flag, painting, then
// timers. The last three are made up at the moment of asking, so they take no room in the posted
// queue. With remove false nothing is taken here, and the same message can be found again.
bool FindMessage(Task* t, MSG* msg, HWND hwnd, UINT first, UINT last, bool remove) {
  Session& s = S();
  for (auto it = t->posted.begin(); it != t->posted.end(); ++it) {
    if (Matches(*it, hwnd, first, last)) {
      *msg = *it;
      if (remove) {
        // The message has been copied out, and the function returns right after the erase, so the
        // invalid iterator is not used again.
        t->posted.erase(it);
        s.machine->NoteActivity();
      }
      return true;
    }
  }
  // Milliseconds since the session began, the same scale as the time PostTo stamps and the due
  // times SetTimer stores.
  const DWORD now = s.machine->Milliseconds() - s.start_ms;
  // The quit flag is looked at after the posted messages, so what was posted before still gets
  // through. A filter that excludes WM_QUIT, or names a window, leaves the flag set for a later
  // call.
  if (t->quit) {
    MSG q;
    q.message = WM_QUIT;
    q.wParam = static_cast<WPARAM>(t->quit_code);
    q.time = now;
    if (Matches(q, hwnd, first, last)) {
      *msg = q;
      if (remove) t->quit = false;
      return true;
    }
  }
  if (PaintMessage(t, msg, hwnd, first, last, remove)) return true;   // before timers
  Timer* best = nullptr;
  for (Timer& tm : s.timers) {
    if (tm.task != t->handle) continue;
    // The difference is taken as signed so that the test survives the wrap of the 32-bit clock:
    // with now 5 and due 0xFFFFFFFB the difference is 10, so the timer is due. This holds while
    // the two times are less than 2^31 ms apart.
    if (static_cast<int32_t>(now - tm.due_ms) < 0) continue;
    MSG m;
    m.hwnd = tm.hwnd;
    m.message = WM_TIMER;
    if (!Matches(m, hwnd, first, last)) continue;
    // The timer that has been due longest wins; on a tie the one earlier in the list stays.
    if (!best || static_cast<int32_t>(tm.due_ms - best->due_ms) < 0) best = &tm;
  }
  if (best) {
    MSG m;
    m.hwnd = best->hwnd;
    m.message = WM_TIMER;
    m.wParam = best->id;
    m.lParam = best->proc ? static_cast<LPARAM>(CodeAddressOf(reinterpret_cast<FARPROC>(best->proc))) : 0;
    m.time = now;
    *msg = m;
    // The next time counts from now, not from the old due time. A 100 ms timer due at 1000 and
    // fetched at 1350 is next due at 1450, and gives one message for the periods in between.
    if (remove) best->due_ms = now + best->elapse_ms;   // missed periods merge
    return true;
  }
  return false;
}

// A direct call on the current stack, with no queue and no task switch; a missing window or
// procedure answers 0. The procedure can destroy the window, so a caller must look w up again
// before using it further.
LRESULT CallProc(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
  if (!w || !w->proc) return 0;
  return w->proc(w->handle, msg, wp, lp);
}

// Answers the messages other tasks have sent to this one and are waiting on. The entry is taken
// off the list before the call, since the procedure may itself wait and come back into this loop.
void RunIncomingSends(Task* t) {
  while (!t->incoming.empty()) {
    SentMessage* m = t->incoming.front();
    t->incoming.pop_front();
    S().machine->NoteActivity();
    Window* w = AnyWindowRec(m->hwnd);
    // A window that has gone meanwhile answers 0, so that the sender is still released.
    m->result = w ? CallProc(w, m->msg, m->wParam, m->lParam) : 0;
    // Set last: m lives on the sender's stack, whose loop in SendMessage ends on this flag, so m
    // must not be touched afterwards.
    m->done = true;
  }
}

// Handles are collected before anything is destroyed, because DestroyWindow changes the lists
// being walked. Top-level windows go first and take their children along; the second pass finds
// what is left, such as a child this task made inside another task's window.
void DestroyTaskWindows(Task* t) {
  Session& s = S();
  std::vector<HWND> mine;
  for (HWND h : s.top_level) {
    Window* w = FindWindowRec(h);
    if (w && w->task == t->handle) mine.push_back(h);
  }
  for (HWND h : mine) DestroyWindow(h);
  std::vector<HWND> rest;
  for (auto& [h, w] : s.windows) {
    if (w->task == t->handle && !w->destroying) rest.push_back(h);
  }
  for (HWND h : rest) DestroyWindow(h);
}

void KillTaskTimers(Task* t) {
  auto& v = S().timers;
  v.erase(std::remove_if(v.begin(), v.end(), [&](const Timer& tm) { return tm.task == t->handle; }),
          v.end());
}

// A hook ends with the task it watches, with the task that set it, and with the program instance
// its procedure belongs to. Instance 0 is left out of the comparison, or hooks set without an
// instance would go too.
void RemoveTaskHooks(Task* t) {
  auto& v = S().hooks;
  const auto ends = [&](const Hook& k) {
    return k.task == t->handle || k.setter == t->handle ||
           (t->instance != 0 && k.instance == t->instance);
  };
  // Handles are given back in a pass of their own, because after remove_if the entries to be
  // dropped can no longer be relied on.
  for (const Hook& k : v) {
    if (ends(k)) FreeHandle(static_cast<WORD>(k.handle));
  }
  v.erase(std::remove_if(v.begin(), v.end(), ends), v.end());
}

// Clears the records directly, without WM_DESTROY. Windows go before classes, because a window
// points at its class, which the class list owns.
void EndWindows() {
  Session& s = S();
  s.hooks.clear();
  s.windows.clear();
  s.top_level.clear();
  s.timers.clear();
  s.classes.clear();
  s.active = s.focus = 0;
  GdiEnd();
  EndUi();
}

// Makes the desktop, which has a record and a handle but is not put in top_level, so that walks
// over the top-level windows do not meet it. Elsewhere its handle as a parent is turned into 0,
// the mark of a top-level window.
void InitWindows() {
  Session& s = S();
  s.desktop = NewHandle();
  auto d = std::make_unique<Window>();
  d->handle = s.desktop;
  d->class_name = "#32769";
  d->visible = true;
  s.windows[s.desktop] = std::move(d);
  GdiStart();
  StartUi();   // the dialog class, the standard controls, menus (dialog.cpp)
}

}  // namespace internal

using internal::CallProc;
using internal::FindWindowRec;

namespace {

// Three passes set the precedence: a class of the caller's own module, then a CS_GLOBALCLASS one
// of another module, then one that belongs to module 0. A program can so replace a standard class
// by registering its own under the same name. Names compare without regard to case; the result is
// still owned by the session.
WindowClass* FindClass(std::string_view name, HINSTANCE instance) {
  internal::Session& s = S();
  const std::string key = internal::UpperAnsi(name);
  const HMODULE mod = ModuleOfInstance(instance);
  for (auto& c : s.classes) {
    if (c->module == mod && internal::UpperAnsi(c->name) == key) return c.get();
  }
  for (auto& c : s.classes) {
    if ((c->wc.style & CS_GLOBALCLASS) && internal::UpperAnsi(c->name) == key) return c.get();
  }
  for (auto& c : s.classes) {
    if (c->module == 0 && internal::UpperAnsi(c->name) == key) return c.get();
  }
  return nullptr;
}

// Gives a name its number, the same for any spelling in upper or lower case, and a new one the
// first time. Class atoms and registered messages draw from the same numbers.
UINT Atom(std::string_view name) {
  internal::Session& s = S();
  const std::string key = internal::UpperAnsi(name);
  auto it = s.registered_messages.find(key);
  if (it != s.registered_messages.end()) return it->second;
  if (s.next_registered == 0) return 0;   // the atom space is used up
  const UINT n = s.next_registered;
  // After 0xFFFF the 16-bit counter becomes 0, which the test above then takes as full; names
  // already known still get their numbers.
  s.next_registered = static_cast<UINT>(s.next_registered + 1);
  s.registered_messages[key] = n;
  return n;
}

// The list that holds w in front-to-back order: top_level for parent 0, else the parent's
// children. A parent under destruction is not found by FindWindowRec but still has its list, hence
// the second look in the map.
std::vector<HWND>* SiblingList(Window* w) {
  if (w->parent == 0) return &S().top_level;
  Window* p = internal::FindWindowRec(w->parent);
  if (!p) p = S().windows.count(w->parent) ? S().windows[w->parent].get() : nullptr;
  return p ? &p->children : nullptr;
}

// Works from w->parent, so it has to run before that field is changed.
void Unlink(Window* w) {
  if (auto* list = SiblingList(w)) list->erase(std::remove(list->begin(), list->end(), w->handle), list->end());
}

// The first entry of top_level is the frontmost window. A child is left where it is;
// BringWindowToTop orders children itself.
void ToFront(Window* w) {
  if (w->parent != 0) return;
  auto& v = S().top_level;
  v.erase(std::remove(v.begin(), v.end(), w->handle), v.end());
  v.insert(v.begin(), w->handle);
}

// Gives null when the chain of parents runs into a window being destroyed, so callers must test
// the result.
Window* TopLevelOf(Window* w) {
  while (w && w->parent != 0) w = FindWindowRec(w->parent);
  return w;
}

// Passes the activation on when the active window is hidden or destroyed, to the frontmost window
// that is visible and enabled. The active handle is cleared first, so SetActiveWindow sees no
// previous window and sends no deactivation to the one that is leaving.
void ActivateSomeOther(HWND gone) {
  internal::Session& s = S();
  if (s.active != gone) return;
  s.active = 0;
  for (HWND h : s.top_level) {
    Window* w = FindWindowRec(h);
    if (w && h != gone && w->visible && w->enabled) {
      // The loop must end here: the call moves h to the front of the list being walked, and its
      // messages may change that list further.
      SetActiveWindow(h);
      return;
    }
  }
}

// Takes a window down in Win16 order: WM_DESTROY to the window, then its owned windows and
// children, then WM_NCDESTROY, then the record. The record stays in the map until the end, so
// handlers can still reach the window's data.
void Destroy(Window* w) {
  internal::Session& s = S();
  const HWND h = w->handle;
  internal::ClipboardWindowDestroying(h);
  // Looked up afresh in case the window did not outlive the clipboard step.
  if ((w = FindWindowRec(h)) == nullptr) return;
  internal::OnWindowDestroying(h);
  // From here FindWindowRec no longer gives this window, which keeps a handler from starting its
  // destruction a second time by that way.
  w->destroying = true;
  w->visible = false;
  CallProc(w, WM_DESTROY, 0, 0);
  // Owned pop-ups and children go with it.
  std::vector<HWND> owned;
  // Handles are gathered first, because destroying an owned window erases from the map this loop
  // walks.
  for (auto& [oh, ow] : s.windows) {
    if (ow->owner == h && !ow->destroying) owned.push_back(oh);
  }
  for (HWND oh : owned) DestroyWindow(oh);
  // A copy, because each child takes itself out of w->children as it goes.
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) {
    if (Window* cw = FindWindowRec(c)) Destroy(cw);
  }
  CallProc(w, WM_NCDESTROY, 0, 0);
  auto& tv = s.timers;
  tv.erase(std::remove_if(tv.begin(), tv.end(), [&](const Timer& t) { return t.hwnd == h && h != 0; }),
           tv.end());
  Unlink(w);
  // Cleared without WM_KILLFOCUS, as the window has had its last message.
  if (s.focus == h) s.focus = 0;
  for (auto& [oh, ow] : s.windows) {
    if (ow->last_active_popup == h) ow->last_active_popup = 0;
  }
  // Frees the Window, so w is dead after this and only the saved handle is used. The handle is
  // given back after the record is gone, so that a new window cannot receive a number still in the
  // map.
  s.windows.erase(h);
  internal::FreeHandle(h);
  ActivateSomeOther(h);
}

}  // namespace

// --- Classes ---------------------------------------------------------------------------------------

ATOM RegisterClass(const WNDCLASS* wc) {
  // No name, an empty name, or a name the same module has already registered gives 0. Other
  // modules may use the same name, because FindClass looks by module first.
  if (!wc || !wc->lpszClassName || !*wc->lpszClassName) return 0;
  internal::Session& s = S();
  const HMODULE mod = ModuleOfInstance(wc->hInstance);
  const std::string key = internal::UpperAnsi(wc->lpszClassName);
  for (auto& c : s.classes) {
    if (c->module == mod && internal::UpperAnsi(c->name) == key) return 0;
  }
  auto c = std::make_unique<WindowClass>();
  c->name = wc->lpszClassName;
  c->module = mod;
  c->wc = *wc;
  // A menu name below 0x10000 is a resource number and not an address, so it must be tested before
  // it is read as text. Number 5 is kept as "#5".
  c->menu_name = wc->lpszMenuName ? (reinterpret_cast<uintptr_t>(wc->lpszMenuName) < 0x10000
                                         ? "#" + std::to_string(reinterpret_cast<uintptr_t>(wc->lpszMenuName))
                                         : std::string(wc->lpszMenuName))
                                  : std::string();
  c->wc.lpszClassName = nullptr;   // the copy in `name` is the one kept
  c->wc.lpszMenuName = nullptr;
  // A negative count is taken as 0; cast straight to size_t it would ask for an enormous block.
  c->extra.assign(static_cast<size_t>(std::max(0, wc->cbClsExtra)), 0);
  s.classes.push_back(std::move(c));
  return static_cast<ATOM>(Atom(wc->lpszClassName));
}

// Looks only among the classes of the instance's module. It refuses while a window uses the class,
// because the window holds a plain pointer to it.
BOOL UnregisterClass(LPCSTR name, HINSTANCE instance) {
  internal::Session& s = S();
  const HMODULE mod = ModuleOfInstance(instance);
  const std::string key = internal::UpperAnsi(name ? name : "");
  for (auto it = s.classes.begin(); it != s.classes.end(); ++it) {
    if ((*it)->module == mod && internal::UpperAnsi((*it)->name) == key) {
      for (auto& [h, w] : s.windows) {
        if (w->cls == it->get()) return FALSE;   // windows of the class still exist
      }
      s.classes.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

namespace internal {
// Drops the classes of a module that no longer runs (module.cpp).
void DropModuleClasses(HMODULE mod) {
  Session& s = S();
  s.classes.erase(std::remove_if(s.classes.begin(), s.classes.end(),
                                 [&](const std::unique_ptr<WindowClass>& c) { return c->module == mod; }),
                  s.classes.end());
  for (auto& [h, w] : s.windows) {
    if (w->cls && w->cls->module == mod) w->cls = nullptr;
  }
}
}  // namespace internal

BOOL GetClassInfo(HINSTANCE instance, LPCSTR name, WNDCLASS* out) {
  WindowClass* c = FindClass(name ? name : "", instance);
  if (!c || !out) return FALSE;
  *out = c->wc;
  // The stored WNDCLASS has no name pointer, so the caller gets back the pointer it passed in.
  out->lpszClassName = name;
  return TRUE;
}

// size counts the terminating NUL: the name "Button" with size 4 gives "But" and returns 3.
int GetClassName(HWND hwnd, LPSTR buffer, int size) {
  Window* w = FindWindowRec(hwnd);
  if (!w || !buffer || size <= 0) return 0;
  const std::string& n = w->class_name;
  const int len = std::min<int>(static_cast<int>(n.size()), size - 1);
  std::memcpy(buffer, n.data(), static_cast<size_t>(len));
  buffer[len] = '\0';
  return len;
}

namespace {
// Named words are given by their address in the class. Extra bytes may sit at an odd offset, so
// they are copied into scratch, and a caller that wants to change them must notice that result and
// write back itself, as SetClassWord does.
WORD* ClassWordPtr(WindowClass* c, int index, WORD* scratch) {
  switch (index) {
    case GCW_HBRBACKGROUND: return &c->wc.hbrBackground;
    case GCW_HCURSOR: return &c->wc.hCursor;
    case GCW_HICON: return &c->wc.hIcon;
    case GCW_STYLE: return &c->wc.style;
    default: break;
  }
  // The whole word has to fit: with 4 extra bytes the offsets 0 to 2 are accepted and 3 is not.
  if (index >= 0 && static_cast<size_t>(index) + 2 <= c->extra.size()) {
    std::memcpy(scratch, &c->extra[static_cast<size_t>(index)], 2);
    return scratch;
  }
  return nullptr;
}
}  // namespace

WORD GetClassWord(HWND hwnd, int index) {
  Window* w = internal::WindowArg(hwnd, true);
  if (!w || !w->cls) return 0;
  // Answered here and not in ClassWordPtr, so the module can be read but SetClassWord returns 0
  // for it and changes nothing.
  if (index == GCW_HMODULE) return w->cls->module;
  WORD scratch = 0;
  WORD* p = ClassWordPtr(w->cls, index, &scratch);
  return p ? *p : 0;
}

// The class record is shared, so a new cursor, icon or brush holds for all its windows and not
// only for hwnd.
WORD SetClassWord(HWND hwnd, int index, WORD value) {
  Window* w = internal::WindowArg(hwnd, true);
  if (!w || !w->cls) return 0;
  WORD scratch = 0;
  WORD* p = ClassWordPtr(w->cls, index, &scratch);
  if (!p) return 0;
  const WORD old = *p;
  if (p == &scratch) {
    std::memcpy(&w->cls->extra[static_cast<size_t>(index)], &value, 2);
  } else {
    *p = value;
  }
  return old;
}

std::string ClassMenuName(HWND hwnd) {
  Window* w = FindWindowRec(hwnd);
  return w && w->cls ? w->cls->menu_name : std::string();
}

// --- Windows -----------------------------------------------------------------------------------------

HWND CreateWindow(LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  return CreateWindowEx(0, class_name, title, style, x, y, width, height, parent, menu, instance,
                        param);
}

// Builds the record, enters it in the map and the sibling list, and then lets the window procedure
// have its say through WM_NCCREATE and WM_CREATE. The window is thus already reachable by its
// handle when its first message arrives. The result is 0 if the class or parent is missing, if no
// handle is free, or if the procedure refuses.
HWND CreateWindowEx(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    void* param) {
  internal::Session& s = S();
  WindowClass* c = FindClass(class_name ? class_name : "", instance);
  if (!c) return 0;
  // The desktop as parent means the same as none, since top-level windows are kept with parent 0.
  if (parent == s.desktop) parent = 0;
  const bool child = (style & WS_CHILD) != 0;
  if (child && !FindWindowRec(parent)) return 0;
  if (!child && parent && !FindWindowRec(parent)) return 0;
  auto w = std::make_unique<Window>();
  // The record is moved into the map below, which empties w; the object itself stays where it is,
  // so this pointer remains good.
  Window* wp = w.get();
  w->handle = internal::NewHandle();
  if (!w->handle) return 0;
  w->cls = c;
  w->class_name = c->name;
  w->title = title ? title : "";
  w->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED);
  w->ex_style = ex_style;
  w->enabled = (style & WS_DISABLED) == 0;
  if (child) {
    w->parent = parent;
  } else if (parent) {
    // For a window that is not a child the parent argument names an owner, and that is the
    // top-level window around it: passing a button inside a dialog makes the dialog the owner.
    Window* top = TopLevelOf(FindWindowRec(parent));
    w->owner = top ? top->handle : 0;
  }
  Task* t = internal::CurrentTask();
  w->task = t ? t->handle : 0;
  w->instance = instance;
  w->proc = c->wc.lpfnWndProc;
  // One field for two uses: the menu of a top-level window, the control id of a child.
  // GetDlgCtrlID tells them apart by the parent.
  w->menu_or_id = menu;
  // A default x decides for y as well, and a default width for the height, whatever the other
  // argument says: the window then starts at 20, 20 or measures 480 by 320.
  const bool def = static_cast<int16_t>(x) == CW_USEDEFAULT;
  w->x = def ? 20 : static_cast<int16_t>(x);
  w->y = def ? 20 : static_cast<int16_t>(y);
  w->cx = static_cast<int16_t>(width) == CW_USEDEFAULT ? 480 : static_cast<int16_t>(width);
  w->cy = static_cast<int16_t>(width) == CW_USEDEFAULT ? 320 : static_cast<int16_t>(height);
  w->extra.assign(static_cast<size_t>(std::max(0, c->wc.cbWndExtra)), 0);
  const HWND h = w->handle;
  s.windows[h] = std::move(w);
  if (child) {
    // A new child goes to the end of its siblings, while a new top-level window goes to the front.
    FindWindowRec(parent)->children.push_back(h);
  } else {
    s.top_level.insert(s.top_level.begin(), h);
  }
  CREATESTRUCT cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = wp->cx;
  cs.cy = wp->cy;
  cs.x = wp->x;
  cs.y = wp->y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = title;
  cs.lpszClass = class_name;
  cs.dwExStyle = ex_style;
  // True for a sizable frame and for an overlapped window, which has neither WS_POPUP nor
  // WS_CHILD.
  if ((style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD))) {
    // Asked first, so that the window can answer before its WM_NCCREATE and WM_CREATE.
    MINMAXINFO mm;
    if (!internal::AskMinMaxInfo(h, &mm)) return 0;
    if ((wp = FindWindowRec(h)) == nullptr) return 0;
    // The lower limit is applied last and so wins if the two conflict. A width of 50 with limits
    // 100 and 640 becomes 100.
    wp->cx = std::max<int16_t>(std::min<int16_t>(wp->cx, mm.ptMaxTrackSize.x), mm.ptMinTrackSize.x);
    wp->cy = std::max<int16_t>(std::min<int16_t>(wp->cy, mm.ptMaxTrackSize.y), mm.ptMinTrackSize.y);
    cs.cx = wp->cx;
    cs.cy = wp->cy;
  }
  // The address of a local, which a procedure may use during WM_NCCREATE and WM_CREATE but must
  // not keep.
  const LPARAM lp = static_cast<LPARAM>(FarPtrFrom(&cs));
  if (CallProc(wp, WM_NCCREATE, 0, lp) == 0 && wp->proc) {
    DestroyWindow(h);
    return 0;
  }
  if (!FindWindowRec(h)) return 0;
  // -1 is the procedure's refusal; the window then goes through the normal destruction, so the
  // program gets WM_DESTROY for what it had set up.
  if (CallProc(wp, WM_CREATE, 0, lp) == -1) {
    DestroyWindow(h);
    return 0;
  }
  if (!FindWindowRec(h)) return 0;
  if (style & WS_VISIBLE) {
    ShowWindow(h, (style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                  : (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                          : SW_SHOW);
  } else {
    // Nothing is sent for a window made hidden. The state is just kept, and a later SW_SHOW, which
    // does not touch these two flags, shows the window in it.
    wp->minimized = (style & WS_MINIMIZE) != 0;
    wp->maximized = (style & WS_MAXIMIZE) != 0;
  }
  return h;
}

BOOL DestroyWindow(HWND hwnd) {
  Window* w = internal::WindowArg(hwnd);
  if (!w || hwnd == S().desktop) return FALSE;
  Destroy(w);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return FindWindowRec(hwnd) != nullptr; }

// Sets the flags first and then tells the window: WM_SHOWWINDOW if its visibility changed, WM_SIZE
// if it became or stopped being minimized or maximized. The result is the earlier visibility, not
// success. After each message the window is looked up again, since its procedure may have
// destroyed it.
BOOL ShowWindow(HWND hwnd, int cmd) {
  Window* w = internal::WindowArg(hwnd);
  if (!w) return FALSE;
  const BOOL was_visible = w->visible ? TRUE : FALSE;
  const bool was_min = w->minimized, was_max = w->maximized;
  bool activate = false;
  switch (cmd) {
    case SW_HIDE: w->visible = false; break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
      w->visible = true; w->minimized = w->maximized = false; activate = true; break;
    case SW_SHOWMINIMIZED:
      w->visible = true; w->minimized = true; w->maximized = false; activate = true; break;
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      w->visible = true; w->minimized = true; w->maximized = false; break;
    case SW_SHOWMAXIMIZED: {
      // The window says where its maximized self goes before it is maximized.
      MINMAXINFO mm;
      // Asked only on the way into the maximized state; a window that is already maximized keeps
      // the place it was given.
      if ((w->parent == 0 || internal::IsDocumentWindow(w)) && !w->maximized) {
        const bool asked = w->parent == 0 ? internal::AskMinMaxInfo(hwnd, &mm) : internal::AskChildMinMaxInfo(hwnd, &mm);
        if (!asked || (w = FindWindowRec(hwnd)) == nullptr) return was_visible;
        w->max_x = mm.ptMaxPosition.x;
        w->max_y = mm.ptMaxPosition.y;
        w->max_cx = mm.ptMaxSize.x;
        w->max_cy = mm.ptMaxSize.y;
      }
      w->visible = true; w->maximized = true; w->minimized = false; activate = true; break;
    }
    case SW_SHOW: w->visible = true; activate = true; break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE: w->visible = true; break;
    default: return was_visible;
  }
  const HWND h = hwnd;
  if ((w->visible ? TRUE : FALSE) != was_visible) {
    CallProc(w, WM_SHOWWINDOW, w->visible ? 1 : 0, 0);
  }
  if ((w = FindWindowRec(h)) == nullptr) return was_visible;
  if (w->minimized != was_min || w->maximized != was_max) {
    // The standard WM_SIZE kinds: 1 minimized, 2 maximized, 0 restored. Minimized is tested first.
    const WPARAM kind = w->minimized ? 1 : w->maximized ? 2 : 0;
    RECT client;
    GetClientRect(h, &client);
    SendMessage(h, WM_SIZE, kind, MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
  }
  if ((w = FindWindowRec(h)) == nullptr) return was_visible;
  // Only a top-level window becomes active; showing a child leaves the activation alone.
  if (activate && w->parent == 0) SetActiveWindow(h);
  if (!w->visible) ActivateSomeOther(h);
  internal::OnWindowChanged(h);
  return was_visible;
}

BOOL UpdateWindow(HWND hwnd) { return internal::UpdateWindowNow(hwnd); }
BOOL IsIconic(HWND hwnd) { Window* w = FindWindowRec(hwnd); return w && w->minimized; }
BOOL IsZoomed(HWND hwnd) { Window* w = FindWindowRec(hwnd); return w && w->maximized; }

// A window counts as visible when it and all its parents are. If a parent cannot be found, for
// instance because it is being destroyed, the loop runs out and the answer is FALSE.
BOOL IsWindowVisible(HWND hwnd) {
  for (Window* w = FindWindowRec(hwnd); w; w = w->parent ? FindWindowRec(w->parent) : nullptr) {
    if (!w->visible) return FALSE;
    if (!w->parent) return TRUE;
  }
  return FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) { Window* w = FindWindowRec(hwnd); return w && w->enabled; }

// The result tells whether the window was disabled before, not whether the call worked. Messages
// go out only on a real change, with WM_ENABLE last, when the new state is already in place.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = internal::WindowArg(hwnd);
  if (!w) return FALSE;
  const BOOL was_disabled = w->enabled ? FALSE : TRUE;
  const bool now = enable != 0;
  if (w->enabled != now) {
    // A window being disabled first loses its modes (the capture) and the focus, if the focus
    // is in it.
    if (!now) {
      SendMessage(hwnd, WM_CANCELMODE, 0, 0);
      if ((w = FindWindowRec(hwnd)) == nullptr) return was_disabled;
    }
    w->enabled = now;
    if (!now) {
      // Walks up from the focus window, so the focus is also taken away when it is on a child or
      // deeper descendant of the disabled window.
      for (Window* f = FindWindowRec(GetFocus()); f; f = f->parent ? FindWindowRec(f->parent) : nullptr) {
        if (f == w) {
          SetFocus(0);
          break;
        }
      }
    }
    if (IsWindow(hwnd)) SendMessage(hwnd, WM_ENABLE, now ? 1 : 0, 0);
  }
  return was_disabled;
}

HWND GetDesktopWindow() { return S().desktop; }

// One answer for two relations: the parent of a child, else the owner of a pop-up, else 0.
HWND GetParent(HWND hwnd) {
  Window* w = internal::WindowArg(hwnd, true);
  if (!w) return 0;
  return w->parent ? w->parent : w->owner;
}

HWND SetParent(HWND child, HWND new_parent) {
  Window* w = FindWindowRec(child);
  internal::Session& s = S();
  if (!w || child == s.desktop) return 0;
  if (new_parent == s.desktop) new_parent = 0;
  if (new_parent && !FindWindowRec(new_parent)) return 0;
  // A window cannot go inside itself, one of its descendants or a window it owns.
  for (Window* a = FindWindowRec(new_parent); a; a = FindWindowRec(a->parent ? a->parent : a->owner)) {
    if (a == w) return 0;
  }
  const HWND old = w->parent ? w->parent : s.desktop;
  // It keeps its coordinates, now relative to the new parent's client area (the screen for
  // none): what it covered is drawn again, and so is it at its new place, clipped there.
  const bool shown = internal::ShownOnScreen(w);
  RECT covered = internal::WindowScreenRect(w);
  // Has to come before the parent is changed, because Unlink finds the old list through w->parent.
  Unlink(w);
  w->parent = new_parent;
  w->owner = 0;
  if (new_parent) {
    // WS_CHILD is kept in step with the parent, since DefWindowProc tests the style as well as the
    // parent field.
    w->style |= WS_CHILD;
    FindWindowRec(new_parent)->children.push_back(child);
  } else {
    w->style &= ~WS_CHILD;
    s.top_level.insert(s.top_level.begin(), child);
  }
  if (shown) internal::ExposeScreenArea(covered, 0);
  internal::OnWindowChanged(child);
  // A child is never the active window: the activation goes to its new top-level window.
  if (new_parent && s.active == child) {
    if (Window* top = TopLevelOf(w)) SetActiveWindow(top->handle);
  }
  return old;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  // A window being destroyed still has its children and siblings until WM_NCDESTROY: its
  // WM_DESTROY handler may look its controls up.
  Window* w = internal::AnyWindowRec(hwnd);
  if (!w) return 0;
  if (relation == GW_CHILD) return w->children.empty() ? 0 : w->children.front();
  if (relation == GW_OWNER) return w->owner;
  // The desktop is in no sibling list; its child and owner relations were answered above.
  if (hwnd == S().desktop) return 0;
  auto* list = SiblingList(w);
  if (!list || list->empty()) return 0;
  auto it = std::find(list->begin(), list->end(), hwnd);
  switch (relation) {
    case GW_HWNDFIRST: return list->front();
    case GW_HWNDLAST: return list->back();
    case GW_HWNDNEXT: return (it == list->end() || it + 1 == list->end()) ? 0 : *(it + 1);
    case GW_HWNDPREV: return (it == list->end() || it == list->begin()) ? 0 : *(it - 1);
    default: return 0;
  }
}

HWND GetTopWindow(HWND hwnd) {
  // The top-level windows stand in a list of their own and not among the desktop record's
  // children, so this case cannot go through GetWindow.
  if (hwnd == 0 || hwnd == S().desktop) return S().top_level.empty() ? 0 : S().top_level.front();
  return GetWindow(hwnd, GW_CHILD);
}

// For a window without a parent the same field holds its menu, so 0 is given instead.
int GetDlgCtrlID(HWND hwnd) {
  Window* w = FindWindowRec(hwnd);
  return w && w->parent ? w->menu_or_id : 0;
}

HTASK GetWindowTask(HWND hwnd) { Window* w = FindWindowRec(hwnd); return w ? w->task : 0; }
HINSTANCE WindowInstance(HWND hwnd) { Window* w = FindWindowRec(hwnd); return w ? w->instance : 0; }

LONG GetWindowLong(HWND hwnd, int index) {
  Window* w = internal::WindowArg(hwnd, true);
  if (!w) return 0;
  switch (index) {
    // The state bits are added from their fields, so the result shows the window as it is now and
    // not as it was created.
    case GWL_STYLE: {
      DWORD st = w->style;
      if (w->visible) st |= WS_VISIBLE;
      if (w->minimized) st |= WS_MINIMIZE;
      if (w->maximized) st |= WS_MAXIMIZE;
      if (!w->enabled) st |= WS_DISABLED;
      return static_cast<LONG>(st);
    }
    case GWL_EXSTYLE: return static_cast<LONG>(w->ex_style);
    case GWL_WNDPROC: return static_cast<LONG>(CodeAddressOf(reinterpret_cast<FARPROC>(w->proc)));
    default: break;
  }
  // All four bytes must lie inside the extra bytes: with 6 of them, offsets 0 to 2 are accepted.
  // They are copied with memcpy because an offset need not be aligned.
  if (index >= 0 && static_cast<size_t>(index) + 4 <= w->extra.size()) {
    LONG v;
    std::memcpy(&v, &w->extra[static_cast<size_t>(index)], 4);
    return v;
  }
  return 0;
}

// Returns the old value; an unknown offset changes nothing and gives 0, which cannot be told from
// an old value of 0.
LONG SetWindowLong(HWND hwnd, int index, LONG value) {
  Window* w = internal::WindowArg(hwnd, true);
  if (!w) return 0;
  const LONG old = GetWindowLong(hwnd, index);
  switch (index) {
    case GWL_STYLE: {
      const DWORD st = static_cast<DWORD>(value);
      // Split up the opposite way to GetWindowLong. The minimized and maximized bits in the value
      // are dropped, as ShowWindow governs those states, and no message is sent.
      w->style = st & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED);
      w->visible = (st & WS_VISIBLE) != 0;
      w->enabled = (st & WS_DISABLED) == 0;
      return old;
    }
    case GWL_EXSTYLE: w->ex_style = static_cast<DWORD>(value); return old;
    case GWL_WNDPROC:
      // The value is a code address of the kind GetWindowLong returns, so a program can put its
      // own procedure in and later restore the old one.
      w->proc = reinterpret_cast<WNDPROC>(ProcAt(static_cast<DWORD>(value)));
      return old;
    default: break;
  }
  if (index >= 0 && static_cast<size_t>(index) + 4 <= w->extra.size()) {
    std::memcpy(&w->extra[static_cast<size_t>(index)], &value, 4);
    return old;
  }
  return 0;
}

WORD GetWindowWord(HWND hwnd, int index) {
  Window* w = internal::WindowArg(hwnd, true);
  if (!w) return 0;
  switch (index) {
    case GWW_ID: return w->menu_or_id;
    case GWW_HINSTANCE: return w->instance;
    case GWW_HWNDPARENT: return w->parent ? w->parent : w->owner;
    default: break;
  }
  if (index >= 0 && static_cast<size_t>(index) + 2 <= w->extra.size()) {
    WORD v;
    std::memcpy(&v, &w->extra[static_cast<size_t>(index)], 2);
    return v;
  }
  return 0;
}

// The parent is readable through GetWindowWord but cannot be set here: GWW_HWNDPARENT falls
// through to the end and gives 0. SetParent is the way to change it.
WORD SetWindowWord(HWND hwnd, int index, WORD value) {
  Window* w = internal::WindowArg(hwnd, true);
  if (!w) return 0;
  const WORD old = GetWindowWord(hwnd, index);
  switch (index) {
    case GWW_ID: w->menu_or_id = value; return old;
    case GWW_HINSTANCE: w->instance = value; return old;
    default: break;
  }
  if (index >= 0 && static_cast<size_t>(index) + 2 <= w->extra.size()) {
    std::memcpy(&w->extra[static_cast<size_t>(index)], &value, 2);
    return old;
  }
  return 0;
}

void SetWindowText(HWND hwnd, LPCSTR text) {
  // Goes through the window procedure, so a control or a program can handle its own text;
  // DefWindowProc stores the title. A null text is sent as an empty one.
  SendMessage(hwnd, WM_SETTEXT, 0, static_cast<LPARAM>(FarPtrFrom(text ? text : "")));
}

int GetWindowText(HWND hwnd, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Made an empty string first, so the caller has a terminated buffer even if the window does not
  // answer WM_GETTEXT.
  buffer[0] = '\0';
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(size),
                                      static_cast<LPARAM>(FarPtrFrom(buffer))));
}

int GetWindowTextLength(HWND hwnd) {
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// Searches the top-level windows from front to back and gives the first match. A null class name
// or title matches everything; both are compared whole and without regard to case.
HWND FindWindow(LPCSTR class_name, LPCSTR title) {
  internal::Session& s = S();
  const std::string cls = class_name ? internal::UpperAnsi(class_name) : std::string();
  for (HWND h : s.top_level) {
    Window* w = FindWindowRec(h);
    if (!w) continue;
    if (class_name && internal::UpperAnsi(w->class_name) != cls) continue;
    if (title && lstrcmpi(w->title.c_str(), title) != 0) continue;
    return h;
  }
  return 0;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM value) {
  // Walks a copy, because the callback may create, destroy or reorder windows. Those gone
  // meanwhile are skipped, and new ones are not visited.
  const std::vector<HWND> snapshot = S().top_level;
  for (HWND h : snapshot) {
    if (!IsWindow(h)) continue;
    if (!proc(h, value)) return FALSE;
  }
  return TRUE;
}

namespace {
// Goes depth first, a window before its own children. False means the callback asked to stop and
// is handed up through all levels; a parent that has vanished counts as done, so the walk goes on
// with the next sibling.
bool EnumChildren(HWND parent, WNDENUMPROC proc, LPARAM value) {
  Window* p = FindWindowRec(parent);
  if (!p) return true;
  const std::vector<HWND> kids = p->children;
  for (HWND h : kids) {
    if (!IsWindow(h)) continue;
    if (!proc(h, value)) return false;
    if (!EnumChildren(h, proc, value)) return false;
  }
  return true;
}
}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM value) {
  return EnumChildren(parent, proc, value) ? TRUE : FALSE;
}

BOOL EnumTaskWindows(HTASK task, WNDENUMPROC proc, LPARAM value) {
  const std::vector<HWND> snapshot = S().top_level;
  for (HWND h : snapshot) {
    // The lookup gives both the task and proof that the window still exists, since an earlier
    // callback may have destroyed it.
    Window* w = FindWindowRec(h);
    if (!w || w->task != task) continue;
    if (!proc(h, value)) return FALSE;
  }
  return TRUE;
}

HWND GetActiveWindow() { return FindWindowRec(S().active) ? S().active : 0; }

// Activates the top-level window around hwnd and returns the one that was active. The window comes
// to the front even if it was active already, but then no messages follow. The handlers of those
// messages can destroy windows or activate another, so the handles are checked again between the
// steps.
HWND SetActiveWindow(HWND hwnd) {
  internal::Session& s = S();
  Window* w = TopLevelOf(FindWindowRec(hwnd));
  if (!w) return 0;
  const HWND h = w->handle;
  const HWND prev = GetActiveWindow();
  ToFront(w);
  if (prev == h) return prev;
  // Changed before the messages go out, so that a handler asking GetActiveWindow gets the new
  // window.
  s.active = h;
  // The root of its chain of owners remembers it (itself: none).
  Window* root = w;
  while (Window* o = FindWindowRec(root->owner)) root = o;
  // GetLastActivePopup reads this. With A owning B, activating B stores B in A, and activating A
  // stores 0 in A.
  root->last_active_popup = root == w ? 0 : h;
  const bool by_click = s.click_activation;
  // Used up before the first message, so that an activation made by a handler is not taken for a
  // click.
  s.click_activation = false;
  // The window losing the activation hears it first, then (between tasks) every top-level
  // window of the task losing it and of the task gaining it, then the window gaining it.
  Window* pw = FindWindowRec(prev);
  // Read now, because pw may no longer be there once the messages below have been sent.
  const HTASK old_task = pw ? pw->task : 0;
  const bool was_min = pw && pw->minimized;
  if (pw) SendMessage(prev, WM_NCACTIVATE, FALSE, 0);
  // The low word names the other window of the change, the high word tells whether this one is
  // minimized.
  if (pw && IsWindow(prev)) SendMessage(prev, WM_ACTIVATE, WA_INACTIVE, MAKELPARAM(h, was_min ? 1 : 0));
  if (Window* nw = FindWindowRec(h); nw && old_task != nw->task) {
    const HTASK new_task = nw->task;
    auto tell = [&](HTASK task, WPARAM active, HTASK other) {
      if (!task) return;
      // A copy for each round, since a handler may change the list while it is walked.
      const std::vector<HWND> tops = s.top_level;
      for (HWND t : tops) {
        Window* tw = FindWindowRec(t);
        if (tw && tw->task == task) SendMessage(t, WM_ACTIVATEAPP, active, other);
      }
    };
    tell(old_task, FALSE, new_task);
    tell(new_task, TRUE, old_task);
  }
  if (FindWindowRec(h)) SendMessage(h, WM_NCACTIVATE, TRUE, 0);
  if (Window* nw = FindWindowRec(h)) {
    SendMessage(h, WM_ACTIVATE, by_click ? WA_CLICKACTIVE : WA_ACTIVE, MAKELPARAM(prev, nw->minimized ? 1 : 0));
  }
  // The focus moves into the newly active window (after WM_ACTIVATE, which may have put it on
  // one of its children), with WM_KILLFOCUS to the old focus first.
  if (FindWindowRec(h) && s.active == h && TopLevelOf(FindWindowRec(GetFocus())) != FindWindowRec(h)) SetFocus(h);
  return prev;
}

namespace internal {
void ActivateByClick(HWND top) {
  S().click_activation = true;
  SetActiveWindow(top);
  // Needed although SetActiveWindow clears the flag too: it returns earlier when the window is
  // already active or not found, and the mark would then stick to a later activation.
  S().click_activation = false;
}
}  // namespace internal

HWND GetFocus() { return FindWindowRec(S().focus) ? S().focus : 0; }

// Window 0 takes the focus from everyone. The new focus is stored before WM_KILLFOCUS, so a
// handler that calls GetFocus sees it. A result of 0 means an invalid window or that no window had
// the focus.
HWND SetFocus(HWND hwnd) {
  internal::Session& s = S();
  const HWND prev = GetFocus();
  if (hwnd && !FindWindowRec(hwnd)) return 0;
  s.focus = hwnd;
  if (prev && prev != hwnd) SendMessage(prev, WM_KILLFOCUS, hwnd, 0);
  if (hwnd && prev != hwnd) SendMessage(hwnd, WM_SETFOCUS, prev, 0);
  return prev;
}

// A top-level window is raised by activating it, with the messages that brings; a child just moves
// to the front of its siblings.
BOOL BringWindowToTop(HWND hwnd) {
  Window* w = internal::WindowArg(hwnd);
  if (!w) return FALSE;
  if (w->parent == 0) {
    SetActiveWindow(hwnd);
  } else if (auto* list = SiblingList(w)) {
    list->erase(std::remove(list->begin(), list->end(), hwnd), list->end());
    list->insert(list->begin(), hwnd);
  }
  return TRUE;
}

HWND GetLastActivePopup(HWND hwnd) {
  Window* w = FindWindowRec(hwnd);
  if (!w) return 0;
  // The remembered handle may be out of date, as windows come and go, so its owners are followed
  // back to hwnd before it is believed. Otherwise hwnd itself is the answer.
  Window* p = FindWindowRec(w->last_active_popup);
  // Still one of its own, through any chain of owners.
  for (Window* o = p ? FindWindowRec(p->owner) : nullptr; o; o = FindWindowRec(o->owner)) {
    if (o == w) return p->handle;
  }
  return hwnd;
}

BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE value) {
  Window* w = FindWindowRec(hwnd);
  if (!w || !name) return FALSE;
  // Stored under the upper-case name, so "Data" and "DATA" are one property and the later value
  // replaces the earlier.
  w->props[internal::UpperAnsi(name)] = value;
  return TRUE;
}

// A window's properties stay readable and removable while it is destroyed (WM_DESTROY and
// WM_NCDESTROY are where programs let them go).
HANDLE GetProp(HWND hwnd, LPCSTR name) {
  Window* w = internal::AnyWindowRec(hwnd);
  if (!w || !name) return 0;
  auto it = w->props.find(internal::UpperAnsi(name));
  return it == w->props.end() ? 0 : it->second;
}

HANDLE RemoveProp(HWND hwnd, LPCSTR name) {
  Window* w = internal::AnyWindowRec(hwnd);
  if (!w || !name) return 0;
  auto it = w->props.find(internal::UpperAnsi(name));
  if (it == w->props.end()) return 0;
  const HANDLE v = it->second;
  w->props.erase(it);
  return v;
}

// A copy, front to back, without windows that are being destroyed; callers may send messages while
// walking it.
std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> out;
  for (HWND h : S().top_level) {
    if (IsWindow(h)) out.push_back(h);
  }
  return out;
}

// --- Messages ---------------------------------------------------------------------------------------

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  internal::Session& s = S();
  Window* w = internal::WindowArg(hwnd, true);
  if (!w) return 0;
  Task* self = internal::CurrentTask();
  Task* target = internal::FindTask(w->task);
  // The procedure is called directly when the window belongs to the running task, when its task no
  // longer exists, or when this code is not on a task's fiber and so cannot wait. Otherwise the
  // owning task has to run the procedure on its own stack.
  if (!internal::OnTaskFiber(self) || !target || target == self) {
    return CallProc(w, msg, wParam, lParam);
  }
  internal::SentMessage m;
  m.hwnd = hwnd;
  m.msg = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.sender = self;
  // Sends can nest, when a procedure run for another task sends something itself. The outer wait
  // is kept here and put back at the end.
  internal::SentMessage* outer = self->awaiting;
  self->awaiting = &m;
  // The target now holds a pointer into this stack frame, so the function must not return before
  // m.done is set.
  target->incoming.push_back(&m);
  while (!m.done) {
    internal::Switch(self, Wait::kReply, target);
    if (!m.done) {
      // A nested send to us while we wait.
      self->awaiting = nullptr;
      // Without this, two tasks could wait on each other forever: A sends to B, and B's procedure
      // sends to A before it answers. A must run that message here for B to go on. Meanwhile A is
      // not marked as awaiting a reply.
      internal::RunIncomingSends(self);
      self->awaiting = &m;
    }
  }
  self->awaiting = outer;
  (void)s;
  return m.result;
}

namespace {

// Fails when there is no task or its queue already holds queue_size messages. Quit, paint and
// timer messages are not stored there and do not count towards the limit.
bool PostTo(Task* t, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  internal::Session& s = S();
  if (!t || static_cast<int>(t->posted.size()) >= t->queue_size) return false;
  MSG m;
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = s.machine->Milliseconds() - s.start_ms;
  t->posted.push_back(m);
  s.machine->NoteActivity();
  internal::Kick();
  return true;
}

}  // namespace

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Each window's message goes to its own task's queue. A full queue loses its copy, and the
  // result is TRUE all the same.
  if (hwnd == 0xFFFF) {   // HWND_BROADCAST: every top-level window
    for (HWND h : TopLevelWindows()) PostMessage(h, msg, wParam, lParam);
    return TRUE;
  }
  if (hwnd == 0) return PostTo(internal::CurrentTask(), 0, msg, wParam, lParam) ? TRUE : FALSE;
  Window* w = internal::WindowArg(hwnd);
  if (!w) return FALSE;
  return PostTo(internal::FindTask(w->task), hwnd, msg, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostAppMessage(HTASK task, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The message carries no window, so DispatchMessage drops it; the task's own message loop has to
  // look for it.
  return PostTo(internal::FindTask(task), 0, msg, wParam, lParam) ? TRUE : FALSE;
}

// Answers sent messages first, then looks for a queued one, and switches to other tasks until
// there is one that passes the filter. FALSE for WM_QUIT is what ends a program's message loop; it
// is also the result when the call is not on a task's fiber or msg is null.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last) {
  internal::Session& s = S();
  Task* self = internal::CurrentTask();
  if (!internal::OnTaskFiber(self) || !msg) return FALSE;
  while (true) {
    s.machine->DeliveryPoint();
    internal::RunIncomingSends(self);
    if (internal::FindMessage(self, msg, hwnd, first, last, true)) {
      self->last_message_time = msg->time;
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    if (internal::UiIdle()) continue;   // an operator script step (script.cpp)
    // Left in the task before it sleeps, as nothing more runs here until the task is resumed.
    self->filter_hwnd = hwnd;
    self->filter_first = first;
    self->filter_last = last;
    internal::Switch(self, Wait::kGetMessage);
  }
}

// Looks up to three times: at once, after the idle step, and after the other tasks have had a
// turn. PM_NOYIELD ends it after the first look.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove) {
  internal::Session& s = S();
  Task* self = internal::CurrentTask();
  if (!internal::OnTaskFiber(self) || !msg) return FALSE;
  const bool take = (remove & PM_REMOVE) != 0;
  s.machine->DeliveryPoint();
  internal::RunIncomingSends(self);
  if (internal::FindMessage(self, msg, hwnd, first, last, take)) {
    self->last_message_time = msg->time;
    return TRUE;
  }
  if (remove & PM_NOYIELD) return FALSE;
  if (internal::UiIdle() && internal::FindMessage(self, msg, hwnd, first, last, take)) {
    self->last_message_time = msg->time;
    return TRUE;
  }
  s.machine->PurePoll();   // an empty queue, seen
  internal::Switch(self, Wait::kPoll);
  // Other tasks have run since the last look and may have sent something that has to be answered
  // before the queue is searched.
  internal::RunIncomingSends(self);
  if (internal::FindMessage(self, msg, hwnd, first, last, take)) {
    self->last_message_time = msg->time;
    return TRUE;
  }
  return FALSE;
}

void WaitMessage() {
  Task* self = internal::CurrentTask();
  if (!internal::OnTaskFiber(self)) return;
  MSG m;
  while (true) {
    internal::RunIncomingSends(self);
    // Found but not taken: the message stays for the GetMessage or PeekMessage that follows.
    if (internal::FindMessage(self, &m, 0, 0, 0, false)) return;
    if (internal::UiIdle()) continue;   // an operator script step (script.cpp)
    self->filter_hwnd = 0;
    self->filter_first = self->filter_last = 0;
    internal::Switch(self, Wait::kGetMessage);
  }
}

namespace {
constexpr WPARAM kVkCapital = 0x14;   // Caps Lock
constexpr WPARAM kVkNumpad0 = 0x60;
}  // namespace

// Turns a key press into a character message and posts it; msg itself stays as it is. TRUE means a
// character was posted, so keys without one, such as the function keys, give FALSE.
BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  const WPARAM vk = msg->wParam;
  char c = 0;
  // Ctrl counts only for a plain key press; with WM_SYSKEYDOWN the letter comes through as it is.
  const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0 && msg->message == WM_KEYDOWN;
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  // The low bit is the on or off state of the lock, while 0x8000 above tells whether a key is held
  // down.
  const bool caps = (GetKeyState(kVkCapital) & 0x01) != 0;
  // The US keyboard layout: shifted digits and punctuation keys; Caps Lock turns letters only.
  static constexpr char kShiftedDigits[] = ")!@#$%^&*(";
  struct Oem {
    WPARAM vk;
    char plain, shifted;
  };
  static constexpr Oem kOem[] = {{0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'},
                                 {0xBE, '.', '>'}, {0xBF, '/', '?'}, {0xC0, '`', '~'}, {0xDB, '[', '{'},
                                 {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '\'', '"'}};
  if (vk >= 'A' && vk <= 'Z') {
    // Shift and Caps Lock cancel each other for letters. Key C gives 3 with Ctrl ('C' - 'A' + 1),
    // 'C' with one of the two on, and 'c' with both or neither.
    c = static_cast<char>(ctrl ? vk - 'A' + 1 : (shift != caps ? vk : vk - 'A' + 'a'));   // Ctrl: 1 to 26
  } else if (vk >= '0' && vk <= '9') {
    // The table is indexed by the digit, starting with 0: Shift+0 gives ')' and Shift+2 gives '@'.
    c = shift ? kShiftedDigits[vk - '0'] : static_cast<char>(vk);
  } else if (vk >= kVkNumpad0 && vk <= kVkNumpad0 + 9) {
    c = static_cast<char>('0' + (vk - kVkNumpad0));
  } else if (vk == 0x0D || vk == 0x1B || vk == 0x20 || vk == 0x08 || vk == 0x09) {
    c = static_cast<char>(vk);
  } else {
    for (const Oem& o : kOem)
      if (o.vk == vk) c = shift ? o.shifted : o.plain;
  }
  if (!c) return FALSE;
  const UINT out = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  Window* w = FindWindowRec(msg->hwnd);
  Task* t = w ? internal::FindTask(w->task) : internal::CurrentTask();
  // The character joins the end of the queue of the window's task, behind what is already posted,
  // and is lost with a FALSE if that queue is full.
  return PostTo(t, msg->hwnd, out, static_cast<WPARAM>(static_cast<unsigned char>(c)), msg->lParam) ? TRUE
                                                                                                    : FALSE;
}

LONG DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  // A timer with a procedure goes straight to it and not to the window procedure, so it also works
  // for a timer without a window.
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    auto proc = reinterpret_cast<TIMERPROC>(ProcAt(static_cast<DWORD>(msg->lParam)));
    if (proc) proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  Window* w = FindWindowRec(msg->hwnd);
  if (!w) return 0;   // no window and no procedure: dropped
  return CallProc(w, msg->message, msg->wParam, msg->lParam);
}

// Sets a flag and queues nothing, so it cannot fail on a full queue. A second call before WM_QUIT
// is fetched replaces the exit code.
void PostQuitMessage(int exit_code) {
  Task* t = internal::CurrentTask();
  if (!t) return;
  t->quit = true;
  t->quit_code = exit_code;
}

// The menu, cursor and move/size code each get the message first and end the matter by returning
// true; what this switch does not know goes on to the painting code. The window may be one under
// destruction, or missing, so the cases test w before using it.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = internal::AnyWindowRec(hwnd);
  LRESULT menu_result = 0;
  if (internal::MenuDefWindowProc(hwnd, msg, wParam, lParam, &menu_result)) return menu_result;
  if (internal::CursorDefWindowProc(hwnd, msg, wParam, lParam, &menu_result)) return menu_result;
  if (internal::MoveSizeDefWindowProc(hwnd, msg, wParam, lParam, &menu_result)) return menu_result;
  switch (msg) {
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_QUERYOPEN:
    case WM_QUERYENDSESSION: return TRUE;
    case WM_SETTEXT:
      if (w) w->title = lParam ? FarTo<const char>(static_cast<DWORD>(lParam)) : "";
      if (w) internal::OnCaptionChanged(hwnd);
      return TRUE;
    case WM_GETTEXT: {
      if (!w || wParam == 0 || !lParam) return 0;
      char* out = FarTo<char>(static_cast<DWORD>(lParam));
      // wParam is the buffer size including the NUL, hence one character less; the 0 that would
      // make this wrap was turned away above.
      const size_t n = std::min<size_t>(w->title.size(), static_cast<size_t>(wParam) - 1);
      std::memcpy(out, w->title.data(), n);
      out[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return w ? static_cast<LRESULT>(w->title.size()) : 0;
    case WM_SYSKEYDOWN:
      // Alt+F4 closes the top-level window the key reached.
      if (wParam == 0x73 && (lParam & 0x20000000)) {
        Window* top = TopLevelOf(w);
        // Sent as a system command and not as a direct close, so the window procedure can see it
        // and decline.
        if (top) SendMessage(top->handle, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_CANCELMODE:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_MOUSEACTIVATE:
      // A child asks its parent first; a non-zero answer from there stands.
      if (w && (w->style & WS_CHILD) && w->parent) {
        if (const LRESULT r = SendMessage(w->parent, msg, wParam, lParam)) return r;
      }
      return MA_ACTIVATE;
    case WM_NCLBUTTONDBLCLK:
      // Through the window procedure, which sees SC_RESTORE before the default asks WM_QUERYOPEN.
      if (w && w->minimized) return SendMessage(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
      return 0;
    case WM_SYSCOMMAND:
      // Commands may carry extra information in the low four bits: 0xF063 is still SC_CLOSE once
      // masked.
      switch (wParam & 0xFFF0) {
        // Sent and not done here: a program can handle WM_CLOSE, for instance to ask about saving,
        // and the window is destroyed only if the message comes back to this function.
        case SC_CLOSE: SendMessage(hwnd, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE:
          // An icon asks before it opens, whichever way it opens.
          if (w && w->minimized && SendMessage(hwnd, WM_QUERYOPEN, 0, 0) == 0) return 0;
          ShowWindow(hwnd, SW_SHOWMAXIMIZED);
          return 0;
        case SC_RESTORE:
          if (w && w->minimized && SendMessage(hwnd, WM_QUERYOPEN, 0, 0) == 0) return 0;
          ShowWindow(hwnd, SW_RESTORE);
          return 0;
        default: return 0;
      }
    default: {
      // Stays the answer if the painting code does nothing with the message.
      LRESULT painted = 0;
      internal::GdiDefWindowProc(hwnd, msg, wParam, lParam, &painted);
      return painted;
    }
  }
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

UINT RegisterWindowMessage(LPCSTR name) {
  if (!name || !*name) return 0;
  // Programs that register the same name in one session get the same number, and so can recognize
  // each other's messages.
  return Atom(name);
}

BOOL SetMessageQueue(int size) {
  Task* t = internal::CurrentTask();
  if (!t || size <= 0 || size > 120) return FALSE;
  // Messages already posted are thrown away, so a program has to call this before it expects any.
  // A pending quit is a separate flag and stays.
  t->posted.clear();
  t->queue_size = size;
  return TRUE;
}

DWORD GetMessageTime() {
  Task* t = internal::CurrentTask();
  // The time of the message last returned by GetMessage or PeekMessage, including one that was
  // only looked at.
  return t ? t->last_message_time : 0;
}

// --- Timers --------------------------------------------------------------------------------------------

UINT SetTimer(HWND hwnd, UINT id, UINT elapse_ms, TIMERPROC proc) {
  internal::Session& s = S();
  Window* w = nullptr;
  // A timer is tied either to a window, which must exist, or with handle 0 to the calling task.
  if (hwnd) {
    w = FindWindowRec(hwnd);
    if (!w) return 0;
  }
  const DWORD now = s.machine->Milliseconds() - s.start_ms;
  if (hwnd) {
    for (Timer& t : s.timers) {
      if (t.hwnd == hwnd && t.id == id) {   // the same window and id: replaced
        t.elapse_ms = elapse_ms;
        t.proc = proc;
        t.due_ms = now + elapse_ms;
        // 0 means failure, so a timer with id 0 is reported as 1. It is still stored as 0, and
        // KillTimer must be given that 0.
        return id ? id : 1;
      }
    }
  }
  // Checked after the replacement above, so changing an existing timer works even when the limit
  // is reached.
  if (static_cast<int>(s.timers.size()) >= s.settings.timer_limit) return 0;
  Timer t;
  t.hwnd = hwnd;
  t.elapse_ms = elapse_ms;
  t.proc = proc;
  t.due_ms = now + elapse_ms;
  if (hwnd) {
    t.id = id;
    // The window's task and not the caller's, since that is the task whose GetMessage has to find
    // the timer.
    t.task = w->task;
  } else {
    // A new id, never 0 nor 0xFFF1 (the thread layer's "timer fired" mark), not in use.
    for (int tries = 0; tries < 0x10000; ++tries) {
      // The counter goes on from the last id given out and wraps at 16 bits, so 0x10000 tries pass
      // every value once. An id just freed is therefore not handed out again straight away.
      UINT cand = s.next_timer_id;
      s.next_timer_id = static_cast<UINT>(s.next_timer_id + 1);
      if (cand == 0 || cand == 0xFFF1) continue;
      bool used = false;
      for (const Timer& o : s.timers) used = used || (o.hwnd == 0 && o.id == cand);
      if (!used) {
        t.id = cand;
        break;
      }
    }
    Task* cur = internal::CurrentTask();
    t.task = cur ? cur->handle : 0;
  }
  s.timers.push_back(t);
  if (!s.current) internal::ArmTimerWake();
  return hwnd ? (id ? id : 1) : t.id;
}

// Both window and id must match. WM_TIMER is made up when a task asks for a message, so killing
// the timer also ends one that was due but not fetched.
BOOL KillTimer(HWND hwnd, UINT id) {
  auto& v = S().timers;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it->hwnd == hwnd && it->id == id) {
      v.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

// --- Hooks ---------------------------------------------------------------------------------------------

namespace {

// A hook set for task 0 applies in every task, another only while its own task is the current one.
bool HookApplies(const internal::Hook& k, int kind) {
  return k.kind == kind && (k.task == 0 || k.task == GetCurrentTask());
}

// Calls the first hook of `kind` from position `from` of the chain on that applies.
LRESULT CallFrom(size_t from, int kind, int code, WPARAM wp, LPARAM lp) {
  const auto& v = S().hooks;
  for (size_t i = from; i < v.size(); ++i) {
    // Only one hook is called. Whether the next one runs is up to that hook, through
    // CallNextHookEx.
    if (HookApplies(v[i], kind)) return v[i].proc ? v[i].proc(code, wp, lp) : 0;
  }
  return 0;
}

}  // namespace

HHOOK SetWindowsHookEx(int kind, HOOKPROC proc, HINSTANCE instance, HTASK task) {
  internal::Session& s = S();
  if (kind < WH_MSGFILTER || kind > WH_SHELL || !proc) return 0;
  if (task != 0 && !IsTask(task)) return 0;
  internal::Hook k;
  k.handle = internal::NewHandle();
  if (k.handle == 0) return 0;
  k.kind = kind;
  k.proc = proc;
  k.instance = instance;
  k.task = task;
  // Kept apart from the watched task, so that RemoveTaskHooks can also end the hooks a finished
  // task had set on others.
  k.setter = GetCurrentTask();
  // At the front, so the hook set last is called first.
  s.hooks.insert(s.hooks.begin(), k);
  return k.handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  auto& v = S().hooks;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (hook != 0 && it->handle == hook) {
      v.erase(it);
      internal::FreeHandle(static_cast<WORD>(hook));
      return TRUE;
    }
  }
  return FALSE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  const auto& v = S().hooks;
  for (size_t i = 0; i < v.size(); ++i) {
    // The hook's place in the chain is found by its handle, and its kind comes from its record, so
    // the caller passes on just the code and the parameters.
    if (v[i].handle == hook) return CallFrom(i + 1, v[i].kind, code, wParam, lParam);
  }
  return 0;   // a hook that is no longer set passes nothing on
}

LRESULT CallHookChain(int kind, int code, WPARAM wParam, LPARAM lParam) {
  return CallFrom(0, kind, code, wParam, lParam);
}

BOOL CallMsgFilter(MSG* msg, int code) {
  if (!msg) return FALSE;
  const LPARAM far_msg = static_cast<LPARAM>(FarPtrFrom(msg));
  // The system filter is asked first; if it takes the message with a non-zero answer, the ordinary
  // filter does not see it.
  if (CallHookChain(WH_SYSMSGFILTER, code, 0, far_msg) != 0) return TRUE;
  return CallHookChain(WH_MSGFILTER, code, 0, far_msg) != 0 ? TRUE : FALSE;
}

int HookCount(int kind) {
  int n = 0;
  for (const internal::Hook& k : S().hooks) n += k.kind == kind;
  return n;
}

// --- Ending Windows ---------------------------------------------------------------------------------------

BOOL QueryEndSession() {
  internal::Session& s = S();
  // Asked from a copy, since a window may put up a question or close others while it answers.
  const std::vector<HWND> windows = TopLevelWindows();
  std::vector<HWND> asked;
  for (HWND h : windows) {
    if (!IsWindow(h)) continue;
    const LRESULT r = SendMessage(h, WM_QUERYENDSESSION, 0, 0);
    // The answer is recorded before it is judged, so the list from EndSessionQueries also shows
    // the window that refused.
    s.end_queries.push_back(EndQuery{h, r});
    asked.push_back(h);
    if (r == 0) {
      // One refusal calls it off, and those asked so far are told, the refusing one included. If B
      // refuses among A, B and C, then A and B get WM_ENDSESSION with FALSE and C hears nothing.
      for (HWND a : asked) {
        if (IsWindow(a)) SendMessage(a, WM_ENDSESSION, FALSE, 0);
      }
      return FALSE;
    }
  }
  // Reached only when no window refused; the windows learn that the session ends after all of them
  // have been asked, not one by one.
  for (HWND h : windows) {
    if (IsWindow(h)) SendMessage(h, WM_ENDSESSION, TRUE, 0);
  }
  return TRUE;
}

const std::vector<EndQuery>& EndSessionQueries() { return S().end_queries; }

}  // namespace win
