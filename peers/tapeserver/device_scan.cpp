// The stand-in's drives and what a device scan records of them (tape_server.h): devices as
// sets of type 4, a device set of each device's own as a set of type 2.
#include <algorithm>
#include <cstring>

#include "peers/tapeserver/tape_server.h"

namespace tapeserver {

namespace {

// The sizes are sums of the fields written below: a device is 2 type + 4 id + 32 name = 38 bytes,
// and a device set's head is 32 name + 2 type + 2 count + 2 flags + 4 id = 42.
constexpr uint16_t kDeviceType = 4, kDeviceSetType = 2;
constexpr size_t kDeviceSize = 38, kHeadSize = 42, kNameSize = 32;
constexpr uint16_t kListedFlags = 13;   // listed (0x8), with 0x4 and 0x1, as the console writes

// Stores the low byte first whatever the host's byte order; the blob must already reach past the
// bytes written.
void PutU16(Blob& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(Blob& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const Blob& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}

Blob DeviceRecord(int16_t type, uint32_t id, const std::string& name) {
  Blob d(kDeviceSize, 0);
  PutU16(d, 0, static_cast<uint16_t>(type));
  PutU32(d, 2, id);
  // At most 31 bytes of the name are copied, so the 32-byte field keeps a closing zero.
  std::memcpy(d.data() + 6, name.data(), std::min(name.size(), kNameSize - 1));
  return d;
}

}  // namespace

// Only the in-memory list grows here; the store learns of the drive at the next ScanDrives.
void TapeServer::AddDrive(int16_t type, uint32_t id, const std::string& name) {
  drives_.push_back(Drive{type, id, name});
}

// Drives whose id the store already holds are passed over, so repeating a scan adds nothing. The
// result counts the devices on record, not the new ones: two on record and one new drive give 3.
size_t TapeServer::ScanDrives() {
  std::vector<uint32_t> recorded;
  for (const auto& [set_id, data] : store_->Sets(kDeviceType))
    if (data.size() >= kDeviceSize) recorded.push_back(GetU32(data, 2));
  for (const Drive& d : drives_) {
    // The id alone decides. Because new ids join `recorded` below, a second drive with the same id
    // is skipped within the same scan too.
    if (std::find(recorded.begin(), recorded.end(), d.id) != recorded.end()) continue;
    store_->AddSet(kDeviceType, DeviceRecord(d.type, d.id, d.name));
    recorded.push_back(d.id);
    // Must follow AddSet, because AddDeviceSet copies its members from the store and would
    // otherwise find no record for this id.
    AddDeviceSet(d.name, d.type, kListedFlags, {d.id});
  }
  return recorded.size();
}

// Members come in the store's order, not that of `device_ids`, and ids without a record are left
// out. Two members give a set of 42 + 2 × 38 = 118 bytes.
uint32_t TapeServer::AddDeviceSet(const std::string& name, int16_t type, uint16_t flags,
                                  const std::vector<uint32_t>& device_ids) {
  std::vector<Blob> members;
  for (const auto& [set_id, data] : store_->Sets(kDeviceType)) {
    if (data.size() < kDeviceSize) continue;
    if (std::find(device_ids.begin(), device_ids.end(), GetU32(data, 2)) != device_ids.end())
      members.emplace_back(data.begin(), data.begin() + kDeviceSize);
  }
  Blob set(kHeadSize, 0);
  std::memcpy(set.data(), name.data(), std::min(name.size(), kNameSize - 1));
  PutU16(set, 32, static_cast<uint16_t>(type));
  PutU16(set, 34, static_cast<uint16_t>(members.size()));
  PutU16(set, 36, flags);
  for (const Blob& m : members) set.insert(set.end(), m.begin(), m.end());
  const uint32_t id = store_->AddSet(kDeviceSetType, set);
  // The set carries its own id, which is known only once the store has assigned it, so the set is
  // added first and then replaced with the id filled in.
  PutU32(set, 38, id);
  store_->ReplaceSet(id, kDeviceSetType, set);
  return id;
}

}  // namespace tapeserver
