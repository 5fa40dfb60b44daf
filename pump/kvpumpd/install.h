// Puts KVPUMPD.EXE on a DOS workstation's disk, as an installation leaves it, and the helpers
// that tests and scenarios start it with (not part of the program).
#pragma once

#include <cstdint>
#include <string>

#include "platform/boot/boot.h"

namespace kvpumpd {

// KVPUMPD.EXE at `path` (KVPump.CFG belongs beside it), registering its entry on the machine.
boot::Program KvPumpDProgram(const std::string& path = "C:\\KV\\KVPUMPD.EXE");

// KVTSR.EXE at `path` (it reads KVPump.CFG beside it and types KVPumpD's path beside it).
boot::Program KvTsrProgram(const std::string& path = "C:\\KV\\KVTSR.EXE");

// The 130-byte KVPump.CFG of a pump with this name, password (scrambled as the pump does) and
// preferred server.
std::string ConfigFile(const std::string& name, const std::string& password,
                       const std::string& server);


}  // namespace kvpumpd
