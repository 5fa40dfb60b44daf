// Fuzz target: a job's status mailbox and client set as the Tape Server sends them, read into the
// job's figures, the counter plan of every phase, the scaled counters and the client summary's
// rows through a few refreshes. Input: 512 bytes of mailbox (shorter is read as zeros past its
// end), then the client set.
#include <cstddef>
#include <cstdint>

#include "admin/monitor/mon_clients.h"
#include "admin/monitor/mon_stats.h"

#include <cstdlib>

namespace {
namespace ka = KV_PROGRAM_NS;
void* Calloc(long size) { return std::calloc(1, static_cast<size_t>(size)); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
  const size_t box = size < ka::kMON_MailboxSize ? size : ka::kMON_MailboxSize;
  ka::MON_tJobStatistics s;
  ka::MON_DecodeStatistics(in, box, &s);
  for (uint32_t code : {161u, 167u, 170u, 176u, 180u}) {
    for (int16_t state : {1, 4, 5}) {
      ka::MON_tCounterPlan plan{};
      ka::MON_CounterPlan(state, code, s.sub_phase, &s, &s, (code & 1) != 0, &plan);
    }
  }
  char text[ka::kMON_ScaledSize];
  char unit = 0;
  ka::MON_FormatScaledNumber(s.bytes_done, text, &unit, 1024, 1000);
  ka::MON_FormatScaledNumber(s.bytes_remaining, text, &unit, 1000, s.files_done);
  (void)ka::MON_Percent(ka::MON_ToU64(s.bytes_done), ka::MON_ToU64(s.bytes_remaining));

  ka::MON_SetAllocator(ka::MON_tAllocator{&Calloc, &std::free});
  ka::MON_tClientModel m;
  const uint8_t* set = in + box;
  const uint32_t set_size = static_cast<uint32_t>(size - box);
  if (ka::MON_BuildClientModel(&m, set, set_size, s.drives) != 0) return 0;
  const int16_t average = static_cast<int16_t>(s.errors);
  for (int refresh = 0; refresh < 3; ++refresh) {
    if (refresh == 0) ka::MON_SeedEstimates(&m, &s, average, false);
    bool failed = false;
    for (int i = 0; i < m.count && !failed; ++i) failed = ka::MON_UpdateClientRow(&m, i, &s) != 0;
    if (failed) break;
    ka::MON_SeedEstimates(&m, &s, average, true);
    ka::MON_AssignWaitingClients(&m);
    (void)ka::MON_EstimateJobEnd(&m);
  }
  ka::MON_MarkStopped(&m);
  ka::MON_FreeClientModel(&m);
  return 0;
}
