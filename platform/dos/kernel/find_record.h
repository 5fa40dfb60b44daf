// The 43-byte find record that 4Eh/4Fh fill in the caller's DTA. Byte order: little-endian.
//
//   00h 21 bytes  search state (this layer's own layout, below)
//   15h  1 byte   attribute of the entry found
//   16h  2 bytes  packed DOS time
//   18h  2 bytes  packed DOS date
//   1Ah  4 bytes  size in bytes
//   1Eh 13 bytes  name "NAME.EXT", NUL-terminated, NUL-padded
//
// Search state (21 bytes), everything a later 4Fh needs, so a saved copy of the record resumes
// its search after any number of other searches:
//   00h  1 byte   drive number (1 = A:)
//   01h 11 bytes  the last name returned, 11-byte directory form (all blanks: none yet)
//   0Ch  1 byte   search attribute
//   0Dh  2 bytes  search id: the directory and pattern, interned by the file layer
//   0Fh  1 byte   flags: 01h the volume label was returned, 02h the search has ended
//   10h  4 bytes  "KVFS", marks a record that this layer filled
//   14h  1 byte   reserved, 0
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos {

constexpr size_t kFindRecordSize = 43;
constexpr size_t kFindStateSize = 21;

constexpr size_t kFindAttr = 0x15;
constexpr size_t kFindTime = 0x16;
constexpr size_t kFindDate = 0x18;
constexpr size_t kFindSize = 0x1A;
constexpr size_t kFindName = 0x1E;
constexpr size_t kFindNameLen = 13;

constexpr size_t kStateDrive = 0x00;
constexpr size_t kStateLast = 0x01;
constexpr size_t kStateAttr = 0x0C;
constexpr size_t kStateId = 0x0D;
constexpr size_t kStateFlags = 0x0F;
constexpr size_t kStateMagic = 0x10;
constexpr uint8_t kStateFlagLabelDone = 0x01;
constexpr uint8_t kStateFlagEnded = 0x02;
constexpr char kStateMagicText[4] = {'K', 'V', 'F', 'S'};

static_assert(kFindName + kFindNameLen == kFindRecordSize);
static_assert(kFindAttr == kFindStateSize);
static_assert(kStateMagic + sizeof(kStateMagicText) + 1 == kFindStateSize);

}  // namespace dos
