// The totals of an estimate's result set, read and put into words the same way by the Backup
// Estimate and the Restore Estimate dialogs. A header of its own: the 64-bit count type it
// uses is not the one the media procedures' records bring (see bkp_server.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/util/u64.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// The totals an estimate job leaves at the head of its result set: the file count (32 bits)
// at 68 and the byte count (64 bits, low half first) at 80, little-endian.
constexpr uint32_t BKP_kResultFilesAt = 68, BKP_kResultBytesAt = 80, BKP_kResultTotalsSize = 88;
struct BKP_tEstimateTotals {
  U64 bytes{};
  uint32_t files = 0;
};
// The totals from the first `size` bytes of a result set: a count those bytes do not hold
// stays 0. True when both counts were there.
bool BKP_ReadEstimateTotals(const uint8_t* data, size_t size, BKP_tEstimateTotals* out);
// The texts the estimate dialogs show for totals: the bytes and files fields, the status line
// naming the kind (`what`), and the status bar's byte and file panes.
struct BKP_tEstimateTexts {
  std::string bytes, files, status, bytes_pane, files_pane;
};
BKP_tEstimateTexts BKP_FormatEstimate(const BKP_tEstimateTotals& totals, const char* what);

KV_PROGRAM_END
