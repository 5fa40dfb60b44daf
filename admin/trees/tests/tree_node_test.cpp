// The selection trees' data model on its own (no machine): node paths and their display text,
// rows and positions, type-ahead, removing nodes, session date keys and dates made older.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_state.h"
#include "admin/trees/tree_node.h"

namespace kvadmin {
namespace {

// A hand-built tree: nodes in display order, each given by depth, type and name.
struct Row {
  int depth;
  uint8_t type;
  const char* name;
  // Added to the flags the type has by default; it does not replace them.
  uint16_t flags = 0;
};

// Builds a linked list of nodes and the window record that heads it, and owns both. Depth and
// order alone express the nesting, so a row belongs to the nearest earlier row of smaller depth.
// Tests name rows by index, while the record's selection is a vertical position, so select and
// index_of_position convert between the two.
class Tree {
 public:
  explicit Tree(const std::vector<Row>& rows, uint16_t kind = TREE_kTreeNetwork, const char* root = "") {
    r_.tree_kind = kind;
    // Set before the loop, because the row heights added up there depend on it.
    r_.min_row_height = 16;
    // Positions start at 0, so -1 means that no row is selected.
    r_.selection = -1;
    r_.root_path = strdup(root);
    // Points at the link to fill next, which makes the first node no special case.
    TreeNode** link = &r_.nodes;
    for (const Row& row : rows) {
      auto* n = static_cast<TreeNode*>(std::calloc(1, sizeof(TreeNode)));
      n->name = strdup(row.name);
      n->type = row.type;
      n->depth = static_cast<int8_t>(row.depth);
      // The default flags depend on the mode in the shared tree state, so a tree takes on the mode
      // in force when it is built.
      n->flags = static_cast<uint16_t>(TREE_DefaultFlags(row.type) | row.flags);
      *link = n;
      link = &n->next;
      r_.total_height += TREE_RowHeight(&r_, n);
    }
  }
  ~Tree() {
    for (TreeNode* n = r_.nodes; n;) {
      // Read before the node is freed, since the link goes with it.
      TreeNode* next = n->next;
      TREE_FreeNode(n);
      n = next;
    }
    std::free(r_.root_path);
  }
  TreeWindow* record() { return &r_; }
  // An index past the last row gives null.
  TreeNode* at(int i) {
    TreeNode* n = r_.nodes;
    while (i-- > 0 && n) n = n->next;
    return n;
  }
  // Finds the row whose top edge is exactly at the position; a position inside a row gives -1.
  int index_of_position(int32_t position) {
    int i = 0;
    for (TreeNode* n = r_.nodes; n; n = n->next, ++i)
      if (TREE_NodePosition(&r_, n) == position) return i;
    return -1;
  }
  std::string path(int i) {
    char* p = SEL_GetNodePath(&r_, at(i));
    std::string s = p ? p : "(null)";
    std::free(p);
    return s;
  }
  void select(int i) { r_.selection = TREE_NodePosition(&r_, at(i)); }

 private:
  TreeWindow r_{};
};

// With no buffer passed, the call allocates the result and the caller frees it. The first code is
// the one written after the first component: 08h for a path that starts at a server, 03h for one
// of plain directories.
std::string ToPath(const char* text, char first, bool wildcards) {
  char* p = TREE_TextToPath(nullptr, text, first, wildcards);
  std::string s = p;
  std::free(p);
  return s;
}

std::string ToText(const std::string& path) {
  char* p = TREE_PathToText(nullptr, path.c_str());
  std::string s = p;
  std::free(p);
  return s;
}

// Preferences for the tests that read them (sort format, backwards, seconds, [Intl]).
class Prefs {
 public:
  // Puts a zeroed record in place of the shared preferences for as long as the object lives. Only
  // the two separators are filled in, so sort format, sort direction and the seconds option start
  // at 0.
  Prefs() {
    record_ = static_cast<PRF_tPreferences*>(std::calloc(1, sizeof(PRF_tPreferences)));
    b().date_sep = '/';
    b().time_sep = ':';
    saved_ = SHL_State()->prefs;
    SHL_State()->prefs = record_;
  }
  ~Prefs() {
    // The old pointer goes back before the record is freed, so the shared state does not point at
    // freed memory.
    SHL_State()->prefs = saved_;
    std::free(record_);
  }
  PRF_tBlock& b() { return record_->block[PRF_kWorking]; }

 private:
  PRF_tPreferences* record_;
  PRF_tPreferences* saved_;
};

// --- Paths ----------------------------------------------------------------------------------------

TEST(TreePaths, NodePathsLeaveOutTheRootRowAndClientTypeGroups) {
  Tree t({{0, 1, "Network"},
          {1, 5, "MS-DOS Client Pumps"},
          {2, 67, "SRV"},
          {3, 129, "SYS"},
          {4, 151, "DATA"},
          {5, 147, "OLD"},
          {4, 147, ""}});
  EXPECT_EQ(t.path(0), "");
  EXPECT_EQ(t.path(1), "MS-DOS Client Pumps\x01:") << "a group's own path keeps its name";
  EXPECT_EQ(t.path(2), "SRV\x01\x08");
  EXPECT_EQ(t.path(3), "SRV\x01\x08SYS\x01\x02");
  // The literal is split because a hexadecimal escape takes in every hex digit after it, and the D
  // and A of "DATA" would become part of the code.
  EXPECT_EQ(t.path(5), "SRV\x01\x08SYS\x01\x02" "DATA\x01\x03OLD\x01\x03");
  // This row follows "OLD" but has depth 4, so its parent is "SYS" at depth 3, and neither "DATA"
  // nor "OLD" appears in the path. An empty name is written out.
  EXPECT_EQ(t.path(6), "SRV\x01\x08SYS\x01\x02(unspecified)\x01\x03");
}

TEST(TreePaths, FilesAndMatchListPaths) {
  Tree files({{0, 153, "readme.txt"}}, TREE_kTreeFiles, "SRV\x01\x08SYS\x01\x02");
  // A file row has no parent rows here; the directory comes from the record's root path, and no
  // code follows the file name.
  EXPECT_EQ(files.path(0), "SRV\x01\x08SYS\x01\x02readme.txt");
  Tree matches({{0, 156, ""}, {1, 153, "SRV\x01\x08SYS\x01\x02a.txt"}}, TREE_kTreeMatches);
  // In a match list the name already holds the full path, and the empty heading above it adds
  // nothing.
  EXPECT_EQ(matches.path(1), "SRV\x01\x08SYS\x01\x02a.txt");
}

TEST(TreePaths, ComponentsDeeperThan125LevelsAreLeftOut) {
  std::vector<Row> rows{{0, 143, "\\"}};
  std::vector<std::string> names;
  for (int d = 1; d <= 127; ++d) names.push_back("d" + std::to_string(d));
  // The rows keep pointers into the strings, so this loop must not be merged with the one above: a
  // growing vector moves its strings and would leave earlier pointers dangling.
  for (int d = 1; d <= 127; ++d) rows.push_back({d, 149, names[d - 1].c_str()});
  Tree t(rows, TREE_kTreeDirectories, "R\x01\x03");
  const std::string deepest = t.path(127);  // the deepest a signed 8-bit depth goes
  size_t count = 0;
  for (size_t i = 0; i + 1 < deepest.size(); ++i)
    if (deepest[i] == '\x01' && deepest[i + 1] == '\x03') ++count;
  EXPECT_EQ(count, 1u + 125u) << "the root path's separator and 125 components";
  EXPECT_NE(deepest.find("d125\x01\x03"), std::string::npos);
  EXPECT_EQ(deepest.find("d126"), std::string::npos);
  // Row 125 has depth 125, the last that counts, so its path must equal that of row 127.
  EXPECT_EQ(t.path(125), deepest) << "levels 126 and 127 add nothing";
}

// The first separator writes the given code, a colon after a volume 02h, and later backslashes
// 03h; the last component gets its closing code too. With 03h as the first code a colon stays part
// of the name. Wildcards become 07h for "*" and 06h for "?" only on request, and "*?*" shrinks to
// a single 07h. A raw 01h in the text is written as 01h 04h so that it cannot pass for the start
// of a code.
TEST(TreePaths, TextToEncodedPath) {
  struct Case {
    const char* text;
    char first;
    bool wildcards;
    std::string path;
  } cases[] = {
      {"SRV\\SYS:\\DATA\\FILE.TXT", '\x08', false, std::string("SRV\x01\x08SYS\x01\x02" "DATA\x01\x03" "FILE.TXT\x01\x03")},
      {"A/B\\SYS:X", '\x08', false, std::string("A/B\x01\x08SYS\x01\x02X\x01\x03")},
      {"SRV\\", '\x08', false, std::string("SRV\x01\x08")},
      {"D1\\/\\D2", '\x03', false, std::string("D1\x01\x03" "D2\x01\x03")},
      {"D1\\:D2", '\x03', false, std::string("D1:D2\x01\x03")},
      {"SRV\\SYS:\\*?*.?", '\x08', true, std::string("SRV\x01\x08SYS\x01\x02\x01\x07.\x01\x06\x01\x03")},
      {"*.*", '\x03', false, std::string("*.*\x01\x03")},
      {"A\x01" "B", '\x03', false, std::string("A\x01\x04" "B\x01\x03")},
      {"", '\x08', false, std::string()},
  };
  for (const Case& c : cases) EXPECT_EQ(ToPath(c.text, c.first, c.wildcards), c.path) << c.text;
}

TEST(TreePaths, PathToTextAndBack) {
  for (const char* text : {"SRV\\SYS:\\DATA\\FILE.TXT", "SRV\\SYS:\\DATA", "A/B\\VOL1:\\X\\Y"}) {
    // The closing 03h of the path must not show up as a trailing backslash, or the round trip
    // would add one.
    EXPECT_EQ(ToText(ToPath(text, '\x08', false)), text);
  }
  // A lone "*" is displayed as "*.*", while the pattern in the next check comes back as it was
  // typed.
  EXPECT_EQ(ToText(ToPath("SRV\\SYS:\\DATA\\*", '\x08', true)), "SRV\\SYS:\\DATA\\*.*");
  EXPECT_EQ(ToText(ToPath("SRV\\SYS:\\DATA\\*.b?k", '\x08', true)), "SRV\\SYS:\\DATA\\*.b?k");
  // The text ends at the group's code: the server behind it is not shown.
  EXPECT_EQ(ToText("MS-DOS Client Pumps\x01:SRV\x01\x08"), "MS-DOS Client Pumps");
  // The pair 01h 04h turns back into a single 01h, and code 9 comes out as three dots.
  EXPECT_EQ(ToText("a\x01\x04" "b\x01\x09"), "a\x01" "b...");
}

// Set, subset and each cartridge are followed by a colon and a space, and the session number is
// left out. The date is stored as yymmdd and shown as month, day and year: 991231 becomes
// 12/31/99. An hour below ten is padded with a space, which accounts for the two spaces before
// 9:30.
TEST(TreePaths, SessionDisplayText) {
  Prefs prefs;
  struct Case {
    std::string path;
    const char* text;
  } cases[] = {
      {std::string("SET\x01?SUB\x01>CART\x01=0000000012\x01<991231\t1015000\tWeekly"),
       "SET: SUB: CART: 12/31/99 10:15 am Weekly"},
      {std::string("SET\x01?SUB\x01>C1\x01>C2\x01=0000000012\x01<000101\t0930000\tTwo tapes"),
       "SET: SUB: C1: C2: 01/01/00  9:30 am Two tapes"},
      // In daylight-saving time the stored hour is one more; the text shows the clock's hour.
      {std::string("SET\x01?SUB\x01>CART\x01=0000000003\x01<990704\t1530001\tSummer"),
       "SET: SUB: CART: 07/04/99 14:30 Summer"},
      {std::string("SET\x01?\x01>CART\x01=0000000001\x01<991231\t1015000\tx"),
       "SET: (unspecified): CART: 12/31/99 10:15 am x"},
      // A session row's own label: the date, the time and the description.
      {std::string("SUB\x01>CART\x01=0000000012\x01<991231\t1015000\tWeekly"), "12/31/99 10:15 am Weekly"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToText(c.path), c.text);
  // Switched on only after the loop, whose texts expect no seconds. The first path is then read
  // again and must show them.
  prefs.b().screen_bits |= PRF_kFileSeconds;
  EXPECT_EQ(ToText(cases[0].path), "SET: SUB: CART: 12/31/99 10:15:00 am Weekly");
}

TEST(TreePaths, ANewTextBufferHoldsTextsLongerThanThePath) {
  // Short components expand more than the 18 spare bytes of a new buffer allow for.
  const std::string path("S\x01?\x01>C\x01=1\x01<1\t1\t");
  char* text = TREE_PathToText(nullptr, path.c_str());
  ASSERT_NE(text, nullptr);
  // The path is 15 bytes long, yet this beginning alone takes 21 characters. The one-digit date
  // and time are no real ones, so only the start of the text is compared.
  EXPECT_EQ(std::string(text).rfind("S: (unspecified): C: ", 0), 0u) << text;
  std::free(text);
  // A caller's own buffer has to be sized from the path's length through this call; the text must
  // then equal the allocated one.
  std::vector<char> room(TREE_PathTextSize(path.size()));
  EXPECT_STREQ(TREE_PathToText(room.data(), path.c_str()), ToText(path).c_str());
}

TEST(TreePaths, PaneTitles) {
  SEL_TreeState()->library_window = 0;
  char* t = SEL_GetPaneTitle("", 7);
  EXPECT_STREQ(t, "Network");
  std::free(t);
  // An empty path has no name of its own, so the title depends on whether the window asked about,
  // 7, is the library window. The value is shared state and goes back to 0 afterwards.
  SEL_TreeState()->library_window = 7;
  t = SEL_GetPaneTitle(nullptr, 7);
  EXPECT_STREQ(t, "Library");
  std::free(t);
  SEL_TreeState()->library_window = 0;
  t = SEL_GetPaneTitle("SRV\x01\x08SYS\x01\x02", 7);
  EXPECT_STREQ(t, "SRV\\SYS");
  std::free(t);
}

// --- Rows ----------------------------------------------------------------------------------------------

TEST(TreeRows, PositionsHeightsAndParents) {
  Tree t({{0, 1, "Network"}, {1, 67, "SRV"}, {2, 128, "SYS"}, {2, 128, "VOL1"}, {1, 67, "PUMP"}});
  TreeWindow* r = t.record();
  EXPECT_EQ(TREE_RowHeight(r, t.at(0)), 32);
  r->min_row_height = 40;
  EXPECT_EQ(TREE_RowHeight(r, t.at(0)), 40) << "the font sets the least height";
  // Back to 16, so that each row is 32 high again. The positions below rely on it: five rows start
  // at 0, 32, 64, 96 and 128 and end at 160.
  r->min_row_height = 16;
  EXPECT_EQ(TREE_NodePosition(r, t.at(3)), 96);
  EXPECT_EQ(TREE_NodeAt(r, 96), t.at(3));
  // Row 2 covers 64 to 95, so 95 still belongs to it and 96 is already row 3.
  EXPECT_EQ(TREE_NodeAt(r, 95), t.at(2));
  EXPECT_EQ(TREE_NodeAt(r, 160), nullptr);
  TreeNode stranger{};
  // A node that is not in the list gets the position just past the last row, the full height of
  // 160.
  EXPECT_EQ(TREE_NodePosition(r, &stranger), 160);
  // Position 100 lies in "VOL1", whose parent "SRV" starts at 32. With the last argument true the
  // answer is 64, the row directly above. From the top row the answer stays 0.
  EXPECT_EQ(TREE_ParentRowPosition(r, 100, false), 32);
  EXPECT_EQ(TREE_ParentRowPosition(r, 100, true), 64);
  EXPECT_EQ(TREE_ParentRowPosition(r, 128, false), 0);
  EXPECT_EQ(TREE_ParentRowPosition(r, 0, true), 0);

  Tree files({{0, 153, ""}, {0, 153, "a"}, {0, 153, "b"}}, TREE_kTreeFiles);
  files.record()->options = TREE_kFirstNodeHidden;
  EXPECT_EQ(TREE_RowHeight(files.record(), files.at(0)), 0);
  EXPECT_EQ(TREE_NodeAt(files.record(), 0), files.at(1)) << "a hidden first node has no row";
}

TEST(TreeRows, RemovingABranchKeepsTheSelectionOnItsRow) {
  Tree t({{0, 1, "Network"}, {1, 68, "A"}, {2, 128, "a1"}, {2, 128, "a2"}, {1, 68, "B"}});
  TreeWindow* r = t.record();
  t.select(4);
  const int32_t height = r->total_height;
  TreeNode* b = t.at(4);
  // The first argument is the depth of the branch's own row, and the link is the one that follows
  // it. "a1" and "a2" are deeper and go; "B" is at depth 1 and ends the removal. Two rows of 32
  // leave the height, and the selection moves from 128 to 64 with "B".
  TREE_RemoveNodes(1, r, &t.at(1)->next);
  EXPECT_EQ(t.at(2), b);
  EXPECT_EQ(r->total_height, height - 64);
  EXPECT_EQ(r->selection, TREE_NodePosition(r, b));

  Tree stale({{0, 1, "Network"}, {1, 68, "A"}, {1, 68, "B", TREE_kStale}, {1, 68, "C"}});
  // "B" is no deeper than "A" but is marked stale, so it goes as well, and "C" behind it stays.
  TREE_RemoveNodes(1, stale.record(), &stale.at(1)->next);
  EXPECT_STREQ(stale.at(1)->name, "A");
  EXPECT_STREQ(stale.at(2)->name, "C") << "removal stops after a stale node";
}

// --- Type-ahead ------------------------------------------------------------------------------------

TEST(TreeTypeAhead, LettersWithinTheSelectedLevel) {
  Prefs prefs;
  Tree t({{0, 1, "Network"},
          {1, 68, "Alpha"},
          {2, 128, "apps"},
          {2, 128, "bin"},
          {2, 128, "Boot"},
          {1, 68, "Beta", TREE_kAttachedServer},
          {1, 68, "bravo"},
          {2, 128, "b2"}});
  TreeWindow* r = t.record();
  t.select(2);
  EXPECT_EQ(t.index_of_position(TREE_TypeAhead(r, 'b')), 3);
  t.select(3);
  EXPECT_EQ(t.index_of_position(TREE_TypeAhead(r, 'B')), 4) << "case is folded";
  t.select(4);
  EXPECT_EQ(t.index_of_position(TREE_TypeAhead(r, 'b')), 3) << "wraps within the parent, not to b2";
  EXPECT_EQ(t.index_of_position(TREE_TypeAhead(r, 'a')), 2);
  EXPECT_EQ(t.index_of_position(TREE_TypeAhead(r, 'c')), 4) << "no 'c': the last row looked at";
  t.select(1);
  EXPECT_EQ(t.index_of_position(TREE_TypeAhead(r, 'b')), 6) << "the attached server's row is passed over";
  // Key 1 is no printable character and selects nothing, just like a letter typed in an empty
  // tree.
  EXPECT_EQ(TREE_TypeAhead(r, 1), -1);
  Tree empty({});
  EXPECT_EQ(TREE_TypeAhead(empty.record(), 'a'), -1);
}

// Format 0 goes by name: "b" finds "beta.doc", and "c", which starts no name, lands on row 2
// forwards and row 0 backwards. Format 1 goes by extension: "d" finds ".doc" and "e" finds ".exe".
// In formats 2, 3 and 6 the letters tried select nothing.
TEST(TreeTypeAhead, FilesFollowTheSortFormat) {
  Prefs prefs;
  Tree t({{0, 153, "alpha.txt"}, {0, 153, "beta.doc"}, {0, 153, "delta.exe"}, {0, 153, "noext"}},
         TREE_kTreeFiles);
  TreeWindow* r = t.record();
  t.select(0);
  struct Case {
    int sort_format;
    bool backwards;
    int key;
    int row;   // -1: nothing selected
  } cases[] = {
      {0, false, 'b', 1}, {0, false, 'c', 2},  {0, true, 'c', 0},  {1, false, 'e', 2}, {1, false, 'd', 1},
      {1, false, 'n', 0}, {2, false, 'b', -1}, {3, false, 'b', -1}, {6, false, 'a', -1},
  };
  for (const Case& c : cases) {
    prefs.b().sort_format = static_cast<uint8_t>(c.sort_format);
    // Assigned for each case in both directions, so a backwards case does not carry over to the
    // next.
    prefs.b().view_bits = c.backwards ? PRF_kSortBackwards : 0;
    const int32_t at = TREE_TypeAhead(r, c.key);
    EXPECT_EQ(at < 0 ? -1 : t.index_of_position(at), c.row)
        << "sort " << c.sort_format << (c.backwards ? " backwards" : "") << " key " << char(c.key);
  }
  // The last case left format 6, where typing a letter selects nothing. Without this line the
  // check on version rows would pass for that reason alone.
  prefs.b().sort_format = 0;
  Tree versions({{0, 153, "alpha.txt"}, {1, 155, "1"}, {1, 155, "2"}}, TREE_kTreeFiles);
  versions.select(1);
  EXPECT_EQ(TREE_TypeAhead(versions.record(), '2'), -1) << "version rows end the search";
}

// --- Types and dates ----------------------------------------------------------------------------------

TEST(TreeTypes, ABackupCannotExpandNdsTsaClientsNorOpenTsaVolumes) {
  // The default flags are looked up by node type and by this shared mode. The test sets 0, then 1,
  // and compares the same types: 126 and 138 gain their missing bits in mode 1.
  SEL_TreeState()->mode = 0;
  EXPECT_EQ(TREE_DefaultFlags(126) & TREE_kExpandable, 0);
  EXPECT_EQ(TREE_DefaultFlags(138) & TREE_kOpensWindow, 0);
  EXPECT_EQ(TREE_DefaultFlags(128), 0x0048);
  SEL_TreeState()->mode = 1;
  EXPECT_EQ(TREE_DefaultFlags(126), 0x0018);
  EXPECT_EQ(TREE_DefaultFlags(138), 0x0048);
  // Back to 0, because trees built by later tests read the mode for their flags.
  SEL_TreeState()->mode = 0;
  EXPECT_STREQ(TREE_Separator(5), "\x01:");
  EXPECT_STREQ(TREE_Separator(153), "");
}

TEST(TreeDates, MostRecentAcrossTheCentury) {
  // Two-digit years from 80 to 99 count as 19xx and those from 00 to 79 as 20xx. Compared as plain
  // text, 991231 would wrongly come after 000101.
  EXPECT_LT(TREE_CompareDateKeys("991231\t2359590", "000101\t0000000"), 0);
  EXPECT_GT(TREE_CompareDateKeys("000101\t0000010", "000101\t0000000"), 0);
  EXPECT_LT(TREE_CompareDateKeys("800101\t0000000", "991231\t0000000"), 0);
  EXPECT_GT(TREE_CompareDateKeys("790101\t0000000", "800101\t0000000"), 0) << "79 is 2079";
  EXPECT_GT(TREE_CompareDateKeys("790101\t0000000", "991231\t0000000"), 0);
  EXPECT_EQ(TREE_CompareDateKeys("050607\t1234560", "050607\t1234560"), 0);
}

// The day before a first of the month depends on the calendar: 1 March goes to 29 February in 2000
// but to 28 February in 1900, which was no leap year. 1 January 2000 also takes the year back,
// from 100 to 99.
TEST(TreeDates, OneUnitOlderWithoutBorrowingExceptForDayZero) {
  struct Case {
    int y, mo, d, h, mi, s;   // years since 1900, month 0..11
    int ey, emo, ed, eh, emi, es;
  } cases[] = {
      {99, 5, 15, 10, 15, 30, 99, 5, 15, 10, 15, 29}, {99, 5, 15, 10, 15, 0, 99, 5, 15, 10, 14, 0},
      {99, 5, 15, 10, 0, 0, 99, 5, 15, 9, 0, 0},      {99, 5, 15, 0, 0, 0, 99, 5, 14, 0, 0, 0},
      {100, 2, 1, 0, 0, 0, 100, 1, 29, 0, 0, 0},      {100, 0, 1, 0, 0, 0, 99, 11, 31, 0, 0, 0},
      {0, 2, 1, 0, 0, 0, 0, 1, 28, 0, 0, 0},          {99, 4, 1, 0, 0, 0, 99, 3, 30, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ZNT_tDateTime dt;
    dt.years = static_cast<int16_t>(c.y);
    dt.month = static_cast<int16_t>(c.mo);
    dt.day = static_cast<int16_t>(c.d);
    dt.hours = static_cast<int16_t>(c.h);
    dt.minutes = static_cast<int16_t>(c.mi);
    dt.seconds = static_cast<int16_t>(c.s);
    TREE_MakeOneUnitOlder(&dt);
    EXPECT_EQ((std::vector<int>{dt.years, dt.month, dt.day, dt.hours, dt.minutes, dt.seconds}),
              (std::vector<int>{c.ey, c.emo, c.ed, c.eh, c.emi, c.es}))
        << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
  }
}

}  // namespace
}  // namespace kvadmin
