// Puts NODEPREP.EXE on a disk as an installation leaves it, registering its entry on the
// machine, and the message file it reads (tests, scenarios; not part of the program).
#pragma once

#include <string>

#include "platform/boot/boot.h"

namespace nodeprep {

// NODEPREP.EXE at `path` (NODEPREP.CFG and NODEPREP.TXT belong beside it).
boot::Program NodePrepProgram(const std::string& path = "C:\\UNUSED\\NODEPREP.EXE");

// The scrambled message file with every built-in text.
std::string MessageFile();
// The scrambled message file of `plain` entries.
std::string MessageFile(const std::string& plain);

}  // namespace nodeprep
