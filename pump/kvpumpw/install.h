// Puts KVPUMPW.EXE on a workstation's disk, as an installation leaves it, for tests and
// scenarios (not part of the program).
#pragma once

#include <string>

#include "platform/boot/boot.h"

namespace kvpumpw {

// KVPUMPW.EXE at `path` (KVPump.CFG belongs beside it), registering its image on the machine.
boot::Program KvPumpWProgram(const std::string& path = "C:\\KV\\KVPUMPW.EXE");

}  // namespace kvpumpw
