// The job manager's records: job options, what a job does (JBM_tJobSpec), schedule, the job
// record, the mail box and the remote status record, and the job manager's information record.
//
// Stored form: these records are kept byte for byte in the Tape Server's set store and in job
// templates, so their layout is a format: little-endian integers, each field directly after
// the previous one, no padding (every date-time and record field lies on an even offset).
// Sizes and offsets are pinned below. Every integer field is unsigned and travels with the
// unsigned INTEGER writer; the date-times (ZNT_tDateTime, common/util/datetime.h) are the
// 18-byte records of nine signed 16-bit fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/util/datetime.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Scalar types with pointer codecs of their own --------------------------------------------

using JBM_tRtnCode = int16_t;
using JBM_tJobID = uint32_t;
using JBM_tJobStatus = uint16_t;
using JBM_tJobType = uint16_t;
using JBM_tJobMgrOptions = uint16_t;
using JBM_tJobControl = uint16_t;

// --- Records ---------------------------------------------------------------------------------

constexpr uint16_t JBM_kOptionAreaSize = 128;
constexpr uint16_t JBM_kOwnerSize = 48;
constexpr uint16_t JBM_kJobNameSize = 32;
constexpr uint16_t JBM_kScheduleEntries = 7;
constexpr uint16_t JBM_kMailBoxSize = 512;
constexpr uint16_t JBM_kMngrNameSize = 32;
constexpr uint16_t JBM_kMngrTextSize = 48;

#pragma pack(push, 2)

// 130 bytes.
struct JBM_tJobOptions {
  uint16_t start_mode;                    // 1 start at once, 0 once at the entry's time,
                                          // 2 repeating
  char area[JBM_kOptionAreaSize];         // the option area (flags, method, name copy, ...);
                                          // travels in the array form
};

// 222 bytes.
struct JBM_tJobSpec {
  uint32_t job_id;
  uint32_t start_time;                    // in the server's clock
  uint16_t job_type;                      // 0 backup, 1 restore, 2 compare, ...
  JBM_tJobOptions options;
  uint16_t word140;
  uint32_t device_set_id;                 // 0 = none
  uint32_t media_set_id;                  // 0 = none
  uint32_t selection_set_id;              // 0 = none
  uint32_t redirection_set_id;
  uint32_t exclude_set_id;
  uint32_t database_id;
  char owner[JBM_kOwnerSize];             // array form
  uint32_t value214;
  uint32_t value218;
};

// 192 bytes.
struct JBM_tSchedule {
  uint32_t last_day_of_month;             // 1 for a last-day-of-month entry
  uint32_t flags;
  ZNT_tDateTime first_run;
  ZNT_tDateTime second;
  ZNT_tDateTime repeat;                   // the repeat interval
  uint32_t value62;
  ZNT_tDateTime entries[JBM_kScheduleEntries];
};

// 446 bytes: the job record.
struct JBM_tJobInfo {
  JBM_tJobSpec spec;
  char name[JBM_kJobNameSize];            // string form: always 32 bytes on the wire
  JBM_tSchedule schedule;
};

// 512 bytes carried opaque (job figures and texts, prompt parameters).
struct JBM_tMailBox {
  char bytes[JBM_kMailBoxSize];           // array form inside the record's SEQUENCE
};

// 526 bytes.
struct JBM_tGetRemoteStatusStruct {
  uint32_t job_id;
  uint32_t status_code;
  uint16_t state;                         // below 4: the job is still active
  JBM_tMailBox mailbox;
  uint32_t value522;
};

// 86 bytes (no procedure passes it).
struct JBM_tJobMngrInfo {
  uint32_t value0;
  uint16_t value4;
  char name[JBM_kMngrNameSize];           // string form
  char text[JBM_kMngrTextSize];           // array form
};

#pragma pack(pop)

static_assert(sizeof(ZNT_tDateTime) == 18 && alignof(ZNT_tDateTime) == 2);
static_assert(sizeof(JBM_tJobOptions) == 130);
static_assert(offsetof(JBM_tJobOptions, area) == 2);
static_assert(sizeof(JBM_tJobSpec) == 222);
static_assert(offsetof(JBM_tJobSpec, start_time) == 4);
static_assert(offsetof(JBM_tJobSpec, job_type) == 8);
static_assert(offsetof(JBM_tJobSpec, options) == 10);
static_assert(offsetof(JBM_tJobSpec, word140) == 140);
static_assert(offsetof(JBM_tJobSpec, device_set_id) == 142);
static_assert(offsetof(JBM_tJobSpec, media_set_id) == 146);
static_assert(offsetof(JBM_tJobSpec, selection_set_id) == 150);
static_assert(offsetof(JBM_tJobSpec, redirection_set_id) == 154);
static_assert(offsetof(JBM_tJobSpec, exclude_set_id) == 158);
static_assert(offsetof(JBM_tJobSpec, database_id) == 162);
static_assert(offsetof(JBM_tJobSpec, owner) == 166);
static_assert(offsetof(JBM_tJobSpec, value214) == 214);
static_assert(offsetof(JBM_tJobSpec, value218) == 218);
static_assert(sizeof(JBM_tSchedule) == 192);
static_assert(offsetof(JBM_tSchedule, flags) == 4);
static_assert(offsetof(JBM_tSchedule, first_run) == 8);
static_assert(offsetof(JBM_tSchedule, second) == 26);
static_assert(offsetof(JBM_tSchedule, repeat) == 44);
static_assert(offsetof(JBM_tSchedule, value62) == 62);
static_assert(offsetof(JBM_tSchedule, entries) == 66);
static_assert(sizeof(JBM_tJobInfo) == 446);
static_assert(offsetof(JBM_tJobInfo, name) == 222);
static_assert(offsetof(JBM_tJobInfo, schedule) == 254);
static_assert(sizeof(JBM_tMailBox) == 512);
static_assert(sizeof(JBM_tGetRemoteStatusStruct) == 526);
static_assert(offsetof(JBM_tGetRemoteStatusStruct, state) == 8);
static_assert(offsetof(JBM_tGetRemoteStatusStruct, mailbox) == 10);
static_assert(offsetof(JBM_tGetRemoteStatusStruct, value522) == 522);
static_assert(sizeof(JBM_tJobMngrInfo) == 86);
static_assert(offsetof(JBM_tJobMngrInfo, name) == 6);
static_assert(offsetof(JBM_tJobMngrInfo, text) == 38);

KV_PROGRAM_END
