// The operation window states and the operation's shared state (see bkp_state.h).
#include "admin/ops/bkp_state.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Holds one thread's operation data: the registry that finds a window's state, the shared
// operation record and the schedule entry arrays it points to. An entry array is one raw block
// with its count in the first two bytes, and the entry functions check indexes against that count.
// Array blocks go through BKP_Alloc and BKP_Free, so the same allocator must be set for both,
// while states come straight from the toolkit.
KV_PROGRAM_BEGIN
namespace {
thread_local BKP_tOperation t_context;
thread_local std::vector<OperationWindowState*> t_states;
thread_local BKP_tAllocator t_allocator;

constexpr uint32_t kCountSize = 2;

// Three entries of 192 bytes take 2 + 3 * 192 = 578 bytes.
uint32_t ArraySize(uint16_t count) { return kCountSize + BKP_kEntrySize * count; }
}  // namespace

BKP_tOperation* BKP_Operation() { return &t_context; }

OperationWindowState* BKP_StateOf(xvt::WINDOW window) {
  if (window == 0) return nullptr;
  for (OperationWindowState* s : t_states)
    if (s->window == window) return s;
  return nullptr;
}

OperationWindowState* BKP_NewState(xvt::WINDOW window) {
  auto* s = static_cast<OperationWindowState*>(xvt::GuiAlloc(sizeof(OperationWindowState)));
  if (s == nullptr) return nullptr;
  std::memset(s, 0, sizeof *s);
  s->window = window;
  s->branch_path = "";
  t_states.push_back(s);
  return s;
}

void BKP_FreeState(OperationWindowState* state) {
  if (state == nullptr) return;
  // Unregistered before it is freed, so BKP_StateOf cannot return a dead pointer.
  t_states.erase(std::remove(t_states.begin(), t_states.end(), state), t_states.end());
  if (state->job != nullptr) xvt::GuiFree(state->job);
  xvt::GuiFree(state);
}

void BKP_SetAllocator(BKP_tAllocator allocator) { t_allocator = allocator; }

void* BKP_Alloc(long size) { return t_allocator.alloc != nullptr ? t_allocator.alloc(size) : xvt::GuiAlloc(size); }

void BKP_Free(void* block) {
  if (block == nullptr) return;
  if (t_allocator.free != nullptr) t_allocator.free(block);
  else xvt::GuiFree(block);
}

uint16_t BKP_EntryCount(const uint8_t* array) {
  if (array == nullptr) return 0;
  // Low byte first on every machine: the bytes 2Ch 01h give 300.
  return static_cast<uint16_t>(array[0] | (array[1] << 8));
}

uint8_t* BKP_NewEntryArray(uint16_t count) {
  auto* block = static_cast<uint8_t*>(BKP_Alloc(static_cast<long>(ArraySize(count))));
  if (block == nullptr) return nullptr;
  block[0] = static_cast<uint8_t>(count & 0xFF);
  block[1] = static_cast<uint8_t>(count >> 8);
  return block;
}

uint8_t* BKP_CopyEntryArray(const uint8_t* array) {
  if (array == nullptr) return nullptr;
  const uint16_t count = BKP_EntryCount(array);
  uint8_t* copy = BKP_NewEntryArray(count);
  if (copy != nullptr) std::memcpy(copy, array, ArraySize(count));
  return copy;
}

void BKP_FreeEntryArray(uint8_t** array) {
  BKP_Free(*array);
  *array = nullptr;
}

bool BKP_GetEntry(const uint8_t* array, uint16_t index, JBM_tSchedule* out) {
  if (index >= BKP_EntryCount(array)) return false;
  // Copied bytewise because entries start at offset 2, where a structure may be misaligned.
  std::memcpy(out, array + kCountSize + BKP_kEntrySize * index, BKP_kEntrySize);
  return true;
}

bool BKP_PutEntry(uint8_t* array, uint16_t index, const JBM_tSchedule& entry) {
  if (index >= BKP_EntryCount(array)) return false;
  std::memcpy(array + kCountSize + BKP_kEntrySize * index, &entry, BKP_kEntrySize);
  return true;
}

uint32_t BKP_ScheduledRecordCount() {
  const uint16_t n = BKP_EntryCount(t_context.schedule.submitted);
  // No array or an empty one still means one job record.
  return n > 0 ? n : 1;
}

void BKP_FreeSchedule() {
  BKP_FreeEntryArray(&t_context.schedule.kept);
  BKP_FreeEntryArray(&t_context.schedule.submitted);
  t_context.record_count = 1;
}

void BKP_ResetOperation() {
  // Freed first, since the assignment overwrites the pointers to the arrays.
  BKP_FreeSchedule();
  t_context = BKP_tOperation{};
}

KV_PROGRAM_END
