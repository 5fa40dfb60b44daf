// The trustee grants' file: encode, decode with every length checked, save atomically, load.
#include "platform/netware/server/trustee_file.h"

namespace nw {
namespace {

// Turns a list of trustee grants into one checksummed byte image and back, and stores or fetches
// that image through the folder-file calls. Encoding appends big-endian fields and ends with a sum
// over all that precedes it. Decoding checks that sum first, then walks the fields with a
// bounds-checked reader whose failure flag sticks, so one test at the end covers all the reads.
void Put16(std::vector<uint8_t>& o, uint16_t v) {
  o.push_back(static_cast<uint8_t>(v >> 8));
  o.push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>& o, uint32_t v) {
  Put16(o, static_cast<uint16_t>(v >> 16));
  Put16(o, static_cast<uint16_t>(v));
}

// Once ok is false it stays false, and later reads give zero or an empty string without moving
// pos. pos never passes b.size(), so the subtraction in Need cannot wrap.
struct In {
  std::span<const uint8_t> b;
  size_t pos = 0;
  bool ok = true;
  bool Need(size_t n) {
    if (!ok || b.size() - pos < n) ok = false;
    return ok;
  }
  uint8_t U8() { return Need(1) ? b[pos++] : 0; }
  // The high byte is read in its own statement because C++ leaves the order of the two operands of
  // | open.
  uint16_t U16() { uint16_t h = U8(); return static_cast<uint16_t>((h << 8) | U8()); }
  uint32_t U32() { uint32_t h = U16(); return (h << 16) | U16(); }
  std::string Bytes(size_t n) {
    if (!Need(n)) return {};
    std::string s(reinterpret_cast<const char*>(b.data() + pos), n);
    pos += n;
    return s;
  }
};

}  // namespace

std::vector<uint8_t> EncodeTrusteeImage(const std::vector<TrusteeGrant>& grants) {
  std::vector<uint8_t> o;
  Put32(o, kTrusteeFileMagic);
  Put16(o, kTrusteeFileVersion);
  Put32(o, static_cast<uint32_t>(grants.size()));
  for (const TrusteeGrant& g : grants) {
    const std::string v = g.volume.substr(0, kTrusteeMaxVolume);
    const std::string p = g.path.substr(0, kTrusteeMaxPath);
    o.push_back(static_cast<uint8_t>(v.size()));
    o.insert(o.end(), v.begin(), v.end());
    Put16(o, static_cast<uint16_t>(p.size()));
    o.insert(o.end(), p.begin(), p.end());
    Put32(o, g.object_id);
    Put16(o, g.rights);
  }
  Put32(o, FolderFileSum(o));
  return o;
}

BinderyFileStatus DecodeTrusteeImage(std::span<const uint8_t> image, std::vector<TrusteeGrant>* out) {
  // An image without grants is 4 + 2 + 4 + 4 = 14 bytes; the test also keeps size() - 4 from
  // wrapping.
  if (image.size() < 14) return BinderyFileStatus::kCorrupt;
  const std::span<const uint8_t> body = image.first(image.size() - 4);
  In sum{image.subspan(image.size() - 4)};
  if (sum.U32() != FolderFileSum(body)) return BinderyFileStatus::kCorrupt;
  In in{body};
  if (in.U32() != kTrusteeFileMagic || in.U16() != kTrusteeFileVersion) return BinderyFileStatus::kCorrupt;
  const uint32_t count = in.U32();
  if (count > kTrusteeMaxGrants) return BinderyFileStatus::kCorrupt;
  std::vector<TrusteeGrant> grants;
  for (uint32_t i = 0; i < count && in.ok; ++i) {
    TrusteeGrant g;
    const uint8_t vn = in.U8();
    if (vn == 0 || vn > kTrusteeMaxVolume) in.ok = false;
    g.volume = in.Bytes(vn);
    const uint16_t pn = in.U16();
    if (pn > kTrusteeMaxPath) in.ok = false;
    g.path = in.Bytes(pn);
    g.object_id = in.U32();
    g.rights = in.U16();
    grants.push_back(std::move(g));
  }
  // Bytes left over after the last grant count as corrupt too. *out is written only past this
  // point, so a failed load leaves the caller's list alone.
  if (!in.ok || in.pos != body.size()) return BinderyFileStatus::kCorrupt;
  *out = std::move(grants);
  return BinderyFileStatus::kOk;
}

BinderyFileStatus SaveTrusteeFile(const std::vector<TrusteeGrant>& grants, const std::string& folder) {
  return WriteFolderFile(folder, kTrusteeFileName, EncodeTrusteeImage(grants));
}

BinderyFileStatus LoadTrusteeFile(const std::string& folder, std::vector<TrusteeGrant>* out) {
  std::vector<uint8_t> image;
  if (BinderyFileStatus s = ReadFolderFile(folder, kTrusteeFileName, &image); s != BinderyFileStatus::kOk)
    return s;
  return DecodeTrusteeImage(image, out);
}

}  // namespace nw
