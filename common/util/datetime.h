// Date and time helpers: the broken-down date-time record, its conversions to and from
// calendar seconds and packed DOS dates, the derived fields (day of the year, weekday,
// daylight-saving flag) by the United States rule, and the short display text.
//
// Calendar conversions (DT_Now, DT_ToTime, DT_FromTime) use the machine's local time: the zone
// and rule that the machine's DOS sets (see clock.h). DT_IsDst and the derived fields of
// DT_FromDos use the United States rule of 1987 below, whatever the zone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/util/datetime_record.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Types ---------------------------------------------------------------------------------

// Broken-down date and time, fields in the order of the C run time's struct tm. A daylight
// flag other than 0 or 1 means that weekday, day of the year and flag are not computed; a
// field of -1 means "not given" to callers that use it so.
struct ZNT_tDateTime {
  int16_t seconds = 0;
  int16_t minutes = 0;
  int16_t hours = 0;
  int16_t day = 0;        // day of the month, 1..31
  int16_t month = 0;      // 0 = January
  int16_t years = 0;      // years since 1900
  int16_t weekday = 0;    // 0 = Sunday
  int16_t yearday = 0;    // 0 = 1 January
  int16_t dst = 0;        // 1 daylight saving in force, 0 not
};
static_assert(sizeof(ZNT_tDateTime) == kZNT_DateTimeSize);

// Room for the text of DT_Format, with its zero, for any field values.
constexpr size_t kDT_FormatSize = 48;

// --- Records -------------------------------------------------------------------------------

void DT_Copy(const ZNT_tDateTime* src, ZNT_tDateTime* dst);
// The stored form (datetime_record.h) to a record and back.
void DT_Load(const uint8_t* raw, ZNT_tDateTime* out);
void DT_Store(const ZNT_tDateTime* dt, uint8_t* raw);

// --- Calendar time (the machine's local time) -----------------------------------------------

void DT_Now(ZNT_tDateTime* out);
// Calendar seconds of a local date-time, normalising a copy as mktime does; -1 when the date
// lies outside what calendar seconds hold.
int32_t DT_ToTime(const ZNT_tDateTime* dt);
void DT_FromTime(int32_t time_s, ZNT_tDateTime* out);

// --- DOS packed date and time ---------------------------------------------------------------

// date: bits 15..9 years since 1980, 8..5 month 1..12, 4..0 day;
// time: bits 15..11 hours, 10..5 minutes, 4..0 seconds / 2.
void DT_ToDos(const ZNT_tDateTime* dt, uint16_t* date, uint16_t* time);
// Fills every field. A month outside 1..12 (a date of 0 is common on FAT disks) gives a day of
// the year of 0 and no daylight saving.
void DT_FromDos(ZNT_tDateTime* out, uint16_t date, uint16_t time);

// --- Calendar arithmetic (years since 1900, months 0..11) ------------------------------------

int16_t DT_Jan1Weekday(int16_t years);
// 0 for a month outside 0..11.
int16_t DT_DayOfYear(int16_t years, int16_t month, int16_t day);
int16_t DT_FirstSunday(int16_t years, int16_t month);
// Days in the month; 0 for a month outside 0..11.
int16_t DT_MonthLength(int16_t years, int16_t month);
// Days from 1 January 1900 to a date (1901 to 2099 as the calendar has them). A day past the
// month's end runs on into the next months, as in DT_DayOfYear; a month outside 0..11 counts
// as 1 January.
int32_t DT_DayNumber(int16_t years, int16_t month, int16_t day);
int16_t DT_DstStart(int16_t years);   // day in April
int16_t DT_DstEnd(int16_t years);     // day in October

// --- Derived fields of a record -------------------------------------------------------------

int16_t DT_YearDay(const ZNT_tDateTime* dt);
int16_t DT_WeekDay(const ZNT_tDateTime* dt);   // from the record's day of the year
int16_t DT_IsDst(const ZNT_tDateTime* dt);

// --- Display -------------------------------------------------------------------------------

// "%02d/%02d/%02d  %02d:%02d %s": month, day, years, hour on the 12-hour clock, minutes,
// "am"/"pm". out holds kDT_FormatSize bytes. Returns out.
char* DT_Format(char* out, const ZNT_tDateTime* dt);

KV_PROGRAM_END
