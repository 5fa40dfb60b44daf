// libFuzzer target: SZDD expansion of arbitrary bytes must end with a status, never read or
// write outside its buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/winlibs/szdd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  win::szdd::Expand({data, size}, &out, 1u << 20);
  return 0;
}
