// "kvsim browse": a Windows workstation whose Windows runs over its DOS machine, with C: on a
// host folder (a small sample tree when none is given) and its system files on D: (a folder of
// the run), serving the pump through KVPumpW (started from WIN.INI); a file server; and a second
// workstation whose small client BROWSE lists the pump's volumes and trees through procedures
// 802, 814, 815, 816, 801 and 803. Prints the client's listing and the pump's log.
#pragma once

#include <cstdint>
#include <string>

#include "platform/display/watch.h"

#include "platform/sim/time.h"

namespace pumpdemo {

struct BrowseRun {
  std::string drive_c;       // the host folder of C:; it is only read
  uint64_t seed = 1;
  bool quiet = false;        // the client counts entries without listing them
  uint32_t trace = 0;        // nonzero: the pump log ends with its debug output
  // When set: the windows a person watches ws1 (the pump's) and ws2 (the client's) in; their
  // closing stops the run.
  display::Watch* watch = nullptr;
  // Results.
  std::string client_log;
  std::string pump_log;
  int32_t volumes = 0;
  int32_t entries = 0;
  int64_t virtual_ns = 0;    // from the client's start to its end
  int64_t wall_ns = 0;
  std::string failure;       // "" when the run went well
};

// Runs the scenario; 0 when the client listed everything without a failure.
int RunBrowse(BrowseRun* run);

// A sample tree in a folder: a few directories and files of known sizes.
bool MakeSampleTree(const std::string& dir);

int KvsimBrowseMain(int argc, char** argv);

}  // namespace pumpdemo
