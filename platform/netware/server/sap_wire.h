// Wire format of Service Advertising Protocol packets (the IPX data on socket 04 52).
//
// Byte order: every field high byte first.
//
//   offset size field
//   0      2    operation: 1 general query, 2 general response, 3 nearest query,
//                          4 nearest response
//   queries (4 bytes in all):
//   2      2    service type wanted (FFFF: any)
//   responses (2 + 64 * n bytes, n = 1 to 7):
//   2+64k  2    service (object) type
//   4+64k  48   service name, NUL-padded
//   52+64k 4    network
//   56+64k 6    node
//   62+64k 2    socket
//   64+64k 2    intermediate networks (hops); 16 means the service is going down
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/netware/server/bindery.h"

namespace nw {

// --- Types ---------------------------------------------------------------------------------

constexpr uint16_t kSapSocket = 0x0452;
constexpr uint16_t kSapGeneralQuery = 1;
constexpr uint16_t kSapGeneralResponse = 2;
constexpr uint16_t kSapNearestQuery = 3;
constexpr uint16_t kSapNearestResponse = 4;

constexpr size_t kSapOperationSize = 2;
constexpr size_t kSapQuerySize = 4;
constexpr size_t kSapNameSize = 48;
constexpr size_t kSapEntrySize = 64;
constexpr size_t kSapMaxEntries = 7;
constexpr uint16_t kSapHopsDown = 16;        // "going down": remove the service
constexpr uint16_t kSapAnyType = 0xFFFF;

static_assert(2 + kSapNameSize + kNetAddressSize + 2 == kSapEntrySize);
static_assert(kSapOperationSize + kSapMaxEntries * kSapEntrySize == 450);
// One entry with its operation word: the identification packet of a single service.
static_assert(kSapOperationSize + kSapEntrySize == 66);

struct SapEntry {
  uint16_t type = 0;
  std::string name;        // without the NUL padding; at most 47 characters
  NetAddress address;
  uint16_t hops = 0;
  bool operator==(const SapEntry&) const = default;
};

struct SapPacket {
  uint16_t operation = kSapGeneralResponse;
  uint16_t query_type = kSapAnyType;       // queries only
  std::vector<SapEntry> entries;           // responses only, 1 to 7
};

// --- Encoding ------------------------------------------------------------------------------

// Appends the packet's bytes. A response with more than 7 entries or an entry name longer
// than 47 characters is a programmer error (asserted); the name is cut at 47 otherwise.
void EncodeSap(const SapPacket& packet, std::vector<uint8_t>* out);

enum class SapDecodeStatus { kOk, kTooShort, kBadOperation, kBadLength };
// Reads a packet. A response's length must be 2 + 64 * n with n from 1 to 7 (bytes after
// the last whole entry are refused, not ignored); a query must be at least 4 bytes. A name
// ends at its first NUL (bytes after it are ignored).
SapDecodeStatus DecodeSap(std::span<const uint8_t> bytes, SapPacket* out);

}  // namespace nw
