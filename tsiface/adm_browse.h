// Procedures 2, 3 and 3500 to 3530: network servers and pumps, browsing, rule,
// redirection and exclude sets, copies of stored sets and the server's names: their
// descriptions, argument blocks, wrappers and stubs, made from adm_browse.def by tsi_stubs.h.
//
// Stubs bind with flags 12 and return as those of adm_job.h do. A buffer that receives a
// string or an array comes with its capacity (the Cap parameter after it); a reply that
// brings more than it holds fails as a decoding failure (0x8000 | 109).
#pragma once

#include <cstdint>

#include "common/rpc/rpc_call.h"
#include "platform/sys/program.h"
#include "tsiface/adm_records.h"
#include "tsiface/tsi_proc.h"
#include "tsiface/tsi_stubs.h"

KV_PROGRAM_BEGIN

#define TSI_PROC TSI_DESCRIBE
#include "tsiface/adm_browse.def"
#undef TSI_PROC

// Every procedure of adm_browse.def, in its order.
inline constexpr const TSI_tProc* ADM_kBrowseProcs[] = {
#define TSI_PROC TSI_LIST
#include "tsiface/adm_browse.def"
#undef TSI_PROC
};
inline constexpr uint16_t ADM_kBrowseProcCount = sizeof(ADM_kBrowseProcs) / sizeof(ADM_kBrowseProcs[0]);
static_assert(ADM_kBrowseProcCount == 32);

KV_PROGRAM_END
