// The packet transfer: buffers of up to 16384 bytes carried as at most 32 IPX datagrams, with
// a Prepare-to-Receive and selective Get-Received-Mask acknowledgements on an SPX connection
// between the same two parties, and a per-handle throttle that slows the sender after losses.
//
// Handles travel on the wire as opaque 32-bit ids (high half 0x5043) that are only ever looked
// up in the module's handle list; a pointer never crosses the wire.
//
// One piece, sender's view (receiver's mirrors it):
//
//   idle ──Prepare-to-Receive sent (SPX)──► sending: every packet whose bit is not yet in the
//     received mask goes out (IPX, back to back, throttled) ──► waiting for the mask (SPX)
//     ──mask full──► idle;  ──mask not full──► sending (the missing packets only)
//   Any failed wait (halt, SPX failure) ends the piece with its code.
//
// Lifetime of a handle: _PCP_AllocHandle ──► listed (magic 0xFADE) ──_PCP_FreeHandle──►
// unlisted, halted; freed at once when no thread uses it, else by the last user as it leaves
// (so that a waiter never touches freed memory).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ipx/pcp_ecb.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Result codes (module 0x04) ---------------------------------------------------------------
constexpr int16_t PCP_kNoMemory = 1025;
constexpr int16_t PCP_kNoSocket = 1056;
constexpr int16_t PCP_kNoHandle = 1058;
constexpr int16_t PCP_kNotConnection = 1059;
constexpr int16_t PCP_kConnFailed = 1060;
constexpr int16_t PCP_kHandshake = 1071;
constexpr int16_t PCP_kHaltedCode = 1072;
constexpr int16_t PCP_kNoTestThread = 17;

// --- Figures ------------------------------------------------------------------------------------
constexpr uint16_t PCP_kVersion = 0x0120;
constexpr uint16_t PCP_kMaxPackets = 32;
constexpr uint32_t PCP_kMaxPiece = 16384;
constexpr uint16_t PCP_kHandleIdHigh = 0x5043;
constexpr int16_t PCP_kMaxBlocks = 64;          // block counts of 400 are 1 .. 64
constexpr int16_t PCP_kMaxDataSize = 1024;      // data sizes of 400 are 0 .. 1024

// Stream flags of a piece.
constexpr uint16_t PCP_kEndOfStream = 1;
constexpr uint16_t PCP_kNotStreamData = 2;

// --- The header fragment (58 bytes; PCP fields little-endian from offset 42) ---------------------
constexpr size_t PCP_kOffVersion = 42;
constexpr size_t PCP_kOffTotal = 44;
constexpr size_t PCP_kOffCount = 46;
constexpr size_t PCP_kOffSequence = 48;
constexpr size_t PCP_kOffTimeOrOffset = 50;
constexpr size_t PCP_kOffMask = 52;
constexpr size_t PCP_kOffFlags = 56;
static_assert(PCP_kOffFlags + 2 == PCP_kHeaderBytes);

// --- The transfer descriptor (32 bytes on the wire as SEQ{u32, u32, chars 12, chars 12}) --------
struct PCP_tTransfer {
  uint32_t control;          // id of the SPX handle
  uint32_t data;             // id of the IPX handle
  uint8_t peer[12];          // where data packets go
  uint8_t second[12];        // carried, not used
};
static_assert(sizeof(PCP_tTransfer) == 32);

// Throttle operations.
enum PCP_tThrottleOp { OP_START, OP_PACKET, OP_MISS, OP_RESET, OP_END };

// The throttle's table: packets between pauses and the pause in ms, per level.
struct PCP_tLevel {
  uint16_t packets;
  uint16_t pause_ms;
};
const PCP_tLevel& PCP_ThrottleLevel(uint16_t level);

// Diagnostic counters (never reset).
struct PCP_tCounters {
  uint32_t out_of_sequence;
  uint32_t duplicates;
  uint32_t incomplete_passes;
  uint32_t resend_passes;
};
const PCP_tCounters& PCP_Counters();

// --- Handles --------------------------------------------------------------------------------------
// `socket` in/out: the socket word (wire byte order in memory). A non-zero word in names a
// transfer socket this pump opened itself, which is closed first; any other is left alone.
// Block counts outside 1 .. 64 and data sizes outside 0 .. 1024 are refused with 1025.
int16_t _PCP_AllocHandle(int16_t blocks, int16_t data_size, uint16_t* socket, uint32_t* id);
// The pump's own station handle on the fixed socket `socket` (1056 when it is taken).
int16_t _PCP_AllocStationHandle(int16_t blocks, int16_t data_size, uint16_t socket, uint32_t* id);
int16_t _PCP_FreeHandle(uint32_t id);
int16_t PCP_Halt(uint32_t id);
void _PCP_FreeAllHandles();
// The listed handle of an id, or null.
PCP_tHandle* _PCP_FindHandle(uint32_t id);
uint32_t _PCP_HandleId(const PCP_tHandle* h);

// --- Blocks ---------------------------------------------------------------------------------------
int16_t _PCP_SubmitECBs(PCP_tHandle* h, int16_t kind, int16_t count);
// A free block (null once the handle is halted while none is free).
PCP_tECB* _PCP_GetFreeECB(PCP_tHandle* h);
void _PCP_ReturnECB(PCP_tHandle* h, PCP_tECB* block);
int16_t _PCP_FormatECBs(PCP_tHandle* h, PCP_tECB* block, uint16_t kind);
int16_t _PCP_WaitCompleted(PCP_tHandle* h, PCP_tECB** out);
PCP_tECB* _PCP_WaitCompletedFor(PCP_tHandle* h, uint16_t start_mark, uint16_t ticks);

// --- Connection -------------------------------------------------------------------------------------
int16_t _PCP_WaitForConnection(uint32_t id);
int16_t _PCP_AbortSPXConn(uint32_t id);
int16_t _PCP_SubmitECBsById(uint32_t id, int16_t kind, int16_t count);

// --- Transfer -----------------------------------------------------------------------------------------
int16_t _PCP_SendBuffer(const PCP_tTransfer* t, uint16_t flags, const uint8_t* data, uint32_t count);
int16_t _PCP_ReceiveBuffer(const PCP_tTransfer* t, uint16_t* flags, uint8_t* dest, uint32_t count,
                           uint32_t* total);
int16_t _PCP_Send(PCP_tHandle* control, PCP_tHandle* data, const uint8_t* peer, uint16_t flags,
                  const uint8_t* bytes, uint16_t count);
int16_t _PCP_Receive(PCP_tHandle* control, PCP_tHandle* data, uint8_t* dest, uint16_t wanted,
                     uint16_t* received, uint16_t* flags);
uint16_t Throttle(PCP_tHandle* h, PCP_tThrottleOp op, uint32_t arg);
int AdjustDelay(PCP_tThrottle* t, int direction);

// --- Test ---------------------------------------------------------------------------------------------
int16_t PCP_rStartRemoteTestThread(const PCP_tTransfer* t, int16_t repeat, int16_t count);

// --- Diagnostics --------------------------------------------------------------------------------------
void PCP_SetTrace(uint32_t on);
// The SPX watchdog of connections (on unless the pump was started with -w).
void PCP_SetWatchdog(bool on);
bool PCP_WatchdogOn();
// The front end's request to reset the throttle data (the DOS console's R command): the next
// throttle step of any handle starts from level 0 and clears the flag.
void PCP_RequestThrottleReset();
bool PCP_ThrottleResetRequested();
void PCP_DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Test seam: every line PCP_DebugPrint writes while tracing also goes here.
void PCP_SetDebugSink(void (*sink)(const char* line));

KV_PROGRAM_END
