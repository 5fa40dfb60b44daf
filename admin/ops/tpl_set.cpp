// Stored template sets: written from job records and read back within their size (see
// tpl_templates.h). Kept apart from the console's windows so that the fuzz target links it alone.
#include <cstring>

#include "admin/ops/tpl_templates.h"

KV_PROGRAM_BEGIN

std::vector<uint8_t> TPL_EncodeSet(const JBM_tJobInfo* records, uint32_t count) {
  if (records == nullptr || count == 0) return {};
  std::vector<uint8_t> set(TPL_kHeaderSize + TPL_kRecordSize * count, 0);
  jdb::Put32(set.data(), TPL_kMode);
  jdb::Put32(set.data() + jdb::kTplCountOffset, count);
  std::memcpy(set.data() + TPL_kHeaderSize, records, TPL_kRecordSize * count);
  return set;
}

bool TPL_DecodeSet(const uint8_t* data, size_t size, std::vector<JBM_tJobInfo>* records) {
  if (data == nullptr || size < TPL_kHeaderSize) return false;
  if (jdb::Get32(data) != TPL_kMode) return false;
  const uint32_t count = jdb::Get32(data + jdb::kTplCountOffset);
  if (count == 0 || count > (size - TPL_kHeaderSize) / TPL_kRecordSize) return false;
  if (records != nullptr) {
    records->resize(count);
    std::memcpy(records->data(), data + TPL_kHeaderSize, TPL_kRecordSize * count);
  }
  return true;
}

KV_PROGRAM_END
