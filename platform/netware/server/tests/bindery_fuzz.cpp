// libFuzzer target: bindery request and reply packets, and the server's bindery service
// answering arbitrary requests.
//
// Input: the packet. What must hold beyond not crashing: a request or reply that decodes
// encodes again to bytes that decode and encode to the same bytes once more (flag bytes
// other than 0 and FFh read as set); the header peek agrees with the decoder; the service
// answers a well-formed request with a reply that decodes, for the same function and id, and
// answers its repetition with the same bytes; a malformed request is not answered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/netware/server/bindery.h"
#include "platform/netware/server/bindery_service.h"
#include "platform/netware/server/bindery_wire.h"
#include "tools/fuzz/require.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::vector<uint8_t> bytes(data, data + size);

  nw::BinderyRequest q;
  const bool request_ok = nw::DecodeBinderyRequest(bytes, &q) == nw::BinderyWireStatus::kOk;
  if (request_ok) {
    std::vector<uint8_t> once, twice;
    nw::EncodeBinderyRequest(q, &once);
    KV_REQUIRE(once.size() == bytes.size());
    nw::BinderyRequest back;
    KV_REQUIRE(nw::DecodeBinderyRequest(once, &back) == nw::BinderyWireStatus::kOk);
    nw::EncodeBinderyRequest(back, &twice);
    KV_REQUIRE(twice == once);
    uint8_t function = 0;
    uint16_t id = 0;
    KV_REQUIRE(nw::PeekBinderyHeader(bytes, &function, &id) && function == q.function &&
            id == q.request_id);
  }
  nw::BinderyReply r;
  if (nw::DecodeBinderyReply(bytes, &r) == nw::BinderyWireStatus::kOk) {
    std::vector<uint8_t> once, twice;
    nw::EncodeBinderyReply(r, &once);
    nw::BinderyReply back;
    KV_REQUIRE(nw::DecodeBinderyReply(once, &back) == nw::BinderyWireStatus::kOk);
    nw::EncodeBinderyReply(back, &twice);
    KV_REQUIRE(twice == once);
  }

  // The service over a bindery with an object of each kind the system uses, at two levels.
  nw::Bindery bindery;
  uint32_t id = 0;
  bindery.CreateObject(nw::kServerCaller, "KVSERVER_0120_TAPE", 0x059A, 0, 0x31, &id);
  bindery.CreateObject(nw::kServerCaller, "SUPERVISOR", 0x0001, 0, 0x33, nullptr);
  nw::BinderyService service(&bindery);
  const nw::NetAddress from{};
  for (const nw::BinderyCaller caller : {nw::BinderyCaller{}, nw::kServerCaller}) {
    std::vector<uint8_t> reply;
    const bool answered = service.Handle(bytes, from, caller, &reply);
    KV_REQUIRE(answered == request_ok);
    if (!answered) continue;
    nw::BinderyReply back;
    KV_REQUIRE(nw::DecodeBinderyReply(reply, &back) == nw::BinderyWireStatus::kOk);
    KV_REQUIRE(back.function == q.function && back.request_id == q.request_id);
    std::vector<uint8_t> repeated;
    KV_REQUIRE(service.Handle(bytes, from, caller, &repeated) && repeated == reply);
  }
  return 0;
}
