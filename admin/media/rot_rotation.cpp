// Rotation records and the move to permanent storage (rot_rotation.h).
#include "admin/media/rot_rotation.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "admin/media/med_names.h"
#include "admin/media/media_calls.h"
#include "admin/ops/sch_rules.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "common/util/datetime.h"

// Keeps rotation and subset records as raw bytes at fixed offsets and stores them through the
// MCALL set calls. A record is found by listing the ids of its kind and comparing the names
// inside. The dialog loads and saves a record of its own, while the move to permanent storage
// works on the thread-local current rotation, which ROT_FindRotation must have set first. Making
// day subsets takes many calls, so Create notes what it made and Undo takes it back when a later
// step fails.
KV_PROGRAM_BEGIN

namespace {

constexpr uint16_t kTitleReading = 87;
// In a subset record the two names take bytes 0 to 127, the 16-bit state 128 and 129, and the date
// starts at 130.
constexpr size_t kStateAt = 128, kDateAt = 130;

struct State {
  std::vector<uint8_t> rotation;   // the current rotation record
  uint32_t id = 0;
};
thread_local State t;

// A text that fills its whole field needs no NUL; a field reaching past the end of the buffer
// reads as empty.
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
  // The second call may give another number than was counted, so the list is cut to what came and
  // never exceeds the room given.
  if (r == 0) ids->resize(std::min(n, count));
  return r;
}

int16_t Read(uint32_t id, size_t size, std::vector<uint8_t>* out) {
  out->assign(size, 0);
  uint32_t got = 0;
  const int16_t r = MCALL_ReadSet(id, out->data(), static_cast<uint32_t>(size), &got);
  // A short record keeps its real length, which lets callers tell it from a full one.
  if (r == 0) out->resize(std::min<size_t>(got, size));
  return r;
}

// The rotation record of the media set `set` names (read up to `bound` characters or its NUL)
// into *record and its id (*id 0 and the record left alone when there is none); a read failure
// is reported under `title`.
int16_t Find(const char* set, size_t bound, uint16_t title, std::vector<uint8_t>* record, uint32_t* id) {
  *id = 0;
  const std::string wanted = set == nullptr ? "" : std::string(set, strnlen(set, bound));
  std::vector<uint32_t> ids;
  int16_t r = SetsOf(ROT_kRotationKind, &ids);
  if (r != 0) {
    ERR_Report(r, title);
    return r;
  }
  for (uint32_t at : ids) {
    std::vector<uint8_t> rec;
    // An unreadable record ends the search with its error, so that a rotation is not taken for
    // absent when its record could not be read.
    if ((r = Read(at, ROT_kRotationSize, &rec)) != 0) {
      ERR_Report(r, title);
      return r;
    }
    // Short records are passed over, so a record that is returned has all its 761 bytes. The first
    // match wins.
    if (rec.size() < ROT_kRotationSize || TextAt(rec, 0, 54) != wanted) continue;
    *record = std::move(rec);
    *id = at;
    break;
  }
  return 0;
}

// Midnight of a date, its derived fields and daylight flag computed through calendar time
// (so that a day added past a month end or a daylight-saving change is still 00:00:00).
void Midnight(ZNT_tDateTime* d) {
  d->seconds = d->minutes = d->hours = 0;
  d->dst = -1;
  const int32_t at = DT_ToTime(d);
  if (at != -1) DT_FromTime(at, d);
}

// Today at 00:00:00 by the Tape Server's clock.
ZNT_tDateTime ServerToday() {
  ZNT_tDateTime d;
  DT_FromTime(SCH_ServerTime(), &d);
  Midnight(&d);
  return d;
}

void Today(uint8_t out[18]) {
  const ZNT_tDateTime d = ServerToday();
  DT_Store(&d, out);
}

// Zeroing first removes the rest of a longer old text, and the cut to size - 1 leaves a closing
// NUL. The buffer must already reach the end of the field.
void PutText(std::vector<uint8_t>* b, size_t at, size_t size, const char* text) {
  std::memset(b->data() + at, 0, size);
  std::memcpy(b->data() + at, text, std::min(std::strlen(text), size - 1));
}

// A subset record of kind 14: set, NUL, subset, NUL; state; date.
std::vector<uint8_t> SubsetRecord(const std::string& set, const std::string& subset, int16_t state,
                                  const ZNT_tDateTime& date) {
  std::vector<uint8_t> rec(ROT_kSubsetSize, 0);
  // The two names and their NULs share 128 bytes, so the names have 126 characters together: a set
  // of 10 puts the subset at byte 11 and leaves it 116.
  const size_t s = std::min<size_t>(set.size(), 126);
  std::memcpy(rec.data(), set.data(), s);
  std::memcpy(rec.data() + s + 1, subset.data(), std::min<size_t>(subset.size(), 126 - s));
  rec[kStateAt] = static_cast<uint8_t>(state);
  rec[kStateAt + 1] = static_cast<uint8_t>(static_cast<uint16_t>(state) >> 8);
  DT_Store(&date, rec.data() + kDateAt);
  return rec;
}

// What a creation of day subsets made, to undo it.
struct Made {
  std::string set;
  std::vector<std::string> subsets;
  std::vector<uint32_t> records;
};

// Results are not looked at, so one failed removal does not stop the others. An empty Made causes
// no calls.
void Undo(const Made& m) {
  char set_field[128] = {};
  std::memcpy(set_field, m.set.data(), std::min<size_t>(m.set.size(), 127));
  for (uint32_t id : m.records) MCALL_PurgeSet(id);
  for (const std::string& sub : m.subsets) {
    char sub_field[128] = {};
    std::memcpy(sub_field, sub.data(), std::min<size_t>(sub.size(), 127));
    MCALL_DeleteSubset(set_field, sub_field);
  }
}

// Creates the day subsets; on a failure undoes them and restores the record. `made` receives
// what stays made on success.
int16_t Create(ROT_tRecord* record, Made* made) {
  const ROT_tRecord before = *record;
  made->set = TextAt(*record, 0, 54);
  made->subsets.clear();
  made->records.clear();
  const int days = std::min<int>(ROT_Get16(*record, ROT_kDailyKeepAt), ROT_kDays);
  // All 31 slots are cleared, so a shorter keep length than before leaves no old names in the
  // later ones.
  std::memset(record->data() + ROT_kDaysAt, 0, ROT_kDays * ROT_kDayNameSize);
  uint32_t seq = ROT_Sequence(*record);
  // The sequence goes on from the last name made: after 14 days made from sequence 0, a reset
  // begins with R00015 DAY01, apart from the names used before. Five digits are shown, so sequence
  // 100000 gives R00000.
  for (int i = 1; i <= days; ++i) {
    ++seq;
    char name[32] = {};
    std::snprintf(name, sizeof name, "R%05ld DAY%02d", static_cast<long>(seq % 100000), i);
    PutText(record, ROT_kDaysAt + static_cast<size_t>(i - 1) * ROT_kDayNameSize, ROT_kDayNameSize, name);
  }
  std::memcpy(record->data() + ROT_kSequenceAt, &seq, 4);
  char set_field[128] = {};
  std::memcpy(set_field, made->set.data(), made->set.size());
  int16_t r = 0;
  // The media set gets all its subsets before the first subset record is stored; a failure in r
  // ends this loop and skips the next.
  for (int i = 0; i < days && r == 0; ++i) {
    char sub_field[128] = {};
    const std::string sub = ROT_DayName(*record, i);
    std::memcpy(sub_field, sub.data(), sub.size());
    if ((r = MCALL_AddSubset(set_field, sub_field)) == 0) made->subsets.push_back(sub);
  }
  ZNT_tDateTime start;
  DT_Load(record->data() + ROT_kStartAt, &start);
  for (int j = 0; j < days && r == 0; ++j) {
    ZNT_tDateTime day = start;
    // The day may pass the month's end, which Midnight puts right: a start on 30 January gives
    // index 2 the day 32, which becomes 1 February.
    day.day = static_cast<int16_t>(day.day + j);
    Midnight(&day);
    const std::vector<uint8_t> rec = SubsetRecord(made->set, ROT_DayName(*record, j), ROT_kStateDaily, day);
    uint32_t id = 0;
    if ((r = MCALL_InsertSet(ROT_kSubsetKind, rec.data(), ROT_kSubsetSize, &id)) == 0) made->records.push_back(id);
  }
  // The sequence and names were written into the record before the first call, so the whole record
  // is put back.
  if (r != 0) {
    Undo(*made);
    *made = Made{};
    *record = before;
  }
  return r;
}

}  // namespace

bool ROT_FindRotation(const char* name) {
  if (name == nullptr) return false;
  // A three-part medium name finds its media set's rotation: the compare ends at its first NUL.
  std::vector<uint8_t> rec;
  uint32_t id = 0;
  if (Find(name, 128, kTitleReading, &rec, &id) != 0 || id == 0) return false;
  // Replaced on success alone: a name without a rotation leaves the previous one current.
  t.rotation = std::move(rec);
  t.id = id;
  return true;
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
    // The subset begins after the set's NUL; a set of 127 or more characters leaves no room for
    // one, and the name is then empty.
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
    // The slot is found by the old name. Its new name keeps the day number and takes the next
    // sequence: with the sequence at 14, R00004 DAY04 becomes R00015 DAY04.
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
    // The subset comes first, then its record and the rotation last, so the rotation is not stored
    // with the new name before that subset exists.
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
  // No slot names this subset, so the move is complete and the rotation stays as it is.
  return 0;
}

// Values are held low byte first; a record too short for the field gives 0.
uint16_t ROT_Get16(const ROT_tRecord& r, size_t at) {
  return r.size() < at + 2 ? 0 : static_cast<uint16_t>(r[at] | (r[at + 1] << 8));
}

void ROT_Put16(ROT_tRecord* r, size_t at, uint16_t v) {
  (*r)[at] = static_cast<uint8_t>(v);
  (*r)[at + 1] = static_cast<uint8_t>(v >> 8);
}

uint32_t ROT_Sequence(const ROT_tRecord& r) {
  uint32_t seq = 0;
  // Copied with memcpy because offset 283 is not aligned for a 32-bit value.
  if (r.size() >= ROT_kSequenceAt + 4) std::memcpy(&seq, r.data() + ROT_kSequenceAt, 4);
  return seq;
}

std::string ROT_DayName(const ROT_tRecord& r, int day) {
  if (day < 0 || day >= static_cast<int>(ROT_kDays)) return "";
  return TextAt(r, ROT_kDaysAt + static_cast<size_t>(day) * ROT_kDayNameSize, ROT_kDayNameSize);
}

ROT_tRecord ROT_DefaultRotation(const char* set) {
  ROT_tRecord r(ROT_kRotationSize, 0);
  PutText(&r, 0, 54, set == nullptr ? "" : std::string(set, strnlen(set, 53)).c_str());
  r[ROT_kWeeklyInUseAt] = 1;
  r[ROT_kMonthlyInUseAt] = 1;
  const std::pair<size_t, const char*> places[] = {{ROT_kAvailableAt, "Available Bin"},
                                                   {ROT_kDailyAt, "Daily Shelf"},
                                                   {ROT_kWeeklyAt, "Weekly File Cabinet"},
                                                   {ROT_kMonthlyAt, "Monthly Safe"},
                                                   {ROT_kPermanentAt, "Off-Site Vault"}};
  for (const auto& [at, text] : places) PutText(&r, at, ROT_kLocationSize, text);
  // Lengths in days: 2 weeks, 6 weeks and 13 months of 28 days, with a new tape every 7. They pass
  // the range checks of ROT_LoadRotation; the sequence and day names stay zero until Create fills
  // them.
  ROT_Put16(&r, ROT_kDailyKeepAt, 14);
  ROT_Put16(&r, ROT_kWeeklyKeepAt, 42);
  ROT_Put16(&r, ROT_kMonthlyKeepAt, 364);
  ROT_Put16(&r, ROT_kNewTapeAt, 7);
  Today(r.data() + ROT_kStartAt);
  return r;
}

int16_t ROT_FindRotationId(const char* set, uint32_t* id) {
  ROT_tRecord record;
  return Find(set, 53, ROT_kTitleRotation, &record, id);
}

int16_t ROT_LoadRotation(const char* set, ROT_tRecord* record, uint32_t* id) {
  *record = ROT_DefaultRotation(set);
  // Find leaves the record alone when nothing matches, so the defaults put in just before remain.
  if (const int16_t r = Find(set, 53, ROT_kTitleRotation, record, id); r != 0) return r;
  // The defaults skip the checks because their sequence is still 0 and their day names are empty,
  // which would be reported as bad.
  if (*id == 0) return 0;
  const ROT_tRecord& x = *record;
  const uint16_t daily = ROT_Get16(x, ROT_kDailyKeepAt), weekly = ROT_Get16(x, ROT_kWeeklyKeepAt),
                 monthly = ROT_Get16(x, ROT_kMonthlyKeepAt), every = ROT_Get16(x, ROT_kNewTapeAt);
  if (daily < 7 || daily > 31) GUI_MalfunctionBox("Bad number read from DB: Daily keep length is not within range");
  if (weekly < daily) GUI_MalfunctionBox("Bad number read from DB: Weekly keep length is less than Daily");
  if (monthly < weekly) GUI_MalfunctionBox("Bad number read from DB: Monthly keep length is less than Weekly");
  if (every > daily) GUI_MalfunctionBox("Bad number read from DB: Accumulate Data length is more than Daily");
  if (ROT_Sequence(x) == 0) GUI_MalfunctionBox("Bad number read from DB: Sequence number is less than 1");
  ZNT_tDateTime start;
  DT_Load(x.data() + ROT_kStartAt, &start);
  if (DT_ToTime(&start) > SCH_ServerTime())
    GUI_MalfunctionBox("Bad number read from DB: Recorded starting date is after today!");
  // Slots past the daily keep length are not looked at, since Create leaves them empty. The first
  // empty slot ends the loop, so one box is shown rather than one for each slot.
  for (int i = 0; i < std::min<int>(daily, ROT_kDays); ++i)
    if (ROT_DayName(x, i).empty()) {
      GUI_MalfunctionBox("Bad number read from DB: Subset record is NULL");
      break;
    }
  return 0;
}

int16_t ROT_CreateSubsets(ROT_tRecord* record) {
  Made made;
  // Create undoes its own work on a failure, and after a success the list of what was made is no
  // longer needed.
  const int16_t r = Create(record, &made);
  if (r != 0) ERR_Report(r, ROT_kTitleRotation);
  return r;
}

int16_t ROT_DeleteSubsets(const char* set) {
  const std::string wanted = set == nullptr ? "" : std::string(set, strnlen(set, 128));
  std::vector<uint32_t> ids;
  int16_t r = SetsOf(ROT_kSubsetKind, &ids);
  // The ids were all collected beforehand, so purging does not disturb the walk. Subset records
  // are purged here, while the media set's own subsets remain.
  for (size_t i = 0; r == 0 && i < ids.size(); ++i) {
    std::vector<uint8_t> rec;
    if ((r = Read(ids[i], ROT_kSubsetSize, &rec)) != 0) break;
    if (TextAt(rec, 0, 128) == wanted) r = MCALL_PurgeSet(ids[i]);
  }
  if (r != 0) ERR_Report(r, ROT_kTitleRotation);
  return r;
}

int16_t ROT_SaveRotation(ROT_tRecord* record, uint32_t* id, bool reset) {
  if (record->size() < ROT_kRotationSize) return ROT_kNoSubsetRecord;
  // Taken before the sequence is cleared, so that a failed store gives the caller back the record
  // it passed in.
  const ROT_tRecord before = *record;
  Made made;
  int16_t r = 0;
  if (*id == 0) {
    std::memset(record->data() + ROT_kSequenceAt, 0, 4);
    r = Create(record, &made);
  } else if (reset) {
    // ROT_DeleteSubsets has already reported its failure, so returning at once avoids a second
    // report.
    if ((r = ROT_DeleteSubsets(TextAt(*record, 0, 54).c_str())) != 0) return r;
    r = Create(record, &made);
  }
  if (r == 0) {
    uint32_t at = *id;
    r = MCALL_InsertSet(ROT_kRotationKind, record->data(), ROT_kRotationSize, &at);
    if (r == 0) {
      *id = at;
      return 0;
    }
    // Create succeeded but the record was not stored, so its subsets would belong to no saved
    // rotation. For an existing rotation without a reset, made is empty and nothing is removed.
    Undo(made);
    *record = before;
  }
  ERR_Report(r, ROT_kTitleRotation);
  return r;
}

// Both states are thread-local, so this clears those of the calling thread.
void ROT_Reset() {
  t = State{};
  ROT_DialogReset();
}

KV_PROGRAM_END
