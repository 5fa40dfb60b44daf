// Stream buffers: a ring of chunks with one cursor per end between an engine task and the
// stream pump thread, which moves the bytes between the ring and the packet transfer. A
// backup stream runs from the engine's writer end (0) to the network; a restore or compare
// stream from the network into end 0 and on to the engine's reader end (2).
//
// Streams and ends travel on the wire as opaque 32-bit ids (streams 0x5354nnnn, ends
// 0x4E000000 | nnnn << 2 | index) looked up in the module's list; a pointer never crosses the
// wire, and a destroyed stream's ids find nothing (2592).
//
// End states: not yet opened (flag 1) ──STM_OpenEnd──► open (flag 2) ──STM_CloseEnd──► closed.
// Destroying a stream whose pump thread still runs halts the transfer, takes the stream off
// the list and closes its ends; the thread frees the memory as it leaves.
#pragma once

#include <cstdint>

#include "common/util/lst.h"
#include "platform/sys/program.h"
#include "pump/pcp_xfer.h"

KV_PROGRAM_BEGIN

// --- Result codes (module 0x0A) ----------------------------------------------------------------
constexpr int16_t STM_kNoMemory = 2561;
constexpr int16_t STM_kNotStream = 2592;
constexpr int16_t STM_kEndOpen = 2593;
constexpr int16_t STM_kAlreadyOpen = 2594;
constexpr int16_t STM_kWouldBlock = 2595;
constexpr int16_t STM_kReserved = 2596;
constexpr int16_t STM_kNoReservation = 2597;
constexpr int16_t STM_kShortEnd = 2598;
constexpr int16_t STM_kEnded = 2599;
constexpr int16_t STM_kOverCommit = 2600;
constexpr int16_t STM_kPastChunk = 2606;

// End flags and request flags.
constexpr uint16_t STM_kNotOpened = 1;
constexpr uint16_t STM_kOpen = 2;
constexpr uint16_t STM_kReserving = 4;
constexpr uint16_t STM_kEOF = 0x10;
constexpr uint16_t STM_kReqBlock = 1;
constexpr uint16_t STM_kReqRestOfChunk = 2;

// Notification events.
constexpr uint16_t STM_kEvEOF = 1;
constexpr uint16_t STM_kEvError = 2;
constexpr uint16_t STM_kEvDestroyed = 8;

constexpr uint16_t STM_kMagic = 0xDEAD;
constexpr uint16_t STM_kPumpStackWords = 512;

struct STM_tStream;

struct STM_tChunk {
  uint8_t* data;
  uint16_t size;
  uint16_t state;          // kind of the last end that finished it; 2 = free for the writer
  STM_tChunk* next;        // the last chunk's next is the first
};

struct STM_tEnd {
  uint16_t kind;
  uint16_t position;
  STM_tChunk* chunk;
  uint16_t magic;
  uint16_t flags;
  uint16_t reserved;
  uint16_t wanted;
  int16_t sem;
  STM_tEnd* producer;
  STM_tEnd* consumer;
  STM_tStream* stream;
  PCP_tTransfer transfer;
  int16_t pump_thread;
  uint32_t piece_limit;
};

using STM_tCallback = int (*)(STM_tStream* stream, uint16_t event, uint32_t user);

struct STM_tNotify {
  STM_tCallback callback;
  uint32_t user;
  uint16_t mask;
  STM_tNotify* next;
};

struct STM_tStream {
  LST_tNode links;
  uint16_t magic;
  uint16_t error;
  STM_tNotify* notify;
  STM_tChunk* first;
  STM_tEnd ends[3];
  uint32_t id;
  bool destroyed;          // off the list; the pump thread frees it as it leaves
};

// --- Objects ------------------------------------------------------------------------------------
int16_t STM_CreateObject(STM_tStream** out, int16_t min_chunks, int16_t chunks, uint16_t size);
int16_t _STM_CreateForRPC(STM_tStream** out, uint16_t* size);
int16_t STM_DestroyObject(STM_tStream* s);
int16_t STM_Destroy(STM_tStream* s);
void STM_DestroyAll();
int16_t _STM_FindStream(const STM_tStream* s);
// Lookups of wire ids (null when not listed or not open).
STM_tStream* STM_FindStreamId(uint32_t id);
STM_tEnd* STM_FindEndId(uint32_t id);
uint32_t STM_EndId(const STM_tEnd* e);

// --- Ends ---------------------------------------------------------------------------------------
int16_t STM_OpenEnd(STM_tStream* s, STM_tEnd** out, uint16_t index);
int16_t STM_CloseEnd(STM_tEnd* e);
int16_t STM_Request(STM_tEnd* e, uint16_t flags, uint16_t* size, uint8_t** ptr);
int16_t STM_Commit(STM_tEnd* e, uint16_t count);
int16_t STM_SetEOF(STM_tEnd* e);
int16_t STM_SetError(STM_tEnd* e, uint16_t code);
int16_t STM_AddCallback(STM_tStream* s, uint16_t mask, STM_tCallback cb, uint32_t user);
int _STM_Notify(STM_tStream* s, uint16_t event);

// --- Remote procedures' implementations -------------------------------------------------------------
// direction 0 or 2 (else 2592); size in/out: the piece limit (a power of two, 512 .. 16384).
int16_t _STM_rCreateStream(int16_t direction, const PCP_tTransfer* t, uint32_t* stream,
                           uint32_t* end, uint32_t* size);
int16_t _STM_rDestroyStream(uint32_t stream);
int16_t _STM_rIsEmpty(uint32_t stream, char* empty);

KV_PROGRAM_END
