// The NetWare client library for DOS programs: the IPX and SPX calls without a task
// identifier (the library holds one registration per machine), IPXInitialize, and the
// bindery calls and IntSwap of nwnetapi.h under the same names.
#pragma once

#include <cstdint>

#include "platform/netware/ipx/ecb.h"

namespace nw::doslib {

// IPXInitialize results.
constexpr int kIpxNotInstalled = 0xF0;

// --- IPX -----------------------------------------------------------------------------------------
int IPXInitialize();   // 0 when the driver is there
int IPXOpenSocket(uint16_t* socket, uint8_t socketType);
void IPXCloseSocket(uint16_t socket);
void IPXSendPacket(ECB* ecb);
int IPXListenForPacket(ECB* ecb);   // 0, or FFh when the socket is not open
int IPXCancelEvent(ECB* ecb);
int IPXGetLocalTarget(const uint8_t* destination, uint8_t* immediateAddress, int* transportTime);
void IPXGetInternetworkAddress(uint8_t* internetAddress);   // 10 bytes
uint16_t IPXGetIntervalMarker();
void IPXRelinquishControl();
void IPXScheduleIPXEvent(uint16_t delayTicks, ECB* ecb);

// --- SPX -----------------------------------------------------------------------------------------
// FFh when installed, with the version and connection counts; 0 when not.
int SPXInitialize(uint8_t* majorRevisionNumber, uint8_t* minorRevisionNumber,
                  uint16_t* maxConnections, uint16_t* availableConnections);
int SPXEstablishConnection(uint8_t retryCount, uint8_t watchDog, uint16_t* SPXConnID, ECB* ecb);
void SPXListenForConnection(uint8_t retryCount, uint8_t watchDog, ECB* ecb);
void SPXListenForSequencedPacket(ECB* ecb);
void SPXSendSequencedPacket(uint16_t SPXConnID, ECB* ecb);
void SPXTerminateConnection(uint16_t SPXConnID, ECB* ecb);
void SPXAbortConnection(uint16_t SPXConnID);
int SPXGetConnectionStatus(uint16_t SPXConnID, void* connectionInfo);   // 44 bytes

// --- Bindery and helpers ---------------------------------------------------------------------------
int ReadPropertyValue(const char* objectName, uint16_t objectType, const char* propertyName,
                      int segmentNumber, uint8_t* propertyValue, uint8_t* moreSegments,
                      uint8_t* propertyFlags);
int ScanBinderyObject(const char* searchObjectName, uint16_t searchObjectType,
                      uint32_t* objectID, char* objectName, uint16_t* objectType,
                      char* objectHasProperties, char* objectFlag, char* objectSecurity);
uint16_t IntSwap(uint16_t value);

}  // namespace nw::doslib
