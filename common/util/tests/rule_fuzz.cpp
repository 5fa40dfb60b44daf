// libFuzzer target: rule records, encoded paths and RULE_Match over arbitrary paths and
// patterns.
//
// Input: flags (2 bytes), date condition (2), the pattern's length n (1 byte; bit 7: the
// pattern is not terminated inside its part), the date values' length (1 byte, at most 36;
// bit 7: no item dates), then the pattern, the date values and the path (the rest). The rule
// record and the path are exact-size copies, so the sanitizer sees any read past either.
//
// What must hold beyond not crashing: matching reads only the rule record and the path up to
// its terminator; results are what the interface allows; the component walk stays inside the
// path and ends; decoding and encoding write only inside their outputs and terminate them; a
// common root is empty, kept (any station) or a prefix of the pattern.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/util/rule.h"
#include "tools/fuzz/require.h"

using namespace common_util_testprog;

namespace {

void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}

bool Inside(const char* p, const std::vector<char>& s) {
  return p >= s.data() && p < s.data() + s.size();
}

void Components(const std::vector<char>& path) {
  const char* s = path.data();
  const size_t n = std::strlen(s);
  const char* sep = RULE_FindSeparator(s);
  if (sep) KV_REQUIRE(sep >= s && sep + 1 < s + n && sep[0] == kRULE_Esc);
  KV_REQUIRE(RULE_IsFilePattern(s) == 0 || RULE_IsFilePattern(s) == 1);
  const char* pos = s;
  for (size_t steps = 0; pos != nullptr; ++steps) {
    KV_REQUIRE(steps <= n);   // every step passes a separator code
    int16_t length = -1, kind = -1;
    const char* before = pos;
    RULE_SplitComponent(&pos, &length, &kind);
    if (pos == nullptr) break;
    KV_REQUIRE(pos > before && pos <= s + n && length >= 0 && pos + length <= s + n);
    KV_REQUIRE(kind >= kRULE_SepNone && kind <= kRULE_SepStation);
  }
}

void Texts(const std::vector<char>& path) {
  // Decoded into an exact-size output of a few sizes.
  for (size_t size : {size_t{1}, size_t{8}, path.size() * 3 + 1}) {
    std::vector<char> out(size, 'x');
    const int16_t r = RULE_DecodePath(path.data(), out.data(), out.size());
    KV_REQUIRE(r == 0 || r == kRULE_ErrBadPath);
    KV_REQUIRE(std::memchr(out.data(), 0, out.size()) != nullptr);
  }
  // The path's bytes as a DOS text, encoded for a station.
  for (size_t size : {size_t{4}, path.size() * 2 + 8}) {
    for (int16_t kind : {kRULE_KindFile, kRULE_KindDir, kRULE_KindVolume}) {
      std::vector<char> out(size, 'x');
      const int16_t r = RULE_EncodePath("WS1", path.data(), kind, out.data(), out.size());
      KV_REQUIRE(r == 0 || r == kRULE_ErrBadPath);
      KV_REQUIRE(std::memchr(out.data(), 0, out.size()) != nullptr);
      if (r == 0) {
        std::vector<char> again(std::strlen(out.data()) + 1);
        std::memcpy(again.data(), out.data(), again.size());
        Components(again);
      }
    }
  }
}

void Trim(const std::vector<uint8_t>& rule, const std::vector<char>& path) {
  // The pattern as the matcher takes it: part 1 up to a zero inside it, else empty.
  const uint16_t len1 = static_cast<uint16_t>(rule[kRULE_OffLen1] | rule[kRULE_OffLen1 + 1] << 8);
  const uint8_t* part1 = rule.data() + kRULE_HeaderSize;
  const char* pattern =
      len1 > 0 && std::memchr(part1, 0, len1) ? reinterpret_cast<const char*>(part1) : "";
  std::vector<char> text = path;
  const bool station_only = text.size() > 2 && text[0] == kRULE_Esc && text[1] == 0x08;
  if (RULE_TrimPath(rule.data(), text.data(), text.size()) != 0) return;
  const size_t n = std::strlen(text.data());
  if (n == 0) return;
  if (station_only && path[0] != '\0') {
    KV_REQUIRE(std::memcmp(text.data(), path.data(), path.size()) == 0);   // kept as it was
  } else {
    KV_REQUIRE(std::strncmp(pattern, text.data(), n) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6 || size > 4096) return 0;
  const uint16_t flags = static_cast<uint16_t>(data[0] | data[1] << 8);
  const uint16_t cond = static_cast<uint16_t>(data[2] | data[3] << 8);
  const bool terminated = (data[4] & 0x80) == 0;
  const bool with_dates = (data[5] & 0x80) == 0;
  size_t n1 = data[4] & 0x7F;
  size_t n2 = data[5] & 0x7F;
  if (n2 > 36) n2 = 36;
  const uint8_t* p = data + 6;
  size_t left = size - 6;
  n1 = std::min(n1, left);
  left -= n1;
  n2 = std::min(n2, left);
  left -= n2;

  // The rule record: header, part 1 (pattern and, unless told otherwise, its zero), part 2.
  const size_t part1 = n1 + (terminated ? 1 : 0);
  std::vector<uint8_t> rule(kRULE_HeaderSize + part1 + n2, 0);
  Put16(rule, kRULE_OffFlags, flags);
  Put16(rule, kRULE_OffDateCond, cond);
  Put16(rule, kRULE_OffLen1, static_cast<uint16_t>(part1));
  Put16(rule, kRULE_OffLen2, static_cast<uint16_t>(n2));
  std::memcpy(rule.data() + kRULE_HeaderSize, p, n1);
  std::memcpy(rule.data() + kRULE_HeaderSize + part1, p + n1, n2);

  // The path, terminated, nothing after its zero.
  const char* raw = reinterpret_cast<const char*>(p + n1 + n2);
  const size_t plen = strnlen(raw, left);
  std::vector<char> path(raw, raw + plen);
  path.push_back('\0');

  // Item dates from the input's bytes, over and over.
  uint8_t stored[kRULE_ItemDatesSize];
  for (size_t i = 0; i < sizeof stored; ++i) stored[i] = data[i % size];
  RULE_tItemDates dates;
  RULE_LoadItemDates(stored, &dates);

  const int16_t m = RULE_Match(rule.data(), path.data(), with_dates ? &dates : nullptr);
  KV_REQUIRE(m == 0 || m == 1);
  const int16_t d = RULE_MatchDate(rule.data(), &dates);
  KV_REQUIRE(d >= -1 && d <= 1);
  if ((flags & kRULE_FlagDate) != 0 && !with_dates) KV_REQUIRE(m == 0);

  Components(path);
  Texts(path);
  Trim(rule, path);
  // The path's own bytes as a pattern matched against the path: components of any count.
  const char* stop = nullptr;
  const int16_t c =
      RULE_MatchComponent(path.data(), path.data(), static_cast<int>(plen), &stop);
  KV_REQUIRE(c == 0 || c == 1);
  if (stop != nullptr) KV_REQUIRE(Inside(stop, path));
  return 0;
}
