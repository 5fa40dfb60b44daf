// The DOS build of the network library: the NL_ operations a DOS program calls (endpoints,
// listen, accept, send, receive, status, close, abort) served in the program itself over the
// NetWare client library for DOS, with the same wire behaviour as NLTRANS: whole messages as
// runs of SPX packets of at most 534 bytes closed by End-of-Message, the accepting side's
// socket redirection, termination packets.
//
// State lives in the program (150 endpoints, 3 listen slots, pools of blocks taken on
// demand); completions reach it through three event service routines that only queue the
// completed block. The waits inside the calls relinquish control to IPX and, through the
// hook below, let the program's other tasks run when the caller may be switched away.
//
// The operations that name services or connect out (NL_FIND, NL_REGISTER, NL_ADDNAME,
// NL_CONNECT, NL_CALL, NL_ONESHOT, NL_SELECT, the notification setting) answer 543: a DOS
// pump only answers calls.
#pragma once

#include <cstdint>

#include "netlib/nltrans/nltrans.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

constexpr int NLD_kEndpoints = 150;
constexpr int NLD_kListenSlots = 3;
constexpr int NLD_kMaxBlocks = 915;
constexpr uint16_t NLD_kPacketBytes = 534;         // data bytes of one SPX packet
constexpr uint32_t NLD_kHandshakeSeconds = 61;     // one accept's whole handshake

// Result codes of this library beyond NLTRANS's names.
constexpr NL_tResult NLD_kNoSlot = 529;
constexpr NL_tResult NLD_kSlotNotReleased = 611;
constexpr NL_tResult NLD_kNoSpx = 617;
constexpr NL_tResult NLD_kNoBlocks = 625;
constexpr NL_tResult NLD_kHandshakeTimeout = 627;

// Detail codes (NL_GETERROR) besides the SPX completion codes.
constexpr int32_t NLD_kDetailLost = 200;
constexpr int32_t NLD_kDetailTerminated = 201;
constexpr int32_t NLD_kDetailAborted = 202;

// The program's yield for the library's waits: called between polls when set; it decides
// itself whether the caller may be switched away (not inside a critical section).
using NLD_tYield = void (*)();
void NLD_SetYield(NLD_tYield yield);

// Blocks of the pools handed out now (tests: nothing leaks across calls).
int NLD_BlocksInUse();

KV_PROGRAM_END
