// The marshalling buffer of one RPC message, the call context that tracks the blocks decoders
// hand out, room reservation for encoders, and the run time's tagged allocator.
//
// Ownership: the caller owns the RPC_tBuffer record itself. Its data belongs to the run time
// when `owned` is 1 (it may grow and free it) and to the caller when `owned` is 0 (it never
// grows; a reservation that does not fit fails). Blocks that decoders allocate for
// out-parameters are registered in the call context: after release mode 1 they belong to the
// caller (freed with RPC_Free), after a failure mode the run time has freed them.
//
// Positions inside a message being built are kept as offsets from `data` (RPC_MarkLength),
// never as pointers, because a reservation may move the data.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Types -----------------------------------------------------------------------------------

// One entry of the call context's pointer table (kept for the trace and server paths; every
// call of the system attaches its context with no entries).
struct RPC_tPtrEntry {
  void* assoc;       // the associated pointer, handed to the trace hook
  void* pointer;
  uint16_t index;    // the entry's own 1-based index
  uint16_t flags;    // RPC_kPtr... bits
};

constexpr uint16_t RPC_kPtrFreeOnFail = 0x0001;  // release mode -1 frees the pointer
constexpr uint16_t RPC_kPtrKept = 0x0002;        // cleared (with RPC_kPtrTrace) by mode -4
constexpr uint16_t RPC_kPtrSeen = 0x0004;        // set by RPC_RegisterAllocation(k)
constexpr uint16_t RPC_kPtrTrace = 0x0008;       // without Seen: reported to RPC_TraceHook

// One per call; all fields zero at creation. Allocated with the tag "INTERNAL".
struct RPC_tCallContext {
  RPC_tPtrEntry* ptrs;    // pointer table of nptrs entries, null when nptrs is 0
  int16_t nptrs;
  void** allocs;          // blocks decoded for out-parameters, freed when a call fails
  int16_t alloc_capacity;
  int16_t alloc_count;
};

// One per message being built or read.
struct RPC_tBuffer {
  uint8_t* data;
  uint16_t size;     // decoding: message bytes; encoding: bytes allocated; after an encoder
                     // has finished: the encoded length
  uint16_t limit;    // the largest size the buffer may grow to, 0 for no limit
  uint16_t owned;    // 1: the run time allocated `data`; 0: it is the caller's
  uint16_t mode;     // RPC_kMode... bits
  RPC_tCallContext* context;  // or null
};

constexpr uint16_t RPC_kModeRepair = 0x0001;     // repair an inconsistent data/size pair
constexpr uint16_t RPC_kModeRunTime = 0x0002;    // the run time may allocate the data and frees
                                                 // what it allocated
constexpr uint16_t RPC_kModeServerRequest = 0x0004;  // a server call record's request buffer
constexpr uint16_t RPC_kModeClientCall = RPC_kModeRepair | RPC_kModeRunTime;  // mode 3

// Release modes of RPC_ReleaseCall.
constexpr int16_t RPC_kReleaseSucceeded = 1;     // decoded blocks stay with the caller
constexpr int16_t RPC_kReleaseEnd = 0;           // frees the context itself
constexpr int16_t RPC_kReleaseFailed = -1;       // frees every decoded block
constexpr int16_t RPC_kReleaseEncodeFailed = -2; // frees the run time's message data
constexpr int16_t RPC_kReleaseDecodeFailed = -3; // frees every decoded block
constexpr int16_t RPC_kReleaseServerKeep = -4;   // server: keep the decoded arguments

// Allocation tags: they document ownership and have no effect.
inline constexpr char RPC_kTagInternal[] = "INTERNAL";    // contexts, tables, address buffers
inline constexpr char RPC_kTagBuffer[] = "BUFFER";        // message data
inline constexpr char RPC_kTagUserData[] = "USER_DATA";   // blocks handed to callers

constexpr int16_t RPC_kAllocTableStep = 16;      // the decoded-allocation table grows by this

// --- Buffer and call context -----------------------------------------------------------------

// Empty when data is null or size 0 (data null, size 0, limit stored as given); otherwise
// limit becomes size when it is 0 or above size. owned becomes 0; the context is not touched.
void RPC_InitBuffer(RPC_tBuffer* buffer, uint8_t* data, uint16_t size, uint16_t limit,
                    uint16_t mode);
// 302 unless the buffer exists, has data and a size above 0.
int16_t RPC_CheckBuffer(const RPC_tBuffer* buffer);
// Mode bit 0 clear: 1 when data and size disagree. Bit 0 set: such a pair becomes empty.
// Then mode bit 1 is set for an empty buffer and cleared otherwise, and 0 is returned.
int16_t RPC_CheckBufferState(RPC_tBuffer* buffer);
// Clears the context pointer and attaches a new context (302 for a null buffer).
int16_t RPC_InitCall(RPC_tBuffer* buffer, uint16_t limit, int16_t nptrs);
// 302 when a context is attached; else a zeroed context (306 when memory is short) with
// nptrs zeroed pointer entries, and the buffer re-initialised with the new limit.
int16_t RPC_AttachCallContext(RPC_tBuffer* buffer, uint16_t limit, int16_t nptrs);
// Frees what the call holds, by release mode (RPC_kRelease...); other modes do nothing.
void RPC_ReleaseCall(RPC_tBuffer* buffer, int16_t mode);
// Index 0: registers a decoded block so that a failed call frees it (-1 when the table
// cannot grow; the blocks already registered stay). Index k in 1..nptrs: sets the seen flag
// of pointer entry k when it holds this pointer and index k, else -1.
int16_t RPC_RegisterAllocation(RPC_tBuffer* buffer, int16_t index, void* pointer);

// --- Room for encoders -----------------------------------------------------------------------

// Makes at least `need` bytes available at *cursor, allocating or enlarging run-time data
// (in steps of `hint`); a caller's data never grows. A null *cursor stands for the start of
// the data and is pointed there. Returns 0, or -1 when the room cannot be had (callers
// report 306). need and hint below 0 count as 0.
int16_t RPC_Reserve(RPC_tBuffer* buffer, uint8_t** cursor, int16_t need, int16_t hint);
// With *cursor on the length byte of a constructed element: returns its offset from the
// data and steps over it.
uint16_t RPC_MarkLength(const RPC_tBuffer* buffer, uint8_t** cursor);
// Stores the number of content bytes between the mark and the cursor in the byte at the
// mark; 1 without storing when that number is above 255 (callers report 303).
int16_t RPC_PatchLength(RPC_tBuffer* buffer, const uint8_t* cursor, uint16_t mark);
// *pointer plus n.
uint8_t* RPC_Advance(uint8_t* const* pointer, uint16_t n);

// --- Allocation and hooks --------------------------------------------------------------------

// count zero-filled bytes, or null when memory is short.
void* RPC_Alloc(uint32_t count, const char* tag);
// Resizes a block (null: allocates); bytes gained are zero-filled. Null when memory is short,
// the old block then stays valid.
void* RPC_Realloc(void* pointer, uint32_t count, const char* tag);
void RPC_Free(void* pointer, const char* tag);
// Called by every pointer decoder with the address of its out-parameter and the pointee's
// type text, e.g. "(JBM_tRtnCode *)". Does nothing.
void RPC_TypeHook(void* out_address, const char* type_text);
// Release mode 1 reports flagged pointer entries here. Does nothing.
void RPC_TraceHook(void* pointer, void* assoc);

// --- For tests: allocation faults and accounting (per machine) --------------------------------

// The next `n` allocations succeed and every later one fails; -1 (the default) never fails.
void RPC_FailAllocationsAfter(int32_t n);
// Blocks of RPC_Alloc/RPC_Realloc not yet freed, on this machine.
int32_t RPC_LiveBlocks();

KV_PROGRAM_END
