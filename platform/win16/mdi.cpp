// The MDI client class and the frame's and children's default procedures (see mdi.h).
#include "platform/win16/mdi.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/dialog_internal.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/gdi_internal.h"
#include "platform/win16/internal.h"
#include "platform/win16/memory.h"
#include "platform/win16/menu.h"
#include "platform/win16/paint_internal.h"

namespace win {

namespace {

using internal::Window;

// Gives MDI client, frame and child windows their default behaviour, around one record per client
// window. The record is made when the client gets WM_NCCREATE and dropped at WM_NCDESTROY.
// Children and the keyboard accelerators turn user actions into messages to the client, whose
// procedure hands them to helpers that keep the child list, the active child, the ids and the
// Window pop-up in step. A child's id is the first id plus its place in the list, which is how the
// frame finds the child behind a menu command. Sending a message can run program code that
// destroys windows, so the helpers look records and handles up again afterwards.
constexpr int kMaxListed = 9;   // children the Window pop-up lists

// `active` is 0 or one of `children`. The list keeps the order of creation and says nothing about
// which window is in front; that order is read from the windows themselves.
struct Client {
  HMENU window_menu = 0;
  UINT first_id = 0;
  std::vector<HWND> children;   // in the order they were made: ids first_id, first_id + 1, ...
  HWND active = 0;
  int listed_from = -1;         // the Window pop-up's item count before the list (-1: no list)
  int cascade = 0;              // the next default place
};

// The clients of this machine's session, by handle.
thread_local std::unique_ptr<std::map<HWND, Client>> t_clients;

// The pointer stays good while other clients come and go, as map nodes do not move, but not once
// this client is erased. Look it up again after anything that sends messages.
Client* ClientRec(HWND client) {
  if (!t_clients) return nullptr;
  const auto it = t_clients->find(client);
  return it == t_clients->end() ? nullptr : &it->second;
}

// Guards against handles that arrive in message parameters and may belong to no child of this
// client.
bool Known(const Client& c, HWND child) {
  return std::find(c.children.begin(), c.children.end(), child) != c.children.end();
}

// The client's children in window order, front first.
std::vector<HWND> InWindowOrder(HWND client, const Client& c) {
  std::vector<HWND> out;
  for (HWND h = GetWindow(client, GW_CHILD); h != 0; h = GetWindow(h, GW_HWNDNEXT)) {
    // Windows under the client that were not made through WM_MDICREATE are not in the list and are
    // passed over.
    if (Known(c, h)) out.push_back(h);
  }
  return out;
}

// Takes the old list off the end of the menu and builds it anew. All items from `listed_from` on
// count as the list, so an item a program appends after it is removed too.
void RefreshWindowMenu(Client& c) {
  if (c.window_menu == 0 || !IsMenu(c.window_menu)) return;
  if (c.listed_from >= 0) {
    // Deletes at the same position each time, because the items behind move up.
    while (GetMenuItemCount(c.window_menu) > c.listed_from) {
      DeleteMenu(c.window_menu, static_cast<UINT>(c.listed_from), MF_BYPOSITION);
    }
    c.listed_from = -1;
  }
  if (c.children.empty()) return;
  c.listed_from = GetMenuItemCount(c.window_menu);
  // The separator is only wanted when the menu has items of its own above the list.
  if (c.listed_from > 0) AppendMenu(c.window_menu, MF_SEPARATOR, 0, nullptr);
  // With twelve children the first nine are listed; the other three keep their ids but get no
  // item.
  const int n = std::min<int>(kMaxListed, static_cast<int>(c.children.size()));
  for (int i = 0; i < n; ++i) {
    char title[80] = {};
    GetWindowText(c.children[static_cast<size_t>(i)], title, sizeof title);
    char text[96];
    std::snprintf(text, sizeof text, "&%d %s", i + 1, title);
    const UINT flags = MF_STRING | (c.children[static_cast<size_t>(i)] == c.active ? MF_CHECKED : MF_UNCHECKED);
    AppendMenu(c.window_menu, flags, c.first_id + static_cast<UINT>(i), text);
  }
}

// Closes the gap after a removal: with first id 100 and children 100, 101 and 102, dropping the
// second turns 102 into 101. Ids therefore do not name a child for its whole life.
void Renumber(Client& c) {
  for (size_t i = 0; i < c.children.size(); ++i) {
    SetWindowWord(c.children[i], GWW_ID, static_cast<WORD>(c.first_id + i));
  }
}

// Climbs only through WS_CHILD windows. For a pop-up GetParent gives the owner, so without the
// test a dialog owned by the child would count as part of it.
bool InSubtree(HWND top, HWND h) {
  for (; h != 0; h = (GetWindowLong(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : 0) {
    if (h == top) return true;
  }
  return false;
}

// Walks from the client up to its top-level window. The comparison comes before the style test so
// that the top-level window itself is still compared.
bool FrameIsActive(HWND client) {
  const HWND active = GetActiveWindow();
  for (HWND h = client; h != 0; h = GetParent(h)) {
    if (h == active) return true;
    if (!(GetWindowLong(h, GWL_STYLE) & WS_CHILD)) break;
  }
  return false;
}

// A maximized child covers the client as its WM_GETMINMAXINFO says, asked again for the
// client's present size.
void Remaximize(HWND child) {
  Window* w = internal::FindWindowRec(child);
  if (w == nullptr || !w->maximized) return;
  MINMAXINFO mm;
  // The question goes to the child's own code, which may destroy the window, so the record is
  // fetched again before it is written.
  if (!internal::AskChildMinMaxInfo(child, &mm) || (w = internal::FindWindowRec(child)) == nullptr) return;
  w->max_x = mm.ptMaxPosition.x;
  w->max_y = mm.ptMaxPosition.y;
  w->max_cx = mm.ptMaxSize.x;
  w->max_cy = mm.ptMaxSize.y;
  internal::OnWindowChanged(child);
  // The 2 is WM_SIZE's code for a maximized window. It is sent after the new limits are in place,
  // with the size the record then holds.
  SendMessage(child, WM_SIZE, 2, MAKELPARAM(static_cast<WORD>(w->cx), static_cast<WORD>(w->cy)));
}

// `hand_on` false: a maximized old child keeps its state (it is going).
void Activate(HWND client, HWND child, bool hand_on = true) {
  // The one place where a child becomes active: the old child is told first, then the new one is
  // raised, told and given the focus. Unknown handles are ignored, and 0 leaves no child active.
  Client* c = ClientRec(client);
  if (c == nullptr || (child != 0 && !Known(*c, child))) return;
  const HWND old = c->active;
  if (old == child) {
    // The focus is left alone when it is already on the child or a control inside it; otherwise a
    // click in an edit field would lose it to the child window.
    if (child != 0 && FrameIsActive(client) && GetFocus() != child && !InSubtree(child, GetFocus())) SetFocus(child);
    return;
  }
  const bool hand_on_max = hand_on && old != 0 && IsWindow(old) && IsZoomed(old) && child != 0;
  // Set before any message goes out, so that a nested activation of the same child, such as the
  // one SetFocus can cause, finds it active and stops.
  c->active = child;
  if (old != 0 && IsWindow(old)) {
    SendMessage(old, WM_NCACTIVATE, FALSE, 0);
    // Both children get the same pair of handles, the one coming in the low word and the one going
    // in the high word; wParam says which side the receiver is on.
    SendMessage(old, WM_MDIACTIVATE, FALSE, MAKELPARAM(child, old));
  }
  if (child != 0 && IsWindow(child)) {
    if (hand_on_max) {
      // Maximized state moves along: with A maximized, activating B maximizes B and then restores
      // A.
      ShowWindow(child, SW_SHOWMAXIMIZED);
      if (IsWindow(old)) ShowWindow(old, SW_RESTORE);
    }
    SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SendMessage(child, WM_NCACTIVATE, TRUE, 0);
    SendMessage(child, WM_MDIACTIVATE, TRUE, MAKELPARAM(child, old));
    // A child may be activated while another application or window is in use, and then it must not
    // pull the focus over.
    if (IsWindow(child) && FrameIsActive(client)) SetFocus(child);
  }
  if ((c = ClientRec(client)) != nullptr) RefreshWindowMenu(*c);
}

// The child behind `from` in window order (which goes to the bottom), or the bottom one.
void Next(HWND client, HWND from, bool previous) {
  // From the order A B C, next activates B and sends A to the bottom, giving B C A; previous then
  // raises A and gives A B C again.
  Client* c = ClientRec(client);
  if (c == nullptr) return;
  if (from == 0) from = c->active;
  const std::vector<HWND> order = InWindowOrder(client, *c);
  if (order.size() < 2 || !Known(*c, from)) return;
  if (previous) {
    Activate(client, order.back());
    return;
  }
  const auto at = std::find(order.begin(), order.end(), from);
  const HWND to = (at + 1 == order.end()) ? order.front() : *(at + 1);
  Activate(client, to);
  // Without this step the order would be B A C, and the next call would return to A and never
  // reach C.
  if (IsWindow(from)) SetWindowPos(from, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Drops `child` from the client's list; when it was active, the next child is activated
// (maximized when `child` was).
void Forget(HWND client, HWND child) {
  // Reached twice when a child is closed through WM_MDIDESTROY, the second time from its
  // WM_DESTROY. The second call finds the child no longer listed and does nothing.
  Client* c = ClientRec(client);
  if (c == nullptr || !Known(*c, child)) return;
  // A client going with its frame lets its children go without activating one after another.
  if (c->active == child && IsWindow(client)) {
    // The successor is the frontmost of the remaining children, not the next one in creation
    // order.
    const bool was_max = IsZoomed(child);
    HWND next = 0;
    for (HWND h : InWindowOrder(client, *c)) {
      if (h != child && IsWindow(h)) {
        next = h;
        break;
      }
    }
    // Done here because Activate is told not to hand the state on, which also spares the leaving
    // child a pointless restore.
    if (next != 0 && was_max) ShowWindow(next, SW_SHOWMAXIMIZED);
    if (next != 0) {
      Activate(client, next, false);
    } else {
      c->active = 0;
      SendMessage(child, WM_NCACTIVATE, FALSE, 0);
      SendMessage(child, WM_MDIACTIVATE, FALSE, MAKELPARAM(0, child));
    }
  }
  if ((c = ClientRec(client)) == nullptr) return;
  // Covers the case skipped above, where the client itself is going and nobody was activated in
  // the child's place.
  if (c->active == child) c->active = 0;
  std::erase(c->children, child);
  // Must follow the removal and come before the menu is rebuilt, so that ids, list positions and
  // menu items agree.
  Renumber(*c);
  RefreshWindowMenu(*c);
}

// Makes the window hidden, lists it, then shows and activates it. Returns 0 when the child or the
// client did not survive any of these steps.
HWND Create(HWND client, const MDICREATESTRUCT* m) {
  Client* c = ClientRec(client);
  if (c == nullptr || m == nullptr) return 0;
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  // The caller's bits are added to the fixed set above. Without MDIS_ALLCHILDSTYLES only the
  // minimized, maximized and scroll bar bits are taken from it.
  style |= (m->style & MDIS_ALLCHILDSTYLES) ? m->style & ~(WS_VISIBLE | WS_POPUP | MDIS_ALLCHILDSTYLES)
                                            : m->style & (WS_MINIMIZE | WS_MAXIMIZE | WS_HSCROLL | WS_VSCROLL);
  const DWORD show = style & (WS_MINIMIZE | WS_MAXIMIZE);
  // The show state is held back until the child is in the list, since the default child procedure
  // treats an unlisted window as an ordinary one.
  style &= ~(WS_MINIMIZE | WS_MAXIMIZE | WS_VISIBLE);
  RECT area;
  GetClientRect(client, &area);
  int x = m->x, y = m->y, cx = m->cx, cy = m->cy;
  if (m->x == CW_USEDEFAULT) {
    // Cascaded: each a caption lower and to the right, starting over when it would leave.
    const int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
    // With a step of 24 and a client 200 high, children go to 0, 24, 48 and 72; the fifth would
    // need 5 * 48 = 240, so it starts again at 0.
    if ((c->cascade + 1) * step * 2 > area.bottom) c->cascade = 0;
    x = y = c->cascade * step;
    ++c->cascade;
  }
  // Only the width is tested for the default, and the height is then replaced as well: three
  // quarters of the client, but not below the smallest tracking size.
  if (m->cx == CW_USEDEFAULT) {
    cx = std::max(GetSystemMetrics(SM_CXMINTRACK), area.right * 3 / 4);
    cy = std::max(GetSystemMetrics(SM_CYMINTRACK), area.bottom * 3 / 4);
  }
  const HWND before = c->active;
  // Read before the window is made, because the child's creation code may change which child is
  // active.
  const bool follow_max = before != 0 && IsZoomed(before);
  const UINT id = c->first_id + static_cast<UINT>(c->children.size());
  // Handed to the child as its creation parameter. It lives on this stack frame, so the child must
  // not keep the pointer after creation.
  MDICREATESTRUCT copy = *m;
  const HWND child = CreateWindow(m->szClass, m->szTitle, style, x, y, cx, cy, client,
                                  static_cast<HMENU>(id), m->hOwner, &copy);
  if (child == 0 || (c = ClientRec(client)) == nullptr) return 0;
  c->children.push_back(child);
  Renumber(*c);
  if (show & WS_MINIMIZE) {
    ShowWindow(child, SW_SHOWMINNOACTIVE);
  } else {
    // A new child also opens maximized when the one active before it was; Activate then restores
    // that one.
    ShowWindow(child, (show & WS_MAXIMIZE) || follow_max ? SW_SHOWMAXIMIZED : SW_SHOW);
  }
  if (!IsWindow(child)) return 0;
  Activate(client, child);
  return IsWindow(child) ? child : 0;
}

LRESULT ClientProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE: {
      const CREATESTRUCT* cs = FarTo<const CREATESTRUCT>(static_cast<DWORD>(lp));
      // The record is in place before the default handling runs, so the client is known as one
      // from its first message on. Without creation parameters it has no Window menu and ids start
      // at 0.
      if (!t_clients) t_clients = std::make_unique<std::map<HWND, Client>>();
      Client c;
      if (cs != nullptr && cs->lpCreateParams != nullptr) {
        const auto* ccs = static_cast<const CLIENTCREATESTRUCT*>(cs->lpCreateParams);
        c.window_menu = ccs->hWindowMenu;
        c.first_id = ccs->idFirstChild;
      }
      (*t_clients)[hwnd] = c;
      return DefWindowProc(hwnd, msg, wp, lp);
    }
    case WM_NCDESTROY:
      // Children are destroyed before their parent gets this message, so their own removal still
      // finds the record.
      if (t_clients) t_clients->erase(hwnd);
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_MDICREATE: return static_cast<LRESULT>(Create(hwnd, FarTo<const MDICREATESTRUCT>(static_cast<DWORD>(lp))));
    case WM_MDIDESTROY: {
      const HWND child = static_cast<HWND>(wp);
      Client* c = ClientRec(hwnd);
      if (c == nullptr || !Known(*c, child)) return 0;
      // Taken off the list while the window still exists, so that its successor can be activated
      // and the child can be told it is no longer active.
      Forget(hwnd, child);
      if (IsWindow(child)) DestroyWindow(child);
      return 0;
    }
    case WM_MDIACTIVATE: Activate(hwnd, static_cast<HWND>(wp)); return 0;
    case WM_MDIGETACTIVE: {
      const Client* c = ClientRec(hwnd);
      const HWND a = c != nullptr && IsWindow(c->active) ? c->active : 0;
      // The low word is the active child, the high word 1 when it is maximized; the whole is 0
      // when there is none.
      return static_cast<LRESULT>(MAKELONG(a, a != 0 && IsZoomed(a) ? 1 : 0));
    }
    case WM_MDIMAXIMIZE: {
      const HWND child = static_cast<HWND>(wp);
      const Client* c = ClientRec(hwnd);
      if (c == nullptr || !Known(*c, child)) return 0;
      if (child != c->active) {
        // The maximized one hands its state on as it is left; a plain one is maximized after.
        Activate(hwnd, child);
      }
      if (IsWindow(child) && !IsZoomed(child)) {
        // An icon may refuse to be opened by answering WM_QUERYOPEN with 0.
        if (IsIconic(child) && SendMessage(child, WM_QUERYOPEN, 0, 0) == 0) return 0;
        ShowWindow(child, SW_SHOWMAXIMIZED);
      }
      return 0;
    }
    case WM_MDIRESTORE: {
      const HWND child = static_cast<HWND>(wp);
      const Client* c = ClientRec(hwnd);
      if (c == nullptr || !Known(*c, child)) return 0;
      if (IsIconic(child) && SendMessage(child, WM_QUERYOPEN, 0, 0) == 0) return 0;
      if (IsIconic(child) || IsZoomed(child)) ShowWindow(child, SW_RESTORE);
      return 0;
    }
    case WM_MDINEXT: Next(hwnd, static_cast<HWND>(wp), lp != 0); return 0;
    case WM_SETFOCUS: {
      const Client* c = ClientRec(hwnd);
      // The client does not keep the focus itself; it goes on to the active child unless that is
      // an icon.
      if (c != nullptr && c->active != 0 && IsWindow(c->active) && !IsIconic(c->active)) SetFocus(c->active);
      return 0;
    }
    case WM_SIZE: {
      const Client* c = ClientRec(hwnd);
      // A maximized child does not follow the client's size by itself, so it is measured again
      // here.
      if (c != nullptr && c->active != 0 && IsZoomed(c->active)) Remaximize(c->active);
      return 0;
    }
    default: return DefWindowProc(hwnd, msg, wp, lp);
  }
}

}  // namespace

namespace internal {

void RegisterMdiClientClass() {
  // Drops records left on this thread by an earlier session, whose handles could otherwise match
  // new windows.
  t_clients.reset();
  WNDCLASS wc;
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = ClientProc;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
  wc.lpszClassName = kMdiClientClass;
  RegisterClass(&wc);
}

// Being the client's active child is not enough; the window holding the client must be the active
// one too.
bool IsActiveMdiChild(HWND hwnd) {
  const HWND client = MdiClientOf(hwnd);
  const Client* c = client != 0 ? ClientRec(client) : nullptr;
  return c != nullptr && c->active == hwnd && FrameIsActive(client);
}

}  // namespace internal

bool IsMdiClient(HWND hwnd) { return hwnd != 0 && ClientRec(hwnd) != nullptr; }

HWND MdiClientOf(HWND child) {
  // A pop-up is turned away first, since GetParent would give its owner. A child still being
  // created or already forgotten gives 0 as well.
  if (child == 0 || !(GetWindowLong(child, GWL_STYLE) & WS_CHILD)) return 0;
  const HWND parent = GetParent(child);
  const Client* c = ClientRec(parent);
  return c != nullptr && Known(*c, child) ? parent : 0;
}

LRESULT DefFrameProc(HWND frame, HWND client, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (client == 0 || !IsMdiClient(client)) return DefWindowProc(frame, msg, wParam, lParam);
  switch (msg) {
    case WM_SIZE:
      // A minimized frame (code 1) leaves the client as it is; otherwise the client fills the
      // frame's whole client area.
      if (wParam != 1) MoveWindow(client, 0, 0, LOWORD(static_cast<DWORD>(lParam)), HIWORD(static_cast<DWORD>(lParam)), TRUE);
      return 0;
    case WM_SETFOCUS:
      SetFocus(client);
      return 0;
    case WM_COMMAND: {
      const Client* c = ClientRec(client);
      // With first id 100 and three children, command 102 is the third child. Other commands end
      // here unhandled, so the frame must deal with its own before calling this.
      if (c != nullptr && wParam >= c->first_id && wParam < c->first_id + c->children.size()) {
        const HWND child = c->children[wParam - c->first_id];
        Activate(client, child);
        if (IsIconic(child)) SendMessage(client, WM_MDIRESTORE, child, 0);
      }
      return 0;
    }
    case WM_NCACTIVATE: {
      const Client* c = ClientRec(client);
      // The active child's caption follows the frame's, lighting up and dimming with it.
      if (c != nullptr && c->active != 0 && IsWindow(c->active)) SendMessage(c->active, WM_NCACTIVATE, wParam, 0);
      return DefWindowProc(frame, msg, wParam, lParam);
    }
    default: return DefWindowProc(frame, msg, wParam, lParam);
  }
}

// Turns what happens to one child into requests to its client. For a window that is not a listed
// child it is plain DefWindowProc.
LRESULT DefMDIChildProc(HWND child, UINT msg, WPARAM wParam, LPARAM lParam) {
  const HWND client = MdiClientOf(child);
  if (client == 0) return DefWindowProc(child, msg, wParam, lParam);
  switch (msg) {
    case WM_CLOSE: SendMessage(client, WM_MDIDESTROY, child, 0); return 0;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of the command itself, so 0xF012 has to be compared as
      // 0xF010.
      switch (wParam & 0xFFF0) {
        // Goes through WM_CLOSE rather than straight to the client, so the child's own procedure
        // can ask about unsaved work or refuse.
        case SC_CLOSE: SendMessage(child, WM_CLOSE, 0, 0); return 0;
        case SC_MAXIMIZE: SendMessage(client, WM_MDIMAXIMIZE, child, 0); return 0;
        case SC_RESTORE: SendMessage(client, WM_MDIRESTORE, child, 0); return 0;
        case SC_NEXTWINDOW: SendMessage(client, WM_MDINEXT, child, 0); return 0;
        case SC_PREVWINDOW: SendMessage(client, WM_MDINEXT, child, 1); return 0;
        default: return DefWindowProc(child, msg, wParam, lParam);
      }
    case WM_CHILDACTIVATE:
      SendMessage(client, WM_MDIACTIVATE, child, 0);
      return 0;
    case WM_SETFOCUS:
    case WM_MOUSEACTIVATE:
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN: {
      const Client* c = ClientRec(client);
      // Only a child that is not yet active asks for activation; this keeps the focus change made
      // by Activate from going round in a circle.
      if (c != nullptr && c->active != child) SendMessage(client, WM_MDIACTIVATE, child, 0);
      return IsWindow(child) ? DefWindowProc(child, msg, wParam, lParam) : 0;
    }
    case WM_SETTEXT: {
      // The new title is stored first, because the menu is rebuilt from the windows' texts.
      const LRESULT r = DefWindowProc(child, msg, wParam, lParam);
      if (Client* c = ClientRec(client)) RefreshWindowMenu(*c);
      return r;
    }
    case WM_DESTROY:
      // Catches a child destroyed directly with DestroyWindow, which would otherwise leave a dead
      // handle in the list.
      Forget(client, child);
      return DefWindowProc(child, msg, wParam, lParam);
    default: return DefWindowProc(child, msg, wParam, lParam);
  }
}

// Meant for the message loop: TRUE says the key was used up and must not be dispatched as well.
// Ctrl+F4 closes the active child, Ctrl+F6 goes to the next and with Shift to the previous one.
BOOL TranslateMDISysAccel(HWND client, const MSG* msg) {
  if (msg == nullptr || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  const Client* c = ClientRec(client);
  if (c == nullptr || c->active == 0 || !IsWindow(c->active) || !IsWindowEnabled(c->active)) return FALSE;
  // The high bit of the key state means the key is down; bit 29 of lParam is set while Alt is
  // held.
  if (!(GetKeyState(VK_CONTROL) & 0x8000) || (msg->lParam & 0x20000000)) return FALSE;   // Ctrl, not Alt
  WPARAM command = 0;
  if (msg->wParam == VK_F4) {
    command = SC_CLOSE;
  } else if (msg->wParam == VK_F6) {
    command = (GetKeyState(VK_SHIFT) & 0x8000) ? SC_PREVWINDOW : SC_NEXTWINDOW;
  } else {
    return FALSE;
  }
  // Sent to the child, not the client, so that its own procedure sees the command before the
  // default handling does.
  SendMessage(c->active, WM_SYSCOMMAND, command, 0);
  return TRUE;
}

}  // namespace win
