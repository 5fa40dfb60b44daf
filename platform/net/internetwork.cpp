/*
 * Simulates IPX networks as timed events on a world. SendFrom checks a packet and passes it to
 * Transmit, which books time on the sender's transmitter, captures the frame, draws faults and
 * hands survivors to DeliverAt, or to the relay in host mode. DeliverAt schedules the arrival: at
 * a machine it ends in the receive handler, at a router in RouterReceive, which calls Transmit
 * again on the outgoing port. Faults are therefore decided at sending time, while delivery
 * counters move only when the arrival event runs. Networks are created on first use, and the route
 * table is rebuilt only when a lookup finds `routes_dirty_` set.
 */
#include "platform/net/internetwork.h"

#include <algorithm>
#include <cassert>
#include <chrono>

#include "platform/net/relay_wire.h"
#include "platform/net/udp.h"

namespace net {

namespace {

// On the default link a 1500-byte frame takes 1500 * 8 * 1e9 / 10'000'000 = 1'200'000 ns. The
// 128-bit product cannot overflow for any size.
sim::Nanos SerialisationNs(size_t bytes, uint64_t bandwidth_bps) {
  if (bandwidth_bps == 0) return 0;
  // bits * 1e9 / bps, rounded up so that a busy transmitter always moves time forward
  const unsigned __int128 bits_ns = static_cast<unsigned __int128>(bytes) * 8u * 1'000'000'000u;
  return static_cast<sim::Nanos>((bits_ns + bandwidth_bps - 1) / bandwidth_bps);
}

// Puts the smaller id first, so machines 7 and 3 give (3, 7) whichever way round they are passed.
// Partition, Heal and Partitioned are symmetric because of this.
std::pair<uint32_t, uint32_t> PairKey(const sim::Machine* a, const sim::Machine* b) {
  const uint32_t x = a->id(), y = b->id();
  return x < y ? std::make_pair(x, y) : std::make_pair(y, x);
}

}  // namespace

// --- Interfaces ----------------------------------------------------------------------------

size_t Interface::max_packet() const {
  const LinkSettings* l = inet_->Link(network_);
  return l != nullptr ? l->max_packet : kIpxDefaultMaxPacket;
}

Status Interface::Send(const Node& immediate, std::span<const uint8_t> packet) {
  return inet_->SendFrom(this, immediate, packet);
}

// --- Set-up --------------------------------------------------------------------------------

Internetwork::Internetwork(sim::World* world) : world_(world) { assert(world != nullptr); }

Internetwork::~Internetwork() {
  StopCapture();
  if (relay_fd_ >= 0) {
    // The stop flag must be set before the join, and the socket closed only after it, so that the
    // descriptor is not closed while the receiver thread still runs.
    relay_stop_ = true;
    if (relay_rx_.joinable()) relay_rx_.join();
    udp::Close(relay_fd_);
    relay_fd_ = -1;
  }
}

// Each kind of fault gets a stream with its own name, so drawing for one kind does not advance
// another.
Internetwork::FaultStreams Internetwork::MakeStreams(const std::string& prefix) const {
  return FaultStreams{world_->MakeRng(prefix + "/drop"), world_->MakeRng(prefix + "/duplicate"),
                      world_->MakeRng(prefix + "/reorder"), world_->MakeRng(prefix + "/delay")};
}

Internetwork::Network* Internetwork::GetNetwork(NetworkNumber n) {
  auto it = networks_.find(n);
  return it == networks_.end() ? nullptr : it->second.get();
}

Internetwork::Network* Internetwork::EnsureNetwork(NetworkNumber n) {
  if (Network* net = GetNetwork(n)) return net;
  auto net = std::make_unique<Network>();
  net->number = n;
  net->rng = MakeStreams("net/network/" + Format(n));
  Network* raw = net.get();
  networks_.emplace(n, std::move(net));
  return raw;
}

// On an existing network only the link is replaced; its faults, counters, random streams and
// members stay as they are.
void Internetwork::AddNetwork(NetworkNumber n, LinkSettings link) { EnsureNetwork(n)->link = link; }

std::vector<NetworkNumber> Internetwork::Networks() const {
  std::vector<NetworkNumber> v;
  for (const auto& [n, net] : networks_) v.push_back(n);
  return v;
}

Status Internetwork::SetLink(NetworkNumber n, LinkSettings link) {
  Network* net = GetNetwork(n);
  if (net == nullptr) return Status::kUnknownNetwork;
  net->link = link;
  return Status::kOk;
}

Status Internetwork::SetFaults(NetworkNumber n, FaultSettings faults) {
  Network* net = GetNetwork(n);
  if (net == nullptr) return Status::kUnknownNetwork;
  net->faults = faults;
  return Status::kOk;
}

const LinkSettings* Internetwork::Link(NetworkNumber n) const {
  auto it = networks_.find(n);
  return it == networks_.end() ? nullptr : &it->second->link;
}

const FaultSettings* Internetwork::Faults(NetworkNumber n) const {
  auto it = networks_.find(n);
  return it == networks_.end() ? nullptr : &it->second->faults;
}

const Counters* Internetwork::NetworkCounters(NetworkNumber n) const {
  auto it = networks_.find(n);
  return it == networks_.end() ? nullptr : &it->second->counters;
}

void Internetwork::SetSocketFaults(uint16_t socket, FaultSettings faults) {
  auto it = socket_faults_.find(socket);
  // Streams are made only the first time a socket is named. Later calls change the settings and
  // let the streams run on from where they are.
  if (it == socket_faults_.end())
    it = socket_faults_.emplace(socket, SocketFaults{{}, MakeStreams("net/socket/" + FormatSocket(socket))})
             .first;
  it->second.faults = faults;
}

void Internetwork::ClearSocketFaults(uint16_t socket) {
  auto it = socket_faults_.find(socket);
  if (it != socket_faults_.end()) it->second.faults = FaultSettings{};   // keeps its streams
}

Interface* Internetwork::Attach(sim::Machine* machine, NetworkNumber network, Node node) {
  // Checked before EnsureNetwork, so a refused attach does not create a network as a side effect.
  if (node.IsZero() || node.IsBroadcast() || FindInterface(network, node) != nullptr) return nullptr;
  Network* net = EnsureNetwork(network);
  auto iface = std::unique_ptr<Interface>(new Interface());
  iface->inet_ = this;
  iface->network_ = network;
  iface->node_ = node;
  iface->machine_ = machine;
  Interface* raw = iface.get();
  interfaces_.push_back(std::move(iface));
  net->members.push_back(raw);
  // An interface attached after the relay was joined must join it by itself. Router ports, which
  // have no machine, are left out.
  if (machine != nullptr && relay_fd_ >= 0) RelayJoin(raw);
  return raw;
}

Interface* Internetwork::FindInterface(NetworkNumber network, Node node) const {
  auto it = networks_.find(network);
  if (it == networks_.end()) return nullptr;
  for (Interface* i : it->second->members)
    if (i->node_ == node) return i;
  return nullptr;
}

Router* Internetwork::AddRouter(std::string name,
                                const std::vector<std::pair<NetworkNumber, Node>>& ports) {
  if (ports.empty()) return nullptr;
  // All ports are checked before the first is attached: a refusal leaves no half-built router
  // behind, and Attach below cannot return nullptr. Two ports on one network need the inner loop,
  // since FindInterface sees only ports already attached.
  for (size_t i = 0; i < ports.size(); ++i) {
    const auto& [n, node] = ports[i];
    if (node.IsZero() || node.IsBroadcast() || FindInterface(n, node) != nullptr) return nullptr;
    for (size_t j = 0; j < i; ++j)
      if (ports[j].first == n) return nullptr;   // one port per network
  }
  auto r = std::unique_ptr<Router>(new Router());
  r->name_ = std::move(name);
  // The index is the router's position in `routers_`. Route lists the routers in that same order,
  // and RouterReceive passes the index to ForwardAt, so routers must not be reordered or removed
  // without renumbering.
  r->index_ = static_cast<int>(routers_.size());
  for (const auto& [n, node] : ports) {
    Interface* port = Attach(nullptr, n, node);
    port->router_ = r.get();
    port->port_ = static_cast<int>(r->ports_.size());
    r->ports_.push_back(port);
  }
  routers_.push_back(std::move(r));
  routes_dirty_ = true;
  return routers_.back().get();
}

RouteInfo Internetwork::Route(NetworkNumber from, NetworkNumber to) {
  // AddRouter only sets the flag, so adding several routers in a row costs one computation, at the
  // next lookup.
  if (routes_dirty_) {
    std::vector<RouterPorts> all;
    for (const auto& r : routers_) {
      RouterPorts ports;
      for (Interface* p : r->ports_) ports.emplace_back(p->network_, p->node_);
      all.push_back(std::move(ports));
    }
    routes_.Compute(all);
    routes_dirty_ = false;
  }
  return routes_.Lookup(from, to);
}

// --- Partitions ----------------------------------------------------------------------------

void Internetwork::Partition(sim::Machine* a, sim::Machine* b) {
  if (a != nullptr && b != nullptr && a != b) partitions_.insert(PairKey(a, b));
}

void Internetwork::Heal(sim::Machine* a, sim::Machine* b) {
  if (a != nullptr && b != nullptr) partitions_.erase(PairKey(a, b));
}

bool Internetwork::Partitioned(const sim::Machine* a, const sim::Machine* b) const {
  // Router ports have no machine, so a null argument counts as not partitioned.
  if (a == nullptr || b == nullptr || a == b || partitions_.empty()) return false;
  return partitions_.count(PairKey(a, b)) != 0;
}

// --- Capture -------------------------------------------------------------------------------

Status Internetwork::StartCapture(const std::string& path) {
  return capture_.Open(path) ? Status::kOk : Status::kIoError;
}

void Internetwork::StopCapture() { capture_.Close(); }

void Internetwork::CaptureFrame(sim::Nanos at_ns, const Node& destination, const Node& source,
                                const Frame& f) {
  if (!capture_.IsOpen()) return;
  // The difference between calendar time and world time turns a world time into a calendar stamp.
  const int64_t epoch_ns = world_->CalendarNs() - world_->Now();
  capture_.Add(epoch_ns + at_ns, destination, source, *f);
  // Only frames whose transmission has started are written. One queued behind a busy transmitter
  // stays held until a later CaptureFrame call, or until the capture is closed.
  capture_.Flush(world_->CalendarNs());
}

// --- Sending and delivery ------------------------------------------------------------------

void Internetwork::DrawFaults(const FaultSettings& f, FaultStreams& rng, FaultDraw* d) {
  // Results add up in `d`: flags are set but never cleared, and hold and delay times are summed.
  // Transmit relies on this when it draws for the network and then for the socket; a 2 ms hold
  // from each gives 4 ms.
  if (rng.drop.Chance(f.drop)) d->drop = true;
  if (rng.duplicate.Chance(f.duplicate)) d->duplicate = true;
  if (rng.reorder.Chance(f.reorder)) {
    d->reordered = true;
    d->extra_ns += f.reorder_hold_ns;
  }
  if (f.delay_max_ns > 0 && rng.delay.Chance(f.delay)) {
    d->delayed = true;
    // The + 1 makes `delay_max_ns` itself a possible delay.
    d->extra_ns += static_cast<sim::Nanos>(rng.delay.Below(static_cast<uint64_t>(f.delay_max_ns) + 1));
  }
}

Status Internetwork::SendFrom(Interface* from, const Node& immediate, std::span<const uint8_t> packet) {
  Network* net = GetNetwork(from->network_);
  IpxHeader h;
  // The length in the header must match the packet exactly, so both truncated packets and ones
  // with trailing bytes are refused.
  if (!DecodeIpxHeader(packet, &h) || h.length != packet.size()) {
    ++from->counters_.rejected;
    ++net->counters.rejected;
    return Status::kMalformed;
  }
  if (packet.size() > net->link.max_packet) {
    ++from->counters_.rejected;
    ++net->counters.rejected;
    return Status::kTooBig;
  }
  auto frame = std::make_shared<const std::vector<uint8_t>>(packet.begin(), packet.end());
  // Tested after the size check, so a packet too big for the network is refused even when sent to
  // the own node.
  if (immediate == from->node_) {
    // Loopback: the adapter hands the frame back without putting it on the wire.
    ++from->counters_.loopback;
    ++net->counters.loopback;
    RaiseReceive(from, from->node_, frame, world_->Now());
    return Status::kOk;
  }
  Transmit(from, immediate, std::move(frame), /*first_hop=*/from->machine_ != nullptr);
  return Status::kOk;
}

void Internetwork::Transmit(Interface* from, const Node& immediate, Frame frame, bool first_hop) {
  Network* net = GetNetwork(from->network_);
  const sim::Nanos now = world_->Now();
  const sim::Nanos ser_ns = SerialisationNs(frame->size(), net->link.bandwidth_bps);
  // Frames from one interface queue behind each other. On the default link, two 1500-byte frames
  // sent at time 0 occupy 0 to 1.2 ms and 1.2 to 2.4 ms, and arrive at 1.25 and 2.45 ms. The busy
  // time belongs to the interface, so different senders on a network do not wait for one another.
  const sim::Nanos tx_start = std::max(now, from->tx_busy_until_ns_);
  const sim::Nanos tx_end = tx_start + ser_ns;
  from->tx_busy_until_ns_ = tx_end;

  // Counting and capture come before the fault draws, so a frame that is then lost still counts as
  // sent and still used up transmitter time.
  ++net->counters.sent;
  net->counters.bytes_sent += frame->size();
  ++from->counters_.sent;
  from->counters_.bytes_sent += frame->size();
  CaptureFrame(tx_start, immediate, from->node_, frame);

  FaultDraw draw;
  DrawFaults(net->faults, net->rng, &draw);
  if (first_hop && !socket_faults_.empty()) {
    IpxHeader h;
    DecodeIpxHeader(*frame, &h);
    auto it = socket_faults_.find(h.destination.socket);
    if (it != socket_faults_.end()) DrawFaults(it->second.faults, it->second.rng, &draw);
  }
  // A drop outranks the other faults: the frame is not counted as duplicated, reordered or
  // delayed, and no second copy is captured.
  if (draw.drop) {
    ++net->counters.dropped_fault;
    return;
  }
  if (draw.reordered) ++net->counters.reordered;
  if (draw.delayed) ++net->counters.delayed;
  if (draw.duplicate) {
    ++net->counters.duplicated;
    CaptureFrame(tx_end, immediate, from->node_, frame);
  }
  const sim::Nanos arrival = tx_end + net->link.latency_ns + draw.extra_ns;
  // At least 1 ns apart, so the copy arrives after the original even on a link with no
  // serialisation time.
  const sim::Nanos dup_arrival = arrival + std::max<sim::Nanos>(ser_ns, 1);

  if (relay_fd_ >= 0 && from->machine_ != nullptr) {
    // Host mode: the relay is the medium.
    const NetworkNumber n = from->network_;
    const Node src = from->node_;
    const int copies = draw.duplicate ? 2 : 1;
    // Faults and latency have been applied by now, and both copies of a duplicate go out at the
    // same moment. The member list is bypassed, so neither the partition check nor the
    // missing-receiver count applies here.
    world_->At(arrival, [this, n, immediate, src, frame, copies] {
      for (int i = 0; i < copies; ++i) RelaySend(n, immediate, src, frame);
    });
    return;
  }

  if (immediate.IsBroadcast()) {
    // Each receiver is handled separately, so a partition can cost one machine the broadcast while
    // the others get it.
    for (Interface* to : net->members) {
      if (to == from) continue;
      DeliverAt(to, from, frame, arrival, true);
      if (draw.duplicate) DeliverAt(to, from, frame, dup_arrival, true);
    }
    return;
  }
  Interface* to = nullptr;
  // Attach refuses a node already on the network, so at most one member matches.
  for (Interface* i : net->members)
    if (i->node_ == immediate) to = i;
  if (to == nullptr) {
    ++net->counters.dropped_no_receiver;
    return;
  }
  DeliverAt(to, from, frame, arrival, false);
  if (draw.duplicate) DeliverAt(to, from, frame, dup_arrival, false);
}

sim::Machine* Internetwork::OriginOf(const Frame& frame, Network* on, Interface* last_hop) const {
  IpxHeader h;
  if (DecodeIpxHeader(*frame, &h)) {
    // A zero source network in an IPX header means the local one, so it is read as the network the
    // frame is on.
    const NetworkNumber src_net = h.source.network.IsZero() ? on->number : h.source.network;
    if (Interface* i = FindInterface(src_net, h.source.node); i != nullptr && i->machine_ != nullptr)
      return i->machine_;
  }
  // Without a matching machine in the header, the last hop is used. For a router's port that is
  // nullptr, which Partitioned treats as not cut off.
  return last_hop->machine_;
}

void Internetwork::DeliverAt(Interface* to, Interface* from, const Frame& frame, sim::Nanos at_ns,
                             bool broadcast) {
  Network* net = GetNetwork(to->network_);
  if (to->router_ != nullptr) {
    // Routers never forward what was sent to every node.
    if (broadcast) return;
    world_->At(at_ns, [this, to, frame] {
      Network* n = GetNetwork(to->network_);
      ++n->counters.delivered;
      n->counters.bytes_delivered += frame->size();
      ++to->counters_.delivered;
      to->counters_.bytes_delivered += frame->size();
      RouterReceive(to, frame);
    });
    return;
  }
  // Checking the origin catches frames that came through a router; checking the last hop catches a
  // sender whose header names another source. Both are tested when the delivery is scheduled, so a
  // frame already in flight still arrives after a later Partition call.
  if (!partitions_.empty() && (Partitioned(OriginOf(frame, net, from), to->machine_) ||
                                Partitioned(from->machine_, to->machine_))) {
    ++net->counters.dropped_partition;
    return;
  }
  RaiseReceive(to, from->node_, frame, at_ns);
}

void Internetwork::RaiseReceive(Interface* to, const Node& source, const Frame& frame, sim::Nanos at_ns) {
  // `source` is captured by value because the caller's reference may be gone when the event runs.
  // The delivery is counted even if no handler is set.
  to->machine_->RaiseAt(at_ns, [this, to, source, frame] {
    Network* net = GetNetwork(to->network_);
    ++net->counters.delivered;
    net->counters.bytes_delivered += frame->size();
    ++to->counters_.delivered;
    to->counters_.bytes_delivered += frame->size();
    if (to->handler_) to->handler_(*to, *frame, source);
  });
}

void Internetwork::RouterReceive(Interface* port, Frame frame) {
  Network* in = GetNetwork(port->network_);
  Router* r = port->router_;
  IpxHeader h;
  if (!DecodeIpxHeader(*frame, &h)) return;
  // Such frames end here without counting as dropped; they were already counted as delivered to
  // the port.
  if (h.destination.network.IsZero() || h.destination.network == port->network_) return;   // for the router itself
  const uint8_t hops = static_cast<uint8_t>(h.transport_control + 1);
  // A frame arriving with transport control 14 goes on with 15; one arriving with 15 would reach
  // 16 and is dropped.
  if (hops >= kIpxMaxHops) {
    ++in->counters.dropped_hop_limit;
    return;
  }
  // Called only for its side effect: ForwardAt reads the table directly and does not look at
  // `routes_dirty_`.
  Route(port->network_, port->network_);   // brings the table up to date
  const Forward f = routes_.ForwardAt(r->index_, h.destination.network);
  if (!f.ok) {
    ++in->counters.dropped_no_route;
    return;
  }
  Interface* out = r->ports_[f.out_port];
  Network* out_net = GetNetwork(out->network_);
  // The limit is that of the outgoing network, and so is the counter; hop-limit and no-route drops
  // count on the incoming one.
  if (frame->size() > out_net->link.max_packet) {
    ++out_net->counters.dropped_too_big;
    return;
  }
  // The hop count is changed in a copy, since a duplicate of the same frame may still be waiting
  // for delivery.
  auto copy = std::make_shared<std::vector<uint8_t>>(*frame);
  SetIpxTransportControl(*copy, hops);
  ++out_net->counters.forwarded;
  ++r->forwarded_;
  // On the last network the frame goes to the destination node itself, otherwise to the next
  // router. If that node is the broadcast node, Transmit sends the frame to all other members
  // there. The outgoing network's faults are drawn afresh, but socket faults are not.
  Transmit(out, f.direct ? h.destination.node : f.next_hop, std::move(copy), /*first_hop=*/false);
}

}  // namespace net
