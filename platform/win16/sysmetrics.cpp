// System colours and system metrics: the one table of the sizes the system draws with (frames,
// caption, menu bar, scroll bars, icons), and the colours with their brushes.
#include "platform/win16/gdi_private.h"
#include "platform/win16/kernel.h"
#include "platform/win16/user.h"

namespace win {

using namespace gdi;

namespace gdi {

std::array<COLORREF, kSysColorCount> DefaultSysColors() {
  return {
    RGB(192, 192, 192),   // scroll bar
    RGB(192, 192, 192),   // desktop
    RGB(0, 0, 128),       // active caption
    RGB(255, 255, 255),   // inactive caption
    RGB(255, 255, 255),   // menu
    RGB(255, 255, 255),   // window
    RGB(0, 0, 0),         // window frame
    RGB(0, 0, 0),         // menu text
    RGB(0, 0, 0),         // window text
    RGB(255, 255, 255),   // caption text
    RGB(192, 192, 192),   // active border
    RGB(192, 192, 192),   // inactive border
    RGB(255, 255, 255),   // application workspace
    RGB(0, 0, 128),       // highlight
    RGB(255, 255, 255),   // highlight text
    RGB(192, 192, 192),   // button face
    RGB(128, 128, 128),   // button shadow
    RGB(128, 128, 128),   // gray text
    RGB(0, 0, 0),         // button text
    RGB(0, 0, 0),         // inactive caption text
    RGB(255, 255, 255),   // button highlight
  };
}

}  // namespace gdi

// --- System colours ------------------------------------------------------------------------------

COLORREF GetSysColor(int index) {
  if (index < 0 || index >= kSysColorCount) return 0;
  if (index == COLOR_BTNHIGHLIGHT && internal::SessionOrNull() &&
      (CurrentSettings().version_major < 3 ||
       (CurrentSettings().version_major == 3 && CurrentSettings().version_minor < 10))) {
    return RGB(255, 255, 255);
  }
  return G().sys[static_cast<size_t>(index)];
}

void SetSysColors(int count, const int* indices, const COLORREF* colors) {
  if (!indices || !colors) return;
  Gdi& g = G();
  for (int i = 0; i < count; ++i) {
    if (indices[i] < 0 || indices[i] >= kSysColorCount) continue;
    const size_t k = static_cast<size_t>(indices[i]);
    g.sys[k] = colors[i] & 0xFFFFFF;
    if (Obj* b = LookupObj(g.sys_brush[k])) b->brush.lbColor = g.sys[k];
  }
  for (HWND h : TopLevelWindows()) SendMessage(h, WM_SYSCOLORCHANGE, 0, 0);
  RedrawScreen();
}

HBRUSH SysColorBrush(int index) {
  if (index < 0 || index >= kSysColorCount) return 0;
  Gdi& g = G();
  const size_t k = static_cast<size_t>(index);
  if (!LookupObj(g.sys_brush[k])) {
    Obj o;
    o.type = OBJ_BRUSH;
    o.stock = true;
    o.brush.lbColor = GetSysColor(index);
    g.sys_brush[k] = NewObj(std::move(o));
  }
  return g.sys_brush[k];
}
// --- System metrics ------------------------------------------------------------------------------

namespace {

// The sizes that do not follow the screen's resolution, by SM_ index (0: none).
constexpr std::array<int, SM_CYICONSPACING + 1> kMetrics = [] {
  std::array<int, SM_CYICONSPACING + 1> m{};
  m[SM_CXVSCROLL] = m[SM_CYHSCROLL] = 17;   // a scroll bar's thickness
  m[SM_CYVSCROLL] = m[SM_CXHSCROLL] = 17;   // its arrows' length
  m[SM_CYVTHUMB] = m[SM_CXHTHUMB] = 17;
  m[SM_CYCAPTION] = 20;                     // with the lines above and below the caption
  m[SM_CXBORDER] = m[SM_CYBORDER] = 1;
  m[SM_CXDLGFRAME] = m[SM_CYDLGFRAME] = 4;
  m[SM_CXICON] = m[SM_CYICON] = 32;
  m[SM_CXCURSOR] = m[SM_CYCURSOR] = 32;
  m[SM_CYMENU] = 18;                        // a one-line menu bar with its bottom line
  m[SM_MOUSEPRESENT] = 1;
  m[SM_CXMIN] = 100;
  m[SM_CYMIN] = 27;
  m[SM_CXSIZE] = m[SM_CYSIZE] = 18;         // the caption's boxes
  m[SM_CXFRAME] = m[SM_CYFRAME] = 4;        // a sizing frame
  m[SM_CXMINTRACK] = 100;
  m[SM_CYMINTRACK] = 27;
  m[SM_CXDOUBLECLK] = m[SM_CYDOUBLECLK] = 4;
  m[SM_CXICONSPACING] = 76;
  m[SM_CYICONSPACING] = 72;
  return m;
}();

}  // namespace

int GetSystemMetrics(int index) {
  const ScreenConfig sc = CurrentScreen();
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN: return sc.width;
    case SM_CYSCREEN: return sc.height;
    case SM_CYFULLSCREEN: return sc.height - kMetrics[SM_CYCAPTION];
    default:
      if (index < 0 || index >= static_cast<int>(kMetrics.size())) return 0;
      return kMetrics[static_cast<size_t>(index)];
  }
}

}  // namespace win
