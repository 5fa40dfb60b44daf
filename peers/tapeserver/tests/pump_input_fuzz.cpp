// libFuzzer target: the stand-in's decoding of what pumps send it and of what it reads back:
// backup streams (the reader and cataloguer), reply elements of pump procedures, media file
// labels, the transfer's header fields and the enumeration items of a pump's browse.
//
// Input: the first byte picks the reading (0 stream, 1 reply elements, 2 media label, 3 transfer
// fields, 4 an enumeration item); for a stream the second byte sets the size of the pieces it is fed in. What must hold
// beyond not crashing: every catalogued item and fault lies inside the units read, a file is
// good only with its trailer and matching checksum; a reply reader never moves past its bytes;
// a label and the transfer's fields encode back to what was decoded; an item's path lies
// within the item's bytes after its fixed part.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "peers/tapeserver/browse.h"
#include "peers/tapeserver/jobs.h"
#include "peers/tapeserver/media_wire.h"
#include "peers/tapeserver/pcp_wire.h"
#include "peers/tapeserver/pump_caller.h"
#include "peers/tapeserver/stream_check.h"
#include "tools/fuzz/require.h"

namespace {

using namespace tapeserver;

void Stream(const uint8_t* data, size_t n) {
  if (n == 0) return;
  const size_t piece = 1 + data[0] * 7u;
  ++data;
  --n;
  StreamChecker c;
  for (size_t at = 0; at < n; at += piece) c.Feed(data + at, std::min(piece, n - at));
  c.Finish();
  KV_REQUIRE(c.units() == n / kStreamUnit);
  for (const StreamItem& it : c.items()) {
    KV_REQUIRE(it.unit < c.units());
    if (it.good()) KV_REQUIRE(it.closed && it.checksum == it.trailer_checksum);
  }
  for (const StreamFault& f : c.faults()) KV_REQUIRE(f.unit <= c.units());
  KV_REQUIRE(!c.sound() || c.ended());
}

void Reply(const uint8_t* data, size_t n) {
  std::vector<uint8_t> b(data, data + n);
  ReplyReader r(b);
  // Read whatever comes, element by element, the way the runner reads its replies.
  for (int steps = 0; steps < 64 && !r.AtEnd(); ++steps) {
    int32_t v;
    std::vector<uint8_t> s;
    const size_t before = r.offset();
    const bool moved = r.Int(&v) || r.String(&s) || r.Chars(&s) || r.Enter() || r.Leave();
    KV_REQUIRE(r.offset() <= b.size());
    if (!moved || r.offset() == before) break;
  }
}

void Label(const uint8_t* data, size_t n) {
  MediaLabel l;
  if (!MediaDecodeLabel(data, n, &l)) return;
  uint8_t again[kMediaLabelSize];
  MediaEncodeLabel(l, again);
  MediaLabel l2;
  KV_REQUIRE(MediaDecodeLabel(again, sizeof again, &l2));
  KV_REQUIRE(l2.session == l.session && l2.job == l.job && l2.bytes == l.bytes &&
             l2.state == l.state && l2.pump == l.pump.substr(0, kMediaPumpSize - 1));
}

void Fields(const uint8_t* data, size_t n) {
  if (n < kPcpFieldsSize) return;
  const PcpFields f = PcpDecode({data, kPcpFieldsSize});
  uint8_t again[kPcpFieldsSize];
  PcpEncode(f, again);
  KV_REQUIRE(std::memcmp(again, data, kPcpFieldsSize) == 0);
}

void Item(const uint8_t* data, size_t n) {
  ListedItem it;
  if (!ParseEnumerationItem({data, n}, &it)) {
    KV_REQUIRE(n < 90);
    return;
  }
  KV_REQUIRE(it.dates.size() == 76);
  KV_REQUIRE(it.path.size() <= n - 90);
  KV_REQUIRE(it.path.find('\0') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 5) {
    case 0: Stream(data + 1, size - 1); break;
    case 1: Reply(data + 1, size - 1); break;
    case 2: Label(data + 1, size - 1); break;
    case 3: Fields(data + 1, size - 1); break;
    case 4: Item(data + 1, size - 1); break;
  }
  return 0;
}
