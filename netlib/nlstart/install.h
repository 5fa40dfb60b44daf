// Puts the network library and its loader on a Windows workstation, for tests and scenarios:
// the way a person's installation leaves them, as files on the workstation's disk that Windows
// starts by name (WinExec "NLSTART.EXE", LoadLibrary "NLTRANS.DLL"); and the run of a client
// program under the loader, as the scenarios start one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/boot/boot.h"
#include "platform/win16/dos_side.h"

namespace netlib {

// NLTRANS.DLL and NLSTART.EXE in `dir` of a workstation's disk, and the registration of both
// images (on the machine, before its Windows session runs). The library's configuration file
// (VORURA.CFG) belongs next to NLTRANS.DLL.
std::vector<boot::Program> NetworkLibraryPrograms(const std::string& dir = "C:\\WINDOWS");

// A Windows workstation with the library in C:\WINDOWS and WIN.INI's "load=NLSTART.EXE", so
// that WIN starts the loader as a person's installation has it.
boot::WindowsWorkstationSettings NetworkLibraryWorkstation();

// On WIN's operator (WinConfig::on_started) of a workstation whose WIN.INI has
// "load=NLSTART.EXE": waits for the loader's window, runs `command_line` from a task and waits
// until the program's module `module` has ended (at most `limit` of virtual time). Windows keeps
// running afterwards (the caller ends it with ExitWindows). Returns "" or what went wrong.
std::string RunUnderLoader(const std::string& command_line, const std::string& module,
                           sim::Nanos limit = sim::Sec(600));

// A world of one network (kNetwork) with one Windows workstation booted from `settings` (ws1
// at node 1B0001 on it, unless the settings say otherwise). `operate` runs as WIN's operator;
// when it returns with Windows still running, the session is ended there. False when the
// workstation did not get back to its prompt within `limit` of virtual time.
inline constexpr net::NetworkNumber kNetwork = net::NetworkNumber::FromU32(0x10);
bool RunOneWorkstation(uint64_t seed, boot::WindowsWorkstationSettings settings,
                       const std::function<void(boot::Workstation& ws)>& operate,
                       sim::Nanos limit = sim::Sec(36000));

// A DOS text file with the host's line ends ("" when missing).
std::string ReadTextFile(win::DosSide& dos, const std::string& path);

}  // namespace netlib
