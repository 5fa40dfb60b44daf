// libFuzzer target: the job database upgrade over arbitrary .JBM and .DBS files (the first two
// bytes give the .JBM's length, the rest after it is the .DBS). Beyond not crashing: a failed
// upgrade leaves both files as they were and leaves no other file behind; a successful one
// leaves a .JBM that a second run takes as upgraded.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "setup/kvsetup.h"
#include "tools/fuzz/require.h"

using namespace kvsetup;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 200000) return 0;
  const size_t jbm_size = std::min<size_t>(size - 2, static_cast<size_t>(data[0] | (data[1] << 8)));
  std::map<std::string, std::string> files;
  files["D\\K.JBM"] = std::string(reinterpret_cast<const char*>(data + 2), jbm_size);
  files["D\\K.DBS"] = std::string(reinterpret_cast<const char*>(data + 2 + jbm_size), size - 2 - jbm_size);
  const auto before = files;
  JDB_tFiles f;
  f.read = [&](const std::string& p, std::string* out) {
    auto it = files.find(p);
    if (it == files.end()) return -1;
    *out = it->second;
    return 0;
  };
  f.write = [&](const std::string& p, const std::string& b) {
    files[p] = b;
    return 0;
  };
  f.remove = [&](const std::string& p) { return files.erase(p) ? 0 : -1; };
  f.rename = [&](const std::string& a, const std::string& b) {
    if (!files.count(a) || files.count(b)) return -1;
    files[b] = files[a];
    files.erase(a);
    return 0;
  };
  const int r = JDB_Upgrade(f, "D", "K", 0);
  KV_REQUIRE(files.size() == 2);
  if (r != 0) {
    KV_REQUIRE(files == before);
  } else {
    const auto after = files;
    KV_REQUIRE(JDB_Upgrade(f, "D", "K", 1) == 0);
    KV_REQUIRE(files == after);
  }
  return 0;
}
