// Event control blocks: workspace access and fragment gather/scatter.
#include "platform/netware/ipx/ecb.h"

#include <cstring>

namespace nw {

// Copies packet bytes between a flat buffer and a block's fragments, and indexes the two
// workspaces as one run, where 4 is driverWorkspace[0] and 15 the last valid index. Gather and
// scatter cap the fragment count but do not test addresses, so EcbFragmentsValid must hold first.
uint8_t EcbWorkspaceByte(const ECB& ecb, size_t i) {
  return i < 4 ? ecb.IPXWorkspace[i] : ecb.driverWorkspace[i - 4];
}

void SetEcbWorkspaceByte(ECB& ecb, size_t i, uint8_t v) {
  if (i < 4) {
    ecb.IPXWorkspace[i] = v;
  } else {
    ecb.driverWorkspace[i - 4] = v;
  }
}

uint16_t EcbWorkspaceWord(const ECB& ecb) {
  return static_cast<uint16_t>(ecb.IPXWorkspace[0] | (ecb.IPXWorkspace[1] << 8));
}

bool EcbFragmentsValid(const ECB& ecb) {
  if (ecb.fragmentCount < 1 || ecb.fragmentCount > kMaxFragments) return false;
  for (uint16_t i = 0; i < ecb.fragmentCount; ++i) {
    const ECBFragment& f = ecb.fragmentDescriptor[i];
    // A null address is accepted with size 0, because the copy loops skip empty fragments.
    if (f.size != 0 && f.address == nullptr) return false;
  }
  return true;
}

size_t EcbFragmentBytes(const ECB& ecb) {
  size_t n = 0;
  for (uint16_t i = 0; i < ecb.fragmentCount && i < kMaxFragments; ++i) {
    n += ecb.fragmentDescriptor[i].size;
  }
  return n;
}

size_t EcbGather(const ECB& ecb, std::span<uint8_t> out) {
  size_t n = 0;
  for (uint16_t i = 0; i < ecb.fragmentCount && i < kMaxFragments; ++i) {
    const ECBFragment& f = ecb.fragmentDescriptor[i];
    size_t take = f.size;
    // n never passes out.size(), so the subtraction cannot wrap: fragments of 58 and 155 into 100
    // bytes take 58, then 42.
    if (take > out.size() - n) take = out.size() - n;
    if (take) std::memcpy(out.data() + n, f.address, take);
    n += take;
  }
  return n;
}

size_t EcbScatter(ECB& ecb, std::span<const uint8_t> in) {
  size_t n = 0;
  // Stops when the input runs out; 96 bytes into a single 40-byte fragment return 40.
  for (uint16_t i = 0; i < ecb.fragmentCount && i < kMaxFragments && n < in.size(); ++i) {
    ECBFragment& f = ecb.fragmentDescriptor[i];
    size_t take = f.size;
    if (take > in.size() - n) take = in.size() - n;
    if (take) std::memcpy(f.address, in.data() + n, take);
    n += take;
  }
  return n;
}

}  // namespace nw
