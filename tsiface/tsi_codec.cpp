// The element coders of the record encoding rules.
#include "tsiface/tsi_codec.h"

#include <cassert>
#include <cstring>

#include "common/rpc/ber_wire.h"
#include "common/rpc/rpc_ber.h"
#include "common/rpc/rpc_codes.h"
#include "platform/sys/program.h"

// Writes and reads BER elements at a cursor inside an RPC buffer. A writer first reserves room,
// then stores the bytes unchecked; a reader checks the identifier, then the length, then copies
// the contents out. Work is done on a local cursor that is stored back once the element is
// complete, so a failed call leaves the caller's cursor where it was. A SEQUENCE takes a pair of
// calls: what the opener hands out, a mark when writing or an end pointer when reading, must reach
// the matching closer unchanged.
KV_PROGRAM_BEGIN

namespace {

constexpr int16_t kOneCharSize = 3;  // 16 01 c

// Any failure of RPC_Reserve becomes 306. The assert protects the narrowing cast: 32767 is the
// largest int16_t, so a need of 32768 would arrive as a negative count.
int16_t Reserve(RPC_tBuffer* buffer, uint8_t** cursor, int32_t need) {
  assert(need >= 0 && need <= TSI_kMaxReserve);
  return RPC_Reserve(buffer, cursor, static_cast<int16_t>(need), BER_kReserveHint) == 0
             ? RPC_kOk
             : RPC_kNoMemory;
}

// Checks the identifier octet at *c and steps over it: 303 at the end of the message, 309
// for another identifier.
int16_t Expect(const RPC_tBuffer* buffer, uint8_t** c, uint8_t tag) {
  if (RPC_BytesLeft(buffer, *c) < 1) return RPC_kBadLength;
  if (**c != tag) return RPC_kBadTag;
  ++*c;
  return RPC_kOk;
}

// Looks without stepping. With fewer than two bytes left it answers false, so a reader looping on
// it must meet the missing closing bytes as an error in its next read.
bool AtEndOfContents(const RPC_tBuffer* buffer, const uint8_t* c) {
  return RPC_BytesLeft(buffer, c) >= 2 && c[0] == 0x00 && c[1] == 0x00;
}

// One primitive string element: tag, length octets, bytes.
void WritePrimitive(uint8_t** cursor, uint8_t tag, const uint8_t* bytes, uint16_t count) {
  // Reserves nothing itself: the caller must already have room for count bytes plus the identifier
  // and up to three length octets.
  uint8_t* p = *cursor;
  *p++ = tag;
  RPC_EncodeLength(&p, count);
  // bytes may be null when count is 0, and memcpy must not be given a null pointer even for no
  // bytes.
  if (count > 0) std::memcpy(p, bytes, count);
  *cursor = p + count;
}

// Reads the contents of one primitive string element (cursor on its length octets) into
// out + *filled.
int16_t ReadPrimitive(const RPC_tBuffer* buffer, uint8_t** c, uint8_t* out, uint32_t capacity,
                      uint32_t* filled) {
  uint16_t len = 0;
  // A result of 1 means a definite length. The indefinite form is refused, since a primitive
  // element has no closing 00 00 to stop at.
  if (RPC_DecodeLength(buffer, &len, c) != 1) return RPC_kBadLength;
  // Written as a subtraction so that nothing can overflow; *filled starts at 0 and grows only past
  // this check, so it stays within capacity. With capacity 10 and 8 bytes filled, a chunk of 3
  // exceeds the 2 left and is refused.
  if (len > capacity - *filled) return RPC_kBadLength;
  if (len > 0) std::memcpy(out + *filled, *c, len);
  *filled += len;
  *c += len;
  return RPC_kOk;
}

}  // namespace

// --- Integers --------------------------------------------------------------------------------

int16_t TSI_PutInt(RPC_tBuffer* buffer, uint8_t** cursor, int32_t value) {
  uint8_t* c = *cursor;
  if (Reserve(buffer, &c, BER_kMaxIntSize) != RPC_kOk) return RPC_kNoMemory;
  *c++ = BER_kInteger;
  RPC_EncodeInt(value, &c);
  *cursor = c;
  return RPC_kOk;
}

// Separate from TSI_PutInt because a BER INTEGER is signed: a value with its top bit set needs a
// leading zero byte, so 0xFFFFFFFF takes five content bytes while -1 takes one.
int16_t TSI_PutUInt(RPC_tBuffer* buffer, uint8_t** cursor, uint32_t value) {
  uint8_t* c = *cursor;
  if (Reserve(buffer, &c, BER_kMaxUIntSize) != RPC_kOk) return RPC_kNoMemory;
  *c++ = BER_kInteger;
  RPC_EncodeUInt(value, &c);
  *cursor = c;
  return RPC_kOk;
}

int16_t TSI_GetInt(RPC_tBuffer* buffer, uint8_t** cursor, int32_t* value, int16_t width) {
  uint8_t* c = *cursor;
  int16_t r = Expect(buffer, &c, BER_kInteger);
  if (r != RPC_kOk) return r;
  int32_t v = 0;
  r = RPC_DecodeInt(buffer, &c, &v, width, /*exact=*/0);
  if (r != RPC_kOk) return r;
  *value = v;
  *cursor = c;
  return RPC_kOk;
}

int16_t TSI_GetUInt(RPC_tBuffer* buffer, uint8_t** cursor, uint32_t* value, int16_t width) {
  uint8_t* c = *cursor;
  int16_t r = Expect(buffer, &c, BER_kInteger);
  if (r != RPC_kOk) return r;
  uint32_t v = 0;
  r = RPC_DecodeUInt(buffer, &c, &v, width, /*exact=*/0);
  if (r != RPC_kOk) return r;
  *value = v;
  *cursor = c;
  return RPC_kOk;
}

int16_t TSI_GetInt16(RPC_tBuffer* buffer, uint8_t** cursor, int16_t* value) {
  int32_t v = 0;
  const int16_t r = TSI_GetInt(buffer, cursor, &v, 16);
  if (r == RPC_kOk) *value = static_cast<int16_t>(v);
  return r;
}

int16_t TSI_GetUInt16(RPC_tBuffer* buffer, uint8_t** cursor, uint16_t* value) {
  uint32_t v = 0;
  const int16_t r = TSI_GetUInt(buffer, cursor, &v, 16);
  if (r == RPC_kOk) *value = static_cast<uint16_t>(v);
  return r;
}

int16_t TSI_GetInt32(RPC_tBuffer* buffer, uint8_t** cursor, int32_t* value) {
  return TSI_GetInt(buffer, cursor, value, 32);
}

int16_t TSI_GetUInt32(RPC_tBuffer* buffer, uint8_t** cursor, uint32_t* value) {
  return TSI_GetUInt(buffer, cursor, value, 32);
}

// --- Records and arrays ----------------------------------------------------------------------

int16_t TSI_OpenSeq(RPC_tBuffer* buffer, uint8_t** cursor) {
  uint8_t* c = *cursor;
  if (Reserve(buffer, &c, BER_kMaxOpenSize) != RPC_kOk) return RPC_kNoMemory;
  *c++ = BER_kSequence;
  *c++ = BER_kIndefinite;
  *cursor = c;
  return RPC_kOk;
}

int16_t TSI_CloseSeq(RPC_tBuffer* buffer, uint8_t** cursor) {
  uint8_t* c = *cursor;
  if (Reserve(buffer, &c, BER_kEndOfContentsSize) != RPC_kOk) return RPC_kNoMemory;
  *c++ = 0x00;
  *c++ = 0x00;
  *cursor = c;
  return RPC_kOk;
}

int16_t TSI_OpenSeqDefinite(RPC_tBuffer* buffer, uint8_t** cursor, int16_t reserve,
                            bool long_form, uint16_t* mark) {
  uint8_t* c = *cursor;
  if (Reserve(buffer, &c, reserve) != RPC_kOk) return RPC_kNoMemory;
  *c++ = BER_kSequence;
  if (long_form) *c++ = BER_kLong1;
  *mark = RPC_MarkLength(buffer, &c);
  *cursor = c;
  return RPC_kOk;
}

int16_t TSI_CloseSeqDefinite(RPC_tBuffer* buffer, uint8_t** cursor, bool long_form,
                             uint16_t mark) {
  // A short-form length byte of 0x80 or more would read as a long form: it is refused.
  const int32_t contents = static_cast<int32_t>(*cursor - buffer->data) - mark - 1;
  // mark is the offset of the length byte and the contents start one past it: with mark 5 and the
  // cursor at offset 20 there are 14 bytes. Being relative to buffer->data, it does not depend on
  // where the data lies. The long form leaves its limit to RPC_PatchLength.
  if (!long_form && contents > BER_kMaxShortLength) return RPC_kBadLength;
  if (RPC_PatchLength(buffer, *cursor, mark) != 0) return RPC_kBadLength;
  return RPC_kOk;
}

int16_t TSI_OpenRecord(RPC_tBuffer* buffer, uint8_t** cursor, const uint8_t** end) {
  uint8_t* c = *cursor;
  const int16_t r = Expect(buffer, &c, BER_kSequence);
  if (r != RPC_kOk) return r;
  uint16_t len = 0;
  // A negative form is an unreadable length and 1 a definite one. Otherwise the length is
  // indefinite, and the null *end tells the later calls to look for 00 00.
  const int16_t form = RPC_DecodeLength(buffer, &len, &c);
  if (form < 0) return RPC_kBadLength;
  *end = form == 1 ? c + len : nullptr;
  *cursor = c;
  return RPC_kOk;
}

bool TSI_InRecord(const RPC_tBuffer* buffer, const uint8_t* cursor, const uint8_t* end) {
  // False can also mean that the message ran out or that an element overran the end, so a loop on
  // this must be followed by TSI_CloseRecord. With end at offset 10 and the cursor at 12, the loop
  // stops and the closer returns 301.
  if (end != nullptr) return cursor < end && RPC_BytesLeft(buffer, cursor) > 0;
  return RPC_BytesLeft(buffer, cursor) >= 2 && !AtEndOfContents(buffer, cursor);
}

int16_t TSI_CloseRecord(RPC_tBuffer* buffer, uint8_t** cursor, const uint8_t* end) {
  if (end != nullptr) return *cursor == end ? RPC_kOk : RPC_kBadEnd;
  if (!AtEndOfContents(buffer, *cursor)) return RPC_kBadEnd;
  *cursor += BER_kEndOfContentsSize;
  return RPC_kOk;
}

// --- Character arrays, strings, texts and byte blocks ------------------------------------------

int16_t TSI_PutChar(RPC_tBuffer* buffer, uint8_t** cursor, char value) {
  uint8_t* c = *cursor;
  if (Reserve(buffer, &c, kOneCharSize) != RPC_kOk) return RPC_kNoMemory;
  *c++ = BER_kIA5String;
  *c++ = 0x01;
  *c++ = static_cast<uint8_t>(value);
  *cursor = c;
  return RPC_kOk;
}

int16_t TSI_GetChar(RPC_tBuffer* buffer, uint8_t** cursor, char* value) {
  uint8_t* c = *cursor;
  const int16_t r = Expect(buffer, &c, BER_kIA5String);
  if (r != RPC_kOk) return r;
  uint16_t len = 0;
  if (RPC_DecodeLength(buffer, &len, &c) != 1 || len != 1) return RPC_kBadLength;
  *value = static_cast<char>(*c++);
  *cursor = c;
  return RPC_kOk;
}

int16_t TSI_PutCharArray(RPC_tBuffer* buffer, uint8_t** cursor, const char* chars,
                         uint16_t count) {
  uint8_t* c = *cursor;
  if (TSI_OpenSeq(buffer, &c) != RPC_kOk) return RPC_kNoMemory;
  for (uint16_t i = 0; i < count; ++i) {
    if (TSI_PutChar(buffer, &c, chars[i]) != RPC_kOk) return RPC_kNoMemory;
  }
  if (TSI_CloseSeq(buffer, &c) != RPC_kOk) return RPC_kNoMemory;
  *cursor = c;
  return RPC_kOk;
}

int16_t TSI_GetCharArray(RPC_tBuffer* buffer, uint8_t** cursor, char* chars,
                         uint16_t capacity) {
  uint8_t* c = *cursor;
  const uint8_t* end = nullptr;
  int16_t r = TSI_OpenRecord(buffer, &c, &end);
  if (r != RPC_kOk) return r;
  uint16_t k = 0;
  while (TSI_InRecord(buffer, c, end)) {
    char ch = 0;
    r = TSI_GetChar(buffer, &c, &ch);
    if (r != RPC_kOk) return r;
    // Checked before the store: with capacity 4, a fifth element arrives at k = 4 and is refused.
    // Characters stored before a failure stay in chars.
    if (k >= capacity) return RPC_kBadLength;
    chars[k++] = ch;
  }
  r = TSI_CloseRecord(buffer, &c, end);
  if (r != RPC_kOk) return r;
  *cursor = c;
  return RPC_kOk;
}

int16_t TSI_PutString(RPC_tBuffer* buffer, uint8_t** cursor, uint8_t tag, const void* bytes,
                      uint32_t count, uint16_t chunk) {
  // A chunk of 0 would make the loop below run forever, and one above TSI_kChunk would, with its
  // overhead, ask Reserve for more than 32767 bytes.
  assert(chunk > 0 && chunk <= TSI_kChunk);
  const auto* src = static_cast<const uint8_t*>(bytes);
  uint8_t* c = *cursor;
  if (count <= chunk) {
    if (Reserve(buffer, &c, static_cast<int32_t>(count) + TSI_kChunkOverhead) != RPC_kOk) {
      return RPC_kNoMemory;
    }
    WritePrimitive(&c, tag, src, static_cast<uint16_t>(count));
    *cursor = c;
    return RPC_kOk;
  }
  if (Reserve(buffer, &c, BER_kMaxOpenSize) != RPC_kOk) return RPC_kNoMemory;
  *c++ = static_cast<uint8_t>(tag | 0x20);
  *c++ = BER_kIndefinite;
  for (uint32_t done = 0; done < count;) {
    // At most chunk, so the cast keeps the value: 40000 bytes in chunks of 32761 go out as 32761
    // and then 7239.
    const uint16_t n = static_cast<uint16_t>(count - done < chunk ? count - done : chunk);
    if (Reserve(buffer, &c, int32_t{n} + TSI_kChunkOverhead) != RPC_kOk) return RPC_kNoMemory;
    WritePrimitive(&c, tag, src + done, n);
    done += n;
  }
  if (TSI_CloseSeq(buffer, &c) != RPC_kOk) return RPC_kNoMemory;
  *cursor = c;
  return RPC_kOk;
}

int16_t TSI_PutText(RPC_tBuffer* buffer, uint8_t** cursor, const char* text, uint16_t chunk) {
  if (text == nullptr) return TSI_PutNull(buffer, cursor);
  // The zero is counted, so an empty text goes out as one byte and stays distinct from a null
  // pointer.
  const size_t length = std::strlen(text) + 1;
  // No message holds more than 65535 bytes: such a text cannot be sent.
  if (length > UINT16_MAX) return RPC_kNoMemory;
  return TSI_PutString(buffer, cursor, BER_kOctetString, text, static_cast<uint32_t>(length),
                       chunk);
}

int16_t TSI_GetString(RPC_tBuffer* buffer, uint8_t** cursor, uint8_t tag, void* out,
                      uint32_t capacity, uint32_t* count) {
  auto* dst = static_cast<uint8_t*>(out);
  uint8_t* c = *cursor;
  uint32_t filled = 0;
  if (RPC_BytesLeft(buffer, c) < 1) return RPC_kBadLength;
  const uint8_t constructed = static_cast<uint8_t>(tag | 0x20);
  if (*c == tag) {
    ++c;
    const int16_t r = ReadPrimitive(buffer, &c, dst, capacity, &filled);
    if (r != RPC_kOk) return r;
  } else if (*c == constructed) {
    ++c;
    uint16_t len = 0;
    if (RPC_DecodeLength(buffer, &len, &c) != 0) return RPC_kBadLength;  // must be 80
    while (!AtEndOfContents(buffer, c)) {
      // Chunks must carry the plain tag, so a constructed string inside another is refused with
      // 309. If the message has run out, this call returns 303 and so ends the loop.
      int16_t r = Expect(buffer, &c, tag);
      if (r != RPC_kOk) return r;
      r = ReadPrimitive(buffer, &c, dst, capacity, &filled);
      if (r != RPC_kOk) return r;
    }
    c += BER_kEndOfContentsSize;
  } else {
    return RPC_kBadTag;
  }
  // No zero is added after the bytes, and the rest of out is left as it was. After a failure
  // above, out may already hold some chunks.
  if (count != nullptr) *count = filled;
  *cursor = c;
  return RPC_kOk;
}

// --- Optional values -------------------------------------------------------------------------

int16_t TSI_PutNull(RPC_tBuffer* buffer, uint8_t** cursor) {
  uint8_t* c = *cursor;
  if (Reserve(buffer, &c, BER_kMaxOpenSize) != RPC_kOk) return RPC_kNoMemory;
  *c++ = BER_kNull;
  *c++ = 0x00;
  *cursor = c;
  return RPC_kOk;
}

bool TSI_AtNull(const RPC_tBuffer* buffer, const uint8_t* cursor) {
  // Does not step over the element; a caller that accepts the null moves its cursor on by 2
  // itself.
  return RPC_BytesLeft(buffer, cursor) >= 2 && cursor[0] == BER_kNull && cursor[1] == 0x00;
}

void* TSI_AllocResult(uint32_t size) { return RPC_Alloc(size, RPC_kTagUserData); }

int16_t TSI_KeepResult(RPC_tBuffer* buffer, void* block) {
  // The block is freed here on failure, so the caller must forget its pointer and not drop it
  // again.
  if (RPC_RegisterAllocation(buffer, 0, block) != 0) {
    RPC_Free(block, RPC_kTagUserData);
    return RPC_kNoMemory;
  }
  return RPC_kOk;
}

void TSI_DropResult(void* block) { RPC_Free(block, RPC_kTagUserData); }

KV_PROGRAM_END
