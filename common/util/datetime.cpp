// Date and time helpers (see datetime.h).
#include "common/util/datetime.h"

#include <cstdio>
#include <cstring>

#include "common/util/clock.h"

KV_PROGRAM_BEGIN

namespace {

// Days before each month of a common year, by month 0..12.
constexpr int16_t kDaysBefore[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// Years since 1900 divisible by 4, except 1900 itself.
bool IsLeap(int16_t years) { return years != 0 && years % 4 == 0; }

int16_t Get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
void Put16(uint8_t* p, int16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF);
}

// The modulo of the C library's remainder made non-negative.
int Mod7(int v) { return ((v % 7) + 7) % 7; }

}  // namespace

// --- Records -------------------------------------------------------------------------------

void DT_Copy(const ZNT_tDateTime* src, ZNT_tDateTime* dst) { *dst = *src; }

void DT_Load(const uint8_t* raw, ZNT_tDateTime* out) {
  out->seconds = Get16(raw + 0);
  out->minutes = Get16(raw + 2);
  out->hours = Get16(raw + 4);
  out->day = Get16(raw + 6);
  out->month = Get16(raw + 8);
  out->years = Get16(raw + 10);
  out->weekday = Get16(raw + 12);
  out->yearday = Get16(raw + 14);
  out->dst = Get16(raw + 16);
}

void DT_Store(const ZNT_tDateTime* dt, uint8_t* raw) {
  Put16(raw + 0, dt->seconds);
  Put16(raw + 2, dt->minutes);
  Put16(raw + 4, dt->hours);
  Put16(raw + 6, dt->day);
  Put16(raw + 8, dt->month);
  Put16(raw + 10, dt->years);
  Put16(raw + 12, dt->weekday);
  Put16(raw + 14, dt->yearday);
  Put16(raw + 16, dt->dst);
}

// --- Calendar time -------------------------------------------------------------------------

void DT_FromTime(int32_t time_s, ZNT_tDateTime* out) {
  const sys::tm t = sys::localtime(time_s, CLK_Zone());
  out->seconds = static_cast<int16_t>(t.tm_sec);
  out->minutes = static_cast<int16_t>(t.tm_min);
  out->hours = static_cast<int16_t>(t.tm_hour);
  out->day = static_cast<int16_t>(t.tm_mday);
  out->month = static_cast<int16_t>(t.tm_mon);
  out->years = static_cast<int16_t>(t.tm_year);
  out->weekday = static_cast<int16_t>(t.tm_wday);
  out->yearday = static_cast<int16_t>(t.tm_yday);
  out->dst = static_cast<int16_t>(t.tm_isdst > 0 ? 1 : 0);
}

void DT_Now(ZNT_tDateTime* out) { DT_FromTime(CLK_CalendarSeconds(), out); }

int32_t DT_ToTime(const ZNT_tDateTime* dt) {
  const sys::TimeZone& tz = CLK_Zone();
  sys::tm t;
  t.tm_year = dt->years;
  t.tm_mon = dt->month;
  t.tm_mday = dt->day;
  t.tm_hour = dt->hours;
  t.tm_min = dt->minutes;
  t.tm_sec = dt->seconds;
  // The record's flag settles the repeated hour of autumn, as mktime's tm_isdst does; in a
  // zone without daylight saving, or when the flag is not computed, the zone decides, so that
  // a flag set by the fixed rule of DT_IsDst never shifts a time in such a zone.
  t.tm_isdst = (tz.dst != sys::DstRule::kNone && (dt->dst == 0 || dt->dst == 1)) ? dt->dst : -1;
  return sys::mktime(&t, tz);
}

// --- DOS packed date and time ---------------------------------------------------------------

void DT_ToDos(const ZNT_tDateTime* dt, uint16_t* date, uint16_t* time) {
  *date = static_cast<uint16_t>((dt->years - 80) * 512 + (dt->month + 1) * 32 + dt->day);
  *time = static_cast<uint16_t>(dt->hours * 2048 + dt->minutes * 32 + dt->seconds / 2);
}

void DT_FromDos(ZNT_tDateTime* out, uint16_t date, uint16_t time) {
  out->years = static_cast<int16_t>(date / 512 + 80);
  out->month = static_cast<int16_t>((date / 32) % 16 - 1);
  out->day = static_cast<int16_t>(date % 32);
  out->hours = static_cast<int16_t>((time / 2048) % 32);
  out->minutes = static_cast<int16_t>((time / 32) % 64);
  out->seconds = static_cast<int16_t>((time % 32) * 2);
  // In this order: the weekday uses the day of the year.
  out->yearday = DT_YearDay(out);
  out->weekday = DT_WeekDay(out);
  out->dst = DT_IsDst(out);
}

// --- Calendar arithmetic -------------------------------------------------------------------

int16_t DT_Jan1Weekday(int16_t years) {
  if (years == 0) return 1;   // 1 January 1900 was a Monday
  return static_cast<int16_t>(Mod7(years + (years + 3) / 4));
}

int16_t DT_DayOfYear(int16_t years, int16_t month, int16_t day) {
  if (month < 0 || month > 11) return 0;
  int v = day + kDaysBefore[month] - 1;
  if (month >= 2 && IsLeap(years)) ++v;
  return static_cast<int16_t>(v);
}

int16_t DT_MonthLength(int16_t years, int16_t month) {
  if (month < 0 || month > 11) return 0;
  const int days = kDaysBefore[month + 1] - kDaysBefore[month] + (month == 1 && IsLeap(years) ? 1 : 0);
  return static_cast<int16_t>(days);
}

int32_t DT_DayNumber(int16_t years, int16_t month, int16_t day) {
  // The leap days of the years before: every fourth from 1904.
  const int32_t leap_days = years > 0 ? (years - 1) / 4 : 0;
  return int32_t{365} * years + leap_days + DT_DayOfYear(years, month, day);
}

int16_t DT_FirstSunday(int16_t years, int16_t month) {
  return static_cast<int16_t>(
      Mod7(700 - DT_Jan1Weekday(years) - DT_DayOfYear(years, month, 1)) + 1);
}

int16_t DT_DstStart(int16_t years) {
  if (years > 86) return DT_FirstSunday(years, 3);        // from 1987: first Sunday of April
  return static_cast<int16_t>(DT_FirstSunday(years, 4) + 23);   // last Sunday of April
}

int16_t DT_DstEnd(int16_t years) {
  return static_cast<int16_t>(DT_FirstSunday(years, 10) + 24);  // last Sunday of October
}

// --- Derived fields -------------------------------------------------------------------------

int16_t DT_YearDay(const ZNT_tDateTime* dt) { return DT_DayOfYear(dt->years, dt->month, dt->day); }

int16_t DT_WeekDay(const ZNT_tDateTime* dt) {
  return static_cast<int16_t>(Mod7(DT_Jan1Weekday(dt->years) + dt->yearday));
}

int16_t DT_IsDst(const ZNT_tDateTime* dt) {
  switch (dt->month) {
    case 3: {   // April: from the start day at 02:00
      const int16_t start = DT_DstStart(dt->years);
      if (dt->day < start || (dt->day == start && dt->hours < 2)) return 0;
      return 1;
    }
    case 4: case 5: case 6: case 7: case 8:   // May to September
      return 1;
    case 9: {   // October: up to the end day at 01:59
      const int16_t end = DT_DstEnd(dt->years);
      if (dt->day < end || (dt->day == end && dt->hours < 2)) return 1;
      return 0;
    }
    default:    // January to March, November, December, and months out of range
      return 0;
  }
}

// --- Display -------------------------------------------------------------------------------

char* DT_Format(char* out, const ZNT_tDateTime* dt) {
  // An all-zero date prints its month as stored, so an empty record reads 00/00/00.
  const bool empty = dt->day == 0 && dt->years == 0 && dt->hours == 0 && dt->minutes == 0;
  const int month = empty ? dt->month : dt->month + 1;
  int hour12 = dt->hours;
  if (hour12 == 0) hour12 = 12;
  else if (hour12 > 12) hour12 -= 12;
  std::snprintf(out, kDT_FormatSize, "%02d/%02d/%02d  %02d:%02d %s", month, dt->day, dt->years,
                hour12, dt->minutes, dt->hours > 11 ? "pm" : "am");
  return out;
}

KV_PROGRAM_END
