// The subcommands of kvsim, one function each: argv[0] is the subcommand's name, the result
// is the process's exit status.
#pragma once

namespace kvsim {

int EchoMain(int argc, char** argv);         // kvsim echo: the simulated echo scenario
int EchoHostMain(int argc, char** argv);     // kvsim echo-host: the same, one process a machine
int EchoMemberMain(int argc, char** argv);   // kvsim echo-member: one machine of echo-host
int RelayMain(int argc, char** argv);        // kvsim relay: the host-mode relay

}  // namespace kvsim
