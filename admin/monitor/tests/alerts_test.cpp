// Operator alerts in the console on a workstation with the stand-in: the polling periods on
// the virtual clock (10 s idle, 1 s with alerts, back to 10 s after ten quiet polls), a failed
// poll reported once and backed off, the Alerts dialog's position and buttons, an answer the
// server takes, an answer another console gave first, and the dialog's golden picture.
// A failing test prints its seed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/monitor/alr_alerts.h"
#include "admin/monitor/jst_status.h"
#include "admin/monitor/tests/status_world.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/gdi.h"

namespace kvadmin {
namespace {

using namespace status_test;

// Milliseconds between the stand-in's alert-count requests from the `from`th on.
std::vector<long> Periods(tapeserver::TapeServer* ts, size_t from = 0) {
  const auto calls = Calls(ts, 512);
  std::vector<long> out;
  for (size_t i = from + 1; i < calls.size(); ++i) {
    out.push_back(static_cast<long>((calls[i].time_ns - calls[i - 1].time_ns) / sim::Ms(1)));
  }
  return out;
}

// Each measured period near the console's period of the same place.
std::string Compare(const std::vector<long>& measured, const std::vector<long>& periods) {
  std::string out;
  for (size_t i = 0; i < periods.size(); ++i) {
    if (i >= measured.size()) return out + " missing " + std::to_string(periods[i]);
    if (!NearPeriod(measured[i], periods[i])) {
      out += " #" + std::to_string(i) + ": " + std::to_string(measured[i]) + " for " + std::to_string(periods[i]);
    }
  }
  return out;
}

std::string Join(const std::vector<long>& v) {
  std::string s;
  for (long x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
  return s;
}

TEST(OperatorAlerts, PollingFollowsThePendingAlertsOnTheClock) {
  World w(41);
  uint32_t job = 0;
  w.fixture = [&](tapeserver::TapeServer& ts) { job = ts.AddJob(tapeserver::JobState::kRunning, "Prompts"); };
  w.Run([&] {
    ASSERT_NE(ALR_AlertsWindow(), 0u);
    Pass(35000);
    // With nothing pending the server is asked every 10 seconds.
    ASSERT_GE(Calls(w.tape, 512).size(), 4u) << "seed " << w.seed();
    EXPECT_EQ(Compare(Periods(w.tape, 1), {10000, 10000}), "");
    EXPECT_EQ(ALR_Period(), ALR_kSlowPeriod);
    // An alert comes: fetched at the next poll; from the poll after it, every second.
    w.tape->AddAlert(job, 1, 3, 12);
    EXPECT_TRUE(win::WaitFromOutside([] { return ALR_GetAlertCount() == 1; }, sim::Sec(15)));
    EXPECT_TRUE(GUI_AlertsPending());
    EXPECT_EQ(ALR_Period(), ALR_kSlowPeriod) << "still 10 s until the next poll";
    EXPECT_TRUE(win::WaitFromOutside([] { return ALR_Period() == ALR_kFastPeriod; }, sim::Sec(15)));
    const size_t fast = Calls(w.tape, 512).size();
    Pass(5500);
    // (the poll that switched made its request just after the switch)
    EXPECT_EQ(Compare(Periods(w.tape, fast), {1000, 1000, 1000}), "");
    // Answered elsewhere: dropped at the next poll; ten quiet one-second polls, then 10 s again.
    w.tape->store().AnswerAlert(job, 1, 1);
    EXPECT_TRUE(win::WaitFromOutside([] { return ALR_GetAlertCount() == 0; }, sim::Sec(5)));
    EXPECT_FALSE(GUI_AlertsPending());
    const size_t cleared = Calls(w.tape, 512).size();
    Pass(40000);
    // The poll that dropped it asks nothing more; ten quiet polls follow a second apart, the
    // last of them going back to 10 s.
    std::vector<long> quiet(9, 1000);
    quiet.push_back(10000);
    quiet.push_back(10000);
    EXPECT_EQ(Compare(Periods(w.tape, cleared), quiet), "") << "seed " << w.seed();
    EXPECT_EQ(ALR_Period(), ALR_kSlowPeriod);
  });
}

TEST(OperatorAlerts, AFailedPollIsReportedOnceAndPollingBacksOff) {
  World w(42);
  w.Run([&] {
    ASSERT_NE(ALR_AlertsWindow(), 0u);
    const auto boxes = win::MessageBoxLog().size();
    const size_t before = Calls(w.tape, 512).size();
    for (int i = 0; i < 5; ++i) w.tape->ScriptCall({tapeserver::ReplyFault::kStatus, 110, 512});
    // The first failure is reported (within one idle period); no other box follows.
    EXPECT_EQ(RunSteps(win::Script().Wait(12000).Answer("OK").Wait(240000)), "") << "seed " << w.seed();
    size_t reports = 0;
    std::string texts;
    for (size_t i = boxes; i < win::MessageBoxLog().size(); ++i) {
      texts += win::MessageBoxLog()[i].text + "|";
      reports += win::MessageBoxLog()[i].text.rfind("Alert handling process halted:  ", 0) == 0;
    }
    EXPECT_EQ(reports, 1u) << texts;
    EXPECT_NE(texts.find("(806Ch)"), std::string::npos) << "the failure's own code: " << texts;
    // After the report: 10 s to the second failure, then 20, 40, 60 and 60 (capped; the sixth
    // poll succeeds), then 10 s again.
    EXPECT_EQ(Compare(Periods(w.tape, before + 1), {20000, 40000, 60000, 60000, 10000, 10000}), "")
        << "seed " << w.seed();
    EXPECT_NE(ALR_AlertsWindow(), 0u) << "the window stays and polls";
    EXPECT_EQ(ALR_Period(), ALR_kSlowPeriod);
  });
}

// A close asked for while a poll waits for the server (here from a helper task, as a handler
// running inside the poll's call would) is carried out once the poll has ended.
TEST(OperatorAlerts, ACloseDuringAPollWaitsForThePoll) {
  World w(46);
  w.Run([&] {
    ASSERT_TRUE(win::WaitFromOutside([] { return ALR_AlertsWindow() != 0 && !ALR_Polling(); }, sim::Sec(30)));
    const auto boxes = win::MessageBoxLog().size();
    w.tape->ScriptCall({tapeserver::ReplyFault::kNone, 0, 512, 60});   // about 3.3 s
    ASSERT_TRUE(win::WaitFromOutside([] { return ALR_Polling(); }, sim::Sec(15))) << "seed " << w.seed();
    Helper h;
    h.Do([] { ALR_CloseAlertWindow(); });
    EXPECT_NE(ALR_AlertsWindow(), 0u) << "not while the poll holds its lock";
    EXPECT_TRUE(ALR_Polling());
    EXPECT_TRUE(win::WaitFromOutside([] { return ALR_AlertsWindow() == 0; }, sim::Sec(10)));
    EXPECT_FALSE(ALR_Polling());
    EXPECT_EQ(win::MessageBoxLog().size(), boxes);
    const size_t polls = Calls(w.tape, 512).size();
    Pass(25000);
    EXPECT_EQ(Calls(w.tape, 512).size(), polls) << "no polling without the window";
  });
}

// The Alerts dialog as the operator opens it: the job's row in the Status window, then
// "Get Alerts...".
bool ShowDialog(const std::string& row) {
  if (JST_StatusWindow() == 0 && !OpenStatus()) return false;
  Choose(row);
  if (RunSteps(win::Script().Wait(1200).Click(JST_kGetAlerts).Wait(100)) != "") return false;
  return win::WaitFromOutside([] { return ALR_AlertsDialog() != 0 && win::ScriptFinished(); }, sim::Sec(30));
}
xvt::WINDOW DCtl(int id) { return xvt::GetControl(ALR_AlertsDialog(), id); }
bool DEnabled(int id) { return win::IsWindowEnabled(xvt::NativeHandle(DCtl(id))) != 0; }
std::string Position() { return xvt::GetTitle(DCtl(ALR_kPosition)); }
bool IsDefault(int id) {
  return (win::GetWindowLong(xvt::NativeHandle(DCtl(id)), win::GWL_STYLE) & 0x0F) == win::BS_DEFPUSHBUTTON;
}

TEST(OperatorAlerts, TheDialogWalksThreeAlertsAndEnablesWhatTheCurrentOneAllows) {
  World w(43);
  uint32_t a = 0, b = 0;
  w.fixture = [&](tapeserver::TapeServer& ts) {
    a = ts.AddJob(tapeserver::JobState::kRunning, "First");
    b = ts.AddJob(tapeserver::JobState::kRunning, "Second");
    ts.AddAlert(a, 1, 3, 21);
    ts.AddAlert(a, 2, 3, 22);   // the same job, another alert id: listed too
    ts.AddAlert(b, 1, 1, 23);   // not a question
  };
  w.Run([&] {
    ASSERT_TRUE(win::WaitFromOutside([] { return ALR_GetAlertCount() == 3; }, sim::Sec(30))) << "seed " << w.seed();
    ASSERT_TRUE(ShowDialog("Backup       First"));
    EXPECT_TRUE(ALR_IsDialogOpen());
    EXPECT_EQ(xvt::GetTitle(ALR_AlertsDialog()), "Kestrova KV - Alerts");
    EXPECT_EQ(Position(), "Alert 1 of 3");
    EXPECT_EQ(xvt::GetTitle(DCtl(ALR_kPromptNumber)), "#021");
    EXPECT_FALSE(DEnabled(ALR_kPrevious));
    EXPECT_TRUE(DEnabled(ALR_kNext));
    EXPECT_TRUE(DEnabled(ALR_kYes));
    EXPECT_TRUE(IsDefault(ALR_kYes));
    EXPECT_EQ(RunSteps(win::Script().Click(ALR_kNext).Wait(50)), "");
    EXPECT_EQ(Position(), "Alert 2 of 3");
    EXPECT_TRUE(DEnabled(ALR_kPrevious));
    EXPECT_TRUE(DEnabled(ALR_kNext));
    EXPECT_EQ(RunSteps(win::Script().Click(ALR_kNext).Wait(50)), "");
    EXPECT_EQ(Position(), "Alert 3 of 3");
    EXPECT_FALSE(DEnabled(ALR_kNext));
    EXPECT_FALSE(DEnabled(ALR_kYes)) << "not a question";
    EXPECT_FALSE(DEnabled(ALR_kNo));
    // The last alert cleared while current: the one before it becomes current.
    w.tape->store().AnswerAlert(b, 1, 0);
    EXPECT_TRUE(win::WaitFromOutside([] { return ALR_GetAlertCount() == 2; }, sim::Sec(15)));
    EXPECT_EQ(Position(), "Alert 2 of 2");
    ASSERT_NE(ALR_CurrentAlert(), nullptr);
    EXPECT_EQ(uint32_t{ALR_CurrentAlert()->alert_id}, 2u);
    // Yes, confirmed: the answer goes to the server and the dialog ends.
    EXPECT_EQ(RunSteps(win::Script().Click(ALR_kYes).Wait(100).Answer("Yes").Wait(200)), "");
    const auto responses = Calls(w.tape, 515);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(Arg(responses[0], "alert_id"), "2");
    EXPECT_EQ(Arg(responses[0], "answer"), "1");
    EXPECT_EQ(ALR_AlertsDialog(), 0u);
    EXPECT_FALSE(ALR_IsDialogOpen());
    // No, then No to the abort question: nothing sent, the dialog stays.
    ASSERT_TRUE(win::WaitFromOutside([] { return ALR_GetAlertCount() == 1; }, sim::Sec(5)));
    ASSERT_TRUE(ShowDialog("Backup       First"));
    EXPECT_EQ(RunSteps(win::Script().Click(ALR_kNo).Wait(100).Answer("No").Wait(100).Answer("No").Wait(100)), "");
    EXPECT_EQ(Calls(w.tape, 515).size(), 1u);
    EXPECT_NE(ALR_AlertsDialog(), 0u);
    // No, then Yes to the abort question: answer 2 stops the job.
    EXPECT_EQ(RunSteps(win::Script().Click(ALR_kNo).Wait(100).Answer("No").Wait(100).Answer("Yes").Wait(200)), "");
    ASSERT_EQ(Calls(w.tape, 515).size(), 2u);
    EXPECT_EQ(Arg(Calls(w.tape, 515)[1], "answer"), "2");
    EXPECT_EQ(w.tape->store().Job(a)->state, tapeserver::JobState::kCancelling);
    EXPECT_EQ(ALR_AlertsDialog(), 0u);
  });
}

TEST(OperatorAlerts, AnAnswerAnotherConsoleGaveFirstIsNotSent) {
  World w(44);
  uint32_t job = 0;
  w.fixture = [&](tapeserver::TapeServer& ts) {
    job = ts.AddJob(tapeserver::JobState::kRunning, "Contested");
    ts.AddAlert(job, 5, 3, 30);
  };
  w.Run([&] {
    ASSERT_TRUE(win::WaitFromOutside([] { return ALR_GetAlertCount() == 1; }, sim::Sec(30))) << "seed " << w.seed();
    ASSERT_TRUE(ShowDialog("Backup       Contested"));
    const auto boxes = win::MessageBoxLog().size();
    // Answered on the server while this console's confirmation is up.
    w.tape->store().AnswerAlert(job, 5, 0);
    EXPECT_EQ(RunSteps(win::Script().Click(ALR_kYes).Wait(100).Answer("Yes").Wait(100).Answer("OK").Wait(200)), "");
    ASSERT_GE(win::MessageBoxLog().size(), boxes + 2);
    EXPECT_EQ(win::MessageBoxLog()[boxes + 1].text,
              "Response not acknowledged:  Another user responded to the alert.  (0538h)");
    EXPECT_TRUE(Calls(w.tape, 515).empty()) << "nothing sent";
    EXPECT_EQ(ALR_AlertsDialog(), 0u);
    EXPECT_EQ(ALR_GetAlertCount(), 0);
  });
}

TEST(OperatorAlerts, TheAlertDialogAsShown) {
  World w(45);
  w.fixture = [&](tapeserver::TapeServer& ts) {
    const uint32_t job = ts.AddJob(tapeserver::JobState::kRunning, "Weekly");
    ts.AddAlert(job, 1, 3, 7, "TAPE0");
    ts.AddAlert(job, 2, 1, 8, "TAPE0");
  };
  w.Run([&] {
    ASSERT_TRUE(win::WaitFromOutside([] { return ALR_GetAlertCount() == 2; }, sim::Sec(30))) << "seed " << w.seed();
    ASSERT_TRUE(ShowDialog("Backup       Weekly"));
    Pass(200);
    CheckGolden(w, "kvadmin_alert.png");
    EXPECT_EQ(RunSteps(win::Script().Click(ALR_kClose).Wait(100)), "");
    EXPECT_EQ(ALR_AlertsDialog(), 0u);
    EXPECT_EQ(ALR_GetAlertCount(), 2) << "closing answers nothing";
  });
}

}  // namespace
}  // namespace kvadmin
