// The DOS network library (see nldos.h).
//
// The handshake, accepting side
//
//   caller                                  listener endpoint L (6), fresh endpoint F (2)
//   establish ──► the slot's socket         request queued on L
//            ◄── 2 bytes: L's own socket, End-of-Message, over that first connection
//   terminate the first ──►                 seen on L's listen-data blocks (peer state FEh)
//   establish ──► L's own socket            accepted only from the first caller's address
//                                           L carries the connection (10); F listens (6)
//
// Every wait of one accept shares one deadline of 61 seconds on the DOS clock.
#include "netlib/nldos/nldos.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dos/pc/pc.h"
#include "platform/netware/client/doslib.h"
#include "platform/netware/ipx/ecb.h"
#include "platform/sys/sys.h"

// Accepts SPX connections and carries messages over them, cut into packets on sending and joined
// again on receiving. Blocks from one pool are posted to a socket; event routines queue the
// completed ones at interrupt time, and the calls take them from the queues and post them again.
// NL_INIT comes first, then NL_OPEN for a socket and NL_LISTEN for a slot; NL_ACCEPT puts the
// connection on the listening endpoint and moves the listening to a second open one. Waiting calls
// poll, and compare the endpoint's serial to notice that another task closed it.
KV_PROGRAM_BEGIN
namespace {

namespace api = nw::doslib;

// SPX header fields as this library fills and reads them (big-endian words).
constexpr size_t kHeaderBytes = 42;
// The IPX header takes bytes 0 to 29 and the SPX part starts at 30. Each address is 12 bytes:
// network 4, node 6, socket 2, so the source follows the destination at 6 + 12 = 18.
constexpr size_t kOffLength = 2;
constexpr size_t kOffPacketType = 5;
constexpr size_t kOffDest = 6;
constexpr size_t kOffSource = 18;
constexpr size_t kOffControl = 30;
constexpr size_t kOffDatastream = 31;
constexpr uint8_t kEndOfMessage = 0x10;
constexpr uint8_t kAbortBit = 0x20;
constexpr uint8_t kTerminate = 0xFE;
constexpr uint8_t kPacketTypeSpx = 5;

// State 0 marks a free row. An open one has kOpen alone or with either kListening or kConnected,
// and kError is added on top without ending the endpoint.
constexpr uint16_t kOpen = 0x0002, kListening = 0x0004, kConnected = 0x0008, kError = 0x0010;
// How the other side ended, kept in Endpoint::peer; 0 means no end has been seen. The values for
// closed and lost lead NL_RECEIVE to different results.
constexpr uint8_t kPeerClosed = 0xFE, kPeerAborted = 0x20, kPeerLost = 0xED;

// A listening endpoint posts six data blocks and three request blocks on its slot; a connection
// being accepted posts five data blocks on its own socket.
constexpr int kListenDataBlocks = 6;
constexpr int kRequestBlocks = 3;
constexpr int kConnectionBlocks = 5;
constexpr uint8_t kRetryCount = 20;
constexpr uint8_t kWatchdogOff = 0;
constexpr size_t kSpxStateEstablished = 3;

// IPX keeps the address of the ecb while a block is posted, so a block must not move. The pool
// therefore holds pointers, and growing it leaves the blocks where they are.
struct Block {
  nw::ECB ecb;
  uint8_t header[kHeaderBytes] = {};
  uint8_t data[NLD_kPacketBytes] = {};
  // Fixed when the block is created: a block with a data fragment is reused as such, and a
  // header-only block likewise.
  bool data_block = false;
  bool taken = false;
};

// Completed blocks, linked through their link field; appended at interrupt time.
struct Queue {
  nw::ECB* head = nullptr;
  nw::ECB* tail = nullptr;
  bool Empty() const { return head == nullptr; }
};

struct Endpoint {
  uint16_t conn = 0;
  // The low byte goes out first: wire bytes 12h 34h are held as 3412h. Code that copies a socket
  // into a header or reads one from an address keeps to this order.
  uint16_t socket = 0;              // wire bytes in memory order
  uint8_t remote[12] = {};
  Queue received;                   // data of the connection
  Queue listen_data;                // packets that came to the listening socket
  Queue requests;                   // connection requests
  // The next byte to hand out from the first block of received; the count still unread is kept in
  // that block's workspace.
  const uint8_t* read_pos = nullptr;
  uint16_t state = 0;
  uint8_t slot = 0;
  uint8_t peer = 0;
  bool busy = false;                // a call is inside send, receive or accept
  // Freeing the row sets this to 0 and the next opening gives a new number, so a wait notices a
  // close even when the row has been opened again since.
  uint32_t serial = 0;              // which opening this is: a wait sees its endpoint closed
};

// A listening socket belongs to the slot and not to an endpoint, which lets it outlive an accept:
// the next listener takes over the slot's index.
struct Slot {
  uint16_t socket = 0;
  bool open = false;
};

struct Library {
  bool initialised = false;
  int32_t detail = 0;
  uint8_t own[10] = {};
  Endpoint endpoints[NLD_kEndpoints];
  Slot slots[NLD_kListenSlots];
  std::vector<std::unique_ptr<Block>> pool;
  NLD_tYield yield = nullptr;
  uint32_t openings = 0;
};

// One library per program on each machine.
thread_local Library t_lib;
Library& L() { return t_lib; }

// --- Queues -----------------------------------------------------------------------------------

void Append(Queue& q, nw::ECB* b) {
  // Both callers are event routines, so the queue is changed here without disabling interrupts;
  // code outside interrupt time would have to disable them first.
  b->linkAddress = nullptr;
  if (q.tail) {
    q.tail->linkAddress = b;
  } else {
    q.head = b;
  }
  q.tail = b;
}

nw::ECB* Take(Queue& q) {
  // An event routine could append between the reading of head and the clearing of tail; its block
  // would then hang on one already removed and be lost.
  sys::_disable();
  nw::ECB* b = q.head;
  if (b) {
    q.head = b->linkAddress;
    if (!q.head) q.tail = nullptr;
    b->linkAddress = nullptr;
  }
  sys::_enable();
  return b;
}

// --- Blocks -----------------------------------------------------------------------------------

uint8_t* Header(nw::ECB* b) { return static_cast<uint8_t*>(b->fragmentDescriptor[0].address); }

uint16_t HeaderLength(const uint8_t* h) {
  // High byte first: 02h 40h reads as 576.
  return static_cast<uint16_t>((h[kOffLength] << 8) | h[kOffLength + 1]);
}
void SetHeaderLength(uint8_t* h, size_t v) {
  h[kOffLength] = static_cast<uint8_t>(v >> 8);
  h[kOffLength + 1] = static_cast<uint8_t>(v);
}

Block* TakeBlock(bool data) {
  Library& g = L();
  // A released block of the wanted kind is reused before a new one is made. Spare blocks of the
  // other kind do not help, yet they count towards NLD_kMaxBlocks, and null tells the caller that
  // the limit is reached.
  for (auto& b : g.pool) {
    if (!b->taken && b->data_block == data) {
      b->taken = true;
      // Clears the old routine, link and workspace, so nothing of the block's last use shows in
      // the next.
      b->ecb = nw::ECB{};
      std::memset(b->header, 0, sizeof b->header);
      return b.get();
    }
  }
  if (g.pool.size() >= static_cast<size_t>(NLD_kMaxBlocks)) return nullptr;
  g.pool.push_back(std::make_unique<Block>());
  Block* b = g.pool.back().get();
  b->data_block = data;
  b->taken = true;
  return b;
}

Block* Owner(const nw::ECB* e) {
  for (auto& b : L().pool) {
    if (&b->ecb == e) return b.get();
  }
  return nullptr;
}

// Takes a block back; one still pending is cancelled first, without its routine.
void Release(nw::ECB* e) {
  if (!e) return;
  Block* b = Owner(e);
  // A second release of the same block does nothing. Closing relies on this, since a block may be
  // reached both through a queue and through its socket.
  if (!b || !b->taken) return;
  if (e->inUseFlag != 0) {
    // Cleared before the cancel, so the routine cannot queue a block that is about to count as
    // free.
    e->ESRAddress = nullptr;
    api::IPXCancelEvent(e);
  }
  b->taken = false;
}

void Shape(Block* b, uint16_t socket, nw::EsrFn routine) {
  // The socket also serves later to find the block: ReleaseSocketBlocks and the event routines go
  // by it.
  b->ecb.socketNumber = socket;
  b->ecb.ESRAddress = routine;
  b->ecb.fragmentDescriptor[0] = {b->header, static_cast<uint16_t>(kHeaderBytes)};
  if (b->data_block) {
    b->ecb.fragmentCount = 2;
    // Restores the block's own buffer, which a send may have replaced with the caller's memory or
    // shortened.
    b->ecb.fragmentDescriptor[1] = {b->data, NLD_kPacketBytes};
  } else {
    b->ecb.fragmentCount = 1;
  }
}

// The header and immediate address of a block that goes out to `remote` from `socket`.
void AddressFor(Block* b, const uint8_t* remote, uint16_t socket) {
  uint8_t* h = b->header;
  h[kOffPacketType] = kPacketTypeSpx;
  std::memcpy(h + kOffDest, remote, 12);
  // The library's own address is network and node, 10 bytes; the socket differs by endpoint or
  // slot and is added behind it, low byte first.
  std::memcpy(h + kOffSource, L().own, 10);
  h[kOffSource + 10] = static_cast<uint8_t>(socket);
  h[kOffSource + 11] = static_cast<uint8_t>(socket >> 8);
  int transport = 0;
  api::IPXGetLocalTarget(remote, b->ecb.immediateAddress, &transport);
}

// --- Waiting ----------------------------------------------------------------------------------

void Pause() {
  // The yield may run another task, which may close the endpoint being waited on. Loops around
  // this call have to test for that before they touch the endpoint's blocks again.
  api::IPXRelinquishControl();
  sys::InterruptWindow();
  if (L().yield) L().yield();
}

// Seconds of the day on the DOS clock.
uint32_t DosSeconds() {
  dos::Regs r;
  // DOS function 2Ch returns hours in CH, minutes in CL and seconds in DH; 01:02:03 gives 3723.
  r.ax = 0x2C00;
  dos::ThisPc()->Int(0x21, r);
  return r.ch() * 3600u + r.cl() * 60u + r.dh();
}

struct Deadline {
  // With a start at 86390 and the clock now at 20, (20 + 86400 - 86390) % 86400 gives 30 seconds
  // passed.
  uint32_t start = DosSeconds();
  // Passed midnight counts on.
  bool Passed() const { return (DosSeconds() + 86400u - start) % 86400u >= NLD_kHandshakeSeconds; }
};

uint8_t ConnectionState(uint16_t conn) {
  uint8_t info[44] = {};
  // A connection the driver cannot report on gives 0, which the callers treat as not established.
  if (api::SPXGetConnectionStatus(conn, info) != 0) return 0;
  return info[0];
}

// --- Event routines (interrupt time: queue the block, nothing else) -----------------------------

Endpoint* BySocket(uint16_t socket) {
  for (Endpoint& e : L().endpoints) {
    if (e.state != 0 && e.socket == socket) return &e;
  }
  return nullptr;
}

Endpoint* ListenerOf(uint16_t socket) {
  Library& g = L();
  for (Endpoint& e : g.endpoints) {
    // The listening bit is tested first because the slot index is 0 in endpoints that do not
    // listen. When endpoints share a slot, the first in the table gets the packet.
    if ((e.state & kListening) && g.slots[e.slot].open && g.slots[e.slot].socket == socket) return &e;
  }
  return nullptr;
}

// A termination marks the endpoint (and is listened with again); a lost connection marks
// the endpoint of that connection; anything else is queued unread.
void Arrived(Endpoint* e, nw::ECB* b, Queue Endpoint::*queue) {
  Block* own = Owner(b);
  if (!own || !own->taken) return;
  // The workspace names the connection that failed, and the block that reports it may have been
  // posted for another one. The search therefore goes by connection number before falling back on
  // the endpoint of the socket.
  if (b->completionCode == nw::kEcbConnectionFailed) {
    for (Endpoint& x : L().endpoints) {
      if ((x.state & kConnected) && x.conn == nw::EcbWorkspaceWord(*b)) {
        x.peer = kPeerLost;
        x.state |= kError;
        api::SPXListenForSequencedPacket(b);
        return;
      }
    }
    if (e && (e->state & kConnected)) {
      e->peer = kPeerLost;
      e->state |= kError;
    }
    api::SPXListenForSequencedPacket(b);
    return;
  }
  if (!e) return;
  // The termination itself is not queued, it only sets peer. Data that came before it stays in the
  // queue, where NL_RECEIVE finds it before it looks at peer.
  if (b->completionCode == 0 && Header(b)[kOffDatastream] == kTerminate) {
    const bool aborted = (Header(b)[kOffControl] & kAbortBit) != 0;
    e->peer = aborted ? kPeerAborted : kPeerClosed;
    if (aborted) e->state |= kError;
    api::SPXListenForSequencedPacket(b);
    return;
  }
  // Workspace byte 0 tells NL_RECEIVE to start at the beginning of the data and take the length
  // from the header.
  nw::SetEcbWorkspaceByte(*b, 0, 1);   // unread
  Append(e->*queue, b);
}

void ConnectionReceiveRoutine(nw::ECB* b) { Arrived(BySocket(b->socketNumber), b, &Endpoint::received); }
void ListenDataRoutine(nw::ECB* b) { Arrived(ListenerOf(b->socketNumber), b, &Endpoint::listen_data); }

void RequestRoutine(nw::ECB* b) {
  Block* own = Owner(b);
  if (!own || !own->taken) return;
  if (Endpoint* e = ListenerOf(b->socketNumber)) {
    // Requests that completed with an error are queued too; NL_ACCEPT reads the code and reports
    // it.
    Append(e->requests, b);
  } else {
    api::SPXListenForConnection(kRetryCount, kWatchdogOff, b);
  }
}

// --- Checks -----------------------------------------------------------------------------------

NL_tResult Begin() {
  // The detail belongs to the latest call, so it is cleared at the start. NL_GETERROR does not
  // come through here, or it would wipe what it is asked for.
  L().detail = 0;
  return L().initialised ? NL_kOk : NL_kNotInitialized;
}

NL_tResult Check(NL_tConnId id) {
  if (const NL_tResult r = Begin(); r != 0) return r;
  // Covers the range of the id alone; whether the row is open is left to the calling function.
  return id >= 0 && id < NLD_kEndpoints ? NL_kOk : NL_kBadConnId;
}

Endpoint& Row(NL_tConnId id) { return L().endpoints[id]; }

// Every block of `socket` back to the pools; cancelled when pending.
void ReleaseSocketBlocks(uint16_t socket) {
  for (auto& b : L().pool) {
    if (b->taken && b->ecb.socketNumber == socket) Release(&b->ecb);
  }
}

void DropQueue(Queue& q) {
  while (nw::ECB* b = Take(q)) Release(b);
}

void FreeEndpoint(Endpoint& e) {
  // The socket is closed before its blocks are released, and the row is wiped last. That sets
  // state and serial to 0, which is how a waiting call learns of the close.
  if (e.socket != 0) {
    api::IPXCloseSocket(e.socket);
    ReleaseSocketBlocks(e.socket);
  }
  e = Endpoint{};
}

// Closes a listening endpoint's slot and its blocks.
void CloseListening(Endpoint& e) {
  Slot& s = L().slots[e.slot];
  DropQueue(e.requests);
  DropQueue(e.listen_data);
  if (s.open) {
    api::IPXCloseSocket(s.socket);
    ReleaseSocketBlocks(s.socket);
  }
  s = Slot{};
}

bool PostListen(uint16_t socket, bool data, nw::EsrFn routine) {
  Block* b = TakeBlock(data);
  // False means that the pool is exhausted and nothing was posted for this call.
  if (!b) return false;
  Shape(b, socket, routine);
  if (data) {
    api::SPXListenForSequencedPacket(&b->ecb);
  } else {
    api::SPXListenForConnection(kRetryCount, kWatchdogOff, &b->ecb);
  }
  return true;
}

// Ends a connection: a termination block (with the abort bit for an abort) while the
// connection stands; an abort without a block goes at once. 0, or the failing code.
NL_tResult EndConnection(Endpoint& e, bool abort) {
  // The other side has already ended the connection or it is lost, so there is nobody to send a
  // termination to.
  if (e.peer != 0) return NL_kOk;
  Block* c = TakeBlock(false);
  if (!c) {
    if (abort) {
      api::SPXAbortConnection(e.conn);
      return NL_kOk;
    }
    // A plain close gives up here with the connection untouched; CloseOrAbort then keeps the
    // endpoint, and the close can be tried again.
    return NLD_kNoBlocks;
  }
  Shape(c, e.socket, nullptr);
  AddressFor(c, e.remote, e.socket);
  SetHeaderLength(c->header, kHeaderBytes);
  c->header[kOffDatastream] = kTerminate;
  c->header[kOffControl] = abort ? kAbortBit : 0;
  NL_tResult r = NL_kOk;
  if (ConnectionState(e.conn) == kSpxStateEstablished) {
    api::SPXTerminateConnection(e.conn, &c->ecb);
    // This wait leaves out the yield hook, so no other task is let in while the endpoint is half
    // closed.
    while (c->ecb.inUseFlag != 0) {
      api::IPXRelinquishControl();
      sys::InterruptWindow();
    }
    const uint8_t code = c->ecb.completionCode;
    // Codes that say the connection is already gone count as success, since that is what the close
    // wanted. An abort reports no failure of the termination.
    if (!abort && code != 0 && code != nw::kEcbConnectionEnded && code != nw::kEcbConnectionFailed &&
        code != nw::kEcbInvalidConnection) {
      L().detail = code;
      r = NL_kTerminateFailed;
    }
  } else if (abort) {
    api::SPXAbortConnection(e.conn);
  }
  Release(&c->ecb);
  return r;
}

NL_tResult CloseOrAbort(NL_tConnId id, bool abort) {
  if (const NL_tResult r = Check(id); r != 0) return r;
  Endpoint& e = Row(id);
  // A call waiting on the endpoint (another task's) sees it closed and ends.
  if (e.state == 0) return NL_kBadState;
  NL_tResult r = NL_kOk;
  if (e.state & kListening) {
    CloseListening(e);
  } else if (e.state & kConnected) {
    r = EndConnection(e, abort);
    if (r == NLD_kNoBlocks) return r;
  }
  // Freed even when the termination failed: the caller gets the code, but the id is no longer
  // open.
  FreeEndpoint(e);
  return r;
}

// Marks an endpoint inside a call; a second caller is refused with 533 meanwhile.
struct BusyGuard {
  Endpoint& e;
  uint32_t serial;
  explicit BusyGuard(Endpoint& x) : e(x), serial(x.serial) { e.busy = true; }
  ~BusyGuard() {
    // If the row was closed and opened again during the call, busy belongs to the new opening and
    // must not be cleared.
    if (e.serial == serial) e.busy = false;
  }
  bool Closed() const { return e.serial != serial; }
};

}  // namespace

void NLD_SetYield(NLD_tYield yield) { L().yield = yield; }

int NLD_BlocksInUse() {
  int n = 0;
  for (auto& b : L().pool) n += b->taken;
  return n;
}

// --- Start and end ----------------------------------------------------------------------------

NL_tResult NL_INIT(NL_tInitInfo* info) {
  Library& g = L();
  g.detail = 0;
  if (info) {
    info->first = -1;
    info->address_length = 12;
  }
  // The fields of info are filled before this, so a second start is refused but still gets them.
  if (g.initialised) return NL_kAlreadyInitialized;
  uint8_t major = 0, minor = 0;
  uint16_t max_conn = 0, avail = 0;
  // FFh is the answer that SPX is installed; anything else leaves the library unstarted.
  if (api::SPXInitialize(&major, &minor, &max_conn, &avail) != 0xFF) return NLD_kNoSpx;
  api::IPXGetInternetworkAddress(g.own);
  for (Endpoint& e : g.endpoints) e = Endpoint{};
  for (Slot& s : g.slots) s = Slot{};
  g.initialised = true;
  return NL_kOk;
}

// Ends every endpoint (aborting its connection) and the library's start.
NL_tResult NL_RESET() {
  Library& g = L();
  if (!g.initialised) return NL_kOk;
  for (int i = 0; i < NLD_kEndpoints; ++i) {
    if (g.endpoints[i].state != 0) {
      g.endpoints[i].busy = false;
      CloseOrAbort(static_cast<NL_tConnId>(i), true);
    }
  }
  // Released blocks are given back to memory; one still taken stays, because its address may be in
  // use.
  g.pool.erase(std::remove_if(g.pool.begin(), g.pool.end(), [](const auto& b) { return !b->taken; }),
               g.pool.end());
  g.initialised = false;
  return NL_kOk;
}

// The DOS library has no interface versions and no parameters: every caller is served.
NL_tResult NL_VERSION(uint16_t, uint16_t) { return NL_kOk; }
NL_tResult NL_CONFIG(NL_tConfigPairs) { return NL_kOk; }

NL_tResult NL_GETERROR(int32_t* detail) {
  if (!L().initialised) return NL_kNotInitialized;
  if (detail) *detail = L().detail;
  return NL_kOk;
}
NL_tResult NL_SETERROR(int32_t value) {
  if (!L().initialised) return NL_kNotInitialized;
  L().detail = value;
  return NL_kOk;
}
NL_tResult NL_ESTR(uint16_t, char* buffer, uint16_t size) {
  // The caller gets an empty string it can print although there is no text to give.
  if (buffer && size) buffer[0] = '\0';
  return NL_kNotLoaded;
}

// --- Endpoints --------------------------------------------------------------------------------

NL_tResult NL_OPEN(NL_tConnId* id) {
  if (const NL_tResult r = Begin(); r != 0) return r;
  if (!id) return NL_kBadArgument;
  Library& g = L();
  for (int i = 0; i < NLD_kEndpoints; ++i) {
    Endpoint& e = g.endpoints[i];
    if (e.state != 0) continue;
    uint16_t socket = 0;
    // Asking with socket 0 lets IPX choose a free one. A failure leaves the row at state 0, free
    // for the next try.
    if (const int r = api::IPXOpenSocket(&socket, 0); r != 0) {
      g.detail = r;
      return NL_kSocketFailed;
    }
    e = Endpoint{};
    e.socket = socket;
    e.state = kOpen;
    e.serial = ++g.openings;
    *id = static_cast<NL_tConnId>(i);
    return NL_kOk;
  }
  return NL_kNoConnIds;
}

NL_tResult NL_CLOSE(NL_tConnId id) { return CloseOrAbort(id, false); }
NL_tResult NL_ABORT(NL_tConnId id) { return CloseOrAbort(id, true); }

NL_tResult NL_GETADDR(uint8_t* address, uint16_t* length) {
  if (const NL_tResult r = Begin(); r != 0) return r;
  if (!address || !length) return NL_kBadArgument;
  if (*length < 12) return NL_kBufferTooShort;
  std::memcpy(address, "UNSPECIFIED", 12);
  *length = 12;
  return NL_kOk;
}

NL_tResult NL_STATUS(NL_tConnId id, NL_tStatus* status) {
  if (const NL_tResult r = Check(id); r != 0) return r;
  const Endpoint& e = Row(id);
  if (e.state == 0) return NL_kBadState;
  if (!status) return NL_kBadArgument;
  const bool connected = (e.state & kConnected) != 0, listening = (e.state & kListening) != 0;
  status->word[0] = connected;
  status->word[1] = listening;
  // On a connection an ending counts as well as data, since NL_RECEIVE would return at once with
  // it; on a listener it means a request is waiting for NL_ACCEPT.
  status->word[2] = connected ? (!e.received.Empty() || e.peer != 0) : listening && !e.requests.Empty();
  status->word[3] = (e.state & kError) != 0;
  return NL_kOk;
}

NL_tResult NL_LISTEN(const uint8_t* address, const uint16_t*, NL_tConnId id) {
  if (const NL_tResult r = Check(id); r != 0) return r;
  Library& g = L();
  Endpoint& e = Row(id);
  // An endpoint that already listens, is connected or carries kError is refused.
  if (e.state != kOpen) return NL_kBadState;
  if (!address) return NL_kBadArgument;
  // Read in the same low-byte-first order as the slots hold, so it compares directly with them.
  const auto socket = static_cast<uint16_t>(address[10] | (address[11] << 8));
  if (socket == 0) return NL_kBadArgument;
  int slot = -1;
  for (int i = 0; i < NLD_kListenSlots && slot < 0; ++i) {
    if (g.slots[i].open && g.slots[i].socket == socket) slot = i;
  }
  bool fresh = false;
  // Runs only when no open slot has this socket, and takes the first free one.
  for (int i = 0; i < NLD_kListenSlots && slot < 0; ++i) {
    if (!g.slots[i].open) {
      uint16_t s = socket;
      if (const int r = api::IPXOpenSocket(&s, 0); r != 0) {
        g.detail = r;
        return NL_kSocketFailed;
      }
      g.slots[i] = Slot{socket, true};
      slot = i;
      fresh = true;
    }
  }
  if (slot < 0) return NLD_kNoSlot;
  e.slot = static_cast<uint8_t>(slot);
  // Set before the blocks are posted: a request may complete at once, and ListenerOf has to find
  // this endpoint by then.
  e.state = kOpen | kListening;
  bool ok = true;
  for (int i = 0; ok && i < kListenDataBlocks; ++i) ok = PostListen(socket, true, &ListenDataRoutine);
  for (int i = 0; ok && i < kRequestBlocks; ++i) ok = PostListen(socket, false, &RequestRoutine);
  if (!ok) {
    ReleaseSocketBlocks(socket);
    if (fresh) {
      api::IPXCloseSocket(socket);
      g.slots[slot] = Slot{};
    }
    e.state = kOpen;
    return NLD_kNoBlocks;
  }
  return NL_kOk;
}

// --- Accept -----------------------------------------------------------------------------------

NL_tResult NL_ACCEPT(NL_tConnId listener, NL_tConnId fresh, uint8_t* address, uint16_t* length) {
  if (const NL_tResult r = Check(listener); r != 0) return r;
  if (fresh < 0 || fresh >= NLD_kEndpoints) return NL_kBadConnId;
  Library& g = L();
  Endpoint& l = Row(listener);
  Endpoint& f = Row(fresh);
  if (l.state != (kOpen | kListening) || f.state != kOpen || l.busy || f.busy || listener == fresh) {
    return NL_kBadState;
  }
  if (address && (!length || *length != 12)) return NL_kBadArgument;
  // Both endpoints are marked before the first wait, so another task cannot use either in a second
  // accept meanwhile.
  BusyGuard busy_l(l), busy_f(f);
  const Deadline deadline;
  const uint16_t slot_socket = g.slots[l.slot].socket;

  nw::ECB* request = nullptr;
  while (!(request = Take(l.requests))) {
    if (busy_l.Closed() || busy_f.Closed()) return NL_kBadState;
    if (deadline.Passed()) return NLD_kHandshakeTimeout;
    Pause();
  }
  auto repost_request = [&] {
    // The block is one of the slot's three request blocks. It goes back on the failing paths too,
    // or the slot would soon hear no more callers.
    request->ESRAddress = &RequestRoutine;
    api::SPXListenForConnection(kRetryCount, kWatchdogOff, request);
  };
  if (request->completionCode != 0) {
    g.detail = request->completionCode;
    repost_request();
    return NL_kListenFailed;
  }
  // A termination seen on the slot before this caller came was another caller's.
  l.peer = 0;
  // The workspace holds the connection number in bytes 0 and 1 and the caller's address in the 12
  // after it. Both are copied because posting the block again lets the next request overwrite
  // them.
  const uint16_t first = nw::EcbWorkspaceWord(*request);
  uint8_t caller[12];
  for (size_t i = 0; i < sizeof caller; ++i) caller[i] = nw::EcbWorkspaceByte(*request, 2 + i);

  std::vector<Block*> taken;
  Block* reconnect = nullptr;
  // True while a failure still has to abort the first connection; cleared once the caller has
  // ended it.
  bool first_open = true;
  // Undoes a half-finished accept and leaves the listener ready for the next one. Data already
  // queued for the second connection is dropped, and peer is cleared so that this caller's
  // termination is not taken for the next one's.
  auto fail = [&](NL_tResult r) {
    if (first_open) api::SPXAbortConnection(first);
    // A closed listener took its blocks with its sockets.
    if (busy_l.Closed()) return NL_kBadState;
    for (Block* b : taken) Release(&b->ecb);
    DropQueue(l.received);
    repost_request();
    l.peer = 0;
    return r;
  };
  // These and the reconnect block are posted before the caller learns the socket. It may connect
  // and send as soon as it has the number, and would otherwise find nothing listening.
  for (int i = 0; i < kConnectionBlocks; ++i) {
    Block* b = TakeBlock(true);
    if (!b) return fail(NLD_kNoBlocks);
    taken.push_back(b);
    Shape(b, l.socket, &ConnectionReceiveRoutine);
    api::SPXListenForSequencedPacket(&b->ecb);
  }
  reconnect = TakeBlock(false);
  if (!reconnect) return fail(NLD_kNoBlocks);
  taken.push_back(reconnect);
  // It has no routine: the loop further down polls inUseFlag and reads the caller from the
  // workspace.
  Shape(reconnect, l.socket, nullptr);
  api::SPXListenForConnection(kRetryCount, kWatchdogOff, &reconnect->ecb);

  // The socket message over the first connection.
  Block* m = TakeBlock(true);
  if (!m) return fail(NLD_kNoBlocks);
  taken.push_back(m);
  Shape(m, slot_socket, nullptr);
  AddressFor(m, caller, slot_socket);
  m->data[0] = static_cast<uint8_t>(l.socket);
  m->data[1] = static_cast<uint8_t>(l.socket >> 8);
  // The fragment is cut to the two socket bytes, and the header length becomes 42 + 2 = 44.
  m->ecb.fragmentDescriptor[1].size = 2;
  SetHeaderLength(m->header, kHeaderBytes + 2);
  m->header[kOffControl] = kEndOfMessage;
  api::SPXSendSequencedPacket(first, &m->ecb);
  while (m->ecb.inUseFlag != 0) {
    if (busy_l.Closed() || busy_f.Closed()) return fail(NL_kBadState);
    if (deadline.Passed()) return fail(NLD_kHandshakeTimeout);
    Pause();
  }
  if (m->ecb.completionCode != 0) {
    g.detail = m->ecb.completionCode == nw::kEcbConnectionFailed ? NLD_kDetailLost : m->ecb.completionCode;
    return fail(NL_kSendFailed);
  }

  // The caller ends the first connection.
  while (l.peer == 0 && ConnectionState(first) == kSpxStateEstablished) {
    if (busy_l.Closed() || busy_f.Closed()) return fail(NL_kBadState);
    if (deadline.Passed()) return fail(NLD_kHandshakeTimeout);
    Pause();
  }
  first_open = false;
  l.peer = 0;
  bool failed = false;
  // Whatever the caller sent on the first connection is discarded. A failure is remembered but not
  // acted on until the queue is empty, so that all the blocks are listening again.
  while (nw::ECB* b = Take(l.listen_data)) {
    failed = failed || b->completionCode != 0;
    api::SPXListenForSequencedPacket(b);
  }
  if (failed) return fail(NL_kReceiveFailed);

  // The second connection, from the first caller's address only.
  uint16_t conn = 0;
  for (;;) {
    while (reconnect->ecb.inUseFlag != 0) {
      if (busy_l.Closed() || busy_f.Closed()) return fail(NL_kBadState);
      if (deadline.Passed()) return fail(NLD_kHandshakeTimeout);
      Pause();
    }
    if (reconnect->ecb.completionCode != 0) {
      g.detail = reconnect->ecb.completionCode;
      return fail(NL_kListenFailed);
    }
    conn = nw::EcbWorkspaceWord(reconnect->ecb);
    bool same = true;
    // All 12 bytes count, the socket included: the second connection must come from the same
    // socket as the first.
    for (size_t i = 0; i < sizeof caller; ++i) same = same && nw::EcbWorkspaceByte(reconnect->ecb, 2 + i) == caller[i];
    if (same) break;
    // A stranger is cut off, its queued data thrown away and the block posted again. The deadline
    // runs on, so a row of strangers cannot stretch the wait.
    api::SPXAbortConnection(conn);
    while (nw::ECB* b = Take(l.received)) api::SPXListenForSequencedPacket(b);
    api::SPXListenForConnection(kRetryCount, kWatchdogOff, &reconnect->ecb);
  }

  // The listening endpoint carries the connection; the fresh one listens on the slot.
  Release(&reconnect->ecb);
  Release(&m->ecb);
  l.conn = conn;
  std::memcpy(l.remote, caller, sizeof caller);
  l.peer = 0;
  l.read_pos = nullptr;
  f.slot = l.slot;
  // An event routine must not see the exchange half done: with both or neither of them listening,
  // a new request could be queued on the wrong endpoint or find none. The old queues are emptied
  // because their blocks now belong to f.
  sys::_disable();
  f.requests = l.requests;
  f.listen_data = l.listen_data;
  l.requests = Queue{};
  l.listen_data = Queue{};
  f.state = kOpen | kListening;
  l.state = kOpen | kConnected;
  sys::_enable();
  // Posted after the exchange, so a request that comes at once is queued on the new listener.
  repost_request();
  if (address) {
    std::memcpy(address, caller, sizeof caller);
    *length = sizeof caller;
  }
  return NL_kOk;
}

// --- Messages ---------------------------------------------------------------------------------

namespace {

NL_tResult CheckConnected(NL_tConnId id) {
  if (const NL_tResult r = Check(id); r != 0) return r;
  const Endpoint& e = Row(id);
  // One call at a time may use a connection; a second gets a bad state instead of mixing its
  // packets with the first one's.
  if (!(e.state & kConnected) || e.busy) return NL_kBadState;
  return NL_kOk;
}

}  // namespace

NL_tResult NL_SEND(NL_tConnId id, const void* buffer, uint16_t length) {
  if (const NL_tResult r = CheckConnected(id); r != 0) return r;
  Library& g = L();
  Endpoint& e = Row(id);
  if (!buffer && length) return NL_kBadArgument;
  if (e.peer == kPeerAborted) {
    g.detail = NLD_kDetailAborted;
    return NL_kClosed;
  }
  BusyGuard busy(e);
  Block* d = TakeBlock(true);
  if (!d) return NLD_kNoBlocks;
  const auto* next = static_cast<const uint8_t*>(buffer);
  uint32_t left = length;
  for (;;) {
    // A length of 0 still sends one empty packet, which carries the message's end. Exactly
    // NLD_kPacketBytes goes as one packet; one byte more gives a full packet without the flag and
    // then a packet of 1 byte.
    const bool last = left < NLD_kPacketBytes + 1u;
    const auto n = static_cast<uint16_t>(last ? left : NLD_kPacketBytes);
    Shape(d, e.socket, nullptr);
    AddressFor(d, e.remote, e.socket);
    // Points straight into the caller's memory instead of copying. That works because the function
    // waits for the packet before it moves on or returns.
    d->ecb.fragmentDescriptor[1] = {const_cast<uint8_t*>(next), n};
    SetHeaderLength(d->header, kHeaderBytes + n);
    d->header[kOffControl] = last ? kEndOfMessage : 0;
    d->header[kOffDatastream] = 0;
    // Asked again before each packet, since the connection may end in the middle of a long
    // message.
    if (ConnectionState(e.conn) != kSpxStateEstablished) {
      e.state |= kError;
      Release(&d->ecb);
      return NL_kClosed;
    }
    api::SPXSendSequencedPacket(e.conn, &d->ecb);
    while (!busy.Closed() && d->ecb.inUseFlag != 0 && e.peer != kPeerLost) Pause();
    if (busy.Closed()) {
      // Closed meanwhile: the close took the block back with the socket.
      g.detail = NLD_kDetailLost;
      return NL_kSendFailed;
    }
    // Still in use here means the wait ended because the connection was lost; Release then cancels
    // the block.
    if (d->ecb.inUseFlag != 0 || d->ecb.completionCode == nw::kEcbConnectionFailed) {
      g.detail = NLD_kDetailLost;
      e.state |= kError;
      Release(&d->ecb);
      return NL_kSendFailed;
    }
    if (d->ecb.completionCode != 0) {
      g.detail = d->ecb.completionCode;
      e.state |= kError;
      Release(&d->ecb);
      return NL_kSendFailed;
    }
    next += n;
    left -= n;
    if (last) {
      Release(&d->ecb);
      return NL_kOk;
    }
  }
}

NL_tResult NL_RECEIVE(NL_tConnId id, void* buffer, uint16_t size, uint16_t* received) {
  if (const NL_tResult r = CheckConnected(id); r != 0) return r;
  Library& g = L();
  Endpoint& e = Row(id);
  if (!buffer || !received) return NL_kBadArgument;
  *received = 0;
  BusyGuard busy(e);
  auto* out = static_cast<uint8_t*>(buffer);
  uint16_t room = size;
  // With a size of 0 the loop is skipped, and the call answers NL_kMoreData without waiting for
  // anything.
  while (room > 0) {
    nw::ECB* b = nullptr;
    for (;;) {
      if (busy.Closed()) {
        g.detail = NLD_kDetailLost;
        return NL_kReceiveFailed;
      }
      // Looked at but left in the queue, as it may be read only in part. It comes before the tests
      // of peer so that data which arrived ahead of the end is still delivered.
      if ((b = e.received.head) != nullptr) break;
      if (e.peer == kPeerAborted) {
        g.detail = NLD_kDetailAborted;
        return NL_kClosed;
      }
      if (e.peer == kPeerLost) {
        g.detail = NLD_kDetailLost;
        return NL_kReceiveFailed;
      }
      if (e.peer == kPeerClosed) {
        g.detail = NLD_kDetailTerminated;
        return NL_kClosed;
      }
      if (ConnectionState(e.conn) != kSpxStateEstablished) {
        e.state |= kError;
        return NL_kClosed;
      }
      Pause();
    }
    if (b->completionCode != 0) {
      g.detail = b->completionCode;
      return NL_kReceiveFailed;
    }
    const uint8_t* h = Header(b);
    const auto* data = static_cast<const uint8_t*>(b->fragmentDescriptor[1].address);
    uint16_t unread;
    if (nw::EcbWorkspaceByte(*b, 0) != 0) {
      nw::SetEcbWorkspaceByte(*b, 0, 0);
      e.read_pos = data;
      // The length is the peer's word: never more than the block holds.
      unread = static_cast<uint16_t>(std::clamp<int>(HeaderLength(h) - static_cast<int>(kHeaderBytes), 0, NLD_kPacketBytes));
    } else {
      // What an earlier call left over, low byte first; read_pos still points to where it stopped.
      unread = static_cast<uint16_t>(nw::EcbWorkspaceByte(*b, 2) | (nw::EcbWorkspaceByte(*b, 3) << 8));
    }
    // With 300 bytes unread and room for 100, 100 are copied, 200 is stored as C8h 00h, and the
    // block stays first in the queue for the next call.
    if (room < unread) {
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
    // Read before the block is posted again, because the next packet may overwrite its header.
    const bool end = (h[kOffControl] & kEndOfMessage) != 0;
    Take(e.received);
    api::SPXListenForSequencedPacket(b);
    if (end) return NL_kOk;
  }
  // The buffer filled up exactly at the end of a packet that did not end the message. Had that
  // packet carried the flag, the loop would have returned NL_kOk.
  return NL_kMoreData;
}

// --- What a DOS pump does not offer ---------------------------------------------------------------

NL_tResult NL_SELECT(const NL_tConnId*, uint16_t, uint16_t, uint16_t*) { return NL_kNotLoaded; }
// The calls in this group answer at once, without checking for NL_INIT and without clearing the
// stored detail.
NL_tResult _NL_WIN3_SETHANDLE_(NL_tConnId, const NL_tArrivalNotify*, const NL_tTimeoutNotify*) {
  return NL_kNotLoaded;
}
NL_tResult NL_FIND(const char*, uint8_t*, uint16_t*) { return NL_kNotLoaded; }
NL_tResult NL_REGISTER(const char*, uint8_t*, uint16_t*, NL_tConnId) { return NL_kNotLoaded; }
NL_tResult NL_ADDNAME(const char*, uint8_t*, uint16_t*) { return NL_kNotLoaded; }
// Connections can be accepted here but not placed, so an endpoint becomes connected through
// NL_ACCEPT alone.
NL_tResult NL_CONNECT(const uint8_t*, uint16_t, NL_tConnId) { return NL_kNotLoaded; }
NL_tResult NL_CALL(NL_tConnId, const void*, uint16_t, void*, uint16_t, uint16_t*) { return NL_kNotLoaded; }
NL_tResult NL_ONESHOT(const uint8_t*, uint16_t, const void*, uint16_t, void*, uint16_t, uint16_t*) {
  return NL_kNotLoaded;
}

KV_PROGRAM_END
