// The media records' codecs that are not plain descriptions: device sets of any size and the
// prompt packet, whose fields are pointers.
#include "tsiface/mm_records.h"

#include <cstring>

#include "common/rpc/rpc_codes.h"
#include "platform/sys/program.h"
#include "tsiface/tsi_codec.h"

// Moves device sets and prompt packets to and from their wire form, with pointer forms for the
// packet and a plain UINT32. Device sets go through the description FF_kDeviceSet, while the
// packet is walked by hand because each of its fields is a pointer that may be null. Both
// directions visit the packet in one order: five character fields, six integers, the device set.
// They work on a copy of the cursor and store it back last, so a failed packet leaves the caller's
// cursor in place.
KV_PROGRAM_BEGIN

namespace {

// Evaluates the step once and leaves the enclosing function with its code on failure. The do/while
// makes it one statement, so it can be the whole body of a for loop.
#define TRY(step)                          \
  do {                                     \
    const int16_t tsi_r_ = (step);         \
    if (tsi_r_ != RPC_kOk) return tsi_r_;  \
  } while (0)

// Indexed like kFieldTypes and FieldOf: 0 to 2 are names of 128 bytes, 3 the password of 32, 4 the
// pump name of 48. All three must stay in step.
constexpr uint16_t kFieldSizes[5] = {ZNT_kMaxMediaNameLen, ZNT_kMaxMediaNameLen,
                                     ZNT_kMaxMediaNameLen, ZNT_kPasswordLen, ZNT_kPumpNameLen};
constexpr const char* kFieldTypes[5] = {"(ZNT_tMediaName *)", "(ZNT_tMediaName *)",
                                        "(ZNT_tMediaName *)", "(ZNT_tPassword *)",
                                        "(ZNT_tPumpName *)"};

// Gives the address of the pointer so that the decoder can set it; the const overload gives the
// pointer itself. Any index past 3 lands on the pump name.
char** FieldOf(MM_tMedPromptPkt* p, int i) { return i < 3 ? &p->names[i] : i == 3 ? &p->password : &p->pump; }
const char* FieldOf(const MM_tMedPromptPkt* p, int i) { return i < 3 ? p->names[i] : i == 3 ? p->password : p->pump; }

// One of the packet's character fields: 05 00, or a char array into a block of its size.
int16_t DecodeField(RPC_tBuffer* b, uint8_t** c, int i, char** field) {
  RPC_TypeHook(field, kFieldTypes[i]);
  if (TSI_AtNull(b, *c)) {
    *field = nullptr;
    *c += 2;
    return RPC_kOk;
  }
  auto* block = static_cast<char*>(TSI_AllocResult(kFieldSizes[i]));
  if (block == nullptr) return RPC_kNoMemory;
  uint8_t* q = *c;
  const int16_t r = TSI_GetCharArray(b, &q, block, kFieldSizes[i]);
  if (r != RPC_kOk) {
    // The block is not registered yet, so it must be dropped here.
    TSI_DropResult(block);
    return r;
  }
  // Registration comes before the block is handed out, so the field is not set when registering
  // fails.
  TRY(TSI_KeepResult(b, block));
  *field = block;
  *c = q;
  return RPC_kOk;
}

int16_t DecodeBody(RPC_tBuffer* b, uint8_t** cursor, MM_tMedPromptPkt* p) {
  uint8_t* c = *cursor;
  const uint8_t* end = nullptr;
  TRY(TSI_OpenRecord(b, &c, &end));
  for (int i = 0; i < 5; ++i) TRY(DecodeField(b, &c, i, FieldOf(p, i)));
  for (uint32_t& v : p->values) TRY(TSI_GetUInt(b, &c, &v, 32));
  TRY(FF_DecodeDeviceSetPtr(b, &c, &p->devices));
  TRY(TSI_CloseRecord(b, &c, end));
  *cursor = c;
  return RPC_kOk;
}

}  // namespace

int16_t FF_EncodeDeviceSet(RPC_tBuffer* buffer, const FF_tDeviceSet* set, uint8_t** cursor) {
  return TSI_EncodeRecord(FF_kDeviceSet, buffer, set, cursor);
}

int16_t FF_DecodeDeviceSet(RPC_tBuffer* buffer, uint8_t** cursor, FF_tDeviceSet* set,
                           uint32_t capacity) {
  // The capacity includes the head: two entries need 42 + 2 * 38 = 118 bytes, as FF_DeviceSetSize
  // gives.
  return TSI_DecodeRecord(FF_kDeviceSet, buffer, cursor, set, capacity);
}

int16_t FF_DecodeDeviceSetPtr(RPC_tBuffer* buffer, uint8_t** cursor, FF_tDeviceSet** set) {
  void* p = nullptr;
  const int16_t r = TSI_DecodeRecordPtr(FF_kDeviceSet, buffer, cursor, &p);
  *set = static_cast<FF_tDeviceSet*>(p);
  return r;
}

int16_t BER_EncodeMedPromptPkt(RPC_tBuffer* buffer, const MM_tMedPromptPkt* p, uint8_t** cursor) {
  uint8_t* c = *cursor;
  TRY(TSI_OpenSeq(buffer, &c));
  for (int i = 0; i < 5; ++i) {
    const char* field = FieldOf(p, i);
    if (field == nullptr) {
      TRY(TSI_PutNull(buffer, &c));
    } else {
      TRY(TSI_PutCharArray(buffer, &c, field, kFieldSizes[i]));
    }
  }
  for (uint32_t v : p->values) TRY(TSI_PutUInt(buffer, &c, v));
  if (p->devices == nullptr) {
    TRY(TSI_PutNull(buffer, &c));
  } else {
    TRY(FF_EncodeDeviceSet(buffer, p->devices, &c));
  }
  TRY(TSI_CloseSeq(buffer, &c));
  *cursor = c;
  return RPC_kOk;
}

int16_t BER_DecodeMedPromptPkt(RPC_tBuffer* buffer, uint8_t** cursor, MM_tMedPromptPkt* packet) {
  MM_tMedPromptPkt p{};
  const int16_t r = DecodeBody(buffer, cursor, &p);
  // What was registered goes with the call; a failed packet hands out no pointer.
  *packet = r == RPC_kOk ? p : MM_tMedPromptPkt{};
  return r;
}

int16_t BER_EncodeMedPromptPktPtr(RPC_tBuffer* buffer, const MM_tMedPromptPkt* const* packet,
                                  uint8_t** cursor) {
  if (packet == nullptr || *packet == nullptr) return TSI_PutNull(buffer, cursor);
  return BER_EncodeMedPromptPkt(buffer, *packet, cursor);
}

int16_t BER_DecodeMedPromptPktPtr(RPC_tBuffer* buffer, uint8_t** cursor, MM_tMedPromptPkt** packet) {
  return TSI_DecodePtr<MM_tMedPromptPkt>(buffer, cursor, packet, "(struct MM_MedPromptPkt *)",
                                         BER_DecodeMedPromptPkt);
}

namespace {
// Puts the value before the cursor, the argument order TSI_EncodePtr calls with; TSI_PutUInt takes
// them the other way round.
int16_t PutU32(RPC_tBuffer* b, const UINT32* v, uint8_t** c) { return TSI_PutUInt(b, c, *v); }
}  // namespace

int16_t PLF_EncodeUINT32Ptr(RPC_tBuffer* buffer, const UINT32* const* pointer, uint8_t** cursor) {
  return TSI_EncodePtr<UINT32>(buffer, pointer, cursor, PutU32);
}

int16_t PLF_DecodeUINT32Ptr(RPC_tBuffer* buffer, uint8_t** cursor, UINT32** pointer) {
  return TSI_DecodePtr<UINT32>(buffer, cursor, pointer, "(UINT32 *)", TSI_GetUInt32);
}

#undef TRY

KV_PROGRAM_END
