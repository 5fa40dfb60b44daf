// The pump's build of the station module: while the pump runs it is a station of kind 2 that
// advertises itself by SAP under a name made from its network address, answers the identify
// requests of the station datagrams with its station record, and keeps its RPC endpoint
// listening on the RPC socket 85 39. The RPC server registers when it starts and deregisters
// when it stops. The console has its own build of the same names (common/station).
//
//   not registered ──PCP_Register──► registered (station thread: 6 receives posted, SAP sent,
//        ▲                           RPC endpoint listening)
//        └──PCP_Deregister (one SAP with hops 16, handles freed)──┘
//
// A failure at any step of PCP_Register undoes the steps before it (thread, handle, adapter)
// and leaves the pump not registered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ipx/pcp_ecb.h"
#include "common/station/pcp_wire.h"
#include "netlib/nltrans/nltrans.h"
#include "platform/sys/program.h"
#include "pump/pmp_base.h"

KV_PROGRAM_BEGIN

// --- Figures ----------------------------------------------------------------------------------
constexpr uint16_t PCP_kSapServerType = 0x0599;
constexpr size_t PCP_kSapPacketBytes = 96;
constexpr size_t PCP_kSapNameBytes = 48;
constexpr uint16_t PCP_kSapPeriodTicks = 1080;   // about 59 s
constexpr uint16_t PCP_kSapHopsUp = 1;
constexpr uint16_t PCP_kSapHopsDown = 16;
constexpr uint16_t PCP_kStationStackWords = 1024;
constexpr int16_t PCP_kThreadFailed = 1025;

// SAP packet offsets (big-endian fields).
constexpr size_t PCP_kSapOffResponse = 30;
constexpr size_t PCP_kSapOffType = 32;
constexpr size_t PCP_kSapOffName = 34;
constexpr size_t PCP_kSapOffNetwork = 82;
constexpr size_t PCP_kSapOffNode = 86;
constexpr size_t PCP_kSapOffSocket = 92;
constexpr size_t PCP_kSapOffHops = 94;
static_assert(PCP_kSapOffName + PCP_kSapNameBytes == PCP_kSapOffNetwork);
static_assert(PCP_kSapOffHops + 2 == PCP_kSapPacketBytes);

// --- Registration -----------------------------------------------------------------------------
// `rpc_address` (may be null; `rpc_length` bytes, at least 12) receives this workstation's
// network and node and the RPC socket, and `endpoint` listens there. 0, 1061 (before anything
// changes), the adapter's 1071, the handle's 1025 or 1056, 1025 when the station thread cannot
// start, 1069 when the endpoint cannot listen.
int16_t PCP_Register(const PCP_tStation* station, uint8_t* rpc_address, uint16_t* rpc_length,
                     NL_tConnId endpoint);
// 0, or 1062 when not registered; NL_RESET ends the task's use of the network library in both
// cases.
int16_t PCP_Deregister();
bool PCP_IsRegistered();
// The network library's retry count 255 and connection time-out 10.
int16_t PCP_ReadNetConfig();
// The station record of a pump with this configuration (kind 2, sub-kind 7, the Windows
// version, name, preferred server, password, mark 1).
PCP_tStation PCP_PumpStation(const pmp_tConfig* config);

// --- The RPC endpoint ---------------------------------------------------------------------------
// This workstation's network and node and socket 85 39 into the address, the socket closed
// first, then NL_LISTEN on it. 0 or 1069.
int16_t _PCP_KelvanListen(uint8_t* rpc_address, uint16_t* rpc_length, NL_tConnId endpoint);

// --- SAP ----------------------------------------------------------------------------------------
// "KVPUMP_0120_" and the 20 upper-case hexadecimal digits of this workstation's network and
// node, zero-filled to 48 bytes.
void PCP_BuildSapName(char name[PCP_kSapNameBytes]);
// The general service response into `packet` and the block's ECB (station socket, broadcast
// immediate address, one fragment: the packet).
void PCP_BuildSapPacket(PCP_tHandle* handle, PCP_tECB* block, uint8_t packet[PCP_kSapPacketBytes]);
// Whether the advertisement is due again: more than 1080 ticks since the last one, or the clock
// went back (a signed 16-bit difference below 0).
bool PCP_SapDue(uint16_t now, uint16_t last);

// --- The station thread ---------------------------------------------------------------------------
void PCP_SapThread(void* arg);

KV_PROGRAM_END
