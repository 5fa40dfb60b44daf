// Rotation records and the move to permanent storage (rot_rotation.h).
#include "admin/media/rot_rotation.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "admin/media/med_names.h"
#include "admin/media/media_calls.h"
#include "admin/shell/err_report.h"
#include "common/util/datetime.h"

KV_PROGRAM_BEGIN

namespace {

constexpr uint16_t kTitleReading = 87;
constexpr size_t kStateAt = 128, kDateAt = 130;

struct State {
  std::vector<uint8_t> rotation;   // the current rotation record
  uint32_t id = 0;
};
thread_local State t;

std::string TextAt(const std::vector<uint8_t>& b, size_t at, size_t size) {
  if (b.size() < at + size) return "";
  const char* p = reinterpret_cast<const char*>(b.data() + at);
  return std::string(p, strnlen(p, size));
}

int16_t SetsOf(uint16_t kind, std::vector<uint32_t>* ids) {
  ids->clear();
  uint32_t count = 0;
  int16_t r = MCALL_GetSetCount(kind, &count);
  if (r != 0 || count == 0) return r;
  ids->assign(count, 0);
  uint32_t n = count;
  r = MCALL_GetSetIds(kind, ids->data(), &n);
  if (r == 0) ids->resize(std::min(n, count));
  return r;
}

int16_t Read(uint32_t id, size_t size, std::vector<uint8_t>* out) {
  out->assign(size, 0);
  uint32_t got = 0;
  const int16_t r = MCALL_ReadSet(id, out->data(), static_cast<uint32_t>(size), &got);
  if (r == 0) out->resize(std::min<size_t>(got, size));
  return r;
}

// Today at 00:00:00 by the console's clock, as the record's 18 bytes.
void Today(uint8_t out[18]) {
  ZNT_tDateTime d;
  DT_Now(&d);
  d.seconds = d.minutes = d.hours = 0;
  const int16_t* f = &d.seconds;
  for (int i = 0; i < 9; ++i) {
    out[2 * i] = static_cast<uint8_t>(f[i]);
    out[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(f[i]) >> 8);
  }
}

}  // namespace

bool ROT_FindRotation(const char* name) {
  if (name == nullptr) return false;
  const std::string wanted(name, strnlen(name, 128));
  std::vector<uint32_t> ids;
  int16_t r = SetsOf(ROT_kRotationKind, &ids);
  if (r != 0) {
    ERR_Report(r, kTitleReading);
    return false;
  }
  for (uint32_t id : ids) {
    std::vector<uint8_t> rec;
    if ((r = Read(id, ROT_kRotationSize, &rec)) != 0) {
      ERR_Report(r, kTitleReading);
      return false;
    }
    if (rec.size() < ROT_kRotationSize || TextAt(rec, 0, 54) != wanted) continue;
    t.rotation = std::move(rec);
    t.id = id;
    return true;
  }
  return false;
}

std::string ROT_PermanentLocation() { return TextAt(t.rotation, ROT_kPermanentAt, ROT_kLocationSize); }

int16_t ROT_MoveToPermanentStorage(const char* cartridge) {
  char set[55] = {}, subset[55] = {};
  if (cartridge == nullptr || MED_SplitMediaName(cartridge, set, subset) != 0 || t.rotation.empty())
    return ROT_kNoSubsetRecord;
  std::vector<uint32_t> ids;
  int16_t r = SetsOf(ROT_kSubsetKind, &ids);
  if (r != 0) return r;
  // The last subset record of the cartridge's set and subset.
  uint32_t found = 0;
  std::vector<uint8_t> record;
  for (uint32_t id : ids) {
    std::vector<uint8_t> rec;
    if ((r = Read(id, ROT_kSubsetSize, &rec)) != 0) return r;
    if (rec.size() < ROT_kSubsetSize) continue;
    const std::string s = TextAt(rec, 0, 128);
    const std::string sub = s.size() + 1 < 128 ? TextAt(rec, s.size() + 1, 128 - s.size() - 1) : "";
    if (s == set && sub == subset) {
      found = id;
      record = std::move(rec);
    }
  }
  if (found == 0) return ROT_kNoSubsetRecord;
  const int16_t old_state = static_cast<int16_t>(record[kStateAt] | (record[kStateAt + 1] << 8));
  if (old_state == ROT_kStatePermanent) return 0;   // moved already
  record[kStateAt] = static_cast<uint8_t>(ROT_kStatePermanent);
  record[kStateAt + 1] = 0;
  Today(record.data() + kDateAt);
  uint32_t id = found;
  if ((r = MCALL_InsertSet(ROT_kSubsetKind, record.data(), ROT_kSubsetSize, &id)) != 0) return r;
  if (old_state != ROT_kStateDaily) return 0;
  // A daily subset leaves the rotation: a new one takes its day slot.
  for (size_t day = 0; day < ROT_kDays; ++day) {
    const size_t at = ROT_kDaysAt + day * ROT_kDayNameSize;
    if (TextAt(t.rotation, at, ROT_kDayNameSize) != subset) continue;
    uint32_t seq = 0;
    std::memcpy(&seq, t.rotation.data() + ROT_kSequenceAt, 4);
    ++seq;
    std::memcpy(t.rotation.data() + ROT_kSequenceAt, &seq, 4);
    char name[ROT_kDayNameSize + 8] = {};
    std::snprintf(name, sizeof name, "R%05ld DAY%02d", static_cast<long>(seq % 100000), static_cast<int>(day + 1));
    std::memset(t.rotation.data() + at, 0, ROT_kDayNameSize);
    std::memcpy(t.rotation.data() + at, name, std::min(std::strlen(name), ROT_kDayNameSize - 1));
    char set_field[128] = {}, sub_field[128] = {};
    std::memcpy(set_field, set, std::strlen(set));
    std::memcpy(sub_field, name, std::strlen(name));
    if ((r = MCALL_AddSubset(set_field, sub_field)) != 0) return r;
    std::vector<uint8_t> fresh(ROT_kSubsetSize, 0);
    std::memcpy(fresh.data(), set, std::strlen(set));
    std::memcpy(fresh.data() + std::strlen(set) + 1, name, std::strlen(name));
    fresh[kStateAt] = static_cast<uint8_t>(ROT_kStateDaily);
    Today(fresh.data() + kDateAt);
    uint32_t fresh_id = 0;
    if ((r = MCALL_InsertSet(ROT_kSubsetKind, fresh.data(), ROT_kSubsetSize, &fresh_id)) != 0) return r;
    uint32_t rot_id = t.id;
    return MCALL_InsertSet(ROT_kRotationKind, t.rotation.data(), ROT_kRotationSize, &rot_id);
  }
  return 0;
}

void ROT_Reset() { t = State{}; }

KV_PROGRAM_END
