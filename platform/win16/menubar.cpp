// Menu bars: the band under a window's caption, its items laid out by their text as the system
// font draws it, drawing the bar and DrawMenuBar's redrawing. The items and their states come
// from the menu module through its hook.
#include <algorithm>
#include <string>

#include "platform/win16/paint_internal.h"

namespace win {

namespace internal {

namespace {

// An item's text as the bar shows it: up to a tab, "&" prefixes as DrawText reads them.
std::string BarText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size() && text[i] != '\t'; ++i) {
    if (text[i] == '&') {
      if (i + 1 >= text.size() || text[i + 1] != '&') continue;
      ++i;
    }
    out += text[i];
  }
  return out;
}

std::string UpToTab(const std::string& text) { return text.substr(0, text.find('\t')); }

}  // namespace

bool HasMenuBar(const Window* w, std::vector<MenuBarItem>* items) {
  if (IsChildWindow(w) || !Painting().menu_items) return false;
  std::vector<MenuBarItem> local;
  return Painting().menu_items(w->handle, items ? items : &local);
}

void DrawMenuBarBand(HDC dc, Window* w, int y, int left, int right) {
  std::vector<MenuBarItem> items;
  if (!HasMenuBar(w, &items)) return;
  RECT bar = MakeRect(left, y, right, y + MenuBand() - 1);
  FillRect(dc, &bar, SysColorBrush(COLOR_MENU));
  RECT line = MakeRect(left, y + MenuBand() - 1, right, y + MenuBand());
  FillRect(dc, &line, SysColorBrush(COLOR_WINDOWFRAME));
  const std::vector<RECT> rects = MenuBarItemRects(w->handle);
  const HGDIOBJ old_font = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; i < items.size() && i < rects.size(); ++i) {
    RECT ir = rects[i];
    const bool hilite = (items[i].state & 0x80) != 0;
    const bool gray = (items[i].state & 0x03) != 0;
    if (hilite) FillRect(dc, &ir, SysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(hilite ? COLOR_HIGHLIGHTTEXT : gray ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
    const std::string text = UpToTab(items[i].text);
    DrawText(dc, text.c_str(), -1, &ir, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  SelectObject(dc, old_font);
}

}  // namespace internal

using namespace internal;

void SetMenuBarHook(MenuBarItemsFn fn) { Painting().menu_items = fn; }

// Each item is as wide as its text in the system font, with an average character's width of
// space on either side; items that pass the frame are cut at it.
std::vector<RECT> MenuBarItemRects(HWND hwnd) {
  std::vector<RECT> out;
  Window* w = FindWindowRec(hwnd);
  std::vector<MenuBarItem> items;
  if (!w || !HasMenuBar(w, &items)) return out;
  const int f = FrameWidth(w);
  const int y = f + (HasCaption(w) ? CaptionBand() : 0);
  const RECT wr = WindowScreenRect(w);
  const HDC dc = GetDC(0);
  const HGDIOBJ old_font = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  int x = f;
  for (const MenuBarItem& it : items) {
    const std::string text = BarText(it.text);
    SIZE size;
    GetTextExtentPoint(dc, text.c_str(), static_cast<int>(text.size()), &size);
    const int width = size.cx + 2 * tm.tmAveCharWidth;
    out.push_back(MakeRect(x, y, std::min<int>(x + width, wr.right - wr.left - f), y + MenuBand() - 1));
    x += width;
  }
  SelectObject(dc, old_font);
  ReleaseDC(0, dc);
  return out;
}

void RedrawMenuBar(HWND hwnd) {
  if (Window* w = FindWindowRec(hwnd)) DrawNonClient(w);
}

}  // namespace win
