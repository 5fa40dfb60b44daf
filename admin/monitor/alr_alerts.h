// Operator alerts: the console's copy of the alerts that hold running jobs. A hidden window
// ("Invisible Alerts", 530) polls the Tape Server on a software timer, fetches new alerts and
// drops those that were cleared; the Alerts dialog (579) shows one alert at a time and sends
// the operator's answer.
//
// Polling: every 10 s while no alert is pending, every second once alerts are pending, back
// to 10 s after ten quiet one-second polls. A failed poll is reported once ("Tape Server not
// responding."); polling then goes on at 10 s, doubling up to 60 s, without further reports
// until a poll succeeds.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"
#include "tsiface/adm_records.h"

KV_PROGRAM_BEGIN

constexpr int ALR_kWindowId = 530;
constexpr int ALR_kDialogId = 579;
constexpr long ALR_kSlowPeriod = 10000;      // ms, no alert pending
constexpr long ALR_kFastPeriod = 1000;       // ms, alerts pending
constexpr long ALR_kMaxBackOff = 60000;      // ms, the longest period after failures
constexpr int ALR_kQuietPolls = 10;

// Controls of dialog 579.
constexpr int ALR_kYes = 1;
constexpr int ALR_kNo = 2;
constexpr int ALR_kHelp = 3;
constexpr int ALR_kPrevious = 4;
constexpr int ALR_kNext = 5;
constexpr int ALR_kClose = 6;
constexpr int ALR_kPosition = 7;
constexpr int ALR_kPromptNumber = 9;

// The factory's entries: 530 (the hidden window) and 579 (the dialog).
uintptr_t ALR_OpenAlertWindow(uintptr_t data);
uintptr_t ALR_OpenAlertsDialog(uintptr_t data);

void ALR_CloseAlertWindow();
void ALR_ClearAlerts();
// 0, or 0x0B2C with *title the operation title to report it under.
int16_t ALR_RestartAlertTimer(uint16_t* title);
void ALR_PollNow();
int16_t ALR_GetAlertCount();
bool ALR_JobHasAlert(uint32_t job_id);
void ALR_SelectJobAlert(uint32_t job_id);
void ALR_ShowAlertsDialog();
bool ALR_IsDialogOpen();
void ALR_AlertsDone();

xvt::WINDOW ALR_AlertsWindow();      // the hidden window, or 0
xvt::WINDOW ALR_AlertsDialog();      // the open dialog, or 0
long ALR_Period();                   // the polling period now (ms)
ADM_tErrorMail* ALR_CurrentAlert();  // the alert the dialog shows, or null
void ALR_Reset();                    // the program's end

KV_PROGRAM_END
