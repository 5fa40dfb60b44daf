// The client summary pane (540) of the job statistics window: the rows' figures (the model)
// and the pane that shows them.
#include "admin/monitor/mon_clients.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "admin/shell/err_report.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_draw.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_state.h"
#include "common/rpc/rpc_buffer.h"
#include "platform/win16/user.h"
#include "tsiface/adm_sets.h"

// Turns the job statistics into one table row per client, estimates when the job will end, and
// paints the rows in a child window. A refresh event updates each row from the block's statistics,
// then spreads the waiting clients over the drives, and the longest drive load becomes the job's
// remaining time. The model functions know nothing of the window; they record changes as dirty
// bits and a repaint flag, which the painting code reads and clears. Window state is held in one
// Pane per thread, so a thread has at most one such pane open.
KV_PROGRAM_BEGIN

using namespace xvt;

namespace {

// Indexed by the client state, 0 to 3. MON_MarkStopped compares a row's text with the literal
// "Complete", so that word must stay the same in both places.
const char* const kStateWords[4] = {"Waiting", "In Progress", "Complete", "ERROR"};

// Sets the dirty bit only when the visible text changes, which keeps a refresh from redrawing
// unchanged cells. A 10-byte field takes at most 9 characters.
void SetText(char* field, size_t size, const char* text, uint16_t bit, uint16_t* dirty) {
  // Texts longer than the field are cut to it.
  const size_t n = std::min(std::strlen(text), size - 1);
  // Equal leading characters are not enough: the old text must also end at n, or "Complete" would
  // count as unchanged when the new text is "Comp".
  if (std::strncmp(field, text, n) == 0 && field[n] == 0) return;
  std::memcpy(field, text, n);
  field[n] = 0;
  *dirty |= bit;
}

// Clears the drive's load only if that load still names this row, since another client may hold
// the drive by now. The row gives up its drive number either way.
void FreeDrive(MON_tClientModel* m, int row) {
  MON_tClientRow& r = m->rows[row];
  if (r.drive >= 0 && r.drive < m->drives && m->loads[r.drive].row == row) m->loads[r.drive] = MON_tDriveLoad{0, 0, -1};
  r.drive = -1;
}

// Changes only the display order; row numbers stay fixed, as the statistics refer to them. With
// order 0, 1, 2, moving row 0 gives 1, 2, 0.
void MoveToEnd(MON_tClientModel* m, int row) {
  int16_t* end = m->order + m->count;
  int16_t* at = std::find(m->order, end, static_cast<int16_t>(row));
  if (at != end) std::rotate(at, at + 1, end);
}

// Consulted at each allocation and each free, so a model has to be freed under the same allocator
// that was set when it was built.
thread_local MON_tAllocator t_alloc;

void* Alloc(long size) { return t_alloc.alloc != nullptr ? t_alloc.alloc(size) : GuiAlloc(size); }
void Free(void* block) {
  if (t_alloc.free != nullptr) {
    t_alloc.free(block);
  } else {
    GuiFree(block);
  }
}

char DecimalSeparator() {
  const PRF_tBlock* b = PRF_Working();
  return b != nullptr && b->decimal_sep != 0 ? b->decimal_sep : '.';
}

}  // namespace

// --- The model ------------------------------------------------------------------------------------

void MON_SetAllocator(MON_tAllocator a) { t_alloc = a; }

// The model passed in must be default-initialised or built earlier, because its old arrays are
// freed first. A null set gives a model with no rows, which still counts as success.
int16_t MON_BuildClientModel(MON_tClientModel* m, const uint8_t* set, uint32_t size, int16_t drives) {
  MON_FreeClientModel(m);
  // The states bitmap names at most kMON_MaxClients clients; entries past it are not shown.
  const int count = std::min<uint32_t>(set != nullptr ? size / kMON_ClientEntrySize : 0, kMON_MaxClients);
  const int d = std::clamp<int>(drives, 0, kMON_MaxDrives);
  // At least one element is requested even for an empty set, so a null result can be read as lack
  // of memory.
  m->rows = static_cast<MON_tClientRow*>(Alloc(static_cast<long>(sizeof(MON_tClientRow)) * std::max(count, 1)));
  m->loads = static_cast<MON_tDriveLoad*>(Alloc(static_cast<long>(sizeof(MON_tDriveLoad)) * std::max(d, 1)));
  m->order = static_cast<int16_t*>(Alloc(static_cast<long>(sizeof(int16_t)) * std::max(count, 1)));
  // One or two of the arrays may have been obtained; MON_FreeClientModel skips the null ones and
  // resets the model.
  if (m->rows == nullptr || m->loads == nullptr || m->order == nullptr) {
    MON_FreeClientModel(m);
    return ERR_kNoMemory;
  }
  m->count = static_cast<int16_t>(count);
  m->drives = static_cast<int16_t>(d);
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = set + static_cast<size_t>(i) * kMON_ClientEntrySize;
    MON_tClientRow& r = m->rows[i];
    // An entry is a 2-byte client number, an 8-byte total with its low word first, and 48 bytes of
    // name, together 58. Numbers are assembled byte by byte, low byte first, so the set needs no
    // alignment.
    r.client = static_cast<int16_t>(e[0] | e[1] << 8);
    const uint32_t low = uint32_t{e[2]} | uint32_t{e[3]} << 8 | uint32_t{e[4]} << 16 | uint32_t{e[5]} << 24;
    const uint32_t high = uint32_t{e[6]} | uint32_t{e[7]} << 8 | uint32_t{e[8]} << 16 | uint32_t{e[9]} << 24;
    U64_Set(&r.total, high, low);
    // The name fills its 48 bytes when it is that long: no terminating zero is relied on.
    std::memcpy(r.name, e + 10, kMON_ClientNameSize);
    r.name[kMON_ClientNameSize] = 0;
    r.drive = -1;
    // All cells start dirty. State, percent and texts are not set here: they rely on the
    // allocator's zero fill to begin as waiting, 0 and empty.
    r.dirty = MON_kDirtyName | MON_kDirtyRemaining | MON_kDirtyRate | MON_kDirtyStatus | MON_kDirtyPercent;
    m->order[i] = static_cast<int16_t>(i);
  }
  for (int i = 0; i < d; ++i) m->loads[i] = MON_tDriveLoad{0, 0, -1};
  return 0;
}

void MON_FreeClientModel(MON_tClientModel* m) {
  if (m->rows != nullptr) Free(m->rows);
  if (m->loads != nullptr) Free(m->loads);
  if (m->order != nullptr) Free(m->order);
  *m = MON_tClientModel{};
}

// Runs in two modes. With waiting_only false it reads states from the statistics and hands out
// drives to running clients, which must happen before the first MON_UpdateClientRow. With
// waiting_only true it only resets rows still waiting, ready for MON_AssignWaitingClients.
void MON_SeedEstimates(MON_tClientModel* m, const MON_tJobStatistics* s, int16_t average_mb, bool waiting_only) {
  if (m->drives == 0) return;
  // The job's average is shared evenly: 40 MB/min on 2 drives gives each waiting client an
  // estimate of 20 MB/min, held in bytes per second. A negative average counts as 0.
  const uint32_t per_drive = static_cast<uint32_t>(std::max<int>(average_mb, 0)) * MON_kBytesPerMbMinute / m->drives;
  int next_drive = 0;
  for (int i = 0; i < m->count; ++i) {
    MON_tClientRow& r = m->rows[i];
    const int state = waiting_only ? r.state : MON_ClientState(s, i);
    if (state == 0) {
      r.estimated_rate = per_drive;
      r.drive = -1;
    } else if (waiting_only) {
      continue;
    } else if (state == 1) {
      // Running clients take drives 0, 1, 2 and so on in row order. One that finds no drive left
      // keeps -1, and MON_UpdateClientRow then returns ERR_kGuiError for it.
      if (next_drive < m->drives) {
        r.drive = static_cast<int16_t>(next_drive);
        m->loads[next_drive].row = static_cast<int16_t>(i);
        ++next_drive;
      }
    } else {
      r.drive = -1;
    }
  }
}

// Compares the state in the statistics with the state stored in the row, so that work tied to a
// change, such as freeing a drive, happens once. A row that has just started gets its figures on
// the next call, not this one.
int16_t MON_UpdateClientRow(MON_tClientModel* m, int row, const MON_tJobStatistics* s) {
  if (row < 0 || row >= m->count) return ERR_kGuiError;
  MON_tClientRow& r = m->rows[row];
  const int now = MON_ClientState(s, row);
  bool measure = false;
  switch (now) {
    case 0:
      SetText(r.remaining_text, sizeof r.remaining_text, "", MON_kDirtyRemaining, &r.dirty);
      SetText(r.rate_text, sizeof r.rate_text, "", MON_kDirtyRate, &r.dirty);
      r.state = 0;
      break;
    case 2:
      SetText(r.remaining_text, sizeof r.remaining_text, "", MON_kDirtyRemaining, &r.dirty);
      SetText(r.rate_text, sizeof r.rate_text, "", MON_kDirtyRate, &r.dirty);
      if (r.percent != 100) {
        r.percent = 100;
        r.dirty |= MON_kDirtyPercent;
      }
      r.rate = 0;
      // Only on the first sight of completion does the row move to the end. The move shifts the
      // rows below it, which dirty bits cannot express, hence the repaint flag.
      if (r.state != 2) {
        MoveToEnd(m, row);
        m->repaint = true;
        FreeDrive(m, row);
      }
      r.state = 2;
      break;
    case 3:
      // A failed client gives back its drive but keeps its place in the list and its last
      // percentage.
      if (r.state != 3) FreeDrive(m, row);
      SetText(r.remaining_text, sizeof r.remaining_text, "", MON_kDirtyRemaining, &r.dirty);
      SetText(r.rate_text, sizeof r.rate_text, "", MON_kDirtyRate, &r.dirty);
      r.state = 3;
      break;
    default:
      if (r.state != 1) {
        // A starting client must already have a drive, from MON_SeedEstimates or
        // MON_AssignWaitingClients.
        if (r.drive < 0 || r.drive >= m->drives) return ERR_kGuiError;
        MON_tDriveLoad& load = m->loads[r.drive];
        // Guards the index into rows just below; -1 passes, as it marks a free drive.
        if (load.row >= m->count) return ERR_kGuiError;
        // UpdateRows goes in row order, so a holder with a higher row number may have finished
        // without its row showing it yet. The new client then keeps its stored state and tries
        // again at the next refresh.
        const bool taken = load.row >= 0 && load.row != row && m->rows[load.row].state != 2 && m->rows[load.row].state != 3;
        if (taken) {
          // The drive still serves a client the server has not finished: wait for it.
          measure = true;
        } else {
          r.state = 1;
          load.row = static_cast<int16_t>(row);
        }
      } else {
        measure = true;
      }
      break;
  }
  if (measure) {
    const MON_tDrive* drive = nullptr;
    // The statistics' drive is found by client number, not by r.drive, which only indexes the
    // model's loads. If no drive reports this client, the previous figures stay.
    for (int d = 0; d < s->drive_count && drive == nullptr; ++d)
      if (s->drive[d].client == row) drive = &s->drive[d];
    if (drive != nullptr) {
      if (r.drive < 0 || r.drive >= m->drives) return ERR_kGuiError;
      const uint64_t remaining = MON_ToU64(drive->bytes_remaining);
      const int16_t percent = MON_Percent(MON_ToU64(drive->bytes_done), remaining);
      if (percent != r.percent) {
        r.percent = percent;
        r.dirty |= MON_kDirtyPercent;
      }
      // The added floor is part of both the time and the shown rate. A drive rate of 1000000
      // becomes 1008738, so 100000000 remaining bytes take 99 seconds, and 1008738 / 175 = 5764 is
      // shown as 57.64.
      const uint32_t rate = drive->rate + MON_kRateFloor;
      r.rate = r.estimated_rate = rate;
      char text[24];
      if (drive->rate != 0) {
        const uint64_t seconds = remaining / rate;
        // The quotient is 64 bits wide and is capped before narrowing, so a very slow drive gives
        // a huge time instead of a wrapped, small one.
        m->loads[r.drive].remaining = static_cast<uint32_t>(std::min<uint64_t>(seconds, UINT32_MAX));
        MON_FormatHms(static_cast<int64_t>(std::min<uint64_t>(seconds, INT32_MAX)), text);
        SetText(r.remaining_text, sizeof r.remaining_text, text, MON_kDirtyRemaining, &r.dirty);
        const uint32_t hundredths = rate / 175;
        std::snprintf(text, sizeof text, "%lu%c%02lu", static_cast<unsigned long>(hundredths / 100), DecimalSeparator(),
                      static_cast<unsigned long>(hundredths % 100));
        SetText(r.rate_text, sizeof r.rate_text, text, MON_kDirtyRate, &r.dirty);
      } else {
        // With no rate there is nothing to divide by: the text shows dashes, and the load keeps
        // its last remaining time for the estimates.
        SetText(r.remaining_text, sizeof r.remaining_text, "      --", MON_kDirtyRemaining, &r.dirty);
        r.rate = 0;
        std::snprintf(text, sizeof text, "0%c00", DecimalSeparator());
        SetText(r.rate_text, sizeof r.rate_text, text, MON_kDirtyRate, &r.dirty);
      }
    }
  }
  SetText(r.status_text, sizeof r.status_text, kStateWords[now], MON_kDirtyStatus, &r.dirty);
  return 0;
}

// Gives each waiting client, in row order, to the drive that would be free first. With 100 and 40
// seconds remaining, a 90-second client goes to drive 1, which then stands at 130, so the next one
// goes to drive 0.
void MON_AssignWaitingClients(MON_tClientModel* m) {
  // Queued times are rebuilt from zero on each call; otherwise every refresh would add the same
  // clients again.
  for (int d = 0; d < m->drives; ++d) m->loads[d].queued = 0;
  for (int i = 0; i < m->count; ++i) {
    MON_tClientRow& r = m->rows[i];
    if (r.state != 0) continue;
    if (m->drives == 0) {
      r.drive = -1;
      continue;
    }
    int best = 0;
    uint64_t least = UINT64_MAX;
    for (int d = 0; d < m->drives; ++d) {
      const uint64_t total = uint64_t{m->loads[d].remaining} + m->loads[d].queued;
      // The strict comparison lets the lowest drive number win a tie.
      if (total < least) {
        least = total;
        best = d;
      }
    }
    // A zero estimated rate counts as no time at all, which also avoids dividing by zero.
    const uint64_t seconds = r.estimated_rate == 0 ? 0 : MON_ToU64(r.total) / r.estimated_rate;
    m->loads[best].queued = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{m->loads[best].queued} + seconds, UINT32_MAX));
    r.drive = static_cast<int16_t>(best);
  }
}

// Drives work side by side, so the longest load counts, not the sum: loads of 100 + 0 and 40 + 90
// give 130 seconds. Without drives the result is 0.
uint32_t MON_EstimateJobEnd(const MON_tClientModel* m) {
  uint64_t most = 0;
  for (int d = 0; d < m->drives; ++d) most = std::max<uint64_t>(most, uint64_t{m->loads[d].remaining} + m->loads[d].queued);
  return static_cast<uint32_t>(std::min<uint64_t>(most, UINT32_MAX));
}

void MON_MarkStopped(MON_tClientModel* m) {
  for (int i = 0; i < m->count; ++i) {
    MON_tClientRow& r = m->rows[i];
    // Rows whose status was never filled in stay blank. Only the text changes, not r.state, and a
    // second call finds nothing to change.
    if (r.status_text[0] != 0 && std::strcmp(r.status_text, "Complete") != 0)
      SetText(r.status_text, sizeof r.status_text, "Stopped", MON_kDirtyStatus, &r.dirty);
  }
}

// --- The pane (540) -------------------------------------------------------------------------------

namespace {

constexpr uint16_t kTitleJobFailed = 45;
constexpr int kColumns = 5;   // name, percent, remaining, rate, status
constexpr uint16_t kAllCells = MON_kDirtyName | MON_kDirtyRemaining | MON_kDirtyRate | MON_kDirtyStatus | MON_kDirtyPercent;

// Owns the model and the font, but not the block, which belongs to the job window and can go
// first. Code that may run after MON_DetachClientPane has to test block for null.
struct Pane {
  WINDOW window = 0;
  FONT font = 0, previous_font = 0;
  MON_tJobMonitorBlock* block = nullptr;
  MON_tClientModel model;
  bool built = false;
  int16_t selected = 0;
  int16_t left[kColumns] = {};
  int16_t right[kColumns] = {};
};
thread_local Pane p;

Rect CellRect(WINDOW w, int id) {
  const WINDOW c = GetControl(w, id);
  return c != 0 ? GetOuterRect(c) : Rect{};
}

bool ScrollShown() {
  const WINDOW bar = GetControl(p.window, 1);
  return bar != 0 && win::IsWindowVisible(NativeHandle(bar)) != 0;
}

// Never less than 1, because callers divide by it.
int RowHeight() { return std::max<int>(p.block != nullptr ? p.block->row_height : 0, 1); }

int VisibleRows() {
  const Rect c = GetClientRect(p.window);
  return std::max(1, c.bottom / RowHeight());
}

// Column positions from the sample cells: each column ends one unit before the next begins,
// the last at the pane's width (less the scroll bar when it shows).
void TakeColumns(WINDOW w) {
  // Control ids in column order, so left[1] is the percent column taken from control 2.
  static constexpr int kIds[kColumns] = {4, 2, 5, 3, 7};
  for (int i = 0; i < kColumns; ++i) p.left[i] = CellRect(w, kIds[i]).left;
  const Rect c = GetClientRect(w);
  const int bar = ScrollShown() ? CellRect(w, 1).right - CellRect(w, 1).left : 0;
  for (int i = 0; i < kColumns; ++i)
    p.right[i] = static_cast<int16_t>(i + 1 < kColumns ? p.left[i + 1] - 1 : c.right - bar - 1);
}

}  // namespace

// A bar filled to `percent` with its text centred: the text in the face colour over the filled
// part and in the text colour over the rest.
void MON_DrawBar(WINDOW w, Rect r, int percent, const char* text, COLOR done) {
  const COLOR face = GUI_SysColor(win::COLOR_WINDOW), ink = GUI_SysColor(win::COLOR_WINDOWTEXT);
  GUI_FillRct(w, r, face);
  const int width = r.right - r.left;
  // The filled part and the rest meet without overlap: width 80 at 50 percent fills offsets 0 to
  // 39, and the right-hand clip starts at 40.
  const int filled = width * std::clamp(percent, 0, 100) / 100;
  if (filled > 0) GUI_FillRect(w, r.left, r.top, r.left + filled - 1, r.bottom, done);
  const int tw = GUI_GetTextExtent(w, text, -1);
  int leading = 0, ascent = 0, descent = 0;
  GUI_GetFontMetrics(w, &leading, &ascent, &descent);
  const int x = r.left + (width - tw) / 2;
  // Centres the height of ascent plus descent, then steps down to the baseline. For top 0, bottom
  // 15, ascent 10 and descent 2 this is 4 / 2 + 10 = 12.
  const int y = r.top + (r.bottom - r.top + 1 - ascent - descent) / 2 + ascent;
  Rect left = r, right = r;
  left.right = static_cast<int16_t>(r.left + filled - 1);
  right.left = static_cast<int16_t>(r.left + filled);
  if (filled > 0) {
    GUI_SetClipRect(w, &left);
    GUI_DrawTextAt(w, x, y, text, -1, face);
  }
  GUI_SetClipRect(w, &right);
  GUI_DrawTextAt(w, x, y, text, -1, ink);
  // The clip has to be lifted before the frame is drawn, or only its right-hand part would appear.
  GUI_SetClipRect(w, nullptr);
  GUI_DrawFrame(w, r);
}

namespace {

// A text cut with "..." to a width.
std::string Fit(WINDOW w, const char* text, int width) {
  std::string s = text;
  if (GUI_GetTextExtent(w, s.c_str(), -1) <= width) return s;
  while (!s.empty() && GUI_GetTextExtent(w, (s + "...").c_str(), -1) > width) s.pop_back();
  // If even the dots are too wide, the loop has emptied the text and the dots alone are returned.
  return s + "...";
}

// Paints every cell of the rows in view, or only the dirty ones. Rows out of view keep their dirty
// bits.
void DrawRows(bool all) {
  const WINDOW w = p.window;
  if (w == 0 || p.block == nullptr) return;
  MON_tClientModel& m = p.model;
  const COLOR face = GUI_SysColor(win::COLOR_BTNFACE), ink = GUI_SysColor(win::COLOR_BTNTEXT);
  const int h = RowHeight();
  const int first = p.block->first_row;
  const int visible = VisibleRows();
  const Rect client = GetClientRect(w);
  int y = 0;
  char text[32];
  // One row more than fits is drawn, to cover a partly visible row at the bottom.
  for (int i = first; i < m.count && i < first + visible + 1; ++i, y += h) {
    MON_tClientRow& r = m.rows[m.order[i]];
    const uint16_t cells = all ? kAllCells : r.dirty;
    const Rect band{static_cast<int16_t>(y), 0, static_cast<int16_t>(y + h - 1), static_cast<int16_t>(p.right[4])};
    // Filling the band wipes the whole row, so a dirty name requires the other cells to be dirty
    // too. That holds because only MON_BuildClientModel sets the name bit, together with all the
    // others.
    if (all || (r.dirty & MON_kDirtyName)) GUI_FillRct(w, band, face);
    const int base = y + h - 3;
    if (cells & MON_kDirtyPercent) {
      std::snprintf(text, sizeof text, "%d%%", r.percent);
      const Rect cell{static_cast<int16_t>(y + 1), p.left[1], static_cast<int16_t>(y + h - 2), p.right[1]};
      MON_DrawBar(w, cell, r.percent, text, r.percent >= 100 ? 0x00C000 : GUI_SysColor(win::COLOR_HIGHLIGHT));
    }
    if (cells & MON_kDirtyName) {
      const std::string name = Fit(w, r.name, p.right[0] - p.left[0]);
      GUI_DrawTextAt(w, p.left[0], base, name.c_str(), -1, ink);
    }
    if (cells & MON_kDirtyRemaining) {
      GUI_FillRect(w, p.left[2], y, p.right[2], y + h - 1, face);
      GUI_DrawTextAt(w, p.left[2], base, r.remaining_text, -1, ink);
    }
    if (cells & MON_kDirtyRate) {
      const Rect cell{static_cast<int16_t>(y + 1), p.left[3], static_cast<int16_t>(y + h - 2), p.right[3]};
      if (r.rate_text[0] != 0) {
        // The bar is full at 30 MB/min: 15 MB/min fills half, and faster drives stay at 100
        // percent.
        const int mb = static_cast<int>(r.rate / MON_kBytesPerMbMinute);
        MON_DrawBar(w, cell, std::min(mb, 30) * 100 / 30, r.rate_text, GUI_SysColor(win::COLOR_HIGHLIGHT));
      } else {
        GUI_FillRct(w, cell, face);
      }
    }
    if (cells & MON_kDirtyStatus) {
      GUI_FillRect(w, p.left[4], y, p.right[4], y + h - 1, face);
      GUI_DrawTextAt(w, p.left[4], base, r.status_text, -1, ink);
    }
    r.dirty = 0;
  }
  if (all && y < client.bottom) GUI_FillRect(w, 0, y, p.right[4], client.bottom, face);
}

void SetScroll() {
  const WINDOW bar = GetControl(p.window, 1);
  if (bar == 0 || p.block == nullptr) return;
  // The same 100 is added to the range and used as the proportion, which leaves the client count
  // as the difference: 12 clients give a range of 0 to 112.
  _SET_SCROLL_RANGE(bar, 0, 0, p.model.count + 100);
  _SET_SCROLL_PROPORTION(bar, 0, 100);
  _SET_SCROLL_POS(bar, 0, p.block->first_row);
}

// Takes any row position and clamps it, so callers need not check the ends. The last client may
// become the top row.
void ScrollTo(int first) {
  MON_tJobMonitorBlock* b = p.block;
  const int count = p.model.count;
  first = std::clamp(first, 0, std::max(count - 1, 0));
  const int moved = first - b->first_row;
  if (moved == 0) return;
  b->first_row = static_cast<int16_t>(first);
  SetScroll();
  const int visible = VisibleRows();
  // Shifting the picture helps only while some old rows stay in view. Moving 2 rows down at height
  // 16 shifts it by -32.
  if (std::abs(moved) < visible) {
    const Rect c = GetClientRect(p.window);
    const Rect area{0, 0, c.bottom, static_cast<int16_t>(p.right[4] + 1)};
    _WIN_SCROLL_RECT(p.window, &area, 0, -moved * RowHeight());
  }
  Invalidate(p.window, nullptr);
}

// The selection is a display position, not a row number. It scrolls just far enough: position 12
// with 5 visible rows makes 8 the first row.
void Select(int row) {
  const int count = p.model.count;
  if (count == 0 || p.block == nullptr) return;
  p.selected = static_cast<int16_t>(std::clamp(row, 0, count - 1));
  const int first = p.block->first_row, visible = VisibleRows();
  if (p.selected < first) ScrollTo(p.selected);
  if (p.selected >= first + visible) ScrollTo(p.selected - visible + 1);
}

int16_t UpdateRows() {
  for (int i = 0; i < p.model.count; ++i) {
    if (const int16_t r = MON_UpdateClientRow(&p.model, i, &p.block->stats); r != 0) return r;
  }
  return 0;
}

// Keeps and reports only the first failure. The nonzero code also makes Refresh return at once, so
// the user does not get a message at every refresh.
void PaneFails(int16_t code) {
  if (p.block->pane_failure != 0) return;
  p.block->pane_failure = code;
  ERR_Report(code, kTitleJobFailed);
}

void FirstRefresh(WINDOW w) {
  MON_tJobMonitorBlock* b = p.block;
  const MON_tJobStatistics& s = b->stats;
  uint8_t* set = nullptr;
  uint32_t size = 0;
  const uint16_t got = ADM_GetSet(SHL_ServerConn(), s.client_set, &set, &size);
  if (got != 0) {
    if (set != nullptr) RPC_Free(set, "USER_DATA");
    PaneFails(static_cast<int16_t>(got));
    return;
  }
  const int16_t built = MON_BuildClientModel(&p.model, set, set != nullptr ? size : 0, s.drives);
  // The rows hold copies of everything they need, so the set can go whether or not the build
  // worked.
  if (set != nullptr) RPC_Free(set, "USER_DATA");
  if (built != 0) {
    PaneFails(built);
    return;
  }
  p.built = true;
  // The client count must be in the block before MON_LayoutClientPane, which decides from it
  // whether the scroll bar shows.
  b->rows_shown = b->client_count = p.model.count;
  b->first_row = 0;
  TakeColumns(w);
  SetScroll();
  MON_LayoutClientPane(b);
  // The order matters: running clients get drives, UpdateRows records who is running, and only
  // then are the rows still waiting estimated again and queued behind them.
  MON_SeedEstimates(&p.model, &s, b->average_mb, false);
  if (const int16_t r = UpdateRows(); r != 0) {
    PaneFails(r);
    return;
  }
  MON_SeedEstimates(&p.model, &s, b->average_mb, true);
  MON_AssignWaitingClients(&p.model);
  ShowWin(w, true);
  Invalidate(w, nullptr);
}

void Refresh(WINDOW w) {
  MON_tJobMonitorBlock* b = p.block;
  if (b == nullptr || b->pane_failure != 0) return;
  if (b->state == 4 || b->state == 5) {
    // The job has ended: its last figures stay; a job that failed leaves its clients stopped.
    if (p.built && b->state == 5) {
      MON_MarkStopped(&p.model);
      DrawRows(false);
    }
    return;
  }
  if (!p.built) {
    // A job still setting up names no client list yet: the rows wait for it.
    if (b->stats.client_set == 0) return;
    FirstRefresh(w);
    return;
  }
  if (const int16_t r = UpdateRows(); r != 0) {
    PaneFails(r);
    return;
  }
  MON_SeedEstimates(&p.model, &b->stats, b->average_mb, true);
  MON_AssignWaitingClients(&p.model);
  // While drawing is held back here, the dirty bits and the repaint flag remain set, so the
  // changes appear at a later refresh. The time estimate below goes on regardless.
  if (b->stats.sub_phase != 173) {
    if (p.model.repaint) {
      p.model.repaint = false;
      Invalidate(w, nullptr);
    } else {
      DrawRows(false);
    }
  }
  b->plan.remaining = MON_EstimateJobEnd(&p.model);
  // With 130 seconds remaining and 70 elapsed the total is 200, so it shifts as the estimate does.
  b->plan.total = b->plan.remaining + b->plan.elapsed;
}

long PaneHandler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE: {
      p.window = w;
      // The rows are drawn in the template's font, as the headings are.
      p.font = FontCreate(FAMILY_HELVETICA, STYLE_PLAIN, 8);
      if (p.font != 0) {
        FontSetFace(p.font, "Helv");
        p.previous_font = GetWinFont(w);
        SetWinFont(w, p.font);
      }
      const Rect cell = CellRect(w, 4);
      // Row height comes from sample cell 4, with a minimum of 8. The block must already be in p
      // at this point, which MON_OpenClientPane sees to.
      p.block->row_height = static_cast<int16_t>(std::max(cell.bottom - cell.top, 8));
      ShowWin(GetControl(w, 1), false);
      break;
    }
    case E_DESTROY:
      // The model is freed before p is reset, as the reset would lose its pointers. The old font
      // goes back into the window before the pane's font is freed.
      MON_FreeClientModel(&p.model);
      if (p.font != 0) {
        SetWinFont(w, p.previous_font);
        FontFree(p.font);
      }
      if (p.block != nullptr && p.block->client_pane == w) p.block->client_pane = 0;
      p = Pane{};
      break;
    case E_FOCUS:
      if (ev->focus_gained) Invalidate(w, nullptr);
      break;
    case E_UPDATE:
      if (p.built) {
        // Columns are taken again at each paint because a scroll bar that has come or gone changes
        // the last column's right edge.
        TakeColumns(w);
        DrawRows(true);
      } else {
        GUI_PaintBackground(w, GUI_SysColor(win::COLOR_BTNFACE));
      }
      break;
    case E_CLOSE: break;
    case E_USER:
      if (ev->user_id == MON_kRefreshEvent) Refresh(w);
      break;
    case E_CHAR:
      switch (ev->key) {
        case K_UP: Select(p.selected - 1); break;
        case K_DOWN: Select(p.selected + 1); break;
        case K_PREV: Select(p.selected - VisibleRows()); break;
        case K_NEXT: Select(p.selected + VisibleRows()); break;
        case '\r':
          if (p.block != nullptr) SetFocusWin(p.block->job_window);
          break;
        // Keys the pane has no use for go to the job window, as do commands.
        default:
          if (p.block != nullptr) SendEvent(p.block->job_window, ev);
          break;
      }
      break;
    case E_COMMAND:
      if (p.block != nullptr) SendEvent(p.block->job_window, ev);
      break;
    case E_CONTROL:
      if (ev->ctl.id == 1 && p.block != nullptr) {
        const int first = p.block->first_row, page = VisibleRows();
        switch (ev->ctl.action) {
          case SC_LINE_UP: ScrollTo(first - 1); break;
          case SC_LINE_DOWN: ScrollTo(first + 1); break;
          case SC_PAGE_UP: ScrollTo(first - page); break;
          case SC_PAGE_DOWN: ScrollTo(first + page); break;
          case SC_THUMB:
          case SC_THUMBTRACK: ScrollTo(ev->ctl.pos); break;
          default: break;
        }
      }
      break;
    default: break;
  }
  return 0;
}

}  // namespace

WINDOW MON_OpenClientPane(MON_tJobMonitorBlock* block) {
  if (block == nullptr || block->job_window == 0 || p.window != 0) return 0;
  // Set before the window is created, since E_CREATE writes the row height into the block. The
  // reset after a failure lets a later call try again.
  p.block = block;
  const WINDOW w = CreateResWin(W_RESWIN, 540, block->job_window, kAllEvents, &PaneHandler, 0);
  if (w == 0) p = Pane{};
  return w;
}

const MON_tClientModel* MON_PaneModel() { return p.built ? &p.model : nullptr; }
WINDOW MON_ClientPaneWindow() { return p.window; }
// Has to run before the block is freed: E_DESTROY and the event handling would otherwise still
// reach into it.
void MON_DetachClientPane() { p.block = nullptr; }

uintptr_t MON_Create540(uintptr_t block) { return MON_OpenClientPane(reinterpret_cast<MON_tJobMonitorBlock*>(block)); }

int MON_LayoutClientPane(MON_tJobMonitorBlock* block) {
  const WINDOW job = block->job_window, pane = block->client_pane != 0 ? block->client_pane : p.window;
  if (job == 0 || pane == 0) return 0;
  const WINDOW f47 = GetControl(job, 47), f48 = GetControl(job, 48);
  if (f47 == 0 || f48 == 0) return 0;
  const int h = RowHeight();
  Rect frame = GetOuterRect(f47);
  Rect outer = GetOuterRect(f48);
  const Rect client = GetClientRect(job);
  // The pane fills frame 47 down to a margin above the window's bottom, in whole rows.
  const int room = std::max(client.bottom - 5 - frame.top - 2, h);
  // With the client bottom at 200, the frame top at 40 and height 16, room is 153, which gives 9
  // rows and a frame bottom of 186. The pane then spans 41 to 185, exactly 9 rows.
  const int rows = std::max(room / h, 1);
  frame.bottom = static_cast<int16_t>(frame.top + rows * h + 2);
  MoveWin(f47, frame);
  outer.bottom = static_cast<int16_t>(frame.bottom + 2);
  MoveWin(f48, outer);
  MoveWin(pane, Rect{static_cast<int16_t>(frame.top + 1), static_cast<int16_t>(frame.left + 1),
                     static_cast<int16_t>(frame.bottom - 1), static_cast<int16_t>(frame.right - 1)});
  block->visible_rows = static_cast<int16_t>(rows);
  const bool all_fit = block->client_count <= rows;
  ShowWin(GetControl(pane, 1), !all_fit && block->client_count > 0);
  // Once all rows fit, the bar is hidden and could not bring back rows scrolled off the top, so
  // the list returns to its start.
  if (all_fit && block->first_row != 0) {
    block->first_row = 0;
    Invalidate(pane, nullptr);
  }
  if (const WINDOW bar = GetControl(pane, 1)) {
    const Rect pc = GetClientRect(pane);
    const Rect br = GetOuterRect(bar);
    MoveWin(bar, Rect{0, static_cast<int16_t>(pc.right - (br.right - br.left)), pc.bottom, pc.right});
  }
  // The least height of window 504 that keeps three rows.
  const Rect wo = GetOuterRect(job);
  // Takes off the space below the frame and adds any rows short of three: outer height 100, client
  // bottom 70, frame bottom 60 and 2 rows of 16 give 100 - 10 + 16 = 106.
  return (wo.bottom - wo.top) - (client.bottom - frame.bottom) + std::max(0, 3 - rows) * h;
}

KV_PROGRAM_END
