// A running job's figures in its status mailbox (see job_mailbox.h).
#include "peers/tapeserver/job_mailbox.h"

#include <algorithm>
#include <cstring>

namespace tapeserver {

namespace {

// Writes the low `bytes` bytes of `v`, lowest first, so 0x0102 in two bytes becomes 02 01. Nothing
// checks the offset; the caller must keep it inside the blob.
void Put(Blob& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Counts too large for a 32-bit field stick at its maximum instead of wrapping round to a small
// number.
uint32_t Clamp32(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)); }

}  // namespace

// The blob starts zeroed, so offsets no line writes, such as 4 to 7 and 40 to 51, read as zero.
Blob EncodeMailbox(const MailboxFigures& f) {
  Blob b(kMailboxSize, 0);
  Put(b, 0, f.client_set, 4);
  Put(b, 8, f.clients_done, 4);
  Put(b, 12, f.clients_remaining, 4);
  Put(b, 16, f.files_remaining, 4);
  Put(b, 20, f.files_done, 4);
  Put(b, 24, f.bytes_remaining, 8);
  Put(b, 32, f.bytes_done, 8);
  Put(b, 52, f.seconds_elapsed, 4);
  Put(b, 56, f.seconds_transferring, 4);
  Put(b, 60, f.units_done, 4);
  Put(b, 64, f.units_remaining, 4);
  Put(b, 68, static_cast<uint16_t>(f.errors), 2);
  Put(b, 70, static_cast<uint16_t>(f.more_errors), 2);
  // The count written below is the limited one, so it matches the slots actually filled.
  const size_t drives = std::min(f.drives.size(), kMailboxDrives);
  Put(b, 72, drives, 2);
  Put(b, 74, f.sub_phase, 4);
  for (size_t d = 0; d < drives; ++d) {
    // Each drive takes 26 bytes: drive 1 starts at 104. Eight slots end exactly at 286, where the
    // client states begin, so a ninth would overlap them.
    const size_t at = 78 + 26 * d;
    Put(b, at, static_cast<uint16_t>(f.drives[d].client), 2);
    Put(b, at + 2, f.drives[d].remaining, 8);
    Put(b, at + 10, f.drives[d].done, 8);
    Put(b, at + 22, f.drives[d].rate, 4);
  }
  for (size_t n = 0; n < std::min(f.client_states.size(), kMailboxClients); ++n) {
    // Two bits for each client, four clients to a byte, lowest bits first. Client 21 lands in byte
    // 286 + 4 + 1 = 291, shifted left by 2.
    const size_t at = 286 + 4 * (n / 16) + (n % 16) / 4;
    b[at] = static_cast<uint8_t>(b[at] | (f.client_states[n] & 3) << (2 * (n % 4)));
  }
  return b;
}

// The two halves of the total together form one 64-bit number, low byte first, at offset 2. The
// name starts at 10 and is cut at the end of the entry.
Blob ClientSetEntry(int16_t client, uint64_t total_bytes, const std::string& name) {
  Blob b(kClientEntrySize, 0);
  Put(b, 0, static_cast<uint16_t>(client), 2);
  Put(b, 2, total_bytes & 0xFFFFFFFFu, 4);
  Put(b, 6, total_bytes >> 32, 4);
  std::memcpy(b.data() + 10, name.data(), std::min<size_t>(name.size(), kClientEntrySize - 10));
  return b;
}

// Reads the row afresh and writes it back with only the status code and mailbox changed; a job no
// longer in the store is ignored.
void SetJobFigures(Store& store, uint32_t job_id, uint32_t status_code, const MailboxFigures& f) {
  auto job = store.Job(job_id);
  if (!job) return;
  job->status_code = status_code;
  // The row's elapsed time is the job runner's (from the job's start, not the stream's).
  job->mailbox = EncodeMailbox(f);
  store.UpdateJob(*job);
}

// Puts the start time in bytes 4 to 7 of each of the job's records; records under 8 bytes are left
// alone.
void MarkJobStarted(Store& store, uint32_t job_id, uint32_t calendar_seconds) {
  std::vector<Blob> records = store.JobRecords(job_id);
  for (Blob& r : records)
    if (r.size() >= 8) Put(r, 4, calendar_seconds, 4);
  if (!records.empty()) store.SetJobRecords(job_id, records);
}

JobProgress::JobProgress(Store& store, uint32_t job_id, uint32_t sub_phase, const std::string& pump,
                         uint64_t expected_files, uint64_t expected_bytes)
    : store_(store), job_id_(job_id), sub_phase_(sub_phase), pump_(pump), expected_files_(expected_files),
      expected_bytes_(expected_bytes) {}

// Call before Moved or Ended: it sets the tick base for the elapsed time and rate. The set is
// added before the first Write so that the mailbox already carries its id.
void JobProgress::Begin(uint64_t now_ticks) {
  began_ = last_ticks_ = now_ticks;
  client_set_ = store_.AddSet(kClientSetType, ClientSetEntry(0, expected_bytes_, pump_));
  Write(now_ticks);
}

bool JobProgress::Due(uint64_t now_ticks) const { return TicksToSeconds(now_ticks - written_) >= 1; }

// `files` and `bytes` are running totals, not increments. They are kept even when no write is due,
// so the next write includes them.
void JobProgress::Moved(uint64_t files, uint64_t bytes, uint64_t now_ticks) {
  files_ = files;
  bytes_ = bytes;
  if (!Due(now_ticks)) return;
  // The drive's rate over the last interval written.
  const uint64_t seconds = std::max<uint64_t>(TicksToSeconds(now_ticks - last_ticks_), 1);
  // If the total falls below the last one written, the rate becomes 0 instead of wrapping. Going
  // from 3,000,000 to 5,000,000 bytes in 2 seconds gives 1,000,000.
  rate_ = Clamp32((bytes_ - std::min(bytes_, last_bytes_)) / seconds);
  last_bytes_ = bytes_;
  last_ticks_ = now_ticks;
  Write(now_ticks);
}

void JobProgress::Ended(bool ok, uint64_t files, uint64_t bytes, uint64_t now_ticks) {
  files_ = files;
  bytes_ = bytes;
  // Lowering the expected totals to what was reached makes the remaining figures 0, even for a job
  // that ended early. This last write does not wait for Due.
  expected_files_ = std::min(expected_files_, files);
  expected_bytes_ = std::min(expected_bytes_, bytes);
  state_ = ok ? 2 : 3;
  rate_ = 0;
  Write(now_ticks);
}

void JobProgress::Write(uint64_t now_ticks) {
  written_ = now_ticks;
  MailboxFigures f;
  f.client_set = client_set_;
  // State 1 means the single client is still under way; both end states, 2 and 3, count it as
  // done.
  f.clients_done = state_ == 1 ? 0 : 1;
  f.clients_remaining = state_ == 1 ? 1 : 0;
  f.files_done = Clamp32(files_);
  f.files_remaining = Clamp32(expected_files_ - std::min(expected_files_, files_));
  f.bytes_done = bytes_;
  f.bytes_remaining = expected_bytes_ - std::min(expected_bytes_, bytes_);
  f.seconds_elapsed = f.seconds_transferring = Clamp32(TicksToSeconds(now_ticks - began_));
  f.sub_phase = sub_phase_;
  f.drives = {MailboxDrive{0, f.bytes_remaining, f.bytes_done, rate_}};
  f.client_states = {state_};
  SetJobFigures(store_, job_id_, kStatusTransfer, f);
  const auto job = store_.Job(job_id_);
  // Refreshed only by a write, so a cancellation shows up at the next one that is due, not at
  // every Moved call.
  stopped_ = job && (job->state == JobState::kCancelling || job->state == JobState::kCancelled);
}

}  // namespace tapeserver
