// The window registry, the Window menu, the menu tree and its state, the Undo slot (see
// gui_menus.h).
#include "admin/shell/gui_menus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "admin/monitor/alr_alerts.h"
#include "admin/ops/opt_options.h"
#include "admin/ops/rst_select.h"
#include "admin/ops/sch_dialog.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/trees/sel_tag.h"
#include "admin/trees/sel_window.h"
#include "platform/win16/memory.h"

// Keeps a per-thread linked list of the console's windows, front-most first, and a private copy of
// the menu tree, and derives the visible menu bar from both. Registering, raising or closing a
// titled window ends in GUI_UpdateMenus, which recomputes the item states in the tree and then
// either rebuilds the bar through ShowBar or passes single changes to the toolkit. Nothing is
// computed until GUI_FetchMenuTree has filled the tree. The Undo slot and the controls bound to
// commands follow the same pass: the slot enables its menu item, and a bound control is enabled
// together with its command.
KV_PROGRAM_BEGIN
namespace {

using namespace xvt;

// Lives in raw memory from GuiAlloc, on which no constructor runs, so the fields must stay plain
// data. A window's title is therefore kept in WindowItem and not here.
struct Entry {
  WINDOW window;
  uint16_t flags;
  Entry* next;
  win::HWND native;
  int16_t min_w, min_h, max_w, max_h;
};

// Borrows its entry: an item must leave the list when the entry is freed, since the menu code
// reads the window through this pointer.
struct WindowItem {
  Entry* entry;
  std::string text;
};

// The console's own form of a toolkit menu item. The popup flag is kept apart from the children,
// so that a pop-up without any items still goes back to the toolkit as a pop-up.
struct Node {
  long tag = 0;
  std::string text;
  bool enabled = true, checked = false, popup = false;
  std::vector<Node> child;
};

struct Binding {
  WINDOW window;
  int control;
  long command;
};

struct State {
  Entry* head = nullptr;
  std::vector<WindowItem> items;         // the Window menu's window items, sorted by text
  std::vector<Node> tree;                // the top level of the console's menu tree
  bool have_tree = false;
  // Asks the next full GUI_UpdateMenus to send the whole bar again. It stays set when that call
  // returns early, so the request is not lost.
  bool rebuild = true;
  // Set when single items were changed in the bar already shown; the update pass then refreshes
  // the bar once at its end and not once per item.
  bool bar_changed = false;
  int last_op = -1;
  bool last_media = false;
  bool last_alerts = false;
  // Includes nested items and the window items. SetItem consults it so as to address only items
  // the toolkit's bar really holds.
  std::vector<long> shown;               // the tags of every item in the bar shown
  std::vector<long> shown_top;           // the bar's pop-ups as shown
  GUI_tUndoFn undo = nullptr;
  uint32_t undo_data = 0;
  std::vector<Binding> bindings;
};
// Each thread has its own registry, menu tree and Undo slot; a window registered on one thread is
// unknown on another.
thread_local State t;

Entry* FindEntry(WINDOW w) {
  for (Entry* e = t.head; e != nullptr; e = e->next)
    if (e->window == w) return e;
  return nullptr;
}

// The position is also the window's offset in the Window menu, so it changes whenever an item is
// inserted or removed before it. Background windows have no item and give -1.
int ItemOf(const Entry* e) {
  for (size_t i = 0; i < t.items.size(); ++i)
    if (t.items[i].entry == e) return static_cast<int>(i);
  return -1;
}

// Searches depth first, a node before its children. The pointer leads into the tree's vectors and
// holds only until the tree is changed or cleared.
Node* FindNode(std::vector<Node>& nodes, long tag) {
  for (Node& n : nodes) {
    if (n.tag == tag) return &n;
    if (Node* c = FindNode(n.child, tag)) return c;
  }
  return nullptr;
}

// Copies recursively up to the item with tag 0 that ends a toolkit array. The texts are copied
// too, so the caller can free the toolkit's items afterwards.
void FromToolkit(const MENU_ITEM* items, std::vector<Node>* out) {
  for (size_t i = 0; items && items[i].tag != 0; ++i) {
    Node n;
    n.tag = items[i].tag;
    n.text = items[i].text ? items[i].text : "";
    n.enabled = items[i].enabled;
    n.checked = items[i].checked;
    if (items[i].child) {
      n.popup = true;
      FromToolkit(items[i].child, &n.child);
    }
    out->push_back(std::move(n));
  }
}

char* Dup(const std::string& s) {
  char* p = new char[s.size() + 1];
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// The reverse of FromToolkit. One extra element with tag 0 ends each level, even an empty one. The
// arrays and the texts from Dup belong to the caller, who hands the top array to MenuFree.
MENU_ITEM* ToToolkit(const std::vector<Node>& nodes) {
  auto* items = new MENU_ITEM[nodes.size() + 1];
  for (size_t i = 0; i < nodes.size(); ++i) {
    items[i].tag = nodes[i].tag;
    items[i].text = Dup(nodes[i].text);
    items[i].enabled = nodes[i].enabled;
    items[i].checked = nodes[i].checked;
    items[i].child = nodes[i].popup ? ToToolkit(nodes[i].child) : nullptr;
  }
  items[nodes.size()].tag = 0;
  return items;
}

// Removes `count` items of a pop-up starting with the item tagged `first`.
void RemoveItems(long popup, long first, int count) {
  Node* p = FindNode(t.tree, popup);
  if (p == nullptr) return;
  for (size_t i = 0; i < p->child.size(); ++i) {
    if (p->child[i].tag != first) continue;
    // The count is of consecutive positions, not of tags, and is cut at the pop-up's end: first
    // found at position 8 of 10 items with a count of 4 removes just the last two.
    const size_t end = std::min(p->child.size(), i + static_cast<size_t>(count));
    p->child.erase(p->child.begin() + static_cast<long>(i), p->child.begin() + static_cast<long>(end));
    return;
  }
}

bool Shown(long tag) { return std::find(t.shown.begin(), t.shown.end(), tag) != t.shown.end(); }

// Records the state in the tree even for items not in the current bar, so they are right when
// their pop-up next appears. An unknown tag is ignored, and its bound controls are then left alone
// too.
void SetItem(long tag, bool enabled, int checked /* -1 leave */) {
  Node* n = FindNode(t.tree, tag);
  if (n == nullptr) return;
  const bool check = checked < 0 ? n->checked : checked != 0;
  if (n->enabled != enabled || n->checked != check) {
    n->enabled = enabled;
    n->checked = check;
    // With a rebuild pending the toolkit calls are skipped, because ShowBar is about to send the
    // whole tree with these values.
    if (Shown(tag) && !t.rebuild) {
      MenuEnable(SHL_State()->task, tag, enabled);
      MenuCheck(SHL_State()->task, tag, check);
      t.bar_changed = true;
    }
  }
  // Runs even when the item's state did not change, so a control bound since the last pass also
  // gets the right state.
  for (const Binding& b : t.bindings)
    if (b.command == tag) EnableWin(GetControl(b.window, b.control), enabled);
}

void CollectTags(const std::vector<Node>& nodes, std::vector<long>* out) {
  for (const Node& n : nodes) {
    out->push_back(n.tag);
    CollectTags(n.child, out);
  }
}

// The Window pop-up: its fixed items, then one item per titled window.
std::vector<Node> WindowPopup(const Node& fixed, WINDOW checked_window) {
  std::vector<Node> out;
  for (size_t i = 0; i < fixed.child.size() && i < static_cast<size_t>(GUI_kFixedWindowItems); ++i)
    out.push_back(fixed.child[i]);
  for (size_t i = 0; i < t.items.size(); ++i) {
    Node n;
    // Window items are numbered after the six fixed ones: the first gets 5000 + 6 + 0 = 5006, the
    // third 5008. GUI_WindowOfCommand reverses this sum, so the two must change together.
    n.tag = GUI_kFirstWindowItem + GUI_kFixedWindowItems + static_cast<long>(i);
    n.text = t.items[i].text;
    n.checked = t.items[i].entry->window == checked_window;
    out.push_back(std::move(n));
  }
  return out;
}

// Sends the pop-ups that fit the current operation, in the tree's order. With operation 1022 and
// no media list, these are 1020, 1080, 1180, 1200, 1220 and 1240. Afterwards it records what is
// shown and clears both change flags.
void ShowBar(WINDOW checked_window) {
  const int op = SHL_CurrentOperation();
  const bool operation = op == 1021 || op == 1022 || op == 1023;
  const bool media = GUI_MediaListOpen();
  std::vector<Node> bar;
  for (const Node& n : t.tree) {
    bool take = n.tag == 1020 || n.tag == 1220 || n.tag == 1240;
    take = take || (n.tag == 1050 && media) || (n.tag == 1060 && op == 1021) || (n.tag == 1080 && op == 1022) ||
           (n.tag == 1100 && op == 1023) || ((n.tag == 1180 || n.tag == 1200) && operation);
    if (!take) continue;
    if (n.tag == GUI_kWindowMenu) {
      // Works on a copy: the window items go into the bar alone, and the tree keeps only the fixed
      // items for the next build.
      Node w = n;
      w.child = WindowPopup(n, checked_window);
      bar.push_back(std::move(w));
    } else {
      bar.push_back(n);
    }
  }
  MENU_ITEM* items = ToToolkit(bar);
  WIN_MENU_SHOW(SHL_State()->task, items);
  MenuFree(items);
  t.shown.clear();
  t.shown_top.clear();
  for (const Node& n : bar) t.shown_top.push_back(n.tag);
  CollectTags(bar, &t.shown);
  t.rebuild = false;
  t.bar_changed = false;
}

}  // namespace

// --- Registry -----------------------------------------------------------------------------------

void GUI_RegisterWindow(xvt::WINDOW window, const char* title, uint16_t flags) {
  if (window == 0) return;
  Entry* existing = FindEntry(window);
  // A window that already has a menu item is left wholly unchanged. One registered without an item
  // goes on: it keeps its entry and place in the list, gets the new flags and may gain a title.
  if (existing != nullptr && ItemOf(existing) >= 0) return;
  // A modal window loses the flags for a default Enter and a cancelling Esc, whatever the caller
  // passed.
  if (GetType(window) == W_MODAL) flags &= static_cast<uint16_t>(~(GUI_kEnterDefault | GUI_kEscCancel));
  std::string text;
  if (!(flags & GUI_kBackground)) text = title && *title ? title : GetTitle(window, 256);
  Entry* e = existing;
  if (e == nullptr) {
    e = static_cast<Entry*>(GuiAlloc(sizeof(Entry)));
    if (e == nullptr) return;
    e->window = window;
    e->native = NativeHandle(window);
    // Background windows join at the tail, so registering one does not make it the front-most
    // window; the others join at the head.
    if (flags & GUI_kBackground) {
      Entry** at = &t.head;
      while (*at != nullptr) at = &(*at)->next;
      *at = e;
    } else {
      e->next = t.head;
      t.head = e;
    }
  }
  e->flags = flags;
  // Needs the entry to be in the list already. It sets the default limits, also on a repeated
  // registration, so a caller with its own sizes must set them after registering.
  GUI_SetTrackSize(window, 0, 0, 0, 0);
  if (!text.empty()) {
    // Breaks up a backslash followed by a small t, so that the pair does not stand in the menu
    // text: C:\temp is listed as C:\Temp.
    for (size_t i = 0; i + 1 < text.size(); ++i)
      if (text[i] == '\\' && text[i + 1] == 't') text[i + 1] = 'T';
    // Finds the first item not less than the text, comparing bytes. Of two equal titles, the later
    // registered stands first.
    size_t at = 0;
    while (at < t.items.size() && t.items[at].text < text) ++at;
    t.items.insert(t.items.begin() + static_cast<long>(at), WindowItem{e, text});
    t.rebuild = true;
  }
  GUI_UpdateMenus(window);
}

void GUI_UnregisterWindow(xvt::WINDOW window) {
  Entry* e = FindEntry(window);
  if (e == nullptr) return;
  for (Entry** at = &t.head; *at != nullptr; at = &(*at)->next) {
    if (*at == e) {
      *at = e->next;
      break;
    }
  }
  // The position must be looked up while the entry still exists. The item is then erased before
  // the menus are updated, because that pass reads the window through each item's entry.
  const int item = ItemOf(e);
  GuiFree(e);
  if (item >= 0) {
    t.items.erase(t.items.begin() + item);
    t.rebuild = true;
    GUI_UpdateMenus(0);
  }
}

// For the task window, the registry's head is enabled and raised in its place. For another
// registered window only the registry's order changes, with no toolkit call to raise it. An
// unregistered window leaves the order alone but the menus are still updated for it.
void GUI_BringToFront(xvt::WINDOW window, int) {
  SHL_tState* s = SHL_State();
  if (s->quitting || window == 0) return;
  GUI_RefreshClipboard();
  WINDOW front = window;
  if (window == s->task) {
    if (t.head != nullptr) {
      EnableWin(t.head->window, true);
      BringToFront(t.head->window);
      front = t.head->window;
    }
  } else if (Entry* e = FindEntry(window); e != nullptr && e != t.head) {
    for (Entry** at = &t.head; *at != nullptr; at = &(*at)->next) {
      if (*at == e) {
        *at = e->next;
        break;
      }
    }
    // The entry is unlinked first, since that step needs its old next pointer, which is
    // overwritten here.
    e->next = t.head;
    t.head = e;
  }
  GUI_UpdateMenus(front);
}

void GUI_ActivateWindow(xvt::WINDOW window) { GUI_BringToFront(window, 0); }

void GUI_SetTrackSize(xvt::WINDOW window, int min_w, int min_h, int max_w, int max_h) {
  Entry* e = FindEntry(window);
  if (e == nullptr) return;
  const Rect o = GetOuterRect(window);
  // Negative keeps the window's present outer size, zero takes the default, and a positive value
  // is used as given. With a title height of 20, a minimum width of 0 becomes 40.
  auto pick = [](int v, int current, int zero) { return static_cast<int16_t>(v < 0 ? current : v == 0 ? zero : v); };
  const int frame = static_cast<int>(GetAttr(ATTR_TITLE_HEIGHT));
  const int sw = win::GetSystemMetrics(win::SM_CXSCREEN), sh = win::GetSystemMetrics(win::SM_CYSCREEN);
  e->min_w = pick(min_w, o.right - o.left, 2 * frame);
  e->min_h = pick(min_h, o.bottom - o.top, 2 * frame);
  e->max_w = pick(max_w, o.right - o.left, sw + 2 * static_cast<int>(GetAttr(ATTR_DOCFRAME_WIDTH)));
  e->max_h = pick(max_h, o.bottom - o.top, sh + 2 * static_cast<int>(GetAttr(ATTR_DOCFRAME_HEIGHT)));
}

// Fills the structure that the message's parameter points to. An unknown window gets false and the
// structure stays untouched.
bool GUI_AnswerMinMax(win::HWND hwnd, win::LPARAM lparam) {
  Entry* e = nullptr;
  for (Entry* x = t.head; x != nullptr; x = x->next)
    if (x->native == hwnd) e = x;
  auto* info = win::FarTo<win::MINMAXINFO>(static_cast<win::DWORD>(lparam));
  if (e == nullptr || info == nullptr) return false;
  const WINDOW ws = GUI_Workspace();
  if (ws) {
    const Rect c = GetClientRect(ws);
    const int fx = static_cast<int>(GetAttr(ATTR_DOCFRAME_WIDTH)), fy = static_cast<int>(GetAttr(ATTR_DOCFRAME_HEIGHT));
    // A maximized window is made larger than the workspace by its frame on each side and shifted
    // by the same amount, so the frame falls outside. A client width of 800 and a frame of 4 give
    // a width of 808 at position -4.
    info->ptMaxSize.x = static_cast<int16_t>(c.right + 2 * fx);
    info->ptMaxSize.y = static_cast<int16_t>(c.bottom + 2 * fy);
    info->ptMaxPosition.x = static_cast<int16_t>(-fx);
    info->ptMaxPosition.y = static_cast<int16_t>(-fy);
  }
  info->ptMinTrackSize.x = e->min_w;
  info->ptMinTrackSize.y = e->min_h;
  info->ptMaxTrackSize.x = e->max_w;
  info->ptMaxTrackSize.y = e->max_h;
  return true;
}

bool GUI_IsRegistered(xvt::WINDOW window) { return FindEntry(window) != nullptr; }
uint16_t GUI_EntryFlags(xvt::WINDOW window) {
  const Entry* e = FindEntry(window);
  return e ? e->flags : 0;
}
xvt::WINDOW GUI_HeadWindow() { return t.head ? t.head->window : 0; }
std::vector<xvt::WINDOW> GUI_RegisteredWindows() {
  std::vector<WINDOW> out;
  for (Entry* e = t.head; e != nullptr; e = e->next) out.push_back(e->window);
  return out;
}
bool GUI_AnyWindowOpen() { return t.head != nullptr; }

std::vector<std::string> GUI_WindowMenuTitles() {
  std::vector<std::string> out;
  for (const WindowItem& i : t.items) out.push_back(i.text);
  return out;
}

// Command 5008 gives position 2, the third item. Commands below 5006 or past the last item give 0.
// A command is good only until the next insertion or removal, which shifts the positions.
xvt::WINDOW GUI_WindowOfCommand(long command) {
  const long p = command - GUI_kFirstWindowItem - GUI_kFixedWindowItems;
  return p >= 0 && p < static_cast<long>(t.items.size()) ? t.items[static_cast<size_t>(p)].entry->window : 0;
}

std::string GUI_WindowMenuTitle(long command) {
  const long p = command - GUI_kFirstWindowItem - GUI_kFixedWindowItems;
  return p >= 0 && p < static_cast<long>(t.items.size()) ? t.items[static_cast<size_t>(p)].text : std::string();
}

// --- Menu tree and state ------------------------------------------------------------------------

void GUI_FetchMenuTree() {
  if (t.have_tree) return;
  MENU_ITEM* items = MenuFetch(SHL_State()->task);
  // A failed fetch leaves have_tree unset, so a later call tries again.
  if (items == nullptr) return;
  FromToolkit(items, &t.tree);
  MenuFree(items);
  RemoveItems(1060, 1070, 4);
  RemoveItems(1080, 1086, 3);
  t.have_tree = true;
  t.rebuild = true;
}

void GUI_FreeMenuTree() {
  t.tree.clear();
  t.have_tree = false;
}

bool GUI_MenusFrozen() { return GUI_MessageBoxShown(); }
bool GUI_AlertsPending() { return ALR_GetAlertCount() > 0; }

bool GUI_ItemEnabled(long tag) {
  // Window items are not in the tree; one counts as enabled as long as a window stands behind it.
  if (tag >= GUI_kFirstWindowItem + GUI_kFixedWindowItems) return GUI_WindowOfCommand(tag) != 0;
  const Node* n = FindNode(t.tree, tag);
  return n && n->enabled;
}
bool GUI_ItemChecked(long tag) {
  const Node* n = FindNode(t.tree, tag);
  return n && n->checked;
}
std::string GUI_ItemText(long tag) {
  const Node* n = FindNode(t.tree, tag);
  return n ? n->text : std::string();
}
// The new text reaches the bar with the next GUI_UpdateMenus, which sees the rebuild flag.
void GUI_SetItemText(long tag, const char* text) {
  Node* n = FindNode(t.tree, tag);
  if (n == nullptr) return;
  n->text = text ? text : "";
  t.rebuild = true;
}
std::vector<long> GUI_ShownPopups() { return t.shown_top; }

namespace {

// During a restore or compare: the current tree's selected row can be redirected.
bool RedirectSourceSelected() {
  // The returned string belongs to this function; only whether there is one matters, and free
  // accepts null.
  char* source = SEL_GetRedirectSource(nullptr);
  const bool any = source != nullptr;
  std::free(source);
  return any;
}

}  // namespace

// Recomputes every state from scratch, so callers need not say what changed. The window passed
// only decides the Window menu's check mark and whether the pass stops for a modal window.
void GUI_UpdateMenus(xvt::WINDOW window) {
  SHL_tState* s = SHL_State();
  if (s->quitting || !t.have_tree) return;
  const PRF_tBlock* p = PRF_Working();
  const bool attached = SHL_IsAttached();
  const bool supervisor = attached && s->attached->identity.name[0] == '\0';
  const bool database = attached && p && p->database[0] != '\0' && p->database_id != 0;
  const bool media = GUI_MediaListOpen();
  const int op = SHL_CurrentOperation();
  const bool backup = op == 1021, restore = op == 1022, compare = op == 1023;
  // An operation with its selection tree, neither Select Files nor the operation's Options open;
  // runnable while the Scheduling dialog is not open either.
  const bool schedulable = op != 0 && SEL_TreeState()->current != nullptr && RST_SelectFilesWindow() == 0 &&
                           OPT_OptionsWindow(1) == 0;
  const bool runnable = schedulable && SCH_Dialog() == 0;
  const bool alerts = attached && GUI_AlertsPending();
  // Done before the return for modal windows and message boxes, so the status button follows the
  // alerts while the menus stand still.
  if (alerts != t.last_alerts) {
    t.last_alerts = alerts;
    GUI_RedrawStatusButton();
  }
  // These two decide which pop-ups the bar holds, so a change in either needs a new bar and not
  // just new item states.
  if (op != t.last_op || media != t.last_media) {
    t.last_op = op;
    t.last_media = media;
    t.rebuild = true;
  }
  if ((window != 0 && GetType(window) == W_MODAL) || GUI_MessageBoxShown()) return;
  // True when no operation runs or when the item is the running one: during 1022, items 1021 and
  // 1023 are disabled while 1022 stays available.
  auto restricted = [&](long tag) { return op == 0 || op == tag; };
  for (long tag : {1020L, 1031L, 1061L, 1073L, 1083L, 1088L, 1104L, 1180L, 1200L, 1220L, 1240L}) SetItem(tag, true, -1);
  for (long tag : {1021L, 1022L, 1023L}) SetItem(tag, database && restricted(tag), -1);
  SetItem(1024, attached && restricted(1024), -1);
  SetItem(1025, attached, -1);
  SetItem(1026, !GUI_OptionsOpen(0) && restricted(1026), -1);
  SetItem(1028, supervisor && database, -1);
  SetItem(1027, supervisor && restricted(1027), -1);
  SetItem(1029, supervisor, -1);
  SetItem(1030, attached, -1);
  for (long tag = 1050; tag <= 1055; ++tag) SetItem(tag, media, -1);
  SetItem(1060, backup, -1);
  for (long tag = 1063; tag <= 1067; ++tag) SetItem(tag, backup, -1);
  SetItem(1062, schedulable, -1);
  for (long tag : {1068L, 1069L, 1084L, 1085L, 1102L, 1103L}) SetItem(tag, runnable, -1);
  SetItem(1080, restore, -1);
  SetItem(1100, compare, -1);
  SetItem(1081, restore || compare, -1);
  SetItem(1082, (restore || compare) && RedirectSourceSelected(), -1);
  SetItem(1181, t.undo != nullptr, -1);
  SetItem(1182, SEL_CanExpandOneLevel(), -1);
  SetItem(1183, SEL_CanExpandBranch(false), -1);
  SetItem(1184, SEL_CanExpandBranch(true), -1);
  SetItem(1185, SEL_CanCollapse(), -1);
  SetItem(1188, true, p && (p->view_bits & PRF_kShowExpand) ? 1 : 0);
  for (long tag : {1189L, 1190L, 1191L}) SetItem(tag, false, -1);
  SetItem(1201, t.head != nullptr && (t.head->flags & GUI_kSplits), -1);
  const int ff = p ? p->file_format : 0;
  SetItem(1202, backup, ff == 0);
  SetItem(1203, backup, ff == 15);
  SetItem(1204, backup, ff != 0 && ff != 15);
  SetItem(1205, !backup, p && p->view_session_info);
  // The four sort items exclude each other: a sort_format of 2 checks 1208 and clears 1206, 1207
  // and 1209.
  for (int k = 0; k < 4; ++k) SetItem(1206 + k, true, p && p->sort_format == k);
  SetItem(1210, true, p && (p->view_bits & PRF_kSortBackwards) ? 1 : 0);
  SetItem(1211, true, p && p->client_format == 0);
  SetItem(1212, true, p && p->client_format == 1);
  bool any_tree = false, any_closable = false;
  int cycling = 0;
  for (Entry* e = t.head; e != nullptr; e = e->next) {
    any_tree = any_tree || (e->flags & GUI_kTreeWindow);
    any_closable = any_closable || (e->flags & GUI_kClosable);
    // Background windows do not count; item 1223 needs at least two others to be enabled.
    if (!(e->flags & GUI_kBackground)) ++cycling;
  }
  SetItem(1221, any_tree, -1);
  SetItem(1222, any_tree, -1);
  SetItem(1223, cycling > 1, -1);
  SetItem(1224, t.head != nullptr && (t.head->flags & GUI_kClosable), -1);
  SetItem(1225, any_closable, -1);
  // The Window menu's check mark: the window passed, or its parent.
  WINDOW checked = 0;
  for (const WindowItem& i : t.items)
    if (i.entry->window == window || (window != 0 && i.entry->window == GetParent(window))) checked = i.entry->window;
  if (t.rebuild) {
    ShowBar(checked);
  } else {
    // Window items exist only in the shown bar, not in the tree, so SetItem cannot reach them and
    // their check marks are set directly.
    for (size_t i = 0; i < t.items.size(); ++i) {
      const long tag = GUI_kFirstWindowItem + GUI_kFixedWindowItems + static_cast<long>(i);
      MenuCheck(s->task, tag, t.items[i].entry->window == checked);
    }
    if (t.bar_changed) {
      WIN_UPDATE_MENU_BAR(s->task);
      t.bar_changed = false;
    }
  }
}

void GUI_SendCommand(xvt::WINDOW window, long command, bool shift, bool control) {
  Event ev;
  ev.type = E_COMMAND;
  ev.tag = command;
  ev.shift = shift;
  ev.control = control;
  SendEvent(window, &ev);
}

// --- Undo, bindings, bars -------------------------------------------------------------------------

void GUI_SetUndo(const char* label, GUI_tUndoFn handler, uint32_t data) {
  // An outgoing handler is called with 0 so that it can let go of its data. The same handler
  // installing itself again gets no such call, which lets EditUndoHandler swap its label. A null
  // handler empties the slot and disables item 1181.
  if (handler != t.undo && t.undo != nullptr) t.undo(0, t.undo_data);
  t.undo = handler;
  t.undo_data = data;
  GUI_SetItemText(1181, label ? label : "Undo");
  GUI_UpdateMenus(0);
}

void GUI_RunUndo(int perform) {
  if (t.undo != nullptr) t.undo(perform, t.undo_data);
}

bool GUI_UndoInstalled() { return t.undo != nullptr; }

namespace {
struct EditUndo {
  WINDOW edit = 0;
  std::string text;              // at most 256 characters
  int start = 0, end = 0;
  GUI_tUndoLabels* labels = nullptr;
};
thread_local EditUndo t_edit;

thread_local bool t_swapping = false;

// Exchanges the kept text and selection with the control's, so each run undoes the one before.
// With "ab" kept and "abc" in the control, the control gets "ab", "abc" is kept and the label
// turns to Redo.
void EditUndoHandler(int perform, uint32_t) {
  if (!perform || t_edit.labels == nullptr || !IsAlive(t_edit.edit)) return;
  t_edit.labels->toggle ^= 1;
  // The current text and selection must be read before SetTitle replaces them, or there would be
  // nothing to redo.
  const std::string now = GetTitle(t_edit.edit, 256);
  int start = 0, end = 0;
  GetSelection(t_edit.edit, &start, &end);
  // SetTitle can raise a change event for the control; the flag keeps GUI_TrackEditUndo from
  // taking it for typing and arming the slot anew.
  t_swapping = true;
  SetTitle(t_edit.edit, t_edit.text);
  SetSelection(t_edit.edit, t_edit.start, t_edit.end);
  t_swapping = false;
  t_edit.text = now;
  t_edit.start = start;
  t_edit.end = end;
  GUI_SetUndo(t_edit.labels->toggle ? t_edit.labels->redo : t_edit.labels->undo, &EditUndoHandler, 0);
}
}  // namespace

// Keeps the labels by pointer and writes their toggle, so the structure and its strings must
// outlive the Undo slot's use of them. Null labels leave the slot as it was.
void GUI_ArmEditUndo(xvt::WINDOW edit, const char* previous_text, int sel_start, int sel_end, GUI_tUndoLabels* labels) {
  if (labels == nullptr) return;
  t_edit.edit = edit;
  t_edit.text = std::string(previous_text ? previous_text : "").substr(0, 256);
  t_edit.start = sel_start;
  t_edit.end = sel_end;
  t_edit.labels = labels;
  labels->toggle = 0;
  GUI_SetUndo(labels->undo, &EditUndoHandler, 0);
}

namespace {
// The control's state as last seen. A change event comes when the text is already new, so the text
// before it can only come from here.
struct Tracked {
  WINDOW edit = 0;
  std::string text;
  int start = 0, end = 0;
};
thread_local Tracked t_tracked;
thread_local GUI_tUndoLabels t_typing{0, "Undo typing", "Redo typing"};

void Remember(WINDOW edit) {
  t_tracked.edit = edit;
  t_tracked.text = GetTitle(edit, 256);
  GetSelection(edit, &t_tracked.start, &t_tracked.end);
}
}  // namespace

bool GUI_EditUndoSwapping() { return t_swapping; }

void GUI_TrackEditUndo(xvt::WINDOW edit, bool focus_change, bool focus_gained) {
  if (edit == 0) return;
  if (focus_change && focus_gained) {
    GUI_SetUndo(nullptr, nullptr, 0);
    Remember(edit);
    GUI_BringToFront(GetParent(edit), 0);
    return;
  }
  // Losing the focus forgets the remembered text but leaves the Undo slot installed.
  if (focus_change) {
    GUI_UpdateMenus(0);
    t_tracked = Tracked{};
    return;
  }
  if (t_swapping) {
    // The Undo's own swap: the slot stays as the handler left it.
    if (edit == t_tracked.edit) Remember(edit);
    return;
  }
  if (edit != t_tracked.edit) {
    GUI_SetUndo(nullptr, nullptr, 0);
    Remember(edit);
    GUI_BringToFront(GetParent(edit), 0);
  }
  if (!IsAlive(edit)) {
    GUI_SetUndo(nullptr, nullptr, 0);
    return;
  }
  // Taken before Remember overwrites it. With "ab" remembered and "abc" now in the control, the
  // slot gets "ab" and "abc" is remembered, so the next change can be undone back to "abc".
  const Tracked before = t_tracked;
  GUI_ArmEditUndo(edit, before.text.c_str(), before.start, before.end, &t_typing);
  Remember(edit);
}

// The first binding that matches decides, and later ones for the same control are not tried. The
// target is raised first, so the registry and the menus already reflect it when the command
// arrives.
void GUI_FirePaneCommand(xvt::WINDOW window, int control_id, xvt::WINDOW target) {
  for (const Binding& b : t.bindings) {
    if (b.window != window || b.control != control_id) continue;
    if (target == 0 || GUI_TopLevelOf(target) != GUI_TopLevelOf(window)) return;
    GUI_BringToFront(target, 0);
    GUI_SendCommand(target, b.command, false, false);
    // Leaving at once matters: a command may bind or unbind controls, which would invalidate the
    // loop over the bindings.
    return;
  }
}

void GUI_BindPaneCommand(xvt::WINDOW window, int control_id, long command) {
  t.bindings.push_back(Binding{window, control_id, command});
}

// A control_id of 0 removes all bindings of the window.
void GUI_UnbindPaneCommands(xvt::WINDOW window, int control_id) {
  std::erase_if(t.bindings, [&](const Binding& b) { return b.window == window && (control_id == 0 || b.control == control_id); });
}

namespace {
// Turns false after a bar could not be created; the preference is then ignored until
// GUI_MenusReset.
thread_local bool t_status_offered = true, t_tool_offered = true;
}

void GUI_ApplyStatusBarPref(xvt::WINDOW) {
  PRF_tBlock* p = PRF_Working();
  if (!t_status_offered || p == nullptr) return;
  if (!(p->screen_bits & PRF_kStatusBar)) {
    GUI_DestroyStatusBar();
  } else if (!GUI_CreateStatusBar()) {
    // A failed creation also clears the preference bit in the working block, so the preference
    // agrees with what is on screen.
    p->screen_bits &= ~PRF_kStatusBar;
    t_status_offered = false;
  }
}

void GUI_ApplyToolBarPref(xvt::WINDOW) {
  PRF_tBlock* p = PRF_Working();
  if (!t_tool_offered || p == nullptr) return;
  if (!(p->screen_bits & PRF_kToolBar)) {
    GUI_DestroyToolBar();
  } else if (!GUI_CreateToolBar()) {
    p->screen_bits &= ~PRF_kToolBar;
    t_tool_offered = false;
  }
}

void GUI_MenusReset() {
  // The entries are freed by hand first, because assigning a new State would only drop the head
  // pointer. The Undo handler is not called here.
  while (t.head != nullptr) {
    Entry* e = t.head;
    t.head = e->next;
    GuiFree(e);
  }
  t = State{};
  t_edit = EditUndo{};
  t_tracked = Tracked{};
  t_typing = GUI_tUndoLabels{0, "Undo typing", "Redo typing"};
  t_swapping = false;
  t_status_offered = t_tool_offered = true;
}

KV_PROGRAM_END
