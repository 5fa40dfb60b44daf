// Window geometry: the non-client layout of a window (frame, caption and menu bands, scroll
// bars) from the system metrics, window and client rectangles on the screen, what part of the
// screen a window may draw on, coordinates, windows at a point, and moving and sizing windows.
#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/win16/gdi_private.h"
#include "platform/win16/paint_internal.h"
#include "platform/win16/text.h"

namespace win {

namespace internal {

namespace {
// Null when the handle has no record. A message handler may destroy a window, so code here looks
// the pointer up again after SendMessage instead of keeping the old one.
Window* Rec(HWND h) { return FindWindowRec(h); }

// The search starts at the parent, so a window that is itself minimized does not count as being
// under one.
bool UnderMinimized(Window* w) {
  for (Window* p = w->parent ? Rec(w->parent) : nullptr; p; p = p->parent ? Rec(p->parent) : nullptr) {
    if (p->minimized) return true;
  }
  return false;
}

// A combo box's scroll-bar styles belong to its drop-down list, not to the box itself.
bool OwnScrollBars(const Window* w) {
  return lstrcmpi(w->class_name.c_str(), "ComboBox") != 0;
}

}  // namespace

RECT MakeRect(int l, int t, int r, int b) {
  RECT x;
  SetRect(&x, l, t, r, b);
  return x;
}

bool IsChildWindow(const Window* w) { return (w->style & WS_CHILD) != 0; }
bool HasCaption(const Window* w) {
  if (!IsChildWindow(w) && !(w->style & WS_POPUP)) return true;   // overlapped windows always have one
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be present; a border alone
  // gives no caption.
  return (w->style & WS_CAPTION) == WS_CAPTION;
}
// The order of the tests decides: a sizing frame wins over the others, WS_DLGFRAME without
// WS_BORDER gives the dialog frame, and both together, as in a caption, give the thin border. An
// overlapped window has at least that border; a plain child or pop-up has 0.
int FrameWidth(const Window* w) {
  if (w->style & WS_THICKFRAME) return GetSystemMetrics(SM_CXFRAME);
  if ((w->style & WS_DLGFRAME) && !(w->style & WS_BORDER)) return GetSystemMetrics(SM_CXDLGFRAME);
  if (w->style & (WS_BORDER | WS_DLGFRAME)) return GetSystemMetrics(SM_CXBORDER);
  if (!IsChildWindow(w) && !(w->style & WS_POPUP)) return GetSystemMetrics(SM_CXBORDER);
  return 0;
}
DWORD ScrollStyles(const Window* w) { return OwnScrollBars(w) ? (w->style & (WS_VSCROLL | WS_HSCROLL)) : 0; }

// One border height is taken off the caption metric; ClientInWindow and AdjustWindowRect add the
// frame width separately.
int CaptionBand() { return GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYBORDER); }
int MenuBand() { return GetSystemMetrics(SM_CYMENU); }

// The client rectangle in window coordinates.
RECT ClientInWindow(Window* w, int width, int height) {
  int f = FrameWidth(w);
  RECT r = MakeRect(f, f, width - f, height - f);
  if (HasCaption(w)) r.top = static_cast<int16_t>(r.top + CaptionBand() - (f > 0 ? 0 : 0));
  if (HasMenuBar(w, nullptr)) r.top = static_cast<int16_t>(r.top + MenuBand());
  if (ScrollStyles(w) & WS_VSCROLL) r.right = static_cast<int16_t>(r.right - GetSystemMetrics(SM_CXVSCROLL));
  if (ScrollStyles(w) & WS_HSCROLL) r.bottom = static_cast<int16_t>(r.bottom - GetSystemMetrics(SM_CYHSCROLL));
  // A window too small for its parts gets an empty client area, not an inverted one: width 20 with
  // a frame of 4 and a bar of 17 gives right -1, which is raised to left, 4.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}


// A child's place is relative to its parent's client area, so this and ClientScreenRect call each
// other up the tree. Minimized is tested before maximized and wins when both are set.
RECT WindowScreenRect(Window* w) {
  if (!w) return RECT{};
  if (!IsChildWindow(w)) {
    if (w->minimized) return IconSlotRect(w);
    if (w->maximized && w->max_cx > 0) return MakeRect(w->max_x, w->max_y, w->max_x + w->max_cx, w->max_y + w->max_cy);
    if (w->maximized) {
      const int f = FrameWidth(w);
      // The frame hangs over the screen's edges: with a frame of 4 on a 640 x 480 screen the
      // window is -4,-4,644,484.
      return MakeRect(-f, -f, GetSystemMetrics(SM_CXSCREEN) + f, GetSystemMetrics(SM_CYSCREEN) + f);
    }
    return MakeRect(w->x, w->y, w->x + w->cx, w->y + w->cy);
  }
  Window* p = Rec(w->parent);
  // A child whose parent has no record is placed as if the parent's client area began at 0,0.
  const RECT pc = p ? ClientScreenRect(p) : RECT{};
  if (IsDocumentWindow(w) && w->minimized) return ChildIconRect(w, pc);
  if (IsDocumentWindow(w) && w->maximized && w->max_cx > 0)
    return MakeRect(pc.left + w->max_x, pc.top + w->max_y, pc.left + w->max_x + w->max_cx,
                    pc.top + w->max_y + w->max_cy);
  // With the parent's client area at 100,50, a child at 10,5 starts at 110,55.
  return MakeRect(pc.left + w->x, pc.top + w->y, pc.left + w->x + w->cx, pc.top + w->y + w->cy);
}

RECT ClientScreenRect(Window* w) {
  if (!w) return RECT{};
  const RECT r = WindowScreenRect(w);
  // A minimized window has an empty client area at the corner of its icon.
  if ((!IsChildWindow(w) || IsDocumentWindow(w)) && w->minimized) return MakeRect(r.left, r.top, r.left, r.top);
  RECT c = ClientInWindow(w, r.right - r.left, r.bottom - r.top);
  OffsetRect(&c, r.left, r.top);
  return c;
}

bool ShownOnScreen(Window* w) {
  if (!w || w->destroying || !IsWindowVisible(w->handle)) return false;
  return !UnderMinimized(w);
}

// Starts from the window's own rectangle and only ever takes away: its children if asked, then at
// each level what lies outside the parent's client area and under siblings, and last the top-level
// windows in front.
Region VisibleRegion(Window* w, bool whole_window) {
  if (!ShownOnScreen(w)) return Region{};
  Region vis = RegionOf(whole_window ? WindowScreenRect(w) : ClientScreenRect(w));
  if (!whole_window && (w->style & WS_CLIPCHILDREN)) {
    for (HWND c : w->children) {
      Window* cw = Rec(c);
      if (cw && cw->visible) vis = Subtract(vis, RegionOf(WindowScreenRect(cw)));
    }
  }
  Window* cur = w;
  while (cur->parent) {
    Window* p = Rec(cur->parent);
    // A broken parent chain means there is nothing to draw on.
    if (!p) return Region{};
    vis = Intersect(vis, RegionOf(ClientScreenRect(p)));
    // The style is read from cur at each level, so an ancestor's own style decides whether its
    // siblings cut into the region.
    if (cur->style & WS_CLIPSIBLINGS) {
      for (HWND s : p->children) {
        // Lists run front first, so only the windows before this one cover it.
        if (s == cur->handle) break;
        Window* sw = Rec(s);
        if (sw && sw->visible) vis = Subtract(vis, RegionOf(WindowScreenRect(sw)));
      }
    }
    cur = p;
  }
  // Here cur is the top-level ancestor; the windows ahead of it cover it whatever its styles.
  for (HWND h : S().top_level) {
    if (h == cur->handle) break;
    Window* o = Rec(h);
    if (o && o->visible) vis = Subtract(vis, RegionOf(WindowScreenRect(o)));
  }
  return vis;
}


bool AskMinMaxInfo(HWND hwnd, MINMAXINFO* out) {
  Window* w = Rec(hwnd);
  if (!w || !out) return false;
  const int fx = w->style & WS_THICKFRAME ? GetSystemMetrics(SM_CXFRAME) : FrameWidth(w);
  const int fy = w->style & WS_THICKFRAME ? GetSystemMetrics(SM_CYFRAME) : FrameWidth(w);
  MINMAXINFO m;
  // By default a maximized window covers the screen plus its frame on both sides: 640 with a frame
  // of 4 gives 648, placed at -4.
  m.ptMaxSize = MakePoint(GetSystemMetrics(SM_CXSCREEN) + 2 * fx, GetSystemMetrics(SM_CYSCREEN) + 2 * fy);
  m.ptMaxPosition = MakePoint(-fx, -fy);
  m.ptMinTrackSize = MakePoint(GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK));
  m.ptMaxTrackSize = m.ptMaxSize;
  // The window may change the defaults through the far address. It points at a local variable and
  // must not be kept after the message.
  SendMessage(hwnd, WM_GETMINMAXINFO, 0, static_cast<LPARAM>(FarPtrFrom(&m)));
  *out = m;
  // False when the handler destroyed the window, even though out has been filled.
  return Rec(hwnd) != nullptr;
}

}  // namespace internal

using namespace internal;

// --- Rectangles and coordinates ------------------------------------------------------------------

BOOL GetWindowRect(HWND hwnd, RECT* out) {
  Window* w = WindowArg(hwnd);
  if (!out) return FALSE;
  // The desktop is answered from the screen metrics, before the test of w.
  if (hwnd == GetDesktopWindow()) {
    *out = MakeRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    return TRUE;
  }
  if (!w) return FALSE;
  *out = WindowScreenRect(w);
  return TRUE;
}
BOOL GetClientRect(HWND hwnd, RECT* out) {
  if (!out) return FALSE;
  if (hwnd == GetDesktopWindow()) return GetWindowRect(hwnd, out);
  Window* w = WindowArg(hwnd);
  if (!w) return FALSE;
  const RECT c = ClientScreenRect(w);
  *out = MakeRect(0, 0, c.right - c.left, c.bottom - c.top);
  return TRUE;
}
void ClientToScreen(HWND hwnd, POINT* pt) {
  Window* w = WindowArg(hwnd);
  if (!w || !pt) return;
  const RECT c = ClientScreenRect(w);
  *pt = MakePoint(pt->x + c.left, pt->y + c.top);
}
void ScreenToClient(HWND hwnd, POINT* pt) {
  Window* w = WindowArg(hwnd);
  if (!w || !pt) return;
  const RECT c = ClientScreenRect(w);
  *pt = MakePoint(pt->x - c.left, pt->y - c.top);
}
// Points go through screen coordinates; a null or desktop handle means they are already in them.
// From a client area at 100,50 to one at 30,20, the point 5,5 becomes 105,55 and then 75,35.
void MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count) {
  for (UINT i = 0; i < count && pts; ++i) {
    if (from && from != GetDesktopWindow()) ClientToScreen(from, &pts[i]);
    if (to && to != GetDesktopWindow()) ScreenToClient(to, &pts[i]);
  }
}

namespace {
// Takes a point in screen coordinates and follows the frontmost visible child holding it; siblings
// behind that child are not tried, even when it has no child there itself.
Window* DeepestAt(Window* w, POINT pt) {
  for (HWND c : w->children) {
    Window* cw = Rec(c);
    if (!cw || !cw->visible) continue;
    const RECT r = WindowScreenRect(cw);
    if (PtInRect(&r, pt)) return DeepestAt(cw, pt);
  }
  return w;
}
}  // namespace

HWND WindowFromPoint(POINT pt) {
  for (HWND h : S().top_level) {
    Window* w = Rec(h);
    if (!w || !w->visible) continue;
    const RECT r = WindowScreenRect(w);
    if (!PtInRect(&r, pt)) continue;
    // An icon answers for itself, without a search of its children.
    if (w->minimized) return h;
    const RECT c = ClientScreenRect(w);
    // A point on the frame, caption or menu belongs to the top-level window; children are searched
    // only inside the client area.
    return PtInRect(&c, pt) ? DeepestAt(w, pt)->handle : h;
  }
  return GetDesktopWindow();
}
// The point is relative to the parent's client area. Only direct children are tested, hidden ones
// included; the answer is the parent when none holds the point and 0 when it lies outside.
HWND ChildWindowFromPoint(HWND parent, POINT pt) {
  Window* p = Rec(parent);
  if (!p) return 0;
  RECT cr;
  GetClientRect(parent, &cr);
  if (!PtInRect(&cr, pt)) return 0;
  // The children's rectangles are in screen coordinates, so the point is converted, but only after
  // the client test above.
  ClientToScreen(parent, &pt);
  for (HWND c : p->children) {
    Window* cw = Rec(c);
    if (!cw) continue;
    const RECT r = WindowScreenRect(cw);
    if (PtInRect(&r, pt)) return c;
  }
  return parent;
}

// --- Moving and sizing ---------------------------------------------------------------------------

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  Window* w = WindowArg(hwnd);
  if (!w) return FALSE;
  // The old geometry is read before any message goes out, since it is compared and exposed further
  // down.
  const RECT old_client = ClientScreenRect(w);
  const bool shown = internal::ShownOnScreen(w);
  const RECT old = WindowScreenRect(w);
  {
    // The window sees the change first and may alter it.
    WINDOWPOS pos;
    pos.hwnd = hwnd;
    pos.hwndInsertAfter = after;
    pos.x = static_cast<int16_t>((flags & SWP_NOMOVE) ? w->x : x);
    pos.y = static_cast<int16_t>((flags & SWP_NOMOVE) ? w->y : y);
    pos.cx = static_cast<int16_t>((flags & SWP_NOSIZE) ? w->cx : cx);
    pos.cy = static_cast<int16_t>((flags & SWP_NOSIZE) ? w->cy : cy);
    pos.flags = flags;
    SendMessage(hwnd, WM_WINDOWPOSCHANGING, 0, static_cast<LPARAM>(FarPtrFrom(&pos)));
    // The handler may have destroyed the window; nothing has been changed yet, so the call fails.
    if ((w = Rec(hwnd)) == nullptr) return FALSE;
    after = pos.hwndInsertAfter;
    x = pos.x;
    y = pos.y;
    cx = pos.cx;
    cy = pos.cy;
    flags = pos.flags;
  }
  // From here on the values and flags are those the handler left, not the caller's.
  if (!(flags & SWP_NOMOVE)) {
    w->x = static_cast<int16_t>(x);
    w->y = static_cast<int16_t>(y);
  }
  if (!(flags & SWP_NOSIZE)) {
    w->cx = static_cast<int16_t>(std::max(0, cx));
    w->cy = static_cast<int16_t>(std::max(0, cy));
  }
  if (!(flags & SWP_NOZORDER)) {
    std::vector<HWND>* list = nullptr;
    if (!w->parent) list = &S().top_level;
    else if (Window* p = Rec(w->parent)) list = &p->children;
    if (list) {
      // The window is taken out before the place is looked up, so the position found stays valid
      // for the insert. In A, B, C, putting C after A leaves A, B and then gives A, C, B.
      list->erase(std::remove(list->begin(), list->end(), hwnd), list->end());
      auto pos = list->begin();
      if (after == HWND_BOTTOM) pos = list->end();
      else if (after != HWND_TOP) {
        auto it = std::find(list->begin(), list->end(), after);
        // An unknown window to insert after means the front, as HWND_TOP does.
        pos = it == list->end() ? list->begin() : it + 1;
      }
      list->insert(pos, hwnd);
    }
  }
  const RECT now_client = ClientScreenRect(w);
  {
    WINDOWPOS done;
    done.hwnd = hwnd;
    done.hwndInsertAfter = after;
    done.x = w->x;
    done.y = w->y;
    done.cx = w->cx;
    done.cy = w->cy;
    done.flags = flags;
    // These flags tell the window what really changed in its client area: moving to the same size
    // adds SWP_NOSIZE even if the caller did not pass it.
    if (old_client.left == now_client.left && old_client.top == now_client.top) done.flags |= SWP_NOMOVE;
    if (old_client.right - old_client.left == now_client.right - now_client.left &&
        old_client.bottom - old_client.top == now_client.bottom - now_client.top) {
      done.flags |= SWP_NOSIZE;
    }
    SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, static_cast<LPARAM>(FarPtrFrom(&done)));
  }
  // A window destroyed by its handler here still gives TRUE, because the change was made.
  if ((w = Rec(hwnd)) == nullptr) return TRUE;
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  // ShowWindow can run the window's procedure as well, so the record is looked up once more before
  // its paint state is used.
  if ((w = Rec(hwnd)) == nullptr) return TRUE;
  internal::PaintState& ps = PaintOf(hwnd);
  // Without redrawing, the new place is only noted as the last one; neither the old area nor the
  // window is marked for painting here.
  if (flags & SWP_NOREDRAW) {
    ps.last = WindowScreenRect(w);
    ps.last_shown = internal::ShownOnScreen(w);
    return TRUE;
  }
  // The area the window used to cover is exposed only if it was on the screen before.
  if (shown) internal::ExposeScreenArea(old, 0);
  internal::OnWindowChanged(hwnd);
  return TRUE;
}
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // The 0 for the window to insert after has no effect because of SWP_NOZORDER.
  return SetWindowPos(hwnd, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}
void AdjustWindowRect(RECT* r, DWORD style, BOOL menu) {
  if (!r) return;
  // The frame and caption helpers read only the style, so a blank record carrying it is enough.
  Window probe;
  probe.style = style;
  int f = FrameWidth(&probe);
  r->left = static_cast<int16_t>(r->left - f);
  r->right = static_cast<int16_t>(r->right + f);
  r->bottom = static_cast<int16_t>(r->bottom + f);
  // With a frame of 1, a caption band of 19 and a menu of 18, top moves up by 38: a client area of
  // 0,0,100,50 becomes -1,-38,101,51. Scroll bars are not counted.
  int top = f + (HasCaption(&probe) ? CaptionBand() : 0) + (menu ? MenuBand() : 0);
  r->top = static_cast<int16_t>(r->top - top);
}

}  // namespace win
