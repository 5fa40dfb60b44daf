// The file server's bindery: the flat database of named, typed objects (users, groups, file
// servers, advertised services) and their properties, read and written by the server's own
// services (SAP intake, the bindery request service) on behalf of a caller with access rights.
//
// Objects
//   An object has a name (1 to 47 characters, "!" to "}" plus space is refused, kept upper
//   case: names are compared without regard to case and stored as NetWare stores them), a
//   16-bit type, a 32-bit id that is unique for the bindery's life and never reused, a flag
//   (static or dynamic) and a security byte (low nibble: read level, high nibble: write
//   level). Ids ascend in creation order; ScanObject walks them in that order.
//
// Properties
//   An object holds properties by name (1 to 15 characters, upper case). An item property
//   holds its value as 128-byte segments numbered from 1; a set property holds object ids,
//   32 to a segment, high byte first, zeros for free places. Segment 1 of "NET_ADDRESS" is
//   the 12-byte internetwork address of a service (network, node, socket, high byte first).
//
// Access
//   Every call names its caller: the access level it holds (0 anyone, 1 logged in, 2 the
//   object itself, 3 supervisor, 4 the server itself) and the object id it is logged in as.
//   An object or property the caller may not read is reported as missing, as the real
//   server does, so a scan does not reveal it.
//
// Threading: one bindery belongs to one file server machine; every call runs on that
// machine's thread (or from the controller while the machine does not run).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace nw {

// --- Types ---------------------------------------------------------------------------------

// Completion codes of bindery calls, the values the server returns on the wire.
constexpr uint8_t kBinderyOk = 0x00;
constexpr uint8_t kErrServerOutOfMemory = 0x96;        // 150
constexpr uint8_t kErrNotItemProperty = 0xE8;          // 232: a set where an item was meant
constexpr uint8_t kErrMemberAlreadyExists = 0xE9;      // 233
constexpr uint8_t kErrNoSuchMember = 0xEA;             // 234
constexpr uint8_t kErrNotGroupProperty = 0xEB;         // 235: an item where a set was meant
constexpr uint8_t kErrNoSuchSegment = 0xEC;            // 236
constexpr uint8_t kErrPropertyAlreadyExists = 0xED;    // 237
constexpr uint8_t kErrObjectAlreadyExists = 0xEE;      // 238
constexpr uint8_t kErrInvalidName = 0xEF;              // 239
constexpr uint8_t kErrWildcardNotAllowed = 0xF0;       // 240
constexpr uint8_t kErrInvalidBinderySecurity = 0xF1;   // 241
constexpr uint8_t kErrNoObjectDeletePrivilege = 0xF4;  // 244
constexpr uint8_t kErrNoObjectCreatePrivilege = 0xF5;  // 245
constexpr uint8_t kErrNoPropertyDeletePrivilege = 0xF6;// 246
constexpr uint8_t kErrNoPropertyCreatePrivilege = 0xF7;// 247
constexpr uint8_t kErrNoPropertyWritePrivilege = 0xF8; // 248
constexpr uint8_t kErrNoSuchProperty = 0xFB;           // 251
constexpr uint8_t kErrNoSuchObject = 0xFC;             // 252: also "no more objects match"
constexpr uint8_t kErrBinderyFailure = 0xFF;           // 255

// A short text for a completion code (for test output and logs).
const char* BinderyCodeText(uint8_t code);

// Object types (wire values).
constexpr uint16_t kOtWild = 0xFFFF;        // in scans: any type
constexpr uint16_t kOtUnknown = 0x0000;
constexpr uint16_t kOtUser = 0x0001;
constexpr uint16_t kOtUserGroup = 0x0002;
constexpr uint16_t kOtPrintQueue = 0x0003;
constexpr uint16_t kOtFileServer = 0x0004;

// Object and property flags.
constexpr uint8_t kBfStatic = 0x00;
constexpr uint8_t kBfDynamic = 0x01;        // dropped when the server restarts
constexpr uint8_t kBfItem = 0x00;           // properties only
constexpr uint8_t kBfSet = 0x02;            // properties only: a set of object ids

// Access levels, one per nibble of a security byte.
constexpr uint8_t kAccessAnyone = 0;
constexpr uint8_t kAccessLogged = 1;
constexpr uint8_t kAccessObject = 2;
constexpr uint8_t kAccessSupervisor = 3;
constexpr uint8_t kAccessNetWare = 4;       // the server itself (SAP intake, start-up)

constexpr size_t kMaxObjectNameLen = 47;    // characters; 48 bytes with the NUL on the wire
constexpr size_t kMaxPropertyNameLen = 15;  // characters; 16 bytes with the NUL
constexpr size_t kSegmentSize = 128;        // bytes per property segment
constexpr size_t kSetIdsPerSegment = kSegmentSize / 4;
constexpr uint32_t kScanFromStart = 0xFFFFFFFF;   // the object id cursor of a first scan
constexpr uint32_t kNoObjectId = 0;

using Segment = std::array<uint8_t, kSegmentSize>;

// "NET_ADDRESS" segment 1 starts with this: network (4), node (6), socket (2), high byte
// first; the socket word is kept as the wire value (0x0452 is the bytes 04 52).
struct NetAddress {
  std::array<uint8_t, 4> network{};
  std::array<uint8_t, 6> node{};
  uint16_t socket = 0;
  bool operator==(const NetAddress&) const = default;
};
constexpr size_t kNetAddressSize = 12;
constexpr char kNetAddressProperty[] = "NET_ADDRESS";

void EncodeNetAddress(const NetAddress& a, uint8_t out[kNetAddressSize]);
NetAddress DecodeNetAddress(const uint8_t in[kNetAddressSize]);

// Who is calling.
struct BinderyCaller {
  uint8_t level = kAccessAnyone;      // the highest level the caller holds
  uint32_t object_id = kNoObjectId;   // the object it is logged in as (level 2 on it)
};
constexpr BinderyCaller kServerCaller{kAccessNetWare, kNoObjectId};

// What a scan or a lookup reports of an object.
struct BinderyObjectInfo {
  uint32_t id = kNoObjectId;
  std::string name;                   // upper case, at most 47 characters
  uint16_t type = kOtUnknown;
  uint8_t flags = kBfStatic;
  uint8_t security = 0;
  bool has_properties = false;
};

struct BinderyPropertyInfo {
  std::string name;
  uint8_t flags = kBfStatic | kBfItem;
  uint8_t security = 0;
  bool has_value = false;             // at least one segment written
  bool more_properties = false;       // another property follows in the scan
};

// A property as stored.
struct BinderyProperty {
  uint8_t flags = kBfStatic | kBfItem;
  uint8_t security = 0;
  std::vector<Segment> segments;      // segment n is segments[n - 1]
};

// An object as stored.
struct BinderyObject {
  uint32_t id = kNoObjectId;
  std::string name;
  uint16_t type = kOtUnknown;
  uint8_t flags = kBfStatic;
  uint8_t security = 0;
  std::map<std::string, BinderyProperty> properties;   // by upper-case name
};

class Bindery {
 public:
  Bindery() = default;

  // --- Objects ---------------------------------------------------------------------------
  // Creating needs supervisor level (245); a wildcard in the name 240; a bad name 239;
  // an existing (name, type) 238; a security byte with a level above 4 in a nibble 241.
  uint8_t CreateObject(const BinderyCaller& caller, std::string_view name, uint16_t type,
                       uint8_t flags, uint8_t security, uint32_t* id_out = nullptr);
  // Deleting needs supervisor level (244); the object's id is also taken out of every set.
  uint8_t DeleteObject(const BinderyCaller& caller, std::string_view name, uint16_t type);
  uint8_t GetObjectId(const BinderyCaller& caller, std::string_view name, uint16_t type,
                      uint32_t* id_out) const;
  uint8_t GetObjectName(const BinderyCaller& caller, uint32_t id,
                        BinderyObjectInfo* out) const;
  // Next object after *last_id (kScanFromStart: the first) whose name matches the pattern
  // ("*" any run of characters, "?" one character) and whose type is `type` (kOtWild: any).
  // 0 with *last_id set to the found id, or 252 when none is left.
  uint8_t ScanObject(const BinderyCaller& caller, std::string_view pattern, uint16_t type,
                     uint32_t* last_id, BinderyObjectInfo* out) const;

  // --- Properties ------------------------------------------------------------------------
  uint8_t CreateProperty(const BinderyCaller& caller, std::string_view object, uint16_t type,
                         std::string_view property, uint8_t flags, uint8_t security);
  uint8_t DeleteProperty(const BinderyCaller& caller, std::string_view object, uint16_t type,
                         std::string_view property);
  // Writes segment n (1 based) of an item property; segments up to n - 1 must exist (236
  // otherwise). `more` false truncates the segments after n, as the server does.
  uint8_t WritePropertyValue(const BinderyCaller& caller, std::string_view object,
                             uint16_t type, std::string_view property, uint8_t segment,
                             const Segment& value, bool more);
  // Reads segment n (1 based). 252 no such object, 251 no such property (or not readable),
  // 236 no such segment. *more is true when another segment follows; *flags the property's
  // flags.
  uint8_t ReadPropertyValue(const BinderyCaller& caller, std::string_view object,
                            uint16_t type, std::string_view property, uint8_t segment,
                            Segment* value, bool* more, uint8_t* flags) const;
  // Next property after *sequence (0xFFFFFFFF: the first) whose name matches the pattern.
  uint8_t ScanProperty(const BinderyCaller& caller, std::string_view object, uint16_t type,
                       std::string_view pattern, uint32_t* sequence,
                       BinderyPropertyInfo* out) const;

  // --- Sets ------------------------------------------------------------------------------
  uint8_t AddObjectToSet(const BinderyCaller& caller, std::string_view object, uint16_t type,
                         std::string_view property, std::string_view member,
                         uint16_t member_type);
  uint8_t DeleteObjectFromSet(const BinderyCaller& caller, std::string_view object,
                              uint16_t type, std::string_view property,
                              std::string_view member, uint16_t member_type);
  uint8_t IsObjectInSet(const BinderyCaller& caller, std::string_view object, uint16_t type,
                        std::string_view property, std::string_view member,
                        uint16_t member_type) const;

  // --- The server's own use --------------------------------------------------------------
  // The objects by id, for persistence and for tests.
  const std::map<uint32_t, BinderyObject>& objects() const { return objects_; }
  size_t size() const { return objects_.size(); }
  uint32_t next_id() const { return next_id_; }
  // Drops every dynamic object and dynamic property (a server restart).
  void DropDynamic();
  // Replaces the whole contents (a reload); ids at or above `next_id` are refused.
  bool Restore(std::map<uint32_t, BinderyObject> objects, uint32_t next_id);
  // Called after each change to static contents (objects or properties that outlive a
  // restart), so the server can persist them. Changes to dynamic objects do not call it.
  void SetOnStaticChange(std::function<void()> fn) { on_static_change_ = std::move(fn); }

 private:
  BinderyObject* Find(std::string_view upper_name, uint16_t type);
  const BinderyObject* Find(std::string_view upper_name, uint16_t type) const;
  // The set property to add to or delete from, with the member looked up and the caller's right
  // to change the set checked: 0, or the code for what is missing.
  uint8_t FindSetToChange(const BinderyCaller& caller, std::string_view object, uint16_t type,
                          std::string_view property, std::string_view member,
                          uint16_t member_type, BinderyObject** obj, BinderyProperty** set,
                          const BinderyObject** m);
  void Changed(bool is_static);

  std::map<uint32_t, BinderyObject> objects_;
  std::map<std::pair<std::string, uint16_t>, uint32_t> by_name_;
  uint32_t next_id_ = 0x00010001;
  std::function<void()> on_static_change_;
};

// --- Names and patterns --------------------------------------------------------------------
// Upper-cases ASCII letters; other bytes unchanged.
std::string BinderyUpper(std::string_view s);
// True when `name` (upper case) matches `pattern` ("*" and "?"), without regard to case.
bool BinderyMatch(std::string_view pattern, std::string_view name);
// 0 when the name is a valid object name (1 to 47 characters, no control characters, no
// wildcard), else 239 or 240.
uint8_t CheckObjectName(std::string_view name);

}  // namespace nw
