// The schedule editor: rules made from grid cells, rules to schedule entries with their first
// runs against a fixed server clock, entries back to rules, the ready-made schedules; and the
// Scheduling dialog in the console on a workstation with the stand-in (marking with the mouse,
// the rule limit, the mode question, Quick Schedule, the brush key, submission of a lapsed
// schedule, its golden picture). A failing console test prints its seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "admin/ops/bkp_state.h"
#include "admin/ops/sch_dialog.h"
#include "admin/ops/sch_rules.h"
#include "admin/shell/att_attach.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/install.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tests/console_testing.h"
#include "common/util/datetime.h"
#include "netlib/nlstart/install.h"
#include "peers/tapeserver/service.h"
#include "peers/tapeserver/store.h"
#include "platform/boot/boot.h"
#include "platform/net/internetwork.h"
#include "platform/sim/testing.h"
#include "platform/sim/world.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/script.h"
#include "platform/win16/startup.h"
#include "platform/win16/user.h"

namespace kvadmin {
namespace {

using console_test::ConsoleWorkstation;
using console_test::QuitConsole;
using console_test::Done;
using console_test::Helper;
using console_test::InTask;
using console_test::StartSteps;
using console_test::TaskHwnd;
namespace fs = std::filesystem;

// --- Rules and entries against a fixed clock (no machine; local time is UTC) ----------------

int32_t At(int year, int month, int day, int hour, int minute) {
  // The fields count from different origins: years from 1900, month from 0, day from 1. At(1994,
  // 5, 23, 9, 0) therefore fills in 94, 4, 23, 9 and 0, and the seconds stay zero from the
  // initialiser. The tests below pass ordinary calendar numbers and rely on this shift.
  ZNT_tDateTime d{};
  d.years = static_cast<int16_t>(year - 1900);
  d.month = static_cast<int16_t>(month - 1);
  d.day = static_cast<int16_t>(day);
  d.hours = static_cast<int16_t>(hour);
  d.minutes = static_cast<int16_t>(minute);
  return DT_ToTime(&d);
}

// What FixedServerTime answers. Rules::Editor sets it together with the editor's own now. A test
// that wants time to pass changes it alone and then calls SCH_LoadSchedule, which asks for the
// time again.
thread_local int32_t t_server_now = 0;
// Both recording hooks append here, so messages stand in the order they came. Tests compare the
// whole vector with the expected lines, which also catches an extra report; clear it before a step
// whose reports are to be checked alone.
thread_local std::vector<std::string> t_reports;

int16_t FixedServerTime(int32_t* seconds) {
  *seconds = t_server_now;
  return 0;
}
// The editor hands over a printf format with one int, so the recorded text is the finished
// message, such as "Invalid year day_num -4". Text beyond 127 characters would be cut by snprintf.
void RecordMalfunction(const char* format, int value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  t_reports.push_back(text);
}
// Keeps the two numbers of a report as text, code first: code 2817 with title 45 is recorded as
// "report 2817 title 45", the form the out-of-memory test looks for.
void RecordReport(int16_t code, uint16_t title) {
  t_reports.push_back("report " + std::to_string(code) + " title " + std::to_string(title));
}

// A countdown for making allocations fail at a chosen point. At 0 each request gets null; at 1 the
// next request succeeds and takes the counter to 0, so the one after it fails.
thread_local int t_allocs_left = -1;   // -1: no limit
void* TestAlloc(long size) {
  if (t_allocs_left == 0) return nullptr;
  if (t_allocs_left > 0) --t_allocs_left;
  // The block comes back zero-filled, and from the C heap, so it has to be released by TestFree
  // and not by whatever allocator is set later.
  return std::calloc(1, static_cast<size_t>(size));
}
void TestFree(void* block) { std::free(block); }

// A fresh editor at a server time, in a mode and resolution (list index).
class Rules : public ::testing::Test {
 protected:
  void SetUp() override {
    SCH_SetHooks(SCH_tHooks{&FixedServerTime, &RecordMalfunction, &RecordReport});
    BKP_SetAllocator(BKP_tAllocator{&TestAlloc, &TestFree});
    // The counter and the reports are per thread and outlive a test, so a test that ended with
    // allocations failing would otherwise spoil the next one.
    t_allocs_left = -1;
    t_reports.clear();
  }
  // The order matters: rules and entry arrays were taken from TestAlloc, so the editor and the
  // schedule are emptied while TestFree is still installed. Only then do the hooks and the
  // allocator go back to their empty defaults.
  void TearDown() override {
    SCH_ResetEditor();
    BKP_FreeSchedule();
    SCH_SetHooks(SCH_tHooks{});
    BKP_SetAllocator(BKP_tAllocator{});
  }

 public:
  // Gives a test an editor without rules, entries or marks, as if opened at the time now. It does
  // not go through SCH_LoadSchedule, so the date, mode, resolution and page are filled in by hand.
  // The returned reference is to the single shared editor; a second call resets what an earlier
  // reference shows.
  SCH_tEditor& Editor(int32_t now, int mode = SCH_kWeekly, int resolution = 0) {
    SCH_ResetEditor();
    BKP_FreeSchedule();
    t_server_now = now;
    SCH_tEditor& ed = *SCH_Editor();
    ed.now = now;
    DT_FromTime(now, &ed.today);
    ed.mode = mode;
    ed.resolution = resolution;
    // today counts months from 0 and years from 1900, while the page uses ordinary numbers: for
    // May 1994, month 4 and year 94 become page 5 of 1994.
    ed.page_month = ed.today.month + 1;
    ed.page_year = ed.today.years + 1900;
    // Comes last because the size of the grid depends on the mode and the resolution set above: 8
    // rows of 96 cells for Weekly at 15 Minutes, for instance, against 49 cells for Calendar.
    SCH_SetUpCells();
    return ed;
  }
  // Marks a cell with a method and makes its rule as a release of the mouse does.
  int16_t Weekly(int row, int column, int16_t method) {
    SCH_tEditor& ed = *SCH_Editor();
    // SCH_kResolutions holds the cells per two hours, so a row has 12 times that many: 24 at One
    // Hour (index 0), 96 at 15 Minutes (index 1), 12 at Two Hours (index 2). Row 0 is the "M-F"
    // header and Monday is row 1, so Weekly(1, 10) at One Hour is cell 34.
    const int cell = row * 12 * SCH_kResolutions[ed.resolution] + column;
    // The method has to be in the cell before the rule is made: SCH_MakeWeeklyRule is given just
    // the cell's index and the on/off flag, so it has nowhere else to take the method from.
    ed.cells[static_cast<size_t>(cell)].method = method;
    ed.cells[static_cast<size_t>(cell)].marked = 1;
    return SCH_MakeWeeklyRule(cell, true);
  }
  int16_t Monthly(int cell, int16_t method, int hour = 0, int minute = 0) {
    SCH_tEditor& ed = *SCH_Editor();
    ed.cells[static_cast<size_t>(cell)].method = method;
    ed.cells[static_cast<size_t>(cell)].marked = 1;
    // Cells 0 to 6 are the weekdays from Sunday, hence the cell < 7 flag. From cell 14 on come the
    // days of the month, with day = cell - 13, so cell 28 is day 15; cell 42 stands for the last
    // day. The day rules in the tests leave hour and minute at 0 and still come out at 22:00, the
    // default start time.
    return SCH_MakeMonthlyRule(cell, cell < 7, true, hour, minute);
  }
  std::vector<JBM_tSchedule> Build() {
    // Starts at a value no build can give, so a build that reports success without setting the
    // count fails the comparison with the array below.
    int count = -1;
    EXPECT_TRUE(SCH_BuildScheduleEntries(&count));
    std::vector<JBM_tSchedule> out;
    const uint8_t* a = BKP_Operation()->schedule.submitted;
    EXPECT_EQ(BKP_EntryCount(a), count);
    for (uint16_t i = 0; i < BKP_EntryCount(a); ++i) {
      // Declared inside the loop so that each entry starts out zeroed and nothing of the entry
      // before it can show through.
      JBM_tSchedule e{};
      BKP_GetEntry(a, i, &e);
      out.push_back(e);
    }
    return out;
  }
};

// Undoes the offsets of ZNT_tDateTime for readable comparisons: 94, 4, 23 prints as 1994-05-23.
// The weekday is printed as stored, with Sunday as 0, so that Monday is wd1.
std::string DateText(const ZNT_tDateTime& d) {
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d wd%d", d.years + 1900, d.month + 1, d.day, d.hours,
                d.minutes, d.weekday);
  return text;
}

// 23 May 1994 was a Monday.
TEST_F(Rules, FirstRunsOfWeeklyMonthlyAndCalendarRules) {
  struct Case {
    const char* what;
    int32_t now;
    int mode;
    std::function<void(Rules*)> make;
    const char* first_run;
    // The low three bits give the kind of schedule (0x01 weekly, 0x02 calendar, 0x04 monthly) and
    // the next three the method (0x08 full, 0x10 incremental, 0x20 differential). Weekly entries
    // also carry their resolution: 0x80 for One Hour here, 0x40 for 15 Minutes in a later test.
    uint32_t flags;
    // How an entry recurs: weekly rules every 7 days, rules on a day of the month every month,
    // calendar rules not at all. A weekday in the Monthly grid keeps the monthly flag but repeats
    // by 7 days.
    int repeat_days, repeat_months;
    uint32_t last_day;
  };
  // A first run must lie strictly after now: at 10:00 exactly, Monday's 10:00 run moves on a week
  // to 30 May. Last-day rules find the end of the month anew, so after 30 April 22:00 the next run
  // is 31 May and not 30 May, and December rolls into January of the next year.
  const Case cases[] = {
      {"weekly Monday 10:00 on a Monday at 09:00: today", At(1994, 5, 23, 9, 0), SCH_kWeekly,
       [](Rules* r) { r->Weekly(1, 10, SCH_kFull); }, "1994-05-23 10:00 wd1", 0x01 | 0x80 | 0x08, 7, 0, 0},
      {"the same at 10:00: next Monday", At(1994, 5, 23, 10, 0), SCH_kWeekly,
       [](Rules* r) { r->Weekly(1, 10, SCH_kFull); }, "1994-05-30 10:00 wd1", 0x89, 7, 0, 0},
      {"the same at 11:30: next Monday", At(1994, 5, 23, 11, 30), SCH_kWeekly,
       [](Rules* r) { r->Weekly(1, 10, SCH_kDifferential); }, "1994-05-30 10:00 wd1", 0x01 | 0x80 | 0x20, 7, 0, 0},
      {"weekly Sunday on a Wednesday: four days on", At(1994, 5, 25, 12, 0), SCH_kWeekly,
       [](Rules* r) { r->Weekly(7, 22, SCH_kIncremental); }, "1994-05-29 22:00 wd0", 0x01 | 0x80 | 0x10, 7, 0, 0},
      {"monthly day 15 on 20 December: January of the next year", At(1994, 12, 20, 8, 0), SCH_kMonthly,
       [](Rules* r) { r->Monthly(28, SCH_kFull); }, "1995-01-15 22:00 wd0", 0x04 | 0x08, 0, 1, 0},
      {"monthly day 15 on the 15th before its time: today", At(1994, 6, 15, 8, 0), SCH_kMonthly,
       [](Rules* r) { r->Monthly(28, SCH_kFull); }, "1994-06-15 22:00 wd3", 0x0C, 0, 1, 0},
      {"monthly day 15 on the 15th after its time: next month", At(1994, 6, 15, 23, 0), SCH_kMonthly,
       [](Rules* r) { r->Monthly(28, SCH_kFull); }, "1994-07-15 22:00 wd5", 0x0C, 0, 1, 0},
      {"last day in February of 1996: the 29th", At(1996, 2, 10, 8, 0), SCH_kMonthly,
       [](Rules* r) { r->Monthly(42, SCH_kFull); }, "1996-02-29 22:00 wd4", 0x0C, 0, 1, 1},
      {"last day in April: the 30th", At(1994, 4, 2, 8, 0), SCH_kMonthly,
       [](Rules* r) { r->Monthly(42, SCH_kFull); }, "1994-04-30 22:00 wd6", 0x0C, 0, 1, 1},
      {"last day built after this month's last run: next month's", At(1994, 4, 30, 23, 0), SCH_kMonthly,
       [](Rules* r) { r->Monthly(42, SCH_kFull); }, "1994-05-31 22:00 wd2", 0x0C, 0, 1, 1},
      {"last day on 31 December after its time: January's", At(1994, 12, 31, 23, 0), SCH_kMonthly,
       [](Rules* r) { r->Monthly(42, SCH_kFull); }, "1995-01-31 22:00 wd2", 0x0C, 0, 1, 1},
      {"monthly Friday on a Monday: every week from this Friday", At(1994, 5, 23, 9, 0), SCH_kMonthly,
       [](Rules* r) { r->Monthly(5, SCH_kFull, 18, 30); }, "1994-05-27 18:30 wd5", 0x0C, 7, 0, 0},
      {"calendar 10 June at the default time", At(1994, 5, 23, 9, 0), SCH_kCalendar,
       [](Rules*) {
         SCH_tEditor& ed = *SCH_Editor();
         // The page has to be June before the cell is looked up, because a day's cell depends on
         // the weekday the month starts on. June 1994 starts on a Wednesday, so day 10 is cell 19:
         // seven header cells, three blanks, then nine earlier days.
         ed.page_month = 6;
         const int cell = SCH_CalendarCell(10);
         ed.cells[static_cast<size_t>(cell)].method = SCH_kFull;
         SCH_MakeCalendarRule(cell, true);
       },
       "1994-06-10 22:00 wd5", 0x02 | 0x08, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Editor(c.now, c.mode);
    c.make(this);
    const std::vector<JBM_tSchedule> e = Build();
    ASSERT_EQ(e.size(), 1u) << c.what;
    EXPECT_EQ(DateText(e[0].first_run), c.first_run) << c.what;
    EXPECT_EQ(e[0].first_run.seconds, 0) << c.what;
    EXPECT_EQ(uint32_t{e[0].flags}, c.flags) << c.what;
    EXPECT_EQ(e[0].repeat.day, c.repeat_days) << c.what;
    EXPECT_EQ(e[0].repeat.month, c.repeat_months) << c.what;
    EXPECT_EQ(e[0].repeat.years, 0) << c.what;
    EXPECT_EQ(uint32_t{e[0].last_day_of_month}, c.last_day) << c.what;
    EXPECT_EQ(uint32_t{e[0].value62}, 0u) << c.what;
    for (const ZNT_tDateTime& d : e[0].entries) EXPECT_EQ(d.seconds | d.day | d.dst, -1) << c.what;
  }
  // Calling front() is sound here although the vector is normally empty: gtest evaluates the
  // streamed message only when the check fails, and then there is at least one report.
  EXPECT_TRUE(t_reports.empty()) << t_reports.front();
}

TEST_F(Rules, WeeklyCellTimesByResolution) {
  struct Case {
    int column, r, time;
  };
  // Here r is the number of cells per two hours, so a cell lasts 120 / r minutes and the time is
  // written as hour * 100 + minute. Column 73 at r = 8 is 73 * 15 = 1095 minutes, which is 18:15,
  // or 1815.
  const Case cases[] = {{3, 1, 600}, {3, 8, 45}, {3, 2, 300}, {0, 2, 0}, {23, 2, 2300}, {95, 8, 2345}, {11, 1, 2200},
                        {73, 8, 1815}};
  for (const Case& c : cases) EXPECT_EQ(SCH_WeeklyCellTime(c.column, c.r), c.time) << c.column << " at " << c.r;
  // Monday's cell 3 as a rule: Two Hours gives 06:00, 15 Minutes 00:45.
  Editor(At(1994, 5, 23, 9, 0), SCH_kWeekly, 2);
  // An assertion and not an expectation, since the next lines follow the pointer of rule 1. Ids
  // start again at 1 after each call of Editor.
  ASSERT_GT(Weekly(1, 3, SCH_kFull), 0);
  EXPECT_EQ(SCH_FindRule(1)->time, 600);
  // Rules number weekdays from 1 for Sunday, so Monday is 2, while the entries built from them
  // number from 0 and call Monday 1. Mixing the two shifts a schedule by a day.
  EXPECT_EQ(SCH_FindRule(1)->weekday, 2);
  Editor(At(1994, 5, 23, 9, 0), SCH_kWeekly, 1);
  ASSERT_GT(Weekly(1, 3, SCH_kFull), 0);
  EXPECT_EQ(SCH_FindRule(1)->time, 45);
}

TEST_F(Rules, ThreeRulesGiveThreeEntriesInOrderAndDuplicatesOne) {
  Editor(At(1994, 5, 23, 9, 0), SCH_kWeekly, 0);
  Weekly(1, 20, SCH_kFull);           // Monday 20:00
  Weekly(3, 20, SCH_kIncremental);    // Wednesday
  Weekly(5, 21, SCH_kDifferential);   // Friday 21:00
  std::vector<JBM_tSchedule> e = Build();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(DateText(e[0].first_run), "1994-05-23 20:00 wd1");
  EXPECT_EQ(DateText(e[1].first_run), "1994-05-25 20:00 wd3");
  EXPECT_EQ(DateText(e[2].first_run), "1994-05-27 21:00 wd5");
  // 0x38 covers the three method bits, so kind and resolution do not disturb the comparison.
  EXPECT_EQ(e[0].flags & 0x38, 0x08u);
  EXPECT_EQ(e[1].flags & 0x38, 0x10u);
  EXPECT_EQ(e[2].flags & 0x38, 0x20u);
  // Building numbers the rules that are in use and stores the total in each: this one is 3 of 3. A
  // rule switched off as a duplicate takes no number, which is why rule 2 below is number 1.
  EXPECT_EQ(SCH_FindRule(3)->active, 3);
  EXPECT_EQ(SCH_FindRule(3)->total, 3);

  // Two identical rules (made from two cells of the Monthly grid's same day) give one entry;
  // the last of them stays.
  Editor(At(1994, 5, 23, 9, 0), SCH_kMonthly);
  Monthly(28, SCH_kFull);
  // Copied by value, so the second rule is alike in everything that decides its runs.
  // ScheduleAddRule puts it straight on cell 28 and gives it the next id, 2, whatever id the copy
  // carried.
  ScheduleRule copy = *SCH_FindRule(1);
  ASSERT_EQ(ScheduleAddRule(copy, 28), 2);
  EXPECT_TRUE(SCH_FindDuplicateRule(*SCH_FindRule(1)));
  e = Build();
  EXPECT_EQ(e.size(), 1u);
  // The dropped duplicate stays in the list with its method off, so its id can still be looked up.
  // Code that walks the list has to pass over such rules, as the tests' own loops do.
  EXPECT_EQ(SCH_FindRule(1)->method, SCH_kOff);
  EXPECT_EQ(SCH_FindRule(2)->method, SCH_kFull);
  EXPECT_EQ(SCH_FindRule(2)->active, 1);
  // Rules that differ only in the method are not duplicates; "any" month matches a month.
  ScheduleRule other = copy;
  // An id no rule in the list has, so the candidate cannot be taken for the stored rule it is
  // compared with. Rule 2 is the one live rule left to clash with.
  other.id = 99;
  other.method = SCH_kIncremental;
  EXPECT_FALSE(SCH_FindDuplicateRule(other));
  other.method = SCH_kFull;
  other.month = 6;
  EXPECT_TRUE(SCH_FindDuplicateRule(other));
}

TEST_F(Rules, ACellThatTakesAnotherMethodKeepsOneRule) {
  // A marked cell pressed with the other brush stays marked with the new method: its earlier
  // rule must not stay on beside the new one.
  Editor(At(1994, 5, 23, 9, 0), SCH_kWeekly, 0);
  // Both calls name cell 2 * 24 + 20 = 68. The second replaces the incremental rule, so the build
  // gives one entry with just the full bit 0x08.
  Weekly(2, 20, SCH_kIncremental);
  Weekly(2, 20, SCH_kFull);
  std::vector<JBM_tSchedule> e = Build();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].flags & 0x38, 0x08u);
  // Removing the mark switches the rule off.
  SCH_MakeWeeklyRule(2 * 24 + 20, false);
  EXPECT_EQ(SCH_ActiveRules(), 0);
}

TEST_F(Rules, OutOfRangeCellsMakeNoRule) {
  struct Case {
    int mode;
    std::function<int16_t()> make;
    const char* report;
  };
  // Each case falls just outside a grid. Cell 5 is in header row 0, which gives weekday 1; cell
  // 192 is one past the last Weekly cell, 191; Monthly cell 9 is between the weekdays and day 1
  // and gives 9 - 13 = -4; calendar cell 7 is three places before 1 June and gives -2.
  const Case cases[] = {
      {SCH_kWeekly, [] { return SCH_MakeWeeklyRule(5, true); }, "Invalid week day_of_week 1"},
      {SCH_kWeekly, [] { return SCH_MakeWeeklyRule(8 * 24, true); }, "ScheduleAddRule: pos 192 out of array bounds"},
      {SCH_kMonthly, [] { return SCH_MakeMonthlyRule(9, false, true); }, "Invalid year day_num -4"},
      {SCH_kMonthly, [] { return SCH_MakeMonthlyRule(-1, false, true); }, "ScheduleAddRule: pos -1 out of array bounds"},
      // June 1994 begins on a Wednesday: cell 7 lies before its first day.
      {SCH_kCalendar, [] { return SCH_MakeCalendarRule(7, true); }, "Invalid month day_num -2"},
  };
  for (const Case& c : cases) {
    SCH_tEditor& ed = Editor(At(1994, 6, 1, 9, 0), c.mode);
    // With a method in every cell, a refusal can only come from the position and not from a cell
    // that is off.
    for (SCH_tCell& cell : ed.cells) cell.method = SCH_kFull;
    t_reports.clear();
    EXPECT_EQ(c.make(), 0) << c.report;
    EXPECT_EQ(ed.count, 0) << c.report;
    EXPECT_EQ(t_reports, std::vector<std::string>{c.report});
  }
}

TEST_F(Rules, NoActiveRuleGivesAnEmptySubmittedArray) {
  SCH_tEditor& ed = Editor(At(1994, 5, 23, 9, 0), SCH_kMonthly, 1);
  // A kept schedule from before, so the test can see that building without an active rule clears
  // it away.
  BKP_Operation()->schedule.kept = BKP_NewEntryArray(2);
  Monthly(20, SCH_kFull);
  SCH_DeleteRule(1);
  // Building with nothing to schedule is a success and not an error. It leaves a submitted array
  // that exists but holds no entries, drops the kept one, and puts the editor back to Weekly at
  // One Hour from Monthly and index 1.
  EXPECT_TRUE(Build().empty());
  EXPECT_EQ(BKP_Operation()->schedule.kept, nullptr);
  EXPECT_NE(BKP_Operation()->schedule.submitted, nullptr);
  // Without entries the job still counts as one record. With entries the number follows them, as
  // in the dialog test that ends with six.
  EXPECT_EQ(BKP_ScheduledRecordCount(), 1u);
  EXPECT_EQ(ed.mode, SCH_kWeekly);
  EXPECT_EQ(ed.resolution, 0);
}

// Built entries opened again give the same rules and marks.
TEST_F(Rules, EntriesTurnBackIntoRulesAndMarks) {
  struct Case {
    const char* what;
    int mode, resolution;
    std::function<void(Rules*)> make;
    std::vector<int> marked;
  };
  // Marks are listed as indexes into the whole grid: at 15 Minutes Monday 18:15 is 96 + 73 = 169
  // and Sunday 00:45 is 7 * 96 + 3 = 675. They must be in rising order, since the loop below
  // collects them by walking the cells.
  const Case cases[] = {
      {"weekly at 15 minutes", SCH_kWeekly, 1,
       [](Rules* r) {
         r->Weekly(1, 73, SCH_kFull);          // Monday 18:15
         r->Weekly(7, 3, SCH_kIncremental);    // Sunday 00:45
       },
       {96 + 73, 7 * 96 + 3}},
      {"weekly at two hours", SCH_kWeekly, 2, [](Rules* r) { r->Weekly(6, 11, SCH_kFull); }, {6 * 12 + 11}},
      {"monthly weekday, day and last day", SCH_kMonthly, 0,
       [](Rules* r) {
         r->Monthly(1, SCH_kFull, 7, 30);
         r->Monthly(14, SCH_kIncremental);
         r->Monthly(42, SCH_kFull);
       },
       {1, 14, 42}},
  };
  for (const Case& c : cases) {
    Editor(At(1994, 5, 23, 9, 0), c.mode, c.resolution);
    c.make(this);
    const std::vector<JBM_tSchedule> built = Build();
    ASSERT_EQ(built.size(), c.marked.size()) << c.what;
    std::vector<ScheduleRule> before;
    // Loading replaces the rule list, so the rules are copied out first. The next pointers inside
    // the copies must not be followed afterwards.
    for (const ScheduleRule* r = SCH_Editor()->head; r != nullptr; r = r->next) before.push_back(*r);
    // Mode, resolution and the mode passed to SCH_LoadSchedule are not taken from the case, so a
    // match afterwards shows that the flags in the entries decided them. The entries are found
    // because the build left a copy in schedule.kept.
    SCH_Editor()->mode = SCH_kCalendar;   // the entries settle the mode
    SCH_Editor()->resolution = 0;
    SCH_LoadSchedule(0, SCH_kWeekly, false);
    const SCH_tEditor& ed = *SCH_Editor();
    EXPECT_EQ(ed.mode, c.mode) << c.what;
    EXPECT_EQ(ed.resolution, c.resolution) << c.what;
    std::vector<int> marked;
    for (size_t i = 0; i < ed.cells.size(); ++i)
      if (ed.cells[i].marked) marked.push_back(static_cast<int>(i));
    EXPECT_EQ(marked, c.marked) << c.what;
    std::vector<ScheduleRule> after;
    for (const ScheduleRule* r = ed.head; r != nullptr; r = r->next) after.push_back(*r);
    ASSERT_EQ(after.size(), before.size()) << c.what;
    // Compared position by position, so the order of the rules has to survive the round trip as
    // well as their values.
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].method, before[i].method) << c.what << " " << i;
      EXPECT_EQ(after[i].weekday, before[i].weekday) << c.what << " " << i;
      EXPECT_EQ(after[i].day, before[i].day) << c.what << " " << i;
      EXPECT_EQ(after[i].time, before[i].time) << c.what << " " << i;
    }
  }
}

TEST_F(Rules, KeptCalendarScheduleShowsItsPageOrIsDroppedOnceLapsed) {
  Editor(At(1994, 5, 23, 9, 0), SCH_kCalendar);
  SCH_Editor()->page_month = 7;
  // The grid is July's from here on: the 1st is a Friday, so the 4th is cell 7 + 5 + 3 = 15. Each
  // day gets a rule of its own, which builds into an entry of its own.
  for (const int day : {4, 20}) {
    const int cell = SCH_CalendarCell(day);
    SCH_Editor()->cells[static_cast<size_t>(cell)].method = SCH_kFull;
    SCH_MakeCalendarRule(cell, true);
  }
  ASSERT_EQ(Build().size(), 2u);
  // Opened again in June: the page is July's, with both days marked.
  t_server_now = At(1994, 6, 2, 9, 0);
  SCH_LoadSchedule(0, SCH_kWeekly, false);
  const SCH_tEditor& ed = *SCH_Editor();
  EXPECT_EQ(ed.mode, SCH_kCalendar);
  // The page follows the kept entries and not the clock, which is in June at this point.
  EXPECT_EQ(ed.page_month, 7);
  EXPECT_EQ(SCH_ActiveRules(), 2);
  EXPECT_TRUE(ed.cells[static_cast<size_t>(SCH_CalendarCell(4))].marked);
  EXPECT_TRUE(ed.cells[static_cast<size_t>(SCH_CalendarCell(20))].marked);
  EXPECT_EQ(SCH_FindCalendarRuleMethod(20, 7, 1994), SCH_kFull);
  // After 4 July has passed the whole kept schedule goes and the editor starts empty.
  t_server_now = At(1994, 7, 5, 9, 0);
  // One date in the past is enough to drop everything: 20 July is still ahead on 5 July, yet its
  // entry goes too and the mode falls back to Weekly.
  SCH_LoadSchedule(0, SCH_kWeekly, false);
  EXPECT_EQ(SCH_ActiveRules(), 0);
  EXPECT_EQ(BKP_EntryCount(BKP_Operation()->schedule.kept), 0);
  EXPECT_EQ(SCH_Editor()->mode, SCH_kWeekly);
}

// Entries come back from stored jobs and templates: those that name no real day make no rule.
TEST_F(Rules, StoredEntriesOutsideTheirRangesMakeNoRule) {
  struct Case {
    const char* what;
    uint32_t flags, last_day;
    // month0 counts from 0 as the stored entry does: 5 is June, 6 is July, and 13 would be a
    // fourteenth month.
    int month0, day, hour, weekday, repeat_days, repeat_months;
    int rules;
    uint16_t kept_after;
  };
  // rules and kept_after together tell two outcomes apart. A calendar entry without a real date
  // and time takes the kept array with it, so 0 entries remain. A weekly or monthly entry out of
  // range just makes no rule and stays kept, so 1 remains.
  const Case cases[] = {
      {"calendar in month 14: the schedule is dropped", 0x0A, 0, 13, 10, 22, 0, 0, 0, 0, 0},
      {"calendar on 31 June: dropped", 0x0A, 0, 5, 31, 22, 0, 0, 0, 0, 0},
      {"calendar at 25:00: dropped", 0x0A, 0, 6, 10, 25, 0, 0, 0, 0, 0},
      {"calendar on 10 July: kept", 0x0A, 0, 6, 10, 22, 0, 0, 0, 1, 1},
      {"weekly on weekday 9", 0x89, 0, 5, 27, 10, 9, 7, 0, 0, 1},
      {"weekly at -3 hours", 0x89, 0, 5, 27, -3, 2, 7, 0, 0, 1},
      {"monthly weekday 7", 0x0C, 0, 5, 27, 10, 7, 7, 0, 0, 1},
      {"monthly day 40", 0x0C, 0, 5, 40, 10, 0, 0, 1, 0, 1},
      {"monthly last day", 0x0C, 1, 5, 30, 10, 0, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    // The clock stands before the dates used in the calendar cases, so an entry that is dropped
    // goes because of its values and not because it has lapsed.
    Editor(At(1994, 5, 23, 9, 0));
    JBM_tSchedule e{};
    e.flags = c.flags;
    e.last_day_of_month = c.last_day;
    e.first_run.years = 94;
    e.first_run.month = static_cast<int16_t>(c.month0);
    e.first_run.day = static_cast<int16_t>(c.day);
    e.first_run.hours = static_cast<int16_t>(c.hour);
    e.first_run.weekday = static_cast<int16_t>(c.weekday);
    e.repeat.day = static_cast<int16_t>(c.repeat_days);
    e.repeat.month = static_cast<int16_t>(c.repeat_months);
    BKP_Operation()->schedule.kept = BKP_NewEntryArray(1);
    BKP_PutEntry(BKP_Operation()->schedule.kept, 0, e);
    SCH_LoadSchedule(0, SCH_kWeekly, false);
    EXPECT_EQ(SCH_ActiveRules(), c.rules) << c.what;
    EXPECT_EQ(BKP_EntryCount(BKP_Operation()->schedule.kept), c.kept_after) << c.what;
  }
}

TEST_F(Rules, CalendarHorizonRollsWithTheYear) {
  // From today to the horizon (27 years on, within what calendar seconds hold).
  Editor(At(1994, 5, 23, 9, 0), SCH_kCalendar);
  // 1994 + 27 = 2021. The horizon is the first year left out: the day map ends before 1 January
  // 2021, and the last page that can be shown is December 2020. From 2026 the same sum would give
  // 2053, and it is held at 2038.
  EXPECT_EQ(SCH_HorizonYear(), 2021);
  EXPECT_EQ(SCH_DayMapSize(), SCH_DayOffset(2021, 1, 1));
  EXPECT_GT(SCH_DayMapSize(), 9000);
  Editor(At(2026, 12, 27, 9, 0), SCH_kCalendar);
  EXPECT_EQ(SCH_HorizonYear(), 2038);
  EXPECT_EQ(SCH_DayMapSize(), SCH_DayOffset(2038, 1, 1));
  EXPECT_GT(SCH_DayMapSize(), 0);
  // A rule far ahead still gets its slot.
  SCH_Editor()->page_year = 2037;
  SCH_Editor()->page_month = 12;
  const int cell = SCH_CalendarCell(31);
  SCH_Editor()->cells[static_cast<size_t>(cell)].method = SCH_kFull;
  const int16_t id = SCH_MakeCalendarRule(cell, true);
  ASSERT_GT(id, 0);
  // 31 December 2037 is the last slot of the map, one below SCH_DayMapSize(), so an error of one
  // in either function shows up here.
  EXPECT_EQ(SCH_Editor()->day_map[static_cast<size_t>(SCH_DayOffset(2037, 12, 31))], id);
  EXPECT_EQ(Build().size(), 1u);
}

TEST_F(Rules, QuickSchedulesInEachMode) {
  struct Rule {
    int weekday, day, time;
    int16_t method;
    // Needed to compare whole vectors of rules. It covers the four fields that set a run; kind and
    // id are left out because the modes share these expected lists.
    bool operator==(const Rule& o) const {
      return weekday == o.weekday && day == o.day && time == o.time && method == o.method;
    }
  };
  struct Case {
    const char* what;
    int mode, resolution, preset;
    std::vector<Rule> rules;
  };
  // Weekdays 2 to 6 are Monday to Friday, and method 1 is the full backup at 18:00. mf_both adds
  // five partial runs at 12:00 after them; the order counts, since the vectors are compared item
  // by item.
  const std::vector<Rule> mf_full = {{2, 0, 1800, 1}, {3, 0, 1800, 1}, {4, 0, 1800, 1}, {5, 0, 1800, 1}, {6, 0, 1800, 1}};
  std::vector<Rule> mf_both = mf_full;
  for (int d = 2; d <= 6; ++d) mf_both.push_back({d, 0, 1200, 2});
  // Friday has the full backup and comes first; the partial ones run Monday to Thursday, so no day
  // has both.
  const std::vector<Rule> fri_mon_thu = {{6, 0, 1800, 1}, {2, 0, 1200, 2}, {3, 0, 1200, 2}, {4, 0, 1200, 2},
                                         {5, 0, 1200, 2}};
  const Case cases[] = {
      {"weekly daily full", SCH_kWeekly, 0, 0, mf_full},
      {"weekly daily full and partial", SCH_kWeekly, 0, 1, mf_both},
      {"weekly full at 15 minutes: Friday 18:00 only", SCH_kWeekly, 1, 2, {{6, 0, 1800, 1}}},
      {"weekly full, daily partial", SCH_kWeekly, 2, 3, fri_mon_thu},
      {"monthly daily full", SCH_kMonthly, 0, 0, mf_full},
      {"monthly daily full and partial is not offered", SCH_kMonthly, 0, 1, {}},
      {"monthly weekly full", SCH_kMonthly, 0, 2, {{6, 0, 1800, 1}}},
      {"monthly weekly full, daily partial", SCH_kMonthly, 0, 3, fri_mon_thu},
  };
  for (const Case& c : cases) {
    Editor(At(1994, 5, 23, 9, 0), c.mode, c.resolution);
    // Just the choice is filled in below. The expected 18:00 and 12:00 are therefore the times a
    // quick schedule has when nobody has typed others.
    SCH_tQuickRequest q;
    q.accepted = 1;
    q.preset = static_cast<int16_t>(c.preset);
    SCH_ApplyQuickSchedule(q);
    std::vector<Rule> got;
    for (const ScheduleRule* r = SCH_Editor()->head; r != nullptr; r = r->next)
      if (r->method != SCH_kOff) got.push_back({r->weekday, r->day, r->time, r->method});
    EXPECT_TRUE(got == c.rules) << c.what << ": " << got.size() << " rules";
  }
  // The "M-F" cell shows the Monday-to-Friday marks of the daily presets.
  Editor(At(1994, 5, 23, 9, 0), SCH_kWeekly, 0);
  SCH_tQuickRequest q;
  q.accepted = 1;
  q.preset = 1;
  SCH_ApplyQuickSchedule(q);
  // Cells 18 and 12 lie in row 0, the header, at 18:00 and 12:00. They are marked because all five
  // days below them are, and they add no rule of their own.
  EXPECT_TRUE(SCH_Editor()->cells[18].marked);
  EXPECT_EQ(SCH_Editor()->cells[18].method, SCH_kFull);
  EXPECT_TRUE(SCH_Editor()->cells[12].marked);
  // Calendar: every Friday of the page that is still ahead, at the full start time.
  Editor(At(1994, 5, 23, 9, 0), SCH_kCalendar);
  q.preset = 2;
  SCH_ApplyQuickSchedule(q);
  std::vector<int> days;
  // Packs day and time into one number: the 27th at 18:00 gives 27 * 10000 + 1800 = 271800.
  for (const ScheduleRule* r = SCH_Editor()->head; r != nullptr; r = r->next) days.push_back(r->day * 10000 + r->time);
  EXPECT_EQ(days, (std::vector<int>{271800})) << "6, 13 and 20 May are past; 27 May is the last Friday";
  EXPECT_EQ(SCH_Editor()->default_time, 1800);
}

TEST_F(Rules, WeeklyScrollingAndTheVisibleCells) {
  struct Case {
    int resolution, from, action, pos, to;
  };
  // Twelve columns are visible, so the last possible first hour depends on the resolution: 24 - 12
  // = 12 at One Hour, 24 - 3 = 21 at 15 Minutes, and 0 at Two Hours, where the whole day fits. A
  // page is the visible span, so 15 Minutes goes from 8 to 11, and a thumb position of 30 stops at
  // 12.
  const Case cases[] = {
      {0, 8, xvt::SC_LINE_DOWN, 0, 9},   {0, 8, xvt::SC_PAGE_DOWN, 0, 12}, {0, 12, xvt::SC_LINE_DOWN, 0, 12},
      {0, 2, xvt::SC_PAGE_UP, 0, 0},     {0, 8, xvt::SC_THUMB, 30, 12},    {1, 8, xvt::SC_PAGE_DOWN, 0, 11},
      {1, 20, xvt::SC_PAGE_DOWN, 0, 21}, {1, 8, xvt::SC_THUMBTRACK, 21, 21}, {2, 0, xvt::SC_LINE_DOWN, 0, 0},
  };
  for (const Case& c : cases) {
    SCH_tEditor& ed = Editor(At(1994, 5, 23, 9, 0), SCH_kWeekly, c.resolution);
    ed.first_hour = c.from;
    SCH_ScrollWeekly(c.action, c.pos);
    EXPECT_EQ(ed.first_hour, c.to) << c.resolution << " from " << c.from << " action " << c.action;
  }
  // Visible (row, column) to the array: One Hour from 08:00, 15 Minutes from 21:00, Two Hours whole.
  SCH_tEditor& ed = Editor(At(1994, 5, 23, 9, 0), SCH_kWeekly, 0);
  // A visible index counts 12 cells to a row from the first hour shown; the array index counts the
  // full row. Visible 12 is Monday's first column, 08:00, which is cell 24 + 8 = 32.
  EXPECT_EQ(SCH_ConvertPoint(12 + 0), 24 + 8);
  EXPECT_EQ(SCH_ConvertPoint(7 * 12 + 11), 7 * 24 + 19);
  Editor(At(1994, 5, 23, 9, 0), SCH_kWeekly, 1).first_hour = 21;
  // At four cells an hour, 21:00 is column 84; eleven more give 95, the last quarter hour of
  // Friday.
  EXPECT_EQ(SCH_ConvertPoint(5 * 12 + 11), 5 * 96 + 84 + 11);
  Editor(At(1994, 5, 23, 9, 0), SCH_kWeekly, 2);
  EXPECT_EQ(SCH_ConvertPoint(40), 40);
  (void)ed;
  EXPECT_TRUE(t_reports.empty());
}

TEST_F(Rules, CalendarPagesScrollWithinTheHorizonAndShowTheirRules) {
  SCH_tEditor& ed = Editor(At(1994, 5, 23, 9, 0), SCH_kCalendar);
  // A rule on 4 July: not on May's page, marked on July's.
  SCH_ScrollCalendar(2);
  EXPECT_EQ(ed.page_month, 7);
  // Looked up once July is the page; the same day on another page can have another index, which is
  // why the later checks call SCH_CalendarCell again and do not keep this one.
  const int cell = SCH_CalendarCell(4);
  ed.cells[static_cast<size_t>(cell)].method = SCH_kIncremental;
  ed.cells[static_cast<size_t>(cell)].marked = 1;
  ASSERT_GT(SCH_MakeCalendarRule(cell, true), 0);
  SCH_ScrollCalendar(-2);
  EXPECT_EQ(ed.page_month, 5);
  // Scrolling refills the cells for the new page, so a mark shows on its own month only, while the
  // rule itself stays in the list.
  for (const SCH_tCell& c : ed.cells) EXPECT_FALSE(c.marked);
  SCH_ScrollCalendar(2);
  EXPECT_TRUE(ed.cells[static_cast<size_t>(SCH_CalendarCell(4))].marked);
  EXPECT_EQ(ed.cells[static_cast<size_t>(SCH_CalendarCell(4))].method, SCH_kIncremental);
  // Not before this month, not past December of the horizon's last year.
  SCH_ScrollCalendar(-100);
  EXPECT_EQ(ed.page_month, 5);
  EXPECT_EQ(ed.page_year, 1994);
  SCH_ScrollCalendar(100000);
  EXPECT_EQ(ed.page_month, 12);
  EXPECT_EQ(ed.page_year, 2020);
  // Switching a calendar cell off finds its rule through the day map.
  SCH_ScrollCalendar(-(2020 - 1994) * 12 - 5);
  // December 2020 back by 26 * 12 + 5 = 317 months is July 1994, where the rule made above is
  // marked again.
  EXPECT_EQ(ed.page_month, 7);
  SCH_MakeCalendarRule(SCH_CalendarCell(4), false);
  EXPECT_EQ(SCH_ActiveRules(), 0);
}

TEST_F(Rules, OutOfMemoryIsReportedAndLeavesNoHalfBuiltSchedule) {
  Editor(At(1994, 5, 23, 9, 0), SCH_kWeekly, 0);
  Weekly(1, 20, SCH_kFull);
  t_allocs_left = 0;
  EXPECT_EQ(Weekly(2, 20, SCH_kFull), 0);
  // The rule that found no memory is reported once and leaves no trace: the count stays at the one
  // rule made before.
  EXPECT_EQ(t_reports, std::vector<std::string>{"report 2817 title 45"});
  EXPECT_EQ(SCH_Editor()->count, 1);
  // The new entry array cannot be had: the job is left without submitted entries.
  BKP_Operation()->schedule.submitted = BKP_NewEntryArray(3);
  t_reports.clear();
  int count = 0;
  EXPECT_FALSE(SCH_BuildScheduleEntries(&count));
  EXPECT_EQ(BKP_Operation()->schedule.submitted, nullptr);
  EXPECT_EQ(t_reports, std::vector<std::string>{"report 2817 title 45"});
  // The copy kept as the loaded entries cannot be had: reported, the build fails.
  t_allocs_left = 1;
  // The single allocation still allowed goes to the submitted array and the copy for schedule.kept
  // finds none. So the build returns false although submitted is complete with its one entry;
  // callers have to go by the result.
  t_reports.clear();
  EXPECT_FALSE(SCH_BuildScheduleEntries(&count));
  EXPECT_EQ(BKP_EntryCount(BKP_Operation()->schedule.submitted), 1);
  EXPECT_EQ(BKP_Operation()->schedule.kept, nullptr);
  EXPECT_EQ(t_reports, std::vector<std::string>{"report 2817 title 45"});
}

// --- The dialog in the console ----------------------------------------------------------------

constexpr net::NetworkNumber kNet = net::NetworkNumber::FromU32(0x10);
constexpr char kExe[] = "C:\\KV\\KVADMIN.EXE";

std::vector<win::MessageBoxRecord> Boxes() { return win::MessageBoxLog(); }

// The console on a workstation beside the file server with the stand-in, attached as the
// supervisor; the body runs with the console up.
class Console {
 public:
  // seed_ is declared ahead of trace_, so it has its value by the time trace_ is built from it.
  // The folders stand for drive C of the workstation and have to exist before Run starts the
  // machine.
  Console() : seed_(sim::testing::TestSeed(30)), trace_(seed_) {
    fs::create_directories(dir_.File("C/KV"));
    fs::create_directories(dir_.File("C/WINDOWS"));
  }
  const sim::testing::TempFolder& dir() const { return dir_; }
  uint64_t seed() const { return seed_; }

  // Starts a fresh network, file server and workstation for the test. The body runs outside the
  // console's own task, so windows are driven by scripts, and calls that create windows or move
  // the focus go through InTask or a Helper.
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
    // Set by the last steps of on_started. Without the check after RunUntil, a session that ended
    // early or ran into the time limit could pass without having tested anything.
    bool done = false;
    s.win.on_started = [&] {
      EXPECT_TRUE(win::WaitFromOutside([] { return win::FindWindow("NLSTART", nullptr) != 0; }, sim::Sec(60)));
      // A new script may start only once the previous one has finished, so this waits for the
      // Attach dialog and for an idle script before it clicks.
      EXPECT_TRUE(win::WaitFromOutside([] { return ATT_Dialog() != 0 && win::ScriptFinished(); }, sim::Sec(120)));
      StartSteps(win::Script().Click(1));
      EXPECT_TRUE(win::WaitFromOutside([] { return SHL_IsAttached() && ATT_Dialog() == 0; }, sim::Sec(120)))
          << "seed " << seed_;
      // Without an attachment the body is left out, but the console is still closed and the
      // session ended, so the world can stop instead of running on to its limit.
      if (SHL_IsAttached()) body();
      EXPECT_TRUE(QuitConsole());
      done = true;
      if (win::SessionRunning()) win::EndSession();
    };
    boot::Workstation ws(world, &inet, std::move(s));
    ASSERT_TRUE(ws.ok()) << ws.status();
    // The limit is in simulated time: 36000 seconds, or ten hours.
    world.RunUntil([&] { return ws.finished(); }, world.Now() + sim::Sec(36000));
    EXPECT_TRUE(done) << "the test body did not finish; seed " << seed_;
  }

 private:
  uint64_t seed_;
  sim::testing::SeedTrace trace_;
  sim::testing::TempFolder dir_;
};

// Backup > Schedule, as the menu gives it; waits for the dialog.
bool OpenScheduling() {
  // Posted and not sent, so the call returns at once and the wait below can let the console run. A
  // true result means that the dialog exists, is registered and has no script steps outstanding;
  // the tests click straight away on the strength of that.
  win::PostMessage(TaskHwnd(), win::WM_COMMAND, 1062, 0);
  return win::WaitFromOutside(
      [] { return SCH_Dialog() != 0 && GUI_IsRegistered(SCH_Dialog()) && win::ScriptFinished(); }, sim::Sec(60));
}

// The screen point at the centre of a visible cell.
win::POINT CellPoint(int visible) {
  // The index counts what is on screen, twelve to a row in the Weekly grid, and not the position
  // in SCH_tEditor::cells. Script clicks need screen coordinates, hence the conversion from the
  // dialog's client area.
  const xvt::Rect r = SCH_VisibleCellRect(visible);
  win::POINT p{static_cast<int16_t>((r.left + r.right) / 2), static_cast<int16_t>((r.top + r.bottom) / 2)};
  win::ClientToScreen(xvt::NativeHandle(SCH_Dialog()), &p);
  return p;
}

// Lists the rules in use, in list order, as kind, method, weekday, day and time: "k0 m4 w2 d0
// 1000" is a weekly differential on Monday at 10:00. Rules that are switched off stay in the list
// and are passed over.
std::vector<std::string> ActiveRules() {
  std::vector<std::string> out;
  for (const ScheduleRule* r = SCH_Editor()->head; r != nullptr; r = r->next) {
    if (r->method == SCH_kOff) continue;
    char text[48];
    std::snprintf(text, sizeof text, "k%d m%d w%d d%d %04d", r->kind, r->method, r->weekday, r->day, r->time);
    out.push_back(text);
  }
  return out;
}

TEST(KvAdminSchedule, WeeklyDialogMarksMondayToFridayFromTheHeader) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(OpenScheduling());
    const xvt::WINDOW d = SCH_Dialog();
    EXPECT_EQ(xvt::GetTitle(d), "Scheduling");
    EXPECT_EQ(std::string(GUI_StatusPaneText(0)), "Select scheduling type");
    EXPECT_EQ(xvt::ListCount(xvt::GetControl(d, SCH_kModeList)), 3);
    EXPECT_EQ(xvt::ListGet(xvt::GetControl(d, SCH_kResolutionList), 1), "15 Minutes");
    EXPECT_EQ(xvt::ListFirstSelected(xvt::GetControl(d, SCH_kModeList)), 0);
    EXPECT_EQ(xvt::GetTitle(xvt::GetControl(d, SCH_kPartialLabel)), "Differential");
    EXPECT_EQ(xvt::GetTitle(xvt::GetControl(d, SCH_kTimeField)), "10:00 pm");
    EXPECT_EQ(SCH_Editor()->first_hour, 8);
    // The "M-F" cell of the 10:00 column (the third visible column from 08:00).
    const win::POINT p = CellPoint(2);
    StartSteps(win::Script().ClickAt(p.x, p.y).Wait(50));
    ASSERT_TRUE(Done());
    EXPECT_EQ(ActiveRules(), (std::vector<std::string>{"k0 m4 w2 d0 1000", "k0 m4 w3 d0 1000", "k0 m4 w4 d0 1000",
                                                       "k0 m4 w5 d0 1000", "k0 m4 w6 d0 1000"}))
        << "five rules and none for the header; seed " << c.seed();
    EXPECT_TRUE(SCH_Editor()->cells[10].marked);
    // A full mark on Saturday at 14:00 beside them (F takes the full brush).
    InTask([] { xvt::SetFocusWin(xvt::GetControl(SCH_Dialog(), 1)); });
    // Row 6 is Saturday, and the seventh visible column from 08:00 is 14:00.
    const win::POINT sat = CellPoint(6 * 12 + 6);
    StartSteps(win::Script().Type("f").ClickAt(sat.x, sat.y).Wait(50));
    ASSERT_TRUE(Done());
    EXPECT_EQ(ActiveRules().size(), 6u);
    EXPECT_EQ(ActiveRules().back(), "k0 m1 w7 d0 1400");
    console_test::ExpectScreen(c.dir().File("kvadmin_scheduling_weekly.png"),
                               std::string(KV_ADMIN_GOLDEN) + "/kvadmin_scheduling_weekly.png");
    StartSteps(win::Script().Click(1));
    EXPECT_TRUE(win::WaitFromOutside([] { return SCH_Dialog() == 0; }, sim::Sec(60)));
    EXPECT_EQ(BKP_EntryCount(BKP_Operation()->schedule.submitted), 6);
    EXPECT_EQ(BKP_Operation()->record_count, 6u);
    EXPECT_EQ(BKP_Operation()->changed, 1);
  });
}

win::POINT ControlPoint(int id) {
  const xvt::Rect r = xvt::GetOuterRect(xvt::GetControl(SCH_Dialog(), id));
  win::POINT p{static_cast<int16_t>((r.left + r.right) / 2), static_cast<int16_t>((r.top + r.bottom) / 2)};
  win::ClientToScreen(xvt::NativeHandle(SCH_Dialog()), &p);
  return p;
}

// A click whose press puts up a box: the box is answered before the release.
win::Script ClickAnswered(win::POINT p, const char* answer) {
  win::Script s;
  s.ClickAt(p.x, p.y);
  // Relies on ClickAt adding the release as its last step. The steps press, release become press,
  // answer, release; in the old order the release would be played while the box is still waiting
  // for its answer.
  const win::ScriptStep release = s.steps.back();
  s.steps.pop_back();
  s.Answer(answer);
  s.steps.push_back(release);
  return s.Wait(50);
}

// The log grows for the whole session, so a test notes its length first and then reads the first
// box added after that point. Without a new box the result is a text that matches no expected
// message.
std::string BoxAfter(size_t before) { return Boxes().size() > before ? Boxes()[before].text : std::string("(no box)"); }

TEST(KvAdminSchedule, TheRuleLimitAndTheModeQuestion) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(OpenScheduling());
    SCH_tEditor& ed = *SCH_Editor();
    // 80 rules: Monday to Thursday, the first 20 hours.
    for (int row = 1; row <= 4; ++row) {
      // Four days of 20 hours make exactly 80. The rules are made directly instead of with 80
      // clicks; marked and method are set as a click would leave them, so the later clicks see
      // ordinary marked cells.
      for (int col = 0; col < 20; ++col) {
        SCH_tCell& cell = ed.cells[static_cast<size_t>(row * 24 + col)];
        cell.marked = 1;
        cell.method = SCH_kFull;
        SCH_MakeWeeklyRule(row * 24 + col, true);
      }
    }
    ASSERT_EQ(SCH_ActiveRules(), 80);
    // The 81st mark (Sunday at 08:00) is refused.
    size_t before = Boxes().size();
    // Visible cell 84 is Sunday at 08:00, which is cell 7 * 24 + 8 = 176 in the array.
    win::POINT p = CellPoint(7 * 12);
    StartSteps(ClickAnswered(p, "OK"));
    ASSERT_TRUE(Done());
    EXPECT_EQ(win::ScriptFailure(), "");
    EXPECT_EQ(BoxAfter(before),
              "The Maximum number of jobs that can be scheduled in one run has been exceeded. If you require more, "
              "submit the current jobs and run through the scheduling process again.");
    EXPECT_EQ(SCH_ActiveRules(), 80);
    EXPECT_FALSE(ed.cells[7 * 24 + 8].marked);
    // At the limit a marked cell still takes the brush's method (one rule for it, not two), and
    // a second press unmarks it (Monday 08:00).
    ASSERT_EQ(ed.brush, SCH_kDifferential);
    // Monday 08:00 holds a full rule and the brush is differential, so the first press swaps the
    // method and the total stays at 80. On the second press the methods agree, which removes the
    // mark and leaves 79.
    p = CellPoint(12);
    StartSteps(win::Script().ClickAt(p.x, p.y).Wait(50));
    ASSERT_TRUE(Done());
    EXPECT_EQ(SCH_ActiveRules(), 80);
    EXPECT_TRUE(ed.cells[24 + 8].marked);
    ASSERT_NE(SCH_FindRule(ed.cells[24 + 8].rule), nullptr);
    EXPECT_EQ(SCH_FindRule(ed.cells[24 + 8].rule)->method, SCH_kDifferential);
    StartSteps(win::Script().ClickAt(p.x, p.y).Wait(50));
    ASSERT_TRUE(Done());
    EXPECT_EQ(SCH_ActiveRules(), 79);
    EXPECT_FALSE(ed.cells[24 + 8].marked);

    // Another mode while rules are active asks first; No keeps the Weekly grid and its marks.
    const xvt::WINDOW modes = xvt::GetControl(SCH_Dialog(), SCH_kModeList);
    // Button 2 of the question is No and button 1 is Yes. After No the list has to jump back to
    // Weekly as well, or it would show a mode the grid is not in.
    StartSteps(win::Script().Select(SCH_kModeList, "Calendar").Wait(100).Click(2).Wait(50));
    ASSERT_TRUE(Done());
    EXPECT_EQ(win::ScriptFailure(), "");
    EXPECT_EQ(SCH_LastChangeAnswer(), 2);
    EXPECT_EQ(ed.mode, SCH_kWeekly);
    EXPECT_EQ(xvt::ListFirstSelected(modes), 0);
    EXPECT_EQ(SCH_ActiveRules(), 79);
    StartSteps(win::Script().Select(SCH_kModeList, "Calendar").Wait(100).Click(1).Wait(50));
    ASSERT_TRUE(Done());
    EXPECT_EQ(SCH_LastChangeAnswer(), 1);
    EXPECT_EQ(ed.mode, SCH_kCalendar);
    EXPECT_EQ(xvt::ListFirstSelected(modes), 1);
    EXPECT_EQ(SCH_ActiveRules(), 0);
    // Seven rows of seven: the weekday header and six weeks, enough for a month that starts late
    // in a week.
    EXPECT_EQ(ed.cells.size(), 49u);
    // Each minute the title shows the server's date and time.
    EXPECT_TRUE(win::WaitFromOutside([] { return xvt::GetTitle(SCH_Dialog()) != "Scheduling"; }, sim::Sec(70)));
    // Compares the beginning only, since the time of day that follows the date is not fixed. The
    // 70 seconds above cover one full minute wherever in a minute the wait starts.
    EXPECT_EQ(xvt::GetTitle(SCH_Dialog()).rfind("Scheduling - 05/27/94", 0), 0u) << xvt::GetTitle(SCH_Dialog());
    StartSteps(win::Script().Click(2));
    EXPECT_TRUE(win::WaitFromOutside([] { return SCH_Dialog() == 0; }, sim::Sec(60)));
    EXPECT_EQ(BKP_EntryCount(BKP_Operation()->schedule.submitted), 0);
  });
}

TEST(KvAdminSchedule, CalendarPastDaysAndQuickSchedulePresets) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(OpenScheduling());
    StartSteps(win::Script().Select(SCH_kModeList, "Calendar").Wait(50));
    ASSERT_TRUE(Done());
    SCH_tEditor& ed = *SCH_Editor();
    ASSERT_EQ(ed.mode, SCH_kCalendar);
    const int today = ed.today.day;
    // The next step clicks the day before today, which must be on the same page; on the 1st there
    // would be no cell for it.
    ASSERT_GT(today, 1) << "the world starts late in a month";
    // Yesterday is refused; tomorrow is marked at the default start time.
    size_t before = Boxes().size();
    win::POINT p = CellPoint(SCH_CalendarCell(today - 1));
    StartSteps(ClickAnswered(p, "OK"));
    ASSERT_TRUE(Done());
    EXPECT_EQ(win::ScriptFailure(), "");
    EXPECT_EQ(BoxAfter(before), "The Date and/or Time you are requesting is in the past !");
    EXPECT_EQ(SCH_ActiveRules(), 0);
    // The Time field sets the time of the marks made after it.
    InTask([] {
      const xvt::WINDOW field = xvt::GetControl(SCH_Dialog(), SCH_kTimeField);
      xvt::SetFocusWin(field);
      // Selects the whole field, so the typed text replaces the old time instead of being added to
      // it.
      xvt::SetSelection(field, 0, 32767);
    });
    StartSteps(win::Script().Type("7:30 pm").Wait(50));
    ASSERT_TRUE(Done());
    EXPECT_EQ(ed.default_time, 1930) << xvt::GetTitle(xvt::GetControl(SCH_Dialog(), SCH_kTimeField));
    p = CellPoint(SCH_CalendarCell(today + 1));
    StartSteps(win::Script().ClickAt(p.x, p.y).Wait(50));
    ASSERT_TRUE(Done());
    ASSERT_EQ(SCH_ActiveRules(), 1);
    EXPECT_EQ(ed.head->day, today + 1);
    EXPECT_EQ(ed.head->time, 1930);
    EXPECT_EQ(ed.head->kind, SCH_kCalendar);

    // Quick Schedule: the daily full and partial schedule is Weekly's only; "Weekly Full Backup"
    // marks every Friday of the page still ahead, at the full start time.
    before = Boxes().size();
    StartSteps(win::Script()
              .Click(SCH_kQuickButton)
              .Wait(100)
              .Select(5, "Daily Full and")
              .Answer("OK")
              .Wait(50));
    ASSERT_TRUE(Done());
    EXPECT_EQ(win::ScriptFailure(), "");
    EXPECT_EQ(BoxAfter(before), "This automatic schedule is not available in this mode");
    ASSERT_NE(SCH_QuickDialog(), 0u);
    EXPECT_EQ(xvt::ListFirstSelected(xvt::GetControl(SCH_QuickDialog(), 5)), 0) << "the previous choice is back";
    // Control 9 holds the time of the partial backup. It is off for a choice without partial runs
    // and comes on further down, when "Weekly Full/" is picked; the slash tells that entry from
    // "Weekly Full Backup".
    EXPECT_FALSE(win::IsWindowEnabled(xvt::NativeHandle(xvt::GetControl(SCH_QuickDialog(), 9))));
    EXPECT_FALSE(win::IsWindowEnabled(xvt::NativeHandle(xvt::GetControl(SCH_QuickDialog(), 11))));
    EXPECT_EQ(xvt::GetTitle(xvt::GetControl(SCH_QuickDialog(), 11)), "05/27/94") << "today, the world's first day";
    EXPECT_EQ(xvt::GetTitle(xvt::GetControl(SCH_QuickDialog(), 7)), "06:00 pm");
    EXPECT_EQ(xvt::GetTitle(xvt::GetControl(SCH_QuickDialog(), 9)), "12:00 pm");
    StartSteps(win::Script().Select(5, "Weekly Full/").Wait(50));
    ASSERT_TRUE(Done());
    EXPECT_TRUE(win::IsWindowEnabled(xvt::NativeHandle(xvt::GetControl(SCH_QuickDialog(), 9))));
    StartSteps(win::Script().Select(5, "Weekly Full Backup").Click(1).Wait(50));
    ASSERT_TRUE(Done());
    EXPECT_EQ(SCH_QuickDialog(), 0u);
    std::vector<std::string> want;
    int length = 0;
    SCH_MonthLength(ed.page_year, ed.page_month, &length);
    for (int day = 1; day <= length; ++day) {
      // Weekday 0 is Sunday, so Friday is 5. In May 1994 the 1st is a Sunday, which gives (0 + 27
      // - 1) % 7 = 5 for the 27th.
      if ((SCH_FirstWeekday(ed.page_year, ed.page_month) + day - 1) % 7 != 5) continue;
      // Applies the rule under test: a Friday whose 18:00 has gone by gets no mark. The world
      // starts on a Friday, so today counts only while it is still before 18:00.
      if (At(ed.page_year, ed.page_month, day, 18, 0) < ed.now) continue;
      char text[48];
      std::snprintf(text, sizeof text, "k1 m1 w0 d%d 1800", day);
      want.push_back(text);
    }
    EXPECT_FALSE(want.empty());
    // The comparison is complete, so it also shows that the 19:30 mark made earlier for tomorrow,
    // a Saturday, was replaced by the quick schedule.
    EXPECT_EQ(ActiveRules(), want);
    EXPECT_EQ(ed.default_time, 1800);
    StartSteps(win::Script().Click(1));
    EXPECT_TRUE(win::WaitFromOutside([] { return SCH_Dialog() == 0; }, sim::Sec(60)));
    EXPECT_EQ(BKP_EntryCount(BKP_Operation()->schedule.submitted), want.size());
  });
}

TEST(KvAdminSchedule, WeeklyFullAtFifteenMinutesAndTheBrush) {
  Console c;
  c.Run([&] {
    ASSERT_TRUE(OpenScheduling());
    SCH_tEditor& ed = *SCH_Editor();
    StartSteps(win::Script().Select(SCH_kResolutionList, "15 Minutes").Wait(50));
    ASSERT_TRUE(Done());
    ASSERT_EQ(ed.resolution, 1);
    EXPECT_EQ(ed.cells.size(), 8u * 96u);
    StartSteps(win::Script().Click(SCH_kQuickButton).Wait(100).Select(5, "Weekly Full Backup").Click(1).Wait(50));
    ASSERT_TRUE(Done());
    EXPECT_EQ(ActiveRules(), std::vector<std::string>{"k0 m1 w6 d0 1800"}) << "Friday 18:00 only";
    // Friday is row 5, and 18:00 is 18 * 4 = 72 quarter hours into it.
    EXPECT_TRUE(ed.cells[5 * 96 + 72].marked);
    // The brush: the partial method to begin with; F selects the full one, the partial label
    // the partial one again.
    EXPECT_EQ(ed.brush, SCH_kDifferential);
    InTask([] { xvt::SetFocusWin(xvt::GetControl(SCH_Dialog(), 1)); });
    StartSteps(win::Script().Type("F").Wait(50));
    ASSERT_TRUE(Done());
    EXPECT_EQ(ed.brush, SCH_kFull);
    const win::POINT p = ControlPoint(SCH_kPartialLabel);
    StartSteps(win::Script().ClickAt(p.x, p.y).Wait(50));
    ASSERT_TRUE(Done());
    EXPECT_EQ(ed.brush, SCH_kDifferential);
    // A press moved off its cell before the release changes nothing (Tuesday 08:00 to 08:15).
    const win::POINT from = CellPoint(2 * 12), to = CellPoint(2 * 12 + 1);
    StartSteps(win::Script().Drag(from.x, from.y, to.x, to.y, 2).Wait(50));
    // Both cells are checked because neither the one pressed nor the one released on may take the
    // mark: 08:00 is column 32 and 08:15 is column 33 of Tuesday's row.
    ASSERT_TRUE(Done());
    EXPECT_FALSE(ed.cells[2 * 96 + 32].marked);
    EXPECT_FALSE(ed.cells[2 * 96 + 33].marked);
    EXPECT_EQ(SCH_ActiveRules(), 1);
    // OK keeps the 15-minute resolution in the entry.
    StartSteps(win::Script().Click(1));
    EXPECT_TRUE(win::WaitFromOutside([] { return SCH_Dialog() == 0; }, sim::Sec(60)));
    JBM_tSchedule e{};
    ASSERT_TRUE(BKP_GetEntry(BKP_Operation()->schedule.submitted, 0, &e));
    // 0x40 marks 15 Minutes where a One Hour entry has 0x80. This bit is what lets the reopened
    // dialog below come up at the right resolution.
    EXPECT_EQ(uint32_t{e.flags}, 0x01u | 0x40u | 0x08u);
    EXPECT_EQ(e.first_run.weekday, 5);
    EXPECT_EQ(e.first_run.hours, 18);
    // Opened again, the dialog shows the kept schedule at its resolution.
    ASSERT_TRUE(OpenScheduling());
    EXPECT_EQ(SCH_Editor()->resolution, 1);
    EXPECT_EQ(xvt::ListFirstSelected(xvt::GetControl(SCH_Dialog(), SCH_kResolutionList)), 1);
    EXPECT_EQ(ActiveRules(), std::vector<std::string>{"k0 m1 w6 d0 1800"});
    EXPECT_EQ(xvt::GetTitle(xvt::GetControl(SCH_Dialog(), SCH_kTimeField)), "06:00 pm");
    StartSteps(win::Script().Click(2));
    EXPECT_TRUE(win::WaitFromOutside([] { return SCH_Dialog() == 0; }, sim::Sec(60)));
    EXPECT_EQ(BKP_EntryCount(BKP_Operation()->schedule.submitted), 1) << "Cancel keeps the kept entries";
    // Clear drops every mark and rule; OK then leaves the job without a schedule.
    ASSERT_TRUE(OpenScheduling());
    StartSteps(win::Script().Click(SCH_kClear).Wait(50));
    ASSERT_TRUE(Done());
    EXPECT_EQ(SCH_ActiveRules(), 0);
    EXPECT_TRUE(std::none_of(SCH_Editor()->cells.begin(), SCH_Editor()->cells.end(),
                             [](const SCH_tCell& cell) { return cell.marked != 0; }));
    StartSteps(win::Script().Click(1));
    EXPECT_TRUE(win::WaitFromOutside([] { return SCH_Dialog() == 0; }, sim::Sec(60)));
    EXPECT_EQ(BKP_EntryCount(BKP_Operation()->schedule.submitted), 0);
    EXPECT_EQ(SCH_Editor()->resolution, 0) << "back to One Hour without a schedule";
  });
}

thread_local int t_schedule_closed = 0;
// Stands in for the Backup window's event handler and counts the notices that the schedule dialog
// has closed; other events are ignored. The counter is set to zero by the test before it starts.
long BackupStandIn(xvt::WINDOW, xvt::Event* ev) {
  if (ev->type == xvt::E_USER && ev->user_id == BKP_kScheduleClosed) ++t_schedule_closed;
  return 0;
}

// The Backup window's button 5 reads "Su&bmit" once the job has a schedule and "&Run..." again
// without one; another text (the edit of a queued job's "S&ave") stays. Each close tells the
// window.
TEST(KvAdminSchedule, TheBackupWindowHearsOfTheSchedule) {
  Console c;
  c.Run([&] {
    Helper h;
    xvt::WINDOW backup = 0, run = 0;
    h.Do([&] {
      backup = xvt::CreateWin(xvt::W_DOC, xvt::Rect{100, 100, 200, 300}, "Backup", 0, SHL_State()->task, 0,
                              xvt::kAllEvents, &BackupStandIn, 0);
      run = xvt::CreateControl(backup, xvt::WC_PUSHBUTTON, BKP_kRunButton, xvt::Rect{10, 10, 30, 90}, "&Run...", 0);
    });
    ASSERT_NE(run, 0u);
    // The dialog learns from this field which window to tell and whose button to relabel. It is
    // set back to 0 before the window is closed, so no dead handle stays in the shared operation.
    BKP_Operation()->window = backup;
    t_schedule_closed = 0;
    // Opens the dialog, clicks a visible cell unless the index is negative, and closes it with
    // button 1 (OK) or 2 (Cancel). An ASSERT in here leaves just this lambda; the test goes on
    // with its own checks.
    const auto mark_and_close = [&](int visible, int button) {
      ASSERT_TRUE(OpenScheduling());
      if (visible >= 0) {
        const win::POINT p = CellPoint(visible);
        StartSteps(win::Script().ClickAt(p.x, p.y).Wait(50));
        ASSERT_TRUE(Done());
      }
      StartSteps(win::Script().Click(button));
      ASSERT_TRUE(win::WaitFromOutside([] { return SCH_Dialog() == 0; }, sim::Sec(60)));
    };
    mark_and_close(12 + 3, 1);   // Monday 11:00
    EXPECT_EQ(xvt::GetTitle(run), "Su&bmit");
    EXPECT_EQ(t_schedule_closed, 1);
    // The dialog opens with the kept Monday 11:00 mark, so the same click takes it away and OK is
    // left with nothing to submit.
    mark_and_close(12 + 3, 1);   // the same cell again: no mark left
    EXPECT_EQ(xvt::GetTitle(run), "&Run...");
    EXPECT_EQ(BKP_EntryCount(BKP_Operation()->schedule.submitted), 0);
    EXPECT_EQ(BKP_Operation()->schedule.kept, nullptr);
    EXPECT_EQ(BKP_ScheduledRecordCount(), 1u);
    h.Do([&] { xvt::SetTitle(run, "S&ave"); });
    mark_and_close(24 + 5, 1);
    EXPECT_EQ(xvt::GetTitle(run), "S&ave");
    // Cancel after a change puts the kept entries back over the ones to submit.
    mark_and_close(36 + 5, 2);
    // The one entry is the Tuesday mark confirmed before; the Wednesday mark went with Cancel.
    // Cancel still counts as a close, which makes four notices for four openings.
    EXPECT_EQ(BKP_EntryCount(BKP_Operation()->schedule.submitted), 1);
    EXPECT_EQ(t_schedule_closed, 4);
    BKP_Operation()->window = 0;
    h.Do([&] { xvt::CloseWindow(backup); });
  });
}

// Before a scheduled job is submitted the dialog runs unseen: a weekly entry gets its first
// run from the server's clock now; a calendar schedule that lapsed meanwhile is refused.
TEST(KvAdminSchedule, SubmissionRecomputesOrRefusesALapsedSchedule) {
  Console c;
  c.Run([&] {
    const auto entry = [](uint32_t flags, int year, int month, int day, int hour) {
      JBM_tSchedule e{};
      e.flags = flags;
      e.first_run.years = static_cast<int16_t>(year - 1900);
      e.first_run.month = static_cast<int16_t>(month - 1);
      e.first_run.day = static_cast<int16_t>(day);
      e.first_run.hours = static_cast<int16_t>(hour);
      // Fixed at Monday because both uses pass 3 January 1994, which was one. Another date needs
      // its own weekday here, since a weekly rule is read back from it.
      e.first_run.weekday = 1;
      e.repeat.day = (flags & 1) ? 7 : 0;
      return e;
    };
    // The arrays are made here, outside the console's task (whose blocks Windows frees when
    // the task that took them ends): from the host's heap for this test.
    BKP_SetAllocator(BKP_tAllocator{&TestAlloc, &TestFree});
    BKP_tOperation* ctx = BKP_Operation();
    // Frees the earlier arrays first, then makes kept and submitted two separate arrays with the
    // same entry, the state a build leaves behind. Sharing one block would have it freed twice.
    const auto keep = [&](const JBM_tSchedule& e) {
      BKP_FreeSchedule();
      ctx->schedule.kept = BKP_NewEntryArray(1);
      BKP_PutEntry(ctx->schedule.kept, 0, e);
      ctx->schedule.submitted = BKP_CopyEntryArray(ctx->schedule.kept);
    };
    // A Monday 10:00 weekly entry of January: its first run moves to the coming Monday.
    keep(entry(0x01 | 0x80 | 0x08, 1994, 1, 3, 10));
    bool ok = false;
    InTask([&] { ok = SCH_RescheduleForSubmission(); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(SCH_Dialog(), 0u) << "unseen, and closed";
    JBM_tSchedule e{};
    ASSERT_TRUE(BKP_GetEntry(ctx->schedule.submitted, 0, &e));
    EXPECT_EQ(e.first_run.weekday, 1);
    EXPECT_EQ(e.first_run.hours, 10);
    // A copy, because DT_ToTime takes a pointer it may write through, and the entry itself should
    // stay as it was read.
    ZNT_tDateTime first = e.first_run;
    const int32_t at = DT_ToTime(&first);
    // The bounds avoid a fixed date: a weekly run has to lie after the server's present time and
    // at most 7 * 86400 = 604800 seconds, one week, ahead.
    EXPECT_GT(at, SCH_ServerTime());
    EXPECT_LE(at, SCH_ServerTime() + 7 * 86400);
    // A calendar entry in the past: nothing left to submit, and the operator is told.
    keep(entry(0x02 | 0x08, 1994, 1, 3, 10));
    const size_t before = Boxes().size();
    // The answer is queued before the call, because SCH_RescheduleForSubmission does not return
    // until the box it puts up has been closed. ok is still true from the first part, so the false
    // checked below comes from this call.
    StartSteps(win::Script().Wait(50).Answer("OK"));
    InTask([&] { ok = SCH_RescheduleForSubmission(); });
    ASSERT_TRUE(Done());
    EXPECT_EQ(win::ScriptFailure(), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(BoxAfter(before), "The schedule of this job has passed.  Schedule the job again before you submit it.");
    EXPECT_EQ(BKP_EntryCount(ctx->schedule.submitted), 0);
    // Freed while TestFree is still the allocator in use, for the arrays came from TestAlloc; only
    // after that is the default put back.
    BKP_FreeSchedule();
    BKP_SetAllocator(BKP_tAllocator{});
  });
}

}  // namespace
}  // namespace kvadmin
