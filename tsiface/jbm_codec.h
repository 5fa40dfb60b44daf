// The BER codecs of the job manager's records (jbm_records.h) and of the date-time record.
//
// Every record type T has four codecs, all returning 0 or a codec code (common/rpc/
// rpc_codes.h) and advancing the cursor only on success:
//   body encoder     (buffer, record, cursor)         writes the record's SEQUENCE
//   body decoder     (buffer, cursor, record)         reads it into the caller's record
//   pointer encoder  (buffer, address of a pointer, cursor)   05 00 for null, else the body
//   pointer decoder  (buffer, cursor, address of a pointer)   05 00 gives null; else a
//                    zero-filled record is allocated ("USER_DATA"), decoded and registered
//                    with the call: the caller owns it after a successful call, the run time
//                    frees it after a failed one. On failure the pointer is null.
// Encoders write the indefinite form 30 80 ... 00 00, except ZNT_tDateTime, which is 30 LL
// with its length patched in. Decoders accept either form for every record.
//
// Wire form of each record (fields in declaration order; u = unsigned INTEGER, s = signed):
//   ZNT_tDateTime          30 LL, nine s (seconds ... daylight flag)
//   JBM_tJobOptions        30 80, u start_mode, area as char[128] array, 00 00
//   JBM_tJobSpec           30 80, u u u, JBM_tJobOptions, u, u x 6, owner as char[48] array,
//                          u u, 00 00
//   JBM_tSchedule          30 80, u u, three ZNT_tDateTime, u, 30 80 seven ZNT_tDateTime
//                          00 00, 00 00
//   JBM_tJobInfo           30 80, JBM_tJobSpec, name as 16 20 and 32 bytes, JBM_tSchedule,
//                          00 00
//   JBM_tMailBox           30 80, bytes as char[512] array, 00 00
//   JBM_tGetRemoteStatusStruct  30 80, u u u, JBM_tMailBox, u, 00 00
//   JBM_tJobMngrInfo       30 80, u u, name as 16 20 and 32 bytes, text as char[48] array,
//                          00 00
// A schedule list that brings more than seven date-times, or an array or string more bytes
// than its field holds, fails with 303.
#pragma once

#include <cstdint>

#include "common/rpc/rpc_buffer.h"
#include "platform/sys/program.h"
#include "tsiface/jbm_records.h"

KV_PROGRAM_BEGIN

// Room the date-time encoder reserves: 30 LL and nine signed INTEGERs at their largest.
constexpr int16_t ZNT_kDateTimeReserve = 56;

// --- ZNT_tDateTime ---------------------------------------------------------------------------

int16_t ZNT_EncodeDateTime(RPC_tBuffer* buffer, const ZNT_tDateTime* record, uint8_t** cursor);
int16_t ZNT_DecodeDateTime(RPC_tBuffer* buffer, uint8_t** cursor, ZNT_tDateTime* record);
int16_t ZNT_EncodeDateTimePtr(RPC_tBuffer* buffer, const ZNT_tDateTime* const* pointer,
                              uint8_t** cursor);
int16_t ZNT_DecodeDateTimePtr(RPC_tBuffer* buffer, uint8_t** cursor, ZNT_tDateTime** pointer);

// --- Records ---------------------------------------------------------------------------------

int16_t JBM_EncodeJobOptions(RPC_tBuffer* buffer, const JBM_tJobOptions* record,
                             uint8_t** cursor);
int16_t JBM_DecodeJobOptions(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tJobOptions* record);
int16_t JBM_EncodeJobOptionsPtr(RPC_tBuffer* buffer, const JBM_tJobOptions* const* pointer,
                                uint8_t** cursor);
int16_t JBM_DecodeJobOptionsPtr(RPC_tBuffer* buffer, uint8_t** cursor,
                                JBM_tJobOptions** pointer);

int16_t JBM_EncodeJobSpec(RPC_tBuffer* buffer, const JBM_tJobSpec* record, uint8_t** cursor);
int16_t JBM_DecodeJobSpec(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tJobSpec* record);
int16_t JBM_EncodeJobSpecPtr(RPC_tBuffer* buffer, const JBM_tJobSpec* const* pointer,
                             uint8_t** cursor);
int16_t JBM_DecodeJobSpecPtr(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tJobSpec** pointer);

int16_t JBM_EncodeSchedule(RPC_tBuffer* buffer, const JBM_tSchedule* record, uint8_t** cursor);
int16_t JBM_DecodeSchedule(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tSchedule* record);
int16_t JBM_EncodeSchedulePtr(RPC_tBuffer* buffer, const JBM_tSchedule* const* pointer,
                              uint8_t** cursor);
int16_t JBM_DecodeSchedulePtr(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tSchedule** pointer);

int16_t JBM_EncodeJobInfo(RPC_tBuffer* buffer, const JBM_tJobInfo* record, uint8_t** cursor);
int16_t JBM_DecodeJobInfo(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tJobInfo* record);
int16_t JBM_EncodeJobInfoPtr(RPC_tBuffer* buffer, const JBM_tJobInfo* const* pointer,
                             uint8_t** cursor);
int16_t JBM_DecodeJobInfoPtr(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tJobInfo** pointer);

int16_t JBM_EncodeMailBox(RPC_tBuffer* buffer, const JBM_tMailBox* record, uint8_t** cursor);
int16_t JBM_DecodeMailBox(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tMailBox* record);
int16_t JBM_EncodeMailBoxPtr(RPC_tBuffer* buffer, const JBM_tMailBox* const* pointer,
                             uint8_t** cursor);
int16_t JBM_DecodeMailBoxPtr(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tMailBox** pointer);

int16_t JBM_EncodeRemoteStatus(RPC_tBuffer* buffer, const JBM_tGetRemoteStatusStruct* record,
                               uint8_t** cursor);
int16_t JBM_DecodeRemoteStatus(RPC_tBuffer* buffer, uint8_t** cursor,
                               JBM_tGetRemoteStatusStruct* record);
int16_t JBM_EncodeRemoteStatusPtr(RPC_tBuffer* buffer,
                                  const JBM_tGetRemoteStatusStruct* const* pointer,
                                  uint8_t** cursor);
int16_t JBM_DecodeRemoteStatusPtr(RPC_tBuffer* buffer, uint8_t** cursor,
                                  JBM_tGetRemoteStatusStruct** pointer);

int16_t JBM_EncodeJobMngrInfo(RPC_tBuffer* buffer, const JBM_tJobMngrInfo* record,
                              uint8_t** cursor);
int16_t JBM_DecodeJobMngrInfo(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tJobMngrInfo* record);
int16_t JBM_EncodeJobMngrInfoPtr(RPC_tBuffer* buffer, const JBM_tJobMngrInfo* const* pointer,
                                 uint8_t** cursor);
int16_t JBM_DecodeJobMngrInfoPtr(RPC_tBuffer* buffer, uint8_t** cursor,
                                 JBM_tJobMngrInfo** pointer);

// --- Scalars ---------------------------------------------------------------------------------

// Pointer encoders write 05 00 or the INTEGER (signed for JBM_tRtnCode, unsigned for the
// others); pointer decoders allocate 2 or 4 bytes for the value, as for records.
int16_t JBM_EncodeRtnCodePtr(RPC_tBuffer* buffer, const JBM_tRtnCode* const* pointer,
                             uint8_t** cursor);
int16_t JBM_DecodeRtnCodePtr(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tRtnCode** pointer);
int16_t JBM_EncodeJobIDPtr(RPC_tBuffer* buffer, const JBM_tJobID* const* pointer,
                           uint8_t** cursor);
int16_t JBM_DecodeJobIDPtr(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tJobID** pointer);
int16_t JBM_EncodeJobStatusPtr(RPC_tBuffer* buffer, const JBM_tJobStatus* const* pointer,
                               uint8_t** cursor);
int16_t JBM_DecodeJobStatusPtr(RPC_tBuffer* buffer, uint8_t** cursor,
                               JBM_tJobStatus** pointer);
int16_t JBM_EncodeJobTypePtr(RPC_tBuffer* buffer, const JBM_tJobType* const* pointer,
                             uint8_t** cursor);
int16_t JBM_DecodeJobTypePtr(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tJobType** pointer);
int16_t JBM_EncodeJobMgrOptionsPtr(RPC_tBuffer* buffer,
                                   const JBM_tJobMgrOptions* const* pointer, uint8_t** cursor);
int16_t JBM_DecodeJobMgrOptionsPtr(RPC_tBuffer* buffer, uint8_t** cursor,
                                   JBM_tJobMgrOptions** pointer);
int16_t JBM_EncodeJobControlPtr(RPC_tBuffer* buffer, const JBM_tJobControl* const* pointer,
                                uint8_t** cursor);
int16_t JBM_DecodeJobControlPtr(RPC_tBuffer* buffer, uint8_t** cursor,
                                JBM_tJobControl** pointer);

KV_PROGRAM_END
