// Moving and sizing windows as a person does it, the default processing behind them:
//
//   WM_NCLBUTTONDOWN on the caption        -> WM_SYSCOMMAND SC_MOVE + HTCAPTION
//   on a sizing border or corner           -> WM_SYSCOMMAND SC_SIZE + 1..8 (left, right, top,
//                                             top left, top right, bottom, bottom left,
//                                             bottom right), the size box 8
//   on the minimize or maximize box        -> WM_SYSCOMMAND SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE
//   SC_MOVE, SC_SIZE                       -> the tracking loop
//
// A press on the minimize or maximize box holds the capture until the release, which chooses
// SC_MINIMIZE, SC_MAXIMIZE or (maximized) SC_RESTORE when it comes over the same box.
//
// The tracking loop holds the capture and shows an inverted outline of the window where it
// would go. With the mouse (SC_MOVE / SC_SIZE with a hit code in the low four bits) the
// outline follows the cursor and the release puts the window there. From the keyboard (the
// system menu's Move and Size) each arrow moves the cursor and the outline by 8 pixels; for
// Size the first arrow picks the edge it moves (a left or right arrow a side, an up or down
// arrow the top or bottom), a second arrow across it the corner. Enter puts the window there,
// Esc leaves it where it was. Sizing asks WM_GETMINMAXINFO first and keeps the outline within
// its tracking sizes. The window goes to its new place with SetWindowPos (WM_WINDOWPOSCHANGING,
// WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE). The message filters see the loop's messages with
// MSGF_MOVE or MSGF_SIZE. Maximized and minimized windows are neither moved nor sized.
#include <algorithm>
#include <vector>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog_internal.h"
#include "platform/win16/gdi_internal.h"

namespace win::internal {

namespace {

constexpr int kKeyStep = 8;
constexpr int kLeft = 1, kRight = 2, kTop = 4, kBottom = 8;

int EdgesOf(int code) {
  switch (code) {
    case 1: return kLeft;
    case 2: return kRight;
    case 3: return kTop;
    case 4: return kTop | kLeft;
    case 5: return kTop | kRight;
    case 6: return kBottom;
    case 7: return kBottom | kLeft;
    case 8: return kBottom | kRight;
    default: return 0;
  }
}

// The outline is drawn straight onto the screen with each pixel inverted; what it covered is
// kept so that taking it away puts those pixels back, except where something has painted over
// the outline meanwhile (the loop goes on serving paints and other tasks).
struct Under {
  size_t at;
  COLORREF was, drawn;
};

void DrawOutline(const RECT& r, std::vector<Under>* under) {
  Framebuffer& fb = Screen();
  const int t = GetSystemMetrics(SM_CXFRAME);
  auto put = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= fb.width || y >= fb.height) return;
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(fb.width) + static_cast<size_t>(x);
    const COLORREF was = fb.px[at];
    const COLORREF drawn = Quantize(~was & 0xFFFFFF);
    fb.px[at] = drawn;
    under->push_back(Under{at, was, drawn});
  };
  for (int y = r.top; y < r.bottom; ++y) {
    const bool band = y < r.top + t || y >= r.bottom - t;
    for (int x = r.left; x < r.right; ++x) {
      if (band || x < r.left + t || x >= r.right - t) put(x, y);
    }
  }
}

void TakeOutline(std::vector<Under>* under) {
  Framebuffer& fb = Screen();
  for (auto it = under->rbegin(); it != under->rend(); ++it) {
    if (it->at < fb.px.size() && fb.px[it->at] == it->drawn) fb.px[it->at] = it->was;
  }
  under->clear();
}

struct Track {
  HWND hwnd = 0;
  bool sizing = false;
  bool keyboard = false;
  int edges = 0;
  RECT start{};                     // the window rectangle, screen coordinates
  RECT now{};
  POINT origin{};                   // the cursor where tracking began
  MINMAXINFO mm{};
  bool shown = false;               // the outline is on the screen
  std::vector<Under> under;         // what it covers
};

void ShowOutline(Track* t, const RECT& r) {
  if (t->shown && r == t->now) return;
  TakeOutline(&t->under);
  t->now = r;
  DrawOutline(r, &t->under);
  t->shown = true;
}

// The outline for the cursor at `cur`.
RECT Follow(const Track& t, POINT cur) {
  const int dx = cur.x - t.origin.x, dy = cur.y - t.origin.y;
  RECT r = t.start;
  if (!t.sizing) {
    OffsetRect(&r, dx, dy);
    return r;
  }
  const int min_w = t.mm.ptMinTrackSize.x, min_h = t.mm.ptMinTrackSize.y;
  const int max_w = std::max(min_w, static_cast<int>(t.mm.ptMaxTrackSize.x));
  const int max_h = std::max(min_h, static_cast<int>(t.mm.ptMaxTrackSize.y));
  if (t.edges & kLeft) {
    const int w = std::clamp(t.start.right - t.start.left - dx, min_w, max_w);
    r.left = static_cast<int16_t>(r.right - w);
  } else if (t.edges & kRight) {
    const int w = std::clamp(t.start.right - t.start.left + dx, min_w, max_w);
    r.right = static_cast<int16_t>(r.left + w);
  }
  if (t.edges & kTop) {
    const int h = std::clamp(t.start.bottom - t.start.top - dy, min_h, max_h);
    r.top = static_cast<int16_t>(r.bottom - h);
  } else if (t.edges & kBottom) {
    const int h = std::clamp(t.start.bottom - t.start.top + dy, min_h, max_h);
    r.bottom = static_cast<int16_t>(r.top + h);
  }
  return r;
}

POINT ClampToScreen(POINT p) {
  return MakePoint(std::clamp<int>(p.x, 0, GetSystemMetrics(SM_CXSCREEN) - 1),
                   std::clamp<int>(p.y, 0, GetSystemMetrics(SM_CYSCREEN) - 1));
}

// An arrow key in keyboard tracking: for Size the first arrow along an axis picks the edge.
void Arrow(Track* t, WORD vk) {
  const bool horizontal = vk == VK_LEFT || vk == VK_RIGHT;
  POINT cur;
  GetCursorPos(&cur);
  if (t->sizing) {
    const int axis = horizontal ? (kLeft | kRight) : (kTop | kBottom);
    if (!(t->edges & axis)) {
      t->edges |= vk == VK_LEFT ? kLeft : vk == VK_RIGHT ? kRight : vk == VK_UP ? kTop : kBottom;
      // The cursor goes to the middle of the edge it now holds; tracking goes on from there.
      const RECT& r = t->now;
      if (horizontal) cur.x = (t->edges & kLeft) ? r.left : static_cast<int16_t>(r.right - 1);
      else cur.y = (t->edges & kTop) ? r.top : static_cast<int16_t>(r.bottom - 1);
      cur = ClampToScreen(cur);
      SetCursorPos(cur.x, cur.y);
      t->start = t->now;
      t->origin = cur;
      return;
    }
  }
  const int dx = vk == VK_LEFT ? -kKeyStep : vk == VK_RIGHT ? kKeyStep : 0;
  const int dy = vk == VK_UP ? -kKeyStep : vk == VK_DOWN ? kKeyStep : 0;
  cur = ClampToScreen(MakePoint(cur.x + dx, cur.y + dy));
  SetCursorPos(cur.x, cur.y);
  ShowOutline(t, Follow(*t, cur));
}

// Runs the loop; true when the window is to go to t->now.
bool RunTrack(Track* t) {
  SetCapture(t->hwnd);
  const int filter = t->sizing ? MSGF_SIZE : MSGF_MOVE;
  ShowOutline(t, t->start);
  bool accept = false, done = false;
  while (!done) {
    if (!IsWindow(t->hwnd) || GetCapture() != t->hwnd) break;
    MSG m;
    if (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      WaitMessage();
      continue;
    }
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (CallMsgFilter(&m, filter)) continue;
    switch (m.message) {
      case WM_MOUSEMOVE: {
        POINT cur = MAKEPOINT(m.lParam);
        ClientToScreen(m.hwnd, &cur);
        if (t->sizing && t->edges == 0) break;   // keyboard Size: no edge picked yet
        ShowOutline(t, Follow(*t, cur));
        break;
      }
      case WM_LBUTTONUP:
        if (!t->keyboard) accept = done = true;
        break;
      case WM_LBUTTONDOWN:
        if (t->keyboard) accept = done = true;   // a click ends keyboard tracking where it is
        break;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        switch (m.wParam) {
          case VK_RETURN: accept = done = true; break;
          case VK_ESCAPE: done = true; break;
          case VK_LEFT:
          case VK_RIGHT:
          case VK_UP:
          case VK_DOWN: Arrow(t, static_cast<WORD>(m.wParam)); break;
          default: break;
        }
        break;
      case WM_KEYUP:
      case WM_SYSKEYUP:
      case WM_CHAR:
      case WM_SYSCHAR:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP: break;
      default: DispatchMessage(&m); break;
    }
  }
  TakeOutline(&t->under);
  t->shown = false;
  if (GetCapture() == t->hwnd) ReleaseCapture();
  return accept && IsWindow(t->hwnd);
}

void MoveOrSize(HWND hwnd, WPARAM cmd) {
  Window* w = FindWindowRec(hwnd);
  if (!w || w->minimized || w->maximized || !w->visible) return;
  Track t;
  t.hwnd = hwnd;
  t.sizing = (cmd & 0xFFF0) == SC_SIZE;
  if (t.sizing && !(w->style & WS_THICKFRAME)) return;
  const int code = static_cast<int>(cmd & 0x000F);
  t.keyboard = code == 0;
  GetWindowRect(hwnd, &t.start);
  t.now = t.start;
  if (t.sizing) {
    if (!AskMinMaxInfo(hwnd, &t.mm)) return;
    t.edges = t.keyboard ? 0 : EdgesOf(code);
  }
  if (t.keyboard) {
    // The cursor goes to the caption's middle for Move and the window's middle for Size.
    const RECT& r = t.start;
    const int y = t.sizing ? (r.top + r.bottom) / 2 : r.top + GetSystemMetrics(SM_CYCAPTION) / 2 +
                                                          GetSystemMetrics(SM_CYFRAME);
    const POINT c = ClampToScreen(MakePoint((r.left + r.right) / 2, y));
    SetCursorPos(c.x, c.y);
  }
  GetCursorPos(&t.origin);
  const RECT start = t.start;
  if (!RunTrack(&t) || t.now == start) return;   // (keyboard sizing re-bases t.start as it picks edges)
  POINT at = MakePoint(t.now.left, t.now.top);
  if (Window* cw = FindWindowRec(hwnd); cw && cw->parent) ScreenToClient(cw->parent, &at);
  SetWindowPos(hwnd, 0, at.x, at.y, t.now.right - t.now.left, t.now.bottom - t.now.top,
               SWP_NOZORDER | SWP_NOACTIVATE | (t.sizing ? 0 : SWP_NOSIZE));
}

// A press on the minimize or maximize box: the box acts when the button is released over it
// (WM_SYSCOMMAND SC_MINIMIZE, SC_MAXIMIZE, or SC_RESTORE for a maximized window's box).
void TrackBox(HWND hwnd, int hit) {
  SetCapture(hwnd);
  bool over = true, done = false;
  while (!done && IsWindow(hwnd) && GetCapture() == hwnd) {
    MSG m;
    if (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      WaitMessage();
      continue;
    }
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    switch (m.message) {
      case WM_MOUSEMOVE:
      case WM_LBUTTONUP: {
        POINT p = MAKEPOINT(m.lParam);
        ClientToScreen(m.hwnd, &p);
        over = NonClientHitTest(hwnd, p) == hit;
        done = m.message == WM_LBUTTONUP;
        break;
      }
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        if (m.wParam == VK_ESCAPE) {
          over = false;
          done = true;
        }
        break;
      default:
        if (!(m.message >= WM_MOUSEMOVE && m.message <= WM_MBUTTONDBLCLK) &&
            !(m.message >= WM_KEYDOWN && m.message <= WM_SYSCHAR)) {
          DispatchMessage(&m);
        }
        break;
    }
  }
  if (GetCapture() == hwnd) ReleaseCapture();
  if (!done || !over || !IsWindow(hwnd)) return;
  const WPARAM cmd = hit == HTMINBUTTON ? SC_MINIMIZE : IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE;
  SendMessage(hwnd, WM_SYSCOMMAND, cmd, 0);
}

}  // namespace

bool MoveSizeDefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  *result = 0;
  switch (msg) {
    case WM_NCLBUTTONDOWN: {
      Window* w = FindWindowRec(hwnd);
      if (!w || w->minimized) return false;
      const int hit = static_cast<int16_t>(wp);
      if (hit == HTCAPTION) {
        SendMessage(hwnd, WM_SYSCOMMAND, SC_MOVE + HTCAPTION, lp);
        return true;
      }
      if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT) {
        SendMessage(hwnd, WM_SYSCOMMAND, static_cast<WPARAM>(SC_SIZE + (hit - HTLEFT + 1)), lp);
        return true;
      }
      if (hit == HTSIZE) {
        SendMessage(hwnd, WM_SYSCOMMAND, SC_SIZE + 8, lp);
        return true;
      }
      if ((hit == HTMINBUTTON || hit == HTMAXBUTTON) && !(w->style & WS_CHILD)) {
        TrackBox(hwnd, hit);
        return true;
      }
      return false;
    }
    case WM_SYSCOMMAND:
      if ((wp & 0xFFF0) == SC_MOVE || (wp & 0xFFF0) == SC_SIZE) {
        MoveOrSize(hwnd, wp);
        return true;
      }
      return false;
    default: return false;
  }
}

}  // namespace win::internal
