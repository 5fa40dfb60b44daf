// The administration records: critical-error mail, pump registrations, job-queue and log
// summary lines, job templates, report options and data, device parameters and defaults, the
// device information of procedure 517. Each struct is the packed little-endian layout of its
// record (job templates are stored as raw bytes in it); each description beside it gives the
// fields' kinds and wire forms, from which the record engine (tsi_desc.h) makes the codecs.
//
// Fields whose meaning no program of the system reads are named by their offset (value310,
// text134, ...) and travel as they are: the stand-in keeps them as it received them and
// fills them with zeros in records it makes itself.
//
// Wire forms (u = unsigned INTEGER, s = signed, a[N] = char[N] array form 30 80 ... 00 00,
// a'[N] = the array with a one-byte definite length, str[N] = 16 N and the N bytes):
//   ADM_tErrorMail        30 80, u u u u, JBM_tMailBox, u, 00 00
//   ADM_tPumpRec          30 80, a[48] a[32], a[48] as 30 81 90, s s u, a[32] a[48] a[96],
//                         u, 00 00
//   ADM_TemplateList      30 80, u, str[32], 00 00
//   ADM_TemplateInfo      30 80, u u u, 30 80 (count job records) 00 00, 00 00
//   ADM_tSummStat         30 80, u u, str[32], u, ZNT_tDateTime, s s s s, 16 01 c, 16 01 c,
//                         00 00
//   ADM_ReportOpts        30 80, s u, a[48] a[128], 30 LL (s u, a'[32] as 30 LL), s s s,
//                         00 00
//   ADM_tReportData       30 80, a[48], two ZNT_tDateTime, s, 30 LL (u s), s s, a[128],
//                         five ZNT_tDateTime, s s s s, u, 00 00
//   ADM_GetDevParams      30 03 16 01 c
//   ADM_tDeviceDefaults   30 80, a[32], u, a[128], u, 00 00 (body codecs only)
//   ADM_tDevInfo          30 80, u, a[32], a[64], 00 00 (read in place by 517's decoder)
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/rpc/rpc_buffer.h"
#include "common/util/datetime.h"
#include "platform/sys/program.h"
#include "tsiface/jbm_codec.h"
#include "tsiface/jbm_records.h"
#include "tsiface/tsi_desc.h"

KV_PROGRAM_BEGIN

// --- Records ---------------------------------------------------------------------------------
//
// Packed as stored: every field of two bytes or more lies on an even offset, so two-byte
// packing leaves no gaps (the sizes and offsets are pinned below).

constexpr uint16_t ADM_kNameSize = 48;        // pump, user and server names
constexpr uint16_t ADM_kPasswordSize = 32;
constexpr uint16_t ADM_kTemplateNameSize = 32;
constexpr uint16_t ADM_kDevTextSize = 32;     // the first text of ADM_tDevInfo
constexpr uint16_t ADM_kDevText2Size = 64;    // its second text: the size is ours to choose

// ADM_tPumpRec kind words (offset 128).
constexpr int16_t ADM_kPumpNotListed = 0;     // not listed as registered
constexpr int16_t ADM_kPumpClient = 1;        // an identity: a client pump (0: the supervisor)
constexpr int16_t ADM_kPumpNeedsUser = 2;     // needs a user name and password

using ADM_tRtnCode = uint16_t;

#pragma pack(push, 2)

// 528 bytes: a job's pending critical error (an operator alert).
struct ADM_tErrorMail {
  uint32_t job_id;              // the alert's first identifier
  uint16_t kind;                // 3: a question answered yes or no
  uint32_t alert_id;            // the alert's second identifier
  uint32_t prompt;              // the prompt number
  JBM_tMailBox params;          // the values for the prompt texts
  uint16_t answered;            // 1 once the console has answered
};

// 314 bytes: a client pump's registration, or the identity of ADM_ValidateAccess.
struct ADM_tPumpRec {
  char name[ADM_kNameSize];                 // the client's name (empty: the supervisor)
  uint8_t password[ADM_kPasswordSize];      // scrambled, as stored; never logged
  char user[ADM_kNameSize];                 // user name
  int16_t kind;                             // ADM_kPump...
  int16_t client_kind;                      // 0x80 passive, 0x40 TSA (+ OS index), else
                                            // the operating-system index 0-10
  uint16_t os_version;                      // major in the high byte
  char text134[32];                         // not read by the console
  char preferred[ADM_kNameSize];            // the preferred Tape Server
  char text214[96];                         // not read by the console
  uint32_t value310;                        // not read by the console
};

// 36 bytes: one line of the template list.
struct ADM_TemplateList {
  uint32_t id;                              // the template's set id
  char name[ADM_kTemplateNameSize];         // its name (the job name of its record 0)
};

// 12 bytes: the head of a job template; `count` job records (446 bytes each) follow it.
struct ADM_TemplateInfo {
  uint32_t value0;                          // not read by the console
  uint32_t value4;                          // not read by the console
  uint32_t count;                           // the number of job records after the head
};

// 68 bytes: one summary line of the job queue or of the log list.
struct ADM_tSummStat {
  uint32_t job_id;
  uint16_t status;
  char name[JBM_kJobNameSize];
  uint16_t job_type;
  ZNT_tDateTime time;                       // a queued job's next start, a log's start
  int16_t errors;
  int16_t hours;                            // elapsed
  int16_t minutes;
  int16_t seconds;
  char control;                             // nonzero: the console may act on the job
  char alert;                               // nonzero: the job waits for an answer
};

// 38 bytes: the group at offset 180 of ADM_ReportOpts.
struct ADM_tReportOptsGroup {
  int16_t value0;
  uint32_t value2;
  char text[32];                            // in a definite-length array
};

// 224 bytes (no procedure carries it).
struct ADM_ReportOpts {
  int16_t value0;
  uint16_t value2;
  char text4[48];
  char text52[128];
  ADM_tReportOptsGroup group;
  int16_t value218;
  int16_t value220;
  int16_t value222;
};

// 8 bytes: the group at offset 88 of ADM_tReportData.
struct ADM_tReportDataGroup {
  uint32_t value0;
  int32_t value4;
};

// 332 bytes (no procedure carries it).
struct ADM_tReportData {
  char text0[48];
  ZNT_tDateTime time48;
  ZNT_tDateTime time66;
  int32_t value84;
  ADM_tReportDataGroup group;
  int32_t value96;
  int16_t value100;
  char text102[128];
  ZNT_tDateTime time230;
  ZNT_tDateTime time248;
  ZNT_tDateTime time266;
  ZNT_tDateTime time284;
  ZNT_tDateTime time302;
  int16_t value320;
  int16_t value322;
  int16_t value324;
  int16_t value326;
  uint32_t value328;
};

// 1 byte: the reply record of ADM_GetDevParams.
struct ADM_GetDevParams {
  char value;                               // not read by the console
};

// 168 bytes: the reply record of ADM_GetDeviceDefaults.
struct ADM_tDeviceDefaults {
  char text0[32];
  uint32_t value32;
  char text36[128];
  uint32_t value164;
};

// The reply record of ADM_GetDevInfo: no codec of its own, read in place. No terminating
// zero is added to either text.
struct ADM_tDevInfo {
  uint16_t value;
  char text[ADM_kDevTextSize];
  char text2[ADM_kDevText2Size];
};

#pragma pack(pop)

static_assert(sizeof(ADM_tErrorMail) == 528 && offsetof(ADM_tErrorMail, params) == 14);
static_assert(sizeof(ADM_tPumpRec) == 314 && offsetof(ADM_tPumpRec, kind) == 128 &&
              offsetof(ADM_tPumpRec, preferred) == 166 && offsetof(ADM_tPumpRec, value310) == 310);
static_assert(sizeof(ADM_TemplateList) == 36);
static_assert(sizeof(ADM_TemplateInfo) == 12);
static_assert(sizeof(ADM_tSummStat) == 68 && offsetof(ADM_tSummStat, time) == 40 &&
              offsetof(ADM_tSummStat, control) == 66);
static_assert(sizeof(ADM_ReportOpts) == 224 && offsetof(ADM_ReportOpts, group) == 180 &&
              offsetof(ADM_ReportOpts, value218) == 218);
static_assert(sizeof(ADM_tReportData) == 332 && offsetof(ADM_tReportData, group) == 88 &&
              offsetof(ADM_tReportData, time230) == 230 &&
              offsetof(ADM_tReportData, value320) == 320);
static_assert(sizeof(ADM_GetDevParams) == 1);
static_assert(sizeof(ADM_tDeviceDefaults) == 168 && offsetof(ADM_tDeviceDefaults, value164) == 164);

// Offsets in a stored template (a set of type 17): the name of its record 0.
constexpr uint16_t ADM_kTemplateNameOffset = sizeof(ADM_TemplateInfo) + offsetof(JBM_tJobInfo, name);
static_assert(ADM_kTemplateNameOffset == 234);

// --- Descriptions ------------------------------------------------------------------------------

inline constexpr TSI_tField ADM_kErrorMailFields[] = {
    TSI_INT(ADM_tErrorMail, job_id, TSI_kU32),   TSI_INT(ADM_tErrorMail, kind, TSI_kU16),
    TSI_INT(ADM_tErrorMail, alert_id, TSI_kU32), TSI_INT(ADM_tErrorMail, prompt, TSI_kU32),
    TSI_REC(ADM_tErrorMail, params, JBM_kMailBox), TSI_INT(ADM_tErrorMail, answered, TSI_kU16),
};
inline constexpr TSI_tRecord ADM_kErrorMail =
    TSI_RECORD(ADM_tErrorMail, "(ADM_tErrorMail *)", TSI_kIndefinite, ADM_kErrorMailFields);

inline constexpr TSI_tField ADM_kPumpRecFields[] = {
    TSI_CHARS(ADM_tPumpRec, name, ADM_kNameSize),
    TSI_FIELD(ADM_tPumpRec, password, TSI_kCharArray, TSI_kIndefinite, ADM_kPasswordSize,
              nullptr, TSI_kSecret),
    TSI_FIELD(ADM_tPumpRec, user, TSI_kCharArray, TSI_kDefiniteLong, ADM_kNameSize, nullptr, 0),
    TSI_INT(ADM_tPumpRec, kind, TSI_kS16),
    TSI_INT(ADM_tPumpRec, client_kind, TSI_kS16),
    TSI_INT(ADM_tPumpRec, os_version, TSI_kU16),
    TSI_CHARS(ADM_tPumpRec, text134, 32),
    TSI_CHARS(ADM_tPumpRec, preferred, ADM_kNameSize),
    TSI_CHARS(ADM_tPumpRec, text214, 96),
    TSI_INT(ADM_tPumpRec, value310, TSI_kU32),
};
inline constexpr TSI_tRecord ADM_kPumpRec =
    TSI_RECORD(ADM_tPumpRec, "(ADM_tPumpRec *)", TSI_kIndefinite, ADM_kPumpRecFields);

inline constexpr TSI_tField ADM_kTemplateListFields[] = {
    TSI_INT(ADM_TemplateList, id, TSI_kU32),
    TSI_STRING(ADM_TemplateList, name, ADM_kTemplateNameSize),
};
inline constexpr TSI_tRecord ADM_kTemplateList = TSI_RECORD(
    ADM_TemplateList, "(struct ADM_TemplateList *)", TSI_kIndefinite, ADM_kTemplateListFields);

inline constexpr TSI_tField ADM_kTemplateInfoFields[] = {
    TSI_INT(ADM_TemplateInfo, value0, TSI_kU32),
    TSI_INT(ADM_TemplateInfo, value4, TSI_kU32),
    TSI_INT(ADM_TemplateInfo, count, TSI_kU32),
    TSI_tField{"jobs", sizeof(ADM_TemplateInfo), TSI_kTrailing, TSI_kIndefinite,
               offsetof(ADM_TemplateInfo, count), &JBM_kJobInfo, 0},
};
inline constexpr TSI_tRecord ADM_kTemplateInfo = TSI_RECORD(
    ADM_TemplateInfo, "(struct ADM_TemplateInfo *)", TSI_kIndefinite, ADM_kTemplateInfoFields);

inline constexpr TSI_tField ADM_kSummStatFields[] = {
    TSI_INT(ADM_tSummStat, job_id, TSI_kU32),   TSI_INT(ADM_tSummStat, status, TSI_kU16),
    TSI_STRING(ADM_tSummStat, name, JBM_kJobNameSize),
    TSI_INT(ADM_tSummStat, job_type, TSI_kU16), TSI_REC(ADM_tSummStat, time, ZNT_kDateTime),
    TSI_INT(ADM_tSummStat, errors, TSI_kS16),   TSI_INT(ADM_tSummStat, hours, TSI_kS16),
    TSI_INT(ADM_tSummStat, minutes, TSI_kS16),  TSI_INT(ADM_tSummStat, seconds, TSI_kS16),
    TSI_INT(ADM_tSummStat, control, TSI_kChar), TSI_INT(ADM_tSummStat, alert, TSI_kChar),
};
inline constexpr TSI_tRecord ADM_kSummStat =
    TSI_RECORD(ADM_tSummStat, "(ADM_tSummStat *)", TSI_kIndefinite, ADM_kSummStatFields);

inline constexpr TSI_tField ADM_kReportOptsGroupFields[] = {
    TSI_INT(ADM_tReportOptsGroup, value0, TSI_kS16),
    TSI_INT(ADM_tReportOptsGroup, value2, TSI_kU32),
    TSI_FIELD(ADM_tReportOptsGroup, text, TSI_kCharArray, TSI_kDefinite, 32, nullptr, 0),
};
inline constexpr TSI_tRecord ADM_kReportOptsGroup =
    TSI_RECORD(ADM_tReportOptsGroup, nullptr, TSI_kDefinite, ADM_kReportOptsGroupFields);

inline constexpr TSI_tField ADM_kReportOptsFields[] = {
    TSI_INT(ADM_ReportOpts, value0, TSI_kS16),
    TSI_INT(ADM_ReportOpts, value2, TSI_kU16),
    TSI_CHARS(ADM_ReportOpts, text4, 48),
    TSI_CHARS(ADM_ReportOpts, text52, 128),
    TSI_REC(ADM_ReportOpts, group, ADM_kReportOptsGroup),
    TSI_INT(ADM_ReportOpts, value218, TSI_kS16),
    TSI_INT(ADM_ReportOpts, value220, TSI_kS16),
    TSI_INT(ADM_ReportOpts, value222, TSI_kS16),
};
inline constexpr TSI_tRecord ADM_kReportOpts = TSI_RECORD(
    ADM_ReportOpts, "(struct ADM_ReportOpts *)", TSI_kIndefinite, ADM_kReportOptsFields);

inline constexpr TSI_tField ADM_kReportDataGroupFields[] = {
    TSI_INT(ADM_tReportDataGroup, value0, TSI_kU32),
    TSI_INT(ADM_tReportDataGroup, value4, TSI_kS32),
};
inline constexpr TSI_tRecord ADM_kReportDataGroup =
    TSI_RECORD(ADM_tReportDataGroup, nullptr, TSI_kDefinite, ADM_kReportDataGroupFields);

inline constexpr TSI_tField ADM_kReportDataFields[] = {
    TSI_CHARS(ADM_tReportData, text0, 48),
    TSI_REC(ADM_tReportData, time48, ZNT_kDateTime),
    TSI_REC(ADM_tReportData, time66, ZNT_kDateTime),
    TSI_INT(ADM_tReportData, value84, TSI_kS32),
    TSI_REC(ADM_tReportData, group, ADM_kReportDataGroup),
    TSI_INT(ADM_tReportData, value96, TSI_kS32),
    TSI_INT(ADM_tReportData, value100, TSI_kS16),
    TSI_CHARS(ADM_tReportData, text102, 128),
    TSI_REC(ADM_tReportData, time230, ZNT_kDateTime),
    TSI_REC(ADM_tReportData, time248, ZNT_kDateTime),
    TSI_REC(ADM_tReportData, time266, ZNT_kDateTime),
    TSI_REC(ADM_tReportData, time284, ZNT_kDateTime),
    TSI_REC(ADM_tReportData, time302, ZNT_kDateTime),
    TSI_INT(ADM_tReportData, value320, TSI_kS16),
    TSI_INT(ADM_tReportData, value322, TSI_kS16),
    TSI_INT(ADM_tReportData, value324, TSI_kS16),
    TSI_INT(ADM_tReportData, value326, TSI_kS16),
    TSI_INT(ADM_tReportData, value328, TSI_kU32),
};
inline constexpr TSI_tRecord ADM_kReportData =
    TSI_RECORD(ADM_tReportData, "(ADM_tReportData *)", TSI_kIndefinite, ADM_kReportDataFields);

inline constexpr TSI_tField ADM_kGetDevParamsFields[] = {
    TSI_INT(ADM_GetDevParams, value, TSI_kChar),
};
inline constexpr TSI_tRecord ADM_kGetDevParams = TSI_RECORD(
    ADM_GetDevParams, "(struct ADM_GetDevParams *)", TSI_kDefinite, ADM_kGetDevParamsFields);

inline constexpr TSI_tField ADM_kDeviceDefaultsFields[] = {
    TSI_CHARS(ADM_tDeviceDefaults, text0, 32),
    TSI_INT(ADM_tDeviceDefaults, value32, TSI_kU32),
    TSI_CHARS(ADM_tDeviceDefaults, text36, 128),
    TSI_INT(ADM_tDeviceDefaults, value164, TSI_kU32),
};
inline constexpr TSI_tRecord ADM_kDeviceDefaults =
    TSI_RECORD(ADM_tDeviceDefaults, nullptr, TSI_kIndefinite, ADM_kDeviceDefaultsFields);

inline constexpr TSI_tField ADM_kDevInfoFields[] = {
    TSI_INT(ADM_tDevInfo, value, TSI_kU16),
    TSI_CHARS(ADM_tDevInfo, text, ADM_kDevTextSize),
    TSI_CHARS(ADM_tDevInfo, text2, ADM_kDevText2Size),
};
inline constexpr TSI_tRecord ADM_kDevInfo =
    TSI_RECORD(ADM_tDevInfo, nullptr, TSI_kIndefinite, ADM_kDevInfoFields);

static_assert(TSI_Covers(ADM_kErrorMail) && TSI_Covers(ADM_kPumpRec) &&
              TSI_Covers(ADM_kTemplateList) && TSI_Covers(ADM_kTemplateInfo) &&
              TSI_Covers(ADM_kSummStat) && TSI_Covers(ADM_kReportOptsGroup) &&
              TSI_Covers(ADM_kReportOpts) && TSI_Covers(ADM_kReportDataGroup) &&
              TSI_Covers(ADM_kReportData) && TSI_Covers(ADM_kGetDevParams) &&
              TSI_Covers(ADM_kDeviceDefaults) && TSI_Covers(ADM_kDevInfo));

// --- Item dates ---------------------------------------------------------------------------------

// The dates and flags of a file that a name query carries (the first 76 bytes of the pump's
// enumeration item): four date-times, then four one-byte flags.
struct ADM_tItemDates {
  ZNT_tDateTime dates[4];
  char flags[4];
};
static_assert(sizeof(ADM_tItemDates) == 76 && offsetof(ADM_tItemDates, flags) == 72);

// 30 81 LL (the contents always lie between 128 and 255 bytes), the four date-times, then
// the four flags as 16 01 c.
inline constexpr TSI_tField ADM_kItemDatesFields[] = {
    TSI_FIELD(ADM_tItemDates, dates[0], TSI_kRecord, TSI_kIndefinite, 0, &ZNT_kDateTime, 0),
    TSI_FIELD(ADM_tItemDates, dates[1], TSI_kRecord, TSI_kIndefinite, 0, &ZNT_kDateTime, 0),
    TSI_FIELD(ADM_tItemDates, dates[2], TSI_kRecord, TSI_kIndefinite, 0, &ZNT_kDateTime, 0),
    TSI_FIELD(ADM_tItemDates, dates[3], TSI_kRecord, TSI_kIndefinite, 0, &ZNT_kDateTime, 0),
    TSI_FIELD(ADM_tItemDates, flags[0], TSI_kChar, TSI_kIndefinite, 0, nullptr, 0),
    TSI_FIELD(ADM_tItemDates, flags[1], TSI_kChar, TSI_kIndefinite, 0, nullptr, 0),
    TSI_FIELD(ADM_tItemDates, flags[2], TSI_kChar, TSI_kIndefinite, 0, nullptr, 0),
    TSI_FIELD(ADM_tItemDates, flags[3], TSI_kChar, TSI_kIndefinite, 0, nullptr, 0),
};
inline constexpr TSI_tRecord ADM_kItemDates =
    TSI_RECORD(ADM_tItemDates, "(ADM_tItemDates *)", TSI_kDefiniteLong, ADM_kItemDatesFields);
static_assert(TSI_Covers(ADM_kItemDates));

// --- Codecs ------------------------------------------------------------------------------------

TSI_RECORD_CODECS(ADM, ErrorMail, ADM_tErrorMail, ADM_kErrorMail)
TSI_RECORD_CODECS(ADM, PumpRec, ADM_tPumpRec, ADM_kPumpRec)
TSI_RECORD_CODECS(ADM, ItemDates, ADM_tItemDates, ADM_kItemDates)
TSI_RECORD_CODECS(ADM, TemplateList, ADM_TemplateList, ADM_kTemplateList)
TSI_RECORD_CODECS(ADM, SummStat, ADM_tSummStat, ADM_kSummStat)
TSI_RECORD_CODECS(ADM, ReportOpts, ADM_ReportOpts, ADM_kReportOpts)
TSI_RECORD_CODECS(ADM, ReportData, ADM_tReportData, ADM_kReportData)
TSI_RECORD_CODECS(ADM, GetDevParams, ADM_GetDevParams, ADM_kGetDevParams)

// A template: the head and the job records after it. The body codecs work on a block of
// `capacity` bytes (12 + 446 per record); the pointer decoder grows its block by 446 bytes
// for each job record it reads.
inline int16_t ADM_EncodeTemplateInfo(RPC_tBuffer* buffer, const ADM_TemplateInfo* record,
                                      uint8_t** cursor) {
  return TSI_EncodeRecord(ADM_kTemplateInfo, buffer, record, cursor);
}
inline int16_t ADM_DecodeTemplateInfo(RPC_tBuffer* buffer, uint8_t** cursor, void* block,
                                      uint32_t capacity) {
  return TSI_DecodeRecord(ADM_kTemplateInfo, buffer, cursor, block, capacity);
}
inline int16_t ADM_EncodeTemplateInfoPtr(RPC_tBuffer* buffer,
                                         const ADM_TemplateInfo* const* pointer,
                                         uint8_t** cursor) {
  const void* p = pointer != nullptr ? *pointer : nullptr;
  return TSI_EncodeRecordPtr(ADM_kTemplateInfo, buffer, &p, cursor);
}
inline int16_t ADM_DecodeTemplateInfoPtr(RPC_tBuffer* buffer, uint8_t** cursor,
                                         ADM_TemplateInfo** pointer) {
  void* p = nullptr;
  const int16_t r = TSI_DecodeRecordPtr(ADM_kTemplateInfo, buffer, cursor, &p);
  *pointer = static_cast<ADM_TemplateInfo*>(p);
  return r;
}

// Body codecs only.
inline int16_t ADM_EncodeDeviceDefaults(RPC_tBuffer* buffer, const ADM_tDeviceDefaults* record,
                                        uint8_t** cursor) {
  return TSI_EncodeRecord(ADM_kDeviceDefaults, buffer, record, cursor);
}
inline int16_t ADM_DecodeDeviceDefaults(RPC_tBuffer* buffer, uint8_t** cursor,
                                        ADM_tDeviceDefaults* record) {
  return TSI_DecodeRecord(ADM_kDeviceDefaults, buffer, cursor, record, sizeof *record);
}

// ADM_tRtnCode: 05 00 or the unsigned INTEGER; the decoder allocates 2 bytes.
int16_t ADM_EncodeRtnCodePtr(RPC_tBuffer* buffer, const ADM_tRtnCode* const* pointer,
                             uint8_t** cursor);
int16_t ADM_DecodeRtnCodePtr(RPC_tBuffer* buffer, uint8_t** cursor, ADM_tRtnCode** pointer);

KV_PROGRAM_END
