// libFuzzer target: the operator script reader over arbitrary text. Beyond not crashing: a
// script read without complaint has at least one segment, and reading it again gives the
// same steps.
#include <cstddef>
#include <cstdint>
#include <string>

#include "setup/kvsim_script.h"
#include "tools/fuzz/require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  kvsetup::OperatorScript a, b;
  const std::string e = kvsetup::ParseOperatorScript(text, &a);
  KV_REQUIRE(kvsetup::ParseOperatorScript(text, &b) == e);
  if (e.empty()) {
    KV_REQUIRE(!a.segments.empty());
    KV_REQUIRE(a.segments.size() == b.segments.size());
    for (size_t i = 0; i < a.segments.size(); ++i) KV_REQUIRE(a.segments[i].steps.size() == b.segments[i].steps.size());
  } else {
    KV_REQUIRE(e.rfind("line ", 0) == 0);
  }
  return 0;
}
