// Connections and whole messages over SPX: the caller's and the listener's sides of the
// socket-redirect handshake, send, receive, and the compound call and one-shot.
//
// The handshake
//
//   caller (NL_CONNECT)                         listener (NL_ACCEPT)
//   open (2) ──establish──► advertised socket   listening (6), arrival on its connection queue
//            ◄──── socket message (2 bytes: the listener's own socket, End-of-Message) ────
//            ──terminate the first connection──► seen on the advertised socket (mark FEh)
//            ──establish──► the listener's own socket: reconnection accepted when it comes
//                           from the caller's address, else aborted and waited for again
//   connected (10)                              the listener row is the connection (10), the
//                                               fresh row the listener (6) for the same name
//
// A message is cut into packets of at most 534 data bytes; the last one, and only it, carries
// End-of-Message. A message of 0 bytes is one empty End-of-Message packet.
#include <algorithm>
#include <cstring>

#include "netlib/nltrans/internal.h"
#include "platform/win16/kernel.h"

KV_PROGRAM_BEGIN
namespace nlw {
namespace {

// SPX header fields (big-endian) as the library fills and reads them.
constexpr size_t kOffLength = 2;
constexpr size_t kOffPacketType = 5;
constexpr size_t kOffDest = 6;
constexpr size_t kOffSource = 18;
constexpr size_t kOffControl = 30;
constexpr size_t kOffDatastream = 31;
constexpr uint8_t kPacketTypeSpx = 5;
constexpr uint8_t kEndOfMessage = 0x10;
constexpr uint8_t kMarkTerminated = 0xFE;
constexpr uint8_t kMarkLost = 0xED;
constexpr int32_t kDetailLost = 200;
constexpr int32_t kDetailTerminated = 201;
constexpr uint16_t kSocketMessageBytes = 2;
constexpr int kMaxReceiveBlocks = 10;   // numasync's maximum

uint8_t* Header(nw::ECB* b) { return static_cast<uint8_t*>(b->fragmentDescriptor[0].address); }
uint8_t* Data(nw::ECB* b) { return static_cast<uint8_t*>(b->fragmentDescriptor[1].address); }

uint16_t HeaderLength(const uint8_t* h) { return static_cast<uint16_t>((h[kOffLength] << 8) | h[kOffLength + 1]); }
void SetHeaderLength(uint8_t* h, uint16_t v) {
  h[kOffLength] = static_cast<uint8_t>(v >> 8);
  h[kOffLength + 1] = static_cast<uint8_t>(v);
}

// Milliseconds since `start` on the tick count, against a limit given in seconds.
bool Passed(win::DWORD start, uint32_t limit_s) {
  return static_cast<uint64_t>(win::GetTickCount() - start) > static_cast<uint64_t>(limit_s) * 1000;
}

void WaitDone(const nw::ECB& b) {
  while (b.inUseFlag != 0) L().nw.Relinquish();
}

Endpoint& Row(NL_tConnId id) { return L().endpoints[static_cast<size_t>(id)]; }

// The checks of send and receive after the null pointers: 503, 533, 619.
NL_tResult CheckConnected(NL_tConnId id) {
  if (!ValidId(id)) return NL_kBadConnId;
  const Endpoint& e = Row(id);
  const uint16_t need = kStateInUse | kStateConnected;
  if ((e.state & need) != need || (e.state & kStateBroken)) return NL_kBadState;
  if (!CallerMayUse(e)) return NL_kNotOwner;
  return NL_kOk;
}

// The blocks a connection keeps posted for its packets.
struct ReceiveSet {
  DataBlock* block[kMaxReceiveBlocks] = {};
  int count = 0;
};

void PostReceive(nw::ECB* b) {
  b->ESRAddress = &ReceiveRoutine;
  b->fragmentDescriptor[1].size = kDataBytes;   // a partly read packet's block comes back
  L().nw.ListenForSequencedPacket(L().ipx_task, b);
}

// Takes numasync receive blocks on `socket` (receive routine, 534-byte data area); false when
// one is missing, with those taken released.
bool TakeReceives(uint16_t socket, ReceiveSet& set) {
  const int want = std::min(L().params[kNumAsync].value, kMaxReceiveBlocks);
  for (set.count = 0; set.count < want; ++set.count) {
    DataBlock* d = TakeData();
    if (!d) {
      for (int i = 0; i < set.count; ++i) ReleaseBlock(&set.block[i]->ecb);
      set.count = 0;
      return false;
    }
    PrepareData(d, socket, &ReceiveRoutine, kDataBytes);
    set.block[set.count] = d;
  }
  return true;
}

void PostReceives(const ReceiveSet& set) {
  for (int i = 0; i < set.count; ++i) PostReceive(&set.block[i]->ecb);
}

// Takes back the receive blocks of an endpoint whose connection did not come about: whatever
// reached its receive queue is dropped, the blocks are cancelled and released.
void CancelReceives(Endpoint& e, ReceiveSet& set) {
  Library& g = L();
  while (QueueRemove(e.recv)) {
  }
  for (int i = 0; i < set.count; ++i) {
    nw::ECB& b = set.block[i]->ecb;
    if (b.inUseFlag) g.nw.CancelEvent(g.ipx_task, &b);
    ReleaseBlock(&b);
  }
  set.count = 0;
}

// A control block for `e`'s socket addressed to `e`'s remote address.
CtlBlock* PrepareEstablish(const Endpoint& e) {
  CtlBlock* c = PrepareCtl(e);
  if (c) std::memcpy(c->header + kOffDest, e.remote, sizeof e.remote);
  return c;
}

// Establishes a connection from the block's socket to the address in its header and waits for it: 0 with
// the id, else the client's result or the block's completion code.
int EstablishAndWait(CtlBlock* c, uint8_t retry, uint8_t watchdog, uint16_t* conn) {
  Library& g = L();
  int r = g.nw.EstablishConnection(g.ipx_task, retry, watchdog, conn, &c->ecb);
  if (r == 0) {
    WaitDone(c->ecb);
    r = c->ecb.completionCode;
  }
  return r;
}

// A send block for `e`'s connection: header to the remote address from this station's own
// socket, data area of 534 bytes.
DataBlock* PrepareSend(const Endpoint& e, uint16_t from_socket) {
  Library& g = L();
  DataBlock* d = TakeData();
  if (!d) return nullptr;
  PrepareData(d, from_socket, nullptr, kDataBytes);
  std::fill(std::begin(d->header), std::end(d->header), uint8_t{0});
  d->header[kOffPacketType] = kPacketTypeSpx;
  std::memcpy(d->header + kOffDest, e.remote, sizeof e.remote);
  std::memcpy(d->header + kOffSource, g.own_address, sizeof g.own_address);
  d->header[kOffSource + 10] = static_cast<uint8_t>(from_socket);        // wire bytes in
  d->header[kOffSource + 11] = static_cast<uint8_t>(from_socket >> 8);   // memory order
  return d;
}

// Fills the block with `n` bytes and the End-of-Message bit as asked.
void FillPacket(DataBlock* d, const uint8_t* bytes, uint16_t n, bool end_of_message) {
  if (n) std::memcpy(d->data, bytes, n);
  d->ecb.fragmentDescriptor[1].size = n;
  SetHeaderLength(d->header, static_cast<uint16_t>(kSpxHeaderBytes + n));
  d->header[kOffControl] = end_of_message ? kEndOfMessage : 0;
  d->header[kOffDatastream] = 0;
}

}  // namespace
}  // namespace nlw

using namespace nlw;

// --- The caller's side ---------------------------------------------------------------------------

NL_tResult NL_CONNECT(const uint8_t* address, uint16_t length, NL_tConnId id) {
  Library& g = L();
  if (!ClearDetail() || !g.spx_started) return NL_kNotInitialized;
  if (!address) return NL_kBadArgument;
  if (!ValidId(id)) return NL_kBadConnId;
  Endpoint& e = Row(id);
  if (e.state != kStateInUse) return NL_kBadState;
  if (length != sizeof e.remote) return NL_kBadFormat;
  if (!CallerMayUse(e)) return NL_kNotOwner;

  const win::DWORD start = win::GetTickCount();
  const auto retry = static_cast<uint8_t>(TaskParam(kRetryCnt));
  const auto contimout_s = static_cast<uint32_t>(TaskParam(kConTimOut));
  std::memcpy(e.remote, address, sizeof e.remote);

  // The first connection, to the advertised socket, with the receive blocks posted.
  ReceiveSet receives;
  if (!TakeReceives(e.socket, receives)) return NL_kNoMemory;
  PostReceives(receives);
  CtlBlock* c = PrepareEstablish(e);
  if (!c) {
    CancelReceives(e, receives);
    return NL_kNoMemory;
  }
  uint16_t conn = 0;
  int r = EstablishAndWait(c, retry, 0, &conn);
  ReleaseBlock(&c->ecb);
  if (r != 0) {
    RecordDetail(r);
    CancelReceives(e, receives);
    return NL_kEstablishFailed;
  }
  e.spx_conn = conn;

  // From here on a failure leaves the endpoint broken: the caller aborts it.
  auto broken = [&](NL_tResult result) {
    e.state |= kStateBroken;
    return result;
  };
  const uint32_t serial = e.serial;
  nw::ECB* message = nullptr;
  while (!(message = QueuePeek(e.recv))) {
    if (!StillOpen(id, serial)) {
      // Closed while waiting (a stop closes every endpoint): its blocks went with its socket.
      RecordDetail(kDetailLost);
      return NL_kReceiveFailed;
    }
    if (e.mark == kMarkTerminated) return broken(NL_kReceiveFailed);
    if (e.mark == kMarkLost) {
      // The routine saw the connection fail: no socket message can come any more.
      RecordDetail(kDetailLost);
      return broken(NL_kReceiveFailed);
    }
    if (Passed(start, contimout_s)) {
      TerminateAndWait(e);
      return broken(NL_kTimeLimit);
    }
    g.nw.Relinquish();
  }
  if (message->completionCode != 0) {
    TerminateAndWait(e);
    RecordDetail(message->completionCode);
    return broken(NL_kReceiveFailed);
  }
  // The listener's own termination, or a packet too short to name a socket, ends the
  // handshake: nothing in it is a socket.
  if (Header(message)[kOffDatastream] == kMarkTerminated) return broken(NL_kReceiveFailed);
  if (HeaderLength(Header(message)) < kSpxHeaderBytes + kSocketMessageBytes) {
    TerminateAndWait(e);
    return broken(NL_kReceiveFailed);
  }
  const uint8_t socket_hi = Data(message)[0], socket_lo = Data(message)[1];
  QueueRemove(e.recv);
  ReleaseBlock(message);

  // End the first connection, then connect to the socket named.
  const int t = TerminateAndWait(e);
  if (t == -1) return broken(NL_kNoMemory);
  if (t != 0) {
    RecordDetail(t);
    return broken(NL_kTerminateFailed);
  }
  e.remote[10] = socket_hi;
  e.remote[11] = socket_lo;
  c = PrepareEstablish(e);
  if (!c) return broken(NL_kNoMemory);
  r = EstablishAndWait(c, retry, static_cast<uint8_t>(g.params[kKeepAlive].value), &conn);
  ReleaseBlock(&c->ecb);
  if (r != 0) {
    RecordDetail(r);
    return broken(NL_kEstablishFailed);
  }
  e.spx_conn = conn;
  e.state = kStateInUse | kStateConnected;
  return NL_kOk;
}

// --- The listener's side -------------------------------------------------------------------------

namespace {

// Puts a failed arrival back: off the listener's connection queue and listening for the next
// caller on the name's socket again; the listener stays listening.
void RepostArrival(Endpoint& l, nw::ECB* arrival, uint8_t retry) {
  Library& g = L();
  QueueRemove(l.conn);
  arrival->ESRAddress = &ConnectRoutine;
  g.nw.ListenForConnection(g.ipx_task, retry, 0, arrival);
}

// Drops what reached the receive queue, listening with each block again.
void DrainReceives(Endpoint& e) {
  while (nw::ECB* b = QueueRemove(e.recv)) PostReceive(b);
}

}  // namespace

NL_tResult NL_ACCEPT(NL_tConnId listener, NL_tConnId fresh, uint8_t* address, uint16_t* length) {
  Library& g = L();
  if (!ClearDetail() || !g.spx_started) return NL_kNotInitialized;
  if (!ValidId(listener) || !ValidId(fresh)) return NL_kBadConnId;
  Endpoint& l = Row(listener);
  Endpoint& f = Row(fresh);
  if (l.state != (kStateInUse | kStateListening) || f.state != kStateInUse) return NL_kBadState;
  if (address && !length) return NL_kBadArgument;
  if (address && *length < sizeof l.remote) return NL_kBufferTooShort;
  if (!CallerMayUse(l) || !CallerMayUse(f)) return NL_kNotOwner;

  // One deadline for the whole call, the listener's owner's.
  const win::DWORD start = win::GetTickCount();
  const auto retry = static_cast<uint8_t>(TaskParamOf(l.owner_slot, kRetryCnt));
  const auto acctimout_s = static_cast<uint32_t>(TaskParamOf(l.owner_slot, kAccTimOut));
  const NL_tResult time_limit = Version27() ? NL_kTimeLimit : NL_kAcceptTimeLimit23;
  const auto keepalive = static_cast<uint8_t>(g.params[kKeepAlive].value);
  const uint16_t name_socket = g.names[l.name_index].socket;
  const uint32_t listener_serial = l.serial, fresh_serial = f.serial;
  // Either row closed while the call waits (a stop of the library closes them all): the
  // call ends as for a row not in use at the call.
  auto closed = [&] { return !StillOpen(listener, listener_serial) || !StillOpen(fresh, fresh_serial); };

  // The first caller on the name's socket.
  nw::ECB* arrival = nullptr;
  while (!(arrival = QueuePeek(l.conn))) {
    if (closed()) return NL_kBadState;
    if (Passed(start, acctimout_s)) return time_limit;
    g.nw.Relinquish();
  }
  l.mark = 0;
  if (arrival->completionCode != 0) {
    RecordDetail(arrival->completionCode);
    RepostArrival(l, arrival, retry);
    return NL_kListenFailed;
  }
  const uint16_t first = nw::EcbWorkspaceWord(*arrival);
  uint8_t caller[sizeof l.remote];
  for (size_t i = 0; i < sizeof caller; ++i) caller[i] = nw::EcbWorkspaceByte(*arrival, 2 + i);
  l.spx_conn = first;
  std::memcpy(l.remote, caller, sizeof caller);

  // Failure from here on: the first connection is aborted (a connection the library will
  // not serve), what was posted on the listener's own socket is taken back, the arrival
  // listens again and the listener stays listening.
  ReceiveSet receives;
  CtlBlock* reconnect = nullptr;
  bool first_open = true;
  auto fail = [&](NL_tResult result) {
    if (first_open) g.nw.AbortConnection(first);
    if (reconnect) {
      if (reconnect->ecb.inUseFlag) g.nw.CancelEvent(g.ipx_task, &reconnect->ecb);
      ReleaseBlock(&reconnect->ecb);
    }
    CancelReceives(l, receives);
    RepostArrival(l, arrival, retry);
    l.state = kStateInUse | kStateListening;   // a loss of the first connection marks it too
    l.mark = 0;
    l.spx_conn = 0;
    return result;
  };
  // A closed listener took every block the call had taken with its sockets (its own and the
  // name's), and its row may be gone or another's: nothing of it is touched. With only the
  // fresh row closed the listener is put back as on any failure.
  auto ended = [&] {
    if (StillOpen(listener, listener_serial)) return fail(NL_kBadState);
    if (first_open && g.spx_started) g.nw.AbortConnection(first);
    return NL_kBadState;
  };
  if (!TakeReceives(l.socket, receives)) return fail(NL_kNoMemory);
  PostReceives(receives);
  reconnect = PrepareCtl(l);
  if (!reconnect) return fail(NL_kNoMemory);
  g.nw.ListenForConnection(g.ipx_task, retry, keepalive, &reconnect->ecb);

  // The socket message, from the name's socket on the first connection.
  DataBlock* d = PrepareSend(l, name_socket);
  if (!d) return fail(NL_kNoMemory);
  const uint8_t own[kSocketMessageBytes] = {static_cast<uint8_t>(l.socket),
                                            static_cast<uint8_t>(l.socket >> 8)};
  FillPacket(d, own, kSocketMessageBytes, true);
  g.nw.SendSequencedPacket(g.ipx_task, first, &d->ecb);
  while (d->ecb.inUseFlag != 0) {
    const bool gone = closed();
    if (gone && !StillOpen(listener, listener_serial)) return ended();
    if (gone || Passed(start, acctimout_s)) {
      const NL_tResult r = fail(gone ? NL_kBadState : time_limit);
      ReleaseBlock(&d->ecb);
      return r;
    }
    g.nw.Relinquish();
  }
  const uint8_t sent = d->ecb.completionCode;
  ReleaseBlock(&d->ecb);
  if (sent != 0) {
    RecordDetail(sent);
    return fail(NL_kSendFailed);
  }

  // The caller's end of the first connection arrives on the name's socket.
  while (QueueEmpty(l.service)) {
    if (closed()) return ended();
    if (Passed(start, acctimout_s)) return fail(time_limit);
    g.nw.Relinquish();
  }
  bool failed = false;
  while (nw::ECB* b = QueueRemove(l.service)) {
    if (b->completionCode != 0) {
      RecordDetail(b->completionCode);
      failed = true;
    }
    b->ESRAddress = &ServiceRoutine;
    g.nw.ListenForSequencedPacket(g.ipx_task, b);
  }
  if (failed || l.mark != kMarkTerminated) return fail(NL_kReceiveFailed);
  l.mark = 0;
  first_open = false;

  // The caller again, on the listener's own socket; only from the caller's address.
  uint16_t conn = 0;
  for (;;) {
    while (reconnect->ecb.inUseFlag != 0) {
      if (closed()) return ended();
      if (Passed(start, acctimout_s)) return fail(time_limit);
      g.nw.Relinquish();
    }
    if (reconnect->ecb.completionCode != 0) {
      RecordDetail(reconnect->ecb.completionCode);
      return fail(NL_kListenFailed);
    }
    conn = nw::EcbWorkspaceWord(reconnect->ecb);
    bool same = true;
    for (size_t i = 0; i < sizeof caller; ++i) {
      same = same && nw::EcbWorkspaceByte(reconnect->ecb, 2 + i) == caller[i];
    }
    if (same) break;
    // Another station: its connection is ended and nothing it sent is kept.
    g.nw.AbortConnection(conn);
    DrainReceives(l);
    g.nw.ListenForConnection(g.ipx_task, retry, keepalive, &reconnect->ecb);
  }

  // The listener row is the connection; the fresh row listens for the name.
  ReleaseBlock(&reconnect->ecb);
  l.spx_conn = conn;
  if (address) {
    std::memcpy(address, caller, sizeof caller);
    *length = sizeof caller;
  }
  f.name_index = l.name_index;
  f.state = kStateInUse | kStateListening;
  l.state = kStateInUse | kStateConnected;
  QueueRemove(l.conn);
  f.conn.selector |= 0x80;   // arrivals completing while moving follow the moved ones
  while (nw::ECB* b = QueueRemove(l.conn)) QueueAppend(f.conn, b);
  f.conn.selector &= 1;      // reading the list the arrivals were moved to
  arrival->ESRAddress = &ConnectRoutine;
  g.nw.ListenForConnection(g.ipx_task, retry, 0, arrival);
  ArmListener(fresh);
  return NL_kOk;
}

// --- Messages -------------------------------------------------------------------------------------

NL_tResult NL_SEND(NL_tConnId id, const void* buffer, uint16_t length) {
  Library& g = L();
  if (!ClearDetail() || !g.spx_started) return NL_kNotInitialized;
  if (!buffer) return NL_kBadArgument;
  const NL_tResult check = CheckConnected(id);
  if (check != 0) return check;
  Endpoint& e = Row(id);
  const uint32_t serial = e.serial;
  if (e.mark != 0) return NL_kClosed;
  DataBlock* d = PrepareSend(e, e.socket);
  if (!d) return NL_kNoMemory;
  const auto* next = static_cast<const uint8_t*>(buffer);
  uint32_t left = length;
  for (;;) {
    const bool last = left <= kDataBytes;
    const auto n = static_cast<uint16_t>(last ? left : kDataBytes);
    FillPacket(d, next, n, last);
    g.nw.SendSequencedPacket(g.ipx_task, e.spx_conn, &d->ecb);
    bool open = true;
    while ((open = StillOpen(id, serial)) && d->ecb.inUseFlag != 0 && e.mark != kMarkLost) {
      g.nw.Relinquish();
    }
    if (!open) {
      // Closed while sending: the close took the send block back with the socket, and the
      // row (or the whole table, at a stop) may be gone.
      RecordDetail(kDetailLost);
      return NL_kSendFailed;
    }
    if (e.mark == kMarkLost) {
      RecordDetail(kDetailLost);
      e.state |= kStateBroken;
      ReleaseBlock(&d->ecb);
      return NL_kSendFailed;
    }
    if (d->ecb.completionCode != 0) {
      RecordDetail(d->ecb.completionCode);
      e.mark = kMarkTerminated;
      ReleaseBlock(&d->ecb);
      return NL_kClosed;
    }
    next += n;
    left -= n;
    if (last) {
      ReleaseBlock(&d->ecb);
      return NL_kOk;
    }
  }
}

NL_tResult NL_RECEIVE(NL_tConnId id, void* buffer, uint16_t size, uint16_t* received) {
  Library& g = L();
  if (!ClearDetail() || !g.spx_started) return NL_kNotInitialized;
  if (!buffer || !received) return NL_kBadArgument;
  *received = 0;
  const NL_tResult check = CheckConnected(id);
  if (check != 0) return check;
  Endpoint& e = Row(id);
  const uint32_t serial = e.serial;
  e.arr_armed = 0;
  e.to_deadline_ms = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  uint16_t room = size;
  for (;;) {
    nw::ECB* b = nullptr;
    for (;;) {
      // Closed while waiting (the library's stop aborts every endpoint): the connection is
      // lost to this call, and `e` may be gone with the table.
      if (!StillOpen(id, serial)) {
        RecordDetail(kDetailLost);
        return NL_kReceiveFailed;
      }
      if (e.mark == kMarkLost) {
        RecordDetail(kDetailLost);
        e.state |= kStateBroken;
        return NL_kReceiveFailed;
      }
      if ((b = QueuePeek(e.recv)) != nullptr) break;
      // A failed send marks the connection ended without a packet to show for it: nothing
      // will arrive any more.
      if (e.mark == kMarkTerminated) {
        RecordDetail(kDetailTerminated);
        return NL_kClosed;
      }
      g.nw.Relinquish();
    }
    if (b->completionCode != 0) {
      RecordDetail(b->completionCode);
      e.state |= kStateBroken;
      return NL_kReceiveFailed;
    }
    const uint8_t* h = Header(b);
    if (h[kOffDatastream] == kMarkTerminated) {
      RecordDetail(kDetailTerminated);
      return NL_kClosed;   // stays queued: every later receive says the same
    }
    uint16_t unread;
    if (nw::EcbWorkspaceByte(*b, 0) != 0) {
      nw::SetEcbWorkspaceByte(*b, 0, 0);
      e.read_pos = Data(b);
      // The length comes from the peer: never more than the data area holds.
      const uint16_t len = HeaderLength(h);
      unread = static_cast<uint16_t>(std::min<int>(std::max<int>(len - kSpxHeaderBytes, 0), kDataBytes));
    } else {
      unread = static_cast<uint16_t>(nw::EcbWorkspaceByte(*b, 2) | (nw::EcbWorkspaceByte(*b, 3) << 8));
    }
    if (unread > room) {
      std::memcpy(out, e.read_pos, room);
      e.read_pos += room;
      unread = static_cast<uint16_t>(unread - room);
      nw::SetEcbWorkspaceByte(*b, 2, static_cast<uint8_t>(unread));
      nw::SetEcbWorkspaceByte(*b, 3, static_cast<uint8_t>(unread >> 8));
      *received = static_cast<uint16_t>(*received + room);
      return NL_kMoreData;
    }
    if (unread) std::memcpy(out, e.read_pos, unread);
    out += unread;
    room = static_cast<uint16_t>(room - unread);
    *received = static_cast<uint16_t>(*received + unread);
    const bool end_of_message = (h[kOffControl] & kEndOfMessage) != 0;
    QueueRemove(e.recv);
    PostReceive(b);
    if (end_of_message) return NL_kOk;
    if (room == 0) return NL_kMoreData;
  }
}

NL_tResult NL_CALL(NL_tConnId id, const void* request, uint16_t request_length, void* reply,
                   uint16_t reply_size, uint16_t* received) {
  const NL_tResult r = NL_SEND(id, request, request_length);
  if (r != 0) return r;
  return NL_RECEIVE(id, reply, reply_size, received);
}

NL_tResult NL_ONESHOT(const uint8_t* address, uint16_t length, const void* request,
                      uint16_t request_length, void* reply, uint16_t reply_size,
                      uint16_t* received) {
  NL_tConnId id = -1;
  NL_tResult r = NL_OPEN(&id);
  if (r != 0) return r;
  r = NL_CONNECT(address, length, id);
  if (r == 0) r = NL_SEND(id, request, request_length);
  if (r == 0) r = NL_RECEIVE(id, reply, reply_size, received);
  if (r != 0) {
    AbortEndpoint(id);   // not NL_ABORT: the failure's detail stays recorded
    return r;
  }
  r = NL_CLOSE(id);
  if (r != 0) AbortEndpoint(id);
  return r;
}

KV_PROGRAM_END
