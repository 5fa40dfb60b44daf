// The call header that opens every request and the reply header that opens every reply
// (wire form in ber_wire.h), written into and read from a marshalling buffer.
#pragma once

#include <cstdint>

#include "common/rpc/rpc_buffer.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Types -----------------------------------------------------------------------------------

struct RPC_tCallHeader {
  int32_t transaction_id;
  int16_t procedure;
  int16_t version;    // interface version, always 0
  int16_t release;    // interface release, always 0
  int16_t program;    // RPC_kProgramNumber, 1202
};

struct RPC_tReplyHeader {
  int32_t transaction_id;  // of the request answered; 0 from peers that do not echo it
  int16_t status;          // 0 when the procedure ran, else the server's error code
};

// --- Client side -----------------------------------------------------------------------------

// Reserves 32 bytes (306 when it cannot) and writes the call header with a one-byte
// definite length (303 should it not fit).
int16_t RPC_EncodeRequestHeader(RPC_tBuffer* buffer, const RPC_tCallHeader* header,
                                uint8_t** cursor);
// Reads a reply header, definite or indefinite: 309 for a wrong identifier, 303 for an
// unreadable length, 310 for an INTEGER wider than its field, 301 when the SEQUENCE does not
// end as its length says or is not closed by 00 00.
int16_t RPC_DecodeReplyHeader(const RPC_tBuffer* buffer, uint8_t** cursor,
                              RPC_tReplyHeader* header);

// --- Server side -----------------------------------------------------------------------------

// Reads a call header with the same checks (transaction id 32 bits, the other fields 16).
int16_t RPC_DecodeCallHeader(const RPC_tBuffer* buffer, uint8_t** cursor,
                             RPC_tCallHeader* header);
// Reserves 14 bytes (306) and writes the reply header with a one-byte definite length (303).
int16_t RPC_EncodeReplyHeader(RPC_tBuffer* buffer, const RPC_tReplyHeader* header,
                              uint8_t** cursor);
// Makes a buffer hold just a reply header, the reply of a call that failed before its
// procedure ran: writes from the start of the data and sets size to the bytes written.
int16_t RPC_PutReplyHeader(RPC_tBuffer* buffer, const RPC_tReplyHeader* header);

KV_PROGRAM_END
