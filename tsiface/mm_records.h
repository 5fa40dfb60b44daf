// The media records of the Tape Server interface: a media set's properties (MM_tMedProperty),
// device sets (FF_tDeviceSet, the stored layout of set type 2), the media prompt packet
// (MM_tMedPromptPkt), a medium's information record (ADM_tMediumInfo) and the 134-byte
// session record of a medium's session list; their descriptions and codecs.
//
// Wire forms (tsi_codec.h):
//   MM_tMedProperty   30 80, the name as a char array of 128, u16, 16 01 c, u32, 00 00
//   FF_tDeviceSet     30 80, the name as a char array of 32, s16, s16 count, u16, u32, then
//                     30 80, `count` entries, 00 00, then 00 00; an entry is 30 LL with s16,
//                     u32 and the device name as 30 LL and 32 one-character strings
//   MM_tMedPromptPkt  30 80, three media names, the password and the pump name (each 05 00
//                     or a char array of 128, 128, 128, 32, 48), six u32, 05 00 or the device
//                     set, 00 00
//   ADM_tMediumInfo   30 80, char arrays of 128, 48 and 48, u32, five date-times, seven s16,
//                     u32, two U64 groups (30 LL: u32 low half, s32 high half), u16, u16, a
//                     char array of 32, 00 00
// Decoders take either length form everywhere.
//
// Ownership: a decoded prompt packet's pointees are allocated for the caller ("USER_DATA") and
// registered with the call like every block a decoder allocates (a failed call frees them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/rpc/rpc_buffer.h"
#include "platform/sys/program.h"
#include "tsiface/jbm_codec.h"
#include "tsiface/tsi_desc.h"

KV_PROGRAM_BEGIN

constexpr uint16_t ZNT_kMaxMediaNameLen = 128;
constexpr uint16_t ZNT_kMaxDataBaseNameLen = 128;
constexpr uint16_t ZNT_kPasswordLen = 32;
constexpr uint16_t ZNT_kPumpNameLen = 48;
constexpr uint16_t FF_kDeviceNameLen = 32;
constexpr uint16_t ADM_kSessionRecSize = 134;

// Media types of MM_tMedProperty.
enum : uint16_t { MM_kQIC = 0, MM_kDAT = 1, MM_k8MM = 2, MM_kFILE = 3, MM_kNULL = 4 };

// Flags of ADM_tMediumInfo.
constexpr uint16_t ADM_kMediumFull = 0x0008;
constexpr uint16_t ADM_kMediumCapacityValid = 0x0010;

#pragma pack(push, 1)

// 135 bytes: a media set's properties.
struct MM_tMedProperty {
  char name[ZNT_kMaxMediaNameLen];
  uint16_t media_type;                 // MM_kQIC ... MM_kNULL
  char client_access;                  // 0 none, 1 read/write, 2 read-only
  uint32_t value;                      // the default device set's id
};

// 38 bytes: one device of a device set.
struct FF_tDeviceEntry {
  int16_t type;
  uint32_t value;                      // the device's value from the device list
  char name[FF_kDeviceNameLen];
};

// 42 bytes, followed by `count` entries: a device set as stored and sent.
struct FF_tDeviceSet {
  char name[32];
  int16_t type;
  int16_t count;
  uint16_t flags;
  uint32_t id;
};

// 8 bytes: a 64-bit count as it travels, the low half first.
struct U64 {
  uint32_t low;
  int32_t high;
};

// 388 bytes: a medium's information record.
struct ADM_tMediumInfo {
  char name[ZNT_kMaxMediaNameLen];     // the three-part name: set, subset, medium
  char text128[48];
  char text176[48];
  uint32_t number;                     // the medium's number, passed to ADM_GetSessionInfo
  ZNT_tDateTime created;
  ZNT_tDateTime modified;
  ZNT_tDateTime first_format;
  ZNT_tDateTime last_format;
  ZNT_tDateTime time300;
  int16_t value318;
  int16_t value320;
  int16_t value322;
  int16_t sessions;                    // "Total Sessions"
  int16_t format;                      // 0 unknown, 1 the system's own, others
  int16_t value328;
  int16_t value330;
  uint32_t value332;
  U64 capacity;
  U64 used;
  uint16_t value352;
  uint16_t flags;                      // ADM_kMediumFull, ADM_kMediumCapacityValid
  char text356[32];
};

// 134 bytes: one session of a medium, as the session block of ADM_GetSessions holds it and
// as ADM_GetSessionInfo's block starts (one ADM_tSessionClient per client after it).
struct ADM_tSessionRec {
  char description[80];                // the session's name
  uint32_t number;                     // 0: none
  ZNT_tDateTime time;                  // created
  uint8_t bytes102[12];
  U64 size;
  uint32_t type;                       // 1 full, 2 incremental, 3 differential, 4 foreign
  uint8_t bytes126[2];
  uint16_t flags;                      // 0x1 compressed, 0x4 verified, 0x10 continues,
                                       // 0x20 database, 0x40 bindery, 0x80 continued
  int16_t word130;                     // 1: a type of 0 is unknown (else foreign)
  int16_t clients;
};

// 72 bytes: one client of a session.
struct ADM_tSessionClient {
  char name[64];
  int16_t type;                        // the client type word
  uint8_t bytes66[6];
};

#pragma pack(pop)

static_assert(sizeof(MM_tMedProperty) == 135 && offsetof(MM_tMedProperty, value) == 131);
static_assert(sizeof(FF_tDeviceEntry) == 38 && sizeof(FF_tDeviceSet) == 42);
static_assert(sizeof(U64) == 8);
static_assert(sizeof(ADM_tMediumInfo) == 388 && offsetof(ADM_tMediumInfo, number) == 224 &&
              offsetof(ADM_tMediumInfo, modified) == 246 && offsetof(ADM_tMediumInfo, sessions) == 324 &&
              offsetof(ADM_tMediumInfo, capacity) == 336 && offsetof(ADM_tMediumInfo, flags) == 354);
static_assert(sizeof(ADM_tSessionRec) == ADM_kSessionRecSize && offsetof(ADM_tSessionRec, number) == 80 &&
              offsetof(ADM_tSessionRec, time) == 84 && offsetof(ADM_tSessionRec, size) == 114 &&
              offsetof(ADM_tSessionRec, type) == 122 && offsetof(ADM_tSessionRec, flags) == 128 &&
              offsetof(ADM_tSessionRec, clients) == 132);
static_assert(sizeof(ADM_tSessionClient) == 72 && offsetof(ADM_tSessionClient, type) == 64);

// The prompt packet: pointers to the caller's fields, each may be null.
struct MM_tMedPromptPkt {
  char* names[3];                      // ZNT_kMaxMediaNameLen bytes each
  char* password;                      // ZNT_kPasswordLen bytes
  char* pump;                          // ZNT_kPumpNameLen bytes
  uint32_t values[6];
  FF_tDeviceSet* devices;              // the head and `count` entries after it
};

// --- Descriptions --------------------------------------------------------------------------------

inline constexpr TSI_tField MM_kMedPropertyFields[] = {
    TSI_CHARS(MM_tMedProperty, name, ZNT_kMaxMediaNameLen),
    TSI_INT(MM_tMedProperty, media_type, TSI_kU16),
    TSI_INT(MM_tMedProperty, client_access, TSI_kChar),
    TSI_INT(MM_tMedProperty, value, TSI_kU32),
};
inline constexpr TSI_tRecord MM_kMedProperty =
    TSI_RECORD(MM_tMedProperty, "(struct MM_MedProperty *)", TSI_kIndefinite, MM_kMedPropertyFields);

inline constexpr TSI_tField FF_kDeviceEntryFields[] = {
    TSI_INT(FF_tDeviceEntry, type, TSI_kS16),
    TSI_INT(FF_tDeviceEntry, value, TSI_kU32),
    TSI_FIELD(FF_tDeviceEntry, name, TSI_kCharArray, TSI_kDefinite, FF_kDeviceNameLen, nullptr, 0),
};
inline constexpr TSI_tRecord FF_kDeviceEntry =
    TSI_RECORD(FF_tDeviceEntry, nullptr, TSI_kDefinite, FF_kDeviceEntryFields);

inline constexpr TSI_tField FF_kDeviceSetFields[] = {
    TSI_CHARS(FF_tDeviceSet, name, 32),
    TSI_INT(FF_tDeviceSet, type, TSI_kS16),
    TSI_INT(FF_tDeviceSet, count, TSI_kS16),
    TSI_INT(FF_tDeviceSet, flags, TSI_kU16),
    TSI_INT(FF_tDeviceSet, id, TSI_kU32),
    TSI_tField{"entries", sizeof(FF_tDeviceSet), TSI_kTrailing, TSI_kIndefinite,
               offsetof(FF_tDeviceSet, count), &FF_kDeviceEntry, TSI_kCount16},
};
inline constexpr TSI_tRecord FF_kDeviceSet =
    TSI_RECORD(FF_tDeviceSet, "(struct FF_DeviceSet *)", TSI_kIndefinite, FF_kDeviceSetFields);

inline constexpr TSI_tField U64_kFields[] = {
    TSI_INT(U64, low, TSI_kU32),
    TSI_INT(U64, high, TSI_kS32),
};
inline constexpr TSI_tRecord U64_kRecord = TSI_RECORD(U64, "(U64 *)", TSI_kDefinite, U64_kFields);

inline constexpr TSI_tField ADM_kMediumInfoFields[] = {
    TSI_CHARS(ADM_tMediumInfo, name, ZNT_kMaxMediaNameLen),
    TSI_CHARS(ADM_tMediumInfo, text128, 48),
    TSI_CHARS(ADM_tMediumInfo, text176, 48),
    TSI_INT(ADM_tMediumInfo, number, TSI_kU32),
    TSI_REC(ADM_tMediumInfo, created, ZNT_kDateTime),
    TSI_REC(ADM_tMediumInfo, modified, ZNT_kDateTime),
    TSI_REC(ADM_tMediumInfo, first_format, ZNT_kDateTime),
    TSI_REC(ADM_tMediumInfo, last_format, ZNT_kDateTime),
    TSI_REC(ADM_tMediumInfo, time300, ZNT_kDateTime),
    TSI_INT(ADM_tMediumInfo, value318, TSI_kS16),
    TSI_INT(ADM_tMediumInfo, value320, TSI_kS16),
    TSI_INT(ADM_tMediumInfo, value322, TSI_kS16),
    TSI_INT(ADM_tMediumInfo, sessions, TSI_kS16),
    TSI_INT(ADM_tMediumInfo, format, TSI_kS16),
    TSI_INT(ADM_tMediumInfo, value328, TSI_kS16),
    TSI_INT(ADM_tMediumInfo, value330, TSI_kS16),
    TSI_INT(ADM_tMediumInfo, value332, TSI_kU32),
    TSI_REC(ADM_tMediumInfo, capacity, U64_kRecord),
    TSI_REC(ADM_tMediumInfo, used, U64_kRecord),
    TSI_INT(ADM_tMediumInfo, value352, TSI_kU16),
    TSI_INT(ADM_tMediumInfo, flags, TSI_kU16),
    TSI_CHARS(ADM_tMediumInfo, text356, 32),
};
inline constexpr TSI_tRecord ADM_kMediumInfo =
    TSI_RECORD(ADM_tMediumInfo, "(ADM_tMediumInfo *)", TSI_kIndefinite, ADM_kMediumInfoFields);

static_assert(TSI_Covers(MM_kMedProperty) && TSI_Covers(FF_kDeviceEntry) && TSI_Covers(FF_kDeviceSet) &&
              TSI_Covers(U64_kRecord) && TSI_Covers(ADM_kMediumInfo));

// --- Codecs --------------------------------------------------------------------------------------

TSI_RECORD_CODECS(BER, MedProperty, MM_tMedProperty, MM_kMedProperty)
TSI_RECORD_CODECS(ADM, MediumInfo, ADM_tMediumInfo, ADM_kMediumInfo)

// A device set: the head and the `count` entries after it (a decoded block holds as many as
// arrived; the count must say how many).
int16_t FF_EncodeDeviceSet(RPC_tBuffer* buffer, const FF_tDeviceSet* set, uint8_t** cursor);
// Into a block of `capacity` bytes (the head and room for entries).
int16_t FF_DecodeDeviceSet(RPC_tBuffer* buffer, uint8_t** cursor, FF_tDeviceSet* set,
                           uint32_t capacity);
int16_t FF_DecodeDeviceSetPtr(RPC_tBuffer* buffer, uint8_t** cursor, FF_tDeviceSet** set);
// The bytes of a device set of `count` entries (a negative count: none).
constexpr uint32_t FF_DeviceSetSize(int16_t count) {
  return sizeof(FF_tDeviceSet) + sizeof(FF_tDeviceEntry) * static_cast<uint32_t>(count < 0 ? 0 : count);
}

// The prompt packet's body: every pointer null-tested.
int16_t BER_EncodeMedPromptPkt(RPC_tBuffer* buffer, const MM_tMedPromptPkt* packet, uint8_t** cursor);
// Into the caller's packet, each pointee allocated ("USER_DATA") and registered with the
// call; on failure the packet's pointers are null and what this decoder allocated is freed
// or left to the call's release.
int16_t BER_DecodeMedPromptPkt(RPC_tBuffer* buffer, uint8_t** cursor, MM_tMedPromptPkt* packet);
int16_t BER_EncodeMedPromptPktPtr(RPC_tBuffer* buffer, const MM_tMedPromptPkt* const* packet,
                                  uint8_t** cursor);
// 05 00 gives null; else a zero-filled packet is allocated, decoded and registered.
int16_t BER_DecodeMedPromptPktPtr(RPC_tBuffer* buffer, uint8_t** cursor, MM_tMedPromptPkt** packet);

// The pointer codec of the log interface's UINT32 (no procedure sends one): 05 00 for null,
// else 02 and the value; the decoder allocates a 4-byte block and registers it.
using UINT32 = uint32_t;
int16_t PLF_EncodeUINT32Ptr(RPC_tBuffer* buffer, const UINT32* const* pointer, uint8_t** cursor);
int16_t PLF_DecodeUINT32Ptr(RPC_tBuffer* buffer, uint8_t** cursor, UINT32** pointer);

KV_PROGRAM_END
