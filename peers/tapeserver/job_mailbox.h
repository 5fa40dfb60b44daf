// What a running job's status tells a console that watches it: the job's figures in its
// 512-byte mailbox (clients, files and bytes done and remaining, the times, the drives and
// the client each serves, the sub-phase, a 2-bit state per client) and the set that lists
// the job's clients (58 bytes a client: number, total bytes, name).
//
// Mailbox layout (little-endian):
//   0 u32 client set id      8 u32 clients done      12 u32 clients remaining
//   16 u32 files remaining   20 u32 files done       24 u64 bytes remaining   32 u64 bytes done
//   52 u32 seconds elapsed   56 u32 seconds transferring
//   60 u32 units done        64 u32 units remaining (library update, setting dates)
//   68 s16 errors            70 s16 further errors   72 s16 drives   74 u32 sub-phase
//   78 + 26 d: drive d: s16 client row, u64 bytes remaining (+2), u64 bytes done (+10),
//              u32 rate in bytes per second (+22)
//   286 u32 words: client n's state in bits 2(n mod 16), 2(n mod 16)+1 of word n/16
//              (0 waiting, 1 in progress, 2 complete, 3 error)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peers/tapeserver/store.h"

namespace tapeserver {

constexpr size_t kMailboxSize = 512;
constexpr size_t kMailboxDrives = 8;        // the drive entries before the states
constexpr size_t kMailboxClients = 896;     // the states the rest of the mailbox holds
constexpr size_t kClientEntrySize = 58;
constexpr uint16_t kClientSetType = 31;     // the stand-in's own: a job's client list

// Clock ticks (18.2 a second) as whole seconds.
inline uint64_t TicksToSeconds(uint64_t ticks) { return ticks * 10 / 182; }

// The status codes and sub-phases a running job reports.
constexpr uint32_t kStatusTransfer = 161;
constexpr uint32_t kPhaseBackup = 162, kPhaseRestore = 171, kPhaseCompare = 172;

struct MailboxDrive {
  int16_t client = 0;
  uint64_t remaining = 0, done = 0;
  uint32_t rate = 0;
};

struct MailboxFigures {
  uint32_t client_set = 0;
  uint32_t clients_done = 0, clients_remaining = 0;
  uint32_t files_done = 0, files_remaining = 0;
  uint64_t bytes_done = 0, bytes_remaining = 0;
  uint32_t seconds_elapsed = 0, seconds_transferring = 0;
  uint32_t units_done = 0, units_remaining = 0;
  int16_t errors = 0, more_errors = 0;
  uint32_t sub_phase = 0;
  std::vector<MailboxDrive> drives;      // past kMailboxDrives not written
  std::vector<uint8_t> client_states;    // past kMailboxClients not written
};

Blob EncodeMailbox(const MailboxFigures& f);
// One client of a client set; the name is cut to 48 bytes.
Blob ClientSetEntry(int16_t client, uint64_t total_bytes, const std::string& name);

// The mailbox and status code of a job in the store (nothing for a job it does not hold).
void SetJobFigures(Store& store, uint32_t job_id, uint32_t status_code, const MailboxFigures& f);
// A job that starts running: its records' start time (u32 at byte 4) becomes the server's
// clock in calendar seconds.
void MarkJobStarted(Store& store, uint32_t job_id, uint32_t calendar_seconds);

// A job's progress as the job runner reports it while one pump's stream moves: one client on
// one drive; the expected totals from what the runner knows beforehand (the session sent
// back, or the pump's last sound backup), 0 when it knows nothing. Written at most once a
// second of the server's clock, and always at Begin.
class JobProgress {
 public:
  JobProgress(Store& store, uint32_t job_id, uint32_t sub_phase, const std::string& pump,
              uint64_t expected_files, uint64_t expected_bytes);
  void Begin(uint64_t now_ticks);
  // Whether a second has passed since the last write (counting files costs a walk of the
  // stream's items: asked only then).
  bool Due(uint64_t now_ticks) const;
  void Moved(uint64_t files, uint64_t bytes, uint64_t now_ticks);
  // The stream has ended: the client complete (or in error), nothing remaining; written at once.
  void Ended(bool ok, uint64_t files, uint64_t bytes, uint64_t now_ticks);
  // A stop was asked for (the job is being cancelled), as seen at the last write.
  bool stopped() const { return stopped_; }

 private:
  void Write(uint64_t now_ticks);

  Store& store_;
  uint32_t job_id_;
  uint32_t sub_phase_;
  std::string pump_;
  uint64_t expected_files_, expected_bytes_;
  uint32_t client_set_ = 0;
  uint64_t began_ = 0, written_ = 0;
  uint64_t files_ = 0, bytes_ = 0;
  uint64_t last_bytes_ = 0, last_ticks_ = 0;
  uint32_t rate_ = 0;
  uint8_t state_ = 1;         // the client's: 1 in progress, 2 complete, 3 error
  bool stopped_ = false;
};

}  // namespace tapeserver
