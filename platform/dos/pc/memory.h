// The PC's 1 MB real-mode address space, addressed as segment:offset, holding only what DOS
// programs read or write by address (vector table, BIOS data area, video memory, PSPs, ...).
//
// Byte order: little-endian, as on the PC. A far pointer in memory is its offset word followed
// by its segment word. Every access goes through these functions; nothing casts raw memory to
// host structures.
//
// Address arithmetic: Linear() wraps at 1 MB (20 bits, as an 8086 without A20). A multi-byte
// access at (seg, off) takes its bytes at off, off+1, ... with the offset wrapping inside the
// 64 KB segment, as real-mode word accesses do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// --- Types ---------------------------------------------------------------------------------

// A real-mode far pointer. In memory: offset word, then segment word (both little-endian).
struct FarPtr {
  uint16_t off = 0;
  uint16_t seg = 0;
  friend constexpr bool operator==(const FarPtr&, const FarPtr&) = default;
};

constexpr uint32_t kMemoryBytes = 0x100000;   // 1 MB
constexpr uint32_t kLinearMask = 0xFFFFF;

// Segment:offset to a 20-bit linear address (wraps at 1 MB).
constexpr uint32_t Linear(uint16_t seg, uint16_t off) {
  return ((static_cast<uint32_t>(seg) << 4) + off) & kLinearMask;
}
constexpr uint32_t Linear(FarPtr p) { return Linear(p.seg, p.off); }

// --- The address space -----------------------------------------------------------------------

class Memory {
 public:
  Memory();                               // 1 MB of zeros
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  // Scalar access at seg:off (offset wraps within the segment for multi-byte values).
  uint8_t Read8(uint16_t seg, uint16_t off) const;
  uint16_t Read16(uint16_t seg, uint16_t off) const;
  uint32_t Read32(uint16_t seg, uint16_t off) const;
  void Write8(uint16_t seg, uint16_t off, uint8_t v);
  void Write16(uint16_t seg, uint16_t off, uint16_t v);
  void Write32(uint16_t seg, uint16_t off, uint32_t v);

  // A far pointer stored at seg:off (offset word, then segment word).
  FarPtr ReadFar(uint16_t seg, uint16_t off) const;
  void WriteFar(uint16_t seg, uint16_t off, FarPtr p);

  // Scalar access by linear address (wraps at 1 MB).
  uint8_t ReadLinear8(uint32_t linear) const;
  uint16_t ReadLinear16(uint32_t linear) const;
  void WriteLinear8(uint32_t linear, uint8_t v);
  void WriteLinear16(uint32_t linear, uint16_t v);

  // A window of len bytes starting at seg:off / at a linear address. The span is contiguous
  // host memory; it is shorter than len when it would run past the 1 MB end (callers that
  // must not be cut short check size()).
  std::span<uint8_t> Span(uint16_t seg, uint16_t off, size_t len);
  std::span<const uint8_t> Span(uint16_t seg, uint16_t off, size_t len) const;
  std::span<uint8_t> LinearSpan(uint32_t linear, size_t len);
  std::span<const uint8_t> LinearSpan(uint32_t linear, size_t len) const;

  // Byte blocks and strings (each byte through the segment-wrapping rule above).
  void ReadBytes(uint16_t seg, uint16_t off, std::span<uint8_t> out) const;
  void WriteBytes(uint16_t seg, uint16_t off, std::span<const uint8_t> in);
  void Fill(uint16_t seg, uint16_t off, size_t len, uint8_t v);
  // An ASCIIZ string at seg:off, at most max_len bytes (the terminating NUL is not copied).
  std::string ReadString(uint16_t seg, uint16_t off, size_t max_len = 0xFFFF) const;
  // Writes s and a terminating NUL.
  void WriteString(uint16_t seg, uint16_t off, std::string_view s);

 private:
  std::vector<uint8_t> bytes_;   // kMemoryBytes, zero at power-on
};

}  // namespace dos
