// The server stub pattern: the driver RPCS_ServeCall that every stub of the pump's procedures
// runs (decode the request, run the procedure, encode and send the reply, ask for the
// connection's fate), and the element coders the stubs' callbacks are written with.
//
// Connection discipline: one-call procedures ask for the connection to be closed after their
// reply (also after an error reply), browse calls leave it open, browse ends close it; a browse
// open leaves it open exactly when an operation was opened.
#pragma once

#include <cstdint>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_header.h"
#include "platform/sys/program.h"
#include "pump/rpcs_server.h"

KV_PROGRAM_BEGIN

// Connection flags of RPCS_ServeCall (only bit 3 is tested).
constexpr uint16_t RPCS_kOneCall = 2;
constexpr uint16_t RPCS_kBrowseCall = 12;
constexpr uint16_t RPCS_kBrowseEnd = 4;
constexpr uint16_t RPCS_kLeaveOpen = 8;

using RPCS_tDecoder = int16_t (*)(RPC_tBuffer* buffer, RPC_tCallHeader* header, void* args);
using RPCS_tEncoder = int16_t (*)(RPC_tBuffer* buffer, const RPC_tReplyHeader* header,
                                  void* args);
// Runs the procedure; returns its 16-bit result (stored by the driver in *result).
using RPCS_tImpl = int16_t (*)(void* args);

struct RPCS_tServe {
  uint16_t flags;            // RPCS_kOneCall, RPCS_kBrowseCall, RPCS_kBrowseEnd
  bool browse_open;          // the driver instance of the browse open
  int16_t procedure;
  const char* name;
  RPCS_tDecoder decode;
  RPCS_tEncoder encode;
  RPCS_tImpl run;
};

// Returns 0, 102, 103, 109 or the version test's code. *result receives the procedure's
// result (left as it was when the procedure did not run).
int16_t RPCS_ServeCall(const RPCS_tServe* serve, RPCS_tCallRecord* record, NL_tConnId connection,
                       RPC_tBuffer* request, void* args, int16_t* result);

// --- Request elements (codec codes of common/rpc/rpc_codes.h) --------------------------------------
int16_t RPCS_GetS16(RPC_tBuffer* b, uint8_t** c, int16_t* value);
int16_t RPCS_GetU32(RPC_tBuffer* b, uint8_t** c, uint32_t* value);
// A fixed field of `size` bytes (IA5 x48, OCT x32): at most size bytes, the rest left zero.
int16_t RPCS_GetFixed(RPC_tBuffer* b, uint8_t** c, uint8_t tag, void* out, uint32_t size);
// [OCT n]: 05 00 gives null; otherwise a block registered with the call (freed at its end),
// *count its bytes.
int16_t RPCS_GetOctets(RPC_tBuffer* b, uint8_t** c, uint8_t** out, uint32_t* count);
// [SEQ{pmp_tParams}]: null for 05 00, else a registered block.
int16_t RPCS_GetParams(RPC_tBuffer* b, uint8_t** c, struct pmp_tParams** out);
// 307 unless the cursor stands at the end of the message.
int16_t RPCS_AtEnd(const RPC_tBuffer* b, const uint8_t* c);

// --- Reply elements --------------------------------------------------------------------------------
int16_t RPCS_BeginReply(RPC_tBuffer* b, const RPC_tReplyHeader* header, uint8_t** c);
int16_t RPCS_EndReply(RPC_tBuffer* b, const uint8_t* c);

KV_PROGRAM_END
