// Tagging, rule sets, redirection sets and the Undo of a tag (sel_tag.h).
#include "admin/trees/sel_tag.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/trees/sel_window.h"
#include "admin/trees/tree_fill.h"
#include "common/station/pcp_station.h"
#include "common/util/rule_record.h"
#include "tsiface/adm_browse.h"

// Keeps the tag states of the tree rows in step with the server's rule set, and collects
// redirections until they are sent. A tag becomes a rule that waits in a single pending slot,
// where Undo can switch it off and on; the next rule, another use of the Undo slot or the end of
// the set flushes it to the server. Row states come from the Library selection for Library trees,
// otherwise from the pending rule if it covers the path, and then from the server. The state is
// shared through one thread-local record, so a flush must come before a set is ended.
KV_PROGRAM_BEGIN

namespace {

constexpr int16_t kChecked = 1324;
constexpr int16_t kBelow = 1325;
constexpr uint16_t kTitleJobNotConfigured = 47;
constexpr char kEsc = TREE_kEsc;

struct TagModule {
  // The rule set.
  uint16_t handle = 0;
  bool open = false, from_job = false, holds_tags = false;
  // The pending rule (the Undo slot of a tag).
  std::vector<uint8_t> pending;
  // has_pending says the slot is filled, active that its rule counts: an undone rule stays pending
  // but inactive. tags tells a tag from an untag, and installed that the menu's Undo entry belongs
  // to this module.
  bool has_pending = false, active = false, tags = false, installed = false;
  std::string pending_path;
  SEL_tCover cover;
  // The redirection set.
  uint16_t redirect_handle = 0;
  bool redirect_open = false;
  std::vector<SEL_tRedirection> entries;
};
// Each thread has its own copy, so rule and redirection sets opened on one thread are not seen
// from another.
thread_local TagModule t;

std::string PathOf(const TreeWindow* record, const TreeNode* node) {
  char* p = SEL_GetNodePath(record, node);
  if (p == nullptr) return std::string(1, '\xFF');   // no memory: a path nothing matches
  std::string s = p;
  std::free(p);
  return s;
}

bool IsFileKind(const TreeNode* n) {
  const uint16_t k = TREE_KindOf(n->type);
  return k == TREE_kKindFile || k == TREE_kKindVersion;
}

void Redraw(xvt::WINDOW window) {
  if (window != 0) SEL_InvalidateClient(window);
}

std::string DisplayText(const std::string& path) {
  char* t = TREE_PathToText(nullptr, path.c_str());
  std::string s = t != nullptr ? t : "";
  std::free(t);
  return s;
}

// The window and record of a node's parent row: the row above with a smaller depth, or, from a
// window's first row (or a file or version row), the window's parent node in its parent window.
bool ParentOf(xvt::WINDOW* window, TreeWindow** record, TreeNode** node) {
  // On false the three arguments are left as they were, so a caller can loop until no parent is
  // found.
  TreeWindow* r = *record;
  TreeNode* n = *node;
  if (n == r->nodes || IsFileKind(n)) {
    if (r->parent_window == 0 || r->parent_node == nullptr) return false;
    TreeWindow* pr = SEL_RecordOf(r->parent_window);
    if (pr == nullptr) return false;
    // A right pane's parent is the left pane; the split window answers the left pane's record.
    *window = pr->own_window != 0 ? pr->own_window : r->parent_window;
    *record = pr;
    *node = r->parent_node;
    return true;
  }
  TreeNode* best = nullptr;
  // The last smaller depth above the row wins: with depths 0, 1, 2, 2 and the fourth row as n,
  // best moves from the first row to the second and stays there.
  for (TreeNode* m = r->nodes; m != nullptr && m != n; m = m->next) {
    if (m->depth < n->depth) best = m;
  }
  if (best == nullptr) return false;
  *node = best;
  return true;
}

}  // namespace

// Forgets everything locally without a server call: a pending rule is not sent and an open set is
// not ended here.
void SEL_TagReset() { t = TagModule{}; }

// --- Rule set --------------------------------------------------------------------------------

bool SEL_RuleSetOpen() { return t.open; }
bool SEL_RuleSetFromJob() { return t.from_job; }
void SEL_NoteRuleSetHasTags() { t.holds_tags = true; }
uint16_t SEL_RuleSetHandle() { return t.handle; }

// An open set is kept and reused, so calling again is harmless; a saved set id other than 0 is
// then loaded into it. If a new set cannot be begun, the module's state is unchanged and the
// server's code is returned.
int16_t SEL_BeginRuleSet(const uint32_t* saved_set_id) {
  if (!t.open) {
    uint16_t h = 0;
    const int16_t r = ADM_BeginRuleSet(SHL_ServerConn(), &h);
    if (r != 0) return r;
    t.handle = h;
    t.open = true;
    t.from_job = t.holds_tags = false;
  }
  if (saved_set_id != nullptr && *saved_set_id != 0) {
    ADM_GetRule(SHL_ServerConn(), &t.handle, saved_set_id);
    t.from_job = t.holds_tags = true;
  }
  return 0;
}

void SEL_EndRuleSet(uint16_t low, uint16_t high, uint32_t* out_set_id) {
  // Clearing the Undo slot sends an active pending rule first.
  if (t.installed) GUI_SetUndo(nullptr, nullptr, 0);
  // Must run while the set is still open, since a flush drops the rule without sending it once
  // t.open is false.
  SEL_FlushPendingRule(false);
  uint32_t local = 0;
  if (t.open) {
    // The two halves make one 32-bit value: high 1 and low 2 give 0x00010002.
    const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(high) << 16 | low);
    ADM_EndRuleSet(SHL_ServerConn(), &t.handle, value, out_set_id != nullptr ? 1 : 0,
                       out_set_id != nullptr ? out_set_id : &local);
    t.open = false;
    t.from_job = t.holds_tags = false;
  }
}

// Takes ownership of the record, which must come from std::malloc; it is freed even when no rule
// set is open.
void SEL_AddRule(uint8_t* record, uint32_t size) {
  if (t.open) {
    // The older pending rule goes first, so the server receives the rules in the order they were
    // made.
    SEL_FlushPendingRule(true);
    const int16_t r = ADM_AddRule(SHL_ServerConn(), &t.handle, size, record);
    if (r != 0) {
      // The job would not cover what the rows show as tagged: say so and show the truth.
      ERR_Report(r, kTitleJobNotConfigured);
      SEL_UpdateAllTrees(6);
    }
  }
  std::free(record);
}

// The flag spares a server call when nothing was tagged. If it is set the rules are counted: a
// failing count is answered with true, and a count of 0 clears the flag so that later calls return
// at once.
bool SEL_RuleSetHasTags() {
  if (!t.open || !t.holds_tags) return false;
  uint16_t count = 0;
  if (ADM_CountRules(SHL_ServerConn(), &t.handle, &count) != 0 || count > 0) return true;
  t.holds_tags = false;
  return false;
}

// False means only that the copy could not be allocated. A rule the server refuses is reported by
// the sending function, and this one still returns true.
bool SEL_SendTagRule(const char* path, int kind, bool through_undo) {
  const std::vector<uint8_t> rule = SEL_BuildTagRule(path != nullptr ? path : "", kind);
  // Both receivers release the record with std::free, so the vector's bytes are copied into a
  // malloc block.
  uint8_t* record = static_cast<uint8_t*>(std::malloc(rule.size()));
  if (record == nullptr) return false;
  std::memcpy(record, rule.data(), rule.size());
  if (through_undo) {
    SEL_HoldPendingRule(record, static_cast<uint32_t>(rule.size()));
  } else {
    SEL_AddRule(record, static_cast<uint32_t>(rule.size()));
  }
  return true;
}

// Takes ownership of the record, which must hold at least a whole header because its flag and
// length bytes are read directly. The slot holds one rule, so the previous one is flushed first,
// and only the latest tag can be undone.
void SEL_HoldPendingRule(uint8_t* record, uint32_t size) {
  SEL_FlushPendingRule(false);
  if (!t.open) {
    std::free(record);
    return;
  }
  t.pending.assign(record, record + size);
  std::free(record);
  t.has_pending = true;
  t.active = true;
  // Two-byte fields are stored low byte first: bytes 01 02 read as 0x0201.
  const uint16_t flags = static_cast<uint16_t>(t.pending[kRULE_OffFlags] | t.pending[kRULE_OffFlags + 1] << 8);
  t.tags = (flags & kRULE_FlagInclude) != 0;
  const size_t len = static_cast<size_t>(t.pending[kRULE_OffLen1] | t.pending[kRULE_OffLen1 + 1] << 8);
  // The path within the record, however long its length field says it is.
  const size_t room = t.pending.size() > kRULE_HeaderSize ? t.pending.size() - kRULE_HeaderSize : 0;
  const char* p = reinterpret_cast<const char*>(t.pending.data() + kRULE_HeaderSize);
  t.pending_path.assign(p, strnlen(p, std::min(len, room)));
  // A rule for the whole network carries the client code alone.
  if (t.pending_path == std::string{kEsc, TREE_kCodeClient}) t.pending_path.clear();
  // Computed once here, so that each row query can test the path against the cover without parsing
  // the rule again. An empty path stands for the whole network, hence the clearing above.
  t.cover = SEL_CoverOf(t.pending_path, (flags & 0x0C) == 0);
  SEL_SetUndoText();
}

void SEL_SetUndoText() {
  if (t.has_pending) {
    // The label names what choosing the entry would do next: an active tag rule shows "Undo tag",
    // and after it was undone "Redo tag".
    const char* text = t.active ? (t.tags ? "Undo tag" : "Undo untag") : (t.tags ? "Redo tag" : "Redo untag");
    t.installed = true;
    GUI_SetUndo(text, &SEL_UndoTag, 0);
  } else if (t.installed) {
    // This branch runs only when no rule is pending, so a callback into SEL_UndoTag would find
    // nothing to send.
    t.installed = false;
    GUI_SetUndo(nullptr, nullptr, 0);
  }
}

void SEL_UndoTag(int perform, uint32_t) {
  if (!perform) {
    // Something else takes the slot: the pending rule goes to the server (when active).
    t.installed = false;
    SEL_FlushPendingRule(false);
    return;
  }
  if (!t.has_pending) return;
  // Undo and redo are the same switch and nothing goes to the server. The rows are asked again
  // afterwards, since their states depend on whether the pending rule is active.
  t.active = !t.active;
  SEL_UpdateAllTrees(6);
  SEL_SetUndoText();
}

// Empties the slot and sends its rule only if it is active; an undone rule is dropped. Callers
// that set or clear the menu entry themselves pass false for update_menu.
void SEL_FlushPendingRule(bool update_menu) {
  if (t.has_pending) {
    // The slot is emptied before the server call, so the row queries made after a failure no
    // longer see the refused rule as covering them.
    std::vector<uint8_t> rule = std::move(t.pending);
    const bool active = t.active;
    t.pending.clear();
    t.has_pending = t.active = false;
    t.pending_path.clear();
    t.cover = SEL_tCover{};
    if (active && t.open) {
      const int16_t r = ADM_AddRule(SHL_ServerConn(), &t.handle, static_cast<uint32_t>(rule.size()), rule.data());
      if (r != 0) {
        ERR_Report(r, kTitleJobNotConfigured);
        SEL_UpdateAllTrees(6);
      }
    }
  }
  if (update_menu) SEL_SetUndoText();
}

// An undone rule also gives true, so callers have to look at active as well. Any of the outputs
// may be null, and they are not written when nothing is pending.
bool SEL_PendingRule(std::string* path, bool* tags, bool* active) {
  if (!t.has_pending) return false;
  if (path) *path = t.pending_path;
  if (tags) *tags = t.tags;
  if (active) *active = t.active;
  return true;
}

// --- Tag states ------------------------------------------------------------------------------

namespace {

// The server's answer for a path: the state, or 0 when the call fails.
uint8_t AskServer(const std::string& path, const TREE_tItemDetails* details, bool exact_kind, int16_t* code) {
  ADM_tItemDates dates{};
  // Copies the leading bytes of the details, so TREE_tItemDetails must begin with the same layout
  // as ADM_tItemDates and be at least as large.
  if (details != nullptr) std::memcpy(&dates, details, sizeof dates);
  // The terminating zero is counted: a path of 5 bytes is sent with length 6.
  const uint32_t length = static_cast<uint32_t>(path.size() + 1);
  if (exact_kind) {
    *code = ADM_IsNameChecked(SHL_ServerConn(), &t.handle, length, path.c_str(), &dates);
    return *code == kChecked ? 1 : 0;
  }
  // The server has not received an active pending rule yet, so its path and direction go along
  // with the question; 255 in place of 1 or 0 says there is none.
  const bool pending = t.has_pending && t.active;
  uint16_t exact = 0;
  *code = ADM_IsNameInferred(SHL_ServerConn(), &t.handle, length, path.c_str(), &dates,
                             pending ? t.pending_path.c_str() : "", pending ? (t.tags ? 1 : 0) : 255, &exact);
  // State 1 is tagged and 0 untagged. As SEL_PropagateUp uses them, 3 is a tagged row with
  // something untagged below it, and 2 an untagged row with something tagged below it.
  if (*code == kChecked) return exact ? 1 : 3;
  if (*code == kBelow) return exact ? 2 : 0;
  return 0;
}

// The whole network has an empty path; it is replaced by the bare client code, the form in which
// rules and server queries name it.
std::string QueryPath(const TreeWindow* record, const TreeNode* node) {
  std::string path = PathOf(record, node);
  if (path.empty()) path = std::string{kEsc, TREE_kCodeClient};
  return path;
}

}  // namespace

// Sets the node's state from the first source that applies. The result is the server's code when
// the server was asked, otherwise 0; a failing server call leaves state 0 on the node.
int16_t SEL_QueryTagState(xvt::WINDOW window, TreeWindow* record, TreeNode* node) {
  (void)window;
  if (record == nullptr || node == nullptr) return 0;
  char* raw = SEL_GetNodePath(record, node);
  if (raw == nullptr) return 0;   // no memory: nothing changes
  std::string path = raw;
  std::free(raw);
  // The cover of a rule for the whole network is built from an empty path, so the test below needs
  // the path as it was before the client code is put in.
  const std::string covered = path;
  if (path.empty()) path = std::string{kEsc, TREE_kCodeClient};
  if (record->tree_kind == TREE_kTreeLibrary) {
    node->tag_state = TREE_LibTagState(path.c_str());
    return 0;
  }
  // Comes before the test for an open set and before the server, because a covering pending rule
  // is newer than what the server knows.
  if (t.has_pending && t.active && SEL_Covers(t.cover, covered)) {
    node->tag_state = t.tags ? 1 : 0;
    return 0;
  }
  if (!t.open) {
    node->tag_state = 0;
    return 0;
  }
  const uint16_t kind = TREE_KindOf(node->type);
  int16_t code = 0;
  node->tag_state = AskServer(path, &node->details,
                              (kind & (TREE_kKindFile | TREE_kKindVersion | TREE_kKindMatchRoot)) != 0, &code);
  return code;
}

// Answers like SEL_QueryTagState but for a bare path, without dates and without the exact question
// used for files. A null or empty path asks about the whole network.
int SEL_QueryPathState(const char* path_in) {
  std::string path = path_in != nullptr ? path_in : "";
  if (t.has_pending && t.active && SEL_Covers(t.cover, path)) return t.tags ? 1 : 0;
  if (!t.open) return 0;
  if (path.empty()) path = std::string{kEsc, TREE_kCodeClient};
  int16_t code = 0;
  return AskServer(path, nullptr, false, &code);
}

// Carries a changed state to the ancestors. Each round refreshes other rows showing the same item,
// climbs to the next taggable ancestor, across windows if need be, and adjusts it; the climb ends
// where an ancestor keeps its state. Tagging a file in an untagged directory of an untagged volume
// turns the directory from 0 to 2, and that 2 then turns the volume from 0 to 2.
void SEL_PropagateUp(xvt::WINDOW window, TreeWindow* record, TreeNode* node, int32_t position, int state, bool mark) {
  (void)position;
  bool first = true;
  int child = state;
  for (int guard = 0; guard < 4096; ++guard) {
    // Only the first round may match by prefix, as only the changed item affects the rows below
    // it; ancestors are matched by equal path.
    SEL_UpdateMatchingRows(QueryPath(record, node).c_str(), true, record->tree_kind == TREE_kTreeMatches, first,
                           child, mark);
    first = false;
    // Up to the next taggable ancestor (the paths of those passed over are still looked up).
    xvt::WINDOW w = window;
    TreeWindow* r = record;
    TreeNode* n = node;
    bool found = false;
    while (ParentOf(&w, &r, &n)) {
      if (n->flags & TREE_kTaggable) {
        found = true;
        break;
      }
      SEL_UpdateMatchingRows(QueryPath(r, n).c_str(), true, r->tree_kind == TREE_kTreeMatches, false, child, mark);
    }
    if (!found) return;
    const uint8_t before = n->tag_state;
    // Something below is now untagged. A fully tagged ancestor becomes 3; one in state 2 may have
    // lost its last tagged item, which only a query can tell; 0 and 3 already allow for it.
    if (child == 0 || child == 3) {
      if (before == 1) n->tag_state = 3;
      else if (before == 2) SEL_QueryTagState(w, r, n);
      else return;
    } else {
      // The reverse case: something below is tagged. State 0 becomes 2, state 3 may be complete
      // again and is asked, and 1 and 2 stand.
      if (before == 0) n->tag_state = 2;
      else if (before == 3) SEL_QueryTagState(w, r, n);
      else return;
    }
    if (n->tag_state == before) return;
    if (mark) n->flags |= TREE_kTagChanged;
    Redraw(w);
    window = w;
    record = r;
    node = n;
    child = n->tag_state;
  }
}

// With update, asks again for the states of rows showing the path; without it, brings the window
// of the first such row to the front, selects the row and returns. Library trees are left out, and
// trees from Network to Files take part only with network_trees.
void SEL_UpdateMatchingRows(const char* path_in, bool update, bool network_trees, bool prefix, int state, bool mark) {
  (void)state;
  const std::string path = path_in != nullptr ? path_in : "";
  // Matching by beginning applies only to a path that ends in an escape and one code byte; a path
  // ending in a plain name would also match longer names that start with it.
  const bool prefixed = prefix && path.size() >= 2 && path[path.size() - 2] == kEsc;
  SEL_tTreeState* ts = SEL_TreeState();
  for (TreeWindow* r = ts->windows; r != nullptr; r = r->next) {
    if (r->tree_kind == TREE_kTreeLibrary) continue;
    if (r->tree_kind >= TREE_kTreeNetwork && r->tree_kind <= TREE_kTreeFiles && !network_trees) continue;
    int32_t position = 0;
    bool changed = false;
    for (TreeNode* n = r->nodes; n != nullptr; position += TREE_RowHeight(r, n), n = n->next) {
      const std::string p = PathOf(r, n);
      const bool same = prefixed ? p.compare(0, path.size(), path) == 0 && p.size() >= path.size() : p == path;
      // A closed row without a child window stands for the hidden items below it, so it is asked
      // again when its path begins the changed one: row "AB" matches "ABCD". The empty path would
      // begin every path and is excluded.
      const bool above = update && !(n->flags & TREE_kExpanded) && n->child_window == 0 && !p.empty() &&
                         path.compare(0, p.size(), p) == 0;
      if (!same && !above) continue;
      if (!update) {
        // Going to the item: that window in front, its row selected.
        GUI_BringToFront(r->own_window, 0);
        SEL_SelectRow(r->own_window, r, position, 0);
        return;
      }
      const uint8_t before = n->tag_state;
      SEL_QueryTagState(r->own_window, r, n);
      if (n->tag_state != before) {
        if (mark) n->flags |= TREE_kTagChanged;
        changed = true;
        // Only a row whose state really changed starts a climb, which keeps the mutual calls with
        // SEL_PropagateUp from repeating without end.
        if (r->tree_kind >= TREE_kTreeNetwork && r->tree_kind <= TREE_kTreeFiles) {
          SEL_PropagateUp(r->own_window, r, n, position, n->tag_state, mark);
        }
      }
    }
    if (changed) Redraw(r->own_window);
  }
}

namespace {

// State 0 or 1 is written to the rows, 5 only clears their changed marks, and 6 clears the marks
// and asks each state again. Child windows are followed recursively, with the depth limit as a
// stop should windows refer to each other in a circle.
void SetRecordTags(TreeWindow* r, int state, bool mark, int depth) {
  if (r == nullptr || depth > 64) return;
  bool changed = false;
  for (TreeNode* n = r->nodes; n != nullptr; n = n->next) {
    const uint8_t before = n->tag_state;
    const uint16_t flags_before = n->flags;
    if (state == 5 || state == 6) n->flags &= static_cast<uint16_t>(~TREE_kTagChanged);
    if (state == 6) SEL_QueryTagState(r->own_window, r, n);
    if (state == 0 || state == 1) {
      n->tag_state = static_cast<uint8_t>(state);
      if (mark && before != n->tag_state) n->flags |= TREE_kTagChanged;
    }
    if (n->tag_state != before || n->flags != flags_before) changed = true;
    if (n->child_window != 0) SetRecordTags(SEL_RecordOf(n->child_window), state, mark, depth + 1);
  }
  // A left pane's file pane is no node's child window while its directory is not selected.
  if (r->pane_mode == TREE_kLeftPane && r->other_pane != 0) {
    // The pane is handled here only if no row led to it above, so it is not processed twice.
    bool linked = false;
    for (TreeNode* n = r->nodes; n != nullptr; n = n->next) linked = linked || n->child_window == r->other_pane;
    if (!linked) SetRecordTags(SEL_RecordOf(r->other_pane), state, mark, depth + 1);
  }
  if (changed) Redraw(r->own_window);
}

}  // namespace

void SEL_SetWindowTags(xvt::WINDOW window, int state, bool mark) { SetRecordTags(SEL_RecordOf(window), state, mark, 0); }

void SEL_UpdateAllTrees(int state) {
  SEL_tTreeState* ts = SEL_TreeState();
  // The roots are gathered before any row is touched, so the window list is not being walked while
  // states are queried. Windows that have a parent node are left to the recursion.
  std::vector<TreeWindow*> roots;
  for (TreeWindow* r = ts->windows; r != nullptr; r = r->next) {
    if (r->parent_node != nullptr) continue;
    if (r->tree_kind == TREE_kTreeLibrary && state != 5) continue;
    roots.push_back(r);
  }
  for (TreeWindow* r : roots) SetRecordTags(r, state, false, 0);
}

// Tags or untags the rows that start between the first row and `to`, each with everything below
// it. With rows 16 high and no deeper rows, from 16 and to 40 takes the rows at 16 and 32 but not
// the one at 48.
void SEL_TagRange(xvt::WINDOW window, TreeWindow* record, int32_t from, int32_t to, int state, bool shift,
                  bool mark) {
  (void)shift;
  if (record == nullptr) return;
  TreeNode* first = TREE_NodeAt(record, from);
  if (first == nullptr || !(first->flags & TREE_kTaggable)) return;
  // State 4 toggles by the first row alone and the result holds for the whole range: a first row
  // in state 1 gives 0, while 0, 2 or 3 gives 1.
  if (state == 4) state = first->tag_state != 1 ? 1 : 0;
  SEL_tTreeState* ts = SEL_TreeState();
  ts->selection_changed = true;
  const bool library = record->tree_kind == TREE_kTreeLibrary;
  if (state == 1 && (first->flags & TREE_kAttention)) {
    char* problem = TREE_ClientProblemText(PathOf(record, first).c_str(), first->flags);
    const std::string text = std::string(problem != nullptr ? problem : "") +
                             (ts->mode == 1 ? ":  tagged items must be redirected"
                                            : ":  tagged items may not necessarily be backed up");
    std::free(problem);
    GUI_SetStatusText(text.c_str());
  }
  if ((first->type == 0 || first->type == 1) && state == 0) t.holds_tags = false;
  if (first->type >= 141 && first->type <= 146) {
    // The root row of a directory window stands for the node in the parent window.
    TreeWindow* pr = record->parent_window != 0 ? SEL_RecordOf(record->parent_window) : nullptr;
    if (pr != nullptr && record->parent_node != nullptr) {
      const int32_t at = TREE_NodePosition(pr, record->parent_node);
      // The toggle is already resolved to 0 or 1 here, so the parent row's own state does not
      // reverse it.
      SEL_TagRange(pr->own_window != 0 ? pr->own_window : record->parent_window, pr, at, at, state, shift, mark);
    }
    return;
  }
  if (!library && state == 1) t.holds_tags = true;
  int32_t position = 0;
  TreeNode* n = record->nodes;
  while (n != nullptr && n != first) {
    position += TREE_RowHeight(record, n);
    n = n->next;
  }
  while (n != nullptr && position <= to) {
    const std::string path = PathOf(record, n);
    // The marker byte of PathOf for failed memory: stop, rather than build a rule from a path that
    // names nothing.
    if (!path.empty() && path[0] == '\xFF') break;
    if (t.redirect_open) {
      const std::string target = SEL_RedirectEntries(t.entries, path);
      if (target != path) {
        char text[400];
        std::snprintf(text, sizeof text, "%s -> %s", DisplayText(path).c_str(), DisplayText(target).c_str());
        GUI_SetStatusText(text);
      }
    }
    if (library) {
      // Library tags change the local selection and make no rule. Other trees send theirs through
      // the Undo slot, so in a range each rule pushes the one before it to the server and only the
      // last stays undoable.
      TREE_LibApplyTag(path.c_str(), state);
    } else if (!SEL_SendTagRule(path.c_str(), (IsFileKind(n) ? SEL_kRuleFile : SEL_kRuleBranch) + (state == 1 ? 1 : 0),
                                true)) {
      GUI_WarningBox("Insufficient memory to tag/untag");
      break;
    }
    // The node and everything below it take the new state.
    const int depth = n->depth;
    TreeNode* m = n;
    int32_t at = position;
    do {
      // Rows of a Matches tree are not given the state directly; SEL_PropagateUp asks for the
      // matching ones again.
      if (m->tag_state != state && record->tree_kind != TREE_kTreeMatches) {
        m->tag_state = static_cast<uint8_t>(state);
        if (mark) m->flags |= TREE_kTagChanged;
      }
      if (m->child_window != 0) SEL_SetWindowTags(m->child_window, state, mark);
      at += TREE_RowHeight(record, m);
      m = m->next;
    } while (m != nullptr && m->depth > depth);
    // A left pane's file pane shows the selected directory's files.
    if (record->pane_mode == TREE_kLeftPane && record->other_pane != 0) {
      TreeWindow* right = SEL_RecordOf(record->other_pane);
      if (right != nullptr && right->parent_node != nullptr) {
        // Runs over the rows just tagged, n up to but not including m, to see whether the
        // directory shown in the file pane is among them.
        for (TreeNode* k = n; k != m; k = k->next) {
          if (k == right->parent_node) SEL_SetWindowTags(record->other_pane, state, mark);
        }
      }
    }
    if (library) {
      // The whole Library window is asked again instead of climbing, because its states are worked
      // out from the local selection.
      SEL_SetWindowTags(window, 6, false);
    } else {
      SEL_PropagateUp(window, record, n, position, state, mark);
    }
    // Continue after the branch: one rule covers its deeper rows, so they get none of their own.
    position = at;
    n = m;
  }
  Redraw(window);
}

void SEL_TagBranch(bool tag) {
  TreeWindow* r = SEL_TreeState()->current;
  if (r == nullptr || r->selection < 0) return;
  SEL_TagRange(r->own_window, r, r->selection, r->selection, tag ? 1 : 0, false, false);
}

bool SEL_CanTagNode() {
  TreeWindow* r = SEL_TreeState()->current;
  if (r == nullptr || r->selection < 0) return false;
  const TreeNode* n = TREE_NodeAt(r, r->selection);
  return n != nullptr && (n->flags & TREE_kTaggable) != 0;
}

// --- Redirection -----------------------------------------------------------------------------

bool SEL_RedirectionSetOpen() { return t.redirect_open; }
size_t SEL_RedirectionCount() { return t.entries.size(); }
uint16_t SEL_RedirectionHandle() { return t.redirect_open ? t.redirect_handle : 0; }

// True if a set is already open, whose entries are then kept; a new set starts with an empty list.
bool SEL_BeginRedirectionSet() {
  if (t.redirect_open) return true;
  uint16_t h = 0;
  if (ADM_BeginRedirectionSet(SHL_ServerConn(), &h) != 0) return false;
  t.redirect_handle = h;
  t.redirect_open = true;
  t.entries.clear();
  return true;
}

// Changes only the local list; nothing is sent before SEL_SendRedirections. A pending tag is
// settled first, so the Undo entry does not outlive it.
void SEL_AddRedirection(const char* source, const char* target, bool exact, bool flat) {
  if (t.installed) GUI_SetUndo(nullptr, nullptr, 0);
  SEL_FlushPendingRule(false);
  GUI_SetStatusText("");
  if (!t.redirect_open || source == nullptr) return;
  const std::string src = source, dst = target != nullptr ? target : "";
  switch (SEL_AddRedirectionEntry(&t.entries, src, dst, exact, flat)) {
    case SEL_kRedirectAdded: {
      // Shows where the source ends up once all entries are applied, not just the target passed
      // in.
      const std::string to = SEL_RedirectEntries(t.entries, src);
      char text[400];
      std::snprintf(text, sizeof text, "Redirect %s -> %s%s", DisplayText(src).c_str(), DisplayText(to).c_str(),
                    flat ? " (flat)" : "");
      GUI_SetStatusText(text);
      break;
    }
    case SEL_kRedirectRemoved: GUI_SetStatusText("Previous redirection has been removed"); break;
    case SEL_kRedirectNone: break;
  }
}

// The caller frees the copy with std::free; null means out of memory. A path that no entry
// redirects comes back unchanged.
char* SEL_RedirectPath(const char* path) {
  const std::string out = SEL_RedirectEntries(t.entries, path != nullptr ? path : "");
  char* copy = static_cast<char*>(std::malloc(out.size() + 1));
  if (copy != nullptr) std::memcpy(copy, out.c_str(), out.size() + 1);
  return copy;
}

void SEL_SendRedirections() {
  if (t.installed) GUI_SetUndo(nullptr, nullptr, 0);
  SEL_FlushPendingRule(false);
  if (!t.redirect_open) return;
  // With nothing to redirect the set is ended at once. Otherwise the records are added and the set
  // stays open under its handle until SEL_EndRedirectionSet.
  if (t.entries.empty()) {
    uint32_t none = 0;
    ADM_EndRedirectionSet(SHL_ServerConn(), &t.redirect_handle, 0, 0, &none);
    t.redirect_open = false;
    t.redirect_handle = 0;
    return;
  }
  for (const SEL_tRedirection& e : t.entries) {
    const std::vector<uint8_t> r = SEL_RedirectionRecord(e);
    ADM_AddRedirection(SHL_ServerConn(), &t.redirect_handle, static_cast<uint32_t>(r.size()), r.data());
  }
  t.entries.clear();
}

int16_t SEL_EndRedirectionSet(int16_t low, int16_t high, uint32_t* out_set_id) {
  if (t.installed) GUI_SetUndo(nullptr, nullptr, 0);
  SEL_FlushPendingRule(false);
  if (out_set_id != nullptr) *out_set_id = 0;
  int16_t r = 0;
  if (t.redirect_open && t.redirect_handle != 0) {
    uint32_t local = 0;
    // Going through uint16_t stops a negative low half from spreading its sign into the high one:
    // high 1 and low -1 give 0x0001FFFF.
    const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16 |
                                               static_cast<uint16_t>(low));
    r = ADM_EndRedirectionSet(SHL_ServerConn(), &t.redirect_handle, value, out_set_id != nullptr ? 1 : 0,
                              out_set_id != nullptr ? out_set_id : &local);
  }
  // The local state is cleared even if the server call failed; the caller learns of it from the
  // returned code.
  t.redirect_open = false;
  t.redirect_handle = 0;
  t.entries.clear();
  return r;
}

// --- Queries ---------------------------------------------------------------------------------

char* SEL_GetSelectedPath(uint16_t mask, TreeWindow** record_io, TreeNode** node_io) {
  // Returns the path of the given or selected node if its kind is in mask, otherwise climbs from a
  // version or file to the parent window. The record and node passed in are updated only when a
  // node matches; the caller frees the path.
  SEL_tTreeState* ts = SEL_TreeState();
  if (ts->network_window == 0) return nullptr;
  TreeWindow* r = record_io != nullptr && *record_io != nullptr ? *record_io : ts->current;
  if (r == nullptr) return nullptr;
  TreeNode* n = node_io != nullptr && *node_io != nullptr ? *node_io : TREE_NodeAt(r, r->selection);
  for (int guard = 0; n != nullptr && guard < 8; ++guard) {
    const uint16_t kind = TREE_KindOf(n->type);
    if (kind & mask) {
      if (record_io) *record_io = r;
      if (node_io) *node_io = n;
      return SEL_GetNodePath(r, n);
    }
    const bool up = (kind == TREE_kKindVersion && (mask & 0x00C0)) || (kind == TREE_kKindFile && (mask & 0x0060));
    if (!up || r->parent_window == 0) return nullptr;
    TreeWindow* pr = SEL_RecordOf(r->parent_window);
    if (pr == nullptr) return nullptr;
    r = pr;
    // After a climb the parent window's selected row counts, not the node the child window was
    // opened from.
    n = TREE_NodeAt(r, r->selection);
  }
  return nullptr;
}

// Returns the source path and, through target, its redirected form; the caller frees both. Null
// when no redirection set is open, no node fits, or the item may not be redirected, and target is
// null then too.
char* SEL_GetRedirectTarget(TreeWindow* record, TreeNode* node, char** target) {
  if (target != nullptr) *target = nullptr;
  if (!t.redirect_open) return nullptr;
  const SHL_tAttachedServer* a = SHL_State()->attached;
  uint16_t mask = TREE_kKindVolume | TREE_kKindDirRoot | TREE_kKindDirectory | TREE_kKindFile | TREE_kKindVersion;
  if (a != nullptr && a->identity.name[0] == 0) mask |= TREE_kKindClient;
  TreeWindow* r = record;
  TreeNode* n = node;
  char* source = SEL_GetSelectedPath(mask, &r, &n);
  if (source == nullptr) return nullptr;
  // No redirection for an NDS TSA client's items and for a TSA client's bindery.
  const int cf = TREE_ClientFlags(source);
  const std::string s = source;
  const size_t code = s.find(std::string{kEsc, TREE_kCodeClient});
  // Skips the escape and the code byte, leaving the part of the path below the client.
  const std::string after = code == std::string::npos ? "" : s.substr(code + 2);
  const std::string bindery = std::string("BINDERY") + kEsc + TREE_kCodeVolume;
  if ((cf & 3) == 2 || ((cf & 3) == 1 && SEL_BeginsWith(after, bindery))) {
    std::free(source);
    return nullptr;
  }
  if (target != nullptr) *target = SEL_RedirectPath(source);
  return source;
}

char* SEL_GetRedirectSource(char** target) { return SEL_GetRedirectTarget(nullptr, nullptr, target); }

uint16_t TREE_DatabaseFlags(const char* path) {
  const char* db = SEL_TreeState()->database_path;
  if (db == nullptr || db[0] == 0 || path == nullptr) return 0;
  const bool compare = SHL_CurrentOperation() == 1023;
  const std::string p = path, d = db;
  // Equality is tested first, because an equal path also begins with the database path and would
  // get the other flags.
  if (SEL_SameText(p, d)) return compare ? 0x3008 : 0x3001;
  if (SEL_BeginsWith(p, d)) return compare ? 0x1008 : 0x1001;
  return 0;
}

void SEL_EndOperation() {
  if (SHL_OperationWindow() != 0) xvt::CloseWindow(SHL_OperationWindow());
  SEL_CloseTreeWindows();
  // Ending the set also settles a pending tag rule; the null pointer says that no set id is
  // wanted.
  SEL_EndRuleSet(0, 0, nullptr);
  SEL_EndRedirectionSet(0, 0, nullptr);
  GUI_EndOperation();
  GUI_SetStatusText("");
}

KV_PROGRAM_END
