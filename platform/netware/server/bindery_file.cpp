// The bindery's file: encode, decode with every length checked, save atomically, load.
#include "platform/netware/server/bindery_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace nw {
namespace {

// Turns a bindery's static contents into one checksummed byte image and back, and moves such
// images between memory and a folder. Saving encodes first and then writes the bytes; loading
// reads the whole file, decodes it into a private map and hands that to the bindery in one step at
// the end. The Put helpers and the In reader mirror each other, so a field added, moved or resized
// on one side must change the same way on the other.
uint32_t Fnv1a(std::span<const uint8_t> bytes) {
  uint32_t h = 0x811C9DC5u;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x01000193u;
  }
  return h;
}

void Put8(std::vector<uint8_t>& o, uint8_t v) { o.push_back(v); }
// Shifts instead of a memory copy keep the file the same on hosts of either byte order: 0x0452
// becomes 04 52.
void Put16(std::vector<uint8_t>& o, uint16_t v) {
  o.push_back(static_cast<uint8_t>(v >> 8));
  o.push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>& o, uint32_t v) {
  Put16(o, static_cast<uint16_t>(v >> 16));
  Put16(o, static_cast<uint16_t>(v));
}
void PutStr(std::vector<uint8_t>& o, const std::string& s) {
  Put8(o, static_cast<uint8_t>(s.size()));   // names are at most 47 bytes
  o.insert(o.end(), s.begin(), s.end());
}

// A bounds-checked cursor. Once a read does not fit, ok stays false and later reads give 0 or an
// empty string, so the decoder can read several fields in a row and test ok afterwards. pos must
// not pass b.size(), or the subtraction in Need would wrap; code that moves pos itself calls Need
// first.
struct In {
  std::span<const uint8_t> b;
  size_t pos = 0;
  bool ok = true;
  bool Need(size_t n) {
    if (!ok || b.size() - pos < n) ok = false;
    return ok;
  }
  uint8_t U8() { return Need(1) ? b[pos++] : 0; }
  // The high byte is read in its own statement because the operands of | have no fixed order of
  // evaluation.
  uint16_t U16() { uint16_t h = U8(); return static_cast<uint16_t>((h << 8) | U8()); }
  uint32_t U32() { uint32_t h = U16(); return (h << 16) | U16(); }
  std::string Str() {
    const uint8_t n = U8();
    if (!Need(n)) return {};
    std::string s(reinterpret_cast<const char*>(b.data() + pos), n);
    pos += n;
    return s;
  }
};

std::string PathOf(const std::string& folder, const char* name) {
  std::string p = folder;
  if (!p.empty() && p.back() != '/') p += '/';
  return p + name;
}

}  // namespace

const char* BinderyFileStatusText(BinderyFileStatus s) {
  switch (s) {
    case BinderyFileStatus::kOk: return "ok";
    case BinderyFileStatus::kNotFound: return "no bindery file";
    case BinderyFileStatus::kIoError: return "bindery file could not be read or written";
    case BinderyFileStatus::kCorrupt: return "bindery file is damaged";
  }
  return "?";
}

std::vector<uint8_t> EncodeBinderyImage(const Bindery& bindery) {
  std::vector<uint8_t> o;
  Put32(o, kBinderyFileMagic);
  Put16(o, kBinderyFileVersion);
  Put32(o, bindery.next_id());
  // The count stands ahead of the objects, so it takes a pass of its own. Its test must agree with
  // the skip in the loop below, or the decoder would lose its place.
  uint32_t count = 0;
  for (const auto& [id, obj] : bindery.objects())
    if (!(obj.flags & kBfDynamic)) ++count;
  Put32(o, count);
  for (const auto& [id, obj] : bindery.objects()) {
    // A dynamic object is left out with its properties, even those flagged static.
    if (obj.flags & kBfDynamic) continue;
    Put32(o, obj.id);
    Put16(o, obj.type);
    Put8(o, obj.flags);
    Put8(o, obj.security);
    PutStr(o, obj.name);
    uint16_t props = 0;
    for (const auto& [name, p] : obj.properties)
      if (!(p.flags & kBfDynamic)) ++props;
    Put16(o, props);
    for (const auto& [name, p] : obj.properties) {
      if (p.flags & kBfDynamic) continue;
      PutStr(o, name);
      Put8(o, p.flags);
      Put8(o, p.security);
      Put8(o, static_cast<uint8_t>(p.segments.size()));   // at most 255 by construction
      for (const Segment& s : p.segments) o.insert(o.end(), s.begin(), s.end());
    }
  }
  Put32(o, Fnv1a(o));
  return o;
}

BinderyFileStatus DecodeBinderyImage(std::span<const uint8_t> image, Bindery* bindery) {
  // 18 bytes is an image without objects: magic 4, version 2, next id 4, count 4, sum 4. The test
  // also keeps size() - 4 from wrapping.
  if (image.size() < 18) return BinderyFileStatus::kCorrupt;
  const auto body = image.first(image.size() - 4);
  In tail{image.last(4)};
  if (tail.U32() != Fnv1a(body)) return BinderyFileStatus::kCorrupt;
  In in{body};
  if (in.U32() != kBinderyFileMagic || in.U16() != kBinderyFileVersion)
    return BinderyFileStatus::kCorrupt;
  const uint32_t next_id = in.U32();
  const uint32_t count = in.U32();
  std::map<uint32_t, BinderyObject> objects;
  // A false count cannot keep this running: an object takes at least 11 bytes (4 + 2 + 1 + 1 + 1 +
  // 2), and ok turns false when they run out.
  for (uint32_t i = 0; i < count && in.ok; ++i) {
    BinderyObject obj;
    obj.id = in.U32();
    obj.type = in.U16();
    obj.flags = in.U8();
    obj.security = in.U8();
    obj.name = in.Str();
    const uint16_t props = in.U16();
    for (uint16_t k = 0; k < props && in.ok; ++k) {
      std::string name = in.Str();
      BinderyProperty p;
      p.flags = in.U8();
      p.security = in.U8();
      const uint8_t segs = in.U8();
      // Checked before the resize and the copies, which read body directly; 255 segments need
      // 32640 bytes. The break leaves ok false, so the half-read object is refused below.
      if (!in.Need(size_t{segs} * kSegmentSize)) break;
      p.segments.resize(segs);
      for (Segment& s : p.segments) {
        std::copy_n(body.data() + in.pos, kSegmentSize, s.data());
        in.pos += kSegmentSize;
      }
      if (!obj.properties.emplace(std::move(name), std::move(p)).second) in.ok = false;
    }
    if (!objects.emplace(obj.id, std::move(obj)).second) in.ok = false;
  }
  if (!in.ok || in.pos != body.size()) return BinderyFileStatus::kCorrupt;
  // The bindery is first touched here, after the whole image has parsed, so the failures above
  // leave it as it was.
  if (!bindery->Restore(std::move(objects), next_id)) return BinderyFileStatus::kCorrupt;
  return BinderyFileStatus::kOk;
}

uint32_t FolderFileSum(std::span<const uint8_t> bytes) { return Fnv1a(bytes); }

BinderyFileStatus WriteFolderFile(const std::string& folder, const char* name,
                                  std::span<const uint8_t> bytes) {
  const std::string path = PathOf(folder, name);
  const std::string tmp = path + ".new";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return BinderyFileStatus::kIoError;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Each call stands left of && so that it runs even after an earlier failure; fclose must release
  // the stream either way. fflush empties the stdio buffer before fsync, and both come before the
  // rename, so the final name is not given to unwritten data.
  ok = std::fflush(f) == 0 && ok;
  ok = ::fsync(::fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return BinderyFileStatus::kIoError;
  }
  return BinderyFileStatus::kOk;
}

BinderyFileStatus ReadFolderFile(const std::string& folder, const char* name,
                                 std::vector<uint8_t>* bytes) {
  const std::string path = PathOf(folder, name);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // A missing folder gives ENOENT too. Up to here *bytes is untouched; a later read error leaves
  // the part already read in it.
  if (!f) return errno == ENOENT ? BinderyFileStatus::kNotFound : BinderyFileStatus::kIoError;
  bytes->clear();
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->insert(bytes->end(), buf, buf + n);
  const bool err = std::ferror(f) != 0;
  std::fclose(f);
  return err ? BinderyFileStatus::kIoError : BinderyFileStatus::kOk;
}

BinderyFileStatus SaveBinderyFile(const Bindery& bindery, const std::string& folder) {
  return WriteFolderFile(folder, kBinderyFileName, EncodeBinderyImage(bindery));
}

BinderyFileStatus LoadBinderyFile(const std::string& folder, Bindery* bindery) {
  std::vector<uint8_t> image;
  if (BinderyFileStatus s = ReadFolderFile(folder, kBinderyFileName, &image); s != BinderyFileStatus::kOk)
    return s;
  return DecodeBinderyImage(image, bindery);
}

}  // namespace nw
