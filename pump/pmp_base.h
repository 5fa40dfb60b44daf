// What every part of the pump shares: the engine's result codes, the configuration record as
// KVPump.CFG holds it, the front end's hook table (log line, debug line, last backup noted),
// the trace switch, and the pump's memory blocks.
//
// The engine, the RPC server and the procedures reach their front end only through the hook
// table, so that the Windows pump and the DOS pump link the same code.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Result codes of the engine (module 0x09) ------------------------------------------------
constexpr int16_t PMP_kNoMemory = 2305;       // 0x901
constexpr int16_t PMP_kNoOperation = 2336;    // 0x920
constexpr int16_t PMP_kBadArgument = 2338;    // 0x922
constexpr int16_t PMP_kNotFound = 2339;       // 0x923
constexpr int16_t PMP_kBusyFile = 2340;       // 0x924
constexpr int16_t PMP_kReadFailed = 2341;     // 0x925, also inconsistent internal data
constexpr int16_t PMP_kNoMore = 2342;         // 0x926
constexpr int16_t PMP_kNotSupported = 2343;   // 0x927
constexpr int16_t PMP_kAccessDenied = 2344;   // 0x928
constexpr int16_t PMP_kPumpBusy = 2345;       // 0x929
constexpr int16_t PMP_kNoResources = 2346;    // 0x92A
constexpr int16_t PMP_kSemFree = 2347;        // 0x92B
constexpr int16_t PMP_kSemRequest = 2348;     // 0x92C
constexpr int16_t PMP_kSemClear = 2349;       // 0x92D
constexpr int16_t PMP_kMisCompare = 2350;     // 0x92E
constexpr int16_t PMP_kTargetExists = 2351;   // 0x92F
constexpr int16_t PMP_kDiskFull = 2353;       // 0x931
constexpr int16_t PMP_kFileSystem = 2354;     // 0x932
constexpr int16_t PMP_kAborted = 2355;        // 0x933
constexpr int16_t PMP_kNoVolume = 2356;       // 0x934

// --- The configuration record (KVPump.CFG, 130 bytes, little-endian) ---------------------------
constexpr uint16_t PMP_kConfigFormat = 0x0101;
constexpr size_t PMP_kNameSize = 48;
constexpr size_t PMP_kPasswordSize = 32;

struct pmp_tConfig {
  uint16_t format;                      // PMP_kConfigFormat
  char name[PMP_kNameSize];             // the pump's name, zero-terminated
  uint8_t password[PMP_kPasswordSize];  // scrambled, as stored
  char server[PMP_kNameSize];           // the preferred Tape Server, zero-terminated
};
static_assert(sizeof(pmp_tConfig) == 130);

// --- The front end's hooks ----------------------------------------------------------------------
// Every pointer may be null. Texts are complete lines as the engine formats them (with their
// own "\n" where the message has one).
struct PMP_tHooks {
  void (*log_line)(const char* text);       // the activity log (WPUMP_LogMessage, DPUMP_LogMessage)
  void (*debug_line)(const char* text);     // debug texts (DPUMP_DebugMessage)
  void (*note_last_backup)();               // at the end of every backup task
  const uint32_t* trace;                    // the front end's trace switch, nonzero = trace
  const pmp_tConfig* config;                // the pump's configuration record
  const char* program_dir;                  // the pump's program directory, ending in "\"
};

// Installs the front end's hooks (copied). Called before pmp_Init.
void PMP_SetHooks(const PMP_tHooks* hooks);
const PMP_tHooks* PMP_Hooks();
bool PMP_TraceOn();
// Formats a line and hands it to the log hook; PMP_Trace only while the trace switch is on.
void PMP_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PMP_Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PMP_Debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// --- Memory -----------------------------------------------------------------------------------
// A zero-filled block of the pump's task (Windows global memory, fixed and locked), or null.
void* PMP_Alloc(uint32_t size);
void PMP_Free(void* block);

// --- Little-endian fields of raw records ----------------------------------------------------------
inline uint16_t PMP_Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t PMP_Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PMP_Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PMP_Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

KV_PROGRAM_END
