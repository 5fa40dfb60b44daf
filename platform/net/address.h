// IPX addresses: network numbers (4 bytes), nodes (6 bytes) and full addresses with a socket,
// kept as byte arrays in wire order (high byte first), with helpers to print and parse them.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net {

// --- Types ----------------------------------------------------------------------------------

// A network number; 00000000 means "this network" in a destination address.
struct NetworkNumber {
  std::array<uint8_t, 4> b{};   // high byte first

  static constexpr NetworkNumber FromU32(uint32_t v) {
    return {{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
             static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}};
  }
  constexpr uint32_t ToU32() const {
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  }
  constexpr bool IsZero() const { return ToU32() == 0; }
  // As numbers: the order of the bytes high first, without a byte-wise compare.
  friend constexpr bool operator==(const NetworkNumber& a, const NetworkNumber& b) { return a.ToU32() == b.ToU32(); }
  friend constexpr std::strong_ordering operator<=>(const NetworkNumber& a, const NetworkNumber& b) {
    return a.ToU32() <=> b.ToU32();
  }
};

// A node (the station's hardware address on its network).
struct Node {
  std::array<uint8_t, 6> b{};   // high byte first

  static constexpr Node FromU64(uint64_t v) {
    Node n;
    for (int i = 5; i >= 0; --i, v >>= 8) n.b[i] = static_cast<uint8_t>(v);
    return n;
  }
  constexpr uint64_t ToU64() const {
    uint64_t v = 0;
    for (uint8_t x : b) v = (v << 8) | x;
    return v;
  }
  constexpr bool IsBroadcast() const { return ToU64() == 0xFFFF'FFFF'FFFFull; }
  constexpr bool IsZero() const { return ToU64() == 0; }
  friend constexpr bool operator==(const Node& a, const Node& b) { return a.ToU64() == b.ToU64(); }
  friend constexpr std::strong_ordering operator<=>(const Node& a, const Node& b) { return a.ToU64() <=> b.ToU64(); }
};

constexpr Node kBroadcastNode = Node::FromU64(0xFFFF'FFFF'FFFFull);
constexpr NetworkNumber kThisNetwork{};

// A full IPX address: network, node and socket.
struct IpxAddress {
  NetworkNumber network;
  Node node;
  uint16_t socket = 0;
  friend constexpr auto operator<=>(const IpxAddress&, const IpxAddress&) = default;
};

// --- Printing and parsing -------------------------------------------------------------------

std::string Format(const NetworkNumber& n);   // "00000001"
std::string Format(const Node& n);            // "020000000001"
std::string Format(const IpxAddress& a);      // "00000001:020000000001:4000"
std::string FormatSocket(uint16_t socket);    // "4000"

// Hex digits only, exactly 8 / 12 / "8:12:4"; nullopt on anything else.
std::optional<NetworkNumber> ParseNetwork(std::string_view s);
std::optional<Node> ParseNode(std::string_view s);
std::optional<IpxAddress> ParseAddress(std::string_view s);

}  // namespace net
