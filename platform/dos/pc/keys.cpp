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

// Both strings must have the same length: the searches bound the index by plain.size() and use it
// on shifted too. A key's scan code is first_scan plus its index.
struct Row {
  std::string_view plain, shifted;
  uint8_t first_scan;
};
constexpr Row kRows[] = {
    {kRow1, kRow1s, 0x02}, {kRow2, kRow2s, 0x10}, {kRow3, kRow3s, 0x1E}, {kRow4, kRow4s, 0x2B}};

uint16_t Word(uint8_t scan, uint8_t ch) { return static_cast<uint16_t>((scan << 8) | ch); }

}  // namespace

// Searches the rows for the key that types c; 0 means no key gives it, as for 80h and above. The
// switch claims 08h, 09h, 0Ah and 0Dh for their own keys first, so these never reach the
// Ctrl-letter step.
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
    // The recursion goes one level deep, since every lowercase letter is in the rows. For 03h it
    // looks up 'c', index 3 of the row starting at 2Bh, gets 2E63h and replaces the low byte to
    // give 2E03h.
    const uint16_t letter = KeyWordFor(static_cast<char>('a' + u - 1));
    return static_cast<uint16_t>((letter & 0xFF00) | u);
  }
  return 0;
}

uint16_t KeyWordForScan(uint8_t scan, bool extended, uint8_t shift_flags) {
  const bool shift = (shift_flags & 0x03) != 0, ctrl = (shift_flags & 0x04) != 0, alt = (shift_flags & 0x08) != 0;
  const bool num_lock = (shift_flags & 0x20) != 0, caps_lock = (shift_flags & 0x40) != 0;
  switch (scan) {
    case 0x01: return Word(0x01, 0x1B);
    case 0x0E: return Word(0x0E, 0x08);
    case 0x0F: return Word(0x0F, 0x09);
    case 0x1C: return Word(extended ? 0xE0 : 0x1C, ctrl ? 0x0A : 0x0D);
    case 0x39: return Word(0x39, ' ');
    case 0x37: return Word(0x37, '*');
    case 0x4A: return Word(0x4A, '-');
    case 0x4E: return Word(0x4E, '+');
    default: break;
  }
  // Scan 35h is also the last key of the fourth row, so the extended one must be caught before the
  // row search.
  if (scan == 0x35 && extended) return Word(0xE0, '/');
  if (scan >= 0x3B && scan <= 0x44) return Word(scan, 0);   // F1..F10
  if (scan >= 0x47 && scan <= 0x53) {
    // The keypad: digits with Num Lock (not the grey copies), else the cursor keys.
    static constexpr std::string_view kPad = "789-456+1230.";
    // Scan 48h picks index 1, '8': 4838h with Num Lock alone, 4800h without it.
    const char c = kPad[scan - 0x47];
    if (num_lock && !extended && !shift) return Word(scan, static_cast<uint8_t>(c));
    return c == '-' || c == '+' ? Word(scan, static_cast<uint8_t>(c)) : Word(scan, 0);
  }
  for (const Row& row : kRows) {
    if (scan < row.first_scan || scan >= row.first_scan + row.plain.size()) continue;
    const size_t i = scan - row.first_scan;
    const char plain = row.plain[i];
    if (plain == ' ') return 0;
    // Tested before Ctrl, so with both held the low byte is 0.
    if (alt) return Word(scan, 0);
    const bool letter = plain >= 'a' && plain <= 'z';
    // Ctrl with a digit or punctuation key gives 0, and Int09 then stores nothing.
    if (ctrl) return letter ? Word(scan, static_cast<uint8_t>(plain - 'a' + 1)) : 0;
    // On letters Shift and Caps Lock cancel out; other keys follow Shift alone.
    const bool upper = letter ? shift != caps_lock : shift;
    return Word(scan, static_cast<uint8_t>(upper ? row.shifted[i] : plain));
  }
  return 0;
}

}  // namespace dos
