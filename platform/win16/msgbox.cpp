// Message boxes as dialogs of their own in a real modal loop, beeps and WinHelp, all recorded
// (see msgbox.h).
#include "platform/win16/msgbox.h"

#include <algorithm>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/dialog_internal.h"
#include "platform/win16/gdi.h"
#include "platform/win16/internal.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/user.h"

namespace win {

using internal::Ui;

namespace {

// The text and icon ids lie apart from the button ids (IDOK, IDCANCEL and so on), so looking up a
// button with GetDlgItem cannot find one of the statics.
constexpr WORD kTextId = 0xFFFF;
constexpr WORD kIconId = 0xFFFE;
constexpr int kWrapChars = 56;     // a line is wrapped at about this many characters

// The lines of a box's text: "\n" breaks, word wrap.
std::vector<std::string> Lines(const std::string& text) {
  // The result has at least one entry: empty text gives one empty line, and "a\n" gives "a" and an
  // empty line. A "\r" before the break is dropped.
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!para.empty() && para.back() == '\r') para.pop_back();
    while (static_cast<int>(para.size()) > kWrapChars) {
      // The last space at or before index 56 ends the line and is dropped itself. A space at 50
      // leaves 50 characters; with no space, or just a leading one, the word is cut at 56. The cut
      // is therefore at least 1, and para[cut] exists because the paragraph is longer than 56.
      size_t cut = para.rfind(' ', kWrapChars);
      if (cut == std::string::npos || cut == 0) cut = kWrapChars;
      out.push_back(para.substr(0, cut));
      para = para.substr(cut + (para[cut] == ' ' ? 1 : 0));
    }
    out.push_back(para);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

constexpr char kFaceProp[] = "KvBoxFace";   // the box's face brush, when it has its own
// The flag sits above the 24 colour bits, so a black face (colour 0) still differs from having no
// face.
constexpr DWORD kHasFace = 0x01000000;

BOOL BoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CTLCOLOR: {
      const HBRUSH face = static_cast<HBRUSH>(GetProp(h, kFaceProp));
      if (!face) return FALSE;
      // The text background takes the brush's own colour, or the texts would stand on boxes of
      // another colour than the face around them.
      LOGBRUSH lb{};
      GetObject(face, sizeof lb, &lb);
      SetBkColor(static_cast<HDC>(wp), lb.lbColor);
      return static_cast<BOOL>(face);
    }
    case WM_INITDIALOG: {
      // lParam: the face colour with bit 24 set, or 0 for the window colour.
      if (static_cast<DWORD>(lp) & kHasFace)
        SetProp(h, kFaceProp, CreateSolidBrush(static_cast<COLORREF>(lp) & 0xFFFFFF));
      // The default button takes the focus.
      const LRESULT def = SendMessage(h, DM_GETDEFID, 0, 0);
      if (const HWND b = GetDlgItem(h, LOWORD(static_cast<DWORD>(def)))) SetFocus(b);
      // FALSE tells the dialog manager that the focus is already set, so it does not move it.
      return FALSE;
    }
    case WM_COMMAND: {
      const int id = wp;
      // The button list is rebuilt from the style kept in DWL_USER, so that word must be set
      // before the modal loop delivers commands.
      const UINT style = static_cast<UINT>(GetWindowLong(h, DWL_USER));
      const auto buttons = MessageBoxButtons(style);
      bool has = false;
      for (const auto& [text, bid] : buttons) has = has || bid == id;
      // Esc without a Cancel button: a lone OK answers it.
      if (id == IDCANCEL && !has && buttons.size() == 1 && buttons[0].second == IDOK) {
        EndDialog(h, IDOK);
        return TRUE;
      }
      // An id the box has no button for is swallowed: Esc on a Yes/No box leaves it open.
      if (has) EndDialog(h, id);
      return TRUE;
    }
    default: return FALSE;
  }
}

}  // namespace

// The position in the list is the button's place in the row and the index MB_DEFBUTTON1..3 counts
// by. An unknown type gives a lone OK, so the list is not empty and size() - 1 is a valid index.
std::vector<std::pair<std::string, int>> MessageBoxButtons(UINT style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{"OK", IDOK}, {"Cancel", IDCANCEL}};
    case MB_ABORTRETRYIGNORE: return {{"&Abort", IDABORT}, {"&Retry", IDRETRY}, {"&Ignore", IDIGNORE}};
    case MB_YESNOCANCEL: return {{"&Yes", IDYES}, {"&No", IDNO}, {"Cancel", IDCANCEL}};
    case MB_YESNO: return {{"&Yes", IDYES}, {"&No", IDNO}};
    case MB_RETRYCANCEL: return {{"&Retry", IDRETRY}, {"Cancel", IDCANCEL}};
    default: return {{"OK", IDOK}};
  }
}

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  return MessageBoxWithLook(owner, text, caption, style, MessageBoxLook{});
}

// Builds a dialog template in memory, disables the windows the box is modal to, creates the box
// from the template and runs the modal loop. The log entry is added once the box exists and gets
// its answer after the loop, so a nested box is logged after the one it opened over.
int MessageBoxWithLook(HWND owner, LPCSTR text, LPCSTR caption, UINT style,
                       const MessageBoxLook& look) {
  MessageBoxRecord rec;
  rec.task = GetCurrentTask();
  rec.owner = IsWindow(owner) ? owner : 0;
  rec.text = text ? text : "";
  rec.caption = caption ? caption : "Error";
  rec.style = style;
  const auto buttons = MessageBoxButtons(style);
  // MB_DEFBUTTON2 (0x0100) shifts down to index 1. A default beyond the last button falls back to
  // the last: MB_DEFBUTTON3 on an OK/Cancel box gives 1.
  const size_t def = std::min<size_t>((style & MB_DEFMASK) >> 8, buttons.size() - 1);
  if ((style & MB_ICONMASK) == MB_ICONHAND || (style & MB_ICONMASK) == MB_ICONEXCLAMATION) {
    // The box beeps by its icon as Windows does for errors and warnings.
    MessageBeep(style & MB_ICONMASK);
  }

  // The template, in dialog units with the system font (4 units a character, 8 a line).
  const std::vector<std::string> lines = Lines(rec.text);
  size_t widest = rec.caption.size() + 4;
  for (const std::string& l : lines) widest = std::max(widest, l.size());
  const bool icon = (style & MB_ICONMASK) != 0;
  const int text_x = icon ? 38 : 10;
  const int button_w = look.button_cx, button_h = look.button_cy, gap = 8;
  const int buttons_w = static_cast<int>(buttons.size()) * button_w + static_cast<int>(buttons.size() - 1) * gap;
  const int text_w = static_cast<int>(widest) * 4 + 4;
  // The box is as wide as its text or its button row needs. Text "Hello" under caption "App"
  // without an icon: widest is 7, text_w 32, so 10 + 32 + 10 = 52 against 40 + 20 = 60 for one
  // standard button, and cx is 60.
  const int cx = std::max(text_x + text_w + 10, buttons_w + 20);
  const int text_h = std::max(static_cast<int>(lines.size()) * 8, icon ? 20 : 8);
  const int cy = 8 + text_h + 10 + button_h + 8;
  DialogSpec spec;
  spec.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_ABSALIGN |
               ((style & MB_SYSTEMMODAL) ? DS_SYSMODAL : 0);
  spec.caption = rec.caption;
  spec.cx = static_cast<int16_t>(cx);
  spec.cy = static_cast<int16_t>(cy);
  const LONG units = GetDialogBaseUnits();
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // The screen size is turned into dialog units before centring: 640 pixels at a base width of 8
  // are 320 units, so a box 60 wide goes to 130. A box larger than the screen starts at 0, which
  // keeps its caption reachable.
  spec.x = static_cast<int16_t>(std::max(0, (sw * 4 / std::max<int>(1, LOWORD(units)) - cx) / 2));
  spec.y = static_cast<int16_t>(std::max(0, (sh * 8 / std::max<int>(1, HIWORD(units)) - cy) / 2));
  if (icon) {
    const int which = (style & MB_ICONMASK) == MB_ICONHAND       ? 32513
                      : (style & MB_ICONMASK) == MB_ICONQUESTION ? 32514
                      : (style & MB_ICONMASK) == MB_ICONEXCLAMATION ? 32515
                                                                    : 32516;
    spec.items.push_back(DialogItemSpec{"Static", "#" + std::to_string(which), kIconId, WS_VISIBLE | SS_ICON,
                                        10, 8, 16, 16});
  }
  // The lines are joined again with the breaks chosen above, so the height computed from their
  // number fits what the static shows.
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
  spec.items.push_back(DialogItemSpec{"Static", joined, kTextId, WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                                      static_cast<int16_t>(text_x), 8, static_cast<int16_t>(text_w),
                                      static_cast<int16_t>(text_h)});
  int bx = (cx - buttons_w) / 2;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const DWORD bs = WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0) | (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    spec.items.push_back(DialogItemSpec{look.button_class, buttons[i].first,
                                        static_cast<WORD>(buttons[i].second), bs,
                                        static_cast<int16_t>(bx), static_cast<int16_t>(8 + text_h + 10),
                                        static_cast<int16_t>(button_w), static_cast<int16_t>(button_h)});
    bx += button_w + gap;
  }
  const std::vector<BYTE> bytes = EncodeDialogTemplate(spec);

  // A child owner is replaced by its top-level window, since disabling the child alone would leave
  // the rest of that window usable.
  HWND top_owner = rec.owner;
  while (top_owner && (GetWindowLong(top_owner, GWL_STYLE) & WS_CHILD)) top_owner = GetParent(top_owner);
  // This runs before the box is created, so the box cannot be among the windows disabled. The list
  // must be enabled again on both ways out.
  std::vector<HWND> disabled = internal::DisableForModal(top_owner, (style & MB_TASKMODAL) != 0,
                                                         (style & MB_SYSTEMMODAL) != 0);
  const HWND box = CreateDialogIndirectParam(
      0, bytes.data(), top_owner, BoxProc,
      look.has_face ? static_cast<LPARAM>(kHasFace | (look.face & 0xFFFFFF)) : 0);
  if (!box) {
    for (HWND h : disabled) EnableWindow(h, TRUE);
    return 0;
  }
  SetWindowLong(box, DWL_USER, static_cast<LONG>(style));
  SendMessage(box, DM_SETDEFID, static_cast<WPARAM>(buttons[def].second), 0);
  if (const HWND b = GetDlgItem(box, buttons[def].second)) SetFocus(b);
  ShowWindow(box, SW_SHOWNORMAL);
  Ui().boxes.push_back(rec);
  // The index is kept instead of a reference because another box opened during the loop appends to
  // the same vector and may move its elements.
  const size_t index = Ui().boxes.size() - 1;
  Ui().open_boxes.push_back(box);
  if (auto it = Ui().dialogs.find(box); it != Ui().dialogs.end()) it->second.modal = true;
  if (!internal::ScriptExpectsBox(box, rec)) {
    Ui().boxes[index].expected = false;
    // Posted, not sent, so that the loop below picks it up and ends in the ordinary way through
    // BoxProc.
    PostMessage(box, WM_COMMAND, static_cast<WPARAM>(buttons[def].second), 0);
  }
  const int answer = internal::RunModalLoop(box, MSGF_MESSAGEBOX);
  auto& open = Ui().open_boxes;
  open.erase(std::remove(open.begin(), open.end(), box), open.end());
  // The owners are enabled before the box is destroyed, as a disabled window could not take the
  // activation back. Some may have been destroyed during the loop, hence the check.
  for (HWND h : disabled) {
    if (IsWindow(h)) EnableWindow(h, TRUE);
  }
  if (top_owner && IsWindow(top_owner)) SetActiveWindow(top_owner);
  if (IsWindow(box)) {
    // The property goes with the window, so the brush is fetched first, and it is deleted after
    // the window that paints with it is gone.
    const HBRUSH face = static_cast<HBRUSH>(RemoveProp(box, kFaceProp));
    DestroyWindow(box);
    if (face) DeleteObject(face);
  }
  Ui().boxes[index].answer = answer;
  return answer;
}

// The beep is just logged by its type; no sound is made here.
void MessageBeep(UINT type) { Ui().beeps.push_back(type); }

const std::vector<MessageBoxRecord>& MessageBoxLog() { return Ui().boxes; }
const std::vector<UINT>& BeepLog() { return Ui().beeps; }

// Records the call and starts nothing; the result depends on SetWinHelpFails alone. A null file is
// logged as an empty name.
BOOL WinHelp(HWND hwnd, LPCSTR file, UINT command, DWORD data) {
  WinHelpRecord r;
  r.hwnd = hwnd;
  r.file = file ? file : "";
  r.command = command;
  r.data = data;
  Ui().help_calls.push_back(r);
  return Ui().winhelp_fails ? FALSE : TRUE;
}

const std::vector<WinHelpRecord>& WinHelpLog() { return Ui().help_calls; }
void SetWinHelpFails(bool fails) { Ui().winhelp_fails = fails; }

}  // namespace win
