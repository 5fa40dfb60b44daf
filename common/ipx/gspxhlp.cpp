// The IPX/SPX adapter (see gspxhlp.h).
#include "common/ipx/gspxhlp.h"

#include <cassert>

#include "common/threads/os_thread.h"
#include "platform/sys/sys.h"

#ifdef KV_TARGET_DOS
#include "platform/dos/pc/bda.h"
#include "platform/dos/pc/pc.h"
#include "platform/netware/client/doslib.h"
#else
#include "platform/netware/client/nwipxspx.h"
#include "platform/win16/kernel.h"
#endif

KV_PROGRAM_BEGIN

namespace {

struct State {
  uint32_t task = 0;               // IPX task id; 0 while closed (Windows)
  bool open = false;
  nw::EsrFn routine = nullptr;     // what every posted block carries
  bool in_routine = false;         // the event service routine runs (not re-entrant)
};
thread_local State g;

nw::ECB* E(PCP_tECB* b) { return &b->ecb; }

#ifdef KV_TARGET_DOS
nw::EsrFn Routine() { return &EVENTSERVICEROUTINE; }   // the program's own routine
#else
nw::EsrFn Routine() { return g.routine; }
#endif

// Routine field first, then the posted list, then the client.
void Prepare(PCP_tECB* b) {
  b->ecb.ESRAddress = Routine();
  _PCP_TrackECB(b);
}

// A program that spins on a block's in-use byte sees the driver's completion interrupt arrive
// meanwhile.
void LetInterruptsIn() { sys::InterruptWindow(); }

}  // namespace

#ifdef KV_TARGET_DOS
namespace api = nw::doslib;
#define KV_TASK_ARG
#define KV_TASK_ARG_
#else
namespace api = nw::nwipxspx;
#define KV_TASK_ARG g.task
#define KV_TASK_ARG_ g.task,
#endif

// --- Start and end ------------------------------------------------------------------------------

int GSPXHLP_Open() {
#ifdef KV_TARGET_DOS
  if (api::IPXInitialize() != 0) return GSPXHLP_kFailed;
  g.open = true;
  return 0;
#else
  if (g.open) return GSPXHLP_kAlreadyOpen;
  uint32_t task = 0;
  uint8_t major = 0, minor = 0;
  uint16_t max_conn = 0, avail_conn = 0;
  const int r = api::SPXInitialize(&task, GSPXHLP_kMaxECBs, GSPXHLP_kMaxPacketBytes, &major,
                                   &minor, &max_conn, &avail_conn);
  if (r != 0 && r != 0xFF) return GSPXHLP_kFailed;
  g.task = task;
  g.open = true;
  // MakeProcInstance gives back the procedure itself here, whatever the instance.
  g.routine = reinterpret_cast<nw::EsrFn>(
      win::MakeProcInstance(reinterpret_cast<win::FARPROC>(&EVENTSERVICEROUTINE), 0));
  return 0;
#endif
}

int GSPXHLP_Close() {
#ifdef KV_TARGET_DOS
  return 0;
#else
  if (!g.open) return 0;
  const int r = api::IPXSPXDeinit(g.task);
  win::FreeProcInstance(reinterpret_cast<win::FARPROC>(g.routine));
  g.routine = nullptr;
  g.task = 0;
  g.open = false;
  return r != 0 ? GSPXHLP_kFailed : 0;
#endif
}

bool GSPXHLP_IsOpen() { return g.open; }
uint32_t GSPXHLP_TaskId() { return g.task; }

// --- IPX ----------------------------------------------------------------------------------------

int GSPXHLP_OpenSocket(uint16_t* socket) { return api::IPXOpenSocket(KV_TASK_ARG_ socket, 0); }

int GSPXHLP_CloseSocket(uint16_t socket) {
  api::IPXCloseSocket(KV_TASK_ARG_ socket);
  return 0;
}

int GSPXHLP_ListenForPacket(PCP_tECB* block) {
  Prepare(block);
#ifdef KV_TARGET_DOS
  return api::IPXListenForPacket(E(block));
#else
  api::IPXListenForPacket(g.task, E(block));
  return 0;
#endif
}

int GSPXHLP_SendPacket(PCP_tECB* block, int mode) {
  if (mode == GSPXHLP_kSendPosted) {
    Prepare(block);
    api::IPXSendPacket(KV_TASK_ARG_ E(block));
    return 0;
  }
  api::IPXSendPacket(KV_TASK_ARG_ E(block));
  while (block->ecb.inUseFlag != 0) {
#ifdef KV_TARGET_DOS
    OS_Yield();
#endif
    LetInterruptsIn();
  }
  return 0;
}

int GSPXHLP_CancelEvent(PCP_tECB* block) {
  const int r = api::IPXCancelEvent(KV_TASK_ARG_ E(block));
#ifndef KV_TARGET_DOS
  // Returns only once IPX has let go of the block: a cancelled one completes later, and one
  // that cannot be cancelled (an SPX send or termination in progress, F9h) runs to its end,
  // so that its memory is not freed while SPX still holds it.
  if (r == 0 || r == 0xF9) {
    while (block->ecb.inUseFlag != 0) api::IPXRelinquishControl();
  }
#endif
  return r;
}

int GSPXHLP_GetLocalTarget(PCP_tECB* block, const uint8_t* destination, uint16_t* transport_ticks) {
  int ticks = 0;
  const int r = api::IPXGetLocalTarget(KV_TASK_ARG_ destination, block->ecb.immediateAddress, &ticks);
  if (transport_ticks) *transport_ticks = static_cast<uint16_t>(ticks);
  return r;
}

int GSPXHLP_GetInternetAddress(uint8_t* address10) {
  api::IPXGetInternetworkAddress(KV_TASK_ARG_ address10);
  return 0;
}

uint32_t GSPXHLP_IntervalMarker() {
#ifdef KV_TARGET_DOS
  dos::Pc* pc = dos::ThisPc();
  if (!pc) return api::IPXGetIntervalMarker();
  const bool was_on = sys::InterruptsEnabled();
  if (was_on) sys::_disable();
  const uint32_t ticks = pc->mem().Read32(dos::kBdaSeg, dos::kBdaTicks);
  if (was_on) sys::_enable();
  return ticks;
#else
  return api::IPXGetIntervalMarker(g.task);
#endif
}

int GSPXHLP_Relinquish() {
  api::IPXRelinquishControl();
  return 0;
}

// --- SPX ----------------------------------------------------------------------------------------

int GSPXHLP_ListenForConn(PCP_tECB* block, uint8_t retry_count, uint8_t watchdog) {
  Prepare(block);
  api::SPXListenForConnection(KV_TASK_ARG_ retry_count, watchdog, E(block));
  return 0;
}

int GSPXHLP_EstablishConn(PCP_tECB* block, uint8_t retry_count, uint8_t watchdog,
                          uint16_t* connection) {
  Prepare(block);
  const int r = api::SPXEstablishConnection(KV_TASK_ARG_ retry_count, watchdog, connection,
                                            E(block));
  if (r != 0) {
    // Refused at once: reported through the block, as a completion would be.
    const bool was_on = sys::InterruptsEnabled();
    if (was_on) sys::_disable();
    block->ecb.completionCode = static_cast<uint8_t>(r & 0xFF);
    block->ecb.inUseFlag = 0;
    GSPXHLP_EventService(block);
    if (was_on) sys::_enable();
  }
  return 0;
}

int GSPXHLP_ListenSeqPacket(PCP_tECB* block) {
  Prepare(block);
  api::SPXListenForSequencedPacket(KV_TASK_ARG_ E(block));
  return 0;
}

int GSPXHLP_SendSeqPacket(uint16_t connection, PCP_tECB* block) {
  Prepare(block);
  api::SPXSendSequencedPacket(KV_TASK_ARG_ connection, E(block));
  return 0;
}

int GSPXHLP_TerminateConn(uint16_t connection, PCP_tECB* block) {
  Prepare(block);
  api::SPXTerminateConnection(KV_TASK_ARG_ connection, E(block));
  return 0;
}

int GSPXHLP_GetConnStatus(uint16_t connection, void* status44) {
  return api::SPXGetConnectionStatus(KV_TASK_ARG_ connection, status44);
}

int GSPXHLP_AbortConn(uint16_t connection) {
  api::SPXAbortConnection(connection);
  return 0;
}

// --- Handles ------------------------------------------------------------------------------------

int GSPXHLP_AttachHandle(PCP_tHandle*) { return 0; }
void GSPXHLP_DetachHandle(PCP_tHandle*) {}

// --- Completion ---------------------------------------------------------------------------------

void GSPXHLP_EventService(PCP_tECB* block) {
  _PCP_UntrackECB(block);
  _PCP_QueueCompletedECB(block);
}

void EVENTSERVICEROUTINE(nw::ECB* ecb) {
  // Interrupts stay disabled for the whole run; the flag goes back as the return to the
  // driver would restore it.
  const bool was_on = sys::InterruptsEnabled();
  if (was_on) sys::_disable();
  assert(!g.in_routine && "the event service routine is not re-entrant");
  g.in_routine = true;
  // The ECB is the first member of its request block.
  GSPXHLP_EventService(reinterpret_cast<PCP_tECB*>(ecb));
  g.in_routine = false;
  if (was_on) sys::_enable();
}

#undef KV_TASK_ARG
#undef KV_TASK_ARG_

KV_PROGRAM_END
