/*
 * Serves DOS file calls from host folders: each drive points at a host directory, and Resolve
 * turns a DOS path into a host path by matching 8.3 names against a listing. Calls that take a
 * path go through Resolve first, then test device, existence, read-only state and sharing before
 * they touch the host. DOS attributes and packed times live in a sidecar text file in each folder.
 * Open files are entries of sft_, named by index and counted by refs, and Close stores their time.
 * A search keeps its progress in the caller's record; only its directory and pattern are held
 * here.
 */
#include "platform/dos/kernel/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dos/kernel/find_record.h"

namespace dos {

// --- Host folders and the sidecar ----------------------------------------------------------

struct Fs::DirEntry {
  FcbName name{};
  // The host's own spelling, needed to build a path that works on a case-sensitive host;
  // comparisons use the DOS name instead.
  std::string host_name;
  bool is_dir = false;
  uint64_t size = 0;
  // Compared with the sidecar's host_mtime_ns to tell whether a stored DOS time still belongs to
  // the file.
  int64_t mtime_ns = 0;
};

namespace {

// One sidecar per host folder, one line per entry. ListHost hides it, so DOS programs do not see
// it in a listing.
constexpr char kSidecar[] = ".kvattr";

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Full nanoseconds are kept so that a host edit within the same second as the stored stamp can
// still be told apart.
int64_t MtimeNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// The order that both the listing and the resume step of FindNext depend on; the two must agree,
// or a search would skip or repeat entries. The ranks are needed because plain byte order would
// put a name starting with '#' (23h) before '.' (2Eh).
bool FcbLess(const FcbName& a, const FcbName& b) {
  // "." and ".." before every name.
  int ra = a[0] == '.' ? (a[1] == '.' ? 1 : 0) : 2;
  int rb = b[0] == '.' ? (b[1] == '.' ? 1 : 0) : 2;
  if (ra != rb) return ra < rb;
  return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

// In a find record, an all-blank last name means that no entry has been returned yet.
bool IsBlank(const FcbName& n) {
  return std::all_of(n.begin(), n.end(), [](char c) { return c == ' '; });
}

// The visible DOS entries of a host folder, in DOS name order.
std::vector<Fs::DirEntry> ListHost(const std::string& dir);

// Pass errno straight from the failed call, before another call can change it. Codes not listed,
// such as ENOSPC, give the caller's fallback.
DosErr FromErrno(int e, DosErr fallback) {
  switch (e) {
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: return kErrPathNotFound;
    case EACCES: case EPERM: case EISDIR: case EEXIST: case ENOTEMPTY: case EROFS:
      return kErrAccessDenied;
    case EMFILE: case ENFILE: return kErrTooManyOpenFiles;
    default: return fallback;
  }
}

// Without a sidecar the map is empty, which means default metadata for the whole folder. Keys are
// DOS names in "NAME.EXT" form, not host spellings. Reading stops at the first line that does not
// yield all six fields.
std::map<std::string, EntryMeta> LoadMeta(const std::string& dir) {
  std::map<std::string, EntryMeta> m;
  FILE* f = std::fopen(Join(dir, kSidecar).c_str(), "r");
  if (!f) return m;
  char name[64];
  unsigned attr, has, date, time;
  long long mt;
  while (std::fscanf(f, "%63s %x %u %x %x %lld", name, &attr, &has, &date, &time, &mt) == 6) {
    EntryMeta e;
    e.attr = static_cast<uint8_t>(attr);
    e.has_time = has != 0;
    e.date = static_cast<uint16_t>(date);
    e.time = static_cast<uint16_t>(time);
    e.host_mtime_ns = mt;
    m[name] = e;
  }
  std::fclose(f);
  return m;
}

void SaveMeta(const std::string& dir, const std::map<std::string, EntryMeta>& m) {
  std::string path = Join(dir, kSidecar);
  // With no entries left the sidecar is removed rather than kept as an empty file.
  if (m.empty()) {
    ::unlink(path.c_str());
    return;
  }
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  for (const auto& [name, e] : m) {
    // The field order and number bases must match the fscanf in LoadMeta: attribute, date and time
    // in hex, the flag and host time in decimal. A read-only, archived file without a stored time
    // gives "A.TXT 21 0 0000 0000 0".
    std::fprintf(f, "%s %02x %u %04x %04x %lld\n", name.c_str(), e.attr, e.has_time ? 1u : 0u,
                 e.date, e.time, static_cast<long long>(e.host_mtime_ns));
  }
  std::fclose(f);
}

// Reads the sidecar anew on each call, so a change made through another handle or path is seen at
// once.
EntryMeta MetaOf(const std::string& dir, const FcbName& name) {
  auto m = LoadMeta(dir);
  auto it = m.find(FcbToString(name));
  if (it != m.end()) return it->second;
  return EntryMeta{};
}

// Loads, changes and rewrites the whole file, so the lines of the other entries survive.
void PutMeta(const std::string& dir, const FcbName& name, const EntryMeta& e) {
  auto m = LoadMeta(dir);
  m[FcbToString(name)] = e;
  SaveMeta(dir, m);
}

// Run after an entry is removed or renamed, so that a later file of the same name does not inherit
// its attributes. The sidecar is rewritten only if the name was in it.
void DropMeta(const std::string& dir, const FcbName& name) {
  auto m = LoadMeta(dir);
  if (m.erase(FcbToString(name))) SaveMeta(dir, m);
}

// A folder that cannot be opened gives an empty list, the same result as an empty folder.
std::vector<Fs::DirEntry> ListHost(const std::string& dir) {
  std::vector<Fs::DirEntry> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  std::vector<std::string> names;
  while (struct dirent* de = ::readdir(d)) names.emplace_back(de->d_name);
  ::closedir(d);
  // The order of readdir is unspecified. Sorting first makes the choice stable when two host names
  // give one DOS name: "README" sorts before "readme", so it is kept and the other is dropped
  // below.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    if (n == "." || n == ".." || n == kSidecar) continue;
    bool ascii = std::all_of(n.begin(), n.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
    FcbName f;
    if (!ascii || !ToFcbName(n, false, &f)) continue;
    std::string back = FcbToString(f);
    // Accepts a host name only if it survives the round trip through the 8.3 form, ignoring case:
    // "readme.txt" returns as "README.TXT" and passes, while a longer base name comes back shorter
    // and fails.
    if (back.size() != n.size() ||
        !std::equal(n.begin(), n.end(), back.begin(),
                    [](char a, char b) { return DosUpper(static_cast<uint8_t>(a)) == static_cast<uint8_t>(b); })) {
      continue;   // cut by the 8.3 rule: not a DOS name
    }
    // Resolve takes such a name as the device, so a host file called this could never be opened by
    // it.
    if (DeviceOf(f) != Device::kNone) continue;
    bool dup = std::any_of(out.begin(), out.end(), [&](const Fs::DirEntry& e) { return e.name == f; });
    if (dup) continue;
    struct stat st;
    // stat follows symbolic links: a link to a folder is listed as a folder, and a dangling link
    // is left out.
    if (::stat(Join(dir, n).c_str(), &st) != 0) continue;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    Fs::DirEntry e;
    e.name = f;
    e.host_name = n;
    e.is_dir = S_ISDIR(st.st_mode);
    e.size = e.is_dir ? 0 : static_cast<uint64_t>(st.st_size);
    e.mtime_ns = MtimeNs(st);
    out.push_back(e);
  }
  // Host order is not DOS order, so the result is sorted again with the comparison that FindNext
  // resumes by.
  std::sort(out.begin(), out.end(), [](const Fs::DirEntry& a, const Fs::DirEntry& b) { return FcbLess(a.name, b.name); });
  return out;
}

// The pointer leads into the caller's list and is valid only while that list lives unchanged.
const Fs::DirEntry* FindEntry(const std::vector<Fs::DirEntry>& list, const FcbName& n) {
  for (const auto& e : list) {
    if (e.name == n) return &e;
  }
  return nullptr;
}

// The low three bits of an open mode hold the access code; the mask drops the sharing bits.
// Read-write satisfies both Reads and Writes.
bool Reads(uint8_t mode) { return (mode & 7) == kAccessRead || (mode & 7) == kAccessReadWrite; }
bool Writes(uint8_t mode) { return (mode & 7) == kAccessWrite || (mode & 7) == kAccessReadWrite; }

// Low byte first, as the find record requires: 1234h is stored as 34h 12h. The caller makes sure
// that two bytes fit at this offset.
void Put16(std::span<uint8_t> b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint16_t Get16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

// --- Construction and drives -------------------------------------------------------------------

Fs::Fs(const TimeZone* tz, std::function<int64_t()> now_unix_s)
    : tz_(tz), now_unix_s_(std::move(now_unix_s)) {}

// Only releases host descriptors. Storing the DOS time and archive bit is the work of Close, so
// files should be closed through it first.
Fs::~Fs() {
  for (auto& f : sft_) {
    if (f.used && f.fd >= 0) ::close(f.fd);
  }
}

// The drive number (0 = A:) is used as an index without a check, so the caller must keep it below
// kMaxDrives. The current directory goes back to the root because the old one may not exist in the
// new folder.
void Fs::SetDrive(int drive, DriveConfig cfg) {
  drives_[drive] = std::move(cfg);
  cwd_[drive].clear();
}

bool Fs::DriveExists(int drive) const {
  return drive >= 0 && drive < kMaxDrives && drives_[drive].kind != DriveKind::kNone;
}

// Changes the folder and label but keeps the drive's kind and geometry. An empty host_dir stands
// for an empty drive, which CheckReady reports as not ready.
void Fs::InsertDisk(int drive, std::string host_dir, std::string label) {
  drives_[drive].host_dir = std::move(host_dir);
  drives_[drive].label = std::move(label);
  cwd_[drive].clear();
}

DosErr Fs::Subst(int drive, std::string_view dos_path) {
  ResolvedPath rp;
  // An error code is tested as a truth value here and throughout, which works only because
  // kErrNone is 0.
  if (DosErr e = Resolve(dos_path, false, &rp)) return e;
  if (!rp.exists || !rp.is_dir) return kErrPathNotFound;
  // The new drive starts from a copy of the source drive's settings, so geometry and write
  // protection carry over; only its root moves down to the resolved folder.
  DriveConfig cfg = drives_[rp.drive];
  cfg.kind = DriveKind::kSubst;
  cfg.host_dir = rp.host_path;
  cfg.subst_path = rp.dos_path;
  cfg.label.clear();
  SetDrive(drive, std::move(cfg));
  return kErrNone;
}

int Fs::HighestDrive() const {
  for (int d = kMaxDrives - 1; d >= 0; --d) {
    if (DriveExists(d)) return d;
  }
  return -1;
}

DosErr Fs::SetCurrentDrive(int drive) {
  if (!DriveExists(drive)) return kErrInvalidDrive;
  current_drive_ = drive;
  return kErrNone;
}

// The text has neither drive letter nor leading backslash: "GAMES\X" for a subfolder, an empty
// string for the root.
DosErr Fs::GetCurrentDir(int drive, std::string* out) const {
  if (!DriveExists(drive)) return kErrInvalidDrive;
  *out = cwd_[drive];
  return kErrNone;
}

// Tells a missing drive (path not found) from one that exists but has no disk in it (not ready).
DosErr Fs::CheckReady(int drive) const {
  if (!DriveExists(drive)) return kErrPathNotFound;
  if (drives_[drive].host_dir.empty()) return kErrNotReady;
  return kErrNone;
}

DosErr Fs::ChDir(std::string_view path) {
  ResolvedPath rp;
  if (DosErr e = Resolve(path, false, &rp)) return e;
  if (!rp.exists || !rp.is_dir) return kErrPathNotFound;
  // Drops the "C:\" prefix: "C:\GAMES\X" is kept as "GAMES\X", and the three-character root as an
  // empty string. The drive named in the path gets the new directory, but the current drive stays
  // as it is.
  cwd_[rp.drive] = rp.dos_path.size() > 3 ? rp.dos_path.substr(3) : std::string();
  return kErrNone;
}

DosErr Fs::FreeSpace(int drive, uint16_t* spc, uint16_t* avail, uint16_t* bps,
                     uint16_t* total) const {
  // Tested before CheckReady, which would report a missing drive as path not found instead of
  // invalid drive.
  if (!DriveExists(drive)) return kErrInvalidDrive;
  if (DosErr e = CheckReady(drive)) return e;
  const DriveConfig& d = drives_[drive];
  *spc = d.sectors_per_cluster;
  *avail = d.free_clusters;
  *bps = d.bytes_per_sector;
  *total = d.total_clusters;
  return kErrNone;
}

uint32_t Fs::ClusterBytes(int drive) const {
  uint32_t b = static_cast<uint32_t>(drives_[drive].sectors_per_cluster) * drives_[drive].bytes_per_sector;
  // A drive without geometry counts as having 512-byte clusters, which keeps the divisions by this
  // value away from zero.
  return b == 0 ? 512 : b;
}

// Updates the free count for a file that changed size, in whole clusters rounded up. With
// 1024-byte clusters, growing from 1000 to 2500 bytes goes from 1 cluster to 3 and takes 2. A
// shrinking file gives a negative delta and returns clusters.
void Fs::TakeClusters(int drive, uint64_t old_size, uint64_t new_size) {
  uint64_t cb = ClusterBytes(drive);
  int64_t delta = static_cast<int64_t>((new_size + cb - 1) / cb) - static_cast<int64_t>((old_size + cb - 1) / cb);
  DriveConfig& d = drives_[drive];
  int64_t f = static_cast<int64_t>(d.free_clusters) - delta;
  // The count is simulated and need not match the files in the host folder, so it is held between
  // 0 and the total, which also keeps it within 16 bits.
  f = std::clamp<int64_t>(f, 0, d.total_clusters);
  d.free_clusters = static_cast<uint16_t>(f);
}

// The largest size the file can reach: the clusters it already fills plus the free ones. At 1024
// bytes each, a 1000-byte file with 2 free clusters can grow to 3072 bytes.
uint64_t Fs::RoomFor(int drive, uint64_t old_size) const {
  uint64_t cb = ClusterBytes(drive);
  return ((old_size + cb - 1) / cb + drives_[drive].free_clusters) * cb;
}

// --- Paths -----------------------------------------------------------------------------------

DosErr Fs::Resolve(std::string_view path, bool allow_wild, ResolvedPath* out) const {
  *out = ResolvedPath{};
  int drive = current_drive_;
  // The letter is optional. "D:NAME" without a separator starts from D:'s own current directory,
  // not from its root.
  if (path.size() >= 2 && path[1] == ':') {
    uint8_t c = DosUpper(static_cast<uint8_t>(path[0]));
    if (c < 'A' || c > 'Z') return kErrPathNotFound;
    drive = c - 'A';
    path.remove_prefix(2);
  }
  if (!DriveExists(drive)) return kErrPathNotFound;
  if (DosErr e = CheckReady(drive)) return e;
  if (path.empty() && !allow_wild) {
    // "C:" alone names the drive's current directory.
  }
  // The components, starting from the root or from the current directory.
  std::vector<std::string> comps;
  // Adds the parts of s to comps, applying "." and ".." on the way. With check set, an empty part
  // in the middle is an error; an empty last part is accepted, so "A\B\" means the same as "A\B".
  auto split = [&](std::string_view s, bool check) -> DosErr {
    size_t i = 0;
    // The test includes s.size() so that the text after a final separator, or an empty string,
    // still counts as one empty part.
    while (i <= s.size()) {
      size_t j = s.find_first_of("\\/", i);
      if (j == std::string_view::npos) j = s.size();
      std::string_view c = s.substr(i, j - i);
      bool last = j == s.size();
      if (c.empty()) {
        if (!last && check) return kErrPathNotFound;   // "\\" inside a path
      } else if (c == ".") {
      } else if (c == "..") {
        if (comps.empty()) return kErrPathNotFound;    // never above the root
        comps.pop_back();
      } else {
        comps.emplace_back(c);
      }
      i = j + 1;
    }
    return kErrNone;
  };
  bool absolute = !path.empty() && (path[0] == '\\' || path[0] == '/');
  // The stored directory goes in first, so that a ".." in the caller's path can climb out of it.
  if (!absolute) split(cwd_[drive], false);
  // The leading separator is removed here; otherwise it would make an empty part and be refused.
  if (DosErr e = split(absolute ? path.substr(1) : path, true)) return e;

  const DriveConfig& d = drives_[drive];
  out->drive = drive;
  out->dos_path = std::string(1, static_cast<char>('A' + drive)) + ":\\";
  std::string host = d.host_dir;
  if (comps.empty()) {
    out->host_path = host;
    out->host_dir = host;
    out->last.fill(' ');
    out->exists = true;
    out->is_dir = true;
    out->is_root = true;
    return kErrNone;
  }
  for (size_t i = 0; i < comps.size(); ++i) {
    bool last = i + 1 == comps.size();
    FcbName f;
    // Wildcards are passed on as allowed only for the last part, since a folder in the middle must
    // be one definite name.
    if (!ToFcbName(comps[i], last && allow_wild, &f)) return kErrPathNotFound;
    if (i > 0) out->dos_path += '\\';
    out->dos_path += FcbToString(f);
    // Only the last part may be absent: the call then succeeds with exists false, and host_path
    // carries the DOS spelling under which Create or MkDir will make it. A missing folder earlier
    // in the path gives kErrPathNotFound.
    if (last) {
      out->last = f;
      out->host_dir = host;
      // Checked before the disk, so a device name counts in any existing folder.
      out->device = dos::DeviceOf(f);
      if (out->device != Device::kNone) return kErrNone;
      // A pattern leaves exists false; FindFirst needs only host_dir and last.
      if (HasWild(f)) {
        out->host_path = Join(host, FcbToString(f));
        return kErrNone;
      }
      auto list = ListHost(host);
      if (const DirEntry* e = FindEntry(list, f)) {
        out->host_path = Join(host, e->host_name);
        out->exists = true;
        out->is_dir = e->is_dir;
      } else {
        out->host_path = Join(host, FcbToString(f));
      }
      return kErrNone;
    }
    auto list = ListHost(host);
    const DirEntry* e = FindEntry(list, f);
    if (!e || !e->is_dir) return kErrPathNotFound;
    host = Join(host, e->host_name);
  }
  return kErrNone;
}

// --- Names -----------------------------------------------------------------------------------

DosErr Fs::GetAttr(std::string_view path, uint8_t* attr) const {
  ResolvedPath rp;
  if (DosErr e = Resolve(path, false, &rp)) return e;
  if (rp.device != Device::kNone) return kErrFileNotFound;
  if (rp.is_root) return kErrPathNotFound;
  if (!rp.exists) return kErrFileNotFound;
  uint8_t a = MetaOf(rp.host_dir, rp.last).attr;
  // The directory bit comes from the host, since SetAttr and Create refuse to store it. A folder
  // does not show the archive bit.
  if (rp.is_dir) a = static_cast<uint8_t>((a & ~kAttrArchive) | kAttrDirectory);
  *attr = a;
  return kErrNone;
}

DosErr Fs::SetAttr(std::string_view path, uint8_t attr) {
  ResolvedPath rp;
  if (DosErr e = Resolve(path, false, &rp)) return e;
  if (rp.device != Device::kNone || rp.is_root) return kErrPathNotFound;
  if (!rp.exists) return kErrFileNotFound;
  if (attr & (kAttrVolume | kAttrDirectory)) return kErrAccessDenied;
  if (drives_[rp.drive].read_only) return kErrAccessDenied;
  // Loading the old entry first keeps its stored DOS time; only the attribute changes.
  EntryMeta m = MetaOf(rp.host_dir, rp.last);
  m.attr = attr;
  PutMeta(rp.host_dir, rp.last, m);
  return kErrNone;
}

DosErr Fs::Delete(std::string_view path) {
  ResolvedPath rp;
  if (DosErr e = Resolve(path, false, &rp)) return e;
  if (rp.device != Device::kNone) return kErrAccessDenied;
  if (!rp.exists) return kErrFileNotFound;
  if (rp.is_dir) return kErrAccessDenied;
  if (drives_[rp.drive].read_only) return kErrAccessDenied;
  if (MetaOf(rp.host_dir, rp.last).attr & kAttrReadOnly) return kErrAccessDenied;
  // One open handle is enough to refuse, whatever its sharing mode.
  if (AnyOpen(rp.host_path)) return kErrSharingViolation;
  struct stat st;
  // The size has to be read before the unlink, as it decides how many clusters go back to the
  // drive.
  uint64_t size = ::stat(rp.host_path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (::unlink(rp.host_path.c_str()) != 0) return FromErrno(errno, kErrAccessDenied);
  DropMeta(rp.host_dir, rp.last);
  TakeClusters(rp.drive, size, 0);
  return kErrNone;
}

DosErr Fs::Rename(std::string_view from, std::string_view to) {
  ResolvedPath a, b;
  if (DosErr e = Resolve(from, false, &a)) return e;
  if (DosErr e = Resolve(to, false, &b)) return e;
  if (a.drive != b.drive) return kErrNotSameDevice;
  if (a.device != Device::kNone || b.device != Device::kNone) return kErrAccessDenied;
  if (!a.exists || a.is_root) return kErrFileNotFound;
  // Needed because the host rename would silently replace an existing file.
  if (b.exists || b.is_root) return kErrAccessDenied;
  if (drives_[a.drive].read_only) return kErrAccessDenied;
  if (AnyOpen(a.host_path)) return kErrSharingViolation;
  // Fetched before DropMeta erases it, then stored under the new name, perhaps in another folder's
  // sidecar.
  EntryMeta m = MetaOf(a.host_dir, a.last);
  if (::rename(a.host_path.c_str(), b.host_path.c_str()) != 0) return FromErrno(errno, kErrAccessDenied);
  DropMeta(a.host_dir, a.last);
  struct stat st;
  if (m.has_time && ::stat(b.host_path.c_str(), &st) == 0) m.host_mtime_ns = MtimeNs(st);
  PutMeta(b.host_dir, b.last, m);
  return kErrNone;
}

DosErr Fs::MkDir(std::string_view path) {
  ResolvedPath rp;
  if (DosErr e = Resolve(path, false, &rp)) return e;
  // The root resolves as existing, so it is refused here too.
  if (rp.device != Device::kNone || rp.exists) return kErrAccessDenied;
  if (drives_[rp.drive].read_only) return kErrAccessDenied;
  if (::mkdir(rp.host_path.c_str(), 0777) != 0) return FromErrno(errno, kErrAccessDenied);
  return kErrNone;
}

DosErr Fs::RmDir(std::string_view path) {
  ResolvedPath rp;
  if (DosErr e = Resolve(path, false, &rp)) return e;
  if (rp.is_root) return kErrAccessDenied;
  if (!rp.exists || !rp.is_dir) return kErrPathNotFound;
  if (drives_[rp.drive].read_only) return kErrAccessDenied;
  std::string cur = std::string(1, static_cast<char>('A' + rp.drive)) + ":\\" + cwd_[rp.drive];
  // Comparing with a backslash added catches a current directory below the one to remove, yet does
  // not take "C:\AB" to lie inside "C:\A".
  if (cur == rp.dos_path || cur.compare(0, rp.dos_path.size() + 1, rp.dos_path + "\\") == 0) {
    return kErrCurrentDirectory;
  }
  // The listing leaves out the sidecar, so a folder holding nothing else counts as empty. The host
  // rmdir needs it truly empty, hence the unlink before it.
  if (!ListHost(rp.host_path).empty()) return kErrAccessDenied;
  ::unlink(Join(rp.host_path, kSidecar).c_str());
  if (::rmdir(rp.host_path.c_str()) != 0) return FromErrno(errno, kErrAccessDenied);
  DropMeta(rp.host_dir, rp.last);
  return kErrNone;
}

// Reads the file without an sft_ entry, so no sharing check applies. Both outputs are set in full
// only on success.
DosErr Fs::ReadWhole(std::string_view path, std::string* content, std::string* dos_path) const {
  ResolvedPath rp;
  if (DosErr e = Resolve(path, false, &rp)) return e;
  if (rp.device != Device::kNone || !rp.exists) return kErrFileNotFound;
  if (rp.is_dir) return kErrAccessDenied;
  FILE* f = std::fopen(rp.host_path.c_str(), "rb");
  if (!f) return FromErrno(errno, kErrAccessDenied);
  content->clear();
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content->append(buf, n);
  std::fclose(f);
  *dos_path = rp.dos_path;
  return kErrNone;
}

void Fs::HostTimeToDos(int64_t mtime_ns, uint16_t* date, uint16_t* time) const {
  // Rounds down for times before 1970 as well: -1 ns becomes second -1, where plain division would
  // give 0.
  int64_t s = mtime_ns >= 0 ? mtime_ns / 1'000'000'000 : -((-mtime_ns + 999'999'999) / 1'000'000'000);
  LocalTime t = ToLocal(*tz_, s);
  *date = PackDosDate(t);
  *time = PackDosTime(t);
}

// --- Find first / next -------------------------------------------------------------------------

DosErr Fs::FindFirst(std::string_view pattern, uint8_t attr, std::span<uint8_t> rec) {
  if (rec.size() < kFindRecordSize) return kErrInvalidData;
  ResolvedPath rp;
  if (DosErr e = Resolve(pattern, true, &rp)) return e;
  if (rp.is_root) return kErrNoMoreFiles;
  if (rp.device != Device::kNone) return kErrFileNotFound;
  Search s;
  s.host_dir = rp.host_dir;
  s.drive = rp.drive;
  // Looks for a separator after "C:\": "C:\*.*" has none and searches the root, "C:\SUB\*.*" has
  // one. This decides whether the label or the dot entries can appear.
  s.root = rp.dos_path.find('\\', 3) == std::string::npos;
  s.pattern = rp.last;
  // Repeating a search for the same folder and pattern finds the same id, so the table does not
  // grow with it.
  std::string key = std::to_string(s.drive) + "|" + s.host_dir + "|" + std::string(s.pattern.data(), 11);
  uint16_t id;
  auto it = search_ids_.find(key);
  if (it != search_ids_.end()) {
    id = it->second;
  } else {
    // The record has only 16 bits for the id, so the table starts over once it holds 65535
    // searches.
    if (searches_.size() >= 0xFFFF) {
      searches_.clear();
      search_ids_.clear();
    }
    id = static_cast<uint16_t>(searches_.size());
    searches_.push_back(s);
    search_ids_[key] = id;
  }
  std::fill(rec.begin(), rec.begin() + kFindRecordSize, 0);
  rec[kStateDrive] = static_cast<uint8_t>(s.drive + 1);
  std::fill(rec.begin() + kStateLast, rec.begin() + kStateLast + 11, ' ');
  rec[kStateAttr] = attr;
  Put16(rec, kStateId, id);
  std::memcpy(rec.data() + kStateMagic, kStateMagicText, sizeof kStateMagicText);
  // The blank last name and cleared flags make FindNext begin at the first entry. Only the error
  // differs: a first call without a match reports file not found.
  DosErr e = FindNext(rec);
  return e == kErrNoMoreFiles ? kErrFileNotFound : e;
}

// Takes its whole position from the record, so a program may copy records and interleave searches.
// A record without the mark, with an unknown id or with another drive number simply has no more
// files.
DosErr Fs::FindNext(std::span<uint8_t> rec) {
  if (rec.size() < kFindRecordSize) return kErrInvalidData;
  if (std::memcmp(rec.data() + kStateMagic, kStateMagicText, sizeof kStateMagicText) != 0) return kErrNoMoreFiles;
  uint16_t id = Get16(rec, kStateId);
  if (id >= searches_.size() || (rec[kStateFlags] & kStateFlagEnded)) return kErrNoMoreFiles;
  const Search s = searches_[id];
  if (s.drive + 1 != rec[kStateDrive]) return kErrNoMoreFiles;
  if (DosErr e = CheckReady(s.drive)) return e;
  const uint8_t attr = rec[kStateAttr];
  FcbName last;
  std::memcpy(last.data(), rec.data() + kStateLast, 11);

  // Writes only the result fields from 15h on and leaves the search state alone. Sizes above 32
  // bits show as FFFFFFFFh, and the name is held to 12 characters so that a NUL always follows.
  auto fill = [&](const FcbName& name, uint8_t a, uint16_t date, uint16_t time, uint64_t size) {
    rec[kFindAttr] = a;
    Put16(rec, kFindTime, time);
    Put16(rec, kFindDate, date);
    uint32_t sz = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu));
    for (int i = 0; i < 4; ++i) rec[kFindSize + i] = static_cast<uint8_t>(sz >> (8 * i));
    std::fill(rec.begin() + kFindName, rec.begin() + kFindRecordSize, 0);
    std::string n = FcbToString(name);
    std::memcpy(rec.data() + kFindName, n.data(), std::min(n.size(), kFindNameLen - 1));
  };

  // The volume label comes first, from the root, when asked for.
  if ((attr & kAttrVolume) && s.root && !(rec[kStateFlags] & kStateFlagLabelDone)) {
    // Set even if the drive has no label, so that the label step runs once per search.
    rec[kStateFlags] |= kStateFlagLabelDone;
    const std::string& label = drives_[s.drive].label;
    if (!label.empty()) {
      std::string l = label.substr(0, 11);
      // A label is shown like a file name: "MYDISKLABEL" becomes "MYDISKLA.BEL", 12 characters,
      // which still leaves room for the NUL.
      std::string shown = l.substr(0, 8) + (l.size() > 8 ? "." + l.substr(8) : "");
      fill(FcbName{}, kAttrVolume, 0, 0, 0);
      std::fill(rec.begin() + kFindName, rec.begin() + kFindRecordSize, 0);
      std::memcpy(rec.data() + kFindName, shown.data(), shown.size());
      std::fill(rec.begin() + kStateLast, rec.begin() + kStateLast + 11, ' ');
      return kErrNone;
    }
  }
  // The volume bit alone asks for the label and nothing else; combined with other bits, the search
  // goes on to files.
  if (attr == kAttrVolume) {
    rec[kStateFlags] |= kStateFlagEnded;
    return kErrNoMoreFiles;
  }

  std::vector<DirEntry> list = ListHost(s.host_dir);
  if (!s.root) {
    struct stat st;
    int64_t mt = ::stat(s.host_dir.c_str(), &st) == 0 ? MtimeNs(st) : 0;
    DirEntry dot, dotdot;
    dot.name.fill(' ');
    dot.name[0] = '.';
    dotdot.name = dot.name;
    dotdot.name[1] = '.';
    dot.is_dir = dotdot.is_dir = true;
    dot.mtime_ns = dotdot.mtime_ns = mt;
    // Inserting ".." first and then "." leaves "." in front, the order that FcbLess expects when
    // the search resumes.
    list.insert(list.begin(), dotdot);
    list.insert(list.begin(), dot);
  }
  auto meta = LoadMeta(s.host_dir);
  const uint8_t allowed = attr & (kAttrHidden | kAttrSystem | kAttrDirectory);
  for (const DirEntry& e : list) {
    // Resumes by name rather than by position, so files deleted or added between calls do not
    // shift the scan: after "B" comes the first match above "B", even if "B" is gone.
    if (!IsBlank(last) && !FcbLess(last, e.name)) continue;
    if (!WildMatch(s.pattern, e.name)) continue;
    EntryMeta m;
    bool dots = e.name[0] == '.';
    if (!dots) {
      auto it = meta.find(FcbToString(e.name));
      if (it != meta.end()) m = it->second;
    }
    uint8_t a = e.is_dir ? static_cast<uint8_t>((m.attr & ~kAttrArchive) | kAttrDirectory) : m.attr;
    if (dots) a = kAttrDirectory;
    // Each hidden, system or directory bit on the entry must have been asked for: a file both
    // hidden and system stays out of a search for hidden only. Read-only and archive bits do not
    // exclude an entry.
    if ((a & (kAttrHidden | kAttrSystem | kAttrDirectory)) & ~allowed) continue;
    uint16_t date, time;
    // The stored DOS time holds only while the host time is the one it was saved with. After an
    // edit on the host side the two differ, and the host time is shown.
    if (m.has_time && m.host_mtime_ns == e.mtime_ns) {
      date = m.date;
      time = m.time;
    } else {
      HostTimeToDos(e.mtime_ns, &date, &time);
    }
    fill(e.name, a, date, time, e.size);
    std::memcpy(rec.data() + kStateLast, e.name.data(), 11);
    return kErrNone;
  }
  // Later calls with this record stop at once, even if new files have appeared.
  rec[kStateFlags] |= kStateFlagEnded;
  return kErrNoMoreFiles;
}

// --- Sharing ---------------------------------------------------------------------------------

bool Fs::ShareAllows(uint8_t mode1, uint16_t owner1, uint8_t mode2, uint16_t owner2, bool ro) {
  // In compatibility mode, a read-only open of a file with the read-only attribute is treated as
  // deny-write, so several programs can read it together.
  auto share = [ro](uint8_t mode) {
    uint8_t s = mode & 0x70;
    if (s == kShareCompat && ro && (mode & 7) == kAccessRead) return kShareDenyWrite;
    return s;
  };
  uint8_t s1 = share(mode1), s2 = share(mode2);
  // Compatibility mode mixes only with itself and only within one owner.
  if (s1 == kShareCompat || s2 == kShareCompat) {
    return s1 == kShareCompat && s2 == kShareCompat && owner1 == owner2;
  }
  auto denies = [](uint8_t s, uint8_t mode) {
    if (Reads(mode) && (s == kShareDenyAll || s == kShareDenyRead)) return true;
    if (Writes(mode) && (s == kShareDenyAll || s == kShareDenyWrite)) return true;
    return false;
  };
  // Both directions must pass. If the first open reads with deny-write, a second one that reads
  // with deny-none is allowed, but one that writes is not.
  return !denies(s1, mode2) && !denies(s2, mode1);
}

// Files are matched by their host path text, and the first conflicting entry decides. Devices take
// no part in sharing.
DosErr Fs::CheckShare(const std::string& host_path, uint8_t mode, uint16_t owner, bool ro) const {
  for (const OpenFile& f : sft_) {
    if (!f.used || f.device != Device::kNone || f.host_path != host_path) continue;
    if (!ShareAllows(f.mode, f.owner, mode, owner, ro)) return kErrSharingViolation;
  }
  return kErrNone;
}

bool Fs::AnyOpen(const std::string& host_path) const {
  return std::any_of(sft_.begin(), sft_.end(), [&](const OpenFile& f) {
    return f.used && f.device == Device::kNone && f.host_path == host_path;
  });
}

// --- Open files --------------------------------------------------------------------------------

int Fs::NewSft() {
  // Reuses the lowest free entry before growing the table. The new entry starts with one
  // reference, which belongs to the caller and is dropped by Close.
  for (size_t i = 0; i < sft_.size(); ++i) {
    if (!sft_[i].used) {
      sft_[i] = OpenFile{};
      sft_[i].used = true;
      sft_[i].refs = 1;
      return static_cast<int>(i);
    }
  }
  sft_.emplace_back();
  sft_.back().used = true;
  sft_.back().refs = 1;
  return static_cast<int>(sft_.size() - 1);
}

int Fs::OpenDevice(Device d, uint16_t owner) {
  int i = NewSft();
  // A device entry must not carry kNone, which marks a disk file; the other calls would then use a
  // descriptor it does not have.
  sft_[i].device = d == Device::kNone ? Device::kNul : d;
  sft_[i].mode = kAccessReadWrite;
  sft_[i].owner = owner;
  return i;
}

DosErr Fs::Open(std::string_view path, uint8_t mode, uint16_t owner, int* sft) {
  if ((mode & 7) > kAccessReadWrite || (mode & 0x70) > kShareDenyNone) return kErrInvalidAccess;
  ResolvedPath rp;
  if (DosErr e = Resolve(path, false, &rp)) return e;
  if (rp.device != Device::kNone) {
    *sft = OpenDevice(rp.device, owner);
    // Replaces the read-write mode that OpenDevice sets with the one asked for.
    sft_[*sft].mode = mode;
    return kErrNone;
  }
  if (!rp.exists) return kErrFileNotFound;
  if (rp.is_dir) return kErrAccessDenied;
  EntryMeta m = MetaOf(rp.host_dir, rp.last);
  bool ro = (m.attr & kAttrReadOnly) != 0;
  if (Writes(mode) && (ro || drives_[rp.drive].read_only)) return kErrAccessDenied;
  if (DosErr e = CheckShare(rp.host_path, mode, owner, ro)) return e;
  int flags = (mode & 7) == kAccessRead ? O_RDONLY : ((mode & 7) == kAccessWrite ? O_WRONLY : O_RDWR);
  int fd = ::open(rp.host_path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno, kErrAccessDenied);
  // The entry is taken only after the host open has succeeded, so a failed open uses up no slot.
  int i = NewSft();
  OpenFile& f = sft_[i];
  f.fd = fd;
  f.drive = rp.drive;
  f.host_path = rp.host_path;
  f.host_dir = rp.host_dir;
  f.name = rp.last;
  f.mode = mode;
  f.owner = owner;
  f.read_only_file = ro;
  *sft = i;
  return kErrNone;
}

DosErr Fs::Create(std::string_view path, uint8_t attr, uint16_t owner, bool must_be_new, int* sft) {
  ResolvedPath rp;
  if (DosErr e = Resolve(path, false, &rp)) return e;
  if (rp.device != Device::kNone) {
    *sft = OpenDevice(rp.device, owner);
    return kErrNone;
  }
  if (rp.is_root) return kErrAccessDenied;
  if (attr & (kAttrVolume | kAttrDirectory)) return kErrAccessDenied;
  if (rp.exists && must_be_new) return kErrFileExists;
  if (rp.exists && rp.is_dir) return kErrAccessDenied;
  if (drives_[rp.drive].read_only) return kErrAccessDenied;
  EntryMeta m = rp.exists ? MetaOf(rp.host_dir, rp.last) : EntryMeta{};
  if (rp.exists && (m.attr & kAttrReadOnly)) return kErrAccessDenied;
  // Creating counts as a read-write open in compatibility mode, so it passes only beside opens of
  // the same kind by the same owner.
  if (DosErr e = CheckShare(rp.host_path, kAccessReadWrite | kShareCompat, owner, false)) return e;
  uint64_t old_size = 0;
  struct stat st;
  // Taken before O_TRUNC empties the file, so that its old clusters can be given back below.
  if (rp.exists && ::stat(rp.host_path.c_str(), &st) == 0) old_size = static_cast<uint64_t>(st.st_size);
  int fd = ::open(rp.host_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return FromErrno(errno, kErrAccessDenied);
  TakeClusters(rp.drive, old_size, 0);
  EntryMeta nm;
  // Only read-only, hidden and system are taken from the caller; a new or emptied file is marked
  // for archiving.
  nm.attr = static_cast<uint8_t>((attr & (kAttrReadOnly | kAttrHidden | kAttrSystem)) | kAttrArchive);
  PutMeta(rp.host_dir, rp.last, nm);
  int i = NewSft();
  OpenFile& f = sft_[i];
  f.fd = fd;
  f.drive = rp.drive;
  f.host_path = rp.host_path;
  f.host_dir = rp.host_dir;
  f.name = rp.last;
  f.mode = kAccessReadWrite;
  f.owner = owner;
  f.written = true;   // a created file takes the time of its close
  *sft = i;
  return kErrNone;
}

bool Fs::IsOpen(int sft) const {
  return sft >= 0 && static_cast<size_t>(sft) < sft_.size() && sft_[sft].used;
}

// kNone is the answer for a disk file and for a closed entry alike; IsOpen tells them apart.
Device Fs::DeviceOf(int sft) const { return IsOpen(sft) ? sft_[sft].device : Device::kNone; }

uint8_t Fs::OpenMode(int sft) const { return IsOpen(sft) ? sft_[sft].mode : 0; }

int Fs::OpenDrive(int sft) const {
  return IsOpen(sft) && sft_[sft].device == Device::kNone ? sft_[sft].drive : -1;
}

// Counts entries, not references, so a handle duplicated through AddRef does not add to it.
size_t Fs::OpenCount() const {
  return static_cast<size_t>(std::count_if(sft_.begin(), sft_.end(), [](const OpenFile& f) { return f.used; }));
}

DosErr Fs::Read(int sft, std::span<uint8_t> out, size_t* n) {
  *n = 0;
  if (!IsOpen(sft)) return kErrInvalidHandle;
  OpenFile& f = sft_[sft];
  if (f.device != Device::kNone) return kErrNone;   // NUL and friends read as empty
  if (!Reads(f.mode)) return kErrAccessDenied;
  // The position lives in the entry, not in the host descriptor, so handles that share the entry
  // move together. At the end of the file this gives 0 bytes and no error.
  ssize_t r = ::pread(f.fd, out.data(), out.size(), f.pos);
  if (r < 0) return FromErrno(errno, kErrAccessDenied);
  f.pos += static_cast<uint32_t>(r);
  *n = static_cast<size_t>(r);
  return kErrNone;
}

DosErr Fs::Write(int sft, std::span<const uint8_t> in, size_t* n) {
  *n = 0;
  if (!IsOpen(sft)) return kErrInvalidHandle;
  OpenFile& f = sft_[sft];
  if (f.device != Device::kNone) {
    *n = in.size();
    return kErrNone;
  }
  if (!Writes(f.mode)) return kErrAccessDenied;
  struct stat st;
  if (::fstat(f.fd, &st) != 0) return kErrAccessDenied;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  uint64_t room = RoomFor(f.drive, size);
  // Writing zero bytes sets the file's length to the current position, cutting or extending it up
  // to the room on the drive.
  if (in.empty()) {
    uint64_t to = std::min<uint64_t>(f.pos, std::max<uint64_t>(room, size));
    if (::ftruncate(f.fd, static_cast<off_t>(to)) != 0) return FromErrno(errno, kErrAccessDenied);
    TakeClusters(f.drive, size, to);
  } else {
    uint64_t want = in.size();
    // A full drive shortens the write instead of failing it. With 512-byte clusters, none free, a
    // 512-byte file and position 500, a write of 100 bytes stores 12. Overwriting inside the file
    // needs no room.
    if (f.pos + want > size && f.pos + want > room) want = room > f.pos ? room - f.pos : 0;
    if (want > 0) {
      ssize_t w = ::pwrite(f.fd, in.data(), want, f.pos);
      if (w < 0) return FromErrno(errno, kErrAccessDenied);
      f.pos += static_cast<uint32_t>(w);
      *n = static_cast<size_t>(w);
      if (f.pos > size) TakeClusters(f.drive, size, f.pos);
    }
  }
  f.written = true;
  // A write cancels a time set earlier through the handle, so Close will use its own time.
  f.time_set = false;
  return kErrNone;
}

DosErr Fs::Seek(int sft, uint8_t whence, int32_t offset, uint32_t* pos) {
  if (!IsOpen(sft)) return kErrInvalidHandle;
  OpenFile& f = sft_[sft];
  if (whence > 2) return kErrInvalidFunction;
  int64_t base = 0;
  if (whence == 1) base = f.pos;
  if (whence == 2 && f.device == Device::kNone) {
    struct stat st;
    if (::fstat(f.fd, &st) != 0) return kErrAccessDenied;
    base = st.st_size;
  }
  // An offset of -1 from the start wraps to FFFFFFFFh. Moving past the end does not change the
  // file itself.
  f.pos = static_cast<uint32_t>(base + offset);   // DOS keeps a 32-bit position
  *pos = f.pos;
  return kErrNone;
}

DosErr Fs::Commit(int sft) {
  if (!IsOpen(sft)) return kErrInvalidHandle;
  // Flushes host data only; the DOS time still waits for Close.
  if (sft_[sft].fd >= 0) ::fsync(sft_[sft].fd);
  return kErrNone;
}

DosErr Fs::GetFileTime(int sft, uint16_t* date, uint16_t* time) const {
  if (!IsOpen(sft)) return kErrInvalidHandle;
  const OpenFile& f = sft_[sft];
  if (f.device != Device::kNone) {
    LocalTime t = ToLocal(*tz_, now_unix_s_());
    *date = PackDosDate(t);
    *time = PackDosTime(t);
    return kErrNone;
  }
  // A time set through the handle is not on the disk until Close, so it is answered from the
  // entry.
  if (f.time_set) {
    *date = f.date;
    *time = f.time;
    return kErrNone;
  }
  struct stat st;
  if (::fstat(f.fd, &st) != 0) return kErrAccessDenied;
  EntryMeta m = MetaOf(f.host_dir, f.name);
  if (m.has_time && m.host_mtime_ns == MtimeNs(st)) {
    *date = m.date;
    *time = m.time;
  } else {
    HostTimeToDos(MtimeNs(st), date, time);
  }
  return kErrNone;
}

// Only remembers the values; Close applies them unless a later write cancels them.
DosErr Fs::SetFileTime(int sft, uint16_t date, uint16_t time) {
  if (!IsOpen(sft)) return kErrInvalidHandle;
  OpenFile& f = sft_[sft];
  if (f.device != Device::kNone) return kErrNone;
  f.time_set = true;
  f.date = date;
  f.time = time;
  return kErrNone;
}

// Each added reference needs its own Close.
void Fs::AddRef(int sft) {
  if (IsOpen(sft)) ++sft_[sft].refs;
}

DosErr Fs::Close(int sft) {
  if (!IsOpen(sft)) return kErrInvalidHandle;
  OpenFile& f = sft_[sft];
  // Only the last reference does the work below.
  if (--f.refs > 0) return kErrNone;
  // A file that was only read skips this, so its times and sidecar line stay untouched.
  if (f.device == Device::kNone && (f.written || f.time_set)) {
    // The DOS time the file keeps: the one set through the handle after the last write, else
    // the time of this close. The host file carries it too, and the sidecar remembers it for
    // this host modification time.
    uint16_t date = f.date, time = f.time;
    if (!f.time_set) {
      LocalTime now = ToLocal(*tz_, now_unix_s_());
      date = PackDosDate(now);
      time = PackDosTime(now);
    }
    LocalTime lt = UnpackDos(date, time);
    int64_t unix_s = 0;
    if (FromLocal(*tz_, &lt, &unix_s)) {
      struct timespec ts[2];
      ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(unix_s);
      ts[0].tv_nsec = ts[1].tv_nsec = 0;
      ::futimens(f.fd, ts);
    }
    struct stat st;
    // Loaded now rather than at open, so an attribute changed while the file was open is kept.
    EntryMeta m = MetaOf(f.host_dir, f.name);
    if (f.written) m.attr |= kAttrArchive;
    // The fstat has to follow futimens: the stored host time must equal what later listings see,
    // or the DOS time would be taken as out of date.
    m.has_time = ::fstat(f.fd, &st) == 0;
    m.date = date;
    m.time = time;
    m.host_mtime_ns = m.has_time ? MtimeNs(st) : 0;
    PutMeta(f.host_dir, f.name, m);
  }
  if (f.fd >= 0) ::close(f.fd);
  f = OpenFile{};
  return kErrNone;
}

}  // namespace dos
