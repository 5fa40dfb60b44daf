// Fuzz target: what the Tape Server sends the media windows, read as they read it. Input: a
// 128-byte three-part name, then a prompt's data block (at most 512 bytes) whose first bytes
// also serve as a medium's information record and a session record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "admin/media/med_info.h"
#include "admin/media/med_names.h"

namespace {
namespace ka = KV_PROGRAM_NS;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
  if (size < ka::MED_kNameSize) return 0;
  char name[ka::MED_kNameSize];
  std::memcpy(name, in, sizeof name);
  char shown[ka::MED_kDisplaySize], set[55], subset[55], medium[21];
  std::memset(shown, 'x', sizeof shown);
  if (ka::MED_FormatMediaName(name, shown) == 0) Check(std::memchr(shown, 0, sizeof shown) != nullptr);
  if (ka::MED_SplitMediaName(name, set, subset) == 0) Check(set[54] == 0 && subset[54] == 0);
  if (ka::MED_GetMediaNamePart(name, medium) == 0) Check(medium[20] == 0);
  const uint8_t* data = in + ka::MED_kNameSize;
  const size_t data_size = size - ka::MED_kNameSize > 512 ? 512 : size - ka::MED_kNameSize;
  char texts[4][ka::MED_kPromptTextSize];
  const uint32_t prompt = data_size > 0 ? data[0] % 40 : 0;
  ka::MED_GetPromptTexts(prompt, data, data_size, texts[0], texts[1], texts[2], texts[3]);
  for (const auto& t : texts) Check(std::strlen(t) < ka::MED_kPromptTextSize);
  uint8_t record[388] = {};
  std::memcpy(record, data, data_size < sizeof record ? data_size : sizeof record);
  Check(ka::MED_CartridgeRow(name, record).size() < 200);
  Check(ka::MED_SessionRow(record).size() < 200);
  Check(ka::MED_RemainingPercent(static_cast<uint64_t>(record[0]) << 56, record[1]) <= 100);
  return 0;
}
