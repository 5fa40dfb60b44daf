// The "Edit" class: a line of text with a selection, a limit, a modify flag and one level of
// undo; ES_PASSWORD shows one mask character per character (see controls.h).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/win16/clipboard.h"
#include "platform/win16/controls/control_util.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/memory.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/text.h"

namespace win::internal {

namespace {

EditState& Ed(HWND h) { return Ui().edits[h]; }

// Call this after the new state is stored: both notifications are sent synchronously, and the
// parent may read the text, or set it again, before they return.
void Changed(HWND h) {
  RepaintControl(h);
  Notify(h, EN_UPDATE);
  Notify(h, EN_CHANGE);
}

// Replaces the selection by `s` as typing does: refused (EN_MAXTEXT) beyond the limit.
bool Replace(HWND h, const std::string& in, bool typed) {
  // The limit is checked only for typed input; a paste is shortened beforehand and EM_REPLACESEL
  // is not limited at all. The replaced text becomes the one undo level, and the caret ends behind
  // the inserted text.
  EditState& e = Ed(h);
  std::string s = in;
  const DWORD st = CtlStyle(h);
  for (char& c : s) {
    if (st & ES_UPPERCASE) c = static_cast<char>(AnsiUpperChar(static_cast<BYTE>(c)));
    if (st & ES_LOWERCASE) c = static_cast<char>(AnsiLowerChar(static_cast<BYTE>(c)));
  }
  // The selection may run backwards, with sel_end, the caret, before sel_start, so the two are put
  // in order first.
  const int a = std::min(e.sel_start, e.sel_end), b = std::max(e.sel_start, e.sel_end);
  // The selected characters make room for the new ones: 10 characters with 3 selected and 1 typed
  // give 10 - 3 + 1 = 8, so a full field can still be typed over.
  const int after = static_cast<int>(e.text.size()) - (b - a) + static_cast<int>(s.size());
  if (typed && after > e.limit) {
    Notify(h, EN_MAXTEXT);
    return false;
  }
  e.undo_text = e.text;
  e.can_undo = true;
  e.text.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), s);
  e.sel_start = e.sel_end = a + static_cast<int>(s.size());
  e.modified = true;
  Changed(h);
  return true;
}

// Keeps both ends within 0 and the text length, which the substr and replace calls rely on.
void Clamp(EditState& e) {
  const int n = static_cast<int>(e.text.size());
  e.sel_start = std::clamp(e.sel_start, 0, n);
  e.sel_end = std::clamp(e.sel_end, 0, n);
}

bool ReadOnly(HWND h) { return (CtlStyle(h) & ES_READONLY) != 0; }

// WM_COPY: the selection as CF_TEXT, the edit the clipboard's owner. A password edit keeps
// its text to itself.
bool CopySelection(HWND h) {
  const EditState& e = Ed(h);
  const int a = std::min(e.sel_start, e.sel_end), b = std::max(e.sel_start, e.sel_end);
  // False tells WM_CUT that nothing was copied, so it deletes nothing.
  if (a == b || (CtlStyle(h) & ES_PASSWORD)) return false;
  const std::string part = e.text.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
  if (!OpenClipboard(h)) return false;
  const HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(part.size() + 1));
  bool done = false;
  if (mem) {
    char* p = static_cast<char*>(GlobalLock(mem));
    std::memcpy(p, part.c_str(), part.size() + 1);
    GlobalUnlock(mem);
    // Emptied only once the new block is filled, so a failed allocation leaves the old contents in
    // place. Emptying also makes this edit the owner and must come before the data is set.
    EmptyClipboard();
    done = SetClipboardData(CF_TEXT, mem) != 0;
    // A refused block still belongs to the edit and is freed here; an accepted one belongs to the
    // clipboard and must not be.
    if (!done) GlobalFree(mem);
  }
  CloseClipboard();
  return done;
}

// WM_PASTE: the clipboard's text up to its first line break replaces the selection, as much
// of it as the limit leaves room for.
void PasteText(HWND h) {
  if (ReadOnly(h) || !OpenClipboard(h)) return;
  std::string text;
  const HANDLE mem = GetClipboardData(CF_TEXT);
  if (const char* p = mem ? static_cast<const char*>(GlobalLock(mem)) : nullptr) {
    // The size of the block bounds the search for the terminator, as another program may have
    // supplied text without one. The text is copied because the block stays the clipboard's.
    text.assign(p, strnlen(p, GlobalSize(mem)));
    GlobalUnlock(mem);
  }
  // Closed before Replace notifies the parent, so its handler does not run while this edit holds
  // the clipboard open.
  CloseClipboard();
  const size_t line = text.find_first_of("\r\n");
  if (line != std::string::npos) text.resize(line);
  if (text.empty()) return;
  const EditState& e = Ed(h);
  const int sel = std::abs(e.sel_end - e.sel_start);
  // The selection counts as free space: with a limit of 10, 8 characters and 3 of them selected,
  // room is 10 - (8 - 3) = 5, and a paste of 7 characters is cut to 5.
  const int room = e.limit - (static_cast<int>(e.text.size()) - sel);
  const bool cut = static_cast<int>(text.size()) > room;
  // Room can be negative, since WM_SETTEXT may store more than the limit; nothing is inserted then
  // and the selection stays.
  if (cut) text.resize(static_cast<size_t>(std::max(0, room)));
  if (!text.empty()) Replace(h, text, false);
  if (cut) Notify(h, EN_MAXTEXT);
}

// The combo box whose edit `h` is, or 0.
HWND ComboOfEdit(HWND h) {
  const HWND parent = GetParent(h);
  auto it = parent ? Ui().combos.find(parent) : Ui().combos.end();
  // Being a child of a combo box is not enough: the combo's own record must name h as its edit.
  return it != Ui().combos.end() && it->second.edit == h ? parent : 0;
}

}  // namespace

LRESULT EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT r = 0;
  if (FontMessage(h, msg, wp, lp, &r)) return r;
  if (const HWND combo = ComboOfEdit(h)) {
    // The edit of a combo box hands it the keys of its list.
    const bool dropped = Ui().combos[combo].dropped;
    // While the list is down, Enter and Escape are claimed here so that the dialog does not take
    // them for its default or Cancel button; with the list closed the dialog gets them.
    if (msg == WM_GETDLGCODE && dropped && (wp == VK_RETURN || wp == VK_ESCAPE)) {
      return DLGC_HASSETSEL | DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_WANTALLKEYS;
    }
    const bool list_key = wp == VK_UP || wp == VK_DOWN || wp == VK_F4 || wp == VK_PRIOR || wp == VK_NEXT ||
                          (dropped && (wp == VK_RETURN || wp == VK_ESCAPE));
    // With Alt held, only Up and Down go to the combo box; Alt+F4 carries on to DefWindowProc.
    if ((msg == WM_KEYDOWN && list_key) || (msg == WM_SYSKEYDOWN && (wp == VK_UP || wp == VK_DOWN))) {
      return SendMessage(combo, msg, wp, lp);
    }
  }
  switch (msg) {
    case WM_CREATE: {
      EditState e;
      if (Window* w = FindWindowRec(h)) e.text = w->title;
      Ui().edits[h] = e;
      return 0;
    }
    case WM_NCDESTROY: Ui().edits.erase(h); Ui().fonts.erase(h); return 0;
    case WM_GETDLGCODE: return DLGC_HASSETSEL | DLGC_WANTCHARS | DLGC_WANTARROWS;
    case WM_SETTEXT: {
      EditState& e = Ed(h);
      // Text set by the program counts as unmodified and cannot be undone, yet Changed still
      // notifies the parent; a parent that sets the text while handling EN_CHANGE comes back here.
      e.text = FarString(lp);   // not cut by the limit
      e.sel_start = e.sel_end = 0;
      e.modified = false;
      e.can_undo = false;
      DefWindowProc(h, msg, wp, lp);
      Changed(h);
      return TRUE;
    }
    // Answered from the edit's own state, because typing changes that and not the window title.
    // With a wp of 4, "hello" is returned as "hel" and a terminator, length 3.
    case WM_GETTEXT: return CopyOut(Ed(h).text, lp, wp);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(Ed(h).text.size());
    case WM_CHAR: {
      // Ctrl+C (0x03) is let through because copying changes nothing; other characters beep.
      if (ReadOnly(h) && wp != 0x03) {
        MessageBeep(0);
        return 0;
      }
      // Ctrl+X, Ctrl+C and Ctrl+V, as Shift+Del, Ctrl+Ins and Shift+Ins.
      if (wp == 0x18 || wp == 0x03 || wp == 0x16) {
        SendMessage(h, wp == 0x18 ? WM_CUT : wp == 0x03 ? WM_COPY : WM_PASTE, 0, 0);
        return 0;
      }
      EditState& e = Ed(h);
      if (wp == VK_BACK) {
        if (e.sel_start == e.sel_end) {
          if (e.sel_start == 0) return 0;
          // Selects the character before the caret and lets Replace remove it: in "abc" with the
          // caret at 3, the range 2 to 3 goes and "ab" is left. This comes before the test below,
          // which would drop VK_BACK as a control character.
          e.sel_start -= 1;
        }
        Replace(h, std::string(), false);
        return 0;
      }
      if (wp < ' ') return 0;
      if (!Replace(h, std::string(1, static_cast<char>(wp)), true)) MessageBeep(0);
      return 0;
    }
    case WM_KEYDOWN: {
      EditState& e = Ed(h);
      const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
      const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
      if ((wp == VK_DELETE && shift) || (wp == VK_INSERT && (shift || ctrl))) {
        // Sent as messages and not called directly, so a program that has subclassed the edit sees
        // them. Ctrl wins over Shift when both are held with Insert.
        SendMessage(h, wp == VK_DELETE ? WM_CUT : ctrl ? WM_COPY : WM_PASTE, 0, 0);
        return 0;
      }
      const int n = static_cast<int>(e.text.size());
      int caret = e.sel_end;
      switch (wp) {
        case VK_LEFT: caret = std::max(0, caret - 1); break;
        case VK_RIGHT: caret = std::min(n, caret + 1); break;
        case VK_HOME: caret = 0; break;
        case VK_END: caret = n; break;
        case VK_DELETE:
          if (CtlStyle(h) & ES_READONLY) return 0;
          if (e.sel_start == e.sel_end && e.sel_end < n) e.sel_end += 1;
          Replace(h, std::string(), false);
          return 0;
        default: return 0;
      }
      // The end that moves is sel_end, and sel_start stays as the anchor while Shift is held: from
      // 2, Shift+Right twice selects 2 to 4, and Left without Shift then puts both at 3.
      e.sel_end = caret;
      if (!shift) e.sel_start = caret;
      RepaintControl(h);
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (GetFocus() != h) SetFocus(h);
      return 0;
    case WM_SETFOCUS: RepaintControl(h); Notify(h, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: RepaintControl(h); Notify(h, EN_KILLFOCUS); return 0;
    case EM_GETSEL: {
      const EditState& e = Ed(h);
      return MAKELONG(static_cast<WORD>(std::min(e.sel_start, e.sel_end)),
                      static_cast<WORD>(std::max(e.sel_start, e.sel_end)));
    }
    case EM_SETSEL: {
      EditState& e = Ed(h);
      // The casts to int16_t turn 0xFFFF into -1. A start of 0 with an end of -1 selects the whole
      // text; in a text of 5 characters, 2 to 99 is clamped to 2 to 5.
      const int a = static_cast<int16_t>(LOWORD(static_cast<DWORD>(lp)));
      const int b = static_cast<int16_t>(HIWORD(static_cast<DWORD>(lp)));
      const int n = static_cast<int>(e.text.size());
      if (a < 0) {
        e.sel_start = e.sel_end;   // -1: no selection, the caret stays
      } else {
        e.sel_start = a;
        e.sel_end = b < 0 ? n : b;
      }
      Clamp(e);
      RepaintControl(h);
      return TRUE;
    }
    case EM_GETMODIFY: return Ed(h).modified ? TRUE : FALSE;
    case EM_SETMODIFY: Ed(h).modified = wp != 0; return 0;
    // Sets the limit for later input only; text already longer is kept.
    case EM_LIMITTEXT: Ed(h).limit = wp == 0 ? 30000 : static_cast<int>(wp); return 0;
    case EM_CANUNDO: return Ed(h).can_undo ? TRUE : FALSE;
    case EM_UNDO:
    case WM_UNDO: {
      EditState& e = Ed(h);
      if (!e.can_undo) return FALSE;
      // Swapping keeps the text being undone, so a second undo brings it back.
      std::swap(e.text, e.undo_text);
      e.sel_start = 0;
      e.sel_end = static_cast<int>(e.text.size());
      e.modified = true;
      Changed(h);
      return TRUE;
    }
    case EM_EMPTYUNDOBUFFER: Ed(h).can_undo = false; return 0;
    case EM_REPLACESEL: Replace(h, FarString(lp), false); return 0;
    case WM_CLEAR:
      // Without a selection Replace would change no text but still overwrite the undo text and set
      // the modify flag.
      if (!ReadOnly(h) && Ed(h).sel_start != Ed(h).sel_end) Replace(h, std::string(), false);
      return 0;
    case WM_COPY: CopySelection(h); return 0;
    case WM_CUT:
      // Deletes only after a successful copy, so nothing is lost when another window has the
      // clipboard open.
      if (!ReadOnly(h) && CopySelection(h)) Replace(h, std::string(), false);
      return 0;
    case WM_PASTE: PasteText(h); return 0;
    case EM_SETPASSWORDCHAR: Ed(h).password = static_cast<char>(wp); RepaintControl(h); return 0;
    case EM_SETREADONLY: {
      Window* w = FindWindowRec(h);
      // ReadOnly reads this style bit at each call, so the change applies from the next key on.
      if (w) w->style = wp ? (w->style | ES_READONLY) : (w->style & ~ES_READONLY);
      return TRUE;
    }
    case EM_GETLINECOUNT: {
      const std::string& t = Ed(h).text;
      return 1 + static_cast<LRESULT>(std::count(t.begin(), t.end(), '\n'));
    }
    case EM_LINELENGTH: return static_cast<LRESULT>(Ed(h).text.size());
    case WM_ENABLE: RepaintControl(h); return 0;
    case WM_PAINT: PaintControl(h); return 0;
    default: return DefWindowProc(h, msg, wp, lp);
  }
}

// What an edit shows: the text, or one mask character per character for ES_PASSWORD.
std::string EditShownText(HWND h) {
  // Looks the edit up with find, because Ed would create a record for a handle that has none. A
  // mask character of 0 shows the text itself; with '*', "abc" becomes "***".
  auto it = Ui().edits.find(h);
  if (it == Ui().edits.end()) return std::string();
  if ((CtlStyle(h) & ES_PASSWORD) && it->second.password) {
    return std::string(it->second.text.size(), it->second.password);
  }
  return it->second.text;
}

}  // namespace win::internal
