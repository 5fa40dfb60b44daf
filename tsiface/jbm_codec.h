// The BER codecs of the job manager's records (jbm_records.h) and of the date-time record,
// made by the record engine (tsi_desc.h) from one description per record below.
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
// with its length filled in. Decoders accept either form for every record.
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
#include "tsiface/tsi_desc.h"

KV_PROGRAM_BEGIN

// --- Descriptions ------------------------------------------------------------------------------

inline constexpr TSI_tField ZNT_kDateTimeFields[] = {
    TSI_INT(ZNT_tDateTime, seconds, TSI_kS16), TSI_INT(ZNT_tDateTime, minutes, TSI_kS16),
    TSI_INT(ZNT_tDateTime, hours, TSI_kS16),   TSI_INT(ZNT_tDateTime, day, TSI_kS16),
    TSI_INT(ZNT_tDateTime, month, TSI_kS16),   TSI_INT(ZNT_tDateTime, years, TSI_kS16),
    TSI_INT(ZNT_tDateTime, weekday, TSI_kS16), TSI_INT(ZNT_tDateTime, yearday, TSI_kS16),
    TSI_INT(ZNT_tDateTime, dst, TSI_kS16),
};
inline constexpr TSI_tRecord ZNT_kDateTime =
    TSI_RECORD(ZNT_tDateTime, "(ZNT_tDateTime *)", TSI_kDefinite, ZNT_kDateTimeFields);

inline constexpr TSI_tField JBM_kJobOptionsFields[] = {
    TSI_INT(JBM_tJobOptions, start_mode, TSI_kU16),
    TSI_CHARS(JBM_tJobOptions, area, JBM_kOptionAreaSize),
};
inline constexpr TSI_tRecord JBM_kJobOptions =
    TSI_RECORD(JBM_tJobOptions, "(JBM_tJobOptions *)", TSI_kIndefinite, JBM_kJobOptionsFields);

inline constexpr TSI_tField JBM_kJobSpecFields[] = {
    TSI_INT(JBM_tJobSpec, job_id, TSI_kU32),
    TSI_INT(JBM_tJobSpec, start_time, TSI_kU32),
    TSI_INT(JBM_tJobSpec, job_type, TSI_kU16),
    TSI_REC(JBM_tJobSpec, options, JBM_kJobOptions),
    TSI_INT(JBM_tJobSpec, word140, TSI_kU16),
    TSI_INT(JBM_tJobSpec, device_set_id, TSI_kU32),
    TSI_INT(JBM_tJobSpec, media_set_id, TSI_kU32),
    TSI_INT(JBM_tJobSpec, selection_set_id, TSI_kU32),
    TSI_INT(JBM_tJobSpec, redirection_set_id, TSI_kU32),
    TSI_INT(JBM_tJobSpec, exclude_set_id, TSI_kU32),
    TSI_INT(JBM_tJobSpec, database_id, TSI_kU32),
    TSI_CHARS(JBM_tJobSpec, owner, JBM_kOwnerSize),
    TSI_INT(JBM_tJobSpec, value214, TSI_kU32),
    TSI_INT(JBM_tJobSpec, value218, TSI_kU32),
};
inline constexpr TSI_tRecord JBM_kJobSpec =
    TSI_RECORD(JBM_tJobSpec, "(JBM_tJobSpec *)", TSI_kIndefinite, JBM_kJobSpecFields);

inline constexpr TSI_tField JBM_kScheduleFields[] = {
    TSI_INT(JBM_tSchedule, last_day_of_month, TSI_kU32),
    TSI_INT(JBM_tSchedule, flags, TSI_kU32),
    TSI_REC(JBM_tSchedule, first_run, ZNT_kDateTime),
    TSI_REC(JBM_tSchedule, second, ZNT_kDateTime),
    TSI_REC(JBM_tSchedule, repeat, ZNT_kDateTime),
    TSI_INT(JBM_tSchedule, value62, TSI_kU32),
    TSI_FIELD(JBM_tSchedule, entries, TSI_kRecordList, TSI_kIndefinite, JBM_kScheduleEntries,
              &ZNT_kDateTime, 0),
};
inline constexpr TSI_tRecord JBM_kSchedule =
    TSI_RECORD(JBM_tSchedule, "(JBM_tSchedule *)", TSI_kIndefinite, JBM_kScheduleFields);

inline constexpr TSI_tField JBM_kJobInfoFields[] = {
    TSI_REC(JBM_tJobInfo, spec, JBM_kJobSpec),
    TSI_STRING(JBM_tJobInfo, name, JBM_kJobNameSize),
    TSI_REC(JBM_tJobInfo, schedule, JBM_kSchedule),
};
inline constexpr TSI_tRecord JBM_kJobInfo =
    TSI_RECORD(JBM_tJobInfo, "(JBM_tJobInfo *)", TSI_kIndefinite, JBM_kJobInfoFields);

inline constexpr TSI_tField JBM_kMailBoxFields[] = {
    TSI_CHARS(JBM_tMailBox, bytes, JBM_kMailBoxSize),
};
inline constexpr TSI_tRecord JBM_kMailBox =
    TSI_RECORD(JBM_tMailBox, "(JBM_tMailBox *)", TSI_kIndefinite, JBM_kMailBoxFields);

inline constexpr TSI_tField JBM_kRemoteStatusFields[] = {
    TSI_INT(JBM_tGetRemoteStatusStruct, job_id, TSI_kU32),
    TSI_INT(JBM_tGetRemoteStatusStruct, status_code, TSI_kU32),
    TSI_INT(JBM_tGetRemoteStatusStruct, state, TSI_kU16),
    TSI_REC(JBM_tGetRemoteStatusStruct, mailbox, JBM_kMailBox),
    TSI_INT(JBM_tGetRemoteStatusStruct, value522, TSI_kU32),
};
inline constexpr TSI_tRecord JBM_kRemoteStatus =
    TSI_RECORD(JBM_tGetRemoteStatusStruct, "(JBM_tGetRemoteStatusStruct *)", TSI_kIndefinite,
               JBM_kRemoteStatusFields);

inline constexpr TSI_tField JBM_kJobMngrInfoFields[] = {
    TSI_INT(JBM_tJobMngrInfo, value0, TSI_kU32),
    TSI_INT(JBM_tJobMngrInfo, value4, TSI_kU16),
    TSI_STRING(JBM_tJobMngrInfo, name, JBM_kMngrNameSize),
    TSI_CHARS(JBM_tJobMngrInfo, text, JBM_kMngrTextSize),
};
inline constexpr TSI_tRecord JBM_kJobMngrInfo =
    TSI_RECORD(JBM_tJobMngrInfo, "(JBM_tJobMngrInfo *)", TSI_kIndefinite, JBM_kJobMngrInfoFields);

static_assert(TSI_Covers(ZNT_kDateTime) && TSI_Covers(JBM_kJobOptions) &&
              TSI_Covers(JBM_kJobSpec) && TSI_Covers(JBM_kSchedule) &&
              TSI_Covers(JBM_kJobInfo) && TSI_Covers(JBM_kMailBox) &&
              TSI_Covers(JBM_kRemoteStatus) && TSI_Covers(JBM_kJobMngrInfo));

// --- Codecs ------------------------------------------------------------------------------------

TSI_RECORD_CODECS(ZNT, DateTime, ZNT_tDateTime, ZNT_kDateTime)
TSI_RECORD_CODECS(JBM, JobOptions, JBM_tJobOptions, JBM_kJobOptions)
TSI_RECORD_CODECS(JBM, JobSpec, JBM_tJobSpec, JBM_kJobSpec)
TSI_RECORD_CODECS(JBM, Schedule, JBM_tSchedule, JBM_kSchedule)
TSI_RECORD_CODECS(JBM, JobInfo, JBM_tJobInfo, JBM_kJobInfo)
TSI_RECORD_CODECS(JBM, MailBox, JBM_tMailBox, JBM_kMailBox)
TSI_RECORD_CODECS(JBM, RemoteStatus, JBM_tGetRemoteStatusStruct, JBM_kRemoteStatus)
TSI_RECORD_CODECS(JBM, JobMngrInfo, JBM_tJobMngrInfo, JBM_kJobMngrInfo)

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
