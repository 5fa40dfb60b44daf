// The scrambler, timers, formatting, 64-bit arithmetic and lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/util/fmt.h"
#include "common/util/lst.h"
#include "common/util/pwd.h"
#include "common/util/tmr.h"
#include "common/util/u64.h"
#include "common/util/tests/fixed_clock.h"

// Checks the PWD, TMR, FMT, U64 and LST functions against exact results, some written out as
// literals and others computed with native uint64_t arithmetic. Tests that depend on time set the
// fields of a FixedClock and read the outcome at once, without waiting. The scrambler settings
// outlive a single call, so the tests that install their own put the defaults back with
// PWD_SetSettings(nullptr). The list tests chain Item objects through their embedded link and read
// them back as vectors of values.
KV_PROGRAM_BEGIN
namespace {

// Splits v into the two 32-bit halves that U64_Set takes, so that cases can be written as plain
// 64-bit numbers.
U64 Make(uint64_t v) {
  U64 u;
  U64_Set(&u, static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v));
  return u;
}
// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t Value(const U64& u) { return (uint64_t{U64_High(&u)} << 32) | U64_Low(&u); }

// --- Scrambler -----------------------------------------------------------------------------

TEST(Scrambler, AddsKeyTimesPositionAndUnscrambles) {
  uint8_t data[3] = {10, 20, 250};
  const uint8_t key[2] = {7, 100};
  PWD_Scramble(data, 3, key, 2);
  // Positions count from 1 and sums wrap at 256: 20 + 100 * 2 = 220 fits, while 250 + 7 * 3 = 271
  // becomes 15. The third byte uses key[0] again because the key has two bytes.
  EXPECT_EQ(data[0], 10 + 7 * 1);
  EXPECT_EQ(data[1], (20 + 100 * 2) % 256);
  EXPECT_EQ(data[2], (250 + 7 * 3) % 256);
  PWD_Unscramble(data, 3, key, 2);
  EXPECT_EQ(data[0], 10);
  EXPECT_EQ(data[1], 20);
  EXPECT_EQ(data[2], 250);

  uint8_t empty[1] = {42};
  PWD_Scramble(empty, 0, key, 2);
  PWD_Scramble(empty, 1, key, 0);   // no key: unchanged, no division by zero
  EXPECT_EQ(empty[0], 42);
}

TEST(Scrambler, BuiltInKeyIsASettingWithValidDefaults) {
  const PWD_tSettings& d = PWD_DefaultSettings();
  std::string letters(d.key, kPWD_KeySize);
  std::string sorted = letters;
  std::sort(sorted.begin(), sorted.end());
  // Sorting makes the check independent of the key's order: it must hold each of the 26 letters
  // exactly once.
  EXPECT_EQ(sorted, "abcdefghijklmnopqrstuvwxyz");

  uint8_t name[128];
  // 128 bytes outrun the 26-letter key, so the comparisons below also cover the key starting over.
  for (size_t i = 0; i < sizeof name; ++i) name[i] = static_cast<uint8_t>(i * 7);
  uint8_t a[128];
  std::memcpy(a, name, sizeof a);
  PWD_ScrambleFixed(a, sizeof a);
  EXPECT_NE(0, std::memcmp(a, name, sizeof a));
  uint8_t direct[128];
  std::memcpy(direct, name, sizeof direct);
  PWD_Scramble(direct, sizeof direct, reinterpret_cast<const uint8_t*>(d.key), kPWD_KeySize);
  EXPECT_EQ(0, std::memcmp(a, direct, sizeof a));

  // A program configured with another key scrambles with it.
  PWD_tSettings other = d;
  // Reversing keeps the same set of letters, so the settings are still accepted although the key
  // differs from the default.
  std::reverse(other.key, other.key + kPWD_KeySize);
  ASSERT_EQ(PWD_SetSettings(&other), 0);
  uint8_t b[128];
  std::memcpy(b, name, sizeof b);
  PWD_ScrambleFixed(b, sizeof b);
  EXPECT_NE(0, std::memcmp(a, b, sizeof a));
  PWD_UnscrambleFixed(b, sizeof b);
  EXPECT_EQ(0, std::memcmp(b, name, sizeof b));

  // Invalid settings are refused and change nothing.
  PWD_tSettings bad = d;
  // Doubling one letter means that another is missing from the key.
  bad.key[0] = bad.key[1];
  EXPECT_EQ(PWD_SetSettings(&bad), -1);
  bad = d;
  // Spread entries select one of the four bytes of a 32-bit value, so 4 is the first index out of
  // range.
  bad.spread[5] = 4;
  EXPECT_EQ(PWD_SetSettings(&bad), -1);
  EXPECT_EQ(0, std::memcmp(PWD_Settings().key, other.key, kPWD_KeySize));
  // Null selects the defaults again, which also keeps the reversed key from reaching later tests.
  ASSERT_EQ(PWD_SetSettings(nullptr), 0);
  EXPECT_EQ(0, std::memcmp(PWD_Settings().key, d.key, kPWD_KeySize));
}

TEST(Scrambler, MakeKey) {
  struct Case { const char* text; const char* key; };
  // In these cases the later half of the text comes first, backwards, and the earlier half follows
  // in order. An odd middle letter belongs to the later half: abcde gives edc, then ab.
  const Case cases[] = {{"abcdef", "fedabc"}, {"abcde", "edcab"}, {"a", "a"}, {"ab", "ba"},
                        {"", ""}};
  for (const Case& c : cases) {
    char out[16];
    // The filler holds no NUL, so the string comparison passes only if PWD_MakeKey writes the
    // terminator itself.
    std::memset(out, 'x', sizeof out);
    PWD_MakeKey(out, c.text);
    EXPECT_STREQ(out, c.key) << c.text;
  }
}

// Keyed by a name: as the key made from the name, read up to its NUL or the field's end.
TEST(Scrambler, ScrambleWithNameKeysByTheNameWithinItsField) {
  // Builds the expected bytes in two separate steps, PWD_MakeKey and then PWD_Scramble, as the
  // reference for the single call in by_name.
  auto by_key = [](const char* name) {
    uint8_t d[8] = {'S', 'E', 'C', 'R', 'E', 'T', 0, 0};
    char key[16] = {};
    PWD_MakeKey(key, name);
    PWD_Scramble(d, sizeof d, reinterpret_cast<const uint8_t*>(key), std::strlen(key));
    return std::vector<uint8_t>(d, d + sizeof d);
  };
  auto by_name = [](const char* name, size_t bound) {
    uint8_t d[8] = {'S', 'E', 'C', 'R', 'E', 'T', 0, 0};
    PWD_ScrambleWithName(d, sizeof d, name, bound);
    return std::vector<uint8_t>(d, d + sizeof d);
  };
  EXPECT_EQ(by_name("WS1PUMP", 48), by_key("WS1PUMP"));
  const char field[4] = {'A', 'B', 'C', 'D'};   // a full field without its NUL
  EXPECT_EQ(by_name(field, sizeof field), by_key("ABCD"));
  // The bound cuts the name before its NUL, so DEF takes no part in the key.
  EXPECT_EQ(by_name("ABCDEF", 3), by_key("ABC"));
  EXPECT_EQ(by_name("", 8), (std::vector<uint8_t>{'S', 'E', 'C', 'R', 'E', 'T', 0, 0})) << "no key: unchanged";
}

TEST(Scrambler, SpreadLongTakesEachByteByTheTable) {
  PWD_tSettings s = PWD_DefaultSettings();
  // Entry i selects byte i % 4, counted from the least significant. 0x44332211 therefore spreads
  // to 0x11, 0x22, 0x33, 0x44 and then repeats, which the formula 0x11 * (i % 4 + 1) restates.
  for (size_t i = 0; i < kPWD_SpreadSize; ++i) s.spread[i] = static_cast<uint8_t>(i % 4);
  ASSERT_EQ(PWD_SetSettings(&s), 0);
  uint8_t out[kPWD_SpreadSize];
  PWD_SpreadLong(0x44332211, out);
  for (size_t i = 0; i < kPWD_SpreadSize; ++i) EXPECT_EQ(out[i], 0x11 * (i % 4 + 1)) << i;
  PWD_SetSettings(nullptr);
}

TEST(Scrambler, IsRecentWithin1024SecondsEitherWay) {
  FixedClock clock;
  clock.calendar_s = 770'000'000;
  EXPECT_EQ(PWD_IsRecent(770'000'000), 1);
  // A distance of 1023 seconds is the last one accepted; 1024 itself already falls outside, in the
  // past as in the future.
  EXPECT_EQ(PWD_IsRecent(770'000'000 - 1023), 1);
  EXPECT_EQ(PWD_IsRecent(770'000'000 + 1023), 1);
  EXPECT_EQ(PWD_IsRecent(770'000'000 - 1024), 0);
  EXPECT_EQ(PWD_IsRecent(770'000'000 + 1024), 0);
}

// --- Timers --------------------------------------------------------------------------------

TEST(Timers, DeadlineIn182TicksForTenSeconds) {
  FixedClock clock;
  clock.ticks = 5000;
  TMR_tTimer t;
  // 10 * 1092 / 60 is exactly 182, so integer division drops nothing here.
  TMR_SetDeadline(&t, 10);
  EXPECT_EQ(t, 5182u);
  EXPECT_EQ(TMR_SecondsLeft(&t), 10u);
  clock.ticks = 5182;
  EXPECT_EQ(TMR_Expired(&t), 0);   // at the deadline: not yet
  EXPECT_EQ(TMR_SecondsLeft(&t), 0u);
  clock.ticks = 5183;
  EXPECT_EQ(TMR_Expired(&t), 1);
  // Past the deadline the result must be a plain 0: the unsigned difference 5182 - 5183 would wrap
  // to a huge count.
  EXPECT_EQ(TMR_SecondsLeft(&t), 0u);
}

TEST(Timers, ElapsedSecondsAndWrapOfTheClock) {
  FixedClock clock;
  // This is 256 ticks before the 32-bit counter overflows, so adding 1092 leaves it at 836, below
  // the start mark, and the elapsed time must still be 60 s.
  clock.ticks = 0xFFFFFF00u;
  TMR_tTimer start;
  TMR_Start(&start);
  clock.ticks = 0xFFFFFF00u + 1092;   // wraps past 2^32
  EXPECT_EQ(TMR_Elapsed(&start), 60u);
  clock.ticks = 0xFFFFFF00u + 18;
  EXPECT_EQ(TMR_Elapsed(&start), 0u);   // 18 ticks are 0.99 s
  // 19 * 60 = 1140 reaches the 1092 ticks of a minute and gives 1, while 18 * 60 = 1080 falls
  // short and truncates to 0.
  clock.ticks = 0xFFFFFF00u + 19;
  EXPECT_EQ(TMR_Elapsed(&start), 1u);
}

// --- Formatting ----------------------------------------------------------------------------

TEST(Format, Duration) {
  struct Case { int32_t s; int16_t suffix; const char* text; };
  // Hours are not limited to two digits. INT32_MIN has no positive int32_t counterpart, so its
  // magnitude needs care: 2147483648 s are 596523 hours and 848 s, which is 14:08. With the suffix
  // it is also the longest text here, and so the hardest on the buffer size.
  const Case cases[] = {
      {3725, 1, "01:02:05 (hh:mm:ss)"}, {-5, 0, "-00:00:05"}, {360000, 0, "100:00:00"},
      {0, 0, "00:00:00"}, {INT32_MIN, 1, "-596523:14:08 (hh:mm:ss)"},
  };
  for (const Case& c : cases) {
    char out[kFMT_DurationSize];
    EXPECT_STREQ(FMT_Duration(c.s, out, c.suffix), c.text) << c.s;
  }
  EXPECT_STREQ(FMT_Duration(61, nullptr, 0), "00:01:01");   // the library's buffer
}

TEST(Format, Size) {
  struct Case { uint64_t v; const char* text; };
  // Values below 100000 are printed in full; larger ones are divided by 1024 until they drop below
  // that limit, and fractions are cut: 100000 / 1024 = 97.66 gives 97 K. This is why 2^40 shows as
  // 1,024 G: in M it would still be 1048576.
  const Case cases[] = {
      {99999, "99,999  "},      {100000, "97 K"},       {0, "0  "},
      {1234, "1,234  "},        {123456, "120 K"},      {uint64_t{1} << 40, "1,024 G"},
      {999, "999  "},           {1000, "1,000  "},
      {uint64_t{0} - 1234, "-1,234  "},                 // negative counts get a minus sign
      {uint64_t{1} << 62, "4,096 P"},
  };
  for (const Case& c : cases) {
    char out[kFMT_SizeSize];
    U64 u = Make(c.v);
    EXPECT_STREQ(FMT_Size(&u, out), c.text) << c.v;
  }
}

TEST(Format, U64) {
  struct Case { const char* fmt; uint64_t v; const char* text; };
  // The width is a minimum: 2^32 has nine hex digits and passes %08lX uncut, while the 14 digits
  // of 12345678901234 get six spaces or zeros to reach 20.
  const Case cases[] = {
      {"%lu", uint64_t{1} << 32, "4294967296"},
      {"%08lX", uint64_t{1} << 32, "100000000"},
      {"%lu", 12345, "12345"},                       // fits 32 bits: the format itself
      {"%8lu", 42, "      42"},
      {"%lX", 0x123456789ABCDEFull, "123456789ABCDEF"},
      {"%20lu", 12345678901234ull, "      12345678901234"},
      {"%020lu", 12345678901234ull, "00000012345678901234"},
      {"%lu", 100000000ull * 50, "5000000000"},
      {"%lu", 18446744073709551615ull, "-1"},         // compared as signed: printed negative
      {"%lu", 0xFFFFFFFF00000000ull, "-4294967296"},
      {"%lu", 9223372036854775807ull, "9223372036854775807"},
      {"%ld", uint64_t{1} << 40, ""},                // neither u nor X: nothing
  };
  for (const Case& c : cases) {
    char out[64];
    U64 u = Make(c.v);
    EXPECT_STREQ(FMT_U64(out, sizeof out, c.fmt, &u), c.text) << c.fmt << " " << c.v;
  }
  // A small buffer is never overrun.
  char small[6];
  U64 big = Make(12345678901234ull);
  FMT_U64(small, sizeof small, "%lu", &big);
  // Six bytes hold five characters and the NUL, so the 14-digit number is cut short but still
  // terminated.
  EXPECT_EQ(std::strlen(small), 5u);
}

// --- 64-bit arithmetic ---------------------------------------------------------------------

TEST(U64Arith, ExactOperations) {
  U64 a = Make(0xFFFFFFFFFFFFFFFFull), one = Make(1);
  U64_Add(&a, &one);
  EXPECT_EQ(Value(a), 0u);   // modulo 2^64
  U64_SubLong(&a, 1);
  EXPECT_EQ(Value(a), 0xFFFFFFFFFFFFFFFFull);
  U64 b = Make(0x0000FFFF0000FFFFull);
  U64_AddLong(&b, 1);
  EXPECT_EQ(Value(b), 0x0000FFFF00010000ull);   // the carry crosses a word
  U64_Negate(&b);
  EXPECT_EQ(Value(b), 0ull - 0x0000FFFF00010000ull);
  U64 m;
  // Even the largest factors give a product that fits: (2^32 - 1)^2 = 2^64 - 2^33 + 1.
  U64_MulLongs(&m, 0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ(Value(m), 0xFFFFFFFE00000001ull);
  U64 x = Make(1'000'000'007ull);
  U64_MulLong(&x, 3'000'000'000u);
  EXPECT_EQ(Value(x), 3'000'000'021'000'000'000ull);
  // 2^32 * (2^32 + 1) = 2^64 + 2^32, and the first term drops out modulo 2^64.
  U64 y = Make(0x100000000ull), z = Make(0x100000001ull);
  U64_Mul(&y, &z);
  EXPECT_EQ(Value(y), 0x100000000ull);   // the low 64 bits only
  U64 s;
  U64_SetLong(&s, 7);
  // Looks at the words directly to fix the storage order, least significant first.
  EXPECT_EQ(s.w[0], 7);
  EXPECT_EQ(s.w[3], 0);
}

TEST(U64Arith, Compare) {
  struct Case { uint64_t a, b; int16_t r; };
  const Case cases[] = {
      {1, 2, -1}, {2, 1, 1}, {5, 5, 0},
      {0xFFFFFFFFFFFFFFFFull, 0, -1},       // signed: -1 < 0
      {0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull, -1},
      {0x100000000ull, 0xFFFFFFFFull, 1},
  };
  for (const Case& c : cases) {
    U64 a = Make(c.a), b = Make(c.b);
    EXPECT_EQ(U64_Compare(&a, &b), c.r) << std::hex << c.a << " " << c.b;
  }
  struct LongCase { uint64_t a; uint32_t v; int16_t r; };
  // The last case needs an unsigned comparison of the low half: read as signed, 0xFFFFFFFF would
  // be -1 and so below 1.
  const LongCase lcases[] = {
      {0x0001000000000000ull, 0xFFFFFFFFu, 1},   // top word positive
      {0xFFFF000000000000ull, 0, -1},            // top word negative
      {0x0000000100000000ull, 0xFFFFFFFFu, 1},   // third word set
      {100000, 100000, 0}, {99999, 100000, -1}, {0xFFFFFFFFull, 1, 1},
  };
  for (const LongCase& c : lcases) {
    U64 a = Make(c.a);
    EXPECT_EQ(U64_CompareLong(&a, c.v), c.r) << std::hex << c.a << " " << c.v;
  }
}

TEST(U64Arith, Division) {
  U64 u = Make(1'000'000'000'000ull);
  // The call returns the remainder and leaves the quotient in u, which the next line checks.
  EXPECT_EQ(U64_DivShort(&u, 7), 1'000'000'000'000ull % 7);
  EXPECT_EQ(Value(u), 1'000'000'000'000ull / 7);

  u = Make(1'000'000'000'000ull);
  U64_DivLong(&u, 1000);
  EXPECT_EQ(Value(u), 1'000'000'000ull);   // exact below 65536

  // Above 16 bits both lose low bits: 100000 becomes 50000 and the dividend is halved.
  u = Make(1'000'000'000'001ull);
  U64_DivLong(&u, 100000);
  EXPECT_EQ(Value(u), (1'000'000'000'001ull >> 1) / 50000);
  u = Make(0xFFFFFFFFFFFFull);
  U64_DivLong(&u, 0x30001);   // narrowed by two bits to 0xC000
  EXPECT_EQ(Value(u), (0xFFFFFFFFFFFFull >> 2) / 0xC000);

  // U64_Div: whole words first, then bits.
  U64 n = Make(0x123456789ABCDEF0ull), d = Make(0x0000000500000000ull);
  U64_Div(&n, &d);
  EXPECT_EQ(Value(n), (0x123456789ABCDEF0ull >> 19) / 0xA000);   // 16 + 3 bits
  n = Make(1'000'000);
  d = Make(1000);
  U64_Div(&n, &d);
  EXPECT_EQ(Value(n), 1000u);
}

// --- Lists ---------------------------------------------------------------------------------

struct Item {
  // Must stay the first member: ValueOf casts a node pointer straight to Item, which works only
  // while both share one address.
  LST_tNode link;
  int value;
};

int ValueOf(LST_tNode* n) { return reinterpret_cast<Item*>(n)->value; }

std::vector<int> Forward(const LST_tList& l) {
  std::vector<int> v;
  // A null cursor starts the walk; each successful call moves it to the next node.
  LST_tNode* c = nullptr;
  while (LST_Iterate(&l, &c)) v.push_back(ValueOf(c));
  return v;
}
// Follows the list from its other end, so a change that relinks just one direction shows up as a
// mismatch with Forward.
std::vector<int> Backward(const LST_tList& l) {
  std::vector<int> v;
  LST_tNode* c = nullptr;
  while (LST_IterateBack(&l, &c)) v.push_back(ValueOf(c));
  return v;
}

TEST(Lists, EmptyList) {
  LST_tList l;
  LST_Init(&l);
  EXPECT_TRUE(LST_IsEmpty(&l));
  LST_tNode* c = nullptr;
  EXPECT_FALSE(LST_Iterate(&l, &c));
  c = nullptr;
  EXPECT_FALSE(LST_IterateBack(&l, &c));
  EXPECT_EQ(LST_Count(&l), 0);
  EXPECT_EQ(LST_Nth(&l, 0), nullptr);
  EXPECT_EQ(LST_Head(&l), &l.end);     // the head points at the tail marker
  EXPECT_EQ(LST_Last(&l), &l.front);   // the last points at the list itself
}

TEST(Lists, AddInsertRemoveKeepBothDirections) {
  LST_tList l;
  LST_Init(&l);
  Item a{{}, 1}, b{{}, 2}, c{{}, 3}, d{{}, 4}, e{{}, 5};
  LST_AddTail(&l, &a.link);
  LST_AddTail(&l, &c.link);
  // The new node is the first argument here and its position the second; LST_Insert below takes
  // them the other way round.
  LST_InsertBefore(&b.link, &c.link);
  EXPECT_EQ(Forward(l), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(LST_Count(&l), 3);
  EXPECT_EQ(LST_Nth(&l, 2), &c.link);
  EXPECT_EQ(LST_Nth(&l, 3), nullptr);

  LST_Insert(&l.end, &d.link);      // at the end marker: append
  LST_Insert(&a.link, &e.link);     // after a
  EXPECT_EQ(Forward(l), (std::vector<int>{1, 5, 2, 3, 4}));
  EXPECT_EQ(Backward(l), (std::vector<int>{4, 3, 2, 5, 1}));

  // Takes out the first, the last and then a middle node. No list is passed, so the neighbours,
  // end markers included, must be reached through the node's own links.
  LST_Remove(&a.link);
  LST_Remove(&d.link);
  LST_Remove(&b.link);
  EXPECT_EQ(Forward(l), (std::vector<int>{5, 3}));
  EXPECT_EQ(Backward(l), (std::vector<int>{3, 5}));
  EXPECT_EQ(LST_Prev(LST_Head(&l)), &l.front);
  EXPECT_EQ(LST_Next(LST_Last(&l)), &l.end);

  LST_Remove(&e.link);
  LST_Remove(&c.link);
  EXPECT_TRUE(LST_IsEmpty(&l));
  EXPECT_EQ(Forward(l), std::vector<int>{});
}

TEST(Lists, PushFrontOnAListAndOnAHeadPointer) {
  LST_tList l;
  LST_Init(&l);
  Item a{{}, 1}, b{{}, 2};
  LST_PushFront(&a.link, &l.front);
  LST_PushFront(&b.link, &l.front);
  EXPECT_EQ(Forward(l), (std::vector<int>{2, 1}));
  EXPECT_EQ(Backward(l), (std::vector<int>{1, 2}));

  LST_tNode head;   // the singly headed form: head.next is the first node
  Item x{{}, 7}, y{{}, 8};
  LST_PushFront(&x.link, &head);
  LST_PushFront(&y.link, &head);
  EXPECT_EQ(head.next, &y.link);
  EXPECT_EQ(y.link.next, &x.link);
  EXPECT_EQ(x.link.prev, &y.link);
  // The first node's prev is the head itself, which lets LST_Remove update head.next without being
  // given the head.
  EXPECT_EQ(y.link.prev, &head);
  LST_Remove(&y.link);               // unlinking the first updates the head
  EXPECT_EQ(head.next, &x.link);
}

TEST(Lists, FreeAllFreesEveryNode) {
  LST_tList l;
  LST_Init(&l);
  for (int i = 0; i < 5; ++i) {
    // Each node is a separate malloc block that the test does not free itself; LST_FreeAll takes
    // over that duty.
    auto* it = static_cast<Item*>(std::malloc(sizeof(Item)));
    it->value = i;
    LST_AddTail(&l, &it->link);
  }
  EXPECT_EQ(LST_Count(&l), 5);
  LST_FreeAll(&l);   // AddressSanitizer reports a leak or a use after free
  EXPECT_TRUE(LST_IsEmpty(&l));
}

}  // namespace
KV_PROGRAM_END
