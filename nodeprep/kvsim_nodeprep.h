// "kvsim nodeprep": a DOS workstation logs in to the file server, the system login script runs
// NODEPREP from SYS:\KESKV\NODEPREP, the user agrees to the installation and to the AUTOEXEC.BAT
// change, and the DOS pump's files land on C: with the start command in AUTOEXEC.BAT.
#pragma once

#include <cstdint>
#include <string>

namespace nodeprep {

struct NodePrepRun {
  uint64_t seed = 1;
  std::string screenshot;   // a PNG of the workstation's screen after NODEPREP, when set
  std::string capture;      // a pcap of the network, when set
  // Results.
  std::string screen;       // the text screen once the workstation is back at its prompt
  std::string autoexec;     // C:\AUTOEXEC.BAT then
  bool pumps_landed = false;
  std::string failure;
};

// 0 when the pumps landed and AUTOEXEC.BAT starts the DOS pump; 1 with run->failure.
int RunNodePrep(NodePrepRun* run);

int KvsimNodePrepMain(int argc, char** argv);

}  // namespace nodeprep
