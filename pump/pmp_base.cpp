// Hooks, trace, log lines and memory blocks of the pump (see pmp_base.h).
#include "pump/pmp_base.h"

#include <cstdio>
#include <cstring>

#ifdef KV_TARGET_DOS
#include "platform/dos/crt/crt.h"
#else
#include "common/threads/os_memory.h"
#endif

KV_PROGRAM_BEGIN

namespace {

thread_local PMP_tHooks t_hooks{};

void Emit(void (*sink)(const char*), const char* format, va_list args) {
  if (sink == nullptr) return;
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  sink(line);
}

}  // namespace

void PMP_SetHooks(const PMP_tHooks* hooks) { t_hooks = hooks ? *hooks : PMP_tHooks{}; }

const PMP_tHooks* PMP_Hooks() { return &t_hooks; }

bool PMP_TraceOn() { return t_hooks.trace != nullptr && *t_hooks.trace != 0; }

void PMP_Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Emit(t_hooks.log_line, format, args);
  va_end(args);
}

void PMP_Trace(const char* format, ...) {
  if (!PMP_TraceOn()) return;
  va_list args;
  va_start(args, format);
  Emit(t_hooks.log_line, format, args);
  va_end(args);
}

void PMP_Debug(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Emit(t_hooks.debug_line, format, args);
  va_end(args);
}

#ifdef KV_TARGET_DOS
// The DOS pump's blocks come from the program's heap (DOS memory blocks).
void* PMP_Alloc(uint32_t size) { return dos::crt::calloc(1, size); }
void PMP_Free(void* block) { dos::crt::free(block); }
#else
// Fixed global memory, locked.
void* PMP_Alloc(uint32_t size) { return OS_AllocLocked(win::GMEM_FIXED, size); }
void PMP_Free(void* block) { OS_FreeLocked(block); }
#endif

KV_PROGRAM_END
