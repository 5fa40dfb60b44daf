// libFuzzer target: the request decoders of the transfer and stream procedures (400 to 405,
// 4096 to 4098) over arbitrary received bytes. The first byte picks the procedure, the rest is
// the request. Beyond not crashing: a decoder reads only the message, and every block it
// allocated is freed again when the call is released.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_codes.h"
#include "pump/pcp_procs.h"
#include "tools/fuzz/require.h"

using namespace pump_testprog;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0xFFFF) return 0;
  static constexpr int16_t kProcs[] = {400, 401, 402, 403, 404, 405, 4096, 4097, 4098};
  const int16_t procedure = kProcs[data[0] % 9];
  std::vector<uint8_t> message(data + 1, data + size);
  const int32_t live = RPC_LiveBlocks();
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, message.data(), static_cast<uint16_t>(message.size()), 0, 0);
  b.context = nullptr;
  KV_REQUIRE(RPC_InitCall(&b, 0, 0) == RPC_kOk);
  RPC_InitBuffer(&b, message.data(), static_cast<uint16_t>(message.size()), 0, 0);
  PCPS_DecodeRequest(procedure, &b);
  RPC_ReleaseCall(&b, RPC_kReleaseEnd);
  KV_REQUIRE(RPC_LiveBlocks() == live);
  return 0;
}
