// Backup templates: stored sets read back (well-formed and damaged), and in the console on a
// workstation with the stand-in the Open/Delete dialog (pages of the list, deleting with the
// sets a template owns), opening, saving and replacing (the new template stored before the old
// one goes), and the Save Template As dialog's answers. A failing test prints its seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "admin/ops/bkp_state.h"
#include "admin/ops/bkp_window.h"
#include "admin/ops/tpl_templates.h"
#include "admin/shell/att_attach.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/install.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tests/console_testing.h"
#include "admin/trees/tree_node.h"
#include "common/station/pcp_station.h"
#include "netlib/nlstart/install.h"
#include "peers/tapeserver/console_jobs.h"
#include "peers/tapeserver/service.h"
#include "peers/tapeserver/store.h"
#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/kernel.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/script.h"
#include "platform/win16/startup.h"
#include "platform/win16/user.h"
#include "tsiface/adm_job.h"
#include "tsiface/adm_records.h"

namespace kvadmin {
namespace {

using console_test::ConsoleWorkstation;
using console_test::Done;
using console_test::InTask;
using console_test::QuitConsole;
using console_test::StartSteps;
using console_test::TaskHwnd;
namespace fs = std::filesystem;

constexpr uint16_t kMediaRecordType = 1, kDeviceSetType = 2, kRuleSetType = 20;

JBM_tJobInfo Record(const char* name, uint16_t job_type = 0) {
  JBM_tJobInfo r{};
  r.spec.job_type = job_type;
  std::memcpy(r.name, name, std::min(std::strlen(name), sizeof r.name));
  return r;
}

// --- Stored sets -------------------------------------------------------------------------------

TEST(KvAdminTemplates, StoredSetsAreReadOnlyWhenTheyHoldTogether) {
  const JBM_tJobInfo three[3] = {Record("Nightly"), Record("Nightly"), Record("Nightly")};
  const std::vector<uint8_t> good = TPL_EncodeSet(three, 3);
  ASSERT_EQ(good.size(), 12u + 3u * 446u);
  // The name lies where the installer's upgrade and the server look for it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(good.data()) + ADM_kTemplateNameOffset), "Nightly");
  EXPECT_EQ(jdb::Get32(good.data()), 2u);
  EXPECT_EQ(jdb::Get32(good.data() + 8), 3u);

  auto with = [&](size_t size, uint32_t mode, uint32_t count) {
    std::vector<uint8_t> b = good;
    b.resize(size, 0);
    if (size >= 12) {
      jdb::Put32(b.data(), mode);
      jdb::Put32(b.data() + 8, count);
    }
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    bool ok;
    size_t records;
  };
  const Case cases[] = {
      {"three records", good, true, 3},
      {"fewer records than stored", with(good.size(), 2, 2), true, 2},
      {"bytes after the last record", with(good.size() + 100, 2, 3), true, 3},
      {"a count past the records", with(good.size(), 2, 4), false, 0},
      {"a count that wraps", with(good.size(), 2, 0xFFFFFFFFu), false, 0},
      {"a count of 0", with(good.size(), 2, 0), false, 0},
      {"not a template's mode", with(good.size(), 3, 3), false, 0},
      {"a header only", with(12, 2, 1), false, 0},
      {"short of a header", with(11, 2, 1), false, 0},
      {"one byte short of its record", with(12 + 445, 2, 1), false, 0},
  };
  for (const Case& c : cases) {
    std::vector<JBM_tJobInfo> records;
    EXPECT_EQ(TPL_DecodeSet(c.block.data(), c.block.size(), &records), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(records.size(), c.records) << c.what;
    }
  }
  std::vector<JBM_tJobInfo> back;
  ASSERT_TRUE(TPL_DecodeSet(good.data(), good.size(), &back));
  EXPECT_EQ(std::memcmp(back.data(), three, sizeof three), 0);
  EXPECT_TRUE(TPL_EncodeSet(three, 0).empty());
}

// --- In the console ------------------------------------------------------------------------------

constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);
constexpr char kExe[] = "C:\\KV\\KVADMIN.EXE";

// The console on a workstation beside the file server with the stand-in, attached as the
// supervisor; the body runs with the console up and the stand-in at hand.
class Console {
 public:
  Console() : seed_(sim::testing::TestSeed(111)), trace_(seed_) {
    fs::create_directories(dir_.File("C/KV"));
    fs::create_directories(dir_.File("C/WINDOWS"));
  }
  uint64_t seed() const { return seed_; }
  bool media = false;   // a disk media set and its device set (a job can then be built)
  tapeserver::TapeServer& tape() { return *tape_; }
  tapeserver::Store& store() { return tape_->store(); }

  void Run(const std::function<void()>& body) {
    sim::World world({.seed = seed_});
    net::Internetwork inet(&world);
    inet.AddNetwork(kNet);
    boot::FileServerSettings fss;
    fss.networks = {kNet};
    tapeserver::TapeServerConfig config;
    config.store_path = dir_.File("kvtape.db");
    { tapeserver::Store made(config.store_path); }
    fss.services = {tapeserver::StandInService(&tape_, config)};
    boot::FileServerMachine server(inet, fss);
    ASSERT_TRUE(server.ok()) << server.status();
    if (media) tapeserver::AddDiskMediaAndDevices(*tape_);
    boot::WindowsWorkstationSettings s = ConsoleWorkstation(kNet, &server.server(), dir_.File("C"), kExe);
    s.win_ini_more = "\n";
    bool done = false;
    s.win.on_started = [&] {
      EXPECT_TRUE(win::WaitFromOutside([] { return win::FindWindow("NLSTART", nullptr) != 0; }, sim::Sec(60)));
      EXPECT_TRUE(win::WaitFromOutside([] { return ATT_Dialog() != 0 && win::ScriptFinished(); }, sim::Sec(120)));
      StartSteps(win::Script().Click(1));
      EXPECT_TRUE(win::WaitFromOutside([] { return SHL_IsAttached() && ATT_Dialog() == 0; }, sim::Sec(120)))
          << "seed " << seed_;
      // The attach's last call (the database question) done: the console's task is idle.
      EXPECT_TRUE(win::WaitFromOutside(
          [&] {
            for (const auto& e : tape_->log().entries())
              if (e.procedure == 610) return true;
            return false;
          },
          sim::Sec(60)));
      StartSteps(win::Script().Wait(100));
      EXPECT_TRUE(Done());
      if (SHL_IsAttached()) body();
      EXPECT_TRUE(QuitConsole());
      done = true;
      if (win::SessionRunning()) win::EndSession();
    };
    boot::Workstation ws(world, &inet, std::move(s));
    ASSERT_TRUE(ws.ok()) << ws.status();
    world.RunUntil([&] { return ws.finished(); }, world.Now() + sim::Sec(36000));
    EXPECT_TRUE(done) << "the test body did not finish; seed " << seed_;
  }

  // A template as the console stores one: its first record names a device set copy, a job
  // media record and a rule set of its own, all three in the store.
  uint32_t AddTemplate(const std::string& name, uint32_t records = 1, uint16_t job_type = 0) {
    std::vector<JBM_tJobInfo> r(records, Record(name.c_str(), job_type));
    r[0].spec.device_set_id = store().AddSet(kDeviceSetType, tapeserver::Blob(16, 1));
    r[0].spec.media_set_id = store().AddSet(kMediaRecordType, tapeserver::Blob(366, 0));
    r[0].spec.selection_set_id = store().AddSet(kRuleSetType, tapeserver::Blob(8, 2));
    return store().AddSet(TPL_kSetType, TPL_EncodeSet(r.data(), records));
  }
  JBM_tJobInfo FirstRecord(uint32_t id) {
    std::vector<JBM_tJobInfo> r;
    const auto set = store().Set(id);
    if (set && TPL_DecodeSet(set->second.data(), set->second.size(), &r)) return r[0];
    return JBM_tJobInfo{};
  }
  bool Exists(uint32_t id) { return store().Set(id).has_value(); }
  // Every set in the store, of the kinds a template touches.
  size_t SetCount() {
    size_t n = 0;
    for (uint16_t type : {kMediaRecordType, kDeviceSetType, kRuleSetType, TPL_kSetType}) n += store().Sets(type).size();
    return n;
  }
  std::vector<std::string> TemplateNames() {
    std::vector<std::string> names;
    for (const auto& [id, data] : store().Sets(TPL_kSetType)) {
      std::vector<JBM_tJobInfo> r;
      if (TPL_DecodeSet(data.data(), data.size(), &r)) names.emplace_back(r[0].name, strnlen(r[0].name, 32));
    }
    return names;
  }
  // The set and template procedures the stand-in ran since `from`, in order.
  std::vector<int16_t> CallsSince(size_t from) {
    std::vector<int16_t> out;
    const auto& e = tape_->log().entries();
    for (size_t i = from; i < e.size(); ++i)
      if ((e[i].procedure >= 530 && e[i].procedure <= 531) || (e[i].procedure >= 600 && e[i].procedure <= 612))
        out.push_back(e[i].procedure);
    return out;
  }

 private:
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  sim::testing::TempFolder dir_;
  tapeserver::TapeServer* tape_ = nullptr;
};

// Runs a body on a task of its own, with a connection of its own to the stand-in (the cached
// connection belongs to the task that opened it); afterwards the console's task opens its own
// again when it next calls.
// The new connection is validated as the console's was, unless `validated` is false (then the
// stand-in refuses what changes its store). Server calls of the console's own task come before
// these in a test: its next connection is not validated.
void Direct(const std::function<void()>& body, bool validated = true) {
  InTask([&] {
    PCP_SetServer(nullptr, PCP_kDrop, nullptr);
    SHL_tAttachedServer* a = SHL_State()->attached;
    if (validated) {
      uint32_t access = a->access;
      ADM_tPumpRec identity = a->identity;
      EXPECT_EQ(ADM_ValidateAccess(PCP_GetServerConn(&a->address), &access, &identity), 0);
    }
    body();
    PCP_SetServer(nullptr, PCP_kDrop, nullptr);
  });
}

size_t Count(const std::vector<int16_t>& calls, int16_t procedure) {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), procedure));
}

std::vector<std::string> BoxTexts(size_t from) {
  std::vector<std::string> out;
  const auto& log = win::MessageBoxLog();
  for (size_t i = from; i < log.size(); ++i) out.push_back(log[i].text);
  return out;
}

bool DialogUp(xvt::WINDOW (*which)()) {
  return win::WaitFromOutside([which] { return which() != 0 && GUI_IsRegistered(which()) && win::ScriptFinished(); },
                              sim::Sec(60));
}
bool DialogGone(xvt::WINDOW (*which)()) {
  return win::WaitFromOutside([which] { return which() == 0 && win::ScriptFinished(); }, sim::Sec(60));
}

xvt::WINDOW OpenCtl(int id) { return xvt::GetControl(TPL_OpenDialogWindow(), id); }
bool Enabled(xvt::WINDOW w) { return win::IsWindowEnabled(xvt::NativeHandle(w)) != 0; }

TEST(KvAdminTemplates, DeleteDialogListsEveryPageAndDeletesTheOwnedSets) {
  Console c;
  c.Run([&] {
    std::vector<uint32_t> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(c.AddTemplate("T" + std::to_string(i)));
    const JBM_tJobInfo second = c.FirstRecord(ids[2]), fifth = c.FirstRecord(ids[5]);
    const size_t before = c.SetCount(), calls = c.tape().log().size();
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1067, 0);
    ASSERT_TRUE(DialogUp(&TPL_OpenDialogWindow)) << "seed " << c.seed();
    // Ten templates come in a full page of 8 and a page of 2.
    EXPECT_EQ(Count(c.CallsSince(calls), 530), 2u);
    const xvt::WINDOW list = OpenCtl(6);
    ASSERT_EQ(xvt::ListCount(list), 10);
    EXPECT_EQ(xvt::ListGet(list, 9), "T9");
    EXPECT_EQ(xvt::GetTitle(TPL_OpenDialogWindow()), "Template Delete");
    EXPECT_EQ(xvt::GetTitle(OpenCtl(1)), "&Delete");
    EXPECT_EQ(xvt::GetTitle(OpenCtl(2)), "&Close");
    EXPECT_FALSE(win::IsWindowVisible(xvt::NativeHandle(OpenCtl(5))));

    // Two chosen, the question answered No: nothing goes; Yes: both go with their sets.
    InTask([&] {
      xvt::ListSelect(list, 0, false);
      xvt::ListSelect(list, 2, true);
      xvt::ListSelect(list, 5, true);
    });
    const size_t boxes = win::MessageBoxLog().size();
    StartSteps(win::Script().Click(1).Answer("No").Wait(20));
    ASSERT_TRUE(Done()) << win::ScriptFailure();
    EXPECT_EQ(c.SetCount(), before);
    StartSteps(win::Script().Click(1).Answer("Yes").Wait(20));
    ASSERT_TRUE(Done()) << win::ScriptFailure();
    EXPECT_EQ(BoxTexts(boxes), (std::vector<std::string>{"Do you want to delete the selected template(s)?",
                                                          "Do you want to delete the selected template(s)?"}));
    EXPECT_EQ(xvt::ListCount(list), 8);
    EXPECT_EQ(xvt::ListGet(list, 2), "T3");
    EXPECT_EQ(xvt::ListFirstSelected(list), 0);
    EXPECT_EQ(c.SetCount(), before - 8) << "seed " << c.seed();
    for (const JBM_tJobInfo& r : {second, fifth})
      for (uint32_t id : {r.spec.device_set_id, r.spec.media_set_id, r.spec.selection_set_id})
        EXPECT_FALSE(c.Exists(id)) << id;
    EXPECT_FALSE(c.Exists(ids[2]));
    EXPECT_FALSE(c.Exists(ids[5]));
    EXPECT_TRUE(c.Exists(c.FirstRecord(ids[3]).spec.selection_set_id));

    // Nothing chosen: 2862, and the dialog stays.
    InTask([&] { xvt::ListSelect(list, 0, false); });
    StartSteps(win::Script().Click(1).Answer("OK").Wait(20));
    ASSERT_TRUE(Done()) << win::ScriptFailure();
    ASSERT_FALSE(win::MessageBoxLog().empty());
    EXPECT_NE(win::MessageBoxLog().back().text.find("(0B2Eh)"), std::string::npos) << win::MessageBoxLog().back().text;
    EXPECT_NE(TPL_OpenDialogWindow(), 0u);

    // All the rest: the delete button goes grey and the focus moves to Close.
    InTask([&] {
      for (int i = 0; i < xvt::ListCount(list); ++i) xvt::ListSelect(list, i, true);
    });
    StartSteps(win::Script().Click(1).Answer("Yes").Wait(20));
    ASSERT_TRUE(Done()) << win::ScriptFailure();
    EXPECT_EQ(xvt::ListCount(list), 0);
    EXPECT_FALSE(Enabled(OpenCtl(1)));
    EXPECT_EQ(xvt::GetFocusWin(), OpenCtl(2));
    EXPECT_TRUE(c.store().Sets(TPL_kSetType).empty());
    EXPECT_EQ(c.SetCount(), 0u);
    StartSteps(win::Script().Click(2));
    EXPECT_TRUE(DialogGone(&TPL_OpenDialogWindow));
    EXPECT_TRUE(TPL_TemplateList().empty());
  });
}

TEST(KvAdminTemplates, OpeningStartsTheBackupOperationOnBackupTemplatesOnly) {
  Console c;
  c.Run([&] {
    const uint32_t restore = c.AddTemplate("Restore job", 1, 1);
    const uint32_t backup = c.AddTemplate("Nightly", 2);
    // A set whose count claims more records than it holds.
    std::vector<JBM_tJobInfo> one(1, Record("Broken"));
    tapeserver::Blob broken = TPL_EncodeSet(one.data(), 1);
    jdb::Put32(broken.data() + 8, 3);
    const uint32_t damaged = c.store().AddSet(TPL_kSetType, broken);

    // Through Backup > Open Template: the list names all three, the first chosen; OK on the
    // second opens it in the Backup window.
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1064, 0);
    ASSERT_TRUE(DialogUp(&TPL_OpenDialogWindow)) << "seed " << c.seed();
    EXPECT_EQ(xvt::GetTitle(TPL_OpenDialogWindow()), "Template Open");
    EXPECT_EQ(std::string(GUI_StatusPaneText(0)), "Select template to Open");
    const xvt::WINDOW list = OpenCtl(5);
    ASSERT_EQ(xvt::ListCount(list), 3);
    EXPECT_EQ(xvt::ListFirstSelected(list), 0);
    StartSteps(win::Script().Select(5, "Nightly").Click(1));
    ASSERT_TRUE(DialogGone(&TPL_OpenDialogWindow)) << "seed " << c.seed();
    EXPECT_EQ(SHL_CurrentOperation(), 1021);
    EXPECT_EQ(TPL_Current()->id, backup);
    EXPECT_STREQ(TPL_Current()->name, "Nightly");

    // Opened directly: a template of another job type becomes current but opens nothing; a
    // damaged or missing one fails.
    struct Case {
      uint32_t id;
      int16_t result;   // -1: any failure
      uint32_t current;
    };
    const Case cases[] = {{restore, 0, restore}, {damaged, TPL_kBadSet, restore}, {0xFFFF, -1, restore}};
    for (const Case& k : cases) {
      int16_t r = 0;
      Direct([&] { r = TPL_OpenTemplate(k.id); });
      if (k.result >= 0) EXPECT_EQ(r, k.result) << k.id;
      else EXPECT_NE(r, 0) << k.id;
      EXPECT_EQ(SHL_CurrentOperation(), 1021) << k.id;   // the open Backup window stays
      EXPECT_EQ(TPL_Current()->id, k.current) << k.id;
    }


    // New Template: the template's operation ends, a new backup begins, no current template.
    const xvt::WINDOW opened = SHL_OperationWindow();
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1063, 0);
    StartSteps(win::Script().Wait(200));
    ASSERT_TRUE(Done()) << win::ScriptFailure();
    EXPECT_EQ(SHL_CurrentOperation(), 1021);
    EXPECT_FALSE(xvt::IsAlive(opened));
    EXPECT_TRUE(xvt::IsAlive(SHL_OperationWindow()));
    EXPECT_EQ(TPL_Current()->id, 0u);
  });
}

void Command(long command) { win::PostMessage(TaskHwnd(), win::WM_COMMAND, static_cast<win::WPARAM>(command), 0); }

// A weekly entry (flags: 01h weekly, 80h, 08h full or 20h partial) on a day of January 1994 at
// an hour, repeating weekly.
JBM_tSchedule WeeklyEntry(bool full, int day, int hour) {
  JBM_tSchedule e{};
  e.flags = 0x01 | 0x80 | (full ? 0x08 : 0x20);
  e.first_run.years = 94;
  e.first_run.day = static_cast<int16_t>(day);
  e.first_run.hours = static_cast<int16_t>(hour);
  e.first_run.weekday = static_cast<int16_t>((day - 3) % 7 + 1);
  e.repeat.day = 7;
  return e;
}

// Records with set ids of their own, as the Backup window builds them for a save.
JBM_tJobInfo Built(Console& c, const char* name) {
  JBM_tJobInfo r = Record(name);
  r.spec.device_set_id = c.store().AddSet(kDeviceSetType, tapeserver::Blob(16, 3));
  r.spec.media_set_id = c.store().AddSet(kMediaRecordType, tapeserver::Blob(366, 0));
  r.spec.selection_set_id = c.store().AddSet(kRuleSetType, tapeserver::Blob(8, 4));
  return r;
}

TEST(KvAdminTemplates, ReplacingStoresTheNewTemplateBeforeTheOldOneGoes) {
  Console c;
  c.Run([&] {
    const uint32_t old = c.AddTemplate("Weekly");
    const JBM_tJobInfo old_first = c.FirstRecord(old);
    JBM_tJobInfo fresh = Built(c, "Weekly");
    size_t calls = c.tape().log().size();
    int16_t r = -1;
    Direct([&] { r = TPL_SaveTemplate(&fresh, 0, 1); });
    EXPECT_EQ(r, 0) << "seed " << c.seed();
    EXPECT_EQ(c.TemplateNames(), std::vector<std::string>{"Weekly"});
    EXPECT_FALSE(c.Exists(old));
    for (uint32_t id : {old_first.spec.device_set_id, old_first.spec.media_set_id, old_first.spec.selection_set_id})
      EXPECT_FALSE(c.Exists(id)) << id;
    for (uint32_t id : {fresh.spec.device_set_id, fresh.spec.media_set_id, fresh.spec.selection_set_id})
      EXPECT_TRUE(c.Exists(id)) << id;
    // Found, stored, then the old one's three sets and the old set itself.
    EXPECT_EQ(c.CallsSince(calls), (std::vector<int16_t>{531, 602, 611, 603, 603, 603, 603}));
    const uint32_t current = TPL_Current()->id;
    EXPECT_NE(current, old);
    EXPECT_TRUE(c.Exists(current));
    EXPECT_STREQ(TPL_Current()->name, "Weekly");
    EXPECT_EQ(std::string(GUI_StatusPaneText(0)), "Template Weekly was saved");

    // The store refuses the new one: the old template stays whole.
    const size_t before = c.SetCount();
    JBM_tJobInfo refused = Built(c, "Weekly");
    calls = c.tape().log().size();
    Direct([&] { r = TPL_SaveTemplate(&refused, 0, 1); }, false);
    EXPECT_NE(r, 0);
    EXPECT_EQ(c.CallsSince(calls), (std::vector<int16_t>{531, 602}));
    EXPECT_EQ(c.SetCount(), before + 3);   // the caller's records keep their sets
    EXPECT_TRUE(c.Exists(current));
    EXPECT_EQ(TPL_Current()->id, current);

    // Records read back from the stored template name the same sets as it does: replacing it
    // must not purge them.
    JBM_tJobInfo same = c.FirstRecord(current);
    Direct([&] { r = TPL_SaveTemplate(&same, 0, 1); });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c.TemplateNames(), std::vector<std::string>{"Weekly"});
    for (uint32_t id : {same.spec.device_set_id, same.spec.media_set_id, same.spec.selection_set_id})
      EXPECT_TRUE(c.Exists(id)) << id;
  });
}

TEST(KvAdminTemplates, SaveAsAnswersByTheOperatorsChoice) {
  Console c;
  c.Run([&] {
    c.AddTemplate("Taken");
    struct Case {
      const char* what;
      const char* proposed;
      win::Script steps;
      uint16_t answer;
      const char* name;
      std::vector<std::string> boxes;
    };
    const std::string replace = "Do you want to replace the existing Taken?";
    const Case cases[] = {
        {"Cancel", "Taken", win::Script().Click(2), TPL_kCancelled, "Taken", {}},
        {"a new name", "", win::Script().Type("Fresh").Click(1), TPL_kUseName, "Fresh", {}},
        {"an empty field, then Cancel", "", win::Script().Click(1).Answer("OK").Wait(20).Click(2), TPL_kCancelled, "",
         {"Must fill in Template Name field to save!"}},
        {"a taken name confirmed", "Taken", win::Script().Click(1).Answer("Yes"), TPL_kUseName, "Taken", {replace}},
        {"a taken name refused, then another", "Taken",
         win::Script().Click(1).Answer("No").Wait(20).Type("Other").Click(1), TPL_kUseName, "Other", {replace}},
        {"a taken name, then Cancel in the question", "Taken", win::Script().Click(1).Answer("Cancel"), TPL_kCancelled,
         "Taken", {replace}},
    };
    for (const Case& k : cases) {
      TPL_tSaveAsRequest request;
      std::strncpy(request.name, k.proposed, TPL_kNameSize);
      request.count = 1;
      const size_t boxes = win::MessageBoxLog().size();
      win::Script steps = win::Script().Wait(300);   // the dialog up before the first key
      steps.steps.insert(steps.steps.end(), k.steps.steps.begin(), k.steps.steps.end());
      StartSteps(steps);
      Direct([&] { invoke(TPL_kSaveAsDialog, reinterpret_cast<uintptr_t>(&request)); });
      ASSERT_TRUE(Done()) << k.what << ": " << win::ScriptFailure();
      EXPECT_EQ(request.answer, k.answer) << k.what << "; seed " << c.seed();
      EXPECT_STREQ(request.name, k.name) << k.what;
      EXPECT_EQ(BoxTexts(boxes), k.boxes) << k.what;
      EXPECT_EQ(TPL_SaveAsDialogWindow(), 0u) << k.what;
    }
    // The server cannot say whether the name is taken: reported, and nothing is chosen (the
    // old name could belong to a template that would be replaced unasked).
    c.tape().ScriptCall({.kind = tapeserver::ReplyFault::kStatus, .value = 0x44, .procedure = 531});
    TPL_tSaveAsRequest request;
    std::strncpy(request.name, "Taken", TPL_kNameSize);
    const size_t boxes = win::MessageBoxLog().size();
    StartSteps(win::Script().Wait(300).Type("Elsewhere").Click(1).Answer("OK"));
    Direct([&] { invoke(TPL_kSaveAsDialog, reinterpret_cast<uintptr_t>(&request)); });
    ASSERT_TRUE(Done()) << win::ScriptFailure();
    EXPECT_EQ(request.answer, TPL_kCancelled);
    ASSERT_EQ(BoxTexts(boxes).size(), 1u);
    EXPECT_EQ(BoxTexts(boxes)[0].rfind(ERR_TitleOf(1), 0), 0u) << BoxTexts(boxes)[0];   // a report under title 1

    // Nothing of the above stored anything or opened an operation.
    EXPECT_EQ(c.TemplateNames(), std::vector<std::string>{"Taken"});
    EXPECT_EQ(SHL_CurrentOperation(), 0);
  });
}

TEST(KvAdminTemplates, AnUnnamedJobIsNamedInSaveAsOrLeftUnstored) {
  Console c;
  c.Run([&] {
    // Cancelled: success, nothing stored, the caller's sets left alone.
    JBM_tJobInfo unnamed = Built(c, "");
    const size_t before = c.SetCount();
    int16_t r = -1;
    StartSteps(win::Script().Wait(300).Click(2));
    Direct([&] { r = TPL_SaveTemplate(&unnamed, 0, 1); });
    EXPECT_EQ(r, 0) << "seed " << c.seed();
    EXPECT_EQ(c.SetCount(), before);
    EXPECT_EQ(TPL_Current()->id, 0u);
    // Named in the dialog: stored under that name and current.
    StartSteps(win::Script().Wait(300).Type("Monthly").Click(1));
    Direct([&] { r = TPL_SaveTemplate(&unnamed, 0, 1); });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c.TemplateNames(), std::vector<std::string>{"Monthly"});
    EXPECT_STREQ(TPL_Current()->name, "Monthly");
    EXPECT_EQ(uint32_t{c.FirstRecord(TPL_Current()->id).spec.selection_set_id}, uint32_t{unnamed.spec.selection_set_id});
    EXPECT_EQ(std::string(GUI_StatusPaneText(0)), "Template Monthly was saved");
  });
}

// The Backup window cannot fill its job's records (no media set to choose here): Save As
// stores nothing, and the window's job stays unsaved.
TEST(KvAdminTemplates, AJobWhoseRecordsCannotBeFilledIsNotStored) {
  Console c;
  c.Run([&] {
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1021, 0);
    ASSERT_TRUE(win::WaitFromOutside([] { return SHL_OperationWindow() != 0 && win::ScriptFinished(); },
                                     sim::Sec(60)))
        << "seed " << c.seed();
    const xvt::WINDOW backup = SHL_OperationWindow();
    BKP_Operation()->changed = 1;
    const size_t before = c.SetCount(), calls = c.tape().log().size();
    // Backup > Save As from the menu; the Backup window's own warning, if it gives one, is
    // closed with its default button.
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1066, 0);
    ASSERT_TRUE(DialogUp(&TPL_SaveAsDialogWindow)) << "seed " << c.seed();
    EXPECT_EQ(xvt::GetTitle(xvt::GetControl(TPL_SaveAsDialogWindow(), 5)), "Full Network Backup");
    StartSteps(win::Script().Type("Unfilled").Click(1).Wait(300));
    ASSERT_TRUE(DialogGone(&TPL_SaveAsDialogWindow));
    EXPECT_EQ(c.CallsSince(calls), std::vector<int16_t>{531});   // the name looked up, nothing stored
    EXPECT_EQ(c.SetCount(), before);
    EXPECT_TRUE(xvt::IsAlive(backup));
    EXPECT_EQ(BKP_Operation()->changed, 1);
    EXPECT_EQ(TPL_Current()->id, 0u);
  });
}

// The Backup window's templates end to end: a cancelled Save As leaves the job unsaved; a job
// of three schedule entries saved as a template holds three records, and opened again it gives
// the window three records and "Su&bmit"; saved again unchanged it stores nothing and leaves no
// set behind; changed, Save Template asks and Yes replaces it (one of that name, as many sets
// as before); a record count the schedule does not have stores only the filled record; Save As
// under another template's name, confirmed, replaces that one with its sets.
TEST(KvAdminTemplates, AThreeEntryTemplateReopensWithSubmitAndAnUnchangedSaveStoresNothing) {
  Console c;
  c.media = true;
  c.Run([&] {
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1021, 0);
    ASSERT_TRUE(win::WaitFromOutside([] { return BKP_BackupWindow() != 0 && win::ScriptFinished(); }, sim::Sec(600)))
        << "seed " << c.seed();
    StartSteps(win::Script().Wait(300));
    ASSERT_TRUE(Done());
    BKP_tOperation* op = BKP_Operation();
    BKP_FreeSchedule();
    op->schedule.kept = BKP_NewEntryArray(3);
    for (uint16_t i = 0; i < 3; ++i) BKP_PutEntry(op->schedule.kept, i, WeeklyEntry(i == 0, 3 + i, 22));
    op->schedule.submitted = BKP_CopyEntryArray(op->schedule.kept);
    op->record_count = 3;
    op->changed = 1;

    // Backup > Save Template without a current template is Save As; cancelled, it changes
    // nothing: no set made, the job still unsaved.
    const size_t at_start = c.SetCount();
    const std::string title = xvt::GetTitle(SEL_TreeState()->network_window);
    Command(1065);
    ASSERT_TRUE(DialogUp(&TPL_SaveAsDialogWindow)) << "seed " << c.seed();
    EXPECT_EQ(xvt::GetTitle(xvt::GetControl(TPL_SaveAsDialogWindow(), 5)), "Full Network Backup");
    StartSteps(win::Script().Click(2).Wait(100));
    ASSERT_TRUE(DialogGone(&TPL_SaveAsDialogWindow));
    EXPECT_EQ(c.SetCount(), at_start);
    EXPECT_EQ(op->changed, 1);
    EXPECT_EQ(xvt::GetTitle(SEL_TreeState()->network_window), title);
    EXPECT_TRUE(xvt::IsAlive(BKP_BackupWindow()));

    // Backup > Save As "Three".
    Command(1066);
    ASSERT_TRUE(DialogUp(&TPL_SaveAsDialogWindow)) << "seed " << c.seed();
    StartSteps(win::Script().Type("Three").Click(1).Wait(300));
    ASSERT_TRUE(DialogGone(&TPL_SaveAsDialogWindow));
    ASSERT_EQ(c.TemplateNames(), std::vector<std::string>{"Three"}) << "seed " << c.seed();
    const uint32_t stored = TPL_Current()->id;
    const auto set = c.store().Set(stored);
    ASSERT_TRUE(set.has_value());
    std::vector<JBM_tJobInfo> records;
    ASSERT_TRUE(TPL_DecodeSet(set->second.data(), set->second.size(), &records));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(jdb::Get32(set->second.data() + 8), 3u);
    EXPECT_EQ(set->second.size(), 12u + 3u * 446u);
    for (uint32_t id : {records[0].spec.device_set_id, records[0].spec.media_set_id, records[0].spec.selection_set_id})
      EXPECT_TRUE(c.Exists(id)) << id;
    EXPECT_EQ(xvt::GetTitle(SEL_TreeState()->network_window), "Backup - Three");
    EXPECT_EQ(std::string(GUI_StatusPaneText(0)), "Template Three was saved");
    EXPECT_EQ(op->changed, 0);

    // Backup > Open Template "Three": the window on its three records.
    Command(1064);
    ASSERT_TRUE(DialogUp(&TPL_OpenDialogWindow)) << "seed " << c.seed() << win::ScriptFailure();
    StartSteps(win::Script().Select(5, "Three").Click(1).Wait(300));
    ASSERT_TRUE(DialogGone(&TPL_OpenDialogWindow));
    ASSERT_TRUE(win::WaitFromOutside([] { return BKP_BackupWindow() != 0 && win::ScriptFinished(); }, sim::Sec(600)));
    const xvt::WINDOW reopened = BKP_BackupWindow();
    EXPECT_EQ(xvt::GetTitle(xvt::GetControl(reopened, BKP_kRunButton)), "Su&bmit");
    EXPECT_EQ(op->record_count, 3u);
    EXPECT_EQ(BKP_EntryCount(op->schedule.submitted), 3);
    EXPECT_EQ(xvt::GetTitle(xvt::GetControl(reopened, BKP_kNameField)), "Three");

    // Backup > Save Template, nothing changed: nothing stored, no set left over.
    const tapeserver::Blob as_stored = set->second;
    size_t before = c.SetCount(), calls = c.tape().log().size();
    Command(1065);
    StartSteps(win::Script().Wait(500));
    ASSERT_TRUE(Done()) << win::ScriptFailure();
    EXPECT_EQ(Count(c.CallsSince(calls), 603), 3u);   // the sets the build made, purged again
    EXPECT_EQ(c.SetCount(), before) << "seed " << c.seed();
    EXPECT_EQ(c.TemplateNames(), std::vector<std::string>{"Three"});
    EXPECT_EQ(TPL_Current()->id, stored);
    EXPECT_EQ(c.store().Set(stored)->second, as_stored);

    // Changed: Save Template asks; No wants another name, and the Save As dialog cancelled
    // stores nothing and purges what the build made.
    op->changed = 1;
    Command(1065);
    StartSteps(win::Script().Wait(300).Answer("No").Wait(300).Click(2).Wait(200));
    ASSERT_TRUE(Done()) << win::ScriptFailure();
    EXPECT_EQ(c.SetCount(), before) << "seed " << c.seed();
    EXPECT_EQ(c.store().Set(stored)->second, as_stored);
    EXPECT_EQ(op->changed, 1);

    // Yes replaces it; one "Three", as many sets as before.
    Command(1065);
    StartSteps(win::Script().Wait(300).Answer("Yes").Wait(300));
    ASSERT_TRUE(Done()) << win::ScriptFailure();
    EXPECT_EQ(c.TemplateNames(), std::vector<std::string>{"Three"});
    EXPECT_NE(TPL_Current()->id, stored);
    EXPECT_FALSE(c.Exists(stored));
    EXPECT_EQ(c.SetCount(), before);

    // A record count the schedule no longer has (the entries cleared): only the record the
    // window filled is stored.
    BKP_FreeSchedule();
    op->record_count = 3;
    Command(1066);
    ASSERT_TRUE(DialogUp(&TPL_SaveAsDialogWindow)) << "seed " << c.seed();
    StartSteps(win::Script().Type("Single").Click(1).Wait(300));
    ASSERT_TRUE(DialogGone(&TPL_SaveAsDialogWindow));
    const auto single = c.store().Set(TPL_Current()->id);
    ASSERT_TRUE(single.has_value());
    ASSERT_TRUE(TPL_DecodeSet(single->second.data(), single->second.size(), &records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].spec.options.start_mode, 1);
    EXPECT_STREQ(records[0].name, "Single");

    // Save As under the other template's name, the replacement confirmed in the dialog: one
    // "Three" left, the old one gone with its sets.
    const uint32_t old_three = c.store().Sets(TPL_kSetType).front().first;
    const JBM_tJobInfo old_first = c.FirstRecord(old_three);
    ASSERT_STREQ(old_first.name, "Three");
    Command(1066);
    ASSERT_TRUE(DialogUp(&TPL_SaveAsDialogWindow)) << "seed " << c.seed();
    StartSteps(win::Script().Type("Three").Click(1).Answer("Yes").Wait(300));
    ASSERT_TRUE(DialogGone(&TPL_SaveAsDialogWindow));
    std::vector<std::string> names = c.TemplateNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Single", "Three"}));
    EXPECT_FALSE(c.Exists(old_three));
    for (uint32_t id : {old_first.spec.device_set_id, old_first.spec.media_set_id, old_first.spec.selection_set_id})
      EXPECT_FALSE(c.Exists(id)) << id;
    EXPECT_EQ(c.FirstRecord(TPL_Current()->id).spec.options.start_mode, 1);   // the new one's record
  });
}

}  // namespace
}  // namespace kvadmin
