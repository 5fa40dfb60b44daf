// The server stub pattern: the driver RPCS_ServeCall that every stub of the pump's procedures
// runs (decode the request, run the procedure, encode and send the reply, ask for the
// connection's fate), the procedure's elements coming from its description (pmp_desc.h).
//
// Connection discipline: one-call procedures ask for the connection to be closed after their
// reply (also after an error reply), browse calls leave it open, browse ends close it; a browse
// open leaves it open exactly when an operation was opened.
#pragma once

#include <cstdint>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_header.h"
#include "platform/sys/program.h"
#include "pump/pmp_desc.h"
#include "pump/rpcs_server.h"

KV_PROGRAM_BEGIN

// Connection flags of RPCS_ServeCall (only bit 3 is tested).
constexpr uint16_t RPCS_kOneCall = 2;
constexpr uint16_t RPCS_kBrowseCall = 12;
constexpr uint16_t RPCS_kBrowseEnd = 4;
constexpr uint16_t RPCS_kLeaveOpen = 8;

// Runs the procedure over the decoded values; returns its 16-bit result (stored by the
// driver in v->result).
using RPCS_tImpl = int16_t (*)(PMPD_tValues* v);

struct RPCS_tServe {
  uint16_t flags;            // RPCS_kOneCall, RPCS_kBrowseCall, RPCS_kBrowseEnd
  bool browse_open;          // the driver instance of the browse open
  const PMPD_tProc* proc;    // the procedure's elements
  RPCS_tImpl run;
};

// Returns 0, 102, 103, 109 or the version test's code. v->result receives the procedure's
// result (left as it was when the procedure did not run).
int16_t RPCS_ServeCall(const RPCS_tServe* serve, RPCS_tCallRecord* record, NL_tConnId connection,
                       RPC_tBuffer* request, PMPD_tValues* v);
// A stub's whole body: RPCS_ServeCall over a value block of its own, zero at the start.
int16_t RPCS_Serve(const RPCS_tServe* serve, NL_tConnId connection, RPC_tBuffer* request,
                   RPCS_tCallRecord* record);

KV_PROGRAM_END
