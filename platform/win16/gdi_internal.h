// The hooks USER's core calls into (painting, window changes, the default window procedure)
// and what GDI's and USER's painting files share: regions, painting state, window geometry,
// the framebuffer.
#pragma once

#include <map>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "platform/win16/gdi.h"
#include "platform/win16/internal.h"

namespace win::internal {

// --- Hooks called from user.cpp -----------------------------------------------------------------
void GdiStart();                   // with the session's windows
void GdiEnd();
// A WM_PAINT for task t matching the filter (queue order: after posted messages, before
// timers). With `remove` on the task's fiber, pending non-client drawing is done first.
bool PaintMessage(Task* t, MSG* msg, HWND hwnd, UINT first, UINT last, bool remove);
// Window state changed (shown, hidden, minimized, maximized, restored, activated, retitled).
void OnWindowChanged(HWND hwnd);
// WM_GETMINMAXINFO: the system's sizes (a maximized window covers the screen with its frame
// outside it) sent to the window for its changes; FALSE when the window is gone.
bool AskMinMaxInfo(HWND hwnd, MINMAXINFO* out);
// The caption changed (activation, a new title): the frame is drawn again.
void OnCaptionChanged(HWND hwnd);
// The window is about to be destroyed: what it covered is exposed.
void OnWindowDestroying(HWND hwnd);
// The default processing of painting and non-client messages; false when not one of them.
bool GdiDefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
BOOL UpdateWindowNow(HWND hwnd);

// --- Shared inside GDI ---------------------------------------------------------------------------
// A set of disjoint rectangles.
struct Region {
  std::vector<RECT> rects;
  bool Empty() const { return rects.empty(); }
};
Region RegionOf(const RECT& r);
Region Intersect(const Region& a, const Region& b);
Region Subtract(const Region& a, const Region& b);
Region Unite(const Region& a, const Region& b);
void Offset(Region* r, int dx, int dy);
RECT Bounds(const Region& r);

// Per-window painting state.
struct PaintState {
  Region update;                   // client coordinates
  bool erase = false;
  bool nc_dirty = false;
  bool internal_paint = false;
  bool redraw_off = false;
  int icon_slot = -1;
  RECT last;                       // the screen rectangle last drawn
  RECT last_title;                 // an icon's title as last drawn (screen; empty none)
  bool last_shown = false;
};
PaintState& PaintOf(HWND hwnd);

// Screen rectangle of the window, and of its client area, as drawn now.
RECT WindowScreenRect(Window* w);
RECT ClientScreenRect(Window* w);
bool ShownOnScreen(Window* w);     // visible with every ancestor visible, not under a minimized one
// The part of the screen a window's client (or whole window) may draw on now.
Region VisibleRegion(Window* w, bool whole_window);
// Draws the non-client area (frame, caption, menu bar, scroll bars, or the icon) now.
void DrawNonClient(Window* w);
void DrawDesktop(const Region& screen_area);
// Invalidates what lies under a screen area: desktop drawn, windows' frames and clients marked.
void ExposeScreenArea(const RECT& screen_rect, HWND except);

// The screen's pixels (COLORREF, quantized to the display's colours).
struct Framebuffer {
  int width = 0, height = 0;
  std::vector<COLORREF> px;
};
Framebuffer& Screen();
COLORREF Quantize(COLORREF c);

// Paint DCs and region objects (gdi_dc.cpp, gdi_region.cpp).
HDC NewPaintDc(HWND hwnd, const Region& update);
void DropPaintDc(HDC hdc);
void DropWindowDcs(HWND hwnd);
// A region object's rectangles; null (recorded in strict mode as the call at `where`) when
// the handle names no region.
const Region* RegionObject(HRGN rgn, const std::source_location& where = std::source_location::current());
void SetRegionObject(HRGN rgn, const Region& r,
                     const std::source_location& where = std::source_location::current());
void ResetScreen();
void ResetPaint();

}  // namespace win::internal
