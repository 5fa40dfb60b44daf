// Key words of a US keyboard: the scan code of the key and the character the BIOS stores.
#include <cstdint>
#include <string_view>

#include "platform/dos/pc/pc.h"

namespace dos {
namespace {

// Keys in scan-code order from 02h, unshifted and shifted; a blank marks no character.
constexpr std::string_view kRow1 = "1234567890-=";      // 02h..0Dh
constexpr std::string_view kRow1s = "!@#$%^&*()_+";
constexpr std::string_view kRow2 = "qwertyuiop[]";      // 10h..1Bh
constexpr std::string_view kRow2s = "QWERTYUIOP{}";
constexpr std::string_view kRow3 = "asdfghjkl;'`";      // 1Eh..29h
constexpr std::string_view kRow3s = "ASDFGHJKL:\"~";
constexpr std::string_view kRow4 = "\\zxcvbnm,./";      // 2Bh..35h
constexpr std::string_view kRow4s = "|ZXCVBNM<>?";

struct Row {
  std::string_view plain, shifted;
  uint8_t first_scan;
};
constexpr Row kRows[] = {
    {kRow1, kRow1s, 0x02}, {kRow2, kRow2s, 0x10}, {kRow3, kRow3s, 0x1E}, {kRow4, kRow4s, 0x2B}};

uint16_t Word(uint8_t scan, uint8_t ch) { return static_cast<uint16_t>((scan << 8) | ch); }

}  // namespace

uint16_t KeyWordFor(char c) {
  const uint8_t u = static_cast<uint8_t>(c);
  switch (u) {
    case '\r': return Word(0x1C, 0x0D);
    case '\n': return Word(0x1C, 0x0A);   // Ctrl-Enter
    case 0x08: return Word(0x0E, 0x08);
    case '\t': return Word(0x0F, 0x09);
    case 0x1B: return Word(0x01, 0x1B);
    case ' ': return Word(0x39, ' ');
    default: break;
  }
  for (const Row& row : kRows) {
    for (size_t i = 0; i < row.plain.size(); ++i) {
      if (row.plain[i] == c || row.shifted[i] == c)
        return Word(static_cast<uint8_t>(row.first_scan + i), u);
    }
  }
  if (u >= 0x01 && u <= 0x1A) {   // Ctrl-letter: the letter's key
    const uint16_t letter = KeyWordFor(static_cast<char>('a' + u - 1));
    return static_cast<uint16_t>((letter & 0xFF00) | u);
  }
  return 0;
}

}  // namespace dos
