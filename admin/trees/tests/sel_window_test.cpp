// The tree windows driven by keys and the mouse, with KVAdmin on a Windows workstation beside
// the file server with the stand-in and a pump's workstation serving WS1PUMP: Backspace to the
// parent row and back to the volume in the Network window, the file pane's listing delayed
// until the keys stop, tag-column presses released on the same row or elsewhere, the tree
// commands and their menu states, closing the operation. A failing test prints its seed.
#include <gtest/gtest.h>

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
#include "admin/shell/gui_menus.h"
#include "admin/shell/install.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tests/console_testing.h"
#include "admin/trees/pump_world.h"
#include "admin/trees/sel_redirect.h"
#include "admin/trees/sel_window.h"
#include "admin/trees/tests/tree_lib_cases.h"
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
using console_test::InTask;
using console_test::RunSteps;
using console_test::TaskHwnd;
using testing::RecordOf;
using testing::Row;
namespace fs = std::filesystem;
// The one network of the simulated internetwork. The file server and the console's workstation are
// both put on it.
constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);
constexpr char kExe[] = "C:\\KV\\KVADMIN.EXE";
// Windows virtual-key codes for Script::Key, which takes a key. Letters and signs such as "w", "+"
// and the space go through Script::Type instead.
constexpr win::WORD kDown = 0x28, kUp = 0x26, kBack = 0x08, kReturn = 0x0D;

// The console's workstation beside the file server with the stand-in, and the pump's
// workstation (C: with a few folders) serving WS1PUMP.
class Trees {
 public:
  // `folders` false: the pump's C: holds files only.
  explicit Trees(bool folders = true) : seed_(sim::testing::TestSeed(2930)), trace_(seed_) {
    // These become the console workstation's C: drive, since Run hands it the folder "C". C/KV
    // matches the directory part of kExe.
    fs::create_directories(dir_.File("C/KV"));
    fs::create_directories(dir_.File("C/WINDOWS"));
    // This file is written in both cases, so the root of the pump's volume has one file to list
    // even when there are no folders.
    Put("pumpc/AUTOEXEC.BAT", "@ECHO OFF\r\n");
    if (!folders) return;
    Put("pumpc/DOCS/REPORT.TXT", "The report.\r\n");
    Put("pumpc/DOCS/PLANS/SPRING.TXT", "Beans.\r\n");
    Put("pumpc/GAMES/CHESS.EXE", "MZ");
  }
  // Writes a file below the temporary folder, making its parent folders first. Binary mode keeps
  // the bytes as given, which the size check relies on: "The report.\r\n" is 11 characters and two
  // line-end bytes, the "13 bytes" the status bar must show. The stream is a temporary, so the
  // file is closed when the statement ends.
  void Put(const std::string& rel, const std::string& content) {
    fs::create_directories(fs::path(dir_.File(rel)).parent_path());
    std::ofstream(dir_.File(rel), std::ios::binary) << content;
  }

  tapeserver::TapeServer* tape = nullptr;
  // Optional, to be set before Run. It is called once, when the server is up but before the pump
  // and the console start, so the media it adds are there from the console's first look.
  std::function<void(tapeserver::TapeServer&)> fixture;
  const sim::testing::TempFolder& dir() const { return dir_; }

  // Builds the whole world on the stack and drives it until the console and the pump have both
  // finished. The body does not run here directly but inside the workstation's on_started
  // callback, while RunUntil advances the simulated time. An ASSERT in the body leaves just the
  // body, so the shutdown below it still takes place.
  void Run(const std::function<void()>& body) {
    sim::World world({.seed = seed_});
    net::Internetwork inet(&world);
    inet.AddNetwork(kNet);
    boot::FileServerSettings fss;
    fss.networks = {kNet};
    tapeserver::TapeServerConfig config;
    config.store_path = dir_.File("kvtape.db");
    { tapeserver::Store made(config.store_path); }
    fss.services = {tapeserver::StandInService(&tape, config)};
    boot::FileServerMachine server(inet, fss);
    ASSERT_TRUE(server.ok()) << server.status();
    if (fixture) fixture(*tape);
    PumpWorld pump;
    fs::create_directories(dir_.File("pumpwork"));
    // Start answers with an error text, empty on success, so comparing with "" prints the reason
    // when the pump cannot start.
    ASSERT_EQ(pump.Start(world, inet, server.server(), *tape, dir_.File("pumpc"), dir_.File("pumpwork")), "");
    boot::WindowsWorkstationSettings s = ConsoleWorkstation(kNet, &server.server(), dir_.File("C"), kExe);
    bool done = false;
    // The callback captures locals of Run by reference. That holds because RunUntil, which lets it
    // run, returns before they go out of scope.
    s.win.on_started = [&] {
      // The console counts as started when its toolbar exists, the splash state is -1, its task
      // has a window and an attach dialog is open. The last matters to AttachAndBackUp, which
      // gives up at once without a dialog.
      const bool up = win::WaitFromOutside(
          [] { return GUI_ToolBar() != 0 && GUI_SplashState() == -1 && TaskHwnd() != 0 && ATT_OpenCount() > 0 &&
                      win::ScriptFinished(); },
          sim::Sec(120));
      // EXPECT and not ASSERT: an ASSERT would return from the callback and skip the pump's
      // Finish, the closing of KVAdmin and the end of the session, and RunUntil would then wait
      // for its full limit.
      EXPECT_TRUE(up) << "seed " << seed_;
      const bool ready = up && pump.WaitReady(sim::Sec(900));
      EXPECT_TRUE(ready) << "the pump did not serve; seed " << seed_;
      if (ready) body();
      // Called whether or not the body ran, because the loop at the end of Run also waits for
      // pump.Done().
      pump.Finish();
      if (TaskHwnd() != 0) {
        // The answers are set going before WM_CLOSE is posted, so that they are waiting when
        // closing the program brings up its questions. RunScript does not wait for the script,
        // unlike the RunSteps used in the tests.
        win::RunScript(win::Script().Wait(100).Answer("Yes").Wait(100).Answer("Yes"));
        win::PostMessage(TaskHwnd(), win::WM_CLOSE, 0, 0);
        EXPECT_TRUE(win::WaitFromOutside([] { return win::GetModuleHandle("KVADMIN") == 0; }, sim::Sec(120)))
            << "seed " << seed_;
      }
      // Set after the shutdown steps, so a run that ends at the time limit can be told from one
      // that came through to the end.
      done = true;
      if (win::SessionRunning()) win::EndSession();
    };
    boot::Workstation ws(world, &inet, std::move(s));
    ASSERT_TRUE(ws.ok()) << ws.status();
    // The limit is ten hours of simulated time, far above the waits inside the callback (120 s for
    // the start, 900 s for the pump, 120 s for closing).
    world.RunUntil([&] { return ws.finished() && pump.Done(); }, world.Now() + sim::Sec(36000));
    EXPECT_TRUE(done) << "the test body did not finish; seed " << seed_;
  }
  uint64_t seed() const { return seed_; }

 private:
  // Must stay declared before trace_: members are initialised in the order of declaration, and
  // trace_ is built from seed_.
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  sim::testing::TempFolder dir_;
};

// Attached as the supervisor, Operations > Backup: the strip and the Network window.
bool AttachAndBackUp() {
  // Each step depends on the one before, so the first failure returns false and the callers stop
  // with ASSERT_TRUE. On success the Network window is open, the operation window exists and no
  // script is running.
  if (ATT_Dialog() == 0) return false;
  if (RunSteps(win::Script().Wait(200).Click(1)) != "" ||
      !win::WaitFromOutside([] { return SHL_IsAttached(); }, sim::Sec(120)))
    return false;
  // 1021 is the menu command that starts the backup. PostMessage returns at once, so the windows
  // have to be waited for.
  win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1021, 0);
  return win::WaitFromOutside(
      [] { return SEL_TreeState()->network_window != 0 && SHL_OperationWindow() != 0 && win::ScriptFinished(); },
      sim::Sec(600));
}

// Looks the record up from the current window handle on each call. A pointer kept from it holds
// only as long as that window stays open.
TreeWindow* Network() { return SEL_RecordOf(SEL_TreeState()->network_window); }

// The names of the rows in list order with a space between them. Rows below a collapsed node are
// not in the list and so do not appear. A null record or an empty tree gives "", so it can be used
// in failure messages without a check.
std::string Names(TreeWindow* r) {
  std::string out;
  for (TreeNode* n = r != nullptr ? r->nodes : nullptr; n != nullptr; n = n->next) {
    if (!out.empty()) out += " ";
    out += n->name;
  }
  return out;
}

// A snapshot of the tags: each row as name, colon and state number, with a star while its tag is
// marked as changed. Comparing two of these strings checks every listed row at once.
std::string States(TreeWindow* r) {
  std::string out;
  for (TreeNode* n = r != nullptr ? r->nodes : nullptr; n != nullptr; n = n->next) {
    if (!out.empty()) out += " ";
    out += std::string(n->name) + ":" + std::to_string(n->tag_state) + ((n->flags & TREE_kTagChanged) ? "*" : "");
  }
  return out;
}

// The selection is a position as TREE_NodePosition gives it, with a negative value for none, and
// TREE_NodeAt turns it back into a row. The result points at the node's own name and is not a
// copy, so it must not be kept past the row's life.
const char* Selected(TreeWindow* r) {
  const TreeNode* n = r != nullptr && r->selection >= 0 ? TREE_NodeAt(r, r->selection) : nullptr;
  return n != nullptr ? n->name : "(none)";
}

// WS1PUMP expanded in the Network window and its C: opened in a split window.
void OpenPumpVolume() {
  // Needs the focus in the Network window, as AttachAndBackUp leaves it. Down moves into the list,
  // "w" jumps to the row starting with that letter, and "+" expands it. C is then the next row,
  // which Down and Enter open.
  ASSERT_EQ(RunSteps(win::Script().Key(kDown).Type("w").Type("+").Wait(200)), "");
  TreeWindow* net = Network();
  ASSERT_NE(Row(net, "C"), nullptr) << Names(net) << " selected " << Selected(net) << " focus " << xvt::GetFocusWin()
                                    << " net " << net->own_window << " strip " << SEL_TreeState()->operation_window;
  ASSERT_EQ(RunSteps(win::Script().Key(kDown).Key(kReturn).Wait(500)), "");
  ASSERT_NE(RecordOf(TREE_kTreeDirectories, TREE_kLeftPane), nullptr);
  ASSERT_NE(RecordOf(TREE_kTreeFiles, TREE_kRightPane), nullptr);
}

// The screen point of a row of a tree window: x pixels into the row, at its middle.
win::POINT RowPoint(TreeWindow* r, TreeNode* n, int x) {
  // The row's position counts from the top of the whole list, so the scroll offset is taken off
  // and the height of the button pane above the rows is added. With position 48, scroll 16, pane
  // 30 and row height 16, top is 62 and the point lies at y = 70. Scrolling, expanding or moving
  // the window makes the point out of date.
  const int32_t top = TREE_NodePosition(r, n) - r->v_position + r->pane_height;
  win::POINT pt{static_cast<int16_t>(x), static_cast<int16_t>(top + TREE_RowHeight(r, n) / 2)};
  win::ClientToScreen(xvt::NativeHandle(r->own_window), &pt);
  return pt;
}

// --- Keys -------------------------------------------------------------------------------------

TEST(TreeWindowKeys, BackspaceGoesToTheParentRowThenToTheVolumeInTheNetworkWindow) {
  Trees t;
  t.Run([&] {
    ASSERT_TRUE(AttachAndBackUp());
    OpenPumpVolume();
    TreeWindow* left = RecordOf(TREE_kTreeDirectories, TREE_kLeftPane);
    TreeWindow* net = Network();
    // Down goes from the root to DOCS, Enter lists its files at once, and "+" brings PLANS in as
    // the next row, which gives Backspace two levels to climb.
    ASSERT_EQ(RunSteps(win::Script().Key(kDown).Key(kReturn).Type("+").Wait(300)), "");
    ASSERT_NE(Row(left, "plans"), nullptr) << Names(left);
    ASSERT_EQ(RunSteps(win::Script().Key(kDown).Wait(100)), "");
    EXPECT_TRUE(SEL_SameText(Selected(left), "plans"));
    ASSERT_EQ(RunSteps(win::Script().Key(kBack).Wait(100)), "");
    EXPECT_TRUE(SEL_SameText(Selected(left), "docs")) << "seed " << t.seed();
    ASSERT_EQ(RunSteps(win::Script().Key(kBack).Wait(100)), "");
    EXPECT_STREQ(Selected(left), "\\");
    // Elsewhere in the Network window first, so that going back has to select the volume.
    SEL_TreeState()->current = net;
    net->selection = 0;
    ASSERT_EQ(RunSteps(win::Script().Key(kBack).Wait(200)), "");
    EXPECT_STREQ(Selected(net), "C") << "seed " << t.seed();
    // Writing the state's fields above did not move the focus from the directory pane, so the
    // Backspace itself has brought it here.
    EXPECT_EQ(xvt::GetFocusWin(), net->own_window);
  });
}

// The delay counts from the last key, not the first, and the waits below are chosen on either side
// of one second.
TEST(TreeWindowKeys, AFolderChosenWithKeysIsListedOnlyOnceTheKeysStopForASecond) {
  Trees t;
  t.Run([&] {
    ASSERT_TRUE(AttachAndBackUp());
    OpenPumpVolume();
    TreeWindow* left = RecordOf(TREE_kTreeDirectories, TREE_kLeftPane);
    TreeWindow* right = RecordOf(TREE_kTreeFiles, TREE_kRightPane);
    EXPECT_TRUE(SEL_SameText(Names(right), "autoexec.bat")) << "the root's files at once: " << Names(right);
    // Down, Down, a pause shorter than a second between them: nothing is listed.
    ASSERT_EQ(RunSteps(win::Script().Key(kDown).Wait(400).Key(kDown).Wait(600)), "");
    EXPECT_TRUE(SEL_SameText(Selected(left), "games"));
    // The pane showed the root's file before the keys, so moving to another folder empties it at
    // once and leaves it empty until the new listing.
    EXPECT_EQ(right->nodes, nullptr) << Names(right);
    // The first Down is 1000 ms back by now, but the second restarted the delay and only 600 ms
    // have passed since. These 800 ms bring it to 1400 ms, past the second.
    ASSERT_EQ(RunSteps(win::Script().Wait(800)), "");
    EXPECT_TRUE(SEL_SameText(Names(right), "chess.exe")) << "seed " << t.seed() << ": " << Names(right);
    // Up again, then Enter before the second is over: listed at once.
    ASSERT_EQ(RunSteps(win::Script().Key(kUp).Wait(100)), "");
    EXPECT_EQ(right->nodes, nullptr);
    ASSERT_EQ(RunSteps(win::Script().Key(kReturn).Wait(100)), "");
    EXPECT_TRUE(SEL_SameText(Names(right), "report.txt")) << Names(right);
    EXPECT_STREQ(GUI_StatusPaneText(1), "13 bytes") << "the file pane's totals";
    // PLANS also lies in DOCS, but the total counts the files alone.
    EXPECT_STREQ(GUI_StatusPaneText(2), "1 files");
    // The file pane follows the directory it lists: its node holds the pane.
    TreeNode* docs = Row(left, "docs");
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ(docs->child_window, left->other_pane);
    EXPECT_EQ(right->parent_node, docs);
    // GAMES held the pane while it was listed. The link has to go when DOCS takes the pane over,
    // or two folders would claim the same window.
    EXPECT_EQ(Row(left, "games")->child_window, 0u);
  });
}

// --- Mouse in the tag column ----------------------------------------------------------------------

TEST(TreeWindowMouse, ATagColumnPressReleasedElsewhereLeavesTheTags) {
  Trees t;
  t.Run([&] {
    ASSERT_TRUE(AttachAndBackUp());
    TreeWindow* net = Network();
    ASSERT_EQ(RunSteps(win::Script().Key(kDown).Type("w").Type("+").Wait(300)), "");
    TreeNode* pump = Row(net, "WS1PUMP");
    TreeNode* volume = Row(net, "C");
    ASSERT_NE(pump, nullptr);
    ASSERT_NE(volume, nullptr);
    // Holds the states and the change marks, so even a tag switched over and back with its mark
    // left behind would show as a difference.
    const std::string before = States(net);
    // Pressed on the pump's tag box, released on the volume's label.
    const win::POINT from = RowPoint(net, pump, 6), to = RowPoint(net, volume, 3 * net->indent_step);
    // The drag takes screen points. An x of 6 falls in the tag column, while three indent steps
    // reach the label.
    ASSERT_EQ(RunSteps(win::Script().Drag(from.x, from.y, to.x, to.y, 2).Wait(300)), "");
    EXPECT_EQ(States(net), before) << "seed " << t.seed();
    // Pressed and released on the same tag box: the pump untagged, the marks cleared.
    ASSERT_EQ(RunSteps(win::Script().ClickAt(from.x, from.y).Wait(300)), "");
    EXPECT_EQ(pump->tag_state, TREE_kUntagged) << States(net);
    EXPECT_EQ(volume->tag_state, TREE_kUntagged);
    EXPECT_EQ(States(net).find('*'), std::string::npos) << States(net);
    // The marks on the rows are gone once the change has reached the volume, but this flag for all
    // the tree windows stays set.
    EXPECT_TRUE(SEL_TreeState()->selection_changed);
    // Shift with a tag box: the rows from the selected one to the clicked one take the
    // clicked row's new state.
    TreeNode* server = net->nodes->next;
    // The row after C closes the range, so the range runs over the pump and the volume, both
    // untagged by the click before. Finding them tagged shows that the rows between the two ends
    // were changed too.
    TreeNode* last = volume->next;
    ASSERT_NE(last, nullptr) << Names(net);
    const win::POINT label = RowPoint(net, server, 3 * net->indent_step);
    const win::POINT box = RowPoint(net, last, 6);
    ASSERT_EQ(RunSteps(win::Script().ClickAt(label.x, label.y).Wait(100)), "");
    // Compares addresses, not text: the selected row must be this very node.
    ASSERT_EQ(Selected(net), server->name);
    ASSERT_EQ(RunSteps(win::Script().KeyDown(win::VK_SHIFT).ClickAt(box.x, box.y).KeyUp(win::VK_SHIFT).Wait(300)), "");
    // The loop stops at last->next and so takes in the clicked row itself. It also works when that
    // row is the last in the list.
    for (TreeNode* n = server; n != last->next; n = n->next) EXPECT_EQ(n->tag_state, TREE_kTagged) << States(net);
    // A right click on a row asks the operation window for the branch's estimate; the bare
    // strip lets it pass without a complaint.
    const size_t boxes = win::MessageBoxLog().size();
    win::Script right = win::Script().ClickAt(label.x, label.y);
    // Turns the click just added into one with the right button. It has to be done before Wait is
    // appended, as back() would then be the wait.
    right.steps.back().right = true;
    ASSERT_EQ(RunSteps(right.Wait(200)), "");
    EXPECT_EQ(win::MessageBoxLog().size(), boxes) << win::MessageBoxLog().back().text;
  });
}

// --- Commands and closing -------------------------------------------------------------------------

TEST(TreeWindowCommands, ExpandCollapseAndTheirMenuStates) {
  Trees t;
  t.Run([&] {
    ASSERT_TRUE(AttachAndBackUp());
    TreeWindow* net = Network();
    ASSERT_EQ(RunSteps(win::Script().Key(kDown).Type("w").Wait(100)), "");
    // The enabled states are worked out by this call, so it is repeated after each change before
    // the items are read.
    GUI_UpdateMenus(0);
    // 1182 is Expand One Level, 1183 Expand Branch and 1185 the collapse command. They act on the
    // selected row of the current tree window.
    EXPECT_TRUE(GUI_ItemEnabled(1182));
    EXPECT_FALSE(GUI_ItemEnabled(1185));
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1182, 0);
    ASSERT_EQ(RunSteps(win::Script().Wait(300)), "");
    ASSERT_NE(Row(net, "C"), nullptr) << Names(net);
    GUI_UpdateMenus(0);
    EXPECT_TRUE(GUI_ItemEnabled(1185));
    EXPECT_FALSE(GUI_ItemEnabled(1182)) << "expanded already";
    EXPECT_TRUE(GUI_ItemEnabled(1183)) << "the volume still opens a window";
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1185, 0);
    ASSERT_EQ(RunSteps(win::Script().Wait(300)), "");
    EXPECT_EQ(Row(net, "C"), nullptr) << Names(net);
    // Expand Branch on a volume opens its window and lists all its folders.
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1182, 0);
    ASSERT_EQ(RunSteps(win::Script().Wait(300).Key(kDown).Wait(100)), "");
    ASSERT_STREQ(Selected(net), "C");
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1183, 0);
    ASSERT_EQ(RunSteps(win::Script().Wait(600)), "");
    TreeWindow* left = RecordOf(TREE_kTreeDirectories, TREE_kLeftPane);
    ASSERT_NE(left, nullptr) << Names(net);
    EXPECT_NE(Row(left, "plans"), nullptr) << "the whole branch: " << Names(left);
    // Looked up only now because the collapse above took the earlier C row out of the list, and
    // the row listed after expanding again need not be the same node.
    TreeNode* volume = Row(net, "C");
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->type, TREE_kTypeVolume + 1) << "the volume's opened form";
    // Closing the split window gives the volume its closed form back.
    xvt::Event close;
    close.type = xvt::E_CLOSE;
    // The close event goes to the split window, the parent of both panes. `left` must not be used
    // after this, as its record goes with the window.
    xvt::SendEvent(xvt::GetParent(left->own_window), &close);
    ASSERT_EQ(RunSteps(win::Script().Wait(200)), "");
    EXPECT_EQ(volume->child_window, 0u);
    EXPECT_EQ(volume->type, TREE_kTypeVolume);
    EXPECT_EQ(RecordOf(TREE_kTreeDirectories, TREE_kLeftPane), nullptr);
    // Collapsing the pump takes its rows away and closes the window opened on its volume.
    SEL_TreeState()->current = net;
    // The volume is chosen by setting the fields and not by keys, so this step does not depend on
    // where closing the split window left the focus.
    net->selection = TREE_NodePosition(net, volume);
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1183, 0);
    ASSERT_EQ(RunSteps(win::Script().Wait(600)), "");
    ASSERT_NE(RecordOf(TREE_kTreeDirectories, TREE_kLeftPane), nullptr);
    // Taken before the collapse, since afterwards there is no pane record left to get the split
    // window from.
    const xvt::WINDOW split = xvt::GetParent(RecordOf(TREE_kTreeDirectories, TREE_kLeftPane)->own_window);
    SEL_TreeState()->current = net;
    net->selection = TREE_NodePosition(net, Row(net, "WS1PUMP"));
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1185, 0);
    ASSERT_EQ(RunSteps(win::Script().Wait(300)), "");
    EXPECT_EQ(Row(net, "C"), nullptr) << Names(net);
    EXPECT_FALSE(xvt::IsAlive(split));
    EXPECT_EQ(RecordOf(TREE_kTreeDirectories, TREE_kLeftPane), nullptr);
    EXPECT_EQ(RecordOf(TREE_kTreeFiles, TREE_kRightPane), nullptr);
  });
}

TEST(TreeWindowMouse, ShiftOpensAVolumeInADirectoryWindowWhoseRootLeadsBack) {
  Trees t;
  t.Run([&] {
    ASSERT_TRUE(AttachAndBackUp());
    TreeWindow* net = Network();
    ASSERT_EQ(RunSteps(win::Script().Key(kDown).Type("w").Type("+").Wait(300)), "");
    TreeNode* volume = Row(net, "C");
    ASSERT_NE(volume, nullptr) << Names(net);
    const win::POINT label = RowPoint(net, volume, 4 * net->indent_step);
    ASSERT_EQ(RunSteps(win::Script().KeyDown(win::VK_SHIFT).ClickAt(label.x, label.y, true).KeyUp(win::VK_SHIFT).Wait(500)),
              "");
    TreeWindow* dirs = RecordOf(TREE_kTreeDirectories, TREE_kStandAlone);
    ASSERT_NE(dirs, nullptr) << "a directory window, not a split window";
    EXPECT_EQ(RecordOf(TREE_kTreeDirectories, TREE_kLeftPane), nullptr);
    // The volume's node points to the window it opened, and Backspace on that window's root leads
    // back to the volume.
    EXPECT_EQ(volume->child_window, dirs->own_window);
    EXPECT_EQ(dirs->nodes->type, TREE_kTypeDirWindowRoot + 2) << "its root expanded";
    EXPECT_NE(dirs->pane_window, 0u) << "a stand-alone window has its button pane";
    ASSERT_EQ(RunSteps(win::Script().Key(kBack).Wait(200)), "");
    EXPECT_STREQ(Selected(net), "C");
    EXPECT_EQ(xvt::GetFocusWin(), net->own_window);
  });
}

TEST(TreeWindowMouse, AVolumeWithoutFoldersOpensWithARootThatCannotExpand) {
  Trees t(false);
  t.Run([&] {
    ASSERT_TRUE(AttachAndBackUp());
    TreeWindow* net = Network();
    ASSERT_EQ(RunSteps(win::Script().Key(kDown).Type("w").Type("+").Wait(300)), "");
    TreeNode* volume = Row(net, "C");
    ASSERT_NE(volume, nullptr) << Names(net);
    const win::POINT label = RowPoint(net, volume, 4 * net->indent_step);
    ASSERT_EQ(RunSteps(win::Script().KeyDown(win::VK_SHIFT).ClickAt(label.x, label.y, true).KeyUp(win::VK_SHIFT).Wait(500)),
              "");
    TreeWindow* dirs = RecordOf(TREE_kTreeDirectories, TREE_kStandAlone);
    ASSERT_NE(dirs, nullptr);
    ASSERT_NE(dirs->nodes, nullptr);
    EXPECT_EQ(dirs->nodes->next, nullptr);
    EXPECT_EQ(dirs->nodes->type, TREE_kTypeFlatRoot) << "the root of a window on a volume without folders";
    EXPECT_EQ(dirs->nodes->flags & (TREE_kExpandable | TREE_kExpanded), 0);
    // Its one use: Expand One Level opens the window of its files.
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1182, 0);
    ASSERT_EQ(RunSteps(win::Script().Wait(300)), "");
    TreeWindow* files = RecordOf(TREE_kTreeFiles, TREE_kStandAlone);
    ASSERT_NE(files, nullptr);
    EXPECT_TRUE(SEL_SameText(Names(files), "autoexec.bat")) << Names(files);
    EXPECT_EQ(dirs->nodes->child_window, files->own_window);
  });
}

TEST(TreeWindowCommands, ViewClientOsTypesGroupsTheClientsAndNamesUngroupsThem) {
  Trees t;
  t.Run([&] {
    ASSERT_TRUE(AttachAndBackUp());
    TreeWindow* net = Network();
    // The depth of the pump's row, or -1 while it is not listed. It is 1 in the plain list and 2
    // below a group. The row is looked up on each call because switching the view rebuilds the
    // list.
    auto pump_depth = [&] {
      TreeNode* n = Row(net, "WS1PUMP");
      return n != nullptr ? n->depth : -1;
    };
    ASSERT_EQ(pump_depth(), 1) << Names(net);
    // 1212 is the view by client OS types, and 1211 further down goes back to the list by names.
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1212, 0);
    ASSERT_EQ(RunSteps(win::Script().Wait(300)), "");
    bool groups = false;
    for (TreeNode* n = net->nodes; n != nullptr; n = n->next) groups = groups || TREE_KindOf(n->type) == TREE_kKindGroup;
    EXPECT_TRUE(groups) << Names(net);
    EXPECT_EQ(pump_depth(), -1) << "inside its group, not listed yet";
    // The attached server first, then the group, which expands to its clients.
    ASSERT_EQ(RunSteps(win::Script().Key(kDown).Key(kDown).Type("+").Wait(300)), "");
    EXPECT_EQ(pump_depth(), 2) << Names(net);
    char* path = SEL_GetNodePath(net, Row(net, "WS1PUMP"));
    EXPECT_STREQ(path, "WS1PUMP\x01\x08") << "a group is no part of a client's path";
    // The path is allocated for the caller, who releases it with free and not with delete.
    std::free(path);
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1211, 0);
    ASSERT_EQ(RunSteps(win::Script().Wait(300)), "");
    EXPECT_EQ(pump_depth(), 1) << Names(net);
  });
}

TEST(TreeWindowCommands, ClosingTheNetworkWindowAsksOnlyAfterATagChanged) {
  Trees t;
  t.Run([&] {
    ASSERT_TRUE(AttachAndBackUp());
    auto close_network = [] {
      // The event is sent inside the console's own task, and the window handle is read there too,
      // at the moment of sending.
      InTask([] {
        xvt::Event close;
        close.type = xvt::E_CLOSE;
        xvt::SendEvent(SEL_TreeState()->network_window, &close);
      });
    };
    // Nothing changed: the operation ends without a question.
    const size_t boxes = win::MessageBoxLog().size();
    close_network();
    ASSERT_EQ(RunSteps(win::Script().Wait(200)), "");
    EXPECT_EQ(win::MessageBoxLog().size(), boxes) << SHL_OperationWindow() << " " << SEL_TreeState()->operation_window;
    EXPECT_EQ(SEL_TreeState()->network_window, 0u);
    EXPECT_EQ(SHL_CurrentOperation(), 0);
    EXPECT_EQ(SEL_TreeState()->windows, nullptr);
    // Again with a tag changed: No keeps the windows, Yes closes them.
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1021, 0);
    ASSERT_TRUE(win::WaitFromOutside([] { return SHL_OperationWindow() != 0; }, sim::Sec(600)));
    // "w" selects the pump and the space switches its tag, which is the change the question
    // depends on.
    ASSERT_EQ(RunSteps(win::Script().Wait(200).Key(kDown).Type("w").Type(" ").Wait(200)), "");
    // Started before the close, because the question comes up while the close event is being
    // handled and needs its answer then.
    win::RunScript(win::Script().Wait(100).Answer("No"));
    close_network();
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(120)));
    ASSERT_EQ(win::MessageBoxLog().size(), boxes + 1);
    // The log keeps growing, so the size taken at the start is the index of the first new box. One
    // more entry means exactly one question.
    EXPECT_EQ(win::MessageBoxLog()[boxes].text, "Do you really want to cancel the backup?");
    EXPECT_NE(SEL_TreeState()->network_window, 0u);
    // Answering No kept the changed tag as well as the windows, so the second close asks again and
    // finds this answer waiting.
    win::RunScript(win::Script().Wait(100).Answer("Yes"));
    close_network();
    ASSERT_TRUE(win::WaitFromOutside([] { return win::ScriptFinished(); }, sim::Sec(120)));
    EXPECT_EQ(SEL_TreeState()->network_window, 0u) << "seed " << t.seed();
    EXPECT_EQ(SHL_CurrentOperation(), 0);
  });
}


TEST(TreeWindowPanes, TabBetweenThePanesViewSplitAndThePanesCloseButton) {
  Trees t;
  t.Run([&] {
    ASSERT_TRUE(AttachAndBackUp());
    OpenPumpVolume();
    TreeWindow* left = RecordOf(TREE_kTreeDirectories, TREE_kLeftPane);
    TreeWindow* right = RecordOf(TREE_kTreeFiles, TREE_kRightPane);
    const xvt::WINDOW split = xvt::GetParent(left->own_window);
    ASSERT_EQ(RunSteps(win::Script().Key(win::VK_TAB).Wait(100)), "");
    EXPECT_EQ(xvt::GetFocusWin(), left->other_pane);
    // The last argument holds Shift down, which makes this a back-Tab.
    ASSERT_EQ(RunSteps(win::Script().Key(win::VK_TAB, false, true).Wait(100)), "");
    EXPECT_EQ(xvt::GetFocusWin(), left->own_window) << "back-Tab from the file pane";

    // View Split: Right moves the splitter by an indent step, Home puts it back, Enter ends.
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1201, 0);
    ASSERT_EQ(RunSteps(win::Script().Wait(100)), "");
    ASSERT_TRUE(SEL_TreeState()->split_mode);
    const xvt::Rect before = xvt::GetOuterRect(left->own_window);
    // 0x27 is the Right arrow and 0x24 below is Home, both virtual-key codes.
    ASSERT_EQ(RunSteps(win::Script().Key(0x27).Wait(100)), "");
    EXPECT_EQ(xvt::GetOuterRect(left->own_window).right, before.right + left->indent_step);
    ASSERT_EQ(RunSteps(win::Script().Key(0x24).Wait(100)), "");
    EXPECT_EQ(left->split_ratio, 5000);
    ASSERT_EQ(RunSteps(win::Script().Key(0x27).Key(kReturn).Wait(100)), "");
    EXPECT_FALSE(SEL_TreeState()->split_mode);
    EXPECT_GT(left->split_ratio, 5000);
    EXPECT_EQ(xvt::GetFocusWin(), left->own_window) << "back to the pane that had the focus";
    // Dragging the splitter 30 pixels to the left.
    const xvt::Rect pane_before = xvt::GetOuterRect(left->own_window);
    // Two pixels beyond the left pane's right edge lies the splitter. The rectangle is relative to
    // the split window, hence the conversion through that window. With an edge at 200 the press is
    // at x = 202, the release at 172, and the edge must end at 170.
    win::POINT grip{static_cast<int16_t>(pane_before.right + 2), static_cast<int16_t>(pane_before.top + 20)};
    win::ClientToScreen(xvt::NativeHandle(split), &grip);
    ASSERT_EQ(RunSteps(win::Script().Drag(grip.x, grip.y, grip.x - 30, grip.y, 3).Wait(100)), "");
    EXPECT_EQ(xvt::GetOuterRect(left->own_window).right, pane_before.right - 30);
    EXPECT_FALSE(SEL_TreeState()->split_mode);
    // The first Tab goes to the file pane and the second on to the button pane. The file pane
    // still counts as the active one of the two afterwards.
    ASSERT_EQ(RunSteps(win::Script().Key(win::VK_TAB).Key(win::VK_TAB).Wait(100)), "");
    EXPECT_EQ(xvt::GetFocusWin(), xvt::GetControl(left->pane_window, 1)) << "the split window's first button";
    EXPECT_EQ(right->right_pane_active, 1);

    // The button pane's Close closes the split window and both panes.
    TreeNode* volume = Row(Network(), "C");
    ASSERT_NE(volume, nullptr);
    ASSERT_EQ(RunSteps(win::Script().ClickText("Close").Wait(200)), "");
    EXPECT_FALSE(xvt::IsAlive(split)) << "seed " << t.seed();
    EXPECT_EQ(RecordOf(TREE_kTreeDirectories, TREE_kLeftPane), nullptr);
    EXPECT_EQ(RecordOf(TREE_kTreeFiles, TREE_kRightPane), nullptr);
    EXPECT_EQ(volume->child_window, 0u);
    EXPECT_EQ(volume->type, TREE_kTypeVolume);
  });
}

TEST(TreeWindowCommands, ARefreshInPlaceKeepsWhatIsFoundAgainAndDropsWhatIsGone) {
  Trees t;
  t.Run([&] {
    ASSERT_TRUE(AttachAndBackUp());
    OpenPumpVolume();
    TreeWindow* left = RecordOf(TREE_kTreeDirectories, TREE_kLeftPane);
    TreeWindow* net = Network();
    // The node pointers are kept over the refresh on purpose: comparing them afterwards shows that
    // a row was kept and not made anew under the same name.
    TreeNode* docs = Row(left, "docs");
    TreeNode* pump = Row(net, "WS1PUMP");
    ASSERT_NE(docs, nullptr);
    ASSERT_NE(pump, nullptr);
    // The pump's disk changes: a folder more, a folder less.
    fs::create_directories(t.dir().File("pumpc/NEWS"));
    t.Put("pumpc/NEWS/TODAY.TXT", "news");
    fs::remove_all(t.dir().File("pumpc/GAMES"));
    // The refresh runs in the helper's task, so the current server connection is dropped first, as
    // in the library test below.
    Helper h;
    h.Do([] {
      PCP_SetServer(nullptr, PCP_kDrop, nullptr);
      SEL_RefreshNetworkTree(true);
    });
    EXPECT_EQ(Row(left, "docs"), docs) << "found again, the same row: " << Names(left);
    EXPECT_EQ(Row(net, "WS1PUMP"), pump);
    EXPECT_NE(Row(left, "news"), nullptr) << Names(left);
    EXPECT_EQ(Row(left, "games"), nullptr) << Names(left);
    // A row still marked stale would be one that the refresh had neither found again nor dropped.
    for (TreeWindow* r : {net, left})
      for (TreeNode* n = r->nodes; n != nullptr; n = n->next) EXPECT_FALSE(n->flags & TREE_kStale) << n->name;
    EXPECT_FALSE(SEL_TreeState()->refreshing);
  });
}

// --- Pictures -------------------------------------------------------------------------------------

// Writes a screenshot and compares it with its golden picture (KV_UPDATE_GOLDEN=1 rewrites it).
void ExpectGolden(const sim::testing::TempFolder& dir, const char* name) {
  // The new picture goes into the test's temporary folder, and the golden one is read from the
  // directory that the macro KV_ADMIN_GOLDEN names.
  console_test::ExpectScreen(dir.File(name), std::string(KV_ADMIN_GOLDEN) + "/" + name);
}

TEST(TreeWindowPictures, ASplitWindowWithMixedTagsBesideTheLibrary) {
  Trees t;
  // Spanning is put on both tapes with the same numbers, so the library has one session that runs
  // over two tapes. Second is on TAPE2 alone.
  t.fixture = [](tapeserver::TapeServer& ts) {
    const uint32_t set = ts.AddMediaSet("DAILY");
    const uint32_t t1 = ts.AddMedium(set, "WEEK", "TAPE1");
    const uint32_t t2 = ts.AddMedium(set, "WEEK", "TAPE2");
    ts.AddMediumSession(t1, "Spanning", 5, 1, {{"WS1PUMP", 7, 10}});
    ts.AddMediumSession(t2, "Spanning", 5, 1, {{"WS1PUMP", 7, 10}});
    ts.AddMediumSession(t2, "Second", 6, 2, {{"WS1PUMP", 7, 3}});
  };
  t.Run([&] {
    ASSERT_TRUE(AttachAndBackUp());
    OpenPumpVolume();
    // DOCS listed, its report untagged: the folder and the volume hold untagged items.
    ASSERT_EQ(RunSteps(win::Script().Key(kDown).Key(kReturn).Type("+").Wait(300)), "");
    ASSERT_EQ(RunSteps(win::Script().Key(win::VK_TAB).Type("r").Type(" ").Wait(300)), "");
    TreeWindow* right = RecordOf(TREE_kTreeFiles, TREE_kRightPane);
    ASSERT_NE(Row(right, "report.txt"), nullptr) << Names(right);
    EXPECT_EQ(Row(right, "report.txt")->tag_state, TREE_kUntagged);
    Helper h;
    h.Do([] {
      // The server connection moves to the helper's task, which makes the calls.
      PCP_SetServer(nullptr, PCP_kDrop, nullptr);
      SEL_OpenSessionList("DAILY");
    });
    ASSERT_NE(SEL_TreeState()->library_window, 0u);
    TreeWindow* library = SEL_RecordOf(SEL_TreeState()->library_window);
    // "Library DAILY WEEK" is 18 characters, and the byte 1 and the ">" make 20. The cut leaves
    // out the rest of that row's name and the rows after it.
    EXPECT_EQ(Names(library).substr(0, 20), std::string("Library DAILY WEEK\x01>"))
        << "the named media set expanded: " << Names(library);
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1222, 0);   // Window > Tile
    // Gives the tiled windows time to repaint before the screen is captured.
    ASSERT_EQ(RunSteps(win::Script().Wait(500)), "");
    ExpectGolden(t.dir(), "split_and_library.png");
  });
}

}  // namespace
}  // namespace kvadmin
