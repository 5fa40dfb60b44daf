// Filling the selection trees (tree_fill.h).
#include "admin/trees/tree_fill.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_state.h"
#include "admin/trees/sel_redirect.h"
#include "admin/trees/sel_sessions.h"
#include "admin/trees/sel_tag.h"
#include "admin/trees/sel_window.h"
#include "common/station/pcp_station.h"
#include "common/util/rule_record.h"
#include "pump/lfs_dos.h"
#include "tsiface/adm_browse.h"
#include "admin/trees/tree_media.h"

// Fills the node chains of the selection trees with clients, volumes, directories, files, media
// sets and sessions, and carries tags over to the library selection. TREE_FillChildren picks a
// lister by the parent's kind; the lister turns what it reads into names, types and flags and
// passes them to TREE_InsertNode, which keeps one linked chain where depth alone tells parents
// from children. Server items come through Source, which gives a client list, the catalog, the
// local disk and the Tape Server the same First, Next, Close order. The client lists, the local
// listing and the reject count share one thread_local state. Build the network client list before
// the catalog one, which copies types and flags from it.
KV_PROGRAM_BEGIN

namespace {

constexpr char kEsc = TREE_kEsc;
// TREE_ListLocal answers with these same two codes, so the loop in TREE_ListServerItems treats a
// local listing like one from the server.
constexpr int16_t kEntry = 1321;
constexpr int16_t kEnd = 1322;
constexpr int16_t kBusy = 1068;
constexpr int16_t kNoMemory = 0x0B01;
constexpr size_t kNameSize = TMED_kNameSize;

struct FillState {
  // Each anchor is a node with an empty name that is no client itself, so walks start at its next.
  // A null anchor means the list has not been built or was freed, while an anchor without a next
  // is a built list with no clients.
  TreeNode* network_list = nullptr;     // anchors; the clients are the chain after them
  TreeNode* catalog_list = nullptr;
  // Set while the network list is read, by the client that PCP_CheckLocalPump reports as both
  // local and running.
  std::string local_client;
  bool match_fill = false;              // a match list is being filled: every row by name
  // Entries left out of the current listing. TREE_ListServerItems zeroes it at the start and
  // reports it at the end, and both Source::Parse and the name check add to it, so two listings
  // must not overlap on one thread.
  int rejected = 0;
  // The local listing.
  struct Local {
    bool open = false;
    // All records of the level, built in full by the first call of TREE_ListLocal; next is the
    // index of the one to hand out on the following call.
    std::vector<std::vector<uint8_t>> entries;
    size_t next = 0;
  } local;
};
thread_local FillState t;

PRF_tBlock* Prefs() { return PRF_Working(); }

// True only with an attached server whose identity name is empty; with no server attached the
// answer is false.
bool Supervisor() {
  const SHL_tAttachedServer* a = SHL_State()->attached;
  return a != nullptr && a->identity.name[0] == 0;
}

// Cuts a path at its first 01h byte, so a bare client name and a full path of that client give the
// same result. A null path gives an empty string.
std::string ClientOf(const char* path) {
  const char* code = path != nullptr ? std::strchr(path, kEsc) : nullptr;
  return code == nullptr ? std::string(path != nullptr ? path : "") : std::string(path, code - path);
}

bool IsRestoreOrCompare() { return SEL_TreeState()->mode == 1; }

// Low byte first, upper bits dropped: 300 (012Ch) is stored as 2Ch, 01h.
void Put16(uint8_t* p, size_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// The browse request for a level: flags 25h (subdirectories and volumes) or 23h (files).
std::vector<uint8_t> BrowseRequest(const std::string& path, bool directories) {
  // TREE_ListLocal tests bit 4 for directories and bit 2 for files: 25h has bit 4 set and bit 2
  // clear, 23h the other way round, so one request asks for one of the two and not both.
  return SEL_RuleRecord(directories ? 0x25 : 0x23, path);
}

// Compares from years down to seconds, so the first field that differs decides. A zeroed date,
// which TREE_InsertNode stores for a time not marked valid, comes before real dates.
int CompareDates(const ZNT_tDateTime& a, const ZNT_tDateTime& b) {
  const int16_t fa[] = {a.years, a.month, a.day, a.hours, a.minutes, a.seconds};
  const int16_t fb[] = {b.years, b.month, b.day, b.hours, b.minutes, b.seconds};
  for (int i = 0; i < 6; ++i) {
    if (fa[i] != fb[i]) return fa[i] < fb[i] ? -1 : 1;
  }
  return 0;
}

// The text after the last dot, or an empty string without one, so names without an extension sort
// first. Letter case is kept; a caller comparing with fixed text must lower it first.
std::string Extension(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot == nullptr ? std::string() : std::string(dot + 1);
}

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

}  // namespace

// The lists are freed and the DOS side shut down before the state is overwritten; assigning a
// fresh FillState first would lose the anchors and the open flag that these steps depend on.
void TREE_FillReset() {
  TREE_FreeNetworkClientList();
  TREE_FreeCatalogClientList();
  if (t.local.open) TREE_EndListLocal();
  TREE_LibClear();
  t = FillState{};
}
TreeNode* TREE_NetworkClientList() { return t.network_list; }
TreeNode* TREE_CatalogClientList() { return t.catalog_list; }
// Points into the thread's state, so the text is good only until the next network listing finds a
// local client or TREE_FillReset runs. Copy it to keep it.
const char* TREE_LocalClientName() { return t.local_client.c_str(); }

// --- Order of rows and inserting nodes -------------------------------------------------------

int TREE_CompareNodes(const TreeNode* node, const char* name, const TREE_tItemDetails* details, const U64* size,
                      uint8_t type, uint16_t flags) {
  // > 0: the new row comes after the existing one.
  const uint16_t kind = TREE_KindOf(type);
  if (!t.match_fill) {
    if (TREE_IsFile(type)) {
      // For files, details is read only for formats 3 to 6, which pick times[0] to times[3], and
      // size only for format 2. Without preferences the order is by name.
      const PRF_tBlock* p = Prefs();
      const int format = p != nullptr ? p->sort_format : 0;
      int r = 0;
      switch (format) {
        case 1: r = Extension(name).compare(Extension(node->name)); break;
        case 2: r = U64_Compare(size, &node->size); break;
        case 3:
        case 4:
        case 5:
        case 6: r = CompareDates(details->times[format - 3], node->details.times[format - 3]); break;
        default: break;
      }
      // The name settles a tie of the sort key. The result is therefore 0 only when key and name
      // both match, and that is what TREE_InsertNode takes as the same file.
      if (r == 0) r = std::strcmp(name, node->name);
      r = Sign(r);
      // Reversed after the name has settled ties, so files with an equal key also run backwards by
      // name. A result of 0 stays 0, and finding the same item again still works.
      if (p != nullptr && (p->view_bits & PRF_kSortBackwards)) r = -r;
      return r;
    }
    if (kind == TREE_kKindVersion || kind == TREE_kKindSession) {
      // Compares 12 characters from the 01h '=' mark on, the two of the mark and ten after it.
      // What stands before the mark plays no part, so records of one session read from several
      // cartridges can compare equal and share a row. If either name lacks the mark, the whole
      // names are compared.
      const char* a = std::strstr(name, "\x01=");
      const char* b = std::strstr(node->name, "\x01=");
      if (a != nullptr && b != nullptr) return Sign(std::strncmp(a, b, 12));
      return Sign(std::strcmp(name, node->name));
    }
    // The attached Tape Server's own row first.
    const bool own_new = (flags & TREE_kAttachedServer) != 0, own_old = (node->flags & TREE_kAttachedServer) != 0;
    if (own_new != own_old) return own_new ? -1 : 1;
  }
  return Sign(std::strcmp(name, node->name));
}

// Puts a row among its siblings or finds the one already there, and returns it; null means no
// memory and an unchanged chain. Link must point at the place where the level starts. The name is
// copied, so the caller keeps its own. A row found again keeps its old type, flags, details and
// size.
TreeNode* TREE_InsertNode(xvt::WINDOW window, TreeWindow* record, TreeNode** link, const char* name, uint8_t type,
                          const TREE_tItemDetails* details_in, const U64* size_in, uint16_t attributes, int level,
                          uint16_t flags) {
  TREE_tItemDetails details{};
  if (details_in != nullptr) {
    details = *details_in;
    for (int i = 0; i < 4; ++i) {
      // Clears times not marked valid, so that leftover values cannot influence the sort order.
      if (details.valid[i] == 0) details.times[i] = ZNT_tDateTime{};
    }
  }
  U64 size{};
  if (size_in != nullptr) size = *size_in;
  // The cached link may lie inside a node, so whoever frees or relinks nodes must clear the cache
  // before the next insert; the test that the link still leads to the node has to read through it.
  // Record and level do not tell two parents of equal depth apart, which is why TREE_FillChildren
  // clears the cache before each fill.
  TREE_tInsertCache& cache = SEL_TreeState()->insert_cache;
  const bool version = TREE_KindOf(type) == TREE_kKindVersion;
  // Start at the cache (the link before the previous node of this window) when that node does
  // not come after the new one: rows listed in order go in without walking the list again.
  if (cache.record == record && record != nullptr && cache.link != nullptr && cache.node != nullptr &&
      *cache.link == cache.node && cache.node->depth == level &&
      (version || TREE_CompareNodes(cache.node, name, &details, &size, type, flags) > 0)) {
    link = cache.link;
  }
  while (*link != nullptr) {
    TreeNode* n = *link;
    // Deeper nodes are descendants of the sibling just passed. Stepping over them puts the new row
    // after that sibling's whole subtree and not between it and its children.
    if (n->depth > level) {
      link = &n->next;
      continue;
    }
    // A shallower node belongs to an ancestor's level, so this level ends here and the new row
    // goes in front of it.
    if (n->depth < level) break;
    // Versions are not compared at all: they go to the end of their level in the order they
    // arrive, and equal names are not joined.
    if (!version) {
      const int c = TREE_CompareNodes(n, name, &details, &size, type, flags);
      if (c == 0) {
        // The same item: found again.
        n->flags &= static_cast<uint16_t>(~TREE_kStale);
        if (TREE_KindOf(n->type) == TREE_kKindSession) {
          // The same session read from another cartridge: the row's name is extended to cover
          // both. The old name is released only once the copy exists, so a failed allocation
          // leaves the row as it was.
          const std::string merged = TREE_MergeSessionNames(n->name, name);
          if (merged != n->name) {
            char* copy = static_cast<char*>(std::malloc(merged.size() + 1));
            if (copy != nullptr) {
              std::memcpy(copy, merged.c_str(), merged.size() + 1);
              std::free(n->name);
              n->name = copy;
            }
          }
        }
        return n;
      }
      if (c < 0) break;
    }
    link = &n->next;
  }
  TreeNode* node = static_cast<TreeNode*>(std::calloc(1, sizeof(TreeNode)));
  const size_t len = std::strlen(name);
  char* copy = static_cast<char*>(std::malloc(len + 1));
  if (node == nullptr || copy == nullptr) {
    // Either allocation may have failed alone; free accepts null, so both are released without
    // asking which one it was.
    std::free(node);
    std::free(copy);
    return nullptr;
  }
  std::memcpy(copy, name, len + 1);
  // A row that goes in already expanded gets the type number of its expanded form, 2 higher for
  // directory roots and directories and 1 higher for the other kinds. TREE_AddRootNode takes the
  // same step for a root it expands.
  if ((flags & (TREE_kExpandable | TREE_kExpanded)) == (TREE_kExpandable | TREE_kExpanded)) {
    const uint16_t kind = TREE_KindOf(type);
    type = static_cast<uint8_t>(type + ((kind == TREE_kKindDirRoot || kind == TREE_kKindDirectory) ? 2 : 1));
  }
  node->name = copy;
  node->type = type;
  node->depth = static_cast<int8_t>(level);
  node->details = details;
  node->size = size;
  node->attributes = attributes;
  node->flags = flags;
  node->next = *link;
  *link = node;
  // The client lists are built with window 0 and no record; they are plain chains without widths,
  // heights or tag states to keep up.
  if (window != 0 && record != nullptr) {
    SEL_UpdateColumnWidths(window, record, node, level);
    const int32_t height = TREE_RowHeight(record, node);
    const int32_t at = TREE_NodePosition(record, node);
    record->total_height += height;
    // The selection is a position measured in row heights, not an index, so a row inserted at or
    // above it moves it down to stay on the same row. With a selection at 40, a row of height 20
    // inserted at 20 makes it 60. A new first node of the chain does not shift it.
    if (record->selection >= 0 && at <= record->selection && node != record->nodes) record->selection += height;
    SEL_QueryTagState(window, record, node);
  }
  // Remembers where this row went in, so that the next one of an ordered listing can start here.
  cache.record = record;
  cache.link = link;
  cache.node = node;
  return node;
}

// Relinks the nodes in the order now set in the preferences without allocating or freeing, so
// pointers to nodes stay good. Depth is ignored, which suits only a flat file list. Each node is
// walked in from the front, so the time grows with the square of the rows.
void TREE_SortFileList(xvt::WINDOW window, TreeWindow* record) {
  if (record == nullptr) return;
  TreeNode* chain = record->nodes;
  record->nodes = nullptr;
  // The cached link belongs to the old order and would start a later insert in the wrong place.
  TREE_ClearInsertCache();
  while (chain != nullptr) {
    TreeNode* n = chain;
    chain = n->next;
    TreeNode** link = &record->nodes;
    // Passing equal nodes as well keeps rows that compare equal in their former order.
    while (*link != nullptr &&
           TREE_CompareNodes(*link, n->name, &n->details, &n->size, n->type, n->flags) >= 0) {
      link = &(*link)->next;
    }
    n->next = *link;
    *link = n;
  }
  (void)window;
}

// --- Root and children -----------------------------------------------------------------------

int16_t TREE_AddRootNode(xvt::WINDOW window, TreeWindow* record, const char* root_path, const char* root_name,
                         uint8_t root_type, uint16_t flags) {
  // Attributes and level are both 0 here; the root starts as an ordinary row of depth 0, and its
  // height is counted if there is a window.
  TreeNode* root = TREE_InsertNode(window, record, &record->nodes, root_name, root_type, nullptr, nullptr, 0, 0,
                                   static_cast<uint16_t>(TREE_DefaultFlags(root_type) | flags));
  if (root == nullptr) return kNoMemory;
  if (TREE_KindOf(root_type) == TREE_kKindFile) {
    // A file list has no root row: its files go in at depth 0.
    root->depth = -1;
    // With the root at depth -1 its files get level 0. Filling starts at the head of the chain,
    // and the root, being shallower, stops the search in TREE_InsertNode, so the files collect in
    // front of it and it marks their end until it is unlinked below.
    const int16_t r = TREE_FillChildren(window, root_path, record, root, &record->nodes, false);
    root->depth = 2;
    TreeNode** link = &record->nodes;
    while (*link != nullptr && *link != root) link = &(*link)->next;
    if (*link == root) {
      *link = root->next;
      // Takes back the height that TREE_InsertNode added for the temporary root, which it does
      // only with a window.
      if (window != 0) record->total_height -= TREE_RowHeight(record, root);
      TREE_FreeNode(root);
    }
    TREE_ClearInsertCache();
    return r;
  }
  if (root->flags & TREE_kExpandable) {
    const uint16_t kind = TREE_KindOf(root->type);
    // The root went in without the expanded flag unless the caller passed it, so type and flag are
    // changed together here, before the children are listed after it.
    root->type = static_cast<uint8_t>(root->type + ((kind == TREE_kKindDirRoot || kind == TREE_kKindDirectory) ? 2 : 1));
    root->flags |= TREE_kExpanded;
    return TREE_FillChildren(window, root_path, record, root, &root->next, true);
  }
  return 0;
}

// Media sets and sessions come from the media database and need no path; other parents are listed
// by path, with null taken as empty. Link is the place where the children begin, normally the
// parent's next. Existing children are not removed: rows found again lose their stale mark.
int16_t TREE_FillChildren(xvt::WINDOW window, const char* path, TreeWindow* record, TreeNode* node, TreeNode** link,
                          bool directories) {
  TREE_ClearInsertCache();
  const uint16_t kind = TREE_KindOf(node->type);
  int16_t r = 0;
  if (kind == TREE_kKindLibrary) {
    r = TREE_ListMediaSets(window, record, node, link);
  } else if (kind == TREE_kKindMediaSet) {
    r = TREE_ListSessions(window, record, node, link);
  } else {
    const PRF_tBlock* p = Prefs();
    r = TREE_ListServerItems(window, record, node, link, path != nullptr ? path : "", directories, true,
                             IsRestoreOrCompare(), p != nullptr ? p->client_format : 0, nullptr);
  }
  // A directory fill during a refresh skips the activity note and the totals; a file fill does
  // both even then. Totals also need a record and a window.
  if (!directories || !SEL_TreeState()->refreshing) {
    GUI_NoteActivity(11);
    if (record != nullptr && window != 0) SEL_ShowPaneTotals(record);
  }
  return r;
}

// --- Listing server items --------------------------------------------------------------------

namespace {

// One entry of a listing, whatever its source.
struct Entry {
  TREE_tBrowseReply reply;
  bool from_list = false;      // a node of a client list: type and flags from it
  uint8_t type = 0;
  uint16_t flags = 0;
  // The two numbers that come with a catalog entry; they stay 0 when the reply brings fewer than
  // two.
  uint32_t first = 0, last = 0;
};

// One listing from any of the four places. Set kind and conn, size the buffer, then call First
// once, Next until it returns something other than 1321 or -1, and Close at the end. -1 means that
// an entry was left out and the listing continues.
class Source {
 public:
  enum Kind { kClientList, kCatalog, kLocal, kServer };
  Kind kind = kServer;
  NL_tConnId* conn = nullptr;
  uint16_t context = 0;
  bool opened = false;
  TreeNode* cursor = nullptr;          // client list
  std::vector<uint8_t> buffer;
  std::vector<int32_t> sessions;       // catalog: the chosen ones
  int16_t last = 0;

  // 1321 with *e filled, or the code the listing ends with.
  int16_t First(const std::vector<uint8_t>& request, Entry* e) {
    switch (kind) {
      case kClientList:
        return NextFromList(e);
      case kLocal:
        last = TREE_ListLocal(request.data(), buffer.data(), buffer.size(), nullptr);
        // The local lister reports no length, so the whole buffer counts as received; it may still
        // hold the tail of an earlier, longer entry behind the current one.
        return Parse(last, buffer.size(), e);
      case kCatalog: {
        const SHL_tAttachedServer* a = SHL_State()->attached;
        last = ADM_OpenGetFirstTS(conn, a != nullptr ? a->access : 0, &context);
        if (last != 0) return last;
        // Set only after the open call succeeded, so Close does not close a context that was never
        // opened.
        opened = true;
        int16_t kind_out = 0;
        uint32_t got = 0, count = 0;
        int32_t pair[2] = {};
        char db[128] = {};
        const PRF_tBlock* p = Prefs();
        uint32_t db_id = 0;
        if (p != nullptr) {
          // The terminator is forced into the last byte of the copy, so the name ends inside its
          // 128 bytes even when the preference field is full.
          std::memcpy(db, p->database, sizeof db);
          db[sizeof db - 1] = 0;
          db_id = p->database_id;
        }
        last = ADM_GetFirstTS(conn, context, static_cast<uint32_t>(sessions.size()), sessions.data(),
                              static_cast<uint32_t>(request.size()), request.data(), &kind_out, &got, buffer.data(),
                              static_cast<uint32_t>(buffer.size()), &count, pair, 2, db_id, db, db_id);
        return ParsePair(last, got, count, pair, e);
      }
      case kServer: {
        const SHL_tAttachedServer* a = SHL_State()->attached;
        last = ADM_OpenGetFirst(conn, a != nullptr ? a->access : 0, &context);
        if (last != 0) return last;
        opened = true;
        int16_t kind_out = 0;
        uint32_t got = 0;
        last = ADM_GetFirst(conn, context, static_cast<uint32_t>(request.size()), request.data(), &kind_out, &got,
                            buffer.data(), static_cast<uint32_t>(buffer.size()), 0);
        return Parse(last, got, e);
      }
    }
    return kEnd;
  }

  int16_t Next(Entry* e) {
    int16_t kind_out = 0;
    uint32_t got = 0;
    switch (kind) {
      case kClientList: return NextFromList(e);
      case kLocal:
        last = TREE_ListLocal(nullptr, buffer.data(), buffer.size(), nullptr);
        return Parse(last, buffer.size(), e);
      case kCatalog: {
        uint32_t count = 0;
        int32_t pair[2] = {};
        last = ADM_GetNextTS(conn, context, &kind_out, &got, buffer.data(), static_cast<uint32_t>(buffer.size()),
                             &count, pair, 2);
        return ParsePair(last, got, count, pair, e);
      }
      case kServer:
        last = ADM_GetNext(conn, context, &kind_out, &got, buffer.data(), static_cast<uint32_t>(buffer.size()));
        return Parse(last, got, e);
    }
    return kEnd;
  }

  // Also right after a First that failed. For the local listing it drops the stored entries and
  // shuts down the DOS side.
  void Close() {
    switch (kind) {
      case kClientList: cursor = nullptr; break;
      case kLocal: TREE_EndListLocal(); break;
      case kCatalog:
        if (opened) ADM_CloseGetNextTS(conn, context);
        break;
      case kServer:
        if (opened) ADM_CloseGetNext(conn, context);
        break;
    }
    opened = false;
  }

 private:
  int16_t NextFromList(Entry* e) {
    // Moves first and reads afterwards: the cursor begins on the anchor, which is thereby skipped,
    // and First and Next can share this method.
    cursor = cursor == nullptr ? nullptr : cursor->next;
    if (cursor == nullptr) return kEnd;
    *e = Entry{};
    e->reply.client = true;
    e->reply.c.name = cursor->name;
    e->from_list = true;
    e->type = cursor->type;
    e->flags = cursor->flags;
    return kEntry;
  }
  // Entries that fail the check are left out (and counted); the listing goes on.
  int16_t Parse(int16_t r, size_t got, Entry* e) {
    for (;;) {
      if (r != kEntry) return r;
      *e = Entry{};
      if (TREE_ParseBrowseReply(buffer.data(), got, buffer.size(), &e->reply)) return kEntry;
      ++t.rejected;
      // Tells the caller to go on with Next, in contrast to the codes that end a listing.
      return -1;
    }
  }
  int16_t ParsePair(int16_t r, size_t got, uint32_t count, const int32_t* pair, Entry* e) {
    const int16_t p = Parse(r, got, e);
    if (p == kEntry && count >= 2) {
      e->first = static_cast<uint32_t>(pair[0]);
      e->last = static_cast<uint32_t>(pair[1]);
    }
    return p;
  }
};

// The type and flags of a client record.
void ClientTypeAndFlags(const Entry& e, bool catalog, uint8_t* type, uint16_t* flags) {
  // The order matters: type and base flags come first, then the client's state takes abilities
  // away, then the attached server is marked. Entries of a client list went through all this when
  // the list was built and are copied as they are.
  const TREE_tBrowseClient& c = e.reply.c;
  if (e.from_list) {
    *type = e.type;
    *flags = e.flags;
    return;
  }
  if (catalog) {
    *type = 66;
    *flags = 0x0C19;
    // A catalog client that is also in the network list shows its type and flags there, which is
    // why that list has to exist first; otherwise it stays type 66 with the flags above.
    if (TreeNode* known = TREE_FindNetworkClient(c.name.c_str())) {
      *type = known->type;
      *flags = static_cast<uint16_t>(known->flags | (TREE_DefaultFlags(known->type) & 0x0050));
    }
  } else {
    *type = TREE_ClientNodeType(c.type_word);
    *flags = TREE_DefaultFlags(*type);
    int16_t local = 0, running = 0;
    if (PCP_CheckLocalPump(c.address, &local, &running) == 0 && local == 1 && running == 1) {
      *type = 80;
      *flags = static_cast<uint16_t>(TREE_DefaultFlags(80) | TREE_kLocal);
      t.local_client = c.name;
    }
  }
  if (c.state == 7) *flags |= 0x4801;
  if (c.state == 6) *flags |= 0x0801;
  // Done after the local check, so that states 6 and 7 win: a local client in state 6 keeps type
  // 80 but loses TREE_kLocal and TREE_kExpandable and cannot be opened in the tree.
  if (c.state == 7 || c.state == 6) *flags &= static_cast<uint16_t>(~(TREE_kLocal | TREE_kOpensWindow | TREE_kExpandable));
  const SHL_tAttachedServer* a = SHL_State()->attached;
  // The length is bounded because the name may fill its field without a terminator.
  if (a != nullptr && SEL_SameText(c.name, std::string(a->name, strnlen(a->name, sizeof a->name)))) {
    *flags |= TREE_kAttachedServer;
  }
}

// The parent decides first: everything below a version is a version. Volumes under clients of
// types 106 to 127 get the TSA types, and the bindery is known by a path ending in the client
// code, BINDERY and the volume code. In a catalog listing each directory counts as having
// subdirectories, whatever its attributes say.
uint8_t ItemType(const TREE_tBrowseItem& item, const TreeNode* parent, bool catalog) {
  if (parent->type == TREE_kTypeVersion) return TREE_kTypeVersion;
  if (item.kind == 1) {
    if (parent->type >= 106 && parent->type <= 127) {
      const std::string tail = std::string("BINDERY") + kEsc + TREE_kCodeVolume;
      const std::string& p = item.path;
      const std::string bindery = std::string(1, kEsc) + TREE_kCodeClient + tail;
      if (p.size() >= bindery.size() && SEL_SameText(p.substr(p.size() - bindery.size()), bindery)) {
        return TREE_kTypeTsaBindery;
      }
      return TREE_kTypeTsaVolume;
    }
    return TREE_kTypeVolume;
  }
  if (item.kind == 3) return TREE_kTypeFile;
  if (catalog || (item.attributes & TREE_kAttrHasSubdirs)) return TREE_kTypeDirWithSubdirs;
  return TREE_kTypeDirNoSubdirs;
}

}  // namespace

// Lists the level below parent and inserts its rows. The result reports memory only: 0 also comes
// back when the server refused or broke off the listing, so an empty level does not prove that
// there is nothing there. Rows inserted before the end stay in the chain.
int16_t TREE_ListServerItems(xvt::WINDOW window, TreeWindow* record, TreeNode* parent, TreeNode** link,
                             const char* parent_path, bool directories, bool use_client_list, bool catalog,
                             int client_format, const void* search_rule_set) {
  (void)search_rule_set;
  t.rejected = 0;
  // Below the network root or a client group the rows are clients, and the path asked for is empty
  // whatever the caller passed.
  const bool client_level = parent->type < TREE_kTypeFirstClient;
  const std::string path = client_level ? std::string() : std::string(parent_path != nullptr ? parent_path : "");
  Source src;
  src.conn = SHL_ServerConn();
  // An item carries its full path, the parent's included, so the room for a reply grows with the
  // path asked for.
  src.buffer.assign(path.size() + TREE_kReplyExtra, 0);
  const std::vector<uint8_t> request = BrowseRequest(path, directories);
  if (catalog) {
    std::vector<uint32_t> chosen(TREE_LibSelection()->distinct + 2, 0);
    const size_t n = TREE_CollectSelectedSessions(chosen.data(), chosen.size(), false);
    // A catalog listing covers only the chosen sessions; with none chosen there is nothing to ask
    // for.
    if (n == 0) return 0;
    for (size_t i = 0; i < n; ++i) src.sessions.push_back(static_cast<int32_t>(chosen[i]));
  }
  if (!directories) {
    GUI_NoteActivity(3);
    if (record != nullptr) {
      record->file_count = 0;
      U64_SetLong(&record->byte_total, 0);
    }
  } else if (record != nullptr && record->tree_kind == TREE_kTreeNetwork) {
    GUI_NoteActivity(client_level ? 0 : (parent->type >= 66 && parent->type <= 127) ? 1 : 2);
  }
  bool splash = false;
  if (client_level && use_client_list) {
    src.kind = Source::kClientList;
    // Not yet built means no rows here. BuildList passes use_client_list as false, since it must
    // get the clients from the server to make this very list.
    src.cursor = catalog ? t.catalog_list : t.network_list;
    if (src.cursor == nullptr) return 0;
  } else if (catalog) {
    src.kind = Source::kCatalog;
  } else if (parent->flags & TREE_kLocal) {
    src.kind = Source::kLocal;
  } else {
    src.kind = Source::kServer;
    if (client_level) {
      GUI_ShowSplash("Searching for clients...");
      splash = true;
    }
  }
  const bool grouping = client_format == 1 && Supervisor() && client_level;
  const bool at_root = TREE_KindOf(parent->type) == TREE_kKindNetwork;
  // The anchor of a client list has depth -1, which puts its clients at level 0.
  const int level = parent->depth + 1;
  const uint16_t inherited = parent->flags & TREE_kInherited;
  Entry e;
  bool out_of_memory = false;   // an insert failed: the listing ends there
  int16_t r = src.First(request, &e);
  while (r == kEntry || r == -1) {
    if (r == -1) {
      r = src.Next(&e);
      continue;
    }
    TreeNode* added = nullptr;
    bool listed = true;
    if (e.reply.client) {
      uint8_t type = 0;
      uint16_t flags = 0;
      ClientTypeAndFlags(e, catalog, &type, &flags);
      std::string name = e.reply.c.name;
      if (grouping && !(flags & TREE_kAttachedServer)) {
        if (at_root) {
          // Below the root every other client becomes its group's row.
          char label[64];
          TREE_FormatClientType(label, sizeof label, type - 62, true);
          if (flags & TREE_kUnregistered) std::snprintf(label, sizeof label, "Unregistered Clients");
          name = label;
          flags = static_cast<uint16_t>((flags & 0x32F6) | TREE_kExpandable);
          // Group types lie 62 below client types: a client of type 80 becomes a row of type 18.
          // Further clients of the group yield the same label, and TREE_InsertNode finds the
          // existing row again, so each label appears once.
          type = static_cast<uint8_t>(type - 62);
        } else {
          // Types go in pairs, plain and expanded, and halving makes both match. Under a group of
          // type 18 or 19 the right side is 7, and a client of type 80 or 81 also gives 7.
          listed = (type - 66) / 2 == (parent->type - 4) / 2;
        }
      } else if (grouping && !at_root) {
        listed = false;   // the Tape Server's own row is listed only at the root
      }
      if (listed) {
        added = TREE_InsertNode(window, record, link, name.c_str(), type, nullptr, nullptr, 0, level, flags);
        if (added == nullptr) {
          out_of_memory = true;
          break;
        }
      }
    } else {
      const TREE_tBrowseItem& item = e.reply.item;
      std::string name;
      // The row's name is the part of the path below the parent. A path that does not continue the
      // one asked for yields none and is counted with the unreadable entries.
      if (!TREE_ItemName(item.path, path, &name)) {
        // Not below the level asked for: reported, not used.
        ++t.rejected;
        r = src.Next(&e);
        continue;
      }
      const uint8_t type = ItemType(item, parent, catalog);
      uint16_t flags = static_cast<uint16_t>(inherited | TREE_DefaultFlags(type));
      if (const uint16_t db = TREE_DatabaseFlags(item.path.c_str()); db != 0) {
        // Items that TREE_DatabaseFlags recognises by path lose the ability to be tagged and take
        // its flags instead.
        flags = static_cast<uint16_t>((flags & ~TREE_kTaggable) | db);
      }
      U64 size = item.size;
      // In a catalog row the size field holds the entry's first and last numbers, not a byte
      // count, so code that reads a node's size must know which kind of listing made it.
      if (catalog) U64_Set(&size, e.last, e.first);
      if (type == TREE_kTypeFile && record != nullptr) {
        // Counted per entry received, before the insert. The byte total uses item.size, not the
        // field replaced above, and is left at zero for restore and compare.
        ++record->file_count;
        if (!IsRestoreOrCompare()) U64_Add(&record->byte_total, &item.size);
      }
      TREE_tItemDetails details;
      std::memcpy(&details, item.details, sizeof details);
      added = TREE_InsertNode(window, record, link, name.c_str(), type, &details, &size, item.attributes, level, flags);
      if (added == nullptr) {
        out_of_memory = true;
        break;
      }
    }
    r = src.Next(&e);
  }
  src.Close();
  // After a failed insert r is still 1321, so this warning appears only when the listing itself
  // ended as busy.
  if (r == kBusy) {
    GUI_WarningBoxFmtText("Client %s may be busy:\nMake sure it is made available before starting a backup",
                          ClientOf(path.c_str()).c_str());
  }
  if (splash) GUI_HideSplash();
  if (t.rejected > 0) {
    GUI_WarningBoxFmt("The Tape Server sent %d unreadable entries; they are not listed", static_cast<int16_t>(t.rejected));
  }
  return out_of_memory ? kNoMemory : 0;
}

// --- Client lists ----------------------------------------------------------------------------

namespace {

// Frees the whole chain, anchor included, and leaves the anchor null, so a second call does
// nothing.
void FreeList(TreeNode** anchor) {
  TreeNode* n = *anchor;
  while (n != nullptr) {
    TreeNode* next = n->next;
    TREE_FreeNode(n);
    n = next;
  }
  *anchor = nullptr;
}

int16_t BuildList(TreeNode** anchor, bool catalog) {
  // The old list goes first, so callers must hold no pointers to its nodes across a rebuild. If
  // memory runs out during the listing, the new list stays in place with the clients read so far.
  FreeList(anchor);
  TreeNode* a = static_cast<TreeNode*>(std::calloc(1, sizeof(TreeNode)));
  // The empty name is allocated on its own, as TREE_InsertNode does for other nodes.
  char* name = static_cast<char*>(std::calloc(1, 1));
  if (a == nullptr || name == nullptr) {
    std::free(a);
    std::free(name);
    return kNoMemory;
  }
  a->name = name;
  a->type = TREE_kTypeNetwork;
  a->depth = -1;
  *anchor = a;
  const int16_t r = TREE_ListServerItems(0, nullptr, a, &a->next, "", true, false, catalog, 0, nullptr);
  TREE_ClearInsertCache();
  return r;
}

}  // namespace

int16_t TREE_BuildNetworkClientList() { return BuildList(&t.network_list, false); }
int16_t TREE_BuildCatalogClientList() { return BuildList(&t.catalog_list, true); }
void TREE_FreeNetworkClientList() { FreeList(&t.network_list); }
void TREE_FreeCatalogClientList() { FreeList(&t.catalog_list); }

// Accepts a client name or any path below the client, since only the part before the first 01h is
// compared. The node belongs to the list and is gone after the next rebuild.
TreeNode* TREE_FindNetworkClient(const char* name) {
  if (t.network_list == nullptr) return nullptr;
  const std::string want = ClientOf(name);
  for (TreeNode* n = t.network_list->next; n != nullptr; n = n->next) {
    if (SEL_SameText(n->name, want)) return n;
  }
  return nullptr;
}

int TREE_ClientFlags(const char* path) {
  const TreeNode* c = TREE_FindNetworkClient(path);
  // An unknown client gives 12, that is 8 and the offline bit 4; 8 is set in no other case. For a
  // known one the low bits tell the type range and the rest are flags: type 110 and offline gives
  // 1 + 4 = 5.
  if (c == nullptr) return 12;
  int r = 0;
  if (c->type >= 106 && c->type <= 125) r = 1;
  if (c->type == 126 || c->type == 127) r = 2;
  if (c->flags & TREE_kOffline) r |= 4;
  if (c->flags & TREE_kInvalidPassword) r |= 0x10;
  if (c->flags & TREE_kReadOnly) r |= 0x20;
  return r;
}

// --- The local listing -----------------------------------------------------------------------

bool TREE_IsRemoteDrive(int drive) {
  bool remote = true;
  // A failed query counts as remote, and the variable starts as true for the same reason: a drive
  // that cannot be judged is not listed as local.
  return LFS_DosIsRemote(drive, &remote) != 0 || remote;
}

bool TREE_IsSubstDrive(int drive) { return LFS_DosIsSubst(drive); }

namespace {

// Builds a record in the layout of a server reply, so TREE_ParseBrowseReply reads both alike.
// Offsets from the record's start: details at 0, size at 76, kind at 84, attributes at 86, path
// length at 88. The vector starts zeroed, which also leaves a zero byte after the path.
std::vector<uint8_t> LocalEntry(const std::string& path, uint16_t kind, uint16_t attributes, uint32_t size,
                                const TREE_tItemDetails& details) {
  std::vector<uint8_t> e(TREE_kRecordOffset + TREE_kItemPathOffset + path.size() + 1, 0);
  e[0] = 1;
  uint8_t* r = e.data() + TREE_kRecordOffset;
  std::memcpy(r, &details, sizeof details);
  U64 s{};
  U64_SetLong(&s, size);
  std::memcpy(r + 76, &s, sizeof s);
  Put16(r + 84, kind);
  Put16(r + 86, attributes);
  Put16(r + 88, path.size());
  std::memcpy(r + TREE_kItemPathOffset, path.data(), path.size());
  return e;
}

// "C:\DIR\SUB" from an encoded path after the client: volume letter, 01 02, directories.
std::string DosPath(const std::string& rest) {
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    // After 01h the next byte is a code, not text. Callers add their own backslash, so the
    // trailing ones are cut at the end: a volume C alone becomes C: and the search pattern then
    // starts at its root.
    if (rest[i] == kEsc && i + 1 < rest.size()) {
      const char code = rest[++i];
      if (code == TREE_kCodeVolume) out += ":\\";   // from the volume's root, whatever folder is current
      if (code == TREE_kCodeDirectory) out += "\\";
      if (code == TREE_kCodeLiteral01) out += kEsc;
      continue;
    }
    out += rest[i];
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

bool HasSubdirectory(const std::string& dos_dir) {
  uint8_t find[43] = {};
  const std::string pattern = dos_dir + "\\*.*";
  for (int r = LFS_DosFindFirst(pattern.c_str(), 0x16, find); r == 0; r = LFS_DosFindNext(find)) {
    const char* name = reinterpret_cast<const char*>(find + 30);
    // Names starting with a dot are passed over, because DOS lists the entries . and .. in every
    // subdirectory and they would make each one look as if it had children.
    if ((find[21] & 0x10) && name[0] != '.') return true;
  }
  return false;
}

}  // namespace

int16_t TREE_ListLocal(const uint8_t* request, uint8_t* reply, size_t reply_size, const void* search_rule_set) {
  (void)search_rule_set;
  FillState::Local& l = t.local;
  // A request starts a new listing and reads the whole level at once; the same call then falls
  // through and hands out the first entry. Calls with a null request hand out the rest.
  // TREE_EndListLocal has to follow, even when the level was empty.
  if (request != nullptr) {
    l = FillState::Local{};
    if (LFS_DosInit() != 0) return kEnd;   // no DOS memory for the paths
    l.open = true;
    const uint16_t flags = static_cast<uint16_t>(request[kRULE_OffFlags] | request[kRULE_OffFlags + 1] << 8);
    const size_t len = static_cast<size_t>(request[kRULE_OffLen1] | request[kRULE_OffLen1 + 1] << 8);
    const char* p = reinterpret_cast<const char*>(request + kRULE_HeaderSize);
    const std::string path(p, strnlen(p, len));
    const size_t code = path.find(std::string{kEsc, TREE_kCodeClient});
    if (code == std::string::npos) return kEnd;
    // Keeps the two bytes of the client code with the client, so what remains is empty exactly
    // when the volumes of the client are asked for.
    const std::string client = path.substr(0, code + 2);
    const std::string rest = path.substr(code + 2);
    const bool files = (flags & 2) != 0, dirs = (flags & 4) != 0;
    TREE_tItemDetails none{};
    if (rest.empty()) {
      if (dirs) {
        // Drives count from 1 for A, so 3 to 26 are C to Z: 'A' + 3 - 1 is 'C'. The floppy letters
        // are not tried.
        for (int drive = 3; drive <= 26; ++drive) {
          if (TREE_IsRemoteDrive(drive) || TREE_IsSubstDrive(drive)) continue;
          uint16_t avail = 0, spc = 0, bps = 0;
          if (LFS_DosFreeSpace(drive, &avail, &spc, &bps) != 0) continue;   // no such drive
          const std::string v = client + static_cast<char>('A' + drive - 1) + kEsc + TREE_kCodeVolume;
          l.entries.push_back(LocalEntry(v, 1, 0, 0, none));
        }
      }
    } else {
      const std::string dir = DosPath(rest);
      uint8_t find[43] = {};
      const std::string pattern = dir + "\\*.*";
      // Hidden and system files are always included (06h); directories (10h) only when asked for.
      const uint16_t attr = static_cast<uint16_t>(0x06 | (dirs ? 0x10 : 0));
      for (int r = LFS_DosFindFirst(pattern.c_str(), attr, find); r == 0; r = LFS_DosFindNext(find)) {
        const uint8_t a = find[21];
        std::string name(reinterpret_cast<const char*>(find + 30), strnlen(reinterpret_cast<const char*>(find + 30), 13));
        if (name.empty() || name[0] == '.') continue;
        // Lowered before the extension is compared with com, exe and bat below, which would
        // otherwise miss the upper-case names DOS returns.
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const uint16_t time = static_cast<uint16_t>(find[22] | find[23] << 8);
        const uint16_t date = static_cast<uint16_t>(find[24] | find[25] << 8);
        const uint32_t size = static_cast<uint32_t>(find[26] | find[27] << 8 | find[28] << 16 |
                                                    static_cast<uint32_t>(find[29]) << 24);
        // Read-only, hidden and system keep their DOS bits. The archive bit is translated, and the
        // directory bit is expressed by the record's kind, 2 for directories and 3 for files.
        uint16_t attributes = static_cast<uint16_t>(a & 0x07);
        if (a & 0x20) attributes |= TREE_kAttrArchive;
        if (a & 0x10) {
          if (!dirs) continue;
          // Runs a search of its own inside this one; it has its own find buffer, so the outer
          // search can continue from its place.
          if (HasSubdirectory(dir + "\\" + name)) attributes |= TREE_kAttrHasSubdirs;
          l.entries.push_back(LocalEntry(path + name + kEsc + TREE_kCodeDirectory, 2, attributes, 0, none));
          continue;
        }
        if (!files) continue;
        const std::string ext = Extension(name.c_str());
        if (ext == "com" || ext == "exe" || ext == "bat") attributes |= TREE_kAttrExecutable;
        TREE_tItemDetails d{};
        DT_FromDos(&d.times[0], date, time);
        // DOS gives one time stamp. It fills times[0] and times[3], and with the archive bit set
        // times[3] is made older, so the two differ for such files. The other two times are left
        // invalid.
        d.times[3] = d.times[0];
        if (a & 0x20) TREE_MakeOneUnitOlder(&d.times[3]);
        d.valid[0] = d.valid[3] = 1;
        l.entries.push_back(LocalEntry(path + name, 3, attributes, size, d));
      }
    }
  }
  if (!l.open || l.next >= l.entries.size()) return kEnd;
  const std::vector<uint8_t>& e = l.entries[l.next++];
  // An entry that does not fit ends the listing and is not cut short; the position has already
  // moved past it.
  if (e.size() > reply_size) return kEnd;
  std::memcpy(reply, e.data(), e.size());
  return kEntry;
}

// Forgets the entries and gives back what LFS_DosInit set up. TREE_FillReset calls it only while a
// listing is open.
void TREE_EndListLocal() {
  t.local = FillState::Local{};
  LFS_DosShutdown();
}

// --- The media library -----------------------------------------------------------------------

void TREE_WarnDamagedList(const char* level_name) {
  GUI_WarningBoxFmtText("WARNING: Database may be corrupted: %s list is damaged", level_name);
}

// Reads a list that may change between counting and reading, by asking for one entry more than
// counted. With 3 counted it asks for 4; if 4 come, the list has grown and it asks for 5, and 4
// again means complete. The result is 0 on every path: a failed call leaves the output empty
// without a warning.
int16_t TREE_ReadLevel(const char* level_name, TREE_tCountFn count_fn, TREE_tListFn list_fn, void* data,
                       size_t entry_size, std::vector<uint8_t>* out, uint32_t* n,
                       void (*warn)(const char* level_name)) {
  out->clear();
  *n = 0;
  uint32_t count = 0;
  if (count_fn(data, &count) != 0 || count == 0) return 0;
  const uint32_t had = count;
  bool short_once = false;
  // Asked again at most as many times as the list had entries.
  for (uint32_t tries = 0; tries <= had; ++tries) {
    uint32_t got = count + 1;
    std::vector<uint8_t> entries(static_cast<size_t>(got) * entry_size, 0);
    if (list_fn(data, &got, &entries) != 0) return 0;
    // The reported number is held to the room provided, so the resize and later reads stay within
    // what was asked for.
    got = std::min<uint32_t>(got, count + 1);
    entries.resize(static_cast<size_t>(got) * entry_size);
    if (got == count) {
      *out = std::move(entries);
      *n = got;
      return 0;
    }
    if (got > count) {
      count = got;
      continue;
    }
    // One short answer may be an entry removed in between, so it is asked again once. A second one
    // is taken as it is, with the warning.
    if (!short_once) {
      short_once = true;
      continue;
    }
    *out = std::move(entries);
    *n = got;
    warn(level_name);
    return 0;
  }
  // The list kept growing through every try: the output stays empty, and the user is warned.
  warn(level_name);
  return 0;
}

int16_t MSET_LoadMediaSetList(std::vector<std::string>* names) {
  names->clear();
  uint32_t count = 0;
  int16_t r = TMED_MediaSetCount(&count);
  // Zero sets is a success with an empty list; a failed call gives its own code, also with an
  // empty list.
  if (r != 0 || count == 0) return r;
  std::vector<char> list(static_cast<size_t>(count + 1) * kNameSize, 0);
  uint32_t n = count + 1;
  r = TMED_MediaSetList(list.data(), count + 1, &n);
  if (r != 0) return r;
  for (uint32_t i = 0; i < std::min(n, count + 1); ++i) {
    const char* e = list.data() + i * kNameSize;
    if (std::memchr(e, 0, kNameSize) == nullptr) continue;   // no end inside its field: not used
    names->emplace_back(e);
  }
  return 0;
}

int16_t TREE_ListMediaSets(xvt::WINDOW window, TreeWindow* record, TreeNode* parent, TreeNode** link) {
  std::vector<std::string> sets;
  // The code is not looked at, so a failed read shows as a library without media sets.
  MSET_LoadMediaSetList(&sets);
  const uint16_t flags = TREE_DefaultFlags(TREE_kTypeMediaSet);
  for (const std::string& s : sets) {
    if (TREE_InsertNode(window, record, link, s.c_str(), TREE_kTypeMediaSet, nullptr, nullptr, 0, parent->depth + 1,
                        flags) == nullptr) {
      return kNoMemory;
    }
  }
  return 0;
}

namespace {

// TREE_ReadLevel takes plain function pointers, which cannot capture, so the names travel through
// its data pointer in this struct.
struct LevelCall {
  const char* set;        // 128-byte fields
  const char* subset;
};

std::vector<char> Field(const std::string& s) {
  std::vector<char> f(kNameSize, 0);
  // At most 127 bytes are copied, so the 128-byte field always ends in a zero; a longer name is
  // cut.
  std::memcpy(f.data(), s.data(), std::min(s.size(), kNameSize - 1));
  return f;
}

// One session as read from the server, with the cartridge it is on.
struct ReadSession {
  std::string subset, cartridge;
  TREE_tSession rec;
};

// Every session of a media set (subsets, cartridges, sessions with a nonzero number); the
// activity kinds 5, 6 and 7. Sessions whose records fail the checks are counted.
std::vector<ReadSession> ReadSessions(const std::string& set_name, int* rejected) {
  std::vector<ReadSession> out;
  const std::vector<char> set = Field(set_name);
  LevelCall call{set.data(), nullptr};
  std::vector<uint8_t> subsets;
  uint32_t ns = 0;
  GUI_NoteActivity(5);
  TREE_ReadLevel(
      "Media subset",
      [](void* d, uint32_t* c) { return TMED_SubsetCount(static_cast<LevelCall*>(d)->set, c); },
      [](void* d, uint32_t* c, std::vector<uint8_t>* e) {
        return TMED_SubsetNames(static_cast<LevelCall*>(d)->set, reinterpret_cast<char*>(e->data()), *c, c);
      },
      &call, kNameSize, &subsets, &ns, &TREE_WarnDamagedList);
  for (uint32_t i = 0; i < ns; ++i) {
    const char* sub = reinterpret_cast<const char*>(subsets.data() + i * kNameSize);
    if (std::memchr(sub, 0, kNameSize) == nullptr) {
      ++*rejected;
      continue;
    }
    // Points into subsets, which must stay unchanged while the cartridges of this subset are read.
    call.subset = sub;
    std::vector<uint8_t> media;
    uint32_t nm = 0;
    GUI_NoteActivity(6);
    TREE_ReadLevel(
        "Cartridge",
        [](void* d, uint32_t* c) {
          auto* l = static_cast<LevelCall*>(d);
          return TMED_MediaNameCount(l->set, l->subset, c);
        },
        [](void* d, uint32_t* c, std::vector<uint8_t>* e) {
          auto* l = static_cast<LevelCall*>(d);
          return TMED_MediaNames(l->set, l->subset, reinterpret_cast<char*>(e->data()), *c, c);
        },
        &call, kNameSize, &media, &nm, &TREE_WarnDamagedList);
    for (uint32_t k = 0; k < nm; ++k) {
      const char* m = reinterpret_cast<const char*>(media.data() + k * kNameSize);
      // Three NUL-terminated parts inside the 128 bytes; the cartridge's name is the third.
      const char* end = m + kNameSize;
      const char* a = static_cast<const char*>(std::memchr(m, 0, kNameSize));
      // Each search starts after the zero found before it and stops at the field's end. For A, B
      // and C, each followed by a zero, a is at 1, b at 3 and the cartridge's name starts at 4. A
      // missing third zero rejects the entry.
      const char* b = a != nullptr && a + 1 < end ? static_cast<const char*>(std::memchr(a + 1, 0, end - a - 1)) : nullptr;
      const char* c = b != nullptr && b + 1 < end ? static_cast<const char*>(std::memchr(b + 1, 0, end - b - 1)) : nullptr;
      if (c == nullptr) {
        ++*rejected;
        continue;
      }
      const std::string cartridge(b + 1);
      uint32_t count = 0;
      GUI_NoteActivity(7);
      // The server calls get the whole three-part field m, not just the cartridge's name. A
      // cartridge that cannot be read is passed over without being counted as rejected.
      if (TMED_SessionCount(call.set, call.subset, m, &count) != 0 || count == 0) continue;
      uint32_t want = count;
      std::vector<uint8_t> records;
      if (TMED_Sessions(m, &want, &records) != 0) continue;
      if (want < count) TREE_WarnDamagedList("Session");
      // Trusts neither number alone: only records that are both announced and wholly present in
      // the bytes received are read.
      const uint32_t have = std::min<uint32_t>(want, static_cast<uint32_t>(records.size() / TMED_kSessionSize));
      for (uint32_t s = 0; s < have; ++s) {
        ReadSession rs{sub, cartridge, {}};
        if (!TREE_ParseSession(records.data() + s * TMED_kSessionSize, &rs.rec)) {
          ++*rejected;
          continue;
        }
        if (rs.rec.number == 0) continue;
        out.push_back(rs);
      }
    }
  }
  return out;
}

}  // namespace

int16_t TREE_ListSessions(xvt::WINDOW window, TreeWindow* record, TreeNode* parent, TreeNode** link) {
  int rejected = 0;
  const std::vector<ReadSession> sessions = ReadSessions(parent->name, &rejected);
  const uint16_t inherited = parent->flags & TREE_kInherited;
  for (const ReadSession& s : sessions) {
    const std::string name = TREE_FormatSessionName(s.subset.c_str(), s.cartridge.c_str(), s.rec);
    const uint8_t type = TREE_SessionNodeType(TREE_SessionType(s.rec));
    // A session on several cartridges comes once per cartridge. TREE_InsertNode finds the row
    // again and merges the names, so the tree shows one row with all its cartridges.
    if (TREE_InsertNode(window, record, link, name.c_str(), type, nullptr, nullptr, 0, parent->depth + 1,
                        static_cast<uint16_t>(TREE_DefaultFlags(type) | inherited)) == nullptr) {
      return kNoMemory;
    }
  }
  if (rejected > 0) {
    GUI_WarningBoxFmt("The Tape Server sent %d unreadable media entries; they are not listed", static_cast<int16_t>(rejected));
  }
  return 0;
}

// --- The library selection's server side -------------------------------------------------------

bool TREE_LibSelectAll(const char* set, const char* subset, const char* cartridge, bool most_recent) {
  // Number 0 and no name stand for the level as a whole; the sessions are then added one by one
  // below.
  if (!most_recent) TREE_LibSelect(set, subset, cartridge, 0, nullptr);
  int rejected = 0;
  // Read afresh from the server and not taken from the tree, so it works for a media set whose
  // rows were never expanded. Entries that fail the checks are left out without a message.
  const std::vector<ReadSession> sessions = ReadSessions(set, &rejected);
  std::string best;
  for (const ReadSession& s : sessions) {
    if (subset != nullptr && s.subset != subset) continue;
    if (cartridge != nullptr && s.cartridge != cartridge) continue;
    const std::string name = TREE_FormatSessionName(s.subset.c_str(), s.cartridge.c_str(), s.rec);
    if (most_recent) {
      // A candidate: not a partial session (the type's low word 2 or 3), unless the word at
      // 124 (the type's high word) says otherwise.
      const uint32_t type = TREE_SessionType(s.rec);
      const uint16_t low = static_cast<uint16_t>(type), w124 = static_cast<uint16_t>(s.rec.type >> 16);
      const bool candidate = (low != 2 && low != 3) || w124 != 0;
      const std::string key = TREE_SessionDateKey(name);
      if (candidate && (best.empty() || TREE_CompareDateKeys(key.c_str(), best.c_str()) > 0)) {
        best = key;
        TREE_LibDeselect(set, nullptr, nullptr, 0, false);
      }
    }
    if (!TREE_LibSelect(set, s.subset.c_str(), s.cartridge.c_str(), s.rec.number, name.c_str())) return false;
  }
  TREE_LibRecount();
  return true;
}

// Call before selecting, since it may clear the whole selection; done afterwards it could discard
// what was just chosen.
void TREE_LibUseMediaSet(const char* set) {
  SEL_TreeState()->selection_changed = true;
  // The Restore/Compare window's media-set list names the media set the sessions come from:
  // a session of another one makes the list show that one and starts the selection again.
  const xvt::WINDOW op = SEL_TreeState()->mode == 1 ? SEL_TreeState()->operation_window : 0;
  const xvt::WINDOW list = op != 0 ? xvt::GetControl(op, SEL_kOperationMediaList) : 0;
  if (list != 0) {
    const int row = xvt::ListFirstSelected(list);
    // The shown set is already the right one, so the selection made so far is kept.
    if (row >= 0 && xvt::ListGet(list, row, 55) == set) return;
    TREE_LibClear();
    for (int i = 0; i < xvt::ListCount(list); ++i) {
      if (xvt::ListGet(list, i, 55) != set) continue;
      xvt::ListSelect(list, i, true);
      // Selecting the row from code is followed by an explicit event, so the window handles it as
      // a newly shown media set.
      xvt::Event ev;
      ev.type = xvt::E_USER;
      ev.user_id = SEL_kMediaSetShown;
      xvt::SendEvent(op, &ev);
      break;
    }
    return;
  }
  // Without one the selection keeps to one media set: choosing in another one starts the
  // selection again.
  TREE_tLibSelection* s = TREE_LibSelection();
  for (const TREE_tLibLevel& l : s->sets) {
    if (l.name != set) {
      TREE_LibClear();
      // Returns at once, because TREE_LibClear changes the selection this loop is walking over.
      return;
    }
  }
}

namespace {

// A library path: media set, the '?' code, then the session node name.
bool SplitLibPath(const std::string& path, std::string* set, std::string* session) {
  // The cut is at the first media set code; an empty session part means that the path names the
  // media set itself. Without the code nothing is written and the path is not one of a media set.
  const size_t q = path.find(std::string{kEsc, TREE_kCodeMediaSet});
  if (q == std::string::npos) return false;
  *set = path.substr(0, q);
  *session = path.substr(q + 2);
  return true;
}

}  // namespace

uint8_t TREE_LibTagState(const char* path_in) {
  const std::string path = path_in != nullptr ? path_in : "";
  std::string set, session;
  if (path.empty() || path == std::string{kEsc, TREE_kCodeClient} || !SplitLibPath(path, &set, &session)) {
    return TREE_LibState(nullptr, nullptr, nullptr, 0);
  }
  // A media set shows as tagged as soon as anything in it is selected, while the library root
  // above returns the state unchanged.
  if (session.empty()) return TREE_LibState(set.c_str(), nullptr, nullptr, 0) != 0 ? 1 : 0;
  const std::string subset = session.substr(0, session.find(kEsc));
  const uint32_t number = TREE_SessionNumber(session);
  const std::vector<std::string> carts = TREE_SessionCartridges(session);
  // Without a cartridge or a number nothing could be looked up, and the loop below would end as
  // tagged without having checked anything.
  if (carts.empty() || number == 0) return 0;
  for (const std::string& c : carts) {
    // A session counts as tagged only if it is selected on every cartridge it lies on.
    if (TREE_LibState(set.c_str(), subset.c_str(), c.c_str(), number) != 1) return 0;
  }
  return 1;
}

// Works at the level the path names: library root, media set or session. For a media set, state 0
// deselects it, and state 2 asks TREE_LibSelectAll with most_recent set.
void TREE_LibApplyTag(const char* path_in, int state) {
  GUI_SetUndo(nullptr, nullptr, 0);
  const std::string path = path_in != nullptr ? path_in : "";
  std::string set, session;
  if (path.empty() || path == std::string{kEsc, TREE_kCodeClient} || !SplitLibPath(path, &set, &session)) {
    if (state == 1) {
      TREE_LibSelect(nullptr, nullptr, nullptr, 0, nullptr);
    } else {
      TREE_LibClear();
    }
  } else if (session.empty()) {
    if (state == 0) {
      TREE_LibDeselect(set.c_str(), nullptr, nullptr, 0, false);
    } else {
      TREE_LibUseMediaSet(set.c_str());
      TREE_LibSelectAll(set.c_str(), nullptr, nullptr, state == 2);
    }
  } else {
    const std::string subset = session.substr(0, session.find(kEsc));
    const uint32_t number = TREE_SessionNumber(session);
    // Only selecting may switch media sets; removing a tag must not disturb the rest of the
    // selection.
    if (state != 0) TREE_LibUseMediaSet(set.c_str());
    for (const std::string& c : TREE_SessionCartridges(session)) {
      if (state != 0) {
        TREE_LibSelect(set.c_str(), subset.c_str(), c.c_str(), number, session.c_str());
      } else {
        TREE_LibDeselect(set.c_str(), subset.c_str(), c.c_str(), number, false);
      }
    }
  }
  TREE_LibRecount();
}

// --- Checking tagged clients -----------------------------------------------------------------

char* TREE_ClientProblemText(const char* path, uint16_t flags) {
  const std::string client = ClientOf(path);
  const char* format = "Client %s is offline";
  if (flags & TREE_kUnregistered) {
    format = "Client %s is unregistered";
  } else if (flags & TREE_kInvalidPassword) {
    format = "Client %s has an invalid password";
  } else if (flags & TREE_kReadOnly) {
    format = "Client %s is read-only";
  }
  // The two characters of %s are replaced by the name, so this is always two bytes more than
  // needed: ALPHA with the offline text takes 24 bytes and gets 26.
  const size_t n = std::strlen(format) + client.size() + 1;
  char* out = static_cast<char*>(std::malloc(n));
  if (out != nullptr) std::snprintf(out, n, format, client.c_str());
  return out;
}

// Looks for a client that is tagged, has the attention or offline flag and is not redirected to
// another path. It stops at the first one with a warning, so several problems show up one per
// call. Without a catalog list it returns true.
bool TREE_ValidateClients() {
  bool ok = true;
  if (t.catalog_list != nullptr) {
    GUI_SetStatusText("Validating clients...");
    for (TreeNode* n = t.catalog_list->next; n != nullptr && ok; n = n->next) {
      if (!(n->flags & (TREE_kAttention | TREE_kOffline))) continue;
      std::string path = std::string(n->name) + kEsc + TREE_kCodeClient;
      if (SEL_QueryPathState(path.c_str()) == 0) continue;
      char* target = SEL_RedirectPath(path.c_str());
      // A target equal to the client's own path is no redirection, and neither is a null one.
      const bool redirected = target != nullptr && !SEL_SameText(target, path);
      std::free(target);
      if (redirected) continue;
      char* problem = TREE_ClientProblemText(path.c_str(), n->flags);
      const std::string text = std::string(problem != nullptr ? problem : "") + ":  it must be untagged or redirected.";
      std::free(problem);
      GUI_WarningBox(text.c_str());
      ok = false;
    }
  }
  GUI_SetStatusText("");
  return ok;
}

KV_PROGRAM_END
