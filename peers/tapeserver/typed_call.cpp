// The stand-in's side of a described procedure.
#include "peers/tapeserver/typed_call.h"

#include <cassert>
#include <cstring>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_codes.h"
#include "tsiface/tsi_codec.h"
#include "tsiface/tsi_text.h"

namespace tapeserver {

namespace {

// Room for a text or byte block argument: the largest message.
constexpr uint32_t kTextCapacity = 65535;
// Values of an array argument (none can carry more in one message).
constexpr uint32_t kArrayCapacity = 16384;

// Blocks, arrays and names vary in length, so the constructor gives them empty storage.
// TSI_kEU32ARRAY is in none of the three groups: its length comes from the description, so its
// storage is sized once and keeps that size.
bool IsBlock(rpc::TSI_tElem e) {
  return e == rpc::TSI_kEBUF || e == rpc::TSI_kEIA5BUF || e == rpc::TSI_kEALLOCTEXT ||
         e == rpc::TSI_kEALLOCBLOCK;
}
bool IsArray(rpc::TSI_tElem e) {
  return e == rpc::TSI_kES32ARRAY || e == rpc::TSI_kEU32LIST || e == rpc::TSI_kEIDLIST;
}
bool IsNames(rpc::TSI_tElem e) { return e == rpc::TSI_kENAMELIST; }

// The buffer points straight into the request and copies nothing, so the message must outlive it.
// The cast only satisfies the parameter type of RPC_InitBuffer.
rpc::RPC_tBuffer Over(std::span<const uint8_t> message) {
  rpc::RPC_tBuffer b{};
  rpc::RPC_InitBuffer(&b, const_cast<uint8_t*>(message.data()),
                      static_cast<uint16_t>(message.size()), 0, 0);
  b.context = nullptr;
  return b;
}

}  // namespace

Blob ZeroRecord(const rpc::TSI_tRecord& d) { return Blob(d.size, 0); }

std::string RecordText(const rpc::TSI_tRecord& d, const Blob& record) {
  return rpc::TSI_RecordText(d, record.data(), static_cast<uint32_t>(record.size()));
}

// The description is kept by reference, so it must outlive this object. Storage follows the
// parameter order: values_[i] belongs to params[i] in every method below.
TypedArgs::TypedArgs(const rpc::TSI_tProc& proc) : proc_(proc), values_(proc.nparams) {
  for (uint16_t i = 0; i < proc.nparams; ++i) {
    const rpc::TSI_tParam& p = proc.params[i];
    uint32_t size = rpc::TSI_ElemSize(p);
    // A fixed array needs room for all its values: a 4-byte element with a count of 5 gives 20
    // bytes. Variable-length kinds then drop to 0, since DecodeIn or a setter sizes them.
    if (p.elem == rpc::TSI_kEU32ARRAY) size *= p.count;
    if (IsBlock(p.elem) || IsArray(p.elem) || IsNames(p.elem)) size = 0;
    values_[i].bytes.assign(size, 0);
    if (p.elem == rpc::TSI_kERECARRAY || IsBlock(p.elem) || IsArray(p.elem) || IsNames(p.elem)) values_[i].n = 0;
    values_[i].null = p.elem == rpc::TSI_kEALLOCTEXT || p.elem == rpc::TSI_kEALLOCBLOCK;
  }
}

size_t TypedArgs::Index(const char* name) const {
  for (uint16_t i = 0; i < proc_.nparams; ++i) {
    if (std::strcmp(proc_.params[i].name, name) == 0) return i;
  }
  assert(false && "no parameter of that name");
  return 0;
}

int16_t TypedArgs::Decode(std::span<const uint8_t> message, size_t* offset) {
  rpc::RPC_tBuffer b = Over(message);
  // Blocks a decoder allocates (a prompt packet's fields) go with this call's context.
  if (rpc::RPC_InitCall(&b, 0, 0) != rpc::RPC_kOk) return rpc::RPC_kNoMemory;
  // Both releases run whatever DecodeIn returned, so a request that fails halfway gives its blocks
  // back too. A pointer that a decoded record still holds into such a block must not be followed
  // afterwards.
  const int16_t r = DecodeIn(&b, offset);
  rpc::RPC_ReleaseCall(&b, rpc::RPC_kReleaseFailed);
  rpc::RPC_ReleaseCall(&b, rpc::RPC_kReleaseEnd);
  return r;
}

// Works in two passes: the first decodes the sent elements in order, the second compares byte
// blocks with their size parameters. The caller's offset moves only on full success. Values
// decoded before an error stay in values_, so don't use them after a failure.
int16_t TypedArgs::DecodeIn(rpc::RPC_tBuffer* buffer, size_t* offset) {
  rpc::RPC_tBuffer& b = *buffer;
  uint8_t* c = b.data + *offset;
  for (uint16_t i = 0; i < proc_.nparams; ++i) {
    const rpc::TSI_tParam& p = proc_.params[i];
    if (!rpc::TSI_Sends(p)) continue;
    Value& v = values_[i];
    uint32_t capacity = 1;
    const bool grows = p.elem == rpc::TSI_kETEXT || p.elem == rpc::TSI_kEBYTES || p.elem == rpc::TSI_kEIA5BYTES;
    if (grows) {
      v.bytes.assign(kTextCapacity, 0);
      capacity = kTextCapacity;
    } else if (p.elem == rpc::TSI_kEU32ARRAY) {
      capacity = p.count;
    } else if (IsArray(p.elem)) {
      capacity = p.elem == rpc::TSI_kEU32LIST ? rpc::TSI_kMaxListSent : kArrayCapacity;
      v.bytes.assign(4 * capacity, 0);
    }
    // The null test has to come before TSI_DecodeElem, which moves c past the element.
    v.null = rpc::TSI_AtNull(&b, c);
    uint32_t got = 0;
    const int16_t r = rpc::TSI_DecodeElem(p, &b, &c, v.bytes.data(), capacity, &got);
    if (r != rpc::RPC_kOk) return r;
    if (grows) v.bytes.resize(got);
    // Here got counts values, not bytes: 3 values keep 12 bytes. The cut matters later, because
    // Encode and Values work out the number of values from the storage size.
    if (IsArray(p.elem)) v.bytes.resize(4 * static_cast<size_t>(got));
    v.n = got;
  }
  // A byte block and its size parameter must agree: the size says what was sent.
  for (uint16_t i = 0; i < proc_.nparams; ++i) {
    const rpc::TSI_tParam& p = proc_.params[i];
    if (p.elem != rpc::TSI_kEBYTES && p.elem != rpc::TSI_kEIA5BYTES) continue;
    // For these kinds p.count is the index of the size parameter, not a length. That parameter may
    // follow the block in the request, so the check waits until everything is decoded. The product
    // is formed in 64 bits: a count of 3 with a 20-byte record expects 60 bytes.
    uint64_t size = static_cast<uint32_t>(rpc::TSI_ReadInt(values_[p.count].bytes.data(), 0, rpc::TSI_kU32));
    if (p.record != nullptr) size *= p.record->size;   // a count of records
    // A null block passes whatever its size parameter says.
    if (!values_[i].null && values_[i].bytes.size() != size) return rpc::RPC_kBadLength;
  }
  *offset = static_cast<size_t>(c - b.data);
  return rpc::RPC_kOk;
}

// The caller's blob is replaced, not appended to, and only when every element was encoded; after
// an error it keeps its old content. The buffer is freed on both paths.
int16_t TypedArgs::Encode(int16_t result, Blob* out) const {
  rpc::RPC_tBuffer b{};
  rpc::RPC_InitBuffer(&b, nullptr, 0, 0, rpc::RPC_kModeClientCall);
  b.context = nullptr;
  uint8_t* c = nullptr;
  int16_t r = 0;
  switch (proc_.result) {
    case rpc::TSI_kResS16: r = rpc::TSI_PutInt(&b, &c, result); break;
    case rpc::TSI_kResU16: r = rpc::TSI_PutUInt(&b, &c, static_cast<uint16_t>(result)); break;
    case rpc::TSI_kResCHAR: r = rpc::TSI_PutChar(&b, &c, static_cast<char>(result)); break;
  }
  for (uint16_t i = 0; r == rpc::RPC_kOk && i < proc_.nparams; ++i) {
    const rpc::TSI_tParam& p = proc_.params[i];
    if (!rpc::TSI_Receives(p)) continue;
    const Value& v = values_[i];
    // An empty string or array is not NULL: it needs an address of its own.
    static const uint8_t kNothing[4] = {};
    if (IsBlock(p.elem)) {
      // Three cases: NULL passes a null pointer, an empty block passes kNothing with length 0, and
      // anything else passes its own bytes. An empty vector's data() may be null, which would make
      // an empty block look like NULL.
      const uint8_t* bytes = v.null ? nullptr : v.bytes.empty() ? kNothing : v.bytes.data();
      r = rpc::TSI_EncodeElem(p, &b, &c, bytes, static_cast<uint32_t>(v.bytes.size()));
    } else if (p.elem == rpc::TSI_kEU32LIST) {
      // The ids themselves (a request carries only zeros in their place).
      r = rpc::TSI_OpenSeq(&b, &c);
      for (size_t k = 0; r == rpc::RPC_kOk && k < v.bytes.size() / 4; ++k) {
        r = rpc::TSI_PutUInt(&b, &c, static_cast<uint32_t>(rpc::TSI_ReadInt(v.bytes.data() + 4 * k, 0, rpc::TSI_kU32)));
      }
      if (r == rpc::RPC_kOk) r = rpc::TSI_CloseSeq(&b, &c);
    } else if (IsArray(p.elem)) {
      r = rpc::TSI_EncodeElem(p, &b, &c, v.null ? nullptr : v.bytes.empty() ? kNothing : v.bytes.data(), static_cast<uint32_t>(v.bytes.size() / 4));
    } else if (IsNames(p.elem)) {
      r = rpc::TSI_EncodeElem(p, &b, &c, v.null ? nullptr : v.bytes.empty() ? kNothing : v.bytes.data(), v.n);
    } else {
      r = rpc::TSI_EncodeElem(p, &b, &c, v.bytes.data(), v.n);
    }
  }
  if (r == rpc::RPC_kOk && b.data != nullptr) out->assign(b.data, c);
  rpc::RPC_Free(b.data, rpc::RPC_kTagBuffer);
  return r;
}

uint32_t TypedArgs::U32(const char* name) const {
  return static_cast<uint32_t>(rpc::TSI_ReadInt(values_[Index(name)].bytes.data(), 0, rpc::TSI_kU32));
}

int32_t TypedArgs::Int(const char* name) const {
  const size_t i = Index(name);
  // The read must match the stored width, and the sign follows the element: two bytes FFFF are -1
  // for TSI_kES16 but 65535 for the unsigned kind.
  const rpc::TSI_tElem e = proc_.params[i].elem;
  if (e == rpc::TSI_kES32) return rpc::TSI_ReadInt(values_[i].bytes.data(), 0, rpc::TSI_kS32);
  const auto kind = e == rpc::TSI_kES16 ? rpc::TSI_kS16 : rpc::TSI_kU16;
  return rpc::TSI_ReadInt(values_[i].bytes.data(), 0, kind);
}

char Char(const Blob& b) { return b.empty() ? 0 : static_cast<char>(b[0]); }

char TypedArgs::Char(const char* name) const { return tapeserver::Char(values_[Index(name)].bytes); }

bool TypedArgs::Null(const char* name) const {
  const Value& v = values_[Index(name)];
  // An n of 0 counts as null too, so an empty text and a NULL one look alike to the caller.
  return v.null || v.n == 0;
}

const Blob& TypedArgs::Bytes(const char* name) const { return values_[Index(name)].bytes; }

std::string TypedArgs::Text(const char* name) const {
  const Blob& b = Bytes(name);
  // A value without a zero byte is taken whole; the bytes A, B, 0, C give AB.
  size_t n = 0;
  while (n < b.size() && b[n] != 0) ++n;
  return std::string(b.begin(), b.begin() + static_cast<long>(n));
}

void TypedArgs::SetU32(const char* name, uint32_t v) {
  rpc::TSI_WriteInt(values_[Index(name)].bytes.data(), 0, rpc::TSI_kU32, static_cast<int32_t>(v));
}

void TypedArgs::SetInt(const char* name, int32_t v) {
  const size_t i = Index(name);
  const bool wide = proc_.params[i].elem == rpc::TSI_kES32;
  rpc::TSI_WriteInt(values_[i].bytes.data(), 0, wide ? rpc::TSI_kS32 : rpc::TSI_kU16, v);
}

void TypedArgs::SetChar(const char* name, char v) { values_[Index(name)].bytes.assign(1, static_cast<uint8_t>(v)); }

void TypedArgs::SetRecord(const char* name, const Blob& record) {
  Value& v = values_[Index(name)];
  // The size must be read before the assignment, since it is the described size the record is
  // padded or cut to. n goes back to 1 in case decoding left it at 0.
  const size_t size = v.bytes.size();
  v.bytes = record;
  v.bytes.resize(size, 0);
  v.n = 1;
}

void TypedArgs::SetRecords(const char* name, const std::vector<Blob>& records) {
  const size_t i = Index(name);
  const uint32_t size = proc_.params[i].record->size;
  Value& v = values_[i];
  // Records lie back to back in full slots: with a size of 8, the third starts at byte 16. A
  // shorter record keeps a zero tail and a longer one is cut at the end of its slot.
  v.bytes.assign(static_cast<size_t>(size) * records.size(), 0);
  for (size_t k = 0; k < records.size(); ++k) {
    std::memcpy(v.bytes.data() + k * size, records[k].data(), std::min<size_t>(size, records[k].size()));
  }
  v.n = static_cast<uint32_t>(records.size());
}

void TypedArgs::SetU32s(const char* name, const std::vector<uint32_t>& values) {
  const size_t i = Index(name);
  Value& v = values_[i];
  // The array keeps its described length. Old values are cleared first, so 7 and 8 put into a
  // count of 4 give 7, 8, 0, 0; values beyond the count are dropped.
  std::fill(v.bytes.begin(), v.bytes.end(), 0);
  for (size_t k = 0; k < values.size() && k < proc_.params[i].count; ++k) {
    rpc::TSI_WriteInt(v.bytes.data(), static_cast<uint16_t>(4 * k), rpc::TSI_kU32, static_cast<int32_t>(values[k]));
  }
}

// A parameter that is both sent and received loses its request value here, so read or log the
// arguments first.
void TypedArgs::ZeroReceived() {
  for (uint16_t i = 0; i < proc_.nparams; ++i) {
    const rpc::TSI_tParam& p = proc_.params[i];
    if (!rpc::TSI_Receives(p)) continue;
    Value& v = values_[i];
    std::fill(v.bytes.begin(), v.bytes.end(), 0);
    if (p.elem == rpc::TSI_kERECARRAY) v.n = 0;
    if (IsBlock(p.elem) || IsArray(p.elem) || IsNames(p.elem)) {
      v.bytes.clear();
      v.n = 0;
      // An allocated block with nothing to say goes as NULL (its size is 0).
      v.null = p.elem == rpc::TSI_kEALLOCTEXT || p.elem == rpc::TSI_kEALLOCBLOCK;
    }
  }
}

void TypedArgs::SetBytes(const char* name, const Blob& bytes) {
  Value& v = values_[Index(name)];
  v.bytes = bytes;
  v.n = static_cast<uint32_t>(bytes.size());
  // Clearing the flag separates an empty block from NULL: after SetBytes with no bytes, Encode
  // passes the address of kNothing.
  v.null = false;
}

void TypedArgs::SetNames(const char* name, const std::vector<Blob>& names) {
  Value& v = values_[Index(name)];
  v.bytes.assign(size_t{rpc::TSI_kNameEntrySize} * names.size(), 0);
  for (size_t k = 0; k < names.size(); ++k) {
    std::memcpy(v.bytes.data() + k * rpc::TSI_kNameEntrySize, names[k].data(),
                std::min<size_t>(rpc::TSI_kNameEntrySize, names[k].size()));
  }
  // This counts names, not bytes, because Encode passes n on as the number of entries.
  v.n = static_cast<uint32_t>(names.size());
  v.null = false;
}

void TypedArgs::SetNullBytes(const char* name) {
  Value& v = values_[Index(name)];
  v.bytes.clear();
  v.n = 0;
  v.null = true;
}

void TypedArgs::SetValues(const char* name, const std::vector<uint32_t>& values) {
  Value& v = values_[Index(name)];
  v.bytes.assign(4 * values.size(), 0);
  for (size_t k = 0; k < values.size(); ++k) {
    rpc::TSI_WriteInt(v.bytes.data() + 4 * k, 0, rpc::TSI_kU32, static_cast<int32_t>(values[k]));
  }
  v.n = static_cast<uint32_t>(values.size());
}

std::vector<uint32_t> TypedArgs::Values(const char* name) const {
  const Value& v = values_[Index(name)];
  std::vector<uint32_t> out(v.bytes.size() / 4);
  for (size_t k = 0; k < out.size(); ++k) {
    out[k] = static_cast<uint32_t>(rpc::TSI_ReadInt(v.bytes.data() + 4 * k, 0, rpc::TSI_kU32));
  }
  return out;
}

void TypedArgs::LogArgs(CallLogEntry* e) const {
  for (uint16_t i = 0; i < proc_.nparams; ++i) {
    const rpc::TSI_tParam& p = proc_.params[i];
    if (!rpc::TSI_Sends(p)) continue;
    const Value& v = values_[i];
    // A null value is logged as the word null without looking at its bytes. Arrays are counted
    // from their storage, 12 bytes being 3 values; the other kinds pass n.
    e->Arg(p.name, v.null ? "null" : rpc::TSI_ElemText(p, v.bytes.data(), IsArray(p.elem) ? static_cast<uint32_t>(v.bytes.size() / 4) : v.n));
  }
}

void TypedArgs::LogOutputs(CallLogEntry* e) const {
  for (uint16_t i = 0; i < proc_.nparams; ++i) {
    const rpc::TSI_tParam& p = proc_.params[i];
    if (!rpc::TSI_Receives(p)) continue;
    const Value& v = values_[i];
    // Call this once the outputs are set, since it shows the values stored at that moment.
    e->Output(p.name, v.null ? "null" : rpc::TSI_ElemText(p, v.bytes.data(), IsArray(p.elem) ? static_cast<uint32_t>(v.bytes.size() / 4) : v.n));
  }
}

}  // namespace tapeserver
