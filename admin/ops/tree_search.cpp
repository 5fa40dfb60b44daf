// The file search (see tree_search.h).
#include "admin/ops/tree_search.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin/shell/gui_bars.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_state.h"
#include "admin/trees/sel_redirect.h"
#include "admin/trees/sel_rows.h"
#include "admin/trees/sel_tag.h"
#include "admin/trees/sel_window.h"
#include "admin/trees/tree_fill.h"
#include "admin/trees/tree_node.h"
#include "common/station/pcp_station.h"
#include "platform/win16/user.h"
#include "tsiface/adm_browse.h"

KV_PROGRAM_BEGIN
namespace {

using namespace xvt;

constexpr int16_t kChecked = 1324;

struct Search {
  uint16_t rule_set = 0;
  uint32_t count = 0;
  WINDOW match_window = 0;
  TreeWindow* match_record = nullptr;
  bool full = false;              // the count reached MaxFiles
};
thread_local Search t;

uint32_t MaxFiles() {
  const PRF_tBlock* p = PRF_Working();
  const int32_t m = p != nullptr ? p->max_files : 0;
  return m > 0 ? static_cast<uint32_t>(m) : 1000;
}

// One entry of a level as the listing gave it.
struct Entry {
  std::string name;
  uint8_t type = 0;
  uint16_t flags = 0;
  uint16_t attributes = 0;
  TREE_tItemDetails details{};
  U64 size{};
};

// The client name a path starts with (its text up to the first code).
std::string ClientOf(const char* path) {
  std::string s;
  for (const char* p = path; *p != 0 && *p != TREE_kEsc; ++p) s += *p;
  return s;
}

// Lists the level below `path` (a node of `type`) into a temporary anchor and takes its
// entries out of it; false when the listing could not be had.
bool ListLevel(const char* path, uint8_t type, bool directories, std::vector<Entry>* out) {
  out->clear();
  TreeWindow record{};
  record.tree_kind = TREE_kTreeMatches;
  TreeNode* anchor = static_cast<TreeNode*>(std::calloc(1, sizeof(TreeNode)));
  char* name = static_cast<char*>(std::calloc(1, 1));
  if (anchor == nullptr || name == nullptr) {
    std::free(anchor);
    std::free(name);
    GUI_WarningBox("Insufficient memory to expand directory");
    return false;
  }
  anchor->name = name;
  anchor->type = type;
  anchor->depth = -1;
  const char* local = TREE_LocalClientName();
  if (local != nullptr && *local != 0 && SEL_SameText(ClientOf(path), local)) anchor->flags = TREE_kLocal;
  record.nodes = anchor;
  const bool client_level = type < TREE_kTypeFirstClient;
  // A restore or compare searches the catalogue of the chosen sessions. The clients come from
  // the client list the trees built (the catalogue's or the network's), else from a browse.
  const bool catalog = SEL_TreeState()->mode == 1;
  const bool use_list =
      client_level && (catalog ? TREE_CatalogClientList() : TREE_NetworkClientList()) != nullptr;
  TREE_ListServerItems(0, &record, anchor, &anchor->next, path, directories, use_list, catalog, 0, nullptr);
  TREE_ClearInsertCache();
  TreeNode* n = anchor->next;
  while (n != nullptr) {
    TreeNode* next = n->next;
    if (n->depth == 0) {
      Entry e;
      e.name = n->name;
      e.type = n->type;
      e.flags = n->flags;
      e.attributes = n->attributes;
      e.details = n->details;
      e.size = n->size;
      out->push_back(std::move(e));
    }
    TREE_FreeNode(n);
    n = next;
  }
  TREE_FreeNode(anchor);
  return true;
}

// The type a match row of an entry gets, and the code its path ends with.
uint8_t MatchType(const Entry& e) {
  const uint16_t kind = TREE_KindOf(e.type);
  if (kind == TREE_kKindClient) return TREE_kTypeFirstClient;
  if (kind == TREE_kKindVolume) return TREE_kTypeVolume;
  if (kind == TREE_kKindFile || kind == TREE_kKindVersion) return TREE_kTypeFile;
  return TREE_kTypeDirNoSubdirs;
}

// Whether the search's rule set selects the entry's path.
bool Checked(const std::string& path, const TREE_tItemDetails& details) {
  ADM_tItemDates dates{};
  std::memcpy(static_cast<void*>(&dates), &details, sizeof dates);
  uint16_t handle = t.rule_set;
  return ADM_IsNameChecked(SHL_ServerConn(), &handle, static_cast<uint32_t>(path.size() + 1), path.c_str(), &dates) == kChecked;
}

// Appends a match at the end of the match list, in arrival order.
bool AddMatch(const std::string& path, const Entry& e) {
  TreeWindow* record = t.match_record;
  if (record == nullptr) return false;
  uint16_t flags = static_cast<uint16_t>((e.flags & TREE_kInherited) | TREE_kTaggable);
  if (const uint16_t db = TREE_DatabaseFlags(path.c_str()); db != 0) {
    flags = static_cast<uint16_t>((flags & ~TREE_kTaggable) | db);
  }
  TreeNode** link = &record->nodes;
  while (*link != nullptr) link = &(*link)->next;
  TREE_ClearInsertCache();
  TreeNode* added = TREE_InsertNode(t.match_window, record, link, path.c_str(), MatchType(e), &e.details, &e.size,
                                    e.attributes, 0, flags);
  TREE_ClearInsertCache();
  if (added == nullptr) return false;
  ++t.count;
  if (t.count >= MaxFiles()) t.full = true;
  return true;
}

}  // namespace

void TREE_SetSearchRuleSet(uint16_t handle) { t.rule_set = handle; }
uint16_t TREE_SearchRuleSet() { return t.rule_set; }
uint32_t TREE_MatchCount() { return t.count; }

int16_t TREE_SearchLevel(WINDOW window, int list_id, const char* path, const char* display_text, uint8_t type,
                         bool counting, bool recursive, uint16_t flags, bool directory_pass) {
  if (path == nullptr) path = "";
  if (display_text == nullptr) display_text = "";
  const bool into_list = list_id != 0;
  if (!into_list && t.full) return 0;
  if (counting && t.count >= MaxFiles()) return 0;
  const bool upper_level = type < TREE_kTypeVolume;   // the network or a client
  if (!directory_pass && (!(flags & 0x02) || upper_level)) return 0;

  std::vector<Entry> entries;
  if (!ListLevel(path, type, directory_pass, &entries)) return -1;
  const WINDOW list = into_list && window != 0 ? GetControl(window, list_id) : 0;
  for (const Entry& e : entries) {
    const std::string full = std::string(path) + e.name + TREE_Separator(e.type);
    if (into_list) {
      if (list != 0) ListAdd(list, -1, e.name.c_str());
      continue;
    }
    const bool wanted = directory_pass ? (flags & 0x04) != 0 : (flags & 0x02) != 0;
    if (wanted && Checked(full, e.details)) {
      if (!AddMatch(full, e)) return -1;
      if (t.full) return 0;
    }
  }
  if (!recursive || !directory_pass) return 0;
  for (const Entry& e : entries) {
    const uint16_t kind = TREE_KindOf(e.type);
    if (kind == TREE_kKindFile || kind == TREE_kKindVersion) continue;
    // Clients that cannot be browsed (offline, an invalid password) have nothing below them.
    if (kind == TREE_kKindClient && (e.flags & (TREE_kOffline | TREE_kInvalidPassword))) continue;
    const std::string full = std::string(path) + e.name + TREE_Separator(e.type);
    const std::string shown = std::string(display_text) + "\\" + e.name;
    int16_t r = TREE_SearchLevel(window, list_id, full.c_str(), shown.c_str(), e.type, counting, true, flags, false);
    if (r == 0) r = TREE_SearchLevel(window, list_id, full.c_str(), shown.c_str(), e.type, counting, true, flags, true);
    if (r != 0) return r;
    if (!into_list && t.full) return 0;
  }
  return 0;
}

int16_t TREE_ListMatches(WINDOW match_window, const char* path, const char* display_text, uint8_t type,
                         bool recursive, uint16_t flags) {
  t.count = 0;
  t.full = false;
  t.match_window = match_window;
  t.match_record = SEL_RecordOf(match_window);
  if (t.match_record == nullptr) return -1;
  int16_t r = TREE_SearchLevel(match_window, 0, path, display_text, type, false, recursive, flags, false);
  if (r == 0) r = TREE_SearchLevel(match_window, 0, path, display_text, type, false, recursive, flags, true);
  SEL_SetupScrollBars(match_window, t.match_record);
  SEL_InvalidateClient(match_window);
  SEL_ShowPaneTotals(t.match_record);
  if (t.full) {
    char text[80];
    std::snprintf(text, sizeof text, "Only the first %ld matches are shown", static_cast<long>(MaxFiles()));
    GUI_WarningBox(text);
  }
  t.match_window = 0;
  t.match_record = nullptr;
  return r;
}

void TREE_SearchReset() { t = Search{}; }

KV_PROGRAM_END
