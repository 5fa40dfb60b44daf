// Painting: the DCs USER hands out (GetDC, GetWindowDC, BeginPaint), update regions and their
// invalidation and validation, WM_PAINT and WM_NCPAINT generation, exposing what a window
// uncovered, redrawing the screen, scrolling, and the default processing of the painting and
// non-client messages.
#include <algorithm>
#include <functional>

#include "platform/win16/gdi_private.h"
#include "platform/win16/paint_internal.h"

namespace win {

namespace internal {

namespace {
// Keeps a paint state for each window (update region, erase flag, dirty frame) and turns it into
// painting messages. Changes to windows and the invalidating calls only mark that state.
// PaintMessage later sends WM_NCPAINT and hands out WM_PAINT when a task polls its queue, while
// UpdateWindowNow and PaintAllNow do it at once. BeginPaint takes the update region over into a
// paint DC and empties it, which ends the request, and EndPaint drops that DC. Update regions are
// in client coordinates and exposed areas in screen coordinates, so code passing between them
// shifts by the client origin.
thread_local std::unique_ptr<PaintAll> t_paint;
Window* Rec(HWND h) { return FindWindowRec(h); }
}  // namespace

PaintAll& Painting() {
  if (!t_paint) t_paint = std::make_unique<PaintAll>();
  return *t_paint;
}
PaintAll* PaintingOrNull() { return t_paint.get(); }

// Forgets the windows' states but keeps the menu and scroll-bar hooks and the two counters. An
// equal pair of counters stays true, since an empty map has nothing to paint.
void ResetPaint() {
  if (!t_paint) return;
  t_paint->windows.clear();
}

// Every call counts as a possible change, because the caller may write through the reference; that
// count is what lets PaintMessage skip idle polls. An entry is made on first use, and since the
// map is a std::map the reference survives later insertions, until the entry is erased.
PaintState& PaintOf(HWND hwnd) {
  PaintAll& all = Painting();
  ++all.touched;
  return all.windows[hwnd];
}

// Draws the desktop into the area, then marks the shown windows that touch it, apart from `except`
// and the desktop window. Each window is tested by itself, so there is no descent into children
// and WS_CLIPCHILDREN plays no part. Unlike InvalidateTree this adds to the update region even
// while redraw is off; WantsPaint then holds the painting back.
void ExposeScreenArea(const RECT& rect, HWND except) {
  if (IsRectEmpty(&rect)) return;
  DrawDesktop(RegionOf(rect));
  const Region area = RegionOf(rect);
  for (auto& [h, wp] : S().windows) {
    Window* w = wp.get();
    if (h == except || h == S().desktop || !ShownOnScreen(w)) continue;
    if (Intersect(area, RegionOf(WindowScreenRect(w))).Empty()) continue;
    PaintState& ps = PaintOf(h);
    ps.nc_dirty = true;
    Region c = Intersect(area, RegionOf(ClientScreenRect(w)));
    if (!c.Empty()) {
      const RECT cs = ClientScreenRect(w);
      // From screen to client coordinates: an exposed left edge at 100 in a client area starting
      // at 80 becomes 20.
      Offset(&c, -cs.left, -cs.top);
      ps.update = Unite(ps.update, c);
      ps.erase = true;
    }
  }
  Kick();
}

bool WantsPaint(Window* w) {
  PaintState& ps = PaintOf(w->handle);
  return (!ps.update.Empty() || ps.internal_paint) && ShownOnScreen(w) && !ps.redraw_off &&
         !(!IsChildWindow(w) && w->minimized && w->cls && w->cls->wc.hIcon);
}

namespace {

// Searches depth first, a window before its children. A hidden window ends the search of its whole
// subtree, but one of another task, or one the filter rejects, still has its children searched.
Window* FindPaintable(Window* w, HTASK task, HWND filter) {
  if (!w || !w->visible) return nullptr;
  if (w->task == task && (filter == 0 || filter == w->handle) && WantsPaint(w)) return w;
  for (HWND c : w->children) {
    if (Window* f = FindPaintable(Rec(c), task, filter)) return f;
  }
  return nullptr;
}
}  // namespace

void InvalidateTree(Window* w, const Region& client_area, bool erase) {
  if (!w) return;
  PaintState& ps = PaintOf(w->handle);
  // With redraw off nothing is recorded, neither here nor for the children below.
  if (ps.redraw_off) return;
  const RECT cs = ClientScreenRect(w);
  Region r = Intersect(client_area, RegionOf(MakeRect(0, 0, cs.right - cs.left, cs.bottom - cs.top)));
  if (r.Empty()) return;
  ps.update = Unite(ps.update, r);
  // The flag is only ever raised here, so a later call without erase does not cancel an erase
  // already due.
  ps.erase = ps.erase || erase;
  if (w->style & WS_CLIPCHILDREN) return;
  for (HWND c : w->children) {
    Window* cw = Rec(c);
    if (!cw || !cw->visible) continue;
    const RECT wr = WindowScreenRect(cw);
    const RECT cc = ClientScreenRect(cw);
    Region sub = r;
    // The area goes to the child by way of the screen. With the parent's client origin at
    // (100,100) and the child's at (120,130), the area (10,10)-(50,50) is (110,110)-(150,150) on
    // the screen and (-10,-20)-(30,20) in the child, whose own call clips it to (0,0)-(30,20).
    Offset(&sub, cs.left, cs.top);
    if (Intersect(sub, RegionOf(wr)).Empty()) continue;
    PaintOf(c).nc_dirty = true;
    Offset(&sub, -cc.left, -cc.top);
    InvalidateTree(cw, sub, erase);
  }
}

namespace {

// Climbs as long as the window is a WS_CHILD, so the parent of a non-child window is not asked. An
// ancestor that clips its children is passed over, but the climb goes on above it.
bool AncestorWillPaint(Window* w) {
  for (Window* c = w; c->parent && (c->style & WS_CHILD);) {
    Window* p = Rec(c->parent);
    if (!p) return false;
    if (!(p->style & WS_CLIPCHILDREN) && WantsPaint(p)) return true;
    c = p;
  }
  return false;
}

}  // namespace

bool PaintMessage(Task* t, MSG* msg, HWND hwnd, UINT first, UINT last, bool remove) {
  // A range of 0 to 0 means no filter; any other range must contain WM_PAINT.
  if (!t_paint || (!(first == 0 && last == 0) && !(WM_PAINT >= first && WM_PAINT <= last))) return false;
  // No PaintOf call since the last clean look means no state can have changed. If that look stored
  // 10 and the count is still 10, the poll ends here; the next PaintOf makes it 11 and the states
  // are looked at again.
  if (t_paint->clean_at == t_paint->touched) return false;
  Session& s = S();
  // Frames are drawn only when the message is being removed and the task's own fiber is running,
  // so a mere peek sends nothing.
  const bool on_fiber = remove && s.machine->Current() == t->fiber;
  if (on_fiber) {
    // Frames first: WM_NCPAINT is sent as the task reads its queue.
    std::vector<HWND> dirty;
    // A child's frame waits while an ancestor still has to paint: the ancestor's WM_ERASEBKGND
    // and WM_PAINT draw over its children's borders and scroll bars unless it clips them.
    for (auto& [h, ps] : Painting().windows) {
      if (!ps.nc_dirty) continue;
      Window* w = Rec(h);
      if (w && w->task == t->handle && !AncestorWillPaint(w)) dirty.push_back(h);
    }
    // Sending starts only after the walk of the map is over, because a handler may add or erase
    // states. For the same reason each handle is looked up again.
    for (HWND h : dirty) {
      Window* w = Rec(h);
      if (!w) continue;
      // Cleared before sending, so that a frame dirtied again by the handler stays marked for the
      // next poll.
      PaintOf(h).nc_dirty = false;
      if (ShownOnScreen(w)) SendMessage(h, WM_NCPAINT, 1, 0);
    }
  }
  // A task polls its queue again and again while everything is drawn: one look at the update
  // states settles that, before any walk of the windows.
  bool pending = false, clean = true;
  for (const auto& [h, ps] : Painting().windows) {
    if (ps.nc_dirty) clean = false;
    if (!ps.update.Empty() || ps.internal_paint) {
      pending = true;
      break;
    }
  }
  if (!pending) {
    // Stored only when no frame is dirty either. The loop above reads the map directly rather than
    // through PaintOf, so the look itself does not raise the count.
    if (clean) t_paint->clean_at = t_paint->touched;
    return false;
  }
  // WM_PAINT is made up on the spot and never queued. The update region is left alone here, so the
  // same window is found at each poll until its region is emptied by BeginPaint or by validation.
  for (HWND h : s.top_level) {
    if (Window* w = FindPaintable(Rec(h), t->handle, hwnd)) {
      MSG m;
      m.hwnd = w->handle;
      m.message = WM_PAINT;
      m.time = s.machine->Milliseconds() - s.start_ms;
      *msg = m;
      return true;
    }
  }
  return false;
}

// Repaints for a window that was moved, sized, shown or hidden, by comparing with the place
// remembered from the previous call. The old place is exposed first, then the window and its new
// place are marked. A window going from x 0..100 to 50..150 thus exposes both spans, and what lay
// under 0..50 gets drawn.
void OnWindowChanged(HWND hwnd) {
  Window* w = Rec(hwnd);
  if (!w || !t_paint) {
    if (!w) return;
  }
  PaintState& ps = PaintOf(hwnd);
  const bool shown = ShownOnScreen(w);
  const RECT now = shown ? WindowScreenRect(w) : RECT{};
  if (ps.last_shown) ExposeScreenArea(ps.last, 0);
  if (!IsRectEmpty(&ps.last_title) && !(shown && w->minimized)) {
    const RECT title = ps.last_title;   // the icon opened, moved away or went: its title too
    ps.last_title = RECT{};
    ExposeScreenArea(title, 0);
  }
  if (!w->minimized) ps.icon_slot = w->minimized ? ps.icon_slot : -1;
  if (shown) {
    ps.nc_dirty = true;
    // The oversized rectangle stands for the whole client area; InvalidateTree cuts it to the real
    // size.
    InvalidateTree(w, RegionOf(MakeRect(-32000, -32000, 32000, 32000)), true);
    ExposeScreenArea(now, 0);
  }
  // Stored last, since the steps above need the old values.
  ps.last = now;
  ps.last_shown = shown;
  Kick();
}

void OnCaptionChanged(HWND hwnd) {
  Window* w = Rec(hwnd);
  if (!w || !ShownOnScreen(w)) return;
  PaintOf(hwnd).nc_dirty = true;
  Kick();
}

// The rectangles are read first, while the window and its state still exist. Passing the handle as
// `except` keeps ExposeScreenArea from marking the dying window, which would create its state anew
// after the erase.
void OnWindowDestroying(HWND hwnd) {
  Window* w = Rec(hwnd);
  if (!w) return;
  const bool shown = ShownOnScreen(w);
  const RECT r = WindowScreenRect(w);
  const RECT title = PaintOf(hwnd).last_title;
  w->visible = false;   // what it covered is drawn without it (the desktop, an icon's title)
  DropWindowDcs(hwnd);
  if (t_paint) t_paint->windows.erase(hwnd);
  if (shown) ExposeScreenArea(r, hwnd);
  if (!IsRectEmpty(&title)) ExposeScreenArea(title, hwnd);
}

// Sends the pending messages directly, without waiting for the task to poll, to the window first
// and then to its children, so that a child draws over its parent.
BOOL UpdateWindowNow(HWND hwnd) {
  Window* w = Rec(hwnd);
  if (!w) return FALSE;
  PaintState& ps = PaintOf(hwnd);
  if (ps.nc_dirty && ShownOnScreen(w)) {
    ps.nc_dirty = false;
    SendMessage(hwnd, WM_NCPAINT, 1, 0);
  }
  if (WantsPaint(w)) SendMessage(hwnd, WM_PAINT, 0, 0);
  // A copy, because the handlers called in the loop may change the child list.
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) {
    if (Rec(c)) UpdateWindowNow(c);
  }
  return TRUE;
}

// Returns true when the message was dealt with here, with the answer in `result`; false leaves it
// to the caller.
bool GdiDefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  Window* w = Rec(hwnd);
  *result = 0;
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty pair still does work: it sends the frame and erase messages that are due and
      // empties the update region, without which WM_PAINT would keep coming back.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return true;
    }
    case WM_ERASEBKGND: {
      if (!w || !w->cls) return true;
      HBRUSH b = w->cls->wc.hbrBackground;
      // The result stays 0 without a brush, and BeginPaint reports that to the program as fErase.
      if (!b) return true;
      // Small values are not handles but a system colour index plus one: 6 selects colour 5. Zero
      // is already taken as no brush, hence the shift by one.
      if (b <= kSysColorCount) b = SysColorBrush(b - 1);
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(static_cast<HDC>(wParam), &r, b);
      *result = 1;
      return true;
    }
    case WM_NCPAINT:
      if (w) DrawNonClient(w);
      return true;
    case WM_NCHITTEST: *result = NonClientHitTest(hwnd, MAKEPOINT(lParam)); return true;
    case WM_NCACTIVATE:
      if (w) OnCaptionChanged(hwnd);
      *result = TRUE;
      return true;
    case WM_SETREDRAW:
      // Only the flag changes. Turning redraw on again invalidates nothing by itself, and areas
      // InvalidateTree turned away in the meantime are not recovered.
      PaintOf(hwnd).redraw_off = wParam == 0;
      return true;
    case WM_WINDOWPOSCHANGED: {
      // WM_MOVE and WM_SIZE for what changed.
      const WINDOWPOS* pos = FarTo<const WINDOWPOS>(static_cast<DWORD>(lParam));
      if (!w || !pos) return true;
      const UINT flags = pos->flags;
      if (!(flags & SWP_NOMOVE)) {
        POINT p = MakePoint(0, 0);
        // WM_MOVE carries the client area's origin, not the window's corner, in the parent's
        // client coordinates when there is a parent.
        ClientToScreen(hwnd, &p);
        if (w->parent) ScreenToClient(w->parent, &p);
        SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
      }
      // The handler of WM_MOVE may have destroyed the window, so the handle is checked again.
      if (!(flags & SWP_NOSIZE) && Rec(hwnd)) {
        RECT c;
        GetClientRect(hwnd, &c);
        SendMessage(hwnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(c.right), static_cast<WORD>(c.bottom)));
      }
      return true;
    }
    case WM_NCCALCSIZE:
    case WM_GETMINMAXINFO:
    case WM_SYSCOLORCHANGE:
    case WM_ICONERASEBKGND:
    case WM_PAINTICON: return true;
    default: return false;
  }
}

}  // namespace internal

using namespace internal;
using namespace gdi;

// --- Device contexts -----------------------------------------------------------------------------

HDC GetDC(HWND hwnd) {
  if (hwnd == 0 || hwnd == GetDesktopWindow()) return NewDc(DcKind::kScreen, 0);
  if (!WindowArg(hwnd)) return 0;
  return NewDc(DcKind::kClient, hwnd);
}
HDC GetWindowDC(HWND hwnd) {
  if (hwnd == 0 || hwnd == GetDesktopWindow()) return NewDc(DcKind::kScreen, 0);
  if (!WindowArg(hwnd)) return 0;
  return NewDc(DcKind::kWindow, hwnd);
}
// Refuses memory DCs and DCs from BeginPaint; the latter end with EndPaint. The window argument is
// not looked at.
int ReleaseDC(HWND, HDC hdc) {
  Dc* dc = FindDc(hdc);
  if (!dc || dc->kind == DcKind::kMemory || dc->paint) return 0;
  DropDc(hdc);
  return 1;
}
HWND WindowFromDC(HDC hdc) {
  Dc* dc = FindDc(hdc);
  return dc ? dc->hwnd : 0;
}

// --- Invalidation and painting -------------------------------------------------------------------

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  Window* w = WindowArg(hwnd);
  if (!w || !ps) return 0;
  internal::PaintState& st = PaintOf(hwnd);
  if (st.nc_dirty) {
    st.nc_dirty = false;
    SendMessage(hwnd, WM_NCPAINT, 1, 0);
  }
  // Looked up afresh, since the WM_NCPAINT handler can have changed the state.
  internal::PaintState& st2 = PaintOf(hwnd);
  Region update = st2.update;
  const bool erase = st2.erase;
  // Emptied before WM_ERASEBKGND is sent, so whatever that handler invalidates counts towards the
  // next WM_PAINT.
  st2.update = Region{};
  st2.erase = false;
  st2.internal_paint = false;
  *ps = PAINTSTRUCT{};
  ps->hdc = internal::NewPaintDc(hwnd, update);
  // The DC gets the region itself, rcPaint only its bounds: for (0,0)-(10,10) and (50,50)-(60,60)
  // it is (0,0)-(60,60).
  ps->rcPaint = internal::Bounds(update);
  ps->fErase = FALSE;
  if (erase) ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, ps->hdc, 0) == 0 ? TRUE : FALSE;
  return ps->hdc;
}
void EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return;
  // The titles of minimized document windows lie on their parent's client area.
  if (Window* w = Rec(hwnd)) DrawChildIconTitles(w, ps->hdc);
  internal::DropPaintDc(ps->hdc);
}

// A null window or the desktop redraws the whole screen, and a null rectangle means the whole
// client area. Nothing is painted yet; the area is only recorded.
void InvalidateRect(HWND hwnd, const RECT* r, BOOL erase) {
  if (hwnd == 0 || hwnd == GetDesktopWindow()) {
    RedrawScreen();
    return;
  }
  Window* w = WindowArg(hwnd);
  if (!w) return;
  RECT all;
  GetClientRect(hwnd, &all);
  internal::InvalidateTree(w, RegionOf(r ? *r : all), erase != FALSE);
  internal::Kick();
}
void ValidateRect(HWND hwnd, const RECT* r) {
  if (!WindowArg(hwnd)) return;
  internal::PaintState& ps = PaintOf(hwnd);
  if (!r) ps.update = Region{};
  else ps.update = internal::Subtract(ps.update, RegionOf(*r));
  // With nothing left to paint, a pending erase would have no area to apply to.
  if (ps.update.Empty()) ps.erase = false;
}
void InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
  if (!rgn) return InvalidateRect(hwnd, nullptr, erase);
  const Region* r = internal::RegionObject(rgn);
  if (!r || !Rec(hwnd)) return;
  internal::InvalidateTree(Rec(hwnd), *r, erase != FALSE);
  internal::Kick();
}
void ValidateRgn(HWND hwnd, HRGN rgn) {
  if (!rgn) return ValidateRect(hwnd, nullptr);
  const Region* r = internal::RegionObject(rgn);
  if (!r || !Rec(hwnd)) return;
  internal::PaintState& ps = PaintOf(hwnd);
  ps.update = internal::Subtract(ps.update, *r);
}
BOOL GetUpdateRect(HWND hwnd, RECT* out, BOOL erase) {
  if (!WindowArg(hwnd)) return FALSE;
  internal::PaintState& ps = PaintOf(hwnd);
  if (out) *out = internal::Bounds(ps.update);
  if (erase && ps.erase && !ps.update.Empty()) {
    const HDC dc = GetDC(hwnd);
    // A nonzero answer means the background is done, so BeginPaint will not ask for it again. The
    // state is fetched anew because the handler may have changed it.
    if (SendMessage(hwnd, WM_ERASEBKGND, dc, 0) != 0) PaintOf(hwnd).erase = false;
    ReleaseDC(hwnd, dc);
  }
  return PaintOf(hwnd).update.Empty() ? FALSE : TRUE;
}
int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
  if (!WindowArg(hwnd)) return ERROR;
  // Called for its erase step, which must come before the region is copied because the handler may
  // alter it.
  GetUpdateRect(hwnd, nullptr, erase);
  internal::SetRegionObject(rgn, PaintOf(hwnd).update);
  const size_t n = PaintOf(hwnd).update.rects.size();
  return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}
BOOL IsRedrawOff(HWND hwnd) { return Rec(hwnd) && PaintOf(hwnd).redraw_off ? TRUE : FALSE; }

void RedrawScreen() {
  if (!internal::SessionOrNull()) return;
  internal::ExposeScreenArea(MakeRect(-32000, -32000, 32000, 32000), 0);
}

// Paints every shown window with something pending, calling the window procedures directly.
// Handles are gathered first and looked up again before use, as a procedure may destroy windows.
void PaintAllNow() {
  if (!internal::SessionOrNull()) return;
  // Back to front so what is in front is drawn last.
  std::vector<HWND> order(S().top_level.rbegin(), S().top_level.rend());
  std::vector<HWND> all;
  std::function<void(HWND)> add = [&](HWND h) {
    all.push_back(h);
    if (Window* w = Rec(h)) {
      std::vector<HWND> kids = w->children;
      // A parent is listed before its children and these in reverse, so each is drawn over what
      // lies behind it.
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) add(*it);
    }
  };
  for (HWND h : order) add(h);
  for (HWND h : all) {
    Window* w = Rec(h);
    if (!w || !internal::ShownOnScreen(w)) continue;
    internal::PaintState& ps = PaintOf(h);
    if (ps.nc_dirty) {
      ps.nc_dirty = false;
      CallWindowProc(w->proc, h, WM_NCPAINT, 1, 0);
    }
    if ((w = Rec(h)) != nullptr && internal::WantsPaint(w)) CallWindowProc(w->proc, h, WM_PAINT, 0, 0);
  }
}

// Moves the visible pixels, shifts the pending update region with them and invalidates what is
// left bare. For a 100 by 100 client area, dy = -10 and no rectangles, the source is all of it,
// the moved part is cut to rows 0..90, and rows 90..100 are invalidated with erase.
void ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip) {
  Window* w = WindowArg(hwnd);
  if (!w) return;
  RECT client;
  GetClientRect(hwnd, &client);
  const RECT sr = scroll ? *scroll : client;
  RECT cr;
  IntersectRect(&cr, clip ? clip : &client, &client);
  RECT area;
  IntersectRect(&area, &sr, &cr);
  const RECT cs = ClientScreenRect(w);
  Region vis = internal::VisibleRegion(w, false);
  Offset(&vis, -cs.left, -cs.top);
  // Only pixels really on the screen can be a source. What would have come from a covered part is
  // missing from `moved` and so ends up in `uncovered`.
  const Region src = Intersect(RegionOf(area), vis);
  Region moved = src;
  Offset(&moved, dx, dy);
  moved = Intersect(moved, RegionOf(cr));
  // Move the pixels.
  internal::Framebuffer& fb = internal::Screen();
  // Source and target usually overlap, so pixels are read from a copy, not from what the loop has
  // already overwritten.
  const std::vector<COLORREF> copy = fb.px;
  for (const RECT& r : Intersect(moved, vis).rects) {
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        const int sx = x - dx + cs.left, sy = y - dy + cs.top, tx = x + cs.left, ty = y + cs.top;
        if (sx < 0 || sy < 0 || sx >= fb.width || sy >= fb.height || tx < 0 || ty < 0 || tx >= fb.width ||
            ty >= fb.height) {
          continue;
        }
        fb.px[static_cast<size_t>(ty) * fb.width + tx] = copy[static_cast<size_t>(sy) * fb.width + sx];
      }
    }
  }
  // The update region moves with the pixels.
  internal::PaintState& ps = PaintOf(hwnd);
  Region inside = Intersect(ps.update, RegionOf(area));
  Offset(&inside, dx, dy);
  // Parts outside the scrolled area stay where they are; parts inside are shifted and cut to the
  // clip rectangle.
  ps.update = internal::Unite(internal::Subtract(ps.update, RegionOf(area)), Intersect(inside, RegionOf(cr)));
  // Children travel along only when the whole client area scrolls; with a scroll rectangle they
  // keep their places.
  if (!scroll) {
    for (HWND c : w->children) {
      if (Window* cw = Rec(c)) {
        cw->x = static_cast<int16_t>(cw->x + dx);
        cw->y = static_cast<int16_t>(cw->y + dy);
        PaintOf(c).nc_dirty = true;
        InvalidateRect(c, nullptr, TRUE);
      }
    }
  }
  const Region uncovered = internal::Subtract(RegionOf(area), moved);
  if (!uncovered.Empty()) internal::InvalidateTree(w, uncovered, true);
  internal::Kick();
}

// Copies through a memory bitmap, so overlapping source and target do no harm. Nothing is
// invalidated: the bared area is only reported, and painting it is up to the caller. Scrolling
// (0,0)-(100,50) by dx = 20 reports (0,0)-(20,50).
BOOL ScrollDC(HDC hdc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, RECT* update_rect) {
  RECT r;
  if (scroll) r = *scroll;
  else if (!GetClipBox(hdc, &r)) return FALSE;
  RECT c = clip ? *clip : r;
  RECT area;
  IntersectRect(&area, &r, &c);
  const HDC mem = CreateCompatibleDC(hdc);
  const HBITMAP bm =
      CreateBitmap(std::max(1, area.right - area.left), std::max(1, area.bottom - area.top), 1, 8, nullptr);
  const HGDIOBJ old = SelectObject(mem, bm);
  BitBlt(mem, 0, 0, area.right - area.left, area.bottom - area.top, hdc, area.left, area.top, SRCCOPY);
  // Save and restore confine the added clipping to this one copy.
  SaveDC(hdc);
  IntersectClipRect(hdc, c.left, c.top, c.right, c.bottom);
  BitBlt(hdc, area.left + dx, area.top + dy, area.right - area.left, area.bottom - area.top, mem, 0, 0, SRCCOPY);
  RestoreDC(hdc, -1);
  // A bitmap cannot be deleted while selected, so the old one goes back first.
  SelectObject(mem, old);
  DeleteObject(bm);
  DeleteDC(mem);
  RECT moved = area;
  OffsetRect(&moved, dx, dy);
  IntersectRect(&moved, &moved, &c);
  Region un = internal::Subtract(RegionOf(area), RegionOf(moved));
  if (update) internal::SetRegionObject(update, un);
  if (update_rect) *update_rect = internal::Bounds(un);
  return TRUE;
}

}  // namespace win
