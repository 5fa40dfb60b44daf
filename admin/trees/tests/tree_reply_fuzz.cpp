// libFuzzer target: the browse reply and session record checks over arbitrary bytes (what the
// Tape Server sends). The first two bytes choose the capacity the reply is read with. Beyond
// not reading outside the bytes: an item accepted has a path that lies inside them without a
// zero, a client accepted a name without its code, and an item's name below a parent is never
// empty.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "admin/trees/tree_lib.h"
#include "tools/fuzz/require.h"

using namespace kvadmin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 16) return 0;
  const size_t capacity = static_cast<size_t>(data[0] | data[1] << 8);
  const std::vector<uint8_t> bytes(data + 2, data + size);   // exactly what came, on the heap
  TREE_tBrowseReply r;
  if (TREE_ParseBrowseReply(bytes.data(), bytes.size(), capacity, &r)) {
    if (r.client) {
      KV_REQUIRE(!r.c.name.empty() && r.c.name.find('\x01') == std::string::npos);
      KV_REQUIRE(r.c.name.find('\0') == std::string::npos);
    } else {
      KV_REQUIRE(!r.item.path.empty() && r.item.path.find('\0') == std::string::npos);
      KV_REQUIRE(TREE_kRecordOffset + TREE_kItemPathOffset + r.item.path.size() < std::min(bytes.size(), capacity) + 1);
      std::string name;
      const std::string parent = r.item.path.substr(0, r.item.path.size() / 2);
      if (TREE_ItemName(r.item.path, parent, &name)) KV_REQUIRE(!name.empty());
    }
  }
  if (bytes.size() >= 134) {
    TREE_tSession s;
    if (TREE_ParseSession(bytes.data(), &s)) {
      KV_REQUIRE(s.description.size() < 80);
      const std::string n = TREE_FormatSessionName("S", "C", s);
      KV_REQUIRE(TREE_SessionNumber(n) == s.number);
    }
  }
  return 0;
}
