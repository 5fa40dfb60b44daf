// The system's main job in a simulated world: a file server with the Tape Server stand-in and
// a Windows workstation whose C: is a host folder, serving the pump (started by the test
// front end). The stand-in estimates the drive, backs it up, restores the session into
// another folder of the workstation (E:, through PUMP_MSG redirection) and compares the
// restored files with the session. Used by "kvsim demo" and by the main job's tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "peers/tapeserver/jobs.h"
#include "platform/display/watch.h"
#include "platform/net/internetwork.h"

namespace tapeserver {
class TapeServer;
}

namespace tapeserver::demo {

struct MainJob {
  // In.
  std::string drive_c;          // the workstation's C: (only read)
  std::string restore_dir;      // E: of the workstation, where the session is restored
  std::string server_dir;       // media files and the store (the store is in memory when empty
                                // of a file name; see store_file)
  bool store_file = true;       // keep the store as a file in server_dir
  uint64_t seed = 1;
  double loss = 0, duplicate = 0, reorder = 0;   // faults of the network
  uint32_t link_bps = 10'000'000;                // the network's bandwidth
  // Called on the server machine between steps and as the stream moves.
  std::function<void(const std::string& step, uint64_t files, uint64_t bytes)> progress;
  // Runs on the server machine after the backup, before the restore (tests: a pump that
  // vanishes, a store reopened); return false to stop after the backup.
  std::function<bool()> after_backup;
  // Runs on the server machine after the last job, while the pump still serves (tests: the
  // stand-in's browse sources and completions).
  std::function<void(TapeServer& ts)> after_jobs;
  // Called on the server machine as the backup's stream arrives (tests: the network fails).
  std::function<void(net::Internetwork& inet, uint64_t bytes)> during_backup;
  // Runs on the pump's machine as its front end starts, and as it ends (tests: file faults).
  std::function<void()> on_pump_start, on_pump_end;
  // The backup job's option bits and busy-file wait (seconds).
  uint32_t backup_options = 0;
  uint32_t busy_wait_s = 0;
  // When set: the windows a person watches the pump's workstation (ws1) in; their closing
  // stops the run.
  display::Watch* watch = nullptr;
  // Out.
  std::string found_pump;          // the SAP name the stand-in found the pump under
  std::string identified_as;       // the name in the pump's identify reply
  std::vector<BrowseItem> browse;   // C:'s tree as browsing through the stand-in lists it
  std::string browse_failure;
  RunResult estimate, backup, restore, compare;
  uint64_t virtual_ns = 0;      // from the first job's start to the last job's end
  std::string pump_log;            // KVPumpW's log list at the end
  std::vector<std::string> pump_statuses;   // KVPumpW's status texts in the order it showed them
  std::string screenshot;          // when not empty: a PNG of the screen during the backup
  bool screenshot_written = false;
  std::string failure;          // empty when the world ran to its end
};

// 0 when every job ran (each job's own outcome is in its result), else 1 with `failure`.
int RunMainJob(MainJob* run);

// The sample tree the demo ships, written into `dir`.
bool WriteSampleTree(const std::string& dir);

}  // namespace tapeserver::demo
