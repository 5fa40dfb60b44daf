// The enumeration item (replies of procedures 814 and 815): the bytes as they lie in memory,
// little-endian, fields packed one after the other; length 90 + the name's length.
//
//   0   18  modification date (datetime_record.h), from the entry's DOS date and time
//   18  18  second date, not filled
//   36  18  third date, not filled
//   54  18  last backup date: the modification date, one step earlier when the archive
//           attribute is set
//   72   4  presence bytes of the four dates: 1, 0, 0, 1
//   76   8  size, unsigned 64-bit
//   84   2  kind: 1 volume, 2 directory, 3 file
//   86   2  flags (PMP_kItem...)
//   88   2  name length, its zero included
//   90   n  the encoded name (volume ending in 01 02, directory in 01 03, or file)
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/util/rule_record.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

constexpr size_t PMP_kItemOffModified = 0;
constexpr size_t PMP_kItemOffBackup = 54;
constexpr size_t PMP_kItemOffPresent = 72;
constexpr size_t PMP_kItemOffSize = 76;
constexpr size_t PMP_kItemOffKind = 84;
constexpr size_t PMP_kItemOffFlags = 86;
constexpr size_t PMP_kItemOffNameLen = 88;
constexpr size_t PMP_kItemOffName = 90;
static_assert(PMP_kItemOffPresent == kRULE_OffPresent);
static_assert(PMP_kItemOffSize == kRULE_ItemDatesSize);

constexpr uint16_t PMP_kItemVolume = 1;
constexpr uint16_t PMP_kItemDir = 2;
constexpr uint16_t PMP_kItemFile = 3;

constexpr uint16_t PMP_kItemReadOnly = 0x01;
constexpr uint16_t PMP_kItemHidden = 0x02;
constexpr uint16_t PMP_kItemSystem = 0x04;
constexpr uint16_t PMP_kItemHasSubdir = 0x08;
constexpr uint16_t PMP_kItemExecutable = 0x10;
constexpr uint16_t PMP_kItemArchive = 0x20;

KV_PROGRAM_END
