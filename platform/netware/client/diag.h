// IPX diagnostics as the client libraries offer them: a diagnostic session with a station on
// its socket 0456h, the list of its components, and a component's configuration with the LAN
// driver's description (the client's lan_driver setting, "3COM 3C503 EtherLink II" and so on).
//
// Every workstation whose responder is installed (InstallDiagnosticResponder; booted
// workstations have it) answers on 0456h over the network, its own requests included (the
// adapter hands them back). A session's target is named by its internetwork address (a zero
// network is the own one; the socket as programs keep it, IntSwap(0x0456), and zero for
// 0456h); a station that does not answer
// within the tries gives kDiagNoAnswer. Sessions are the requesting workstation's own (at most
// kDiagMaxSessions at once); ending one sends nothing.
//
// Component list: a count byte, then one type byte per component: kDiagIpxSpx, kDiagShellDriver
// (the LAN driver), kDiagShell.
#pragma once

#include <cstdint>

#include "platform/netware/ipx/wire.h"

namespace nw {

constexpr uint16_t kDiagnosticSocket = 0x0456;
constexpr uint8_t kDiagIpxSpx = 0;
constexpr uint8_t kDiagShellDriver = 2;
constexpr uint8_t kDiagShell = 3;
constexpr int kDiagNoAnswer = 0xFF;
constexpr int kDiagComponentListSize = 1 + 8;
constexpr int kDiagDescriptionSize = 80;
constexpr int kDiagMaxSessions = 8;
constexpr uint16_t kDiagTimeoutTicks = 9;   // per try
constexpr int kDiagTries = 3;

// The configuration of the shell driver (the LAN driver) component.
struct ShellDriverConfiguration {
  uint8_t major_version = 1;
  uint8_t minor_version = 0;
  char description[kDiagDescriptionSize] = {};   // NUL-terminated
};

// Makes the calling machine's IPX driver answer diagnostic requests on socket 0456h itself
// (no program holds the socket), at interrupt time. Harmless when already installed; false
// without a client.
bool InstallDiagnosticResponder();

}  // namespace nw

namespace nw::doslib {
// 0 and a connection for the session, with the component list; kDiagNoAnswer.
int BeginDiagnostics(const IpxAddress* destination, uint16_t* connectionID, uint8_t* componentList);
// The offset of the component type in the list (after the count byte), -1 when absent.
int FindComponentOffset(const uint8_t* componentList, uint8_t componentType);
int GetShellDriverConfiguration(uint16_t connectionID, uint8_t componentOffset,
                                ShellDriverConfiguration* out);
int EndDiagnostics(uint16_t connectionID);   // 0, or 0xFF for no such session
}  // namespace nw::doslib

namespace nw::nwipxspx {
constexpr uint16_t kOrdBeginDiagnostics = 1030;
constexpr uint16_t kOrdFindComponentOffset = 1031;
constexpr uint16_t kOrdGetSpecificComponent = 1032;
constexpr uint16_t kOrdEndDiagnostics = 1033;
int BeginDiagnostics(const IpxAddress* destination, uint16_t* connectionID, uint8_t* componentList);
int FindComponentOffset(const uint8_t* componentList, uint8_t componentType);
// The component's answer: its description text, NUL-terminated, in `answer` (size bytes).
int GetSpecificComponent(uint16_t connectionID, uint8_t componentOffset, char* answer, int size);
int EndDiagnostics(uint16_t connectionID);
}  // namespace nw::nwipxspx
