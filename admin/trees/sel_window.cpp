// The console's tree windows: opening and closing them, the button panes, row selection,
// expansion, refresh in place, the keyboard and mouse of a tree window, and split windows.
//
// Records: every tree window and pane owns a TreeWindow; split windows answer their left
// pane's record. The registry below maps windows to records (the toolkit's 32-bit application
// data cannot hold a pointer), and the console's list of tree windows (SEL_TreeState()->windows)
// holds the records in the order they were opened.
//
// Links: a node and the window opened on it point at each other (node->child_window and the
// window's parent_node). Opening raises the node's type by one; destroying the window, or
// closing it through SEL_CloseChildWindow, lowers it again and clears both links.
#include "admin/trees/sel_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "admin/monitor/mon_stats.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_main.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tmr_ntf.h"
#include "admin/trees/sel_rows.h"
#include "admin/trees/tree_fill.h"
#include "common/station/pcp_station.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"
#include "tsiface/adm_browse.h"

// Opens, fills, drives and closes the tree windows through which the user browses and selects
// items. Opening a row leads through SEL_OpenNodeWindow to SEL_OpenTreeWindow, which makes the
// record, the window and the root row; events then reach the record through SEL_RecordOf and end
// mostly in SEL_SelectRow, SEL_ExpandNode or SEL_ScrollTo. In a split window a selection in the
// left pane decides what the file pane lists, at once for a click and after a timer for the
// keyboard. The current tree, the front window and the press and drag state are shared through
// SEL_TreeState(), while the registry and the pending timer live in this thread's own state. A
// record belongs to its window and is freed when the destroy event arrives, so a pointer to it
// must not be kept across a close.
KV_PROGRAM_BEGIN

using namespace xvt;

namespace {

constexpr int kMenuBar = 1000;
// Delay handed to the pending timer. It runs from the last key, so moving quickly through a
// directory tree fills the file pane once, about a second after the user stops, and not for every
// row passed.
constexpr long kPendingMs = 1000;

// One window's entry. The record of a left pane stands here twice, under its own window with split
// false and under the split window with split true, so a search by record can meet more than one
// entry.
struct Registered {
  WINDOW window;
  TreeWindow* record;
  bool split;      // a split window (the record is its left pane's)
  int32_t help;    // the help context the window passes to Help while it has the focus
};

struct WindowsState {
  std::vector<Registered> registry;
  // Set only around CreateWin. The create event arrives before the new window handle is known and
  // registered, and SEL_RecordOf answers it with this record.
  TreeWindow* creating = nullptr;   // the record whose window is being created
  FONT font = 0;
  WINDOW pending = 0;               // the window holding the pending timer
};

// Each thread has its own registry, font and pending window, so a window must be looked up on the
// thread that registered it.
thread_local WindowsState t;

SEL_tTreeState& S() { return *SEL_TreeState(); }

void Register(WINDOW w, TreeWindow* r, bool split, int32_t help = 0) { t.registry.push_back({w, r, split, help}); }

int32_t HelpOf(WINDOW w) {
  for (const Registered& r : t.registry)
    if (r.window == w) return r.help;
  return 0;
}

// Removes the one entry of a window and leaves other entries of the same record alone.
// ForgetRecord is the counterpart that drops every entry of a record.
void Unregister(WINDOW w) {
  for (size_t i = 0; i < t.registry.size(); ++i)
    if (t.registry[i].window == w) {
      t.registry.erase(t.registry.begin() + static_cast<long>(i));
      return;
    }
}

// A record going away: no window answers it any more (a split window answers its left pane's).
void ForgetRecord(const TreeWindow* r) {
  std::erase_if(t.registry, [r](const Registered& e) { return e.record == r; });
}

bool IsSplitWindow(WINDOW w) {
  for (const Registered& r : t.registry)
    if (r.window == w) return r.split;
  return false;
}

char* CopyText(const char* s) {
  const size_t n = std::strlen(s ? s : "") + 1;
  char* p = static_cast<char*>(std::malloc(n));
  if (p) std::memcpy(p, s ? s : "", n);
  return p;
}

TreeWindow* Current();

// The selection is not a row index but the vertical offset of the row's top within the whole tree,
// with -1 for none. TREE_NodeAt turns it back into a node, so the result is null both without a
// selection and when no row lies at that offset.
TreeNode* Selected(const TreeWindow* r) { return r && r->selection >= 0 ? TREE_NodeAt(r, r->selection) : nullptr; }

// Mode 1 is the one mode that is treated differently; every other value counts as a backup here.
bool Backup() { return S().mode != 1; }

// The split window that holds a pane (0 for a stand-alone window).
WINDOW SplitOf(const TreeWindow* r) {
  // The field other_pane means two things: in a left pane's record it is the file pane, in a right
  // pane's record it is the split window itself. The left pane therefore has to ask for its parent
  // window, while the right pane reads the field.
  if (!r) return 0;
  if (r->pane_mode == TREE_kLeftPane) return GetParent(r->own_window);
  if (r->pane_mode == TREE_kRightPane) return r->other_pane;
  return 0;
}

// The top-level window of a record: its split window for a pane.
WINDOW TopOf(const TreeWindow* r) {
  const WINDOW split = SplitOf(r);
  return split ? split : (r ? r->own_window : 0);
}

// Only one window is remembered as pending. Setting the timer for a second window replaces the
// note of the first, but does not cancel the first one's timer here.
void SetPending(WINDOW w) {
  TMR_SetPendingTimer(w, kPendingMs);
  t.pending = w;
}

// The timer is cancelled even when this window is not the one remembered, and the note of another
// window is left as it is. The deliver flag is passed on to the timer module: callers set it where
// the delayed work should still take place, as on loss of focus, and clear it where newer work
// replaces it.
void CancelPending(WINDOW w, bool deliver) {
  if (t.pending == w) t.pending = 0;
  TMR_CancelPendingTimer(w, deliver ? 1 : 0);
}

void RedrawRow(WINDOW w, TreeWindow* r, int32_t position) {
  if (position >= 0) SEL_DrawRows(w, r, nullptr, position, true);
}

// Made on first use and shared by all tree windows of the thread. SEL_WindowsReset sets the handle
// back to 0, so the next window makes a new font.
FONT TreeFont() {
  if (t.font == 0) t.font = FontCreate(FAMILY_HELVETICA, STYLE_PLAIN, 8);
  return t.font;
}

// A count scaled for the status bar (the console's number scaling).
std::string Scaled(uint64_t value, uint32_t base, uint32_t threshold, char* unit) {
  U64 v;
  U64_Set(&v, static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value));
  char text[kMON_ScaledSize];
  MON_FormatScaledNumber(v, text, unit, base, threshold);
  return text;
}

// The totals of the status bar's second (bytes) and third (files) panes.
void ShowTotals(uint32_t files, const U64* bytes, bool with_bytes) {
  char unit = ' ';
  if (with_bytes) {
    // The two 32-bit halves are joined before scaling: a high part of 1 and a low part of 0 give
    // 4294967296 bytes. Casting before the shift matters, since shifting a 32-bit value by 32 is
    // undefined.
    const uint64_t b = (static_cast<uint64_t>(U64_High(bytes)) << 32) | U64_Low(bytes);
    const std::string text = Scaled(b, 1024, 1000, &unit) + unit + "bytes";
    GUI_SetStatusPane(1, text.c_str());
  }
  const std::string text = Scaled(files, 1000, 10000, &unit) + unit + "files";
  // Pane numbers count from 0, so 1 is the second pane and 2 the third. Without bytes the second
  // pane keeps the text it had.
  GUI_SetStatusPane(2, text.c_str());
}

// --- Button panes -------------------------------------------------------------------------------

struct PaneButton {
  int id;
  long command;
};
// A button pane resource and the commands of its buttons. The count must equal the number of
// filled entries: PaneEvent binds that many, and LastButtonId takes the entry at count - 1 as the
// target of backward tabbing. For resource 545 that is index 2, button 3.
struct PaneKind {
  int rid;
  PaneButton buttons[3];
  int count;
};
constexpr PaneKind kPanes[] = {
    {541, {{1, 1191}, {2, 1224}}, 2},
    {545, {{1, 1191}, {2, 1082}, {3, 1224}}, 3},
    {501, {{1, 1224}}, 1},
    {502, {{1, 1082}, {2, 1224}}, 2},
    {542, {{1, 1224}}, 1},
};

// A button pane from just before its creation until its destruction. The pane field is 0 until the
// first event arrives, so at most one entry should be waiting at a time; SEL_OpenPane pushes it
// directly before it creates the window.
struct PaneRecord {
  WINDOW pane;
  int rid;
  uint32_t flags;
};
thread_local std::vector<PaneRecord> t_panes;

const PaneKind* PaneKindOf(WINDOW pane) {
  for (const PaneRecord& p : t_panes)
    if (p.pane == pane)
      for (const PaneKind& k : kPanes)
        if (k.rid == p.rid) return &k;
  return nullptr;
}

// The parent window (a tree window or split window) of a pane.
TreeWindow* PaneOwnerRecord(WINDOW pane) { return SEL_RecordOf(GetParent(pane)); }

long PaneEvent(WINDOW pane, Event* ev) {
  // The pane being made gets its entry (kind and flags) with its first event.
  bool known = false;
  // The handle has to be stored before the switch, because the create event already looks up the
  // kind and flags by it. Without the entry no button would be bound to its command.
  for (const PaneRecord& p : t_panes) known = known || p.pane == pane;
  if (!known)
    for (PaneRecord& p : t_panes)
      if (p.pane == 0) {
        p.pane = pane;
        break;
      }
  switch (ev->type) {
    case E_CREATE: {
      GUI_FitToParent(pane);
      uint32_t flags = 0;
      for (const PaneRecord& p : t_panes)
        if (p.pane == pane) flags = p.flags;
      if (const PaneKind* k = PaneKindOf(pane))
        for (int i = 0; i < k->count; ++i) GUI_BindPaneCommand(pane, k->buttons[i].id, k->buttons[i].command);
      // The flags given to SEL_OpenPane are added to a fixed set. A split window passes 512, which
      // is 0x200, so its pane is registered with 0x344; other panes pass 0 and get 0x144.
      GUI_RegisterWindow(pane, nullptr, static_cast<uint16_t>(flags | 0x144));
      break;
    }
    case E_DESTROY:
      GUI_UnbindPaneCommands(pane, 0);
      GUI_UnregisterWindow(pane);
      // The entry goes with the window. If it stayed and the toolkit used the same handle again,
      // PaneKindOf would find the old kind for a new pane.
      for (size_t i = 0; i < t_panes.size(); ++i)
        if (t_panes[i].pane == pane) {
          t_panes.erase(t_panes.begin() + static_cast<long>(i));
          break;
        }
      GUI_ActivateWindow(SHL_State()->task);
      break;
    case E_FOCUS:
      if (ev->focus_gained) {
        GUI_BringToFront(GetParent(pane), 0);
        GUI_SetCurrentTree(pane);
      }
      break;
    case E_UPDATE: FillClient(pane, GUI_SysColor(win::COLOR_BTNFACE)); break;
    case E_MOUSE_DOWN:
    case E_MOUSE_DBL:
    case E_MOUSE_UP:
    case E_MOUSE_MOVE: GUI_TrackPaneMouse(pane, ev); break;
    case E_CHAR:
      // F6 leaves the buttons for the window that holds them. Other keys go to the console's
      // common key handling, with the pane as their origin.
      if (ev->key == K_F6) {
        const WINDOW parent = GetParent(pane);
        GUI_BringToFront(parent, 0);
        BringToFront(parent);
      } else {
        GUI_HandleKey(pane, ev);
      }
      break;
    case E_COMMAND: SHL_DispatchCommand(pane, ev->tag, ev->shift, ev->control); break;
    case E_CONTROL:
      if (ev->ctl.sub == CS_PRESS) SEL_FirePaneButton(pane, ev->ctl.id);
      break;
    default: break;
  }
  return 0;
}

// A pane without a known kind answers 1, the same button that forward tabbing uses.
int LastButtonId(WINDOW pane) {
  const PaneKind* k = PaneKindOf(pane);
  return k ? k->buttons[k->count - 1].id : 1;
}

void FocusPaneButton(WINDOW pane, bool last) {
  if (!pane) return;
  // When the pane has no control with that id, the pane itself takes the focus, so the keyboard is
  // never left in the window the user just tabbed out of.
  const WINDOW b = GetControl(pane, last ? LastButtonId(pane) : 1);
  SetFocusWin(b ? b : pane);
}

// --- Windows --------------------------------------------------------------------------------------

void FreeRecord(TreeWindow* r) {
  if (!r) return;
  std::free(r->root_path);
  std::free(r);
}

// Walks the addresses of the links, so removing the first record needs no special case. A record
// that was never appended is simply not found, which happens when a window fails while its root
// row is being made.
void Unlink(TreeWindow* r) {
  for (TreeWindow** at = &S().windows; *at; at = &(*at)->next)
    if (*at == r) {
      *at = r->next;
      return;
    }
}

void Append(TreeWindow* r) {
  TreeWindow** at = &S().windows;
  while (*at) at = &(*at)->next;
  r->next = nullptr;
  *at = r;
}

// The panes of a split window side by side below its button pane.
void LayoutSplit(WINDOW split) {
  TreeWindow* left = SEL_RecordOf(split);
  if (!left) return;
  Rect r;
  SEL_GetSplitPaneRect(split, left, &r, false, left->split_ratio);
  MoveWin(left->own_window, r);
  if (left->other_pane) {
    SEL_GetSplitPaneRect(split, left, &r, true, left->split_ratio);
    MoveWin(left->other_pane, r);
  }
}

void UpdateSplitTitle(TreeWindow* left, TreeNode* node, const char* path) {
  const WINDOW split = SplitOf(left);
  if (!split) return;
  char* text = SEL_GetPaneTitle(path, split);
  if (!text) return;
  std::string title = text;
  std::free(text);
  // The root row stands for the volume and gets a colon before the backslash; a directory below it
  // gets the backslash alone.
  title += node == left->nodes ? ":\\" : "\\";
  SetTitle(split, title);
  GUI_RegisterWindow(split, title.c_str(), 1091);
}

int ScrollBarWidth() { return static_cast<int>(GetAttr(ATTR_TEXT_WIDTH)); }

// Volumes and directories have an opened form (the next type code) while a window shows
// them; the roots of directory windows do not (their next codes are other roots).
bool HasOpenedForm(const TreeNode* n) {
  return (TREE_KindOf(n->type) & (TREE_kKindVolume | TREE_kKindDirectory)) != 0;
}

// The type is raised only when the node had no window before. Moving the link from one live window
// to another keeps the opened type, since a second raise would reach the code of some other state.
// A refresh passes change_type as false and so moves links without touching the types.
void LinkChild(TreeNode* n, WINDOW w, bool change_type) {
  if (!n || n->child_window == w) return;
  const bool had = n->child_window != 0;
  n->child_window = w;
  if (!had && change_type && HasOpenedForm(n)) n->type = static_cast<uint8_t>(n->type + 1);
}

// Acts only if the node still points at this very window. A late destroy event therefore cannot
// cut a link that has since gone to another window, and the type is lowered once however many
// paths lead here.
void UnlinkChild(TreeNode* n, WINDOW w, bool change_type) {
  if (!n || !w || n->child_window != w) return;
  n->child_window = 0;
  if (change_type && HasOpenedForm(n) && n->type > 0) n->type = static_cast<uint8_t>(n->type - 1);
}

}  // namespace

// Registered windows come first; only then is the record under creation considered. While its
// own_window is still 0, that record answers for any unregistered window, so code that must tell a
// split window apart asks IsSplitWindow as well. The result is null for 0 and for unknown windows.
TreeWindow* SEL_RecordOf(WINDOW window) {
  if (!window) return nullptr;
  for (const Registered& r : t.registry)
    if (r.window == window) return r.record;
  if (t.creating && (t.creating->own_window == 0 || t.creating->own_window == window)) return t.creating;
  return nullptr;
}

// Creates a tree window or pane with its record and root row, and returns 0 on failure. If
// window_variable already names a live window, that window is returned instead and all other
// arguments are ignored, expand_all included; it is also brought to the front unless a right pane
// was asked for. The parent node's own link is not set here: the caller does that after success.
WINDOW SEL_OpenTreeWindow(WINDOW parent, WINDOW parent_window, TreeNode* parent_node, WINDOW* window_variable,
                          const Rect* rect, uint8_t root_type, int32_t help_context, uint16_t tree_kind,
                          uint16_t pane_mode, const char* root_path, const char* title, const char* root_name,
                          uint16_t root_flags, bool expand_all) {
  SEL_tTreeState& s = S();
  if (window_variable && *window_variable && IsAlive(*window_variable)) {
    if (pane_mode == TREE_kStandAlone || pane_mode == TREE_kLeftPane) {
      TreeWindow* r = SEL_RecordOf(*window_variable);
      const WINDOW top = r ? TopOf(r) : *window_variable;
      GUI_BringToFront(top, 0);
      BringToFront(top);
    }
    return *window_variable;
  }
  // Zeroed memory matters: own_window must be 0 while the record is being created, and the node
  // list, panes and scroll bars are tested for 0 or null later.
  auto* r = static_cast<TreeWindow*>(std::calloc(1, sizeof(TreeWindow)));
  if (!r) return 0;
  r->indent_step = TREE_IndentStep(tree_kind);
  // The ratio counts in ten-thousandths of the split window's width, so 5000 puts the splitter in
  // the middle.
  r->split_ratio = 5000;
  r->tree_kind = tree_kind;
  r->pane_mode = pane_mode;
  r->selection = -1;
  r->parent_window = parent_window;
  r->parent_node = parent_node;
  r->root_path = CopyText(root_path);
  if (!r->root_path) {
    FreeRecord(r);
    return 0;
  }

  const bool stand_alone = pane_mode == TREE_kStandAlone;
  Rect where = rect ? *rect : Rect{0, 0, 200, 300};
  t.creating = r;
  const WINDOW w = stand_alone
                       ? CreateWin(W_DOC, where, title ? title : "", kMenuBar, parent ? parent : GUI_DocumentParent(),
                                   WSF_SIZE | WSF_CLOSE | WSF_INVISIBLE, kAllEvents, &SEL_TreeEvent, 0)
                       : CreateWin(W_NOBORDER, where, "", 0, parent, WSF_INVISIBLE, kAllEvents, &SEL_TreeEvent, 0);
  // Cleared at once whether or not the window was made, so that no later unregistered window is
  // answered with this record.
  t.creating = nullptr;
  if (!w) {
    FreeRecord(r);
    return 0;
  }
  r->own_window = w;
  Register(w, r, false, help_context);
  // This must be stored before the code below runs. For the network and library windows the
  // variable is the field in the shared state, and both the test for a pane just below and the
  // choice of resource in SEL_OpenPane compare against that field.
  if (window_variable) *window_variable = w;

  if (stand_alone && w != s.network_window) {
    r->pane_height = static_cast<uint16_t>(SEL_OpenPane(w, &r->pane_window, 0, tree_kind == TREE_kTreeMatches));
  }
  r->h_bar = CreateControl(w, WC_HSCROLL, TREE_kHScrollId, Rect{0, 0, 16, 100}, "", WSF_INVISIBLE);
  r->v_bar = CreateControl(w, WC_VSCROLL, TREE_kVScrollId, Rect{0, 0, 100, 16}, "", WSF_INVISIBLE);

  if (tree_kind != TREE_kTreeMatches) {
    if (tree_kind == TREE_kTreeNetwork) {
      TREE_BuildNetworkClientList();
      if (s.mode == 1) TREE_BuildCatalogClientList();
    }
    // After this failure the record is not freed here: the window exists, and its destroy event
    // makes OnDestroy free the record. The caller's variable is cleared first so that it does not
    // name a window on its way out.
    if (TREE_AddRootNode(w, r, r->root_path, root_name, root_type, root_flags) != 0) {
      if (window_variable) *window_variable = 0;
      CloseWindow(w);
      return 0;
    }
  }
  s.current = r;
  SEL_SetupScrollBars(w, r);
  SEL_SelectRow(w, r, 0, 0);
  if (r->nodes && !r->nodes->next && (r->nodes->type == 145 || r->nodes->type == 146)) {
    // A directory root that turned out to hold no subdirectories.
    r->nodes->type = static_cast<uint8_t>(r->nodes->type - 4);
    r->nodes->flags &= static_cast<uint16_t>(~(TREE_kExpandable | TREE_kExpanded));
  }
  if (expand_all && r->nodes) SEL_ExpandFrom(w, r, r->nodes, 0);
  s.front_split = w;

  if (tree_kind != TREE_kTreeMatches) {
    if (w != s.network_window) {
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_WINDOW), 0);
      if (r->pane_window) ShowWin(r->pane_window, true);
      GUI_BringToFront(TopOf(r), 0);
      BringToFront(TopOf(r));
      // This asks about the current tree, which is the new one since s.current was set above. A
      // pane without rows does not draw the focus to itself.
      if (SEL_CurrentTreeHasNodes()) SetFocusWin(w);
    } else {
      ShowWin(w, true);
    }
    if (stand_alone) {
      GUI_RegisterWindow(w, title, 67);
      SEL_SetTrackSize(w, static_cast<int16_t>(r->pane_height), 1);
    }
  } else {
    ShowWin(w, true);
    if (r->pane_window) ShowWin(r->pane_window, true);
    GUI_RegisterWindow(w, title, 67);
  }
  // Appended last, so the list of tree windows holds only windows that were completed. Until then
  // the window is reachable through the registry alone.
  Append(r);
  GUI_NoteActivity(11);
  return w;
}

// Prepares the shared state for a new operation and opens its network window. The mode has to be
// set first, since the client lists, the pane resources and Backup() depend on it. The cancel
// question is kept as a pointer and not copied, so its text must live as long as the operation.
WINDOW SEL_OpenNetworkWindow(int16_t mode, const char* cancel_question) {
  SEL_tTreeState& s = S();
  s.mode = mode;
  s.cancel_question = cancel_question;
  // Ctrl held with the operation's menu command: the tag boxes follow the rows' indentation.
  s.indent_tags = SHL_DispatchControl();
  s.selection_changed = false;
  s.closing = false;
  if (SEL_RuleSetOpen() && !SEL_RuleSetFromJob() && mode != 1) {
    // A new backup starts with everything tagged.
    SEL_SendTagRule("", 13, false);
    SEL_NoteRuleSetHasTags();
  }
  // Freed and cleared before the server is asked. When the console is not attached or the call
  // fails, the path stays null instead of keeping that of an earlier operation.
  std::free(s.database_path);
  s.database_path = nullptr;
  if (SHL_IsAttached()) {
    char dir[256] = {};
    NL_tConnId* conn = SHL_ServerConn();
    if (conn && ADM_GetZntDirName(conn, dir, sizeof dir) == 0) {
      // Closes the text in the last byte whatever the server wrote, so at most 255 characters are
      // used and the search below cannot run past the buffer.
      dir[sizeof dir - 1] = 0;
      // A server that answers with the encoded form already is taken as it is.
      s.database_path = std::strchr(dir, TREE_kEsc) ? CopyText(dir) : TREE_TextToPath(nullptr, dir, TREE_kCodeClient, false);
    }
  }
  // Operation 1022 gives the title Restore and 1023 gives Compare; any other number, 0 included,
  // gives Backup.
  const int op = SHL_CurrentOperation();
  const char* title = op == 1022 ? "Restore" : op == 1023 ? "Compare" : "Backup";
  Rect rect;
  SEL_GetNewPaneRect(GUI_DocumentParent(), &rect);
  return SEL_OpenTreeWindow(GUI_DocumentParent(), 0, nullptr, &s.network_window, &rect, TREE_kTypeNetwork, 9900,
                            TREE_kTreeNetwork, TREE_kStandAlone, "", title, "Network", 0, false);
}

// Opens the library tree and, when a name is given, expands the media sets of exactly that name.
// Without a name, or when the window cannot be opened, the plain result of SEL_OpenTreeWindow is
// returned.
WINDOW SEL_OpenSessionList(const char* media_set_name) {
  SEL_tTreeState& s = S();
  Rect rect;
  SEL_GetNewPaneRect(GUI_DocumentParent(), &rect);
  const WINDOW w = SEL_OpenTreeWindow(GUI_DocumentParent(), 0, nullptr, &s.library_window, &rect, TREE_kTypeLibrary, 9901,
                                      TREE_kTreeLibrary, TREE_kStandAlone, "", "Session List", "Library", 0, false);
  TreeWindow* r = SEL_RecordOf(w);
  if (!w || !r || !media_set_name) return w;
  GUI_BringToFront(w, 0);
  BringToFront(w);
  // Paints the window before the expansion, which may take a while as the children are fetched, so
  // that the user sees the list and not an empty frame.
  UpdateNow(w);
  for (TreeNode* n = r->nodes; n; n = n->next)
    if ((TREE_KindOf(n->type) & TREE_kKindMediaSet) && n->name && std::strcmp(n->name, media_set_name) == 0)
      SEL_ExpandNode(w, r, n, TREE_NodePosition(r, n), 1);
  SEL_MakeSelectionVisible(w, r);
  SEL_RedrawFrom(w, r, r->nodes);
  SEL_ShowPaneTotals(r);
  return w;
}

WINDOW SEL_OpenMatchList(const char* title) {
  // The variable is local and starts at 0, so the test for an existing window never succeeds and
  // each call opens a new match list.
  WINDOW w = 0;
  Rect rect;
  SEL_GetNewPaneRect(GUI_DocumentParent(), &rect);
  return SEL_OpenTreeWindow(GUI_DocumentParent(), 0, nullptr, &w, &rect, TREE_kTypeMatchRoot, 9905, TREE_kTreeMatches,
                            TREE_kStandAlone, "", title, "", 0, false);
}

// Closes the library window, then the network window with its operation window, then whatever tree
// windows remain. The handles in the shared state are cleared before each close, so the handlers
// that run meanwhile do not treat the window as still in use.
void SEL_CloseTreeWindows() {
  SEL_tTreeState& s = S();
  if (s.library_window) {
    const WINDOW lib = s.library_window;
    s.library_window = 0;
    CloseWindow(lib);
  }
  TREE_FreeNetworkClientList();
  TREE_FreeCatalogClientList();
  std::free(s.database_path);
  s.database_path = nullptr;
  if (s.network_window) {
    // The Undo slot may refer to a tag made in these trees, so it is emptied before they go.
    GUI_SetUndo(nullptr, nullptr, 0);
    const WINDOW net = s.network_window, op = s.operation_window;
    s.network_window = 0;
    s.operation_window = 0;
    // From here on SEL_ConfirmCancelOperation answers true without asking, so closing these
    // windows does not bring up the cancel question.
    s.closing = true;
    TREE_LibClear();
    CloseWindow(net);
    s.current = nullptr;
    if (op) CloseWindow(op);
  }
  // Whatever is left: each split window once (it closes both panes), every other window.
  for (int guard = 0; s.windows && guard < 10000; ++guard) {
    TreeWindow* r = s.windows;
    const WINDOW top = TopOf(r);
    if (top && IsAlive(top)) CloseWindow(top);
    // Only the pointer is compared, since the record may have been freed by the close above. If it
    // still heads the list, no destroy event removed it.
    if (s.windows == r) {
      // The window was gone already: drop its record.
      Unlink(r);
      TREE_RemoveNodes(0, r, &r->nodes);
      ForgetRecord(r);
      FreeRecord(r);
    }
  }
}

// Closes what a row has opened. What that means depends on the window: a left pane takes its whole
// split window with it, a file pane loses only its rows, and a stand-alone window is closed.
void SEL_CloseChildWindow(TreeNode* node) {
  if (!node || !node->child_window) return;
  const WINDOW w = node->child_window;
  // Both directions of the link are cut before the window closes. OnDestroy then finds no parent
  // node, and the type, already lowered here, is not lowered a second time.
  UnlinkChild(node, w, true);
  TreeWindow* r = SEL_RecordOf(w);
  if (r && r->parent_node == node) r->parent_node = nullptr;
  if (!IsAlive(w)) return;
  if (r && r->pane_mode == TREE_kLeftPane) {
    const WINDOW split = SplitOf(r);
    Event ev;
    ev.type = E_CLOSE;
    SendEvent(split, &ev);
    return;
  }
  if (r && r->pane_mode == TREE_kRightPane) {
    // A file pane lives as long as its split window: only its rows go.
    TREE_RemoveNodes(w, r, &r->nodes);
    r->selection = -1;
    SEL_UpdateColumnWidths(w, r, nullptr, 0);
    SEL_RedrawFrom(w, r, nullptr);
    return;
  }
  GUI_UnregisterWindow(w);
  Event ev;
  ev.type = E_CLOSE;
  SendEvent(w, &ev);
}

// Opens the window that belongs to a row, or brings the existing one forward. A directory gets a
// window of files; other rows get a split window with directories and files, or a single directory
// window when Shift was down at the last mouse press. A row without TREE_kOpensWindow is ignored,
// and the row is linked and redrawn only when a window was newly opened.
void SEL_OpenNodeWindow(WINDOW window, TreeWindow* record, TreeNode* node, int32_t position, bool expand_all) {
  (void)position;
  SEL_tTreeState& s = S();
  if (!node || !(node->flags & TREE_kOpensWindow)) return;
  char* path = SEL_GetNodePath(record, node);
  if (!path) return;
  if (node->flags & TREE_kAttention) {
    char* problem = TREE_ClientProblemText(path, node->flags);
    const std::string text = problem ? problem : "";
    std::free(problem);
    if (!Backup()) {
      GUI_SetStatusText((text + ":  tagged items must be redirected").c_str());
    } else if (node->flags & TREE_kInDatabase) {
      GUI_SetStatusText("Options... can be used to tag or untag Database");
    } else {
      GUI_SetStatusText((text + ":  list of volumes is not available").c_str());
      // This is the one case in which the attention flag stops the opening: in a backup, for a
      // node outside the database directory that is offline. The path is freed here because the
      // normal release lies at the end of the method.
      if (node->flags & TREE_kOffline) {
        std::free(path);
        return;
      }
    }
  }
  char* title_text = SEL_GetPaneTitle(path, window);
  std::string title = title_text ? title_text : "";
  std::free(title_text);
  // A handle whose window has already died is dropped, so that the row counts as closed and can be
  // opened again.
  if (node->child_window && !IsAlive(node->child_window)) node->child_window = 0;
  const bool had_window = node->child_window != 0;
  WINDOW child = node->child_window;
  const uint16_t inherited = node->flags & TREE_kInherited;
  const uint16_t kind = TREE_KindOf(node->type);
  Rect rect;
  SEL_GetNewPaneRect(GUI_DocumentParent(), &rect);
  WINDOW opened = 0;
  if (kind & (TREE_kKindDirRoot | TREE_kKindDirectory)) {
    title += "\\";
    opened = SEL_OpenTreeWindow(GUI_DocumentParent(), window, node, &child, &rect, TREE_kTypeFile, 9903,
                                TREE_kTreeFiles, TREE_kStandAlone, path, title.c_str(), "", inherited, false);
  } else {
    title += ":\\";
    // With a window already open the other branch runs even without Shift: child holds the live
    // handle, and SEL_OpenTreeWindow merely brings that window to the front.
    if (!had_window && !s.press_shift) {
      const WINDOW split = CreateWin(W_DOC, rect, title, kMenuBar, GUI_DocumentParent(), WSF_SIZE | WSF_CLOSE,
                                     kAllEvents, &SEL_SplitWindowEvent, 0);
      if (split) {
        GUI_BringToFront(split, 0);
        WINDOW pane = 0;
        const int16_t pane_height = SEL_OpenPane(split, &pane, 512, false);
        if (pane) ShowWin(pane, true);
        // Rect values run top, left, bottom, right. The rectangle is only a starting place that
        // both panes share; LayoutSplit puts them side by side once both exist.
        const Rect inside = GetClientRect(split);
        const Rect pane_rect{pane_height, 0, inside.bottom, static_cast<int16_t>(inside.right / 2)};
        const WINDOW left = SEL_OpenTreeWindow(split, window, node, &child, &pane_rect,
                                               TREE_kTypeLeftPaneRoot, 9902, TREE_kTreeDirectories, TREE_kLeftPane,
                                               path, title.c_str(), "\\", inherited, expand_all);
        TreeWindow* lr = SEL_RecordOf(left);
        if (!left || !lr) {
          // The split window is not registered yet at this point, so its handler finds no left
          // pane and simply lets it go. The result stays 0 and the row remains unlinked.
          CloseWindow(split);
        } else {
          // Registration has to come before LayoutSplit and before the window is asked for its
          // panes, as both find the left pane's record through the split window.
          Register(split, lr, true);
          // The button pane is the split window's; the rows of the panes start at their tops.
          lr->pane_window = pane;
          WINDOW right = 0;
          char* right_path = SEL_GetNodePath(lr, lr->nodes);
          const WINDOW rw = SEL_OpenTreeWindow(split, left, lr->nodes, &right, &pane_rect, TREE_kTypeFile, 9903,
                                               TREE_kTreeFiles, TREE_kRightPane, right_path ? right_path : path,
                                               title.c_str(), "", inherited, false);
          std::free(right_path);
          TreeWindow* rr = SEL_RecordOf(rw);
          if (rr) {
            // These two links close the ring: the left pane names the file pane, the file pane
            // names the split window. SplitOf, TopOf and SEL_SelectRow rely on them, so they are
            // set before the layout and the first selection.
            lr->other_pane = rw;
            rr->other_pane = split;
            rr->pane_window = pane;
          }
          LayoutSplit(split);
          ShowWin(left, true);
          if (rw) ShowWin(rw, true);
          GUI_RegisterWindow(split, title.c_str(), 1091);
          // The file pane lists the selected directory (the root at first) at once.
          SEL_SelectRow(left, lr, lr->selection < 0 ? 0 : lr->selection, 2);
          GUI_BringToFront(split, 0);
          BringToFront(split);
          // The file pane was opened last and made itself the current tree. Giving the left pane
          // the focus makes that one current again through its focus event.
          SetFocusWin(left);
          SEL_SetTrackSize(split, pane_height, 2);
          opened = left;
        }
      }
    } else {
      opened = SEL_OpenTreeWindow(GUI_DocumentParent(), window, node, &child, &rect, TREE_kTypeDirWindowRoot,
                                  9902, TREE_kTreeDirectories, TREE_kStandAlone, path, title.c_str(), "\\", inherited,
                                  expand_all);
    }
  }
  std::free(path);
  // An existing window keeps its link and its row type, so only a new one is linked. The row's
  // position is looked up again, since opening may have changed the rows since the caller took it.
  if (!had_window && opened && IsAlive(opened)) {
    LinkChild(node, opened, true);
    RedrawRow(window, record, TREE_NodePosition(record, node));
  }
}

// Creates the button pane that suits the window and returns its height, or 0 on failure. Match
// lists get 501 or 502 and other trees 541 or 545, the second of each pair in mode 1; the library
// window gets 542. The caller must already have stored the library window's handle, or the
// comparison fails and an ordinary pane is chosen.
int16_t SEL_OpenPane(WINDOW window, WINDOW* out_pane, uint32_t pane_flags, bool match_list) {
  if (out_pane) *out_pane = 0;
  int rid;
  if (match_list) {
    rid = Backup() ? 501 : 502;
  } else if (window == S().library_window) {
    rid = 542;
  } else {
    rid = Backup() ? 541 : 545;
  }
  t_panes.push_back({0, rid, pane_flags});   // taken by the pane's first event
  const WINDOW pane = CreateResWin(W_RESWIN, rid, window, kAllEvents, &PaneEvent, 0);
  if (!pane) {
    // No event claimed the waiting entry, so it is taken out again. Left behind, it would be
    // claimed by the next pane, which would then show the wrong kind.
    for (size_t i = 0; i < t_panes.size(); ++i)
      if (t_panes[i].pane == 0) {
        t_panes.erase(t_panes.begin() + static_cast<long>(i));
        break;
      }
    return 0;
  }
  GUI_FitToParent(pane);
  if (out_pane) *out_pane = pane;
  const Rect o = GetOuterRect(pane);
  return static_cast<int16_t>(o.bottom - o.top);
}

void SEL_SetPaneHeight(WINDOW window, int16_t height) {
  TreeWindow* r = SEL_RecordOf(window);
  if (!r) return;
  // A negative height becomes 0, because the field is unsigned and -5 would otherwise turn into
  // 65531.
  r->pane_height = static_cast<uint16_t>(height < 0 ? 0 : height);
  SEL_SetupScrollBars(window, r);
  Invalidate(window, nullptr);
}

void SEL_SetTrackSize(WINDOW window, int16_t extra_height, int panes) {
  TreeWindow* r = SEL_RecordOf(window);
  const int indent = r ? r->indent_step : TREE_kIconSize;
  const int frame = static_cast<int>(GetAttr(ATTR_DOCFRAME_WIDTH));
  // Each pane must have room for twice its indent step plus scroll bar. With an indent of 20, a
  // scroll bar width of 8, a frame of 4 and two panes this gives 2 * 28 * 2 + 8 = 120.
  const int min_w = panes * (indent + ScrollBarWidth()) * 2 + 2 * frame;
  const int min_h = extra_height + 3 * TREE_kIconSize + static_cast<int>(GetAttr(ATTR_TITLE_HEIGHT));
  GUI_SetTrackSize(window, min_w, min_h, 0, 0);
}

// True means that the operation may end. The question is put only while attached, with an
// operation running, its network window open and a changed selection. Since No is the default
// button and only Yes counts, closing the box by accident keeps the selection.
bool SEL_ConfirmCancelOperation() {
  const SEL_tTreeState& s = S();
  if (!SHL_IsAttached() || SHL_CurrentOperation() == 0 || s.closing || !s.selection_changed || !s.network_window)
    return true;
  const int answer = GUI_MessageBox(s.operation_window ? s.operation_window : s.network_window,
                                    s.cancel_question ? s.cancel_question : "", "",
                                    win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2);
  return answer == win::IDYES;
}

// Only file trees have totals; for any other tree the status bar stays as it is. In mode 1 the
// count of files is shown without the bytes.
void SEL_ShowPaneTotals(TreeWindow* record) {
  if (!record || record->tree_kind != TREE_kTreeFiles) return;
  GUI_NoteActivity(11);
  ShowTotals(record->file_count, &record->byte_total, Backup());
}

void SEL_FirePaneButton(WINDOW window, int control_id) {
  // The pane's own tree (a split window's file pane when it had the focus last) becomes the
  // current tree when the current one lies in another window; the command goes to it.
  TreeWindow* owner = PaneOwnerRecord(window);
  // The flag right_pane_active tells which pane lost the focus last, since the button itself has
  // taken the focus by now.
  if (owner && owner->pane_mode == TREE_kLeftPane)
    if (TreeWindow* right = SEL_RecordOf(owner->other_pane); right && right->right_pane_active) owner = right;
  TreeWindow* current = Current();
  if (owner && (!current || TopOf(current) != TopOf(owner))) {
    S().current = owner;
    current = owner;
  }
  GUI_FirePaneCommand(window, control_id, current ? current->own_window : GetParent(window));
}

// --- Selection and expansion -----------------------------------------------------------------------

void SEL_SelectRow(WINDOW window, TreeWindow* record, int32_t position, int how) {
  SEL_tTreeState& s = S();
  if (!record) return;
  // Any offset is accepted and brought into the tree, then snapped to the top of its row. With
  // three rows of 20 the height is 60, so 75 becomes 59 and selects the row at 40. In an empty
  // tree the offset ends at 0, no node is found and nothing changes.
  if (position > record->total_height - 1) position = record->total_height - 1;
  if (position < 0) position = 0;
  TreeNode* node = TREE_NodeAt(record, position);
  if (!node) return;
  const int32_t top = TREE_NodePosition(record, node);
  TreeWindow* right = record->pane_mode == TREE_kLeftPane ? SEL_RecordOf(record->other_pane) : nullptr;

  if ((top != record->selection || s.refreshing || how == 2) && right) {
    const WINDOW rw = record->other_pane;
    // The old files go before the new directory is known, so the pane never shows files that
    // belong to another row, not even while the timer runs.
    right->selection = -1;
    TREE_RemoveNodes(rw, right, &right->nodes);
    right->file_count = 0;
    right->byte_total = U64{};
    SEL_UpdateColumnWidths(rw, right, nullptr, 0);
    SEL_RedrawFrom(rw, right, nullptr);
    SEL_ShowPaneTotals(right);
  }
  if (window != s.library_window) {
    CancelPending(window, false);
  } else if (t.pending == window) {
    CancelPending(window, false);
    SetPending(window);
  }
  const int32_t old = record->selection;
  // Stored before the rows are drawn, so that redrawing the old row no longer meets it as the
  // selected one.
  record->selection = top;
  if (old >= 0 && old != top) SEL_DrawRows(window, record, nullptr, old, true);
  SEL_DrawRows(window, record, nullptr, top, true);
  GUI_UpdateMenus(0);

  if (right) {
    char* path = SEL_GetNodePath(record, node);
    if (path) {
      std::free(right->root_path);
      // The file pane takes over the path and frees it with its record or at the next selection.
      // That is why the path is not freed in this block.
      right->root_path = path;
    }
    if (right->parent_node != node) {
      // The file pane moves to the newly selected directory.
      UnlinkChild(right->parent_node, record->other_pane, !s.refreshing);
      right->parent_node = node;
    }
    // The selected directory points at the file pane as its window, so its type takes the opened
    // form while its files are shown. During a refresh the types are left alone.
    LinkChild(node, record->other_pane, !s.refreshing);
    if (how == 1) {
      SetPending(window);
    } else {
      UpdateSplitTitle(record, node, right->root_path);
      const WINDOW rw = record->other_pane;
      right->selection = 0;
      TREE_AddRootNode(rw, right, right->root_path, "", TREE_kTypeFile, node->flags & TREE_kInherited);
      SEL_UpdateColumnWidths(rw, right, nullptr, 0);
      SEL_RedrawFrom(rw, right, nullptr);
      SEL_ShowPaneTotals(right);
    }
  }
  SEL_MakeSelectionVisible(window, record);
  // With a redirection set open, the front window's selection is shown with its new place, but
  // only when the redirected path differs from the original.
  if (window == s.front_split && SEL_RedirectionSetOpen()) {
    char* path = SEL_GetNodePath(record, node);
    char* target = path ? SEL_RedirectPath(path) : nullptr;
    if (path && target && std::strcmp(path, target) != 0) {
      char* a = TREE_PathToText(nullptr, path);
      char* b = TREE_PathToText(nullptr, target);
      if (a && b) {
        std::string text = std::string(a) + " -> " + b;
        GUI_SetStatusText(text.c_str());
      }
      std::free(a);
      std::free(b);
    }
    std::free(path);
    std::free(target);
  }
}

// Expands, collapses or opens a row according to level: -1 only collapses, 0 toggles, 1 and above
// only expand or open. Levels 0 to 2 may open a window for a row that cannot be expanded; higher
// levels never do. The result is true only when level 2 was used on such a row, which tells
// SEL_ExpandFrom to look into the window.
bool SEL_ExpandNode(WINDOW window, TreeWindow* record, TreeNode* node, int32_t position, int level) {
  if (!record || !node) return false;
  // Rows of a match list are not expanded. Their path is handed on so that the matching rows are
  // brought up to date, and the result is false.
  if (record->tree_kind == TREE_kTreeMatches) {
    if (char* path = SEL_GetNodePath(record, node)) {
      SEL_UpdateMatchingRows(path, false, true, false, 0, false);
      std::free(path);
    }
    return false;
  }
  const uint16_t kind = TREE_KindOf(node->type);
  // Directories step by 2 because the code in between is their opened form. From a type t, an open
  // window gives t + 1, expansion t + 2 and both together t + 3, so the two changes can be made
  // and undone in any order.
  const int step = (kind & (TREE_kKindDirRoot | TREE_kKindDirectory)) ? 2 : 1;
  bool opened = false;
  if (node->flags & TREE_kExpanded) {
    if (level > 0) return false;
    node->type = static_cast<uint8_t>(node->type - step);
    node->flags &= static_cast<uint16_t>(~TREE_kExpanded);
    // No deeper row follows, so there is nothing to remove and redrawing the single row is enough.
    if (!node->next || node->next->depth <= node->depth) {
      RedrawRow(window, record, position);
    } else {
      TREE_RemoveNodes(window, record, &node->next);
      SEL_UpdateColumnWidths(window, record, nullptr, 0);
      SEL_RedrawFrom(window, record, node);
    }
  } else if (!(node->flags & TREE_kExpandable)) {
    if ((node->flags & TREE_kOpensWindow) && level >= 0 && level <= 2) {
      SEL_OpenNodeWindow(window, record, node, position, level == 2);
      opened = level == 2;
    }
  } else if (level >= 0) {
    const int cursor = GetCursorKind();
    SetCursorKind(CURSOR_WAIT);
    // Pending painting is finished before the children are fetched, so the window does not stand
    // half drawn behind the wait cursor.
    UpdateNow(window);
    char* path = SEL_GetNodePath(record, node);
    if (path) {
      TREE_FillChildren(window, path, record, node, &node->next, true);
      std::free(path);
    }
    node->type = static_cast<uint8_t>(node->type + step);
    node->flags |= TREE_kExpanded;
    SEL_MakeSelectionVisible(window, record);
    // From level 2 on the caller is SEL_ExpandFrom, which redraws once after the whole branch.
    // Redrawing here for each row would repeat that work.
    if (level < 2) SEL_RedrawFrom(window, record, node);
    SetCursorKind(cursor);
  }
  SEL_ShowPaneTotals(record);
  return opened;
}

// Expands a row and everything below it. New children are inserted directly after their parent, so
// the same walk reaches them next and no recursion is needed within one tree. It ends at the first
// row that is no deeper than the start, or at a file or version.
void SEL_ExpandFrom(WINDOW window, TreeWindow* record, TreeNode* node, int32_t position) {
  (void)position;
  if (!record || !node) return;
  const int start = node->depth;
  for (TreeNode* n = node; n && (n == node || n->depth > start); n = n->next) {
    if (TREE_KindOf(n->type) & (TREE_kKindFile | TREE_kKindVersion)) break;
    // The start row gets level 2, its children 3, the next depth 4. Only the start row can
    // therefore open a window; without this, expanding a client would open one for each of its
    // volumes.
    const bool opened = SEL_ExpandNode(window, record, n, TREE_NodePosition(record, n), n->depth - start + 2);
    // A window that was already open ignored the request to expand everything, since
    // SEL_OpenTreeWindow returned early. Walking into its tree here covers both cases.
    if (n == node && opened && node->child_window) {
      TreeWindow* child = SEL_RecordOf(node->child_window);
      if (child && child->nodes) SEL_ExpandFrom(child->own_window, child, child->nodes, 0);
    }
  }
  SEL_RedrawFrom(window, record, node);
}

namespace {

// The stored pointer may outlive its record, so it is only compared with the registered records
// and never followed before a match. Callers can use a result that is not null without a further
// test.
TreeWindow* Current() {
  TreeWindow* r = S().current;
  for (const Registered& e : t.registry)
    if (e.record == r) return r;
  return nullptr;
}

bool Expandable(const TreeNode* n) { return (n->flags & TREE_kExpandable) && !(n->flags & TREE_kExpanded); }
bool OpensWithoutWindow(const TreeNode* n) { return (n->flags & TREE_kOpensWindow) && !n->child_window; }

// Some node of the branch (or of the whole tree) can still be expanded or opened; an open
// child window is looked into through its first node.
bool BranchCanExpand(const TreeWindow* r, const TreeNode* from, bool whole, int guard = 0) {
  if (!r || guard > 32) return false;
  const TreeNode* first = whole ? r->nodes : from;
  if (!first) return false;
  for (const TreeNode* n = first; n && (whole || n == first || n->depth > first->depth); n = n->next) {
    if (Expandable(n) || OpensWithoutWindow(n)) return true;
    if (n->child_window && (n->flags & TREE_kOpensWindow)) {
      const TreeWindow* child = SEL_RecordOf(n->child_window);
      if (child && child->nodes && BranchCanExpand(child, child->nodes, false, guard + 1)) return true;
    }
  }
  return false;
}

}  // namespace

// An expanded row is collapsed; a row that cannot expand but has a window open has that window
// closed. In every case the task window is activated afterwards, as in the other menu commands
// here.
void SEL_CollapseBranch() {
  TreeWindow* r = Current();
  TreeNode* n = Selected(r);
  if (n) {
    if (n->flags & TREE_kExpanded) {
      SEL_ExpandNode(r->own_window, r, n, r->selection, -1);
    } else if (!(n->flags & TREE_kExpandable) && n->child_window) {
      SEL_CloseChildWindow(n);
      RedrawRow(r->own_window, r, r->selection);
    }
  }
  GUI_ActivateWindow(SHL_State()->task);
}

void SEL_ExpandOneLevel() {
  TreeWindow* r = Current();
  if (TreeNode* n = Selected(r)) SEL_ExpandNode(r->own_window, r, n, r->selection, 1);
  GUI_ActivateWindow(SHL_State()->task);
}

void SEL_ExpandBranch(bool whole) {
  TreeWindow* r = Current();
  if (r) {
    if (whole) {
      // The whole tree is expanded from its first row, so that row is selected and scrolled to the
      // top first. The selection read below is then the root.
      SEL_SelectRow(r->own_window, r, 0, 0);
      SEL_ScrollTo(r->own_window, r, r->h_position, 0);
    }
    TreeNode* n = Selected(r);
    if (!n) n = r->nodes;
    if (n) SEL_ExpandFrom(r->own_window, r, n, TREE_NodePosition(r, n));
  }
  GUI_ActivateWindow(SHL_State()->task);
}

void SEL_RebuildClientLevel() {
  const WINDOW w = S().network_window;
  TreeWindow* r = SEL_RecordOf(w);
  // A root that still has the plain network type is not expanded, so there are no clients to
  // rebuild. Otherwise it is collapsed and expanded again, which fetches the level anew.
  if (!r || !r->nodes || r->nodes->type == TREE_kTypeNetwork) return;
  SEL_ExpandNode(w, r, r->nodes, 0, -1);
  SEL_ExpandNode(w, r, r->nodes, 0, 1);
}

bool SEL_CanCollapse() {
  const TreeWindow* r = Current();
  const TreeNode* n = Selected(r);
  if (!n) return false;
  // A window opened by the row counts as collapsible only in a stand-alone tree. In a left pane
  // the selected directory is linked to the file pane, and that link is no reason to offer the
  // command.
  return (n->flags & TREE_kExpanded) ||
         (!(n->flags & TREE_kExpandable) && n->child_window && r->pane_mode == TREE_kStandAlone);
}

bool SEL_CanExpandOneLevel() {
  const TreeNode* n = Selected(Current());
  return n && (Expandable(n) || OpensWithoutWindow(n));
}

bool SEL_CanExpandBranch(bool whole) {
  const TreeWindow* r = Current();
  if (!r) return false;
  const TreeNode* n = Selected(r);
  return BranchCanExpand(r, n ? n : r->nodes, whole);
}

bool SEL_CurrentTreeHasNodes() {
  const TreeWindow* r = Current();
  return r && r->nodes;
}

// Fetches the client lists and the open trees again while keeping rows, selection and windows in
// place. It marks the rows, fills the expanded ones again, then removes what still carries the
// mark. The client lists are renewed even when no network window is open.
void SEL_RefreshNetworkTree(bool into_child_windows) {
  SEL_tTreeState& s = S();
  TreeWindow* net = SEL_RecordOf(s.network_window);
  TREE_FreeNetworkClientList();
  TREE_FreeCatalogClientList();
  TREE_BuildNetworkClientList();
  if (s.mode == 1) TREE_BuildCatalogClientList();
  if (!net) return;
  std::vector<TreeWindow*> trees{net};
  // The vector grows while it is being walked, so windows opened from windows are found as well.
  // Each tree is checked before it is added, because a file pane can be reached both from the
  // selected row of its left pane and through other_pane.
  for (size_t i = 0; into_child_windows && i < trees.size(); ++i)
    for (TreeNode* n = trees[i]->nodes; n; n = n->next)
      if (n->child_window)
        if (TreeWindow* c = SEL_RecordOf(n->child_window)) {
          bool seen = false;
          for (TreeWindow* x : trees) seen = seen || x == c;
          if (!seen) trees.push_back(c);
          if (c->pane_mode == TREE_kLeftPane)
            if (TreeWindow* right = SEL_RecordOf(c->other_pane)) {
              bool seen_right = false;
              for (TreeWindow* x : trees) seen_right = seen_right || x == right;
              if (!seen_right) trees.push_back(right);
            }
        }
  constexpr uint16_t kKept = TREE_kKindNetwork | TREE_kKindDirRoot | TREE_kKindLibrary;
  for (TreeWindow* r : trees)
    for (TreeNode* n = r->nodes; n; n = n->next)
      if (!(TREE_KindOf(n->type) & kKept)) n->flags |= TREE_kStale;
  // While this is set, SEL_SelectRow fills the file pane even for an unchanged row and leaves the
  // node types alone, so links that move during the refresh do not shift a type code.
  s.refreshing = true;
  for (TreeWindow* r : trees) {
    for (TreeNode* n = r->nodes; n; n = n->next) {
      if (!(n->flags & TREE_kExpanded)) continue;
      if (char* path = SEL_GetNodePath(r, n)) {
        TREE_FillChildren(r->own_window, path, r, n, &n->next, true);
        std::free(path);
      }
    }
    if (r->pane_mode == TREE_kRightPane && r->parent_node) {
      // A file pane lists its directory again.
      TREE_AddRootNode(r->own_window, r, r->root_path, "", TREE_kTypeFile, r->parent_node->flags & TREE_kInherited);
    }
    SEL_ShowPaneTotals(r);
  }
  s.refreshing = false;
  for (TreeWindow* r : trees) {
    if (!SEL_RecordOf(r->own_window)) continue;
    // The walk holds the address of the link, not the node. After a removal the link already leads
    // to the next remaining row, so it advances only when a row is kept.
    for (TreeNode** link = &r->nodes; *link;) {
      if ((*link)->flags & TREE_kStale) {
        TREE_RemoveNodes(r->own_window, r, link);
      } else {
        link = &(*link)->next;
      }
    }
    SEL_UpdateColumnWidths(r->own_window, r, nullptr, 0);
    SEL_RedrawFrom(r->own_window, r, r->nodes);
  }
}

// --- Events --------------------------------------------------------------------------------------------

namespace {

// Takes a window's record out of everything that refers to it and frees it. The order matters:
// handles and shared pointers first, then the links from other records into this one's nodes, then
// the nodes, and the record last. After FreeRecord the pointer is dead, and only the task window
// is touched.
void OnDestroy(WINDOW w, TreeWindow* r) {
  SEL_tTreeState& s = S();
  CancelPending(w, false);
  GUI_UnregisterWindow(w);
  if (s.network_window == w) s.network_window = 0;
  if (s.library_window == w) s.library_window = 0;
  if (s.pressed_record == r) {
    s.pressed_record = nullptr;
    s.pressed_row = -1;
  }
  if (!r) return;
  if (s.current == r) s.current = nullptr;
  if (s.front_split == w) s.front_split = 0;
  r->h_bar = r->v_bar = 0;
  UnlinkChild(r->parent_node, w, true);
  // A left pane going away: its file pane no longer has a directory to show.
  if (r->pane_mode == TREE_kLeftPane)
    if (TreeWindow* right = SEL_RecordOf(r->other_pane)) right->parent_node = nullptr;
  // The windows opened from this one's rows lose their node.
  for (TreeNode* n = r->nodes; n; n = n->next)
    if (n->child_window)
      if (TreeWindow* c = SEL_RecordOf(n->child_window))
        if (c->parent_node == n) c->parent_node = nullptr;
  for (TreeNode* n = r->nodes; n;) {
    TreeNode* next = n->next;
    TREE_FreeNode(n);
    n = next;
  }
  r->nodes = nullptr;
  TREE_ClearInsertCache();
  Unlink(r);
  // This also drops the split window's entry, which names the same record. From then on the split
  // window's handler finds no left pane.
  ForgetRecord(r);
  FreeRecord(r);
  GUI_ActivateWindow(SHL_State()->task);
}

// Moves the selection to a row and keeps it in view by scrolling the least.
void StepTo(WINDOW w, TreeWindow* r, int32_t position) {
  if (position < 0) position = 0;
  if (position > r->total_height - 1) position = r->total_height - 1;
  const TreeNode* n = TREE_NodeAt(r, position);
  if (!n) return;
  const int32_t top = TREE_NodePosition(r, n);
  const int32_t h = TREE_RowHeight(r, n);
  // A row above the view is put at its top edge, a row below it at the bottom edge. With a view of
  // 100 at position 40, a row at 130 of height 16 ends at 146, past 140, so the view moves to 46.
  if (top < r->v_position) {
    SEL_ScrollTo(w, r, r->h_position, top);
  } else if (top + h > r->v_position + r->view_height) {
    SEL_ScrollTo(w, r, r->h_position, top + h - r->view_height);
  }
  // The value 1 delays the file pane, so holding an arrow key does not fetch a list for each row
  // passed.
  SEL_SelectRow(w, r, top, 1);
}

// Adds up the row heights and returns the sum before the last one: three rows of 16 give 32. An
// empty tree gives 0.
int32_t LastRowTop(const TreeWindow* r) {
  int32_t top = 0, last = 0;
  for (const TreeNode* n = r->nodes; n; n = n->next) {
    last = top;
    top += TREE_RowHeight(r, n);
  }
  return last;
}

// The nearest row above a node with a smaller depth (null for a root row).
const TreeNode* ParentNode(const TreeWindow* r, const TreeNode* node) {
  const TreeNode* parent = nullptr;
  for (const TreeNode* n = r->nodes; n && n != node; n = n->next)
    if (n->depth < node->depth) parent = n;
  return parent;
}

// Goes from a window to the row it was opened from. It does nothing when the parent window is no
// longer registered or when that row has gone, which OnDestroy and SEL_CloseChildWindow record by
// clearing parent_node.
void GoToParentWindow(TreeWindow* r) {
  TreeWindow* parent = SEL_RecordOf(r->parent_window);
  if (!parent || !r->parent_node) return;
  const WINDOW pw = r->parent_window;
  const WINDOW top = TopOf(parent);
  GUI_BringToFront(top, 0);
  BringToFront(top);
  SetFocusWin(pw);
  SEL_SelectRow(pw, parent, TREE_NodePosition(parent, r->parent_node), 0);
  SEL_MakeSelectionVisible(pw, parent);
}

// The network window is opened without a button pane, so its answer is the operation window, which
// may be 0. Other stand-alone windows answer their own pane.
WINDOW OperationOrPane(const TreeWindow* r) {
  if (r->pane_window) return r->pane_window;
  return S().operation_window;
}

void OnKey(WINDOW w, TreeWindow* r, Event* ev) {
  SEL_tTreeState& s = S();
  const int key = ev->key;
  TreeNode* selected = Selected(r);
  switch (key) {
    case 8:   // Backspace
      if (!selected) break;
      // A parent row of height 0 cannot be selected visibly, so it counts as no parent and the key
      // leads to the window above instead.
      if (const TreeNode* parent = ParentNode(r, selected); parent && TREE_RowHeight(r, parent) > 0) {
        SEL_SelectRow(w, r, TREE_NodePosition(r, parent), 1);
      } else {
        GoToParentWindow(r);
      }
      return;
    case 9:   // Tab
    case K_F6:
      // Tab moves from the directories to the files and from there to the first button. K_BTAB
      // goes the other way round: from the directories to the last button, and from the files back
      // to the directories.
      if (r->pane_mode == TREE_kLeftPane) {
        if (r->other_pane) SetFocusWin(r->other_pane);
      } else if (r->pane_mode == TREE_kRightPane) {
        if (TreeWindow* left = SEL_RecordOf(r->parent_window)) FocusPaneButton(left->pane_window, false);
      } else if (const WINDOW target = OperationOrPane(r)) {
        if (target == r->pane_window) {
          FocusPaneButton(target, false);
        } else {
          SetFocusWin(target);
        }
      }
      return;
    case K_BTAB:
      if (r->pane_mode == TREE_kLeftPane) {
        FocusPaneButton(r->pane_window, true);
      } else if (r->pane_mode == TREE_kRightPane) {
        if (r->parent_window) SetFocusWin(r->parent_window);
      } else if (const WINDOW target = OperationOrPane(r)) {
        if (target == r->pane_window) {
          FocusPaneButton(target, true);
        } else {
          SetFocusWin(target);
        }
      }
      return;
    case 13:   // Enter
      if (!selected) return;
      SEL_MakeSelectionVisible(w, r);
      // Fills the file pane now instead of waiting for the timer. The selected node is read again
      // afterwards, as the call may change the selection.
      SEL_SelectRow(w, r, r->selection, 2);
      selected = Selected(r);
      if (!selected) return;
      SEL_ExpandNode(w, r, selected, r->selection, 1);
      if (w == s.network_window && selected->child_window) {
        TreeWindow* c = SEL_RecordOf(selected->child_window);
        const WINDOW top = c ? TopOf(c) : selected->child_window;
        GUI_BringToFront(top, 0);
        BringToFront(top);
      }
      return;
    case ' ':
      if (selected) SEL_TagRange(w, r, r->selection, r->selection, 4, false, false);
      return;
    case '*':
      if (selected) SEL_ExpandFrom(w, r, selected, r->selection);
      return;
    case '+':
      if (selected) SEL_ExpandNode(w, r, selected, r->selection, 1);
      return;
    case '-':
      if (selected) SEL_ExpandNode(w, r, selected, r->selection, -1);
      return;
    case K_UP:
      // One unit above the top of a row lies in the row before it, whatever that row's height is.
      // Downwards the row's own height is added, which gives the top of the next row; past the
      // last row StepTo brings the offset back.
      if (selected) StepTo(w, r, r->selection - 1);
      return;
    case K_DOWN:
      if (selected) {
        StepTo(w, r, r->selection + TREE_RowHeight(r, selected));
      } else {
        StepTo(w, r, 0);
      }
      return;
    case K_PREV:
    case K_NEXT: {
      if (!selected) return;
      const int32_t edge = TREE_RowHeight(r, selected);
      // A page is the view less one row, so one row stays as a landmark, but never less than one
      // row. With rows of 16 a view of 100 moves by 84, and a view of 20 moves by 16 instead of 4.
      int32_t by = r->view_height - edge;
      if (by < edge) by = edge;
      if (key == K_PREV) by = -by;
      SEL_ScrollTo(w, r, r->h_position, r->v_position + by);
      SEL_SelectRow(w, r, r->selection + by, 1);
      return;
    }
    case K_LEFT: SEL_ScrollTo(w, r, r->h_position - r->indent_step, r->v_position); return;
    case K_RIGHT: SEL_ScrollTo(w, r, r->h_position + r->indent_step, r->v_position); return;
    case K_HOME: SEL_ScrollTo(w, r, 0, r->v_position); return;
    case K_END: SEL_ScrollTo(w, r, r->total_width, r->v_position); return;
    case K_LHOME:
      SEL_SelectRow(w, r, 0, 1);
      SEL_ScrollTo(w, r, r->h_position, 0);
      return;
    case K_LEND: {
      const int32_t last = LastRowTop(r);
      SEL_ScrollTo(w, r, r->h_position, last);
      SEL_SelectRow(w, r, last, 1);
      return;
    }
    case K_WLEFT: SEL_ScrollTo(w, r, r->h_position - (r->view_width - r->indent_step), r->v_position); return;
    case K_WRIGHT: SEL_ScrollTo(w, r, r->h_position + (r->view_width - r->indent_step), r->v_position); return;
    default: break;
  }
  // Any other printable key searches for a row by its name. The keys handled above, such as space,
  // plus, minus and the asterisk, never get here. A key without a match is still used up and does
  // not reach the menus.
  if (key >= 33 && key <= 254) {
    const int32_t at = TREE_TypeAhead(r, key);
    if (at >= 0) SEL_SelectRow(w, r, at, 1);
    return;
  }
  GUI_HandleKey(w, ev);
}

void OnScroll(WINDOW w, TreeWindow* r, bool vertical, int action, int pos) {
  // A delayed selection is delivered and not dropped, as scrolling does not replace it.
  CancelPending(w, true);
  const TreeNode* sel = Selected(r);
  const int32_t row = sel ? TREE_RowHeight(r, sel) : TREE_kIconSize / 2;
  if (vertical) {
    int32_t y = r->v_position;
    switch (action) {
      case SC_LINE_UP: y -= row; break;
      case SC_LINE_DOWN: y += row; break;
      case SC_PAGE_UP: y -= r->view_height - row; break;
      case SC_PAGE_DOWN: y += r->view_height - row; break;
      case SC_THUMB:
      // The scroll bar's range is smaller than the tree's height by this shift, so its position
      // has to be scaled back. A position of 300 with a shift of 2 means 1200.
      case SC_THUMBTRACK: y = static_cast<int32_t>(pos) << r->scroll_shift; break;
      default: return;
    }
    SEL_ScrollTo(w, r, r->h_position, y);
  } else {
    int32_t x = r->h_position;
    switch (action) {
      case SC_LINE_UP: x -= r->indent_step; break;
      case SC_LINE_DOWN: x += r->indent_step; break;
      case SC_PAGE_UP: x -= r->view_width - r->indent_step; break;
      case SC_PAGE_DOWN: x += r->view_width - r->indent_step; break;
      case SC_THUMB:
      case SC_THUMBTRACK: x = pos; break;
      default: return;
    }
    SEL_ScrollTo(w, r, x, r->v_position);
  }
}

void OnMouse(WINDOW w, TreeWindow* r, Event* ev) {
  SEL_tTreeState& s = S();
  if (ev->type == E_MOUSE_DOWN || ev->type == E_MOUSE_DBL) {
    s.press_count = ev->type == E_MOUSE_DOWN ? 1 : static_cast<int16_t>(s.press_count + 1);
    s.press_shift = ev->shift;
    // A double click counts as the second press; further presses are ignored until a plain press
    // starts again at 1. The test comes before the capture, so an ignored press does not take the
    // mouse.
    if (s.press_count > 2) return;
    win::SetCapture(NativeHandle(w));
    SHL_State()->mouse_captured = true;
    const int32_t pressed = SEL_HandleRowClick(w, r, ev->where.h, ev->where.v, ev->button, ev->type == E_MOUSE_DBL, -1,
                                               ev->shift, ev->control);
    // Only a press in the tag column returns a position. It is kept until the release, which
    // decides whether the tag stands; all other clicks are finished with the press.
    if (pressed >= 0) {
      s.pressed_row = pressed;
      s.pressed_record = r;
    }
    return;
  }
  if (ev->type == E_MOUSE_UP) {
    if (SHL_State()->mouse_captured) {
      win::ReleaseCapture();
      SHL_State()->mouse_captured = false;
    }
    if (s.pressed_record == r && s.pressed_row >= 0) {
      const int32_t pressed = s.pressed_row;
      // Cleared before the release is handled, because taking back a tag updates the trees and
      // must not find a press still under way.
      s.pressed_row = -1;
      s.pressed_record = nullptr;
      SEL_HandleRowClick(w, r, ev->where.h, ev->where.v, ev->button, false, pressed, ev->shift, ev->control);
    }
  }
}

}  // namespace

// The create and destroy events are handled before the test for a record: creation is answered
// with the record being made, and OnDestroy has work to do even without one. All other events need
// a record and are ignored without it.
long SEL_TreeEvent(WINDOW w, Event* ev) {
  SEL_tTreeState& s = S();
  TreeWindow* r = SEL_RecordOf(w);
  switch (ev->type) {
    case E_CREATE:
      if (r) {
        SetWinFont(w, TreeFont());
        const FontMetrics m = GetFontMetrics(w, TreeFont());
        r->ascent = static_cast<uint16_t>(m.ascent);
        // The full line height of the font is the least height of a row, so text is not cut off in
        // rows without an icon of that size.
        r->min_row_height = static_cast<uint16_t>(m.ascent + m.descent + m.leading);
      }
      return 0;
    case E_DESTROY: OnDestroy(w, r); return 0;
    default: break;
  }
  if (!r) return 0;
  switch (ev->type) {
    case E_FOCUS:
      if (ev->focus_gained) {
        s.front_split = w;
        s.current = r;
        SHL_State()->help_context = HelpOf(w);
        RedrawRow(w, r, r->selection);
        SEL_ShowPaneTotals(r);
        GUI_BringToFront(TopOf(r), 0);
      } else {
        // When the focus leaves, the delayed file list is fetched at once, so the user does not
        // arrive in a file pane that is still empty.
        CancelPending(w, true);
        if (s.front_split == w) s.front_split = 0;
        RedrawRow(w, r, r->selection);
        if (r->pane_mode == TREE_kRightPane) {
          // The flag tells which pane had the focus last: a file pane sets it when it loses the
          // focus, the directory pane clears it. The split window and the pane buttons read it to
          // return to the right side.
          r->right_pane_active = 1;
        } else if (r->pane_mode == TREE_kLeftPane) {
          if (TreeWindow* right = SEL_RecordOf(r->other_pane)) right->right_pane_active = 0;
        }
      }
      break;
    case E_SIZE:
      CancelPending(w, true);
      // While the splitter moves, the panes change size again and again. EndSplitMode sets up
      // their scroll bars once at the end.
      if (s.split_mode) break;
      if (r->pane_mode == TREE_kStandAlone && r->pane_window) GUI_FitToParent(r->pane_window);
      if (w == s.network_window && s.operation_window) GUI_FitToParent(s.operation_window);
      SEL_SetupScrollBars(w, r);
      Invalidate(w, nullptr);
      break;
    case E_UPDATE: SEL_DrawRows(w, r, &ev->update, 0, true); break;
    case E_CLOSE:
      CancelPending(w, w == s.library_window);
      if (w == s.library_window) s.library_window = 0;
      // The network window does not close itself. The request goes to the operation window, which
      // decides on the end of the operation, and without one nothing happens here.
      if (w == s.network_window) {
        if (s.operation_window) {
          Event close;
          close.type = E_CLOSE;
          SendEvent(s.operation_window, &close);
        }
        break;
      }
      TREE_RemoveNodes(w, r, &r->nodes);
      if (r->pane_mode == TREE_kStandAlone && r->pane_window) {
        const WINDOW pane = r->pane_window;
        // Cleared before the pane is closed, so that a size or focus event on the way does not use
        // a handle that is going away.
        r->pane_window = 0;
        CloseWindow(pane);
      }
      CloseWindow(w);
      break;
    case E_MOUSE_DOWN:
    case E_MOUSE_DBL:
    case E_MOUSE_UP: OnMouse(w, r, ev); break;
    case E_CHAR: {
      GUI_NoteActivity(10);
      // Each key starts the delay afresh, so the timer fires only after the keyboard has been
      // quiet for the full time.
      if (t.pending == w) {
        CancelPending(w, false);
        SetPending(w);
      }
      OnKey(w, r, ev);
      GUI_NoteActivity(11);
      break;
    }
    case E_COMMAND:
      CancelPending(w, true);
      SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control);
      break;
    case E_VSCROLL: OnScroll(w, r, true, ev->action, ev->pos); break;
    case E_HSCROLL: OnScroll(w, r, false, ev->action, ev->pos); break;
    case E_CONTROL:
      if (ev->ctl.sub == CS_SCROLL)
        OnScroll(w, r, ev->ctl.id == TREE_kVScrollId, ev->ctl.action, ev->ctl.pos);
      break;
    case E_TIMER:
      // The note and the timer are removed before the work starts, since that work may set a new
      // one.
      CancelPending(w, false);
      if (w == s.library_window) {
        SEL_RefreshNetworkTree(true);
      } else {
        SEL_SelectRow(w, r, r->selection, 2);
      }
      break;
    default: break;
  }
  return 0;
}

// Handles both the press and the release of the mouse on a row. A press passes -1 as pressed_row
// and gets back the row's top only when it tagged something; the release passes that value in
// again. Everything else returns -1, including clicks on the scroll bars, on the button pane or
// below the last row.
int32_t SEL_HandleRowClick(WINDOW window, TreeWindow* record, int x, int y, int button, bool double_click,
                           int32_t pressed_row, bool shift, bool ctrl) {
  SEL_tTreeState& s = S();
  if (!record) return -1;
  if ((record->v_bar_left && x >= record->v_bar_left) || (record->h_bar_top && y >= record->h_bar_top)) return -1;
  if (y < record->pane_height) return -1;
  // Window coordinates become tree coordinates by adding the scroll position and, vertically,
  // taking off the button pane. With y 100, a pane of 30 and a scroll position of 48 the offset is
  // 118.
  const int32_t rx = x + record->h_position;
  const int32_t ry = y - record->pane_height + record->v_position;
  if (pressed_row >= 0) {
    // The release after a press in the tag column.
    const TreeNode* on = TREE_NodeAt(record, ry);
    // The tag was already made on the press. Releasing on the same tag box keeps it; releasing
    // elsewhere takes it back through Undo, except in the library window, where it stands either
    // way.
    const bool same = on && on == TREE_NodeAt(record, pressed_row) && rx < record->indent_step;
    if (same || window == s.library_window) {
      SEL_UpdateAllTrees(5);
    } else {
      GUI_RunUndo(1);
    }
    return -1;
  }
  if (ctrl || (button != 0 && button != 1)) return -1;
  GUI_NoteActivity(10);
  TreeNode* node = TREE_NodeAt(record, ry);
  if (!node) return -1;
  const int32_t top = TREE_NodePosition(record, node);
  if (rx < record->indent_step) {
    if (button == 1) return -1;
    // Only a fully tagged row is untagged. Rows in states 0, 2 and 3 all become tagged, so a click
    // on a partly tagged row completes it.
    const int state = node->tag_state != TREE_kTagged ? 1 : 0;
    int32_t from = top, to = top;
    if (shift && record->selection >= 0) {
      // The range runs from the upper to the lower row whichever was selected first: with the
      // selection at 64 and a click at 16 it covers 16 to 64. Without a selection only the clicked
      // row is tagged.
      from = record->selection < top ? record->selection : top;
      to = record->selection < top ? top : record->selection;
    }
    SEL_TagRange(window, record, from, to, state, shift, true);
    return top;
  }
  SEL_SelectRow(window, record, top, 0);
  // Read again because selecting may have changed the rows, and the earlier pointer might no
  // longer belong to the tree.
  node = TREE_NodeAt(record, top);
  if (!node) return -1;
  const uint16_t kind = TREE_KindOf(node->type);
  // A single click on a directory opens its files in a window of their own. In a left pane this is
  // left out, since SEL_SelectRow has already filled the file pane.
  if ((kind & (TREE_kKindDirRoot | TREE_kKindDirectory)) && record->tree_kind != TREE_kTreeMatches &&
      record->pane_mode != TREE_kLeftPane) {
    SEL_OpenNodeWindow(window, record, node, top, false);
  }
  if (button == 1 && !double_click && window != s.library_window) {
    GUI_SendCommand(window, shift ? 1187 : 1186, shift, false);
  } else if (button == 0 && double_click) {
    SEL_ExpandNode(window, record, node, top, 0);
  }
  return -1;
}

// --- Split windows -------------------------------------------------------------------------------------

namespace {

int SplitterWidth() { return 5 * static_cast<int>(GetAttr(ATTR_FRAME_WIDTH)); }

int SplitterX(WINDOW split, const TreeWindow* left, int ratio) {
  Rect r;
  SEL_GetSplitPaneRect(split, left, &r, false, ratio);
  return r.right;
}

// Ends both ways of moving the splitter, by mouse and by keyboard. The flags are cleared before
// the layout, so that the size events of the panes are handled in full again. The ratio is kept,
// and the focus returns to the pane that had it last.
void EndSplitMode(WINDOW split) {
  SEL_tTreeState& s = S();
  s.split_mode = false;
  s.split_drag = false;
  SetCursorKind(CURSOR_ARROW);
  if (SHL_State()->mouse_captured) {
    win::ReleaseCapture();
    SHL_State()->mouse_captured = false;
  }
  LayoutSplit(split);
  TreeWindow* left = SEL_RecordOf(split);
  if (left) {
    SEL_SetupScrollBars(left->own_window, left);
    Invalidate(left->own_window, nullptr);
    if (TreeWindow* right = SEL_RecordOf(left->other_pane)) {
      SEL_SetupScrollBars(left->other_pane, right);
      Invalidate(left->other_pane, nullptr);
    }
  }
  Invalidate(split, nullptr);
  if (left) {
    TreeWindow* right = SEL_RecordOf(left->other_pane);
    const WINDOW focus = right && right->right_pane_active ? left->other_pane : left->own_window;
    SetFocusWin(focus);
  }
}

// Turns a horizontal place into ten-thousandths of the width. In a window 600 wide with a splitter
// of 5, x 200 gives (202 * 10000 + 599) / 600 = 3367. The place is kept within the window, and a
// width of 0 counts as 1 to avoid a division by zero.
void SetRatioFromX(WINDOW split, TreeWindow* left, int x) {
  const Rect c = GetClientRect(split);
  const int width = c.right > 0 ? c.right : 1;
  if (x < 0) x = 0;
  if (x > width) x = width;
  // Rounded up, so that the splitter comes back at the very x it was put at.
  left->split_ratio = static_cast<uint16_t>(((x + SplitterWidth() / 2) * 10000L + width - 1) / width);
}

}  // namespace

long SEL_SplitWindowEvent(WINDOW w, Event* ev) {
  SEL_tTreeState& s = S();
  // SEL_RecordOf alone could answer with a pane that is just being created, so the window must
  // also be registered as split. Until then, and after the left pane has gone, left is null and
  // most events do nothing.
  TreeWindow* left = IsSplitWindow(w) ? SEL_RecordOf(w) : nullptr;
  switch (ev->type) {
    case E_CREATE: break;
    case E_DESTROY:
      if (left && left->pane_window) GUI_UnbindPaneCommands(left->pane_window, 0);
      GUI_UnregisterWindow(w);
      Unregister(w);
      if (s.front_split == w) s.front_split = 0;
      GUI_ActivateWindow(SHL_State()->task);
      break;
    case E_FOCUS:
      if (ev->focus_gained) {
        s.front_split = w;
        // The split window passes the focus on to a pane. In split mode it keeps the focus,
        // because the arrow keys that move the splitter must arrive here.
        if (!s.split_mode && left) {
          TreeWindow* right = SEL_RecordOf(left->other_pane);
          const WINDOW focus = right && right->right_pane_active ? left->other_pane : left->own_window;
          SetFocusWin(focus);
          SEL_ShowPaneTotals(right && right->right_pane_active ? right : left);
        }
      } else if (s.front_split == w) {
        s.front_split = 0;
      }
      break;
    case E_SIZE:
      if (left && left->pane_window) GUI_FitToParent(left->pane_window);
      LayoutSplit(w);
      break;
    case E_UPDATE:
      if (left) {
        const Rect c = GetClientRect(w);
        const int x = SplitterX(w, left, left->split_ratio);
        const int sw = SplitterWidth();
        const COLOR bg = GUI_SysColor(win::COLOR_BTNFACE);
        const int16_t top = static_cast<int16_t>(left->pane_height);
        DrawFilledRect(w, Rect{top, static_cast<int16_t>(x), c.bottom, static_cast<int16_t>(x + sw - 1)}, bg);
        // The shadow stripe leaves a third of the splitter free on each side, at least 1. With a
        // width of 5 the face runs from x to x + 4 and the stripe from x + 1 to x + 3.
        const int stripe = sw / 3 > 0 ? sw / 3 : 1;
        DrawFilledRect(w,
                       Rect{top, static_cast<int16_t>(x + stripe), c.bottom, static_cast<int16_t>(x + sw - stripe - 1)},
                       GUI_SysColor(win::COLOR_BTNSHADOW));
      }
      break;
    case E_CLOSE:
      if (left) {
        // The file pane closes first, while the directory row it is linked to still exists. The
        // left pane's record may be freed by its own close, so nothing reads it after that.
        if (left->other_pane) {
          Event close;
          close.type = E_CLOSE;
          SendEvent(left->other_pane, &close);
        }
        Event close;
        close.type = E_CLOSE;
        SendEvent(left->own_window, &close);
      }
      CloseWindow(w);
      break;
    case E_CHAR:
      // In split mode the left and right keys move the splitter by one indent step, Home puts it
      // back in the middle, and both Enter and Escape end the mode with the splitter where it
      // stands.
      if (s.split_mode && left) {
        if (ev->key == K_RIGHT || ev->key == K_LEFT) {
          const int x = SplitterX(w, left, left->split_ratio) + (ev->key == K_RIGHT ? 1 : -1) * left->indent_step;
          SetRatioFromX(w, left, x);
          LayoutSplit(w);
          Invalidate(w, nullptr);
        } else if (ev->key == K_HOME) {
          left->split_ratio = 5000;
          LayoutSplit(w);
          Invalidate(w, nullptr);
        } else if (ev->key == 13 || ev->key == 27) {
          EndSplitMode(w);
        }
      } else {
        GUI_HandleKey(w, ev);
      }
      break;
    case E_MOUSE_DOWN:
      if (left) {
        s.split_mode = true;
        s.split_drag = true;
        s.drag_start_x = static_cast<int16_t>(SplitterX(w, left, left->split_ratio));
        // The place of the press is kept apart from the splitter's own, so the splitter does not
        // jump to the pointer. With the splitter at 200 and a press at 203, moving to 250 puts it
        // at 247.
        s.drag_press_x = ev->where.h;
        s.drag_x = s.drag_start_x;
        SetCursorKind(CURSOR_SIZE_WE);
        win::SetCapture(NativeHandle(w));
        SHL_State()->mouse_captured = true;
      }
      break;
    case E_MOUSE_MOVE:
      if (s.split_drag && left) {
        SetCursorKind(CURSOR_SIZE_WE);
        s.drag_x = static_cast<int16_t>(s.drag_start_x + ev->where.h - s.drag_press_x);
        SetRatioFromX(w, left, s.drag_x);
        LayoutSplit(w);
        Invalidate(w, nullptr);
      }
      break;
    case E_MOUSE_UP:
      if (s.split_drag && left) {
        // The release uses its own position, as the pointer may have moved since the last move
        // event.
        SetRatioFromX(w, left, s.drag_start_x + ev->where.h - s.drag_press_x);
        EndSplitMode(w);
      }
      break;
    case E_COMMAND: SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control); break;
    default: break;
  }
  return 0;
}

// Puts the module back to its start without closing any window: records and rows are freed
// directly, so windows still open no longer have one. The database path is freed before the state
// is overwritten, as its pointer would be lost. The step to the next record comes before the
// current one is freed.
void SEL_WindowsReset() {
  SEL_tTreeState& s = S();
  while (TreeWindow* r = s.windows) {
    s.windows = r->next;
    TREE_RemoveNodes(0, r, &r->nodes);
    FreeRecord(r);
  }
  std::free(s.database_path);
  s = SEL_tTreeState{};
  t = WindowsState{};
  t_panes.clear();
}

void SEL_SplitWindow() {
  SEL_tTreeState& s = S();
  WINDOW split = s.front_split;
  // The front window may be a pane, in which case its split window is meant. For a stand-alone
  // window SplitOf gives 0 and the command does nothing.
  if (split && !IsSplitWindow(split)) {
    TreeWindow* r = SEL_RecordOf(split);
    split = SplitOf(r);
  }
  if (!split || !IsSplitWindow(split)) return;
  s.split_mode = true;
  // The mode starts without a drag, so mouse moves have no effect until a button is pressed. The
  // mouse is captured, so that this press reaches the split window even over one of its panes, and
  // the focus is moved there for the keys.
  s.split_drag = false;
  SetCursorKind(CURSOR_SIZE_WE);
  win::SetCapture(NativeHandle(split));
  SHL_State()->mouse_captured = true;
  SetFocusWin(split);
}

KV_PROGRAM_END
