// Big- and little-endian byte access over spans, for the wire formats of this folder: values
// are assembled byte by byte, never by casting a buffer to a host structure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace net::bytes {

inline uint16_t GetBe16(std::span<const uint8_t> p, size_t at) {
  return static_cast<uint16_t>(p[at] << 8 | p[at + 1]);
}
inline uint32_t GetBe32(std::span<const uint8_t> p, size_t at) {
  return uint32_t{p[at]} << 24 | uint32_t{p[at + 1]} << 16 | uint32_t{p[at + 2]} << 8 | p[at + 3];
}
inline uint64_t GetBe64(std::span<const uint8_t> p, size_t at) {
  return uint64_t{GetBe32(p, at)} << 32 | GetBe32(p, at + 4);
}
inline void PutBe16(std::span<uint8_t> p, size_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v >> 8);
  p[at + 1] = static_cast<uint8_t>(v);
}
inline void PutBe32(std::span<uint8_t> p, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void PutBe64(std::span<uint8_t> p, size_t at, uint64_t v) {
  PutBe32(p, at, static_cast<uint32_t>(v >> 32));
  PutBe32(p, at + 4, static_cast<uint32_t>(v));
}
inline void PutLe16(std::span<uint8_t> p, size_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v);
  p[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(std::span<uint8_t> p, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace net::bytes
