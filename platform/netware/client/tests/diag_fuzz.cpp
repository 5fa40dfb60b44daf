// libFuzzer target: IPX diagnostic packets as a station's responder or an asking station
// receives them.
//
// What must hold beyond not crashing: a packet that decodes encodes again to the same bytes
// (the format has one encoding), and its counts stay inside their limits.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/netware/client/diag_wire.h"
#include "tools/fuzz/require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  const std::vector<uint8_t> bytes(data, data + size);
  nw::DiagPacket p;
  if (nw::DecodeDiag(bytes, &p) != nw::DiagDecodeStatus::kOk) return 0;
  KV_REQUIRE(p.components.size() <= nw::kDiagMaxComponents);
  KV_REQUIRE(p.description.size() <= nw::kDiagMaxDescription);
  KV_REQUIRE(p.operation != nw::kDiagOpConfigAnswer || !p.components.empty());
  std::vector<uint8_t> again;
  nw::EncodeDiag(p, &again);
  KV_REQUIRE(again == bytes);
  return 0;
}
