// The dialog manager: creation from templates, DefDlgProc, the modal loop, IsDialogMessage,
// the item calls (see dialog.h); the UI state's start and end.
#include "platform/win16/dialog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog_internal.h"
#include "platform/win16/gdi.h"
#include "platform/win16/internal.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/text.h"
#include "platform/win16/user.h"

namespace win {

using internal::DialogRec;
using internal::Ui;

namespace internal {

namespace {
// One state per thread: dialogs and controls recorded on one thread are not found from another.
thread_local std::unique_ptr<UiState> t_ui;
}  // namespace

// The state is made on first use, so a call before StartUi or after EndUi gets an empty one. A
// reference from here dangles once StartUi or EndUi replaces the object.
UiState& Ui() {
  if (!t_ui) t_ui = std::make_unique<UiState>();
  return *t_ui;
}

LRESULT DialogWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
void RegisterUiPaintHooks();        // dialog_paint.cpp

void StartUi() {
  t_ui = std::make_unique<UiState>();
  ResetInputDrivers();
  WNDCLASS wc;
  wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
  wc.lpfnWndProc = DialogWndProc;
  // The extra window bytes hold DWL_DLGPROC and DWL_MSGRESULT, which DialogWndProc reads.
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.hbrBackground = 5 + 1;         // COLOR_WINDOW + 1
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = "#32770";
  RegisterClass(&wc);
  RegisterControlClasses();
  RegisterMenuClass();
  RegisterMdiClientClass();
  RegisterUiPaintHooks();
}

void EndUi() { t_ui.reset(); }

}  // namespace internal

namespace {

// The pointer is valid until WM_NCDESTROY erases the record. Sending a message can lead there, so
// look the record up again afterwards.
DialogRec* Dlg(HWND h) {
  auto& d = Ui().dialogs;
  auto it = d.find(h);
  return it == d.end() ? nullptr : &it->second;
}

// Upper case makes the comparison with "BUTTON" independent of how the class name was written.
std::string ClassOf(HWND h) {
  char buf[32];
  GetClassName(h, buf, sizeof buf);
  return internal::UpperAnsi(buf);
}

DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLong(h, GWL_STYLE)); }

// With a message, the control can decide for that very key whether it wants it; without one it
// answers in general.
LRESULT DlgCode(HWND ctl, const MSG* msg) {
  return SendMessage(ctl, WM_GETDLGCODE, msg ? msg->wParam : 0,
                     msg ? static_cast<LPARAM>(FarPtrFrom(msg)) : 0);
}

// The direct child of `dlg` that holds (or is) `h`, 0 when `h` is not inside `dlg`.
HWND ChildOfDialog(HWND dlg, HWND h) {
  // Climbing the parents turns a window nested inside a control into the control the tab and group
  // order knows. The dialog itself gives 0, which GetNextDlgTabItem takes as "start with the first
  // child".
  while (h && IsWindow(h)) {
    internal::Window* w = internal::FindWindowRec(h);
    if (!w || !w->parent) return 0;
    if (w->parent == dlg) return h;
    h = w->parent;
  }
  return 0;
}

bool IsInside(HWND dlg, HWND h) { return h == dlg || ChildOfDialog(dlg, h) != 0; }

// The list is a snapshot, so windows destroyed or reordered by messages sent during a walk do not
// upset the loop. Its order is the one Tab and the arrow keys follow.
std::vector<HWND> Children(HWND dlg) {
  std::vector<HWND> v;
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) v.push_back(c);
  return v;
}

bool Reachable(HWND c) { return IsWindowVisible(c) && IsWindowEnabled(c); }

// The default push button: the stored id, else the first BS_DEFPUSHBUTTON child.
WORD DefaultId(HWND dlg) {
  // Asking by message lets the dialog procedure supply the answer. DC_HASDEFID in the high word
  // marks a valid id.
  const LRESULT r = SendMessage(dlg, DM_GETDEFID, 0, 0);
  if (HIWORD(static_cast<DWORD>(r)) == DC_HASDEFID) return LOWORD(static_cast<DWORD>(r));
  return 0;
}

bool IsPushButton(HWND c) {
  if (ClassOf(c) != "BUTTON") return false;
  const DWORD t = StyleOf(c) & BS_TYPEMASK;
  return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON;
}

// The default frame follows the focus between push buttons and returns to the dialog's
// default button when the focus leaves them.
void MoveDefaultFrame(HWND dlg, HWND focus) {
  const HWND def = GetDlgItem(dlg, DefaultId(dlg));
  // With OK as default and the focus on Cancel, Cancel gets BS_DEFPUSHBUTTON and OK falls back to
  // BS_PUSHBUTTON. Buttons already in the right style get no message.
  const HWND framed = (focus && IsPushButton(focus)) ? focus : def;
  for (HWND c : Children(dlg)) {
    if (!IsPushButton(c)) continue;
    const DWORD t = StyleOf(c) & BS_TYPEMASK;
    if (c == framed && t != BS_DEFPUSHBUTTON) SendMessage(c, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    if (c != framed && t == BS_DEFPUSHBUTTON) SendMessage(c, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  }
}

void FocusControl(HWND dlg, HWND ctl) {
  if (!ctl) return;
  // Controls that report DLGC_HASSETSEL get their whole text selected, so typing replaces it.
  if (DlgCode(ctl, nullptr) & DLGC_HASSETSEL) SendMessage(ctl, EM_SETSEL, 0, MAKELPARAM(0, 0x7FFF));
  SetFocus(ctl);
  MoveDefaultFrame(dlg, ctl);
}

// "&&" stands for a plain ampersand and is skipped as a pair: "Save && E&xit" gives 'X'. A lone
// '&' at the end marks nothing, and 0 means there is no mnemonic.
char MnemonicOf(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(text[i + 1])));
  }
  return 0;
}

std::string TextOf(HWND h) {
  char buf[256];
  GetWindowText(h, buf, sizeof buf);
  return buf;
}

// Presses or focuses the control whose mnemonic is `c`; false when none has it.
bool Mnemonic(HWND dlg, char c) {
  c = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(c)));
  const std::vector<HWND> kids = Children(dlg);
  const HWND focus = ChildOfDialog(dlg, GetFocus());
  // The search begins after the focused child and wraps round, so pressing the same letter again
  // moves on among controls that share it. With no focused child it begins at the first.
  size_t start = 0;
  for (size_t i = 0; i < kids.size(); ++i) {
    if (kids[i] == focus) start = i + 1;
  }
  for (size_t k = 0; k < kids.size(); ++k) {
    const HWND h = kids[(start + k) % kids.size()];
    if (!Reachable(h)) continue;
    const LRESULT code = DlgCode(h, nullptr);
    if (code & DLGC_HASSETSEL) continue;   // an edit's text is its content
    // With SS_NOPREFIX the '&' is ordinary text, so it marks no mnemonic.
    if ((code & DLGC_STATIC) && (StyleOf(h) & SS_NOPREFIX)) continue;
    if (MnemonicOf(TextOf(h)) != c) continue;
    const bool label = (code & DLGC_STATIC) ||
                       (ClassOf(h) == "BUTTON" && (StyleOf(h) & BS_TYPEMASK) == BS_GROUPBOX);
    if (label) {
      // A label passes it to the next control that takes the focus.
      const size_t at = (start + k) % kids.size();
      for (size_t j = 1; j <= kids.size(); ++j) {
        const HWND n = kids[(at + j) % kids.size()];
        if (!Reachable(n) || (DlgCode(n, nullptr) & DLGC_STATIC)) continue;
        if (ClassOf(n) == "BUTTON" && (StyleOf(n) & BS_TYPEMASK) == BS_GROUPBOX) continue;
        FocusControl(dlg, n);
        return true;
      }
      // The key counts as used even when no control after the label can take the focus.
      return true;
    }
    if (ClassOf(h) == "BUTTON") {
      const DWORD t = StyleOf(h) & BS_TYPEMASK;
      // Check boxes and radio buttons take the focus before the click; push and owner-drawn
      // buttons are clicked with the focus left where it is.
      if (t != BS_PUSHBUTTON && t != BS_DEFPUSHBUTTON && t != BS_OWNERDRAW) FocusControl(dlg, h);
      internal::ClickButton(h);
      return true;
    }
    FocusControl(dlg, h);
    return true;
  }
  return false;
}

// A focused push button wins over the dialog's default; with no default the id is IDOK. WM_COMMAND
// goes out even if no control has that id, with 0 as the handle, so a dialog without an OK button
// still hears Return.
void PressDefault(HWND dlg) {
  const HWND focus = ChildOfDialog(dlg, GetFocus());
  WORD id = 0;
  HWND button = 0;
  if (focus && IsPushButton(focus)) {
    button = focus;
    id = static_cast<WORD>(GetDlgCtrlID(focus));
  } else {
    id = DefaultId(dlg);
    if (id == 0) id = IDOK;
    button = GetDlgItem(dlg, id);
  }
  // A disabled button only beeps; the dialog must not receive a command the user could not have
  // clicked.
  if (button && !IsWindowEnabled(button)) {
    MessageBeep(0);
    return;
  }
  SendMessage(dlg, WM_COMMAND, id, MAKELPARAM(button, BN_CLICKED));
}

// IsDialogMessage's work after the filter.
BOOL DialogMessage(HWND dlg, MSG* msg) {
  const HWND target = msg->hwnd;
  switch (msg->message) {
    case WM_KEYDOWN: {
      const LRESULT code = target ? DlgCode(target, msg) : 0;
      // Leaving the switch means the key is translated and dispatched to the control as usual.
      // DLGC_WANTTAB and DLGC_WANTARROWS do the same for their own keys.
      if (code & DLGC_WANTMESSAGE) break;
      switch (msg->wParam) {
        case VK_TAB:
          if (code & DLGC_WANTTAB) break;
          FocusControl(dlg, GetNextDlgTabItem(dlg, ChildOfDialog(dlg, GetFocus()),
                                              (GetKeyState(VK_SHIFT) & 0x8000) != 0));
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          const bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
          const HWND next = GetNextDlgGroupItem(dlg, ChildOfDialog(dlg, GetFocus()), back);
          if (next) {
            FocusControl(dlg, next);
            // Moving through a group of radio buttons also selects the one reached.
            if (DlgCode(next, nullptr) & DLGC_RADIOBUTTON) internal::ClickButton(next);
          }
          return TRUE;
        }
        case VK_RETURN:
          PressDefault(dlg);
          return TRUE;
        case VK_ESCAPE:
          // Escape sends IDCANCEL whether or not a Cancel button exists; the handle is then 0.
          SendMessage(dlg, WM_COMMAND, IDCANCEL, MAKELPARAM(GetDlgItem(dlg, IDCANCEL), BN_CLICKED));
          return TRUE;
        default: break;
      }
      break;
    }
    case WM_CHAR: {
      const LRESULT code = target ? DlgCode(target, msg) : 0;
      if (code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)) break;
      // These three key codes equal their character codes. Their work belongs to WM_KEYDOWN, so
      // the characters are dropped here.
      if (msg->wParam == VK_TAB || msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE) return TRUE;
      // A plain letter works as a mnemonic when the control wants no characters. Space is left to
      // the control.
      if (msg->wParam > ' ' && Mnemonic(dlg, static_cast<char>(msg->wParam))) return TRUE;
      break;
    }
    // The control's dialog code is not asked here, so Alt with a letter works even while an edit
    // has the focus.
    case WM_SYSCHAR:
      if (Mnemonic(dlg, static_cast<char>(msg->wParam))) return TRUE;
      break;
    default: break;
  }
  TranslateMessage(msg);
  DispatchMessage(msg);
  // TRUE covers dispatched messages too, so the caller must not dispatch this one again.
  return TRUE;
}

// Horizontal units are quarters of the base width, vertical ones eighths of the base height. With
// base units 8 by 16, a 50 by 14 button becomes 100 by 28 pixels; fractions are cut off.
int ToPixelsX(int units, const DialogRec& d) { return units * d.base_x / 4; }
int ToPixelsY(int units, const DialogRec& d) { return units * d.base_y / 8; }

// The size of the template behind `p`: a loaded resource's own size, else a segment.
size_t TemplateSize(const void* p) {
  for (const auto& r : Ui().loaded) {
    if (!r->bytes.empty() && r->bytes.data() == p) return r->bytes.size();
  }
  // The size behind other pointers is unknown, so the decoder's limit is the 64 KB a 16-bit
  // segment can hold.
  return 0x10000;
}

// The window is created hidden, then gets its record, procedure, font and items, and is shown
// after WM_INITDIALOG. Returns 0 if the template, the window or an item fails, or if the dialog is
// destroyed while it is set up.
HWND CreateFromTemplate(HINSTANCE instance, const void* tmpl, HWND owner, DLGPROC proc, LPARAM param,
                        bool modal) {
  DialogSpec spec;
  if (!DecodeDialogTemplate(static_cast<const BYTE*>(tmpl), TemplateSize(tmpl), &spec)) return 0;
  DialogRec rec;
  rec.modal = modal;
  WORD font = 0;
  internal::DialogFont(spec, &font, &rec.base_x, &rec.base_y);
  rec.font = font;
  const DWORD style = spec.style;
  const bool child = (style & WS_CHILD) != 0;
  int x = ToPixelsX(spec.x, rec), y = ToPixelsY(spec.y, rec);
  int cx = ToPixelsX(spec.cx, rec), cy = ToPixelsY(spec.cy, rec);
  internal::DialogWindowRect(style, !spec.menu.empty(), owner, child, (style & DS_ABSALIGN) != 0, &x, &y,
                             &cx, &cy);
  const std::string cls = spec.cls.empty() ? std::string("#32770") : spec.cls;
  HMENU menu = 0;
  // For a WS_CHILD window the menu argument of CreateWindowEx is the control id, so a child dialog
  // loads no menu.
  if (!child && !spec.menu.empty()) menu = LoadMenu(instance, spec.menu.c_str());
  const HWND dlg = CreateWindowEx(0, cls.c_str(), spec.caption.c_str(), style & ~WS_VISIBLE, x, y, cx, cy,
                                  owner, menu, instance, nullptr);
  if (!dlg) return 0;
  // Messages sent during CreateWindowEx come before the record and the dialog procedure are set.
  // They reach DefDlgProc with no record, which is why it must cope with a null `d`.
  Ui().dialogs[dlg] = rec;
  if (proc) SetWindowLong(dlg, DWL_DLGPROC, static_cast<LONG>(CodeAddressOf(reinterpret_cast<FARPROC>(proc))));
  if (font) SendMessage(dlg, WM_SETFONT, font, 0);
  for (const DialogItemSpec& it : spec.items) {
    const DialogRec& d = *Dlg(dlg);
    // Items are forced to be children whatever the template says: WS_CHILD is added and WS_POPUP
    // removed. The item's id goes in the menu argument.
    const HWND c = CreateWindowEx(0, it.cls.c_str(), it.text.c_str(), (it.style | WS_CHILD) & ~WS_POPUP,
                                  ToPixelsX(it.x, d), ToPixelsY(it.y, d), ToPixelsX(it.cx, d),
                                  ToPixelsY(it.cy, d), dlg, it.id, instance, nullptr);
    // One item that cannot be created gives up the whole dialog; destroying it also destroys the
    // items made so far.
    if (!c) {
      DestroyWindow(dlg);
      return 0;
    }
    if (font) SendMessage(c, WM_SETFONT, font, 0);
  }
  const HWND first = GetNextDlgTabItem(dlg, 0, FALSE);
  // A nonzero answer asks for the default focus; zero means the procedure has placed the focus
  // itself. The procedure may also have destroyed the dialog, hence the second test.
  if (SendMessage(dlg, WM_INITDIALOG, first, param) && IsWindow(dlg)) {
    if (first) FocusControl(dlg, first);
  }
  if (!IsWindow(dlg)) return 0;
  DialogRec* d = Dlg(dlg);
  // A dialog ended during WM_INITDIALOG is not shown here. Otherwise a modal one is shown even
  // without WS_VISIBLE, a modeless one only with it.
  if (d && !d->ended && ((style & WS_VISIBLE) || modal)) ShowWindow(dlg, SW_SHOWNORMAL);
  return dlg;
}

const void* NamedTemplate(HINSTANCE instance, LPCSTR name) {
  const HRSRC r = FindResource(instance, name, RT_DIALOG);
  if (!r) return nullptr;
  return LockResource(LoadResource(instance, r));
}

}  // namespace

namespace internal {

// `system_modal` goes before `owner`, and `owner` before `task_modal`. The list holds just the
// windows disabled by this call, so a caller that enables them again leaves alone those that were
// disabled before.
std::vector<HWND> DisableForModal(HWND owner, bool task_modal, bool system_modal) {
  std::vector<HWND> disabled;
  std::vector<HWND> targets;
  if (system_modal) {
    targets = TopLevelWindows();
  } else if (owner) {
    targets.push_back(owner);
  } else if (task_modal) {
    const HTASK me = GetCurrentTask();
    for (HWND h : TopLevelWindows()) {
      if (GetWindowTask(h) == me) targets.push_back(h);
    }
  }
  for (HWND h : targets) {
    if (IsWindowEnabled(h)) {
      EnableWindow(h, FALSE);
      disabled.push_back(h);
    }
  }
  return disabled;
}

int RunModalLoop(HWND dlg, int filter_code) {
  UiState& ui = Ui();
  ++ui.modal_depth;
  int result = 0;
  while (true) {
    // The record is looked up on each turn because the last message may have destroyed the dialog.
    // Then the loop stops with result 0. Testing `ended` before GetMessage lets a dialog ended in
    // WM_INITDIALOG return without waiting for input.
    DialogRec* d = Dlg(dlg);
    if (!d || !IsWindow(dlg)) break;
    if (d->ended) {
      result = d->result;
      break;
    }
    MSG m;
    if (!GetMessage(&m, 0, 0, 0)) {
      // GetMessage has taken WM_QUIT from the queue; without posting it again the outer loop would
      // go on running.
      PostQuitMessage(m.wParam);   // for the loop outside
      break;
    }
    if (CallMessageFilter(&m, filter_code)) continue;
    // The filter may have destroyed the dialog. Messages for windows outside it take the normal
    // path, so modeless windows keep working.
    if (IsWindow(dlg) && IsInside(dlg, m.hwnd)) {
      DialogMessage(dlg, &m);
    } else {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  --ui.modal_depth;
  return result;
}

// The core's message-filter chain (the task's WH_MSGFILTER hooks), before the loop's own
// processing.
BOOL CallMessageFilter(MSG* msg, int code) { return CallMsgFilter(msg, code); }

// The dialog procedure sees each message first and a nonzero return means handled. WM_INITDIALOG
// and WM_CTLCOLOR pass that return value on directly; for the others the result is read from
// DWL_MSGRESULT.
LRESULT DialogWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  const auto proc = reinterpret_cast<DLGPROC>(ProcAt(static_cast<DWORD>(GetWindowLong(h, DWL_DLGPROC))));
  if (proc) {
    const BOOL r = proc(h, msg, wp, lp);
    switch (msg) {
      case WM_INITDIALOG: return r;
      case WM_CTLCOLOR:
        if (r) return r;
        break;
      default:
        if (r) return GetWindowLong(h, DWL_MSGRESULT);
        break;
    }
    if (!internal::AnyWindowRec(h)) return 0;   // the procedure destroyed it
  }
  return DefDlgProc(h, msg, wp, lp);
}

}  // namespace internal

// --- Creating and ending ---------------------------------------------------------------------------

HWND CreateDialog(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc) {
  return CreateDialogParam(instance, name, owner, proc, 0);
}

HWND CreateDialogParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  const void* t = NamedTemplate(instance, name);
  return t ? CreateFromTemplate(instance, t, owner, proc, param, false) : 0;
}

HWND CreateDialogIndirect(HINSTANCE instance, const void* dialog_template, HWND owner, DLGPROC proc) {
  return CreateDialogIndirectParam(instance, dialog_template, owner, proc, 0);
}

HWND CreateDialogIndirectParam(HINSTANCE instance, const void* dialog_template, HWND owner, DLGPROC proc,
                               LPARAM param) {
  return dialog_template ? CreateFromTemplate(instance, dialog_template, owner, proc, param, false) : 0;
}

namespace {
int RunDialog(HINSTANCE instance, const void* tmpl, HWND owner, DLGPROC proc, LPARAM param) {
  if (!tmpl) return -1;
  // The owner of a modal dialog is a top-level window.
  while (owner && (StyleOf(owner) & WS_CHILD)) owner = GetParent(owner);
  DialogSpec peek;
  // The template is decoded here just for its DS_SYSMODAL bit; CreateFromTemplate decodes it again
  // for itself.
  const bool sysmodal = DecodeDialogTemplate(static_cast<const BYTE*>(tmpl), TemplateSize(tmpl), &peek) &&
                        (peek.style & DS_SYSMODAL);
  std::vector<HWND> disabled;
  // An owner that is already disabled is not listed, so it stays disabled after the dialog closes.
  if (owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    disabled.push_back(owner);
  }
  const HWND dlg = CreateFromTemplate(instance, tmpl, owner, proc, param, true);
  if (!dlg) {
    for (HWND h : disabled) EnableWindow(h, TRUE);
    return -1;
  }
  if (sysmodal) {
    for (HWND h : internal::DisableForModal(0, false, true)) {
      // DisableForModal also catches the new dialog, which must be enabled again at once to
      // receive input. The owner is already disabled by then and is not listed twice.
      if (h != dlg) disabled.push_back(h); else EnableWindow(h, TRUE);
    }
  }
  const int result = internal::RunModalLoop(dlg, MSGF_DIALOGBOX);
  // The owner has to be enabled and activated before the dialog is destroyed, or the activation
  // could pass to some other window.
  for (HWND h : disabled) {
    if (IsWindow(h)) EnableWindow(h, TRUE);
  }
  if (owner && IsWindow(owner)) SetActiveWindow(owner);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  return result;
}
}  // namespace

int DialogBox(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc) {
  return DialogBoxParam(instance, name, owner, proc, 0);
}

int DialogBoxParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  return RunDialog(instance, NamedTemplate(instance, name), owner, proc, param);
}

int DialogBoxIndirect(HINSTANCE instance, HGLOBAL dialog_template, HWND owner, DLGPROC proc) {
  return DialogBoxIndirectParam(instance, dialog_template, owner, proc, 0);
}

int DialogBoxIndirectParam(HINSTANCE instance, HGLOBAL dialog_template, HWND owner, DLGPROC proc,
                           LPARAM param) {
  // The handle may be a loaded resource or a plain global block. LockResource is tried first, and
  // the same test below decides whether a GlobalUnlock is due.
  const void* t = LockResource(dialog_template);
  if (!t) t = GlobalLock(dialog_template);
  const int r = RunDialog(instance, t, owner, proc, param);
  if (t && !LockResource(dialog_template)) GlobalUnlock(dialog_template);
  return r;
}

// This only marks the record: RunModalLoop sees the mark on its next turn and RunDialog destroys
// the window. The window therefore still exists on return. A modeless dialog is neither hidden nor
// destroyed by this call.
BOOL EndDialog(HWND dialog, int result) {
  DialogRec* d = Dlg(dialog);
  if (!d) return FALSE;
  d->ended = true;
  d->result = result;
  if (d->modal) ShowWindow(dialog, SW_HIDE);
  return TRUE;
}

LRESULT DefDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  DialogRec* d = Dlg(dlg);
  switch (msg) {
    case DM_GETDEFID: {
      // A stored id of 0 counts as not set, and the children's button styles decide.
      if (d && d->def_id) return MAKELONG(d->def_id, DC_HASDEFID);
      for (HWND c : Children(dlg)) {
        if (ClassOf(c) == "BUTTON" && (StyleOf(c) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
          return MAKELONG(static_cast<WORD>(GetDlgCtrlID(c)), DC_HASDEFID);
        }
      }
      return 0;
    }
    case DM_SETDEFID:
      if (d) d->def_id = wp;
      MoveDefaultFrame(dlg, ChildOfDialog(dlg, GetFocus()));
      return TRUE;
    case WM_SETFOCUS: {
      // The dialog does not keep the focus for itself: it goes to the control remembered at the
      // last deactivation, if that is still inside, else to the first tab stop.
      HWND to = d && IsWindow(d->focus) && IsInside(dlg, d->focus) ? d->focus : GetNextDlgTabItem(dlg, 0, FALSE);
      if (to && Reachable(to)) FocusControl(dlg, to);
      return 0;
    }
    case WM_KILLFOCUS: return 0;
    case WM_ACTIVATE:
      // A low word of 0 means deactivation: the focused control is remembered for the way back,
      // but not the dialog window itself.
      if (d && LOWORD(static_cast<DWORD>(wp)) == 0) {
        const HWND f = GetFocus();
        if (f && IsInside(dlg, f) && f != dlg) d->focus = f;
      } else if (d && wp) {
        const HWND to = IsWindow(d->focus) && IsInside(dlg, d->focus) ? d->focus : GetNextDlgTabItem(dlg, 0, FALSE);
        if (to && Reachable(to)) FocusControl(dlg, to);
      }
      return 0;
    case WM_CLOSE:
      // Closing acts as Cancel. The window is not destroyed here; that is up to the handler of
      // IDCANCEL.
      SendMessage(dlg, WM_COMMAND, IDCANCEL, MAKELPARAM(GetDlgItem(dlg, IDCANCEL), BN_CLICKED));
      return 0;
    case WM_NEXTDLGCTL: {
      // A nonzero low word in `lp` makes `wp` the handle of the control. Otherwise `wp` is a
      // direction: 0 for the next tab stop, nonzero for the previous one.
      HWND to = LOWORD(static_cast<DWORD>(lp)) ? static_cast<HWND>(wp)
                                               : GetNextDlgTabItem(dlg, ChildOfDialog(dlg, GetFocus()), wp != 0);
      FocusControl(dlg, to);
      return 0;
    }
    case WM_GETFONT: return d ? d->font : 0;
    case WM_NCDESTROY:
      if (d && d->font) DeleteObject(d->font);   // the template's font, made for this dialog
      Ui().dialogs.erase(dlg);
      return DefWindowProc(dlg, msg, wp, lp);
    default: break;
  }
  LRESULT r = 0;
  if (internal::DialogDefaultPaint(dlg, msg, wp, lp, &r)) return r;
  return DefWindowProc(dlg, msg, wp, lp);
}

BOOL IsDialogMessage(HWND dialog, MSG* msg) {
  if (!msg || !IsWindow(dialog) || !IsInside(dialog, msg->hwnd)) return FALSE;
  // RunModalLoop runs this filter itself and calls DialogMessage directly, so the hooks see a
  // message once on either path.
  if (internal::CallMessageFilter(msg, MSGF_DIALOGBOX)) return TRUE;
  return DialogMessage(dialog, msg);
}

// --- Items ------------------------------------------------------------------------------------------

HWND GetDlgItem(HWND dialog, int id) {
  for (HWND c : Children(dialog)) {
    // Ids compare as 16-bit words, so asking for -1 looks for 65535. With duplicate ids the first
    // child wins.
    if (GetDlgCtrlID(c) == static_cast<int>(static_cast<WORD>(id))) return c;
  }
  return 0;
}

UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size) {
  const HWND c = GetDlgItem(dialog, id);
  if (!c) {
    // An emptied buffer lets GetDlgItemInt treat a missing control as text without a number.
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowText(c, buffer, size));
}

void SetDlgItemText(HWND dialog, int id, LPCSTR text) {
  if (const HWND c = GetDlgItem(dialog, id)) SetWindowText(c, text);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
  char buf[32];
  GetDlgItemText(dialog, id, buf, sizeof buf);
  const char* p = buf;
  while (*p == ' ') ++p;
  bool neg = false;
  if (is_signed && *p == '-') {
    neg = true;
    ++p;
  }
  long v = 0;
  bool ok = *p >= '0' && *p <= '9';
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    // The signed limit lets 32768 through at this point because "-32768" is valid. After the sign
    // is applied, a positive 32768 is refused below.
    if (v > (is_signed ? 32768 : 65535)) ok = false;
    ++p;
  }
  // The digits must reach the end of the text: "12a" or "12 " fails. Failure returns 0 just like a
  // real zero, so `translated` is needed to tell them apart.
  if (*p != '\0') ok = false;
  if (neg) v = -v;
  if (is_signed && v > 32767) ok = false;
  if (translated) *translated = ok ? TRUE : FALSE;
  return ok ? static_cast<UINT>(v) : 0;
}

void SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
  char buf[16];
  // The signed form reads the low 16 bits: 65535 is written as "-1", the unsigned form writes
  // "65535".
  if (is_signed) wsprintf(buf, "%d", static_cast<int>(static_cast<int16_t>(value)));
  else wsprintf(buf, "%u", value);
  SetDlgItemText(dialog, id, buf);
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  const HWND c = GetDlgItem(dialog, id);
  return c ? SendMessage(c, msg, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  const HWND c = GetDlgItem(dialog, id);
  if (!c) return FALSE;
  SendMessage(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  const HWND c = GetDlgItem(dialog, id);
  return c ? static_cast<UINT>(SendMessage(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  // Ids in the range without a control are skipped. If `check` lies outside the range, the whole
  // group ends up unchecked.
  for (int id = first; id <= last; ++id) {
    if (const HWND c = GetDlgItem(dialog, id)) SendMessage(c, BM_SETCHECK, id == check ? 1 : 0, 0);
  }
  return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> kids = Children(dialog);
  if (kids.empty()) return 0;
  // Reversing the list lets one forward loop serve both directions. With A, B, C and the focus on
  // B, the order tried is C, A, B forwards and A, C, B backwards.
  if (previous) std::reverse(kids.begin(), kids.end());
  size_t start = 0;
  for (size_t i = 0; i < kids.size(); ++i) {
    if (kids[i] == control) start = i + 1;
  }
  for (size_t k = 0; k < kids.size(); ++k) {
    const HWND h = kids[(start + k) % kids.size()];
    if (Reachable(h) && (StyleOf(h) & WS_TABSTOP)) return h;
  }
  // With no tab stop to go to, the caller gets its own control back, which is 0 if it passed 0.
  return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  const std::vector<HWND> kids = Children(dialog);
  auto at = std::find(kids.begin(), kids.end(), control);
  if (at == kids.end()) return 0;
  size_t i = static_cast<size_t>(at - kids.begin());
  // A group runs from a WS_GROUP child up to, but not including, the next one. With WS_GROUP on
  // children 1 and 4 and the control at 3, `first` is 1, `end` is 4 and `n` is 3.
  size_t first = i;
  while (first > 0 && !(StyleOf(kids[first]) & WS_GROUP)) --first;
  size_t end = i + 1;
  while (end < kids.size() && !(StyleOf(kids[end]) & WS_GROUP)) ++end;
  const size_t n = end - first;
  for (size_t k = 1; k <= n; ++k) {
    // Adding `n` before taking off `k` keeps the unsigned value from going below zero. In that
    // example the next item is 1 + 3 % 3 = 1, the previous one 1 + 4 % 3 = 2.
    const size_t j = previous ? first + (i - first + n - k) % n : first + (i - first + k) % n;
    if (Reachable(kids[j])) return kids[j];
  }
  return control;
}

LONG GetDialogBaseUnits() {
  int x = 8, y = 16;
  internal::SystemBaseUnits(&x, &y);
  return MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y));
}

// The scale is that of the dialog's own font, not the system units GetDialogBaseUnits returns. A
// window without a dialog record leaves the rectangle unchanged.
void MapDialogRect(HWND dialog, RECT16* rect) {
  DialogRec* d = Dlg(dialog);
  if (!d || !rect) return;
  rect->left = static_cast<int16_t>(ToPixelsX(rect->left, *d));
  rect->right = static_cast<int16_t>(ToPixelsX(rect->right, *d));
  rect->top = static_cast<int16_t>(ToPixelsY(rect->top, *d));
  rect->bottom = static_cast<int16_t>(ToPixelsY(rect->bottom, *d));
}

}  // namespace win
