// The selection trees' data model: the node type table, rows, type-ahead, removal and paths.
#include "admin/trees/tree_node.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "admin/shell/prf_prefs.h"
#include "admin/trees/sel_window.h"

// Keeps a selection tree as one linked list of rows in display order, where depth alone tells
// parents from children: a row's subtree is the deeper rows that follow it. Row positions are
// summed from row heights on each walk, so lookup, type-ahead and removal all depend on
// TREE_RowHeight. A row's type leads through one range table to its kind, default flags, path
// separator and height. The path functions join names with two-byte codes, and turn text into such
// paths and back.
KV_PROGRAM_BEGIN

namespace {

// One state per thread: the pointer from SEL_TreeState belongs to the calling thread, and another
// thread sees its own mode and insert cache.
thread_local SEL_tTreeState g_state = {};

struct TypeRange {
  int first, last;
  uint16_t kind;
  uint16_t flags_even, flags_odd;   // default flags of the even and odd codes
  const char* separator;
  uint8_t height;
};

// The node types by ranges (the 170 codes in order).
constexpr TypeRange kTypes[] = {
    {0, 1, TREE_kKindNetwork, 0x0018, 0x0038, "", 32},
    {2, 3, TREE_kKindSemicolon, 0x0010, 0x0030, "\x01;", 32},
    {4, 65, TREE_kKindGroup, 0x0010, 0x0030, "\x01:", 32},
    {66, 127, TREE_kKindClient, 0x0018, 0x0038, "\x01\x08", 32},
    {128, 139, TREE_kKindVolume, 0x0048, 0x0048, "\x01\x02", 32},
    {140, 140, TREE_kKindVolume, 0x0008, 0x0008, "\x01\x02", 32},
    {141, 142, TREE_kKindDirRoot, 0x0048, 0x0048, "\x01\x03", 16},
    {143, 144, TREE_kKindDirRoot, 0x0058, 0x0058, "\x01\x03", 16},
    {145, 146, TREE_kKindDirRoot, 0x0078, 0x0078, "\x01\x03", 16},
    {147, 148, TREE_kKindDirectory, 0x0048, 0x0048, "\x01\x03", 16},
    {149, 150, TREE_kKindDirectory, 0x0058, 0x0058, "\x01\x03", 16},
    {151, 152, TREE_kKindDirectory, 0x0078, 0x0078, "\x01\x03", 16},
    {153, 154, TREE_kKindFile, 0x000C, 0x000C, "", 16},
    {155, 155, TREE_kKindVersion, 0x000C, 0x000C, "", 16},
    {156, 156, TREE_kKindMatchRoot, 0x0004, 0x0004, "", 16},
    {157, 158, TREE_kKindLibrary, 0x0010, 0x0030, "", 16},
    {159, 160, TREE_kKindMediaSet, 0x0018, 0x0038, "\x01?", 16},
    {161, 164, TREE_kKindMedia, 0x0018, 0x0038, "\x01?", 16},
    {165, 169, TREE_kKindSession, 0x0008, 0x0008, "", 16},
};

// Codes outside 0 to 169 give null, and each caller has its own fallback: kind 0, no flags, an
// empty separator, height 32.
const TypeRange* RangeOf(int type) {
  for (const TypeRange& r : kTypes)
    if (type >= r.first && type <= r.last) return &r;
  return nullptr;
}

}  // namespace

SEL_tTreeState* SEL_TreeState() { return &g_state; }

uint16_t TREE_KindOf(int type) {
  const TypeRange* r = RangeOf(type);
  return r ? r->kind : 0;
}

uint16_t TREE_DefaultFlags(int type) {
  const TypeRange* r = RangeOf(type);
  if (!r) return 0;
  // The first code of a pair takes the first flags (the Library root 157 and a media set 159
  // start their pairs on odd codes).
  uint16_t flags = ((type - r->first) % 2 == 0) ? r->flags_even : r->flags_odd;
  if (g_state.mode != 1) {
    // During a backup an NDS TSA client cannot be expanded, a TSA client's volume not opened.
    if (type == TREE_kTypeNdsTsaClient) flags &= ~TREE_kExpandable;
    if (type == TREE_kTypeTsaVolume) flags &= ~TREE_kOpensWindow;
  }
  return flags;
}

const char* TREE_Separator(int type) {
  const TypeRange* r = RangeOf(type);
  return r ? r->separator : "";
}

int TREE_HeightFactor(int type) {
  const TypeRange* r = RangeOf(type);
  return r ? r->height : 32;
}

bool TREE_IsFile(int type) { return type == TREE_kTypeFile || type == TREE_kTypeFileOpened; }

// --- Rows -------------------------------------------------------------------------------------------

uint16_t TREE_IndentStep(uint16_t tree_kind) {
  return static_cast<uint16_t>(tree_kind == TREE_kTreeNetwork ? TREE_kIconSize * 32 / 32
                                                              : TREE_kIconSize * 24 / 32);
}

// A hidden first row counts as height 0, so the row after it starts at position 0. A height factor
// of 16 gives half an icon, raised to min_row_height when smaller.
int32_t TREE_RowHeight(const TreeWindow* record, const TreeNode* node) {
  if ((record->options & TREE_kFirstNodeHidden) && node == record->nodes) return 0;
  const int32_t icon = TREE_kIconSize * TREE_HeightFactor(node->type) / 32;
  return icon > record->min_row_height ? icon : record->min_row_height;
}

// A row covers its top edge but not its bottom edge: with heights 0, 32 and 16, position 31 finds
// the second row and 32 the third. Null past the last row.
TreeNode* TREE_NodeAt(const TreeWindow* record, int32_t position) {
  int32_t top = 0;
  for (TreeNode* n = record->nodes; n; n = n->next) {
    top += TREE_RowHeight(record, n);
    if (top > position) return n;
  }
  return nullptr;
}

int32_t TREE_NodePosition(const TreeWindow* record, const TreeNode* node) {
  int32_t top = 0;
  for (const TreeNode* n = record->nodes; n; n = n->next) {
    if (n == node) return top;
    top += TREE_RowHeight(record, n);
  }
  return top;
}

// The nearest shallower row above is the parent, so the loop overwrites its find until it reaches
// the row itself. With below set the result is the parent's bottom edge, where its first child
// starts.
int32_t TREE_ParentRowPosition(const TreeWindow* record, int32_t position, bool below) {
  const TreeNode* at = TREE_NodeAt(record, position);
  if (!at) return 0;
  int32_t top = 0, found = 0;
  bool any = false;
  for (const TreeNode* n = record->nodes; n && n != at; n = n->next) {
    const int32_t h = TREE_RowHeight(record, n);
    if (n->depth < at->depth) {
      found = below ? top + h : top;
      any = true;
    }
    top += h;
  }
  return any ? found : 0;
}

namespace {

int Lower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// The type-ahead key of a row: 0 for "no key"; -1 when the row ends the search.
int TypeAheadKey(const TreeNode* n, int sort_format) {
  const char* name = n->name ? n->name : "";
  if (n->type == TREE_kTypeVersion) return -1;
  // Files follow the sort order: format 0 uses the first letter of the name, format 1 the letter
  // after the last dot (t for b.TXT), and other formats end the search.
  if (TREE_IsFile(n->type)) {
    if (sort_format == 1) {
      const char* dot = std::strrchr(name, '.');
      return dot ? Lower(static_cast<unsigned char>(dot[1])) : 0;
    }
    if (sort_format != 0) return -1;
  }
  return Lower(static_cast<unsigned char>(name[0]));
}

}  // namespace

int32_t TREE_TypeAhead(const TreeWindow* record, int character) {
  if (!record->nodes || character == 1) return -1;
  const int c = Lower(character);
  const PRF_tBlock* prefs = PRF_Working();
  const int sort_format = prefs ? prefs->sort_format : 0;
  const bool backwards = prefs && (prefs->view_bits & PRF_kSortBackwards);

  const int32_t selection = record->selection < 0 ? 0 : record->selection;
  const TreeNode* selected = TREE_NodeAt(record, selection);
  if (!selected) return -1;
  const int depth = selected->depth;
  const int32_t selected_top = TREE_NodePosition(record, selected);
  const int32_t level_start = TREE_ParentRowPosition(record, selected_top, true);

  int32_t last = -1;
  // Looks at the rows of the selected row's depth from the start, up to a shallower row.
  // 1: found, 0: not found, -1: the search ends without a result.
  auto pass = [&](int32_t start, bool take_next, int32_t* out) {
    int32_t top = 0;
    for (const TreeNode* n = record->nodes; n; n = n->next) {
      const int32_t h = TREE_RowHeight(record, n);
      if (top >= start) {
        if (n->depth < depth) return 0;
        if (n->depth == depth && !(n->flags & TREE_kAttachedServer)) {
          const int key = TypeAheadKey(n, sort_format);
          if (key < 0) return -1;
          last = top;
          if (key == c || (take_next && key != 0 && (backwards ? key < c : key > c))) {
            *out = top;
            return 1;
          }
        }
      }
      top += h;
    }
    return 0;
  };
  int32_t found = -1;
  // The first pass starts below the selected row, so typing a letter again moves on to its next
  // match. The second looks for an equal key from the start of the level, the third for the first
  // key past the letter in sort order. Under a visible parent with keys a, c, f, typing d finds f,
  // and typing z falls back to the last row looked at, again f.
  int r = pass(selected_top + TREE_RowHeight(record, selected), false, &found);
  if (r == 0) r = pass(level_start, false, &found);
  if (r == 0) r = pass(level_start, true, &found);
  if (r < 0) return -1;
  return r > 0 ? found : last;
}

// --- Nodes -------------------------------------------------------------------------------------------

void TREE_ClearInsertCache() { g_state.insert_cache = {}; }

void TREE_FreeNode(TreeNode* node) {
  if (!node) return;
  std::free(node->name);
  std::free(node);
}

// Removes the row at *link and those after it until a shallower one, so later siblings go along
// with the subtree; a stale row is removed and ends the run. The link then points at the first row
// left. Without a window or record, selection and total height stay as they were.
void TREE_RemoveNodes(xvt::WINDOW window, TreeWindow* record, TreeNode** link) {
  if (!link || !*link) return;
  const int depth = (*link)->depth;
  const int32_t top = (window && record) ? TREE_NodePosition(record, *link) : 0;
  while (TreeNode* n = *link) {
    if (n->depth < depth) break;
    if (n->child_window) SEL_CloseChildWindow(n);
    // top stays fixed because later rows move up into the gap. With top 64 and two rows of 16
    // removed, a selection at 128 becomes 96, while one at 80, on the second removed row, stops at
    // 64.
    if (window && record) {
      const int32_t h = TREE_RowHeight(record, n);
      if (record->selection > top) record->selection -= h;
      record->total_height -= h;
    }
    *link = n->next;
    const bool stale = n->flags & TREE_kStale;
    TREE_FreeNode(n);
    TREE_ClearInsertCache();
    if (stale) break;
  }
}

// --- Paths ---------------------------------------------------------------------------------------------

namespace {

char* Dup(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

const char* NameOf(const TreeNode* n) {
  return (n->name && n->name[0]) ? n->name : "(unspecified)";
}

bool IsGroupSeparator(const char* sep) {
  return sep[0] == TREE_kEsc && (sep[1] == TREE_kCodeSemicolon || sep[1] == TREE_kCodeGroup);
}

}  // namespace

// The walk keeps the latest name and separator seen at each depth, so on reaching the node the
// slots above it hold its ancestors. Depth 0 is left out: client A at depth 1 and volume C at
// depth 2 give the root path, A, 01 08, C, 01 02. The result comes from malloc and is the caller's
// to free; null when memory runs out.
char* TREE_BuildNodePath(const char* root_path, const TreeWindow* record, const TreeNode* node) {
  const char* root = root_path ? root_path : "";
  if (record->tree_kind == TREE_kTreeMatches) return Dup(node->name ? node->name : "");
  if (node->type >= TREE_kTypeFile && node->type <= TREE_kTypeVersion)
    return Dup(std::string(root) + (node->name ? node->name : ""));

  constexpr int kSlots = TREE_kMaxPathDepth + 1;
  const char* names[kSlots] = {};
  const char* seps[kSlots] = {};
  for (int i = 0; i < kSlots; ++i) names[i] = seps[i] = "";
  for (const TreeNode* n = record->nodes; n && n != node; n = n->next) {
    if (n->depth < 0 || n->depth >= TREE_kMaxPathDepth) continue;
    const uint16_t kind = TREE_KindOf(n->type);
    const bool group = kind == TREE_kKindSemicolon || kind == TREE_kKindGroup;
    // A group above the node adds nothing to the path. The node's own slot is filled after the
    // walk, so a group asked for its own path keeps its name.
    names[n->depth] = group ? "" : NameOf(n);
    seps[n->depth] = group ? "" : TREE_Separator(n->type);
  }
  const int depth = node->depth;
  if (depth >= 0 && depth < TREE_kMaxPathDepth) {
    names[depth] = NameOf(node);
    seps[depth] = TREE_Separator(node->type);
  }
  std::string path(root);
  for (int d = 1; d <= depth && d < TREE_kMaxPathDepth; ++d) {
    if (d != depth && IsGroupSeparator(seps[d])) continue;
    path += names[d];
    path += seps[d];
  }
  return Dup(path);
}

char* SEL_GetNodePath(const TreeWindow* record, const TreeNode* node) {
  return TREE_BuildNodePath(record->root_path, record, node);
}

// code is what the next separator will write, moving from client to volume to directory and then
// staying there. With the client code first, srv\vol:\dir\a becomes srv, client, vol, volume, dir,
// directory, a, directory. A caller's buffer needs 2 * length + 5 bytes too, since one character
// can grow to two.
char* TREE_TextToPath(char* buffer, const char* text, char first_code, bool wildcards) {
  const size_t len = std::strlen(text);
  char* out = buffer ? buffer : static_cast<char*>(std::malloc(2 * len + 5));
  if (!out) return nullptr;
  char code = first_code;
  size_t o = 0;
  // While the client name is being read, a slash belongs to the name and only a backslash
  // separates.
  auto separator = [&](size_t j) {
    return text[j] == '\\' || (text[j] == '/' && code != TREE_kCodeClient);
  };
  for (size_t i = 0; i < len;) {
    const char c = text[i];
    if (separator(i)) {
      size_t j = i;
      while (j < len && separator(j)) ++j;
      if (j < len && text[j] != ':') {
        out[o++] = TREE_kEsc;
        out[o++] = code;
        code = code == TREE_kCodeClient ? TREE_kCodeVolume : TREE_kCodeDirectory;
      }
      i = j;
      continue;
    }
    if (code == TREE_kCodeVolume && c == ':' && i + 1 < len) {
      out[o++] = TREE_kEsc;
      out[o++] = TREE_kCodeVolume;
      ++i;
      while (i < len && (text[i] == '\\' || text[i] == '/')) ++i;
      code = TREE_kCodeDirectory;
      continue;
    }
    // A run that starts with * swallows any ? in it: *?* becomes one code, while ?* gives two.
    if (wildcards && c == '*') {
      while (i < len && (text[i] == '*' || text[i] == '?')) ++i;
      out[o++] = TREE_kEsc;
      out[o++] = TREE_kCodeAnyRun;
      continue;
    }
    if (wildcards && c == '?') {
      out[o++] = TREE_kEsc;
      out[o++] = TREE_kCodeAnyChar;
      ++i;
      continue;
    }
    if (c == TREE_kEsc) {
      out[o++] = TREE_kEsc;
      out[o++] = TREE_kCodeLiteral01;
      ++i;
      continue;
    }
    out[o++] = c;
    ++i;
  }
  if (o > 0) {
    out[o++] = TREE_kEsc;
    out[o++] = code;
  }
  out[o] = 0;
  return out;
}

namespace {

// A session entry "yymmdd\thhmmssF\trest" (F: the daylight-saving digit) as display text.
void RenderSessionEntry(const char* path, std::string* out) {
  const char* entry = path;
  // The entry starts after the last code, so the whole path can be passed in with cartridge and
  // number codes in front.
  for (const char* p = path; *p; ++p)
    if (p[0] == TREE_kEsc && p[1]) entry = p + 2;
  char* end = nullptr;
  const unsigned long date = std::strtoul(entry, &end, 10);
  if (*end == '\t') ++end;
  const char* t = end;
  const unsigned long time = std::strtoul(t, &end, 10);
  if (*end == '\t') ++end;
  // The last digit is the daylight flag, and the stored hour already includes it: 1304051 gives
  // flag 1, time 130405 and hour 12 for the formatter, which gets the flag as well.
  const int flag = static_cast<int>(time % 10);
  const int hhmmss = static_cast<int>(time / 10);
  const PRF_tBlock* prefs = PRF_Working();
  const bool seconds = prefs && (prefs->screen_bits & PRF_kFileSeconds);
  char d[16], tm[24];
  INTL_FormatDate(d, static_cast<int>(date / 10000), static_cast<int>(date / 100 % 100),
                  static_cast<int>(date % 100));
  INTL_FormatTime(tm, hhmmss / 10000 - flag, hhmmss / 100 % 100, seconds ? hhmmss % 100 : -1, flag);
  *out += d;
  *out += ' ';
  *out += tm;
  *out += ' ';
  *out += end;
}

std::string PathText(const char* path) {
  std::string out;
  bool dot = false, media = false;
  size_t remembered = 0;
  for (size_t i = 0; path[i];) {
    const char c = path[i];
    if (c != TREE_kEsc) {
      if (c == '.') dot = true;
      out += c;
      ++i;
      continue;
    }
    const char code = path[i + 1];
    if (!code) break;
    i += 2;
    // Separators appear only when something follows, so a path that ends in a directory code reads
    // srv\vol:\dir without a trailing backslash.
    const bool more = path[i] != 0;
    switch (code) {
      case TREE_kCodeVolume:
        if (more) out += ":\\";
        dot = false;
        break;
      case TREE_kCodeClient:
        if (more) out += "\\";
        dot = false;
        break;
      case TREE_kCodeDirectory:
        // A part ending in * without a dot gets .* added: ab* shows as ab*.*, while a.* is left
        // alone.
        if (!out.empty() && out.back() == '*' && !dot) out += ".*";
        if (more) out += "\\";
        dot = false;
        break;
      case TREE_kCodeLiteral01: out += TREE_kEsc; break;
      case TREE_kCodeAnyChar: out += '?'; break;
      case TREE_kCodeAnyRun: out += '*'; break;
      case TREE_kCodeEllipsis: out += "..."; break;
      case TREE_kCodeGroup:
      case TREE_kCodeSemicolon: return out;
      case TREE_kCodeMediaSet:
        media = true;
        if (more) {
          out += ": ";
          if (path[i] == TREE_kEsc) out += "(unspecified)";
          remembered = out.size();
        }
        break;
      case TREE_kCodeCartridge:
        if (media) {
          out += ": ";
          break;
        }
        out.resize(remembered);
        RenderSessionEntry(path, &out);
        return out;
      // After a media set the text so far stays and the entry follows it. Without one, remembered
      // is still 0, so the text before the number is dropped and only date, time and description
      // remain.
      case TREE_kCodeSessionNo:
        if (media) {
          out += ": ";
        } else {
          out.resize(remembered);
        }
        RenderSessionEntry(path, &out);
        return out;
      case TREE_kCodeSessionDate:
        out.resize(remembered);
        RenderSessionEntry(path, &out);
        return out;
      default: break;
    }
  }
  return out;
}

}  // namespace

// The widest growth is a two-byte media set code turning into ": (unspecified)", 15 characters,
// under 8 per byte. The 48 covers a session's date and time, at most 40 characters with their
// spaces, and the NUL.
size_t TREE_PathTextSize(size_t path_length) { return 8 * path_length + 48; }

// A caller's buffer must hold TREE_PathTextSize bytes for the path, as its size is not passed in.
// Without a buffer the caller frees the result.
char* TREE_PathToText(char* buffer, const char* path) {
  const std::string text = PathText(path ? path : "");
  if (buffer) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
  }
  // A new buffer gets the path length + 18 bytes, or what the text needs when that is more.
  const size_t length = std::strlen(path ? path : "");
  size_t size = length + 18;
  if (size < text.size() + 1) size = text.size() + 1;
  char* out = static_cast<char*>(std::malloc(size));
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// The window is tested for null first, so a null window cannot match a library_window that is not
// set.
char* SEL_GetPaneTitle(const char* path, xvt::WINDOW window) {
  if (!path || !path[0]) return Dup(window && window == g_state.library_window ? "Library" : "Network");
  return TREE_PathToText(nullptr, path);
}

// --- Session dates ---------------------------------------------------------------------------------

namespace {

// The key's date and time as one number with a four-digit year (0 for a key without digits).
long long FullDateKey(const char* key) {
  char* end = nullptr;
  const unsigned long date = std::strtoul(key ? key : "", &end, 10);
  if (*end == '\t') ++end;
  const unsigned long time = std::strtoul(end, nullptr, 10);
  // Years from 80 on are 19yy and the rest 20yy, so 991231 sorts before 000101. The time fills the
  // seven lower digits: 991231 with 2359590 gives 199912312359590.
  const unsigned long yy = date / 10000 % 100;
  const unsigned long year = yy < 80 ? 2000 + yy : 1900 + yy;
  return static_cast<long long>(year * 10000 + date % 10000) * 10000000LL + static_cast<long long>(time % 10000000);
}

bool Leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysIn(int month0, int year) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month0 < 0 || month0 > 11) return 31;
  return month0 == 1 && Leap(year) ? 29 : kDays[month0];
}

}  // namespace

int TREE_CompareDateKeys(const char* a, const char* b) {
  const long long x = FullDateKey(a), y = FullDateKey(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Lowers only the smallest field that is not at its minimum and leaves those below it alone:
// 10:00:00 becomes 09:00:00, not 09:59:59, and midnight on day 5 becomes midnight on day 4.
void TREE_MakeOneUnitOlder(ZNT_tDateTime* dt) {
  if (dt->seconds > 0) {
    --dt->seconds;
  } else if (dt->minutes > 0) {
    --dt->minutes;
  } else if (dt->hours > 0) {
    --dt->hours;
  } else if (dt->day > 1) {
    --dt->day;
  } else {
    // Day 0 does not exist: the last day of the month before.
    if (dt->month <= 0) {
      dt->month = 11;
      --dt->years;
    } else {
      --dt->month;
    }
    // Months count from 0, and month and year are already moved back here: 1 March 2024 has month
    // 1 by now and gets day 29.
    dt->day = static_cast<int16_t>(DaysIn(dt->month, dt->years + 1900));
  }
}

KV_PROGRAM_END
