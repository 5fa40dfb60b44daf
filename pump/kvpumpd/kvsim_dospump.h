// "kvsim dospump": a DOS workstation on a network with a file server, whose AUTOEXEC.BAT starts
// KVPumpD from C:\KV with its KVPump.CFG; the pump's status screen is taken as a PNG
// (--screenshot), then Q ends the pump and the machine gets back to its prompt. Prints the
// screen as text. --capture writes the network's frames.
#pragma once

#include <cstdint>
#include <string>

namespace kvpumpd {

struct DosPumpRun {
  uint64_t seed = 1;
  bool debug = false;             // start the pump with /DEBUG
  std::string screenshot;         // PNG of the status screen; "" none
  std::string capture;            // pcap of the network; "" none
  // Results.
  std::string status_screen;      // the screen (text dump) while the pump ran
  std::string final_screen;       // the screen once the machine was back at its prompt
  std::string failure;            // "" when the run went well
};

int RunDosPump(DosPumpRun* run);
int KvsimDosPumpMain(int argc, char** argv);

}  // namespace kvpumpd
