// The task window's children and what every window uses: the tool bar across the top, the
// three-pane status bar across the bottom, the workspace window between them (the parent of
// every top-level window of the console), placing new windows, the activity counters, the
// start-up picture, the message boxes, the clipboard text and the allocator's resize.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

constexpr int GUI_kToolSlots = 11;
struct GUI_tToolSlot {
  int icon;                          // 0: a gap
  int command;
  const char* label;
};
const GUI_tToolSlot* GUI_ToolTable();

// --- Bars and the workspace -----------------------------------------------------------------------
bool GUI_CreateToolBar();
void GUI_DestroyToolBar();
bool GUI_CreateStatusBar();
void GUI_DestroyStatusBar();
xvt::WINDOW GUI_ToolBar();
xvt::WINDOW GUI_StatusBar();
xvt::WINDOW GUI_Workspace();
xvt::WINDOW GUI_DocumentParent();    // the workspace, or the task window without one
bool GUI_CreateWorkspace();
void GUI_LayoutTaskWindow();         // status bar, tool bar, workspace, maximized windows
void GUI_LayoutWorkspace();
xvt::Rect GUI_WorkspaceRect();       // the workspace's outer rectangle in the task's client area

// Status panes: 0 message, 1 second, 2 third. Null clears.
void GUI_SetStatusText(const char* text);
void GUI_SetStatusPane(int pane, const char* text);
const char* GUI_StatusPaneText(int pane);
void GUI_UpdateStatusPanes();        // the layout for the current operation (1, 2 or 3 panes)
int GUI_StatusPaneCount();

// The tool bar's first-letter keys: true when a button took the key.
bool GUI_ToolBarKey(int key, bool shift, bool control);
void GUI_RedrawStatusButton();       // the alert state changed
void GUI_ForgetToolHelp();           // the message hook: the mouse left the button
bool GUI_ToolHelpShown();
int GUI_PressedToolButton();         // -1 none

// --- Placement -----------------------------------------------------------------------------------
constexpr int GUI_kPlaceCentre = 1, GUI_kPlaceNoPaint = 2, GUI_kPlaceShowControls = 4, GUI_kPlaceFocus = 8;
void GUI_PlaceWindow(xvt::WINDOW window, xvt::COLOR background, int flags);
bool GUI_FirstWindowPlaced();

// --- Counters, totals, picture -----------------------------------------------------------------
void GUI_NoteActivity(int kind);
uint32_t GUI_ActivityCount(int kind);
void GUI_ShowSplash(const char* text);
void GUI_HideSplash();
int GUI_SplashState();               // 0 none, -1 the picture, 1 a text

// --- Message boxes -----------------------------------------------------------------------------
int GUI_MessageBox(xvt::WINDOW window, const char* text, const char* caption, unsigned style);
int GUI_InfoBox(const char* text);
int GUI_WarningBox(const char* text);
int GUI_WarningBoxFmt(const char* format, int16_t value);
int GUI_WarningBoxFmtText(const char* format, const char* text);
int GUI_MalfunctionBox(const char* text);
int GUI_ReportMalfunction(const char* format, int16_t value);
int GUI_ReportUnknownControl(int window_id, int control_id);
bool GUI_MessageBoxShown();          // a box of ours is up (keys are Windows')

// --- Clipboard, memory ---------------------------------------------------------------------------
void GUI_RefreshClipboard();
bool GUI_CopyTextToClipboard(const char* text);
const char* GUI_ClipboardText();
void* GuiRealloc(void* block, long size);
int GUI_Max(int a, int b);
// Draws `text` in the rectangle in the button colours, a line at a time (see GUI_WrapLines).
void GUI_DrawWrappedText(xvt::WINDOW window, const char* text, const xvt::Rect& rect);
// The lines of a wrapped text: as many blank-separated words as fit in `width` pixels (a word
// wider than a line is cut to fit); leading blanks of a line skipped. `measure` gives the width
// of the first n characters of a text.
std::vector<std::string> GUI_WrapLines(const char* text, int width,
                                       const std::function<int(const char* text, int n)>& measure);
int GUI_Min(int a, int b);
// One-pixel bevels just outside the given controls of a window: style 0 sunken (shadow at the
// top and left), 1 raised (highlight at the top and left). Missing controls are skipped.
void GUI_DrawControlFrames(xvt::WINDOW window, const int* ids, int count, int style);
// A progress bar: the done part (the left share `percent` of end - start of the width) in
// colour 1 with the text in colour 2, the rest the other way round; the text is "%d%%" of the
// share, or the count. A span of 0 or less counts as 100.
struct GUI_tProgress {
  std::string text;
  int done_width = 0;
};
GUI_tProgress GUI_ProgressParts(int width, long count, int percent, int start, int end, bool as_percent);
void GUI_DrawProgressBar(xvt::WINDOW window, const xvt::Rect& rect, long count, int percent, int start, int end,
                         bool as_percent, xvt::COLOR colour1, xvt::COLOR colour2);

// --- Colours ----------------------------------------------------------------------------------
xvt::COLOR GUI_SysColor(int index);

void GUI_BarsReset();                // the program's end

KV_PROGRAM_END
