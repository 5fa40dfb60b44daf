// The media records the console keeps and stores, in their byte layouts: a media set's
// properties (135 bytes, as the server's media set property record), a device (38 bytes, set
// kind 4) and a device set's head (42 bytes, set kind 2, followed by its members as devices).
// These headers stay free of the interface's media records (whose U64 meets the common
// library's in the console's units); media_calls.cpp moves them across byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

constexpr size_t MSET_kNameSize = 128;

#pragma pack(push, 1)

// 135 bytes: a media set record.
struct MSET_tMediaSet {
  char name[MSET_kNameSize];             // NUL-padded
  uint16_t media_type;                   // 0 QIC, 1 DAT, 2 8MM, 3 FILE, 4 NULL
  uint8_t client_access;                 // 0 none, 1 read/write, 2 read-only
  uint32_t default_device_set;           // a device set's id
};

// 38 bytes: a device, and a member of a device set.
struct DEV_tDevice {
  int16_t type;
  uint32_t id;
  char name[32];                         // NUL-terminated
};

// 42 bytes: a stored device set's head; `count` devices follow it.
struct DEV_tDeviceSetHead {
  char name[32];                         // NUL-terminated
  int16_t type;
  int16_t count;
  uint16_t flags;
  uint32_t own_id;                       // the set's own id in the set store
};

#pragma pack(pop)

static_assert(sizeof(MSET_tMediaSet) == 135 && offsetof(MSET_tMediaSet, media_type) == 128 &&
              offsetof(MSET_tMediaSet, client_access) == 130 && offsetof(MSET_tMediaSet, default_device_set) == 131);
static_assert(sizeof(DEV_tDevice) == 38 && offsetof(DEV_tDevice, id) == 2 && offsetof(DEV_tDevice, name) == 6);
static_assert(sizeof(DEV_tDeviceSetHead) == 42 && offsetof(DEV_tDeviceSetHead, type) == 32 &&
              offsetof(DEV_tDeviceSetHead, count) == 34 && offsetof(DEV_tDeviceSetHead, flags) == 36 &&
              offsetof(DEV_tDeviceSetHead, own_id) == 38);

KV_PROGRAM_END
