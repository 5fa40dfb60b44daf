// The trees filled from the stand-in and tagged through its rule set, with KVAdmin on a Windows
// workstation beside the file server (and, where a test says so, a pump's workstation serving
// KVPumpW): the Network tree with the attached server first, a pump browsed down to its files,
// the tag edge cases, Undo and Redo of a tag, a failed rule, redirection sets, the Library's
// sessions, and this workstation's own disks. A failing test prints its seed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "admin/shell/att_attach.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/install.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tests/console_testing.h"
#include "admin/trees/pump_world.h"
#include "admin/trees/sel_tag.h"
#include "admin/trees/sel_window.h"
#include "admin/trees/tests/tree_lib_cases.h"
#include "admin/trees/tree_fill.h"
#include "admin/trees/tree_media.h"
#include "admin/trees/tree_node.h"
#include "common/station/pcp_station.h"
#include "netlib/nlstart/install.h"
#include "peers/tapeserver/service.h"
#include "peers/tapeserver/store.h"
#include "peers/tapeserver/tape_server.h"
#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/script.h"
#include "platform/win16/startup.h"
#include "platform/win16/user.h"

namespace kvadmin {
namespace {

using console_test::ConsoleWorkstation;
using console_test::Helper;
using console_test::RunSteps;
using console_test::TaskHwnd;
namespace fs = std::filesystem;
using testing::Enc;
using testing::Readable;
using testing::RecordOf;
using testing::Row;
constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);
constexpr char kExe[] = "C:\\KV\\KVADMIN.EXE";
constexpr win::WORD kDown = 0x28;

// The console's workstation beside the file server with the stand-in; `pump_disk` (when not
// empty) is the C: of a pump's workstation serving WS1PUMP.
class World {
 public:
  World() : seed_(sim::testing::TestSeed(29)), trace_(seed_) {
    fs::create_directories(dir_.File("C/KV"));
    fs::create_directories(dir_.File("C/WINDOWS"));
  }
  void Put(const std::string& rel, const std::string& content) {
    fs::create_directories(fs::path(dir_.File(rel)).parent_path());
    std::ofstream(dir_.File(rel), std::ios::binary) << content;
  }
  const sim::testing::TempFolder& dir() const { return dir_; }

  tapeserver::TapeServer* tape = nullptr;
  tapeserver::TapeServerConfig config;
  std::string pump_disk;                   // relative to the run's folder
  std::vector<boot::Drive> drives;         // more drives of the console's workstation
  std::string autoexec;                    // the console's AUTOEXEC.BAT (empty: just WIN)
  std::function<void(tapeserver::TapeServer&)> fixture;

  // Starts everything; the body runs once the console is up with its Attach dialog closed.
  void Run(const std::function<void()>& body) {
    sim::World world({.seed = seed_});
    net::Internetwork inet(&world);
    inet.AddNetwork(kNet);
    boot::FileServerSettings fss;
    fss.networks = {kNet};
    config.store_path = dir_.File("kvtape.db");
    { tapeserver::Store made(config.store_path); }
    fss.services = {tapeserver::StandInService(&tape, config)};
    boot::FileServerMachine server(inet, fss);
    ASSERT_TRUE(server.ok()) << server.status();
    if (fixture) fixture(*tape);
    PumpWorld pump;
    if (!pump_disk.empty()) {
      fs::create_directories(dir_.File("pumpwork"));
      ASSERT_EQ(pump.Start(world, inet, server.server(), *tape, dir_.File(pump_disk), dir_.File("pumpwork")), "");
    }
    boot::WindowsWorkstationSettings s = ConsoleWorkstation(kNet, &server.server(), dir_.File("C"), kExe);
    s.dos.drives = drives;
    if (!autoexec.empty()) s.dos.autoexec = autoexec;
    bool done = false;
    s.win.on_started = [&] {
      const bool up = win::WaitFromOutside(
          [] { return GUI_ToolBar() != 0 && GUI_SplashState() == -1 && TaskHwnd() != 0 && ATT_OpenCount() > 0 &&
                      win::ScriptFinished(); },
          sim::Sec(120));
      EXPECT_TRUE(up) << "seed " << seed_;
      if (up && !pump_disk.empty()) EXPECT_TRUE(pump.WaitReady(sim::Sec(900))) << "seed " << seed_;
      if (up) body();
      pump.Finish();
      // The operation given up first (Yes to its cancel question when tags changed).
      if (TaskHwnd() != 0 && SHL_OperationWindow() != 0) {
        win::RunScript(win::Script().Wait(100).Answer("Yes"));
        win::PostMessage(xvt::NativeHandle(SHL_OperationWindow()), win::WM_CLOSE, 0, 0);
        EXPECT_TRUE(win::WaitFromOutside([] { return SEL_TreeState()->network_window == 0 && win::ScriptFinished(); },
                                         sim::Sec(120)))
            << "seed " << seed_;
      }
      if (TaskHwnd() != 0) {
        win::RunScript(win::Script().Wait(100).Answer("Yes").Wait(100).Answer("Yes"));
        win::PostMessage(TaskHwnd(), win::WM_CLOSE, 0, 0);
        EXPECT_TRUE(win::WaitFromOutside([] { return win::GetModuleHandle("KVADMIN") == 0; }, sim::Sec(120)))
            << "seed " << seed_;
      }
      done = true;
      if (win::SessionRunning()) win::EndSession();
    };
    boot::Workstation ws(world, &inet, std::move(s));
    ASSERT_TRUE(ws.ok()) << ws.status();
    world.RunUntil([&] { return ws.finished() && pump.Done(); }, world.Now() + sim::Sec(36000));
    EXPECT_TRUE(done) << "the test body did not finish; seed " << seed_;
  }
  uint64_t seed() const { return seed_; }

 private:
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  sim::testing::TempFolder dir_;
};

// Attached as the supervisor through the Attach dialog (OK with no password).
bool Attach() {
  if (ATT_Dialog() == 0) return false;
  return RunSteps(win::Script().Wait(200).Click(1)) == "" &&
         win::WaitFromOutside([] { return SHL_IsAttached(); }, sim::Sec(120));
}

// Operations > Backup: the Backup strip and the Network window with everything tagged.
bool Backup() {
  win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1021, 0);
  // Open once its record is in the list of tree windows, with its rows.
  const bool open = win::WaitFromOutside(
      [] {
        for (TreeWindow* r = SEL_TreeState()->windows; r != nullptr; r = r->next) {
          if (r->tree_kind == TREE_kTreeNetwork && r->nodes != nullptr) return true;
        }
        return false;
      },
      sim::Sec(600));
  return open && RunSteps(win::Script().Wait(300)) == "";
}

// Attached by hand from a helper task (no dialog): the stand-in found in the bindery.
void AttachFrom(Helper& h, const std::string& name) {
  RunSteps(win::Script().Click(2));   // the Attach dialog cancelled
  h.Do([&] {
    PCP_SetServer(nullptr, PCP_kDrop, nullptr);
    SHL_tAttachedServer* a = SHL_State()->attached;
    ASSERT_EQ(PCP_FindTapeServer(&a->address), 0);
    std::snprintf(a->name, sizeof a->name, "%s", name.c_str());
    a->attached = 1;
    PRF_Working()->database_id = 1;
  });
}

TreeWindow* Network() { return SEL_RecordOf(SEL_TreeState()->network_window); }


// "name:state" of every row.
std::string States(TreeWindow* r) {
  std::string out;
  for (TreeNode* n = r != nullptr ? r->nodes : nullptr; n != nullptr; n = n->next) {
    if (!out.empty()) out += " ";
    out += std::string(n->name) + ":" + std::to_string(n->tag_state);
  }
  return out;
}

size_t Calls(tapeserver::TapeServer* ts, int16_t procedure) {
  size_t n = 0;
  for (const auto& e : ts->log().entries()) n += e.procedure == procedure;
  return n;
}

// --- The Network tree from the stand-in --------------------------------------------------------

TEST(TreesFromTheStandIn, NetworkTreeListsTheAttachedServerFirstAndItsTsaVolumes) {
  World w;
  w.fixture = [](tapeserver::TapeServer& ts) {
    ts.AddPump("ZED", "pw", 2, 1);     // MS-DOS pumps, registered but not on the network
    ts.AddPump("ALPHA", "pw", 2, 7);
    const std::string own = ts.name();
    ts.fixture_tree().Add({.kind = tapeserver::kItemVolume, .path = Enc(own + "<8>SYS<2>")});
    ts.fixture_tree().Add({.kind = tapeserver::kItemVolume, .path = Enc(own + "<8>BINDERY<2>")});
  };
  w.Run([&] {
    ASSERT_TRUE(Attach());
    ASSERT_TRUE(Backup());
    TreeWindow* net = Network();
    ASSERT_NE(net, nullptr);
    std::vector<std::string> rows;
    for (TreeNode* n = net->nodes; n != nullptr; n = n->next) rows.push_back(std::string(n->name) + "/" + std::to_string(n->type));
    const std::string own = w.tape->name();
    // The Network root (expanded), the server's own row first, then the clients by name.
    EXPECT_EQ(rows, (std::vector<std::string>{"Network/1", own + "/110", "ALPHA/80", "ZED/68"}));
    TreeNode* server = Row(net, own);
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(server->flags & TREE_kAttachedServer);
    TreeNode* alpha = Row(net, "ALPHA");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->flags & (TREE_kOffline | TREE_kAttention), TREE_kOffline | TREE_kAttention) << "not on the network";
    EXPECT_EQ(States(net), "Network:1 " + own + ":1 ALPHA:1 ZED:1") << "a new backup tags everything";
    // Expanding the server's row: the bindery of a TSA client and its volume.
    ASSERT_EQ(RunSteps(win::Script().Key(kDown).Type("+").Wait(300)), "");
    std::vector<std::string> below;
    bool after = false;
    for (TreeNode* n = net->nodes; n != nullptr; n = n->next) {
      if (n == server) after = true;
      else if (after && n->depth > server->depth) below.push_back(std::string(n->name) + "/" + std::to_string(n->type));
      else if (after) break;
    }
    EXPECT_EQ(below, (std::vector<std::string>{"BINDERY/140", "SYS/138"}));
  });
}

TEST(TreesFromTheStandIn, ClientsGroupedByTheirSystemsWithTheServerOutsideTheGroups) {
  World w;
  w.fixture = [](tapeserver::TapeServer& ts) {
    ts.AddPump("ZED", "pw", 2, 1);
    ts.AddPump("BETA", "pw", 2, 7);
    ts.AddPump("ALPHA", "pw", 2, 7);
  };
  w.Run([&] {
    ASSERT_TRUE(Attach());
    PRF_Working()->client_format = 1;   // View Client O/S Types
    ASSERT_TRUE(Backup());
    TreeWindow* net = Network();
    ASSERT_NE(net, nullptr);
    auto rows = [&] {
      std::vector<std::string> out;
      for (TreeNode* n = net->nodes; n != nullptr; n = n->next) {
        out.push_back(std::string(n->depth, ' ') + n->name + "/" + std::to_string(n->type) +
                      ((n->flags & TREE_kTaggable) ? "" : " (no box)"));
      }
      return out;
    };
    const std::string own = w.tape->name();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Network/1", " " + own + "/110", " MS-DOS Client Pumps/6 (no box)",
                                                " Windows Client Pumps/18 (no box)"}));
    // Inside a group only the clients of its system.
    ASSERT_EQ(RunSteps(win::Script().Key(kDown).Key(kDown).Key(kDown).Type("+").Wait(300)), "");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Network/1", " " + own + "/110", " MS-DOS Client Pumps/6 (no box)",
                                                " Windows Client Pumps/19 (no box)", "  ALPHA/80", "  BETA/80"}))
        << "the group in its expanded form";
    // A client's path leaves its group out.
    char* path = SEL_GetNodePath(net, Row(net, "BETA"));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(Readable(path), "BETA<8>");
    std::free(path);
  });
}

// --- A pump browsed through the stand-in, and its tags ---------------------------------------

void PumpDisk(World& w) {
  w.Put("pumpc/AUTOEXEC.BAT", "@ECHO OFF\r\n");
  w.Put("pumpc/DOCS/REPORT.TXT", "The report.\r\n");
  w.Put("pumpc/DOCS/LETTER.TXT", "Dear reader,\r\n");
  w.Put("pumpc/DOCS/PLANS/SPRING.TXT", "Beans.\r\n");
  w.Put("pumpc/GAMES/CHESS.EXE", "MZ");
  w.pump_disk = "pumpc";
}

// Opens WS1PUMP's C: (the row below it) in a split window and lists DOCS (the first folder)
// in its file pane.
void OpenPumpDocs() {
  ASSERT_EQ(RunSteps(win::Script().Key(kDown).Type("w").Type("+").Wait(300)), "");
  TreeWindow* net = Network();
  ASSERT_NE(Row(net, "C"), nullptr) << States(net);
  ASSERT_EQ(RunSteps(win::Script().Key(kDown).Key(win::VK_RETURN).Wait(500)), "");
  ASSERT_NE(RecordOf(TREE_kTreeDirectories, TREE_kLeftPane), nullptr);
  ASSERT_EQ(RunSteps(win::Script().Key(kDown).Key(win::VK_RETURN).Wait(500)), "");
}

TEST(TreesFromTheStandIn, APumpOnTheNetworkIsBrowsedDownToItsFilesAndTagged) {
  World w;
  PumpDisk(w);
  w.Run([&] {
    ASSERT_TRUE(Attach());
    ASSERT_TRUE(Backup());
    OpenPumpDocs();
    TreeWindow* left = RecordOf(TREE_kTreeDirectories, TREE_kLeftPane);
    TreeWindow* right = RecordOf(TREE_kTreeFiles, TREE_kRightPane);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    TreeNode* docs = Row(left, "docs");
    ASSERT_NE(docs, nullptr) << States(left);
    EXPECT_TRUE(TREE_KindOf(docs->type) == TREE_kKindDirectory);
    EXPECT_TRUE(docs->attributes & TREE_kAttrHasSubdirs);
    TreeNode* games = Row(left, "games");
    ASSERT_NE(games, nullptr);
    EXPECT_FALSE(games->attributes & TREE_kAttrHasSubdirs);
    // The file pane: DOCS's files at depth 0, no root row.
    std::vector<std::string> files;
    for (TreeNode* n = right->nodes; n != nullptr; n = n->next) {
      files.push_back(std::string(n->name) + "/" + std::to_string(n->type) + "/" + std::to_string(n->depth));
    }
    ASSERT_EQ(files.size(), 2u) << States(right);
    EXPECT_TRUE(SEL_SameText(files[0], "letter.txt/153/0")) << files[0];
    EXPECT_TRUE(SEL_SameText(files[1], "report.txt/153/0")) << files[1];
    TreeNode* report = Row(right, "report.txt");
    EXPECT_EQ(U64_Low(&report->size), 13u);
    EXPECT_EQ(report->details.valid[0], 1);

    // Untagging one file of a tagged directory: the directory and each ancestor become 3.
    const size_t rules_before = Calls(w.tape, 3509);
    ASSERT_EQ(RunSteps(win::Script().Key(win::VK_TAB).Type("r").Type(" ").Wait(200)), "");
    EXPECT_EQ(report->tag_state, 0);
    EXPECT_EQ(Row(right, "letter.txt")->tag_state, 1);
    EXPECT_EQ(docs->tag_state, 3);
    EXPECT_EQ(left->nodes->tag_state, 3) << "the pane's root";
    TreeWindow* net = Network();
    EXPECT_EQ(Row(net, "C")->tag_state, 3);
    EXPECT_EQ(Row(net, "WS1PUMP")->tag_state, 3);
    EXPECT_EQ(net->nodes->tag_state, 3);
    EXPECT_EQ(Calls(w.tape, 3509), rules_before) << "the untag waits in the Undo slot";

    // Undo: the states as before, the rule not sent; Redo: the untag again.
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1181, 0);
    ASSERT_EQ(RunSteps(win::Script().Wait(200)), "");
    EXPECT_EQ(report->tag_state, 1);
    EXPECT_EQ(docs->tag_state, 1);
    EXPECT_EQ(Row(net, "WS1PUMP")->tag_state, 1);
    EXPECT_EQ(Calls(w.tape, 3509), rules_before);
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1181, 0);
    ASSERT_EQ(RunSteps(win::Script().Wait(200)), "");
    EXPECT_EQ(report->tag_state, 0);
    EXPECT_EQ(docs->tag_state, 3);
    EXPECT_EQ(Row(net, "WS1PUMP")->tag_state, 3);
    EXPECT_EQ(Calls(w.tape, 3509), rules_before);
    // The next tag sends the one before it: the server now answers with the untag.
    ASSERT_EQ(RunSteps(win::Script().Type("l").Type(" ").Wait(200)), "");
    EXPECT_EQ(Calls(w.tape, 3509), rules_before + 1);
    EXPECT_EQ(Row(right, "letter.txt")->tag_state, 0);
    EXPECT_EQ(docs->tag_state, 3);
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1181, 0);   // the letter back
    ASSERT_EQ(RunSteps(win::Script().Wait(200)), "");
    EXPECT_EQ(Row(right, "letter.txt")->tag_state, 1);
    EXPECT_EQ(report->tag_state, 0) << "asked of the server, which has the report's untag";
    EXPECT_EQ(docs->tag_state, 3);
  });
}

// Untagging the root row of a volume's window untags the volume's node in the Network window
// and every row of the window with it.
TEST(TreesFromTheStandIn, TheRootRowOfAVolumeWindowStandsForTheVolume) {
  World w;
  PumpDisk(w);
  w.Run([&] {
    ASSERT_TRUE(Attach());
    ASSERT_TRUE(Backup());
    ASSERT_EQ(RunSteps(win::Script().Key(kDown).Type("w").Type("+").Wait(300)), "");
    ASSERT_EQ(RunSteps(win::Script().Key(kDown).Key(win::VK_RETURN).Wait(500)), "");
    TreeWindow* left = RecordOf(TREE_kTreeDirectories, TREE_kLeftPane);
    TreeWindow* right = RecordOf(TREE_kTreeFiles, TREE_kRightPane);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    ASSERT_STREQ(left->nodes->name, "\\");
    const size_t rules = Calls(w.tape, 3509);
    ASSERT_EQ(RunSteps(win::Script().Type(" ").Wait(300)), "");   // the root row "\" is selected
    TreeWindow* net = Network();
    EXPECT_EQ(Row(net, "C")->tag_state, 0);
    EXPECT_EQ(Row(net, "WS1PUMP")->tag_state, 3);
    EXPECT_EQ(net->nodes->tag_state, 3);
    EXPECT_EQ(States(left), "\\:0 docs:0 games:0");
    EXPECT_EQ(Row(right, "autoexec.bat")->tag_state, 0);
    // One rule, for the volume, waits in the Undo slot; the next tag sends it.
    EXPECT_EQ(Calls(w.tape, 3509), rules);
    std::string pending;
    bool tags = true;
    ASSERT_TRUE(SEL_PendingRule(&pending, &tags, nullptr));
    EXPECT_EQ(Readable(pending), "WS1PUMP<8>C<2>");
    EXPECT_FALSE(tags);
  });
}

TEST(TreesFromTheStandIn, AFailedRuleIsReportedAndTheRowsShowWhatTheServerHas) {
  World w;
  PumpDisk(w);
  w.Run([&] {
    ASSERT_TRUE(Attach());
    ASSERT_TRUE(Backup());
    OpenPumpDocs();
    TreeWindow* right = RecordOf(TREE_kTreeFiles, TREE_kRightPane);
    ASSERT_NE(right, nullptr);
    ASSERT_EQ(RunSteps(win::Script().Key(win::VK_TAB).Type("r").Type(" ").Wait(200)), "");
    TreeNode* report = Row(right, "report.txt");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->tag_state, 0);
    // The server refuses the rule that the next tag sends.
    w.tape->SetProcedure(3509, "ADM_AddRule", [](tapeserver::ProcedureCall& call) {
      call.Result(1826);
      return int16_t{0};
    });
    const size_t boxes = win::MessageBoxLog().size();
    ASSERT_EQ(RunSteps(win::Script().Type("l").Type(" ").Wait(200).Answer("OK").Wait(200)), "");
    ASSERT_GT(win::MessageBoxLog().size(), boxes);
    EXPECT_EQ(win::MessageBoxLog()[boxes].text.rfind("Job not configured:", 0), 0u) << win::MessageBoxLog()[boxes].text;
    EXPECT_EQ(report->tag_state, 1) << "the server never had the untag";
    EXPECT_EQ(Row(right, "letter.txt")->tag_state, 0) << "the letter's untag is pending";
  });
}

// The Network tree's split window on the pump's C: with DOCS untagged and one of its files
// tagged back: every state of a tag box at once (golden picture; KV_UPDATE_GOLDEN=1 rewrites it).
TEST(TreesFromTheStandIn, MixedTagStatesDownToAPumpsFiles) {
  World w;
  PumpDisk(w);
  w.Run([&] {
    ASSERT_TRUE(Attach());
    ASSERT_TRUE(Backup());
    OpenPumpDocs();
    TreeWindow* left = RecordOf(TREE_kTreeDirectories, TREE_kLeftPane);
    TreeWindow* right = RecordOf(TREE_kTreeFiles, TREE_kRightPane);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    // DOCS (selected in the directory pane) untagged, then REPORT.TXT tagged back.
    ASSERT_EQ(RunSteps(win::Script().Type(" ").Key(win::VK_TAB).Type("r").Type(" ").Wait(300)), "");
    TreeWindow* net = Network();
    EXPECT_EQ(Row(right, "report.txt")->tag_state, 1);
    EXPECT_EQ(Row(right, "letter.txt")->tag_state, 0);
    EXPECT_EQ(Row(left, "docs")->tag_state, 2) << "holds a tagged item";
    EXPECT_EQ(Row(left, "plans")->tag_state, 0);
    EXPECT_EQ(Row(left, "games")->tag_state, 1);
    EXPECT_EQ(left->nodes->tag_state, 3) << "tagged, with untagged items";
    EXPECT_EQ(Row(net, "C")->tag_state, 3);
    EXPECT_EQ(Row(net, "WS1PUMP")->tag_state, 3);
    console_test::ExpectScreen(w.dir().File("mixed_tags.png"), std::string(KV_ADMIN_GOLDEN) + "/mixed_tags.png");
  });
}

// The example operator script runs through "kvsim admin --script" and saves the screen.
TEST(KvsimAdminScript, TheExampleScriptTagsAFolderAndSavesTheScreen) {
  sim::testing::TempFolder dir;
  const std::string shot = dir.File("shot.png");
  const std::string command = std::string(KVSIM_PATH) + " admin --script " + KV_ADMIN_SCRIPTS +
                              "/tag_a_folder.kvs --screenshot " + shot + " > " + dir.File("out.txt") + " 2>&1";
  const int rc = std::system(command.c_str());
  std::ifstream out(dir.File("out.txt"));
  std::stringstream text;
  text << out.rdbuf();
  EXPECT_EQ(rc, 0) << text.str();
  EXPECT_NE(text.str().find("screenshot written to"), std::string::npos) << text.str();
  EXPECT_GT(fs::exists(shot) ? fs::file_size(shot) : 0, 1000u);
  // A script that cannot be read is refused before anything runs.
  std::ofstream(dir.File("bad.kvs")) << "frobnicate\n";
  const std::string bad = std::string(KVSIM_PATH) + " admin --script " + dir.File("bad.kvs") + " --screenshot " +
                          dir.File("no.png") + " > /dev/null 2>&1";
  const int bad_rc = std::system(bad.c_str());
  EXPECT_EQ(WIFEXITED(bad_rc) ? WEXITSTATUS(bad_rc) : -1, 2);
  EXPECT_FALSE(fs::exists(dir.File("no.png")));
}

// --- Redirection sets ------------------------------------------------------------------------

TEST(TreesFromTheStandIn, RedirectionsAreSentAsRecordsAndStoredWithTheSet) {
  World w;
  w.config.strict_identity = false;
  w.Run([&] {
    Helper h;
    AttachFrom(h, w.tape->name());
    uint32_t id = 0;
    std::string status_added, status_removed, target;
    h.Do([&] {
      ASSERT_TRUE(SEL_BeginRedirectionSet());
      SEL_AddRedirection(Enc("WS1<8>C<2>docs<3>").c_str(), Enc("WS2<8>D<2>save<3>").c_str(), false, true);
      status_added = GUI_StatusPaneText(0) != nullptr ? GUI_StatusPaneText(0) : "";
      SEL_AddRedirection(Enc("WS1<8>C<2>a.txt").c_str(), Enc("WS1<8>C<2>b.txt").c_str(), true, false);
      SEL_AddRedirection(Enc("WS1<8>C<2>old<3>").c_str(), Enc("WS3<8>C<2>").c_str(), false, false);
      SEL_AddRedirection(Enc("WS1<8>C<2>OLD<3>").c_str(), "", false, false);   // taken back
      status_removed = GUI_StatusPaneText(0) != nullptr ? GUI_StatusPaneText(0) : "";
      char* t = SEL_RedirectPath(Enc("WS1<8>C<2>docs<3>plans<3>spring.txt").c_str());
      target = t != nullptr ? t : "";
      std::free(t);
      SEL_SendRedirections();
      EXPECT_EQ(SEL_EndRedirectionSet(0, 0, &id), 0);
    });
    EXPECT_EQ(status_added, "Redirect WS1\\C:\\docs -> WS2\\D:\\save (flat)");
    EXPECT_EQ(status_removed, "Previous redirection has been removed");
    EXPECT_EQ(Readable(target), "WS2<8>D<2>save<3>spring.txt") << "flat: the branch's files into the target";
    ASSERT_NE(id, 0u);
    const auto set = w.tape->store().Set(id);
    ASSERT_TRUE(set.has_value());
    std::vector<uint8_t> want;
    for (const SEL_tRedirection& e :
         {SEL_tRedirection{Enc("WS1<8>C<2>docs<3>"), Enc("WS2<8>D<2>save<3>"), false, true},
          SEL_tRedirection{Enc("WS1<8>C<2>a.txt"), Enc("WS1<8>C<2>b.txt"), true, false}}) {
      const std::vector<uint8_t> r = SEL_RedirectionRecord(e);
      want.insert(want.end(), r.begin(), r.end());
    }
    EXPECT_EQ(set->second, want);
  });
}

// --- The catalogue of a restore ----------------------------------------------------------------

TEST(TreesFromTheStandIn, ARestoreListsOnlyWhatTheChosenSessionsHoldWithTheirNumbers) {
  World w;
  w.fixture = [](tapeserver::TapeServer& ts) {
    ts.AddPump("WS1", "pw", 2, 7);
    ts.AddPump("WS2", "pw", 2, 1);
    tapeserver::FixtureTree& cat = ts.fixture_catalogue();
    cat.Add({.kind = tapeserver::kItemVolume, .path = Enc("WS1<8>C<2>"), .sessions = {3, 5}});
    cat.Add({.kind = tapeserver::kItemDirectory, .path = Enc("WS1<8>C<2>docs<3>"), .sessions = {3, 5}});
    cat.Add({.path = Enc("WS1<8>C<2>docs<3>a.txt"), .sessions = {3}});
    cat.Add({.path = Enc("WS1<8>C<2>docs<3>b.txt"), .sessions = {3, 5}});
    cat.Add({.path = Enc("WS1<8>C<2>docs<3>c.txt"), .sessions = {9}});
    cat.Add({.kind = tapeserver::kItemVolume, .path = Enc("WS2<8>D<2>"), .sessions = {9}});
  };
  w.Run([&] {
    Helper h;
    AttachFrom(h, w.tape->name());
    std::vector<std::string> rows, empty_rows;
    h.Do([&] {
      SEL_TreeState()->mode = 1;
      // Nothing chosen: nothing listed.
      TreeWindow none{};
      none.selection = -1;
      none.tree_kind = TREE_kTreeNetwork;
      ASSERT_EQ(TREE_BuildNetworkClientList(), 0);
      ASSERT_EQ(TREE_BuildCatalogClientList(), 0);
      ASSERT_EQ(TREE_AddRootNode(0, &none, "", "Network", TREE_kTypeNetwork, 0), 0);
      for (TreeNode* n = none.nodes; n != nullptr; n = n->next) empty_rows.push_back(n->name);
      TREE_RemoveNodes(0, &none, &none.nodes);
      // Sessions 3 and 5 chosen.
      ASSERT_TRUE(TREE_LibSelect("DAILY", "WEEK", "T1", 3, "three"));
      ASSERT_TRUE(TREE_LibSelect("DAILY", "WEEK", "T1", 5, "five"));
      TREE_LibRecount();
      ASSERT_EQ(TREE_BuildCatalogClientList(), 0);
      TreeWindow rec{};
      rec.selection = -1;
      rec.tree_kind = TREE_kTreeNetwork;
      ASSERT_EQ(TREE_AddRootNode(0, &rec, "", "Network", TREE_kTypeNetwork, 0), 0);
      TreeNode* ws1 = Row(&rec, "WS1");
      ASSERT_NE(ws1, nullptr) << States(&rec);
      ASSERT_EQ(TREE_FillChildren(0, Enc("WS1<8>").c_str(), &rec, ws1, &ws1->next, true), 0);
      TreeNode* c = Row(&rec, "C");
      ASSERT_NE(c, nullptr) << States(&rec);
      ASSERT_EQ(TREE_FillChildren(0, Enc("WS1<8>C<2>").c_str(), &rec, c, &c->next, true), 0);
      TreeNode* docs = Row(&rec, "docs");
      ASSERT_NE(docs, nullptr) << States(&rec);
      ASSERT_EQ(TREE_ListServerItems(0, &rec, docs, &docs->next, Enc("WS1<8>C<2>docs<3>").c_str(), false, true, true,
                                     0, nullptr),
                0);
      for (TreeNode* n = rec.nodes; n != nullptr; n = n->next) {
        std::string row = std::string(n->name) + "/" + std::to_string(n->type);
        if (TREE_IsFile(n->type)) row += "/" + std::to_string(U64_Low(&n->size)) + "-" + std::to_string(U64_High(&n->size));
        rows.push_back(row);
      }
      TREE_RemoveNodes(0, &rec, &rec.nodes);
      TREE_FreeCatalogClientList();
      TREE_FreeNetworkClientList();
      TREE_LibClear();
      SEL_TreeState()->mode = 0;
    });
    EXPECT_EQ(empty_rows, (std::vector<std::string>{"Network"}));
    // Only WS1 holds an item of sessions 3 or 5; its type is the network list's (a Windows
    // pump); a directory is always one that holds subdirectories; a file's size field holds the
    // first and the last chosen session that hold it.
    EXPECT_EQ(rows, (std::vector<std::string>{"Network/1", "WS1/80", "C/128", "docs/149", "a.txt/153/3-3",
                                              "b.txt/153/3-5"}));
  });
}

// --- The Library -----------------------------------------------------------------------------

TEST(TreesFromTheStandIn, ASessionOnTwoCartridgesIsOneRowAndChosenOnBoth) {
  World w;
  w.fixture = [](tapeserver::TapeServer& ts) {
    const uint32_t set = ts.AddMediaSet("DAILY");
    const uint32_t t1 = ts.AddMedium(set, "WEEK", "TAPE1");
    const uint32_t t2 = ts.AddMedium(set, "WEEK", "TAPE2");
    ts.AddMediumSession(t1, "Spanning", 5, 1, {{"WS1", 7, 10}});
    ts.AddMediumSession(t2, "Spanning", 5, 1, {{"WS1", 7, 10}});
    ts.AddMediumSession(t2, "Second", 6, 2, {{"WS1", 7, 3}});
  };
  w.Run([&] {
    Helper h;
    AttachFrom(h, w.tape->name());
    std::vector<std::string> rows;
    uint8_t on1 = 9, on2 = 9, tag = 9;
    h.Do([&] {
      TreeWindow rec{};
      rec.selection = -1;
      rec.tree_kind = TREE_kTreeLibrary;
      ASSERT_EQ(TREE_AddRootNode(0, &rec, "", "Library", TREE_kTypeLibrary, 0), 0);
      TreeNode* set = Row(&rec, "DAILY");
      ASSERT_NE(set, nullptr);
      ASSERT_EQ(TREE_FillChildren(0, "", &rec, set, &set->next, true), 0);
      for (TreeNode* n = rec.nodes; n != nullptr; n = n->next) rows.push_back(Readable(n->name));
      TreeNode* spanning = set->next;
      char* path = SEL_GetNodePath(&rec, spanning);
      TREE_LibApplyTag(path, 1);
      on1 = TREE_LibState("DAILY", "WEEK", "TAPE1", 5);
      on2 = TREE_LibState("DAILY", "WEEK", "TAPE2", 5);
      tag = TREE_LibTagState(path);
      std::free(path);
      TREE_RemoveNodes(0, &rec, &rec.nodes);
      TREE_LibClear();
    });
    ASSERT_EQ(rows.size(), 4u) << ::testing::PrintToString(rows);
    EXPECT_EQ(rows[0], "Library");
    EXPECT_EQ(rows[1], "DAILY");
    EXPECT_EQ(rows[2].rfind("WEEK<>>TAPE1<>>TAPE2<=>0000000005<<>", 0), 0u) << rows[2];
    EXPECT_EQ(rows[3].rfind("WEEK<>>TAPE2<=>0000000006<<>", 0), 0u) << rows[3];
    EXPECT_EQ(on1, 1);
    EXPECT_EQ(on2, 1);
    EXPECT_EQ(tag, 1);
  });
}

// --- This workstation's disks ----------------------------------------------------------------

TEST(TreesFromTheStandIn, RemoteAndSubstDrivesAreNotListedAndArchivedFilesAreOneUnitOlder) {
  World w;
  // A current folder other than the root: folders are listed from the volume's root all the same.
  w.autoexec = "CD \\DOCS\\SUB\r\nWIN\r\n";
  w.Put("C/DOCS/NOTE.TXT", "note");
  w.Put("C/DOCS/TOOL.EXE", "MZ");
  w.Put("C/DOCS/SUB/X.TXT", "x");
  fs::create_directories(w.dir().File("F"));
  w.drives = {{'D', dos::DriveKind::kNetwork, w.dir().File("C")},
              {'E', dos::DriveKind::kSubst, w.dir().File("C")},
              {'F', dos::DriveKind::kFixed, w.dir().File("F")},
              {'G', dos::DriveKind::kNetwork, w.dir().File("C")}};
  w.Run([&] {
    Helper h;
    AttachFrom(h, w.tape->name());
    std::vector<std::string> volumes, items;
    ZNT_tDateTime modified{}, backed_up{};
    uint16_t tool_attributes = 0, note_attributes = 0;
    h.Do([&] {
      auto list = [](const std::string& path, uint16_t flags, std::vector<TREE_tBrowseItem>* out) {
        std::vector<uint8_t> request(10 + path.size() + 1, 0);
        request[0] = static_cast<uint8_t>(flags);
        request[4] = static_cast<uint8_t>(path.size() + 1);
        std::memcpy(request.data() + 10, path.data(), path.size());
        std::vector<uint8_t> reply(path.size() + TREE_kReplyExtra);
        for (int16_t r = TREE_ListLocal(request.data(), reply.data(), reply.size(), nullptr); r == 1321;
             r = TREE_ListLocal(nullptr, reply.data(), reply.size(), nullptr)) {
          TREE_tBrowseReply b;
          if (TREE_ParseBrowseReply(reply.data(), reply.size(), reply.size(), &b)) out->push_back(b.item);
        }
        TREE_EndListLocal();
      };
      std::vector<TREE_tBrowseItem> got;
      list(Enc("CONSOLE<8>"), 0x25, &got);
      for (const auto& i : got) volumes.push_back(Readable(i.path));
      got.clear();
      list(Enc("CONSOLE<8>C<2>docs<3>"), 0x27, &got);
      for (const auto& i : got) {
        items.push_back(Readable(i.path) + "/" + std::to_string(i.kind) + "/" + std::to_string(i.attributes & 0x18));
        TREE_tItemDetails d;
        std::memcpy(&d, i.details, sizeof d);
        if (Readable(i.path).find("note.txt") != std::string::npos) {
          modified = d.times[0];
          backed_up = d.times[3];
          note_attributes = i.attributes;
        }
        if (Readable(i.path).find("tool.exe") != std::string::npos) tool_attributes = i.attributes;
      }
    });
    EXPECT_EQ(volumes, (std::vector<std::string>{"CONSOLE<8>C<2>", "CONSOLE<8>F<2>"}));
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::string>{"CONSOLE<8>C<2>docs<3>note.txt/3/0", "CONSOLE<8>C<2>docs<3>sub<3>/2/0",
                                               "CONSOLE<8>C<2>docs<3>tool.exe/3/16"}));
    EXPECT_TRUE(tool_attributes & TREE_kAttrExecutable);
    // With the archive bit the backup date is one unit older than the modification.
    ZNT_tDateTime older = modified;
    if (note_attributes & TREE_kAttrArchive) TREE_MakeOneUnitOlder(&older);
    EXPECT_EQ(std::vector<int>({backed_up.day, backed_up.hours, backed_up.minutes, backed_up.seconds}),
              std::vector<int>({older.day, older.hours, older.minutes, older.seconds}));
  });
}

}  // namespace
}  // namespace kvadmin
