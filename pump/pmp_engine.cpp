// The pump engine: operations and control (see pmp_engine.h).
#include "pump/pmp_engine.h"
#include "pump/pmp_tasks.h"

#include <cstring>

#include "common/threads/os_thread.h"
#include "common/util/rule.h"
#include "common/util/tmr.h"
#include "pump/lfs.h"
#include "pump/pmp_rules.h"

// Runs the pump's operations, each a record in one list that callers reach only by handle. An
// operation is opened, given parameters and rules, started on a thread of its own, watched through
// its status and error ring, and closed. Suspend, resume and abort only change bits in the
// record's state, so control reaches a task through that shared byte and not through a call.
// Enumerations start no thread; their items are fetched call by call. pmp_Init must run before
// anything can be opened, and pmp_Shutdown aborts and closes whatever is left.
KV_PROGRAM_BEGIN

namespace {

// Thread-local: the functions here see only the engine that pmp_Init made on their own thread.
thread_local pmp_tEngine* t_engine = nullptr;
// Indexed by operation type; a null entry makes pmp_StartOperation answer PMP_kNotSupported.
thread_local PMP_tTask t_tasks[8] = {};

constexpr int16_t kRuleAreaUsedMax = PMP_kRuleAreaSize;

// The handle is drawn and the record linked in one critical section, so two opens cannot take the
// same counter value and no search meets a record without its handle.
void LinkOperation(pmp_tEngine* e, pmp_tOperation* op) {
  OS_BeginCritical();
  op->handle = pmp_NextHandle(&e->next_operation);
  LST_AddTail(&e->operations, &op->links);
  OS_EndCritical();
}

// Enumerations are not counted, so any number of them may be open beside the one operation of
// another type.
bool AnyOther(pmp_tEngine* e) {
  bool any = false;
  OS_BeginCritical();
  for (LST_tNode* n = nullptr; LST_Iterate(&e->operations, &n);) {
    // The cast from list node to operation holds only while `links` is the record's first member.
    if (reinterpret_cast<pmp_tOperation*>(n)->type != PMP_kTypeEnumerate) any = true;
  }
  OS_EndCritical();
  return any;
}

// The wildcard test of an include rule's pattern: its last 01 07, or without one its last 01 06.
bool EndsInWildcard(const char* p) {
  const char* last7 = nullptr;
  const char* last6 = nullptr;
  for (const char* s = p; *s; ++s) {
    if (*s == 7) last7 = s;
    if (*s == 6) last6 = s;
  }
  // A 7 wins over a 6 even when the 6 comes later, and text may follow either. The byte before the
  // chosen one must be the escape: in 01 06 07 the 07 is chosen, 06 stands before it, and the
  // answer is false. The test w > p keeps w[-1] inside the pattern.
  const char* w = last7 ? last7 : last6;
  return w != nullptr && w > p && w[-1] == kRULE_Esc;
}

}  // namespace

pmp_tEngine* pmp_Engine() { return t_engine; }

// The high half is fixed and the low half counts from 1 to FFFE: after FFFE is handed out the
// counter reaches FFFF and is set back to 1. The counter is not guarded here, so callers sharing
// one must serialize, as LinkOperation does.
uint32_t pmp_NextHandle(uint16_t* counter) {
  const uint32_t h = (static_cast<uint32_t>(PMP_kHandleHigh) << 16) | *counter;
  *counter = static_cast<uint16_t>(*counter + 1);
  if (*counter == 0xFFFF) *counter = 1;
  return h;
}

int16_t pmp_Init() {
  if (t_engine != nullptr) return 0;
  auto* e = static_cast<pmp_tEngine*>(PMP_Alloc(sizeof(pmp_tEngine)));
  if (e == nullptr) return PMP_kNoMemory;
  const pmp_tConfig* cfg = PMP_Hooks()->config;
  // Only the pointer is kept, so the configuration must outlive the engine.
  e->pump_name = cfg ? cfg->name : "";
  LST_Init(&e->operations);
  LST_Init(&e->files);
  e->next_operation = 1;
  e->next_file = 1;
  // Set before the steps below so that they can reach the engine through pmp_Engine. It stays set
  // when reading the exclude file fails: that code is returned, a second pmp_Init then answers 0,
  // and pmp_Shutdown is still what releases the engine.
  t_engine = e;
  pmp_RegisterTasks();
  LFS_Init();
  return pmp_ReadExcludeFile();
}

int16_t pmp_Shutdown() {
  pmp_tEngine* e = t_engine;
  if (e == nullptr) return 0;
  bool any = false;
  for (LST_tNode* n = nullptr; LST_Iterate(&e->operations, &n);) {
    reinterpret_cast<pmp_tOperation*>(n)->state |= PMP_kStateAbort;
    any = true;
  }
  if (any) {
    // Every operation has its abort bit by now; the list is polled once a second until no task is
    // running, and only then are records freed.
    for (;;) {
      bool running = false;
      for (LST_tNode* n = nullptr; LST_Iterate(&e->operations, &n);) {
        if (reinterpret_cast<pmp_tOperation*>(n)->state & PMP_kStateRunning) running = true;
      }
      if (!running) break;
      OS_Sleep(1000);
    }
    // Each close unlinks the head, which is what ends this loop. It finds the record through
    // t_engine, so the engine must still be set here.
    while (!LST_IsEmpty(&e->operations)) {
      pmp_CloseOperation(reinterpret_cast<pmp_tOperation*>(LST_Head(&e->operations))->handle);
    }
    OS_Sleep(5000);
  }
  while (!LST_IsEmpty(&e->files)) {
    LFS_CloseFile(reinterpret_cast<LFS_tOpenFile*>(LST_Head(&e->files))->handle);
  }
  LFS_Shutdown();
  PMP_Free(e->exclusions);
  e->exclusions = nullptr;
  t_engine = nullptr;
  PMP_Free(e);
  return 0;
}

int16_t pmp_OpenOperation(const char* requester, uint32_t* handle, int16_t type,
                          const PMP_tCaller* opener) {
  pmp_tEngine* e = t_engine;
  if (e == nullptr) return PMP_kNoMemory;
  if (e->read_only && type == PMP_kTypeRestore) {
    PMP_Log("Attempt to open for restore denied!\n");
    return PMP_kAccessDenied;
  }
  // One operation at a time, whatever its type, unless it is an enumeration.
  if (type != PMP_kTypeEnumerate && AnyOther(e)) return PMP_kPumpBusy;
  auto* op = static_cast<pmp_tOperation*>(PMP_Alloc(sizeof(pmp_tOperation)));
  if (op == nullptr) return PMP_kNoMemory;
  // Copies the full PMP_kNameSize bytes whatever the text's length, so the caller's buffer must be
  // that large.
  if (requester != nullptr) std::memcpy(op->requester, requester, PMP_kNameSize);
  op->sem = OS_AllocSem();
  // The record is not linked yet, so freeing it is all the undoing needed.
  if (op->sem == 0) {
    PMP_Free(op);
    return PMP_kNoResources;
  }
  op->rules = op->area[0];
  op->rules_used = 0;
  op->rules_size = kRuleAreaUsedMax;
  op->type = type;
  op->cur = -1;
  // Exclusions read by pmp_Init count for every operation; pmp_AddRule sets the same bit for an
  // operation's own exclude rules.
  if (e->exclusion_bytes != 0) op->mode |= PMP_kModeExclusions;
  if (type == PMP_kTypeCompare) op->compare = op->area[1];
  if (opener != nullptr) {
    op->has_owner = 1;
    op->owner = *opener;
  }
  // Linked last, when the record is complete, because from here other callers can find it.
  LinkOperation(e, op);
  *handle = op->handle;
  return 0;
}

// The critical section covers the search only. The returned pointer is good until
// pmp_CloseOperation frees the record, so code that sleeps or yields should keep the handle and
// look it up again.
pmp_tOperation* pmp_FindOperation(uint32_t handle) {
  pmp_tEngine* e = t_engine;
  if (e == nullptr) return nullptr;
  pmp_tOperation* found = nullptr;
  OS_BeginCritical();
  for (LST_tNode* n = nullptr; LST_Iterate(&e->operations, &n);) {
    auto* op = reinterpret_cast<pmp_tOperation*>(n);
    if (op->handle == handle) {
      found = op;
      break;
    }
  }
  OS_EndCritical();
  return found;
}

// A null caller or an operation without an owner passes unchecked. Otherwise only the station
// bytes are compared, and a mismatch looks the same as an unknown handle.
pmp_tOperation* pmp_FindOperationFrom(uint32_t handle, const PMP_tCaller* caller) {
  pmp_tOperation* op = pmp_FindOperation(handle);
  if (op == nullptr || caller == nullptr || !op->has_owner) return op;
  return std::memcmp(op->owner.station, caller->station, PMP_kStationSize) == 0 ? op : nullptr;
}

int16_t pmp_CloseOperation(uint32_t handle) {
  pmp_tOperation* op = pmp_FindOperation(handle);
  if (op == nullptr) return PMP_kNoOperation;
  // A running task holds the record: it is asked to stop and closes it itself once ended
  // (pmp_WaitForClose no longer finds it in the list... so it is ended first).
  if (op->state & PMP_kStateRunning) {
    // The loop below ends only when the task clears its running bit, so a task closing its own
    // record must have cleared it first.
    op->state |= PMP_kStateAbort;
    while (op->state & PMP_kStateRunning) OS_Yield();
  }
  if (op->type == PMP_kTypeEnumerate) LFS_ResetWalk(op);
  OS_BeginCritical();
  LST_Remove(&op->links);
  OS_EndCritical();
  // The record is unlinked and freed even when the semaphore cannot be released; PMP_kSemFree
  // reports that, but the handle is gone either way.
  const int16_t sem = OS_FreeSem(op->sem);
  PMP_Free(op);
  return sem != 0 ? PMP_kSemFree : 0;
}

int16_t pmp_SetParams(uint32_t handle, const pmp_tParams* params) {
  pmp_tOperation* op = pmp_FindOperation(handle);
  if (op == nullptr) return PMP_kNoOperation;
  if (params == nullptr) return PMP_kBadArgument;
  op->params = *params;
  return 0;
}

// `carried` is how many bytes really came with the call, while the rule states its own length. The
// header must be present before any field is read, and a rule stating 60 bytes when 50 came is
// refused.
int16_t pmp_AddRule(uint32_t handle, const uint8_t* rule, uint32_t carried) {
  pmp_tOperation* op = pmp_FindOperation(handle);
  if (op == nullptr) return PMP_kNoOperation;
  if (rule == nullptr || carried < kRULE_HeaderSize) return PMP_kBadArgument;
  const uint16_t len = pmp_RuleLength(rule);
  if (len == 0 || len > carried) return PMP_kBadArgument;
  const uint16_t flags = PMP_Get16(rule + kRULE_OffFlags);
  const uint16_t len1 = PMP_Get16(rule + kRULE_OffLen1);
  const char* pattern = reinterpret_cast<const char*>(rule + kRULE_HeaderSize);
  // The terminator must lie within the len1 bytes, so the string functions below stop inside them;
  // an empty pattern counts as none.
  const bool has_pattern = len1 > 0 && std::memchr(pattern, 0, len1) != nullptr && pattern[0];
  if (static_cast<int32_t>(op->rules_used) + len > op->rules_size) return PMP_kNoMemory;
  // An include rule asks for a single walk when it has a wildcard, when it is a recursive file
  // pattern, or when an include rule added earlier already matches its pattern. The new rule is
  // appended only afterwards, so it is not compared with itself.
  if ((flags & kRULE_FlagInclude) && has_pattern) {
    bool one_walk = EndsInWildcard(pattern) ||
                    (RULE_IsFilePattern(pattern) && (flags & kRULE_FlagRecursive));
    for (int16_t i = 0; !one_walk; ++i) {
      const uint8_t* r = pmp_FindRule(op->rules, i, op->rules_used);
      if (r == nullptr) break;
      if ((PMP_Get16(r + kRULE_OffFlags) & kRULE_FlagInclude) &&
          RULE_Match(r, pattern, nullptr) == 1) {
        one_walk = true;
      }
    }
    if (one_walk) op->mode |= PMP_kModeOneWalk;
  }
  if (!(flags & kRULE_FlagInclude)) op->mode |= PMP_kModeExclusions;
  return pmp_AppendRule(op, rule);
}

int16_t pmp_StartOperation(uint32_t handle) {
  pmp_tOperation* op = pmp_FindOperation(handle);
  if (op == nullptr) return PMP_kNoOperation;
  const int16_t t = op->type;
  // These types need a stream, so pmp_SetParams must come before the start; backup and potential
  // also need at least one pmp_AddRule.
  if ((t == PMP_kTypeBackup || t == PMP_kTypeRestore || t == PMP_kTypeCompare) &&
      op->params.stream == 0) {
    return PMP_kBadArgument;
  }
  if ((t == PMP_kTypeBackup || t == PMP_kTypePotential) && op->rules_used == 0) {
    return PMP_kBadArgument;
  }
  if (t == PMP_kTypeEnumerate) return PMP_kNotSupported;
  if (op->state & PMP_kStateRunning) return PMP_kPumpBusy;
  PMP_tTask task = pmp_TaskFor(t);
  if (task == nullptr) return PMP_kNotSupported;
  const int16_t id = OS_CreateThread(task, PMP_kTaskStackWords, op);
  if (id == 0) return PMP_kNoMemory;
  op->task_thread = id;
  return 0;
}

int16_t pmp_Suspend(uint32_t handle) {
  pmp_tOperation* op = pmp_FindOperation(handle);
  if (op == nullptr) return PMP_kNoOperation;
  // Returns at once and does not wait for the task to pause; the bit takes effect when the task
  // looks at it.
  op->state |= PMP_kStateSuspended;
  return 0;
}

int16_t pmp_Resume(uint32_t handle) {
  pmp_tOperation* op = pmp_FindOperation(handle);
  if (op == nullptr) return PMP_kNoOperation;
  // Clears this bit alone, so an abort asked for during the suspension stands.
  op->state &= static_cast<uint8_t>(~PMP_kStateSuspended);
  return 0;
}

int16_t pmp_Abort(uint32_t handle) {
  pmp_tOperation* op = pmp_FindOperation(handle);
  if (op == nullptr) return PMP_kNoOperation;
  // Does not wait for the task to end. The bit also frees a task held in pmp_PutErrorRec by a full
  // ring.
  op->state |= PMP_kStateAbort;
  return 0;
}

int16_t pmp_GetStatus(uint32_t handle, uint8_t* ended) {
  *ended = 0;
  pmp_tOperation* op = pmp_FindOperation(handle);
  if (op == nullptr) return PMP_kNoOperation;
  *ended = (op->state & PMP_kStateEnded) ? 1 : 0;
  return 0;
}

int16_t pmp_GetPotentialData(uint32_t handle, pmp_tPotential* out) {
  *out = pmp_tPotential{};
  pmp_tOperation* op = pmp_FindOperation(handle);
  if (op == nullptr) return PMP_kNoOperation;
  // The six totals are read from the first 24 bytes of the area where pmp_AddRule stores rules, so
  // rules and totals share that memory.
  const uint8_t* p = op->rules;
  out->file_headers = static_cast<int32_t>(PMP_Get32(p));
  out->dir_headers = static_cast<int32_t>(PMP_Get32(p + 4));
  out->volume_headers = static_cast<int32_t>(PMP_Get32(p + 8));
  out->stream_bytes = static_cast<int32_t>(PMP_Get32(p + 12));
  out->data_low = PMP_Get32(p + 16);
  out->data_high = PMP_Get32(p + 20);
  return 0;
}

int16_t pmp_GetInfo(uint32_t handle, pmp_tInfo* out) {
  *out = pmp_tInfo{};
  pmp_tOperation* op = pmp_FindOperation(handle);
  if (op == nullptr) return PMP_kNoOperation;
  const pmp_tConfig* cfg = PMP_Hooks()->config;
  if (cfg != nullptr) {
    std::memcpy(out->name, cfg->name, PMP_kNameSize);
    std::memcpy(out->password, cfg->password, PMP_kPasswordSize);
  }
  out->type = op->type;
  out->flags = 7;
  out->reserved = 0;
  // The same room pmp_AddRule tests: a rule of exactly this length passes its check, one byte more
  // gives PMP_kNoMemory.
  out->free_rule_bytes = static_cast<int16_t>(op->rules_size - op->rules_used);
  out->version = 1;
  return 0;
}

int16_t pmp_GetName(char* out) {
  // Clearing the whole buffer and copying one byte less keeps the name terminated and zeroes its
  // tail, which matters because the reply sends all PMP_kNameSize bytes. Without an engine the
  // name is empty and the result still 0.
  std::memset(out, 0, PMP_kNameSize);
  if (t_engine != nullptr && t_engine->pump_name != nullptr) {
    std::strncpy(out, t_engine->pump_name, PMP_kNameSize - 1);
  }
  return 0;
}

int16_t pmp_ItemGetFirst(uint32_t handle, const uint8_t* rule, uint32_t carried,
                         int16_t* length, uint8_t* item) {
  *length = 0;
  pmp_tOperation* op = pmp_FindOperation(handle);
  if (op == nullptr) return PMP_kNoOperation;
  if (rule == nullptr || carried < kRULE_HeaderSize) return PMP_kBadArgument;
  const uint16_t len = pmp_RuleLength(rule);
  // The length must fit both the bytes received and PMP_kEnumRuleSize.
  if (len == 0 || len > carried || len > PMP_kEnumRuleSize) return PMP_kBadArgument;
  return pmp_EnumFirst(op, rule, length, item);
}

int16_t pmp_ItemGetNext(uint32_t handle, int16_t* length, uint8_t* item) {
  *length = 0;
  pmp_tOperation* op = pmp_FindOperation(handle);
  if (op == nullptr) return PMP_kNoOperation;
  // An enumeration that was never started (or has been finished) has nothing left.
  if (PMP_Get16(op->enum_rule + kRULE_OffFlags) == 0) return PMP_kNoMore;
  return pmp_EnumNext(op, length, item);
}

int16_t pmp_ItemGetFinished(uint32_t handle) {
  pmp_tOperation* op = pmp_FindOperation(handle);
  if (op == nullptr) return PMP_kNoOperation;
  // Ends the walk but not the operation, which keeps its handle until pmp_CloseOperation.
  LFS_ResetWalk(op);
  op->walk_ended = 1;
  op->volume_pending = 0;
  return 0;
}

// --- The error ring -------------------------------------------------------------------------------

int16_t pmp_PutErrorRec(pmp_tOperation* op, int16_t code, uint8_t take_item_name,
                        int32_t detail, const char* path, const char* text, int32_t kind) {
  if (OS_RequestSem(op->sem, 0) != 0) return PMP_kSemRequest;
  // With both slots unread the new record is dropped and the older ones stay.
  if (!op->ring_full) {
    pmp_tErrorRec& r = op->ring[op->ring_write];
    r = pmp_tErrorRec{};
    r.code = code;
    r.detail = detail;
    r.kind = kind;
    const char* p = nullptr;
    if (take_item_name) {
      // The name of the item's head record (a stream chain) or of the enumeration item.
      p = reinterpret_cast<const char*>(op->item + 32);
    } else if (path != nullptr) {
      p = path;
    }
    if (p != nullptr) std::strncpy(r.path, p, sizeof r.path - 1);
    if (text != nullptr) std::strncpy(r.text, text, sizeof r.text - 1);
    // Two slots, so equal indices mean empty or full and ring_full tells which. From 0/0 the first
    // record fills slot 0 and write becomes 1; the second fills slot 1, write returns to 0, equals
    // read, and the ring is full.
    op->ring_write = static_cast<int16_t>(op->ring_write == 0 ? 1 : 0);
    if (op->ring_write == op->ring_read) op->ring_full = 1;
  }
  // Released before the wait below, since pmp_GetErrorRec needs the semaphore to empty a slot.
  if (OS_ClearSem(op->sem) != 0) return PMP_kSemClear;
  while (op->ring_full) {
    // An abort or the end releases the writer with 1, so a client that stopped reading errors
    // cannot hold it; 0 means there is room again.
    if (op->state & (PMP_kStateAbort | PMP_kStateEnded)) return 1;
    OS_Yield();
  }
  return 0;
}

int16_t pmp_GetErrorRec(uint32_t handle, uint32_t* found, pmp_tErrorRec* out) {
  *found = 0;
  *out = pmp_tErrorRec{};
  pmp_tOperation* op = pmp_FindOperation(handle);
  if (op == nullptr) return PMP_kNoOperation;
  if (OS_RequestSem(op->sem, 0) != 0) return PMP_kSemRequest;
  if (op->ring_full || op->ring_read != op->ring_write) {
    *out = op->ring[op->ring_read];
    // After a full ring at 0/0, read becomes 1 while write is 0, so the second record is still
    // found by the next call, and the waiting writer goes on.
    op->ring_read = static_cast<int16_t>(op->ring_read == 0 ? 1 : 0);
    op->ring_full = 0;
    *found = 1;
  }
  if (OS_ClearSem(op->sem) != 0) return PMP_kSemClear;
  return 0;
}

int16_t pmp_WaitForClose(pmp_tOperation* op) {
  // Copied first because a client may close the operation during a sleep, after which `op` points
  // to freed memory; only the handle is used from here.
  const uint32_t handle = op->handle;
  TMR_tTimer deadline;
  TMR_SetDeadline(&deadline, PMP_kCloseAfterEndSeconds);
  for (;;) {
    OS_Sleep(1000);
    if (pmp_FindOperation(handle) == nullptr) return 0;
    // No client closed it in time, so the task does it itself.
    if (TMR_Expired(&deadline)) return pmp_CloseOperation(handle);
  }
}

// --- Tasks and names ---------------------------------------------------------------------------------

PMP_tTask pmp_TaskFor(int16_t type) {
  return (type >= 0 && type < 8) ? t_tasks[type] : nullptr;
}

void pmp_SetTask(int16_t type, PMP_tTask task) {
  if (type >= 0 && type < 8) t_tasks[type] = task;
}

const char* pmp_TypeName(int16_t type) {
  static constexpr const char* kNames[] = {"Idle",      "Backup In Progress",
                                           "Restore In Progress", "Compare In Progress",
                                           "Enumerating", "Data Potential In Progress",
                                           "Offline",   "Unknown"};
  // Anything outside 0 to 7 takes the last entry: -1 and 8 both give "Unknown".
  return kNames[(type < 0 || type > 7) ? 7 : type];
}

KV_PROGRAM_END
