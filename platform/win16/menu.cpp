// Menus, system menus, menu choices and accelerators (see menu.h).
#include "platform/win16/menu.h"

#include <algorithm>
#include <cstring>

#include "platform/win16/dialog_internal.h"
#include "platform/win16/gdi.h"
#include "platform/win16/internal.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"

namespace win {

using internal::MenuItem;
using internal::MenuRec;
using internal::Ui;

namespace {

// Null for 0 and for a menu already destroyed, which is how the functions here test a handle.
MenuRec* Rec(HMENU h) {
  auto& m = Ui().menus;
  auto it = m.find(h);
  return it == m.end() || h == 0 ? nullptr : &it->second;
}

// The handle comes from the same source as memory handles and selectors. The menu starts empty and
// belongs to no window until it is attached.
HMENU NewMenu(bool popup) {
  const HMENU h = internal::NewHandle();
  MenuRec r;
  r.handle = h;
  r.popup = popup;
  Ui().menus[h] = r;
  return h;
}

// The item `item` of `menu` by position or, by command, searched through the pop-ups too.
MenuItem* FindItem(HMENU menu, UINT item, UINT flags, HMENU* owner = nullptr, int* pos = nullptr) {
  // By position only this menu is looked at; by command the search goes depth first and the first
  // match wins. owner and pos tell which menu really holds the item and where. The pointer leads
  // into that menu's item list, so inserting or removing items there ends it.
  MenuRec* r = Rec(menu);
  if (!r) return nullptr;
  if (flags & MF_BYPOSITION) {
    if (item >= r->items.size()) return nullptr;
    if (owner) *owner = menu;
    if (pos) *pos = static_cast<int>(item);
    return &r->items[item];
  }
  for (size_t i = 0; i < r->items.size(); ++i) {
    MenuItem& it = r->items[i];
    if (it.flags & MF_POPUP) {
      // A pop-up's id holds the handle of its menu, so it is descended into and never compared
      // with the command.
      if (MenuItem* sub = FindItem(static_cast<HMENU>(it.id), item, flags, owner, pos)) return sub;
      continue;
    }
    if (!(it.flags & MF_SEPARATOR) && it.id == item) {
      if (owner) *owner = menu;
      if (pos) *pos = static_cast<int>(i);
      return &it;
    }
  }
  return nullptr;
}

MenuItem MakeItem(UINT flags, UINT item, LPCSTR text) {
  MenuItem m;
  // Keeps only what describes the item, so lookup bits such as MF_BYPOSITION, which share the same
  // argument, are not stored.
  m.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR | MF_MENUBREAK |
                     MF_MENUBARBREAK | MF_HELP | MF_BITMAP | MF_OWNERDRAW);
  m.id = item;
  // For bitmap and owner-drawn items the argument need not point to a string, so it must not be
  // read as one.
  if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && text) m.text = text;
  // No text and no other kind of content also makes a separator: flags 0 with a null text gives
  // one.
  if ((flags & MF_SEPARATOR) || (!text && !(flags & (MF_BITMAP | MF_OWNERDRAW | MF_POPUP)))) {
    m.flags |= MF_SEPARATOR;
    m.text.clear();
  }
  return m;
}

HMENU Build(const std::vector<MenuItemSpec>& items, bool popup) {
  const HMENU h = NewMenu(popup);
  for (const MenuItemSpec& s : items) {
    if (!s.popup.empty()) {
      // The pop-up is built before its item, because AppendMenu refuses a handle that is not a
      // menu.
      const HMENU sub = Build(s.popup, true);
      // The item's id field is taken by the pop-up's handle, so the id from the description is
      // kept as the pop-up's tag.
      if (MenuRec* sr = Rec(sub)) sr->tag = s.id;
      // MF_SEPARATOR is cleared because MakeItem would otherwise throw the text away.
      AppendMenu(h, (s.flags & ~MF_SEPARATOR) | MF_POPUP, sub, s.text.c_str());
    } else {
      AppendMenu(h, s.flags, s.id, (s.flags & MF_SEPARATOR) ? nullptr : s.text.c_str());
    }
  }
  return h;
}

// A menu item's text as a person reads it: without "&" and the accelerator text.
std::string Plain(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Everything from the tab on is accelerator text: "&Close", a tab and "Alt+F4" become "Close".
    // A single "&" at the very end is dropped.
    if (text[i] == '\t') break;
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') out.push_back('&');
      if (i + 1 < text.size()) ++i; else break;
    }
    out.push_back(text[i]);
  }
  return out;
}

bool SameText(const std::string& a, const std::string& b) { return lstrcmpi(a.c_str(), b.c_str()) == 0; }

}  // namespace

namespace internal {
// The state-dependent items of a system menu, as Windows sets them before WM_INITMENU.
void PrepareSystemMenu(HWND hwnd, HMENU menu) {
  const DWORD st = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
  const bool mini = IsIconic(hwnd), maxi = IsZoomed(hwnd);
  // Items the menu does not have are skipped, as a dialog's menu has only Move and Close and a
  // program may delete others. Both state bits are replaced, so nothing lingers from the last
  // time. For a maximized window Restore is live while Move, Size and Maximize are gray.
  auto set = [&](UINT id, bool gray) {
    if (MenuItem* it = FindItem(menu, id, MF_BYCOMMAND)) {
      it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (gray ? MF_GRAYED : 0);
    }
  };
  set(SC_RESTORE, !mini && !maxi);
  set(SC_MOVE, maxi);
  set(SC_SIZE, mini || maxi || !(st & WS_THICKFRAME));
  set(SC_MINIMIZE, mini || !(st & WS_MINIMIZEBOX));
  set(SC_MAXIMIZE, maxi || !(st & WS_MAXIMIZEBOX));
}

std::string PlainMenuText(const std::string& text) { return Plain(text); }
}  // namespace internal

namespace {
using internal::PrepareSystemMenu;

// Asking for the bar can load the class menu, since it goes through MenuOfWindow. false means no
// menu, and out is then left alone.
bool BarItems(HWND hwnd, std::vector<MenuBarItem>* out) {
  const HMENU m = internal::MenuOfWindow(hwnd);
  MenuRec* r = Rec(m);
  if (!r) return false;
  out->clear();
  for (const MenuItem& it : r->items) out->push_back(MenuBarItem{it.text, it.flags});
  return true;
}

// Each level is indented by two more spaces. An item reads like "&Open" id 5 gray; a pop-up shows
// no id, because its id is only a handle, and its items follow right below it.
void DescribeInto(HMENU menu, int depth, std::vector<std::string>* lines) {
  MenuRec* r = Rec(menu);
  if (!r) return;
  for (const MenuItem& it : r->items) {
    std::string line(static_cast<size_t>(depth * 2), ' ');
    if (it.flags & MF_SEPARATOR) {
      line += "----";
    } else {
      line += "\"" + it.text + "\"";
      if (!(it.flags & MF_POPUP)) line += " id " + std::to_string(it.id);
      if (it.flags & MF_GRAYED) line += " gray";
      if (it.flags & MF_DISABLED) line += " disabled";
      if (it.flags & MF_CHECKED) line += " checked";
    }
    lines->push_back(line);
    if (it.flags & MF_POPUP) DescribeInto(static_cast<HMENU>(it.id), depth + 1, lines);
  }
}

void DumpMenu(HWND hwnd, std::vector<std::string>* lines) {
  const HMENU m = internal::MenuOfWindow(hwnd);
  if (!Rec(m)) return;
  lines->push_back("menu:");
  for (const std::string& l : DescribeMenu(m)) lines->push_back("  " + l);
}

}  // namespace

namespace internal {

HMENU MenuOfWindow(HWND hwnd) {
  Window* w = FindWindowRec(hwnd);
  // A child window keeps its control id in the same field, which must not be taken for a menu
  // handle.
  if (!w || (w->style & WS_CHILD)) return 0;
  auto& loaded = Ui().class_menu_loaded;
  if (!loaded.count(hwnd)) {
    // Marked before loading, so the class menu is tried once per window, even if the load fails or
    // asks for this window's menu again.
    loaded[hwnd] = 0;
    if (w->menu_or_id == 0) {
      const std::string name = ClassMenuName(hwnd);
      if (!name.empty()) {
        const HMENU m = LoadMenu(w->cls ? (w->instance ? w->instance : 0) : 0, name.c_str());
        // The window is looked up again because the pointer from before the load may no longer
        // hold.
        if ((w = FindWindowRec(hwnd)) != nullptr) w->menu_or_id = m;
      }
    }
  }
  // A menu destroyed while still attached to the window reads as no menu.
  return w && Rec(w->menu_or_id) ? w->menu_or_id : 0;
}

// Hands the bar drawing and the window dump their way to the menus; both functions are private to
// this file.
void RegisterMenuHooks() {
  SetMenuBarHook(BarItems);
  SetMenuDumpHook(DumpMenu);
}

}  // namespace internal

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

BOOL DestroyMenu(HMENU menu) {
  MenuRec* r = Rec(menu);
  if (!r) return FALSE;
  // The pop-ups are noted first because erasing the record takes the item list with it. The menu
  // is gone before its pop-ups are destroyed, so one that leads back to it finds nothing and the
  // recursion ends.
  std::vector<HMENU> subs;
  for (const MenuItem& it : r->items) {
    if (it.flags & MF_POPUP) subs.push_back(static_cast<HMENU>(it.id));
  }
  Ui().menus.erase(menu);
  internal::FreeHandle(menu);
  for (HMENU s : subs) DestroyMenu(s);
  return TRUE;
}

BOOL IsMenu(HMENU menu) { return Rec(menu) != nullptr; }

HMENU LoadMenu(HINSTANCE instance, LPCSTR name) {
  const auto& res = Ui().resources;
  auto it = res.find(internal::ModuleNameOfInstance(instance));
  if (!name || it == res.end()) return 0;
  // Both names go through ResourceKey, so the asked name and the stored one are compared in the
  // same form.
  const std::string key = ResourceKey(name);
  for (const auto& f : Ui().failures) {
    // A listed failure for this key makes the load answer 0, just as if the module had no such
    // menu.
    if (f.first == "#4" && f.second == key) return 0;
  }
  for (const auto& [n, spec] : it->second.menus) {
    // Each load builds a new set of menus, so changes to one do not show in another.
    if (ResourceKey(n.c_str()) == key) return Build(spec.items, false);
  }
  return 0;
}

HMENU GetMenu(HWND hwnd) { return internal::MenuOfWindow(hwnd); }

BOOL SetMenu(HWND hwnd, HMENU menu) {
  internal::Window* w = internal::FindWindowRec(hwnd);
  if (!w || (w->style & WS_CHILD)) return FALSE;
  if (menu && !Rec(menu)) return FALSE;
  // The entry also marks the class menu as dealt with. Without it, setting menu 0 could bring the
  // class menu back at the next MenuOfWindow. The menu attached before is not destroyed.
  Ui().class_menu_loaded[hwnd] = menu;
  w->menu_or_id = menu;
  DrawMenuBar(hwnd);
  return TRUE;
}

void DrawMenuBar(HWND hwnd) {
  if (IsWindow(hwnd)) RedrawMenuBar(hwnd);
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  if (!IsWindow(hwnd)) return 0;
  auto& sm = Ui().system_menus;
  auto it = sm.find(hwnd);
  // Reverting destroys the window's copy and answers 0; the next plain call builds a standard one.
  if (revert) {
    if (it != sm.end()) {
      DestroyMenu(it->second);
      sm.erase(it);
    }
    return 0;
  }
  // The stored handle is checked because the program may have destroyed the menu itself; a new one
  // is then built and replaces it.
  if (it != sm.end() && Rec(it->second)) return it->second;
  const HMENU m = NewMenu(true);
  Rec(m)->system = true;
  const bool dialog = GetWindowWord(hwnd, GWW_HINSTANCE) == 0 && false;
  (void)dialog;
  char cls[16];
  GetClassName(hwnd, cls, sizeof cls);
  // Windows of the dialog class get only Move and Close.
  if (std::strcmp(cls, "#32770") == 0) {
    AppendMenu(m, MF_STRING, SC_MOVE, "&Move");
    AppendMenu(m, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
  } else {
    AppendMenu(m, MF_STRING, SC_RESTORE, "&Restore");
    AppendMenu(m, MF_STRING, SC_MOVE, "&Move");
    AppendMenu(m, MF_STRING, SC_SIZE, "&Size");
    AppendMenu(m, MF_STRING, SC_MINIMIZE, "Mi&nimize");
    AppendMenu(m, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
    AppendMenu(m, MF_SEPARATOR, 0, nullptr);
    AppendMenu(m, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
    AppendMenu(m, MF_SEPARATOR, 0, nullptr);
    AppendMenu(m, MF_STRING, SC_TASKLIST, "S&witch To...\tCtrl+Esc");
  }
  sm[hwnd] = m;
  return m;
}

HMENU GetSubMenu(HMENU menu, int position) {
  MenuRec* r = Rec(menu);
  if (!r || position < 0 || static_cast<size_t>(position) >= r->items.size()) return 0;
  const MenuItem& it = r->items[static_cast<size_t>(position)];
  return (it.flags & MF_POPUP) ? static_cast<HMENU>(it.id) : 0;
}

int GetMenuItemCount(HMENU menu) {
  MenuRec* r = Rec(menu);
  return r ? static_cast<int>(r->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  MenuRec* r = Rec(menu);
  if (!r || position < 0 || static_cast<size_t>(position) >= r->items.size()) return 0xFFFF;
  const MenuItem& it = r->items[static_cast<size_t>(position)];
  // 0xFFFF stands both for a pop-up, whose id is really a menu handle, and for a position that
  // does not exist.
  return (it.flags & MF_POPUP) ? 0xFFFF : it.id;
}

UINT GetPopupTag(HMENU popup) {
  MenuRec* r = Rec(popup);
  return r ? r->tag : 0;
}

void SetPopupTag(HMENU popup, UINT tag) {
  if (MenuRec* r = Rec(popup)) r->tag = tag;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  MenuItem* it = FindItem(menu, item, flags);
  if (!it) return 0xFFFF;
  if (it->flags & MF_POPUP) {
    // Reached only by position, as a lookup by command never yields a pop-up. Three items with
    // MF_POPUP alone (0x10) give 0x0310: the count in the high byte, the flags in the low one.
    return static_cast<UINT>((GetMenuItemCount(static_cast<HMENU>(it->id)) << 8) | (it->flags & 0xFF));
  }
  return it->flags;
}

int GetMenuString(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags) {
  MenuItem* it = FindItem(menu, item, flags);
  if (!it || !buffer || size <= 0) return 0;
  // One byte is kept for the terminator: "&Open" into a buffer of 5 gives "&Ope" and the answer 4.
  const int n = std::min<int>(static_cast<int>(it->text.size()), size - 1);
  std::memcpy(buffer, it->text.data(), static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT item, LPCSTR text) {
  MenuRec* r = Rec(menu);
  if (!r) return FALSE;
  // For a pop-up the item argument must be a living menu, since later searches and DestroyMenu
  // follow it.
  if ((flags & MF_POPUP) && !Rec(static_cast<HMENU>(item))) return FALSE;
  r->items.push_back(MakeItem(flags, item, text));
  return TRUE;
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT item, LPCSTR text) {
  HMENU owner = menu;
  int pos = -1;
  if (!Rec(menu)) return FALSE;
  // A position at or past the end appends, which also covers an empty menu.
  if ((flags & MF_BYPOSITION) && position >= Rec(menu)->items.size()) {
    return AppendMenu(menu, flags & ~MF_BYPOSITION, item, text);
  }
  if (!FindItem(menu, position, flags, &owner, &pos)) {
    // When no item has the given command, the new one goes to the end of the menu passed in, not
    // into a pop-up.
    return (flags & MF_BYPOSITION) ? FALSE : AppendMenu(menu, flags, item, text);
  }
  // By command the neighbour may sit in a pop-up, so the new item goes into the menu that holds
  // it, just before it.
  MenuRec* r = Rec(owner);
  r->items.insert(r->items.begin() + pos, MakeItem(flags, item, text));
  return TRUE;
}

BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT item, LPCSTR text) {
  // The item is replaced whole, so state the flags do not repeat is lost: a checked item modified
  // without MF_CHECKED ends up unchecked.
  MenuItem* it = FindItem(menu, position, flags);
  if (!it) return FALSE;
  *it = MakeItem(flags, item, text);
  return TRUE;
}

namespace {
BOOL Remove(HMENU menu, UINT position, UINT flags, bool destroy) {
  HMENU owner = 0;
  int pos = -1;
  MenuItem* it = FindItem(menu, position, flags, &owner, &pos);
  if (!it) return FALSE;
  // Both values are read before the erase, which ends the item pointer.
  const bool popup = (it->flags & MF_POPUP) != 0;
  const HMENU sub = static_cast<HMENU>(it->id);
  MenuRec* r = Rec(owner);
  r->items.erase(r->items.begin() + pos);
  // DeleteMenu destroys the pop-up with its item; RemoveMenu leaves it alive, so its handle can be
  // attached elsewhere.
  if (popup && destroy) DestroyMenu(sub);
  return TRUE;
}
}  // namespace

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, true); }
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, false); }

int EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  MenuItem* it = FindItem(menu, item, flags);
  if (!it) return -1;
  // The answer is the state before the change: 0 means the item was enabled, -1 that it was not
  // found. flags carries both the lookup mode and the new state.
  const int old = static_cast<int>(it->flags & (MF_GRAYED | MF_DISABLED));
  it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return old;
}

int CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  MenuItem* it = FindItem(menu, item, flags);
  if (!it) return -1;
  const int old = static_cast<int>(it->flags & MF_CHECKED);
  it->flags = (it->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return old;
}

BOOL HiliteMenuItem(HWND, HMENU menu, UINT item, UINT flags) {
  MenuItem* it = FindItem(menu, item, flags);
  if (!it) return FALSE;
  it->flags = (it->flags & ~MF_HILITE) | (flags & MF_HILITE);
  return TRUE;
}

int TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg) {
  if (!msg || !IsWindow(hwnd)) return 0;
  auto it = Ui().accelerators.find(table);
  if (it == Ui().accelerators.end()) return 0;
  const bool key = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  const bool chr = msg->message == WM_CHAR;
  if (!key && !chr) return 0;
  // Bit 29 of lParam is set while Alt is held, which also catches Alt on a plain WM_KEYDOWN.
  const bool alt = msg->message == WM_SYSKEYDOWN || (msg->lParam & 0x20000000) != 0;
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  for (const ACCEL& a : it->second) {
    if (a.fVirt & FVIRTKEY) {
      if (!key || a.key != msg->wParam) continue;
      // The modifiers must match exactly in both directions, so Ctrl+Shift+F6 does not fire an
      // entry for Ctrl+F6.
      if (((a.fVirt & FALT) != 0) != alt || ((a.fVirt & FSHIFT) != 0) != shift ||
          ((a.fVirt & FCONTROL) != 0) != ctrl) {
        continue;
      }
    } else {
      // Character entries answer only to WM_CHAR, and their modifier bits are not looked at.
      if (!chr || a.key != msg->wParam) continue;
    }
    // The window has an entry only once GetSystemMenu was called for it. Without one the command
    // goes out as WM_COMMAND.
    const HMENU sys = Ui().system_menus.count(hwnd) ? Ui().system_menus[hwnd] : 0;
    if (sys && FindItem(sys, a.cmd, MF_BYCOMMAND)) {
      SendMessage(hwnd, WM_SYSCOMMAND, a.cmd, MAKELPARAM(0, 1));
    } else {
      if (const HMENU m = internal::MenuOfWindow(hwnd)) {
        if (MenuItem* mi = FindItem(m, a.cmd, MF_BYCOMMAND); mi && (mi->flags & (MF_GRAYED | MF_DISABLED))) {
          return 1;   // a gray item's accelerator is eaten and sends nothing
        }
      }
      SendMessage(hwnd, WM_COMMAND, a.cmd, MAKELPARAM(0, 1));
    }
    // Non-zero tells the message loop that the key is used up and must not be dispatched as well.
    return 1;
  }
  return 0;
}

bool PickMenuItem(HWND hwnd, const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    // "File/Open" gives "File" and "Open"; a path without a slash gives a single part.
    const size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  bool system = false;
  HMENU menu = 0;
  if (!parts.empty() && SameText(parts[0], "System")) {
    system = true;
    parts.erase(parts.begin());
    menu = GetSystemMenu(hwnd, FALSE);
    // Done before WM_INITMENU, so the program's handlers see the standard state and can still
    // change it.
    PrepareSystemMenu(hwnd, menu);
  } else {
    menu = internal::MenuOfWindow(hwnd);
  }
  if (!Rec(menu) || parts.empty()) return false;
  const UINT sysflag = system ? MF_SYSMENU : 0;
  SendMessage(hwnd, WM_INITMENU, menu, 0);
  // The system menu is itself a pop-up, so it is announced as one; the 1 in the high word marks it
  // as the system menu.
  if (system) {
    SendMessage(hwnd, WM_INITMENUPOPUP, menu, MAKELPARAM(0, 1));
  }
  // The 0xFFFF with a zero menu is how a program learns that the menu has closed. Every way out
  // after WM_INITMENU has to send it once.
  auto close = [&] { SendMessage(hwnd, WM_MENUSELECT, 0, MAKELPARAM(0xFFFF, 0)); };
  for (size_t p = 0; p < parts.size(); ++p) {
    // Looked up anew at each level because the messages sent so far may have changed or destroyed
    // the menu. Items a WM_INITMENUPOPUP handler adds are found this way.
    MenuRec* r = Rec(menu);
    if (!r) {
      close();
      return false;
    }
    int found = -1;
    for (size_t i = 0; i < r->items.size(); ++i) {
      if (!(r->items[i].flags & MF_SEPARATOR) && SameText(Plain(r->items[i].text), parts[p])) {
        found = static_cast<int>(i);
        break;
      }
    }
    if (found < 0) {
      close();
      return false;
    }
    // A copy, because the handler of the message sent next may alter the item list.
    const MenuItem item = r->items[static_cast<size_t>(found)];
    SendMessage(hwnd, WM_MENUSELECT, item.id,
                MAKELPARAM(static_cast<WORD>((item.flags & 0xFFFF) | sysflag | MF_MOUSESELECT), menu));
    if (item.flags & MF_POPUP) {
      // A path that ends on a pop-up only selects it: the answer is true and no command follows.
      if (p + 1 == parts.size()) {
        close();
        return true;
      }
      menu = static_cast<HMENU>(item.id);
      SendMessage(hwnd, WM_INITMENUPOPUP, menu, MAKELPARAM(static_cast<WORD>(found), 0));
      continue;
    }
    close();
    // Names left over after a plain command mean the path does not exist, so nothing is posted.
    if (p + 1 != parts.size()) return false;
    // Re-read: WM_INITMENUPOPUP may have grayed it.
    const UINT state = GetMenuState(menu, static_cast<UINT>(found), MF_BYPOSITION);
    // A gray item was found, so the answer is true, but as with a real click no command goes out.
    if (state & (MF_GRAYED | MF_DISABLED)) return true;
    // Posted rather than sent, so the command runs from the program's message loop after this
    // function has returned.
    PostMessage(hwnd, system ? WM_SYSCOMMAND : WM_COMMAND, item.id, 0);
    return true;
  }
  close();
  return false;
}

// An unknown handle gives an empty list.
std::vector<std::string> DescribeMenu(HMENU menu) {
  std::vector<std::string> lines;
  DescribeInto(menu, 0, &lines);
  return lines;
}

}  // namespace win
