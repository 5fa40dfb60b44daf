// The pcap capture file format with nanosecond timestamps, written little-endian: a 24-byte
// file header, then per frame a 16-byte record header and the frame's bytes. Frames are
// Ethernet II (link type 1) carrying IPX (EtherType 8137, big-endian on the wire).
//
//   file header          record header          Ethernet II frame
//    0 4 magic A1B23C4D   0 4 seconds            0 6 destination (immediate node)
//    4 2 major 2          4 4 nanoseconds        6 6 source (sending node)
//    6 2 minor 4          8 4 captured length   12 2 EtherType 8137
//    8 4 zone 0          12 4 original length   14 . IPX packet, padded to 60 bytes
//   12 4 sigfigs 0
//   16 4 snap length
//   20 4 link type 1
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/net/address.h"

namespace net {

constexpr size_t kPcapFileHeaderSize = 24;
constexpr size_t kPcapRecordHeaderSize = 16;
constexpr uint32_t kPcapMagicNs = 0xA1B23C4D;
constexpr uint32_t kPcapSnapLength = 65535;
constexpr uint32_t kPcapLinkEthernet = 1;
constexpr size_t kEthernetHeaderSize = 14;
constexpr size_t kEthernetMinFrame = 60;   // without the frame check sequence
constexpr uint16_t kEtherTypeIpx = 0x8137;
static_assert(kEthernetHeaderSize == 6 + 6 + 2);

std::vector<uint8_t> EncodePcapFileHeader();

// A record: header and the Ethernet II frame around the IPX packet.
std::vector<uint8_t> EncodePcapRecord(int64_t calendar_ns, const Node& destination,
                                      const Node& source, std::span<const uint8_t> packet);

}  // namespace net
