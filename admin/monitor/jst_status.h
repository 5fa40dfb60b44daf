// The Status window (521): the console's live view of the Tape Server's job queue, one row for
// every running job and every queued job, refreshed once a second. From it the operator opens a
// running job's statistics, jumps to the alert that holds a job, pauses, resumes, holds,
// releases and stops jobs, and edits a queued backup job through the Backup window (which
// hands the edited job back through JST_ResubmitEditedJob).
//
// Also the list engine (JST_RefreshList) and the two row formats, which the Logs window uses
// for its list of log files (kind 2).
//
// Entries live on the host heap (a list of JST_tEntry, freed with the window); the summary
// line inside each is the server's record as decoded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/util/lst.h"
#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"
#include "tsiface/adm_records.h"
#include "tsiface/jbm_records.h"

KV_PROGRAM_BEGIN

constexpr int JST_kWindowId = 521;
constexpr int JST_kOperation = 1024;
constexpr long JST_kDataSize = 446;          // the operation's data block
constexpr uint16_t JST_kPageLines = 8;       // summary lines asked for per page
constexpr size_t JST_kRowSize = 128;         // a formatted row, with its NUL

// Kinds of entries.
constexpr int16_t JST_kRunning = 0;
constexpr int16_t JST_kQueued = 1;
constexpr int16_t JST_kLog = 2;

// Controls of window 521.
constexpr int JST_kDetails = 1;
constexpr int JST_kGetAlerts = 2;
constexpr int JST_kPause = 3;
constexpr int JST_kStop = 4;
constexpr int JST_kClose = 5;
constexpr int JST_kList = 6;

// Results of the console's own.
constexpr int16_t JST_kNoListControl = 2851;
constexpr int16_t JST_kSelectionRefused = 2857;

// One row of the list.
struct JST_tEntry {
  LST_tNode link;
  ADM_tSummStat summary;       // the last summary line received for this job
  int16_t kind;                // JST_kRunning, JST_kQueued, JST_kLog
  int16_t seen;                // found again by the refresh under way
  int16_t row;                 // its row in the list control (0-based)
  char marker;                 // ' ' or '!' before the status column
  char stopping;               // a stop was asked for, or the server is cancelling it
  char paused;                 // suspended or held
  char details;                // JOB_CanShowDetails
};

// --- Rows ------------------------------------------------------------------------------------
const char* JST_JobTypeName(uint16_t type);     // 12 characters; 28 and above "Unknown Type"
const char* JST_StatusName(uint16_t status);    // 7 and above "On Hold"
// The row of a running or queued job; the marker it shows is stored in *marker when given.
void JST_FormatJobRow(const ADM_tSummStat* line, int16_t kind, char* row, size_t size, char* marker = nullptr);
// The row of a log file.
void JST_FormatLogRow(const ADM_tSummStat* line, char* row, size_t size);
// Whether a new line changes what the stored line's row shows.
bool JST_SummaryChanged(const ADM_tSummStat* stored, const ADM_tSummStat* line);

// --- The list engine ----------------------------------------------------------------------------
// Brings the entries of `kind` up to date with the server: pages of 8 lines, new entries
// inserted (running jobs before `first_queued`), entries not seen removed. *rows and
// *selection (-1: none) follow the control. 0 or the first failure.
int16_t JST_RefreshList(int16_t kind, LST_tList* list, JST_tEntry* first_queued, xvt::WINDOW list_control,
                        int16_t* rows, int16_t* selection);
// One whole refresh of the Status window: 0, JST_kNoListControl, JST_kSelectionRefused or a
// failure of JST_RefreshList.
int16_t JST_RefreshStatusWindow(xvt::WINDOW window, LST_tList* list);

// --- Jobs ---------------------------------------------------------------------------------------
bool JOB_CanShowDetails(uint16_t job_type, uint32_t job_id, int16_t kind);
// The Backup window's hand-back of an edited queued job: 0 or a result code.
int16_t JST_ResubmitEditedJob(xvt::WINDOW window, uint16_t count, uint32_t job_id);

// A held job's records behind the 12-byte header of the Backup window's edit context (mode 3,
// the value read with them, the count that sized the block of 12 + count × 446 bytes): 0
// (the server's "not finished" counts as done) or the failure.
int16_t JST_ReadJobParts(uint32_t job_id, uint32_t count, uint8_t* block);
// Replaces a held job's records, handing back the value read with them: 0 or the failure.
int16_t JST_WriteJobParts(uint32_t job_id, const JBM_tJobInfo* records, uint32_t count, uint32_t kept);
// Holding and releasing a queued job (0 or the server's result), and its record count.
int16_t JST_HoldJob(uint32_t job_id);
int16_t JST_ReleaseJob(uint32_t job_id);
int16_t JST_JobRecordCount(uint32_t job_id, uint32_t* count);

// --- The window ---------------------------------------------------------------------------------
// The factory's entry for 521: the window, or 0.
uintptr_t JST_OpenStatusWindow(uintptr_t data);
xvt::WINDOW JST_StatusWindow();                // the open Status window, or 0
LST_tList* JST_Entries();                       // its entries (tests), or null
bool JST_Refreshing();                          // a refresh of the window is under way
uint32_t JST_KeptJobValue();                    // the value read with the edited job's records
void JST_Reset();                               // the program's end

KV_PROGRAM_END
