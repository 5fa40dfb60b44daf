// The time-entry control's text: a date or a time of a ZNT_tDateTime shown and read in the
// regional format, with "*" standing for "any" in the parts that allow it, and the spin step
// on the part the selection (or the caret) marks. Two-digit years stand for 1980 to 2079.
// Declared controls bind such a text to an edit control of a window: they show the caller's
// value, read every change back (a change that does not read is undone with a beep), spin the
// part at the caret from the arrow keys or the two spin arrows drawn right of the control.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/util/datetime.h"
#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

// Form flags: the parts shown.
constexpr uint16_t GUI_kTimeYear = 0x01, GUI_kTimeMonth = 0x02, GUI_kTimeDay = 0x04;
constexpr uint16_t GUI_kTimeHours = 0x08, GUI_kTimeMinutes = 0x10, GUI_kTimeSeconds = 0x20;
constexpr uint16_t GUI_kTime12Hour = 0x40;        // "am"/"pm" on a 12-hour regional clock
constexpr uint16_t GUI_kTimeSecondsByPref = 0x80; // seconds only while the preference is on
// Wildcard bits (the state word and the allowed mask).
constexpr uint16_t GUI_kAnyYear = 0x2000, GUI_kAnyMonth = 0x1000, GUI_kAnyDay = 0x0800;
constexpr uint16_t GUI_kAnyHours = 0x0400, GUI_kAnyMinutes = 0x0200, GUI_kAnySeconds = 0x0100;

struct GUI_tTimeForm {
  uint16_t flags = 0;
  uint16_t allowed = 0;             // parts in which "*" may be typed
  uint8_t date_order = 0;           // 0 month-day-year, 1 day-month-year, 2 year-month-day
  bool twelve_hour = false;         // the regional clock
  char date_sep = '/', time_sep = ':';
  bool seconds_pref = false;        // file times shown in seconds
};

std::string GUI_FormatTimeText(const GUI_tTimeForm& form, const ZNT_tDateTime& value, uint16_t state);
// True when the whole text reads; then *value and *state hold what it says. False leaves both.
bool GUI_ParseTimeText(const GUI_tTimeForm& form, const char* text, ZNT_tDateTime* value, uint16_t* state);
// Steps the marked part by `step` (+1 or -1), wrapping within its range, and marks it again;
// "am" and "pm" swap. False (nothing changed) when the mark is on no number.
bool GUI_SpinTimeText(const GUI_tTimeForm& form, std::string* text, int* sel_start, int* sel_end, int step);

// --- Declared controls --------------------------------------------------------------------------
// One entry per declared control, in declaration order. The value and the wildcard-state word
// belong to the window and must outlive the entry.
struct GUI_tTimeEditEntry {
  xvt::WINDOW window;
  int16_t control_id;
  uint16_t form_flags;
  ZNT_tDateTime* value;
  uint16_t* state;                  // the parts that hold "*" now
  uint16_t allowed;                 // the parts in which "*" may be typed
  int16_t saved_start, saved_end;   // the selection when the control last lost the focus
  GUI_tTimeEditEntry* next;
  int16_t minimum, maximum;         // the plain-number form's bounds (unused: 0 and 99)
};

// No effect for a null window; without memory the control stays undeclared.
void GUI_AttachTimeEdit(xvt::WINDOW window, int control_id, uint16_t form_flags, ZNT_tDateTime* value,
                        uint16_t* state, uint16_t allowed);
// The window's entries for the control, or all of the window's entries for id 0.
void GUI_DetachTimeEdits(xvt::WINDOW window, int control_id);
GUI_tTimeEditEntry* GUI_FindTimeEdit(xvt::WINDOW window, int control_id);
// Shows again every declared control whose form flags meet the mask.
void GUI_RefreshTimeEdits(uint16_t flag_mask);
void GUI_FormatTimeEdit(xvt::WINDOW window, int control_id);
bool GUI_ParseTimeEdit(GUI_tTimeEditEntry* entry);
// Steps the part at the caret (+1 or -1); true when the text changed.
bool GUI_SpinTimeEdit(xvt::WINDOW window, GUI_tTimeEditEntry* entry, int step, bool take_focus);
// The form of an entry under the current regional settings and seconds preference.
GUI_tTimeForm GUI_TimeEditForm(const GUI_tTimeEditEntry* entry);
// The spin area right of the control: half its height wide; the upper half spins up.
xvt::Rect GUI_SpinArea(xvt::WINDOW window, int control_id);
void GUI_DrawSpinArrow(xvt::WINDOW window, int control_id, bool lower, bool pressed);
// Both arrows of every declared control of the window, not pressed (when it paints).
void GUI_DrawSpinArrows(xvt::WINDOW window);
// A holding window's mouse events and its edit controls' control events.
void GUI_TimeEditEvent(xvt::WINDOW window, xvt::Event* ev);
// The start and end of every field of a time-entry text: runs up to a blank or the separator.
std::vector<std::pair<int, int>> GUI_TimeEditFields(const std::string& text, char separator);
// The separator of a declared control's fields (the date or time separator).
char GUI_TimeEditSeparator(const GUI_tTimeEditEntry* entry);

void GUI_TimeEditReset();           // the program's end

KV_PROGRAM_END
