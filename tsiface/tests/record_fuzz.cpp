// libFuzzer target: every decoder of the Tape Server interface over arbitrary received bytes:
// the records' body and pointer decoders, the scalar pointer decoders, the element coders
// (integers, characters, arrays, strings) and the stubs' reply decoders. The first byte picks
// the decoder (its index in kDecoders), the rest is the message.
//
// What must hold beyond not crashing: a decoder reads only the message (the copy is exact, so
// the sanitizer sees any read past it); a failing decoder leaves the cursor and frees what it
// allocated, and the pointer it fails leaves null; what decodes encodes again to bytes that
// decode to the same value and encode to the same bytes once more.
//
// The administration records are known by their descriptions; their codecs come from the one
// engine, checked the same way.
//
// A new record or procedure is one line in kDecoders, appended at the end (the seeds in
// corpus/tsiface_record_fuzz name decoders by their index).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/rpc/rpc_buffer.h"
#include "tsiface/adm_conn.h"
#include "tsiface/adm_job.h"
#include "tsiface/adm_records.h"
#include "tsiface/jbm_codec.h"
#include "tsiface/mm_records.h"
#include "tsiface/tsi_codec.h"
#include "tsiface/tsi_desc.h"
#include "tools/fuzz/require.h"

using namespace tsiface_testprog;

namespace {

using Bytes = std::vector<uint8_t>;


// A buffer over received bytes with a call context, as a reply decoder gets it.
struct Received {
  Bytes bytes;
  RPC_tBuffer b{};
  explicit Received(const Bytes& message) : bytes(message) {
    RPC_InitBuffer(&b, bytes.data(), static_cast<uint16_t>(bytes.size()), 0, 0);
    b.context = nullptr;
    KV_REQUIRE(RPC_InitCall(&b, 0, 0) == RPC_kOk);
  }
  // A failed call: everything the decoders registered is freed.
  ~Received() {
    RPC_ReleaseCall(&b, RPC_kReleaseFailed);
    RPC_ReleaseCall(&b, RPC_kReleaseEnd);
  }
  uint8_t* start() { return bytes.data(); }
  uint8_t* end() { return bytes.data() + bytes.size(); }
};

// Encodes with `encode` into a run-time buffer and returns the bytes.
template <typename F>
Bytes Encoded(F encode) {
  RPC_tBuffer out{};
  RPC_InitBuffer(&out, nullptr, 0, 0, RPC_kModeClientCall);
  out.context = nullptr;
  uint8_t* w = nullptr;
  KV_REQUIRE(encode(&out, &w) == RPC_kOk);
  Bytes bytes(out.data, w);
  RPC_Free(out.data, RPC_kTagBuffer);
  return bytes;
}

// --- Records -------------------------------------------------------------------------------

template <typename T, int16_t (*Decode)(RPC_tBuffer*, uint8_t**, T*),
          int16_t (*DecodePtr)(RPC_tBuffer*, uint8_t**, T**),
          int16_t (*Encode)(RPC_tBuffer*, const T*, uint8_t**)>
void Record(const Bytes& message) {
  Received in(message);
  T record{};
  uint8_t* c = in.start();
  const int16_t r = Decode(&in.b, &c, &record);
  if (r == RPC_kOk) {
    KV_REQUIRE(c > in.start() && c <= in.end());
    const Bytes once = Encoded([&](RPC_tBuffer* b, uint8_t** w) { return Encode(b, &record, w); });
    Received again(once);
    T back{};
    uint8_t* rc = again.start();
    KV_REQUIRE(Decode(&again.b, &rc, &back) == RPC_kOk && rc == again.end());
    KV_REQUIRE(std::memcmp(static_cast<const void*>(&back), static_cast<const void*>(&record),
                        sizeof(T)) == 0);
    const Bytes twice = Encoded([&](RPC_tBuffer* b, uint8_t** w) { return Encode(b, &back, w); });
    KV_REQUIRE(twice == once);
  } else {
    KV_REQUIRE(c == in.start());
  }

  T* p = reinterpret_cast<T*>(&in);   // not null: a failure must clear it
  c = in.start();
  const int16_t rp = DecodePtr(&in.b, &c, &p);
  if (rp != RPC_kOk) KV_REQUIRE(p == nullptr && c == in.start());
  if (rp == RPC_kOk && p != nullptr) KV_REQUIRE(r == RPC_kOk);
}

// --- Scalars with pointer codecs -----------------------------------------------------------

template <typename T, int16_t (*DecodePtr)(RPC_tBuffer*, uint8_t**, T**),
          int16_t (*EncodePtr)(RPC_tBuffer*, const T* const*, uint8_t**)>
void Scalar(const Bytes& message) {
  Received in(message);
  T* p = reinterpret_cast<T*>(&in);
  uint8_t* c = in.start();
  if (DecodePtr(&in.b, &c, &p) != RPC_kOk) {
    KV_REQUIRE(p == nullptr && c == in.start());
    return;
  }
  const T* value = p;
  const Bytes once = Encoded([&](RPC_tBuffer* b, uint8_t** w) { return EncodePtr(b, &value, w); });
  Received again(once);
  T* back = nullptr;
  uint8_t* rc = again.start();
  KV_REQUIRE(DecodePtr(&again.b, &rc, &back) == RPC_kOk && rc == again.end());
  KV_REQUIRE((back == nullptr) == (p == nullptr));
  if (p != nullptr) KV_REQUIRE(*back == *p);
}

// --- Element coders ------------------------------------------------------------------------

template <uint8_t kTag>
void String(const Bytes& message) {
  Received in(message);
  uint8_t out[300];
  uint32_t count = 0;
  uint8_t* c = in.start();
  if (TSI_GetString(&in.b, &c, kTag, out, sizeof out, &count) != RPC_kOk) {
    KV_REQUIRE(c == in.start());
    return;
  }
  KV_REQUIRE(count <= sizeof out);
  // Small chunks, so that the constructed form is written too.
  const Bytes once = Encoded(
      [&](RPC_tBuffer* b, uint8_t** w) { return TSI_PutString(b, w, kTag, out, count, 100); });
  Received again(once);
  uint8_t back[300];
  uint32_t back_count = 0;
  uint8_t* rc = again.start();
  KV_REQUIRE(TSI_GetString(&again.b, &rc, kTag, back, sizeof back, &back_count) == RPC_kOk);
  KV_REQUIRE(rc == again.end() && back_count == count && std::memcmp(back, out, count) == 0);
}

void CharArray(const Bytes& message) {
  Received in(message);
  char chars[64];
  std::memset(chars, 0x5A, sizeof chars);
  uint8_t* c = in.start();
  if (TSI_GetCharArray(&in.b, &c, chars, sizeof chars) != RPC_kOk) {
    KV_REQUIRE(c == in.start());
    return;
  }
  const Bytes once = Encoded(
      [&](RPC_tBuffer* b, uint8_t** w) { return TSI_PutCharArray(b, w, chars, sizeof chars); });
  Received again(once);
  char back[64];
  uint8_t* rc = again.start();
  KV_REQUIRE(TSI_GetCharArray(&again.b, &rc, back, sizeof back) == RPC_kOk && rc == again.end());
  KV_REQUIRE(std::memcmp(back, chars, sizeof chars) == 0);
}

void Integers(const Bytes& message) {
  Received in(message);
  uint8_t* c = in.start();
  // A run of elements read as each field width and signedness in turn, while they decode.
  for (int i = 0; c < in.end() && i < 64; ++i) {
    uint8_t* before = c;
    int16_t r;
    switch (i % 5) {
      case 0: { int16_t v; r = TSI_GetInt16(&in.b, &c, &v); break; }
      case 1: { uint16_t v; r = TSI_GetUInt16(&in.b, &c, &v); break; }
      case 2: { int32_t v; r = TSI_GetInt32(&in.b, &c, &v); break; }
      case 3: { uint32_t v; r = TSI_GetUInt32(&in.b, &c, &v); break; }
      default: { char v; r = TSI_GetChar(&in.b, &c, &v); break; }
    }
    if (r != RPC_kOk) {
      KV_REQUIRE(c == before);
      return;
    }
    KV_REQUIRE(c > before && c <= in.end());
  }
}

// --- Reply decoders ------------------------------------------------------------------------

// A reply decoder must stop inside the message: success only when it read all of it.
template <typename F>
void Reply(const Bytes& message, F decode) {
  Received in(message);
  RPC_tReplyHeader h{};
  decode(&in.b, &h);
}

void OpenConnReply(const Bytes& m) {
  Reply(m, [](RPC_tBuffer* b, RPC_tReplyHeader* h) {
    int16_t result;
    ADM_OpenConnReply(b, h, &result);
  });
}
void CloseConnReply(const Bytes& m) {
  Reply(m, [](RPC_tBuffer* b, RPC_tReplyHeader* h) {
    int16_t result;
    ADM_CloseConnReply(b, h, &result);
  });
}
void GetSrvrTimeReply(const Bytes& m) {
  Reply(m, [](RPC_tBuffer* b, RPC_tReplyHeader* h) {
    int16_t result;
    uint32_t time;
    ADM_GetSrvrTimeArgs a{{&time, &result}};
    ADM_GetSrvrTimeDecWrap(b, h, &a);
  });
}

// --- Records by their descriptions ---------------------------------------------------------

void Described(const Bytes& message, const TSI_tRecord& d) {
  Received in(message);
  Bytes record(d.size, 0);
  uint8_t* c = in.start();
  const int16_t r = TSI_DecodeRecord(d, &in.b, &c, record.data(), d.size);
  if (r == RPC_kOk) {
    KV_REQUIRE(c > in.start() && c <= in.end());
    const Bytes once = Encoded(
        [&](RPC_tBuffer* b, uint8_t** w) { return TSI_EncodeRecord(d, b, record.data(), w); });
    Received again(once);
    Bytes back(d.size, 0);
    uint8_t* rc = again.start();
    KV_REQUIRE(TSI_DecodeRecord(d, &again.b, &rc, back.data(), d.size) == RPC_kOk &&
               rc == again.end());
    KV_REQUIRE(back == record);
  } else {
    KV_REQUIRE(c == in.start());
  }
  void* p = &in;   // not null: a failure must clear it
  c = in.start();
  if (TSI_DecodeRecordPtr(d, &in.b, &c, &p) != RPC_kOk) KV_REQUIRE(p == nullptr && c == in.start());
}

// --- The media prompt packet (pointer fields) ---------------------------------------------------

bool SamePacket(const MM_tMedPromptPkt& a, const MM_tMedPromptPkt& b) {
  const size_t sizes[5] = {128, 128, 128, 32, 48};
  const char* fa[5] = {a.names[0], a.names[1], a.names[2], a.password, a.pump};
  const char* fb[5] = {b.names[0], b.names[1], b.names[2], b.password, b.pump};
  for (int i = 0; i < 5; ++i) {
    if ((fa[i] == nullptr) != (fb[i] == nullptr)) return false;
    if (fa[i] != nullptr && std::memcmp(fa[i], fb[i], sizes[i]) != 0) return false;
  }
  if (std::memcmp(a.values, b.values, sizeof a.values) != 0) return false;
  if ((a.devices == nullptr) != (b.devices == nullptr)) return false;
  return a.devices == nullptr ||
         std::memcmp(a.devices, b.devices, FF_DeviceSetSize(a.devices->count)) == 0;
}

void PromptPacket(const Bytes& message) {
  Received in(message);
  MM_tMedPromptPkt p{};
  uint8_t* c = in.start();
  const int16_t r = BER_DecodeMedPromptPkt(&in.b, &c, &p);
  if (r != RPC_kOk) {
    KV_REQUIRE(c == in.start());
    KV_REQUIRE(p.names[0] == nullptr && p.password == nullptr && p.devices == nullptr);
  } else {
    KV_REQUIRE(c > in.start() && c <= in.end());
    const Bytes once = Encoded([&](RPC_tBuffer* b, uint8_t** w) { return BER_EncodeMedPromptPkt(b, &p, w); });
    Received again(once);
    MM_tMedPromptPkt back{};
    uint8_t* rc = again.start();
    KV_REQUIRE(BER_DecodeMedPromptPkt(&again.b, &rc, &back) == RPC_kOk && rc == again.end());
    KV_REQUIRE(SamePacket(p, back));
    const Bytes twice = Encoded([&](RPC_tBuffer* b, uint8_t** w) { return BER_EncodeMedPromptPkt(b, &back, w); });
    KV_REQUIRE(twice == once);
  }
  MM_tMedPromptPkt* pp = reinterpret_cast<MM_tMedPromptPkt*>(&in);
  c = in.start();
  if (BER_DecodeMedPromptPktPtr(&in.b, &c, &pp) != RPC_kOk) KV_REQUIRE(pp == nullptr && c == in.start());
}

#define KV_DESCRIBED(desc) [](const Bytes& m) { Described(m, desc); }

#define KV_RECORD(T, Decode, DecodePtr, Encode) &Record<T, Decode, DecodePtr, Encode>
#define KV_SCALAR(T, DecodePtr, EncodePtr) &Scalar<T, DecodePtr, EncodePtr>

// Append new decoders at the end: the seeds name them by index.
void (*const kDecoders[])(const Bytes&) = {
    KV_RECORD(ZNT_tDateTime, ZNT_DecodeDateTime, ZNT_DecodeDateTimePtr, ZNT_EncodeDateTime),
    KV_RECORD(JBM_tJobOptions, JBM_DecodeJobOptions, JBM_DecodeJobOptionsPtr, JBM_EncodeJobOptions),
    KV_RECORD(JBM_tJobSpec, JBM_DecodeJobSpec, JBM_DecodeJobSpecPtr, JBM_EncodeJobSpec),
    KV_RECORD(JBM_tSchedule, JBM_DecodeSchedule, JBM_DecodeSchedulePtr, JBM_EncodeSchedule),
    KV_RECORD(JBM_tJobInfo, JBM_DecodeJobInfo, JBM_DecodeJobInfoPtr, JBM_EncodeJobInfo),
    KV_RECORD(JBM_tMailBox, JBM_DecodeMailBox, JBM_DecodeMailBoxPtr, JBM_EncodeMailBox),
    KV_RECORD(JBM_tGetRemoteStatusStruct, JBM_DecodeRemoteStatus, JBM_DecodeRemoteStatusPtr,
              JBM_EncodeRemoteStatus),
    KV_RECORD(JBM_tJobMngrInfo, JBM_DecodeJobMngrInfo, JBM_DecodeJobMngrInfoPtr,
              JBM_EncodeJobMngrInfo),
    KV_SCALAR(JBM_tRtnCode, JBM_DecodeRtnCodePtr, JBM_EncodeRtnCodePtr),
    KV_SCALAR(JBM_tJobID, JBM_DecodeJobIDPtr, JBM_EncodeJobIDPtr),
    KV_SCALAR(JBM_tJobStatus, JBM_DecodeJobStatusPtr, JBM_EncodeJobStatusPtr),
    KV_SCALAR(JBM_tJobType, JBM_DecodeJobTypePtr, JBM_EncodeJobTypePtr),
    KV_SCALAR(JBM_tJobMgrOptions, JBM_DecodeJobMgrOptionsPtr, JBM_EncodeJobMgrOptionsPtr),
    KV_SCALAR(JBM_tJobControl, JBM_DecodeJobControlPtr, JBM_EncodeJobControlPtr),
    &String<0x04>,
    &String<0x16>,
    &CharArray,
    &Integers,
    &OpenConnReply,
    &CloseConnReply,
    &GetSrvrTimeReply,
    KV_DESCRIBED(ADM_kErrorMail),
    KV_DESCRIBED(ADM_kPumpRec),
    KV_DESCRIBED(ADM_kTemplateList),
    KV_DESCRIBED(ADM_kTemplateInfo),
    KV_DESCRIBED(ADM_kSummStat),
    KV_DESCRIBED(ADM_kReportOpts),
    KV_DESCRIBED(ADM_kReportData),
    KV_DESCRIBED(ADM_kGetDevParams),
    KV_DESCRIBED(ADM_kDeviceDefaults),
    KV_DESCRIBED(ADM_kDevInfo),
    KV_DESCRIBED(ADM_kItemDates),
    KV_DESCRIBED(MM_kMedProperty),
    KV_DESCRIBED(FF_kDeviceSet),
    KV_DESCRIBED(U64_kRecord),
    KV_DESCRIBED(ADM_kMediumInfo),
    &PromptPacket,
    KV_SCALAR(UINT32, PLF_DecodeUINT32Ptr, PLF_EncodeUINT32Ptr),
};
constexpr size_t kDecoderCount = sizeof kDecoders / sizeof kDecoders[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0x10000) return 0;
  const int32_t live = RPC_LiveBlocks();
  kDecoders[data[0] % kDecoderCount](Bytes(data + 1, data + size));
  KV_REQUIRE(RPC_LiveBlocks() == live);   // nothing left allocated
  return 0;
}
