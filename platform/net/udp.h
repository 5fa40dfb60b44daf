// Host UDP sockets for the relay and its members (IPv4): endpoints, resolving "host:port",
// sending, and receiving with a timeout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace net::udp {

struct Endpoint {
  uint32_t ipv4 = 0;   // host byte order
  uint16_t port = 0;
  friend auto operator<=>(const Endpoint&, const Endpoint&) = default;
};

std::string Format(const Endpoint& e);                          // "127.0.0.1:4000"
// "host:port" with a numeric port; host is a dotted address or a name. false when bad.
bool Resolve(const std::string& host_port, Endpoint* out);

int OpenBound(const Endpoint& local);                           // -1 on failure
bool LocalEndpoint(int fd, Endpoint* out);
bool SendTo(int fd, const Endpoint& to, std::span<const uint8_t> datagram);
// Waits up to timeout_ms for a datagram: its size, 0 on timeout, -1 on error.
long ReceiveFrom(int fd, std::span<uint8_t> buffer, Endpoint* from, int timeout_ms);
void Close(int fd);

}  // namespace net::udp
