// The transfer procedures 400 to 405 and the stream procedures 4096 to 4098 as the server
// serves them (one-call connections; dispatcher table in rpcs_table.cpp). Elements (described
// for the coder in pmp_desc.h):
//
//   400 _PCP_AllocHandle        s16 blocks, s16 data size, u16 socket  -> s16, u16 socket, u32 handle
//   401 _PCP_SubmitECBs         u32 handle, s16 kind, s16 count        -> s16 (always 0)
//   402 _PCP_WaitForConnection  u32 handle                             -> s16
//   403 _PCP_FreeHandle         u32 handle                             -> s16
//   404 _PCP_AbortSPXConn       u32 handle                             -> s16 (always 0)
//   405 PCP_rStartRemoteTestThread  SEQ{u32, u32, chars 12, chars 12}, s16 repeat, s16 bytes -> s16
//   4096 _STM_rCreateStream     s16 direction, SEQ{transfer}, u32 size -> s16, u32 stream, u32 end, u32 size
//   4097 _STM_rDestroyStream    u32 stream                             -> s16
//   4098 _STM_rIsEmpty          u32 stream                             -> s16, IA5 x1 (1 empty, 0 not)
//
// Handles, streams and ends are the opaque ids of pcp_xfer.h and stm_stream.h.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"
#include "pump/rpcs_server.h"

KV_PROGRAM_BEGIN

constexpr int16_t PCP_kProcAllocHandle = 400;
constexpr int16_t PCP_kProcSubmitECBs = 401;
constexpr int16_t PCP_kProcWaitForConnection = 402;
constexpr int16_t PCP_kProcFreeHandle = 403;
constexpr int16_t PCP_kProcAbortSPXConn = 404;
constexpr int16_t PCP_kProcStartTestThread = 405;
constexpr int16_t STM_kProcCreateStream = 4096;
constexpr int16_t STM_kProcDestroyStream = 4097;
constexpr int16_t STM_kProcIsEmpty = 4098;

int16_t PCPS_AllocHandle(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PCPS_SubmitECBs(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PCPS_WaitForConnection(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PCPS_FreeHandle(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PCPS_AbortSPXConn(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PCPS_StartTestThread(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t STMS_CreateStream(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t STMS_DestroyStream(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t STMS_IsEmpty(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);

// The request decoder of a procedure alone, over a received message (for the fuzz target): its
// codec result, or RPCS_kNoSuchProcedure; the call is released (failed) afterwards.
int16_t PCPS_DecodeRequest(int16_t procedure, RPC_tBuffer* request);

KV_PROGRAM_END
