// The Current Job Statistics window (504) and its gauge pane (543), the "Job submitted" dialog
// (547), the job's figures read from its status mailbox and completion set, the counter plan,
// the rates and the number scaling the console's totals use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/util/u64.h"
#include "platform/sys/program.h"
#include "platform/win16/resource.h"
#include "platform/xvt/xvt.h"
#include "tsiface/jbm_records.h"

KV_PROGRAM_BEGIN

// --- The job's figures --------------------------------------------------------------------------

constexpr int kMON_MailboxSize = 512;
constexpr int kMON_DriveOffset = 78;      // the first drive's entry
constexpr int kMON_DriveSize = 26;
constexpr int kMON_StatesOffset = 286;    // the 2-bit client states
constexpr int kMON_MaxDrives = (kMON_StatesOffset - kMON_DriveOffset) / kMON_DriveSize;   // 8
constexpr int kMON_MaxClients = (kMON_MailboxSize - kMON_StatesOffset) / 4 * 16;          // 896
constexpr int kMON_CompletionHeader = 48;  // the completion set holds the mailbox's layout from here
constexpr int kMON_CompletionCodeOffset = 6;
static_assert(kMON_MaxDrives == 8);
static_assert(kMON_MaxClients == 896);

// One drive's entry of the mailbox.
struct MON_tDrive {
  int16_t client;          // the row the drive serves
  U64 bytes_remaining;
  U64 bytes_done;
  uint32_t rate;           // bytes per second
};

// The mailbox read field by field (little-endian); drives past the bound are not read.
struct MON_tJobStatistics {
  uint32_t client_set;
  uint32_t clients_done, clients_remaining;
  uint32_t files_remaining, files_done;
  U64 bytes_remaining, bytes_done;
  uint32_t seconds_elapsed, seconds_transferring;
  uint32_t units_done, units_remaining;
  int16_t errors, more_errors;
  int16_t drives;          // as sent
  uint32_t sub_phase;
  int16_t drive_count;     // the drives read: 0 ... kMON_MaxDrives
  MON_tDrive drive[kMON_MaxDrives];
  uint32_t states[(kMON_MailboxSize - kMON_StatesOffset) / 4];
};

uint64_t MON_ToU64(const U64& u);

// Decodes `size` bytes of a mailbox (or a completion set from its byte 48); bytes past `size`
// read as 0. The drive count is clamped to what the bytes before the states hold.
void MON_DecodeStatistics(const uint8_t* bytes, size_t size, MON_tJobStatistics* out);
// Client n's state (0 waiting, 1 in progress, 2 complete, 3 error); 0 past kMON_MaxClients.
int MON_ClientState(const MON_tJobStatistics* s, int client);

// --- Number scaling -----------------------------------------------------------------------------

constexpr size_t kMON_ScaledSize = 24;
// Divides by base while at least threshold; `text` (kMON_ScaledSize bytes) gets the number
// with the regional separators, `unit` the unit letter (' ', 'k' or 'K', 'M' ...).
void MON_FormatScaledNumber(U64 value, char* text, char* unit, uint32_t base, uint32_t threshold);

// --- Rates and progress -------------------------------------------------------------------------

constexpr uint32_t MON_kBytesPerMbMinute = 17476;   // bytes per second of one MB/min
constexpr uint32_t MON_kRateFloor = 8738;           // added to a drive's rate

// done × 100 ÷ (done + remaining), 0 when the sum is 0.
int16_t MON_Percent(uint64_t done, uint64_t remaining);
// The rate bars' scale: a position 0 ... 156 for a rate in MB/min (clamped to 0 ... 175).
int16_t MON_RateScale(int32_t mb_per_minute);

// What a counter plan shows and computes.
struct MON_tCounterPlan {
  bool times, clients, files, bytes;
  int64_t elapsed, remaining, total;   // seconds
  int64_t average_rate, transfer_rate; // bytes per second
};
// The plan of a state, status code and sub-phase. `with_pane`: the client pane estimates the
// remaining time of a transfer. `plan` keeps the times of the last plan where this phase
// computes none.
void MON_CounterPlan(int16_t state, uint32_t status_code, uint32_t sub_phase, const MON_tJobStatistics* s,
                     const MON_tJobStatistics* completion, bool with_pane, MON_tCounterPlan* plan);

// Seconds as hours, minutes and seconds in the 24-hour form (buffer of 24 bytes); a negative
// count shows as 0.
char* MON_FormatHms(int64_t seconds, char* buffer);

// The phase's activity text and heading word (null: unchanged) for state 1.
void MON_PhaseTexts(uint32_t status_code, uint32_t sub_phase, const char** activity, const char** heading);
// The text of a state other than 1 (null for 1); `completion_code` for state 5.
const char* MON_StateText(int16_t state, int16_t completion_code);

// --- The window's block -------------------------------------------------------------------------

// Shared by window 504 and its panes; allocated zero-filled at creation, freed at destroy.
struct MON_tJobMonitorBlock {
  JBM_tGetRemoteStatusStruct* status;   // reused for every status request
  xvt::WINDOW client_pane, gauge_pane, spare_pane, job_window;
  int16_t job_type;                     // 0 backup, 1 restore, 2 compare
  char job_name[32];
  int16_t rows_shown, first_row, visible_rows, row_height, client_count;
  int16_t average_mb, average_bar;
  int32_t transfer_mb;
  int16_t transfer_bar;
  int16_t state;                        // 1 running, 2 queued, 3 suspended, 4 finished, 5 with error
  uint32_t status_code, sub_phase;
  uint8_t* completion;                  // the completion set once the job has ended
  uint32_t completion_size;
  int32_t start_time;                   // the workstation's clock, seconds
  char paused, stopping;
  int16_t pane_failure;
  MON_tJobStatistics stats;             // the last status's mailbox
  MON_tJobStatistics final_stats;       // the completion set's figures
  MON_tCounterPlan plan;                // the plan of the last update
  uint32_t job_id;
  int16_t completion_code;              // the completion set's code once the job has ended
};

// --- The windows ----------------------------------------------------------------------------------

// The job statistics window of `job_id`: the open one brought to the front, or a new one; 0
// when it could not be made (the failure is reported) or the job turned out to be queued
// (the "Job submitted" dialog shows instead).
xvt::WINDOW MON_OpenJobStatistics(uint32_t job_id);
// The "Job submitted" dialog for a job type (0 backup, 1 restore, 2 compare, 24 import).
xvt::WINDOW MON_OpenJobSubmitted(int16_t job_type);
xvt::WINDOW MON_JobStatisticsWindow();   // the open window, or 0
xvt::WINDOW MON_JobSubmittedDialog();    // the last "Job submitted" dialog while open, or 0
const MON_tJobMonitorBlock* MON_Block(); // the open window's block, or null

// The factory's entries: 504 (data: the job id), 547 (data: the job type), 543 (data: the
// window's block).
uintptr_t MON_Create504(uintptr_t job_id);
uintptr_t MON_Create547(uintptr_t job_type);
uintptr_t MON_Create543(uintptr_t block);

// The templates of 504, 543, 547 (and 540 of the client pane).
void MON_AddResources(win::ResourceSet* set);

KV_PROGRAM_END
