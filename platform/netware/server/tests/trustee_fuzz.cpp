// libFuzzer target: the trustee grants' file as a restarted file server reads it from its
// folder.
//
// What must hold beyond not crashing: a file that decodes encodes again to the same bytes,
// and its fields stay inside their limits.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/netware/server/trustee_file.h"
#include "tools/fuzz/require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::vector<uint8_t> bytes(data, data + size);
  std::vector<nw::TrusteeGrant> grants;
  if (nw::DecodeTrusteeImage(bytes, &grants) != nw::BinderyFileStatus::kOk) return 0;
  for (const nw::TrusteeGrant& g : grants) {
    KV_REQUIRE(!g.volume.empty() && g.volume.size() <= nw::kTrusteeMaxVolume);
    KV_REQUIRE(g.path.size() <= nw::kTrusteeMaxPath);
  }
  KV_REQUIRE(nw::EncodeTrusteeImage(grants) == bytes);
  return 0;
}
