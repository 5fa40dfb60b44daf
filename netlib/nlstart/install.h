// Puts the network library and its loader on a Windows workstation, for tests and scenarios:
// the way a person's installation leaves them, as files on the workstation's disk that Windows
// starts by name (WinExec "NLSTART.EXE", LoadLibrary "NLTRANS.DLL"); and the run of a client
// program under the loader, as the scenarios start one.
#pragma once

#include <string>

#include "platform/sim/machine.h"
#include "platform/win16/dos_side.h"

namespace netlib {

// Registers the images NLTRANS (the DLL) and NLSTART (the program) on the calling machine and
// writes their stub files NLTRANS.DLL and NLSTART.EXE into `dir` of `dos`. Runs on the machine's
// thread, before or while its Windows session runs. The library's configuration file
// (VORURA.CFG) belongs next to NLTRANS.DLL. Returns 0, or the DOS error of a failed write.
int InstallNetworkLibrary(win::DosSide& dos, const std::string& dir = "C:\\WINDOWS");

// Starts Windows on the calling machine (whose WIN.INI has "load=NLSTART.EXE"), waits for the
// loader's window, runs `command_line` from a task and waits until the program's module
// `module` has ended. Windows keeps running afterwards (the caller ends it with ExitWindows).
// Returns "" or what went wrong. Runs on a fiber of the machine that is no task.
std::string StartLoaderAndRun(sim::Machine& machine, win::DosSide& dos, const std::string& command_line,
                              const std::string& module);

// A DOS text file of `dos` with the host's line ends ("" when missing).
std::string ReadTextFile(win::MemoryDos& dos, const std::string& path);

}  // namespace netlib
