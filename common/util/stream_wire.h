// The stream header records of a pump's data stream: a chain of tagged records that
// describes one item (a head record naming it, then records for its attributes, data sizes,
// trailer). Byte order: little-endian; fields packed one after the other.
//
// Every record:          offset 0  u16 0x33CC  2 u16 0x4D54  (the bytes CC 33 54 4D)
//                        offset 4  4 characters, the type ("DOS1", "ZQFH", ...)
//                        offset 8  u16 length in bytes (of a head: of the whole chain)
//                        offset 10 u16 version, 5
// Head record:           12 u32 time, calendar seconds   16 u32 item flags
//                        20 u32 data-kind bits           24 u32 record-type bits
//                        28 u16 number of appended records
//                        30 u16 name length with its zero, 0 for no name
//                        32 the name, zero-terminated; then the appended records, no gaps
// "DOS1" (18 bytes):     12 u32 modification time, calendar seconds  16 u16 DOS attributes
// "NW23":                14 u16 attributes (bits 0x27 used)  18 u32 modification time
// "PUMP" (52 bytes):     12 u32 0  16 u16 7  18 u16 0  20 32 bytes
// "TRLR" (40 bytes):     12 u32 block checksum  16 i32 status  20 u32 failure bits
//                        24 u64 bytes written  32 u64 data size
// "DATA" (24 bytes):     12 u32 data kind (1 the file's data; 2, 4, 8, 16)  16 u64 size
// "NWMC", "NWNS":        written by other writers, not interpreted here
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- The prefix of every record --------------------------------------------------------------

constexpr uint16_t STH_kMagicLow = 0x33CC;
constexpr uint16_t STH_kMagicHigh = 0x4D54;
constexpr uint16_t STH_kVersion = 5;
constexpr size_t STH_kTypeSize = 4;

constexpr size_t STH_kOffMagicLow = 0;
constexpr size_t STH_kOffMagicHigh = 2;
constexpr size_t STH_kOffType = 4;
constexpr size_t STH_kOffLength = 8;
constexpr size_t STH_kOffVersion = 10;
constexpr size_t STH_kPrefixSize = 12;
static_assert(STH_kOffType + STH_kTypeSize == STH_kOffLength);
static_assert(STH_kOffVersion + 2 == STH_kPrefixSize);

// --- The head record -------------------------------------------------------------------------

constexpr size_t STH_kOffTime = 12;
constexpr size_t STH_kOffItemFlags = 16;
constexpr size_t STH_kOffDataKinds = 20;
constexpr size_t STH_kOffRecordTypes = 24;
constexpr size_t STH_kOffCount = 28;
constexpr size_t STH_kOffNameLength = 30;
constexpr size_t STH_kOffName = 32;
constexpr size_t STH_kHeadSize = 32;               // without the name
static_assert(STH_kOffNameLength + 2 == STH_kHeadSize);

constexpr uint32_t STH_kItemTrailerUnit = 0x01;    // item flags
constexpr uint32_t STH_kItemAborted = 0x04;

// --- Appended record types, their bits in the head, their lengths and bodies ----------------

inline constexpr char STH_kTypeDos1[] = "DOS1";
inline constexpr char STH_kTypeNw23[] = "NW23";
inline constexpr char STH_kTypeNwmc[] = "NWMC";
inline constexpr char STH_kTypePump[] = "PUMP";
inline constexpr char STH_kTypeTrlr[] = "TRLR";
inline constexpr char STH_kTypeData[] = "DATA";
inline constexpr char STH_kTypeNwns[] = "NWNS";

constexpr uint32_t STH_kBitDos1 = 0x01;
constexpr uint32_t STH_kBitNw23 = 0x02;
constexpr uint32_t STH_kBitNwmc = 0x04;
constexpr uint32_t STH_kBitPump = 0x08;
constexpr uint32_t STH_kBitTrlr = 0x10;
constexpr uint32_t STH_kBitData = 0x20;
constexpr uint32_t STH_kBitNwns = 0x40;

constexpr uint16_t STH_kDos1Size = 18;
constexpr size_t STH_kOffDos1Time = 12;
constexpr size_t STH_kOffDos1Attributes = 16;
static_assert(STH_kOffDos1Attributes + 2 == STH_kDos1Size);

constexpr size_t STH_kOffNw23Attributes = 14;
constexpr size_t STH_kOffNw23Time = 18;
constexpr uint16_t STH_kNw23UsedAttributes = 0x27;

constexpr uint16_t STH_kPumpSize = 52;
constexpr size_t STH_kOffPumpZero = 12;
constexpr size_t STH_kOffPumpSeven = 16;
constexpr size_t STH_kOffPumpWord = 18;
constexpr size_t STH_kOffPumpBytes = 20;
static_assert(STH_kOffPumpBytes + 32 == STH_kPumpSize);

constexpr uint16_t STH_kTrlrSize = 40;
constexpr size_t STH_kOffTrlrChecksum = 12;
constexpr size_t STH_kOffTrlrStatus = 16;
constexpr size_t STH_kOffTrlrFailures = 20;
constexpr size_t STH_kOffTrlrWritten = 24;
constexpr size_t STH_kOffTrlrDataSize = 32;
static_assert(STH_kOffTrlrDataSize + 8 == STH_kTrlrSize);

constexpr uint16_t STH_kDataSize = 24;
constexpr size_t STH_kOffDataKind = 12;
constexpr size_t STH_kOffDataBytes = 16;
static_assert(STH_kOffDataBytes + 8 == STH_kDataSize);
constexpr uint32_t STH_kDataKindFile = 1;          // the file's data; 2, 4, 8, 16 further kinds

// --- Little-endian fields --------------------------------------------------------------------

inline uint16_t STH_Get16(const uint8_t* p, size_t at) {
  return static_cast<uint16_t>(p[at] | p[at + 1] << 8);
}
inline uint32_t STH_Get32(const uint8_t* p, size_t at) {
  return uint32_t{p[at]} | uint32_t{p[at + 1]} << 8 | uint32_t{p[at + 2]} << 16 |
         uint32_t{p[at + 3]} << 24;
}
inline uint64_t STH_Get64(const uint8_t* p, size_t at) {
  return uint64_t{STH_Get32(p, at)} | uint64_t{STH_Get32(p, at + 4)} << 32;
}
inline void STH_Put16(uint8_t* p, size_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v);
  p[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void STH_Put32(uint8_t* p, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void STH_Put64(uint8_t* p, size_t at, uint64_t v) {
  STH_Put32(p, at, static_cast<uint32_t>(v));
  STH_Put32(p, at + 4, static_cast<uint32_t>(v >> 32));
}

KV_PROGRAM_END
