// The stored form of a date-time record: the 18 bytes in which date-times travel inside raw
// records (rule records, enumeration items, stream records).
//
// Byte order: little-endian. Nine signed 16-bit fields, one after the other:
//   offset  0 seconds        2 minutes       4 hours        6 day of the month (1..31)
//   offset  8 month (0..11) 10 years since 1900  12 weekday (0 Sunday)  14 day of the year
//   offset 16 daylight-saving flag
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

constexpr size_t kZNT_DateTimeSize = 18;
constexpr size_t kZNT_DateTimeFields = 9;
static_assert(kZNT_DateTimeFields * 2 == kZNT_DateTimeSize);

KV_PROGRAM_END
