// The procedure engine: elements, requests and replies from procedure descriptions.
#include "tsiface/tsi_proc.h"

#include <cassert>
#include <cstring>

#include "common/rpc/ber_wire.h"
#include "common/rpc/rpc_ber.h"
#include "common/rpc/rpc_codes.h"
#include "platform/sys/program.h"
#include "tsiface/mm_records.h"
#include "tsiface/tsi_codec.h"
#include "tsiface/tsi_stub.h"

// Builds the request of a remote call and reads its reply by walking a table of parameter
// descriptions. The caller hands over a block with one entry per parameter, in table order, and
// one more slot at index nparams for the result; that slot must be set before a reply is read,
// which the invoking function does before it hands the call on. Each parameter goes through one
// element encoder or decoder, chosen by its kind. Reading a reply takes three passes: room in the
// caller's arrays, the values, then checks that sizes agree with the data that came.
KV_PROGRAM_BEGIN

namespace {

// Leaves the enclosing function with the first code that is not RPC_kOk. Functions that advance a
// local cursor q and store it into *c at the end therefore leave the caller's cursor where it was
// when a step fails.
#define TRY(step)                          \
  do {                                     \
    const int16_t tsi_r_ = (step);         \
    if (tsi_r_ != RPC_kOk) return tsi_r_;  \
  } while (0)

const uint8_t* Bytes(const void* v) { return static_cast<const uint8_t*>(v); }

// What an argument block entry stands for, resolved to the value (see tsi_proc.h).
const void* Resolve(const TSI_tParam& p, void* entry) {
  // An entry of any other direction is the address of the value itself. An IN entry is the address
  // of the argument: for a plain number that is the value, but for the pointer kinds below it
  // holds a pointer, so one more load is needed and the result may be null.
  if (p.dir != TSI_kDirIN) return entry;
  switch (p.elem) {
    case TSI_kENAME32:
    case TSI_kESECRET32:
    case TSI_kEPROMPT:
    case TSI_kETEXT:
    case TSI_kEREC:
    case TSI_kERECNULL:
    case TSI_kEU16PTR:
    case TSI_kEU32PTR:
    case TSI_kEBYTES:
    case TSI_kEIA5BYTES:
    case TSI_kEFIXED:
    case TSI_kES32ARRAY: return *static_cast<const void* const*>(entry);
    default: return entry;
  }
}

// A chunk of 0 in the description selects the default. For TSI_kEALLOCRECS the same field is also
// the size of one record, which TSI_DecodeReply uses to check the count.
uint16_t ChunkOf(const TSI_tParam& p) { return p.chunk != 0 ? p.chunk : TSI_kChunk; }

// TSI_kEFIXED is not in this list and would come out as an octet string, so its encoder and
// decoder name BER_kIA5String themselves instead of asking here.
uint8_t TagOf(TSI_tElem e) {
  return e == TSI_kEIA5BYTES || e == TSI_kEIA5BUF || e == TSI_kEALLOCTEXT ||
                 e == TSI_kEALLOCBLOCK || e == TSI_kEALLOCRECS || e == TSI_kELOGLINES
             ? BER_kIA5String
             : BER_kOctetString;
}

// A string received into a block allocated for the caller: at most the rest of the message,
// shrunk to what arrived (one byte for an empty string, so that a block always exists).
int16_t GetAllocated(RPC_tBuffer* b, uint8_t** c, uint8_t tag, const char* type_text,
                     void** pointer, uint32_t* got, bool empty_is_null = false) {
  RPC_TypeHook(pointer, type_text);
  if (TSI_AtNull(b, *c)) {
    *pointer = nullptr;
    *got = 0;
    *c += 2;
    return RPC_kOk;
  }
  *pointer = nullptr;
  // The string's length is not known before it is read, but it cannot exceed what is left of the
  // message, so that much room is enough. The minimum of 1 avoids asking for a block of no bytes.
  const uint32_t left = RPC_BytesLeft(b, *c);
  const uint32_t room = left > 1 ? left : 1;
  void* block = TSI_AllocResult(room);
  if (block == nullptr) return RPC_kNoMemory;
  uint8_t* q = *c;
  uint32_t n = 0;
  const int16_t r = TSI_GetString(b, &q, tag, block, room, &n);
  if (r != RPC_kOk) {
    TSI_DropResult(block);
    return r;
  }
  // The string was read correctly, so the cursor still moves past it; only the block goes, and
  // *pointer keeps the null stored above.
  if (n == 0 && empty_is_null) {
    TSI_DropResult(block);
    *got = 0;
    *c = q;
    return RPC_kOk;
  }
  // The failure branch still drops the old block, so this relies on a failed reallocation leaving
  // that block allocated.
  void* fitted = RPC_Realloc(block, n > 0 ? n : 1, RPC_kTagUserData);
  if (fitted == nullptr) {
    TSI_DropResult(block);
    return RPC_kNoMemory;
  }
  // *pointer is set only after the block has been registered with the call, so the caller sees
  // null on every failure path.
  TRY(TSI_KeepResult(b, fitted));
  *pointer = fitted;
  *got = n;
  *c = q;
  return RPC_kOk;
}

// A SEQUENCE of INTEGERs read into 32-bit slots (signed or unsigned), at most `capacity`.
int16_t GetIntArray(RPC_tBuffer* b, uint8_t** c, uint8_t* out, uint32_t capacity, bool is_signed,
                    uint32_t* got) {
  // Entries are written to the caller's array as they are read. A failure part of the way leaves
  // those already stored, while *c and *got stay unchanged.
  uint8_t* q = *c;
  const uint8_t* end = nullptr;
  TRY(TSI_OpenRecord(b, &q, &end));
  uint32_t k = 0;
  while (TSI_InRecord(b, q, end)) {
    // Tested before the next entry is read, so an array too long is refused and not cut short.
    // With capacity 0 an empty sequence still succeeds.
    if (k >= capacity) return RPC_kBadLength;
    // TSI_WriteInt takes a 16-bit offset, which entry 16384 (byte 65536) would overflow. The
    // slot's address is computed here and offset 0 passed instead.
    uint8_t* slot = out + 4 * static_cast<size_t>(k);
    if (is_signed) {
      int32_t v = 0;
      TRY(TSI_GetInt(b, &q, &v, 32));
      TSI_WriteInt(slot, 0, TSI_kS32, v);
    } else {
      uint32_t u = 0;
      TRY(TSI_GetUInt(b, &q, &u, 32));
      // The cast only carries the bits: 0xFFFFFFFF passes through as -1 and is stored as the same
      // four bytes.
      TSI_WriteInt(slot, 0, TSI_kU32, static_cast<int32_t>(u));
    }
    ++k;
  }
  TRY(TSI_CloseRecord(b, &q, end));
  *c = q;
  *got = k;
  return RPC_kOk;
}

// n 32-bit values in 30 80 .. 00 00, signed or unsigned.
int16_t PutIntArray(RPC_tBuffer* b, uint8_t** c, const uint8_t* v, uint32_t n, bool is_signed) {
  // The counterpart of GetIntArray, with the same 4-byte slots. With n 0 it writes an empty
  // sequence, which differs on the wire from the 05 00 its callers send for a null array.
  uint8_t* q = *c;
  TRY(TSI_OpenSeq(b, &q));
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* slot = v + 4 * static_cast<size_t>(i);
    if (is_signed) {
      TRY(TSI_PutInt(b, &q, TSI_ReadInt(slot, 0, TSI_kS32)));
    } else {
      TRY(TSI_PutUInt(b, &q, static_cast<uint32_t>(TSI_ReadInt(slot, 0, TSI_kU32))));
    }
  }
  TRY(TSI_CloseSeq(b, &q));
  *c = q;
  return RPC_kOk;
}

// A name list into `capacity` entries of 128 bytes; each entry is zero-filled before its
// name is copied in.
int16_t GetNameList(RPC_tBuffer* b, uint8_t** c, uint8_t* out, uint32_t capacity, uint32_t* got) {
  // A null list counts as no names and leaves the caller's entries as they were; they are not
  // cleared.
  if (TSI_AtNull(b, *c)) {
    *c += 2;
    *got = 0;
    return RPC_kOk;
  }
  uint8_t* q = *c;
  const uint8_t* end = nullptr;
  TRY(TSI_OpenRecord(b, &q, &end));
  uint32_t k = 0;
  while (TSI_InRecord(b, q, end)) {
    if (k >= capacity) return RPC_kBadLength;
    uint8_t* entry = out + static_cast<size_t>(TSI_kNameEntrySize) * k;
    std::memset(entry, 0, TSI_kNameEntrySize);
    // The whole entry is offered as room, with no byte set aside for an ending zero, so code that
    // reads an entry must stop at 128 bytes.
    TRY(TSI_GetString(b, &q, BER_kIA5String, entry, TSI_kNameEntrySize, nullptr));
    ++k;
  }
  TRY(TSI_CloseRecord(b, &q, end));
  *c = q;
  *got = k;
  return RPC_kOk;
}

// n entries of 128 bytes as a name list: each name without the zeros that end its entry,
// but with one zero after it when the entry has room (the parts of a medium's name and the
// zeros between them travel as they are).
int16_t PutNameList(RPC_tBuffer* b, uint8_t** c, const uint8_t* v, uint32_t n) {
  uint8_t* q = *c;
  TRY(TSI_OpenSeq(b, &q));
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* entry = v + static_cast<size_t>(TSI_kNameEntrySize) * i;
    // Scanning from the end keeps zeros inside the name. An entry holding AB, a zero, CD and then
    // zeros gives len 5, then 6 with one ending zero. An entry of zeros only goes out as a single
    // zero byte, and a full entry as all 128.
    uint32_t len = TSI_kNameEntrySize;
    while (len > 0 && entry[len - 1] == 0) --len;
    if (len < TSI_kNameEntrySize) ++len;
    TRY(TSI_PutString(b, &q, BER_kIA5String, entry, len, TSI_kChunk));
  }
  TRY(TSI_CloseSeq(b, &q));
  *c = q;
  return RPC_kOk;
}

}  // namespace

// Gives the size of one element, not of a whole array, so a caller multiplies by its own count.
// Text has no fixed size and gives 0. The allocated kinds give the size of a pointer, because that
// is what the caller's slot holds. The record kinds need p.record to be set.
uint32_t TSI_ElemSize(const TSI_tParam& p) {
  switch (p.elem) {
    case TSI_kEU32: return 4;
    case TSI_kEU16:
    case TSI_kES16: return 2;
    case TSI_kECHAR: return 1;
    case TSI_kENAME32: return TSI_kName32Size;
    case TSI_kETEXT: return 0;
    case TSI_kEREC:
    case TSI_kERECNULL:
    case TSI_kERECARRAY: return p.record->size;
    case TSI_kEU32ARRAY: return 4;
    case TSI_kES32:
    case TSI_kEU32PTR:
    case TSI_kECAP:
    case TSI_kES32ARRAY:
    case TSI_kEU32LIST: return 4;
    case TSI_kEU16PTR: return 2;
    case TSI_kEFIXED: return p.count;
    case TSI_kEBYTES:
    case TSI_kEIA5BYTES:
    case TSI_kEBUF:
    case TSI_kEIA5BUF: return 1;
    case TSI_kEALLOCTEXT:
    case TSI_kEALLOCBLOCK:
    case TSI_kEALLOCRECS:
    case TSI_kELOGLINES: return sizeof(void*);
    case TSI_kESECRET32: return TSI_kName32Size;
    case TSI_kEPROMPT: return sizeof(MM_tMedPromptPkt);
    case TSI_kENAMELIST: return TSI_kNameEntrySize;
    case TSI_kEIDLIST: return 4;
    case TSI_kEEnd: return 0;
  }
  return 0;
}

// v is the value after Resolve, not the block entry. n matters only for kinds whose length varies
// by call: bytes for strings, entries for arrays. Where null is allowed it is tested here and sent
// as 05 00; the plain numbers are read from v without a test.
int16_t TSI_EncodeElem(const TSI_tParam& p, RPC_tBuffer* b, uint8_t** c, const void* v,
                       uint32_t n) {
  switch (p.elem) {
    case TSI_kEU32: return TSI_PutUInt(b, c, static_cast<uint32_t>(TSI_ReadInt(Bytes(v), 0, TSI_kU32)));
    case TSI_kEU16: return TSI_PutUInt(b, c, static_cast<uint32_t>(TSI_ReadInt(Bytes(v), 0, TSI_kU16)));
    case TSI_kES16: return TSI_PutInt(b, c, TSI_ReadInt(Bytes(v), 0, TSI_kS16));
    case TSI_kECHAR: return TSI_PutChar(b, c, static_cast<char>(*Bytes(v)));
    case TSI_kENAME32:
    case TSI_kESECRET32:
      // The length is that of the full field and not of the name, so the bytes after a terminator
      // are sent as well.
      return TSI_PutString(b, c, BER_kIA5String, v, TSI_kName32Size, TSI_kChunk);
    case TSI_kEPROMPT:
      if (v == nullptr) return TSI_PutNull(b, c);
      return BER_EncodeMedPromptPkt(b, static_cast<const MM_tMedPromptPkt*>(v), c);
    case TSI_kETEXT: return TSI_PutText(b, c, static_cast<const char*>(v), TSI_kChunk);
    case TSI_kEREC: return TSI_EncodeRecord(*p.record, b, v, c);
    case TSI_kERECNULL:
      if (v == nullptr) return TSI_PutNull(b, c);
      return TSI_EncodeRecord(*p.record, b, v, c);
    case TSI_kERECARRAY: {
      uint8_t* q = *c;
      TRY(TSI_OpenSeq(b, &q));
      for (uint32_t i = 0; i < n; ++i) TRY(TSI_EncodeRecord(*p.record, b, Bytes(v) + i * p.record->size, &q));
      TRY(TSI_CloseSeq(b, &q));
      *c = q;
      return RPC_kOk;
    }
    case TSI_kEU32ARRAY: {
      uint8_t* q = *c;
      TRY(TSI_OpenSeq(b, &q));
      // The length comes from the description and n is ignored: with p.count 3, the integers at
      // bytes 0, 4 and 8 are sent.
      for (uint16_t i = 0; i < p.count; ++i) {
        TRY(TSI_PutUInt(b, &q, static_cast<uint32_t>(TSI_ReadInt(Bytes(v), static_cast<uint16_t>(4 * i), TSI_kU32))));
      }
      TRY(TSI_CloseSeq(b, &q));
      *c = q;
      return RPC_kOk;
    }
    case TSI_kES32: return TSI_PutInt(b, c, TSI_ReadInt(Bytes(v), 0, TSI_kS32));
    case TSI_kEU16PTR:
    case TSI_kEU32PTR:
      if (v == nullptr) return TSI_PutNull(b, c);
      // The kind decides how many bytes are read. Reading four through a pointer to a 16-bit value
      // would take in two bytes that do not belong to it.
      return TSI_PutUInt(b, c, static_cast<uint32_t>(TSI_ReadInt(Bytes(v), 0, p.elem == TSI_kEU16PTR ? TSI_kU16 : TSI_kU32)));
    case TSI_kEBYTES:
    case TSI_kEIA5BYTES:
    case TSI_kEBUF:
    case TSI_kEIA5BUF:
    case TSI_kEALLOCTEXT:
    case TSI_kEALLOCBLOCK:
    case TSI_kEALLOCRECS:
    case TSI_kELOGLINES:
      // Requests send n bytes; the stand-in's replies send what it holds (null: 05 00).
      if (v == nullptr) return TSI_PutNull(b, c);
      return TSI_PutString(b, c, TagOf(p.elem), v, n, ChunkOf(p));
    case TSI_kEFIXED:
      if (v == nullptr) return TSI_PutNull(b, c);
      return TSI_PutString(b, c, BER_kIA5String, v, p.count, ChunkOf(p));
    case TSI_kES32ARRAY:
      if (v == nullptr) return TSI_PutNull(b, c);
      return PutIntArray(b, c, Bytes(v), n, true);
    case TSI_kEU32LIST: {
      // The caller's array holds nothing yet (it is to receive the ids): the request carries
      // as many zeros, whatever the array holds, and no array at all reads nothing.
      uint8_t* q = *c;
      TRY(TSI_OpenSeq(b, &q));
      for (uint32_t i = 0; v != nullptr && i < n; ++i) TRY(TSI_PutUInt(b, &q, 0));
      TRY(TSI_CloseSeq(b, &q));
      *c = q;
      return RPC_kOk;
    }
    case TSI_kENAMELIST:
      if (v == nullptr) return TSI_PutNull(b, c);
      return PutNameList(b, c, Bytes(v), n);
    case TSI_kEIDLIST:
      if (v == nullptr) return TSI_PutNull(b, c);
      return PutIntArray(b, c, Bytes(v), n, false);
    case TSI_kECAP:
    case TSI_kEEnd: break;
  }
  // A Cap parameter has no wire form. It only tells TSI_DecodeReply how much room the caller's
  // array has.
  return RPC_kBadTag;
}

// capacity counts entries for arrays and bytes for strings. *got receives 1 for a single number,
// character or record, the entries or bytes stored for the other kinds, and 0 where 05 00 is
// accepted as null; in that case a caller's buffer is left untouched.
int16_t TSI_DecodeElem(const TSI_tParam& p, RPC_tBuffer* b, uint8_t** c, void* v,
                       uint32_t capacity, uint32_t* got) {
  auto* out = static_cast<uint8_t*>(v);
  uint32_t n = 1;
  switch (p.elem) {
    case TSI_kEU32:
    case TSI_kEU16: {
      uint32_t u = 0;
      TRY(TSI_GetUInt(b, c, &u, p.elem == TSI_kEU32 ? 32 : 16));
      TSI_WriteInt(out, 0, p.elem == TSI_kEU32 ? TSI_kU32 : TSI_kU16, static_cast<int32_t>(u));
      break;
    }
    case TSI_kES16: {
      int32_t s = 0;
      TRY(TSI_GetInt(b, c, &s, 16));
      TSI_WriteInt(out, 0, TSI_kS16, s);
      break;
    }
    case TSI_kECHAR: {
      char ch = 0;
      TRY(TSI_GetChar(b, c, &ch));
      *out = static_cast<uint8_t>(ch);
      break;
    }
    case TSI_kENAME32:
    case TSI_kESECRET32: TRY(TSI_GetString(b, c, BER_kIA5String, out, TSI_kName32Size, &n)); break;
    case TSI_kEPROMPT:
      if (TSI_AtNull(b, *c)) {
        *c += 2;
        n = 0;
        break;
      }
      TRY(BER_DecodeMedPromptPkt(b, c, reinterpret_cast<MM_tMedPromptPkt*>(out)));
      break;
    case TSI_kETEXT:
      if (TSI_AtNull(b, *c)) {
        *c += 2;
        n = 0;
        break;
      }
      TRY(TSI_GetString(b, c, BER_kOctetString, out, capacity, &n));
      break;
    // The room given is only the fixed part, so a description with a Trailing field fails with 303
    // once records follow its head. The record is not cleared first: fields that do not arrive
    // keep their old contents.
    case TSI_kEREC: TRY(TSI_DecodeRecord(*p.record, b, c, out, p.record->size)); break;
    case TSI_kERECNULL:
      if (TSI_AtNull(b, *c)) {
        *c += 2;
        n = 0;
        break;
      }
      TRY(TSI_DecodeRecord(*p.record, b, c, out, p.record->size));
      break;
    case TSI_kERECARRAY:
    case TSI_kEU32ARRAY: {
      uint8_t* q = *c;
      const uint8_t* end = nullptr;
      TRY(TSI_OpenRecord(b, &q, &end));
      uint32_t k = 0;
      while (TSI_InRecord(b, q, end)) {
        // More entries than the caller's array holds: the reply is refused.
        if (k >= capacity) return RPC_kBadLength;
        if (p.elem == TSI_kERECARRAY) {
          TRY(TSI_DecodeRecord(*p.record, b, &q, out + k * p.record->size, p.record->size));
        } else {
          uint32_t u = 0;
          TRY(TSI_GetUInt(b, &q, &u, 32));
          TSI_WriteInt(out, static_cast<uint16_t>(4 * k), TSI_kU32, static_cast<int32_t>(u));
        }
        ++k;
      }
      TRY(TSI_CloseRecord(b, &q, end));
      *c = q;
      n = k;
      break;
    }
    case TSI_kES32: {
      int32_t s = 0;
      TRY(TSI_GetInt(b, c, &s, 32));
      TSI_WriteInt(out, 0, TSI_kS32, s);
      break;
    }
    case TSI_kEU16PTR:
    case TSI_kEU32PTR: {
      if (TSI_AtNull(b, *c)) {
        *c += 2;
        n = 0;
        break;
      }
      const bool wide = p.elem == TSI_kEU32PTR;
      uint32_t u = 0;
      TRY(TSI_GetUInt(b, c, &u, wide ? 32 : 16));
      TSI_WriteInt(out, 0, wide ? TSI_kU32 : TSI_kU16, static_cast<int32_t>(u));
      break;
    }
    case TSI_kEBYTES:
    case TSI_kEIA5BYTES:
    case TSI_kEFIXED:
      if (TSI_AtNull(b, *c)) {
        *c += 2;
        n = 0;
        break;
      }
      // A fixed field is bounded by its description, because capacity does not describe it:
      // TSI_DecodeReply passes 1 for this kind.
      TRY(TSI_GetString(b, c, p.elem == TSI_kEBYTES ? BER_kOctetString : BER_kIA5String, out,
                        p.elem == TSI_kEFIXED ? p.count : capacity, &n));
      break;
    case TSI_kEBUF:
    case TSI_kEIA5BUF: TRY(TSI_GetString(b, c, TagOf(p.elem), out, capacity, &n)); break;
    case TSI_kES32ARRAY:
      // Only for an IN parameter does 05 00 mean an absent array. For other directions the bytes
      // go to GetIntArray like any other contents.
      if (p.dir == TSI_kDirIN && TSI_AtNull(b, *c)) {
        *c += 2;
        n = 0;
        break;
      }
      TRY(GetIntArray(b, c, out, capacity, true, &n));
      break;
    case TSI_kEU32LIST: TRY(GetIntArray(b, c, out, capacity, false, &n)); break;
    case TSI_kEALLOCTEXT:
    case TSI_kEALLOCBLOCK:
      TRY(GetAllocated(b, c, BER_kIA5String,
                       p.elem == TSI_kEALLOCTEXT ? "(char *)" : "(unsigned char *)",
                       static_cast<void**>(v), &n));
      break;
    case TSI_kEALLOCRECS:
    case TSI_kELOGLINES:
      // The last argument turns an empty string into a null pointer, so that no records or lines
      // go with NULL. The two kinds above keep a one-byte block in that case.
      TRY(GetAllocated(b, c, BER_kIA5String,
                       p.elem == TSI_kEALLOCRECS ? "(char *)" : "(unsigned char *)",
                       static_cast<void**>(v), &n, true));
      break;
    case TSI_kENAMELIST: TRY(GetNameList(b, c, out, capacity, &n)); break;
    case TSI_kEIDLIST:
      if (TSI_AtNull(b, *c)) {
        *c += 2;
        n = 0;
        break;
      }
      TRY(GetIntArray(b, c, out, capacity, false, &n));
      break;
    case TSI_kECAP:
    case TSI_kEEnd: return RPC_kBadTag;
  }
  if (got != nullptr) *got = n;
  return RPC_kOk;
}

int16_t TSI_EncodeRequest(const TSI_tProc& proc, RPC_tBuffer* buffer,
                          const RPC_tCallHeader* header, void* const* block) {
  uint8_t* c = nullptr;
  TRY(TSI_BeginRequest(buffer, header, &c));
  for (uint16_t i = 0; i < proc.nparams; ++i) {
    const TSI_tParam& p = proc.params[i];
    if (!TSI_Sends(p)) continue;
    // Asserted only once a parameter is to be sent, so a procedure that sends none may be called
    // without a block.
    assert(block != nullptr);
    uint32_t n = 0;
    if (p.elem == TSI_kEBYTES || p.elem == TSI_kEIA5BYTES || p.elem == TSI_kES32ARRAY) {
      // For these kinds p.count is the index of the parameter that holds the length, not a length.
      // That parameter is read as 32 bits, so it must be that wide.
      n = static_cast<uint32_t>(TSI_ReadInt(Bytes(Resolve(proc.params[p.count], block[p.count])), 0, TSI_kU32));
      if (p.elem == TSI_kEIA5BYTES && p.record != nullptr) {
        // n records: more bytes than one message holds cannot be sent.
        const uint64_t bytes = uint64_t{n} * p.record->size;
        // The product is taken in 64 bits so that it cannot wrap: 0x10000000 records of 16 bytes
        // would be 0 in 32 bits and pass. For example, 700 records of 100 bytes make 70000, over
        // 65535, and are refused.
        if (bytes > 0xFFFF) return RPC_kBadLength;
        n = static_cast<uint32_t>(bytes);
      }
    } else if (p.elem == TSI_kEU32LIST) {
      n = static_cast<uint32_t>(TSI_ReadInt(Bytes(block[p.count]), 0, TSI_kU32));
      // This limits only the zeros sent. TSI_DecodeReply takes the array's room from the count
      // parameter itself, without this limit.
      if (n > TSI_kMaxListSent) n = TSI_kMaxListSent;
    }
    TRY(TSI_EncodeElem(p, buffer, &c, Resolve(p, block[i]), n));
  }
  return TSI_EndRequest(buffer, c);
}

int16_t TSI_DecodeReply(const TSI_tProc& proc, RPC_tBuffer* buffer, RPC_tReplyHeader* header,
                        void* const* block) {
  // The caller's arrays hold as many records as their count parameters asked for when the
  // call was made: read before the reply's count replaces them.
  uint32_t capacity[TSI_kMaxParams] = {};
  uint32_t got[TSI_kMaxParams] = {};
  for (uint16_t i = 0; i < proc.nparams; ++i) {
    const TSI_tParam& p = proc.params[i];
    if (p.elem == TSI_kERECARRAY) {
      // The count that goes with a record array is a 16-bit parameter, unlike the 32-bit ones
      // below; a wider read would take in bytes beyond it.
      capacity[i] = static_cast<uint32_t>(TSI_ReadInt(Bytes(Resolve(proc.params[p.count], block[p.count])), 0, TSI_kU16));
    } else if (p.elem == TSI_kEU32ARRAY) {
      capacity[i] = p.count;
    } else if (p.elem == TSI_kEBUF || p.elem == TSI_kEIA5BUF || p.elem == TSI_kES32ARRAY ||
               p.elem == TSI_kEU32LIST || p.elem == TSI_kENAMELIST || p.elem == TSI_kEIDLIST) {
      // A Cap parameter (in, by value) or the list's in/out count.
      const void* where = p.elem == TSI_kEU32LIST ? block[p.count] : Resolve(proc.params[p.count], block[p.count]);
      capacity[i] = static_cast<uint32_t>(TSI_ReadInt(Bytes(where), 0, TSI_kU32));
      if (block[i] == nullptr) capacity[i] = 0;   // no array: no id can be stored
    } else {
      capacity[i] = 1;
    }
  }
  auto* result = static_cast<int16_t*>(block[proc.nparams]);
  uint8_t* c = nullptr;
  // TSI_BeginReply is told to read a signed or unsigned result, but this one travels as a
  // character element, so the header and the result are read step by step here.
  if (proc.result == TSI_kResCHAR) {
    TRY(RPC_CheckBuffer(buffer));
    c = buffer->data;
    TRY(RPC_DecodeReplyHeader(buffer, &c, header));
    char ch = 0;
    TRY(TSI_GetChar(buffer, &c, &ch));
    *result = static_cast<int16_t>(static_cast<uint8_t>(ch));
  } else {
    TRY(TSI_BeginReply(buffer, header, &c, result,
                       proc.result == TSI_kResS16 ? TSI_kResultSigned : TSI_kResultUnsigned));
  }
  // Values go straight into the caller's storage in table order, so a failure at a later parameter
  // leaves the earlier ones already written.
  for (uint16_t i = 0; i < proc.nparams; ++i) {
    const TSI_tParam& p = proc.params[i];
    if (!TSI_Receives(p)) continue;
    TRY(TSI_DecodeElem(p, buffer, &c, block[i], capacity[i], &got[i]));
  }
  // An allocated block and the size that follows it must agree (NULL goes with size 0).
  for (uint16_t i = 0; i < proc.nparams; ++i) {
    // This needs a pass of its own, after everything is decoded: the count parameters now hold the
    // reply's values, and they may stand later in the table than the block they describe.
    const TSI_tParam& p = proc.params[i];
    if (p.elem == TSI_kEALLOCRECS) {
      const auto count = static_cast<uint32_t>(TSI_ReadInt(Bytes(block[p.count]), 0, TSI_kU32));
      // chunk is the bytes per record here: a count of 3 with chunk 40 needs exactly 120 bytes. A
      // null block has got 0 and so passes only with a count of 0.
      if (uint64_t{count} * p.chunk != got[i]) return RPC_kBadLength;
      continue;
    }
    if (p.elem == TSI_kELOGLINES) {
      // p.count is the index of the line width, and the number of lines must be the parameter
      // right after it.
      const int32_t width = TSI_ReadInt(Bytes(block[p.count]), 0, TSI_kS16);
      const int32_t lines = TSI_ReadInt(Bytes(block[p.count + 1]), 0, TSI_kS16);
      if (lines == 0 && got[i] == 0) continue;
      // Width 80 and 25 lines need exactly 2000 bytes. Past this test both lines and got are above
      // 0, since the empty case has left already, so the text pointer read below is not null.
      if (width <= 0 || lines < 0 || int64_t{width} * lines != int64_t{got[i]}) return RPC_kBadLength;
      // Every slot holds a text ended inside it.
      const auto* text = *static_cast<const uint8_t* const*>(block[i]);
      for (int32_t k = 0; k < lines; ++k) {
        if (std::memchr(text + static_cast<size_t>(k) * static_cast<size_t>(width), 0, static_cast<size_t>(width)) == nullptr) {
          return RPC_kBadLength;
        }
      }
      continue;
    }
    // TSI_kNoIndex marks a block with no size parameter, which leaves nothing to compare.
    if (p.elem != TSI_kEALLOCBLOCK || p.count == TSI_kNoIndex) continue;
    const auto size = static_cast<uint32_t>(TSI_ReadInt(Bytes(block[p.count]), 0, TSI_kU32));
    if (size != got[i]) return RPC_kBadLength;
  }
  return TSI_EndReply(buffer, c);
}

// block needs room for nparams + 1 entries. The last one is set to a local variable, so it is
// valid only until this function returns and the block must not be used to read the result
// afterwards.
int16_t TSI_Invoke(const TSI_tProc& proc, NL_tConnId* conn, void* args, void** block,
                   RPC_tEncodeWrapper encode, RPC_tDecodeWrapper decode) {
  // The limit on nparams protects the arrays of TSI_kMaxParams entries in TSI_DecodeReply, which
  // does not test it.
  assert(conn != nullptr && proc.nparams <= TSI_kMaxParams);
  int16_t result = 0;
  block[proc.nparams] = &result;
  return TSI_Call(proc.bind, RPC_BindByHandle(*conn), proc.number, proc.name, encode, decode,
                  args, conn, &result);
}

char TSI_InvokeChar(const TSI_tProc& proc, NL_tConnId* conn, void* args, void** block,
                    RPC_tEncodeWrapper encode, RPC_tDecodeWrapper decode) {
  const int16_t r = TSI_Invoke(proc, conn, args, block, encode, decode);
  // After a failed call r need not be a character, so the status decides and 0 is returned. A
  // caller that must tell this from a real character 0 has to look at the status too.
  if (RPC_GetLastStatus() != 0) return 0;
  return static_cast<char>(r);
}

// Searches in table order; the first match wins if a number occurs twice, and null means there is
// none.
const TSI_tProc* TSI_FindProc(const TSI_tProc* const* procs, uint16_t n, int16_t number) {
  for (uint16_t i = 0; i < n; ++i) {
    if (procs[i]->number == number) return procs[i];
  }
  return nullptr;
}

// The name must match exactly, including case, and must not be null because it goes to strcmp.
const TSI_tProc* TSI_FindProcByName(const TSI_tProc* const* procs, uint16_t n, const char* name) {
  for (uint16_t i = 0; i < n; ++i) {
    if (std::strcmp(procs[i]->name, name) == 0) return procs[i];
  }
  return nullptr;
}

#undef TRY

KV_PROGRAM_END
