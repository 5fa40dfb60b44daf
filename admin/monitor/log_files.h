// Log files: the Logs window (560), the list of the Tape Server's job logs refreshed every 5
// seconds, and the log viewer (a document window with its tool bar, 559) that shows one log at
// a time. The text of a log never comes over whole: the server opens the log under a handle
// and hands out pages of lines; the viewer holds only the lines it shows, and Save As and Print
// walk the log a page at a time. A viewer opened on a running job's log polls it for growth.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/util/lst.h"
#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

constexpr int LOG_kLogsWindow = 560, LOG_kViewerToolbar = 559;
constexpr int LOG_kNameSize = 32;        // a job's name: at most 32 characters, zero-padded
constexpr int LOG_kLineWidth = 132;      // a line's slot asked of the server
constexpr int LOG_kLogsTimerMs = 5000, LOG_kViewerTimerMs = 2000;
constexpr uint32_t LOG_kHelpContext = 49242;

// Controls of window 560.
constexpr int LOG_kView = 1, LOG_kSaveAs = 2, LOG_kDelete = 3, LOG_kPrint = 4, LOG_kClose = 5, LOG_kList = 6;
// Controls of the tool bar 559.
constexpr int LOG_kBarSaveAs = 1, LOG_kBarPrint = 2, LOG_kBarDelete = 3, LOG_kBarClose = 4;

// Operation titles of the failure reports.
constexpr int LOG_kTitleNotCreated = 70, LOG_kTitleNotDestroyed = 71, LOG_kTitleNotRead = 72,
              LOG_kTitleNotPrinted = 73, LOG_kTitleListNotInitialized = 74, LOG_kTitleListNotRetrieved = 75;

// Scroll directions and actions of LOG_Scroll.
constexpr int LOG_kHorizontal = 0, LOG_kVertical = 1;
constexpr int LOG_kLineUp = 1, LOG_kLineDown = 2, LOG_kPageUp = 3, LOG_kPageDown = 4, LOG_kThumb = 5,
              LOG_kThumbTrack = 6;

// How an open log's lines are laid out; made when the log is opened, freed when it closes.
struct LogTextLayout {
  uint32_t line_total = 0;          // lines of the log (the server's first statistic)
  uint32_t second_statistic = 0;    // the server's second statistic; kept, not used
  int16_t scroll_shift = 0;         // the vertical bar counts in units of 2^shift lines
  int16_t line_height = 0;          // leading + ascent + descent of the log font
  int32_t lines_per_page = 0;       // whole lines that fit the text area
  int16_t line_width = 0;           // a line's slot in a block of lines (the server's answer)
  int16_t page_width = 0;           // 132 character widths, in pixels
  uint32_t top_line = 0;            // first line shown (lines count from 0)
  int16_t horizontal_offset = 0;    // pixels the text is shifted to the left
  xvt::FONT font = 0;               // family 1, style 1, 10 points
  xvt::PRINT_RCD* print_record = nullptr;   // the default printer's, or null
};

// One log that is open, or about to be, for a view, a save or a print. Whoever starts the
// action allocates it (LOG_NewLogFileData) and fills the id, the name and the live flag; from
// its create event on a viewer owns it and frees it when it is destroyed; a save or a print
// frees it when its command ends.
struct LogFileData {
  LogTextLayout* layout = nullptr;
  uint32_t log_id = 0;                 // the job id of its summary line
  char name[LOG_kNameSize] = {};       // not NUL-terminated when 32 characters long
  uint32_t handle = 0;                 // the server's handle; 0 when not open
  char* lines = nullptr;               // the block last read for the viewer
  int16_t line_count = 0;              // lines in that block
  xvt::WINDOW print_source = 0;        // its title is the print job's title
  char live = 0;                       // 1: a running job's log, polled for growth
  char layout_busy = 0;                // re-entry flag of the scroll set-up
  char poll_busy = 0;                  // re-entry flag of the growth poll
  int16_t text_top = 0;                // the bottom of the tool bar: where the text begins
  int16_t character_width = 6;         // (2 x line height) / 3
  int16_t horizontal_step = 48;        // 8 character widths
  int refs = 0;                        // commands waiting on the server with this data
  bool orphaned = false;               // its viewer went while a command held it
};

// A zero-filled data for the log `log_id` (name: at most 32 characters taken), or null.
LogFileData* LOG_NewLogFileData(uint32_t log_id, const char* name, bool live);
void LOG_FreeLogFileData(LogFileData* data);

// Window factory creators: 560 (data unused) and 559 (a LogFileData*, owned from here on).
uintptr_t LOG_OpenLogsWindow(uintptr_t data);
uintptr_t LOG_OpenLogViewer(uintptr_t data);

// The viewer's document window; 0 when the viewer is not open after its creation.
xvt::WINDOW LOG_CreateViewerWindow(LogFileData* data, const char* title);
// Opens the log on the server and lays it out, measured in `window`: 0 or the open's failure.
int16_t LOG_OpenLogFile(xvt::WINDOW window, LogFileData* data);
LogTextLayout* LOG_NewTextLayout();
void LOG_MeasureLines(LogFileData* data, xvt::WINDOW window);
void LOG_MeasureColumns(LogFileData* data, xvt::WINDOW window);
// Closes the server's handle and frees the lines, the print record and the layout.
void LOG_CloseLogFile(LogFileData* data);

// The smallest s >= 0 with (lines >> s) < 32,000.
int16_t LOG_ScrollShift(uint32_t lines);
// Brings the viewer's line total, position and scroll bars up to date: 1 done, 0 not.
int LOG_SetupScrolling(xvt::WINDOW viewer);
void LOG_Scroll(xvt::WINDOW viewer, int direction, int action, int position);
void LOG_DrawLines(xvt::WINDOW viewer, const xvt::Rect* update, int16_t text_top, LogFileData* data,
                   const char* block);

// Writes the whole log to a text file: the result of closing it, or 0 after a failure shown.
int16_t LOG_SaveLogFile(const xvt::FILE_SPEC* spec, LogFileData* data);
// A block of lines as a read returns it: `count` slots of `width` bytes in `bytes`, each
// line ended by a zero inside its slot (a count of 0 needs no block).
bool LOG_CheckBlock(const void* block, size_t bytes, int16_t width, int16_t count);
// The print function of the toolkit's print run (data: a LogFileData*); returns true.
bool LOG_PrintLogFile(long data);
// Draws one band of a printed page: `copy` is the print's private layout and block.
void LOG_DrawPrintLines(xvt::WINDOW print_window, const void* copy);
// Deletes a log and its job's completion sets on the server: 0 or a status.
int16_t LOG_DeleteLogFile(LogFileData* data, uint32_t log_id, int close_first);
// One refresh of the rows: 0, 2851 when the list control is missing, or the list's failure.
int16_t LOG_RefreshLogList(xvt::WINDOW window, int list_id, LST_tList* entries);

long LOG_LogsWindowEvent(xvt::WINDOW win, xvt::Event* ev);
void LOG_LogsWindowControl(xvt::WINDOW win, int control_id, xvt::Event* ev);
long LOG_ViewerEvent(xvt::WINDOW win, xvt::Event* ev);
long LOG_ViewerToolbarEvent(xvt::WINDOW win, xvt::Event* ev);
void LOG_ViewerCommand(xvt::WINDOW toolbar, int control_id);

// The open Logs window, viewer and tool bar, or 0 (for the shell and tests).
xvt::WINDOW LOG_LogsWindow();
xvt::WINDOW LOG_Viewer();
xvt::WINDOW LOG_ViewerToolbar();
LogFileData* LOG_ViewerData();

KV_PROGRAM_END
