// Puts KVADMIN.EXE on a workstation's disk, as an installation leaves it, for tests and
// scenarios (not part of the program).
#pragma once

#include <string>

#include "platform/boot/boot.h"

namespace kvadmin {

// KVADMIN.EXE at `path`, registering its image on the machine.
boot::Program KvAdminProgram(const std::string& path = "C:\\KV\\KVADMIN.EXE");

}  // namespace kvadmin
