// The log windows in the console on a workstation with the stand-in: the viewer's scroll bar
// shift at 31,999, 32,000 and 100,000 lines with the thumb, line and page moves; Save As with
// the viewer minimized (a page of at least one line) and a read failing with 1332 in the
// middle; a page printed through the toolkit's printer from a viewer scrolled to the right;
// deleting a log with its completion sets, a failing purge; a second View; the live poll; the
// viewer's golden picture. The block checks and the shift also on their own. A failing test
// prints its seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin/monitor/log_files.h"
#include "admin/monitor/tests/standin_console.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/tmr_ntf.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/printer.h"
#include "platform/win16/profile.h"

namespace kvadmin {
namespace {

using console_test::Done;
using console_test::Helper;
using console_test::RunSteps;
using console_test::StartSteps;
using monitor_test::OnConsole;
using monitor_test::StandInConsole;

// --- On their own -------------------------------------------------------------------------------

TEST(KvAdminLogs, ScrollShiftKeepsTheBarBelow32000Units) {
  struct Case {
    uint32_t lines;
    int16_t shift;
  };
  for (const Case& c : {Case{0, 0}, Case{31999, 0}, Case{32000, 1}, Case{63999, 1}, Case{64000, 2},
                        Case{100000, 2}, Case{UINT32_MAX, 18}}) {
    EXPECT_EQ(LOG_ScrollShift(c.lines), c.shift) << c.lines;
    EXPECT_LT(c.lines >> LOG_ScrollShift(c.lines), 32000u) << c.lines;
  }
}

TEST(KvAdminLogs, BlocksOfLinesAreCheckedSlotBySlot) {
  const std::string two("ab\0cccc\0", 8);
  const std::string unended("ab\0cccc", 8 - 1);
  struct Case {
    const char* what;
    const char* block;
    size_t bytes;
    int16_t width, count;
    bool sound;
  };
  const Case cases[] = {
      {"two ended slots", two.data(), 8, 4, 2, true},
      {"no lines, no block", nullptr, 0, 132, 0, true},
      {"a count larger than the block", two.data(), 8, 4, 3, false},
      {"a width that does not divide", two.data(), 8, 3, 2, false},
      {"a slot without its zero", "abcdefgh", 8, 4, 2, false},
      {"a block shorter than count x width", unended.data(), unended.size(), 4, 2, false},
      {"a zero width", two.data(), 8, 0, 2, false},
      {"a negative count", two.data(), 8, 4, -1, false},
      {"lines without a block", nullptr, 8, 4, 2, false},
  };
  for (const Case& c : cases) EXPECT_EQ(LOG_CheckBlock(c.block, c.bytes, c.width, c.count), c.sound) << c.what;
}

// --- In the console ----------------------------------------------------------------------------

std::vector<std::string> Lines(uint32_t n, uint32_t from = 0) {
  std::vector<std::string> v;
  v.reserve(n);
  char text[32];
  for (uint32_t i = from; i < from + n; ++i) {
    std::snprintf(text, sizeof text, "line %06u", i);
    v.emplace_back(text);
  }
  return v;
}

std::string Line(uint32_t i) { return Lines(1, i)[0]; }

// A log of `lines` lines for job `id` (its summary line in the log list).
void AddLog(tapeserver::TapeServer* tape, uint32_t id, const std::string& name, uint32_t lines) {
  tape->AddLog(id, name);
  tape->AddLogLines(id, Lines(lines));
}

// Opens the viewer from the helper; true when it is up.
bool View(Helper& h, uint32_t id, const char* name, bool live = false, bool expect_up = true) {
  bool up = false;
  OnConsole(h, [&] {
    LogFileData* d = LOG_NewLogFileData(id, name, live);
    up = invoke(LOG_kViewerToolbar, reinterpret_cast<uintptr_t>(d)) != 0 && LOG_Viewer() != 0;
  });
  if (!up && expect_up && !win::MessageBoxLog().empty()) ADD_FAILURE() << "last box: " << win::MessageBoxLog().back().text;
  return up;
}

void CloseView(Helper& h) {
  OnConsole(h, [] {
    if (LOG_Viewer() != 0) xvt::CloseWindow(LOG_Viewer());
  });
  EXPECT_EQ(LOG_Viewer(), 0u);
  EXPECT_EQ(LOG_ViewerToolbar(), 0u);
}

void Scroll(Helper& h, int direction, int action, int position = 0) {
  OnConsole(h, [&] { LOG_Scroll(LOG_Viewer(), direction, action, position); });
}

const LogTextLayout* Layout() { return LOG_ViewerData() != nullptr ? LOG_ViewerData()->layout : nullptr; }

// The first line the viewer holds ("" when none).
std::string TopText() {
  const LogFileData* d = LOG_ViewerData();
  return d != nullptr && d->lines != nullptr && d->line_count > 0 ? std::string(d->lines) : std::string();
}

win::HWND ViewerHwnd() { return xvt::NativeHandle(LOG_Viewer()); }

int VerticalPos() { return win::GetScrollPos(ViewerHwnd(), win::SB_VERT); }
int VerticalMax() {
  int lo = 0, hi = 0;
  win::GetScrollRange(ViewerHwnd(), win::SB_VERT, &lo, &hi);
  return hi;
}

TEST(KvAdminLogs, TheViewerScrollsItsBarInUnitsOfTwoToTheShift) {
  StandInConsole c(105);
  struct Case {
    uint32_t id, lines;
    int16_t shift;
  };
  const Case cases[] = {{31, 31999, 0}, {32, 32000, 1}, {100, 100000, 2}};
  c.Run(
      [&] {
        Helper h;
        for (const Case& k : cases) {
          SCOPED_TRACE(k.lines);
          ASSERT_TRUE(View(h, k.id, "NIGHTLY"));
          const LogTextLayout* l = Layout();
          ASSERT_NE(l, nullptr);
          EXPECT_EQ(l->line_total, k.lines);
          EXPECT_EQ(l->scroll_shift, k.shift);
          ASSERT_GT(l->lines_per_page, 2);
          // The bar's units: the total and the page both shifted (the toolkit's range less
          // the page is what the native bar keeps).
          const int page = static_cast<int>((l->lines_per_page + 1) >> k.shift);
          EXPECT_EQ(VerticalMax(), static_cast<int>((k.lines + 1) >> k.shift) - page);
          EXPECT_LT(VerticalMax(), 32000);
          EXPECT_EQ(TopText(), Line(0));
          // The thumb at unit 1000 shows line 1000 x 2^shift at the top.
          Scroll(h, LOG_kVertical, LOG_kThumb, 1000);
          EXPECT_EQ(l->top_line, 1000u << k.shift);
          EXPECT_EQ(TopText(), Line(1000u << k.shift));
          EXPECT_EQ(VerticalPos(), 1000);
          // A line down moves one line; the bar follows in its units.
          Scroll(h, LOG_kVertical, LOG_kLineDown);
          EXPECT_EQ(l->top_line, (1000u << k.shift) + 1);
          EXPECT_EQ(VerticalPos(), static_cast<int>(((1000u << k.shift) + 1) >> k.shift));
          // A page down moves a page less one line; page up comes back.
          const uint32_t before = l->top_line;
          Scroll(h, LOG_kVertical, LOG_kPageDown);
          EXPECT_EQ(l->top_line, before + static_cast<uint32_t>(l->lines_per_page - 1));
          Scroll(h, LOG_kVertical, LOG_kPageUp);
          EXPECT_EQ(l->top_line, before);
          // Past the end: page down stops at the last page.
          Scroll(h, LOG_kVertical, LOG_kThumb, VerticalMax() + page);
          Scroll(h, LOG_kVertical, LOG_kPageDown);
          EXPECT_EQ(l->top_line, k.lines - static_cast<uint32_t>(l->lines_per_page) + 1);
          EXPECT_EQ(TopText(), Line(l->top_line));
          // Line up at line 0 moves nothing but reads the lines again.
          Scroll(h, LOG_kVertical, LOG_kThumb, 0);
          Scroll(h, LOG_kVertical, LOG_kLineUp);
          EXPECT_EQ(l->top_line, 0u);
          EXPECT_EQ(TopText(), Line(0));
          CloseView(h);
        }
      },
      [&] {
        for (const Case& k : cases) AddLog(c.tape(), k.id, "NIGHTLY", k.lines);
      });
}

TEST(KvAdminLogs, HorizontalScrollingStaysWithinThePage) {
  StandInConsole c(106);
  c.Run(
      [&] {
        Helper h;
        ASSERT_TRUE(View(h, 7, "WIDE"));
        const LogTextLayout* l = Layout();
        ASSERT_NE(l, nullptr);
        const int w = xvt::GetClientRect(LOG_Viewer()).right;
        const int m = std::max(0, l->page_width - w);
        ASSERT_GT(m, 0) << "the viewer is narrower than 132 characters";
        Scroll(h, LOG_kHorizontal, LOG_kLineUp);
        EXPECT_EQ(l->horizontal_offset, 0);
        Scroll(h, LOG_kHorizontal, LOG_kLineDown);
        EXPECT_EQ(l->horizontal_offset, LOG_ViewerData()->horizontal_step);
        for (int i = 0; i < 40; ++i) Scroll(h, LOG_kHorizontal, LOG_kPageDown);
        EXPECT_EQ(l->horizontal_offset, m);
        for (int i = 0; i < 40; ++i) Scroll(h, LOG_kHorizontal, LOG_kPageUp);
        EXPECT_EQ(l->horizontal_offset, 0);
        CloseView(h);
      },
      [&] { AddLog(c.tape(), 7, "WIDE", 40); });
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

TEST(KvAdminLogs, SaveAsWritesEveryLineWithTheViewerMinimizedAndStopsAt1332) {
  StandInConsole c(107);
  c.Run(
      [&] {
        Helper h;
        ASSERT_TRUE(View(h, 5, "SMALL"));
        // Minimized, the viewer has no room for a line: the save still goes a line a page.
        OnConsole(h, [] { win::ShowWindow(ViewerHwnd(), win::SW_MINIMIZE); });
        EXPECT_LE(Layout()->lines_per_page, 0);
        StartSteps(win::Script().Wait(600).Type("ALL.TXT").Click(1).Wait(50));
        OnConsole(h, [] { LOG_ViewerCommand(LOG_ViewerToolbar(), LOG_kBarSaveAs); });
        ASSERT_TRUE(Done()) << win::ScriptFailure();
        EXPECT_EQ(monitor_test::ReadFile(c.dir().File("C/ALL.TXT")), Joined(Lines(25)));
        // A read answered with 1332 after two pages: the file keeps those, nothing is shown.
        const size_t boxes = win::MessageBoxLog().size();
        c.tape()->FailLogReads({.job_id = 5, .after = 2, .result = 1332});
        StartSteps(win::Script().Wait(600).Type("PART.TXT").Click(1).Wait(50));
        OnConsole(h, [] { LOG_ViewerCommand(LOG_ViewerToolbar(), LOG_kBarSaveAs); });
        ASSERT_TRUE(Done()) << win::ScriptFailure();
        EXPECT_EQ(monitor_test::ReadFile(c.dir().File("C/PART.TXT")), Joined(Lines(2)));
        EXPECT_EQ(win::MessageBoxLog().size(), boxes) << win::MessageBoxLog().back().text;
        // Another failure is reported under "Log file not read" and ends the save too.
        c.tape()->FailLogReads({.job_id = 5, .after = 3, .result = 1318});
        StartSteps(win::Script().Wait(600).Type("FAIL.TXT").Click(1).Wait(50).Answer("OK"));
        OnConsole(h, [] { LOG_ViewerCommand(LOG_ViewerToolbar(), LOG_kBarSaveAs); });
        ASSERT_TRUE(Done()) << win::ScriptFailure();
        EXPECT_EQ(monitor_test::ReadFile(c.dir().File("C/FAIL.TXT")), Joined(Lines(3)));
        ASSERT_GT(win::MessageBoxLog().size(), boxes);
        EXPECT_NE(win::MessageBoxLog().back().text.find("Log file not read"), std::string::npos)
            << win::MessageBoxLog().back().text;
        CloseView(h);
      },
      [&] { AddLog(c.tape(), 5, "SMALL", 25); });
}

TEST(KvAdminLogs, PrintingRecordsPagesFromTheLeftMarginAndLeavesTheViewerAsItWas) {
  StandInConsole c(108);
  c.Run(
      [&] {
        Helper h;
        h.Do([] { win::WriteProfileString("windows", "device", "Recorder,RECORD,LPT1:"); });
        win::ClearPrintedPages();
        ASSERT_TRUE(View(h, 9, "PRINTED"));
        Scroll(h, LOG_kVertical, LOG_kThumb, 40);
        for (int i = 0; i < 3; ++i) Scroll(h, LOG_kHorizontal, LOG_kLineDown);
        const LogTextLayout* l = Layout();
        const uint32_t top = l->top_line;
        const int16_t offset = l->horizontal_offset;
        ASSERT_GT(offset, 0);
        OnConsole(h, [] { LOG_ViewerCommand(LOG_ViewerToolbar(), LOG_kBarPrint); });
        const auto& pages = win::PrintedPages();
        ASSERT_GE(pages.size(), 2u);
        EXPECT_EQ(pages[0].document, "") << "the tool bar has no title";
        ASSERT_FALSE(pages[0].texts.empty());
        EXPECT_EQ(pages[0].texts[0].text, Line(0));
        EXPECT_EQ(pages[0].texts[0].x, 2);
        size_t printed = 0;
        for (const auto& p : pages) printed += p.texts.size();
        EXPECT_EQ(printed, 150u);
        EXPECT_EQ(pages[1].texts[0].text, Line(static_cast<uint32_t>(pages[0].texts.size())));
        EXPECT_EQ(pages[1].texts[0].y, pages[0].texts[0].y);
        // The viewer shows what it showed.
        EXPECT_EQ(l->top_line, top);
        EXPECT_EQ(l->horizontal_offset, offset);
        EXPECT_EQ(TopText(), Line(top));
        CloseView(h);
        // A log of no lines opens and closes its print window without a page.
        win::ClearPrintedPages();
        ASSERT_TRUE(View(h, 10, "EMPTY"));
        OnConsole(h, [] { LOG_ViewerCommand(LOG_ViewerToolbar(), LOG_kBarPrint); });
        EXPECT_TRUE(win::PrintedPages().empty());
        CloseView(h);
      },
      [&] {
        AddLog(c.tape(), 9, "PRINTED", 150);
        c.tape()->AddLog(10, "EMPTY");
      });
}

size_t Calls(const tapeserver::TapeServer* tape, int16_t procedure) {
  size_t n = 0;
  for (const auto& e : tape->log().entries()) n += e.procedure == procedure;
  return n;
}

TEST(KvAdminLogs, DeleteFromTheViewerPurgesTheCompletionSetsAndReportsAFailedPurge) {
  StandInConsole c(109);
  uint32_t set11 = 0;
  c.Run(
      [&] {
        Helper h;
        // Yes: the log and its job's completion set go, the viewer closes.
        ASSERT_TRUE(View(h, 11, "DONE"));
        EXPECT_TRUE(win::IsWindowEnabled(xvt::NativeHandle(xvt::GetControl(LOG_ViewerToolbar(), LOG_kBarDelete))));
        StartSteps(win::Script().Wait(600).Answer("Yes"));
        OnConsole(h, [] { LOG_ViewerCommand(LOG_ViewerToolbar(), LOG_kBarDelete); });
        ASSERT_TRUE(Done()) << win::ScriptFailure();
        EXPECT_EQ(LOG_Viewer(), 0u);
        EXPECT_EQ(c.tape()->store().RunLogCount(11), 0u);
        EXPECT_FALSE(c.tape()->store().Set(set11).has_value());
        // A purge that fails is reported and ends the deletion; the viewer stays, its
        // handle closed.
        ASSERT_TRUE(View(h, 12, "KEPT"));
        c.tape()->ScriptCall({.kind = tapeserver::ReplyFault::kStatus, .value = 3, .procedure = 603});
        StartSteps(win::Script().Wait(600).Answer("Yes").Wait(50).Answer("OK"));
        OnConsole(h, [] { LOG_ViewerCommand(LOG_ViewerToolbar(), LOG_kBarDelete); });
        ASSERT_TRUE(Done()) << win::ScriptFailure();
        ASSERT_NE(LOG_Viewer(), 0u) << win::MessageBoxLog().back().text;
        EXPECT_EQ(LOG_ViewerData()->handle, 0u);
        EXPECT_NE(win::MessageBoxLog().back().text.find("Log file not destroyed"), std::string::npos)
            << win::MessageBoxLog().back().text;
        size_t purges = 0;
        for (const auto& e : c.tape()->log().entries()) purges += e.procedure == 603;
        EXPECT_EQ(purges, 2u) << "one for the first log, one that failed for this one";
        // No: nothing happens.
        StartSteps(win::Script().Wait(600).Answer("No"));
        OnConsole(h, [] { LOG_ViewerCommand(LOG_ViewerToolbar(), LOG_kBarDelete); });
        ASSERT_TRUE(Done()) << win::ScriptFailure();
        EXPECT_NE(LOG_Viewer(), 0u);
        CloseView(h);
        // A server whose purge answers 0 but keeps offering the same set: the walk stops
        // with a report instead of looping.
        c.tape()->SetProcedure(603, "ADM_PurgeSet", [](tapeserver::ProcedureCall& call) {
          call.Result(0);
          return int16_t{0};
        });
        ASSERT_TRUE(View(h, 13, "STUCK"));
        const size_t before = Calls(c.tape(), 603);
        StartSteps(win::Script().Wait(600).Answer("Yes").Wait(50).Answer("OK"));
        OnConsole(h, [] { LOG_ViewerCommand(LOG_ViewerToolbar(), LOG_kBarDelete); });
        ASSERT_TRUE(Done()) << win::ScriptFailure();
        EXPECT_EQ(Calls(c.tape(), 603) - before, 1u) << "one purge, then the same set again";
        EXPECT_NE(win::MessageBoxLog().back().text.find("Log file not destroyed"), std::string::npos)
            << win::MessageBoxLog().back().text;
        EXPECT_NE(LOG_Viewer(), 0u);
        CloseView(h);
        // A log of a job still active opens with Delete disabled.
        const uint32_t active = c.tape()->AddJob(tapeserver::JobState::kRunning, "ACTIVE");
        AddLog(c.tape(), active, "ACTIVE", 3);
        ASSERT_TRUE(View(h, active, "ACTIVE"));
        EXPECT_FALSE(win::IsWindowEnabled(xvt::NativeHandle(xvt::GetControl(LOG_ViewerToolbar(), LOG_kBarDelete))));
        CloseView(h);
      },
      [&] {
        AddLog(c.tape(), 11, "DONE", 5);
        AddLog(c.tape(), 12, "KEPT", 5);
        set11 = c.tape()->AddCompletion(11, 0, 0, {1, 2, 3});
        c.tape()->AddCompletion(12, 0, 0, {4, 5, 6});
        AddLog(c.tape(), 13, "STUCK", 5);
        c.tape()->AddCompletion(13, 0, 0, {7, 8, 9});
      });
}

TEST(KvAdminLogs, ASecondViewKeepsTheOpenViewerAndAnEmptyNameTitlesItLog) {
  StandInConsole c(110);
  c.Run(
      [&] {
        Helper h;
        // A name of exactly 32 characters, without a zero, is shown whole.
        const std::string name32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
        ASSERT_TRUE(View(h, 21, name32.c_str()));
        EXPECT_EQ(xvt::GetTitle(LOG_Viewer()), "Log - " + name32);
        const xvt::WINDOW first = LOG_Viewer();
        StartSteps(win::Script().Wait(600).Answer("OK"));
        ASSERT_TRUE(View(h, 22, "OTHER"));
        ASSERT_TRUE(Done()) << win::ScriptFailure();
        EXPECT_EQ(win::MessageBoxLog().back().text, "You must close the current log file\nbefore viewing a new log file");
        EXPECT_EQ(LOG_Viewer(), first);
        EXPECT_EQ(LOG_ViewerData()->log_id, 21u);
        CloseView(h);
        ASSERT_TRUE(View(h, 22, ""));
        EXPECT_EQ(xvt::GetTitle(LOG_Viewer()), "Log");
        CloseView(h);
        // A log the server does not have: the viewer does not open, the failure is shown.
        StartSteps(win::Script().Wait(600).Answer("OK"));
        EXPECT_FALSE(View(h, 999, "MISSING", false, false));
        ASSERT_TRUE(Done()) << win::ScriptFailure();
        EXPECT_NE(win::MessageBoxLog().back().text.find("Log file not created"), std::string::npos)
            << win::MessageBoxLog().back().text;
        EXPECT_EQ(LOG_Viewer(), 0u);
      },
      [&] {
        AddLog(c.tape(), 21, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 4);
        AddLog(c.tape(), 22, "", 4);
      });
}

// Lets the live viewer's 2-second timer fire once (on the virtual clock).
void Pass(Helper& h, win::DWORD ms) {
  const win::DWORD start = win::GetTickCount();
  win::WaitFromOutside([&] { return win::GetTickCount() - start >= ms; }, sim::Sec(3600));
  OnConsole(h, [] {});
}
void Poll(Helper& h) { Pass(h, 2300); }

TEST(KvAdminLogs, ALiveViewerAtTheEndShowsNewLinesAtItsNextPoll) {
  StandInConsole c(111);
  c.Run(
      [&] {
        Helper h;
        ASSERT_TRUE(View(h, 31, "RUNNING", true));
        const LogTextLayout* l = Layout();
        ASSERT_EQ(l->line_total, 5u);
        c.tape()->AddLogLines(31, Lines(200, 5));
        Poll(h);
        EXPECT_EQ(l->line_total, 205u);
        // The page that showed the end now shows the new lines below the old ones.
        EXPECT_EQ(l->top_line, 0u);
        const LogFileData* d = LOG_ViewerData();
        ASSERT_EQ(d->line_count, l->lines_per_page + 1);
        EXPECT_EQ(std::string(d->lines + static_cast<size_t>(d->line_count - 1) * l->line_width),
                  Line(static_cast<uint32_t>(l->lines_per_page)));
        // Scrolled away from the end: the known total and the position stay.
        Scroll(h, LOG_kVertical, LOG_kThumb, 10);
        const int range = VerticalMax();
        c.tape()->AddLogLines(31, Lines(50, 205));
        Poll(h);
        EXPECT_EQ(l->line_total, 205u);
        EXPECT_EQ(l->top_line, 10u);
        EXPECT_EQ(VerticalMax(), range);
        // Back at the end, the next poll takes the new lines.
        Scroll(h, LOG_kVertical, LOG_kThumb, 1000);
        Poll(h);
        EXPECT_EQ(l->line_total, 255u);
        CloseView(h);
      },
      [&] { AddLog(c.tape(), 31, "RUNNING", 5); });
}

// --- The Logs window --------------------------------------------------------------------------

// A press of a button of the Logs window, as a click gives it (the console's task handles it).
void Press(int id) {
  const xvt::WINDOW w = LOG_LogsWindow();
  ASSERT_NE(w, 0u);
  const win::HWND button = xvt::NativeHandle(xvt::GetControl(w, id));
  win::PostMessage(xvt::NativeHandle(w), win::WM_COMMAND, static_cast<win::WPARAM>(id),
                   win::MAKELPARAM(static_cast<win::WORD>(button), win::BN_CLICKED));
}

// Waits until the console is idle: a script of one short wait has run.
void Idle() { ASSERT_EQ(RunSteps(win::Script().Wait(50)), ""); }

// Exactly the given rows of the Logs window's list selected.
void SelectRows(Helper& h, const std::vector<int>& rows) {
  h.Do([&] {
    const xvt::WINDOW list = xvt::GetControl(LOG_LogsWindow(), LOG_kList);
    xvt::ListSelect(list, -1, false);
    for (const int r : rows) xvt::ListSelect(list, r, true);
  });
}

int ListRows() { return xvt::ListCount(xvt::GetControl(LOG_LogsWindow(), LOG_kList)); }

std::vector<uint32_t> Destroyed(const tapeserver::TapeServer* tape) {
  std::vector<uint32_t> ids;
  for (const auto& e : tape->log().entries()) {
    if (e.procedure != 901) continue;
    for (const auto& a : e.args)
      if (a.name == "log_id") ids.push_back(static_cast<uint32_t>(std::stoul(a.value)));
  }
  return ids;
}

TEST(KvAdminLogs, TheLogsWindowActsOnItsSelectedRows) {
  StandInConsole c(113);
  c.Run(
      [&] {
        Helper h;
        const size_t boxes = win::MessageBoxLog().size();
        win::PostMessage(console_test::TaskHwnd(), win::WM_COMMAND, 1025, 0);
        ASSERT_TRUE(win::WaitFromOutside(
            [&] {
              return (LOG_LogsWindow() != 0 && GUI_IsRegistered(LOG_LogsWindow()) && win::ScriptFinished()) ||
                     win::MessageBoxLog().size() > boxes;
            },
            sim::Sec(60)));
        // Until the job list engine is built the window gets no rows (its stub refuses, 0B23h).
        if (LOG_LogsWindow() == 0 && win::MessageBoxLog().back().text.find("(0B23h)") != std::string::npos)
          GTEST_SKIP() << "the job list engine is not built: " << win::MessageBoxLog().back().text;
        ASSERT_NE(LOG_LogsWindow(), 0u) << win::MessageBoxLog().back().text;
        ASSERT_EQ(ListRows(), 3);
        // View and Save As need exactly one row.
        for (const std::vector<int>& rows : {std::vector<int>{}, std::vector<int>{0, 1}}) {
          SelectRows(h, rows);
          Press(LOG_kView);
          Press(LOG_kSaveAs);
          Idle();
          EXPECT_EQ(LOG_Viewer(), 0u) << rows.size();
          EXPECT_EQ(win::FindWindow(nullptr, "Save File"), 0) << rows.size();
        }
        SelectRows(h, {0});
        Press(LOG_kView);
        ASSERT_TRUE(win::WaitFromOutside(
            [] { return LOG_Viewer() != 0 && win::IsWindowVisible(ViewerHwnd()) && win::ScriptFinished(); },
            sim::Sec(60)));
        EXPECT_EQ(LOG_ViewerData()->log_id, 51u);
        EXPECT_EQ(xvt::GetTitle(LOG_Viewer()), "Log - ALPHA");
        win::PostMessage(ViewerHwnd(), win::WM_CLOSE, 0, 0);
        ASSERT_TRUE(win::WaitFromOutside([] { return LOG_Viewer() == 0; }, sim::Sec(60)));

        // Save As measures its page in the Logs window: minimized, a page is still a line.
        h.Do([] { win::ShowWindow(xvt::NativeHandle(LOG_LogsWindow()), win::SW_MINIMIZE); });
        SelectRows(h, {2});
        StartSteps(win::Script().Wait(100).Type("LOGS.TXT").Click(1).Wait(50));
        Press(LOG_kSaveAs);
        ASSERT_TRUE(Done()) << win::ScriptFailure();
        Idle();
        EXPECT_EQ(monitor_test::ReadFile(c.dir().File("C/LOGS.TXT")), Joined(Lines(12)));
        h.Do([] { win::ShowWindow(xvt::NativeHandle(LOG_LogsWindow()), win::SW_RESTORE); });

        // Print: one document a selected row, titled by the Logs window.
        h.Do([] { win::WriteProfileString("windows", "device", "Recorder,RECORD,LPT1:"); });
        win::ClearPrintedPages();
        SelectRows(h, {0, 2});
        Press(LOG_kPrint);
        Idle();
        ASSERT_EQ(win::PrintedPages().size(), 2u);
        EXPECT_EQ(win::PrintedPages()[0].document, "Logs");
        EXPECT_EQ(win::PrintedPages()[0].texts.size(), 10u);
        EXPECT_EQ(win::PrintedPages()[1].texts.size(), 12u);

        // Delete without a selection still asks; Yes deletes nothing and lists nothing again.
        SelectRows(h, {});
        const size_t lists = Calls(c.tape(), 525);
        StartSteps(win::Script().Wait(50).Answer("Yes"));
        Press(LOG_kDelete);
        ASSERT_TRUE(Done()) << win::ScriptFailure();
        Idle();
        EXPECT_TRUE(Destroyed(c.tape()).empty());
        EXPECT_EQ(Calls(c.tape(), 525), lists);

        // Three rows, the middle one failing: the bottom one goes, the top one stays, the
        // failure is shown and the list refreshed.
        c.tape()->store().DeleteLogOf(52);
        SelectRows(h, {0, 1, 2});
        StartSteps(win::Script().Wait(50).Answer("Yes").Wait(50).Answer("OK"));
        Press(LOG_kDelete);
        ASSERT_TRUE(Done()) << win::ScriptFailure();
        Idle();
        EXPECT_EQ(Destroyed(c.tape()), (std::vector<uint32_t>{53, 52}));
        EXPECT_NE(win::MessageBoxLog().back().text.find("Log file not destroyed"), std::string::npos)
            << win::MessageBoxLog().back().text;
        EXPECT_EQ(ListRows(), 1);
        EXPECT_GT(c.tape()->store().RunLogCount(51), 0u);
        EXPECT_TRUE(xvt::ListSelected(xvt::GetControl(LOG_LogsWindow(), LOG_kList)).empty());
        Press(LOG_kClose);
        ASSERT_TRUE(win::WaitFromOutside([] { return LOG_LogsWindow() == 0; }, sim::Sec(60)));
      },
      [&] {
        AddLog(c.tape(), 51, "ALPHA", 10);
        AddLog(c.tape(), 52, "BRAVO", 10);
        AddLog(c.tape(), 53, "CHARLIE", 12);
      });
}

TEST(KvAdminLogs, TheViewerLooksAsItDid) {
  StandInConsole c(112);
  c.Run(
      [&] {
        Helper h;
        ASSERT_TRUE(View(h, 41, "FS1 NIGHTLY"));
        Scroll(h, LOG_kVertical, LOG_kThumb, 3);
        console_test::ExpectScreen(c.dir().File("kvadmin_log_viewer.png"),
                                   std::string(KV_ADMIN_GOLDEN) + "/kvadmin_log_viewer.png");
        CloseView(h);
      },
      [&] {
        c.tape()->AddLog(41, "FS1 NIGHTLY");
        std::vector<std::string> lines;
        for (int i = 0; i < 60; ++i) {
          char text[160];
          std::snprintf(text, sizeof text, "%02d:%02d:%02d  FS1/SYS:PUBLIC/FILE%04d.DAT  backed up  %6d bytes", 1,
                        i / 60, i % 60, i, 1000 + 37 * i);
          lines.emplace_back(text);
        }
        c.tape()->AddLogLines(41, lines);
      });
}

}  // namespace
}  // namespace kvadmin
