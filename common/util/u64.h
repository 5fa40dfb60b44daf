// 64-bit integer arithmetic on four 16-bit words, as the system's 16-bit programs do it.
//
// Every operation works in place on its first argument. Addition, subtraction, negation and
// multiplication are exact modulo 2^64. U64_DivShort divides exactly by a 16-bit divisor;
// U64_DivLong and U64_Div first narrow the divisor to 16 bits by shifting dividend and divisor
// right together, so they are exact for divisors below 65536 and approximate above (the low
// bits of both operands are dropped). A divisor of 0 is the caller's error: it asserts, and
// leaves the value unchanged when assertions are off.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Types ---------------------------------------------------------------------------------

// A 64-bit two's-complement integer, least significant word first (the bytes of a
// little-endian 64-bit integer). Compared as signed; the values stored are not negative.
struct U64 {
  uint16_t w[4] = {0, 0, 0, 0};
};
static_assert(sizeof(U64) == 8);

// --- Setting and reading ----------------------------------------------------------------------

void U64_Set(U64* u, uint32_t high, uint32_t low);
void U64_SetLong(U64* u, uint32_t value);   // high half 0
uint32_t U64_High(const U64* u);
uint32_t U64_Low(const U64* u);

// --- Exact arithmetic (modulo 2^64) -------------------------------------------------------------

void U64_Add(U64* u, const U64* v);
void U64_AddLong(U64* u, uint32_t value);
void U64_Sub(U64* u, const U64* v);
void U64_SubLong(U64* u, uint32_t value);
void U64_Negate(U64* u);
void U64_Mul(U64* u, const U64* v);            // low 64 bits of the product
void U64_MulLong(U64* u, uint32_t value);      // low 64 bits of the product
void U64_MulLongs(U64* u, uint32_t a, uint32_t b);   // u = the full product a * b

// --- Comparison ----------------------------------------------------------------------------

int16_t U64_Compare(const U64* u, const U64* v);     // -1, 0, 1, signed
// 1 when u's top word is positive, -1 when negative, 1 when its third word is not 0, else the
// unsigned comparison of its low 32 bits with the value.
int16_t U64_CompareLong(const U64* u, uint32_t value);

// --- Division ------------------------------------------------------------------------------

// Exact unsigned division by d, word by word from the highest; returns the remainder.
uint16_t U64_DivShort(U64* u, uint16_t d);
// Division by a divisor narrowed to 16 bits (approximate for d above 65535).
void U64_DivLong(U64* u, uint32_t d);
void U64_Div(U64* u, const U64* v);

KV_PROGRAM_END
