// The scrambler (see pwd.h).
#include "common/util/pwd.h"

#include <cstring>
#include <string>

#include "common/util/clock.h"

// Scrambles buffers in place by adding key bytes weighted by position, and reverses it by
// subtracting the same products. The settings are held per thread and supply both the fixed key
// and the spreading table, so data from PWD_ScrambleFixed comes back only while the same key is
// installed.
KV_PROGRAM_BEGIN

namespace {

constexpr PWD_tSettings kDefaults = {
    {'k', 'q', 'm', 'x', 'a', 'h', 'w', 'z', 'c', 'r', 'o', 'e', 'j',
     'u', 'b', 'y', 'f', 'l', 't', 'd', 'n', 'i', 'v', 's', 'g', 'p'},
    {2, 0, 3, 1, 1, 3, 0, 2, 3, 2, 1, 0, 0, 1, 2, 3,
     1, 0, 2, 3, 3, 1, 0, 2, 2, 3, 1, 0, 0, 2, 3, 1},
};

thread_local PWD_tSettings t_settings = kDefaults;

// With 26 places, letters in range and no repeats mean that every letter occurs once. An index of
// at most 3 keeps the shift in PWD_SpreadLong within 24 bits.
bool Valid(const PWD_tSettings& s) {
  bool seen[26] = {};
  for (char c : s.key) {
    if (c < 'a' || c > 'z' || seen[c - 'a']) return false;
    seen[c - 'a'] = true;
  }
  for (uint8_t i : s.spread)
    if (i > 3) return false;
  return true;
}

}  // namespace

const PWD_tSettings& PWD_DefaultSettings() { return kDefaults; }
const PWD_tSettings& PWD_Settings() { return t_settings; }

int16_t PWD_SetSettings(const PWD_tSettings* s) {
  if (!s) {
    t_settings = kDefaults;
    return 0;
  }
  if (!Valid(*s)) return -1;
  t_settings = *s;
  return 0;
}

void PWD_Scramble(uint8_t* data, size_t len, const uint8_t* key, size_t key_len) {
  if (key_len == 0) return;
  // With key "ab" (97, 98), three zero bytes become 97, 196 and 35, the last being 291 modulo 256.
  for (size_t i = 0; i < len; ++i)
    data[i] = static_cast<uint8_t>(data[i] + key[i % key_len] * (i + 1));
}

void PWD_Unscramble(uint8_t* data, size_t len, const uint8_t* key, size_t key_len) {
  if (key_len == 0) return;
  for (size_t i = 0; i < len; ++i)
    data[i] = static_cast<uint8_t>(data[i] - key[i % key_len] * (i + 1));
}

void PWD_ScrambleFixed(uint8_t* data, size_t len) {
  PWD_Scramble(data, len, reinterpret_cast<const uint8_t*>(t_settings.key), kPWD_KeySize);
}

void PWD_UnscrambleFixed(uint8_t* data, size_t len) {
  PWD_Unscramble(data, len, reinterpret_cast<const uint8_t*>(t_settings.key), kPWD_KeySize);
}

void PWD_MakeKey(char* out, const char* text) {
  const size_t n = std::strlen(text);
  std::memset(out, 0, n + 1);
  size_t o = 0;
  // i stays one above the index read, so the unsigned counter never passes below zero. For odd
  // lengths the middle character goes with the reversed half: "abcde" gives "edcab".
  for (size_t i = n; i > n / 2; --i) out[o++] = text[i - 1];
  for (size_t i = 0; i < n / 2; ++i) out[o++] = text[i];
}

void PWD_ScrambleWithName(uint8_t* data, size_t len, const char* name, size_t bound) {
  const std::string text(name, strnlen(name, bound));
  std::string key(text.size() + 1, '\0');
  PWD_MakeKey(key.data(), text.c_str());
  // The length leaves out the terminating zero, so an empty name changes nothing.
  PWD_Scramble(data, len, reinterpret_cast<const uint8_t*>(key.data()), text.size());
  // volatile keeps these last writes from being optimised away.
  volatile char* k = key.data();
  for (size_t i = 0; i < key.size(); ++i) k[i] = 0;
}

int16_t PWD_IsRecent(int32_t time_s) {
  // Subtracted in 64 bits, as times far apart would overflow 32.
  const int64_t diff = int64_t{CLK_CalendarSeconds()} - time_s;
  return (diff < 0 ? -diff : diff) < kPWD_RecentSeconds ? 1 : 0;
}

// With the default table, which starts 2, 0, 3, 1, the value 0x11223344 starts the output with 22
// 44 11 33.
void PWD_SpreadLong(uint32_t value, uint8_t* out) {
  for (size_t i = 0; i < kPWD_SpreadSize; ++i)
    out[i] = static_cast<uint8_t>(value >> (8 * t_settings.spread[i]));
}

KV_PROGRAM_END
