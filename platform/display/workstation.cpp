// A Windows workstation's screen in a window (see workstation.h).
#include "platform/display/workstation.h"

#include <chrono>
#include <thread>

#include "platform/dos/pc/pc.h"
#include "platform/win16/gdi.h"
#include "platform/win16/input.h"
#include "platform/win16/kernel.h"
#include "platform/win16/startup.h"

namespace display {

namespace {

constexpr sim::Nanos kPumpNs = 10 * sim::kNsPerMs;

// The window of the workstation whose thread this is.
thread_local std::shared_ptr<WorkstationWindow::Shared> t_shared;

int64_t WallNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// At each idle moment of the session: the screen to the window; once the window is closed,
// the last picture.
void Observe() {
  WorkstationWindow::Shared* s = t_shared.get();
  if (!s || s->done) return;
  s->window->Show(win::ScreenImage());
  if (s->window->closed()) {
    if (!s->screenshot.empty()) s->screenshot_ok = win::WriteScreenshot(s->screenshot);
    // The person is gone: Windows ends as it does at a user's request (each program asked).
    win::RequestExitWindows();
    s->done = true;
  }
}

void Deliver(const Input& in) {
  if (in.kind == Input::kKey) {
    if (dos::Pc* pc = dos::ThisPc()) {
      dos::KeyEvent key;
      key.scan = in.scan;
      key.extended = in.extended;
      key.release = !in.down;
      pc->KeyboardInput(key);
    }
  } else if (win::SessionRunning()) {
    win::MouseEvent(in.x, in.y, in.buttons);
  }
}

}  // namespace

std::unique_ptr<WorkstationWindow> WorkstationWindow::Open(sim::World& world, sim::Machine& machine, int scale,
                                                           const std::string& screenshot, std::string* error,
                                                           int width, int height) {
  auto shared = std::make_shared<Shared>();
  shared->window = Window::Open(machine.name(), width, height, scale, error);
  if (!shared->window) return nullptr;
  shared->screenshot = screenshot;
  std::unique_ptr<WorkstationWindow> w(new WorkstationWindow);
  w->world_ = &world;
  w->machine_ = &machine;
  w->shared_ = shared;
  w->world_start_ = world.Now();
  w->wall_start_ns_ = WallNs();
  machine.Raise([shared] {
    t_shared = shared;
    win::SetIdleObserver(&Observe);
  });
  WorkstationWindow* self = w.get();
  w->pump_ = world.After(kPumpNs, [self] { self->Pump(); });
  return w;
}

WorkstationWindow::~WorkstationWindow() {
  if (pump_ != sim::kNoEvent) world_->Cancel(pump_);
  shared_->alive = false;
}

void WorkstationWindow::Pump() {
  pump_ = sim::kNoEvent;
  if (world_->runtime() == sim::Runtime::kSimulated) {
    // Hold the world back to the wall clock.
    const int64_t ahead = (world_->Now() - world_start_) - (WallNs() - wall_start_ns_);
    if (ahead > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(ahead));
  }
  std::vector<Input> input = shared_->window->TakeInput();
  if (!input.empty()) machine_->Raise([input = std::move(input)] {
    for (const Input& in : input) Deliver(in);
  });
  if (shared_->window->closed() && !shared_->done) {
    // Wake the session for its last picture; with no session there is none to take.
    machine_->Raise([shared = shared_] {
      if (win::SessionRunning()) win::WakeSession();
      else shared->done = true;
    });
  }
  pump_ = world_->After(kPumpNs, [this] { Pump(); });
}

}  // namespace display
