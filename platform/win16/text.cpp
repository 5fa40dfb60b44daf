// Code page tables, case mapping and wsprintf (see text.h).
#include "platform/win16/text.h"

#include <array>
#include <cstring>
#include <string>

#include "platform/win16/internal.h"

namespace win {

namespace {

// Code page 437, 80h..FFh, as Unicode.
constexpr std::array<uint16_t, 128> kOem437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Code page 1252, 80h..9Fh (A0h..FFh are Latin-1, the same numbers as Unicode). 0: undefined.
constexpr std::array<uint16_t, 32> kAnsi1252Low = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Nearest look-alikes for characters without an exact counterpart: code point -> code point
// (looked up again in the target page) or an ASCII character.
struct Fit {
  uint16_t from, to;
};
// One table serves both directions. A target below 80h is used as it stands; a higher one must
// exist in the page being converted to, or the search goes on. ANSI 95h is 2022h, fitted to 00B7h,
// which code page 437 holds at FAh.
constexpr Fit kFits[] = {
    // Latin letters without their marks.
    {0x00C0, 'A'}, {0x00C1, 'A'}, {0x00C2, 'A'}, {0x00C3, 'A'}, {0x00C8, 'E'}, {0x00CA, 'E'},
    {0x00CB, 'E'}, {0x00CC, 'I'}, {0x00CD, 'I'}, {0x00CE, 'I'}, {0x00CF, 'I'}, {0x00D0, 'D'},
    {0x00D2, 'O'}, {0x00D3, 'O'}, {0x00D4, 'O'}, {0x00D5, 'O'}, {0x00D8, 'O'}, {0x00D9, 'U'},
    {0x00DA, 'U'}, {0x00DB, 'U'}, {0x00DD, 'Y'}, {0x00DE, 'T'}, {0x00E3, 'a'}, {0x00F0, 'd'},
    {0x00F5, 'o'}, {0x00F8, 'o'}, {0x00FD, 'y'}, {0x00FE, 't'}, {0x0160, 'S'}, {0x0161, 's'},
    {0x0152, 'O'}, {0x0153, 'o'}, {0x017D, 'Z'}, {0x017E, 'z'}, {0x0178, 'Y'},
    // Signs and punctuation.
    {0x00A4, 'o'}, {0x00A6, '|'}, {0x00A7, 0x15}, {0x00A8, '"'}, {0x00A9, 'c'}, {0x00AD, '-'},
    {0x00AE, 'r'}, {0x00AF, '-'}, {0x00B3, '3'}, {0x00B4, '\''}, {0x00B6, 0x14}, {0x00B8, ','},
    {0x00B9, '1'}, {0x00BE, '_'}, {0x00D7, 'x'}, {0x20AC, 'E'}, {0x201A, ','}, {0x201E, '"'},
    {0x2026, '.'}, {0x2020, '+'}, {0x2021, '+'}, {0x02C6, '^'}, {0x2030, '%'}, {0x2039, '<'},
    {0x203A, '>'}, {0x2018, '\''}, {0x2019, '\''}, {0x201C, '"'}, {0x201D, '"'}, {0x2022, 0x00B7},
    {0x2013, '-'}, {0x2014, '-'}, {0x02DC, '~'}, {0x2122, 'T'},
    // Greek and mathematics of code page 437.
    {0x03B1, 'a'}, {0x0393, 'G'}, {0x03C0, 'p'}, {0x03A3, 'S'}, {0x03C3, 's'}, {0x03C4, 't'},
    {0x03A6, 'F'}, {0x0398, 'T'}, {0x03A9, 'O'}, {0x03B4, 'd'}, {0x221E, '8'}, {0x03C6, 'f'},
    {0x03B5, 'e'}, {0x2229, 'n'}, {0x2261, '='}, {0x2265, '>'}, {0x2264, '<'}, {0x2320, '|'},
    {0x2321, '|'}, {0x2248, '~'}, {0x2219, 0x00B7}, {0x221A, 'v'}, {0x207F, 'n'}, {0x25A0, '#'},
    {0x20A7, 'P'}, {0x2310, 0x00AC},
    // Shades, blocks and lines.
    {0x2591, '#'}, {0x2592, '#'}, {0x2593, '#'}, {0x2588, '#'}, {0x2584, '#'}, {0x258C, '#'},
    {0x2590, '#'}, {0x2580, '#'}, {0x2502, '|'}, {0x2551, '|'}, {0x2500, '-'}, {0x2550, '='},
};

// Takes 0 to 255. The five undefined slots (81h, 8Dh, 8Fh, 90h, 9Dh) give 0, which BestFit turns
// into "_".
constexpr uint16_t AnsiCp(int c) {
  if (c < 0x80) return static_cast<uint16_t>(c);
  if (c < 0xA0) return kAnsi1252Low[static_cast<size_t>(c - 0x80)];
  return static_cast<uint16_t>(c);
}

constexpr uint16_t OemCp(int c) {
  return c < 0x80 ? static_cast<uint16_t>(c) : kOem437[static_cast<size_t>(c - 0x80)];
}

template <typename F>
constexpr int Exact(uint16_t cp, F page) {
  for (int c = 0x80; c < 0x100; ++c) {
    if (page(c) == cp) return c;
  }
  return -1;
}

template <typename F>
constexpr BYTE BestFit(uint16_t cp, F page) {
  // Must come before the search: in the ANSI page, Exact would take 0 for the undefined slot 81h.
  if (cp == 0) return '_';
  if (cp < 0x80) return static_cast<BYTE>(cp);
  const int e = Exact(cp, page);
  if (e >= 0) return static_cast<BYTE>(e);
  for (const Fit& f : kFits) {
    if (f.from == cp) {
      if (f.to < 0x80) return static_cast<BYTE>(f.to);
      const int e2 = Exact(f.to, page);
      if (e2 >= 0) return static_cast<BYTE>(e2);
    }
  }
  // Line-drawing characters: corners and crossings look like "+".
  if (cp >= 0x2500 && cp <= 0x257F) return '+';
  return '_';
}

constexpr std::array<BYTE, 256> MakeAnsiToOem() {
  std::array<BYTE, 256> t{};
  // The lower half is copied without BestFit, which would turn the terminating 0 into "_". The
  // upper half goes byte to code point to byte: ANSI C0h is 00C0h, absent from code page 437, and
  // ends as "A". Such fits do not convert back.
  for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = c < 0x80 ? static_cast<BYTE>(c) : BestFit(AnsiCp(c), OemCp);
  return t;
}

constexpr std::array<BYTE, 256> MakeOemToAnsi() {
  std::array<BYTE, 256> t{};
  // OEM DAh is 250Ch, a corner with neither an exact match nor a fit, so it becomes "+".
  for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = c < 0x80 ? static_cast<BYTE>(c) : BestFit(OemCp(c), AnsiCp);
  return t;
}

constexpr std::array<BYTE, 256> kAnsiToOem = MakeAnsiToOem();
constexpr std::array<BYTE, 256> kOemToAnsi = MakeOemToAnsi();

}  // namespace

BYTE AnsiToOemChar(BYTE c) { return kAnsiToOem[c]; }
BYTE OemToAnsiChar(BYTE c) { return kOemToAnsi[c]; }
// Gives 0 for a byte that code page 1252 leaves undefined.
uint16_t AnsiCodePoint(BYTE c) { return AnsiCp(c); }
uint16_t OemCodePoint(BYTE c) { return OemCp(c); }

// Each byte gives one byte and no other byte maps to 0, so the length stays the same. The target
// needs room for the text and its terminator, and may be the source itself.
void AnsiToOem(LPCSTR source, LPSTR target) {
  size_t i = 0;
  // The cast to BYTE matters: where char is signed, bytes from 80h up would index before the
  // table.
  for (; source[i]; ++i) target[i] = static_cast<char>(kAnsiToOem[static_cast<BYTE>(source[i])]);
  target[i] = '\0';
}

void OemToAnsi(LPCSTR source, LPSTR target) {
  size_t i = 0;
  for (; source[i]; ++i) target[i] = static_cast<char>(kOemToAnsi[static_cast<BYTE>(source[i])]);
  target[i] = '\0';
}

// Goes by length alone: zero bytes are converted like the rest (to zero) and no terminator is
// added.
void AnsiToOemBuff(LPCSTR source, LPSTR target, UINT length) {
  for (UINT i = 0; i < length; ++i) target[i] = static_cast<char>(kAnsiToOem[static_cast<BYTE>(source[i])]);
}

void OemToAnsiBuff(LPCSTR source, LPSTR target, UINT length) {
  for (UINT i = 0; i < length; ++i) target[i] = static_cast<char>(kOemToAnsi[static_cast<BYTE>(source[i])]);
}

// --- Case ----------------------------------------------------------------------------------------------

BYTE AnsiUpperChar(BYTE c) {
  if (c >= 'a' && c <= 'z') return static_cast<BYTE>(c - 32);
  // Small accented letters lie 32 above their capitals. F7h is the division sign, not a letter,
  // and DFh (sharp s) stays outside the range because the page has no capital for it.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<BYTE>(c - 32);
  if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<BYTE>(c - 16);   // s, oe, z caron
  // The capital of FFh sits apart at 9Fh; subtracting 32 would give DFh, the sharp s.
  if (c == 0xFF) return 0x9F;
  return c;
}

BYTE AnsiLowerChar(BYTE c) {
  if (c >= 'A' && c <= 'Z') return static_cast<BYTE>(c + 32);
  // The mirror of AnsiUpperChar; D7h is the multiplication sign and stays as it is.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<BYTE>(c + 32);
  if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<BYTE>(c + 16);
  if (c == 0x9F) return 0xFF;
  return c;
}

LPSTR AnsiUpper(LPSTR text) {
  for (char* p = text; *p; ++p) *p = static_cast<char>(AnsiUpperChar(static_cast<BYTE>(*p)));
  return text;
}

LPSTR AnsiLower(LPSTR text) {
  for (char* p = text; *p; ++p) *p = static_cast<char>(AnsiLowerChar(static_cast<BYTE>(*p)));
  return text;
}

// Changes exactly length bytes in place, going on past zeros, and returns length unchanged.
UINT AnsiUpperBuff(LPSTR text, UINT length) {
  for (UINT i = 0; i < length; ++i) text[i] = static_cast<char>(AnsiUpperChar(static_cast<BYTE>(text[i])));
  return length;
}

UINT AnsiLowerBuff(LPSTR text, UINT length) {
  for (UINT i = 0; i < length; ++i) text[i] = static_cast<char>(AnsiLowerChar(static_cast<BYTE>(text[i])));
  return length;
}

// A character is upper case when lowering it changes it, so digits and signs are neither upper nor
// lower.
BOOL IsCharUpper(char c) { return AnsiLowerChar(static_cast<BYTE>(c)) != static_cast<BYTE>(c); }
BOOL IsCharLower(char c) { return AnsiUpperChar(static_cast<BYTE>(c)) != static_cast<BYTE>(c); }
BOOL IsCharAlpha(char c) {
  const BYTE b = static_cast<BYTE>(c);
  // Sharp s and the two ordinal signs have no other case here, so neither test finds them.
  return IsCharUpper(c) || IsCharLower(c) || b == 0xDF || b == 0xAA || b == 0xBA;
}

namespace internal {
std::string UpperAnsi(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(AnsiUpperChar(static_cast<BYTE>(c)));
  return out;
}
}  // namespace internal

// --- Strings ----------------------------------------------------------------------------------------------

int lstrcmp(LPCSTR a, LPCSTR b) { return std::strcmp(a ? a : "", b ? b : ""); }

// Compares the upper-case forms as unsigned bytes, so accented letters sort after ASCII. Null
// counts as an empty string.
int lstrcmpi(LPCSTR a, LPCSTR b) {
  const BYTE* x = reinterpret_cast<const BYTE*>(a ? a : "");
  const BYTE* y = reinterpret_cast<const BYTE*>(b ? b : "");
  for (;; ++x, ++y) {
    const int cx = AnsiUpperChar(*x), cy = AnsiUpperChar(*y);
    // Testing for a difference first also ends the loop at the shorter string: "abc" against "AB"
    // compares "C" with 0 and gives 1.
    if (cx != cy) return cx < cy ? -1 : 1;
    if (cx == 0) return 0;
  }
}

int lstrlen(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }
// Unlike lstrcmp and lstrlen, this and lstrcat pass their pointers straight on: neither may be
// null, and dst must have room for the result.
LPSTR lstrcpy(LPSTR dst, LPCSTR src) { return std::strcpy(dst, src); }
LPSTR lstrcat(LPSTR dst, LPCSTR src) { return std::strcat(dst, src); }

// --- wsprintf ---------------------------------------------------------------------------------------------------

int wvsprintf(LPSTR out, LPCSTR format, va_list args) {
  // The longest result without its terminator; out may receive up to 1024 bytes.
  constexpr size_t kMax = 1024 - 1;
  std::string r;
  const char* f = format ? format : "";
  va_list ap;
  // Arguments are read from a copy, which leaves the caller's list where it was.
  va_copy(ap, args);
  while (*f && r.size() < kMax) {
    if (*f != '%') {
      r += *f++;
      continue;
    }
    ++f;
    bool left = false, zero = false, alt = false, is_long = false;
    // Flags come in any order. Leading zeros end here, so "%08x" sets zero and leaves 8 as the
    // width.
    for (;; ++f) {
      if (*f == '-') left = true;
      else if (*f == '0') zero = true;
      else if (*f == '#') alt = true;
      else break;
    }
    int width = 0;
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    // -1 means no precision; a bare "." means 0.
    int prec = -1;
    if (*f == '.') {
      ++f;
      prec = 0;
      while (*f >= '0' && *f <= '9') prec = prec * 10 + (*f++ - '0');
    }
    for (;; ++f) {
      if (*f == 'l' || *f == 'L') is_long = true;
      else if (*f == 'F' || *f == 'N' || *f == 'h') {}
      else break;
    }
    // A format that ends inside a field gives type 0 and leaves f on the terminator, so the outer
    // loop stops.
    const char type = *f ? *f++ : '\0';
    std::string body;
    std::string sign;
    bool numeric = true;
    switch (type) {
      case 'd':
      case 'i': {
        // Numbers are fetched as one unsigned int, with or without "l". Without it only the low 16
        // bits count: 40000 prints as -25536 with "%d" and as 40000 with "%ld".
        const unsigned raw = va_arg(ap, unsigned);
        const long v = is_long ? static_cast<long>(static_cast<int32_t>(raw))
                               : static_cast<long>(static_cast<int16_t>(raw & 0xFFFF));
        if (v < 0) sign = "-";
        body = std::to_string(v < 0 ? -v : v);
        break;
      }
      case 'u': {
        const unsigned raw = va_arg(ap, unsigned);
        body = std::to_string(is_long ? raw : (raw & 0xFFFF));
        break;
      }
      case 'x':
      case 'X': {
        const unsigned raw = va_arg(ap, unsigned);
        const unsigned v = is_long ? raw : (raw & 0xFFFF);
        char buf[16];
        std::snprintf(buf, sizeof buf, type == 'x' ? "%x" : "%X", v);
        body = buf;
        // The prefix goes into sign so that zero padding falls behind it; a value of 0 gets none.
        if (alt && v != 0) sign = type == 'x' ? "0x" : "0X";
        break;
      }
      case 'c':
        body = std::string(1, static_cast<char>(va_arg(ap, int)));
        numeric = false;
        break;
      case 's': {
        const char* s = va_arg(ap, const char*);
        body = s ? s : "(null)";
        // The string is copied whole before it is cut, so it must be zero-terminated even with a
        // precision.
        if (prec >= 0 && static_cast<size_t>(prec) < body.size()) body.resize(static_cast<size_t>(prec));
        numeric = false;
        break;
      }
      case '\0': numeric = false; break;
      default:   // "%%" and unknown types give the character itself
        body = std::string(1, type);
        numeric = false;
        break;
    }
    // For numbers the precision is the least count of digits, sign not counted: "%.4d" of -7 gives
    // "-0007".
    if (numeric && prec >= 0 && body.size() < static_cast<size_t>(prec)) {
      body.insert(0, static_cast<size_t>(prec) - body.size(), '0');
    }
    std::string field = sign + body;
    // "-" wins over "0", and text is padded with spaces only. "%05d" of -42 has two places to
    // fill, and the zeros go in after the sign: "-0042".
    if (static_cast<int>(field.size()) < width) {
      const size_t pad = static_cast<size_t>(width) - field.size();
      if (left) field.append(pad, ' ');
      else if (zero && numeric) field.insert(sign.size(), pad, '0');
      else field.insert(0, pad, ' ');
    }
    r += field;
  }
  va_end(ap);
  // The loop checks the size only between fields, so the last one may have run over.
  if (r.size() > kMax) r.resize(kMax);
  // out is first written here, after the arguments have been read, so a "%s" argument may point
  // into out.
  std::memcpy(out, r.c_str(), r.size() + 1);
  return static_cast<int>(r.size());
}

int wsprintf(LPSTR out, LPCSTR format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = wvsprintf(out, format, ap);
  va_end(ap);
  return n;
}

}  // namespace win
