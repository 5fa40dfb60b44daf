// The installation helper (see install.h), compiled in KVPumpW's program build.
#include "pump/kvpumpw/install.h"

#include <cstring>

#include "platform/win16/controls/controls.h"
#include "platform/win16/dialog.h"
#include "platform/win16/kernel.h"
#include "platform/win16/memory.h"
#include "platform/win16/user.h"
#include "pump/kvpumpw/kvpumpw.h"
#include "pump/rpcs_server.h"

namespace kvpumpw {

// Builds configuration and password bytes for the KVPUMPW program and watches or ends its running
// instance from outside. The byte builders cut the name to its field and leave scrambling and
// encoding to the WPUMP_ functions. The log and exit helpers find the main window by its class and
// reach it through messages.
boot::Program KvPumpWProgram(const std::string& path) {
  return {path, "KVPUMPW", [] { KVPUMPW_RegisterModule(); }};
}

std::string KvPumpWConfigFile(const std::string& name, const std::string& password, const std::string& server) {
  pmp_tConfig c{};
  std::strncpy(c.name, name.c_str(), sizeof c.name - 1);
  std::strncpy(c.server, server.c_str(), sizeof c.server - 1);
  // The scrambling takes the name too, so c.name must already be filled and cut to its field.
  WPUMP_ScramblePassword(password.c_str(), c.name, c.password);
  uint8_t bytes[sizeof(pmp_tConfig)];
  WPUMP_EncodeConfig(&c, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::string KvPumpWStoredPassword(const std::string& name, const std::string& password) {
  char n[PMP_kNameSize] = {};
  std::strncpy(n, name.c_str(), sizeof n - 1);
  uint8_t out[PMP_kPasswordSize];
  WPUMP_ScramblePassword(password.c_str(), n, out);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

// The module is checked first, so the server state is asked only while the program is loaded.
bool KvPumpWServing() { return win::GetModuleHandle("KVPUMPW") != 0 && RPCS_GetState() == RPCS_kRunning; }

std::vector<std::string> KvPumpWLog() {
  std::vector<std::string> lines;
  const win::HWND main = win::FindWindow("BLDWPUMP", nullptr);
  if (main == 0) return lines;
  bool done = false;
  win::StartTask("kvpumpwlog", [&] {
    const win::HWND list = win::GetDlgItem(win::GetWindow(main, win::GW_CHILD), WPUMP_kLogList);
    const int n = static_cast<int>(win::SendMessage(list, win::LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char line[512] = {};
      win::SendMessage(list, win::LB_GETTEXT, static_cast<win::WPARAM>(i), static_cast<win::LPARAM>(win::FarPtrFrom(line)));
      lines.push_back(line);
    }
    done = true;
  });
  win::WaitFromOutside([&] { return done; }, sim::Sec(60));
  return lines;
}

bool KvPumpWExit(sim::Nanos limit) {
  const win::HWND main = win::FindWindow("BLDWPUMP", nullptr);
  if (main != 0) win::PostMessage(main, win::WM_COMMAND, WPUMP_kCmdExit, 0);
  // The exit command is only posted, so the end shows in the module disappearing. Without a main
  // window nothing is posted, and the result comes from the wait alone.
  return win::WaitFromOutside([] { return win::GetModuleHandle("KVPUMPW") == 0; }, limit);
}

}  // namespace kvpumpw
