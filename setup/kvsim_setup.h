// "kvsim setup": a Windows workstation logged in to the file server as the supervisor runs
// KVSetup from its temporary copy with the distribution disks in drive A: (kvdist's disks,
// swapped at each floppy prompt), and installs the Tape Server and the Workstation Installer
// onto SYS:\KESKV of a NetWare 3.11 server as a fast setup does, saying yes to each system-file
// change. Prints what arrived on the server and the edited files.
#pragma once

namespace kvsetup {

int KvsimSetupMain(int argc, char** argv);

}  // namespace kvsetup
