// Procedures 500 to 543: jobs, operations, alerts, devices, pumps, templates, the clock.
#include "tsiface/adm_job.h"

#include <cassert>

#include "common/rpc/rpc_codes.h"
#include "platform/sys/program.h"
#include "tsiface/tsi_codec.h"
#include "tsiface/tsi_stub.h"

KV_PROGRAM_BEGIN

// --- ADM_GetSrvrTime (528) -------------------------------------------------------------------

int16_t ADM_GetSrvrTimeRequest(RPC_tBuffer* buffer, const RPC_tCallHeader* header) {
  return TSI_RequestWithoutArgs(buffer, header);
}

int16_t ADM_GetSrvrTimeReply(RPC_tBuffer* buffer, RPC_tReplyHeader* header, int16_t* result,
                             uint32_t* time) {
  uint8_t* c = nullptr;
  int16_t r = TSI_BeginReply(buffer, header, &c, result, TSI_kResultSigned);
  if (r != RPC_kOk) return r;
  r = TSI_GetUInt32(buffer, &c, time);
  if (r != RPC_kOk) return r;
  return TSI_EndReply(buffer, c);
}

int16_t ADM_GetSrvrTimeEncWrap(RPC_tBuffer* buffer, RPC_tCallHeader header, void* /*args*/) {
  return ADM_GetSrvrTimeRequest(buffer, &header);
}

int16_t ADM_GetSrvrTimeDecWrap(RPC_tBuffer* buffer, RPC_tReplyHeader* header, void* args) {
  auto* a = static_cast<ADM_GetSrvrTimeArgs*>(args);
  return ADM_GetSrvrTimeReply(buffer, header, a->result, a->time);
}

int16_t ADM_GetSrvrTime(NL_tConnId* conn, uint32_t* time) {
  assert(conn != nullptr && time != nullptr);
  int16_t result = 0;
  ADM_GetSrvrTimeArgs args{time, &result};
  return TSI_Call(RPC_kBindHandleKeep, RPC_BindByHandle(*conn), ADM_kProcGetSrvrTime,
                  "ADM_GetSrvrTime", ADM_GetSrvrTimeEncWrap, ADM_GetSrvrTimeDecWrap, &args,
                  conn, &result);
}

KV_PROGRAM_END
