// Connections, keyed logins, volumes and trustee rights of the file server.
#include "platform/netware/server/sessions.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

namespace nw {

namespace fs = std::filesystem;

// Tracks which station holds which connection, logs users in against the bindery and works out
// their rights in a directory. Stations are compared with the socket set to 0. A login runs in
// order: Attach makes the slot, GetLoginKey puts a key in it, and Login checks a proof made with
// that key and writes the user into the slot. CallerOf turns the slot into an access level, which
// EffectiveRights combines with group membership and the trustee map. Volume and directory names
// are put in one upper-case form before they serve as map keys.
NetAddress Sessions::Station(const NetAddress& a) {
  NetAddress s = a;
  s.socket = 0;
  return s;
}

// The result points into slots_, so it stops being valid once Attach grows the vector.
Sessions::Slot* Sessions::Find(const NetAddress& station) {
  const NetAddress s = Station(station);
  for (Slot& slot : slots_)
    if (slot.used && slot.station == s) return &slot;
  return nullptr;
}

const Sessions::Slot* Sessions::Find(const NetAddress& station) const {
  return const_cast<Sessions*>(this)->Find(station);
}

uint8_t Sessions::Attach(const NetAddress& station, uint16_t* connection) {
  if (Slot* s = Find(station)) {
    *connection = static_cast<uint16_t>(s - slots_.data() + 1);
    return kBinderyOk;
  }
  // The lowest free slot is reused before the vector grows: with connections 1 and 3 in use and 2
  // detached, the next station gets 2. The limit matters just when no slot is free.
  size_t i = 0;
  while (i < slots_.size() && slots_[i].used) ++i;
  if (i == slots_.size()) {
    if (slots_.size() >= max_) return kErrNoFreeConnection;
    slots_.emplace_back();
  }
  slots_[i] = Slot{};
  slots_[i].used = true;
  slots_[i].station = Station(station);
  slots_[i].info.station = slots_[i].station;
  *connection = static_cast<uint16_t>(i + 1);
  return kBinderyOk;
}

// The slot is emptied but not erased, because erasing it would shift the numbers of the
// connections after it.
void Sessions::Detach(const NetAddress& station) {
  if (Slot* s = Find(station)) *s = Slot{};
}

uint8_t Sessions::GetLoginKey(const NetAddress& station, std::string_view name, uint16_t type,
                               LoginKey* key, uint32_t* object_id) {
  Slot* s = Find(station);
  if (!s) return kErrNotAttached;
  if (bindery_->GetObjectId(kServerCaller, name, type, object_id) != kBinderyOk)
    return kErrNoSuchObject;
  // The key is the start of a SHA-256 over the 8 counter bytes, low byte first, and the encoded
  // station. Raising the counter first gives two requests from one station different input. A new
  // key replaces the slot's earlier one, and it is kept per connection, not per user name.
  std::vector<uint8_t> seed;
  ++key_counter_;
  for (int i = 0; i < 8; ++i) seed.push_back(static_cast<uint8_t>(key_counter_ >> (8 * i)));
  uint8_t a[kNetAddressSize];
  EncodeNetAddress(s->station, a);
  seed.insert(seed.end(), a, a + kNetAddressSize);
  const Sha256Digest d = Sha256(seed);
  std::copy_n(d.begin(), kLoginKeySize, s->key.begin());
  s->key_valid = true;
  *key = s->key;
  return kBinderyOk;
}

uint8_t Sessions::Login(const NetAddress& station, std::string_view name, uint16_t type,
                        const Sha256Digest& proof, uint16_t* connection) {
  Slot* s = Find(station);
  if (!s) return kErrNotAttached;
  const bool had_key = s->key_valid;
  // Cleared before the checks that can fail, so a wrong proof or an unknown name also uses the key
  // up. had_key keeps the old state for the test below.
  s->key_valid = false;   // a key serves one attempt
  uint32_t id = 0;
  if (bindery_->GetObjectId(kServerCaller, name, type, &id) != kBinderyOk) return kErrNoSuchObject;
  // Default for a user without the password property: the client must still prove the hash of the
  // empty password for this id. A successful read replaces it.
  Sha256Digest stored = PasswordHash(id, "");
  Segment seg{};
  bool more = false;
  uint8_t flags = 0;
  if (bindery_->ReadPropertyValue(kServerCaller, name, type, kPasswordProperty, 1, &seg, &more,
                                  &flags) == kBinderyOk)
    std::copy_n(seg.begin(), stored.size(), stored.begin());
  // Returning here leaves s->info as it was, so a failed attempt does not end a login already on
  // the connection.
  if (!had_key || LoginProof(s->key, stored) != proof) return kErrBadPassword;
  BinderyObjectInfo o;
  bindery_->GetObjectName(kServerCaller, id, &o);
  s->info.object_id = id;
  s->info.object_name = o.name;
  s->info.object_type = o.type;
  const time_t t = static_cast<time_t>(now_ ? now_() : 0);
  struct tm tm {};
  // now_ already gives local time, so gmtime_r just splits it into fields; localtime_r would apply
  // the zone a second time.
  gmtime_r(&t, &tm);
  s->info.login_time = {static_cast<uint8_t>(tm.tm_year % 100), static_cast<uint8_t>(tm.tm_mon + 1),
                        static_cast<uint8_t>(tm.tm_mday), static_cast<uint8_t>(tm.tm_hour),
                        static_cast<uint8_t>(tm.tm_min), static_cast<uint8_t>(tm.tm_sec),
                        static_cast<uint8_t>(tm.tm_wday)};
  *connection = static_cast<uint16_t>(s - slots_.data() + 1);
  return kBinderyOk;
}

void Sessions::Logout(const NetAddress& station) {
  if (Slot* s = Find(station)) {
    // Saved first, since the reset on the next step wipes the address along with the user and any
    // pending key.
    const NetAddress keep = s->station;
    *s = Slot{};
    s->used = true;   // logging out keeps the attachment
    s->station = keep;
    s->info.station = keep;
  }
}

uint8_t Sessions::GetConnection(uint16_t connection, ConnectionInfo* out) const {
  // Zero has to be ruled out before the subtraction, as connection - 1 would otherwise index
  // outside the vector.
  if (connection == 0 || connection > slots_.size() || !slots_[connection - 1].used)
    return kErrNoSuchObject;
  *out = slots_[connection - 1].info;
  return kBinderyOk;
}

uint16_t Sessions::ConnectionOf(const NetAddress& station) const {
  const Slot* s = Find(station);
  return s ? static_cast<uint16_t>(s - slots_.data() + 1) : 0;
}

uint16_t Sessions::in_use() const {
  return static_cast<uint16_t>(std::count_if(slots_.begin(), slots_.end(),
                                             [](const Slot& s) { return s.used; }));
}

// An unattached station and one that is attached but not logged in get the same default caller.
// Name and type are the copies taken at login.
BinderyCaller Sessions::CallerOf(const NetAddress& station) const {
  const Slot* s = Find(station);
  if (!s || s->info.object_id == kNoObjectId) return BinderyCaller{};
  if (s->info.object_name == "SUPERVISOR" && s->info.object_type == kOtUser)
    return BinderyCaller{kAccessSupervisor, s->info.object_id};
  return BinderyCaller{kAccessObject, s->info.object_id};
}

uint8_t Sessions::SetPassword(std::string_view user, std::string_view password) {
  uint32_t id = 0;
  if (uint8_t rc = bindery_->GetObjectId(kServerCaller, user, kOtUser, &id); rc != kBinderyOk)
    return rc;
  // The result is ignored because a user without a password has nothing to delete. Deleting first
  // also lets the create below succeed when a password was set before.
  bindery_->DeleteProperty(kServerCaller, user, kOtUser, kPasswordProperty);
  if (password.empty()) return kBinderyOk;
  if (uint8_t rc = bindery_->CreateProperty(kServerCaller, user, kOtUser, kPasswordProperty,
                                            kBfStatic | kBfItem, 0x44);
      rc != kBinderyOk)
    return rc;
  // The hash fills the front of the segment and the rest stays zero; Login reads back the same
  // leading bytes.
  Segment seg{};
  const Sha256Digest h = PasswordHash(id, password);
  std::copy(h.begin(), h.end(), seg.begin());
  return bindery_->WritePropertyValue(kServerCaller, user, kOtUser, kPasswordProperty, 1, seg,
                                      false);
}

// --- Volumes ------------------------------------------------------------------------------------

void Sessions::AddVolume(Volume v) {
  v.name = BinderyUpper(v.name);
  // Growing the vector can move the volumes, so pointers handed out by CheckPath do not survive
  // this call.
  volumes_.push_back(std::move(v));
}

std::string Sessions::NormalPath(std::string_view path) {
  std::string out;
  std::string part;
  // Empty components are skipped, so leading, doubled and trailing separators vanish:
  // "/login\\\\text/" becomes "LOGIN\\TEXT", and "\\" becomes "", the root.
  auto flush = [&] {
    if (part.empty()) return;
    if (!out.empty()) out += '\\';
    out += BinderyUpper(part);
    part.clear();
  };
  for (char c : path) {
    if (c == '\\' || c == '/') {
      flush();
    } else {
      part += c;
    }
  }
  flush();
  return out;
}

// Accepts the volume with or without one trailing colon, so "sys:" finds "SYS". *out is set before
// the directory is checked, and is therefore filled even when the result is kErrInvalidPath.
uint8_t Sessions::CheckPath(std::string_view volume, std::string_view path,
                            const Volume** out) const {
  std::string vol = BinderyUpper(volume);
  if (!vol.empty() && vol.back() == ':') vol.pop_back();
  const Volume* v = nullptr;
  for (const Volume& x : volumes_)
    if (x.name == vol) v = &x;
  if (!v) return kErrVolumeDoesNotExist;
  if (out) *out = v;
  std::string host;
  return ResolveVolumeDirectory(v->folder, path, &host) ? kBinderyOk : kErrInvalidPath;
}

bool ResolveVolumeDirectory(const std::string& folder, std::string_view path, std::string* host) {
  fs::path here = folder;
  std::string part;
  std::vector<std::string> parts;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(BinderyUpper(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(BinderyUpper(part));
  // Goes down one level per component, taking the real spelling from the listing so that
  // upper-case requests work on a host that tells case apart. If two folders differ just in case,
  // the first one listed wins. A folder that can't be opened gives an empty listing and so counts
  // as not found.
  for (const std::string& want : parts) {
    if (want == "." || want == "..") return false;
    std::error_code ec;
    bool found = false;
    for (const auto& e : fs::directory_iterator(here, ec)) {
      if (e.is_directory(ec) && BinderyUpper(e.path().filename().string()) == want) {
        here = e.path();
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  std::error_code ec;
  // Needed for the empty path, where the loop does not run and the volume's own folder is still
  // unchecked.
  if (!fs::is_directory(here, ec)) return false;
  *host = here.string();
  return true;
}

// --- Trustees -----------------------------------------------------------------------------------

uint8_t Sessions::AddTrustee(const BinderyCaller& caller, std::string_view volume,
                             std::string_view path, uint32_t object_id, uint16_t rights) {
  if (caller.level < kAccessSupervisor) return kErrNoModifyPrivileges;
  const Volume* v = nullptr;
  if (uint8_t rc = CheckPath(volume, path, &v); rc != kBinderyOk) return rc;
  BinderyObjectInfo o;
  if (bindery_->GetObjectName(kServerCaller, object_id, &o) != kBinderyOk) return kErrNoSuchObject;
  // Replaces the object's earlier mask instead of adding to it, and drops undefined bits: 0x1FF is
  // stored as 0x1FB. Rights of 0 are stored as a grant too, and such a grant stops the upward
  // search in EffectiveRights.
  trustees_[{v->name, NormalPath(path)}][object_id] = rights & kAllRights;
  // Runs after the map is updated, so a callback that calls Trustees() sees the new grant.
  if (on_trustee_change_) on_trustee_change_();
  return kBinderyOk;
}

std::vector<TrusteeGrant> Sessions::Trustees() const {
  std::vector<TrusteeGrant> out;
  for (const auto& [dir, grants] : trustees_)
    for (const auto& [id, rights] : grants) out.push_back(TrusteeGrant{dir.first, dir.second, id, rights});
  return out;
}

void Sessions::RestoreTrustees(const std::vector<TrusteeGrant>& grants) {
  trustees_.clear();
  for (const TrusteeGrant& g : grants)
    trustees_[{BinderyUpper(g.volume), NormalPath(g.path)}][g.object_id] = g.rights & kAllRights;
}

uint8_t Sessions::ScanTrustees(std::string_view volume, std::string_view path,
                               uint32_t* sequence, uint32_t* object_id, uint16_t* rights) const {
  const Volume* v = nullptr;
  if (uint8_t rc = CheckPath(volume, path, &v); rc != kBinderyOk) return rc;
  auto it = trustees_.find({v->name, NormalPath(path)});
  if (it == trustees_.end()) return kErrNoSuchObject;
  // The cursor is the last object id returned. With grants for ids 3 and 8, sequence 0 yields 3,
  // then 8, then kErrNoSuchObject with the outputs untouched.
  auto g = it->second.upper_bound(*sequence);
  if (g == it->second.end()) return kErrNoSuchObject;
  *sequence = *object_id = g->first;
  *rights = g->second;
  return kBinderyOk;
}

uint8_t Sessions::EffectiveRights(const NetAddress& station, std::string_view volume,
                                  std::string_view path, uint16_t* rights) const {
  const Volume* v = nullptr;
  if (uint8_t rc = CheckPath(volume, path, &v); rc != kBinderyOk) return rc;
  const BinderyCaller c = CallerOf(station);
  *rights = 0;
  if (c.level >= kAccessSupervisor) {
    *rights = kAllRights | kRightSupervisor;
    return kBinderyOk;
  }
  // Every connection, logged in or not, may find and run the login program.
  const std::string normal = NormalPath(path);
  // The backslash in the prefix keeps a sibling such as "LOGINS" from matching.
  if (v->name == "SYS" && (normal == "LOGIN" || normal.rfind("LOGIN\\", 0) == 0))
    *rights = kRightRead | kRightFileScan;
  if (c.object_id == kNoObjectId) return kBinderyOk;
  BinderyObjectInfo user;
  bindery_->GetObjectName(kServerCaller, c.object_id, &user);
  // Rights are looked up for the user's own id and for each group whose GROUP_MEMBERS set holds
  // the user.
  std::vector<uint32_t> ids{c.object_id};
  for (const auto& [id, o] : bindery_->objects())
    if (o.type == kOtUserGroup &&
        bindery_->IsObjectInSet(kServerCaller, o.name, kOtUserGroup, "GROUP_MEMBERS", user.name,
                                user.type) == kBinderyOk)
      ids.push_back(id);
  std::string p = normal;
  // Climbs from "A\\B" to "A" to "" and stops at the first directory where one of the ids holds a
  // grant. Grants there are combined: 0x01 for the user and 0x40 for a group give 0x41. A
  // directory with grants for other objects only is passed over, and grants further up are not
  // added.
  for (;;) {
    auto it = trustees_.find({v->name, p});
    if (it != trustees_.end()) {
      bool any = false;
      for (uint32_t id : ids) {
        auto g = it->second.find(id);
        if (g != it->second.end()) {
          *rights |= g->second;
          any = true;
        }
      }
      if (any) return kBinderyOk;
    }
    if (p.empty()) return kBinderyOk;
    const size_t cut = p.rfind('\\');
    p = cut == std::string::npos ? std::string() : p.substr(0, cut);
  }
}

}  // namespace nw
