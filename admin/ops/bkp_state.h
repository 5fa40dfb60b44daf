// The operation window state shared by the Backup window and the Restore or Compare window,
// the job media record stored with every job, and the operation's shared state (one operation
// window exists at a time): the schedule entry arrays, the record count, the backup method,
// the changed and job-held flags.
//
// Entry arrays: a 16-bit count followed by that many 192-byte schedule entries (the stored
// layout of JBM_tSchedule), in one block of the toolkit's allocator. The first array keeps the
// entries as loaded, the second is the one that is submitted. Without an operation window the
// schedule editor keeps its entries here all the same, so it can be run and tested on its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"
#include "tsiface/jbm_records.h"

KV_PROGRAM_BEGIN

struct MediaSetCache;

constexpr int BKP_kRunButton = 5;            // the Backup window's "&Run..." / "Su&bmit" button
constexpr long BKP_kScheduleClosed = 1;      // user event to the Backup window: take the new count
constexpr uint32_t BKP_kEntrySize = sizeof(JBM_tSchedule);

// --- The job media record ----------------------------------------------------------------------
// Stored on the Tape Server as a set of type 1 with every job (the job record names it by its
// set id). The first 128 bytes are a media name in its three-part form.
constexpr uint16_t BKP_kMediaSetNameSize = 54;
constexpr uint16_t BKP_kMediaNameSize = 20;
constexpr uint16_t BKP_kMediaSetType = 1;

struct JobMediaRecord {
  char media_set[BKP_kMediaSetNameSize];     // NUL-terminated
  char media_subset[BKP_kMediaSetNameSize];  // a restore fills it from a session
  char media_name[BKP_kMediaNameSize];       // a backup submission empties it
  uint8_t zero[238];
};
static_assert(sizeof(JobMediaRecord) == 366);
static_assert(offsetof(JobMediaRecord, media_subset) == 54);
static_assert(offsetof(JobMediaRecord, media_name) == 108);
static_assert(offsetof(JobMediaRecord, zero) == 128);

// --- The operation window state ------------------------------------------------------------------
// Estimate kinds, phases and ways.
constexpr int16_t BKP_kKindBranchTotal = 0, BKP_kKindTagged = 1, BKP_kKindSelected = 2;
constexpr int16_t BKP_kPhaseFull = 1, BKP_kPhasePartial = 2, BKP_kPhaseDone = 3;
constexpr int16_t BKP_kWayWhole = 1, BKP_kWayBranch = 2, BKP_kWayOwnRuleSet = 3, BKP_kWaySelectFiles = 4;
constexpr uint16_t BKP_kSessionResults = 64;

// Option bits of a job record's option flags (and of the state's option bits).
constexpr uint32_t BKP_kAllFiles = 0x0001, BKP_kRepeating = 0x0040, BKP_kIncremental = 0x0080,
                   BKP_kArchiveBit = 0x0100, BKP_kIncludeDatabase = 0x0400, BKP_kIncludeBindery = 0x1000;

// Allocated zero-filled when an operation window is created, freed when it is destroyed.
struct OperationWindowState {
  xvt::WINDOW window;            // the operation window itself
  JBM_tJobInfo* job;             // the job record being edited (owned; freed with the state)
  MediaSetCache* set_cache;      // the media set and device set cache (MSET_OpenMediaSetCache)
  uint32_t estimate_job_id;      // the estimate job running on the server; 0 none
  const char* branch_path;       // the branch being estimated; "" the whole selection
  uint8_t from_context;          // 1: opened with a template or job context
  int16_t estimate_kind;         // BKP_kKind...
  uint32_t option_bits;          // bit 0 all files, 80h and 100h from the options
  int16_t estimate_phase;        // BKP_kPhase...
  int16_t estimate_way;          // BKP_kWay...
  uint16_t session_count;        // sessions in the last restore or compare estimate
  uint8_t* session_results;      // one byte per tagged session (64); null: nobody asks
  JobMediaRecord media;          // kept in place so that it can be sent directly
};

// The state of an operation window (null for another window). The toolkit's window data
// cannot hold a pointer, so the states are kept in a small registry by window.
OperationWindowState* BKP_StateOf(xvt::WINDOW window);
// A zero-filled state for the window, registered; null when there is no memory.
OperationWindowState* BKP_NewState(xvt::WINDOW window);
// Unregisters and frees the state (its job record, made by MSET_NewJobRecord, too); the set
// cache is the caller's.
void BKP_FreeState(OperationWindowState* state);

// --- The operation's shared state ---------------------------------------------------------------

struct BKP_tScheduleRecord {
  uint8_t* kept = nullptr;                   // the entries as loaded (null: none)
  uint8_t* submitted = nullptr;              // the entries to submit (null: none)
};

struct BKP_tOperation {
  xvt::WINDOW window = 0;                    // the operation window (0 while none is open)
  BKP_tScheduleRecord schedule;
  uint32_t record_count = 1;                 // job records the job will have, at least 1
  uint16_t method = 1;                       // backup method: 1 full, 2 incremental, 3 differential
  uint8_t changed = 0;                       // any change in the window or its trees
  uint8_t job_held = 0;                      // a queued job is open for editing
};
// The operation's rule set is the trees' (SEL_RuleSetHandle); the current template is the
// templates' (TPL_Current).

BKP_tOperation* BKP_Operation();

// --- The context of a window opened on stored job records -----------------------------------------
// A template (mode 2) or a queued job being edited (mode 3): the header, then `count` job
// records of 446 bytes (the template layout).
constexpr uint32_t BKP_kContextTemplate = 2, BKP_kContextEditJob = 3;
struct BKP_tContextHeader {
  uint32_t mode;
  uint32_t reserved;
  uint32_t count;
};
static_assert(sizeof(BKP_tContextHeader) == 12);
constexpr size_t BKP_kContextRecords = sizeof(BKP_tContextHeader);

// --- Memory --------------------------------------------------------------------------------------
// The operation's blocks (entry arrays, rules, states) come from the toolkit's allocator,
// zero-filled; tests without a machine put in their own (null members restore the toolkit's).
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
// Frees both arrays (the operation's end).
void BKP_FreeSchedule();
// The operation's end: the arrays freed, every field back to its start value.
void BKP_ResetOperation();

KV_PROGRAM_END
