// The criteria dialogs in the console on a workstation with the stand-in (its browse answering
// from a fixture tree of the server's own volume): Select Files pre-filled from the selected
// row, untagging by a name pattern below a folder with every tree asked again, the match list
// a List fills, MaxFiles, refusals that keep the dialog open; Redirection through its checks
// into the redirection set; Partial File Details, Source and Select Database. A failing test
// prints its seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "admin/ops/bkp_state.h"
#include "admin/ops/bkp_window.h"
#include "admin/ops/rst_criteria.h"
#include "admin/ops/rst_dialogs.h"
#include "admin/ops/rst_redirect.h"
#include "admin/ops/rst_select.h"
#include "admin/ops/tree_search.h"
#include "admin/shell/att_attach.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tests/console_testing.h"
#include "admin/trees/sel_redirect.h"
#include "admin/trees/sel_tag.h"
#include "admin/trees/sel_window.h"
#include "admin/trees/tests/tree_lib_cases.h"
#include "admin/trees/tree_fill.h"
#include "admin/trees/tree_lib.h"
#include "admin/trees/tree_node.h"
#include "tsiface/adm_browse.h"
#include "common/station/pcp_station.h"
#include "peers/tapeserver/browse.h"
#include "peers/tapeserver/service.h"
#include "peers/tapeserver/store.h"
#include "peers/tapeserver/tape_server.h"
#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/dialog.h"
#include "platform/win16/kernel.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/script.h"
#include "platform/win16/user.h"

namespace kvadmin {
namespace {

using console_test::ConsoleWorkstation;
using console_test::Helper;
using console_test::RunSteps;
using console_test::StartSteps;
using console_test::TaskHwnd;
namespace fs = std::filesystem;
using testing::Enc;
using testing::Readable;
// Both machines are put on this one network: Run adds it to the internetwork, lists it in the file
// server's settings and hands it to the workstation, so the console can reach the tape server
// without routing.
constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);
constexpr char kExe[] = "C:\\KV\\KVADMIN.EXE";
// The Windows virtual key code of the Down arrow. The tests press it once after Backup() to move
// the selection from the Network root to the server's row, which Select Files accepts.
constexpr win::WORD kDown = 0x28;

// The console's workstation beside the file server with the stand-in; the body runs once the
// console is up with its Attach dialog closed.
class World {
 public:
  // TestSeed settles the seed first, then trace_ is built from it. The two folders must exist
  // before Run, which hands C to the workstation as its drive and starts the console from KV.
  World() : seed_(sim::testing::TestSeed(107)), trace_(seed_) {
    fs::create_directories(dir_.File("C/KV"));
    fs::create_directories(dir_.File("C/WINDOWS"));
  }
  // Filled through the address given to StandInService, so it is null until Run has built the
  // server. The server machine is a local of Run; use the pointer in the fixture and the body, not
  // after Run returns.
  tapeserver::TapeServer* tape = nullptr;
  // Optional. Runs once the server is up and before the workstation exists, so the console's first
  // browse already finds the whole tree.
  std::function<void(tapeserver::TapeServer&)> fixture;

  // Builds the world, runs it until the workstation finishes, and calls the body from inside that
  // run. A failed ASSERT in the body leaves the body's lambda alone, so the console is still shut
  // down and the session ended afterwards.
  void Run(const std::function<void()>& body) {
    // The network, server and workstation below are built on this world. Being declared first, it
    // is destroyed last.
    sim::World world({.seed = seed_});
    net::Internetwork inet(&world);
    inet.AddNetwork(kNet);
    boot::FileServerSettings fss;
    fss.networks = {kNet};
    tapeserver::TapeServerConfig config;
    config.store_path = dir_.File("kvtape.db");
    config.strict_identity = false;
    { tapeserver::Store made(config.store_path); }
    // The Store above lives in a block of its own, so it is destroyed before the service is given
    // the same path.
    fss.services = {tapeserver::StandInService(&tape, config)};
    boot::FileServerMachine server(inet, fss);
    ASSERT_TRUE(server.ok()) << server.status();
    if (fixture) fixture(*tape);
    boot::WindowsWorkstationSettings s = ConsoleWorkstation(kNet, &server.server(), dir_.File("C"), kExe);
    bool done = false;
    // Must be set before s is moved into the Workstation below. The lambda captures Run's locals
    // by reference, which is sound because RunUntil returns before they go out of scope.
    s.win.on_started = [&] {
      // Waits up to 120 simulated seconds for the toolbar, the end of the splash, the task window
      // and a first opening of the Attach dialog. It also waits for the running script to end, so
      // that a body's own steps do not meet another script.
      const bool up = win::WaitFromOutside(
          [] { return GUI_ToolBar() != 0 && GUI_SplashState() == -1 && TaskHwnd() != 0 && ATT_OpenCount() > 0 &&
                      win::ScriptFinished(); },
          sim::Sec(120));
      EXPECT_TRUE(up) << "seed " << seed_;
      if (up) body();
      // An operation still open is closed before the console itself. The script is started ahead
      // of WM_CLOSE so that its Yes is ready when the question appears; the wait ends when the
      // network window's handle is back to 0.
      if (TaskHwnd() != 0 && SHL_OperationWindow() != 0) {
        win::RunScript(win::Script().Wait(100).Answer("Yes"));
        win::PostMessage(xvt::NativeHandle(SHL_OperationWindow()), win::WM_CLOSE, 0, 0);
        EXPECT_TRUE(win::WaitFromOutside([] { return SEL_TreeState()->network_window == 0 && win::ScriptFinished(); },
                                         sim::Sec(120)))
            << "seed " << seed_;
      }
      // Closing the main window may ask twice, hence two answers. The module handle becoming 0
      // shows that the program has really been unloaded, not merely that its window has gone.
      if (TaskHwnd() != 0) {
        win::RunScript(win::Script().Wait(100).Answer("Yes").Wait(100).Answer("Yes"));
        win::PostMessage(TaskHwnd(), win::WM_CLOSE, 0, 0);
        EXPECT_TRUE(win::WaitFromOutside([] { return win::GetModuleHandle("KVADMIN") == 0; }, sim::Sec(120)))
            << "seed " << seed_;
      }
      // Says that the callback reached its end, even when the console never came up; that case is
      // reported by the check on `up` above.
      done = true;
      if (win::SessionRunning()) win::EndSession();
    };
    boot::Workstation ws(world, &inet, std::move(s));
    ASSERT_TRUE(ws.ok()) << ws.status();
    // The limit is 36000 simulated seconds, ten hours of the world's clock. A hang in the body
    // therefore ends the run with `done` still false, and the check below names the seed.
    world.RunUntil([&] { return ws.finished(); }, world.Now() + sim::Sec(36000));
    EXPECT_TRUE(done) << "the test body did not finish; seed " << seed_;
  }
  uint64_t seed() const { return seed_; }

 private:
  // Must stay above trace_: members are initialised in the order of declaration, and trace_ is
  // built from this value.
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  sim::testing::TempFolder dir_;
};

// The server's own SYS volume: docs (two texts and plans/spring.txt), games/chess.exe, and
// twelve files in many.
void ServerFiles(tapeserver::TapeServer& ts) {
  const std::string own = ts.name();
  // Adds one item of 10 bytes under the server's own name. In the readable form <8> closes the
  // client name, <2> the volume and <3> a directory, while a file's path ends in its bare name;
  // Enc turns this into the form the tree holds.
  auto add = [&](uint16_t kind, const std::string& path, uint16_t attributes = 0) {
    ts.fixture_tree().Add({.size = 10, .kind = kind, .attributes = attributes, .path = Enc(own + path)});
  };
  add(tapeserver::kItemVolume, "<8>SYS<2>");
  // docs is the one directory here with a directory below it (plans), so it alone carries the
  // subdirectory attribute.
  add(tapeserver::kItemDirectory, "<8>SYS<2>docs<3>", tapeserver::kAttrSubdirs);
  add(tapeserver::kItemFile, "<8>SYS<2>docs<3>report.txt");
  add(tapeserver::kItemFile, "<8>SYS<2>docs<3>letter.txt");
  // Lies beside the texts so that a search for names ending in txt has something in the same
  // folder to leave out.
  add(tapeserver::kItemFile, "<8>SYS<2>docs<3>todo.doc");
  add(tapeserver::kItemDirectory, "<8>SYS<2>docs<3>plans<3>");
  add(tapeserver::kItemFile, "<8>SYS<2>docs<3>plans<3>spring.txt");
  add(tapeserver::kItemDirectory, "<8>SYS<2>games<3>");
  add(tapeserver::kItemFile, "<8>SYS<2>games<3>chess.exe");
  add(tapeserver::kItemDirectory, "<8>SYS<2>many<3>");
  // Gives f01.dat to f12.dat, two more than the limit of 10 that the MaxFiles test sets. The zero
  // padding keeps the order of adding equal to the order by name.
  for (int i = 1; i <= 12; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.dat", i);
    add(tapeserver::kItemFile, std::string("<8>SYS<2>many<3>") + name);
  }
}

// Needs the Attach dialog on screen and returns false without it. Clicking control 1 merely starts
// the attach, so the end of the script is not enough: the result comes from waiting for
// SHL_IsAttached.
bool Attach() {
  if (ATT_Dialog() == 0) return false;
  return RunSteps(win::Script().Wait(200).Click(1)) == "" &&
         win::WaitFromOutside([] { return SHL_IsAttached(); }, sim::Sec(120));
}

// Posts the Backup command and waits until a network tree has rows. A window without nodes does
// not count, since the tests go on to move through those rows. The last 300 ms let the window
// settle before the first key.
bool Backup() {
  win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1021, 0);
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

TreeWindow* Network() { return SEL_RecordOf(SEL_TreeState()->network_window); }

// Walks the rows in list order and returns the first of that name, so a name occurring twice gives
// the upper one. A null record gives null, which lets callers pass Network() straight in.
TreeNode* Row(TreeWindow* r, const std::string& name) {
  for (TreeNode* n = r != nullptr ? r->nodes : nullptr; n != nullptr; n = n->next) {
    if (SEL_SameText(n->name, name)) return n;
  }
  return nullptr;
}

TreeWindow* MatchList() {
  for (TreeWindow* r = SEL_TreeState()->windows; r != nullptr; r = r->next) {
    if (r->tree_kind == TREE_kTreeMatches) return r;
  }
  return nullptr;
}

// The match rows' paths (readable) and tag states, in order.
std::vector<std::string> Matches(TreeWindow* r) {
  std::vector<std::string> out;
  for (TreeNode* n = r != nullptr ? r->nodes : nullptr; n != nullptr; n = n->next) {
    // The list's root row is a heading and not a match. The others come out as path and tag state,
    // for example "...<2>many<3>f01.dat:1" for a tagged file and ":0" for an untagged one.
    if (n->type == TREE_kTypeMatchRoot) continue;
    out.push_back(Readable(n->name) + ":" + std::to_string(n->tag_state));
  }
  return out;
}

// Counts over the server's whole log, attach and window opening included. Tests therefore take the
// count before a step and compare the difference.
size_t Calls(tapeserver::TapeServer* ts, int16_t procedure) {
  size_t n = 0;
  for (const auto& e : ts->log().entries()) n += e.procedure == procedure;
  return n;
}

// The texts of the message boxes shown since `from`.
std::vector<std::string> BoxesSince(size_t from) {
  std::vector<std::string> out;
  const auto& log = win::MessageBoxLog();
  for (size_t i = from; i < log.size(); ++i) out.push_back(log[i].text);
  return out;
}

// The pane's text can be a null pointer, from which a std::string must not be built; it is
// reported as empty.
std::string Status() { return GUI_StatusPaneText(0) != nullptr ? GUI_StatusPaneText(0) : ""; }

// A field's text replaced by `text`: all of it selected, then typed over.
win::Script& Retype(win::Script& s, int id, const std::string& text) {
  // Appends to the caller's script and returns it, so more steps can be chained. With an empty
  // text nothing is typed over the selection and the old content stays, which is why callers that
  // want an empty field add the Delete key.
  return s.Click(id).Key(win::VK_HOME).Key(win::VK_END, false, true).Type(text);
}

// Carries one set of criteria through the dialog: it untags by a rule, lists what the same rule
// finds, and reopens the dialog from the match list. The parts depend on each other, since List
// reuses the fields typed for Untag and the expected tag states come from that rule.
TEST(SelectFiles, UntagsByPatternBelowAFolderAndListsTheMatches) {
  World w;
  w.fixture = ServerFiles;
  w.Run([&] {
    ASSERT_TRUE(Attach());
    ASSERT_TRUE(Backup());
    const std::string own = w.tape->name();
    // Nothing selectable selected (the Network root): no dialog.
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1191, 0);
    ASSERT_EQ(RunSteps(win::Script().Wait(300)), "");
    EXPECT_EQ(RST_SelectFilesWindow(), 0u);
    // The server's row: the dialog on that client, every volume.
    ASSERT_EQ(RunSteps(win::Script().Key(kDown).Wait(200)), "");
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1191, 0);
    ASSERT_EQ(RunSteps(win::Script().Wait(500)), "");
    ASSERT_NE(RST_SelectFilesWindow(), 0u);
    EXPECT_EQ(Status(), "Select criteria for file selection");
    EXPECT_FALSE(RST_Criteria()->all_clients);
    EXPECT_TRUE(SEL_SameText(RST_Criteria()->client, own));
    EXPECT_TRUE(RST_Criteria()->all_volumes);

    // Untag the texts below docs, subfolders included.
    const size_t rules = Calls(w.tape, 3509);
    win::Script s;
    s.Select(RST_kSfVolumeList, "SYS").Wait(100);
    // The script is only being built here and nothing has run yet, so this is the count before its
    // first step, as `rules` is.
    const size_t inferred = Calls(w.tape, 3526);
    Retype(s, RST_kSfPath, "docs").Select(RST_kSfPatternKind, "Ends with").Wait(100);
    Retype(s, RST_kSfPattern, "txt").Click(RST_kSfSubdirs).Click(RST_kSfUntag).Wait(500);
    ASSERT_EQ(RunSteps(s), "");
    EXPECT_EQ(RST_Criteria()->path, "docs");
    EXPECT_TRUE(RST_Criteria()->subdirs);
    // The pane spells the rule out: client, volume and path, then "..." for the subfolders, and
    // the ending txt shown as *.txt.
    EXPECT_EQ(Status(), "Untag " + own + "\\SYS:\\docs\\...\\*.txt");
    EXPECT_EQ(Calls(w.tape, 3509), rules + 1) << "one rule into the operation's rule set";
    TreeWindow* net = Network();
    ASSERT_NE(Row(net, own), nullptr);
    EXPECT_GT(Calls(w.tape, 3526), inferred) << "every tree asked again";
    EXPECT_TRUE(SEL_TreeState()->selection_changed);

    // List the same: asked first (subfolders make it long), then the match list.
    const size_t boxes = win::MessageBoxLog().size();
    // The question comes before the listing, so OK is given after 200 ms and the long wait follows
    // it.
    ASSERT_EQ(RunSteps(win::Script().Click(RST_kSfList).Wait(200).Answer("OK").Wait(1500)), "");
    EXPECT_EQ(RST_SelectFilesWindow(), 0u) << "the dialog closes";
    const std::vector<std::string> asked = BoxesSince(boxes);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0],
              "The List function may take several minutes for each volume, and there is no way to stop it until it "
              "is finished.");
    TreeWindow* list = MatchList();
    ASSERT_NE(list, nullptr);
    // Sorted because the order of arrival is not what is checked here. The result runs letter.txt,
    // plans, report.txt; the 0 behind each shows that the earlier untag rule is seen by the
    // listing.
    std::vector<std::string> got = Matches(list);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{own + "<8>SYS<2>docs<3>letter.txt:0", own + "<8>SYS<2>docs<3>plans<3>spring.txt:0",
                                             own + "<8>SYS<2>docs<3>report.txt:0"}))
        << "the texts below docs, untagged; not todo.doc, not chess.exe";
    EXPECT_EQ(TREE_MatchCount(), 3u);
    EXPECT_EQ(TREE_SearchRuleSet(), 0) << "the listing's rule set ended";
    // From the match list the next opening takes the selected match's folder and name; the
    // other criteria are kept.
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1191, 0);
    ASSERT_EQ(RunSteps(win::Script().Wait(500)), "");
    ASSERT_NE(RST_SelectFilesWindow(), 0u);
    EXPECT_FALSE(RST_Criteria()->all_volumes);
    EXPECT_EQ(RST_Criteria()->volume, "SYS");
    EXPECT_EQ(RST_Criteria()->pattern_kind, RST_kPatternMatches);
    // Any of the three texts may be the selected match, so just the ending is compared. For
    // letter.txt, 10 characters long, the comparison starts at position 6.
    EXPECT_EQ(RST_Criteria()->pattern.substr(RST_Criteria()->pattern.size() - 4), ".txt");
    EXPECT_TRUE(RST_Criteria()->subdirs);
    ASSERT_EQ(RunSteps(win::Script().Click(RST_kSfClose).Wait(200)), "");
    EXPECT_EQ(RST_SelectFilesWindow(), 0u);
    EXPECT_EQ(Status(), "");
  });
}

// Count: a rule set of its own, estimated as the selected data of a branch (the rule's path)
// in the Backup window's state, with the database and bindery left out for the call only.
TEST(SelectFiles, CountEstimatesTheSelectionInARuleSetOfItsOwn) {
  World w;
  w.fixture = ServerFiles;
  w.Run([&] {
    ASSERT_TRUE(Attach());
    // Has to come before Backup(): the job's copy, which bits_now reads, is expected to hold these
    // bits once the window is open.
    PRF_Working()->backup.bits = BKP_kIncludeDatabase | BKP_kIncludeBindery;   // no partial pass
    ASSERT_TRUE(Backup());
    OperationWindowState* state = BKP_StateOf(BKP_BackupWindow());
    ASSERT_NE(state, nullptr);
    // The job copy's option bits (a packed field: read by value).
    const auto bits_now = [] { return uint32_t{PRF_Record()->block[PRF_kJob].backup.bits}; };
    ASSERT_EQ(bits_now(), BKP_kIncludeDatabase | BKP_kIncludeBindery);
    ASSERT_EQ(RunSteps(win::Script().Key(kDown).Wait(200)), "");
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1191, 0);
    ASSERT_EQ(RunSteps(win::Script().Wait(500)), "");
    ASSERT_NE(RST_SelectFilesWindow(), 0u);
    // Counts taken before Count is clicked: rule sets begun, rules added, rule sets ended and jobs
    // submitted. The checks below expect each to have grown by exactly one.
    const size_t begins = Calls(w.tape, 3507), rules = Calls(w.tape, 3509), ends = Calls(w.tape, 3508),
                 submits = Calls(w.tape, 535);
    win::Script s;
    s.Select(RST_kSfVolumeList, "SYS").Wait(100);
    Retype(s, RST_kSfPath, "docs").Click(RST_kSfCount);
    // Started without waiting for its end, because the click opens the estimate dialog and that
    // stays up. The test waits for the dialog and looks at the state while the count is still
    // running.
    StartSteps(s);
    ASSERT_TRUE(win::WaitFromOutside([] { return BKP_EstimateDialog() != 0; }, sim::Sec(60)));
    ASSERT_EQ(RunSteps(win::Script().Wait(200)), "");
    const xvt::WINDOW d = BKP_EstimateDialog();
    EXPECT_EQ(xvt::GetTitle(d), "Counting Selected Data...");
    EXPECT_EQ(state->estimate_kind, BKP_kKindSelected);
    EXPECT_EQ(state->estimate_way, BKP_kWaySelectFiles);
    EXPECT_EQ(bits_now() & (BKP_kIncludeDatabase | BKP_kIncludeBindery), 0u) << "left out while the count runs";
    EXPECT_EQ(Calls(w.tape, 3507) - begins, 1u) << "a rule set of its own";
    EXPECT_EQ(Calls(w.tape, 3509) - rules, 1u);
    EXPECT_EQ(Calls(w.tape, 535) - submits, 1u) << "one estimate job";
    // The options come back and the rule set ends once the estimate dialog is closed, so the
    // checks of both must follow this step.
    ASSERT_EQ(RunSteps(win::Script().Click(BKP_kEstClose).Wait(300)), "");
    EXPECT_EQ(BKP_EstimateDialog(), 0u);
    EXPECT_EQ(bits_now(), BKP_kIncludeDatabase | BKP_kIncludeBindery) << "the options back";
    EXPECT_EQ(Calls(w.tape, 3508) - ends, 1u) << "its rule set ended once";
    ASSERT_NE(RST_SelectFilesWindow(), 0u) << "Count leaves the dialog open";
    ASSERT_EQ(RunSteps(win::Script().Click(RST_kSfClose).Wait(200)), "");
  });
}

// Whether a control of the Select Files dialog is shown and usable: "-" hidden, "off" shown
// but disabled, "on".
std::string Shown(int id) {
  const win::HWND h = xvt::NativeHandle(xvt::GetControl(RST_SelectFilesWindow(), id));
  // Visibility is asked first, so a control that is hidden and disabled counts as hidden. A
  // control that does not exist gives "-" as well.
  if (h == 0 || !win::IsWindowVisible(h)) return "-";
  return win::IsWindowEnabled(h) ? "on" : "off";
}

// The date and time controls follow the date kind, the comparison, the matching and the
// chosen client's kind (the server is a NetWare 3.x TSA client: its access dates have no time).
TEST(SelectFiles, DateAndTimeControlsFollowTheChoices) {
  World w;
  w.fixture = ServerFiles;
  w.Run([&] {
    ASSERT_TRUE(Attach());
    ASSERT_TRUE(Backup());
    ASSERT_EQ(RunSteps(win::Script().Key(kDown).Wait(200)), "");
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1191, 0);
    ASSERT_EQ(RunSteps(win::Script().Wait(500)), "");
    ASSERT_NE(RST_SelectFilesWindow(), 0u);
    // Controls: comparison, From date, To date, Check Times, From time, To time, Tag, path.
    const int ids[] = {RST_kSfComparison, RST_kSfFromDate, RST_kSfToDate, RST_kSfCheckTimes, RST_kSfFromTime,
                       RST_kSfToTime,     RST_kSfTag,      RST_kSfPath};
    auto states = [&] {
      std::string out;
      for (const int id : ids) out += (out.empty() ? "" : " ") + Shown(id);
      return out;
    };
    // The steps build on one another: each script starts from the state the one before it left, so
    // they cannot be reordered or run alone. Times checked in the third step are still checked in
    // the fourth, where After hides the To date and To time. The last step clicks Directories off
    // again, which brings the dates back, and then Files off, which disables Tag.
    struct Step {
      const char* name;
      win::Script script;
      const char* states;
    } steps[] = {
        {"no date kind: no dates; every volume: no path", win::Script(), "- - - off - - on -"},
        {"accessed between, on one volume", win::Script().Select(RST_kSfVolumeList, "SYS").Select(RST_kSfDateKind, "Accessed")
             .Select(RST_kSfComparison, "Between"),
         "on on on off - - on on"},
        {"modified, times checked", win::Script().Select(RST_kSfDateKind, "Modified").Click(RST_kSfCheckTimes),
         "on on on on on on on on"},
        {"after: one date-time", win::Script().Select(RST_kSfComparison, "After"), "on on - on on - on on"},
        {"directories matched: no dates", win::Script().Click(RST_kSfDirectories), "- - - off - - on on"},
        {"neither files nor directories: no action", win::Script().Click(RST_kSfDirectories).Click(RST_kSfFiles),
         "on on - on on - off on"},
    };
    // Taken by non-const reference because Wait appends the pause to the step's own script.
    for (Step& k : steps) {
      SCOPED_TRACE(k.name);
      ASSERT_EQ(RunSteps(k.script.Wait(150)), "");
      EXPECT_EQ(states(), k.states);
    }
    // Another client: "All volumes" at once, its volumes a second later.
    auto volumes = [] { return xvt::ListCount(xvt::GetControl(RST_SelectFilesWindow(), RST_kSfVolumeList)); };
    ASSERT_EQ(RunSteps(win::Script().Select(RST_kSfClientList, "All clients").Wait(100)), "");
    EXPECT_EQ(Shown(RST_kSfVolumeList), "-");
    EXPECT_TRUE(RST_Criteria()->all_clients);
    // 300 ms after the choice the list holds just "All volumes", so the count is 1. After 1000 ms
    // more, SYS has been added and it is 2.
    ASSERT_EQ(RunSteps(win::Script().Select(RST_kSfClientList, w.tape->name()).Wait(300)), "");
    EXPECT_EQ(volumes(), 1);
    ASSERT_EQ(RunSteps(win::Script().Wait(1000)), "");
    EXPECT_EQ(volumes(), 2);
    ASSERT_EQ(RunSteps(win::Script().Click(RST_kSfClose).Wait(200)), "");
  });
}

// Two refusals first, then a listing that runs into the limit. max_files is set before the Backup
// window opens, and the refused rules must leave no trace at the server, or the tag states listed
// at the end would differ.
TEST(SelectFiles, RefusalsKeepTheDialogAndAListStopsAtMaxFiles) {
  World w;
  w.fixture = ServerFiles;
  w.Run([&] {
    ASSERT_TRUE(Attach());
    PRF_Working()->max_files = 10;
    ASSERT_TRUE(Backup());
    ASSERT_EQ(RunSteps(win::Script().Key(kDown).Wait(200)), "");
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1191, 0);
    ASSERT_EQ(RunSteps(win::Script().Wait(500)), "");
    ASSERT_NE(RST_SelectFilesWindow(), 0u);
    const size_t rules = Calls(w.tape, 3509);
    const size_t boxes = win::MessageBoxLog().size();
    // A colon is no part of a name; a question mark no part of a path.
    win::Script s;
    s.Select(RST_kSfVolumeList, "SYS").Wait(100);
    Retype(s, RST_kSfPath, "do?s").Click(RST_kSfTag).Wait(200).Answer("OK");
    s.Select(RST_kSfVolumeList, "All volumes").Wait(100).Select(RST_kSfVolumeList, "SYS").Wait(100);
    // The path is a good one this time, so the second refusal can come from the colon in the name
    // alone.
    Retype(s, RST_kSfPath, "many").Select(RST_kSfPatternKind, "Matches").Wait(100);
    Retype(s, RST_kSfPattern, "a:b").Click(RST_kSfTag).Wait(200).Answer("OK").Wait(100);
    ASSERT_EQ(RunSteps(s), "");
    EXPECT_EQ(BoxesSince(boxes), (std::vector<std::string>{"A ? character is not allowed in the path",
                                                           "A : character is not allowed in the name"}));
    EXPECT_EQ(Calls(w.tape, 3509), rules) << "no rule sent";
    ASSERT_NE(RST_SelectFilesWindow(), 0u) << "the dialog stays";
    EXPECT_EQ(RST_Criteria()->path, "many") << "choosing the volume again emptied the path field first";

    // Any name in many (no subfolders: no question): ten of twelve, and the warning.
    const size_t before_list = win::MessageBoxLog().size();
    // Choosing Any takes the refused pattern out of play. The answer stands after the long wait
    // because this box, unlike the question of a listing with subfolders, appears when the listing
    // has stopped.
    ASSERT_EQ(RunSteps(win::Script().Select(RST_kSfPatternKind, "Any").Wait(100).Click(RST_kSfList).Wait(1500)
                           .Answer("OK").Wait(200)),
              "");
    EXPECT_EQ(BoxesSince(before_list), (std::vector<std::string>{"Only the first 10 matches are shown"}));
    const std::vector<std::string> got = Matches(MatchList());
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got.front(), w.tape->name() + "<8>SYS<2>many<3>f01.dat:1") << "in arrival order, tagged";
  });
}

// --- Redirection, Select Database: from a task of the test's attached by hand -------------------------

// Attached by hand from a helper task (the Attach dialog cancelled): the stand-in found in the
// bindery; the helper's calls go over its own connection.
void AttachFrom(Helper& h, const std::string& name) {
  RunSteps(win::Script().Click(2));
  h.Do([&] {
    // Drops the cached connection so that the next call opens one on the helper's task.
    PCP_SetServer(nullptr, PCP_kDrop, nullptr);
    SHL_tAttachedServer* a = SHL_State()->attached;
    // Fills in the server's address. A failed ASSERT here leaves this lambda but not the calling
    // test, which then goes on unattached.
    ASSERT_EQ(PCP_FindTapeServer(&a->address), 0);
    std::snprintf(a->name, sizeof a->name, "%s", name.c_str());
    // Sets by hand the state the tests need from an attach, since the dialog was cancelled. The
    // snprintf calls cut a long name to the field and keep it terminated.
    a->attached = 1;
    std::snprintf(PRF_Working()->tape_server, sizeof PRF_Working()->tape_server, "%s", name.c_str());
    PRF_Working()->database_id = 1;
  });
}

// Runs a script against the dialog `open` makes on the helper (the call returns once it closed).
std::string DriveDialog(Helper& h, const win::Script& script, const std::function<void()>& open) {
  // The script has to be running before the dialog opens: h.Do comes back when the dialog has
  // closed, so steps started after it would never reach it. An empty result means that the script
  // finished without a failure, which is why the scripts passed in begin with a wait.
  StartSteps(script);
  h.Do(open);
  if (!console_test::Done()) return "the script did not finish";
  return win::ScriptFailure();
}

// One dialog takes three targets in turn. The two refused ones leave it open for the next to be
// typed; the third is accepted and closes it. A second opening then empties the target and must
// bring the count of redirections from 1 back to 0.
TEST(Redirection, ATargetGoesThroughItsChecksIntoTheRedirectionSet) {
  World w;
  w.fixture = [](tapeserver::TapeServer& ts) {
    ServerFiles(ts);
    ts.AddPump("WS1", "pw", 2, 7);    // registered, not on the network
  };
  w.Run([&] {
    Helper h;
    AttachFrom(h, w.tape->name());
    const std::string own = w.tape->name();
    // A restore's Network window with the server's SYS volume selected.
    h.Do([&] {
      SHL_SetCurrentOperation(1022);
      ASSERT_TRUE(SEL_BeginRedirectionSet());
      ASSERT_NE(SEL_OpenNetworkWindow(0, "Do you really want to cancel the restore?"), 0u);
      const xvt::WINDOW net_window = SEL_TreeState()->network_window;
      TreeWindow* net = Network();
      ASSERT_NE(Row(net, own), nullptr);
      // SYS is a row below the server's, so the server's row is expanded before SYS is looked up
      // and selected.
      SEL_ExpandNode(net_window, net, Row(net, own), TREE_NodePosition(net, Row(net, own)), 1);
      TreeNode* sys = Row(net, "SYS");
      ASSERT_NE(sys, nullptr);
      SEL_SelectRow(net_window, net, TREE_NodePosition(net, sys), 0);
      SEL_TreeState()->current = net;
    });
    const size_t boxes = win::MessageBoxLog().size();
    win::Script s;
    s.Wait(300);
    // A pump for a TSA volume; a client nobody registered; a file's place for a volume.
    Retype(s, RST_kRdTarget, "WS1\\C:\\keep").Click(1).Wait(200).Answer("OK");
    Retype(s, RST_kRdTarget, "NOBODY\\C:\\keep").Click(1).Wait(200).Answer("OK");
    Retype(s, RST_kRdTarget, own + "\\SYS:\\restored").Click(RST_kRdFlat).Click(1).Wait(300);
    ASSERT_EQ(DriveDialog(h, s, [] { invoke(RST_kRedirectionDialog, 0); }), "");
    EXPECT_EQ(BoxesSince(boxes),
              (std::vector<std::string>{"Redirection from a TSA client is only allowed to another TSA client",
                                        "The client name you specified is not registered"}));
    EXPECT_EQ(RST_RedirectionWindow(), 0u);
    std::string target;
    size_t count = 0;
    h.Do([&] {
      // The caller owns the returned string: it is copied and then freed. Null stands for no path
      // and becomes empty, so the comparison below fails readably instead of crashing.
      char* t = SEL_RedirectPath(Enc(own + "<8>SYS<2>docs<3>report.txt").c_str());
      target = t != nullptr ? t : "";
      std::free(t);
      count = SEL_RedirectionCount();
    });
    // The file came from docs, and that folder is missing from the result: with the flat option
    // the name goes directly below restored.
    EXPECT_EQ(Readable(target), own + "<8>SYS<2>restored<3>report.txt") << "flat: below the volume into one folder";
    EXPECT_EQ(count, 1u);
    // Opening again shows the target; an empty target takes the redirection back.
    win::Script again;
    again.Wait(300);
    Retype(again, RST_kRdTarget, "").Key(win::VK_DELETE).Click(1).Wait(300);
    ASSERT_EQ(DriveDialog(h, again, [] { invoke(RST_kRedirectionDialog, 0); }), "");
    // The count is read before the set is ended. Then the windows and the operation are put back,
    // since Run's shutdown follows.
    h.Do([&] {
      count = SEL_RedirectionCount();
      SEL_EndRedirectionSet(0, 0, nullptr);
      SEL_CloseTreeWindows();
      SHL_SetCurrentOperation(0);
    });
    EXPECT_EQ(count, 0u);
  });
}

// The search of a restore reads the catalogue of the chosen sessions, level by level.
TEST(FileSearch, ARestoreSearchesTheCatalogueOfTheChosenSessions) {
  World w;
  // Fills the catalogue and not the live tree. Of the four files, three are in session 3, and
  // b.doc among them has the wrong ending; d.txt has the right one but lies in session 9. That
  // leaves two to be found.
  w.fixture = [](tapeserver::TapeServer& ts) {
    ts.AddPump("WS1", "pw", 2, 7);
    tapeserver::FixtureTree& cat = ts.fixture_catalogue();
    cat.Add({.kind = tapeserver::kItemVolume, .path = Enc("WS1<8>C<2>"), .sessions = {3}});
    cat.Add({.kind = tapeserver::kItemDirectory, .path = Enc("WS1<8>C<2>docs<3>"), .sessions = {3}});
    cat.Add({.path = Enc("WS1<8>C<2>docs<3>a.txt"), .sessions = {3}});
    cat.Add({.path = Enc("WS1<8>C<2>docs<3>b.doc"), .sessions = {3}});
    cat.Add({.kind = tapeserver::kItemDirectory, .path = Enc("WS1<8>C<2>docs<3>sub<3>"), .sessions = {3}});
    cat.Add({.path = Enc("WS1<8>C<2>docs<3>sub<3>c.txt"), .sessions = {3}});
    cat.Add({.path = Enc("WS1<8>C<2>docs<3>sub<3>d.txt"), .sessions = {9}});   // not chosen
  };
  w.Run([&] {
    Helper h;
    AttachFrom(h, w.tape->name());
    std::vector<std::string> found;
    h.Do([&] {
      // Puts the trees into restore mode for this search; the end of the lambda sets it back to 0.
      // The session is selected and recounted before the two client lists are built.
      SEL_TreeState()->mode = 1;
      ASSERT_TRUE(TREE_LibSelect("DAILY", "WEEK", "T1", 3, "three"));
      TREE_LibRecount();
      ASSERT_EQ(TREE_BuildNetworkClientList(), 0);
      ASSERT_EQ(TREE_BuildCatalogClientList(), 0);
      RST_tCriteria c;
      c.all_clients = c.all_volumes = false;
      c.client = "WS1";
      c.volume = "C";
      c.path = "docs";
      c.subdirs = true;
      c.pattern_kind = RST_kPatternEnds;
      c.pattern = "txt";
      RST_tRule rule;
      // An empty string means that the criteria were accepted, and the record then holds the bytes
      // sent to the server.
      ASSERT_EQ(RST_BuildSelectRule(c, RST_kActionList, RST_tRuleEnv{}, &rule), "");
      NL_tConnId* conn = PCP_GetServerConn(&SHL_State()->attached->address);
      uint16_t set = 0;
      ASSERT_EQ(ADM_BeginRuleSet(conn, &set), 0);
      ASSERT_EQ(ADM_AddRule(conn, &set, static_cast<uint32_t>(rule.record.size()), rule.record.data()), 0);
      // The search works with the set named here, so the set must already hold its rule. It is
      // taken out again below before the set is ended, so that no search is left pointing at an
      // ended set.
      TREE_SetSearchRuleSet(set);
      const xvt::WINDOW list = SEL_OpenMatchList("matches");
      ASSERT_NE(list, 0u);
      // The last argument is the record's first two bytes read as a little-endian number, the
      // shift binding tighter than the "or": bytes 34h and 12h would give 1234h.
      EXPECT_EQ(TREE_ListMatches(list, Enc("WS1<8>C<2>docs<3>").c_str(), "WS1\\C:\\docs", TREE_kTypeDirNoSubdirs,
                                 true, static_cast<uint16_t>(rule.record[0] | rule.record[1] << 8)),
                0);
      // Copied out while the list is open, as the rows belong to the window that is closed a few
      // lines on.
      found = Matches(SEL_RecordOf(list));
      TREE_SetSearchRuleSet(0);
      uint32_t none = 0;
      ADM_EndRuleSet(conn, &set, 0, 0, &none);
      xvt::CloseWindow(list);
      TREE_FreeNetworkClientList();
      TREE_FreeCatalogClientList();
      TREE_LibClear();
      SEL_TreeState()->mode = 0;
    });
    ASSERT_EQ(found.size(), 2u);
    // Cuts off the tag state, which this test does not check. The first colon is the one Matches
    // added, because these paths mark the volume with <2>.
    EXPECT_EQ(found[0].substr(0, found[0].find(':')), "WS1<8>C<2>docs<3>a.txt") << "this level's files first";
    EXPECT_EQ(found[1].substr(0, found[1].find(':')), "WS1<8>C<2>docs<3>sub<3>c.txt") << "then below; d.txt not chosen";
  });
}

// --- Partial File Details, Source, Select Database ---------------------------------------------------------

TEST(SmallDialogs, PartialFileDetailsAndSource) {
  World w;
  w.Run([&] {
    ASSERT_TRUE(Attach());
    PRF_tBlock* p = PRF_Working();
    p->file_format = 2;
    // Size and time on, OK; then a change cancelled.
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1204, 0);
    ASSERT_EQ(RunSteps(win::Script().Wait(300).Click(RST_kPdSize).Click(RST_kPdTime).Click(1).Wait(200)), "");
    EXPECT_EQ(p->file_format, 1 | 2 | 4);
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1204, 0);
    ASSERT_EQ(RunSteps(win::Script().Wait(300).Click(RST_kPdAttributes).Click(2).Wait(200)), "");
    EXPECT_EQ(p->file_format, 1 | 2 | 4);
    EXPECT_EQ(Status(), "");

    // Source: all backups.
    p->source_format = 0;
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1081, 0);
    ASSERT_EQ(RunSteps(win::Script().Wait(300).Click(RST_kSrcAll).Click(1).Wait(200)), "");
    EXPECT_EQ(p->source_format, 1);
    EXPECT_EQ(Status(), "Selecting all backups from media set");
  });
}

// Three entries in one dialog: nine characters, one over the limit of 8, then nothing at all, then
// a good name that does not exist yet. The first two keep the dialog open, and the third is
// created after Yes. It is typed as sales and stored as SALES.
TEST(SmallDialogs, SelectDatabaseRefusesBadNamesAndCreatesANewOne) {
  World w;
  w.Run([&] {
    Helper h;
    AttachFrom(h, w.tape->name());
    const size_t boxes = win::MessageBoxLog().size();
    win::Script s;
    s.Wait(300);
    Retype(s, RST_kDbCombo, "abcdefghi").Click(1).Wait(200).Answer("OK");
    Retype(s, RST_kDbCombo, "").Key(win::VK_DELETE).Click(1).Wait(200).Answer("OK");
    Retype(s, RST_kDbCombo, "sales").Click(1).Wait(200).Answer("Yes").Wait(300);
    ASSERT_EQ(DriveDialog(h, s, [] { invoke(RST_kDatabaseDialog, 0); }), "");
    EXPECT_EQ(BoxesSince(boxes), (std::vector<std::string>{"Database name must be 1-8 alphanumeric characters",
                                                           "Database name must be 1-8 alphanumeric characters",
                                                           "Database does not exist: Create new database?"}));
    const auto id = w.tape->store().MediaDb("SALES");
    ASSERT_TRUE(id.has_value());
    PRF_tBlock* p = PRF_Working();
    EXPECT_STREQ(p->database, "SALES");
    // The braces make a copy of the packed field, since EXPECT_EQ takes its arguments by
    // reference.
    EXPECT_EQ(uint32_t{p->database_id}, *id) << "read again at level 2";
  });
}

}  // namespace
}  // namespace kvadmin
