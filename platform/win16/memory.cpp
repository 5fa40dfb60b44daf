// Global and local memory, selectors, far addresses (see memory.h).
#include "platform/win16/memory.h"

#include <cstring>

#include "platform/fault/fault.h"
#include "platform/win16/internal.h"
#include "platform/win16/validate.h"

namespace win {

using internal::GlobalBlock;
using internal::S;
using internal::Selector;

namespace {

// Windows 3.1 in enhanced mode hands out at most 16 MB less 64 KB in one block.
constexpr DWORD kMaxGlobalBlock = 0xFF0000;
// The local blocks of one owner must add up to less than this: the callers refuse with >=, so
// 65535 bytes in all still fit and 65536 do not.
constexpr DWORD kLocalHeapLimit = 0x10000;

// The countdown of InjectGlobalAllocFailure, then the machine's fault injector.
bool AllocationFails(bool local, DWORD size) {
  fault::Effect fx;
  // A hit here returns before the countdown is touched, so that call does not count towards the
  // nth one.
  if (fault::Hit(local ? fault::Site::kLocalAlloc : fault::Site::kGlobalAlloc, "", size, 0, &fx)) return true;
  internal::Session& s = S();
  if (s.alloc_failing) return true;
  if (s.alloc_fail_in <= 0) return false;
  // With nth 3 the counter goes 2, 1, 0 and the third call fails. It then rests at 0, so later
  // calls pass unless the persistent flag latches alloc_failing below. Local allocations and
  // reallocations count as well.
  if (--s.alloc_fail_in > 0) return false;
  s.alloc_failing = s.alloc_fail_persistent;
  return true;
}

// Looks a handle up without reporting anything, and works when there is no session. A handle of
// the other kind counts as not found, so the Global functions cannot reach a local block nor the
// Local ones a global block.
GlobalBlock* PeekBlock(HGLOBAL h, bool local) {
  internal::Session* s = internal::SessionOrNull();
  if (!s || h == 0) return nullptr;
  auto it = s->blocks.find(h);
  if (it == s->blocks.end() || it->second->local != local) return nullptr;
  return it->second.get();
}

// The block a call was given; null, and the call recorded in strict mode, when there is none.
GlobalBlock* Block(HGLOBAL h, bool local, const std::source_location& where = std::source_location::current()) {
  GlobalBlock* b = PeekBlock(h, local);
  if (!b) internal::ReportInvalidHandle(local ? HandleKind::kLocal : HandleKind::kGlobal, h, where);
  return b;
}

// Makes global and local blocks alike. The failure check comes first, so a refused request uses up
// no handle. A size of 0 still gets one byte of storage, so locking it gives a real pointer while
// the recorded size stays 0.
HGLOBAL NewBlock(UINT flags, DWORD size, bool local) {
  internal::Session& s = S();
  if (AllocationFails(local, size)) return 0;
  auto b = std::make_unique<GlobalBlock>();
  b->handle = internal::NewHandle();
  if (!b->handle) return 0;
  b->size = size;
  b->flags = flags;
  b->local = local;
  b->data = std::make_unique<BYTE[]>(size ? size : 1);
  // Memory that is not asked to be zero-filled still starts in a known state here.
  std::memset(b->data.get(), (flags & GMEM_ZEROINIT) ? 0 : 0xCC, size ? size : 1);
  internal::Task* t = internal::CurrentTask();
  // Owner 0 means that no task owns the block, so FreeTaskMemory passes it by.
  b->owner = (t && !(flags & GMEM_SHARE)) ? t->handle : 0;
  const HGLOBAL h = b->handle;
  s.blocks[h] = std::move(b);
  return h;
}

// Added up afresh from the block table on each call, so there is no running total to keep in step.
// Owner 0 covers the local blocks made outside a task.
DWORD LocalUsed(HTASK owner) {
  DWORD n = 0;
  for (auto& [h, b] : S().blocks) {
    if (b->local && b->owner == owner) n += b->size;
  }
  return n;
}

// The new buffer is complete before the old one is dropped, so a refused request leaves the block
// as it was. The bytes always move, even at the same size, and pointers from an earlier lock end
// here.
bool Resize(GlobalBlock* b, DWORD size, UINT flags) {
  if (AllocationFails(b->local, size)) return false;
  auto data = std::make_unique<BYTE[]>(size ? size : 1);
  std::memset(data.get(), (flags & GMEM_ZEROINIT) ? 0 : 0xCC, size ? size : 1);
  // Growing from 10 to 16 bytes keeps bytes 0 to 9 and leaves 10 to 15 with the fill above;
  // shrinking from 16 to 10 copies only the first 10.
  std::memcpy(data.get(), b->data.get(), std::min(size, b->size));
  b->data = std::move(data);
  b->size = size;
  return true;
}

// The entry leaves the table before the handle is given back, so no free handle number still has a
// block. Callers have checked the handle already.
void FreeBlock(HGLOBAL h) {
  internal::Session& s = S();
  s.blocks.erase(h);
  internal::FreeHandle(h);
}

}  // namespace

namespace internal {

void FreeTaskMemory(Task* t) {
  Session& s = S();
  // The handles are collected first because FreeBlock erases from the very table the loop walks.
  std::vector<HGLOBAL> mine;
  for (auto& [h, b] : s.blocks) {
    if (b->owner == t->handle) mine.push_back(h);
  }
  for (HGLOBAL h : mine) FreeBlock(h);
}

}  // namespace internal

// --- Global memory ---------------------------------------------------------------------------------

HGLOBAL GlobalAlloc(UINT flags, DWORD size) {
  // Refused before NewBlock, so an oversized request does not move the failure countdown.
  if (size > kMaxGlobalBlock) return 0;
  return NewBlock(flags, size, false);
}

HGLOBAL GlobalReAlloc(HGLOBAL h, DWORD size, UINT flags) {
  GlobalBlock* b = Block(h, false);
  if (!b) return 0;
  // With GMEM_MODIFY only the two flag bits change; the size is ignored and the contents stay in
  // place.
  if (flags & GMEM_MODIFY) {
    b->flags = (b->flags & ~(GMEM_MOVEABLE | GMEM_DISCARDABLE)) |
               (flags & (GMEM_MOVEABLE | GMEM_DISCARDABLE));
    return h;
  }
  if (size > kMaxGlobalBlock) return 0;
  // A fixed or locked block may only move when GMEM_MOVEABLE is passed; a host block always
  // moves here, which is what a moveable block may do.
  if (!(b->flags & GMEM_MOVEABLE) && !(flags & GMEM_MOVEABLE) && size > b->size) return 0;
  // A fixed block gets this far only when it does not grow or when the call passes GMEM_MOVEABLE.
  if (!Resize(b, size, flags)) return 0;
  return h;
}

HGLOBAL GlobalFree(HGLOBAL h) {
  if (!Block(h, false)) return h;
  FreeBlock(h);
  return 0;
}

void* GlobalLock(HGLOBAL h) {
  GlobalBlock* b = Block(h, false);
  if (!b) return nullptr;
  if (b->flags & GMEM_MOVEABLE) ++b->locks;
  return b->data.get();
}

BOOL GlobalUnlock(HGLOBAL h) {
  GlobalBlock* b = Block(h, false);
  if (!b) return FALSE;
  // After two locks of a moveable block the first unlock answers TRUE and the second FALSE. A
  // fixed block's count stays at 0, so it answers FALSE at once.
  if (b->locks > 0) --b->locks;
  return b->locks > 0 ? TRUE : FALSE;
}

DWORD GlobalSize(HGLOBAL h) {
  GlobalBlock* b = Block(h, false);
  return b ? b->size : 0;
}

UINT GlobalFlags(HGLOBAL h) {
  GlobalBlock* b = Block(h, false);
  if (!b) return 0;
  return static_cast<UINT>((b->flags & (GMEM_DISCARDABLE | GMEM_SHARE)) |
                           (static_cast<UINT>(b->locks) & GMEM_LOCKCOUNT));
}

DWORD GlobalHandle(UINT selector) {
  GlobalBlock* b = PeekBlock(static_cast<HGLOBAL>(selector), false);   // any selector may be asked about
  // Handle and selector are the same number here, hence the same value in both words.
  return b ? MAKELONG(b->handle, b->handle) : 0;
}

void GlobalFix(HGLOBAL h) {
  if (GlobalBlock* b = Block(h, false)) ++b->fixes;
}

void GlobalUnfix(HGLOBAL h) {
  if (GlobalBlock* b = Block(h, false); b && b->fixes > 0) --b->fixes;
}

UINT GlobalPageLock(HGLOBAL h) {
  GlobalBlock* b = Block(h, false);
  // The injected failure looks to the caller like a bad handle: 0, with the count unchanged.
  if (!b || S().page_lock_fails) return 0;
  return static_cast<UINT>(++b->page_locks);
}

UINT GlobalPageUnlock(HGLOBAL h) {
  GlobalBlock* b = Block(h, false);
  // 0 is also the answer after the last page lock is released, so it does not tell that case from
  // a failed call.
  if (!b || b->page_locks == 0) return 0;
  return static_cast<UINT>(--b->page_locks);
}

DWORD GetFreeSpace(UINT) { return S().settings.free_space_bytes; }
UINT GetFreeSystemResources(UINT) { return S().settings.free_resources_percent; }

void InjectGlobalAllocFailure(int nth, bool persistent) {
  internal::Session& s = S();
  s.alloc_fail_in = nth;
  s.alloc_fail_persistent = persistent;
  // Clearing the latch lets a call with nth 0 end a persistent failure too.
  s.alloc_failing = false;
}

void InjectPageLockFailure(bool fail) { S().page_lock_fails = fail; }

// --- Local memory ----------------------------------------------------------------------------------

HLOCAL LocalAlloc(UINT flags, UINT size) {
  internal::Task* t = internal::CurrentTask();
  // With 65000 bytes in use, 535 more are granted and 536 are refused.
  if (LocalUsed(t ? t->handle : 0) + size >= kLocalHeapLimit) return 0;
  // GMEM_SHARE is stripped so that the block belongs to the current task, counts towards its heap
  // and goes when it ends.
  return NewBlock(flags & ~GMEM_SHARE, size, true);
}

HLOCAL LocalReAlloc(HLOCAL h, UINT size, UINT flags) {
  GlobalBlock* b = Block(h, true);
  if (!b) return 0;
  // The old size is taken off first because the new one replaces it: with 60000 in use, growing a
  // block from 10000 to 15000 gives 65000 and passes.
  if (LocalUsed(b->owner) - b->size + size >= kLocalHeapLimit) return 0;
  return Resize(b, size, flags) ? h : 0;
}

HLOCAL LocalFree(HLOCAL h) {
  if (!Block(h, true)) return h;
  FreeBlock(h);
  return 0;
}

void* LocalLock(HLOCAL h) {
  GlobalBlock* b = Block(h, true);
  if (!b) return nullptr;
  if (b->flags & LMEM_MOVEABLE) ++b->locks;
  return b->data.get();
}

BOOL LocalUnlock(HLOCAL h) {
  GlobalBlock* b = Block(h, true);
  if (!b) return FALSE;
  if (b->locks > 0) --b->locks;
  return b->locks > 0 ? TRUE : FALSE;
}

UINT LocalSize(HLOCAL h) {
  GlobalBlock* b = Block(h, true);
  return b ? static_cast<UINT>(b->size) : 0;
}

// --- Selectors -----------------------------------------------------------------------------------------

UINT AllocSelector(UINT template_selector) {
  internal::Session& s = S();
  const WORD sel = internal::NewHandle();
  if (!sel) return 0;
  Selector d;
  d.allocated = true;
  auto it = s.selectors.find(static_cast<WORD>(template_selector));
  if (it != s.selectors.end()) d = it->second;
  // Set again because the copied template may be a selector made by FarPtrFrom, which is not
  // marked allocated; without the mark the functions below would refuse the new one.
  d.allocated = true;
  s.selectors[sel] = d;
  return sel;
}

DWORD SetSelectorBase(UINT selector, DWORD linear) {
  internal::Session& s = S();
  auto it = s.selectors.find(static_cast<WORD>(selector));
  if (it == s.selectors.end() || !it->second.allocated) return 0;
  it->second.linear = linear;
  // The host pointer is worked out now, so SetLinearMemory has to come first. An address beyond
  // that memory is still recorded for GetSelectorBase, but PtrFromFar then gives nullptr.
  it->second.base = (s.linear_base && linear < s.linear_size) ? s.linear_base + linear : nullptr;
  return selector;
}

UINT SetSelectorLimit(UINT selector, DWORD limit) {
  internal::Session& s = S();
  auto it = s.selectors.find(static_cast<WORD>(selector));
  if (it == s.selectors.end() || !it->second.allocated) return 0;
  // The limit is the last offset that can be reached, not a length: PtrFromFar refuses only
  // offsets above it.
  it->second.limit = limit;
  return 0;
}

UINT FreeSelector(UINT selector) {
  internal::Session& s = S();
  auto it = s.selectors.find(static_cast<WORD>(selector));
  // Selectors made by FarPtrFrom and the handles of memory blocks are refused here and come back
  // unchanged.
  if (it == s.selectors.end() || !it->second.allocated) return selector;
  s.selectors.erase(it);
  internal::FreeHandle(static_cast<WORD>(selector));
  return 0;
}

DWORD GetSelectorBase(UINT selector) {
  internal::Session& s = S();
  auto it = s.selectors.find(static_cast<WORD>(selector));
  return it == s.selectors.end() ? 0 : it->second.linear;
}

void SetLinearMemory(BYTE* base, DWORD size) {
  internal::Session& s = S();
  // Only the pointer is kept, so the caller's memory must outlive its use. Selectors based earlier
  // keep their host pointer until SetSelectorBase is called again.
  s.linear_base = base;
  s.linear_size = size;
}

// --- Far addresses -----------------------------------------------------------------------------------

DWORD FarPtrFrom(const void* p) {
  if (!p) return 0;
  internal::Session& s = S();
  const BYTE* bp = static_cast<const BYTE*>(p);
  // A pointer into a block is expressed through its handle: 5 bytes into block 0x0120 gives
  // 0x01200005. The offset has to fit in 16 bits, so anything further into a large block goes on
  // to the selectors.
  for (auto& [h, b] : s.blocks) {
    const BYTE* base = b->data.get();
    if (bp >= base && bp < base + b->size && bp - base < 0x10000) {
      return (static_cast<DWORD>(h) << 16) | static_cast<DWORD>(bp - base);
    }
  }
  for (auto& [sel, d] : s.selectors) {
    // Selectors from AllocSelector are passed over, since the program can rebase or free them.
    // Only those made below are shared, each covering the 64 KB from its base.
    if (d.allocated || !d.base) continue;
    if (bp >= d.base && bp < d.base + 0x10000) {
      return (static_cast<DWORD>(sel) << 16) | static_cast<DWORD>(bp - d.base);
    }
  }
  const WORD sel = internal::NewHandle();
  if (!sel) return 0;
  Selector d;
  d.base = bp;
  s.selectors[sel] = d;
  return static_cast<DWORD>(sel) << 16;
}

void* PtrFromFar(DWORD far_address) {
  if (far_address == 0) return nullptr;
  internal::Session& s = S();
  const WORD sel = HIWORD(far_address);
  const WORD off = LOWORD(far_address);
  auto bit = s.blocks.find(sel);
  if (bit != s.blocks.end()) {
    // Blocks are tried first. An offset at or past the block's size gives nullptr, so a block of
    // size 0 has no address at all.
    return off < bit->second->size ? bit->second->data.get() + off : nullptr;
  }
  auto it = s.selectors.find(sel);
  if (it == s.selectors.end() || !it->second.base) return nullptr;
  const Selector& d = it->second;
  if (d.allocated) {
    if (off > d.limit || d.linear + off >= s.linear_size) return nullptr;
  }
  return const_cast<BYTE*>(d.base) + off;
}

DWORD CodeAddressOf(FARPROC proc) {
  if (!proc) return 0;
  internal::Session& s = S();
  for (size_t i = 0; i < s.code.size(); ++i) {
    // Procedures sit 4 apart starting at offset 4: the first is at 4, the second at 8. One seen
    // before gets its old address back.
    if (s.code[i] == proc) return (static_cast<DWORD>(s.code_selector) << 16) | static_cast<DWORD>(i * 4 + 4);
  }
  s.code.push_back(proc);
  return (static_cast<DWORD>(s.code_selector) << 16) | static_cast<DWORD>(s.code.size() * 4);
}

FARPROC ProcAt(DWORD code_address) {
  internal::Session& s = S();
  if (HIWORD(code_address) != s.code_selector) return nullptr;
  const DWORD off = LOWORD(code_address);
  // Offset 8 gives entry 1; 0, 10 and anything past the last entry give nullptr.
  if (off == 0 || off % 4 != 0 || off / 4 > s.code.size()) return nullptr;
  return s.code[off / 4 - 1];
}

}  // namespace win
