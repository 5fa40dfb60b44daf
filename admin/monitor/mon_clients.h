// The client summary pane (540) of the job statistics window: one row per client of a backup,
// which client each drive serves, when waiting clients will be served, and from that the
// job's remaining time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "admin/monitor/mon_stats.h"
#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

constexpr int kMON_ClientEntrySize = 58;   // a client set's entry
constexpr int kMON_ClientNameSize = 48;

struct MON_tClientRow {
  int16_t client;               // the client number of the set entry
  char name[kMON_ClientNameSize + 1];
  char remaining_text[10];
  char rate_text[10];
  char status_text[25];
  int16_t percent;
  char state;                   // 0 waiting, 1 in progress, 2 complete, 3 error
  uint16_t dirty;               // MON_kDirty*
  uint32_t rate;                // the drive's rate + 8738, bytes per second
  uint32_t estimated_rate;      // the rate of the estimates, bytes per second
  int16_t drive;                // -1 none
  U64 total;
};
constexpr uint16_t MON_kDirtyName = 1, MON_kDirtyRemaining = 2, MON_kDirtyRate = 4, MON_kDirtyStatus = 8,
                   MON_kDirtyPercent = 0x10;

struct MON_tDriveLoad {
  uint32_t remaining;           // seconds the served client still needs
  uint32_t queued;              // seconds of the waiting clients assigned to it
  int16_t row;                  // -1 none
};

// The pane's figures without its window.
struct MON_tClientModel {
  int16_t count = 0;            // clients
  int16_t drives = 0;
  MON_tClientRow* rows = nullptr;
  MON_tDriveLoad* loads = nullptr;
  int16_t* order = nullptr;     // display order: row numbers
  bool repaint = false;         // a row completed: the whole pane is painted again
};

// The model's memory: GuiAlloc and GuiFree unless replaced (tests and fuzzing run without a
// machine); null members restore them.
struct MON_tAllocator {
  void* (*alloc)(long size) = nullptr;   // zero-filled; null on failure
  void (*free)(void* block) = nullptr;
};
void MON_SetAllocator(MON_tAllocator a);

// Builds the rows from a client set (`size` bytes, kMON_ClientEntrySize each, at most
// kMON_MaxClients) for `drives` drives (clamped to kMON_MaxDrives); 0 or 2817.
int16_t MON_BuildClientModel(MON_tClientModel* m, const uint8_t* set, uint32_t size, int16_t drives);
void MON_FreeClientModel(MON_tClientModel* m);
// The first refresh's estimates from the job's average rate (MB/min).
void MON_SeedEstimates(MON_tClientModel* m, const MON_tJobStatistics* s, int16_t average_mb, bool waiting_only);
// One row from the mailbox; 0, or 2857 for a drive out of range.
int16_t MON_UpdateClientRow(MON_tClientModel* m, int row, const MON_tJobStatistics* s);
void MON_AssignWaitingClients(MON_tClientModel* m);
// The job's remaining seconds: the busiest drive's remaining + queued.
uint32_t MON_EstimateJobEnd(const MON_tClientModel* m);
// A job that ended with an error: every status other than "Complete" becomes "Stopped".
void MON_MarkStopped(MON_tClientModel* m);

// The pane (540) as a child of window 504 with its block; 0 on failure.
xvt::WINDOW MON_OpenClientPane(MON_tJobMonitorBlock* block);
uintptr_t MON_Create540(uintptr_t block);
// A bar filled to a percentage with its text centred (the panes' percent and rate bars).
void MON_DrawBar(xvt::WINDOW w, xvt::Rect r, int percent, const char* text, xvt::COLOR done);
// Lays the pane out in frame 47 of window 504; the minimum height of window 504 with it.
int MON_LayoutClientPane(MON_tJobMonitorBlock* block);
constexpr int MON_kRefreshEvent = 2;   // the user event window 504 sends after a status refresh
const MON_tClientModel* MON_PaneModel();   // the open pane's rows (null before its first refresh)
xvt::WINDOW MON_ClientPaneWindow();
void MON_DetachClientPane();               // window 504's block is going: the pane forgets it   // the user event window 504 sends after a status refresh

KV_PROGRAM_END
