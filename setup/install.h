// Puts KVSETUP.EXE on a workstation's disk for tests and scenarios (not part of the program).
#pragma once

#include <string>

#include "platform/boot/boot.h"

namespace kvsetup {

// KVSETUP.EXE at `path`, registering its image (and the custom-control library, Program
// Manager and the editors it talks to) on the machine.
boot::Program KvSetupProgram(const std::string& path = "C:\\TEMP\\KVSETUP.EXE");
// KVSET.EXE at `path` (the first disk's bootstrap), registering its image.
boot::Program KvSetProgram(const std::string& path);

}  // namespace kvsetup
