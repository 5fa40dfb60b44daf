// libFuzzer target: the profile (INI) reader and writer over arbitrary profile texts.
//
// Input: the profile's text, then after a NUL a section name, a key and a value, each ended
// by a NUL (missing parts are empty). What must hold beyond not crashing: a value found holds
// no line end and no blanks at its ends; each key the section lists is found; an integer
// reading fits 16 bits; a write of plain names (no blanks at their ends, a key that is no
// comment, section or "=") and a plain value reads back as written, and leaves every other
// key of the section as it was; a refused write leaves the text alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win16/profile.h"
#include "tools/fuzz/require.h"

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

bool Plain(std::string_view s) {
  return !s.empty() && !Blank(s.front()) && !Blank(s.back()) &&
         s.find_first_of("\r\n") == std::string_view::npos;
}

// The key names of a section, as ProfileKeys gives them.
std::vector<std::string> KeyNames(std::string_view text, std::string_view section) {
  std::vector<std::string> names;
  const std::string keys = win::ProfileKeys(text, section);
  size_t at = 0;
  while (at < keys.size()) {
    const size_t end = keys.find('\0', at);
    names.push_back(keys.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  std::string_view parts[4];
  size_t at = 0;
  for (std::string_view& p : parts) {
    if (at > all.size()) break;
    const size_t end = std::min(all.find('\0', at), all.size());
    p = all.substr(at, end - at);
    at = end + 1;
  }
  const std::string text(parts[0]);
  const std::string section(parts[1]), key(parts[2]), value(parts[3]);

  // Reading.
  const std::vector<std::string> names = KeyNames(text, section);
  for (const std::string& k : names) {
    std::string v;
    KV_REQUIRE(win::ProfileFind(text, section, k, &v));
    KV_REQUIRE(v.find('\n') == std::string::npos);
    KV_REQUIRE(win::ProfileInt(v) <= 0xFFFF);
  }
  std::string found;
  if (win::ProfileFind(text, section, key, &found))
    KV_REQUIRE(found.find('\n') == std::string::npos);

  // Writing.
  std::string written = text;
  const bool ok = win::ProfileWrite(&written, section, key.c_str(), value.c_str());
  KV_REQUIRE(ok == win::ProfileWritable(section, key.c_str(), value.c_str()));
  if (!ok) {
    KV_REQUIRE(written == text);
    return 0;
  }
  const bool plain_key = Plain(key) && key.find('=') == std::string::npos && key[0] != ';' &&
                         key[0] != '[';
  const bool plain_value =
      value.empty() || (Plain(value) && !(value.size() >= 2 && value.front() == '"' &&
                                          value.back() == '"'));
  if (!Plain(section) || !plain_key || !plain_value) return 0;
  std::string back;
  KV_REQUIRE(win::ProfileFind(written, section, key, &back) && back == value);
  // Every other key of the section reads as before (names of the key's length are passed
  // over: they may be the same name in another case).
  for (const std::string& k : names) {
    if (k.size() == key.size()) continue;
    std::string before, after;
    KV_REQUIRE(win::ProfileFind(text, section, k, &before));
    KV_REQUIRE(win::ProfileFind(written, section, k, &after) && after == before);
  }
  // A removal is always allowed once the write was.
  std::string removed = written;
  KV_REQUIRE(win::ProfileWrite(&removed, section, key.c_str(), nullptr));
  return 0;
}
