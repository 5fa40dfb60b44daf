// The operation windows' media and device sets (see bkp_sets.h).
#include "admin/ops/bkp_sets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_state.h"
#include "admin/trees/tree_media.h"
#include "common/station/pcp_station.h"
#include "tsiface/adm_media.h"
#include "tsiface/adm_sets.h"
#include "tsiface/mm_records.h"

// Builds an in-memory snapshot of the attached server's media and device sets, from which the
// operation windows fill their lists and look sets up without further server calls. Opening or
// reloading the cache reads media first and devices second, over the connection that BKP_Conn
// finds through the shared shell state. The find functions that return pointers point into the
// cache's own vectors, so a reload or close makes those pointers invalid. Copying a device set and
// releasing a job go straight to the server and leave the cache alone: a copy appears in it only
// after a reload.
KV_PROGRAM_BEGIN

namespace {

// The shortest record that can be parsed: the four-byte id at offset 38 ends at byte 42.
constexpr uint32_t kDeviceHead = 42;
constexpr int16_t kListChanged = 1574;
constexpr int kAttempts = 5;
constexpr int16_t kMediaFile = 3, kMediaNull = 4;
constexpr uint32_t kMaxDeviceSet = 32747;   // what one set can hold on the wire

uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would shift
// into the sign bit.
uint32_t U32At(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }

int16_t LoadMedia(BKP_tSetCache* cache) {
  cache->media.clear();
  uint32_t count = 0;
  int16_t r = TMED_MediaSetCount(&count);
  if (r != 0 || count == 0) return r;
  constexpr size_t kNameSize = 128;
  // One slot more than the count: 2 sets give 3 slots, 384 bytes, with names starting at 0, 128
  // and 256.
  std::vector<char> list(static_cast<size_t>(count + 1) * kNameSize, 0);
  uint32_t listed = count + 1;
  r = TMED_MediaSetList(list.data(), count + 1, &listed);
  if (r != 0) return r;
  std::vector<std::string> names;
  for (uint32_t i = 0; i < std::min(listed, count + 1); ++i) {
    const char* entry = list.data() + i * kNameSize;
    if (std::memchr(entry, 0, kNameSize) != nullptr) names.emplace_back(entry);   // else not a name
  }
  for (const std::string& n : names) {
    BKP_tMediaSet m;
    m.name = n;
    MM_tMedProperty p{};
    char name[128] = {};
    std::snprintf(name, sizeof name, "%s", n.c_str());
    // A set whose properties can't be read is still listed, with the type and device a new
    // BKP_tMediaSet starts with.
    if (ADM_GetMediaProperties(BKP_Conn(), name, &p, BKP_Database()) == 0) {
      m.type = static_cast<int16_t>(p.media_type);
      m.default_device = p.value;
    }
    cache->media.push_back(std::move(m));
  }
  return 0;
}

int16_t LoadDevices(BKP_tSetCache* cache) {
  cache->devices.clear();
  NL_tConnId* conn = BKP_Conn();
  // The count given must be the list's: a list that changed meanwhile is read again.
  std::vector<uint32_t> ids;
  uint32_t n = 0;
  int16_t r = kListChanged;
  // Starting r at kListChanged lets the first pass in. Each retry takes a fresh count, and a fifth
  // mismatch in a row is returned to the caller as 1574.
  for (int attempt = 0; attempt < kAttempts && r == kListChanged; ++attempt) {
    uint32_t count = 0;
    r = static_cast<int16_t>(ADM_GetSetCount(conn, BKP_kDeviceSetType, &count));
    if (r != 0 || count == 0) return r;
    ids.assign(count, 0);
    n = count;
    r = static_cast<int16_t>(ADM_GetSetIDs(conn, BKP_kDeviceSetType, ids.data(), &n));
  }
  if (r != 0) return r;
  std::vector<uint8_t> data;
  for (uint32_t i = 0; i < std::min<uint32_t>(n, static_cast<uint32_t>(ids.size())); ++i) {
    uint32_t size = 0;
    // One unreadable or badly sized set is passed over rather than failing the load, so success
    // can still mean fewer devices than ids.
    if (ADM_SizeOfSet(conn, ids[i], &size) != 0 || size < kDeviceHead || size > kMaxDeviceSet) continue;
    data.assign(size, 0);
    uint32_t got = 0;
    if (ADM_ReadSet(conn, data.data(), size, ids[i], &got) != 0) continue;
    BKP_tDeviceSet d;
    if (!BKP_ParseDeviceSet(data.data(), std::min(got, size), &d)) continue;
    d.id = ids[i];   // the stored set's own id, whatever its record says
    cache->devices.push_back(std::move(d));
  }
  return 0;
}

}  // namespace

NL_tConnId* BKP_Conn() {
  SHL_tAttachedServer* a = SHL_State()->attached;
  return a != nullptr ? PCP_GetServerConn(&a->address) : nullptr;
}

uint32_t BKP_Database() {
  const PRF_tBlock* p = PRF_Working();
  return p != nullptr ? p->database_id : 0;
}

bool BKP_ParseDeviceSet(const uint8_t* data, uint32_t size, BKP_tDeviceSet* out) {
  if (data == nullptr || size < kDeviceHead) return false;
  const char* name = reinterpret_cast<const char*>(data);
  // A name may fill all 32 bytes with no terminating zero, so its length is bounded here.
  out->name.assign(name, strnlen(name, 32));
  out->type = static_cast<int16_t>(U16At(data + 32));
  out->flags = U16At(data + 36);
  out->id = U32At(data + 38);
  return true;
}

// On success the caller owns the cache and ends it with BKP_CloseSetCache; on failure *out stays
// null.
int16_t BKP_OpenSetCache(BKP_tSetCache** out) {
  *out = nullptr;
  auto* cache = new BKP_tSetCache;
  const int16_t r = BKP_ReloadSetCache(cache);
  if (r != 0) {
    delete cache;
    return r;
  }
  *out = cache;
  return 0;
}

// Not all-or-nothing: if media fails, the old devices remain beside an empty media list; if
// devices fail, the new media stays with no devices.
int16_t BKP_ReloadSetCache(BKP_tSetCache* cache) {
  if (const int16_t r = LoadMedia(cache); r != 0) return r;
  return LoadDevices(cache);
}

void BKP_CloseSetCache(BKP_tSetCache* cache) { delete cache; }

int16_t BKP_FillMediaSetList(const BKP_tSetCache* cache, xvt::WINDOW list, const char* select) {
  if (list == 0) return 2857;
  xvt::ListClear(list);
  // The named set, else the first of a tape type (not FILE or NULL), else the first.
  int chosen = -1, tape = -1;
  for (size_t i = 0; cache != nullptr && i < cache->media.size(); ++i) {
    const BKP_tMediaSet& m = cache->media[i];
    xvt::ListAdd(list, -1, m.name);
    if (chosen < 0 && select != nullptr && m.name == select) chosen = static_cast<int>(i);
    // Vector index serves as row number because no set is left out. With types 3, 1, 4 and no name
    // match, row 1 is selected.
    if (tape < 0 && m.type >= 0 && m.type != kMediaFile && m.type != kMediaNull) tape = static_cast<int>(i);
  }
  if (xvt::ListCount(list) == 0) return 2849;
  xvt::ListSelect(list, chosen >= 0 ? chosen : tape >= 0 ? tape : 0, true);
  return 0;
}

const BKP_tMediaSet* BKP_FindMediaSet(const BKP_tSetCache* cache, const std::string& name) {
  if (cache == nullptr) return nullptr;
  for (const BKP_tMediaSet& m : cache->media)
    if (m.name == name) return &m;
  return nullptr;
}

// Type -1 takes any type, and `every` also admits sets without the listed flag. Returns the number
// of rows added.
int BKP_FillDevices(const BKP_tSetCache* cache, xvt::WINDOW list, int type, bool every, uint32_t select_id) {
  if (list == 0) return 0;
  xvt::ListClear(list);
  int chosen = -1, rows = 0;
  for (const BKP_tDeviceSet& d : cache != nullptr ? cache->devices : std::vector<BKP_tDeviceSet>{}) {
    if (type != -1 && d.type != type) continue;
    if (!every && (d.flags & BKP_kDeviceListed) == 0) continue;
    xvt::ListAdd(list, -1, d.name);
    // Counts rows, not vector positions, since filtered sets take no row: for types 1, 2, 2 and
    // type 2, the third set is row 1.
    if (chosen < 0 && select_id != 0 && d.id == select_id) chosen = rows;
    ++rows;
  }
  if (rows > 0) xvt::ListSelect(list, chosen >= 0 ? chosen : 0, true);
  return rows;
}

uint32_t BKP_FindDeviceSetByName(const BKP_tSetCache* cache, const std::string& name) {
  if (cache == nullptr) return 0;
  for (const BKP_tDeviceSet& d : cache->devices)
    if (d.name == name) return d.id;
  return 0;
}

const BKP_tDeviceSet* BKP_FindDeviceSet(const BKP_tSetCache* cache, uint32_t id) {
  if (cache == nullptr) return nullptr;
  for (const BKP_tDeviceSet& d : cache->devices)
    if (d.id == id) return &d;
  return nullptr;
}

// Returns 2817 if the source can't be read whole enough to hold its head, or the insert's own
// error; *copy_id is then 0.
int16_t BKP_CopyDeviceSet(uint32_t id, uint32_t* copy_id) {
  *copy_id = 0;
  NL_tConnId* conn = BKP_Conn();
  uint32_t size = 0;
  if (id == 0 || ADM_SizeOfSet(conn, id, &size) != 0 || size < kDeviceHead || size > kMaxDeviceSet) return 2817;
  std::vector<uint8_t> data(size, 0);
  uint32_t got = 0;
  if (ADM_ReadSet(conn, data.data(), size, id, &got) != 0 || got < kDeviceHead) return 2817;
  data.resize(std::min(got, size));
  // With both flags cleared, BKP_FillDevices leaves the copy out unless `every` is set. The other
  // flag bits carry over, and the word goes back low byte first, as U16At reads it.
  const uint16_t flags = static_cast<uint16_t>(U16At(data.data() + 36) & ~(BKP_kDeviceListed | BKP_kDeviceSecond));
  data[36] = static_cast<uint8_t>(flags & 0xFF);
  data[37] = static_cast<uint8_t>(flags >> 8);
  uint32_t new_id = 0;
  const int16_t r = static_cast<int16_t>(
      ADM_InsertSet(conn, BKP_kDeviceSetType, data.data(), static_cast<uint32_t>(data.size()), &new_id));
  if (r != 0) return r;
  *copy_id = new_id;
  return 0;
}

int16_t BKP_MakeJobRunnable(uint32_t job_id) {
  const SHL_tAttachedServer* a = SHL_State()->attached;
  return ADM_MakeJobRunnable(BKP_Conn(), a != nullptr ? a->access : 0, job_id);
}

KV_PROGRAM_END
