// The Backup window in the console on a workstation beside the file server with the stand-in
// (and, for the end-to-end run, a pump's workstation serving WS1PUMP): what a submission sends
// (one job of as many records as the schedule has entries), the Run Backup dialog, the estimate
// dialog's polling and cancelling, the records built for a template, the refusals, the sets a
// failed job leaves behind, the window's picture, and an operator's script that backs a folder
// of the pump up. A failing scenario prints its seed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "admin/media/mset_cache.h"
#include "admin/ops/bkp_state.h"
#include "admin/ops/bkp_totals.h"
#include "admin/ops/bkp_window.h"
#include "admin/shell/att_attach.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tests/console_testing.h"
#include "admin/trees/pump_world.h"
#include "admin/trees/sel_tag.h"
#include "admin/trees/sel_window.h"
#include "admin/trees/tree_node.h"
#include "peers/tapeserver/console_jobs.h"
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
#include "platform/win16/memory.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/script.h"
#include "platform/win16/user.h"
#include "setup/kvsim_script.h"

namespace kvadmin {
namespace {

using console_test::ConsoleWorkstation;
using console_test::InTask;
using console_test::RunSteps;
using console_test::TaskHwnd;
namespace fs = std::filesystem;
constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);
constexpr char kExe[] = "C:\\KV\\KVADMIN.EXE";

// The console beside the stand-in with a disk media set and device set; `pump` adds WS1PUMP's
// workstation (whose job runner runs the console's backups).
class World {
 public:
  World() : seed_(sim::testing::TestSeed(40)), trace_(seed_) {
    fs::create_directories(dir_.File("C/KV"));
    fs::create_directories(dir_.File("C/WINDOWS"));
  }
  void Put(const std::string& rel, const std::string& content) {
    fs::create_directories(fs::path(dir_.File(rel)).parent_path());
    std::ofstream(dir_.File(rel), std::ios::binary) << content;
  }
  const sim::testing::TempFolder& dir() const { return dir_; }
  uint64_t seed() const { return seed_; }

  tapeserver::TapeServer* tape = nullptr;
  bool pump = false;
  bool media = true;                         // the disk media set and its device set
  std::function<void(tapeserver::TapeServer&)> fixture;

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
    if (media) tapeserver::AddDiskMediaAndDevices(*tape);
    if (fixture) fixture(*tape);
    PumpWorld pumps;
    if (pump) {
      Put("pumpc/AUTOEXEC.BAT", "@ECHO OFF\r\n");
      Put("pumpc/DOCS/REPORT.TXT", "The quarter's report.\r\n");
      Put("pumpc/DOCS/LETTER.TXT", "Dear customer,\r\n");
      Put("pumpc/GAMES/CHESS.EXE", "MZ");
      fs::create_directories(dir_.File("pumpwork"));
      ASSERT_EQ(pumps.Start(world, inet, server.server(), *tape, dir_.File("pumpc"), dir_.File("pumpwork")), "");
    }
    boot::WindowsWorkstationSettings s = ConsoleWorkstation(kNet, &server.server(), dir_.File("C"), kExe);
    bool done = false;
    s.win.on_started = [&] {
      const bool up = win::WaitFromOutside(
          [] { return GUI_ToolBar() != 0 && GUI_SplashState() == -1 && TaskHwnd() != 0 && ATT_OpenCount() > 0 &&
                      win::ScriptFinished(); },
          sim::Sec(120));
      EXPECT_TRUE(up) << "seed " << seed_;
      if (up && pump) EXPECT_TRUE(pumps.WaitReady(sim::Sec(900))) << "seed " << seed_;
      if (up) body();
      pumps.Finish();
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
    world.RunUntil([&] { return ws.finished() && pumps.Done(); }, world.Now() + sim::Sec(36000));
    EXPECT_TRUE(done) << "the test body did not finish; seed " << seed_;
  }

 private:
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  sim::testing::TempFolder dir_;
};

bool Attach() {
  if (ATT_Dialog() == 0) return false;
  return RunSteps(win::Script().Wait(200).Click(1)) == "" &&
         win::WaitFromOutside([] { return SHL_IsAttached(); }, sim::Sec(120));
}

// Operations > Backup: the window above the Network window's rows, everything tagged.
bool OpenBackup() {
  win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1021, 0);
  const bool open = win::WaitFromOutside(
      [] {
        for (TreeWindow* r = SEL_TreeState()->windows; r != nullptr; r = r->next) {
          if (r->tree_kind == TREE_kTreeNetwork && r->nodes != nullptr) return BKP_BackupWindow() != 0;
        }
        return false;
      },
      sim::Sec(600));
  return open && RunSteps(win::Script().Wait(300)) == "";
}

// Runs a body on the console's own task (with its connection to the server and its rule set),
// as the window's handlers run: the task window, subclassed for the moment, gets a message sent
// from another task, which Windows delivers on the console's task.
thread_local const std::function<void()>* t_console_body = nullptr;
thread_local win::WNDPROC t_task_proc = nullptr;
constexpr win::UINT kRunBody = win::WM_USER + 0x3F0;
win::LRESULT RunBodyProc(win::HWND h, win::UINT m, win::WPARAM wp, win::LPARAM lp) {
  if (m == kRunBody && t_console_body != nullptr) {
    (*t_console_body)();
    return 1;
  }
  return win::CallWindowProc(t_task_proc, h, m, wp, lp);
}
void OnConsole(const std::function<void()>& body) {
  const win::HWND task = TaskHwnd();
  const win::LONG old = win::GetWindowLong(task, win::GWL_WNDPROC);
  t_task_proc = reinterpret_cast<win::WNDPROC>(win::ProcAt(static_cast<win::DWORD>(old)));
  win::SetWindowLong(task, win::GWL_WNDPROC,
                     static_cast<win::LONG>(win::CodeAddressOf(reinterpret_cast<win::FARPROC>(&RunBodyProc))));
  t_console_body = &body;
  InTask([&] { win::SendMessage(task, kRunBody, 0, 0); });
  t_console_body = nullptr;
  win::SetWindowLong(task, win::GWL_WNDPROC, old);
}

void Command(long command) { win::PostMessage(TaskHwnd(), win::WM_COMMAND, static_cast<win::WPARAM>(command), 0); }

bool OperationEnds() {
  return win::WaitFromOutside([] { return SHL_CurrentOperation() == 0 && win::ScriptFinished(); }, sim::Sec(600));
}

size_t Calls(tapeserver::TapeServer* ts, int16_t procedure) {
  size_t n = 0;
  for (const auto& e : ts->log().entries()) n += e.procedure == procedure;
  return n;
}

std::string Text(xvt::WINDOW w, int id) { return xvt::GetTitle(xvt::GetControl(w, id)); }

// The records of the newest job in the store.
std::vector<JBM_tJobInfo> NewestJob(tapeserver::TapeServer* ts, uint32_t* id = nullptr) {
  std::vector<JBM_tJobInfo> out;
  uint32_t newest = 0;
  for (uint32_t j = 1; j < 1000; ++j)
    if (ts->store().Job(j)) newest = j;
  if (id != nullptr) *id = newest;
  for (const auto& b : ts->store().JobRecords(newest)) {
    JBM_tJobInfo r{};
    std::memcpy(&r, b.data(), std::min(b.size(), sizeof r));
    out.push_back(r);
  }
  return out;
}

uint16_t FlagsOf(const JBM_tJobInfo& r) { return static_cast<uint16_t>(uint8_t(r.spec.options.area[0]) | uint8_t(r.spec.options.area[1]) << 8); }
int32_t MethodOf(const JBM_tJobInfo& r) {
  int32_t m = 0;
  std::memcpy(&m, r.spec.options.area + 4, 4);
  return m;
}

size_t SetsOf(tapeserver::TapeServer* ts, uint16_t type) { return ts->store().SetIds(type).size(); }

// A weekly schedule entry (flags: 01h weekly, 08h full) on a weekday of January 1994 at an hour,
// repeating weekly; the unseen Scheduling run moves it to the coming week.
JBM_tSchedule WeeklyEntry(bool full, int day, int hour) {
  JBM_tSchedule e{};
  e.flags = 0x01 | 0x80 | (full ? 0x08 : 0x20);
  e.first_run.years = 94;
  e.first_run.month = 0;
  e.first_run.day = static_cast<int16_t>(day);
  e.first_run.hours = static_cast<int16_t>(hour);
  e.first_run.weekday = static_cast<int16_t>((day - 3) % 7 + 1);   // 3 January 1994 was a Monday
  e.repeat.day = 7;
  return e;
}

void* HostAlloc(long size) { return std::calloc(1, static_cast<size_t>(size)); }
void HostFree(void* block) { std::free(block); }

// --- Without a machine ------------------------------------------------------------------------------

TEST(BackupJobRecords, SecondsSplitIntoHoursMinutesAndSeconds) {
  struct Case {
    int32_t seconds;
    int16_t h, m, s;
  } const cases[] = {{0, 0, 0, 0}, {59, 0, 0, 59}, {3661, 1, 1, 1}, {86399, 23, 59, 59}, {360000, 100, 0, 0},
                     {-3661, -1, -1, -1}};
  for (const Case& c : cases) {
    JOB_tHms out{};
    JOB_SecondsToHms(c.seconds, &out);
    EXPECT_EQ(out.hours, c.h) << c.seconds;
    EXPECT_EQ(out.minutes, c.m) << c.seconds;
    EXPECT_EQ(out.seconds, c.s) << c.seconds;
  }
}

TEST(BackupJobRecords, RequiredSetsAreCheckedDeviceMediaSelectionInThatOrder) {
  struct Case {
    uint32_t device, media, selection;
    uint16_t required;
    int16_t want;
  } const cases[] = {
      {0, 0, 0, 0, 0},       {0, 0, 0, 7, JOB_kNoDeviceSet}, {1, 0, 0, 7, JOB_kNoMediaSet},
      {1, 1, 0, 7, JOB_kNoSelection}, {1, 1, 1, 7, 0},  {0, 1, 1, 6, 0},
      {0, 0, 1, 2, JOB_kNoMediaSet},  {1, 0, 1, 4, 0},
  };
  for (const Case& c : cases) {
    JBM_tJobInfo job{};
    job.spec.device_set_id = c.device;
    job.spec.media_set_id = c.media;
    job.spec.selection_set_id = c.selection;
    EXPECT_EQ(JOB_CheckJobSets(&job, c.required), c.want) << c.device << c.media << c.selection << " " << c.required;
  }
}

TEST(BackupJobRecords, ANewRecordStartsAtOnceWithNoScheduleTimes) {
  JBM_tJobInfo job{};
  job.spec.options.start_mode = 0;
  job.spec.device_set_id = 9;
  std::snprintf(job.name, sizeof job.name, "old");
  job.schedule.repeat.day = 7;
  JOB_InitJobRecord(&job);
  EXPECT_EQ(job.spec.options.start_mode, 1);
  EXPECT_EQ(uint32_t{job.spec.device_set_id}, 0u);
  EXPECT_EQ(job.name[0], 0);
  EXPECT_EQ(job.schedule.repeat.day, 0);
  for (const ZNT_tDateTime& d : job.schedule.entries) {
    EXPECT_EQ(d.seconds, -1);
    EXPECT_EQ(d.weekday, -1);
    EXPECT_EQ(d.yearday, 0) << "only the first seven fields";
  }
}

// --- Submission --------------------------------------------------------------------------------------

// Three schedule entries make one job: one begin, three records, one end, each record with its
// own schedule and method; the partial ones never include the database. Run submits at once,
// without the Run Backup dialog.
TEST(BackupSubmission, AThreeEntryScheduleIsOneJobOfThreeRecords) {
  World w;
  w.Run([&] {
    ASSERT_TRUE(Attach());
    PRF_Working()->backup.bits = BKP_kIncludeDatabase;   // partial jobs differential
    BKP_SetAllocator(BKP_tAllocator{&HostAlloc, &HostFree});
    ASSERT_TRUE(OpenBackup());
    BKP_tOperation* op = BKP_Operation();
    BKP_FreeSchedule();
    op->schedule.kept = BKP_NewEntryArray(3);
    BKP_PutEntry(op->schedule.kept, 0, WeeklyEntry(true, 3, 22));
    BKP_PutEntry(op->schedule.kept, 1, WeeklyEntry(false, 4, 22));
    BKP_PutEntry(op->schedule.kept, 2, WeeklyEntry(false, 5, 22));
    op->schedule.submitted = BKP_CopyEntryArray(op->schedule.kept);
    const size_t begins = Calls(w.tape, 535), parts = Calls(w.tape, 537), ends = Calls(w.tape, 536);
    Command(1069);
    ASSERT_TRUE(OperationEnds()) << "seed " << w.seed();
    EXPECT_EQ(BKP_RunDialog(), 0u);
    EXPECT_EQ(Calls(w.tape, 535) - begins, 1u);
    EXPECT_EQ(Calls(w.tape, 537) - parts, 3u);
    EXPECT_EQ(Calls(w.tape, 536) - ends, 1u);
    const std::vector<JBM_tJobInfo> records = NewestJob(w.tape);
    ASSERT_EQ(records.size(), 3u);
    const int32_t methods[] = {1, 3, 3};
    for (size_t i = 0; i < 3; ++i) {
      const JBM_tJobInfo& r = records[i];
      EXPECT_EQ(r.spec.options.start_mode, 2) << i;
      EXPECT_EQ(MethodOf(r), methods[i]) << i;
      EXPECT_EQ((FlagsOf(r) & BKP_kAllFiles) != 0, i == 0) << i;
      EXPECT_EQ((FlagsOf(r) & BKP_kIncludeDatabase) != 0, i == 0) << "only the full record keeps the database";
      EXPECT_NE(FlagsOf(r) & BKP_kRepeating, 0) << i;
      EXPECT_EQ(r.schedule.first_run.weekday, static_cast<int16_t>(i + 1)) << i;
      EXPECT_EQ(r.schedule.flags & 0x30u, i == 0 ? 0u : 0x20u) << "the differential mark";
      EXPECT_NE(uint32_t{r.spec.device_set_id}, 0u);
      EXPECT_NE(uint32_t{r.spec.media_set_id}, 0u);
      EXPECT_NE(uint32_t{r.spec.selection_set_id}, 0u);
      EXPECT_STREQ(r.name, "Full Network Backup");
      EXPECT_EQ(std::string(r.spec.options.area + 18), "Full Network Backup") << "the name's copy";
    }
    // The job media record names the chosen media set, with no medium.
    const auto media = w.tape->store().Set(records[0].spec.media_set_id);
    ASSERT_TRUE(media.has_value());
    ASSERT_EQ(media->second.size(), sizeof(JobMediaRecord));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(media->second.data())), tapeserver::kRunnerMediaSet);
    EXPECT_EQ(media->second[108], 0);
    BKP_SetAllocator(BKP_tAllocator{});
  });
}

// A schedule that lapsed before the submission is refused with its message: nothing goes to the
// server, the sets made for the job are purged and the window stays open.
TEST(BackupSubmission, ALapsedScheduleIsRefusedAndLeavesNoSets) {
  World w;
  w.Run([&] {
    ASSERT_TRUE(Attach());
    BKP_SetAllocator(BKP_tAllocator{&HostAlloc, &HostFree});
    ASSERT_TRUE(OpenBackup());
    BKP_tOperation* op = BKP_Operation();
    BKP_FreeSchedule();
    JBM_tSchedule past{};
    past.flags = 0x02 | 0x80 | 0x08;   // a calendar day of January 1994, full
    past.first_run.years = 94;
    past.first_run.day = 3;
    past.first_run.hours = 10;
    op->schedule.kept = BKP_NewEntryArray(1);
    BKP_PutEntry(op->schedule.kept, 0, past);
    op->schedule.submitted = BKP_CopyEntryArray(op->schedule.kept);
    const size_t begins = Calls(w.tape, 535), boxes = win::MessageBoxLog().size();
    const size_t devices = SetsOf(w.tape, 2), media = SetsOf(w.tape, 1);
    console_test::StartSteps(win::Script().Wait(300).Answer("OK"));
    Command(1069);
    ASSERT_TRUE(console_test::Done());
    EXPECT_EQ(win::ScriptFailure(), "");
    ASSERT_GT(win::MessageBoxLog().size(), boxes);
    EXPECT_EQ(win::MessageBoxLog()[boxes].text,
              "The schedule of this job has passed.  Schedule the job again before you submit it.");
    EXPECT_TRUE(win::WaitFromOutside([&] { return SetsOf(w.tape, 2) == devices && SetsOf(w.tape, 1) == media; },
                                     sim::Sec(10)))
        << "the device set's copy and the job media record purged";
    EXPECT_EQ(Calls(w.tape, 535), begins);
    EXPECT_EQ(SHL_CurrentOperation(), 1021);
    EXPECT_EQ(BKP_RunDialog(), 0u);
    BKP_FreeSchedule();
    BKP_SetAllocator(BKP_tAllocator{});
  });
}

// Without a schedule Run opens Run Backup: all files by default (one record, start mode 1,
// method 1); changed files only when the options find them by the archive bit, and then the
// record is partial and leaves the database out.
TEST(BackupSubmission, RunBackupSubmitsOneRecordThatStartsAtOnce) {
  World w;
  w.Run([&] {
    ASSERT_TRUE(Attach());
    struct Case {
      uint32_t options;
      bool changed;
      bool changed_offered;
      int32_t method;
    } const cases[] = {
        {BKP_kIncludeDatabase, false, false, 1},
        {BKP_kIncludeDatabase | BKP_kArchiveBit, true, true, 3},
        {BKP_kIncludeDatabase | BKP_kArchiveBit | BKP_kIncremental, true, true, 2},
    };
    for (const Case& c : cases) {
      PRF_Working()->backup.bits = c.options;
      ASSERT_TRUE(OpenBackup());
      Command(1069);
      ASSERT_TRUE(win::WaitFromOutside([] { return BKP_RunDialog() != 0; }, sim::Sec(60)));
      const xvt::WINDOW run = BKP_RunDialog();
      EXPECT_EQ(win::IsWindowEnabled(xvt::NativeHandle(xvt::GetControl(run, BKP_kRunChanged))) != 0, c.changed_offered) << c.options;
      EXPECT_TRUE(xvt::IsChecked(xvt::GetControl(run, BKP_kRunAllFiles)));
      win::Script steps;
      steps.Wait(100);
      if (c.changed) steps.Click(BKP_kRunChanged);
      steps.Click(BKP_kRunOk);
      const size_t parts = Calls(w.tape, 537);
      ASSERT_EQ(RunSteps(steps), "");
      ASSERT_TRUE(OperationEnds()) << "seed " << w.seed();
      EXPECT_EQ(Calls(w.tape, 537) - parts, 1u);
      const std::vector<JBM_tJobInfo> records = NewestJob(w.tape);
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].spec.options.start_mode, 1);
      EXPECT_EQ(MethodOf(records[0]), c.method) << c.options;
      EXPECT_EQ((FlagsOf(records[0]) & BKP_kAllFiles) != 0, !c.changed);
      EXPECT_EQ((FlagsOf(records[0]) & BKP_kIncludeDatabase) != 0, !c.changed) << c.options;
    }
  });
}

// The job's name takes 31 characters; the pane's title follows the name once the field loses
// the focus.
TEST(BackupSubmission, TheJobNameTakesThirtyOneCharacters) {
  World w;
  w.Run([&] {
    ASSERT_TRUE(Attach());
    ASSERT_TRUE(OpenBackup());
    const xvt::WINDOW b = BKP_BackupWindow();
    ASSERT_EQ(RunSteps(win::Script().Click(BKP_kNameField).Key(win::VK_END).Type(std::string(40, 'x')).Wait(100)), "");
    const std::string name = "Full Network Backup" + std::string(31 - 19, 'x');
    EXPECT_EQ(Text(b, BKP_kNameField), name);
    EXPECT_EQ(BKP_Operation()->changed, 1);
    ASSERT_EQ(RunSteps(win::Script().Click(BKP_kMediaList).Key(win::VK_ESCAPE).Wait(100)), "");
    EXPECT_EQ(xvt::GetTitle(SEL_TreeState()->network_window), "Backup - " + name);
  });
}

// Records built for a template say 4 while nothing changed since the last save and 0 after a
// change; they keep the caller's job id, start at once and end nothing.
TEST(BackupSubmission, RecordsBuiltForATemplateSayWhetherAnythingChanged) {
  World w;
  w.Run([&] {
    ASSERT_TRUE(Attach());
    ASSERT_TRUE(OpenBackup());
    const xvt::WINDOW b = BKP_BackupWindow();
    JBM_tJobInfo out[1] = {};
    out[0].spec.job_id = 77;
    int16_t r = -1;
    OnConsole([&] { r = BKP_SubmitBackupJob(b, false, out, false); });
    EXPECT_EQ(r, BKP_kBuiltUnchanged);
    EXPECT_EQ(uint32_t{out[0].spec.job_id}, 77u);
    EXPECT_EQ(out[0].spec.options.start_mode, 1);
    EXPECT_NE(uint32_t{out[0].spec.selection_set_id}, 0u);
    EXPECT_NE(uint32_t{out[0].spec.device_set_id}, 0u);
    EXPECT_EQ(SHL_CurrentOperation(), 1021) << "building ends nothing";
    ASSERT_EQ(RunSteps(win::Script().Click(BKP_kNameField).Key(win::VK_END).Type("2").Wait(100)), "");
    OnConsole([&] { r = BKP_SubmitBackupJob(b, false, out, false); });
    EXPECT_EQ(r, 0);
    EXPECT_STREQ(out[0].name, "Full Network Backup2");
  });
}

// Opened on a template of three scheduled records, the window offers "Su&bmit" and keeps the
// three entries; on a queued job being edited, "S&ave" and "&Close", and closing it releases
// the job.
TEST(BackupWindowContext, ATemplateOfThreeEntriesAndAnEditedJob) {
  World w;
  w.Run([&] {
    ASSERT_TRUE(Attach());
    const auto context = [](uint32_t mode, uint32_t count, uint32_t job_id) {
      std::vector<uint8_t> block(BKP_kContextRecords + sizeof(JBM_tJobInfo) * count, 0);
      const BKP_tContextHeader head{mode, 0, count};
      std::memcpy(block.data(), &head, sizeof head);
      for (uint32_t i = 0; i < count; ++i) {
        JBM_tJobInfo r{};
        r.spec.job_id = job_id;
        std::snprintf(r.name, sizeof r.name, "Weekly set");
        r.schedule = WeeklyEntry(i == 0, 3 + static_cast<int>(i), 22);
        std::memcpy(block.data() + BKP_kContextRecords + sizeof r * i, &r, sizeof r);
      }
      return block;
    };
    std::vector<uint8_t> tpl = context(BKP_kContextTemplate, 3, 0);
    int opened = 0;
    OnConsole([&] { opened = GUI_StartOperation(1021, 519, "Backup", 0, tpl.data()); });
    ASSERT_EQ(opened, 1);
    xvt::WINDOW b = BKP_BackupWindow();
    EXPECT_EQ(Text(b, BKP_kRunButton), "Su&bmit");
    EXPECT_EQ(Text(b, BKP_kNameField), "Weekly set");
    EXPECT_EQ(BKP_EntryCount(BKP_Operation()->schedule.submitted), 3);
    EXPECT_EQ(BKP_Operation()->record_count, 3u);
    EXPECT_EQ(SEL_TreeState()->cancel_question, std::string("Do you really want to cancel changes to template?"));
    win::PostMessage(xvt::NativeHandle(b), win::WM_CLOSE, 0, 0);
    ASSERT_TRUE(OperationEnds());

    const uint32_t held = w.tape->AddJob(tapeserver::JobState::kOnHold, "Weekly set");
    std::vector<uint8_t> edit = context(BKP_kContextEditJob, 1, held);
    OnConsole([&] { opened = GUI_StartOperation(1021, 519, "Backup", 0, edit.data()); });
    ASSERT_EQ(opened, 1);
    b = BKP_BackupWindow();
    EXPECT_EQ(Text(b, BKP_kRunButton), "S&ave");
    EXPECT_EQ(Text(b, BKP_kCancelButton), "&Close");
    EXPECT_EQ(BKP_Operation()->job_held, 1);
    const size_t releases = Calls(w.tape, 2506);
    win::PostMessage(xvt::NativeHandle(b), win::WM_CLOSE, 0, 0);
    ASSERT_TRUE(win::WaitFromOutside([&] { return Calls(w.tape, 2506) > releases; }, sim::Sec(60)))
        << "the job made runnable again";
    // The Status window opens again where the job status window exists; until then the
    // factory says it has none (a box, answered here).
    console_test::StartSteps(win::Script().Wait(300).Answer("OK"));
    ASSERT_TRUE(console_test::Done());
    EXPECT_EQ(Calls(w.tape, 2506) - releases, 1u);
    EXPECT_EQ(BKP_BackupWindow(), 0u);
    EXPECT_EQ(BKP_Operation()->job_held, 0);
  });
}

// A submission never says success for records it did not fill: without a media set it stops
// after its report and stores nothing; a job the server refuses leaves none of its sets
// behind, and the operation ends.
TEST(BackupSubmission, RefusedAndFailedSubmissionsLeaveNoSets) {
  World w;
  w.media = false;
  w.Run([&] {
    ASSERT_TRUE(Attach());
    ASSERT_TRUE(OpenBackup());
    const xvt::WINDOW b = BKP_BackupWindow();
    const size_t boxes = win::MessageBoxLog().size();
    Command(1069);
    ASSERT_TRUE(win::WaitFromOutside([] { return BKP_RunDialog() != 0; }, sim::Sec(60)));
    ASSERT_EQ(RunSteps(win::Script().Wait(100).Click(BKP_kRunOk).Wait(100).Answer("OK").Wait(100)), "");
    ASSERT_GT(win::MessageBoxLog().size(), boxes);
    EXPECT_NE(win::MessageBoxLog()[boxes].text.find("No Media Set name specified."), std::string::npos)
        << win::MessageBoxLog()[boxes].text;
    EXPECT_EQ(SetsOf(w.tape, 1), 0u);
    EXPECT_EQ(SHL_CurrentOperation(), 1021) << "the window stays open";
    // The media and device sets appear; the caches are read again and the window refills its
    // lists (command 1226).
    tapeserver::AddDiskMediaAndDevices(*w.tape);
    OnConsole([] { MSET_RefreshCaches(); });
    ASSERT_EQ(RunSteps(win::Script().Wait(300)), "");
    EXPECT_EQ(Text(b, BKP_kMediaList), tapeserver::kRunnerMediaSet);
    const size_t devices = SetsOf(w.tape, 2), media = SetsOf(w.tape, 1), rules = SetsOf(w.tape, 20);
    w.tape->ScriptCall(tapeserver::CallFault{tapeserver::ReplyFault::kStatus, 110, 537});
    Command(1069);
    ASSERT_TRUE(win::WaitFromOutside([] { return BKP_RunDialog() != 0; }, sim::Sec(60)));
    ASSERT_EQ(RunSteps(win::Script().Wait(100).Click(BKP_kRunOk).Wait(300).Answer("OK").Wait(100)), "");
    ASSERT_TRUE(OperationEnds()) << "a submission ends the operation; seed " << w.seed();
    EXPECT_EQ(SetsOf(w.tape, 2), devices) << "the device set's copy purged";
    EXPECT_EQ(SetsOf(w.tape, 1), media) << "the job media record purged";
    EXPECT_EQ(SetsOf(w.tape, 20), rules) << "the saved rule set purged";
  });
}

// With the Media Management window open the submission is refused after its warning (2888):
// nothing goes to the server and nothing is stored.
TEST(BackupSubmission, RefusedWhileMediaManagementIsOpen) {
  World w;
  w.Run([&] {
    ASSERT_TRUE(Attach());
    ASSERT_TRUE(OpenBackup());
    Command(1028);
    ASSERT_TRUE(win::WaitFromOutside([] { return MSET_MediaSetListWindow() != 0; }, sim::Sec(60)));
    const size_t boxes = win::MessageBoxLog().size(), media = SetsOf(w.tape, 1), devices = SetsOf(w.tape, 2);
    const size_t parts = Calls(w.tape, 537);
    win::PostMessage(xvt::NativeHandle(BKP_BackupWindow()), win::WM_COMMAND, 1069, 0);
    ASSERT_TRUE(win::WaitFromOutside([] { return BKP_RunDialog() != 0; }, sim::Sec(60)));
    ASSERT_EQ(RunSteps(win::Script().Wait(100).Click(BKP_kRunOk).Wait(100).Answer("OK").Wait(100)), "");
    ASSERT_GT(win::MessageBoxLog().size(), boxes);
    EXPECT_EQ(win::MessageBoxLog()[boxes].text,
              "The Media Management window must be closed before you can start a backup !");
    EXPECT_EQ(SetsOf(w.tape, 1), media);
    EXPECT_EQ(SetsOf(w.tape, 2), devices);
    EXPECT_EQ(Calls(w.tape, 537), parts);
    EXPECT_EQ(SHL_CurrentOperation(), 1021);
    win::PostMessage(xvt::NativeHandle(MSET_MediaSetListWindow()), win::WM_CLOSE, 0, 0);
    ASSERT_TRUE(win::WaitFromOutside([] { return MSET_MediaSetListWindow() == 0; }, sim::Sec(60)));
  });
}

// A media set whose type no device set has: the window warns when it fills the device sets,
// and a submission gives the same warning and stops, without a report and without sets.
TEST(BackupSubmission, NoDeviceSetForTheMediaSetIsWarnedAndStops) {
  World w;
  w.media = false;
  w.fixture = [](tapeserver::TapeServer& ts) {
    ts.AddMediaSet("DAT SET", "", 1);   // DAT, and only a file drive
    ts.AddDrive(3, 1, "DISK");
    ts.ScanDrives();
  };
  w.Run([&] {
    ASSERT_TRUE(Attach());
    const size_t boxes = win::MessageBoxLog().size();
    console_test::StartSteps(win::Script().Wait(300).Answer("OK"));
    win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1021, 0);
    ASSERT_TRUE(console_test::Done());
    ASSERT_TRUE(win::WaitFromOutside([] { return BKP_BackupWindow() != 0; }, sim::Sec(60)));
    ASSERT_GT(win::MessageBoxLog().size(), boxes);
    EXPECT_EQ(win::MessageBoxLog()[boxes].text, BKP_kNoDrivesText);
    const xvt::WINDOW b = BKP_BackupWindow();
    EXPECT_EQ(Text(b, BKP_kMediaList), "DAT SET");
    const size_t after_open = win::MessageBoxLog().size(), media = SetsOf(w.tape, 1), devices = SetsOf(w.tape, 2);
    Command(1069);
    ASSERT_TRUE(win::WaitFromOutside([] { return BKP_RunDialog() != 0; }, sim::Sec(60)));
    ASSERT_EQ(RunSteps(win::Script().Wait(100).Click(BKP_kRunOk).Wait(100).Answer("OK").Wait(200)), "");
    ASSERT_EQ(win::MessageBoxLog().size(), after_open + 1) << "the warning, and no report after it";
    EXPECT_EQ(win::MessageBoxLog()[after_open].text, BKP_kNoDrivesText);
    EXPECT_EQ(SetsOf(w.tape, 1), media);
    EXPECT_EQ(SetsOf(w.tape, 2), devices);
    EXPECT_EQ(SHL_CurrentOperation(), 1021);
  });
}

// A media set row whose text is empty names no media set: the submission warns and stops
// with 2849, and nothing is stored. (The media set lists leave nameless sets out; the row is
// put in by hand.)
TEST(BackupSubmission, AnEmptyMediaSetTextIsRefusedAfterItsWarning) {
  World w;
  w.Run([&] {
    ASSERT_TRUE(Attach());
    ASSERT_TRUE(OpenBackup());
    const xvt::WINDOW b = BKP_BackupWindow();
    const xvt::WINDOW list = xvt::GetControl(b, BKP_kMediaList);
    InTask([&] {
      xvt::ListAdd(list, 0, "");
      xvt::ListSelect(list, 0, true);
    });
    ASSERT_EQ(xvt::ListFirstSelected(list), 0);
    ASSERT_EQ(xvt::ListGet(list, 0), "");
    const size_t boxes = win::MessageBoxLog().size(), media = SetsOf(w.tape, 1), devices = SetsOf(w.tape, 2);
    const size_t parts = Calls(w.tape, 537);
    Command(1069);
    ASSERT_TRUE(win::WaitFromOutside([] { return BKP_RunDialog() != 0; }, sim::Sec(60)));
    ASSERT_EQ(RunSteps(win::Script().Wait(100).Click(BKP_kRunOk).Wait(100).Answer("OK").Wait(100)), "");
    ASSERT_GT(win::MessageBoxLog().size(), boxes);
    EXPECT_EQ(win::MessageBoxLog()[boxes].text, "You must first specify a media set");
    EXPECT_EQ(win::MessageBoxLog().size(), boxes + 1) << "reported once";
    EXPECT_EQ(SetsOf(w.tape, 1), media);
    EXPECT_EQ(SetsOf(w.tape, 2), devices);
    EXPECT_EQ(Calls(w.tape, 537), parts);
    EXPECT_EQ(SHL_CurrentOperation(), 1021);
  });
}

// --- Estimates ---------------------------------------------------------------------------------------

// The dots grow to ten and start again with one; a finished pass shows its counts; with the
// archive bit a partial pass follows, and closing the dialog while it runs cancels that job
// once and purges the sets made for it.
TEST(BackupEstimate, DotsResultsAndAPartialPassCancelledOnce) {
  World w;
  w.Run([&] {
    ASSERT_TRUE(Attach());
    PRF_Working()->backup.bits = BKP_kArchiveBit;
    ASSERT_TRUE(OpenBackup());
    const xvt::WINDOW b = BKP_BackupWindow();
    OperationWindowState* s = BKP_StateOf(b);
    ASSERT_NE(s, nullptr);
    Command(1068);
    ASSERT_TRUE(win::WaitFromOutside([] { return BKP_EstimateDialog() != 0; }, sim::Sec(60)));
    const xvt::WINDOW d = BKP_EstimateDialog();
    EXPECT_EQ(xvt::GetTitle(d), "Estimating Tagged Data...");
    EXPECT_NE(s->estimate_job_id, 0u);
    std::vector<size_t> lengths;
    for (int i = 0; i < 12; ++i) {
      const std::string before = Text(d, BKP_kEstFullFiles);
      ASSERT_TRUE(win::WaitFromOutside([&] { return Text(d, BKP_kEstFullFiles) != before; }, sim::Sec(5)));
      lengths.push_back(Text(d, BKP_kEstFullFiles).size());
    }
    const size_t first = lengths[0];
    for (size_t i = 0; i < lengths.size(); ++i) EXPECT_EQ(lengths[i], (first - 1 + i) % 10 + 1) << i;
    // The server completes the first pass: 123,456 files and 5,000,000 bytes.
    std::vector<uint8_t> result(582, 0);
    const uint32_t files = 123456, job = s->estimate_job_id;
    std::memcpy(result.data() + 68, &files, 4);
    const uint64_t bytes = 5000000;
    std::memcpy(result.data() + 80, &bytes, 8);
    const uint32_t result_set = w.tape->AddCompletion(job, 0, 0, result);
    ASSERT_TRUE(win::WaitFromOutside([&] { return s->estimate_job_id != 0 && s->estimate_job_id != job; }, sim::Sec(10)));
    EXPECT_TRUE(Text(d, BKP_kEstFullFiles).ends_with("files")) << Text(d, BKP_kEstFullFiles);
    EXPECT_EQ(Text(d, BKP_kEstFullBytes), "4,882 K bytes");
    EXPECT_FALSE(w.tape->store().Set(result_set).has_value()) << "the result set is deleted once read";
    EXPECT_EQ(xvt::GetTitle(d), "Estimating Partial for Tagged Data...");
    const size_t rules = SetsOf(w.tape, 20), cancels = Calls(w.tape, 507);
    const uint32_t partial = s->estimate_job_id;
    ASSERT_EQ(RunSteps(win::Script().Wait(1500).Click(BKP_kEstClose)), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return BKP_EstimateDialog() == 0; }, sim::Sec(10)));
    EXPECT_EQ(Calls(w.tape, 507) - cancels, 1u);
    EXPECT_EQ(s->estimate_job_id, 0u);
    EXPECT_EQ(SetsOf(w.tape, 20), rules - 1) << "the partial pass's rule set purged";
    EXPECT_NE(partial, 0u);
    EXPECT_EQ(SHL_CurrentOperation(), 1021);
  });
}

// An estimate job that ends with a failure is reported and closes the dialog; the rule set
// saved for it and its result set are purged, and nothing is cancelled.
TEST(BackupEstimate, AFailedEstimateIsReportedAndLeavesNoSets) {
  World w;
  w.Run([&] {
    ASSERT_TRUE(Attach());
    PRF_Working()->backup.bits = 0;
    ASSERT_TRUE(OpenBackup());
    OperationWindowState* s = BKP_StateOf(BKP_BackupWindow());
    const size_t rules = SetsOf(w.tape, 20), cancels = Calls(w.tape, 507);
    Command(1068);
    ASSERT_TRUE(win::WaitFromOutside([] { return BKP_EstimateDialog() != 0; }, sim::Sec(60)));
    EXPECT_EQ(SetsOf(w.tape, 20), rules + 1) << "the rule set saved for the estimate";
    const size_t boxes = win::MessageBoxLog().size();
    console_test::StartSteps(win::Script().Wait(2500).Answer("OK"));
    const uint32_t result_set = w.tape->AddCompletion(s->estimate_job_id, 1, 1, std::vector<uint8_t>(582, 0));
    ASSERT_TRUE(console_test::Done());
    EXPECT_EQ(win::ScriptFailure(), "");
    ASSERT_TRUE(win::WaitFromOutside([] { return BKP_EstimateDialog() == 0; }, sim::Sec(10)));
    ASSERT_GT(win::MessageBoxLog().size(), boxes);
    EXPECT_EQ(s->estimate_job_id, 0u);
    EXPECT_EQ(SetsOf(w.tape, 20), rules);
    EXPECT_FALSE(w.tape->store().Set(result_set).has_value());
    EXPECT_EQ(Calls(w.tape, 507), cancels);
  });
}

// Without the archive bit there is no partial pass: the summary, "&Close", and closing
// cancels nothing.
TEST(BackupEstimate, WithoutTheArchiveBitTheFirstPassIsTheSummary) {
  World w;
  w.Run([&] {
    ASSERT_TRUE(Attach());
    PRF_Working()->backup.bits = 0;
    ASSERT_TRUE(OpenBackup());
    OperationWindowState* s = BKP_StateOf(BKP_BackupWindow());
    Command(1068);
    ASSERT_TRUE(win::WaitFromOutside([] { return BKP_EstimateDialog() != 0; }, sim::Sec(60)));
    const xvt::WINDOW d = BKP_EstimateDialog();
    EXPECT_FALSE(win::IsWindowEnabled(xvt::NativeHandle(xvt::GetControl(d, BKP_kEstPartialLabel))) != 0);
    std::vector<uint8_t> result(582, 0);
    const uint32_t files = 12;
    std::memcpy(result.data() + 68, &files, 4);
    result[80] = 200;
    w.tape->AddCompletion(s->estimate_job_id, 0, 0, result);
    ASSERT_TRUE(win::WaitFromOutside([&] { return s->estimate_job_id == 0; }, sim::Sec(10)));
    ASSERT_EQ(RunSteps(win::Script().Wait(200)), "");
    EXPECT_EQ(xvt::GetTitle(d), "Estimate Summary");
    EXPECT_EQ(Text(d, BKP_kEstClose), "&Close");
    EXPECT_TRUE(Text(d, BKP_kEstFullFiles).ends_with("files")) << Text(d, BKP_kEstFullFiles);
    EXPECT_EQ(Text(d, BKP_kEstFullBytes), "200   bytes");
    EXPECT_EQ(Text(d, BKP_kEstPartialFiles), "");
    const size_t cancels = Calls(w.tape, 507);
    ASSERT_EQ(RunSteps(win::Script().Click(BKP_kEstClose).Wait(200)), "");
    EXPECT_EQ(BKP_EstimateDialog(), 0u);
    EXPECT_EQ(Calls(w.tape, 507), cancels);
  });
}

// A result set's totals are read only from the bytes it has: a set too short for a count
// leaves it 0 (and the backup dialog refuses any set without both).
TEST(BackupEstimate, ResultTotalsAreReadOnlyFromTheBytesTheSetHas) {
  std::vector<uint8_t> set(100, 0xEE);
  const auto put32 = [&](size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) set[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(BKP_kResultFilesAt, 123456);
  put32(BKP_kResultBytesAt, 0x89ABCDEF);
  put32(BKP_kResultBytesAt + 4, 0x01234567);
  struct Case {
    size_t size;
    bool complete;
    uint32_t files, low, high;
  } const cases[] = {
      {0, false, 0, 0, 0},
      {BKP_kResultFilesAt + 3, false, 0, 0, 0},
      {BKP_kResultFilesAt + 4, false, 123456, 0, 0},
      {BKP_kResultBytesAt + 7, false, 123456, 0, 0},
      {BKP_kResultBytesAt + 8, true, 123456, 0x89ABCDEF, 0x01234567},
      {set.size(), true, 123456, 0x89ABCDEF, 0x01234567},
  };
  for (const Case& c : cases) {
    BKP_tEstimateTotals totals;
    totals.files = 7;
    EXPECT_EQ(BKP_ReadEstimateTotals(set.data(), c.size, &totals), c.complete) << c.size;
    EXPECT_EQ(totals.files, c.files) << c.size;
    EXPECT_EQ(U64_Low(&totals.bytes), c.low) << c.size;
    EXPECT_EQ(U64_High(&totals.bytes), c.high) << c.size;
  }
}

// A right click on a row estimates its branch: alone in a rule set of its own (the branch's
// total data), or with Shift within the operation's rule set (the tagged data below it; the
// Network row is the whole selection). The dialog names the branch.
TEST(BackupEstimate, ARightClickEstimatesTheRowsBranch) {
  World w;
  w.Run([&] {
    ASSERT_TRUE(Attach());
    PRF_Working()->backup.bits = 0;
    ASSERT_TRUE(OpenBackup());
    const xvt::WINDOW b = BKP_BackupWindow();
    struct Case {
      long command;
      bool server_row;            // the server's row selected, else the Network row
      int16_t own_rule_sets, derived;
      const char* title;
      const char* branch;
    } const cases[] = {
        {1187, false, 0, 0, "Estimating Tagged Data...", ""},
        {1186, true, 1, 0, "Calculating Total Data...", "KVSERVER_0120_TAPE"},
        {1187, true, 0, 1, "Estimating Tagged Data...", "KVSERVER_0120_TAPE"},
    };
    bool on_server = false;
    for (const Case& c : cases) {
      if (c.server_row != on_server) {
        InTask([] { xvt::SetFocusWin(SEL_TreeState()->network_window); });
        ASSERT_EQ(RunSteps(win::Script().Key(win::VK_DOWN).Wait(200)), "");
        on_server = c.server_row;
      }
      const size_t begins = Calls(w.tape, 3507), derived = Calls(w.tape, 3522), submits = Calls(w.tape, 535);
      const size_t ends = Calls(w.tape, 3508);
      win::PostMessage(xvt::NativeHandle(b), win::WM_COMMAND, static_cast<win::WPARAM>(c.command), 0);
      ASSERT_TRUE(win::WaitFromOutside([] { return BKP_EstimateDialog() != 0; }, sim::Sec(60))) << c.command;
      const xvt::WINDOW d = BKP_EstimateDialog();
      EXPECT_EQ(xvt::GetTitle(d), c.title) << c.command;
      EXPECT_NE(Text(d, BKP_kEstBranch).find(c.branch), std::string::npos) << Text(d, BKP_kEstBranch);
      EXPECT_EQ(Calls(w.tape, 3507) - begins, static_cast<size_t>(c.own_rule_sets)) << c.command;
      EXPECT_EQ(Calls(w.tape, 3522) - derived, static_cast<size_t>(c.derived)) << c.command;
      EXPECT_EQ(Calls(w.tape, 535) - submits, 1u) << c.command;
      EXPECT_EQ(Calls(w.tape, 3508) - ends, static_cast<size_t>(c.own_rule_sets + c.derived))
          << "a branch's rule set ends once its job is submitted; the operation's stays open";
      EXPECT_TRUE(SEL_RuleSetOpen());
      ASSERT_EQ(RunSteps(win::Script().Click(BKP_kEstClose).Wait(200)), "");
      EXPECT_EQ(BKP_EstimateDialog(), 0u);
    }
  });
}

// --- The window's picture ----------------------------------------------------------------------------

TEST(BackupWindowPicture, TheWindowAboveTheNetworkTree) {
  World w;
  w.Run([&] {
    ASSERT_TRUE(Attach());
    ASSERT_TRUE(OpenBackup());
    SCOPED_TRACE("seed " + std::to_string(w.seed()));
    console_test::ExpectScreen(w.dir().File("kvadmin_backup_window.png"),
                               std::string(KV_ADMIN_GOLDEN) + "/kvadmin_backup_window.png");
  });
}

// --- An operator's backup of a pump's folder ---------------------------------------------------------

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The example script, run at the console beside the pump: the stand-in backs DOCS up from the
// pump and catalogues the session (two files).
TEST(BackupOfAPumpsFolder, TheExampleScriptBacksAFolderUp) {
  World w;
  w.pump = true;
  kvsetup::OperatorScript script;
  ASSERT_EQ(kvsetup::ParseOperatorScript(ReadText(std::string(KV_ADMIN_OPS_SCRIPTS) + "/backup_a_folder.kvs"), &script),
            "");
  w.Run([&] {
    for (const win::Script& segment : script.segments) ASSERT_EQ(RunSteps(segment), "") << "seed " << w.seed();
    ASSERT_TRUE(win::WaitFromOutside(
        [&] {
          const auto runs = w.tape->store().Runs();
          return !runs.empty() && runs.back().kind == static_cast<int>(tapeserver::RunKind::kBackup) &&
                 runs.back().state >= tapeserver::kRunDone;
        },
        sim::Sec(600)))
        << "seed " << w.seed();
    // The estimate (one pass, or two with the archive bit) and then the backup, all on WS1PUMP.
    std::vector<tapeserver::Store::RunRow> runs = w.tape->store().Runs();
    ASSERT_GE(runs.size(), 2u);
    for (const auto& run : runs) {
      EXPECT_EQ(run.state, tapeserver::kRunDone) << run.outcome << "; seed " << w.seed();
      EXPECT_EQ(run.pump, "WS1PUMP");
    }
    EXPECT_EQ(runs.front().kind, static_cast<int>(tapeserver::RunKind::kEstimate));
    const tapeserver::Store::RunRow backup = runs.back();
    EXPECT_EQ(backup.kind, static_cast<int>(tapeserver::RunKind::kBackup));
    const auto session = w.tape->store().Session(backup.session_id);
    ASSERT_TRUE(session.has_value()) << backup.outcome;
    EXPECT_EQ(session->files, 2u) << "REPORT.TXT and LETTER.TXT of DOCS only";
    EXPECT_TRUE(w.tape->store().MediaSet(1, tapeserver::kRunnerMediaSet).has_value());
  });
}

// The same script through "kvsim admin --script" ends well and writes its screenshot.
TEST(BackupOfAPumpsFolder, KvsimAdminRunsTheScript) {
  sim::testing::TempFolder dir;
  const std::string shot = dir.File("shot.png");
  const std::string command = std::string(KVSIM_PATH) + " admin --script " + KV_ADMIN_OPS_SCRIPTS +
                              "/backup_a_folder.kvs --screenshot " + shot + " > " + dir.File("out.txt") + " 2>&1";
  const int rc = std::system(command.c_str());
  EXPECT_EQ(rc, 0) << ReadText(dir.File("out.txt"));
  EXPECT_GT(fs::exists(shot) ? fs::file_size(shot) : 0, 1000u);
}

}  // namespace
}  // namespace kvadmin
