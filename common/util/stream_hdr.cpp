// Stream header records: chains built and searched in place.
#include "common/util/stream_hdr.h"

#include <algorithm>
#include <cstring>

#include "common/util/datetime.h"
#include "common/util/stream_wire.h"
#include "platform/sys/program.h"

// Builds and reads a chain of variable-length records lying end to end in the caller's buffer: a
// head with an optional name, then the appended records. STH_BuildRecord writes the head and has
// to run before STH_AddRecord, which copies a record to the end and brings the head's length,
// count and masks up to date. Searches step by each record's stored length, test it with Sound
// first, and return pointers into the buffer. A damaged record ends a search just as the chain's
// end does; STH_CheckChain tells the two apart. Separate helpers convert between date arrays and
// date-time records.
KV_PROGRAM_BEGIN

namespace {

// STH_BuildRecord writes the magic as two 16-bit halves, while STH_HasMagic compares these four
// bytes. The assert ties only the first and last byte to the halves, so the middle two must be
// kept in step by hand.
constexpr uint8_t kMagic[4] = {0xCC, 0x33, 0x54, 0x4D};
static_assert((STH_kMagicLow & 0xFF) == 0xCC && (STH_kMagicHigh >> 8) == 0x4D);

// The record-type bit of a type, 0 for types without one.
uint32_t TypeBit(const uint8_t* record) {
  struct Entry {
    const char* type;
    uint32_t bit;
  };
  constexpr Entry kBits[] = {
      {STH_kTypeDos1, STH_kBitDos1}, {STH_kTypeNw23, STH_kBitNw23},
      {STH_kTypeNwmc, STH_kBitNwmc}, {STH_kTypePump, STH_kBitPump},
      {STH_kTypeTrlr, STH_kBitTrlr}, {STH_kTypeData, STH_kBitData},
      {STH_kTypeNwns, STH_kBitNwns},
  };
  for (const Entry& e : kBits) {
    if (STH_IsType(record, e.type)) return e.bit;
  }
  // A type outside the table is still appended by STH_AddRecord; ORing in 0 merely leaves the
  // head's mask as it was.
  return 0;
}

bool IsDataKindBit(uint32_t kind) {
  // Exactly one of the five lowest bits: 0 or a combination such as 3 is refused and so never
  // reaches the head's data-kind mask.
  return kind == 1 || kind == 2 || kind == 4 || kind == 8 || kind == 16;
}

// Where walking stops: the chain's length, or the buffer's end when that comes first; 0 when
// not even the head fits.
uint32_t WalkEnd(const uint8_t* head, uint32_t size) {
  if (head == nullptr || size < STH_kHeadSize) return 0;
  // With a stored length of 300 in a 200-byte buffer the walk ends at 200. A stored length below
  // the head size needs no test here, because FirstOffset then lies past the end and Sound refuses
  // it.
  return std::min<uint32_t>(STH_Length(head), size);
}

// The offset of the first appended record.
uint32_t FirstOffset(const uint8_t* head) {
  return STH_kHeadSize + STH_Get16(head, STH_kOffNameLength);
}

// A record at `off` is sound when its prefix carries the magic, its length covers at least
// the prefix and it ends inside the walk.
bool Sound(const uint8_t* head, uint32_t end, uint32_t off) {
  // The first test keeps the unsigned end - off from wrapping round to a huge value.
  if (off > end || end - off < STH_kPrefixSize) return false;
  const uint8_t* r = head + off;
  if (!STH_HasMagic(r)) return false;
  const uint16_t len = STH_Length(r);
  // The lower bound also guarantees progress: a record of length 0 would hold a walk at the same
  // offset for ever.
  return len >= STH_kPrefixSize && len <= end - off;
}

}  // namespace

// --- Record fields ---------------------------------------------------------------------------

bool STH_HasMagic(const uint8_t* record) { return std::memcmp(record, kMagic, 4) == 0; }

bool STH_IsType(const uint8_t* record, const char* type) {
  return std::memcmp(record + STH_kOffType, type, STH_kTypeSize) == 0;
}

// --- Building a chain ------------------------------------------------------------------------

int16_t STH_BuildRecord(uint8_t* buffer, uint32_t size, const char* name, const char* type) {
  // The stored name length includes the zero, so a null name gives 0 but an empty one gives 1.
  const size_t name_len = name == nullptr ? 0 : std::strlen(name) + 1;
  if (size < STH_kHeadSize || name_len > size - STH_kHeadSize ||
      STH_kHeadSize + name_len > UINT16_MAX) {
    return STH_kNoRoom;
  }
  STH_Put16(buffer, STH_kOffMagicLow, STH_kMagicLow);
  STH_Put16(buffer, STH_kOffMagicHigh, STH_kMagicHigh);
  std::memcpy(buffer + STH_kOffType, type, STH_kTypeSize);
  STH_Put16(buffer, STH_kOffVersion, STH_kVersion);
  // STH_AddRecord increments the count and ORs into the masks, so old buffer contents must not
  // survive in the head.
  std::memset(buffer + STH_kPrefixSize, 0, STH_kOffNameLength - STH_kPrefixSize);
  STH_Put16(buffer, STH_kOffNameLength, static_cast<uint16_t>(name_len));
  if (name_len > 0) std::memcpy(buffer + STH_kOffName, name, name_len);
  STH_Put16(buffer, STH_kOffLength, static_cast<uint16_t>(STH_kHeadSize + name_len));
  return STH_kOk;
}

int16_t STH_AddRecord(uint8_t* head, uint32_t size, const uint8_t* record) {
  const uint16_t rec_len = STH_Length(record);
  // The record must bring its own magic and length; a length shorter than the prefix would make
  // the chain impossible to walk.
  if (rec_len < STH_kPrefixSize) return STH_kBadChain;
  const uint32_t chain = STH_Length(head);
  // chain > size is tested before the subtraction, which could otherwise wrap. With chain 100 and
  // size 150, a record of 60 exceeds the 50 left and the chain stays unchanged. The last test
  // keeps the sum within the head's 16-bit length.
  if (size < STH_kHeadSize || chain > size || rec_len > size - chain ||
      chain + rec_len > UINT16_MAX) {
    return STH_kNoRoom;
  }
  // The source may overlap the destination, for instance when the record was prepared in the same
  // buffer. From here on only the copy is read, since the move may have overwritten the source.
  std::memmove(head + chain, record, rec_len);
  const uint8_t* added = head + chain;
  STH_Put16(head, STH_kOffLength, static_cast<uint16_t>(chain + rec_len));
  STH_Put16(head, STH_kOffCount, static_cast<uint16_t>(STH_Count(head) + 1));
  const uint32_t bit = TypeBit(added);
  STH_Put32(head, STH_kOffRecordTypes, STH_Get32(head, STH_kOffRecordTypes) | bit);
  // The kind is read only when the record is long enough to contain it; a shorter one still sets
  // its type bit above.
  if (bit == STH_kBitData && rec_len >= STH_kOffDataKind + 4) {
    const uint32_t kind = STH_Get32(added, STH_kOffDataKind);
    if (IsDataKindBit(kind)) {
      STH_Put32(head, STH_kOffDataKinds, STH_Get32(head, STH_kOffDataKinds) | kind);
    }
  }
  return STH_kOk;
}

// --- Searching a chain -----------------------------------------------------------------------

uint8_t* STH_GetRecord(uint8_t* head, uint32_t size, uint16_t n) {
  const uint32_t end = WalkEnd(head, size);
  // n counts from 0 and covers the appended records only, not the head.
  if (end == 0 || n >= STH_Count(head)) return nullptr;
  uint32_t off = FirstOffset(head);
  for (uint16_t i = 0; i < n; ++i) {
    if (!Sound(head, end, off)) return nullptr;
    off += STH_Length(head + off);
  }
  return Sound(head, end, off) ? head + off : nullptr;
}

uint8_t* STH_NextRecord(uint8_t* head, uint32_t size, uint8_t** position) {
  // A null *position starts at the first record. At the end *position becomes null again, so a
  // further call would start over; callers must stop at the null result.
  const uint32_t end = WalkEnd(head, size);
  uint8_t* next = nullptr;
  if (end != 0) {
    uint32_t off;
    bool ok = true;
    if (*position == nullptr) {
      ok = STH_Count(head) > 0;
      off = FirstOffset(head);
    } else {
      const auto h = reinterpret_cast<uintptr_t>(head);
      const auto p = reinterpret_cast<uintptr_t>(*position);
      // A position outside the walk becomes end + 1, an offset that Sound rejects, so the result
      // is null. Integers are compared because the order of pointers into different objects is not
      // defined.
      off = p >= h && p - h <= end ? static_cast<uint32_t>(p - h) : end + 1;
      // The head carries the same prefix as a record, so without the lower bound a position at the
      // head could pass as one.
      ok = off >= FirstOffset(head) && Sound(head, end, off);
      if (ok) off += STH_Length(head + off);
    }
    if (ok && Sound(head, end, off)) next = head + off;
  }
  *position = next;
  return next;
}

uint8_t* STH_FindNext(uint8_t* head, uint32_t size, uint8_t** position, const char* type) {
  // *position stays on the match, so calling again with it continues behind that record.
  while (STH_NextRecord(head, size, position) != nullptr) {
    if (STH_IsType(*position, type)) return *position;
  }
  return nullptr;
}

uint8_t* STH_FindRecord(uint8_t* head, uint32_t size, const char* type) {
  uint8_t* position = nullptr;
  return STH_FindNext(head, size, &position, type);
}

uint8_t* STH_FindData(uint8_t* head, uint32_t size, uint32_t kind) {
  if (WalkEnd(head, size) == 0) return nullptr;
  // The mask kept by STH_AddRecord saves the walk when no data record was appended.
  if ((STH_Get32(head, STH_kOffRecordTypes) & STH_kBitData) == 0) return nullptr;
  uint8_t* position = nullptr;
  while (STH_FindNext(head, size, &position, STH_kTypeData) != nullptr) {
    // The length test comes first so that the kind is not read beyond a short record. The kind
    // must be equal as a whole, not merely share a bit.
    if (STH_Length(position) >= STH_kDataSize &&
        STH_Get32(position, STH_kOffDataKind) == kind) {
      return position;
    }
  }
  return nullptr;
}

namespace {

// Calls f(size) for every "DATA" record long enough to hold its size, while f returns true.
template <typename F>
void ForEachDataSize(uint8_t* head, uint32_t size, F f) {
  if (WalkEnd(head, size) == 0 || STH_Get32(head, STH_kOffDataKinds) == 0) return;
  uint8_t* position = nullptr;
  while (STH_FindNext(head, size, &position, STH_kTypeData) != nullptr) {
    if (STH_Length(position) < STH_kDataSize) continue;
    if (!f(STH_Get32(position, STH_kOffDataBytes))) return;
  }
}

}  // namespace

uint32_t STH_DataTotal(uint8_t* head, uint32_t size) {
  uint32_t total = 0;
  ForEachDataSize(head, size, [&total](uint32_t bytes) {
    // The sum is modulo 2^32, and it covers only the records before any damaged one.
    total += bytes;
    return true;
  });
  return total;
}

int16_t STH_HasEmptyData(uint8_t* head, uint32_t size) {
  int16_t empty = 0;
  ForEachDataSize(head, size, [&empty](uint32_t bytes) {
    if (bytes == 0) empty = 1;
    // Returning false ends the walk at the first empty record.
    return empty == 0;
  });
  return empty;
}

int16_t STH_CheckChain(const uint8_t* head, uint32_t size) {
  const uint32_t end = WalkEnd(head, size);
  // Stricter than the searches, which clip an overlong chain to the buffer: here a stored length
  // beyond size is an error.
  if (end == 0 || STH_Length(head) > size || FirstOffset(head) > end) return STH_kBadChain;
  uint32_t off = FirstOffset(head);
  for (uint16_t i = 0; i < STH_Count(head); ++i) {
    // As many sound records as the head counts must follow; bytes behind the last counted one are
    // not examined.
    if (!Sound(head, end, off)) return STH_kBadChain;
    off += STH_Length(head + off);
  }
  return STH_kOk;
}

// --- Dates -----------------------------------------------------------------------------------

void STH_DateToTm(const int16_t date[6], ZNT_tDateTime* out) {
  out->years = date[0];
  out->month = date[1];
  out->day = date[2];
  out->hours = date[3];
  out->minutes = date[4];
  out->seconds = date[5];
  // The helpers receive the record being filled, so the six calendar fields have to be stored
  // before these calls.
  out->yearday = DT_YearDay(out);
  out->weekday = DT_WeekDay(out);  // from the day of the year just stored
  out->dst = DT_IsDst(out);
}

void STH_TmToDate(const ZNT_tDateTime* dt, int16_t date[7]) {
  date[0] = dt->years;
  date[1] = dt->month;
  date[2] = dt->day;
  date[3] = dt->hours;
  date[4] = dt->minutes;
  date[5] = dt->seconds;
  // The output has seven elements where STH_DateToTm reads six. Weekday, day of the year and
  // daylight saving are dropped, as STH_DateToTm derives them again.
  date[6] = 0;
}

void STH_TimeToTm(int32_t time_s, ZNT_tDateTime* out) { DT_FromTime(time_s, out); }

int32_t STH_TmToTime(const ZNT_tDateTime* dt) { return DT_ToTime(dt); }

KV_PROGRAM_END
