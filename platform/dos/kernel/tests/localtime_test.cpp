// Local time: daylight-saving rules on their boundary dates, conversions both ways.
#include <gtest/gtest.h>

#include "platform/dos/kernel/localtime.h"

namespace dos {
namespace {

TimeZone Eastern() {
  TimeZone tz;
  EXPECT_TRUE(ParseTz("EST5EDT", &tz));
  return tz;
}

int64_t Utc(int y, int mo, int d, int h, int mi, int s = 0) {
  return DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

TEST(LocalTime, UnitedStatesRuleBoundaries) {
  const TimeZone tz = Eastern();
  EXPECT_EQ(tz.utc_offset_min, -300);
  struct Case { int y, mo, d, h, mi; bool dst; };   // local standard time of the instant
  const Case cases[] = {
      // 1994: from 3 April 02:00 to 30 October 02:00 (daylight time).
      {1994, 4, 3, 1, 59, false}, {1994, 4, 3, 2, 0, true},
      {1994, 10, 30, 0, 59, true}, {1994, 10, 30, 1, 0, false},   // 02:00 EDT = 01:00 EST
      // 1986: the rule before 1987, the last Sunday of April (27 April).
      {1986, 4, 6, 12, 0, false}, {1986, 4, 27, 1, 59, false}, {1986, 4, 27, 2, 0, true},
      // 1987: first Sunday of April (5 April); the rule is kept after 2006 (1 April 2007).
      {1987, 4, 5, 2, 0, true}, {2007, 4, 1, 2, 0, true}, {2007, 3, 11, 12, 0, false},
      {1994, 7, 1, 12, 0, true}, {1994, 1, 1, 12, 0, false},
  };
  for (const Case& c : cases) {
    int64_t t = Utc(c.y, c.mo, c.d, c.h, c.mi) + 5 * 3600;
    EXPECT_EQ(IsDstAt(tz, t), c.dst) << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi;
  }
  // Wall clock across the spring change: 01:59:59 EST is followed by 03:00:00 EDT.
  int64_t before = Utc(1994, 4, 3, 6, 59, 59);
  LocalTime a = ToLocal(tz, before), b = ToLocal(tz, before + 1);
  EXPECT_EQ(a.hour, 1);
  EXPECT_EQ(a.isdst, 0);
  EXPECT_EQ(b.hour, 3);
  EXPECT_EQ(b.isdst, 1);
}

TEST(LocalTime, OtherRulesAndNone) {
  TimeZone pre;
  pre.utc_offset_min = -300;
  pre.dst = DstRule::kUsBefore1987;
  EXPECT_FALSE(IsDstAt(pre, Utc(1994, 4, 10, 12, 0)));   // 1994's last Sunday is 24 April
  EXPECT_TRUE(IsDstAt(pre, Utc(1994, 4, 24, 12, 0)));
  TimeZone none;
  none.utc_offset_min = 60;
  EXPECT_FALSE(IsDstAt(none, Utc(1994, 7, 1, 12, 0)));
  EXPECT_EQ(ToLocal(none, Utc(1994, 7, 1, 23, 30)).day, 2);
  TimeZone bad;
  EXPECT_FALSE(ParseTz("E5", &bad));
  EXPECT_FALSE(ParseTz("EST5EDT?", &bad));
}

TEST(LocalTime, FromLocalNormalisesAndRoundTrips) {
  const TimeZone tz = Eastern();
  LocalTime t{.year = 1994, .month = 13, .day = 32, .hour = 25, .minute = 0, .second = 0, .isdst = -1};
  int64_t s;
  ASSERT_TRUE(FromLocal(tz, &t, &s));
  EXPECT_EQ(t.year, 1995);
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 2);
  EXPECT_EQ(t.hour, 1);
  // Summer wall-clock times come back as written.
  LocalTime summer{.year = 1994, .month = 7, .day = 4, .hour = 12, .minute = 30, .second = 10, .isdst = -1};
  ASSERT_TRUE(FromLocal(tz, &summer, &s));
  EXPECT_EQ(s, Utc(1994, 7, 4, 16, 30, 10));
  EXPECT_EQ(summer.isdst, 1);
  LocalTime early{.year = 1960, .month = 1, .day = 1};
  EXPECT_FALSE(FromLocal(tz, &early, &s));
  // DOS packing keeps two-second steps.
  LocalTime p = UnpackDos(PackDosDate(summer), PackDosTime(summer));
  EXPECT_EQ(p.second, 10);
  EXPECT_EQ(p.year, 1994);
}

}  // namespace
}  // namespace dos
