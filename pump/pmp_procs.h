// The pump procedures 800 to 818 as the server serves them: one stub each, run by the
// dispatcher (rpcs_table.cpp). Their elements, in request and reply order (described for the
// coder in pmp_desc.h):
//
//   800 rPMP_Open              IA5 x48 name, OCT x32 password, s16 type   -> s16, u32 handle
//   801 rPMP_Close             u32 handle                                 -> s16
//   802 rPMP_OpenItemGetFirst  OCT x32 password, s16 type                 -> s16, u32 handle
//   803 rPMP_CloseItemGetNext  u32                                        -> s16
//   804 rPMP_GetStatus         u32                         -> s16, 30 06 16 01 x 16 01 y
//   805 rPMP_GetPotentialData  u32                         -> s16, SEQ{4 s32, SEQ{u32, s32}}
//   806 rPMP_GetInfo           u32                         -> s16, 30 80 {chars 48, chars 32,
//                                                             s16, s16, s32, s32, s16, chars 12}
//   807 rPMP_SetParams         u32, [SEQ{4 u32}]                          -> s16
//   808..811 Start, Suspend, Resume, Abort   u32                          -> s16
//   812 rPMP_AddRule           u32, s16 length, [OCT n rule]              -> s16
//   813 rPMP_GetName           nothing                                    -> s16, OCT x48
//   814 rPMP_ItemGetFirst      u32, s16, [OCT n rule], s16                -> s16, s16 m, OCT m
//   815 rPMP_ItemGetNext       u32, s16                                   -> s16, s16 m, OCT m
//   816 rPMP_ItemGetFinished   u32                                        -> s16
//   817 rPMP_ItemSetBackupDate u32, u32, u32, [OCT n name]                -> s16
//   818 rPMP_GetErrorRec       u32                -> s16, u32 found, 30 80 {s16, u32, u32,
//                                                    chars 256, chars 256}
//
// An operation answers only the station (network and node) that opened it: a handle used from
// another station names no operation (2336).
#pragma once

#include <cstdint>

#include "platform/sys/program.h"
#include "pump/rpcs_server.h"

KV_PROGRAM_BEGIN

constexpr int16_t PMP_kProcOpen = 800;
constexpr int16_t PMP_kProcClose = 801;
constexpr int16_t PMP_kProcOpenItemGetFirst = 802;
constexpr int16_t PMP_kProcCloseItemGetNext = 803;
constexpr int16_t PMP_kProcGetStatus = 804;
constexpr int16_t PMP_kProcGetPotentialData = 805;
constexpr int16_t PMP_kProcGetInfo = 806;
constexpr int16_t PMP_kProcSetParams = 807;
constexpr int16_t PMP_kProcStartOperation = 808;
constexpr int16_t PMP_kProcSuspend = 809;
constexpr int16_t PMP_kProcResume = 810;
constexpr int16_t PMP_kProcAbort = 811;
constexpr int16_t PMP_kProcAddRule = 812;
constexpr int16_t PMP_kProcGetName = 813;
constexpr int16_t PMP_kProcItemGetFirst = 814;
constexpr int16_t PMP_kProcItemGetNext = 815;
constexpr int16_t PMP_kProcItemGetFinished = 816;
constexpr int16_t PMP_kProcItemSetBackupDate = 817;
constexpr int16_t PMP_kProcGetErrorRec = 818;

// Runs only the request decoder of a procedure (800 to 818) over a received request whose
// buffer has a call context, and releases what it decoded: the codec code, or 110 for a
// number that names no procedure. For the decoders' fuzz target.
int16_t PMPS_DecodeRequest(int16_t procedure, RPC_tBuffer* request);

// The server stubs.
int16_t PMPS_Open(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PMPS_Close(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PMPS_OpenItemGetFirst(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PMPS_CloseItemGetNext(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PMPS_GetStatus(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PMPS_GetPotentialData(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PMPS_GetInfo(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PMPS_SetParams(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PMPS_StartOperation(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PMPS_Suspend(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PMPS_Resume(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PMPS_Abort(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PMPS_AddRule(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PMPS_GetName(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PMPS_ItemGetFirst(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PMPS_ItemGetNext(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PMPS_ItemGetFinished(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PMPS_ItemSetBackupDate(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);
int16_t PMPS_GetErrorRec(NL_tConnId, RPC_tBuffer*, RPC_tCallHeader, RPCS_tCallRecord*);

KV_PROGRAM_END
