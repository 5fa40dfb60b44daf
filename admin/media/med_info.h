// Cataloged media (578): the cartridges of a media set; Media Information (563): one medium's
// details, capacity and sessions; Session List (564): one session and its clients. All three
// are modal dialogs opened through the window factory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "admin/media/mset_cache.h"
#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

constexpr int MED_kCatalogedDialog = 578, MED_kInfoDialog = 563, MED_kSessionDialog = 564;

// The medium a tracked job is about: its information record (388 bytes, ADM_tMediumInfo's
// layout), its password and a second 32-byte buffer, and who allocated the record (1 the
// console, 0 the RPC run time), which decides how it is freed.
struct MED_tMediumBlock {
  uint8_t* info;
  uint8_t password[32];
  uint8_t second[32];
  uint8_t console_allocated;
};

// One job the console follows.
struct MED_tTrackedJob {
  uint32_t device_set;
  uint32_t job_id;
  uint32_t completion_set;     // 0 until the job has completed
  MED_tMediumBlock* medium;
  int16_t running;
};

// The jobs a window follows (kind 15 medium information and identify jobs, 24 imports).
struct MED_tJobTracking {
  int16_t count;
  MED_tTrackedJob* entries;
  int16_t kind;
};

// A zero-filled record of `entries` entries; null after reporting 2817 under `title`.
MED_tJobTracking* MED_CreateJobTracking(int16_t entries, int16_t kind, uint16_t title);
// Frees the entries, their medium blocks and information records, and the record (null: nothing).
void MED_FreeJobTracking(MED_tJobTracking* tracking);

// What the Media Information dialog is opened on (made by its opener, which keeps it while the
// modal dialog is open).
struct MediaRequest {
  char medium[128];              // three-part name, or "<Use Name of Media in Drive>"
  char second[128];              // the media set name, or a copy of the medium name
  uint32_t device_set;
  uint8_t mode;                  // 1 from the database, 2 identify the medium in the drive
  uint32_t import_job;
  uint8_t identifying;
  uint8_t importing;
  int16_t device_type;
  MED_tJobTracking* tracking;
  uint8_t attach;
  uint8_t stop;
};

// Factory creators: the Media Set List's cache, a MediaRequest*, a session reference.
uintptr_t MSET_OpenCatalogedMedia(uintptr_t cache);
uintptr_t MSET_OpenMediaInformation(uintptr_t request);
uintptr_t MSET_OpenSessionList(uintptr_t reference);

// The cartridges of a set: its subset names (128 bytes each), their number and the number of
// cartridges in all; the first failing call's code.
int16_t MSET_CountCartridges(const char* set, std::vector<char>* subsets, uint32_t* subset_count,
                             uint32_t* cartridges);

// Fills the detail texts of the open Media Information dialog from its medium's record;
// 0, or the failing location query's code.
int16_t MED_ShowMediumDetails(xvt::WINDOW dialog);

// The texts the rows are made of (tests).
const char* MED_FormatName(int16_t code);      // media formats of Cataloged Media
const char* MED_ClientTypeText(int16_t type);  // a session client's type word
// The capacity bar's percentage: remaining * 100 / (remaining + used); 0 when both are 0.
int MED_RemainingPercent(uint64_t capacity, uint64_t used);

// A row of the server's records: a cartridge of Cataloged Media (its three-part name and its
// 388-byte information record) and a session of Media Information (its 134-byte record).
std::string MED_CartridgeRow(const char name[128], const uint8_t info[388]);
std::string MED_SessionRow(const uint8_t record[134]);

xvt::WINDOW MED_CatalogedWindow();
xvt::WINDOW MED_InfoWindow();
xvt::WINDOW MED_SessionWindow();
void MED_CloseInfoDialogs();                   // the Media Information and Session List dialogs
void MED_InfoReset();

KV_PROGRAM_END
