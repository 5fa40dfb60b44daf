// Helpers for the network tests: packets, and a receiver that logs what arrives.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/net/bytes.h"
#include "platform/net/internetwork.h"
#include "platform/net/ipx_wire.h"

namespace net::testing {

inline IpxAddress Addr(uint32_t network, uint64_t node, uint16_t socket) {
  return {NetworkNumber::FromU32(network), Node::FromU64(node), socket};
}

// A PEP packet from src to dst whose data starts with a 4-byte sequence number.
inline std::vector<uint8_t> Packet(const IpxAddress& dst, const IpxAddress& src, uint32_t seq = 0,
                                   size_t data_len = 16, uint8_t type = kIpxTypePep) {
  std::vector<uint8_t> data(std::max<size_t>(data_len, 4), 0);
  bytes::PutBe32(data, 0, seq);
  IpxHeader h;
  h.packet_type = type;
  h.destination = dst;
  h.source = src;
  return BuildIpxPacket(h, data);
}

struct Arrival {
  std::string machine;
  sim::Nanos at_ns;
  Node source;
  IpxHeader header;
  uint32_t seq;
  bool interrupts_enabled;
};

// Sets a handler on `iface` that appends to `log` (owned by the test).
inline void LogArrivals(Interface* iface, std::vector<Arrival>* log) {
  iface->SetReceiveHandler([log](Interface& i, std::span<const uint8_t> frame, const Node& source) {
    Arrival a{i.machine()->name(), i.machine()->Now(), source, {}, 0, i.machine()->InterruptsEnabled()};
    DecodeIpxHeader(frame, &a.header);
    const auto data = IpxData(frame);
    a.seq = data.size() >= 4 ? bytes::GetBe32(data, 0) : 0;
    log->push_back(a);
  });
}

}  // namespace net::testing
