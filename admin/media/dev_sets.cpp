// Device set caches, their queries and the set store (dev_sets.h).
#include "admin/media/dev_sets.h"

KV_PROGRAM_BEGIN

const char* DEV_TypeName(int type) {
  static constexpr const char* kNames[] = {"QIC", "DAT", "8MM", "FILE", "NULL"};
  return type >= 0 && type < 5 ? kNames[type] : "";
}
bool DEV_IsTapeType(int type) { return type != 3 && type != 4; }
int16_t DEV_OpenDeviceSetCache(uint32_t* handle) {
  if (handle) *handle = 0;
  return 2817;
}
int16_t DEV_ReloadDeviceSetCache(uint32_t) { return 2817; }
void DEV_CloseDeviceSetCache(uint32_t) {}
int16_t DEV_GetNthDeviceSet(uint32_t, int, int, int*, DEV_tDeviceSetEntry*) { return DEV_kNotFound; }
int16_t DEV_FindDeviceSetByName(uint32_t, const char*, uint32_t* id) {
  if (id) *id = 0;
  return DEV_kNotFound;
}
int16_t DEV_FindDeviceSetName(uint32_t, uint32_t, char*) { return DEV_kNotFound; }
int16_t DEV_GetNthDevice(uint32_t, int, int*, DEV_tDevice*) { return DEV_kNotFound; }
int16_t DEV_FindDeviceByName(uint32_t, const char*, uint32_t*) { return DEV_kNotFound; }
int16_t DEV_CountDevices(uint32_t, int, int* count) {
  if (count) *count = 0;
  return 0;
}
int16_t DEV_CountSetsWithDevice(uint32_t, const char*, int* count) {
  if (count) *count = 0;
  return 0;
}
int16_t DEV_FillDeviceSetList(xvt::WINDOW, int, uint32_t, int, uint32_t) { return DEV_kBadControl; }
DEV_tDeviceSetHead* DEV_ReadDeviceSet(uint32_t) { return nullptr; }
int16_t DEV_StoreNewDeviceSet(uint8_t*, uint32_t*) { return 2817; }
int16_t DEV_CopyDeviceSet(uint32_t, uint32_t* new_id) {
  if (new_id) *new_id = 0;
  return 2817;
}
uintptr_t DEV_OpenDeviceSets(uintptr_t) { return 0; }
uintptr_t DEV_OpenEditDeviceSet(uintptr_t) { return 0; }
xvt::WINDOW DEV_DeviceSetsWindow() { return 0; }
void DEV_Reset() {}

KV_PROGRAM_END
