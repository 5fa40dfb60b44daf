// libFuzzer target: encoded paths to display text and text to encoded paths over arbitrary
// bytes (session node names and paths come from the Tape Server, texts from the operator).
// Beyond not writing outside the buffers: a new text buffer and a caller's buffer of
// TREE_PathTextSize give the same text, and every code byte of an encoded path follows 01h.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin/trees/tree_node.h"
#include "tools/fuzz/require.h"

using namespace kvadmin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 14) return 0;
  constexpr char kFirstCodes[] = {TREE_kCodeClient, TREE_kCodeVolume, TREE_kCodeDirectory};
  const char first = kFirstCodes[(data[0] & 0x0F) % 3];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string input = text.substr(0, text.find('\0'));

  char* shown = TREE_PathToText(nullptr, input.c_str());
  KV_REQUIRE(shown != nullptr);
  std::vector<char> room(TREE_PathTextSize(input.size()));
  KV_REQUIRE(std::strcmp(TREE_PathToText(room.data(), input.c_str()), shown) == 0);
  std::free(shown);

  char* path = TREE_TextToPath(nullptr, input.c_str(), first, (data[0] & 0x10) != 0);
  KV_REQUIRE(path != nullptr);
  const size_t n = std::strlen(path);
  KV_REQUIRE(n <= 2 * input.size() + 4);
  for (size_t i = 0; i < n; ++i) {
    if (path[i] == '\x01') {
      KV_REQUIRE(i + 1 < n);
      ++i;
    }
  }
  char* back = TREE_PathToText(nullptr, path);
  KV_REQUIRE(back != nullptr);
  std::free(back);
  std::free(path);
  return 0;
}
