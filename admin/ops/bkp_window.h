// The Backup window (519) and what it submits: the backup job (a device set copy, the job
// media record, the rule set, one job record per schedule entry, sent in parts), the backup
// estimate (an estimate job polled until it completes), the Backup Estimate (529) and Run
// Backup (574) dialogs, and the routines that initialise and check job records.
//
// Every server call takes the attached Tape Server's connection; failures are reported with
// ERR_Report under the title of the step (2 submission, 35 estimate, 36 estimate result, 37
// cancel, 39 branch estimate).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "admin/ops/bkp_state.h"
#include "netlib/nltrans/nltrans.h"
#include "platform/sys/program.h"
#include "platform/win16/resource.h"
#include "platform/xvt/xvt.h"
#include "tsiface/jbm_records.h"

KV_PROGRAM_BEGIN

// Window and dialog ids (the window factory's).
constexpr int BKP_kWindow = 519, BKP_kEstimateDialog = 529, BKP_kRunDialog = 574;

// Controls of window 519.
constexpr int BKP_kSelectButton = 1, BKP_kOptionsButton = 2, BKP_kScheduleButton = 3, BKP_kEstimateButton = 4,
              BKP_kCancelButton = 6, BKP_kMediaLabel = 7, BKP_kMediaList = 8, BKP_kDeviceLabel = 9,
              BKP_kDeviceList = 10, BKP_kNameLabel = 11, BKP_kNameField = 12, BKP_kFrame = 13;
constexpr int BKP_kNameLimit = 31;

// Controls of dialog 529.
constexpr int BKP_kEstHelp = 1, BKP_kEstClose = 2, BKP_kEstBranch = 3, BKP_kEstFullLabel = 4,
              BKP_kEstPartialLabel = 5, BKP_kEstFilesLabel = 6, BKP_kEstBytesLabel = 7, BKP_kEstFullFiles = 8,
              BKP_kEstFullBytes = 9, BKP_kEstPartialFiles = 10, BKP_kEstPartialBytes = 11, BKP_kEstFrame = 12;
// Controls of dialog 574.
constexpr int BKP_kRunOk = 1, BKP_kRunCancel = 2, BKP_kRunHelp = 3, BKP_kRunAllFiles = 4, BKP_kRunChanged = 5;

// Result codes of this module.
constexpr int16_t BKP_kNoMemory = 2817, BKP_kNoDeviceSet = 2857, BKP_kNoTimer = 2860, BKP_kNoPath = 2862,
                  BKP_kNoMediaSetText = 2866, BKP_kNothingTagged = 2874, BKP_kNotFilled = 2888;
// JOB_CheckJobSets.
constexpr int16_t JOB_kNoDeviceSet = 2848, JOB_kNoMediaSet = 2849, JOB_kNoSelection = 2850;
constexpr uint16_t JOB_kNeedDeviceSet = 1, JOB_kNeedMediaSet = 2, JOB_kNeedSelection = 4;
// Job types.
constexpr uint16_t JOB_kBackup = 0, JOB_kRestore = 1, JOB_kCompare = 2, JOB_kBackupEstimate = 20,
                   JOB_kRestoreEstimate = 22, JOB_kCompareEstimate = 23;
// The warning when no device set fits the chosen media set.
constexpr char BKP_kNoDrivesText[] =
    "There are no drives currently available for this media set. You must select another media set.";
// The building mode of BKP_SubmitBackupJob: built with no change since the last save.
constexpr int16_t BKP_kBuiltUnchanged = 4;

// The window factory's 519: the window, or 0. The context is null for a new backup, or a
// BKP_tContextHeader followed by its job records (a template, a queued job being edited).
uintptr_t BKP_OpenBackupWindow(uintptr_t context);
// The open Backup window, or 0.
xvt::WINDOW BKP_BackupWindow();

// Validates the window's job and submits it (out_records null), or builds its job records
// into the caller's buffer of record-count records (templates, the edit of a queued job).
// 0 or a result code; building: 0 built with changes, BKP_kBuiltUnchanged built with none
// since the last save (both success). Failures are reported here (callers do not again),
// and the sets made for the job (device set copy, job media record, rule set) are purged;
// built records name their sets, which are the caller's from then on.
int16_t BKP_SubmitBackupJob(xvt::WINDOW window, bool show_statistics, JBM_tJobInfo* out_records, bool keep_owner);
// What the records of BKP_SubmitInParts are: a backup's (or its estimate's), where a partial
// record loses option bit 400h, or a restore's or compare's (or their estimate's), one per
// session, sent as they are and linked when there is more than one.
enum BKP_tParts : uint8_t { BKP_kBackupParts, BKP_kSessionParts };
// Submits `count` job records as one job (the big-job calls, the end call made whenever the
// begin call succeeded). The first failing part's result, else the end call's; *job_id the
// new job, 0 on a failure.
int16_t BKP_SubmitInParts(JBM_tJobInfo* records, uint32_t* job_id, uint32_t count,
                          BKP_tParts parts = BKP_kBackupParts);
// Applies schedule entry `index` of the submitted array to a job record (start mode, option
// bits, method) and writes the entry back into the array.
void BKP_ApplyScheduleEntry(JBM_tJobInfo* record, uint16_t index);

// The backup estimate of the window's job, with the kind and phase the caller set in the
// state; keep_sets copies the media and device sets as a submission would. The rule set
// stays the caller's (open); phase 1 opens the Backup Estimate dialog and returns once it
// closed. Sets made for an estimate that fails or is cancelled are purged.
int16_t BKP_SubmitEstimateJob(const JBM_tJobInfo* job, uint16_t rule_set, OperationWindowState* state, bool keep_sets);
// The estimate of the state's branch path: within the given rule set, or in a rule set of
// its own; the branch's rule set ends once its job is submitted.
int16_t BKP_EstimateBranch(const JBM_tJobInfo* job, const JobMediaRecord* media, OperationWindowState* state,
                           uint16_t rule_set);
int16_t BKP_EstimateBranchOwnRuleSet(const JBM_tJobInfo* job, const JobMediaRecord* media, OperationWindowState* state);

// Dialogs 529 and 574 (modal: the call returns once closed); the data is the state.
uintptr_t BKP_OpenBackupEstimate(uintptr_t state);
uintptr_t BKP_OpenRunBackup(uintptr_t state);
xvt::WINDOW BKP_EstimateDialog();   // the open Backup Estimate dialog, or 0
xvt::WINDOW BKP_RunDialog();        // the open Run Backup dialog, or 0

// The device sets of the media set selected in media_list into device_list (the cache's
// device list control); 0, or the failure after its warning when none fits. The variant for a
// window opened with a context lists every device set of the type, listed or not.
int16_t BKP_FillDeviceSetList(xvt::WINDOW window, xvt::WINDOW media_list, xvt::WINDOW device_list,
                              MediaSetCache* set_cache);
int16_t BKP_FillDeviceSetListForContext(xvt::WINDOW window, xvt::WINDOW media_list, xvt::WINDOW device_list,
                                        MediaSetCache* set_cache);

// The Backup and the Restore window draw three of their labels themselves: each label's text
// (without its "&") in two lines split at the first blank, in the window's small font, where the
// label was; the label controls are moved out of sight. The window's picture is the button face,
// the line along the top of the lower row's frame (the frame itself hidden) and the line below.
struct BKP_tStripLabel {
  std::string text;
  xvt::Rect rect;   // where the label was, 6 pixels taller above and below
};
using BKP_tStripLabels = std::array<BKP_tStripLabel, 3>;
// Takes the labels' texts and places, moves the labels away and hides the frame.
void BKP_HideStripLabels(xvt::WINDOW window, const int (&ids)[3], int frame, BKP_tStripLabels* labels);
// The window's whole picture (its update event).
void BKP_PaintStrip(xvt::WINDOW window, int frame, const BKP_tStripLabels& labels);

// The attached Tape Server's connection (null when not attached).
NL_tConnId* BKP_Conn();
// Releases a held job (the identity of the attached server); the call's result.
int16_t BKP_MakeJobRunnable(uint32_t job_id);

// Busy indicator: one more "." in the control's text; at first + count characters it starts
// again with one "." at `first`.
void BKP_StepProgressDots(xvt::WINDOW window, int control, int first, int count);

// --- Job records ---------------------------------------------------------------------------------
void JOB_InitJobRecord(JBM_tJobInfo* job);
// JOB_kNeed... flags; 0 when every required set id is present, else the first missing one's code.
int16_t JOB_CheckJobSets(const JBM_tJobInfo* job, uint16_t required);
struct JOB_tHms {
  int16_t seconds, minutes, hours;
};
void JOB_SecondsToHms(int32_t seconds, JOB_tHms* out);

// Templates of 519, 529 and 574.
void BKP_AddResources(win::ResourceSet* set);
// The program's end.
void BKP_WindowReset();

KV_PROGRAM_END
