// Formatting of durations, byte counts and 64-bit numbers for displays and logs.
//
// Where a function takes an output buffer that may be null, null writes into a buffer of the
// library (one per program and machine, overwritten by the next such call).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/util/u64.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Buffer sizes --------------------------------------------------------------------------

constexpr size_t kFMT_DurationSize = 32;   // "-596523:14:08 (hh:mm:ss)" and its zero
constexpr size_t kFMT_SizeSize = 16;       // "-99,999 K" and its zero
constexpr size_t kFMT_U64Size = 48;        // the buffer used when FMT_U64 gets none

// --- Durations and sizes -------------------------------------------------------------------

// "hh:mm:ss" (hours not bounded at 24), "-" first for a negative value, " (hh:mm:ss)" after
// it when with_suffix is not 0. out: kFMT_DurationSize bytes, or null. Returns the text.
char* FMT_Duration(int32_t seconds, char* out, int16_t with_suffix);
// The short size text: divided by 1024 while at least 100000, printed with a thousands comma
// and a blank, then the unit letter (blank, K, M, G, T, P, E): 1234 gives "1,234  ", 123456
// gives "120 K". out: kFMT_SizeSize bytes, or null. Returns the text.
char* FMT_Size(const U64* value, char* out);

// --- 64-bit numbers ------------------------------------------------------------------------

// Prints a U64 with a "%lu"-style format (a width, an optional 0 for zero filling, the l
// modifier, and u or X). A value that fits 32 bits is printed with the format itself; a
// larger one is printed in two parts (FMT_U64Parts). Writes at most out_size bytes with the
// zero; out may be null (then out_size is ignored). Returns the text.
char* FMT_U64(char* out, size_t out_size, const char* format, const U64* value);
// The last step of FMT_U64: the high part with the remaining width (zero-filled when asked
// and the width is above 0), then the low part appended with "%08lu" (letter u) or "%08lX"
// (letter X).
void FMT_U64Parts(char* out, size_t out_size, uint64_t high, int width, bool zero_fill,
                  char letter, uint32_t low);

KV_PROGRAM_END
