// The IPX packet on the wire: a 30-byte header followed by data, every field high byte
// first (big-endian). Encode and decode work on byte spans field by field.
//
//   offset size field
//        0    2 checksum            FFFF (no checksum)
//        2    2 length              header and data, in bytes
//        4    1 transport control   routers passed so far (hops)
//        5    1 packet type         0 unknown, 1 RIP, 4 PEP (IPX), 5 SPX, 17 NCP
//        6    4 destination network (00000000: the sender's own network)
//       10    6 destination node    (FFFFFFFFFFFF: every node of the network)
//       16    2 destination socket
//       18    4 source network
//       22    6 source node
//       28    2 source socket
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/net/address.h"

namespace net {

// --- Sizes and constants --------------------------------------------------------------------

constexpr size_t kIpxHeaderSize = 30;
constexpr size_t kIpxDefaultMaxPacket = 576;   // header and data, the classic IPX limit
constexpr uint16_t kIpxNoChecksum = 0xFFFF;
constexpr uint8_t kIpxMaxHops = 16;            // a router drops a packet reaching this count

constexpr size_t kIpxOffChecksum = 0;
constexpr size_t kIpxOffLength = 2;
constexpr size_t kIpxOffTransportControl = 4;
constexpr size_t kIpxOffPacketType = 5;
constexpr size_t kIpxOffDestination = 6;
constexpr size_t kIpxOffSource = 18;
constexpr size_t kIpxAddressSize = 12;         // network, node, socket
static_assert(kIpxOffSource + kIpxAddressSize == kIpxHeaderSize);
static_assert(kIpxOffDestination + kIpxAddressSize == kIpxOffSource);

enum IpxPacketType : uint8_t {
  kIpxTypeUnknown = 0,
  kIpxTypeRip = 1,
  kIpxTypeEcho = 2,
  kIpxTypeError = 3,
  kIpxTypePep = 4,
  kIpxTypeSpx = 5,
  kIpxTypeNcp = 17,
};

// --- The header as plain values -------------------------------------------------------------

struct IpxHeader {
  uint16_t checksum = kIpxNoChecksum;
  uint16_t length = kIpxHeaderSize;
  uint8_t transport_control = 0;
  uint8_t packet_type = kIpxTypePep;
  IpxAddress destination;
  IpxAddress source;
};

// --- Encoding and decoding ------------------------------------------------------------------

// Writes the header into out[0..30). out must hold at least kIpxHeaderSize bytes.
void EncodeIpxHeader(const IpxHeader& h, std::span<uint8_t> out);

// Reads the header from the first 30 bytes; false when fewer bytes are given.
bool DecodeIpxHeader(std::span<const uint8_t> in, IpxHeader* h);

// A whole packet: the header (its length field set from the data) and the data.
std::vector<uint8_t> BuildIpxPacket(IpxHeader h, std::span<const uint8_t> data);

// Data of a packet (bytes after the header, up to the length field); empty if malformed.
std::span<const uint8_t> IpxData(std::span<const uint8_t> packet);

// Single fields in place, for routers.
inline uint8_t IpxTransportControl(std::span<const uint8_t> p) { return p[kIpxOffTransportControl]; }
inline void SetIpxTransportControl(std::span<uint8_t> p, uint8_t tc) { p[kIpxOffTransportControl] = tc; }

}  // namespace net
