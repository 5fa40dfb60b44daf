// The part of the Backup window's operation state that the schedule editor reads and writes:
// the two schedule entry arrays, the record count, the changed flag and the window itself.
// The Backup window owns this record while it is open; without one (no window yet) the editor
// keeps its entries here all the same, so the editor can be run and tested on its own.
//
// Entry arrays: a 16-bit count followed by that many 192-byte schedule entries (the stored
// layout of JBM_tSchedule), in one block of the toolkit's allocator. The first array keeps the
// entries as loaded, the second is the one that is submitted.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"
#include "tsiface/jbm_records.h"

KV_PROGRAM_BEGIN

constexpr int BKP_kRunButton = 5;            // the Backup window's "&Run..." / "Su&bmit" button
constexpr long BKP_kScheduleClosed = 1;      // user event to the Backup window: take the new count
constexpr uint32_t BKP_kEntrySize = sizeof(JBM_tSchedule);

struct BKP_tScheduleRecord {
  uint8_t* kept = nullptr;                   // the entries as loaded (null: none)
  uint8_t* submitted = nullptr;              // the entries to submit (null: none)
};

struct BKP_tScheduleContext {
  xvt::WINDOW window = 0;                    // the Backup window (0 while none is open)
  BKP_tScheduleRecord schedule;
  uint32_t record_count = 1;                 // job records the job will have, at least 1
  uint8_t changed = 0;                       // the operation's changed flag
};

BKP_tScheduleContext* BKP_ScheduleContext();

// --- Memory --------------------------------------------------------------------------------------
// The schedule's blocks (entry arrays, rules) come from the toolkit's allocator, zero-filled;
// tests without a machine put in their own (null members restore the toolkit's).
struct BKP_tAllocator {
  void* (*alloc)(long size) = nullptr;   // zero-filled; null when no memory
  void (*free)(void* block) = nullptr;
};
void BKP_SetAllocator(BKP_tAllocator allocator);
void* BKP_Alloc(long size);
void BKP_Free(void* block);

// --- Entry arrays ------------------------------------------------------------------------------
uint16_t BKP_EntryCount(const uint8_t* array);                 // 0 for null
uint8_t* BKP_NewEntryArray(uint16_t count);                    // zero-filled with its count; null: no memory
uint8_t* BKP_CopyEntryArray(const uint8_t* array);             // null for null or no memory
void BKP_FreeEntryArray(uint8_t** array);
bool BKP_GetEntry(const uint8_t* array, uint16_t index, JBM_tSchedule* out);   // false past the count
bool BKP_PutEntry(uint8_t* array, uint16_t index, const JBM_tSchedule& entry);
// The number of job records a submission makes: the submitted array's count, at least 1.
uint32_t BKP_ScheduledRecordCount();
// Frees both arrays (the Backup window's end).
void BKP_FreeSchedule();

KV_PROGRAM_END
