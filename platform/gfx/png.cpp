// PNG writing and reading with zlib; chunks are assembled byte by byte in network order.
#include "platform/gfx/png.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gfx {
namespace {

constexpr uint8_t kSignature[kPngSignatureBytes] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kColorRgb = 2;

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// The caller must make sure that four bytes exist at `at`. The casts come before the shifts
// because a byte promoted to int could overflow when shifted by 24.
uint32_t Get32(std::span<const uint8_t> in, size_t at) {
  return (static_cast<uint32_t>(in[at]) << 24) | (static_cast<uint32_t>(in[at + 1]) << 16) |
         (static_cast<uint32_t>(in[at + 2]) << 8) | in[at + 3];
}

// The length counts the data alone, but the CRC covers type and data, so `start` is taken after
// the length is written.
void PutChunk(std::vector<uint8_t>& out, const char type[4], std::span<const uint8_t> data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  Put32(out, static_cast<uint32_t>(crc));
}

// `data` is a view into the file's bytes and is valid only as long as they are.
struct Chunk {
  std::string type;
  std::span<const uint8_t> data;
};

// Reads the chunk at `at`, checking its bounds and CRC; advances `at`.
PngStatus NextChunk(std::span<const uint8_t> file, size_t* at, Chunk* out) {
  // 12 is the size of an empty chunk: length, type and CRC. The subtraction cannot wrap, because
  // callers start after a checked signature and `at` moves only past chunks found to fit.
  if (file.size() - *at < 12) return PngStatus::kBadChunk;
  const uint32_t len = Get32(file, *at);
  // Compared by subtraction, so a huge length cannot overflow a sum and pass.
  if (len > file.size() - *at - 12) return PngStatus::kBadChunk;
  const uint8_t* type = file.data() + *at + 4;
  const uLong crc = crc32(0, type, 4 + len);
  if (Get32(file, *at + 8 + len) != static_cast<uint32_t>(crc)) return PngStatus::kBadCrc;
  out->type.assign(reinterpret_cast<const char*>(type), 4);
  out->data = file.subspan(*at + 8, len);
  *at += 12 + len;
  return PngStatus::kOk;
}

// Picks whichever of left (a), above (b) and upper left (c) is nearest to a + b - c. Ties go to a,
// then b, and that order must match the encoder's. With a = 10, b = 20, c = 10 the estimate is 20,
// so b is taken.
uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  if (pb <= pc) return static_cast<uint8_t>(b);
  return static_cast<uint8_t>(c);
}

}  // namespace

std::vector<uint8_t> EncodePng(const Image& image) {
  std::vector<uint8_t> out(kSignature, kSignature + kPngSignatureBytes);
  std::vector<uint8_t> ihdr;
  Put32(ihdr, static_cast<uint32_t>(image.width));
  Put32(ihdr, static_cast<uint32_t>(image.height));
  ihdr.insert(ihdr.end(), {8, kColorRgb, 0, 0, 0});
  PutChunk(out, "IHDR", ihdr);

  // Scanlines, each with filter type 0 (none) in front.
  const size_t row_bytes = static_cast<size_t>(image.width) * 3;
  std::vector<uint8_t> raw;
  // Each row has one filter byte in front: a 2 x 2 image takes (6 + 1) * 2 = 14 bytes.
  raw.reserve((row_bytes + 1) * image.height);
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);
    const uint8_t* row = image.rgb.data() + y * row_bytes;
    raw.insert(raw.end(), row, row + row_bytes);
  }
  // Goes in as the room available and comes back as the bytes used, hence the resize afterwards.
  uLongf packed_len = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_len);
  compress2(packed.data(), &packed_len, raw.data(), static_cast<uLong>(raw.size()), 9);
  packed.resize(packed_len);
  PutChunk(out, "IDAT", packed);
  PutChunk(out, "IEND", {});
  return out;
}

bool WritePng(const std::string& path, const Image& image) {
  const std::vector<uint8_t> bytes = EncodePng(image);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the expression so that the file is closed even after a short write. Its
  // result counts too, as buffered data may fail only then.
  return std::fclose(f) == 0 && ok;
}

PngStatus ReadPngHeader(std::span<const uint8_t> file, PngHeader* out) {
  if (file.size() < kPngSignatureBytes ||
      std::memcmp(file.data(), kSignature, kPngSignatureBytes) != 0)
    return PngStatus::kBadSignature;
  size_t at = kPngSignatureBytes;
  Chunk c;
  if (PngStatus s = NextChunk(file, &at, &c); s != PngStatus::kOk) return s;
  // The exact size matters: the reads below reach byte 12 of the data without further checks.
  if (c.type != "IHDR" || c.data.size() != kPngIhdrBytes) return PngStatus::kBadChunk;
  out->width = Get32(c.data, 0);
  out->height = Get32(c.data, 4);
  out->bit_depth = c.data[8];
  out->color_type = c.data[9];
  out->interlace = c.data[12];
  return PngStatus::kOk;
}

PngStatus DecodePng(std::span<const uint8_t> file, Image* out) {
  PngHeader h;
  if (PngStatus s = ReadPngHeader(file, &h); s != PngStatus::kOk) return s;
  // The size limit keeps the buffers bounded, at about 805 million bytes of scanlines for 16384 x
  // 16384, before anything is allocated from the header.
  if (h.bit_depth != 8 || h.color_type != kColorRgb || h.interlace != 0 || h.width == 0 ||
      h.height == 0 || h.width > 16384 || h.height > 16384)
    return PngStatus::kUnsupported;
  // Starts again after the signature, so IHDR is met a second time and passed over like any chunk
  // that is neither IDAT nor IEND.
  size_t at = kPngSignatureBytes;
  std::vector<uint8_t> packed;
  bool ended = false;
  // Every pass moves at least 12 bytes on, so a file without IEND runs out and returns kBadChunk.
  while (!ended) {
    Chunk c;
    if (PngStatus s = NextChunk(file, &at, &c); s != PngStatus::kOk) return s;
    // One zlib stream may be split over several IDAT chunks at any point, so they are joined
    // before unpacking.
    if (c.type == "IDAT") packed.insert(packed.end(), c.data.begin(), c.data.end());
    if (c.type == "IEND") ended = true;
  }
  const size_t row_bytes = static_cast<size_t>(h.width) * 3;
  std::vector<uint8_t> raw((row_bytes + 1) * h.height);
  uLongf raw_len = static_cast<uLongf>(raw.size());
  // A stream too long for the buffer makes uncompress fail; one too short succeeds with a smaller
  // raw_len, which the second test catches.
  if (uncompress(raw.data(), &raw_len, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
      raw_len != raw.size())
    return PngStatus::kBadData;
  // Decoding goes into a local image, so a bad filter byte in a late row leaves the caller's image
  // as it was.
  Image img(static_cast<int>(h.width), static_cast<int>(h.height));
  for (uint32_t y = 0; y < h.height; ++y) {
    const uint8_t filter = raw[y * (row_bytes + 1)];
    const uint8_t* src = raw.data() + y * (row_bytes + 1) + 1;
    uint8_t* dst = img.rgb.data() + y * row_bytes;
    // Points at the row above as already rebuilt, not as stored, so rows must be decoded from the
    // top down.
    const uint8_t* up = y > 0 ? dst - row_bytes : nullptr;
    for (size_t i = 0; i < row_bytes; ++i) {
      // Three bytes back is the same colour of the pixel to the left. Neighbours outside the
      // picture count as 0.
      const int a = i >= 3 ? dst[i - 3] : 0;
      const int b = up ? up[i] : 0;
      const int c = (up && i >= 3) ? up[i - 3] : 0;
      int v = src[i];
      switch (filter) {
        case 0: break;
        case 1: v += a; break;
        case 2: v += b; break;
        // Added as ints, so the sum does not wrap: 200 and 100 average 150.
        case 3: v += (a + b) / 2; break;
        case 4: v += Paeth(a, b, c); break;
        default: return PngStatus::kBadData;
      }
      // Filters work modulo 256, so the cast keeps the low byte: 250 + 10 gives 4.
      dst[i] = static_cast<uint8_t>(v);
    }
  }
  *out = std::move(img);
  return PngStatus::kOk;
}

}  // namespace gfx
