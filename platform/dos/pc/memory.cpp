// The 1 MB address space: every access goes byte by byte through the wrapping rules.
#include "platform/dos/pc/memory.h"

#include <algorithm>

namespace dos {

// Keeps the whole address space in one byte vector, sized here and not resized by any method, so
// spans into it keep pointing at live storage while the object exists. Segment:offset accesses are
// built from Read8 and Write8, low byte first, with the offset cut to 16 bits at each step before
// Linear() turns it into an index. The linear accessors mask the address to 20 bits instead, and
// the spans expose the vector directly.
Memory::Memory() : bytes_(kMemoryBytes, 0) {}

uint8_t Memory::Read8(uint16_t seg, uint16_t off) const { return bytes_[Linear(seg, off)]; }

uint16_t Memory::Read16(uint16_t seg, uint16_t off) const {
  // At offset FFFFh the high byte comes from offset 0 of the same segment, not from the next
  // linear byte.
  return static_cast<uint16_t>(Read8(seg, off) |
                               (Read8(seg, static_cast<uint16_t>(off + 1)) << 8));
}

uint32_t Memory::Read32(uint16_t seg, uint16_t off) const {
  return Read16(seg, off) |
         (static_cast<uint32_t>(Read16(seg, static_cast<uint16_t>(off + 2))) << 16);
}

void Memory::Write8(uint16_t seg, uint16_t off, uint8_t v) { bytes_[Linear(seg, off)] = v; }

void Memory::Write16(uint16_t seg, uint16_t off, uint16_t v) {
  Write8(seg, off, static_cast<uint8_t>(v));
  Write8(seg, static_cast<uint16_t>(off + 1), static_cast<uint8_t>(v >> 8));
}

void Memory::Write32(uint16_t seg, uint16_t off, uint32_t v) {
  Write16(seg, off, static_cast<uint16_t>(v));
  Write16(seg, static_cast<uint16_t>(off + 2), static_cast<uint16_t>(v >> 16));
}

FarPtr Memory::ReadFar(uint16_t seg, uint16_t off) const {
  // The initialisers follow the member order of FarPtr, offset first; swapped, they would still
  // compile, as both are 16-bit words.
  return FarPtr{Read16(seg, off), Read16(seg, static_cast<uint16_t>(off + 2))};
}

void Memory::WriteFar(uint16_t seg, uint16_t off, FarPtr p) {
  Write16(seg, off, p.off);
  Write16(seg, static_cast<uint16_t>(off + 2), p.seg);
}

uint8_t Memory::ReadLinear8(uint32_t linear) const { return bytes_[linear & kLinearMask]; }

uint16_t Memory::ReadLinear16(uint32_t linear) const {
  // No segment rule here: the word at 0FFFFh takes its high byte from 10000h, and only at FFFFFh
  // does it wrap to 0.
  return static_cast<uint16_t>(ReadLinear8(linear) | (ReadLinear8(linear + 1) << 8));
}

void Memory::WriteLinear8(uint32_t linear, uint8_t v) { bytes_[linear & kLinearMask] = v; }

void Memory::WriteLinear16(uint32_t linear, uint16_t v) {
  WriteLinear8(linear, static_cast<uint8_t>(v));
  WriteLinear8(linear + 1, static_cast<uint8_t>(v >> 8));
}

std::span<uint8_t> Memory::LinearSpan(uint32_t linear, size_t len) {
  // Masking first keeps the subtraction below from underflowing. For linear FFFF0h and len 32 the
  // span holds 16 bytes.
  linear &= kLinearMask;
  return std::span<uint8_t>(bytes_.data() + linear, std::min<size_t>(len, kMemoryBytes - linear));
}

std::span<const uint8_t> Memory::LinearSpan(uint32_t linear, size_t len) const {
  linear &= kLinearMask;
  return std::span<const uint8_t>(bytes_.data() + linear,
                                  std::min<size_t>(len, kMemoryBytes - linear));
}

// Only the start follows the segment rule: a window running past offset FFFFh goes on into the
// following linear bytes, where WriteBytes would return to offset 0.
std::span<uint8_t> Memory::Span(uint16_t seg, uint16_t off, size_t len) {
  return LinearSpan(Linear(seg, off), len);
}

std::span<const uint8_t> Memory::Span(uint16_t seg, uint16_t off, size_t len) const {
  return LinearSpan(Linear(seg, off), len);
}

void Memory::ReadBytes(uint16_t seg, uint16_t off, std::span<uint8_t> out) const {
  for (size_t i = 0; i < out.size(); ++i) out[i] = Read8(seg, static_cast<uint16_t>(off + i));
}

void Memory::WriteBytes(uint16_t seg, uint16_t off, std::span<const uint8_t> in) {
  for (size_t i = 0; i < in.size(); ++i) Write8(seg, static_cast<uint16_t>(off + i), in[i]);
}

void Memory::Fill(uint16_t seg, uint16_t off, size_t len, uint8_t v) {
  // A len above 64 KB comes round and writes the same segment again.
  for (size_t i = 0; i < len; ++i) Write8(seg, static_cast<uint16_t>(off + i), v);
}

std::string Memory::ReadString(uint16_t seg, uint16_t off, size_t max_len) const {
  std::string s;
  // Without a NUL the result is max_len bytes long, so the limit also ends the scan in a segment
  // that holds none.
  for (size_t i = 0; i < max_len; ++i) {
    uint8_t c = Read8(seg, static_cast<uint16_t>(off + i));
    if (c == 0) break;
    s.push_back(static_cast<char>(c));
  }
  return s;
}

void Memory::WriteString(uint16_t seg, uint16_t off, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i)
    Write8(seg, static_cast<uint16_t>(off + i), static_cast<uint8_t>(s[i]));
  // The NUL takes one byte beyond s.size(), which the destination must have room for.
  Write8(seg, static_cast<uint16_t>(off + s.size()), 0);
}

}  // namespace dos
