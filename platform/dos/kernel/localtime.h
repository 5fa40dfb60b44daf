// Local time of a machine: its time zone and daylight-saving rule, and the conversions between
// calendar seconds (Unix time, UTC) and broken-down local time that DOS and the C run time use.
//
// Daylight-saving rules (transitions at 02:00 local time):
//   kUnitedStates   from 1987 the first Sunday of April to the last Sunday of October; before
//                   1987 the last Sunday of April to the last Sunday of October. The 1987 rule
//                   is kept for every later year.
//   kUsBefore1987   the last Sunday of April to the last Sunday of October in every year.
//   kNone           standard time all year.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

// --- Types ---------------------------------------------------------------------------------

enum class DstRule { kNone, kUnitedStates, kUsBefore1987 };

struct TimeZone {
  int32_t utc_offset_min = 0;     // local standard time minus UTC (-300 for US Eastern)
  DstRule dst = DstRule::kNone;
  std::string std_name = "UTC";   // as the C run time's tzname[0]
  std::string dst_name;           // tzname[1]
};

// Broken-down local time, fields as the C run time's struct tm but with a four-digit year and
// a month from 1.
struct LocalTime {
  int year = 1980;
  int month = 1;                  // 1..12
  int day = 1;                    // 1..31
  int hour = 0, minute = 0, second = 0;
  int wday = 0;                   // 0 = Sunday
  int yday = 0;                   // 0 = 1 January
  int isdst = 0;                  // >0 daylight time, 0 standard, <0 unknown (for FromLocal)
};

// --- Conversions ---------------------------------------------------------------------------

LocalTime ToLocal(const TimeZone& tz, int64_t unix_s);
// Local time to Unix seconds, normalising out-of-range fields as mktime does; isdst < 0 lets the
// rule decide. The normalised fields are written back into *t. False outside 1970..2037.
bool FromLocal(const TimeZone& tz, LocalTime* t, int64_t* unix_s);
// Whether daylight time is in force at this instant.
bool IsDstAt(const TimeZone& tz, int64_t unix_s);

// "EST5EDT", "PST8PDT", "GMT0", "CET-1": name, hours west of UTC, optional daylight name (the
// United States rule then applies). False for a malformed string.
bool ParseTz(std::string_view s, TimeZone* tz);

// --- Calendar helpers ----------------------------------------------------------------------

int64_t DaysFromCivil(int year, int month, int day);   // days since 1970-01-01
void CivilFromDays(int64_t days, int* year, int* month, int* day);
int DaysInMonth(int year, int month);

// --- DOS packed date and time ----------------------------------------------------------------

// date: bits 15..9 year - 1980, 8..5 month, 4..0 day; time: 15..11 hour, 10..5 minute,
// 4..0 seconds / 2.
uint16_t PackDosDate(const LocalTime& t);
uint16_t PackDosTime(const LocalTime& t);
LocalTime UnpackDos(uint16_t date, uint16_t time);

}  // namespace dos
