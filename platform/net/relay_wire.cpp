/*
 * Packs a relay message into one UDP datagram and unpacks it again. Both directions use the same
 * fixed offsets, so a layout change has to be made in both. Decoding checks before it writes, so a
 * rejected datagram leaves the message untouched.
 */
#include "platform/net/relay_wire.h"

#include <algorithm>

#include "platform/net/bytes.h"

namespace net {

std::vector<uint8_t> EncodeRelay(const RelayMessage& m) {
  const bool frame = m.kind == RelayKind::kFrame;
  // The zero fill also sets the reserved bytes 6 and 7. A packet given with any kind but kFrame is
  // left out.
  std::vector<uint8_t> d(kRelayHeaderSize + (frame ? m.packet.size() : 0), 0);
  bytes::PutBe32(d, 0, kRelayMagic);
  d[4] = kRelayVersion;
  d[5] = static_cast<uint8_t>(m.kind);
  std::copy(m.network.b.begin(), m.network.b.end(), d.begin() + 8);
  std::copy(m.node.b.begin(), m.node.b.end(), d.begin() + 12);
  std::copy(m.source.b.begin(), m.source.b.end(), d.begin() + 18);
  if (frame) std::copy(m.packet.begin(), m.packet.end(), d.begin() + kRelayHeaderSize);
  return d;
}

bool DecodeRelay(std::span<const uint8_t> d, RelayMessage* m) {
  if (d.size() < kRelayHeaderSize || bytes::GetBe32(d, 0) != kRelayMagic || d[4] != kRelayVersion)
    return false;
  if (d[5] < static_cast<uint8_t>(RelayKind::kJoin) || d[5] > static_cast<uint8_t>(RelayKind::kFrame))
    return false;
  m->kind = static_cast<RelayKind>(d[5]);
  std::copy_n(d.begin() + 8, 4, m->network.b.begin());
  std::copy_n(d.begin() + 12, 6, m->node.b.begin());
  std::copy_n(d.begin() + 18, 6, m->source.b.begin());
  // Nothing is copied: the packet view is valid only as long as the storage behind d.
  m->packet = m->kind == RelayKind::kFrame ? d.subspan(kRelayHeaderSize) : std::span<const uint8_t>{};
  return true;
}

}  // namespace net
