// The record encoding rules of the Tape Server interface: how each declared kind of value
// (integers, records, character arrays, strings, texts, byte blocks, optional values, arrays)
// becomes BER elements of the RPC run time (common/rpc) and is read back. Every record codec
// and every stub of tsiface is written with these coders.
//
// Wire forms (identifiers in common/rpc/ber_wire.h):
//   integer        02 n <1..5 bytes>, signed or unsigned writer by the declared type
//   record         30 80 <fields> 00 00; a few records: 30 LL, or 30 81 LL (length patched in)
//   char[N] array  30 80, N times 16 01 c, 00 00 (all N characters, zero and tail included)
//   char[N] string 16 <N> <the N bytes>
//   text           04 <n> <characters and their zero>; 05 00 for a null pointer
//   byte block     04 <n> <bytes> (16 where a procedure says so)
//   optional value 05 00 for a null pointer, else the value's element
// A string longer than one chunk is written constructed: 24 80 or 36 80, primitive chunks of
// the chunk length (the last one shorter), 00 00.
//
// Cursors are advanced only on success. Encoders reserve room for each element before
// writing it (hint 1024) and return 306 when the room cannot be had. Decoders read only
// between data and data + size of the received message; an element that runs past the end
// gives 303. Decoders are told the capacity of every output they write into and fail with
// 303 rather than write past it.
#pragma once

#include <cstdint>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_codes.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Constants -------------------------------------------------------------------------------

// The largest count a single reservation may ask for: room counts are signed 16-bit.
constexpr int32_t TSI_kMaxReserve = 32767;
// Room reserved with a string chunk besides its bytes: identifier, 82 HH LL, and the two
// bytes that follow it (the next chunk's start or the closing 00 00).
constexpr int32_t TSI_kChunkOverhead = 6;
// The chunk length of texts and byte blocks: a chunk and its overhead fit one reservation.
constexpr uint16_t TSI_kChunk = TSI_kMaxReserve - TSI_kChunkOverhead;  // 32761
// The smallest chunk length any procedure uses (more elements reserved with the chunk).
constexpr uint16_t TSI_kChunkMin = 32740;
static_assert(TSI_kChunk == 32761);

// --- Integers --------------------------------------------------------------------------------

// 02 and the INTEGER of a signed value (16-bit fields sign-extended by the caller).
int16_t TSI_PutInt(RPC_tBuffer* buffer, uint8_t** cursor, int32_t value);
// 02 and the INTEGER of an unsigned value (16-bit fields zero-extended by the caller).
int16_t TSI_PutUInt(RPC_tBuffer* buffer, uint8_t** cursor, uint32_t value);

// Read an INTEGER (identifier 02, else 309) of a field `width` bits wide (16 or 32):
// 310 when it has more content bytes than the field, 303 for a bad length.
int16_t TSI_GetInt(RPC_tBuffer* buffer, uint8_t** cursor, int32_t* value, int16_t width);
int16_t TSI_GetUInt(RPC_tBuffer* buffer, uint8_t** cursor, uint32_t* value, int16_t width);
// The same, stored into fields of the declared width.
int16_t TSI_GetInt16(RPC_tBuffer* buffer, uint8_t** cursor, int16_t* value);
int16_t TSI_GetUInt16(RPC_tBuffer* buffer, uint8_t** cursor, uint16_t* value);
int16_t TSI_GetInt32(RPC_tBuffer* buffer, uint8_t** cursor, int32_t* value);
int16_t TSI_GetUInt32(RPC_tBuffer* buffer, uint8_t** cursor, uint32_t* value);

// --- Records and arrays ----------------------------------------------------------------------

// 30 80 and 00 00 around a record's fields or an array's elements.
int16_t TSI_OpenSeq(RPC_tBuffer* buffer, uint8_t** cursor);
int16_t TSI_CloseSeq(RPC_tBuffer* buffer, uint8_t** cursor);

// A record written with a one-byte definite length patched in afterwards. The opener
// reserves `reserve` bytes (the record's largest encoding), writes 30 and the length byte
// (30 81 LL when `long_form`), and returns the length byte's offset in *mark. The closer
// patches it: 303 when the contents exceed 127 bytes (short form) or 255 (long form).
int16_t TSI_OpenSeqDefinite(RPC_tBuffer* buffer, uint8_t** cursor, int16_t reserve,
                            bool long_form, uint16_t* mark);
int16_t TSI_CloseSeqDefinite(RPC_tBuffer* buffer, uint8_t** cursor, bool long_form,
                             uint16_t mark);

// Opens a SEQUENCE being read: 309 unless the identifier is 30, 303 for an unreadable
// length. *end is where a definite SEQUENCE ends, null for the indefinite form.
int16_t TSI_OpenRecord(RPC_tBuffer* buffer, uint8_t** cursor, const uint8_t** end);
// True while the SEQUENCE has elements left: before its end (definite), or while the next
// two bytes are not 00 00 (indefinite). False at the end of the message.
bool TSI_InRecord(const RPC_tBuffer* buffer, const uint8_t* cursor, const uint8_t* end);
// Ends a SEQUENCE being read: a definite one must end exactly at its end, an indefinite one
// must be closed by 00 00 (skipped); else 301.
int16_t TSI_CloseRecord(RPC_tBuffer* buffer, uint8_t** cursor, const uint8_t* end);

// --- Character arrays, strings, texts and byte blocks ------------------------------------------

// A single character: an IA5String of exactly one byte, 16 01 c.
int16_t TSI_PutChar(RPC_tBuffer* buffer, uint8_t** cursor, char value);
// Reads 16 01 c: 309 for another identifier, 303 unless the length is 1.
int16_t TSI_GetChar(RPC_tBuffer* buffer, uint8_t** cursor, char* value);

// A char[N] field in the array form: 30 80, N one-character IA5Strings, 00 00.
int16_t TSI_PutCharArray(RPC_tBuffer* buffer, uint8_t** cursor, const char* chars,
                         uint16_t count);
// Reads the array form: the k-th element (16, else 309; length 1, else 303) is stored at
// index k; more elements than `capacity` give 303. Elements beyond those received are left
// as they were.
int16_t TSI_GetCharArray(RPC_tBuffer* buffer, uint8_t** cursor, char* chars,
                         uint16_t capacity);

// A string element with identifier `tag` (04 OCTET STRING or 16 IA5String) of exactly
// `count` bytes: primitive up to `chunk` bytes, else constructed (tag | 20, 80, chunks of
// `chunk` bytes, the last shorter, 00 00). chunk is at most TSI_kChunk.
int16_t TSI_PutString(RPC_tBuffer* buffer, uint8_t** cursor, uint8_t tag, const void* bytes,
                      uint32_t count, uint16_t chunk);
// A zero-terminated text as an OCTET STRING of its characters and the zero, NULL 05 00
// for a null pointer.
int16_t TSI_PutText(RPC_tBuffer* buffer, uint8_t** cursor, const char* text, uint16_t chunk);
// Reads a string element with identifier `tag`: primitive, or constructed (tag | 20) with
// the indefinite length (a definite one gives 303) and primitive chunks of `tag` (else 309).
// The bytes are copied into out from its first byte; more than `capacity` bytes give 303.
// *count (when given) receives the number of bytes copied.
int16_t TSI_GetString(RPC_tBuffer* buffer, uint8_t** cursor, uint8_t tag, void* out,
                      uint32_t capacity, uint32_t* count);

// --- Optional values -------------------------------------------------------------------------

int16_t TSI_PutNull(RPC_tBuffer* buffer, uint8_t** cursor);
// True when the next two bytes of the message are 05 00.
bool TSI_AtNull(const RPC_tBuffer* buffer, const uint8_t* cursor);

// The pointer encoder of a record T: 05 00 for a null pointer, else the record's body.
template <typename T>
int16_t TSI_EncodePtr(RPC_tBuffer* buffer, const T* const* pointer, uint8_t** cursor,
                      int16_t (*body)(RPC_tBuffer*, const T*, uint8_t**)) {
  if (pointer == nullptr || *pointer == nullptr) return TSI_PutNull(buffer, cursor);
  return body(buffer, *pointer, cursor);
}

// Allocation half of every pointer decoder: a zero-filled block of `size` bytes for the
// caller ("USER_DATA"), or null when memory is short.
void* TSI_AllocResult(uint32_t size);
// Hands a decoded block to the call (registered, so that a failed call frees it); on
// failure frees the block and returns 306.
int16_t TSI_KeepResult(RPC_tBuffer* buffer, void* block);
// Frees a block that TSI_AllocResult gave and that was not kept.
void TSI_DropResult(void* block);

// The pointer decoder of a record T: reports the type text to RPC_TypeHook; 05 00 gives a
// null pointer; otherwise a zero-filled T is allocated (306), decoded by `body` and
// registered with the call. On failure *pointer is null and nothing stays allocated.
// On success the block belongs to the caller once the call has succeeded.
template <typename T>
int16_t TSI_DecodePtr(RPC_tBuffer* buffer, uint8_t** cursor, T** pointer,
                      const char* type_text, int16_t (*body)(RPC_tBuffer*, uint8_t**, T*)) {
  RPC_TypeHook(pointer, type_text);
  if (TSI_AtNull(buffer, *cursor)) {
    *pointer = nullptr;
    *cursor += 2;
    return RPC_kOk;
  }
  T* block = static_cast<T*>(TSI_AllocResult(sizeof(T)));
  if (block == nullptr) return RPC_kNoMemory;
  uint8_t* c = *cursor;
  const int16_t r = body(buffer, &c, block);
  if (r != RPC_kOk) {
    TSI_DropResult(block);
    *pointer = nullptr;
    return r;
  }
  const int16_t kept = TSI_KeepResult(buffer, block);
  if (kept != RPC_kOk) {
    *pointer = nullptr;
    return kept;
  }
  *pointer = block;
  *cursor = c;
  return RPC_kOk;
}

KV_PROGRAM_END
