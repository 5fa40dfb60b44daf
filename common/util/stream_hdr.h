// Stream header records: building and searching the chain of tagged records that describes
// one item of a pump's data stream (wire form in stream_wire.h), in a caller's buffer,
// without allocation; and the date conversions of the records' callers.
//
// Every operation takes `size`, the bytes of the caller's buffer from `head` on. Walking a
// chain stays inside the smaller of the chain's length (the head's length field) and size: a
// record is returned only when it lies wholly inside, carries the magic and is at least as
// long as the 12-byte prefix. A record shorter than that ends the walk (null) instead of
// being stepped over for ever; STH_CheckChain tells such a malformed chain from its end.
// Records and chains read from a stream are outside input: these rules are what keeps a
// hostile length from taking a walk outside the buffer.
#pragma once

#include <cstdint>

#include "common/util/datetime.h"
#include "common/util/stream_wire.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Codes -----------------------------------------------------------------------------------

constexpr int16_t STH_kOk = 0;
constexpr int16_t STH_kBadChain = -1;  // a record without the magic, too short or too long
constexpr int16_t STH_kNoRoom = -2;    // the caller's buffer (or a 16-bit length) is too small

// --- Building a chain ------------------------------------------------------------------------

// Writes a head (or any record) at buffer: the prefix with type, length 32 and version 5,
// bytes 12 to 29 zero, then the name with its zero and its length at offset 30, the length
// added to the record's. No name (null): name length 0. STH_kNoRoom when the 32 bytes and
// the name do not fit size.
int16_t STH_BuildRecord(uint8_t* buffer, uint32_t size, const char* name, const char* type);
// Copies a record (its own length) to the end of the chain, adds its length to the head's,
// counts it and sets its type bit; a "DATA" record of kind 1, 2, 4, 8 or 16 also sets its
// kind bit; records of unknown types are copied and counted without a bit. STH_kBadChain for
// a record shorter than its prefix, STH_kNoRoom when it does not fit.
int16_t STH_AddRecord(uint8_t* head, uint32_t size, const uint8_t* record);

// --- Searching a chain -----------------------------------------------------------------------

// The n-th appended record (from 0): null when n is not below the count or the walk meets a
// record that is not sound.
uint8_t* STH_GetRecord(uint8_t* head, uint32_t size, uint16_t n);
// The first appended record of a type, or null.
uint8_t* STH_FindRecord(uint8_t* head, uint32_t size, const char* type);
// Iteration: from *position null, the first appended record (null when the count is 0); from
// a record, the next one; null at the end of the chain or at a record that is not sound.
// Stores the result in *position and returns it.
uint8_t* STH_NextRecord(uint8_t* head, uint32_t size, uint8_t** position);
// Advances with STH_NextRecord to the next record of a type (null at the end).
uint8_t* STH_FindNext(uint8_t* head, uint32_t size, uint8_t** position, const char* type);
// The "DATA" record of a kind, or null; null at once when the head's record-type bits lack
// "DATA".
uint8_t* STH_FindData(uint8_t* head, uint32_t size, uint32_t kind);
// The sum of the low 32 bits of the sizes of all "DATA" records (0 when no data-kind bit is
// set): the pumps take it as a file's size.
uint32_t STH_DataTotal(uint8_t* head, uint32_t size);
// 1 when a "DATA" record has size 0 in its low 32 bits (0 when no data-kind bit is set).
int16_t STH_HasEmptyData(uint8_t* head, uint32_t size);
// STH_kOk when the head fits and each of its counted records is sound; else STH_kBadChain.
int16_t STH_CheckChain(const uint8_t* head, uint32_t size);

// --- Record fields ---------------------------------------------------------------------------

// True when the record begins with the bytes CC 33 54 4D.
bool STH_HasMagic(const uint8_t* record);
// True when the record's type is the four characters of `type`.
bool STH_IsType(const uint8_t* record, const char* type);
inline uint16_t STH_Length(const uint8_t* record) { return STH_Get16(record, STH_kOffLength); }
inline uint16_t STH_Count(const uint8_t* head) { return STH_Get16(head, STH_kOffCount); }

// --- Dates -----------------------------------------------------------------------------------

// Six 16-bit words, year first (years since 1900, month 0..11, day, hour, minute, second)
// to a date-time, with day of the year, weekday and daylight-saving flag computed.
void STH_DateToTm(const int16_t date[6], ZNT_tDateTime* out);
// The six words and a seventh word 0.
void STH_TmToDate(const ZNT_tDateTime* dt, int16_t date[7]);
// Calendar seconds and local date-time.
void STH_TimeToTm(int32_t time_s, ZNT_tDateTime* out);
int32_t STH_TmToTime(const ZNT_tDateTime* dt);

KV_PROGRAM_END
