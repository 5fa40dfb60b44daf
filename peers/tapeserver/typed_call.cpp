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

// Room for a text argument: the largest message.
constexpr uint32_t kTextCapacity = 65535;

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

TypedArgs::TypedArgs(const rpc::TSI_tProc& proc) : proc_(proc), values_(proc.nparams) {
  for (uint16_t i = 0; i < proc.nparams; ++i) {
    const rpc::TSI_tParam& p = proc.params[i];
    uint32_t size = rpc::TSI_ElemSize(p);
    if (p.elem == rpc::TSI_kEU32ARRAY) size *= p.count;
    values_[i].bytes.assign(size, 0);
    if (p.elem == rpc::TSI_kERECARRAY) values_[i].n = 0;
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
  uint8_t* c = b.data + *offset;
  for (uint16_t i = 0; i < proc_.nparams; ++i) {
    const rpc::TSI_tParam& p = proc_.params[i];
    if (!rpc::TSI_Sends(p)) continue;
    Value& v = values_[i];
    uint32_t capacity = 1;
    if (p.elem == rpc::TSI_kETEXT) {
      v.bytes.assign(kTextCapacity, 0);
      capacity = kTextCapacity;
    } else if (p.elem == rpc::TSI_kEU32ARRAY) {
      capacity = p.count;
    }
    uint32_t got = 0;
    const int16_t r = rpc::TSI_DecodeElem(p, &b, &c, v.bytes.data(), capacity, &got);
    if (r != rpc::RPC_kOk) return r;
    if (p.elem == rpc::TSI_kETEXT) v.bytes.resize(got);
    v.n = got;
  }
  *offset = static_cast<size_t>(c - b.data);
  return rpc::RPC_kOk;
}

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
    r = rpc::TSI_EncodeElem(p, &b, &c, values_[i].bytes.data(), values_[i].n);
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
  const auto kind = proc_.params[i].elem == rpc::TSI_kES16 ? rpc::TSI_kS16 : rpc::TSI_kU16;
  return rpc::TSI_ReadInt(values_[i].bytes.data(), 0, kind);
}

char Char(const Blob& b) { return b.empty() ? 0 : static_cast<char>(b[0]); }

char TypedArgs::Char(const char* name) const { return tapeserver::Char(values_[Index(name)].bytes); }

bool TypedArgs::Null(const char* name) const { return values_[Index(name)].n == 0; }

const Blob& TypedArgs::Bytes(const char* name) const { return values_[Index(name)].bytes; }

std::string TypedArgs::Text(const char* name) const {
  const Blob& b = Bytes(name);
  size_t n = 0;
  while (n < b.size() && b[n] != 0) ++n;
  return std::string(b.begin(), b.begin() + static_cast<long>(n));
}

void TypedArgs::SetU32(const char* name, uint32_t v) {
  rpc::TSI_WriteInt(values_[Index(name)].bytes.data(), 0, rpc::TSI_kU32, static_cast<int32_t>(v));
}

void TypedArgs::SetInt(const char* name, int32_t v) {
  rpc::TSI_WriteInt(values_[Index(name)].bytes.data(), 0, rpc::TSI_kU16, v);
}

void TypedArgs::SetChar(const char* name, char v) { values_[Index(name)].bytes.assign(1, static_cast<uint8_t>(v)); }

void TypedArgs::SetRecord(const char* name, const Blob& record) {
  Value& v = values_[Index(name)];
  const size_t size = v.bytes.size();
  v.bytes = record;
  v.bytes.resize(size, 0);
  v.n = 1;
}

void TypedArgs::SetRecords(const char* name, const std::vector<Blob>& records) {
  const size_t i = Index(name);
  const uint32_t size = proc_.params[i].record->size;
  Value& v = values_[i];
  v.bytes.assign(static_cast<size_t>(size) * records.size(), 0);
  for (size_t k = 0; k < records.size(); ++k) {
    std::memcpy(v.bytes.data() + k * size, records[k].data(), std::min<size_t>(size, records[k].size()));
  }
  v.n = static_cast<uint32_t>(records.size());
}

void TypedArgs::SetU32s(const char* name, const std::vector<uint32_t>& values) {
  const size_t i = Index(name);
  Value& v = values_[i];
  std::fill(v.bytes.begin(), v.bytes.end(), 0);
  for (size_t k = 0; k < values.size() && k < proc_.params[i].count; ++k) {
    rpc::TSI_WriteInt(v.bytes.data(), static_cast<uint16_t>(4 * k), rpc::TSI_kU32, static_cast<int32_t>(values[k]));
  }
}

void TypedArgs::ZeroReceived() {
  for (uint16_t i = 0; i < proc_.nparams; ++i) {
    if (!rpc::TSI_Receives(proc_.params[i])) continue;
    std::fill(values_[i].bytes.begin(), values_[i].bytes.end(), 0);
    if (proc_.params[i].elem == rpc::TSI_kERECARRAY) values_[i].n = 0;
  }
}

void TypedArgs::LogArgs(CallLogEntry* e) const {
  for (uint16_t i = 0; i < proc_.nparams; ++i) {
    const rpc::TSI_tParam& p = proc_.params[i];
    if (!rpc::TSI_Sends(p)) continue;
    e->Arg(p.name, rpc::TSI_ElemText(p, values_[i].bytes.data(), values_[i].n));
  }
}

void TypedArgs::LogOutputs(CallLogEntry* e) const {
  for (uint16_t i = 0; i < proc_.nparams; ++i) {
    const rpc::TSI_tParam& p = proc_.params[i];
    if (!rpc::TSI_Receives(p)) continue;
    e->Output(p.name, rpc::TSI_ElemText(p, values_[i].bytes.data(), values_[i].n));
  }
}

}  // namespace tapeserver
