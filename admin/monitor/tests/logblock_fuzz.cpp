// Fuzz target: a reply to a read of a log's page (procedure 907) as the stub decodes it, then
// the block of lines as the log windows take it. Input: the width and the count asked for
// (0 asks for 132 characters), then the reply message. A reply the decoder accepts must hold
// count slots of width bytes with every line ended inside its slot, and reading each line must
// stay inside the block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "admin/monitor/log_files.h"
#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_call.h"
#include "tsiface/adm_media.h"
#include "tsiface/tsi_proc.h"

namespace {
namespace ka = KV_PROGRAM_NS;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
  if (size < 2 || size > 60000) return 0;
  const ka::TSI_tProc* proc = ka::TSI_FindProc(ka::PLF_kLogProcs, ka::PLF_kLogProcCount, 907);
  if (proc == nullptr) std::abort();
  int16_t width = in[0] != 0 ? in[0] : 132;
  const int16_t asked = static_cast<int16_t>(in[1] % 64);
  int16_t count = asked;
  uint32_t handle = 1, first = 0;
  uint8_t* text = nullptr;
  int16_t result = -1;
  void* block[ka::TSI_kMaxParams + 1] = {&handle, &first, &text, &width, &count};
  block[proc->nparams] = &result;
  std::vector<uint8_t> bytes(in + 2, in + size);
  if (bytes.empty()) bytes.push_back(0);
  ka::RPC_tBuffer b{};
  ka::RPC_InitBuffer(&b, bytes.data(), static_cast<uint16_t>(size - 2), 0, 0);
  b.context = nullptr;
  if (ka::RPC_InitCall(&b, 0, 0) != ka::RPC_kOk) return 0;
  ka::RPC_tReplyHeader header{};
  const int16_t r = ka::TSI_DecodeReply(*proc, &b, &header, block);
  ka::RPC_ReleaseCall(&b, r == ka::RPC_kOk ? ka::RPC_kReleaseSucceeded : ka::RPC_kReleaseDecodeFailed);
  ka::RPC_ReleaseCall(&b, ka::RPC_kReleaseEnd);
  if (r != ka::RPC_kOk) return 0;
  const size_t held = count > 0 && width > 0 ? static_cast<size_t>(width) * static_cast<size_t>(count) : 0;
  if (count != 0 && !ka::LOG_CheckBlock(text, held, width, count)) std::abort();
  size_t total = 0;
  for (int16_t i = 0; i < count; ++i) {
    const char* line = reinterpret_cast<const char*>(text) + static_cast<size_t>(i) * static_cast<size_t>(width);
    const size_t n = std::strlen(line);
    if (n >= static_cast<size_t>(width)) std::abort();
    total += n;
  }
  (void)total;
  if (text != nullptr) ka::RPC_Free(text, "USER_DATA");
  return 0;
}
