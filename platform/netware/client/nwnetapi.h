// NWNETAPI, the Windows client's bindery library (and the same calls of the DOS client
// library): requests to the file server's bindery service over the machine's IPX driver,
// each waited for with a time-out and resent with the same request id, so that loss and
// partitions behave as on a network. Object types are host values (0x059A); the library
// puts them on the wire high byte first.
#pragma once

#include <cstdint>

#include "platform/netware/ipx/driver.h"
#include "platform/netware/server/bindery_wire.h"

namespace nw::nwnetapi {

// --- Ordinals ---------------------------------------------------------------------------------
constexpr uint16_t kOrdReadPropertyValue = 1218;
constexpr uint16_t kOrdScanBinderyObject = 1220;
constexpr uint16_t kOrdIntSwap = 1408;

// Results besides the bindery's own codes (0, 252 no such object, ...).
constexpr int kNoServer = 0x88FF;        // attached to no server (no client, no server set)
constexpr int kNoAnswer = 0x88FE;        // the server did not answer in time
constexpr int kBadReply = 0x88FD;        // an answer that does not decode

// One request to the server at `to` (socket ignored) and its reply, on a short-lived
// socket, resent with the same id after each time-out: 0 with *reply filled, or kNoServer,
// kNoAnswer, kBadReply. The shell's calls (platform/netware/shell) go through it too.
int CallServer(const IpxAddress& to, BinderyRequest q, BinderyReply* reply);

// --- Calls ------------------------------------------------------------------------------------
// propertyValue: 128 bytes out; moreSegments and propertyFlags: one byte each (FFh / 0).
int ReadPropertyValue(const char* objectName, uint16_t objectType, const char* propertyName,
                      int segmentNumber, uint8_t* propertyValue, uint8_t* moreSegments,
                      uint8_t* propertyFlags);
// *objectID in: all ones for the first call, then the last id returned; objectName: 48
// bytes out (NUL-padded). 0 while objects match, 252 after the last.
int ScanBinderyObject(const char* searchObjectName, uint16_t searchObjectType,
                      uint32_t* objectID, char* objectName, uint16_t* objectType,
                      char* objectHasProperties, char* objectFlag, char* objectSecurity);
uint16_t IntSwap(uint16_t value);
void ReturnVersion(uint8_t* major, uint8_t* minor, uint8_t* revision, uint8_t* beta);

}  // namespace nw::nwnetapi
