// The pointer codecs of ADM_tRtnCode (the records' codecs are made from their descriptions
// in adm_records.h).
#include "tsiface/adm_records.h"

#include "platform/sys/program.h"
#include "tsiface/tsi_codec.h"

KV_PROGRAM_BEGIN

namespace {

int16_t PutUnsigned16(RPC_tBuffer* buffer, const uint16_t* value, uint8_t** cursor) {
  return TSI_PutUInt(buffer, cursor, *value);
}

}  // namespace

int16_t ADM_EncodeRtnCodePtr(RPC_tBuffer* buffer, const ADM_tRtnCode* const* pointer,
                             uint8_t** cursor) {
  return TSI_EncodePtr<ADM_tRtnCode>(buffer, pointer, cursor, PutUnsigned16);
}

int16_t ADM_DecodeRtnCodePtr(RPC_tBuffer* buffer, uint8_t** cursor, ADM_tRtnCode** pointer) {
  return TSI_DecodePtr<ADM_tRtnCode>(buffer, cursor, pointer, "(ADM_tRtnCode *)",
                                     TSI_GetUInt16);
}

KV_PROGRAM_END
