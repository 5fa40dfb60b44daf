// Media rotation: a media set's rotation record (set kind 13, 761 bytes) found by the set's
// name, loaded with its checks or made with the defaults, its day subsets created and deleted
// (subset records of set kind 14, 188 bytes), the record saved, and moving a rotated cartridge
// to permanent storage (a daily subset replaced by a new one). Dates come from the Tape
// Server's clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

constexpr uint16_t ROT_kRotationKind = 13, ROT_kSubsetKind = 14;
constexpr size_t ROT_kRotationSize = 761, ROT_kSubsetSize = 188;
constexpr size_t ROT_kPermanentAt = 217, ROT_kLocationSize = 40, ROT_kSequenceAt = 283, ROT_kDaysAt = 287,
                 ROT_kDayNameSize = 14, ROT_kDays = 31;
constexpr int16_t ROT_kStateDaily = 2, ROT_kStatePermanent = 5;
constexpr int16_t ROT_kNoSubsetRecord = 3109;
constexpr size_t ROT_kSavedAt = 54, ROT_kWeeklyInUseAt = 55, ROT_kMonthlyInUseAt = 56, ROT_kAvailableAt = 57,
                 ROT_kDailyAt = 97, ROT_kWeeklyAt = 137, ROT_kMonthlyAt = 177, ROT_kDailyKeepAt = 257,
                 ROT_kWeeklyKeepAt = 259, ROT_kMonthlyKeepAt = 261, ROT_kNewTapeAt = 263, ROT_kStartAt = 265;
constexpr uint16_t ROT_kTitleRotation = 45;

using ROT_tRecord = std::vector<uint8_t>;   // a rotation record's 761 bytes

uint16_t ROT_Get16(const ROT_tRecord& r, size_t at);
void ROT_Put16(ROT_tRecord* r, size_t at, uint16_t v);
uint32_t ROT_Sequence(const ROT_tRecord& r);
std::string ROT_DayName(const ROT_tRecord& r, int day);   // day from 0

// A new rotation of `set` with the defaults, starting today (the Tape Server's date, 00:00:00).
ROT_tRecord ROT_DefaultRotation(const char* set);
// The id of `set`'s rotation record (0: none); 0 or the read failure (reported with title 45).
int16_t ROT_FindRotationId(const char* set, uint32_t* id);
// The rotation of `set` into *record and its id (0 and the defaults when there is none). A
// read record is checked; every violated check shows a malfunction box and loading goes on.
// 0 or the read failure (reported with title 45).
int16_t ROT_LoadRotation(const char* set, ROT_tRecord* record, uint32_t* id);
// Names the daily keep length's day subsets from the record's sequence on, adds them to the
// media set and stores their subset records (state 2, the starting date plus the day). The
// first failure stops, is reported with title 45 and undoes what was made: the subsets added
// and records stored are removed and the record's sequence and day names are as they were.
int16_t ROT_CreateSubsets(ROT_tRecord* record);
// Purges every subset record of `set`; the first failure is reported with title 45.
int16_t ROT_DeleteSubsets(const char* set);
// Saves a rotation that the user confirmed: a new one (*id 0) starts at sequence 0 and gets its
// day subsets; an existing one with `reset` has its subset records replaced by new day subsets.
// The record is then stored (*id: the set it went to). When storing fails, the day subsets just
// made are undone as above, so that saving again does not meet them. 0 or the first failure
// (reported with title 45).
int16_t ROT_SaveRotation(ROT_tRecord* record, uint32_t* id, bool reset);

// True when the media set that `name` begins with (up to its first NUL) has a rotation; it then
// becomes the current rotation. A read failure is reported (title 87) and counts as none.
bool ROT_FindRotation(const char* name);
// The current rotation's permanent storage location name.
std::string ROT_PermanentLocation();
// Moves a cartridge (its three-part name) of the current rotation to permanent storage; 0 or
// the first failure's code (3109 without a subset record for it).
int16_t ROT_MoveToPermanentStorage(const char* cartridge);
// The Setup Media Rotation dialog (modal) for the media set `set_name` (a NUL-terminated name);
// its window, or 0 when one is open already.
constexpr int ROT_kRotationDialog = 546;
uintptr_t ROT_OpenMediaRotation(uintptr_t set_name);
xvt::WINDOW ROT_RotationDialog();
void ROT_DialogReset();
void ROT_Reset();

KV_PROGRAM_END
