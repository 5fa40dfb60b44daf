// The Thread Manager's near heap (see tm_kernel.h): one pool of 7000h bytes of block space in
// a DOS memory block, blocks with a 10-byte header (previous block, next block as far
// pointers; the data size), a free list ordered by address and a list of blocks in use,
// newest first. Best fit with the lowest address among equals; a block is split when it
// exceeds the rounded request by more than 18 bytes; a freed block merges with the free
// neighbours it touches.
#include <cstring>

#include "platform/dos/kernel/layout.h"
#include "platform/dos/pc/pc.h"
#include "pump/kvpumpd/tm_kernel.h"

KV_PROGRAM_BEGIN
namespace {

constexpr uint16_t kSplitSlack = 18;

struct Heap {
  uint16_t seg = 0;        // 0 until the first allocation
  uint16_t owner = 0;      // the PSP of the program that made it
  uint16_t free_head = 0;  // near addresses of headers, 0 for none
  uint16_t used_head = 0;
};
thread_local Heap h;

dos::Memory& Mem() { return dos::ThisPc()->mem(); }

uint16_t Prev(uint16_t b) { return Mem().ReadFar(h.seg, b).off; }
uint16_t Next(uint16_t b) { return Mem().ReadFar(h.seg, static_cast<uint16_t>(b + 4)).off; }
uint16_t Size(uint16_t b) { return Mem().Read16(h.seg, static_cast<uint16_t>(b + 8)); }
dos::FarPtr Far(uint16_t b) { return b ? dos::FarPtr{b, h.seg} : dos::FarPtr{}; }
void SetPrev(uint16_t b, uint16_t p) { Mem().WriteFar(h.seg, b, Far(p)); }
void SetNext(uint16_t b, uint16_t n) { Mem().WriteFar(h.seg, static_cast<uint16_t>(b + 4), Far(n)); }
void SetSize(uint16_t b, uint16_t s) { Mem().Write16(h.seg, static_cast<uint16_t>(b + 8), s); }

uint16_t CurrentPsp() {
  dos::Regs r;
  r.ax = 0x6200;
  dos::ThisPc()->Int(0x21, r);
  return r.bx;
}

// The pool of this run of the program, made at the first allocation (a pool left by an
// earlier run on this machine went with that program's memory).
bool EnsurePool() {
  dos::Pc* pc = dos::ThisPc();
  if (pc == nullptr) return false;
  if (h.seg != 0) {
    const uint16_t owner = Mem().Read16(static_cast<uint16_t>(h.seg - 1), dos::kMcbOwner);
    if (owner == h.owner && owner != 0) return true;
    h = Heap{};
  }
  dos::Regs r;
  r.ax = 0x4800;
  r.bx = static_cast<uint16_t>((TM_kHeapBase + TM_kHeapBytes + 15) / 16);
  pc->Int(0x21, r);
  if (r.Carry()) return false;
  h.seg = r.ax;
  h.owner = Mem().Read16(static_cast<uint16_t>(h.seg - 1), dos::kMcbOwner);
  if (h.owner == 0) h.owner = CurrentPsp();
  const uint16_t first = TM_kHeapBase;
  SetPrev(first, 0);
  SetNext(first, 0);
  SetSize(first, static_cast<uint16_t>(TM_kHeapBytes - TM_kHeader));
  h.free_head = first;
  h.used_head = 0;
  return true;
}

void Unlink(uint16_t* head, uint16_t b) {
  const uint16_t p = Prev(b), n = Next(b);
  if (p) SetNext(p, n); else *head = n;
  if (n) SetPrev(n, p);
}

void PushFront(uint16_t* head, uint16_t b) {
  SetPrev(b, 0);
  SetNext(b, *head);
  if (*head) SetPrev(*head, b);
  *head = b;
}

uint16_t AllocLocked(uint16_t bytes) {
  if (!EnsurePool()) return 0;
  const uint32_t want32 = (static_cast<uint32_t>(bytes) + 7u) & ~7u;
  if (want32 > TM_kHeapBytes) return 0;
  const uint16_t want = static_cast<uint16_t>(want32);
  uint16_t best = 0;
  for (uint16_t b = h.free_head; b != 0; b = Next(b)) {
    if (Size(b) >= want && (best == 0 || Size(b) < Size(best))) best = b;
  }
  if (best == 0) return 0;
  Unlink(&h.free_head, best);
  const uint16_t size = Size(best);
  if (size - want > kSplitSlack) {
    const uint16_t rest = static_cast<uint16_t>(best + TM_kHeader + want);
    SetSize(best, want);
    SetSize(rest, static_cast<uint16_t>(size - want - TM_kHeader));
    // The rest goes back where the block was: the list stays ordered by address.
    uint16_t before = 0;
    for (uint16_t b = h.free_head; b != 0 && b < rest; b = Next(b)) before = b;
    const uint16_t after = before ? Next(before) : h.free_head;
    SetPrev(rest, before);
    SetNext(rest, after);
    if (before) SetNext(before, rest); else h.free_head = rest;
    if (after) SetPrev(after, rest);
  }
  PushFront(&h.used_head, best);
  return static_cast<uint16_t>(best + TM_kHeader);
}

void FreeLocked(uint16_t block) {
  if (h.seg == 0 || block < TM_kHeapBase + TM_kHeader) return;
  const uint16_t b = static_cast<uint16_t>(block - TM_kHeader);
  bool in_use = false;
  for (uint16_t u = h.used_head; u != 0; u = Next(u)) {
    if (u == b) {
      in_use = true;
      break;
    }
  }
  if (!in_use) return;   // not a block of ours, or freed twice: left alone
  Unlink(&h.used_head, b);
  uint16_t before = 0;
  for (uint16_t f = h.free_head; f != 0 && f < b; f = Next(f)) before = f;
  uint16_t after = before ? Next(before) : h.free_head;
  SetPrev(b, before);
  SetNext(b, after);
  if (before) SetNext(before, b); else h.free_head = b;
  if (after) SetPrev(after, b);
  // Merge with the block after, then with the block before, when they touch.
  if (after && b + TM_kHeader + Size(b) == after) {
    SetSize(b, static_cast<uint16_t>(Size(b) + TM_kHeader + Size(after)));
    const uint16_t n = Next(after);
    SetNext(b, n);
    if (n) SetPrev(n, b);
  }
  if (before && before + TM_kHeader + Size(before) == b) {
    SetSize(before, static_cast<uint16_t>(Size(before) + TM_kHeader + Size(b)));
    const uint16_t n = Next(b);
    SetNext(before, n);
    if (n) SetPrev(n, before);
  }
}

}  // namespace

uint16_t TM_Alloc(uint16_t bytes) {
  OS_BeginCritical();
  const uint16_t p = AllocLocked(bytes);
  OS_EndCritical();
  return p;
}

uint16_t TM_Calloc(uint16_t count, uint16_t size) {
  const uint32_t total = static_cast<uint32_t>(count) * size;
  if (total > TM_kHeapBytes) return 0;
  OS_BeginCritical();
  const uint16_t p = AllocLocked(static_cast<uint16_t>(total));
  if (p != 0) Mem().Fill(h.seg, p, total, 0);
  OS_EndCritical();
  return p;
}

void TM_Free(uint16_t block) {
  if (block == 0) return;
  OS_BeginCritical();
  FreeLocked(block);
  OS_EndCritical();
}

uint16_t TM_DataSegment() { return h.seg; }

int TM_HeapFreeBlocks() {
  int n = 0;
  if (h.seg == 0) return 0;
  for (uint16_t b = h.free_head; b != 0; b = Next(b)) ++n;
  return n;
}

uint32_t TM_HeapFreeBytes() {
  uint32_t n = 0;
  if (h.seg == 0) return 0;
  for (uint16_t b = h.free_head; b != 0; b = Next(b)) n += Size(b);
  return n;
}

uint16_t TM_HeapBlockSize(uint16_t block) {
  if (h.seg == 0 || block < TM_kHeader) return 0;
  return Size(static_cast<uint16_t>(block - TM_kHeader));
}

uint16_t TM_HeapFirstFree(uint16_t* size) {
  if (h.seg == 0 || h.free_head == 0) {
    if (size) *size = 0;
    return 0;
  }
  if (size) *size = Size(h.free_head);
  return static_cast<uint16_t>(h.free_head + TM_kHeader);
}

KV_PROGRAM_END
