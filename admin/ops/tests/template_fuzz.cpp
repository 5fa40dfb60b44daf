// Fuzz target: a stored template set as the Tape Server gives it back, read as the console
// reads it before opening a template. A set that reads must hold the records its count
// claims, and writing them again gives the set's leading bytes back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "admin/ops/tpl_templates.h"

namespace ka = KV_PROGRAM_NS;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
  std::vector<ka::JBM_tJobInfo> records;
  if (!ka::TPL_DecodeSet(in, size, &records)) return 0;
  const size_t count = records.size();
  if (count == 0 || ka::TPL_kHeaderSize + ka::TPL_kRecordSize * count > size) __builtin_trap();
  if (count != jdb::Get32(in + jdb::kTplCountOffset)) __builtin_trap();
  const std::vector<uint8_t> again = ka::TPL_EncodeSet(records.data(), static_cast<uint32_t>(count));
  if (again.size() > size || std::memcmp(again.data() + 8, in + 8, again.size() - 8) != 0) __builtin_trap();
  return 0;
}
