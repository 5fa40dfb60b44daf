// The polling call of procedure 3523 and its two codecs. The call runs the call routine's states
// on an open connection, never closes it, and waits for the reply by taking window messages
// until the library reports data pending.
#include <cassert>
#include <cstring>

#include "common/rpc/ber_wire.h"
#include "common/rpc/rpc_ber.h"
#include "common/rpc/rpc_call_internal.h"
#include "common/rpc/rpc_codes.h"

// RPC_PollingCall gathers its arguments in a PollingArgs and gives RunCall a plan naming two
// wrappers, which unpack that record for the request encoder and the reply decoder. Both codecs
// move one cursor through the message in wire order and stop at the first code that is not 0. The
// decoder stores each result as soon as it is read, so after a failure some outputs may already be
// set and only a return of 0 makes them meaningful.
KV_PROGRAM_BEGIN
namespace {

// Carries the call's arguments through the void* of the plan. It owns nothing: the pointers are
// the caller's, except result, which points to a local of RPC_PollingCall.
struct PollingArgs {
  const void* pump;
  RPC_tRecordPtrEncoder encode_pump;
  uint16_t* result;
  char* flag;
  uint8_t* data;
  uint16_t capacity;
  uint16_t* length;
};

int16_t EncodeWrapper(RPC_tBuffer* buffer, RPC_tCallHeader header, void* args) {
  const auto* a = static_cast<const PollingArgs*>(args);
  return RPC_EncodeProc3523Request(buffer, &header, a->pump, a->encode_pump);
}

int16_t DecodeWrapper(RPC_tBuffer* buffer, RPC_tReplyHeader* header, void* args) {
  const auto* a = static_cast<const PollingArgs*>(args);
  return RPC_DecodeProc3523Reply(buffer, header, a->result, a->flag, a->data, a->capacity,
                                 a->length);
}

// Copies `n` content bytes at *c into data[*count ..], within the capacity.
int16_t Take(uint8_t** c, uint16_t n, uint8_t* data, uint16_t capacity, uint16_t* count) {
  // The count never passes the capacity, so the difference cannot go below zero. With capacity 10
  // and 6 bytes stored, a chunk of 5 exceeds the 4 left and gives 303 before anything is copied.
  if (n > capacity - *count) return RPC_kBadLength;
  if (n > 0) std::memcpy(data + *count, *c, n);
  *count = static_cast<uint16_t>(*count + n);
  *c += n;
  return RPC_kOk;
}

// An OCTET STRING, primitive or constructed (24 80, primitive chunks, 00 00).
int16_t DecodeOctets(const RPC_tBuffer* buffer, uint8_t** cursor, uint8_t* data,
                     uint16_t capacity, uint16_t* count) {
  // Work on a copy, so the caller's cursor moves only when the whole string was accepted.
  uint8_t* c = *cursor;
  if (RPC_BytesLeft(buffer, c) < 1) return RPC_kBadLength;
  const uint8_t tag = *c++;
  uint16_t len = 0;
  *count = 0;
  if (tag == BER_kOctetString) {
    // RPC_DecodeLength returns 1 for a definite length, which a primitive string must have.
    if (RPC_DecodeLength(buffer, &len, &c) != 1) return RPC_kBadLength;
    const int16_t r = Take(&c, len, data, capacity, count);
    if (r != RPC_kOk) return r;
  } else if (tag == BER_kOctetStringCons) {
    if (RPC_DecodeLength(buffer, &len, &c) != 0) return RPC_kBadLength;   // must be 80
    // Chunks are joined in data: 24 80 04 02 41 42 04 01 43 00 00 stores 41 42 43 and leaves a
    // count of 3.
    for (;;) {
      // Two bytes must remain before c[0] and c[1] are read; this also covers the identifier read
      // below.
      if (RPC_BytesLeft(buffer, c) < BER_kEndOfContentsSize) return RPC_kBadLength;
      if (c[0] == 0 && c[1] == 0) {
        c += BER_kEndOfContentsSize;
        break;
      }
      if (*c++ != BER_kOctetString) return RPC_kBadTag;
      if (RPC_DecodeLength(buffer, &len, &c) != 1) return RPC_kBadLength;
      const int16_t r = Take(&c, len, data, capacity, count);
      if (r != RPC_kOk) return r;
    }
  } else {
    return RPC_kBadTag;
  }
  *cursor = c;
  return RPC_kOk;
}

}  // namespace

int16_t RPC_EncodeProc3523Request(RPC_tBuffer* buffer, const RPC_tCallHeader* header,
                                  const void* pump, RPC_tRecordPtrEncoder encode_pump) {
  assert(pump == nullptr || encode_pump != nullptr);
  uint8_t* c = nullptr;
  if (RPC_Reserve(buffer, &c, 0, BER_kReserveHint) != 0) return RPC_kNoMemory;
  int16_t r = RPC_EncodeRequestHeader(buffer, header, &c);
  if (r != RPC_kOk) return r;
  // A null pump still goes through the encoder when there is one, which then writes 05 00 itself.
  if (encode_pump != nullptr) {
    r = encode_pump(buffer, &pump, &c);
    if (r != RPC_kOk) return r;
  } else {
    if (RPC_Reserve(buffer, &c, BER_kMaxOpenSize, BER_kReserveHint) != 0) return RPC_kNoMemory;
    *c++ = BER_kNull;
    *c++ = 0;
  }
  // The size is set last, once every part has been written.
  buffer->size = static_cast<uint16_t>(c - buffer->data);
  return RPC_kOk;
}

int16_t RPC_DecodeProc3523Reply(const RPC_tBuffer* buffer, RPC_tReplyHeader* header,
                                uint16_t* result, char* flag, uint8_t* data, uint16_t capacity,
                                uint16_t* length) {
  int16_t r = RPC_CheckBuffer(buffer);
  if (r != RPC_kOk) return r;
  uint8_t* c = buffer->data;
  r = RPC_DecodeReplyHeader(buffer, &c, header);
  if (r != RPC_kOk) return r;

  // The procedure's result, unsigned 16-bit.
  if (RPC_BytesLeft(buffer, c) < 1) return RPC_kBadLength;
  if (*c++ != BER_kInteger) return RPC_kBadTag;
  uint32_t value = 0;
  r = RPC_DecodeUInt(buffer, &c, &value, 16, 0);
  if (r != RPC_kOk) return r;
  *result = static_cast<uint16_t>(value);

  // One character: 16 01 c.
  if (RPC_BytesLeft(buffer, c) < 1) return RPC_kBadLength;
  if (*c++ != BER_kIA5String) return RPC_kBadTag;
  uint16_t len = 0;
  if (RPC_DecodeLength(buffer, &len, &c) != 1 || len != 1) return RPC_kBadLength;
  *flag = static_cast<char>(*c++);

  uint16_t count = 0;
  r = DecodeOctets(buffer, &c, data, capacity, &count);
  if (r != RPC_kOk) return r;
  // Stored only after the complete string fitted; a caller that passes null still gets the bytes.
  if (length != nullptr) *length = count;

  if (c != buffer->data + buffer->size) return RPC_kTrailing;
  return RPC_kOk;
}

uint16_t RPC_PollingCall(NL_tConnId connection, const void* pump,
                         RPC_tRecordPtrEncoder encode_pump, char* flag, uint8_t* data,
                         uint16_t capacity, uint16_t* length) {
  uint16_t result = 0;
  PollingArgs args{pump, encode_pump, &result, flag, data, capacity, length};
  rpc_internal::CallPlan plan;
  plan.flags = 0;   // by handle
  plan.bind = RPC_BindByHandle(connection);
  plan.procedure = RPC_kPollingProcedure;
  plan.encode = EncodeWrapper;
  plan.decode = DecodeWrapper;
  plan.args = &args;
  plan.polling = true;
  const int16_t code = rpc_internal::RunCall(plan);
  RPC_SetLastStatus(code);
  // Code 104 comes back as 0x8068. A procedure result may have bit 15 set too; the last status, 0
  // after success, tells them apart.
  return code != 0 ? static_cast<uint16_t>(code | RPC_kRemoteFailure) : result;
}

KV_PROGRAM_END
