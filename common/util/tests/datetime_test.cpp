// Date and time helpers: DOS dates, derived fields, the daylight rule, calendar conversions in
// the machine's zone, and the display text.
#include <gtest/gtest.h>

#include <cstring>

#include "common/util/datetime.h"
#include "common/util/tests/fixed_clock.h"
#include "platform/dos/kernel/localtime.h"

KV_PROGRAM_BEGIN
namespace {

ZNT_tDateTime Date(int years, int month, int day, int hours = 0, int minutes = 0,
                   int seconds = 0) {
  ZNT_tDateTime d;
  d.years = static_cast<int16_t>(years);
  d.month = static_cast<int16_t>(month);
  d.day = static_cast<int16_t>(day);
  d.hours = static_cast<int16_t>(hours);
  d.minutes = static_cast<int16_t>(minutes);
  d.seconds = static_cast<int16_t>(seconds);
  return d;
}

dos::TimeZone Eastern() {
  dos::TimeZone tz;
  EXPECT_TRUE(dos::ParseTz("EST5EDT", &tz));
  return tz;
}

TEST(DosDates, FromDosFillsEveryField) {
  ZNT_tDateTime d;
  DT_FromDos(&d, 0x1CC1, 0x6000);   // 1 June 1994, 12:00:00
  EXPECT_EQ(d.years, 94);
  EXPECT_EQ(d.month, 5);
  EXPECT_EQ(d.day, 1);
  EXPECT_EQ(d.hours, 12);
  EXPECT_EQ(d.minutes, 0);
  EXPECT_EQ(d.seconds, 0);
  EXPECT_EQ(d.yearday, 151);
  EXPECT_EQ(d.weekday, 3);   // Wednesday
  EXPECT_EQ(d.dst, 1);
}

TEST(DosDates, RoundTripLosesOddSeconds) {
  ZNT_tDateTime d = Date(94, 10, 17, 23, 59, 59);
  uint16_t date = 0, time = 0;
  DT_ToDos(&d, &date, &time);
  ZNT_tDateTime back;
  DT_FromDos(&back, date, time);
  EXPECT_EQ(back.years, 94);
  EXPECT_EQ(back.month, 10);
  EXPECT_EQ(back.day, 17);
  EXPECT_EQ(back.hours, 23);
  EXPECT_EQ(back.minutes, 59);
  EXPECT_EQ(back.seconds, 58);
}

TEST(DosDates, MonthOutsideTheYearGivesDayZeroAndNoDaylight) {
  // A date of 0 (month 0) is common on FAT disks; months 13 to 15 fit the four bits.
  const uint16_t dates[] = {0x0000, 0x1C01 | (0 << 5), 0x1C01 | (13 << 5), 0x1C01 | (15 << 5)};
  for (uint16_t date : dates) {
    ZNT_tDateTime d;
    DT_FromDos(&d, date, 0x6000);
    EXPECT_EQ(d.yearday, 0) << std::hex << date;
    EXPECT_EQ(d.dst, 0) << std::hex << date;
    EXPECT_GE(d.weekday, 0);
    EXPECT_LE(d.weekday, 6);
  }
}

TEST(DosDates, DerivedFieldsAgreeWithTheCalendarFrom1980To2099) {
  for (int year = 1980; year <= 2099; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= dos::DaysInMonth(year, month); day += 3) {
        const uint16_t date = static_cast<uint16_t>((year - 1980) * 512 + month * 32 + day);
        ZNT_tDateTime d;
        DT_FromDos(&d, date, 0);
        const dos::LocalTime lt = dos::ToLocal({}, (dos::DaysFromCivil(year, month, day)) * 86400);
        ASSERT_EQ(d.yearday, lt.yday) << year << "-" << month << "-" << day;
        ASSERT_EQ(d.weekday, lt.wday) << year << "-" << month << "-" << day;
      }
    }
  }
}

TEST(Calendar, DayOfYearAndJan1) {
  EXPECT_EQ(DT_DayOfYear(96, 1, 29), 59);   // 29 February 1996
  EXPECT_EQ(DT_DayOfYear(96, 2, 1), 60);
  EXPECT_EQ(DT_DayOfYear(0, 2, 1), 59);     // 1900 is no leap year
  EXPECT_EQ(DT_DayOfYear(95, 11, 31), 364);
  EXPECT_EQ(DT_DayOfYear(96, 12, 1), 0);    // no such month
  EXPECT_EQ(DT_DayOfYear(96, -1, 1), 0);
  EXPECT_EQ(DT_Jan1Weekday(0), 1);          // Monday
  EXPECT_EQ(DT_Jan1Weekday(70), 4);         // Thursday
  EXPECT_EQ(DT_Jan1Weekday(94), 6);         // Saturday
  EXPECT_EQ(DT_Jan1Weekday(100), 6);        // 2000, Saturday
}

TEST(Calendar, MonthLengthsAndDayNumbersAgreeWithTheCalendarFrom1901To2099) {
  const int32_t epoch = DT_DayNumber(70, 0, 1);
  for (int year = 1901; year <= 2099; ++year) {
    const auto years = static_cast<int16_t>(year - 1900);
    for (int month = 1; month <= 12; ++month) {
      const auto m = static_cast<int16_t>(month - 1);
      ASSERT_EQ(DT_MonthLength(years, m), dos::DaysInMonth(year, month)) << year << "-" << month;
      ASSERT_EQ(DT_DayNumber(years, m, 1) - epoch, dos::DaysFromCivil(year, month, 1)) << year << "-" << month;
    }
  }
  EXPECT_EQ(DT_MonthLength(0, 1), 28);   // 1900 is no leap year
  EXPECT_EQ(DT_MonthLength(96, 12), 0);
  EXPECT_EQ(DT_MonthLength(96, -1), 0);
  EXPECT_EQ(DT_DayNumber(95, 11, 32), DT_DayNumber(96, 0, 1));   // a day past the month runs on
}

TEST(Daylight, StartAndEndDays) {
  EXPECT_EQ(DT_DstStart(94), 3);    // first Sunday of April 1994
  EXPECT_EQ(DT_DstEnd(94), 30);     // last Sunday of October 1994
  EXPECT_EQ(DT_DstStart(87), 5);    // the rule of 1987
  EXPECT_EQ(DT_DstStart(86), 27);   // before: the last Sunday of April
  EXPECT_EQ(DT_DstEnd(86), 26);
}

TEST(Daylight, BoundariesOf1986And1994) {
  struct Case { int y, mo, d, h, mi; int16_t dst; };
  const Case cases[] = {
      {94, 3, 3, 1, 59, 0}, {94, 3, 3, 2, 0, 1}, {94, 3, 2, 23, 59, 0}, {94, 3, 4, 0, 0, 1},
      {94, 9, 30, 1, 59, 1}, {94, 9, 30, 2, 0, 0}, {94, 9, 29, 23, 0, 1}, {94, 9, 31, 0, 0, 0},
      {86, 3, 27, 1, 59, 0}, {86, 3, 27, 2, 0, 1}, {86, 3, 6, 12, 0, 0},  // 6 April 1986: not yet
      {86, 9, 26, 1, 59, 1}, {86, 9, 26, 2, 0, 0},
      {94, 2, 31, 12, 0, 0}, {94, 4, 1, 0, 0, 1}, {94, 8, 30, 23, 59, 1}, {94, 10, 1, 0, 0, 0},
      {94, 0, 15, 12, 0, 0}, {94, 11, 15, 12, 0, 0},
  };
  for (const Case& c : cases) {
    const ZNT_tDateTime d = Date(c.y, c.mo, c.d, c.h, c.mi);
    EXPECT_EQ(DT_IsDst(&d), c.dst) << c.y << "-" << c.mo + 1 << "-" << c.d << " " << c.h << ":" << c.mi;
  }
}

TEST(Daylight, AgreesWithTheMachineRuleAtNoonEveryDay) {
  // The machine's zone with the United States rule: at noon the fixed rule and the zone agree.
  const dos::TimeZone tz = Eastern();
  for (int year = 1980; year <= 2037; ++year) {
    for (int yday = 0; yday < 365; ++yday) {
      const int64_t t = (dos::DaysFromCivil(year, 1, 1) + yday) * 86400 + 17 * 3600;
      const dos::LocalTime lt = dos::ToLocal(tz, t);
      ZNT_tDateTime d = Date(lt.year - 1900, lt.month - 1, lt.day, lt.hour, lt.minute);
      ASSERT_EQ(DT_IsDst(&d), lt.isdst) << lt.year << "-" << lt.month << "-" << lt.day;
    }
  }
}

TEST(CalendarTime, UsesTheMachineZone) {
  FixedClock clock;
  clock.zone = Eastern();
  clock.calendar_s = 770'000'000;   // 27 May 1994 00:53:20 UTC
  ZNT_tDateTime now;
  DT_Now(&now);
  EXPECT_EQ(now.years, 94);
  EXPECT_EQ(now.month, 4);
  EXPECT_EQ(now.day, 26);
  EXPECT_EQ(now.hours, 20);        // daylight time, four hours behind
  EXPECT_EQ(now.minutes, 53);
  EXPECT_EQ(now.seconds, 20);
  EXPECT_EQ(now.dst, 1);
  EXPECT_EQ(now.weekday, 4);   // Thursday
  EXPECT_EQ(now.yearday, 145);
  EXPECT_EQ(DT_ToTime(&now), 770'000'000);

  // A winter time is five hours behind.
  ZNT_tDateTime jan = Date(94, 0, 1, 0, 5);
  EXPECT_EQ(DT_ToTime(&jan), (dos::DaysFromCivil(1994, 1, 1)) * 86400 + 5 * 3600 + 5 * 60);
}

TEST(CalendarTime, FileDatesRoundTripInEveryZone) {
  // A DOS file date gets its daylight flag from the fixed rule; converting it to calendar
  // time in the machine's zone gives that zone's instant, with or without daylight saving.
  ZNT_tDateTime d;
  DT_FromDos(&d, 0x1CC1, 0x6000);   // 1 June 1994 12:00, flag 1
  const int64_t day = dos::DaysFromCivil(1994, 6, 1) * 86400;
  FixedClock clock;
  EXPECT_EQ(DT_ToTime(&d), day + 12 * 3600);   // UTC: no daylight hour taken off
  clock.zone = Eastern();
  EXPECT_EQ(DT_ToTime(&d), day + 16 * 3600);
  ZNT_tDateTime back;
  DT_FromTime(DT_ToTime(&d), &back);
  EXPECT_EQ(back.hours, 12);
  EXPECT_EQ(back.dst, 1);
}

TEST(CalendarTime, FlagSettlesTheRepeatedHourAndTheRecordStaysAsItWas) {
  FixedClock clock;
  clock.zone = Eastern();
  ZNT_tDateTime first = Date(94, 9, 30, 1, 30);
  first.dst = 1;
  ZNT_tDateTime second = first;
  second.dst = 0;
  EXPECT_EQ(DT_ToTime(&second) - DT_ToTime(&first), 3600);

  ZNT_tDateTime odd = Date(94, 0, 31, 10, 75);   // 75 minutes: normalised in a copy only
  odd.dst = 7;                                   // not computed: the zone decides
  EXPECT_EQ(DT_ToTime(&odd), dos::DaysFromCivil(1994, 1, 31) * 86400 + (16 * 60 + 15) * 60);
  EXPECT_EQ(odd.minutes, 75);
  EXPECT_EQ(odd.dst, 7);

  ZNT_tDateTime early = Date(60, 0, 1);   // before calendar time begins
  EXPECT_EQ(DT_ToTime(&early), -1);
}

TEST(Format, DisplayText) {
  struct Case { ZNT_tDateTime d; const char* text; };
  ZNT_tDateTime zero;
  ZNT_tDateTime zero_month = zero;
  zero_month.month = 3;   // all of day, years, hours, minutes 0: the month prints as stored
  const Case cases[] = {
      {Date(94, 0, 1, 0, 5), "01/01/94  12:05 am"},
      {Date(94, 6, 15, 13, 30), "07/15/94  01:30 pm"},
      {zero, "00/00/00  12:00 am"},
      {zero_month, "03/00/00  12:00 am"},
      {Date(101, 11, 31, 12, 0), "12/31/101  12:00 pm"},
      {Date(99, 1, 2, 11, 59), "02/02/99  11:59 am"},
  };
  for (const Case& c : cases) {
    char out[kDT_FormatSize];
    EXPECT_STREQ(DT_Format(out, &c.d), c.text);
  }
  uint8_t raw[kZNT_DateTimeSize];
  std::memset(raw, 0x80, sizeof raw);
  ZNT_tDateTime wild;
  DT_Load(raw, &wild);   // every field -32640: the buffer still holds the text
  char out[kDT_FormatSize];
  DT_Format(out, &wild);
  EXPECT_LT(std::strlen(out), kDT_FormatSize);
}

TEST(StoredForm, LittleEndianFieldsInOrder) {
  ZNT_tDateTime d = Date(94, 5, 1, 12, 34, 56);
  d.weekday = 3;
  d.yearday = 151;
  d.dst = -1;
  uint8_t raw[kZNT_DateTimeSize];
  DT_Store(&d, raw);
  const uint8_t want[kZNT_DateTimeSize] = {56, 0, 34, 0, 12, 0, 1, 0, 5, 0,
                                          94, 0, 3, 0, 151, 0, 0xFF, 0xFF};
  EXPECT_EQ(0, std::memcmp(raw, want, sizeof raw));
  ZNT_tDateTime back;
  DT_Load(raw, &back);
  EXPECT_EQ(0, std::memcmp(&back, &d, sizeof d));
}

}  // namespace
KV_PROGRAM_END
