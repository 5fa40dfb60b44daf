// The packet transfer (see pcp_xfer.h).
#include "pump/pcp_xfer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/ipx/gspxhlp.h"
#include "common/threads/os_thread.h"
#include "pump/pmp_base.h"

// Moves buffers between two stations in pieces of at most 32 packets. The sender announces a piece
// on the SPX control handle, sends its packets as IPX datagrams on the data handle, then reads
// back a mask of those that arrived and resends the rest until the mask is full. A handle owns one
// socket and a pool of blocks that pass from its free list to the adapter, to the completed list
// and back. Waits poll that list and yield, so a halt flag can end them. Callers allocate both
// handles, connect the control handle and post receive blocks before transferring.
KV_PROGRAM_BEGIN

namespace {

// A handle as this module keeps it: the adapter's record first.
struct Rec {
  PCP_tHandle h;
  uint32_t id;
  int16_t users;        // threads inside a call on this handle
  bool destroyed;       // freed by its owner; the last user frees the memory
  uint16_t socket;      // the socket word as opened
};
// R() casts a PCP_tHandle* straight to Rec*, and Destroy passes the handle pointer to PMP_Free
// although AllocOn allocated a Rec. Both need the handle at offset 0.
static_assert(offsetof(Rec, h) == 0);

// Pairs of packets and pause in ms, indexed by delay_level. Level 0 lets 32 packets through with
// no pause, level 1 pauses 10 ms after 16, and level 15 pauses 200 ms after a single packet.
constexpr PCP_tLevel kLevels[16] = {{32, 0},  {16, 10}, {8, 10},  {4, 10},  {2, 10},  {1, 10},
                                    {1, 20},  {1, 40},  {1, 60},  {1, 80},  {1, 100}, {1, 120},
                                    {1, 140}, {1, 160}, {1, 180}, {1, 200}};

struct State {
  // Handles leave this list in Unlink before their memory goes, so _PCP_FindHandle does not meet a
  // freed one.
  PCP_tHandle* handles = nullptr;     // newest first, through `next`
  uint16_t next_id = 0;
  uint32_t trace = 0;
  PCP_tCounters counters{};
  void (*sink)(const char*) = nullptr;
  char line[256] = {};
  bool watchdog = true;                // off with the pump's -w switch
};
// Each C++ thread has its own copy, so an id is found only on the thread whose list the handle was
// put in; the counters and switches are separate in the same way.
thread_local State g;

Rec* R(PCP_tHandle* h) { return reinterpret_cast<Rec*>(h); }

uint16_t Get16(const uint8_t* p) { return PMP_Get16(p); }
uint32_t Get32(const uint8_t* p) { return PMP_Get32(p); }
void Put16(uint8_t* p, uint16_t v) { PMP_Put16(p, v); }
void Put32(uint8_t* p, uint32_t v) { PMP_Put32(p, v); }

// Cut to 16 bits, so the marker wraps. Compare two of them by their signed 16-bit difference, not
// by size.
uint16_t Marker() { return static_cast<uint16_t>(GSPXHLP_IntervalMarker()); }
uint16_t Offset(const PCP_tThrottle* t) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(t) & 0xFFFF);
}

void Destroy(PCP_tHandle* h);

// A thread enters and leaves a call on a handle; the last one out of a freed handle frees it.
void Enter(PCP_tHandle* h) { ++R(h)->users; }
// The handle may be gone when this returns, so a caller must not touch it after its own Leave.
void Leave(PCP_tHandle* h) {
  Rec* r = R(h);
  if (--r->users == 0 && r->destroyed) Destroy(h);
}

void FreeBlock(PCP_tECB* b) {
  // A block still in use belongs to IPX, which could write to it later; it has to be cancelled
  // before its memory is released.
  if (b->ecb.inUseFlag != 0) GSPXHLP_CancelEvent(b);
  PMP_Free(b);
}

// Every block is chained on `all` through a link of its own, whichever other list holds it or even
// while it is in flight. Walking `all` therefore frees each block once, and the other lists only
// need their heads cleared.
void FreeECBs(PCP_tHandle* h) {
  h->flags |= PCP_kClosing;
  while (PCP_tECB* b = PCP_ListRemove(&h->all, nullptr, PCP_ECBAllLink)) FreeBlock(b);
  h->free_list = h->posted = h->completed = nullptr;
}

// The order matters: the magic goes first so the handle no longer passes as live, the adapter is
// detached before the blocks it may refer to are freed, and the socket word is read from the
// record before the record itself is freed.
void Destroy(PCP_tHandle* h) {
  h->magic = 0;
  GSPXHLP_DetachHandle(h);
  FreeECBs(h);
  GSPXHLP_CloseSocket(R(h)->socket);
  PMP_Free(h);
}

void Unlink(PCP_tHandle* h) {
  // Walks the address of each link rather than the nodes, so removing the head needs no special
  // case. A handle that is not on the list is left unchanged.
  for (PCP_tHandle** p = &g.handles; *p; p = &(*p)->next) {
    if (*p == h) {
      *p = h->next;
      h->next = nullptr;
      return;
    }
  }
}

// Builds the pool, with each block and its data bytes in one allocation, so one PMP_Free releases
// both. On failure it frees the blocks made so far without cancelling them, since none has been
// posted yet, and leaves the socket and the record to the caller.
int16_t AllocECBs(PCP_tHandle* h, uint16_t count, uint16_t size) {
  h->all = h->free_list = h->posted = h->completed = nullptr;
  h->block_count = count;
  h->data_size = size;
  for (uint16_t i = 0; i < count; ++i) {
    auto* b = static_cast<PCP_tECB*>(PMP_Alloc(static_cast<uint32_t>(sizeof(PCP_tECB)) + size));
    if (b == nullptr) {
      while (PCP_tECB* o = PCP_ListRemove(&h->all, nullptr, PCP_ECBAllLink)) PMP_Free(o);
      h->free_list = nullptr;
      return PCP_kNoMemory;
    }
    b->data = reinterpret_cast<uint8_t*>(b + 1);
    b->owner = h;
    PCP_ListPush(&h->all, b, PCP_ECBAllLink);
    PCP_ListPush(&h->free_list, b, PCP_ECBLink);
  }
  return 0;
}

// Gives a block back according to its kind: receives listen again, and other kinds go to the free
// list. The block is not formatted anew, so it relies on the socket and fragments that
// _PCP_FormatECBs set earlier.
void Post(PCP_tHandle* h, PCP_tECB* b) {
  switch (b->kind) {
    case PCP_kKindSpxReceive: GSPXHLP_ListenSeqPacket(b); break;
    case PCP_kKindIpxReceive: GSPXHLP_ListenForPacket(b); break;
    default: _PCP_ReturnECB(h, b); break;
  }
}

}  // namespace

// The mask keeps the index inside the table by wrapping: level 17 reads entry 1.
const PCP_tLevel& PCP_ThrottleLevel(uint16_t level) { return kLevels[level & 15]; }
const PCP_tCounters& PCP_Counters() { return g.counters; }

// --- Diagnostics ----------------------------------------------------------------------------------

void PCP_SetTrace(uint32_t on) { g.trace = on; }
// Read by _PCP_SubmitECBs when it posts a listen or an establish, so a change affects later
// connection requests and not those already posted.
void PCP_SetWatchdog(bool on) { g.watchdog = on; }
bool PCP_WatchdogOn() { return g.watchdog; }
void PCP_SetDebugSink(void (*sink)(const char*)) { g.sink = sink; }

void PCP_DebugPrint(const char* format, ...) {
  if (g.trace == 0 && !PMP_TraceOn()) return;
  va_list ap;
  va_start(ap, format);
  // The line buffer is shared by all calls on the thread and cuts longer text to 255 characters. A
  // sink that itself called PCP_DebugPrint would overwrite the line it is reading.
  std::vsnprintf(g.line, sizeof g.line, format, ap);
  va_end(ap);
  if (g.sink) g.sink(g.line);
  // Passed through "%s" so that a percent sign in the finished text is not taken as a format
  // again.
  PMP_Debug("%s", g.line);
}

// --- Handles ------------------------------------------------------------------------------------------

PCP_tHandle* _PCP_FindHandle(uint32_t id) {
  // An id with another high half is refused without walking the list. The magic is checked as well
  // as the id, since Destroy and _PCP_FreeHandle clear it when a handle dies.
  if ((id >> 16) != PCP_kHandleIdHigh) return nullptr;
  for (PCP_tHandle* p = g.handles; p; p = p->next) {
    if (R(p)->id == id && p->magic == PCP_kHandleMagic) return p;
  }
  return nullptr;
}

uint32_t _PCP_HandleId(const PCP_tHandle* h) { return h ? reinterpret_cast<const Rec*>(h)->id : 0; }

namespace {
int16_t AllocOn(int16_t blocks, int16_t data_size, uint16_t want, uint16_t* socket, uint32_t* id);
}  // namespace

int16_t _PCP_AllocHandle(int16_t blocks, int16_t data_size, uint16_t* socket, uint32_t* id) {
  *id = 0;
  // A socket the caller names is closed only when it is a transfer socket of this pump (and
  // then its handle goes with it): a caller may not close the pump's other sockets.
  if (*socket != 0) {
    // The loop must stop after the free: `p` may already be released, so its `next` cannot be
    // read. The new handle then gets a socket IPX chooses, not necessarily the one named.
    for (PCP_tHandle* p = g.handles; p; p = p->next) {
      if (R(p)->socket == *socket) {
        _PCP_FreeHandle(R(p)->id);
        break;
      }
    }
  }
  return AllocOn(blocks, data_size, 0, socket, id);
}

// Opens exactly the socket given and, unlike _PCP_AllocHandle, frees no handle that already uses
// it. The opened socket word is not reported back.
int16_t _PCP_AllocStationHandle(int16_t blocks, int16_t data_size, uint16_t socket, uint32_t* id) {
  *id = 0;
  uint16_t opened = socket;
  return AllocOn(blocks, data_size, socket, &opened, id);
}

namespace {

// A handle on the socket `want` (0: one IPX chooses), written to *socket.
int16_t AllocOn(int16_t blocks, int16_t data_size, uint16_t want, uint16_t* socket, uint32_t* id) {
  // Acquires the record, the socket, the blocks and the adapter's attachment in that order, and a
  // failure gives back what came before. Sizes out of range report PCP_kNoMemory too. A data size
  // of 0 is accepted and gives blocks that carry a header alone.
  int16_t r = 0;
  if (blocks < 1 || blocks > PCP_kMaxBlocks || data_size < 0 || data_size > PCP_kMaxDataSize) {
    PCP_DebugPrint("_PCP_AllocHandle returning err %x\n\r", PCP_kNoMemory);
    return PCP_kNoMemory;
  }
  if (!GSPXHLP_IsOpen()) GSPXHLP_Open();
  auto* rec = static_cast<Rec*>(PMP_Alloc(sizeof(Rec)));
  if (rec == nullptr) {
    PCP_DebugPrint("_PCP_AllocHandle returning err %x\n\r", PCP_kNoMemory);
    return PCP_kNoMemory;
  }
  PCP_tHandle* h = &rec->h;
  uint16_t sock = want;
  if (GSPXHLP_OpenSocket(&sock) != 0) {
    PMP_Free(rec);
    PCP_DebugPrint("_PCP_AllocHandle returning err %x\n\r", PCP_kNoSocket);
    return PCP_kNoSocket;
  }
  rec->socket = sock;
  r = AllocECBs(h, static_cast<uint16_t>(blocks), static_cast<uint16_t>(data_size));
  // AllocECBs cleans up after itself, so the blocks need freeing here only when they were built
  // and the attachment then failed.
  if (r == 0 && GSPXHLP_AttachHandle(h) != 0) {
    FreeECBs(h);
    r = PCP_kNoMemory;
  }
  if (r != 0) {
    GSPXHLP_CloseSocket(sock);
    PMP_Free(rec);
    PCP_DebugPrint("_PCP_AllocHandle returning err %x\n\r", r);
    return r;
  }
  GSPXHLP_GetInternetAddress(h->own);
  // The last two of the 12 address bytes are the socket, low byte of the word first: a word of
  // 0x1234 is stored as 34 12.
  h->own[10] = static_cast<uint8_t>(sock & 0xFF);
  h->own[11] = static_cast<uint8_t>(sock >> 8);
  *socket = sock;
  h->magic = PCP_kHandleMagic;
  // Ids run from 1 to 0xFFFE in the low half and then start again at 1, so 0 and 0xFFFF are not
  // given out.
  if (++g.next_id == 0xFFFF) g.next_id = 1;
  rec->id = (static_cast<uint32_t>(PCP_kHandleIdHigh) << 16) | g.next_id;
  h->next = g.handles;
  g.handles = h;
  *id = rec->id;
  return 0;
}

}  // namespace

// Only raises the flag. Threads notice it at their next poll, and the handle keeps its socket and
// blocks until _PCP_FreeHandle.
int16_t PCP_Halt(uint32_t id) {
  PCP_DebugPrint("PCP_Halt - Data transfer halted\n\r");
  PCP_tHandle* h = _PCP_FindHandle(id);
  if (h == nullptr) return PCP_kNoHandle;
  h->flags |= PCP_kHalted;
  return 0;
}

int16_t _PCP_FreeHandle(uint32_t id) {
  PCP_tHandle* h = _PCP_FindHandle(id);
  if (h == nullptr) return PCP_kNoHandle;
  // Unlinked before anything else, so no new call can find the id while a thread is still inside
  // the handle.
  Unlink(h);
  // A thread still waiting on the handle sees the halt and leaves; it frees the memory then.
  h->flags |= PCP_kHalted;
  // With users inside, the memory has to stay. The mark makes the last Leave run Destroy, and the
  // caller gets 0 although the socket is still open until then.
  if (R(h)->users > 0) {
    R(h)->destroyed = true;
    h->magic = 0;
    return 0;
  }
  Destroy(h);
  return 0;
}

void _PCP_FreeAllHandles() {
  for (PCP_tHandle* p = g.handles; p; p = p->next) p->flags |= PCP_kHalted;
  // Gives waiting threads a chance to see the halt and leave their calls. Any that are still
  // inside afterwards are covered by the user count in _PCP_FreeHandle.
  for (int i = 0; i < 20; ++i) OS_Yield();
  while (g.handles) _PCP_FreeHandle(R(g.handles)->id);
}

// --- Blocks ---------------------------------------------------------------------------------------------

PCP_tECB* _PCP_GetFreeECB(PCP_tHandle* h) {
  PCP_tECB* b;
  // Tries the list before the flag, so a halted handle with a free block still hands it out. Null
  // therefore means both halted and empty; without a halt the wait lasts until some block is
  // returned.
  while ((b = PCP_ListRemove(&h->free_list, nullptr, PCP_ECBLink)) == nullptr) {
    if (h->flags & PCP_kHalted) return nullptr;
    OS_Yield();
  }
  // Clears the ECB and header left by the last use, so no old completion code, mask or flags go
  // out again. The data bytes are not cleared.
  b->ecb = nw::ECB{};
  std::memset(b->header, 0, sizeof b->header);
  b->owner = h;
  b->link = nullptr;
  b->kind = 0;
  return b;
}

// The free and completed lists share one link field, so a block must be off the completed list
// before it is pushed here.
void _PCP_ReturnECB(PCP_tHandle* h, PCP_tECB* block) {
  PCP_ListPush(&h->free_list, block, PCP_ECBLink);
}

// Prepares a block for one kind of request. An unknown kind returns -1 and leaves the block's kind
// unset, and the caller still owns the block.
int16_t _PCP_FormatECBs(PCP_tHandle* h, PCP_tECB* b, uint16_t kind) {
  nw::ECB& e = b->ecb;
  const uint16_t sock = R(h)->socket;
  Put16(b->header + PCP_kOffVersion, PCP_kVersion);
  switch (kind) {
    case PCP_kKindSpxReceive:
    case PCP_kKindIpxReceive:
    case PCP_kKindSpxSend:
    case PCP_kKindIpxSend:
      // An SPX send goes out on an established connection, given by its id in _PCP_SubmitECBs and
      // _PCP_Send, so it needs no socket here.
      if (kind != PCP_kKindSpxSend) e.socketNumber = sock;
      e.fragmentDescriptor[0] = {b->header, static_cast<uint16_t>(PCP_kHeaderBytes)};
      e.fragmentCount = 1;
      if (h->data_size != 0) {
        e.fragmentDescriptor[1] = {b->data, h->data_size};
        e.fragmentCount = 2;
      }
      // Byte 5 is the IPX packet type: 4 for plain packet exchange, 5 for SPX.
      b->header[5] = (kind == PCP_kKindIpxReceive || kind == PCP_kKindIpxSend) ? 4 : 5;
      break;
    case PCP_kKindSpxListenConn:
    case PCP_kKindSpxEstablish:
      e.socketNumber = sock;
      // Connection requests carry just the SPX header: 30 bytes of IPX header and 12 of SPX.
      e.fragmentDescriptor[0] = {b->header, 42};
      e.fragmentCount = 1;
      b->header[5] = 5;
      if (kind == PCP_kKindSpxEstablish) {
        // The IPX header holds the destination address at offset 6 and the source at 18, each 12
        // bytes of network, node and socket.
        std::memcpy(b->header + 6, h->peer, 12);
        std::memcpy(b->header + 18, h->own, 12);
      }
      break;
    default:
      PCP_DebugPrint("_PCP_FormatECBs - Unknown kind %d\n\r", kind);
      return -1;
  }
  b->kind = kind;
  return 0;
}

int16_t _PCP_SubmitECBs(PCP_tHandle* h, int16_t kind, int16_t count) {
  for (int16_t i = 0; i < count; ++i) {
    PCP_tECB* b = _PCP_GetFreeECB(h);
    // Null means the handle was halted. Blocks submitted so far stay posted, and the result is
    // still 0.
    if (b == nullptr) return 0;
    if (_PCP_FormatECBs(h, b, static_cast<uint16_t>(kind)) != 0) {
      PCP_DebugPrint("_PCP_SubmitECBs - Unknown kind %d\n\r", kind);
      _PCP_ReturnECB(h, b);
      // The block goes back to the pool and the loop still counts this turn, so an unknown kind
      // ends after `count` tries.
      continue;
    }
    const uint8_t watchdog = g.watchdog ? 1 : 0;
    switch (kind) {
      case PCP_kKindSpxReceive: GSPXHLP_ListenSeqPacket(b); break;
      case PCP_kKindIpxReceive: GSPXHLP_ListenForPacket(b); break;
      case PCP_kKindSpxSend: GSPXHLP_SendSeqPacket(h->spx_connection, b); break;
      case PCP_kKindIpxSend: GSPXHLP_SendPacket(b, GSPXHLP_kSendPosted); break;
      case PCP_kKindSpxListenConn:
        PCP_DebugPrint("_PCP_SubmitECBs - submiting packet to listen for connection\n\r");
        GSPXHLP_ListenForConn(b, 200, watchdog);
        break;
      case PCP_kKindSpxEstablish:
        // The connection id is written into the handle through this pointer. A listen has no such
        // pointer; _PCP_WaitForConnection takes its id from the completed ECB.
        GSPXHLP_EstablishConn(b, 200, watchdog, &h->spx_connection);
        break;
      default: break;
    }
  }
  return 0;
}

int16_t _PCP_SubmitECBsById(uint32_t id, int16_t kind, int16_t count) {
  PCP_tHandle* h = _PCP_FindHandle(id);
  if (h == nullptr) return 0;
  // A negative or too large count becomes the whole pool, so -1 asks for every block.
  if (count < 0 || count > static_cast<int16_t>(h->block_count)) count = static_cast<int16_t>(h->block_count);
  // Submitting can yield while it waits for a free block, and another thread may free the handle
  // then; the user count keeps it alive.
  Enter(h);
  _PCP_SubmitECBs(h, kind, count);
  Leave(h);
  return 0;
}

int16_t _PCP_WaitCompleted(PCP_tHandle* h, PCP_tECB** out) {
  *out = nullptr;
  // Completed blocks are handed out before the halt is looked at, so finished work is not lost.
  // The caller owns the block and must post or return it, and must check its completion code,
  // since a failed request also gives 0 here.
  while (true) {
    PCP_tECB* b = PCP_ListRemove(&h->completed, nullptr, PCP_ECBLink);
    if (b != nullptr) {
      *out = b;
      return 0;
    }
    if (h->flags & PCP_kHalted) return PCP_kHaltedCode;
    OS_Yield();
  }
}

PCP_tECB* _PCP_WaitCompletedFor(PCP_tHandle* h, uint16_t start_mark, uint16_t ticks) {
  while (true) {
    PCP_tECB* b = PCP_ListRemove(&h->completed, nullptr, PCP_ECBLink);
    if (b != nullptr) return b;
    // The time counts from the caller's mark, so several calls with one mark share one deadline.
    // The signed difference survives the wrap: from 0xFFF0 to 0x0005 is 21 ticks. It needs waits
    // below 32768 ticks.
    const int16_t passed = static_cast<int16_t>(Marker() - start_mark);
    if (passed >= static_cast<int16_t>(ticks)) return nullptr;
    // A halted handle also ends the pass (its waiter then sees the halt at its next wait).
    if (h->flags & PCP_kHalted) return nullptr;
    OS_Yield();
  }
}

// --- Connection --------------------------------------------------------------------------------------

int16_t _PCP_WaitForConnection(uint32_t id) {
  PCP_tHandle* h = _PCP_FindHandle(id);
  if (h == nullptr) return PCP_kNoHandle;
  Enter(h);
  PCP_tECB* b = nullptr;
  int16_t r = _PCP_WaitCompleted(h, &b);
  if (r == 0) {
    if (b->kind == PCP_kKindSpxListenConn) h->spx_connection = nw::EcbWorkspaceWord(b->ecb);
    if (b->kind == PCP_kKindSpxListenConn || b->kind == PCP_kKindSpxEstablish) {
      // The block returns to the pool whether the connection succeeded or not, so another attempt
      // has to submit a new one.
      r = b->ecb.completionCode != 0 ? PCP_kConnFailed : 0;
      _PCP_ReturnECB(h, b);
    } else {
      // Data before the connection: the block goes back to its post, the caller learns 1059.
      Post(h, b);
      r = PCP_kNotConnection;
    }
  }
  Leave(h);
  return r;
}

// The outcome goes to the debug output alone; the result is 0 even for an unknown handle.
int16_t _PCP_AbortSPXConn(uint32_t id) {
  PCP_tHandle* h = _PCP_FindHandle(id);
  const int r = h ? GSPXHLP_AbortConn(h->spx_connection) : PCP_kNoHandle;
  PCP_DebugPrint("_PCP_AbortConn err = %d\n\r", r);
  return 0;
}

// --- Throttle ---------------------------------------------------------------------------------------------

int AdjustDelay(PCP_tThrottle* t, int direction) {
  // Direction 0 lengthens the delay and 1 shortens it, one level at a time within 0 to 15. The
  // result is 1 only when the level moved, so at either end of the range it is 0.
  const uint16_t old = t->delay_level;
  if (direction == 0 && t->delay_level < 15) ++t->delay_level;
  if (direction == 1 && t->delay_level > 0) --t->delay_level;
  if (t->delay_level == old) return 0;
  const PCP_tLevel& l = kLevels[t->delay_level];
  PCP_DebugPrint("AdjustDelay[%04x] - %s delay.  Delay Factor: %d - After %d packets delay %d ms\n\r",
                 Offset(t), direction == 0 ? "Increased" : "Decreased", t->delay_level, l.packets,
                 l.pause_ms);
  return 1;
}

// Set by the front end, taken by the next throttle step.
thread_local uint8_t t_throttle_reset = 0;

// One flag serves the whole thread: the first handle to enter Throttle takes it, and other handles
// keep their levels.
void PCP_RequestThrottleReset() { t_throttle_reset = 1; }
bool PCP_ThrottleResetRequested() { return t_throttle_reset != 0; }

uint16_t Throttle(PCP_tHandle* h, PCP_tThrottleOp op, uint32_t arg) {
  PCP_tThrottle* t = &h->throttle;
  if (t_throttle_reset != 0) {
    t_throttle_reset = 0;
    // Clearing the magic makes the next test start the estimate and level over. Unlike OP_RESET,
    // it leaves the packet and retransmission counts as they are.
    t->magic = 0;
  }
  if (t->magic != PCP_kThrottleMagic) {
    t->estimate_ms = 0;
    t->delay_level = 0;
    t->magic = PCP_kThrottleMagic;
  }
  const PCP_tLevel& level = kLevels[t->delay_level & 15];
  switch (op) {
    case OP_START: {
      const uint16_t p = static_cast<uint16_t>(arg);
      if (p != t->packets) {
        PCP_DebugPrint("Throttle(OP_START)[%04x] - Buffer Packet Count changed from %d to %d\n\r",
                       Offset(t), t->packets, p);
      }
      t->packets = p;
      t->retransmissions = t->missed = t->since_pause = 0;
      // The pause spread over the packets it covers, rounded up: level 3 gives (10 + 3) / 4 = 3
      // ms. _PCP_Send adds it to the announced time per packet, so the receiver waits long enough
      // for a paced sender.
      const uint16_t est = static_cast<uint16_t>((level.pause_ms + level.packets - 1) / level.packets);
      if (est != t->estimate_ms) {
        PCP_DebugPrint("Throttle(OP_START)[%04x] - Est. additional packet trans time changed from "
                       "%d ms to %d ms\n\r", Offset(t), t->estimate_ms, est);
        t->estimate_ms = est;
      }
      return est;
    }
    case OP_PACKET: {
      const uint16_t old = t->since_pause++;
      // Runs before the packet is sent. At level 1 the first 16 calls pass and the 17th sleeps 10
      // ms before its packet goes out.
      if (old == level.packets) {
        OS_Sleep(level.pause_ms);
        t->since_pause = 0;
      }
      return 0;
    }
    // `arg` is the receiver's mask. Of 4 packets with mask 1011 binary, one is missed. Counts add
    // up over the passes of a piece, so a packet lost twice counts twice.
    case OP_MISS: {
      ++t->retransmissions;
      t->since_pause = 0;
      for (uint16_t i = 0; i < t->packets && i < 32; ++i) {
        if (!(arg & (1u << i))) ++t->missed;
      }
      PCP_DebugPrint("Throttle(OP_MISS) [%04x] - Missed packet count for window: %d, mask: %lX, "
                     "total pkts: %d\n\r", Offset(t), t->missed, static_cast<unsigned long>(arg),
                     t->packets);
      return 0;
    }
    case OP_RESET: {
      PCP_DebugPrint("Throttle(OP_RESET)  [%04x] - Network dynamics changed, Resetting throttle "
                     "info\n\r", Offset(t));
      // The magic is kept across the clear so the next call does not treat the record as
      // uninitialised. The delay level falls to 0 with everything else.
      const uint16_t magic = t->magic;
      std::memset(t, 0, sizeof *t);
      t->magic = magic;
      return 0;
    }
    case OP_END: {
      // `arg` is the error code of the send. A failed piece says nothing reliable about pacing, so
      // its counts do not reach the cumulative ones.
      if (arg != 0) {
        PCP_DebugPrint("Throttle(OP_END)  [%04x] - Disregarding throttle info because of error\n\r",
                       Offset(t));
        return 0;
      }
      t->cumulative_packets = static_cast<uint16_t>(t->cumulative_packets + t->packets);
      t->cumulative_retransmissions =
          static_cast<uint16_t>(t->cumulative_retransmissions + t->retransmissions);
      t->cumulative_missed = static_cast<uint16_t>(t->cumulative_missed + t->missed);
      if (t->missed != 0) {
        t->clean_packets = 0;
      } else {
        t->clean_packets = static_cast<uint16_t>(t->clean_packets + t->packets);
      }
      bool clear = true;
      // The first rule that matches decides, from this piece's losses to the accumulated ones, so
      // a piece raises the delay by one level at most. The quarter limit means more than 8 missed
      // out of 32.
      if (t->retransmissions > 1) {
        PCP_DebugPrint("Throttle(OP_END)  [%04x] - Current buffer required %d retransmissions\n\r",
                       Offset(t), t->retransmissions);
        AdjustDelay(t, 0);
      } else if (t->missed > t->packets / 4) {
        PCP_DebugPrint("Throttle(OP_END)  [%04x] - Current missed packets (%d) exceeded threshold "
                       "(%d)\n\r", Offset(t), t->missed, t->packets / 4);
        AdjustDelay(t, 0);
      } else if (t->cumulative_retransmissions > 4) {
        PCP_DebugPrint("Throttle(OP_END)  [%04x] - Cumulative retransmissions (%d) exceeded "
                       "threshold (%d)\n\r", Offset(t), t->cumulative_retransmissions, 4);
        AdjustDelay(t, 0);
      } else if (t->cumulative_missed > 20) {
        PCP_DebugPrint("Throttle(OP_END)  [%04x] - Cumulative missed packets (%d) exceeded "
                       "threshold (%d)\n\r", Offset(t), t->cumulative_missed, 20);
        AdjustDelay(t, 0);
      } else if (t->clean_packets > static_cast<uint32_t>(16 - t->delay_level) * 256u) {
        t->clean_packets = 0;
        if (AdjustDelay(t, 1)) {
          PCP_DebugPrint("Throttle(OP_END)  [%04x] - Good behavior\n\r", Offset(t));
        }
      } else if (t->cumulative_packets < 2048) {
        clear = false;
      }
      if (clear) {
        t->cumulative_packets = t->cumulative_retransmissions = t->cumulative_missed = 0;
      }
      return 0;
    }
  }
  return 0;
}

// --- Transfer ---------------------------------------------------------------------------------------------

int16_t _PCP_Send(PCP_tHandle* control, PCP_tHandle* data, const uint8_t* peer, uint16_t flags,
                  const uint8_t* bytes, uint16_t count) {
  // Refusing an empty block size or count first keeps the division below valid and the mask
  // nonzero. For 1000 bytes in blocks of 512 there are 2 packets and the full mask is 3.
  const uint16_t psize = data->data_size;
  if (psize == 0 || count == 0 || count > static_cast<uint32_t>(PCP_kMaxPackets) * psize) {
    return PCP_kHandshake;
  }
  // A new number for each piece lets the receiver tell late packets of an earlier piece from those
  // of this one.
  const uint16_t seq = ++data->sequence;
  const uint16_t packets = static_cast<uint16_t>((count + psize - 1) / psize);
  // Shifting a 32-bit value by 32 is undefined in C++, so a full window gets its mask directly.
  const uint32_t full = packets == 32 ? 0xFFFFFFFFu : ((1u << packets) - 1);

  PCP_tECB* d = _PCP_GetFreeECB(data);
  if (d == nullptr) return PCP_kHaltedCode;
  _PCP_FormatECBs(data, d, PCP_kKindIpxSend);
  uint16_t ticks = 0;
  GSPXHLP_GetLocalTarget(d, peer, &ticks);
  std::memcpy(d->header + 6, peer, 12);
  // Converts the route's time from clock ticks to milliseconds, at about 55 ms a tick.
  uint16_t time = static_cast<uint16_t>(ticks * 55);

  PCP_tECB* c = _PCP_GetFreeECB(control);
  if (c == nullptr) {
    _PCP_ReturnECB(data, d);
    return PCP_kHaltedCode;
  }
  _PCP_FormatECBs(control, c, PCP_kKindSpxSend);
  // The total is rounded up to whole packets and the count is exact: 1024 and 1000 for the example
  // of two 512-byte blocks. The receiver uses the count to cut the last packet.
  Put16(c->header + PCP_kOffTotal, static_cast<uint16_t>(packets * psize));
  Put16(c->header + PCP_kOffCount, count);
  Put16(c->header + PCP_kOffSequence, seq);
  Put32(c->header + PCP_kOffMask, full);
  Put16(c->header + PCP_kOffFlags, flags);
  const uint16_t est = Throttle(data, OP_START, packets);
  time = static_cast<uint16_t>(time + est);
  Put16(c->header + PCP_kOffTimeOrOffset, time);

  int16_t r = 0;
  GSPXHLP_SendSeqPacket(control->spx_connection, c);
  PCP_tECB* done = nullptr;
  // Waits for the announcement to complete before any data is sent. On a halt the block stays in
  // flight, but it is still on `all`, so freeing the handle cancels and frees it.
  r = _PCP_WaitCompleted(control, &done);
  if (r == 0) {
    if (done->ecb.completionCode != 0) {
      PCP_DebugPrint("_PCP_Send - Error in 'Prepare-to-Receive' handshake: %xh\n\r",
                     done->ecb.completionCode);
      r = PCP_kHandshake;
    }
    _PCP_ReturnECB(control, done);
  }

  uint32_t received = 0;
  // One turn is one pass: send what is missing, then wait for the mask. It ends with a full mask,
  // an error or a halt; there is no limit on passes.
  while (r == 0 && received != full) {
    for (uint16_t i = 0; i < packets; ++i) {
      if (received & (1u << i)) continue;
      const uint32_t off = static_cast<uint32_t>(i) * psize;
      const uint32_t n = count - off < psize ? count - off : psize;
      std::memcpy(d->data, bytes + off, n);
      Put32(d->header + PCP_kOffMask, 1u << i);
      Put16(d->header + PCP_kOffSequence, seq);
      // The field that held the time in the announcement holds the byte offset in a data packet.
      Put16(d->header + PCP_kOffTimeOrOffset, static_cast<uint16_t>(off));
      Throttle(data, OP_PACKET, 0);
      // The same block is refilled for the next packet and its completion code is read at once, so
      // this send has to be finished when it returns, unlike one made with GSPXHLP_kSendPosted.
      GSPXHLP_SendPacket(d, 0);
      if (d->ecb.completionCode != 0) PCP_DebugPrint("Send packet error: %x\n\r", d->ecb.completionCode);
    }
    PCP_tECB* m = nullptr;
    r = _PCP_WaitCompleted(control, &m);
    if (r != 0) break;
    if (m->ecb.completionCode != 0 || m->kind != PCP_kKindSpxReceive) {
      PCP_DebugPrint("_PCP_Send - Error in 'Get-Received-Mask' handshake: %xh\n\r",
                     m->ecb.completionCode);
      r = PCP_kHandshake;
    } else {
      // The reset comes before OP_MISS, so a loss reported in the same message is counted after
      // the old figures are cleared.
      if (Get16(m->header + PCP_kOffFlags) & PCP_kDynamicsChanged) Throttle(data, OP_RESET, 0);
      // Bits beyond the buffer's packets are no packets of ours.
      received = Get32(m->header + PCP_kOffMask) & full;
      if (received != full) {
        ++g.counters.resend_passes;
        PCP_DebugPrint("Resending some packets. mask: %lX, total: %lX, seq: %u\n\r",
                       static_cast<unsigned long>(received),
                       static_cast<unsigned long>(g.counters.resend_passes), seq);
        Throttle(data, OP_MISS, received);
      }
    }
    // The receive block listens again even after an error; otherwise the control handle would have
    // one receive fewer for each failure.
    Post(control, m);
  }
  if (r != 0) PCP_DebugPrint("_PCP_Send - Broke out of send loop with error %x\n\r", r);
  _PCP_ReturnECB(data, d);
  // Passes the result on, so that OP_END learns from this piece only if it succeeded.
  Throttle(data, OP_END, static_cast<uint32_t>(r));
  return r;
}

int16_t _PCP_Receive(PCP_tHandle* control, PCP_tHandle* data, uint8_t* dest, uint16_t wanted,
                     uint16_t* received_count, uint16_t* flags) {
  *received_count = 0;
  const uint16_t psize = data->data_size;
  PCP_tECB* p = nullptr;
  int16_t r = _PCP_WaitCompleted(control, &p);
  if (r != 0) return r;
  if (p->ecb.completionCode != 0 || p->kind != PCP_kKindSpxReceive) {
    PCP_DebugPrint("_PCP_Receive - Error in 'Prepare-to-Receive' handshake: %xh\n\r",
                   p->ecb.completionCode);
    Post(control, p);
    return PCP_kHandshake;
  }
  // The fields are copied out before the block is posted again, because a new message may
  // overwrite its header from then on.
  const uint16_t total = Get16(p->header + PCP_kOffTotal);
  const uint16_t count = Get16(p->header + PCP_kOffCount);
  const uint16_t seq = Get16(p->header + PCP_kOffSequence);
  const uint16_t per_packet = Get16(p->header + PCP_kOffTimeOrOffset);
  const uint32_t full = Get32(p->header + PCP_kOffMask);
  *flags = Get16(p->header + PCP_kOffFlags);
  Post(control, p);
  // A piece longer than asked for, of more than 32 packets, or whose mask does not match its
  // byte count is refused rather than cut: it would lose or misplace the sender's bytes.
  const uint32_t packets = psize ? (static_cast<uint32_t>(count) + psize - 1) / psize : 0;
  const uint32_t want_mask = packets >= 32 ? 0xFFFFFFFFu : ((1u << packets) - 1);
  if (count > wanted || psize == 0 || packets > PCP_kMaxPackets || count == 0 || full != want_mask) {
    PCP_DebugPrint("_PCP_Receive - Error in 'Prepare-to-Receive' handshake: %xh\n\r", 0);
    return PCP_kHandshake;
  }
  uint16_t timing;
  // A piece shorter than asked for is taken as the end of the sender's stream, and its packet
  // number comes from the announced total instead.
  if (count == wanted) {
    timing = static_cast<uint16_t>(wanted / psize);
  } else {
    timing = static_cast<uint16_t>(total / psize);
    PCP_DebugPrint("PCP_Receive  - Detected remote stream shutdown\n\r");
  }
  // Milliseconds for the whole piece, rounded up to ticks: 4 packets at 56 ms are 224 ms, which
  // gives 5 ticks.
  const uint16_t pass_ticks = static_cast<uint16_t>((per_packet * timing + 54) / 55);

  uint32_t got = 0;
  while (r == 0 && got != full) {
    const uint16_t start = Marker();
    while (got != full) {
      // All packets of a pass share one start mark, so the pass has one time limit however many
      // arrive. A limit of 0 is raised to one tick so that packets still get a chance to come in.
      PCP_tECB* b = _PCP_WaitCompletedFor(data, start, pass_ticks ? pass_ticks : 1);
      if (b == nullptr) break;
      if (b->ecb.completionCode != 0) {
        PCP_DebugPrint("_PCP_Receive - Error in data packet: %xh\n\r", b->ecb.completionCode);
      } else if (b->kind == PCP_kKindIpxReceive) {
        const uint16_t bseq = Get16(b->header + PCP_kOffSequence);
        const uint32_t bit = Get32(b->header + PCP_kOffMask);
        const uint16_t off = Get16(b->header + PCP_kOffTimeOrOffset);
        // A valid packet sets exactly one bit, and one that the announcement covers. The search
        // for the index relies on this: with no bit set it would not end.
        const bool one_bit = bit != 0 && (bit & (bit - 1)) == 0 && (bit & full);
        uint32_t index = 0;
        while (one_bit && !(bit & (1u << index))) ++index;
        if (bseq != seq) {
          ++g.counters.out_of_sequence;
          PCP_DebugPrint("Packet out of sequence: %lX\n\r",
                         static_cast<unsigned long>(g.counters.out_of_sequence));
        } else if (!one_bit || off != index * psize) {
          // Not a packet of this buffer's layout: dropped like a stray.
          ++g.counters.out_of_sequence;
        } else if (got & bit) {
          ++g.counters.duplicates;
          PCP_DebugPrint("Packet not needed: %lX\n\r", static_cast<unsigned long>(g.counters.duplicates));
        } else {
          // Without a destination the packets are still acknowledged in the mask, but their bytes
          // are dropped.
          if (dest != nullptr) {
            uint32_t n = psize;
            // The last packet is cut to the piece: with 1000 bytes and an offset of 512, 488 are
            // copied.
            if (off + n > count) n = count - off;
            std::memcpy(dest + off, b->data, n);
          }
          got |= bit;
        }
      }
      // Good, stray and failed blocks alike go back to listening, and only after the copy, since
      // the next packet may overwrite the data.
      Post(data, b);
    }
    if (got != full) {
      ++g.counters.incomplete_passes;
      PCP_DebugPrint("Received packets mask: %lX, total: %lX, seq:%u\n\r", static_cast<unsigned long>(got),
                     static_cast<unsigned long>(g.counters.incomplete_passes), seq);
      if (g.counters.out_of_sequence || g.counters.duplicates) {
        PCP_DebugPrint("  Total out of sequence: %lX, total duplicates: %lX\n\r",
                       static_cast<unsigned long>(g.counters.out_of_sequence),
                       static_cast<unsigned long>(g.counters.duplicates));
      }
    }
    // The mask is sent after every pass, full or not, because the sender waits for it before it
    // resends or finishes.
    PCP_tECB* m = _PCP_GetFreeECB(control);
    if (m == nullptr) return PCP_kHaltedCode;
    _PCP_FormatECBs(control, m, PCP_kKindSpxSend);
    Put32(m->header + PCP_kOffMask, got);
    if (control->flags & PCP_kDynamicsChanged) {
      PCP_DebugPrint("Sending 'Network dynamics change' message to pump\n\r");
      // Cleared as it is put into the message, so one change is reported to the sender once.
      control->flags &= static_cast<uint16_t>(~PCP_kDynamicsChanged);
      Put16(m->header + PCP_kOffFlags, PCP_kDynamicsChanged);
    }
    GSPXHLP_SendSeqPacket(control->spx_connection, m);
    PCP_tECB* done = nullptr;
    r = _PCP_WaitCompleted(control, &done);
    if (r != 0) break;
    if (done->ecb.completionCode != 0) {
      PCP_DebugPrint("_PCP_Receive - Error in 'Get-Received-Mask' handshake: %xh\n\r",
                     done->ecb.completionCode);
      r = PCP_kHandshake;
    }
    // Post sorts the block by its kind: the completed send goes to the free list, while a receive
    // would listen again.
    Post(control, done);
  }
  *received_count = count;
  return r;
}

int16_t _PCP_SendBuffer(const PCP_tTransfer* t, uint16_t flags, const uint8_t* data, uint32_t count) {
  PCP_tHandle* c = _PCP_FindHandle(t->control);
  PCP_tHandle* d = _PCP_FindHandle(t->data);
  if (c == nullptr || d == nullptr) return PCP_kNoHandle;
  // A piece fits both the 32-bit mask and PCP_kMaxPiece, which must itself fit the 16-bit count of
  // _PCP_Send.
  uint32_t piece = static_cast<uint32_t>(PCP_kMaxPackets) * d->data_size;
  if (piece > PCP_kMaxPiece) piece = PCP_kMaxPiece;
  // Both handles are held for the whole buffer, so freeing one during a wait halts the transfer
  // but keeps the memory until Leave.
  Enter(c);
  Enter(d);
  int16_t r = 0;
  uint32_t done = 0;
  // Runs at least once, so an empty buffer reaches _PCP_Send and gets its PCP_kHandshake instead
  // of a silent success.
  do {
    const uint32_t n = count - done < piece ? count - done : piece;
    r = _PCP_Send(c, d, t->peer, flags, data + done, static_cast<uint16_t>(n));
    done += n;
  } while (r == 0 && done < count);
  Leave(d);
  Leave(c);
  return r;
}

int16_t _PCP_ReceiveBuffer(const PCP_tTransfer* t, uint16_t* flags, uint8_t* dest, uint32_t count,
                           uint32_t* total) {
  *total = 0;
  *flags = 0;
  PCP_tHandle* c = _PCP_FindHandle(t->control);
  PCP_tHandle* d = _PCP_FindHandle(t->data);
  if (c == nullptr || d == nullptr) return PCP_kNoHandle;
  Enter(c);
  Enter(d);
  int16_t r = 0;
  // A count of 0 returns 0 at once without waiting for an announcement. The caller's flags are
  // those of the last piece announced.
  while (r == 0 && *total < count) {
    const uint32_t ask = count - *total < PCP_kMaxPiece ? count - *total : PCP_kMaxPiece;
    uint16_t got = 0;
    r = _PCP_Receive(c, d, dest ? dest + *total : nullptr, static_cast<uint16_t>(ask), &got, flags);
    if (r != 0) break;
    *total += got;
    // A short piece ends the buffer without an error, so callers must compare `total` with what
    // they asked for.
    if (got < ask) break;
  }
  Leave(d);
  Leave(c);
  return r;
}

// --- Test ---------------------------------------------------------------------------------------------

namespace {

struct TestBlock {
  PCP_tTransfer t;
  int16_t repeat;
  int16_t count;
};
static_assert(sizeof(TestBlock) == 36);

// Owns the block it is given and frees it at the end. The count is read as unsigned, so -1 means
// 65535 bytes. The first failed send, or no memory for the filler, ends the run early.
void TestThread(void* arg) {
  auto* b = static_cast<TestBlock*>(arg);
  PCP_DebugPrint("_PCP_TestThread - Beginning transfer\n\r");
  const uint32_t n = static_cast<uint16_t>(b->count);
  auto* filler = static_cast<uint8_t*>(PMP_Alloc(n ? n : 1));
  for (int16_t i = 0; filler && i < b->repeat; ++i) {
    if (_PCP_SendBuffer(&b->t, 0, filler, n) != 0) break;
  }
  PCP_DebugPrint("_PCP_TestThread - Done transfer\n\r");
  PMP_Free(filler);
  PMP_Free(b);
}

}  // namespace

int16_t PCP_rStartRemoteTestThread(const PCP_tTransfer* t, int16_t repeat, int16_t count) {
  auto* b = static_cast<TestBlock*>(PMP_Alloc(sizeof(TestBlock)));
  if (b == nullptr) return PCP_kNoTestThread;
  // The transfer is copied because the thread may still run after the caller's record is gone.
  b->t = *t;
  b->repeat = repeat;
  b->count = count;
  // Once the thread exists the block belongs to it; it is freed here only if the start failed.
  if (OS_CreateThread(&TestThread, 512, b) == 0) {
    PMP_Free(b);
    return PCP_kNoTestThread;
  }
  return 0;
}

KV_PROGRAM_END
