// Pointer codecs of the job manager's scalar types (the records' codecs are made from their
// descriptions in jbm_codec.h).
#include "tsiface/jbm_codec.h"

#include "common/rpc/ber_wire.h"
#include "common/rpc/rpc_codes.h"
#include "platform/sys/program.h"
#include "tsiface/tsi_codec.h"

// Encodes and decodes optional job manager scalars, where a null pointer is a value of its own on
// the wire. Each encoder passes TSI_EncodePtr a small adapter that writes the number, and each
// decoder passes TSI_DecodePtr the matching integer reader. The functions keep no state: buffer
// and cursor come from the caller. Width and sign are chosen separately on the two sides, so a
// change to one type has to be made in both of its functions.
KV_PROGRAM_BEGIN

// --- Scalars ---------------------------------------------------------------------------------

namespace {

// The adapters take the value by address and the cursor last, the form handed to TSI_EncodePtr,
// and reorder the arguments for the integer writers. The signed writer keeps -1 as -1 instead of
// 65535.
int16_t PutSigned16(RPC_tBuffer* buffer, const int16_t* value, uint8_t** cursor) {
  return TSI_PutInt(buffer, cursor, *value);
}
// Unsigned, so that 0x8000 goes out as 32768 and not as -32768.
int16_t PutUnsigned16(RPC_tBuffer* buffer, const uint16_t* value, uint8_t** cursor) {
  return TSI_PutUInt(buffer, cursor, *value);
}
int16_t PutUnsigned32(RPC_tBuffer* buffer, const uint32_t* value, uint8_t** cursor) {
  return TSI_PutUInt(buffer, cursor, *value);
}

}  // namespace

int16_t JBM_EncodeRtnCodePtr(RPC_tBuffer* buffer, const JBM_tRtnCode* const* pointer,
                             uint8_t** cursor) {
  return TSI_EncodePtr<JBM_tRtnCode>(buffer, pointer, cursor, PutSigned16);
}
int16_t JBM_DecodeRtnCodePtr(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tRtnCode** pointer) {
  // The type is given twice, as template argument and as text; keep the two together when copying
  // this pattern.
  return TSI_DecodePtr<JBM_tRtnCode>(buffer, cursor, pointer, "(JBM_tRtnCode *)",
                                     TSI_GetInt16);
}

int16_t JBM_EncodeJobIDPtr(RPC_tBuffer* buffer, const JBM_tJobID* const* pointer,
                           uint8_t** cursor) {
  return TSI_EncodePtr<JBM_tJobID>(buffer, pointer, cursor, PutUnsigned32);
}
int16_t JBM_DecodeJobIDPtr(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tJobID** pointer) {
  // A job id needs the 32-bit reader: 70000 does not fit in 16 bits.
  return TSI_DecodePtr<JBM_tJobID>(buffer, cursor, pointer, "(JBM_tJobID *)", TSI_GetUInt32);
}

int16_t JBM_EncodeJobStatusPtr(RPC_tBuffer* buffer, const JBM_tJobStatus* const* pointer,
                               uint8_t** cursor) {
  // Status, type, options and control share one adapter and look alike on the wire, so only the
  // order of the calls tells a reader which one comes next.
  return TSI_EncodePtr<JBM_tJobStatus>(buffer, pointer, cursor, PutUnsigned16);
}
int16_t JBM_DecodeJobStatusPtr(RPC_tBuffer* buffer, uint8_t** cursor,
                               JBM_tJobStatus** pointer) {
  return TSI_DecodePtr<JBM_tJobStatus>(buffer, cursor, pointer, "(JBM_tJobStatus *)",
                                       TSI_GetUInt16);
}

int16_t JBM_EncodeJobTypePtr(RPC_tBuffer* buffer, const JBM_tJobType* const* pointer,
                             uint8_t** cursor) {
  // A null pointer gives 05 00, while a pointer to 0 gives the INTEGER 02 01 00, so "absent" and
  // "zero" stay distinct.
  return TSI_EncodePtr<JBM_tJobType>(buffer, pointer, cursor, PutUnsigned16);
}
int16_t JBM_DecodeJobTypePtr(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tJobType** pointer) {
  return TSI_DecodePtr<JBM_tJobType>(buffer, cursor, pointer, "(JBM_tJobType *)",
                                     TSI_GetUInt16);
}

int16_t JBM_EncodeJobMgrOptionsPtr(RPC_tBuffer* buffer,
                                   const JBM_tJobMgrOptions* const* pointer, uint8_t** cursor) {
  return TSI_EncodePtr<JBM_tJobMgrOptions>(buffer, pointer, cursor, PutUnsigned16);
}
int16_t JBM_DecodeJobMgrOptionsPtr(RPC_tBuffer* buffer, uint8_t** cursor,
                                   JBM_tJobMgrOptions** pointer) {
  return TSI_DecodePtr<JBM_tJobMgrOptions>(buffer, cursor, pointer, "(JBM_tJobMgrOptions *)",
                                           TSI_GetUInt16);
}

int16_t JBM_EncodeJobControlPtr(RPC_tBuffer* buffer, const JBM_tJobControl* const* pointer,
                                uint8_t** cursor) {
  return TSI_EncodePtr<JBM_tJobControl>(buffer, pointer, cursor, PutUnsigned16);
}
int16_t JBM_DecodeJobControlPtr(RPC_tBuffer* buffer, uint8_t** cursor,
                                JBM_tJobControl** pointer) {
  // The result is a new allocation stored through pointer, so the caller passes the address of a
  // pointer, not of a variable meant to receive the number.
  return TSI_DecodePtr<JBM_tJobControl>(buffer, cursor, pointer, "(JBM_tJobControl *)",
                                        TSI_GetUInt16);
}


KV_PROGRAM_END
