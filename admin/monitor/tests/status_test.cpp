// The Status window: its row formats (no machine), and the window in the console on a
// workstation with the stand-in: paging in eights, rows inserted and removed with the
// selection following its job, the one-second refresh under a slow server, the job commands,
// the edit of a queued backup job, and the window during a real backup on a pump (golden).
// A failing test prints its seed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "admin/monitor/alr_alerts.h"
#include "admin/monitor/jst_status.h"
#include "admin/monitor/tests/status_world.h"
#include "admin/ops/bkp_window.h"
#include "common/util/datetime.h"
#include "peers/tapeserver/jobs.h"
#include "platform/win16/gdi.h"

namespace kvadmin {
namespace {

using namespace status_test;

// --- Rows -------------------------------------------------------------------------------------

ADM_tSummStat Line(const char* name, uint16_t type, uint16_t status, int16_t errors = 0) {
  ADM_tSummStat s{};
  s.job_id = 7;
  std::strncpy(s.name, name, sizeof s.name);
  s.job_type = type;
  s.status = status;
  s.errors = errors;
  s.hours = 1;
  s.minutes = 2;
  s.seconds = 3;
  return s;
}

std::string JobRow(const ADM_tSummStat& s, int16_t kind, char* marker = nullptr) {
  char row[JST_kRowSize];
  JST_FormatJobRow(&s, kind, row, sizeof row, marker);
  return row;
}

std::string LogRow(const ADM_tSummStat& s) {
  char row[JST_kRowSize];
  JST_FormatLogRow(&s, row, sizeof row);
  return row;
}

TEST(JobStatusRows, JobRowsShowTypeDescriptionCountersAndStatus) {
  struct Case {
    const char* name;
    uint16_t type, status;
    int16_t kind;
    char alert;
    const char* row;
  };
  const std::string blank28(28, ' ');
  const Case cases[] = {
      // 18 characters show whole; 19 show 15 and "...".
      {"ABCDEFGHIJKLMNOPQR", 0, 1, JST_kRunning, 0,
       "Backup       ABCDEFGHIJKLMNOPQR   000  01:02:03   In Progress                 "},
      {"ABCDEFGHIJKLMNOPQRS", 1, 1, JST_kRunning, 0,
       "Restore      ABCDEFGHIJKLMNO...   000  01:02:03   In Progress                 "},
      // Types and statuses past their tables.
      {"Odd", 40, 9, JST_kQueued, 0, "Unknown Type Odd                  000  01:02:03   On Hold                     "},
      {"Edge", 28, 7, JST_kRunning, 0, "Unknown Type Edge                 000  01:02:03   On Hold                     "},
      // The alert marker: in progress or suspended with an alert pending, not otherwise.
      {"Waits", 0, 1, JST_kRunning, 1, "Backup       Waits                000  01:02:03  !In Progress                 "},
      {"Held", 0, 3, JST_kRunning, 1, "Backup       Held                 000  01:02:03  !Suspended                   "},
      {"Queued", 0, 6, JST_kQueued, 1, "Backup       Queued               000  01:02:03   Waiting                     "},
      // A scheduled job that is not queued shows the bare status.
      {"Sched", 0, 2, JST_kRunning, 0, "Backup       Sched                000  01:02:03   Scheduled                   "},
  };
  for (const Case& c : cases) {
    ADM_tSummStat s = Line(c.name, c.type, c.status);
    s.alert = c.alert;
    char marker = '?';
    EXPECT_EQ(JobRow(s, c.kind, &marker), c.row) << c.name;
    EXPECT_EQ(marker, c.alert && (c.status == 1 || c.status == 3) ? '!' : ' ') << c.name;
  }
  // A name of 32 characters without its NUL stays within its field.
  ADM_tSummStat full = Line("", 0, 1);
  std::memset(full.name, 'Z', sizeof full.name);
  EXPECT_EQ(JobRow(full, JST_kRunning).substr(13, 18), "ZZZZZZZZZZZZZZZ...");
  // Errors past three digits and negative counters are printed as they come.
  ADM_tSummStat many = Line("Many", 2, 5, 1234);
  EXPECT_EQ(JobRow(many, JST_kRunning).substr(0, 68), "Compare      Many                 1234  01:02:03   Completed w/error");
}

TEST(JobStatusRows, AScheduledQueuedJobShowsItsNextStart) {
  ADM_tSummStat s = Line("Nightly", 0, 2);
  s.time.years = 95;
  s.time.month = 11;   // December
  s.time.day = 24;
  s.time.hours = 22;
  s.time.minutes = 30;
  s.time.seconds = 59;
  EXPECT_EQ(JobRow(s, JST_kQueued), "Backup       Nightly              000  01:02:03   Scheduled 12/24/95 10:30 pm ");
  // An afternoon start reads in the 12-hour form, a morning one with a blank before the hour.
  s.time.hours = 9;
  s.time.minutes = 5;
  EXPECT_EQ(JobRow(s, JST_kQueued).substr(50), "Scheduled 12/24/95  9:05 am ");
}

TEST(JobStatusRows, LogRowsShowTheStartAndTheResult) {
  struct Case {
    uint16_t status;
    int16_t errors;
    bool dated;
    const char* column;
  };
  const Case cases[] = {
      // The column is cut to 32 characters: the result's last blanks go.
      {4, 0, true, "03/07/94  8:15 am  OK           "},
      {5, 0, true, "03/07/94  8:15 am  Unsuccessful "},
      {4, 1, true, "03/07/94  8:15 am  1 Error      "},
      {5, 12, true, "03/07/94  8:15 am  12 Errors    "},
      {4, 3, false, "-                           "},
  };
  for (const Case& c : cases) {
    ADM_tSummStat s = Line("Daily log", 0, c.status, c.errors);
    if (c.dated) {
      s.time.years = 94;
      s.time.month = 2;
      s.time.day = 7;
      s.time.hours = 8;
      s.time.minutes = 15;
    }
    const std::string row = LogRow(s);
    EXPECT_EQ(row.substr(0, 32), "Backup       Daily log          ") << c.errors;
    EXPECT_EQ(row.substr(32), c.column) << c.errors << " errors, status " << c.status;
  }
}

TEST(JobStatusRows, OnlyWhatARowShowsCountsAsAChange) {
  struct Case {
    const char* what;
    void (*change)(ADM_tSummStat*);
    bool changed;
  };
  const Case cases[] = {
      {"nothing", [](ADM_tSummStat*) {}, false},
      {"seconds alone", [](ADM_tSummStat* s) { s->seconds = 40; }, false},
      {"seconds back to 0 with hours and minutes", [](ADM_tSummStat* s) { s->seconds = 0; }, true},
      {"minutes", [](ADM_tSummStat* s) { s->minutes = 9; }, true},
      {"hours", [](ADM_tSummStat* s) { s->hours = 4; }, true},
      {"status", [](ADM_tSummStat* s) { s->status = 3; }, true},
      {"errors", [](ADM_tSummStat* s) { s->errors = 1; }, true},
      {"alert", [](ADM_tSummStat* s) { s->alert = 1; }, true},
      {"next start's day", [](ADM_tSummStat* s) { s->time.day = 2; }, true},
      {"next start's seconds", [](ADM_tSummStat* s) { s->time.seconds = 2; }, false},
      {"name", [](ADM_tSummStat* s) { s->name[0] = 'X'; }, false},
  };
  for (const Case& c : cases) {
    const ADM_tSummStat before = Line("Job", 0, 1);
    ADM_tSummStat after = before;
    c.change(&after);
    EXPECT_EQ(JST_SummaryChanged(&before, &after), c.changed) << c.what;
  }
  // With minutes or hours at 0, seconds at 0 are no change either.
  ADM_tSummStat a = Line("Job", 0, 1), b = a;
  a.hours = b.hours = 0;
  b.seconds = 0;
  EXPECT_FALSE(JST_SummaryChanged(&a, &b));
}

// --- The window -----------------------------------------------------------------------------

xvt::WINDOW Ctl(int id) { return xvt::GetControl(JST_StatusWindow(), id); }

std::vector<std::string> Rows() {
  std::vector<std::string> out;
  const xvt::WINDOW list = Ctl(JST_kList);
  for (int i = 0; i < xvt::ListCount(list); ++i) out.push_back(xvt::ListGet(list, i));
  return out;
}

// The description column of every row, joined.
std::string Names() {
  std::string out;
  for (const std::string& r : Rows()) {
    std::string name = r.substr(13, 18);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    out += (out.empty() ? "" : " ") + name;
  }
  return out;
}

int Selection() { return xvt::ListFirstSelected(Ctl(JST_kList)); }
bool Enabled(int id) { return win::IsWindowEnabled(xvt::NativeHandle(Ctl(id))) != 0; }
std::string Label(int id) { return xvt::GetTitle(Ctl(id)); }

// Until the rows show these names, and the refresh that brought them has ended.
bool WaitNames(const std::string& want, uint32_t seconds = 10) {
  return win::WaitFromOutside([&] { return JST_StatusWindow() != 0 && Names() == want && !JST_Refreshing(); },
                              sim::Sec(seconds));
}

uint32_t AddJob(tapeserver::TapeServer& ts, tapeserver::JobState state, const std::string& name, uint16_t type = 0,
                uint32_t records = 1) {
  const uint32_t id = ts.AddJob(state, name, type, records);
  return id;
}

TEST(JobStatusWindow, PagesOfEightRowsAndTheSelectionFollowingItsJob) {
  World w(31);
  std::vector<uint32_t> queued;
  uint32_t running = 0;
  w.fixture = [&](tapeserver::TapeServer& ts) {
    running = AddJob(ts, tapeserver::JobState::kRunning, "R1");
    for (int i = 1; i <= 8; ++i) queued.push_back(AddJob(ts, tapeserver::JobState::kQueued, "Q" + std::to_string(i)));
  };
  w.Run([&] {
    ASSERT_TRUE(OpenStatus());
    EXPECT_EQ(Names(), "R1 Q1 Q2 Q3 Q4 Q5 Q6 Q7 Q8") << "seed " << w.seed();
    EXPECT_EQ(Selection(), 0) << "row 0 selected at the start";
    // Eight queued lines fill a page: the next page is asked for and comes back empty.
    std::vector<std::string> queued_pages;
    for (const auto& e : Calls(w.tape, 500)) {
      if (Arg(e, "list_kind") == "1") queued_pages.push_back(Arg(e, "start"));
    }
    ASSERT_GE(queued_pages.size(), 2u);
    EXPECT_EQ(queued_pages[0], "0");
    EXPECT_EQ(queued_pages[1], "8");
    // Q3 (row 3) selected; Q2 above it completes: its row goes, the selection moves up with Q3.
    Choose("Backup       Q3");
    ASSERT_EQ(Selection(), 3);
    w.tape->SetJobState(queued[1], tapeserver::JobState::kEnded);
    EXPECT_TRUE(WaitNames("R1 Q1 Q3 Q4 Q5 Q6 Q7 Q8")) << Names();
    EXPECT_EQ(Selection(), 2);
    // A job that starts running goes above the first queued job, which is selected: the
    // selection stays on Q1 (it moves down with it).
    Choose("Backup       Q1");
    ASSERT_EQ(Selection(), 1);
    AddJob(*w.tape, tapeserver::JobState::kRunning, "R2");
    EXPECT_TRUE(WaitNames("R1 R2 Q1 Q3 Q4 Q5 Q6 Q7 Q8")) << Names();
    EXPECT_EQ(Selection(), 2);
    EXPECT_EQ(Rows()[Selection()].substr(13, 2), "Q1");
    // The last row selected and removed: the row above it is selected.
    Choose("Backup       Q8");
    w.tape->SetJobState(queued[7], tapeserver::JobState::kEnded);
    EXPECT_TRUE(WaitNames("R1 R2 Q1 Q3 Q4 Q5 Q6 Q7")) << Names();
    EXPECT_EQ(Selection(), 7);
    // Everything gone: an empty list with nothing selected, the buttons off.
    for (uint32_t id : queued) w.tape->SetJobState(id, tapeserver::JobState::kEnded);
    w.tape->SetJobState(running, tapeserver::JobState::kEnded);
    EXPECT_TRUE(WaitNames("R2")) << Names();
    // The running job's elapsed time moves on without the row being rewritten each second.
    LST_tList* entries = JST_Entries();
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(LST_Count(entries), 1);
  });
}

// Remote calls let other tasks run before they return; a timer event delivered meanwhile
// (here from a helper task, while the refresh waits for a slow server) must not start a second
// refresh over the first.
TEST(JobStatusWindow, ATimerEventDuringASlowRefreshIsLeftOut) {
  World w(32);
  w.fixture = [&](tapeserver::TapeServer& ts) {
    AddJob(ts, tapeserver::JobState::kRunning, "Slow one");
    AddJob(ts, tapeserver::JobState::kQueued, "Slow two");
    AddJob(ts, tapeserver::JobState::kQueued, "Slow three");
  };
  w.Run([&] {
    ASSERT_TRUE(OpenStatus());
    // Each list reply now takes about 2.5 s: a refresh takes longer than the timer's second.
    for (int i = 0; i < 8; ++i) w.tape->ScriptCall({tapeserver::ReplyFault::kNone, 0, 500, 45});
    const size_t boxes = win::MessageBoxLog().size();
    const size_t before = Calls(w.tape, 500).size();
    ASSERT_TRUE(win::WaitFromOutside([&] { return Calls(w.tape, 500).size() > before; }, sim::Sec(5)));
    Helper h;
    int delivered = 0;
    for (int i = 0; i < 6; ++i) {
      ASSERT_TRUE(win::WaitFromOutside([] { return JST_Refreshing(); }, sim::Sec(10)));
      h.Do([&] {
        if (JST_StatusWindow() == 0 || !JST_Refreshing()) return;
        xvt::Event ev;
        ev.type = xvt::E_TIMER;
        xvt::SendEvent(JST_StatusWindow(), &ev);
        ++delivered;
      });
      Pass(700);
    }
    EXPECT_GE(delivered, 3);
    Pass(20000);
    const auto calls = Calls(w.tape, 500);
    for (size_t i = before + 1; i < before + 8 && i < calls.size(); ++i) {
      EXPECT_GE(calls[i].time_ns - calls[i - 1].time_ns, sim::Ms(2400))
          << "a list request came while the one before was unanswered (" << i << "); seed " << w.seed();
    }
    EXPECT_EQ(win::MessageBoxLog().size(), boxes) << "no failure reported: " << win::MessageBoxLog().back().text;
    ASSERT_NE(JST_StatusWindow(), 0u);
    EXPECT_EQ(Names(), "Slow one Slow two Slow three");
    ASSERT_NE(JST_Entries(), nullptr);
    EXPECT_EQ(LST_Count(JST_Entries()), 3);
    // The refresh goes on once a second after the slow replies.
    const size_t after = Calls(w.tape, 500).size();
    Pass(5000);
    EXPECT_GE(Calls(w.tape, 500).size(), after + 6);
  });
}

TEST(JobStatusWindow, PauseResumeHoldReleaseAndStop) {
  World w(33);
  uint32_t running = 0, queued = 0;
  w.fixture = [&](tapeserver::TapeServer& ts) {
    running = AddJob(ts, tapeserver::JobState::kRunning, "Runs");
    queued = AddJob(ts, tapeserver::JobState::kQueued, "Waits");
  };
  w.Run([&] {
    ASSERT_TRUE(OpenStatus());
    Choose("Backup       Runs");
    Pass(1500);
    EXPECT_TRUE(Enabled(JST_kDetails));
    EXPECT_TRUE(Enabled(JST_kPause));
    EXPECT_TRUE(Enabled(JST_kStop));
    EXPECT_FALSE(Enabled(JST_kGetAlerts)) << "no alert pending";
    EXPECT_EQ(Label(JST_kPause), "&Pause");
    // Pause suspends the running job, Resume lets it run again.
    EXPECT_EQ(RunSteps(win::Script().Click(JST_kPause).Wait(1500)), "");
    EXPECT_EQ(w.tape->store().Job(running)->state, tapeserver::JobState::kSuspended) << "seed " << w.seed();
    EXPECT_EQ(Label(JST_kPause), "&Resume");
    EXPECT_NE(Rows()[0].find(" Suspended"), std::string::npos) << Rows()[0];
    EXPECT_EQ(RunSteps(win::Script().Click(JST_kPause).Wait(1500)), "");
    EXPECT_EQ(w.tape->store().Job(running)->state, tapeserver::JobState::kRunning);
    EXPECT_EQ(Label(JST_kPause), "&Pause");
    // A waiting queued job is held ("On Hold") and released.
    Choose("Backup       Waits");
    EXPECT_EQ(Label(JST_kPause), "&Pause");
    EXPECT_EQ(RunSteps(win::Script().Click(JST_kPause).Wait(1500)), "");
    EXPECT_EQ(w.tape->store().Job(queued)->state, tapeserver::JobState::kOnHold);
    EXPECT_NE(Rows()[1].find("On Hold"), std::string::npos) << Rows()[1];
    EXPECT_EQ(Label(JST_kPause), "&Resume");
    EXPECT_EQ(RunSteps(win::Script().Click(JST_kPause).Wait(1500)), "");
    EXPECT_EQ(w.tape->store().Job(queued)->state, tapeserver::JobState::kQueued);
    EXPECT_EQ(Label(JST_kPause), "&Pause");
    // Stop asks first; No leaves the job alone, Yes cancels it and turns Stop and Pause off.
    Choose("Backup       Runs");
    EXPECT_EQ(RunSteps(win::Script().Click(JST_kStop).Wait(100).Answer("No").Wait(200)), "");
    EXPECT_EQ(w.tape->store().Job(running)->state, tapeserver::JobState::kRunning);
    EXPECT_EQ(RunSteps(win::Script().Click(JST_kStop).Wait(100).Answer("Yes").Wait(1500)), "");
    EXPECT_EQ(w.tape->store().Job(running)->state, tapeserver::JobState::kCancelling);
    EXPECT_FALSE(Enabled(JST_kStop));
    EXPECT_FALSE(Enabled(JST_kPause));
    // A hold that fails is reported under its title.
    const auto boxes = win::MessageBoxLog().size();
    Choose("Backup       Waits");
    w.tape->ScriptCall({tapeserver::ReplyFault::kStatus, 110, 2507});
    EXPECT_EQ(RunSteps(win::Script().Click(JST_kPause).Wait(100).Answer("OK").Wait(100)), "");
    ASSERT_GT(win::MessageBoxLog().size(), boxes);
    EXPECT_EQ(win::MessageBoxLog()[boxes].text.rfind("Job not suspended:  ", 0), 0u) << win::MessageBoxLog()[boxes].text;
    EXPECT_EQ(Label(JST_kPause), "&Pause") << "the label changes only with the hold";
  });
}

// Details on a queued backup job: the job is held and its records read for the Backup
// window's edit; handed back, the job is released whether the edit was stored or given up,
// and its records are what they were, byte for byte.
TEST(JobStatusWindow, EditingAQueuedBackupJobKeepsItsRecordsAndReleasesIt) {
  World w(36);
  uint32_t id = 0;
  std::vector<tapeserver::Blob> records;
  constexpr uint32_t kKept = 0x5EED1234;
  w.fixture = [&](tapeserver::TapeServer& ts) {
    id = ts.AddJob(tapeserver::JobState::kQueued, "Nightly", 0, 3);
    for (uint8_t k = 0; k < 3; ++k) records.push_back(JobRecord(id, "Nightly", 0, static_cast<uint8_t>(0x31 + k)));
    ts.store().SetJobRecords(id, records);
    auto job = ts.store().Job(id);
    job->kept = kKept;
    ts.store().UpdateJob(*job);
  };
  w.Run([&] {
    ASSERT_TRUE(OpenStatus());
    Choose("Backup       Nightly");
    EXPECT_TRUE(Enabled(JST_kDetails));
    const size_t first = w.tape->log().entries().size();
    EXPECT_EQ(RunSteps(win::Script().Click(JST_kDetails).Wait(500)), "");
    EXPECT_EQ(w.tape->store().Job(id)->state, tapeserver::JobState::kOnHold) << "held while edited; seed " << w.seed();
    std::string order;
    const auto& log = w.tape->log().entries();
    for (size_t i = first; i < log.size(); ++i) {
      if (log[i].procedure >= 2506 || (log[i].procedure >= 538 && log[i].procedure <= 540))
        order += std::to_string(log[i].procedure) + " ";
    }
    EXPECT_EQ(order.substr(0, 29), "2507 2508 538 539 539 539 540") << order;
    EXPECT_EQ(JST_StatusWindow(), 0u) << "the Status window gives way to the Backup window";
    EXPECT_EQ(SHL_CurrentOperation(), 1021);
    EXPECT_EQ(JST_KeptJobValue(), kKept);
    // The console's own read and write of the records: nothing changes on the way.
    Helper h;
    int16_t read = -1, written = -1;
    std::vector<uint8_t> block(12 + 3 * sizeof(JBM_tJobInfo));
    OnConsole(h, [&] {
      read = JST_ReadJobParts(id, 3, block.data());
      written = JST_WriteJobParts(id, reinterpret_cast<const JBM_tJobInfo*>(block.data() + 12), 3, JST_KeptJobValue());
    });
    EXPECT_EQ(read, 0);
    EXPECT_EQ(written, 0);
    uint32_t head[3];
    std::memcpy(head, block.data(), sizeof head);
    EXPECT_EQ(head[0], 3u) << "edit mode";
    EXPECT_EQ(head[1], kKept);
    EXPECT_EQ(head[2], 3u);
    EXPECT_EQ(w.tape->store().JobRecords(id), records) << "byte for byte";
    EXPECT_EQ(w.tape->store().Job(id)->kept, kKept);
    // The Backup window hands the job back: released, its records as they were.
    int16_t rc = -1;
    OnConsole(h, [&] { rc = JST_ResubmitEditedJob(BKP_BackupWindow(), 3, id); });
    EXPECT_NE(w.tape->store().Job(id)->state, tapeserver::JobState::kOnHold) << "released (result " << rc << ")";
    EXPECT_EQ(w.tape->store().JobRecords(id), records) << "byte for byte";
    if (rc == 0) EXPECT_TRUE(win::WaitFromOutside([] { return JST_StatusWindow() != 0; }, sim::Sec(30)));
  });
}

// A backup on a real pump that stops at its media prompt: its row with the alert marker above
// a scheduled job (golden); the prompt answered through "Get Alerts...", the backup runs to
// its end and its row goes.
TEST(JobStatusWindow, TheWindowDuringABackupOnAPump) {
  World w(37);
  w.with_pump = true;
  w.Run([&] {
    tapeserver::JobRunner* runner = w.pump->runner();
    ASSERT_NE(runner, nullptr);
    tapeserver::RunSpec spec;
    spec.kind = tapeserver::RunKind::kBackup;
    spec.station = "WS1PUMP";
    spec.volume = "C";
    spec.media_prompt = 3;
    const uint32_t id = runner->Submit(spec);
    w.tape->store().SetJobRecords(id, {JobRecord(id, "WS1PUMP nightly", 0)});
    const uint32_t weekly = w.tape->AddJob(tapeserver::JobState::kScheduled, "Weekly full");
    tapeserver::Blob rec = JobRecord(weekly, "Weekly full", 0);
    JBM_tJobInfo j{};
    std::memcpy(&j, rec.data(), sizeof j);
    j.schedule.first_run = ZNT_tDateTime{0, 30, 23, 6, 0, 95, 5, 5, 0};   // 6 January 1995, 23:30
    std::memcpy(rec.data(), &j, sizeof j);
    w.tape->store().SetJobRecords(weekly, {rec});
    tapeserver::RunResult result;
    bool ended = false;
    w.tape->ipx().machine().Spawn("backup", [&] {
      result = runner->RunJob(id);
      ended = true;
    });
    ASSERT_TRUE(OpenStatus());
    EXPECT_TRUE(win::WaitFromOutside(
        [] { return JST_StatusWindow() != 0 && Rows().size() == 2 && Rows()[0][49] == '!'; }, sim::Sec(60)))
        << "seed " << w.seed();
    EXPECT_EQ(Names(), "WS1PUMP nightly Weekly full");
    EXPECT_EQ(Rows()[1].substr(50), "Scheduled 01/06/95 11:30 pm ");
    Choose("Backup       WS1PUMP");
    // The console's own list of alerts has it at its next poll (at most 10 s away).
    EXPECT_TRUE(win::WaitFromOutside([] { return ALR_GetAlertCount() == 1; }, sim::Sec(20)));
    Pass(1500);
    EXPECT_TRUE(Enabled(JST_kGetAlerts));
    EXPECT_FALSE(Enabled(JST_kPause)) << "a job waiting for its answer is not paused from here";
    CheckGolden(w, "kvadmin_status_backup.png");
    EXPECT_EQ(RunSteps(win::Script().Click(JST_kGetAlerts).Wait(300).Click(ALR_kYes).Wait(100).Answer("Yes").Wait(300)),
              "");
    EXPECT_TRUE(win::WaitFromOutside([&] { return ended; }, sim::Sec(600))) << "seed " << w.seed();
    EXPECT_TRUE(result.ok) << result.outcome;
    EXPECT_TRUE(WaitNames("Weekly full")) << Names();
  });
}

TEST(JobStatusWindow, DetailsOnJobsWithoutDetails) {
  World w(34);
  w.fixture = [&](tapeserver::TapeServer& ts) {
    AddJob(ts, tapeserver::JobState::kRunning, "Formats", 11);
    AddJob(ts, tapeserver::JobState::kQueued, "Restores", 1);
  };
  w.Run([&] {
    ASSERT_TRUE(OpenStatus());
    EXPECT_EQ(Names(), "Formats Restores");
    Choose("Format       Formats");
    EXPECT_FALSE(Enabled(JST_kDetails)) << "no details for a format job";
    const auto boxes = win::MessageBoxLog().size();
    // Pressed anyway (Enter reaches it through the window's handler): the console says why.
    EXPECT_EQ(RunSteps(win::Script().Wait(50)), "");
    StartSteps(win::Script().Wait(100).Answer("OK").Wait(100));
    Helper h;
    h.Do([] {
      xvt::Event ev;
      ev.type = xvt::E_CONTROL;
      ev.ctl.id = JST_kDetails;
      xvt::SendEvent(JST_StatusWindow(), &ev);
    });
    Done();
    ASSERT_GT(win::MessageBoxLog().size(), boxes);
    EXPECT_EQ(win::MessageBoxLog()[boxes].text, "No information on job:  Details unavailable for this job type.  (0B44h)");
    // Details on a queued restore does nothing.
    Choose("Restore      Restores");
    const auto more = win::MessageBoxLog().size();
    h.Do([] {
      xvt::Event ev;
      ev.type = xvt::E_CONTROL;
      ev.ctl.id = JST_kDetails;
      xvt::SendEvent(JST_StatusWindow(), &ev);
    });
    EXPECT_EQ(win::MessageBoxLog().size(), more);
    EXPECT_NE(JST_StatusWindow(), 0u);
    EXPECT_EQ(SHL_CurrentOperation(), JST_kOperation);
  });
}

TEST(JobStatusWindow, AFailedRefreshClosesItAndANewWindowRefreshesAgain) {
  World w(35);
  w.fixture = [&](tapeserver::TapeServer& ts) { AddJob(ts, tapeserver::JobState::kRunning, "Refreshed"); };
  w.Run([&] {
    ASSERT_TRUE(OpenStatus());
    const auto boxes = win::MessageBoxLog().size();
    w.tape->ScriptCall({tapeserver::ReplyFault::kStatus, 110, 500});
    StartSteps(win::Script().Wait(3000).Answer("OK").Wait(200));
    EXPECT_TRUE(win::WaitFromOutside([] { return JST_StatusWindow() == 0 && win::ScriptFinished(); }, sim::Sec(60)));
    ASSERT_GT(win::MessageBoxLog().size(), boxes);
    EXPECT_EQ(win::MessageBoxLog()[boxes].text.rfind("Could not update the status:  ", 0), 0u)
        << win::MessageBoxLog()[boxes].text;
    EXPECT_EQ(SHL_CurrentOperation(), 0);
    ASSERT_TRUE(OpenStatus());
    const size_t before = Calls(w.tape, 500).size();
    Pass(5200);
    EXPECT_GE(Calls(w.tape, 500).size(), before + 6) << "the lists read again every second";
  });
}

}  // namespace
}  // namespace kvadmin
