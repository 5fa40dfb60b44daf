// The server's log procedures as the log windows call them, on the attached Tape Server's
// connection (kept apart: the media records' header and the trees' headers both name a U64).
#pragma once

#include <cstdint>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

int16_t LOG_SrvOpen(uint32_t log_id, uint32_t* handle);
int16_t LOG_SrvClose(uint32_t handle);
int16_t LOG_SrvStats(uint32_t handle, uint32_t* lines, uint32_t* second);
// A page of lines: *block is the run time's allocation (RPC_Free "USER_DATA"), the caller's
// also after a nonzero result, or null (after a failed call the run time has freed it).
int16_t LOG_SrvRead(uint32_t handle, uint32_t first, uint8_t** block, int16_t* width, int16_t* count);
int16_t LOG_SrvDestroy(uint32_t log_id);

KV_PROGRAM_END
