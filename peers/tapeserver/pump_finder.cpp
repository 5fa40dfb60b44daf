// Finding pumps by SAP and identify.
#include "peers/tapeserver/pump_finder.h"

#include <cstring>

#include "peers/tapeserver/tape_server.h"
#include "platform/netware/server/bindery.h"
#include "platform/netware/ipx/ecb.h"

namespace tapeserver {

// Turns the file server's SAP table into pump candidates, then asks them over IPX who they are.
// SapPumps fills in just the advertised name and station address, and IdentifyPump needs that
// address as input to obtain the RPC address and record. FindPump chains the two and matches on
// the record's name, which is known only after a reply.
std::vector<FoundPump> SapPumps(TapeServer& ts) {
  std::vector<FoundPump> out;
  for (const auto& e : ts.file_server().sap().Services(kPumpSapType)) {
    if (e.name.rfind(kPumpSapPrefix, 0) != 0) continue;
    FoundPump p;
    p.sap_name = e.name;
    p.station = nw::IpxAddress{e.address.network, e.address.node, e.address.socket};
    out.push_back(p);
  }
  return out;
}

// out->station must be set on entry; rpc and record are written only when a valid reply arrives.
bool IdentifyPump(TapeServer& ts, uint8_t kind, FoundPump* out, uint32_t timeout_ticks) {
  nw::IpxDriver& ipx = ts.ipx();
  uint16_t word = 0;
  if (ipx.OpenSocket(&word, nw::kSocketShortLived) != nw::kSocketOpened) return false;
  struct Block {
    nw::ECB ecb;
    uint8_t head[nw::kIpxHeaderSize] = {};
    StationBytes data{};
  };
  Block rx, tx;
  rx.ecb.socketNumber = word;
  rx.ecb.fragmentCount = 2;
  rx.ecb.fragmentDescriptor[0] = {rx.head, static_cast<uint16_t>(nw::kIpxHeaderSize)};
  rx.ecb.fragmentDescriptor[1] = {rx.data.data(), static_cast<uint16_t>(rx.data.size())};
  // Listening starts before the send, so a quick reply finds a buffer waiting.
  ipx.ListenForPacket(&rx.ecb);

  static thread_local uint16_t next_query = 0x4000;
  // A fresh id per call lets the reply check drop a late answer to an earlier query; a thread's
  // first is 0x4001.
  const uint16_t query = ++next_query;
  StationRecord me = ts.station();
  me.password.fill(0);
  tx.data = EncodeStationRequest(kind, kStationPump, query, me);
  tx.head[nw::kIpxOffPacketType] = kStationPacketType;
  uint8_t dest[nw::kIpxAddressSize];
  nw::EncodeIpxAddress(out->station, dest);
  std::memcpy(tx.head + nw::kIpxOffDest, dest, sizeof dest);
  uint16_t ticks = 0;
  bool ok = ipx.GetLocalTarget(dest, tx.ecb.immediateAddress, &ticks) == 0;
  if (ok) {
    tx.ecb.socketNumber = word;
    tx.ecb.fragmentCount = 2;
    tx.ecb.fragmentDescriptor[0] = {tx.head, static_cast<uint16_t>(nw::kIpxHeaderSize)};
    tx.ecb.fragmentDescriptor[1] = {tx.data.data(), static_cast<uint16_t>(tx.data.size())};
    // The driver works on tx, a local, until inUseFlag clears, hence the wait.
    ipx.SendPacket(&tx.ecb);
    while (tx.ecb.inUseFlag != 0) ipx.RelinquishControl();
  }
  bool found = false;
  const uint64_t deadline = ipx.machine().Ticks() + timeout_ticks;
  while (ok && !found && ipx.machine().Ticks() < deadline) {
    if (rx.ecb.inUseFlag != 0) {
      ipx.RelinquishControl();
      continue;
    }
    const StationBytes& d = rx.data;
    const bool reply = rx.ecb.completionCode == nw::kEcbOk && d[kOffKind] == kMsgReply &&
                       (d[kOffVersion] | d[kOffVersion + 1] << 8) == kStationVersion &&
                       (d[kOffQueryId] | d[kOffQueryId + 1] << 8) == query;
    if (reply) {
      out->rpc = out->station;
      // High byte first, unlike the version and query id: bytes 12 34 give 0x1234.
      out->rpc.socket = static_cast<uint16_t>(d[kOffRpcSocket] << 8 | d[kOffRpcSocket + 1]);
      out->record = DecodeStationRecord(std::span<const uint8_t, kStationRecordSize>(d.data() + kOffRecord, kStationRecordSize));
      out->record.password.fill(0);   // the stand-in keeps no copy of it
      found = true;
      break;
    }
    ipx.ListenForPacket(&rx.ecb);   // another datagram: wait on
  }
  // Closing cancels a listen still pending; rx must outlive the driver's use of it.
  ipx.CloseSocket(word);
  while (rx.ecb.inUseFlag != 0) ipx.RelinquishControl();
  return found;
}

bool FindPump(TapeServer& ts, const std::string& name, FoundPump* out) {
  const std::string want = nw::BinderyUpper(name);
  for (FoundPump& p : SapPumps(ts)) {
    // A silent pump costs the default 36 ticks, so three before the match add 108, about six
    // seconds.
    if (IdentifyPump(ts, kMsgIdentify, &p) && nw::BinderyUpper(p.record.name) == want) {
      *out = p;
      return true;
    }
  }
  return false;
}

}  // namespace tapeserver
