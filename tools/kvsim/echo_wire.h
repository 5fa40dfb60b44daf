// The echo datagram of kvsim's scenarios, the data of an IPX packet (type 4) to the echo
// socket; big-endian, padded with zeros to kEchoDataSize bytes.
//
//   offset size field
//        0    2 kind      1 request, 2 reply
//        2    2 reserved  0
//        4    4 sequence  the request's number, copied into the reply
//        8    8 sent_ns   the requester's clock at sending, copied into the reply
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/net/bytes.h"

namespace kvsim {

constexpr size_t kEchoDataSize = 64;
constexpr size_t kEchoFieldsSize = 16;
static_assert(kEchoFieldsSize <= kEchoDataSize);
constexpr uint16_t kEchoRequest = 1;
constexpr uint16_t kEchoReply = 2;

struct EchoMessage {
  uint16_t kind = kEchoRequest;
  uint32_t sequence = 0;
  uint64_t sent_ns = 0;
};

inline std::vector<uint8_t> EncodeEcho(const EchoMessage& m) {
  std::vector<uint8_t> d(kEchoDataSize, 0);
  net::bytes::PutBe16(d, 0, m.kind);
  net::bytes::PutBe32(d, 4, m.sequence);
  net::bytes::PutBe64(d, 8, m.sent_ns);
  return d;
}

inline bool DecodeEcho(std::span<const uint8_t> d, EchoMessage* m) {
  if (d.size() < kEchoFieldsSize) return false;
  m->kind = net::bytes::GetBe16(d, 0);
  m->sequence = net::bytes::GetBe32(d, 4);
  m->sent_ns = net::bytes::GetBe64(d, 8);
  return m->kind == kEchoRequest || m->kind == kEchoReply;
}

}  // namespace kvsim
