// Taking an upgraded job database's template sets (see dbs_import.h).
#include "peers/tapeserver/dbs_import.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "setup/jdb_layout.h"

namespace tapeserver {
namespace {

namespace fs = std::filesystem;
// Finds the upgraded job database on the server's volumes, checks its signature and walks its
// records by their length fields, adding each template set that fits the current layout to the
// store. HostFile turns the NetWare path into a host path for ImportTemplateSets, and a metadata
// key in the store bars a second import. The key is set only after a file with a valid header was
// walked, so a missing file is looked for again on the next call.
constexpr char kImportedKey[] = "dbs_template_sets_taken";

std::string Upper(std::string s) {
  // toupper is undefined for negative values, which a plain char above 7Fh may be; hence the cast
  // to unsigned char first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The host file of "VOL:\DIR\NAME", each level found without regard to case; "" when missing.
std::string HostFile(const std::vector<nw::Volume>& volumes, const std::string& path) {
  const size_t colon = path.find(':');
  if (colon == std::string::npos) return "";
  std::string at;
  for (const nw::Volume& v : volumes) {
    if (v.name == Upper(path.substr(0, colon))) at = v.folder;
  }
  if (at.empty()) return "";
  std::stringstream rest(path.substr(colon + 1));
  std::string level;
  while (std::getline(rest, level, '\\')) {
    if (level.empty()) continue;
    std::string found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(at, ec)) {
      if (Upper(e.path().filename().string()) == Upper(level)) found = e.path().string();
    }
    if (found.empty()) return "";
    at = found;
  }
  return at;
}

}  // namespace

int ImportTemplateSets(Store& store, const std::vector<nw::Volume>& volumes, const std::string& database_dir) {
  if (store.Meta(kImportedKey)) return 0;
  const std::string file = HostFile(volumes, database_dir + "\\KesKV.DBS");
  if (file.empty()) return 0;
  std::ifstream in(file, std::ios::binary);
  const std::string dbs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* b = reinterpret_cast<const uint8_t*>(dbs.data());
  if (dbs.size() < sizeof(jdb::DBS_tFileHeader) || std::memcmp(b, jdb::kDbsFileSignature, 4) != 0) return 0;
  int taken = 0;
  for (size_t off = sizeof(jdb::DBS_tFileHeader); off + sizeof(jdb::DBS_tRecordHeader) <= dbs.size();) {
    if (std::memcmp(b + off, jdb::kDbsRecordSignature, 4) != 0) break;
    const uint16_t type = jdb::Get16(b + off + 8);
    const size_t length = jdb::Get32(b + off + 10);
    const size_t body = off + sizeof(jdb::DBS_tRecordHeader);
    // The loop condition keeps body within the file, so this subtraction cannot wrap. A record
    // claiming more than is left ends the walk; sets already added stay.
    if (length > dbs.size() - body) break;
    if (type == jdb::kTemplateSetType && length >= sizeof(jdb::TPL_tSetHeader)) {
      // Held in 64 bits so that the product with the record size cannot wrap. A length other than
      // header plus n records is skipped, and the walk goes on.
      const uint64_t n = jdb::Get32(b + body + jdb::kTplCountOffset);
      if (length == sizeof(jdb::TPL_tSetHeader) + n * jdb::kJobRecord) {
        store.AddSet(jdb::kTemplateSetType, Blob(b + body, b + body + length));
        ++taken;
      }
    }
    off = body + length;
  }
  store.SetMeta(kImportedKey, Blob{1});
  return taken;
}

}  // namespace tapeserver
