// The console's build of the station module (see pcp_station.h).
#include "common/station/pcp_station.h"

#include <cstdio>
#include <cstring>

#include "common/ipx/gspxhlp.h"
#include "common/station/pcp_handle.h"
#include "common/threads/os_memory.h"
#include "common/threads/os_thread.h"
#include "tsiface/adm_conn.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"

#ifdef KV_TARGET_DOS
#include "platform/netware/client/doslib.h"
#else
#include "platform/netware/client/nwnetapi.h"
#endif

// Registers this machine as a station on the network, answers and sends identify requests, passes
// on events, and caches one connection to a Tape Server. A listener thread takes completed blocks
// off the handle and turns each datagram into an answer, a reply to a waiting query or an event. A
// caller that asks for a station sends a request and yields until the listener has hung a reply on
// its query, so the two meet in the query list of the shared state. Station queries and the
// listener need a registration first; event handlers have to be added after it, because
// registering discards the existing ones.
KV_PROGRAM_BEGIN

namespace {

#ifdef KV_TARGET_DOS
namespace bindery = nw::doslib;
#else
namespace bindery = nw::nwnetapi;
#endif

constexpr uint16_t kReceiveBlocks = 10;      // a console; a Tape Server's build would use 40
// Blocks that the listener leaves unposted, so that answers and identify requests find a free one.
constexpr uint16_t kSendReserve = 4;
constexpr uint16_t kQueryCollect = 0x8000;   // flags of a query
constexpr uint16_t kQueryTakesIdZero = 0x0001;
constexpr uint16_t kReplySkip = 0x0001;      // flags of a reply

struct Reply;
struct Query;
using ReplyFn = void (*)(Query* q, const Reply* r);

// A reply entry.
struct Reply {
  uint8_t address[12];        // source network and node, the reply's RPC socket field
  uint8_t record[PCP_kStationBytes];
  uint16_t flags;             // kReplySkip: lookups and waits pass it by
  uint16_t arrival;           // interval marker
  uint16_t owner_words[2];
  Reply* next;                // arrival order
  Reply* sorted;              // address order
};

// An outstanding request.
struct Query {
  uint16_t flags;             // kQueryCollect, kQueryTakesIdZero
  uint16_t message;           // message kind sent
  uint16_t deadline;          // interval marker; 0 makes waits end at once
  uint16_t station_kind;
  Reply** cursor;             // the link from which the next unread reply hangs
  Reply* sorted;              // address order
  Reply* first;               // arrival order
  Reply* last;
  uint16_t count;
  uint16_t id;
  ReplyFn handler;
  uint8_t target[10];         // network and node asked (replies from elsewhere are dropped)
  Query* next;
};

struct Handler {
  int16_t id;
  PCP_tEventFn callback;
  uint32_t mask;
  uint32_t user;
  Handler* next;
};

// What the listener and the callers share. The server address means something only while conn is
// not -1; Drop resets both together.
struct State {
  PCP_tHandle* handle = nullptr;      // null while not registered
  int16_t listener = 0;
  uint8_t record[PCP_kStationBytes] = {};
  uint8_t rpc_socket[2] = {0x85, 0x39};
  bool networking = true;
  // Last value seen for each event bit; DoEvent reports changes only, so a first value of 0 after
  // registration goes unreported.
  int16_t events[PCP_kEventSlots] = {};
  Handler* handlers = nullptr;
  int16_t last_handler_id = 0;
  Query* queries = nullptr;
  uint16_t next_query_id = 1;
  uint8_t server[12] = {};            // all zero: none
  NL_tConnId conn = -1;
};
thread_local State g;

// Only 16 bits are kept, so markers wrap and have to be compared through Diff.
uint16_t Marker() { return static_cast<uint16_t>(GSPXHLP_IntervalMarker()); }
// The signed difference survives a wrap: a = 0x0005 and b = 0xFFFB give 10. It holds for markers
// less than 32768 apart.
int16_t Diff(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }

// Memory for queries, replies and handlers.
void* Alloc(size_t size) { return OS_AllocLocked(win::GMEM_MOVEABLE, static_cast<uint32_t>(size)); }
void Free(void* block) { OS_FreeLocked(block); }

// --- Queries and replies ------------------------------------------------------------------------

void AppendReply(Query* q, Reply* r) {
  r->next = nullptr;
  if (q->last) {
    q->last->next = r;
  } else {
    q->first = r;
  }
  q->last = r;
  ++q->count;
}

// The default handler: a copy of the entry, appended in arrival order.
void CopyReply(Query* q, const Reply* r) {
  auto* copy = static_cast<Reply*>(Alloc(sizeof(Reply)));
  // The entry lives on DoReply's stack, hence the copy. Without memory the reply is lost and the
  // query simply goes on waiting, so a resend can still bring an answer.
  if (copy == nullptr) return;
  *copy = *r;
  AppendReply(q, copy);
}

Query* AllocQuery() {
  auto* q = static_cast<Query*>(Alloc(sizeof(Query)));
  if (q == nullptr) return nullptr;
  q->id = g.next_query_id++;
  // Id 0 is skipped on wrapping (0xFFFF is followed by 1), because FindQueryById does not match a
  // 0 by id.
  if (g.next_query_id == 0) g.next_query_id = 1;
  q->handler = &CopyReply;
  // The cursor starts at the address of the head link, so the first reply appended becomes visible
  // through it without anyone moving it.
  q->cursor = &q->first;
  q->next = g.queries;
  g.queries = q;
  return q;
}

void FreeQuery(Query* q) {
  // The query leaves the list before its memory goes, so a late reply no longer finds it and
  // DoReply drops it.
  for (Query** p = &g.queries; *p != nullptr; p = &(*p)->next) {
    if (*p == q) {
      *p = q->next;
      break;
    }
  }
  // Every reply is on the arrival list; the address list of a collecting query holds the same.
  Reply* r = q->first;
  while (r != nullptr) {
    Reply* next = r->next;
    Free(r);
    r = next;
  }
  Free(q);
}

Query* FindQueryByKind(uint16_t kind) {
  for (Query* q = g.queries; q != nullptr; q = q->next) {
    if ((q->flags & kQueryCollect) && q->station_kind == kind) return q;
  }
  return nullptr;
}

// A nonzero id must match exactly; id 0 goes to the newest query flagged to accept it, whatever
// that query's own id.
Query* FindQueryById(uint16_t id) {
  for (Query* q = g.queries; q != nullptr; q = q->next) {
    if (id == 0 ? (q->flags & kQueryTakesIdZero) != 0 : q->id == id) return q;
  }
  return nullptr;
}

// --- The listener's steps -----------------------------------------------------------------------

const uint8_t* SourceOf(const PCP_tECB* b) { return b->header + PCP_kOffSource; }

void DoIdentify(PCP_tHandle* h, const PCP_tECB* request) {
  // This runs on the listener thread, which is also the one that returns finished sends to the
  // free list. Waiting for a block here would therefore stop the very work that frees one.
  PCP_tECB* b = _PCP_TryFreeECB(h);
  if (b == nullptr) return;   // unanswerable: the requester asks again
  _PCP_FormatECBs(h, b, PCP_kKindIpxSend);
  std::memcpy(b->header + PCP_kOffDestination, SourceOf(request), 12);
  // The answer goes back to the node that delivered the request, so no route has to be looked up.
  std::memcpy(b->ecb.immediateAddress, request->ecb.immediateAddress, 6);
  std::memset(b->data, 0, PCP_kDatagramDataBytes);
  b->data[PCP_kDataKind] = PCP_kMsgReply;
  b->data[PCP_kDataRpcSocket] = g.rpc_socket[0];
  b->data[PCP_kDataRpcSocket + 1] = g.rpc_socket[1];
  // The query id is echoed as raw bytes; the asking station finds its waiting query by it.
  std::memcpy(b->data + PCP_kDataQueryId, request->data + PCP_kDataQueryId, 2);
  std::memcpy(b->data + PCP_kDataRecord, g.record, PCP_kStationBytes);
  GSPXHLP_SendPacket(b, GSPXHLP_kSendPosted);
}

void DoReply(const PCP_tECB* b) {
  Query* q = FindQueryById(PCP_Get16(b->data + PCP_kDataQueryId));
  if (q == nullptr) return;
  // Only the station asked may answer a directed query.
  if (!(q->flags & kQueryCollect) && std::memcmp(SourceOf(b), q->target, 10) != 0) return;
  Reply r{};
  std::memcpy(r.address, SourceOf(b), 10);
  // Network and node come from the packet itself, but the last two bytes come from the data, so
  // the stored address leads to the station's RPC socket and not to the socket that sent the
  // reply.
  r.address[10] = b->data[PCP_kDataRpcSocket];
  r.address[11] = b->data[PCP_kDataRpcSocket + 1];
  std::memcpy(r.record, b->data + PCP_kDataRecord, PCP_kStationBytes);
  r.arrival = Marker();
  q->handler(q, &r);
}

void DoEvent(const PCP_tDatagram& d) {
  // While a Tape Server connection is cached, only that server's events count.
  if (g.conn != -1 && std::memcmp(d.source, g.server, 10) != 0) return;
  // Only the lowest set bit selects the remembered value, while handlers are matched against the
  // whole mask. With mask 0x0C the value is kept in slot 2, and a handler for 0x08 is called too,
  // with bit 2.
  const int16_t bit = _PCP_FindNthBit(d.event_mask, 0);
  if (bit < 0) return;
  if (g.events[bit] == d.event_value) return;
  // Stored before the callbacks run, so a callback that looks at the state or lets other work run
  // finds the new value in place.
  g.events[bit] = d.event_value;
  Handler* e = g.handlers;
  while (e != nullptr) {
    Handler* next = e->next;   // a handler may remove itself
    if (e->mask & d.event_mask) e->callback(d.event_mask, bit, e->user);
    e = next;
  }
}

void ProcessPckt(PCP_tHandle* h, PCP_tECB* b) {
  if (b->kind == PCP_kKindIpxSend) {
    // A finished send has nothing to read; this is how the blocks used by DoIdentify come back to
    // the free list.
    _PCP_ReturnECB(h, b);
    return;
  }
  if (b->kind != PCP_kKindIpxReceive) return;
  // A failed receive carries nothing to read.
  if (b->ecb.completionCode == 0) {
    const PCP_tDatagram d = PCP_ReadDatagram(b->header, b->data, g.record, PCP_kConsoleBuild);
    if (d.action == PCP_kAnswer) DoIdentify(h, b);
    if (d.action == PCP_kTakeReply) DoReply(b);
    if (d.action == PCP_kTakeEvent) DoEvent(d);
  }
  // Every receive block is posted again, failed or not, which keeps the number of listening blocks
  // constant. It must come last, since the steps above still read the block's header and data.
  GSPXHLP_ListenForPacket(b);
}

// --- The identify exchange ----------------------------------------------------------------------

void SendIdentify(PCP_tECB* b, const Query* q, const uint8_t destination[12]) {
  std::memcpy(b->header + PCP_kOffDestination, destination, 12);
  GSPXHLP_GetLocalTarget(b, destination, nullptr);
  std::memset(b->data, 0, PCP_kDatagramDataBytes);
  b->data[PCP_kDataKind] = static_cast<uint8_t>(q->message);
  b->data[PCP_kDataAskedKind] = static_cast<uint8_t>(q->station_kind);
  PCP_Put16(b->data + PCP_kDataQueryId, q->id);
  std::memcpy(b->data + PCP_kDataRecord, g.record, PCP_kStationBytes);
  // Sent without the posted flag that DoIdentify uses: QueryAddress keeps this block, sends it
  // again for each retry and returns it itself.
  GSPXHLP_SendPacket(b, 0);
}

const Reply* WaitReply(Query* q) {
  for (;;) {
    // Yielding comes first to let the listener run. The reply is then looked for before the
    // deadline, so one that arrived during the last yield still counts, and a deadline of 0 means
    // one yield and one look.
    OS_Yield();
    Reply* r = *q->cursor;
    if (r != nullptr) {
      if (r->flags & kReplySkip) {
        q->cursor = &r->next;
        continue;
      }
      // The cursor stays on the reply handed out; only skipped replies move it.
      return r;
    }
    if (q->deadline == 0 || Diff(Marker(), q->deadline) >= 0) return nullptr;
  }
}

int16_t QueryAddress(PCP_tHandle* h, Query* q, const uint8_t address[12], uint8_t* out) {
  uint8_t destination[12];
  std::memcpy(destination, address, 10);
  // The last two bytes of the given address are ignored: identify requests go to the station
  // socket, whatever RPC socket the address carries.
  destination[10] = static_cast<uint8_t>(PCP_kStationSocket);
  destination[11] = static_cast<uint8_t>(PCP_kStationSocket >> 8);
  // Has to be set before the first send, since DoReply drops answers from any other network and
  // node.
  std::memcpy(q->target, address, 10);
  // The overall limit is saved because q->deadline is reused below as the end of each resend
  // window.
  const uint16_t overall = q->deadline;
  // All send blocks in use: no request can go out, so none is answered.
  PCP_tECB* b = _PCP_TryFreeECB(h);
  if (b == nullptr) return PCP_kNoAnswer;
  _PCP_FormatECBs(h, b, PCP_kKindIpxSend);
  int16_t result = PCP_kNoAnswer;
  // The limit is tested only between windows. With a limit of 100 and a marker of 99, one more
  // request goes out and is waited for until 99 + PCP_kResendTicks.
  while (result != 0 && Diff(overall, Marker()) > 0) {
    q->deadline = static_cast<uint16_t>(Marker() + PCP_kResendTicks);
    SendIdentify(b, q, destination);
    if (const Reply* r = WaitReply(q)) {
      // The record is copied out because the reply is freed together with its query.
      std::memcpy(out, r->record, PCP_kStationBytes);
      result = 0;
    }
  }
  _PCP_ReturnECB(h, b);
  return result;
}

void Drop() {
  if (g.conn != -1) ADM_CloseConn(&g.conn);
  g.conn = -1;
  std::memset(g.server, 0, sizeof g.server);
}

}  // namespace

// --- Registration -------------------------------------------------------------------------------

int16_t PCP_ReadNetConfig() {
  static const int32_t kRetries = 255;
  static const int32_t kTimeout = 10;
  // Names alternate with pointers to their values, and a null ends the list.
  const void* const pairs[] = {"RETRYCNT", &kRetries, "CONTIMOUT", &kTimeout, nullptr};
  return static_cast<int16_t>(NL_CONFIG(pairs));
}

bool PCP_IsRegistered() { return g.handle != nullptr; }
PCP_tHandle* _PCP_StationHandle() { return g.handle; }

int16_t PCP_Register(const PCP_tStation* station, uint8_t* rpc_address, uint16_t*, NL_tConnId) {
  if (g.handle != nullptr) return PCP_kAlreadyRegistered;
  PCP_ReadNetConfig();
  // Handlers go even if the registration fails further down. Their ids are not restarted, so an id
  // from before does not match a handler added soon after.
  while (g.handlers != nullptr) {
    Handler* next = g.handlers->next;
    Free(g.handlers);
    g.handlers = next;
  }
  std::memset(g.events, 0, sizeof g.events);
  // Kinds other than the console use the station socket, the one to which QueryAddress sends its
  // requests.
  uint16_t socket = station->kind == PCP_kConsole ? PCP_kConsoleSocket : PCP_kStationSocket;
  // A failed registration closes the adapter it opened, so that the next one can open it again.
  const bool opened = !GSPXHLP_IsOpen();
  if (opened) {
    if (const int r = GSPXHLP_Open(); r != 0) return static_cast<int16_t>(r);
  }
  const uint16_t blocks = station->kind == PCP_kTapeServer ? 40 : kReceiveBlocks;
  PCP_tHandle* h = nullptr;
  if (const int16_t r = _PCP_AllocHandle(blocks, PCP_kDatagramDataBytes, &socket, &h); r != 0) {
    if (opened) GSPXHLP_Close();
    return r;
  }
  // The record and the RPC socket must be in place before the listener starts, since DoIdentify
  // sends both to whoever asks.
  PCP_EncodeStation(*station, g.record);
  // Only the socket bytes of the address are used; null keeps the current pair, which
  // PCP_Deregister resets to the default.
  if (rpc_address != nullptr) {
    g.rpc_socket[0] = rpc_address[10];
    g.rpc_socket[1] = rpc_address[11];
  }
  g.handle = h;
  g.listener = OS_CreateThread(&_PCP_ListenerThread, PCP_kListenerStackWords, h);
  if (g.listener == 0) {
    g.handle = nullptr;
    _PCP_FreeHandle(h);
    if (opened) GSPXHLP_Close();
    return PCP_kNoMemoryCode;
  }
  return 0;
}

int16_t PCP_Deregister() {
  // The connection is dropped even when no station is registered, as PCP_SetServer works without a
  // registration.
  PCP_SetServer(nullptr, PCP_kDrop, nullptr);
  if (g.handle == nullptr) {
    NL_RESET();
    return PCP_kNotRegistered;
  }
  // The listener works on the handle's blocks, so it is stopped before they are freed. A call made
  // from the listener itself skips the kill.
  if (g.listener != 0 && g.listener != OS_GetThreadId()) OS_KillThread(g.listener);
  g.listener = 0;
  _PCP_FreeAllHandles();
  g.handle = nullptr;
  g.rpc_socket[0] = 0x85;
  g.rpc_socket[1] = 0x39;
  GSPXHLP_Close();
  NL_RESET();
  return 0;
}

void PCP_EnableServer() {
  // Forgetting the old values lets an event that repeats its last nonzero value be reported once
  // more.
  std::memset(g.events, 0, sizeof g.events);
  g.networking = true;
}

void PCP_DisableServer() {
  // While this is off, PCP_SetServer still drops an old connection but opens no new one.
  g.networking = false;
  Drop();
}

void _PCP_ListenerThread(void* arg) {
  auto* h = static_cast<PCP_tHandle*>(arg);
  // Ten blocks give 6 listening and 40 give 36. The block count must not be below the reserve, or
  // the 16-bit result wraps.
  _PCP_SubmitECBs(h, PCP_kKindIpxReceive, static_cast<uint16_t>(h->block_count - kSendReserve));
  for (;;) {
    GSPXHLP_Relinquish();
    // Tested straight after control comes back and before any list is touched, so a halted
    // handle's blocks are left alone.
    if (h->flags & PCP_kHalted) return;   // 1072: the handle goes
    if (PCP_tECB* b = _PCP_TakeCompleted(h)) ProcessPckt(h, b);
    OS_Yield();
  }
}

// Counts set bits from the lowest, starting at n = 0: mask 0x0C gives 2 for n = 0, 3 for n = 1 and
// -1 for n = 2.
int16_t _PCP_FindNthBit(uint32_t mask, int16_t n) {
  for (int16_t i = 0; i < 32; ++i) {
    if (mask & (uint32_t{1} << i)) {
      if (n == 0) return i;
      --n;
    }
  }
  return -1;
}

// --- The Tape Server connection -----------------------------------------------------------------

void PCP_SetServer(PCP_tStationAddr* holder, int16_t mode, NL_tConnId** out) {
  if (mode == PCP_kDrop) {
    Drop();
  } else if (mode == PCP_kGet && holder != nullptr &&
             (g.conn == -1 || std::memcmp(holder->address, g.server, 12) != 0)) {
    // A connection that failed to open caches nothing, so the next call tries again.
    Drop();
    if (g.networking) {
      RPC_tAddrDesc desc{};
      PCP_MakeAddrDesc(&desc, holder);
      NL_tConnId conn = -1;
      const int16_t r = ADM_OpenConn(desc, &conn);
      // Cached only when the open succeeds and yields an id; the address is stored at the same
      // time, so the next call for the same 12 bytes reuses the connection.
      if (r == 0 && conn != -1) {
        g.conn = conn;
        std::memcpy(g.server, holder->address, 12);
      } else if (conn != -1) {
        RPC_CloseConnection(conn);   // the endpoint the failed open left
      }
    }
  }
  // The caller gets the address of the cached id, not a copy, so the value changes with later
  // calls. It reads -1 while nothing is connected.
  if (out != nullptr) *out = &g.conn;
}

NL_tConnId* PCP_GetServerConn(PCP_tStationAddr* holder) {
  PCP_SetServer(holder, PCP_kGet, nullptr);
  return &g.conn;
}

void PCP_MakeAddrDesc(RPC_tAddrDesc* destination, PCP_tStationAddr* holder) {
  holder->desc.length = 12;
  // The descriptor points into the holder, so the holder must outlive every use of the
  // destination.
  holder->desc.address = holder->address;
  *destination = holder->desc;
}

int16_t PCP_CopyAddress(PCP_tStationAddr* holder, uint8_t* buffer, uint16_t length, int16_t direction) {
  // Checked before either copy, so a short buffer leaves both sides untouched. A direction other
  // than 0 or 1 copies nothing and still returns 0.
  if (length < 12) return PCP_kBufferTooShort;
  if (direction == 0) std::memcpy(buffer, holder->address, 12);
  if (direction == 1) std::memcpy(holder->address, buffer, 12);
  return 0;
}

// --- Finding stations -----------------------------------------------------------------------------

int16_t PCP_FindTapeServer(PCP_tStationAddr* holder) {
  char pattern[48];
  // The version is part of the server's name: 0x0120 gives the pattern KVSERVER_0120*, so only
  // servers of this datagram version match.
  std::snprintf(pattern, sizeof pattern, "KVSERVER_%04x*", PCP_kDatagramVersion);
  // All ones starts a bindery scan from the beginning; a single call is made, so the first match
  // is taken.
  uint32_t id = 0xFFFFFFFF;
  char name[48] = {};
  uint16_t type = 0;
  char has_properties = 0, flag = 0, security = 0;
  if (bindery::ScanBinderyObject(pattern, PCP_kServerType, &id, name, &type, &has_properties, &flag,
                                 &security) != 0) {
    return PCP_kNoAnswer;
  }
  name[47] = '\0';
  uint8_t value[128] = {};
  uint8_t more = 0, flags = 0;
  if (bindery::ReadPropertyValue(name, PCP_kServerType, "NET_ADDRESS", 1, value, &more, &flags) != 0) {
    return PCP_kNoAnswer;
  }
  // Network and node come from the property; its socket is replaced by the RPC socket, low byte
  // first.
  std::memcpy(holder->address, value, 10);
  holder->address[10] = static_cast<uint8_t>(PCP_kRpcSocket);
  holder->address[11] = static_cast<uint8_t>(PCP_kRpcSocket >> 8);
  return 0;
}

int16_t PCP_QueryStation(uint8_t kind, PCP_tStation* record, uint8_t form, PCP_tStationAddr* holder) {
  if (g.handle == nullptr) return PCP_kNotRegistered;
  if (form != PCP_kQueryForm) return PCP_kWrongForm;
  // A collecting query for this kind answers from the replies it holds and nothing is sent, even
  // when the station is not among them. The match covers all 12 bytes, RPC socket included.
  if (const Query* c = FindQueryByKind(kind)) {
    for (const Reply* r = c->first; r != nullptr; r = r->next) {
      if (!(r->flags & kReplySkip) && std::memcmp(r->address, holder->address, 12) == 0) {
        PCP_DecodeStation(r->record, record);
        return 0;
      }
    }
    return PCP_kNoAnswer;
  }
  Query* q = AllocQuery();
  if (q == nullptr) return PCP_kNoMemoryCode;
  q->message = PCP_kMsgIdentify;
  q->station_kind = kind;
  q->deadline = static_cast<uint16_t>(Marker() + PCP_kQueryTicks);
  uint8_t out[PCP_kStationBytes];
  const int16_t r = QueryAddress(g.handle, q, holder->address, out);
  FreeQuery(q);
  // On failure the caller's record keeps its contents.
  if (r == 0) PCP_DecodeStation(out, record);
  return r;
}

int16_t PCP_ResolvePump(const uint8_t* address) {
  if (g.handle == nullptr) return PCP_kNotRegistered;
  Query* q = AllocQuery();
  if (q == nullptr) return PCP_kNoMemoryCode;
  q->message = PCP_kMsgStartIdentify;
  q->station_kind = PCP_kPump;
  const uint16_t start = Marker();
  uint8_t out[PCP_kStationBytes];
  int16_t r = PCP_kNoAnswer;
  do {
    // The same query serves each window, so its id stays valid and an answer to an earlier request
    // still counts in a later one.
    q->deadline = static_cast<uint16_t>(Marker() + PCP_kResolveWindowTicks);
    r = QueryAddress(g.handle, q, address, out);
  } while (r == PCP_kNoAnswer && Diff(Marker(), start) < static_cast<int16_t>(PCP_kResolveTicks));
  FreeQuery(q);
  return r;
}

int16_t PCP_CheckLocalPump(const uint8_t* address, int16_t* local, int16_t* running) {
  uint8_t here[10] = {};
  GSPXHLP_GetInternetAddress(here);
  // Only network and node are compared. For another machine, running is -1, meaning not
  // determined.
  if (std::memcmp(here, address, 10) != 0) {
    *local = 0;
    *running = -1;
    return 0;
  }
  *local = 1;
  uint16_t socket = PCP_kStationSocket;
  // The station socket serves as the probe: failing to open it is taken as a pump holding it. A
  // successful open is undone at once, or the probe itself would occupy the socket.
  if (GSPXHLP_OpenSocket(&socket) != 0) {
    *running = 1;
  } else {
    GSPXHLP_CloseSocket(socket);
    *running = 0;
  }
  return 0;
}

// --- Events ---------------------------------------------------------------------------------------

int16_t PCP_AddEventHandler(PCP_tEventFn callback, uint32_t mask, uint32_t user, int16_t* id) {
  auto* e = static_cast<Handler*>(Alloc(sizeof(Handler)));
  if (e == nullptr) return PCP_kNoMemoryCode;
  e->id = ++g.last_handler_id;
  e->callback = callback;
  e->mask = mask;
  e->user = user;
  // Appending at the tail makes DoEvent call the handlers in the order they were added.
  Handler** p = &g.handlers;
  while (*p != nullptr) p = &(*p)->next;
  *p = e;
  *id = e->id;
  return 0;
}

int16_t PCP_RemoveEventHandler(int16_t id) {
  // Walking the links instead of the entries lets the first handler be removed like any other.
  for (Handler** p = &g.handlers; *p != nullptr; p = &(*p)->next) {
    if ((*p)->id == id) {
      Handler* e = *p;
      *p = e->next;
      Free(e);
      return 0;
    }
  }
  return PCP_kNoSuchEventHandler;
}

KV_PROGRAM_END
