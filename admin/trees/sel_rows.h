// The rows of a selection tree window: labels with the clients' state words, the widths of
// the label and file-detail columns, drawing rows (tag box, connector grooves, type icon,
// label, file details), the two scroll bars with the scroll position and scrolling, the
// placing of new tree windows, Tile and Cascade, the panes of a split window, and redrawing
// trees after a display preference changed.
//
// Coordinates: row positions are 32-bit pixel offsets from the top of the row list; a row at
// position p is drawn at client y = pane height + p - vertical position. The row area is the
// client area below the pane, less the scroll bars that show.
#pragma once

#include <cstdint>
#include <string>

#include "admin/trees/tree_node.h"
#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

// --- Labels and widths --------------------------------------------------------------------------
// The row's label (caller frees with std::free): the display text of the node's name, or
// "(unspecified)"; with states a leading blank, the client's state words in parentheses and
// a trailing blank. Null when out of memory.
char* SEL_RowLabel(const TreeNode* node, bool with_states);
// The row's level: its depth, less 1 when the window's first node has no row.
int SEL_RowLevel(const TreeWindow* record, const TreeNode* node);
// Measures the row (indentation, tag column, icon column, label with states), stores it in the
// node and returns it.
int SEL_LabelWidth(xvt::WINDOW window, TreeWindow* record, TreeNode* node);
// The four detail texts of a file row (size, date, time, attributes), each empty when not shown.
struct SEL_tFileDetails {
  std::string size, date, time, attributes;
};
SEL_tFileDetails SEL_FileDetails(const TreeWindow* record, const TreeNode* node);
// Widens the column widths by `node` and the rows after it that are deeper than `depth`; a
// null node measures every row again from zero.
void SEL_UpdateColumnWidths(xvt::WINDOW window, TreeWindow* record, TreeNode* node, int depth);

// --- Drawing --------------------------------------------------------------------------------------
// One row at client y `top`, `height` high, filled across `width`.
void SEL_DrawRow(xvt::WINDOW window, TreeWindow* record, TreeNode* node, xvt::COLOR background, xvt::COLOR text,
                 int top, int height, int width);
// The rows meeting `update` (client coordinates); null: only the row holding `position`.
// With `focus` the selected row shows the selection colours as the window's state says.
void SEL_DrawRows(xvt::WINDOW window, TreeWindow* record, const xvt::Rect* update, int32_t position, bool focus);
// The tag box of the row at client y `top`; `clip` keeps it inside the row area.
void SEL_DrawTagBox(xvt::WINDOW window, TreeWindow* record, TreeNode* node, int top, bool clip);
// The icon number of a node's tag box for the window's row height.
int SEL_TagBoxIcon(const TreeWindow* record, const TreeNode* node);
// The icon number drawn for a node's type (ShowExpand off folds the directory forms).
int SEL_TypeIcon(const TreeNode* node);

// --- Scroll bars and scrolling ---------------------------------------------------------------------
// The smallest shift s for which height >> s is at most 32,000.
int SEL_ScrollShift(int32_t total_height);
void SEL_SetupScrollBars(xvt::WINDOW window, TreeWindow* record);
void SEL_SetScrollPos(xvt::WINDOW window, TreeWindow* record, int32_t x, int32_t y);
void SEL_RedrawFrom(xvt::WINDOW window, TreeWindow* record, TreeNode* node);
void SEL_ScrollTo(xvt::WINDOW window, TreeWindow* record, int32_t x, int32_t y);
void SEL_MakeSelectionVisible(xvt::WINDOW window, TreeWindow* record);
void SEL_InvalidateClient(xvt::WINDOW window);

// --- Refresh after a display change -------------------------------------------------------------------
void SEL_RefreshTreesOfKind(int kind);
void SEL_ResortFileTrees();

// --- Window arrangement -----------------------------------------------------------------------------
// Rectangles here are outer rectangles in the parent's client coordinates (as the toolkit
// creates and moves windows); the arithmetic runs on client rectangles inside them.
void SEL_GetNewPaneRect(xvt::WINDOW parent, xvt::Rect* out);
void SEL_TileWindows();
void SEL_CascadeWindows();
xvt::WINDOW SEL_GetTopWindow(const TreeWindow* record);
// The rectangle of the left or right pane of a split window; `ratio` in ten-thousandths.
void SEL_GetSplitPaneRect(xvt::WINDOW split, const TreeWindow* left, xvt::Rect* out, bool right_pane, int ratio);

// The frame metrics the arrangement uses, and the client-rectangle arithmetic on its own.
struct SEL_tFrame {
  int border_w = 0, border_h = 0, caption_h = 0;   // a document window's frame
  int step_h = 0, step_v = 0;                      // the window steps
};
SEL_tFrame SEL_FrameMetrics();
// Window k of `count` tiled in the client rectangle `area`: its client rectangle.
xvt::Rect SEL_TileRect(const xvt::Rect& area, int count, int k, const SEL_tFrame& f);
// Window i of `count` cascaded in the client rectangle `area`: its client rectangle.
xvt::Rect SEL_CascadeRect(const xvt::Rect& area, int count, int i, const SEL_tFrame& f);

// --- Tree-pane support of the drawing layer ------------------------------------------------------
// A pane (button pane, operation window) makes its parent's tree the current tree; a split
// window's file pane when it had the focus last.
void GUI_SetCurrentTree(xvt::WINDOW window);
// A press or double click captures the mouse; the release after it releases the mouse, makes
// the pane's tree current and brings its window to the front.
void GUI_TrackPaneMouse(xvt::WINDOW window, xvt::Event* ev);
// Stretches a child window to the full width of its parent's client area.
void GUI_FitToParent(xvt::WINDOW window);

int32_t TREE_Max32(int32_t a, int32_t b);
int32_t TREE_Min32(int32_t a, int32_t b);

KV_PROGRAM_END
