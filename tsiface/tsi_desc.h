// Record descriptions: each record of the Tape Server interface is described once, field by
// field (name, offset, kind, wire form), and one engine turns a description into the body
// encoder, the body decoder and the pointer codecs of that record. The stand-in, the call
// log and the command-line caller read the same descriptions, so every side of a call
// writes and reads a record the same way (golden byte vectors in the tests guard the
// descriptions themselves).
//
// Memory form: a record is the packed little-endian layout of its struct (the stored form of
// job records and templates). The engine reads and writes the integers of a record byte by
// byte, little-endian, at the field's offset, so the same description serves a struct in
// memory and a record held as raw bytes (the stand-in's store).
//
// Field kinds and their elements (the encoding rules in tsi_codec.h):
//   U16, S16, U32, S32   INTEGER, unsigned or signed writer by the kind
//   Char                 16 01 c
//   CharArray            char[count] in the array form: 30 80 (or 30 LL, 30 81 LL by the
//                        field's form), count one-character strings, 00 00
//   String               char[count] in the string form: 16 <count> and every byte
//   Record               the record `record` (its own form)
//   RecordList           `count` records of `record` in 30 80 ... 00 00; at most `count` are
//                        read back
//   Trailing             records of `record` after the head, as many as the U32 field at
//                        offset `count` says, in 30 80 ... 00 00; the last field of a record
//                        of variable size (ADM_TemplateInfo). A decoded record whose count
//                        field disagrees with the records that followed fails with 303.
// Record forms: indefinite 30 80 ... 00 00; definite 30 LL; definite-long 30 81 LL (lengths
// filled in afterwards; 303 when the contents would not fit). Decoders take either form.
//
// Descriptions are constexpr data built with TSI_FIELD and checked at compile time: every
// field lies inside its struct, its width agrees with the struct's member, and the fields
// cover the record without gaps (TSI_Covers).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/rpc/rpc_buffer.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Descriptions ------------------------------------------------------------------------------

enum TSI_tKind : uint8_t {
  TSI_kU16,
  TSI_kS16,
  TSI_kU32,
  TSI_kS32,
  TSI_kChar,
  TSI_kCharArray,
  TSI_kString,
  TSI_kRecord,
  TSI_kRecordList,
  TSI_kTrailing,
};

enum TSI_tForm : uint8_t {
  TSI_kIndefinite,     // 30 80 ... 00 00
  TSI_kDefinite,       // 30 LL
  TSI_kDefiniteLong,   // 30 81 LL
};

// Field flags.
constexpr uint8_t TSI_kSecret = 0x01;    // a password: never shown in a log or a trace
constexpr uint8_t TSI_kCount16 = 0x02;   // Trailing: the count field is an S16 (a negative
                                         // count is refused, 303)

struct TSI_tRecord;

struct TSI_tField {
  const char* name;
  uint16_t offset;              // from the start of the record
  TSI_tKind kind;
  TSI_tForm form;               // CharArray only
  uint16_t count;               // CharArray, String: characters; RecordList: records;
                                // Trailing: the offset of the U32 count field
  const TSI_tRecord* record;    // Record, RecordList, Trailing
  uint8_t flags;
};

struct TSI_tRecord {
  const char* name;             // the type's name, e.g. "ADM_tPumpRec"
  const char* type_text;        // for RPC_TypeHook, e.g. "(ADM_tPumpRec *)"; may be null
  uint16_t size;                // the fixed part (the head of a record with a Trailing field)
  TSI_tForm form;
  const TSI_tField* fields;
  uint16_t nfields;
};

// The bytes a field takes in memory (a Trailing field: none in the fixed part).
constexpr uint32_t TSI_FieldSize(const TSI_tField& f) {
  switch (f.kind) {
    case TSI_kU16:
    case TSI_kS16: return 2;
    case TSI_kU32:
    case TSI_kS32: return 4;
    case TSI_kChar: return 1;
    case TSI_kCharArray:
    case TSI_kString: return f.count;
    case TSI_kRecord: return f.record->size;
    case TSI_kRecordList: return uint32_t{f.count} * f.record->size;
    case TSI_kTrailing: return 0;
  }
  return 0;
}

// True when the fields follow each other without gaps and end at the record's size.
constexpr bool TSI_Covers(const TSI_tRecord& r) {
  uint32_t at = 0;
  for (uint16_t i = 0; i < r.nfields; ++i) {
    if (r.fields[i].offset != at) return false;
    if (r.fields[i].kind == TSI_kTrailing && i + 1 != r.nfields) return false;
    at += TSI_FieldSize(r.fields[i]);
  }
  return at == r.size;
}

namespace tsi_detail {
// Fails to compile (a throw in a constant expression) when the member's size disagrees with
// the field's kind.
consteval uint16_t Checked(size_t offset, size_t member_size, size_t kind_size) {
  if (member_size != kind_size) throw "the member's size does not match the field's kind";
  return static_cast<uint16_t>(offset);
}
constexpr size_t KindSize(TSI_tKind kind, uint16_t count, const TSI_tRecord* record) {
  TSI_tField f{nullptr, 0, kind, TSI_kIndefinite, count, record, 0};
  return TSI_FieldSize(f);
}
}  // namespace tsi_detail

// A field of struct S for member m: its offset comes from the struct, and its width must
// agree with the member's.
#define TSI_FIELD(S, m, kind, form, count, record, flags)                                   \
  TSI_tField {                                                                              \
    #m,                                                                                     \
        ::KV_PROGRAM_NS::tsi_detail::Checked(                                               \
            offsetof(S, m), sizeof(S::m),                                                   \
            ::KV_PROGRAM_NS::tsi_detail::KindSize(kind, count, record)),                    \
        kind, form, count, record, flags                                                    \
  }
#define TSI_INT(S, m, kind) TSI_FIELD(S, m, kind, TSI_kIndefinite, 0, nullptr, 0)
#define TSI_CHARS(S, m, n) TSI_FIELD(S, m, TSI_kCharArray, TSI_kIndefinite, n, nullptr, 0)
#define TSI_STRING(S, m, n) TSI_FIELD(S, m, TSI_kString, TSI_kIndefinite, n, nullptr, 0)
#define TSI_REC(S, m, r) TSI_FIELD(S, m, TSI_kRecord, TSI_kIndefinite, 0, &r, 0)

// A description of struct S from its field table.
#define TSI_RECORD(S, type_text, form, fields)                                              \
  TSI_tRecord {                                                                             \
    #S, type_text, static_cast<uint16_t>(sizeof(S)), form, fields,                          \
        static_cast<uint16_t>(sizeof(fields) / sizeof(fields[0]))                           \
  }

// --- The engine --------------------------------------------------------------------------------

// Body encoder: the record at `record` (its fixed part, then for a Trailing field the records
// after it) as its description says. 306 when memory is short, 303 for a definite length
// that does not fit.
int16_t TSI_EncodeRecord(const TSI_tRecord& d, RPC_tBuffer* buffer, const void* record,
                         uint8_t** cursor);
// Body decoder into `record`, which holds `capacity` bytes (at least d.size; records of a
// Trailing field beyond it give 303). Fields that do not arrive keep what they held.
int16_t TSI_DecodeRecord(const TSI_tRecord& d, RPC_tBuffer* buffer, uint8_t** cursor,
                         void* record, uint32_t capacity);
// Pointer encoder: 05 00 for a null pointer, else the body.
int16_t TSI_EncodeRecordPtr(const TSI_tRecord& d, RPC_tBuffer* buffer,
                            const void* const* pointer, uint8_t** cursor);
// Pointer decoder: reports d.type_text to RPC_TypeHook; 05 00 gives null; else a zero-filled
// block of d.size bytes ("USER_DATA"), grown by the record size for each record of a
// Trailing field, is decoded and registered with the call (306 when memory is short). On
// failure *pointer is null and nothing stays allocated.
int16_t TSI_DecodeRecordPtr(const TSI_tRecord& d, RPC_tBuffer* buffer, uint8_t** cursor,
                            void** pointer);

// The four codecs of a record type T described by `desc`, as functions of their own:
// PREFIX_EncodeNAME, PREFIX_DecodeNAME, PREFIX_EncodeNAMEPtr, PREFIX_DecodeNAMEPtr.
#define TSI_RECORD_CODECS(PREFIX, NAME, T, desc)                                             \
  inline int16_t PREFIX##_Encode##NAME(RPC_tBuffer* buffer, const T* record,                \
                                       uint8_t** cursor) {                                   \
    return TSI_EncodeRecord(desc, buffer, record, cursor);                                   \
  }                                                                                          \
  inline int16_t PREFIX##_Decode##NAME(RPC_tBuffer* buffer, uint8_t** cursor, T* record) {  \
    return TSI_DecodeRecord(desc, buffer, cursor, record, sizeof(T));                        \
  }                                                                                          \
  inline int16_t PREFIX##_Encode##NAME##Ptr(RPC_tBuffer* buffer, const T* const* pointer,   \
                                            uint8_t** cursor) {                              \
    const void* p = pointer != nullptr ? *pointer : nullptr;                                 \
    return TSI_EncodeRecordPtr(desc, buffer, &p, cursor);                                    \
  }                                                                                          \
  inline int16_t PREFIX##_Decode##NAME##Ptr(RPC_tBuffer* buffer, uint8_t** cursor,          \
                                            T** pointer) {                                   \
    void* p = nullptr;                                                                       \
    const int16_t r = TSI_DecodeRecordPtr(desc, buffer, cursor, &p);                         \
    *pointer = static_cast<T*>(p);                                                           \
    return r;                                                                                \
  }

// --- Reading fields of a record in memory -------------------------------------------------------

// The number of records a Trailing field `f` says follow the head at `base` (-1: a negative
// 16-bit count).
int64_t TSI_TrailingCount(const TSI_tField& f, const uint8_t* base);

// The integer field at `offset` of a record's bytes, little-endian, by kind (sign-extended
// for S16 and S32).
int32_t TSI_ReadInt(const uint8_t* record, uint16_t offset, TSI_tKind kind);
void TSI_WriteInt(uint8_t* record, uint16_t offset, TSI_tKind kind, int32_t value);
// The field of that name, or null (a dotted name reaches into nested records: "spec.job_id"
// gives the field of JBM_tJobSpec; *base_offset receives the field's offset in the record).
const TSI_tField* TSI_FindField(const TSI_tRecord& d, const char* name, uint16_t* base_offset);

KV_PROGRAM_END
