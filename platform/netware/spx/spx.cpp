// SPX connections over the IPX driver.
#include "platform/netware/spx/spx.h"

#include "platform/fault/fault.h"

#include <algorithm>
#include <cassert>

namespace nw {

namespace {

// Provides ordered, acknowledged connections on top of the IPX driver. A send passes through
// Queue, Pump and SendData, and its block completes once an acknowledgement passes its sequence; a
// received frame passes through Input, OnPacket and Deliver into the oldest listen block on the
// socket. One timer per connection resends, probes and finally gives up. Connections on one socket
// share its listen blocks, whose number sets the window told to peers. Completing a block may run
// program code that ends a connection, so connections are looked up again by id afterwards.
void PutStatusWord(std::span<uint8_t> out, size_t off, uint16_t v) { PutBe16(out, off, v); }

}  // namespace

// out must hold kSpxStatusSize bytes. Words go high byte first at fixed offsets: the immediate
// address fills 18 to 23, the remote address 24 to 35, and the last word at 42 ends the 44 bytes.
void EncodeSpxStatus(const SpxConnectionStatus& s, std::span<uint8_t> out) {
  out[0] = s.state;
  out[1] = s.watchdog;
  PutStatusWord(out, 2, s.local_connection);
  PutStatusWord(out, 4, s.remote_connection);
  PutStatusWord(out, 6, s.sequence);
  PutStatusWord(out, 8, s.acknowledge);
  PutStatusWord(out, 10, s.allocation);
  PutStatusWord(out, 12, s.remote_acknowledge);
  PutStatusWord(out, 14, s.remote_allocation);
  PutStatusWord(out, 16, s.local_socket);
  std::copy(s.immediate.begin(), s.immediate.end(), out.begin() + 18);
  EncodeIpxAddress(s.remote, out.subspan(24, kIpxAddressSize));
  PutStatusWord(out, 36, s.retransmissions);
  PutStatusWord(out, 38, s.round_trip_ticks);
  PutStatusWord(out, 40, s.retransmitted_packets);
  PutStatusWord(out, 42, s.suppressed_packets);
}
static_assert(kSpxStatusSize == 44);

Spx::Spx(IpxDriver& ipx, SpxSettings settings) : ipx_(ipx), settings_(settings) {
  ipx_.SetUpper(this);
  // Scratch space in which SendSystem builds its header-only frames without allocating.
  buf_.resize(kSpxMaxPacket + 64);
}

Spx::~Spx() {
  // The timer callbacks hold this object's address, so none may stay pending once it is gone.
  for (auto& [id, c] : conns_) {
    if (c.timer != sim::kNoEvent) ipx_.machine().Cancel(c.timer);
  }
  ipx_.SetUpper(nullptr);
}

// --- Tasks ------------------------------------------------------------------------------------

uint8_t Spx::SPXInitialize(uint32_t* task, uint16_t max_ecbs, uint16_t /*max_packet_size*/,
                           uint8_t* major, uint8_t* minor, uint16_t* max_connections,
                           uint16_t* available_connections) {
  ipx_.machine().DeliveryPoint();
  ++counters_.initialize_calls;
  counters_.last_max_ecbs = max_ecbs;
  // Zero says SPX is not there; the output arguments are left untouched.
  if (!settings_.installed) return 0x00;
  *task = ipx_.RegisterTask();
  *major = settings_.major;
  *minor = settings_.minor;
  *max_connections = settings_.max_connections;
  // Capped at the limit so that the subtraction below cannot wrap.
  const size_t used = std::min<size_t>(conns_.size(), settings_.max_connections);
  *available_connections = static_cast<uint16_t>(settings_.max_connections - used);
  return settings_.init_result;
}

uint8_t Spx::EndTask(uint32_t task) {
  ipx_.machine().DeliveryPoint();
  if (settings_.end_task_result != 0) return settings_.end_task_result;
  if (!ipx_.TaskExists(task)) return 0xFF;
  // Ids are gathered first because aborting erases from conns_, which would break a loop running
  // over it. An id that has gone by its turn is simply not found.
  std::vector<uint16_t> ids;
  for (const auto& [id, c] : conns_) {
    if (c.task == task) ids.push_back(id);
  }
  for (uint16_t id : ids) SPXAbortConnection(id);
  return ipx_.EndTask(task);
}

// --- Helpers ----------------------------------------------------------------------------------

Spx::Conn* Spx::Find(uint16_t id) {
  auto it = conns_.find(id);
  return it == conns_.end() ? nullptr : &it->second;
}

// Passes over ids in use, and goes back to 0x1001 instead of ever handing out kSpxNoConnection,
// which stands for "no id yet" in a request.
uint16_t Spx::NewId() {
  for (;;) {
    uint16_t id = next_id_++;
    if (next_id_ == kSpxNoConnection) next_id_ = 0x1001;
    if (id != 0 && id != kSpxNoConnection && !conns_.count(id)) return id;
  }
}

// Gives the highest sequence the peer may send. With 10 expected next and 3 listen blocks it is
// 12; with none it is 9, one below the expected, which reads as "no room". The arithmetic wraps at
// 16 bits. Connections on one socket are offered the same blocks, so Deliver still has to check
// for one.
uint16_t Spx::Allocation(const Conn& c) const {
  size_t free = 0;
  auto it = sockets_.find(c.socket);
  if (it != sockets_.end()) free = it->second.listens.size();
  free = std::min<size_t>(free, settings_.max_window);
  return static_cast<uint16_t>(c.recv_seq + free - 1);
}

// The length field comes from frame.size(), so frame must span the whole packet and not just its
// header. alloc_told keeps the allocation last sent, which later decides whether an early packet
// may be kept and whether the peer must hear of new room.
void Spx::FillHeader(Conn& c, std::span<uint8_t> frame, uint8_t control, uint8_t datastream,
                     uint16_t sequence) {
  SpxHeader h;
  h.ipx.checksum = kIpxNoChecksum;
  h.ipx.length = static_cast<uint16_t>(frame.size());
  h.ipx.transport_control = 0;
  h.ipx.packet_type = kIpxTypeSpx;
  h.ipx.dest = c.remote;
  h.ipx.source = ipx_.LocalAddress(c.socket);
  h.connection_control = control;
  h.datastream_type = datastream;
  h.source_connection = c.id;
  h.dest_connection = c.remote_id;
  h.sequence = sequence;
  h.acknowledge = c.recv_seq;
  h.allocation = Allocation(c);
  c.alloc_told = h.allocation;
  EncodeSpxHeader(h, frame);
}

// Carries the next send sequence without using it up, so a lost system packet leaves no gap in the
// data stream.
void Spx::SendSystem(Conn& c, bool ask_ack, uint8_t datastream) {
  std::span<uint8_t> frame(buf_.data(), kSpxHeaderSize);
  FillHeader(c, frame, static_cast<uint8_t>(kSpxSystemPacket | (ask_ack ? kSpxSendAck : 0)),
             datastream, c.send_seq);
  if (ask_ack) {
    ++counters_.probes_sent;
  } else {
    ++counters_.acks_sent;
  }
  ipx_.Transmit(c.immediate, frame);
}

void Spx::SendData(Conn& c, OutPacket& p) {
  // Refresh what changed since the packet was built: our acknowledge and allocation.
  std::span<uint8_t> frame(p.frame);
  // Sequence and data stay as they were queued, so the peer can recognise a resend as a duplicate.
  PutBe16(frame, kSpxOffDestConnection, c.remote_id);
  PutBe16(frame, kSpxOffAcknowledge, c.recv_seq);
  const uint16_t alloc = Allocation(c);
  PutBe16(frame, kSpxOffAllocation, alloc);
  c.alloc_told = alloc;
  ipx_.Transmit(c.immediate, frame);
}

// Sends in queue order and stops at the first packet that may not go, so the sent packets stay
// together at the front, as OnPacket and OnTimer expect. With a remote allocation of 12, sequence
// 12 goes out and 13 waits.
void Spx::Pump(Conn& c) {
  size_t in_flight = 0;
  for (OutPacket& p : c.out) {
    if (p.sent) {
      ++in_flight;
      continue;
    }
    if (in_flight >= settings_.max_window) break;
    if (SeqBefore(c.remote_alloc, p.sequence)) break;   // the peer has no room yet
    SendData(c, p);
    p.sent = true;
    ++counters_.data_sent;
    ++in_flight;
  }
}

// Replaces any pending timer, so a connection has one at most. Unanswered work uses the short
// retry interval, an idle connection the watchdog's, and an idle one without watchdog gets none.
void Spx::Arm(Conn& c) {
  sim::Machine& m = ipx_.machine();
  if (c.timer != sim::kNoEvent) {
    m.Cancel(c.timer);
    c.timer = sim::kNoEvent;
  }
  uint32_t ticks = 0;
  if (c.state == State::kConnecting || !c.out.empty()) {
    ticks = settings_.retry_interval_ticks;
  } else if (c.watchdog) {
    ticks = settings_.watchdog_verify_ticks;
  } else {
    return;
  }
  // The callback keeps the id and not the connection, which may be gone when the timer fires.
  const uint16_t id = c.id;
  c.timer = m.Raise([this, id] { OnTimer(id); },
                    static_cast<sim::Nanos>(std::max<uint32_t>(ticks, 1)) * m.config().tick_ns);
}

void Spx::OnTimer(uint16_t id) {
  Conn* c = Find(id);
  if (!c) return;
  c->timer = sim::kNoEvent;
  // A retry count of 0 picks the default. OnPacket clears silent_intervals on any packet from the
  // peer, so only unbroken silence counts: with 20 retries, 20 intervals lead to a resend or probe
  // and the 21st loses the connection.
  const int retries = c->retry_count ? c->retry_count : settings_.default_retry_count;
  if (c->state == State::kConnecting) {
    if (++c->silent_intervals > retries) {
      Lose(*c);
      return;
    }
    ++counters_.retransmitted;
    ipx_.Transmit(c->immediate, c->request);
    Arm(*c);
    return;
  }
  if (!c->out.empty()) {
    if (++c->silent_intervals > retries) {
      Lose(*c);
      return;
    }
    // The first unacknowledged packet again; the peer keeps what came after it, and a
    // partial acknowledgement brings the next missing one.
    if (c->out.front().sent) {
      // recover_seq marks the end of what had been queued when the loss was noticed. Until the
      // peer acknowledges that far, OnPacket treats each advance as pointing at another missing
      // packet.
      c->recovering = true;
      c->recover_seq = c->send_seq;
      Resend(*c, c->out.front());
      ++c->retransmissions;
    } else {
      SendSystem(*c, true);   // the window is closed: ask the peer for its allocation
    }
    Arm(*c);
    return;
  }
  // Idle with the watchdog on.
  const sim::Nanos tick_ns = ipx_.machine().config().tick_ns;
  // Any packet for the connection renews last_heard_ns, so an idle peer keeps the connection alive
  // by answering the probes.
  const sim::Nanos silence_ns = ipx_.machine().Now() - c->last_heard_ns;
  if (silence_ns >= static_cast<sim::Nanos>(settings_.watchdog_abort_ticks) * tick_ns) {
    Lose(*c);
    return;
  }
  if (silence_ns >= static_cast<sim::Nanos>(settings_.watchdog_verify_ticks) * tick_ns) {
    SendSystem(*c, true);
  }
  Arm(*c);
}

// --- Establishing -------------------------------------------------------------------------------

uint8_t Spx::SPXEstablishConnection(uint32_t task, uint8_t retry_count, uint8_t watchdog,
                                    uint16_t* connection, ECB* ecb) {
  ipx_.machine().DeliveryPoint();
  const uint16_t socket = SocketWireFromWord(ecb->socketNumber);
  // Refusals up to the hold below are told by the return value alone; the block is not touched and
  // will not complete.
  if (!ipx_.SocketOpen(socket)) return kEcbSocketNotOpen;
  if (fault::Effect fx; fault::Hit(fault::Site::kSpxSubmit, "", 0x11, kEcbConnectionTableFull, &fx)) {
    return static_cast<uint8_t>(fx.error);
  }
  if (conns_.size() >= settings_.max_connections) return kEcbConnectionTableFull;
  if (!EcbFragmentsValid(*ecb) || ecb->fragmentDescriptor[0].size < kSpxHeaderSize) {
    return kEcbMalformed;
  }
  std::span<uint8_t> head(static_cast<uint8_t*>(ecb->fragmentDescriptor[0].address),
                          kSpxHeaderSize);
  const uint16_t id = NewId();
  Conn& c = conns_[id];
  c.id = id;
  c.task = task;
  c.socket = socket;
  // The program supplies the peer's address in the destination field of its own header fragment.
  c.remote = DecodeIpxAddress(head.subspan(kIpxOffDest, kIpxAddressSize));
  uint8_t dest[kIpxAddressSize];
  EncodeIpxAddress(c.remote, dest);
  uint8_t imm[6];
  uint16_t ticks = 0;
  if (ipx_.GetLocalTarget(dest, imm, &ticks) == 0) {
    std::copy_n(imm, 6, c.immediate.begin());
  } else {
    c.immediate = c.remote.node;   // no route: the request goes unanswered and fails
  }
  c.retry_count = retry_count;
  c.watchdog = watchdog != 0;
  c.state = State::kConnecting;
  c.establish = ecb;
  c.last_heard_ns = ipx_.machine().Now();
  // Creates the socket's entry if there is none. Input turns away packets for sockets without one,
  // so the answer to the request would otherwise not be taken.
  sockets_[socket];
  c.request.resize(kSpxHeaderSize);
  // The finished request is kept in the connection, and the timer resends these same bytes until
  // an answer comes.
  FillHeader(c, c.request, kSpxSystemPacket | kSpxSendAck, 0, 0);
  std::copy(c.request.begin(), c.request.end(), head.begin());
  ipx_.HoldForUpper(ecb, kInUseSpx);
  *connection = id;
  ipx_.Transmit(c.immediate, c.request);
  Arm(c);
  return 0;
}

void Spx::SPXListenForConnection(uint32_t task, uint8_t retry_count, uint8_t watchdog,
                                 ECB* ecb) {
  ipx_.machine().DeliveryPoint();
  const uint16_t socket = SocketWireFromWord(ecb->socketNumber);
  // There is no return value, so the failure is written into the block directly, without going
  // through Complete.
  if (!ipx_.SocketOpen(socket)) {
    ecb->completionCode = kEcbSocketNotOpen;
    ecb->inUseFlag = 0;
    return;
  }
  // Kept apart from the data listens: these blocks wait for callers in order of posting and do not
  // count towards the window.
  sockets_[socket].conn_listens.push_back(ConnListen{ecb, task, retry_count, watchdog});
  ipx_.HoldForUpper(ecb, kInUseSpx);
}

void Spx::AcceptRequest(const SpxHeader& h, const NodeAddr& from) {
  // A resent request of a connection already made: answer it again.
  for (auto& [id, c] : conns_) {
    // Address, connection id and socket must all match. Without this check, a request resent
    // because our answer was lost would use up a second listen block and make a twin connection.
    if (c.remote == h.ipx.source && c.remote_id == h.source_connection &&
        c.socket == h.ipx.dest.socket) {
      SendSystem(c, false);
      return;
    }
  }
  auto s = sockets_.find(h.ipx.dest.socket);
  if (s == sockets_.end() || s->second.conn_listens.empty()) return;   // nobody listens
  // With the table full the request is dropped while the listen block stays queued, so a resent
  // request can still succeed later.
  if (conns_.size() >= settings_.max_connections) return;
  ConnListen l = s->second.conn_listens.front();
  s->second.conn_listens.pop_front();
  const uint16_t id = NewId();
  Conn& c = conns_[id];
  c.id = id;
  c.remote_id = h.source_connection;
  c.task = l.task;
  c.socket = h.ipx.dest.socket;
  c.remote = h.ipx.source;
  c.immediate = from;   // answer through the hop the request came from
  c.state = State::kEstablished;
  c.retry_count = l.retry_count;
  c.watchdog = l.watchdog != 0;
  // The request already says how far we may send, so data can go out without waiting for another
  // packet.
  c.remote_alloc = h.allocation;
  c.last_heard_ns = ipx_.machine().Now();
  SendSystem(c, false);
  Arm(c);
  // Workspace: the new id (first word), then the caller's address.
  SetEcbWorkspaceByte(*l.ecb, 0, static_cast<uint8_t>(id));
  // Low byte first: id 0x1234 is stored as 34, 12.
  SetEcbWorkspaceByte(*l.ecb, 1, static_cast<uint8_t>(id >> 8));
  uint8_t addr[kIpxAddressSize];
  EncodeIpxAddress(h.ipx.source, addr);
  for (size_t i = 0; i < kIpxAddressSize; ++i) SetEcbWorkspaceByte(*l.ecb, 2 + i, addr[i]);
  std::copy(from.begin(), from.end(), l.ecb->immediateAddress);
  // Comes last, since the completion may run program code that ends this connection and leaves c
  // dangling.
  ipx_.Complete(l.ecb, kEcbOk);
}

// --- Sending ------------------------------------------------------------------------------------

void Spx::SPXSendSequencedPacket(uint32_t task, uint16_t connection, ECB* ecb) {
  ipx_.machine().DeliveryPoint();
  Queue(task, connection, ecb, false);
}

void Spx::SPXTerminateConnection(uint32_t task, uint16_t connection, ECB* ecb) {
  ipx_.machine().DeliveryPoint();
  Queue(task, connection, ecb, true);
}

void Spx::Queue(uint32_t /*task*/, uint16_t connection, ECB* ecb, bool terminate) {
  // The public calls return nothing, so each refusal below reaches the program by completing the
  // block with an error code.
  ecb->inUseFlag = kInUseSpx;
  if (fault::Effect fx; fault::Hit(fault::Site::kSpxSubmit, "", terminate ? 0x13 : 0x16, kEcbInvalidConnection, &fx)) {
    ipx_.Complete(ecb, static_cast<uint8_t>(fx.error));
    return;
  }
  Conn* c = Find(connection);
  // A terminating connection takes no more sends, which keeps the termination the last packet in
  // the queue.
  if (!c || c->state != State::kEstablished) {
    ipx_.Complete(ecb, kEcbInvalidConnection);
    return;
  }
  const size_t total = EcbFragmentBytes(*ecb);
  if (!EcbFragmentsValid(*ecb) || ecb->fragmentDescriptor[0].size < kSpxHeaderSize ||
      total > kSpxMaxPacket) {
    ipx_.Complete(ecb, kEcbMalformed);
    return;
  }
  OutPacket p;
  // Takes over a buffer that OnPacket put aside from an acknowledged packet, sparing an
  // allocation.
  if (!spare_frames_.empty()) {
    p.frame = std::move(spare_frames_.back());
    spare_frames_.pop_back();
  }
  p.ecb = ecb;
  p.terminate = terminate;
  // Taken only after all the checks, because a refused packet that had used up a sequence would
  // leave a gap the peer waits on.
  p.sequence = c->send_seq++;
  // A termination goes out as a bare header, whatever more the block's fragments describe.
  p.frame.assign(terminate ? kSpxHeaderSize : total, 0);
  EcbGather(*ecb, p.frame);
  // The program controls only the bits in kSpxUserControlBits; the request for an acknowledgement
  // is always added, since completion depends on one.
  const uint8_t control = static_cast<uint8_t>((p.frame[kSpxOffConnectionControl] &
                                                kSpxUserControlBits) | kSpxSendAck);
  const uint8_t datastream = terminate ? kSpxTerminate : p.frame[kSpxOffDatastreamType];
  FillHeader(*c, p.frame, control, datastream, p.sequence);
  std::copy_n(p.frame.begin(), kSpxHeaderSize,
              static_cast<uint8_t*>(ecb->fragmentDescriptor[0].address));
  ipx_.HoldForUpper(ecb, kInUseSpx);
  if (terminate) c->state = State::kTerminating;
  c->out.push_back(std::move(p));
  // The packet may stay unsent when the window is closed. The timer set next then asks the peer
  // for its allocation.
  Pump(*c);
  Arm(*c);
}

// Ends our side alone: nothing is sent to the peer, and pending blocks complete as failed. An
// unknown id is ignored.
void Spx::SPXAbortConnection(uint16_t connection) {
  ipx_.machine().DeliveryPoint();
  Conn* c = Find(connection);
  if (c) End(*c, kEcbConnectionFailed);
}

// --- Receiving ----------------------------------------------------------------------------------

void Spx::SPXListenForSequencedPacket(uint32_t /*task*/, ECB* ecb) {
  ipx_.machine().DeliveryPoint();
  const uint16_t socket = SocketWireFromWord(ecb->socketNumber);
  if (!ipx_.SocketOpen(socket)) {
    ecb->completionCode = kEcbSocketNotOpen;
    ecb->inUseFlag = 0;
    return;
  }
  sockets_[socket].listens.push_back(ecb);
  ipx_.HoldForUpper(ecb, kInUseSpx);
  // Peers told "no room" on this socket learn that there is room again.
  for (auto& [id, c] : conns_) {
    // Having last told 9 while expecting 10 means the peer was told "no room" and may be waiting.
    // Peers that still have room hear of the new block with the next packet sent to them.
    if (c.socket == socket && c.state != State::kConnecting &&
        SeqBefore(c.alloc_told, c.recv_seq)) {
      SendSystem(c, false);
    }
  }
}

bool Spx::Input(const IpxHeader& ih, std::span<const uint8_t> frame, const NodeAddr& from) {
  // False leaves the packet to the driver. From here on true is returned even for packets that are
  // dropped, as they belong to SPX.
  if (ih.packet_type != kIpxTypeSpx || !sockets_.count(ih.dest.socket)) return false;
  SpxHeader h;
  if (!DecodeSpxHeader(frame, &h)) return true;   // too short for SPX: dropped
  if (h.dest_connection == kSpxNoConnection) {
    if (h.connection_control & kSpxSystemPacket) AcceptRequest(h, from);
    return true;
  }
  Conn* c = Find(h.dest_connection);
  if (!c || c->socket != h.ipx.dest.socket) {
    // The connection is already gone here, but its peer may have missed our acknowledgement and be
    // resending the termination.
    if (h.datastream_type == kSpxTerminate) ReAckTermination(h);
    return true;
  }
  // While connecting, the peer's id is not known yet; OnPacket learns it from this very packet.
  if (c->state != State::kConnecting && h.source_connection != c->remote_id) return true;
  OnPacket(*c, h, frame);
  return true;
}

// True only when the acknowledgement moved forward. A repeated one still brings its allocation,
// since a peer may open its window without new data to acknowledge; an older one is ignored whole,
// so that a late packet cannot set the window back.
bool Spx::TakeAck(Conn& c, const SpxHeader& h) {
  if (SeqBefore(h.acknowledge, c.remote_ack)) return false;   // an old acknowledgement
  const bool advanced = h.acknowledge != c.remote_ack;
  c.remote_ack = h.acknowledge;
  c.remote_alloc = h.allocation;
  return advanced;
}

void Spx::Resend(Conn& c, OutPacket& p) {
  SendData(c, p);
  ++counters_.retransmitted;
  ++c.retransmitted_packets;
}

// False means no listen block was free; the frame is then not consumed and recv_seq stays, so the
// packet can be offered again. *gone says whether the connection has ended, after which the caller
// must not touch it.
bool Spx::Deliver(uint16_t id, std::span<const uint8_t> frame, bool* gone) {
  *gone = false;
  Conn* c = Find(id);
  SocketState& s = sockets_[c->socket];
  if (s.listens.empty()) {
    ++counters_.no_listen;
    return false;
  }
  ECB* e = s.listens.front();
  s.listens.pop_front();
  ++c->recv_seq;
  ++counters_.delivered;
  const size_t n = EcbScatter(*e, frame);
  std::copy(c->immediate.begin(), c->immediate.end(), e->immediateAddress);
  // A packet too long for its block is cut short and reported to the program as malformed, yet it
  // still counts as received.
  const uint8_t code = n < frame.size() ? kEcbMalformed : kEcbOk;
  if (frame[kSpxOffDatastreamType] == kSpxTerminate) {
    // The peer's termination: acknowledged, remembered, and the connection is gone.
    SendSystem(*c, false, kSpxTerminateAck);
    // If our acknowledgement is lost the peer sends its termination again; this record lets
    // ReAckTermination answer it. Only the last kEndedMemory endings are kept.
    ended_.push_back(Ended{c->id, c->remote_id, c->socket, c->remote, c->immediate,
                           c->send_seq, c->recv_seq});
    if (ended_.size() > kEndedMemory) ended_.pop_front();
    // Sends still pending complete first, and by the time the listen block's completion runs the
    // id is no longer found.
    End(*c, kEcbConnectionEnded);
    ipx_.Complete(e, code);
    *gone = true;
    return true;
  }
  ipx_.Complete(e, code);
  *gone = Find(id) == nullptr;
  return true;
}

void Spx::OnPacket(Conn& conn, const SpxHeader& h, std::span<const uint8_t> frame) {
  const uint16_t id = conn.id;
  conn.last_heard_ns = ipx_.machine().Now();
  conn.silent_intervals = 0;
  if (conn.state == State::kConnecting) {
    // The answer to our request: the connection exists now.
    conn.remote_id = h.source_connection;
    conn.state = State::kEstablished;
    conn.remote_alloc = h.allocation;
    ECB* e = conn.establish;
    conn.establish = nullptr;
    // The completion may run program code that aborts the new connection, so it is looked up again
    // before use.
    ipx_.Complete(e, kEcbOk);
  }
  Conn* c = Find(id);
  if (!c) return;

  // The acknowledgement first: sends it covers complete before the packet's own data.
  const bool advanced = TakeAck(*c, h);
  // An acknowledgement names the next sequence the peer expects: 5 completes 3 and 4 but not 5.
  // Packets not yet sent are never completed here.
  while (c && !c->out.empty() && c->out.front().sent &&
         SeqBefore(c->out.front().sequence, c->remote_ack)) {
    // Leaves the queue before its block completes, so a new send made from the completion finds
    // the queue in order.
    OutPacket p = std::move(c->out.front());
    c->out.pop_front();
    if (spare_frames_.size() < kSpareFrames) spare_frames_.push_back(std::move(p.frame));
    c->retransmissions = 0;
    if (p.terminate) {
      End(*c, kEcbConnectionEnded);   // nothing may follow a termination
      ipx_.Complete(p.ecb, kEcbOk);
      return;
    }
    ipx_.Complete(p.ecb, kEcbOk);
    c = Find(id);
  }
  if (!c) return;
  const bool system = (h.connection_control & kSpxSystemPacket) != 0;
  if (advanced) {
    c->dup_acks = 0;
    // Say 5 to 9 are out, 5 and 7 were lost, and recover_seq is 10. After 5 is resent the peer
    // acknowledges up to 7; that is below 10, so 7 goes out at once instead of waiting for the
    // timer. Reaching 10 ends the recovery.
    if (c->recovering && SeqBefore(c->remote_ack, c->recover_seq) && !c->out.empty() &&
        c->out.front().sent) {
      Resend(*c, c->out.front());   // a partial acknowledgement: the next one is missing too
    } else {
      c->recovering = false;
    }
  } else if (system && h.acknowledge == c->remote_ack && !c->out.empty() &&
             c->out.front().sent && !SeqBefore(c->remote_alloc, c->out.front().sequence)) {
    // A repeated acknowledgement counts only if it is a system packet and the peer has room for
    // the oldest packet, so "no room" answers are not taken for loss. The second one resends
    // early, and the recovering flag keeps further ones from resending the same packet again.
    if (++c->dup_acks == 2 && !c->recovering) {
      c->recovering = true;
      c->recover_seq = c->send_seq;
      Resend(*c, c->out.front());
    }
  }

  if (system) {
    // Answered without asking back, so two ends do not go on acknowledging each other's
    // acknowledgements.
    if (h.connection_control & kSpxSendAck) SendSystem(*c, false);
    Pump(*c);
    Arm(*c);
    return;
  }
  if (h.sequence != c->recv_seq) {
    // With 10 expected and 13 told as the allocation, 9 is a duplicate, 12 is kept for later and
    // 14 is dropped. max_window bounds what is kept.
    if (SeqBefore(h.sequence, c->recv_seq) || c->ahead.count(h.sequence)) {
      ++counters_.duplicates;
      ++c->suppressed;
    } else if (!SeqBefore(c->alloc_told, h.sequence) &&
               c->ahead.size() < settings_.max_window) {
      c->ahead.emplace(h.sequence, std::vector<uint8_t>(frame.begin(), frame.end()));
    }
    SendSystem(*c, false);   // say where we are
    Pump(*c);
    Arm(*c);
    return;
  }
  bool gone = false;
  if (!Deliver(id, frame, &gone)) {
    SendSystem(*c, false);   // allocation says "no room"; the sender keeps the packet
    Arm(*c);
    return;
  }
  // Packets kept from ahead of the gap follow while listen blocks last.
  while (!gone) {
    c = Find(id);
    // recv_seq moved on with the last delivery, so this looks for exactly the next packet in
    // order.
    auto next = c->ahead.find(c->recv_seq);
    if (next == c->ahead.end()) break;
    std::vector<uint8_t> kept = std::move(next->second);
    c->ahead.erase(next);
    if (!Deliver(id, kept, &gone)) {
      // A failed delivery leaves recv_seq as it was, so the packet goes back under the same
      // sequence.
      c->ahead.emplace(c->recv_seq, std::move(kept));
      break;
    }
  }
  if (gone) return;
  c = Find(id);
  // One acknowledgement covers the packet and all those delivered after it from ahead of the gap.
  SendSystem(*c, false);
  Pump(*c);
  Arm(*c);
}

void Spx::ReAckTermination(const SpxHeader& h) {
  for (const Ended& e : ended_) {
    if (e.id == h.dest_connection && e.remote_id == h.source_connection &&
        e.socket == h.ipx.dest.socket && e.remote == h.ipx.source) {
      // A stand-alone record that never enters conns_ and has no timer; it exists only to fill the
      // header with the old connection's numbers.
      Conn c;
      c.id = e.id;
      c.remote_id = e.remote_id;
      c.socket = e.socket;
      c.remote = e.remote;
      c.immediate = e.immediate;
      c.send_seq = e.send_seq;
      c.recv_seq = e.recv_seq;
      SendSystem(c, false, kSpxTerminateAck);
      return;
    }
  }
}

// --- Ending ---------------------------------------------------------------------------------------

void Spx::Lose(Conn& c) {
  ++counters_.connections_lost;
  const uint16_t id = c.id;
  ECB* told = nullptr;
  // A made connection's loss is told through one data listen block, with the id in its workspace,
  // low byte first. A connection still being made needs none, as its establish block completes
  // with the failure.
  if (c.state != State::kConnecting) {
    auto s = sockets_.find(c.socket);
    if (s != sockets_.end() && !s->second.listens.empty()) {
      told = s->second.listens.front();
      s->second.listens.pop_front();
      SetEcbWorkspaceByte(*told, 0, static_cast<uint8_t>(id));
      SetEcbWorkspaceByte(*told, 1, static_cast<uint8_t>(id >> 8));
    }
  }
  End(c, kEcbConnectionFailed);
  // Completed after End, so the program finds the connection already gone. The id was copied
  // earlier because c no longer exists here.
  if (told) ipx_.Complete(told, kEcbConnectionFailed);
}

void Spx::End(Conn& c, uint8_t pending_code) {
  if (c.timer != sim::kNoEvent) ipx_.machine().Cancel(c.timer);
  // The blocks are collected before the erase, which destroys c with its queue, and completed
  // after it, so that code run by a completion cannot find a half-ended connection. Callers must
  // not use c after this call.
  std::vector<ECB*> blocks;
  if (c.establish) blocks.push_back(c.establish);
  for (OutPacket& p : c.out) blocks.push_back(p.ecb);
  conns_.erase(c.id);
  // Blocks taken back by a closing socket complete as cancelled ones do: without routine.
  for (ECB* e : blocks) ipx_.Complete(e, pending_code, pending_code != kEcbCancelled);
}

uint8_t Spx::SPXGetConnectionStatus(uint32_t /*task*/, uint16_t connection,
                                    SpxConnectionStatus* out) {
  ipx_.machine().DeliveryPoint();
  Conn* c = Find(connection);
  if (!c) return kEcbInvalidConnection;
  SpxConnectionStatus s;
  s.state = c->state == State::kConnecting    ? kSpxStateStarting
            : c->state == State::kEstablished ? kSpxStateEstablished
                                              : kSpxStateTerminating;
  s.watchdog = c->watchdog ? 0x02 : 0x00;
  s.local_connection = c->id;
  s.remote_connection = c->remote_id;
  // Both numbers look ahead: the next sequence to send and the next one expected.
  s.sequence = c->send_seq;
  s.acknowledge = c->recv_seq;
  s.allocation = Allocation(*c);
  s.remote_acknowledge = c->remote_ack;
  s.remote_allocation = c->remote_alloc;
  s.local_socket = c->socket;
  s.immediate = c->immediate;
  s.remote = c->remote;
  s.retransmissions = c->retransmissions;
  // A constant, not a measurement.
  s.round_trip_ticks = 1;
  s.retransmitted_packets = c->retransmitted_packets;
  s.suppressed_packets = c->suppressed;
  *out = s;
  return 0;
}

// --- Cancel and close -------------------------------------------------------------------------------

uint8_t Spx::Cancel(ECB* ecb) {
  for (auto& [socket, s] : sockets_) {
    auto l = std::find(s.listens.begin(), s.listens.end(), ecb);
    if (l != s.listens.end()) {
      s.listens.erase(l);
      return 0;
    }
    for (auto it = s.conn_listens.begin(); it != s.conn_listens.end(); ++it) {
      if (it->ecb == ecb) {
        s.conn_listens.erase(it);
        return 0;
      }
    }
  }
  return kEcbCannotCancel;   // sends, terminations and establishes run to their end
}

void Spx::SocketClosed(uint16_t wire_socket) {
  // Gathered first because End erases from conns_ while this loop would still be running over it.
  std::vector<uint16_t> ids;
  for (const auto& [id, c] : conns_) {
    if (c.socket == wire_socket) ids.push_back(id);
  }
  for (uint16_t id : ids) {
    if (Conn* c = Find(id)) End(*c, kEcbCancelled);
  }
  auto s = sockets_.find(wire_socket);
  if (s == sockets_.end()) return;
  // The entry is moved out and erased before its blocks complete, so from then on Input no longer
  // takes packets for this socket.
  SocketState st = std::move(s->second);
  sockets_.erase(s);
  for (ECB* e : st.listens) ipx_.Complete(e, kEcbCancelled, false);
  for (const ConnListen& l : st.conn_listens) ipx_.Complete(l.ecb, kEcbCancelled, false);
}

}  // namespace nw
