// The client stubs of the pump procedures 800 to 818 (elements in pmp_procs.h), for the
// Tape Server's side or any other client of a pump, built on the client stub pattern of the
// Tape Server interface.
//
// Bindings: one-call procedures and rPMP_OpenItemGetFirst take the pump's address; browse calls
// and browse ends take the browse connection's id. Each returns the procedure's result, or the
// call routine's code with bit 15 set when the call itself failed. rPMP_OpenItemGetFirst
// writes the new connection's id (-1 until one exists) and closes it again when the value it
// returns is not 0.
//
// Before rPMP_Open and rPMP_OpenItemGetFirst the pump is asked to start and identify itself
// through the resolve hook (none: no question asked; a caller with a registered station
// installs the station module's PCP_ResolvePump, common/station); its failure is returned
// unchanged and no call is made.
#pragma once

#include <cstdint>

#include "common/rpc/rpc_call.h"
#include "platform/sys/program.h"
#include "pump/pmp_engine.h"

KV_PROGRAM_BEGIN

using PMPC_tResolve = int16_t (*)(const uint8_t* address12);
void PMPC_SetResolve(PMPC_tResolve resolve);

int16_t rPMP_Open(RPC_tAddrDesc pump, const char requester[48], uint32_t* handle,
                  const uint8_t password[32], int16_t type);
int16_t rPMP_Close(RPC_tAddrDesc pump, uint32_t handle);
int16_t rPMP_OpenItemGetFirst(RPC_tAddrDesc pump, NL_tConnId* connection, uint32_t* handle,
                              const uint8_t password[32], int16_t type);
int16_t rPMP_CloseItemGetNext(NL_tConnId* connection, uint32_t handle);
int16_t rPMP_GetStatus(RPC_tAddrDesc pump, uint32_t handle, char status[2]);
int16_t rPMP_GetPotentialData(RPC_tAddrDesc pump, uint32_t handle, pmp_tPotential* totals);
int16_t rPMP_GetInfo(RPC_tAddrDesc pump, uint32_t handle, pmp_tInfo* info);
int16_t rPMP_SetParams(RPC_tAddrDesc pump, uint32_t handle, const pmp_tParams* params);
int16_t rPMP_StartOperation(RPC_tAddrDesc pump, uint32_t handle);
int16_t rPMP_Suspend(RPC_tAddrDesc pump, uint32_t handle);
int16_t rPMP_Resume(RPC_tAddrDesc pump, uint32_t handle);
int16_t rPMP_Abort(RPC_tAddrDesc pump, uint32_t handle);
int16_t rPMP_AddRule(RPC_tAddrDesc pump, uint32_t handle, int16_t length, const uint8_t* rule);
int16_t rPMP_GetName(RPC_tAddrDesc pump, char name[48]);
int16_t rPMP_ItemGetFirst(NL_tConnId* connection, uint32_t handle, int16_t rule_length,
                          const uint8_t* rule, int16_t* item_length, uint8_t item[512]);
int16_t rPMP_ItemGetNext(NL_tConnId* connection, uint32_t handle, int16_t* item_length,
                         uint8_t item[512]);
int16_t rPMP_ItemGetFinished(NL_tConnId* connection, uint32_t handle);
int16_t rPMP_ItemSetBackupDate(NL_tConnId* connection, uint32_t handle, uint32_t date1,
                               uint32_t date2, const char* name);
int16_t rPMP_GetErrorRec(RPC_tAddrDesc pump, uint32_t handle, uint32_t* found,
                         pmp_tErrorRec* record);

KV_PROGRAM_END
