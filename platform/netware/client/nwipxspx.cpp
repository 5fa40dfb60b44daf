// NWIPXSPX: the Windows client's IPX and SPX calls over the machine's client stack.
#include "platform/netware/client/nwipxspx.h"

#include <span>

#include "platform/netware/client/stack.h"

namespace nw::nwipxspx {

namespace {

// A block posted on a machine without a client fails at once.
void NoClient(ECB* ecb) {
  // The code is written before the in-use flag is cleared, so a program that polls the flag finds
  // the result already in place. The block's event routine is not called on this path.
  ecb->completionCode = kEcbSocketNotOpen;
  ecb->inUseFlag = 0;
}

}  // namespace

// Zero is the refusal here, not success as in IPXGetLocalTarget. Without a client none of the
// output values are written, so the caller must test the result first.
int SPXInitialize(uint32_t* taskID, uint16_t maxECBs, uint16_t maxPacketSize,
                  uint8_t* majorRevisionNumber, uint8_t* minorRevisionNumber,
                  uint16_t* maxConnections, uint16_t* availableConnections) {
  ClientStack* c = CurrentClient();
  if (!c) return 0;
  return c->spx().SPXInitialize(taskID, maxECBs, maxPacketSize, majorRevisionNumber,
                                minorRevisionNumber, maxConnections, availableConnections);
}

int IPXSPXDeinit(uint32_t taskID) {
  ClientStack* c = CurrentClient();
  return c ? c->spx().EndTask(taskID) : 0xFF;
}

void ReturnVersion(uint8_t* major, uint8_t* minor, uint8_t* revision, uint8_t* beta) {
  ClientStack* c = CurrentClient();
  // Without a client the defaults of ModuleSettings are reported, so all four outputs are written
  // either way.
  const ModuleSettings m = c ? c->settings().nwipxspx : ModuleSettings{};
  *major = m.major;
  *minor = m.minor;
  *revision = m.revision;
  *beta = m.beta ? 1 : 0;
}

// Without a client the socket word is left as it was and the result is an error code. The task
// goes to the stack as the socket's last argument, while most other IPX calls ignore it.
int IPXOpenSocket(uint32_t taskID, uint16_t* socket, uint8_t socketType) {
  ClientStack* c = CurrentClient();
  return c ? c->ipx().OpenSocket(socket, socketType, taskID) : kSocketAlreadyOpen;
}

void IPXCloseSocket(uint32_t /*taskID*/, uint16_t socket) {
  if (ClientStack* c = CurrentClient()) c->ipx().CloseSocket(socket);
}

void IPXGetInternetworkAddress(uint32_t /*taskID*/, uint8_t* internetAddress) {
  if (ClientStack* c = CurrentClient()) c->ipx().GetInternetworkAddress(internetAddress);
}

void IPXRelinquishControl() {
  ClientStack* c = CurrentClient();
  if (!c) return;
  // With a hook, this function delivers completions itself before other tasks get their turn;
  // without one, the stack's own relinquish does the whole job.
  if (RelinquishHook hook = CurrentRelinquishHook()) {
    // Completions first, then the other Windows tasks (or an idle tick when none wants to run).
    c->machine().DeliveryPoint();
    c->machine().PurePoll();   // a yield point: it changes nothing itself
    hook();
  } else {
    c->ipx().RelinquishControl();
  }
}

// The marker is 16 bits wide and wraps, so elapsed time must be taken as a 16-bit difference: from
// FFF0h to 0010h is 20h ticks.
uint16_t IPXGetIntervalMarker(uint32_t /*taskID*/) {
  ClientStack* c = CurrentClient();
  return c ? c->ipx().GetIntervalMarker() : 0;
}

int IPXGetLocalTarget(uint32_t /*taskID*/, const uint8_t* destination, uint8_t* immediateAddress,
                      int* transportTime) {
  ClientStack* c = CurrentClient();
  if (!c) return kEcbNoPath;
  uint16_t ticks = 0;
  // The destination must have 12 readable bytes: network 4, node 6, socket 2. The time is fetched
  // into a 16-bit local because the caller's variable is an int, and it is stored only on success.
  const uint8_t r = c->ipx().GetLocalTarget(std::span<const uint8_t>(destination, 12),
                                            immediateAddress, &ticks);
  if (r == 0) *transportTime = ticks;
  return r;
}

// There is no return value, so the outcome is read from the block, which must stay in place until
// its in-use flag clears.
void IPXSendPacket(uint32_t /*taskID*/, ECB* ecb) {
  if (ClientStack* c = CurrentClient()) {
    c->ipx().SendPacket(ecb);
  } else {
    NoClient(ecb);
  }
}

void IPXListenForPacket(uint32_t /*taskID*/, ECB* ecb) {
  if (ClientStack* c = CurrentClient()) {
    c->ipx().ListenForPacket(ecb);
  } else {
    NoClient(ecb);
  }
}

// Without a client the refusal is only the return value; the block is not touched, unlike in the
// calls that post one.
int IPXCancelEvent(uint32_t /*taskID*/, ECB* ecb) {
  ClientStack* c = CurrentClient();
  return c ? c->ipx().CancelEvent(ecb) : kEcbSocketNotOpen;
}

void IPXScheduleIPXEvent(uint32_t /*taskID*/, uint16_t delayTicks, ECB* ecb) {
  if (ClientStack* c = CurrentClient()) {
    c->ipx().ScheduleIPXEvent(delayTicks, ecb);
  } else {
    NoClient(ecb);
  }
}

void SPXAbortConnection(uint16_t SPXConnID) {
  if (ClientStack* c = CurrentClient()) c->spx().SPXAbortConnection(SPXConnID);
}

// A missing client is reported by the return value alone: neither the block nor the connection
// number is written, so a caller must not wait on the block after an error.
int SPXEstablishConnection(uint32_t taskID, uint8_t retryCount, uint8_t watchDog,
                           uint16_t* SPXConnID, ECB* ecb) {
  ClientStack* c = CurrentClient();
  if (!c) return kEcbSocketNotOpen;
  return c->spx().SPXEstablishConnection(taskID, retryCount, watchDog, SPXConnID, ecb);
}

int SPXGetConnectionStatus(uint32_t taskID, uint16_t SPXConnID, void* connectionInfo) {
  ClientStack* c = CurrentClient();
  if (!c) return kEcbInvalidConnection;
  SpxConnectionStatus st;
  const uint8_t r = c->spx().SPXGetConnectionStatus(taskID, SPXConnID, &st);
  if (r == 0) {
    // The status is filled in as a host structure and then encoded into the caller's untyped
    // buffer, which must hold kSpxStatusSize bytes. On an error the buffer keeps its old contents.
    EncodeSpxStatus(st, std::span<uint8_t>(static_cast<uint8_t*>(connectionInfo),
                                           kSpxStatusSize));
  }
  return r;
}

void SPXListenForConnection(uint32_t taskID, uint8_t retryCount, uint8_t watchDog, ECB* ecb) {
  if (ClientStack* c = CurrentClient()) {
    c->spx().SPXListenForConnection(taskID, retryCount, watchDog, ecb);
  } else {
    NoClient(ecb);
  }
}

void SPXListenForSequencedPacket(uint32_t taskID, ECB* ecb) {
  if (ClientStack* c = CurrentClient()) {
    c->spx().SPXListenForSequencedPacket(taskID, ecb);
  } else {
    NoClient(ecb);
  }
}

// The connection number is not checked here but passed on with the task; without a client the
// block fails with the socket code, not kEcbInvalidConnection.
void SPXSendSequencedPacket(uint32_t taskID, uint16_t SPXConnID, ECB* ecb) {
  if (ClientStack* c = CurrentClient()) {
    c->spx().SPXSendSequencedPacket(taskID, SPXConnID, ecb);
  } else {
    NoClient(ecb);
  }
}

// Ending a connection this way reports through a block, whereas SPXAbortConnection takes none and
// gives no result.
void SPXTerminateConnection(uint32_t taskID, uint16_t SPXConnID, ECB* ecb) {
  if (ClientStack* c = CurrentClient()) {
    c->spx().SPXTerminateConnection(taskID, SPXConnID, ecb);
  } else {
    NoClient(ecb);
  }
}

}  // namespace nw::nwipxspx
