// Stand-in bodies of the neighbouring tree modules' entry points (population, tagging, rows),
// weak so that the modules' own bodies take their place when they are linked in. Each does
// the least that keeps a tree window usable: a root row, no children, no tags, plain geometry.
#include <cstdlib>
#include <cstring>

#include "admin/shell/gui_bars.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/trees/sel_window.h"
#include "admin/trees/tree_node.h"

// Keeps a tree as a singly linked list of rows hanging from its TreeWindow record, with the sum of
// the row heights beside it. SEL_SetupScrollBars turns that sum and the client size into the
// view's size, and SEL_SetScrollPos clamps the position against both, so the setup has to run
// again after rows or the window's size change. Scrolling and redrawing invalidate the whole
// window instead of moving pixels. The tagging and rule calls give fixed answers and leave the
// tree as it is.
KV_PROGRAM_BEGIN

using namespace xvt;

#define KV_INTERIM __attribute__((weak))

namespace {

// A null text is copied as an empty one, so a null result means only that memory ran out. The copy
// comes from malloc and is released with free.
char* Copy(const char* s) {
  const size_t n = std::strlen(s ? s : "") + 1;
  char* p = static_cast<char*>(std::malloc(n));
  if (p) std::memcpy(p, s ? s : "", n);
  return p;
}

}  // namespace

// Links the new row in front of whatever *link points to: the address of the list head makes it
// the first row, the address of a row's next field puts it right after that row. On failure it
// returns null with the list and the total height untouched.
KV_INTERIM TreeNode* TREE_InsertNode(WINDOW, TreeWindow* record, TreeNode** link, const char* name, uint8_t type,
                                     const TREE_tItemDetails* details, const U64* size, uint16_t attributes,
                                     int level, uint16_t flags) {
  // The zero fill matters: details and size stay zero when the caller passes null for them.
  auto* n = static_cast<TreeNode*>(std::calloc(1, sizeof(TreeNode)));
  if (!n) return nullptr;
  n->name = Copy(name);
  if (!n->name) {
    std::free(n);
    return nullptr;
  }
  n->type = type;
  n->depth = static_cast<int8_t>(level);
  n->flags = static_cast<uint16_t>(TREE_DefaultFlags(type) | flags);
  if (details) n->details = *details;
  if (size) n->size = *size;
  n->attributes = attributes;
  n->next = *link;
  *link = n;
  record->total_height += TREE_RowHeight(record, n);
  return n;
}

// Returns 0 on success and -1 when the row could not be allocated. A file root also gives 0 but
// adds no row, so a caller can't take 0 as proof that the list has a first node.
KV_INTERIM int16_t TREE_AddRootNode(WINDOW window, TreeWindow* record, const char*, const char* root_name,
                                    uint8_t root_type, uint16_t flags) {
  if (root_type == TREE_kTypeFile) return 0;   // a file list without files
  return TREE_InsertNode(window, record, &record->nodes, root_name, root_type, nullptr, nullptr, 0, 0, flags) ? 0 : -1;
}

KV_INTERIM int16_t TREE_FillChildren(WINDOW, const char*, TreeWindow*, TreeNode*, TreeNode**, bool) { return 0; }
KV_INTERIM int16_t TREE_BuildNetworkClientList() { return 0; }
KV_INTERIM int16_t TREE_BuildCatalogClientList() { return 0; }
KV_INTERIM void TREE_FreeNetworkClientList() {}
KV_INTERIM void TREE_FreeCatalogClientList() {}
KV_INTERIM void TREE_LibClear() {}
// The text is a heap copy and not the literal itself, so that the caller can free it.
KV_INTERIM char* TREE_ClientProblemText(const char*, uint16_t) { return Copy("Client is not available"); }

KV_INTERIM int16_t SEL_BeginRuleSet(const uint32_t*) { return 0; }
KV_INTERIM bool SEL_SendTagRule(const char*, int, bool) { return true; }
KV_INTERIM void SEL_EndRuleSet(uint16_t, uint16_t, uint32_t* out_set_id) {
  if (out_set_id) *out_set_id = 0;
}
KV_INTERIM void SEL_EndOperation() {
  SEL_CloseTreeWindows();
  SEL_EndRuleSet(0, 0, nullptr);
  GUI_EndOperation();
}
KV_INTERIM void SEL_TagRange(WINDOW, TreeWindow*, int32_t, int32_t, int, bool, bool) {}
KV_INTERIM int16_t SEL_QueryTagState(WINDOW, TreeWindow*, TreeNode*) { return 0; }
KV_INTERIM void SEL_UpdateMatchingRows(const char*, bool, bool, bool, int, bool) {}
KV_INTERIM void SEL_UpdateAllTrees(int) {}
KV_INTERIM char* SEL_RedirectPath(const char*) { return nullptr; }
KV_INTERIM bool SEL_RedirectionSetOpen() { return false; }
KV_INTERIM bool SEL_RuleSetOpen() { return false; }
KV_INTERIM bool SEL_RuleSetFromJob() { return false; }
KV_INTERIM void SEL_NoteRuleSetHasTags() {}

KV_INTERIM void SEL_UpdateColumnWidths(WINDOW, TreeWindow*, TreeNode*, int) {}
// Without an update rectangle the whole window is marked for repainting; with one, nothing is
// drawn.
KV_INTERIM void SEL_DrawRows(WINDOW window, TreeWindow*, const Rect* update, int32_t, bool) {
  if (!update) Invalidate(window, nullptr);
}

KV_INTERIM void SEL_SetupScrollBars(WINDOW window, TreeWindow* record) {
  const Rect c = GetClientRect(window);
  // Finds the smallest shift that brings the height down to 32000 or less: 100000 gives 50000,
  // then 25000, so the shift is 2.
  record->scroll_shift = 0;
  while ((record->total_height >> record->scroll_shift) > 32000) ++record->scroll_shift;
  // Clamped at 0 before the cast, since a negative height would wrap to a large unsigned one when
  // the window is lower than its pane.
  const int h = c.bottom - record->pane_height;
  record->view_height = static_cast<uint16_t>(h > 0 ? h : 0);
  record->view_width = static_cast<uint16_t>(c.right > 0 ? c.right : 0);
  // Must come last: the clamping reads the view sizes stored just above, and a view that grew may
  // force the old position back.
  SEL_SetScrollPos(window, record, record->h_position, record->v_position);
}

KV_INTERIM void SEL_SetScrollPos(WINDOW, TreeWindow* record, int32_t x, int32_t y) {
  const int32_t max_x = record->total_width - record->view_width;
  const int32_t max_y = record->total_height - record->view_height;
  // The upper limit is applied before the zero test because it is negative when the content is
  // smaller than the view: a height of 100 in a view of 300 gives -200, which the next test lifts
  // to 0.
  if (x > max_x) x = max_x;
  if (x < 0) x = 0;
  if (y > max_y) y = max_y;
  if (y < 0) y = 0;
  record->h_position = static_cast<uint16_t>(x);
  record->v_position = y;
}

KV_INTERIM void SEL_RedrawFrom(WINDOW window, TreeWindow* record, TreeNode*) {
  SEL_SetupScrollBars(window, record);
  Invalidate(window, nullptr);
}

KV_INTERIM void SEL_ScrollTo(WINDOW window, TreeWindow* record, int32_t x, int32_t y) {
  SEL_SetScrollPos(window, record, x, y);
  Invalidate(window, nullptr);
}

KV_INTERIM void SEL_MakeSelectionVisible(WINDOW window, TreeWindow* record) {
  if (record->selection < 0) return;
  const TreeNode* n = TREE_NodeAt(record, record->selection);
  if (!n) return;
  const int32_t top = record->selection, bottom = top + TREE_RowHeight(record, n);
  // Both tests are strict, so a row that touches an edge of the view is scrolled as well.
  if (top > record->v_position && bottom < record->v_position + record->view_height) return;
  // Puts the row's top at the middle of the view: a selection at 500 in a view of 200 scrolls to
  // 400.
  const int32_t y = record->selection - record->view_height / 2;
  SEL_ScrollTo(window, record, record->h_position, y > 0 ? y : 0);
}

KV_INTERIM void SEL_InvalidateClient(WINDOW window) { Invalidate(window, nullptr); }

KV_INTERIM void SEL_GetNewPaneRect(WINDOW parent, Rect* out) {
  const Rect c = GetClientRect(parent);
  const int16_t step = static_cast<int16_t>(GetAttr(ATTR_TITLE_HEIGHT));
  *out = Rect{step, step, static_cast<int16_t>(c.bottom - step), static_cast<int16_t>(c.right - step)};
  // A parent too small for the margins still yields a rectangle at least one pixel high and wide.
  if (out->bottom <= out->top) out->bottom = static_cast<int16_t>(out->top + 1);
  if (out->right <= out->left) out->right = static_cast<int16_t>(out->left + 1);
}

KV_INTERIM void SEL_GetSplitPaneRect(WINDOW split, const TreeWindow* left, Rect* out, bool right_pane, int ratio) {
  const Rect c = GetClientRect(split);
  int16_t top = 0;
  if (left && left->pane_window) {
    const Rect p = GetOuterRect(left->pane_window);
    top = static_cast<int16_t>(p.bottom - p.top);
  }
  const int w = 5 * static_cast<int>(GetAttr(ATTR_FRAME_WIDTH));
  const int a = left ? left->indent_step + static_cast<int>(GetAttr(ATTR_TEXT_WIDTH)) : 0;
  // The ratio is in ten-thousandths of the client width, and the gap of w pixels is centred there.
  // With a width of 800, a ratio of 2500 and w = 10, x is 195: the left pane ends at 195 and the
  // right one starts at 205.
  int x = c.right * ratio / 10000 - w / 2;
  if (x > c.right - a - w) x = c.right - a - w;
  // Tested after the right-hand limit, so in a window too narrow for both the left pane keeps its
  // minimum width.
  if (x < a) x = a;
  if (right_pane) {
    *out = Rect{top, static_cast<int16_t>(x + w), c.bottom, c.right};
  } else {
    *out = Rect{top, 0, c.bottom, static_cast<int16_t>(x)};
  }
}

KV_PROGRAM_END
