// The IPX/SPX adapter between the packet-transfer and station modules and the workstation's
// NetWare client: the per-task IPX identity, the event service routine every posted block
// carries, and the way a completed block reaches its owner's completed list.
//
// Two builds from these sources: the Windows build (NWIPXSPX, calls with the IPX task id) and,
// with KV_TARGET_DOS in the program build, the DOS build (the DOS client library, no task id).
// Both have the same operations and results; where they differ is said beside the operation.
//
// "Post" means: store the event service routine in the block's ECB, put the block on its
// owner's posted list, then call the client, so that a completion arriving during the call
// finds the block listed.
//
//       closed ──GSPXHLP_Open──► open ──GSPXHLP_Close──► closed     (Windows build)
//   Closing does not cancel outstanding blocks: callers cancel them and close their sockets
//   first.
//
// Event service routine: the driver calls EVENTSERVICEROUTINE at interrupt time, interrupts
// disabled, with the completed ECB. On the real machine the routine switches to a private
// 768-byte stack; here the platform runs interrupt handlers to their end on the current
// stack, so the routine keeps the figure (GSPXHLP_kEventStackBytes) and marks that it runs
// (it is not re-entrant). GSPXHLP_EventService and what it calls never yield, allocate or call
// Windows.
#pragma once

#include <cstdint>

#include "common/ipx/pcp_ecb.h"
#include "platform/netware/ipx/ecb.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Results and figures ----------------------------------------------------------------------
constexpr int GSPXHLP_kAlreadyOpen = 1061;
constexpr int GSPXHLP_kFailed = 1071;          // IPX/SPX start or release failed
constexpr uint16_t GSPXHLP_kMaxECBs = 35;      // asked of SPXInitialize
constexpr uint16_t GSPXHLP_kMaxPacketBytes = 576;
constexpr uint32_t GSPXHLP_kEventStackBytes = 768;
constexpr int GSPXHLP_kSendPosted = 1;         // GSPXHLP_SendPacket: through the routine

// --- Start and end ------------------------------------------------------------------------------
// Windows: 1061 when open; SPXInitialize answering 0 or 0xFF opens, else 1071.
// DOS: IPXInitialize; non-zero gives 1071 (no test for an earlier open, no SPX start).
int GSPXHLP_Open();
// Windows: 0 when closed; else ends the IPX task and clears the state whatever the result;
// 1071 when ending failed. DOS: nothing, 0.
int GSPXHLP_Close();
bool GSPXHLP_IsOpen();
uint32_t GSPXHLP_TaskId();                     // 0 while closed (Windows build)

// --- IPX ----------------------------------------------------------------------------------------
int GSPXHLP_OpenSocket(uint16_t* socket);      // in and out; short-lived; the client's result
int GSPXHLP_CloseSocket(uint16_t socket);      // always 0
int GSPXHLP_ListenForPacket(PCP_tECB* block);  // post
// Mode 1: post and return. Any other mode: send without the routine and without listing,
// then wait until the block's in-use byte is 0 (Windows spins; DOS yields meanwhile).
int GSPXHLP_SendPacket(PCP_tECB* block, int mode);
// The cancel's result. Windows: when it is 0, relinquishes until IPX has let go of the block.
int GSPXHLP_CancelEvent(PCP_tECB* block);
// Fills the block's immediate address for `destination` (12 bytes).
int GSPXHLP_GetLocalTarget(PCP_tECB* block, const uint8_t* destination, uint16_t* transport_ticks);
int GSPXHLP_GetInternetAddress(uint8_t* address10);   // network 4, node 6
// Windows: the client's interval marker (16 bits). DOS: the BIOS tick count at 0040:006C.
// Callers keep 16 bits and compare differences.
uint32_t GSPXHLP_IntervalMarker();
int GSPXHLP_Relinquish();

// --- SPX ----------------------------------------------------------------------------------------
int GSPXHLP_ListenForConn(PCP_tECB* block, uint8_t retry_count, uint8_t watchdog);   // post
// Post; a request the client refuses at once is completed at once with the refusal's low byte
// as completion code (one completed block in every case); the call's result is then 0.
int GSPXHLP_EstablishConn(PCP_tECB* block, uint8_t retry_count, uint8_t watchdog,
                          uint16_t* connection);
int GSPXHLP_ListenSeqPacket(PCP_tECB* block);                     // post
int GSPXHLP_SendSeqPacket(uint16_t connection, PCP_tECB* block);  // post
int GSPXHLP_TerminateConn(uint16_t connection, PCP_tECB* block);  // post
int GSPXHLP_GetConnStatus(uint16_t connection, void* status44);
int GSPXHLP_AbortConn(uint16_t connection);

// --- Handles (hooks of the packet-transfer module) --------------------------------------------------
int GSPXHLP_AttachHandle(PCP_tHandle* handle);   // 0
void GSPXHLP_DetachHandle(PCP_tHandle* handle);

// --- Completion (interrupt time) ------------------------------------------------------------------
// Off the owner's posted list, onto its completed list.
void GSPXHLP_EventService(PCP_tECB* block);
// The routine every posted block carries.
void EVENTSERVICEROUTINE(nw::ECB* ecb);

KV_PROGRAM_END
