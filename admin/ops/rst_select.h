// The Select Files dialog (565, command 1191 of every operation window): tags, untags, lists
// or counts files by criteria instead of by clicking. The criteria (rst_criteria.h) survive
// the dialog. Tag and Untag add the rule to the operation's rule set; List fills a match list
// from a rule set of its own; Count estimates the rule's data with a rule set of its own.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

constexpr int RST_kSelectFilesDialog = 565;
constexpr int32_t RST_kSelectFilesHelp = 49210;

// Controls of dialog 565.
constexpr int RST_kSfTag = 1, RST_kSfClose = 2, RST_kSfHelp = 3, RST_kSfList = 4, RST_kSfCount = 5, RST_kSfUntag = 6;
constexpr int RST_kSfClientLabel = 7, RST_kSfClientList = 8, RST_kSfVolumeLabel = 9, RST_kSfVolumeList = 10;
constexpr int RST_kSfPathLabel = 11, RST_kSfPath = 12, RST_kSfSubdirs = 13, RST_kSfNameLabel = 14;
constexpr int RST_kSfPatternKind = 15, RST_kSfPattern = 16, RST_kSfFiles = 17, RST_kSfDirectories = 18;
constexpr int RST_kSfDateLabel = 19, RST_kSfDateKind = 20, RST_kSfComparison = 21, RST_kSfFromDate = 22;
constexpr int RST_kSfAndLabel = 23, RST_kSfToDate = 24, RST_kSfCheckTimes = 25, RST_kSfFromTime = 26,
              RST_kSfToTime = 27;

// Window factory creator (id 565): pre-fills from the current tree's selection and opens the
// dialog, or refills and raises the open one; 0 when nothing selectable is selected.
uintptr_t RST_OpenSelectFiles(uintptr_t argument);
xvt::WINDOW RST_SelectFilesWindow();

// Count: estimates what the rule set of its own (a handle on the server) selects, the rule's
// path as the branch, in the current operation window; 0 or the failure to report.
int16_t RST_CountSelection(uint16_t handle, const char* branch);

// The program's end.
void RST_SelectReset();

KV_PROGRAM_END
