// "kvsim nl": the network library between two Windows workstations on two networks joined by
// a NetWare file server. Each workstation boots DOS with C: on a folder of its own and the
// NetWare client; AUTOEXEC.BAT starts WIN, and Windows, running over the DOS machine, starts
// NLSTART (WIN.INI's load= line); the first then runs NLDEMO as a server that registers a name, the second NLDEMO as a caller that
// finds the name in the file server's bindery, connects through the handshake and sends
// messages of 0, 534, 535 and 65,000 bytes, each echoed back, printing round trips in virtual
// time. With --screenshot FILE the first workstation's screen is saved at the end with NLSTART
// minimized and its About box open.
#pragma once

namespace netlib {

int KvsimNlMain(int argc, char** argv);

}  // namespace netlib
