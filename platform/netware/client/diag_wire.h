// Wire format of the IPX diagnostic exchange (the IPX data on socket 04 56): a station asks
// another for its configuration (the list of its components), then for one component's
// configuration (the LAN driver's description). Our own framing, one request and one answer
// per exchange, each answer carrying the request's id.
//
// Byte order: every field high byte first.
//
//   offset size field
//   0      1    operation: 1 configuration request, 2 configuration answer,
//                          3 component request, 4 component answer
//   1      2    request id (the answer repeats it)
//   configuration request: 3 bytes in all
//   configuration answer:
//   3      1    major version      4  1  minor version
//   5      1    component count n (1 to kDiagMaxComponents)
//   6      n    component types
//   component request:
//   3      1    component offset (index in the component list)
//   component answer:
//   3      1    component offset
//   4      1    result: 0, or FFh for no such component
//   5      1    major version      6  1  minor version
//   7      1    description length d (0 to kDiagMaxDescription)
//   8      d    description text (no NUL)
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nw {

// --- Types ---------------------------------------------------------------------------------

constexpr uint8_t kDiagOpConfigRequest = 1;
constexpr uint8_t kDiagOpConfigAnswer = 2;
constexpr uint8_t kDiagOpComponentRequest = 3;
constexpr uint8_t kDiagOpComponentAnswer = 4;

constexpr size_t kDiagHeaderSize = 3;
constexpr size_t kDiagConfigRequestSize = kDiagHeaderSize;
constexpr size_t kDiagConfigAnswerFixed = 6;
constexpr size_t kDiagComponentRequestSize = 4;
constexpr size_t kDiagComponentAnswerFixed = 8;
constexpr size_t kDiagMaxComponents = 8;
constexpr size_t kDiagMaxDescription = 79;
constexpr size_t kDiagMaxPacket = kDiagComponentAnswerFixed + kDiagMaxDescription;
static_assert(kDiagConfigAnswerFixed + kDiagMaxComponents <= kDiagMaxPacket);
static_assert(kDiagMaxPacket <= 546);   // within one IPX packet's data

struct DiagPacket {
  uint8_t operation = 0;
  uint16_t id = 0;
  uint8_t major = 0, minor = 0;        // answers
  std::vector<uint8_t> components;     // configuration answer
  uint8_t offset = 0;                  // component request and answer
  uint8_t result = 0;                  // component answer
  std::string description;             // component answer
  bool operator==(const DiagPacket&) const = default;
};

enum class DiagDecodeStatus { kOk, kShort, kBadOperation, kBadCount, kBadLength };

// --- Encoding ------------------------------------------------------------------------------
// Appends the packet's bytes (fields past their limits are cut to them).
void EncodeDiag(const DiagPacket& p, std::vector<uint8_t>* out);
// Decodes exactly one packet; trailing bytes are refused (kBadLength).
DiagDecodeStatus DecodeDiag(std::span<const uint8_t> in, DiagPacket* out);

}  // namespace nw
