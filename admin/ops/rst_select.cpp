// The Select Files dialog (see rst_select.h).
#include "admin/ops/rst_select.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin/ops/bkp_state.h"
#include "admin/ops/bkp_window.h"
#include "admin/ops/rst_window.h"
#include "admin/ops/rst_criteria.h"
#include "admin/ops/tree_search.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_controls.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/gui_timeedit.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tmr_ntf.h"
#include "admin/trees/sel_redirect.h"
#include "admin/trees/sel_tag.h"
#include "admin/trees/sel_window.h"
#include "admin/trees/tree_fill.h"
#include "admin/trees/tree_node.h"
#include "common/station/pcp_station.h"
#include "platform/win16/dialog.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"
#include "tsiface/adm_browse.h"

// Lets the user tag, untag, list or count files by criteria. The criteria live in the record
// behind C(), outside the window: Prefill writes the tree's selected node into it, the Fill
// functions copy it to the controls, OnControl copies changes back, and ApplyEnabling works out
// from it which controls are usable. Act builds one rule from the record and hands it to the tag,
// list or count path. The thread-local t holds the window, a flag that mutes events the dialog
// causes itself, and a note that a volume listing waits for the timer.
KV_PROGRAM_BEGIN
namespace {

using namespace xvt;

constexpr uint16_t kDialogFlags = 0x39;
constexpr int kPlaceFlags = GUI_kPlaceCentre | GUI_kPlaceShowControls | GUI_kPlaceFocus;
constexpr int16_t kTitleCount = 35, kTitleList = 92;
constexpr uint16_t kDateForm = GUI_kTimeYear | GUI_kTimeMonth | GUI_kTimeDay;
constexpr uint16_t kTimeForm = GUI_kTimeHours | GUI_kTimeMinutes | GUI_kTimeSeconds | GUI_kTimeSecondsByPref |
                               GUI_kTime12Hour;
constexpr uint16_t kDateWild = GUI_kAnyYear | GUI_kAnyMonth | GUI_kAnyDay;
constexpr uint16_t kTimeWild = GUI_kAnyHours | GUI_kAnyMinutes | GUI_kAnySeconds;
constexpr long kVolumeDelayMs = 1000;

// The row number in the list is stored as pattern_kind, so the order must match the RST_kPattern
// constants. The two tables below are tied to date_kind and comparison in the same way.
const char* const kPatternKinds[] = {"Any", "Begins with...", "Ends with...", "Matches..."};
const char* const kDateKinds[] = {"Any", "Accessed", "Backed up", "Created", "Modified"};
const char* const kComparisons[] = {"After",  "Before", "Between",     "Not between",
                                    "Not on", "On",     "On or after", "On or before"};

struct SelectDialog {
  WINDOW window = 0;
  bool volumes_pending = false;   // the chosen client's volumes are listed by the pending timer
  bool filling = false;           // the dialog sets its own controls
};
thread_local SelectDialog t;

RST_tCriteria& C() { return *RST_Criteria(); }

bool Backup() { return SEL_TreeState()->mode != 1; }
bool Supervisor() {
  const SHL_tAttachedServer* a = SHL_State()->attached;
  // An empty identity name means the supervisor, but having no attachment at all gives false.
  return a != nullptr && a->identity.name[0] == 0;
}
bool SecondsPref() {
  const PRF_tBlock* p = PRF_Working();
  return p != nullptr && (p->screen_bits & PRF_kFileSeconds) != 0;
}

std::string ClientPath(const std::string& client) { return client + TREE_kEsc + TREE_kCodeClient; }

// The chosen client's node type (0 for "All clients" or a client the trees do not know).
int ClientType() {
  if (C().all_clients) return 0;
  const TreeNode* n = TREE_FindNetworkClient(ClientPath(C().client).c_str());
  return n != nullptr ? n->type : 0;
}

// The derived flags: dates and times as the operation, the matching and the client allow.
void Derived(bool* dates, bool* times) {
  // Dates need a backup, no directory matching and a date kind other than Any; times start out
  // equal to dates. RST_ClientKindLimits gets both flags to adjust, and is skipped for all
  // clients, as there is no single client type to go by.
  const RST_tCriteria& c = C();
  *dates = Backup() && !c.match_directories && c.date_kind != RST_kDateAny;
  *times = *dates;
  if (!c.all_clients) RST_ClientKindLimits(ClientType(), c.date_kind, dates, times);
}

bool TwoDates() { return C().comparison == RST_kBetween || C().comparison == RST_kNotBetween; }

void Shown(WINDOW w, int id, bool on) {
  GUI_ShowControl(w, id, on);
  GUI_EnableControl(w, id, on);
}

void ApplyEnabling(WINDOW w) {
  // Works from the criteria and not from what the controls showed before, so it can be called
  // again after a change to them.
  const RST_tCriteria& c = C();
  const bool act = c.match_files || c.match_directories;
  for (const int id : {RST_kSfTag, RST_kSfList, RST_kSfCount, RST_kSfUntag}) GUI_EnableControl(w, id, act);
  const bool client = !c.all_clients;
  Shown(w, RST_kSfVolumeLabel, client);
  Shown(w, RST_kSfVolumeList, client);
  // A path has a meaning only below one volume of one client.
  const bool where = client && !c.all_volumes;
  Shown(w, RST_kSfPathLabel, where);
  Shown(w, RST_kSfPath, where);
  GUI_EnableControl(w, RST_kSfSubdirs, where);
  // The box shows checked while all clients or all volumes are chosen, but c.subdirs is not
  // changed, so the user's own choice comes back once a volume is picked.
  GUI_SetCheckBox(w, RST_kSfSubdirs, c.subdirs || c.all_clients || c.all_volumes);
  Shown(w, RST_kSfPattern, c.pattern_kind != RST_kPatternAny);
  GUI_SetCheckBox(w, RST_kSfFiles, c.match_files);
  GUI_SetCheckBox(w, RST_kSfDirectories, c.match_directories);
  const bool backup = Backup();
  Shown(w, RST_kSfDateLabel, backup);
  Shown(w, RST_kSfDateKind, backup && !c.match_directories);
  bool dates = false, times = false;
  Derived(&dates, &times);
  Shown(w, RST_kSfComparison, dates);
  Shown(w, RST_kSfFromDate, dates);
  Shown(w, RST_kSfAndLabel, dates && TwoDates());
  Shown(w, RST_kSfToDate, dates && TwoDates());
  // Stays visible during a backup and is greyed when times cannot be used, unlike the date fields,
  // which are hidden.
  GUI_ShowControl(w, RST_kSfCheckTimes, backup);
  GUI_EnableControl(w, RST_kSfCheckTimes, dates && times);
  GUI_SetCheckBox(w, RST_kSfCheckTimes, c.check_times);
  Shown(w, RST_kSfFromTime, dates && times && c.check_times);
  Shown(w, RST_kSfToTime, dates && times && c.check_times && TwoDates());
  Invalidate(w, nullptr);
}

// The volumes of the chosen client; none in a backup for a client that cannot be browsed.
void FillVolumes(WINDOW w) {
  const WINDOW list = GetControl(w, RST_kSfVolumeList);
  // Mutes the CS_SELECT branches of OnControl, so that rows selected from here do not overwrite
  // the criteria.
  t.filling = true;
  ListClear(list);
  ListAdd(list, -1, "All volumes");
  if (!C().all_clients) {
    const std::string path = ClientPath(C().client);
    const int flags = TREE_ClientFlags(path.c_str());
    // Bits 4, 8 and 0x10 are off-line, not registered and invalid password, as the messages of the
    // Redirection dialog show. A restore lists the volumes regardless of them.
    if (!(Backup() && (flags & (4 | 8 | 0x10)))) {
      const int type = ClientType();
      TREE_SearchLevel(w, RST_kSfVolumeList, path.c_str(), C().client.c_str(),
                       static_cast<uint8_t>(type != 0 ? type : TREE_kTypeFirstClient), false, false, 0, true);
    }
  }
  int at = 0;
  if (!C().all_volumes) {
    // Row 0 is "All volumes", so the search starts at 1. When the volume is not found, row 0 is
    // selected and the criteria are left alone.
    for (int i = 1; i < ListCount(list); ++i) {
      if (SEL_SameText(ListGet(list, i), C().volume)) at = i;
    }
  }
  ListSelect(list, at, true);
  t.filling = false;
}

void FillClients(WINDOW w) {
  const WINDOW list = GetControl(w, RST_kSfClientList);
  t.filling = true;
  ListClear(list);
  ListAdd(list, -1, "All clients");
  TREE_SearchLevel(w, RST_kSfClientList, "", "", TREE_kTypeNetwork, false, false, 0, true);
  int at = 0;
  if (!C().all_clients) {
    for (int i = 1; i < ListCount(list); ++i) {
      if (SEL_SameText(ListGet(list, i), C().client)) at = i;
    }
    // A client the list does not hold (not on the network) is kept as typed.
    if (at == 0) {
      ListAdd(list, -1, C().client);
      at = ListCount(list) - 1;
    }
  }
  ListSelect(list, at, true);
  t.filling = false;
}

void FillTexts(WINDOW w) {
  // Without this the CS_CHANGE branch could read half-set fields back into the criteria.
  t.filling = true;
  SetTitle(GetControl(w, RST_kSfPath), C().path);
  SetTitle(GetControl(w, RST_kSfPattern), C().pattern);
  ListSelect(GetControl(w, RST_kSfPatternKind), C().pattern_kind, true);
  ListSelect(GetControl(w, RST_kSfDateKind), C().date_kind, true);
  ListSelect(GetControl(w, RST_kSfComparison), C().comparison, true);
  t.filling = false;
}

// The criteria from the node selected in the current tree; false when no client, volume,
// directory or file is selected.
bool Prefill() {
  char* p = SEL_GetSelectedPath(TREE_kKindClient | TREE_kKindVolume | TREE_kKindDirRoot | TREE_kKindDirectory |
                                    TREE_kKindFile,
                                nullptr, nullptr);
  if (p == nullptr) return false;
  const std::string path = p;
  std::free(p);
  RST_tCriteria& c = C();
  std::string part, client, volume, dirs, file;
  // Codes are accepted in the order client, volume, directory. For client SRV, volume SYS,
  // directories DATA and OLD and the file A.TXT, the loop ends with dirs "\DATA\OLD" and part
  // "A.TXT".
  int stage = 0;   // 0 client, 1 volume, 2 directories
  bool has_client = false, has_volume = false;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != TREE_kEsc || i + 1 >= path.size()) {
      part += path[i];
      continue;
    }
    const char code = path[++i];
    if (code == TREE_kCodeLiteral01) {
      // The literal code stands for the escape byte itself inside a name.
      part += TREE_kEsc;
    } else if (code == TREE_kCodeClient && stage == 0) {
      client = part, has_client = true, stage = 1, part.clear();
    } else if (code == TREE_kCodeVolume && stage == 1) {
      volume = part, has_volume = true, stage = 2, part.clear();
    } else if (code == TREE_kCodeDirectory && stage == 2) {
      dirs += "\\" + part;
      part.clear();
    } else {
      // A code that does not fit the stage drops the text gathered before it.
      part.clear();
    }
  }
  // Nothing has been written to the criteria so far, so a failed prefill keeps the earlier ones.
  if (!has_client) return false;
  c.all_clients = client.empty();
  c.client = client;
  c.all_volumes = !has_volume;
  c.volume = volume;
  c.path = has_volume ? dirs : "";
  // Text left over after the last code belongs to no level, which is how a file's path ends. When
  // no file is selected, the earlier pattern stays.
  if (has_volume && !part.empty()) {
    // A file: its name becomes the pattern.
    c.pattern_kind = RST_kPatternMatches;
    c.pattern = part.substr(0, RST_kPatternMax);
  }
  return true;
}

RST_tRuleEnv Env() {
  RST_tRuleEnv env;
  Derived(&env.dates_enabled, &env.times_enabled);
  env.seconds_pref = SecondsPref();
  const char* db = SEL_TreeState()->database_path;
  env.database_path = db != nullptr ? db : "";
  return env;
}

void MarkChanged() {
  SEL_TreeState()->selection_changed = true;
  BKP_Operation()->changed = 1;
}

// Tag and Untag: the rule into the operation's rule set, every tree asked again.
void TagOrUntag(const RST_tRule& rule, bool tag) {
  // SEL_AddRule is given a malloc copy that is not freed here; the rule itself lives in Act and is
  // gone once the action ends.
  uint8_t* record = static_cast<uint8_t*>(std::malloc(rule.record.size()));
  if (record == nullptr) {
    GUI_WarningBox("Insufficient memory to create rule");
    return;
  }
  std::memcpy(record, rule.record.data(), rule.record.size());
  SEL_AddRule(record, static_cast<uint32_t>(rule.record.size()));
  // Whether the rule tags or untags is already in the record Act built; this note is made for tags
  // alone. The trees are updated after the rule is in the set, since they are asked again on the
  // basis of it.
  if (tag) SEL_NoteRuleSetHasTags();
  SEL_UpdateAllTrees(6);
  MarkChanged();
}

// The level the listing starts from: the root, a client, or the rule's path.
void ListStart(std::string* path, uint8_t* type) {
  const RST_tCriteria& c = C();
  if (c.all_clients) {
    *path = "";
    *type = TREE_kTypeNetwork;
    return;
  }
  const int ct = ClientType();
  if (c.all_volumes) {
    *path = ClientPath(c.client);
    *type = static_cast<uint8_t>(ct != 0 ? ct : TREE_kTypeFirstClient);
    return;
  }
  // The rule is built from a copy with the pattern set to Any, so that its path ends in five known
  // bytes: the any-run pair, a dot and the any-run pair again. Cutting these off leaves the place
  // to start from.
  RST_tCriteria copy = c;
  copy.pattern_kind = RST_kPatternAny;
  RST_tRule r;
  RST_BuildSelectRule(copy, RST_kActionList, RST_tRuleEnv{}, &r);
  // The rule's path without its "*.*".
  const std::string any = std::string{TREE_kEsc, TREE_kCodeAnyRun} + "." + TREE_kEsc + TREE_kCodeAnyRun;
  *path = r.path.size() >= any.size() ? r.path.substr(0, r.path.size() - any.size()) : r.path;
  *type = c.path.find_first_not_of("/\\") == std::string::npos ? TREE_kTypeVolume : TREE_kTypeDirNoSubdirs;
  // Client types 106 to 127 have a volume type of their own; a start below the volume keeps the
  // directory type.
  if (ct >= 106 && ct <= 127 && *type == TREE_kTypeVolume) *type = TREE_kTypeTsaVolume;
}

void List(WINDOW w, const RST_tRule& rule) {
  const RST_tCriteria& c = C();
  // Subdirectories are implied when all clients or all volumes are listed, as the box in
  // ApplyEnabling shows. The question below is therefore skipped just for a single path without
  // subdirectories.
  const bool subdirs = c.subdirs || c.all_clients || c.all_volumes;
  if (c.all_clients || c.all_volumes || subdirs) {
    const char* text = c.all_clients && Supervisor()
                           ? "The List function may take several minutes for each client, and there is no way to "
                             "stop it until it is finished."
                           : "The List function may take several minutes for each volume, and there is no way to "
                             "stop it until it is finished.";
    if (GUI_MessageBox(w, text, "Select Files", win::MB_OKCANCEL | win::MB_ICONQUESTION | win::MB_DEFBUTTON2) !=
        win::IDOK) {
      return;
    }
  }
  NL_tConnId* conn = SHL_ServerConn();
  uint16_t handle = 0;
  int16_t r = ADM_BeginRuleSet(conn, &handle);
  if (r != 0) {
    ERR_Report(r, kTitleList);
    return;
  }
  // From here on the server holds a rule set under handle, so both ways out below have to end it.
  r = ADM_AddRule(conn, &handle, static_cast<uint32_t>(rule.record.size()), rule.record.data());
  uint32_t none = 0;
  if (r != 0) {
    ERR_Report(r, kTitleList);
    ADM_EndRuleSet(conn, &handle, 0, 0, &none);
    return;
  }
  std::string start;
  uint8_t type = 0;
  ListStart(&start, &type);
  // The record begins with a 16-bit number, low byte first: the bytes 0x34 0x12 give 0x1234.
  const uint16_t flags = static_cast<uint16_t>(rule.record[0] | (rule.record[1] << 8));
  const std::string title = rule.status;
  GUI_SetStatusText("");
  // The dialog goes away before the match window opens, and w must not be used after this.
  CloseWindow(w);
  const WINDOW matches = SEL_OpenMatchList(title.c_str());
  if (matches != 0) {
    // The rule set is in force just for this listing and is put back to 0 right after it, so that
    // later searches do not carry a handle that is ended below.
    TREE_SetSearchRuleSet(handle);
    char* shown = TREE_PathToText(nullptr, start.c_str());
    TREE_ListMatches(matches, start.c_str(), shown != nullptr ? shown : "", type, subdirs, flags);
    std::free(shown);
    TREE_SetSearchRuleSet(0);
  }
  // Also reached when no match window could be opened.
  ADM_EndRuleSet(conn, &handle, 0, 0, &none);
}

void Count(const RST_tRule& rule) {
  NL_tConnId* conn = SHL_ServerConn();
  uint16_t handle = 0;
  int16_t r = ADM_BeginRuleSet(conn, &handle);
  if (r != 0) {
    ERR_Report(r, kTitleCount);
    return;
  }
  r = ADM_AddRule(conn, &handle, static_cast<uint32_t>(rule.record.size()), rule.record.data());
  uint32_t none = 0;
  if (r != 0) {
    ERR_Report(r, kTitleList);
    ADM_EndRuleSet(conn, &handle, 0, 0, &none);
    return;
  }
  // The path is lent for the length of the call; RST_CountSelection puts the earlier branch back
  // before it returns.
  r = RST_CountSelection(handle, rule.path.c_str());
  if (r != 0) ERR_Report(r, kTitleCount);
  // The estimate has run to its end here (its dialog is modal) and leaves the count's rule set
  // open (a backup's partial pass starts again within it): the set is ended so that it does
  // not stay behind on the server.
  ADM_EndRuleSet(conn, &handle, 0, 0, &none);
}

void Act(WINDOW w, int action) {
  RST_tRule rule;
  const std::string refused = RST_BuildSelectRule(C(), action, Env(), &rule);
  // Shown even when the rule is refused, if the builder has set a text.
  if (!rule.status.empty()) GUI_SetStatusText(rule.status.c_str());
  if (!refused.empty()) {
    GUI_WarningBox(refused.c_str());
    return;
  }
  switch (action) {
    case RST_kActionTag: TagOrUntag(rule, true); break;
    case RST_kActionUntag: TagOrUntag(rule, false); break;
    case RST_kActionList: List(w, rule); break;
    case RST_kActionCount: Count(rule); break;
    default: break;
  }
}

void Toggle(WINDOW w, bool* flag) {
  *flag = !*flag;
  // Run after the flip, as the enabling is worked out from the criteria.
  ApplyEnabling(w);
}

void OnControl(WINDOW w, Event* ev) {
  RST_tCriteria& c = C();
  const int id = ev->ctl.id;
  switch (id) {
    case RST_kSfTag: Act(w, RST_kActionTag); break;
    case RST_kSfUntag: Act(w, RST_kActionUntag); break;
    case RST_kSfList: Act(w, RST_kActionList); break;
    case RST_kSfCount: Act(w, RST_kActionCount); break;
    case RST_kSfClose:
      GUI_SetStatusText("");
      CloseWindow(w);
      break;
    case RST_kSfHelp: GUI_ShowHelp(RST_kSelectFilesHelp); break;
    case RST_kSfClientList:
      if (ev->ctl.sub == CS_SELECT && !t.filling) {
        const WINDOW list = GetControl(w, id);
        const int at = ListFirstSelected(list);
        c.all_clients = at <= 0;
        c.client = at <= 0 ? "" : ListGet(list, at);
        // The volume and path of the previous client mean nothing for the new one.
        c.all_volumes = true;
        c.volume.clear();
        c.path.clear();
        t.filling = true;
        SetTitle(GetControl(w, RST_kSfPath), "");
        const WINDOW volumes = GetControl(w, RST_kSfVolumeList);
        ListClear(volumes);
        ListAdd(volumes, -1, "All volumes");
        ListSelect(volumes, 0, true);
        t.filling = false;
        // The volumes are not read at once but by the timer 1000 ms later, for the client the
        // criteria name by then. All clients needs no volume list, so a waiting timer is
        // cancelled.
        t.volumes_pending = !c.all_clients;
        if (t.volumes_pending) {
          TMR_SetPendingTimer(w, kVolumeDelayMs);
        } else {
          TMR_CancelPendingTimer(w, 0);
        }
        ApplyEnabling(w);
      }
      break;
    case RST_kSfVolumeList:
      if (ev->ctl.sub == CS_SELECT && !t.filling) {
        const WINDOW list = GetControl(w, id);
        const int at = ListFirstSelected(list);
        c.all_volumes = at <= 0;
        c.volume = at <= 0 ? "" : ListGet(list, at);
        c.path.clear();
        t.filling = true;
        SetTitle(GetControl(w, RST_kSfPath), "");
        t.filling = false;
        ApplyEnabling(w);
      }
      break;
    case RST_kSfPath:
    case RST_kSfPattern: {
      const WINDOW field = GetControl(w, id);
      if (ev->ctl.sub == CS_CHANGE) {
        GUI_TrackEditUndo(field, false, false);
        if (!t.filling) {
          std::string text = GetTitle(field, 256);
          if (id == RST_kSfPattern) {
            if (text.size() > RST_kPatternMax) text.resize(RST_kPatternMax);
            c.pattern = text;
          } else {
            c.path = text;
          }
        }
      } else if (ev->ctl.sub == CS_FOCUS) {
        GUI_TrackEditUndo(field, true, ev->ctl.gained);
      }
      break;
    }
    case RST_kSfSubdirs:
      // With all clients or all volumes the box is merely shown checked; a toggle would change the
      // user's choice unseen.
      if (!c.all_clients && !c.all_volumes) Toggle(w, &c.subdirs);
      break;
    case RST_kSfFiles: Toggle(w, &c.match_files); break;
    case RST_kSfDirectories: Toggle(w, &c.match_directories); break;
    case RST_kSfCheckTimes: Toggle(w, &c.check_times); break;
    case RST_kSfPatternKind:
    case RST_kSfDateKind:
    case RST_kSfComparison:
      if (ev->ctl.sub == CS_SELECT && !t.filling) {
        // A negative result, meaning no selection, is stored as row 0.
        const int16_t at = static_cast<int16_t>(std::max(0, ListFirstSelected(GetControl(w, id))));
        if (id == RST_kSfPatternKind) c.pattern_kind = at;
        if (id == RST_kSfDateKind) c.date_kind = at;
        if (id == RST_kSfComparison) c.comparison = at;
        ApplyEnabling(w);
      }
      break;
    case RST_kSfFromDate:
    case RST_kSfToDate:
    case RST_kSfFromTime:
    // The fields were given pointers to c.from and c.to in Create, so no value is copied here.
    case RST_kSfToTime: GUI_TimeEditEvent(w, ev); break;
    default:
      if (ev->ctl.sub == CS_PRESS) GUI_ReportUnknownControl(RST_kSelectFilesDialog, id);
      break;
  }
}

void Create(WINDOW w) {
  t.window = w;
  RST_tCriteria& c = C();
  // The current time is taken for the first opening; later ones keep the dates left in the
  // criteria.
  if (!c.dates_initialised) {
    DT_Now(&c.from);
    c.to = c.from;
    c.dates_initialised = true;
  }
  FillClients(w);
  FillVolumes(w);
  const WINDOW kinds = GetControl(w, RST_kSfPatternKind);
  for (const char* s : kPatternKinds) ListAdd(kinds, -1, s);
  const WINDOW dates = GetControl(w, RST_kSfDateKind);
  for (const char* s : kDateKinds) ListAdd(dates, -1, s);
  const WINDOW cmp = GetControl(w, RST_kSfComparison);
  for (const char* s : kComparisons) ListAdd(cmp, -1, s);
  SetTextLimit(GetControl(w, RST_kSfPattern), static_cast<int>(RST_kPatternMax));
  // The lists must have their rows before FillTexts selects one by number.
  FillTexts(w);
  // A date field and a time field share one record, c.from or c.to, each with its own parts and
  // its own state. They are given pointers into the criteria, and E_DESTROY detaches them.
  GUI_AttachTimeEdit(w, RST_kSfFromDate, kDateForm, &c.from, &c.from_date_state, kDateWild);
  GUI_AttachTimeEdit(w, RST_kSfFromTime, kTimeForm, &c.from, &c.from_time_state, kTimeWild);
  GUI_AttachTimeEdit(w, RST_kSfToDate, kDateForm, &c.to, &c.to_date_state, kDateWild);
  GUI_AttachTimeEdit(w, RST_kSfToTime, kTimeForm, &c.to, &c.to_time_state, kTimeWild);
  GUI_RegisterWindow(w, nullptr, kDialogFlags);
  GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
  // Follows GUI_PlaceWindow, which is asked to show the controls, so that the hiding done here has
  // the last word.
  ApplyEnabling(w);
  GUI_SetStatusText("Select criteria for file selection");
}

long Handler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE: Create(w); break;
    case E_DESTROY:
      // A timer left running could fire for a window that is gone.
      TMR_CancelPendingTimer(w, 0);
      t.volumes_pending = false;
      GUI_DetachTimeEdits(w, 0);
      GUI_UnregisterWindow(w);
      if (t.window == w) t.window = 0;
      break;
    case E_UPDATE:
      FillClient(w, GUI_SysColor(win::COLOR_BTNFACE));
      // Drawn after the fill, which would otherwise paint over the arrows.
      GUI_DrawSpinArrows(w);
      break;
    case E_TIMER:
      // Cancelled on its first tick, which makes it a one-shot; the flag tells whether the volumes
      // are still wanted.
      TMR_CancelPendingTimer(w, 0);
      if (t.volumes_pending) {
        t.volumes_pending = false;
        FillVolumes(w);
      }
      break;
    case E_MOUSE_DOWN:
    case E_MOUSE_UP:
    case E_MOUSE_DBL:
    case E_MOUSE_MOVE: GUI_TimeEditEvent(w, ev); break;
    case E_CLOSE:
      GUI_SetStatusText("");
      CloseWindow(w);
      break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_FOCUS:
      if (ev->focus_gained) GUI_BringToFront(w, 0);
      break;
    case E_COMMAND: SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control); break;
    case E_CONTROL: OnControl(w, ev); break;
    default: break;
  }
  return 0;
}

}  // namespace

uintptr_t RST_OpenSelectFiles(uintptr_t) {
  // Runs before the check for an open window, so a new tree selection also refreshes a dialog
  // already shown. With nothing suitable selected, the call ends with 0 and an open dialog stays
  // as it is.
  if (!Prefill()) return 0;
  if (t.window != 0) {
    FillClients(t.window);
    FillVolumes(t.window);
    FillTexts(t.window);
    ApplyEnabling(t.window);
    BringToFront(t.window);
    return t.window;
  }
  return CreateModal(RST_kSelectFilesDialog, kAllEvents, &Handler, 0);
}

WINDOW RST_SelectFilesWindow() { return t.window; }

int16_t RST_CountSelection(uint16_t handle, const char* branch) {
  OperationWindowState* state = BKP_StateOf(SEL_TreeState()->operation_window);
  // Without an operation window's state and job there is nothing to estimate, and the caller gets
  // BKP_kNoMemory to report.
  if (state == nullptr || state->job == nullptr) return BKP_kNoMemory;
  // The branch may point into a rule that ends with the caller, so the earlier pointer is kept and
  // put back at the end.
  const char* previous = state->branch_path;
  state->estimate_kind = BKP_kKindSelected;
  state->estimate_phase = BKP_kPhaseFull;
  state->branch_path = branch;
  int16_t r = 0;
  if (Backup()) {
    // A count of selected files never takes in the database or the bindery.
    PRF_tPreferences* prefs = PRF_Record();
    // The option bits of the job's copy (a packed record: read and written by value).
    const uint32_t kept = prefs != nullptr ? uint32_t{prefs->block[PRF_kJob].backup.bits} : 0;
    // The two bits are cleared for the submission and the saved value is put back right after it,
    // with no return in between, so the job's options come out of the count unchanged.
    if (prefs != nullptr) prefs->block[PRF_kJob].backup.bits = kept & ~(BKP_kIncludeDatabase | BKP_kIncludeBindery);
    state->estimate_way = BKP_kWaySelectFiles;
    r = BKP_SubmitEstimateJob(state->job, handle, state, true);
    if (prefs != nullptr) prefs->block[PRF_kJob].backup.bits = kept;
  } else {
    r = RST_SubmitEstimateJob(state->job, &state->media, handle, state);
  }
  state->branch_path = previous;
  return r;
}

void RST_SelectReset() {
  // Forgets the window handle without closing the window; the criteria go back to their defaults
  // along with it.
  t = SelectDialog{};
  *RST_Criteria() = RST_tCriteria{};
}

KV_PROGRAM_END
