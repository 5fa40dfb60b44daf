// Call and reply headers.
#include "common/rpc/rpc_header.h"

#include "common/rpc/ber_wire.h"
#include "common/rpc/rpc_ber.h"
#include "common/rpc/rpc_codes.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

namespace {

// True when no byte of the message is left at the cursor.
bool AtEnd(const RPC_tBuffer* buffer, const uint8_t* cursor) {
  return RPC_BytesLeft(buffer, cursor) == 0;
}

// Opens a header SEQUENCE: the identifier and the length. `end` is the position where a
// definite SEQUENCE must end, null for the indefinite form.
int16_t OpenSequence(const RPC_tBuffer* buffer, uint8_t** c, const uint8_t** end) {
  if (AtEnd(buffer, *c)) return RPC_kBadLength;
  if (**c != BER_kSequence) return RPC_kBadTag;
  ++*c;
  uint16_t len = 0;
  const int16_t form = RPC_DecodeLength(buffer, &len, c);
  if (form < 0) return RPC_kBadLength;
  *end = form == 1 ? *c + len : nullptr;
  return RPC_kOk;
}

// One INTEGER field: its identifier, then the reader. 16-bit fields take the low half.
int16_t Field(const RPC_tBuffer* buffer, uint8_t** c, int32_t* value, int16_t width) {
  if (AtEnd(buffer, *c)) return RPC_kBadLength;
  if (**c != BER_kInteger) return RPC_kBadTag;
  ++*c;
  return RPC_DecodeInt(buffer, c, value, width, /*exact=*/0);
}

int16_t CloseSequence(const RPC_tBuffer* buffer, uint8_t** c, const uint8_t* end) {
  if (end != nullptr) return *c == end ? RPC_kOk : RPC_kBadEnd;
  const uint8_t* limit = buffer->data + buffer->size;
  if (limit - *c < BER_kEndOfContentsSize || (*c)[0] != 0x00 || (*c)[1] != 0x00) {
    return RPC_kBadEnd;
  }
  *c += BER_kEndOfContentsSize;
  return RPC_kOk;
}

// Reads `count` INTEGER fields of a header SEQUENCE into values, with their widths.
int16_t DecodeHeader(const RPC_tBuffer* buffer, uint8_t** cursor, int32_t* values,
                     const int16_t* widths, int count) {
  if (RPC_CheckBuffer(buffer) != RPC_kOk || cursor == nullptr) return RPC_kNoBuffer;
  uint8_t* c = *cursor;
  const uint8_t* end = nullptr;
  int16_t r = OpenSequence(buffer, &c, &end);
  if (r != RPC_kOk) return r;
  for (int i = 0; i < count; ++i) {
    r = Field(buffer, &c, &values[i], widths[i]);
    if (r != RPC_kOk) return r;
  }
  r = CloseSequence(buffer, &c, end);
  if (r != RPC_kOk) return r;
  *cursor = c;
  return RPC_kOk;
}

// Writes 30 LL, the fields as signed INTEGERs, and patches the length.
int16_t EncodeHeader(RPC_tBuffer* buffer, uint8_t** cursor, int16_t reserve,
                     const int32_t* values, int count) {
  uint8_t* c = *cursor;
  if (RPC_Reserve(buffer, &c, reserve, reserve) != 0) return RPC_kNoMemory;
  *c++ = BER_kSequence;
  const uint16_t mark = RPC_MarkLength(buffer, &c);
  for (int i = 0; i < count; ++i) {
    *c++ = BER_kInteger;
    RPC_EncodeInt(values[i], &c);
  }
  if (RPC_PatchLength(buffer, c, mark) != 0) return RPC_kBadLength;
  *cursor = c;
  return RPC_kOk;
}

}  // namespace

// --- Client side -----------------------------------------------------------------------------

int16_t RPC_EncodeRequestHeader(RPC_tBuffer* buffer, const RPC_tCallHeader* header,
                                uint8_t** cursor) {
  const int32_t values[] = {header->transaction_id, header->procedure, header->version,
                            header->release, header->program};
  return EncodeHeader(buffer, cursor, RPC_kCallHeaderReserve, values, 5);
}

int16_t RPC_DecodeReplyHeader(const RPC_tBuffer* buffer, uint8_t** cursor,
                              RPC_tReplyHeader* header) {
  constexpr int16_t kWidths[] = {32, 16};
  int32_t v[2] = {};
  const int16_t r = DecodeHeader(buffer, cursor, v, kWidths, 2);
  if (r != RPC_kOk) return r;
  header->transaction_id = v[0];
  header->status = static_cast<int16_t>(v[1]);
  return RPC_kOk;
}

// --- Server side -----------------------------------------------------------------------------

// The DOS pump's run time takes a call's transaction id as a 16-bit value (its low half) and
// answers with that; the Windows pump keeps all 32 bits.
#ifdef KV_TARGET_DOS
int32_t ServerTransaction(int32_t v) { return static_cast<int16_t>(v); }
#else
int32_t ServerTransaction(int32_t v) { return v; }
#endif

int16_t RPC_DecodeCallHeader(const RPC_tBuffer* buffer, uint8_t** cursor,
                             RPC_tCallHeader* header) {
  constexpr int16_t kWidths[] = {32, 16, 16, 16, 16};
  int32_t v[5] = {};
  const int16_t r = DecodeHeader(buffer, cursor, v, kWidths, 5);
  if (r != RPC_kOk) return r;
  header->transaction_id = ServerTransaction(v[0]);
  header->procedure = static_cast<int16_t>(v[1]);
  header->version = static_cast<int16_t>(v[2]);
  header->release = static_cast<int16_t>(v[3]);
  header->program = static_cast<int16_t>(v[4]);
  return RPC_kOk;
}

int16_t RPC_EncodeReplyHeader(RPC_tBuffer* buffer, const RPC_tReplyHeader* header,
                              uint8_t** cursor) {
  const int32_t values[] = {ServerTransaction(header->transaction_id), header->status};
  return EncodeHeader(buffer, cursor, RPC_kReplyHeaderReserve, values, 2);
}

int16_t RPC_PutReplyHeader(RPC_tBuffer* buffer, const RPC_tReplyHeader* header) {
  uint8_t* c = nullptr;
  if (RPC_Reserve(buffer, &c, 0, 1) != 0) return RPC_kNoMemory;
  const int16_t r = RPC_EncodeReplyHeader(buffer, header, &c);
  if (r != RPC_kOk) return r;
  buffer->size = static_cast<uint16_t>(c - buffer->data);
  return RPC_kOk;
}

KV_PROGRAM_END
