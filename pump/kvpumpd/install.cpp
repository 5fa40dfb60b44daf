// The installation helper (see install.h). Compiled in the program's namespace so it can
// reach the program's entry and seams, but no part of the program.
#include "pump/kvpumpd/install.h"

#include <cstring>

#include "common/threads/os_thread.h"
#include "common/util/pwd.h"
#include "platform/dos/kernel/kernel.h"
#include "platform/dos/pc/pc.h"
#include "pump/kvpumpd/kvpumpd.h"
#include "pump/kvpumpd/kvtsr.h"
#include "pump/rpcs_server.h"

namespace kvpumpd {
boot::Program KvPumpDProgram(const std::string& path) {
  return {path, "KVPUMPD", [] {
    dos::RegisterProgram("KVPUMPD", [](const dos::ProgramArgs& a) {
      std::vector<const char*> argv;
      for (const std::string& s : a.argv) argv.push_back(s.c_str());
      return DPUMP_Main(static_cast<int>(argv.size()), argv.data());
    });
  }};
}

boot::Program KvTsrProgram(const std::string& path) {
  return {path, "KVTSR", [] {
    dos::RegisterProgram("KVTSR", [](const dos::ProgramArgs& a) {
      const int code = TSR_Run(a.psp, a.tail.c_str());
      if (code != 0) return code;
      // Resident: DOS keeps the program's own block (its size from its memory block).
      dos::Regs r;
      r.ax = 0x3100;
      r.dx = dos::ThisPc()->mem().Read16(static_cast<uint16_t>(a.psp - 1), 3);
      dos::Int21(r);
      return 0;
    });
  }};
}

std::string ConfigFile(const std::string& name, const std::string& password,
                       const std::string& server) {
  std::string raw(sizeof(pmp_tConfig), '\0');
  raw[0] = 0x01;
  raw[1] = 0x01;
  std::memcpy(&raw[2], name.data(), std::min<size_t>(name.size(), PMP_kNameSize - 1));
  uint8_t pw[PMP_kPasswordSize] = {};
  std::memcpy(pw, password.data(), std::min<size_t>(password.size(), PMP_kPasswordSize));
  char key[PMP_kNameSize + 1] = {};
  PWD_MakeKey(key, name.c_str());
  PWD_Scramble(pw, PMP_kPasswordSize, reinterpret_cast<const uint8_t*>(key), std::strlen(key));
  std::memcpy(&raw[2 + PMP_kNameSize], pw, PMP_kPasswordSize);
  std::memcpy(&raw[2 + PMP_kNameSize + PMP_kPasswordSize], server.data(),
              std::min<size_t>(server.size(), PMP_kNameSize - 1));
  return raw;
}

}  // namespace kvpumpd
