// Menus as trees: fetched from the shown bar or a resource, copied, freed, shown as the task
// window's native bar (item ids are the tags), items enabled and checked by tag.
#include <cstring>

#include "platform/win16/menu.h"
#include "platform/win16/resource.h"
#include "platform/win16/user.h"
#include "platform/xvt/xvt_internal.h"

namespace xvt {

using namespace win;
using namespace detail;

namespace {

// The copy belongs to the caller and is released with delete[], as MenuFree does for item texts.
// An empty string still gives a one-byte array, not null.
char* Dup(const std::string& s) {
  char* p = new char[s.size() + 1];
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// Tag 0 ends an item array, so the terminator is not counted but separators, with tag -1, are. A
// null tree counts as empty.
size_t CountItems(const MENU_ITEM* tree) {
  size_t n = 0;
  while (tree && tree[n].tag != 0) ++n;
  return n;
}

// The toolkit text of a native item text: the tab becomes backslash and "t".
std::string ToolkitText(const std::string& native) {
  std::string out;
  for (char c : native) {
    if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

// Copies one menu level and calls itself for each pop-up. The tree holds its own texts and no menu
// handles, so it outlives the menu. A negative count gives an array with just the terminator.
MENU_ITEM* TreeOf(HMENU menu) {
  const int n = GetMenuItemCount(menu);
  auto* items = new MENU_ITEM[static_cast<size_t>(n < 0 ? 0 : n) + 1];
  for (int i = 0; i < n; ++i) {
    MENU_ITEM& it = items[i];
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    char text[256] = {};
    GetMenuString(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    // A pop-up's state carries its item count in the high byte: only the low byte is flags.
    const bool popup = (state & MF_POPUP) != 0;
    // The pop-up test must come first: MF_SEPARATOR is 0x0800, and a pop-up with 8 items carries 8
    // << 8 = 0x0800 in its state, which would read as a separator.
    if (!popup && (state & MF_SEPARATOR)) {
      it.tag = -1;
      it.text = Dup("");
      continue;
    }
    it.text = Dup(ToolkitText(text));
    it.enabled = (state & (MF_GRAYED | MF_DISABLED)) == 0;
    it.checked = (state & MF_CHECKED) != 0;
    if (const HMENU sub = GetSubMenu(menu, i)) {
      it.child = TreeOf(sub);
      it.tag = GetPopupTag(sub);
      if (it.tag == 0) it.tag = 0x7FFF0000 + i;   // untagged pop-ups: a tag that cannot end the array
    } else {
      it.tag = GetMenuItemID(menu, i);
    }
  }
  items[n < 0 ? 0 : n].tag = 0;
  return items;
}

// Only the outermost call makes a bar; nested levels are pop-ups. An appended pop-up belongs to
// its parent menu, so destroying the bar destroys the whole tree of menus.
HMENU BuildNative(const MENU_ITEM* tree, bool bar) {
  const HMENU menu = bar ? CreateMenu() : CreatePopupMenu();
  for (size_t i = 0; tree && tree[i].tag != 0; ++i) {
    const MENU_ITEM& it = tree[i];
    if (it.tag == -1) {
      AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = MF_STRING;
    if (!it.enabled) flags |= MF_GRAYED;
    if (it.checked) flags |= MF_CHECKED;
    const std::string text = NativeMenuText(it.text ? it.text : "");
    if (it.child) {
      const HMENU sub = BuildNative(it.child, false);
      // A pop-up entry has no command id of its own, so its tag is stored with the sub-menu.
      // TreeOf reads it back through GetPopupTag, which lets tags survive showing and fetching.
      SetPopupTag(sub, static_cast<UINT>(it.tag));
      AppendMenu(menu, flags | MF_POPUP, sub, text.c_str());
    } else {
      AppendMenu(menu, flags, static_cast<UINT>(it.tag), text.c_str());
    }
  }
  return menu;
}

HMENU BarOf(WINDOW w) {
  WinRec* r = Find(w ? w : TaskWindow());
  if (!r || !r->hwnd) return 0;
  if (HMENU m = GetMenu(r->hwnd)) return m;
  r = Find(TaskWindow());   // document windows share the one bar of the task window
  return r && r->hwnd ? GetMenu(r->hwnd) : 0;
}

}  // namespace

// Reverses ToolkitText: backslash and "t" become one tab, so the two characters shrink to one. A
// backslash before another letter, or at the very end, is kept as it is.
std::string NativeMenuText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 't') {
      out += '\t';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The result is a snapshot that the caller releases with MenuFree. Changing it does not touch the
// bar until it is passed to WIN_MENU_SHOW.
MENU_ITEM* MenuFetch(WINDOW w) {
  const HMENU bar = BarOf(w);
  return bar ? TreeOf(bar) : nullptr;
}

MENU_ITEM* MenuFromResource(int rid, HINSTANCE instance) {
  const HMENU m = LoadMenu(instance, MAKEINTRESOURCE(static_cast<UINT>(rid)));
  if (!m) return nullptr;
  MENU_ITEM* tree = TreeOf(m);
  DestroyMenu(m);
  return tree;
}

MENU_ITEM* MenuCopy(const MENU_ITEM* tree) {
  if (!tree) return nullptr;
  const size_t n = CountItems(tree);
  auto* items = new MENU_ITEM[n + 1];
  for (size_t i = 0; i < n; ++i) {
    // The assignment copies the pointers too, so text and child must be replaced right after it.
    // Otherwise both trees would own the same memory and MenuFree would delete it twice.
    items[i] = tree[i];
    items[i].text = Dup(tree[i].text ? tree[i].text : "");
    items[i].child = MenuCopy(tree[i].child);
  }
  items[n].tag = 0;
  return items;
}

void MenuFree(MENU_ITEM* tree) {
  if (!tree) return;
  for (size_t i = 0; tree[i].tag != 0; ++i) {
    delete[] tree[i].text;
    MenuFree(tree[i].child);
  }
  delete[] tree;
}

void WIN_MENU_SHOW(WINDOW w, const MENU_ITEM* tree) {
  WinRec* r = Find(w ? w : TaskWindow());
  if (!r || !r->hwnd || r->type != W_TASK) r = Find(TaskWindow());
  if (!r || !r->hwnd) return;
  const HMENU old = GetMenu(r->hwnd);
  // SetMenu does not destroy the menu it replaces. The new bar goes in before the old one is
  // destroyed, so the window does not point to a dead handle in between.
  SetMenu(r->hwnd, BuildNative(tree, true));
  if (old) DestroyMenu(old);
  DrawMenuBar(r->hwnd);
}

void WIN_UPDATE_MENU_BAR(WINDOW w) {
  WinRec* r = Find(w ? w : TaskWindow());
  if (!r || !r->hwnd || !GetMenu(r->hwnd)) r = Find(TaskWindow());
  if (r && r->hwnd) DrawMenuBar(r->hwnd);
}

void MenuEnable(WINDOW w, long tag, bool enable) {
  if (const HMENU bar = BarOf(w))
    EnableMenuItem(bar, static_cast<UINT>(tag), MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

void MenuCheck(WINDOW w, long tag, bool check) {
  if (const HMENU bar = BarOf(w))
    CheckMenuItem(bar, static_cast<UINT>(tag), MF_BYCOMMAND | (check ? MF_CHECKED : MF_UNCHECKED));
}

namespace detail {
void DestroyMenuState(WinRec*) {}
}  // namespace detail

}  // namespace xvt
