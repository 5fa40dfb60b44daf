// A Windows workstation's screen in a window: the window (display.h) joined to the machine.
//
//   pictures  at every idle moment of the Windows session the machine hands its screen to
//             the window when it changed;
//   keys      each make or break code goes to the PC's keyboard controller (IRQ 1, INT 09h,
//             where Windows' KEYBOARD takes it); the mouse goes to the Windows layer's mouse
//             input;
//   time      a world event every 10 ms of world time carries the input over; in the
//             simulated world it also holds the world back to the wall clock (so a person can
//             watch and act; such a run is not deterministic);
//   closing   once the window is closed, the machine takes its last picture (the screenshot
//             file, when asked for) at its next idle moment, asks Windows to end (its
//             programs are asked as at a user's exit) and done() holds.
//
// Threading: Open and done() from the controller (done() also from anywhere).
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/display/display.h"
#include "platform/sim/world.h"

namespace display {

class WorkstationWindow {
 public:
  // The window for the Windows workstation on `machine` (its name is the title), opened at
  // the size of the screen the machine is set up with (the window follows when the screen's
  // size differs); nullptr and *error when no window can be opened. `screenshot`: a PNG
  // written as it closes.
  static std::unique_ptr<WorkstationWindow> Open(sim::World& world, sim::Machine& machine, int scale,
                                                 const std::string& screenshot, std::string* error,
                                                 int width = 640, int height = 480);
  ~WorkstationWindow();
  WorkstationWindow(const WorkstationWindow&) = delete;
  WorkstationWindow& operator=(const WorkstationWindow&) = delete;

  // The window was closed and the machine's last picture taken.
  bool done() const { return shared_->done.load(); }
  // The screenshot written as the window closed could be written (true when none was asked).
  bool screenshot_ok() const { return shared_->screenshot_ok.load(); }

  struct Shared {
    std::unique_ptr<Window> window;
    std::string screenshot;
    std::atomic<bool> done{false};
    std::atomic<bool> screenshot_ok{true};
    std::atomic<bool> alive{true};
  };

 private:
  WorkstationWindow() = default;
  void Pump();

  sim::World* world_ = nullptr;
  sim::Machine* machine_ = nullptr;
  std::shared_ptr<Shared> shared_;
  sim::EventId pump_ = sim::kNoEvent;
  sim::Nanos world_start_ = 0;
  int64_t wall_start_ns_ = 0;
};

}  // namespace display
