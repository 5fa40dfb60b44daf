// KVPumpD, the DOS pump: its console and main program. It checks IPX, reads its options,
// builds the full-screen text console, quiets the resident KVTSR while it runs, opens the
// Thread Manager, settles the pump's name, password and preferred server (KVPump.CFG in its
// directory, prompting when needed), starts the pump engine and the RPC server, and runs a
// small command loop showing the pump's status until the operator quits or, when KVTSR started
// it, until the pump has been idle for 2160 ticks. It fills the engine's hook table (debug
// output, log output, the last completed backup).
//
// Command line: (-|/)P reconfigure, (-|/)R read-only, (-|/)W no SPX watchdog, (-|/)DEBUG debug
// window and capture, (-|/)NW401 accepted; anything else prints the usage (exit 1).
//
// Decisions beyond the plain description: a quit (Q, or the idle quit) first checks that the
// twelve vectors still hold the Thread Manager's handlers and, when one does not, says so in
// the message pane and keeps running; a server thread that cannot be created ends start-up
// with its message; "RPC server cannot start" exits with 1; the idle time is measured in BIOS
// ticks across midnight; names read from KVPump.CFG end within their fields (47 characters).
#pragma once

#include <cstdint>

#include "platform/sys/program.h"
#include "pump/pmp_base.h"

KV_PROGRAM_BEGIN

constexpr const char* DPUMP_kVersion = "1.20 (0494)-26";
constexpr const char* DPUMP_kConfigName = "KVPump.CFG";
constexpr const char* DPUMP_kCaptureName = "KVPump.DBG";
constexpr const char* DPUMP_kTsrSignature = "KESTSR";
constexpr uint32_t DPUMP_kIdleTicks = 2160;
constexpr int16_t DPUMP_kPromptCancelled = 0x0922;
constexpr int16_t DPUMP_kConfigOpenFailed = 0x0923;
constexpr int16_t DPUMP_kConfigShortWrite = 0x0922;
// The message shown when a quit is refused because a vector was taken over.
constexpr const char* DPUMP_kQuitRefused =
    "Another program has hooked an interrupt: cannot quit now.\n";

// The program: returns the exit code (0 normal, 1 after any failure).
int DPUMP_Main(int argc, const char* const* argv);

// The hooks the engine, the server and the packet transfer call (texts as they stand).
void DPUMP_DebugMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DPUMP_LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DPUMP_NoteLastBackup();

// KVTSR's multiplex interface (INT 2Fh AX 5453h).
void DPUMP_FindTsr();
void DPUMP_SuspendTsr();
void DPUMP_ResumeTsr();
int16_t DPUMP_TsrHandle();          // -1 when KVTSR was not found
bool IpxPresent();

// The server start: RPCS_StartServer unless replaced (a thread id, 0 when none was made).
// Kept across runs of the program on a machine; null puts the default back.
using DPUMP_tServerStart = int16_t (*)(const pmp_tConfig* config);
void DPUMP_SetServerStart(DPUMP_tServerStart start);

// The status index of an operation type (7 for any type above 6 or below 0) and its text.
int DPUMP_StatusIndex(int16_t type);
const char* DPUMP_StatusText(int index);
// Ticks from `then` to `now` of the BIOS day count, across midnight.
int32_t DPUMP_TicksSince(uint32_t then, uint32_t now);

KV_PROGRAM_END
