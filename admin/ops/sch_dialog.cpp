// The Scheduling, Schedule Change and Quick Schedule dialogs (see sch_dialog.h).
#include "admin/ops/sch_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "admin/ops/bkp_state.h"
#include "admin/ops/sch_rules.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/gui_timeedit.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/tmr_ntf.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"

// Draws and runs the scheduling grid, in which the operator marks cells with a full or a partial
// backup, and the two small dialogs that serve it. Mode, cells, rules and page live in the shared
// editor behind Ed(), while layout, the press in progress and the time fields live in State. A
// mouse point becomes a visible index and, through SCH_ConvertPoint, an array cell; the press
// changes its mark and the release on the same cell makes the rules. OK builds the schedule
// entries, Cancel copies the kept ones back, and destroying the dialog frees the rules and
// notifies the operation's window. The grid must be laid out before it is painted or hit, and
// ed.now refreshed before days are compared with it.
KV_PROGRAM_BEGIN
namespace {

using namespace xvt;

constexpr COLOR kTeal = 0x008080, kNavy = 0x000080, kYellow = 0xFFFF00, kLightGrey = 0xC0C0C0,
                kGrey = 0x808080, kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0xFF0000;
constexpr uint16_t kDialogFlags = 0x39;   // closable; Enter, Esc and Help press their buttons
constexpr int kPlaceFlags = GUI_kPlaceCentre | GUI_kPlaceShowControls | GUI_kPlaceFocus;
constexpr int32_t kHelpScheduling = 49179, kHelpChange = 49185, kHelpQuick = 49186;
constexpr long kMinute = 60000;
// Columns on screen at whatever resolution; the cell array itself has 12 * R() columns in a row,
// and first_hour picks the part that is seen.
constexpr int kWeeklyColumns = 12;

constexpr char kMaxRules[] =
    "The Maximum number of jobs that can be scheduled in one run has been exceeded. If you require more, submit "
    "the current jobs and run through the scheduling process again.";
constexpr char kInThePast[] = "The Date and/or Time you are requesting is in the past !";
constexpr char kNotInMode[] = "This automatic schedule is not available in this mode";
constexpr char kLapsed[] =
    "The schedule of this job has passed.  Schedule the job again before you submit it.";

// The position in this list is the mode number: FillLists selects by Ed().mode and OnControl takes
// the chosen index as the new mode, so the order must follow the mode constants.
const char* const kModes[] = {"Weekly", "Calendar", "Monthly"};
// The position is the index into SCH_kResolutions, so the two tables must keep the same order.
const char* const kResolutionNames[] = {"One Hour", "15 Minutes", "Two Hours"};
// The position is the preset number that QuickEnablePartial and SCH_ApplyQuickSchedule switch on;
// reordering the names means changing both.
const char* const kPresets[] = {"Daily Full Backup", "Daily Full and Partial Backups", "Weekly Full Backup",
                                "Weekly Full/Daily Partial Backups"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kDayNames[] = {"S", "M", "T", "W", "Th", "F", "S"};
// In the order of the array's rows: the Monday-to-Friday header is row 0 and Sunday comes last as
// row 7, unlike kDayNames, which starts with Sunday.
const char* const kRowNames[] = {"M-F", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// Geometry of the grid in dialog coordinates. It is derived from frame0 and scroll0 by
// SCH_LayOutGrid and is empty while the dialog is closed or runs unseen.
struct Layout {
  // Kept because SCH_LayOutGrid starts from it each time; starting from the reduced frame would
  // shrink the grid a little more at each switch of mode.
  Rect frame0;                  // frame 17 as the resource made it
  Rect frame;                   // frame 17 reduced to whole cells
  Rect band;                    // the label band above the grid
  int grid_left = 0, grid_top = 0, cell_w = 0, cell_h = 0;
  int label_left = 0, label_w = 0;
  Rect scroll0;                 // the scroll bar as the resource made it
  // Row by row, so the index is row * columns + column. SCH_ConvertPoint turns that index into one
  // of the cell array.
  std::vector<Rect> visible;    // rectangles of the visible cells
  bool ready = false;
};

// What the dialogs need between events. The time fields are attached by address, so their values
// have to stay in place while a dialog is open.
struct State {
  WINDOW quick = 0;
  Layout layout;
  int pressed = -1;             // the array cell under a press, -1 none
  // Put back by SCH_ReleaseCell when the button comes up over another cell or outside the grid.
  SCH_tCell before;             // its state before the press
  // The button that closed Schedule Change: 1 agrees to drop the marks, 2 keeps them, 0 means no
  // answer yet.
  int change_answer = 0;
  // Where Quick Schedule writes its result; set just for the time of the modal call in
  // SCH_OpenQuickSchedule and null otherwise.
  SCH_tQuickRequest* request = nullptr;
  // The request used by the Scheduling dialog's own button. It is kept here because the answer is
  // read later, in the dialog's E_USER event.
  SCH_tQuickRequest quick_request;
  // The last preset accepted in the list, selected again when a choice is refused in the present
  // mode.
  int quick_previous = 0;
  bool notifying = false;
  // A mode or resolution chosen in its list: switched from a timer of the toolkit's, once the
  // list's notification has returned (the switch may ask its question in a modal dialog).
  long switch_timer = 0;
  // The control id of the list whose choice is waiting, 0 when nothing waits, and the index chosen
  // in it.
  int switch_list = 0, switch_to = 0;
  // The time-entry controls' values: the Time field, and Quick Schedule's full and partial
  // start times and its start date.
  ZNT_tDateTime time_value{}, full_value{}, partial_value{}, start_value{};
  uint16_t time_state = 0, full_state = 0, partial_state = 0, start_state = 0;
};
thread_local State t;

SCH_tEditor& Ed() { return *SCH_Editor(); }

// Columns per two hours of the Weekly grid: 1 gives two-hour columns, 2 one-hour columns and 8
// quarter hours. It also scales the row length of the cell array.
int R() { return SCH_kResolutions[Ed().resolution]; }

// The time-entry forms: hours and minutes on the regional clock; a date.
constexpr uint16_t kTimeForm = GUI_kTimeHours | GUI_kTimeMinutes | GUI_kTime12Hour;
constexpr uint16_t kDateForm = GUI_kTimeYear | GUI_kTimeMonth | GUI_kTimeDay;

void Beep() { win::MessageBeep(0); }

bool IsHeader(int cell) {
  // The whole "M-F" row is a header. With R() = 2 that is cells 0 to 23, though 12 of them are on
  // screen.
  if (Ed().mode == SCH_kWeekly) return cell < kWeeklyColumns * R();
  return cell < SCH_kColumns;
}

int MonthLength() {
  // Stays 0 when the call below gives no length, and then no day of the page passes the callers'
  // range checks.
  int days = 0;
  SCH_MonthLength(Ed().page_year, Ed().page_month, &days);
  return days;
}

// A Calendar day of the page at the default start time lies before the server's time.
bool DayInPast(int day) {
  // ZNT_tDateTime counts years from 1900 and months from 0, while the page holds a full year and a
  // month from 1. default_time is hours * 100 + minutes, so 1830 splits into 18 and 30.
  ZNT_tDateTime d{};
  d.years = static_cast<int16_t>(Ed().page_year - 1900);
  d.month = static_cast<int16_t>(Ed().page_month - 1);
  d.day = static_cast<int16_t>(day);
  d.hours = static_cast<int16_t>(Ed().default_time / 100);
  d.minutes = static_cast<int16_t>(Ed().default_time % 100);
  // Compared with the stored ed.now, not with a fresh reading: SCH_PressCell and
  // SCH_ApplyQuickSchedule read the server's time first, and a release relies on the reading of
  // its press.
  return DT_ToTime(&d) < Ed().now;
}

// Tells whether a press on an array cell may mark it. The range check comes first, so -1 or a cell
// beyond the array is refused and callers may index with an accepted one.
bool Markable(int cell) {
  const SCH_tEditor& ed = Ed();
  if (cell < 0 || cell >= static_cast<int>(ed.cells.size())) return false;
  // The weekday headers, then the days from the third row on: cell 14 is day 1, cell 41 day 28 and
  // cell 42 the last day. The second row and the cells after 42 are blank.
  if (ed.mode == SCH_kMonthly) return cell < SCH_kColumns || (cell >= 2 * SCH_kColumns && cell <= 42);
  if (ed.mode == SCH_kCalendar) {
    if (cell < SCH_kColumns) return true;
    const int day = SCH_CalendarDay(cell);
    // Cells before the first and after the last day of the month give a day outside this range.
    return day >= 1 && day <= MonthLength();
  }
  return true;
}

// Array column within a row for a time of day, rounded down to the column that holds it. With r =
// 2, 18:30 is 1110 * 2 / 120 = 18; with r = 8 it is 74.
int WeeklyColumnOf(int hour, int minute, int r) { return ((hour * 60 + minute) * r) / 120; }

// --- Drawing -------------------------------------------------------------------------------------

void Bevel(WINDOW w, const Rect& r, bool raised, int width) {
  const COLOR light = raised ? kWhite : kGrey, dark = raised ? kGrey : kWhite;
  for (int i = 0; i < width; ++i) {
    const int16_t top = static_cast<int16_t>(r.top + i), left = static_cast<int16_t>(r.left + i);
    // A Rect's right and bottom lie just outside it, hence the -1; each pass of the loop draws one
    // ring further in.
    const int16_t bottom = static_cast<int16_t>(r.bottom - 1 - i), right = static_cast<int16_t>(r.right - 1 - i);
    DrawLine(w, Pnt{top, left}, Pnt{top, right}, light);
    DrawLine(w, Pnt{top, left}, Pnt{bottom, left}, light);
    DrawLine(w, Pnt{bottom, left}, Pnt{bottom, static_cast<int16_t>(right + 1)}, dark);
    DrawLine(w, Pnt{top, right}, Pnt{bottom, right}, dark);
  }
}

Rect Inset(const Rect& r, int d) {
  return Rect{static_cast<int16_t>(r.top + d), static_cast<int16_t>(r.left + d), static_cast<int16_t>(r.bottom - d),
              static_cast<int16_t>(r.right - d)};
}

void FillInside(WINDOW w, const Rect& r, COLOR c) {
  // An inset can leave nothing of a small rectangle; an empty or inverted one is skipped rather
  // than drawn.
  if (r.right - r.left < 1 || r.bottom - r.top < 1) return;
  DrawFilledRect(w, Rect{r.top, r.left, static_cast<int16_t>(r.bottom - 1), static_cast<int16_t>(r.right - 1)}, c);
}

// The drawing helpers of the cells: a raised box, and a pressed one inside it.
void SCH_DrawBevelLight(WINDOW w, const Rect& r) { Bevel(w, r, true, 2); }
void SCH_DrawBevelShadow(WINDOW w, const Rect& r) { Bevel(w, r, false, 2); }
void SCH_DrawBox(WINDOW w, const Rect& r, COLOR fill, bool raised) {
  FillInside(w, Inset(r, 3), fill);
  DrawFrame(w, Rect{r.top, r.left, static_cast<int16_t>(r.bottom - 1), static_cast<int16_t>(r.right - 1)}, kBlack);
  if (raised) SCH_DrawBevelLight(w, Inset(r, 1));
  else SCH_DrawBevelShadow(w, Inset(r, 1));
}

void FullShape(WINDOW w, const Rect& r, COLOR c) { FillInside(w, r, c); }

// A triangle standing on the bottom edge with its tip in the middle of the top edge; the sign for
// a partial backup, as the filled rectangle is for a full one.
void PartialShape(WINDOW w, const Rect& r, COLOR c) {
  const Pnt pts[3] = {Pnt{static_cast<int16_t>(r.bottom - 1), r.left},
                      Pnt{static_cast<int16_t>(r.bottom - 1), static_cast<int16_t>(r.right - 1)},
                      Pnt{r.top, static_cast<int16_t>((r.left + r.right - 1) / 2)}};
  DrawPolygon(w, pts, 3, c);
}

// Draws a mark's sign. A Weekly cell has no text and gets a large sign; the other modes print a
// day in the cell, so there a small one sits at the right edge, upper for full and lower for
// partial.
void MethodShape(WINDOW w, const Rect& cell, int16_t method, COLOR c) {
  if (method == SCH_kOff) return;
  if (Ed().mode == SCH_kWeekly) {
    const Rect r{static_cast<int16_t>(cell.top + 7), static_cast<int16_t>(cell.left + 8),
                 static_cast<int16_t>(cell.bottom - 7), static_cast<int16_t>(cell.right - 8)};
    if (method == SCH_kFull) FullShape(w, r, c);
    else PartialShape(w, r, c);
    return;
  }
  if (method == SCH_kFull) {
    FullShape(w,
              Rect{static_cast<int16_t>(cell.top + 7), static_cast<int16_t>(cell.right - 11),
                   static_cast<int16_t>(cell.top + 13), static_cast<int16_t>(cell.right - 5)},
              c);
  } else {
    const Pnt pts[3] = {Pnt{static_cast<int16_t>(cell.bottom - 7), static_cast<int16_t>(cell.right - 11)},
                        Pnt{static_cast<int16_t>(cell.bottom - 7), static_cast<int16_t>(cell.right - 7)},
                        Pnt{static_cast<int16_t>(cell.bottom - 11), static_cast<int16_t>(cell.right - 9)}};
    DrawPolygon(w, pts, 3, c);
  }
}

int Ascent(WINDOW w) { return GetFontMetrics(w, GetWinFont(w)).ascent; }

void CentredText(WINDOW w, const Rect& r, const std::string& text, COLOR c) {
  const FontMetrics m = GetFontMetrics(w, GetWinFont(w));
  const int x = (r.left + r.right - TextWidth(w, text)) / 2;
  // Text is placed by its baseline, so the ascent is added to the top of the centred line.
  const int y = (r.top + r.bottom - (m.ascent + m.descent)) / 2 + m.ascent;
  DrawTextAt(w, Pnt{static_cast<int16_t>(y), static_cast<int16_t>(x)}, text, -1, c);
}

// The text of a cell, empty where nothing is printed. Outside Weekly mode the visible index and
// the array cell are the same number, so the header test may use either.
std::string CellText(int visible, int cell) {
  const SCH_tEditor& ed = Ed();
  if (ed.mode == SCH_kWeekly) return "";
  if (visible < SCH_kColumns) return kDayNames[visible];
  if (ed.mode == SCH_kMonthly) {
    if (cell == 42) return "Last";
    // The offset matches the third row's start: cell 14 gives "1" and cell 41 gives "28".
    if (cell >= 2 * SCH_kColumns && cell < 42) return std::to_string(cell - 13);
    return "";
  }
  const int day = SCH_CalendarDay(cell);
  if (day < 1 || day > MonthLength()) return "";
  return std::to_string(day);
}

bool IsToday(int cell) {
  const SCH_tEditor& ed = Ed();
  if (ed.mode != SCH_kCalendar || cell < SCH_kColumns) return false;
  // today counts years from 1900 and months from 0, the page uses the full year and months from 1.
  return ed.page_year == ed.today.years + 1900 && ed.page_month == ed.today.month + 1 &&
         SCH_CalendarDay(cell) == ed.today.day;
}

// Draws one cell from its place on screen; the contents come from the array cell that the scroll
// position puts there. Indexes outside the layout or the array draw nothing.
void DrawCell(WINDOW w, int visible) {
  const SCH_tEditor& ed = Ed();
  if (visible < 0 || visible >= static_cast<int>(t.layout.visible.size())) return;
  const int cell = SCH_ConvertPoint(visible);
  if (cell < 0 || cell >= static_cast<int>(ed.cells.size())) return;
  const Rect r = t.layout.visible[static_cast<size_t>(visible)];
  const bool header = IsHeader(cell);
  const SCH_tCell& c = ed.cells[static_cast<size_t>(cell)];
  SCH_DrawBox(w, r, header ? kTeal : kLightGrey, true);
  // Text moves one pixel down and right in a marked cell, so that it seems to go in with the
  // pressed box.
  int shift = 0;
  if (c.marked) {
    SCH_DrawBox(w, Inset(r, 3), header ? kNavy : kGrey, false);
    shift = 1;
  }
  const std::string text = CellText(visible, cell);
  if (!text.empty()) {
    const COLOR tc = header && c.marked ? kYellow : kBlack;
    if (header) {
      CentredText(w, Rect{static_cast<int16_t>(r.top + shift), static_cast<int16_t>(r.left + shift),
                          static_cast<int16_t>(r.bottom + shift), static_cast<int16_t>(r.right + shift)},
                  text, tc);
    } else {
      DrawTextAt(w, Pnt{static_cast<int16_t>(r.top + 4 + Ascent(w) + shift), static_cast<int16_t>(r.left + 6 + shift)},
                 text, -1, tc);
    }
  }
  // A mark takes precedence over the red star of today, so a marked today shows the method sign
  // without the star.
  if (c.marked) MethodShape(w, r, c.method, header ? kYellow : kBlack);
  else if (IsToday(cell)) CentredText(w, r, "*", kRed);
}

void DrawBand(WINDOW w) {
  const SCH_tEditor& ed = Ed();
  const Layout& l = t.layout;
  FillInside(w, l.band, ed.mode == SCH_kCalendar ? kTeal : kLightGrey);
  if (ed.mode == SCH_kCalendar) {
    char title[32];
    // The double remainder keeps the index within 0 to 11 even for a month outside 1 to 12.
    std::snprintf(title, sizeof title, "%s %d", kMonths[((ed.page_month - 1) % 12 + 12) % 12], ed.page_year);
    CentredText(w, l.band, title, kWhite);
    return;
  }
  if (ed.mode == SCH_kMonthly) {
    CentredText(w, l.band, "Any Month", kBlack);
    return;
  }
  const PRF_tBlock* p = PRF_Working();
  const bool clock24 = p != nullptr && p->clock24 == 1;
  const int r = R();
  // Array column of the first one on screen, as in SCH_ConvertPoint. Two-hour columns show the
  // whole day at once, so first_hour is not used for them.
  const int first = r == 1 ? 0 : ed.first_hour * r / 2;
  const FontMetrics m = GetFontMetrics(w, GetWinFont(w));
  const int line = m.ascent + m.descent;
  for (int col = 0; col < kWeeklyColumns; ++col) {
    const Rect& cell = l.visible[static_cast<size_t>(col)];
    const int array_col = first + col;
    // The start of the column in minutes of the day. With r = 8 and first_hour 8 the first column
    // is 32, or 480 minutes, labelled 8 am; the next is 495 minutes and shows just "15".
    const int minutes = (array_col * 120) / r;
    const int hour = minutes / 60, quarter = minutes % 60;
    std::string top, bottom;
    if (quarter != 0) {
      top = std::to_string(quarter);
    } else if (clock24) {
      char text[16];
      std::snprintf(text, sizeof text, "%2d", hour);
      top = text;
    } else {
      // Hours 0 and 12 both print as 12 on the twelve-hour clock; the am or pm goes on the second
      // line of the band.
      top = std::to_string(hour % 12 == 0 ? 12 : hour % 12);
      bottom = hour < 12 ? "am" : "pm";
    }
    const int x0 = cell.left, x1 = cell.right;
    const int y = l.band.top + 3 + m.ascent;
    DrawTextAt(w, Pnt{static_cast<int16_t>(y), static_cast<int16_t>((x0 + x1 - TextWidth(w, top)) / 2)}, top, -1, kBlack);
    if (!bottom.empty())
      DrawTextAt(w, Pnt{static_cast<int16_t>(y + line), static_cast<int16_t>((x0 + x1 - TextWidth(w, bottom)) / 2)},
                 bottom, -1, kBlack);
  }
}

// The labels stand to the right of the grid. Each takes its height from the first cell of its row,
// so it follows the gaps that the layout leaves between groups of rows.
void DrawRowLabels(WINDOW w) {
  const Layout& l = t.layout;
  for (int row = 0; row < SCH_kWeeklyRows; ++row) {
    const Rect& first = l.visible[static_cast<size_t>(row * kWeeklyColumns)];
    const Rect r{first.top, static_cast<int16_t>(l.label_left + 4), first.bottom,
                 static_cast<int16_t>(l.label_left + l.label_w - 2)};
    if (row == 0) FillInside(w, r, kTeal);
    else if (row >= 6) FillInside(w, r, kGrey);
    CentredText(w, r, kRowNames[row], row == 0 ? kWhite : kBlack);
  }
}

Rect ControlRect(WINDOW dialog, int id) { return GetOuterRect(GetControl(dialog, id)); }

void DrawLegend(WINDOW w) {
  for (const int id : {SCH_kFullIcon, SCH_kPartialIcon}) {
    const Rect r = ControlRect(w, id);
    // True for the full icon when the brush is full and for the partial icon with whatever other
    // method the brush holds; the chosen icon is drawn pressed in.
    const bool chosen = (id == SCH_kFullIcon) == (Ed().brush == SCH_kFull);
    FillInside(w, r, kLightGrey);
    DrawFrame(w, Rect{r.top, r.left, static_cast<int16_t>(r.bottom - 1), static_cast<int16_t>(r.right - 1)}, kBlack);
    Bevel(w, Inset(r, 1), !chosen, 2);
    const Rect shape = Inset(r, 6);
    if (id == SCH_kFullIcon) FullShape(w, shape, kBlack);
    else PartialShape(w, shape, kBlack);
  }
}

void Paint(WINDOW w) {
  FillClient(w, GUI_SysColor(win::COLOR_BTNFACE));
  for (const int id : {SCH_kTopFrame, SCH_kLegendFrame}) Bevel(w, Inset(ControlRect(w, id), -2), false, 1);
  // DrawBand and DrawRowLabels index the visible cells without a check, so nothing of the grid is
  // painted before the layout has filled them.
  if (!t.layout.ready) return;
  Bevel(w, Inset(t.layout.frame, -2), false, 1);
  DrawBand(w);
  for (int v = 0; v < static_cast<int>(t.layout.visible.size()); ++v) DrawCell(w, v);
  if (Ed().mode == SCH_kWeekly) DrawRowLabels(w);
  DrawLegend(w);
}

void Redraw() {
  if (Ed().dialog != 0 && !Ed().unseen) Invalidate(Ed().dialog, nullptr);
}

// --- Scroll bar ------------------------------------------------------------------------------------

int CalendarPages() {
  const SCH_tEditor& ed = Ed();
  return (SCH_HorizonYear() - 1 - (ed.today.years + 1900)) * 12 + (12 - ed.today.month);
}

// Months from today's month to the page shown, 0 for the current month; this is the Calendar
// scroll position.
int PageIndex() {
  const SCH_tEditor& ed = Ed();
  return (ed.page_year - (ed.today.years + 1900)) * 12 + (ed.page_month - 1 - ed.today.month);
}

// Shows the bar where there is something to scroll and hides it in Monthly mode and with two-hour
// columns, whose twelve columns cover the day.
void SetUpScrollBar(WINDOW dialog) {
  const WINDOW bar = GetControl(dialog, SCH_kScrollBar);
  if (bar == 0) return;
  const SCH_tEditor& ed = Ed();
  const bool shown = ed.mode == SCH_kCalendar || (ed.mode == SCH_kWeekly && R() != 1);
  ShowWin(bar, shown);
  if (!shown) return;
  if (ed.mode == SCH_kCalendar) {
    _SET_SCROLL_RANGE(bar, 0, 0, std::max(0, CalendarPages() - 1));
    _SET_SCROLL_POS(bar, 0, PageIndex());
  } else {
    // The last first hour that still fills the grid: twelve one-hour columns from 12 end at
    // midnight, and twelve quarter hours from 21 do too.
    _SET_SCROLL_RANGE(bar, 0, 0, R() == 2 ? 12 : 21);
    _SET_SCROLL_POS(bar, 0, ed.first_hour);
  }
}

// The marks of a Calendar page from its rules.
void MarkPageFromRules() {
  // In Calendar mode the array holds one month at a time, so the rules are what remembers the
  // marks of other pages. Header marks are cleared as well, since they belong to no rule of their
  // own.
  SCH_tEditor& ed = Ed();
  const int length = MonthLength();
  for (int cell = 0; cell < SCH_kMonthlyCells; ++cell) {
    SCH_tCell& c = ed.cells[static_cast<size_t>(cell)];
    const int day = SCH_CalendarDay(cell);
    c.method = 0;
    c.marked = 0;
    if (cell < SCH_kColumns || day < 1 || day > length) continue;
    c.method = SCH_FindCalendarRuleMethod(day, ed.page_month, ed.page_year);
    c.marked = c.method != SCH_kOff ? 1 : 0;
  }
}

// --- The Scheduling dialog's actions --------------------------------------------------------------

void FillLists(WINDOW dialog) {
  const WINDOW modes = GetControl(dialog, SCH_kModeList), res = GetControl(dialog, SCH_kResolutionList);
  ListClear(modes);
  for (const char* m : kModes) ListAdd(modes, -1, m);
  ListSelect(modes, Ed().mode, true);
  ListClear(res);
  for (const char* r : kResolutionNames) ListAdd(res, -1, r);
  ListSelect(res, Ed().resolution, true);
  EnableWin(res, Ed().mode == SCH_kWeekly);
}

// Copies the editor's default time into the value attached to the Time field, then has the field
// rewrite its text from it.
void ShowDefaultTime(WINDOW dialog) {
  t.time_value.hours = static_cast<int16_t>(Ed().default_time / 100);
  t.time_value.minutes = static_cast<int16_t>(Ed().default_time % 100);
  t.time_value.seconds = 0;
  GUI_FormatTimeEdit(dialog, SCH_kTimeField);
}

bool IsTimeOfDay(const ZNT_tDateTime& v) { return v.hours >= 0 && v.hours <= 23 && v.minutes >= 0 && v.minutes <= 59; }

// The first kept entry's time, when it is a time of day.
void DefaultTimeFromEntries() {
  SCH_tEditor& ed = Ed();
  ed.default_time = SCH_kDefaultTime;
  JBM_tSchedule e{};
  // With no kept entry the standard default time set just above stands.
  if (!BKP_GetEntry(BKP_Operation()->schedule.kept, 0, &e)) return;
  const ZNT_tDateTime& f = e.first_run;
  if (f.hours >= 0 && f.hours <= 24 && f.minutes >= 0 && f.minutes <= 59)
    ed.default_time = static_cast<int16_t>(f.hours * 100 + f.minutes);
}

// The common way out of the dialog. Quick Schedule is closed first, while its owner still exists,
// because its E_DESTROY sends an event to the Scheduling dialog.
void Close(WINDOW dialog) {
  if (t.quick != 0) CloseWindow(t.quick);
  GUI_UnregisterWindow(dialog);
  GUI_SetStatusText(nullptr);
  CloseWindow(dialog);
}

void PressOk(WINDOW dialog) {
  int count = 0;
  SCH_BuildScheduleEntries(&count);   // a failure was reported; the dialog closes all the same
  if (Ed().changed) BKP_Operation()->changed = 1;
  Close(dialog);
}

// Drops the editing by making the submitted entries a copy of the kept ones again.
void PressCancel(WINDOW dialog) {
  BKP_tOperation* ctx = BKP_Operation();
  if (BKP_EntryCount(ctx->schedule.kept) > 0) {
    // Copied before the old array is freed: when memory runs out the submitted entries are
    // untouched and the dialog stays open.
    uint8_t* copy = BKP_CopyEntryArray(ctx->schedule.kept);
    if (copy == nullptr) {
      SCH_ReportNoMemory();
      return;
    }
    BKP_FreeEntryArray(&ctx->schedule.submitted);
    ctx->schedule.submitted = copy;
  } else {
    BKP_FreeEntryArray(&ctx->schedule.kept);
  }
  // With nothing kept there is no schedule to tie the mode to, so the next opening starts from the
  // Weekly grid at the first resolution.
  if (ctx->schedule.kept == nullptr) {
    Ed().mode = SCH_kWeekly;
    Ed().resolution = 0;
  }
  Close(dialog);
}

void TimerTitle(WINDOW dialog) {
  ZNT_tDateTime now;
  DT_FromTime(SCH_ServerTime(), &now);
  char text[64];
  INTL_FormatDateTime(text, &now);
  SetTitle(dialog, std::string("Scheduling - ") + text);
}

// Right and bottom are outside, so a point on the border of two adjoining cells belongs to exactly
// one of them.
bool InRect(const Rect& r, Pnt p) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

// The legend is tried first: its icons and labels choose the brush. Other points go to the grid,
// where a miss, such as the gaps between column groups, does nothing.
void MouseDown(WINDOW dialog, Pnt where) {
  for (const int id : {SCH_kFullIcon, SCH_kFullLabel, SCH_kPartialIcon, SCH_kPartialLabel}) {
    if (InRect(ControlRect(dialog, id), where)) {
      SCH_SetBrush(id == SCH_kFullIcon || id == SCH_kFullLabel ? SCH_kFull : Ed().partial);
      return;
    }
  }
  const int v = SCH_HitCell(where);
  if (v < 0) return;
  SCH_PressCell(SCH_ConvertPoint(v));
}

void MouseUp(Pnt where) {
  const int v = SCH_HitCell(where);
  // A release outside the grid is still passed on as -1, so that SCH_ReleaseCell can undo the
  // press.
  SCH_ReleaseCell(v < 0 ? -1 : SCH_ConvertPoint(v));
}

// The switch to the mode or resolution chosen in its list; the list shows the current one again
// when the operator keeps it.
void SwitchChosen(WINDOW dialog) {
  // Taken and cleared before the switch, which may run a modal dialog; a second call in the
  // meantime then finds nothing waiting.
  const int list = t.switch_list;
  t.switch_list = 0;
  if (list == SCH_kModeList) {
    if (t.switch_to != Ed().mode && !SCH_SwitchMode(t.switch_to)) ListSelect(GetControl(dialog, list), Ed().mode, true);
  } else if (list == SCH_kResolutionList) {
    if (t.switch_to != Ed().resolution && !SCH_SwitchResolution(t.switch_to))
      ListSelect(GetControl(dialog, list), Ed().resolution, true);
  }
}

void OnControl(WINDOW dialog, Event* ev) {
  switch (ev->ctl.id) {
    case 1: PressOk(dialog); break;
    case 2: PressCancel(dialog); break;
    case 3: GUI_ShowHelp(kHelpScheduling); break;
    case SCH_kClear: SCH_ClearAll(); break;
    case SCH_kQuickButton: {
      // Emptied for each use so that an accepted answer from an earlier time cannot be applied
      // again when the dialog is cancelled.
      t.quick_request = SCH_tQuickRequest{};
      invoke(SCH_kQuickDialog, reinterpret_cast<uintptr_t>(&t.quick_request));
      break;
    }
    case SCH_kModeList:
    case SCH_kResolutionList:
      if (ev->ctl.sub == CS_SELECT) {
        const int chosen = ListFirstSelected(GetControl(dialog, ev->ctl.id));
        const int current = ev->ctl.id == SCH_kModeList ? Ed().mode : Ed().resolution;
        // Selecting the current entry is no change. This also stops the selection that
        // SwitchChosen puts back from starting another switch.
        if (chosen < 0 || chosen == current) break;
        t.switch_list = ev->ctl.id;
        t.switch_to = chosen;
        if (t.switch_timer == 0) t.switch_timer = TimerCreate(dialog, 1);
        // Without a timer the switch is made at once, from inside the list's notification.
        if (t.switch_timer == 0) SwitchChosen(dialog);
      }
      break;
    case SCH_kTimeField:
      GUI_TimeEditEvent(dialog, ev);
      // The field handles the event first, which brings time_value up to date; a value that is not
      // yet a time of day leaves the default time as it was.
      if (ev->ctl.sub == CS_CHANGE && IsTimeOfDay(t.time_value)) SCH_SetDefaultTime(t.time_value.hours, t.time_value.minutes);
      break;
    case SCH_kScrollBar:
      if (Ed().mode == SCH_kCalendar) {
        // The bar's actions are turned into a target month and passed on as a distance from the
        // present page; SCH_ScrollCalendar limits it to the pages there are. A page step is a
        // year.
        const int index = PageIndex();
        int to = index;
        switch (ev->ctl.action) {
          case SC_LINE_UP: to = index - 1; break;
          case SC_LINE_DOWN: to = index + 1; break;
          case SC_PAGE_UP: to = index - 12; break;
          case SC_PAGE_DOWN: to = index + 12; break;
          case SC_THUMB:
          case SC_THUMBTRACK: to = ev->ctl.pos; break;
          default: break;
        }
        SCH_ScrollCalendar(to - index);
      } else {
        SCH_ScrollWeekly(ev->ctl.action, ev->ctl.pos);
      }
      break;
    default: break;
  }
}

long SchedulingHandler(WINDOW w, Event* ev) {
  SCH_tEditor& ed = Ed();
  switch (ev->type) {
    case E_CREATE: {
      ed.dialog = w;
      const Rect f = ControlRect(w, SCH_kGridFrame);
      // The places made by the resource are recorded before anything is laid out, because the
      // layout moves the scroll bar.
      t.layout = Layout{};
      t.layout.frame0 = f;
      t.layout.scroll0 = ControlRect(w, SCH_kScrollBar);
      ed.changed = false;
      ed.default_time = SCH_kDefaultTime;
      DefaultTimeFromEntries();
      SCH_LoadSchedule(w, ed.mode, false);
      ed.ready = true;
      // The label names what a partial job does: incremental with option bit 80h.
      {
        const PRF_tPreferences* prefs = PRF_Record();
        const bool incremental = prefs != nullptr && (prefs->block[PRF_kJob].backup.bits & 0x80) != 0;
        SetTitle(GetControl(w, SCH_kPartialLabel), incremental ? "Incremental" : "Differential");
      }
      // An unseen run just loads the schedule and presses OK to rebuild its entries. It stops
      // here, before the lists, time field, minute timer and placing that serve a visible dialog.
      if (ed.unseen) {
        PressOk(w);
        break;
      }
      FillLists(w);
      t.time_value = ZNT_tDateTime{};
      t.time_value.hours = static_cast<int16_t>(ed.default_time / 100);
      t.time_value.minutes = static_cast<int16_t>(ed.default_time % 100);
      t.time_state = 0;
      GUI_AttachTimeEdit(w, SCH_kTimeField, kTimeForm, &t.time_value, &t.time_state, 0);
      if (!TMR_SetTimer(w, kMinute)) ERR_Report(ERR_kNoTimer, 45);
      SetUpScrollBar(w);
      GUI_SetStatusText("Select scheduling type");
      GUI_RegisterWindow(w, nullptr, kDialogFlags);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
      // The frames and legend icons are the dialog's own drawing: their places stay hidden.
      for (const int id : {SCH_kTopFrame, SCH_kPartialIcon, SCH_kFullIcon, SCH_kGridFrame, SCH_kLegendFrame})
        ShowWin(GetControl(w, id), false);
      // Done again because the placing above is asked to show the controls, which would bring back
      // a bar that the present mode keeps hidden.
      SetUpScrollBar(w);
      break;
    }
    // The one place where the dialog's state is taken down, whichever way it was closed. The cells
    // and the layout go together, so a late paint finds nothing to draw.
    case E_DESTROY: {
      GUI_DetachTimeEdits(w, 0);
      TMR_KillTimer(w);
      if (t.switch_timer != 0) TimerKill(t.switch_timer);
      t.switch_timer = 0;
      GUI_UnregisterWindow(w);
      SCH_FreeRules();
      ed.cells.clear();
      ed.day_map.clear();
      ed.ready = false;
      ed.dialog = 0;
      ed.unseen = false;
      t.layout = Layout{};
      t.pressed = -1;
      BKP_tOperation* ctx = BKP_Operation();
      // Counted before the event below, so that the operation's window finds the new number when
      // it handles it.
      ctx->record_count = BKP_ScheduledRecordCount();
      if (ctx->window != 0 && IsAlive(ctx->window)) {
        Event user;
        user.type = E_USER;
        user.user_id = BKP_kScheduleClosed;
        SendEvent(ctx->window, &user);
      }
      break;
    }
    case E_UPDATE:
      Paint(w);
      GUI_DrawSpinArrows(w);
      break;
    case E_CLOSE:
      // Closing by the frame keeps the work when ed.count is above 0, as OK does; otherwise it
      // leaves without building entries.
      if (ed.count > 0) PressOk(w);
      else Close(w);
      break;
    case E_TIMER:
      if (t.switch_timer != 0 && ev->timer_id == t.switch_timer) {
        // The timer has to fire once, so it is killed before the switch: the question's modal
        // dialog would otherwise let it fire again. Other timer events refresh the time in the
        // title.
        TimerKill(t.switch_timer);
        t.switch_timer = 0;
        SwitchChosen(w);
      } else {
        TimerTitle(w);
      }
      break;
    case E_MOUSE_DOWN:
      GUI_TimeEditEvent(w, ev);
      if (ev->button == 0) MouseDown(w, ev->where);
      break;
    case E_MOUSE_UP:
      GUI_TimeEditEvent(w, ev);
      if (ev->button == 0) MouseUp(ev->where);
      break;
    case E_MOUSE_DBL:
    case E_MOUSE_MOVE: GUI_TimeEditEvent(w, ev); break;
    case E_CHAR:
      if (ev->key == 'F' || ev->key == 'f') {
        SCH_SetBrush(SCH_kFull);
      } else {
        GUI_HandleKey(w, ev);
      }
      break;
    case E_COMMAND: SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control); break;
    case E_CONTROL: OnControl(w, ev); break;
    case E_USER:
      // The event arrives after Cancel too, so the accepted flag decides whether the marks are
      // replaced.
      if (ev->user_id == SCH_kQuickClosed && t.quick_request.accepted) SCH_ApplyQuickSchedule(t.quick_request);
      break;
    case E_FOCUS:
      if (ev->focus_gained) GUI_BringToFront(w, 0);
      break;
    default: break;
  }
  return 0;
}

// --- Schedule Change --------------------------------------------------------------------------------

long ChangeHandler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE:
      GUI_RegisterWindow(w, nullptr, kDialogFlags);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
      break;
    case E_DESTROY: GUI_UnregisterWindow(w); break;
    case E_UPDATE: FillClient(w, GUI_SysColor(win::COLOR_BTNFACE)); break;
    case E_CLOSE:
      // Closing by the frame counts as keeping the marks.
      t.change_answer = 2;
      CloseWindow(w);
      break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_CONTROL:
      if (ev->ctl.id == 1 || ev->ctl.id == 2) {
        t.change_answer = ev->ctl.id;
        CloseWindow(w);
      } else if (ev->ctl.id == 3) {
        GUI_ShowHelp(kHelpChange);
      }
      break;
    default: break;
  }
  return 0;
}

// True when the operator agrees to drop the marks (asked only while a rule is active).
bool AgreeToDrop() {
  if (SCH_ActiveRules() == 0) return true;
  // Reset first, so that a dialog that could not be opened counts as a refusal and not as an
  // earlier agreement.
  t.change_answer = 0;
  invoke(SCH_kChangeDialog, 0);
  return t.change_answer == 1;
}

// --- Quick Schedule ---------------------------------------------------------------------------------

void QuickEnablePartial(WINDOW w, int preset) {
  // Presets 1 and 3 are the ones with partial backups, so the partial start time can be edited
  // just for them.
  EnableWin(GetControl(w, 9), preset == 1 || preset == 3);
}

long QuickHandler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE: {
      t.quick = w;
      const WINDOW list = GetControl(w, 5);
      for (const char* p : kPresets) ListAdd(list, -1, p);
      ListSelect(list, 0, true);
      t.quick_previous = 0;
      t.full_value = ZNT_tDateTime{};
      // The proposed times are 18:00 for the full backup and 12:00 for the partial one; the start
      // date shows today and its field is disabled below.
      t.full_value.hours = 18;
      t.partial_value = ZNT_tDateTime{};
      t.partial_value.hours = 12;
      t.start_value = Ed().today;
      t.full_state = t.partial_state = t.start_state = 0;
      GUI_AttachTimeEdit(w, 7, kTimeForm, &t.full_value, &t.full_state, 0);
      GUI_AttachTimeEdit(w, 9, kTimeForm, &t.partial_value, &t.partial_state, 0);
      GUI_AttachTimeEdit(w, 11, kDateForm, &t.start_value, &t.start_state, 0);
      EnableWin(GetControl(w, 11), false);
      QuickEnablePartial(w, 0);
      GUI_RegisterWindow(w, nullptr, kDialogFlags);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
      break;
    }
    case E_DESTROY: {
      GUI_DetachTimeEdits(w, 0);
      GUI_UnregisterWindow(w);
      if (t.quick == w) t.quick = 0;
      // Sent however the dialog was closed; the Scheduling dialog looks at the request to see
      // whether it was accepted.
      if (Ed().dialog != 0) {
        Event user;
        user.type = E_USER;
        user.user_id = SCH_kQuickClosed;
        SendEvent(Ed().dialog, &user);
      }
      break;
    }
    case E_UPDATE:
      FillClient(w, GUI_SysColor(win::COLOR_BTNFACE));
      GUI_DrawSpinArrows(w);
      break;
    case E_MOUSE_DOWN:
    case E_MOUSE_UP:
    case E_MOUSE_DBL:
    case E_MOUSE_MOVE: GUI_TimeEditEvent(w, ev); break;
    case E_CLOSE:
      if (t.request != nullptr) t.request->accepted = 0;
      CloseWindow(w);
      break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_CONTROL: {
      SCH_tQuickRequest* r = t.request;
      switch (ev->ctl.id) {
        case 1: {
          if (r == nullptr) {
            CloseWindow(w);
            break;
          }
          // Both times are checked, even with a preset that has no partial backup; a bad one beeps
          // and leaves the dialog open.
          if (!IsTimeOfDay(t.full_value) || !IsTimeOfDay(t.partial_value)) {
            Beep();
            break;
          }
          r->accepted = 1;
          r->full_hour = t.full_value.hours;
          r->full_minute = t.full_value.minutes;
          r->partial_hour = t.partial_value.hours;
          r->partial_minute = t.partial_value.minutes;
          // No selection is reported as a negative index and is taken as the first preset.
          r->preset = static_cast<int16_t>(std::max(0, ListFirstSelected(GetControl(w, 5))));
          CloseWindow(w);
          break;
        }
        case 2:
          if (r != nullptr) r->accepted = 0;
          CloseWindow(w);
          break;
        case 3: GUI_ShowHelp(kHelpQuick); break;
        case 7:
        case 9:
        case 11: GUI_TimeEditEvent(w, ev); break;
        case 5:
          if (ev->ctl.sub == CS_SELECT) {
            const WINDOW list = GetControl(w, 5);
            const int chosen = ListFirstSelected(list);
            // This preset needs two marks on the same day. A Weekly row has a column for each
            // start time, but a Calendar or Monthly day is a single cell with one method.
            if (chosen == 1 && Ed().mode != SCH_kWeekly) {
              GUI_WarningBox(kNotInMode);
              ListSelect(list, t.quick_previous, true);
              break;
            }
            t.quick_previous = std::max(0, chosen);
            QuickEnablePartial(w, t.quick_previous);
          }
          break;
        default: break;
      }
      break;
    }
    default: break;
  }
  return 0;
}

// Marks a cell with a method and makes its rule; false at the rule limit.
bool MarkWith(int cell, int16_t method, int hour, int minute) {
  SCH_tEditor& ed = Ed();
  // A cell outside the array is refused like a full rule list, and either makes the caller stop
  // marking.
  if (cell < 0 || cell >= static_cast<int>(ed.cells.size())) return false;
  if (SCH_ActiveRules() >= SCH_kMaxRules) return false;
  SCH_tCell& c = ed.cells[static_cast<size_t>(cell)];
  c.marked = 1;
  c.method = method;
  // A Weekly cell's column already stands for its time, so hour and minute are passed on just in
  // the other two modes.
  if (ed.mode == SCH_kWeekly) SCH_MakeWeeklyRule(cell, true);
  else if (ed.mode == SCH_kMonthly) SCH_MakeMonthlyRule(cell, cell < SCH_kColumns, true, hour, minute);
  else SCH_MakeCalendarRule(cell, true, hour, minute);
  return true;
}

}  // namespace

// --- The grid -----------------------------------------------------------------------------------------

void SCH_LayOutGrid(WINDOW dialog) {
  // An unseen dialog gets no layout; the visible list then stays empty, and hit testing and
  // drawing have nothing to work on.
  if (dialog == 0 || Ed().unseen) return;
  SCH_tEditor& ed = Ed();
  Layout& l = t.layout;
  const Rect f = l.frame0;
  const FontMetrics m = GetFontMetrics(dialog, GetWinFont(dialog));
  // High enough for two lines of text, the hour and the am or pm below it.
  const int band = 2 * (m.ascent + m.descent) + m.leading + 6;
  const int bar_h = l.scroll0.bottom - l.scroll0.top;
  const bool weekly = ed.mode == SCH_kWeekly;
  l.label_w = weekly ? TextWidth(dialog, "12345678") : 0;
  const int w = (f.right - f.left) - l.label_w;
  const int h = (f.bottom - f.top) - band - bar_h;
  int used_w = 0, used_h = 0;
  if (weekly) {
    // 15 pixels are kept for gaps: 5 after each group of four columns, the last one before the row
    // labels. A width of 380 gives (380 - 15) / 12 = 30 for a cell and 375 used.
    l.cell_w = (w - 15) / kWeeklyColumns;
    // 10 pixels for two gaps, one below the "M-F" row and one above Saturday.
    l.cell_h = (h - 10) / SCH_kWeeklyRows;
    used_w = l.cell_w * kWeeklyColumns + 15;
    used_h = l.cell_h * SCH_kWeeklyRows + 10;
  } else {
    l.cell_w = w / SCH_kColumns;
    l.cell_h = h / SCH_kColumns;
    used_w = l.cell_w * SCH_kColumns;
    used_h = l.cell_h * SCH_kColumns;
  }
  // What the whole-number division left over, 5 pixels in the width of 380 above; the frame is
  // drawn that much smaller so that it closes tightly on the cells.
  const int dw = w - used_w, dh = h - used_h;
  l.grid_left = f.left;
  l.grid_top = f.top + band;
  l.label_left = f.left + used_w;
  l.band = Rect{f.top, f.left, static_cast<int16_t>(f.top + band), static_cast<int16_t>(f.left + used_w + l.label_w)};
  l.frame = Rect{f.top, f.left, static_cast<int16_t>(f.bottom - dh), static_cast<int16_t>(f.right - dw)};
  const WINDOW bar = GetControl(dialog, SCH_kScrollBar);
  if (bar != 0) {
    const Rect sb{static_cast<int16_t>(l.grid_top + used_h), f.left, static_cast<int16_t>(l.grid_top + used_h + bar_h),
                  static_cast<int16_t>(f.left + used_w)};
    MoveWin(bar, sb);
  }
  l.visible.clear();
  if (weekly) {
    for (int row = 0; row < SCH_kWeeklyRows; ++row) {
      for (int col = 0; col < kWeeklyColumns; ++col) {
        const int left = l.grid_left + col * l.cell_w + (col / 4) * 5;
        const int top = l.grid_top + row * l.cell_h + (row >= 1 ? 5 : 0) + (row >= 6 ? 5 : 0);
        l.visible.push_back(Rect{static_cast<int16_t>(top), static_cast<int16_t>(left),
                                 static_cast<int16_t>(top + l.cell_h), static_cast<int16_t>(left + l.cell_w)});
      }
    }
  } else {
    for (int row = 0; row < SCH_kColumns; ++row) {
      for (int col = 0; col < SCH_kColumns; ++col) {
        const int left = l.grid_left + col * l.cell_w, top = l.grid_top + row * l.cell_h;
        l.visible.push_back(Rect{static_cast<int16_t>(top), static_cast<int16_t>(left),
                                 static_cast<int16_t>(top + l.cell_h), static_cast<int16_t>(left + l.cell_w)});
      }
    }
  }
  l.ready = true;
  SetUpScrollBar(dialog);
  Invalidate(dialog, nullptr);
}

// Array cell for a place on screen. With R() = 2 and first_hour 8, visible 14 is row 1, column 2:
// 24 * 1 + 2 + 8 = 34, which is Monday 10:00. The other modes and two-hour columns show the array
// as it is.
int SCH_ConvertPoint(int visible) {
  const SCH_tEditor& ed = Ed();
  if (ed.mode != SCH_kWeekly || R() == 1) return visible;
  const int r = R();
  const int cell = kWeeklyColumns * r * (visible / kWeeklyColumns) + visible % kWeeklyColumns + ed.first_hour * r / 2;
  const int count = static_cast<int>(ed.cells.size());
  if (cell < 0 || cell >= count) {
    SCH_Malfunction("ConvertPoint %d out of array bounds", cell);
    // Reported and then forced into the array. An empty array still gives 0, so a caller that
    // indexes must check the size itself, as DrawCell and Markable do.
    return std::clamp(cell, 0, std::max(0, count - 1));
  }
  return cell;
}

xvt::Rect SCH_VisibleCellRect(int visible) {
  if (visible < 0 || visible >= static_cast<int>(t.layout.visible.size())) return Rect{};
  return t.layout.visible[static_cast<size_t>(visible)];
}

// Returns a visible index, not an array cell; callers pass it through SCH_ConvertPoint. -1 stands
// for a point in a gap or outside the grid.
int SCH_HitCell(Pnt where) {
  for (int v = 0; v < static_cast<int>(t.layout.visible.size()); ++v)
    if (InRect(t.layout.visible[static_cast<size_t>(v)], where)) return v;
  return -1;
}

// The first half of a click: checks the cell and changes how it looks. Rules are left alone until
// SCH_ReleaseCell, so a press that is moved away can be undone by putting the old cell back.
bool SCH_PressCell(int cell) {
  SCH_tEditor& ed = Ed();
  t.pressed = -1;
  if (!Markable(cell)) {
    Beep();
    return false;
  }
  SCH_tCell& c = ed.cells[static_cast<size_t>(cell)];
  // At the limit a marked cell may still be pressed, to clear it or to change its method.
  if (SCH_ActiveRules() >= SCH_kMaxRules && !c.marked) {
    GUI_WarningBox(kMaxRules);
    return false;
  }
  if (ed.mode == SCH_kCalendar) {
    ed.now = SCH_ServerTime();
    bool any_ahead = false;
    // A weekday header is allowed as long as one day in its column lies ahead; the release then
    // passes over the days that are past.
    if (cell < SCH_kColumns) {
      for (int k = 1; k < SCH_kColumns; ++k) {
        const int day = SCH_CalendarDay(cell + k * SCH_kColumns);
        if (day >= 1 && day <= MonthLength() && !DayInPast(day)) any_ahead = true;
      }
    } else {
      any_ahead = !DayInPast(SCH_CalendarDay(cell));
    }
    if (!any_ahead) {
      GUI_WarningBox(kInThePast);
      return false;
    }
  }
  t.before = c;
  t.pressed = cell;
  // A marked cell with another method takes the brush's method and stays marked. Pressing again
  // with the same brush clears it.
  if (c.marked && c.method != ed.brush) {
    c.method = ed.brush;
  } else {
    c.marked = c.marked ? 0 : 1;
    c.method = c.marked ? ed.brush : SCH_kOff;
  }
  Redraw();
  return true;
}

void SCH_ReleaseCell(int cell) {
  SCH_tEditor& ed = Ed();
  const int pressed = t.pressed;
  // Forgotten at once, so a release without a press of its own does nothing.
  t.pressed = -1;
  if (pressed < 0) return;
  if (cell != pressed) {
    ed.cells[static_cast<size_t>(pressed)] = t.before;   // moved off before the release
    Redraw();
    return;
  }
  SCH_tCell& c = ed.cells[static_cast<size_t>(cell)];
  // The press has already changed the mark, so the cell tells what to do: marked means make the
  // rule, unmarked means take it away.
  const bool add = c.marked != 0;
  ed.changed = true;
  if (ed.mode == SCH_kWeekly) {
    const int per_row = kWeeklyColumns * R();
    if (cell < per_row) {
      // "M-F": the same column of Monday to Friday.
      for (int row = 1; row <= 5; ++row) {
        // With R() = 2 a row has 24 cells, so header cell 9 (9:00) reaches 33, 57, 81, 105 and
        // 129, Monday to Friday at 9:00.
        const int target = cell + row * per_row;
        // Checked again for each day, as one header can add several rules; the days after the
        // limit stay unmarked.
        if (add && SCH_ActiveRules() >= SCH_kMaxRules) break;
        SCH_tCell& day = ed.cells[static_cast<size_t>(target)];
        day.marked = c.marked;
        day.method = c.method;
        SCH_MakeWeeklyRule(target, add);
      }
    } else {
      SCH_MakeWeeklyRule(cell, add);
    }
  } else if (ed.mode == SCH_kMonthly) {
    // The second argument tells a weekday header from a day of the month.
    SCH_MakeMonthlyRule(cell, cell < SCH_kColumns, add);
  } else if (cell < SCH_kColumns) {
    // A weekday header: every day of its column in the page that is still ahead.
    const int length = MonthLength();
    for (int k = 1; k < SCH_kColumns; ++k) {
      const int target = cell + k * SCH_kColumns;
      const int day = SCH_CalendarDay(target);
      if (day < 1 || day > length || DayInPast(day)) continue;
      if (add && SCH_ActiveRules() >= SCH_kMaxRules) break;
      SCH_tCell& d = ed.cells[static_cast<size_t>(target)];
      d.marked = c.marked;
      d.method = c.method;
      SCH_MakeCalendarRule(target, add);
    }
  } else {
    SCH_MakeCalendarRule(cell, add);
  }
  Redraw();
}

void SCH_SetBrush(int16_t method) {
  Ed().brush = method;
  Ed().changed = true;
  Redraw();
}

// Packed as hours * 100 + minutes, 18:30 as 1830, the form that DayInPast takes apart again.
void SCH_SetDefaultTime(int hour, int minute) { Ed().default_time = static_cast<int16_t>(hour * 100 + minute); }

// Starts the grid afresh in another mode. A refusal returns false with nothing changed; after
// agreement the rules and the kept entries are dropped, since both belong to the old grid.
bool SCH_SwitchMode(int mode) {
  if (!AgreeToDrop()) return false;
  SCH_tEditor& ed = Ed();
  SCH_FreeRules();
  BKP_FreeEntryArray(&BKP_Operation()->schedule.kept);
  ed.mode = mode;
  ed.first_hour = 8;
  ed.page_month = ed.today.month + 1;
  ed.page_year = ed.today.years + 1900;
  // The cells are made before the layout, whose scroll bar and repaint rely on the new mode, page
  // and first hour.
  SCH_SetUpCells();
  SCH_LayOutGrid(ed.dialog);
  if (ed.dialog != 0) EnableWin(GetControl(ed.dialog, SCH_kResolutionList), mode == SCH_kWeekly);
  return true;
}

bool SCH_SwitchResolution(int index) {
  if (!AgreeToDrop()) return false;
  SCH_tEditor& ed = Ed();
  SCH_FreeRules();
  BKP_FreeEntryArray(&BKP_Operation()->schedule.kept);
  ed.resolution = index;
  ed.first_hour = 8;
  SCH_SetUpCells();
  SCH_LayOutGrid(ed.dialog);
  return true;
}

void SCH_ClearAll() {
  SCH_tEditor& ed = Ed();
  SCH_FreeRules();
  for (SCH_tCell& c : ed.cells) {
    c.marked = 0;
    c.method = SCH_kOff;
  }
  ed.changed = true;
  Redraw();
}

void SCH_ApplyQuickSchedule(const SCH_tQuickRequest& q) {
  SCH_tEditor& ed = Ed();
  // A preset replaces the present marks rather than adding to them, so an earlier schedule is gone
  // even if the preset turns out not to fit.
  SCH_ClearAll();
  const int fh = q.full_hour, fm = q.full_minute, ph = q.partial_hour, pm = q.partial_minute;
  // Weekdays to mark with the full and the partial method (1 Sunday .. 7 Saturday).
  std::vector<int> full, partial;
  switch (q.preset) {
    case 0: full = {2, 3, 4, 5, 6}; break;
    case 1:
      if (ed.mode != SCH_kWeekly) return;
      full = {2, 3, 4, 5, 6};
      partial = {2, 3, 4, 5, 6};
      break;
    case 2: full = {6}; break;
    case 3:
      full = {6};
      partial = {2, 3, 4, 5};
      break;
    default: return;
  }
  if (ed.mode != SCH_kWeekly) {
    // Set before the marking because DayInPast judges the Calendar days by the default time.
    ed.default_time = static_cast<int16_t>(fh * 100 + fm);
    if (ed.dialog != 0 && !ed.unseen) ShowDefaultTime(ed.dialog);
  }
  const auto mark = [&](const std::vector<int>& days, int16_t method, int hour, int minute) {
    for (const int weekday : days) {
      if (ed.mode == SCH_kWeekly) {
        const int r = R(), per_row = kWeeklyColumns * r;
        // Weekdays count from Sunday = 1, but the rows start with Monday and end with Sunday, so 2
        // goes to row 1 and 1 to row 7. Monday 18:00 with r = 2 becomes cell 24 * 1 + 18 = 42.
        const int row = weekday == 1 ? 7 : weekday - 1;
        if (!MarkWith(per_row * row + WeeklyColumnOf(hour, minute, r), method, 0, 0)) return;
      } else if (ed.mode == SCH_kMonthly) {
        if (!MarkWith(weekday - 1, method, hour, minute)) return;
      } else {
        // A Calendar page has no rule for a weekday as such: the day cells below the header are
        // marked one by one, leaving out blanks and days already past.
        for (int k = 1; k < SCH_kColumns; ++k) {
          const int cell = weekday - 1 + k * SCH_kColumns;
          const int day = SCH_CalendarDay(cell);
          if (day < 1 || day > MonthLength() || DayInPast(day)) continue;
          if (!MarkWith(cell, method, hour, minute)) return;
        }
      }
    }
  };
  ed.now = SCH_ServerTime();
  mark(full, SCH_kFull, fh, fm);
  mark(partial, SCH_kIncremental, ph, pm);
  if (ed.mode == SCH_kWeekly && full.size() == 5) {
    // The "M-F" cell shows the Monday-to-Friday marks.
    const int r = R();
    const int col = WeeklyColumnOf(fh, fm, r);
    // For show alone: no rule is made for the header cell, as the five days have their own. In row
    // 0 the column is also the array index.
    ed.cells[static_cast<size_t>(col)].marked = 1;
    ed.cells[static_cast<size_t>(col)].method = SCH_kFull;
    if (partial.size() == 5) {
      const int pcol = WeeklyColumnOf(ph, pm, r);
      ed.cells[static_cast<size_t>(pcol)].marked = 1;
      ed.cells[static_cast<size_t>(pcol)].method = SCH_kIncremental;
    }
  }
  ed.changed = true;
  Redraw();
}

void SCH_ScrollWeekly(int action, int pos) {
  SCH_tEditor& ed = Ed();
  const int r = R();
  if (r == 1) return;
  // Positions are whole hours. One-hour columns stop at 12 and page by 4; quarter hours stop at 21
  // and page by 3, the width of the view.
  const int last = r == 2 ? 12 : 21, page = r == 2 ? 4 : 3;
  int to = ed.first_hour;
  switch (action) {
    case SC_LINE_UP: to -= 1; break;
    case SC_LINE_DOWN: to += 1; break;
    case SC_PAGE_UP: to -= page; break;
    case SC_PAGE_DOWN: to += page; break;
    case SC_THUMB:
    case SC_THUMBTRACK: to = pos; break;
    default: break;
  }
  to = std::clamp(to, 0, last);
  if (to == ed.first_hour) return;
  ed.first_hour = to;
  if (ed.dialog != 0) _SET_SCROLL_POS(GetControl(ed.dialog, SCH_kScrollBar), 0, to);
  Redraw();
}

void SCH_ScrollCalendar(int months) {
  SCH_tEditor& ed = Ed();
  const int index = std::clamp(PageIndex() + months, 0, std::max(0, CalendarPages() - 1));
  // Months counted from January of this year. From November (10) an index of 3 gives 13, which is
  // February (13 % 12 + 1) of the next year.
  const int absolute = ed.today.month + index;
  ed.page_month = absolute % 12 + 1;
  ed.page_year = ed.today.years + 1900 + absolute / 12;
  // Must follow the change of page, as it works out the days and looks up the rules from
  // page_month and page_year.
  MarkPageFromRules();
  if (ed.dialog != 0) _SET_SCROLL_POS(GetControl(ed.dialog, SCH_kScrollBar), 0, index);
  Redraw();
}

// --- The dialogs -------------------------------------------------------------------------------------

uintptr_t SCH_OpenScheduling(uintptr_t mode) {
  SCH_tEditor& ed = Ed();
  if (ed.dialog != 0) {
    BringToFront(ed.dialog);
    return ed.dialog;
  }
  if (BKP_EntryCount(BKP_Operation()->schedule.kept) == 0) {
    ed.mode = SCH_kWeekly;
    ed.resolution = 0;
  }
  ed.unseen = mode == 1;
  const WINDOW w = CreateModal(SCH_kDialog, kAllEvents, &SchedulingHandler, 0);
  ed.unseen = false;
  return w;
}

void SCH_CloseScheduling() {
  if (Ed().dialog != 0) Close(Ed().dialog);
}

uintptr_t SCH_OpenScheduleChange(uintptr_t) {
  return CreateModal(SCH_kChangeDialog, kAllEvents, &ChangeHandler, 0);
}

uintptr_t SCH_OpenQuickSchedule(uintptr_t request) {
  if (t.quick != 0) {
    BringToFront(t.quick);
    return t.quick;
  }
  // The pointer is valid for the modal call alone and is cleared afterwards, so that the handler
  // cannot write to a request whose owner is gone.
  t.request = reinterpret_cast<SCH_tQuickRequest*>(request);
  const WINDOW w = CreateModal(SCH_kQuickDialog, kAllEvents, &QuickHandler, 0);
  t.request = nullptr;
  return w;
}

int SCH_LastChangeAnswer() { return t.change_answer; }
WINDOW SCH_Dialog() { return Ed().dialog; }
WINDOW SCH_QuickDialog() { return t.quick; }

bool SCH_RescheduleForSubmission() {
  BKP_tOperation* ctx = BKP_Operation();
  if (BKP_EntryCount(ctx->schedule.submitted) == 0) return true;   // not a scheduled job
  // The unseen run loads the schedule and rebuilds its entries against the present time. If none
  // are left, the operator is warned and the submission must not go on.
  SCH_OpenScheduling(1);
  if (BKP_EntryCount(ctx->schedule.submitted) > 0) return true;
  GUI_WarningBox(kLapsed);
  return false;
}

void SCH_DialogReset() {
  // Forgets the window handles without closing them, so the dialogs have to be closed beforehand.
  t = State{};
  SCH_ResetEditor();
  BKP_FreeSchedule();
}

KV_PROGRAM_END
