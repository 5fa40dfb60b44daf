// The windows a scenario opens for a person on some of its Windows workstations (kvsim's
// --window and --window-on): one WorkstationWindow a machine asked for, the run paced to the
// wall clock while they are open, and whether the person closed one (which ends the run).
//
// Threading: the controller's (the thread that runs the world).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/display/workstation.h"
#include "platform/sim/world.h"

namespace display {

class Watch {
 public:
  // The workstations to show by name (none: Open does nothing) at `scale`.
  Watch(std::vector<std::string> names, int scale) : names_(std::move(names)), scale_(scale) {}

  bool wanted() const { return !names_.empty(); }
  // Opens a window for each of `machines` (name, machine) that was asked for, at the screen's
  // size (640x480 unless said); false and *error when one cannot be opened.
  struct Station {
    std::string name;
    sim::Machine* machine = nullptr;
    int width = 640, height = 480;
  };
  bool Open(sim::World& world, const std::vector<Station>& machines, std::string* error);
  // A window was closed by the person (its workstation asked to end as at a user's exit).
  bool closed() const;
  // Closes the windows that are still open.
  void CloseAll() { windows_.clear(); }

 private:
  std::vector<std::string> names_;
  int scale_ = 1;
  std::vector<std::unique_ptr<WorkstationWindow>> windows_;
};

}  // namespace display
