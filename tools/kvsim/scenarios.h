// The subcommands of kvsim, one function each: argv[0] is the subcommand's name, the result
// is the process's exit status.
#pragma once

#include <cstdint>
#include <string>

namespace kvsim {

int EchoMain(int argc, char** argv);         // kvsim echo: the simulated echo scenario
int EchoHostMain(int argc, char** argv);     // kvsim echo-host: the same, one process a machine
int EchoMemberMain(int argc, char** argv);   // kvsim echo-member: one machine of echo-host
int RelayMain(int argc, char** argv);        // kvsim relay: the host-mode relay

// The echo scenario as processes through a relay (echo-host, echo --host); `capture`, when not
// empty, is the pcap file the relay writes of every frame it carries.
int EchoHost(uint64_t seed, uint64_t count, double loss, const std::string& capture);

// Run first in a process that the host runtime started as its child: when the parent
// passed its process id (KVSIM_PARENT_PID), the child ends as soon as the parent ends.
void EndWithParent();

}  // namespace kvsim
