// KVTSR, the DOS pump's resident companion: loaded once from AUTOEXEC.BAT, it keeps the
// workstation visible while KVPumpD is not running. Resident, it advertises the pump by SAP
// every 1092 ticks, answers identify requests for a pump (station kind 2) with the pump's
// station record, and on a start request from a Tape Server (the sender's record has kind 1)
// types KVPumpD's command line at the command interpreter's prompt at the next DOS idle call.
//
// It answers INT 2Fh AX 5453h (install check with "KESTSR", information block, resume,
// suspend, unload) and goes quiet between Windows' 1605h and 1606h broadcasts. It is active
// only while neither "the pump runs" nor "Windows runs" holds; work is done only on a change
// between active and inactive, so a repeated suspend, resume or broadcast sends nothing.
//
// Command line: single-letter options /H /? /D /P /R /W /U (or with -, any case).
// KVPump.CFG in its directory: all 130 bytes with format 0101h, names ending within their
// fields, as KVPumpD reads it; otherwise the parameters are asked for and the file written.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

constexpr const char* TSR_kSignature = "KESTSR";
constexpr uint16_t TSR_kMultiplex = 0x5453;
constexpr uint16_t TSR_kSapTicks = 1092;
constexpr uint16_t TSR_kSapServerType = 0x0599;
// The longest wait for the going-down SAP to leave when going inactive, in ticks.
constexpr uint16_t TSR_kGoingDownTicks = 18;

// The program's work, for the program whose PSP is `psp`, with its command tail: 0 when it
// has installed (the caller then ends with DOS 31h keeping the program's block), else the
// exit code (255).
int TSR_Run(uint16_t psp, const char* tail);

// What KVTSR does with a received station datagram (the 58-byte header fragment and the
// 155-byte data area as the listen left them): nothing unless the version word is 0120h and
// the IPX length covers the whole datagram; an identify asking for a pump is answered; a
// start request is taken only from a Tape Server (the sender's record has kind 1).
enum TSR_tAction : uint8_t { TSR_kIgnore = 0, TSR_kAnswer, TSR_kStart };
TSR_tAction TSR_ReadRequest(const uint8_t* header, const uint8_t* data);

// For tests: the resident copy's counters on this machine.
struct TSR_tCounters {
  uint32_t saps_sent;        // SAP packets sent (either hops)
  uint32_t replies_sent;     // identify replies sent
  uint32_t stuffed;          // command lines typed
  bool active;
  bool resident;
};
TSR_tCounters TSR_Counters();

KV_PROGRAM_END
