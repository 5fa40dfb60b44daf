// The record engine: body and pointer codecs of every described record.
#include "tsiface/tsi_desc.h"

#include <cstring>

#include "common/rpc/ber_wire.h"
#include "common/rpc/rpc_codes.h"
#include "platform/sys/program.h"
#include "tsiface/tsi_codec.h"

// Encodes and decodes records by walking field tables. A body is a SEQUENCE around the fields in
// table order; the kind of a field picks the element coder, and nested records, lists and trailing
// arrays come back to the body routine. Encoding reads straight from the record's memory. Decoding
// writes through a Target and finds its place by offset, because a trailing array may make the
// block grow and move. The pointer pair adds the null form, the allocation and the registration
// with the call.
KV_PROGRAM_BEGIN

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "records are read in place: their stored form is little-endian");

namespace {

// Returns the first failure from the enclosing function, before a local cursor is stored back. The
// do-while makes it one statement, fit for a loop body without braces.
#define TRY(step)                          \
  do {                                     \
    const int16_t tsi_r_ = (step);         \
    if (tsi_r_ != RPC_kOk) return tsi_r_;  \
  } while (0)

// Room for the opening of a definite record or array: its largest encoding, capped at what
// one reservation may ask.
int16_t DefiniteReserve(uint32_t contents) {
  // The 3 is for 30 81 LL. Contents of 40 ask for 43 bytes, contents of 40000 for the capped
  // 32767; the element coders reserve their own room as well.
  const uint32_t want = contents + 3;
  return static_cast<int16_t>(want > TSI_kMaxReserve ? TSI_kMaxReserve : want);
}

// The largest encoding of a record's contents (for the reservation of a definite form).
uint32_t MaxContents(const TSI_tRecord& d);

uint32_t MaxField(const TSI_tField& f) {
  switch (f.kind) {
    // The third content byte is the leading zero of a large unsigned value: 65535 is 02 03 00 FF
    // FF.
    case TSI_kU16: return 5;
    case TSI_kS16: return 4;
    case TSI_kU32: return BER_kMaxUIntSize;
    case TSI_kS32: return BER_kMaxIntSize;
    case TSI_kChar: return 3;
    case TSI_kCharArray: return 4 + 3u * f.count;
    case TSI_kString: return 4u + f.count;
    case TSI_kRecord: return 4 + MaxContents(*f.record);
    case TSI_kRecordList: return 4 + f.count * (4 + MaxContents(*f.record));
    // Only the opening and closing: the number of records is in the data, not in the table, and
    // the records reserve for themselves.
    case TSI_kTrailing: return 4;
  }
  return 0;
}

// Calls MaxField, which comes back here for nested records, so a table must not contain itself
// through record or list fields.
uint32_t MaxContents(const TSI_tRecord& d) {
  uint32_t n = 0;
  for (uint16_t i = 0; i < d.nfields; ++i) n += MaxField(d.fields[i]);
  return n;
}

int16_t Open(RPC_tBuffer* b, uint8_t** c, TSI_tForm form, uint32_t max_contents,
             uint16_t* mark) {
  // The indefinite form leaves *mark as it was and Close ignores it; both calls must be given the
  // same form.
  if (form == TSI_kIndefinite) return TSI_OpenSeq(b, c);
  return TSI_OpenSeqDefinite(b, c, DefiniteReserve(max_contents), form == TSI_kDefiniteLong,
                             mark);
}

int16_t Close(RPC_tBuffer* b, uint8_t** c, TSI_tForm form, uint16_t mark) {
  if (form == TSI_kIndefinite) return TSI_CloseSeq(b, c);
  return TSI_CloseSeqDefinite(b, c, form == TSI_kDefiniteLong, mark);
}

int16_t EncodeBody(const TSI_tRecord& d, RPC_tBuffer* b, const uint8_t* base, uint8_t** cursor);

int16_t EncodeField(const TSI_tField& f, RPC_tBuffer* b, const uint8_t* base, uint8_t** c) {
  const uint8_t* at = base + f.offset;
  switch (f.kind) {
    case TSI_kU16:
    case TSI_kU32:
      // TSI_ReadInt hands the 32 bits back as signed and the cast restores them: 0xFFFFFFFF
      // travels as -1 and is written as 4294967295.
      return TSI_PutUInt(b, c, static_cast<uint32_t>(TSI_ReadInt(base, f.offset, f.kind)));
    case TSI_kS16:
    case TSI_kS32: return TSI_PutInt(b, c, TSI_ReadInt(base, f.offset, f.kind));
    case TSI_kChar: return TSI_PutChar(b, c, static_cast<char>(*at));
    case TSI_kCharArray: {
      if (f.form == TSI_kIndefinite) {
        return TSI_PutCharArray(b, c, reinterpret_cast<const char*>(at), f.count);
      }
      uint8_t* p = *c;
      uint16_t mark = 0;
      TRY(Open(b, &p, f.form, 3u * f.count, &mark));
      for (uint16_t i = 0; i < f.count; ++i) TRY(TSI_PutChar(b, &p, static_cast<char>(at[i])));
      TRY(Close(b, &p, f.form, mark));
      *c = p;
      return RPC_kOk;
    }
    case TSI_kString: return TSI_PutString(b, c, BER_kIA5String, at, f.count, TSI_kChunk);
    case TSI_kRecord: return EncodeBody(*f.record, b, at, c);
    case TSI_kRecordList: {
      uint8_t* p = *c;
      TRY(TSI_OpenSeq(b, &p));
      for (uint16_t i = 0; i < f.count; ++i) {
        // Offsets in the inner table count from the start of an inner record, so the base moves by
        // its size: with size 12, record 2 starts 24 bytes after at.
        TRY(EncodeBody(*f.record, b, at + uint32_t{i} * f.record->size, &p));
      }
      TRY(TSI_CloseSeq(b, &p));
      *c = p;
      return RPC_kOk;
    }
    case TSI_kTrailing: {
      // The number comes from the record's own count field, and that many records must lie in
      // memory from at onwards. A negative count is refused; zero writes an empty SEQUENCE.
      const int64_t count = TSI_TrailingCount(f, base);
      if (count < 0) return RPC_kBadLength;
      const auto n = static_cast<uint32_t>(count);
      uint8_t* p = *c;
      TRY(TSI_OpenSeq(b, &p));
      for (uint32_t i = 0; i < n; ++i) TRY(EncodeBody(*f.record, b, at + i * f.record->size, &p));
      TRY(TSI_CloseSeq(b, &p));
      *c = p;
      return RPC_kOk;
    }
  }
  return RPC_kBadTag;
}

int16_t EncodeBody(const TSI_tRecord& d, RPC_tBuffer* b, const uint8_t* base, uint8_t** cursor) {
  uint8_t* c = *cursor;
  uint16_t mark = 0;
  TRY(Open(b, &c, d.form, MaxContents(d), &mark));
  for (uint16_t i = 0; i < d.nfields; ++i) TRY(EncodeField(d.fields[i], b, base, &c));
  TRY(Close(b, &c, d.form, mark));
  *cursor = c;
  return RPC_kOk;
}

// A block being decoded into: the record's bytes, how many the block holds, and whether the
// block may grow (a pointer decoder's own block).
struct Target {
  uint8_t** block;
  uint32_t capacity;
  bool grow;
};

// at is the offset of the record within the block, not an address, because an address would be
// stale once the block is reallocated.
int16_t DecodeBody(const TSI_tRecord& d, RPC_tBuffer* b, uint8_t** cursor, Target* t,
                   uint32_t at);

int16_t StoreInt(RPC_tBuffer* b, uint8_t** c, uint8_t* base, const TSI_tField& f) {
  int32_t v = 0;
  if (f.kind == TSI_kU16 || f.kind == TSI_kU32) {
    uint32_t u = 0;
    TRY(TSI_GetUInt(b, c, &u, f.kind == TSI_kU16 ? 16 : 32));
    v = static_cast<int32_t>(u);
  } else {
    TRY(TSI_GetInt(b, c, &v, f.kind == TSI_kS16 ? 16 : 32));
  }
  TSI_WriteInt(base, f.offset, f.kind, v);
  return RPC_kOk;
}

int16_t DecodeField(const TSI_tField& f, RPC_tBuffer* b, uint8_t** c, Target* t, uint32_t at) {
  // Valid only until the block moves: the trailing case takes *t->block afresh for its count
  // check.
  uint8_t* base = *t->block + at;
  switch (f.kind) {
    case TSI_kU16:
    case TSI_kS16:
    case TSI_kU32:
    case TSI_kS32: return StoreInt(b, c, base, f);
    case TSI_kChar: {
      char ch = 0;
      TRY(TSI_GetChar(b, c, &ch));
      base[f.offset] = static_cast<uint8_t>(ch);
      return RPC_kOk;
    }
    case TSI_kCharArray:
      return TSI_GetCharArray(b, c, reinterpret_cast<char*>(base + f.offset), f.count);
    case TSI_kString:
      return TSI_GetString(b, c, BER_kIA5String, base + f.offset, f.count, nullptr);
    case TSI_kRecord: return DecodeBody(*f.record, b, c, t, at + f.offset);
    case TSI_kRecordList: {
      uint8_t* p = *c;
      const uint8_t* end = nullptr;
      TRY(TSI_OpenRecord(b, &p, &end));
      uint16_t k = 0;
      while (TSI_InRecord(b, p, end)) {
        if (k >= f.count) return RPC_kBadLength;
        TRY(DecodeBody(*f.record, b, &p, t, at + f.offset + uint32_t{k} * f.record->size));
        ++k;
      }
      TRY(TSI_CloseRecord(b, &p, end));
      *c = p;
      return RPC_kOk;
    }
    case TSI_kTrailing: {
      uint8_t* p = *c;
      const uint8_t* end = nullptr;
      TRY(TSI_OpenRecord(b, &p, &end));
      uint32_t k = 0;
      while (TSI_InRecord(b, p, end)) {
        // With at 0, offset 12 and size 8, record 2 starts at 28 and needs 36 bytes, so a block of
        // 30 has to grow to 36.
        const uint32_t start = at + f.offset + k * f.record->size;
        const uint32_t need = start + f.record->size;
        if (need > t->capacity) {
          if (!t->grow) return RPC_kBadLength;
          void* bigger = RPC_Realloc(*t->block, need, RPC_kTagUserData);
          // *t->block still holds the old address here, and the pointer decoder frees the block
          // through it.
          if (bigger == nullptr) return RPC_kNoMemory;
          *t->block = static_cast<uint8_t*>(bigger);
          t->capacity = need;
        }
        TRY(DecodeBody(*f.record, b, &p, t, start));
        ++k;
      }
      TRY(TSI_CloseRecord(b, &p, end));
      // The count field must say how many records followed: the encoder and every reader
      // of the block go by it.
      if (TSI_TrailingCount(f, *t->block + at) != int64_t{k}) {
        // A count field of 3 followed by 2 records ends here, and so does a negative one, which no
        // k can equal.
        return RPC_kBadLength;
      }
      *c = p;
      return RPC_kOk;
    }
  }
  return RPC_kBadTag;
}

int16_t DecodeBody(const TSI_tRecord& d, RPC_tBuffer* b, uint8_t** cursor, Target* t,
                   uint32_t at) {
  uint8_t* c = *cursor;
  const uint8_t* end = nullptr;
  TRY(TSI_OpenRecord(b, &c, &end));
  // Fields must arrive in table order with none left out; an extra element makes TSI_CloseRecord
  // fail. The length form is taken from the message, not from d.form.
  for (uint16_t i = 0; i < d.nfields; ++i) TRY(DecodeField(d.fields[i], b, &c, t, at));
  TRY(TSI_CloseRecord(b, &c, end));
  *cursor = c;
  return RPC_kOk;
}

#undef TRY

}  // namespace

int16_t TSI_EncodeRecord(const TSI_tRecord& d, RPC_tBuffer* buffer, const void* record,
                         uint8_t** cursor) {
  return EncodeBody(d, buffer, static_cast<const uint8_t*>(record), cursor);
}

int16_t TSI_DecodeRecord(const TSI_tRecord& d, RPC_tBuffer* buffer, uint8_t** cursor,
                         void* record, uint32_t capacity) {
  uint8_t* block = static_cast<uint8_t*>(record);
  // record must hold at least d.size bytes: capacity is consulted only when a trailing array adds
  // records, and this block may not grow.
  Target t{&block, capacity, false};
  return DecodeBody(d, buffer, cursor, &t, 0);
}

int16_t TSI_EncodeRecordPtr(const TSI_tRecord& d, RPC_tBuffer* buffer,
                            const void* const* pointer, uint8_t** cursor) {
  if (pointer == nullptr || *pointer == nullptr) return TSI_PutNull(buffer, cursor);
  return TSI_EncodeRecord(d, buffer, *pointer, cursor);
}

int16_t TSI_DecodeRecordPtr(const TSI_tRecord& d, RPC_tBuffer* buffer, uint8_t** cursor,
                            void** pointer) {
  RPC_TypeHook(pointer, d.type_text);
  if (TSI_AtNull(buffer, *cursor)) {
    *pointer = nullptr;
    *cursor += 2;
    return RPC_kOk;
  }
  auto* block = static_cast<uint8_t*>(TSI_AllocResult(d.size));
  if (block == nullptr) {
    *pointer = nullptr;
    return RPC_kNoMemory;
  }
  // The block starts at d.size bytes and may grow only when the table ends in a trailing array.
  const bool grows = d.nfields > 0 && d.fields[d.nfields - 1].kind == TSI_kTrailing;
  Target t{&block, d.size, grows};
  uint8_t* c = *cursor;
  const int16_t r = DecodeBody(d, buffer, &c, &t, 0);
  if (r != RPC_kOk) {
    TSI_DropResult(block);
    *pointer = nullptr;
    return r;
  }
  // Registered only after decoding, when the block has its final address. On failure
  // TSI_KeepResult has already freed it, so it is not dropped again.
  const int16_t kept = TSI_KeepResult(buffer, block);
  if (kept != RPC_kOk) {
    *pointer = nullptr;
    return kept;
  }
  *pointer = block;
  *cursor = c;
  return RPC_kOk;
}

int64_t TSI_TrailingCount(const TSI_tField& f, const uint8_t* base) {
  // For a trailing array f.count is the byte offset of the count field, not a number of elements.
  // A 16-bit count is read as signed, so FF FF gives -1; a 32-bit one is widened from unsigned and
  // cannot be negative.
  if ((f.flags & TSI_kCount16) != 0) return TSI_ReadInt(base, f.count, TSI_kS16);
  return static_cast<uint32_t>(TSI_ReadInt(base, f.count, TSI_kU32));
}

int32_t TSI_ReadInt(const uint8_t* record, uint16_t offset, TSI_tKind kind) {
  // Values are assembled byte by byte, so the field need not be aligned. FE FF reads as 65534 for
  // TSI_kU16 and as -2 for TSI_kS16.
  const uint8_t* p = record + offset;
  switch (kind) {
    case TSI_kU16: return static_cast<int32_t>(p[0] | p[1] << 8);
    case TSI_kS16: return static_cast<int16_t>(p[0] | p[1] << 8);
    case TSI_kU32:
    case TSI_kS32:
      return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                  uint32_t{p[3]} << 24);
    default: return 0;
  }
}

void TSI_WriteInt(uint8_t* record, uint16_t offset, TSI_tKind kind, int32_t value) {
  uint8_t* p = record + offset;
  const auto u = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  if (kind == TSI_kU32 || kind == TSI_kS32) {
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
  }
}

const TSI_tField* TSI_FindField(const TSI_tRecord& d, const char* name, uint16_t* base_offset) {
  const char* dot = std::strchr(name, '.');
  const size_t len = dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name);
  for (uint16_t i = 0; i < d.nfields; ++i) {
    const TSI_tField& f = d.fields[i];
    if (std::strlen(f.name) != len || std::strncmp(f.name, name, len) != 0) continue;
    if (dot == nullptr) {
      if (base_offset != nullptr) *base_offset = f.offset;
      return &f;
    }
    // A dotted name can lead only into a single nested record, not into a list or a trailing
    // array.
    if (f.kind != TSI_kRecord) return nullptr;
    uint16_t inner = 0;
    const TSI_tField* g = TSI_FindField(*f.record, dot + 1, &inner);
    // Offsets add up on the way out: an outer field at 8 and an inner one at 4 give 12.
    // *base_offset is left alone when the inner name is not found.
    if (g != nullptr && base_offset != nullptr) *base_offset = static_cast<uint16_t>(f.offset + inner);
    return g;
  }
  return nullptr;
}

KV_PROGRAM_END
