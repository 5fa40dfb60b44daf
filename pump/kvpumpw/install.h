// Puts KVPUMPW.EXE on a workstation's disk, as an installation leaves it, and looks at the
// running program from outside, for tests and scenarios (not part of the program).
#pragma once

#include <string>
#include <vector>

#include "platform/boot/boot.h"
#include "platform/sim/time.h"

namespace kvpumpw {

// KVPUMPW.EXE at `path` (KVPump.CFG belongs beside it), registering its image on the machine.
boot::Program KvPumpWProgram(const std::string& path = "C:\\KV\\KVPUMPW.EXE");

// KVPump.CFG's 130 bytes for a name, a password as typed and a preferred server ("" none).
std::string KvPumpWConfigFile(const std::string& name, const std::string& password, const std::string& server = "");
// The password's 32 bytes as the file stores them (what a caller of the pump's procedures sends).
std::string KvPumpWStoredPassword(const std::string& name, const std::string& password);

// From outside the tasks of the workstation whose Windows runs KVPumpW (its machine's fiber):
bool KvPumpWServing();                   // its RPC server runs
std::vector<std::string> KvPumpWLog();   // the lines of its log list, oldest first
// Sends its window the File/Exit command and waits until the program has ended; false when it did
// not end within `limit`.
bool KvPumpWExit(sim::Nanos limit);

}  // namespace kvpumpw
