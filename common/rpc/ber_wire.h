// The wire form of RPC messages: the subset of the basic encoding rules (BER) in which every
// argument and result travels, and the layout of the call and reply headers. Multi-byte
// lengths and INTEGER contents are big-endian (high byte first).
//
// Element:  identifier octet, length octets, contents.
// Length:   written  00..7F            one byte (short form)
//                    81 LL             0x80 to 0xFF
//                    82 HH LL          0x100 to 0xFFFF
//           read     short form; 81..FF followed by that many bytes, high first, any number
//                    of them as long as the value fits 16 bits; 80 = indefinite, the contents
//                    end with the two octets 00 00
// INTEGER:  the fewest two's-complement bytes, 1 to 4 (5 for an unsigned value with bit 31)
//
// Call header (request), a SEQUENCE with a one-byte definite length:
//   30 LL  02 n <transaction id, 1..4>  02 n <procedure, 1..4>
//          02 01 00 (interface version)  02 01 00 (interface release)  02 02 04 B2 (program)
// Reply header, a SEQUENCE with a definite length (or 80 ... 00 00 from other peers):
//   30 LL  02 n <transaction id, 1..4>  02 n <status, 1..4>
#pragma once

#include <cstdint>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Identifier octets of the subset ---------------------------------------------------------

constexpr uint8_t BER_kSequence = 0x30;          // constructed
constexpr uint8_t BER_kInteger = 0x02;
constexpr uint8_t BER_kOctetString = 0x04;       // primitive
constexpr uint8_t BER_kOctetStringCons = 0x24;   // constructed: primitive 0x04 chunks
constexpr uint8_t BER_kIA5String = 0x16;         // primitive
constexpr uint8_t BER_kIA5StringCons = 0x36;     // constructed: primitive 0x16 chunks
constexpr uint8_t BER_kNull = 0x05;              // always with length 0: the null pointer

// --- Length octets ---------------------------------------------------------------------------

constexpr uint8_t BER_kLongForm = 0x80;          // bit of a long or the indefinite length
constexpr uint8_t BER_kIndefinite = 0x80;
constexpr uint8_t BER_kLong1 = 0x81;             // one length byte follows
constexpr uint8_t BER_kLong2 = 0x82;             // two length bytes follow, high first
constexpr uint16_t BER_kMaxShortLength = 0x7F;
constexpr uint16_t BER_kMaxOneByteLength = 255;  // a definite length patched in afterwards
constexpr int BER_kEndOfContentsSize = 2;        // 00 00

// --- Worst-case sizes a codec reserves before writing ---------------------------------------

constexpr int16_t BER_kMaxIntSize = 6;           // tag, length, 4 content bytes
constexpr int16_t BER_kMaxUIntSize = 7;          // tag, length, 0x00 and 4 content bytes
constexpr int16_t BER_kMaxOpenSize = 2;          // 30 80, or 05 00
constexpr int16_t BER_kReserveHint = 1024;       // the step in which message buffers grow
static_assert(BER_kMaxIntSize == 1 + 1 + 4);
static_assert(BER_kMaxUIntSize == 1 + 1 + 1 + 4);

// --- Headers ---------------------------------------------------------------------------------

constexpr int16_t RPC_kProgramNumber = 1202;     // 02 02 04 B2
constexpr int16_t RPC_kCallHeaderReserve = 32;   // reserved before the call header is written
constexpr int16_t RPC_kReplyHeaderReserve = 14;  // reserved before the reply header is written
constexpr int RPC_kMaxCallHeaderSize = 22;       // 30 LL, the id (6), the 16-bit procedure (4),
                                                 // version and release (3 each), program (4)
static_assert(RPC_kMaxCallHeaderSize == 2 + 6 + 4 + 3 + 3 + 4);
static_assert(RPC_kMaxCallHeaderSize <= RPC_kCallHeaderReserve);
static_assert(2 + 6 + 6 <= RPC_kReplyHeaderReserve);

KV_PROGRAM_END
