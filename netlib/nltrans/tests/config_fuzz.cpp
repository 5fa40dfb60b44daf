// libFuzzer target: the reader of the library's configuration file "vorura.cfg" over
// arbitrary file texts.
//
// What must hold beyond not crashing: at most 19 entries, each from a line that holds it,
// in line order; keys and values are single words (no blanks, tabs or line ends) and no key is a
// comment; a numeric key's number is its value read as a decimal number; more entries fail
// and name the line of the first one too many.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "netlib/nltrans/internal.h"
#include "tools/fuzz/require.h"

using namespace nltrans;
using namespace nltrans::nlw;

namespace {

// Words are split at blanks and tabs only (a CR inside a line stays in its word).
bool Word(const std::string& s) { return s.find_first_of(" \t\n") == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<ConfigEntry> entries;
  int bad_line = 0;
  const NL_tResult r = ParseConfigText(text, &entries, &bad_line);
  KV_REQUIRE(r == NL_kOk || r == NL_kBadParamName);
  KV_REQUIRE(entries.size() <= 19);
  if (r != NL_kOk) KV_REQUIRE(entries.size() == 19 && bad_line > entries.back().line);

  // The lines, as the reader cuts them.
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  int last = 0;
  for (const ConfigEntry& e : entries) {
    KV_REQUIRE(e.line > last && e.line <= static_cast<int>(lines.size()));
    last = e.line;
    KV_REQUIRE(!e.key.empty() && e.key[0] != '#' && Word(e.key) && Word(e.value));
    const std::string_view line = lines[static_cast<size_t>(e.line - 1)];
    KV_REQUIRE(line.find(e.key) != std::string_view::npos);
    KV_REQUIRE(line.find(e.value) != std::string_view::npos);
    const int row = FindParam(e.key.c_str());
    if (row >= 0 && (DefaultParams()[row].flags & kFlagNumeric) != 0) {
      KV_REQUIRE(e.number == static_cast<int32_t>(std::strtol(e.value.c_str(), nullptr, 10)));
    }
  }
  return 0;
}
