// The Tape Server's job database files as the installer's upgrade reads and writes them: the
// job state file (<name>.JBM) in its previous and current layout, the database file
// (<name>.DBS) with its record headers, and the stored template set (record type 17), whose
// layout the console's templates share. All numbers are little-endian; the structs are byte
// arrays only, so their sizes are the wire sizes (pinned below) and nothing is cast onto them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jdb {

// --- Job state file (.JBM) ----------------------------------------------------------------------
// The current layout starts with this 512-byte header.
struct JDB_tFileHeader {
  uint8_t signature[10];   // "JBMHEADER" and a NUL
  uint8_t version[2];      // 16-bit: kJbmVersion
  uint8_t reserved[2];     // 16-bit: 0
  uint8_t upgraded_at[4];  // signed 32-bit seconds since 1 January 1970
  uint8_t zero[494];
};
static_assert(sizeof(JDB_tFileHeader) == 512);
constexpr char kJbmSignature[] = "JBMHEADER";
constexpr uint16_t kJbmVersion = 11000;
constexpr size_t kJbmVersionOffset = offsetof(JDB_tFileHeader, version);
constexpr size_t kJbmReservedOffset = offsetof(JDB_tFileHeader, reserved);
constexpr size_t kJbmTimeOffset = offsetof(JDB_tFileHeader, upgraded_at);
static_assert(kJbmVersionOffset == 10 && kJbmReservedOffset == 12 && kJbmTimeOffset == 14);

// Both layouts: two 32-bit values (the second is the group count G), then G groups, each a
// 32-bit record count followed by the job state records.
constexpr size_t kOldStateRecord = 1472;
constexpr size_t kStateRecord = 1536;

// A job part: the start of a job state record (at 8) and of every template job record.
constexpr size_t kOldJobPart = 150;
constexpr size_t kJobPart = 214;
constexpr size_t kOldTypePart = 64;     // at 12 of the job part
constexpr size_t kTypePart = 128;
constexpr size_t kJobTypeOffset = 8;    // 16-bit, the same in both layouts
constexpr size_t kOldDetailIdOffset = 82;  // 32-bit id of the job's detail record in the .DBS

// --- Database file (.DBS) -------------------------------------------------------------------------
struct DBS_tFileHeader {
  uint8_t signature[4];    // 44 42 53 48 ("DBSH")
  uint8_t other1[80];
  uint8_t template_sets[4];  // signed 32-bit: the number of type-17 records
  uint8_t other2[12];
};
static_assert(sizeof(DBS_tFileHeader) == 100);
constexpr size_t kDbsSetCountOffset = offsetof(DBS_tFileHeader, template_sets);
static_assert(kDbsSetCountOffset == 84);
constexpr uint8_t kDbsFileSignature[4] = {0x44, 0x42, 0x53, 0x48};

struct DBS_tRecordHeader {
  uint8_t signature[4];    // 44 42 53 53 ("DBSS")
  uint8_t id[4];           // 32-bit record id
  uint8_t type[2];         // 16-bit record type
  uint8_t length[4];       // 32-bit body length
};
static_assert(sizeof(DBS_tRecordHeader) == 14);
constexpr uint8_t kDbsRecordSignature[4] = {0x44, 0x42, 0x53, 0x53};
constexpr uint16_t kTemplateSetType = 17;

// A detail record: the part of its body the upgrade reads.
constexpr size_t kDetailRead = 366;
constexpr size_t kDetailPathOffset = 248;   // 80 bytes
constexpr size_t kDetailPathSize = 80;
constexpr size_t kDetailFlagsOffset = 364;  // 16-bit

// --- Stored template set (record type 17) ------------------------------------------------------
struct TPL_tSetHeader {
  uint8_t mode[4];         // 32-bit: 2 for a template
  uint8_t zero[4];
  uint8_t count[4];        // 32-bit: the number n of job records that follow
};
static_assert(sizeof(TPL_tSetHeader) == 12);
constexpr size_t kTplCountOffset = offsetof(TPL_tSetHeader, count);
constexpr uint32_t kTplModeTemplate = 2;
constexpr size_t kOldJobRecord = 382;
constexpr size_t kJobRecord = 446;         // the job record of the job manager
constexpr size_t kJobRecordNameOffset = 222;  // record 0: the template's name

// Little-endian access to byte buffers.
inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace jdb
