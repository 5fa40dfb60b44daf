// The console build's station handle: one IPX socket with a pool of equal request blocks on
// the free, posted and completed lists of common/ipx/pcp_ecb.h. Only the two IPX kinds are
// served here: 2 (receive) and 4 (send).
//
// A block is always on the handle's list of all blocks and on exactly one of free (this
// module's), posted (IPX's) or completed (waiting for the listener). Halting (PCP_kHalted)
// ends the listener; closing (PCP_kClosing) keeps the event service routine away while the
// blocks are cancelled and freed.
#pragma once

#include <cstdint>

#include "common/ipx/pcp_ecb.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

constexpr int16_t PCP_kNoMemory = 1025;
constexpr int16_t PCP_kSocketFailed = 1056;
constexpr int16_t PCP_kNoSuchHandle = 1058;
constexpr int16_t PCP_kHaltedCode = 1072;

// Makes a handle of `count` blocks of `data_size` data bytes on the socket *socket (closed
// first when not 0; the socket as opened is written back). 0, 1025 or 1056; *out is null on
// every failure.
int16_t _PCP_AllocHandle(uint16_t count, uint16_t data_size, uint16_t* socket, PCP_tHandle** out);
// Unlinks and destroys a listed handle; 1058 for anything else.
int16_t _PCP_FreeHandle(PCP_tHandle* handle);
// Halts every handle, yields 20 times so that waiting threads leave, then destroys them all.
void _PCP_FreeAllHandles();
bool _PCP_IsHandle(const PCP_tHandle* handle);

// The first free block, cleared (ECB and header; the data keeps its bytes), yielding until one
// is there. _PCP_TryFreeECB gives null at once when there is none.
PCP_tECB* _PCP_GetFreeECB(PCP_tHandle* handle);
PCP_tECB* _PCP_TryFreeECB(PCP_tHandle* handle);
void _PCP_ReturnECB(PCP_tHandle* handle, PCP_tECB* block);
// The first completed block, or null.
PCP_tECB* _PCP_TakeCompleted(PCP_tHandle* handle);

// Kinds 2 and 4: the handle's socket, the header fragment and a data fragment of the handle's
// data size (none when 0), packet type 4, version word 0x0120. Other kinds: the block is left
// as it is and 1 returned.
int16_t _PCP_FormatECBs(PCP_tHandle* handle, PCP_tECB* block, uint16_t kind);
// `count` times: a free block, formatted and posted (kind 2 listens, kind 4 sends). 0.
int16_t _PCP_SubmitECBs(PCP_tHandle* handle, uint16_t kind, uint16_t count);

KV_PROGRAM_END
