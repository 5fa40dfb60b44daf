// The Backup window (519) and its submission (see bkp_window.h).
#include "admin/ops/bkp_window.h"

#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/trees/sel_rows.h"
#include "admin/trees/sel_tag.h"
#include "admin/trees/sel_window.h"
#include "admin/trees/tree_node.h"

KV_PROGRAM_BEGIN

using namespace xvt;

namespace {

constexpr long kButtonCommands[] = {1191, 1061, 1062, 1068, 1069, 1073};

long StripEvent(WINDOW w, Event* ev) {
  SEL_tTreeState* s = SEL_TreeState();
  switch (ev->type) {
    case E_CREATE:
      for (int i = 0; i < 6; ++i) GUI_BindPaneCommand(w, i + 1, kButtonCommands[i]);
      if (const WINDOW name = GetControl(w, 12)) {
        SetTitle(name, "Full Network Backup");
        SetTextLimit(name, 31);
      }
      GUI_SetStatusText("Select backup method, and pumps/directories to back up");
      SHL_State()->help_context = 49177;
      break;
    case E_DESTROY:
      GUI_UnbindPaneCommands(w, 0);
      GUI_UnregisterWindow(w);
      SHL_State()->help_context = 0;
      if (s->operation_window == w) s->operation_window = 0;
      if (BKP_Operation()->window == w) BKP_Operation()->window = 0;
      break;
    case E_FOCUS:
      if (ev->focus_gained && s->network_window) {
        GUI_BringToFront(s->network_window, 0);
        GUI_SetCurrentTree(w);
      }
      break;
    case E_MOUSE_DOWN:
    case E_MOUSE_DBL:
    case E_MOUSE_UP:
    case E_MOUSE_MOVE: GUI_TrackPaneMouse(w, ev); break;
    case E_CHAR:
      if (ev->key == K_F6 && s->network_window) {
        GUI_BringToFront(s->network_window, 0);
        BringToFront(s->network_window);
        SetFocusWin(s->network_window);
      } else {
        GUI_HandleKey(w, ev);
      }
      break;
    case E_CONTROL:
      if (ev->ctl.sub == CS_PRESS && ev->ctl.id >= 1 && ev->ctl.id <= 6) SEL_FirePaneButton(w, ev->ctl.id);
      break;
    case E_COMMAND:
      // A right click on a row (1186, 1187 with Shift) asks for the estimate of its branch,
      // which the complete Backup window makes; the bare strip lets it pass.
      if (ev->tag != 1186 && ev->tag != 1187) SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control);
      break;
    case E_CLOSE:
      if (SEL_ConfirmCancelOperation()) SEL_EndOperation();
      break;
    default: break;
  }
  return 0;
}

}  // namespace

uintptr_t BKP_OpenBackupWindow(uintptr_t context) {
  (void)context;
  SEL_tTreeState* s = SEL_TreeState();
  SetCursorKind(CURSOR_WAIT);
  const int16_t begun = SEL_BeginRuleSet(nullptr);
  if (begun != 0) {
    SetCursorKind(CURSOR_ARROW);
    ERR_Report(begun, 1);
    return 0;
  }
  const WINDOW net = SEL_OpenNetworkWindow(0, "Do you really want to cancel the backup?");
  WINDOW strip = net ? CreateResWin(W_RESWIN, 519, net, kAllEvents, &StripEvent, 0) : 0;
  if (!strip) {
    if (net) SEL_CloseTreeWindows();
    SEL_EndRuleSet(0, 0, nullptr);
    SetCursorKind(CURSOR_ARROW);
    return 0;
  }
  s->operation_window = strip;
  BKP_Operation()->window = strip;
  GUI_FitToParent(strip);
  ShowWin(strip, true);
  const Rect o = GetOuterRect(strip);
  SEL_SetPaneHeight(net, static_cast<int16_t>(o.bottom - o.top));
  GUI_BringToFront(net, 0);
  BringToFront(net);
  SetFocusWin(net);
  SetCursorKind(CURSOR_ARROW);
  return strip;
}

xvt::WINDOW BKP_BackupWindow() { return BKP_Operation()->window; }

int16_t BKP_SubmitBackupJob(WINDOW, bool, JBM_tJobInfo*, bool) { return BKP_kNotFilled; }

int16_t BKP_SubmitInParts(JBM_tJobInfo*, uint32_t* job_id, uint32_t) {
  if (job_id != nullptr) *job_id = 0;
  return BKP_kNotFilled;
}

void BKP_ApplyScheduleEntry(JBM_tJobInfo*, uint16_t) {}

int16_t BKP_SubmitEstimateJob(const JBM_tJobInfo*, uint16_t, OperationWindowState*, bool) { return BKP_kNothingTagged; }

int16_t BKP_EstimateBranch(const JBM_tJobInfo*, const JobMediaRecord*, OperationWindowState*, uint16_t) {
  return BKP_kNothingTagged;
}

int16_t BKP_EstimateBranchOwnRuleSet(const JBM_tJobInfo*, const JobMediaRecord*, OperationWindowState*) {
  return BKP_kNothingTagged;
}

uintptr_t BKP_OpenBackupEstimate(uintptr_t) { return 0; }
uintptr_t BKP_OpenRunBackup(uintptr_t) { return 0; }
WINDOW BKP_EstimateDialog() { return 0; }

int16_t BKP_FillDeviceSetList(WINDOW, WINDOW, WINDOW, void*) { return BKP_kNoDeviceSet; }
int16_t BKP_FillDeviceSetListForContext(WINDOW, WINDOW, WINDOW, void*) { return BKP_kNoDeviceSet; }

void BKP_StepProgressDots(WINDOW, int, int, int) {}

void JOB_InitJobRecord(JBM_tJobInfo*) {}
int16_t JOB_CheckJobSets(const JBM_tJobInfo*, uint16_t) { return JOB_kNoDeviceSet; }
void JOB_SecondsToHms(int32_t, JOB_tHms* out) { *out = JOB_tHms{}; }

void BKP_WindowReset() {}

KV_PROGRAM_END
