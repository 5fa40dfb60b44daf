// Service Advertising Protocol packets: encode and decode.
#include "platform/netware/server/sap_wire.h"

#include <algorithm>
#include <cassert>

namespace nw {
namespace {

// Translates SAP packets between structs and bytes, with Put16 and Get16 handling the
// high-byte-first words. EncodeSap appends to the caller's buffer, while DecodeSap builds a local
// packet and assigns it to the output only on success, so a refused packet leaves the output
// unchanged. Both branch on the operation word: queries carry a type, responses carry fixed-size
// entries.
void Put16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

void EncodeSap(const SapPacket& packet, std::vector<uint8_t>* out) {
  Put16(out, packet.operation);
  if (packet.operation == kSapGeneralQuery || packet.operation == kSapNearestQuery) {
    Put16(out, packet.query_type);
    return;
  }
  assert(packet.entries.size() <= kSapMaxEntries);
  for (const SapEntry& e : packet.entries) {
    Put16(out, e.type);
    uint8_t name[kSapNameSize] = {};
    // Copying at most 47 bytes into the zeroed field always leaves a closing NUL.
    const size_t n = std::min(e.name.size(), kSapNameSize - 1);
    assert(e.name.size() <= kSapNameSize - 1);
    std::copy_n(e.name.begin(), n, name);
    out->insert(out->end(), name, name + kSapNameSize);
    uint8_t addr[kNetAddressSize];
    EncodeNetAddress(e.address, addr);
    out->insert(out->end(), addr, addr + kNetAddressSize);
    Put16(out, e.hops);
  }
}

SapDecodeStatus DecodeSap(std::span<const uint8_t> bytes, SapPacket* out) {
  if (bytes.size() < kSapOperationSize) return SapDecodeStatus::kTooShort;
  SapPacket p;
  p.operation = Get16(bytes.data());
  switch (p.operation) {
    case kSapGeneralQuery:
    case kSapNearestQuery:
      // Longer queries pass, and their extra bytes are not read.
      if (bytes.size() < kSapQuerySize) return SapDecodeStatus::kTooShort;
      p.query_type = Get16(bytes.data() + 2);
      break;
    case kSapGeneralResponse:
    case kSapNearestResponse: {
      const size_t body = bytes.size() - kSapOperationSize;
      // Checked apart because zero would pass the multiple-of-64 test below.
      if (body == 0) return SapDecodeStatus::kTooShort;
      // For example, 130 bytes leave a body of 128, two entries; 514 bytes would make eight and
      // are refused.
      if (body % kSapEntrySize != 0 || body / kSapEntrySize > kSapMaxEntries)
        return SapDecodeStatus::kBadLength;
      for (size_t k = 0; k < body / kSapEntrySize; ++k) {
        const uint8_t* e = bytes.data() + kSapOperationSize + k * kSapEntrySize;
        SapEntry entry;
        entry.type = Get16(e);
        const uint8_t* name = e + 2;
        // The search stops after 47 bytes, so a field without a NUL yields a 47-character name and
        // the last byte is never taken.
        const uint8_t* end = std::find(name, name + kSapNameSize - 1, uint8_t{0});
        entry.name.assign(name, end);
        entry.address = DecodeNetAddress(e + 2 + kSapNameSize);
        // Hops sit at 2 + 48 + 12 = 62, the entry's last two bytes.
        entry.hops = Get16(e + 2 + kSapNameSize + kNetAddressSize);
        p.entries.push_back(std::move(entry));
      }
      break;
    }
    default:
      return SapDecodeStatus::kBadOperation;
  }
  *out = std::move(p);
  return SapDecodeStatus::kOk;
}

}  // namespace nw
