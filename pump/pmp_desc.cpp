// The pump procedures' coder (see pmp_desc.h).
#include "pump/pmp_desc.h"

#include <cstring>

#include "common/rpc/rpc_ber.h"
#include "common/rpc/rpc_call.h"
#include "common/rpc/rpc_codes.h"
#include "pump/rpcs_server.h"
#include "tsiface/tsi_codec.h"
#include "tsiface/tsi_stub.h"

// A table-driven coder moves values between a PMPD_tValues record and the bytes of an RPC message.
// Each procedure has a list of elements for its request and one for its reply; an element gives a
// kind and an offset, and the lists are walked in order while a cursor advances through the
// message. Records recurse with their own field lists. A client encodes requests and decodes
// replies, a server does the reverse, so both directions must treat each kind alike. Memory made
// while decoding is tied to the message buffer and lives until the call is released.
KV_PROGRAM_BEGIN

namespace {

// Leaves the enclosing function with the first code that is not RPC_kOk. Code that still owns a
// block must not use it, since the clean-up below would be skipped.
#define TRY(expr)                         \
  do {                                    \
    const int16_t r_ = (expr);            \
    if (r_ != RPC_kOk) return r_;         \
  } while (0)

// Copying through memcpy lets a field be read at any byte offset without alignment or aliasing
// trouble. T must be the field's exact type, because it sets how many bytes are taken.
template <typename T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Declared ahead because records and lists call each other: a record's fields are a list, and an
// element of that list may be a record.
int16_t EncodeList(const PMPD_tElem* elems, uint16_t n, RPC_tBuffer* b, uint8_t** c, const uint8_t* base);

// Size 0 selects a sequence opened without a length; any other size is given when the sequence is
// opened. Field offsets count from the start of this record, not from the outer values.
int16_t EncodeRecord(const PMPD_tElem& e, RPC_tBuffer* b, uint8_t** c, const uint8_t* record) {
  if (e.size == 0) {
    TRY(TSI_OpenSeq(b, c));
    TRY(EncodeList(e.fields, e.nfields, b, c, record));
    return TSI_CloseSeq(b, c);
  }
  // The mark set on opening must be handed to the matching close, so each nested record keeps its
  // own.
  uint16_t mark = 0;
  TRY(TSI_OpenSeqDefinite(b, c, static_cast<int16_t>(e.size), false, &mark));
  TRY(EncodeList(e.fields, e.nfields, b, c, record));
  return TSI_CloseSeqDefinite(b, c, false, mark);
}

// Base is the start of the enclosing record, and two kinds need it besides the element's own
// address, because their length lies in a neighbouring field at e.aux.
int16_t EncodeElem(const PMPD_tElem& e, RPC_tBuffer* b, uint8_t** c, const uint8_t* base) {
  const uint8_t* at = base + e.offset;
  switch (e.kind) {
    case PMPD_kS16: return TSI_PutInt(b, c, Load<int16_t>(at));
    case PMPD_kU16: return TSI_PutUInt(b, c, Load<uint16_t>(at));
    case PMPD_kU32: return TSI_PutUInt(b, c, Load<uint32_t>(at));
    case PMPD_kS32: return TSI_PutInt(b, c, Load<int32_t>(at));
    case PMPD_kChar: return TSI_PutChar(b, c, Load<char>(at));
    case PMPD_kCharArray: return TSI_PutCharArray(b, c, reinterpret_cast<const char*>(at), e.size);
    case PMPD_kString: return TSI_PutString(b, c, e.tag, at, e.size, TSI_kChunk);
    case PMPD_kCounted: {
      // The cast to 16 unsigned bits turns a negative count into a large one, which the next line
      // cuts to the field's size. With a size of 512, a count of 600 or of -1 (65535) sends 512
      // bytes, so reading never leaves the field.
      uint32_t n = static_cast<uint16_t>(Load<int16_t>(base + e.aux));
      if (n > e.size) n = e.size;
      return TSI_PutString(b, c, e.tag, at, n, TSI_kChunk);
    }
    case PMPD_kBlock: {
      // The field holds a pointer to the bytes, not the bytes. Without a length field the data is
      // sent as text; otherwise the field at e.aux gives the length, which must fit what the
      // pointer leads to.
      const auto* bytes = Load<const uint8_t*>(at);
      if (e.aux == PMPD_kNone) return TSI_PutText(b, c, reinterpret_cast<const char*>(bytes), TSI_kChunk);
      if (bytes == nullptr) return TSI_PutNull(b, c);
      return TSI_PutString(b, c, e.tag, bytes, static_cast<uint16_t>(Load<int16_t>(base + e.aux)), TSI_kChunk);
    }
    case PMPD_kRecord: return EncodeRecord(e, b, c, at);
    case PMPD_kRecordOrNull: {
      const auto* record = Load<const uint8_t*>(at);
      if (record == nullptr) return TSI_PutNull(b, c);
      return EncodeRecord(e, b, c, record);
    }
  }
  // Reached only by a kind that the switch does not list.
  return RPC_kBadLength;
}

int16_t EncodeList(const PMPD_tElem* elems, uint16_t n, RPC_tBuffer* b, uint8_t** c, const uint8_t* base) {
  // The table's order is the order on the wire, so swapping two entries changes the message for
  // both sides.
  for (uint16_t i = 0; i < n; ++i) TRY(EncodeElem(elems[i], b, c, base));
  return RPC_kOk;
}

int16_t DecodeList(const PMPD_tElem* elems, uint16_t n, RPC_tBuffer* b, uint8_t** c, uint8_t* base);

int16_t DecodeRecord(const PMPD_tElem& e, RPC_tBuffer* b, uint8_t** c, uint8_t* record) {
  // Opening sets the record's end, and closing needs it after the fields have been read.
  const uint8_t* end = nullptr;
  TRY(TSI_OpenRecord(b, c, &end));
  TRY(DecodeList(e.fields, e.nfields, b, c, record));
  return TSI_CloseRecord(b, c, end);
}

// 05 00 gives null; otherwise a block registered with the call (freed at its end) holds the
// string's bytes, which are fewer than what is left of the message.
int16_t DecodeBlock(const PMPD_tElem& e, RPC_tBuffer* b, uint8_t** c, uint8_t* base) {
  // Pointer and length are cleared first, so every failure below leaves null and 0 instead of a
  // stale pointer.
  Store<const uint8_t*>(base + e.offset, nullptr);
  // For this kind e.size is not a size when decoding: it is the offset of the 32-bit field that
  // receives the length.
  Store<uint32_t>(base + e.size, 0);
  if (TSI_AtNull(b, *c)) {
    *c += 2;
    return RPC_kOk;
  }
  // The string cannot be longer than the rest of the message, so that figure is enough room before
  // its length is known. An empty rest still asks for 1 byte, so a null block can only mean that
  // memory ran out.
  const uint32_t room = RPC_BytesLeft(b, *c);
  auto* block = static_cast<uint8_t*>(RPC_Alloc(room > 0 ? room : 1, RPC_kTagUserData));
  if (block == nullptr) return RPC_kNoMemory;
  uint32_t n = 0;
  const int16_t r = TSI_GetString(b, c, e.tag, block, room, &n);
  // Until it is registered the block belongs to this function, hence the explicit free on both
  // failure paths.
  if (r != RPC_kOk) {
    RPC_Free(block, RPC_kTagUserData);
    return r;
  }
  if (RPC_RegisterAllocation(b, 0, block) != 0) {
    RPC_Free(block, RPC_kTagUserData);
    return RPC_kNoMemory;
  }
  // Stored only after registration, so the values never point at a block that was freed here.
  Store<const uint8_t*>(base + e.offset, block);
  Store<uint32_t>(base + e.size, n);
  return RPC_kOk;
}

// 05 00 gives null; otherwise the record is read into a zero-filled block kept with the call.
int16_t DecodeRecordOrNull(const PMPD_tElem& e, RPC_tBuffer* b, uint8_t** c, uint8_t* base) {
  Store<const uint8_t*>(base + e.offset, nullptr);
  if (TSI_AtNull(b, *c)) {
    *c += 2;
    return RPC_kOk;
  }
  // Here e.aux is the number of bytes to allocate, so it must cover every field offset used by the
  // record's list.
  auto* record = static_cast<uint8_t*>(TSI_AllocResult(e.aux));
  if (record == nullptr) return RPC_kNoMemory;
  // Decoding runs on a copy of the cursor. The caller's cursor moves only once the record is
  // complete and kept.
  uint8_t* k = *c;
  const int16_t r = DecodeRecord(e, b, &k, record);
  if (r != RPC_kOk) {
    TSI_DropResult(record);
    return r;
  }
  TRY(TSI_KeepResult(b, record));
  Store<const uint8_t*>(base + e.offset, record);
  *c = k;
  return RPC_kOk;
}

int16_t DecodeString(const PMPD_tElem& e, RPC_tBuffer* b, uint8_t** c, uint8_t* base) {
  uint32_t n = 0;
  TRY(TSI_GetString(b, c, e.tag, base + e.offset, e.size, &n));
  // The received length is noted where the table asks for it, as 32 bits. This is how a reader can
  // tell the bytes that came from the rest of the field.
  if (e.got != PMPD_kNone) Store<uint32_t>(base + e.got, n);
  return RPC_kOk;
}

// The value is read into a local and stored only on success, so a failed read leaves the field as
// it was. The client stubs count on this when they preload a field with the caller's value.
template <typename T, int16_t (*Get)(RPC_tBuffer*, uint8_t**, T*)>
int16_t DecodeScalar(RPC_tBuffer* b, uint8_t** c, uint8_t* at) {
  T v{};
  TRY(Get(b, c, &v));
  Store<T>(at, v);
  return RPC_kOk;
}

int16_t DecodeElem(const PMPD_tElem& e, RPC_tBuffer* b, uint8_t** c, uint8_t* base) {
  uint8_t* at = base + e.offset;
  switch (e.kind) {
    case PMPD_kS16: return DecodeScalar<int16_t, TSI_GetInt16>(b, c, at);
    case PMPD_kU16: return DecodeScalar<uint16_t, TSI_GetUInt16>(b, c, at);
    case PMPD_kU32: return DecodeScalar<uint32_t, TSI_GetUInt32>(b, c, at);
    case PMPD_kS32: return DecodeScalar<int32_t, TSI_GetInt32>(b, c, at);
    case PMPD_kChar: return DecodeScalar<char, TSI_GetChar>(b, c, at);
    case PMPD_kCharArray: return TSI_GetCharArray(b, c, reinterpret_cast<char*>(at), e.size);
    case PMPD_kString:
    // Both kinds read the bytes in the same way. The count at e.aux is not set from the string's
    // length here, so it has to arrive as an element of its own.
    case PMPD_kCounted: return DecodeString(e, b, c, base);
    case PMPD_kBlock: return DecodeBlock(e, b, c, base);
    case PMPD_kRecord: return DecodeRecord(e, b, c, at);
    case PMPD_kRecordOrNull: return DecodeRecordOrNull(e, b, c, base);
  }
  return RPC_kBadLength;
}

int16_t DecodeList(const PMPD_tElem* elems, uint16_t n, RPC_tBuffer* b, uint8_t** c, uint8_t* base) {
  // Stops at the first failure, with the elements before it already stored; after an error the
  // values may be partly filled.
  for (uint16_t i = 0; i < n; ++i) TRY(DecodeElem(elems[i], b, c, base));
  return RPC_kOk;
}

// Element offsets count from the start of PMPD_tValues, so the record is handled as plain bytes.
// Encoding takes the const form and cannot alter the values.
const uint8_t* Bytes(const PMPD_tValues* v) { return reinterpret_cast<const uint8_t*>(v); }
uint8_t* Bytes(PMPD_tValues* v) { return reinterpret_cast<uint8_t*>(v); }

// The order has no meaning, as PMPD_Find compares numbers. A procedure left out here cannot be
// found by number, though code that names its descriptor directly still works.
constexpr const PMPD_tProc* kProcs[] = {
    &PMPD_kOpen,          &PMPD_kClose,         &PMPD_kOpenItemGetFirst, &PMPD_kCloseItemGetNext,
    &PMPD_kGetStatus,     &PMPD_kGetPotentialData, &PMPD_kGetInfo,       &PMPD_kSetParams,
    &PMPD_kStartOperation, &PMPD_kSuspend,      &PMPD_kResume,           &PMPD_kAbort,
    &PMPD_kAddRule,       &PMPD_kGetName,       &PMPD_kItemGetFirst,     &PMPD_kItemGetNext,
    &PMPD_kItemGetFinished, &PMPD_kItemSetBackupDate, &PMPD_kGetErrorRec, &PMPD_kAllocHandle,
    &PMPD_kSubmitECBs,    &PMPD_kWaitForConnection, &PMPD_kFreeHandle,   &PMPD_kAbortSPXConn,
    &PMPD_kStartTestThread, &PMPD_kCreateStream, &PMPD_kDestroyStream,   &PMPD_kIsEmpty,
};

}  // namespace

const PMPD_tProc* PMPD_Find(int16_t number) {
  for (const PMPD_tProc* p : kProcs) {
    if (p->number == number) return p;
  }
  return nullptr;
}

int16_t PMPD_DecodeRequest(const PMPD_tProc& proc, RPC_tBuffer* b, RPC_tCallHeader* header,
                           PMPD_tValues* v) {
  // The pointers that decoding puts into the values lead to blocks kept with this buffer, so the
  // values must not be used after the buffer's call is released.
  uint8_t* c = b->data;
  TRY(RPC_DecodeCallHeader(b, &c, header));
  TRY(DecodeList(proc.request.elems, proc.request.count, b, &c, Bytes(v)));
  // A request must be used up exactly: bytes left after the last element make it fail even though
  // all elements were read.
  return RPC_BytesLeft(b, c) == 0 ? RPC_kOk : RPC_kTrailing;
}

int16_t PMPD_EncodeReply(const PMPD_tProc& proc, RPC_tBuffer* b, const RPC_tReplyHeader* header,
                         const PMPD_tValues* v) {
  // The cursor starts as null and is set by the reservation below, which must come before any
  // encoding.
  uint8_t* c = nullptr;
  if (RPC_Reserve(b, &c, 0, 1024) != 0) return RPC_kNoMemory;
  TRY(RPC_EncodeReplyHeader(b, header, &c));
  // The result goes between the header and the elements, where PMPD_DecodeReply expects it.
  TRY(TSI_PutInt(b, &c, v->result));
  TRY(EncodeList(proc.reply.elems, proc.reply.count, b, &c, Bytes(v)));
  // The size is set last, from the cursor's distance to the start of the data, so an encoding that
  // fails earlier leaves b->size without the final length.
  b->size = static_cast<uint16_t>(c - b->data);
  return RPC_kOk;
}

// Checks that a request for this number can be decoded and returns only the code; the decoded
// values are dropped.
int16_t PMPD_DecodeOnly(int16_t number, RPC_tBuffer* request) {
  const PMPD_tProc* proc = PMPD_Find(number);
  if (proc == nullptr) return RPCS_kNoSuchProcedure;
  PMPD_tValues v{};
  RPC_tCallHeader header{};
  const int16_t r = PMPD_DecodeRequest(*proc, request, &header, &v);
  // Released after success and failure alike, since decoding may have registered blocks before it
  // failed. The pointers in v are dead from here on.
  RPC_ReleaseCall(request, RPC_kReleaseFailed);
  return r;
}

int16_t PMPD_EncodeRequest(const PMPD_tProc& proc, RPC_tBuffer* b, const RPC_tCallHeader* header,
                           const PMPD_tValues* v) {
  uint8_t* c = nullptr;
  TRY(TSI_BeginRequest(b, header, &c));
  TRY(EncodeList(proc.request.elems, proc.request.count, b, &c, Bytes(v)));
  // Closing the request needs the final cursor, which marks where the last element ended.
  return TSI_EndRequest(b, c);
}

int16_t PMPD_DecodeReply(const PMPD_tProc& proc, RPC_tBuffer* b, RPC_tReplyHeader* header,
                         PMPD_tValues* v, int16_t* result) {
  uint8_t* c = nullptr;
  // The procedure's result is read first, as a signed number, into the caller's variable and not
  // into v->result. The elements follow into the same values that held the request.
  TRY(TSI_BeginReply(b, header, &c, result, TSI_kResultSigned));
  TRY(DecodeList(proc.reply.elems, proc.reply.count, b, &c, Bytes(v)));
  return TSI_EndReply(b, c);
}

#undef TRY

KV_PROGRAM_END
