// Hooks, trace, log lines and memory blocks of the pump (see pmp_base.h).
#include "pump/pmp_base.h"

#include <cstdio>
#include <cstring>

#ifdef KV_TARGET_DOS
#include "platform/dos/crt/crt.h"
#else
#include "platform/win16/memory.h"
#endif

KV_PROGRAM_BEGIN

namespace {

thread_local PMP_tHooks t_hooks{};

// A block carries its memory handle in front of the caller's bytes.
constexpr uint32_t kHeader = 16;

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
void* PMP_Alloc(uint32_t size) {
  const win::HGLOBAL h = win::GlobalAlloc(win::GMEM_FIXED | win::GMEM_ZEROINIT, size + kHeader);
  if (h == 0) return nullptr;
  auto* p = static_cast<uint8_t*>(win::GlobalLock(h));
  if (p == nullptr) {
    win::GlobalFree(h);
    return nullptr;
  }
  std::memcpy(p, &h, sizeof h);
  return p + kHeader;
}

void PMP_Free(void* block) {
  if (block == nullptr) return;
  auto* p = static_cast<uint8_t*>(block) - kHeader;
  win::HGLOBAL h;
  std::memcpy(&h, p, sizeof h);
  win::GlobalUnlock(h);
  win::GlobalFree(h);
}
#endif

KV_PROGRAM_END
