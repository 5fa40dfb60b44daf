// The parts of the client stub pattern.
#include "tsiface/tsi_stub.h"

#include <cassert>

#include "common/rpc/ber_wire.h"
#include "common/rpc/rpc_codes.h"
#include "platform/sys/program.h"
#include "tsiface/tsi_codec.h"

// Supplies the opening and closing steps that request encoders and reply decoders put around their
// own elements, and the call that runs both through the RPC layer. One cursor threads through each
// message: the opening step hands it out past the header, the elements advance it, and the closing
// step turns it into a size or compares it with the end. Encoding and decoding stop at the first
// code other than RPC_kOk.
KV_PROGRAM_BEGIN

// --- Request encoders ------------------------------------------------------------------------

int16_t TSI_BeginRequest(RPC_tBuffer* buffer, const RPC_tCallHeader* header, uint8_t** cursor) {
  // Works on a local position and hands it out only on success, so a failure leaves the caller's
  // cursor as it was.
  uint8_t* c = nullptr;
  if (RPC_Reserve(buffer, &c, 0, BER_kReserveHint) != 0) return RPC_kNoMemory;
  const int16_t r = RPC_EncodeRequestHeader(buffer, header, &c);
  if (r != RPC_kOk) return r;
  *cursor = c;
  return RPC_kOk;
}

int16_t TSI_EndRequest(RPC_tBuffer* buffer, const uint8_t* cursor) {
  buffer->size = static_cast<uint16_t>(cursor - buffer->data);
  return RPC_kOk;
}

int16_t TSI_RequestWithoutArgs(RPC_tBuffer* buffer, const RPC_tCallHeader* header) {
  uint8_t* c = nullptr;
  const int16_t r = TSI_BeginRequest(buffer, header, &c);
  if (r != RPC_kOk) return r;
  return TSI_EndRequest(buffer, c);
}

// --- Reply decoders --------------------------------------------------------------------------

int16_t TSI_BeginReply(RPC_tBuffer* buffer, RPC_tReplyHeader* header, uint8_t** cursor,
                       int16_t* result, TSI_tResultSign sign) {
  int16_t r = RPC_CheckBuffer(buffer);
  if (r != RPC_kOk) return r;
  uint8_t* c = buffer->data;
  r = RPC_DecodeReplyHeader(buffer, &c, header);
  if (r != RPC_kOk) return r;
  if (sign == TSI_kResultSigned) {
    r = TSI_GetInt16(buffer, &c, result);
  } else {
    // The result slot is signed for both kinds, so an unsigned 40000 is stored as -25536 with the
    // same 16 bits.
    uint16_t u = 0;
    r = TSI_GetUInt16(buffer, &c, &u);
    if (r == RPC_kOk) *result = static_cast<int16_t>(u);
  }
  if (r != RPC_kOk) return r;
  *cursor = c;
  return RPC_kOk;
}

int16_t TSI_EndReply(const RPC_tBuffer* buffer, const uint8_t* cursor) {
  return cursor == buffer->data + buffer->size ? RPC_kOk : RPC_kTrailing;
}

int16_t TSI_ResultOnlyReply(RPC_tBuffer* buffer, RPC_tReplyHeader* header, int16_t* result,
                            TSI_tResultSign sign) {
  uint8_t* c = nullptr;
  const int16_t r = TSI_BeginReply(buffer, header, &c, result, sign);
  if (r != RPC_kOk) return r;
  return TSI_EndReply(buffer, c);
}

// --- The call --------------------------------------------------------------------------------

int16_t TSI_Call(uint16_t flags, const void* bind, int16_t procedure, const char* name,
                 RPC_tEncodeWrapper encode, RPC_tDecodeWrapper decode, void* args,
                 NL_tConnId* conn_out, int16_t* result) {
  assert(result != nullptr);
  const int16_t code =
      RPC_ClientCall(flags, bind, procedure, name, encode, decode, args, conn_out);
  // On success the value that the decoder stored through `args` stands. On failure it is
  // overwritten: code 109 becomes 0x806D, which is -32659 as int16_t, while the last status keeps
  // the plain 109.
  if (code != 0) *result = static_cast<int16_t>(static_cast<uint16_t>(code) | RPC_kRemoteFailure);
  RPC_SetLastStatus(code);
  return *result;
}

KV_PROGRAM_END
