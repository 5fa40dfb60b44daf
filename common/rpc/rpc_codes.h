// Result codes of the RPC run time's codecs: signed 16-bit, 0 for success. They stay inside a
// call; the call routine reports a failed encoder as its own 102 and a failed decoder as 109.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

constexpr int16_t RPC_kOk = 0;

// --- Codec codes (301 to 310; 304, 305 and 308 are never produced) -------------------------

// A definite-length SEQUENCE does not end where its length said, or an indefinite one is not
// closed by 00 00.
constexpr int16_t RPC_kBadEnd = 301;
// No buffer, no data or an empty buffer; a context attached twice; an inconsistent
// request buffer pair of a server call record.
constexpr int16_t RPC_kNoBuffer = 302;
// A length that must be definite is indefinite, a long length does not fit 16 bits, a
// one-byte length would exceed 255; also any element (its identifier, length or contents)
// that runs past the end of the received message.
constexpr int16_t RPC_kBadLength = 303;
// Memory is short: a reservation, an allocation or a registration failed.
constexpr int16_t RPC_kNoMemory = 306;
// A reply decoder ended before the end of the message.
constexpr int16_t RPC_kTrailing = 307;
// An element has an unexpected identifier octet.
constexpr int16_t RPC_kBadTag = 309;
// An INTEGER has more content bytes than its field (or, checked exactly, a value out of the
// field's range).
constexpr int16_t RPC_kIntTooWide = 310;

KV_PROGRAM_END
