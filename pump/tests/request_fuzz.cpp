// libFuzzer target: the request decoders of the pump procedures over arbitrary received bytes.
// The first byte picks the procedure (800 + its value modulo 19), the rest is the request.
//
// What must hold beyond not crashing: a decoder reads only the message (the copy is exact, so
// the sanitizer sees any read past it), and every block it allocated is freed again when the
// call is released, whether it decoded or failed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_codes.h"
#include "pump/pmp_procs.h"
#include "tools/fuzz/require.h"

using namespace pump_testprog;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0xFFFF) return 0;
  const int16_t procedure = static_cast<int16_t>(800 + data[0] % 19);
  std::vector<uint8_t> message(data + 1, data + size);
  const int32_t live = RPC_LiveBlocks();
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, message.data(), static_cast<uint16_t>(message.size()), 0, 0);
  b.context = nullptr;
  KV_REQUIRE(RPC_InitCall(&b, 0, 0) == RPC_kOk);
  RPC_InitBuffer(&b, message.data(), static_cast<uint16_t>(message.size()), 0, 0);
  PMPS_DecodeRequest(procedure, &b);
  RPC_ReleaseCall(&b, RPC_kReleaseEnd);
  KV_REQUIRE(RPC_LiveBlocks() == live);
  return 0;
}
