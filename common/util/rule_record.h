// The stored forms the rule matcher reads: the selection rule record and the item dates at the
// head of an enumeration item.
//
// Byte order: little-endian, fields packed one after the other.
//
// Selection rule record (variable length: 10 + the three part lengths):
//   offset 0  u16 rule flags (kRULE_Flag...)
//   offset 2  u16 date condition (kRULE_Date...)
//   offset 4  u16 length of part 1, the encoded pattern with its zero; 0 when absent
//   offset 6  u16 length of part 2, the date values: 18 for one date-time, 36 for two
//   offset 8  u16 length of part 3
//   offset 10 part 1, then part 2, then part 3
//
// Item dates (76 bytes): four date-times (datetime_record.h) at 0, 18, 36 and 54 (modification,
// second, third, last backup), then four presence bytes at 72..75.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/util/datetime_record.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Rule record ---------------------------------------------------------------------------

constexpr size_t kRULE_OffFlags = 0;
constexpr size_t kRULE_OffDateCond = 2;
constexpr size_t kRULE_OffLen1 = 4;
constexpr size_t kRULE_OffLen2 = 6;
constexpr size_t kRULE_OffLen3 = 8;
constexpr size_t kRULE_HeaderSize = 10;   // part 1 starts here

// Rule flags.
constexpr uint16_t kRULE_FlagInclude = 0x0001;
constexpr uint16_t kRULE_FlagFiles = 0x0002;
constexpr uint16_t kRULE_FlagDirs = 0x0004;
constexpr uint16_t kRULE_FlagBelow = 0x0008;      // everything below a matching directory
constexpr uint16_t kRULE_FlagRecursive = 0x0010;  // the name matches at any depth
constexpr uint16_t kRULE_FlagPattern = 0x0020;
constexpr uint16_t kRULE_FlagDate = 0x0040;
constexpr uint16_t kRULE_FlagPart3 = 0x0080;
constexpr uint16_t kRULE_FlagDateInverted = 0x0200;

// Date condition: which item date, the comparison, the fields ignored.
constexpr uint16_t kRULE_DateWhich = 0x000F;      // 1, 2, 4, 8: the first .. fourth date
constexpr uint16_t kRULE_DateFirst = 0x0001;      // the modification date
constexpr uint16_t kRULE_DateSecond = 0x0002;
constexpr uint16_t kRULE_DateThird = 0x0004;
constexpr uint16_t kRULE_DateFourth = 0x0008;     // the last backup's date
constexpr uint16_t kRULE_DateCompare = 0x00F0;
constexpr uint16_t kRULE_DateEqual = 0x0010;
constexpr uint16_t kRULE_DateOnOrBefore = 0x0020;
constexpr uint16_t kRULE_DateOnOrAfter = 0x0040;
constexpr uint16_t kRULE_DateBetween = 0x0080;    // two values, both bounds inclusive
constexpr uint16_t kRULE_IgnoreYear = 0x2000;
constexpr uint16_t kRULE_IgnoreMonth = 0x1000;
constexpr uint16_t kRULE_IgnoreDay = 0x0800;
constexpr uint16_t kRULE_IgnoreHour = 0x0400;
constexpr uint16_t kRULE_IgnoreMinute = 0x0200;
constexpr uint16_t kRULE_IgnoreSecond = 0x0100;

// --- Item dates ----------------------------------------------------------------------------

constexpr size_t kRULE_ItemDateCount = 4;
constexpr size_t kRULE_OffPresent = kRULE_ItemDateCount * kZNT_DateTimeSize;
constexpr size_t kRULE_ItemDatesSize = kRULE_OffPresent + kRULE_ItemDateCount;
static_assert(kRULE_OffPresent == 72);
static_assert(kRULE_ItemDatesSize == 76);

KV_PROGRAM_END
