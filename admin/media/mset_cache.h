// Media sets: the console's lists of the Tape Server's media set records (MSET_tMediaSet,
// sorted by name, found by handle), the media set caches that every window listing media sets
// holds (with its device set cache), their queries, the console-made job records and the
// media jobs (deleting a media set or a medium).
#pragma once

#include <cstddef>
#include <cstdint>

#include "admin/media/dev_sets.h"
#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"
#include "tsiface/jbm_records.h"
#include "admin/media/media_wire.h"

KV_PROGRAM_BEGIN

// Result codes.
constexpr int16_t MSET_kNoMemory = 2817;
constexpr int16_t MSET_kNoRows = 2849;
constexpr int16_t MSET_kNotFound = 2854;
constexpr int16_t MSET_kBadControl = 2857;
constexpr int16_t MSET_kBadName = 2865;
constexpr int16_t MSET_kPasswordsDiffer = 2887;

// The command every cache owner is sent when media sets or device sets changed.
constexpr long MSET_kRefreshCommand = 1226;

// Job types of media jobs, the set kinds of their parameter and name sets.
constexpr uint16_t MSET_kJobQuickInfo = 14, MSET_kJobImport = 24, MSET_kJobSetDelete = 26,
                   MSET_kJobMediumDelete = 27;
constexpr uint16_t MSET_kParamKind = 0, MSET_kSetNameKind = 18, MSET_kMediumNameKind = 19;
constexpr size_t MSET_kParamSize = 168, MSET_kNameSetSize = 128;
constexpr size_t MSET_kMaxNameChars = 53;    // names the console creates
constexpr size_t MSET_kPasswordSize = 32;

// One per window that lists media sets; every cache hangs in one list.
struct MediaSetCache {
  MediaSetCache* next;
  char reentered[MSET_kPasswordSize];        // the New Media Set dialog's two buffers
  char password[MSET_kPasswordSize];
  int device_list;                           // control id, 0 when the window has none
  int media_list;                            // control id
  xvt::WINDOW window;
  uint32_t media_sets;                       // handle of its media set list
  uint32_t device_sets;                      // handle of its device set cache
};

// --- Caches --------------------------------------------------------------------------------------
// 0, or the failure code (2817 without memory); on failure *cache is null.
int16_t MSET_OpenMediaSetCache(MediaSetCache** cache, xvt::WINDOW window, int media_list, int device_list);
void MSET_CloseMediaSetCache(MediaSetCache* cache);
// Every open cache reloads its device sets and media sets; its window gets command 1226.
void MSET_RefreshCaches();

// --- Media set lists -----------------------------------------------------------------------------
int16_t MSET_LoadMediaSetList(uint32_t* handle);
int16_t MSET_ReloadMediaSets(uint32_t handle);     // the old list stays on failure
void MSET_DropMediaSetList(uint32_t handle);
int MSET_MediaSetCount(uint32_t handle);           // records of a list, 0 for an unknown handle
// The *index-th record of `type` (-1: any); *index advances. 2854 when there is none.
int16_t MSET_GetNthMediaSet(uint32_t list, int type, int* index, MSET_tMediaSet* record);
int16_t MSET_FindMediaSetByName(uint32_t list, const char* name, MSET_tMediaSet* record);

// --- A cache's controls ---------------------------------------------------------------------------
// Fills the media set list control, selecting `select` by name, else the first tape-type set,
// else row 0. 2849 when no row was added, 2857 without the control.
int16_t MSET_FillMediaSetList(MediaSetCache* cache, const char* select);
bool MSET_GetSelectedMediaSet(MediaSetCache* cache, int* index, MSET_tMediaSet* record);
// The record's default device set among the listed sets of its type: its position there and,
// when asked, its entry. `row` -1 takes the selected row.
bool MSET_FindDefaultDeviceSet(MediaSetCache* cache, int row, int* index, DEV_tDeviceSetEntry* entry);

// --- Jobs ------------------------------------------------------------------------------------------
// A zero-filled job record (freed with GuiFree) of the type, start mode, name (31 characters)
// and current database; null after reporting 2817 under `title`.
JBM_tJobInfo* MSET_NewJobRecord(uint16_t type, uint16_t start_mode, const char* name, uint16_t title);
// Submits the deletion of a media set (kind 18) or a medium (kind 19, a three-part name);
// 0 or the code, already reported under title 44.
int16_t MSET_SubmitMediaJob(uint16_t kind, const char* name, const char* password);

// --- Windows and dialogs (window factory creators) -------------------------------------------------
constexpr int MSET_kListWindow = 577, MSET_kNewDialog = 570, MSET_kPasswordDialog = 571,
              MSET_kPropertiesDialog = 561;
uintptr_t MSET_OpenMediaSetList(uintptr_t unused);
uintptr_t MSET_OpenNewMediaSet(uintptr_t cache);
uintptr_t MSET_OpenMediaSetPassword(uintptr_t request);
uintptr_t MSET_OpenMediaSetProperties(uintptr_t cache);
xvt::WINDOW MSET_MediaSetListWindow();       // the open Media Set List window, or 0
xvt::WINDOW MSET_NewMediaSetDialog();        // the open dialogs, or 0
xvt::WINDOW MSET_PasswordDialog();
xvt::WINDOW MSET_PropertiesDialog();
MediaSetCache* MSET_ListCache();             // the Media Set List window's cache

void MSET_Reset();                           // the program's end: windows, lists and caches
void MSET_ResetCaches();                     // lists and caches freed
// Tests: the next media job finds no memory for its job record.
void MSET_FailNextJobRecord();

KV_PROGRAM_END
