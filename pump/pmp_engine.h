// The pump engine: the operations that the Tape Server opens on a workstation, their rules,
// parameters and control bits, the error ring through which a task reports failures, and the
// engine log. One engine per pump process, made by pmp_Init and ended by pmp_Shutdown.
//
// Handles: operation and open-file handles are 32-bit values with the high half 0x5A51 and a
// low half that counts 1 .. 0xFFFE. They travel on the wire and are only ever looked up in the
// engine's lists. An operation remembers the station (network and node) that opened it; calls
// that name the operation from another station find no operation (pmp_FindOperationFrom).
//
// Each operation owns its rule area and compare buffer (4096 bytes each): a browse's rules, the
// data-potential totals or a compare never overwrite another operation's rules.
//
// Concurrency: the engine runs on the cooperative threads of one pump; its lists change only
// between OS_BeginCritical and OS_EndCritical, the error ring under the operation's semaphore.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/util/lst.h"
#include "platform/sys/program.h"
#include "pump/pmp_base.h"

KV_PROGRAM_BEGIN

// --- Constants --------------------------------------------------------------------------------
constexpr uint16_t PMP_kHandleHigh = 0x5A51;          // "ZQ" read as a big-endian word
constexpr uint16_t PMP_kRuleAreaSize = 4096;
constexpr size_t PMP_kPathSize = 144;
constexpr size_t PMP_kDirDepth = 30;
constexpr size_t PMP_kDirEntrySize = 43;              // the DOS find record
constexpr size_t PMP_kEnumRuleSize = 154;             // the largest enumeration rule
constexpr size_t PMP_kItemBufferSize = 1024;
constexpr size_t PMP_kErrorTextSize = 256;
constexpr size_t PMP_kStationSize = 10;               // network 4, node 6
constexpr uint16_t PMP_kTaskStackWords = 1024;
constexpr uint32_t PMP_kCloseAfterEndSeconds = 900;

// Operation types.
constexpr int16_t PMP_kTypeNone = 0;
constexpr int16_t PMP_kTypeBackup = 1;
constexpr int16_t PMP_kTypeRestore = 2;
constexpr int16_t PMP_kTypeCompare = 3;
constexpr int16_t PMP_kTypeEnumerate = 4;
constexpr int16_t PMP_kTypePotential = 5;
constexpr int16_t PMP_kTypeOffline = 6;

// Option bits of the parameter block.
constexpr uint32_t PMP_kOptWaitBusy = 0x0001;
constexpr uint32_t PMP_kOptSkipSystem = 0x0002;
constexpr uint32_t PMP_kOptOneWalk = 0x0004;          // backup, data potential
constexpr uint32_t PMP_kOptUniqueName = 0x0004;       // restore
constexpr uint32_t PMP_kOptOverwrite = 0x0008;
constexpr uint32_t PMP_kOptClearReadOnly = 0x0010;
constexpr uint32_t PMP_kOptHidden = 0x0020;           // restore
constexpr uint32_t PMP_kOptArchiveOnly = 0x0020;      // backup, data potential
constexpr uint32_t PMP_kOptSystem = 0x0040;
constexpr uint32_t PMP_kOptClearArchive = 0x0200;
constexpr uint32_t PMP_kOptOneAttempt = 0x1000;
constexpr uint32_t PMP_kOptRetryBusy = 0x2000;

// State bits.
constexpr uint8_t PMP_kStateAbort = 0x02;
constexpr uint8_t PMP_kStateEnded = 0x04;
constexpr uint8_t PMP_kStateSuspended = 0x08;
constexpr uint8_t PMP_kStateRunning = 0x10;
constexpr uint8_t PMP_kStateRemote = 0x40;

// Mode bits.
constexpr uint8_t PMP_kModeOneWalk = 0x01;
constexpr uint8_t PMP_kModeExclusions = 0x02;

// Error record kinds.
constexpr int32_t PMP_kErrFailure = 0;
constexpr int32_t PMP_kErrSkipped = 1;
constexpr int32_t PMP_kErrBusyWait = 5;

// --- Records ----------------------------------------------------------------------------------
struct pmp_tParams {
  uint32_t stream;         // stream handle, 0 = none
  uint32_t options;        // PMP_kOpt... bits
  uint32_t busy_wait;      // seconds
  uint32_t reserved;       // not read
};

struct pmp_tErrorRec {
  int16_t code;
  int32_t detail;          // compare mismatch bits, else 0
  int32_t kind;            // PMP_kErr...
  char path[PMP_kErrorTextSize];
  char text[PMP_kErrorTextSize];
};

struct pmp_tInfo {
  char name[PMP_kNameSize];
  uint8_t password[PMP_kPasswordSize];
  int16_t type;
  int16_t flags;           // always 7
  int32_t reserved;        // always 0
  int32_t free_rule_bytes;
  int16_t version;         // always 1
  char reserved_chars[12];
};

struct pmp_tPotential {
  int32_t file_headers;
  int32_t dir_headers;
  int32_t volume_headers;
  int32_t stream_bytes;
  uint32_t data_low;       // the U64 data bytes, low and high halves
  uint32_t data_high;
};
constexpr size_t PMP_kPotentialSize = 24;

// The station an operation belongs to.
struct PMP_tCaller {
  uint8_t station[PMP_kStationSize];   // network 4, node 6
};

struct pmp_tOperation {
  LST_tNode links;
  uint32_t handle;
  char requester[PMP_kNameSize];
  int16_t type;
  pmp_tParams params;
  int16_t task_thread;
  // Walker (lfs_walk.cpp).
  int16_t volume_pending;
  int16_t level;
  // Rule area and compare buffer: the operation's own.
  uint8_t* rules;
  int16_t rules_used;
  int16_t rules_size;
  uint8_t* compare;
  // Walker state.
  char work_path[PMP_kPathSize];
  char cur_path[PMP_kPathSize];
  int16_t cur;                                        // index of the current entry, -1 none
  uint8_t stack[PMP_kDirDepth][PMP_kDirEntrySize];
  uint8_t stack_raised[PMP_kDirDepth];                // the level raised the level counter
  int16_t depth;
  char drive_text[6];
  uint16_t next_drive;
  int16_t volumes_listed;
  char name_pattern[12];
  char ext_pattern[12];
  uint8_t enum_rule[PMP_kEnumRuleSize];
  uint8_t walk_ended;                                 // the walk's stack has run out
  uint8_t descend_full;                               // the entry delivered last is a directory
                                                      // that a full-tree rule selected
  uint8_t item[PMP_kItemBufferSize];
  uint8_t dir_header[PMP_kItemBufferSize];
  int16_t sem;
  uint8_t ring_full;
  int16_t ring_read;
  int16_t ring_write;
  pmp_tErrorRec ring[2];
  uint8_t state;
  uint8_t mode;
  // The opener, when a station opened it.
  uint8_t has_owner;
  PMP_tCaller owner;
  uint8_t area[2][PMP_kRuleAreaSize];                 // rules, compare buffer
};

struct pmp_tEngine {
  LST_tList operations;
  LST_tList files;
  const char* pump_name;
  uint8_t* exclusions;
  uint32_t exclusion_bytes;
  uint32_t exclusion_capacity;   // bytes allocated for the exclusion area
  uint16_t next_operation;
  uint16_t next_file;
  int16_t read_only;
};

// --- The engine ---------------------------------------------------------------------------------
// The engine of this pump, or null before pmp_Init / after pmp_Shutdown.
pmp_tEngine* pmp_Engine();

int16_t pmp_Init();
int16_t pmp_Shutdown();
// A handle from a counter: high half 0x5A51; the counter advances, 0xFFFF becoming 1.
uint32_t pmp_NextHandle(uint16_t* counter);

int16_t pmp_OpenOperation(const char* requester, uint32_t* handle, int16_t type,
                          const PMP_tCaller* opener);
int16_t pmp_CloseOperation(uint32_t handle);
pmp_tOperation* pmp_FindOperation(uint32_t handle);
// pmp_FindOperation, but null for an operation that a station other than `caller` opened
// (caller null: the pump itself asks).
pmp_tOperation* pmp_FindOperationFrom(uint32_t handle, const PMP_tCaller* caller);
int16_t pmp_SetParams(uint32_t handle, const pmp_tParams* params);
// `carried` is the number of bytes the record arrived in: a record whose own lengths do not
// fit them is refused (2338) before anything is copied.
int16_t pmp_AddRule(uint32_t handle, const uint8_t* rule, uint32_t carried);
int16_t pmp_StartOperation(uint32_t handle);
int16_t pmp_Suspend(uint32_t handle);
int16_t pmp_Resume(uint32_t handle);
int16_t pmp_Abort(uint32_t handle);
int16_t pmp_GetStatus(uint32_t handle, uint8_t* ended);
int16_t pmp_GetPotentialData(uint32_t handle, pmp_tPotential* out);
int16_t pmp_GetInfo(uint32_t handle, pmp_tInfo* out);
int16_t pmp_GetName(char* out);
int16_t pmp_ItemGetFirst(uint32_t handle, const uint8_t* rule, uint32_t carried,
                         int16_t* length, uint8_t* item);
int16_t pmp_ItemGetNext(uint32_t handle, int16_t* length, uint8_t* item);
int16_t pmp_ItemGetFinished(uint32_t handle);
int16_t pmp_GetErrorRec(uint32_t handle, uint32_t* found, pmp_tErrorRec* out);
// take_item_name: the path is the encoded name of the task's current item; else `path` (or
// empty). Returns 0; 1 when the ring stayed full and the task was aborted or had ended;
// 2348 or 2349 for semaphore failures.
int16_t pmp_PutErrorRec(pmp_tOperation* op, int16_t code, uint8_t take_item_name,
                        int32_t detail, const char* path, const char* text, int32_t kind);
int16_t pmp_WaitForClose(pmp_tOperation* op);

// The tasks of the operation types (pmp_tasks.cpp); null where a type has no task yet.
using PMP_tTask = void (*)(void* operation);
PMP_tTask pmp_TaskFor(int16_t type);
// Installs a type's task (the tasks' module registers them).
void pmp_SetTask(int16_t type, PMP_tTask task);

// The status text of an operation type ("Idle" .. "Unknown").
const char* pmp_TypeName(int16_t type);

KV_PROGRAM_END
