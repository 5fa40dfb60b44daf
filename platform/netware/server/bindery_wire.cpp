// The bindery request service's packets: encode and decode, never casting buffers.
#include "platform/netware/server/bindery_wire.h"

#include <algorithm>
#include <cassert>

namespace nw {
namespace {

// Turns the bindery service's request and reply structs into packet bytes and back, with one
// switch on the function code per direction; an encoder case and its decoder twin must name the
// same fields in the same order. Writer appends fields to the caller's vector. Reader walks the
// received bytes and remembers a failure, so a decoder can read a whole packet without checks and
// ask Finish for the verdict once. Decoders fill a local struct and move it out only on success,
// so a failed decode leaves the caller's struct as it was.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>* out) : out_(out) {}
  void U8(uint8_t v) { out_->push_back(v); }
  void U16(uint16_t v) { U8(static_cast<uint8_t>(v >> 8)); U8(static_cast<uint8_t>(v)); }
  void U32(uint32_t v) { U16(static_cast<uint16_t>(v >> 16)); U16(static_cast<uint16_t>(v)); }
  void Flag(bool v) { U8(v ? 0xFF : 0x00); }
  void Str(const std::string& s) {
    // The length has to fit its one byte: 256 would be cut to 0, and the string's bytes would then
    // be read as the next fields.
    assert(s.size() <= 255);
    U8(static_cast<uint8_t>(s.size()));
    out_->insert(out_->end(), s.begin(), s.end());
  }
  // Writes exactly n bytes and keeps the last one 0, so a name holds at most n - 1 characters:
  // with n = 4, "ABCDE" goes out as A B C 0. Longer names are cut without an error.
  void Fixed(const std::string& s, size_t n) {
    for (size_t i = 0; i < n; ++i) U8(i < s.size() && i + 1 < n ? static_cast<uint8_t>(s[i]) : 0);
  }
  void Bytes(const uint8_t* p, size_t n) { out_->insert(out_->end(), p, p + n); }

 private:
  std::vector<uint8_t>* out_;
};

// Reads past the end give zeros or empty values and latch ok_ to false instead of throwing. Values
// read mean nothing until ok() has been checked.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : b_(b) {}
  bool ok() const { return ok_; }
  bool bad_string() const { return bad_string_; }
  bool done() const { return pos_ == b_.size(); }
  uint8_t U8() { return Need(1) ? b_[pos_++] : 0; }
  // The high byte is read in its own statement because C++ does not fix the order in which the
  // operands of | are evaluated; U32 does the same with its halves.
  uint16_t U16() { uint16_t h = U8(); return static_cast<uint16_t>((h << 8) | U8()); }
  uint32_t U32() { uint32_t h = U16(); return (h << 16) | U16(); }
  bool Flag() { return U8() != 0; }
  std::string Str() {
    const uint8_t n = U8();
    if (!Need(n)) return {};
    std::string s(reinterpret_cast<const char*>(b_.data() + pos_), n);
    pos_ += n;
    // An embedded NUL is only noted here. Reading goes on from the right place, and Finish reports
    // kBadString if nothing was too short.
    if (std::find(s.begin(), s.end(), '\0') != s.end()) bad_string_ = true;
    return s;
  }
  // Consumes all n bytes but returns only those before the first NUL; a field with no NUL gives
  // all n characters. Bytes after the NUL are ignored and not reported.
  std::string Fixed(size_t n) {
    if (!Need(n)) return {};
    const uint8_t* p = b_.data() + pos_;
    pos_ += n;
    return std::string(p, std::find(p, p + n, uint8_t{0}));
  }
  void Bytes(uint8_t* out, size_t n) {
    // On a short packet the output keeps what it held, so callers pass arrays that are already
    // zeroed.
    if (!Need(n)) return;
    std::copy_n(b_.data() + pos_, n, out);
    pos_ += n;
  }

 private:
  // Each read passes through here. pos_ moves only after a success, so pos_ <= b_.size() holds and
  // the subtraction cannot wrap. Once ok_ is false, even a read that would fit fails, so later
  // fields cannot be taken from the wrong place.
  bool Need(size_t n) {
    if (!ok_ || b_.size() - pos_ < n) {
      ok_ = false;
      return false;
    }
    return true;
  }
  std::span<const uint8_t> b_;
  size_t pos_ = 0;
  bool ok_ = true;
  bool bad_string_ = false;
};

// Gate for both decoders, called from ReadHeader. A new function needs its line here, or its
// packets are refused with kBadFunction, and its own case in the request decoder, whose default
// reads the fields of the set functions.
bool KnownFunction(uint8_t f) {
  switch (f) {
    case kBfnCreateObject: case kBfnDeleteObject: case kBfnGetObjectId:
    case kBfnGetObjectName: case kBfnScanObject: case kBfnCreateProperty:
    case kBfnDeleteProperty: case kBfnScanProperty: case kBfnReadPropertyValue:
    case kBfnWritePropertyValue: case kBfnAddObjectToSet: case kBfnDeleteObjectFromSet:
    case kBfnIsObjectInSet: case kBfnAttach: case kBfnDetach: case kBfnServerInfo:
    case kBfnConnectionInfo: case kBfnConnectionAddress: case kBfnLoginKey:
    case kBfnKeyedLogin: case kBfnLogout: case kBfnCheckPath: case kBfnAddTrustee:
    case kBfnScanTrustees: case kBfnEffectiveRights:
      return true;
    default:
      return false;
  }
}

void Header(Writer& w, uint8_t function, uint16_t id) {
  w.U16(kBinderyMagic);
  w.U8(kBinderyVersion);
  w.U8(function);
  w.U16(id);
}

// Writes *function and *id even when it fails, so callers must look at the status first.
BinderyWireStatus ReadHeader(Reader& r, uint8_t* function, uint16_t* id) {
  const uint16_t magic = r.U16();
  const uint8_t version = r.U8();
  *function = r.U8();
  *id = r.U16();
  // Checked before the values: a truncated header yields zeros, which would otherwise be reported
  // as a bad magic or version.
  if (!r.ok()) return BinderyWireStatus::kTooShort;
  if (magic != kBinderyMagic) return BinderyWireStatus::kBadMagic;
  if (version != kBinderyVersion) return BinderyWireStatus::kBadVersion;
  if (!KnownFunction(*function)) return BinderyWireStatus::kBadFunction;
  return BinderyWireStatus::kOk;
}

// Gives the verdict on a whole packet. Shortness comes first, because after a failed read the
// position and the other findings say little. Leftover bytes are an error too, so a field cannot
// be appended to a function unless both ends know it.
BinderyWireStatus Finish(const Reader& r) {
  if (!r.ok()) return BinderyWireStatus::kTooShort;
  if (r.bad_string()) return BinderyWireStatus::kBadString;
  if (!r.done()) return BinderyWireStatus::kTrailingBytes;
  return BinderyWireStatus::kOk;
}

}  // namespace

// Appends to *out without clearing it, so a reused vector must be emptied by the caller. Only the
// fields the function uses are written; others set in q are dropped silently.
void EncodeBinderyRequest(const BinderyRequest& q, std::vector<uint8_t>* out) {
  Writer w(out);
  Header(w, q.function, q.request_id);
  switch (q.function) {
    case kBfnCreateObject:
      w.U8(q.flags); w.U8(q.security); w.U16(q.type); w.Str(q.object);
      break;
    case kBfnDeleteObject:
    case kBfnGetObjectId:
      w.U16(q.type); w.Str(q.object);
      break;
    case kBfnGetObjectName:
      w.U32(q.object_id);
      break;
    case kBfnScanObject:
      w.U32(q.object_id); w.U16(q.type); w.Str(q.object);
      break;
    case kBfnCreateProperty:
      w.U16(q.type); w.Str(q.object); w.U8(q.flags); w.U8(q.security); w.Str(q.property);
      break;
    case kBfnDeleteProperty:
      w.U16(q.type); w.Str(q.object); w.Str(q.property);
      break;
    case kBfnScanProperty:
      w.U16(q.type); w.Str(q.object); w.U32(q.sequence); w.Str(q.property);
      break;
    case kBfnReadPropertyValue:
      w.U16(q.type); w.Str(q.object); w.U8(q.segment); w.Str(q.property);
      break;
    case kBfnWritePropertyValue:
      w.U16(q.type); w.Str(q.object); w.U8(q.segment); w.Flag(q.more); w.Str(q.property);
      // The value has no length on the wire: the full kSegmentSize bytes are sent, padding
      // included.
      w.Bytes(q.value.data(), kSegmentSize);
      break;
    case kBfnAddObjectToSet:
    case kBfnDeleteObjectFromSet:
    case kBfnIsObjectInSet:
      w.U16(q.type); w.Str(q.object); w.Str(q.property); w.U16(q.member_type);
      w.Str(q.member);
      break;
    case kBfnAttach: case kBfnDetach: case kBfnServerInfo: case kBfnLogout:
      break;
    case kBfnConnectionInfo: case kBfnConnectionAddress:
      w.U16(q.connection);
      break;
    case kBfnLoginKey:
      w.U16(q.type); w.Str(q.object);
      break;
    case kBfnKeyedLogin:
      w.U16(q.type); w.Str(q.object); w.Bytes(q.proof.data(), q.proof.size());
      break;
    case kBfnCheckPath: case kBfnEffectiveRights:
      w.Str(q.volume); w.Str(q.path);
      break;
    case kBfnAddTrustee:
      w.U32(q.object_id); w.U16(q.rights); w.Str(q.volume); w.Str(q.path);
      break;
    case kBfnScanTrustees:
      w.U32(q.sequence); w.Str(q.volume); w.Str(q.path);
      break;
    default:
      assert(false && "unknown bindery function");
  }
}

BinderyWireStatus DecodeBinderyRequest(std::span<const uint8_t> bytes, BinderyRequest* out) {
  Reader r(bytes);
  BinderyRequest q;
  if (auto s = ReadHeader(r, &q.function, &q.request_id); s != BinderyWireStatus::kOk) return s;
  switch (q.function) {
    case kBfnCreateObject:
      q.flags = r.U8(); q.security = r.U8(); q.type = r.U16(); q.object = r.Str();
      break;
    case kBfnDeleteObject:
    case kBfnGetObjectId:
      q.type = r.U16(); q.object = r.Str();
      break;
    case kBfnGetObjectName:
      q.object_id = r.U32();
      break;
    case kBfnScanObject:
      q.object_id = r.U32(); q.type = r.U16(); q.object = r.Str();
      break;
    case kBfnCreateProperty:
      q.type = r.U16(); q.object = r.Str(); q.flags = r.U8(); q.security = r.U8();
      q.property = r.Str();
      break;
    case kBfnDeleteProperty:
      q.type = r.U16(); q.object = r.Str(); q.property = r.Str();
      break;
    case kBfnScanProperty:
      q.type = r.U16(); q.object = r.Str(); q.sequence = r.U32(); q.property = r.Str();
      break;
    case kBfnReadPropertyValue:
      q.type = r.U16(); q.object = r.Str(); q.segment = r.U8(); q.property = r.Str();
      break;
    case kBfnWritePropertyValue:
      q.type = r.U16(); q.object = r.Str(); q.segment = r.U8(); q.more = r.Flag();
      q.property = r.Str(); r.Bytes(q.value.data(), kSegmentSize);
      break;
    case kBfnAttach: case kBfnDetach: case kBfnServerInfo: case kBfnLogout:
      break;
    case kBfnConnectionInfo: case kBfnConnectionAddress:
      q.connection = r.U16();
      break;
    case kBfnLoginKey:
      q.type = r.U16(); q.object = r.Str();
      break;
    case kBfnKeyedLogin:
      q.type = r.U16(); q.object = r.Str(); r.Bytes(q.proof.data(), q.proof.size());
      break;
    case kBfnCheckPath: case kBfnEffectiveRights:
      q.volume = r.Str(); q.path = r.Str();
      break;
    case kBfnAddTrustee:
      q.object_id = r.U32(); q.rights = r.U16(); q.volume = r.Str(); q.path = r.Str();
      break;
    case kBfnScanTrustees:
      q.sequence = r.U32(); q.volume = r.Str(); q.path = r.Str();
      break;
    default:   // the set functions; ReadHeader refused unknown ones
      q.type = r.U16(); q.object = r.Str(); q.property = r.Str(); q.member_type = r.U16();
      q.member = r.Str();
      break;
  }
  if (auto s = Finish(r); s != BinderyWireStatus::kOk) return s;
  *out = std::move(q);
  return BinderyWireStatus::kOk;
}

namespace {
// Writes the 54-byte object field: id 4, type 2, name 48, of which at most 47 are characters.
// Flags and security are not part of it; the object scan sends them separately after it.
void PutObject(Writer& w, const BinderyObjectInfo& o) {
  w.U32(o.id); w.U16(o.type); w.Fixed(o.name, 48);
}
void GetObject(Reader& r, BinderyObjectInfo* o) {
  o->id = r.U32(); o->type = r.U16(); o->name = r.Fixed(48);
}
}  // namespace

void EncodeBinderyReply(const BinderyReply& p, std::vector<uint8_t>* out) {
  Writer w(out);
  Header(w, p.function, p.request_id);
  w.U8(p.code);
  // An error reply ends after the code, at 7 bytes. DecodeBinderyReply makes the same test, so the
  // two must change together.
  if (p.code != kBinderyOk) return;
  switch (p.function) {
    case kBfnGetObjectId:
    case kBfnGetObjectName:
      PutObject(w, p.object);
      break;
    case kBfnScanObject:
      PutObject(w, p.object);
      w.U8(p.object.flags); w.U8(p.object.security); w.Flag(p.object.has_properties);
      break;
    case kBfnScanProperty:
      w.Fixed(p.property.name, 16); w.U8(p.property.flags); w.U8(p.property.security);
      w.U32(p.sequence); w.Flag(p.property.has_value); w.Flag(p.property.more_properties);
      break;
    case kBfnReadPropertyValue:
      w.Bytes(p.value.data(), kSegmentSize); w.Flag(p.more); w.U8(p.property_flags);
      break;
    case kBfnAttach: case kBfnKeyedLogin:
      w.U16(p.connection);
      break;
    case kBfnServerInfo:
      w.Fixed(p.server_name, 48); w.U8(p.major); w.U8(p.minor); w.U8(p.revision);
      w.U16(p.max_connections); w.U16(p.connections_in_use);
      break;
    case kBfnConnectionInfo:
      PutObject(w, p.object); w.Bytes(p.login_time.data(), p.login_time.size());
      break;
    case kBfnConnectionAddress: {
      uint8_t a[kNetAddressSize];
      EncodeNetAddress(p.address, a);
      w.Bytes(a, kNetAddressSize);
      break;
    }
    case kBfnLoginKey:
      w.Bytes(p.key.data(), p.key.size()); w.U32(p.object.id);
      break;
    case kBfnCheckPath:
      w.U32(p.total_bytes); w.U32(p.free_bytes);
      break;
    case kBfnScanTrustees:
      w.U32(p.trustee); w.U16(p.rights); w.U32(p.sequence);
      break;
    case kBfnEffectiveRights:
      w.U16(p.rights);
      break;
    default:
      break;
  }
}

BinderyWireStatus DecodeBinderyReply(std::span<const uint8_t> bytes, BinderyReply* out) {
  Reader r(bytes);
  BinderyReply p;
  if (auto s = ReadHeader(r, &p.function, &p.request_id); s != BinderyWireStatus::kOk) return s;
  p.code = r.U8();
  // A reply cut off after its header reads as code 0, which means success. The ok() test keeps its
  // fields from being decoded, and Finish then returns kTooShort.
  if (r.ok() && p.code == kBinderyOk) {
    switch (p.function) {
      case kBfnGetObjectId:
      case kBfnGetObjectName:
        GetObject(r, &p.object);
        break;
      case kBfnScanObject:
        GetObject(r, &p.object);
        p.object.flags = r.U8(); p.object.security = r.U8(); p.object.has_properties = r.Flag();
        break;
      case kBfnScanProperty:
        p.property.name = r.Fixed(16); p.property.flags = r.U8(); p.property.security = r.U8();
        p.sequence = r.U32(); p.property.has_value = r.Flag();
        p.property.more_properties = r.Flag();
        break;
      case kBfnReadPropertyValue:
        r.Bytes(p.value.data(), kSegmentSize); p.more = r.Flag(); p.property_flags = r.U8();
        break;
      case kBfnAttach: case kBfnKeyedLogin:
        p.connection = r.U16();
        break;
      case kBfnServerInfo:
        p.server_name = r.Fixed(48); p.major = r.U8(); p.minor = r.U8(); p.revision = r.U8();
        p.max_connections = r.U16(); p.connections_in_use = r.U16();
        break;
      case kBfnConnectionInfo:
        GetObject(r, &p.object); r.Bytes(p.login_time.data(), p.login_time.size());
        break;
      case kBfnConnectionAddress: {
        // Zeroed because a short packet leaves it unfilled, yet DecodeNetAddress runs before
        // Finish rejects the packet.
        uint8_t a[kNetAddressSize] = {};
        r.Bytes(a, kNetAddressSize);
        p.address = DecodeNetAddress(a);
        break;
      }
      case kBfnLoginKey:
        r.Bytes(p.key.data(), p.key.size()); p.object.id = r.U32();
        break;
      case kBfnCheckPath:
        p.total_bytes = r.U32(); p.free_bytes = r.U32();
        break;
      case kBfnScanTrustees:
        p.trustee = r.U32(); p.rights = r.U16(); p.sequence = r.U32();
        break;
      case kBfnEffectiveRights:
        p.rights = r.U16();
        break;
      // Functions with no reply fields: anything after the code makes Finish return
      // kTrailingBytes, as it does for an error reply.
      default:
        break;
    }
  }
  if (auto s = Finish(r); s != BinderyWireStatus::kOk) return s;
  *out = std::move(p);
  return BinderyWireStatus::kOk;
}

// Says nothing about the body: a packet with a valid header and a truncated body still passes.
// Both outputs may have been written even when the result is false.
bool PeekBinderyHeader(std::span<const uint8_t> bytes, uint8_t* function,
                       uint16_t* request_id) {
  Reader r(bytes);
  return ReadHeader(r, function, request_id) == BinderyWireStatus::kOk;
}

}  // namespace nw
