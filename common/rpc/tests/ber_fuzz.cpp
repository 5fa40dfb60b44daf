// libFuzzer target: the RPC run time's decoders over arbitrary received bytes: length
// octets, INTEGERs, the call and reply headers and the polling call's reply decoder.
//
// What must hold beyond not crashing: every decoder reads only the message (the copy is
// exact, so the sanitizer sees any read past it) and moves the cursor forward inside it; a
// header that decodes encodes again to a header that decodes to the same fields, and that
// encoding is stable; a length that decodes lies inside the message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/rpc/rpc_ber.h"
#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_call.h"
#include "common/rpc/rpc_header.h"
#include "tools/fuzz/require.h"

using namespace common_rpc_testprog;

namespace {

using Bytes = std::vector<uint8_t>;


RPC_tBuffer Over(Bytes& bytes) {
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, bytes.data(), static_cast<uint16_t>(bytes.size()), 0, 0);
  b.context = nullptr;
  return b;
}

// Encodes a header with `encode` and returns the bytes.
template <typename F>
Bytes Encoded(F encode) {
  RPC_tBuffer out{};
  RPC_InitBuffer(&out, nullptr, 0, 0, RPC_kModeClientCall);
  out.context = nullptr;
  uint8_t* w = nullptr;
  KV_REQUIRE(encode(&out, &w) == RPC_kOk);
  Bytes bytes(out.data, w);
  RPC_Free(out.data, RPC_kTagBuffer);
  return bytes;
}

void CallHeader(Bytes& bytes) {
  RPC_tBuffer b = Over(bytes);
  uint8_t* c = b.data;
  RPC_tCallHeader h{};
  if (RPC_DecodeCallHeader(&b, &c, &h) != RPC_kOk) {
    KV_REQUIRE(c == b.data);
    return;
  }
  KV_REQUIRE(c > b.data && c <= b.data + b.size);
  Bytes once =
      Encoded([&](RPC_tBuffer* o, uint8_t** w) { return RPC_EncodeRequestHeader(o, &h, w); });
  RPC_tBuffer again = Over(once);
  uint8_t* r = again.data;
  RPC_tCallHeader back{};
  KV_REQUIRE(RPC_DecodeCallHeader(&again, &r, &back) == RPC_kOk && r == again.data + again.size);
  KV_REQUIRE(back.transaction_id == h.transaction_id && back.procedure == h.procedure &&
          back.version == h.version && back.release == h.release && back.program == h.program);
  const Bytes twice =
      Encoded([&](RPC_tBuffer* o, uint8_t** w) { return RPC_EncodeRequestHeader(o, &back, w); });
  KV_REQUIRE(twice == once);
}

void ReplyHeader(Bytes& bytes) {
  RPC_tBuffer b = Over(bytes);
  uint8_t* c = b.data;
  RPC_tReplyHeader h{};
  if (RPC_DecodeReplyHeader(&b, &c, &h) != RPC_kOk) {
    KV_REQUIRE(c == b.data);
    return;
  }
  KV_REQUIRE(c > b.data && c <= b.data + b.size);
  Bytes once =
      Encoded([&](RPC_tBuffer* o, uint8_t** w) { return RPC_EncodeReplyHeader(o, &h, w); });
  RPC_tBuffer again = Over(once);
  uint8_t* r = again.data;
  RPC_tReplyHeader back{};
  KV_REQUIRE(RPC_DecodeReplyHeader(&again, &r, &back) == RPC_kOk && r == again.data + again.size);
  KV_REQUIRE(back.transaction_id == h.transaction_id && back.status == h.status);
}

// A run of INTEGERs and lengths from the first byte on, while they decode.
void Elements(Bytes& bytes) {
  RPC_tBuffer b = Over(bytes);
  uint8_t* const end = b.data + b.size;
  uint8_t* c = b.data;
  for (int i = 0; c < end && i < 64; ++i) {
    uint8_t* before = c;
    if (i % 3 == 2) {
      uint16_t len = 0;
      const int16_t form = RPC_DecodeLength(&b, &len, &c);
      if (form < 0) {
        KV_REQUIRE(c == before);
        return;
      }
      KV_REQUIRE(c > before && (form == 0 || len <= end - c));
      continue;
    }
    int16_t r;
    if (i % 3 == 0) {
      int32_t v = 0;
      r = RPC_DecodeInt(&b, &c, &v, 16, i % 2);
    } else {
      uint32_t v = 0;
      r = RPC_DecodeUInt(&b, &c, &v, 32, i % 2);
    }
    if (r != RPC_kOk && r != RPC_kIntTooWide) {
      KV_REQUIRE(c == before);
      return;
    }
    KV_REQUIRE(c > before && c <= end);
  }
}

void PollingReply(Bytes& bytes) {
  RPC_tBuffer b = Over(bytes);
  RPC_tReplyHeader h{};
  uint16_t result = 0, length = 0;
  char flag = 0;
  uint8_t out[40];
  std::memset(out, 0xEE, sizeof out);
  // The caller's buffer is 32 bytes: the decoder must not write past it.
  if (RPC_DecodeProc3523Reply(&b, &h, &result, &flag, out, 32, &length) == RPC_kOk)
    KV_REQUIRE(length <= 32);
  for (size_t i = 32; i < sizeof out; ++i) KV_REQUIRE(out[i] == 0xEE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 0xFFFF) return 0;
  const int32_t live = RPC_LiveBlocks();
  Bytes bytes(data, data + size);
  CallHeader(bytes);
  ReplyHeader(bytes);
  Elements(bytes);
  PollingReply(bytes);
  KV_REQUIRE(RPC_LiveBlocks() == live);
  return 0;
}
