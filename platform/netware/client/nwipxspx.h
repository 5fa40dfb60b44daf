// NWIPXSPX, the Windows client's IPX and SPX library: every call names the caller's IPX task
// (from SPXInitialize), except the abort and relinquish calls. Blocks and codes as in
// platform/netware/ipx/ecb.h; semantics as the IPX driver and SPX give them.
#pragma once

#include <cstdint>

#include "platform/netware/ipx/ecb.h"

namespace nw::nwipxspx {

// --- Ordinals ---------------------------------------------------------------------------------
constexpr uint16_t kOrdIPXOpenSocket = 1003;
constexpr uint16_t kOrdIPXSPXDeinit = 1004;
constexpr uint16_t kOrdIPXCloseSocket = 1006;
constexpr uint16_t kOrdIPXGetIntervalMarker = 1007;
constexpr uint16_t kOrdIPXGetLocalTarget = 1008;
constexpr uint16_t kOrdIPXSendPacket = 1009;
constexpr uint16_t kOrdIPXListenForPacket = 1010;
constexpr uint16_t kOrdIPXCancelEvent = 1011;
constexpr uint16_t kOrdIPXScheduleIPXEvent = 1012;
constexpr uint16_t kOrdIPXGetInternetworkAddress = 1014;
constexpr uint16_t kOrdIPXRelinquishControl = 1015;
constexpr uint16_t kOrdSPXAbortConnection = 1016;
constexpr uint16_t kOrdSPXEstablishConnection = 1017;
constexpr uint16_t kOrdSPXGetConnectionStatus = 1018;
constexpr uint16_t kOrdSPXInitialize = 1019;
constexpr uint16_t kOrdSPXListenForConnection = 1020;
constexpr uint16_t kOrdSPXListenForSequencedPacket = 1021;
constexpr uint16_t kOrdSPXSendSequencedPacket = 1022;
constexpr uint16_t kOrdSPXTerminateConnection = 1023;

// --- Tasks and version ----------------------------------------------------------------------------
// 0xFF = SPX there; *taskID in any value, out the new registration's id.
int SPXInitialize(uint32_t* taskID, uint16_t maxECBs, uint16_t maxPacketSize,
                  uint8_t* majorRevisionNumber, uint8_t* minorRevisionNumber,
                  uint16_t* maxConnections, uint16_t* availableConnections);
// Ends an IPX task: 0, non-zero = failure.
int IPXSPXDeinit(uint32_t taskID);
void ReturnVersion(uint8_t* major, uint8_t* minor, uint8_t* revision, uint8_t* beta);

// --- IPX -----------------------------------------------------------------------------------------
int IPXOpenSocket(uint32_t taskID, uint16_t* socket, uint8_t socketType);
void IPXCloseSocket(uint32_t taskID, uint16_t socket);
void IPXGetInternetworkAddress(uint32_t taskID, uint8_t* internetAddress);   // 10 bytes
void IPXRelinquishControl();
uint16_t IPXGetIntervalMarker(uint32_t taskID);
// destination: 12 bytes; immediateAddress: 6 bytes out.
int IPXGetLocalTarget(uint32_t taskID, const uint8_t* destination, uint8_t* immediateAddress,
                      int* transportTime);
void IPXSendPacket(uint32_t taskID, ECB* ecb);
void IPXListenForPacket(uint32_t taskID, ECB* ecb);
int IPXCancelEvent(uint32_t taskID, ECB* ecb);
void IPXScheduleIPXEvent(uint32_t taskID, uint16_t delayTicks, ECB* ecb);

// --- SPX -----------------------------------------------------------------------------------------
void SPXAbortConnection(uint16_t SPXConnID);
int SPXEstablishConnection(uint32_t taskID, uint8_t retryCount, uint8_t watchDog,
                           uint16_t* SPXConnID, ECB* ecb);
// connectionInfo: 44 bytes (see EncodeSpxStatus).
int SPXGetConnectionStatus(uint32_t taskID, uint16_t SPXConnID, void* connectionInfo);
void SPXListenForConnection(uint32_t taskID, uint8_t retryCount, uint8_t watchDog, ECB* ecb);
void SPXListenForSequencedPacket(uint32_t taskID, ECB* ecb);
void SPXSendSequencedPacket(uint32_t taskID, uint16_t SPXConnID, ECB* ecb);
void SPXTerminateConnection(uint32_t taskID, uint16_t SPXConnID, ECB* ecb);

}  // namespace nw::nwipxspx
