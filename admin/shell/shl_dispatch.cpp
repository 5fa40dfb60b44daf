// The command dispatcher, operations, keys, menu help and the window factory (see
// shl_dispatch.h).
#include "admin/shell/shl_dispatch.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "admin/monitor/log_files.h"
#include "admin/monitor/reg_register.h"
#include "admin/monitor/alr_alerts.h"
#include "admin/monitor/jst_status.h"
#include "admin/monitor/mon_clients.h"
#include "admin/monitor/mon_stats.h"
#include "admin/media/dev_sets.h"
#include "admin/media/imp_import.h"
#include "admin/media/med_info.h"
#include "admin/media/mset_cache.h"
#include "admin/media/rot_rotation.h"
#include "admin/ops/opt_options.h"
#include "admin/ops/rst_dialogs.h"
#include "admin/ops/rst_redirect.h"
#include "admin/ops/rst_select.h"
#include "admin/ops/rst_window.h"
#include "admin/ops/sch_dialog.h"
#include "admin/ops/tpl_templates.h"
#include "admin/shell/att_attach.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/gui_timeedit.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_main.h"
#include "admin/ops/bkp_window.h"
#include "admin/trees/sel_window.h"
#include "platform/win16/kernel.h"
#include "admin/shell/shl_state.h"
#include "admin/trees/sel_rows.h"
#include "admin/trees/tree_node.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"

// Turns menu choices, keys and window requests into actions. A key becomes a focus move, a button
// press or a command; a command runs through SHL_DispatchCommand, which acts itself, opens a
// window through invoke, or forwards it to the current operation's window. At most one operation
// is current at a time, and its number, window and data block sit in the thread-local state t
// together with the stack of running commands. Operations are started and ended through the GUI_
// functions here, which keep that state, the menus and the status panes in step.
KV_PROGRAM_BEGIN
namespace {
thread_local std::string t_help_path;   // the start directory's kvadmin.hlp
}  // namespace
namespace {

using namespace xvt;

// One running command. Frames live on the stack of SHL_DispatchCommand and are linked from the
// innermost outwards, so the chain is valid only while those calls are active.
struct Frame {
  Frame* next;
  WINDOW window;
  long command;
  bool shift, control;
};

// The dispatcher's state, one copy per thread. An op of 0 means that no operation is current;
// shift and control mirror the innermost frame. op_data is the block allocated here for the
// operation and is never a pointer that the caller passed in as data.
struct State {
  int op = 0;
  WINDOW op_window = 0;
  int op_factory = 0;
  void* op_data = nullptr;
  const char* op_title = nullptr;
  uint16_t creating = 0;          // one bit per nested operation start
  Frame* frames = nullptr;
  bool shift = false, control = false;
  struct FocusTargets {
    WINDOW parent, forward, backward;
  };
  std::vector<FocusTargets> focus_targets;   // the windows that take Tab past a pane's ends
};
thread_local State t;

// Codes are built as in GUI_HandleKey: the key plus 0x1000 for Shift, 0x2000 for Control and
// 0x4000 for Alt. So 0x4078 is Alt with 'x' (0x78), and 0x114F is key 0x14F with Shift. The entry
// with key 0 ends the table and must stay last.
const GUI_tAccel kAccels[] = {{0x4078, 1031}, {0x4008, 1181}, {0x201A, 1181}, {0x114F, 1221},
                              {0x114E, 1222}, {0x4150, 1223}, {0, 0}};

struct HelpLine {
  long command;
  const char* text;
};
// Each text is a printf format given one argument, the operation's word, so a line may hold a
// single %s at most and a literal percent sign must be doubled. The search takes the first match,
// which makes the repeated 1081 and 1082 lines harmless while their texts agree.
const HelpLine kHelp[] = {
    {1021, "Prepare to back up disks to tape"},
    {1022, "Prepare to restore disks from tape"},
    {1023, "Prepare to compare disks to tape"},
    {1024, "Display scheduled and running jobs"},
    {1025, "Display log files of completed jobs"},
    {1026, "Change Tape Server being used for all operations"},
    {1027, "Allow server to backup files on other machines"},
    {1028, "Define media sets and prepare media"},
    {1029, "Edit device sets"},
    {1030, "Configure display and operation preferences"},
    {1031, "Exit Kestrova KV"},
    {1051, "Get details on a particular media set"},
    {1052, "Create a new media set"},
    {1053, "Edit an existing media set"},
    {1054, "Delete an existing media set"},
    {1055, "Import a media in the active drive"},
    {1061, "Configure options for the current %s job"},
    {1062, "Schedule %s to run at a future time"},
    {1063, "Create a new template"},
    {1064, "Open an existing template"},
    {1065, "Save a modified template"},
    {1066, "Save current job as a new template"},
    {1067, "Delete an existing template"},
    {1068, "See how much data is available under the current selection"},
    {1069, "Start %s but don't wait for it to complete"},
    {1073, "Cancel %s operation"},
    {1081, "Select sessions to %s from"},
    {1082, "%s current selection to a different location"},
    {1083, "Configure options for the current %s job"},
    {1084, "See how much data is available under the current selection"},
    {1085, "Start %s but don't wait for it to complete"},
    {1088, "Cancel %s operation"},
    {1081, "Select sessions to %s from"},
    {1082, "%s current selection to a different location"},
    {1081, "Select sessions to %s from"},
    {1082, "%s current selection to a different location"},
    {1102, "See how much data is available under the current selection"},
    {1103, "Start %s but don't wait for it to complete"},
    {1104, "Cancel %s operation"},
    {1181, "Undo the last operation"},
    {1182, "Expand current selection one level"},
    {1183, "Totally expand current selection"},
    {1184, "Totally expand entire tree"},
    {1185, "Totally collapse current selection"},
    {1188, "Indicate which directories are expandable"},
    {1189, "Tag current selection"},
    {1190, "Untag current selection"},
    {1191, "Tag or find files according to complex search criteria"},
    {1201, "Move Split bar in directory window"},
    {1202, "File window will show only file names"},
    {1203, "File window will show all file details"},
    {1204, "Select details to be displayed in file window"},
    {1205, "File window will show all session details"},
    {1206, "Files will be sorted alphabetically by name"},
    {1207, "Files will be sorted alphabetically by type"},
    {1208, "Files will be sorted by size"},
    {1209, "Files will be sorted by modification date"},
    {1210, "File sort order will be reversed"},
    {1211, "Clients will be listed by name after server"},
    {1212, "Clients will be grouped by O/S type"},
    {1221, "Re-order all tree windows in cascaded fashion"},
    {1222, "Re-order all tree windows in tiled fashion"},
    {1223, "Bring bottom-most window to the top"},
    {1224, "Close topmost window"},
    {1225, "Close all windows"},
    {1241, "Provide help on current context"},
    {1242, "Provide help table of contents"},
    {1243, "Provide index to all available help"},
    {1244, "Provide information about this version of Kestrova KV"},
};
// Adding or removing a help line means changing this number too.
static_assert(sizeof kHelp / sizeof kHelp[0] == 69);

const char* OperationWord() {
  switch (t.op) {
    case 1021: return "backup";
    case 1022: return "restore";
    case 1023: return "compare";
    default: return "operation";
  }
}

PRF_tBlock* Prefs() { return PRF_Working(); }

// Drops the innermost frame and brings back the modifier keys of the command that was interrupted,
// or none when the stack is empty.
void EndWithFrame(Frame* f) {
  t.frames = f->next;
  t.shift = t.frames ? t.frames->shift : false;
  t.control = t.frames ? t.frames->control : false;
}

}  // namespace

// --- Preconditions ------------------------------------------------------------------------------

bool SHL_NeedAttach() {
  if (SHL_IsAttached()) return true;
  GUI_WarningBox("You must first attach to a server");
  return false;
}

// Attachment is tested first, so the user sees one warning about the first thing missing and not
// two. Both the name and a nonzero id are required, because a name read from the preferences file
// comes without an id.
bool SHL_NeedDatabase() {
  if (!SHL_NeedAttach()) return false;
  const PRF_tBlock* p = Prefs();
  if (p && p->database[0] != '\0' && p->database_id != 0) return true;
  GUI_WarningBox("You must first select a database");
  return false;
}

// An empty identity name stands for the supervisor. The attach test has to come first because the
// next test reads through the attached pointer.
bool SHL_NeedSupervisor() {
  if (!SHL_NeedAttach()) return false;
  if (SHL_State()->attached->identity.name[0] == '\0') return true;
  GUI_WarningBox("Operation is restricted to supervisor");
  return false;
}

// --- Operations ---------------------------------------------------------------------------------

int SHL_CurrentOperation() { return t.op; }
xvt::WINDOW SHL_OperationWindow() { return t.op_window; }

// Gives 1 when the operation was started, -1 when it was already current and its window was only
// raised, and 0 when another operation stands in the way or the start failed.
int GUI_StartOperation(int op, int factory_id, const char* title, long size, void* data) {
  if (t.op == 0) return GUI_BeginOperation(op, factory_id, title, size, data);
  if (t.op == op) {
    GUI_BringToFront(t.op_window, 0);
    return -1;
  }
  GUI_WarningBoxFmtText("You cannot select %s until other windows are closed", title);
  return 0;
}

// Makes op current before its window exists, so that the menus and the window's own creation code
// already see the new operation. The window receives the caller's data when there is some,
// otherwise the fresh block of size bytes, for example 446 for Status. On failure the previous
// operation number is put back.
int GUI_BeginOperation(int op, int factory_id, const char* title, long size, void* data) {
  void* block = nullptr;
  if (size > 0) {
    block = GuiAlloc(size);
    if (block == nullptr) return 0;
  }
  const int previous = t.op;
  const WINDOW previous_window = t.op_window;
  t.op = op;
  t.op_title = title;
  GUI_SetUndo(nullptr, nullptr, 0);
  GUI_UpdateMenus(0);
  // Each nested start pushes a 1 bit: one start gives 1, a second inside it gives 3.
  // GUI_EndOperation clears the lowest bit, which is how the test after invoke learns that the
  // operation was ended while its window was still being created. Both ways out shift the bit off
  // again.
  t.creating = static_cast<uint16_t>((t.creating << 1) | 1);
  const uintptr_t w = invoke(factory_id, reinterpret_cast<uintptr_t>(data ? data : block));
  // Results 0 and 1 are not window handles and count as failure. A window whose operation ended
  // during creation is not recorded either.
  if (w > 1 && (t.creating & 1)) {
    if (previous_window != 0 && previous_window != static_cast<WINDOW>(w)) GUI_UnregisterWindow(previous_window);
    t.op_window = static_cast<WINDOW>(w);
    t.op_factory = factory_id;
    t.op_data = block;
    GUI_RegisterWindow(t.op_window, nullptr, 0);
    GUI_BringToFront(GUI_HeadWindow(), 0);
    t.creating = static_cast<uint16_t>(t.creating >> 1);
    GUI_UpdateMenus(0);
    GUI_UpdateStatusPanes();
    return 1;
  }
  if (block != nullptr) {
    GUI_EndOperation();
    GuiFree(block);   // the window never took it
  }
  t.op = previous;
  t.creating = static_cast<uint16_t>(t.creating >> 1);
  GUI_ActivateWindow(SHL_State()->task);
  GUI_UpdateStatusPanes();
  return 0;
}

// Ends the current operation and returns the shell to its idle state. The task window is activated
// even when nothing is current; the rest is then skipped, so a second call does no harm.
void GUI_EndOperation() {
  GUI_ActivateWindow(SHL_State()->task);
  if (t.op == 0) return;
  OPT_CloseOperationOptions();
  GUI_SetUndo(nullptr, nullptr, 0);
  t.creating = static_cast<uint16_t>(t.creating & ~1u);
  // Cleared before the window is unregistered, so that a call coming back here from that step
  // returns at the test above and the block is not released twice.
  t.op = 0;
  if (t.op_window != 0) {
    GUI_UnbindPaneCommands(t.op_window, 0);
    GUI_UnregisterWindow(t.op_window);
  }
  t.op_window = 0;
  t.op_factory = 0;
  // The shell owns the block it allocated for the operation; its window only borrows it.
  if (t.op_data != nullptr) GuiFree(t.op_data);
  t.op_data = nullptr;
  t.op_title = nullptr;
  GUI_UpdateMenus(0);
  GUI_UpdateStatusPanes();
  GUI_SetStatusPane(1, nullptr);
  GUI_SetStatusPane(2, nullptr);
}

// --- Dispatch -------------------------------------------------------------------------------------

bool SHL_DispatchControl() { return t.frames != nullptr && t.control; }

int SHL_DispatchDepth() {
  int n = 0;
  for (Frame* f = t.frames; f != nullptr; f = f->next) ++n;
  return n;
}

// The front window gets the event first and may act on it itself; only with no window registered
// does the command go straight to the dispatcher on behalf of the task window.
void GUI_RouteCommand(xvt::Event* ev) {
  const WINDOW head = GUI_HeadWindow();
  if (head != 0) {
    SendEvent(head, ev);
    return;
  }
  SHL_DispatchCommand(SHL_State()->task, ev->tag, ev->shift, ev->control);
}

// Handles what the dispatcher's switch does not know. Numbers above GUI_kFirstWindowItem are
// entries of the Window menu and raise that window; others go to the operation's window. False
// means that nobody took the command, including when it came from the operation's window itself,
// which would otherwise get its own command back.
bool GUI_ForwardCommand(xvt::WINDOW window, long command) {
  if (command > GUI_kFirstWindowItem) {
    const WINDOW w = GUI_WindowOfCommand(command);
    if (w != 0) {
      GUI_BringToFront(w, 0);
      BringToFront(w);
      return true;
    }
    return false;
  }
  // The operation's selection window comes with the trees; the operation window takes it.
  if (t.op_window != 0 && t.op_window != window) {
    GUI_SendCommand(t.op_window, command, t.shift, t.control);
    return true;
  }
  return false;
}

// Runs one command on behalf of window. A command that is already running with the same window and
// modifiers is ignored, which stops two windows from passing it back and forth without end; a
// different command may nest inside it.
void SHL_DispatchCommand(xvt::WINDOW window, long command, bool shift, bool control) {
  for (Frame* f = t.frames; f != nullptr; f = f->next)
    if (f->window == window && f->command == command && f->shift == shift && f->control == control) return;
  // The frame is a local object linked into t.frames, so every path from here must reach
  // EndWithFrame at the bottom. The cases therefore leave with break; a return would leave
  // t.frames pointing at a dead stack frame.
  Frame frame{t.frames, window, command, shift, control};
  t.frames = &frame;
  t.shift = shift;
  t.control = control;
  GUI_NoteActivity(10);
  SHL_tState* s = SHL_State();
  PRF_tBlock* p = Prefs();
  switch (command) {
    case 1021:
      if (SHL_NeedDatabase()) GUI_StartOperation(1021, 519, "Backup", 0, nullptr);
      break;
    case 1022:
      if (SHL_NeedDatabase()) GUI_StartOperation(1022, 522, "Restore", 0, nullptr);
      break;
    case 1023:
      if (SHL_NeedDatabase()) GUI_StartOperation(1023, 522, "Compare", 0, nullptr);
      break;
    case 1024:
      if (SHL_NeedAttach()) GUI_StartOperation(1024, 521, "Status", 446, nullptr);
      break;
    case 1025:
      if (SHL_NeedAttach()) invoke(560, 0);
      break;
    case 1026:
      // Shift turns the Attach command into the choice of a database. Both need all windows
      // closed, but only the database choice needs an attached server.
      if (shift) {
        if (GUI_AnyWindowOpen()) {
          GUI_WarningBox("You cannot select Database until other windows are closed");
        } else if (SHL_NeedAttach()) {
          invoke(138, 0);
        }
      } else if (GUI_AnyWindowOpen()) {
        GUI_WarningBox("You cannot select Attach until other windows are closed");
      } else {
        // Allocated before the earlier request is released, so a failure for lack of memory leaves
        // the earlier one in place.
        auto* request = static_cast<SHL_tAttachRequest*>(GuiAlloc(sizeof(SHL_tAttachRequest)));
        if (request == nullptr) {
          ERR_Report(ERR_kNoMemory, ERR_kTitleAttachInit);
        } else {
          // The shell owns the request the dialog fills; the earlier one goes.
          if (s->request != nullptr) GuiFree(s->request);
          s->request = request;
          invoke(524, reinterpret_cast<uintptr_t>(request));
        }
      }
      break;
    case 1028:
      if (SHL_NeedSupervisor()) invoke(577, 0);
      break;
    case 1027:
      if (SHL_NeedSupervisor()) {
        t.op = 1027;
        // Static, so the address given to the dialog stays valid after this case has ended. For
        // the same reason it must be cleared at each opening, or the last value would still be
        // there.
        static thread_local uint8_t by_user = 0;
        by_user = 0;
        if (invoke(528, reinterpret_cast<uintptr_t>(&by_user)) == 0) t.op = 0;
        GUI_UpdateMenus(0);
      }
      break;
    case 1029:
      if (SHL_NeedSupervisor()) invoke(144, 0);
      break;
    case 1030: invoke(146, 0); break;
    case 1031:
      if (SHL_ConfirmExit()) GUI_Quit();
      break;
    case 1051:
    case 1052:
    case 1053:
    case 1054:
    case 1055: break;
    // The same dialog as Preferences (1030); the data value 1 instead of 0 selects the options of
    // the job.
    case 1061:
    case 1083: invoke(146, 1); break;
    case 1062: invoke(531, 0); break;
    case 1063:
      // The old operation has to go before the new start: with 1021 still current,
      // GUI_StartOperation would only raise the existing window.
      if (!SEL_ConfirmCancelOperation()) break;
      SEL_EndOperation();
      TPL_ForgetCurrentTemplate();
      GUI_StartOperation(1021, 519, "Backup", 0, nullptr);
      break;
    case 1064:
    case 1067: {
      // Only opening a template asks about the current operation; deleting one goes straight to
      // the dialog. The request lives on this stack, so its address is good only until the case
      // ends.
      if (command == 1064 && !SEL_ConfirmCancelOperation()) break;
      TPL_tOpenRequest request;
      request.mode = command == 1064 ? TPL_kOpenMode : TPL_kDeleteMode;
      request.window = window;
      invoke(TPL_kOpenDialog, reinterpret_cast<uintptr_t>(&request));
      break;
    }
    case 1081: invoke(137, 0); break;
    case 1082: invoke(133, 0); break;
    case 1181: GUI_RunUndo(1); break;
    case 1182: SEL_ExpandOneLevel(); break;
    case 1183: SEL_ExpandBranch(false); break;
    case 1184: SEL_ExpandBranch(true); break;
    case 1185: SEL_CollapseBranch(); break;
    case 1201: SEL_SplitWindow(); break;
    case 1189:
    case 1190: break;
    case 1221: SEL_CascadeWindows(); break;
    case 1222: SEL_TileWindows(); break;
    case 1188:
      // The bit is flipped, so the same command switches the display on and off. The menus are
      // updated afterwards because their check marks follow the preferences.
      if (p) p->view_bits ^= PRF_kShowExpand;
      SEL_RefreshTreesOfKind(2);
      GUI_UpdateMenus(0);
      break;
    case 1191: invoke(565, 0); break;
    case 1202: SHL_SetFileDetail(window, 0); break;
    // 15 is all four detail bits together: size 1, date 2, time 4 and attributes 8. The 0 above
    // leaves just the name.
    case 1203: SHL_SetFileDetail(window, 15); break;
    case 1204: invoke(135, 0); break;
    case 1205:
      if (p) p->view_session_info = p->view_session_info ? 0 : 1;
      SEL_RefreshTreesOfKind(3);
      SEL_RefreshTreesOfKind(5);
      GUI_UpdateMenus(0);
      break;
    case 1206:
    case 1207:
    case 1208:
    // The four commands are consecutive, so the difference is the sort key: 1206 gives 0 and 1209
    // gives 3. They must stay in this order.
    case 1209: SHL_SetSortKey(window, static_cast<int>(command - 1206)); break;
    case 1210:
      if (p) p->view_bits ^= PRF_kSortBackwards;
      SEL_ResortFileTrees();
      GUI_UpdateMenus(0);
      break;
    case 1211: SHL_SetClientView(window, 0); break;
    case 1212: SHL_SetClientView(window, 1); break;
    case 1223: {
      // The loop keeps overwriting last, so it ends with the final registered window that is not
      // marked as background, or 0 when there is none.
      WINDOW last = 0;
      for (WINDOW w : GUI_RegisteredWindows())
        if (!(GUI_EntryFlags(w) & GUI_kBackground)) last = w;
      if (last != 0) {
        GUI_BringToFront(last, 0);
        BringToFront(last);
      }
      break;
    }
    case 1224: GUI_CloseFrontWindow(); break;
    case 1225: GUI_CloseAllClosable(); break;
    case 1241: GUI_ShowHelp(s->help_context < 0 ? 0 : s->help_context); break;
    case 1242:
    case 1243: GUI_ShowHelp(0); break;
    case 1244: invoke(568, 0); break;
    default:
      // Commands without a case, such as Run (1069) or Cancel (1073), belong to the operation's
      // window and arrive here. The malfunction message appears only when that forwarding finds no
      // taker.
      if (!GUI_ForwardCommand(window, command)) GUI_ReportMalfunction("Unknown menu selection %d", static_cast<int16_t>(command));
      break;
  }
  EndWithFrame(&frame);
  GUI_NoteActivity(11);
}

// --- View setters ---------------------------------------------------------------------------------

void SHL_SetFileDetail(xvt::WINDOW, int format) {
  PRF_tBlock* p = Prefs();
  // An unchanged format returns early, which spares the trees a needless refresh. Without
  // preferences there is nowhere to keep the choice, so nothing happens. The two setters below
  // follow the same pattern.
  if (p == nullptr || p->file_format == format) return;
  p->file_format = static_cast<uint8_t>(format);
  SEL_RefreshTreesOfKind(3);
  SEL_RefreshTreesOfKind(5);
  GUI_UpdateMenus(0);
}

void SHL_SetSortKey(xvt::WINDOW, int key) {
  PRF_tBlock* p = Prefs();
  if (p == nullptr || p->sort_format == key) return;
  p->sort_format = static_cast<uint8_t>(key);
  SEL_ResortFileTrees();
  GUI_UpdateMenus(0);
}

void SHL_SetClientView(xvt::WINDOW, int view) {
  PRF_tBlock* p = Prefs();
  if (p == nullptr || p->client_format == view) return;
  p->client_format = static_cast<uint8_t>(view);
  SEL_RebuildClientLevel();
  GUI_UpdateMenus(0);
}

// --- Keys and help --------------------------------------------------------------------------------

const GUI_tAccel* GUI_Accelerators() { return kAccels; }

namespace {

constexpr int kMaxControlId = 255;   // the console's dialogs number their controls below this

// The controls of a window by id from 1: their ids in order.
int ControlIds(WINDOW window, int* ids, int cap) {
  // Control ids serve as the tab order, so the walk runs through them upwards and the array comes
  // out sorted. Gaps are skipped, and at most cap ids are stored.
  int n = 0;
  for (int id = 1; id <= kMaxControlId && n < cap; ++id)
    if (GetControl(window, id) != 0) ids[n++] = id;
  return n;
}

bool IsEditLike(int type) { return type == WC_EDIT || type == WC_LISTEDIT; }

// Visible, enabled and at least partly inside the parent's client area.
bool IsCandidate(WINDOW window, WINDOW ctl) {
  const win::HWND h = NativeHandle(ctl);
  if (!win::IsWindowVisible(h) || !win::IsWindowEnabled(h)) return false;
  const Rect r = GetOuterRect(ctl);
  const Rect c = GetClientRect(window);
  return r.right > c.left && r.left < c.right && r.bottom > c.top && r.top < c.bottom;
}

// The letter after "&" in a label, lower case; 0 when none.
char MnemonicLetter(const std::string& label) {
  for (size_t i = 0; i + 1 < label.size(); ++i) {
    if (label[i] != '&') continue;
    // A doubled "&&" is a literal ampersand and both characters are skipped: "A && &B" gives 'b'.
    // The loop stops one short of the end, so a trailing "&" is never followed past the text.
    if (label[i + 1] == '&') {
      ++i;
      continue;
    }
    const char c = label[i + 1];
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return 0;
}

void SendFocusEvent(WINDOW window, WINDOW ctl, bool gained) {
  Event e;
  e.type = E_CONTROL;
  e.ctl.id = ControlId(ctl);
  e.ctl.type = GetType(ctl);
  e.ctl.sub = CS_FOCUS;
  e.ctl.gained = gained;
  e.ctl.win = ctl;
  SendEvent(window, &e);
}

void SendPress(WINDOW window, WINDOW ctl) {
  Event e;
  e.type = E_CONTROL;
  e.ctl.id = ControlId(ctl);
  e.ctl.type = GetType(ctl);
  e.ctl.sub = CS_PRESS;
  e.ctl.win = ctl;
  SendEvent(window, &e);
}

// The push button at `position` (0 default, 1 Cancel, 2 Help) of a registered window whose entry
// has `flag`: pressed unless disabled. False when there is nothing to press.
bool PressButtonAt(WINDOW window, uint16_t flag, int position) {
  // Buttons are counted in id order, push buttons only. GUI_kSecondButton moves the count on by
  // one, so that position 0 means the second button. A disabled button still gives true: the key
  // is used up although nothing is pressed.
  const uint16_t flags = GUI_EntryFlags(window);
  if (!(flags & flag)) return false;
  if (flags & GUI_kSecondButton) ++position;
  int ids[kMaxControlId];
  const int n = ControlIds(window, ids, kMaxControlId);
  for (int i = 0; i < n; ++i) {
    const WINDOW ctl = GetControl(window, ids[i]);
    if (GetType(ctl) != WC_PUSHBUTTON) continue;
    if (position-- != 0) continue;
    if (win::IsWindowEnabled(NativeHandle(ctl))) SendPress(window, ctl);
    return true;
  }
  return false;
}

// Selects the field of a declared time-entry control after (forwards) or before the
// selection; true when there was one.
bool SelectTimeField(WINDOW ctl, const GUI_tTimeEditEntry* entry, int direction, bool from_end) {
  const auto fields = GUI_TimeEditFields(GetTitle(ctl, 256), GUI_TimeEditSeparator(entry));
  // Each field is a start and end offset in the text. An empty list leaves the control to the
  // ordinary focus handling.
  if (fields.empty()) return false;
  int a = 0, b = 0;
  GetSelection(ctl, &a, &b);
  if (from_end) {
    const auto& f = direction > 0 ? fields.front() : fields.back();
    SetSelection(ctl, f.first, f.second);
    return true;
  }
  // With fields at 0-2 and 3-5 and the first one selected, going forwards picks 3-5. From there no
  // field starts at 5 or later, so the result is false and Tab goes on to the next control.
  // Backwards mirrors this, with fields that end at or before the selection's start.
  if (direction > 0) {
    for (const auto& f : fields)
      if (f.first >= b && f.first > a) {
        SetSelection(ctl, f.first, f.second);
        return true;
      }
  } else {
    for (auto it = fields.rbegin(); it != fields.rend(); ++it)
      if (it->second <= a && it->first < a) {
        SetSelection(ctl, it->first, it->second);
        return true;
      }
  }
  return false;
}

}  // namespace

void GUI_SetFocusTargets(WINDOW parent, WINDOW forward, WINDOW backward) {
  // A parent has one entry at most, so the old one is removed before the new one is added. Passing
  // 0 for both windows just removes it.
  std::erase_if(t.focus_targets, [&](const State::FocusTargets& f) { return f.parent == parent; });
  if (forward != 0 || backward != 0) t.focus_targets.push_back({parent, forward, backward});
}

// The ancestor whose parent is the screen, the task window or nothing.
WINDOW GUI_TopLevelOf(WINDOW window) {
  const WINDOW task = SHL_State()->task;
  WINDOW w = window;
  // The limit of 64 levels keeps a circular parent chain from hanging the console.
  for (int guard = 0; guard < 64; ++guard) {
    const WINDOW p = GetParent(w);
    if (p == 0 || p == task || GetType(p) == W_SCREEN) return w;
    w = p;
  }
  return w;
}

namespace {
WINDOW TopLevelOf(WINDOW window) { return GUI_TopLevelOf(window); }
}  // namespace

// Moves the focus among a window's controls for four kinds of request: Tab (key 0), an arrow
// within radio buttons (arrow_mode), a mnemonic letter, and the Help key. It finds the focused
// control, walks the ids once round in the given direction and takes the first control that suits
// the request. False means that the key was not used and may be handled otherwise.
bool GUI_MoveFocus(WINDOW window, int key, int direction, bool arrow_mode) {
  if (key >= 'A' && key <= 'Z') key = key - 'A' + 'a';
  const bool help = key == K_HELP;
  const bool mnemonic = key != 0 && !help;
  int ids[kMaxControlId];
  const int n = ControlIds(window, ids, kMaxControlId);
  if (n == 0) return false;

  // The focused control; the edit field of a combo box counts as the combo box.
  int start = -1;
  const WINDOW focus = GetFocusWin();
  for (int i = 0; i < n && focus != 0; ++i) {
    const WINDOW ctl = GetControl(window, ids[i]);
    if (ctl == focus || NativeHandle(ctl) == win::GetParent(NativeHandle(focus))) start = i;
  }
  WINDOW leaving = 0;
  if (start >= 0) {
    const WINDOW ctl = GetControl(window, ids[start]);
    const int type = GetType(ctl);
    // Arrows move only between radio buttons; anywhere else the focused control keeps them.
    if (arrow_mode && type != WC_RADIOBUTTON) return false;
    // In an edit field or a list a letter is input, so it is treated as a mnemonic only when the
    // focus is on a button, radio button or check box, or on no control.
    if (mnemonic && type != WC_PUSHBUTTON && type != WC_RADIOBUTTON && type != WC_CHECKBOX) return false;
    if (IsEditLike(type)) leaving = ctl;
    // Tab within a time-entry control goes from field to field first.
    if (!mnemonic && !help && !arrow_mode) {
      if (const GUI_tTimeEditEntry* e = GUI_FindTimeEdit(window, ids[start]); e != nullptr && SelectTimeField(ctl, e, direction, false))
        return true;
    }
  } else if (arrow_mode) {
    return false;
  }

  bool tab_after_label = false;
  const int first = start >= 0 ? start : (direction > 0 ? n - 1 : 0);
  int i = first;
  for (int step = 0; step < n; ++step) {
    const int next = i + (direction > 0 ? 1 : -1);
    // Stepping off either end normally wraps round. In a window marked GUI_kTabToParent, Tab
    // leaves the window instead; the other requests still wrap.
    if ((next >= n || next < 0) && !mnemonic && !help && !arrow_mode && (GUI_EntryFlags(window) & GUI_kTabToParent)) {
      if (leaving != 0) SendFocusEvent(window, leaving, false);
      const WINDOW parent = GetParent(window);
      WINDOW to = parent;
      if (GUI_EntryFlags(window) & GUI_kParentNamesFocus) {
        for (const State::FocusTargets& f : t.focus_targets)
          if (f.parent == parent) to = direction > 0 ? f.forward : f.backward;
        // With no declared target, or one that has since been closed, the focus goes to the parent
        // itself.
        if (to == 0 || !IsAlive(to)) to = parent;
      }
      if (to != 0) SetFocusWin(to);
      return true;
    }
    // Adding n first keeps the remainder from going negative: with five controls, 5 becomes 0 and
    // -1 becomes 4. Coming back to the starting control ends the search.
    i = (next + n) % n;
    if (i == start) break;
    const WINDOW ctl = GetControl(window, ids[i]);
    if (!IsCandidate(window, ctl)) continue;
    const int type = GetType(ctl);
    if (arrow_mode && type != WC_RADIOBUTTON) continue;
    // A matching label cannot take the focus itself. It sets tab_after_label, and from then on the
    // letter behaves like Tab, so the next suitable control after the label is taken without being
    // pressed.
    const bool tab = (!mnemonic && !help) || tab_after_label;
    const bool matches = mnemonic && !tab_after_label && MnemonicLetter(GetTitle(ctl)) == key;
    bool take = false, press = false, select_all = false;
    switch (type) {
      case WC_PUSHBUTTON:
        if (help) take = press = GetTitle(ctl) == "&Help";
        else if (tab) take = true;
        else take = press = matches;
        break;
      case WC_RADIOBUTTON:
        // An arrow selects the radio button it reaches. Tab stops only at the checked one, so a
        // group counts as a single stop.
        if (arrow_mode) take = press = true;
        else if (help) take = false;
        else if (tab) take = IsChecked(ctl);
        else take = press = matches;
        break;
      case WC_CHECKBOX:
        if (help) take = false;
        else if (tab) take = true;
        else take = press = matches;
        break;
      case WC_EDIT:
      case WC_LISTEDIT:
        take = select_all = tab && !help;
        break;
      case WC_TEXT:
      case WC_ICON:
        if (matches) tab_after_label = true;
        break;
      case WC_LBOX:
      case WC_LISTBUTTON:
        take = tab && !help;
        break;
      default:
        take = !help;
        break;
    }
    if (!take) continue;
    // The window hears that the edit field lost the focus before the focus really moves, so its
    // handler can still look at the field as it was left.
    if (leaving != 0 && leaving != ctl) SendFocusEvent(window, leaving, false);
    SetFocusWin(ctl);
    if (select_all) {
      SetSelection(ctl, 0, 32767);
      SendFocusEvent(window, ctl, true);
    }
    if (press) SendPress(window, ctl);
    // Entering a time control selects its first field when moving forwards and its last when
    // moving backwards, ready for the field-by-field steps of the following Tabs.
    if (const GUI_tTimeEditEntry* e = GUI_FindTimeEdit(window, ids[i]); e != nullptr && !mnemonic && !help)
      SelectTimeField(ctl, e, direction, true);
    GUI_BringToFront(TopLevelOf(window), 0);
    return true;
  }
  return false;
}

// Tries the uses of a key in a fixed order: focus and button keys, then help, then the accelerator
// table, then mnemonics. True means that the key is consumed; false lets the caller treat it as
// ordinary input.
bool GUI_HandleKey(xvt::WINDOW window, xvt::Event* ev) {
  const int key = ev->key;
  switch (key) {
    case '\t': return GUI_MoveFocus(window, 0, +1, false);
    case K_BTAB: return GUI_MoveFocus(window, 0, -1, false);
    case '\r':
    case '\n': return PressButtonAt(window, GUI_kEnterDefault, 0);
    case 27: {
      // A window with its own Cancel button gets it pressed. Otherwise Escape sends a close event
      // to the top-level window, provided that one is registered as closing on Escape.
      if (GUI_EntryFlags(window) & GUI_kEscCancel) return PressButtonAt(window, GUI_kEscCancel, 1);
      const WINDOW top = TopLevelOf(window);
      if (!(GUI_EntryFlags(top) & GUI_kEscCloses)) return false;
      Event e;
      e.type = E_CLOSE;
      SendEvent(top, &e);
      return true;
    }
    case K_UP:
    case K_LEFT:
    case K_DOWN:
    case K_RIGHT: {
      const bool back = key == K_UP || key == K_LEFT;
      // In a time-entry control the arrows spin the field: up or left +1, down or right -1.
      if (const WINDOW focus = GetFocusWin(); focus != 0 && GetParent(focus) == window) {
        if (GUI_tTimeEditEntry* e = GUI_FindTimeEdit(window, ControlId(focus)); e != nullptr) {
          GUI_SpinTimeEdit(window, e, back ? +1 : -1, false);
          return true;
        }
      }
      return GUI_MoveFocus(window, 0, back ? -1 : +1, true);
    }
    default: break;
  }
  if (key == K_HELP || key == K_F1) {
    // Help looks for a button titled "&Help" first, then for the third button by position. Failing
    // both, it sends the help command, so the key is always consumed here.
    if (GUI_MoveFocus(window, K_HELP, +1, false)) return true;
    if (PressButtonAt(window, GUI_kHelpButton, 2)) return true;
    GUI_SendCommand(window, 1241, ev->shift, ev->control);
    return true;
  }
  int code = key;
  if (ev->shift) code += 0x1000;
  if (ev->control) code += 0x2000;
  // A negative result from GetKeyState means that the key is down.
  if (win::GetKeyState(win::VK_MENU) < 0) code += 0x4000;
  for (const GUI_tAccel* a = kAccels; a->key != 0; ++a) {
    if (a->key == code) {
      GUI_SendCommand(window, a->command, ev->shift, ev->control);
      return true;
    }
  }
  // Only plain printable characters can be mnemonics. A modifier adds at least 0x1000, which puts
  // the code outside this range.
  if (code >= 33 && code <= 126) return GUI_MoveFocus(window, code, +1, false);
  return false;
}

void GUI_ShowMenuHelp(long item) {
  char text[256];
  if (item > GUI_kFirstWindowItem) {
    const std::string title = GUI_WindowMenuTitle(item);
    if (title.empty()) {
      std::snprintf(text, sizeof text, "Bring window to front");
    } else {
      // The title is cut to 128 characters, which leaves room for the sentence around it in the
      // 256-byte buffer.
      std::snprintf(text, sizeof text, "Bring window labelled '%.128s' to front", title.c_str());
    }
    GUI_SetStatusText(text);
    return;
  }
  for (const HelpLine& h : kHelp) {
    if (h.command != item) continue;
    std::snprintf(text, sizeof text, h.text, OperationWord());
    // A line that starts with %s begins with the lower-case operation word, so the first letter is
    // raised: for a restore, 1082 reads "Restore current selection to a different location".
    if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    GUI_SetStatusText(text);
    return;
  }
  // Items without a help line, such as 1070 or 1086, clear the text, so the help of the item
  // selected before does not linger.
  GUI_SetStatusText(nullptr);
}

void GUI_MenuSelect(long item, unsigned flags, unsigned menu) {
  const PRF_tBlock* p = Prefs();
  if (p == nullptr || !(p->screen_bits & PRF_kMenuHelp)) return;
  // Flags 0xFFFF with no menu is how Windows reports that the menu was closed.
  if ((flags == 0xFFFF && menu == 0) || (flags & 0x2813)) {
    GUI_SetStatusText(nullptr);
    return;
  }
  GUI_ShowMenuHelp(item);
}

void GUI_BuildHelpPath() {
  std::string dir;
  // A backslash is added only when the directory does not already end in one, as a drive's root
  // does. Without a directory the bare file name is left to the system's own search.
  t_help_path = xvt::_GET_DIR(&dir) && !dir.empty() ? dir + (dir.back() == '\\' ? "" : "\\") + "kvadmin.hlp"
                                                    : std::string("kvadmin.hlp");
}

const char* GUI_HelpPath() { return t_help_path.c_str(); }

void GUI_ShowHelp(int32_t context) {
  if (t_help_path.empty()) GUI_BuildHelpPath();
  win::OFSTRUCT of{};
  // OF_EXIST opens and closes the file just to test for it, so no handle remains to be closed
  // here.
  if (win::OpenFile(t_help_path.c_str(), &of, win::OF_EXIST) == win::HFILE_ERROR) {
    GUI_WarningBoxFmtText("Help file not in %s. Be sure that your current working directory (Properties) is set to "
                          "the same directory as the Administrator.",
                          t_help_path.c_str());
    return;
  }
  const win::HWND task = NativeHandle(SHL_State()->task);
  const char* file = t_help_path.c_str();
  // Contexts of 0 or less open the contents page; a positive one opens its topic.
  const bool ok = context <= 0 ? win::WinHelp(task, file, win::HELP_CONTENTS, 0)
                               : win::WinHelp(task, file, win::HELP_CONTEXT, static_cast<win::DWORD>(context));
  if (!ok) GUI_WarningBox("Error in WinHelp function");
}

// --- The window factory ------------------------------------------------------------------------------

bool GUI_MediaListOpen() { return MSET_MediaSetListWindow() != 0; }
bool GUI_OptionsOpen(int mode) { return OPT_OptionsWindow(mode) != 0; }

namespace {

using Creator = uintptr_t (*)(uintptr_t data);

uintptr_t OpenAttach(uintptr_t data) { return ATT_OpenAttachDialog(reinterpret_cast<SHL_tAttachRequest*>(data)); }

// Every window and dialog id of the console; a null creator is a window not built yet.
struct FactoryEntry {
  int id;
  Creator create;
};
// Each id may appear once, since invoke stops at the first match. Every creator takes one
// uintptr_t, either a small number or the address of a request, and its result is passed back to
// the caller of invoke.
constexpr FactoryEntry kFactory[] = {
    {106, &IMP_OpenImport},
    {111, &RST_OpenRunRestore},
    {133, &RST_OpenRedirection},
    {135, &RST_OpenPartialFileDetails},
    {136, &SCH_OpenScheduleChange},
    {137, &RST_OpenSource},
    {138, &RST_OpenSelectDatabase},
    {144, &DEV_OpenDeviceSets},
    {145, &DEV_OpenEditDeviceSet},
    {146, &OPT_OpenOptions},
    {147, &RST_OpenRestoreEstimate},
    {504, &MON_Create504},
    {507, &IMP_OpenImportStatistics},
    {519, &BKP_OpenBackupWindow},
    {521, &JST_OpenStatusWindow},
    {522, &RST_OpenRestoreWindow},
    {524, &OpenAttach},
    {528, &REG_OpenRegisterClients},
    {529, &BKP_OpenBackupEstimate},
    {530, &ALR_OpenAlertWindow},
    {531, &SCH_OpenScheduling},
    {540, &MON_Create540},
    {543, &MON_Create543},
    {546, &ROT_OpenMediaRotation},
    {547, &MON_Create547},
    {549, &REG_OpenClientPassword},
    {559, &LOG_OpenLogViewer},
    {560, &LOG_OpenLogsWindow},
    {561, &MSET_OpenMediaSetProperties},
    {563, &MSET_OpenMediaInformation},
    {564, &MSET_OpenSessionList},
    {565, &RST_OpenSelectFiles},
    {567, &TPL_OpenTemplateDialog},
    {568, &SHL_OpenAboutBox},
    {570, &MSET_OpenNewMediaSet},
    {571, &MSET_OpenMediaSetPassword},
    {572, &SCH_OpenQuickSchedule},
    {573, &REG_OpenTsaPassword},
    {574, &BKP_OpenRunBackup},
    {575, &TPL_OpenSaveAsDialog},
    {577, &MSET_OpenMediaSetList},
    {578, &MSET_OpenCatalogedMedia},
    {579, &ALR_OpenAlertsDialog},
    {580, &IMP_OpenMediaPassword},
};

}  // namespace

// Opens a window or dialog by its id. The pending undo is dropped first, even if the id then
// proves unknown, so an undo cannot be carried across the opening of another window. An unknown id
// is reported and gives 0, which callers take as failure.
uintptr_t invoke(int id, uintptr_t data) {
  GUI_SetUndo(nullptr, nullptr, 0);
  for (const FactoryEntry& e : kFactory) {
    if (e.id == id && e.create != nullptr) return e.create(data);
  }
  GUI_ReportMalfunction("invoke: Unknown dialog or window %d", static_cast<int16_t>(id));
  return 0;
}

// Changes the number alone; the operation's window, data block and menus stay as they are.
void SHL_SetCurrentOperation(int op) { t.op = op; }

// Overwrites the whole record without closing windows or freeing op_data, so it belongs after the
// operation has ended and while no command is running. The help path is kept separately and
// survives.
void SHL_DispatchReset() { t = State{}; }

KV_PROGRAM_END
