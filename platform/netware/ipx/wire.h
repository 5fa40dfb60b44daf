// IPX addresses and the 30-byte IPX packet header as they travel on the wire, for the
// NetWare driver's own use. Every multi-byte field is big-endian (high byte first).
//
//   offset size field
//   0      2    checksum (FFFFh: none)
//   2      2    length of the whole packet, header included
//   4      1    transport control (hops, routers increment it)
//   5      1    packet type (0 unknown, 4 packet exchange, 5 SPX, ...)
//   6      4    destination network  10  6 destination node  16  2 destination socket
//   18     4    source network       22  6 source node       28  2 source socket
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace nw {

// --- Addresses ------------------------------------------------------------------------------

using NetNumber = std::array<uint8_t, 4>;
using NodeAddr = std::array<uint8_t, 6>;
constexpr NodeAddr kBroadcastNode{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A full internetwork address. `socket` is the wire value (04 52 on the wire is 0x0452).
struct IpxAddress {
  NetNumber network{};
  NodeAddr node{};
  uint16_t socket = 0;
  bool operator==(const IpxAddress&) const = default;
};
constexpr size_t kIpxAddressSize = 12;

// "00000001:00001b123456:0452", for logs and test output.
std::string FormatIpxAddress(const IpxAddress& a);

// The socket word as programs keep it in memory: the two wire bytes in memory order, read
// as a little-endian word (wire 83 D3 is the word 0xD383). Converting twice is the identity.
constexpr uint16_t SocketWordFromWire(uint16_t wire) {
  return static_cast<uint16_t>((wire >> 8) | (wire << 8));
}
constexpr uint16_t SocketWireFromWord(uint16_t word) { return SocketWordFromWire(word); }

// --- Big-endian field access ----------------------------------------------------------------

inline uint16_t GetBe16(std::span<const uint8_t> b, size_t off) {
  return static_cast<uint16_t>((b[off] << 8) | b[off + 1]);
}
inline void PutBe16(std::span<uint8_t> b, size_t off, uint16_t v) {
  b[off] = static_cast<uint8_t>(v >> 8);
  b[off + 1] = static_cast<uint8_t>(v);
}

// 12 bytes: network, node, socket.
void EncodeIpxAddress(const IpxAddress& a, std::span<uint8_t> out);
IpxAddress DecodeIpxAddress(std::span<const uint8_t> in);

// --- The IPX header -------------------------------------------------------------------------

constexpr size_t kIpxHeaderSize = 30;
constexpr size_t kIpxMaxPacket = 576;     // header included, the size the driver announces
constexpr uint16_t kIpxNoChecksum = 0xFFFF;

constexpr size_t kIpxOffChecksum = 0;
constexpr size_t kIpxOffLength = 2;
constexpr size_t kIpxOffTransportControl = 4;
constexpr size_t kIpxOffPacketType = 5;
constexpr size_t kIpxOffDest = 6;
constexpr size_t kIpxOffSource = 18;
static_assert(kIpxOffDest + kIpxAddressSize == kIpxOffSource);
static_assert(kIpxOffSource + kIpxAddressSize == kIpxHeaderSize);

constexpr uint8_t kIpxTypeUnknown = 0;
constexpr uint8_t kIpxTypePacketExchange = 4;
constexpr uint8_t kIpxTypeSpx = 5;

struct IpxHeader {
  uint16_t checksum = kIpxNoChecksum;
  uint16_t length = kIpxHeaderSize;
  uint8_t transport_control = 0;
  uint8_t packet_type = 0;
  IpxAddress dest;
  IpxAddress source;
};

// Writes the header into the first 30 bytes of `out` (which must hold them).
void EncodeIpxHeader(const IpxHeader& h, std::span<uint8_t> out);
// Reads the first 30 bytes; false when fewer are given.
bool DecodeIpxHeader(std::span<const uint8_t> in, IpxHeader* out);

}  // namespace nw
