// The console's connection to a Tape Server: procedures 0 (ADM_OpenConn) and 1
// (ADM_CloseConn), stubs of the pattern in tsi_stub.h with their own binding.
//
// Elements after the call and reply headers:
//   0 ADM_OpenConn    request: none     reply: s16 result
//   1 ADM_CloseConn   request: none     reply: s16 result
#pragma once

#include <cstdint>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_call.h"
#include "common/rpc/rpc_header.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

constexpr int16_t ADM_kProcOpenConn = 0;
constexpr int16_t ADM_kProcCloseConn = 1;

// --- Stubs -----------------------------------------------------------------------------------

// Opens a connection to the Tape Server at `address` (bind flags 10: by address, kept) and
// asks the server to accept it. *conn is set to -1 first, then receives the new endpoint's id;
// the call never closes the connection. Returns the server's result (0 when it accepts), or
// 0x8000 | the call routine's code (112 when the endpoint could not be opened or connected).
int16_t ADM_OpenConn(RPC_tAddrDesc address, NL_tConnId* conn);
// Tells the server that the console leaves, then closes the connection *conn (bind flags 4),
// also when the exchange failed (111 when closing fails). *conn is not changed: the caller
// sets it to -1.
int16_t ADM_CloseConn(NL_tConnId* conn);

// --- The stubs' parts ------------------------------------------------------------------------

struct ADM_OpenConnArgs {
  int16_t* result;
};
int16_t ADM_OpenConnRequest(RPC_tBuffer* buffer, const RPC_tCallHeader* header);
int16_t ADM_OpenConnReply(RPC_tBuffer* buffer, RPC_tReplyHeader* header, int16_t* result);
int16_t ADM_OpenConnEncWrap(RPC_tBuffer* buffer, RPC_tCallHeader header, void* args);
int16_t ADM_OpenConnDecWrap(RPC_tBuffer* buffer, RPC_tReplyHeader* header, void* args);

struct ADM_CloseConnArgs {
  int16_t* result;
};
int16_t ADM_CloseConnRequest(RPC_tBuffer* buffer, const RPC_tCallHeader* header);
int16_t ADM_CloseConnReply(RPC_tBuffer* buffer, RPC_tReplyHeader* header, int16_t* result);
int16_t ADM_CloseConnEncWrap(RPC_tBuffer* buffer, RPC_tCallHeader header, void* args);
int16_t ADM_CloseConnDecWrap(RPC_tBuffer* buffer, RPC_tReplyHeader* header, void* args);

KV_PROGRAM_END
