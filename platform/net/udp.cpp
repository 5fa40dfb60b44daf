/*
 * Wraps IPv4 datagram sockets behind plain file descriptors and an Endpoint kept in host byte
 * order. Two converters swap the byte order between Endpoint and sockaddr_in, and resolving,
 * binding, sending and receiving all go through them. A caller opens a bound descriptor, may ask
 * which local endpoint it got, sends and receives on it, and closes it at the end. No state is
 * kept here between calls.
 */
#include "platform/net/udp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace net::udp {

namespace {

sockaddr_in ToSockaddr(const Endpoint& e) {
  sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons(e.port);
  sa.sin_addr.s_addr = htonl(e.ipv4);
  return sa;
}

Endpoint FromSockaddr(const sockaddr_in& sa) {
  return Endpoint{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

}  // namespace

std::string Format(const Endpoint& e) {
  return std::to_string(e.ipv4 >> 24) + "." + std::to_string((e.ipv4 >> 16) & 255) + "." +
         std::to_string((e.ipv4 >> 8) & 255) + "." + std::to_string(e.ipv4 & 255) + ":" +
         std::to_string(e.port);
}

bool Resolve(const std::string& host_port, Endpoint* out) {
  const size_t colon = host_port.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  const std::string host = host_port.substr(0, colon);
  const std::string port_text = host_port.substr(colon + 1);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The whole text has to be consumed: "4000x" stops at the x and is refused, and "70000" parses
  // but exceeds 65535.
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535 ||
      port_text.empty())
    return false;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) return false;
  sockaddr_in sa;
  // Only the first result is used, and it is copied out because freeaddrinfo releases the memory
  // it lies in.
  std::memcpy(&sa, res->ai_addr, sizeof sa);
  freeaddrinfo(res);
  *out = FromSockaddr(sa);
  // getaddrinfo was given no service, so the port it left in the address carries nothing and is
  // replaced by the parsed one.
  out->port = static_cast<uint16_t>(port);
  return true;
}

int OpenBound(const Endpoint& local) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in sa = ToSockaddr(local);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Needed after binding to port 0, when the system picks the port.
bool LocalEndpoint(int fd, Endpoint* out) {
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return false;
  *out = FromSockaddr(sa);
  return true;
}

bool SendTo(int fd, const Endpoint& to, std::span<const uint8_t> datagram) {
  const sockaddr_in sa = ToSockaddr(to);
  for (;;) {
    const ssize_t n = sendto(fd, datagram.data(), datagram.size(), 0,
                             reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (n >= 0) return static_cast<size_t>(n) == datagram.size();
    // A signal that interrupts the call before anything is sent leads to another try with the same
    // datagram.
    if (errno != EINTR) return false;
  }
}

long ReceiveFrom(int fd, std::span<uint8_t> buffer, Endpoint* from, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  const int r = poll(&p, 1, timeout_ms);
  if (r == 0) return 0;
  // An interrupted wait counts as a timeout, so 0 can come back before timeout_ms has passed.
  if (r < 0) return errno == EINTR ? 0 : -1;
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  const ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), 0,
                             reinterpret_cast<sockaddr*>(&sa), &len);
  if (n < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;
  *from = FromSockaddr(sa);
  return static_cast<long>(n);
}

void Close(int fd) {
  if (fd >= 0) close(fd);
}

}  // namespace net::udp
