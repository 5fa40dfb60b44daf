// The Options dialog in the console on a workstation with the stand-in: the categories of the
// preferences mode (names, prompts, titles, pages shown and hidden, the category kept for the
// next opening, its golden picture); option words and their "default" bits from kvadmin.ini
// through the dialog back into the file; MaxFiles held within its bounds on focus loss and on
// OK; the file-time option's redraws and the bars on OK; the restore page during a restore
// (the overwrite choices, the earliest version and the file lists, the end of the operation);
// the register page's sort keys and the Register Clients dialog's data. A failing test prints
// its seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "admin/ops/bkp_state.h"
#include "admin/ops/opt_options.h"
#include "admin/shell/att_attach.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/install.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tests/console_testing.h"
#include "netlib/nlstart/install.h"
#include "peers/tapeserver/service.h"
#include "peers/tapeserver/store.h"
#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/dialog.h"
#include "platform/win16/kernel.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/script.h"
#include "platform/win16/startup.h"
#include "platform/win16/user.h"

namespace kvadmin {
namespace {

using console_test::ConsoleWorkstation;
using console_test::QuitConsole;
using console_test::ReadFile;
using console_test::Done;
using console_test::StartSteps;
using console_test::TaskHwnd;
namespace fs = std::filesystem;

// MaxFiles by its field's text, as the field leaves it and as OK stores it.
TEST(KvAdminOptions, MaxFilesIsHeldWithinItsBounds) {
  struct Case {
    int32_t typed, kept;
  };
  const Case cases[] = {{5, 10}, {0, 10}, {10, 10}, {200, 200}, {32000, 32000}, {32001, 32000}, {40000, 32000},
                        {-1, 32000}, {INT32_MIN, 32000}};
  for (const Case& c : cases) EXPECT_EQ(OPT_ClampMaxFiles(c.typed), c.kept) << c.typed;
}

// --- The dialog in the console ----------------------------------------------------------------

constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);
constexpr char kExe[] = "C:\\KV\\KVADMIN.EXE";

// The value of a key in a section of a profile file ("" when missing).
std::string IniValue(const std::string& text, const std::string& section, const std::string& key) {
  std::istringstream in(text);
  std::string line, current;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      current = line.substr(1, line.find(']') - 1);
    } else if (current == section && line.rfind(key + "=", 0) == 0) {
      return line.substr(key.size() + 1);
    }
  }
  return "";
}

// The console on a workstation beside the file server with the stand-in, attached as the
// supervisor, with a kvadmin.ini of the test's; the body runs with the console up.
class Console {
 public:
  explicit Console(const std::string& ini = "") : seed_(sim::testing::TestSeed(108)), trace_(seed_) {
    fs::create_directories(dir_.File("C/KV"));
    fs::create_directories(dir_.File("C/WINDOWS"));
    if (!ini.empty()) std::ofstream(dir_.File("C/WINDOWS/kvadmin.ini"), std::ios::binary) << ini;
  }
  const sim::testing::TempFolder& dir() const { return dir_; }
  uint64_t seed() const { return seed_; }
  // The file as the console left it (DOS writes a new one under an upper-case name).
  std::string Ini() const {
    for (const char* name : {"C/WINDOWS/kvadmin.ini", "C/WINDOWS/KVADMIN.INI"})
      if (fs::exists(dir_.File(name))) return ReadFile(dir_.File(name));
    return "";
  }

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
      EXPECT_TRUE(win::WaitFromOutside([] { return ATT_Dialog() != 0 && win::ScriptFinished(); }, sim::Sec(120)));
      StartSteps(win::Script().Click(1));
      EXPECT_TRUE(win::WaitFromOutside([] { return SHL_IsAttached() && ATT_Dialog() == 0; }, sim::Sec(120)))
          << "seed " << seed_;
      if (SHL_IsAttached()) body();
      SHL_SetCurrentOperation(0);
      EXPECT_TRUE(QuitConsole());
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

// A menu command to the task window; waits for the dialog of the mode.
bool OpenOptions(long command, int mode) {
  win::PostMessage(TaskHwnd(), win::WM_COMMAND, static_cast<win::WPARAM>(command), 0);
  return win::WaitFromOutside(
      [mode] {
        const xvt::WINDOW w = OPT_OptionsWindow(mode);
        return w != 0 && GUI_IsRegistered(w) && win::ScriptFinished();
      },
      sim::Sec(60));
}

bool Closed(int mode) {
  return win::WaitFromOutside([mode] { return OPT_OptionsWindow(mode) == 0 && win::ScriptFinished(); },
                              sim::Sec(60));
}

xvt::WINDOW Ctl(int mode, int id) { return xvt::GetControl(OPT_OptionsWindow(mode), id); }
bool Checked(int mode, int id) { return xvt::IsChecked(Ctl(mode, id)); }
bool Enabled(int mode, int id) { return win::IsWindowEnabled(xvt::NativeHandle(Ctl(mode, id))) != 0; }
bool Visible(int mode, int id) { return win::IsWindowVisible(xvt::NativeHandle(Ctl(mode, id))) != 0; }
std::string Title(int mode, int id) { return xvt::GetTitle(Ctl(mode, id)); }
std::string DialogTitle(int mode) { return xvt::GetTitle(OPT_OptionsWindow(mode)); }

// The screen point at the middle of a category cell.
win::POINT CellPoint(int mode, int entry) {
  const OptionsDialogData* d = OPT_Data(mode);
  win::POINT p{static_cast<int16_t>((d->column[1] + d->column[3]) / 2),
               static_cast<int16_t>(d->column[0] + entry * d->cell_height + d->cell_height / 2)};
  win::ClientToScreen(xvt::NativeHandle(OPT_OptionsWindow(mode)), &p);
  return p;
}

void ClickCell(int mode, int entry) {
  const win::POINT p = CellPoint(mode, entry);
  StartSteps(win::Script().ClickAt(p.x, p.y).Wait(50));
  ASSERT_TRUE(Done()) << win::ScriptFailure();
}

void Click(int id) {
  StartSteps(win::Script().Click(id).Wait(20));
  ASSERT_TRUE(Done()) << win::ScriptFailure();
}

// Replaces the text of the MaxFiles field as a person types it.
win::Script TypeMaxFiles(const std::string& text) {
  win::Script s;
  s.Click(OPT_kMaxFilesField).Key(win::VK_END);
  for (int i = 0; i < 8; ++i) s.Key(win::VK_BACK);
  s.Type(text);
  return s;
}

void CheckGolden(const Console& c, const std::string& name) {
  console_test::ExpectScreen(c.dir().File(name), std::string(KV_ADMIN_GOLDEN) + "/" + name);
}

std::vector<long> t_refreshed;
void RecordRefresh(int kind) { t_refreshed.push_back(kind); }

TEST(KvAdminOptions, PreferencesShowFourCategoriesAndReopenOnTheLastOne) {
  Console c;
  c.Run([&] {
    constexpr int m = OPT_kPrefsMode;
    ASSERT_TRUE(OpenOptions(1030, m));
    const xvt::WINDOW list = Ctl(m, OPT_kCategoryList);
    ASSERT_EQ(xvt::ListCount(list), 4);
    EXPECT_EQ(xvt::ListGet(list, 3), "Misc.");
    EXPECT_EQ(DialogTitle(m), "Backup Preferences");
    EXPECT_EQ(std::string(GUI_StatusPaneText(0)), "Select backup options to modify");
    EXPECT_TRUE(GUI_OptionsOpen(m));
    EXPECT_FALSE(GUI_OptionsOpen(OPT_kOptionsMode));
    CheckGolden(c, "kvadmin_options_backup.png");
    // Per category: its title and prompt, a control of its page shown with its title, and a
    // control of another page hidden with an empty title (its access key finds nothing).
    struct Case {
      int entry;
      const char* title;
      const char* prompt;
      int shown;
      const char* shown_title;
      int hidden;
    };
    const Case cases[] = {
        {1, "Restore Preferences", "Select restore options to modify", 30, "&Overwrite Existing Files", 5},
        {2, "Register Preferences", "Select register options to modify", 47, "Client &Name", 24},
        {3, "Misc. Preferences", "Select miscellaneous options to modify", 40, "Show &File Times In Seconds", 53},
        {0, "Backup Preferences", "Select backup options to modify", 6, "Include &Bindery Information", 40},
    };
    for (const Case& k : cases) {
      ClickCell(m, k.entry);
      EXPECT_EQ(DialogTitle(m), k.title) << "seed " << c.seed();
      EXPECT_EQ(std::string(GUI_StatusPaneText(0)), k.prompt);
      EXPECT_EQ(xvt::ListFirstSelected(list), k.entry);
      EXPECT_TRUE(Visible(m, k.shown)) << k.shown;
      EXPECT_EQ(Title(m, k.shown), k.shown_title);
      EXPECT_FALSE(Visible(m, k.hidden)) << k.hidden;
      EXPECT_EQ(Title(m, k.hidden), "") << k.hidden;
      if (k.entry == 1) {
        EXPECT_FALSE(Enabled(m, OPT_kRestoreDatabase)) << "no database choice among preferences";
      }
      if (k.entry != 0) {
        // A one-column page lies inside frame 59, moved half its width right.
        const xvt::Rect frame = xvt::GetOuterRect(Ctl(m, OPT_kLeftFrame));
        const xvt::Rect r = xvt::GetOuterRect(Ctl(m, k.shown));
        EXPECT_TRUE(r.left >= frame.left && r.right <= frame.right && r.top >= frame.top && r.bottom <= frame.bottom)
            << k.title;
      }
    }
    // A clicked cell gives the list, out of view, the focus: the cell shows its focus frame,
    // and the arrow keys move the selection.
    EXPECT_TRUE(OPT_CategoryFocused());
    StartSteps(win::Script().Key(win::VK_DOWN).Wait(20));
    ASSERT_TRUE(Done());
    EXPECT_EQ(DialogTitle(m), "Restore Preferences");
    StartSteps(win::Script().Key(win::VK_TAB).Wait(20));
    ASSERT_TRUE(Done());
    EXPECT_FALSE(OPT_CategoryFocused()) << "the focus left the list";
    ClickCell(m, 3);
    const size_t boxes = win::MessageBoxLog().size();
    Click(2);
    ASSERT_TRUE(Closed(m));
    EXPECT_EQ(win::MessageBoxLog().size(), boxes) << "Cancel asks nothing";
    ASSERT_TRUE(OpenOptions(1030, m));
    EXPECT_EQ(DialogTitle(m), "Misc. Preferences") << "the category shown last";
    EXPECT_EQ(Title(m, OPT_kMaxFilesField), "200");
    Click(2);
    ASSERT_TRUE(Closed(m));
  });
}

TEST(KvAdminOptions, OptionWordsAndDefaultBitsRoundTripThroughTheIniFile) {
  Console c(
      "[BackupOptions]\r\nIncludeBindery=default\r\nIncludeDatabase=default\r\nRetryBusyFile=yes\r\n"
      "[RestoreOptions]\r\nTrustees=default\r\n[ScreenPreferences]\r\nMaxFiles=200\r\n");
  c.Run([&] {
    constexpr int m = OPT_kPrefsMode;
    const PRF_tBlock* working = &PRF_Record()->block[PRF_kWorking];
    EXPECT_EQ(working->backup.defaults & 0x1400u, 0x1400u);
    // Toggled twice, a "default" option becomes an explicit "no": closing asks.
    ASSERT_TRUE(OpenOptions(1030, m));
    EXPECT_FALSE(Checked(m, 6)) << "a \"default\" option shows unchecked";
    EXPECT_TRUE(Checked(m, 15));
    Click(6);
    EXPECT_TRUE(Checked(m, 6));
    Click(6);
    EXPECT_FALSE(Checked(m, 6));
    Click(5);
    // The drop-down lists: each choice's bits, and the streams by index.
    win::Script lists;
    lists.Select(OPT_kAutoVerifyList, "Verify Tape").Wait(20);
    lists.Select(OPT_kPartialList, "Differential").Wait(20);
    lists.Select(OPT_kChangedList, "Archive bit").Wait(20);
    lists.Select(OPT_kStreamsList, "3 clients").Wait(20);
    StartSteps(lists);
    ASSERT_TRUE(Done()) << win::ScriptFailure();
    EXPECT_EQ(int(OPT_Data(m)->edit->backup.max_streams), 3);
    const size_t boxes = win::MessageBoxLog().size();
    StartSteps(win::Script().Answer("Yes"));
    win::PostMessage(xvt::NativeHandle(OPT_OptionsWindow(m)), win::WM_CLOSE, 0, 0);
    ASSERT_TRUE(Closed(m)) << win::ScriptFailure();
    ASSERT_EQ(win::MessageBoxLog().size(), boxes + 1);
    EXPECT_EQ(win::MessageBoxLog().back().text, "Save changes?");
    std::string ini = c.Ini();
    struct Key {
      const char* key;
      const char* value;
    };
    const Key keys[] = {
        {"IncludeBindery", "no"},               // "default", toggled twice
        {"IncludeDatabase", "yes"},             // "default", toggled once
        {"RetryBusyFile", "yes"},               // untouched
        {"AutoCompare", "no"},
        {"QuickCompare", "yes"},
        {"Incremental partial backups", "no"},
        {"Use archive bit", "yes"},
    };
    for (const Key& k : keys) EXPECT_EQ(IniValue(ini, "BackupOptions", k.key), k.value) << k.key << "\n" << ini;
    EXPECT_EQ(working->backup.bits & 0x1596u, 0x514u) << std::hex << working->backup.bits;
    EXPECT_EQ(uint32_t(working->backup.defaults), 0u);   // a copy: the block is packed
    EXPECT_EQ(int(working->backup.max_streams), 3);
    EXPECT_EQ(std::memcmp(working, &PRF_Record()->block[PRF_kAsRead], sizeof *working), 0) << "saved";
    // Unchanged, or a plain check box toggled twice: closing asks nothing.
    ASSERT_TRUE(OpenOptions(1030, m));
    ClickCell(m, 3);
    Click(34);
    Click(34);
    win::PostMessage(xvt::NativeHandle(OPT_OptionsWindow(m)), win::WM_CLOSE, 0, 0);
    ASSERT_TRUE(Closed(m));
    EXPECT_EQ(win::MessageBoxLog().size(), boxes + 1) << "no second question";
    // MaxFiles: held within its bounds when the field loses the focus, and on OK through Enter
    // while the field still has it.
    ASSERT_TRUE(OpenOptions(1030, m));
    StartSteps(TypeMaxFiles("5").Key(win::VK_TAB).Wait(20));
    ASSERT_TRUE(Done()) << win::ScriptFailure();
    EXPECT_EQ(Title(m, OPT_kMaxFilesField), "10");
    StartSteps(TypeMaxFiles("-1").Key(win::VK_TAB).Wait(20));
    ASSERT_TRUE(Done()) << win::ScriptFailure();
    EXPECT_EQ(Title(m, OPT_kMaxFilesField), "32000");
    StartSteps(TypeMaxFiles("40000").Key(win::VK_RETURN).Wait(20));
    ASSERT_TRUE(Closed(m)) << win::ScriptFailure();
    EXPECT_EQ(int32_t(working->max_files), 32000);
    ini = c.Ini();
    EXPECT_EQ(IniValue(ini, "ScreenPreferences", "MaxFiles"), "32000") << ini;
    EXPECT_EQ(IniValue(ini, "RestoreOptions", "Trustees"), "default");
  });
}

TEST(KvAdminOptions, MiscOptionsRedrawTheTreesAndTheBars) {
  Console c;
  c.Run([&] {
    constexpr int m = OPT_kPrefsMode;
    OPT_SetRedrawCalls(OPT_tRedrawCalls{&RecordRefresh});
    struct Case {
      uint8_t file_format;
      std::vector<long> refreshed;
    };
    const Case cases[] = {{0, {0}}, {4, {0, 3}}, {15, {0, 3}}, {3, {0}}};
    uint32_t seconds = PRF_Working()->screen_bits & PRF_kFileSeconds;
    for (const Case& k : cases) {
      PRF_Working()->file_format = k.file_format;
      t_refreshed.clear();
      ASSERT_TRUE(OpenOptions(1030, m));
      ClickCell(m, 3);
      Click(OPT_kFileSeconds);
      Click(1);
      ASSERT_TRUE(Closed(m));
      seconds ^= PRF_kFileSeconds;
      EXPECT_EQ(PRF_Working()->screen_bits & PRF_kFileSeconds, seconds);
      EXPECT_EQ(t_refreshed, k.refreshed) << "file format " << int(k.file_format) << "; seed " << c.seed();
    }
    EXPECT_EQ(IniValue(c.Ini(), "ScreenPreferences", "FileSeconds"), seconds ? "yes" : "no");
    // The bars follow their options on OK.
    ASSERT_NE(GUI_ToolBar(), 0u);
    ASSERT_TRUE(OpenOptions(1030, m));
    Click(34);
    Click(35);
    Click(1);
    ASSERT_TRUE(Closed(m));
    EXPECT_EQ(GUI_ToolBar(), 0u);
    EXPECT_EQ(GUI_StatusBar(), 0u);
    EXPECT_EQ(IniValue(c.Ini(), "ScreenPreferences", "ToolBar"), "no");
    OPT_SetRedrawCalls(OPT_tRedrawCalls{});
  });
}

TEST(KvAdminOptions, RestoreOptionsDuringARestore) {
  Console c;
  c.Run([&] {
    constexpr int m = OPT_kOptionsMode;
    OPT_SetRedrawCalls(OPT_tRedrawCalls{&RecordRefresh});
    t_refreshed.clear();
    PRF_tPreferences* rec = PRF_Record();
    rec->block[PRF_kJob] = rec->block[PRF_kWorking];
    BKP_Operation()->changed = 0;
    SHL_SetCurrentOperation(1022);
    ASSERT_TRUE(OpenOptions(1083, m));
    const xvt::WINDOW list = Ctl(m, OPT_kCategoryList);
    ASSERT_EQ(xvt::ListCount(list), 1);
    EXPECT_EQ(xvt::ListGet(list, 0), "Restore");
    EXPECT_EQ(DialogTitle(m), "Restore Options");
    EXPECT_TRUE(Enabled(m, OPT_kRestoreDatabase));
    EXPECT_FALSE(Checked(m, OPT_kRestoreDatabase)) << "ExcludeDatabase is set by default";
    CheckGolden(c, "kvadmin_options_restore.png");
    // The overwrite choices: what each click leaves checked (30, 31, 32) and whether 31 can be
    // set.
    struct Step {
      int click;
      bool overwrite, read_only, rename, read_only_enabled;
    };
    const Step steps[] = {
        {OPT_kOverwriteReadOnly, false, false, false, false},   // not while overwriting is off
        {OPT_kOverwrite, true, false, false, true},
        {OPT_kOverwriteReadOnly, true, true, false, true},
        {OPT_kRename, false, false, true, false},                // clears both overwrite options
        {OPT_kOverwrite, true, false, false, true},
        {OPT_kOverwriteReadOnly, true, true, false, true},
        {OPT_kOverwrite, false, false, false, false},            // read-only goes with it
    };
    for (const Step& s : steps) {
      if (Enabled(m, s.click)) Click(s.click);
      EXPECT_EQ(Checked(m, OPT_kOverwrite), s.overwrite) << "after " << s.click << "; seed " << c.seed();
      EXPECT_EQ(Checked(m, OPT_kOverwriteReadOnly), s.read_only) << "after " << s.click;
      EXPECT_EQ(Checked(m, OPT_kRename), s.rename) << "after " << s.click;
      EXPECT_EQ(Enabled(m, OPT_kOverwriteReadOnly), s.read_only_enabled) << "after " << s.click;
    }
    Click(OPT_kRestoreDatabase);
    EXPECT_TRUE(Checked(m, OPT_kRestoreDatabase)) << "ExcludeDatabase now clear";
    Click(OPT_kEarliest);
    EXPECT_TRUE(Checked(m, OPT_kEarliest));
    Click(1);
    ASSERT_TRUE(Closed(m));
    const PRF_tBlock& job = rec->block[PRF_kJob];
    // Restore Database: ExcludeDatabase cleared and 200h set with it.
    EXPECT_EQ(job.restore_bits & 0x8000031Fu, 0x80000203u) << std::hex << job.restore_bits;
    EXPECT_EQ(job.restore_defaults & 0x8000031Cu, 0u) << std::hex << job.restore_defaults;
    EXPECT_EQ(rec->block[PRF_kWorking].restore_bits & 0x80000000u, 0u) << "the working values stay";
    EXPECT_EQ(t_refreshed, std::vector<long>{3}) << "the file lists' session column";
    EXPECT_EQ(BKP_Operation()->changed, 1);
    EXPECT_EQ(IniValue(c.Ini(), "RestoreOptions", "RestoreEarliest"), "") << "options mode writes no file";
    // The end of the operation closes its options without asking or applying them.
    ASSERT_TRUE(OpenOptions(1083, m));
    Click(OPT_kEarliest);
    EXPECT_EQ(OPT_Data(m)->edit->restore_bits & 0x80000000u, 0u);
    // Opened again while open, it comes to the front with its changes kept.
    uintptr_t again = 0;
    bool reopened = false;
    win::StartTask("again", [&] {
      again = OPT_OpenOptions(1);
      reopened = true;
    });
    ASSERT_TRUE(win::WaitFromOutside([&] { return reopened; }, sim::Sec(60)));
    EXPECT_EQ(again, OPT_OptionsWindow(m));
    EXPECT_EQ(OPT_Data(m)->edit->restore_bits & 0x80000000u, 0u) << "the edit copy was not copied over";
    EXPECT_FALSE(Checked(m, OPT_kEarliest));
    const size_t boxes = win::MessageBoxLog().size();
    bool ended = false;
    win::StartTask("end", [&] {
      GUI_EndOperation();
      ended = true;
    });
    ASSERT_TRUE(win::WaitFromOutside([&] { return ended; }, sim::Sec(60)));
    EXPECT_TRUE(Closed(m));
    EXPECT_EQ(win::MessageBoxLog().size(), boxes);
    EXPECT_NE(job.restore_bits & 0x80000000u, 0u) << "the change was dropped: the job keeps the earlier OK's";
    OPT_SetRedrawCalls(OPT_tRedrawCalls{});
  });
}

int16_t t_search_result = 0;
int t_searches = 0;
int16_t CountSearch(OPT_tRegisterData*) {
  ++t_searches;
  return t_search_result;
}

TEST(KvAdminOptions, RegisterSortKeysAndTheRegisterClientsData) {
  Console c;
  c.Run([&] {
    constexpr int m = OPT_kPrefsMode;
    ASSERT_TRUE(OpenOptions(1030, m));
    ClickCell(m, 2);
    EXPECT_TRUE(Checked(m, OPT_kPrimaryFirst));
    EXPECT_TRUE(Checked(m, OPT_kSecondaryFirst + 1));
    EXPECT_FALSE(Enabled(m, OPT_kSecondaryFirst));
    // Secondary "Client Name", then primary "Client Name": all three secondaries disabled and
    // the secondary becomes "Client Type".
    Click(OPT_kSecondaryFirst + 2);
    Click(OPT_kPrimaryFirst + 2);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(Enabled(m, OPT_kSecondaryFirst + i)) << i;
    EXPECT_TRUE(Checked(m, OPT_kSecondaryFirst));
    const PRF_tBlock* edit = OPT_Data(m)->edit;
    EXPECT_EQ(std::vector<int16_t>(edit->registration, edit->registration + 6),
              (std::vector<int16_t>{9, 48, 0, 4, 5, 3}));
    // "Preferred Client Pumps Only" hides the type choices and gives them back unchanged.
    EXPECT_FALSE(Checked(m, OPT_kPreferredOnly));
    Click(OPT_kTsa);
    Click(OPT_kPreferredOnly);
    for (int id : {OPT_kPumps, OPT_kPassive, OPT_kTsa}) {
      EXPECT_FALSE(Checked(m, id)) << id;
      EXPECT_FALSE(Enabled(m, id)) << id;
    }
    Click(OPT_kPreferredOnly);
    EXPECT_TRUE(Checked(m, OPT_kPumps));
    EXPECT_TRUE(Checked(m, OPT_kPassive));
    EXPECT_FALSE(Checked(m, OPT_kTsa));
    Click(1);
    ASSERT_TRUE(Closed(m));
    const std::string ini = c.Ini();
    EXPECT_EQ(IniValue(ini, "Register Clients Options", "Primary Sort Key"), "Client Name") << ini;
    EXPECT_EQ(IniValue(ini, "Register Clients Options", "Secondary Sort Key"), "Agent");
    EXPECT_EQ(IniValue(ini, "Register Clients Options", "NetWare TSA"), "no");
    // From the Register Clients dialog: its choices come in, the page's go back and it
    // searches again; a failed search is reported.
    struct Case {
      int16_t result;
      size_t boxes;
    };
    for (const Case& k : {Case{0, 0}, Case{2854, 0}, Case{2817, 1}}) {
      OPT_tRegisterData reg;
      reg.primary_sort = 1;
      reg.secondary_sort = 0;
      reg.client_types = 1;
      reg.search_again = &CountSearch;
      t_search_result = k.result;
      t_searches = 0;
      SHL_SetCurrentOperation(1027);
      const size_t before = win::MessageBoxLog().size();
      win::Script s;
      s.Wait(100).Click(OPT_kAutoRegister).Wait(20).Click(1);
      if (k.boxes) s.Answer("OK");
      StartSteps(s);
      bool ended = false;
      win::StartTask("register", [&] {
        OPT_OpenOptions(reinterpret_cast<uintptr_t>(&reg));
        ended = true;
      });
      ASSERT_TRUE(win::WaitFromOutside([&] { return ended && win::ScriptFinished(); }, sim::Sec(120)))
          << win::ScriptFailure();
      EXPECT_EQ(t_searches, 1) << k.result;
      EXPECT_EQ(reg.primary_sort, 1);
      EXPECT_EQ(reg.secondary_sort, 0);
      EXPECT_EQ(std::vector<int16_t>(reg.sort_keys, reg.sort_keys + 6), (std::vector<int16_t>{5, 3, 0, 4, 9, 48}));
      EXPECT_EQ(reg.auto_register, 0) << "toggled on the page";
      EXPECT_EQ(reg.client_types, 1);
      EXPECT_EQ(win::MessageBoxLog().size() - before, k.boxes) << k.result << "; seed " << c.seed();
      SHL_SetCurrentOperation(0);
    }
  });
}

}  // namespace
}  // namespace kvadmin
