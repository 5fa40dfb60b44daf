// Locked global memory blocks (see os_memory.h).
#include "common/threads/os_memory.h"

#include <cstring>

// Each pointer handed out lies 16 bytes into its locked block, so freeing steps back 16 to recover
// the handle.
KV_PROGRAM_BEGIN

void* OS_AllocLocked(win::UINT flags, uint32_t size) {
  // A request for 100 bytes allocates 116.
  const win::HGLOBAL h = win::GlobalAlloc(flags | win::GMEM_ZEROINIT, size + OS_kBlockHeader);
  if (h == 0) return nullptr;
  auto* p = static_cast<uint8_t*>(win::GlobalLock(h));
  if (p == nullptr) {
    win::GlobalFree(h);
    return nullptr;
  }
  std::memcpy(p, &h, sizeof h);
  return p + OS_kBlockHeader;
}

void OS_FreeLocked(void* block) {
  if (block == nullptr) return;
  auto* p = static_cast<uint8_t*>(block) - OS_kBlockHeader;
  win::HGLOBAL h;
  // Copied to a local first, because the header disappears with the block.
  std::memcpy(&h, p, sizeof h);
  win::GlobalUnlock(h);
  win::GlobalFree(h);
}

KV_PROGRAM_END
