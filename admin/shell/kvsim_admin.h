// "kvsim admin": the file server with the Tape Server stand-in and a Windows console workstation
// on its network; WIN starts the network library's loader and KVAdmin from the workstation's
// disk, and the console's task window is written to a PNG file; with --window a person uses
// the console on a live screen until they exit it or close the window. With --script an
// operator's steps run at the console (setup/kvsim_script.h's form) with a pump's workstation
// (WS1PUMP) beside it, and the screen is saved at the script's first screenshot step or its end.
#pragma once

namespace kvadmin {

int KvsimAdminMain(int argc, char** argv);

}  // namespace kvadmin
