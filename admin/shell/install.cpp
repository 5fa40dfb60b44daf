// The installation helper (see install.h).
#include "admin/shell/install.h"

namespace kvadmin {
void KVADMIN_RegisterModule();
}  // namespace kvadmin

namespace kvadmin {

boot::Program KvAdminProgram(const std::string& path) {
  return {path, "KVADMIN", [] { KVADMIN_RegisterModule(); }};
}

}  // namespace kvadmin
