// Fuzz target: a received station datagram as both builds read it. Input: the 58-byte header
// fragment, the 155-byte data area, the receiver's 149-byte record, one byte naming the build
// (missing bytes are zero).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/station/pcp_wire.h"

namespace {
namespace st = KV_PROGRAM_NS;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
  uint8_t buf[st::PCP_kHeaderFragmentBytes + st::PCP_kDatagramDataBytes + st::PCP_kStationBytes + 1] = {};
  std::memcpy(buf, in, size < sizeof buf ? size : sizeof buf);
  const uint8_t* header = buf;
  const uint8_t* data = header + st::PCP_kHeaderFragmentBytes;
  const uint8_t* own = data + st::PCP_kDatagramDataBytes;
  const auto build = (own[st::PCP_kStationBytes] & 1) ? st::PCP_kPumpBuild : st::PCP_kConsoleBuild;
  const st::PCP_tDatagram d = st::PCP_ReadDatagram(header, data, own, build);
  if (d.action > st::PCP_kUnknown) __builtin_trap();
  if (d.action == st::PCP_kAnswer && data[st::PCP_kDataAskedKind] != own[st::PCP_kRecKind]) __builtin_trap();
  st::PCP_tStation s{};
  st::PCP_DecodeStation(data + st::PCP_kDataRecord, &s);
  uint8_t back[st::PCP_kStationBytes];
  st::PCP_EncodeStation(s, back);
  if (std::memcmp(back, data + st::PCP_kDataRecord, sizeof back) != 0) __builtin_trap();
  return 0;
}
