/*
 * Turns IPX network numbers, nodes, sockets and full addresses into upper-case hex text and back.
 * Printing ends in Hex and parsing in ParseHex, templates that take their length from the byte
 * array, so the same code serves 2, 4 and 6 bytes. A parser gives nullopt unless the whole string
 * fits its form.
 */
#include "platform/net/address.h"

#include <cstdio>

namespace net {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

template <size_t N>
std::string Hex(const std::array<uint8_t, N>& bytes) {
  std::string s;
  s.reserve(2 * N);
  for (uint8_t x : bytes) {
    s.push_back(kHex[x >> 4]);
    s.push_back(kHex[x & 15]);
  }
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The exact length check comes first, so the loop can index s without further tests. A bad digit
// returns false with earlier bytes of out already written, so callers must drop the result.
template <size_t N>
bool ParseHex(std::string_view s, std::array<uint8_t, N>* out) {
  if (s.size() != 2 * N) return false;
  for (size_t i = 0; i < N; ++i) {
    const int hi = HexDigit(s[2 * i]), lo = HexDigit(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    (*out)[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

}  // namespace

std::string Format(const NetworkNumber& n) { return Hex(n.b); }
std::string Format(const Node& n) { return Hex(n.b); }

std::string FormatSocket(uint16_t socket) {
  const std::array<uint8_t, 2> b{static_cast<uint8_t>(socket >> 8), static_cast<uint8_t>(socket)};
  return Hex(b);
}

std::string Format(const IpxAddress& a) {
  return Format(a.network) + ":" + Format(a.node) + ":" + FormatSocket(a.socket);
}

std::optional<NetworkNumber> ParseNetwork(std::string_view s) {
  NetworkNumber n;
  if (!ParseHex(s, &n.b)) return std::nullopt;
  return n;
}

std::optional<Node> ParseNode(std::string_view s) {
  Node n;
  if (!ParseHex(s, &n.b)) return std::nullopt;
  return n;
}

std::optional<IpxAddress> ParseAddress(std::string_view s) {
  // The length, 26, is tested first so that s[8] and s[21] exist when they are read.
  if (s.size() != 8 + 1 + 12 + 1 + 4 || s[8] != ':' || s[21] != ':') return std::nullopt;
  IpxAddress a;
  std::array<uint8_t, 2> sock{};
  if (!ParseHex(s.substr(0, 8), &a.network.b) || !ParseHex(s.substr(9, 12), &a.node.b) ||
      !ParseHex(s.substr(22, 4), &sock))
    return std::nullopt;
  a.socket = static_cast<uint16_t>(sock[0] << 8 | sock[1]);
  return a;
}

}  // namespace net
