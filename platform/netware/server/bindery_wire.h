// Wire format of the file server's bindery request service: a workstation sends one request
// in one IPX packet to the server's bindery socket and gets one reply in one IPX packet from
// it, to the socket the request came from. Packet type 4; no other framing.
//
// Byte order: every integer high byte first. A string is one length byte followed by that
// many bytes (no NUL); a fixed name field is NUL-padded.
//
// Header of both directions (6 bytes), then a reply's completion code:
//   0  2  magic 4B 42 ("KB")
//   2  1  version, 1
//   3  1  function (below)
//   4  2  request id: chosen by the client; a retry sends the same id, and the server
//         answers a repeated (source, id, function) with the reply it gave before
//   6  1  (replies) completion code; the reply fields follow only when it is 0
//
// Functions, request fields after the header -> reply fields after the code:
//   32h create object   flags 1, security 1, type 2, name str          -> (none)
//   33h delete object   type 2, name str                               -> (none)
//   35h get object id   type 2, name str                               -> object
//   36h get object name id 4                                           -> object
//   37h scan objects    last id 4, type 2, pattern str                 -> object, flags 1,
//                                                                         security 1,
//                                                                         has properties 1
//   39h create property type 2, object str, flags 1, security 1,
//                       property str                                   -> (none)
//   3Ah delete property type 2, object str, property str               -> (none)
//   3Ch scan properties type 2, object str, sequence 4, pattern str    -> property name 16,
//                                                                         flags 1, security 1,
//                                                                         sequence 4,
//                                                                         has value 1, more 1
//   3Dh read value      type 2, object str, segment 1, property str    -> value 128, more 1,
//                                                                         property flags 1
//   3Eh write value     type 2, object str, segment 1, more 1,
//                       property str, value 128                        -> (none)
//   41h add to set      type 2, object str, property str,
//                       member type 2, member str                      -> (none)
//   42h delete from set (as 41h)                                       -> (none)
//   43h is in set       (as 41h)                                       -> (none)
// The station's session with the server and its file system (sessions.h), in the same
// framing; the station is the request's source (network and node):
//   61h attach          (none)                                         -> connection 2
//   62h detach          (none)                                         -> (none)
//   63h server info     (none)                                         -> name 48, major 1,
//                                                                         minor 1, revision 1,
//                                                                         max conns 2, in use 2
//   64h connection info connection 2                                   -> object, login time 7
//   65h conn. address   connection 2                                   -> network 4, node 6,
//                                                                         socket 2
//   66h login key       type 2, name str                               -> key 8, object id 4
//   67h keyed login     type 2, name str, proof 32                     -> connection 2
//   68h logout          (none)                                         -> (none)
//   70h check path      volume str, path str                           -> total 4, free 4
//   71h add trustee     object id 4, rights 2, volume str, path str    -> (none)
//   72h scan trustees   sequence 4, volume str, path str               -> object id 4,
//                                                                         rights 2, sequence 4
//   73h effective rights volume str, path str                          -> rights 2
// where "object" is id 4, type 2, name 48. Flag bytes are 0 or FFh on the wire. A volume is
// named without its colon; a path is the directory below the volume's root.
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

// The server's bindery socket (wire bytes 85 50). Not 04 51, which analysers take for the
// NetWare Core Protocol.
constexpr uint16_t kBinderySocket = 0x8550;
constexpr uint8_t kBinderyPacketType = 4;
constexpr uint16_t kBinderyMagic = 0x4B42;
constexpr uint8_t kBinderyVersion = 1;
constexpr size_t kBinderyHeaderSize = 6;
constexpr size_t kBinderyReplyHeaderSize = 7;
constexpr size_t kBinderyObjectFieldSize = 4 + 2 + 48;

enum BinderyFunction : uint8_t {
  kBfnCreateObject = 0x32,
  kBfnDeleteObject = 0x33,
  kBfnGetObjectId = 0x35,
  kBfnGetObjectName = 0x36,
  kBfnScanObject = 0x37,
  kBfnCreateProperty = 0x39,
  kBfnDeleteProperty = 0x3A,
  kBfnScanProperty = 0x3C,
  kBfnReadPropertyValue = 0x3D,
  kBfnWritePropertyValue = 0x3E,
  kBfnAddObjectToSet = 0x41,
  kBfnDeleteObjectFromSet = 0x42,
  kBfnIsObjectInSet = 0x43,
  kBfnAttach = 0x61,
  kBfnDetach = 0x62,
  kBfnServerInfo = 0x63,
  kBfnConnectionInfo = 0x64,
  kBfnConnectionAddress = 0x65,
  kBfnLoginKey = 0x66,
  kBfnKeyedLogin = 0x67,
  kBfnLogout = 0x68,
  kBfnCheckPath = 0x70,
  kBfnAddTrustee = 0x71,
  kBfnScanTrustees = 0x72,
  kBfnEffectiveRights = 0x73,
};
constexpr size_t kLoginProofSize = 32;
constexpr size_t kLoginKeyWireSize = 8;
constexpr size_t kLoginTimeSize = 7;

// The fields of a request; each function uses those its line above names.
struct BinderyRequest {
  uint8_t function = 0;
  uint16_t request_id = 0;
  uint16_t type = 0;              // the object's type
  std::string object;             // object name, or the scan pattern of 37h
  uint32_t object_id = 0;         // 36h: the id; 37h: the last id (kScanFromStart first)
  uint8_t flags = 0;              // 32h, 39h
  uint8_t security = 0;           // 32h, 39h
  std::string property;           // property name, or the pattern of 3Ch
  uint32_t sequence = 0;          // 3Ch
  uint8_t segment = 1;            // 3Dh, 3Eh
  bool more = false;              // 3Eh
  Segment value{};                // 3Eh
  uint16_t member_type = 0;       // 41h to 43h
  std::string member;             // 41h to 43h
  uint16_t connection = 0;        // 64h, 65h
  std::array<uint8_t, kLoginProofSize> proof{};   // 67h
  std::string volume;             // 70h to 73h
  std::string path;               // 70h to 73h
  uint16_t rights = 0;            // 71h
};

struct BinderyReply {
  uint8_t function = 0;
  uint16_t request_id = 0;
  uint8_t code = kBinderyOk;
  BinderyObjectInfo object;       // 35h, 36h, 37h
  BinderyPropertyInfo property;   // 3Ch
  uint32_t sequence = 0;          // 3Ch
  Segment value{};                // 3Dh
  bool more = false;              // 3Dh
  uint8_t property_flags = 0;     // 3Dh
  uint16_t connection = 0;        // 61h, 67h
  std::string server_name;        // 63h
  uint8_t major = 0, minor = 0, revision = 0;      // 63h
  uint16_t max_connections = 0, connections_in_use = 0;   // 63h
  std::array<uint8_t, kLoginTimeSize> login_time{};   // 64h
  NetAddress address;             // 65h
  std::array<uint8_t, kLoginKeyWireSize> key{};   // 66h, with object.id
  uint32_t total_bytes = 0, free_bytes = 0;        // 70h
  uint16_t rights = 0;            // 72h, 73h
  uint32_t trustee = 0;           // 72h
};

enum class BinderyWireStatus { kOk, kTooShort, kBadMagic, kBadVersion, kBadFunction,
                               kBadString, kTrailingBytes };

// --- Encoding ------------------------------------------------------------------------------

// Strings longer than 255 bytes are a programmer error (asserted); the server refuses names
// longer than their limits with 239 after decoding.
void EncodeBinderyRequest(const BinderyRequest& r, std::vector<uint8_t>* out);
BinderyWireStatus DecodeBinderyRequest(std::span<const uint8_t> bytes, BinderyRequest* out);

// A reply with a non-zero code carries no fields after the code.
void EncodeBinderyReply(const BinderyReply& r, std::vector<uint8_t>* out);
BinderyWireStatus DecodeBinderyReply(std::span<const uint8_t> bytes, BinderyReply* out);

// Reads only the header (magic, version, function, id): enough to match a reply to its
// request. False when the bytes are not a bindery packet of this version.
bool PeekBinderyHeader(std::span<const uint8_t> bytes, uint8_t* function,
                       uint16_t* request_id);

}  // namespace nw
