// The console's build of the station module: registers the console as a station (kind 4 on
// socket 85 3A), answers identify requests, keeps the replies to its own queries, passes the
// Tape Server's event datagrams to registered handlers, finds the Tape Server in the bindery,
// and keeps the one cached RPC connection through which all the console's Tape Server
// procedures run. The pumps have their own build of the same names (pump/pcp_sap.h).
//
//   not registered ──PCP_Register──► registered (listener thread, 6 receives posted)
//        ▲                                 │
//        └────────── PCP_Deregister ◄──────┘
//
// The networking switch (on at start) gates only the opening of Tape Server connections. The
// cached connection lives until another address is asked for, the switch goes off or the
// station deregisters.
//
// Replies to a query are taken only from the network and node queried; event datagrams, while
// a Tape Server connection is cached, only from that server's network and node.
#pragma once

#include <cstdint>

#include "common/ipx/pcp_ecb.h"
#include "common/rpc/rpc_call.h"
#include "common/station/pcp_wire.h"
#include "netlib/nltrans/nltrans.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Result codes (and those of pcp_wire.h) ------------------------------------------------------
constexpr int16_t PCP_kNoMemoryCode = 1025;
constexpr int16_t PCP_kNoSuchEventHandler = 1058;
constexpr int16_t PCP_kBufferTooShort = 1063;
constexpr int16_t PCP_kWrongForm = 1070;

constexpr uint8_t PCP_kQueryForm = 60;              // PCP_QueryStation's form byte
constexpr uint16_t PCP_kListenerStackWords = 1024;
constexpr uint16_t PCP_kServerType = 0x059A;        // the Tape Server's bindery object type
constexpr uint16_t PCP_kQueryTicks = 54;            // PCP_QueryStation's whole wait
constexpr uint16_t PCP_kResendTicks = 5;            // between identify requests
constexpr uint16_t PCP_kResolveWindowTicks = 3;
constexpr uint16_t PCP_kResolveTicks = 180;
constexpr int PCP_kEventSlots = 32;

// --- Types ------------------------------------------------------------------------------------

// A station address as the console passes it around: a descriptor pointing at the address
// that follows it (PCP_MakeAddrDesc sets it).
struct PCP_tStationAddr {
  RPC_tAddrDesc desc;
  uint8_t address[12];              // network 4, node 6, socket 2, network byte order
};

// An event handler: called on the listener thread with the datagram's mask, the index of its
// lowest set bit and the handler's user value; it must return without waiting.
using PCP_tEventFn = int16_t (*)(uint32_t mask, int16_t bit, uint32_t user);

// --- Registration -----------------------------------------------------------------------------
// `rpc_address` (may be null): its socket word goes into identify replies. `rpc_length` and
// `endpoint` are the pumps' and not read here. A second call while registered returns 1061
// and changes nothing.
int16_t PCP_Register(const PCP_tStation* station, uint8_t* rpc_address, uint16_t* rpc_length,
                     NL_tConnId endpoint);
// Drops the Tape Server connection, ends the listener, frees the handles, closes IPX/SPX and
// ends the task's use of the network library. 1062 when not registered (NL_RESET still runs).
int16_t PCP_Deregister();
void PCP_EnableServer();    // clears the event values, switch on
void PCP_DisableServer();   // switch off, connection dropped
// The network library's retry count 255 and connection time-out 10.
int16_t PCP_ReadNetConfig();

// --- The Tape Server connection ---------------------------------------------------------------
constexpr int16_t PCP_kGet = 0;
constexpr int16_t PCP_kDrop = 1;
// Mode 1 closes the cached connection and forgets its address. Mode 0: for an address other
// than the cached one, drops and (switch on) opens a connection there; a failed open leaves the
// handle -1, releases the endpoint it opened and caches nothing. *out, when given, receives the
// address of the cached handle word.
void PCP_SetServer(PCP_tStationAddr* holder, int16_t mode, NL_tConnId** out);
// The cached handle word for the holder's address (-1 when no connection could be made).
NL_tConnId* PCP_GetServerConn(PCP_tStationAddr* holder);
void PCP_MakeAddrDesc(RPC_tAddrDesc* destination, PCP_tStationAddr* holder);
// Direction 0: holder to buffer; 1: buffer to holder; others copy nothing. 1063 when `length`
// is below 12.
int16_t PCP_CopyAddress(PCP_tStationAddr* holder, uint8_t* buffer, uint16_t length, int16_t direction);

// --- Finding stations ---------------------------------------------------------------------------
// The first bindery object of type 0x059A named "KVSERVER_0120*": its network and node with the
// RPC socket 85 39. 0 or 1068.
int16_t PCP_FindTapeServer(PCP_tStationAddr* holder);
// The record of the station of `kind` at the holder's address: identify requests every 5 ticks
// for 54 ticks. 0, 1025, 1062, 1068 (also at once when every send block is in use), or 1070
// when `form` is not 60.
int16_t PCP_QueryStation(uint8_t kind, PCP_tStation* record, uint8_t form, PCP_tStationAddr* holder);
// Asks the pump at `address` (12 bytes) to start and identify itself, in windows of 3 ticks for
// 180 ticks. 0, 1025, 1062 or 1068.
int16_t PCP_ResolvePump(const uint8_t* address);
// `address` (network and node): *local 1 when it is this workstation; *running then 1 when a
// pump holds the station socket 83 D3 here, else 0. Another node: local 0, running -1.
int16_t PCP_CheckLocalPump(const uint8_t* address, int16_t* local, int16_t* running);

// --- Events -----------------------------------------------------------------------------------
int16_t PCP_AddEventHandler(PCP_tEventFn callback, uint32_t mask, uint32_t user, int16_t* id);
int16_t PCP_RemoveEventHandler(int16_t id);

// --- Internal (the listener's steps, for tests) -------------------------------------------------
void _PCP_ListenerThread(void* arg);
int16_t _PCP_FindNthBit(uint32_t mask, int16_t n);   // the index of the n-th set bit, or -1
bool PCP_IsRegistered();
PCP_tHandle* _PCP_StationHandle();                   // null while not registered

KV_PROGRAM_END
