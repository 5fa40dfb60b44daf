// The restore and compare submission and estimate against the stand-in, with KVAdmin on a
// Windows workstation beside the file server: the sessions chosen in the Library selection
// become one job record each, in list order, each with the exclude set of the sessions after
// it; the finding step keeps only sessions that hold tagged files; the session limit; a
// cancelled finding step; Run Later; the sets left behind by failures. A failing test prints
// its seed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "admin/ops/bkp_state.h"
#include "admin/media/dev_sets.h"
#include "admin/ops/bkp_window.h"
#include "admin/ops/rst_window.h"
#include "admin/monitor/mon_stats.h"
#include "admin/shell/att_attach.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tests/console_testing.h"
#include "admin/trees/pump_world.h"
#include "admin/trees/sel_tag.h"
#include "admin/trees/tree_fill.h"
#include "admin/trees/tree_media.h"
#include "admin/trees/tests/tree_lib_cases.h"
#include "setup/kvsim_script.h"
#include "admin/trees/tree_lib.h"
#include "admin/trees/tree_node.h"
#include "common/station/pcp_station.h"
#include "peers/tapeserver/console_jobs.h"
#include "peers/tapeserver/restore_estimate.h"
#include "peers/tapeserver/service.h"
#include "peers/tapeserver/store.h"
#include "peers/tapeserver/tape_server.h"
#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/script.h"
#include "platform/win16/user.h"
#include "tsiface/adm_browse.h"
#include "tsiface/adm_sets.h"

namespace kvadmin {
namespace {

using console_test::ConsoleWorkstation;
using console_test::Helper;
using console_test::RunSteps;
using console_test::StartSteps;
using console_test::TaskHwnd;
namespace fs = std::filesystem;
using testing::Enc;
constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);
constexpr char kExe[] = "C:\\KV\\KVADMIN.EXE";
constexpr uint16_t kMediaRecordType = 1, kDeviceSetType = 2, kExcludeSetType = 22;

// The console's workstation beside the file server with the stand-in.
class World {
 public:
  World() : seed_(sim::testing::TestSeed(30)), trace_(seed_) {
    fs::create_directories(dir_.File("C/KV"));
    fs::create_directories(dir_.File("C/WINDOWS"));
  }
  tapeserver::TapeServer* tape = nullptr;
  std::function<void(tapeserver::TapeServer&)> fixture;
  std::string pump_c, pump_e;              // a pump's C: and E: (relative to the run's folder)
  const sim::testing::TempFolder& dir() const { return dir_; }

  void Run(const std::function<void()>& body) {
    sim::World world({.seed = seed_});
    net::Internetwork inet(&world);
    inet.AddNetwork(kNet);
    boot::FileServerSettings fss;
    fss.networks = {kNet};
    tapeserver::TapeServerConfig config;
    config.store_path = dir_.File("kvtape.db");
    config.strict_identity = false;   // the helper task's own connection is not validated
    { tapeserver::Store made(config.store_path); }
    fss.services = {tapeserver::StandInService(&tape, config)};
    boot::FileServerMachine server(inet, fss);
    ASSERT_TRUE(server.ok()) << server.status();
    if (fixture) fixture(*tape);
    PumpWorld pump;
    if (!pump_c.empty()) {
      fs::create_directories(dir_.File("pumpwork"));
      fs::create_directories(dir_.File(pump_e));
      ASSERT_EQ(pump.Start(world, inet, server.server(), *tape, dir_.File(pump_c), dir_.File("pumpwork"), dir_.File(pump_e)),
                "");
    }
    boot::WindowsWorkstationSettings s = ConsoleWorkstation(kNet, &server.server(), dir_.File("C"), kExe);
    bool done = false;
    s.win.on_started = [&] {
      const bool up = win::WaitFromOutside(
          [] { return GUI_ToolBar() != 0 && GUI_SplashState() == -1 && TaskHwnd() != 0 && ATT_OpenCount() > 0 &&
                      win::ScriptFinished(); },
          sim::Sec(120));
      EXPECT_TRUE(up) << "seed " << seed_;
      if (up && !pump_c.empty()) {
        EXPECT_TRUE(pump.WaitReady(sim::Sec(900))) << "seed " << seed_;
      }
      if (up) body();
      pump.Finish();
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

NL_tConnId* Conn() { return PCP_GetServerConn(&SHL_State()->attached->address); }

// Attached by hand from the helper task (no dialog): the stand-in found in the bindery, the
// connection the helper's.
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

// A catalogue of WS1's docs folder: which sessions hold which file.
struct CatalogueFile {
  const char* name;
  std::vector<uint32_t> sessions;
};
void Catalogue(tapeserver::TapeServer& ts, const std::vector<CatalogueFile>& files) {
  tapeserver::FixtureTree& cat = ts.fixture_catalogue();
  std::vector<uint32_t> all;
  for (const CatalogueFile& f : files) all.insert(all.end(), f.sessions.begin(), f.sessions.end());
  cat.Add({.kind = tapeserver::kItemVolume, .path = Enc("WS1<8>C<2>"), .sessions = all});
  cat.Add({.kind = tapeserver::kItemDirectory, .path = Enc("WS1<8>C<2>docs<3>"), .sessions = all});
  for (const CatalogueFile& f : files)
    cat.Add({.size = 100, .path = Enc(std::string("WS1<8>C<2>docs<3>") + f.name), .sessions = f.sessions});
}

// What a submission left on the stand-in.
struct Submitted {
  int16_t rc = -1;
  uint32_t job_id = 0;
  std::vector<JBM_tJobInfo> records;
  bool linked = false;
  std::vector<std::vector<uint32_t>> excludes;     // per record, the exclude set's sessions
  std::vector<std::string> media;                  // per record, "set/subset" of its media record
  std::vector<std::string> boxes;                  // message boxes shown meanwhile
  bool rule_set_open = false;                      // after the act, before the operation ends
  std::map<uint16_t, size_t> sets;                 // stored sets by type at the end
  std::vector<uint16_t> job_types;                 // every job queued, first record's type
  JBM_tJobInfo job{};                              // the window's job record after the act
  std::map<int16_t, size_t> calls;                 // the stand-in's calls by procedure
};

std::vector<uint32_t> ExcludeSessions(tapeserver::Store& store, uint32_t id) {
  std::vector<uint32_t> out;
  const auto set = store.Set(id);
  if (!set || set->first != kExcludeSetType) return out;
  const tapeserver::Blob& b = set->second;
  auto u32 = [&](size_t at) { return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24; };
  EXPECT_EQ(b.size(), 4 + 4 * size_t{u32(0)});
  for (uint32_t i = 0; i < u32(0) && 4 + 4 * (i + 1) <= b.size(); ++i) out.push_back(u32(4 + 4 * i));
  return out;
}

struct Scenario {
  int operation = 1022;
  bool earliest = false;
  std::vector<uint32_t> sessions;
  std::vector<CatalogueFile> files;
  std::vector<std::string> answers;    // message boxes answered in turn
  bool redirect = false;
  std::map<uint32_t, std::string> cartridge;           // a session's cartridge (else TAPE1)
  std::function<void(tapeserver::TapeServer&)> more;   // more of the fixture
  // What the helper does once everything is chosen (default: the submission).
  std::function<int16_t(OperationWindowState* state, uint32_t device_copy, uint32_t* job)> act;
};

// Chooses the sessions in the Library selection, tags WS1's docs folder and submits.
Submitted Submit(const Scenario& sc) {
  Submitted out;
  World w;
  uint32_t device_set = 0;
  w.fixture = [&](tapeserver::TapeServer& ts) {
    ts.AddPump("WS1", "pw", 2, 7);
    Catalogue(ts, sc.files);
    device_set = ts.store().AddSet(kDeviceSetType, tapeserver::Blob(80, 0));
    if (sc.more) sc.more(ts);
  };
  w.Run([&] {
    Helper h;
    AttachFrom(h, w.tape->name());
    const size_t boxes_before = win::MessageBoxLog().size();
    win::Script answers;
    for (const std::string& a : sc.answers) answers.Wait(200).Answer(a);
    if (!sc.answers.empty()) StartSteps(answers);
    h.Do([&] {
      SHL_SetCurrentOperation(sc.operation);
      SEL_TreeState()->mode = 1;
      PRF_tBlock& job = PRF_Record()->block[PRF_kJob];
      job.restore_bits = job.compare_bits = sc.earliest ? 0x80000000u : 0;
      ASSERT_EQ(SEL_BeginRuleSet(nullptr), 0);
      ASSERT_TRUE(SEL_SendTagRule(Enc("WS1<8>C<2>docs<3>").c_str(), SEL_kRuleBranch | 1, false));
      SEL_NoteRuleSetHasTags();
      if (sc.redirect) {
        ASSERT_TRUE(SEL_BeginRedirectionSet());
        SEL_AddRedirection(Enc("WS1<8>C<2>docs<3>").c_str(), Enc("WS1<8>C<2>back<3>").c_str(), false, false);
      }
      for (const uint32_t n : sc.sessions)
        ASSERT_TRUE(TREE_LibSelect("DAILY", "WEEK", sc.cartridge.count(n) ? sc.cartridge.at(n).c_str() : "TAPE1", n,
                                   ("s" + std::to_string(n)).c_str()));
      TREE_LibRecount();
      OperationWindowState* s = BKP_NewState(0);
      ASSERT_NE(s, nullptr);
      s->job = static_cast<JBM_tJobInfo*>(BKP_Alloc(sizeof(JBM_tJobInfo)));
      s->job->spec.job_type = sc.operation == 1023 ? JOB_kCompare : JOB_kRestore;
      s->job->spec.options.start_mode = 1;
      uint32_t copy = 0;
      ASSERT_EQ(ADM_CopyDeviceSet(Conn(), device_set, &copy), 0);
      out.rc = sc.act ? sc.act(s, copy, &out.job_id) : RST_SubmitWithDeviceSet(s, copy, false, &out.job_id);
      out.rule_set_open = SEL_RuleSetOpen();
      out.job = *s->job;
      BKP_FreeState(s);
      SEL_EndOperation();
      TREE_LibClear();
      SEL_TreeState()->mode = 0;
    });
    console_test::Done();
    if (std::getenv("KV_RESTORE_LOG")) std::fprintf(stderr, "%s\n", w.tape->LogText().c_str());
    for (size_t i = boxes_before; i < win::MessageBoxLog().size(); ++i) out.boxes.push_back(win::MessageBoxLog()[i].text);
    tapeserver::Store& store = w.tape->store();
    for (const auto& e : w.tape->log().entries()) ++out.calls[e.procedure];
    for (uint16_t type = 0; type < 32; ++type)
      if (const size_t n = store.SetIds(type).size()) out.sets[type] = n;
    for (uint32_t id = 1; store.Job(id); ++id) {
      const auto records = store.JobRecords(id);
      out.job_types.push_back(records.empty() || records[0].size() < 10 ? 0xFFFF : uint16_t(records[0][8] | records[0][9] << 8));
    }
    if (out.job_id != 0) {
      if (const auto row = store.Job(out.job_id)) out.linked = row->linked;
      for (const tapeserver::Blob& b : store.JobRecords(out.job_id)) {
        JBM_tJobInfo r{};
        EXPECT_EQ(b.size(), sizeof r);
        std::memcpy(&r, b.data(), std::min(b.size(), sizeof r));
        out.records.push_back(r);
        out.excludes.push_back(ExcludeSessions(store, r.spec.exclude_set_id));
        const auto m = store.Set(r.spec.media_set_id);
        std::string text = "-";
        if (m && m->first == kMediaRecordType && m->second.size() == sizeof(JobMediaRecord)) {
          text = std::string(reinterpret_cast<const char*>(m->second.data())) + "/" +
                 reinterpret_cast<const char*>(m->second.data() + 54);
        }
        out.media.push_back(text);
      }
    }
  });
  EXPECT_FALSE(::testing::Test::HasFailure()) << "seed " << w.seed();
  return out;
}

std::vector<std::string> Names(const Submitted& s) {
  std::vector<std::string> out;
  for (const JBM_tJobInfo& r : s.records) out.emplace_back(r.name);
  return out;
}

// --- Records, their order and their exclude sets -------------------------------------------------

TEST(RestoreSubmission, SessionsBecomeRecordsInListOrderEachExcludingTheSessionsAfterIt) {
  struct Case {
    int operation;
    bool earliest;
    std::vector<std::string> names;
    std::vector<std::vector<uint32_t>> excludes;
    uint16_t type, estimate_type;
  };
  const Case cases[] = {
      {1022, false, {"s5", "s9", "s12"}, {{12, 9}, {12}, {}}, JOB_kRestore, JOB_kRestoreEstimate},
      {1022, true, {"s12", "s9", "s5"}, {{5, 9}, {5}, {}}, JOB_kRestore, JOB_kRestoreEstimate},
      {1023, false, {"s5", "s9", "s12"}, {{12, 9}, {12}, {}}, JOB_kCompare, JOB_kCompareEstimate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.operation) + (c.earliest ? " earliest" : ""));
    Scenario sc;
    sc.operation = c.operation;
    sc.earliest = c.earliest;
    sc.sessions = {9, 12, 5};
    sc.files = {{"a.txt", {5}}, {"b.txt", {9}}, {"c.txt", {12}}};
    sc.redirect = true;
    const Submitted s = Submit(sc);
    ASSERT_EQ(s.rc, 0) << ::testing::PrintToString(s.boxes);
    EXPECT_TRUE(s.linked);
    // The finding step's estimate, then the job.
    EXPECT_EQ(s.job_types, (std::vector<uint16_t>{c.estimate_type, c.type}));
    EXPECT_EQ(Names(s), c.names);
    EXPECT_EQ(s.excludes, c.excludes);
    EXPECT_EQ(s.media, (std::vector<std::string>(3, "DAILY/WEEK")));
    std::vector<uint32_t> selections, devices, redirections;
    for (const JBM_tJobInfo& r : s.records) {
      EXPECT_EQ(r.spec.job_type, c.type);
      selections.push_back(uint32_t{r.spec.selection_set_id});
      devices.push_back(uint32_t{r.spec.device_set_id});
      redirections.push_back(uint32_t{r.spec.redirection_set_id});
    }
    // Every record has sets of its own.
    for (const auto* ids : {&selections, &devices, &redirections}) {
      std::vector<uint32_t> v = *ids;
      std::sort(v.begin(), v.end());
      EXPECT_EQ(std::unique(v.begin(), v.end()), v.end()) << ::testing::PrintToString(*ids);
      EXPECT_EQ(std::count(v.begin(), v.end(), 0u), 0) << ::testing::PrintToString(*ids);
    }
  }
}

// The finding step: one session needs none; of several, only those holding tagged files stay.
TEST(RestoreSubmission, OnlySessionsThatHoldTaggedFilesAreSent) {
  struct Case {
    const char* what;
    std::vector<uint32_t> sessions;
    std::vector<CatalogueFile> files;
    std::vector<std::string> names;
    bool linked;
  };
  const Case cases[] = {
      {"one session", {5}, {{"a.txt", {5}}}, {"s5"}, false},
      {"two, one holds files", {5, 9}, {{"a.txt", {5}}, {"other.txt", {3}}}, {"s5"}, false},
      // A file of 5 that 9 holds again is restored from 9 alone.
      {"the later session holds it again", {5, 9}, {{"a.txt", {5, 9}}}, {"s9"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario sc;
    sc.sessions = c.sessions;
    sc.files = c.files;
    const Submitted s = Submit(sc);
    ASSERT_EQ(s.rc, 0) << ::testing::PrintToString(s.boxes);
    EXPECT_EQ(Names(s), c.names);
    EXPECT_EQ(s.linked, c.linked);
    EXPECT_EQ(s.excludes, (std::vector<std::vector<uint32_t>>(c.names.size())));
  }
}

TEST(RestoreSubmission, NoSessionHoldingFilesWarnsAndSendsNothing) {
  Scenario sc;
  sc.sessions = {5, 9};
  sc.files = {{"a.txt", {3}}};
  sc.answers = {"OK"};
  const Submitted s = Submit(sc);
  EXPECT_EQ(s.rc, RST_kNoFiles);
  EXPECT_EQ(s.job_id, 0u);
  EXPECT_EQ(s.boxes, (std::vector<std::string>{"None of the selected sessions contain any files"}));
  // Only the finding step's estimate was queued; the device set copy went again.
  EXPECT_EQ(s.job_types, (std::vector<uint16_t>{JOB_kRestoreEstimate}));
  EXPECT_EQ(s.sets.count(kDeviceSetType) ? s.sets.at(kDeviceSetType) : 0, 1u);
}

// The finding step's dialog closed while its estimate runs: the run stops with 550, the server
// job is cancelled, and what the estimate and the submission stored is deleted again.
TEST(RestoreSubmission, CancellingTheFindingStepStopsTheRunAndLeavesNoSets) {
  Scenario sc;
  sc.sessions = {5, 9};
  sc.files = {{"a.txt", {5}}};
  sc.more = [](tapeserver::TapeServer& ts) { ts.hold_restore_estimates = true; };
  sc.answers = {};
  sc.act = [](OperationWindowState* state, uint32_t copy, uint32_t* job) {
    // Close the dialog after two ticks; the cancelled result is then reported once.
    console_test::StartSteps(win::Script().Wait(2500).Click(RST_kEstClose).Wait(6000).Answer("OK"));
    return RST_SubmitWithDeviceSet(state, copy, false, job);
  };
  const Submitted s = Submit(sc);
  EXPECT_EQ(s.rc, RST_kCancelled);
  EXPECT_EQ(s.job_id, 0u);
  EXPECT_TRUE(s.rule_set_open) << "the operation goes on";
  ASSERT_EQ(s.boxes.size(), 1u);
  EXPECT_NE(s.boxes[0].find("(0226h)"), std::string::npos) << s.boxes[0];
  EXPECT_EQ(s.calls.at(535), 1u) << "the estimate only";
  EXPECT_EQ(s.calls.at(507), 1u) << "its job cancelled once";
  // Left: the fixture's device set and the operation's rule set still held open (not stored).
  EXPECT_EQ(s.sets, (std::map<uint16_t, size_t>{{kDeviceSetType, 1}}));
}

// A failure while the estimate's records are sent leaves none of their sets behind.
TEST(RestoreSubmission, AFailedEstimateDeletesTheSetsItStored) {
  Scenario sc;
  sc.sessions = {5, 9};
  sc.files = {{"a.txt", {5}}};
  sc.answers = {"OK"};
  sc.more = [](tapeserver::TapeServer& ts) {
    ts.ScriptCall({.kind = tapeserver::ReplyFault::kStatus, .value = 1, .procedure = 537});
  };
  const Submitted s = Submit(sc);
  EXPECT_NE(s.rc, 0);
  EXPECT_EQ(s.job_id, 0u);
  EXPECT_TRUE(s.rule_set_open);
  EXPECT_EQ(s.sets, (std::map<uint16_t, size_t>{{kDeviceSetType, 1}}));
}

// Once the operation's rule set is ended into the first record, a failed transfer ends the
// operation; the sets made for the job are deleted again.
TEST(RestoreSubmission, AFailedTransferEndsTheOperationAndLeavesNoSets) {
  Scenario sc;
  sc.sessions = {5};
  sc.files = {{"a.txt", {5}}};
  sc.answers = {"OK"};
  sc.more = [](tapeserver::TapeServer& ts) {
    ts.ScriptCall({.kind = tapeserver::ReplyFault::kStatus, .value = 1, .procedure = 537});
  };
  const Submitted s = Submit(sc);
  EXPECT_NE(s.rc, 0);
  EXPECT_EQ(s.job_id, 0u);
  EXPECT_FALSE(s.rule_set_open) << "the operation ended";
  EXPECT_EQ(s.boxes.size(), 1u) << ::testing::PrintToString(s.boxes);
  EXPECT_EQ(s.sets, (std::map<uint16_t, size_t>{{kDeviceSetType, 1}}));
}

// The estimate of the tagged data: its totals, and the media of the sessions that hold data.
thread_local std::vector<std::string> t_shown;
void ReadEstimate(win::HWND, win::UINT, win::UINT id, win::DWORD) {
  win::KillTimer(0, id);
  const xvt::WINDOW d = RST_EstimateDialog();
  if (d == 0) return;
  t_shown = {xvt::GetTitle(d), xvt::GetTitle(xvt::GetControl(d, RST_kEstFiles)),
             xvt::GetTitle(xvt::GetControl(d, RST_kEstBytes)), xvt::GetTitle(xvt::GetControl(d, RST_kEstClose))};
  const xvt::WINDOW list = xvt::GetControl(d, RST_kEstMediaList);
  for (int i = 0; i < xvt::ListCount(list); ++i) t_shown.push_back(xvt::ListGet(list, i));
  xvt::CloseWindow(d);
}

TEST(RestoreEstimate, TotalsAndTheMediaOfTheSessionsHoldingData) {
  Scenario sc;
  sc.sessions = {5, 9, 12};
  sc.cartridge = {{9, "TAPE2"}, {12, "TAPE3"}};
  sc.files = {{"a.txt", {5}}, {"b.txt", {5}}, {"c.txt", {12}}, {"d.txt", {3}}};
  std::vector<std::string> shown;   // read on the helper's task, where the timer runs
  sc.act = [&](OperationWindowState* state, uint32_t, uint32_t*) {
    t_shown.clear();
    state->estimate_kind = BKP_kKindTagged;
    win::SetTimer(0, 0, 2500, &ReadEstimate);
    const int16_t rc = RST_SubmitEstimateJob(state->job, &state->media, SEL_RuleSetHandle(), state);
    shown = t_shown;
    return rc;
  };
  const Submitted s = Submit(sc);
  EXPECT_EQ(s.rc, 0);
  const std::vector<std::string>& t_shown = shown;
  ASSERT_EQ(t_shown.size(), 6u) << ::testing::PrintToString(t_shown);
  EXPECT_EQ(t_shown[0], "Restore Estimate");
  // The count in the monitoring windows' scaled form (once that is built), then "files".
  char scaled[kMON_ScaledSize] = {}, unit[4] = {};
  U64 three{};
  U64_SetLong(&three, 3);
  MON_FormatScaledNumber(three, scaled, unit, 1000, 100000);
  EXPECT_EQ(t_shown[1].rfind(std::string(scaled) + " ", 0), 0u) << t_shown[1];
  EXPECT_NE(t_shown[1].find("files"), std::string::npos) << t_shown[1];
  EXPECT_EQ(t_shown[2].rfind("300 ", 0), 0u) << t_shown[2];
  EXPECT_NE(t_shown[2].find(" bytes"), std::string::npos) << t_shown[2];
  EXPECT_EQ(t_shown[3], "&Close");
  // Session 9 holds nothing tagged: its cartridge is not needed.
  EXPECT_EQ(std::vector<std::string>(t_shown.begin() + 4, t_shown.end()),
            (std::vector<std::string>{"DAILY WEEK TAPE1", "DAILY WEEK TAPE3"}));
  EXPECT_EQ(s.calls.count(507), 0u) << "a finished estimate is not cancelled";
}

// A completion that reports more linked jobs than result sets came with it (and more than the
// session results hold): only the records sent are read.
TEST(RestoreSubmission, AFindingStepCountBeyondTheRecordsSentIsBounded) {
  Scenario sc;
  sc.sessions = {5, 9};
  sc.files = {{"a.txt", {5}}, {"b.txt", {9}}};
  sc.more = [](tapeserver::TapeServer& ts) { ts.restore_estimate_extra_count = 100; };
  const Submitted s = Submit(sc);
  EXPECT_EQ(s.rc, 0) << ::testing::PrintToString(s.boxes);
  EXPECT_EQ(Names(s), (std::vector<std::string>{"s5", "s9"}));
  EXPECT_TRUE(s.boxes.empty()) << ::testing::PrintToString(s.boxes);
}

// Reading the ids of a kind of set: a server whose list always changes while it is read is
// asked a bounded number of times, and a count no array can hold is refused before any
// allocation.
TEST(RestoreSubmission, ReadingSetIdsFromAServerThatMisbehaves) {
  struct Case {
    const char* what;
    int16_t result;        // ADM_GetSetCount's answer
    uint32_t count;        // and the count it gives
    int16_t expected;
    size_t calls;          // of ADM_GetSetCount
  };
  for (const Case& k : {Case{"the list always changes", 1574, 1, 1574, 100},
                        Case{"a count beyond any array", 0, 0x40000000u, 2817, 1}}) {
    SCOPED_TRACE(k.what);
    World w;
    w.Run([&] {
      Helper h;
      AttachFrom(h, w.tape->name());
      w.tape->SetProcedure(600, "ADM_GetSetCount", [&](tapeserver::ProcedureCall& call) {
        uint32_t type = 0;
        if (call.args.UInt(16, &type) != 0 || call.args.Finish() != 0) return int16_t{109};
        call.Result(k.result);
        call.reply.UInt(k.count);
        return int16_t{0};
      });
      int16_t rc = 0;
      uint32_t* ids = nullptr;
      uint32_t n = 7;
      h.Do([&] { rc = RST_GetSetIds(kExcludeSetType, &ids, &n); });
      EXPECT_EQ(rc, k.expected);
      EXPECT_EQ(ids, nullptr);
      EXPECT_EQ(n, 0u);
      size_t calls = 0;
      for (const auto& e : w.tape->log().entries()) calls += e.procedure == 600;
      EXPECT_EQ(calls, k.calls);
    });
  }
}

TEST(RestoreSubmission, SixtyFourSessionsAreAcceptedAndSixtyFiveRefused) {
  for (const uint32_t n : {64u, 65u}) {
    SCOPED_TRACE(n);
    Scenario sc;
    for (uint32_t i = 1; i <= n; ++i) sc.sessions.push_back(i);
    sc.files = {{"a.txt", {1}}};
    if (n > 64) sc.answers = {"OK"};
    bool accepted = false;
    sc.act = [&](OperationWindowState*, uint32_t, uint32_t*) {
      accepted = RST_CheckSessionLimit();
      return int16_t{0};
    };
    const Submitted s = Submit(sc);
    EXPECT_EQ(accepted, n <= 64);
    if (n > 64) {
      ASSERT_EQ(s.boxes.size(), 1u);
      EXPECT_EQ(s.boxes[0], "You have selected too many sessions.  A maximum of 64 sessions can be selected at one time.  "
                            "Please untag some sessions first.");
    } else {
      EXPECT_TRUE(s.boxes.empty()) << ::testing::PrintToString(s.boxes);
    }
  }
}

// Run Later: start mode bit 0 cleared and the entered date-time with its weekday, day of the
// year and daylight flag; Run Now sets the bit.
TEST(RunRestore, RunLaterSendsTheEnteredTimeWithItsDerivedFields) {
  for (const bool later : {true, false}) {
    SCOPED_TRACE(later ? "later" : "now");
    Scenario sc;
    sc.sessions = {5};
    sc.files = {{"a.txt", {5}}};
    ZNT_tDateTime now{};
    sc.act = [&](OperationWindowState* state, uint32_t, uint32_t*) {
      state->job->spec.options.start_mode = later ? 1 : 0;
      DT_Now(&now);
      win::Script steps;
      steps.Wait(300);
      if (later) steps.Click(RST_kRunLater).Wait(200);
      // No device set list without the window: the submission stops at its warning.
      steps.Click(RST_kRunOk).Wait(300).Answer("OK");
      console_test::StartSteps(steps);
      RST_OpenRunRestore(reinterpret_cast<uintptr_t>(state));
      return int16_t{0};
    };
    const Submitted s = Submit(sc);
    EXPECT_EQ(s.job.spec.options.start_mode & 1, later ? 0 : 1);
    if (later) {
      const ZNT_tDateTime& at = s.job.schedule.first_run;
      EXPECT_EQ(at.years, now.years);
      EXPECT_EQ(at.month, now.month);
      EXPECT_EQ(at.day, now.day);
      EXPECT_EQ(at.hours, now.hours);
      EXPECT_EQ(at.yearday, now.yearday);
      EXPECT_EQ(at.weekday, now.weekday);
      EXPECT_EQ(at.dst, DT_IsDst(&now)) << "the daylight flag by the rule of the derived fields";
    }
    EXPECT_EQ(s.boxes, (std::vector<std::string>{"There are no drives currently available for this media set. You must "
                                                 "select another media set."}));
  }
}

// --- The window ------------------------------------------------------------------------------------

// Attached as the supervisor through the Attach dialog (OK with no password): the console's own
// task holds the connection, as when a person works.
bool Attach() {
  if (ATT_Dialog() == 0) return false;
  return RunSteps(win::Script().Wait(200).Click(1)) == "" &&
         win::WaitFromOutside([] { return SHL_IsAttached(); }, sim::Sec(120));
}

struct WindowLook {
  bool open = false;
  std::vector<std::string> media, devices;
  bool options_enabled = false;
  size_t sessions = 0;
};

WindowLook Look() {
  WindowLook l;
  console_test::InTask([&] {
    const xvt::WINDOW w = RST_RestoreWindow();
    l.open = w != 0;
    if (w == 0) return;
    for (const auto& [id, out] : {std::pair{RST_kMediaList, &l.media}, std::pair{RST_kDeviceList, &l.devices}}) {
      const xvt::WINDOW list = xvt::GetControl(w, id);
      for (int i = 0; i < xvt::ListCount(list); ++i) out->push_back(xvt::ListGet(list, i));
    }
    l.options_enabled = win::IsWindowEnabled(xvt::NativeHandle(xvt::GetControl(w, RST_kOptionsButton)));
    l.sessions = TREE_LibSelection()->distinct;
  });
  return l;
}

// Operations > Restore or Compare: the window above the Network window's rows, its lists from
// the server, the sessions of its media set chosen ("all backups" by default), no Options for a
// compare; Run with nothing tagged refuses; Cancel ends the operation.
TEST(RestoreWindow, OpensOnTheMediaSetsSessionsAndRefusesARunWithNothingTagged) {
  struct Case {
    int operation;
    uint8_t source;      // SourceFormat: 1 all, 2 selected by hand
    size_t sessions;     // chosen when the window opens
    bool library;        // the Library window opened on the media set
    bool options;
    const char* refusal;
  };
  const Case cases[] = {
      {1022, 1, 2, false, true, "(0B38h)"},
      {1023, 1, 2, false, false, "(0B39h)"},
      // Chosen by hand: nothing yet, the Library opened for it; Run finds no session.
      {1022, 2, 0, true, true, "(0B35h)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.operation) + " source " + std::to_string(c.source));
    World w;
    w.fixture = [](tapeserver::TapeServer& ts) {
      tapeserver::AddDiskMediaAndDevices(ts);
      const auto set = ts.store().MediaSet(1, tapeserver::kRunnerMediaSet);
      ASSERT_TRUE(set.has_value());
      const uint32_t tape = ts.AddMedium(set->id, "WEEK", "TAPE1");
      ts.AddMediumSession(tape, "first", 5, 1, {{"WS1", 7, 10}});
      ts.AddMediumSession(tape, "second", 9, 1, {{"WS1", 7, 10}});
    };
    bool library = false;
    WindowLook look;
    std::vector<std::string> boxes;
    bool closed = false;
    w.Run([&] {
      ASSERT_TRUE(Attach());
      console_test::InTask([&] { PRF_Working()->source_format = c.source; });
      win::PostMessage(TaskHwnd(), win::WM_COMMAND, static_cast<win::WPARAM>(c.operation), 0);
      ASSERT_TRUE(win::WaitFromOutside([] { return RST_RestoreWindow() != 0; }, sim::Sec(120)));
      RunSteps(win::Script().Wait(1000));
      look = Look();
      library = SEL_TreeState()->library_window != 0;
      const size_t before = win::MessageBoxLog().size();
      StartSteps(win::Script().Wait(500).Answer("OK"));
      win::PostMessage(xvt::NativeHandle(RST_RestoreWindow()), win::WM_COMMAND, 1085, 0);
      console_test::Done();
      for (size_t i = before; i < win::MessageBoxLog().size(); ++i) boxes.push_back(win::MessageBoxLog()[i].text);
      StartSteps(win::Script().Wait(300).Answer("Yes"));
      win::PostMessage(xvt::NativeHandle(RST_RestoreWindow()), win::WM_COMMAND, 1088, 0);
      closed = win::WaitFromOutside([] { return RST_RestoreWindow() == 0 && SHL_CurrentOperation() == 0; }, sim::Sec(120));
      console_test::Done();
    });
    EXPECT_TRUE(look.open);
    EXPECT_EQ(look.media, (std::vector<std::string>{tapeserver::kRunnerMediaSet}));
    EXPECT_EQ(look.devices, (std::vector<std::string>{"DISK"}));
    EXPECT_EQ(look.options_enabled, c.options);
    EXPECT_EQ(look.sessions, c.sessions);
    EXPECT_EQ(library, c.library);
    ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
    EXPECT_NE(boxes[0].find(c.refusal), std::string::npos) << boxes[0];
    EXPECT_TRUE(closed) << "Cancel ends the operation";
  }
}

// A right click on a row of the restore's Network tree estimates that branch's data in the
// chosen sessions: one estimate record per session, in a rule set of its own; the dialog shows
// the summary and closes without cancelling anything.
TEST(RestoreWindow, ARightClickEstimatesTheBranchInTheChosenSessions) {
  World w;
  w.fixture = [](tapeserver::TapeServer& ts) {
    tapeserver::AddDiskMediaAndDevices(ts);
    const auto set = ts.store().MediaSet(1, tapeserver::kRunnerMediaSet);
    ASSERT_TRUE(set.has_value());
    const uint32_t tape = ts.AddMedium(set->id, "WEEK", "TAPE1");
    ts.AddMediumSession(tape, "first", 5, 1, {{"WS1", 7, 10}});
    ts.AddMediumSession(tape, "second", 9, 1, {{"WS1", 7, 10}});
    Catalogue(ts, {{"a.txt", {5}}, {"b.txt", {9}}});
  };
  std::vector<std::string> boxes;
  std::vector<uint16_t> types;
  size_t records = 0, cancels = 0;
  w.Run([&] {
    ASSERT_TRUE(Attach());
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1022, 0);
    ASSERT_TRUE(win::WaitFromOutside([] { return RST_RestoreWindow() != 0; }, sim::Sec(120)));
    RunSteps(win::Script().Wait(1000));
    const size_t before = win::MessageBoxLog().size();
    StartSteps(win::Script().Wait(3000).ClickText("Close"));
    win::PostMessage(xvt::NativeHandle(RST_RestoreWindow()), win::WM_COMMAND, 1186, 0);
    console_test::Done();
    EXPECT_EQ(win::ScriptFailure(), "") << "the summary's Close; seed " << w.seed();
    ASSERT_TRUE(win::WaitFromOutside([] { return RST_EstimateDialog() == 0; }, sim::Sec(60)));
    for (size_t i = before; i < win::MessageBoxLog().size(); ++i) boxes.push_back(win::MessageBoxLog()[i].text);
    tapeserver::Store& store = w.tape->store();
    for (uint32_t id = 1; store.Job(id); ++id) {
      const auto rs = store.JobRecords(id);
      if (rs.empty()) continue;
      types.push_back(uint16_t(rs[0][8] | rs[0][9] << 8));
      records = rs.size();
    }
    for (const auto& e : w.tape->log().entries()) cancels += e.procedure == 507;
    StartSteps(win::Script().Wait(300).Answer("Yes"));
    win::PostMessage(xvt::NativeHandle(RST_RestoreWindow()), win::WM_COMMAND, 1088, 0);
    win::WaitFromOutside([] { return RST_RestoreWindow() == 0; }, sim::Sec(60));
    console_test::Done();
  });
  EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);
  EXPECT_EQ(types, (std::vector<uint16_t>{JOB_kRestoreEstimate}));
  EXPECT_EQ(records, 2u);
  EXPECT_EQ(cancels, 0u);
}

// --- End to end ------------------------------------------------------------------------------------

// Waits on the calling task (a Windows timer of its own).
void WaitMs(win::UINT ms) {
  const win::UINT id = win::SetTimer(0, 0, ms, nullptr);
  win::MSG m;
  while (win::GetMessage(&m, 0, win::WM_TIMER, win::WM_TIMER))
    if (m.wParam == id) break;
  win::KillTimer(0, id);
}

// The job's completion (0 when it did not complete in time), polled as the console does.
int16_t WaitForJob(uint32_t job, int16_t* state) {
  for (int i = 0; i < 600; ++i) {
    uint32_t value = 0;
    const int16_t rc = ADM_JobCompleted(Conn(), 10, job, state, &value);
    if (rc != 1322) return rc == 0 ? 1 : rc;
    WaitMs(1000);
  }
  return 0;
}

std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // The pump's disks keep DOS attributes in side files of their own.
    if (!e.is_regular_file() || e.path().filename() == ".kvattr") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    out[fs::relative(e.path(), root).generic_string()] = text.str();
  }
  return out;
}

// A folder of the pump backed up (a job record as the Backup window sends it), then restored from
// the console's submission with its volume redirected to the pump's E:: the files come back
// byte for byte in the other place.
TEST(RestoreEndToEnd, ABackedUpFolderComesBackByteIdenticalInAnotherFolder) {
  World w;
  w.pump_c = "PUMPC";
  w.pump_e = "PUMPE";
  const fs::path c = w.dir().File("PUMPC"), e = w.dir().File("PUMPE");
  fs::create_directories(c / "DOCS" / "SUB");
  fs::create_directories(c / "OTHER");
  std::string binary;
  for (int i = 0; i < 3000; ++i) binary.push_back(static_cast<char>((i * 7 + 3) % 256));
  std::ofstream(c / "DOCS" / "A.TXT", std::ios::binary) << "first file\r\n";
  std::ofstream(c / "DOCS" / "SUB" / "B.BIN", std::ios::binary) << binary;
  std::ofstream(c / "OTHER" / "C.TXT", std::ios::binary) << "not tagged\r\n";
  uint32_t device_set = 0;
  w.fixture = [&](tapeserver::TapeServer& ts) {
    tapeserver::AddDiskMediaAndDevices(ts);
    device_set = ts.store().SetIds(kDeviceSetType).back();
  };
  int16_t backup_rc = -1, backup_state = -1, restore_rc = -1, restore_state = -1, submitted = -1;
  size_t sessions = 0;
  std::vector<std::string> runs;   // kind: outcome of every run of the job runner
  w.Run([&] {
    Helper h;
    AttachFrom(h, w.tape->name());
    h.Do([&] {
      // The backup of DOCS.
      ASSERT_EQ(SEL_BeginRuleSet(nullptr), 0);
      ASSERT_TRUE(SEL_SendTagRule(Enc("WS1PUMP<8>C<2>DOCS<3>").c_str(), SEL_kRuleBranch | 1, false));
      JBM_tJobInfo backup{};
      uint16_t handle = SEL_RuleSetHandle();
      ASSERT_EQ(ADM_SaveRuleSet(Conn(), &handle, 0, &backup.spec.selection_set_id), 0);
      SEL_EndRuleSet(0, 0, nullptr);
      JobMediaRecord media{};
      std::snprintf(media.media_set, sizeof media.media_set, "%s", tapeserver::kRunnerMediaSet);
      ASSERT_EQ(ADM_InsertSet(Conn(), BKP_kMediaSetType, &media, sizeof media, &backup.spec.media_set_id), 0);
      uint32_t device_copy = 0;
      ASSERT_EQ(DEV_CopyDeviceSet(device_set, &device_copy), 0);
      backup.spec.device_set_id = device_copy;
      backup.spec.job_type = JOB_kBackup;
      backup.spec.options.start_mode = 1;
      backup.spec.options.area[0] = 1;   // all files
      std::snprintf(backup.name, sizeof backup.name, "DOCS");
      uint32_t job = 0;
      ASSERT_EQ(BKP_SubmitInParts(&backup, &job, 1), 0);
      backup_rc = WaitForJob(job, &backup_state);

      // The restore: the session chosen in the Library, DOCS tagged, the volume redirected.
      SHL_SetCurrentOperation(1022);
      SEL_TreeState()->mode = 1;
      // "All backups in media set", as the window's source mode chooses them.
      ASSERT_TRUE(TREE_LibSelectAll(tapeserver::kRunnerMediaSet, nullptr, nullptr, false));
      sessions = TREE_LibSelection()->distinct;
      ASSERT_EQ(SEL_BeginRuleSet(nullptr), 0);
      ASSERT_TRUE(SEL_SendTagRule(Enc("WS1PUMP<8>C<2>DOCS<3>").c_str(), SEL_kRuleBranch | 1, false));
      SEL_NoteRuleSetHasTags();
      ASSERT_TRUE(SEL_BeginRedirectionSet());
      SEL_AddRedirection(Enc("WS1PUMP<8>C<2>").c_str(), Enc("WS1PUMP<8>E<2>").c_str(), false, false);
      OperationWindowState* s = BKP_NewState(0);
      ASSERT_NE(s, nullptr);
      s->job = static_cast<JBM_tJobInfo*>(BKP_Alloc(sizeof(JBM_tJobInfo)));
      s->job->spec.job_type = JOB_kRestore;
      s->job->spec.options.start_mode = 1;
      uint32_t copy = 0, restore = 0;
      ASSERT_EQ(DEV_CopyDeviceSet(device_set, &copy), 0);
      submitted = RST_SubmitWithDeviceSet(s, copy, false, &restore);
      BKP_FreeState(s);
      if (submitted == 0) restore_rc = WaitForJob(restore, &restore_state);
      TREE_LibClear();
      SEL_TreeState()->mode = 0;
    });
    for (const auto& r : w.tape->store().Runs()) runs.push_back(std::to_string(r.kind) + ": " + r.outcome);
  });
  EXPECT_EQ(backup_rc, 1) << "the backup completed";
  EXPECT_EQ(backup_state, 0);
  EXPECT_EQ(sessions, 1u);
  EXPECT_EQ(submitted, 0);
  EXPECT_EQ(restore_rc, 1) << "the restore completed; " << ::testing::PrintToString(runs);
  EXPECT_EQ(restore_state, 0);
  const auto original = Tree(c / "DOCS");
  ASSERT_EQ(original.size(), 2u);
  const auto restored = Tree(e / "DOCS");
  std::vector<std::string> names;
  for (const auto& [name, bytes] : restored) names.push_back(name + " " + std::to_string(bytes.size()));
  EXPECT_EQ(restored.size(), original.size()) << ::testing::PrintToString(names) << " seed " << w.seed();
  for (const auto& [name, bytes] : original) {
    const auto it = restored.find(name);
    ASSERT_NE(it, restored.end()) << name << " not restored; seed " << w.seed();
    EXPECT_TRUE(it->second == bytes) << name << " differs (" << it->second.size() << " bytes, " << bytes.size()
                                     << " backed up); seed " << w.seed();
  }
  EXPECT_FALSE(fs::exists(e / "OTHER")) << "only the tagged folder was backed up";
}

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The operator's script at the console beside the pump: DOCS backed up, then the pump's C:
// restored from that backup, redirected to its E:: what comes back is what was backed up, byte
// for byte, and only there.
TEST(RestoreEndToEnd, TheOperatorsScriptRestoresTheBackedUpFolderElsewhere) {
  World w;
  w.pump_c = "PUMPC";
  w.pump_e = "PUMPE";
  const fs::path c = w.dir().File("PUMPC"), e = w.dir().File("PUMPE");
  fs::create_directories(c / "DOCS");
  fs::create_directories(c / "GAMES");
  std::ofstream(c / "DOCS" / "REPORT.TXT", std::ios::binary) << "The quarter's report.\r\n";
  std::ofstream(c / "DOCS" / "LETTER.TXT", std::ios::binary) << "Dear customer,\r\n";
  std::ofstream(c / "GAMES" / "CHESS.EXE", std::ios::binary) << "MZ";
  w.fixture = [](tapeserver::TapeServer& ts) {
    ts.AddDrive(3, 1, "DISK");
    ts.ScanDrives();
    tapeserver::AddDiskMediaAndDevices(ts);
  };
  kvsetup::OperatorScript script;
  ASSERT_EQ(kvsetup::ParseOperatorScript(ReadText(std::string(KV_ADMIN_OPS_SCRIPTS) + "/restore_a_folder.kvs"), &script),
            "");
  std::vector<std::string> runs;
  w.Run([&] {
    for (const win::Script& segment : script.segments) ASSERT_EQ(RunSteps(segment), "") << "seed " << w.seed();
    ASSERT_TRUE(win::WaitFromOutside(
        [&] {
          const auto all = w.tape->store().Runs();
          return !all.empty() && all.back().kind == static_cast<int>(tapeserver::RunKind::kRestore) &&
                 all.back().state >= tapeserver::kRunDone;
        },
        sim::Sec(600)))
        << "seed " << w.seed();
    for (const auto& r : w.tape->store().Runs()) runs.push_back(std::to_string(r.kind) + " " + std::to_string(r.state) + ": " + r.outcome);
  });
  // A volume redirected to another keeps its client's and volume's names as folders there.
  const auto original = Tree(c / "DOCS"), restored = Tree(e / "WS1PUMP" / "C" / "DOCS");
  std::vector<std::string> all_e, all_c;
  for (const auto& [name, bytes] : Tree(e)) all_e.push_back(name);
  for (const auto& [name, bytes] : Tree(c)) all_c.push_back(name);
  EXPECT_EQ(restored.size(), 2u) << ::testing::PrintToString(runs) << " E: " << ::testing::PrintToString(all_e)
                                 << " C: " << ::testing::PrintToString(all_c) << " seed " << w.seed();
  for (const auto& [name, bytes] : restored) {
    const auto it = original.find(name);
    ASSERT_NE(it, original.end()) << name;
    EXPECT_TRUE(it->second == bytes) << name << " differs; seed " << w.seed();
  }
  EXPECT_FALSE(fs::exists(e / "GAMES")) << "only DOCS was backed up";
}

// The same script through "kvsim admin --script" ends well and writes its screenshot.
TEST(RestoreEndToEnd, KvsimAdminRunsTheRestoreScript) {
  sim::testing::TempFolder dir;
  const std::string shot = dir.File("shot.png");
  const std::string command = std::string(KVSIM_PATH) + " admin --script " + KV_ADMIN_OPS_SCRIPTS +
                              "/restore_a_folder.kvs --screenshot " + shot + " > " + dir.File("out.txt") + " 2>&1";
  const int rc = std::system(command.c_str());
  EXPECT_EQ(rc, 0) << ReadText(dir.File("out.txt"));
  EXPECT_GT(fs::exists(shot) ? fs::file_size(shot) : 0, 1000u);
}

// The exclude sets on their own: the sessions after each one, the last first.
TEST(RestoreExcludeSets, EachSessionExcludesTheLaterOnesLastFirst) {
  const uint32_t list[] = {5, 9, 12};
  auto decode = [](const std::vector<uint8_t>& b) {
    std::vector<uint32_t> out;
    for (size_t at = 4; at + 4 <= b.size(); at += 4) out.push_back(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
    if (!b.empty()) {
      EXPECT_EQ(b[0], out.size());
    }
    return out;
  };
  EXPECT_EQ(decode(RST_ExcludeSet(list, 3, 0)), (std::vector<uint32_t>{12, 9}));
  EXPECT_EQ(decode(RST_ExcludeSet(list, 3, 1)), (std::vector<uint32_t>{12}));
  EXPECT_TRUE(RST_ExcludeSet(list, 3, 2).empty());
  EXPECT_TRUE(RST_ExcludeSet(list, 1, 0).empty());
  uint32_t kept[] = {5, 9, 12, 14};
  const uint8_t results[] = {0, 1, 0, 1};
  ASSERT_EQ(RST_KeepSessionsWithData(kept, 4, results), 2u);
  EXPECT_EQ(kept[0], 9u);
  EXPECT_EQ(kept[1], 14u);
}

}  // namespace
}  // namespace kvadmin
