// Job, operation, alert, device, pump and template procedures (500 to 543): stubs of the
// pattern in tsi_stub.h, bound with flags 12 to the connection ADM_OpenConn opened.
//
// Elements after the call and reply headers:
//   528 ADM_GetSrvrTime   request: none     reply: s16 result; u32 time
#pragma once

#include <cstdint>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_call.h"
#include "common/rpc/rpc_header.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

constexpr int16_t ADM_kProcGetSrvrTime = 528;

// --- Stubs -----------------------------------------------------------------------------------

// The Tape Server's clock in seconds since 1 January 1970, into *time. Returns the server's
// result, or 0x8000 | the call routine's code.
int16_t ADM_GetSrvrTime(NL_tConnId* conn, uint32_t* time);

// --- The stubs' parts ------------------------------------------------------------------------

struct ADM_GetSrvrTimeArgs {
  uint32_t* time;
  int16_t* result;
};
int16_t ADM_GetSrvrTimeRequest(RPC_tBuffer* buffer, const RPC_tCallHeader* header);
int16_t ADM_GetSrvrTimeReply(RPC_tBuffer* buffer, RPC_tReplyHeader* header, int16_t* result,
                             uint32_t* time);
int16_t ADM_GetSrvrTimeEncWrap(RPC_tBuffer* buffer, RPC_tCallHeader header, void* args);
int16_t ADM_GetSrvrTimeDecWrap(RPC_tBuffer* buffer, RPC_tReplyHeader* header, void* args);

KV_PROGRAM_END
