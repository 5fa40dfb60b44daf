// The screen: its configuration, the framebuffer and its colours, screenshots, and the
// structural dump of the window tree.
#include <cstdio>

#include "platform/gfx/png.h"
#include "platform/win16/gdi_internal.h"

namespace win {
namespace {

// Holds one lazily created screen per thread and turns its pixels into images and its windows into
// text. An emptied framebuffer is the signal to start over: configuring or resetting clears it,
// and the next access allocates it at the configured size, filled with the desktop colour. Images
// are copied from that framebuffer on request, after a first redraw if a session exists. The text
// dump walks the window tree and lets other modules add lines through hooks, which may run window
// code while the walk is under way.
struct ScreenState {
  ScreenConfig config;
  internal::Framebuffer fb;
  gfx::Image image;
  bool drawn = false;
  DumpLinesFn control_dump = nullptr;
  DumpLinesFn menu_dump = nullptr;
  DumpTextFn cursor_dump = nullptr;
  HWND (*capture_dump)() = nullptr;
};

thread_local std::unique_ptr<ScreenState> t_screen;

ScreenState& St() {
  if (!t_screen) t_screen = std::make_unique<ScreenState>();
  return *t_screen;
}

// The order differs from the digits of PictureSpec (entry 1 here is dark red, digit 1 is blue), so
// the indexes are not interchangeable. In Quantize the order decides ties.
constexpr COLORREF kVga[16] = {
    RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
    RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};

}  // namespace

namespace internal {

// Keeps the configuration and the hooks. A thread that has no state yet is left without one.
void ResetScreen() {
  if (!t_screen) return;
  // Hooks belong to the modules that set them; the picture and its size start again.
  t_screen->fb = Framebuffer{};
  t_screen->drawn = false;
}

Framebuffer& Screen() {
  ScreenState& s = St();
  if (s.fb.px.empty()) {
    s.fb.width = s.config.width;
    s.fb.height = s.config.height;
    s.fb.px.assign(static_cast<size_t>(s.fb.width) * s.fb.height, Quantize(GetSysColor(COLOR_BACKGROUND)));
  }
  return s.fb;
}

COLORREF Quantize(COLORREF c) {
  c &= 0xFFFFFF;
  const int colors = St().config.colors;
  if (colors >= 256) return c;
  // The weights add up to 100, so l stays within 0..255: pure green gives 150 and turns white,
  // pure red gives 76 and turns black.
  if (colors <= 2) {
    const int l = (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100;
    return l >= 128 ? RGB(255, 255, 255) : 0;
  }
  COLORREF best = kVga[0];
  int bd = 1 << 30;
  for (COLORREF v : kVga) {
    const int dr = GetRValue(c) - GetRValue(v), dg = GetGValue(c) - GetGValue(v),
              db = GetBValue(c) - GetBValue(v);
    const int d = dr * dr + dg * dg + db * db;
    // Strictly less, so the earlier entry wins a tie: (160,160,160) is 3072 from both grays and
    // becomes (192,192,192), which comes first.
    if (d < bd) {
      bd = d;
      best = v;
    }
  }
  return best;
}

}  // namespace internal

void ConfigureScreen(const ScreenConfig& config) {
  ScreenState& s = St();
  s.config = config;
  // Any depth other than 2 or 16 becomes 256, which Quantize passes through unchanged.
  if (s.config.colors != 2 && s.config.colors != 16) s.config.colors = 256;
  s.fb = internal::Framebuffer{};
  s.drawn = false;
  if (internal::SessionOrNull()) RedrawScreen();
}

ScreenConfig CurrentScreen() { return St().config; }

const gfx::Image& ScreenImage() {
  ScreenState& s = St();
  if (!s.drawn && internal::SessionOrNull()) {
    // Set before the redraw, so that a call arriving here during it does not start another.
    s.drawn = true;
    RedrawScreen();
  }
  const internal::Framebuffer& fb = internal::Screen();
  s.image = gfx::Image(fb.width, fb.height);
  for (int y = 0; y < fb.height; ++y) {
    for (int x = 0; x < fb.width; ++x) {
      const COLORREF c = fb.px[static_cast<size_t>(y) * fb.width + x];
      s.image.Set(x, y, gfx::Rgb{GetRValue(c), GetGValue(c), GetBValue(c)});
    }
  }
  // The reference is to this thread's one image, which the next call overwrites.
  return s.image;
}

bool WriteScreenshot(const std::string& path) {
  PaintAllNow();
  return gfx::WritePng(path, ScreenImage());
}

// Passing null removes a hook: its lines are then left out, or the cursor is reported as "arrow".
void SetControlDumpHook(DumpLinesFn fn) { St().control_dump = fn; }
void SetMenuDumpHook(DumpLinesFn fn) { St().menu_dump = fn; }
void SetCursorDumpHook(DumpTextFn fn) { St().cursor_dump = fn; }
void SetCaptureDumpHook(HWND (*fn)()) { St().capture_dump = fn; }

namespace {

void DumpWindow(HWND h, int depth, std::string* out) {
  internal::Window* w = internal::FindWindowRec(h);
  if (!w) return;
  ScreenState& s = St();
  const std::string indent(static_cast<size_t>(depth) * 2, ' ');
  RECT r;
  GetWindowRect(h, &r);
  char buf[160];
  std::snprintf(buf, sizeof buf, " style=%08X rect=(%d,%d,%d,%d)", static_cast<unsigned>(w->style), r.left,
                r.top, r.right, r.bottom);
  std::string line = indent + w->class_name + " \"" + w->title + "\"" + buf;
  line += w->visible ? " visible" : " hidden";
  if (w->minimized) line += " minimized";
  if (w->maximized) line += " maximized";
  line += w->enabled ? " enabled" : " disabled";
  if (GetFocus() == h) line += " focus";
  if (GetActiveWindow() == h) line += " active";
  if (s.capture_dump && s.capture_dump() == h) line += " capture";
  *out += line + "\n";
  std::vector<std::string> extra;
  if (s.control_dump) s.control_dump(h, &extra);
  if (s.menu_dump) s.menu_dump(h, &extra);
  for (const std::string& e : extra) *out += indent + "  " + e + "\n";
  // The dumps ask the window's procedure, which may have destroyed the window meanwhile.
  w = internal::FindWindowRec(h);
  if (!w) return;
  // A copy, since the hooks run for one child may change the list. A child destroyed meanwhile is
  // no longer found and prints nothing.
  const std::vector<HWND> kids = w->children;
  for (HWND c : kids) DumpWindow(c, depth + 1, out);
}

}  // namespace

// Empty without a session. Script failures append this text to their message.
std::string StructuralDump() {
  std::string out;
  if (!internal::SessionOrNull()) return out;
  for (HWND h : TopLevelWindows()) DumpWindow(h, 0, &out);
  ScreenState& s = St();
  out += "cursor: " + (s.cursor_dump ? s.cursor_dump() : std::string("arrow")) + "\n";
  return out;
}

}  // namespace win
