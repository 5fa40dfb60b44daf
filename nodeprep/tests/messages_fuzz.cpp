// Fuzz target: the message file as NODEPREP reads it (the input is the file as stored, scrambled).
#include <cstddef>
#include <cstdint>
#include <string>

#include "nodeprep/tests/np_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One workstation for the whole run, shut down at exit (before the leak check) so that
  // nothing of it is taken for a leak.
  static nodeprep::testing::FuzzHost host;
  if (size > 70000) return 0;
  host.Decode(nodeprep::testing::Decoder::kMessages, std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
