// Station datagrams as they travel in IPX packets of type 4, and the 149-byte station record
// they carry. Multi-byte fields are little-endian except the RPC socket, which is in wire
// order (85 39).
//
// IPX data (183 bytes, so the IPX length reads 213):
//   offset size field
//   0      12   zero
//   12     2    version word 0x0120 (bytes 20 01); datagrams with another word are ignored
//   14     14   zero
//   28     1    message kind: 1 identify, 2 named identify, 3 reply, 4 start and identify,
//               5 event
//   kinds 1 to 4:
//   29     1    requests: the station kind that should answer
//   30     2    replies: the socket of the answering station's RPC endpoint, wire order
//   32     2    query id (a reply repeats the request's)
//   34     149  the sender's station record (in a named identify its name field names the
//               station that should answer)
//   kind 5:
//   29     4    event mask       33  2  event value      the rest zero
//
// Station record:
//   0 kind (1 Tape Server, 2 pump, 4 console)   1 sub-kind   2 OS version word
//   4 name (48, zero-terminated)   52 preferred Tape Server name (48)   100 password (32, as
//   stored)   132 reserved (16 zeros)   148 record mark, always 1
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tapeserver {

// --- Sizes and values ------------------------------------------------------------------------

constexpr size_t kStationRecordSize = 149;
constexpr size_t kStationHeadSize = 28;        // before the message kind
constexpr size_t kStationDataSize = 155;       // from the message kind on
constexpr size_t kStationDatagramSize = kStationHeadSize + kStationDataSize;   // IPX data
static_assert(6 + kStationRecordSize == kStationDataSize);
static_assert(30 + kStationDatagramSize == 213);

constexpr uint16_t kStationVersion = 0x0120;
constexpr uint16_t kStationSocketWire = 0x83D3;   // where identify requests go
constexpr uint16_t kConsoleSocketWire = 0x853A;   // the console's station socket
constexpr uint8_t kStationPacketType = 4;

constexpr uint8_t kMsgIdentify = 1;
constexpr uint8_t kMsgNamedIdentify = 2;
constexpr uint8_t kMsgReply = 3;
constexpr uint8_t kMsgStartIdentify = 4;
constexpr uint8_t kMsgEvent = 5;

constexpr uint8_t kStationTapeServer = 1;
constexpr uint8_t kStationPump = 2;
constexpr uint8_t kStationConsole = 4;

constexpr size_t kOffVersion = 12;
constexpr size_t kOffKind = 28;
constexpr size_t kOffAskedKind = 29;
constexpr size_t kOffRpcSocket = 30;
constexpr size_t kOffQueryId = 32;
constexpr size_t kOffRecord = 34;
constexpr size_t kOffEventMask = 29;
constexpr size_t kOffEventValue = 33;
constexpr size_t kRecordOffName = 4;
constexpr size_t kRecordOffPreferred = 52;
constexpr size_t kRecordOffPassword = 100;
constexpr size_t kRecordOffMark = 148;
constexpr size_t kRecordNameSize = 48;
constexpr size_t kRecordPasswordSize = 32;
static_assert(kOffRecord + kStationRecordSize == kStationDatagramSize);

// --- Types -----------------------------------------------------------------------------------

struct StationRecord {
  uint8_t kind = 0;
  uint8_t sub_kind = 0;
  uint16_t os_version = 0;
  std::string name;                   // at most 47 characters travel
  std::string preferred_server;       // at most 47 characters travel
  std::array<uint8_t, kRecordPasswordSize> password{};
  uint8_t mark = 1;
};

using StationBytes = std::array<uint8_t, kStationDatagramSize>;

// --- Coding ----------------------------------------------------------------------------------

void EncodeStationRecord(const StationRecord& r, std::span<uint8_t, kStationRecordSize> out);
StationRecord DecodeStationRecord(std::span<const uint8_t, kStationRecordSize> in);

// An identify reply (kind 3): the RPC socket (wire value), the query id, the record.
StationBytes EncodeStationReply(uint16_t rpc_socket_wire, uint16_t query_id,
                                const StationRecord& record);
// An event datagram (kind 5).
StationBytes EncodeStationEvent(uint32_t mask, uint16_t value);
// A request of kind 1 (identify) or 4 (start and identify) for a station of `asked_kind`.
StationBytes EncodeStationRequest(uint8_t kind, uint8_t asked_kind, uint16_t query_id,
                                  const StationRecord& record);

// The zero-terminated name in a record's name field (at most 48 bytes read).
std::string RecordName(std::span<const uint8_t> field);
// Station names compare with the letters a to z taken without regard to case.
bool SameStationName(std::string_view a, std::string_view b);

}  // namespace tapeserver
