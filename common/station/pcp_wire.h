// Station datagrams and the station record: the wire forms every station of the system (the
// console, the pumps, the resident DOS program) reads and writes, and their codecs. Shared by
// the console's and the pumps' builds of the station module.
//
// A station datagram is an IPX packet of type 4 in two fragments: the 58-byte header fragment
// and a data fragment of 155 bytes, so the IPX length reads 213.
//
//   header fragment (58 bytes; IPX fields big-endian, the rest little-endian)
//   offset size field
//   0      30   IPX header (destination at 6, source network 18, node 22, socket 28)
//   30     12   zero
//   42     2    version word 0x0120 (bytes 20 01); a receiver ignores any other word
//   44     14   zero
//
//   data fragment (155 bytes)
//   0      1    message kind: 1 identify, 2 named identify, 3 reply, 4 start and identify,
//               5 event
//   kinds 1 to 4:
//   1      1    requests: the station kind that should answer (not read in replies)
//   2      2    replies: the answering station's RPC socket, wire order (85 39)
//   4      2    query id (a reply repeats its request's)
//   6      149  the sender's station record; in a named identify its name field (data
//               offset 10) names the station that should answer
//   kind 5:
//   1      4    event mask           5  2  event value        the rest is not read
//
//   station record (149 bytes, little-endian)
//   0 kind (1 Tape Server, 2 pump, 4 console)   1 sub-kind (1 DOS pump, 7 Windows pump)
//   2 operating-system version word   4 name (48, zero-terminated)   52 preferred Tape Server
//   (48)   100 password as stored (32)   132 reserved (16 zeros)   148 record mark, 1
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Sizes and values -------------------------------------------------------------------------
constexpr uint16_t PCP_kDatagramVersion = 0x0120;
constexpr size_t PCP_kHeaderFragmentBytes = 58;
constexpr size_t PCP_kDatagramDataBytes = 155;
constexpr size_t PCP_kStationBytes = 149;
constexpr size_t PCP_kNameBytes = 48;
constexpr size_t PCP_kPasswordBytes = 32;
constexpr size_t PCP_kReservedBytes = 16;
static_assert(30 + 28 == PCP_kHeaderFragmentBytes);
static_assert(6 + PCP_kStationBytes == PCP_kDatagramDataBytes);
static_assert(PCP_kHeaderFragmentBytes + PCP_kDatagramDataBytes == 213);

// Socket words as held in memory (wire byte order).
constexpr uint16_t PCP_kStationSocket = 0xD383;   // 83 D3: pumps, the resident program, requests
constexpr uint16_t PCP_kConsoleSocket = 0x3A85;   // 85 3A: the console's station
constexpr uint16_t PCP_kRpcSocket = 0x3985;       // 85 39: the RPC endpoints
constexpr uint8_t PCP_kPacketType = 4;

// Message kinds.
constexpr uint8_t PCP_kMsgIdentify = 1;
constexpr uint8_t PCP_kMsgNamedIdentify = 2;
constexpr uint8_t PCP_kMsgReply = 3;
constexpr uint8_t PCP_kMsgStartIdentify = 4;
constexpr uint8_t PCP_kMsgEvent = 5;

// Station kinds and sub-kinds.
constexpr uint8_t PCP_kTapeServer = 1;
constexpr uint8_t PCP_kPump = 2;
constexpr uint8_t PCP_kConsole = 4;
constexpr uint8_t PCP_kSubDosPump = 1;
constexpr uint8_t PCP_kSubWindowsPump = 7;

// Header fragment offsets.
constexpr size_t PCP_kOffPacketType = 5;
constexpr size_t PCP_kOffDestination = 6;        // network 4, node 6, socket 2
constexpr size_t PCP_kOffSource = 18;
constexpr size_t PCP_kOffDatagramVersion = 42;
// Data fragment offsets.
constexpr size_t PCP_kDataKind = 0;
constexpr size_t PCP_kDataAskedKind = 1;
constexpr size_t PCP_kDataRpcSocket = 2;
constexpr size_t PCP_kDataQueryId = 4;
constexpr size_t PCP_kDataRecord = 6;
constexpr size_t PCP_kDataName = PCP_kDataRecord + 4;
constexpr size_t PCP_kDataEventMask = 1;
constexpr size_t PCP_kDataEventValue = 5;
// Station record offsets.
constexpr size_t PCP_kRecKind = 0;
constexpr size_t PCP_kRecSubKind = 1;
constexpr size_t PCP_kRecOsVersion = 2;
constexpr size_t PCP_kRecName = 4;
constexpr size_t PCP_kRecPreferred = 52;
constexpr size_t PCP_kRecPassword = 100;
constexpr size_t PCP_kRecReserved = 132;
constexpr size_t PCP_kRecMark = 148;
static_assert(PCP_kRecPreferred == PCP_kRecName + PCP_kNameBytes);
static_assert(PCP_kRecPassword == PCP_kRecPreferred + PCP_kNameBytes);
static_assert(PCP_kRecReserved == PCP_kRecPassword + PCP_kPasswordBytes);
static_assert(PCP_kRecMark == PCP_kRecReserved + PCP_kReservedBytes);
static_assert(PCP_kRecMark + 1 == PCP_kStationBytes);

// Results every build of the station module gives.
constexpr int16_t PCP_kAlreadyRegistered = 1061;
constexpr int16_t PCP_kNotRegistered = 1062;
constexpr int16_t PCP_kNoAnswer = 1068;          // no station answered; no Tape Server found
constexpr int16_t PCP_kCannotListen = 1069;      // the pump's RPC endpoint cannot listen

// --- Types ------------------------------------------------------------------------------------

// The station record in host form; PCP_EncodeStation gives its 149 wire bytes.
struct PCP_tStation {
  uint8_t kind;
  uint8_t sub_kind;
  uint16_t os_version;
  char name[PCP_kNameBytes];              // zero-terminated
  char preferred[PCP_kNameBytes];         // zero-terminated
  uint8_t password[PCP_kPasswordBytes];   // as stored (scrambled)
  uint8_t reserved[PCP_kReservedBytes];
  uint8_t mark;                           // 1
};

// --- Little-endian fields ---------------------------------------------------------------------
inline uint16_t PCP_Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t PCP_Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PCP_Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PCP_Put32(uint8_t* p, uint32_t v) {
  PCP_Put16(p, static_cast<uint16_t>(v));
  PCP_Put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// --- Station record ---------------------------------------------------------------------------
inline void PCP_EncodeStation(const PCP_tStation& s, uint8_t out[PCP_kStationBytes]) {
  out[PCP_kRecKind] = s.kind;
  out[PCP_kRecSubKind] = s.sub_kind;
  PCP_Put16(out + PCP_kRecOsVersion, s.os_version);
  std::memcpy(out + PCP_kRecName, s.name, PCP_kNameBytes);
  std::memcpy(out + PCP_kRecPreferred, s.preferred, PCP_kNameBytes);
  std::memcpy(out + PCP_kRecPassword, s.password, PCP_kPasswordBytes);
  std::memcpy(out + PCP_kRecReserved, s.reserved, PCP_kReservedBytes);
  out[PCP_kRecMark] = s.mark;
}

inline void PCP_DecodeStation(const uint8_t in[PCP_kStationBytes], PCP_tStation* s) {
  s->kind = in[PCP_kRecKind];
  s->sub_kind = in[PCP_kRecSubKind];
  s->os_version = PCP_Get16(in + PCP_kRecOsVersion);
  std::memcpy(s->name, in + PCP_kRecName, PCP_kNameBytes);
  std::memcpy(s->preferred, in + PCP_kRecPreferred, PCP_kNameBytes);
  std::memcpy(s->password, in + PCP_kRecPassword, PCP_kPasswordBytes);
  std::memcpy(s->reserved, in + PCP_kRecReserved, PCP_kReservedBytes);
  s->mark = in[PCP_kRecMark];
}

// Two station names (each read up to its zero or 48 bytes) are the same when they differ only
// in the case of the letters a to z.
inline bool PCP_SameName(const char* a, const char* b) {
  for (size_t i = 0; i < PCP_kNameBytes; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
    if (x == '\0') return true;
  }
  return true;
}

// --- Received datagrams ------------------------------------------------------------------------

// What a station does with a datagram it received.
enum PCP_tAction : uint8_t {
  PCP_kIgnore = 0,     // another version, too short, another kind or name asked for
  PCP_kAnswer,         // an identify request this station answers
  PCP_kTakeReply,      // a reply to one of its queries (console build)
  PCP_kTakeEvent,      // an event (console build)
  PCP_kUnknown,        // a message kind the build does not know (the pump notes it)
};
enum PCP_tBuild : uint8_t { PCP_kConsoleBuild, PCP_kPumpBuild };

struct PCP_tDatagram {
  PCP_tAction action;
  uint8_t message;
  bool named;                 // a named identify whose name is the station's own
  uint16_t query_id;
  uint8_t source[12];         // network, node, socket of the sender
  uint8_t rpc_socket[2];      // replies
  uint32_t event_mask;        // events
  int16_t event_value;
};

// The IPX length a datagram needs for the fields its message kind has read: the whole datagram
// for kinds 1 to 4, the mask and value for events. A shorter packet leaves the rest of the
// receive area as the previous one left it.
constexpr uint16_t PCP_kEventLength = PCP_kHeaderFragmentBytes + PCP_kDataEventValue + 2;
constexpr uint16_t PCP_kFullLength = PCP_kHeaderFragmentBytes + PCP_kDatagramDataBytes;

// Reads a received datagram: the 58-byte header fragment and the 155-byte data area, for a
// station with the 149-byte record `own`. Identify requests (1) and named identifies (2) with
// the station's name, letters compared without regard to case, are answered when they ask for
// the station's kind; the pump answers start-and-identify (4) alike. The console takes replies
// (3) and events (5); the pump ignores replies and notes any other kind as unknown.
inline PCP_tDatagram PCP_ReadDatagram(const uint8_t header[PCP_kHeaderFragmentBytes],
                                      const uint8_t data[PCP_kDatagramDataBytes],
                                      const uint8_t own[PCP_kStationBytes], PCP_tBuild build) {
  PCP_tDatagram d{};
  d.action = PCP_kIgnore;
  if (PCP_Get16(header + PCP_kOffDatagramVersion) != PCP_kDatagramVersion) return d;
  const auto length = static_cast<uint16_t>((header[2] << 8) | header[3]);
  std::memcpy(d.source, header + PCP_kOffSource, 12);
  d.message = data[PCP_kDataKind];
  const bool pump = build == PCP_kPumpBuild;
  const bool full = length >= PCP_kFullLength;
  const bool asked = data[PCP_kDataAskedKind] == own[PCP_kRecKind];
  switch (d.message) {
    case PCP_kMsgStartIdentify:
      if (!pump) return d;
      [[fallthrough]];
    case PCP_kMsgIdentify:
      if (full && asked) d.action = PCP_kAnswer;
      break;
    case PCP_kMsgNamedIdentify: {
      char name[PCP_kNameBytes];
      std::memcpy(name, data + PCP_kDataName, PCP_kNameBytes);
      d.named = full && PCP_SameName(name, reinterpret_cast<const char*>(own + PCP_kRecName));
      if (d.named && asked) d.action = PCP_kAnswer;
      break;
    }
    case PCP_kMsgReply:
      if (!pump && full) d.action = PCP_kTakeReply;
      d.rpc_socket[0] = data[PCP_kDataRpcSocket];
      d.rpc_socket[1] = data[PCP_kDataRpcSocket + 1];
      break;
    case PCP_kMsgEvent:
      if (pump) {
        d.action = PCP_kUnknown;
      } else if (length >= PCP_kEventLength) {
        d.action = PCP_kTakeEvent;
        d.event_mask = PCP_Get32(data + PCP_kDataEventMask);
        d.event_value = static_cast<int16_t>(PCP_Get16(data + PCP_kDataEventValue));
      }
      break;
    default:
      if (pump) d.action = PCP_kUnknown;
      break;
  }
  d.query_id = PCP_Get16(data + PCP_kDataQueryId);
  return d;
}

KV_PROGRAM_END
