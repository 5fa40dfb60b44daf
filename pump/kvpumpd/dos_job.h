// The DOS pump's main job in a simulated world: a file server with the Tape Server stand-in,
// and a DOS workstation whose AUTOEXEC.BAT starts KVPumpD (from D:\KV, so that C: holds only
// the tree). The stand-in finds the pump by SAP, identifies it, backs up C:, restores the
// session into E: (a folder of its own) and compares it; then Q ends the pump. Screens are
// kept at each stage. Used by "kvsim dospump --jobs" and the pump's end-to-end test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "peers/tapeserver/jobs.h"

namespace kvpumpd {

struct DosJob {
  // In.
  std::string drive_c;          // the workstation's C: (host folder)
  std::string restore_dir;      // its E:, where the session is restored
  std::string server_dir;       // the stand-in's media files
  uint64_t seed = 1;
  std::string capture;          // pcap of the network; "" none
  std::string screenshot;       // PNG prefix: FILE gets the idle screen, and -backup and -end
                                // variants the screen during the backup and after Q
  // KVTSR is loaded from AUTOEXEC.BAT in place of KVPumpD: the stand-in finds it by SAP,
  // sends a start request, and once KVPumpD is up runs the jobs; KVPumpD then quits when
  // idle and KVTSR answers again (screens -resident and -resumed besides the others).
  bool kvtsr = false;
  // Runs on the file server after the pump was identified, before the jobs (tests: calls of
  // their own to the pump's RPC address).
  std::function<void(tapeserver::TapeServer& ts, const nw::IpxAddress& pump)> before_jobs;
  // Out.
  std::string found_pump;       // the SAP name
  std::string identified_as;
  tapeserver::RunResult backup, restore, compare;
  std::string idle_screen, backup_screen, end_screen;
  std::string resident_screen;  // with KVTSR: at the prompt before the start request
  bool resumed = false;         // with KVTSR: it answered an identify after the pump ended
  std::string failure;          // "" when every step ran
};

// 0 when the world ran to its end (each job's outcome is in its result), else 1.
int RunDosJob(DosJob* run);

}  // namespace kvpumpd
