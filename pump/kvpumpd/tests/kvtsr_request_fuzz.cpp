// Fuzz target: a station datagram as KVTSR reads it. Input: the 58-byte header fragment and
// the 155-byte data area (missing bytes are zero).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/station/pcp_wire.h"
#include "pump/kvpumpd/kvtsr.h"

namespace {
namespace st = KV_PROGRAM_NS;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
  uint8_t buf[st::PCP_kHeaderFragmentBytes + st::PCP_kDatagramDataBytes] = {};
  std::memcpy(buf, in, size < sizeof buf ? size : sizeof buf);
  const uint8_t* header = buf;
  const uint8_t* data = buf + st::PCP_kHeaderFragmentBytes;
  const st::TSR_tAction a = st::TSR_ReadRequest(header, data);
  if (a > st::TSR_kStart) __builtin_trap();
  if (a != st::TSR_kIgnore && st::PCP_Get16(header + st::PCP_kOffDatagramVersion) != st::PCP_kDatagramVersion)
    __builtin_trap();
  if (a == st::TSR_kAnswer && data[st::PCP_kDataAskedKind] != st::PCP_kPump) __builtin_trap();
  if (a == st::TSR_kStart && data[st::PCP_kDataRecord + st::PCP_kRecKind] != st::PCP_kTapeServer) __builtin_trap();
  return 0;
}
