// The NetWare client library for DOS: the Windows calls with the library's own task.
#include "platform/netware/client/doslib.h"

#include "platform/netware/client/nwipxspx.h"
#include "platform/netware/client/nwnetapi.h"
#include "platform/netware/client/stack.h"

namespace nw::doslib {

namespace {

// The task number that stands in for the identifier the Windows calls expect. It is looked up on
// each call and not cached, so it follows the current client; without a client it is 0.
uint32_t Task() {
  ClientStack* c = CurrentClient();
  return c ? c->DosTask() : 0;
}

}  // namespace

// Success takes both a current client and a driver marked as installed in its settings; either one
// lacking gives kIpxNotInstalled.
int IPXInitialize() {
  ClientStack* c = CurrentClient();
  return c && c->ipx().settings().installed ? 0 : kIpxNotInstalled;
}

// The socket is opened under the library's task, the same number that the close and the other
// calls here pass.
int IPXOpenSocket(uint16_t* socket, uint8_t socketType) {
  return nwipxspx::IPXOpenSocket(Task(), socket, socketType);
}
void IPXCloseSocket(uint16_t socket) { nwipxspx::IPXCloseSocket(Task(), socket); }
void IPXSendPacket(ECB* ecb) { nwipxspx::IPXSendPacket(Task(), ecb); }

// The Windows call's outcome is read from the block itself. If it is still in use, the listen is
// pending and the result is 0; if it is already free, the completion code tells why, as with a
// socket that is not open.
int IPXListenForPacket(ECB* ecb) {
  nwipxspx::IPXListenForPacket(Task(), ecb);
  return ecb->inUseFlag == 0 ? ecb->completionCode : 0;
}

int IPXCancelEvent(ECB* ecb) { return nwipxspx::IPXCancelEvent(Task(), ecb); }

int IPXGetLocalTarget(const uint8_t* destination, uint8_t* immediateAddress, int* transportTime) {
  return nwipxspx::IPXGetLocalTarget(Task(), destination, immediateAddress, transportTime);
}

void IPXGetInternetworkAddress(uint8_t* internetAddress) {
  nwipxspx::IPXGetInternetworkAddress(Task(), internetAddress);
}

uint16_t IPXGetIntervalMarker() { return nwipxspx::IPXGetIntervalMarker(Task()); }
// Takes no task, unlike most of the calls around it, because the function it forwards to has no
// such parameter.
void IPXRelinquishControl() { nwipxspx::IPXRelinquishControl(); }

void IPXScheduleIPXEvent(uint16_t delayTicks, ECB* ecb) {
  nwipxspx::IPXScheduleIPXEvent(Task(), delayTicks, ecb);
}

int SPXInitialize(uint8_t* majorRevisionNumber, uint8_t* minorRevisionNumber,
                  uint16_t* maxConnections, uint16_t* availableConnections) {
  ClientStack* c = CurrentClient();
  // Without a client the answer is 0, the "not installed" value, and the four output fields are
  // not written.
  if (!c) return 0;
  // The library's registration is its own; SPXInitialize only reports.
  uint32_t scratch = 0;
  // The task number starts at 0, and the driver may store a new one in it.
  const int r = c->spx().SPXInitialize(&scratch, 0, 576, majorRevisionNumber,
                                       minorRevisionNumber, maxConnections,
                                       availableConnections);
  // A task number handed out by the call is ended at once, so repeated calls leave no
  // registrations behind. The library's own task is not touched.
  if (scratch != 0) c->ipx().EndTask(scratch);
  return r;
}

int SPXEstablishConnection(uint8_t retryCount, uint8_t watchDog, uint16_t* SPXConnID, ECB* ecb) {
  return nwipxspx::SPXEstablishConnection(Task(), retryCount, watchDog, SPXConnID, ecb);
}
void SPXListenForConnection(uint8_t retryCount, uint8_t watchDog, ECB* ecb) {
  nwipxspx::SPXListenForConnection(Task(), retryCount, watchDog, ecb);
}
void SPXListenForSequencedPacket(ECB* ecb) { nwipxspx::SPXListenForSequencedPacket(Task(), ecb); }
void SPXSendSequencedPacket(uint16_t SPXConnID, ECB* ecb) {
  nwipxspx::SPXSendSequencedPacket(Task(), SPXConnID, ecb);
}
void SPXTerminateConnection(uint16_t SPXConnID, ECB* ecb) {
  nwipxspx::SPXTerminateConnection(Task(), SPXConnID, ecb);
}
// The connection number alone is passed on here; the other SPX calls that forward to nwipxspx add
// the task.
void SPXAbortConnection(uint16_t SPXConnID) { nwipxspx::SPXAbortConnection(SPXConnID); }
int SPXGetConnectionStatus(uint16_t SPXConnID, void* connectionInfo) {
  return nwipxspx::SPXGetConnectionStatus(Task(), SPXConnID, connectionInfo);
}

// The bindery calls need no task, so the arguments and the result pass through unchanged.
int ReadPropertyValue(const char* objectName, uint16_t objectType, const char* propertyName,
                      int segmentNumber, uint8_t* propertyValue, uint8_t* moreSegments,
                      uint8_t* propertyFlags) {
  return nwnetapi::ReadPropertyValue(objectName, objectType, propertyName, segmentNumber,
                                     propertyValue, moreSegments, propertyFlags);
}

int ScanBinderyObject(const char* searchObjectName, uint16_t searchObjectType,
                      uint32_t* objectID, char* objectName, uint16_t* objectType,
                      char* objectHasProperties, char* objectFlag, char* objectSecurity) {
  return nwnetapi::ScanBinderyObject(searchObjectName, searchObjectType, objectID, objectName,
                                     objectType, objectHasProperties, objectFlag,
                                     objectSecurity);
}

uint16_t IntSwap(uint16_t value) { return nwnetapi::IntSwap(value); }

}  // namespace nw::doslib
