// libFuzzer target: the IPX and SPX headers of arriving packets.
//
// What must hold beyond not crashing: a header decodes exactly when its bytes are there, and
// what decodes encodes again to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/netware/ipx/wire.h"
#include "platform/netware/spx/wire.h"
#include "tools/fuzz/require.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  const std::vector<uint8_t> bytes(data, data + size);

  nw::SpxHeader spx;
  const bool spx_ok = nw::DecodeSpxHeader(bytes, &spx);
  KV_REQUIRE(spx_ok == (size >= nw::kSpxHeaderSize));
  if (spx_ok) {
    std::vector<uint8_t> again(nw::kSpxHeaderSize);
    nw::EncodeSpxHeader(spx, again);
    KV_REQUIRE(std::equal(again.begin(), again.end(), bytes.begin()));
  }
  nw::IpxHeader ipx;
  const bool ipx_ok = nw::DecodeIpxHeader(bytes, &ipx);
  KV_REQUIRE(ipx_ok == (size >= nw::kIpxHeaderSize));
  if (ipx_ok) {
    std::vector<uint8_t> again(nw::kIpxHeaderSize);
    nw::EncodeIpxHeader(ipx, again);
    KV_REQUIRE(std::equal(again.begin(), again.end(), bytes.begin()));
  }
  return 0;
}
