// How the standard controls look (Windows 3.1's), drawn through GDI after asking the parent
// with WM_CTLCOLOR; owner-drawn buttons through WM_DRAWITEM; and their structural-dump lines.
#include <algorithm>

#include "platform/win16/controls/control_util.h"
#include "platform/win16/dialog.h"
#include "platform/win16/gdi.h"
#include "platform/win16/gdi_internal.h"

namespace win::internal {

namespace {

std::string ClassUpper(HWND h) {
  // Class names compare without case in Windows, so they are raised to upper case here and
  // PaintControl and DescribeControl can test against one spelling.
  char buf[32];
  GetClassName(h, buf, sizeof buf);
  return UpperAnsi(buf);
}

std::string TextOf(HWND h) {
  // Texts longer than the buffer are cut to 511 characters and the terminator.
  char buf[512];
  GetWindowText(h, buf, sizeof buf);
  return buf;
}

// A result of 0 means no font was set; painting then leaves the DC's own font selected, and
// ListRowHeight measures with the system font.
HFONT FontOf(HWND h) {
  auto it = Ui().fonts.find(h);
  return it == Ui().fonts.end() ? 0 : it->second;
}

// Sets the DC's defaults, asks the parent, and gives the brush to paint the background with
// (when the parent gives none: the window colour, or the scroll-bar colour for scroll bars).
HBRUSH CtlColor(HWND h, HDC dc, WORD type) {
  // The defaults go in before the message, so whatever colours the parent sets on the DC while
  // handling it replace them and stay for the drawing that follows.
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  SetBkMode(dc, OPAQUE);
  const HWND parent = GetParent(h);
  // The control's handle travels in the low word of lp and the CTLCOLOR type in the high word. A
  // control without a parent goes straight to the system brush.
  HBRUSH b = parent ? static_cast<HBRUSH>(SendMessage(parent, WM_CTLCOLOR, dc, MAKELPARAM(h, type))) : 0;
  return b ? b : SysColorBrush(type == CTLCOLOR_SCROLLBAR ? COLOR_SCROLLBAR : COLOR_WINDOW);
}

void Text(HDC dc, HWND h, RECT r, UINT format, bool enabled) {
  const std::string t = TextOf(h);
  // Set after CtlColor has run, so the grey of a disabled control wins over a colour chosen by the
  // parent.
  if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  DrawText(dc, t.c_str(), -1, &r, format);
}

void PaintButton(HWND h, HDC dc, const RECT& rc) {
  const DWORD kind = CtlStyle(h) & BS_TYPEMASK;
  const ButtonState b = Ui().buttons.count(h) ? Ui().buttons[h] : ButtonState{};
  const bool enabled = IsWindowEnabled(h) != 0;
  if (kind == BS_OWNERDRAW) {
    // The parent draws the whole button from the DRAWITEMSTRUCT, so no background or text is
    // painted here and WM_CTLCOLOR is not sent.
    OwnerDrawNow(h, ODA_DRAWENTIRE);
    return;
  }
  const HBRUSH brush = CtlColor(h, dc, CTLCOLOR_BTN);
  // Remains 0 when the control has no font, and the restoring line then has nothing to put back.
  const HGDIOBJ old_font = FontOf(h) ? SelectObject(dc, FontOf(h)) : 0;
  if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) {
    // The face covers the whole rectangle, so the brush from CtlColor is not used for a push
    // button; the text is transparent to let the face show around the letters.
    DrawButtonFace(dc, &rc, b.pushed, kind == BS_DEFPUSHBUTTON);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    RECT t = rc;
    // The text moves one pixel right and down with the pressed face.
    if (b.pushed) OffsetRect(&t, 1, 1);
    Text(dc, h, t, DT_CENTER | DT_VCENTER | DT_SINGLELINE, enabled);
    if (b.focused) {
      RECT f = rc;
      InflateRect(&f, -4, -4);
      DrawFocusRect(dc, &f);
    }
    if (old_font) SelectObject(dc, old_font);
    return;
  }
  FillRect(dc, &rc, brush);
  if (kind == BS_GROUPBOX) {
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    // The frame starts half a text height down so that its top line runs through the middle of the
    // caption: with 16-pixel text, 8 pixels below the top.
    const int mid = tm.tmHeight / 2;
    const HBRUSH frame = SysColorBrush(COLOR_WINDOWFRAME);
    RECT f;
    SetRect(&f, rc.left, rc.top + mid, rc.right, rc.bottom);
    FrameRect(dc, &f, frame);
    const std::string t = TextOf(h);
    if (!t.empty()) {
      RECT tr;
      SetRect(&tr, rc.left + 8, rc.top, rc.right - 8, rc.top + tm.tmHeight);
      // This first call just measures the caption. Filling the measured rectangle then breaks the
      // frame line behind the text, so it has to come after FrameRect and before the text.
      DrawText(dc, t.c_str(), -1, &tr, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
      FillRect(dc, &tr, brush);
      Text(dc, h, tr, DT_LEFT | DT_SINGLELINE, enabled);
    }
  } else {
    const int box = 12;
    // Centres the 12-pixel box: in a control 20 pixels high it starts 4 pixels down.
    const int top = rc.top + (rc.bottom - rc.top - box) / 2;
    const bool left_text = (CtlStyle(h) & BS_LEFTTEXT) != 0;
    const int bx = left_text ? rc.right - box : rc.left;
    const HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    const HGDIOBJ old_brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    const bool radio = kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
    if (radio) {
      Ellipse(dc, bx, top, bx + box, top + box);
      // The dot is inset 3 pixels on each side, which leaves a 6-pixel circle in the 12-pixel
      // ring.
      if (b.check) {
        SelectObject(dc, GetStockObject(BLACK_BRUSH));
        Ellipse(dc, bx + 3, top + 3, bx + box - 3, top + box - 3);
      }
    } else {
      Rectangle(dc, bx, top, bx + box, top + box);
      // LineTo leaves out its end point, so both strokes of the cross cover pixels 1 to 10 and
      // stay inside the box's outline at 0 and 11. State 2 is a grey square instead.
      if (b.check == 1) {
        MoveTo(dc, bx + 1, top + 1);
        LineTo(dc, bx + box - 1, top + box - 1);
        MoveTo(dc, bx + box - 2, top + 1);
        LineTo(dc, bx, top + box - 1);
      } else if (b.check == 2) {
        RECT g;
        SetRect(&g, bx + 2, top + 2, bx + box - 2, top + box - 2);
        FillRect(dc, &g, SysColorBrush(COLOR_BTNSHADOW));
      }
    }
    // The brush may have been changed twice for a radio button's dot; old_brush still holds the
    // DC's first one, so one call puts it back.
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    RECT t;
    // The text keeps 4 pixels from the box: in a control 100 pixels wide it runs from 16 to 100,
    // or from 0 to 84 with BS_LEFTTEXT.
    SetRect(&t, left_text ? rc.left : rc.left + box + 4, rc.top, left_text ? rc.right - box - 4 : rc.right, rc.bottom);
    Text(dc, h, t, DT_LEFT | DT_VCENTER | DT_SINGLELINE, enabled);
    if (b.focused) {
      RECT f;
      DrawText(dc, TextOf(h).c_str(), -1, &f, DT_CALCRECT | DT_SINGLELINE);
      OffsetRect(&f, t.left, t.top + (t.bottom - t.top - (f.bottom - f.top)) / 2);
      InflateRect(&f, 1, 1);
      DrawFocusRect(dc, &f);
    }
  }
  if (old_font) SelectObject(dc, old_font);
}

void PaintStatic(HWND h, HDC dc, const RECT& rc) {
  const DWORD kind = CtlStyle(h) & SS_TYPEMASK;
  const bool enabled = IsWindowEnabled(h) != 0;
  // Rectangles and frames take system colours directly and return before the parent is asked for
  // any.
  switch (kind) {
    case SS_BLACKRECT: FillRect(dc, &rc, SysColorBrush(COLOR_WINDOWFRAME)); return;
    case SS_GRAYRECT: FillRect(dc, &rc, SysColorBrush(COLOR_BACKGROUND)); return;
    case SS_WHITERECT: FillRect(dc, &rc, SysColorBrush(COLOR_WINDOW)); return;
    case SS_BLACKFRAME: FrameRect(dc, &rc, SysColorBrush(COLOR_WINDOWFRAME)); return;
    case SS_GRAYFRAME: FrameRect(dc, &rc, SysColorBrush(COLOR_BACKGROUND)); return;
    case SS_WHITEFRAME: FrameRect(dc, &rc, SysColorBrush(COLOR_WINDOW)); return;
    default: break;
  }
  const HBRUSH brush = CtlColor(h, dc, CTLCOLOR_STATIC);
  if (kind == SS_ICON) {
    FillRect(dc, &rc, brush);
    const HICON icon = Ui().statics.count(h) ? Ui().statics[h].icon : 0;
    if (icon) DrawIcon(dc, 0, 0, icon);
    return;
  }
  FillRect(dc, &rc, brush);
  const HGDIOBJ old_font = FontOf(h) ? SelectObject(dc, FontOf(h)) : 0;
  UINT format = kind == SS_CENTER ? DT_CENTER : kind == SS_RIGHT ? DT_RIGHT : DT_LEFT;
  // These two kinds stay on one line; the left, centred and right texts wrap at words.
  if (kind == SS_LEFTNOWORDWRAP || kind == SS_SIMPLE) format |= DT_SINGLELINE;
  else format |= DT_WORDBREAK;
  if (CtlStyle(h) & SS_NOPREFIX) format |= DT_NOPREFIX;
  format |= DT_EXPANDTABS;
  Text(dc, h, rc, format, enabled);
  if (old_font) SelectObject(dc, old_font);
}

void PaintEdit(HWND h, HDC dc, const RECT& rc) {
  const HBRUSH brush = CtlColor(h, dc, CTLCOLOR_EDIT);
  FillRect(dc, &rc, brush);
  const HGDIOBJ old_font = FontOf(h) ? SelectObject(dc, FontOf(h)) : 0;
  // What is drawn and measured is the text as shown, and the selection's offsets are applied to
  // that string.
  const std::string shown = EditShownText(h);
  const EditState e = Ui().edits.count(h) ? Ui().edits[h] : EditState{};
  const bool focused = GetFocus() == h;
  if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  // Centres the line: 16-pixel text in a client area of 24 starts at 4. Text taller than the area
  // starts at 0 so that its top is not cut.
  const int y = std::max(0, (rc.bottom - tm.tmHeight) / 2);
  const int x0 = 2;
  TextOut(dc, x0, y, shown.c_str(), static_cast<int>(shown.size()));
  // A selection may run backwards, so the ends are put in order before drawing.
  const int a = std::min(e.sel_start, e.sel_end), b = std::max(e.sel_start, e.sel_end);
  // Gives the x position of character n by measuring the n characters before it; an offset past
  // the end is taken as the end.
  auto at = [&](int n) {
    return x0 + LOWORD(GetTextExtent(dc, shown.c_str(), std::min<int>(n, static_cast<int>(shown.size()))));
  };
  // The whole text is already on the DC; the selected part is drawn over it in the highlight
  // colours. Without a selection a bar one pixel wide stands as the caret. Neither shows without
  // the focus.
  if (focused && b > a) {
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    TextOut(dc, at(a), y, shown.c_str() + a, b - a);
  } else if (focused) {
    const int cx = at(e.sel_end);
    RECT caret;
    SetRect(&caret, cx, y, cx + 1, y + tm.tmHeight);
    FillRect(dc, &caret, SysColorBrush(COLOR_WINDOWTEXT));
  }
  if (old_font) SelectObject(dc, old_font);
}

// Rows of strings from `first`, the selected ones highlighted, the others in the DC's colours
// as WM_CTLCOLOR left them.
void PaintRows(HWND h, HDC dc, const RECT& area, const std::vector<ListItem>& items, int first, int cur, bool multi,
               bool focused) {
  // Both colours are saved first because a selected row overwrites them on the DC, and the next
  // plain row must get the parent's choice back.
  const COLORREF text = IsWindowEnabled(h) ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
  const COLORREF back = GetBkColor(dc);
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  const int row = std::max<int>(1, tm.tmHeight);
  int y = area.top;
  // Draws until the area is full, so a last row that fits only in part is still drawn. A negative
  // `first` counts as 0.
  for (int i = std::max(0, first); i < static_cast<int>(items.size()) && y < area.bottom; ++i, y += row) {
    // Multiple lists go by the item's flag and may highlight several rows; otherwise the single
    // index decides, and -1 matches none.
    const bool sel = multi ? items[static_cast<size_t>(i)].selected : i == cur;
    RECT r;
    SetRect(&r, area.left, y, area.right, y + row);
    if (sel) {
      FillRect(dc, &r, SysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    } else {
      SetTextColor(dc, text);
      SetBkColor(dc, back);
    }
    const std::string& t = items[static_cast<size_t>(i)].text;
    ExtTextOut(dc, r.left + 2, y, ETO_CLIPPED, &r, t.c_str(), static_cast<UINT>(t.size()), nullptr);
    // The focus rectangle marks cur, which in a multiple list is the caret and may lie on a row
    // that is not selected.
    if (focused && i == cur) DrawFocusRect(dc, &r);
  }
}

void PaintList(HWND h, HDC dc, const RECT& rc) {
  const HBRUSH brush = CtlColor(h, dc, CTLCOLOR_LISTBOX);
  FillRect(dc, &rc, brush);
  const HGDIOBJ old_font = FontOf(h) ? SelectObject(dc, FontOf(h)) : 0;
  const ListState& l = Ui().lists[h];
  PaintRows(h, dc, rc, l.items, l.top, l.cur, (CtlStyle(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0,
            GetFocus() == h);
  if (old_font) SelectObject(dc, old_font);
}

void PaintCombo(HWND h, HDC dc, const RECT& rc) {
  const HBRUSH brush = CtlColor(h, dc, CTLCOLOR_EDIT);
  const HGDIOBJ old_font = FontOf(h) ? SelectObject(dc, FontOf(h)) : 0;
  const ComboState& c = Ui().combos[h];
  const DWORD kind = CtlStyle(h) & 3;
  const int field = ListRowHeight(h) + 4;
  RECT f;
  // The field's height must agree with FieldHeight in the combo's window procedure, which places
  // the edit and the arrow by the same row height plus 4.
  SetRect(&f, rc.left, rc.top, rc.right, std::min<int>(rc.bottom, rc.top + field));
  FillRect(dc, &f, brush);
  FrameRect(dc, &f, SysColorBrush(COLOR_WINDOWFRAME));
  if (kind != CBS_SIMPLE) {
    RECT arrow;
    // The arrow is a square as wide as the field is high, the same width the edit leaves free, and
    // it looks pressed while the list is dropped.
    SetRect(&arrow, f.right - field, f.top, f.right, f.bottom);
    DrawButtonFace(dc, &arrow, c.dropped, false);
    const int cx = (arrow.left + arrow.right) / 2, cy = (arrow.top + arrow.bottom) / 2;
    POINT tri[3] = {MakePoint(cx - 3, cy - 1), MakePoint(cx + 4, cy - 1), MakePoint(cx, cy + 3)};
    const HGDIOBJ ob = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    Polygon(dc, tri, 3);
    SelectObject(dc, ob);
    // The text area now ends where the arrow begins.
    f.right = arrow.left;
  }
  // Only this kind draws its text here, from the copy that ShowSelection keeps; the other two have
  // a child edit that paints itself.
  if (kind == CBS_DROPDOWNLIST) {
    RECT t = f;
    InflateRect(&t, -2, -2);
    if (GetFocus() == h) {
      FillRect(dc, &t, SysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      // Keeps the text's background from covering the highlight with the DC's own colour.
      SetBkMode(dc, TRANSPARENT);
    }
    DrawText(dc, c.text.c_str(), -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  if (kind == CBS_SIMPLE) {
    // The list part asks for its colours as a list box does (the combo in the low word).
    RECT list;
    SetRect(&list, rc.left, f.bottom, rc.right, rc.bottom);
    const HBRUSH list_brush = CtlColor(h, dc, CTLCOLOR_LISTBOX);
    FillRect(dc, &list, list_brush);
    FrameRect(dc, &list, SysColorBrush(COLOR_WINDOWFRAME));
    // Moves the rows inside the frame just drawn, so a highlighted row does not paint over it.
    InflateRect(&list, -1, -1);
    PaintRows(h, dc, list, c.items, 0, c.cur, false, false);
  }
  if (old_font) SelectObject(dc, old_font);
}

void PaintScroll(HWND h, HDC dc, const RECT& rc) {
  const HBRUSH brush = CtlColor(h, dc, CTLCOLOR_SCROLLBAR);
  // A bar with no stored state is drawn from default values, and looking with count() first avoids
  // creating an entry while painting.
  const ScrollState s = Ui().scrolls.count(h) ? Ui().scrolls[h] : ScrollState{};
  ScrollBarState st;
  st.min = s.min;
  st.max = s.max;
  st.pos = s.pos;
  st.enabled = IsWindowEnabled(h) != 0;
  st.shaft = brush;
  DrawScrollBar(dc, &rc, (CtlStyle(h) & SBS_VERT) != 0, st);
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

void PaintComboList(HWND list, HWND combo) {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(list, &ps);
  RECT rc;
  GetClientRect(list, &rc);
  // The rows ask for their colours as a list box does, the combo in the low word.
  const HBRUSH brush = CtlColor(combo, dc, CTLCOLOR_LISTBOX);
  FillRect(dc, &rc, brush);
  // Font, colours and items all come from the combo; the pop-up supplies just the DC and the area
  // to fill.
  const HGDIOBJ old_font = FontOf(combo) ? SelectObject(dc, FontOf(combo)) : 0;
  const ComboState& c = Ui().combos[combo];
  // The rows start at c.top, the same value the combo uses to turn a press into an item, so what
  // is drawn and what is chosen agree.
  PaintRows(combo, dc, rc, c.items, c.top, c.cur, false, false);
  if (old_font) SelectObject(dc, old_font);
  EndPaint(list, &ps);
}

void RepaintControl(HWND h) {
  // The check allows a call after a notification whose handler may have destroyed the window.
  if (IsWindow(h)) InvalidateRect(h, nullptr, TRUE);
}

// The class name picks the routine. BeginPaint and EndPaint frame every case, so a class that
// matches none is still validated.
void PaintControl(HWND h) {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(h, &ps);
  RECT rc;
  GetClientRect(h, &rc);
  const std::string cls = ClassUpper(h);
  if (cls == "BUTTON") PaintButton(h, dc, rc);
  else if (cls == "STATIC") PaintStatic(h, dc, rc);
  else if (cls == "EDIT") PaintEdit(h, dc, rc);
  else if (cls == "LISTBOX") PaintList(h, dc, rc);
  else if (cls == "COMBOBOX") PaintCombo(h, dc, rc);
  else if (cls == "SCROLLBAR") PaintScroll(h, dc, rc);
  EndPaint(h, &ps);
}

void OwnerDrawNow(HWND h, UINT action) {
  Window* w = FindWindowRec(h);
  // Without a parent there is no one to draw the button.
  if (!w || !w->parent) return;
  const ButtonState b = Ui().buttons.count(h) ? Ui().buttons[h] : ButtonState{};
  // Takes its own DC instead of the one from BeginPaint, so it can also be called outside
  // WM_PAINT.
  const HDC dc = GetDC(h);
  RECT rc;
  GetClientRect(h, &rc);
  DRAWITEMSTRUCT dis;
  dis.CtlType = ODT_BUTTON;
  dis.CtlID = w->menu_or_id;
  dis.itemID = 0;
  dis.itemAction = action;
  // The bits combine: a button that is pushed and has the focus gives ODS_SELECTED with ODS_FOCUS.
  dis.itemState = static_cast<UINT>((b.pushed ? ODS_SELECTED : 0) | (IsWindowEnabled(h) ? 0 : ODS_DISABLED) |
                                    (b.focused ? ODS_FOCUS : 0));
  dis.hwndItem = h;
  dis.hDC = dc;
  dis.rcItem[0] = rc.left;
  dis.rcItem[1] = rc.top;
  dis.rcItem[2] = rc.right;
  dis.rcItem[3] = rc.bottom;
  // SendMessage returns after the parent has finished drawing, so the structure on the stack and
  // the DC stay valid for as long as they are needed; the DC is released afterwards.
  SendMessage(w->parent, WM_DRAWITEM, w->menu_or_id, static_cast<LPARAM>(FarPtrFrom(&dis)));
  ReleaseDC(h, dc);
}

void RedrawWindowBar(HWND h) {
  if (FindWindowRec(h)) {
    PaintOf(h).nc_dirty = true;
    RedrawMenuBar(h);   // redraws the non-client area, the bars with it
  }
}

int ListRowHeight(HWND h) {
  const HDC dc = GetDC(0);
  // Measured on a screen DC, so it works outside painting. The old font goes back before the DC is
  // released, and the result is at least 1, which lets callers divide by it.
  const HGDIOBJ old = SelectObject(dc, FontOf(h) ? FontOf(h) : GetStockObject(SYSTEM_FONT));
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(0, dc);
  return std::max<int>(1, tm.tmHeight);
}

int ListRows(HWND h) {
  RECT rc;
  GetClientRect(h, &rc);
  // Counts whole rows only: 100 pixels with 16-pixel rows give 6. A window lower than one row
  // still counts as 1, so paging and scrolling have a row to work with.
  return std::max(1, rc.bottom / ListRowHeight(h));
}

void DumpControl(HWND h, std::vector<std::string>* lines) {
  for (const std::string& l : DescribeControl(h)) lines->push_back(l);
}

}  // namespace win::internal

namespace win {

// The first line gives the control's id, kind and state; list boxes and combos add one line per
// item, with a star on the selected ones. An unknown handle gives an empty result.
std::vector<std::string> DescribeControl(HWND h) {
  using namespace internal;
  std::vector<std::string> out;
  Window* w = FindWindowRec(h);
  if (!w) return out;
  const std::string cls = ClassUpper(h);
  const std::string id = "id " + std::to_string(w->menu_or_id);
  const DWORD st = w->style;
  if (cls == "BUTTON") {
    // Indexed by the button's type value, so the order must follow the BS_ constants; the 16
    // entries cover every value the four-bit mask lets through.
    static constexpr const char* kKinds[] = {"push", "default push", "check box", "auto check box", "radio",
                                             "3-state", "auto 3-state", "group box", "user", "auto radio",
                                             "kind 10", "owner-draw", "kind 12", "kind 13", "kind 14", "kind 15"};
    std::string l = id + " button " + kKinds[st & BS_TYPEMASK] + " " + Quoted(TextOf(h));
    const ButtonState b = Ui().buttons.count(h) ? Ui().buttons[h] : ButtonState{};
    if (b.check == 1) l += " checked";
    if (b.check == 2) l += " indeterminate";
    if (b.pushed) l += " pushed";
    out.push_back(l);
  } else if (cls == "STATIC") {
    const DWORD k = st & SS_TYPEMASK;
    std::string l = id + " static ";
    if (k == SS_ICON) l += "icon " + Quoted(IconName(Ui().statics.count(h) ? Ui().statics[h].icon : 0));
    else if (k >= SS_BLACKRECT && k <= SS_WHITEFRAME) l += "frame " + std::to_string(k);
    else l += Quoted(TextOf(h));
    out.push_back(l);
  } else if (cls == "EDIT") {
    const EditState e = Ui().edits.count(h) ? Ui().edits[h] : EditState{};
    // The selection is written smaller end first, whichever way it was made.
    std::string l = id + " edit " + Quoted(EditShownText(h)) + " sel " + std::to_string(std::min(e.sel_start, e.sel_end)) +
                    "-" + std::to_string(std::max(e.sel_start, e.sel_end));
    if (e.modified) l += " modified";
    out.push_back(l);
  } else if (cls == "LISTBOX") {
    const ListState& l = Ui().lists[h];
    const bool multi = (st & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
    out.push_back(id + " listbox " + std::to_string(l.items.size()) + " items, selection " +
                  std::to_string(l.cur) + ", top " + std::to_string(l.top));
    // At most 50 strings are listed and the rest are counted: a list of 60 ends with "... 10
    // more".
    const size_t shown = std::min<size_t>(l.items.size(), 50);
    for (size_t i = 0; i < shown; ++i) {
      const bool sel = multi ? l.items[i].selected : static_cast<int>(i) == l.cur;
      out.push_back(std::string(sel ? "  * " : "    ") + Quoted(l.items[i].text));
    }
    if (shown < l.items.size()) out.push_back("    ... " + std::to_string(l.items.size() - shown) + " more");
  } else if (cls == "COMBOBOX") {
    const ComboState& c = Ui().combos[h];
    // With a child edit the text is read from that window, as c.text is kept up to date only for a
    // combo without one.
    std::string t = c.edit ? TextOf(c.edit) : c.text;
    out.push_back(id + " combobox " + Quoted(t) + " " + std::to_string(c.items.size()) + " items, selection " +
                  std::to_string(c.cur) + (c.dropped ? ", dropped" : ""));
    for (size_t i = 0; i < std::min<size_t>(c.items.size(), 50); ++i) {
      out.push_back(std::string(static_cast<int>(i) == c.cur ? "  * " : "    ") + Quoted(c.items[i].text));
    }
  } else if (cls == "SCROLLBAR") {
    const ScrollState s = Ui().scrolls.count(h) ? Ui().scrolls[h] : ScrollState{};
    out.push_back(id + " scrollbar " + std::to_string(s.min) + ".." + std::to_string(s.max) + " at " +
                  std::to_string(s.pos));
  }
  return out;
}

}  // namespace win
