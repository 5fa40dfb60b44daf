// Procedures 500 to 543: the stubs made from adm_job.def, and the transfers of job records.
#include "tsiface/adm_job.h"

#include <cassert>

#include "common/rpc/rpc_codes.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

#define TSI_PROC TSI_DEFINE
#include "tsiface/adm_job.def"
#undef TSI_PROC

int16_t ADM_SubmitJobRecords(NL_tConnId* conn, const JBM_tJobInfo* records, uint32_t count,
                             uint32_t flag, uint32_t* job_id) {
  assert(records != nullptr && job_id != nullptr);
  uint32_t handle = 0;
  const int16_t begin = ADM_BeginSubmitBigJob(conn, count, flag, &handle);
  if (begin != 0) return begin;
  int16_t outcome = 0;
  for (uint32_t i = 0; i < count && outcome == 0; ++i) {
    outcome = ADM_SubmitBigJob(conn, &records[i], handle);
  }
  // The End call closes the transfer also after a failed part; the first failure stays the
  // outcome (a job the server may still queue from its parts is not reported as submitted).
  const int16_t end = ADM_EndSubmitBigJob(conn, job_id, handle);
  return outcome != 0 ? outcome : end;
}

int16_t ADM_ReadJobRecords(NL_tConnId* conn, uint32_t job_id, JBM_tJobInfo** records,
                           uint32_t* count, uint32_t* kept) {
  assert(records != nullptr && count != nullptr && kept != nullptr);
  *records = nullptr;
  uint32_t handle = 0;
  const int16_t begin = ADM_BeginGetBigJobData(conn, job_id, count, kept, &handle);
  if (begin != 0) return begin;
  int16_t outcome = 0;
  // A count whose records would not fit in 32 bits of memory is memory the client lacks.
  constexpr uint32_t kMaxRecords = UINT32_MAX / sizeof(JBM_tJobInfo);
  auto* block = static_cast<JBM_tJobInfo*>(
      *count > 0 && *count <= kMaxRecords
          ? RPC_Alloc(*count * static_cast<uint32_t>(sizeof(JBM_tJobInfo)), RPC_kTagUserData)
          : nullptr);
  if (*count > 0 && block == nullptr) outcome = ADM_kNoMemory;
  *records = block;
  for (uint32_t i = 0; block != nullptr && i < *count && outcome == 0; ++i) {
    outcome = ADM_GetBigJobData(conn, &block[i], i, handle);
  }
  ADM_EndGetBigJobData(conn, handle);
  return outcome;
}

int16_t ADM_ReplaceJobRecords(NL_tConnId* conn, uint32_t job_id, const JBM_tJobInfo* records,
                              uint32_t count, uint32_t kept) {
  assert(records != nullptr || count == 0);
  uint32_t handle = 0;
  const int16_t begin = ADM_BeginSetBigJobData(conn, job_id, count, kept, &handle);
  if (begin != 0) return begin;
  int16_t outcome = 0;
  for (uint32_t i = 0; i < count && outcome == 0; ++i) {
    outcome = ADM_SubmitBigJob(conn, &records[i], handle);
  }
  const int16_t end = ADM_EndSetBigJobData(conn, handle);
  return outcome != 0 ? outcome : end;
}

KV_PROGRAM_END
