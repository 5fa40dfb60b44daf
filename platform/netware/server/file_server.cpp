// The NetWare file server machine: ports, router, bindery, SAP and the bindery service.
#include "platform/netware/server/file_server.h"

#include "platform/netware/server/trustee_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/netware/server/bindery_wire.h"
#include "platform/netware/server/sap_wire.h"

namespace nw {

// Runs a NetWare file server on a simulated machine. Start attaches the ports, loads or creates
// the bindery, applies users, volumes and trustees, and only then opens the SAP and bindery
// sockets. Received frames pass through OnFrame, which picks a handler by destination socket, and
// the SAP and bindery handlers answer through Reply. Changes to the bindery and the trustees are
// written back to the configured folder by callbacks. SAP ageing and advertising run as machine
// events that arm their own successors, and the destructor cancels whichever is pending.
NetAddress ToNetAddress(const net::IpxAddress& a) {
  NetAddress n;
  n.network = a.network.b;
  n.node = a.node.b;
  n.socket = a.socket;
  return n;
}

net::IpxAddress ToIpxAddress(const NetAddress& a) {
  net::IpxAddress n;
  n.network.b = a.network;
  n.node.b = a.node;
  n.socket = a.socket;
  return n;
}

// Members are initialised in the order the class declares them, so config_ must be declared before
// sap_, which reads config_.sap.
FileServer::FileServer(net::Internetwork* inet, FileServerConfig config)
    : inet_(inet),
      config_(std::move(config)),
      sap_(&bindery_, config_.sap),
      sessions_(&bindery_, [this] {
        // Start adds the machine after this clock is handed over, hence the null test; until then
        // the time reads 0.
        return machine_ ? machine_->CalendarNs() / 1000000000 : int64_t{0};
      }) {
  config_.name = BinderyUpper(config_.name);
  Start();
}

FileServer::~FileServer() {
  // The machine stays in the world; make sure nothing calls back into this object.
  for (net::Interface* i : ifaces_) i->SetReceiveHandler({});
  if (ageing_event_ != sim::kNoEvent) machine_->Cancel(ageing_event_);
  if (advertise_event_ != sim::kNoEvent) machine_->Cancel(advertise_event_);
}

net::IpxAddress FileServer::Address(uint16_t socket) const {
  // The first port that attached stands for the whole server; with none the address is empty.
  if (ifaces_.empty()) return {};
  return ifaces_.front()->Address(socket);
}

// --- Start ----------------------------------------------------------------------------------

void FileServer::Start() {
  if (CheckObjectName(config_.name) != kBinderyOk) {
    // Failures here and below only clear ok_ and set status_; start-up carries on, and a later
    // failure replaces the text of an earlier one.
    ok_ = false;
    status_ = "invalid server name";
  }
  sim::MachineConfig mc;
  mc.name = config_.name;
  mc.boot_delay_ns = config_.boot_delay_ns;
  machine_ = inet_->world().AddMachine(mc);

  std::vector<std::pair<net::NetworkNumber, net::Node>> router_ports;
  for (const FileServerPort& port : config_.ports) {
    net::Interface* iface = inet_->Attach(machine_, port.network, port.node);
    if (!iface) {
      ok_ = false;
      status_ = "port " + net::Format(port.network) + ":" + net::Format(port.node) +
                " could not be attached";
      continue;
    }
    iface->SetReceiveHandler(
        [this](net::Interface& i, std::span<const uint8_t> frame, const net::Node& from) {
          OnFrame(i, frame, from);
        });
    ifaces_.push_back(iface);
    net::Node rn = port.router_node;
    if (rn.IsZero()) {
      rn = port.node;
      // The router sits on the same network as the server and needs a node of its own, so the top
      // bit of the first byte is flipped: a node starting 02 gives a router node starting 82.
      rn.b[0] ^= 0x80;
    }
    router_ports.emplace_back(port.network, rn);
  }
  // Counts the ports that attached, not those configured: with one failure out of two there is
  // nothing to route between.
  if (config_.route && router_ports.size() >= 2) {
    router_ = inet_->AddRouter(config_.name + "/router", router_ports);
    if (!router_) {
      ok_ = false;
      status_ = "the router's ports could not be attached";
    }
  }

  // The bindery: the folder's file, or a new one.
  loading_ = true;
  bool fresh = true;
  if (!config_.folder.empty()) {
    const BinderyFileStatus s = LoadBinderyFile(config_.folder, &bindery_);
    if (s == BinderyFileStatus::kOk) {
      fresh = false;
      bindery_.DropDynamic();
    } else if (s != BinderyFileStatus::kNotFound) {
      ok_ = false;
      status_ = std::string(BinderyFileStatusText(s)) + " in " + config_.folder;
      fresh = false;   // keep the damaged file for a person to look at: never overwrite it
    }
  }
  if (fresh && config_.standard_objects) CreateStandardObjects();
  loading_ = false;
  if (ok_ || fresh) {
    // Set after the load and the standard objects, so those do not save at each step; a new
    // bindery is written once, just below. Later static changes each call Save.
    bindery_.SetOnStaticChange([this] { Save(); });
    if (fresh) Save();
  }
  EnsureOwnObject();
  ApplyUsers();
  PrepareVolumes();
  // Needs the steps before it: the default grants go to a volume added by PrepareVolumes and to
  // the group EVERYONE, which ApplyUsers may have just created.
  PrepareTrustees();
  service_.SetSessions(&sessions_, {config_.name, config_.version_major, config_.version_minor,
                                    config_.version_revision});

  Listen(kSapSocket, [](FileServer& s, const ServerPacket& p) { s.OnSap(p); });
  Listen(kBinderySocket, [](FileServer& s, const ServerPacket& p) { s.OnBinderyRequest(p); });

  // The first advertisement is due at once, and Advertise then arms the next. An interval of 0 or
  // less turns advertising off.
  if (config_.advertise_interval_ns > 0 && !ifaces_.empty())
    advertise_event_ = machine_->Raise([this] { Advertise(); }, 0);
}

// Runs only on a new bindery. The order matters: the users and the group come first, then the
// group's set property, then the entries in it, each call naming what was made before.
void FileServer::CreateStandardObjects() {
  bindery_.CreateObject(kServerCaller, "SUPERVISOR", kOtUser, kBfStatic, 0x33);
  bindery_.CreateObject(kServerCaller, "GUEST", kOtUser, kBfStatic, 0x31);
  bindery_.CreateObject(kServerCaller, "EVERYONE", kOtUserGroup, kBfStatic, 0x31);
  bindery_.CreateProperty(kServerCaller, "EVERYONE", kOtUserGroup, "GROUP_MEMBERS",
                          kBfStatic | kBfSet, 0x31);
  bindery_.AddObjectToSet(kServerCaller, "EVERYONE", kOtUserGroup, "GROUP_MEMBERS",
                          "SUPERVISOR", kOtUser);
  bindery_.AddObjectToSet(kServerCaller, "EVERYONE", kOtUserGroup, "GROUP_MEMBERS", "GUEST",
                          kOtUser);
}

// Runs at each start, also over a loaded bindery. Results are ignored because an object, group or
// membership may be there already; the configured passwords are set again every time.
void FileServer::ApplyUsers() {
  if (!config_.supervisor_password.empty())
    sessions_.SetPassword("SUPERVISOR", config_.supervisor_password);
  for (const FileServerUser& u : config_.users) {
    bindery_.CreateObject(kServerCaller, u.name, kOtUser, kBfStatic, 0x31);
    sessions_.SetPassword(u.name, u.password);
    std::vector<std::string> groups = u.groups;
    groups.push_back("EVERYONE");
    for (const std::string& g : groups) {
      bindery_.CreateObject(kServerCaller, g, kOtUserGroup, kBfStatic, 0x31);
      bindery_.CreateProperty(kServerCaller, g, kOtUserGroup, "GROUP_MEMBERS", kBfStatic | kBfSet,
                              0x31);
      bindery_.AddObjectToSet(kServerCaller, g, kOtUserGroup, "GROUP_MEMBERS", u.name, kOtUser);
    }
  }
}

void FileServer::PrepareVolumes() {
  namespace fs = std::filesystem;
  for (const Volume& v : config_.volumes) {
    sessions_.AddVolume(v);
    std::error_code ec;
    fs::create_directories(v.folder, ec);
    if (BinderyUpper(v.name) != "SYS") continue;
    for (const char* d : {"SYSTEM", "PUBLIC", "LOGIN", "MAIL"}) fs::create_directories(fs::path(v.folder) / d, ec);
    auto seed = [&](const char* dir, const char* file, const std::string& content) {
      const fs::path p = fs::path(v.folder) / dir / file;
      // A file that exists is kept, so edits survive a restart; for the same reason a changed
      // login_script in the config does not reach an existing NET$LOG.DAT.
      if (fs::exists(p, ec)) return;
      // Binary mode keeps each CR LF pair as two bytes on hosts that would otherwise widen the LF.
      std::ofstream(p, std::ios::binary) << content;
    };
    seed("SYSTEM", "AUTOEXEC.NCF",
         "file server name " + config_.name + "\r\nipx internal net 1\r\nload ne2000\r\n"
         "bind ipx to ne2000\r\nmount all\r\n");
    seed("SYSTEM", "SYS$LOG.ERR", "");
    seed("PUBLIC", "NET$LOG.DAT", config_.login_script);
  }
}

void FileServer::PrepareTrustees() {
  // The grants kept in the folder, or a new server's own: EVERYONE may read and find the
  // public programs and put mail.
  bool fresh = true;
  if (!config_.folder.empty()) {
    std::vector<TrusteeGrant> grants;
    const BinderyFileStatus s = LoadTrusteeFile(config_.folder, &grants);
    if (s == BinderyFileStatus::kOk) {
      sessions_.RestoreTrustees(grants);
      fresh = false;
    } else if (s != BinderyFileStatus::kNotFound) {
      ok_ = false;
      status_ = std::string(BinderyFileStatusText(s)) + " (trustees) in " + config_.folder;
      // Returning here also skips the save callback below, so no later grant can overwrite that
      // file.
      return;   // the damaged file stays for a person to look at
    }
  }
  uint32_t everyone = kNoObjectId;
  if (fresh && bindery_.GetObjectId(kServerCaller, "EVERYONE", kOtUserGroup, &everyone) == kBinderyOk) {
    for (const Volume& v : sessions_.volumes()) {
      if (v.name != "SYS") continue;
      sessions_.AddTrustee(kServerCaller, v.name, "PUBLIC", everyone, kRightRead | kRightFileScan);
      sessions_.AddTrustee(kServerCaller, v.name, "MAIL", everyone, kRightCreate);
    }
  }
  if (config_.folder.empty()) return;
  // Set after the restore and the default grants, so neither saves at each step; a new server's
  // grants are written once below.
  sessions_.SetOnTrusteeChange([this] {
    if (SaveTrusteeFile(sessions_.Trustees(), config_.folder) != BinderyFileStatus::kOk)
      ++counters_.save_failed;
  });
  if (fresh && SaveTrusteeFile(sessions_.Trustees(), config_.folder) != BinderyFileStatus::kOk)
    ++counters_.save_failed;
}

// Takes the name with or without one trailing colon, in any case: "sys:" is looked up as "SYS". An
// unknown volume gives an empty string. The match relies on sessions_ holding volume names in
// upper case.
std::string FileServer::VolumeFolder(std::string_view volume) const {
  const Volume* v = nullptr;
  std::string name(volume);
  if (!name.empty() && name.back() == ':') name.pop_back();
  for (const Volume& x : sessions_.volumes())
    if (x.name == BinderyUpper(name)) v = &x;
  return v ? v->folder : std::string();
}

void FileServer::EnsureOwnObject() {
  if (ifaces_.empty() || CheckObjectName(config_.name) != kBinderyOk) return;
  // Dynamic, so it always shows the address of this run.
  bindery_.CreateObject(kServerCaller, config_.name, kOtFileServer, kBfDynamic, 0x40);
  bindery_.CreateProperty(kServerCaller, config_.name, kOtFileServer, kNetAddressProperty,
                          kBfDynamic | kBfItem, 0x40);
  Segment seg{};
  EncodeNetAddress(ToNetAddress(Address(kNcpSocket)), seg.data());
  bindery_.WritePropertyValue(kServerCaller, config_.name, kOtFileServer, kNetAddressProperty,
                              1, seg, false);
}

void FileServer::Save() {
  // Does nothing without a folder or while Start is still filling the bindery.
  if (config_.folder.empty() || loading_) return;
  if (SaveBinderyFile(bindery_, config_.folder) != BinderyFileStatus::kOk)
    ++counters_.save_failed;
}

// --- Services -------------------------------------------------------------------------------

bool FileServer::Listen(uint16_t socket, SocketHandler handler) {
  // emplace never replaces: a socket that is taken keeps its handler and the call returns false,
  // so a caller must Unlisten first to change it.
  return listeners_.emplace(socket, std::move(handler)).second;
}

void FileServer::Unlisten(uint16_t socket) { listeners_.erase(socket); }

void FileServer::SetUnclaimedReceiver(const net::Interface* iface,
                                      UnclaimedReceiver receiver) {
  if (receiver) {
    unclaimed_[iface] = std::move(receiver);
  } else {
    unclaimed_.erase(iface);
  }
}

BinderyCaller FileServer::CallerOf(const net::IpxAddress& from) const {
  // A resolver, when set, decides alone and the sessions are not consulted.
  return resolver_ ? resolver_(from) : sessions_.CallerOf(ToNetAddress(from));
}

void FileServer::OnFrame(net::Interface& iface, std::span<const uint8_t> frame,
                         const net::Node& from) {
  ServerPacket p;
  if (!net::DecodeIpxHeader(frame, &p.header)) return;
  // The header's length must cover the header itself and fit in the frame. A frame may be longer,
  // since links pad short packets: length 37 in a 46-byte frame passes.
  if (p.header.length < net::kIpxHeaderSize || p.header.length > frame.size()) return;
  ++counters_.received;
  p.iface = &iface;
  p.data = net::IpxData(frame);
  p.last_hop = from;
  auto it = listeners_.find(p.header.destination.socket);
  if (it == listeners_.end()) {
    auto u = unclaimed_.find(&iface);
    if (u == unclaimed_.end()) {
      ++counters_.no_listener;
      return;
    }
    UnclaimedReceiver r = u->second;   // a copy: the receiver may remove itself
    r(frame, from);
    return;
  }
  // Copy the handler: a handler may Unlisten itself.
  SocketHandler h = it->second;
  h(*this, p);
}

// Answers along the way the packet came, through the same port and to its last hop, with no route
// lookup; the source is that port's address, not the first port's.
net::Status FileServer::Reply(const ServerPacket& to, uint16_t from_socket,
                              uint8_t packet_type, std::span<const uint8_t> data) {
  net::IpxHeader h;
  h.packet_type = packet_type;
  h.destination = to.header.source;
  // A station that does not know its network yet sends 0; the reply names the network the packet
  // came in on.
  if (h.destination.network.IsZero()) h.destination.network = to.iface->network();
  h.source = to.iface->Address(from_socket);
  const net::Status s = to.iface->Send(to.last_hop, net::BuildIpxPacket(h, data));
  if (s != net::Status::kOk) ++counters_.send_failed;
  return s;
}

net::Status FileServer::SendTo(const net::IpxAddress& destination, uint16_t from_socket,
                               uint8_t packet_type, std::span<const uint8_t> data) {
  net::Interface* via = nullptr;
  net::Node immediate = destination.node;
  // A port on the destination's own network sends straight to the node. Network 0 means the local
  // one and takes the first port.
  for (net::Interface* i : ifaces_)
    if (destination.network.IsZero() || i->network() == destination.network) {
      via = i;
      break;
    }
  if (!via) {
    int best = 0;
    for (net::Interface* i : ifaces_) {
      const net::RouteInfo r = inet_->Route(i->network(), destination.network);
      // !via lets the first reachable port set best; after that only fewer hops win, so a tie
      // keeps the earlier port: hops 2, 1, 1 choose the second. The frame goes to the route's next
      // hop, while the IPX destination stays the final node.
      if (r.reachable && (!via || r.hops < best)) {
        via = i;
        best = r.hops;
        immediate = r.next_hop;
      }
    }
  }
  if (!via) {
    ++counters_.send_failed;
    return net::Status::kUnknownNetwork;
  }
  net::IpxHeader h;
  h.packet_type = packet_type;
  h.destination = destination;
  h.source = via->Address(from_socket);
  const net::Status s = via->Send(immediate, net::BuildIpxPacket(h, data));
  if (s != net::Status::kOk) ++counters_.send_failed;
  return s;
}

void FileServer::Broadcast(uint16_t socket, uint8_t packet_type,
                           std::span<const uint8_t> data) {
  for (net::Interface* i : ifaces_) {
    net::IpxHeader h;
    h.packet_type = packet_type;
    h.destination = {i->network(), net::kBroadcastNode, socket};
    h.source = i->Address(socket);
    if (i->Send(net::kBroadcastNode, net::BuildIpxPacket(h, data)) != net::Status::kOk)
      ++counters_.send_failed;
  }
}

// --- SAP ------------------------------------------------------------------------------------

SapEntry FileServer::OwnEntry(const net::Interface*, uint16_t hops) const {
  // The same first-port address that EnsureOwnObject stores in the bindery, whichever network the
  // query came from.
  return {kOtFileServer, config_.name, ToNetAddress(Address(kNcpSocket)), hops};
}

void FileServer::OnSap(const ServerPacket& p) {
  SapPacket sap;
  if (DecodeSap(p.data, &sap) != SapDecodeStatus::kOk) {
    ++counters_.sap_malformed;
    return;
  }
  if (sap.operation == kSapGeneralResponse || sap.operation == kSapNearestResponse) {
    sap_.OnResponse(sap, p.iface->network().b, p.last_hop.b, machine_->Now());
    ArmAgeing();
    return;
  }
  // A query: what the server knows of that type, itself included.
  std::vector<SapEntry> known;
  // The server's own entry goes in first, so it is the one a nearest query for file servers gets:
  // resize(1) below keeps the front.
  if (sap.query_type == kSapAnyType || sap.query_type == kOtFileServer)
    known.push_back(OwnEntry(p.iface, 1));
  for (SapEntry& e : sap_.Services(sap.query_type)) known.push_back(std::move(e));
  // Nothing known means no answer. Past this test resize(1) can only shorten the list; on an empty
  // one it would make up a blank entry.
  if (known.empty()) return;
  const bool nearest = sap.operation == kSapNearestQuery;
  if (nearest) known.resize(1);
  // Splits the answer into packets of at most kSapMaxEntries: at 7 per packet, 16 services go out
  // as 7, 7 and 2.
  for (size_t at = 0; at < known.size(); at += kSapMaxEntries) {
    SapPacket answer;
    answer.operation = nearest ? kSapNearestResponse : kSapGeneralResponse;
    const size_t end = std::min(known.size(), at + kSapMaxEntries);
    answer.entries.assign(known.begin() + static_cast<std::ptrdiff_t>(at),
                          known.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<uint8_t> bytes;
    EncodeSap(answer, &bytes);
    if (Reply(p, kSapSocket, net::kIpxTypePep, bytes) == net::Status::kOk)
      ++counters_.sap_answers;
  }
}

void FileServer::ArmAgeing() {
  const sim::Nanos next = sap_.NextExpiryNs();
  if (next == sim::kForever || (ageing_event_ != sim::kNoEvent && next >= ageing_at_ns_))
    return;   // an event at or before the next expiry is already pending
  // The new expiry comes before the pending event, so that one is replaced: pending at 180 s, next
  // expiry at 60 s, rearmed for 60 s.
  if (ageing_event_ != sim::kNoEvent) machine_->Cancel(ageing_event_);
  ageing_at_ns_ = next;
  ageing_event_ = machine_->RaiseAt(next, [this] { OnAgeing(); });
}

void FileServer::OnAgeing() {
  // This event has fired, so it is forgotten first; otherwise ArmAgeing could take it for pending
  // and arm no other, and ageing would stop.
  ageing_event_ = sim::kNoEvent;
  ageing_at_ns_ = sim::kForever;
  sap_.Expire(machine_->Now());
  ArmAgeing();
}

void FileServer::Advertise() {
  SapPacket p;
  p.operation = kSapGeneralResponse;
  p.entries.push_back(OwnEntry(nullptr, 1));
  std::vector<uint8_t> bytes;
  EncodeSap(p, &bytes);
  Broadcast(kSapSocket, net::kIpxTypePep, bytes);
  ++counters_.sap_advertised;
  // Replaces the id of the event now running, so the destructor has the pending one to cancel.
  advertise_event_ = machine_->Raise([this] { Advertise(); }, config_.advertise_interval_ns);
}

// --- The bindery service --------------------------------------------------------------------

void FileServer::OnBinderyRequest(const ServerPacket& p) {
  net::IpxAddress from = p.header.source;
  // Sessions and the retry cache know a station by its address, so a client that sends network 0
  // is given the port's network before either sees it.
  if (from.network.IsZero()) from.network = p.iface->network();
  std::vector<uint8_t> reply;
  if (!service_.Handle(p.data, ToNetAddress(from), CallerOf(from), &reply)) return;
  Reply(p, kBinderySocket, kBinderyPacketType, reply);
}

}  // namespace nw
