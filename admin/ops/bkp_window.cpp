// The Backup window (519): its creation, events and commands, the device set list and the Run
// Backup dialog (574) (see bkp_window.h).
#include "admin/ops/bkp_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "admin/media/dev_sets.h"
#include "admin/media/mset_cache.h"
#include "admin/ops/sch_dialog.h"
#include "admin/ops/tpl_templates.h"
#include "admin/monitor/jst_status.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_controls.h"
#include "admin/shell/gui_draw.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/trees/sel_rows.h"
#include "admin/trees/sel_tag.h"
#include "admin/trees/sel_window.h"
#include "admin/trees/tree_node.h"
#include "tsiface/adm_sets.h"

// Runs a backup window that sits as a pane with the network tree window, for a new job, a template
// or a job under edit. BKP_OpenBackupWindow begins the rule set, opens the network window and
// hands the caller's context through the thread's State to Create, which runs on the create event
// and builds the job record, caches, lists and schedule. Later events go through WindowEvent to
// the control and command handlers, which estimate, submit or save. Destroy releases what Create
// attached, also after a creation that failed halfway. The Run dialog is modal and reaches the job
// through the same State.
KV_PROGRAM_BEGIN

using namespace xvt;

namespace {

// Asks a window to close, as its close box would.
void SendClose(WINDOW w) {
  // For the Backup window this ends in CloseWindowAsked, so the operator is still asked and may
  // keep the window open.
  Event ev;
  ev.type = E_CLOSE;
  SendEvent(w, &ev);
}

constexpr uint16_t kTitleOpen = 1, kTitleSubmit = 2, kTitleSetLists = 15, kTitleEstimate = 35, kTitleBranch = 39;
constexpr int32_t kHelpWindow = 49177, kHelpRun = 49175;
// Order matters: Create binds entry i to the button with control id i + 1, so 1191 belongs to
// button 1, 1069 to button 5 and 1073 to button 6.
constexpr long kButtonCommands[] = {1191, 1061, 1062, 1068, 1069, 1073};
constexpr uint16_t kBranchKinds = 505;   // the node kinds a right click estimates
constexpr uint16_t kDialogFlags = 0x39;
constexpr int kPlaceFlags = GUI_kPlaceCentre | GUI_kPlaceShowControls | GUI_kPlaceFocus;
// The labels the window draws itself.
constexpr int kLabels[] = {BKP_kMediaLabel, BKP_kDeviceLabel, BKP_kNameLabel};

struct State {
  GUI_tSmallFont font;
  // Borrowed from the caller and set back to null as soon as CreateResWin returns; anything needed
  // later must be copied during Create.
  const uint8_t* context = nullptr;         // the creation's context (during the create event)
  uint32_t context_mode = 0;
  BKP_tStripLabels labels;
  WINDOW run = 0;
  // Set only while the modal Run dialog is up; RunEvent finds the backup's state here.
  OperationWindowState* run_state = nullptr;
  // WindowEvent returns 0 whatever happens, so this flag is how Create's failure reaches
  // BKP_OpenBackupWindow.
  bool create_failed = false;
  int quiet = 0;                            // lists and fields filled by the window itself
};

thread_local State t;

// Changes the window makes itself are not the operator's.
struct Quiet {
  // A count and not a flag, so that one Quiet inside another does not let control events through
  // when the inner one ends.
  Quiet() { ++t.quiet; }
  ~Quiet() { --t.quiet; }
};

OperationWindowState* StateOf(WINDOW w) { return BKP_StateOf(w); }
MediaSetCache* Cache(OperationWindowState* s) { return s != nullptr ? s->set_cache : nullptr; }

// Record i of a context, copied out of the caller's block.
JBM_tJobInfo ContextRecord(const uint8_t* context, uint32_t i) {
  // Copied bytewise because the block is raw bytes with no promise of alignment. The index is not
  // checked here: callers keep i below the header's count.
  JBM_tJobInfo r{};
  std::memcpy(&r, context + BKP_kContextRecords + sizeof(JBM_tJobInfo) * i, sizeof r);
  return r;
}

BKP_tContextHeader ContextHeader(const uint8_t* context) {
  // A null context gives a zeroed header, so its count of 0 reads the same as a context without
  // records.
  BKP_tContextHeader h{};
  if (context != nullptr) std::memcpy(&h, context, sizeof h);
  return h;
}

// The estimate commands take the partial-backup bits from the options, as Run does.
void TakeOptionBits(OperationWindowState* s) {
  // The job block is read, not the working one: the opening copies the working options there and
  // Create may replace them with the stored job's. Without preferences all three bits end up
  // clear, and the all-files bit is only ever cleared here.
  const PRF_tPreferences* p = PRF_Record();
  const uint32_t options = p != nullptr ? p->block[PRF_kJob].backup.bits : 0;
  s->option_bits &= ~(BKP_kAllFiles | BKP_kIncremental | BKP_kArchiveBit);
  s->option_bits |= options & (BKP_kIncremental | BKP_kArchiveBit);
}

void MarkChanged() {
  BKP_Operation()->changed = 1;
  SEL_TreeState()->selection_changed = true;
}

std::string NameField(WINDOW w) {
  std::string name = GetTitle(GetControl(w, BKP_kNameField), JBM_kJobNameSize);
  // The cut holds the limit for text the program put into the field as well as for typed text.
  if (name.size() > static_cast<size_t>(BKP_kNameLimit)) name.resize(BKP_kNameLimit);
  return name;
}

void SetPaneTitle(const std::string& name) {
  // The 16 extra bytes hold the 9 characters of the prefix and the terminator; snprintf cuts
  // anything longer.
  char title[JBM_kJobNameSize + 16];
  std::snprintf(title, sizeof title, "Backup - %s", name.c_str());
  if (const WINDOW net = SEL_TreeState()->network_window) SetTitle(net, title);
}

std::string SelectedText(WINDOW list) {
  // No list and no selected row both give an empty string, which callers cannot tell apart.
  const int i = list != 0 ? ListFirstSelected(list) : -1;
  return i >= 0 ? ListGet(list, i) : std::string();
}

// Creation, in the order the window needs it; false closes the window.
bool Create(WINDOW w) {
  // Filling the lists and the name field can raise control events; without this they would count
  // as the operator's changes.
  Quiet quiet;
  BKP_tOperation* op = BKP_Operation();
  const uint8_t* context = t.context;
  const BKP_tContextHeader head = ContextHeader(context);
  const bool with_context = context != nullptr && head.count > 0;
  t.font = GUI_CreateSmallFont(w, BKP_kMediaList, BKP_kDeviceList, 0);
  op->window = w;
  op->record_count = 1;
  TPL_tCurrent* current = TPL_Current();
  if (with_context) {
    op->record_count = head.count;
    // The precision stops the read after 31 characters, so a stored name that fills its field
    // without a terminator is not overrun.
    std::snprintf(current->name, sizeof current->name, "%.31s", ContextRecord(context, 0).name);
  } else {
    current->name[0] = 0;
    current->id = 0;
  }
  // From here a return of false frees nothing itself. The opener closes the window, and Destroy
  // then releases whatever has been attached to the state so far.
  OperationWindowState* s = BKP_NewState(w);
  if (s == nullptr) {
    ERR_Report(BKP_kNoMemory, kTitleOpen);
    return false;
  }
  s->job = MSET_NewJobRecord(JOB_kBackup, 1, "Backup", kTitleOpen);
  if (s->job == nullptr) return false;
  JOB_InitJobRecord(s->job);
  std::snprintf(s->job->name, sizeof s->job->name, "%.31s",
                with_context ? ContextRecord(context, 0).name : "Full Network Backup");
  s->estimate_job_id = 0;
  s->estimate_kind = BKP_kKindTagged;
  s->from_context = with_context ? 1 : 0;
  BKP_FreeSchedule();
  op->record_count = with_context ? head.count : 1;

  MediaSetCache* cache = nullptr;
  int16_t r = MSET_OpenMediaSetCache(&cache, w, BKP_kMediaList, BKP_kDeviceList);
  if (r == 0) {
    // Attached before the list is filled, so that Destroy closes the cache if the filling fails.
    s->set_cache = cache;
    const PRF_tBlock* p = PRF_Working();
    r = MSET_FillMediaSetList(cache, p != nullptr ? p->media_set : "");
    // No media set yet: the job can still be tagged, estimated and kept; it cannot be
    // submitted until a media set exists (the lists are filled again when the sets change).
    if (r == JOB_kNoMediaSet) r = 0;
  }
  // Other errors end the creation; only the lack of a media set is let through.
  if (r != 0) {
    ERR_Report(r, kTitleOpen);
    return false;
  }
  // A context's media set: the stored job media record names it.
  if (with_context && ContextRecord(context, 0).spec.media_set_id != 0) {
    NL_tConnId* conn = BKP_Conn();
    const uint32_t id = ContextRecord(context, 0).spec.media_set_id;
    uint32_t size = 0;
    JobMediaRecord media{};
    uint32_t got = 0;
    // The size is checked first, so that a set too short to hold a name is not taken for one. If
    // any step fails, nothing is reported and the list keeps the selection it had from the
    // filling.
    if (ADM_SizeOfSet(conn, id, &size) == 0 && size >= BKP_kMediaSetNameSize &&
        ADM_ReadSet(conn, &media, sizeof media, id, &got) == 0) {
      // The stored name may fill its field, so the terminator is forced before it is used as text.
      media.media_set[BKP_kMediaSetNameSize - 1] = 0;
      GUI_SelectListText(GetControl(w, BKP_kMediaList), media.media_set);
    }
  }
  // Type -1 and preference 0 list the device sets of any type. The fill further down narrows this
  // to the selected media set, but it returns early when none is selected, and then this list is
  // what stays.
  DEV_FillDeviceSetList(w, BKP_kDeviceList, cache->device_sets, -1, 0);

  if (with_context) {
    const JBM_tJobInfo record = ContextRecord(context, 0);
    const JBM_tJobInfo* first = &record;
    // The stored job's options replace the working ones that the opening put in the job block, so
    // estimates and the Run dialog follow the job and not the current preferences.
    if (PRF_Record() != nullptr)
      std::memcpy(&PRF_Record()->block[PRF_kJob].backup, first->spec.options.area, sizeof(PRF_tBackupArea));
    int32_t method = 0;
    // The method is a 32-bit value 4 bytes into the options area; it is copied out bytewise and
    // then narrowed to 16 bits.
    std::memcpy(&method, first->spec.options.area + 4, 4);
    op->method = static_cast<uint16_t>(method);
    *s->job = *first;
    // The whole stored record has just replaced the fresh one, job id included. A nonzero id is
    // what later tells Run that a job is being edited.
    s->job->name[sizeof s->job->name - 1] = 0;   // a stored name may fill its field
    // The schedule arrays carry their count in two bytes, so more than 65535 records cannot be
    // counted.
    const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(head.count, 0xFFFF));
    op->schedule.kept = BKP_NewEntryArray(n);
    op->schedule.submitted = BKP_NewEntryArray(n);
    // Whichever array was allocated is released by BKP_FreeSchedule when Destroy runs.
    if (op->schedule.kept == nullptr || op->schedule.submitted == nullptr) {
      ERR_Report(BKP_kNoMemory, kTitleOpen);
      return false;
    }
    // Room for every record, the count 0 until the records carry a schedule.
    op->schedule.kept[0] = op->schedule.kept[1] = 0;
    op->schedule.submitted[0] = op->schedule.submitted[1] = 0;
    // The first record decides for all of them. The count goes in low byte first: 300 records give
    // 44 and 1, as 1 * 256 + 44 = 300.
    if (first->schedule.flags != 0) {
      op->schedule.kept[0] = op->schedule.submitted[0] = static_cast<uint8_t>(n & 0xFF);
      op->schedule.kept[1] = op->schedule.submitted[1] = static_cast<uint8_t>(n >> 8);
      for (uint16_t i = 0; i < n; ++i) {
        BKP_PutEntry(op->schedule.kept, i, ContextRecord(context, i).schedule);
        BKP_PutEntry(op->schedule.submitted, i, ContextRecord(context, i).schedule);
      }
      // With entries in the submitted schedule Run skips the dialog and submits at once, and the
      // button says so.
      SetTitle(GetControl(w, BKP_kRunButton), "Su&bmit");
    }
  }
  SetTitle(GetControl(w, BKP_kNameField), s->job->name);
  SetPaneTitle(s->job->name);
  // Must follow the schedule step: an edited job that has a schedule would otherwise keep the
  // Submit title set there.
  if (t.context_mode == BKP_kContextEditJob) {
    SetTitle(GetControl(w, BKP_kRunButton), "S&ave");
    SetTitle(GetControl(w, BKP_kCancelButton), "&Close");
  }
  if (with_context) {
    BKP_FillDeviceSetListForContext(w, GetControl(w, BKP_kMediaList), GetControl(w, BKP_kDeviceList), cache);
    // Selected only after the list is filled, because the filling clears the list and picks the
    // media set's default device set or the first row.
    const uint32_t device = ContextRecord(context, 0).spec.device_set_id;
    char name[32] = {};
    if (device != 0 && DEV_FindDeviceSetName(cache->device_sets, device, name) == 0) {
      name[sizeof name - 1] = 0;
      GUI_SelectListText(GetControl(w, BKP_kDeviceList), name);
    }
  } else {
    BKP_FillDeviceSetList(w, GetControl(w, BKP_kMediaList), GetControl(w, BKP_kDeviceList), cache);
  }
  GUI_FitListHeight(w, BKP_kMediaList);
  // The ids came in with the copied record and are cleared only in the job; the selections above
  // read them from the context.
  s->job->spec.device_set_id = 0;
  s->job->spec.media_set_id = 0;
  GUI_SetStatusText("Select backup method, and pumps/directories to back up");
  SHL_State()->help_context = kHelpWindow;
  for (int i = 0; i < 6; ++i) GUI_BindPaneCommand(w, i + 1, kButtonCommands[i]);
  SetTextLimit(GetControl(w, BKP_kNameField), BKP_kNameLimit);
  BKP_HideStripLabels(w, kLabels, BKP_kFrame, &t.labels);
  // Comes last, so that nothing done while building the window counts as a change.
  op->changed = 0;
  return true;
}

void Destroy(WINDOW w) {
  BKP_tOperation* op = BKP_Operation();
  GUI_UnbindPaneCommands(w, 0);
  GUI_UnregisterWindow(w);
  SHL_State()->help_context = 0;
  SCH_CloseScheduling();
  OperationWindowState* s = StateOf(w);
  // The state, its job and its cache may each be missing, since this also runs for a window whose
  // creation failed.
  if (s != nullptr) {
    // The id has to be taken before BKP_FreeState releases the state it is read through.
    if (s->job != nullptr) TPL_Current()->id = s->job->spec.job_id;
    if (s->set_cache != nullptr) MSET_CloseMediaSetCache(s->set_cache);
    s->set_cache = nullptr;
    BKP_FreeState(s);
  }
  BKP_FreeSchedule();
  GUI_DeleteFont(w, &t.font);
  SEL_tTreeState* trees = SEL_TreeState();
  // Cleared only if they still name this window, so that a different window registered there is
  // left alone.
  if (trees->operation_window == w) trees->operation_window = 0;
  if (op->window == w) op->window = 0;
  t.labels = BKP_tStripLabels{};
}

void CloseWindowAsked(WINDOW w) {
  (void)w;
  BKP_tOperation* op = BKP_Operation();
  // A refusal returns before anything is touched, so the window and a held job stay as they were.
  if (!SEL_ConfirmCancelOperation()) return;
  // The hold and the job id are copied before the operation ends, because the state they are
  // reached through is freed when the window is destroyed.
  const uint8_t held = op->job_held;
  OperationWindowState* s = StateOf(w);
  const uint32_t held_id = s != nullptr && s->job != nullptr ? s->job->spec.job_id : 0;
  SEL_EndOperation();
  // Set when a job is opened for editing and cleared by Run, so only an edit that is given up
  // makes the job runnable again here. If that fails, the error is shown and the Status window is
  // not opened.
  if (held != 0) {
    op->job_held = 0;
    const int16_t r = BKP_MakeJobRunnable(held_id);
    if (r != 0) ERR_Report(r, kTitleSubmit);
    else GUI_StartOperation(1024, 521, "Status", sizeof(JBM_tJobInfo), nullptr);   // back where the edit began
  }
}

// 1186 and 1187: the estimate of the branch under a right click.
void EstimateSelectedBranch(WINDOW w, bool shift) {
  OperationWindowState* s = StateOf(w);
  if (s == nullptr) return;
  const uint16_t title = shift ? kTitleEstimate : kTitleBranch;
  char* path = SEL_GetSelectedPath(kBranchKinds, nullptr, nullptr);
  if (path == nullptr) {
    ERR_Report(BKP_kNoPath, title);
    return;
  }
  // Points into the string that is freed at the end, so it is valid only during this call and is
  // reset to an empty text before the free.
  s->branch_path = path;
  GUI_SetUndo(nullptr, nullptr, 0);
  TakeOptionBits(s);
  s->estimate_phase = BKP_kPhaseFull;
  int16_t r = 0;
  if (!shift) {
    s->estimate_kind = BKP_kKindBranchTotal;
    s->estimate_way = BKP_kWayOwnRuleSet;
    r = BKP_EstimateBranchOwnRuleSet(s->job, &s->media, s);
  } else {
    s->estimate_kind = BKP_kKindTagged;
    // The Network row's path is the client code alone: the whole selection.
    if (std::strlen(path) < 3) {
      s->estimate_way = BKP_kWayWhole;
      r = BKP_SubmitEstimateJob(s->job, SEL_RuleSetHandle(), s, true);
    } else {
      s->estimate_way = BKP_kWayBranch;
      r = BKP_EstimateBranch(s->job, &s->media, s, SEL_RuleSetHandle());
    }
  }
  s->branch_path = "";
  std::free(path);
  if (r != 0) ERR_Report(r, title);
}

// 1069: the chosen media set becomes the database's, then the job runs (or is submitted).
void Run(WINDOW w) {
  OperationWindowState* s = StateOf(w);
  if (s == nullptr) return;
  PRF_SavePreferences(0);
  if (PRF_tBlock* p = PRF_Working()) {
    // With no row selected an empty name is stored as the media set.
    const std::string set = SelectedText(GetControl(w, BKP_kMediaList));
    std::snprintf(p->media_set, sizeof p->media_set, "%s", set.c_str());
    PRF_ReadPreferences(PRF_kLevelGeneral);
    PRF_SavePreferences(0);
  }
  // Only a job taken from a context has an id at this point. The hold is dropped before
  // resubmitting, so that closing the window does not release the job a second time.
  if (s->job->spec.job_id != 0) {
    // The edited job goes back to the server, and the Status window opens again, there.
    BKP_Operation()->job_held = 0;
    JST_ResubmitEditedJob(w, static_cast<uint16_t>(BKP_Operation()->record_count), s->job->spec.job_id);
    return;
  }
  // A schedule already answers how the job is to run; without one the Run dialog asks first and
  // submits on OK.
  if (BKP_EntryCount(BKP_Operation()->schedule.submitted) > 0) {
    BKP_SubmitBackupJob(w, false, nullptr, false);
  } else {
    // The state travels as an integer and is turned back into a pointer in BKP_OpenRunBackup.
    invoke(BKP_kRunDialog, reinterpret_cast<uintptr_t>(s));
  }
}

// 1065: the current template saved under its own name, else Save As.
void SaveTemplate(WINDOW w) {
  BKP_tOperation* op = BKP_Operation();
  const std::string name = NameField(w);
  const TPL_tCurrent* current = TPL_Current();
  // Both conditions are needed: a template never stored has no id, and one whose name was edited,
  // say from A to B, must not overwrite A.
  if (current->id != 0 && name == current->name) {
    // The templates clear the changed flags when they store (or find nothing to store); a
    // cancelled Save As changes nothing.
    TPL_SaveTemplate(nullptr, w, op->record_count);
    return;
  }
  // Save As clears the changed flag when it stores the template; a cancelled one changes nothing.
  GUI_SendCommand(w, 1066, false, false);
}

// 1066: the Save Template As dialog, then the template stored under the chosen name.
void SaveTemplateAs(WINDOW w) {
  BKP_tOperation* op = BKP_Operation();
  TPL_tSaveAsRequest request;
  std::snprintf(request.name, sizeof request.name, "%s", NameField(w).c_str());
  request.window = w;
  request.count = op->record_count;
  // Preset before the dialog opens; any other answer afterwards means nothing is stored.
  request.answer = TPL_kUseName;
  invoke(575, reinterpret_cast<uintptr_t>(&request));
  if (request.answer != TPL_kUseName) return;
  // The pane title, the current name and the changed flag follow only a successful store, so a
  // failure leaves the window showing unsaved work.
  if (TPL_SaveTemplateAs(w, op->record_count, request.name) != 0) return;
  SetPaneTitle(request.name);
  TPL_tCurrent* current = TPL_Current();
  std::snprintf(current->name, sizeof current->name, "%s", request.name);
  op->changed = 0;
}

void Command(WINDOW w, Event* ev) {
  OperationWindowState* s = StateOf(w);
  // Each command starts without a branch; the branch estimates set their own path after this.
  if (s != nullptr) s->branch_path = "";
  switch (ev->tag) {
    case 1065: SaveTemplate(w); break;
    case 1066: SaveTemplateAs(w); break;
    case 1068:
      if (s == nullptr) break;
      GUI_SetUndo(nullptr, nullptr, 0);
      TakeOptionBits(s);
      s->estimate_kind = BKP_kKindTagged;
      s->estimate_phase = BKP_kPhaseFull;
      s->estimate_way = BKP_kWayWhole;
      // The kind, phase and way are set before the call because the job gets them through the
      // state.
      if (const int16_t r = BKP_SubmitEstimateJob(s->job, SEL_RuleSetHandle(), s, true); r != 0)
        ERR_Report(r, kTitleEstimate);
      break;
    case 1069: Run(w); break;
    case 1073: SendClose(w); break;
    case 1186: EstimateSelectedBranch(w, false); break;
    case 1187: EstimateSelectedBranch(w, true); break;
    case 1226: {
      if (s == nullptr) break;
      Quiet quiet;
      const WINDOW media = GetControl(w, BKP_kMediaList), devices = GetControl(w, BKP_kDeviceList);
      // The media set is remembered by name, as its row may move when the list is filled again,
      // while the device set is remembered by row.
      const std::string set = SelectedText(media);
      const int device = devices != 0 ? ListFirstSelected(devices) : -1;
      // The caches were read again by whoever changed the sets.
      int16_t r = MSET_FillMediaSetList(Cache(s), set.c_str());
      // Having no media set is a normal state here, as in Create, and must not close the window.
      if (r == JOB_kNoMediaSet) r = 0;
      if (r == 0) {
        if (s->from_context) BKP_FillDeviceSetListForContext(w, media, devices, Cache(s));
        else BKP_FillDeviceSetList(w, media, devices, Cache(s));
        // A remembered row beyond the new end is dropped: row 3 of a list that now has 2 rows
        // leaves the selection to the filling.
        if (device >= 0 && device < ListCount(devices)) ListSelect(devices, device, true);
      }
      if (r != 0) {
        ERR_Report(r, kTitleSetLists);
        SendClose(w);
      }
      break;
    }
    default: SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control); break;
  }
}

void Control(WINDOW w, Event* ev) {
  OperationWindowState* s = StateOf(w);
  // Events raised while the window fills its own lists and fields are ignored, or refilling would
  // mark the job as changed and start further refills.
  if (t.quiet > 0) return;
  switch (ev->ctl.id) {
    case BKP_kMediaList:
      if (ev->ctl.sub == CS_SELECT && s != nullptr) {
        MarkChanged();
        Quiet quiet;
        // The usable device sets depend on the media set's type, so a new media set needs a new
        // device list.
        if (s->from_context) BKP_FillDeviceSetListForContext(w, GetControl(w, BKP_kMediaList), GetControl(w, BKP_kDeviceList), Cache(s));
        else BKP_FillDeviceSetList(w, GetControl(w, BKP_kMediaList), GetControl(w, BKP_kDeviceList), Cache(s));
      }
      break;
    case BKP_kDeviceList:
      if (ev->ctl.sub == CS_SELECT) MarkChanged();
      break;
    case BKP_kNameField: {
      const WINDOW field = GetControl(w, BKP_kNameField);
      if (ev->ctl.sub == CS_CHANGE) {
        GUI_TrackEditUndo(field, false, false);
        MarkChanged();
      } else if (ev->ctl.sub == CS_FOCUS) {
        GUI_TrackEditUndo(field, true, ev->ctl.gained);
        // The pane title follows the name when the focus leaves the field, not at each keystroke.
        if (!ev->ctl.gained) SetPaneTitle(NameField(w));
      }
      break;
    }
    default:
      if (ev->ctl.sub == CS_PRESS && ev->ctl.id >= 1 && ev->ctl.id <= 6) SEL_FirePaneButton(w, ev->ctl.id);
      break;
  }
}

long WindowEvent(WINDOW w, Event* ev) {
  SEL_tTreeState* trees = SEL_TreeState();
  switch (ev->type) {
    case E_CREATE:
      // A failure was reported; the opening closes the window and ends the operation.
      if (!Create(w)) t.create_failed = true;
      break;
    case E_DESTROY: Destroy(w); break;
    case E_UPDATE: BKP_PaintStrip(w, BKP_kFrame, t.labels); break;
    case E_FOCUS:
      // Gaining the focus also brings the network window forward, so the two panes surface
      // together.
      if (ev->focus_gained && trees->network_window) {
        GUI_BringToFront(trees->network_window, 0);
        GUI_SetCurrentTree(w);
      }
      break;
    case E_MOUSE_DOWN:
    case E_MOUSE_DBL:
    case E_MOUSE_UP:
    case E_MOUSE_MOVE: GUI_TrackPaneMouse(w, ev); break;
    case E_CHAR:
      if (ev->key == K_F6 && trees->network_window) {
        GUI_BringToFront(trees->network_window, 0);
        BringToFront(trees->network_window);
        SetFocusWin(trees->network_window);
      } else {
        GUI_HandleKey(w, ev);
      }
      break;
    case E_CONTROL: Control(w, ev); break;
    case E_COMMAND: Command(w, ev); break;
    case E_USER:
      // The number of schedule entries may have changed in the scheduling window, and the
      // templates and the resubmit use this count.
      if (ev->user_id == BKP_kScheduleClosed) BKP_Operation()->record_count = BKP_ScheduledRecordCount();
      break;
    case E_CLOSE: CloseWindowAsked(w); break;
    default: break;
  }
  return 0;
}

// --- Run Backup (574) ------------------------------------------------------------------------------

long RunEvent(WINDOW w, Event* ev) {
  OperationWindowState* s = t.run_state;
  const PRF_tPreferences* prefs = PRF_Record();
  // Read again for each event, so OK works with the options as they are at that moment.
  const uint32_t options = prefs != nullptr ? prefs->block[PRF_kJob].backup.bits : 0;
  switch (ev->type) {
    case E_CREATE:
      t.run = w;
      GUI_RegisterWindow(w, nullptr, kDialogFlags);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
      GUI_CheckRadioGroup(w, BKP_kRunAllFiles, 2, 0, true, 0);
      // Backing up only changed files can be chosen only when the archive bit is on in the
      // options; all files is the choice at the start.
      GUI_EnableControl(w, BKP_kRunChanged, (options & BKP_kArchiveBit) != 0);
      break;
    case E_DESTROY:
      GUI_UnregisterWindow(w);
      t.run = 0;
      break;
    case E_CLOSE: CloseWindow(w); break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_CONTROL:
      if (ev->ctl.sub != CS_PRESS) break;
      if (ev->ctl.id == BKP_kRunOk && s != nullptr) {
        const bool all = IsChecked(GetControl(w, BKP_kRunAllFiles));
        // The incremental and archive bits are taken from the options for both choices; choosing
        // all files adds its bit on top of them.
        s->option_bits &= ~(BKP_kAllFiles | BKP_kIncremental | BKP_kArchiveBit);
        s->option_bits |= options & (BKP_kIncremental | BKP_kArchiveBit);
        BKP_tOperation* op = BKP_Operation();
        if (all) {
          s->option_bits |= BKP_kAllFiles;
          op->method = 1;
        } else {
          // Without all files, an incremental or all-files bit in the options gives method 2 and
          // neither gives 3. The archive bit alone therefore gives 3, and archive with incremental
          // gives 2.
          op->method = (options & (BKP_kIncremental | BKP_kAllFiles)) != 0 ? 2 : 3;
        }
        // Read before the dialog closes; the submission then starts with the dialog gone and the
        // backup window as its parent.
        const WINDOW backup = s->window;
        CloseWindow(w);
        BKP_SubmitBackupJob(backup, true, nullptr, false);
      } else if (ev->ctl.id == BKP_kRunCancel) {
        CloseWindow(w);
      } else if (ev->ctl.id == BKP_kRunHelp) {
        GUI_ShowHelp(kHelpRun);
      } else if (ev->ctl.id == BKP_kRunAllFiles || ev->ctl.id == BKP_kRunChanged) {
        // The group takes an index and not an id: the distance from the first button, 0 for all
        // files.
        GUI_CheckRadioGroup(w, BKP_kRunAllFiles, 2, ev->ctl.id - BKP_kRunAllFiles, true, 0);
      }
      break;
    default: break;
  }
  return 0;
}

}  // namespace

uintptr_t BKP_OpenBackupWindow(uintptr_t context) {
  SEL_tTreeState* trees = SEL_TreeState();
  const uint8_t* ctx = reinterpret_cast<const uint8_t*>(context);
  const BKP_tContextHeader head = ContextHeader(ctx);
  SetCursorKind(CURSOR_WAIT);
  // Each opening starts its job options from the working ones; this must precede the window's
  // creation, where a context's options may overwrite them.
  if (PRF_tPreferences* p = PRF_Record()) p->block[PRF_kJob] = p->block[PRF_kWorking];
  // An id of 0 means no stored selection, and the rule set then begins from a null pointer.
  uint32_t saved = ctx != nullptr && head.count > 0 ? ContextRecord(ctx, 0).spec.selection_set_id : 0;
  const int16_t begun = SEL_BeginRuleSet(saved != 0 ? &saved : nullptr);
  if (begun != 0) {
    SetCursorKind(CURSOR_ARROW);
    ERR_Report(begun, kTitleOpen);
    return 0;
  }
  const char* question = "Do you really want to cancel the backup?";
  if (ctx != nullptr && head.mode == BKP_kContextTemplate) question = "Do you really want to cancel changes to template?";
  if (ctx != nullptr && head.mode == BKP_kContextEditJob) {
    question = "Do you really want to cancel edit changes to job?";
    // Marks the job as held for as long as it is edited; see CloseWindowAsked and Run for the two
    // ways out.
    BKP_Operation()->job_held = 1;
  }
  const WINDOW net = SEL_OpenNetworkWindow(0, question);
  // The window is created with no argument of its own, so the context has to be in place before
  // CreateResWin delivers the create event.
  t.context = ctx;
  t.context_mode = ctx != nullptr ? head.mode : 0;
  t.create_failed = false;
  WINDOW w = net ? CreateResWin(W_RESWIN, BKP_kWindow, net, kAllEvents, &WindowEvent, 0) : 0;
  t.context = nullptr;
  // The window may already have been destroyed during its creation; its handle must not be used or
  // closed again.
  if (w != 0 && !IsAlive(w)) w = 0;
  // Undoes the opening from the inside out: the window, then the tree windows, then the rule set.
  // The cursor is set back here too, as no later step would do it.
  if (w == 0 || t.create_failed || BKP_StateOf(w) == nullptr) {
    t.create_failed = false;
    if (w != 0) CloseWindow(w);
    if (net) SEL_CloseTreeWindows();
    SEL_EndRuleSet(0, 0, nullptr);
    BKP_Operation()->job_held = 0;
    SetCursorKind(CURSOR_ARROW);
    return 0;
  }
  trees->operation_window = w;
  GUI_FitToParent(w);
  ShowWin(w, true);
  const Rect o = GetOuterRect(w);
  // The pane gets the window's full outer height, measured after it has been fitted to its parent.
  SEL_SetPaneHeight(net, static_cast<int16_t>(o.bottom - o.top));
  GUI_BringToFront(net, 0);
  BringToFront(net);
  SetFocusWin(net);
  SetCursorKind(CURSOR_ARROW);
  return w;
}

WINDOW BKP_BackupWindow() { return BKP_Operation()->window; }

uintptr_t BKP_OpenRunBackup(uintptr_t state) {
  // A second request brings the open dialog forward and does not replace run_state under it.
  if (t.run != 0) {
    BringToFront(t.run);
    return t.run;
  }
  t.run_state = reinterpret_cast<OperationWindowState*>(state);
  // Returns only when the dialog has closed, which is why the state pointer can be dropped right
  // after.
  const WINDOW w = CreateModal(BKP_kRunDialog, kAllEvents, &RunEvent, 0);
  t.run_state = nullptr;
  // Never 0, so the caller does not take a closed dialog for one that failed to open.
  return w != 0 ? w : 1;
}

WINDOW BKP_RunDialog() { return t.run; }

namespace {

// The selected media set's type (-1 any) and default device set (0 none); false when no media
// set is selected.
bool SelectedMediaSet(MediaSetCache* cache, WINDOW media_list, int* type, uint32_t* preferred) {
  *type = -1;
  *preferred = 0;
  if (media_list == 0 || ListFirstSelected(media_list) < 0) return false;
  int index = -1;
  MSET_tMediaSet record{};
  // A selected set whose record cannot be read still counts as selected: the result is true, with
  // any type and no default.
  if (cache != nullptr && MSET_GetSelectedMediaSet(cache, &index, &record)) {
    *type = record.media_type;
    *preferred = record.default_device_set;
  }
  return true;
}

}  // namespace

int16_t BKP_FillDeviceSetList(WINDOW window, WINDOW media_list, WINDOW device_list, MediaSetCache* set_cache) {
  (void)device_list;   // the cache's own device list control
  int type = -1;
  uint32_t preferred = 0;
  // Without a cache or a selected media set the list is left as it is and 0 is returned, with no
  // warning.
  if (set_cache == nullptr || !SelectedMediaSet(set_cache, media_list, &type, &preferred)) return 0;
  const int16_t r = DEV_FillDeviceSetList(window, set_cache->device_list, set_cache->device_sets, type, preferred);
  if (r != 0) GUI_WarningBox(BKP_kNoDrivesText);
  return r;
}

int16_t BKP_FillDeviceSetListForContext(WINDOW window, WINDOW media_list, WINDOW device_list,
                                        MediaSetCache* set_cache) {
  (void)window;
  int type = -1;
  uint32_t preferred = 0;
  // Checked before the list is cleared, so an early return leaves the old rows in place.
  if (set_cache == nullptr || device_list == 0 || !SelectedMediaSet(set_cache, media_list, &type, &preferred)) return 0;
  ListClear(device_list);
  int index = 0, rows = 0, chosen = -1;
  DEV_tDeviceSetEntry entry{};
  while (DEV_GetNthDeviceSet(set_cache->device_sets, type, DEV_kMaskEvery, &index, &entry) == 0) {
    entry.name[sizeof entry.name - 1] = 0;
    ListAdd(device_list, -1, entry.name);
    // The row is counted apart from index, which belongs to the lookup. With a default of 7 and
    // listed ids 4, 7 and 9, chosen becomes 1.
    if (chosen < 0 && preferred != 0 && entry.id == preferred) chosen = rows;
    ++rows;
  }
  if (rows == 0) {
    GUI_WarningBox(BKP_kNoDrivesText);
    return DEV_kNoSets;
  }
  // Without a default, or with one that is not in the list, the first row is selected.
  ListSelect(device_list, chosen >= 0 ? chosen : 0, true);
  return 0;
}

void BKP_WindowReset() {
  // Overwrites the state without releasing anything: handles still held in it are simply
  // forgotten.
  t = State{};
  BKP_ResetOperation();
}

// --- The strip's own drawing -------------------------------------------------------------------------

void BKP_HideStripLabels(WINDOW w, const int (&ids)[3], int frame, BKP_tStripLabels* labels) {
  for (int i = 0; i < 3; ++i) {
    const WINDOW c = GetControl(w, ids[i]);
    // A control that is not there leaves its label empty, and BKP_PaintStrip skips empty texts.
    if (c == 0) continue;
    BKP_tStripLabel& l = (*labels)[i];
    l.text = GetTitle(c);
    // Taken before the control is moved away. A second call for the same window would record the
    // moved place, so this runs once, at creation.
    l.rect = GetOuterRect(c);
    // Growing both edges by 6 keeps the middle, which the painting centres on: 100 to 112 becomes
    // 94 to 118, still around 106.
    l.rect.top = static_cast<int16_t>(l.rect.top - 6);
    l.rect.bottom = static_cast<int16_t>(l.rect.bottom + 6);
    // Out of sight, but kept (enabled) so its access key still moves to the list after it.
    Rect r = GetOuterRect(c);
    r.left = static_cast<int16_t>(r.left - 4000);
    r.right = static_cast<int16_t>(r.right - 4000);
    MoveWin(c, r);
  }
  // Hidden but not destroyed, as BKP_PaintStrip still takes the line's position from it.
  ShowWin(GetControl(w, frame), false);
}

void BKP_PaintStrip(WINDOW w, int frame, const BKP_tStripLabels& labels) {
  GUI_PaintBackground(w, GUI_SysColor(win::COLOR_BTNFACE));
  const Rect c = GetClientRect(w);
  // The line along the top of the (hidden) frame round the lower row, and the line below the strip.
  if (const WINDOW f = GetControl(w, frame)) {
    // Only the frame's left and top are used; the line runs on to the window's right edge whatever
    // the frame's width.
    Rect r = GetOuterRect(f);
    r.right = static_cast<int16_t>(c.right - 1);
    GUI_DrawLine(w, r.left, r.top, r.right, r.top, GUI_SysColor(win::COLOR_BTNSHADOW));
    GUI_DrawLine(w, r.left, r.top + 1, r.right, r.top + 1, GUI_SysColor(win::COLOR_BTNHIGHLIGHT));
  }
  GUI_DrawLine(w, 0, c.bottom - 1, c.right, c.bottom - 1, GUI_SysColor(win::COLOR_BTNSHADOW));
  int leading = 0, ascent = 0, descent = 0;
  GUI_GetFontMetrics(w, &leading, &ascent, &descent);
  const int line = leading + ascent + descent;
  for (const BKP_tStripLabel& l : labels) {
    // Drawn without the access key's "&" (the hidden label keeps it for the keyboard).
    std::string text = l.text;
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
    if (text.empty()) continue;
    // Split at the first blank only, so a label of three words puts its last two on the second
    // line.
    const size_t blank = text.find(' ');
    const std::string first = text.substr(0, blank), second = blank == std::string::npos ? "" : text.substr(blank + 1);
    const int lines = second.empty() ? 1 : 2;
    // Centres the block of lines on the label's place: around 106 with a line height of 14, one
    // line starts at 99 and two at 92.
    const int top = (l.rect.top + l.rect.bottom) / 2 - lines * line / 2;
    GUI_DrawTextAt(w, l.rect.left, top + ascent, first.c_str(), static_cast<int>(first.size()),
                   GUI_SysColor(win::COLOR_BTNTEXT));
    if (!second.empty())
      GUI_DrawTextAt(w, l.rect.left, top + line + ascent, second.c_str(), static_cast<int>(second.size()),
                     GUI_SysColor(win::COLOR_BTNTEXT));
  }
}

KV_PROGRAM_END
