// Document windows: captioned child windows with minimize and maximize boxes, maximized
// inside their parent's client area (WM_GETMINMAXINFO says where, in the parent's client
// coordinates), minimized to icon slots at the bottom of the parent's client area.
#include <algorithm>
#include <vector>

#include "platform/win16/gdi.h"
#include "platform/win16/internal.h"
#include "platform/win16/paint_internal.h"

namespace win::internal {

namespace {
// Null when the handle has no record, which callers test for before use.
Window* Rec(HWND h) { return FindWindowRec(h); }
}  // namespace

bool IsDocumentWindow(const Window* w) {
  // WS_CAPTION is made of two bits (WS_BORDER and WS_DLGFRAME), so the comparison asks for both; a
  // plain border alone does not count.
  return w && (w->style & WS_CHILD) && (w->style & WS_CAPTION) == WS_CAPTION;
}

// Fills in defaults, lets the window's procedure change them, then copies out the result. With a
// 640x400 parent client area and a frame of 4, the default is 648x408 at (-4, -4), which puts the
// frame just outside the visible area.
bool AskChildMinMaxInfo(HWND hwnd, MINMAXINFO* out) {
  Window* w = Rec(hwnd);
  if (!w || !out) return false;
  Window* p = Rec(w->parent);
  const RECT pc = p ? ClientScreenRect(p) : RECT{};
  const int fx = (w->style & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME) : GetSystemMetrics(SM_CXBORDER);
  const int fy = (w->style & WS_THICKFRAME) ? GetSystemMetrics(SM_CYFRAME) : GetSystemMetrics(SM_CYBORDER);
  MINMAXINFO m;
  m.ptMaxSize = MakePoint(pc.right - pc.left + 2 * fx, pc.bottom - pc.top + 2 * fy);
  m.ptMaxPosition = MakePoint(-fx, -fy);
  m.ptMinTrackSize = MakePoint(GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK));
  m.ptMaxTrackSize = m.ptMaxSize;
  SendMessage(hwnd, WM_GETMINMAXINFO, 0, static_cast<LPARAM>(FarPtrFrom(&m)));
  *out = m;
  // The message runs the window's own code, which may destroy the window. The handle is looked up
  // again for that reason, and w must not be used after the send.
  return Rec(hwnd) != nullptr;
}

// Slots run left to right and rows stack upwards from the bottom. With a width of 300 and a
// spacing of 75 there are 4 per row, so slot 5 is column 1 of the second row up. The result is in
// the same coordinates as parent_client.
RECT ChildIconRect(Window* w, const RECT& parent_client) {
  // The slot: the window's place among its minimized siblings, in window order.
  int slot = 0;
  Window* p = Rec(w->parent);
  if (p) {
    for (HWND h : p->children) {
      if (h == w->handle) break;
      Window* o = Rec(h);
      if (o && o->minimized && IsDocumentWindow(o)) ++slot;
    }
  }
  const int sx = GetSystemMetrics(SM_CXICONSPACING), sy = GetSystemMetrics(SM_CYICONSPACING);
  const int width = parent_client.right - parent_client.left, height = parent_client.bottom - parent_client.top;
  // At least one column, or a parent narrower than the spacing would make the divisions below
  // divide by zero.
  const int per_row = std::max(1, width / sx);
  const int col = slot % per_row, row = slot / per_row;
  const int icon_w = GetSystemMetrics(SM_CXICON), icon_h = GetSystemMetrics(SM_CYICON);
  const int x = parent_client.left + col * sx + (sx - icon_w) / 2;
  const int y = parent_client.top + height - (row + 1) * sy + (sy - icon_h) / 4;
  return MakeRect(x, y, x + icon_w, y + icon_h);
}

// Measures with whatever font is selected in dc, so the caller selects the title font first. The
// result is in the coordinates of ClientScreenRect, not relative to the parent.
RECT ChildIconTitleRect(HDC dc, Window* w) {
  Window* p = Rec(w->parent);
  const RECT pc = p ? ClientScreenRect(p) : RECT{};
  const RECT ir = ChildIconRect(w, pc);
  RECT text = MakeRect(0, 0, GetSystemMetrics(SM_CXICONSPACING) - 4, 0);
  DrawText(dc, w->title.c_str(), -1, &text, kIconTitleFormat | DT_CALCRECT);
  const int room = std::max(0, static_cast<int>(pc.right - pc.left));
  const int width = std::min<int>(text.right - text.left + 4, room);
  int left = (ir.left + ir.right - width) / 2;
  // Keeps the title inside the parent: centred at 90 in a parent that starts at 100, it moves to
  // 100. The width was capped to the room above, so the upper bound does not fall below the lower
  // one, as std::clamp requires.
  left = std::clamp(left, static_cast<int>(pc.left), static_cast<int>(pc.right) - width);
  return MakeRect(left, ir.bottom + 2, left + width, ir.bottom + 2 + (text.bottom - text.top));
}

void DrawChildIconTitles(Window* parent, HDC dc) {
  if (!parent || !dc) return;
  const RECT pc = ClientScreenRect(parent);
  const int saved = SaveDC(dc);
  SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  // Walks a copy of the list and looks up each handle afresh.
  const std::vector<HWND> kids = parent->children;
  for (HWND h : kids) {
    Window* o = Rec(h);
    if (!o || !o->visible || !o->minimized || !IsDocumentWindow(o) || o->destroying) continue;
    RECT box = ChildIconTitleRect(dc, o);
    // From screen to client coordinates, which this dc draws in.
    OffsetRect(&box, -pc.left, -pc.top);
    if (IsRectEmpty(&box)) continue;
    FillRect(dc, &box, SysColorBrush(COLOR_WINDOW));
    DrawText(dc, o->title.c_str(), -1, &box, kIconTitleFormat);
  }
  RestoreDC(dc, saved);
}

}  // namespace win::internal
