// The Scheduling dialog (531): the schedule editor of the Backup window. A grid in Weekly
// (8 rows "M-F", Monday..Sunday by 12 visible columns of hours), Calendar (a month page) or
// Monthly (weekdays, days 1 to 28 and "Last") mode; a mark per cell with its backup method
// (the brush: full, or the options' partial method); the Time field's default start time; the
// Schedule Change question (136) before a mode or resolution change drops the marks; and the
// Quick Schedule dialog (572) with four ready-made schedules.
//
// All three are modal dialogs (opening returns when they have closed). Run unseen (mode 1),
// the Scheduling dialog rebuilds the entries against the server's clock and closes at once.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

constexpr int SCH_kDialog = 531, SCH_kChangeDialog = 136, SCH_kQuickDialog = 572;
constexpr long SCH_kQuickClosed = 4;        // user event to the Scheduling dialog

// Controls of dialog 531.
constexpr int SCH_kClear = 4, SCH_kModeList = 6, SCH_kTimeField = 8, SCH_kResolutionList = 10,
              SCH_kQuickButton = 11, SCH_kScrollBar = 12, SCH_kFullLabel = 13, SCH_kTopFrame = 14,
              SCH_kPartialIcon = 15, SCH_kFullIcon = 16, SCH_kGridFrame = 17, SCH_kLegendFrame = 18,
              SCH_kPartialLabel = 19;

// The Quick Schedule request.
struct SCH_tQuickRequest {
  uint8_t accepted = 0;
  int16_t partial_hour = 12, partial_minute = 0;
  int16_t full_hour = 18, full_minute = 0;
  int16_t preset = 0;            // 0 daily full, 1 daily full and partial, 2 weekly full,
                                 // 3 weekly full and daily partial
};

// Window factory creators.
uintptr_t SCH_OpenScheduling(uintptr_t mode);      // 531; mode 1 unseen
uintptr_t SCH_OpenScheduleChange(uintptr_t data);  // 136; the answer in SCH_LastChangeAnswer
uintptr_t SCH_OpenQuickSchedule(uintptr_t request);   // 572
void SCH_CloseScheduling();
int SCH_LastChangeAnswer();                        // 1 Yes, 2 No (0 none yet)
xvt::WINDOW SCH_Dialog();                          // the open Scheduling dialog, or 0
xvt::WINDOW SCH_QuickDialog();

// Before a scheduled job is submitted: the dialog run unseen, so that the entries' first runs
// are computed against the server's clock now. False (after a warning) when no entry is left,
// because the schedule lapsed meanwhile: the job must not be submitted.
bool SCH_RescheduleForSubmission();

// --- The grid (also run by tests without pixels) --------------------------------------------------
void SCH_LayOutGrid(xvt::WINDOW dialog);            // cell rectangles for the mode and size; 0 nothing
// The array cell of a visible cell index (row * columns + column), limited to the array.
int SCH_ConvertPoint(int visible);
int SCH_HitCell(xvt::Pnt where);                     // the visible cell under a point, -1 none
xvt::Rect SCH_VisibleCellRect(int visible);
// A press and a release on a cell (array index) as the mouse gives them: the press checks the
// 80-rule limit and past dates and flips the mark; the release makes or removes the rules.
bool SCH_PressCell(int cell);                        // false: refused (a message, or a beep)
void SCH_ReleaseCell(int cell);
void SCH_SetBrush(int16_t method);
// Mode (0..2) and resolution (list index 0..2) switches; true when switched (false: the
// operator kept the current one).
bool SCH_SwitchMode(int mode);
bool SCH_SwitchResolution(int index);
void SCH_ClearAll();
void SCH_ApplyQuickSchedule(const SCH_tQuickRequest& request);
void SCH_ScrollWeekly(int action, int pos);
void SCH_ScrollCalendar(int months);                 // the page by months, within the horizon
void SCH_SetDefaultTime(int hour, int minute);

void SCH_DialogReset();                              // the program's end

KV_PROGRAM_END
