// Quick Media Info and importing: the identify job that names the medium in a drive (started
// and polled from the window that shows it), the Media Password dialog (580) for a protected
// medium, the Import dialog (106), from which the operator identifies a medium or imports it,
// the import job, and the Import Statistics window (507), one per import job, which follows it
// and shows the imported medium's information when it has ended.
#pragma once

#include <cstdint>

#include "admin/media/med_info.h"
#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

constexpr int IMP_kImportDialog = 106, IMP_kPasswordDialog = 580, IMP_kStatisticsWindow = 507;
constexpr char IMP_kMediumInDrive[] = "<Use Name of Media in Drive>";

// What the Media Password dialog is given and answers.
struct IMP_tPasswordRequest {
  char medium[128];
  char password[32];
  int16_t result;               // 0 valid, 2887 four wrong answers, 2867 cancelled, or a call's code
  int16_t attempts;
  uint32_t password_set;
};

uintptr_t IMP_OpenImport(uintptr_t cache);
uintptr_t IMP_OpenMediaPassword(uintptr_t request);
// Window 507 for the request's import job (a MediaRequest*, which the window takes and frees),
// or the open one of that job brought to the front.
uintptr_t IMP_OpenImportStatistics(uintptr_t request);

int16_t IMP_StartJobTimer(xvt::WINDOW window, MED_tJobTracking* tracking);
void IMP_StopJobTimer(xvt::WINDOW window);
int16_t IMP_StartIdentifyJob(xvt::WINDOW window, MediaRequest* request);
// One poll: 0 while the job runs or once the medium is shown; else the code it ended with
// (the window has then been closed).
int16_t IMP_PollIdentifyJob(xvt::WINDOW window, MediaRequest* request, int import_mode);
int16_t IMP_CheckIdentifiedMedium(MediaRequest* request);

xvt::WINDOW IMP_ImportWindow();
xvt::WINDOW IMP_PasswordWindow();
xvt::WINDOW IMP_StatisticsWindow();   // the last one opened
void IMP_Reset();

KV_PROGRAM_END
