// libFuzzer target: date records as they arrive in stored records and on the wire, and the
// conversions and comparisons over them.
//
// Input: two stored date-times (18 bytes each, zero-padded when short), then a packed DOS
// date and time and a mask word. What must hold beyond not crashing: a stored record reads
// and stores back to the same bytes; a DOS date and time convert to a record and back to the
// same words; calendar seconds convert to a record and back; the derived fields lie in their
// ranges; the display text fits its buffer; the comparisons form an order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/util/datetime.h"
#include "common/util/rule.h"
#include "common/util/stream_hdr.h"
#include "tools/fuzz/require.h"

using namespace common_stream_testprog;

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t in[2 * kZNT_DateTimeSize + 6] = {};
  std::memcpy(in, data, std::min(size, sizeof in));

  ZNT_tDateTime a, b;
  DT_Load(in, &a);
  DT_Load(in + kZNT_DateTimeSize, &b);
  uint8_t back[kZNT_DateTimeSize];
  DT_Store(&a, back);
  KV_REQUIRE(std::memcmp(back, in, sizeof back) == 0);

  // The display text, into a buffer of exactly its documented size.
  std::vector<char> text(kDT_FormatSize, 'x');
  DT_Format(text.data(), &a);
  KV_REQUIRE(std::memchr(text.data(), 0, text.size()) != nullptr);

  // Derived fields, for any field values.
  const int16_t dst = DT_IsDst(&a);
  KV_REQUIRE(dst == 0 || dst == 1);
  const int16_t weekday = DT_WeekDay(&a);
  KV_REQUIRE(weekday >= 0 && weekday <= 6);
  DT_YearDay(&a);
  DT_DstStart(a.years);
  DT_DstEnd(a.years);

  // DOS date and time: every pair of words converts to a record and back.
  const uint16_t date = static_cast<uint16_t>(in[36] | in[37] << 8);
  const uint16_t time = static_cast<uint16_t>(in[38] | in[39] << 8);
  ZNT_tDateTime d;
  DT_FromDos(&d, date, time);
  uint16_t date2 = 0, time2 = 0;
  DT_ToDos(&d, &date2, &time2);
  KV_REQUIRE(date2 == date && time2 == time);
  // Day 0 (not a date, but found on disks) lies the day before 1 January.
  KV_REQUIRE(d.yearday >= -1 && d.yearday <= 365 && d.weekday >= 0 && d.weekday <= 6);

  // Calendar seconds: a record of a time and the time again.
  int32_t seconds = 0;
  std::memcpy(&seconds, in, sizeof seconds);
  if (seconds >= 0) {
    ZNT_tDateTime t;
    STH_TimeToTm(seconds, &t);
    KV_REQUIRE(STH_TmToTime(&t) == seconds);
    int16_t words[7];
    STH_TmToDate(&t, words);
    ZNT_tDateTime u;
    STH_DateToTm(words, &u);
    KV_REQUIRE(u.years == t.years && u.month == t.month && u.day == t.day && u.hours == t.hours &&
            u.minutes == t.minutes && u.seconds == t.seconds && words[6] == 0);
  }
  DT_ToTime(&a);   // any fields: normalised or -1, never a fault

  // The comparisons order any two dates, under any mask.
  const uint16_t mask = static_cast<uint16_t>(in[40] | in[41] << 8);
  const int16_t ab = RULE_DateBefore(&a, &b, mask);
  const int16_t ba = RULE_DateBefore(&b, &a, mask);
  KV_REQUIRE(ab == 1 || ba == 1);
  KV_REQUIRE(RULE_DateEqual(&a, &b, mask) == (ab == 1 && ba == 1 ? 1 : 0));
  KV_REQUIRE(RULE_DateEqual(&a, &a, mask) == 1 && RULE_DateBefore(&a, &a, mask) == 1);
  return 0;
}
