// Endpoints, the two request pools, the completion queues and the receive routine.
#include <algorithm>
#include <iterator>
#include <vector>

#include "netlib/nltrans/internal.h"
#include "platform/win16/kernel.h"
#include "platform/win16/user.h"

KV_PROGRAM_BEGIN
namespace nlw {

void ResetPools(int n, int a, int l) {
  Library& g = L();
  g.endpoints.assign(static_cast<size_t>(n), Endpoint{});
  g.data_pool.assign(static_cast<size_t>(a * n + 2), DataBlock{});
  g.data_taken.assign(g.data_pool.size(), 0);
  g.data_release.assign(g.data_pool.size(), 0);
  g.ctl_pool.assign(static_cast<size_t>(4 * l + 2), CtlBlock{});
  g.ctl_taken.assign(g.ctl_pool.size(), 0);
  g.ctl_release.assign(g.ctl_pool.size(), 0);
  g.names.assign(static_cast<size_t>(l), NameEntry{});
  for (DataBlock& b : g.data_pool) {
    b.ecb.fragmentCount = 2;
    b.ecb.fragmentDescriptor[0] = {b.header, kSpxHeaderBytes};
    b.ecb.fragmentDescriptor[1] = {b.data, kDataBytes};
  }
  for (CtlBlock& b : g.ctl_pool) {
    b.ecb.fragmentCount = 1;
    b.ecb.fragmentDescriptor[0] = {b.header, kSpxHeaderBytes};
  }
}

void ClearPools() {
  Library& g = L();
  g.endpoints.clear();
  g.data_pool.clear();
  g.data_taken.clear();
  g.data_release.clear();
  g.ctl_pool.clear();
  g.ctl_taken.clear();
  g.ctl_release.clear();
  g.names.clear();
}

bool AnyEndpointInUse() {
  for (const Endpoint& e : L().endpoints) {
    if (e.state != 0) return true;
  }
  return false;
}

// --- Queues (appended at interrupt time, read by tasks) ----------------------------------------------

void QueueAppend(Queue& q, nw::ECB* b) {
  b->linkAddress = nullptr;
  const int reading = q.selector & 1;
  int list = reading;
  if (!(q.selector & 0x80) && (q.busy || q.head[reading ^ 1])) list = reading ^ 1;
  nw::ECB** p = &q.head[list];
  while (*p) p = &(*p)->linkAddress;
  *p = b;
}

nw::ECB* QueuePeek(Queue& q) {
  if (!q.head[q.selector & 1]) q.selector ^= 1;
  return q.head[q.selector & 1];
}

nw::ECB* QueueRemove(Queue& q) {
  nw::ECB* b = QueuePeek(q);
  if (!b) return nullptr;
  q.busy = 1;
  q.head[q.selector & 1] = b->linkAddress;
  q.busy = 0;
  b->linkAddress = nullptr;
  return b;
}

bool QueueEmpty(const Queue& q) { return !q.head[0] && !q.head[1]; }

// --- Pools ----------------------------------------------------------------------------------------------

// Returns every release-pending block that the network no longer holds.
void FreeReadyBlocks() {
  Library& g = L();
  for (size_t i = 0; i < g.data_pool.size(); ++i) {
    if (g.data_release[i] && g.data_pool[i].ecb.inUseFlag == 0) g.data_taken[i] = g.data_release[i] = 0;
  }
  for (size_t i = 0; i < g.ctl_pool.size(); ++i) {
    if (g.ctl_release[i] && g.ctl_pool[i].ecb.inUseFlag == 0) g.ctl_taken[i] = g.ctl_release[i] = 0;
  }
}

namespace {

// The first free block of a pool, taken; nullptr when none is free.
template <class Block>
Block* TakeFrom(std::vector<Block>& pool, std::vector<uint8_t>& taken,
                std::vector<uint8_t>& release) {
  for (size_t i = 0; i < pool.size(); ++i) {
    if (taken[i] == 0) {
      taken[i] = 1;
      release[i] = 0;
      return &pool[i];
    }
  }
  return nullptr;
}

}  // namespace

DataBlock* TakeData() { return TakeFrom(L().data_pool, L().data_taken, L().data_release); }
CtlBlock* TakeCtl() { return TakeFrom(L().ctl_pool, L().ctl_taken, L().ctl_release); }

void ReleaseBlock(nw::ECB* b) {
  Library& g = L();
  for (size_t i = 0; i < g.data_pool.size(); ++i) {
    if (&g.data_pool[i].ecb == b) g.data_release[i] = 1;
  }
  for (size_t i = 0; i < g.ctl_pool.size(); ++i) {
    if (&g.ctl_pool[i].ecb == b) g.ctl_release[i] = 1;
  }
  FreeReadyBlocks();
}

// Closes `socket` with every block taken on it.
void CloseSocket(uint16_t socket) {
  Library& g = L();
  auto release = [&](nw::ECB& e, uint8_t& taken, uint8_t& pending) {
    if (!taken || e.socketNumber != socket) return;
    pending = 1;
    if (e.inUseFlag) g.nw.CancelEvent(g.ipx_task, &e);
  };
  for (size_t i = 0; i < g.data_pool.size(); ++i) release(g.data_pool[i].ecb, g.data_taken[i], g.data_release[i]);
  for (size_t i = 0; i < g.ctl_pool.size(); ++i) release(g.ctl_pool[i].ecb, g.ctl_taken[i], g.ctl_release[i]);
  FreeReadyBlocks();
  g.nw.CloseSocket(g.ipx_task, socket);
}

namespace {

void FreeRow(int id) {
  Library& g = L();
  Endpoint& e = g.endpoints[static_cast<size_t>(id)];
  const int slot = e.owner_slot;
  if (slot >= 0 && g.slots[static_cast<size_t>(slot)].open_count > 0) --g.slots[static_cast<size_t>(slot)].open_count;
  e = Endpoint{};
  ReturnQuota(slot);
}

// The end of every close: the own socket closed with its blocks, the row freed with its
// quota given back, and a listener's name released.
void CloseRow(int id) {
  const Endpoint& e = L().endpoints[static_cast<size_t>(id)];
  const bool listener = (e.state & kStateListening) != 0;
  const int name_row = e.name_index;
  CloseSocket(e.socket);
  FreeRow(id);
  if (listener) ReleaseName(name_row);
}

}  // namespace

void PrepareData(DataBlock* d, uint16_t socket, nw::EsrFn routine, uint16_t data_bytes) {
  d->ecb.socketNumber = socket;
  d->ecb.ESRAddress = routine;
  d->ecb.fragmentCount = 2;
  d->ecb.fragmentDescriptor[0] = {d->header, kSpxHeaderBytes};
  d->ecb.fragmentDescriptor[1] = {d->data, data_bytes};
}

CtlBlock* TakeCtlFor(uint16_t socket, nw::EsrFn routine) {
  CtlBlock* c = TakeCtl();
  if (!c) return nullptr;
  c->ecb.socketNumber = socket;
  c->ecb.ESRAddress = routine;
  c->ecb.fragmentCount = 1;
  c->ecb.fragmentDescriptor[0] = {c->header, kSpxHeaderBytes};
  std::fill(std::begin(c->header), std::end(c->header), uint8_t{0});
  c->header[3] = kSpxHeaderBytes;   // length, big-endian
  c->header[5] = 5;                 // packet type SPX
  return c;
}

// A control block for `e`'s own socket, header as SPX wants it for a request.
CtlBlock* PrepareCtl(const Endpoint& e) { return TakeCtlFor(e.socket, nullptr); }

bool ValidId(int id) { return id >= 0 && id < static_cast<int>(L().endpoints.size()); }

bool StillOpen(int id, uint32_t serial) {
  const Library& g = L();
  if (g.loader == 0 || !g.spx_started || g.stopping || !ValidId(id)) return false;
  const Endpoint& e = g.endpoints[static_cast<size_t>(id)];
  return (e.state & kStateInUse) && e.serial == serial;
}

bool CallerMayUse(const Endpoint& e) {
  return L().params[kAnyTask].value == 1 || e.owner == win::GetCurrentTask();
}

bool Pending(const Endpoint& e) {
  if (e.state & kStateConnected) return !QueueEmpty(e.recv) || e.mark != 0;
  if (e.state & kStateListening) return !QueueEmpty(e.conn);
  return false;
}

// Ends `e`'s connection with a terminate request and waits for it; the block's completion
// code, or -1 when no control block was free (the connection is then aborted).
int TerminateAndWait(Endpoint& e) {
  Library& g = L();
  CtlBlock* c = PrepareCtl(e);
  if (!c) {
    g.nw.AbortConnection(e.spx_conn);
    return -1;
  }
  g.nw.TerminateConnection(g.ipx_task, e.spx_conn, &c->ecb);
  while (c->ecb.inUseFlag != 0) g.nw.Relinquish();
  const int code = c->ecb.completionCode;
  ReleaseBlock(&c->ecb);
  return code;
}

void AbortEndpoint(int id) {
  Library& g = L();
  Endpoint& e = g.endpoints[static_cast<size_t>(id)];
  if (e.state == 0) return;
  if ((e.state & kStateConnected) && e.mark == 0) TerminateAndWait(e);
  CloseRow(id);
}

// --- The event service routines (interrupt time) --------------------------------------------------------

namespace {

constexpr size_t kDatastreamOffset = 31;   // SPX header: after connection control

// Posts the arrival message unless routines post none; a posted message disarms.
void NotifyArrival(Endpoint& e) {
  Library& g = L();
  if (g.params[kNoPost].value != 0 || e.arr_window == 0) return;
  if (win::PostMessage(e.arr_window, e.arr_msg, e.arr_wparam, e.arr_lparam)) {
    e.arr_armed = 0;
    e.to_deadline_ms = 0;
  }
}

Endpoint* BySocket(uint16_t socket) {
  for (Endpoint& e : L().endpoints) {
    if ((e.state & kStateInUse) && e.socket == socket) return &e;
  }
  return nullptr;
}

// The listener whose name row's socket is `socket`.
Endpoint* ListenerOf(uint16_t socket) {
  Library& g = L();
  for (Endpoint& e : g.endpoints) {
    if (e.state == (kStateInUse | kStateListening) && e.name_index < g.names.size() &&
        g.names[e.name_index].socket == socket) {
      return &e;
    }
  }
  return nullptr;
}

// A lost connection: marks the endpoint of the block's connection id; false when none.
bool MarkLost(const nw::ECB* b) {
  const uint16_t conn = nw::EcbWorkspaceWord(*b);
  for (Endpoint& e : L().endpoints) {
    if ((e.state & kStateInUse) && e.spx_conn == conn) {
      e.mark = 0xED;
      e.state |= kStateBroken;
      return true;
    }
  }
  return false;
}

void MarkTerminate(Endpoint& e, const nw::ECB* b) {
  const auto* header = static_cast<const uint8_t*>(b->fragmentDescriptor[0].address);
  if (b->completionCode == 0 && header && header[kDatastreamOffset] == 0xFE) e.mark = 0xFE;
}

}  // namespace

namespace {

// The receive and service routines after finding the block's endpoint: the peer's terminate
// marks it; a lost connection marks the endpoint of that connection (the block listens again
// when there is none, and nothing more happens); any other block is queued. The endpoint's
// arrival is then notified, a lost connection's too.
void PacketArrived(Endpoint& e, nw::ECB* b, Queue& queue, bool unread, nw::EsrFn routine) {
  Library& g = L();
  MarkTerminate(e, b);
  if (b->completionCode == nw::kEcbConnectionFailed) {
    const bool marked = MarkLost(b);
    // The listener's service blocks serve every handshake on its name's socket: one that
    // reported a lost first connection listens again, or each caller lost mid-handshake
    // would take one away until no termination could be seen any more.
    if (!marked || &queue == &e.service) {
      b->ESRAddress = routine;
      g.nw.ListenForSequencedPacket(g.ipx_task, b);
    }
    if (!marked) return;
  } else {
    if (unread) nw::SetEcbWorkspaceByte(*b, 0, 1);   // not yet read
    QueueAppend(queue, b);
  }
  NotifyArrival(e);
}

}  // namespace

void ReceiveRoutine(nw::ECB* b) {
  Endpoint* ep = BySocket(b->socketNumber);
  if (ep) PacketArrived(*ep, b, ep->recv, true, &ReceiveRoutine);
}

void ServiceRoutine(nw::ECB* b) {
  Endpoint* ep = ListenerOf(b->socketNumber);
  if (ep) PacketArrived(*ep, b, ep->service, false, &ServiceRoutine);
}

void ConnectRoutine(nw::ECB* b) {
  Library& g = L();
  Endpoint* ep = ListenerOf(b->socketNumber);
  if (!ep) return;
  if (b->completionCode == nw::kEcbConnectionFailed) {
    if (!MarkLost(b)) {
      b->ESRAddress = &ConnectRoutine;
      g.nw.ListenForConnection(g.ipx_task, 0, 0, b);
      return;
    }
  } else {
    QueueAppend(ep->conn, b);
  }
  NotifyArrival(*ep);
}

}  // namespace nlw

using namespace nlw;

namespace {

// The common checks of an operation on one connection id, in their order: the library, the
// id, the state (in use; not broken unless `broken_ok`), the owner.
NL_tResult Check(NL_tConnId id, bool owner_check = true, bool broken_ok = true) {
  Library& g = L();
  if (!ClearDetail() || !g.spx_started) return NL_kNotInitialized;
  if (!ValidId(id)) return NL_kBadConnId;
  const Endpoint& e = g.endpoints[static_cast<size_t>(id)];
  if (!(e.state & kStateInUse) || (!broken_ok && (e.state & kStateBroken))) return NL_kBadState;
  if (owner_check && !CallerMayUse(e)) return NL_kNotOwner;
  return NL_kOk;
}

}  // namespace

NL_tResult NL_OPEN(NL_tConnId* id) {
  Library& g = L();
  if (!ClearDetail() || !g.spx_started) return NL_kNotInitialized;
  const int slot = SlotForCaller(false);
  if (slot < 0) return NL_kNotInitialized;
  if (!id) return NL_kBadArgument;
  auto free_row = [&] {
    for (size_t i = 0; i < g.endpoints.size(); ++i) {
      if (g.endpoints[i].state == 0) return static_cast<int>(i);
    }
    return -1;
  };
  int row = free_row();
  if (row < 0) {
    if (ReclaimSlot() < 0) return NL_kNoConnIds;
    row = free_row();
    if (row < 0) return NL_kNoConnIds;
  }
  const int me = SlotForCaller(false);
  if (me < 0) return NL_kNotInitialized;
  if (!TakeQuota(me)) return NL_kNoConnIds;
  uint16_t socket = 0;
  const int r = g.nw.OpenSocket(g.ipx_task, &socket, 0xFF);
  if (r != 0) {
    RecordDetail(r);
    ReturnQuota(me);
    return NL_kSocketFailed;
  }
  Endpoint& e = g.endpoints[static_cast<size_t>(row)];
  e = Endpoint{};
  e.socket = socket;
  e.state = kStateInUse;
  e.arr_msg = NL_kArrivalMessage;
  e.arr_wparam = static_cast<uint16_t>(row);
  e.owner = win::GetCurrentTask();
  e.owner_slot = static_cast<int16_t>(me);
  e.serial = ++g.last_serial;
  ++g.slots[static_cast<size_t>(me)].open_count;
  *id = static_cast<NL_tConnId>(row);
  return NL_kOk;
}

NL_tResult NL_CLOSE(NL_tConnId id) {
  const NL_tResult r = Check(id, true, false);
  if (r != 0) return r;
  Library& g = L();
  Endpoint& e = g.endpoints[static_cast<size_t>(id)];
  NL_tResult result = NL_kOk;
  if ((e.state & kStateConnected) && e.mark == 0) {
    const int code = TerminateAndWait(e);
    if (code == -1) {
      result = NL_kNoMemory;
    } else if (code != 0 && code != nw::kEcbConnectionEnded &&
               code != nw::kEcbConnectionFailed && code != nw::kEcbInvalidConnection &&
               e.mark == 0) {
      RecordDetail(code);
      result = NL_kTerminateFailed;
    }
  }
  CloseRow(id);
  return result;
}

NL_tResult NL_ABORT(NL_tConnId id) {
  const NL_tResult r = Check(id);
  if (r != 0) return r;
  AbortEndpoint(id);
  return NL_kOk;
}

NL_tResult NL_STATUS(NL_tConnId id, NL_tStatus* status) {
  if (!status) {
    Library& g = L();
    if (!ClearDetail() || !g.spx_started) return NL_kNotInitialized;
    return NL_kBadArgument;
  }
  const NL_tResult r = Check(id, false);
  if (r != 0) return r;
  const Endpoint& e = L().endpoints[static_cast<size_t>(id)];
  status->word[0] = (e.state & kStateConnected) ? 1 : 0;
  status->word[1] = (e.state & kStateListening) ? 1 : 0;
  status->word[2] = Pending(e) ? 1 : 0;
  status->word[3] = (e.state & kStateBroken) ? 1 : 0;
  return NL_kOk;
}

NL_tResult NL_SELECT(const NL_tConnId* ids, uint16_t count, uint16_t kind, uint16_t* results) {
  Library& g = L();
  if (!ClearDetail() || !g.spx_started) return NL_kNotInitialized;
  if (!ids || !results || count == 0) return NL_kBadArgument;
  for (uint16_t i = 0; i < count; ++i) {
    const NL_tResult r = Check(ids[i]);
    if (r != 0) return r;
  }
  if (kind < 1 || kind > 4) return NL_kBadArgument;
  // The time limit is the first endpoint's owner task's.
  const uint32_t limit_s = static_cast<uint32_t>(
      TaskParamOf(g.endpoints[static_cast<size_t>(ids[0])].owner_slot, kSelTimOut));
  // Counted in 64 bits: a limit of more than 4,294,967 seconds does not fit in 32-bit ms.
  const uint64_t limit_ms = static_cast<uint64_t>(limit_s) * 1000;
  const win::DWORD start = win::GetTickCount();
  std::vector<uint32_t> serials(count);
  for (uint16_t i = 0; i < count; ++i) serials[i] = g.endpoints[static_cast<size_t>(ids[i])].serial;
  for (;;) {
    // An endpoint closed while the call waited (the library's stop closes them all) is what
    // an id not in use is at the call: 533, and no row is read any more.
    for (uint16_t i = 0; i < count; ++i) {
      if (StillOpen(ids[i], serials[i])) continue;
      std::fill(results, results + count, uint16_t{0});
      return NL_kBadState;
    }
    bool any = false;
    for (uint16_t i = 0; i < count; ++i) {
      const Endpoint& e = g.endpoints[static_cast<size_t>(ids[i])];
      bool on = false;
      if (kind == 1) on = e.state & kStateConnected;
      if (kind == 2) on = e.state & kStateListening;
      if (kind == 4) on = e.state & kStateBroken;
      if (kind == 3) on = Pending(e);
      results[i] = on ? 1 : 0;
      any = any || on;
    }
    if (any) return NL_kOk;
    if (limit_s == 0) return NL_kTimeLimit;
    if (limit_s != 0xFFFFFFFF && win::GetTickCount() - start > limit_ms) return NL_kTimeLimit;
    g.nw.Relinquish();
  }
}

KV_PROGRAM_END
