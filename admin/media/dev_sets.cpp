// Device set caches, their queries and the set store (dev_sets.h).
#include "admin/media/dev_sets.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "admin/media/media_calls.h"
#include "admin/shell/gui_text.h"

// Keeps device and device set data in memory under numeric handles, answers queries from it, and
// stores or copies sets through the media calls. Opening or reloading reads everything into a
// fresh cache and installs it only when the whole read succeeded. Queries work on that copy alone,
// so a stored or purged set shows up only after a reload. Stored sets stay as raw bytes, and their
// heads and members are copied out with bounds applied whenever they are needed. The caches belong
// to the calling thread, and so do their handles.
KV_PROGRAM_BEGIN

namespace {

// One cache: the devices sorted by their device ids (their set ids beside them) and the device
// sets as read, each a head followed by its members.
struct Cache {
  std::vector<DEV_tDevice> devices;
  // Runs parallel to devices: entry i is the id under which device i was read, which is the one a
  // purge needs. Both vectors must be changed together.
  std::vector<uint32_t> device_set_ids;
  std::vector<std::vector<uint8_t>> sets;
};

struct State {
  std::map<uint32_t, std::unique_ptr<Cache>> caches;
  uint32_t next_handle = 1;
};
thread_local State t;

// The pointer is good only until the handle is reloaded or closed, as both destroy the cache
// behind it.
Cache* Find(uint32_t handle) {
  const auto it = t.caches.find(handle);
  return it != t.caches.end() ? it->second.get() : nullptr;
}

// Copies instead of casting, so alignment does not matter and a set shorter than a head leaves the
// missing fields zero. The forced zero byte lets callers treat the name as a C string.
DEV_tDeviceSetHead HeadOf(const std::vector<uint8_t>& set) {
  DEV_tDeviceSetHead h{};
  std::memcpy(&h, set.data(), std::min(set.size(), sizeof h));
  h.name[sizeof h.name - 1] = 0;
  return h;
}

// The members a stored set really holds: its count bounded by its size.
int MemberCount(const std::vector<uint8_t>& set) {
  const DEV_tDeviceSetHead h = HeadOf(set);
  // Only whole members count. A set of 118 bytes has room for (118 - 42) / 38 = 2, so a stored
  // count of 5 gives 2; a negative count gives 0.
  const int room = static_cast<int>((set.size() - std::min(set.size(), size_t{DEV_kSetHeadSize})) / DEV_kDeviceSize);
  return std::clamp<int>(h.count, 0, room);
}

DEV_tDevice MemberOf(const std::vector<uint8_t>& set, int i) {
  DEV_tDevice d{};
  // The caller keeps i below MemberCount, as nothing is checked here. Member 1 starts at byte 42 +
  // 38 = 80.
  std::memcpy(&d, set.data() + DEV_kSetHeadSize + static_cast<size_t>(i) * DEV_kDeviceSize, sizeof d);
  d.name[sizeof d.name - 1] = 0;
  return d;
}

std::string NameOf(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// The set ids of a kind, ascending.
int16_t SetIds(uint16_t kind, std::vector<uint32_t>* ids) {
  ids->clear();
  uint32_t count = 0;
  int16_t r = MCALL_GetSetCount(kind, &count);
  if (r != 0 || count == 0) return r;
  ids->assign(count, 0);
  uint32_t n = count;
  r = MCALL_GetSetIds(kind, ids->data(), &n);
  if (r != 0) return r;
  // The number of sets can change between the two calls. The smaller figure is used, so unfilled
  // zeros are cut off and the vector never claims more ids than it had room for.
  ids->resize(std::min(n, count));
  std::sort(ids->begin(), ids->end());
  return 0;
}

// Appends to the cache as it goes and may stop half way with an error, so callers pass an empty
// cache and throw it away on failure.
int16_t Read(Cache* c) {
  std::vector<uint32_t> ids;
  int16_t r = SetIds(DEV_kDeviceKind, &ids);
  if (r != 0) return r;
  std::vector<std::pair<DEV_tDevice, uint32_t>> devices;
  for (uint32_t id : ids) {
    uint8_t bytes[DEV_kDeviceSize] = {};
    uint32_t n = DEV_kDeviceSize;
    if (MCALL_ReadBytes(id, 0, bytes, &n) != 0 || n < DEV_kDeviceSize) continue;   // left out
    DEV_tDevice d;
    std::memcpy(&d, bytes, sizeof d);
    d.name[sizeof d.name - 1] = 0;
    devices.emplace_back(d, id);
  }
  // Tells a server without devices, which is fine and gives an empty list, from one whose devices
  // could all not be read, which is an error.
  if (!ids.empty() && devices.empty()) return DEV_kNotFound;
  // The ids were ascending, so devices with equal device ids stay in the order of their set ids.
  std::stable_sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) { return a.first.id < b.first.id; });
  for (const auto& [d, id] : devices) {
    c->devices.push_back(d);
    c->device_set_ids.push_back(id);
  }
  r = SetIds(DEV_kDeviceSetKind, &ids);
  if (r != 0) return r;
  for (uint32_t id : ids) {
    std::vector<uint8_t> set;
    if (MCALL_GetSet(id, &set) != 0 || set.size() < DEV_kSetHeadSize) continue;
    const DEV_tDeviceSetHead h = HeadOf(set);
    // Names are unique: a listed set replaces a kept one of its name in its place.
    auto same = c->sets.end();
    for (auto it = c->sets.rbegin(); it != c->sets.rend(); ++it) {
      if (std::strcmp(HeadOf(*it).name, h.name) == 0) {
        // A reverse iterator's base points one past its element, so one step back gives the
        // forward iterator to the match.
        same = std::prev(it.base());
        break;
      }
    }
    // The first set of a name is kept even when unlisted. If sets 4, 7 and 9 share a name and only
    // 7 is listed, 7 takes the place of 4 and 9 is dropped.
    if (same == c->sets.end()) {
      c->sets.push_back(std::move(set));
    } else if (h.flags & DEV_kFlagListed) {
      *same = std::move(set);
    }
  }
  return 0;
}

// Each pair of mask bits filters only when exactly one of the two is given; both or neither lets
// everything through. So 4 keeps listed sets, 20 (4 + 16) keeps listed tape sets, and 15 filters
// nothing.
bool Matches(const DEV_tDeviceSetHead& h, int type, int mask) {
  if (type != -1 && h.type != type) return false;
  const bool attr = (h.flags & DEV_kFlagAttr) != 0, listed = (h.flags & DEV_kFlagListed) != 0;
  const bool tape = DEV_IsTapeType(h.type);
  if ((mask & DEV_kMaskAttrSet) && !(mask & DEV_kMaskAttrClear) && !attr) return false;
  if ((mask & DEV_kMaskAttrClear) && !(mask & DEV_kMaskAttrSet) && attr) return false;
  if ((mask & DEV_kMaskListedSet) && !(mask & DEV_kMaskListedClear) && !listed) return false;
  if ((mask & DEV_kMaskListedClear) && !(mask & DEV_kMaskListedSet) && listed) return false;
  if ((mask & DEV_kMaskTape) && !(mask & DEV_kMaskNonTape) && !tape) return false;
  if ((mask & DEV_kMaskNonTape) && !(mask & DEV_kMaskTape) && tape) return false;
  return true;
}

}  // namespace

const char* DEV_TypeName(int type) {
  static constexpr const char* kNames[] = {"QIC", "DAT", "8MM", "FILE", "NULL"};
  return type >= 0 && type < 5 ? kNames[type] : "";
}

// Numbers outside the known types count as tape too: 7 gives true here although DEV_TypeName has
// no name for it.
bool DEV_IsTapeType(int type) { return type != 3 && type != 4; }

int16_t DEV_OpenDeviceSetCache(uint32_t* handle) {
  *handle = 0;
  auto c = std::make_unique<Cache>();
  const int16_t r = Read(c.get());
  if (r != 0) return r;
  *handle = t.next_handle++;
  // Skips 0 when the counter wraps, since 0 stands for no cache.
  if (t.next_handle == 0) t.next_handle = 1;
  t.caches[*handle] = std::move(c);
  return 0;
}

int16_t DEV_ReloadDeviceSetCache(uint32_t handle) {
  auto c = std::make_unique<Cache>();
  const int16_t r = Read(c.get());
  if (r != 0) return r;
  // Replaces the cache under the same handle, so holders of the handle need not be told. Indexes
  // into the old cache may now mean other entries.
  t.caches[handle] = std::move(c);
  return 0;
}

void DEV_CloseDeviceSetCache(uint32_t handle) { t.caches.erase(handle); }

// Finds the set at place *index among those that match, and moves the index on so that a caller
// can loop with one variable. With a listed, an unlisted and a listed set and mask 4, index 1
// gives the third set and becomes 2. On failure the index and the entry stay as they were.
int16_t DEV_GetNthDeviceSet(uint32_t handle, int type, int mask, int* index, DEV_tDeviceSetEntry* entry) {
  const Cache* c = Find(handle);
  if (c == nullptr || *index < 0) return DEV_kNotFound;
  int n = 0;
  for (const auto& set : c->sets) {
    const DEV_tDeviceSetHead h = HeadOf(set);
    if (!Matches(h, type, mask)) continue;
    if (n++ != *index) continue;
    if (entry != nullptr) {
      *entry = DEV_tDeviceSetEntry{};
      std::memcpy(entry->name, h.name, sizeof entry->name);
      // This is the id the set's own head carries, not the one it was read under, which is why the
      // store takes care to write it correctly.
      entry->id = h.own_id;
      entry->type = h.type;
    }
    ++*index;
    return 0;
  }
  return DEV_kNotFound;
}

int16_t DEV_FindDeviceSetByName(uint32_t handle, const char* name, uint32_t* id) {
  *id = 0;
  const Cache* c = Find(handle);
  if (c == nullptr || name == nullptr) return DEV_kNotFound;
  for (const auto& set : c->sets) {
    const DEV_tDeviceSetHead h = HeadOf(set);
    if (std::strncmp(h.name, name, sizeof h.name) == 0) {
      *id = h.own_id;
      return 0;
    }
  }
  return DEV_kNotFound;
}

// The buffer is written only when the id is found. It needs the full 32 bytes, as the whole field
// is copied.
int16_t DEV_FindDeviceSetName(uint32_t handle, uint32_t id, char name[32]) {
  const Cache* c = Find(handle);
  if (c == nullptr) return DEV_kNotFound;
  for (const auto& set : c->sets) {
    const DEV_tDeviceSetHead h = HeadOf(set);
    if (h.own_id == id) {
      std::memcpy(name, h.name, sizeof h.name);
      return 0;
    }
  }
  return DEV_kNotFound;
}

// Counts like DEV_GetNthDeviceSet. With type -1 the index is the device's place in the whole
// cache, which is how the dialogs number their marks.
int16_t DEV_GetNthDevice(uint32_t handle, int type, int* index, DEV_tDevice* entry) {
  const Cache* c = Find(handle);
  if (c == nullptr || *index < 0) return DEV_kNotFound;
  int n = 0;
  for (const DEV_tDevice& d : c->devices) {
    if (type != -1 && d.type != type) continue;
    if (n++ != *index) continue;
    if (entry != nullptr) *entry = d;
    ++*index;
    return 0;
  }
  return DEV_kNotFound;
}

int16_t DEV_FindDeviceByName(uint32_t handle, const char* name, uint32_t* set_id) {
  const Cache* c = Find(handle);
  if (c == nullptr || name == nullptr) return DEV_kNotFound;
  for (size_t i = 0; i < c->devices.size(); ++i) {
    if (std::strncmp(c->devices[i].name, name, sizeof c->devices[i].name) == 0) {
      // Gives the id of the set that stores the device, not the id inside the device record.
      if (set_id != nullptr) *set_id = c->device_set_ids[i];
      return 0;
    }
  }
  return DEV_kNotFound;
}

int16_t DEV_CountDevices(uint32_t handle, int type, int* count) {
  *count = 0;
  const Cache* c = Find(handle);
  if (c == nullptr) return DEV_kNotFound;
  for (const DEV_tDevice& d : c->devices)
    if (type == -1 || d.type == type) ++*count;
  return 0;
}

int16_t DEV_CountSetsWithDevice(uint32_t handle, const char* device, int* count) {
  *count = 0;
  const Cache* c = Find(handle);
  if (c == nullptr || device == nullptr) return DEV_kNotFound;
  for (const auto& set : c->sets) {
    if (!(HeadOf(set).flags & DEV_kFlagListed)) continue;
    for (int i = 0; i < MemberCount(set); ++i) {
      if (std::strncmp(MemberOf(set, i).name, device, 32) == 0) {
        ++*count;
        // A set counts once, even if it holds the device several times.
        break;
      }
    }
  }
  return 0;
}

int16_t DEV_GetMembers(uint32_t handle, const char* name, std::vector<DEV_tDevice>* members) {
  members->clear();
  const Cache* c = Find(handle);
  if (c == nullptr || name == nullptr) return DEV_kNotFound;
  for (const auto& set : c->sets) {
    if (std::strncmp(HeadOf(set).name, name, 32) != 0) continue;
    for (int i = 0; i < MemberCount(set); ++i) members->push_back(MemberOf(set, i));
    return 0;
  }
  return DEV_kNotFound;
}

// The row to select is noted while filling and applied once at the end.
int16_t DEV_FillDeviceSetList(xvt::WINDOW window, int control, uint32_t handle, int type, uint32_t set_id) {
  const xvt::WINDOW list = xvt::GetControl(window, control);
  if (list == 0) return DEV_kBadControl;
  xvt::ListSuspend(list);
  xvt::ListClear(list);
  int index = 0, select = 0, rows = 0;
  DEV_tDeviceSetEntry e;
  while (DEV_GetNthDeviceSet(handle, type, DEV_kMaskListed, &index, &e) == 0) {
    const std::string name = NameOf(e.name, sizeof e.name);
    // A row that cannot be added ends the filling, but the rows already there stay usable and the
    // list is still resumed below.
    if (!GUI_ListAdd(list, -1, name.c_str(), false)) break;
    if (e.id == set_id) select = rows;
    ++rows;
  }
  if (rows > 0) xvt::ListSelect(list, select, true);
  xvt::ListResume(list);
  return rows > 0 ? 0 : DEV_kNoSets;
}

DEV_tDeviceSetHead* DEV_ReadDeviceSet(uint32_t set_id) {
  uint32_t size = 0;
  if (MCALL_SizeOfSet(set_id, &size) != 0 || size < DEV_kSetHeadSize) return nullptr;
  auto* data = static_cast<uint8_t*>(xvt::GuiAlloc(static_cast<long>(size)));
  if (data == nullptr) return nullptr;
  uint32_t got = 0;
  // Less may arrive than the size promised; what counts is that at least a whole head did. The
  // buffer is freed on this path, as the caller only gets null.
  if (MCALL_ReadSet(set_id, data, size, &got) != 0 || got < DEV_kSetHeadSize) {
    xvt::GuiFree(data);
    return nullptr;
  }
  // The head's count never reaches past what was read.
  DEV_tDeviceSetHead h;
  std::memcpy(&h, data, sizeof h);
  const int room = static_cast<int>((got - DEV_kSetHeadSize) / DEV_kDeviceSize);
  if (h.count < 0 || h.count > room) {
    h.count = static_cast<int16_t>(std::clamp<int>(h.count, 0, room));
    std::memcpy(data, &h, sizeof h);
  }
  return reinterpret_cast<DEV_tDeviceSetHead*>(data);
}

// Writes the own id into the caller's buffer, so data must be writable and hold as many members as
// its count says. A negative count is stored as a bare head of 42 bytes.
int16_t DEV_StoreNewDeviceSet(uint8_t* data, uint32_t* id) {
  DEV_tDeviceSetHead h;
  std::memcpy(&h, data, sizeof h);
  const uint32_t size = DEV_kSetHeadSize + static_cast<uint32_t>(std::max<int16_t>(h.count, 0)) * DEV_kDeviceSize;
  // An existing set already knows its id, so a single store is enough.
  if (*id != 0) {
    h.own_id = *id;
    std::memcpy(data, &h, sizeof h);
    return MCALL_InsertSet(DEV_kDeviceSetKind, data, size, id);
  }
  // A new set is stored, then stored again naming itself. When the second store fails the
  // first one goes again, so that no set with own id 0 stays behind.
  h.own_id = 0;
  std::memcpy(data, &h, sizeof h);
  uint32_t made = 0;
  // The id is known only after this first store, yet the head has to contain it, hence the second
  // store under the id just made.
  int16_t r = MCALL_InsertSet(DEV_kDeviceSetKind, data, size, &made);
  if (r != 0) return r;
  h.own_id = made;
  std::memcpy(data, &h, sizeof h);
  uint32_t again = made;
  r = MCALL_InsertSet(DEV_kDeviceSetKind, data, size, &again);
  if (r != 0) {
    // The result of the purge is ignored so that the caller learns why the store failed. The id
    // stays 0 and the head is set back, so the same buffer can be stored again as new.
    MCALL_PurgeSet(made);
    h.own_id = 0;
    std::memcpy(data, &h, sizeof h);
    return r;
  }
  *id = made;
  return 0;
}

int16_t DEV_CopyDeviceSet(uint32_t set_id, uint32_t* new_id) {
  *new_id = 0;
  DEV_tDeviceSetHead* set = DEV_ReadDeviceSet(set_id);
  if (set == nullptr) return 2817;
  auto* data = reinterpret_cast<uint8_t*>(set);
  DEV_tDeviceSetHead h;
  std::memcpy(&h, data, sizeof h);
  // Flags 13 become 1. Without the listed bit the copy stays out of the lists, and although it
  // keeps the name it cannot displace the original when a cache is read.
  h.flags = static_cast<uint16_t>(h.flags & ~(DEV_kFlagAttr | DEV_kFlagListed));
  std::memcpy(data, &h, sizeof h);
  uint32_t id = 0;
  const int16_t r = DEV_StoreNewDeviceSet(data, &id);
  // The buffer is released before the result is looked at, so success and failure both free it.
  xvt::GuiFree(set);
  if (r == 0) *new_id = id;
  return r;
}

void DEV_Reset() {
  // Frees every cache and starts the handles at 1 again. The dialogs' record holds only a handle
  // number, so deleting it afterwards touches no freed cache.
  t = State{};
  DEV_DialogsReset();
}

KV_PROGRAM_END
