// What USER's painting files share: the per-window painting state and the hooks of the menu
// and scroll-bar modules, the non-client layout of a window (frame, caption, menu bar, scroll
// bars, all sized from the system metrics), and the drawing of its parts. Private to
// paint.cpp, winpos.cpp, frame.cpp, menubar.cpp and winscroll.cpp.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/win16/gdi_internal.h"

namespace win::internal {

// --- Painting state -----------------------------------------------------------------------------
struct PaintAll {
  std::map<HWND, PaintState> windows;
  // PaintOf() calls so far, and their count when a look found no window with anything to paint
  // (no frame, no update region, no internal paint): polls in between find nothing either.
  uint64_t touched = 0;
  uint64_t clean_at = ~uint64_t{0};
  MenuBarItemsFn menu_items = nullptr;
  ScrollBarStateFn scroll_state = nullptr;
};
PaintAll& Painting();              // made on first use
PaintAll* PaintingOrNull();

// Whether the window waits for WM_PAINT (an update region or an internal paint, shown, drawing
// on, not an icon its class draws).
bool WantsPaint(Window* w);
// Adds a client area (client coordinates) to the window's update region and, unless it clips
// its children, to the children it covers.
void InvalidateTree(Window* w, const Region& client_area, bool erase);

// --- Layout of the non-client area --------------------------------------------------------------
RECT MakeRect(int left, int top, int right, int bottom);
bool IsChildWindow(const Window* w);
bool HasCaption(const Window* w);
int FrameWidth(const Window* w);
// The window's menu bar items when it has one (a top-level window whose menu the hook gives).
bool HasMenuBar(const Window* w, std::vector<MenuBarItem>* items);
DWORD ScrollStyles(const Window* w);   // the WS_VSCROLL and WS_HSCROLL the window draws itself
// The caption's band below the frame: SM_CYCAPTION counts the lines above and below the
// caption, and the line above is the frame's own.
int CaptionBand();
// The menu bar's band: SM_CYMENU rows, its bottom line included.
int MenuBand();
// The client rectangle in window coordinates for a window of that size.
RECT ClientInWindow(Window* w, int width, int height);

// --- Minimized windows --------------------------------------------------------------------------
// The icon's place on the desktop (screen coordinates); a slot is taken on first use.
RECT IconSlotRect(Window* w);
// The title under an icon (screen coordinates); `dc` has the icon-title font selected.
RECT IconTitleRect(HDC dc, Window* w);
constexpr UINT kIconTitleFormat = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;

// --- Document windows (docwin.cpp) -------------------------------------------------------------
// A captioned child window: it has its boxes, maximizes inside its parent, minimizes to the
// bottom of its parent's client area.
bool IsDocumentWindow(const Window* w);
// WM_GETMINMAXINFO for it: the defaults cover the parent's client area with the frame outside;
// positions are in the parent's client coordinates.
bool AskChildMinMaxInfo(HWND hwnd, MINMAXINFO* out);
// Its icon's place when minimized (screen coordinates), from the parent's client rectangle.
RECT ChildIconRect(Window* w, const RECT& parent_client);
// The title under a minimized one's icon (screen coordinates): wrapped and centred as on the
// desktop, kept inside the parent's client area; `dc` has the icon-title font selected.
RECT ChildIconTitleRect(HDC dc, Window* w);
// Draws the icon titles of `parent`'s minimized document windows into its paint DC (the
// parent's client coordinates), as the parent's painting ends.
void DrawChildIconTitles(Window* parent, HDC dc);

// --- Drawing the parts --------------------------------------------------------------------------
// The menu bar band at row `y` between `left` and `right` of a window DC.
void DrawMenuBarBand(HDC dc, Window* w, int y, int left, int right);
// The window's own scroll bars and the corner between them, beside `client` (window coordinates).
void DrawWindowScrollBars(HDC dc, Window* w, const RECT& client);

}  // namespace win::internal
