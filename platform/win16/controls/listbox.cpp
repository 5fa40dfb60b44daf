// The "ListBox" and "ComboBox" classes: strings sorted or in insertion order with item data,
// single and multiple selection, redraw switched off and on, and the combo's drop-down list or
// edit (see controls.h).
#include <algorithm>

#include "platform/win16/controls/control_util.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/text.h"

namespace win::internal {

namespace {

// The state is reached through operator[], so asking for a handle that has no entry makes a
// default one; code that must not create state checks count() first, as InjectListFailure does.
ListState& Lst(HWND h) { return Ui().lists[h]; }
bool Multi(HWND h) { return (CtlStyle(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
bool Notifies(HWND h) { return (CtlStyle(h) & LBS_NOTIFY) != 0; }

// With redraw switched off, changes still reach the state but nothing is invalidated; the
// WM_SETREDRAW that switches it on again repaints the whole control to catch up.
void Redraw(HWND h) {
  if (Lst(h).redraw) RepaintControl(h);
}

// The position a new string takes in a sorted list.
int SortedPosition(const std::vector<ListItem>& items, const std::string& s) {
  // Stops at the first item that compares greater without regard to case, so an equal string goes
  // after those already there: adding "b" to "a", "b", "b", "c" gives 3. The items must already be
  // in order for the result to keep them so.
  int pos = 0;
  for (const ListItem& it : items) {
    if (lstrcmpi(it.text.c_str(), s.c_str()) > 0) break;
    ++pos;
  }
  return pos;
}

// Shared by LB_ADDSTRING and LB_INSERTSTRING. An index of -1 appends, any other index outside
// 0..size is refused with LB_ERR, and a sorted add replaces the index given. Returns the position
// the string took.
LRESULT Insert(HWND h, int index, const std::string& text, bool sorted) {
  ListState& l = Lst(h);
  // The injected failure counts down one per insert: with add_fail_in at 3, two inserts go through
  // and the third fails. The counter then rests at 0, which means no failure is pending.
  if (l.add_fail_in > 0 && --l.add_fail_in == 0) {
    Notify(h, LBN_ERRSPACE);
    return LB_ERRSPACE;
  }
  // Positions travel as signed 16-bit values, so the count stops at 32767 and the last index,
  // 32766, still fits.
  if (l.items.size() >= 0x7FFF) return LB_ERRSPACE;
  if (sorted) index = SortedPosition(l.items, text);
  if (index < 0 || index > static_cast<int>(l.items.size())) {
    if (index != -1) return LB_ERR;
    index = static_cast<int>(l.items.size());
  }
  ListItem it;
  it.text = text;
  l.items.insert(l.items.begin() + index, it);
  // The selection stays on the same string when one goes in at or before it: with cur 2, an insert
  // at 1 makes it 3. A cur of -1 is below any valid index and stays -1.
  if (l.cur >= index) ++l.cur;
  Redraw(h);
  return index;
}

// Moves the top row by the least that makes `index` visible. With 5 rows and top 0, index 7 gives
// top 3, showing rows 3 to 7; an index already on view changes nothing.
void ScrollIntoView(HWND h, int index) {
  ListState& l = Lst(h);
  const int rows = std::max(1, ListRows(h));
  if (index < l.top) l.top = index;
  else if (index >= l.top + rows) l.top = index - rows + 1;
  if (l.top < 0) l.top = 0;
}

// A circular search that begins after `start` and tests `start` itself last: with 4 items and
// start 2 the order is 3, 0, 1, 2. A negative start begins at item 0. An empty list skips the
// loop, so the modulus never sees zero, and gives -1.
int Find(const std::vector<ListItem>& items, int start, const std::string& s, bool exact) {
  const int n = static_cast<int>(items.size());
  for (int k = 1; k <= n; ++k) {
    const int i = ((start < 0 ? -1 : start) + k) % n;
    const std::string& t = items[static_cast<size_t>(i)].text;
    if (exact ? EqualNoCase(t, s) : StartsWithNoCase(t, s)) return i;
  }
  return -1;
}

// Moves the single selection (the caret of a multiple one) to `index` as the user does.
void UserSelect(HWND h, int index) {
  ListState& l = Lst(h);
  const int n = static_cast<int>(l.items.size());
  if (n == 0) return;
  index = std::clamp(index, 0, n - 1);
  // In a multiple list just the caret moves and the items' selected flags stay as they are; they
  // are toggled by a click or the space bar.
  if (Multi(h)) {
    l.cur = index;
  } else {
    // Choosing the row that is already current sends no LBN_SELCHANGE and does not scroll.
    if (index == l.cur) return;
    l.cur = index;
  }
  ScrollIntoView(h, index);
  Redraw(h);
  if (Notifies(h)) Notify(h, LBN_SELCHANGE);
}

}  // namespace

// The list's state lives from WM_CREATE to WM_NCDESTROY. Item indexes arrive in a 16-bit word and
// are read as signed, so 0xFFFF becomes -1 and fails the range checks instead of passing as 65535.
LRESULT ListBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT r = 0;
  if (FontMessage(h, msg, wp, lp, &r)) return r;
  const bool sorted = (CtlStyle(h) & LBS_SORT) != 0;
  switch (msg) {
    case WM_CREATE: {
      ListState l;
      // A list made with LBS_NOREDRAW starts silent and shows its changes once WM_SETREDRAW
      // arrives with a nonzero wp.
      l.redraw = (CtlStyle(h) & LBS_NOREDRAW) == 0;
      Ui().lists[h] = l;
      return 0;
    }
    case WM_NCDESTROY: Ui().lists.erase(h); Ui().fonts.erase(h); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETREDRAW: {
      // The flag is set before the default handling and the repaint, so the WM_PAINT that follows
      // finds redraw on and really draws.
      Lst(h).redraw = wp != 0;
      const LRESULT res = DefWindowProc(h, msg, wp, lp);
      if (wp) RepaintControl(h);
      return res;
    }
    case LB_ADDSTRING: return Insert(h, -1, FarString(lp), sorted);
    // Passes false for `sorted`, so the caller's position holds even in an LBS_SORT list.
    case LB_INSERTSTRING: return Insert(h, static_cast<int16_t>(wp), FarString(lp), false);
    case LB_DELETESTRING: {
      ListState& l = Lst(h);
      const int i = static_cast<int16_t>(wp);
      if (i < 0 || i >= static_cast<int>(l.items.size())) return LB_ERR;
      l.items.erase(l.items.begin() + i);
      // Deleting the selected string leaves no selection; deleting one before it shifts the index
      // down so it names the same string.
      if (l.cur == i) l.cur = -1;
      else if (l.cur > i) --l.cur;
      // Keeps the top row on an existing item: with 10 strings and top 9, deleting one leaves 9
      // strings and top becomes 8.
      if (l.top > 0 && l.top >= static_cast<int>(l.items.size())) l.top = static_cast<int>(l.items.size()) - 1;
      Redraw(h);
      return static_cast<LRESULT>(l.items.size());
    }
    case LB_RESETCONTENT: {
      ListState& l = Lst(h);
      l.items.clear();
      l.cur = -1;
      l.top = 0;
      Redraw(h);
      return 0;
    }
    case LB_GETCOUNT: return static_cast<LRESULT>(Lst(h).items.size());
    case LB_SETCURSEL: {
      if (Multi(h)) return LB_ERR;
      ListState& l = Lst(h);
      const int i = static_cast<int16_t>(wp);
      // Any index out of range clears the selection, -1 included, so a caller that clears it on
      // purpose also gets LB_ERR back.
      if (i < 0 || i >= static_cast<int>(l.items.size())) {
        l.cur = -1;
        Redraw(h);
        return LB_ERR;
      }
      l.cur = i;
      ScrollIntoView(h, i);
      Redraw(h);
      return i;
    }
    case LB_GETCURSEL: return Lst(h).cur;
    // With no current item the caret is reported as 0, where LB_GETCURSEL reports -1.
    case LB_GETCARETINDEX: return std::max(0, Lst(h).cur);
    case LB_GETTEXT: {
      const ListState& l = Lst(h);
      const int i = static_cast<int16_t>(wp);
      if (i < 0 || i >= static_cast<int>(l.items.size())) return LB_ERR;
      // The message carries no buffer size, so the limit is the string's length plus one for the
      // terminator; the caller's buffer must hold that much.
      return CopyOut(l.items[static_cast<size_t>(i)].text, lp, l.items[static_cast<size_t>(i)].text.size() + 1);
    }
    case LB_GETTEXTLEN: {
      const ListState& l = Lst(h);
      const int i = static_cast<int16_t>(wp);
      if (i < 0 || i >= static_cast<int>(l.items.size())) return LB_ERR;
      return static_cast<LRESULT>(l.items[static_cast<size_t>(i)].text.size());
    }
    case LB_GETITEMDATA:
    case LB_SETITEMDATA: {
      ListState& l = Lst(h);
      const int i = static_cast<int16_t>(wp);
      if (i < 0 || i >= static_cast<int>(l.items.size())) return LB_ERR;
      if (msg == LB_GETITEMDATA) return static_cast<LRESULT>(l.items[static_cast<size_t>(i)].data);
      l.items[static_cast<size_t>(i)].data = static_cast<DWORD>(lp);
      return LB_OKAY;
    }
    case LB_SETSEL: {
      if (!Multi(h)) return LB_ERR;
      ListState& l = Lst(h);
      // Here wp is the new state and the item is in the low word of lp. An index of -1 sets or
      // clears every item and leaves the caret alone, while a single item also takes the caret.
      const int i = static_cast<int16_t>(LOWORD(static_cast<DWORD>(lp)));
      if (i == -1) {
        for (ListItem& it : l.items) it.selected = wp != 0;
      } else if (i < 0 || i >= static_cast<int>(l.items.size())) {
        return LB_ERR;
      } else {
        l.items[static_cast<size_t>(i)].selected = wp != 0;
        l.cur = i;
      }
      Redraw(h);
      return LB_OKAY;
    }
    case LB_SELITEMRANGE: {
      if (!Multi(h)) return LB_ERR;
      ListState& l = Lst(h);
      // Both ends are included, so 2 and 4 change three items. An end past the last string is cut
      // off by the loop's size check, and a first index above the last changes nothing.
      const int a = LOWORD(static_cast<DWORD>(lp)), b = HIWORD(static_cast<DWORD>(lp));
      for (int i = a; i <= b && i < static_cast<int>(l.items.size()); ++i) l.items[static_cast<size_t>(i)].selected = wp != 0;
      Redraw(h);
      return LB_OKAY;
    }
    case LB_GETSEL: {
      const ListState& l = Lst(h);
      const int i = static_cast<int16_t>(wp);
      if (i < 0 || i >= static_cast<int>(l.items.size())) return LB_ERR;
      // A multiple list answers from the item's own flag, a single one by comparing with cur,
      // because single selection does not touch the flags.
      return Multi(h) ? (l.items[static_cast<size_t>(i)].selected ? 1 : 0) : (l.cur == i ? 1 : 0);
    }
    case LB_GETSELCOUNT: {
      if (!Multi(h)) return LB_ERR;
      const ListState& l = Lst(h);
      return static_cast<LRESULT>(std::count_if(l.items.begin(), l.items.end(), [](const ListItem& it) { return it.selected; }));
    }
    case LB_GETSELITEMS: {
      if (!Multi(h)) return LB_ERR;
      const ListState& l = Lst(h);
      int16_t* out = lp ? FarTo<int16_t>(static_cast<DWORD>(lp)) : nullptr;
      int n = 0;
      // Writes at most wp indexes in ascending order and returns how many were written; a null
      // buffer ends the loop at once and gives 0.
      for (size_t i = 0; i < l.items.size() && n < static_cast<int>(wp) && out; ++i) {
        if (l.items[i].selected) out[n++] = static_cast<int16_t>(i);
      }
      return n;
    }
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT: {
      const ListState& l = Lst(h);
      if (l.items.empty()) return LB_ERR;
      // The search begins after item wp, so passing the last hit finds the next one and -1 starts
      // from the top. The other message matches by prefix.
      const int i = Find(l.items, static_cast<int16_t>(wp), FarString(lp), msg == LB_FINDSTRINGEXACT);
      return i < 0 ? LB_ERR : i;
    }
    case LB_SELECTSTRING: {
      ListState& l = Lst(h);
      if (l.items.empty()) return LB_ERR;
      const int i = Find(l.items, static_cast<int16_t>(wp), FarString(lp), false);
      if (i < 0) return LB_ERR;
      // In a multiple list the match is added to the selection and the other items keep their
      // flags. No LBN_SELCHANGE is sent, as the program made the change itself.
      if (Multi(h)) l.items[static_cast<size_t>(i)].selected = true;
      l.cur = i;
      ScrollIntoView(h, i);
      Redraw(h);
      return i;
    }
    case LB_GETTOPINDEX: return Lst(h).top;
    case LB_SETTOPINDEX: {
      ListState& l = Lst(h);
      const int i = static_cast<int16_t>(wp);
      // The limit is at least 1, so setting the top to 0 succeeds on an empty list too.
      if (i < 0 || i >= static_cast<int>(std::max<size_t>(1, l.items.size()))) return LB_ERR;
      l.top = i;
      Redraw(h);
      return LB_OKAY;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (GetFocus() != h) SetFocus(h);
      ListState& l = Lst(h);
      const int row_h = std::max(1, internal::ListRowHeight(h));
      // The row under the mouse is counted from the top one: with top 3, 16-pixel rows and y at
      // 35, the item is 3 + 2 = 5. A press below the last string is ignored.
      const int i = l.top + static_cast<int16_t>(HIWORD(static_cast<DWORD>(lp))) / row_h;
      if (i < 0 || i >= static_cast<int>(l.items.size())) return 0;
      // The first press of the double click came as WM_LBUTTONDOWN and has made the selection, so
      // the second one just reports LBN_DBLCLK.
      if (msg == WM_LBUTTONDBLCLK) {
        if (Notifies(h)) Notify(h, LBN_DBLCLK);
        return 0;
      }
      if (Multi(h)) {
        // The flag is toggled here rather than through UserSelect, which moves the caret of a
        // multiple list without selecting.
        l.items[static_cast<size_t>(i)].selected = !l.items[static_cast<size_t>(i)].selected;
        l.cur = i;
        Redraw(h);
        if (Notifies(h)) Notify(h, LBN_SELCHANGE);
      } else {
        UserSelect(h, i);
      }
      return 0;
    }
    case WM_KEYDOWN: {
      const ListState& l = Lst(h);
      // Paging keeps one row in common: with 5 rows and cur 4, Page Down goes to 8 and Page Up to
      // 0. UserSelect clamps results past either end.
      const int rows = std::max(1, ListRows(h));
      const int n = static_cast<int>(l.items.size());
      switch (wp) {
        // With no current item Up goes to the first string; Down gets there by itself, as -1 + 1
        // is 0.
        case VK_UP: UserSelect(h, l.cur < 0 ? 0 : l.cur - 1); break;
        case VK_DOWN: UserSelect(h, l.cur + 1); break;
        case VK_HOME: UserSelect(h, 0); break;
        case VK_END: UserSelect(h, n - 1); break;
        case VK_PRIOR: UserSelect(h, l.cur - rows + 1); break;
        case VK_NEXT: UserSelect(h, l.cur + rows - 1); break;
        case VK_SPACE:
          // The space bar flips the item under the caret of a multiple list. It does nothing in a
          // single list, or before the caret has been placed.
          if (Multi(h) && l.cur >= 0) {
            Lst(h).items[static_cast<size_t>(l.cur)].selected = !l.items[static_cast<size_t>(l.cur)].selected;
            Redraw(h);
            if (Notifies(h)) Notify(h, LBN_SELCHANGE);
          }
          break;
        default: break;
      }
      return 0;
    }
    case WM_CHAR: {
      const ListState& l = Lst(h);
      // The space and control characters are not searched for; the space is handled as a key in
      // WM_KEYDOWN.
      if (wp <= ' ' || l.items.empty()) return 0;
      // Starting after the current item makes a repeated letter step through the strings that
      // begin with it and wrap round to the first.
      const int i = Find(l.items, l.cur, std::string(1, static_cast<char>(wp)), false);
      if (i >= 0) UserSelect(h, i);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      Redraw(h);
      if (Notifies(h)) Notify(h, msg == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
      return 0;
    case WM_ENABLE: Redraw(h); return 0;
    case WM_PAINT:
      if (!Lst(h).redraw) {
        // BeginPaint and EndPaint are still needed with redraw off: they validate the update
        // region, and without them WM_PAINT would keep coming.
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        return 0;
      }
      PaintControl(h);
      return 0;
    default: return DefWindowProc(h, msg, wp, lp);
  }
}

// An `nth` of 1 makes the very next insert fail and 0 cancels a pending failure. The count() check
// keeps a handle that is not a list from gaining an entry.
void InjectListFailure(HWND list, int nth) {
  if (Ui().lists.count(list)) Ui().lists[list].add_fail_in = nth;
}

// --- ComboBox ---------------------------------------------------------------------------------------

namespace {

ComboState& Cmb(HWND h) { return Ui().combos[h]; }
// The low two bits hold the kind: CBS_SIMPLE is 1, CBS_DROPDOWN 2 and CBS_DROPDOWNLIST 3.
DWORD ComboKind(HWND h) { return CtlStyle(h) & 0x0003; }
bool DropsDown(HWND h) { return ComboKind(h) == CBS_DROPDOWN || ComboKind(h) == CBS_DROPDOWNLIST; }

// The field's height (the edit or the static text with its frame) comes from the font.
int FieldHeight(HWND h) { return ListRowHeight(h) + 4; }

// The combo's non-client height (a border asked for with WS_BORDER).
int NonClientHeight(HWND h) {
  // The two rectangles have different origins, screen and client, so only their heights are
  // compared: 22 outside and 20 inside gives 2.
  RECT w, c;
  GetWindowRect(h, &w);
  GetClientRect(h, &c);
  return (w.bottom - w.top) - (c.bottom - c.top);
}

// A drop-down's window keeps the field's height; the height it was made or moved with is
// the one it has while dropped, the list taking what lies below the field.
void SetClosedHeight(HWND h) {
  // Called after creation and after a font change, as both settle the field's height. A simple
  // combo keeps the height it was given, its list being always on show.
  Window* w = FindWindowRec(h);
  if (!w || !DropsDown(h)) return;
  ComboState& c = Cmb(h);
  const int closed = FieldHeight(h) + NonClientHeight(h);
  if (w->cy != closed) {
    // The flag tells WM_WINDOWPOSCHANGING that this resize is the combo's own. Without it the
    // closed height would be stored as dropped_cy and the dropped list would shrink to one row.
    c.own_size = true;
    SetWindowPos(h, 0, 0, 0, w->cx, closed, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    c.own_size = false;
  }
  if (c.edit) {
    // The arrow button is a square as wide as the field is high, and the edit gets the width that
    // is left, never below zero.
    const int arrow = FieldHeight(h);
    MoveWindow(c.edit, 0, 0, std::max(0, w->cx - arrow), FieldHeight(h), TRUE);
  }
}

// The dropped list's rows: what the asked height leaves below the field, whole rows, at most
// kComboMaxRows, at least one.
int DroppedRows(HWND h) {
  const ComboState& c = Cmb(h);
  RECT wr;
  GetWindowRect(h, &wr);
  // The 2 stands for the list's border, one line above and one below. With dropped_cy 120, a
  // 20-pixel window and 16-pixel rows, 98 pixels remain and give 6 rows, if kComboMaxRows allows
  // that many.
  const int below = c.dropped_cy - (wr.bottom - wr.top) - 2;
  return std::clamp(below / std::max(1, ListRowHeight(h)), 1, kComboMaxRows);
}

// The dropped list's window rectangle on the screen: under the combo, or over it when the
// screen ends first.
RECT DroppedListRect(HWND h) {
  RECT wr;
  GetWindowRect(h, &wr);
  const int cy = DroppedRows(h) * ListRowHeight(h) + 2;
  int top = wr.bottom;
  // The list goes above just when it would pass the screen's bottom and also fits there. On a
  // 480-pixel screen, a combo from 440 to 460 with a 98-pixel list gets top 342; if neither side
  // has room it stays below.
  if (top + cy > GetSystemMetrics(SM_CYSCREEN) && wr.top - cy >= 0) top = wr.top - cy;
  RECT r;
  SetRect(&r, wr.left, top, wr.right, top + cy);
  return r;
}

// An index of -1 asks for no particular row. The final clamp then keeps blank rows from showing at
// the end: 10 items in 6 rows allow a top of at most 4.
void ScrollListTo(HWND h, int index) {
  ComboState& c = Cmb(h);
  const int rows = DroppedRows(h);
  if (index >= 0 && index < c.top) c.top = index;
  else if (index >= c.top + rows) c.top = index - rows + 1;
  c.top = std::clamp(c.top, 0, std::max(0, static_cast<int>(c.items.size()) - rows));
}

// Brings the field, and the list if it is open, in line with c.cur, so callers set cur first. An
// invalid cur shows an empty text. It sends no CBN_SELCHANGE; callers acting for the user do that
// themselves.
void ShowSelection(HWND h) {
  ComboState& c = Cmb(h);
  const std::string t = c.cur >= 0 && c.cur < static_cast<int>(c.items.size()) ? c.items[static_cast<size_t>(c.cur)].text
                                                                              : std::string();
  if (c.edit) {
    SetWindowText(c.edit, t.c_str());
  } else {
    // Without an edit the text is kept twice: c.text serves painting and WM_GETTEXT, and the
    // window's title is held equal to it.
    c.text = t;
    if (Window* w = FindWindowRec(h)) w->title = t;
  }
  RepaintControl(h);
  if (c.list) {
    ScrollListTo(h, c.cur);
    RepaintControl(c.list);
  }
}

// Drops a drop-down's list as a pop-up over every window (a dialog does not clip it), the
// combo holding the mouse so a press anywhere chooses from it or closes it; or closes it.
void SetDropped(HWND h, bool on) {
  ComboState& c = Cmb(h);
  // Asking for the state the list is already in does nothing, so callers such as the focus and
  // destroy handling may close it without checking. A simple combo cannot be dropped.
  if (c.dropped == on || (on && !DropsDown(h))) return;
  // Set before the parent is told, so a handler that asks for the list to drop again returns at
  // once instead of recursing.
  c.dropped = on;
  if (on) {
    // The parent may fill the list while it handles this, so the rows and the rectangle are worked
    // out afterwards.
    Notify(h, CBN_DROPDOWN);
    // The handler may also have destroyed the combo or closed the list, in which case there is
    // nothing left to open. The state is then looked up afresh rather than through the earlier
    // reference.
    if (!IsWindow(h) || !Cmb(h).dropped) return;
    ComboState& d = Cmb(h);
    d.top = 0;
    ScrollListTo(h, d.cur);
    const RECT r = DroppedListRect(h);
    Window* w = FindWindowRec(h);
    // The window is made hidden and shown once d.list holds its handle, because ComboListProc
    // finds its combo by that field and would paint nothing without it.
    d.list = CreateWindowEx(0, "ComboLBox", "", WS_POPUP | WS_BORDER, r.left, r.top, r.right - r.left,
                            r.bottom - r.top, 0, 0, w ? w->instance : 0, nullptr);
    if (d.list) {
      // Shown without activation so that the keyboard focus stays with the combo or its edit.
      ShowWindow(d.list, SW_SHOWNOACTIVATE);
      UpdateWindow(d.list);
    }
    SetCapture(h);
  } else {
    // The handle is taken out of the state before the window goes, so messages sent during its
    // destruction no longer find a combo.
    const HWND list = c.list;
    c.list = 0;
    if (GetCapture() == h) ReleaseCapture();
    if (list) DestroyWindow(list);
  }
  RepaintControl(h);
}

// The user chose row `i` of the dropped list.
void ChooseRow(HWND h, int i) {
  // The order matters to the parent: the new selection is stored and the list closed before
  // CBN_SELCHANGE, so its handler sees the final state. A row out of range or already current just
  // closes the list.
  ComboState& c = Cmb(h);
  const bool changed = i >= 0 && i < static_cast<int>(c.items.size()) && i != c.cur;
  if (changed) {
    c.cur = i;
    ShowSelection(h);
  }
  SetDropped(h, false);
  if (changed) Notify(h, CBN_SELCHANGE);
}

}  // namespace

LRESULT ComboBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT r = 0;
  // The edit gets the font first, as FontMessage then handles the message for the combo itself and
  // the function returns.
  if (msg == WM_SETFONT && Ui().combos.count(h) && Cmb(h).edit) SendMessage(Cmb(h).edit, WM_SETFONT, wp, lp);
  if (FontMessage(h, msg, wp, lp, &r)) {
    if (msg == WM_SETFONT && Ui().combos.count(h)) SetClosedHeight(h);   // the field follows the font
    return r;
  }
  const bool sorted = (CtlStyle(h) & CBS_SORT) != 0;
  switch (msg) {
    case WM_CREATE: {
      ComboState c;
      Window* w = FindWindowRec(h);
      // The height given at creation is remembered as the dropped height before SetClosedHeight
      // cuts the window down to the field.
      c.dropped_cy = w ? w->cy : 0;
      // Stored before the edit is made and the window resized, as the messages handled on the way
      // look this state up.
      Ui().combos[h] = c;
      if (ComboKind(h) != CBS_DROPDOWNLIST) {
        const int edit_h = std::max(1, FieldHeight(h));
        // The edit starts with the combo's title as its text. It leaves room for the arrow in a
        // CBS_DROPDOWN, while a CBS_SIMPLE has no arrow and gives it the full width.
        const HWND e = CreateWindow("Edit", w ? w->title.c_str() : "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0,
                                    w ? w->cx - (ComboKind(h) == CBS_DROPDOWN ? edit_h : 0) : 0, edit_h, h, 1001,
                                    w ? w->instance : 0, nullptr);
        Cmb(h).edit = e;
      }
      SetClosedHeight(h);
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      // A size asked of a drop-down from outside is its dropped size; the window keeps the field's.
      WINDOWPOS* pos = lp ? FarTo<WINDOWPOS>(static_cast<DWORD>(lp)) : nullptr;
      // Moves without a size, the combo's own resizing and messages that come before WM_CREATE
      // stored the state are let through unchanged. A request for height 120 stores 120 and goes
      // on with the closed height.
      if (pos && DropsDown(h) && !(pos->flags & SWP_NOSIZE) && Ui().combos.count(h) && !Cmb(h).own_size) {
        Cmb(h).dropped_cy = pos->cy;
        pos->cy = static_cast<int16_t>(FieldHeight(h) + NonClientHeight(h));
      }
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      const LRESULT res = DefWindowProc(h, msg, wp, lp);
      if (Ui().combos.count(h) && Cmb(h).edit && DropsDown(h)) {
        RECT rc;
        GetClientRect(h, &rc);
        MoveWindow(Cmb(h).edit, 0, 0, std::max(0, rc.right - FieldHeight(h)), FieldHeight(h), TRUE);
      }
      // An open list follows the combo when it moves or changes width.
      if (Ui().combos.count(h) && Cmb(h).list) {
        const RECT r = DroppedListRect(h);
        MoveWindow(Cmb(h).list, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
      }
      return res;
    }
    case WM_DESTROY:
      // Closing here releases the mouse and destroys the pop-up while the state still exists;
      // WM_NCDESTROY then erases it.
      if (Ui().combos.count(h)) SetDropped(h, false);
      return DefWindowProc(h, msg, wp, lp);
    case WM_NCDESTROY: Ui().combos.erase(h); Ui().fonts.erase(h); return 0;
    case WM_GETDLGCODE:
      // While dropped, Enter and Esc close the list rather than the dialog (Tab still moves on).
      return DLGC_WANTARROWS | DLGC_WANTCHARS |
             (Cmb(h).dropped && (wp == VK_RETURN || wp == VK_ESCAPE) ? DLGC_WANTALLKEYS : 0);
    case WM_SETFOCUS:
      // A combo with an edit passes the focus on and reports CBN_SETFOCUS when the edit's
      // EN_SETFOCUS arrives, so the parent hears of it once.
      if (Cmb(h).edit) {
        SetFocus(Cmb(h).edit);
      } else {
        RepaintControl(h);
        Notify(h, CBN_SETFOCUS);
      }
      return 0;
    case WM_KILLFOCUS:
      // With an edit, losing the focus may just mean handing it to that edit, so closing and
      // notifying wait for EN_KILLFOCUS.
      if (!Cmb(h).edit) {
        SetDropped(h, false);
        RepaintControl(h);
        Notify(h, CBN_KILLFOCUS);
      }
      return 0;
    case WM_CTLCOLOR:   // the child edit's colours come from the combo's parent
      return GetParent(h) ? SendMessage(GetParent(h), msg, wp, lp) : 0;
    case WM_COMMAND:   // from the child edit
      if (static_cast<HWND>(LOWORD(static_cast<DWORD>(lp))) == Cmb(h).edit) {
        switch (HIWORD(static_cast<DWORD>(lp))) {
          case EN_SETFOCUS: Notify(h, CBN_SETFOCUS); break;
          case EN_KILLFOCUS:
            SetDropped(h, false);
            Notify(h, CBN_KILLFOCUS);
            break;
          case EN_CHANGE: Notify(h, CBN_EDITCHANGE); break;
          case EN_UPDATE: Notify(h, CBN_EDITUPDATE); break;
          default: break;
        }
      }
      return 0;
    case WM_SETTEXT:
      if (Cmb(h).edit) return SendMessage(Cmb(h).edit, WM_SETTEXT, wp, lp);
      {
        ComboState& c = Cmb(h);
        const std::string t = FarString(lp);
        // A drop-down list takes only a text that one of its items has, compared whole and without
        // case; the first match becomes the selection. With no match the old selection stays and
        // CB_ERR is returned.
        for (size_t i = 0; i < c.items.size(); ++i) {
          if (EqualNoCase(c.items[i].text, t)) {
            c.cur = static_cast<int>(i);
            ShowSelection(h);
            return TRUE;
          }
        }
        return CB_ERR;
      }
    case WM_GETTEXT:
      if (Cmb(h).edit) return SendMessage(Cmb(h).edit, WM_GETTEXT, wp, lp);
      return CopyOut(Cmb(h).text, lp, wp);
    case WM_GETTEXTLENGTH:
      if (Cmb(h).edit) return SendMessage(Cmb(h).edit, WM_GETTEXTLENGTH, 0, 0);
      return static_cast<LRESULT>(Cmb(h).text.size());
    case CB_LIMITTEXT: return Cmb(h).edit ? SendMessage(Cmb(h).edit, EM_LIMITTEXT, wp, 0) : TRUE;
    case CB_GETEDITSEL: return Cmb(h).edit ? SendMessage(Cmb(h).edit, EM_GETSEL, 0, 0) : CB_ERR;
    case CB_SETEDITSEL: return Cmb(h).edit ? SendMessage(Cmb(h).edit, EM_SETSEL, 0, lp) : CB_ERR;
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      ComboState& c = Cmb(h);
      const std::string t = FarString(lp);
      int i = msg == CB_ADDSTRING ? -1 : static_cast<int16_t>(wp);
      // Only CB_ADDSTRING sorts; CB_INSERTSTRING keeps the position asked for, with -1 meaning the
      // end.
      if (msg == CB_ADDSTRING && sorted) i = SortedPosition(c.items, t);
      if (i < -1 || i > static_cast<int>(c.items.size())) return CB_ERR;
      if (i == -1) i = static_cast<int>(c.items.size());
      ListItem it;
      it.text = t;
      c.items.insert(c.items.begin() + i, it);
      // An insert at or before the selection moves the index along with its string, so the field's
      // text needs no update.
      if (c.cur >= i) ++c.cur;
      if (c.list) RepaintControl(c.list);
      return i;
    }
    case CB_DELETESTRING: {
      ComboState& c = Cmb(h);
      const int i = static_cast<int16_t>(wp);
      if (i < 0 || i >= static_cast<int>(c.items.size())) return CB_ERR;
      c.items.erase(c.items.begin() + i);
      // Deleting the current item empties the field. Deleting an earlier one changes the index
      // alone, since the text shown is still right.
      if (c.cur == i) {
        c.cur = -1;
        ShowSelection(h);
      } else if (c.cur > i) {
        --c.cur;
      }
      return static_cast<LRESULT>(c.items.size());
    }
    case CB_RESETCONTENT: {
      ComboState& c = Cmb(h);
      c.items.clear();
      c.cur = -1;
      ShowSelection(h);
      return CB_OKAY;
    }
    case CB_GETCOUNT: return static_cast<LRESULT>(Cmb(h).items.size());
    case CB_GETCURSEL: return Cmb(h).cur;
    case CB_SETCURSEL: {
      ComboState& c = Cmb(h);
      const int i = static_cast<int16_t>(wp);
      const bool ok = i >= 0 && i < static_cast<int>(c.items.size());
      // An index out of range clears the selection and the field and returns CB_ERR, so clearing
      // with -1 returns CB_ERR as well.
      c.cur = ok ? i : -1;
      ShowSelection(h);
      return ok ? i : CB_ERR;
    }
    case CB_GETLBTEXT:
    case CB_GETLBTEXTLEN: {
      const ComboState& c = Cmb(h);
      const int i = static_cast<int16_t>(wp);
      if (i < 0 || i >= static_cast<int>(c.items.size())) return CB_ERR;
      const std::string& t = c.items[static_cast<size_t>(i)].text;
      return msg == CB_GETLBTEXTLEN ? static_cast<LRESULT>(t.size()) : CopyOut(t, lp, t.size() + 1);
    }
    case CB_GETITEMDATA:
    case CB_SETITEMDATA: {
      ComboState& c = Cmb(h);
      const int i = static_cast<int16_t>(wp);
      if (i < 0 || i >= static_cast<int>(c.items.size())) return CB_ERR;
      if (msg == CB_GETITEMDATA) return static_cast<LRESULT>(c.items[static_cast<size_t>(i)].data);
      c.items[static_cast<size_t>(i)].data = static_cast<DWORD>(lp);
      return CB_OKAY;
    }
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
    case CB_SELECTSTRING: {
      ComboState& c = Cmb(h);
      if (c.items.empty()) return CB_ERR;
      // CB_SELECTSTRING matches by prefix as CB_FINDSTRING does, then selects the hit without
      // sending CBN_SELCHANGE.
      const int i = Find(c.items, static_cast<int16_t>(wp), FarString(lp), msg == CB_FINDSTRINGEXACT);
      if (i < 0) return CB_ERR;
      if (msg == CB_SELECTSTRING) {
        c.cur = i;
        ShowSelection(h);
      }
      return i;
    }
    case CB_SHOWDROPDOWN:
      SetDropped(h, wp != 0);
      return TRUE;
    case CB_GETDROPPEDSTATE: return Cmb(h).dropped ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT: {
      // The combo with its list dropped, on the screen.
      RECT* out = lp ? FarTo<RECT>(static_cast<DWORD>(lp)) : nullptr;
      if (!out) return CB_ERR;
      GetWindowRect(h, out);
      // Uses the remembered height whether or not the list is open: a top of 100 and dropped_cy
      // 120 give a bottom of 220.
      if (DropsDown(h)) out->bottom = static_cast<int16_t>(out->top + Cmb(h).dropped_cy);
      return CB_OKAY;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      ComboState& c = Cmb(h);
      if (c.dropped) {
        // The combo holds the mouse: a press on a row chooses it, one anywhere else closes the list.
        POINT pt = MakePoint(static_cast<int16_t>(LOWORD(static_cast<DWORD>(lp))),
                             static_cast<int16_t>(HIWORD(static_cast<DWORD>(lp))));
        ClientToScreen(h, &pt);
        RECT lr;
        // The comma operator fills `lr` before PtInRect reads it, and the test of c.list keeps
        // both from running without a list window.
        if (c.list && (GetWindowRect(c.list, &lr), PtInRect(&lr, pt))) {
          ScreenToClient(c.list, &pt);
          // The row is counted from the list's top item: with top 4, 16-pixel rows and y at 20 it
          // is 5. A negative y, on the upper border, is passed as -1 and just closes the list.
          const int i = c.top + pt.y / std::max(1, ListRowHeight(h));
          ChooseRow(h, pt.y < 0 ? -1 : i);
        } else {
          SetDropped(h, false);
        }
        return 0;
      }
      const HWND field = c.edit ? c.edit : h;
      if (GetFocus() != field) SetFocus(field);
      if (DropsDown(h)) SetDropped(h, true);
      return 0;
    }
    case WM_SYSKEYDOWN:
      if (wp == VK_DOWN || wp == VK_UP) {   // Alt+Down opens the list, Alt+Up closes it
        // Alt+Down toggles, so on an open list it closes; Alt+Up closes or does nothing.
        SetDropped(h, wp == VK_DOWN ? !Cmb(h).dropped : false);
        return 0;
      }
      return DefWindowProc(h, msg, wp, lp);
    case WM_KEYDOWN: {
      ComboState& c = Cmb(h);
      const int n = static_cast<int>(c.items.size());
      const int rows = c.dropped ? DroppedRows(h) : 1;
      int i = c.cur;
      if (wp == VK_F4) {
        SetDropped(h, !c.dropped);
        return 0;
      }
      if ((wp == VK_RETURN || wp == VK_ESCAPE) && c.dropped) {
        SetDropped(h, false);
        return 0;
      }
      // Up and Down stop at the ends, and the page keys act only on an open list, keeping one row
      // in common: with 20 items, 6 rows and cur 2, Page Down gives 7. Other keys leave before the
      // change below.
      if (wp == VK_UP) i = std::max(0, c.cur - 1);
      else if (wp == VK_DOWN) i = std::min(n - 1, c.cur + 1);
      else if (wp == VK_HOME) i = 0;
      else if (wp == VK_END) i = n - 1;
      else if (wp == VK_PRIOR && c.dropped) i = std::max(0, c.cur - rows + 1);
      else if (wp == VK_NEXT && c.dropped) i = std::min(n - 1, c.cur + rows - 1);
      else return 0;
      // On an empty combo Down and End give -1, which the check of n stops. A real change is
      // reported at once, even while the list is open.
      if (n > 0 && i != c.cur) {
        c.cur = i;
        ShowSelection(h);
        Notify(h, CBN_SELCHANGE);
      }
      return 0;
    }
    case WM_CHAR: {
      ComboState& c = Cmb(h);
      if (wp <= ' ' || c.items.empty()) return 0;
      const int i = Find(c.items, c.cur, std::string(1, static_cast<char>(wp)), false);
      // If the only match is the current item, the circular search returns to it and nothing is
      // sent.
      if (i >= 0 && i != c.cur) {
        c.cur = i;
        ShowSelection(h);
        Notify(h, CBN_SELCHANGE);
      }
      return 0;
    }
    case WM_ENABLE:
      if (!wp) SetDropped(h, false);
      // The edit is a window of its own, so it has to be enabled and disabled along with the
      // combo.
      if (Cmb(h).edit) EnableWindow(Cmb(h).edit, wp != 0);
      RepaintControl(h);
      return 0;
    case WM_PAINT: PaintControl(h); return 0;
    default: return DefWindowProc(h, msg, wp, lp);
  }
}

// The pop-up list: drawn from its combo's items; a press that reaches it (the combo has lost
// the mouse) is the combo's.
LRESULT ComboListProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  HWND combo = 0;
  // The pop-up keeps no link to its combo, so the combo is found by searching for the one whose
  // `list` is this window. While the list is being created or destroyed there is none and `combo`
  // stays 0.
  for (const auto& [ch, c] : Ui().combos) {
    if (c.list == h) combo = ch;
  }
  switch (msg) {
    case WM_PAINT:
      if (combo) {
        PaintComboList(h, combo);
      } else {
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
      }
      return 0;
    // Claims the background as erased, because PaintComboList fills the whole client area itself.
    case WM_ERASEBKGND: return 1;
    // A click must not activate the pop-up, or the combo would lose the focus and close the list.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (combo) {
        POINT pt = MakePoint(static_cast<int16_t>(LOWORD(static_cast<DWORD>(lp))),
                             static_cast<int16_t>(HIWORD(static_cast<DWORD>(lp))));
        // The point goes through screen coordinates into the combo's, since the combo's own
        // handler expects them and converts back to find the row.
        ClientToScreen(h, &pt);
        ScreenToClient(combo, &pt);
        SendMessage(combo, msg, wp, MAKELPARAM(pt.x, pt.y));
      }
      return 0;
    default: return DefWindowProc(h, msg, wp, lp);
  }
}

}  // namespace win::internal

namespace win {

void InjectListAddFailure(HWND list, int nth) { internal::InjectListFailure(list, nth); }

}  // namespace win
