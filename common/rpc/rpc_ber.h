// The BER primitives of the RPC run time: length octets and INTEGER contents (wire form in
// ber_wire.h). A cursor is a pointer to the next byte, passed by address and advanced by
// the operation.
//
// Writers do not reserve: the codec reserves the element's worst-case size first
// (RPC_Reserve). Readers take the buffer of the received message and never read outside
// data .. data + size: an element that runs past the end gives 303 (or -1 from
// RPC_DecodeLength). A reader stores the cursor back only when it succeeds (310, a value
// that was still read, counts as read).
#pragma once

#include <cstdint>

#include "common/rpc/rpc_buffer.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Reading -----------------------------------------------------------------------------------

// Bytes of the received message from the cursor to its end (data + size); 0 when the buffer
// has no data or the cursor lies outside it. Every decoder measures what is left with it.
uint32_t RPC_BytesLeft(const RPC_tBuffer* buffer, const uint8_t* cursor);

// --- Lengths ---------------------------------------------------------------------------------

// Writes the length octets in the shortest form: 1 byte up to 0x7F, 81 LL, 82 HH LL.
void RPC_EncodeLength(uint8_t** cursor, uint16_t length);
// Reads length octets. 0: the indefinite form (*length = 0x80); 1: a definite length whose
// contents lie inside the message; -1: a long form that does not fit 16 bits, or octets or
// contents past the end of the message.
int16_t RPC_DecodeLength(const RPC_tBuffer* buffer, uint16_t* length, uint8_t** cursor);

// --- INTEGERs --------------------------------------------------------------------------------

// Write the length byte and contents of an INTEGER whose identifier 0x02 the caller has
// written: the fewest two's-complement bytes; the unsigned writer uses 5 bytes (00 and the
// four) when bit 31 is set. 16-bit fields are sign- or zero-extended by the caller.
void RPC_EncodeInt(int32_t value, uint8_t** cursor);
void RPC_EncodeUInt(uint32_t value, uint8_t** cursor);
// Read an INTEGER with the cursor on its length byte. width is the field's width in bits
// (16 or 32). Returns 0; 303 for an indefinite or unreadable length; 310 when the contents
// are longer than width / 8 bytes (exact = 0) or the value does not fit the field
// (exact != 0). The value is stored, sign-extended from the contents, even with 310; a
// 16-bit field takes its low half.
int16_t RPC_DecodeInt(const RPC_tBuffer* buffer, uint8_t** cursor, int32_t* value,
                      int16_t width, int16_t exact);
int16_t RPC_DecodeUInt(const RPC_tBuffer* buffer, uint8_t** cursor, uint32_t* value,
                       int16_t width, int16_t exact);

KV_PROGRAM_END
