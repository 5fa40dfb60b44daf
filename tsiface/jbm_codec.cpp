// Codecs of the job manager's records and of the date-time record.
#include "tsiface/jbm_codec.h"

#include "common/rpc/ber_wire.h"
#include "common/rpc/rpc_codes.h"
#include "platform/sys/program.h"
#include "tsiface/tsi_codec.h"

KV_PROGRAM_BEGIN

// Each step of a codec returns at its first failure.
#define TSI_TRY(step)                       \
  do {                                      \
    const int16_t tsi_r_ = (step);          \
    if (tsi_r_ != RPC_kOk) return tsi_r_;   \
  } while (0)

// The records are packed: fields are read into a local and then stored, never through a
// pointer to a member that may be unaligned.
#define TSI_GET(getter, type, field)                \
  do {                                              \
    type tsi_v_ = 0;                                \
    TSI_TRY(getter(buffer, &c, &tsi_v_));           \
    (field) = tsi_v_;                               \
  } while (0)
#define TSI_GET_U32(field) TSI_GET(TSI_GetUInt32, uint32_t, field)
#define TSI_GET_U16(field) TSI_GET(TSI_GetUInt16, uint16_t, field)
#define TSI_GET_S16(field) TSI_GET(TSI_GetInt16, int16_t, field)

// --- ZNT_tDateTime ---------------------------------------------------------------------------

int16_t ZNT_EncodeDateTime(RPC_tBuffer* buffer, const ZNT_tDateTime* record,
                           uint8_t** cursor) {
  uint8_t* c = *cursor;
  uint16_t mark = 0;
  TSI_TRY(TSI_OpenSeqDefinite(buffer, &c, ZNT_kDateTimeReserve, /*long_form=*/false, &mark));
  const int16_t fields[] = {record->seconds, record->minutes, record->hours,
                            record->day,     record->month,   record->years,
                            record->weekday, record->yearday, record->dst};
  for (const int16_t f : fields) TSI_TRY(TSI_PutInt(buffer, &c, f));
  TSI_TRY(TSI_CloseSeqDefinite(buffer, &c, /*long_form=*/false, mark));
  *cursor = c;
  return RPC_kOk;
}

int16_t ZNT_DecodeDateTime(RPC_tBuffer* buffer, uint8_t** cursor, ZNT_tDateTime* record) {
  uint8_t* c = *cursor;
  const uint8_t* end = nullptr;
  TSI_TRY(TSI_OpenRecord(buffer, &c, &end));
  int16_t* const fields[] = {&record->seconds, &record->minutes, &record->hours,
                             &record->day,     &record->month,   &record->years,
                             &record->weekday, &record->yearday, &record->dst};
  for (int16_t* f : fields) TSI_TRY(TSI_GetInt16(buffer, &c, f));
  TSI_TRY(TSI_CloseRecord(buffer, &c, end));
  *cursor = c;
  return RPC_kOk;
}

int16_t ZNT_EncodeDateTimePtr(RPC_tBuffer* buffer, const ZNT_tDateTime* const* pointer,
                              uint8_t** cursor) {
  return TSI_EncodePtr<ZNT_tDateTime>(buffer, pointer, cursor, ZNT_EncodeDateTime);
}

int16_t ZNT_DecodeDateTimePtr(RPC_tBuffer* buffer, uint8_t** cursor, ZNT_tDateTime** pointer) {
  return TSI_DecodePtr<ZNT_tDateTime>(buffer, cursor, pointer, "(ZNT_tDateTime *)",
                                      ZNT_DecodeDateTime);
}

// --- JBM_tJobOptions -------------------------------------------------------------------------

int16_t JBM_EncodeJobOptions(RPC_tBuffer* buffer, const JBM_tJobOptions* record,
                             uint8_t** cursor) {
  uint8_t* c = *cursor;
  TSI_TRY(TSI_OpenSeq(buffer, &c));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->start_mode));
  TSI_TRY(TSI_PutCharArray(buffer, &c, record->area, JBM_kOptionAreaSize));
  TSI_TRY(TSI_CloseSeq(buffer, &c));
  *cursor = c;
  return RPC_kOk;
}

int16_t JBM_DecodeJobOptions(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tJobOptions* record) {
  uint8_t* c = *cursor;
  const uint8_t* end = nullptr;
  TSI_TRY(TSI_OpenRecord(buffer, &c, &end));
  TSI_GET_U16(record->start_mode);
  TSI_TRY(TSI_GetCharArray(buffer, &c, record->area, JBM_kOptionAreaSize));
  TSI_TRY(TSI_CloseRecord(buffer, &c, end));
  *cursor = c;
  return RPC_kOk;
}

int16_t JBM_EncodeJobOptionsPtr(RPC_tBuffer* buffer, const JBM_tJobOptions* const* pointer,
                                uint8_t** cursor) {
  return TSI_EncodePtr<JBM_tJobOptions>(buffer, pointer, cursor, JBM_EncodeJobOptions);
}

int16_t JBM_DecodeJobOptionsPtr(RPC_tBuffer* buffer, uint8_t** cursor,
                                JBM_tJobOptions** pointer) {
  return TSI_DecodePtr<JBM_tJobOptions>(buffer, cursor, pointer, "(JBM_tJobOptions *)",
                                        JBM_DecodeJobOptions);
}

// --- JBM_tJobSpec ----------------------------------------------------------------------------

int16_t JBM_EncodeJobSpec(RPC_tBuffer* buffer, const JBM_tJobSpec* record, uint8_t** cursor) {
  uint8_t* c = *cursor;
  TSI_TRY(TSI_OpenSeq(buffer, &c));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->job_id));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->start_time));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->job_type));
  TSI_TRY(JBM_EncodeJobOptions(buffer, &record->options, &c));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->word140));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->device_set_id));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->media_set_id));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->selection_set_id));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->redirection_set_id));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->exclude_set_id));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->database_id));
  TSI_TRY(TSI_PutCharArray(buffer, &c, record->owner, JBM_kOwnerSize));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->value214));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->value218));
  TSI_TRY(TSI_CloseSeq(buffer, &c));
  *cursor = c;
  return RPC_kOk;
}

int16_t JBM_DecodeJobSpec(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tJobSpec* record) {
  uint8_t* c = *cursor;
  const uint8_t* end = nullptr;
  TSI_TRY(TSI_OpenRecord(buffer, &c, &end));
  TSI_GET_U32(record->job_id);
  TSI_GET_U32(record->start_time);
  TSI_GET_U16(record->job_type);
  TSI_TRY(JBM_DecodeJobOptions(buffer, &c, &record->options));
  TSI_GET_U16(record->word140);
  TSI_GET_U32(record->device_set_id);
  TSI_GET_U32(record->media_set_id);
  TSI_GET_U32(record->selection_set_id);
  TSI_GET_U32(record->redirection_set_id);
  TSI_GET_U32(record->exclude_set_id);
  TSI_GET_U32(record->database_id);
  TSI_TRY(TSI_GetCharArray(buffer, &c, record->owner, JBM_kOwnerSize));
  TSI_GET_U32(record->value214);
  TSI_GET_U32(record->value218);
  TSI_TRY(TSI_CloseRecord(buffer, &c, end));
  *cursor = c;
  return RPC_kOk;
}

int16_t JBM_EncodeJobSpecPtr(RPC_tBuffer* buffer, const JBM_tJobSpec* const* pointer,
                             uint8_t** cursor) {
  return TSI_EncodePtr<JBM_tJobSpec>(buffer, pointer, cursor, JBM_EncodeJobSpec);
}

int16_t JBM_DecodeJobSpecPtr(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tJobSpec** pointer) {
  return TSI_DecodePtr<JBM_tJobSpec>(buffer, cursor, pointer, "(JBM_tJobSpec *)",
                                     JBM_DecodeJobSpec);
}

// --- JBM_tSchedule ---------------------------------------------------------------------------

int16_t JBM_EncodeSchedule(RPC_tBuffer* buffer, const JBM_tSchedule* record,
                           uint8_t** cursor) {
  uint8_t* c = *cursor;
  TSI_TRY(TSI_OpenSeq(buffer, &c));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->last_day_of_month));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->flags));
  TSI_TRY(ZNT_EncodeDateTime(buffer, &record->first_run, &c));
  TSI_TRY(ZNT_EncodeDateTime(buffer, &record->second, &c));
  TSI_TRY(ZNT_EncodeDateTime(buffer, &record->repeat, &c));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->value62));
  TSI_TRY(TSI_OpenSeq(buffer, &c));
  for (const ZNT_tDateTime& entry : record->entries) {
    TSI_TRY(ZNT_EncodeDateTime(buffer, &entry, &c));
  }
  TSI_TRY(TSI_CloseSeq(buffer, &c));
  TSI_TRY(TSI_CloseSeq(buffer, &c));
  *cursor = c;
  return RPC_kOk;
}

int16_t JBM_DecodeSchedule(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tSchedule* record) {
  uint8_t* c = *cursor;
  const uint8_t* end = nullptr;
  TSI_TRY(TSI_OpenRecord(buffer, &c, &end));
  TSI_GET_U32(record->last_day_of_month);
  TSI_GET_U32(record->flags);
  TSI_TRY(ZNT_DecodeDateTime(buffer, &c, &record->first_run));
  TSI_TRY(ZNT_DecodeDateTime(buffer, &c, &record->second));
  TSI_TRY(ZNT_DecodeDateTime(buffer, &c, &record->repeat));
  TSI_GET_U32(record->value62);
  const uint8_t* list_end = nullptr;
  TSI_TRY(TSI_OpenRecord(buffer, &c, &list_end));
  uint16_t k = 0;
  while (TSI_InRecord(buffer, c, list_end)) {
    if (k >= JBM_kScheduleEntries) return RPC_kBadLength;
    TSI_TRY(ZNT_DecodeDateTime(buffer, &c, &record->entries[k]));
    ++k;
  }
  TSI_TRY(TSI_CloseRecord(buffer, &c, list_end));
  TSI_TRY(TSI_CloseRecord(buffer, &c, end));
  *cursor = c;
  return RPC_kOk;
}

int16_t JBM_EncodeSchedulePtr(RPC_tBuffer* buffer, const JBM_tSchedule* const* pointer,
                              uint8_t** cursor) {
  return TSI_EncodePtr<JBM_tSchedule>(buffer, pointer, cursor, JBM_EncodeSchedule);
}

int16_t JBM_DecodeSchedulePtr(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tSchedule** pointer) {
  return TSI_DecodePtr<JBM_tSchedule>(buffer, cursor, pointer, "(JBM_tSchedule *)",
                                      JBM_DecodeSchedule);
}

// --- JBM_tJobInfo ----------------------------------------------------------------------------

int16_t JBM_EncodeJobInfo(RPC_tBuffer* buffer, const JBM_tJobInfo* record, uint8_t** cursor) {
  uint8_t* c = *cursor;
  TSI_TRY(TSI_OpenSeq(buffer, &c));
  TSI_TRY(JBM_EncodeJobSpec(buffer, &record->spec, &c));
  TSI_TRY(TSI_PutString(buffer, &c, BER_kIA5String, record->name, JBM_kJobNameSize,
                        TSI_kChunk));
  TSI_TRY(JBM_EncodeSchedule(buffer, &record->schedule, &c));
  TSI_TRY(TSI_CloseSeq(buffer, &c));
  *cursor = c;
  return RPC_kOk;
}

int16_t JBM_DecodeJobInfo(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tJobInfo* record) {
  uint8_t* c = *cursor;
  const uint8_t* end = nullptr;
  TSI_TRY(TSI_OpenRecord(buffer, &c, &end));
  TSI_TRY(JBM_DecodeJobSpec(buffer, &c, &record->spec));
  TSI_TRY(TSI_GetString(buffer, &c, BER_kIA5String, record->name, JBM_kJobNameSize, nullptr));
  TSI_TRY(JBM_DecodeSchedule(buffer, &c, &record->schedule));
  TSI_TRY(TSI_CloseRecord(buffer, &c, end));
  *cursor = c;
  return RPC_kOk;
}

int16_t JBM_EncodeJobInfoPtr(RPC_tBuffer* buffer, const JBM_tJobInfo* const* pointer,
                             uint8_t** cursor) {
  return TSI_EncodePtr<JBM_tJobInfo>(buffer, pointer, cursor, JBM_EncodeJobInfo);
}

int16_t JBM_DecodeJobInfoPtr(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tJobInfo** pointer) {
  return TSI_DecodePtr<JBM_tJobInfo>(buffer, cursor, pointer, "(JBM_tJobInfo *)",
                                     JBM_DecodeJobInfo);
}

// --- JBM_tMailBox ----------------------------------------------------------------------------

int16_t JBM_EncodeMailBox(RPC_tBuffer* buffer, const JBM_tMailBox* record, uint8_t** cursor) {
  uint8_t* c = *cursor;
  TSI_TRY(TSI_OpenSeq(buffer, &c));
  TSI_TRY(TSI_PutCharArray(buffer, &c, record->bytes, JBM_kMailBoxSize));
  TSI_TRY(TSI_CloseSeq(buffer, &c));
  *cursor = c;
  return RPC_kOk;
}

int16_t JBM_DecodeMailBox(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tMailBox* record) {
  uint8_t* c = *cursor;
  const uint8_t* end = nullptr;
  TSI_TRY(TSI_OpenRecord(buffer, &c, &end));
  TSI_TRY(TSI_GetCharArray(buffer, &c, record->bytes, JBM_kMailBoxSize));
  TSI_TRY(TSI_CloseRecord(buffer, &c, end));
  *cursor = c;
  return RPC_kOk;
}

int16_t JBM_EncodeMailBoxPtr(RPC_tBuffer* buffer, const JBM_tMailBox* const* pointer,
                             uint8_t** cursor) {
  return TSI_EncodePtr<JBM_tMailBox>(buffer, pointer, cursor, JBM_EncodeMailBox);
}

int16_t JBM_DecodeMailBoxPtr(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tMailBox** pointer) {
  return TSI_DecodePtr<JBM_tMailBox>(buffer, cursor, pointer, "(JBM_tMailBox *)",
                                     JBM_DecodeMailBox);
}

// --- JBM_tGetRemoteStatusStruct --------------------------------------------------------------

int16_t JBM_EncodeRemoteStatus(RPC_tBuffer* buffer, const JBM_tGetRemoteStatusStruct* record,
                               uint8_t** cursor) {
  uint8_t* c = *cursor;
  TSI_TRY(TSI_OpenSeq(buffer, &c));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->job_id));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->status_code));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->state));
  TSI_TRY(JBM_EncodeMailBox(buffer, &record->mailbox, &c));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->value522));
  TSI_TRY(TSI_CloseSeq(buffer, &c));
  *cursor = c;
  return RPC_kOk;
}

int16_t JBM_DecodeRemoteStatus(RPC_tBuffer* buffer, uint8_t** cursor,
                               JBM_tGetRemoteStatusStruct* record) {
  uint8_t* c = *cursor;
  const uint8_t* end = nullptr;
  TSI_TRY(TSI_OpenRecord(buffer, &c, &end));
  TSI_GET_U32(record->job_id);
  TSI_GET_U32(record->status_code);
  TSI_GET_U16(record->state);
  TSI_TRY(JBM_DecodeMailBox(buffer, &c, &record->mailbox));
  TSI_GET_U32(record->value522);
  TSI_TRY(TSI_CloseRecord(buffer, &c, end));
  *cursor = c;
  return RPC_kOk;
}

int16_t JBM_EncodeRemoteStatusPtr(RPC_tBuffer* buffer,
                                  const JBM_tGetRemoteStatusStruct* const* pointer,
                                  uint8_t** cursor) {
  return TSI_EncodePtr<JBM_tGetRemoteStatusStruct>(buffer, pointer, cursor,
                                                   JBM_EncodeRemoteStatus);
}

int16_t JBM_DecodeRemoteStatusPtr(RPC_tBuffer* buffer, uint8_t** cursor,
                                  JBM_tGetRemoteStatusStruct** pointer) {
  return TSI_DecodePtr<JBM_tGetRemoteStatusStruct>(
      buffer, cursor, pointer, "(JBM_tGetRemoteStatusStruct *)", JBM_DecodeRemoteStatus);
}

// --- JBM_tJobMngrInfo ------------------------------------------------------------------------

int16_t JBM_EncodeJobMngrInfo(RPC_tBuffer* buffer, const JBM_tJobMngrInfo* record,
                              uint8_t** cursor) {
  uint8_t* c = *cursor;
  TSI_TRY(TSI_OpenSeq(buffer, &c));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->value0));
  TSI_TRY(TSI_PutUInt(buffer, &c, record->value4));
  TSI_TRY(TSI_PutString(buffer, &c, BER_kIA5String, record->name, JBM_kMngrNameSize,
                        TSI_kChunk));
  TSI_TRY(TSI_PutCharArray(buffer, &c, record->text, JBM_kMngrTextSize));
  TSI_TRY(TSI_CloseSeq(buffer, &c));
  *cursor = c;
  return RPC_kOk;
}

int16_t JBM_DecodeJobMngrInfo(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tJobMngrInfo* record) {
  uint8_t* c = *cursor;
  const uint8_t* end = nullptr;
  TSI_TRY(TSI_OpenRecord(buffer, &c, &end));
  TSI_GET_U32(record->value0);
  TSI_GET_U16(record->value4);
  TSI_TRY(TSI_GetString(buffer, &c, BER_kIA5String, record->name, JBM_kMngrNameSize, nullptr));
  TSI_TRY(TSI_GetCharArray(buffer, &c, record->text, JBM_kMngrTextSize));
  TSI_TRY(TSI_CloseRecord(buffer, &c, end));
  *cursor = c;
  return RPC_kOk;
}

int16_t JBM_EncodeJobMngrInfoPtr(RPC_tBuffer* buffer, const JBM_tJobMngrInfo* const* pointer,
                                 uint8_t** cursor) {
  return TSI_EncodePtr<JBM_tJobMngrInfo>(buffer, pointer, cursor, JBM_EncodeJobMngrInfo);
}

int16_t JBM_DecodeJobMngrInfoPtr(RPC_tBuffer* buffer, uint8_t** cursor,
                                 JBM_tJobMngrInfo** pointer) {
  return TSI_DecodePtr<JBM_tJobMngrInfo>(buffer, cursor, pointer, "(JBM_tJobMngrInfo *)",
                                         JBM_DecodeJobMngrInfo);
}

// --- Scalars ---------------------------------------------------------------------------------

namespace {

int16_t PutSigned16(RPC_tBuffer* buffer, const int16_t* value, uint8_t** cursor) {
  return TSI_PutInt(buffer, cursor, *value);
}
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
  return TSI_DecodePtr<JBM_tRtnCode>(buffer, cursor, pointer, "(JBM_tRtnCode *)",
                                     TSI_GetInt16);
}

int16_t JBM_EncodeJobIDPtr(RPC_tBuffer* buffer, const JBM_tJobID* const* pointer,
                           uint8_t** cursor) {
  return TSI_EncodePtr<JBM_tJobID>(buffer, pointer, cursor, PutUnsigned32);
}
int16_t JBM_DecodeJobIDPtr(RPC_tBuffer* buffer, uint8_t** cursor, JBM_tJobID** pointer) {
  return TSI_DecodePtr<JBM_tJobID>(buffer, cursor, pointer, "(JBM_tJobID *)", TSI_GetUInt32);
}

int16_t JBM_EncodeJobStatusPtr(RPC_tBuffer* buffer, const JBM_tJobStatus* const* pointer,
                               uint8_t** cursor) {
  return TSI_EncodePtr<JBM_tJobStatus>(buffer, pointer, cursor, PutUnsigned16);
}
int16_t JBM_DecodeJobStatusPtr(RPC_tBuffer* buffer, uint8_t** cursor,
                               JBM_tJobStatus** pointer) {
  return TSI_DecodePtr<JBM_tJobStatus>(buffer, cursor, pointer, "(JBM_tJobStatus *)",
                                       TSI_GetUInt16);
}

int16_t JBM_EncodeJobTypePtr(RPC_tBuffer* buffer, const JBM_tJobType* const* pointer,
                             uint8_t** cursor) {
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
  return TSI_DecodePtr<JBM_tJobControl>(buffer, cursor, pointer, "(JBM_tJobControl *)",
                                        TSI_GetUInt16);
}

#undef TSI_GET_S16
#undef TSI_GET_U16
#undef TSI_GET_U32
#undef TSI_GET
#undef TSI_TRY

KV_PROGRAM_END
