// The menu loop (see menu.h): menu bars, system menus and TrackPopupMenu driven by the keyboard
// and the mouse, with their pop-ups drawn as windows of class "#32768".
//
// State: the loop has a root (a window's bar, whose entries are the system menu, when the window
// has one, followed by the bar's items; or the pop-up of TrackPopupMenu) and a stack of open
// pop-ups, innermost last, each with its highlighted item (-1 none).
//
//   bar selected --Down/Enter/letter--> pop-up open --Right on a pop-up item--> cascade open
//        ^  |                              |  ^                                    |
//        |  +--Esc/Alt/click outside--> closed (no command)          <--Left/Esc---+
//        +---------Esc-----------------+  +--Enter/letter on an item--> closed, command posted
#include <algorithm>
#include <climits>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog_internal.h"
#include "platform/win16/gdi.h"
#include "platform/win16/internal.h"
#include "platform/win16/menu.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"

namespace win {

namespace internal {

struct MenuLevel {
  HMENU menu = 0;
  int sel = -1;                     // the highlighted item, -1 none
  HWND window = 0;                  // its "#32768" window
  bool system = false;              // the system menu or a pop-up of it
};

struct MenuLoop {
  HWND owner = 0;                   // the window that gets the messages and the command
  HMENU bar = 0;                    // 0: no bar (none, an icon, or a tracked pop-up)
  HMENU sys = 0;                    // the system menu when reachable
  bool tracked = false;             // TrackPopupMenu: the root is open[0], never closed by Esc alone
  int bar_sel = INT_MIN;            // the bar entry highlighted (INT_MIN none; -1 the system menu)
  std::vector<MenuLevel> open;
  bool done = false;
  bool chose = false;
  UINT cmd = 0;
  bool cmd_system = false;
  bool mouse = false;               // the last highlight came from the mouse
  bool redispatch = false;          // the message that ended the loop goes on to its window
  MSG last{};
};

void DestroyMenuLoop(MenuLoop* loop) { delete loop; }

}  // namespace internal

using internal::MenuItem;
using internal::MenuLevel;
using internal::MenuLoop;
using internal::MenuRec;
using internal::Ui;

namespace {

constexpr int kCheckColumn = 16;    // room for the check mark left of the text
constexpr int kSeparatorHeight = 8;

MenuRec* Rec(HMENU h) {
  auto& m = Ui().menus;
  auto it = m.find(h);
  return it == m.end() || h == 0 ? nullptr : &it->second;
}

MenuLoop* Loop() { return Ui().menu_loop.get(); }

bool Gray(UINT flags) { return (flags & (MF_GRAYED | MF_DISABLED)) != 0; }

HWND TopLevel(HWND h) {
  while (h && (GetWindowLong(h, GWL_STYLE) & WS_CHILD)) h = GetParent(h);
  return h;
}

// The character after a single "&", lower-cased; 0 when none.
char Mnemonic(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(AnsiLowerChar(static_cast<unsigned char>(text[i + 1])));
  }
  return 0;
}

// --- Layout and drawing of the pop-up windows ------------------------------------------------------

struct PopupLayout {
  std::vector<RECT> items;          // client coordinates
  int width = 0, height = 0;        // the client area
};

PopupLayout Layout(HMENU menu) {
  PopupLayout out;
  MenuRec* r = Rec(menu);
  if (!r) return out;
  const HDC dc = GetDC(0);
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  const int row = tm.tmHeight + 2;
  int text_w = 0, accel_w = 0;
  for (const MenuItem& it : r->items) {
    if (it.flags & MF_SEPARATOR) continue;
    const std::string plain = internal::PlainMenuText(it.text);
    text_w = std::max<int>(text_w, LOWORD(GetTextExtent(dc, plain.c_str(), static_cast<int>(plain.size()))));
    const size_t tab = it.text.find('\t');
    if (tab != std::string::npos) {
      const std::string acc = it.text.substr(tab + 1);
      accel_w = std::max<int>(accel_w, LOWORD(GetTextExtent(dc, acc.c_str(), static_cast<int>(acc.size()))));
    }
  }
  ReleaseDC(0, dc);
  out.width = kCheckColumn + text_w + (accel_w ? 2 * tm.tmAveCharWidth + accel_w : 0) + kCheckColumn;
  int y = 0;
  for (const MenuItem& it : r->items) {
    const int h = (it.flags & MF_SEPARATOR) ? kSeparatorHeight : row;
    out.items.push_back(RECT{0, static_cast<int16_t>(y), static_cast<int16_t>(out.width),
                             static_cast<int16_t>(y + h)});
    y += h;
  }
  out.height = y;
  return out;
}

const MenuLevel* LevelOfWindow(HWND h) {
  MenuLoop* l = Loop();
  if (!l) return nullptr;
  for (const MenuLevel& lv : l->open) {
    if (lv.window == h) return &lv;
  }
  return nullptr;
}

void PaintPopup(HWND h) {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(h, &ps);
  const MenuLevel* lv = LevelOfWindow(h);
  MenuRec* r = lv ? Rec(lv->menu) : nullptr;
  RECT all;
  GetClientRect(h, &all);
  FillRect(dc, &all, SysColorBrush(COLOR_MENU));
  if (r) {
    const PopupLayout lay = Layout(lv->menu);
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < r->items.size() && i < lay.items.size(); ++i) {
      const MenuItem& it = r->items[i];
      RECT ir = lay.items[i];
      if (it.flags & MF_SEPARATOR) {
        RECT line{ir.left, static_cast<int16_t>(ir.top + kSeparatorHeight / 2 - 1), ir.right,
                  static_cast<int16_t>(ir.top + kSeparatorHeight / 2)};
        FillRect(dc, &line, SysColorBrush(COLOR_MENUTEXT));
        continue;
      }
      const bool hilite = lv->sel == static_cast<int>(i);
      if (hilite) FillRect(dc, &ir, SysColorBrush(COLOR_HIGHLIGHT));
      const COLORREF ink = GetSysColor(hilite ? COLOR_HIGHLIGHTTEXT : Gray(it.flags) ? COLOR_GRAYTEXT : COLOR_MENUTEXT);
      SetTextColor(dc, ink);
      if (it.flags & MF_CHECKED) {
        const HPEN pen = CreatePen(PS_SOLID, 1, ink);
        const HGDIOBJ old = SelectObject(dc, pen);
        const int mid = (ir.top + ir.bottom) / 2;
        for (int d = 0; d < 2; ++d) {
          MoveTo(dc, 4, mid + d - 1);
          LineTo(dc, 7, mid + d + 2);
          LineTo(dc, 13, mid + d - 4);
        }
        SelectObject(dc, old);
        DeleteObject(pen);
      }
      std::string text = it.text, accel;
      const size_t tab = text.find('\t');
      if (tab != std::string::npos) {
        accel = text.substr(tab + 1);
        text.resize(tab);
      }
      RECT tr{static_cast<int16_t>(ir.left + kCheckColumn), ir.top,
              static_cast<int16_t>(ir.right - kCheckColumn), ir.bottom};
      DrawText(dc, text.c_str(), -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
      if (!accel.empty()) DrawText(dc, accel.c_str(), -1, &tr, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      if (it.flags & MF_POPUP) {   // the cascade arrow
        const int mid = (ir.top + ir.bottom) / 2;
        for (int d = 0; d < 4; ++d) {
          RECT a{static_cast<int16_t>(ir.right - 10 + d), static_cast<int16_t>(mid - 3 + d),
                 static_cast<int16_t>(ir.right - 9 + d), static_cast<int16_t>(mid + 4 - d)};
          FillRect(dc, &a, SysColorBrush(hilite ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
        }
      }
    }
  }
  EndPaint(h, &ps);
}

LRESULT MenuWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: PaintPopup(h); return 0;
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProc(h, msg, wp, lp);
  }
}

// Creates the (hidden) window of a pop-up at a screen point (its top-left), kept on the screen.
HWND ShowPopup(HMENU menu, int x, int y) {
  const PopupLayout lay = Layout(menu);
  const int cx = lay.width + 2, cy = lay.height + 2;   // a one-pixel border
  x = std::max(0, std::min(x, GetSystemMetrics(SM_CXSCREEN) - cx));
  y = std::max(0, std::min(y, GetSystemMetrics(SM_CYSCREEN) - cy));
  return CreateWindowEx(0, "#32768", "", WS_POPUP | WS_BORDER, x, y, cx, cy, 0, 0, 0, nullptr);
}

void Repaint(HWND h) {
  if (!IsWindow(h)) return;
  InvalidateRect(h, nullptr, FALSE);
  UpdateWindow(h);
}

// --- The loop's steps ----------------------------------------------------------------------------

UINT SysFlag(const MenuLevel& lv) { return lv.system ? MF_SYSMENU : 0; }
UINT MouseFlag(const MenuLoop* l) { return l->mouse ? MF_MOUSESELECT : 0; }

// Bar entries: the system menu (when reachable) first, then the bar's items.
int BarCount(const MenuLoop* l) {
  MenuRec* r = Rec(l->bar);
  return (l->sys ? 1 : 0) + (r ? static_cast<int>(r->items.size()) : 0);
}
// Entry -1 is the system menu; 0.. the bar's items.
int EntryAt(const MenuLoop* l, int slot) { return l->sys ? slot - 1 : slot; }
int SlotOf(const MenuLoop* l, int entry) { return l->sys ? entry + 1 : entry; }

void SetBarHilite(MenuLoop* l, int entry, bool on) {
  MenuRec* r = Rec(l->bar);
  if (!r || entry < 0 || entry >= static_cast<int>(r->items.size())) return;
  MenuItem& it = r->items[static_cast<size_t>(entry)];
  it.flags = on ? (it.flags | MF_HILITE) : (it.flags & ~MF_HILITE);
  DrawMenuBar(l->owner);
}

void SelectBar(MenuLoop* l, int entry) {
  if (l->bar_sel != INT_MIN) SetBarHilite(l, l->bar_sel, false);
  l->bar_sel = entry;
  if (entry == -1) {
    SendMessage(l->owner, WM_MENUSELECT, l->sys,
                MAKELPARAM(static_cast<WORD>(MF_POPUP | MF_SYSMENU | MouseFlag(l)), l->sys));
    return;
  }
  SetBarHilite(l, entry, true);
  const MenuItem it = Rec(l->bar)->items[static_cast<size_t>(entry)];
  SendMessage(l->owner, WM_MENUSELECT, it.id,
              MAKELPARAM(static_cast<WORD>((it.flags & ~MF_HILITE) | MouseFlag(l)), l->bar));
}

void SelectItem(MenuLoop* l, size_t level, int index) {
  if (level >= l->open.size()) return;
  MenuLevel& lv = l->open[level];
  lv.sel = index;
  MenuRec* r = Rec(lv.menu);
  if (r && index >= 0 && index < static_cast<int>(r->items.size())) {
    const MenuItem it = r->items[static_cast<size_t>(index)];
    const HMENU menu = lv.menu;
    const UINT flags = (it.flags & ~MF_HILITE) | SysFlag(lv) | MouseFlag(l);
    SendMessage(l->owner, WM_MENUSELECT, (it.flags & MF_SEPARATOR) ? 0 : it.id,
                MAKELPARAM(static_cast<WORD>(flags), menu));
  }
  if (level < l->open.size()) Repaint(l->open[level].window);
}

// The next item of a pop-up that is no separator, from `from` in `dir` steps, wrapping.
int NextItem(HMENU menu, int from, int dir) {
  MenuRec* r = Rec(menu);
  if (!r || r->items.empty()) return -1;
  const int n = static_cast<int>(r->items.size());
  int i = from;
  for (int k = 0; k < n; ++k) {
    i = i < 0 ? (dir > 0 ? 0 : n - 1) : ((i + dir) % n + n) % n;
    if (!(r->items[static_cast<size_t>(i)].flags & MF_SEPARATOR)) return i;
  }
  return -1;
}

void CloseAbove(MenuLoop* l, size_t keep) {
  while (l->open.size() > keep) {
    const HWND w = l->open.back().window;
    l->open.pop_back();
    if (IsWindow(w)) DestroyWindow(w);
  }
}

// Opens `menu` as a new level; `index` and `system` go into WM_INITMENUPOPUP.
void OpenLevel(MenuLoop* l, HMENU menu, int index, bool system, int x, int y, bool select_first) {
  SendMessage(l->owner, WM_INITMENUPOPUP, menu, MAKELPARAM(static_cast<WORD>(index), system ? 1 : 0));
  if (l->done || !Rec(menu)) return;
  MenuLevel lv;
  lv.menu = menu;
  lv.system = system;
  l->open.push_back(lv);
  const size_t level = l->open.size() - 1;
  const HWND w = ShowPopup(menu, x, y);
  if (level < l->open.size()) l->open[level].window = w;
  if (w) {   // shown once its level knows it, so that its first paint draws the items
    ShowWindow(w, SW_SHOWNOACTIVATE);
    UpdateWindow(w);
  }
  if (select_first) SelectItem(l, level, NextItem(menu, -1, 1));
}

// Drops the pop-up of the highlighted bar entry; false when it has none (a command or gray).
bool DropBar(MenuLoop* l, bool select_first) {
  CloseAbove(l, 0);
  if (l->bar_sel == INT_MIN) return false;
  RECT wr;
  GetWindowRect(l->owner, &wr);
  if (l->bar_sel == -1) {
    const int frame = IsIconic(l->owner) ? 0 : GetSystemMetrics(SM_CXFRAME);
    int y = IsIconic(l->owner) ? wr.top - Layout(l->sys).height - 2 : wr.top + frame + GetSystemMetrics(SM_CYCAPTION);
    if (y < 0) y = wr.bottom;
    OpenLevel(l, l->sys, 0, true, wr.left + frame, y, select_first);
    return true;
  }
  const MenuItem it = Rec(l->bar)->items[static_cast<size_t>(l->bar_sel)];
  if (!(it.flags & MF_POPUP) || Gray(it.flags)) return false;
  const std::vector<RECT> rects = MenuBarItemRects(l->owner);
  const RECT br = static_cast<size_t>(l->bar_sel) < rects.size() ? rects[static_cast<size_t>(l->bar_sel)] : RECT{};
  OpenLevel(l, static_cast<HMENU>(it.id), l->bar_sel, false, wr.left + br.left, wr.top + br.bottom + 1, select_first);
  return true;
}

// Opens the cascade of the highlighted item of the innermost pop-up; false when it is none.
bool OpenCascade(MenuLoop* l, bool select_first) {
  if (l->open.empty()) return false;
  const size_t level = l->open.size() - 1;
  const MenuLevel lv = l->open[level];
  MenuRec* r = Rec(lv.menu);
  if (!r || lv.sel < 0 || lv.sel >= static_cast<int>(r->items.size())) return false;
  const MenuItem it = r->items[static_cast<size_t>(lv.sel)];
  if (!(it.flags & MF_POPUP) || Gray(it.flags)) return false;
  RECT wr;
  GetWindowRect(lv.window, &wr);
  const PopupLayout lay = Layout(lv.menu);
  const int y = wr.top + 1 + (static_cast<size_t>(lv.sel) < lay.items.size() ? lay.items[static_cast<size_t>(lv.sel)].top : 0);
  OpenLevel(l, static_cast<HMENU>(it.id), lv.sel, lv.system, wr.right - 2, y, select_first);
  return true;
}

void Finish(MenuLoop* l, bool chose, UINT cmd, bool system) {
  l->done = true;
  l->chose = chose;
  l->cmd = cmd;
  l->cmd_system = system;
}

// Enter on the highlighted item of the innermost pop-up: opens a cascade, refuses a gray item,
// or chooses.
void ChooseHighlighted(MenuLoop* l) {
  if (l->open.empty()) return;
  const MenuLevel lv = l->open.back();
  MenuRec* r = Rec(lv.menu);
  if (!r || lv.sel < 0 || lv.sel >= static_cast<int>(r->items.size())) return;
  const MenuItem it = r->items[static_cast<size_t>(lv.sel)];
  if (it.flags & MF_POPUP) {
    OpenCascade(l, true);
    return;
  }
  if (Gray(it.flags) || (it.flags & MF_SEPARATOR)) return;   // cannot be chosen: the menu stays
  Finish(l, true, it.id, lv.system);
}

// A bar entry without a pop-up (a command on the bar itself) chosen.
void ChooseBarCommand(MenuLoop* l) {
  if (l->bar_sel < 0) return;
  const MenuItem it = Rec(l->bar)->items[static_cast<size_t>(l->bar_sel)];
  if ((it.flags & MF_POPUP) || Gray(it.flags)) return;
  Finish(l, true, it.id, false);
}

bool AtBar(const MenuLoop* l) { return !l->tracked && l->open.empty(); }

void MoveBar(MenuLoop* l, int dir) {
  const int n = BarCount(l);
  if (n == 0) return;
  const bool dropped = !l->open.empty();
  int slot = l->bar_sel == INT_MIN ? 0 : SlotOf(l, l->bar_sel);
  slot = ((slot + dir) % n + n) % n;
  CloseAbove(l, 0);
  SelectBar(l, EntryAt(l, slot));
  if (dropped) DropBar(l, true);
}

// A character typed in the loop: the mnemonic of the innermost menu.
void MenuChar(MenuLoop* l, char ch, bool first_key) {
  if (static_cast<unsigned char>(ch) < ' ') return;   // Enter, Esc, Tab: the keys did their work
  const char c = static_cast<char>(AnsiLowerChar(static_cast<unsigned char>(ch)));
  if (AtBar(l)) {
    if (c == ' ' && l->sys) {
      SelectBar(l, -1);
      DropBar(l, true);
      return;
    }
    MenuRec* r = Rec(l->bar);
    for (size_t i = 0; r && i < r->items.size(); ++i) {
      if (Mnemonic(r->items[i].text) != c || !c) continue;
      SelectBar(l, static_cast<int>(i));
      if (r->items[i].flags & MF_POPUP) {
        DropBar(l, true);
      } else {
        ChooseBarCommand(l);
      }
      return;
    }
  } else {
    const size_t level = l->open.size() - 1;
    MenuRec* r = Rec(l->open[level].menu);
    for (size_t i = 0; r && i < r->items.size(); ++i) {
      if ((r->items[i].flags & MF_SEPARATOR) || Mnemonic(r->items[i].text) != c || !c) continue;
      SelectItem(l, level, static_cast<int>(i));
      if (!l->done) ChooseHighlighted(l);
      return;
    }
  }
  // No item has it: the window may answer (WM_MENUCHAR: 0 beep, 1 close, 2 choose the item).
  const HMENU menu = AtBar(l) ? (l->bar ? l->bar : l->sys) : l->open.back().menu;
  const bool system = AtBar(l) ? !l->bar : l->open.back().system;
  const WORD flags = static_cast<WORD>((AtBar(l) ? 0 : MF_POPUP) | (system ? MF_SYSMENU : 0));
  const LRESULT answer = SendMessage(l->owner, WM_MENUCHAR, static_cast<unsigned char>(ch), MAKELPARAM(flags, menu));
  switch (HIWORD(static_cast<DWORD>(answer))) {
    case 1: Finish(l, false, 0, false); return;
    case 2:
      if (!AtBar(l)) {
        SelectItem(l, l->open.size() - 1, LOWORD(static_cast<DWORD>(answer)));
        if (!l->done) ChooseHighlighted(l);
      }
      return;
    default:
      MessageBeep(0);
      if (first_key) Finish(l, false, 0, false);   // Alt+letter of no item: nothing stays open
      return;
  }
}

void MenuKey(MenuLoop* l, WORD vk) {
  switch (vk) {
    case VK_ESCAPE:
      if (l->tracked ? l->open.size() <= 1 : l->open.empty()) {
        Finish(l, false, 0, false);
      } else {
        CloseAbove(l, l->open.size() - 1);
        if (AtBar(l) && l->bar_sel != INT_MIN) SelectBar(l, l->bar_sel);
      }
      return;
    case VK_MENU:
    case VK_F10:
      Finish(l, false, 0, false);
      Ui().alt_alone = false;   // its release does not enter the bar again
      return;
    case VK_LEFT:
      if (l->open.size() >= 2) {   // out of a cascade
        CloseAbove(l, l->open.size() - 1);
        return;
      }
      if (!l->tracked) MoveBar(l, -1);
      return;
    case VK_RIGHT:
      if (OpenCascade(l, true)) return;
      if (!l->tracked) MoveBar(l, 1);
      return;
    case VK_UP:
    case VK_DOWN:
      if (AtBar(l)) {
        DropBar(l, true);
        return;
      }
      SelectItem(l, l->open.size() - 1, NextItem(l->open.back().menu, l->open.back().sel, vk == VK_DOWN ? 1 : -1));
      return;
    case VK_RETURN:
      if (AtBar(l)) {
        if (!DropBar(l, true)) ChooseBarCommand(l);
        return;
      }
      ChooseHighlighted(l);
      return;
    default: return;
  }
}

// The level and item under a screen point; false when it is over no pop-up.
bool PopupAt(MenuLoop* l, HWND hwnd, POINT client, size_t* level, int* item) {
  for (size_t i = 0; i < l->open.size(); ++i) {
    if (l->open[i].window != hwnd) continue;
    *level = i;
    *item = -1;
    const PopupLayout lay = Layout(l->open[i].menu);
    for (size_t k = 0; k < lay.items.size(); ++k) {
      if (PtInRect(&lay.items[k], client)) *item = static_cast<int>(k);
    }
    return true;
  }
  return false;
}

// The bar entry under a screen point of the owner's window; INT_MIN for none.
int BarEntryAt(MenuLoop* l, POINT screen) {
  if (!l->bar) return INT_MIN;
  RECT wr;
  GetWindowRect(l->owner, &wr);
  const POINT p = MakePoint(screen.x - wr.left, screen.y - wr.top);
  const std::vector<RECT> rects = MenuBarItemRects(l->owner);
  for (size_t i = 0; i < rects.size(); ++i) {
    if (PtInRect(&rects[i], p)) return static_cast<int>(i);
  }
  return INT_MIN;
}

// A mouse message taken by the loop; true when it ended the loop by a click elsewhere.
void MenuMouse(MenuLoop* l, const MSG& m) {
  const bool down = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_LBUTTONDBLCLK ||
                    m.message == WM_NCLBUTTONDOWN || m.message == WM_NCRBUTTONDOWN || m.message == WM_NCLBUTTONDBLCLK;
  const bool up = m.message == WM_LBUTTONUP || m.message == WM_RBUTTONUP || m.message == WM_NCLBUTTONUP;
  const bool nc = m.message >= WM_NCMOUSEMOVE && m.message <= WM_NCMBUTTONDBLCLK;
  l->mouse = true;
  if (!nc) {
    size_t level = 0;
    int item = -1;
    if (PopupAt(l, m.hwnd, MAKEPOINT(m.lParam), &level, &item)) {
      if (item >= 0 && (level != l->open.size() - 1 || l->open[level].sel != item)) {
        CloseAbove(l, level + 1);
        SelectItem(l, level, item);
        MenuRec* r = Rec(l->open[level].menu);
        if (r && (r->items[static_cast<size_t>(item)].flags & MF_POPUP)) OpenCascade(l, false);
      }
      if (up && item >= 0) {
        MenuRec* r = Rec(l->open[level].menu);
        if (r && !(r->items[static_cast<size_t>(item)].flags & MF_POPUP)) {
          CloseAbove(l, level + 1);
          ChooseHighlighted(l);
        }
      }
      return;
    }
  }
  if (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE || !(down || up)) return;
  // On the owner's bar: that entry.
  if (nc && m.hwnd == l->owner && m.wParam == HTMENU && !l->tracked) {
    const int entry = BarEntryAt(l, MAKEPOINT(m.lParam));
    if (entry == INT_MIN) return;
    if (down) {
      if (entry == l->bar_sel && !l->open.empty()) {
        return;
      }
      CloseAbove(l, 0);
      SelectBar(l, entry);
      DropBar(l, false);
    } else if (up && entry == l->bar_sel && l->open.empty()) {
      ChooseBarCommand(l);
    }
    return;
  }
  if (nc && m.hwnd == l->owner && m.wParam == HTSYSMENU && l->sys && down) {
    if (l->bar_sel == -1 && !l->open.empty()) return;
    SelectBar(l, -1);
    DropBar(l, false);
    return;
  }
  if (up) return;
  // A press anywhere else closes the menus; a double click on the owner's icon goes on to it.
  Finish(l, false, 0, false);
  l->redispatch = m.message == WM_NCLBUTTONDBLCLK && m.hwnd == l->owner;
}

bool IsMouse(UINT msg) {
  return (msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK) || (msg >= WM_NCMOUSEMOVE && msg <= WM_NCMBUTTONDBLCLK);
}

// A script's choice by path from the loop's root, as with the mouse.
bool PickInLoop(MenuLoop* l, const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  l->mouse = true;
  size_t p = 0;
  if (!l->tracked) {
    CloseAbove(l, 0);
    if (lstrcmpi(parts[0].c_str(), "System") == 0 && l->sys) {
      SelectBar(l, -1);
    } else {
      MenuRec* r = Rec(l->bar);
      int found = -1;
      for (size_t i = 0; r && i < r->items.size(); ++i) {
        if (lstrcmpi(internal::PlainMenuText(r->items[i].text).c_str(), parts[0].c_str()) == 0) {
          found = static_cast<int>(i);
          break;
        }
      }
      if (found < 0) return false;
      SelectBar(l, found);
      if (parts.size() == 1) {
        ChooseBarCommand(l);
        return true;
      }
    }
    if (!DropBar(l, false)) return parts.size() == 1;
    p = 1;
  } else {
    CloseAbove(l, 1);
  }
  for (; p < parts.size() && !l->done; ++p) {
    const size_t level = l->open.size() - 1;
    MenuRec* r = Rec(l->open[level].menu);
    int found = -1;
    for (size_t i = 0; r && i < r->items.size(); ++i) {
      if (!(r->items[i].flags & MF_SEPARATOR) &&
          lstrcmpi(internal::PlainMenuText(r->items[i].text).c_str(), parts[p].c_str()) == 0) {
        found = static_cast<int>(i);
        break;
      }
    }
    if (found < 0) return false;
    SelectItem(l, level, found);
    if (l->done) return true;
    if (p + 1 == parts.size()) {
      ChooseHighlighted(l);
      return true;
    }
    if (!OpenCascade(l, false)) return false;
  }
  return true;
}

// Runs the loop until it is done; then the closing messages and the command.
void RunLoop(MenuLoop* l) {
  bool idle_told = false;
  while (!l->done) {
    if (!IsWindow(l->owner)) {
      l->done = true;
      break;
    }
    MSG m;
    if (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      if (!idle_told) {
        idle_told = true;
        SendMessage(l->owner, WM_ENTERIDLE, MSGF_MENU,
                    MAKELPARAM(l->open.empty() ? 0 : l->open.back().window, 0));
        continue;
      }
      WaitMessage();
      continue;
    }
    idle_told = false;
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      l->done = true;
      break;
    }
    if (CallMsgFilter(&m, MSGF_MENU)) continue;
    switch (m.message) {
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        TranslateMessage(&m);
        MenuKey(l, static_cast<WORD>(m.wParam));
        break;
      case WM_KEYUP:
      case WM_SYSKEYUP: break;
      case WM_CHAR:
      case WM_SYSCHAR: MenuChar(l, static_cast<char>(m.wParam), false); break;
      default:
        if (IsMouse(m.message)) {
          MenuMouse(l, m);
          if (l->redispatch) l->last = m;
        } else {
          DispatchMessage(&m);
        }
        break;
    }
  }
}

// Starts a loop on `owner`; null while another one runs.
MenuLoop* Begin(HWND owner) {
  if (Loop() || !IsWindow(owner)) return nullptr;
  Ui().menu_loop.reset(new MenuLoop);
  MenuLoop* l = Loop();
  l->owner = owner;
  return l;
}

void End(MenuLoop* l) {
  if (l->bar_sel >= 0) SetBarHilite(l, l->bar_sel, false);
  CloseAbove(l, 0);
  const HWND owner = l->owner;
  const bool chose = l->chose, system = l->cmd_system, redispatch = l->redispatch;
  const UINT cmd = l->cmd;
  const MSG last = l->last;
  Ui().menu_loop.reset();
  if (!IsWindow(owner)) return;
  SendMessage(owner, WM_MENUSELECT, 0, MAKELPARAM(0xFFFF, 0));
  if (chose) PostMessage(owner, system ? WM_SYSCOMMAND : WM_COMMAND, cmd, 0);
  if (redispatch) DispatchMessage(&last);
}

// The window's bar and system menu as the loop reaches them, prepared, and WM_INITMENU sent.
bool Enter(MenuLoop* l, bool want_system) {
  const HWND w = l->owner;
  l->bar = IsIconic(w) ? 0 : internal::MenuOfWindow(w);
  if (GetWindowLong(w, GWL_STYLE) & WS_SYSMENU) {
    l->sys = GetSystemMenu(w, FALSE);
    internal::PrepareSystemMenu(w, l->sys);
  }
  if (!l->bar && !l->sys) return false;
  if (want_system && !l->sys) return false;
  SendMessage(w, WM_INITMENU, (want_system || !l->bar) ? l->sys : l->bar, 0);
  return IsWindow(w);
}

// SC_KEYMENU: `ch` 0 for Alt alone or F10, else the character typed with Alt.
void KeyMenu(HWND hwnd, char ch) {
  const HWND owner = TopLevel(hwnd);
  const DWORD style = static_cast<DWORD>(GetWindowLong(owner, GWL_STYLE));
  const bool has_bar = !IsIconic(owner) && internal::MenuOfWindow(owner) != 0;
  if (!has_bar && !(style & WS_SYSMENU)) {
    if (ch) MessageBeep(0);
    return;
  }
  if (ch && ch != ' ' && !has_bar) {
    // No bar to hold the mnemonic: the window may still answer it.
    const LRESULT answer = SendMessage(owner, WM_MENUCHAR, static_cast<unsigned char>(ch), MAKELPARAM(MF_SYSMENU, 0));
    if (HIWORD(static_cast<DWORD>(answer)) == 0) MessageBeep(0);
    return;
  }
  MenuLoop* l = Begin(owner);
  if (!l) return;
  if (!Enter(l, ch == ' ')) {
    Ui().menu_loop.reset();
    return;
  }
  if (ch == ' ') {
    SelectBar(l, -1);
    DropBar(l, true);
  } else if (ch) {
    MenuChar(l, ch, true);
  } else {
    SelectBar(l, l->bar ? 0 : -1);
  }
  RunLoop(l);
  End(l);
}

// SC_MOUSEMENU: a press on the bar at `screen`, on the system-menu box, or on an icon.
void MouseMenu(HWND owner, int hit, POINT screen) {
  MenuLoop* l = Begin(owner);
  if (!l) return;
  const bool system = hit != HTMENU;
  if (!Enter(l, system)) {
    Ui().menu_loop.reset();
    return;
  }
  l->mouse = true;
  if (system) {
    SelectBar(l, -1);
    DropBar(l, false);
  } else {
    const int entry = BarEntryAt(l, screen);
    if (entry == INT_MIN) {
      Ui().menu_loop.reset();
      SendMessage(owner, WM_MENUSELECT, 0, MAKELPARAM(0xFFFF, 0));
      return;
    }
    SelectBar(l, entry);
    DropBar(l, false);
  }
  RunLoop(l);
  End(l);
}

}  // namespace

namespace internal {

bool MenuDefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  *result = 0;
  switch (msg) {
    case WM_SYSKEYUP:
      if ((wp == VK_MENU && Ui().alt_alone) || wp == VK_F10) {
        Ui().alt_alone = false;
        SendMessage(TopLevel(hwnd), WM_SYSCOMMAND, SC_KEYMENU, 0);
      }
      return true;
    case WM_SYSCHAR:
      // Alt+letter; Alt+Space for the system menu. A child passes it to its top-level window.
      if (wp == VK_RETURN || wp == VK_ESCAPE || wp == VK_TAB) return true;
      SendMessage(TopLevel(hwnd), WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wp & 0xFF));
      return true;
    case WM_SYSCOMMAND:
      switch (wp & 0xFFF0) {
        case SC_KEYMENU:
          if (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD) {
            *result = SendMessage(GetParent(hwnd), msg, wp, lp);
          } else {
            KeyMenu(hwnd, static_cast<char>(lp & 0xFF));
          }
          return true;
        case SC_MOUSEMENU:
          MouseMenu(hwnd, static_cast<int>(wp & 0x000F), MAKEPOINT(lp));
          return true;
        default: return false;
      }
    case WM_NCLBUTTONDOWN: {
      Window* w = FindWindowRec(hwnd);
      if (!w || w->parent != 0) return false;
      const bool icon = w->minimized && wp == HTCAPTION && (w->style & WS_SYSMENU);
      if (wp == HTMENU || wp == HTSYSMENU || icon) {
        SendMessage(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU + (wp == HTMENU ? HTMENU : HTSYSMENU), lp);
        return true;
      }
      return false;
    }
    default: return false;
  }
}

bool MenuLoopActive() { return Loop() != nullptr; }

bool MenuLoopPick(const std::string& path) {
  MenuLoop* l = Loop();
  if (!l || l->done) return false;
  const bool found = PickInLoop(l, path);
  PostMessage(l->owner, WM_NULL, 0, 0);   // the loop looks at its state again
  return found;
}

void RegisterMenuClass() {
  WNDCLASS wc;
  wc.style = CS_GLOBALCLASS | CS_SAVEBITS;
  wc.lpfnWndProc = MenuWndProc;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = "#32768";
  RegisterClass(&wc);
}

}  // namespace internal

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  if (!Rec(menu) || !IsWindow(owner)) return FALSE;
  MenuLoop* l = Begin(owner);
  if (!l) return FALSE;
  l->tracked = true;
  const bool system = Rec(menu)->system;
  SendMessage(owner, WM_INITMENU, menu, 0);
  if (!Loop()) return FALSE;
  const int cx = Layout(menu).width + 2;
  if (flags & TPM_RIGHTALIGN) x -= cx;
  else if (flags & TPM_CENTERALIGN) x -= cx / 2;
  OpenLevel(l, menu, 0, system, x, y, false);
  if (l->open.empty()) {
    End(l);
    return FALSE;
  }
  RunLoop(l);
  End(l);
  return TRUE;
}

}  // namespace win
