// The time-entry control's text: a date or a time of a ZNT_tDateTime shown and read in the
// regional format, with "*" standing for "any" in the parts that allow it, and the spin step
// on the part the selection (or the caret) marks. Two-digit years stand for 1980 to 2079.
// The window-bound parts (declared controls, their events and spin arrows) build on these.
#pragma once

#include <cstdint>
#include <string>

#include "common/util/datetime.h"
#include "platform/sys/program.h"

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

KV_PROGRAM_END
