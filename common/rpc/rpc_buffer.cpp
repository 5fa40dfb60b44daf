// Marshalling buffers, call contexts, room reservation and the tagged allocator.
#include "common/rpc/rpc_buffer.h"

#include <cstdlib>
#include <cstring>

#include "common/rpc/rpc_codes.h"
#include "platform/sys/program.h"

// Manages the memory behind one message and the blocks decoded from it. A context is attached to
// the buffer first; encoders then reserve room as they write, decoders register the blocks they
// allocate, and RPC_ReleaseCall frees or hands over what is held according to the outcome. All of
// it goes through a prefixed allocator, so its blocks must be freed with RPC_Free and not with
// free. The fault counter and the block count are per thread: a block freed on another thread
// lowers that thread's count.
KV_PROGRAM_BEGIN

namespace {

// Every block carries its size in front of it, so that a reallocation can zero the bytes it
// gains and the accounting can count blocks. The prefix keeps the block aligned for any use.
constexpr size_t kBlockPrefix = 16;

thread_local int32_t tl_fail_after = -1;  // allocations left before failing, -1 for never
thread_local int32_t tl_live_blocks = 0;

// Uses up one allowance per request, reallocations included. Set to 2, two requests pass and the
// counter then stays at 0, refusing until it is set again.
bool AllocationAllowed() {
  if (tl_fail_after < 0) return true;
  if (tl_fail_after == 0) return false;
  --tl_fail_after;
  return true;
}

// Valid only for pointers this allocator returned. The size is the count asked for, without the
// prefix.
uint32_t BlockSize(const void* pointer) {
  uint32_t size;
  std::memcpy(&size, static_cast<const uint8_t*>(pointer) - kBlockPrefix, sizeof size);
  return size;
}

// Bytes between the cursor and the end of `count` bytes at data; -1 when the cursor lies
// outside them.
int32_t BytesLeft(const uint8_t* data, uint32_t count, const uint8_t* cursor) {
  const auto d = reinterpret_cast<uintptr_t>(data);
  const auto c = reinterpret_cast<uintptr_t>(cursor);
  // A cursor at the very end gives 0, which RPC_Reserve must tell apart from -1: a full block can
  // grow, a stray cursor fails.
  if (c < d || c - d > count) return -1;
  return static_cast<int32_t>(count - (c - d));
}

}  // namespace

// --- Allocation and hooks --------------------------------------------------------------------

void* RPC_Alloc(uint32_t count, const char* /*tag*/) {
  if (!AllocationAllowed()) return nullptr;
  // The zero fill matters: RPC_AttachCallContext sets only part of a new context and relies on
  // null tables and zero counts for the rest.
  auto* raw = static_cast<uint8_t*>(std::calloc(1, kBlockPrefix + count));
  if (raw == nullptr) return nullptr;
  std::memcpy(raw, &count, sizeof count);
  ++tl_live_blocks;
  return raw + kBlockPrefix;
}

void* RPC_Realloc(void* pointer, uint32_t count, const char* tag) {
  if (pointer == nullptr) return RPC_Alloc(count, tag);
  if (!AllocationAllowed()) return nullptr;
  // Read before realloc, which may move the block and free the old prefix.
  const uint32_t old = BlockSize(pointer);
  auto* raw = static_cast<uint8_t*>(
      std::realloc(static_cast<uint8_t*>(pointer) - kBlockPrefix, kBlockPrefix + count));
  if (raw == nullptr) return nullptr;
  // Written only after success, so a failed resize leaves the old block with its correct size. The
  // live count does not change, as one block replaces another.
  std::memcpy(raw, &count, sizeof count);
  if (count > old) std::memset(raw + kBlockPrefix + old, 0, count - old);
  return raw + kBlockPrefix;
}

void RPC_Free(void* pointer, const char* /*tag*/) {
  if (pointer == nullptr) return;
  std::free(static_cast<uint8_t*>(pointer) - kBlockPrefix);
  --tl_live_blocks;
}

void RPC_TypeHook(void* /*out_address*/, const char* /*type_text*/) {}

void RPC_TraceHook(void* /*pointer*/, void* /*assoc*/) {}

void RPC_FailAllocationsAfter(int32_t n) { tl_fail_after = n < 0 ? -1 : n; }

int32_t RPC_LiveBlocks() { return tl_live_blocks; }

// --- Buffer and call context -----------------------------------------------------------------

void RPC_InitBuffer(RPC_tBuffer* buffer, uint8_t* data, uint16_t size, uint16_t limit,
                    uint16_t mode) {
  if (data == nullptr || size == 0) {
    buffer->data = nullptr;
    buffer->size = 0;
    buffer->limit = limit;
  } else {
    buffer->data = data;
    buffer->size = size;
    // With size 100, a limit of 0 or 300 becomes 100 and a limit of 60 stays.
    buffer->limit = (limit == 0 || limit > size) ? size : limit;
  }
  buffer->owned = 0;
  buffer->mode = mode;
}

int16_t RPC_CheckBuffer(const RPC_tBuffer* buffer) {
  if (buffer == nullptr || buffer->data == nullptr || buffer->size == 0) return RPC_kNoBuffer;
  return RPC_kOk;
}

int16_t RPC_CheckBufferState(RPC_tBuffer* buffer) {
  if (buffer == nullptr) return RPC_kNoBuffer;
  // True when exactly one of the two is missing, such as null data with size 10.
  const bool disagree = (buffer->data == nullptr) != (buffer->size == 0);
  if (disagree) {
    if ((buffer->mode & RPC_kModeRepair) == 0) return 1;
    buffer->data = nullptr;
    buffer->size = 0;
  }
  if (buffer->size == 0) {
    buffer->mode |= RPC_kModeRunTime;
  } else {
    // DropRunTimeData frees only with this bit set, so clearing it keeps data present here from
    // being freed there.
    buffer->mode &= static_cast<uint16_t>(~RPC_kModeRunTime);
  }
  return RPC_kOk;
}

int16_t RPC_InitCall(RPC_tBuffer* buffer, uint16_t limit, int16_t nptrs) {
  if (buffer == nullptr) return RPC_kNoBuffer;
  // An attached context is forgotten, not freed; end it with RPC_kReleaseEnd before starting a new
  // call on the same buffer.
  buffer->context = nullptr;
  return RPC_AttachCallContext(buffer, limit, nptrs);
}

int16_t RPC_AttachCallContext(RPC_tBuffer* buffer, uint16_t limit, int16_t nptrs) {
  if (buffer == nullptr || buffer->context != nullptr) return RPC_kNoBuffer;
  auto* ctx = static_cast<RPC_tCallContext*>(RPC_Alloc(sizeof(RPC_tCallContext),
                                                       RPC_kTagInternal));
  if (ctx == nullptr) return RPC_kNoMemory;
  // This also sets owned to 0, so data already in the buffer counts as the caller's from here on.
  RPC_InitBuffer(buffer, buffer->data, buffer->size, limit, buffer->mode);
  ctx->nptrs = nptrs;
  if (nptrs > 0) {
    ctx->ptrs = static_cast<RPC_tPtrEntry*>(
        RPC_Alloc(sizeof(RPC_tPtrEntry) * static_cast<uint32_t>(nptrs), RPC_kTagInternal));
    if (ctx->ptrs == nullptr) {
      RPC_Free(ctx, RPC_kTagInternal);
      return RPC_kNoMemory;
    }
  }
  // Stored last, so a failed attach never leaves a half-built context on the buffer.
  buffer->context = ctx;
  return RPC_kOk;
}

namespace {

// Frees the table but not the pointers in it. With nptrs at 0, a later release mode skips the
// entries, so modes can follow one another.
void FreePointerTable(RPC_tCallContext* ctx) {
  RPC_Free(ctx->ptrs, RPC_kTagInternal);
  ctx->ptrs = nullptr;
  ctx->nptrs = 0;
}

// Drops the table of decoded allocations; with free_blocks, the blocks too. The table is
// gone afterwards (capacity and count 0): a later registration starts a new one instead of
// reaching into the old count.
void DropAllocations(RPC_tCallContext* ctx, bool free_blocks) {
  if (free_blocks && ctx->allocs != nullptr) {
    for (int16_t i = 0; i < ctx->alloc_count; ++i) RPC_Free(ctx->allocs[i], RPC_kTagUserData);
  }
  RPC_Free(ctx->allocs, RPC_kTagInternal);
  ctx->allocs = nullptr;
  ctx->alloc_capacity = 0;
  ctx->alloc_count = 0;
}

// The message data, when the run time allocated it and may free it; the buffer is empty
// afterwards either way.
void DropRunTimeData(RPC_tBuffer* buffer) {
  if ((buffer->mode & RPC_kModeRunTime) != 0 && buffer->owned == 1 && buffer->size > 0) {
    RPC_Free(buffer->data, RPC_kTagBuffer);
  }
  buffer->data = nullptr;
  buffer->size = 0;
}

}  // namespace

// Only RPC_kReleaseEnd frees the context; the other modes leave it attached, so a call finishes
// with an outcome mode followed by that one.
void RPC_ReleaseCall(RPC_tBuffer* buffer, int16_t mode) {
  if (buffer == nullptr) return;
  RPC_tCallContext* ctx = buffer->context;
  switch (mode) {
    case RPC_kReleaseSucceeded:
      if (ctx == nullptr) return;
      if (ctx->nptrs > 0) {
        for (int16_t i = 0; i < ctx->nptrs; ++i) {
          const RPC_tPtrEntry& e = ctx->ptrs[i];
          if ((e.flags & RPC_kPtrTrace) != 0 && (e.flags & RPC_kPtrSeen) == 0) {
            RPC_TraceHook(e.pointer, e.assoc);
          }
        }
        FreePointerTable(ctx);
      }
      DropAllocations(ctx, /*free_blocks=*/false);
      return;
    case RPC_kReleaseEnd:
      if (ctx == nullptr) return;
      if (ctx->nptrs > 0) FreePointerTable(ctx);
      // The record of decoded blocks is lost here without freeing them. After a failure
      // RPC_kReleaseFailed must therefore come first.
      DropAllocations(ctx, /*free_blocks=*/false);
      RPC_Free(ctx, RPC_kTagInternal);
      buffer->context = nullptr;
      return;
    case RPC_kReleaseFailed:
      if (ctx == nullptr) return;
      if (ctx->nptrs > 0) {
        for (int16_t i = 0; i < ctx->nptrs; ++i) {
          RPC_tPtrEntry& e = ctx->ptrs[i];
          // A pointer flagged here must not also be in the allocation table, or DropAllocations
          // below would free it a second time.
          if ((e.flags & RPC_kPtrFreeOnFail) != 0) {
            RPC_Free(e.pointer, RPC_kTagUserData);
            e.pointer = nullptr;
          }
        }
        FreePointerTable(ctx);
      }
      DropAllocations(ctx, /*free_blocks=*/true);
      return;
    case RPC_kReleaseEncodeFailed:
      if (ctx != nullptr && ctx->nptrs > 0) FreePointerTable(ctx);
      DropRunTimeData(buffer);
      return;
    case RPC_kReleaseDecodeFailed:
      if (ctx == nullptr) return;
      DropAllocations(ctx, /*free_blocks=*/true);
      return;
    case RPC_kReleaseServerKeep:
      if (ctx != nullptr) {
        for (int16_t i = 0; i < ctx->nptrs; ++i) {
          RPC_tPtrEntry& e = ctx->ptrs[i];
          if ((e.flags & RPC_kPtrKept) != 0) {
            // With the trace bit gone, a later RPC_kReleaseSucceeded does not report the entry.
            // The context and its tables stay.
            e.flags &= static_cast<uint16_t>(~(RPC_kPtrKept | RPC_kPtrTrace));
          }
        }
      }
      DropRunTimeData(buffer);
      return;
    default:
      return;
  }
}

int16_t RPC_RegisterAllocation(RPC_tBuffer* buffer, int16_t index, void* pointer) {
  if (buffer == nullptr || buffer->context == nullptr) return -1;
  RPC_tCallContext* ctx = buffer->context;
  if (index == 0) {
    if (ctx->alloc_count >= ctx->alloc_capacity) {
      // Summed in 32 bits so that the limit test works: 32752 + 16 is 32768, above INT16_MAX, and
      // is refused.
      const int32_t grown = int32_t{ctx->alloc_capacity} + RPC_kAllocTableStep;
      if (grown > INT16_MAX) return -1;
      auto* table = static_cast<void**>(RPC_Realloc(
          ctx->allocs, sizeof(void*) * static_cast<uint32_t>(grown), RPC_kTagInternal));
      // The old table is still in place, so its blocks can be freed later. The new pointer is not
      // recorded, and no release mode will free it.
      if (table == nullptr) return -1;
      ctx->allocs = table;
      ctx->alloc_capacity = static_cast<int16_t>(grown);
    }
    ctx->allocs[ctx->alloc_count++] = pointer;
    return 0;
  }
  if (index < 1 || index > ctx->nptrs) return -1;
  RPC_tPtrEntry& e = ctx->ptrs[index - 1];
  // A freshly attached table holds null pointers and index 0, so an entry is refused until it has
  // been filled in.
  if (e.pointer != pointer || e.index != static_cast<uint16_t>(index)) return -1;
  e.flags |= RPC_kPtrSeen;
  return 0;
}

// --- Room for encoders -----------------------------------------------------------------------

int16_t RPC_Reserve(RPC_tBuffer* buffer, uint8_t** cursor, int16_t need_in, int16_t hint_in) {
  if (buffer == nullptr || cursor == nullptr) return -1;
  // Widened to 32 bits so that the sums with the offset below cannot wrap at 16.
  const uint32_t need = need_in < 0 ? 0 : static_cast<uint32_t>(need_in);
  uint32_t hint = hint_in < 0 ? 0 : static_cast<uint32_t>(hint_in);

  // The caller's data: it never grows.
  if (buffer->owned == 0 && buffer->size > 0) {
    if (*cursor == nullptr) {
      if (buffer->limit < need) return -1;
      *cursor = buffer->data;
      return 0;
    }
    const int32_t left = BytesLeft(buffer->data, buffer->size, *cursor);
    return (left >= 0 && need <= static_cast<uint32_t>(left)) ? 0 : -1;
  }

  // An empty buffer: a first block of hint bytes, or of need bytes when that fails.
  if (buffer->size == 0) {
    if (buffer->limit > 0) {
      if (buffer->limit < need) return -1;
      if (hint > buffer->limit) hint = buffer->limit;
    }
    void* block = nullptr;
    uint32_t got = 0;
    // The larger block is tried first. With need 20, hint 100 and limit 60, hint is cut to 60; if
    // 60 bytes cannot be had, 20 are tried.
    if (hint > need) {
      block = RPC_Alloc(hint, RPC_kTagBuffer);
      got = hint;
    }
    if (block == nullptr) {
      // A block of 0 bytes would leave data set with size 0, the mismatch RPC_CheckBufferState
      // looks for.
      if (need == 0) return -1;
      block = RPC_Alloc(need, RPC_kTagBuffer);
      got = need;
      if (block == nullptr) return -1;
    }
    buffer->data = static_cast<uint8_t*>(block);
    buffer->size = static_cast<uint16_t>(got);
    buffer->owned = 1;
    *cursor = buffer->data;
    return 0;
  }

  // The run time's data: grow it, keeping the cursor's offset.
  if (*cursor == nullptr) *cursor = buffer->data;
  const int32_t left = BytesLeft(buffer->data, buffer->size, *cursor);
  if (left < 0) return -1;
  if (need == 0 || need <= static_cast<uint32_t>(left)) return 0;
  if (hint < need) hint = need;
  // Taken before the resize, since the block may move and the old cursor would then point into
  // freed memory.
  const uint32_t off = static_cast<uint32_t>(*cursor - buffer->data);
  const uint32_t minimum = off + need;
  if (minimum > UINT16_MAX) return -1;
  uint32_t preferred = off + hint;
  // At offset 65000 with need 100 and hint 1000, 66000 does not fit the 16-bit size, so only 65100
  // is asked for.
  if (preferred > UINT16_MAX) preferred = minimum;
  if (buffer->limit > 0) {
    if (buffer->limit < minimum) return -1;
    if (preferred > buffer->limit) preferred = buffer->limit;
  }
  void* block = nullptr;
  uint32_t got = 0;
  if (preferred > minimum) {
    block = RPC_Realloc(buffer->data, preferred, RPC_kTagBuffer);
    got = preferred;
  }
  if (block == nullptr) {
    // The failed attempt left the old block valid, so it can be resized again with the smaller
    // size.
    block = RPC_Realloc(buffer->data, minimum, RPC_kTagBuffer);
    got = minimum;
    if (block == nullptr) return -1;
  }
  buffer->data = static_cast<uint8_t*>(block);
  buffer->size = static_cast<uint16_t>(got);
  buffer->owned = 1;
  *cursor = buffer->data + off;
  return 0;
}

uint16_t RPC_MarkLength(const RPC_tBuffer* buffer, uint8_t** cursor) {
  // An offset stays right when a later RPC_Reserve moves the data. The length byte must already be
  // reserved, as nothing is checked here.
  const auto mark = static_cast<uint16_t>(*cursor - buffer->data);
  ++*cursor;
  return mark;
}

int16_t RPC_PatchLength(RPC_tBuffer* buffer, const uint8_t* cursor, uint16_t mark) {
  // The 1 is the length byte itself: mark 10 and a cursor at offset 31 give 20 content bytes. A
  // cursor still on the mark gives -1 and is refused.
  const int32_t contents = static_cast<int32_t>(cursor - buffer->data) - mark - 1;
  if (contents < 0 || contents > 255) return 1;
  buffer->data[mark] = static_cast<uint8_t>(contents);
  return 0;
}

uint8_t* RPC_Advance(uint8_t* const* pointer, uint16_t n) { return *pointer + n; }

KV_PROGRAM_END
