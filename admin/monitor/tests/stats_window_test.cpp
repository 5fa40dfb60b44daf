// The Current Job Statistics window in the console on a workstation with the stand-in: the
// monitoring handshake (a job not started yet shows "Job submitted" instead), three clients on
// two drives in the client pane with the job's end estimate (golden picture), the final
// statistics of a job that ended ("JOB ABORTED", "Job Finished/Error", "Job Finished"), and a
// backup on a real pump followed to its end. A failing test prints its seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "admin/monitor/jst_status.h"
#include "admin/monitor/log_files.h"
#include "admin/monitor/mon_clients.h"
#include "admin/monitor/mon_stats.h"
#include "admin/ops/opt_options.h"
#include "admin/shell/att_attach.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/gui_text.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tmr_ntf.h"
#include "admin/shell/tests/console_testing.h"
#include "admin/trees/pump_world.h"
#include "peers/tapeserver/console_jobs.h"
#include "peers/tapeserver/demo/pump_station.h"
#include "peers/tapeserver/job_mailbox.h"
#include "peers/tapeserver/jobs.h"
#include "peers/tapeserver/service.h"
#include "peers/tapeserver/store.h"
#include "peers/tapeserver/tape_server.h"
#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/gfx/image.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/script.h"
#include "platform/win16/user.h"
#include "setup/kvsim_script.h"

namespace kvadmin {
namespace {

using console_test::ConsoleWorkstation;
using console_test::Helper;
using console_test::QuitConsole;
using console_test::ReadFile;
using console_test::StartSteps;
namespace fs = std::filesystem;

constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);
constexpr char kExe[] = "C:\\KV\\KVADMIN.EXE";
constexpr uint64_t kMB = 1 << 20;

// The console attached to the stand-in as the supervisor; `pump` adds a pump's workstation
// serving WS1PUMP from the run's folder "pumpdisk".
class Console {
 public:
  explicit Console(bool pump = false) : seed_(sim::testing::TestSeed(102)), trace_(seed_), pump_(pump) {
    fs::create_directories(dir_.File("C/KV"));
    fs::create_directories(dir_.File("C/WINDOWS"));
    if (pump_) {
      fs::create_directories(dir_.File("pumpdisk/DATA"));
      // Enough data for the transfer to last several seconds.
      for (int i = 0; i < 8; ++i)
        std::ofstream(dir_.File("pumpdisk/DATA/FILE" + std::to_string(i) + ".TXT"), std::ios::binary)
            << std::string(1000000 + 7000 * i, static_cast<char>('a' + i));
      fs::create_directories(dir_.File("pumpwork"));
    }
  }
  const sim::testing::TempFolder& dir() const { return dir_; }
  uint64_t seed() const { return seed_; }
  tapeserver::TapeServer* tape = nullptr;
  sim::World* world = nullptr;
  bool attach = true;   // false: the body finds the Attach dialog up
  PumpWorld* pump_world = nullptr;

  void Run(const std::function<void()>& body) {
    sim::World w({.seed = seed_});
    world = &w;
    net::Internetwork inet(&w);
    inet.AddNetwork(kNet);
    boot::FileServerSettings fss;
    fss.networks = {kNet};
    tapeserver::TapeServerConfig config;
    config.store_path = dir_.File("kvtape.db");
    { tapeserver::Store made(config.store_path); }
    fss.services = {tapeserver::StandInService(&tape, config)};
    boot::FileServerMachine server(inet, fss);
    ASSERT_TRUE(server.ok()) << server.status();
    // The disk media set and device set the console's backups use.
    tapeserver::AddDiskMediaAndDevices(*tape);
    PumpWorld pump;
    pump_world = &pump;
    if (pump_) {
      ASSERT_EQ(pump.Start(w, inet, server.server(), *tape, dir_.File("pumpdisk"), dir_.File("pumpwork")), "");
    }
    boot::WindowsWorkstationSettings s = ConsoleWorkstation(kNet, &server.server(), dir_.File("C"), kExe);
    bool done = false;
    s.win.on_started = [&] {
      EXPECT_TRUE(win::WaitFromOutside([] { return ATT_Dialog() != 0 && win::ScriptFinished(); }, sim::Sec(120)));
      if (pump_) {
        EXPECT_TRUE(pump.WaitReady(sim::Sec(900))) << "seed " << seed_;
      }
      if (attach) {
        StartSteps(win::Script().Click(1));
        EXPECT_TRUE(win::WaitFromOutside([] { return SHL_IsAttached() && ATT_Dialog() == 0; }, sim::Sec(120)))
            << "seed " << seed_;
      }
      if (SHL_IsAttached() || !attach) body();
      pump.Finish();
      SHL_SetCurrentOperation(0);
      EXPECT_TRUE(QuitConsole()) << "seed " << seed_;
      done = true;
      if (win::SessionRunning()) win::EndSession();
    };
    boot::Workstation ws(w, &inet, std::move(s));
    ASSERT_TRUE(ws.ok()) << ws.status();
    w.RunUntil([&] { return ws.finished() && pump.Done(); }, w.Now() + sim::Sec(36000));
    EXPECT_TRUE(done) << "the test body did not finish; seed " << seed_;
    world = nullptr;
    pump_world = nullptr;
  }

 private:
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  sim::testing::TempFolder dir_;
  bool pump_;
};

size_t Calls(tapeserver::TapeServer* ts, int16_t procedure) {
  size_t n = 0;
  for (const auto& e : ts->log().entries()) n += e.procedure == procedure;
  return n;
}

tapeserver::Blob Bytes(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return tapeserver::Blob(b, b + n);
}

// A device set record as the store keeps it: its name first.
uint32_t AddDeviceSet(tapeserver::TapeServer* ts, const std::string& name) {
  tapeserver::Blob set(42, 0);
  std::memcpy(set.data(), name.data(), std::min<size_t>(name.size(), 31));
  return ts->store().AddSet(2, set);
}

// A job of the store with its record: its name, type and device set.
uint32_t AddJob(tapeserver::TapeServer* ts, tapeserver::JobState state, const std::string& name, uint16_t type,
                uint32_t device_set, uint32_t monitor_wait = 0) {
  const uint32_t id = ts->store().AddJob(state, {});
  JBM_tJobInfo j{};
  j.spec.job_id = id;
  j.spec.job_type = type;
  // Started 100 seconds ago by the server's clock.
  j.spec.start_time = static_cast<uint32_t>(ts->ipx().machine().CalendarSeconds() - 100);
  j.spec.device_set_id = device_set;
  std::memcpy(j.name, name.data(), std::min<size_t>(name.size(), sizeof j.name));
  ts->store().SetJobRecords(id, {Bytes(&j, sizeof j)});
  auto row = ts->store().Job(id);
  row->monitor_wait = monitor_wait;
  ts->store().UpdateJob(*row);
  return id;
}

// The completion of a job that ended with `code`, its figures from byte 48 on.
void EndJob(tapeserver::TapeServer* ts, uint32_t id, int16_t code, const tapeserver::MailboxFigures& f) {
  ts->SetJobState(id, code == 0 ? tapeserver::JobState::kEnded : tapeserver::JobState::kCancelled);
  tapeserver::Blob data(48, 0);
  data[2] = static_cast<uint8_t>(id);
  data[3] = static_cast<uint8_t>(id >> 8);
  data[6] = static_cast<uint8_t>(code);
  data[7] = static_cast<uint8_t>(static_cast<uint16_t>(code) >> 8);
  const tapeserver::Blob box = tapeserver::EncodeMailbox(f);
  data.insert(data.end(), box.begin(), box.end());
  ts->AddCompletion(id, code == 0 ? 0 : 1, code == 0 ? 0 : 1, data);
}

// Runs a step on the console's own task, where its connection to the Tape Server lives: a
// hidden window of the helper task whose software timer the console's tick delivers.
thread_local std::function<void()> t_step;
thread_local bool t_step_done = false;
long StepHandler(xvt::WINDOW w, xvt::Event* ev) {
  if (ev->type == xvt::E_TIMER && t_step) {
    TMR_KillTimer(w);
    const std::function<void()> step = std::move(t_step);
    t_step = nullptr;
    step();
    t_step_done = true;
  }
  return 0;
}
void OnConsoleTask(Helper& h, std::function<void()> step) {
  xvt::WINDOW w = 0;
  t_step_done = false;
  h.Do([&] {
    w = xvt::CreateWin(xvt::W_PLAIN, xvt::Rect{0, 0, 1, 1}, "", 0, SHL_State()->task, xvt::WSF_INVISIBLE,
                       xvt::kAllEvents, &StepHandler, 0);
    t_step = std::move(step);
    TMR_SetTimer(w, 1);
  });
  EXPECT_TRUE(win::WaitFromOutside([] { return t_step_done; }, sim::Sec(3600)));
  h.Do([&] { xvt::CloseWindow(w); });
}

// Opens the window as the Status window's "Details..." does; its result.
xvt::WINDOW Open(Helper& h, uint32_t job_id) {
  xvt::WINDOW w = 0;
  OnConsoleTask(h, [&] { w = MON_OpenJobStatistics(job_id); });
  return w;
}

void Close(Helper& h) {
  OnConsoleTask(h, [] {
    if (MON_JobStatisticsWindow() != 0) xvt::CloseWindow(MON_JobStatisticsWindow());
    if (MON_JobSubmittedDialog() != 0) xvt::CloseWindow(MON_JobSubmittedDialog());
  });
}

std::string Text(xvt::WINDOW w, int id) {
  char t[128] = "";
  GUI_GetControlText(w, id, t, sizeof t);
  return t;
}
std::string Stat(int id) { return Text(MON_JobStatisticsWindow(), id); }
std::string Gauge(int id) { return MON_Block() != nullptr ? Text(MON_Block()->gauge_pane, id) : ""; }
bool Enabled(int id) {
  return win::IsWindowEnabled(xvt::NativeHandle(xvt::GetControl(MON_JobStatisticsWindow(), id))) != 0;
}

// Lets the window's 1-second timer run `seconds` times.
void Ticks(int seconds) {
  sim::Nanos until = sim::Sec(seconds);
  bool never = false;
  win::WaitFromOutside([&] { return never; }, until);
}

TEST(KvAdminJobStatistics, MonitoringHandshake) {
  struct Case {
    tapeserver::JobState state;
    uint16_t type;
    uint32_t wait;          // MonitorOn answers 1831 this many times
    bool window;            // the statistics window opens
    const char* submitted;  // else the "Job submitted" dialog's text
    size_t monitor_calls;
    bool monitored;
  };
  const Case cases[] = {
      {tapeserver::JobState::kScheduled, 0, 0, false, "Backup job", 1000, false},
      {tapeserver::JobState::kQueued, 2, 0, false, "Compare job", 1000, false},
      {tapeserver::JobState::kRunning, 1, 3, true, nullptr, 4, true},
      {tapeserver::JobState::kRunning, 1, 5000, true, nullptr, 1000, false},   // goes on without monitoring
  };
  Console c;
  c.Run([&] {
    Helper h;
    const uint32_t drives = AddDeviceSet(c.tape, "DAT DRIVES");
    for (const Case& k : cases) {
      const uint32_t id = AddJob(c.tape, k.state, "Weekly", k.type, drives, k.wait);
      const size_t before = Calls(c.tape, 509);
      const xvt::WINDOW w = Open(h, id);
      EXPECT_EQ(w != 0, k.window) << id << " seed " << c.seed();
      EXPECT_EQ(Calls(c.tape, 509) - before, k.monitor_calls) << id;
      EXPECT_EQ(c.tape->store().Job(id)->monitored, k.monitored) << id;
      if (k.window) {
        EXPECT_EQ(xvt::GetTitle(w), "Status of Weekly - DAT DRIVES");
        EXPECT_EQ(Stat(20), "Restore Status");
        EXPECT_EQ(MON_JobSubmittedDialog(), 0u);
      } else {
        ASSERT_NE(MON_JobSubmittedDialog(), 0u) << id;
        EXPECT_EQ(Text(MON_JobSubmittedDialog(), 2), k.submitted);
        EXPECT_EQ(Text(MON_JobSubmittedDialog(), 3), "has been submitted");
        EXPECT_EQ(MON_JobStatisticsWindow(), 0u);
        // At the front it passes the menu's commands on (Options > Preferences).
        win::PostMessage(console_test::TaskHwnd(), win::WM_COMMAND, 1030, 0);
        EXPECT_TRUE(win::WaitFromOutside([] { return OPT_OptionsWindow(OPT_kPrefsMode) != 0; }, sim::Sec(30))) << id;
        OnConsoleTask(h, [] {
          if (OPT_OptionsWindow(OPT_kPrefsMode) != 0) xvt::CloseWindow(OPT_OptionsWindow(OPT_kPrefsMode));
        });
      }
      Close(h);
      // Closing the window ends the monitoring.
      EXPECT_FALSE(c.tape->store().Job(id)->monitored) << id;
    }
  });
}

// A job that has ended before its window opens: a failed one is reported under "The job
// failed", one that ended well opens nothing and says nothing.
TEST(KvAdminJobStatistics, AJobEndedBeforeItsWindowOpens) {
  Console c;
  c.Run([&] {
    Helper h;
    const uint32_t drives = AddDeviceSet(c.tape, "DAT DRIVES");
    for (const int16_t code : {int16_t{0}, int16_t{1}}) {
      const uint32_t id = AddJob(c.tape, tapeserver::JobState::kRunning, "Quick", 1, drives);
      EndJob(c.tape, id, code, tapeserver::MailboxFigures{});
      const size_t boxes = win::MessageBoxLog().size();
      if (code != 0) StartSteps(win::Script().Answer("OK"));
      EXPECT_EQ(Open(h, id), 0u) << code << " seed " << c.seed();
      ASSERT_TRUE(console_test::Done());
      EXPECT_EQ(MON_JobStatisticsWindow(), 0u);
      ASSERT_EQ(win::MessageBoxLog().size(), boxes + (code != 0 ? 1 : 0)) << code;
      if (code != 0) EXPECT_EQ(win::MessageBoxLog().back().text.rfind("The job failed:", 0), 0u) << win::MessageBoxLog().back().text;
    }
  });
}

void CheckGolden(const Console& c, const std::string& name) {
  console_test::ExpectScreen(c.dir().File(name), std::string(KV_ADMIN_GOLDEN) + "/" + name);
}

// Three clients, the first two on the two drives, the third waiting; the job's average rate 60
// MB/min (80 MB in 80 s).
tapeserver::MailboxFigures ThreeClients(uint32_t client_set) {
  tapeserver::MailboxFigures f;
  f.client_set = client_set;
  f.clients_done = 0;
  f.clients_remaining = 3;
  f.files_done = 12345;
  f.files_remaining = 123456;
  f.bytes_done = 80 * kMB;
  f.bytes_remaining = 130 * kMB;
  f.seconds_elapsed = 100;
  f.seconds_transferring = 80;
  f.errors = 2;
  f.more_errors = 1;
  f.sub_phase = tapeserver::kPhaseBackup;
  f.drives = {{0, 60 * kMB, 40 * kMB, 1048576 - 8738}, {1, 10 * kMB, 40 * kMB, 524288 - 8738}};
  f.client_states = {1, 1, 0};
  return f;
}

TEST(KvAdminJobStatistics, ThreeClientsOnTwoDrivesToTheirEnd) {
  Console c;
  c.Run([&] {
    Helper h;
    const uint32_t drives = AddDeviceSet(c.tape, "DAT DRIVES");
    const uint32_t id = AddJob(c.tape, tapeserver::JobState::kRunning, "Nightly Backup", 0, drives);
    tapeserver::Blob set;
    for (auto [n, name, total] : {std::tuple{1, "ALPHA", 100 * kMB}, {2, "BRAVO", 50 * kMB}, {3, "CHARLIE", 60 * kMB}}) {
      const tapeserver::Blob e = tapeserver::ClientSetEntry(static_cast<int16_t>(n), total, name);
      set.insert(set.end(), e.begin(), e.end());
    }
    const uint32_t set_id = c.tape->store().AddSet(tapeserver::kClientSetType, set);
    tapeserver::MailboxFigures f = ThreeClients(set_id);
    tapeserver::SetJobFigures(c.tape->store(), id, tapeserver::kStatusTransfer, f);
    ASSERT_NE(Open(h, id), 0u) << "seed " << c.seed();
    EXPECT_EQ(xvt::GetTitle(MON_JobStatisticsWindow()), "Status of Nightly Backup - DAT DRIVES");
    // Two refreshes: the rows built, then the clients in progress measured.
    ASSERT_TRUE(win::WaitFromOutside(
        [] {
          const MON_tClientModel* m = MON_PaneModel();
          return m != nullptr && m->count == 3 && m->rows[1].percent == 80;
        },
        sim::Sec(10)))
        << "seed " << c.seed();
    Ticks(1);
    EXPECT_EQ(Stat(20), "Backup Status");
    EXPECT_EQ(Stat(21), "File Transfer Progress");
    EXPECT_EQ(Gauge(7), "Transferring...");
    struct Field {
      int id;
      const char* text;
    };
    const Field fields[] = {
        {22, " 0:01:40"}, {23, " 0:02:20"}, {24, " 0:04:00"},   // the pane's estimate of the end
        {25, "0"},        {26, "3"},        {27, "3"},
        {28, "12,345"},   {29, " "},        {30, "123"},       {31, "k"},   {32, "135"}, {33, "k"},
        {34, "81,920"},   {35, "K"},        {36, "130"},       {37, "M"},   {38, "210"}, {39, "M"},
    };
    for (const Field& fd : fields) EXPECT_EQ(Stat(fd.id), fd.text) << "control " << fd.id;
    const MON_tClientModel* m = MON_PaneModel();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->rows[0].remaining_text, " 0:01:00");
    EXPECT_STREQ(m->rows[1].rate_text, "29.95");
    EXPECT_STREQ(m->rows[2].status_text, "Waiting");
    EXPECT_EQ(m->rows[2].drive, 1);   // the drive that finishes first
    EXPECT_EQ(MON_Block()->average_mb, 60);
    // Errors: the field gives way to their sum, drawn in the alert colour.
    EXPECT_EQ(win::IsWindowVisible(xvt::NativeHandle(xvt::GetControl(MON_Block()->gauge_pane, 8))), 0);
    EXPECT_TRUE(Enabled(4));
    EXPECT_TRUE(Enabled(5));
    EXPECT_FALSE(Enabled(2));
    CheckGolden(c, "kvadmin_job_statistics.png");

    // BRAVO completes and CHARLIE takes its drive: BRAVO goes to the bottom of the list.
    f.client_states = {1, 2, 1};
    f.clients_done = 1;
    f.clients_remaining = 2;
    f.drives[1] = {2, 60 * kMB, 0, 524288 - 8738};
    tapeserver::SetJobFigures(c.tape->store(), id, tapeserver::kStatusTransfer, f);
    ASSERT_TRUE(win::WaitFromOutside([] { return MON_PaneModel()->rows[2].state == 1; }, sim::Sec(10)));
    m = MON_PaneModel();
    EXPECT_STREQ(m->rows[1].status_text, "Complete");
    EXPECT_EQ(m->rows[1].percent, 100);
    EXPECT_EQ(std::vector<int16_t>(m->order, m->order + 3), (std::vector<int16_t>{0, 2, 1}));

    // Stopped from another console: the job ends with 1838; monitoring is turned off.
    const size_t offs = Calls(c.tape, 508);
    f.clients_done = 1;
    EndJob(c.tape, id, 1838, f);
    ASSERT_TRUE(win::WaitFromOutside([] { return MON_Block()->state == 5; }, sim::Sec(10))) << "seed " << c.seed();
    EXPECT_EQ(Gauge(7), "JOB ABORTED");
    EXPECT_EQ(Stat(21), "Final Job Statistics");
    EXPECT_FALSE(Enabled(4));
    EXPECT_FALSE(Enabled(5));
    EXPECT_STREQ(m->rows[0].status_text, "Stopped");
    EXPECT_STREQ(m->rows[1].status_text, "Complete");
    EXPECT_STREQ(m->rows[2].status_text, "Stopped");
    EXPECT_EQ(Calls(c.tape, 508), offs + 1);
    // The window stays with the final statistics: the counters of the completion set.
    Ticks(2);
    EXPECT_NE(MON_JobStatisticsWindow(), 0u);
    EXPECT_EQ(Stat(25), "1");
    EXPECT_EQ(Stat(22), "");
    Close(h);
  });
}

TEST(KvAdminJobStatistics, ClientPaneScrollsItsRows) {
  Console c;
  c.Run([&] {
    Helper h;
    const uint32_t drives = AddDeviceSet(c.tape, "DAT DRIVES");
    const uint32_t id = AddJob(c.tape, tapeserver::JobState::kRunning, "Many Clients", 0, drives);
    tapeserver::Blob set;
    for (int n = 0; n < 20; ++n) {
      const tapeserver::Blob e = tapeserver::ClientSetEntry(static_cast<int16_t>(n + 1), kMB, "WS" + std::to_string(n));
      set.insert(set.end(), e.begin(), e.end());
    }
    tapeserver::MailboxFigures f;
    f.client_set = c.tape->store().AddSet(tapeserver::kClientSetType, set);
    f.clients_remaining = 20;
    f.sub_phase = tapeserver::kPhaseBackup;
    f.drives = {{0, kMB, 0, 1000}};
    f.client_states = {1};
    tapeserver::SetJobFigures(c.tape->store(), id, tapeserver::kStatusTransfer, f);
    ASSERT_NE(Open(h, id), 0u) << "seed " << c.seed();
    ASSERT_TRUE(win::WaitFromOutside([] { return MON_PaneModel() != nullptr; }, sim::Sec(10))) << "seed " << c.seed();
    const MON_tJobMonitorBlock* b = MON_Block();
    const int page = b->visible_rows;
    ASSERT_GT(page, 1);
    ASSERT_LT(page, 20);
    EXPECT_NE(win::IsWindowVisible(xvt::NativeHandle(xvt::GetControl(MON_ClientPaneWindow(), 1))), 0);
    auto key = [&](int k) {
      OnConsoleTask(h, [k] {
        xvt::Event ev;
        ev.type = xvt::E_CHAR;
        ev.key = k;
        xvt::SendEvent(MON_ClientPaneWindow(), &ev);
      });
    };
    auto bar = [&](int action, int pos = 0) {
      OnConsoleTask(h, [action, pos] {
        xvt::Event ev;
        ev.type = xvt::E_CONTROL;
        ev.ctl.id = 1;
        ev.ctl.sub = xvt::CS_SCROLL;
        ev.ctl.action = action;
        ev.ctl.pos = pos;
        xvt::SendEvent(MON_ClientPaneWindow(), &ev);
      });
    };
    key(xvt::K_UP);   // already at the top
    EXPECT_EQ(b->first_row, 0);
    // The selection leaves the visible rows a page down: the rows follow it.
    key(xvt::K_NEXT);
    EXPECT_EQ(b->first_row, 1);
    key(xvt::K_NEXT);   // the selected row at the bottom (it stops at the last client)
    const int first = std::min(2 * page, 19) - page + 1;
    EXPECT_EQ(b->first_row, first);
    bar(xvt::SC_LINE_UP);
    EXPECT_EQ(b->first_row, first - 1);
    bar(xvt::SC_PAGE_DOWN);
    EXPECT_EQ(b->first_row, std::min(first - 1 + page, 19));   // a page on, held at the last client
    bar(xvt::SC_PAGE_DOWN);
    bar(xvt::SC_PAGE_DOWN);
    bar(xvt::SC_PAGE_DOWN);
    EXPECT_EQ(b->first_row, 19);
    bar(xvt::SC_THUMB, 25);   // past the last client: the last one first
    EXPECT_EQ(b->first_row, 19);
    bar(xvt::SC_PAGE_UP);
    EXPECT_EQ(b->first_row, 19 - page);
    Close(h);
  });
}

TEST(KvAdminJobStatistics, FinalTextsByCompletionCode) {
  struct Case {
    int16_t code;
    const char* activity;
  };
  const Case cases[] = {{0, "Job Finished"}, {1, "Job Finished/Error"}, {550, "JOB ABORTED"}, {1838, "JOB ABORTED"}};
  Console c;
  c.Run([&] {
    Helper h;
    const uint32_t drives = AddDeviceSet(c.tape, "FILE DRIVE");
    for (const Case& k : cases) {
      // A name of 32 characters has no zero of its own.
      const std::string name = "Restore of Monday's Full Backup!";
      ASSERT_EQ(name.size(), 32u);
      const uint32_t id = AddJob(c.tape, tapeserver::JobState::kRunning, name, 1, drives);
      tapeserver::MailboxFigures f;
      f.sub_phase = tapeserver::kPhaseRestore;
      f.bytes_done = 3 * kMB;
      f.bytes_remaining = kMB;
      f.seconds_transferring = 4;
      tapeserver::SetJobFigures(c.tape->store(), id, tapeserver::kStatusTransfer, f);
      ASSERT_NE(Open(h, id), 0u) << k.code << " seed " << c.seed();
      EXPECT_EQ(xvt::GetTitle(MON_JobStatisticsWindow()), "Status of " + name + " - FILE DRIVE");
      // A restore has no client pane.
      EXPECT_EQ(MON_Block()->client_pane, 0u);
      ASSERT_TRUE(win::WaitFromOutside([] { return Gauge(7) == "Restoring Files..."; }, sim::Sec(10))) << k.code;
      EXPECT_EQ(Stat(21), "File Transfer Progress");
      f.bytes_done = 4 * kMB;
      f.bytes_remaining = 0;
      EndJob(c.tape, id, k.code, f);
      ASSERT_TRUE(win::WaitFromOutside([] { return MON_Block()->state >= 4; }, sim::Sec(10))) << k.code;
      EXPECT_EQ(Gauge(7), k.activity) << k.code;
      EXPECT_EQ(Stat(21), "Final Job Statistics") << k.code;
      EXPECT_EQ(Stat(34), "4,096") << k.code;
      Close(h);
    }
  });
}

TEST(KvAdminJobStatistics, BackupOnARealPumpToItsEnd) {
  Console c(/*pump=*/true);
  c.Run([&] {
    Helper h;
    const uint32_t drives = AddDeviceSet(c.tape, "FILE DRIVE");
    tapeserver::JobRunner* runner = c.pump_world->runner();
    ASSERT_NE(runner, nullptr);
    tapeserver::RunSpec spec;
    spec.kind = tapeserver::RunKind::kBackup;
    spec.station = tapeserver::demo::kPumpName;
    const uint32_t id = runner->Submit(spec);
    JBM_tJobInfo j{};
    j.spec.job_id = id;
    j.spec.device_set_id = drives;
    std::memcpy(j.name, "Pump Backup", 11);
    c.tape->store().SetJobRecords(id, {Bytes(&j, sizeof j)});
    bool ran = false;
    c.tape->ipx().machine().Spawn("job", [&] {
      runner->RunJob(id);
      ran = true;
    });
    ASSERT_TRUE(win::WaitFromOutside(
        [&] { return c.tape->store().Job(id)->state == tapeserver::JobState::kRunning; }, sim::Sec(600)));
    ASSERT_NE(Open(h, id), 0u) << "seed " << c.seed();
    // While the stream moves: one client on one drive, in progress, files done growing.
    ASSERT_TRUE(win::WaitFromOutside(
        [] {
          const MON_tClientModel* m = MON_PaneModel();
          return (m != nullptr && m->count == 1 && m->rows[0].state == 1 && Stat(28) != "" && Stat(28) != "0") ||
                 MON_Block()->state >= 4;
        },
        sim::Sec(600)))
        << "seed " << c.seed();
    ASSERT_NE(MON_PaneModel(), nullptr) << "the job ended before it was watched; seed " << c.seed();
    EXPECT_STREQ(MON_PaneModel()->rows[0].name, "WS1PUMP");
    EXPECT_STREQ(MON_PaneModel()->rows[0].status_text, "In Progress");
    EXPECT_EQ(Gauge(7), "Transferring...");
    EXPECT_EQ(Stat(26), "1");   // the one client remaining
    ASSERT_TRUE(win::WaitFromOutside([&] { return ran && MON_Block()->state >= 4; }, sim::Sec(1200)))
        << "seed " << c.seed();
    EXPECT_EQ(Gauge(7), "Job Finished") << c.tape->store().Run(id)->outcome;
    EXPECT_EQ(Stat(25), "1");
    EXPECT_EQ(Stat(28), "8");
    EXPECT_EQ(Stat(34), "8,003");   // the data bytes in K
    Close(h);
  });
}

// Stop in the statistics window during a backup on a real pump: the stand-in stops the job and
// the window ends with "JOB ABORTED", the client stopped.
TEST(KvAdminJobStatistics, StopEndsABackupOnARealPumpAborted) {
  Console c(/*pump=*/true);
  c.Run([&] {
    Helper h;
    const uint32_t drives = AddDeviceSet(c.tape, "FILE DRIVE");
    tapeserver::JobRunner* runner = c.pump_world->runner();
    ASSERT_NE(runner, nullptr);
    tapeserver::RunSpec spec;
    spec.kind = tapeserver::RunKind::kBackup;
    spec.station = tapeserver::demo::kPumpName;
    const uint32_t id = runner->Submit(spec);
    JBM_tJobInfo j{};
    j.spec.job_id = id;
    j.spec.device_set_id = drives;
    std::memcpy(j.name, "Stopped Backup", 14);
    c.tape->store().SetJobRecords(id, {Bytes(&j, sizeof j)});
    bool ran = false;
    c.tape->ipx().machine().Spawn("job", [&] {
      runner->RunJob(id);
      ran = true;
    });
    ASSERT_TRUE(win::WaitFromOutside(
        [&] { return c.tape->store().Job(id)->state == tapeserver::JobState::kRunning; }, sim::Sec(600)));
    ASSERT_NE(Open(h, id), 0u) << "seed " << c.seed();
    ASSERT_TRUE(win::WaitFromOutside(
        [] { return (MON_PaneModel() != nullptr && MON_PaneModel()->rows[0].state == 1) || MON_Block()->state >= 4; },
        sim::Sec(600)))
        << "seed " << c.seed();
    ASSERT_LT(MON_Block()->state, 4) << "the job ended before it could be stopped; seed " << c.seed();
    // "&Stop", Yes to its question (the box is up once the console's tick has delivered the press).
    StartSteps(win::Script().Wait(1500).Answer("Yes"));
    OnConsoleTask(h, [] {
      xvt::Event ev;
      ev.type = xvt::E_CONTROL;
      ev.ctl.id = 5;
      xvt::SendEvent(MON_JobStatisticsWindow(), &ev);
    });
    ASSERT_TRUE(console_test::Done());
    EXPECT_FALSE(Enabled(4));
    EXPECT_FALSE(Enabled(5));
    ASSERT_TRUE(win::WaitFromOutside([&] { return ran && MON_Block()->state >= 4; }, sim::Sec(1200)))
        << "seed " << c.seed();
    EXPECT_EQ(Gauge(7), "JOB ABORTED") << c.tape->store().Run(id)->outcome;
    EXPECT_STREQ(MON_PaneModel()->rows[0].status_text, "Stopped");
    EXPECT_EQ(c.tape->store().Run(id)->outcome, "the job was stopped");
    Close(h);
  });
}

// What the log viewer shows on the screen, against the job's log `lines`: the row of each line
// in the text area holds ink (anything but the window colour) from the left margin to about the
// line's drawn width, and the rows below the last line hold none. A window behind the viewer
// that paints over it (its headings, its list, its figures) breaks both. "" when it holds.
std::string ViewerScreen(const std::vector<std::string>& lines) {
  const xvt::WINDOW v = LOG_Viewer();
  const LogFileData* d = LOG_ViewerData();
  if (v == 0 || d == nullptr || d->layout == nullptr || d->layout->line_height <= 0) return "no viewer";
  if (lines.empty()) return "the job has no log lines";
  if (static_cast<size_t>(d->layout->lines_per_page) < lines.size()) return "the log does not fit the viewer";
  const gfx::Image& screen = win::ScreenImage();
  win::POINT origin{0, 0};
  win::ClientToScreen(xvt::NativeHandle(v), &origin);
  const xvt::Rect client = xvt::GetClientRect(v);
  const win::COLORREF paper = win::GetSysColor(win::COLOR_WINDOW);
  const gfx::Rgb background{win::GetRValue(paper), win::GetGValue(paper), win::GetBValue(paper)};
  xvt::SetWinFont(v, d->layout->font);
  const int height = d->layout->line_height;
  // The leftmost and rightmost ink of the rows from `top`, -1 when there is none.
  auto ink = [&](int top, int rows, int* left, int* right) {
    *left = *right = -1;
    for (int y = top; y < top + rows && y < client.bottom; ++y) {
      for (int x = 0; x < client.right; ++x) {
        const int sx = origin.x + x, sy = origin.y + y;
        if (sx < 0 || sy < 0 || sx >= screen.width || sy >= screen.height) continue;
        if (screen.At(sx, sy) == background) continue;
        if (*left < 0 || x < *left) *left = x;
        if (x > *right) *right = x;
      }
    }
  };
  std::ostringstream out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int top = d->text_top + static_cast<int>(i) * height;
    int left = 0, right = 0;
    ink(top, height, &left, &right);
    const int drawn = 2 + xvt::TextWidth(v, lines[i]);
    if (left < 0 || left > 2 + d->character_width || right < drawn - 2 * d->character_width || right > drawn) {
      out << "line " << i << " \"" << lines[i] << "\": ink from " << left << " to " << right << ", drawn to " << drawn
          << "; ";
    }
  }
  const int below = d->text_top + static_cast<int>(lines.size()) * height;
  int left = 0, right = 0;
  ink(below, client.bottom - below, &left, &right);
  if (left >= 0) out << "ink below the last line from " << left << " to " << right;
  return out.str();
}

// The operator's script: a backup of a pump's folder run from the Backup window, watched in
// the statistics window to its end.
TEST(KvAdminJobStatistics, TheOperatorsScriptWatchesABackupToItsEnd) {
  Console c(/*pump=*/true);
  c.attach = false;
  kvsetup::OperatorScript script;
  ASSERT_EQ(kvsetup::ParseOperatorScript(ReadFile(std::string(KV_ADMIN_MONITOR_SCRIPTS) + "/watch_a_backup.kvs"), &script),
            "");
  c.Run([&] {
    Helper h;
    for (const win::Script& segment : script.segments) ASSERT_EQ(console_test::RunSteps(segment), "") << "seed " << c.seed();
    ASSERT_NE(MON_JobStatisticsWindow(), 0u) << "seed " << c.seed();
    EXPECT_TRUE(win::WaitFromOutside([] { return MON_Block()->state >= 4; }, sim::Sec(600))) << "seed " << c.seed();
    EXPECT_EQ(Gauge(7), "Job Finished");
    EXPECT_EQ(Stat(21), "Final Job Statistics");
    EXPECT_EQ(Stat(25), "1");
    EXPECT_EQ(Stat(28), "8");   // the files of the folder
    ASSERT_NE(MON_PaneModel(), nullptr);
    EXPECT_STREQ(MON_PaneModel()->rows[0].name, "WS1PUMP");
    EXPECT_STREQ(MON_PaneModel()->rows[0].status_text, "Complete");
    // The Status window beside it, and the job's log opened from the statistics.
    EXPECT_NE(JST_StatusWindow(), 0u);
    EXPECT_NE(LOG_Viewer(), 0u) << "seed " << c.seed();
    EXPECT_EQ(ViewerScreen(c.tape->store().RunLog(MON_Block()->job_id)), "") << "seed " << c.seed();
    Close(h);
  });
}

// The same through "kvsim admin --script": it ends well and writes its screenshot.
TEST(KvAdminJobStatistics, KvsimAdminRunsTheOperatorsScript) {
  sim::testing::TempFolder dir;
  const std::string shot = dir.File("shot.png");
  const std::string command = std::string(KVSIM_PATH) + " admin --script " + KV_ADMIN_MONITOR_SCRIPTS +
                              "/watch_a_backup.kvs --screenshot " + shot + " > " + dir.File("out.txt") + " 2>&1";
  const int rc = std::system(command.c_str());
  EXPECT_EQ(rc, 0) << ReadFile(dir.File("out.txt"));
  EXPECT_GT(fs::exists(shot) ? fs::file_size(shot) : 0, 1000u);
}

}  // namespace
}  // namespace kvadmin
