// Window geometry, the non-client area (frames, captions, boxes, menu bars, scroll bars,
// minimized icons), the desktop, invalidation and WM_PAINT generation, scrolling, and the
// default processing of painting messages.
#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/win16/gdi_internal.h"
#include "platform/win16/text.h"

namespace win {

using internal::Region;
using internal::Window;

namespace {

// What painting remembers between calls: a PaintState for each window handle asked about, and the
// two hooks through which menu bars and scroll bars describe themselves.
struct PaintAll {
  std::map<HWND, internal::PaintState> windows;
  MenuBarItemsFn menu_items = nullptr;
  ScrollBarStateFn scroll_state = nullptr;
};
// Made by the first P() on a thread, so each thread has windows and hooks of its own. Some
// functions test the pointer first to avoid creating it for nothing.
thread_local std::unique_ptr<PaintAll> t_paint;

PaintAll& P() {
  if (!t_paint) t_paint = std::make_unique<PaintAll>();
  return *t_paint;
}

Window* Rec(HWND h) { return internal::FindWindowRec(h); }

bool IsChild(const Window* w) { return (w->style & WS_CHILD) != 0; }
bool HasCaption(const Window* w) {
  if (!IsChild(w) && !(w->style & WS_POPUP)) return true;   // overlapped windows always have one
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be set; testing for a
  // nonzero result would take a plain bordered window for a captioned one.
  return (w->style & WS_CAPTION) == WS_CAPTION;
}
// The order of the tests decides. A sizing frame wins over the rest, WS_DLGFRAME alone gives the
// dialog frame, and a popup with a full WS_CAPTION gets a line of 1 pixel. An overlapped window
// has at least that line, while a child or popup without border styles has 0.
int FrameWidth(const Window* w) {
  if (w->style & WS_THICKFRAME) return GetSystemMetrics(SM_CXFRAME);
  if ((w->style & WS_DLGFRAME) && !(w->style & WS_BORDER)) return GetSystemMetrics(SM_CXDLGFRAME);
  if (w->style & (WS_BORDER | WS_DLGFRAME)) return 1;
  if (!IsChild(w) && !(w->style & WS_POPUP)) return 1;
  return 0;
}
// The hook answers whether there is a bar and fills in its items; callers that need just the
// answer pass nullptr and a throwaway list is used. With no hook set, no window has a menu bar.
bool HasMenuBar(const Window* w, std::vector<MenuBarItem>* items) {
  if (IsChild(w) || !P().menu_items) return false;
  std::vector<MenuBarItem> local;
  return P().menu_items(w->handle, items ? items : &local);
}

// A combo box's scroll-bar styles belong to its drop-down list, not to the box itself.
bool OwnScrollBars(const Window* w) {
  return lstrcmpi(w->class_name.c_str(), "ComboBox") != 0;
}
DWORD ScrollStyles(const Window* w) { return OwnScrollBars(w) ? (w->style & (WS_VSCROLL | WS_HSCROLL)) : 0; }

constexpr int kCaptionBand = 19;   // caption 18 and its bottom line
constexpr int kMenuBand = 18;      // menu bar 17 and its bottom line
constexpr int kScroll = 17;

RECT Rc(int l, int t, int r, int b) {
  RECT x;
  SetRect(&x, l, t, r, b);
  return x;
}

// The client rectangle in window coordinates.
RECT ClientInWindow(Window* w, int width, int height) {
  // Takes the frame off all four sides, then the bands from the top and the scroll bars from the
  // right and bottom. An overlapped 200 x 100 window with a 1-pixel frame and a menu bar gets left
  // 1, top 1 + 19 + 18 = 38, right 199, bottom 99; a vertical scroll bar moves right to 182.
  // DrawNonClient, WindowScrollBarRect, MenuBarItemRects and NonClientHitTest rely on these same
  // bands, so a change here must be made there too.
  int f = FrameWidth(w);
  RECT r = Rc(f, f, width - f, height - f);
  if (HasCaption(w)) r.top = static_cast<int16_t>(r.top + kCaptionBand - (f > 0 ? 0 : 0));
  if (HasMenuBar(w, nullptr)) r.top = static_cast<int16_t>(r.top + kMenuBand);
  if (ScrollStyles(w) & WS_VSCROLL) r.right = static_cast<int16_t>(r.right - kScroll);
  if (ScrollStyles(w) & WS_HSCROLL) r.bottom = static_cast<int16_t>(r.bottom - kScroll);
  // A window too small for its own frame gets an empty client area, not an inverted one.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// Each icon slot holds the icon near its top and room for three lines of title below it.
constexpr int kIconTop = 2;

// A minimized window takes the lowest slot no other minimized window holds and keeps it until
// OnWindowChanged sees it open again, so icons do not shift when a neighbour is opened.
RECT IconSlotRect(Window* w) {
  internal::PaintState& ps = internal::PaintOf(w->handle);
  if (ps.icon_slot < 0) {
    std::vector<bool> used;
    for (auto& [h, st] : P().windows) {
      Window* o = Rec(h);
      if (!o || o == w || !o->minimized || st.icon_slot < 0) continue;
      if (static_cast<size_t>(st.icon_slot) >= used.size()) used.resize(static_cast<size_t>(st.icon_slot) + 1);
      used[static_cast<size_t>(st.icon_slot)] = true;
    }
    int slot = 0;
    while (static_cast<size_t>(slot) < used.size() && used[static_cast<size_t>(slot)]) ++slot;
    ps.icon_slot = slot;
  }
  const int sx = GetSystemMetrics(SM_CXICONSPACING), sy = GetSystemMetrics(SM_CYICONSPACING);
  const int per_row = std::max(1, GetSystemMetrics(SM_CXSCREEN) / sx);
  // Slots fill the bottom row from the left, then the row above. With a 640 x 480 screen and
  // spacing of 75 each way there are 8 to a row; slot 9 is column 1, row 1, so x = 75 + 21 = 96
  // and y = 480 - 150 + 2 = 332.
  const int col = ps.icon_slot % per_row, row = ps.icon_slot / per_row;
  const int x = col * sx + (sx - 32) / 2;
  const int y = GetSystemMetrics(SM_CYSCREEN) - (row + 1) * sy + kIconTop;
  return Rc(x, y, x + 32, y + 32);
}

// The title under a minimized window's icon, in screen coordinates: its words wrapped onto as
// many lines as the icon spacing's width needs, each line centred; the box as wide as the
// longest line, centred under the icon, moved in from an edge of the screen it would cross and
// cut at the screen's width. `dc` has the icon-title font selected.
constexpr UINT kIconTitleFormat = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;
RECT IconTitleRect(HDC dc, Window* w) {
  const RECT ir = IconSlotRect(w);
  RECT text = Rc(0, 0, GetSystemMetrics(SM_CXICONSPACING) - 4, 0);
  DrawText(dc, w->title.c_str(), -1, &text, kIconTitleFormat | DT_CALCRECT);
  const int screen = GetSystemMetrics(SM_CXSCREEN);
  const int width = std::min<int>(text.right - text.left + 4, screen);
  int left = (ir.left + ir.right - width) / 2;
  // The width was capped at the screen's, so the upper bound is not below 0, which std::clamp
  // requires. An icon at 21..53 with a title 100 wide would start at -13 and is moved to 0.
  left = std::clamp(left, 0, screen - width);
  return Rc(left, ir.bottom + 2, left + width, ir.bottom + 2 + (text.bottom - text.top));
}

// Looks at the ancestors and not at the window itself: a minimized window still shows as an icon,
// but what is inside it does not show.
bool UnderMinimized(Window* w) {
  for (Window* p = w->parent ? Rec(w->parent) : nullptr; p; p = p->parent ? Rec(p->parent) : nullptr) {
    if (p->minimized) return true;
  }
  return false;
}

}  // namespace

namespace internal {

// Forgets the windows but keeps the hooks, so they need not be set again.
void ResetPaint() {
  if (!t_paint) return;
  t_paint->windows.clear();
}

// Creates the entry on first use, even for a handle with no window. A reference stays good while
// other entries are added, but not after OnWindowDestroying erases this one; code that sends a
// message in between should fetch it again.
PaintState& PaintOf(HWND hwnd) { return P().windows[hwnd]; }

// Top-level windows hold screen coordinates, children coordinates relative to the parent's client
// area. For a child this calls ClientScreenRect on the parent, which calls back here, and the two
// climb to the top-level window.
RECT WindowScreenRect(Window* w) {
  if (!w) return RECT{};
  if (!IsChild(w)) {
    if (w->minimized) return IconSlotRect(w);
    if (w->maximized && w->max_cx > 0) return Rc(w->max_x, w->max_y, w->max_x + w->max_cx, w->max_y + w->max_cy);
    if (w->maximized) {
      const int f = FrameWidth(w);
      // Without a size of its own a maximized window is the screen plus its frame, so the frame
      // lies just off the edges: a frame of 4 on 640 x 480 gives -4, -4, 644, 484.
      return Rc(-f, -f, GetSystemMetrics(SM_CXSCREEN) + f, GetSystemMetrics(SM_CYSCREEN) + f);
    }
    return Rc(w->x, w->y, w->x + w->cx, w->y + w->cy);
  }
  Window* p = Rec(w->parent);
  const RECT pc = p ? ClientScreenRect(p) : RECT{};
  return Rc(pc.left + w->x, pc.top + w->y, pc.left + w->x + w->cx, pc.top + w->y + w->cy);
}

RECT ClientScreenRect(Window* w) {
  if (!w) return RECT{};
  const RECT r = WindowScreenRect(w);
  // An icon has no client area; an empty rectangle at its corner still gives coordinate
  // conversions an origin.
  if (!IsChild(w) && w->minimized) return Rc(r.left, r.top, r.left, r.top);
  RECT c = ClientInWindow(w, r.right - r.left, r.bottom - r.top);
  OffsetRect(&c, r.left, r.top);
  return c;
}

bool ShownOnScreen(Window* w) {
  if (!w || w->destroying || !IsWindowVisible(w->handle)) return false;
  return !UnderMinimized(w);
}

// Gives the part of a window that can be seen, in screen coordinates. It starts from the window's
// own rectangle, cuts it to the client area of each ancestor, and takes away what lies in front.
// The child and top-level lists run from front to back, so the loops over siblings stop at the
// window itself.
Region VisibleRegion(Window* w, bool whole_window) {
  if (!ShownOnScreen(w)) return Region{};
  Region vis = RegionOf(whole_window ? WindowScreenRect(w) : ClientScreenRect(w));
  // Children are cut out just for client drawing; the whole-window region keeps them.
  if (!whole_window && (w->style & WS_CLIPCHILDREN)) {
    for (HWND c : w->children) {
      Window* cw = Rec(c);
      if (cw && cw->visible) vis = Subtract(vis, RegionOf(WindowScreenRect(cw)));
    }
  }
  Window* cur = w;
  while (cur->parent) {
    Window* p = Rec(cur->parent);
    if (!p) return Region{};
    vis = Intersect(vis, RegionOf(ClientScreenRect(p)));
    // Siblings in front are cut out for a window, or an ancestor of it, that has WS_CLIPSIBLINGS;
    // without the style it may draw over them. The top-level windows below are cut out whatever
    // the style.
    if (cur->style & WS_CLIPSIBLINGS) {
      for (HWND s : p->children) {
        if (s == cur->handle) break;
        Window* sw = Rec(s);
        if (sw && sw->visible) vis = Subtract(vis, RegionOf(WindowScreenRect(sw)));
      }
    }
    cur = p;
  }
  // By now cur is the top-level ancestor, the one to look for in this list.
  for (HWND h : S().top_level) {
    if (h == cur->handle) break;
    Window* o = Rec(h);
    if (o && o->visible) vis = Subtract(vis, RegionOf(WindowScreenRect(o)));
  }
  return vis;
}

// Draws the background and the icon titles at once, without a message, since the desktop's look
// has no window procedure behind it here. Visible top-level windows are cut out first, so nothing
// in front is overwritten.
void DrawDesktop(const Region& area) {
  Region vis = Intersect(area, RegionOf(Rc(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN))));
  for (HWND h : S().top_level) {
    Window* o = Rec(h);
    if (o && o->visible) vis = Subtract(vis, RegionOf(WindowScreenRect(o)));
  }
  const HDC dc = GetDC(0);
  const HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  SetRegionObject(rgn, vis);
  SelectClipRgn(dc, rgn);
  // Selecting a clip region copies it, so the region can be deleted while the DC goes on clipping
  // with it.
  DeleteObject(rgn);
  const RECT all = Rc(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  FillRect(dc, &all, SysColorBrush(COLOR_BACKGROUND));
  // Icon titles of minimized windows.
  SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
  // The titles of all visible icons are drawn again, whichever area was asked for; the clip region
  // limits what reaches the screen.
  for (HWND h : S().top_level) {
    Window* o = Rec(h);
    if (!o || !o->visible || !o->minimized || IsChild(o)) continue;
    const bool active = GetActiveWindow() == h;
    RECT box = IconTitleRect(dc, o);
    if (active) FillRect(dc, &box, SysColorBrush(COLOR_ACTIVECAPTION));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, active ? GetSysColor(COLOR_CAPTIONTEXT) : RGB(0, 0, 0));
    DrawText(dc, o->title.c_str(), -1, &box, kIconTitleFormat);
  }
  ReleaseDC(0, dc);
}

// Repairs a screen rectangle after something there moved or went. The desktop is drawn
// immediately, while windows that meet the rectangle are just marked: the frame as dirty, the
// client part added to the update region with erasing. They paint later through PaintMessage or
// UpdateWindowNow. `except` names a window to leave out, such as one being destroyed.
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
      // Update regions are kept in client coordinates, so the screen area is shifted by the client
      // origin.
      Offset(&c, -cs.left, -cs.top);
      ps.update = Unite(ps.update, c);
      ps.erase = true;
    }
  }
  Kick();
}

// Draws the frame from the outside in: border, caption with its boxes, menu bar, scroll bars. The
// running y moves down by the same bands ClientInWindow subtracts, so the drawing ends where the
// client area begins.
void DrawNonClient(Window* w) {
  if (!ShownOnScreen(w)) return;
  const HWND h = w->handle;
  const HDC dc = GetWindowDC(h);
  const RECT wr = WindowScreenRect(w);
  const int width = wr.right - wr.left, height = wr.bottom - wr.top;
  const bool active = GetActiveWindow() == h || (GetActiveWindow() && !IsChild(w) &&
                                                 GetWindow(GetActiveWindow(), GW_OWNER) == h && false);
  // An icon window has no frame: its 32 x 32 picture is drawn here, or a framed blank square for a
  // class without an icon.
  if (!IsChild(w) && w->minimized) {
    const HICON icon = w->cls ? w->cls->wc.hIcon : 0;
    const RECT r = Rc(0, 0, 32, 32);
    if (icon) {
      FillRect(dc, &r, SysColorBrush(COLOR_BACKGROUND));
      DrawIcon(dc, 0, 0, icon);
    } else {
      FillRect(dc, &r, SysColorBrush(COLOR_WINDOW));
      FrameRect(dc, &r, SysColorBrush(COLOR_WINDOWFRAME));
    }
    ReleaseDC(h, dc);
    const HDC sdc = GetDC(0);
    SelectObject(sdc, GetStockObject(ANSI_VAR_FONT));
    const RECT title = IconTitleRect(sdc, w);
    ReleaseDC(0, sdc);
    // The desktop draws the title, over the lines of an older (longer) one as well.
    Region area = RegionOf(Rc(std::min<int>(title.left, wr.left), wr.bottom, std::max<int>(title.right, wr.right),
                              title.bottom));
    PaintState& ps = PaintOf(h);
    if (!IsRectEmpty(&ps.last_title)) area = Unite(area, RegionOf(ps.last_title));
    ps.last_title = title;
    DrawDesktop(area);
    return;
  }
  const RECT client = ClientInWindow(w, width, height);
  // The client area is clipped out, so redrawing the frame cannot damage what the window has
  // painted inside it.
  ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
  const HBRUSH frame_line = SysColorBrush(COLOR_WINDOWFRAME);
  const int f = FrameWidth(w);
  RECT r = Rc(0, 0, width, height);
  if (f == 1) {
    FrameRect(dc, &r, frame_line);
  } else if (f > 1) {
    const bool thick = (w->style & WS_THICKFRAME) != 0;
    // A sizing border has colours of its own, while a dialog frame takes the caption's.
    const HBRUSH band = thick ? SysColorBrush(active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER)
                              : SysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    FillRect(dc, &r, band);
    FrameRect(dc, &r, frame_line);
    // The second line runs along the innermost pixel of the frame: with f = 4 the lines are at 0
    // and 3 and the band shows between them.
    RECT in = Rc(f - 1, f - 1, width - f + 1, height - f + 1);
    FrameRect(dc, &in, frame_line);
    if (thick) {
      // The sizing notches, one caption height from each corner.
      const int n = kCaptionBand + f;
      const RECT notches[] = {Rc(n, 0, n + 1, f), Rc(width - n - 1, 0, width - n, f),
                              Rc(n, height - f, n + 1, height), Rc(width - n - 1, height - f, width - n, height),
                              Rc(0, n, f, n + 1), Rc(width - f, n, width, n + 1),
                              Rc(0, height - n - 1, f, height - n), Rc(width - f, height - n - 1, width, height - n)};
      for (const RECT& k : notches) FillRect(dc, &k, frame_line);
    }
  }
  const int inner_l = f, inner_r = width - f;
  int y = f;
  if (HasCaption(w)) {
    // The fill is 18 rows high; the 19th row of the band is the line below it.
    RECT cap = Rc(inner_l, y, inner_r, y + kCaptionBand - 1);
    FillRect(dc, &cap, SysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    RECT line = Rc(inner_l, y + kCaptionBand - 1, inner_r, y + kCaptionBand);
    FillRect(dc, &line, frame_line);
    int left = inner_l, right = inner_r;
    const int box = GetSystemMetrics(SM_CXSIZE);
    if (w->style & WS_SYSMENU) {
      RECT sb = Rc(left, y, left + box, y + box);
      FillRect(dc, &sb, SysColorBrush(COLOR_BTNFACE));
      RECT sep = Rc(left + box, y, left + box + 1, y + box);
      FillRect(dc, &sep, frame_line);
      RECT bar = Rc(left + 3, y + 8, left + box - 4, y + 11);
      RECT shadow = bar;
      OffsetRect(&shadow, 1, 1);
      FillRect(dc, &shadow, SysColorBrush(COLOR_BTNSHADOW));
      FillRect(dc, &bar, GetStockObject(WHITE_BRUSH));
      FrameRect(dc, &bar, frame_line);
      // The title is centred in what the boxes leave, so left and right close in as each box is
      // drawn.
      left += box + 1;
    }
    // Draws four rows 1, 3, 5 and 7 pixels wide between cy - 2 and cy + 1. Pointing up, the single
    // pixel is the top row; pointing down, the bottom one.
    auto triangle = [&](int cx, int cy, bool up) {
      const HBRUSH black = GetStockObject(BLACK_BRUSH);
      for (int i = 0; i < 4; ++i) {
        const int yy = up ? cy - 2 + i : cy + 1 - i;
        RECT t = Rc(cx - i, yy, cx + i + 1, yy + 1);
        FillRect(dc, &t, black);
      }
    };
    // The boxes need the full WS_CAPTION style, so an overlapped window without it has a caption
    // band but no boxes. The maximize box is outermost and the minimize box goes left of it;
    // NonClientHitTest uses the same condition and order and must stay in step.
    if (!IsChild(w) && (w->style & WS_MAXIMIZEBOX) && (w->style & WS_CAPTION) == WS_CAPTION) {
      RECT b = Rc(right - box, y, right, y + box);
      DrawButtonFace(dc, &b, false, false);
      if (w->maximized) {
        triangle(right - box / 2 - 1, y + 5, true);
        triangle(right - box / 2 - 1, y + 11, false);
      } else {
        triangle(right - box / 2 - 1, y + 8, true);
      }
      right -= box;
    }
    if (!IsChild(w) && (w->style & WS_MINIMIZEBOX) && (w->style & WS_CAPTION) == WS_CAPTION) {
      RECT b = Rc(right - box, y, right, y + box);
      DrawButtonFace(dc, &b, false, false);
      triangle(right - box / 2 - 1, y + 8, false);
      right -= box;
    }
    RECT text = Rc(left, y, right, y + kCaptionBand - 1);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    DrawText(dc, w->title.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    y += kCaptionBand;
  }
  std::vector<MenuBarItem> items;
  if (HasMenuBar(w, &items)) {
    RECT bar = Rc(inner_l, y, inner_r, y + kMenuBand - 1);
    FillRect(dc, &bar, SysColorBrush(COLOR_MENU));
    RECT line = Rc(inner_l, y + kMenuBand - 1, inner_r, y + kMenuBand);
    FillRect(dc, &line, frame_line);
    // MenuBarItemRects asks the hook for the items a second time, so the loop is bounded by the
    // shorter of the two lists.
    const std::vector<RECT> rects = MenuBarItemRects(h);
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < items.size() && i < rects.size(); ++i) {
      RECT ir = rects[i];
      const bool hilite = (items[i].state & 0x80) != 0;
      const bool gray = (items[i].state & 0x03) != 0;
      if (hilite) FillRect(dc, &ir, SysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(hilite ? COLOR_HIGHLIGHTTEXT : gray ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
      std::string text = items[i].text;
      // What follows a tab is not shown, and MenuBarItemRects does not count it in the width
      // either.
      const size_t tab = text.find('\t');
      if (tab != std::string::npos) text.resize(tab);
      DrawText(dc, text.c_str(), -1, &ir, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    y += kMenuBand;
  }
  const bool vs = (ScrollStyles(w) & WS_VSCROLL) != 0, hs = (ScrollStyles(w) & WS_HSCROLL) != 0;
  for (int bar : {SB_VERT, SB_HORZ}) {
    RECT sr = WindowScrollBarRect(h, bar);
    // An empty rectangle means the window has no such bar. Without a hook the bar is drawn in the
    // default state of ScrollBarState.
    if (IsRectEmpty(&sr)) continue;
    ScrollBarState st;
    if (P().scroll_state) P().scroll_state(h, bar, &st);
    DrawScrollBar(dc, &sr, bar == SB_VERT, st);
  }
  // With both bars present neither covers the square where they would meet, so it is filled
  // separately.
  if (vs && hs) {
    RECT corner = Rc(client.right, client.bottom, client.right + kScroll, client.bottom + kScroll);
    FillRect(dc, &corner, SysColorBrush(COLOR_BTNFACE));
  }
  ReleaseDC(h, dc);
}

// --- Hooks for user.cpp ---------------------------------------------------------------------------

namespace {

// Decides whether WM_PAINT is due: something to update or a paint asked for internally, on a
// window that shows and has redrawing on. A minimized top-level window whose class has an icon
// gets none, because DrawNonClient draws its picture.
bool WantsPaint(Window* w) {
  PaintState& ps = PaintOf(w->handle);
  return (!ps.update.Empty() || ps.internal_paint) && ShownOnScreen(w) && !ps.redraw_off &&
         !(!IsChild(w) && w->minimized && w->cls && w->cls->wc.hIcon);
}

// Searches a parent before its children and front windows before those behind. A hidden window
// ends the search of its branch, but one of another task does not, since its children may belong
// to this task.
Window* FindPaintable(Window* w, HTASK task, HWND filter) {
  if (!w || !w->visible) return nullptr;
  if (w->task == task && (filter == 0 || filter == w->handle) && WantsPaint(w)) return w;
  for (HWND c : w->children) {
    if (Window* f = FindPaintable(Rec(c), task, filter)) return f;
  }
  return nullptr;
}

// Adds an area, in the window's client coordinates, to its update region and passes it on to the
// children it touches. Turning redrawing off on a window shields its whole branch.
void InvalidateTree(Window* w, const Region& client_area, bool erase) {
  if (!w) return;
  PaintState& ps = PaintOf(w->handle);
  if (ps.redraw_off) return;
  const RECT cs = ClientScreenRect(w);
  // Callers may pass areas far larger than the window; cutting them to the client area here also
  // ends the recursion where nothing is left.
  Region r = Intersect(client_area, RegionOf(Rc(0, 0, cs.right - cs.left, cs.bottom - cs.top)));
  if (r.Empty()) return;
  ps.update = Unite(ps.update, r);
  ps.erase = ps.erase || erase;
  // A parent that clips its children does not paint over them, so they need no repainting.
  if (w->style & WS_CLIPCHILDREN) return;
  for (HWND c : w->children) {
    Window* cw = Rec(c);
    if (!cw || !cw->visible) continue;
    const RECT wr = WindowScreenRect(cw);
    const RECT cc = ClientScreenRect(cw);
    Region sub = r;
    // The area goes through screen coordinates to the child's. With the parent's client area at
    // 100, 100 and the child's at 120, 130, the area 0, 0, 50, 50 becomes 100, 100, 150, 150 and
    // then -20, -30, 30, 20, which the call below cuts to the child.
    Offset(&sub, cs.left, cs.top);
    if (Intersect(sub, RegionOf(wr)).Empty()) continue;
    PaintOf(c).nc_dirty = true;
    Offset(&sub, -cc.left, -cc.top);
    InvalidateTree(cw, sub, erase);
  }
}

bool AncestorWillPaint(Window* w) {
  for (Window* c = w; c->parent && (c->style & WS_CHILD);) {
    Window* p = Rec(c->parent);
    if (!p) return false;
    // An ancestor that clips its children is no reason to wait, but the climb goes on, as one
    // further up may still draw over this window.
    if (!(p->style & WS_CLIPCHILDREN) && WantsPaint(p)) return true;
    c = p;
  }
  return false;
}

}  // namespace

// Supplies the WM_PAINT of a task when its message filter lets it through; 0, 0 is no filter. The
// message is made up from the windows' state and is not queued, so it comes again until BeginPaint
// or a validation empties the update region.
bool PaintMessage(Task* t, MSG* msg, HWND hwnd, UINT first, UINT last, bool remove) {
  if (!t_paint || (!(first == 0 && last == 0) && !(WM_PAINT >= first && WM_PAINT <= last))) return false;
  Session& s = S();
  // Frames are sent when the message is really taken and the task itself is running, because
  // WM_NCPAINT calls into the window procedure. A mere peek changes nothing.
  const bool on_fiber = remove && s.machine->Current() == t->fiber;
  if (on_fiber) {
    // Frames first: WM_NCPAINT is sent as the task reads its queue.
    std::vector<HWND> dirty;
    // A child's frame waits while an ancestor still has to paint: the ancestor's WM_ERASEBKGND
    // and WM_PAINT draw over its children's borders and scroll bars unless it clips them.
    for (auto& [h, ps] : P().windows) {
      Window* w = Rec(h);
      if (ps.nc_dirty && w && w->task == t->handle && !AncestorWillPaint(w)) dirty.push_back(h);
    }
    for (HWND h : dirty) {
      Window* w = Rec(h);
      if (!w) continue;
      // Cleared before sending, so that a frame made dirty again while it is drawn is not lost.
      PaintOf(h).nc_dirty = false;
      if (ShownOnScreen(w)) SendMessage(h, WM_NCPAINT, 1, 0);
    }
  }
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

// Compares where the window was last seen with where it is now. The old place is exposed so that
// what was under it returns, then the window and its children are marked at the new one, and the
// new place is remembered for the next call.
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
  // An open window gives up its icon slot, so the next minimizing looks for a free one afresh.
  if (!w->minimized) ps.icon_slot = w->minimized ? ps.icon_slot : -1;
  if (shown) {
    ps.nc_dirty = true;
    // The rectangle is merely larger than any client area; InvalidateTree cuts it to size.
    InvalidateTree(w, RegionOf(Rc(-32000, -32000, 32000, 32000)), true);
    ExposeScreenArea(now, 0);
  }
  ps.last = now;
  ps.last_shown = shown;
  Kick();
}

void OnCaptionChanged(HWND hwnd) {
  Window* w = Rec(hwnd);
  if (!w || !ShownOnScreen(w)) return;
  // A new title or activation changes just the frame, so the client area is left alone.
  PaintOf(hwnd).nc_dirty = true;
  Kick();
}

void OnWindowDestroying(HWND hwnd) {
  Window* w = Rec(hwnd);
  if (!w) return;
  // What was on the screen must be read before the window is hidden and its paint state erased;
  // afterwards neither could be asked.
  const bool shown = ShownOnScreen(w);
  const RECT r = WindowScreenRect(w);
  const RECT title = PaintOf(hwnd).last_title;
  w->visible = false;   // what it covered is drawn without it (the desktop, an icon's title)
  DropWindowDcs(hwnd);
  // The entry goes before the exposing below, and passing hwnd as the exception keeps
  // ExposeScreenArea from making a new one for it.
  if (t_paint) t_paint->windows.erase(hwnd);
  if (shown) ExposeScreenArea(r, hwnd);
  if (!IsRectEmpty(&title)) ExposeScreenArea(title, hwnd);
}

// Paints a window and then its children by sending the messages directly, ahead of whatever waits
// in the queue. Nothing is sent where nothing is due.
BOOL UpdateWindowNow(HWND hwnd) {
  Window* w = Rec(hwnd);
  if (!w) return FALSE;
  PaintState& ps = PaintOf(hwnd);
  if (ps.nc_dirty && ShownOnScreen(w)) {
    ps.nc_dirty = false;
    SendMessage(hwnd, WM_NCPAINT, 1, 0);
  }
  if (WantsPaint(w)) SendMessage(hwnd, WM_PAINT, 0, 0);
  // A copy is walked because the handlers called may change the list of children, and each child
  // is looked up again before use.
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) {
    if (Rec(c)) UpdateWindowNow(c);
  }
  return TRUE;
}

// Fills in the system's limits and lets the window change them through WM_GETMINMAXINFO. A frame
// of 4 on a 640 x 480 screen gives a maximum of 648 x 488 at -4, -4, which puts the frame off the
// edges.
bool AskMinMaxInfo(HWND hwnd, MINMAXINFO* out) {
  Window* w = Rec(hwnd);
  if (!w || !out) return false;
  const int fx = w->style & WS_THICKFRAME ? GetSystemMetrics(SM_CXFRAME) : FrameWidth(w);
  const int fy = w->style & WS_THICKFRAME ? GetSystemMetrics(SM_CYFRAME) : FrameWidth(w);
  MINMAXINFO m;
  m.ptMaxSize = MakePoint(GetSystemMetrics(SM_CXSCREEN) + 2 * fx, GetSystemMetrics(SM_CYSCREEN) + 2 * fy);
  m.ptMaxPosition = MakePoint(-fx, -fy);
  m.ptMinTrackSize = MakePoint(GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK));
  m.ptMaxTrackSize = m.ptMaxSize;
  SendMessage(hwnd, WM_GETMINMAXINFO, 0, static_cast<LPARAM>(FarPtrFrom(&m)));
  *out = m;
  // False when the window was destroyed while answering, so the caller must not go on with it.
  return Rec(hwnd) != nullptr;
}

// Default processing for the messages this code knows. The return value says whether the message
// was handled, *result what the window procedure is to return, which is 0 unless a case sets it.
bool GdiDefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  Window* w = Rec(hwnd);
  *result = 0;
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Beginning and ending the paint is enough: it erases and empties the update region. Without
      // it the same WM_PAINT would come back endlessly.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return true;
    }
    case WM_ERASEBKGND: {
      if (!w || !w->cls) return true;
      HBRUSH b = w->cls->wc.hbrBackground;
      // No background brush counts as handled but leaves the result 0, which BeginPaint reports to
      // the painter as fErase TRUE.
      if (!b) return true;
      // Small values are not handles but a system colour number plus 1, the form a class uses to
      // follow the system colours; COLOR_WINDOW + 1 becomes the brush of COLOR_WINDOW.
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
      // Areas invalidated while redrawing is off are dropped by InvalidateTree, not saved up, so
      // the window has to be invalidated after turning it on again.
      PaintOf(hwnd).redraw_off = wParam == 0;
      return true;
    case WM_WINDOWPOSCHANGED: {
      // WM_MOVE and WM_SIZE for what changed.
      const WINDOWPOS* pos = FarTo<const WINDOWPOS>(static_cast<DWORD>(lParam));
      if (!w || !pos) return true;
      // A window that handles WM_WINDOWPOSCHANGED itself and does not pass it on gets no WM_MOVE
      // or WM_SIZE from here. SetWindowPos has set the two flags for whatever stayed the same.
      const UINT flags = pos->flags;
      if (!(flags & SWP_NOMOVE)) {
        POINT p = MakePoint(0, 0);
        ClientToScreen(hwnd, &p);
        // The position given is that of the client area, relative to the parent's client area for
        // a child and to the screen otherwise.
        if (w->parent) ScreenToClient(w->parent, &p);
        SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
      }
      // The WM_MOVE handler may have destroyed the window, so it is looked up again before the
      // size is sent.
      if (!(flags & SWP_NOSIZE) && Rec(hwnd)) {
        RECT c;
        GetClientRect(hwnd, &c);
        SendMessage(hwnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(c.right), static_cast<WORD>(c.bottom)));
      }
      return true;
    }
    // Nothing to do, but answered as handled; for WM_GETMINMAXINFO this leaves the limits as
    // AskMinMaxInfo filled them in.
    case WM_NCCALCSIZE:
    case WM_GETMINMAXINFO:
    case WM_SYSCOLORCHANGE:
    case WM_ICONERASEBKGND:
    case WM_PAINTICON: return true;
    default: return false;
  }
}

}  // namespace internal

using internal::ClientScreenRect;
using internal::Intersect;
using internal::PaintOf;
using internal::RegionOf;
using internal::S;
using internal::WindowScreenRect;

// --- Geometry -------------------------------------------------------------------------------------

BOOL GetWindowRect(HWND hwnd, RECT* out) {
  Window* w = Rec(hwnd);
  if (!out) return FALSE;
  // The desktop is tested before the window record and stands for the whole screen. On failure
  // *out keeps its old contents.
  if (hwnd == GetDesktopWindow()) {
    *out = Rc(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    return TRUE;
  }
  if (!w) return FALSE;
  *out = WindowScreenRect(w);
  return TRUE;
}
BOOL GetClientRect(HWND hwnd, RECT* out) {
  if (!out) return FALSE;
  if (hwnd == GetDesktopWindow()) return GetWindowRect(hwnd, out);
  Window* w = Rec(hwnd);
  if (!w) return FALSE;
  const RECT c = ClientScreenRect(w);
  *out = Rc(0, 0, c.right - c.left, c.bottom - c.top);
  return TRUE;
}
void ClientToScreen(HWND hwnd, POINT* pt) {
  Window* w = Rec(hwnd);
  if (!w || !pt) return;
  const RECT c = ClientScreenRect(w);
  *pt = MakePoint(pt->x + c.left, pt->y + c.top);
}
void ScreenToClient(HWND hwnd, POINT* pt) {
  Window* w = Rec(hwnd);
  if (!w || !pt) return;
  const RECT c = ClientScreenRect(w);
  *pt = MakePoint(pt->x - c.left, pt->y - c.top);
}
void MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count) {
  // Points go through screen coordinates. A handle of 0 or the desktop on either side means they
  // are, or stay, screen coordinates.
  for (UINT i = 0; i < count && pts; ++i) {
    if (from && from != GetDesktopWindow()) ClientToScreen(from, &pts[i]);
    if (to && to != GetDesktopWindow()) ScreenToClient(to, &pts[i]);
  }
}

namespace {
// Follows the frontmost visible child under a screen point down to the innermost one. Once a child
// is entered its siblings are not tried.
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
    // Children are searched just for a point in the client area; an icon or a point on the frame
    // belongs to the top-level window.
    if (w->minimized) return h;
    const RECT c = ClientScreenRect(w);
    return PtInRect(&c, pt) ? DeepestAt(w, pt)->handle : h;
  }
  return GetDesktopWindow();
}
// Looks at direct children only, hidden ones included, unlike WindowFromPoint. The point is in the
// parent's client coordinates: outside the client area gives 0, inside it but on no child gives
// the parent.
HWND ChildWindowFromPoint(HWND parent, POINT pt) {
  Window* p = Rec(parent);
  if (!p) return 0;
  RECT cr;
  GetClientRect(parent, &cr);
  if (!PtInRect(&cr, pt)) return 0;
  ClientToScreen(parent, &pt);
  for (HWND c : p->children) {
    Window* cw = Rec(c);
    if (!cw) continue;
    const RECT r = WindowScreenRect(cw);
    if (PtInRect(&r, pt)) return c;
  }
  return parent;
}

// Moves, sizes and restacks a window in a fixed order: ask with WM_WINDOWPOSCHANGING, store the
// new place, report with WM_WINDOWPOSCHANGED, show or hide, then repaint. Each message may run
// code that destroys the window, so the record is looked up again after them.
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  Window* w = Rec(hwnd);
  if (!w) return FALSE;
  const RECT old_client = ClientScreenRect(w);
  const bool shown = internal::ShownOnScreen(w);
  const RECT old = WindowScreenRect(w);
  {
    // The window sees the change first and may alter it.
    WINDOWPOS pos;
    pos.hwnd = hwnd;
    pos.hwndInsertAfter = after;
    // Under SWP_NOMOVE and SWP_NOSIZE the caller's numbers mean nothing, so the window is shown
    // its present ones.
    pos.x = static_cast<int16_t>((flags & SWP_NOMOVE) ? w->x : x);
    pos.y = static_cast<int16_t>((flags & SWP_NOMOVE) ? w->y : y);
    pos.cx = static_cast<int16_t>((flags & SWP_NOSIZE) ? w->cx : cx);
    pos.cy = static_cast<int16_t>((flags & SWP_NOSIZE) ? w->cy : cy);
    pos.flags = flags;
    SendMessage(hwnd, WM_WINDOWPOSCHANGING, 0, static_cast<LPARAM>(FarPtrFrom(&pos)));
    if ((w = Rec(hwnd)) == nullptr) return FALSE;
    after = pos.hwndInsertAfter;
    x = pos.x;
    y = pos.y;
    cx = pos.cx;
    cy = pos.cy;
    // The flags are taken back too: the handler may have forbidden the move or the sizing, and the
    // steps below follow its version.
    flags = pos.flags;
  }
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
      // The window is taken out before the place is looked up, so the position found counts
      // without it. Moving A behind B in A B C leaves B C, then gives B A C. An `after` that is
      // not in the list puts the window in front.
      list->erase(std::remove(list->begin(), list->end(), hwnd), list->end());
      auto pos = list->begin();
      if (after == HWND_BOTTOM) pos = list->end();
      else if (after != HWND_TOP) {
        auto it = std::find(list->begin(), list->end(), after);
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
    // What really happened is worked out from the client areas before and after. A call that gives
    // the old size again is reported with SWP_NOSIZE, so the default processing sends no WM_SIZE
    // for it.
    if (old_client.left == now_client.left && old_client.top == now_client.top) done.flags |= SWP_NOMOVE;
    if (old_client.right - old_client.left == now_client.right - now_client.left &&
        old_client.bottom - old_client.top == now_client.bottom - now_client.top) {
      done.flags |= SWP_NOSIZE;
    }
    SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, static_cast<LPARAM>(FarPtrFrom(&done)));
  }
  if ((w = Rec(hwnd)) == nullptr) return TRUE;
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  if ((w = Rec(hwnd)) == nullptr) return TRUE;
  internal::PaintState& ps = PaintOf(hwnd);
  if (flags & SWP_NOREDRAW) {
    // Nothing is drawn, but the place is still recorded; otherwise the next OnWindowChanged would
    // expose where the window was before this call.
    ps.last = WindowScreenRect(w);
    ps.last_shown = internal::ShownOnScreen(w);
    return TRUE;
  }
  if (shown) internal::ExposeScreenArea(old, 0);
  internal::OnWindowChanged(hwnd);
  return TRUE;
}
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}
void AdjustWindowRect(RECT* r, DWORD style, BOOL menu) {
  if (!r) return;
  // A blank window with just the style lets FrameWidth and HasCaption be used as they are. The
  // result reverses ClientInWindow for frame, caption and menu: with a 1-pixel frame, a caption
  // and a menu, 0, 0, 100, 50 becomes -1, -38, 101, 51. Scroll bars are not added.
  Window probe;
  probe.style = style;
  int f = FrameWidth(&probe);
  r->left = static_cast<int16_t>(r->left - f);
  r->right = static_cast<int16_t>(r->right + f);
  r->bottom = static_cast<int16_t>(r->bottom + f);
  int top = f + (HasCaption(&probe) ? kCaptionBand : 0) + (menu ? kMenuBand : 0);
  r->top = static_cast<int16_t>(r->top - top);
}

// --- Invalidation and painting -------------------------------------------------------------------

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  Window* w = Rec(hwnd);
  if (!w || !ps) return 0;
  internal::PaintState& st = PaintOf(hwnd);
  // The frame is brought up to date before the client area is painted, in case WM_PAINT arrives
  // while it is still dirty.
  if (st.nc_dirty) {
    st.nc_dirty = false;
    SendMessage(hwnd, WM_NCPAINT, 1, 0);
  }
  // Looked up a second time because the WM_NCPAINT handler ran in between and may have erased the
  // entry behind the first reference.
  internal::PaintState& st2 = PaintOf(hwnd);
  Region update = st2.update;
  const bool erase = st2.erase;
  // Emptied before WM_ERASEBKGND is sent, so an area invalidated from here on belongs to the next
  // WM_PAINT and is not wiped out by this one.
  st2.update = Region{};
  st2.erase = false;
  st2.internal_paint = false;
  *ps = PAINTSTRUCT{};
  ps->hdc = internal::NewPaintDc(hwnd, update);
  ps->rcPaint = internal::Bounds(update);
  ps->fErase = FALSE;
  // A 0 from the handler means the background was not erased, and fErase passes that duty on to
  // the painter.
  if (erase) ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, ps->hdc, 0) == 0 ? TRUE : FALSE;
  return ps->hdc;
}
void EndPaint(HWND, const PAINTSTRUCT* ps) {
  if (ps) internal::DropPaintDc(ps->hdc);
}

void InvalidateRect(HWND hwnd, const RECT* r, BOOL erase) {
  // No window means the whole screen, whatever rectangle was given.
  if (hwnd == 0 || hwnd == GetDesktopWindow()) {
    RedrawScreen();
    return;
  }
  Window* w = Rec(hwnd);
  if (!w) return;
  RECT all;
  GetClientRect(hwnd, &all);
  internal::InvalidateTree(w, RegionOf(r ? *r : all), erase != FALSE);
  internal::Kick();
}
void ValidateRect(HWND hwnd, const RECT* r) {
  if (!Rec(hwnd)) return;
  internal::PaintState& ps = PaintOf(hwnd);
  if (!r) ps.update = Region{};
  else ps.update = internal::Subtract(ps.update, RegionOf(*r));
  // With nothing left to paint there is nothing to erase either; a flag left set would make a
  // later invalidation erase without having asked for it.
  if (ps.update.Empty()) ps.erase = false;
}
void InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
  const Region* r = internal::RegionObject(rgn);
  // A null region means the whole client area, whereas a handle that names no region does nothing.
  if (!rgn) return InvalidateRect(hwnd, nullptr, erase);
  if (!r || !Rec(hwnd)) return;
  internal::InvalidateTree(Rec(hwnd), *r, erase != FALSE);
  internal::Kick();
}
void ValidateRgn(HWND hwnd, HRGN rgn) {
  const Region* r = internal::RegionObject(rgn);
  if (!rgn) return ValidateRect(hwnd, nullptr);
  if (!r || !Rec(hwnd)) return;
  internal::PaintState& ps = PaintOf(hwnd);
  ps.update = internal::Subtract(ps.update, *r);
}
BOOL GetUpdateRect(HWND hwnd, RECT* out, BOOL erase) {
  if (!Rec(hwnd)) return FALSE;
  internal::PaintState& ps = PaintOf(hwnd);
  if (out) *out = internal::Bounds(ps.update);
  if (erase && ps.erase && !ps.update.Empty()) {
    const HDC dc = GetDC(hwnd);
    // The flag is dropped just when the handler says it erased, so otherwise the later BeginPaint
    // tries again. The state is fetched anew as the handler may have changed it. The update region
    // itself stays.
    if (SendMessage(hwnd, WM_ERASEBKGND, dc, 0) != 0) PaintOf(hwnd).erase = false;
    ReleaseDC(hwnd, dc);
  }
  return PaintOf(hwnd).update.Empty() ? FALSE : TRUE;
}
int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
  if (!Rec(hwnd)) return ERROR;
  GetUpdateRect(hwnd, nullptr, erase);
  internal::SetRegionObject(rgn, PaintOf(hwnd).update);
  const size_t n = PaintOf(hwnd).update.rects.size();
  // The kind of region follows from the number of rectangles: none, one or more.
  return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}
BOOL IsRedrawOff(HWND hwnd) { return Rec(hwnd) && PaintOf(hwnd).redraw_off ? TRUE : FALSE; }

void RedrawScreen() {
  if (!internal::SessionOrNull()) return;
  internal::ExposeScreenArea(Rc(-32000, -32000, 32000, 32000), 0);
}

// Paints all windows now, of whichever task, by calling their procedures directly instead of
// waiting for each task to read its queue.
void PaintAllNow() {
  if (!internal::SessionOrNull()) return;
  // Back to front so what is in front is drawn last.
  std::vector<HWND> order(S().top_level.rbegin(), S().top_level.rend());
  std::vector<HWND> all;
  // Lists a parent before its children and the rearmost child first. The whole order is fixed
  // before painting starts, as the procedures may change the lists; windows gone by then are
  // skipped.
  std::function<void(HWND)> add = [&](HWND h) {
    all.push_back(h);
    if (Window* w = Rec(h)) {
      std::vector<HWND> kids = w->children;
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

// Moves the pixels of the client area straight on the screen, takes the pending update region and
// the children along, and invalidates what the move left bare.
void ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip) {
  Window* w = Rec(hwnd);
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
  // Only pixels of this window that can be seen are worth moving; those under another window
  // belong to that one.
  const Region src = Intersect(RegionOf(area), vis);
  Region moved = src;
  Offset(&moved, dx, dy);
  moved = Intersect(moved, RegionOf(cr));
  // Move the pixels.
  internal::Framebuffer& fb = internal::Screen();
  // Source and destination overlap, so pixels are read from a copy; reading from the screen would
  // pick up ones already moved.
  const std::vector<COLORREF> copy = fb.px;
  for (const RECT& r : Intersect(moved, vis).rects) {
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        // The loop runs over destinations and looks back for the source: with dy = -16 the pixel
        // for client row 10 comes from row 26.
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
  // Pixels not yet painted are moved like the others, so the part of the update region within the
  // area must go with them, or stale contents would stay at the new place.
  Region inside = Intersect(ps.update, RegionOf(area));
  Offset(&inside, dx, dy);
  ps.update = internal::Unite(internal::Subtract(ps.update, RegionOf(area)), Intersect(inside, RegionOf(cr)));
  // Children move along just when the whole client area is scrolled; with a rectangle given they
  // stay where they are.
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
  // What no moved pixel reached must be painted. Scrolling rows 0..100 by -16 fills 0..84 and
  // leaves 84..100. A place whose source was hidden counts as bare as well.
  const Region uncovered = internal::Subtract(RegionOf(area), moved);
  if (!uncovered.Empty()) internal::InvalidateTree(w, uncovered, true);
  internal::Kick();
}

BOOL ScrollDC(HDC hdc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, RECT* update_rect) {
  RECT r;
  if (scroll) r = *scroll;
  else if (!GetClipBox(hdc, &r)) return FALSE;
  // Without a clip rectangle the scrolled area is its own limit, so nothing is drawn outside it.
  RECT c = clip ? *clip : r;
  RECT area;
  IntersectRect(&area, &r, &c);
  const HDC mem = CreateCompatibleDC(hdc);
  // The pixels pass through a bitmap so that overlapping source and destination do no harm. The
  // size is at least 1 x 1 because the area may be empty.
  const HBITMAP bm = CreateBitmap(std::max(1, area.right - area.left), std::max(1, area.bottom - area.top), 1, 8, nullptr);
  const HGDIOBJ old = SelectObject(mem, bm);
  BitBlt(mem, 0, 0, area.right - area.left, area.bottom - area.top, hdc, area.left, area.top, SRCCOPY);
  // The extra clipping lasts for the one copy; restoring the DC gives the caller's clip region
  // back.
  SaveDC(hdc);
  IntersectClipRect(hdc, c.left, c.top, c.right, c.bottom);
  BitBlt(hdc, area.left + dx, area.top + dy, area.right - area.left, area.bottom - area.top, mem, 0, 0, SRCCOPY);
  RestoreDC(hdc, -1);
  SelectObject(mem, old);
  DeleteObject(bm);
  DeleteDC(mem);
  RECT moved = area;
  OffsetRect(&moved, dx, dy);
  IntersectRect(&moved, &moved, &c);
  // The bare part is only reported to the caller, who has to repaint it; unlike ScrollWindow this
  // invalidates nothing.
  Region un = internal::Subtract(RegionOf(area), RegionOf(moved));
  if (update) internal::SetRegionObject(update, un);
  if (update_rect) *update_rect = internal::Bounds(un);
  return TRUE;
}

// --- Menu bars and scroll bars ----------------------------------------------------------------------

void SetMenuBarHook(MenuBarItemsFn fn) { P().menu_items = fn; }
// The hooks belong to the calling thread's paint state, which this creates if need be.
void SetScrollBarHook(ScrollBarStateFn fn) { P().scroll_state = fn; }

// Lays the items out in one row, in window coordinates. Both drawing and hit testing use these
// rectangles, so a click lands on the item that is seen there.
std::vector<RECT> MenuBarItemRects(HWND hwnd) {
  std::vector<RECT> out;
  Window* w = Rec(hwnd);
  std::vector<MenuBarItem> items;
  if (!w || !HasMenuBar(w, &items)) return out;
  const int f = FrameWidth(w);
  const int y = f + (HasCaption(w) ? kCaptionBand : 0);
  const RECT wr = WindowScreenRect(w);
  int x = f;
  constexpr int kCharW = 8;
  for (const MenuBarItem& it : items) {
    int n = 0;
    for (size_t i = 0; i < it.text.size() && it.text[i] != '\t'; ++i) {
      // A single "&" marks the key letter and takes no room, while "&&" shows as one character.
      // "&File" counts 4, so it is 4 * 8 + 16 = 48 wide.
      if (it.text[i] == '&' && i + 1 < it.text.size() && it.text[i + 1] != '&') continue;
      if (it.text[i] == '&') ++i;
      ++n;
    }
    const int width = n * kCharW + 2 * kCharW;
    out.push_back(Rc(x, y, std::min<int>(x + width, wr.right - wr.left - f), y + kMenuBand - 1));
    x += width;
  }
  return out;
}

void RedrawMenuBar(HWND hwnd) {
  if (Window* w = Rec(hwnd)) internal::DrawNonClient(w);
}

// Gives the strip beside the client area, in window coordinates, that ClientInWindow has set aside
// for the bar; empty when the window lacks the style or is an icon.
RECT WindowScrollBarRect(HWND hwnd, int bar) {
  Window* w = Rec(hwnd);
  if (!w || w->minimized) return RECT{};
  const RECT wr = WindowScreenRect(w);
  const RECT c = ClientInWindow(w, wr.right - wr.left, wr.bottom - wr.top);
  if (bar == SB_VERT && (ScrollStyles(w) & WS_VSCROLL)) return Rc(c.right, c.top, c.right + kScroll, c.bottom);
  if (bar == SB_HORZ && (ScrollStyles(w) & WS_HSCROLL)) return Rc(c.left, c.bottom, c.right, c.bottom + kScroll);
  return RECT{};
}

// Works inward: face, black outline, a second outline for a default button, then the bevel.
// Raised, it has one light line at the top and left and two dark ones at the bottom and right;
// pressed, just a dark line at the top and left.
void DrawButtonFace(HDC hdc, const RECT* r, bool pressed, bool default_frame) {
  if (!r || IsRectEmpty(r)) return;
  RECT b = *r;
  FillRect(hdc, &b, SysColorBrush(COLOR_BTNFACE));
  FrameRect(hdc, &b, SysColorBrush(COLOR_WINDOWFRAME));
  if (default_frame) {
    InflateRect(&b, -1, -1);
    FrameRect(hdc, &b, SysColorBrush(COLOR_WINDOWFRAME));
  }
  InflateRect(&b, -1, -1);
  const HBRUSH hi = SysColorBrush(COLOR_BTNHIGHLIGHT), sh = SysColorBrush(COLOR_BTNSHADOW);
  if (pressed) {
    RECT t = Rc(b.left, b.top, b.right, b.top + 1), l = Rc(b.left, b.top, b.left + 1, b.bottom);
    FillRect(hdc, &t, sh);
    FillRect(hdc, &l, sh);
    return;
  }
  const RECT top = Rc(b.left, b.top, b.right - 1, b.top + 1), left = Rc(b.left, b.top, b.left + 1, b.bottom - 1);
  FillRect(hdc, &top, hi);
  FillRect(hdc, &left, hi);
  const RECT bot = Rc(b.left, b.bottom - 1, b.right, b.bottom), right = Rc(b.right - 1, b.top, b.right, b.bottom);
  const RECT bot2 = Rc(b.left + 1, b.bottom - 2, b.right - 1, b.bottom - 1),
             right2 = Rc(b.right - 2, b.top + 1, b.right - 1, b.bottom - 1);
  FillRect(hdc, &bot, sh);
  FillRect(hdc, &right, sh);
  FillRect(hdc, &bot2, sh);
  FillRect(hdc, &right2, sh);
}

void DrawScrollBar(HDC hdc, const RECT* rp, bool vertical, const ScrollBarState& st) {
  if (!rp || IsRectEmpty(rp)) return;
  const RECT r = *rp;
  const int len = vertical ? r.bottom - r.top : r.right - r.left;
  const int thick = vertical ? r.right - r.left : r.bottom - r.top;
  // On a bar too short for two square arrows they shrink to half its length each.
  const int arrow = std::min(thick, len / 2);
  FillRect(hdc, &r, st.shaft ? st.shaft : SysColorBrush(COLOR_SCROLLBAR));
  FrameRect(hdc, &r, SysColorBrush(COLOR_WINDOWFRAME));
  auto box = [&](int from) {
    return vertical ? Rc(r.left, r.top + from, r.right, r.top + from + arrow)
                    : Rc(r.left + from, r.top, r.left + from + arrow, r.bottom);
  };
  const HBRUSH ink = st.enabled ? GetStockObject(BLACK_BRUSH) : SysColorBrush(COLOR_GRAYTEXT);
  for (int end = 0; end < 2; ++end) {
    RECT b = box(end == 0 ? 0 : len - arrow);
    DrawButtonFace(hdc, &b, false, false);
    const int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    for (int i = 0; i < 4; ++i) {
      RECT t;
      if (vertical) {
        const int yy = end == 0 ? cy - 2 + i : cy + 1 - i;
        t = Rc(cx - i, yy, cx + i + 1, yy + 1);
      } else {
        const int xx = end == 0 ? cx - 2 + i : cx + 1 - i;
        t = Rc(xx, cy - i, xx + 1, cy + i + 1);
      }
      FillRect(hdc, &t, ink);
    }
  }
  // The way the thumb can travel: the length less both arrows and the thumb itself, which is as
  // long as the bar is thick. No thumb is drawn for a disabled bar, an empty range or when there
  // is no room.
  const int shaft = len - 2 * arrow - thick;
  if (!st.enabled || st.max <= st.min || shaft < 0) return;
  const int pos = std::clamp(st.pos, st.min, st.max);
  // A bar 100 long and 17 thick leaves 49 to travel; position 50 of 0..100 puts the thumb at 17 +
  // 24 = 41. The product is taken in 64 bits because a wide range could overflow an int.
  const int at = arrow + static_cast<int>(static_cast<long long>(shaft) * (pos - st.min) / (st.max - st.min));
  RECT thumb = box(at);
  if (vertical) thumb.bottom = static_cast<int16_t>(thumb.top + thick);
  else thumb.right = static_cast<int16_t>(thumb.left + thick);
  DrawButtonFace(hdc, &thumb, false, false);
}

// Names the part of the window under a screen point, testing from the outside in: frame, caption
// with its boxes, menu bar, scroll bars. The default WM_NCHITTEST answers with it.
int NonClientHitTest(HWND hwnd, POINT pt) {
  Window* w = Rec(hwnd);
  if (!w) return HTNOWHERE;
  const RECT wr = WindowScreenRect(w);
  if (!PtInRect(&wr, pt)) return HTNOWHERE;
  // The whole icon acts as a caption.
  if (!IsChild(w) && w->minimized) return HTCAPTION;
  const RECT cs = ClientScreenRect(w);
  if (PtInRect(&cs, pt)) return HTCLIENT;
  const int x = pt.x - wr.left, y = pt.y - wr.top;
  const int width = wr.right - wr.left, height = wr.bottom - wr.top;
  const int f = FrameWidth(w);
  if (x < f || y < f || x >= width - f || y >= height - f) {
    if (!(w->style & WS_THICKFRAME) || w->maximized) return HTBORDER;
    // A corner reaches along both edges as far as the notches DrawNonClient draws. With f = 4 it
    // is 23 pixels: 10, 2 is the top left corner, while 2, 50 on a window 300 high is the left
    // edge.
    const int corner = kCaptionBand + f;
    const bool l = x < corner, r = x >= width - corner, t = y < corner, b = y >= height - corner;
    if (y < f) return l ? HTTOPLEFT : r ? HTTOPRIGHT : HTTOP;
    if (y >= height - f) return l ? HTBOTTOMLEFT : r ? HTBOTTOMRIGHT : HTBOTTOM;
    if (x < f) return t ? HTTOPLEFT : b ? HTBOTTOMLEFT : HTLEFT;
    return t ? HTTOPRIGHT : b ? HTBOTTOMRIGHT : HTRIGHT;
  }
  if (HasCaption(w) && y < f + kCaptionBand) {
    const int box = GetSystemMetrics(SM_CXSIZE);
    if ((w->style & WS_SYSMENU) && x < f + box) return HTSYSMENU;
    int right = width - f;
    const bool boxes = !IsChild(w) && (w->style & WS_CAPTION) == WS_CAPTION;
    if (boxes && (w->style & WS_MAXIMIZEBOX)) {
      if (x >= right - box) return HTMAXBUTTON;
      // Without a maximize box the minimize box moves to the right end, so the edge is shifted
      // just when the first one is there.
      right -= box;
    }
    if (boxes && (w->style & WS_MINIMIZEBOX) && x >= right - box) return HTMINBUTTON;
    return HTCAPTION;
  }
  for (const RECT& m : MenuBarItemRects(hwnd)) {
    if (y >= m.top && y <= m.bottom) return HTMENU;
  }
  if (HasMenuBar(w, nullptr) && y < f + (HasCaption(w) ? kCaptionBand : 0) + kMenuBand) return HTMENU;
  RECT v = WindowScrollBarRect(hwnd, SB_VERT), h = WindowScrollBarRect(hwnd, SB_HORZ);
  // The scroll bar rectangles are in window coordinates, so the point must be too.
  const POINT wp = MakePoint(x, y);
  if (PtInRect(&v, wp)) return HTVSCROLL;
  if (PtInRect(&h, wp)) return HTHSCROLL;
  // What remains is mainly the square between the two scroll bars, which works as a size box on a
  // window with a sizing frame.
  return (w->style & WS_THICKFRAME) ? HTSIZE : HTNOWHERE;
}

}  // namespace win
