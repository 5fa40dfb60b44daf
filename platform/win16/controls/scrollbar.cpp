// The "ScrollBar" class and the scroll bars of windows: 16-bit ranges and positions, and
// WM_HSCROLL / WM_VSCROLL(code, MAKELONG(pos, control)) from clicks and keys (see controls.h).
// A fixed-size thumb: the position alone decides where it is drawn.
#include <algorithm>

#include "platform/win16/controls/control_util.h"
#include "platform/win16/dialog.h"
#include "platform/win16/focus.h"
#include "platform/win16/gdi.h"

namespace win::internal {

namespace {

// SB_CTL looks in `scrolls` under the control's own handle, other codes in `window_bars` under the
// pair (window, bar). `create` has no effect for SB_CTL: a control's entry comes from its
// WM_CREATE, so null means that no such entry exists.
ScrollState* BarOf(HWND h, int bar, bool create) {
  UiState& ui = Ui();
  if (bar == SB_CTL) {
    auto it = ui.scrolls.find(h);
    if (it != ui.scrolls.end()) return &it->second;
    return nullptr;
  }
  auto key = std::make_pair(h, bar);
  auto it = ui.window_bars.find(key);
  if (it != ui.window_bars.end()) return &it->second;
  if (!create) return nullptr;
  // The upper limit of 100 matches what BarState and GetScrollRange report while no entry exists.
  ScrollState s;
  s.max = 100;
  return &(ui.window_bars[key] = s);
}

void RedrawBar(HWND h, int bar) {
  if (bar == SB_CTL) RepaintControl(h);
  else RedrawWindowBar(h);
}

// A window bar that was not set up yet reads as 0 to 100 at position 0, without an entry being
// made. A control with no entry returns false, though `out` is still filled.
bool BarState(HWND h, int bar, ScrollBarState* out) {
  const ScrollState* s = BarOf(h, bar, false);
  if (!s) {
    out->min = 0;
    out->max = 100;
    out->pos = 0;
    out->enabled = true;
    return bar != SB_CTL;
  }
  out->min = s->min;
  out->max = s->max;
  out->pos = s->pos;
  out->enabled = IsWindowEnabled(h) != 0;
  return true;
}

// Sends the scroll message of a control to its parent.
void Scroll(HWND h, WORD code, int pos) {
  Window* w = FindWindowRec(h);
  if (!w || !w->parent) return;
  const UINT msg = (w->style & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  // The handle in the high word lets the parent tell a control from its own bar. The cast keeps
  // the low 16 bits, so a position of -1 travels as 0xFFFF.
  SendMessage(w->parent, msg, code, MAKELPARAM(static_cast<WORD>(pos), h));
}

}  // namespace

bool ScrollBarHookState(HWND h, int bar, ScrollBarState* out) { return BarState(h, bar, out); }

LRESULT ScrollBarProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: Ui().scrolls[h] = ScrollState{}; Ui().scrolls[h].max = 100; return 0;
    case WM_NCDESTROY: Ui().scrolls.erase(h); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN: {
      if (!IsWindowEnabled(h)) return 0;
      RECT rc;
      GetClientRect(h, &rc);
      const bool vert = (CtlStyle(h) & SBS_VERT) != 0;
      const int along = vert ? static_cast<int16_t>(HIWORD(static_cast<DWORD>(lp)))
                             : static_cast<int16_t>(LOWORD(static_cast<DWORD>(lp)));
      const int length = vert ? rc.bottom : rc.right;
      const int arrow = vert ? rc.right : rc.bottom;   // square arrow boxes
      const ScrollState& s = Ui().scrolls[h];
      const int span = std::max(1, s.max - s.min);
      // Two arrow boxes and the thumb, itself one box long, leave the track. With length 116,
      // arrow 16, range 0 to 100 and position 50, the track is 68 and the thumb starts at 16 + 34
      // = 50: a click at 40 pages up, 50 to 65 hits the thumb, 66 to 99 pages down. The lower
      // bound of 1 on `span` prevents a division by zero when min equals max.
      const int track = std::max(1, length - 3 * arrow);
      const int thumb = arrow + (s.pos - s.min) * track / span;
      WORD code;
      if (along < arrow) code = SB_LINEUP;
      else if (along >= length - arrow) code = SB_LINEDOWN;
      else if (along < thumb) code = SB_PAGEUP;
      else if (along >= thumb + arrow) code = SB_PAGEDOWN;
      else code = SB_THUMBPOSITION;
      // The click does not move the thumb. The parent has to answer with SetScrollPos, which
      // stores the position and redraws.
      Scroll(h, code, code == SB_THUMBPOSITION ? s.pos : 0);
      Scroll(h, SB_ENDSCROLL, 0);
      return 0;
    }
    case WM_KEYDOWN: {
      // 0xFFFF marks a key without a scroll code, for which the parent gets no message.
      WORD code = 0xFFFF;
      switch (wp) {
        case VK_UP: case VK_LEFT: code = SB_LINEUP; break;
        case VK_DOWN: case VK_RIGHT: code = SB_LINEDOWN; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
        default: break;
      }
      if (code != 0xFFFF) {
        Scroll(h, code, 0);
        Scroll(h, SB_ENDSCROLL, 0);
      }
      return 0;
    }
    case WM_ENABLE: RepaintControl(h); return 0;
    case WM_PAINT: PaintControl(h); return 0;
    default: return DefWindowProc(h, msg, wp, lp);
  }
}

}  // namespace win::internal

namespace win {

using internal::BarOf;

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  internal::ScrollState* s = BarOf(hwnd, bar, true);
  if (!s || !IsWindow(hwnd)) return 0;
  const int old = s->pos;
  // std::clamp needs its low bound not above its high one, hence the inner max. In 0 to 100, a
  // position of 150 is stored as 100.
  s->pos = static_cast<int16_t>(std::clamp(pos, static_cast<int>(s->min), static_cast<int>(std::max(s->min, s->max))));
  if (redraw) internal::RedrawBar(hwnd, bar);
  return old;
}

int GetScrollPos(HWND hwnd, int bar) {
  const internal::ScrollState* s = BarOf(hwnd, bar, false);
  return s ? s->pos : 0;
}

void SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw) {
  internal::ScrollState* s = BarOf(hwnd, bar, true);
  // A span above 32767 leaves range and position as they were.
  if (!s || !IsWindow(hwnd) || max - min > 32767) return;
  s->min = static_cast<int16_t>(min);
  s->max = static_cast<int16_t>(max);
  // The old position is pulled into the new range: 80 becomes 50 when the range shrinks to 0 to
  // 50.
  s->pos = static_cast<int16_t>(std::clamp(static_cast<int>(s->pos), min, std::max(min, max)));
  if (redraw) internal::RedrawBar(hwnd, bar);
}

void GetScrollRange(HWND hwnd, int bar, int* min, int* max) {
  const internal::ScrollState* s = BarOf(hwnd, bar, false);
  if (min) *min = s ? s->min : 0;
  if (max) *max = s ? s->max : (bar == SB_CTL ? 0 : 100);
}

void ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  internal::Window* w = internal::FindWindowRec(hwnd);
  if (!w) return;
  if (bar == SB_CTL) {
    ShowWindow(hwnd, show ? SW_SHOWNA : SW_HIDE);
    return;
  }
  // Only the style bit changes, so the bar's range and position survive being hidden and shown
  // again.
  const DWORD flag = bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
  w->style = show ? (w->style | flag) : (w->style & ~flag);
  internal::RedrawWindowBar(hwnd);
}

}  // namespace win
