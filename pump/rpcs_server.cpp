// The pump's RPC server: listener, connections and dispatcher (see rpcs_server.h).
#include "pump/rpcs_server.h"

#include <cstdarg>
#include <cstring>

#include "common/rpc/ber_wire.h"
#include "common/rpc/rpc_call.h"
#include "common/rpc/rpc_codes.h"
#include "common/threads/os_thread.h"
#include "common/util/tmr.h"
#include "pump/pcp_sap.h"

// Runs the pump's RPC service on one listener thread and a fixed set of connection slots. The
// listener registers the station, polls for callers, accepts each into a free slot and starts a
// connection thread, which waits for data, dispatches requests one after another and finally
// closes or aborts by the outcome flags. The threads meet in t_srv: its state word tells them when
// to stop, and a slot's semaphore is set by the listener when it takes the slot and cleared when
// the connection ends. RPCS_EndConnection and RPCS_Exit end the calling thread, so cleanup must
// come before them.
KV_PROGRAM_BEGIN

namespace {

// The idle limit and the registration hooks carry over from one server run to the next; the
// listener sets up the slots and buffers afresh at each start.
struct ServerState {
  int16_t state = RPCS_kEnded;
  uint16_t idle_seconds = RPCS_kIdleSeconds;
  RPCS_tSlot slots[RPCS_kSlots] = {};
  RPCS_tRegistration registration = {};
  NL_tConnId listener = -1;
  uint16_t address_length = 0;
  uint8_t* own = nullptr;
  uint8_t* peer = nullptr;
};
thread_local ServerState t_srv;

// Network library results signal failure by their low bit, so any odd value is an error and any
// even one passes.
bool Odd(NL_tResult r) { return (r & 1) != 0; }

NL_tResult NlStatus(NL_tConnId id, NL_tStatus* status) {
  // Listener and connection threads both poll through here, so the library call is made inside a
  // critical section, as in NlAccept and NlOpen.
  OS_BeginCritical();
  const NL_tResult r = NL_STATUS(id, status);
  OS_EndCritical();
  return r;
}

NL_tResult NlAccept(NL_tConnId listener, NL_tConnId fresh, uint8_t* address, uint16_t* length) {
  OS_BeginCritical();
  const NL_tResult r = NL_ACCEPT(listener, fresh, address, length);
  OS_EndCritical();
  return r;
}

NL_tResult NlOpen(NL_tConnId* id) {
  OS_BeginCritical();
  const NL_tResult r = NL_OPEN(id);
  OS_EndCritical();
  return r;
}

void CloseOrAbort(NL_tConnId id) {
  if (Odd(NL_CLOSE(id))) NL_ABORT(id);
}

// Results of NL_ACCEPT that come from the caller's side of the handshake (it went away,
// stopped answering or its packets failed) or from a passing shortage, after which the
// listener is listening again; the others say the listener itself is unusable.
bool CallerFailedHandshake(NL_tResult r) {
  switch (r) {
    case NL_kClosed: case NL_kNoMemory: case NL_kTimeLimit: case NL_kListenFailed:
    case NL_kReceiveFailed: case NL_kSendFailed: case NL_kEstablishFailed:
    case NL_kAcceptTimeLimit23:
      return true;
    default:
      return false;
  }
}

// Fatal reports end the listener.
bool Failed(const char* call, NL_tResult r, int16_t line) {
  if (!Odd(r)) return false;
  // The cast keeps the low bit, so an odd result stays fatal in RPCS_Report and the caller must
  // clean up and exit.
  return RPCS_Report(call, 1, static_cast<int16_t>(r), "", line) != 0;
}

// Frees memory only. The slots' semaphores are separate, and the listener's exit paths free them
// before or after this call.
void FreeBuffers() {
  for (RPCS_tSlot& s : t_srv.slots) {
    RPC_Free(s.address, RPC_kTagInternal);
    s.address = nullptr;
  }
  RPC_Free(t_srv.own, RPC_kTagInternal);
  RPC_Free(t_srv.peer, RPC_kTagInternal);
  t_srv.own = t_srv.peer = nullptr;
}

// The pump's station registration: its record from the configuration, the listening endpoint
// made to listen on the RPC socket.
int16_t RegisterStation(const pmp_tConfig* config, uint8_t* address, uint16_t* length,
                        NL_tConnId listener) {
  const PCP_tStation station = PCP_PumpStation(config);
  return PCP_Register(&station, address, length, listener);
}

// The request and reply descriptors as buffers, and back.
void FromDesc(RPC_tBuffer* b, const RPCS_tBufferDesc& d) {
  // The context is deliberately not touched: a descriptor has none, so callers set it or keep the
  // one already in the buffer.
  b->data = d.data;
  b->size = d.size;
  b->limit = d.limit;
  b->owned = d.owned;
  b->mode = d.mode;
}

// Hands a buffer's data back to the call record, or frees it (the run time's own data).
}  // namespace

// In repair mode the data is freed only if the run time supplied it and the buffer owns it; the
// fields are then cleared, so a second call on the same buffer frees nothing. Otherwise the size
// goes back to the descriptor, and the pointer too when the run time may have supplied different
// memory.
void RPCS_HandBack(RPC_tBuffer* b, RPCS_tCallRecord* rec) {
  if (b->mode & RPC_kModeRepair) {
    if ((b->mode & RPC_kModeRunTime) && b->size != 0 && b->data != nullptr && b->owned) {
      RPC_Free(b->data, RPC_kTagBuffer);
    }
    b->data = nullptr;
    b->size = 0;
    b->owned = 0;
    return;
  }
  RPCS_tBufferDesc& d = (b->mode & RPC_kModeServerRequest) ? rec->request : rec->reply;
  d.size = b->size;
  if (b->mode & RPC_kModeRunTime) d.data = b->data;
  rec->state |= (b->mode & RPC_kModeServerRequest) ? RPCS_kRequestHandedBack : RPCS_kReplyHandedBack;
}

namespace {

const RPCS_tProcedure* Lookup(int16_t number) {
  int16_t count = 0;
  const RPCS_tProcedure* table = RPCS_Procedures(&count);
  for (int16_t i = 0; i < count; ++i) {
    if (table[i].number == number) return &table[i];
  }
  return nullptr;
}

// A connection thread that leaves because the server stops: after a graceful stop request it
// closes its own connection (the listener only waits for it); a forceful stop leaves the
// connection to the listener, which closes every one.
void LeaveForStop(RPCS_tSlot* slot, NL_tConnId conn) {
  if (t_srv.state == RPCS_kGraceful) CloseOrAbort(conn);
  RPCS_EndConnection(slot, 0);
}

}  // namespace

int16_t RPCS_GetState() { return t_srv.state; }
void RPCS_SetState(int16_t state) { t_srv.state = state; }
void RPCS_SetIdleSeconds(uint16_t seconds) { t_srv.idle_seconds = seconds; }
void RPCS_SetRegistration(const RPCS_tRegistration* hooks) {
  // A null argument clears both hooks, which brings back PCP_Register and PCP_Deregister at the
  // listener's next start.
  t_srv.registration = hooks ? *hooks : RPCS_tRegistration{};
}
const RPCS_tSlot* RPCS_Slot(int16_t index) {
  return (index >= 0 && index < RPCS_kSlots) ? &t_srv.slots[index] : nullptr;
}

void RPCS_Log(const char* /*format*/, ...) {}

int16_t RPCS_Report(const char* call, int16_t fatal, int16_t result, const char* /*context*/,
                    int16_t line) {
  // A network library call with an even result is demoted to non-fatal. For example, "nl_close"
  // with 5 returns 1 but with 4 returns 0, while "OS_AllocSem" with 0 stays fatal because its name
  // lacks the prefix.
  if (fatal == 1 && std::strncmp(call, "nl_", 3) == 0 && (result & 1) == 0) fatal = 0;
  PMP_Log("%s failed (%d) on line %d -- %s\n", call, result, line, fatal ? "fatal" : "non-fatal");
  int32_t detail = 0;
  NL_GETERROR(&detail);
  PMP_Log("Value returned from nl_geterror: %lX", static_cast<unsigned long>(detail));
  return fatal ? 1 : 0;
}

// The code is only logged, as 16 bits (-1 shows as FFFF); the thread itself exits with 0.
// Connection threads that still poll the state see the server as stopped.
void RPCS_Exit(int16_t code) {
  t_srv.state = RPCS_kEnded;
  if (code != 0) PMP_Log("Exiting RPC server with error %X\n\r", static_cast<unsigned>(code & 0xFFFF));
  OS_ExitThread(0);
}

int16_t RPCS_StartServer(const pmp_tConfig* config) {
  // The listener reads the configuration on its own thread, after this call may have returned, so
  // the record must stay valid until then.
  return OS_CreateThread(&RPCS_Listener, RPCS_kListenerStackWords,
                         const_cast<pmp_tConfig*>(config));
}

int16_t RPCS_FindConnection(NL_tConnId* connection) {
  const int16_t me = OS_GetThreadId();
  for (const RPCS_tSlot& s : t_srv.slots) {
    // A slot's thread is 0 when free and -1 while its thread is being created, so a match needs
    // the id that RPCS_Connection stores. Without a match, *connection is left unchanged.
    if (s.thread != 0 && s.thread == me) {
      *connection = s.connection;
      return 1;
    }
  }
  return 0;
}

bool RPCS_FindPeer(uint8_t station[10]) {
  const int16_t me = OS_GetThreadId();
  for (const RPCS_tSlot& s : t_srv.slots) {
    // The first ten address bytes are copied, so a shorter address counts as no peer.
    if (s.thread != 0 && s.thread == me && s.address != nullptr && s.address_length >= 10) {
      std::memcpy(station, s.address, 10);
      return true;
    }
  }
  return false;
}

// Must be called on the connection's own thread, since it does not return. The semaphore is
// cleared last: from then on the listener may give the slot to another caller or, in a graceful
// stop, free the semaphore, so the slot must not be touched afterwards. The negated id (7 becomes
// -7) marks the connection as finished.
void RPCS_EndConnection(RPCS_tSlot* slot, int16_t end_code) {
  slot->end_code = end_code;
  RPCS_Log(end_code == 0 ? "Connection %d terminated normally" : "Connection %d terminated abnormally",
           slot->connection);
  slot->connection = static_cast<NL_tConnId>(-slot->connection);
  slot->thread = 0;
  OS_ClearSem(slot->sem);
  OS_ExitThread(0);
}

// Until the server is running, each failure releases what has been obtained so far and exits the
// thread, so a new step in the setup needs its own release on the later exit paths.
void RPCS_Listener(void* arg) {
  const auto* cfg = static_cast<const pmp_tConfig*>(arg);
  ServerState& g = t_srv;
  NL_tInitInfo info;
  NL_tResult r = NL_INIT(&info);
  if (Failed("nl_init", r, 182)) return RPCS_Exit(static_cast<int16_t>(r));
  NL_tConnId listener = -1;
  r = NL_OPEN(&listener);
  if (Failed("nl_open", r, 187)) return RPCS_Exit(static_cast<int16_t>(r));
  g.address_length = static_cast<uint16_t>(info.address_length);
  g.own = static_cast<uint8_t*>(RPC_Alloc(g.address_length, RPC_kTagInternal));
  if (g.own == nullptr) {
    RPCS_Report("malloc", 1, -1, "", 197);
    NL_CLOSE(listener);
    return RPCS_Exit(-1);
  }
  g.peer = static_cast<uint8_t*>(RPC_Alloc(g.address_length, RPC_kTagInternal));
  if (g.peer == nullptr) {
    RPCS_Report("malloc", 1, -1, "", 208);
    FreeBuffers();
    NL_CLOSE(listener);
    return RPCS_Exit(-1);
  }
  uint16_t length = g.address_length;
  r = NL_GETADDR(g.own, &length);
  if (Failed("nl_getaddr", r, 213)) {
    FreeBuffers();
    NL_CLOSE(listener);
    return RPCS_Exit(static_cast<int16_t>(r));
  }
  // All slots are reset before the first allocation, so that if a later slot fails, the cleanup
  // finds zero semaphores and null addresses in those not yet reached.
  for (RPCS_tSlot& s : g.slots) {
    s = RPCS_tSlot{};
    s.address_length = g.address_length;
    s.connection = -1;
    s.end_code = -1;
  }
  for (RPCS_tSlot& s : g.slots) {
    s.address = static_cast<uint8_t*>(RPC_Alloc(g.address_length, RPC_kTagInternal));
    if (s.address == nullptr) {
      RPCS_Report("malloc", 1, -1, "", 236);
      for (RPCS_tSlot& t : g.slots) OS_FreeSem(t.sem), t.sem = 0;
      FreeBuffers();
      NL_CLOSE(listener);
      return RPCS_Exit(-1);
    }
    s.sem = OS_AllocSem();
    if (s.sem == 0 && RPCS_Report("OS_AllocSem", 1, 0, "", 244)) {
      for (RPCS_tSlot& t : g.slots) OS_FreeSem(t.sem), t.sem = 0;
      FreeBuffers();
      NL_CLOSE(listener);
      return RPCS_Exit(-1);
    }
  }
  // The station is registered only after all slots have their resources, so no caller can be drawn
  // to a server that then fails for want of memory.
  const int16_t reg = g.registration.register_station
                          ? g.registration.register_station(cfg, g.own, &length, listener)
                          : RegisterStation(cfg, g.own, &length, listener);
  if (reg != 0) {
    PMP_Log("PCP_Register failed. exiting.");
    for (RPCS_tSlot& t : g.slots) OS_FreeSem(t.sem), t.sem = 0;
    FreeBuffers();
    NL_CLOSE(listener);
    return RPCS_Exit(reg);
  }
  PMP_Log("\nRegistered %s", cfg ? cfg->name : "");
  g.listener = listener;
  // Set before the first connection thread can start, because such a thread leaves as soon as it
  // sees any other state.
  g.state = RPCS_kRunning;

  while (g.state == RPCS_kRunning) {
    OS_Yield();
    RPCS_Log("Waiting for a connection");
    bool fatal = false;
    // Polling with a yield, instead of waiting inside the accept, lets connection threads run and
    // lets a stop request be noticed.
    while (g.state == RPCS_kRunning) {
      NL_tStatus st;
      r = NlStatus(listener, &st);
      if (Failed("nl_status", r, 304)) {
        fatal = true;
        break;
      }
      if (st.word[2] == 1) break;
      OS_Yield();
    }
    if (fatal) {
      NL_CLOSE(listener);
      for (RPCS_tSlot& t : g.slots) OS_FreeSem(t.sem), t.sem = 0;
      FreeBuffers();
      return RPCS_Exit(static_cast<int16_t>(r));
    }
    if (g.state != RPCS_kRunning) break;
    // The accept needs a second endpoint, because the listening one turns into the connection.
    NL_tConnId fresh = -1;
    r = NlOpen(&fresh);
    if (Odd(r)) {
      if (Failed("nl_open", r, 321)) {
        NL_CLOSE(listener);
        for (RPCS_tSlot& t : g.slots) OS_FreeSem(t.sem), t.sem = 0;
        FreeBuffers();
        return RPCS_Exit(static_cast<int16_t>(r));
      }
      continue;
    }
    uint16_t plen = g.address_length;
    r = NlAccept(listener, fresh, g.peer, &plen);
    if (Odd(r)) {
      int32_t detail = 0;
      NL_GETERROR(&detail);
      PMP_Log("nl_accept fail, nl_geterror returned %lX", static_cast<unsigned long>(detail));
      // A handshake that a caller broke off (or one that ran out of time or blocks) leaves the
      // listener listening: only that caller is dropped and the server goes on serving.
      if (CallerFailedHandshake(r)) {
        RPCS_Report("nl_accept", 0, static_cast<int16_t>(r), "", 336);
        NL_CLOSE(fresh);
        continue;
      }
      if (Failed("nl_accept", r, 336)) {
        NL_CLOSE(listener);
        NL_CLOSE(fresh);
        for (RPCS_tSlot& t : g.slots) OS_FreeSem(t.sem), t.sem = 0;
        FreeBuffers();
        return RPCS_Exit(static_cast<int16_t>(r));
      }
      NL_CLOSE(fresh);
      continue;
    }
    // The listening id now denotes the accepted connection, the new id the listener.
    const NL_tConnId connection = listener;
    listener = fresh;
    g.listener = listener;
    RPCS_tSlot* slot = nullptr;
    for (RPCS_tSlot& s : g.slots) {
      uint8_t v = 1;
      // A semaphore value of 0 means a free slot. It is set here, before the thread exists, so the
      // next pass cannot hand out the same slot again.
      if (OS_GetSem(s.sem, &v) == 0 && v == 0) {
        OS_SetSem(s.sem);
        slot = &s;
        break;
      }
    }
    // The caller has already been accepted, so refusal means closing the new connection. With five
    // slots busy, this happens to the sixth caller.
    if (slot == nullptr) {
      CloseOrAbort(connection);
      RPCS_Log("Refusing service to a new client (no threads)");
      continue;
    }
    // The slot is filled before the thread is created, because RPCS_Connection reads its
    // connection from it.
    slot->end_code = -1;
    std::memcpy(slot->address, g.peer, slot->address_length);
    slot->connection = connection;
    slot->thread = -1;   // taken; the thread id follows
    const int16_t id = OS_CreateThread(&RPCS_Connection, RPCS_kConnectionStackWords, slot);
    // No thread will run to release the slot, so the listener undoes the claim itself.
    if (id == 0) {
      slot->thread = 0;
      CloseOrAbort(connection);
      OS_ClearSem(slot->sem);
      RPCS_Log("Refusing service to a new client (BeginThread failed)");
      continue;
    }
    RPCS_Log("Adding a new connection (%d)", connection);
  }

  if (g.state == RPCS_kGraceful) {
    PMP_Log("Server shutting down gracefully");
    // The listening endpoint is closed first so that no new caller arrives while the running
    // connections finish. Each semaphore is then waited for until RPCS_EndConnection clears it,
    // and only then freed.
    r = NL_CLOSE(listener);
    if (Failed("nl_close", r, 396)) {
      // The slots' semaphores go too (a listener the task's library reset has already ended).
      for (RPCS_tSlot& s : g.slots) OS_FreeSem(s.sem), s.sem = 0;
      FreeBuffers();
      return RPCS_Exit(static_cast<int16_t>(r));
    }
    for (RPCS_tSlot& s : g.slots) {
      OS_WaitSem(s.sem, 0);
      OS_FreeSem(s.sem);
      s.sem = 0;
    }
  } else {
    PMP_Log("Server shutting down forcefully");
    OS_BeginCritical();
    CloseOrAbort(listener);
    // Connections are closed before their threads are killed, all in one critical section. Slots
    // whose semaphore is clear or whose connection id is negative are passed over, and the test
    // for a positive thread id leaves out 0 and the placeholder -1.
    for (RPCS_tSlot& s : g.slots) {
      uint8_t v = 0;
      if (OS_GetSem(s.sem, &v) == 0 && v != 0 && s.connection >= 0) CloseOrAbort(s.connection);
    }
    for (RPCS_tSlot& s : g.slots) {
      if (s.thread > 0) OS_KillThread(s.thread);
      s.thread = 0;
      OS_FreeSem(s.sem);
      s.sem = 0;
    }
    OS_EndCritical();
  }
  g.listener = -1;
  // The default deregistration runs only if neither hook is set: a station registered through a
  // hook is not known to PCP_Deregister.
  if (g.registration.deregister_station) {
    g.registration.deregister_station();
  } else if (!g.registration.register_station) {
    PCP_Deregister();
  }
  FreeBuffers();
  RPCS_Exit(0);
}

void RPCS_Connection(void* arg) {
  auto* slot = static_cast<RPCS_tSlot*>(arg);
  // Stored first, since RPCS_FindConnection and RPCS_FindPeer identify the caller by this id while
  // a procedure runs.
  slot->thread = OS_GetThreadId();
  const NL_tConnId conn = slot->connection;
  TMR_tTimer deadline;
  // The deadline is set once and not renewed; the first request makes it irrelevant through
  // `carried`.
  TMR_SetDeadline(&deadline, t_srv.idle_seconds);
  bool carried = false;
  RPCS_tCallRecord rec{};
  for (;;) {
    // Wait for data without holding the other threads up.
    for (;;) {
      if (t_srv.state != RPCS_kRunning) return LeaveForStop(slot, conn);
      NL_tStatus st;
      // A failed status also ends the wait, leaving the dispatcher's receive to meet the error and
      // set the outcome.
      if (Odd(NlStatus(conn, &st))) break;
      if (st.word[2] != 0 || st.word[3] != 0 || st.word[0] == 0) break;
      if (!carried && TMR_Expired(&deadline)) {
        CloseOrAbort(conn);
        return RPCS_EndConnection(slot, 0);
      }
      OS_Yield();
    }
    rec.outcome = 0;
    rec.state = 0;
    const int16_t r = RPCS_Dispatch(conn, &rec);
    // The flag stays clear once a request has been received, even one with a bad header, so such a
    // request also ends the idle limit.
    if (!(rec.state & RPCS_kSetupFailed)) carried = true;
    if (r != 0) RPCS_Report("dispatcher", 0, r, "", 461);
    if (rec.outcome & (RPCS_kClose | RPCS_kAbort)) break;
    if (t_srv.state != RPCS_kRunning) return LeaveForStop(slot, conn);
  }
  // Abort takes precedence: an outcome of 3, with both bits set, aborts the connection.
  if (rec.outcome & RPCS_kAbort) {
    const NL_tResult r = NL_ABORT(conn);
    if (Odd(r) && RPCS_Report("nl_abort", 1, static_cast<int16_t>(r), "", 470)) {
      return RPCS_EndConnection(slot, static_cast<int16_t>(r));
    }
  } else {
    const NL_tResult r = NL_CLOSE(conn);
    if (Odd(r)) {
      if (RPCS_Report("nl_close", 1, static_cast<int16_t>(r), "", 476)) {
        NL_ABORT(conn);
        return RPCS_EndConnection(slot, static_cast<int16_t>(r));
      }
    }
  }
  RPCS_EndConnection(slot, 0);
}

int16_t RPCS_Dispatch(NL_tConnId connection, RPCS_tCallRecord* rec) {
  const int16_t version = RPC_CheckLibraryVersion(2, 7, 2, 7);
  if (version != 0) {
    rec->outcome |= RPCS_kAbort;
    return version;
  }
  // RPCS_Connection passes state 0, so both descriptors are emptied and put in repair mode, and
  // the run time provides the memory. With the caller flags set, the caller's own buffers are
  // kept.
  if (!(rec->state & RPCS_kCallerRequest)) rec->request = RPCS_tBufferDesc{};
  rec->request.mode = RPC_kModeServerRequest | (rec->state & RPCS_kCallerRequest ? 0 : RPC_kModeRepair);
  if (!(rec->state & RPCS_kCallerReply)) rec->reply = RPCS_tBufferDesc{};
  rec->reply.mode = rec->state & RPCS_kCallerReply ? 0 : RPC_kModeRepair;
  for (RPCS_tBufferDesc* d : {&rec->request, &rec->reply}) {
    RPC_tBuffer b{};
    FromDesc(&b, *d);
    if (RPC_CheckBufferState(&b) != 0) {
      rec->state |= RPCS_kBadBuffer;
      rec->outcome |= RPCS_kClose;
      // Nothing has been set up for the call yet, so this return needs no release, and no reply is
      // sent.
      return RPC_kNoBuffer;
    }
    d->mode = b.mode;
  }
  RPC_tBuffer b{};
  FromDesc(&b, rec->request);
  b.context = nullptr;

  int16_t result = 0;
  int32_t detail = 0;
  bool detail_saved = false;
  auto fail = [&](int16_t code) {
    if (result == 0) {
      result = code;
      detail_saved = NL_GETERROR(&detail) == NL_kOk;
    }
  };
  // Stays 0 until the header is decoded, so an error reply to an unreadable request carries
  // transaction id 0.
  int32_t xid = 0;
  int16_t code = 0;   // the error reply's status; 0: no error reply

  if (RPC_InitCall(&b, rec->request.limit, 0) != RPC_kOk) {
    code = RPCS_kNoCallMemory;
    rec->state |= RPCS_kSetupFailed;
    rec->outcome |= RPCS_kAbort;
  }
  if (code == 0) {
    FromDesc(&b, rec->request);
    // Without these mode bits the request is taken to be in the caller's buffer already, and
    // nothing is read from the connection.
    if ((b.mode & (RPC_kModeRepair | RPC_kModeRunTime)) &&
        RPC_Receive(connection, &b, RPC_kReceiveStep) != RPC_kOk) {
      code = RPCS_kReceiveFailed;
      rec->state |= RPCS_kSetupFailed;
      rec->outcome |= RPCS_kAbort;
    }
  }
  RPC_tCallHeader header{};
  if (code == 0) {
    uint8_t* cursor = b.data;
    if (RPC_DecodeCallHeader(&b, &cursor, &header) != RPC_kOk) {
      code = RPCS_kBadHeader;
      rec->outcome |= RPCS_kClose;
    }
  }
  if (code == 0) {
    xid = header.transaction_id;
    if (header.program != RPC_kProgramNumber || header.version != 0 || header.release > 0) {
      code = RPCS_kWrongProgram;
      rec->outcome |= RPCS_kClose;
    }
  }
  if (code == 0) {
    const RPCS_tProcedure* p = Lookup(header.procedure);
    if (p == nullptr) {
      code = RPCS_kNoSuchProcedure;
      rec->outcome |= RPCS_kClose;
    } else {
      const int16_t r = p->stub(connection, &b, header, rec);
      // The stub sends its own replies, error replies included, so its failure goes into the
      // result but not into `code`. Setting `code` would send a second reply: after a stub returns
      // 109, the caller already has its answer.
      if (r != 0) fail(r);
    }
  }
  if (code != 0) {
    // The error reply: only a reply header with the failure's code.
    fail(code);
    // The request's data must be given back before the buffer is loaded with the reply descriptor,
    // which overwrites its data pointer.
    RPCS_HandBack(&b, rec);
    rec->state |= RPCS_kErrorReply;
    RPC_tCallContext* context = b.context;
    FromDesc(&b, rec->reply);
    b.context = context;
    const RPC_tReplyHeader reply{xid, code};
    if (RPC_PutReplyHeader(&b, &reply) != RPC_kOk) {
      fail(RPCS_kEncodeFailed);
      rec->state |= RPCS_kErrorReplyFailed;
      rec->outcome |= RPCS_kAbort;
    } else if (b.mode & RPC_kModeRepair) {
      if (RPC_Send(connection, &b) != RPC_kOk) {
        fail(RPCS_kSendCode);
        rec->state |= RPCS_kSendFailed;
        rec->outcome |= RPCS_kAbort;
      }
    }
  }
  RPC_ReleaseCall(&b, RPC_kReleaseFailed);
  RPCS_HandBack(&b, rec);
  RPC_ReleaseCall(&b, RPC_kReleaseEnd);
  // Restored after the releases, so that the caller reads the detail belonging to the first
  // failure.
  if (detail_saved) NL_SETERROR(detail);
  return result;
}

KV_PROGRAM_END
