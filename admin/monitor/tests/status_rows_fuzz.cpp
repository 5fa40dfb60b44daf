// Fuzz target: summary lines as the Tape Server sends them (job lists and log lists), formatted
// as the Status and Logs windows show them, and compared for a change. Input: one byte of the
// row's kind, then two 68-byte summary lines (the stored one and the new one; missing bytes
// are zero). A row stays within its buffer and is terminated whatever the line holds (names
// without a NUL, counters and dates out of range).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "admin/monitor/jst_status.h"

namespace {
namespace ka = KV_PROGRAM_NS;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
  if (size < 1) return 0;
  const int16_t kind = static_cast<int16_t>(in[0] % 3);
  ka::ADM_tSummStat lines[2] = {};
  const size_t n = size - 1 < sizeof lines ? size - 1 : sizeof lines;
  std::memcpy(static_cast<void*>(lines), in + 1, n);
  char row[ka::JST_kRowSize + 8];
  std::memset(row, 0x5A, sizeof row);
  char marker = 0;
  if (kind == ka::JST_kLog) {
    ka::JST_FormatLogRow(&lines[0], row, ka::JST_kRowSize);
  } else {
    ka::JST_FormatJobRow(&lines[0], kind, row, ka::JST_kRowSize, &marker);
    if (marker != ' ' && marker != '!') std::abort();
  }
  if (std::memchr(row, 0, ka::JST_kRowSize) == nullptr) std::abort();
  for (size_t i = ka::JST_kRowSize; i < sizeof row; ++i) {
    if (row[i] != 0x5A) std::abort();   // nothing written past the buffer
  }
  (void)ka::JST_SummaryChanged(&lines[0], &lines[1]);
  return 0;
}
