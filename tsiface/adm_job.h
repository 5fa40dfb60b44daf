// Job, operation, alert, device, pump and template procedures (500 to 543): their
// descriptions, argument blocks, wrappers and stubs, made from adm_job.def by tsi_stubs.h,
// and the three transfers of job records in several parts.
//
// Every stub takes the connection (the address of the id ADM_OpenConn gave) first and binds
// with flags 12. It returns the procedure's 16-bit result (the Tape Server's answer, 0 for
// success), or 0x8000 | the call routine's code when the call itself failed; the code (0 on
// success) is the last status (RPC_GetLastStatus). ADM_UseLocalExclusion returns the reply's
// character, and 0 when the call fails. No procedure here allocates for the caller: every
// record and array of a reply is decoded into the caller's storage; after a failed call the
// out-arguments may be partly filled and are to be taken as undefined.
#pragma once

#include <cstdint>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_call.h"
#include "common/rpc/rpc_header.h"
#include "platform/sys/program.h"
#include "tsiface/adm_records.h"
#include "tsiface/jbm_codec.h"
#include "tsiface/jbm_records.h"
#include "tsiface/tsi_proc.h"
#include "tsiface/tsi_stubs.h"

KV_PROGRAM_BEGIN

#define TSI_PROC TSI_DESCRIBE
#include "tsiface/adm_job.def"
#undef TSI_PROC

// Every procedure of 500 to 543, in the order of adm_job.def.
inline constexpr const TSI_tProc* ADM_kJobProcs[] = {
#define TSI_PROC TSI_LIST
#include "tsiface/adm_job.def"
#undef TSI_PROC
};
inline constexpr uint16_t ADM_kJobProcCount = sizeof(ADM_kJobProcs) / sizeof(ADM_kJobProcs[0]);
static_assert(ADM_kJobProcCount == 44);

constexpr int16_t ADM_kProcGetSrvrTime = ADM_GetSrvrTime_kProc.number;

// The console's own code when it cannot hold the records of a job it reads.
constexpr int16_t ADM_kNoMemory = 0x0B01;

// --- Transfers of job records in several parts -------------------------------------------------

// Submits a new job as `count` records (at least 1): Begin with the count and the flag (1
// from a restore or compare of several sessions, else 0), each record in order until one
// fails, then End whenever Begin succeeded. The outcome is Begin's result when it failed, else
// the first failing record's result, else End's result; *job_id receives End's job id.
int16_t ADM_SubmitJobRecords(NL_tConnId* conn, const JBM_tJobInfo* records, uint32_t count,
                             uint32_t flag, uint32_t* job_id);
// Reads a stored job: Begin gives the count and the kept value; the records go into a block
// of count records allocated for the caller (RPC_Alloc, "USER_DATA"; freed with RPC_Free)
// and read in order until one fails; End is sent whenever Begin succeeded and does not change
// the outcome. On a failure after Begin *records may still hold a block, which the caller
// frees. ADM_kNoMemory when the block cannot be had.
int16_t ADM_ReadJobRecords(NL_tConnId* conn, uint32_t job_id, JBM_tJobInfo** records,
                           uint32_t* count, uint32_t* kept);
// Replaces a stored job by `count` records, with the kept value read with it: Begin, each
// record in order until one fails, End whenever Begin succeeded. The outcome is as for a
// submission.
int16_t ADM_ReplaceJobRecords(NL_tConnId* conn, uint32_t job_id, const JBM_tJobInfo* records,
                              uint32_t count, uint32_t kept);

KV_PROGRAM_END
