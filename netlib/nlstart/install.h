// Puts the network library and its loader on a Windows workstation, for tests and scenarios:
// the way a person's installation leaves them, as files on the workstation's disk that Windows
// starts by name (WinExec "NLSTART.EXE", LoadLibrary "NLTRANS.DLL").
#pragma once

#include <string>

#include "platform/win16/dos_side.h"

namespace netlib {

// Registers the images NLTRANS (the DLL) and NLSTART (the program) on the calling machine and
// writes their stub files NLTRANS.DLL and NLSTART.EXE into `dir` of `dos`. Runs on the machine's
// thread, before or while its Windows session runs. The library's configuration file
// (VORURA.CFG) belongs next to NLTRANS.DLL. Returns 0, or the DOS error of a failed write.
int InstallNetworkLibrary(win::DosSide& dos, const std::string& dir = "C:\\WINDOWS");

}  // namespace netlib
