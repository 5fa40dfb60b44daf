// The client stubs of the transfer procedures 400 to 405 and the stream procedures 4096 to
// 4098 (elements in pcp_procs.h), for the Tape Server's side of a transfer: each takes the
// pump's address and makes a one-call connection. Each returns the procedure's result, or the
// call routine's code with bit 15 set when the call itself failed.
#pragma once

#include <cstdint>

#include "common/rpc/rpc_call.h"
#include "platform/sys/program.h"
#include "pump/pcp_xfer.h"

KV_PROGRAM_BEGIN

int16_t rPCP_AllocHandle(RPC_tAddrDesc pump, int16_t blocks, int16_t data_size, uint16_t* socket,
                         uint32_t* handle);
int16_t rPCP_SubmitECBs(RPC_tAddrDesc pump, uint32_t handle, int16_t kind, int16_t count);
int16_t rPCP_WaitForConnection(RPC_tAddrDesc pump, uint32_t handle);
int16_t rPCP_FreeHandle(RPC_tAddrDesc pump, uint32_t handle);
int16_t rPCP_AbortSPXConn(RPC_tAddrDesc pump, uint32_t handle);
int16_t rPCP_StartRemoteTestThread(RPC_tAddrDesc pump, const PCP_tTransfer* t, int16_t repeat,
                                   int16_t count);
int16_t rSTM_CreateStream(RPC_tAddrDesc pump, int16_t direction, const PCP_tTransfer* t,
                          uint32_t* stream, uint32_t* end, uint32_t* size);
int16_t rSTM_DestroyStream(RPC_tAddrDesc pump, uint32_t stream);
int16_t rSTM_IsEmpty(RPC_tAddrDesc pump, uint32_t stream, char* empty);

KV_PROGRAM_END
