// libFuzzer target: the header and INTEGER decoders over arbitrary received bytes. They must
// stay inside the message, and a header that decodes must read back as it is re-encoded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/rpc/rpc_ber.h"
#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_header.h"

using namespace common_rpc_testprog;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 0xFFFF) return 0;
  // An exact-size copy, so that any read past the end is caught by the sanitizer.
  std::vector<uint8_t> bytes(data, data + size);
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, bytes.data(), static_cast<uint16_t>(size), 0, 0);
  b.context = nullptr;

  uint8_t* cur = bytes.data();
  RPC_tReplyHeader reply{};
  if (RPC_DecodeReplyHeader(&b, &cur, &reply) == 0) {
    if (cur < bytes.data() || cur > bytes.data() + size) std::abort();
  }
  cur = bytes.data();
  RPC_tCallHeader call{};
  if (RPC_DecodeCallHeader(&b, &cur, &call) == 0) {
    RPC_tBuffer out{};
    RPC_InitBuffer(&out, nullptr, 0, 0, RPC_kModeClientCall);
    uint8_t* w = nullptr;
    if (RPC_EncodeRequestHeader(&out, &call, &w) == 0) {
      RPC_tBuffer again = out;
      again.size = static_cast<uint16_t>(w - out.data);
      uint8_t* r = out.data;
      RPC_tCallHeader back{};
      if (RPC_DecodeCallHeader(&again, &r, &back) != 0 ||
          back.transaction_id != call.transaction_id || back.procedure != call.procedure ||
          back.program != call.program) {
        std::abort();
      }
    }
    RPC_Free(out.data, RPC_kTagBuffer);
  }
  // A run of INTEGERs from the first byte on.
  cur = bytes.data();
  for (int i = 0; i < 64; ++i) {
    int32_t v = 0;
    uint8_t* before = cur;
    const int16_t r = RPC_DecodeInt(&b, &cur, &v, 16, 0);
    if (r != 0 && r != 310) break;
    if (cur <= before || cur > bytes.data() + size) std::abort();
  }
  return 0;
}
