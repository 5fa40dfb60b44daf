// 64-bit arithmetic on four words (see u64.h).
#include "common/util/u64.h"

#include <cassert>

// Joins the four words into a native 64-bit integer, computes there and splits the result again,
// so sums and products wrap modulo 2^64. Division ends in U64_DivShort, which works on the stored
// words; the wider divisions first store a shifted dividend for it.
KV_PROGRAM_BEGIN

namespace {

uint64_t Get(const U64* u) {
  return uint64_t{u->w[0]} | (uint64_t{u->w[1]} << 16) | (uint64_t{u->w[2]} << 32) |
         (uint64_t{u->w[3]} << 48);
}

void Put(U64* u, uint64_t v) {
  for (int i = 0; i < 4; ++i) u->w[i] = static_cast<uint16_t>(v >> (16 * i));
}

}  // namespace

void U64_Set(U64* u, uint32_t high, uint32_t low) { Put(u, (uint64_t{high} << 32) | low); }
void U64_SetLong(U64* u, uint32_t value) { Put(u, value); }
uint32_t U64_High(const U64* u) { return static_cast<uint32_t>(Get(u) >> 32); }
uint32_t U64_Low(const U64* u) { return static_cast<uint32_t>(Get(u)); }

// Both operands are read before the result is stored, so u and v may be the same object.
void U64_Add(U64* u, const U64* v) { Put(u, Get(u) + Get(v)); }
void U64_AddLong(U64* u, uint32_t value) { Put(u, Get(u) + value); }
void U64_Sub(U64* u, const U64* v) { Put(u, Get(u) - Get(v)); }
void U64_SubLong(U64* u, uint32_t value) { Put(u, Get(u) - value); }
void U64_Negate(U64* u) { Put(u, ~Get(u) + 1); }
void U64_Mul(U64* u, const U64* v) { Put(u, Get(u) * Get(v)); }
void U64_MulLong(U64* u, uint32_t value) { Put(u, Get(u) * value); }
void U64_MulLongs(U64* u, uint32_t a, uint32_t b) { Put(u, uint64_t{a} * b); }

int16_t U64_Compare(const U64* u, const U64* v) {
  const auto a = static_cast<int64_t>(Get(u));
  const auto b = static_cast<int64_t>(Get(v));
  return a < b ? -1 : (a > b ? 1 : 0);
}

int16_t U64_CompareLong(const U64* u, uint32_t value) {
  const auto top = static_cast<int16_t>(u->w[3]);
  if (top > 0) return 1;
  if (top < 0) return -1;
  if (u->w[2] != 0) return 1;
  const uint32_t low = U64_Low(u);
  return low < value ? -1 : (low > value ? 1 : 0);
}

uint16_t U64_DivShort(U64* u, uint16_t d) {
  assert(d != 0);
  if (d == 0) return 0;
  uint32_t rem = 0;
  // Long division in base 65536. The remainder stays below d, so the joined value fits 32 bits and
  // each quotient fits its word.
  for (int i = 3; i >= 0; --i) {
    const uint32_t cur = (rem << 16) | u->w[i];
    u->w[i] = static_cast<uint16_t>(cur / d);
    rem = cur % d;
  }
  return static_cast<uint16_t>(rem);
}

void U64_DivLong(U64* u, uint32_t d) {
  assert(d != 0);
  if (d == 0) return;
  uint64_t n = Get(u);
  // A shifted d ends between 0x8000 and 0xFFFF, so narrowing cannot turn it into 0.
  while (d > 0xFFFF) {
    d >>= 1;
    n >>= 1;
  }
  Put(u, n);
  U64_DivShort(u, static_cast<uint16_t>(d));
}

void U64_Div(U64* u, const U64* v) {
  uint64_t d = Get(v);
  assert(d != 0);
  if (d == 0) return;
  uint64_t n = Get(u);
  // A word step starts at 2^32 or more and leaves at least 0x10000, so the bit loop below always
  // completes the narrowing.
  while (d >> 32) {   // whole words first while the divisor's upper words are not 0
    d >>= 16;
    n >>= 16;
  }
  while (d > 0xFFFF) {
    d >>= 1;
    n >>= 1;
  }
  Put(u, n);
  U64_DivShort(u, static_cast<uint16_t>(d));
}

KV_PROGRAM_END
