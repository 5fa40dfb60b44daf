// The SZDD compressed-file format that the distribution disks carry (FILE.EX_ for FILE.EXE).
//
// Byte order: little endian. Header (14 bytes):
//   0  4  magic 53 5A 44 44 ("SZDD")
//   4  4  magic 88 F0 27 33
//   8  1  compression mode, 41h ('A'): the only one, LZSS below
//   9  1  the character the compressed name replaced by '_' (0 when unknown)
//  10  4  the expanded length in bytes
// Body: groups of one control byte and eight items, the low bit first. A set bit is a literal
// byte; a clear bit is a back-reference of two bytes b0 b1: window position
// b0 | (b1 & F0h) << 4, length (b1 & 0Fh) + 3. The window is 4,096 bytes, filled with blanks
// at the start; output bytes enter it from position 4,080 on, wrapping. A back-reference copies
// byte by byte, so it may overlap the bytes it is writing. The body ends with the file; the
// expansion stops there (a last group may be short).
#pragma once

#include <cstddef>
#include <cstdint>

namespace win::szdd {

constexpr uint8_t kMagic[8] = {0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33};
constexpr size_t kHeaderSize = 14;
constexpr uint8_t kModeLzss = 0x41;
constexpr size_t kWindowSize = 4096;
constexpr size_t kWindowStart = 4096 - 16;   // where the first output byte goes
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 18;
constexpr uint8_t kWindowFill = 0x20;

static_assert(sizeof(kMagic) + 1 + 1 + 4 == kHeaderSize);
static_assert(kMaxMatch == kMinMatch + 15);

}  // namespace win::szdd
