// The Logs window and the log viewer (see log_files.h).
//
// The viewer and its tool bar share one LogFileData, held here (one viewer at a time). Every
// remote call lets window events through, so a command of the viewer (Save As, Print, Delete)
// holds the data while it waits: a viewer destroyed meanwhile leaves the data to the command,
// which frees it when it ends. The Logs window's entries likewise outlive a close that comes
// while a refresh waits for the server.
#include "admin/monitor/log_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "admin/monitor/jst_status.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_controls.h"
#include "admin/shell/gui_draw.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/gui_text.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/shell/tmr_ntf.h"
#include "admin/trees/sel_rows.h"
#include "common/rpc/rpc_buffer.h"
#include "common/station/pcp_station.h"
#include "platform/dos/crt/crt.h"
#include "platform/win16/dialog.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"
#include "tsiface/adm_job.h"
#include "admin/monitor/log_server.h"
#include "tsiface/adm_sets.h"
#include "tsiface/jbm_records.h"

// Lists the server's log files in one window and shows, saves, prints or deletes the chosen ones.
// Rows are job entries kept by JST_RefreshList; a row turned into LogFileData gets a server handle
// and a layout from LOG_OpenLogFile, and ReadLines then fetches blocks of fixed-width, zero-ended
// slots for the screen, the file or the printer. The order is open, measure, read, then
// LOG_CloseLogFile before LOG_FreeLogFileData. The windows find each other through the thread's
// State, whose handles are set on E_CREATE and cleared on E_DESTROY, so code that has waited for
// the server or the operator compares them again before it goes on.
KV_PROGRAM_BEGIN

using namespace xvt;

namespace {

constexpr int16_t kNoLog = 1332;              // the log is missing, or its end was passed
constexpr int16_t kEndOfCompletions = 1322;   // no completion set is left for the job
constexpr int16_t kMissingList = 2851;        // 0B23h
constexpr int16_t kMissingControl = 0x0B29;
// A 32-bit value may be shifted by at most 31 places; a shift by 32 is undefined in C++.
constexpr int kMaxShift = 31;
constexpr int kMaxPurges = 10000;             // the purge walk has no count call to bound it
constexpr int16_t kWalkNeverEnded = 0x0B00;   // no text of its own: reported as an internal error
constexpr int kLogsFrameIds[] = {11, 12, 13};
constexpr int kLogsButtonOrder[] = {LOG_kView, LOG_kDelete, LOG_kPrint, LOG_kSaveAs, LOG_kClose};

// A row of the Logs window: an entry of the job list's kind 2.
using LogRow = JST_tEntry;

// The window handles double as "is it still open" flags: a create handler stores its own window,
// the destroy handler sets the field back to 0, and a command compares the field with its window
// after each wait.
struct State {
  WINDOW logs = 0;
  LST_tList entries{};
  bool refreshing = false;        // a refresh waits for the server
  bool free_entries = false;      // the window went meanwhile: the refresh's end frees them
  bool timer_busy = false;
  FONT oem = 0;
  WINDOW viewer = 0, toolbar = 0;
  LogFileData* data = nullptr;    // the viewer's
  // Carries the data into the viewer's E_CREATE, which runs inside CreateWin. create_ran then
  // tells LOG_CreateViewerWindow whether the window took the data over or whether it must still be
  // freed there.
  LogFileData* creating = nullptr;
  bool create_ran = false;
};
// One state per thread: code running on another thread would find its own empty copy.
// LOG_PrintLogFile therefore works from the data it is handed and does not look here.
thread_local State t;

// The list is zeroed at start and is linked up on first use; a null front.next marks a list that
// LST_Init has not yet seen. Go through this function rather than t.entries.
LST_tList* Entries() {
  if (t.entries.front.next == nullptr) LST_Init(&t.entries);
  return &t.entries;
}

COLOR Sys(int index) { return GUI_SysColor(index); }

// Leaves the pointer null, so a second call on the same field does nothing. Blocks come from the
// RPC layer and must go back through RPC_Free, not GuiFree.
void FreeBlock(char** block) {
  if (*block != nullptr) RPC_Free(*block, "USER_DATA");
  *block = nullptr;
}

// Commands that wait on the server hold the data; the last one out frees it when its
// viewer has gone.
void Hold(LogFileData* d) {
  if (d != nullptr) ++d->refs;
}
// May free the data, so a caller reads d->orphaned before this call and does not touch d
// afterwards when it was set. With two holders on an orphaned viewer's data, the first Release
// only counts down to 1 and the second closes and frees.
void Release(LogFileData* d) {
  if (d == nullptr) return;
  if (--d->refs > 0 || !d->orphaned) return;
  LOG_CloseLogFile(d);
  LOG_FreeLogFileData(d);
}

// Reads `count` lines from `first` into *block: 0 and the lines read, or the failure. A
// block the reply gives is kept only when its slots hold the lines it claims (the count no
// more than asked, every slot ended inside itself).
int16_t ReadLines(LogFileData* d, uint32_t first, int16_t want, char** block, int16_t* got) {
  *got = 0;
  *block = nullptr;
  if (d->layout == nullptr) return kNoLog;
  int16_t width = d->layout->line_width;
  int16_t count = want;
  uint8_t* text = nullptr;
  // Width and count go in as the request and come back as what the reply holds, so both are
  // checked below before they are used as sizes.
  const int16_t r = LOG_SrvRead(d->handle, first, &text, &width, &count);
  if (r != 0) {
    if (text != nullptr) RPC_Free(text, "USER_DATA");
    return r;
  }
  // The text is later drawn and printed as zero-ended strings, so a slot without a zero would be
  // read past its end. Asked for 21 lines, a reply of 22 is refused, as is a count above 0 with no
  // block; a count of 0 passes with or without one.
  const bool sound = count >= 0 && count <= std::max<int16_t>(want, 0) &&
                     LOG_CheckBlock(text, count > 0 ? static_cast<size_t>(width) * static_cast<size_t>(count) : 0,
                                    width, count);
  if (!sound) {
    if (text != nullptr) RPC_Free(text, "USER_DATA");
    return kNoLog;
  }
  // Slot finds line i at i times the layout's width, so the layout must follow the width of the
  // latest block. An empty reply leaves the old width in place.
  if (count > 0) d->layout->line_width = width;
  *block = reinterpret_cast<char*>(text);
  *got = count;
  return 0;
}

// The viewer's shown lines from its top line: lines per page + 1 of them.
int16_t ReadShownLines(LogFileData* d) {
  // The old block goes before the read, so after a failure there is neither a block nor a line
  // count, and no text of the former position can be drawn by mistake.
  FreeBlock(&d->lines);
  if (d->layout == nullptr) {
    d->line_count = 0;
    return kNoLog;
  }
  // The extra line fills the strip of a line cut off at the bottom edge: 20 whole lines ask for
  // 21. A window too short for any line still asks for 1, and the upper limit keeps the count
  // within int16_t.
  const int32_t want = std::clamp<int32_t>(d->layout->lines_per_page + 1, 1, 32767);
  // Set before the wait, while lines is still null. A repaint let in by the read passes that null
  // to LOG_DrawLines, which then draws no text whatever this count says.
  d->line_count = static_cast<int16_t>(want);
  char* block = nullptr;
  int16_t got = 0;
  const int16_t r = ReadLines(d, d->layout->top_line, static_cast<int16_t>(want), &block, &got);
  if (r != 0) {
    d->line_count = 0;
    return r;
  }
  d->lines = block;
  d->line_count = got;
  return 0;
}

// Text of slot i of a block (ended inside its slot, LOG_CheckBlock).
const char* Slot(const char* block, int16_t width, int i) { return block + static_cast<size_t>(i) * static_cast<size_t>(width); }

// Writes *total only on success. The layout is optional here, but its second_statistic is
// refreshed with each successful call.
int16_t Stats(LogFileData* d, uint32_t* total) {
  uint32_t lines = 0, second = 0;
  const int16_t r = LOG_SrvStats(d->handle, &lines, &second);
  if (r != 0) return r;
  *total = lines;
  if (d->layout != nullptr) d->layout->second_statistic = second;
  return 0;
}

// The name's text: up to its first zero, at most 32 characters.
std::string NameOf(const LogFileData* d) {
  // A name that fills the whole field has no zero after it, hence the bounded length instead of a
  // plain string copy.
  return std::string(d->name, strnlen(d->name, LOG_kNameSize));
}

// The tool bar is created as a child of the viewer and goes first. Each destroy handler clears its
// own field, so t.viewer is tested only after the bar's closing has run.
void CloseViewer() {
  if (t.toolbar != 0) CloseWindow(t.toolbar);
  if (t.viewer != 0) CloseWindow(t.viewer);
}

}  // namespace

// Accepts a block only if it is exactly width times count bytes and each slot holds a zero: 3
// lines of width 80 need 240 bytes. A count of 0 is accepted even with a null block, so callers
// must not look into the block then.
bool LOG_CheckBlock(const void* block, size_t bytes, int16_t width, int16_t count) {
  if (count == 0) return true;
  if (block == nullptr || width <= 0 || count < 0) return false;
  if (static_cast<size_t>(width) * static_cast<size_t>(count) != bytes) return false;
  const auto* p = static_cast<const uint8_t*>(block);
  for (int16_t i = 0; i < count; ++i) {
    if (std::memchr(p + static_cast<size_t>(i) * static_cast<size_t>(width), 0, static_cast<size_t>(width)) == nullptr)
      return false;
  }
  return true;
}

LogFileData* LOG_NewLogFileData(uint32_t log_id, const char* name, bool live) {
  auto* d = static_cast<LogFileData*>(GuiAlloc(sizeof(LogFileData)));
  if (d == nullptr) return nullptr;
  // GuiAlloc only gives memory; the placement new sets the field defaults, so the name is
  // zero-filled and the handle, layout and lines start empty. The caller owns the result until it
  // hands it to the viewer or frees it.
  new (d) LogFileData{};
  d->log_id = log_id;
  if (name != nullptr) std::memcpy(d->name, name, strnlen(name, LOG_kNameSize));
  d->live = live ? 1 : 0;
  return d;
}

// Frees only the shown lines and the structure. The server handle, the fonts and the print record
// belong to LOG_CloseLogFile, which must run first once a log has been opened.
void LOG_FreeLogFileData(LogFileData* data) {
  if (data == nullptr) return;
  FreeBlock(&data->lines);
  GuiFree(data);
}

// --- Opening and closing a log ------------------------------------------------------------------------

LogTextLayout* LOG_NewTextLayout() {
  auto* l = static_cast<LogTextLayout*>(GuiAlloc(sizeof(LogTextLayout)));
  if (l == nullptr) return nullptr;
  new (l) LogTextLayout{};
  // The print record and the font belong to the layout and are given back in LOG_CloseLogFile. The
  // record may be null, in which case LOG_PrintLogFile does nothing.
  l->print_record = _GET_PRINT_RCD();
  l->font = FontCreate(FAMILY_SYSTEM, STYLE_BOLD, 10);
  l->line_width = LOG_kLineWidth;
  return l;
}

// Needs text_top, the height taken by the tool bar, to be set already. With leading 2, ascent 12
// and descent 3 a line is 17 high; a client bottom of 400 and text_top 30 leave 370, which is 21
// whole lines. The log's font stays selected in the window.
void LOG_MeasureLines(LogFileData* d, WINDOW window) {
  LogTextLayout* l = d->layout;
  if (l == nullptr) return;
  SetWinFont(window, l->font);
  int leading = 0, ascent = 0, descent = 0;
  GUI_GetFontMetrics(window, &leading, &ascent, &descent);
  l->line_height = static_cast<int16_t>(leading + ascent + descent);
  const Rect c = GetClientRect(window);
  l->lines_per_page = l->line_height > 0 ? (c.bottom - d->text_top) / l->line_height : 0;
}

// The character width is estimated as two thirds of the line height, not measured from text: a
// height of 17 gives 34 / 3 = 11, a horizontal step of 88, and a page width of 11 times the
// characters in a line. These figures only bound the horizontal scrolling.
void LOG_MeasureColumns(LogFileData* d, WINDOW window) {
  LogTextLayout* l = d->layout;
  if (l == nullptr) return;
  SetWinFont(window, l->font);
  int leading = 0, ascent = 0, descent = 0;
  GUI_GetFontMetrics(window, &leading, &ascent, &descent);
  d->character_width = static_cast<int16_t>((2 * (leading + ascent + descent)) / 3);
  d->horizontal_step = static_cast<int16_t>(8 * d->character_width);
  l->line_width = LOG_kLineWidth;
  l->page_width = static_cast<int16_t>(LOG_kLineWidth * d->character_width);
}

int16_t LOG_OpenLogFile(WINDOW window, LogFileData* d) {
  uint32_t handle = 0;
  if (const int16_t r = LOG_SrvOpen(d->log_id, &handle); r != 0) return r;
  // Stored before the layout is made, so that after a lack of memory the caller's LOG_CloseLogFile
  // still finds the handle and closes it. This function undoes nothing itself.
  d->handle = handle;
  d->layout = LOG_NewTextLayout();
  if (d->layout == nullptr) return ERR_kNoMemory;
  d->lines = nullptr;
  d->line_count = 0;
  d->layout_busy = 0;
  d->poll_busy = 0;
  LOG_MeasureLines(d, window);
  LOG_MeasureColumns(d, window);
  return 0;
}

// May be called on data that was opened fully, in part or not at all, and again after a first
// call, because each resource is tested and its field cleared.
void LOG_CloseLogFile(LogFileData* d) {
  if (d == nullptr) return;
  if (const uint32_t handle = d->handle; handle != 0) {
    // Cleared before the remote call: events are let through while it waits, and a second close
    // arriving then finds 0 and does not close the same handle again.
    d->handle = 0;
    LOG_SrvClose(handle);
  }
  FreeBlock(&d->lines);
  d->line_count = 0;
  if (LogTextLayout* l = d->layout) {
    // Detached before its parts are freed. Loops that test d->layout after a read, in saving and
    // printing, stop on this null.
    d->layout = nullptr;
    if (l->print_record != nullptr) _FREE_PRINT_RCD(l->print_record);
    if (l->font != 0) FontFree(l->font);
    GuiFree(l);
  }
}

// --- Scrolling -----------------------------------------------------------------------------------------

int16_t LOG_ScrollShift(uint32_t lines) {
  // Scroll bar positions are line numbers shifted right until the line count is below 32000. For
  // 100000 lines: 50000 after one step, 25000 after two, so the shift is 2; 31999 lines need no
  // shift.
  int16_t s = 0;
  while (s < kMaxShift && (lines >> s) >= 32000) ++s;
  return s;
}

// Returns 1 only when the bars were fully set, and ResizeViewer reads lines only then. layout_busy
// turns away a nested call, which could otherwise come from a size event handled during the wait
// for the statistics.
int LOG_SetupScrolling(WINDOW viewer) {
  LogFileData* d = t.data;
  if (d == nullptr || d->layout == nullptr || d->layout_busy) return 0;
  d->layout_busy = 1;
  uint32_t total = 0;
  Hold(d);
  const int16_t r = Stats(d, &total);
  // Taken while the data is still held, since Release frees it when the viewer has gone.
  const bool gone = d->orphaned;
  Release(d);
  if (gone) return 0;   // the viewer went while the statistics were read
  if (r != 0) {
    // The flag stays: this viewer's set-up is over for good.
    ERR_Report(r, LOG_kTitleNotRead);
    return 0;
  }
  LogTextLayout* l = d->layout;
  if (total != l->line_total) l->line_total = total;
  const int16_t s = LOG_ScrollShift(l->line_total);
  l->scroll_shift = s;
  const Rect c = GetClientRect(viewer);
  const int32_t w = c.right;
  const int32_t v = std::min<int32_t>(l->page_width, w);
  const int64_t p = int64_t{l->lines_per_page} + 1;
  const int64_t lt = l->line_total;
  const int64_t vis = std::min(p, lt);
  if (int64_t{l->top_line} + p >= lt) {
    LOG_Scroll(viewer, LOG_kVertical, LOG_kThumb, static_cast<int>(std::max<int64_t>(0, lt - p) >> s));
  }
  if (int32_t{l->horizontal_offset} + w >= l->page_width) {
    LOG_Scroll(viewer, LOG_kHorizontal, LOG_kThumb, std::max<int32_t>(0, l->page_width - w));
  }
  // LOG_Scroll above may have read lines from the server, and the viewer may have been closed
  // during that wait.
  if (t.data != d || d->layout == nullptr) return 0;
  _SET_SCROLL_RANGE(viewer, WC_VSCROLL, 0, static_cast<int>((lt + 1) >> s));
  _SET_SCROLL_PROPORTION(viewer, WC_VSCROLL, static_cast<int>(vis >> s));
  // The position is held to the last one that still fills the window, then shifted like the range,
  // so that bar and range stay in the same units.
  _SET_SCROLL_POS(viewer, WC_VSCROLL, static_cast<int>(std::min<int64_t>(lt - vis, l->top_line) >> s));
  _SET_SCROLL_RANGE(viewer, WC_HSCROLL, 0, l->page_width);
  _SET_SCROLL_PROPORTION(viewer, WC_HSCROLL, v);
  _SET_SCROLL_POS(viewer, WC_HSCROLL, std::min<int32_t>(l->page_width - v, l->horizontal_offset));
  d->layout_busy = 0;
  return 1;
}

void LOG_Scroll(WINDOW viewer, int direction, int action, int position) {
  LogFileData* d = t.data;
  if (d == nullptr || d->layout == nullptr) return;
  // Paints what is pending while the block and the top line still match. The scroll below moves
  // pixels already on the screen, so stale ones would be moved along and stay wrong.
  UpdateNow(viewer);
  LogTextLayout* l = d->layout;
  const uint32_t old_top = l->top_line;
  const int32_t old_offset = l->horizontal_offset;
  Rect area = GetClientRect(viewer);
  area.top = d->text_top;
  const int32_t w = area.right;
  const int32_t m = std::max<int32_t>(0, l->page_width - w);
  // The furthest top line leaves one blank line under the end: 1000 lines at 20 per page give 981,
  // which shows 981 to 999. A log shorter than the page gives at most 0 or 1, so it hardly moves.
  const int64_t big_m = std::max<int64_t>(0, int64_t{l->line_total} - l->lines_per_page + 1);
  const int s = l->scroll_shift;
  if (direction == LOG_kHorizontal) {
    int32_t off = l->horizontal_offset;
    switch (action) {
      case LOG_kLineUp: off = std::max<int32_t>(0, off - d->horizontal_step); break;
      // Moves only while there is hidden text to the right. An offset already beyond m, as after
      // widening the window, is left alone instead of jumping back.
      case LOG_kLineDown:
        if (off < m) off = std::min<int32_t>(m, off + d->horizontal_step);
        break;
      case LOG_kPageUp: off = std::max<int32_t>(0, off - w); break;
      case LOG_kPageDown: off = std::min<int32_t>(m, off + w); break;
      case LOG_kThumb:
      case LOG_kThumbTrack: off = std::clamp<int32_t>(position, 0, m); break;
      default: break;
    }
    l->horizontal_offset = static_cast<int16_t>(off);
  } else {
    int64_t top = l->top_line;
    switch (action) {
      case LOG_kLineUp: top = std::max<int64_t>(0, top - 1); break;
      case LOG_kLineDown: top = std::min<int64_t>(big_m, top + 1); break;
      case LOG_kPageUp: top = std::max<int64_t>(0, top - (l->lines_per_page - 1)); break;
      case LOG_kPageDown: top = std::min<int64_t>(big_m, top + l->lines_per_page - 1); break;
      case LOG_kThumb:
      case LOG_kThumbTrack: top = int64_t{std::max(position, 0)} << s; break;
      default: break;
    }
    l->top_line = static_cast<uint32_t>(std::clamp<int64_t>(top, 0, UINT32_MAX));
    // The new lines are read before anything moves on the screen, so the paint that follows the
    // scroll already finds the block for the new top line. A failed read is not reported here and
    // leaves no block, so no text is drawn.
    Hold(d);
    ReadShownLines(d);
    const bool gone = d->orphaned;
    Release(d);
    if (gone || t.data != d || d->layout == nullptr) return;
  }
  const int64_t dy = (int64_t{old_top} - int64_t{l->top_line}) * l->line_height;
  const int32_t dx = old_offset - l->horizontal_offset;
  if (dy == 0 && dx == 0) return;
  const int64_t tall = int64_t{area.bottom} - area.top;
  // A shift by more than the area's height already leaves none of the old text, so larger ones are
  // cut to one beyond it. The area starts at text_top, which keeps the tool bar from being
  // scrolled along.
  _WIN_SCROLL_RECT(viewer, &area, dx, static_cast<int>(std::clamp<int64_t>(dy, -tall - 1, tall + 1)));
  if (dy != 0)
    _SET_SCROLL_POS(viewer, WC_VSCROLL, static_cast<int>(std::min<int64_t>(big_m, l->top_line) >> s));
  if (dx != 0) _SET_SCROLL_POS(viewer, WC_HSCROLL, std::min<int32_t>(l->horizontal_offset, m));
}

void LOG_DrawLines(WINDOW viewer, const Rect* update, int16_t text_top, LogFileData* d, const char* block) {
  // text_top is 0 until the tool bar has been placed, so nothing is painted before the viewer
  // knows where its text begins.
  if (text_top == 0 || d == nullptr || d->layout == nullptr) return;
  GUI_PaintBackground(viewer, Sys(win::COLOR_WINDOW));
  const LogTextLayout* l = d->layout;
  SetWinFont(viewer, l->font);
  int leading = 0, ascent = 0, descent = 0;
  GUI_GetFontMetrics(viewer, &leading, &ascent, &descent);
  if (block == nullptr || l->line_height <= 0) return;
  const Rect u = update != nullptr ? *update : GetClientRect(viewer);
  int y = text_top;
  for (int i = 0; i < d->line_count && y < u.bottom; ++i, y += l->line_height) {
    // Lines wholly above the damaged part are skipped, but y still advances in the loop header.
    // The text is placed by its baseline, hence y plus the ascent.
    if (y + l->line_height <= u.top) continue;
    GUI_DrawTextAt(viewer, 2 - l->horizontal_offset, y + ascent, Slot(block, l->line_width, i), -1,
                   Sys(win::COLOR_WINDOWTEXT));
  }
}

// --- Saving, printing, deleting ---------------------------------------------------------------------------

int16_t LOG_SaveLogFile(const FILE_SPEC* spec, LogFileData* d) {
  // The directory becomes the current one, and the file is then opened by its bare name. If either
  // step fails the operator is told here and the result is 0, so 0 alone does not prove that a
  // file was written; otherwise the result is that of fclose.
  if (!_CHG_DIR(spec->dir)) {
    GUI_WarningBoxFmtText("Error changing to directory: %s", spec->dir.c_str());
    return 0;
  }
  dos::crt::FILE* f = dos::crt::fopen(spec->name.c_str(), "w+t");
  if (f == nullptr) {
    GUI_WarningBoxFmtText("Error opening file: %s", spec->name.c_str());
    return 0;
  }
  SetCursorKind(CURSOR_WAIT);
  Hold(d);
  // A page of at least one line: a window minimized (or too short for a line) still saves.
  const int32_t page = std::clamp<int32_t>(d->layout != nullptr ? d->layout->lines_per_page : 1, 1, 32767);
  // The layout and the line total are looked up again on each pass, because the reads let events
  // through in between.
  for (uint32_t n = 0; d->layout != nullptr && n < d->layout->line_total;) {
    char* block = nullptr;
    int16_t got = 0;
    const int16_t r = ReadLines(d, n, static_cast<int16_t>(page), &block, &got);
    if (r != 0) {
      // kNoLog also stands for reading past the end, so it ends the copy without a message; other
      // results are reported. The lines written so far stay in the file.
      if (r != kNoLog) ERR_Report(r, LOG_kTitleNotRead);
      break;
    }
    if (got == 0) break;
    for (int i = 0; i < got; ++i) dos::crt::fprintf(f, "%s\n", Slot(block, d->layout->line_width, i));
    FreeBlock(&block);
    n += static_cast<uint32_t>(page);
  }
  Release(d);
  SetCursorKind(CURSOR_ARROW);
  return static_cast<int16_t>(dos::crt::fclose(f));
}

namespace {

// A private copy, so that paging through the log for the printer does not move the viewer's own
// top line or offset. The font and print record in it are still the original layout's and must not
// be freed through the copy.
struct PrintCopy {
  LogTextLayout layout;
  int line_height = 0, ascent = 0;
  int32_t lines_per_page = 0;
  int printable_height = 0;
  char* block = nullptr;
  int16_t count = 0;
};

// Draws the whole page and is run once for each band the printer asks for, so it must give the
// same picture each time. Rectangle sides are 16-bit, hence the limits of 32767.
void DrawPrintLines(WINDOW pw, const PrintCopy& p) {
  const Rect all{0, 0, static_cast<int16_t>(std::min(p.printable_height, 32767)),
                 static_cast<int16_t>(std::min<AttrValue>(GetAttr(ATTR_PRINTER_WIDTH), 32767))};
  DrawFilledRect(pw, all, Sys(win::COLOR_WINDOW));
  int y = 0;
  for (int i = 0; i < p.count && y < p.printable_height; ++i, y += p.line_height)
    GUI_DrawTextAt(pw, 2, y + p.ascent, Slot(p.block, p.layout.line_width, i), -1, Sys(win::COLOR_WINDOWTEXT));
}

}  // namespace

void LOG_DrawPrintLines(WINDOW print_window, const void* copy) {
  DrawPrintLines(print_window, *static_cast<const PrintCopy*>(copy));
}

// Takes the data as a number because that is how the print thread call passes it. Returns true on
// each path, including when there is nothing to print with; a failed read is reported from in
// here.
bool LOG_PrintLogFile(long data) {
  auto* d = reinterpret_cast<LogFileData*>(data);
  if (d == nullptr || d->layout == nullptr || d->layout->print_record == nullptr) return true;
  const std::string title = d->print_source != 0 ? GetTitle(d->print_source, 512) : std::string();
  const WINDOW pw = GUI_NewPrintWindow(d->layout->print_record, title);
  if (pw == 0) return true;
  Hold(d);
  PrintCopy p;
  p.layout = *d->layout;
  p.layout.top_line = 0;
  p.layout.horizontal_offset = 0;
  // The font is measured again in the print window, because its units differ from the screen's and
  // the viewer's line height would not fit the paper.
  SetWinFont(pw, p.layout.font);
  int leading = 0, descent = 0;
  GUI_GetFontMetrics(pw, &leading, &p.ascent, &descent);
  p.line_height = leading + p.ascent + descent;
  p.printable_height = static_cast<int>(GetAttr(ATTR_PRINTER_HEIGHT));
  // A height of 3000 with lines of 50 gives 60 lines to a page. At least one line is asked for, so
  // the loop can move forward even with odd printer metrics.
  p.lines_per_page = p.line_height > 0 ? std::clamp(p.printable_height / p.line_height, 1, 32767) : 1;
  while (d->layout != nullptr && p.layout.top_line < d->layout->line_total) {
    int16_t got = 0;
    // The read goes through the viewer's data for its handle; the copy keeps the width.
    const int16_t r = ReadLines(d, p.layout.top_line, static_cast<int16_t>(p.lines_per_page), &p.block, &got);
    if (r != 0) {
      if (r != kNoLog) ERR_Report(r, LOG_kTitleNotPrinted);
      break;
    }
    p.count = got;
    // The block just read may have another width than the one copied at the start, and drawing
    // finds the slots by the copy's width.
    if (d->layout != nullptr) p.layout.line_width = d->layout->line_width;
    if (got == 0) break;
    if (!_START_PAGE(pw)) break;
    Rect band;
    while (_NEXT_BAND(pw, &band)) LOG_DrawPrintLines(pw, &p);
    if (!_FINISH_PAGE(pw)) break;
    FreeBlock(&p.block);
    p.count = 0;
    // Moves on by the lines received, not by those asked for: if 60 were wanted and 45 came, the
    // next page starts 45 lines further and nothing is left out.
    p.layout.top_line += static_cast<uint32_t>(got);
  }
  // Must come before Release, which may free the font and the print record this window was made
  // with if the viewer was closed during printing.
  _CLOSE_PRINT_WINDOW(pw);
  FreeBlock(&p.block);
  Release(d);
  return true;
}

// Destroys the log on the server, then purges the job's completion sets. The viewer passes its
// data with close_first set so that its own handle is closed before the log goes; the Logs window
// has no log open and passes null.
int16_t LOG_DeleteLogFile(LogFileData* d, uint32_t log_id, int close_first) {
  NL_tConnId* conn = SHL_ServerConn();
  if (conn == nullptr) return kNoLog;
  if (close_first && d != nullptr && d->handle != 0) {
    const uint32_t handle = d->handle;
    d->handle = 0;
    LOG_SrvClose(handle);
  }
  // A failed destroy is reported (the completion sets stay for another try).
  if (const int16_t r = LOG_SrvDestroy(log_id); r != 0) return r;
  if (log_id == 0 || log_id == UINT32_MAX) return 0;
  // Each completion set of the job is purged; a purge that fails, or a set that comes back
  // after its purge, ends the walk with a failure rather than looping.
  uint32_t last = 0;
  // The same question is asked each time, and a purged set is expected not to come back. With sets
  // 7 and 9: 7 is found and purged, then 9, and the third call answers that none is left, which is
  // the success.
  for (int step = 0; step < kMaxPurges; ++step) {
    int16_t state = 0;
    uint32_t set_id = 0;
    const int16_t r = ADM_JobCompleted(conn, 12, log_id, &state, &set_id);
    if (r == kEndOfCompletions) return 0;
    if (r != 0) return r;
    // The first pass is exempt, because last starts at 0 and a set numbered 0 would otherwise look
    // like one that came back.
    if (step > 0 && set_id == last) return kWalkNeverEnded;
    last = set_id;
    if (const uint16_t p = ADM_PurgeSet(conn, set_id); p != 0) return static_cast<int16_t>(p);
  }
  return kWalkNeverEnded;
}

// --- The Logs window ----------------------------------------------------------------------------------------

int16_t LOG_RefreshLogList(WINDOW window, int list_id, LST_tList* entries) {
  const WINDOW list = GetControl(window, list_id);
  if (list == 0) return kMissingList;
  int16_t selection = static_cast<int16_t>(ListFirstSelected(list));
  int16_t count = 0;
  // Clears the marks so that JST_RefreshList can tell which entries the server still names, and
  // counts the rows in the same pass. The cast holds because the link is the first member of
  // JST_tEntry.
  for (LST_tNode* n = nullptr; LST_Iterate(entries, &n);) {
    reinterpret_cast<JST_tEntry*>(n)->seen = 0;
    ++count;
  }
  return JST_RefreshList(JST_kLog, entries, nullptr, list, &count, &selection);
}

uintptr_t LOG_OpenLogsWindow(uintptr_t data) {
  // There is one Logs window at most: a second request raises the open one. t.logs is set by the
  // window's E_CREATE, not here.
  if (t.logs != 0) {
    GUI_BringToFront(t.logs, 0);
    BringToFront(t.logs);
    return t.logs;
  }
  const WINDOW parent = GUI_DocumentParent();
  return CreateResWin(W_RESWIN, LOG_kLogsWindow, parent, kAllEvents, &LOG_LogsWindowEvent,
                      static_cast<uint32_t>(data));
}

namespace {

// The entry of a list row (null when none).
const LogRow* EntryAt(int row) {
  // Relies on entry n of the list being row n of the control. The pointer is good only until the
  // next refresh, which may remove the entry, so copy what is needed before any call that waits.
  if (row < 0) return nullptr;
  return reinterpret_cast<const LogRow*>(LST_Nth(Entries(), row));
}

void FreeEntries() {
  if (t.refreshing) {
    t.free_entries = true;
    return;
  }
  LST_FreeAll(Entries());
}

int16_t Refresh(WINDOW w) {
  t.refreshing = true;
  const int16_t r = LOG_RefreshLogList(w, LOG_kList, Entries());
  t.refreshing = false;
  if (t.free_entries) {
    t.free_entries = false;
    LST_FreeAll(Entries());
  }
  return r;
}

void CloseLogs() {
  if (t.logs != 0) CloseWindow(t.logs);
}

// The selected rows of the list, in order.
std::vector<int> Selected(WINDOW w) {
  const WINDOW list = GetControl(w, LOG_kList);
  return list != 0 ? ListSelected(list) : std::vector<int>{};
}

}  // namespace

namespace {

// Takes the id and the name out of the row, so the row may vanish afterwards. The result is marked
// as not live, which means that a viewer opened on it does not poll for growth.
LogFileData* DataOf(const LogRow* e) {
  if (e == nullptr) return nullptr;
  LogFileData* d = LOG_NewLogFileData(e->summary.job_id, nullptr, false);
  if (d == nullptr) {
    ERR_Report(ERR_kNoMemory, LOG_kTitleNotCreated);
    return nullptr;
  }
  std::memcpy(d->name, e->summary.name, std::min<size_t>(LOG_kNameSize, sizeof e->summary.name));
  return d;
}

// How opening a row's log for a command went.
enum class Opened { kYes, kNoEntry, kNoMemory, kFailed };

// Opens a row's log measured in the Logs window and reads its statistics; null after a
// failure it reported (the data released), *how saying which.
LogFileData* OpenForCommand(WINDOW w, const LogRow* e, Opened* how) {
  *how = Opened::kNoEntry;
  if (e == nullptr) return nullptr;
  *how = Opened::kNoMemory;
  LogFileData* d = DataOf(e);
  if (d == nullptr) return nullptr;
  *how = Opened::kFailed;
  // Measured in the Logs window: its own font back afterwards (the log's goes with the log).
  const FONT font = GetWinFont(w);
  int16_t r = LOG_OpenLogFile(w, d);
  SetWinFont(w, font);
  if (r == 0) {
    uint32_t total = 0;
    // The total is needed before saving or printing, because both loops run up to line_total,
    // which is still 0 in a new layout.
    r = Stats(d, &total);
    if (r == 0) d->layout->line_total = total;
  }
  if (r != 0) {
    ERR_Report(r, LOG_kTitleNotRead);
    LOG_CloseLogFile(d);
    LOG_FreeLogFileData(d);
    return nullptr;
  }
  *how = Opened::kYes;
  return d;
}

// Starts in the current directory with no name filled in. True needs both a confirmed dialog and a
// name.
bool AskSaveFile(FILE_SPEC* spec) {
  std::string dir;
  _GET_DIR(&dir);
  spec->dir = dir;
  spec->name.clear();
  spec->type.clear();
  return _SAVE_FILE_DLG(spec, "Save...") && !spec->name.empty();
}

void RunPrint(LogFileData* d) {
  // The Logs window closes and frees the data as soon as this returns, so the printing must be
  // over by then.
  if (!_START_PRINT_THREAD(&LOG_PrintLogFile, reinterpret_cast<long>(d))) GUI_WarningBox("Printing failed.");
}

}  // namespace

void LOG_LogsWindowControl(WINDOW w, int id, Event* ev) {
  if (GetControl(w, LOG_kList) == 0) {
    ERR_Report(kMissingControl, LOG_kTitleListNotRetrieved);
    return;
  }
  switch (id) {
    case LOG_kView: {
      const std::vector<int> rows = Selected(w);
      // Viewing works on exactly one log; with none or several rows selected the command does
      // nothing.
      if (rows.size() != 1) return;
      if (EntryAt(rows[0]) == nullptr) return;
      LogFileData* d = DataOf(EntryAt(rows[0]));
      // The data is given away with this call and is not freed here; LOG_OpenLogViewer frees it or
      // passes it to the new viewer.
      if (d != nullptr) invoke(LOG_kViewerToolbar, reinterpret_cast<uintptr_t>(d));
      return;
    }
    case LOG_kSaveAs: {
      const std::vector<int> rows = Selected(w);
      if (rows.size() != 1) return;
      Opened how;
      LogFileData* d = OpenForCommand(w, EntryAt(rows[0]), &how);
      if (d == nullptr) return;
      FILE_SPEC spec;
      if (AskSaveFile(&spec)) LOG_SaveLogFile(&spec, d);
      LOG_CloseLogFile(d);
      LOG_FreeLogFileData(d);
      return;
    }
    case LOG_kDelete: {
      const int answer = GUI_MessageBox(SHL_State()->task, "Do you want to delete the selected log file(s)?", nullptr,
                                        win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2);
      // The question lets events through, so the window may have closed before the answer. The
      // selection is read only afterwards and is the one in force at that moment.
      if (answer != win::IDYES || t.logs != w) return;
      const std::vector<int> rows = Selected(w);
      if (rows.empty()) return;
      // The logs of the selected rows, last row first, taken before the first call: a timer
      // refresh while the server answers may move the rows.
      std::vector<uint32_t> ids;
      for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const LogRow* e = EntryAt(*it);
        if (e == nullptr) break;
        ids.push_back(e->summary.job_id);
      }
      // The first failure ends the command and leaves the remaining logs alone. The refresh below
      // still runs, since some rows may already be gone.
      for (const uint32_t id : ids) {
        if (const int16_t r = LOG_DeleteLogFile(nullptr, id, 0); r != 0) {
          ERR_Report(r, LOG_kTitleNotDestroyed);
          break;
        }
      }
      if (t.logs != w) return;
      if (const WINDOW list = GetControl(w, LOG_kList)) ListSelect(list, -1, false);
      if (const int16_t r = Refresh(w); r != 0) {
        ERR_Report(r, LOG_kTitleListNotRetrieved);
        CloseLogs();
      }
      return;
    }
    case LOG_kPrint: {
      // The selected rows' logs, taken before the first call (see Delete).
      std::vector<JST_tEntry> logs;
      for (const int row : Selected(w)) {
        const LogRow* e = EntryAt(row);
        if (e == nullptr) break;
        logs.push_back(*e);
      }
      for (const JST_tEntry& e : logs) {
        Opened how;
        LogFileData* d = OpenForCommand(w, &e, &how);
        if (d == nullptr) {
          // A lack of memory goes on with the next row; anything else ends the command.
          if (how != Opened::kNoMemory || t.logs != w) return;
          continue;
        }
        d->print_source = w;
        RunPrint(d);
        LOG_CloseLogFile(d);
        LOG_FreeLogFileData(d);
        if (t.logs != w) return;
      }
      return;
    }
    case LOG_kClose: CloseWindow(w); return;
    case LOG_kList:
      if (ev != nullptr && ev->ctl.sub == CS_DOUBLE) {
        // A double click is sent on as a press of the View button, so both take the same path
        // through this window's event handler.
        Event e;
        e.type = E_CONTROL;
        e.ctl.id = LOG_kView;
        e.ctl.type = WC_PUSHBUTTON;
        e.ctl.sub = CS_PRESS;
        SendEvent(w, &e);
      }
      return;
    default: GUI_ReportUnknownControl(LOG_kLogsWindow, id); return;
  }
}

long LOG_LogsWindowEvent(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE: {
      t.logs = w;
      SetCursorKind(CURSOR_WAIT);
      // The new control has no rows yet, so the entries must start empty too; otherwise rows and
      // entries would be out of step from the first refresh.
      LST_FreeAll(Entries());
      if (const int16_t r = Refresh(w); r != 0) {
        // Closed before the report, so that no half-built window stands behind the message.
        CloseWindow(w);
        ERR_Report(r, LOG_kTitleListNotInitialized);
        SetCursorKind(CURSOR_ARROW);
        return 0;
      }
      if (!TMR_SetTimer(w, LOG_kLogsTimerMs)) {
        CloseWindow(w);
        ERR_Report(ERR_kNoTimer, LOG_kTitleListNotInitialized);
        SetCursorKind(CURSOR_ARROW);
        return 0;
      }
      // Created once and kept for later Logs windows on this thread, so closing a window does not
      // free it.
      if (t.oem == 0) t.oem = FontOemFixed();
      if (const WINDOW list = GetControl(w, LOG_kList)) SetWinFont(list, t.oem);
      GUI_RegisterWindow(w, nullptr, 0x49);
      GUI_PlaceWindow(w, Sys(win::COLOR_BTNFACE), 13);
      GUI_BringToFront(w, 0);
      GUI_SetTrackSize(w, -1, -1, -1, 0);
      GUI_SetStatusText("Select log file to view");
      if (const WINDOW list = GetControl(w, LOG_kList)) SetFocusWin(list);
      SetCursorKind(CURSOR_ARROW);
      return 0;
    }
    case E_TIMER:
      // Not while a refresh (of the timer or of a command) waits for the server.
      if (t.timer_busy || t.refreshing) return 0;
      // Also covers the report and the closing after the refresh, when refreshing is already false
      // again. A tick let in by the message would otherwise start a new refresh and could report
      // the same failure again.
      t.timer_busy = true;
      if (const int16_t r = Refresh(w); r != 0 && t.logs == w) {
        ERR_Report(r, LOG_kTitleListNotRetrieved);
        CloseWindow(w);
      }
      t.timer_busy = false;
      return 0;
    case E_DESTROY:
      TMR_KillTimer(w);
      GUI_UnregisterWindow(w);
      SHL_State()->help_context = 0;
      // If a refresh is still waiting, this only leaves a note, and Refresh frees the entries when
      // it ends.
      FreeEntries();
      GUI_ActivateWindow(SHL_State()->task);
      t.logs = 0;
      return 0;
    case E_FOCUS:
      if (ev->focus_gained) {
        GUI_BringToFront(w, 0);
        SHL_State()->help_context = static_cast<int32_t>(LOG_kHelpContext);
      }
      return 0;
    case E_SIZE: {
      if (const WINDOW list = GetControl(w, LOG_kList)) {
        Rect r = GetOuterRect(list);
        const Rect c = GetClientRect(w);
        // The list ends 10 above the window's bottom edge, so a client height of 300 gives 290. In
        // a very low window the bottom stops at the list's top, and the rectangle does not turn
        // over.
        r.bottom = static_cast<int16_t>(std::max<int>(r.top, c.bottom - 10));
        MoveWin(list, r);
      }
      Invalidate(w, nullptr);
      return 0;
    }
    case E_UPDATE: {
      FillClient(w, Sys(win::COLOR_BTNFACE));
      const int list_id[] = {LOG_kList};
      GUI_DrawControlFrames(w, list_id, 1, 0);
      GUI_DrawControlFrames(w, kLogsFrameIds, 3, 3);
      GUI_DrawControlFrames(w, kLogsButtonOrder, 5, 1);
      return 0;
    }
    case E_CLOSE: CloseWindow(w); return 0;
    case E_CHAR: GUI_HandleKey(w, ev); return 0;
    case E_COMMAND: SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control); return 0;
    case E_CONTROL: LOG_LogsWindowControl(w, ev->ctl.id, ev); return 0;
    default: return 0;
  }
}

// --- The viewer ---------------------------------------------------------------------------------------------

WINDOW LOG_CreateViewerWindow(LogFileData* d, const char* title) {
  SetCursorKind(CURSOR_WAIT);
  const WINDOW parent = GUI_DocumentParent();
  Rect rect;
  SEL_GetNewPaneRect(parent, &rect);
  // E_CREATE runs before CreateWin returns, so the data has to be in place first.
  t.creating = d;
  t.create_ran = false;
  const WINDOW w = CreateWin(W_DOC, rect, title != nullptr ? title : "", 1000, parent,
                             WSF_SIZE | WSF_CLOSE | WSF_ICONIZABLE | WSF_INVISIBLE | WSF_HSCROLL | WSF_VSCROLL,
                             kAllEvents, &LOG_ViewerEvent, 0);
  t.creating = nullptr;
  // If E_CREATE did not run, no window owns the data and it is freed here. Once it has run, the
  // viewer's E_DESTROY is responsible, and freeing here as well would be a double free.
  if (!t.create_ran) LOG_FreeLogFileData(d);
  // t.viewer differs from w when the viewer closed itself during creation, as it does when its
  // timer cannot be set.
  return w != 0 && t.viewer == w ? w : 0;
}

// Takes over the data on each path: it ends up in the new viewer or is freed, so the caller must
// not use it again. Returns the tool bar, the viewer that was already open, or 0.
uintptr_t LOG_OpenLogViewer(uintptr_t arg) {
  auto* d = reinterpret_cast<LogFileData*>(arg);
  if (d == nullptr) return 0;
  if (t.viewer != 0) {
    GUI_BringToFront(t.viewer, 0);
    BringToFront(t.viewer);
    GUI_InfoBox("You must close the current log file\nbefore viewing a new log file");
    LOG_FreeLogFileData(d);
    return t.viewer;
  }
  SetCursorKind(CURSOR_WAIT);
  d->text_top = 0;
  d->character_width = 6;
  d->horizontal_step = 48;
  const WINDOW viewer = LOG_CreateViewerWindow(d, "Log File");
  if (viewer == 0) {
    SetCursorKind(CURSOR_ARROW);
    return 0;
  }
  const WINDOW bar = CreateResWin(W_RESWIN, LOG_kViewerToolbar, viewer, kAllEvents, &LOG_ViewerToolbarEvent, 0);
  if (bar == 0 || t.toolbar != bar) {
    CloseWindow(viewer);
    SetCursorKind(CURSOR_ARROW);
    return 0;
  }
  GUI_FitToParent(bar);
  // Must be set before LOG_OpenLogFile, which measures how many lines fit below this edge.
  d->text_top = GetOuterRect(bar).bottom;
  // The viewer may be closed while the server answers: the data stays until the opening ends.
  Hold(d);
  int16_t r = LOG_OpenLogFile(viewer, d);
  if (r == 0 && !d->orphaned) r = ReadShownLines(d);
  if (r != 0 || d->orphaned) {
    const bool gone = d->orphaned;
    Release(d);
    // When the viewer has already gone, Release has dealt with the data and there is no window
    // left to close. Otherwise closing the viewer frees the data through E_DESTROY.
    if (!gone) CloseViewer();
    if (r != 0) ERR_Report(r, LOG_kTitleNotCreated);
    SetCursorKind(CURSOR_ARROW);
    return 0;
  }
  LOG_SetupScrolling(viewer);
  const bool gone = d->orphaned;
  Release(d);
  if (gone || t.viewer != viewer) {
    SetCursorKind(CURSOR_ARROW);
    return 0;
  }
  const std::string name = NameOf(d);
  SetTitle(viewer, name.empty() ? std::string("Log") : "Log - " + name);
  // In front of its siblings before it is shown: its first paint is then not clipped by the
  // window that opened it (the statistics window), and nothing repaints it after a raise.
  BringToFront(viewer);
  GUI_PlaceWindow(viewer, Sys(win::COLOR_WINDOW), 13);
  GUI_PlaceWindow(bar, Sys(win::COLOR_BTNFACE), 4);
  GUI_BringToFront(viewer, 0);
  BringToFront(viewer);
  SetCursorKind(CURSOR_ARROW);
  return bar;
}

namespace {

// A size event: measure, set up the scrolling, read the lines, repaint, stretch the bar.
void ResizeViewer(WINDOW w) {
  // Size events before the tool bar exists are ignored, since the text area is not yet known. The
  // order matters: the number of lines that fit decides the scroll limits, and these may move the
  // top line from which the lines are read.
  LogFileData* d = t.data;
  if (d == nullptr || t.toolbar == 0) return;
  LOG_MeasureLines(d, w);
  if (LOG_SetupScrolling(w) != 1) return;
  if (t.data != d) return;
  Hold(d);
  const int16_t r = ReadShownLines(d);
  const bool gone = d->orphaned;
  Release(d);
  if (gone) return;
  if (r == 0) Invalidate(w, nullptr);
  if (t.toolbar != 0) GUI_FitToParent(t.toolbar);
}

void GrowthPoll(WINDOW w) {
  LogFileData* d = t.data;
  if (d == nullptr || d->poll_busy) return;
  d->poll_busy = 1;
  if (t.toolbar == 0 || d->layout == nullptr) return;
  uint32_t total = 0;
  Hold(d);
  const int16_t r = Stats(d, &total);
  const bool gone = d->orphaned;
  Release(d);
  if (gone) return;
  if (r != 0) {
    ERR_Report(r, LOG_kTitleNotRead);   // the flag stays: no more polls for this viewer
    return;
  }
  LogTextLayout* l = d->layout;
  if (l != nullptr && int64_t{l->top_line} + l->lines_per_page + 1 >= int64_t{l->line_total} &&
      total > l->line_total) {
    l->line_total = total;
    ResizeViewer(w);
  }
  // The resize may have waited and the viewer may have closed, freeing d; comparing the pointer
  // first avoids writing into freed memory.
  if (t.data == d) d->poll_busy = 0;
}

}  // namespace

long LOG_ViewerEvent(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE: {
      LogFileData* d = t.creating;
      t.create_ran = true;
      // Window and data are recorded before anything can fail, so a CloseWindow from here reaches
      // E_DESTROY with the data in place and frees it there.
      t.viewer = w;
      t.data = d;
      if (d != nullptr && d->live && !TMR_SetTimer(w, LOG_kViewerTimerMs)) {
        CloseWindow(w);
        ERR_Report(ERR_kNoTimer, LOG_kTitleListNotInitialized);
        return 0;
      }
      GUI_RegisterWindow(w, nullptr, 0x41);
      return 0;
    }
    case E_DESTROY: {
      TMR_KillTimer(w);
      LogFileData* d = t.data;
      // Cleared first, so that events let in while the log is being closed find no data and do
      // nothing.
      t.data = nullptr;
      if (d != nullptr) {
        if (d->refs > 0) {
          d->orphaned = true;   // the waiting command frees it
        } else {
          LOG_CloseLogFile(d);
          LOG_FreeLogFileData(d);
        }
      }
      SHL_State()->help_context = 0;
      if (t.viewer == w) t.viewer = 0;
      GUI_UnregisterWindow(w);
      GUI_ActivateWindow(SHL_State()->task);
      return 0;
    }
    case E_FOCUS:
      if (ev->focus_gained) {
        GUI_BringToFront(w, 0);
        SHL_State()->help_context = static_cast<int32_t>(LOG_kHelpContext);
      }
      return 0;
    case E_SIZE:
      if (t.toolbar != 0) ResizeViewer(w);
      return 0;
    case E_UPDATE:
      // The update may arrive while a read is under way; lines is null then and only the
      // background is painted.
      if (t.data != nullptr) LOG_DrawLines(w, &ev->update, t.data->text_top, t.data, t.data->lines);
      return 0;
    case E_CLOSE: CloseViewer(); return 0;
    case E_VSCROLL: LOG_Scroll(w, LOG_kVertical, ev->action, ev->pos); return 0;
    case E_HSCROLL: LOG_Scroll(w, LOG_kHorizontal, ev->action, ev->pos); return 0;
    case E_CHAR:
      switch (ev->key) {
        case K_UP: LOG_Scroll(w, LOG_kVertical, LOG_kLineUp, 0); return 0;
        case K_DOWN: LOG_Scroll(w, LOG_kVertical, LOG_kLineDown, 0); return 0;
        case K_RIGHT: LOG_Scroll(w, LOG_kHorizontal, LOG_kLineDown, 0); return 0;
        case K_LEFT: LOG_Scroll(w, LOG_kHorizontal, LOG_kLineUp, 0); return 0;
        case K_PREV: LOG_Scroll(w, LOG_kVertical, LOG_kPageUp, 0); return 0;
        case K_NEXT: LOG_Scroll(w, LOG_kVertical, LOG_kPageDown, 0); return 0;
        case K_WLEFT: LOG_Scroll(w, LOG_kHorizontal, LOG_kPageUp, 0); return 0;
        case K_WRIGHT: LOG_Scroll(w, LOG_kHorizontal, LOG_kPageDown, 0); return 0;
        case '\t':
        case K_BTAB:
          // The viewer has no controls of its own, so Tab and back-Tab hand the focus to the tool
          // bar's buttons.
          if (t.toolbar != 0) {
            BringToFront(t.toolbar);
            GUI_MoveFocus(t.toolbar, 0, ev->key == K_BTAB ? -1 : 1, false);
          }
          return 0;
        default: GUI_HandleKey(w, ev); return 0;
      }
    case E_COMMAND: SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control); return 0;
    case E_TIMER: GrowthPoll(w); return 0;
    default: return 0;
  }
}

long LOG_ViewerToolbarEvent(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE: {
      t.toolbar = w;
      if (LogFileData* d = t.data) {
        if (NL_tConnId* conn = SHL_ServerConn()) {
          JBM_tGetRemoteStatusStruct status{};
          status.job_id = d->log_id;
          // Delete is switched off only when the status call succeeds with a state below 4.
          // Without a connection, or after a failed call, the button stays as it was.
          if (ADM_ViewJobStatus(conn, SHL_ServerAccess(), &status) == 0 && status.state < 4)
            GUI_EnableControl(w, LOG_kBarDelete, false);
        }
      }
      GUI_RegisterWindow(w, nullptr, 0x104);
      return 0;
    }
    case E_DESTROY:
      if (t.toolbar == w) t.toolbar = 0;
      SHL_State()->help_context = 0;
      GUI_UnregisterWindow(w);
      GUI_ActivateWindow(SHL_State()->task);
      return 0;
    case E_FOCUS:
      if (ev->focus_gained) {
        if (t.viewer != 0) GUI_BringToFront(t.viewer, 0);
        SHL_State()->help_context = static_cast<int32_t>(LOG_kHelpContext);
      }
      return 0;
    case E_SIZE: {
      const Rect c = GetClientRect(w);
      // The two frame lines are stretched one apart: a client width of 400 puts their right edges
      // at 398 and 399. An edge is not moved left of the frame's own start.
      const int16_t ends[] = {static_cast<int16_t>(c.right - 2), static_cast<int16_t>(c.right - 1)};
      for (int i = 0; i < 2; ++i) {
        if (const WINDOW f = GetControl(w, 5 + i)) {
          Rect r = GetOuterRect(f);
          r.right = std::max<int16_t>(r.left, ends[i]);
          MoveWin(f, r);
        }
      }
      Invalidate(w, nullptr);
      return 0;
    }
    case E_UPDATE: {
      FillClient(w, Sys(win::COLOR_BTNFACE));
      const int buttons[] = {1, 2, 3, 4};
      const int frames[] = {5, 6};
      GUI_DrawControlFrames(w, buttons, 4, 1);
      GUI_DrawControlFrames(w, frames, 2, 3);
      return 0;
    }
    case E_CLOSE: CloseWindow(w); return 0;
    case E_MOUSE_DOWN:
    case E_MOUSE_UP:
    case E_MOUSE_DBL: GUI_TrackPaneMouse(w, ev); return 0;
    case E_CHAR: GUI_HandleKey(w, ev); return 0;
    case E_COMMAND: SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control); return 0;
    case E_CONTROL:
      if (ev->ctl.sub == CS_PRESS) LOG_ViewerCommand(w, ev->ctl.id);
      return 0;
    default: return 0;
  }
}

void LOG_ViewerCommand(WINDOW bar, int id) {
  LogFileData* d = t.data;
  switch (id) {
    case LOG_kBarSaveAs: {
      if (d == nullptr) return;
      FILE_SPEC spec;
      // Held across the dialog as well as the saving, since the viewer can be closed while the
      // operator picks a name; the orphaned test then skips the saving, and Release frees the
      // data.
      Hold(d);
      if (AskSaveFile(&spec) && !d->orphaned) LOG_SaveLogFile(&spec, d);
      Release(d);
      return;
    }
    case LOG_kBarPrint:
      if (d == nullptr) return;
      d->print_source = bar;
      Hold(d);
      RunPrint(d);
      Release(d);
      return;
    case LOG_kBarDelete: {
      if (d == nullptr) return;
      const int answer = GUI_MessageBox(SHL_State()->task, "Do you want to delete log file?", nullptr,
                                        win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2);
      // Compared with the pointer taken before the question: if the viewer was closed meanwhile, d
      // may already be freed and must not be touched.
      if (answer != win::IDYES || t.data != d) return;
      Hold(d);
      const int16_t r = LOG_DeleteLogFile(d, d->log_id, 1);
      const bool gone = d->orphaned;
      Release(d);
      if (gone) return;
      if (r == 0) {
        // The data has just been released by this command, so the viewer's E_DESTROY can free it
        // directly. After a failed delete the viewer stays open and the result is reported.
        CloseViewer();
      } else {
        ERR_Report(r, LOG_kTitleNotDestroyed);
      }
      return;
    }
    case LOG_kBarClose: CloseViewer(); return;
    default: GUI_ReportUnknownControl(LOG_kViewerToolbar, id); return;
  }
}

// These give 0 or null while the window in question is not open; the data pointer is valid only as
// long as its viewer lives.
WINDOW LOG_LogsWindow() { return t.logs; }
WINDOW LOG_Viewer() { return t.viewer; }
WINDOW LOG_ViewerToolbar() { return t.toolbar; }
LogFileData* LOG_ViewerData() { return t.data; }

KV_PROGRAM_END
