// libFuzzer target: the stand-in's decoding of what callers send it: the call header and
// argument elements of a request, and the station datagrams on its station socket.
//
// Input: the first byte picks the reading (0: a request, 1: a station datagram), the rest is
// the message. What must hold beyond not crashing: a call header that decodes ends inside the
// request, and its arguments read as elements move forward inside it, each string's bytes no
// more than the request holds; Finish tells exactly whether every byte was read; a station
// record decodes to names of at most 48 characters (its whole field) and encodes and decodes
// to the same record, its names cut to the 47 characters that travel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_codes.h"
#include "common/rpc/rpc_header.h"
#include "peers/tapeserver/rpc_args.h"
#include "peers/tapeserver/station_wire.h"
#include "tools/fuzz/require.h"

namespace {

namespace rpc = tapeserver_prog;


void Request(const std::vector<uint8_t>& message) {
  rpc::RPC_tBuffer b{};
  rpc::RPC_InitBuffer(&b, const_cast<uint8_t*>(message.data()),
                      static_cast<uint16_t>(message.size()), 0, 0);
  b.context = nullptr;
  uint8_t* cursor = b.data;
  rpc::RPC_tCallHeader h{};
  if (rpc::RPC_DecodeCallHeader(&b, &cursor, &h) != rpc::RPC_kOk) return;
  KV_REQUIRE(cursor > b.data && cursor <= b.data + b.size);

  tapeserver::ArgReader args(message, static_cast<size_t>(cursor - b.data));
  for (int i = 0; i < 256 && args.offset() < message.size(); ++i) {
    const size_t before = args.offset();
    const uint8_t tag = message[before];
    int16_t r;
    if (tag == 0x02) {
      if (i % 2 == 0) {
        int32_t v = 0;
        r = args.Int(i % 4 == 0 ? 16 : 32, &v);
      } else {
        uint32_t v = 0;
        r = args.UInt(i % 4 == 1 ? 16 : 32, &v);
      }
    } else {
      std::vector<uint8_t> bytes;
      r = args.Bytes(&bytes);
      if (r == 0) KV_REQUIRE(bytes.size() <= message.size() - before);
    }
    if (r != 0) {
      KV_REQUIRE(args.offset() == before);
      break;
    }
    KV_REQUIRE(args.offset() > before && args.offset() <= message.size());
  }
  KV_REQUIRE((args.Finish() == 0) == (args.offset() == message.size()));
}

void Datagram(const std::vector<uint8_t>& message) {
  if (message.size() < tapeserver::kStationDatagramSize) return;
  const std::span<const uint8_t, tapeserver::kStationRecordSize> record(
      message.data() + tapeserver::kOffRecord, tapeserver::kStationRecordSize);
  const tapeserver::StationRecord r = tapeserver::DecodeStationRecord(record);
  // A name field read whole: at most 48 characters; at most 47 travel back.
  KV_REQUIRE(r.name.size() <= tapeserver::kRecordNameSize &&
             r.preferred_server.size() <= tapeserver::kRecordNameSize);
  std::vector<uint8_t> again(tapeserver::kStationRecordSize);
  tapeserver::EncodeStationRecord(
      r, std::span<uint8_t, tapeserver::kStationRecordSize>(again.data(), again.size()));
  const tapeserver::StationRecord back = tapeserver::DecodeStationRecord(
      std::span<const uint8_t, tapeserver::kStationRecordSize>(again.data(), again.size()));
  constexpr size_t kTravels = tapeserver::kRecordNameSize - 1;
  KV_REQUIRE(back.kind == r.kind && back.sub_kind == r.sub_kind &&
             back.os_version == r.os_version && back.name == r.name.substr(0, kTravels) &&
             back.preferred_server == r.preferred_server.substr(0, kTravels) &&
             back.password == r.password && back.mark == r.mark);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0x10000) return 0;
  const std::vector<uint8_t> message(data + 1, data + size);
  if (data[0] % 2 == 0) {
    Request(message);
  } else {
    Datagram(message);
  }
  return 0;
}
