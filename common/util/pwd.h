// The keyed byte scrambler for stored and exchanged passwords and names, its built-in key,
// and the spreading of a 32-bit value over 32 bytes.
//
// This is obfuscation that peers must reproduce byte for byte, not encryption: anyone with
// the key (or the built-in one) recovers the text. The built-in key and the spreading table
// are settings: a program that must agree with its peers reads them from its configuration
// when present there and installs them with PWD_SetSettings; the defaults serve otherwise.
// All byte arithmetic is modulo 256.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Types ---------------------------------------------------------------------------------

constexpr size_t kPWD_KeySize = 26;      // the built-in key: the 26 lower-case letters once each
constexpr size_t kPWD_SpreadSize = 32;   // bytes written by PWD_SpreadLong
constexpr int32_t kPWD_RecentSeconds = 1024;

struct PWD_tSettings {
  char key[kPWD_KeySize];                // built-in key, no terminating zero
  uint8_t spread[kPWD_SpreadSize];       // byte index 0..3 (0 the lowest) for each output byte
};

// --- Settings ------------------------------------------------------------------------------

const PWD_tSettings& PWD_DefaultSettings();
const PWD_tSettings& PWD_Settings();     // the calling program's current settings
// Installs settings for the calling program; null restores the defaults. Returns 0, or -1
// (nothing changed) when the key is not the 26 lower-case letters each once or a spreading
// index is above 3.
int16_t PWD_SetSettings(const PWD_tSettings* s);

// --- Scrambling ----------------------------------------------------------------------------

// data[i] += key[i mod key_len] * (i + 1); a key length of 0 leaves the data unchanged.
void PWD_Scramble(uint8_t* data, size_t len, const uint8_t* key, size_t key_len);
void PWD_Unscramble(uint8_t* data, size_t len, const uint8_t* key, size_t key_len);
// The same with the built-in key.
void PWD_ScrambleFixed(uint8_t* data, size_t len);
void PWD_UnscrambleFixed(uint8_t* data, size_t len);
// A key from a text of length n: its characters from n-1 down to n/2, then from 0 up to
// n/2 - 1 ("abcdef" gives "fedabc"). out holds n + 1 bytes, zero-filled first.
void PWD_MakeKey(char* out, const char* text);
// Scrambles data with the key made from a name: the name's characters up to its NUL, at most
// `bound` of them (a fixed-size field need not end with one). The key is wiped afterwards.
void PWD_ScrambleWithName(uint8_t* data, size_t len, const char* name, size_t bound);

// --- Other ---------------------------------------------------------------------------------

// 1 when the calendar time lies less than 1024 seconds from now (either way), else 0.
int16_t PWD_IsRecent(int32_t time_s);
// Writes 32 bytes, each one byte of the value as the spreading table says.
void PWD_SpreadLong(uint32_t value, uint8_t* out);

KV_PROGRAM_END
