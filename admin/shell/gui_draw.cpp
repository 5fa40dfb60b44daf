// Drawing, metrics and list wrappers (see gui_draw.h).
#include "admin/shell/gui_draw.h"

#include <algorithm>
#include <cstring>

#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_text.h"
#include "admin/shell/shl_state.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"
#include "platform/win16/user.h"

// Wraps the toolkit's drawing, font and list calls for callers that work in plain ints and OEM
// text. Text to be measured or drawn goes through Shown, so both see the same converted
// characters. Coordinates are narrowed to 16 bits and passed on with the vertical value first.
// Font metrics pass through GUI_ListMetricsOf to become the row sizes by which GUI_FitListHeight
// sizes a list.
KV_PROGRAM_BEGIN
namespace {

using namespace xvt;

int16_t S16(int v) { return static_cast<int16_t>(v); }

// The drawn form of an OEM text: its first `length` characters (all for a negative length).
std::string Shown(const char* text, int length) {
  // The cut comes before the conversion, so the length counts OEM characters. "Server" with 3
  // gives "Ser", with 10 the whole text; null gives an empty one.
  std::string s = text ? text : "";
  if (length >= 0 && static_cast<size_t>(length) < s.size()) s.resize(static_cast<size_t>(length));
  return GUI_ToAnsi(s);
}

}  // namespace

void GUI_GetFontMetrics(WINDOW window, int* leading, int* ascent, int* descent) {
  const FontMetrics m = GetFontMetrics(window, GetWinFont(window));
  if (leading) *leading = m.leading;
  if (ascent) *ascent = m.ascent;
  if (descent) *descent = m.descent;
}

// Leading counts towards the line height but not towards the choice of step. Leading 2, ascent 13
// and descent 3 give a line height of 18, a row height of 12, and, for height 16, step 24 and
// margin 3.
GUI_tListMetrics GUI_ListMetricsOf(int leading, int ascent, int descent) {
  GUI_tListMetrics m;
  m.line_height = leading + ascent + descent;
  m.row_height = std::max(8, m.line_height * 2 / 3);
  const int height = ascent + descent;
  if (height >= 17) {
    m.row_step = 29, m.margin = 4;
  } else if (height == 16) {
    m.row_step = 24, m.margin = 3;
  } else {
    m.row_step = 19, m.margin = 2;
  }
  return m;
}

GUI_tListMetrics GUI_ListMetrics() {
  int leading = 0, ascent = 0, descent = 0;
  GUI_GetFontMetrics(SHL_State()->task, &leading, &ascent, &descent);
  return GUI_ListMetricsOf(leading, ascent, descent);
}

int GUI_GetTextExtent(WINDOW window, const char* text, int length) {
  return TextWidth(window, Shown(text, length));
}

void GUI_DrawTextAt(WINDOW window, int x, int y, const char* text, int length, COLOR colour) {
  // Shown has already cut the text, so the toolkit gets -1 for an ordinary length. A length of -2
  // is a special value that must reach the toolkit unchanged, with the text left whole.
  DrawTextAt(window, Pnt{S16(y), S16(x)}, Shown(text, length == -2 ? -1 : length), length == -2 ? -2 : -1, colour);
}

void GUI_FillRect(WINDOW window, int left, int top, int right, int bottom, COLOR colour) {
  DrawFilledRect(window, Rect{S16(top), S16(left), S16(bottom), S16(right)}, colour);
}

void GUI_FillRct(WINDOW window, const Rect& rect, COLOR colour) { DrawFilledRect(window, rect, colour); }

void GUI_PaintBackground(WINDOW window, COLOR colour) { FillClient(window, colour); }

void GUI_DrawFrame(WINDOW window, const Rect& rect) { DrawFrame(window, rect, GUI_SysColor(win::COLOR_WINDOWFRAME)); }

void GUI_DrawLine(WINDOW window, int x1, int y1, int x2, int y2, COLOR colour) {
  DrawLine(window, Pnt{S16(y1), S16(x1)}, Pnt{S16(y2), S16(x2)}, colour);
}

void GUI_DrawPolyline(WINDOW window, const Pnt* points, int count, COLOR colour) {
  // A line needs at least two points, and the polygon below at least three; with fewer, nothing is
  // drawn.
  if (points != nullptr && count > 1) DrawPolyline(window, points, count, colour);
}

void GUI_FillPolygon(WINDOW window, const Pnt* points, int count, COLOR colour) {
  if (points != nullptr && count > 2) DrawPolygon(window, points, count, colour);
}

void GUI_DrawIcon(WINDOW window, int x, int y, int index) {
  if (index > 0) DrawIconAt(window, Pnt{S16(y), S16(x)}, index);
}

void GUI_InvalidateRect(WINDOW window, const Rect* rect) { Invalidate(window, rect); }
void GUI_UpdateWindow(WINDOW window) { UpdateNow(window); }
void GUI_CaptureMouse(WINDOW window) { win::SetCapture(NativeHandle(window)); }
void GUI_ReleaseMouse() {
  if (win::GetCapture() != 0) win::ReleaseCapture();
}
void GUI_SetClipRect(WINDOW window, const Rect* rect) { SetClip(window, rect); }

// The match is exact and case-sensitive, and the first of several equal entries wins.
int GUI_FindListText(WINDOW list, const char* text) {
  if (list == 0 || text == nullptr) return -1;
  const int n = ListCount(list);
  for (int i = 0; i < n; ++i) {
    char item[257];
    GUI_ListGetItem(list, i, item, sizeof item, false);
    if (std::strcmp(item, text) == 0) return i;
  }
  return -1;
}

bool GUI_SelectListText(WINDOW control, const char* text) {
  if (control == 0 || text == nullptr) return false;
  // A combo box with an edit field takes the text without a search, so the result is true even
  // when no entry matches. Other lists need an existing entry.
  if (GetType(control) == WC_LISTEDIT) {
    ListSetEditText(control, GUI_IsOemControl(control) ? std::string(text) : GUI_ToAnsi(text));
    return true;
  }
  const int at = GUI_FindListText(control, text);
  if (at < 0) return false;
  ListSelect(control, at, true);
  return true;
}

void GUI_FitListHeight(WINDOW window, int id) {
  const WINDOW ctl = GetControl(window, id);
  if (ctl == 0) return;
  int leading = 0, ascent = 0, descent = 0;
  GUI_GetFontMetrics(ctl, &leading, &ascent, &descent);
  const GUI_tListMetrics m = GUI_ListMetricsOf(leading, ascent, descent);
  const int n = std::min(ListCount(ctl), 15);
  Rect r = GetOuterRect(ctl);
  // Ascent 13, descent 3 and 5 entries give 24 + 3 + 5 * 19 = 122 pixels. From 15 entries on the
  // height stays at 312.
  r.bottom = S16(r.top + m.row_step + m.margin + n * (m.margin + ascent + descent));
  MoveWin(ctl, r);
}

WINDOW GUI_FocusedControl(WINDOW window) {
  const WINDOW focus = GetFocusWin();
  if (focus == 0) return 0;
  // Focus in another window's control passes both parent tests and ends as 0.
  if (GetParent(focus) == window) return focus;
  // The edit field of a combo box: the combo box is the control.
  const WINDOW combo = FromNative(win::GetParent(NativeHandle(focus)));
  if (combo != 0 && GetParent(combo) == window) return combo;
  return 0;
}

Rect GUI_GetClientRectInParent(WINDOW window) {
  const Rect c = GetClientRect(window);
  WINDOW parent = GetParent(window);
  // The workspace, not the task window, is the real parent of top-level windows, so their
  // coordinates must be relative to it.
  if (parent != 0 && parent == SHL_State()->task && GUI_Workspace() != 0) parent = GUI_Workspace();
  win::POINT a{c.left, c.top}, b{c.right, c.bottom};
  win::ClientToScreen(NativeHandle(window), &a);
  win::ClientToScreen(NativeHandle(window), &b);
  // Without a parent the corners stay in screen coordinates.
  if (parent != 0) {
    win::ScreenToClient(NativeHandle(parent), &a);
    win::ScreenToClient(NativeHandle(parent), &b);
  }
  return Rect{S16(a.y), S16(a.x), S16(b.y), S16(b.x)};
}

KV_PROGRAM_END
