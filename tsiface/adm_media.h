// Procedures 1000, 1500 to 1521 and 2500 to 2513: the media catalogue (databases, media
// sets, subsets, media, sessions, media set properties, media locations) and media and units
// (medium information, media jobs, held jobs, job data, media passwords, unit creation);
// and procedures 900 to 907, the log files: their descriptions, argument blocks, wrappers and
// stubs, made from adm_media.def and adm_logs.def by tsi_stubs.h.
//
// Stubs bind with flags 12 and return the procedure's result, or the call routine's code
// with bit 15 set when the call failed. Name lists and id lists are read into the caller's
// arrays (128 bytes per name), whose capacity in entries comes after each; a reply with more
// entries, or a name longer than 128 bytes, fails as a decoding failure (0x8000 | 109). A
// list sent as 05 00 leaves the array as it was. The session block of ADM_GetSessions must
// hold count records of 134 bytes, the lines of PLF_ReadLogFileLines width x count bytes with
// a zero in every slot; else the call fails as a decoding failure. Allocated blocks belong to
// the caller (RPC_Free, "USER_DATA").
#pragma once

#include <cstdint>

#include "common/rpc/rpc_call.h"
#include "platform/sys/program.h"
#include "tsiface/adm_records.h"
#include "tsiface/jbm_codec.h"
#include "tsiface/mm_records.h"
#include "tsiface/tsi_proc.h"
#include "tsiface/tsi_stubs.h"

KV_PROGRAM_BEGIN

#define TSI_PROC TSI_DESCRIBE
#include "tsiface/adm_media.def"
#undef TSI_PROC

// Every procedure of adm_media.def, in its order.
inline constexpr const TSI_tProc* ADM_kMediaProcs[] = {
#define TSI_PROC TSI_LIST
#include "tsiface/adm_media.def"
#undef TSI_PROC
};
inline constexpr uint16_t ADM_kMediaProcCount = sizeof(ADM_kMediaProcs) / sizeof(ADM_kMediaProcs[0]);
static_assert(ADM_kMediaProcCount == 37);

#define TSI_PROC TSI_DESCRIBE
#include "tsiface/adm_logs.def"
#undef TSI_PROC

// Every procedure of adm_logs.def, in its order.
inline constexpr const TSI_tProc* PLF_kLogProcs[] = {
#define TSI_PROC TSI_LIST
#include "tsiface/adm_logs.def"
#undef TSI_PROC
};
inline constexpr uint16_t PLF_kLogProcCount = sizeof(PLF_kLogProcs) / sizeof(PLF_kLogProcs[0]);
static_assert(PLF_kLogProcCount == 8);

KV_PROGRAM_END
