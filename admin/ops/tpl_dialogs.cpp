// The Open/Delete Backup Template dialog (567) and the Save Template As dialog (575), with their
// templates (see tpl_templates.h).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "admin/ops/tpl_templates.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_draw.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "common/station/pcp_station.h"
#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"
#include "tsiface/adm_job.h"

// Runs two modal dialogs, one that opens or deletes stored templates and one that asks for the
// name to save under. Each entry point parks the caller's request in the per-thread state, runs
// the dialog and clears the pointer when the modal call returns, so the handlers can reach the
// request only in between. The open dialog serves both modes with two lists, and a row's index
// there doubles as the index into TPL_TemplateList, so rows and entries must be added and removed
// together. Results go back through the request, not through the returned window.
KV_PROGRAM_BEGIN
namespace {

using namespace xvt;

constexpr uint16_t kDialogFlags = 0x39;   // closable; Enter, Esc and Help press their buttons
constexpr int kPlaceFlags = GUI_kPlaceCentre | GUI_kPlaceShowControls | GUI_kPlaceFocus;
constexpr uint16_t kFailureTitle = 1;

// Controls of 567.
constexpr int kActButton = 1, kCloseButton = 2, kHelpButton = 3, kListLabel = 4, kOpenList = 5, kDeleteList = 6;
// Controls of 575.
constexpr int kNameLabel = 4, kNameField = 5;
// One byte less than the stored field, so a typed name always leaves room for a terminating zero.
constexpr int kNameLimit = static_cast<int>(TPL_kNameSize) - 1;

// The handles are set on E_CREATE and cleared on E_DESTROY, and a nonzero one means the dialog is
// already up. The request pointers are borrowed from the caller and never freed here.
struct State {
  WINDOW open_dialog = 0;
  TPL_tOpenRequest* open_request = nullptr;
  WINDOW save_dialog = 0;
  TPL_tSaveAsRequest* save_request = nullptr;
};
thread_local State t;

void Report(int16_t code) { ERR_Report(code, kFailureTitle); }

// With no request this is false, so the dialog falls back to open mode.
bool DeleteMode() { return t.open_request != nullptr && t.open_request->mode == TPL_kDeleteMode; }
WINDOW ModeList(WINDOW w) { return GetControl(w, DeleteMode() ? kDeleteList : kOpenList); }

// --- 567 ---------------------------------------------------------------------------------------------

// After deleting: the first remaining entry selected, or nothing left to act on.
void AfterDeleting(WINDOW w) {
  const WINDOW list = ModeList(w);
  if (ListCount(list) > 0) {
    ListSelect(list, 0, true);
    return;
  }
  // With no rows left the action has nothing to work on, so the keyboard focus moves to a button
  // that still responds.
  EnableWin(GetControl(w, kActButton), false);
  SetFocusWin(GetControl(w, kCloseButton));
}

// The dialog closes whether or not the open worked. On failure opened_id keeps the value the
// caller gave it, which is how the caller can tell that nothing was opened.
void OpenSelected(WINDOW w) {
  const int chosen = ListFirstSelected(ModeList(w));
  const std::vector<TPL_tListItem>& items = TPL_TemplateList();
  // Covers a double-click or button press with no row selected as well as an index beyond the
  // loaded list.
  if (chosen < 0 || chosen >= static_cast<int>(items.size())) return;
  const uint32_t id = items[static_cast<size_t>(chosen)].id;
  const int16_t r = TPL_OpenTemplate(id);
  if (r != 0) Report(r);
  else if (t.open_request != nullptr) t.open_request->opened_id = id;
  CloseWindow(w);
}

void DeleteSelected(WINDOW w) {
  const WINDOW list = ModeList(w);
  std::vector<int> chosen = ListSelected(list);
  if (chosen.empty()) {
    Report(TPL_kNothingSelected);
    return;
  }
  // No is the default button, so a stray Enter deletes nothing.
  if (GUI_MessageBox(w, "Do you want to delete the selected template(s)?", nullptr,
                     win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2) != win::IDYES)
    return;
  // From the last to the first, so that the indices still to go stay where they are.
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
    // With rows 1 and 3 chosen, 3 goes first and 1 still names the same template. Going upwards,
    // removing 1 would shift the old row 4 into place 3 and the wrong template would be deleted.
    const int index = *it;
    const std::vector<TPL_tListItem>& items = TPL_TemplateList();
    if (index < 0 || index >= static_cast<int>(items.size())) {
      Report(TPL_kItemMissing);
      break;
    }
    const int16_t r = TPL_DeleteTemplate(items[static_cast<size_t>(index)].id);
    if (r != 0) {
      Report(r);
      break;
    }
    // Row and list entry go only after the stored template is gone, and both go together, or later
    // indices would point at different templates.
    ListDelete(list, index);
    TPL_EraseListItem(static_cast<size_t>(index));
  }
  // Also reached when a deletion failed partway: templates deleted before the failure stay
  // deleted, and the rest remain listed.
  AfterDeleting(w);
}

// Returns false when the list can't be loaded, and the handler then closes the window before it is
// filled or placed.
bool CreateOpenDialog(WINDOW w) {
  t.open_dialog = w;
  const int16_t r = TPL_LoadTemplateList();
  if (r != 0) {
    Report(r);
    return false;
  }
  const bool deleting = DeleteMode();
  const WINDOW list = ModeList(w);
  for (const TPL_tListItem& item : TPL_TemplateList()) ListAdd(list, -1, item.name);
  // The dialog template carries the open mode's wording, so delete mode has to replace the button
  // and label texts too.
  if (deleting) {
    SetTitle(w, "Template Delete");
    SetTitle(GetControl(w, kActButton), "&Delete");
    SetTitle(GetControl(w, kListLabel), "Select template to Delete");
    SetTitle(GetControl(w, kCloseButton), "&Close");
    GUI_SetStatusText("Select template to Delete");
  } else {
    SetTitle(w, "Template Open");
    GUI_SetStatusText("Select template to Open");
  }
  if (ListCount(list) > 0) ListSelect(list, 0, true);
  else EnableWin(GetControl(w, kActButton), false);
  GUI_RegisterWindow(w, nullptr, kDialogFlags);
  GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
  // Placing shows every control: the other mode's list goes after it.
  const WINDOW other = GetControl(w, deleting ? kOpenList : kDeleteList);
  ShowWin(other, false);
  EnableWin(other, false);
  SetFocusWin(ListCount(list) > 0 ? list : GetControl(w, kCloseButton));
  return true;
}

long OpenHandler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE:
      if (!CreateOpenDialog(w)) CloseWindow(w);
      break;
    case E_DESTROY:
      GUI_UnregisterWindow(w);
      GUI_SetStatusText("");
      TPL_FreeTemplateList();
      if (t.open_dialog == w) t.open_dialog = 0;
      break;
    case E_UPDATE: FillClient(w, GUI_SysColor(win::COLOR_BTNFACE)); break;
    case E_CLOSE: CloseWindow(w); break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_CONTROL:
      switch (ev->ctl.id) {
        case kActButton:
          if (DeleteMode()) DeleteSelected(w);
          else OpenSelected(w);
          break;
        case kCloseButton: CloseWindow(w); break;
        case kHelpButton: GUI_ShowHelp(TPL_kHelpTopic); break;
        case kOpenList:
        case kDeleteList:
          // A double-click does the same as the action button; in delete mode the confirmation
          // question still comes first.
          if (ev->ctl.sub == CS_DOUBLE) {
            if (DeleteMode()) DeleteSelected(w);
            else OpenSelected(w);
          }
          break;
        default: break;
      }
      break;
    default: break;
  }
  return 0;
}

// --- 575 ---------------------------------------------------------------------------------------------

void Answer(WINDOW w, uint16_t answer) {
  if (t.save_request != nullptr) t.save_request->answer = answer;
  CloseWindow(w);
}

void SaveAsOk(WINDOW w) {
  const WINDOW field = GetControl(w, kNameField);
  const std::string name = GetTitle(field, kNameLimit + 1);
  if (name.empty()) {
    GUI_MessageBox(w, "Must fill in Template Name field to save!", nullptr, win::MB_OK | win::MB_ICONEXCLAMATION);
    return;
  }
  // Zero-filled, so the bytes after a short name are defined both for the lookup and for the copy
  // handed back to the caller.
  char field32[TPL_kNameSize] = {};
  std::memcpy(field32, name.data(), std::min(name.size(), sizeof field32));
  // Stays 0 when no template has this name; any other value means the name is taken.
  uint32_t existing = 0;
  const int16_t r = static_cast<int16_t>(ADM_FindTemplateInDB(SHL_ServerConn(), field32, &existing));
  if (r != 0) {
    // Without knowing whether the name is taken nothing may be stored under it.
    Report(r);
    Answer(w, TPL_kCancelled);
    return;
  }
  if (existing != 0) {
    // The fixed wording takes 37 characters, which leaves 58 for the name before the terminator;
    // snprintf would cut a longer one instead of overrunning.
    char question[96];
    std::snprintf(question, sizeof question, "Do you want to replace the existing %s?", name.c_str());
    const int answer =
        GUI_MessageBox(w, question, nullptr, win::MB_YESNOCANCEL | win::MB_ICONQUESTION);
    // No keeps the dialog open with the whole name selected, so typing replaces it. The answer set
    // here lasts only until a later OK or Cancel overwrites it.
    if (answer == win::IDNO) {
      if (t.save_request != nullptr) t.save_request->answer = TPL_kTryAnother;
      SetFocusWin(field);
      SetSelection(field, 0, static_cast<int>(name.size()));
      return;
    }
    // Anything but Yes counts as cancelling, including a message box that failed to appear.
    if (answer != win::IDYES) {
      Answer(w, TPL_kCancelled);
      return;
    }
  }
  // The caller's name is changed only on the way to TPL_kUseName; every cancelling path leaves it
  // untouched.
  if (t.save_request != nullptr) {
    std::memset(t.save_request->name, 0, sizeof t.save_request->name);
    std::memcpy(t.save_request->name, field32, TPL_kNameSize);
  }
  Answer(w, TPL_kUseName);
}

long SaveAsHandler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE: {
      t.save_dialog = w;
      const WINDOW field = GetControl(w, kNameField);
      SetTextLimit(field, kNameLimit);
      if (t.save_request != nullptr) {
        // The extra zero byte ends the string even if the request's name fills its whole field.
        char name[TPL_kNameSize + 1] = {};
        std::memcpy(name, t.save_request->name, TPL_kNameSize);
        SetTitle(field, name);
      }
      GUI_RegisterWindow(w, nullptr, kDialogFlags);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
      SetFocusWin(field);
      // Selects up to the longest permitted name, so the first key typed replaces the proposed
      // one.
      SetSelection(field, 0, kNameLimit);
      break;
    }
    case E_DESTROY:
      GUI_UnregisterWindow(w);
      if (t.save_dialog == w) t.save_dialog = 0;
      break;
    case E_UPDATE: FillClient(w, GUI_SysColor(win::COLOR_BTNFACE)); break;
    // Closing is cancelling: the template as stored and the window stay as they are.
    case E_CLOSE: Answer(w, TPL_kCancelled); break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_CONTROL:
      switch (ev->ctl.id) {
        case 1: SaveAsOk(w); break;
        case 2: Answer(w, TPL_kCancelled); break;
        case 3: GUI_ShowHelp(TPL_kHelpTopic); break;
        default: break;
      }
      break;
    default: break;
  }
  return 0;
}

// --- Templates ------------------------------------------------------------------------------------------

using win::DialogItemSpec;
using win::DWORD;
using win::WORD;

constexpr DWORD kVisible = win::WS_VISIBLE;
constexpr DWORD kPush = win::BS_PUSHBUTTON | kVisible | win::WS_TABSTOP;
constexpr DWORD kDefault = win::BS_DEFPUSHBUTTON | kVisible | win::WS_TABSTOP;
constexpr DWORD kDialogStyle = win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU | win::DS_MODALFRAME;
// LBS_NOTIFY is what makes the list report double-clicks. LBS_SORT must stay out, since sorted
// rows would no longer match the indices of TPL_TemplateList.
constexpr DWORD kList = win::LBS_NOTIFY | win::WS_BORDER | win::WS_VSCROLL | kVisible | win::WS_TABSTOP;
constexpr DWORD kField = win::ES_AUTOHSCROLL | win::WS_BORDER | kVisible | win::WS_TABSTOP;

DialogItemSpec Text(const char* text, int id, int16_t x, int16_t y, int16_t cx) {
  return DialogItemSpec{"Static", text, static_cast<WORD>(id), win::SS_LEFT | kVisible, x, y, cx, 8};
}
DialogItemSpec Button(const char* text, int id, int16_t x, int16_t y, bool def = false) {
  return DialogItemSpec{"Button", text, static_cast<WORD>(id), def ? kDefault : kPush, x, y, 48, 14};
}

// Builds the layout only; loading a template is TPL_OpenTemplate's work. Both lists share one
// rectangle, and CreateOpenDialog hides the one the mode doesn't use. Only the delete list allows
// several selections.
win::DialogSpec OpenTemplate() {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.x = 40;
  d.y = 30;
  d.cx = 200;
  d.cy = 120;
  d.caption = "Template Open";
  d.items = {
      Text("&Select Template To Open:", kListLabel, 8, 8, 130),
      DialogItemSpec{"ListBox", "", kOpenList, kList, 8, 20, 130, 92},
      DialogItemSpec{"ListBox", "", kDeleteList, kList | win::LBS_MULTIPLESEL, 8, 20, 130, 92},
      Button("OK", kActButton, 144, 20, true),
      Button("Cancel", kCloseButton, 144, 40),
      Button("&Help", kHelpButton, 144, 60),
  };
  return d;
}

// The button ids 1, 2 and 3 are the literal cases in SaveAsHandler and must change together with
// them.
win::DialogSpec SaveTemplateAs() {
  win::DialogSpec d;
  d.style = kDialogStyle;
  d.x = 40;
  d.y = 40;
  d.cx = 200;
  d.cy = 64;
  d.caption = "Save Template As";
  d.items = {
      Text("&Template Name:", kNameLabel, 8, 10, 60),
      DialogItemSpec{"Edit", "", kNameField, kField, 70, 8, 122, 12},
      Button("OK", 1, 22, 40, true),
      Button("Cancel", 2, 76, 40),
      Button("&Help", 3, 130, 40),
  };
  return d;
}

}  // namespace

uintptr_t TPL_OpenTemplateDialog(uintptr_t request) {
  if (t.open_dialog != 0) {
    BringToFront(t.open_dialog);
    return t.open_dialog;
  }
  TPL_tOpenRequest fallback;
  t.open_request = request != 0 ? reinterpret_cast<TPL_tOpenRequest*>(request) : &fallback;
  const WINDOW w = CreateModal(TPL_kOpenDialog, kAllEvents, &OpenHandler, 0);
  t.open_request = nullptr;
  return w;
}

// A second call while the dialog is up leaves its own request untouched, answer included. A zero
// request is allowed, but the name and answer are then lost.
uintptr_t TPL_OpenSaveAsDialog(uintptr_t request) {
  if (t.save_dialog != 0) {
    BringToFront(t.save_dialog);
    return t.save_dialog;
  }
  t.save_request = reinterpret_cast<TPL_tSaveAsRequest*>(request);
  // A dialog that could not be shown chose nothing.
  if (t.save_request != nullptr) t.save_request->answer = TPL_kCancelled;
  const WINDOW w = CreateModal(TPL_kSaveAsDialog, kAllEvents, &SaveAsHandler, 0);
  t.save_request = nullptr;
  return w;
}

// Zero whenever the dialog is not open on the calling thread.
WINDOW TPL_OpenDialogWindow() { return t.open_dialog; }
WINDOW TPL_SaveAsDialogWindow() { return t.save_dialog; }

void TPL_AddResources(win::ResourceSet* r) {
  r->dialogs["#567"] = OpenTemplate();
  r->dialogs["#575"] = SaveTemplateAs();
}

// Only forgets the handles and requests of the calling thread; it closes no window and frees no
// template list.
void TPL_ResetDialogs() { t = State{}; }

KV_PROGRAM_END
