// The SPX packet header as it travels on the wire: the 30-byte IPX header (packet type 5)
// followed by 12 bytes of SPX fields, every multi-byte field big-endian (high byte first).
//
//   offset size field
//   0      30   IPX header
//   30     1    connection control (80h system, 40h send acknowledge, 20h attention,
//               10h end of message)
//   31     1    datastream type (FEh termination, FFh its acknowledgement, else the user's)
//   32     2    source connection id       34  2  destination connection id (FFFFh: none yet)
//   36     2    sequence number            38  2  acknowledge number
//   40     2    allocation number
//   42     ...  data, at most 534 bytes
//
// Sequence numbers count data packets (system packets carry the current number but use
// none); the acknowledge number is the next sequence the sender of it expects; the
// allocation number is the last sequence it can take (its free listen blocks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/netware/ipx/wire.h"

namespace nw {

constexpr size_t kSpxHeaderSize = 42;
constexpr size_t kSpxMaxData = 534;
constexpr size_t kSpxMaxPacket = kSpxHeaderSize + kSpxMaxData;
static_assert(kSpxMaxPacket == kIpxMaxPacket);

constexpr size_t kSpxOffConnectionControl = 30;
constexpr size_t kSpxOffDatastreamType = 31;
constexpr size_t kSpxOffSourceConnection = 32;
constexpr size_t kSpxOffDestConnection = 34;
constexpr size_t kSpxOffSequence = 36;
constexpr size_t kSpxOffAcknowledge = 38;
constexpr size_t kSpxOffAllocation = 40;
static_assert(kSpxOffConnectionControl == kIpxHeaderSize);
static_assert(kSpxOffAllocation + 2 == kSpxHeaderSize);

// Connection control bits.
constexpr uint8_t kSpxSystemPacket = 0x80;
constexpr uint8_t kSpxSendAck = 0x40;
constexpr uint8_t kSpxAttention = 0x20;
constexpr uint8_t kSpxEndOfMessage = 0x10;
constexpr uint8_t kSpxUserControlBits = kSpxAttention | kSpxEndOfMessage;

// Datastream types the protocol itself uses.
constexpr uint8_t kSpxTerminate = 0xFE;
constexpr uint8_t kSpxTerminateAck = 0xFF;

constexpr uint16_t kSpxNoConnection = 0xFFFF;

struct SpxHeader {
  IpxHeader ipx;
  uint8_t connection_control = 0;
  uint8_t datastream_type = 0;
  uint16_t source_connection = 0;
  uint16_t dest_connection = kSpxNoConnection;
  uint16_t sequence = 0;
  uint16_t acknowledge = 0;
  uint16_t allocation = 0;
};

// Writes the first 42 bytes of `out` (which must hold them).
void EncodeSpxHeader(const SpxHeader& h, std::span<uint8_t> out);
// Reads the first 42 bytes; false when fewer are given.
bool DecodeSpxHeader(std::span<const uint8_t> in, SpxHeader* out);

// Sequence arithmetic modulo 2^16: a before b.
constexpr bool SeqBefore(uint16_t a, uint16_t b) { return static_cast<int16_t>(a - b) < 0; }

}  // namespace nw
