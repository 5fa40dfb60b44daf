// SZDD expansion and compression over byte buffers: the codec behind LZEXPAND and the
// distribution-disk builder (tools/kvszdd).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/winlibs/szdd_wire.h"

namespace win::szdd {

// --- Types ------------------------------------------------------------------------------------
enum class Status {
  kOk,
  kNotSzdd,        // no SZDD header: the bytes are not compressed
  kUnknownMode,    // an SZDD header with a compression mode other than 'A'
  kTruncated,      // the body ended before the header's length was reached
  kTooLong,        // the header's length is above the caller's limit
};

const char* StatusText(Status s);

// --- Calls ---------------------------------------------------------------------------------------
// True when the bytes begin with the SZDD magic (whatever the mode).
bool IsSzdd(std::span<const uint8_t> bytes);

// Expands a whole SZDD file into *out (replaced). A header length above max_length is
// kTooLong, so a hostile header cannot make us allocate without bound. Extra body bytes
// beyond the length are ignored, as the expanders of the platform do.
Status Expand(std::span<const uint8_t> file, std::vector<uint8_t>* out,
              uint32_t max_length = 64u << 20);

// The missing character of the header (the last character of the original name).
uint8_t MissingChar(std::span<const uint8_t> file);

// Compresses `data` into a whole SZDD file (*out replaced); `missing_char` goes into the
// header. Greedy matching over hash chains of three-byte prefixes inside the window.
void Compress(std::span<const uint8_t> data, uint8_t missing_char, std::vector<uint8_t>* out);

}  // namespace win::szdd
