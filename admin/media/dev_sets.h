// Device sets: the console's copy of the Tape Server's devices (set kind 4) and device sets
// (set kind 2) in device set caches found by handle, the queries the operation and media
// windows use, storing and copying device sets, and the Device Sets (144) and Edit Device Set
// (145) dialogs. The stored layout of a device set is DEV_tDeviceSetHead (media_wire.h)
// followed by its DEV_tDevice members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"
#include "admin/media/media_wire.h"

KV_PROGRAM_BEGIN

constexpr uint16_t DEV_kDeviceKind = 4, DEV_kDeviceSetKind = 2;
constexpr uint16_t DEV_kSetHeadSize = 42, DEV_kDeviceSize = 38;

// Flags of a stored device set.
constexpr uint16_t DEV_kFlagAttr = 0x4;        // the second attribute the masks can test
constexpr uint16_t DEV_kFlagListed = 0x8;      // shown in the console's lists
constexpr uint16_t DEV_kEditedFlags = 13;      // what the Edit Device Set dialog writes

// Selection masks of DEV_GetNthDeviceSet: pairs of "set" and "clear" bits.
constexpr int DEV_kMaskAttrSet = 0x01, DEV_kMaskAttrClear = 0x02;
constexpr int DEV_kMaskListedSet = 0x04, DEV_kMaskListedClear = 0x08;
constexpr int DEV_kMaskTape = 0x10, DEV_kMaskNonTape = 0x20;
constexpr int DEV_kMaskListed = 4, DEV_kMaskEvery = 15, DEV_kMaskAttrListed = 5, DEV_kMaskListedTape = 20;

// Result codes.
constexpr int16_t DEV_kNoSets = 2848;          // no device set was listed
constexpr int16_t DEV_kNotFound = 2854;
constexpr int16_t DEV_kBadControl = 2857;

// Dialog ids and their titles of failure (operation titles).
constexpr int DEV_kDeviceSetsDialog = 144, DEV_kEditDialog = 145;
constexpr uint16_t DEV_kTitleLoad = 97, DEV_kTitleDelete = 98, DEV_kTitleCreate = 99, DEV_kTitleEdit = 100;
constexpr long DEV_kHelpTopic = 49198;

// The unit the queries give.
struct DEV_tDeviceSetEntry {
  char name[32];
  uint32_t id;
  int16_t type;
};

// "QIC", "DAT", "8MM", "FILE", "NULL"; "" for another type.
const char* DEV_TypeName(int type);
bool DEV_IsTapeType(int type);               // types other than 3 (FILE) and 4 (NULL)

// --- Caches --------------------------------------------------------------------------------------
int16_t DEV_OpenDeviceSetCache(uint32_t* handle);
int16_t DEV_ReloadDeviceSetCache(uint32_t handle);     // the old cache stays on failure
void DEV_CloseDeviceSetCache(uint32_t handle);

// --- Queries -------------------------------------------------------------------------------------
int16_t DEV_GetNthDeviceSet(uint32_t handle, int type, int mask, int* index, DEV_tDeviceSetEntry* entry);
int16_t DEV_FindDeviceSetByName(uint32_t handle, const char* name, uint32_t* id);
int16_t DEV_FindDeviceSetName(uint32_t handle, uint32_t id, char name[32]);
int16_t DEV_GetNthDevice(uint32_t handle, int type, int* index, DEV_tDevice* entry);
int16_t DEV_FindDeviceByName(uint32_t handle, const char* name, uint32_t* set_id);
int16_t DEV_CountDevices(uint32_t handle, int type, int* count);
int16_t DEV_CountSetsWithDevice(uint32_t handle, const char* device, int* count);
// The members of the cache's device set of that name (any flags); 2854 when none.
int16_t DEV_GetMembers(uint32_t handle, const char* name, std::vector<DEV_tDevice>* members);
// Fills list `control` of `window` with the listed sets of `type`, selecting the set `set_id`
// (else row 0); DEV_kNoSets when none was added, DEV_kBadControl without the control.
int16_t DEV_FillDeviceSetList(xvt::WINDOW window, int control, uint32_t handle, int type, uint32_t set_id);

// --- The store -----------------------------------------------------------------------------------
// A copy of the stored set (head and members), freed with GuiFree; null on failure.
DEV_tDeviceSetHead* DEV_ReadDeviceSet(uint32_t set_id);
// Stores 42 + 38 * count bytes as a set of kind 2; a new set (id 0) is stored twice so that it
// names itself. `data` is the head followed by its members.
int16_t DEV_StoreNewDeviceSet(uint8_t* data, uint32_t* id);
// A job's copy of a stored set (flags 0x4 and 0x8 cleared).
int16_t DEV_CopyDeviceSet(uint32_t set_id, uint32_t* new_id);

// --- Dialogs (window factory creators) ------------------------------------------------------------
uintptr_t DEV_OpenDeviceSets(uintptr_t request);
uintptr_t DEV_OpenEditDeviceSet(uintptr_t record);
xvt::WINDOW DEV_DeviceSetsWindow();          // the open Device Sets dialog, or 0
xvt::WINDOW DEV_EditWindow();                // the open Edit Device Set dialog, or 0
uint32_t DEV_DialogCache();                  // the Device Sets dialog's cache handle, or 0
bool DEV_DialogChanged();                    // its changed flag

void DEV_Reset();                            // the program's end: every cache freed
void DEV_DialogsReset();

KV_PROGRAM_END
