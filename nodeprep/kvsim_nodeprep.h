// "kvsim nodeprep": a DOS workstation logs in to the file server, the system login script runs
// NODEPREP from SYS:\KESKV\NODEPREP, the user agrees to the installation and to the AUTOEXEC.BAT
// change, and the DOS pump's files land on C: with the start command in AUTOEXEC.BAT. The
// workstation then restarts: KVTSR asks for the pump's parameters (answered by keys), stays
// resident, and the Tape Server stand-in finds it by SAP, sends the start request, backs C: up
// through the pump it starts, restores the session into E: and compares it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "peers/tapeserver/jobs.h"

namespace nodeprep {

struct NodePrepRun {
  uint64_t seed = 1;
  std::string screenshot;   // a PNG of the workstation's screen after NODEPREP, when set; its
                            // -resident, -pump and -end variants after the restart
  std::string pump_name = "WS1DOSPUMP";   // typed at KVTSR's first-start prompt
  std::string pump_password = "SECRET";
  std::string capture;      // a pcap of the network, when set
  // Results.
  std::string screen;       // the text screen once the workstation is back at its prompt
  std::string autoexec;     // C:\AUTOEXEC.BAT then
  bool pumps_landed = false;
  std::string resident_screen;  // after the restart, once KVTSR is resident
  std::string found_pump;       // the SAP name the stand-in found
  std::string identified_as;    // the name the started pump gave
  tapeserver::RunResult backup, restore, compare;
  // C: and E: after the jobs: relative path (directories end in "/") to content.
  std::map<std::string, std::string> drive_c_tree, restored_tree;
  std::string end_screen;       // once the pump handed back to KVTSR
  std::string failure;
};

// 0 when the pumps landed, AUTOEXEC.BAT starts the DOS pump, and after the restart the
// stand-in backed the workstation up through KVTSR (the restore and compare outcomes are in
// their results); 1 with run->failure.
int RunNodePrep(NodePrepRun* run);

int KvsimNodePrepMain(int argc, char** argv);

}  // namespace nodeprep
