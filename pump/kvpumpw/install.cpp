// The installation helper (see install.h).
#include "pump/kvpumpw/install.h"

namespace kvpumpw {
void KVPUMPW_RegisterModule();
}  // namespace kvpumpw

namespace kvpumpw {

boot::Program KvPumpWProgram(const std::string& path) {
  return {path, "KVPUMPW", [] { KVPUMPW_RegisterModule(); }};
}

}  // namespace kvpumpw
