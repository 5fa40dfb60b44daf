// The procedure engine: elements, requests and replies from procedure descriptions.
#include "tsiface/tsi_proc.h"

#include <cassert>
#include <cstring>

#include "common/rpc/ber_wire.h"
#include "common/rpc/rpc_codes.h"
#include "platform/sys/program.h"
#include "tsiface/tsi_codec.h"
#include "tsiface/tsi_stub.h"

KV_PROGRAM_BEGIN

namespace {

#define TRY(step)                          \
  do {                                     \
    const int16_t tsi_r_ = (step);         \
    if (tsi_r_ != RPC_kOk) return tsi_r_;  \
  } while (0)

const uint8_t* Bytes(const void* v) { return static_cast<const uint8_t*>(v); }

// What an argument block entry stands for, resolved to the value (see tsi_proc.h).
const void* Resolve(const TSI_tParam& p, void* entry) {
  if (p.dir != TSI_kDirIN) return entry;
  switch (p.elem) {
    case TSI_kENAME32:
    case TSI_kETEXT:
    case TSI_kEREC:
    case TSI_kERECNULL: return *static_cast<const void* const*>(entry);
    default: return entry;
  }
}

}  // namespace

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
    case TSI_kEEnd: return 0;
  }
  return 0;
}

int16_t TSI_EncodeElem(const TSI_tParam& p, RPC_tBuffer* b, uint8_t** c, const void* v,
                       uint32_t n) {
  switch (p.elem) {
    case TSI_kEU32: return TSI_PutUInt(b, c, static_cast<uint32_t>(TSI_ReadInt(Bytes(v), 0, TSI_kU32)));
    case TSI_kEU16: return TSI_PutUInt(b, c, static_cast<uint32_t>(TSI_ReadInt(Bytes(v), 0, TSI_kU16)));
    case TSI_kES16: return TSI_PutInt(b, c, TSI_ReadInt(Bytes(v), 0, TSI_kS16));
    case TSI_kECHAR: return TSI_PutChar(b, c, static_cast<char>(*Bytes(v)));
    case TSI_kENAME32:
      return TSI_PutString(b, c, BER_kIA5String, v, TSI_kName32Size, TSI_kChunk);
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
      for (uint16_t i = 0; i < p.count; ++i) {
        TRY(TSI_PutUInt(b, &q, static_cast<uint32_t>(TSI_ReadInt(Bytes(v), static_cast<uint16_t>(4 * i), TSI_kU32))));
      }
      TRY(TSI_CloseSeq(b, &q));
      *c = q;
      return RPC_kOk;
    }
    case TSI_kEEnd: break;
  }
  return RPC_kBadTag;
}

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
    case TSI_kENAME32: TRY(TSI_GetString(b, c, BER_kIA5String, out, TSI_kName32Size, &n)); break;
    case TSI_kETEXT:
      if (TSI_AtNull(b, *c)) {
        *c += 2;
        n = 0;
        break;
      }
      TRY(TSI_GetString(b, c, BER_kOctetString, out, capacity, &n));
      break;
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
    assert(block != nullptr);
    TRY(TSI_EncodeElem(p, buffer, &c, Resolve(p, block[i]), 0));
  }
  return TSI_EndRequest(buffer, c);
}

int16_t TSI_DecodeReply(const TSI_tProc& proc, RPC_tBuffer* buffer, RPC_tReplyHeader* header,
                        void* const* block) {
  // The caller's arrays hold as many records as their count parameters asked for when the
  // call was made: read before the reply's count replaces them.
  uint32_t capacity[TSI_kMaxParams] = {};
  for (uint16_t i = 0; i < proc.nparams; ++i) {
    const TSI_tParam& p = proc.params[i];
    if (p.elem == TSI_kERECARRAY) {
      capacity[i] = static_cast<uint32_t>(TSI_ReadInt(Bytes(Resolve(proc.params[p.count], block[p.count])), 0, TSI_kU16));
    } else if (p.elem == TSI_kEU32ARRAY) {
      capacity[i] = p.count;
    } else {
      capacity[i] = 1;
    }
  }
  auto* result = static_cast<int16_t*>(block[proc.nparams]);
  uint8_t* c = nullptr;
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
  for (uint16_t i = 0; i < proc.nparams; ++i) {
    const TSI_tParam& p = proc.params[i];
    if (!TSI_Receives(p)) continue;
    TRY(TSI_DecodeElem(p, buffer, &c, block[i], capacity[i], nullptr));
  }
  return TSI_EndReply(buffer, c);
}

int16_t TSI_Invoke(const TSI_tProc& proc, NL_tConnId* conn, void* args, void** block,
                   RPC_tEncodeWrapper encode, RPC_tDecodeWrapper decode) {
  assert(conn != nullptr && proc.nparams <= TSI_kMaxParams);
  int16_t result = 0;
  block[proc.nparams] = &result;
  return TSI_Call(proc.bind, RPC_BindByHandle(*conn), proc.number, proc.name, encode, decode,
                  args, conn, &result);
}

char TSI_InvokeChar(const TSI_tProc& proc, NL_tConnId* conn, void* args, void** block,
                    RPC_tEncodeWrapper encode, RPC_tDecodeWrapper decode) {
  const int16_t r = TSI_Invoke(proc, conn, args, block, encode, decode);
  if (RPC_GetLastStatus() != 0) return 0;
  return static_cast<char>(r);
}

const TSI_tProc* TSI_FindProc(const TSI_tProc* const* procs, uint16_t n, int16_t number) {
  for (uint16_t i = 0; i < n; ++i) {
    if (procs[i]->number == number) return procs[i];
  }
  return nullptr;
}

const TSI_tProc* TSI_FindProcByName(const TSI_tProc* const* procs, uint16_t n, const char* name) {
  for (uint16_t i = 0; i < n; ++i) {
    if (std::strcmp(procs[i]->name, name) == 0) return procs[i];
  }
  return nullptr;
}

#undef TRY

KV_PROGRAM_END
