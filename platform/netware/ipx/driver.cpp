// The IPX driver of one machine.
#include "platform/netware/ipx/driver.h"

#include "platform/fault/fault.h"

#include <algorithm>
#include <cassert>

namespace nw {

namespace {
// Each thread holds its own binding, so CurrentIpx answers for the calling thread and gives null
// until BindIpx has run there.
thread_local IpxDriver* t_current_ipx = nullptr;

// Dynamic sockets that packet decoders take for the IPX message service (the shells'
// broadcast messages); handing them out would make SPX on them decode as something else.
bool IsReservedDynamic(uint16_t wire) { return wire == 0x4001 || wire == 0x4003; }
}  // namespace

IpxDriver* CurrentIpx() { return t_current_ipx; }
void BindIpx(IpxDriver* driver) { t_current_ipx = driver; }

void InstallIpx(IpxDriver* driver) {
  // The binding is made when the spawned fiber runs, not when InstallIpx returns, because the
  // thread_local must be set on the machine's own thread.
  driver->machine().Spawn("ipx-bind", [driver] { BindIpx(driver); });
}

IpxDriver::IpxDriver(sim::Machine& machine, IpxLink& link, IpxSettings settings)
    : machine_(machine), link_(link), settings_(settings) {
  link_.SetReceiver([this](std::span<const uint8_t> frame, const NodeAddr& from) {
    Receive(frame, from);
  });
  // One buffer serves each SendPacket, which checks its total against the link's max_packet before
  // taking a slice.
  tx_buf_.resize(std::max<size_t>(link_.max_packet(), kIpxMaxPacket) + 64);
}

IpxDriver::~IpxDriver() {
  link_.SetReceiver(nullptr);
  // Nothing of this driver may run after it is gone.
  for (const auto& [ecb, p] : pending_) {
    // The event's callback captures this driver. Listen and upper-layer holds carry kNoEvent, so
    // there is nothing to cancel for them.
    if (p.hold == Hold::kScheduled) machine_.Cancel(p.event);
  }
  if (drain_event_ != sim::kNoEvent) machine_.Cancel(drain_event_);
}

IpxAddress IpxDriver::LocalAddress(uint16_t wire_socket) const {
  return IpxAddress{link_.network(), link_.node(), wire_socket};
}

// --- Tasks ------------------------------------------------------------------------------------

uint32_t IpxDriver::RegisterTask() {
  // Ids count up from 0x00010001 and return there before reaching 0xFFFFFFFF. Zero is therefore
  // not handed out and stays free as OpenSocket's default owner.
  uint32_t id = next_task_++;
  if (next_task_ == 0xFFFFFFFF) next_task_ = 0x00010001;
  tasks_[id] = true;
  return id;
}

uint8_t IpxDriver::EndTask(uint32_t task) {
  if (tasks_.erase(task) == 0) return 0xFF;
  // The numbers are collected first because CloseWire erases from sockets_, which would invalidate
  // the iterator of this loop.
  std::vector<uint16_t> owned;
  for (const auto& [wire, s] : sockets_) {
    if (s.task == task) owned.push_back(wire);
  }
  for (uint16_t wire : owned) CloseWire(wire);
  return 0;
}

bool IpxDriver::TaskExists(uint32_t task) const { return tasks_.count(task) != 0; }

// --- Sockets ----------------------------------------------------------------------------------

uint8_t IpxDriver::OpenSocket(uint16_t* socket_word, uint8_t longevity, uint32_t task) {
  // Queued completions may be drained here and their ESRs may open or close sockets, so the table
  // is examined after this point.
  machine_.DeliveryPoint();
  if (settings_.open_socket_failure != 0) return settings_.open_socket_failure;
  // The limit is tested before the number is looked at, so a full table answers FEh even for a
  // socket that is already open.
  if (sockets_.size() >= settings_.max_sockets) return kSocketTableFull;
  uint16_t wire = SocketWireFromWord(*socket_word);
  if (wire == 0) {
    // The next free dynamic socket; the fixed sockets the system uses lie outside the range.
    const int range = kDynamicSocketLast - kDynamicSocketFirst + 1;
    for (int i = 0; i < range; ++i) {
      // The search resumes where the last one stopped, so a number just closed is not handed out
      // again at once. After 0x7FFF it goes on at 0x4000, and one call tries each of the 16384
      // values at most once.
      uint16_t candidate = next_dynamic_;
      next_dynamic_ = candidate == kDynamicSocketLast ? kDynamicSocketFirst
                                                      : static_cast<uint16_t>(candidate + 1);
      if (!sockets_.count(candidate) && !IsReservedDynamic(candidate)) {
        wire = candidate;
        break;
      }
    }
    if (wire == 0) return kSocketTableFull;
  } else if (sockets_.count(wire)) {
    return kSocketAlreadyOpen;
  }
  Socket& s = sockets_[wire];
  // Any value other than FFh is stored as short-lived: 01h becomes 00h, and CloseShortLivedSockets
  // will close that socket.
  s.longevity = longevity == kSocketLongLived ? kSocketLongLived : kSocketShortLived;
  s.task = task;
  *socket_word = SocketWordFromWire(wire);
  return kSocketOpened;
}

void IpxDriver::CloseSocket(uint16_t socket_word) {
  machine_.DeliveryPoint();
  CloseWire(SocketWireFromWord(socket_word));
}

void IpxDriver::CloseWire(uint16_t wire) {
  auto it = sockets_.find(wire);
  if (it == sockets_.end()) return;
  // The list is moved out and the socket erased before anyone is told. SocketClosed and any ESR
  // that runs from here then find the socket closed and cannot post to a list that is about to
  // vanish.
  std::deque<ECB*> listens = std::move(it->second.listens);
  sockets_.erase(it);
  if (upper_) upper_->SocketClosed(wire);
  for (ECB* e : listens) {
    pending_.erase(e);
    Complete(e, kEcbCancelled, false);
  }
  // Scheduled events posted with this socket stay: they belong to no socket's traffic.
}

bool IpxDriver::SocketOpen(uint16_t wire_socket) const { return sockets_.count(wire_socket) != 0; }

void IpxDriver::CloseShortLivedSockets() {
  std::vector<uint16_t> shorts;
  for (const auto& [wire, s] : sockets_) {
    if (s.longevity == kSocketShortLived) shorts.push_back(wire);
  }
  for (uint16_t wire : shorts) CloseWire(wire);
}

// --- Datagrams --------------------------------------------------------------------------------

void IpxDriver::SendPacket(ECB* ecb) {
  machine_.DeliveryPoint();
  // Set ahead of every exit below, since Complete passes this flag to the fault plan to tell which
  // kind of operation is ending.
  ecb->inUseFlag = kInUseSending;
  if (fault::Effect fx; fault::Hit(fault::Site::kIpxSubmit, "", 0x03, kEcbUndeliverable, &fx)) {
    Complete(ecb, static_cast<uint8_t>(fx.error));
    return;
  }
  const size_t total = EcbFragmentBytes(*ecb);
  // The first fragment must hold the whole header, because the filled header is copied back into
  // it in one piece further down. This also guarantees that the frame is long enough for the
  // header fields written into it.
  if (!EcbFragmentsValid(*ecb) || ecb->fragmentDescriptor[0].size < kIpxHeaderSize ||
      total > link_.max_packet()) {
    Complete(ecb, kEcbMalformed);
    return;
  }
  std::span<uint8_t> frame(tx_buf_.data(), total);
  EcbGather(*ecb, frame);
  // The driver's part of the header: checksum, length, transport control and the source.
  PutBe16(frame, kIpxOffChecksum, kIpxNoChecksum);
  PutBe16(frame, kIpxOffLength, static_cast<uint16_t>(total));
  frame[kIpxOffTransportControl] = 0;
  EncodeIpxAddress(LocalAddress(SocketWireFromWord(ecb->socketNumber)),
                   frame.subspan(kIpxOffSource, kIpxAddressSize));
  // The caller sees the filled header, as in its own packet buffer.
  std::copy_n(frame.begin(), kIpxHeaderSize,
              static_cast<uint8_t*>(ecb->fragmentDescriptor[0].address));
  NodeAddr immediate;
  std::copy_n(ecb->immediateAddress, 6, immediate.begin());
  Transmit(immediate, frame);
  // Success means the frame was handed to the link; it says nothing about its arrival.
  Complete(ecb, kEcbOk);
}

void IpxDriver::ListenForPacket(ECB* ecb) {
  machine_.DeliveryPoint();
  const uint16_t wire = SocketWireFromWord(ecb->socketNumber);
  auto it = sockets_.find(wire);
  fault::Effect fx;
  // The fault is tried for an open socket; a closed one gets its ordinary error below. Both
  // failures write the block directly instead of going through Complete, so no ESR is called.
  if (it != sockets_.end() && fault::Hit(fault::Site::kIpxSubmit, "", 0x04, kEcbSocketNotOpen, &fx)) {
    ecb->completionCode = static_cast<uint8_t>(fx.error);
    ecb->inUseFlag = 0;
    return;
  }
  if (it == sockets_.end()) {
    ecb->completionCode = kEcbSocketNotOpen;
    ecb->inUseFlag = 0;
    return;
  }
  ecb->inUseFlag = kInUseListening;
  it->second.listens.push_back(ecb);
  // The block is now in two places, the socket's list and this table. The wire value stored here
  // lets CancelEvent and Forget find the list again, so both entries must be removed together.
  pending_.Set(ecb, Pending{Hold::kListen, wire, sim::kNoEvent});
}

void IpxDriver::Receive(std::span<const uint8_t> frame, const NodeAddr& from) {
  ++counters_.received;
  IpxHeader h;
  if (!DecodeIpxHeader(frame, &h)) return;
  if (h.length < kIpxHeaderSize || h.length > frame.size()) return;
  // Bytes beyond the header's length are link padding: a 60-byte frame whose header says 42 is cut
  // to 42, and the overflow test below compares against 42.
  frame = frame.first(h.length);
  auto it = sockets_.find(h.dest.socket);
  if (it == sockets_.end()) {
    // A service is consulted when the socket is not open, so a program that opens the same number
    // takes the packets over.
    if (auto service = services_.find(h.dest.socket); service != services_.end()) {
      ++counters_.delivered;
      service->second(h, frame, from);
      return;
    }
    ++counters_.dropped_no_socket;
    return;
  }
  // Asked before the listen list is checked, so a packet taken above is not counted as dropped for
  // want of an IPX listen block.
  if (upper_ && upper_->Input(h, frame, from)) {
    ++counters_.delivered;
    return;
  }
  if (it->second.listens.empty()) {
    ++counters_.dropped_no_listen;
    return;
  }
  ECB* ecb = it->second.listens.front();
  it->second.listens.pop_front();
  // The block leaves the list and the table before Complete, whose ESR may run inside that call
  // and post the same block again.
  pending_.erase(ecb);
  const size_t n = EcbScatter(*ecb, frame);
  std::copy(from.begin(), from.end(), ecb->immediateAddress);
  ++counters_.delivered;
  if (n < frame.size()) ++counters_.overflows;
  // A packet too large still uses up the block: with 512 bytes stored out of 576, it completes as
  // kEcbMalformed and counts as both delivered and overflow.
  Complete(ecb, n < frame.size() ? kEcbMalformed : kEcbOk);
}

void IpxDriver::SetSocketService(uint16_t wire_socket, SocketService service) {
  if (service) {
    services_[wire_socket] = std::move(service);
  } else {
    services_.erase(wire_socket);
  }
}

// --- Events and the clock ---------------------------------------------------------------------

uint8_t IpxDriver::CancelEvent(ECB* ecb) {
  machine_.DeliveryPoint();
  auto it = pending_.find(ecb);
  if (it == pending_.end()) {
    // Complete takes a block out of pending_ before queueing it. A block awaiting its drain still
    // has its flag set and so answers F9h, while an idle one answers FFh.
    return ecb->inUseFlag == 0 ? kEcbSocketNotOpen : kEcbCannotCancel;
  }
  // Copied because the upper layer's Cancel may release the block and so remove this entry; the
  // erase by address below accepts a missing one.
  Pending p = it->second;
  switch (p.hold) {
    case Hold::kListen: {
      auto s = sockets_.find(p.wire_socket);
      if (s != sockets_.end()) {
        auto& l = s->second.listens;
        l.erase(std::remove(l.begin(), l.end(), ecb), l.end());
      }
      break;
    }
    case Hold::kScheduled:
      machine_.Cancel(p.event);
      break;
    case Hold::kUpper: {
      uint8_t r = upper_ ? upper_->Cancel(ecb) : kEcbCannotCancel;
      // A refusal leaves the hold in place, so the block remains the upper layer's.
      if (r != 0) return r;
      break;
    }
  }
  pending_.erase(ecb);
  Complete(ecb, kEcbCancelled, false);
  return 0;
}

void IpxDriver::ScheduleIPXEvent(uint16_t ticks, ECB* ecb) {
  machine_.DeliveryPoint();
  auto old = pending_.find(ecb);
  if (old != pending_.end() && old->second.hold == Hold::kScheduled) {
    machine_.Cancel(old->second.event);   // re-posting a pending event restarts it
  }
  ecb->inUseFlag = kInUseScheduled;
  // The time is counted in whole ticks from power-on, not from the current instant. At tick 100
  // with ticks = 5 the event falls on 105 * tick_ns after power-on, however far tick 100 has
  // advanced.
  const sim::Nanos at = machine_.PoweredOnAt() +
                        static_cast<sim::Nanos>(machine_.Ticks() + ticks) *
                            machine_.config().tick_ns;
  sim::EventId id = machine_.RaiseAt(at, [this, ecb] {
    pending_.erase(ecb);
    Complete(ecb, kEcbOk);
  });
  pending_.Set(ecb, Pending{Hold::kScheduled, 0, id});
}

uint16_t IpxDriver::GetIntervalMarker() const {
  // The sum is made in 64 signed bits and then cut to 16, so it wraps both ways: tick 65535 with
  // offset 3 gives 2, and tick 2 with offset -5 gives 65533.
  return static_cast<uint16_t>(static_cast<int64_t>(machine_.Ticks()) +
                               settings_.marker_offset_ticks);
}

uint8_t IpxDriver::GetLocalTarget(std::span<const uint8_t> dest, uint8_t immediate[6],
                                  uint16_t* transport_ticks) const {
  const IpxAddress a = DecodeIpxAddress(dest);
  const NetNumber zero{};
  const uint16_t local =
      std::max<uint16_t>(std::max<uint16_t>(settings_.local_ticks, link_.LocalTicks()), 1);
  // Network zero means the sender's own network, so the destination node is itself the immediate
  // address.
  if (a.network == zero || a.network == link_.network()) {
    std::copy(a.node.begin(), a.node.end(), immediate);
    *transport_ticks = local;
    return 0;
  }
  NodeAddr hop;
  uint16_t ticks = 0;
  // Without a route, both outputs are left untouched. With one, the larger time counts: a route of
  // 4 ticks over a local time of 1 gives 4.
  if (!link_.Route(a.network, &hop, &ticks)) return kEcbNoPath;
  std::copy(hop.begin(), hop.end(), immediate);
  *transport_ticks = std::max<uint16_t>(ticks, local);
  return 0;
}

void IpxDriver::GetInternetworkAddress(uint8_t out[10]) const {
  const NetNumber net = link_.network();
  const NodeAddr node = link_.node();
  std::copy(net.begin(), net.end(), out);
  std::copy(node.begin(), node.end(), out + 4);
}

void IpxDriver::RelinquishControl() {
  machine_.DeliveryPoint();
  // From an interrupt handler (a resident program's timer tick) it is a poll only: the
  // handler cannot wait there.
  if (!machine_.InInterrupt()) machine_.IdlePoll();
}

// --- Completion -------------------------------------------------------------------------------

void IpxDriver::Transmit(const NodeAddr& immediate, std::span<const uint8_t> frame) {
  ++counters_.sent;
  link_.Send(immediate, frame);
}

void IpxDriver::HoldForUpper(ECB* ecb, uint8_t in_use) {
  ecb->inUseFlag = in_use;
  pending_.Set(ecb, Pending{Hold::kUpper, 0, sim::kNoEvent});
}

// Ends the hold alone; the completion code and in-use flag stay as they are.
void IpxDriver::ReleaseFromUpper(ECB* ecb) { pending_.erase(ecb); }

void IpxDriver::Forget(ECB* ecb) {
  if (auto it = pending_.find(ecb); it != pending_.end()) {
    const Pending p = it->second;
    // Erased before the switch, so an upper-layer Cancel that calls back finds no hold. The queue
    // is purged after the switch, which also catches a completion queued by that Cancel.
    pending_.erase(it);
    switch (p.hold) {
      case Hold::kListen:
        if (auto s = sockets_.find(p.wire_socket); s != sockets_.end()) {
          auto& l = s->second.listens;
          l.erase(std::remove(l.begin(), l.end(), ecb), l.end());
        }
        break;
      case Hold::kScheduled:
        machine_.Cancel(p.event);
        break;
      case Hold::kUpper:
        if (upper_) upper_->Cancel(ecb);
        break;
    }
  }
  // A completion already queued (a cancel's FCh, a datagram not yet drained) is dropped.
  std::erase_if(done_, [ecb](const Done& d) { return d.ecb == ecb; });
  // A later block may be allocated at the same address and must not be taken for a shadow.
  shadow_set_.erase(ecb);
}

void IpxDriver::Complete(ECB* ecb, uint8_t code, bool call_esr) {
  pending_.erase(ecb);
  // An injected fault turns a good completion into the plan's code (the peer's or the
  // network's failure as the block's owner would see it).
  if (fault::Effect fx; code == kEcbOk && fault::Hit(fault::Site::kIpxComplete, "", ecb->inUseFlag, kEcbUndeliverable, &fx)) {
    code = static_cast<uint8_t>(fx.error);
  }
  // For a shadow, the owner knows whether there is a routine; the ESRAddress field of the block
  // itself is not consulted.
  const bool has_esr = IsShadow(ecb) ? shadows_->HasEsr(ecb) : ecb->ESRAddress != nullptr;
  // While draining, even a block without ESR is queued, which keeps completion order. Cancelled
  // blocks are queued too, so their in-use flag clears at the drain.
  if (!machine_.InInterrupt() && !draining_ && (!has_esr || !call_esr) &&
      code != kEcbCancelled) {
    // Nothing to call: the block is done inside the caller's own call.
    ecb->completionCode = code;
    ecb->inUseFlag = 0;
    Finished(ecb, false);
    return;
  }
  done_.push_back(Done{ecb, code, call_esr});
  if (machine_.InInterrupt()) {
    // If an ESR led here, Drain returns at once and the loop already running picks the new entry
    // up.
    Drain();
  } else if (drain_event_ == sim::kNoEvent) {
    drain_event_ = machine_.Raise([this] {
      // Cleared first, so the destructor does not cancel a spent event and a later completion can
      // raise a new one.
      drain_event_ = sim::kNoEvent;
      Drain();
    });
  }
}

void IpxDriver::Finished(ECB* ecb, bool call_esr) {
  if (IsShadow(ecb)) {
    // The owner is told even when call_esr is false, since the result must still be copied out.
    shadows_->Completed(ecb, call_esr);
  } else if (call_esr && ecb->ESRAddress) {
    ecb->ESRAddress(ecb);
  }
}

void IpxDriver::Drain() {
  if (draining_) return;
  draining_ = true;
  while (!done_.empty()) {
    // Copied and popped before Finished, because an ESR may append to done_ or have Forget remove
    // entries from it.
    Done d = done_.front();
    done_.pop_front();
    d.ecb->completionCode = d.code;
    // Cleared before the ESR runs, so the ESR sees the block as free and can post it again.
    d.ecb->inUseFlag = 0;
    Finished(d.ecb, d.call_esr);
  }
  draining_ = false;
}

}  // namespace nw
