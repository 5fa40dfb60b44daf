// The Tape Server stand-in: bindery object, station socket, call dispatch, procedures.
#include "peers/tapeserver/tape_server.h"

#include "peers/tapeserver/dbs_import.h"

#include <algorithm>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_codes.h"
#include "common/rpc/rpc_header.h"
#include "platform/net/ipx_wire.h"
#include "platform/netware/server/bindery.h"

namespace tapeserver {

namespace rpc = KV_PROGRAM_NS;

// job_procs.cpp: procedures 500 to 543.
void InstallJobProcedures(TapeServer& ts);
void InstallSetProcedures(TapeServer& ts);
void InstallMediaProcedures(TapeServer& ts);

namespace {

constexpr int32_t kDefaultOversize = 64513;     // one byte more than a client takes
constexpr char kStoreFile[] = "kvtape.db";      // the store in the file server's folder
constexpr uint8_t kObjectSecurity = 0x40;       // anyone reads, the server writes

// The kind as words for the outcome text of the log. kNone reads "delay" because OnMessage asks
// for its text just when a fault carries a delay and nothing else.
const char* FaultText(ReplyFault f) {
  switch (f) {
    case ReplyFault::kNone: return "delay";
    case ReplyFault::kTransactionId: return "transaction id";
    case ReplyFault::kZeroTransactionId: return "zero transaction id";
    case ReplyFault::kStatus: return "status";
    case ReplyFault::kShortHeader: return "header one byte short";
    case ReplyFault::kTrailingBytes: return "trailing bytes";
    case ReplyFault::kOversize: return "oversized reply";
    case ReplyFault::kTerminate: return "terminated instead of replying";
  }
  return "?";
}

// The reply header {id, status} in the run time's form (definite one-byte length).
std::vector<uint8_t> ReplyHeader(int32_t transaction_id, int16_t status) {
  uint8_t bytes[16] = {};
  rpc::RPC_tBuffer b{};
  rpc::RPC_InitBuffer(&b, bytes, sizeof bytes, 0, 0);
  b.context = nullptr;
  uint8_t* c = bytes;
  const rpc::RPC_tReplyHeader h{transaction_id, status};
  if (rpc::RPC_EncodeReplyHeader(&b, &h, &c) != rpc::RPC_kOk) return {};
  // The encoder has moved c past the last byte it wrote, so the range from bytes to c is exactly
  // the header.
  return {bytes, c};
}

}  // namespace

void ProcedureCall::Result(int16_t result) {
  reply.Int(result);
  log.result = result;
}

// --- Set-up ----------------------------------------------------------------------------------

TapeServer::TapeServer(net::Internetwork& inet, nw::FileServer& server,
                       TapeServerConfig config)
    : inet_(inet), server_(server), config_(std::move(config)) {
  // Upper case comes first: the pattern check, the bindery object, the station record and the key
  // that scrambles the supervisor's password all take the name in this form.
  config_.name = nw::BinderyUpper(config_.name);
  // A bad name does not end construction here. The link, store and procedures are still set up,
  // and the check before CreateBinderyObject stops the rest. The size limit keeps the name at
  // least one byte shorter than the record's name field.
  if (!nw::BinderyMatch(kTapeServerNamePattern, config_.name) ||
      nw::CheckObjectName(config_.name) != nw::kBinderyOk ||
      config_.name.size() >= kRecordNameSize) {
    ok_ = false;
    status_ = "the name does not match " + std::string(kTapeServerNamePattern);
  }
  // The link below needs an existing interface, so this failure returns at once. endpoint_ and
  // store_ then stay null, and the accessors that dereference them must not be used unless ok() is
  // true.
  if (config_.port >= server_.interfaces().size()) {
    ok_ = false;
    status_ = "the file server has no such port";
    return;
  }
  station_.kind = kStationTapeServer;
  station_.name = config_.name;
  station_.mark = 1;

  // Each layer is built on the ones before it: the driver on the link, SPX on the driver, the
  // endpoint on both. Its two callbacks bring whole messages to OnMessage and ended connections to
  // OnEnd.
  link_ = std::make_unique<nw::ServerIpxLink>(inet_, server_, config_.port);
  ipx_ = std::make_unique<nw::IpxDriver>(*server_.machine(), *link_);
  spx_ = std::make_unique<nw::Spx>(*ipx_);
  endpoint_ = std::make_unique<Endpoint>(
      *ipx_, *spx_, config_.endpoint,
      [this](Connection& c, std::span<const uint8_t> m) { OnMessage(c, m); },
      [this](Connection& c, const std::string& why) { OnEnd(c, why); });

  // The arguments are checked before attached_ changes, so a malformed call leaves no trace in it.
  // Opening twice on one connection keeps a single entry, as attached_ is a set.
  SetProcedure(kProcOpenConn, "ADM_OpenConn", [](ProcedureCall& call) -> int16_t {
    if (call.args.Finish() != 0) return kStatusDecodeArgs;
    call.server.attached_.insert(call.connection.number());
    call.Result(0);
    return 0;
  });
  // Closing a connection that was never opened also answers 0, since erasing an absent number does
  // nothing. The SPX connection itself stays up.
  SetProcedure(kProcCloseConn, "ADM_CloseConn", [](ProcedureCall& call) -> int16_t {
    if (call.args.Finish() != 0) return kStatusDecodeArgs;
    call.server.attached_.erase(call.connection.number());
    call.Result(0);
    return 0;
  });
  // A configured path wins. Otherwise a folder "srv" gives "srv/kvtape.db", and a server without a
  // folder gives ":memory:".
  if (config_.store_path.empty()) {
    const std::string& folder = server_.config().folder;
    config_.store_path = folder.empty() ? ":memory:" : folder + "/" + kStoreFile;
  }
  // The store has to be open before the template import writes to it and before the services are
  // installed. A failure returns here, with no bindery object made and the station socket not
  // taken.
  store_ = std::make_unique<Store>(config_.store_path);
  if (!store_->ok()) {
    ok_ = false;
    status_ = store_->status();
    return;
  }
  // The template sets of a job database the installer upgraded in the database directory.
  ImportTemplateSets(*store_, server_.volumes(), config_.database_dir);
  // The supervisor's password is kept only as the console sends it: scrambled with a key
  // made from the server's name.
  supervisor_password_ = ScramblePassword(config_.supervisor_password, config_.name);
  // Overwrites the typed characters before the string is emptied, because clear() alone just sets
  // the length to zero. The scrambled copy must have been made by then.
  config_.supervisor_password.assign(config_.supervisor_password.size(), '\0');
  config_.supervisor_password.clear();
  InstallJobProcedures(*this);
  InstallSetProcedures(*this);
  InstallMediaProcedures(*this);

  // Reached with ok_ false when the name was refused above. Nothing has been published yet: no
  // bindery object, no station socket, no running endpoint.
  if (!ok_) return;
  CreateBinderyObject();
  if (!server_.Listen(kStationSocketWire, [this](nw::FileServer&, const nw::ServerPacket& p) {
        OnStationDatagram(p);
      })) {
    ok_ = false;
    status_ = "the station socket is taken";
    return;
  }
  endpoint_->Start();
}

TapeServer::~TapeServer() {
  if (ok_) server_.Unlisten(kStationSocketWire);
  // Torn down from the top layer to the link, the reverse of construction. The endpoint must go
  // here and not with the automatic destruction of members: its callbacks use procedures_,
  // attached_, log_ and others that are declared after it and would be destroyed before it.
  endpoint_.reset();
  spx_.reset();
  ipx_.reset();
  link_.reset();
}

nw::IpxAddress TapeServer::rpc_address() const {
  const net::Interface* i = server_.interfaces().at(config_.port);
  return nw::IpxAddress{i->network().b, i->node().b, config_.endpoint.socket_wire};
}

void TapeServer::CreateBinderyObject() {
  nw::Bindery& b = server_.bindery();
  // An object of this name that already exists is accepted, and its address is overwritten below.
  // Other codes end the set-up with the bindery's text in status_.
  const uint8_t made = b.CreateObject(nw::kServerCaller, config_.name, kTapeServerObjectType,
                                      nw::kBfDynamic, kObjectSecurity);
  if (made != nw::kBinderyOk && made != nw::kErrObjectAlreadyExists) {
    ok_ = false;
    status_ = std::string("bindery: ") + nw::BinderyCodeText(made);
    return;
  }
  // The result is not looked at, since the property may be there already. Whether the address can
  // be stored is decided by the write below.
  b.CreateProperty(nw::kServerCaller, config_.name, kTapeServerObjectType,
                   nw::kNetAddressProperty, nw::kBfDynamic | nw::kBfItem, kObjectSecurity);
  nw::Segment seg{};
  const nw::IpxAddress a = rpc_address();
  nw::NetAddress na;
  na.network = a.network;
  na.node = a.node;
  na.socket = a.socket;
  nw::EncodeNetAddress(na, seg.data());
  // The address (4 bytes network, 6 node, 2 socket) fits in one segment, so this writes segment 1
  // and says that no more follow.
  const uint8_t w = b.WritePropertyValue(nw::kServerCaller, config_.name, kTapeServerObjectType,
                                         nw::kNetAddressProperty, 1, seg, false);
  if (w != nw::kBinderyOk) {
    ok_ = false;
    status_ = std::string("bindery: ") + nw::BinderyCodeText(w);
  }
}

// Assigns over an existing entry, so the last registration of a number wins and a procedure
// installed by the constructor can be replaced afterwards.
void TapeServer::SetProcedure(int16_t number, std::string name, Procedure procedure) {
  procedures_[number] = Entry{std::move(name), std::move(procedure)};
}

void TapeServer::ScriptCall(CallFault fault) { faults_.push_back(fault); }

// Searches in the order of scripting and removes just the match. With faults scripted for 528 and
// then for any procedure, a call of 500 takes the second, and the first stays for a later 528.
// Without a match the default fault comes back, which changes nothing.
CallFault TapeServer::TakeFault(int16_t procedure) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->procedure == kAnyProcedure || it->procedure == procedure) {
      const CallFault f = *it;
      faults_.erase(it);
      return f;
    }
  }
  return {};
}

// --- Station socket --------------------------------------------------------------------------

void TapeServer::OnStationDatagram(const nw::ServerPacket& p) {
  // Counted before any check. Each datagram then raises one more counter for its outcome, except
  // an identify request whose reply could not be sent.
  ++station_counters_.received;
  const std::span<const uint8_t> d = p.data;
  // The reads at fixed offsets below rely on this minimum length.
  if (d.size() < kStationDatagramSize) {
    ++station_counters_.too_short;
    return;
  }
  // The version is sent low byte first: bytes 34 12 read as 0x1234.
  if ((d[kOffVersion] | (d[kOffVersion + 1] << 8)) != kStationVersion) {
    ++station_counters_.wrong_version;
    return;
  }
  // Only at its own node, the one the bindery gives: an answer from another port of the
  // server would name an address where no RPC endpoint listens.
  if (p.iface != server_.interfaces()[config_.port]) {
    ++station_counters_.not_for_us;
    return;
  }
  const uint8_t kind = d[kOffKind];
  if (kind == kMsgReply) {
    // A pump's answer to AskPumpStations: its record as it stands.
    const StationRecord r = DecodeStationRecord(std::span<const uint8_t, kStationRecordSize>(
        d.data() + kOffRecord, kStationRecordSize));
    // A reply from another kind of station, or without a name, falls through. It is no identify
    // request either, so it ends up counted as not_for_us.
    if (r.kind == kStationPump && !r.name.empty()) {
      PumpStation st;
      st.scrambled = r.password;
      st.preferred = r.preferred_server;
      st.client_kind = r.sub_kind;
      st.os_version = r.os_version;
      // Replaces the whole record of that pump, also one set by SetPumpStation. The typed password
      // stays empty, as the answer carries just the scrambled form. The key is upper case, while
      // pump_names_ keeps the name as the pump spelled it, under the sender's network and node.
      pump_stations_[nw::BinderyUpper(r.name)] = std::move(st);
      pump_names_[{p.header.source.network.b, p.header.source.node.b}] = r.name;
      ++station_counters_.answered_to_us;
      return;
    }
  }
  const bool identify =
      kind == kMsgIdentify || kind == kMsgNamedIdentify || kind == kMsgStartIdentify;
  bool for_us = identify && d[kOffAskedKind] == kStationTapeServer;
  // A named request must also carry this station's name, in the name field of its record. The
  // other two identify kinds need just the matching station kind.
  if (for_us && kind == kMsgNamedIdentify) {
    for_us = SameStationName(
        RecordName(d.subspan(kOffRecord + kRecordOffName, kRecordNameSize)), station_.name);
  }
  if (!for_us) {
    ++station_counters_.not_for_us;
    return;
  }
  // The query id, low byte first, goes back in the reply so that the asker can match the two.
  const uint16_t query = static_cast<uint16_t>(d[kOffQueryId] | (d[kOffQueryId + 1] << 8));
  const StationBytes reply = EncodeStationReply(config_.endpoint.socket_wire, query, station_);
  if (server_.Reply(p, kStationSocketWire, kStationPacketType, reply) == net::Status::kOk)
    ++station_counters_.answered;
}

std::string TapeServer::PumpNameAt(const nw::NetAddress& station) const {
  std::array<uint8_t, 4> network = station.network;
  // pump_names_ is keyed by the network the answer came from, so a zero, meaning the local
  // network, is replaced by the real number before the lookup.
  if (network == std::array<uint8_t, 4>{}) network = server_.interfaces()[config_.port]->network().b;
  const auto it = pump_names_.find({network, station.node});
  return it == pump_names_.end() ? std::string() : it->second;
}

std::string TapeServer::SapPumpName(const nw::SapEntry& entry) const {
  constexpr char kPrefix[] = "KVPUMP_0120_";
  const std::string upper = nw::BinderyUpper(entry.name);
  // The prefix must stand at the start, in any case, with something after it. sizeof counts the
  // closing zero, hence the minus one: 12 characters are cut, and "KVPUMP_0120_LAB" gives "LAB".
  // The cut is made from entry.name, which keeps the advertised spelling.
  if (upper.rfind(kPrefix, 0) != 0 || upper.size() == sizeof kPrefix - 1) return {};
  const std::string answered = PumpNameAt(entry.address);
  return answered.empty() ? entry.name.substr(sizeof kPrefix - 1) : answered;
}

void TapeServer::AskPumpStations(const std::vector<nw::NetAddress>& stations, uint32_t ticks) {
  if (stations.empty()) return;
  const net::Interface& own = *server_.interfaces()[config_.port];
  // Taken before the first request goes out, so that the wait below counts just the answers that
  // arrive from here on.
  const uint64_t before = station_counters_.answered_to_us;
  for (const nw::NetAddress& to : stations) {
    // An identify request for pumps, with the stand-in's own record as the sender's.
    StationBytes b = EncodeStationReply(0, 0, station_);
    // A request has the layout of a reply, so the encoded reply becomes one by changing the kind
    // and naming the station kind asked for. The RPC socket is zero.
    b[kOffKind] = kMsgIdentify;
    b[kOffAskedKind] = kStationPump;
    b[kOffRpcSocket] = 0;
    b[kOffRpcSocket + 1] = 0;
    net::IpxHeader h;
    h.packet_type = kStationPacketType;
    h.destination.network.b = to.network;
    h.destination.node.b = to.node;
    h.destination.socket = kStationSocketWire;
    // Must come before the comparison below, or a station given with network zero would be looked
    // up as a foreign network.
    if (h.destination.network.IsZero()) h.destination.network = own.network();
    h.source = own.Address(kStationSocketWire);
    nw::NodeAddr hop = to.node;
    uint16_t route_ticks = 0;
    // On the own network the datagram goes straight to the station's node. For another network
    // Route puts the next hop's node into hop. A station without a route is left out.
    if (h.destination.network != own.network() &&
        !link_->Route(h.destination.network.b, &hop, &route_ticks)) {
      continue;
    }
    link_->Send(hop, net::BuildIpxPacket(h, b));
  }
  // Ends once as many pump answers came as stations were given, or after the ticks. Skipped
  // stations still count: of three stations with one unroutable, two answers do not reach three
  // and the wait lasts its full time.
  endpoint_->Await([&] { return station_counters_.answered_to_us - before >= stations.size(); }, ticks);
}

void TapeServer::SendEvent(const nw::IpxAddress& to, uint32_t mask, uint16_t value,
                           sim::Nanos delay_ns) {
  server_.machine()->Raise([this, to, mask, value] {
    // From the stand-in's own node, the one the bindery and the identify answers give, out
    // of its own port: the file server's other ports are not the Tape Server's address.
    const net::Interface& own = *server_.interfaces()[config_.port];
    net::IpxHeader h;
    h.packet_type = kStationPacketType;
    h.destination.network.b = to.network;
    h.destination.node.b = to.node;
    h.destination.socket = to.socket;
    if (h.destination.network.IsZero()) h.destination.network = own.network();
    h.source = own.Address(kStationSocketWire);
    nw::NodeAddr hop = to.node;
    uint16_t ticks = 0;
    if (h.destination.network != own.network() &&
        !link_->Route(h.destination.network.b, &hop, &ticks)) {
      return;
    }
    // Whether the link took the datagram is read from its count of refusals: events_sent rises
    // just when that count did not move across the send.
    const uint64_t refused = link_->refused();
    link_->Send(hop, net::BuildIpxPacket(h, EncodeStationEvent(mask, value)));
    if (link_->refused() == refused) ++station_counters_.events_sent;
  }, delay_ns);
}

// --- Calls -----------------------------------------------------------------------------------

void TapeServer::OnMessage(Connection& c, std::span<const uint8_t> message) {
  CallLogEntry e;
  e.time_ns = server_.machine()->Now();
  e.connection = c.number();

  rpc::RPC_tCallHeader h{};
  rpc::RPC_tBuffer b{};
  rpc::RPC_InitBuffer(&b, const_cast<uint8_t*>(message.data()),
                      static_cast<uint16_t>(message.size()), 0, 0);
  b.context = nullptr;
  uint8_t* cursor = b.data;
  const bool header_ok = rpc::RPC_DecodeCallHeader(&b, &cursor, &h) == rpc::RPC_kOk;

  // The connection's own buffer, reused from call to call. The procedure writes its elements here,
  // and the reply header is put in front of them further down.
  std::vector<uint8_t>& out = c.scratch();
  out.clear();
  bool close = false;
  if (!header_ok) {
    e.name = "(bad header)";
    e.status = kStatusBadHeader;
    close = true;
  } else {
    // Copied before the program check, so that a refused call still gets its own id back. With a
    // bad header this is skipped and the id stays at its default.
    e.transaction_id = h.transaction_id;
    e.procedure = h.procedure;
    auto it = procedures_.find(h.procedure);
    e.name = it != procedures_.end() ? it->second.name : "(unknown)";
    if (h.program != kProgramNumber || h.version != 0 || h.release > 0) {
      e.status = kStatusBadProgram;
      e.outcome = "program " + std::to_string(h.program) + " version " +
                  std::to_string(h.version) + " release " + std::to_string(h.release);
      close = true;
    } else if (it == procedures_.end()) {
      e.status = kStatusNoProcedure;
      close = true;
    } else {
      // The header decoder leaves cursor behind the header, so the difference is the offset at
      // which the arguments begin.
      ArgReader args(message, static_cast<size_t>(cursor - b.data));
      ReplyWriter reply(&out);
      ProcedureCall call{*this, c, h.transaction_id, h.procedure, args, reply, e};
      int16_t status = it->second.procedure(call);
      // Catches arguments left over by a procedure that did not check for them itself. The caller
      // then gets 109 without elements, but whatever the procedure has already changed stays
      // changed.
      if (status == 0 && args.Finish() != 0) status = kStatusDecodeArgs;
      e.ran = status == 0;
      e.status = status;
      if (status != 0) out.clear();
    }
  }
  if (close) e.outcome += std::string(e.outcome.empty() ? "" : ", ") + "connection closed";

  // The one reply: header and elements, then what a scripted fault makes of it.
  const CallFault f = header_ok ? TakeFault(h.procedure) : CallFault{};
  // From here on a fault alters just what is sent. The log entry keeps the call's real id and
  // status, and a procedure that ran is not undone by a scripted status.
  int32_t reply_id = e.transaction_id;
  int16_t reply_status = e.status;
  bool elements = e.status == 0;
  switch (f.kind) {
    case ReplyFault::kTransactionId: reply_id = f.value; break;
    case ReplyFault::kZeroTransactionId: reply_id = 0; break;
    case ReplyFault::kStatus:
      reply_status = static_cast<int16_t>(f.value);
      // Elements are dropped even when the scripted value is 0, which gives a successful status
      // with nothing after it.
      elements = false;
      break;
    default: break;
  }
  std::vector<uint8_t> head = ReplyHeader(reply_id, reply_status);
  // Byte 1 is the header's length. Just the number is lowered, the header's bytes all stay, so a
  // length of 6 would say 5 with 6 bytes following.
  if (f.kind == ReplyFault::kShortHeader) --head[1];
  out.insert(out.begin(), head.begin(), head.end());
  if (!elements) out.resize(head.size());
  if (f.kind == ReplyFault::kTrailingBytes) out.resize(out.size() + (f.value > 0 ? f.value : 1));
  // The value is the size of the whole reply, header included. By default a 40-byte reply grows by
  // 64473 zeros to 64513 bytes. A reply that is already longer is left as it is.
  if (f.kind == ReplyFault::kOversize) {
    const size_t want = static_cast<size_t>(f.value > 0 ? f.value : kDefaultOversize);
    if (out.size() < want) out.resize(want);
  }
  if (f.kind != ReplyFault::kNone || f.delay_ticks) {
    std::string t = std::string("fault: ") + FaultText(f.kind);
    if (f.kind == ReplyFault::kTransactionId || f.kind == ReplyFault::kStatus ||
        f.kind == ReplyFault::kTrailingBytes || f.kind == ReplyFault::kOversize) {
      // An oversized reply is logged with the size it reached, the other kinds with the scripted
      // value as given: trailing bytes scripted as 0 are logged as 0 although one byte was added.
      t += " " + std::to_string(f.kind == ReplyFault::kOversize ? out.size() : f.value);
    }
    if (f.delay_ticks) t += " after " + std::to_string(f.delay_ticks) + " ticks";
    e.outcome += (e.outcome.empty() ? "" : ", ") + t;
  }
  head.clear();
  head.shrink_to_fit();
  // Delay and termination are kept apart from the log entry, which is moved away next and must not
  // be read after that.
  const uint32_t delay = f.delay_ticks;
  const bool terminate = f.kind == ReplyFault::kTerminate;
  // Logged before anything waits, so that the entry is there while the reply is on its way.
  log_.Add(std::move(e));

  // Also holds back a scripted termination, not just a reply.
  if (delay) c.Sleep(delay);
  if (terminate) {
    c.Terminate();
    return;
  }
  // The cut comes after logging, so for a reply above the limit the log shows the size before it.
  if (out.size() > kMaxMessage) out.resize(kMaxMessage);
  c.Send(out);
  // A refused call is still answered first, and the connection ends after that.
  if (close) c.Terminate();
}

// The connection's own state is dropped before the hooks run, so a hook finds neither its
// attachment nor its identity. The hooks are called in the order they were added, also for a
// connection that never called ADM_OpenConn.
void TapeServer::OnEnd(Connection& c, const std::string&) {
  attached_.erase(c.number());
  identities_.erase(c.number());
  for (const auto& hook : end_hooks_) hook(c.number());
}

}  // namespace tapeserver
