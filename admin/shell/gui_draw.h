// Drawing, metrics and list wrappers over the toolkit for the console's windows: texts go in
// the console's OEM set and are drawn or measured in ANSI; points are (vertical, horizontal)
// pairs as the toolkit takes them; rectangles include their right and bottom edges when filled.
#pragma once

#include <string>

#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

// --- Fonts and metrics -------------------------------------------------------------------------
// Leading is the internal plus the external leading.
void GUI_GetFontMetrics(xvt::WINDOW window, int* leading, int* ascent, int* descent);
struct GUI_tListMetrics {
  int line_height;                  // leading + ascent + descent
  int row_height;                   // two thirds of the line height, at least 8
  int row_step, margin;             // a list's row step and margin by the font's height
};
GUI_tListMetrics GUI_ListMetricsOf(int leading, int ascent, int descent);
GUI_tListMetrics GUI_ListMetrics();                 // the task window's font
// The width of an OEM text in the window's font; length -1 the whole text.
int GUI_GetTextExtent(xvt::WINDOW window, const char* text, int length);

// --- Drawing ---------------------------------------------------------------------------------------
// One line of OEM text, its baseline at y, transparent; length -1 the whole text, -2 the whole
// text with "&" prefixes shown as underlines.
void GUI_DrawTextAt(xvt::WINDOW window, int x, int y, const char* text, int length, xvt::COLOR colour);
void GUI_FillRect(xvt::WINDOW window, int left, int top, int right, int bottom, xvt::COLOR colour);
void GUI_FillRct(xvt::WINDOW window, const xvt::Rect& rect, xvt::COLOR colour);
void GUI_PaintBackground(xvt::WINDOW window, xvt::COLOR colour);
void GUI_DrawFrame(xvt::WINDOW window, const xvt::Rect& rect);      // the window-frame colour
void GUI_DrawLine(xvt::WINDOW window, int x1, int y1, int x2, int y2, xvt::COLOR colour);
void GUI_DrawPolyline(xvt::WINDOW window, const xvt::Pnt* points, int count, xvt::COLOR colour);
void GUI_FillPolygon(xvt::WINDOW window, const xvt::Pnt* points, int count, xvt::COLOR colour);
// An icon of the console's set by its number (1 to 208; the set's entry 0 has no number the
// toolkit draws by).
void GUI_DrawIcon(xvt::WINDOW window, int x, int y, int index);
void GUI_InvalidateRect(xvt::WINDOW window, const xvt::Rect* rect);   // null: all, no erasing
void GUI_UpdateWindow(xvt::WINDOW window);
void GUI_CaptureMouse(xvt::WINDOW window);
void GUI_ReleaseMouse();
void GUI_SetClipRect(xvt::WINDOW window, const xvt::Rect* rect);     // null removes it

// --- Lists and windows -------------------------------------------------------------------------------
// The first entry equal to an OEM text (entries read in the list's character set), or -1.
int GUI_FindListText(xvt::WINDOW list, const char* text);
// Selects the first entry equal to the text in a list or drop-down list, or sets the text of a
// combo box with an edit field; false when no entry matches.
bool GUI_SelectListText(xvt::WINDOW control, const char* text);
// A combo box made tall enough for its entries, at most 15.
void GUI_FitListHeight(xvt::WINDOW window, int id);
// The focused control of a window; inside a combo box with an edit field, the combo box. 0 none.
xvt::WINDOW GUI_FocusedControl(xvt::WINDOW window);
// A window's client rectangle in its parent's client coordinates (the workspace's for the task
// window's children).
xvt::Rect GUI_GetClientRectInParent(xvt::WINDOW window);

KV_PROGRAM_END
