// Frames: drawing a window's frame, caption and its boxes (the non-client area's drawing, with
// the menu bar and scroll bars drawn by their own modules), minimized windows as icons with
// their titles on the desktop, the desktop itself, and hit testing by the system's rules.
#include <algorithm>
#include <string>

#include "platform/win16/dialog_internal.h"
#include "platform/win16/paint_internal.h"

namespace win {

namespace internal {

namespace {
Window* Rec(HWND h) { return FindWindowRec(h); }

// Each icon slot holds the icon near its top and room for three lines of title below it.
constexpr int kIconTop = 2;
}  // namespace

RECT IconSlotRect(Window* w) {
  internal::PaintState& ps = internal::PaintOf(w->handle);
  if (ps.icon_slot < 0) {
    std::vector<bool> used;
    for (auto& [h, st] : Painting().windows) {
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
  const int col = ps.icon_slot % per_row, row = ps.icon_slot / per_row;
  const int icon_w = GetSystemMetrics(SM_CXICON);
  const int x = col * sx + (sx - icon_w) / 2;
  const int y = GetSystemMetrics(SM_CYSCREEN) - (row + 1) * sy + kIconTop;
  return MakeRect(x, y, x + icon_w, y + GetSystemMetrics(SM_CYICON));
}

// The title under a minimized window's icon, in screen coordinates: its words wrapped onto as
// many lines as the icon spacing's width needs, each line centred; the box as wide as the
// longest line, centred under the icon, moved in from an edge of the screen it would cross and
// cut at the screen's width. `dc` has the icon-title font selected.
RECT IconTitleRect(HDC dc, Window* w) {
  const RECT ir = IconSlotRect(w);
  RECT text = MakeRect(0, 0, GetSystemMetrics(SM_CXICONSPACING) - 4, 0);
  DrawText(dc, w->title.c_str(), -1, &text, kIconTitleFormat | DT_CALCRECT);
  const int screen = GetSystemMetrics(SM_CXSCREEN);
  const int width = std::min<int>(text.right - text.left + 4, screen);
  int left = (ir.left + ir.right - width) / 2;
  left = std::clamp(left, 0, screen - width);
  return MakeRect(left, ir.bottom + 2, left + width, ir.bottom + 2 + (text.bottom - text.top));
}

void DrawDesktop(const Region& area) {
  Region vis = Intersect(area, RegionOf(MakeRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN))));
  for (HWND h : S().top_level) {
    Window* o = Rec(h);
    if (o && o->visible) vis = Subtract(vis, RegionOf(WindowScreenRect(o)));
  }
  const HDC dc = GetDC(0);
  const HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  SetRegionObject(rgn, vis);
  SelectClipRgn(dc, rgn);
  DeleteObject(rgn);
  const RECT all = MakeRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  FillRect(dc, &all, SysColorBrush(COLOR_BACKGROUND));
  // Icon titles of minimized windows.
  SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
  for (HWND h : S().top_level) {
    Window* o = Rec(h);
    if (!o || !o->visible || !o->minimized || IsChildWindow(o)) continue;
    const bool active = GetActiveWindow() == h;
    RECT box = IconTitleRect(dc, o);
    if (active) FillRect(dc, &box, SysColorBrush(COLOR_ACTIVECAPTION));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, active ? GetSysColor(COLOR_CAPTIONTEXT) : RGB(0, 0, 0));
    DrawText(dc, o->title.c_str(), -1, &box, kIconTitleFormat);
  }
  ReleaseDC(0, dc);
}

void DrawNonClient(Window* w) {
  if (!ShownOnScreen(w)) return;
  const HWND h = w->handle;
  const HDC dc = GetWindowDC(h);
  const RECT wr = WindowScreenRect(w);
  const int width = wr.right - wr.left, height = wr.bottom - wr.top;
  // An MDI child's caption shows whether it is its client's active child in an active frame.
  const bool active = GetActiveWindow() == h || IsActiveMdiChild(h);
  if (IsDocumentWindow(w) && w->minimized) {
    // A minimized document window is its class's icon (or an empty framed box) in its slot.
    const HICON icon = w->cls ? w->cls->wc.hIcon : 0;
    const RECT r = MakeRect(0, 0, width, height);
    FillRect(dc, &r, SysColorBrush(COLOR_WINDOW));
    if (icon) DrawIcon(dc, 0, 0, icon);
    else FrameRect(dc, &r, SysColorBrush(COLOR_WINDOWFRAME));
    ReleaseDC(h, dc);
    // Its title below, drawn by the parent as its painting ends: the parent repaints the
    // title's place (and that of an older, longer one).
    const HDC sdc = GetDC(0);
    SelectObject(sdc, GetStockObject(ANSI_VAR_FONT));
    const RECT title = ChildIconTitleRect(sdc, w);
    ReleaseDC(0, sdc);
    PaintState& ps = PaintOf(h);
    const RECT old = ps.last_title;
    ps.last_title = title;
    if (!IsRectEmpty(&old) && !EqualRect(&old, &title)) ExposeScreenArea(old, h);
    ExposeScreenArea(title, h);
    return;
  }
  if (!IsChildWindow(w) && w->minimized) {
    const HICON icon = w->cls ? w->cls->wc.hIcon : 0;
    const RECT r = MakeRect(0, 0, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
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
    Region area = RegionOf(MakeRect(std::min<int>(title.left, wr.left), wr.bottom, std::max<int>(title.right, wr.right),
                              title.bottom));
    PaintState& ps = PaintOf(h);
    if (!IsRectEmpty(&ps.last_title)) area = Unite(area, RegionOf(ps.last_title));
    ps.last_title = title;
    DrawDesktop(area);
    return;
  }
  const RECT client = ClientInWindow(w, width, height);
  ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
  const HBRUSH frame_line = SysColorBrush(COLOR_WINDOWFRAME);
  const int f = FrameWidth(w);
  RECT r = MakeRect(0, 0, width, height);
  if (f == 1) {
    FrameRect(dc, &r, frame_line);
  } else if (f > 1) {
    const bool thick = (w->style & WS_THICKFRAME) != 0;
    const HBRUSH band = thick ? SysColorBrush(active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER)
                              : SysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    FillRect(dc, &r, band);
    FrameRect(dc, &r, frame_line);
    RECT in = MakeRect(f - 1, f - 1, width - f + 1, height - f + 1);
    FrameRect(dc, &in, frame_line);
    if (thick) {
      // The sizing notches, one caption height from each corner.
      const int n = CaptionBand() + f;
      const RECT notches[] = {MakeRect(n, 0, n + 1, f),
                              MakeRect(width - n - 1, 0, width - n, f),
                              MakeRect(n, height - f, n + 1, height),
                              MakeRect(width - n - 1, height - f, width - n, height),
                              MakeRect(0, n, f, n + 1),
                              MakeRect(width - f, n, width, n + 1),
                              MakeRect(0, height - n - 1, f, height - n),
                              MakeRect(width - f, height - n - 1, width, height - n)};
      for (const RECT& k : notches) FillRect(dc, &k, frame_line);
    }
  }
  const int inner_l = f, inner_r = width - f;
  int y = f;
  if (HasCaption(w)) {
    RECT cap = MakeRect(inner_l, y, inner_r, y + CaptionBand() - 1);
    FillRect(dc, &cap, SysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    RECT line = MakeRect(inner_l, y + CaptionBand() - 1, inner_r, y + CaptionBand());
    FillRect(dc, &line, frame_line);
    int left = inner_l, right = inner_r;
    // The boxes are SM_CXSIZE x SM_CYSIZE; their marks sit about the middle row.
    const int box = GetSystemMetrics(SM_CXSIZE), box_h = GetSystemMetrics(SM_CYSIZE);
    const int mid = y + box_h / 2 - 1;
    if (w->style & WS_SYSMENU) {
      RECT sb = MakeRect(left, y, left + box, y + box_h);
      FillRect(dc, &sb, SysColorBrush(COLOR_BTNFACE));
      RECT sep = MakeRect(left + box, y, left + box + 1, y + box_h);
      FillRect(dc, &sep, frame_line);
      RECT bar = MakeRect(left + 3, mid, left + box - 4, mid + 3);
      RECT shadow = bar;
      OffsetRect(&shadow, 1, 1);
      FillRect(dc, &shadow, SysColorBrush(COLOR_BTNSHADOW));
      FillRect(dc, &bar, GetStockObject(WHITE_BRUSH));
      FrameRect(dc, &bar, frame_line);
      left += box + 1;
    }
    auto triangle = [&](int cx, int cy, bool up) {
      const HBRUSH black = GetStockObject(BLACK_BRUSH);
      for (int i = 0; i < 4; ++i) {
        const int yy = up ? cy - 2 + i : cy + 1 - i;
        RECT t = MakeRect(cx - i, yy, cx + i + 1, yy + 1);
        FillRect(dc, &t, black);
      }
    };
    if ((!IsChildWindow(w) || IsDocumentWindow(w)) && (w->style & WS_MAXIMIZEBOX) && (w->style & WS_CAPTION) == WS_CAPTION) {
      RECT b = MakeRect(right - box, y, right, y + box_h);
      DrawButtonFace(dc, &b, false, false);
      if (w->maximized) {
        triangle(right - box / 2 - 1, mid - 3, true);
        triangle(right - box / 2 - 1, mid + 3, false);
      } else {
        triangle(right - box / 2 - 1, mid, true);
      }
      right -= box;
    }
    if ((!IsChildWindow(w) || IsDocumentWindow(w)) && (w->style & WS_MINIMIZEBOX) && (w->style & WS_CAPTION) == WS_CAPTION) {
      RECT b = MakeRect(right - box, y, right, y + box_h);
      DrawButtonFace(dc, &b, false, false);
      triangle(right - box / 2 - 1, mid, false);
      right -= box;
    }
    RECT text = MakeRect(left, y, right, y + CaptionBand() - 1);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    DrawText(dc, w->title.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    y += CaptionBand();
  }
  if (HasMenuBar(w, nullptr)) {
    DrawMenuBarBand(dc, w, y, inner_l, inner_r);
  }
  DrawWindowScrollBars(dc, w, client);
  ReleaseDC(h, dc);
}

}  // namespace internal

using namespace internal;

int NonClientHitTest(HWND hwnd, POINT pt) {
  Window* w = Rec(hwnd);
  if (!w) return HTNOWHERE;
  const RECT wr = WindowScreenRect(w);
  if (!PtInRect(&wr, pt)) return HTNOWHERE;
  if (!IsChildWindow(w) && w->minimized) return HTCAPTION;
  const RECT cs = ClientScreenRect(w);
  if (PtInRect(&cs, pt)) return HTCLIENT;
  const int x = pt.x - wr.left, y = pt.y - wr.top;
  const int width = wr.right - wr.left, height = wr.bottom - wr.top;
  const int f = FrameWidth(w);
  if (x < f || y < f || x >= width - f || y >= height - f) {
    if (!(w->style & WS_THICKFRAME) || w->maximized) return HTBORDER;
    const int corner = CaptionBand() + f;
    const bool l = x < corner, r = x >= width - corner, t = y < corner, b = y >= height - corner;
    if (y < f) return l ? HTTOPLEFT : r ? HTTOPRIGHT : HTTOP;
    if (y >= height - f) return l ? HTBOTTOMLEFT : r ? HTBOTTOMRIGHT : HTBOTTOM;
    if (x < f) return t ? HTTOPLEFT : b ? HTBOTTOMLEFT : HTLEFT;
    return t ? HTTOPRIGHT : b ? HTBOTTOMRIGHT : HTRIGHT;
  }
  if (HasCaption(w) && y < f + CaptionBand()) {
    const int box = GetSystemMetrics(SM_CXSIZE);
    if ((w->style & WS_SYSMENU) && x < f + box) return HTSYSMENU;
    int right = width - f;
    const bool boxes = (w->style & WS_CAPTION) == WS_CAPTION;   // top-level and document windows
    if (boxes && (w->style & WS_MAXIMIZEBOX)) {
      if (x >= right - box) return HTMAXBUTTON;
      right -= box;
    }
    if (boxes && (w->style & WS_MINIMIZEBOX) && x >= right - box) return HTMINBUTTON;
    return HTCAPTION;
  }
  for (const RECT& m : MenuBarItemRects(hwnd)) {
    if (y >= m.top && y <= m.bottom) return HTMENU;
  }
  if (HasMenuBar(w, nullptr) && y < f + (HasCaption(w) ? CaptionBand() : 0) + MenuBand()) return HTMENU;
  RECT v = WindowScrollBarRect(hwnd, SB_VERT), h = WindowScrollBarRect(hwnd, SB_HORZ);
  const POINT wp = MakePoint(x, y);
  if (PtInRect(&v, wp)) return HTVSCROLL;
  if (PtInRect(&h, wp)) return HTHSCROLL;
  return (w->style & WS_THICKFRAME) ? HTSIZE : HTNOWHERE;
}

}  // namespace win
