// PNG files of an Image: 8-bit RGB, no interlace, compressed with zlib; and a reader of the
// same kind of file, for checking pictures the system wrote.
//
// File layout (all integers big-endian): the 8-byte signature, then chunks of
// length (4) | type (4) | data | CRC-32 over type and data (4): IHDR, IDAT, IEND.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/gfx/image.h"

namespace gfx {

constexpr size_t kPngSignatureBytes = 8;
constexpr size_t kPngIhdrBytes = 13;   // width 4, height 4, depth, colour type, compression,
                                       // filter, interlace: 1 each

// --- Writing -----------------------------------------------------------------------------
std::vector<uint8_t> EncodePng(const Image& image);
// Writes the file; false when it cannot be written.
bool WritePng(const std::string& path, const Image& image);

// --- Reading -------------------------------------------------------------------------------
enum class PngStatus { kOk, kBadSignature, kBadChunk, kBadCrc, kUnsupported, kBadData };

struct PngHeader {
  uint32_t width = 0, height = 0;
  uint8_t bit_depth = 0, color_type = 0, interlace = 0;
};

// Checks the signature and the IHDR chunk (with its CRC).
PngStatus ReadPngHeader(std::span<const uint8_t> file, PngHeader* out);
// Decodes an 8-bit RGB, non-interlaced file (every filter type), checking every chunk's CRC.
PngStatus DecodePng(std::span<const uint8_t> file, Image* out);

}  // namespace gfx
