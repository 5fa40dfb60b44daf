// Locked global memory blocks of the task: a block of global memory allocated with the
// caller's flags (zero-filled always), locked at once, and its handle kept in the 16 bytes in
// front of what the caller gets, so that the caller frees it by its address alone.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"
#include "platform/win16/memory.h"

KV_PROGRAM_BEGIN

constexpr uint32_t OS_kBlockHeader = 16;

// `size` bytes with GMEM_ZEROINIT added to `flags`; null when the block cannot be allocated
// or locked (nothing is left allocated then).
void* OS_AllocLocked(win::UINT flags, uint32_t size);
// Unlocks and frees a block of OS_AllocLocked; null is ignored.
void OS_FreeLocked(void* block);

KV_PROGRAM_END
