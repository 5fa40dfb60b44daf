// Procedures 600 to 612: the typed set store and job completion: their
// descriptions, argument blocks, wrappers and stubs, made from adm_sets.def by tsi_stubs.h.
//
// Stubs bind with flags 12 and return as those of adm_job.h do. A buffer that receives a
// string or an array comes with its capacity (the Cap parameter after it); a reply that
// brings more than it holds fails as a decoding failure (0x8000 | 109).
// ADM_LinkedJobCompleted, ADM_ReadCompletionData and ADM_GetSet store a block allocated for
// the caller (RPC_Free, "USER_DATA") or null; the size that comes with a block must match it.
#pragma once

#include <cstdint>

#include "common/rpc/rpc_call.h"
#include "platform/sys/program.h"
#include "tsiface/adm_records.h"
#include "tsiface/tsi_proc.h"
#include "tsiface/tsi_stubs.h"

KV_PROGRAM_BEGIN

#define TSI_PROC TSI_DESCRIBE
#include "tsiface/adm_sets.def"
#undef TSI_PROC

// Every procedure of adm_sets.def, in its order.
inline constexpr const TSI_tProc* ADM_kSetProcs[] = {
#define TSI_PROC TSI_LIST
#include "tsiface/adm_sets.def"
#undef TSI_PROC
};
inline constexpr uint16_t ADM_kSetProcCount = sizeof(ADM_kSetProcs) / sizeof(ADM_kSetProcs[0]);
static_assert(ADM_kSetProcCount == 13);

KV_PROGRAM_END
