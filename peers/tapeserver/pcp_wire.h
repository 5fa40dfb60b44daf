// The packet transfer's header fields as they travel: 16 bytes after the 42 bytes of an SPX
// header (control messages) or after a 30-byte IPX header and 12 zero bytes (data packets),
// so that both kinds of packet carry them at offset 42 of the packet. Little-endian.
//
//   offset size field (offsets within the 16 bytes; packet offset = 42 + offset)
//   0      2    version 0x0120
//   2      2    total: packets x packet size (Prepare-to-Receive; 0 elsewhere)
//   4      2    byte count of the buffer (Prepare-to-Receive; 0 elsewhere)
//   6      2    buffer sequence (Prepare-to-Receive and data packets)
//   8      2    Prepare-to-Receive: expected time per packet in ms; data: offset in the buffer
//   10     4    packet mask, bit i for packet i: all (Prepare), own bit (data), received (mask)
//   14     2    flags: Prepare: stream flags (1 end of stream, 2 not stream data);
//                      Get-Received-Mask: 4 network dynamics changed
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tapeserver {

constexpr uint16_t kPcpVersion = 0x0120;
constexpr size_t kPcpFieldsSize = 16;
constexpr size_t kPcpHeadSize = 58;              // the fields' end, counted from the packet's start
constexpr size_t kPcpIpxPad = 12;                // zero bytes between an IPX header and the fields
constexpr size_t kPcpMaxPackets = 32;            // one mask bit per packet
constexpr size_t kPcpMaxPiece = 16384;           // the most bytes one buffer carries

constexpr uint16_t kStreamFlagEnd = 1;           // end of stream
constexpr uint16_t kStreamFlagNotData = 2;       // the buffer is not stream data
constexpr uint16_t kPcpFlagDynamics = 4;         // Get-Received-Mask: network dynamics changed

static_assert(kPcpHeadSize == 30 + kPcpIpxPad + kPcpFieldsSize);
static_assert(kPcpHeadSize == 42 + kPcpFieldsSize);

struct PcpFields {
  uint16_t version = kPcpVersion;
  uint16_t total = 0;
  uint16_t byte_count = 0;
  uint16_t sequence = 0;
  uint16_t time_or_offset = 0;
  uint32_t mask = 0;
  uint16_t flags = 0;
};

inline void PcpEncode(const PcpFields& f, std::span<uint8_t> out) {
  auto put16 = [&](size_t off, uint16_t v) {
    out[off] = static_cast<uint8_t>(v);
    out[off + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(0, f.version);
  put16(2, f.total);
  put16(4, f.byte_count);
  put16(6, f.sequence);
  put16(8, f.time_or_offset);
  put16(10, static_cast<uint16_t>(f.mask));
  put16(12, static_cast<uint16_t>(f.mask >> 16));
  put16(14, f.flags);
}

inline PcpFields PcpDecode(std::span<const uint8_t> in) {
  auto get16 = [&](size_t off) {
    return static_cast<uint16_t>(in[off] | (in[off + 1] << 8));
  };
  PcpFields f;
  f.version = get16(0);
  f.total = get16(2);
  f.byte_count = get16(4);
  f.sequence = get16(6);
  f.time_or_offset = get16(8);
  f.mask = get16(10) | (static_cast<uint32_t>(get16(12)) << 16);
  f.flags = get16(14);
  return f;
}

// The low `packets` bits.
constexpr uint32_t PcpFullMask(size_t packets) {
  return packets >= 32 ? 0xFFFFFFFFu : ((uint32_t{1} << packets) - 1);
}

}  // namespace tapeserver
