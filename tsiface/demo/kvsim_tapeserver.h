// "kvsim tapeserver": the console's side of the Tape Server's procedures meets the stand-in. A
// NetWare file server joins two networks and runs the Tape Server stand-in (its bindery object,
// its station socket and its RPC endpoint on socket 85 39); a Windows workstation of the other
// network boots DOS with the NetWare client, AUTOEXEC.BAT starts WIN, and Windows, running over
// the DOS machine, starts NLSTART (WIN.INI's load= line), which starts NLTRANS; then TSDEMO finds
// the Tape Server in the bindery and calls procedures 0, 528 and 1 through the stubs. Prints
// TSDEMO's log with the server's time, and the stand-in's call log.
#pragma once

namespace tsiface {

int KvsimTapeServerMain(int argc, char** argv);

}  // namespace tsiface
