// The installation helper (see install.h).
#include "setup/install.h"

#include "platform/winlibs/bwcc.h"
#include "platform/winlibs/editors.h"
#include "platform/winlibs/progman.h"

namespace kvsetup {
void KVSETUP_RegisterModule();
}  // namespace kvsetup
namespace kvset {
// Declared by hand, so the name and signature must match the definition in bst_main.cpp or the
// program will not link.
void KVSET_RegisterModule();
}  // namespace kvset

namespace kvsetup {

boot::Program KvSetupProgram(const std::string& path) {
  return {path, "KVSETUP", [] {
            // Runs only when the callback is invoked; building the boot::Program by itself
            // registers nothing.
            KVSETUP_RegisterModule();
            win::RegisterBwcc();
            win::RegisterProgramManager();
            win::RegisterEditors();
          }};
}

boot::Program KvSetProgram(const std::string& path) {
  return {path, "KVSET", [] { kvset::KVSET_RegisterModule(); }};
}

}  // namespace kvsetup
