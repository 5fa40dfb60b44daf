// The Tape Server's RPC endpoint: handshake, connections, message framing.
#include "peers/tapeserver/endpoint.h"

#include <algorithm>
#include <cassert>

#include "platform/netware/ipx/ecb.h"
#include "platform/netware/ipx/wire.h"

namespace tapeserver {

using nw::ECB;
using nw::kSpxHeaderSize;
using nw::kSpxMaxData;

namespace {

// The data bytes of a received packet, from its SPX header.
size_t DataBytes(const uint8_t* head) {
  // The length field of the IPX header counts the headers as well. With the 42 header bytes of
  // SPX, a length of 44 means 2 data bytes; a length below the header gives 0 instead of wrapping
  // round.
  const size_t length = nw::GetBe16({head, kSpxHeaderSize}, nw::kIpxOffLength);
  return length > kSpxHeaderSize ? length - kSpxHeaderSize : 0;
}

uint16_t HeaderWord(const uint8_t* head, size_t off) {
  return nw::GetBe16({head, kSpxHeaderSize}, off);
}

}  // namespace

// --- Connection ------------------------------------------------------------------------------

bool Connection::Send(std::span<const uint8_t> message) {
  // Cuts the message into packets and uses the send blocks as a ring, so several packets can be
  // under way at once. It returns true only after SPX has completed every block, and the bytes are
  // copied, so the caller may reuse its buffer then. False means the connection has ended.
  Endpoint& e = *endpoint_;
  if (!open()) return false;
  // No time limit: the waits end when SPX completes the block or the connection stops being open.
  const uint64_t deadline = ~uint64_t{0};
  size_t at = 0;
  size_t slot = 0;
  bool first = true;
  // `first` lets an empty message through the loop once, so it goes out as one packet without data
  // that still marks the end of a message.
  while (first || at < message.size()) {
    first = false;
    Block& b = sends_[slot];
    e.WaitUntil([&] { return b.ecb.inUseFlag == 0 || !open(); }, deadline);
    if (!open()) return false;
    // This is the outcome of the block's previous packet, looked at before Prepare wipes it. A
    // block not used yet holds zero, which counts as success.
    if (b.ecb.completionCode != nw::kEcbOk) {
      Abort();
      return false;
    }
    const size_t n = std::min(message.size() - at, kSpxMaxData);
    e.Prepare(b, nw::SocketWordFromWire(socket_wire_), static_cast<uint16_t>(n));
    std::copy_n(message.data() + at, n, b.data);
    at += n;
    // Set after Prepare, which clears the header. Only the last packet ends the message: at 534
    // data bytes a packet, 1200 bytes go out as 534, 534 and 132, and the third carries the flag.
    b.head[nw::kSpxOffConnectionControl] = at == message.size() ? nw::kSpxEndOfMessage : 0;
    b.head[nw::kSpxOffDatastreamType] = 0;
    e.spx_.SPXSendSequencedPacket(e.task_, spx_id_, &b.ecb);
    slot = (slot + 1) % sends_.size();
  }
  // The last packets are still with SPX when the loop above ends, so their results are collected
  // here before the message is counted as sent.
  for (Block& b : sends_) {
    e.WaitUntil([&] { return b.ecb.inUseFlag == 0 || !open(); }, deadline);
    if (!open()) return false;
    if (b.ecb.completionCode != nw::kEcbOk) {
      Abort();
      return false;
    }
  }
  ++e.counters_.messages_out;
  return true;
}

// Ends the connection in good order, but waits no longer than the handshake time before aborting
// it. The socket is left to ConnectionLoop, which closes it when it finds the connection no longer
// open.
void Connection::Terminate() {
  Endpoint& e = *endpoint_;
  if (!open()) return;
  e.Prepare(control_, nw::SocketWordFromWire(socket_wire_), 0);
  e.spx_.SPXTerminateConnection(e.task_, spx_id_, &control_.ecb);
  e.WaitUntil([&] { return control_.ecb.inUseFlag == 0; },
              e.Ticks() + e.config_.handshake_ticks);
  if (control_.ecb.inUseFlag != 0) e.spx_.SPXAbortConnection(spx_id_);
  state_ = State::kEnded;
}

// Does nothing on a connection that has ended, so it may be called twice. The state change is what
// wakes a ReceiveMessage or Send waiting on this connection.
void Connection::Abort() {
  if (!open()) return;
  endpoint_->spx_.SPXAbortConnection(spx_id_);
  state_ = State::kEnded;
}

void Connection::Sleep(uint32_t ticks) { endpoint_->Sleep(ticks); }

// --- Endpoint --------------------------------------------------------------------------------

Endpoint::Endpoint(nw::IpxDriver& ipx, nw::Spx& spx, EndpointConfig config,
                   MessageHandler on_message, EndHandler on_end)
    : ipx_(ipx),
      spx_(spx),
      config_(config),
      on_message_(std::move(on_message)),
      on_end_(std::move(on_end)) {
  // The code relies on these counts: the receive queues are read at their front without a test for
  // empty, and Send takes its slot modulo the number of send blocks.
  assert(config_.connection_listens > 0 && config_.advertised_receives > 0);
  assert(config_.receives_per_connection > 0 && config_.sends_per_connection > 0);
  conn_listens_.resize(static_cast<size_t>(config_.connection_listens));
  conn_listen_order_.resize(conn_listens_.size());
  adv_receives_.resize(static_cast<size_t>(config_.advertised_receives));
  socket_word_ = nw::SocketWordFromWire(config_.socket_wire);
}

Endpoint::~Endpoint() {
  // The fibers stay with the machine: the endpoint is destroyed only when the world will not
  // run the server machine again (a fiber parked in a wait cannot be ended from outside),
  // and the world ends them without running them.
  // Blocks still held by the driver or SPX are withdrawn: they are freed with this object.
  auto forget = [&](Block& b) { ipx_.Forget(&b.ecb); };
  for (Block& b : conn_listens_) forget(b);
  for (Block& b : adv_receives_) forget(b);
  forget(message_block_);
  forget(control_block_);
  forget(fresh_listen_);
  for (auto& [n, c] : connections_) {
    for (Block& b : c->receives_) forget(b);
    for (Block& b : c->sends_) forget(b);
    forget(c->control_);
  }
}

// Returns before the socket is open; the listener's fiber sets `listening_` and `status_` when it
// has succeeded or failed.
void Endpoint::Start() {
  listener_ = ipx_.machine().Spawn("tapeserver-listener", [this] { Listener(); });
}

// Scripted faults are used up in the order given, one for each arrival; once the list is empty,
// arrivals are handled normally.
void Endpoint::ScriptArrival(ArrivalFault fault, uint32_t ticks) {
  scripted_.push_back({fault, ticks});
}

size_t Endpoint::open_connections() const {
  size_t n = 0;
  for (const auto& [num, c] : connections_) n += c->open();
  return n;
}

uint64_t Endpoint::Ticks() const { return ipx_.machine().Ticks(); }

// Polls, giving up control between tests so that the driver and other fibers can move on. The
// condition is tested before the clock, so something already done counts even when the deadline
// has passed.
bool Endpoint::WaitUntil(const std::function<bool()>& done, uint64_t deadline) {
  while (!done()) {
    if (Ticks() >= deadline) return false;
    ipx_.RelinquishControl();
  }
  return true;
}

void Endpoint::Sleep(uint32_t ticks) {
  const uint64_t until = Ticks() + ticks;
  while (Ticks() < until) ipx_.RelinquishControl();
}

// Wipes the block, including its completion code and header, so it must not be called on a block
// that the driver or SPX still holds, and header flags must be set after it. Fragment 0 is the SPX
// header and fragment 1 the data; listens pass 0 data bytes, receives the maximum.
void Endpoint::Prepare(Block& b, uint16_t socket_word, uint16_t data_bytes) {
  b.ecb = ECB{};
  std::fill(std::begin(b.head), std::end(b.head), 0);
  b.ecb.socketNumber = socket_word;
  b.ecb.fragmentCount = 2;
  b.ecb.fragmentDescriptor[0] = {b.head, static_cast<uint16_t>(kSpxHeaderSize)};
  b.ecb.fragmentDescriptor[1] = {b.data, data_bytes};
}

void Endpoint::PostConnectionListen(size_t index) {
  Prepare(conn_listens_[index], socket_word_, 0);
  // The rising number records the posting order, by which the listener finds the oldest completed
  // listen.
  conn_listen_order_[index] = next_order_++;
  spx_.SPXListenForConnection(task_, config_.retry_count, 0, &conn_listens_[index].ecb);
}

void Endpoint::PostAdvertisedReceive(size_t index) {
  Prepare(adv_receives_[index], socket_word_, static_cast<uint16_t>(kSpxMaxData));
  spx_.SPXListenForSequencedPacket(task_, &adv_receives_[index].ecb);
  // Receives are queued in posting order, and Handshake looks only at the front one.
  adv_posted_.push_back(index);
}

// --- Listener --------------------------------------------------------------------------------

void Endpoint::Listener() {
  // Sets up SPX and the advertised socket, then serves arrivals one after another on this fiber.
  // Since a single handshake runs at a time, `message_block_`, `control_block_` and
  // `fresh_listen_` can be shared by all of them. A failed start leaves its reason in `status_`
  // and ends the fiber.
  uint8_t major = 0, minor = 0;
  uint16_t max_conn = 0, avail = 0;
  uint32_t task = 0xFFFFFFFF;
  if (spx_.SPXInitialize(&task, 64, nw::kSpxMaxPacket, &major, &minor, &max_conn, &avail) !=
      nw::kSpxInstalled) {
    status_ = "SPX is not installed";
    return;
  }
  task_ = task;
  uint16_t word = socket_word_;
  if (ipx_.OpenSocket(&word, nw::kSocketLongLived, task_) != nw::kSocketOpened) {
    status_ = "the RPC socket cannot be opened";
    return;
  }
  for (size_t i = 0; i < conn_listens_.size(); ++i) PostConnectionListen(i);
  for (size_t i = 0; i < adv_receives_.size(); ++i) PostAdvertisedReceive(i);
  listening_ = true;
  status_ = "listening";

  for (;;) {
    // The oldest completed listen: SPX completes them in posting order.
    size_t found = conn_listens_.size();
    WaitUntil(
        [&] {
          // With listens 0 and 2 complete, posted as numbers 7 and 5, listen 2 is served first. A
          // plain scan by index would take the callers out of order.
          for (size_t i = 0; i < conn_listens_.size(); ++i) {
            if (conn_listens_[i].ecb.inUseFlag == 0 &&
                (found == conn_listens_.size() ||
                 conn_listen_order_[i] < conn_listen_order_[found])) {
              found = i;
            }
          }
          return found != conn_listens_.size();
        },
        ~uint64_t{0});
    ServeArrival(found);
    // Posted again only now, because ServeArrival reads the caller's id and address from this
    // block and Prepare would wipe them.
    PostConnectionListen(found);
  }
}

void Endpoint::ServeArrival(size_t listen_index) {
  const ECB& done = conn_listens_[listen_index].ecb;
  // A listen that completed with an error has no caller behind it; the listener just posts it
  // again.
  if (done.completionCode != nw::kEcbOk) return;
  // Ended connections are removed here, so one can stay in the table until the next arrival.
  Prune();
  std::erase_if(ignored_, [&](const Ignored& g) {
    if (Ticks() < g.until) return false;
    spx_.SPXAbortConnection(g.spx_id);   // harmless when the caller has ended it
    return true;
  });
  // The listen's workspace holds the connection id in its first two bytes and the caller's address
  // from byte 2 on.
  const uint16_t first = nw::EcbWorkspaceWord(done);
  uint8_t addr[nw::kIpxAddressSize];
  for (size_t i = 0; i < sizeof addr; ++i) addr[i] = nw::EcbWorkspaceByte(done, 2 + i);
  const nw::IpxAddress caller = nw::DecodeIpxAddress(addr);
  ++counters_.arrivals;

  if (!scripted_.empty()) {
    const Scripted s = scripted_.front();
    scripted_.pop_front();
    switch (s.fault) {
      case ArrivalFault::kRefuse:
        ++counters_.refused;
        Prepare(control_block_, socket_word_, 0);
        spx_.SPXTerminateConnection(task_, first, &control_block_.ecb);
        if (!WaitUntil([&] { return control_block_.ecb.inUseFlag == 0; },
                       Ticks() + config_.handshake_ticks)) {
          spx_.SPXAbortConnection(first);   // the termination comes back failed
          // The control block is shared, so the code waits without a limit for SPX to give it back
          // before another refusal can use it.
          WaitUntil([&] { return control_block_.ecb.inUseFlag == 0; }, ~uint64_t{0});
        }
        return;
      case ArrivalFault::kIgnore:
        // Left standing without a word; dropped (silently) once its time is up.
        ++counters_.ignored;
        ignored_.push_back({first, Ticks() + config_.handshake_ticks});
        return;
      case ArrivalFault::kDelay:
        // This holds up the listener's own fiber, so later arrivals wait as well; the handshake
        // then goes on as usual.
        Sleep(s.ticks);
        break;
    }
  }
  if (Connection* c = Handshake(first, caller)) {
    ++counters_.accepted;
    // The connection gets its own fiber only after the handshake succeeded, which frees the
    // listener for the next caller.
    c->fiber_ = ipx_.machine().Spawn("tapeserver-connection-" + std::to_string(c->number_),
                                     [this, c] { ConnectionLoop(c); });
  } else {
    ++counters_.handshake_failures;
  }
}

// Moves the caller from the advertised socket to one of its own: the new socket's number is sent
// on the first connection, the caller terminates that connection, then connects again to the new
// socket. Null means a step failed or ran out of time, and the first connection has been aborted.
Connection* Endpoint::Handshake(uint16_t first_id, const nw::IpxAddress& caller) {
  // One deadline covers all the steps, so time spent on an early one is missing from the later
  // ones.
  const uint64_t deadline = Ticks() + config_.handshake_ticks;
  uint16_t fresh_word = 0;
  if (ipx_.OpenSocket(&fresh_word, nw::kSocketLongLived, task_) != nw::kSocketOpened) {
    spx_.SPXAbortConnection(first_id);
    return nullptr;
  }
  const uint16_t fresh_wire = nw::SocketWireFromWord(fresh_word);
  auto owned = std::make_unique<Connection>();
  Connection* c = owned.get();
  c->endpoint_ = this;
  c->socket_wire_ = fresh_wire;
  c->caller_ = caller;
  c->receives_.resize(static_cast<size_t>(config_.receives_per_connection));
  c->sends_.resize(static_cast<size_t>(config_.sends_per_connection));
  // The receives and the listen are posted before the caller learns the socket number, so its
  // connection and first packets find blocks waiting.
  for (size_t i = 0; i < c->receives_.size(); ++i) {
    Prepare(c->receives_[i], fresh_word, static_cast<uint16_t>(kSpxMaxData));
    spx_.SPXListenForSequencedPacket(task_, &c->receives_[i].ecb);
    c->posted_.push_back(i);
  }
  Prepare(fresh_listen_, fresh_word, 0);
  spx_.SPXListenForConnection(task_, config_.retry_count, 0, &fresh_listen_.ecb);
  // Kept by the endpoint from here on, so that nothing on this fiber owns it.
  const uint32_t number = next_number_++;
  c->number_ = number;
  // The table keeps the object even when the handshake fails, because SPX may still hold its
  // blocks; Prune removes it when they are back.
  connections_[number] = std::move(owned);

  auto fail = [&]() -> Connection* {
    spx_.SPXAbortConnection(first_id);
    ipx_.CloseSocket(fresh_word);   // its blocks complete as cancelled
    c->state_ = Connection::State::kEnded;
    // The shared blocks come back before they are used again; the connection's own are
    // given back later, and Prune forgets it then.
    WaitUntil(
        [&] {
          return fresh_listen_.ecb.inUseFlag == 0 && message_block_.ecb.inUseFlag == 0;
        },
        ~uint64_t{0});
    return nullptr;
  };

  // The socket message on the first connection, from the advertised socket.
  Prepare(message_block_, socket_word_, 2);
  // The number goes out high byte first: 0x1234 is sent as 12 34.
  message_block_.data[0] = static_cast<uint8_t>(fresh_wire >> 8);
  message_block_.data[1] = static_cast<uint8_t>(fresh_wire);
  message_block_.head[nw::kSpxOffConnectionControl] = nw::kSpxEndOfMessage;
  spx_.SPXSendSequencedPacket(task_, first_id, &message_block_.ecb);
  if (!WaitUntil([&] { return message_block_.ecb.inUseFlag == 0; }, deadline) ||
      message_block_.ecb.completionCode != nw::kEcbOk) {
    return fail();
  }

  // The caller's termination of the first connection, on the advertised socket. Anything
  // else the caller sends there (data, or a lost connection) means the handshake did not
  // complete: the first connection is aborted at once, as the library's listener does.
  for (;;) {
    if (!WaitUntil([&] { return adv_receives_[adv_posted_.front()].ecb.inUseFlag == 0; },
                   deadline)) {
      return fail();
    }
    const size_t i = adv_posted_.front();
    adv_posted_.pop_front();
    const Block& b = adv_receives_[i];
    // The id is looked for in two places because a receive that completed through a lost
    // connection has no packet whose header could name it.
    const bool ours = HeaderWord(b.head, nw::kSpxOffDestConnection) == first_id ||
                      nw::EcbWorkspaceWord(b.ecb) == first_id;
    const uint8_t code = b.ecb.completionCode;
    const bool terminated = code == nw::kEcbOk && b.head[nw::kSpxOffDatastreamType] ==
                                                      nw::kSpxTerminate;
    // Posting wipes the block, so `ours`, `code` and `terminated` are worked out before it. It
    // comes ahead of every exit below, which keeps the number of posted receives unchanged.
    PostAdvertisedReceive(i);
    if (!ours) continue;               // another caller's packet: not part of this handshake
    if (!terminated) return fail();
    break;
  }

  // The second connection, from the same caller, on the fresh socket.
  for (;;) {
    if (!WaitUntil([&] { return fresh_listen_.ecb.inUseFlag == 0; }, deadline)) {
      return fail();   // closing the fresh socket takes the listen back
    }
    if (fresh_listen_.ecb.completionCode != nw::kEcbOk) return fail();
    const uint16_t id = nw::EcbWorkspaceWord(fresh_listen_.ecb);
    uint8_t addr[nw::kIpxAddressSize];
    for (size_t k = 0; k < sizeof addr; ++k) addr[k] = nw::EcbWorkspaceByte(fresh_listen_.ecb, 2 + k);
    // Another station may connect to the new socket first, so the address must equal that of the
    // first connection. A stranger is aborted and the listen posted again, without extending the
    // deadline.
    if (nw::DecodeIpxAddress(addr) == caller) {
      c->spx_id_ = id;
      return c;
    }
    ++counters_.strangers;
    spx_.SPXAbortConnection(id);
    Prepare(fresh_listen_, fresh_word, 0);
    spx_.SPXListenForConnection(task_, config_.retry_count, 0, &fresh_listen_.ecb);
  }
}

// --- Connections -----------------------------------------------------------------------------

void Endpoint::Prune() {
  auto idle = [](const std::vector<Block>& blocks) {
    return std::all_of(blocks.begin(), blocks.end(),
                       [](const Block& b) { return b.ecb.inUseFlag == 0; });
  };
  // SPX writes into blocks that live inside the connection object, so it may be freed only when
  // all of them are idle and its fiber has finished.
  std::erase_if(connections_, [&](const auto& entry) {
    const Connection& c = *entry.second;
    return !c.open() && c.fiber_ == nullptr && idle(c.receives_) && idle(c.sends_) &&
           c.control_.ecb.inUseFlag == 0;
  });
}

// Joins packets into `message_` until one carries the end-of-message flag. Null means a whole
// message is ready; otherwise the text says why the connection ended.
const char* Endpoint::ReceiveMessage(Connection* c) {
  c->message_.clear();
  bool too_long = false;
  for (;;) {
    WaitUntil(
        [&] { return !c->open() || c->receives_[c->posted_.front()].ecb.inUseFlag == 0; },
        ~uint64_t{0});
    // Tested before the block is looked at, because the wait also ends when this side has closed
    // the connection while the front receive is still pending.
    if (!c->open()) return "ended by the stand-in";
    const size_t i = c->posted_.front();
    c->posted_.pop_front();
    Block& b = c->receives_[i];
    const uint8_t code = b.ecb.completionCode;
    if (code != nw::kEcbOk) {
      c->state_ = Connection::State::kEnded;
      return code == nw::kEcbCancelled ? "socket closed" : "connection lost";
    }
    if (b.head[nw::kSpxOffDatastreamType] == nw::kSpxTerminate) {
      c->state_ = Connection::State::kEnded;   // SPX has acknowledged and ended it
      return "terminated by the caller";
    }
    const size_t n = DataBytes(b.head);
    // 65535 bytes still pass and one more does not. The excess is dropped, but packets are read on
    // to the end of the message, and only then is the connection aborted.
    if (c->message_.size() + n > kMaxMessage) too_long = true;
    if (!too_long) c->message_.insert(c->message_.end(), b.data, b.data + n);
    const bool eom = (b.head[nw::kSpxOffConnectionControl] & nw::kSpxEndOfMessage) != 0;
    // The data has been copied and the flag read by now, so the block can be wiped and posted
    // again; it joins the back of the queue to keep the posting order.
    Prepare(b, nw::SocketWordFromWire(c->socket_wire_), static_cast<uint16_t>(kSpxMaxData));
    spx_.SPXListenForSequencedPacket(task_, &b.ecb);
    c->posted_.push_back(i);
    if (!eom) continue;
    if (too_long) {
      ++counters_.oversized;
      c->Abort();
      return "message over 65535 bytes";
    }
    ++counters_.messages_in;
    return nullptr;
  }
}

// The handler runs on this fiber, so the next message is not taken up until it returns, and the
// message it was given is overwritten after that. A handler may end the connection, which is why
// it is tested again afterwards.
void Endpoint::ConnectionLoop(Connection* c) {
  const char* why = nullptr;
  for (;;) {
    why = ReceiveMessage(c);
    if (why) break;
    on_message_(*c, c->message_);
    if (!c->open()) {
      why = "ended by the stand-in";
      break;
    }
  }
  // Closing comes before the end handler, which therefore sees a connection that is no longer open
  // and whose message is empty.
  Close(c);
  if (on_end_) on_end_(*c, why);
  // Must be the last use of `c`: with the fiber cleared, Prune may delete the object.
  c->fiber_ = nullptr;
}

void Endpoint::Close(Connection* c) {
  c->state_ = Connection::State::kEnded;
  // Closing the socket cancels the receives still posted on it, which is how their blocks become
  // idle for Prune.
  ipx_.CloseSocket(nw::SocketWordFromWire(c->socket_wire_));
  c->message_.clear();
  // The buffers' memory is given back at once, as the object itself can stay in the table until a
  // later arrival.
  c->message_.shrink_to_fit();
  c->scratch_.clear();
  c->scratch_.shrink_to_fit();
}

}  // namespace tapeserver
