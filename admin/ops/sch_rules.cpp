// Schedule rules and entries (see sch_rules.h).
#include "admin/ops/sch_rules.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "admin/ops/bkp_state.h"
#include "admin/ops/sch_dialog.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_state.h"
#include "common/station/pcp_station.h"
#include "common/util/clock.h"
#include "tsiface/adm_job.h"

// Keeps the schedule editor's rule list and turns it into backup schedule entries and back.
// SCH_LoadSchedule frees the old rules, reads the clock, sizes the cells and replays the kept
// entries through the rule makers, which append nodes with ScheduleAddRule.
// SCH_BuildScheduleEntries goes the other way: it drops duplicates, works out first runs against
// the server's clock and fills the operation's submitted and kept arrays. Everything shares one
// editor state per thread. Rules are found by id, from a cell in Weekly and Monthly mode and from
// the day map in Calendar mode.
KV_PROGRAM_BEGIN
namespace {

constexpr uint16_t kTitleNoMemory = 45;
constexpr int32_t kDay = 86400;
constexpr int32_t kWeek = 604800;
constexpr int kHorizonYears = 27;      // the Calendar's span, from this year
constexpr int kLastCalendarYear = 2037;   // calendar seconds end early in 2038

thread_local SCH_tEditor t_editor;
thread_local SCH_tHooks t_hooks;

int TodayYear() { return t_editor.today.years + 1900; }

// A resolution value is the number of cells per two hours, so a row of 12 such spans covers one
// day: a value of 8 gives 96 cells of 15 minutes.
int CellsPerRow() { return 12 * SCH_kResolutions[t_editor.resolution]; }

// Either bit of the mask selects incremental. Without a preferences record the bits count as 0,
// which gives differential.
int16_t PartialMethod() {
  const PRF_tPreferences* p = PRF_Record();
  const uint32_t bits = p != nullptr ? p->block[PRF_kJob].backup.bits : 0;
  return (bits & 0x81) != 0 ? SCH_kIncremental : SCH_kDifferential;
}

// Times are packed as hour * 100 + minute, so 18:30 is 1830. Hour 0 with minute 0 means that no
// time was given and yields the default time.
int16_t RuleTime(int hour, int minute) {
  if (hour != 0 || minute != 0) return static_cast<int16_t>(hour * 100 + minute);
  return t_editor.default_time;
}

// Guards the rule makers before they index the cells. Until SCH_SetUpCells has run the grid is
// empty, so any index is reported and refused.
bool CellInGrid(int cell, const char* format) {
  if (cell >= 0 && cell < static_cast<int>(t_editor.cells.size())) return true;
  SCH_Malfunction(format, cell);
  return false;
}

// Switches off the rule a cell holds and forgets it there.
void DropCellRule(int cell) {
  // The caller must have checked the index. Rule id 0 means that the cell holds no rule.
  SCH_tCell& c = t_editor.cells[static_cast<size_t>(cell)];
  if (c.rule != 0) SCH_DeleteRule(c.rule);
  c.rule = c.rule_copy = 0;
}

// The slot for a date, found by its distance in days from today. Null for a date before today or
// past the map's end, so callers must test it.
int16_t* DayMapSlot(int year, int month, int day) {
  const int off = SCH_DayOffset(year, month, day);
  if (off < 0 || off >= static_cast<int>(t_editor.day_map.size())) return nullptr;
  return &t_editor.day_map[static_cast<size_t>(off)];
}

ZNT_tDateTime DateOf(int32_t seconds) {
  ZNT_tDateTime d;
  DT_FromTime(seconds, &d);
  return d;
}

// Today's date (as the dialog read it) at a rule's time, in calendar seconds.
int32_t TodayAt(int16_t time) {
  ZNT_tDateTime d = t_editor.today;
  // Unpacks the time: 1830 % 100 gives 30 minutes and 1830 / 100 gives 18 hours.
  d.seconds = 0;
  d.minutes = static_cast<int16_t>(time % 100);
  d.hours = static_cast<int16_t>(time / 100);
  return DT_ToTime(&d);
}

void AllMinusOne(ZNT_tDateTime* dt) {
  // Walks nine consecutive int16_t values from seconds on, so it depends on the field order and
  // types of ZNT_tDateTime.
  int16_t* f = &dt->seconds;
  for (int i = 0; i < 9; ++i) f[i] = -1;
}

// The first run of a rule that repeats every week on its weekday.
void WeeklyFirstRun(const ScheduleRule& r, int32_t now, ZNT_tDateTime* first) {
  const int today = t_editor.today.weekday;
  // Rules count weekdays from 1 (Sunday) to 7, date-times from 0.
  const int target = r.weekday - 1;
  ZNT_tDateTime date;
  if (target == today) {
    // On the weekday itself the run is today if its time is still ahead, otherwise a week from
    // now.
    date = TodayAt(r.time) > now ? t_editor.today : DateOf(now + kWeek);
  } else {
    // Wraps to the coming week: on a Friday (5) a Monday rule (target 1) gives -4, then 3 days
    // ahead.
    int days = target - today;
    if (days < 0) days += 7;
    date = DateOf(now + days * kDay);
  }
  // Just the date is written. The caller has set the time already and derives the weekday
  // afterwards with SCH_NormaliseDateTime.
  first->day = date.day;
  first->month = date.month;
  first->years = date.years;
}

// Takes a month from 0 to 11, as date-times hold it, while SCH_MonthLength wants 1 to 12.
int MonthDays(int years, int month0) {
  int days = 0;
  SCH_MonthLength(years, month0 + 1, &days);
  return days;
}

void MonthlyDayFirstRun(const ScheduleRule& r, int32_t now, JBM_tSchedule* e) {
  ZNT_tDateTime& first = e->first_run;
  const ZNT_tDateTime& today = t_editor.today;
  first.years = today.years;
  first.month = today.month;
  if (r.day == SCH_kLastDay) {
    // This month's last day while it is still ahead at the rule's time, else next month's.
    e->last_day_of_month = 1;
    first.day = static_cast<int16_t>(MonthDays(first.years, first.month));
    // Tested on a copy, since DT_ToTime takes a pointer it may write through.
    ZNT_tDateTime probe = first;
    if (DT_ToTime(&probe) <= now) {
      if (++first.month > 11) {
        first.month = 0;
        ++first.years;
      }
      // Asked again because the next month may have another length: once the run of 31 January has
      // passed, the next falls on 28 or 29 February.
      first.day = static_cast<int16_t>(MonthDays(first.years, first.month));
    }
    return;
  }
  first.day = r.day;
  // On the 10th, a rule for the 15th runs this month and one for the 5th next month. For the 10th
  // itself the time decides. In December the month wraps to 0 and the year goes up.
  const bool this_month = today.day < r.day || (today.day == r.day && TodayAt(r.time) > now);
  if (!this_month && ++first.month > 11) {
    first.month = 0;
    ++first.years;
  }
}

// A date-time that names a day of a month and a time of day as they are.
bool IsRealDate(const ZNT_tDateTime& d) {
  // The month is checked first because MonthDays needs a valid one to give the day's upper limit.
  if (d.month < 0 || d.month > 11 || d.hours < 0 || d.hours > 23 || d.minutes < 0 || d.minutes > 59) return false;
  return d.day >= 1 && d.day <= MonthDays(d.years, d.month);
}

}  // namespace

// The state is per thread, so the pointer must not be handed to another thread. SCH_ResetEditor
// assigns in place and leaves the pointer valid.
SCH_tEditor* SCH_Editor() { return &t_editor; }

// --- Seams ---------------------------------------------------------------------------------------

void SCH_SetHooks(SCH_tHooks hooks) { t_hooks = hooks; }

// Asks the hook if one is set, else the attached server. When the query fails or no server is
// attached, the local clock answers and the caller is not told.
int32_t SCH_ServerTime() {
  int32_t seconds = 0;
  if (t_hooks.server_time != nullptr) {
    if (t_hooks.server_time(&seconds) == 0) return seconds;
    return CLK_CalendarSeconds();
  }
  const SHL_tState* s = SHL_State();
  if (s != nullptr && s->attached != nullptr && s->attached->attached != 0) {
    PCP_tStationAddr address = s->attached->address;
    uint32_t time = 0;
    if (ADM_GetSrvrTime(PCP_GetServerConn(&address), &time) == 0) return static_cast<int32_t>(time);
  }
  return CLK_CalendarSeconds();
}

// A hook replaces the message and receives the full int; the message itself gets the value cut to
// 16 bits.
void SCH_Malfunction(const char* format, int value) {
  if (t_hooks.malfunction != nullptr) {
    t_hooks.malfunction(format, value);
    return;
  }
  GUI_ReportMalfunction(format, static_cast<int16_t>(value));
}

void SCH_ReportNoMemory() {
  if (t_hooks.report != nullptr) {
    t_hooks.report(ERR_kNoMemory, kTitleNoMemory);
    return;
  }
  ERR_Report(ERR_kNoMemory, kTitleNoMemory);
}

// --- Calendar arithmetic ----------------------------------------------------------------------------

void SCH_MonthLength(int year, int month, int* days) {
  // Accepts a full year or one counted from 1900, so 2024 and 124 mean the same. The month runs
  // from 1 to 12.
  const int since1900 = year >= 1900 ? year - 1900 : year;
  *days = DT_MonthLength(static_cast<int16_t>(since1900), static_cast<int16_t>(month - 1));
}

// Fills in weekday, yearday and dst from the date and time already set. Returns -1, before copying
// any of them, when the date cannot be turned into seconds.
int32_t SCH_NormaliseDateTime(ZNT_tDateTime* dt) {
  const int32_t seconds = DT_ToTime(dt);
  if (seconds == -1) return -1;
  const ZNT_tDateTime n = DateOf(seconds);
  dt->weekday = n.weekday;
  dt->yearday = n.yearday;
  dt->dst = n.dst;
  return seconds;
}

// Takes a full year and a month from 1 to 12. The result, 0 to 6, is the column of day 1 on the
// calendar page.
int SCH_FirstWeekday(int year, int month) {
  const auto years = static_cast<int16_t>(year - 1900);
  return (DT_Jan1Weekday(years) + DT_DayOfYear(years, static_cast<int16_t>(month - 1), 1)) % 7;
}

// Day 1 lies below the first SCH_kColumns cells, in its weekday's column: with first weekday 3,
// day 1 is cell SCH_kColumns + 3 and day 10 is SCH_kColumns + 12.
int SCH_CalendarCell(int day) { return day + SCH_kColumns + SCH_FirstWeekday(t_editor.page_year, t_editor.page_month) - 1; }

// The inverse of SCH_CalendarCell. Blank cells give a number below 1 or above the month's length,
// so callers must check the range.
int SCH_CalendarDay(int cell) {
  return cell - SCH_kColumns - (SCH_FirstWeekday(t_editor.page_year, t_editor.page_month) + 1) + 2;
}

// 0 for today, negative for earlier dates. The result indexes the day map, so it is tied to the
// today value the map was sized with.
int SCH_DayOffset(int year, int month, int day) {
  const ZNT_tDateTime& t = t_editor.today;
  return static_cast<int>(
      DT_DayNumber(static_cast<int16_t>(year - 1900), static_cast<int16_t>(month - 1), static_cast<int16_t>(day)) -
      DT_DayNumber(t.years, t.month, t.day));
}

// The first year that is no longer covered: 2032 when today is in 2005, but 2038 from 2011 on,
// where the calendar's end takes over.
int SCH_HorizonYear() { return std::min(TodayYear() + kHorizonYears, kLastCalendarYear + 1); }

// Runs from today up to, but not including, 1 January of the horizon year, and is at least 1 so
// that the map is never empty.
int SCH_DayMapSize() { return std::max(1, SCH_DayOffset(SCH_HorizonYear(), 1, 1)); }

// --- Cells -----------------------------------------------------------------------------------------

int SCH_CellCount() {
  if (t_editor.mode == SCH_kWeekly) return SCH_kWeeklyRows * CellsPerRow();
  return SCH_kMonthlyCells;
}

// Needs mode, resolution and today to be set, since both sizes come from them. It wipes marks and
// rule ids but leaves the rule list alone, so the rules should be freed first.
void SCH_SetUpCells() {
  t_editor.cells.assign(static_cast<size_t>(SCH_CellCount()), SCH_tCell{});
  t_editor.day_map.assign(static_cast<size_t>(SCH_DayMapSize()), 0);
}

int SCH_WeeklyCellTime(int column, int r) {
  // The column's start in hundredths of an hour, rounded, then turned into hhmm. With r = 8,
  // column 5 gives 1004 / 8 = 125, that is 1.25 hours, and so 115 for 1:15.
  const int h = (column * 200 + r / 2) / r;
  return (h / 100) * 100 + ((h % 100) * 60 + 50) / 100;
}

// --- The rule list ------------------------------------------------------------------------------------

int16_t ScheduleAddRule(const ScheduleRule& rule, int cell) {
  // Appends a copy of the rule and returns its id, or 0 when the cell is out of range or memory
  // runs out. The id and links of the rule passed in are ignored.
  if (!CellInGrid(cell, "ScheduleAddRule: pos %d out of array bounds")) return 0;
  void* block = BKP_Alloc(sizeof(ScheduleRule));
  if (block == nullptr) {
    SCH_ReportNoMemory();
    return 0;
  }
  auto* node = new (block) ScheduleRule;
  node->kind = rule.kind;
  node->method = rule.method;
  node->year = rule.year;
  node->month = rule.month;
  node->day = rule.day;
  node->weekday = rule.weekday;
  node->time = rule.time;
  // Ids start at 1, which keeps 0 free for "no rule". Deleted nodes stay in the list and the count
  // does not go down, so an id is not reused until SCH_FreeRules.
  node->id = ++t_editor.count;
  node->previous = t_editor.tail;
  if (t_editor.tail != nullptr) t_editor.tail->next = node;
  else t_editor.head = node;
  t_editor.tail = node;
  // Calendar rules are filed by date because the cells show one month at a time, and the same cell
  // stands for another date on another page.
  if (rule.kind == SCH_kCalendar) {
    // Past dates count as today.
    const int off = std::max(0, SCH_DayOffset(rule.year, rule.month, rule.day));
    if (off < static_cast<int>(t_editor.day_map.size())) t_editor.day_map[static_cast<size_t>(off)] = node->id;
  } else {
    t_editor.cells[static_cast<size_t>(cell)].rule = node->id;
    t_editor.cells[static_cast<size_t>(cell)].rule_copy = node->id;
  }
  return node->id;
}

ScheduleRule* SCH_FindRule(int16_t id) {
  for (ScheduleRule* r = t_editor.head; r != nullptr; r = r->next)
    if (r->id == id) return r;
  return nullptr;
}

void SCH_DeleteRule(int16_t id) {
  ScheduleRule* r = SCH_FindRule(id);
  if (r == nullptr) return;
  // The node stays linked with its id and is merely blanked. Method 0 is what the list walks skip
  // as SCH_kOff, so deleting during a walk is harmless to the links.
  r->kind = r->method = r->year = r->month = r->day = r->weekday = r->time = 0;
}

void SCH_FreeRules() {
  for (ScheduleRule* r = t_editor.head; r != nullptr;) {
    // Read before the node is released. The destructor is called by hand because the node was
    // built with placement new in a BKP_Alloc block.
    ScheduleRule* next = r->next;
    r->~ScheduleRule();
    BKP_Free(r);
    r = next;
  }
  t_editor.head = t_editor.tail = nullptr;
  t_editor.count = 0;
  // Ids must go with the rules, as numbering restarts at 1 and a stale id would name a new rule.
  // The cells' marks and methods stay.
  for (SCH_tCell& c : t_editor.cells) c.rule = c.rule_copy = 0;
  std::fill(t_editor.day_map.begin(), t_editor.day_map.end(), 0);
}

bool SCH_FindDuplicateRule(const ScheduleRule& rule) {
  const auto same_or_any = [](int16_t a, int16_t b) { return a == b || a == SCH_kAny || b == SCH_kAny; };
  for (const ScheduleRule* r = t_editor.head; r != nullptr; r = r->next) {
    // Keeps a rule that is already in the list from matching itself.
    if (r->id == rule.id) continue;
    // Method, day, weekday and time must be equal, while SCH_kAny in a year or month matches any
    // value. The kind is not compared.
    if (r->method == rule.method && r->day == rule.day && r->weekday == rule.weekday && r->time == rule.time &&
        same_or_any(r->year, rule.year) && same_or_any(r->month, rule.month))
      return true;
  }
  return false;
}

void SCH_RemoveDuplicateRules() {
  // The last copy survives: if rules 2 and 5 are equal, 2 finds 5 and is blanked, and 5 then finds
  // no match.
  for (ScheduleRule* r = t_editor.head; r != nullptr; r = r->next)
    if (r->method != SCH_kOff && SCH_FindDuplicateRule(*r)) SCH_DeleteRule(r->id);
}

// Month is 1 to 12 and year is in full, as calendar rules hold them. SCH_kOff means that no live
// rule has this date.
int16_t SCH_FindCalendarRuleMethod(int day, int month, int year) {
  for (const ScheduleRule* r = t_editor.head; r != nullptr; r = r->next)
    if (r->method != SCH_kOff && r->day == day && r->month == month && r->year == year) return r->method;
  return SCH_kOff;
}

int SCH_ActiveRules() {
  int n = 0;
  for (const ScheduleRule* r = t_editor.head; r != nullptr; r = r->next)
    if (r->method != SCH_kOff) ++n;
  return n;
}

// --- Rule makers --------------------------------------------------------------------------------------

int16_t SCH_MakeWeeklyRule(int cell, bool add) {
  // The cell's method must be set before the call, since the rule copies it. With add false the
  // call just removes the cell's rule and returns 0.
  if (!CellInGrid(cell, "ScheduleAddRule: pos %d out of array bounds")) return 0;
  // A cell makes one rule: a mark that took another method replaces the rule it had.
  DropCellRule(cell);
  if (!add) return 0;
  const int per_row = CellsPerRow();
  const int row = cell / per_row;
  // Row 1 (Monday) becomes weekday 2 and row 7 (Sunday) becomes 8, hence 1. Row 0 is the "M-F"
  // row, which stands for no single day and is refused.
  int weekday = row + 1;
  if (weekday == 8) weekday = 1;
  if (row < 1 || row > 7) {
    SCH_Malfunction("Invalid week day_of_week %d", weekday);
    return 0;
  }
  ScheduleRule r;
  r.kind = SCH_kWeekly;
  r.method = t_editor.cells[static_cast<size_t>(cell)].method;
  r.weekday = static_cast<int16_t>(weekday);
  r.time = static_cast<int16_t>(SCH_WeeklyCellTime(cell - row * per_row, SCH_kResolutions[t_editor.resolution]));
  return ScheduleAddRule(r, cell);
}

int16_t SCH_MakeMonthlyRule(int cell, bool weekday, bool add, int hour, int minute) {
  if (!CellInGrid(cell, "ScheduleAddRule: pos %d out of array bounds")) return 0;
  DropCellRule(cell);
  if (!add) return 0;
  ScheduleRule r;
  r.kind = SCH_kMonthly;
  r.method = t_editor.cells[static_cast<size_t>(cell)].method;
  if (weekday) {
    // Weekday cells 0 to 6 become weekdays 1 to 7. Day 0 marks the rule as a weekday rule, which
    // SCH_BuildScheduleEntries repeats every 7 days instead of monthly.
    r.weekday = static_cast<int16_t>(cell + 1);
    r.day = 0;
  } else {
    const int day = cell - SCH_kColumns - SCH_kMonthlyOffset + 2;
    if (day < 1 || day > SCH_kLastDay) {
      SCH_Malfunction("Invalid year day_num %d", day);
      return 0;
    }
    r.day = static_cast<int16_t>(day);
  }
  r.time = RuleTime(hour, minute);
  return ScheduleAddRule(r, cell);
}

int16_t SCH_MakeCalendarRule(int cell, bool add, int hour, int minute) {
  if (!CellInGrid(cell, "ScheduleAddRule: pos %d out of array bounds")) return 0;
  // The date comes from the page being shown, so page_year and page_month must be set to the
  // wanted month first.
  const int day = SCH_CalendarDay(cell);
  int length = 0;
  SCH_MonthLength(t_editor.page_year, t_editor.page_month, &length);
  if (day < 1 || day > length) {
    SCH_Malfunction("Invalid month day_num %d", day);
    return 0;
  }
  if (int16_t* slot = DayMapSlot(t_editor.page_year, t_editor.page_month, day); slot != nullptr) {
    // Removes the date's earlier rule first, so that a new mark replaces it.
    if (*slot != 0) SCH_DeleteRule(*slot);
    *slot = 0;
  }
  if (!add) return 0;
  ScheduleRule r;
  r.kind = SCH_kCalendar;
  r.method = t_editor.cells[static_cast<size_t>(cell)].method;
  r.year = static_cast<int16_t>(t_editor.page_year);
  r.month = static_cast<int16_t>(t_editor.page_month);
  r.day = static_cast<int16_t>(day);
  r.weekday = 0;
  r.time = RuleTime(hour, minute);
  return ScheduleAddRule(r, cell);
}

// --- Rules to entries ----------------------------------------------------------------------------------

bool SCH_BuildScheduleEntries(int* count) {
  // Returns false when memory runs out; count is set by then. An empty list is a success with
  // count 0.
  SCH_tEditor& ed = t_editor;
  BKP_tOperation* ctx = BKP_Operation();
  SCH_RemoveDuplicateRules();
  int16_t active = 0;
  for (ScheduleRule* r = ed.head; r != nullptr; r = r->next) {
    // total includes blanked rules, while active numbers the live ones from 1. A time of -1 stands
    // for the default time and is settled here.
    r->total = ed.count;
    r->active = r->method != SCH_kOff ? ++active : 0;
    if (r->method != SCH_kOff && r->time == -1) r->time = ed.default_time;
  }
  *count = active;
  BKP_FreeEntryArray(&ctx->schedule.submitted);
  uint8_t* entries = BKP_NewEntryArray(static_cast<uint16_t>(active));
  if (entries == nullptr) {
    SCH_ReportNoMemory();
    return false;
  }
  ctx->schedule.submitted = entries;
  const int r_cells = SCH_kResolutions[ed.resolution];
  uint16_t index = 0;
  for (const ScheduleRule* r = ed.head; r != nullptr; r = r->next) {
    if (r->method == SCH_kOff) continue;
    JBM_tSchedule e{};   // every field 0
    ZNT_tDateTime& first = e.first_run;
    first.seconds = 0;
    first.minutes = static_cast<int16_t>(r->time % 100);
    first.hours = static_cast<int16_t>(r->time / 100);
    switch (r->kind) {
      case SCH_kWeekly: {
        // 8 cells per two hours mean 15 minutes, 2 mean one hour. SCH_LoadSchedule picks the
        // resolution from these flags again.
        e.flags = SCH_kEntryWeekly |
                  (r_cells == 8 ? SCH_kEntry15Minutes : r_cells == 2 ? SCH_kEntryOneHour : SCH_kEntryTwoHours);
        first.weekday = 0;
        WeeklyFirstRun(*r, SCH_ServerTime(), &first);
        // Sets the real weekday in place of the 0 above; SCH_LoadSchedule later takes the grid row
        // from it.
        SCH_NormaliseDateTime(&first);
        e.repeat.day = 7;
        break;
      }
      case SCH_kMonthly: {
        e.flags = SCH_kEntryMonthly;
        first.years = ed.today.years;
        first.weekday = 0;
        const int32_t now = SCH_ServerTime();
        if (r->day == 0) {
          WeeklyFirstRun(*r, now, &first);
          e.repeat.day = 7;
        } else {
          MonthlyDayFirstRun(*r, now, &e);
          e.repeat.month = 1;
        }
        SCH_NormaliseDateTime(&first);
        break;
      }
      default: {
        e.flags = SCH_kEntryCalendar;
        first.day = r->day;
        // Entries count months from 0 and years from 1900, rules hold both in full. No repeat is
        // set, so a calendar entry names one date.
        first.month = static_cast<int16_t>(r->month - 1);
        first.years = static_cast<int16_t>(r->year - 1900);
        SCH_NormaliseDateTime(&first);
        break;
      }
    }
    for (ZNT_tDateTime& dt : e.entries) AllMinusOne(&dt);
    if (r->method == SCH_kFull) e.flags |= SCH_kEntryFull;
    else if (r->method == SCH_kIncremental) e.flags |= SCH_kEntryIncremental;
    else if (r->method == SCH_kDifferential) e.flags |= SCH_kEntryDifferential;
    BKP_PutEntry(entries, index++, e);
  }
  // The old kept schedule goes even when no rule is left, so an emptied grid leaves nothing to
  // load next time.
  BKP_FreeEntryArray(&ctx->schedule.kept);
  const xvt::WINDOW run = ctx->window != 0 ? xvt::GetControl(ctx->window, BKP_kRunButton) : 0;
  if (active == 0) {
    if (run != 0) xvt::SetTitle(run, "&Run...");
    ed.mode = SCH_kWeekly;
    ed.resolution = 0;
    return true;
  }
  ctx->schedule.kept = BKP_CopyEntryArray(entries);
  if (ctx->schedule.kept == nullptr) {
    SCH_ReportNoMemory();
    return false;
  }
  // The title changes just from "&Run...", so any other title on the button stays.
  if (run != 0 && xvt::GetTitle(run) == "&Run...") xvt::SetTitle(run, "Su&bmit");
  return true;
}

// --- Entries to rules -----------------------------------------------------------------------------------

void SCH_LoadSchedule(xvt::WINDOW dialog, int mode, bool clear) {
  // Rebuilds the editor from the kept entries. The mode passed in holds unless a usable first
  // entry names its own; clear discards the kept schedule beforehand.
  SCH_tEditor& ed = t_editor;
  BKP_tOperation* ctx = BKP_Operation();
  SCH_FreeRules();
  if (clear) BKP_FreeEntryArray(&ctx->schedule.kept);
  ed.now = SCH_ServerTime();
  ed.mode = mode;
  uint8_t* kept = ctx->schedule.kept;
  JBM_tSchedule first{};
  const bool have = BKP_GetEntry(kept, 0, &first) && first.flags != 0;
  if (have) {
    if (first.flags & SCH_kEntryCalendar) {
      // Entries come from stored jobs and templates: one that names no real date counts as
      // lapsed too.
      bool lapsed = false;
      for (uint16_t i = 0; i < BKP_EntryCount(kept); ++i) {
        JBM_tSchedule e{};
        BKP_GetEntry(kept, i, &e);
        ZNT_tDateTime at = e.first_run;
        at.seconds = 0;
        // One lapsed entry is enough to drop them all. IsRealDate comes first so that a bad date
        // is not converted.
        lapsed = lapsed || !IsRealDate(at) || DT_ToTime(&at) < ed.now;
      }
      if (lapsed) {
        kept[0] = kept[1] = 0;   // the whole kept schedule goes
      } else {
        ed.mode = SCH_kCalendar;
      }
    } else if (first.flags & SCH_kEntryWeekly) {
      ed.mode = SCH_kWeekly;
    } else if (first.flags & SCH_kEntryMonthly) {
      ed.mode = SCH_kMonthly;
    }
  }
  // Counted after the lapse check, so a dropped schedule loads as an empty grid in the mode passed
  // in.
  const uint16_t count = BKP_EntryCount(kept);
  // Must be set before SCH_SetUpCells, because the day map is sized and indexed from today.
  ed.today = DateOf(ed.now);
  ed.page_month = ed.today.month + 1;
  ed.page_year = TodayYear();
  if (count > 0 && ed.mode == SCH_kCalendar) {
    ed.page_month = first.first_run.month + 1;
    ed.page_year = first.first_run.years + 1900;
  }
  ed.resolution = 0;
  if (count > 0) {
    if (first.flags & SCH_kEntry15Minutes) ed.resolution = 1;
    else if (first.flags & SCH_kEntryTwoHours) ed.resolution = 2;
  }
  ed.partial = PartialMethod();
  ed.brush = ed.partial;
  ed.first_hour = 8;
  SCH_SetUpCells();
  SCH_LayOutGrid(dialog);

  // The loop moves the page to each calendar entry's month, since the cell and rule functions work
  // on the current page. The starting page is put back at the end.
  const int start_month = ed.page_month, start_year = ed.page_year;
  const int per_row = CellsPerRow(), r = SCH_kResolutions[ed.resolution];
  for (uint16_t i = 0; i < count; ++i) {
    JBM_tSchedule e{};
    BKP_GetEntry(kept, i, &e);
    const int16_t method = (e.flags & SCH_kEntryFull)          ? SCH_kFull
                           : (e.flags & SCH_kEntryIncremental) ? SCH_kIncremental
                           : (e.flags & SCH_kEntryDifferential) ? SCH_kDifferential
                                                               : SCH_kOff;
    const ZNT_tDateTime& at = e.first_run;
    int cell = -1;
    if (ed.mode == SCH_kCalendar && (e.flags & SCH_kEntryCalendar)) {
      ed.page_month = at.month + 1;
      ed.page_year = at.years + 1900;
      cell = SCH_CalendarCell(at.day);
      if (cell < 0 || cell >= SCH_kMonthlyCells) continue;
      const bool shown = ed.page_month == start_month && ed.page_year == start_year;
      SCH_tCell& c = ed.cells[static_cast<size_t>(cell)];
      const SCH_tCell before = c;
      // SCH_MakeCalendarRule reads the method from the cell, so it is set there even when the
      // entry belongs to a month not on show.
      c.method = method;
      SCH_MakeCalendarRule(cell, true, at.hours, at.minutes);
      if (shown) {
        c.marked = 1;
      } else {
        c.method = before.method;   // a cell of another month keeps what its own page shows
      }
    } else if (ed.mode == SCH_kMonthly && (e.flags & SCH_kEntryMonthly)) {
      // A repeat in days marks a weekday entry, as SCH_BuildScheduleEntries writes it.
      const bool weekday = e.repeat.day != 0;
      if (weekday && (at.weekday < 0 || at.weekday > 6)) continue;
      if (!weekday && e.last_day_of_month != 1 && (at.day < 1 || at.day > 28)) continue;
      // The "Last" cell follows day 28: it lies where the formula would put a day 29, at 29 - 2 =
      // 27 past the offsets.
      cell = weekday ? at.weekday
                     : (e.last_day_of_month == 1 ? SCH_kColumns + SCH_kMonthlyOffset + 27 : at.day + SCH_kColumns + SCH_kMonthlyOffset - 2);
      if (cell < 0 || cell >= SCH_kMonthlyCells) continue;
      ed.cells[static_cast<size_t>(cell)].method = method;
      ed.cells[static_cast<size_t>(cell)].marked = 1;
      SCH_MakeMonthlyRule(cell, weekday, true, at.hours, at.minutes);
    } else if (ed.mode == SCH_kWeekly && (e.flags & SCH_kEntryWeekly)) {
      if (at.weekday < 0 || at.weekday > 6 || at.hours < 0 || at.hours > 23 || at.minutes < 0 || at.minutes > 59) continue;
      const int row = at.weekday == 0 ? 7 : at.weekday;
      // Sunday (0) goes to row 7. The time rounds down to its cell: 9:45 is 585 minutes, giving
      // column 39 at 8 cells per two hours, but column 9 (9:00) at 2.
      cell = per_row * row + ((at.hours * 60 + at.minutes) * r) / 120;
      if (cell < 0 || cell >= SCH_CellCount()) continue;
      ed.cells[static_cast<size_t>(cell)].method = method;
      ed.cells[static_cast<size_t>(cell)].marked = 1;
      SCH_MakeWeeklyRule(cell, true);
    }
  }
  ed.page_month = start_month;
  ed.page_year = start_year;
}

void SCH_ResetEditor() {
  // Must come before the assignment, which overwrites the list head and would leave the nodes
  // unreachable. The hooks are kept.
  SCH_FreeRules();
  t_editor = SCH_tEditor{};
}

KV_PROGRAM_END
