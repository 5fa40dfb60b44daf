// libFuzzer target: SAP packets as the file server hears them, decoded and taken into its
// table and bindery.
//
// What must hold beyond not crashing: a packet that decodes encodes again to a packet that
// decodes to the same fields; a response's entries are 1 to 7, their names at most 47
// characters without a NUL; the intake of any decoded response keeps the table and the
// bindery consistent (every service in the table can be listed by its type).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/netware/server/bindery.h"
#include "platform/netware/server/sap.h"
#include "platform/netware/server/sap_wire.h"
#include "tools/fuzz/require.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::vector<uint8_t> bytes(data, data + size);
  nw::SapPacket p;
  if (nw::DecodeSap(bytes, &p) != nw::SapDecodeStatus::kOk) return 0;
  const bool response =
      p.operation == nw::kSapGeneralResponse || p.operation == nw::kSapNearestResponse;
  if (response) {
    KV_REQUIRE(!p.entries.empty() && p.entries.size() <= nw::kSapMaxEntries);
    for (const nw::SapEntry& e : p.entries) {
      KV_REQUIRE(e.name.size() <= nw::kSapNameSize - 1);
      KV_REQUIRE(e.name.find('\0') == std::string::npos);
    }
  }
  std::vector<uint8_t> again;
  nw::EncodeSap(p, &again);
  nw::SapPacket back;
  KV_REQUIRE(nw::DecodeSap(again, &back) == nw::SapDecodeStatus::kOk);
  KV_REQUIRE(back.operation == p.operation && back.entries == p.entries);
  if (!response) KV_REQUIRE(back.query_type == p.query_type);

  if (response) {
    nw::Bindery bindery;
    nw::SapTable table(&bindery);
    table.OnResponse(p, {0, 0, 0, 1}, {0, 0, 0, 0, 0, 2}, sim::Sec(1));
    table.OnResponse(p, {0, 0, 0, 1}, {0, 0, 0, 0, 0, 3}, sim::Sec(2));
    for (const auto& [key, service] : table.table()) {
      bool listed = false;
      for (const nw::SapEntry& e : table.Services(key.first)) listed |= e.type == key.first;
      KV_REQUIRE(listed);
    }
    table.Expire(sim::Sec(1000));
    KV_REQUIRE(table.table().empty());
  }
  return 0;
}
