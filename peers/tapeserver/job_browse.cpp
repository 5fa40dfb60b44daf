// Browsing pumps and the catalogue for the browse procedures (job_browse.h).
#include "peers/tapeserver/job_browse.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "peers/tapeserver/jobs.h"
#include "peers/tapeserver/media_wire.h"
#include "peers/tapeserver/stream_check.h"
#include "peers/tapeserver/tape_server.h"
#include "platform/netware/server/bindery.h"
#include "tsiface/adm_records.h"

namespace tapeserver {

namespace rpc = KV_PROGRAM_NS;

namespace {

constexpr int16_t kNoAnswer = 1068;          // the client does not answer
constexpr int16_t kPumpAccessDenied = 2344;  // the pump's: wrong password

// Stores nine 16-bit values low byte first, 18 bytes from `at`, so the buffer must reach at least
// `at` + 18. The fields go in as std::tm holds them: months count from 0 and years from 1900, so
// 2024 is written as 124 (7C 00).
void PutDate(Blob* dates, size_t at, const std::tm& t) {
  const int16_t f[9] = {static_cast<int16_t>(t.tm_sec),  static_cast<int16_t>(t.tm_min),
                        static_cast<int16_t>(t.tm_hour), static_cast<int16_t>(t.tm_mday),
                        static_cast<int16_t>(t.tm_mon),  static_cast<int16_t>(t.tm_year),
                        static_cast<int16_t>(t.tm_wday), static_cast<int16_t>(t.tm_yday),
                        static_cast<int16_t>(t.tm_isdst)};
  for (size_t i = 0; i < 9; ++i) {
    (*dates)[at + 2 * i] = static_cast<uint8_t>(f[i]);
    (*dates)[at + 2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(f[i]) >> 8);
  }
}

// Every kind other than volume or directory comes out as a file, so a caller that must not list
// unknown kinds has to drop them itself, as CatalogueBrowse::List does.
uint16_t BrowseKind(int kind) {
  switch (static_cast<ItemKind>(kind)) {
    case ItemKind::kVolume: return kItemVolume;
    case ItemKind::kDirectory: return kItemDirectory;
    default: return kItemFile;
  }
}

// A catalogued name as browsing shows it: a directory ends in 01 03, a volume in 01 02.
std::string LevelName(const std::string& name, uint16_t kind) {
  const char* end = kind == kItemVolume ? "\x01\x02" : kind == kItemDirectory ? "\x01\x03" : nullptr;
  // The size test keeps size() - 2 from wrapping on names shorter than two characters. A name that
  // already carries its ending is returned unchanged, so the ending is never doubled.
  if (end == nullptr || (name.size() >= 2 && name.compare(name.size() - 2, 2, end) == 0)) return name;
  return name + end;
}

}  // namespace

// `out` is written only when the name is registered; on false it keeps what it held.
bool RegisteredPassword(Store& store, const std::string& name, std::array<uint8_t, 32>* out) {
  const auto rec = store.Pump(name);
  if (!rec) return false;
  rpc::ADM_tPumpRec p{};
  // A record shorter than the struct is copied as far as it goes, and the rest of `p` stays zero.
  std::memcpy(&p, rec->data(), std::min(sizeof p, rec->size()));
  static_assert(sizeof p.password == 32);
  std::memcpy(out->data(), p.password, out->size());
  return true;
}

// The same time fills the 18-byte dates at offsets 0 and 54, and bytes 72 and 75 are set along
// with them. A time of 0, or one gmtime_r cannot convert, leaves all 76 bytes zero.
Blob ItemDatesOf(uint32_t mtime_s) {
  Blob dates(76, 0);
  const std::time_t t = static_cast<std::time_t>(mtime_s);
  std::tm tm{};
  if (mtime_s != 0 && gmtime_r(&t, &tm) != nullptr) {
    PutDate(&dates, 0, tm);
    PutDate(&dates, 54, tm);
    dates[72] = 1;
    dates[75] = 1;
  }
  return dates;
}

// --- A pump's level ------------------------------------------------------------------------------

bool PumpBrowse::Locate(const std::string& name, FoundPump* out) {
  const std::string key = nw::BinderyUpper(name);
  // A kept answer is returned without asking the pump again, so List has to erase the entry once a
  // call to that pump fails.
  if (auto it = found_.find(key); it != found_.end()) {
    *out = it->second;
    return true;
  }
  // The pass does not stop at a match: each newly advertised pump that answers is kept, which
  // spares later lookups the question. Pumps that failed to identify are not kept and are asked
  // again at the next miss.
  for (FoundPump& p : SapPumps(ts_)) {
    bool known = false;
    for (const auto& [n, f] : found_) known = known || f.sap_name == p.sap_name;
    if (known || !IdentifyPump(ts_, kMsgIdentify, &p)) continue;
    found_[nw::BinderyUpper(p.record.name)] = p;
  }
  auto it = found_.find(key);
  if (it == found_.end()) return false;
  *out = it->second;
  return true;
}

int16_t PumpBrowse::List(const BrowseRequest& request, std::vector<ListedItem>* out) {
  const std::string client = ClientOfPath(request.path);
  std::array<uint8_t, 32> password{};
  if (!RegisteredPassword(store_, client, &password)) return kResultNotRegistered;
  FoundPump pump;
  if (!Locate(client, &pump)) return kNoAnswer;
  std::string why;
  std::vector<ListedItem> items;
  const int16_t r = runner_.ListLevel(pump.rpc, password, request.flags, request.path, &items, &why);
  password.fill(0);
  if (r == JobRunner::kEnumerateNoCall) {
    found_.erase(nw::BinderyUpper(client));   // moved or gone: found again next time
    return kNoAnswer;
  }
  // The pump's own code is translated here; any other non-zero result goes to the caller as it is.
  // `out` has received nothing on any of these paths.
  if (r == kPumpAccessDenied) return kResultWrongPassword;
  if (r != 0) return r;
  // Only the level asked for, whatever the pump's walk gave.
  for (ListedItem& it : items) {
    if (ParentOf(it.path) == request.path) out->push_back(std::move(it));
  }
  return 0;
}

// --- A catalogue level ---------------------------------------------------------------------------

int16_t CatalogueBrowse::List(const BrowseRequest& request, std::vector<ListedItem>* out) {
  std::vector<ListedItem> level;
  // Holds indexes rather than pointers, because `level` may reallocate as it grows; `level` itself
  // keeps the order in which paths were first met.
  std::map<std::string, size_t> at;   // path -> index in level
  std::map<std::string, bool> has_subdirs;
  for (const Store::SessionRow& s : store_.Sessions()) {
    if (s.state != kMediaComplete) continue;
    for (const Store::SessionFileRow& f : store_.SessionFiles(s.id)) {
      const uint16_t kind = BrowseKind(f.kind);
      // Tests the stored kind, not the mapped one, since BrowseKind has already turned unknown
      // kinds into files.
      if (f.kind != static_cast<int>(ItemKind::kVolume) && f.kind != static_cast<int>(ItemKind::kDirectory) &&
          f.kind != static_cast<int>(ItemKind::kFile)) {
        continue;
      }
      const std::string path = LevelName(std::string(f.name.begin(), f.name.end()), kind);
      // Must come before the parent filter: the directories that prove a listed item has
      // subdirectories lie one level below the request and are skipped by the next line.
      if (kind == kItemDirectory) has_subdirs[ParentOf(path)] = true;
      if (ParentOf(path) != request.path) continue;
      const bool file = kind == kItemFile;
      // Volumes count as directories here, so they too need kBrowseDirs.
      if (file ? (request.flags & kBrowseFiles) == 0 : (request.flags & kBrowseDirs) == 0) continue;
      auto [pos, fresh] = at.emplace(path, level.size());
      // The first session holding a path supplies its dates, size and attributes; later ones only
      // add their id.
      if (fresh) {
        ListedItem it;
        it.dates = ItemDatesOf(f.mtime_s);
        it.size = f.size;
        it.kind = kind;
        // Other bits are dropped, for example 0x31 becomes 0x21.
        it.attributes = static_cast<uint16_t>(f.attributes & 0x27);   // read-only, hidden, system, archive
        it.path = path;
        level.push_back(std::move(it));
      }
      std::vector<uint32_t>& held = level[pos->second].sessions;
      // A path recorded twice in one session still lists that session once.
      if (std::find(held.begin(), held.end(), s.id) == held.end()) held.push_back(s.id);
    }
  }
  for (ListedItem& it : level) {
    // Set only after all sessions are read, because a subdirectory may be recorded after its
    // parent or in another session.
    if (it.kind != kItemFile && has_subdirs.count(it.path)) it.attributes |= kAttrSubdirs;
    out->push_back(std::move(it));
  }
  return 0;
}

}  // namespace tapeserver
