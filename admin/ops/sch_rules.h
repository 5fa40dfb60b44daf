// Schedule rules and schedule entries. The editor of the Scheduling dialog keeps one rule per
// marked cell of its grid (a weekday and a time, a day of the month, or a calendar date, each
// with a backup method); confirming the dialog turns the rules into schedule entries (one
// JBM_tSchedule per rule, with its first run computed against the Tape Server's clock and its
// repeat interval), and opening it again turns the kept entries back into rules and marks.
//
// The editor (SCH_Editor) also holds the grid's cell maps that the rule makers write; the grid's
// layout and drawing are the dialog's (sch_dialog.h). One editor per program.
#pragma once

#include <cstdint>
#include <vector>

#include "common/util/datetime.h"
#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"
#include "tsiface/jbm_records.h"

KV_PROGRAM_BEGIN

// Rule kinds, methods and modes.
constexpr int16_t SCH_kWeekly = 0, SCH_kCalendar = 1, SCH_kMonthly = 2;
constexpr int16_t SCH_kOff = 0, SCH_kFull = 1, SCH_kIncremental = 2, SCH_kDifferential = 4;
constexpr int16_t SCH_kAny = -1;
constexpr int16_t SCH_kLastDay = 29;           // day number of "the last day of the month"
constexpr int SCH_kMaxRules = 80;              // active rules one run of the dialog may make

// Entry flags.
constexpr uint32_t SCH_kEntryWeekly = 0x01, SCH_kEntryCalendar = 0x02, SCH_kEntryMonthly = 0x04;
constexpr uint32_t SCH_kEntryFull = 0x08, SCH_kEntryIncremental = 0x10, SCH_kEntryDifferential = 0x20;
constexpr uint32_t SCH_kEntry15Minutes = 0x40, SCH_kEntryOneHour = 0x80, SCH_kEntryTwoHours = 0x100;

// The grid's fixed shapes.
constexpr int SCH_kColumns = 7;                // Calendar and Monthly
constexpr int SCH_kMonthlyOffset = 8;          // the Monthly grid's first-day offset
constexpr int SCH_kMonthlyCells = 49;
constexpr int SCH_kWeeklyRows = 8;             // "M-F", then Monday to Sunday
constexpr int SCH_kDefaultTime = 2200;

// Resolutions: the cells per two hours of the weekly grid, by list index.
constexpr int SCH_kResolutions[3] = {2, 8, 1};   // "One Hour", "15 Minutes", "Two Hours"

struct ScheduleRule {
  int16_t id = 0;               // the list count right after it was added (1 for the first)
  int16_t total = 0;            // rules in the list when the entries were last built
  int16_t active = 0;           // position among the active rules then (0 inactive)
  int16_t kind = 0;
  int16_t method = 0;           // SCH_kOff: switched off
  int16_t year = SCH_kAny;      // four digits
  int16_t month = SCH_kAny;     // 1..12
  int16_t day = 0;              // 1..28, 29 the last day; 0 when the rule names a weekday
  int16_t weekday = 0;          // 1 Sunday .. 7 Saturday; 0 when the rule names a day
  int16_t time = -1;            // hours * 100 + minutes; -1 the default start time
  ScheduleRule* next = nullptr;
  ScheduleRule* previous = nullptr;
};

struct SCH_tCell {
  int16_t method = 0;           // shown on the cell
  uint8_t marked = 0;
  int16_t rule = 0, rule_copy = 0;   // the id of the rule made from it (written together)
  xvt::Rect rect;               // on screen (visible cells only)
};

struct SCH_tEditor {
  // The rule list.
  ScheduleRule* head = nullptr;
  ScheduleRule* tail = nullptr;
  int16_t count = 0;
  // Grid state.
  int mode = SCH_kWeekly;       // 0 Weekly, 1 Calendar, 2 Monthly
  int resolution = 0;           // index into SCH_kResolutions
  int16_t brush = SCH_kFull;    // the method new marks get
  int16_t partial = SCH_kDifferential;   // the options' partial method (2 or 4)
  int16_t default_time = SCH_kDefaultTime;
  std::vector<SCH_tCell> cells;
  std::vector<int16_t> day_map; // calendar rule ids by day offset from today
  int page_month = 0;           // the Calendar page shown: month 1..12 and four-digit year
  int page_year = 0;
  ZNT_tDateTime today{};        // the server's date as last read (weekday 0 Sunday)
  int32_t now = 0;              // the server's time as last read
  int first_hour = 8;           // the weekly grid's first visible hour
  bool changed = false;
  xvt::WINDOW dialog = 0;       // the Scheduling dialog (0: none, or not yet)
  bool unseen = false;
  bool ready = false;           // set up (the arrays exist)
};

SCH_tEditor* SCH_Editor();

// --- Seams -------------------------------------------------------------------------------------
// The Tape Server's clock (0 and the calendar seconds, or a failure code) and the three kinds
// of report the rules make. Null members restore the program's own: ADM_GetSrvrTime on the
// attached server, GUI_ReportMalfunction, ERR_Report.
struct SCH_tHooks {
  int16_t (*server_time)(int32_t* seconds) = nullptr;
  void (*malfunction)(const char* format, int value) = nullptr;
  void (*report)(int16_t code, uint16_t title) = nullptr;
};
void SCH_SetHooks(SCH_tHooks hooks);
int32_t SCH_ServerTime();      // the Tape Server's time; the workstation's own when it fails
void SCH_Malfunction(const char* format, int value);
void SCH_ReportNoMemory();     // 2817 under title 45

// --- The rule list -----------------------------------------------------------------------------
// Appends a rule from the template's kind, method, year, month, day, weekday and time and
// notes its id in the cell maps (calendar rules: the day map at the rule's date). The new id,
// or 0 when the cell lies outside the grid or memory ran out (both reported).
int16_t ScheduleAddRule(const ScheduleRule& rule, int cell);
void SCH_DeleteRule(int16_t id);
void SCH_FreeRules();
bool SCH_FindDuplicateRule(const ScheduleRule& rule);
void SCH_RemoveDuplicateRules();
int16_t SCH_FindCalendarRuleMethod(int day, int month, int year);
int SCH_ActiveRules();
ScheduleRule* SCH_FindRule(int16_t id);

// --- Rule makers (hour and minute both 0: the default start time) ----------------------------
int16_t SCH_MakeWeeklyRule(int cell, bool add);
int16_t SCH_MakeMonthlyRule(int cell, bool weekday, bool add, int hour = 0, int minute = 0);
int16_t SCH_MakeCalendarRule(int cell, bool add, int hour = 0, int minute = 0);
// The time of a weekly cell at resolution r (cells per two hours): hours * 100 + minutes.
int SCH_WeeklyCellTime(int column, int r);

// --- Entries -----------------------------------------------------------------------------------
// Rules to entries into the schedule context's arrays; *count the active rules. False when
// memory ran out (reported).
bool SCH_BuildScheduleEntries(int* count);
// Entries to rules: reads the server's time, lays the grid out for the mode (mode: the mode
// used when the kept entries do not name one) and marks the cells of the kept entries.
void SCH_LoadSchedule(xvt::WINDOW dialog, int mode, bool clear);
int32_t SCH_NormaliseDateTime(ZNT_tDateTime* dt);
void SCH_MonthLength(int year, int month, int* days);   // years since 1900 or four digits

// --- The grid's cells (the dialog lays them out on screen) ----------------------------------
int SCH_CellCount();                       // for the current mode and resolution
void SCH_SetUpCells();                     // sized and cleared for the mode
int SCH_FirstWeekday(int year, int month); // 0 Sunday, for month 1..12 of a four-digit year
int SCH_CalendarCell(int day);             // the page's cell of a day
int SCH_CalendarDay(int cell);             // the page's day of a cell (may be out of the month)
int SCH_DayOffset(int year, int month, int day);   // days from today (negative: past)
int SCH_DayMapSize();                      // days from today to the horizon
// The Calendar horizon: pages from today's month to December of the year before this one.
int SCH_HorizonYear();

void SCH_ResetEditor();                    // frees the rules and the cells (the program's end)

KV_PROGRAM_END
