// The file server's bindery: objects, properties, sets, scans and access checks.
#include "platform/netware/server/bindery.h"

#include <algorithm>
#include <cassert>

namespace nw {
namespace {

// A security byte packs two levels: the low four bits are needed to read, the high four to write.
// 0x31 asks level 1 of readers and level 3 of writers.
uint8_t ReadLevel(uint8_t security) { return security & 0x0F; }
uint8_t WriteLevel(uint8_t security) { return static_cast<uint8_t>(security >> 4); }

// The level the caller holds towards one object: its own object gives it level 2.
uint8_t LevelOn(const BinderyCaller& caller, const BinderyObject& obj) {
  // The maximum keeps a caller that already holds more than level 2 from being lowered on its own
  // object. The kNoObjectId test keeps a caller without an object from matching by id.
  if (caller.object_id != kNoObjectId && caller.object_id == obj.id)
    return std::max(caller.level, kAccessObject);
  return caller.level;
}

// With security 0x31, a level 1 caller passes here but fails CanWrite. On its own object it counts
// as level 2, which still does not reach the 3 needed for writing.
bool CanRead(const BinderyCaller& caller, const BinderyObject& obj, uint8_t security) {
  return LevelOn(caller, obj) >= ReadLevel(security);
}

bool CanWrite(const BinderyCaller& caller, const BinderyObject& obj, uint8_t security) {
  return LevelOn(caller, obj) >= WriteLevel(security);
}

// Each half of the byte can hold up to 15, so both are checked against the highest level the
// bindery knows. A higher value would name a level outside that range.
bool ValidSecurity(uint8_t security) {
  return ReadLevel(security) <= kAccessNetWare && WriteLevel(security) <= kAccessNetWare;
}

// Wildcards get their own error code, apart from other bad characters. Unlike CheckObjectName,
// this accepts slashes, colons, semicolons and commas; control characters, space and anything from
// 0x7F up are refused.
uint8_t CheckPropertyName(std::string_view name) {
  if (name.empty() || name.size() > kMaxPropertyNameLen) return kErrInvalidName;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u == '*' || u == '?') return kErrWildcardNotAllowed;
    if (u <= 0x20 || u >= 0x7F) return kErrInvalidName;
  }
  return kBinderyOk;
}

// Ids are stored high byte first, so 0x00010002 becomes 00 01 00 02. Set segments hold their
// members in this form, and GetId must stay its exact inverse or members would no longer be found.
void PutId(uint8_t* p, uint32_t id) {
  p[0] = static_cast<uint8_t>(id >> 24);
  p[1] = static_cast<uint8_t>(id >> 16);
  p[2] = static_cast<uint8_t>(id >> 8);
  p[3] = static_cast<uint8_t>(id);
}

uint32_t GetId(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The comparison is exact, so both sides must already be in upper case. "?" stands for one
// character, "*" for any run, including an empty one.
bool MatchFrom(std::string_view p, std::string_view n) {
  // Iterative glob with one back-track point for the last "*".
  size_t pi = 0, ni = 0, star = std::string_view::npos, star_n = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == '*') {
      // Remember where the star is and let it match nothing at first. A later mismatch comes back
      // here and lets it swallow more.
      star = pi++;
      star_n = ni;
    } else if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (star != std::string_view::npos) {
      // Retry just after the star with one more name character given to it. For "*AB" against
      // "AAB", the B fails at the second A, so the star takes the first A and "AB" then matches
      // the rest.
      pi = star + 1;
      ni = ++star_n;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The name is used up, so what is left of the pattern may only have been stars. "AB?" does not
  // match "AB".
  return pi == p.size();
}

}  // namespace

const char* BinderyCodeText(uint8_t code) {
  switch (code) {
    case kBinderyOk: return "ok";
    case kErrServerOutOfMemory: return "server out of memory";
    case kErrNotItemProperty: return "not an item property";
    case kErrMemberAlreadyExists: return "member already exists";
    case kErrNoSuchMember: return "no such member";
    case kErrNotGroupProperty: return "not a set property";
    case kErrNoSuchSegment: return "no such segment";
    case kErrPropertyAlreadyExists: return "property already exists";
    case kErrObjectAlreadyExists: return "object already exists";
    case kErrInvalidName: return "invalid name";
    case kErrWildcardNotAllowed: return "wildcard not allowed";
    case kErrInvalidBinderySecurity: return "invalid bindery security";
    case kErrNoObjectDeletePrivilege: return "no object delete privilege";
    case kErrNoObjectCreatePrivilege: return "no object create privilege";
    case kErrNoPropertyDeletePrivilege: return "no property delete privilege";
    case kErrNoPropertyCreatePrivilege: return "no property create privilege";
    case kErrNoPropertyWritePrivilege: return "no property write privilege";
    case kErrNoSuchProperty: return "no such property";
    case kErrNoSuchObject: return "no such object";
    case kErrBinderyFailure: return "bindery failure";
    default: return "unknown bindery code";
  }
}

// Writes 12 bytes: network, node, then the socket high byte first. The array parameter is really a
// pointer, so the caller must provide the full size.
void EncodeNetAddress(const NetAddress& a, uint8_t out[kNetAddressSize]) {
  std::copy(a.network.begin(), a.network.end(), out);
  std::copy(a.node.begin(), a.node.end(), out + 4);
  out[10] = static_cast<uint8_t>(a.socket >> 8);
  out[11] = static_cast<uint8_t>(a.socket);
}

NetAddress DecodeNetAddress(const uint8_t in[kNetAddressSize]) {
  NetAddress a;
  std::copy(in, in + 4, a.network.begin());
  std::copy(in + 4, in + 10, a.node.begin());
  a.socket = static_cast<uint16_t>((in[10] << 8) | in[11]);
  return a;
}

// Only a to z change, whatever the locale. Names are stored and indexed in this form, so a name
// has to pass through here before it is looked up or matched.
std::string BinderyUpper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

bool BinderyMatch(std::string_view pattern, std::string_view name) {
  return MatchFrom(BinderyUpper(pattern), BinderyUpper(name));
}

// Used both for names given by callers and for names brought in by Restore, so tightening it would
// also make Restore refuse stored objects that were valid before.
uint8_t CheckObjectName(std::string_view name) {
  if (name.empty() || name.size() > kMaxObjectNameLen) return kErrInvalidName;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u == '*' || u == '?') return kErrWildcardNotAllowed;
    // Control characters, space and the path and list separators are not allowed.
    if (u <= 0x20 || u >= 0x7F || u == '/' || u == '\\' || u == ':' || u == ';' || u == ',')
      return kErrInvalidName;
  }
  return kBinderyOk;
}

// --- Lookup ---------------------------------------------------------------------------------

BinderyObject* Bindery::Find(std::string_view upper_name, uint16_t type) {
  // The key is name and type together, so one name can exist once under each type. The index
  // yields an id, and at() throws if objects_ lacks it; the two maps must therefore change
  // together.
  auto it = by_name_.find({std::string(upper_name), type});
  if (it == by_name_.end()) return nullptr;
  return &objects_.at(it->second);
}

const BinderyObject* Bindery::Find(std::string_view upper_name, uint16_t type) const {
  auto it = by_name_.find({std::string(upper_name), type});
  if (it == by_name_.end()) return nullptr;
  return &objects_.at(it->second);
}

// Callers come here after the maps are updated, so the callback sees the finished state. Changes
// that touch only dynamic data do not trigger it.
void Bindery::Changed(bool is_static) {
  if (is_static && on_static_change_) on_static_change_();
}

// --- Objects --------------------------------------------------------------------------------

uint8_t Bindery::CreateObject(const BinderyCaller& caller, std::string_view name,
                              uint16_t type, uint8_t flags, uint8_t security,
                              uint32_t* id_out) {
  // Privilege is tested before the name, so a caller below supervisor learns nothing about which
  // objects exist.
  if (caller.level < kAccessSupervisor) return kErrNoObjectCreatePrivilege;
  if (const uint8_t rc = CheckObjectName(name); rc != kBinderyOk) return rc;
  if (type == kOtWild) return kErrWildcardNotAllowed;
  if (!ValidSecurity(security)) return kErrInvalidBinderySecurity;
  const std::string upper = BinderyUpper(name);
  if (Find(upper, type)) return kErrObjectAlreadyExists;
  // kScanFromStart cannot be given out as an id: ScanObject would take it as a request to begin
  // again and not as a place to continue from.
  if (next_id_ == kScanFromStart) return kErrBinderyFailure;   // ids exhausted
  BinderyObject obj;
  obj.id = next_id_++;
  obj.name = upper;
  obj.type = type;
  // Only the dynamic bit is kept, and other flag bits from the caller are dropped without an
  // error.
  obj.flags = flags & kBfDynamic;
  obj.security = security;
  by_name_[{upper, type}] = obj.id;
  if (id_out) *id_out = obj.id;
  // The flag is read before the object is moved into the map. Changed comes last, once both the
  // index and the object are in place.
  const bool is_static = (obj.flags & kBfDynamic) == 0;
  objects_.emplace(obj.id, std::move(obj));
  Changed(is_static);
  return kBinderyOk;
}

uint8_t Bindery::DeleteObject(const BinderyCaller& caller, std::string_view name,
                              uint16_t type) {
  const std::string upper = BinderyUpper(name);
  BinderyObject* obj = Find(upper, type);
  // An object the caller may not read is reported as missing, so the answer does not reveal that
  // it exists. The privilege error goes only to callers who can see the object.
  if (!obj || !CanRead(caller, *obj, obj->security)) return kErrNoSuchObject;
  if (caller.level < kAccessSupervisor) return kErrNoObjectDeletePrivilege;
  // Id and flags are copied out first because erasing the object leaves `obj` dangling.
  const uint32_t id = obj->id;
  bool is_static = (obj->flags & kBfDynamic) == 0;
  by_name_.erase({upper, type});
  objects_.erase(id);
  // Take the id out of every set that lists it.
  for (auto& [oid, o] : objects_) {
    for (auto& [pname, p] : o.properties) {
      // Item properties are skipped: their bytes are free-form, and four of them could equal the
      // id by chance.
      if (!(p.flags & kBfSet)) continue;
      for (Segment& seg : p.segments)
        for (size_t i = 0; i < kSetIdsPerSegment; ++i)
          if (GetId(&seg[i * 4]) == id) {
            // Zero marks a free slot, which AddObjectToSet can fill again. If the set and its
            // owner are both static, the change counts as static even when the deleted object was
            // dynamic, because stored data has changed.
            PutId(&seg[i * 4], 0);
            if (!(p.flags & kBfDynamic) && !(o.flags & kBfDynamic)) is_static = true;
          }
    }
  }
  Changed(is_static);
  return kBinderyOk;
}

uint8_t Bindery::GetObjectId(const BinderyCaller& caller, std::string_view name,
                             uint16_t type, uint32_t* id_out) const {
  // Checking the name first gives a wildcard its own error, where a plain lookup would only say
  // that there is no such object.
  if (const uint8_t rc = CheckObjectName(name); rc != kBinderyOk) return rc;
  const BinderyObject* obj = Find(BinderyUpper(name), type);
  if (!obj || !CanRead(caller, *obj, obj->security)) return kErrNoSuchObject;
  if (id_out) *id_out = obj->id;
  return kBinderyOk;
}

namespace {
// Everything is copied, so the result stays valid after the object is changed or deleted.
void FillInfo(const BinderyObject& obj, BinderyObjectInfo* out) {
  out->id = obj.id;
  out->name = obj.name;
  out->type = obj.type;
  out->flags = obj.flags;
  out->security = obj.security;
  out->has_properties = !obj.properties.empty();
}
}  // namespace

uint8_t Bindery::GetObjectName(const BinderyCaller& caller, uint32_t id,
                               BinderyObjectInfo* out) const {
  auto it = objects_.find(id);
  if (it == objects_.end() || !CanRead(caller, it->second, it->second.security))
    return kErrNoSuchObject;
  FillInfo(it->second, out);
  return kBinderyOk;
}

// Each call returns one match and stores its id in *last_id; passing that back continues the scan.
// When nothing more matches, *last_id and *out stay as they were.
uint8_t Bindery::ScanObject(const BinderyCaller& caller, std::string_view pattern,
                            uint16_t type, uint32_t* last_id, BinderyObjectInfo* out) const {
  assert(last_id && out);
  if (pattern.empty() || pattern.size() > kMaxObjectNameLen) return kErrNoSuchObject;
  const std::string upper = BinderyUpper(pattern);
  // upper_bound finds the first id above the last one, so the scan goes on correctly even if that
  // object has been deleted meanwhile. After id 5, with 3, 5 and 9 present, it continues at 9.
  auto it = *last_id == kScanFromStart ? objects_.begin() : objects_.upper_bound(*last_id);
  for (; it != objects_.end(); ++it) {
    const BinderyObject& obj = it->second;
    if (type != kOtWild && obj.type != type) continue;
    // Unreadable objects are passed over silently and do not end the scan.
    if (!CanRead(caller, obj, obj.security)) continue;
    if (!MatchFrom(upper, obj.name)) continue;
    FillInfo(obj, out);
    *last_id = obj.id;
    return kBinderyOk;
  }
  return kErrNoSuchObject;
}

// --- Properties -----------------------------------------------------------------------------

uint8_t Bindery::CreateProperty(const BinderyCaller& caller, std::string_view object,
                                uint16_t type, std::string_view property, uint8_t flags,
                                uint8_t security) {
  BinderyObject* obj = Find(BinderyUpper(object), type);
  if (!obj || !CanRead(caller, *obj, obj->security)) return kErrNoSuchObject;
  if (const uint8_t rc = CheckPropertyName(property); rc != kBinderyOk) return rc;
  if (!ValidSecurity(security)) return kErrInvalidBinderySecurity;
  // Adding a property counts as writing to the object, so the object's own write level decides
  // here. Properties that exist are guarded by their own security byte.
  if (!CanWrite(caller, *obj, obj->security)) return kErrNoPropertyCreatePrivilege;
  // A property may not demand more than the caller holds, or it could never be written.
  if (WriteLevel(security) > LevelOn(caller, *obj)) return kErrInvalidBinderySecurity;
  const std::string pname = BinderyUpper(property);
  if (obj->properties.count(pname)) return kErrPropertyAlreadyExists;
  BinderyProperty p;
  // The new property has no segments yet. Reading it gives kErrNoSuchSegment until a value is
  // written or a member added.
  p.flags = flags & (kBfDynamic | kBfSet);
  p.security = security;
  // A property is static only if its object is too, since a dynamic object takes its properties
  // with it when it goes.
  const bool is_static = !(p.flags & kBfDynamic) && !(obj->flags & kBfDynamic);
  obj->properties.emplace(pname, std::move(p));
  Changed(is_static);
  return kBinderyOk;
}

uint8_t Bindery::DeleteProperty(const BinderyCaller& caller, std::string_view object,
                                uint16_t type, std::string_view property) {
  BinderyObject* obj = Find(BinderyUpper(object), type);
  if (!obj || !CanRead(caller, *obj, obj->security)) return kErrNoSuchObject;
  auto it = obj->properties.find(BinderyUpper(property));
  // As with objects, a property the caller may not read is reported as missing; only a readable
  // one can give a privilege error.
  if (it == obj->properties.end() || !CanRead(caller, *obj, it->second.security))
    return kErrNoSuchProperty;
  if (!CanWrite(caller, *obj, it->second.security)) return kErrNoPropertyDeletePrivilege;
  // This has to be worked out before the erase, which invalidates `it`.
  const bool is_static = !(it->second.flags & kBfDynamic) && !(obj->flags & kBfDynamic);
  obj->properties.erase(it);
  Changed(is_static);
  return kBinderyOk;
}

uint8_t Bindery::WritePropertyValue(const BinderyCaller& caller, std::string_view object,
                                    uint16_t type, std::string_view property,
                                    uint8_t segment, const Segment& value, bool more) {
  BinderyObject* obj = Find(BinderyUpper(object), type);
  if (!obj || !CanRead(caller, *obj, obj->security)) return kErrNoSuchObject;
  auto it = obj->properties.find(BinderyUpper(property));
  if (it == obj->properties.end() || !CanRead(caller, *obj, it->second.security))
    return kErrNoSuchProperty;
  BinderyProperty& p = it->second;
  // Sets change only through AddObjectToSet and DeleteObjectFromSet, which keep the ids well
  // formed and free of duplicates.
  if (p.flags & kBfSet) return kErrNotItemProperty;
  if (!CanWrite(caller, *obj, p.security)) return kErrNoPropertyWritePrivilege;
  // Segments count from 1 and may be overwritten or appended, but not skipped. With two stored, 1
  // to 3 are accepted and 4 is refused. The 8-bit number also caps a value at 255 segments.
  if (segment == 0 || segment > p.segments.size() + 1) return kErrNoSuchSegment;
  if (segment == p.segments.size() + 1) p.segments.emplace_back();
  p.segments[segment - 1] = value;
  // The last segment of a write cuts off what an older, longer value left behind: writing segment
  // 1 of 3 with `more` false leaves one. With `more` true the later segments stay until they are
  // overwritten.
  if (!more) p.segments.resize(segment);
  Changed(!(p.flags & kBfDynamic) && !(obj->flags & kBfDynamic));
  return kBinderyOk;
}

// Works for item and set properties alike; `flags` tells the caller which it got. Each output
// pointer may be null. To read a whole value, start at segment 1 and go on while *more is true.
uint8_t Bindery::ReadPropertyValue(const BinderyCaller& caller, std::string_view object,
                                   uint16_t type, std::string_view property, uint8_t segment,
                                   Segment* value, bool* more, uint8_t* flags) const {
  const BinderyObject* obj = Find(BinderyUpper(object), type);
  if (!obj || !CanRead(caller, *obj, obj->security)) return kErrNoSuchObject;
  auto it = obj->properties.find(BinderyUpper(property));
  if (it == obj->properties.end() || !CanRead(caller, *obj, it->second.security))
    return kErrNoSuchProperty;
  const BinderyProperty& p = it->second;
  if (segment == 0 || segment > p.segments.size()) return kErrNoSuchSegment;
  if (value) *value = p.segments[segment - 1];
  if (more) *more = segment < p.segments.size();
  if (flags) *flags = p.flags;
  return kBinderyOk;
}

uint8_t Bindery::ScanProperty(const BinderyCaller& caller, std::string_view object,
                              uint16_t type, std::string_view pattern, uint32_t* sequence,
                              BinderyPropertyInfo* out) const {
  assert(sequence && out);
  const BinderyObject* obj = Find(BinderyUpper(object), type);
  if (!obj || !CanRead(caller, *obj, obj->security)) return kErrNoSuchObject;
  const std::string upper = BinderyUpper(pattern);
  // The sequence is the index of the last property returned, in name order.
  uint32_t index = 0;
  // A start value of 0 includes the first property. Otherwise the scan resumes one past the last
  // index returned, so after 2 it begins at 3.
  const uint32_t start = *sequence == kScanFromStart ? 0 : *sequence + 1;
  for (auto it = obj->properties.begin(); it != obj->properties.end(); ++it, ++index) {
    // The index counts every property, including those that are unreadable or do not match, so it
    // means the same position whatever the caller or pattern.
    if (index < start) continue;
    if (!CanRead(caller, *obj, it->second.security) || !MatchFrom(upper, it->first)) continue;
    out->name = it->first;
    out->flags = it->second.flags;
    out->security = it->second.security;
    out->has_value = !it->second.segments.empty();
    // Says only that another property follows in the map, not that the next scan will find one
    // that matches and is readable.
    out->more_properties = std::next(it) != obj->properties.end();
    *sequence = index;
    return kBinderyOk;
  }
  return kErrNoSuchProperty;
}

// --- Sets -----------------------------------------------------------------------------------

uint8_t Bindery::FindSetToChange(const BinderyCaller& caller, std::string_view object,
                                 uint16_t type, std::string_view property,
                                 std::string_view member, uint16_t member_type,
                                 BinderyObject** obj_out, BinderyProperty** set_out,
                                 const BinderyObject** member_out) {
  // Shared checks for adding and removing members. The outputs are set only on success and point
  // into the bindery's own maps, so they must not be kept past a deletion. Callers treat a nonzero
  // result as failure, which relies on kBinderyOk being zero.
  BinderyObject* obj = Find(BinderyUpper(object), type);
  if (!obj || !CanRead(caller, *obj, obj->security)) return kErrNoSuchObject;
  auto it = obj->properties.find(BinderyUpper(property));
  if (it == obj->properties.end() || !CanRead(caller, *obj, it->second.security))
    return kErrNoSuchProperty;
  BinderyProperty& p = it->second;
  // Checked before write access, so a readable item property gives the "not a set" error even to
  // callers who could not change it.
  if (!(p.flags & kBfSet)) return kErrNotGroupProperty;
  if (!CanWrite(caller, *obj, p.security)) return kErrNoPropertyWritePrivilege;
  const BinderyObject* m = Find(BinderyUpper(member), member_type);
  if (!m) return kErrNoSuchObject;
  *obj_out = obj;
  *set_out = &p;
  *member_out = m;
  return kBinderyOk;
}

uint8_t Bindery::AddObjectToSet(const BinderyCaller& caller, std::string_view object,
                                uint16_t type, std::string_view property,
                                std::string_view member, uint16_t member_type) {
  BinderyObject* obj = nullptr;
  BinderyProperty* set = nullptr;
  const BinderyObject* m = nullptr;
  if (uint8_t e = FindSetToChange(caller, object, type, property, member, member_type, &obj, &set, &m))
    return e;
  BinderyProperty& p = *set;
  uint8_t* free_slot = nullptr;
  for (Segment& seg : p.segments)
    for (size_t i = 0; i < kSetIdsPerSegment; ++i) {
      const uint32_t id = GetId(&seg[i * 4]);
      if (id == m->id) return kErrMemberAlreadyExists;
      // The first hole is only noted, because the member may still turn up later. With slots 5, 0,
      // 7, adding 7 passes the hole and then fails as a duplicate, while adding 9 fills it.
      if (id == 0 && !free_slot) free_slot = &seg[i * 4];
    }
  if (!free_slot) {
    // Segment numbers are 8-bit and start at 1, so a segment past 255 could not be read back
    // through ReadPropertyValue.
    if (p.segments.size() >= 255) return kErrServerOutOfMemory;
    p.segments.emplace_back();
    p.segments.back().fill(0);
    free_slot = p.segments.back().data();
  }
  PutId(free_slot, m->id);
  Changed(!(p.flags & kBfDynamic) && !(obj->flags & kBfDynamic));
  return kBinderyOk;
}

uint8_t Bindery::DeleteObjectFromSet(const BinderyCaller& caller, std::string_view object,
                                     uint16_t type, std::string_view property,
                                     std::string_view member, uint16_t member_type) {
  BinderyObject* obj = nullptr;
  BinderyProperty* set = nullptr;
  const BinderyObject* m = nullptr;
  if (uint8_t e = FindSetToChange(caller, object, type, property, member, member_type, &obj, &set, &m))
    return e;
  BinderyProperty& p = *set;
  for (Segment& seg : p.segments)
    for (size_t i = 0; i < kSetIdsPerSegment; ++i)
      if (GetId(&seg[i * 4]) == m->id) {
        // The slot is cleared in place; other members keep their positions and the segment count
        // does not shrink. Stopping at the first hit is enough because AddObjectToSet refuses
        // duplicates.
        PutId(&seg[i * 4], 0);
        Changed(!(p.flags & kBfDynamic) && !(obj->flags & kBfDynamic));
        return kBinderyOk;
      }
  return kErrNoSuchMember;
}

// Needs read access only, and kBinderyOk is the "yes" answer. Membership is direct: a set listed
// inside this set is not followed.
uint8_t Bindery::IsObjectInSet(const BinderyCaller& caller, std::string_view object,
                               uint16_t type, std::string_view property,
                               std::string_view member, uint16_t member_type) const {
  const BinderyObject* obj = Find(BinderyUpper(object), type);
  if (!obj || !CanRead(caller, *obj, obj->security)) return kErrNoSuchObject;
  auto it = obj->properties.find(BinderyUpper(property));
  if (it == obj->properties.end() || !CanRead(caller, *obj, it->second.security))
    return kErrNoSuchProperty;
  const BinderyProperty& p = it->second;
  if (!(p.flags & kBfSet)) return kErrNotGroupProperty;
  const BinderyObject* m = Find(BinderyUpper(member), member_type);
  if (!m) return kErrNoSuchObject;
  for (const Segment& seg : p.segments)
    for (size_t i = 0; i < kSetIdsPerSegment; ++i)
      if (GetId(&seg[i * 4]) == m->id) return kBinderyOk;
  return kErrNoSuchMember;
}

// --- The server's own use -------------------------------------------------------------------

void Bindery::DropDynamic() {
  for (auto it = objects_.begin(); it != objects_.end();) {
    if (it->second.flags & kBfDynamic) {
      // The index entry goes first, since its key is built from the object that the next line
      // destroys.
      by_name_.erase({it->second.name, it->second.type});
      it = objects_.erase(it);
      continue;
    }
    // The object itself is static and stays, but it may carry dynamic properties, and those are
    // dropped here. The static-change callback is not called, as no static object or property is
    // removed.
    auto& props = it->second.properties;
    for (auto p = props.begin(); p != props.end();)
      p = (p->second.flags & kBfDynamic) ? props.erase(p) : std::next(p);
    ++it;
  }
}

// Everything is checked while a fresh index is built on the side. The members are replaced only
// after the last check, so a false return leaves the current bindery as it was.
bool Bindery::Restore(std::map<uint32_t, BinderyObject> objects, uint32_t next_id) {
  std::map<std::pair<std::string, uint16_t>, uint32_t> by_name;
  for (const auto& [id, obj] : objects) {
    // Every id must lie below next_id, or CreateObject could later hand out one already in use.
    // The map key must also agree with the id inside the object.
    if (id == kNoObjectId || id >= next_id || id != obj.id) return false;
    // Names must already be in upper case. Lookups convert the name they are given, so a stored
    // "Guest" could never be found.
    if (CheckObjectName(obj.name) != kBinderyOk || obj.name != BinderyUpper(obj.name))
      return false;
    // emplace refuses a second object with the same name and type, which the index could not
    // represent.
    if (!by_name.emplace(std::make_pair(obj.name, obj.type), id).second) return false;
    for (const auto& [pname, p] : obj.properties)
      if (CheckPropertyName(pname) != kBinderyOk || pname != BinderyUpper(pname) ||
          p.segments.size() > 255)
        return false;
  }
  objects_ = std::move(objects);
  by_name_ = std::move(by_name);
  next_id_ = next_id;
  return true;
}

}  // namespace nw
