// Procedures 1500 to 1521: the media catalogue (databases, media sets, subsets, media,
// sessions, media set properties): their descriptions, argument blocks, wrappers and stubs,
// made from adm_media.def by tsi_stubs.h.
//
// Stubs bind with flags 12 and return the procedure's result, or the call routine's code
// with bit 15 set when the call failed. Name lists and id lists are read into the caller's
// arrays (128 bytes per name), whose capacity in entries comes after each; a reply with more
// entries, or a name longer than 128 bytes, fails as a decoding failure (0x8000 | 109). A
// list sent as 05 00 leaves the array as it was.
#pragma once

#include <cstdint>

#include "common/rpc/rpc_call.h"
#include "platform/sys/program.h"
#include "tsiface/adm_records.h"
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

KV_PROGRAM_END
