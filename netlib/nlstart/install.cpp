// The installation helper (see install.h).
#include "netlib/nlstart/install.h"

#include "platform/win16/kernel.h"

// Each module's registration lives inside its own program build.
namespace nltrans {
void NLTRANS_RegisterModule();
}  // namespace nltrans
namespace nlstart {
void NLSTART_RegisterModule();
}  // namespace nlstart

namespace netlib {

int InstallNetworkLibrary(win::DosSide& dos, const std::string& dir) {
  nltrans::NLTRANS_RegisterModule();
  nlstart::NLSTART_RegisterModule();
  const std::string base = dir.empty() || dir.back() == '\\' ? dir : dir + "\\";
  if (int err = dos.WriteFile(base + "NLTRANS.DLL", win::MakeStubFile("NLTRANS"))) return err;
  return dos.WriteFile(base + "NLSTART.EXE", win::MakeStubFile("NLSTART"));
}

}  // namespace netlib
