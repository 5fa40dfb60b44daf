// libFuzzer target: the elements of procedures 500 to 543, 2, 3, 3500 to 3530, 600 to 612 and
// the media procedures (in that order in the table; seeds name them by index) over arbitrary bytes, read as the
// stand-in reads a request (the sent elements in order) and as a stub reads a reply (the
// received elements, into arrays as large as the call asked for). They must stay inside the
// message and inside the storage they are given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/rpc/rpc_buffer.h"
#include "tsiface/adm_browse.h"
#include "tsiface/adm_job.h"
#include "tsiface/adm_media.h"
#include "tsiface/adm_sets.h"
#include "tsiface/tsi_proc.h"

using namespace tsiface_testprog;

namespace {

// Every described procedure: append new lists at the end.
std::vector<const TSI_tProc*> Procedures() {
  std::vector<const TSI_tProc*> all(ADM_kJobProcs, ADM_kJobProcs + ADM_kJobProcCount);
  all.insert(all.end(), ADM_kBrowseProcs, ADM_kBrowseProcs + ADM_kBrowseProcCount);
  all.insert(all.end(), ADM_kSetProcs, ADM_kSetProcs + ADM_kSetProcCount);
  all.insert(all.end(), ADM_kMediaProcs, ADM_kMediaProcs + ADM_kMediaProcCount);
  all.insert(all.end(), PLF_kLogProcs, PLF_kLogProcs + PLF_kLogProcCount);
  return all;
}

void Read(const TSI_tProc& proc, bool request, const uint8_t* data, size_t size, uint16_t asked) {
  std::vector<uint8_t> bytes(data, data + size);
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, bytes.data(), static_cast<uint16_t>(size), 0, 0);
  b.context = nullptr;
  uint8_t* c = bytes.data();
  for (uint16_t i = 0; i < proc.nparams; ++i) {
    const TSI_tParam& p = proc.params[i];
    if (request ? !TSI_Sends(p) : !TSI_Receives(p)) continue;
    uint32_t capacity = 1;
    if (p.elem == TSI_kETEXT) capacity = 65535;
    if (p.elem == TSI_kEU32ARRAY) capacity = p.count;
    if (p.elem == TSI_kERECARRAY) capacity = asked;
    const bool block = p.elem == TSI_kEBYTES || p.elem == TSI_kEIA5BYTES || p.elem == TSI_kEBUF ||
                       p.elem == TSI_kEIA5BUF;
    if (block) capacity = p.dir == TSI_kDirIN ? 65535 : 16u * asked;
    if (p.elem == TSI_kES32ARRAY || p.elem == TSI_kEU32LIST) capacity = p.dir == TSI_kDirIN ? 16384 : asked;
    if (p.elem == TSI_kENAMELIST || p.elem == TSI_kEIDLIST) capacity = asked;
    const uint32_t each = p.elem == TSI_kETEXT || block ? 1 : TSI_ElemSize(p);
    std::vector<uint8_t> value(static_cast<size_t>(each) * (capacity == 0 ? 1 : capacity), 0);
    uint32_t got = 0;
    uint8_t* before = c;
    const int16_t r = TSI_DecodeElem(p, &b, &c, value.data(), capacity, &got);
    if (r != 0) {
      if (c != before) std::abort();   // a failing element leaves the cursor
      return;
    }
    if (c < before || c > bytes.data() + size) std::abort();
    const bool array = p.elem == TSI_kERECARRAY || p.elem == TSI_kEU32ARRAY || p.elem == TSI_kETEXT ||
                       block || p.elem == TSI_kES32ARRAY || p.elem == TSI_kEU32LIST ||
                       p.elem == TSI_kENAMELIST || p.elem == TSI_kEIDLIST;
    if (array && got > capacity) std::abort();
    if (p.elem == TSI_kENAME32 && got > TSI_kName32Size) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 0xFFFF) return 0;
  // The first byte picks the procedure (with the high half of the second, past the first 128)
  // and the side, the low half of the second how many records a list asks.
  const std::vector<const TSI_tProc*> procs = Procedures();
  const TSI_tProc& proc = *procs[(static_cast<size_t>(data[1] >> 4) * 128 + (data[0] & 0x7F)) % procs.size()];
  const bool request = (data[0] & 0x80) != 0;
  const uint16_t asked = data[1] % 16;
  Read(proc, request, data + 2, size - 2, asked);
  return 0;
}
