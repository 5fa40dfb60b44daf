// The windows a scenario opens on its workstations (see watch.h).
#include "platform/display/watch.h"

#include <algorithm>

namespace display {

// Opens in the order of names_; on a failure the windows already opened stay in windows_ until
// CloseAll or destruction.
bool Watch::Open(sim::World& world, const std::vector<Station>& machines, std::string* error) {
  for (const std::string& name : names_) {
    auto it = std::find_if(machines.begin(), machines.end(), [&](const Station& s) { return s.name == name; });
    // A null machine counts as not found, because it is dereferenced below.
    if (it == machines.end() || !it->machine) {
      *error = "no workstation " + name + " to show";
      return false;
    }
    auto w = WorkstationWindow::Open(world, *it->machine, scale_, "", error, it->width, it->height);
    if (!w) return false;
    windows_.push_back(std::move(w));
  }
  return true;
}

bool Watch::closed() const {
  // done() turns true only after the machine side has handled the closing; with no windows open
  // the result is false.
  return std::any_of(windows_.begin(), windows_.end(), [](const auto& w) { return w->done(); });
}

}  // namespace display
