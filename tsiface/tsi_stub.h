// The client stub pattern: the parts every remote procedure's stub is made of.
//
// Each procedure NAME with number P has five functions:
//   NAME##Request   request encoder (buffer, call header, in-values): TSI_BeginRequest, one
//                   element per in-parameter in parameter order, TSI_EndRequest
//   NAME##Reply     reply decoder (buffer, reply header, result pointer, out-pointers):
//                   TSI_BeginReply (302, the reply header, the 16-bit result), one element per
//                   out-parameter in parameter order, TSI_EndReply (307 for bytes left over)
//   NAME##EncWrap   encoder wrapper (buffer, call header by value, argument block): calls the
//                   request encoder with the values the block points to
//   NAME##DecWrap   decoder wrapper (buffer, reply header, argument block): calls the reply
//                   decoder with the pointers held in the block
//   NAME            the stub (bind parameter, the procedure's parameters): fills the argument
//                   block (a pointer per parameter and the address of its result variable)
//                   and ends with TSI_Call
// The argument block of NAME is the record NAME##Args, one pointer per parameter in order,
// then the pointer to the stub's result.
//
// The stub's result is the procedure's 16-bit result decoded from the reply, or the call
// routine's code with bit 15 set when the remote call itself failed (an encoder failure is
// 102, a decoder failure 109: codec codes never reach the caller). The code, 0 on success, is
// stored as the last status. Values the reply decoder allocated for out-parameters belong to
// the caller after a successful call and have been freed by the run time after a failed one.
#pragma once

#include <cstdint>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_call.h"
#include "common/rpc/rpc_header.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Request encoders ------------------------------------------------------------------------

// Opens the request: reserves a first block (need 0, hint 1024) and writes the call header.
// *cursor is then past the header. 306 when memory is short, 303 from the header.
int16_t TSI_BeginRequest(RPC_tBuffer* buffer, const RPC_tCallHeader* header, uint8_t** cursor);
// Ends the request: the buffer's size becomes the number of bytes written.
int16_t TSI_EndRequest(RPC_tBuffer* buffer, const uint8_t* cursor);
// The whole request of a procedure without in-parameters: the call header alone.
int16_t TSI_RequestWithoutArgs(RPC_tBuffer* buffer, const RPC_tCallHeader* header);

// --- Reply decoders --------------------------------------------------------------------------

// How the procedure's 16-bit result is read: by its declared type.
enum TSI_tResultSign : uint8_t { TSI_kResultSigned, TSI_kResultUnsigned };

// Opens the reply: 302 unless there is a message, the reply header from the start of the data
// into *header, then the procedure's result (02, else 309; 303 and 310 pass through) into
// *result. *cursor is then past the result.
int16_t TSI_BeginReply(RPC_tBuffer* buffer, RPC_tReplyHeader* header, uint8_t** cursor,
                       int16_t* result, TSI_tResultSign sign);
// Ends the reply: 307 unless the cursor stands exactly at the end of the message.
int16_t TSI_EndReply(const RPC_tBuffer* buffer, const uint8_t* cursor);
// The whole reply of a procedure without out-parameters: the header and the result, then
// nothing more (307).
int16_t TSI_ResultOnlyReply(RPC_tBuffer* buffer, RPC_tReplyHeader* header, int16_t* result,
                            TSI_tResultSign sign);

// --- The call --------------------------------------------------------------------------------

// The stub's last step: RPC_ClientCall with the procedure's bind flags and wrappers. On a
// failed call *result becomes the code | 0x8000; the code (0 on success) is stored with
// RPC_SetLastStatus. Returns *result.
int16_t TSI_Call(uint16_t flags, const void* bind, int16_t procedure, const char* name,
                 RPC_tEncodeWrapper encode, RPC_tDecodeWrapper decode, void* args,
                 NL_tConnId* conn_out, int16_t* result);

KV_PROGRAM_END
