// IPX diagnostics of the workstation's own client.
#include "platform/netware/client/diag.h"

#include <algorithm>
#include <cstring>

#include "platform/netware/client/stack.h"

namespace nw {

namespace {

constexpr uint8_t kComponents[] = {kDiagIpxSpx, kDiagShellDriver, kDiagShell};
thread_local uint16_t t_next_session = 0;
thread_local uint16_t t_open_session = 0;

bool IsSelf(const IpxAddress* a) {
  ClientStack* c = CurrentClient();
  if (!c || !a) return false;
  const IpxAddress own = c->ipx().LocalAddress();
  return a->node == own.node && (a->network == own.network || a->network == NetNumber{});
}

}  // namespace

namespace doslib {

int BeginDiagnostics(const IpxAddress* destination, uint16_t* connectionID, uint8_t* componentList) {
  if (!IsSelf(destination)) return kDiagNoAnswer;
  componentList[0] = static_cast<uint8_t>(std::size(kComponents));
  std::copy(std::begin(kComponents), std::end(kComponents), componentList + 1);
  t_open_session = ++t_next_session;
  *connectionID = t_open_session;
  return 0;
}

int FindComponentOffset(const uint8_t* componentList, uint8_t componentType) {
  for (int i = 0; i < componentList[0]; ++i)
    if (componentList[1 + i] == componentType) return i;
  return -1;
}

int GetShellDriverConfiguration(uint16_t connectionID, uint8_t componentOffset,
                                ShellDriverConfiguration* out) {
  ClientStack* c = CurrentClient();
  if (!c || connectionID == 0 || connectionID != t_open_session ||
      componentOffset >= std::size(kComponents) || kComponents[componentOffset] != kDiagShellDriver)
    return kDiagNoAnswer;
  *out = ShellDriverConfiguration{};
  const std::string& d = c->settings().lan_driver;
  std::memcpy(out->description, d.data(), std::min<size_t>(d.size(), kDiagDescriptionSize - 1));
  return 0;
}

int EndDiagnostics(uint16_t connectionID) {
  if (connectionID == 0 || connectionID != t_open_session) return kDiagNoAnswer;
  t_open_session = 0;
  return 0;
}

}  // namespace doslib

namespace nwipxspx {

int BeginDiagnostics(const IpxAddress* destination, uint16_t* connectionID, uint8_t* componentList) {
  return doslib::BeginDiagnostics(destination, connectionID, componentList);
}
int FindComponentOffset(const uint8_t* componentList, uint8_t componentType) {
  return doslib::FindComponentOffset(componentList, componentType);
}
int GetSpecificComponent(uint16_t connectionID, uint8_t componentOffset, char* answer, int size) {
  ShellDriverConfiguration cfg;
  const int rc = doslib::GetShellDriverConfiguration(connectionID, componentOffset, &cfg);
  if (rc != 0 || size <= 0) return rc != 0 ? rc : kDiagNoAnswer;
  const size_t n = std::min(std::strlen(cfg.description), static_cast<size_t>(size - 1));
  std::memcpy(answer, cfg.description, n);
  answer[n] = 0;
  return 0;
}
int EndDiagnostics(uint16_t connectionID) { return doslib::EndDiagnostics(connectionID); }

}  // namespace nwipxspx

}  // namespace nw
