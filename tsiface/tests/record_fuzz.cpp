// libFuzzer target: the record decoders over arbitrary received bytes (the job manager's by
// their named codecs, the administration records by their descriptions). They must stay inside
// the message, free what they allocated when they fail, and a record that decodes must read
// back the same after it is encoded again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/rpc/rpc_buffer.h"
#include "tsiface/adm_records.h"
#include "tsiface/jbm_codec.h"
#include "tsiface/tsi_codec.h"
#include "tsiface/tsi_desc.h"

using namespace tsiface_fuzzprog;

namespace {

template <typename T>
void Check(const uint8_t* data, size_t size, int16_t (*decode)(RPC_tBuffer*, uint8_t**, T*),
           int16_t (*decode_ptr)(RPC_tBuffer*, uint8_t**, T**),
           int16_t (*encode)(RPC_tBuffer*, const T*, uint8_t**)) {
  // An exact-size copy, so that any read past the end is caught by the sanitizer.
  std::vector<uint8_t> bytes(data, data + size);
  const int32_t live = RPC_LiveBlocks();
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, bytes.data(), static_cast<uint16_t>(size), 0, 0);
  b.context = nullptr;
  if (RPC_InitCall(&b, 0, 0) != 0) std::abort();

  T record{};
  uint8_t* c = bytes.data();
  const int16_t r = decode(&b, &c, &record);
  if (r == 0) {
    if (c <= bytes.data() || c > bytes.data() + size) std::abort();
    // Encoded again, the record must decode to the same bytes.
    RPC_tBuffer out{};
    RPC_InitBuffer(&out, nullptr, 0, 0, RPC_kModeClientCall);
    out.context = nullptr;
    uint8_t* w = nullptr;
    if (encode(&out, &record, &w) != 0) std::abort();
    RPC_tBuffer again{};
    RPC_InitBuffer(&again, out.data, static_cast<uint16_t>(w - out.data), 0, 0);
    again.context = nullptr;
    T back{};
    uint8_t* rc = out.data;
    if (decode(&again, &rc, &back) != 0 || rc != w) std::abort();
    if (std::memcmp(static_cast<const void*>(&back), static_cast<const void*>(&record),
                    sizeof(T)) != 0) {
      std::abort();
    }
    RPC_Free(out.data, RPC_kTagBuffer);
  } else if (c != bytes.data()) {
    std::abort();  // a failing decoder leaves the cursor
  }

  T* p = nullptr;
  c = bytes.data();
  if (decode_ptr(&b, &c, &p) != 0 && p != nullptr) std::abort();
  RPC_ReleaseCall(&b, RPC_kReleaseDecodeFailed);
  RPC_ReleaseCall(&b, RPC_kReleaseEnd);
  if (RPC_LiveBlocks() != live) std::abort();
}

// The same for a record known by its description only (the administration records).
void CheckDesc(const uint8_t* data, size_t size, const TSI_tRecord& d) {
  std::vector<uint8_t> bytes(data, data + size);
  const int32_t live = RPC_LiveBlocks();
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, bytes.data(), static_cast<uint16_t>(size), 0, 0);
  b.context = nullptr;
  if (RPC_InitCall(&b, 0, 0) != 0) std::abort();
  std::vector<uint8_t> record(d.size, 0);
  uint8_t* c = bytes.data();
  const int16_t r = TSI_DecodeRecord(d, &b, &c, record.data(), d.size);
  if (r == 0) {
    if (c <= bytes.data() || c > bytes.data() + size) std::abort();
    RPC_tBuffer out{};
    RPC_InitBuffer(&out, nullptr, 0, 0, RPC_kModeClientCall);
    out.context = nullptr;
    uint8_t* w = nullptr;
    if (TSI_EncodeRecord(d, &out, record.data(), &w) != 0) std::abort();
    RPC_tBuffer again{};
    RPC_InitBuffer(&again, out.data, static_cast<uint16_t>(w - out.data), 0, 0);
    again.context = nullptr;
    std::vector<uint8_t> back(d.size, 0);
    uint8_t* rc = out.data;
    if (TSI_DecodeRecord(d, &again, &rc, back.data(), d.size) != 0 || rc != w || back != record) std::abort();
    RPC_Free(out.data, RPC_kTagBuffer);
  } else if (c != bytes.data()) {
    std::abort();
  }
  void* p = nullptr;
  c = bytes.data();
  if (TSI_DecodeRecordPtr(d, &b, &c, &p) != 0 && p != nullptr) std::abort();
  RPC_ReleaseCall(&b, RPC_kReleaseDecodeFailed);
  RPC_ReleaseCall(&b, RPC_kReleaseEnd);
  if (RPC_LiveBlocks() != live) std::abort();
}

const TSI_tRecord* const kAdmRecords[] = {
    &ADM_kErrorMail, &ADM_kPumpRec,    &ADM_kTemplateList,   &ADM_kTemplateInfo, &ADM_kSummStat,
    &ADM_kReportOpts, &ADM_kReportData, &ADM_kGetDevParams, &ADM_kDeviceDefaults, &ADM_kDevInfo,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 0xFFFF) return 0;
  // The first byte picks the record, the rest is the message.
  const uint8_t which = data[0];
  ++data;
  --size;
  if (size == 0) return 0;
  if (which >= 0x80) {
    CheckDesc(data, size, *kAdmRecords[(which - 0x80) % (sizeof kAdmRecords / sizeof kAdmRecords[0])]);
    return 0;
  }
  switch (which % 8) {
    case 0: Check<ZNT_tDateTime>(data, size, ZNT_DecodeDateTime, ZNT_DecodeDateTimePtr, ZNT_EncodeDateTime); break;
    case 1: Check<JBM_tJobOptions>(data, size, JBM_DecodeJobOptions, JBM_DecodeJobOptionsPtr, JBM_EncodeJobOptions); break;
    case 2: Check<JBM_tJobSpec>(data, size, JBM_DecodeJobSpec, JBM_DecodeJobSpecPtr, JBM_EncodeJobSpec); break;
    case 3: Check<JBM_tSchedule>(data, size, JBM_DecodeSchedule, JBM_DecodeSchedulePtr, JBM_EncodeSchedule); break;
    case 4: Check<JBM_tJobInfo>(data, size, JBM_DecodeJobInfo, JBM_DecodeJobInfoPtr, JBM_EncodeJobInfo); break;
    case 5: Check<JBM_tMailBox>(data, size, JBM_DecodeMailBox, JBM_DecodeMailBoxPtr, JBM_EncodeMailBox); break;
    case 6: Check<JBM_tGetRemoteStatusStruct>(data, size, JBM_DecodeRemoteStatus, JBM_DecodeRemoteStatusPtr, JBM_EncodeRemoteStatus); break;
    default: Check<JBM_tJobMngrInfo>(data, size, JBM_DecodeJobMngrInfo, JBM_DecodeJobMngrInfoPtr, JBM_EncodeJobMngrInfo); break;
  }
  return 0;
}
