// The Restore and Compare window (522, one window for the two operations 1022 and 1023) and
// what it submits: one job record per tagged session in one linked transfer, so that every
// file is taken from exactly one session (each record carries a job media record naming its
// session's media, an exclude set of the sessions after it, a rule set and a redirection set
// bound to its session, and a copy of the chosen device set); the restore or compare estimate
// (also the step that finds which tagged sessions hold data); the Run Restore (111) and
// Restore Estimate (147) dialogs.
//
// Failures are reported with ERR_Report under the operation's titles: 4 (restore) or 7
// (compare) while opening, 5 or 8 while submitting, 34 to 39 for the estimate's steps.
//
// Exclude set of a session (ADM_CreateExcludeSet): a u32 count n, then n u32 session ids: the
// sessions after this one in the list, from the last one back. The last session has none.
//
// Result set of an estimate job (set type 10, read into 582 bytes): u32 at 2 the id of the
// job that made it, u32 file count at 68, U64 byte count at 80.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "admin/ops/bkp_state.h"
#include "platform/sys/program.h"
#include "platform/win16/resource.h"
#include "platform/xvt/xvt.h"
#include "tsiface/jbm_records.h"

KV_PROGRAM_BEGIN

// Window and dialog ids (the window factory's).
constexpr int RST_kWindow = 522, RST_kRunDialog = 111, RST_kEstimateDialog = 147;

// Controls of window 522.
constexpr int RST_kSourceButton = 1, RST_kSelectButton = 2, RST_kRedirectButton = 3, RST_kOptionsButton = 4,
              RST_kEstimateButton = 5, RST_kRunButton = 6, RST_kCancelButton = 7, RST_kMediaLabel = 8,
              RST_kMediaList = 9, RST_kDeviceLabel = 10, RST_kDeviceList = 11, RST_kRequiredLabel = 12,
              RST_kRequiredList = 13, RST_kFrame = 14;
// Controls of dialog 111.
constexpr int RST_kRunOk = 1, RST_kRunCancel = 2, RST_kRunHelp = 3, RST_kRunNow = 4, RST_kRunLater = 5,
              RST_kRunDateLabel = 6, RST_kRunDate = 7, RST_kRunTimeLabel = 8, RST_kRunTime = 9;
// Controls of dialog 147.
constexpr int RST_kEstHelp = 1, RST_kEstClose = 2, RST_kEstBranch = 3, RST_kEstFilesLabel = 4,
              RST_kEstBytesLabel = 5, RST_kEstFiles = 6, RST_kEstBytes = 7, RST_kEstFrame = 8,
              RST_kEstMediaLabel = 9, RST_kEstMediaList = 10;

// At most this many sessions take part in one operation (the session results hold a byte each).
constexpr uint16_t RST_kMaxSessions = BKP_kSessionResults;
// The estimate kind that finds which tagged sessions hold data.
constexpr int16_t RST_kKindFindSessions = 3;
// Set type of an estimate's result sets; their size as read.
constexpr uint16_t RST_kResultSetType = 10;
constexpr uint32_t RST_kResultSetSize = 582;

// Result codes of this module.
constexpr int16_t RST_kCancelled = 550, RST_kNoSessions = 2869, RST_kNoSessionsCompare = 2870,
                  RST_kNothingTagged = 2872, RST_kNothingTaggedCompare = 2873;
// Returned after the warning that says why (never reported again).
constexpr int16_t RST_kTooManySessions = 2871, RST_kNoFiles = 2868;
// A tagged session no longer in the Library selection while a job is built.
constexpr int16_t RST_kSessionGone = 2854;
// Titles.
constexpr int16_t RST_kTitleOpenRestore = 4, RST_kTitleOpenCompare = 7, RST_kTitleRestore = 5,
                  RST_kTitleCompare = 8;

// The window factory's 522 for the current operation (1022 restore, 1023 compare): the window,
// or 0. The factory passes no context.
uintptr_t RST_OpenRestoreWindow(uintptr_t context);
// The open Restore or Compare window, or 0.
xvt::WINDOW RST_RestoreWindow();

// Clears the Undo slot; with more than 64 tagged sessions warns and answers false.
bool RST_CheckSessionLimit();

// The restore or compare submission of the window's job; 0 or the failure (reported here).
int16_t RST_SubmitRestoreJob(xvt::WINDOW window, OperationWindowState* state, bool show_statistics,
                             uint32_t* job_id);
// The submission's steps once the chosen device set is copied (device_copy, 0 for none; the
// copy is deleted again when the submission fails): the session list, the finding step for more
// than one session, the records, the sets bound to the sessions, the transfer.
int16_t RST_SubmitWithDeviceSet(OperationWindowState* state, uint32_t device_copy, bool show_statistics,
                                uint32_t* job_id);
// Keeps, in their order, the sessions whose result byte is set; the new count.
size_t RST_KeepSessionsWithData(uint32_t* sessions, size_t count, const uint8_t* results);

// The estimate of the tagged sessions' data within the given rule set, with the kind the
// caller set in the state; opens the Restore Estimate dialog (modal) on success. For the kind
// that finds the sessions the dialog's result is the result. Failures are not reported here.
int16_t RST_SubmitEstimateJob(const JBM_tJobInfo* job, const JobMediaRecord* media, uint16_t rule_set,
                              OperationWindowState* state);

// Dialogs 147 and 111 (modal: the call returns once closed); the data is the state.
uintptr_t RST_OpenRestoreEstimate(uintptr_t state);
uintptr_t RST_OpenRunRestore(uintptr_t state);
xvt::WINDOW RST_EstimateDialog();   // the open Restore Estimate dialog, or 0

// The ids of every stored set of a type (a fresh array the caller frees with BKP_Free, null
// when there are none); 1574 from the server starts the count and the listing again.
int16_t RST_GetSetIds(uint16_t type, uint32_t** ids, uint32_t* count);

// The exclude set of session `index` of a list of `count` sessions (in list order): the
// sessions after it, last first; empty for the last session.
std::vector<uint8_t> RST_ExcludeSet(const uint32_t* sessions, size_t count, size_t index);

// Templates of 522, 111 and 147.
void RST_AddRestoreResources(win::ResourceSet* set);
// The program's end.
void RST_WindowReset();

KV_PROGRAM_END
