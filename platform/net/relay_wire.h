// The relay's datagram over UDP: a 24-byte header, big-endian, then for frames the IPX packet.
//
//   offset size field
//        0    4 magic        4B 56 52 4C ("KVRL")
//        4    1 version      1
//        5    1 kind         1 join, 2 joined, 3 refused, 4 leave, 5 frame
//        6    2 reserved     0
//        8    4 network
//       12    6 node         join/joined/refused/leave: the member's node
//                            frame: the immediate destination (FFFFFFFFFFFF: broadcast)
//       18    6 source       frame: the last hop's node; zero otherwise
//       24    . IPX packet   frame only
//
// A member joins with (network, node) and is admitted with "joined" or turned away with
// "refused". Frames from a member must carry a source the member has joined from the same
// UDP endpoint; the relay drops others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/net/address.h"

namespace net {

constexpr size_t kRelayHeaderSize = 24;
constexpr uint32_t kRelayMagic = 0x4B56524C;
constexpr uint8_t kRelayVersion = 1;
constexpr size_t kRelayMaxDatagram = kRelayHeaderSize + 65535;
static_assert(kRelayHeaderSize == 4 + 1 + 1 + 2 + 4 + 6 + 6);

enum class RelayKind : uint8_t { kJoin = 1, kJoined = 2, kRefused = 3, kLeave = 4, kFrame = 5 };

struct RelayMessage {
  RelayKind kind = RelayKind::kFrame;
  NetworkNumber network;
  Node node;
  Node source;
  std::span<const uint8_t> packet;   // frames: points into the decoded datagram
};

std::vector<uint8_t> EncodeRelay(const RelayMessage& m);
// false on a short datagram, a wrong magic or version, or an unknown kind.
bool DecodeRelay(std::span<const uint8_t> datagram, RelayMessage* m);

}  // namespace net
