// Operator alerts: the hidden polling window and the Alerts dialog (alr_alerts.h).
#include "admin/monitor/alr_alerts.h"

#include "admin/shell/shl_state.h"

KV_PROGRAM_BEGIN

using namespace xvt;

namespace {

struct State {
  WINDOW window = 0;
  WINDOW dialog = 0;
  long period = ALR_kSlowPeriod;
};
thread_local State t;

long HiddenHandler(WINDOW w, Event* ev) {
  if (ev->type == E_DESTROY && t.window == w) t.window = 0;
  return 0;
}

}  // namespace

uintptr_t ALR_OpenAlertWindow(uintptr_t) {
  if (t.window != 0) return t.window;
  t.window = CreateWin(W_PLAIN, Rect{0, 0, 1, 1}, "Invisible Alerts", 0, SHL_State()->task, WSF_INVISIBLE,
                       kAllEvents, &HiddenHandler, 0);
  return t.window;
}
uintptr_t ALR_OpenAlertsDialog(uintptr_t) { return 0; }
void ALR_CloseAlertWindow() {}
void ALR_ClearAlerts() {}
int16_t ALR_RestartAlertTimer(uint16_t*) { return 0; }
void ALR_PollNow() {}
int16_t ALR_GetAlertCount() { return 0; }
bool ALR_JobHasAlert(uint32_t) { return false; }
void ALR_SelectJobAlert(uint32_t) {}
void ALR_ShowAlertsDialog() {}
bool ALR_IsDialogOpen() { return false; }
void ALR_AlertsDone() {}
WINDOW ALR_AlertsWindow() { return t.window; }
WINDOW ALR_AlertsDialog() { return t.dialog; }
long ALR_Period() { return t.period; }
void ALR_Reset() { t = State{}; }

KV_PROGRAM_END
