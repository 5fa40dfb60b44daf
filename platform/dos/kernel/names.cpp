/*
 * Turns one path component into the fixed 11-byte form and works on that form afterwards.
 * ToFcbName splits at the dot, and FillPart checks, folds and cuts each part; matching, printing
 * and the device test then only look at bytes in fixed positions. WildMatch compares without
 * folding, so both its arguments must already be upper-cased.
 */
#include "platform/dos/kernel/names.h"

#include <cstring>

namespace dos {
namespace {

// Lower-case letters of code page 437 and their upper-case forms.
constexpr uint8_t kCp437Lower[] = {0x81, 0x82, 0x84, 0x86, 0x87, 0x91, 0x94, 0xA4};
// Paired with kCp437Lower by index, so the two tables must keep the same length and order.
constexpr uint8_t kCp437Upper[] = {0x9A, 0x90, 0x8E, 0x8F, 0x80, 0x92, 0x99, 0xA5};

bool FillPart(std::string_view part, bool allow_wild, char* dst, size_t width) {
  size_t n = 0;
  for (size_t i = 0; i < part.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(part[i]);
    if (c == '*') {
      if (!allow_wild) return false;
      while (n < width) dst[n++] = '?';
      return true;   // DOS ignores what follows '*' in a part
    }
    if (c == '?') {
      if (!allow_wild) return false;
    } else if (!IsNameChar(c)) {
      return false;
    }
    // Characters past the width are still checked before they are dropped, so an overlong part
    // with a bad character fails.
    if (n < width) dst[n++] = static_cast<char>(DosUpper(c));
  }
  return true;
}

}  // namespace

uint8_t DosUpper(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  for (size_t i = 0; i < sizeof(kCp437Lower); ++i) {
    if (kCp437Lower[i] == c) return kCp437Upper[i];
  }
  return c;
}

bool IsNameChar(uint8_t c) {
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating NUL, so a zero byte has to be excluded separately.
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

bool ToFcbName(std::string_view comp, bool allow_wild, FcbName* out) {
  // The blanks must be in place first, since FillPart writes no padding.
  out->fill(' ');
  if (comp == "." || comp == "..") {
    for (size_t i = 0; i < comp.size(); ++i) (*out)[i] = '.';
    return true;
  }
  if (comp.empty()) return false;
  size_t dot = comp.find('.');
  std::string_view name = comp.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : comp.substr(dot + 1);
  // A second dot fails, while a single trailing dot leaves the extension blank, so "NAME." equals
  // "NAME".
  if (ext.find('.') != std::string_view::npos) return false;
  if (name.empty()) return false;
  if (!FillPart(name, allow_wild, out->data(), 8)) return false;
  if (!FillPart(ext, allow_wild, out->data() + 8, 3)) return false;
  return true;
}

std::string FcbToString(const FcbName& n) {
  if (n[0] == '.') return n[1] == '.' ? ".." : ".";
  std::string s;
  for (int i = 0; i < 8 && n[i] != ' '; ++i) s += n[i];
  if (n[8] != ' ') {
    s += '.';
    for (int i = 8; i < 11 && n[i] != ' '; ++i) s += n[i];
  }
  return s;
}

bool HasWild(const FcbName& n) {
  for (char c : n) {
    if (c == '?') return true;
  }
  return false;
}

bool WildMatch(const FcbName& pattern, const FcbName& name) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

Device DeviceOf(const FcbName& n) {
  // The three extension bytes are left out, which is how CON.TXT gives kCon.
  std::string base(n.data(), 8);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base == "CON") return Device::kCon;
  if (base == "NUL") return Device::kNul;
  if (base == "PRN") return Device::kPrn;
  if (base == "AUX") return Device::kAux;
  if (base == "CLOCK$") return Device::kClock;
  if (base.size() == 4 && base.compare(0, 3, "COM") == 0 && base[3] >= '1' && base[3] <= '4') {
    return Device::kCom;
  }
  if (base.size() == 4 && base.compare(0, 3, "LPT") == 0 && base[3] >= '1' && base[3] <= '3') {
    return Device::kLpt;
  }
  return Device::kNone;
}

}  // namespace dos
