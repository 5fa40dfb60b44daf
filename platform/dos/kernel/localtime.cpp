/*
 * Converts between UTC seconds, local calendar fields and DOS packed words with integer arithmetic
 * alone, without asking the host for its time zone. Both directions go through a day count from
 * 1970-01-01: ToLocal adds the zone's offset and splits the sum, while FromLocal builds the count,
 * subtracts the offset and calls ToLocal to write the fields back normalised. Whether the extra
 * hour applies is decided by IsDstAt, which compares UTC instants with the year's two transitions.
 * No state is kept between calls.
 */
#include "platform/dos/kernel/localtime.h"

#include <cctype>

namespace dos {
namespace {

constexpr int64_t kSecPerDay = 86400;

// Rounds toward minus infinity where C++ division truncates, so times before 1970 fall on the
// right day: second -1 gives day -1, leaving second 86399 of that day.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Day (1..31) of the first or last Sunday of a month.
int FirstSunday(int year, int month) {
  int64_t d = DaysFromCivil(year, month, 1);
  // Day 0 gives 11 % 7 = 4, Thursday with Sunday as 0. Adding 11 rather than 4 keeps the sum
  // positive when d % 7 is negative.
  int wday = static_cast<int>(((d % 7) + 11) % 7);   // 1970-01-01 was a Thursday
  // 1 April 1994 is a Friday (5), so this gives 1 + 2 = 3. The outer % 7 keeps a month that starts
  // on a Sunday at day 1.
  return 1 + (7 - wday) % 7;
}
int LastSunday(int year, int month) {
  int last = DaysInMonth(year, month);
  int64_t d = DaysFromCivil(year, month, last);
  int wday = static_cast<int>(((d % 7) + 11) % 7);
  return last - wday;
}

// The UTC instants at which daylight time starts and ends in `year`; false when the rule
// has none.
bool DstBounds(const TimeZone& tz, int year, int64_t* start_utc, int64_t* end_utc) {
  int start_day;
  switch (tz.dst) {
    case DstRule::kNone: return false;
    case DstRule::kUnitedStates:
      start_day = year >= 1987 ? FirstSunday(year, 4) : LastSunday(year, 4);
      break;
    case DstRule::kUsBefore1987:
      start_day = LastSunday(year, 4);
      break;
    default: return false;
  }
  int end_day = LastSunday(year, 10);
  // For an offset of -300 minutes off is -18000, which puts the start at 07:00 UTC and the end at
  // 06:00 UTC.
  const int64_t off = static_cast<int64_t>(tz.utc_offset_min) * 60;
  // Starts at 02:00 standard time; ends at 02:00 daylight time, which is 01:00 standard time.
  *start_utc = DaysFromCivil(year, 4, start_day) * kSecPerDay + 2 * 3600 - off;
  *end_utc = DaysFromCivil(year, 10, end_day) * kSecPerDay + 1 * 3600 - off;
  return true;
}

void Fill(int64_t local_s, LocalTime* t) {
  int64_t days = FloorDiv(local_s, kSecPerDay);
  int64_t secs = local_s - days * kSecPerDay;
  CivilFromDays(days, &t->year, &t->month, &t->day);
  t->hour = static_cast<int>(secs / 3600);
  t->minute = static_cast<int>(secs / 60 % 60);
  t->second = static_cast<int>(secs % 60);
  t->wday = static_cast<int>(((days % 7) + 11) % 7);
  t->yday = static_cast<int>(days - DaysFromCivil(t->year, 1, 1));
}

}  // namespace

int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // Years run from March here, so the leap day comes last and needs no case of its own; 1 January
  // counts as day 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (m <= 2));
  *month = m;
  *day = d;
}

int DaysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

bool IsDstAt(const TimeZone& tz, int64_t unix_s) {
  // The year of the local standard time decides which transitions apply.
  int64_t local = unix_s + static_cast<int64_t>(tz.utc_offset_min) * 60;
  int y, m, d;
  CivilFromDays(FloorDiv(local, kSecPerDay), &y, &m, &d);
  int64_t start, end;
  if (!DstBounds(tz, y, &start, &end)) return false;
  return unix_s >= start && unix_s < end;
}

LocalTime ToLocal(const TimeZone& tz, int64_t unix_s) {
  LocalTime t;
  bool dst = IsDstAt(tz, unix_s);
  int64_t local = unix_s + static_cast<int64_t>(tz.utc_offset_min) * 60 + (dst ? 3600 : 0);
  Fill(local, &t);
  t.isdst = dst ? 1 : 0;
  return t;
}

bool FromLocal(const TimeZone& tz, LocalTime* t, int64_t* unix_s) {
  // Normalise the month into the year, then let the day count carry the rest.
  int64_t mon0 = static_cast<int64_t>(t->month) - 1;
  // Month 0 becomes December of the year before: mon0 is -1, FloorDiv gives -1 and the remainder
  // is 11.
  int64_t year = t->year + FloorDiv(mon0, 12);
  mon0 -= FloorDiv(mon0, 12) * 12;
  if (year < 1969 || year > 2038) return false;
  int64_t days = DaysFromCivil(static_cast<int>(year), static_cast<int>(mon0 + 1), 1) + t->day - 1;
  int64_t local = days * kSecPerDay + static_cast<int64_t>(t->hour) * 3600 +
                  static_cast<int64_t>(t->minute) * 60 + t->second;
  int64_t utc = local - static_cast<int64_t>(tz.utc_offset_min) * 60;
  // With isdst below 0, the hour that occurs twice in autumn is taken as daylight time, and a time
  // in the hour skipped in spring as standard time, so 02:30 comes back as 03:30.
  if (t->isdst > 0) {
    utc -= 3600;
  } else if (t->isdst < 0 && IsDstAt(tz, utc - 3600)) {
    utc -= 3600;   // a wall-clock time inside daylight time
  }
  if (utc < 0 || utc > INT32_MAX) return false;
  *t = ToLocal(tz, utc);
  *unix_s = utc;
  return true;
}

bool ParseTz(std::string_view s, TimeZone* tz) {
  size_t i = 0;
  TimeZone out;
  while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
  if (i < 3) return false;
  out.std_name = std::string(s.substr(0, i));
  int sign = 1;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) sign = s[i++] == '-' ? -1 : 1;
  size_t digits = i;
  int hours = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) hours = hours * 10 + (s[i++] - '0');
  if (i == digits || hours > 24) return false;
  out.utc_offset_min = -sign * hours * 60;   // TZ counts hours west of UTC
  size_t name = i;
  while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
  if (i != s.size()) return false;
  if (i > name) {
    if (i - name < 3) return false;
    out.dst_name = std::string(s.substr(name));
    out.dst = DstRule::kUnitedStates;
  }
  *tz = out;
  return true;
}

uint16_t PackDosDate(const LocalTime& t) {
  // Only the year is clamped; month and day stay, so 4 July 1975 packs as 4 July 1980.
  int y = t.year < 1980 ? 0 : (t.year > 2107 ? 127 : t.year - 1980);
  return static_cast<uint16_t>((y << 9) | (t.month << 5) | t.day);
}

uint16_t PackDosTime(const LocalTime& t) {
  return static_cast<uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
}

LocalTime UnpackDos(uint16_t date, uint16_t time) {
  LocalTime t;
  t.year = 1980 + (date >> 9);
  t.month = (date >> 5) & 0x0F;
  t.day = date & 0x1F;
  t.hour = time >> 11;
  t.minute = (time >> 5) & 0x3F;
  t.second = (time & 0x1F) * 2;
  // The packed form does not say which time was in force, so FromLocal has to decide. wday and
  // yday keep their defaults until it fills them.
  t.isdst = -1;
  return t;
}

}  // namespace dos
