// Window scroll bars (WS_VSCROLL, WS_HSCROLL): where a window's bars lie, drawing them with the
// state the scroll module gives through its hook, and the scroll-bar drawing the ScrollBar
// control shares.
#include <algorithm>

#include "platform/win16/paint_internal.h"

namespace win {

namespace internal {

// Places and paints a window's scroll bars. DrawWindowScrollBars takes each bar's place from
// WindowScrollBarRect, skips an empty one, asks the hook for the state if one is set, and passes
// both to DrawScrollBar; without a hook a default ScrollBarState is drawn. With both styles set it
// also fills the corner square that neither bar covers.
void DrawWindowScrollBars(HDC dc, Window* w, const RECT& client) {
  const HWND h = w->handle;
  const bool vs = (ScrollStyles(w) & WS_VSCROLL) != 0, hs = (ScrollStyles(w) & WS_HSCROLL) != 0;
  for (int bar : {SB_VERT, SB_HORZ}) {
    RECT sr = WindowScrollBarRect(h, bar);
    if (IsRectEmpty(&sr)) continue;
    ScrollBarState st;
    if (Painting().scroll_state) Painting().scroll_state(h, bar, &st);
    DrawScrollBar(dc, &sr, bar == SB_VERT, st);
  }
  if (vs && hs) {
    RECT corner = MakeRect(client.right, client.bottom, client.right + GetSystemMetrics(SM_CXVSCROLL),
                           client.bottom + GetSystemMetrics(SM_CYHSCROLL));
    FillRect(dc, &corner, SysColorBrush(COLOR_BTNFACE));
  }
}

}  // namespace internal

using namespace internal;

void SetScrollBarHook(ScrollBarStateFn fn) { Painting().scroll_state = fn; }

// The bar lies just outside the client area, in window coordinates. An unknown or minimized
// window, or a missing style, gives an empty rectangle, which DrawWindowScrollBars skips.
RECT WindowScrollBarRect(HWND hwnd, int bar) {
  Window* w = FindWindowRec(hwnd);
  if (!w || w->minimized) return RECT{};
  const RECT wr = WindowScreenRect(w);
  const RECT c = ClientInWindow(w, wr.right - wr.left, wr.bottom - wr.top);
  if (bar == SB_VERT && (ScrollStyles(w) & WS_VSCROLL)) {
    return MakeRect(c.right, c.top, c.right + GetSystemMetrics(SM_CXVSCROLL), c.bottom);
  }
  if (bar == SB_HORZ && (ScrollStyles(w) & WS_HSCROLL)) {
    return MakeRect(c.left, c.bottom, c.right, c.bottom + GetSystemMetrics(SM_CYHSCROLL));
  }
  return RECT{};
}

void DrawScrollBar(HDC hdc, const RECT* rp, bool vertical, const ScrollBarState& st) {
  if (!rp || IsRectEmpty(rp)) return;
  const RECT r = *rp;
  const int len = vertical ? r.bottom - r.top : r.right - r.left;
  const int thick = vertical ? r.right - r.left : r.bottom - r.top;
  // Half the length is the limit so that the arrow boxes cannot overlap: 16 thick and 20 long
  // gives two boxes of 10.
  const int arrow = std::min(thick, len / 2);
  FillRect(hdc, &r, st.shaft ? st.shaft : SysColorBrush(COLOR_SCROLLBAR));
  FrameRect(hdc, &r, SysColorBrush(COLOR_WINDOWFRAME));
  auto box = [&](int from) {
    return vertical ? MakeRect(r.left, r.top + from, r.right, r.top + from + arrow)
                    : MakeRect(r.left + from, r.top, r.left + from + arrow, r.bottom);
  };
  const HBRUSH ink = st.enabled ? GetStockObject(BLACK_BRUSH) : SysColorBrush(COLOR_GRAYTEXT);
  for (int end = 0; end < 2; ++end) {
    RECT b = box(end == 0 ? 0 : len - arrow);
    DrawButtonFace(hdc, &b, false, false);
    const int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    // Strips 1, 3, 5 and 7 pixels wide form the triangle; the second end stacks them in reverse,
    // so its tip points the other way.
    for (int i = 0; i < 4; ++i) {
      RECT t;
      if (vertical) {
        const int yy = end == 0 ? cy - 2 + i : cy + 1 - i;
        t = MakeRect(cx - i, yy, cx + i + 1, yy + 1);
      } else {
        const int xx = end == 0 ? cx - 2 + i : cx + 1 - i;
        t = MakeRect(xx, cy - i, xx + 1, cy + i + 1);
      }
      FillRect(hdc, &t, ink);
    }
  }
  const int shaft = len - 2 * arrow - thick;
  // Returning here also keeps a zero range out of the division and reversed limits out of
  // std::clamp.
  if (!st.enabled || st.max <= st.min || shaft < 0) return;
  const int pos = std::clamp(st.pos, st.min, st.max);
  // Length 100, thickness 16 and range 0 to 100 leave a shaft of 52: pos 50 puts the thumb at 16 +
  // 26 = 42, pos 100 at 68, ending at 84 where the last arrow starts.
  const int at = arrow + static_cast<int>(static_cast<long long>(shaft) * (pos - st.min) / (st.max - st.min));
  RECT thumb = box(at);
  if (vertical) thumb.bottom = static_cast<int16_t>(thumb.top + thick);
  else thumb.right = static_cast<int16_t>(thumb.left + thick);
  DrawButtonFace(hdc, &thumb, false, false);
}

}  // namespace win
