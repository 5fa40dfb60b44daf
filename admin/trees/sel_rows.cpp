// Tree rows: labels, widths, drawing, scroll bars and scrolling, window arrangement, and the
// tree-pane support of the drawing layer (see sel_rows.h).
#include "admin/trees/sel_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin/pictures/pictures.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/trees/sel_window.h"
#include "admin/trees/tree_fill.h"
#include "admin/trees/tree_lib.h"
#include "common/util/fmt.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"

KV_PROGRAM_BEGIN

using namespace xvt;

namespace {

// The vertical scroll bar's values stay at or below this.
constexpr int32_t kScrollLimit = 32000;

int16_t S16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }
COLOR Sys(int index) { return GUI_SysColor(index); }
SEL_tTreeState* St() { return SEL_TreeState(); }

// The console keeps its texts in the OEM set; the screen shows ANSI.
std::string ToAnsi(const char* text) {
  std::string s = text ? text : "";
  if (!s.empty()) win::OemToAnsiBuff(s.data(), s.data(), static_cast<win::UINT>(s.size()));
  return s;
}

bool IsPlain(const TreeNode* n) { return (n->flags & TREE_kPlain) != 0; }
bool Backup() { return St()->mode != 1; }

Rect Meet(const Rect& a, const Rect& b) {
  return Rect{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom), std::min(a.right, b.right)};
}
bool Empty(const Rect& r) { return r.bottom < r.top || r.right < r.left; }
bool Meets(const Rect& a, const Rect& b) { return !Empty(Meet(a, b)); }

// The row area with inclusive edges: below the pane, left of the vertical bar and above the
// horizontal one.
Rect RowArea(const TreeWindow* t) {
  return Rect{S16(t->pane_height), 0, S16(t->pane_height + t->view_height - 1), S16(t->view_width - 1)};
}

int IconW() {
  const int w = static_cast<int>(GetAttr(ATTR_ICON_WIDTH));
  return w > 0 ? w : TREE_kIconSize;
}
int IconH() {
  const int h = static_cast<int>(GetAttr(ATTR_ICON_HEIGHT));
  return h > 0 ? h : TREE_kIconSize;
}

// Clipping: the drawing of one row stays inside `limit` (the row area, or the inner part of a
// framed selected row); single figures clip further and return to it.
// (The toolkit's clip rectangle leaves out its right and bottom edges.)
void ClipTo(WINDOW w, const Rect& r) {
  const Rect clip{r.top, r.left, S16(r.bottom + 1), S16(r.right + 1)};
  SetClip(w, &clip);
}

// An icon centred in its column (x .. x + width) and its row, clipped to the row: the icons
// are square and taller than the half-height rows.
void IconInCell(WINDOW w, int icon, int x, int top, int width, int height, const Rect& limit) {
  const Rect cell = Meet(Rect{S16(top), S16(x - IconW()), S16(top + height - 1), S16(x + width + IconW())}, limit);
  if (Empty(cell)) return;
  ClipTo(w, cell);
  const Pnt at{S16(top + (height - IconH()) / 2), S16(x + (width - IconW()) / 2)};
  // Icon 0 (the Network root) has no resource number of its own: it is drawn by its name.
  if (icon == 0) DrawIconNamed(w, at, admin::ART_IconNames()[0]);
  else DrawIconAt(w, at, icon);
  ClipTo(w, limit);
}

// The groove of a connector line: four one-pixel stripes.
const int kGroove[4] = {win::COLOR_BTNSHADOW, win::COLOR_BTNFACE, win::COLOR_BTNSHADOW, win::COLOR_BTNTEXT};

void VGroove(WINDOW w, int x, int y0, int y1) {
  if (y1 < y0) return;
  for (int k = 0; k < 4; ++k) DrawFilledRect(w, Rect{S16(y0), S16(x + k), S16(y1), S16(x + k)}, Sys(kGroove[k]));
}
// Stripe k starts k pixels right of x0 when it meets a vertical groove ending there, so that
// the two meet in a mitred corner.
void HGroove(WINDOW w, int x0, int x1, int y, bool corner) {
  for (int k = 0; k < 4; ++k) {
    const int from = x0 + (corner ? k : 4);
    if (x1 >= from) DrawFilledRect(w, Rect{S16(y + k), S16(from), S16(y + k), S16(x1)}, Sys(kGroove[k]));
  }
}

// For each level j below the row's level: whether a later row of level j + 1 follows before
// any shallower row (the line at level j runs on through the row).
std::vector<bool> LinesRunOn(const TreeWindow* t, const TreeNode* node, int level) {
  std::vector<bool> on(static_cast<size_t>(std::max(level, 0)), false);
  int pending = level - 1;   // the deepest level not decided yet
  for (const TreeNode* n = node->next; n != nullptr && pending >= 0; n = n->next) {
    const int l = SEL_RowLevel(t, n);
    // The first later row at level j + 1 or shallower decides level j.
    while (pending >= 0 && l <= pending + 1) {
      on[static_cast<size_t>(pending)] = l == pending + 1;
      --pending;
    }
  }
  return on;
}

// The arrangement computes client rectangles of document windows; the toolkit places windows
// by their outer rectangles. Both ways count the frame the arrangement's metrics give (border
// and caption), so that a window moved by a step moves by exactly that step.
Rect OuterOf(const Rect& c, const SEL_tFrame& f) {
  return Rect{S16(c.top - f.border_h - f.caption_h), S16(c.left - f.border_w), S16(c.bottom + f.border_h),
              S16(c.right + f.border_w)};
}
Rect ClientOf(const Rect& o, const SEL_tFrame& f) {
  return Rect{S16(o.top + f.border_h + f.caption_h), S16(o.left + f.border_w), S16(o.bottom - f.border_h),
              S16(o.right - f.border_w)};
}

// The windows to arrange, in list order.
std::vector<WINDOW> WindowsToArrange() {
  std::vector<WINDOW> out;
  for (TreeWindow* t = St()->windows; t != nullptr; t = t->next)
    if (const WINDOW w = SEL_GetTopWindow(t); w != 0 && IsAlive(w)) out.push_back(w);
  return out;
}

void PlaceArranged(WINDOW w, const Rect& outer) {
  // A maximized window is restored first.
  if (win::IsZoomed(NativeHandle(w))) win::ShowWindow(NativeHandle(w), win::SW_RESTORE);
  MoveWin(w, outer);
  BringToFront(w);
}

// During a restore or compare: the display text (date, time, description) of the chosen session
// that holds a file, the first of the pair its size field keeps when the operation takes the
// earliest version, else the last.
std::string FileSessionText(const TreeNode* node) {
  const PRF_tPreferences* prefs = PRF_Record();
  bool earliest = false;
  if (prefs != nullptr) {
    const PRF_tBlock& job = prefs->block[PRF_kJob];
    earliest = ((SHL_CurrentOperation() == 1023 ? job.compare_bits : job.restore_bits) & 0x80000000u) != 0;
  }
  const uint32_t number = earliest ? U64_Low(&node->size) : U64_High(&node->size);
  std::string set, subset, name, description;
  if (number == 0 || !TREE_FindSelectedSession(number, &set, &subset, &name, &description)) return "";
  char* text = TREE_PathToText(nullptr, name.c_str());
  if (text == nullptr) return "";
  std::string out = text;
  std::free(text);
  return out;
}

}  // namespace

int32_t TREE_Max32(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t TREE_Min32(int32_t a, int32_t b) { return a < b ? a : b; }

// --- Labels and widths ------------------------------------------------------------------------------

char* SEL_RowLabel(const TreeNode* node, bool with_states) {
  if (node == nullptr) return nullptr;
  char* display = TREE_PathToText(nullptr, node->name ? node->name : "");
  if (display == nullptr) return nullptr;
  const bool empty = display[0] == '\0';
  const char* name = empty ? "(unspecified)" : display;
  // The name + 80 bytes with states (93 for an empty name): room for every state word.
  const size_t size = std::strlen(display) + (with_states ? (empty ? 93 : 80) : (empty ? 14 : 1));
  char* out = static_cast<char*>(std::malloc(size));
  if (out == nullptr) {
    std::free(display);
    return nullptr;
  }
  if (!with_states) {
    std::snprintf(out, size, "%s", name);
    std::free(display);
    return out;
  }
  const char* words[4];
  int count = 0;
  const uint16_t f = node->flags;
  const int type = node->type;
  if (type >= 66 && type <= 127) {
    if (f & TREE_kLocal) words[count++] = "local";
    if (type > 105) words[count++] = "TSA";
    else if (type > 85) words[count++] = "passive";
    if (f & TREE_kUnregistered) words[count++] = "unregistered";
    else if (f & TREE_kInvalidPassword) words[count++] = "invalid password";
    else if (f & TREE_kReadOnly) words[count++] = "read-only";
    else if (f & TREE_kOffline) words[count++] = "offline";
  }
  if (f & TREE_kDatabaseDir) words[count++] = "database";   // any node
  std::string s = " ";
  s += name;
  for (int i = 0; i < count; ++i) {
    s += i == 0 ? " (" : ",";
    s += words[i];
  }
  if (count > 0) s += ")";
  s += " ";
  std::snprintf(out, size, "%s", s.c_str());
  std::free(display);
  return out;
}

int SEL_RowLevel(const TreeWindow* record, const TreeNode* node) {
  return node->depth - ((record->options & TREE_kFirstNodeHidden) ? 1 : 0);
}

int SEL_LabelWidth(WINDOW window, TreeWindow* record, TreeNode* node) {
  const int level = SEL_RowLevel(record, node);
  int width = (level + 1 + (IsPlain(node) ? 0 : 1)) * record->indent_step;
  if (char* label = SEL_RowLabel(node, true)) {
    width += TextWidth(window, ToAnsi(label));
    std::free(label);
  }
  node->label_width = static_cast<uint16_t>(std::clamp(width, 0, 65535));
  return node->label_width;
}

SEL_tFileDetails SEL_FileDetails(const TreeWindow* record, const TreeNode* node) {
  SEL_tFileDetails d;
  const PRF_tBlock* p = PRF_Working();
  (void)record;
  if (p == nullptr || !TREE_IsFile(node->type)) return d;
  const int ff = p->file_format;
  if (!Backup()) {
    // A restore or compare shows the chosen session that holds the file.
    if (p->view_session_info) {
      const std::string text = FileSessionText(node);
      if (!text.empty()) d.date = " " + text;
    }
    return d;
  }
  // The date-time of the date and time columns: the sort key's, else the modification's.
  const int which = p->sort_format == 4 ? 1 : p->sort_format == 5 ? 2 : p->sort_format == 6 ? 3 : 0;
  const ZNT_tDateTime& t = node->details.times[which];
  const bool valid = node->details.valid[which] != 0;
  if (ff & 1) {
    char buf[kFMT_U64Size];
    FMT_U64(buf, sizeof buf, "%lu", &node->size);
    d.size = buf;
  }
  if ((ff & 2) && valid) {
    char buf[24];
    INTL_FormatDate(buf, t.years, t.month + 1, t.day);
    d.date = std::string(" ") + buf;
  }
  if ((ff & 4) && valid) {
    char buf[32];
    // The daylight-saving flag goes in as the flags, as in a session's entry: a time in summer
    // reads in the 24-hour form.
    INTL_FormatTime(buf, t.hours, t.minutes, (p->screen_bits & PRF_kFileSeconds) ? t.seconds : -1, t.dst == 1 ? 1 : 0);
    d.time = std::string(" ") + buf;
  }
  if (ff & 8) {
    const uint16_t a = node->attributes;
    char buf[8];
    std::snprintf(buf, sizeof buf, " %c%c%c%c%c", (a & TREE_kAttrReadOnly) ? 'r' : '-', (a & TREE_kAttrHidden) ? 'h' : '-',
                  (a & TREE_kAttrSystem) ? 's' : '-', (a & TREE_kAttrExecutable) ? 'x' : '-',
                  (a & TREE_kAttrArchive) ? 'a' : '-');
    d.attributes = buf;
  }
  return d;
}

void SEL_UpdateColumnWidths(WINDOW window, TreeWindow* record, TreeNode* node, int depth) {
  if (record == nullptr) return;
  TreeNode* n = node;
  if (node == nullptr) {
    for (uint16_t& c : record->column_widths) c = 0;
    n = record->nodes;
  }
  for (bool first = true; n != nullptr; n = n->next, first = false) {
    if (node != nullptr && !first && n->depth <= depth) break;
    record->column_widths[0] = static_cast<uint16_t>(std::max<int>(record->column_widths[0], SEL_LabelWidth(window, record, n)));
    if (!TREE_IsFile(n->type)) continue;
    const SEL_tFileDetails d = SEL_FileDetails(record, n);
    const std::string* texts[4] = {&d.size, &d.date, &d.time, &d.attributes};
    for (int c = 0; c < 4; ++c)
      if (!texts[c]->empty())
        record->column_widths[c + 1] = static_cast<uint16_t>(
            std::max<int>(record->column_widths[c + 1], TextWidth(window, ToAnsi(texts[c]->c_str()))));
  }
  int total = 0;
  for (uint16_t c : record->column_widths) total += c;
  record->total_width = static_cast<uint16_t>(std::min(total, 32767));
}

// --- Drawing -----------------------------------------------------------------------------------------

int SEL_TagBoxIcon(const TreeWindow* record, const TreeNode* node) {
  const int ih = IconH();
  int base = 170;                                        // a 16-pixel box
  if (record->min_row_height >= ih * 24 / 32) base = 188;   // 24 pixels
  else if (record->min_row_height >= ih * 20 / 32) base = 179;   // 20 pixels
  if (!(node->flags & TREE_kTaggable)) return base + 8;
  return base + 2 * std::min<int>(node->tag_state, 3) + ((node->flags & TREE_kTagChanged) ? 1 : 0);
}

int SEL_TypeIcon(const TreeNode* node) {
  const PRF_tBlock* p = PRF_Working();
  if (p && (p->view_bits & PRF_kShowExpand)) return node->type;
  // Without "Indicate Expandable Branches" a directory looks the same with or without
  // subdirectories.
  switch (node->type) {
    case 143: case 145: return 141;
    case 144: case 146: return 142;
    case 149: case 151: return 147;
    case 150: case 152: return 148;
    default: return node->type;
  }
}

void SEL_DrawTagBox(WINDOW window, TreeWindow* record, TreeNode* node, int top, bool clip) {
  const int level = SEL_RowLevel(record, node);
  const int x = -record->h_position + (St()->indent_tags ? level * record->indent_step : 0);
  const Rect c = GetClientRect(window);
  const Rect limit = clip ? RowArea(record) : Rect{0, 0, S16(c.bottom - 1), S16(c.right - 1)};
  IconInCell(window, SEL_TagBoxIcon(record, node), x, top, record->indent_step, TREE_RowHeight(record, node), limit);
  SetClip(window, nullptr);
}

namespace {

// One row drawn inside `limit` (the row's part of the row area, or less).
void DrawRowIn(WINDOW window, TreeWindow* record, TreeNode* node, COLOR background, COLOR text, int top, int height,
               int width, const Rect& limit) {
  if (Empty(limit)) return;
  ClipTo(window, limit);
  const int indent = record->indent_step, hpos = record->h_position;
  const int level = SEL_RowLevel(record, node);
  const bool follow = St()->indent_tags;
  // 1. The background across the view.
  DrawFilledRect(window, Rect{S16(top), 0, S16(top + height - 1), S16(width - 1)}, background);
  // 2. The tag box.
  IconInCell(window, SEL_TagBoxIcon(record, node), -hpos + (follow ? level * indent : 0), top, indent,
             TREE_RowHeight(record, node), limit);
  // 3. Connector lines: one groove per level above the row.
  const int a = follow ? 1 : 0;
  const int middle = top + height / 2 - 2;
  const std::vector<bool> on = LinesRunOn(record, node, level);
  for (int j = 0; j < level; ++j) {
    const int gx = (j + 1 - a) * indent + indent / 2 - hpos - 2;
    const bool own = j + 1 == level;
    if (on[static_cast<size_t>(j)]) {
      VGroove(window, gx, top, top + height - 1);
    } else if (own) {
      VGroove(window, gx, top, middle + 3);
    }
    if (own) {
      const int target = follow ? level * indent - hpos : (level + 1) * indent - hpos;
      HGroove(window, gx, target - 1, middle, !on[static_cast<size_t>(j)]);
    }
  }
  // 4. The type's icon (none for a plain row).
  const int icon_x = (level + 1) * indent - hpos;
  if (!IsPlain(node)) IconInCell(window, SEL_TypeIcon(node), icon_x, top, indent, height, limit);
  // 5. The label with states; a plain row has no icon column.
  const int label_x = (level + (IsPlain(node) ? 1 : 2)) * indent - hpos;
  const int baseline = top + record->ascent + (height - record->min_row_height) / 2;
  if (char* label = SEL_RowLabel(node, true)) {
    DrawTextAt(window, Pnt{S16(baseline), S16(label_x)}, ToAnsi(label), -1, text);
    std::free(label);
  }
  // 6. A file's details, each column starting where the one before it ends.
  if (TREE_IsFile(node->type)) {
    const SEL_tFileDetails d = SEL_FileDetails(record, node);
    int x = record->column_widths[0] - hpos;
    if (!d.size.empty()) {
      const std::string s = ToAnsi(d.size.c_str());
      DrawTextAt(window, Pnt{S16(baseline), S16(x + record->column_widths[1] - TextWidth(window, s))}, s, -1, text);
    }
    x += record->column_widths[1];
    const std::string* rest[3] = {&d.date, &d.time, &d.attributes};
    for (int c = 0; c < 3; ++c) {
      if (!rest[c]->empty()) DrawTextAt(window, Pnt{S16(baseline), S16(x)}, ToAnsi(rest[c]->c_str()), -1, text);
      x += record->column_widths[c + 2];
    }
  }
}

}  // namespace

void SEL_DrawRow(WINDOW window, TreeWindow* record, TreeNode* node, COLOR background, COLOR text, int top, int height,
                 int width) {
  if (record == nullptr || node == nullptr || height <= 0) return;
  const Rect area = RowArea(record);
  if (top + height - 1 < area.top || top > area.bottom) return;
  DrawRowIn(window, record, node, background, text, top, height, width,
            Meet(area, Rect{S16(top), 0, S16(top + height - 1), S16(width - 1)}));
  SetClip(window, nullptr);
}

void SEL_DrawRows(WINDOW window, TreeWindow* record, const Rect* update, int32_t position, bool focus) {
  if (record == nullptr) return;
  SEL_tTreeState* st = St();
  const Rect client = GetClientRect(window);
  const Rect area = RowArea(record);
  // The strip behind the pane.
  if (record->pane_height > 0)
    DrawFilledRect(window, Rect{0, 0, S16(record->pane_height - 1), S16(client.right - 1)}, Sys(win::COLOR_WINDOW));
  // The square between two bars.
  if (record->h_bar_top != 0 && record->v_bar_left != 0)
    DrawFilledRect(window, Rect{S16(record->h_bar_top), S16(record->v_bar_left), S16(client.bottom - 1), S16(client.right - 1)},
                   Sys(win::COLOR_SCROLLBAR));
  ClipTo(window, area);
  // The first row in view.
  int32_t pos = 0;
  TreeNode* n = record->nodes;
  while (n != nullptr && pos + TREE_RowHeight(record, n) <= record->v_position) {
    pos += TREE_RowHeight(record, n);
    n = n->next;
  }
  const COLOR window_bg = Sys(win::COLOR_WINDOW);
  const bool framed_left = record->pane_mode == TREE_kLeftPane && window != st->front_split && !st->split_mode;
  for (; n != nullptr; n = n->next) {
    const int32_t h = TREE_RowHeight(record, n);
    const int top = record->pane_height + static_cast<int>(pos - record->v_position);
    if (top > area.bottom) break;
    const Rect row{S16(top), 0, S16(top + h - 1), S16(record->view_width - 1)};
    const bool wanted = update ? Meets(row, *update) : (position >= pos && position < pos + h);
    if (h > 0 && wanted) {
      const bool attention = (n->flags & TREE_kAttention) != 0;
      const COLOR text = Sys(attention ? win::COLOR_GRAYTEXT : win::COLOR_WINDOWTEXT);
      const bool selected = focus && pos == record->selection;
      const COLOR sel_text = Sys(attention ? win::COLOR_GRAYTEXT : win::COLOR_HIGHLIGHTTEXT);
      if (selected && window == st->front_split) {
        SEL_DrawRow(window, record, n, Sys(win::COLOR_HIGHLIGHT), sel_text, top, h, record->view_width);
      } else if (selected && framed_left) {
        // The selection of a left pane whose file pane has the focus: the row in the selection
        // colours, then its inner part, one pixel in, as usual, which leaves a frame.
        SEL_DrawRow(window, record, n, Sys(win::COLOR_HIGHLIGHT), sel_text, top, h, record->view_width);
        DrawRowIn(window, record, n, window_bg, text, top, h, record->view_width,
                  Meet(area, Rect{S16(top + 1), 1, S16(top + h - 2), S16(record->view_width - 2)}));
      } else {
        SEL_DrawRow(window, record, n, window_bg, text, top, h, record->view_width);
      }
      ClipTo(window, area);
    }
    pos += h;
  }
  // Below the last row: the window's background.
  const int below = record->pane_height + static_cast<int>(pos - record->v_position);
  if (update != nullptr && below <= area.bottom) {
    const Rect rest = Meet(area, Rect{S16(std::max<int>(below, area.top)), 0, area.bottom, area.right});
    if (!Empty(rest) && Meets(rest, *update)) DrawFilledRect(window, rest, window_bg);
  }
  SetClip(window, nullptr);
}

// --- Scroll bars and scrolling --------------------------------------------------------------------------

int SEL_ScrollShift(int32_t total_height) {
  int s = 0;
  while (s < 31 && (total_height >> s) > kScrollLimit) ++s;
  return s;
}

void SEL_SetupScrollBars(WINDOW window, TreeWindow* record) {
  if (record == nullptr) return;
  SEL_tTreeState* st = St();
  record->scroll_shift = static_cast<uint16_t>(SEL_ScrollShift(record->total_height));
  const Rect client = GetClientRect(window);
  const int bar_w = static_cast<int>(GetAttr(ATTR_TEXT_WIDTH));      // the vertical bar's width
  const int bar_h = static_cast<int>(GetAttr(ATTR_HSCROLL_STEP));    // the horizontal bar's height
  const int rows_h = std::max(0, client.bottom - record->pane_height);
  const bool had_both = record->h_bar_top != 0 && record->v_bar_left != 0;
  const int old_v_left = record->v_bar_left, old_h_top = record->h_bar_top;
  bool h_bar = record->h_bar_top != 0, v_bar = record->v_bar_left != 0;
  if (!st->split_mode) {
    // Add the bars the rows need, measuring the view again less each bar, until nothing changes.
    h_bar = v_bar = false;
    for (;;) {
      const int view_w = client.right - (v_bar ? bar_w : 0), view_h = rows_h - (h_bar ? bar_h : 0);
      const bool need_h = record->total_width > view_w, need_v = record->total_height > view_h;
      if (need_h == h_bar && need_v == v_bar) break;
      h_bar = h_bar || need_h;
      v_bar = v_bar || need_v;
    }
  }
  record->view_width = static_cast<uint16_t>(std::max(0, client.right - (v_bar ? bar_w : 0)));
  record->view_height = static_cast<uint16_t>(std::max(0, rows_h - (h_bar ? bar_h : 0)));
  const int shift = record->scroll_shift;
  if (record->h_bar != 0) {
    if (h_bar) {
      const int top = client.bottom - bar_h;
      MoveWin(record->h_bar, Rect{S16(top), 0, S16(client.bottom), S16(record->view_width)});
      _SET_SCROLL_RANGE(record->h_bar, 0, 0, record->total_width);
      _SET_SCROLL_PROPORTION(record->h_bar, 0, record->view_width);
      ShowWin(record->h_bar, true);
      record->h_bar_top = static_cast<uint16_t>(top);
    } else {
      ShowWin(record->h_bar, false);
      record->h_bar_top = 0;
    }
  }
  if (record->v_bar != 0) {
    if (v_bar) {
      const int left = client.right - bar_w;
      MoveWin(record->v_bar,
              Rect{S16(record->pane_height), S16(left), S16(record->pane_height + record->view_height), S16(client.right)});
      // The range rounds up, so that the thumb at its end reaches the last pixel row.
      const int32_t range = (record->total_height + (1 << shift) - 1) >> shift;
      _SET_SCROLL_RANGE(record->v_bar, 0, 0, range);
      _SET_SCROLL_PROPORTION(record->v_bar, 0, record->view_height >> shift);
      ShowWin(record->v_bar, true);
      record->v_bar_left = static_cast<uint16_t>(left);
    } else {
      ShowWin(record->v_bar, false);
      record->v_bar_left = 0;
    }
  }
  if (record->h_bar_top != 0 && record->v_bar_left != 0)
    DrawFilledRect(window, Rect{S16(record->h_bar_top), S16(record->v_bar_left), S16(client.bottom - 1), S16(client.right - 1)},
                   Sys(win::COLOR_SCROLLBAR));
  if (had_both) {
    const Rect old{S16(old_h_top), S16(old_v_left), client.bottom, client.right};
    Invalidate(window, &old);
  }
  SEL_SetScrollPos(window, record, record->h_position, record->v_position);
}

void SEL_SetScrollPos(WINDOW window, TreeWindow* record, int32_t x, int32_t y) {
  (void)window;
  if (record == nullptr || St()->split_mode) return;
  const int32_t max_x = TREE_Max32(0, static_cast<int32_t>(record->total_width) - record->view_width);
  const int32_t max_y = TREE_Max32(0, record->total_height - record->view_height);
  record->h_position = static_cast<uint16_t>(TREE_Max32(0, TREE_Min32(x, max_x)));
  record->v_position = TREE_Max32(0, TREE_Min32(y, max_y));
  if (record->h_bar != 0) _SET_SCROLL_POS(record->h_bar, 0, record->h_position);
  if (record->v_bar != 0) {
    // At the end of the tree the thumb sits at the end of its track (the shifted values would
    // leave it short of it by the rounding).
    const int shift = record->scroll_shift;
    const int32_t end = ((record->total_height + (1 << shift) - 1) >> shift) - (record->view_height >> shift);
    _SET_SCROLL_POS(record->v_bar, 0, record->v_position == max_y && max_y > 0 ? end : record->v_position >> shift);
  }
}

void SEL_RedrawFrom(WINDOW window, TreeWindow* record, TreeNode* node) {
  if (record == nullptr) return;
  if (St()->split_mode) {
    UpdateNow(window);
    return;
  }
  SEL_SetupScrollBars(window, record);
  const Rect client = GetClientRect(window);
  const int32_t pos = node ? TREE_NodePosition(record, node) : record->v_position;
  const int top = record->pane_height + static_cast<int>(TREE_Max32(0, pos - record->v_position));
  if (top >= client.bottom) return;
  const Rect from{S16(top), 0, client.bottom, client.right};
  Invalidate(window, &from);
  UpdateNow(window);
}

void SEL_ScrollTo(WINDOW window, TreeWindow* record, int32_t x, int32_t y) {
  if (record == nullptr) return;
  UpdateNow(window);
  const int32_t old_x = record->h_position, old_y = record->v_position;
  SEL_SetScrollPos(window, record, x, y);
  const int32_t dx = old_x - record->h_position, dy = old_y - record->v_position;
  if (dx == 0 && dy == 0) return;
  if (std::abs(dx) < record->view_width && std::abs(dy) < record->view_height && !St()->split_mode) {
    // Move the pixels that stay in view; the uncovered strip is drawn by the update event.
    const Rect rows{S16(record->pane_height), 0, S16(record->pane_height + record->view_height),
                    S16(record->view_width)};
    _WIN_SCROLL_RECT(window, &rows, dx, dy);
    St()->press_count = 0;
  } else {
    Invalidate(window, nullptr);
  }
}

void SEL_MakeSelectionVisible(WINDOW window, TreeWindow* record) {
  if (record == nullptr || record->selection < 0) return;
  TreeNode* n = TREE_NodeAt(record, record->selection);
  if (n == nullptr) return;
  const int32_t top = record->selection, bottom = top + TREE_RowHeight(record, n);
  if (top > record->v_position && bottom < record->v_position + record->view_height) return;
  SEL_ScrollTo(window, record, record->h_position, TREE_Max32(0, top - record->view_height / 2));
}

void SEL_InvalidateClient(WINDOW window) { Invalidate(window, nullptr); }

// --- Refresh after a display change -------------------------------------------------------------------

void SEL_RefreshTreesOfKind(int kind) {
  for (TreeWindow* t = St()->windows; t != nullptr; t = t->next) {
    if (t->tree_kind != kind || t->own_window == 0) continue;
    SEL_UpdateColumnWidths(t->own_window, t, nullptr, 0);
    SEL_SetupScrollBars(t->own_window, t);
    SEL_InvalidateClient(t->own_window);
  }
}

void SEL_ResortFileTrees() {
  for (TreeWindow* t = St()->windows; t != nullptr; t = t->next) {
    if (t->tree_kind != TREE_kTreeFiles || t->own_window == 0) continue;
    TREE_SortFileList(t->own_window, t);
    SEL_UpdateColumnWidths(t->own_window, t, nullptr, 0);
    SEL_SetupScrollBars(t->own_window, t);
    SEL_InvalidateClient(t->own_window);
  }
}

// --- Window arrangement -----------------------------------------------------------------------------------

SEL_tFrame SEL_FrameMetrics() {
  SEL_tFrame f;
  f.border_w = static_cast<int>(GetAttr(ATTR_DOCFRAME_WIDTH));
  f.border_h = static_cast<int>(GetAttr(ATTR_DOCFRAME_HEIGHT));
  f.caption_h = static_cast<int>(GetAttr(ATTR_TITLE_HEIGHT));
  f.step_h = static_cast<int>(GetAttr(ATTR_HSCROLL_STEP));
  f.step_v = static_cast<int>(GetAttr(ATTR_VSCROLL_STEP));
  return f;
}

xvt::WINDOW SEL_GetTopWindow(const TreeWindow* record) {
  if (record == nullptr) return 0;
  switch (record->pane_mode) {
    case TREE_kStandAlone: return record->own_window != 0 ? record->own_window : St()->network_window;
    case TREE_kLeftPane: return record->own_window != 0 ? GetParent(record->own_window) : 0;
    default: return 0;   // a right pane: its split window counts once, through the left pane
  }
}

void SEL_GetNewPaneRect(WINDOW parent, Rect* out) {
  if (out == nullptr) return;
  const SEL_tFrame f = SEL_FrameMetrics();
  const WINDOW area = parent == 0 || parent == SHL_State()->task ? GUI_DocumentParent() : parent;
  const Rect client = GetClientRect(area);
  Rect r{S16(client.top + f.step_v + f.border_h + f.caption_h), S16(client.left + f.step_h + f.border_w),
         S16(client.bottom - f.step_v - f.border_h), S16(client.right - f.step_h - f.border_w)};
  // Each window to arrange moves the rectangle to one step right and down of it (the last decides).
  for (TreeWindow* t = St()->windows; t != nullptr; t = t->next) {
    const WINDOW w = SEL_GetTopWindow(t);
    if (w == 0 || !IsAlive(w)) continue;
    const Rect c = ClientOf(GetOuterRect(w), f);
    r = Rect{S16(c.top + f.step_v), S16(c.left + f.step_h), S16(c.bottom + f.step_v), S16(c.right + f.step_h)};
  }
  r.right = S16(std::max<int>(r.left + 1, std::min<int>(r.right, client.right - f.border_w)));
  r.bottom = S16(std::max<int>(r.top + 1, std::min<int>(r.bottom, client.bottom - f.border_h)));
  *out = OuterOf(r, f);
}

Rect SEL_TileRect(const Rect& area, int count, int k, const SEL_tFrame& f) {
  const int T = area.top, L = area.left, H = area.bottom - area.top, W = area.right - area.left;
  int c = 1;
  while (c * c < count) ++c;
  const int r = std::max(1, (count + c - 1) / c);
  const int column = k / r, row = k % r;
  return Rect{S16(T + H * row / r + f.border_h + f.caption_h), S16(L + W * column / c + f.border_w),
              S16(T + H - H * (r - row - 1) / r - f.border_h), S16(L + W - W * (c - column - 1) / c - f.border_w)};
}

Rect SEL_CascadeRect(const Rect& area, int count, int i, const SEL_tFrame& f) {
  const Rect in{S16(area.top + f.border_h + f.caption_h), S16(area.left + f.border_w), S16(area.bottom - f.border_h),
                S16(area.right - f.border_w)};
  const int height = in.bottom - in.top;
  int s = f.step_v > 0 ? ((height - 2 * f.border_h - f.caption_h) / f.step_v) / 2 : 1;
  s = std::max(1, std::min(s, count));
  const int g = count / s;
  const int b = i % s, e = i / s + b;
  return Rect{S16(in.top + b * f.step_v), S16(in.left + e * f.step_h), S16(in.bottom - (s - 1 - b) * f.step_v),
              S16(in.right - (s + g - 2 - e) * f.step_h)};
}

void SEL_TileWindows() {
  if (St()->network_window == 0) return;
  const std::vector<WINDOW> windows = WindowsToArrange();
  const SEL_tFrame f = SEL_FrameMetrics();
  const Rect area = GetClientRect(GUI_DocumentParent());
  for (size_t k = 0; k < windows.size(); ++k)
    PlaceArranged(windows[k], OuterOf(SEL_TileRect(area, static_cast<int>(windows.size()), static_cast<int>(k), f), f));
}

void SEL_CascadeWindows() {
  if (St()->network_window == 0) return;
  const std::vector<WINDOW> windows = WindowsToArrange();
  const SEL_tFrame f = SEL_FrameMetrics();
  const Rect area = GetClientRect(GUI_DocumentParent());
  for (size_t i = 0; i < windows.size(); ++i)
    PlaceArranged(windows[i], OuterOf(SEL_CascadeRect(area, static_cast<int>(windows.size()), static_cast<int>(i), f), f));
}

void SEL_GetSplitPaneRect(WINDOW split, const TreeWindow* left, Rect* out, bool right_pane, int ratio) {
  if (out == nullptr) return;
  const Rect client = GetClientRect(split);
  const int pane_top = left != nullptr && left->pane_window != 0 && IsAlive(left->pane_window)
                           ? GetOuterRect(left->pane_window).bottom - GetOuterRect(left->pane_window).top
                           : 0;
  const int w = 5 * static_cast<int>(GetAttr(ATTR_FRAME_WIDTH));
  const int a = left != nullptr ? left->indent_step + static_cast<int>(GetAttr(ATTR_TEXT_WIDTH)) : 0;
  const int width = client.right;
  const int x = std::max(a, std::min(static_cast<int>(static_cast<int32_t>(width) * ratio / 10000) - w / 2, width - a - w));
  *out = right_pane ? Rect{S16(pane_top), S16(x + w), client.bottom, S16(width)}
                    : Rect{S16(pane_top), 0, client.bottom, S16(x)};
}

// --- Tree-pane support -------------------------------------------------------------------------------------

void GUI_SetCurrentTree(WINDOW window) {
  SEL_tTreeState* st = St();
  if (st->windows == nullptr) return;   // no operation has trees open
  const WINDOW parent = GetParent(window);
  TreeWindow* record = SEL_RecordOf(parent);
  if (record == nullptr) return;
  if (st->current != nullptr && SEL_GetTopWindow(st->current) == parent) return;
  // A split window answers its left pane; the right pane when it had the focus last.
  if (record->pane_mode == TREE_kLeftPane && record->other_pane != 0) {
    TreeWindow* right = SEL_RecordOf(record->other_pane);
    if (right != nullptr && right->right_pane_active) record = right;
  }
  st->current = record;
}

void GUI_TrackPaneMouse(WINDOW window, Event* ev) {
  if (ev == nullptr) return;
  SHL_tState* s = SHL_State();
  if (ev->type == E_MOUSE_DOWN || ev->type == E_MOUSE_DBL) {
    win::SetCapture(NativeHandle(window));
    s->mouse_captured = true;
  } else if (ev->type == E_MOUSE_UP && s->mouse_captured) {
    s->mouse_captured = false;
    win::ReleaseCapture();
    GUI_SetCurrentTree(window);
    if (TreeWindow* t = St()->current) {
      if (const WINDOW top = SEL_GetTopWindow(t)) BringToFront(top);
    }
  }
}

void GUI_FitToParent(WINDOW window) {
  const WINDOW parent = GetParent(window);
  if (window == 0 || parent == 0) return;
  const Rect o = GetOuterRect(window), pc = GetClientRect(parent);
  MoveWin(window, Rect{o.top, 0, o.bottom, pc.right});
}

KV_PROGRAM_END
