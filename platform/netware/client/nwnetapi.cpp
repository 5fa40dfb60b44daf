// NWNETAPI: bindery calls sent to the file server's bindery service over IPX.
#include "platform/netware/client/nwnetapi.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/netware/client/stack.h"
#include "platform/netware/server/bindery_wire.h"

namespace nw::nwnetapi {

namespace {
// Carries bindery requests to a server over IPX and hands back its replies. Call picks the
// destination: the client's bindery_target if one is set, else the configured server. CallServer
// then does the exchange on a socket of its own, polling a listen ECB until a matching reply
// arrives or the tries run out. ReadPropertyValue and ScanBinderyObject fill in a request, return
// a transport failure or the server's code, and write the caller's outputs only when both are
// good.
int Call(BinderyRequest q, BinderyReply* reply) {
  ClientStack* c = CurrentClient();
  if (!c) return kNoServer;
  if (c->bindery_target) return CallServer(*c->bindery_target, std::move(q), reply);
  if (!c->settings().has_server) return kNoServer;
  return CallServer(c->settings().server, std::move(q), reply);
}
}  // namespace

int CallServer(const IpxAddress& to, BinderyRequest q, BinderyReply* reply) {
  ClientStack* c = CurrentClient();
  if (!c) return kNoServer;
  IpxDriver& ipx = c->ipx();
  sim::Machine& m = c->machine();
  // Drawn once for all tries, so a late answer to an earlier try still matches and ends the wait.
  q.request_id = c->NextRequestId();
  std::vector<uint8_t> body;
  EncodeBinderyRequest(q, &body);

  uint16_t socket = 0;
  if (ipx.OpenSocket(&socket, kSocketShortLived, c->DosTask()) != kSocketOpened) return kNoServer;
  IpxAddress server = to;
  server.socket = kBinderySocket;
  uint8_t dest[kIpxAddressSize];
  EncodeIpxAddress(server, dest);
  uint8_t immediate[6];
  uint16_t ticks = 0;
  if (ipx.GetLocalTarget(dest, immediate, &ticks) != 0) {
    ipx.CloseSocket(socket);
    return kNoServer;
  }

  std::vector<uint8_t> tx(kIpxHeaderSize + body.size());
  std::vector<uint8_t> rx(kIpxMaxPacket);
  ECB send, listen;
  int result = kNoAnswer;
  // At least one try is made even when bindery_tries is 0. Only kNoAnswer leads to another; a
  // matching reply that fails to decode ends the loop with kBadReply.
  for (uint8_t attempt = 0; attempt < std::max<uint8_t>(c->settings().bindery_tries, 1) &&
                            result == kNoAnswer;
       ++attempt) {
    listen = ECB{};
    listen.socketNumber = socket;
    listen.fragmentCount = 1;
    listen.fragmentDescriptor[0] = {rx.data(), static_cast<uint16_t>(rx.size())};
    // The listen is posted before the send, so a quick answer finds an ECB waiting for it.
    ipx.ListenForPacket(&listen);

    IpxHeader h;
    h.packet_type = kBinderyPacketType;
    h.dest = server;
    EncodeIpxHeader(h, tx);
    std::copy(body.begin(), body.end(), tx.begin() + kIpxHeaderSize);
    send = ECB{};
    send.socketNumber = socket;
    std::copy_n(immediate, 6, send.immediateAddress);
    send.fragmentCount = 1;
    send.fragmentDescriptor[0] = {tx.data(), static_cast<uint16_t>(tx.size())};
    ipx.SendPacket(&send);

    const uint64_t deadline = m.Ticks() + std::max<uint16_t>(c->settings().bindery_timeout_ticks, 1);
    while (m.Ticks() < deadline) {
      if (listen.inUseFlag == 0) {
        IpxHeader rh;
        const std::span<const uint8_t> got(rx.data(), rx.size());
        uint8_t fn = 0;
        uint16_t id = 0;
        // The length comes from the packet itself, so both ends are checked: below the header size
        // the subtraction for the subspan would wrap, above the buffer size the subspan would run
        // past rx.
        if (listen.completionCode == kEcbOk && DecodeIpxHeader(got, &rh) &&
            rh.length >= kIpxHeaderSize && rh.length <= rx.size()) {
          const auto data = got.subspan(kIpxHeaderSize, rh.length - kIpxHeaderSize);
          if (PeekBinderyHeader(data, &fn, &id) && fn == q.function && id == q.request_id) {
            result = DecodeBinderyReply(data, reply) == BinderyWireStatus::kOk ? 0 : kBadReply;
            break;
          }
        }
        // Someone else's answer (an earlier try's): listen again.
        listen = ECB{};
        listen.socketNumber = socket;
        listen.fragmentCount = 1;
        listen.fragmentDescriptor[0] = {rx.data(), static_cast<uint16_t>(rx.size())};
        ipx.ListenForPacket(&listen);
      }
      ipx.RelinquishControl();
    }
    // After a time-out the listen may still be posted; it is cancelled because the next try reuses
    // the same ECB and buffer. The loop after the tries waits for both ECBs, since they and their
    // buffers are locals the driver must have let go of before the return.
    if (listen.inUseFlag) ipx.CancelEvent(&listen);
  }
  while (send.inUseFlag || listen.inUseFlag) ipx.RelinquishControl();
  ipx.CloseSocket(socket);
  return result;
}

namespace {

void CopyName(const std::string& name, char* out) {
  std::memset(out, 0, kMaxObjectNameLen + 1);
  std::memcpy(out, name.data(), std::min(name.size(), kMaxObjectNameLen));
}

}  // namespace

int ReadPropertyValue(const char* objectName, uint16_t objectType, const char* propertyName,
                      int segmentNumber, uint8_t* propertyValue, uint8_t* moreSegments,
                      uint8_t* propertyFlags) {
  // The segment number travels in one byte, so 0 and 256 are refused here without a packet being
  // sent.
  if (segmentNumber < 1 || segmentNumber > 255) return kErrNoSuchSegment;
  BinderyRequest q;
  q.function = kBfnReadPropertyValue;
  q.type = objectType;
  q.object = objectName;
  q.property = propertyName;
  q.segment = static_cast<uint8_t>(segmentNumber);
  BinderyReply r;
  const int rc = Call(q, &r);
  if (rc != 0) return rc;
  if (r.code != kBinderyOk) return r.code;
  std::copy(r.value.begin(), r.value.end(), propertyValue);
  if (moreSegments) *moreSegments = r.more ? 0xFF : 0x00;
  if (propertyFlags) *propertyFlags = r.property_flags;
  return 0;
}

int ScanBinderyObject(const char* searchObjectName, uint16_t searchObjectType,
                      uint32_t* objectID, char* objectName, uint16_t* objectType,
                      char* objectHasProperties, char* objectFlag, char* objectSecurity) {
  BinderyRequest q;
  q.function = kBfnScanObject;
  q.type = searchObjectType;
  q.object = searchObjectName;
  // The id is the scan's cursor: the one passed in goes to the server, and the one found replaces
  // it for the next call.
  q.object_id = *objectID;
  BinderyReply r;
  const int rc = Call(q, &r);
  if (rc != 0) return rc;
  if (r.code != kBinderyOk) return r.code;
  *objectID = r.object.id;
  if (objectName) CopyName(r.object.name, objectName);
  if (objectType) *objectType = r.object.type;
  if (objectHasProperties) *objectHasProperties = static_cast<char>(r.object.has_properties ? 0xFF : 0);
  if (objectFlag) *objectFlag = static_cast<char>(r.object.flags);
  if (objectSecurity) *objectSecurity = static_cast<char>(r.object.security);
  return 0;
}

// 0x059A becomes 0x9A05: the shift is done in int, and the cast drops the bits above 16.
uint16_t IntSwap(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }

void ReturnVersion(uint8_t* major, uint8_t* minor, uint8_t* revision, uint8_t* beta) {
  ClientStack* c = CurrentClient();
  const ModuleSettings m = c ? c->settings().nwnetapi : ModuleSettings{};
  *major = m.major;
  *minor = m.minor;
  *revision = m.revision;
  *beta = m.beta ? 1 : 0;
}

}  // namespace nw::nwnetapi
