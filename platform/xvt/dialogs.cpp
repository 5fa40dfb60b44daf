// Resource windows and dialogs (modeless and modal, the modal loop with its Enter and Esc),
// controls by id, lists and combos.
#include <algorithm>
#include <cstring>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/resource.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"
#include "platform/xvt/xvt_internal.h"

namespace xvt {

using namespace win;
using namespace detail;

namespace detail {

// Reads the class name and style back from the native window, so template controls and those made
// by CreateControl are classified by one rule. The result is 0 for a class that matches none of
// the names, and AdoptOne takes that as a window to leave without a record.
int ControlTypeOf(HWND hwnd) {
  char cls[32] = {};
  GetClassName(hwnd, cls, sizeof cls);
  const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
  if (lstrcmpi(cls, "Button") == 0) {
    // The button kind is a number in the low style bits, not a set of flags, so it is masked out
    // and compared whole. A default push button reports as a plain one; which button is the
    // default is kept in the dialog's record.
    switch (style & BS_TYPEMASK) {
      case BS_PUSHBUTTON:
      case BS_DEFPUSHBUTTON: return WC_PUSHBUTTON;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON: return WC_RADIOBUTTON;
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE: return WC_CHECKBOX;
      case BS_GROUPBOX: return WC_GROUPBOX;
      // Button kinds not listed above, such as owner-drawn ones, count as push buttons.
      default: return WC_PUSHBUTTON;
    }
  }
  if (lstrcmpi(cls, "Edit") == 0) return WC_EDIT;
  if (lstrcmpi(cls, "Static") == 0) return (style & SS_TYPEMASK) == SS_ICON ? WC_ICON : WC_TEXT;
  if (lstrcmpi(cls, "ListBox") == 0) return WC_LBOX;
  // The low two bits hold 1 for simple, 2 for drop-down and 3 for drop-down list. So 3 gives a
  // list button, while 1 and 2, which have an edit field, give WC_LISTEDIT.
  if (lstrcmpi(cls, "ComboBox") == 0) return (style & 3) == CBS_DROPDOWNLIST ? WC_LISTBUTTON : WC_LISTEDIT;
  if (lstrcmpi(cls, "ScrollBar") == 0) return (style & SBS_VERT) ? WC_VSCROLL : WC_HSCROLL;
  return 0;
}

namespace {

struct AdoptCtx {
  WinRec* parent;
};

// Makes the record for one native control and enters it in the parent's id table. Records refer to
// each other by toolkit id, not by pointer. If two controls share a control id, the one adopted
// last is the one GetControl finds.
WinRec* AdoptOne(WinRec* parent, HWND child) {
  const int type = ControlTypeOf(child);
  if (type == 0) return nullptr;
  WinRec* c = NewRec(type);
  c->parent = parent->id;
  c->ctl_id = GetDlgCtrlID(child);
  Bind(c, child);
  Subclass(c);
  parent->controls[c->ctl_id] = c->id;
  // The inner windows of a combo box (its edit) answer as the combo.
  for (HWND inner = GetWindow(child, GW_CHILD); inner; inner = GetWindow(inner, GW_HWNDNEXT)) {
    WinRec* part = NewRec(type);
    part->parent = parent->id;
    part->ctl_id = c->ctl_id;
    // The part carries the combo's control id and an alias to its record. It is left out of the
    // parent's table, so a lookup by id still yields the combo itself.
    part->alias = c->id;
    Bind(part, inner);
    Subclass(part);
  }
  return c;
}

BOOL AdoptProc(HWND child, LPARAM value) {
  // The context comes as a far pointer inside the 32-bit parameter. It lives on the stack of
  // AdoptControls, which is enough because the enumeration finishes before that function returns.
  auto* ctx = reinterpret_cast<AdoptCtx*>(PtrFromFar(static_cast<DWORD>(value)));
  if (win::GetParent(child) != ctx->parent->hwnd) return TRUE;   // direct children only
  // A window that already has a record keeps it, so running the adoption again over the same
  // parent makes no second record.
  if (!ByHwnd(child)) AdoptOne(ctx->parent, child);
  return TRUE;
}

}  // namespace

void AdoptControls(WinRec* parent) {
  AdoptCtx ctx{parent};
  EnumChildWindows(parent->hwnd, AdoptProc, static_cast<LPARAM>(FarPtrFrom(&ctx)));
}

}  // namespace detail

namespace {

// The dialog procedure: binds the record, subclasses the dialog and its controls, and sends
// create; everything else goes through the subclass first and is left to DefDlgProc.
BOOL ToolkitDlgProc(HWND hwnd, UINT msg, WPARAM, LPARAM lp) {
  if (msg != WM_INITDIALOG) return FALSE;
  WinRec* rec = FindAny(static_cast<WINDOW>(lp));
  // Without a record there is nothing to bind; TRUE lets the dialog manager set the initial focus
  // as usual.
  if (!rec) return TRUE;
  // Binding comes first because AdoptControls enumerates the children of the record's window
  // handle and compares their parent with it.
  Bind(rec, hwnd);
  Subclass(rec);
  AdoptControls(rec);
  // If the record's preset default id names a control that is not a default push button, IDOK
  // takes its place. The dialog manager's own answer, asked for next, overrides both.
  if (HWND def = GetDlgItem(hwnd, rec->default_id)) {
    if ((GetWindowLong(def, GWL_STYLE) & BS_TYPEMASK) != BS_DEFPUSHBUTTON) rec->default_id = IDOK;
  }
  const LRESULT defid = SendMessage(hwnd, DM_GETDEFID, 0, 0);
  // The reply has DC_HASDEFID in the high word and the button id in the low word. With button 7 as
  // the default, the low word gives 7; without the marker the id chosen above stays.
  if (HIWORD(static_cast<DWORD>(defid)) == DC_HASDEFID) rec->default_id = LOWORD(static_cast<DWORD>(defid));
  // A modal dialog is shown (and activated) before its create event, so that the focus the
  // handler sets there stays.
  if (rec->type == W_MODAL) ShowWindow(hwnd, SW_SHOW);
  // Taken after the modal dialog is shown, so a focus change caused by its activation is not
  // mistaken for one made by the handler.
  const HWND focus_before = GetFocus();
  rec->created = true;
  // The create handler may close the dialog, so the record is looked up again by id afterwards and
  // the old pointer is not used. The raised depth covers the delivery, and ReleaseIfDone runs once
  // it has been lowered again.
  const WINDOW id = rec->id;
  ++rec->depth;
  Event ev;
  ev.type = E_CREATE;
  ev.create_data = rec->data;
  DeliverAlways(rec, &ev);
  WinRec* again = FindAny(id);
  if (again) {
    --again->depth;
    ReleaseIfDone(again);
  }
  // TRUE asks the dialog manager to focus its default control; FALSE keeps the focus that the
  // handler has set during create.
  return GetFocus() == focus_before ? TRUE : FALSE;
}

// The template of resource `rid`, as a window of `kind` (a resource window is a child).
bool LoadTemplate(int rid, int kind, std::vector<BYTE>* bytes) {
  // The template is decoded, its style bits are changed, and it is encoded again. A missing or
  // undecodable resource gives false and leaves the output bytes untouched.
  const HINSTANCE inst = AppInstance();
  const HRSRC res = FindResource(inst, MAKEINTRESOURCE(rid), RT_DIALOG);
  if (!res) return false;
  const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(inst, res)));
  DialogSpec spec;
  if (!data || !DecodeDialogTemplate(data, SizeofResource(inst, res), &spec)) return false;
  spec.style &= ~WS_VISIBLE;   // shown when the program shows it
  if (kind == W_RESWIN) {
    // WS_CHILD and WS_POPUP exclude each other, so the popup bit must go when the template becomes
    // a child window.
    spec.style = (spec.style | WS_CHILD | WS_CLIPSIBLINGS) & ~(WS_POPUP | DS_MODALFRAME);
  }
  *bytes = EncodeDialogTemplate(spec);
  return true;
}

// The record is filled in completely before the native call, because WM_INITDIALOG arrives inside
// that call and ToolkitDlgProc finds the record through the id passed along. By the time the call
// returns, the create event has already been handled. The result may be a record marked dead,
// which RunModal checks for.
WinRec* MakeDialogFrom(int kind, const std::vector<BYTE>& bytes, HWND native_parent, WINDOW toolkit_parent,
                       uint32_t mask, EventHandler handler, uint32_t data) {
  WinRec* rec = NewRec(kind);
  rec->handler = handler;
  rec->mask = mask;
  rec->data = data;
  rec->parent = toolkit_parent;
  const WINDOW id = rec->id;
  const HWND hwnd = CreateDialogIndirectParam(AppInstance(), bytes.data(), native_parent, ToolkitDlgProc,
                                              static_cast<LPARAM>(id));
  WinRec* again = FindAny(id);
  if (!hwnd || !again) return nullptr;
  return again;
}

WinRec* MakeDialog(int kind, int rid, HWND native_parent, WINDOW toolkit_parent, uint32_t mask,
                   EventHandler handler, uint32_t data) {
  // A hit on this fault site, keyed by the resource number as text, fails the call before a
  // template is loaded or a record is made.
  if (FaultHits(fault::Site::kGuiDialog, std::to_string(rid))) return nullptr;
  std::vector<BYTE> bytes;
  if (!LoadTemplate(rid, kind, &bytes)) return nullptr;
  return MakeDialogFrom(kind, bytes, native_parent, toolkit_parent, mask, handler, data);
}

WINDOW RunModal(WinRec* rec);

}  // namespace

// A resource window becomes a child of the given parent, or of the task window if that parent is
// not found. For a modeless dialog the parent argument is ignored: its toolkit parent is the
// screen and its native owner the task window. Other kinds give 0.
WINDOW CreateResWin(int kind, int rid, WINDOW parent, uint32_t mask, EventHandler handler, uint32_t data) {
  if (kind != W_RESWIN && kind != W_MODELESS) return 0;
  WINDOW tparent = ScreenWindow();
  HWND nparent = TaskHwnd();
  if (kind == W_RESWIN) {
    WinRec* p = Find(parent);
    tparent = p ? p->id : TaskWindow();
    nparent = p ? p->hwnd : TaskHwnd();
  }
  WinRec* rec = MakeDialog(kind, rid, nparent, tparent, mask, handler, data);
  if (!rec) return 0;
  if (kind == W_RESWIN) rec->type = W_RESWIN;
  return rec->id;
}

namespace {
// Ids of the modal dialogs now running on this thread, innermost last. RunModal uses the last
// entry to decide which window a new dialog must disable.
thread_local std::vector<WINDOW> t_modal_stack;
}

// Returns after the modal loop has ended, so the id it hands back normally names a dialog that is
// already closed. A result of 0 means that no dialog could be made.
WINDOW CreateModal(int rid, uint32_t mask, EventHandler handler, uint32_t data) {
  return RunModal(MakeDialog(W_MODAL, rid, TaskHwnd(), ScreenWindow(), mask, handler, data));
}

namespace detail {
WINDOW CreateModalFrom(const DialogSpec& spec, uint32_t mask, EventHandler handler, uint32_t data) {
  DialogSpec s = spec;
  s.style &= ~WS_VISIBLE;
  return RunModal(MakeDialogFrom(W_MODAL, EncodeDialogTemplate(s), TaskHwnd(), ScreenWindow(), mask, handler, data));
}
}  // namespace detail

namespace {
// Runs a nested message loop until the dialog's record can no longer be found, or until a quit
// message arrives.
WINDOW RunModal(WinRec* rec) {
  const HWND owner = TaskHwnd();
  // The window that was taking input: disabled while the dialog runs.
  HWND disabled = t_modal_stack.empty() ? owner : NativeHandle(t_modal_stack.back());
  if (!rec) return 0;
  const WINDOW id = rec->id;
  if (rec->dead) return id;   // closed during its own create
  // Remembered so that a window which was already disabled before this dialog is not enabled by
  // its end.
  const bool was_enabled = disabled && IsWindowEnabled(disabled);
  if (disabled) EnableWindow(disabled, FALSE);
  ShowWindow(rec->hwnd, SW_SHOW);
  t_modal_stack.push_back(id);
  MSG m;
  bool quit = false;
  while (Find(id)) {
    // An empty queue means GetMessage is about to wait, so this is the moment to call
    // RestoreArrowIfWaiting. The peek leaves any message in the queue.
    if (!PeekMessage(&m, 0, 0, 0, PM_NOREMOVE)) RestoreArrowIfWaiting();
    // GetMessage returns zero for WM_QUIT. This loop then stops with the dialog still open, and
    // the quit is posted again below so that the outer loop ends too, with the same exit code.
    if (!GetMessage(&m, 0, 0, 0)) {
      quit = true;
      break;
    }
    WinRec* dlg = Find(id);
    // Enter and Esc are taken before dispatch, so a control with the focus does not see these key
    // presses.
    if (dlg && (m.message == WM_KEYDOWN) && (m.wParam == VK_RETURN || m.wParam == VK_ESCAPE)) {
      bool inside = false;
      // Walks up from the window that got the key; the dialog itself, its controls and the edit
      // inside a combo box all count as inside.
      for (HWND h = m.hwnd; h; h = win::GetParent(h)) inside = inside || h == dlg->hwnd;
      if (inside) {
        const int cid = m.wParam == VK_RETURN ? dlg->default_id : IDCANCEL;
        WinRec* ctl = Find(GetControl(id, cid));
        // The key acts as a press only if the id belongs to an enabled push button. Otherwise it
        // is swallowed: Esc in a dialog without an IDCANCEL button does nothing.
        if (ctl && ctl->type == WC_PUSHBUTTON && IsWindowEnabled(ctl->hwnd)) {
          Event ev;
          ev.type = E_CONTROL;
          ev.ctl.id = cid;
          ev.ctl.type = WC_PUSHBUTTON;
          ev.ctl.sub = CS_PRESS;
          ev.ctl.win = ctl->id;
          // The handler may close the dialog here, which is why each pass of the loop looks it up
          // again instead of keeping the pointer.
          Deliver(dlg, &ev);
        }
        continue;
      }
    }
    DispatchOne(&m);
  }
  t_modal_stack.erase(std::remove(t_modal_stack.begin(), t_modal_stack.end(), id), t_modal_stack.end());
  // Enabling comes before activation because a disabled window cannot take input. The window may
  // also have been destroyed while the loop ran, hence the IsWindow checks.
  if (disabled && IsWindow(disabled) && was_enabled) EnableWindow(disabled, TRUE);
  if (disabled != owner && IsWindow(disabled)) SetActiveWindow(disabled);
  if (quit) PostQuitMessage(static_cast<int>(m.wParam));
  return id;
}
}  // namespace

// --- Controls ------------------------------------------------------------------------------------------

WINDOW GetControl(WINDOW parent, int id) {
  // Gives 0 for an unknown parent, an unknown id, or a control whose table entry remains but whose
  // record is no longer found.
  WinRec* p = Find(parent);
  if (!p) return 0;
  auto it = p->controls.find(id);
  if (it == p->controls.end()) return 0;
  return Find(it->second) ? it->second : 0;
}

// Relies on the order of the type codes: those from WC_PUSHBUTTON upwards are taken as controls,
// and other windows give 0.
int ControlId(WINDOW ctl) {
  WinRec* r = Find(ctl);
  return r && r->type >= WC_PUSHBUTTON ? r->ctl_id : 0;
}

// Right and bottom are exclusive here: left 10 and right 90 make a control 80 wide. An unknown
// type, or a parent without a native window, gives 0.
WINDOW CreateControl(WINDOW parent, int type, int id, const Rect& r, const std::string& text, uint32_t flags) {
  WinRec* p = Find(parent);
  if (!p || !p->hwnd) return 0;
  const char* cls = nullptr;
  DWORD style = WS_CHILD | WS_TABSTOP;
  switch (type) {
    case WC_PUSHBUTTON: cls = "Button"; style |= BS_PUSHBUTTON; break;
    case WC_RADIOBUTTON: cls = "Button"; style |= BS_AUTORADIOBUTTON; break;
    case WC_CHECKBOX: cls = "Button"; style |= BS_AUTOCHECKBOX; break;
    case WC_EDIT: cls = "Edit"; style |= WS_BORDER | ES_AUTOHSCROLL; break;
    case WC_TEXT: cls = "Static"; style &= ~WS_TABSTOP; break;
    case WC_LBOX: cls = "ListBox"; style |= WS_BORDER | WS_VSCROLL | LBS_NOTIFY; break;
    case WC_LISTBUTTON: cls = "ComboBox"; style |= CBS_DROPDOWNLIST | WS_VSCROLL; break;
    case WC_LISTEDIT: cls = "ComboBox"; style |= CBS_DROPDOWN | WS_VSCROLL; break;
    case WC_HSCROLL: cls = "ScrollBar"; style |= SBS_HORZ; break;
    case WC_VSCROLL: cls = "ScrollBar"; style |= SBS_VERT; break;
    case WC_ICON: cls = "Static"; style |= SS_ICON; break;
    case WC_GROUPBOX: cls = "Button"; style |= BS_GROUPBOX; break;
    default: return 0;
  }
  if (!(flags & WSF_INVISIBLE)) style |= WS_VISIBLE;
  if (flags & WSF_DISABLED) style |= WS_DISABLED;
  const HWND h = CreateWindow(cls, text.c_str(), style, r.left, r.top, r.right - r.left, r.bottom - r.top, p->hwnd,
                              static_cast<HMENU>(id), AppInstance(), nullptr);
  if (!h) return 0;
  // The type is read back from the new window. A WC_CHECKBOX request, for example, creates
  // BS_AUTOCHECKBOX, which maps to WC_CHECKBOX again.
  WinRec* c = NewRec(ControlTypeOf(h));
  c->parent = p->id;
  c->ctl_id = id;
  Bind(c, h);
  Subclass(c);
  // Reusing an id redirects GetControl to the new control; the earlier control is not destroyed.
  p->controls[id] = c->id;
  return c->id;
}

void CheckControl(WINDOW ctl, bool checked) {
  if (WinRec* r = Find(ctl); r && r->hwnd) SendMessage(r->hwnd, BM_SETCHECK, checked ? 1 : 0, 0);
}
bool IsChecked(WINDOW ctl) {
  WinRec* r = Find(ctl);
  // Any nonzero state counts, so the grey third state of a three-state box also reads as checked.
  return r && r->hwnd && SendMessage(r->hwnd, BM_GETCHECK, 0, 0) != 0;
}
void CheckRadio(WINDOW parent, int first, int last, int checked) {
  // Both ends are included. With 101 to 103 and 102 checked, 101 and 103 are cleared and 102 is
  // set; an id outside the range clears the whole group.
  for (int id = first; id <= last; ++id) CheckControl(GetControl(parent, id), id == checked);
}
// Besides changing the button's look, this stores the id in the parent's record, which is where
// RunModal finds the button for Enter.
void SetDefaultButton(WINDOW ctl, bool is_default) {
  WinRec* r = Find(ctl);
  if (!r || r->type != WC_PUSHBUTTON) return;
  SendMessage(r->hwnd, BM_SETSTYLE, is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  if (is_default)
    if (WinRec* p = Find(r->parent)) p->default_id = r->ctl_id;
}
int GetDefaultId(WINDOW dialog) {
  WinRec* r = Find(dialog);
  return r ? r->default_id : 0;
}
// The default is held twice, in the record for RunModal and in the native dialog for the dialog
// manager, so both are updated together.
void SetDefaultId(WINDOW dialog, int id) {
  WinRec* r = Find(dialog);
  if (!r) return;
  r->default_id = id;
  if (r->hwnd) SendMessage(r->hwnd, DM_SETDEFID, static_cast<WPARAM>(id), 0);
}
void SetTextLimit(WINDOW edit, int limit) {
  WinRec* r = Find(edit);
  if (!r || !r->hwnd) return;
  SendMessage(r->hwnd, r->type == WC_EDIT ? EM_LIMITTEXT : CB_LIMITTEXT, static_cast<WPARAM>(limit), 0);
}
void GetSelection(WINDOW edit, int* start, int* end) {
  *start = *end = 0;
  WinRec* r = Find(edit);
  if (!r || !r->hwnd) return;
  // Start and end come packed in one value: 0x00050002 is a selection from 2 to 5. The outputs
  // were zeroed first, so a missing window reads as an empty selection at 0.
  const DWORD sel = static_cast<DWORD>(SendMessage(r->hwnd, r->type == WC_EDIT ? EM_GETSEL : CB_GETEDITSEL, 0, 0));
  *start = LOWORD(sel);
  *end = HIWORD(sel);
}
// The limits are packed into 16 bits each, start in the low word. Start 0 with end -1 becomes
// 0xFFFF0000, which selects the whole text.
void SetSelection(WINDOW edit, int start, int end) {
  WinRec* r = Find(edit);
  if (!r || !r->hwnd) return;
  if (r->type == WC_EDIT)
    SendMessage(r->hwnd, EM_SETSEL, 0, MAKELONG(static_cast<WORD>(start), static_cast<WORD>(end)));
  else
    SendMessage(r->hwnd, CB_SETEDITSEL, 0, MAKELONG(static_cast<WORD>(start), static_cast<WORD>(end)));
}

// --- Lists and combos --------------------------------------------------------------------------------

namespace {

// The gate for the list functions: null for a missing window or a control that is not a list,
// which the callers turn into false, 0, -1, an empty result or no action.
WinRec* List(WINDOW w) {
  WinRec* r = Find(w);
  if (!r || !r->hwnd) return nullptr;
  return r->type == WC_LBOX || r->type == WC_LISTBUTTON || r->type == WC_LISTEDIT ? r : nullptr;
}
bool IsCombo(const WinRec* r) { return r->type != WC_LBOX; }
// Multiple-selection list boxes keep a state for each item and need LB_GETSEL and LB_SETSEL; the
// current-selection messages fit the other lists.
bool IsMulti(const WinRec* r) {
  return r->type == WC_LBOX && (GetWindowLong(r->hwnd, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

}  // namespace

void ListSuspend(WINDOW w) {
  if (WinRec* r = List(w)) SendMessage(r->hwnd, WM_SETREDRAW, FALSE, 0);
}
void ListResume(WINDOW w) {
  if (WinRec* r = List(w)) {
    SendMessage(r->hwnd, WM_SETREDRAW, TRUE, 0);
    // Changes made while redrawing was off were not painted, so the whole list is marked for
    // repainting.
    InvalidateRect(r->hwnd, nullptr, TRUE);
  }
}
void ListClear(WINDOW w) {
  if (WinRec* r = List(w)) SendMessage(r->hwnd, IsCombo(r) ? CB_RESETCONTENT : LB_RESETCONTENT, 0, 0);
}
bool ListAdd(WINDOW w, int position, const std::string& text) {
  WinRec* r = List(w);
  if (!r) return false;
  const UINT msg = IsCombo(r) ? CB_INSERTSTRING : LB_INSERTSTRING;
  // A negative position becomes 0xFFFF, the 16-bit -1, which appends at the end. The insert
  // message does not sort, so the given position holds even in a sorted list. Error replies are
  // negative and give false.
  const LRESULT res = SendMessage(r->hwnd, msg, static_cast<WPARAM>(position < 0 ? 0xFFFF : position),
                                  static_cast<LPARAM>(FarPtrFrom(text.c_str())));
  return res >= 0;
}
bool ListDelete(WINDOW w, int index) {
  WinRec* r = List(w);
  if (!r) return false;
  return SendMessage(r->hwnd, IsCombo(r) ? CB_DELETESTRING : LB_DELETESTRING, static_cast<WPARAM>(index), 0) >= 0;
}
int ListCount(WINDOW w) {
  WinRec* r = List(w);
  if (!r) return 0;
  return static_cast<int>(SendMessage(r->hwnd, IsCombo(r) ? CB_GETCOUNT : LB_GETCOUNT, 0, 0));
}
// The size counts a terminating zero, as a C buffer would: "Monday" with size 5 comes back as
// "Mond". A bad index gives an empty string.
std::string ListGet(WINDOW w, int index, int size) {
  WinRec* r = List(w);
  if (!r || size <= 0) return "";
  const LRESULT len =
      SendMessage(r->hwnd, IsCombo(r) ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (len < 0) return "";
  // The control writes a terminating zero after the text, so the buffer needs one byte more than
  // the reported length.
  std::string buf(static_cast<size_t>(len) + 1, '\0');
  SendMessage(r->hwnd, IsCombo(r) ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(index),
              static_cast<LPARAM>(FarPtrFrom(buf.data())));
  buf.resize(static_cast<size_t>(len));
  if (static_cast<int>(buf.size()) > size - 1) buf.resize(static_cast<size_t>(size - 1));
  return buf;
}
bool ListIsSelected(WINDOW w, int index) {
  WinRec* r = List(w);
  if (!r) return false;
  if (IsMulti(r)) return SendMessage(r->hwnd, LB_GETSEL, static_cast<WPARAM>(index), 0) > 0;
  // With nothing selected the reply is -1, so the second test stops an index of -1 from counting
  // as selected.
  return SendMessage(r->hwnd, IsCombo(r) ? CB_GETCURSEL : LB_GETCURSEL, 0, 0) == index && index >= 0;
}
// Gives -1 when nothing is selected. In a multiple-selection list it is the lowest selected index,
// found by asking item by item.
int ListFirstSelected(WINDOW w) {
  WinRec* r = List(w);
  if (!r) return -1;
  if (!IsMulti(r)) {
    const LRESULT s = SendMessage(r->hwnd, IsCombo(r) ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
    return s < 0 ? -1 : static_cast<int>(s);
  }
  const int n = ListCount(w);
  for (int i = 0; i < n; ++i)
    if (SendMessage(r->hwnd, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) return i;
  return -1;
}
std::vector<int> ListSelected(WINDOW w) {
  std::vector<int> out;
  WinRec* r = List(w);
  if (!r) return out;
  if (!IsMulti(r)) {
    const int s = ListFirstSelected(w);
    if (s >= 0) out.push_back(s);
    return out;
  }
  const int n = ListCount(w);
  for (int i = 0; i < n; ++i)
    if (SendMessage(r->hwnd, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) out.push_back(i);
  return out;
}
void ListSelect(WINDOW w, int index, bool select) {
  WinRec* r = List(w);
  if (!r) return;
  if (IsMulti(r)) {
    // Here the index travels in the long parameter. The 16-bit cast keeps the sign, so -1 arrives
    // as -1, which applies the change to all items.
    SendMessage(r->hwnd, LB_SETSEL, select ? TRUE : FALSE, static_cast<LPARAM>(static_cast<int16_t>(index)));
    return;
  }
  const UINT msg = IsCombo(r) ? CB_SETCURSEL : LB_SETCURSEL;
  // Deselecting in a single-selection list clears the selection only if the given item holds it,
  // or if the index is negative. With item 3 selected, deselecting item 5 changes nothing. The
  // value 0xFFFF is the 16-bit -1 for no selection.
  if (select) SendMessage(r->hwnd, msg, static_cast<WPARAM>(index), 0);
  else if (index < 0 || ListFirstSelected(w) == index) SendMessage(r->hwnd, msg, 0xFFFF, 0);
}
void ListSetEditText(WINDOW combo, const std::string& text) {
  WinRec* r = List(combo);
  if (!r || !IsCombo(r)) return;
  SetWindowText(r->hwnd, text.c_str());
}

}  // namespace xvt
