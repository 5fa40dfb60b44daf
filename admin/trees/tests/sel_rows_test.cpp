// Tree rows, scrolling and window arrangement: labels and detail texts on their own, then on
// the console's workstation trees drawn in windows of the test's own (tag boxes, connector
// grooves, icons, labels and columns, a golden picture), a tree taller than the scroll bar's
// range scrolled to its end, scrolling against a repaint, Tile and Cascade of tree windows,
// new-window and split-pane rectangles. A failing machine test prints its seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "admin/shell/att_attach.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/install.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tests/console_testing.h"
#include "admin/trees/sel_rows.h"
#include "admin/trees/sel_window.h"
#include "admin/trees/tree_node.h"
#include "netlib/nlstart/install.h"
#include "peers/tapeserver/service.h"
#include "peers/tapeserver/store.h"
#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/script.h"
#include "platform/win16/startup.h"
#include "platform/win16/user.h"

namespace kvadmin {
namespace {

using console_test::ConsoleWorkstation;
using console_test::QuitConsole;
using console_test::Helper;
using console_test::StartSteps;
using console_test::TaskHwnd;
namespace fs = std::filesystem;
constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);
constexpr char kExe[] = "C:\\KV\\KVADMIN.EXE";

// --- Nodes and records of the tests' own ------------------------------------------------------

// A record with its node list, freed with it.
struct Tree {
  TreeWindow rec{};
  Tree(uint16_t kind, uint16_t indent, uint16_t min_row, uint16_t ascent) {
    rec.tree_kind = kind;
    rec.indent_step = indent;
    rec.min_row_height = min_row;
    rec.ascent = ascent;
    rec.selection = -1;
    rec.split_ratio = 5000;
  }
  ~Tree() {
    for (TreeNode* n = rec.nodes; n != nullptr;) {
      TreeNode* next = n->next;
      std::free(n->name);
      delete n;
      n = next;
    }
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  TreeNode* Add(const char* name, uint8_t type, int depth, uint16_t flags = 0, uint8_t tag = 0) {
    TreeNode* n = new TreeNode{};
    n->name = strdup(name);
    n->type = type;
    n->depth = static_cast<int8_t>(depth);
    n->flags = static_cast<uint16_t>(flags | TREE_DefaultFlags(type));
    n->tag_state = tag;
    TreeNode** link = &rec.nodes;
    while (*link != nullptr) link = &(*link)->next;
    *link = n;
    rec.total_height += TREE_RowHeight(&rec, n);
    return n;
  }
  TreeNode* At(int i) {
    TreeNode* n = rec.nodes;
    while (n != nullptr && i-- > 0) n = n->next;
    return n;
  }
};

// The working preferences of a test without a machine (the shell's record pointed at them).
class LocalPrefs {
 public:
  LocalPrefs() : saved_(SHL_State()->prefs) {
    std::memset(&prefs_, 0, sizeof prefs_);
    PRF_tBlock& b = prefs_.block[PRF_kWorking];
    b.date_sep = '/';
    b.time_sep = ':';
    SHL_State()->prefs = &prefs_;
  }
  ~LocalPrefs() { SHL_State()->prefs = saved_; }
  PRF_tBlock& b() { return prefs_.block[PRF_kWorking]; }

 private:
  PRF_tPreferences prefs_;
  PRF_tPreferences* saved_;
};

std::string Label(const TreeNode* n, bool states) {
  char* s = SEL_RowLabel(n, states);
  std::string out = s ? s : "(null)";
  std::free(s);
  return out;
}

// --- Labels, details, icons (no machine) ----------------------------------------------------

TEST(SelRows, LabelsWithTheClientsStateWords) {
  struct Case {
    const char* name;
    uint8_t type;
    uint16_t flags;
    const char* expected;
  };
  const Case cases[] = {
      {"NAME", 90, TREE_kOffline, " NAME (passive,offline) "},
      {"ADMIN", 86, TREE_kLocal, " ADMIN (local,passive) "},
      {"WS1", 66, 0, " WS1 "},   // an active client with nothing to say
      {"FS1", 110, TREE_kUnregistered | TREE_kOffline | TREE_kReadOnly, " FS1 (TSA,unregistered) "},
      {"WS2", 70, TREE_kInvalidPassword | TREE_kOffline, " WS2 (invalid password) "},
      {"WS3", 70, TREE_kReadOnly | TREE_kOffline, " WS3 (read-only) "},
      {"WS4", 127, TREE_kOffline | TREE_kDatabaseDir, " WS4 (TSA,offline,database) "},
      {"KVDB", 149, TREE_kDatabaseDir | TREE_kOffline, " KVDB (database) "},   // not a client: no client words
      {"VOL1", 128, TREE_kLocal, " VOL1 "},
      {"", 147, 0, " (unspecified) "},
  };
  for (const Case& c : cases) {
    TreeNode n{};
    n.name = const_cast<char*>(c.name);
    n.type = c.type;
    n.flags = c.flags;
    EXPECT_EQ(Label(&n, true), c.expected) << c.name << " type " << int(c.type);
  }
  TreeNode plain{};
  plain.name = const_cast<char*>("NAME");
  plain.type = 90;
  plain.flags = TREE_kOffline;
  EXPECT_EQ(Label(&plain, false), "NAME") << "without states: the name alone";
  plain.name = const_cast<char*>("");
  EXPECT_EQ(Label(&plain, false), "(unspecified)");
}

TEST(SelRows, FileDetailTextsByFormatSortKeyAndOperation) {
  LocalPrefs prefs;
  Tree t(TREE_kTreeFiles, 24, 16, 12);
  TreeNode* f = t.Add("REPORT.TXT", TREE_kTypeFile, 0);
  U64_SetLong(&f->size, 123456);
  f->attributes = TREE_kAttrReadOnly | TREE_kAttrSystem | TREE_kAttrArchive;
  // Modified 1994-03-07 14:05:09; created 1993-12-31 08:30:00; the accessed date unknown.
  f->details.times[0] = ZNT_tDateTime{9, 5, 14, 7, 2, 94, 0, 0, 0};
  f->details.valid[0] = 1;
  f->details.times[1] = ZNT_tDateTime{0, 30, 8, 31, 11, 93, 0, 0, 0};
  f->details.valid[1] = 1;
  struct Case {
    uint8_t format, sort;
    uint32_t screen_bits;
    const char *size, *date, *time, *attributes;
  };
  const Case cases[] = {
      {0, 0, 0, "", "", "", ""},
      {15, 0, 0, "123456", " 03/07/94", "  2:05 pm", " r-s-a"},
      {15, 3, PRF_kFileSeconds, "123456", " 03/07/94", "  2:05:09 pm", " r-s-a"},
      {6, 4, 0, "", " 12/31/93", "  8:30 am", ""},   // created: the sort key's date-time
      {6, 5, 0, "", "", "", ""},                     // accessed: not known, nothing shown
      {1, 6, 0, "123456", "", "", ""},
      {8, 0, 0, "", "", "", " r-s-a"},
  };
  for (const Case& c : cases) {
    prefs.b().file_format = c.format;
    prefs.b().sort_format = c.sort;
    prefs.b().screen_bits = c.screen_bits;
    const SEL_tFileDetails d = SEL_FileDetails(&t.rec, f);
    EXPECT_EQ(d.size, c.size) << int(c.format) << "/" << int(c.sort);
    EXPECT_EQ(d.date, c.date) << int(c.format) << "/" << int(c.sort);
    EXPECT_EQ(d.time, c.time) << int(c.format) << "/" << int(c.sort);
    EXPECT_EQ(d.attributes, c.attributes) << int(c.format) << "/" << int(c.sort);
  }
  // The daylight-saving flag is passed as the time text's flags: in summer the 24-hour form.
  prefs.b().file_format = 4;
  prefs.b().sort_format = 0;
  f->details.times[0].dst = 0;
  EXPECT_EQ(SEL_FileDetails(&t.rec, f).time, "  2:05 pm");
  f->details.times[0].dst = 1;
  EXPECT_EQ(SEL_FileDetails(&t.rec, f).time, " 14:05");
  // During a restore or compare a file shows no backup details.
  SEL_TreeState()->mode = 1;
  prefs.b().file_format = 15;
  const SEL_tFileDetails r = SEL_FileDetails(&t.rec, f);
  SEL_TreeState()->mode = 0;
  EXPECT_EQ(r.size + r.date + r.time + r.attributes, "");
  // Only files have details.
  TreeNode* dir = t.Add("DOCS", TREE_kTypeDirNoSubdirs, 0);
  EXPECT_EQ(SEL_FileDetails(&t.rec, dir).size, "");
}

TEST(SelRows, DirectoryIconsWithAndWithoutExpandableBranches) {
  LocalPrefs prefs;
  const std::map<int, int> folded = {{143, 141}, {145, 141}, {144, 142}, {146, 142}, {149, 147},
                                     {151, 147}, {150, 148}, {152, 148}, {147, 147}, {153, 153}, {66, 66}};
  for (const auto& [type, without] : folded) {
    TreeNode n{};
    n.type = static_cast<uint8_t>(type);
    prefs.b().view_bits = 0;
    EXPECT_EQ(SEL_TypeIcon(&n), without) << type;
    prefs.b().view_bits = PRF_kShowExpand;
    EXPECT_EQ(SEL_TypeIcon(&n), type) << type;
  }
}

TEST(SelRows, ScrollShiftKeepsTheRangeWithin32000) {
  const std::pair<int32_t, int> cases[] = {{0, 0},     {32000, 0}, {32001, 1},    {64000, 1},
                                           {64002, 2}, {128004, 3}, {1 << 20, 6}, {0x7FFFFFFF, 17}};
  for (const auto& [height, shift] : cases) {
    EXPECT_EQ(SEL_ScrollShift(height), shift) << height;
    EXPECT_LE(height >> SEL_ScrollShift(height), 32000);
  }
}

TEST(SelRows, MakeSelectionVisibleCentresARowAtOrOutsideTheEdges) {
  // 40 rows of 16 pixels, a view of 160: the view can start anywhere from 0 to 480.
  Tree t(TREE_kTreeFiles, 24, 16, 12);
  for (int i = 0; i < 40; ++i) t.Add("F", TREE_kTypeFile, 0);
  t.rec.view_height = 160;
  t.rec.view_width = 200;
  struct Case {
    int32_t view_top, selection, expected_top;
  };
  const Case cases[] = {
      {0, 16, 0},      // inside: stays
      {32, 32, 0},     // exactly at the top: centred (as far as the start allows)
      {96, 96, 16},    // at the top again, centred
      {96, 240, 160},  // its bottom meets the view's bottom: centred
      {96, 224, 96},   // wholly inside: stays
      {0, 400, 320},   // below the view
      {400, 0, 0},     // above the view
      {0, 624, 480},   // the last row: as far as the end allows
  };
  for (const Case& c : cases) {
    t.rec.v_position = c.view_top;
    t.rec.selection = c.selection;
    SEL_MakeSelectionVisible(0, &t.rec);
    EXPECT_EQ(t.rec.v_position, c.expected_top) << c.view_top << " " << c.selection;
  }
  t.rec.selection = -1;
  t.rec.v_position = 64;
  SEL_MakeSelectionVisible(0, &t.rec);
  EXPECT_EQ(t.rec.v_position, 64) << "no selection, no scrolling";
}

TEST(SelRows, TileAndCascadeRectangles) {
  SEL_tFrame f;
  f.border_w = 4;
  f.border_h = 4;
  f.caption_h = 20;
  f.step_h = 16;
  f.step_v = 16;
  const xvt::Rect area{0, 0, 400, 600};
  // Five windows: three columns of two rows, the last column holding one window; each
  // window's outer rectangle is its cell.
  const xvt::Rect cells[5] = {{0, 0, 200, 200}, {200, 0, 400, 200}, {0, 200, 200, 400}, {200, 200, 400, 400},
                              {0, 400, 200, 600}};
  for (int k = 0; k < 5; ++k) {
    const xvt::Rect c = SEL_TileRect(area, 5, k, f);
    EXPECT_EQ(c.top - f.border_h - f.caption_h, cells[k].top) << k;
    EXPECT_EQ(c.left - f.border_w, cells[k].left) << k;
    EXPECT_EQ(c.bottom + f.border_h, cells[k].bottom) << k;
    EXPECT_EQ(c.right + f.border_w, cells[k].right) << k;
  }
  // Counts and their grids: the first window's outer right and bottom, the last one's left.
  struct Grid {
    int count, first_right, first_bottom, last_left;
  };
  const Grid grids[] = {{1, 600, 400, 0}, {2, 300, 400, 300}, {4, 300, 200, 300}, {7, 200, 134, 400}, {10, 150, 134, 450}};
  for (const Grid& g : grids) {
    const xvt::Rect first = SEL_TileRect(area, g.count, 0, f), last = SEL_TileRect(area, g.count, g.count - 1, f);
    EXPECT_EQ(first.right + f.border_w, g.first_right) << g.count;
    EXPECT_EQ(first.bottom + f.border_h, g.first_bottom) << g.count;
    EXPECT_EQ(last.left - f.border_w, g.last_left) << g.count;
  }
  // Cascade: each window one step right and down of the one before, all the same size.
  const xvt::Rect c0 = SEL_CascadeRect(area, 3, 0, f), c1 = SEL_CascadeRect(area, 3, 1, f), c2 = SEL_CascadeRect(area, 3, 2, f);
  EXPECT_EQ(c0.top, 24);
  EXPECT_EQ(c0.left, 4);
  EXPECT_EQ(c2.bottom, 396) << "the last reaches the bottom";
  EXPECT_EQ(c2.right, 596) << "the last reaches the right";
  EXPECT_EQ(c1.top - c0.top, 16);
  EXPECT_EQ(c1.left - c0.left, 16);
  EXPECT_EQ(c0.bottom - c0.top, c2.bottom - c2.top);
  EXPECT_EQ(c0.right - c0.left, c2.right - c2.left);
  // More windows than steps fit: groups that start again at the top, moved right.
  const int steps = ((372 - 8 - 20) / 16) / 2;   // 10
  const xvt::Rect again = SEL_CascadeRect(area, 25, steps, f);
  EXPECT_EQ(again.top, 24) << "a new group starts at the top";
  EXPECT_EQ(again.left, 4 + 16) << "one step right of the first group's start";
}

// --- The console on a workstation -----------------------------------------------------------

// Start-up is complete and the Attach dialog cancelled: the console goes on unattached.
bool Up() {
  if (!win::WaitFromOutside([] { return GUI_ToolBar() != 0 && GUI_SplashState() == -1 && TaskHwnd() != 0; },
                            sim::Sec(120)))
    return false;
  if (!win::WaitFromOutside([] { return ATT_OpenCount() > 0 && win::ScriptFinished(); }, sim::Sec(120))) return false;
  if (ATT_Dialog() == 0) return true;
  win::RunScript(win::Script().Click(2));
  return win::WaitFromOutside([] { return ATT_Dialog() == 0 && win::ScriptFinished(); }, sim::Sec(120)) &&
         win::ScriptFailure().empty();
}

// Attached as the supervisor (OK in the Attach dialog) and Backup begun: the Network window
// with its Backup strip is open.
bool UpWithTheNetworkWindow() {
  if (!win::WaitFromOutside([] { return GUI_ToolBar() != 0 && GUI_SplashState() == -1 && TaskHwnd() != 0; },
                            sim::Sec(120)) ||
      !win::WaitFromOutside([] { return ATT_OpenCount() > 0 && ATT_Dialog() != 0 && win::ScriptFinished(); },
                            sim::Sec(120)))
    return false;
  StartSteps(win::Script().Wait(200).Click(1));
  if (!win::WaitFromOutside([] { return SHL_IsAttached() && win::ScriptFinished(); }, sim::Sec(120))) return false;
  win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1021, 0);
  return win::WaitFromOutside([] { return SEL_TreeState()->network_window != 0 && win::ScriptFinished(); },
                              sim::Sec(600));
}

// A menu command as the menu gives it, and the console idle after it.
void MenuCommand(long id) {
  win::PostMessage(TaskHwnd(), win::WM_COMMAND, static_cast<win::WPARAM>(id), 0);
  StartSteps(win::Script().Wait(100));
  win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(120));
}

// The console's workstation beside the file server with the stand-in.
class Console {
 public:
  Console() : seed_(sim::testing::TestSeed(29)), trace_(seed_) {
    fs::create_directories(dir_.File("C/KV"));
    fs::create_directories(dir_.File("C/WINDOWS"));
  }
  const sim::testing::TempFolder& dir() const { return dir_; }

  void Run(const std::function<void()>& body) {
    sim::World world({.seed = seed_});
    net::Internetwork inet(&world);
    inet.AddNetwork(kNet);
    boot::FileServerSettings fss;
    fss.networks = {kNet};
    tapeserver::TapeServer* tape = nullptr;
    tapeserver::TapeServerConfig config;
    config.store_path = dir_.File("kvtape.db");
    { tapeserver::Store made(config.store_path); }
    fss.services = {tapeserver::StandInService(&tape, config)};
    boot::FileServerMachine server(inet, fss);
    ASSERT_TRUE(server.ok()) << server.status();
    boot::WindowsWorkstationSettings s = ConsoleWorkstation(kNet, &server.server(), dir_.File("C"), kExe);
    s.win_ini_more = "\n";
    bool done = false;
    s.win.on_started = [&] {
      EXPECT_TRUE(win::WaitFromOutside([] { return win::FindWindow("NLSTART", nullptr) != 0; }, sim::Sec(60)));
      body();
      EXPECT_TRUE(QuitConsole()) << "seed " << seed_;
      done = true;
      if (win::SessionRunning()) win::EndSession();
    };
    boot::Workstation ws(world, &inet, std::move(s));
    ASSERT_TRUE(ws.ok()) << ws.status();
    world.RunUntil([&] { return ws.finished(); }, world.Now() + sim::Sec(36000));
    EXPECT_TRUE(done) << "the test body did not finish; seed " << seed_;
  }

 private:
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  sim::testing::TempFolder dir_;
};

// A tree window of the test's own: a document window in the workspace showing one record,
// with the two scroll-bar controls, drawn and scrolled by the row module as the console's tree
// windows are (its update event draws the rows, a thumb moves to its position).
thread_local std::map<xvt::WINDOW, TreeWindow*>* t_records = nullptr;

long TreeHandler(xvt::WINDOW w, xvt::Event* ev) {
  auto it = t_records ? t_records->find(w) : decltype(t_records->end()){};
  if (t_records == nullptr || it == t_records->end()) return 0;
  TreeWindow* t = it->second;
  switch (ev->type) {
    case xvt::E_UPDATE: SEL_DrawRows(w, t, &ev->update, 0, true); break;
    case xvt::E_SIZE: SEL_SetupScrollBars(w, t); break;
    case xvt::E_CONTROL:
      if (ev->ctl.sub == xvt::CS_SCROLL && ev->ctl.action == xvt::SC_THUMB) {
        if (ev->ctl.id == TREE_kVScrollId)
          SEL_ScrollTo(w, t, t->h_position, static_cast<int32_t>(ev->ctl.pos) << t->scroll_shift);
        else
          SEL_ScrollTo(w, t, ev->ctl.pos, t->v_position);
      }
      break;
    default: break;
  }
  return 0;
}

xvt::FONT TreeFont() {
  thread_local xvt::FONT font = 0;
  if (font == 0) font = xvt::FontCreate(xvt::FAMILY_HELVETICA, xvt::STYLE_PLAIN, 9);
  return font;
}

// Opens the window on the tree's record, measures its font into the record and lays it out.
xvt::WINDOW OpenTreeWindow(std::map<xvt::WINDOW, TreeWindow*>& records, Tree& tree, const xvt::Rect& outer,
                           const char* title) {
  t_records = &records;
  const xvt::WINDOW w = xvt::CreateWin(xvt::W_DOC, outer, title, 0, GUI_Workspace(), xvt::WSF_SIZE | xvt::WSF_INVISIBLE,
                                       xvt::kAllEvents, &TreeHandler, 0);
  if (w == 0) return 0;
  TreeWindow* t = &tree.rec;
  records[w] = t;
  t->own_window = w;
  xvt::SetWinFont(w, TreeFont());
  const xvt::FontMetrics m = xvt::GetFontMetrics(w, TreeFont());
  t->min_row_height = static_cast<uint16_t>(m.ascent + m.descent + m.leading);
  t->ascent = static_cast<uint16_t>(m.ascent);
  t->total_height = 0;
  for (TreeNode* n = t->nodes; n != nullptr; n = n->next) t->total_height += TREE_RowHeight(t, n);
  t->v_bar = xvt::CreateControl(w, xvt::WC_VSCROLL, TREE_kVScrollId, xvt::Rect{0, 0, 10, 10}, "", xvt::WSF_INVISIBLE);
  t->h_bar = xvt::CreateControl(w, xvt::WC_HSCROLL, TREE_kHScrollId, xvt::Rect{0, 0, 10, 10}, "", xvt::WSF_INVISIBLE);
  SEL_UpdateColumnWidths(w, t, nullptr, 0);
  SEL_SetupScrollBars(w, t);
  xvt::ShowWin(w, true);
  xvt::BringToFront(w);
  xvt::Invalidate(w, nullptr);
  xvt::UpdateNow(w);
  return w;
}

void CloseTreeWindow(std::map<xvt::WINDOW, TreeWindow*>& records, xvt::WINDOW w) {
  xvt::CloseWindow(w);
  records.erase(w);
}

win::COLORREF Pixel(xvt::WINDOW w, int x, int y) {
  const win::HDC dc = win::GetDC(xvt::NativeHandle(w));
  const win::COLORREF c = win::GetPixel(dc, x, y);
  win::ReleaseDC(xvt::NativeHandle(w), dc);
  return c & 0xFFFFFF;
}

win::COLORREF SysPixel(int index) { return win::GetSysColor(index) & 0xFFFFFF; }

// The pixels of a window's client rectangle.
std::vector<win::COLORREF> Pixels(xvt::WINDOW w, const xvt::Rect& r) {
  std::vector<win::COLORREF> out;
  const win::HDC dc = win::GetDC(xvt::NativeHandle(w));
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) out.push_back(win::GetPixel(dc, x, y) & 0xFFFFFF);
  win::ReleaseDC(xvt::NativeHandle(w), dc);
  return out;
}

// Writes a screenshot and compares it with its golden picture (KV_UPDATE_GOLDEN=1 rewrites it).
void ExpectGolden(const sim::testing::TempFolder& dir, const char* name) {
  console_test::ExpectScreen(dir.File(name), std::string(KV_ADMIN_GOLDEN) + "/" + name);
}

// A network tree as a backup shows it: the root, a client of each kind of state, a volume with
// directories, and files with details, in every tag state.
void FillNetworkTree(Tree& t) {
  t.Add("Network", 1, 0, TREE_kExpanded, TREE_kTaggedHoldsUntagged);
  t.Add("ADMIN", 87, 1, TREE_kLocal | TREE_kExpanded, TREE_kUntaggedHoldsTagged);
  t.Add("SYS", 129, 2, 0, TREE_kUntaggedHoldsTagged);
  t.Add("DATA", 129, 2, TREE_kTagChanged, TREE_kTagged);
  t.Add("WS1PUMP", 66, 1, 0, TREE_kTagged);
  t.Add("NAME", 90, 1, TREE_kOffline | TREE_kAttention, TREE_kUntagged);
  t.Add("FS1", 110, 1, TREE_kUnregistered | TREE_kAttention, TREE_kTagged);
}

TEST(SelRowsOnScreen, RowsTagBoxesGroovesAndColumns) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    std::map<xvt::WINDOW, TreeWindow*> records;
    PRF_tBlock* p = PRF_Working();
    ASSERT_NE(p, nullptr);
    p->file_format = 15;
    p->view_bits |= PRF_kShowExpand;
    // The Network window's indent (a full icon); a directory window's files (3/4 icon).
    Tree net(TREE_kTreeNetwork, TREE_IndentStep(TREE_kTreeNetwork), 0, 0);
    FillNetworkTree(net);
    Tree files(TREE_kTreeFiles, TREE_IndentStep(TREE_kTreeFiles), 0, 0);
    const char* names[] = {"AUTOEXEC.BAT", "CONFIG.SYS", "COMMAND.COM", "README.TXT"};
    for (int i = 0; i < 4; ++i) {
      TreeNode* f = files.Add(names[i], TREE_kTypeFile, 0, i == 3 ? TREE_kTagChanged : 0, static_cast<uint8_t>(i % 2));
      U64_SetLong(&f->size, 100u + 1000u * static_cast<uint32_t>(i * i * i));
      f->attributes = static_cast<uint16_t>(i == 2 ? TREE_kAttrReadOnly | TREE_kAttrArchive : TREE_kAttrArchive);
      f->details.times[0] = ZNT_tDateTime{0, static_cast<int16_t>(10 + i), static_cast<int16_t>(9 + i), 12, 4, 94, 0, 0, 0};
      f->details.valid[0] = 1;
    }
    xvt::WINDOW wn = 0, wf = 0;
    h.Do([&] {
      wn = OpenTreeWindow(records, net, xvt::Rect{4, 4, 300, 330}, "Network");
      wf = OpenTreeWindow(records, files, xvt::Rect{150, 200, 300, 636}, "C:\\");
    });
    ASSERT_NE(wn, 0u);
    ASSERT_NE(wf, 0u);
    const int ni = net.rec.indent_step;
    // Tag boxes: the icons by state, changed form and row height.
    EXPECT_EQ(SEL_TagBoxIcon(&net.rec, net.At(0)), 170 + 6) << "tagged with exceptions";
    EXPECT_EQ(SEL_TagBoxIcon(&net.rec, net.At(3)), 170 + 2 + 1) << "tagged, changed";
    EXPECT_EQ(SEL_TagBoxIcon(&net.rec, net.At(5)), 170) << "not tagged";
    TreeNode untaggable{};
    untaggable.type = 128;
    EXPECT_EQ(SEL_TagBoxIcon(&net.rec, &untaggable), 178) << "no tag box";
    Tree tall(TREE_kTreeNetwork, 32, 20, 16), taller(TREE_kTreeNetwork, 32, 24, 18);
    TreeNode tagged{};
    tagged.flags = TREE_kTaggable;
    tagged.tag_state = TREE_kUntaggedHoldsTagged;
    EXPECT_EQ(SEL_TagBoxIcon(&tall.rec, &tagged), 179 + 4) << "20-pixel boxes from a 20-pixel row";
    EXPECT_EQ(SEL_TagBoxIcon(&taller.rec, &tagged), 188 + 4) << "24-pixel boxes from a 24-pixel row";
    // Widths: the label column holds the widest row; the file columns their texts; the total
    // width their sum.
    int widest = 0;
    for (TreeNode* n = net.rec.nodes; n != nullptr; n = n->next) widest = std::max<int>(widest, n->label_width);
    EXPECT_EQ(net.rec.column_widths[0], widest);
    EXPECT_EQ(net.At(2)->label_width, (2 + 2) * ni + xvt::TextWidth(wn, " SYS "));
    EXPECT_EQ(net.rec.total_width, widest) << "no file columns in the Network tree";
    const int fi = files.rec.indent_step;
    EXPECT_EQ(files.At(0)->label_width, fi + xvt::TextWidth(wf, " AUTOEXEC.BAT ")) << "a plain row: tag column only";
    EXPECT_EQ(files.rec.column_widths[1], xvt::TextWidth(wf, "27100"));
    int sum = 0;
    for (uint16_t w : files.rec.column_widths) sum += w;
    EXPECT_EQ(files.rec.total_width, sum);
    EXPECT_GT(files.rec.column_widths[4], 0);
    // Connector grooves at the client level: the line from the root runs through every client
    // row but the last, which has it from its top to its middle only.
    const int gx = ni + ni / 2 - 2;   // level 1's line: (0 + 1) x indent + indent / 2 - 2
    int32_t top_admin = TREE_NodePosition(&net.rec, net.At(1)), top_fs1 = TREE_NodePosition(&net.rec, net.At(6));
    const int h_admin = TREE_RowHeight(&net.rec, net.At(1)), h_fs1 = TREE_RowHeight(&net.rec, net.At(6));
    std::vector<win::COLORREF> stripes_mid, stripes_below_last;
    win::COLORREF bottom_of_admin = 0, right_of_corner = 0;
    h.Do([&] {
      for (int k = 0; k < 4; ++k) stripes_mid.push_back(Pixel(wn, gx + k, top_admin + 2));
      bottom_of_admin = Pixel(wn, gx + 1, top_admin + h_admin - 1);
      for (int k = 0; k < 4; ++k) stripes_below_last.push_back(Pixel(wn, gx + k, top_fs1 + h_fs1 - 2));
      right_of_corner = Pixel(wn, gx + 8, top_fs1 + h_fs1 / 2 - 2);
    });
    const int groove[4] = {win::COLOR_BTNSHADOW, win::COLOR_BTNFACE, win::COLOR_BTNSHADOW, win::COLOR_BTNTEXT};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(stripes_mid[k], SysPixel(groove[k])) << "stripe " << k;
    EXPECT_EQ(bottom_of_admin, SysPixel(win::COLOR_BTNFACE)) << "the line runs on past a client with more below";
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(stripes_below_last[k], SysPixel(win::COLOR_WINDOW)) << "the last client: no line below its middle";
    EXPECT_EQ(right_of_corner, SysPixel(win::COLOR_BTNSHADOW)) << "the horizontal groove towards the icon";
    // The selected row in the selection colours when its window is in front; the attention
    // client's label in gray.
    SEL_TreeState()->front_split = wn;
    net.rec.selection = TREE_NodePosition(&net.rec, net.At(4));
    h.Do([&] {
      xvt::Invalidate(wn, nullptr);
      xvt::UpdateNow(wn);
    });
    EXPECT_EQ(Pixel(wn, 2, net.rec.selection + 2), SysPixel(win::COLOR_HIGHLIGHT));
    EXPECT_EQ(Pixel(wn, 2, TREE_NodePosition(&net.rec, net.At(5)) + 2), SysPixel(win::COLOR_WINDOW));
    // A left pane whose file pane has the focus frames its selection instead.
    net.rec.pane_mode = TREE_kLeftPane;
    SEL_TreeState()->front_split = wf;
    h.Do([&] {
      xvt::Invalidate(wn, nullptr);
      xvt::UpdateNow(wn);
    });
    EXPECT_EQ(Pixel(wn, 2, net.rec.selection), SysPixel(win::COLOR_HIGHLIGHT)) << "the frame";
    EXPECT_EQ(Pixel(wn, 0, net.rec.selection + 2), SysPixel(win::COLOR_HIGHLIGHT)) << "the frame";
    EXPECT_EQ(Pixel(wn, 2, net.rec.selection + 2), SysPixel(win::COLOR_WINDOW)) << "inside it";
    net.rec.pane_mode = TREE_kStandAlone;
    SEL_TreeState()->front_split = wn;
    h.Do([&] {
      xvt::Invalidate(wn, nullptr);
      xvt::UpdateNow(wn);
    });
    // The collapsed Network root (icon 0) has its icon too.
    int root_icon_pixels = 0;
    h.Do([&] {
      net.At(0)->type = 0;
      xvt::Invalidate(wn, nullptr);
      xvt::UpdateNow(wn);
      for (win::COLORREF px : Pixels(wn, xvt::Rect{0, static_cast<int16_t>(ni), 32, static_cast<int16_t>(2 * ni)}))
        root_icon_pixels += px != SysPixel(win::COLOR_WINDOW);
      net.At(0)->type = 1;
      xvt::Invalidate(wn, nullptr);
      xvt::UpdateNow(wn);
    });
    EXPECT_GT(root_icon_pixels, 100);
    // Drawing one row leaves the window's drawing unclipped for what comes after it.
    win::COLORREF after = 0, after_box = 0;
    h.Do([&] {
      SEL_DrawTagBox(wn, &net.rec, net.At(0), 0, false);
      xvt::DrawFilledRect(wn, xvt::Rect{100, 100, 104, 104}, 0xFF00FF);
      after_box = Pixel(wn, 102, 102);
      SEL_DrawRow(wn, &net.rec, net.At(0), 0xFFFFFF, 0, 0, TREE_RowHeight(&net.rec, net.At(0)), net.rec.view_width);
      xvt::DrawFilledRect(wn, xvt::Rect{100, 100, 104, 104}, 0x00FFFF);
      after = Pixel(wn, 102, 102);
      xvt::Invalidate(wn, nullptr);
      xvt::UpdateNow(wn);
    });
    EXPECT_EQ(after_box, xvt::NativeColor(0xFF00FF) & 0xFFFFFF);
    EXPECT_EQ(after, xvt::NativeColor(0x00FFFF) & 0xFFFFFF);
    // Labels: an attention client's in gray, another client's in the window text colour.
    auto count_colour = [&](TreeNode* n, int index) {
      const int32_t top = TREE_NodePosition(&net.rec, n);
      const int level = SEL_RowLevel(&net.rec, n);
      const xvt::Rect label{static_cast<int16_t>(top), static_cast<int16_t>((level + 2) * ni),
                            static_cast<int16_t>(top + TREE_RowHeight(&net.rec, n)),
                            static_cast<int16_t>((level + 2) * ni + 60)};
      int count = 0;
      h.Do([&] {
        for (win::COLORREF px : Pixels(wn, label)) count += px == SysPixel(index);
      });
      return count;
    };
    EXPECT_GT(count_colour(net.At(5), win::COLOR_GRAYTEXT), 0) << "NAME (passive,offline) in gray";
    EXPECT_EQ(count_colour(net.At(5), win::COLOR_WINDOWTEXT), 0);
    EXPECT_GT(count_colour(net.At(1), win::COLOR_WINDOWTEXT), 0);
    ExpectGolden(c.dir(), "tree_rows.png");
    h.Do([&] {
      SEL_TreeState()->front_split = 0;
      CloseTreeWindow(records, wn);
      CloseTreeWindow(records, wf);
    });
    t_records = nullptr;
  });
}

// Appends a record to the console's list of tree windows, as opening a window does.
void Append(TreeWindow* rec) {
  TreeWindow** link = &SEL_TreeState()->windows;
  while (*link != nullptr) link = &(*link)->next;
  *link = rec;
}

// The file names of a record in list order.
std::vector<std::string> Names(const TreeWindow& rec) {
  std::vector<std::string> out;
  for (const TreeNode* n = rec.nodes; n != nullptr; n = n->next) out.push_back(n->name);
  return out;
}

TEST(SelRowsOnScreen, ViewCommandsMeasureAgainAndResortTheFileLists) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    std::map<xvt::WINDOW, TreeWindow*> records;
    PRF_tBlock* p = PRF_Working();
    ASSERT_NE(p, nullptr);
    p->file_format = 0;
    p->sort_format = 0;
    Tree files(TREE_kTreeFiles, TREE_IndentStep(TREE_kTreeFiles), 0, 0);
    const std::pair<const char*, uint32_t> list[] = {{"A.TXT", 300}, {"B.TXT", 10}, {"C.TXT", 7000}, {"D.TXT", 45}};
    for (const auto& [name, size] : list) {
      TreeNode* f = files.Add(name, TREE_kTypeFile, 0);
      U64_SetLong(&f->size, size);
      f->details.times[0] = ZNT_tDateTime{0, 0, 10, 1, 0, 95, 0, 0, 0};
      f->details.valid[0] = 1;
    }
    Append(&files.rec);
    xvt::WINDOW w = 0;
    h.Do([&] { w = OpenTreeWindow(records, files, xvt::Rect{10, 10, 200, 400}, "Files"); });
    ASSERT_NE(w, 0u);
    const uint16_t names_only = files.rec.total_width;
    EXPECT_EQ(files.rec.column_widths[1] + files.rec.column_widths[2], 0);
    // All File Details: the file lists are measured again, with every column.
    h.Do([&] { SHL_DispatchCommand(SHL_State()->task, 1203, false, false); });
    EXPECT_EQ(p->file_format, 15);
    EXPECT_GT(files.rec.column_widths[1], 0);
    EXPECT_GT(files.rec.column_widths[4], 0);
    EXPECT_GT(files.rec.total_width, names_only);
    h.Do([&] { SHL_DispatchCommand(SHL_State()->task, 1202, false, false); });
    EXPECT_EQ(files.rec.total_width, names_only) << "Name: the columns go again";
    // Sort by Size, then Backwards: the list in size order, then in the reverse order.
    h.Do([&] { SHL_DispatchCommand(SHL_State()->task, 1208, false, false); });
    const std::vector<std::string> by_size = Names(files.rec);
    EXPECT_TRUE(by_size == (std::vector<std::string>{"B.TXT", "D.TXT", "A.TXT", "C.TXT"}) ||
                by_size == (std::vector<std::string>{"C.TXT", "A.TXT", "D.TXT", "B.TXT"}))
        << by_size[0] << " " << by_size[1] << " " << by_size[2] << " " << by_size[3];
    h.Do([&] { SHL_DispatchCommand(SHL_State()->task, 1210, false, false); });
    std::vector<std::string> backwards = Names(files.rec);
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(backwards, by_size);
    h.Do([&] {
      SEL_TreeState()->windows = nullptr;
      CloseTreeWindow(records, w);
    });
    t_records = nullptr;
  });
}

TEST(SelRowsOnScreen, ATreeTallerThanTheScrollRangeScrollsToItsLastRow) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    std::map<xvt::WINDOW, TreeWindow*> records;
    // 2,501 files in rows of 17 pixels: 42,517 pixels, an odd height that the shift does not
    // divide, in a view of even height (where dropping the shifted-out pixels of both would
    // leave the last pixel row out of reach).
    Tree t(TREE_kTreeFiles, TREE_IndentStep(TREE_kTreeFiles), 0, 0);
    for (int i = 0; i < 2501; ++i) t.Add(("F" + std::to_string(i) + ".DAT").c_str(), TREE_kTypeFile, 0);
    xvt::WINDOW w = 0;
    int native_max = 0;
    h.Do([&] {
      w = OpenTreeWindow(records, t, xvt::Rect{10, 10, 300, 300}, "Tall");
      t.rec.min_row_height = 17;
      t.rec.total_height = 0;
      for (TreeNode* n = t.rec.nodes; n != nullptr; n = n->next) t.rec.total_height += TREE_RowHeight(&t.rec, n);
      SEL_SetupScrollBars(w, &t.rec);
      if (t.rec.view_height % 2 != 0) xvt::MoveWin(w, xvt::Rect{10, 10, 301, 300});
      int lo = 0;
      win::GetScrollRange(xvt::NativeHandle(t.rec.v_bar), win::SB_CTL, &lo, &native_max);
    });
    ASSERT_NE(w, 0u);
    ASSERT_EQ(t.rec.total_height, 2501 * 17);
    ASSERT_EQ(t.rec.view_height % 2, 0);
    EXPECT_EQ(t.rec.scroll_shift, 1);
    EXPECT_LE(native_max, 32000);
    EXPECT_NE(t.rec.v_bar_left, 0) << "a vertical bar";
    // The thumb dragged to the end of its track.
    h.Do([&] {
      win::SendMessage(xvt::NativeHandle(w), win::WM_VSCROLL, win::SB_THUMBPOSITION,
                       win::MAKELONG(static_cast<win::WORD>(native_max), xvt::NativeHandle(t.rec.v_bar)));
      win::UpdateWindow(xvt::NativeHandle(w));
    });
    EXPECT_EQ(t.rec.v_position, t.rec.total_height - t.rec.view_height) << "the view ends with the tree";
    TreeNode* last = t.At(2500);
    EXPECT_EQ(TREE_NodeAt(&t.rec, t.rec.v_position + t.rec.view_height - 1), last) << "the last row at the bottom";
    EXPECT_EQ(xvt::GetScrollPos(t.rec.v_bar, 0), native_max) << "the thumb stays at the end";
    // Positions outside the tree are kept within it.
    SEL_SetScrollPos(w, &t.rec, -50, t.rec.total_height * 2);
    EXPECT_EQ(t.rec.h_position, 0);
    EXPECT_EQ(t.rec.v_position, t.rec.total_height - t.rec.view_height);
    h.Do([&] { CloseTreeWindow(records, w); });
    t_records = nullptr;
  });
}

TEST(SelRowsOnScreen, ScrollingMovesPixelsAsARepaintDrawsThem) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    std::map<xvt::WINDOW, TreeWindow*> records;
    Tree t(TREE_kTreeNetwork, TREE_IndentStep(TREE_kTreeNetwork), 0, 0);
    t.Add("Network", 1, 0, TREE_kExpanded, TREE_kTaggedHoldsUntagged);
    for (int i = 0; i < 30; ++i) {
      t.Add(("CLIENT" + std::to_string(i)).c_str(), static_cast<uint8_t>(66 + (i % 3) * 20), 1, 0, static_cast<uint8_t>(i % 4));
      if (i % 5 == 0) t.Add("SYS", 128, 2, 0, TREE_kTagged);
    }
    // Long names, so that the tree is wider than the window too.
    t.Add("A-CLIENT-WITH-A-NAME-FAR-WIDER-THAN-THE-WINDOW-ITSELF", 66, 1);
    xvt::WINDOW w = 0;
    struct Move {
      int32_t x, y;
    };
    const Move moves[] = {{0, 40}, {0, 75}, {0, 20}, {24, 20}, {10, 300}, {0, 0}};
    for (const Move& m : moves) {
      std::vector<win::COLORREF> scrolled, repainted;
      h.Do([&] {
        if (w == 0) w = OpenTreeWindow(records, t, xvt::Rect{10, 10, 260, 260}, "Scrolled");
        const xvt::Rect area{static_cast<int16_t>(t.rec.pane_height), 0,
                             static_cast<int16_t>(t.rec.pane_height + t.rec.view_height),
                             static_cast<int16_t>(t.rec.view_width)};
        SEL_ScrollTo(w, &t.rec, m.x, m.y);
        win::UpdateWindow(xvt::NativeHandle(w));
        scrolled = Pixels(w, area);
        xvt::Invalidate(w, nullptr);
        xvt::UpdateNow(w);
        repainted = Pixels(w, area);
      });
      ASSERT_NE(w, 0u);
      EXPECT_EQ(t.rec.v_position, m.y);
      EXPECT_EQ(t.rec.h_position, m.x);
      EXPECT_TRUE(scrolled == repainted) << "scrolled to " << m.x << "," << m.y << " differs from its repaint";
    }
    EXPECT_NE(t.rec.h_bar_top, 0) << "both bars";
    EXPECT_NE(t.rec.v_bar_left, 0);
    win::COLORREF square = 0;
    h.Do([&] { square = Pixel(w, t.rec.v_bar_left + 2, t.rec.h_bar_top + 2); });
    EXPECT_EQ(square, SysPixel(win::COLOR_SCROLLBAR)) << "the square between the bars";
    h.Do([&] { CloseTreeWindow(records, w); });
    t_records = nullptr;
  });
}

TEST(SelRowsOnScreen, TileFiveWindowsCascadeAndTheNextWindowsPlace) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    std::map<xvt::WINDOW, TreeWindow*> records;
    SEL_tTreeState* st = SEL_TreeState();
    const SEL_tFrame f = SEL_FrameMetrics();
    // Four stand-alone tree windows and one split window (its two panes count once).
    std::vector<std::unique_ptr<Tree>> trees;
    std::vector<xvt::WINDOW> tops;
    xvt::Rect first{};
    h.Do([&] {
      SEL_GetNewPaneRect(SHL_State()->task, &first);
      for (int i = 0; i < 4; ++i) {
        trees.push_back(std::make_unique<Tree>(i == 0 ? TREE_kTreeNetwork : TREE_kTreeDirectories, 24, 0, 0));
        trees.back()->Add("ROOT", i == 0 ? 1 : 145, 0);
        xvt::Rect r;
        SEL_GetNewPaneRect(SHL_State()->task, &r);
        const xvt::WINDOW w = OpenTreeWindow(records, *trees.back(), r, ("Tree " + std::to_string(i)).c_str());
        if (i == 0) st->network_window = w;
        tops.push_back(w);
        Append(&trees.back()->rec);
      }
      xvt::Rect r;
      SEL_GetNewPaneRect(SHL_State()->task, &r);
      const xvt::WINDOW split = xvt::CreateWin(xvt::W_DOC, r, "Split", 0, GUI_Workspace(), xvt::WSF_SIZE, xvt::kAllEvents,
                                               nullptr, 0);
      tops.push_back(split);
      for (int pane = 1; pane <= 2; ++pane) {
        trees.push_back(std::make_unique<Tree>(pane == 1 ? TREE_kTreeDirectories : TREE_kTreeFiles, 24, 0, 0));
        TreeWindow& rec = trees.back()->rec;
        rec.pane_mode = static_cast<uint16_t>(pane);
        rec.own_window = xvt::CreateWin(xvt::W_NOBORDER, xvt::Rect{0, 0, 50, 50}, "", 0, split, 0, 0, nullptr, 0);
        Append(&rec);
      }
    });
    // The first window's place: one step in from the document area's corner; each next one a
    // step right and down of the window opened before it.
    const xvt::Rect doc = xvt::GetClientRect(GUI_Workspace());
    EXPECT_EQ(first.left, f.step_h);
    EXPECT_EQ(first.top, f.step_v);
    EXPECT_EQ(first.right, doc.right - f.step_h);
    EXPECT_EQ(first.bottom, doc.bottom - f.step_v);
    const xvt::Rect o0 = xvt::GetOuterRect(tops[0]), o1 = xvt::GetOuterRect(tops[1]);
    EXPECT_EQ(o1.left - o0.left, f.step_h);
    EXPECT_EQ(o1.top - o0.top, f.step_v);
    EXPECT_LE(o1.right, doc.right) << "kept inside the document area";
    EXPECT_LE(o1.bottom, doc.bottom);
    // Tile: 3 columns of 2 rows in list order.
    h.Do([&] {
      win::ShowWindow(xvt::NativeHandle(tops[2]), win::SW_MAXIMIZE);
      SEL_TileWindows();
    });
    const std::vector<xvt::WINDOW>& order = tops;
    const int W = doc.right, H = doc.bottom;
    for (int k = 0; k < 5; ++k) {
      const xvt::Rect o = xvt::GetOuterRect(order[k]);
      const int column = k / 2, row = k % 2;
      EXPECT_EQ(o.left, W * column / 3) << k;
      EXPECT_EQ(o.right, W - W * (3 - column - 1) / 3) << k;
      EXPECT_EQ(o.top, H * row / 2) << k;
      EXPECT_EQ(o.bottom, H - H * (2 - row - 1) / 2) << k;
    }
    EXPECT_FALSE(win::IsZoomed(xvt::NativeHandle(tops[2]))) << "a maximized window is restored first";
    // Cascade: steps right and down in list order, the last one in front.
    h.Do([] { SEL_CascadeWindows(); });
    for (int k = 1; k < 5; ++k) {
      const xvt::Rect a = xvt::GetOuterRect(order[k - 1]), b = xvt::GetOuterRect(order[k]);
      EXPECT_EQ(b.left - a.left, f.step_h) << k;
      EXPECT_EQ(b.top - a.top, f.step_v) << k;
      EXPECT_EQ(b.right - b.left, a.right - a.left) << k;
    }
    EXPECT_EQ(xvt::GetOuterRect(order[4]).bottom, doc.bottom) << "the last reaches the bottom";
    // Without the Network window neither arranges anything.
    const xvt::Rect before = xvt::GetOuterRect(order[0]);
    h.Do([&] {
      st->network_window = 0;
      SEL_TileWindows();
    });
    EXPECT_EQ(xvt::GetOuterRect(order[0]).left, before.left);
    h.Do([&] {
      st->windows = nullptr;
      for (auto& t : trees)
        if (t->rec.pane_mode != TREE_kStandAlone) t->rec.own_window = 0;
      for (xvt::WINDOW w : tops) {
        if (records.count(w)) CloseTreeWindow(records, w);
        else xvt::CloseWindow(w);
      }
    });
    t_records = nullptr;
  });
}

TEST(SelRowsOnScreen, SplitPaneRectanglesKeepTheSplitterInside) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    std::vector<xvt::Rect> got;
    int width = 0, pane_h = 0;
    h.Do([&] {
      const xvt::WINDOW split = xvt::CreateWin(xvt::W_DOC, xvt::Rect{10, 10, 310, 410}, "Split", 0, GUI_Workspace(),
                                               xvt::WSF_SIZE, xvt::kAllEvents, nullptr, 0);
      const xvt::WINDOW pane = xvt::CreateWin(xvt::W_NOBORDER, xvt::Rect{0, 0, 30, 392}, "", 0, split, 0, 0, nullptr, 0);
      width = xvt::GetClientRect(split).right;
      pane_h = 30;
      TreeWindow left{};
      left.indent_step = 24;
      left.pane_window = pane;
      for (int ratio : {5000, 0, 10000, 2500})
        for (bool right : {false, true}) {
          xvt::Rect r;
          SEL_GetSplitPaneRect(split, &left, &r, right, ratio);
          got.push_back(r);
        }
      xvt::Rect r;
      SEL_GetSplitPaneRect(split, nullptr, &r, false, 0);
      got.push_back(r);
      xvt::CloseWindow(split);
    });
    const int w = 5 * static_cast<int>(xvt::GetAttr(xvt::ATTR_FRAME_WIDTH));
    const int a = 24 + static_cast<int>(xvt::GetAttr(xvt::ATTR_TEXT_WIDTH));
    const int half = width * 5000 / 10000 - w / 2;
    ASSERT_EQ(got.size(), 9u);
    EXPECT_EQ(got[0].top, pane_h) << "below the button pane";
    EXPECT_EQ(got[0].right, half);
    EXPECT_EQ(got[1].left, half + w) << "the splitter between the panes";
    EXPECT_EQ(got[1].right, width);
    EXPECT_EQ(got[2].right, a) << "ratio 0: an indent step and a scroll bar from the left";
    EXPECT_EQ(got[5].left, width - a) << "ratio 10000: as far from the right";
    EXPECT_EQ(got[6].right, width * 2500 / 10000 - w / 2);
    EXPECT_EQ(got[8].right, 0) << "without a record nothing keeps the splitter in";
    EXPECT_EQ(got[8].top, 0);
  });
}

TEST(SelRowsOnScreen, APaneReleasedMakesItsTreeCurrentAndFitsItsParent) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(Up());
    Helper h;
    SEL_tTreeState* st = SEL_TreeState();
    xvt::WINDOW first = 0, second = 0;
    TreeWindow *a = nullptr, *b = nullptr;
    h.Do([&] {
      // Without tree windows a pane leaves the current tree alone.
      const xvt::WINDOW lone = xvt::CreateWin(xvt::W_PLAIN, xvt::Rect{0, 0, 20, 20}, "", 0, GUI_Workspace(), 0, 0, nullptr, 0);
      GUI_SetCurrentTree(lone);
      xvt::CloseWindow(lone);
      first = SEL_OpenMatchList("Matches 1");
      second = SEL_OpenMatchList("Matches 2");
      a = SEL_RecordOf(first);
      b = SEL_RecordOf(second);
      if (a && b) {
        xvt::ShowWin(first, true);
        xvt::ShowWin(second, true);
        xvt::BringToFront(second);
      }
    });
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a->pane_window, 0u) << "a match list has a button pane";
    st->current = b;
    // A press on the first window's pane captures the mouse; its release makes that tree
    // current and brings its window to the front.
    xvt::Event press, release;
    press.type = xvt::E_MOUSE_DOWN;
    release.type = xvt::E_MOUSE_UP;
    win::HWND captured = 0;
    h.Do([&] {
      GUI_TrackPaneMouse(a->pane_window, &press);
      captured = win::GetCapture();
      GUI_TrackPaneMouse(a->pane_window, &release);
    });
    EXPECT_EQ(captured, xvt::NativeHandle(a->pane_window));
    EXPECT_EQ(win::GetCapture(), 0) << "released";
    EXPECT_EQ(st->current, a);
    EXPECT_EQ(win::GetTopWindow(xvt::NativeHandle(GUI_Workspace())), xvt::NativeHandle(first)) << "in front";
    // A release without a press before it changes nothing.
    h.Do([&] { GUI_TrackPaneMouse(b->pane_window, &release); });
    EXPECT_EQ(st->current, a);
    // Fitting a child to its parent: the full client width, its height kept.
    xvt::Rect fitted{}, parent{};
    h.Do([&] {
      const xvt::WINDOW child = xvt::CreateWin(xvt::W_PLAIN, xvt::Rect{5, 30, 25, 60}, "", 0, first, 0, 0, nullptr, 0);
      GUI_FitToParent(child);
      fitted = xvt::GetOuterRect(child);
      parent = xvt::GetClientRect(first);
      xvt::CloseWindow(child);
      xvt::CloseWindow(second);
      xvt::CloseWindow(first);
    });
    EXPECT_EQ(fitted.left, 0);
    EXPECT_EQ(fitted.right, parent.right);
    EXPECT_EQ(fitted.top, 5);
    EXPECT_EQ(fitted.bottom, 25);
  });
}

TEST(SelRowsOnScreen, WindowTileAndCascadeArrangeTheNetworkAndLibraryWindows) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(UpWithTheNetworkWindow());
    Helper h;
    xvt::WINDOW library = 0;
    h.Do([&] { library = SEL_OpenSessionList(nullptr); });
    ASSERT_NE(library, 0u);
    const xvt::WINDOW network = SEL_TreeState()->network_window;
    const xvt::Rect doc = xvt::GetClientRect(GUI_Workspace());
    const SEL_tFrame f = SEL_FrameMetrics();
    // Window > Tile: two windows side by side, the Network window (opened first) on the left.
    MenuCommand(1222);
    const xvt::Rect n = xvt::GetOuterRect(network), l = xvt::GetOuterRect(library);
    EXPECT_EQ(n.left, 0);
    EXPECT_EQ(n.top, 0);
    EXPECT_EQ(n.right, doc.right / 2);
    EXPECT_EQ(n.bottom, doc.bottom);
    EXPECT_EQ(l.left, doc.right / 2);
    EXPECT_EQ(l.right, doc.right);
    // Window > Cascade: the Library window a step right of and below the Network window, in front.
    MenuCommand(1221);
    const xvt::Rect n2 = xvt::GetOuterRect(network), l2 = xvt::GetOuterRect(library);
    EXPECT_EQ(n2.left, 0);
    EXPECT_EQ(n2.top, 0);
    EXPECT_EQ(l2.left - n2.left, f.step_h);
    EXPECT_EQ(l2.top - n2.top, f.step_v);
    EXPECT_EQ(l2.bottom, doc.bottom);
    EXPECT_EQ(win::GetTopWindow(xvt::NativeHandle(GUI_Workspace())), xvt::NativeHandle(library));
  });
}

}  // namespace
}  // namespace kvadmin
