// Media set lists, media set caches, their queries and media jobs (mset_cache.h).
#include "admin/media/mset_cache.h"

KV_PROGRAM_BEGIN

int16_t MSET_OpenMediaSetCache(MediaSetCache** cache, xvt::WINDOW, int, int) {
  if (cache) *cache = nullptr;
  return MSET_kNoMemory;
}
void MSET_CloseMediaSetCache(MediaSetCache*) {}
void MSET_RefreshCaches() {}
int16_t MSET_LoadMediaSetList(uint32_t* handle) {
  if (handle) *handle = 0;
  return MSET_kNoMemory;
}
int16_t MSET_ReloadMediaSets(uint32_t) { return MSET_kNoMemory; }
void MSET_DropMediaSetList(uint32_t) {}
int MSET_MediaSetCount(uint32_t) { return 0; }
int16_t MSET_GetNthMediaSet(uint32_t, int, int*, MSET_tMediaSet*) { return MSET_kNotFound; }
int16_t MSET_FindMediaSetByName(uint32_t, const char*, MSET_tMediaSet*) { return MSET_kNotFound; }
int16_t MSET_FillMediaSetList(MediaSetCache*, const char*) { return MSET_kBadControl; }
bool MSET_GetSelectedMediaSet(MediaSetCache*, int* index, MSET_tMediaSet*) {
  if (index) *index = -1;
  return false;
}
bool MSET_FindDefaultDeviceSet(MediaSetCache*, int, int*, DEV_tDeviceSetEntry*) { return false; }
JBM_tJobInfo* MSET_NewJobRecord(uint16_t, uint16_t, const char*, uint16_t) { return nullptr; }
int16_t MSET_SubmitMediaJob(uint16_t, const char*, const char*) { return MSET_kNoMemory; }
uintptr_t MSET_OpenMediaSetList(uintptr_t) { return 0; }
uintptr_t MSET_OpenNewMediaSet(uintptr_t) { return 0; }
uintptr_t MSET_OpenMediaSetPassword(uintptr_t) { return 0; }
uintptr_t MSET_OpenMediaSetProperties(uintptr_t) { return 0; }
xvt::WINDOW MSET_MediaSetListWindow() { return 0; }
void MSET_Reset() {}

KV_PROGRAM_END
